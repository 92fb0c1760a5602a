#include "services/live_push.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <QWebSocket>

#include "api/api_client.h"
#include "base/app_logger.h"
#include "base/heap_trim.h"

namespace {
const QString kPushTag = QStringLiteral("LivePush");
LivePush* processChannel = nullptr;

// The process-wide channel's thread must not outlive the application it reports to.
void stopProcessChannel() {
    if (processChannel) processChannel->dispose();
}
}  // namespace

static_assert(LivePush::kMaxMessageBytes == ApiClient::kDefaultReplyLimit, "a pushed snapshot is capped as a reply is");

// The socket's side of the channel. It lives on the channel's thread, where the socket is made,
// read and destroyed: the toolkit assembles and decodes a text message on the thread its socket
// lives on, which for a community's largest lobby is hundreds of milliseconds, and reading the
// snapshot takes seconds. What it learns goes to the channel as queued calls, in order, each
// tagged with the number of the link it came from; of the snapshots read, only the newest waits
// for the channel (LivePush::takePending).
class LiveLink : public QObject {
public:
    explicit LiveLink(LivePush* push) : push_(push) {}
    ~LiveLink() override { close(); }

    void open(int number, const QUrl& url, int pingMs, int silenceMs) {
        close();
        number_ = number;
        silenceMs_ = silenceMs;
        socket_ = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
        // The cap is an HTTP reply's, so a snapshot that the poll could fetch also arrives pushed.
        ApiClient::limitIncoming(socket_);
        QObject::connect(socket_, &QWebSocket::connected, this, [this, number] {
            heard();
            pings_.start();
            report([number](LivePush& p) { p.onUp(number); });
        });
        QObject::connect(socket_, &QWebSocket::textMessageReceived, this,
                         [this, number](const QString& message) { read(number, message); });
        // Any frame is a sign of life, and so is the answer to a ping.
        QObject::connect(socket_, &QWebSocket::textFrameReceived, this, [this] { heard(); });
        QObject::connect(socket_, &QWebSocket::binaryFrameReceived, this, [this] { heard(); });
        QObject::connect(socket_, &QWebSocket::pong, this, [this] {
            heard();
            push_->pongs_.fetch_add(1);
        });
        // Qt reports a failure as error and then disconnected: the first one ends the link.
        QObject::connect(socket_, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this,
                         [this](QAbstractSocket::SocketError) { lost(); });
        QObject::connect(socket_, &QWebSocket::disconnected, this, [this] { lost(); });
        pings_.setInterval(pingMs);
        if (!pingsSet_) {
            pingsSet_ = true;
            QObject::connect(&pings_, &QTimer::timeout, this, [this] { checkLife(); });
        }
        socket_->open(url);
    }

    // Its later close and error events must not look like a drop of a newer link.
    void close() {
        pings_.stop();
        if (!socket_) return;
        QObject::disconnect(socket_, nullptr, this, nullptr);
        socket_->abort();
        socket_->deleteLater();  // the socket's own signal may be on the stack
        socket_ = nullptr;
    }

private:
    template <typename F>
    void report(F call) {
        LivePush* push = push_;
        QMetaObject::invokeMethod(
            push, [push, call = std::move(call)] { call(*push); }, Qt::QueuedConnection);
    }

    void heard() { lastHeard_.start(); }

    // A link that began a message and never finished it, or a connection a sleeping laptop or a
    // proxy forgot, stays open and says nothing: without an answer it counts as down.
    void checkLife() {
        if (!socket_) return;
        if (lastHeard_.isValid() && lastHeard_.elapsed() > silenceMs_) return lost(true);
        socket_->ping();
    }

    void lost(bool silent = false) {
        if (!socket_) return;
        const bool tooLarge = socket_->closeCode() == QWebSocketProtocol::CloseCodeTooMuchData;
        const int number = number_;
        close();
        report([number, tooLarge, silent](LivePush& p) { p.onDown(number, tooLarge, silent); });
    }

    // Each message is compared with the one read before it, so they are read one at a time, in
    // the order they came.
    // A snapshot replaces the one before it: the read waits in the channel's one place for the
    // window's thread, replacing one that still waits there, and a call to take it is posted only
    // when none is on its way.
    void read(int number, const QString& message) {
        heard();
        const qint64 bytes = qint64(message.size()) * 2;
        std::optional<LiveRead> read = LivePush::readMessage(message, held_);
        push_->read_.fetch_add(1);
        if (!read) return;
        held_ = read->snapshot;
        bool post = false;
        {
            const std::lock_guard<std::mutex> lock(push_->pendingMutex_);
            LivePush::Pending& pending = push_->pending_;
            pending.link = number;
            pending.read = std::move(*read);
            pending.bytes = std::max(pending.bytes, bytes);
            post = !pending.posted;
            pending.posted = true;
        }
        if (post) report([](LivePush& p) { p.takePending(); });
    }

    LivePush* push_;  // outlives this thread: the channel ends it before it goes
    QWebSocket* socket_ = nullptr;
    int number_ = 0;
    QTimer pings_{this};
    bool pingsSet_ = false;
    QElapsedTimer lastHeard_;
    int silenceMs_ = LivePush::kSilenceMs;
    LiveSnapshot held_;  // the last snapshot read, shared with what the channel published
};

LivePush& LivePush::instance() {
    if (!processChannel) {
        processChannel = new LivePush();  // lives until the process ends, like the event loop's users
        qAddPostRoutine(&stopProcessChannel);
    }
    return *processChannel;
}

LivePush::LivePush(int reconnectMs, QObject* parent) : QObject(parent), reconnectMs_(reconnectMs) {}

LivePush::~LivePush() {
    stopThread();
    if (processChannel == this) processChannel = nullptr;
}

QString LivePush::socketUrl(const QString& baseUrl) {
    QString url = baseUrl;
    // Only the first occurrence of each: the scheme at the front is what counts.
    const qsizetype https = url.indexOf(QLatin1String("https://"));
    if (https >= 0) url.replace(https, 8, QStringLiteral("wss://"));
    const qsizetype http = url.indexOf(QLatin1String("http://"));
    if (http >= 0) url.replace(http, 7, QStringLiteral("ws://"));
    return url + QStringLiteral("/live-ws");
}

const LiveStatusRules& LivePush::messageRules() {
    static const LiveStatusRules rules{
        [](const QByteArray& text) -> std::optional<QJsonValue> {
            QJsonParseError err{};
            const QJsonDocument doc = QJsonDocument::fromJson(text, &err);
            if (err.error != QJsonParseError::NoError || !doc.isObject()) return std::nullopt;
            return QJsonValue(doc.object());
        },
        [](const QJsonValue& top) -> std::optional<QJsonObject> {
            const QJsonObject o = top.toObject();
            if (o.value(QStringLiteral("type")).toString() != QLatin1String("live-status")) return std::nullopt;
            const QJsonValue data = o.value(QStringLiteral("data"));
            if (!data.isObject()) return std::nullopt;
            return data.toObject();
        }};
    return rules;
}

std::optional<LiveRead> LivePush::readMessage(const QString& message, const LiveSnapshot& held) {
    try {
        return readLiveSnapshot(message.toUtf8(), messageRules(), &held);
    } catch (...) {
        return std::nullopt;
    }
}

void LivePush::connect(const QString& baseUrl) {
    if (disposed_) return;
    if (baseUrl_ && *baseUrl_ == baseUrl && (connected_ || reconnectEverSet_)) return;
    baseUrl_ = baseUrl;
    if (reconnect_) reconnect_->stop();
    disconnectLink();
    open();
}

LiveLink* LivePush::ensureThread() {
    if (!thread_) {
        thread_ = new QThread(this);
        thread_->setObjectName(QStringLiteral("LivePush"));
        link_ = new LiveLink(this);
        link_->moveToThread(thread_);
        // Destroyed on its own thread as the thread ends, and its socket with it.
        QObject::connect(thread_, &QThread::finished, link_, &QObject::deleteLater);
        thread_->start();
    }
    return link_;
}

void LivePush::stopThread() {
    if (!thread_) return;
    thread_->quit();
    thread_->wait();
    delete thread_;
    thread_ = nullptr;
    link_ = nullptr;
}

void LivePush::open() {
    if (disposed_ || !baseUrl_ || baseUrl_->isEmpty()) return;
    const QUrl url(socketUrl(*baseUrl_));
    const int number = ++numbered_;
    current_ = number;
    if (!url.isValid()) {
        onDown(number, false, false);
        return;
    }
    LiveLink* link = ensureThread();
    const int pingMs = pingMs_;
    const int silenceMs = silenceMs_;
    QMetaObject::invokeMethod(
        link, [link, number, url, pingMs, silenceMs] { link->open(number, url, pingMs, silenceMs); },
        Qt::QueuedConnection);
}

void LivePush::onUp(int link) {
    if (link != current_ || disposed_) return;  // a later connect replaced it
    connected_ = true;
    AppLogger::info(kPushTag, QStringLiteral("已连接 %1/live-ws").arg(baseUrl_.value_or(QString())));
    emit changed();
}

void LivePush::takePending() {
    Pending taken;
    {
        const std::lock_guard<std::mutex> lock(pendingMutex_);
        taken = std::move(pending_);
        pending_ = Pending{};
    }
    if (taken.read) onRead(taken.link, *taken.read, taken.bytes);
}

void LivePush::onRead(int link, const LiveRead& read, qint64 bytes) {
    // What a link brought belongs to the address it was opened for.
    if (link != current_ || disposed_) return;
    const std::optional<LiveDigest>& shape = read.snapshot.digests.shape;
    const bool changed = !shape || shape != last_.digests.shape;
    publish(read);
    // A snapshot that changed freed the models it replaced; one that did not freed only its
    // text, whose pages went back with it.
    if (changed) heap_trim::afterLargeBuffer(bytes);
    if (changed && !disposed_) emit changeStream();
}

void LivePush::publish(const LiveRead& read) {
    const LiveStatus& status = read.snapshot.status;
    ++accepted_;
    if (accepted_ <= 3 || accepted_ % 50 == 0) {
        qsizetype rooms = 0;
        for (const CommunityLive& c : status.communities) rooms += c.rooms.size();
        AppLogger::info(
            kPushTag,
            QStringLiteral("收到推送 #%1：%2 群体 · 房间 %3").arg(accepted_).arg(status.communities.size()).arg(rooms));
    }
    last_ = read.snapshot;
    emit statusStream(last_);
}

void LivePush::onDown(int link, bool tooLarge, bool silent) {
    if (link != current_ || disposed_) return;
    current_ = 0;
    if (silent) AppLogger::warning(kPushTag, QStringLiteral("推送连接长时间无响应，按断开处理"));
    if (tooLarge) {
        AppLogger::warning(kPushTag, QStringLiteral("推送消息超过 %1 MB，已断开，稍后重连（期间回退 HTTP 轮询）")
                                         .arg(kMaxMessageBytes / (1024 * 1024)));
    }
    if (connected_) {
        connected_ = false;
        if (!tooLarge) AppLogger::warning(kPushTag, QStringLiteral("连接断开，5s 后重连（期间回退 HTTP 轮询）"));
        emit changed();
    }
    if (!reconnect_) {
        reconnect_ = new QTimer(this);
        reconnect_->setSingleShot(true);
        QObject::connect(reconnect_, &QTimer::timeout, this, &LivePush::open);
    }
    reconnectEverSet_ = true;
    reconnect_->start(reconnectMs_);
}

void LivePush::disconnectLink() {
    current_ = 0;
    if (LiveLink* link = link_)
        QMetaObject::invokeMethod(
            link, [link] { link->close(); }, Qt::QueuedConnection);
    connected_ = false;
}

void LivePush::dispose() {
    if (disposed_) return;
    disposed_ = true;
    if (reconnect_) reconnect_->stop();
    disconnectLink();
    stopThread();
}
