// The push channel against the fake server's WebSocket, and the live board over the fake server:
// its countdown, the labels and which reply wins when they race. The scores' own reading is
// tests/state_core/tst_player_scores.cpp.
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QWebSocket>
#include <QWebSocketServer>
#include <QtTest>
#include <thread>

#include "api/api_client.h"
#include "api/apis.h"
#include "base/app_logger.h"
#include "fake_server.h"
#include "served_client.h"
#include "services/live_push.h"
#include "state/live_board.h"
#include "test_util.h"

namespace {

QString snapshot(const QString& slug, int rooms) {
    QJsonArray list;
    for (int i = 0; i < rooms; ++i)
        list.append(QJsonObject{{"id", i + 1}, {"description", QStringLiteral("房%1").arg(i)}, {"playerCount", 0}});
    const QJsonObject data{{"communities", QJsonArray{QJsonObject{{"communitySlug", slug}, {"rooms", list}}}}};
    return QString::fromUtf8(
        QJsonDocument(QJsonObject{{"type", "live-status"}, {"data", data}}).toJson(QJsonDocument::Compact));
}

int logCount(const QString& tag, const QString& text = {}) {
    int n = 0;
    for (const LogEntry& e : AppLogger::instance().entries())
        if (e.tag == tag && e.message.contains(text)) ++n;
    return n;
}

// A fake server whose "/live-ws" keeps the connected clients.
struct PushServer {
    FakeServer server;
    QList<QPointer<QWebSocket>> clients;
    int connections = 0;
    PushServer() {
        server.listen();
        server.webSocket(QStringLiteral("/live-ws"), [this](QWebSocket* s) {
            ++connections;
            clients.append(s);
        });
    }
    QWebSocket* last() const { return clients.isEmpty() ? nullptr : clients.last().data(); }
};

// A push server on a thread of its own that sends `count` snapshots, each with one room's text
// changed (6 KB of it), as fast as its socket takes them, to every client; the last one's room is
// called "last".
class PushFlood {
public:
    explicit PushFlood(int count) {
        worker_.start();
        QMetaObject::invokeMethod(
            &anchor_,
            [this, count] {
                server_ = new QWebSocketServer(QStringLiteral("flood"), QWebSocketServer::NonSecureMode);
                server_->listen(QHostAddress::LocalHost);
                port_ = server_->serverPort();
                QObject::connect(server_, &QWebSocketServer::newConnection, server_, [this, count] {
                    QWebSocket* s = server_->nextPendingConnection();
                    for (int i = 1; i <= count; ++i) s->sendTextMessage(message(i, i == count));
                });
            },
            Qt::BlockingQueuedConnection);
    }
    ~PushFlood() {
        QMetaObject::invokeMethod(
            &anchor_, [this] { delete server_; }, Qt::BlockingQueuedConnection);
        worker_.quit();
        worker_.wait();
    }
    QString baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(port_); }

    static QString message(int i, bool last) {
        const QString text = last ? QStringLiteral("last") : QString::number(i) + QString(6000, u'x');
        const QJsonObject room{{"id", 1}, {"description", text}, {"playerCount", 1}};
        const QJsonObject data{
            {"communities", QJsonArray{QJsonObject{{"communitySlug", "f"}, {"rooms", QJsonArray{room}}}}},
            {"updatedAt", i}};
        return QString::fromUtf8(
            QJsonDocument(QJsonObject{{"type", "live-status"}, {"data", data}}).toJson(QJsonDocument::Compact));
    }

private:
    struct Worker : QThread {};
    Worker worker_;
    // What the server's calls run on: an object of the worker's thread.
    struct Anchor : QObject {
        explicit Anchor(QThread* t) { moveToThread(t); }
    } anchor_{&worker_};
    QWebSocketServer* server_ = nullptr;
    quint16 port_ = 0;
};

// A WebSocket server that takes the handshake, begins a message and then says nothing more,
// whatever it is sent: a link that is open but dead.
struct SilentPushServer {
    QTcpServer server;
    QList<QTcpSocket*> sockets;
    SilentPushServer() {
        server.listen(QHostAddress::LocalHost);
        QObject::connect(&server, &QTcpServer::newConnection, &server, [this] {
            QTcpSocket* s = server.nextPendingConnection();
            sockets.append(s);
            QObject::connect(s, &QTcpSocket::readyRead, s, [s] {
                if (s->property("answered").toBool()) return s->readAll(), void();
                QByteArray head = s->property("head").toByteArray() + s->readAll();
                s->setProperty("head", head);
                if (!head.contains("\r\n\r\n")) return;
                QByteArray key;
                for (const QByteArray& line : head.split('\n'))
                    if (line.toLower().startsWith("sec-websocket-key:")) key = line.mid(18).trimmed();
                const QByteArray accept =
                    QCryptographicHash::hash(key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11", QCryptographicHash::Sha1)
                        .toBase64();
                s->setProperty("answered", true);
                s->write(
                    "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                    "Sec-WebSocket-Accept: " +
                    accept + "\r\n\r\n");
                // A text frame of 1000 bytes, of which ten come.
                s->write(QByteArray("\x81\x7e\x03\xe8", 4) + QByteArray(10, 'x'));
            });
        });
    }
    QString baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(server.serverPort()); }
};

}  // namespace

class TestPushAndBoard : public QObject {
    Q_OBJECT

private slots:
    void socketAddress_data() {
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("url");
        QTest::newRow("https") << "https://a.example"
                               << "wss://a.example/live-ws";
        QTest::newRow("http, port and path") << "http://127.0.0.1:8080/sub"
                                             << "ws://127.0.0.1:8080/sub/live-ws";
        QTest::newRow("only the first") << "http://h/x?u=http://y"
                                        << "ws://h/x?u=http://y/live-ws";
    }
    void socketAddress() {
        QFETCH(QString, base);
        QFETCH(QString, url);
        QCOMPARE(LivePush::socketUrl(base), url);
    }

    void acceptsOnlyLiveStatusObjects() {
        PushServer ps;
        LivePush push(50);
        QSignalSpy status(&push, &LivePush::statusStream);
        QSignalSpy change(&push, &LivePush::changeStream);
        QList<char> order;
        QThread* publishedOn = nullptr;
        connect(&push, &LivePush::statusStream, this, [&] {
            order << 's';
            publishedOn = QThread::currentThread();
        });
        connect(&push, &LivePush::changeStream, this, [&] { order << 'c'; });
        push.connect(ps.server.baseUrl());
        QTRY_VERIFY(push.connected());
        // A message of megabytes is assembled and read away from the window's thread, and what was
        // read is published on it.
        QVERIFY(push.linkThread() && push.linkThread() != QThread::currentThread());
        QCOMPARE(logCount("LivePush", QStringLiteral("已连接 %1/live-ws").arg(ps.server.baseUrl())), 1);

        const int logsBefore = static_cast<int>(AppLogger::instance().entries().size());
        QWebSocket* s = ps.last();
        s->sendTextMessage(R"({"type":"ping"})");
        s->sendTextMessage(R"({"type":"live-status","data":[]})");
        s->sendTextMessage(R"([1,2])");
        s->sendTextMessage(R"({"type":"live-status",)");
        s->sendBinaryMessage(snapshot("a", 1).toUtf8());
        s->sendTextMessage(snapshot("a", 2));
        QTRY_COMPARE(status.size(), 1);
        QCOMPARE(status.first().first().value<LiveSnapshot>().status.communities.first().rooms.size(), 2);
        QCOMPARE(change.size(), 1);
        QCOMPARE(order, (QList<char>{'s', 'c'}));
        QCOMPARE(publishedOn, QThread::currentThread());
        // Only the accepted one logged.
        QCOMPARE(AppLogger::instance().entries().size(), logsBefore + 1);
        QVERIFY(
            AppLogger::instance().entries().last().message.startsWith(QStringLiteral("收到推送 #1：1 群体 · 房间 2")));
    }

    void logsTheFirstThreeAndEveryFiftieth() {
        PushServer ps;
        LivePush push(50);
        QSignalSpy status(&push, &LivePush::statusStream);
        push.connect(ps.server.baseUrl());
        QTRY_VERIFY(push.connected());
        const int before = logCount("LivePush", QStringLiteral("收到推送"));
        // One at a time: snapshots that arrive while one waits for this thread replace it.
        const QDeadlineTimer patience(60000);
        for (int i = 0; i < 100; ++i) {
            ps.last()->sendTextMessage(snapshot("a", 0));
            while (status.size() < i + 1 && !patience.hasExpired())
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        }
        QCOMPARE(status.size(), 100);
        QStringList numbers;
        for (const LogEntry& e : AppLogger::instance().entries())
            if (e.message.startsWith(QStringLiteral("收到推送 #")))
                numbers << e.message.section(u'#', 1).section(u'：', 0, 0);
        QCOMPARE(logCount("LivePush", QStringLiteral("收到推送")) - before, 5);
        QCOMPARE(numbers.mid(numbers.size() - 5), (QStringList{"1", "2", "3", "50", "100"}));
    }

    void dropWarnsOnceAndReconnects() {
        PushServer ps;
        LivePush push(50);
        QSignalSpy changed(&push, &LivePush::changed);
        push.connect(ps.server.baseUrl());
        QTRY_VERIFY(push.connected());
        QCOMPARE(changed.size(), 1);
        const int warnings = logCount("LivePush", QStringLiteral("连接断开"));
        ps.last()->close();
        QTRY_VERIFY(!push.connected());
        QCOMPARE(logCount("LivePush", QStringLiteral("连接断开")), warnings + 1);
        QCOMPARE(changed.size(), 2);
        QTRY_VERIFY(push.connected());
        QCOMPARE(ps.connections, 2);
        QCOMPARE(changed.size(), 3);
        QCOMPARE(logCount("LivePush", QStringLiteral("连接断开")), warnings + 1);

        // Same address while up: nothing new. Another address: at once, the old link closed.
        push.connect(ps.server.baseUrl());
        QTest::qWait(150);
        QCOMPARE(ps.connections, 2);
        PushServer other;
        push.connect(other.server.baseUrl());
        QTRY_COMPARE(other.connections, 1);
        QTRY_VERIFY(push.connected());
        QTRY_VERIFY(ps.last() == nullptr || ps.last()->state() != QAbstractSocket::ConnectedState);
        QCOMPARE(logCount("LivePush", QStringLiteral("连接断开")), warnings + 1);  // deliberate: no warning
    }

    // A flood of changed snapshots while the window's thread is busy: what waits for it is the
    // newest read alone, taken in one step once it is free; the snapshots read meanwhile are not
    // queued for it one by one (at 1,000 a second they filled gigabytes and froze the window).
    void floodOfChangedSnapshotsKeepsOnlyTheNewest() {
        constexpr int kCount = 3000;
        PushFlood flood(kCount);
        LivePush push(100000);
        int statuses = 0;
        LiveSnapshot shown;
        QObject::connect(&push, &LivePush::statusStream, &push, [&](const LiveSnapshot& s) {
            ++statuses;
            shown = s;
        });
        QSignalSpy changes(&push, &LivePush::changeStream);
        push.connect(flood.baseUrl());
        // This thread stays busy (it runs no event) until the link's thread has read every message.
        const QDeadlineTimer patience(60000);
        while (push.readCount() < kCount && !patience.hasExpired()) std::this_thread::yield();
        QCOMPARE(push.readCount(), kCount);
        QTRY_COMPARE_WITH_TIMEOUT(statuses, 1, 10000);
        QCOMPARE(shown.status.communities.value(0).rooms.value(0).description, QStringLiteral("last"));
        QCOMPARE(push.acceptedCount(), 1);
        QCOMPARE(changes.size(), 1);
        // Nothing else was waiting: the events that follow bring no older snapshot.
        QCoreApplication::processEvents();
        QCOMPARE(statuses, 1);
        push.dispose();
    }

    // A link that is open but says nothing (it began a message and stopped) is asked for a sign
    // of life; answering nothing, it is taken as down: the warning, then the reconnection.
    void silentLinkIsTakenAsDown() {
        SilentPushServer silent;
        LivePush push(100000);
        push.setLiveness(50, 300);
        const int warnings = logCount("LivePush", QStringLiteral("连接断开"));
        const int silences = logCount("LivePush", QStringLiteral("无响应"));
        // The edges, not the state: on a loaded machine both can come in one turn of the loop.
        QSignalSpy edges(&push, &LivePush::changed);
        push.connect(silent.baseUrl());
        QTRY_COMPARE_WITH_TIMEOUT(edges.size(), 2, 10000);
        QVERIFY(!push.connected());
        QCOMPARE(logCount("LivePush", QStringLiteral("无响应")), silences + 1);
        QCOMPARE(logCount("LivePush", QStringLiteral("连接断开")), warnings + 1);
        push.dispose();
    }

    // A server that answers the pings keeps its link up however many have gone.
    void answeredPingsKeepTheLinkUp() {
        PushServer ps;
        LivePush push(100000);
        push.setLiveness(20, 5000);
        QSignalSpy changed(&push, &LivePush::changed);
        push.connect(ps.server.baseUrl());
        QTRY_VERIFY(push.connected());
        QTRY_VERIFY_WITH_TIMEOUT(push.pongCount() >= 5, 10000);
        QVERIFY(push.connected());
        QCOMPARE(changed.size(), 1);
        push.dispose();
    }

    // A message over the reply cap is never held whole: the link ends with one warning, the
    // usual reconnection follows and the next link's snapshots are taken again.
    void oversizedMessageEndsTheLink() {
        PushServer ps;
        LivePush push(50);
        QSignalSpy status(&push, &LivePush::statusStream);
        push.connect(ps.server.baseUrl());
        QTRY_VERIFY(push.connected());
        const int tooLarge = logCount("LivePush", QStringLiteral("推送消息超过 16 MB"));
        const int dropped = logCount("LivePush", QStringLiteral("连接断开"));
        ps.last()->sendTextMessage(QString(LivePush::kMaxMessageBytes + 1, u'x'));
        QTRY_VERIFY_WITH_TIMEOUT(!push.connected(), 20000);
        QCOMPARE(logCount("LivePush", QStringLiteral("推送消息超过 16 MB")), tooLarge + 1);
        QCOMPARE(logCount("LivePush", QStringLiteral("连接断开")), dropped);
        QTRY_COMPARE_WITH_TIMEOUT(ps.connections, 2, 10000);
        QTRY_VERIFY(push.connected());
        QCOMPARE(logCount("LivePush", QStringLiteral("推送消息超过 16 MB")), tooLarge + 1);
        ps.last()->sendTextMessage(snapshot("a", 1));
        QTRY_COMPARE(status.size(), 1);
    }

    void unreachableServerIsRetriedQuietly() {
        // A port that takes the connection and hangs up before the handshake.
        QTcpServer refuser;
        QVERIFY(refuser.listen(QHostAddress::LocalHost));
        int attempts = 0;
        connect(&refuser, &QTcpServer::newConnection, this, [&] {
            while (QTcpSocket* s = refuser.nextPendingConnection()) {
                ++attempts;
                s->abort();
                s->deleteLater();
            }
        });
        const int logsBefore = logCount("LivePush");
        LivePush push(30);
        QSignalSpy changed(&push, &LivePush::changed);
        push.connect(QStringLiteral("http://127.0.0.1:%1").arg(refuser.serverPort()));
        QTRY_VERIFY(attempts >= 3);
        QCOMPARE(logCount("LivePush"), logsBefore);
        QCOMPARE(changed.size(), 0);
        // A reconnect cycle for this address runs: asking again changes nothing.
        const int seen = attempts;
        push.connect(QStringLiteral("http://127.0.0.1:%1").arg(refuser.serverPort()));
        QCOMPARE(attempts, seen);

        push.dispose();
        const int atDispose = attempts;
        QTest::qWait(200);
        QVERIFY(attempts <= atDispose + 1);  // one may have been on its way
        QVERIFY(!push.connected());
    }

    void noReconnectAfterDispose() {
        PushServer ps;
        LivePush push(30);
        QSignalSpy status(&push, &LivePush::statusStream);
        push.connect(ps.server.baseUrl());
        QTRY_VERIFY(push.connected());
        push.dispose();
        QVERIFY(!push.connected());
        QCOMPARE(push.linkThread(), nullptr);  // the channel's thread ended with it
        QTest::qWait(200);
        QCOMPARE(ps.connections, 1);
        QCOMPARE(status.size(), 0);
    }

    void emptyAddressOpensNothing() {
        LivePush push(10);
        push.connect(QString());
        QTest::qWait(50);
        QVERIFY(!push.connected());
        push.connect(QStringLiteral("http://127.0.0.1:1"));  // still allowed afterwards
    }

    // ---------------------------------------------------------------- the board

    void periods_data() {
        QTest::addColumn<int>("setting");
        QTest::addColumn<bool>("push");
        QTest::addColumn<int>("seconds");
        QTest::newRow("default") << 6 << false << 12;
        QTest::newRow("default, push") << 6 << true << 60;
        QTest::newRow("60, push") << 60 << true << 120;
        QTest::newRow("below 3") << 1 << false << 6;
        QTest::newRow("above 60") << 90 << false << 120;
    }
    void periods() {
        QFETCH(int, setting);
        QFETCH(bool, push);
        QFETCH(int, seconds);
        QCOMPARE(LiveBoard::periodSeconds(setting, push), seconds);
    }

    void countdownRefreshesOnTime() {
        BoardFixture f;
        f.server.reply("GET", "/api/live-status", FakeReply::ok(QJsonObject{{"communities", QJsonArray{}}}));
        LiveBoard& board = f.make();
        QTRY_COMPARE(f.server.count("/api/live-status"), 1);  // at creation
        QCOMPARE(board.countdown(), 0);
        board.tick();  // the first tick refreshes everything
        QTRY_COMPARE(f.server.count("/api/live-status"), 2);
        QTRY_COMPARE(f.server.count("/api/players"), 1);
        QTRY_COMPARE(f.server.count("/api/tournament/public/live-matches"), 1);
        QList<int> seen{board.countdown()};
        for (int i = 0; i < 6; ++i) {
            board.tick();
            seen << board.countdown();
        }
        QCOMPARE(seen, (QList<int>{12, 10, 8, 6, 4, 2, 12}));
        QTRY_COMPARE(f.server.count("/api/live-status"), 3);
        QCOMPARE(f.server.last().has("community"), false);  // the status is unscoped
    }

    // A tick only moves the countdown; the scores and matches it fetches say so themselves when
    // they bring something new, since the views redraw their data on `changed` alone.
    void tickNotifiesTimeAndNewDataApart() {
        BoardFixture f;
        f.server.reply("GET", "/api/live-status", FakeReply::ok(QJsonObject{{"communities", QJsonArray{}}}));
        f.server.reply("GET", "/api/players",
                       FakeReply::ok(QJsonArray{QJsonObject{{"name", "甲"}, {"score", 7.0}, {"profileId", 11}}}));
        f.server.reply("GET", "/api/tournament/public/live-matches",
                       FakeReply::ok(QJsonArray{QJsonObject{{"tournamentId", 1}, {"round", 2}, {"kind", "playing"}}}));
        LiveBoard& board = f.make();
        QTRY_VERIFY(board.status().has_value() && !board.loading());
        QSignalSpy changed(&board, &LiveBoard::changed);
        QSignalSpy ticked(&board, &LiveBoard::ticked);
        board.tick();  // the countdown runs out: everything is fetched again
        QCOMPARE(ticked.count(), 1);
        QTRY_VERIFY(!board.idScores().isEmpty() && board.matches().size() == 1 && !board.loading());
        QCOMPARE(changed.count(), 4);  // the refresh's start and end, the scores, the matches
        changed.clear();
        board.tick();
        QCOMPARE(ticked.count(), 2);
        QCOMPARE(changed.count(), 0);
    }

    // What the reader makes of a text is what the whole parse makes of it, with or without a held
    // snapshot to take unchanged parts from, whatever the text's spelling.
    void readerAgreesWithTheWholeParse_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("reply");
        // A description holding brackets and an escaped quote, an element that is no object.
        const QByteArray rooms =
            "[{\"id\":1,\"description\":\"一号 ]\\\"}{[\",\"playerCount\":2,"
            "\"players\":[{\"alias\":\"甲\"}]},3,{\"id\":2,\"playerCount\":\"4\"}]";
        const auto push = [](const QByteArray& data) { return R"({"type":"live-status","data":)" + data + '}'; };
        const QByteArray status = R"({"communities":[{"communitySlug":"a","rooms":)" + rooms +
                                  R"(,"games":[{"id":9,"matchId":"m"}]},null,{"communitySlug":"b"}],"updatedAt":5})";
        QTest::newRow("push") << push(status) << false;
        QTest::newRow("push, spaced") << QByteArray(" \n") + push(status).replace(",", " ,\n ") + "\n" << false;
        QTest::newRow("push, the status's list only")
            << QByteArray(R"({"communities":[{"communitySlug":"top"}],"type":"live-status","data":)") + status + '}'
            << false;
        QTest::newRow("push, a list twice")
            << push(R"({"communities":[{"communitySlug":"x"}],"communities":[{"communitySlug":"y"}]})") << false;
        QTest::newRow("push, rooms twice")
            << push(R"({"communities":[{"communitySlug":"a","rooms":[{"id":1}],"rooms":[{"id":2}]}]})") << false;
        QTest::newRow("push, an escaped key")
            << push("{\"communit\\u0069es\":[{\"communitySlug\":\"a\",\"rooms\":[{\"id\":1}]}]}") << false;
        QTest::newRow("push, rooms not a list")
            << push(R"({"communities":[{"communitySlug":"a","rooms":{"id":1},"games":"x"}]})") << false;
        QTest::newRow("push, players twice, a seat no object")
            << push(R"({"communities":[{"communitySlug":"a","rooms":[{"id":1,"players":[{"alias":"x"}],)"
                    R"("players":[7,{"alias":"y","profileId":"3"},null]}],"games":[{"id":9,"players":[{}]}]}]})")
            << false;
        QTest::newRow("push, players not a list")
            << push(R"({"communities":[{"communitySlug":"a","rooms":[{"id":1,"players":{"alias":"x"}},)"
                    R"({"id":2,"players":"x"}]}]})")
            << false;
        QTest::newRow("push, an escaped key in a room")
            << push(R"({"communities":[{"communitySlug":"a","rooms":[{"id":1,"pl\u0061yers":[{"alias":"x"}]}]}]})")
            << false;
        QTest::newRow("push, broken in a seat")
            << push(R"({"communities":[{"communitySlug":"a","rooms":[{"id":1,"players":[{"alias":tru}]}]}]})") << false;
        QTest::newRow("push, the time as text") << push(R"({"communities":[],"updatedAt":"77"})") << false;
        QTest::newRow("push, another type") << QByteArray(R"({"type":"ping","data":)") + status + '}' << false;
        QTest::newRow("push, broken in a room")
            << push(R"({"communities":[{"communitySlug":"a","rooms":[{"id":tru}]}]})") << false;
        QTest::newRow("push, not closed") << push(status).chopped(1) << false;
        // What the whole parse refuses, the reader refuses too: texts the walk passed over unread.
        const auto seats = [&push](const QByteArray& players) {
            return push(R"({"communities":[{"communitySlug":"a","rooms":[{"id":1,"players":)" + players + "}]}]}");
        };
        QTest::newRow("push, a broken seat that is no object") << seats(R"([{"alias":"x"}, tru])") << false;
        QTest::newRow("push, an empty seat") << seats(R"([{"alias":"x"},,{"alias":"y"}])") << false;
        QTest::newRow("push, a seat list ending in a comma") << seats(R"([{"alias":"x"},])") << false;
        QTest::newRow("push, a number that is none") << seats(R"([{"alias":"x"},01])") << false;
        QTest::newRow("push, a broken room that is no object")
            << push(R"({"communities":[{"communitySlug":"a","rooms":[{"id":1},nul]}]})") << false;
        QTest::newRow("push, a broken game that is no object")
            << push(R"({"communities":[{"communitySlug":"a","games":[{"id":1},+1]}]})") << false;
        QTest::newRow("push, a broken community that is no object")
            << push(R"({"communities":[{"communitySlug":"a"},falsy]})") << false;
        QTest::newRow("push, seats that are no objects") << seats(R"([1,"x",null,true,{"alias":"y"}])") << false;
        // Seats read straight from their text, and those left to the parser, in every spelling
        // the readers take: the other keys, numeric text, numbers of every kind, a first
        // spelling that yields nothing, a key given twice, escapes, control characters, lists and
        // objects among the members.
        QTest::newRow("push, seats of every spelling")
            << seats(R"([{"profile_id":4,"name":"乙","team_id":"2","isReady":1,"slot":"7"},)"
                     R"({"profileId":null,"profile_id":5,"alias":null,"name":"丙","teamId":"x","team_id":3},)"
                     R"({"profileId":"1e3","alias":12,"teamId":-5,"isReady":"true","slot":123456789012345},)"
                     R"({"profileId":1234567890123456789,"alias":true,"isReady":"1","slot":-0},)"
                     R"({"profileId":1.5,"alias":1e2,"teamId":0,"isReady":0.0,"slot":2E1},)"
                     R"({"alias":"a","alias":"b","other":1,"other":2},{"other":{"alias":"x"},"list":[1,"y"]},)"
                     "{\"alias\":\"\\u7532\\\"\",\"isReady\":\"yes\"},"
                     R"({"ali\u0061s":"z"}, {"alias" : "sp" , "slot" : 3 },)"
                     "{\"alias\":\"tab\there\",\"slot\":false},{\"alias\":\"\xf0\x9f\x8e\xae\xe4\xb8\x80\",\"x\":null},"
                     "{}])")
            << false;
        // Members the parser refuses, in a seat that is otherwise plain.
        for (const char* member : {"01", "-", "1.", "+1", "-a", "tru", "nulls", "\"\xc0\x80\"", "\"\xed\xa0\x80\"",
                                   "\"\xf5\x80\x80\x80\"", "\"\xe4\xb8\"", "\"\x80\""}) {
            QTest::newRow(qPrintable(QStringLiteral("push, a seat's member spelt %1").arg(QString::fromLatin1(member))))
                << seats(R"([{"alias":"x","slot":)" + QByteArray(member) + "}]") << false;
        }
        // Nesting the parser takes inside a seat, but not inside the whole text.
        for (const int depth : {100, 1017, 1030}) {
            const QByteArray deep = QByteArray(depth, '[') + QByteArray(depth, ']');
            QTest::newRow(qPrintable(QStringLiteral("push, nested %1 deep in a seat").arg(depth)))
                << seats(R"([{"alias":"x","deep":)" + deep + "}]") << false;
        }
        // A crowded room whose held form differs by a seat: its other seats are found by lookup.
        QByteArray crowd = "[";
        for (int i = 0; i < 40; ++i) {
            const QByteArray n = QByteArray::number(i);
            crowd += QByteArray(i ? "," : "") + "{\"alias\":\"p" + n + "\",\"profileId\":" + n + "}";
        }
        QTest::newRow("push, a crowded room") << seats(crowd + "]") << false;
        // A failure's text that holds a list of the status's name is read as it is written.
        QTest::newRow("push, a poll error holding communities")
            << push(R"({"pollError":{"communities":[{"communitySlug":"q"}]},"communities":[{"communitySlug":"a"}]})")
            << false;
        QTest::newRow("push, a poll error holding communities, no list of its own")
            << push(R"({"pollError":{"communities":[{"communitySlug":"q"}]}})") << false;
        QTest::newRow("reply, bare, a poll error holding communities")
            << QByteArray(R"({"pollError":{"communities":[{"id":1}]},"communities":[{"communitySlug":"a"}]})") << true;
        QTest::newRow("reply, a poll error holding communities")
            << QByteArray(R"({"success":true,"data":{"pollError":{"communities":[{"id":1}]},"communities":[]}})")
            << true;
        QTest::newRow("reply, bare") << status << true;
        QTest::newRow("reply, envelope") << QByteArray(R"({"success":true,"data":)") + status + '}' << true;
        QTest::newRow("reply, envelope without data")
            << QByteArray(R"({"success":true,"data":null,"communities":[{"communitySlug":"e"}]})") << true;
    }
    void readerAgreesWithTheWholeParse() {
        QFETCH(QByteArray, text);
        QFETCH(bool, reply);
        const LiveStatusRules& rules = reply ? Apis::liveStatusRules() : LivePush::messageRules();
        std::optional<LiveStatus> whole;
        QString wholeError;
        try {
            if (const auto top = rules.parse(text))
                if (const auto status = rules.pick(*top)) whole = LiveStatus::fromJson(*status);
        } catch (const std::exception& e) {
            wholeError = QString::fromUtf8(e.what());
        }
        // A held snapshot that shares some parts of the text, one whose rooms differ but not their
        // seats, and one that shares all but the time.
        LiveSnapshot similar;
        if (const auto read = readLiveSnapshot(text.replace(R"("id":2)", R"("id":3)"), rules)) similar = read->snapshot;
        text.replace(R"("id":3)", R"("id":2)");
        LiveSnapshot seated;
        if (const auto read = readLiveSnapshot(QByteArray(text).replace(R"("id":1)", R"("id":4)"), rules))
            seated = read->snapshot;
        LiveSnapshot same;
        if (const auto read = readLiveSnapshot(QByteArray(text).replace("5}", "6}"), rules)) same = read->snapshot;
        for (const LiveSnapshot* held : std::initializer_list<const LiveSnapshot*>{nullptr, &similar, &seated, &same}) {
            std::optional<LiveRead> read;
            QString error;
            try {
                read = readLiveSnapshot(text, rules, held);
            } catch (const std::exception& e) {
                error = QString::fromUtf8(e.what());
            }
            QCOMPARE(error, wholeError);
            QCOMPARE(read.has_value(), whole.has_value());
            if (read) QCOMPARE(read->snapshot.status, *whole);
        }
    }

    // Two snapshots whose failure texts differ differ, however the failure is spelt.
    void pollErrorsThatDifferAreChanges() {
        const auto status = [](const QByteArray& slug) {
            return QByteArray(R"({"pollError":{"communities":[{"communitySlug":"SLUG"}]},)"
                              R"("communities":[{"communitySlug":"a"}],"updatedAt":1})")
                .replace("SLUG", slug);
        };
        const auto first = readLiveSnapshot(status("p"), Apis::liveStatusRules());
        QVERIFY(first);
        const auto second = readLiveSnapshot(status("q"), Apis::liveStatusRules(), &first->snapshot);
        QVERIFY(second && !second->unchanged);
        QVERIFY(second->snapshot.status.pollError->contains(QStringLiteral("\"q\"")));
    }

    // A status is the same whichever way it came: pushed, then polled in an envelope at a new time.
    void sameStatusPushedOrPolled() {
        const QByteArray status = R"({"communities":[{"communitySlug":"a","rooms":[{"id":1,"playerCount":2}]}],)";
        const auto pushed = readLiveSnapshot(R"({"type":"live-status","data":)" + status + R"("updatedAt":1}})",
                                             LivePush::messageRules());
        QVERIFY(pushed && !pushed->unchanged);
        const auto polled = readLiveSnapshot(R"({"success":true,"data":)" + status + R"("updatedAt":2}})",
                                             Apis::liveStatusRules(), &pushed->snapshot);
        QVERIFY(polled && polled->unchanged);
        QCOMPARE(polled->snapshot.status.updatedAt, 2);
        QVERIFY(polled->snapshot.status.communities.isSharedWith(pushed->snapshot.status.communities));
    }

    // A pushed snapshot that only moved in time changes nothing anybody shows: the board keeps
    // what it holds, says nothing, and the channel has no news for the subscriptions. A changed
    // one costs what changed: the rooms whose text stayed are the ones held, texts and all.
    void pushedSnapshotCostsWhatChanged() {
        PushServer ps;
        BoardFixture f;
        f.server.reply("GET", "/api/live-status", FakeReply::fail(FakeReply::Fault::Drop));
        qint64 clock = 1000;
        f.clock = [&clock] { return QDateTime::fromMSecsSinceEpoch(clock); };
        LiveBoard& board = f.make();
        QTRY_VERIFY(!board.loading());
        f.push.connect(ps.server.baseUrl());
        QTRY_VERIFY(f.push.connected());
        QSignalSpy changed(&board, &LiveBoard::changed);
        QSignalSpy news(&f.push, &LivePush::changeStream);
        QSignalSpy pushed(&f.push, &LivePush::statusStream);
        const auto room = [](qint64 id, const char* description, qint64 count) {
            return QJsonObject{{"id", id}, {"description", QString::fromUtf8(description)}, {"playerCount", count}};
        };
        const auto push = [&](const QJsonArray& rooms, qint64 updatedAt) {
            const qsizetype before = pushed.size();
            const QJsonObject data{{"communities", QJsonArray{QJsonObject{{"communitySlug", "a"}, {"rooms", rooms}},
                                                              QJsonObject{{"communitySlug", "b"}}}},
                                   {"updatedAt", updatedAt}};
            ps.last()->sendTextMessage(QString::fromUtf8(
                QJsonDocument(QJsonObject{{"type", "live-status"}, {"data", data}}).toJson(QJsonDocument::Compact)));
            QTRY_COMPARE(pushed.size(), before + 1);
        };
        push({room(1, "一号", 2), room(2, "二号", 3), room(3, "三号", 1)}, 1);
        QCOMPARE(changed.size(), 1);
        QCOMPARE(news.size(), 1);
        const LiveStatus first = *board.status();

        clock = 2000;
        push({room(1, "一号", 2), room(2, "二号", 3), room(3, "三号", 1)}, 2);
        QCOMPARE(changed.size(), 1);
        QCOMPARE(news.size(), 1);
        QVERIFY(board.status()->communities.isSharedWith(first.communities));
        QCOMPARE(board.status()->updatedAt, 2);
        QCOMPARE(board.updatedAt()->toMSecsSinceEpoch(), 2000);

        // Room 4 comes first, so the others moved; room 3 has one more player.
        push({room(4, "四号", 1), room(1, "一号", 2), room(2, "二号", 3), room(3, "三号", 2)}, 3);
        QCOMPARE(changed.size(), 2);
        QCOMPARE(news.size(), 2);
        const QList<Room>& held = first.communities.first().rooms;
        const QList<Room>& now = board.status()->communities.first().rooms;
        QCOMPARE(now.size(), 4);
        QCOMPARE(now[1].description.constData(), held[0].description.constData());
        QCOMPARE(now[2].description.constData(), held[1].description.constData());
        QVERIFY(now[3].description.constData() != held[2].description.constData());
        QCOMPARE(now[3].playerCount, 2);
        // The community whose text stayed is the one held, whole.
        QVERIFY(board.status()->communities[1].rooms.isSharedWith(first.communities[1].rooms));
        QCOMPARE(board.status()->communities[1].communitySlug.constData(),
                 first.communities[1].communitySlug.constData());
    }

    // A room that changed by a seat keeps the seats whose text stayed: they are the held ones.
    void changedRoomKeepsItsOtherSeats() {
        const auto status = [](const char* seats, qint64 count) {
            return QByteArray(R"({"communities":[{"communitySlug":"a","rooms":[{"id":1,"playerCount":)") +
                   QByteArray::number(count) + R"(,"players":[)" + seats + "]}]}]}";
        };
        const QByteArray seats = R"({"alias":"甲","profileId":1},{"alias":"乙","profileId":2})";
        const auto held = readLiveSnapshot(status(seats, 2), Apis::liveStatusRules());
        QVERIFY(held);
        const auto read = readLiveSnapshot(status(seats + R"(,{"alias":"丙","profileId":3})", 3),
                                           Apis::liveStatusRules(), &held->snapshot);
        QVERIFY(read && !read->unchanged);
        const QList<RoomPlayer>& before = held->snapshot.status.communities[0].rooms[0].players;
        const QList<RoomPlayer>& now = read->snapshot.status.communities[0].rooms[0].players;
        QCOMPARE(now.size(), 3);
        QCOMPARE(now[0].alias.constData(), before[0].alias.constData());
        QCOMPARE(now[1].alias.constData(), before[1].alias.constData());
        QCOMPARE(now[2].alias, QStringLiteral("丙"));
        QCOMPARE(read->snapshot.status.communities[0].rooms[0].playerCount, 3);
        // And the seats' texts are known to the snapshot after it.
        const auto again =
            readLiveSnapshot(status(R"({"alias":"丙","profileId":3})", 1), Apis::liveStatusRules(), &read->snapshot);
        QVERIFY(again);
        QCOMPARE(again->snapshot.status.communities[0].rooms[0].players[0].alias.constData(), now[2].alias.constData());
    }

    // A polled snapshot like the one held leaves it in place; only the refresh's own start and
    // end are told. An error text of a failed refresh before it still goes. The catalogue's own
    // poll of the status (the subscriptions') builds nothing for an unchanged lobby either.
    void polledSnapshotLikeTheHeldOne() {
        BoardFixture f;
        const auto status = [](qint64 updatedAt) {
            return FakeReply::ok(QJsonObject{
                {"communities",
                 QJsonArray{QJsonObject{{"communitySlug", "a"},
                                        {"rooms", QJsonArray{QJsonObject{{"id", 1}, {"playerCount", 2}}}}}}},
                {"updatedAt", updatedAt}});
        };
        f.server.reply("GET", "/api/live-status", status(1));
        LiveBoard& board = f.make();
        QTRY_VERIFY(board.status().has_value() && !board.loading());
        const LiveStatus first = *board.status();
        f.server.reply("GET", "/api/live-status", FakeReply::fail(FakeReply::Fault::Drop));
        awaitTask(board.refresh());
        QVERIFY(board.pollError().has_value());

        f.server.reply("GET", "/api/live-status", status(2));
        QSignalSpy changed(&board, &LiveBoard::changed);
        awaitTask(board.refresh());
        QCOMPARE(changed.size(), 2);
        QCOMPARE(board.pollError(), std::nullopt);
        QVERIFY(board.status()->communities.isSharedWith(first.communities));
        QCOMPARE(board.status()->updatedAt, 2);

        // The subscriptions' poll goes through the catalogue, which keeps what it read last.
        const LiveStatus once = awaitTask(f.apis.liveStatus());
        f.server.reply("GET", "/api/live-status", status(3));
        const LiveStatus again = awaitTask(f.apis.liveStatus());
        QVERIFY(again.communities.isSharedWith(once.communities));
        QCOMPARE(again.updatedAt, 3);
    }

    // A reply of megabytes is read away from the window's thread while the event loop goes on;
    // whenever anyone looks, the board holds one whole snapshot, the old or the new.
    void largeReplyIsAppliedInOneStep() {
        BoardFixture f;
        const auto lobby = [](int rooms) {
            QJsonArray list;
            for (int i = 0; i < rooms; ++i)
                list.append(
                    QJsonObject{{"id", i + 1},
                                {"description", QStringLiteral("夜场开黑 %1 号房").arg(i)},
                                {"playerCount", 1 + i % 8},
                                {"players", QJsonArray{QJsonObject{{"alias", "甲"}}, QJsonObject{{"alias", "乙"}}}}});
            return FakeReply::ok(
                QJsonObject{{"communities", QJsonArray{QJsonObject{{"communitySlug", "a"}, {"rooms", list}}}}});
        };
        f.server.reply("GET", "/api/live-status", lobby(10));
        LiveBoard& board = f.make();
        QTRY_VERIFY(board.status().has_value() && !board.loading());
        f.server.reply("GET", "/api/live-status", lobby(20000));
        QSet<qsizetype> seen;
        QTimer look;
        connect(&look, &QTimer::timeout, this, [&] { seen.insert(board.status()->communities.first().rooms.size()); });
        look.start(0);
        awaitTask(board.refresh());
        look.stop();
        QCOMPARE(board.status()->communities.first().rooms.size(), 20000);
        QCOMPARE(seen, (QSet<qsizetype>{10, 20000}) & seen);
        QVERIFY(seen.contains(10));
    }

    void failedRefreshKeepsTheRooms() {
        BoardFixture f;
        f.server.reply("GET", "/api/live-status",
                       FakeReply::ok(QJsonObject{{"communities", QJsonArray{QJsonObject{{"communitySlug", "a"}}}},
                                                 {"pollError", "上游超时"}}));
        LiveBoard& board = f.make();
        QTRY_VERIFY(board.status().has_value());
        QCOMPARE(board.pollError(), std::optional<QString>("上游超时"));
        const QDateTime at = *board.updatedAt();
        f.server.reply("GET", "/api/live-status", FakeReply::fail(FakeReply::Fault::Drop));
        awaitTask(board.refresh());
        QVERIFY(board.pollError().has_value());
        QVERIFY(*board.pollError() != QStringLiteral("上游超时"));
        QCOMPARE(board.status()->communities.size(), 1);
        QCOMPARE(*board.updatedAt(), at);
        QVERIFY(logCount("LiveBoard", QStringLiteral("刷新失败: ")) >= 1);
        // A pushed status without an error clears it.
        emit f.push.statusStream(LiveSnapshot{});
        QCOMPARE(board.pollError(), std::nullopt);
        QVERIFY(!board.loading());
    }

    void olderReplyDoesNotReplaceNewerPush() {
        BoardFixture f;
        f.server.reply("GET", "/api/live-status",
                       FakeReply::ok(QJsonObject{{"communities", QJsonArray{QJsonObject{{"communitySlug", "old"}}}}}));
        LiveBoard& board = f.make();
        QTRY_VERIFY(board.status().has_value());
        f.server.route("GET", "/api/live-status", [](const FakeRequest&) {
            return FakeReply::ok(QJsonObject{{"communities", QJsonArray{QJsonObject{{"communitySlug", "old"}}}}})
                .delayed(200);
        });
        QCoro::Task<> slow = board.refresh();
        QTRY_COMPARE(f.server.count("/api/live-status"), 2);
        LiveStatus pushed;
        pushed.communities.append(CommunityLive{QStringLiteral("新"), QStringLiteral("new"), {}, {}});
        emit f.push.statusStream(LiveSnapshot{pushed, {}});
        awaitTask(std::move(slow));
        QCOMPARE(board.status()->communities.first().communitySlug, QStringLiteral("new"));
        // A refresh that starts after the push does apply.
        awaitTask(board.refresh());
        QCOMPARE(board.status()->communities.first().communitySlug, QStringLiteral("old"));
    }

    void labelsAndCounts() {
        BoardFixture f;
        f.server.reply("GET", "/api/players",
                       FakeReply::ok(QJsonArray{QJsonObject{{"name", "甲"}, {"score", 7.46}, {"profileId", 11}},
                                                QJsonObject{{"name", "乙"}, {"score", 5.0}, {"profileId", 12}}}));
        const QByteArray status = R"({"success":true,"data":{"communities":[
            {"communitySlug":"busy","rooms":[{"id":1,"playerCount":0}],"games":[{"id":9}]},
            {"communitySlug":"idle","rooms":[{"id":2,"playerCount":0}]},
            {"communitySlug":"rooms","rooms":[{"id":3,"playerCount":2},{"id":4,"playerCount":1}]}]}})";
        f.server.reply("GET", "/api/live-status", FakeReply::text(status, 200, "application/json"));
        LiveBoard& board = f.make();
        QCOMPARE(board.activeCommunities(), 0);
        board.tick();
        QTRY_COMPARE(board.nameScores().size(), 2);
        QTRY_VERIFY(board.status().has_value());
        QCOMPARE(board.playerLabel(11, QStringLiteral("别名")), QStringLiteral("别名(7.5)"));
        QCOMPARE(board.playerLabel(99, QStringLiteral("乙")), QStringLiteral("乙(5.0)"));
        QCOMPARE(board.playerLabel(std::nullopt, QStringLiteral("丁")), QStringLiteral("丁"));
        QCOMPARE(board.activeCommunities(), 2);
        QCOMPARE(board.recruitingRooms(), 2);
        QCOMPARE(board.activeGames(), 1);
        QVERIFY(board.liveFor(QStringLiteral("idle")).has_value());
        QVERIFY(!board.liveFor(QStringLiteral("none")).has_value());

        // A later reply with one bad row leaves the maps as they were, with one warning for the
        // run of such replies.
        f.server.reply("GET", "/api/players", FakeReply::ok(QJsonArray{QJsonObject{{"name", "丙"}, {"score", "八"}}}));
        const int before = f.server.count("/api/players");
        const int unreadable = logCount("LiveBoard", QStringLiteral("玩家分数无法识别"));
        for (int round = 1; round <= 2; ++round) {
            for (int i = 0; i < 6; ++i) board.tick();
            QTRY_COMPARE(f.server.count("/api/players"), before + round);
            QTest::qWait(50);
            QCOMPARE(board.nameScores().size(), 2);
            QVERIFY(board.nameScores().contains(QStringLiteral("甲")));
            QCOMPARE(logCount("LiveBoard", QStringLiteral("玩家分数无法识别")), unreadable + 1);
        }
    }

    // Scores belong to the scope they were fetched for: a switch clears them at once and fetches
    // the new scope's; the old scope's reply, arriving after the switch, is dropped.
    void scopeSwitchDropsTheOldScores() {
        BoardFixture f;
        f.server.reply("GET", "/api/live-status", FakeReply::ok(QJsonObject{{"communities", QJsonArray{}}}));
        f.server.route("GET", "/api/players", [](const FakeRequest& r) {
            const QString scope = r.q(QStringLiteral("community"));
            const bool dawn = scope == QLatin1String("dawn");
            const QJsonArray rows{
                QJsonObject{{"name", scope}, {"score", dawn ? 9.0 : 3.0}, {"profileId", dawn ? 1 : 2}}};
            // The first community's reply is slow, so that it arrives after the switch.
            return scope == QLatin1String("skarn-cn") ? FakeReply::ok(rows).delayed(400) : FakeReply::ok(rows);
        });
        f.client.setCommunity(QStringLiteral("dawn"));
        LiveBoard& board = f.make();
        board.syncScope();  // the board was made for this scope already: nothing to do
        QCOMPARE(f.server.count("/api/players"), 0);
        board.tick();
        QTRY_VERIFY(board.nameScores().contains(QStringLiteral("dawn")));

        f.client.setCommunity(QStringLiteral("skarn-cn"));
        board.syncScope();
        QVERIFY(board.nameScores().isEmpty());
        QVERIFY(board.idScores().isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(board.nameScores().contains(QStringLiteral("skarn-cn")), 5000);
        QCOMPARE(board.nameScores().size(), 1);
        QCOMPARE(board.idScores().keys(), QList<qint64>{2});

        // Back to the first one while the second's reply is on its way: it never lands.
        board.tick();  // (no fetch: the countdown is running)
        const int before = f.server.count("/api/players");
        f.client.setCommunity(QStringLiteral("dawn"));
        board.syncScope();
        f.client.setCommunity(QStringLiteral("skarn-cn"));
        board.syncScope();
        f.client.setCommunity(QStringLiteral("dawn"));
        board.syncScope();
        QTRY_COMPARE(f.server.count("/api/players"), before + 3);
        QTRY_VERIFY(board.nameScores().contains(QStringLiteral("dawn")));
        QTest::qWait(600);
        QCOMPARE(board.nameScores().keys(), QStringList{QStringLiteral("dawn")});
        QCOMPARE(board.idScores().keys(), QList<qint64>{1});
    }

private:
    struct BoardFixture : ServedClient {
        LivePush push{50};
        std::unique_ptr<LiveBoard> board;
        int period = 6;
        std::function<QDateTime()> clock;

        LiveBoard& make() {
            LiveBoardOptions o;
            o.push = &push;
            o.clock = clock;
            o.tickMs = 3'600'000;  // the test ticks by hand
            board = std::make_unique<LiveBoard>(
                apis, [this] { return period; }, nullptr, o);
            return *board;
        }
        ~BoardFixture() {
            board.reset();
            QTRY_VERIFY_WITH_TIMEOUT(client.findChildren<QNetworkReply*>().isEmpty(), 10000);
        }
    };
};

QTEST_GUILESS_MAIN(TestPushAndBoard)
#include "tst_push_and_board.moc"
