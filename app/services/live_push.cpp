#include "services/live_push.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
#include <QUrl>
#include <QWebSocket>

#include "api/api_client.h"
#include "base/app_logger.h"
#include "base/heap_trim.h"
#include "base/off_thread.h"
#include "base/zone.h"

namespace {
const QString kPushTag = QStringLiteral("LivePush");
}

static_assert(LivePush::kMaxMessageBytes == ApiClient::kDefaultReplyLimit, "a pushed snapshot is capped as a reply is");

LivePush& LivePush::instance() {
    static LivePush* push = new LivePush();  // lives until the process ends, like the event loop's users
    return *push;
}

LivePush::LivePush(int reconnectMs, QObject* parent) : QObject(parent), reconnectMs_(reconnectMs) {}

LivePush::~LivePush() {
    disconnectLink();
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

void LivePush::open() {
    if (disposed_ || !baseUrl_ || baseUrl_->isEmpty()) return;
    const QUrl url(socketUrl(*baseUrl_));
    auto* link = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
    // The cap is an HTTP reply's, so a snapshot that the poll could fetch also arrives pushed.
    ApiClient::limitIncoming(link);
    link_ = link;
    if (!url.isValid()) {
        drop(link);
        return;
    }
    QObject::connect(link, &QWebSocket::connected, this, [this, link] {
        if (link != link_) return;  // a later connect replaced it
        connected_ = true;
        AppLogger::info(kPushTag, QStringLiteral("已连接 %1/live-ws").arg(baseUrl_.value_or(QString())));
        emit changed();
    });
    QObject::connect(link, &QWebSocket::textMessageReceived, this,
                     [this, link](const QString& message) { onMessage(link, message); });
    // Qt reports a failure as error and then disconnected: the first one ends the link, the
    // second finds it no longer current.
    QObject::connect(link, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this,
                     [this, link](QAbstractSocket::SocketError) { drop(link); });
    QObject::connect(link, &QWebSocket::disconnected, this, [this, link] { drop(link); });
    link->open(url);
}

void LivePush::onMessage(QWebSocket* link, const QString& message) {
    if (link != link_ || disposed_) return;
    pending_.enqueue(message);
    if (!reading_) zone::launch(readPending());
}

// A snapshot of megabytes takes seconds to read: it is read away from the window's thread, and
// each is compared with the one before it, so they are read one at a time, in order.
QCoro::Task<> LivePush::readPending() {
    QPointer<LivePush> self(this);
    reading_ = true;
    while (!pending_.isEmpty()) {
        const QString message = pending_.dequeue();
        const qint64 bytes = qint64(message.size()) * 2;
        auto work = [message, held = last_] { return readMessage(message, held); };
        QCoro::Task<std::optional<LiveRead>> away = offthread::run(std::move(work));
        const std::optional<LiveRead> read = co_await std::move(away);
        if (!self || disposed_) co_return;
        if (read) publish(*read);
        // A snapshot that changed freed the models it replaced; one that did not freed only its
        // text, whose pages went back with it.
        if (read && !read->unchanged) heap_trim::afterLargeBuffer(bytes);
    }
    reading_ = false;
}

void LivePush::publish(const LiveRead& read) {
    const LiveStatus& status = read.snapshot.status;
    ++accepted_;
    if (accepted_ <= 3 || accepted_ % 50 == 0) {
        qsizetype rooms = 0;
        for (const CommunityLive& c : status.communities) rooms += c.rooms.size();
        AppLogger::info(kPushTag, QStringLiteral("收到推送 #%1：%2 群体 · 房间 %3")
                                      .arg(accepted_)
                                      .arg(status.communities.size())
                                      .arg(rooms));
    }
    const bool changed = !read.unchanged;
    last_ = read.snapshot;
    emit statusStream(last_);
    if (changed && !disposed_) emit changeStream();
}

void LivePush::drop(QWebSocket* link) {
    if (link != link_ || disposed_) return;
    link_ = nullptr;
    QObject::disconnect(link, nullptr, this, nullptr);
    const bool tooLarge = link->closeCode() == QWebSocketProtocol::CloseCodeTooMuchData;
    link->abort();
    link->deleteLater();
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
    pending_.clear();  // what the link brought belongs to the address it was opened for
    if (QWebSocket* link = link_) {
        link_ = nullptr;
        // Its later close and error events must not look like a drop of the current link.
        QObject::disconnect(link, nullptr, this, nullptr);
        link->abort();
        link->deleteLater();
    }
    connected_ = false;
}

void LivePush::dispose() {
    if (disposed_) return;
    disposed_ = true;
    if (reconnect_) reconnect_->stop();
    disconnectLink();
}
