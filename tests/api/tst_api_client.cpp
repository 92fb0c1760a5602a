#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QNetworkCookie>
#include <QTemporaryDir>
#include <QtTest>

#include "api/api_client.h"
#include "api/file_cookie_jar.h"
#include "connect_blackhole.h"
#include "fake_server.h"
#include "test_util.h"

namespace {
// Short enough to keep the suite quick, long enough for a loopback reply under the sanitizers.
constexpr ApiTimeouts kFast{1500, 600, 600};
}  // namespace

class TestApiClient : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;
    FakeServer* server_ = nullptr;
    ApiClient* client_ = nullptr;

    ApiClient* makeClient(const QString& base, ApiTimeouts t = kFast) {
        return new ApiClient(base, dir_.path() + QStringLiteral("/.cookies/"), t, this);
    }

private slots:
    void init() {
        server_ = new FakeServer(this);
        QVERIFY(server_->listen());
        client_ = makeClient(server_->baseUrl());
    }
    void cleanup() {
        delete client_;
        delete server_;
        QDir(dir_.path() + QStringLiteral("/.cookies")).removeRecursively();
    }

    void statusRule_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("error");  // empty: a normal reply
        QTest::newRow("404 json is a reply") << 404 << QByteArray(R"({"error":"not found"})") << QString();
        QTest::newRow("401 empty is a reply") << 401 << QByteArray() << QString();
        QTest::newRow("500 long html") << 500 << QByteArray("<html>" + QByteArray(300, 'x') + "</html>")
                                       << QStringLiteral("服务器内部错误");
        QTest::newRow("500 short text") << 500 << QByteArray("oops") << QStringLiteral("oops");
        QTest::newRow("503 empty") << 503 << QByteArray() << QStringLiteral("网络请求失败 (HTTP 503)");
        QTest::newRow("502 long") << 502 << QByteArray(250, 'y') << QStringLiteral("上游服务异常");
        QTest::newRow("500 json message") << 500 << QByteArray(R"({"error":"e","message":"m"})") << QStringLiteral("m");
        QTest::newRow("500 json error") << 500 << QByteArray(R"({"error":"e"})") << QStringLiteral("e");
        QTest::newRow("500 json neither") << 500 << QByteArray(R"({"x":1})") << QStringLiteral("请求失败");
        QTest::newRow("500 199 chars") << 500 << QByteArray(199, 'z') << QString(199, u'z');
        QTest::newRow("500 200 chars") << 500 << QByteArray(200, 'z') << QStringLiteral("服务器内部错误");
    }
    void statusRule() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, error);
        server_->reply("GET", QStringLiteral("/api/x"), FakeReply::text(body, status));
        const auto err = apiErrorOf(client_->get(QStringLiteral("/api/x")));
        QCOMPARE(err.value_or(QString()), error);
    }

    void unwrapOf404() {
        server_->reply("GET", QStringLiteral("/api/x"),
                       FakeReply::json(QJsonObject{{QStringLiteral("error"), QStringLiteral("not found")}}, 404));
        const QJsonValue body = awaitTask(client_->get(QStringLiteral("/api/x")));
        try {
            ApiClient::unwrap(body);
            QFAIL("unwrap should raise");
        } catch (const ApiException& e) {
            QCOMPARE(e.message(), QStringLiteral("not found"));
        }
    }

    void transportFailures() {
        // Refused: a port where nothing listens.
        const quint16 port = server_->port();
        delete server_;
        server_ = nullptr;
        ApiClient refused(QStringLiteral("http://127.0.0.1:%1").arg(port), dir_.path() + QStringLiteral("/c2"), kFast);
        QCOMPARE(apiErrorOf(refused.get(QStringLiteral("/api/x"))).value_or(QString()),
                 QStringLiteral("网络请求失败 (HTTP null)"));
        QCOMPARE(apiErrorOf(refused.post(QStringLiteral("/api/x"))).value_or(QString()),
                 QStringLiteral("网络请求失败 (HTTP null)"));
        server_ = new FakeServer(this);
    }

    void droppedConnection() {
        server_->reply("GET", QStringLiteral("/api/x"), FakeReply::fail(FakeReply::Fault::Drop));
        QCOMPARE(apiErrorOf(client_->get(QStringLiteral("/api/x"))).value_or(QString()),
                 QStringLiteral("网络请求失败 (HTTP null)"));
    }

    void timeouts_data() {
        QTest::addColumn<QString>("method");
        QTest::addColumn<int>("fault");
        QTest::addColumn<QString>("error");
        const QString timeout = ApiClient::kTimeoutText;
        const QString null = QStringLiteral("网络请求失败 (HTTP null)");
        const int hang = int(FakeReply::Fault::Hang);
        const int headers = int(FakeReply::Fault::HangAfterHeaders);
        QTest::newRow("GET waiting for the reply") << "GET" << hang << timeout;
        QTest::newRow("GET reply stops after headers") << "GET" << headers << timeout;
        QTest::newRow("POST waiting for the reply") << "POST" << hang << null;
        QTest::newRow("PUT waiting for the reply") << "PUT" << hang << null;
        QTest::newRow("DELETE waiting for the reply") << "DELETE" << hang << null;
    }
    void timeouts() {
        QFETCH(QString, method);
        QFETCH(int, fault);
        QFETCH(QString, error);
        server_->reply("*", QStringLiteral("/api/x"), FakeReply::fail(FakeReply::Fault(fault)));
        std::optional<QString> err;
        const QString path = QStringLiteral("/api/x");
        if (method == "GET") err = apiErrorOf(client_->get(path));
        if (method == "POST") err = apiErrorOf(client_->post(path, QJsonObject{{QStringLiteral("a"), 1}}));
        if (method == "PUT") err = apiErrorOf(client_->put(path, QJsonObject{{QStringLiteral("a"), 1}}));
        if (method == "DELETE") err = apiErrorOf(client_->del(path));
        QCOMPARE(err.value_or(QString()), error);
    }

    void connectTimeouts() {
        ConnectBlackhole hole;
        if (!hole.ok()) QSKIP("no blackhole port on this machine");
        const QString base = QStringLiteral("http://127.0.0.1:%1").arg(hole.port());
        ApiClient c(base, dir_.path() + QStringLiteral("/c3"), ApiTimeouts{300, 5000, 5000});
        QCOMPARE(apiErrorOf(c.get(QStringLiteral("/api/x"))).value_or(QString()), ApiClient::kTimeoutText);
        QCOMPARE(apiErrorOf(c.post(QStringLiteral("/api/x"))).value_or(QString()), ApiClient::kTimeoutText);
        QCOMPARE(apiErrorOf(c.put(QStringLiteral("/api/x"))).value_or(QString()),
                 QStringLiteral("网络请求失败 (HTTP null)"));
    }

    void sendTimeouts() {
        server_->setStallBodies(true);
        server_->reply("*", QStringLiteral("/api/x"), FakeReply::json(QJsonObject{}));
        // Large enough to fill the loopback socket buffers once the server stops reading.
        const QJsonValue big(QString(24 * 1024 * 1024, u'a'));
        QCOMPARE(apiErrorOf(client_->post(QStringLiteral("/api/x"), big)).value_or(QString()), ApiClient::kTimeoutText);
        QCOMPARE(apiErrorOf(client_->put(QStringLiteral("/api/x"), big)).value_or(QString()),
                 QStringLiteral("网络请求失败 (HTTP null)"));
    }

    void slowButSteadyReplyIsNotCut() {
        // Idle time-outs: a reply that arrives within the receive limit after a delay is fine.
        server_->reply("GET", QStringLiteral("/api/x"), FakeReply::json(QJsonArray{1}).delayed(300));
        QCOMPARE(awaitTask(client_->get(QStringLiteral("/api/x"))), QJsonValue(QJsonArray{1}));
    }

    void scopeAndQuery() {
        server_->reply("*", QStringLiteral("/api/x"), FakeReply::json(QJsonObject{}));
        const QString p = QStringLiteral("/api/x");
        awaitTask(client_->get(p));
        QVERIFY(!server_->last().has(QStringLiteral("community")));

        client_->setCommunity(QStringLiteral("alpha"));
        awaitTask(client_->get(p));
        QCOMPARE(server_->last().q(QStringLiteral("community")), QStringLiteral("alpha"));
        awaitTask(client_->get(p, {{QStringLiteral("community"), QStringLiteral("x")}}));
        QCOMPARE(server_->last().q(QStringLiteral("community")), QStringLiteral("x"));
        awaitTask(client_->get(p, {}, false));
        QVERIFY(!server_->last().has(QStringLiteral("community")));

        awaitTask(client_->post(p, QJsonObject{{QStringLiteral("k"), 1}}));
        QCOMPARE(server_->last().q(QStringLiteral("community")), QStringLiteral("alpha"));
        QCOMPARE(server_->last().json().toObject().value(QStringLiteral("k")).toInt(), 1);
        QVERIFY(!server_->last().json().toObject().contains(QStringLiteral("community")));
        QCOMPARE(server_->last().header("content-type"), QByteArray("application/json"));

        awaitTask(client_->put(p, QJsonObject{}));
        QVERIFY(!server_->last().has(QStringLiteral("community")));
        awaitTask(client_->del(p));
        QVERIFY(!server_->last().has(QStringLiteral("community")));
        QCOMPARE(server_->last().header("accept"), QByteArray("application/json"));

        client_->setCommunity(QString());
        awaitTask(client_->get(p));
        QVERIFY(!server_->last().has(QStringLiteral("community")));

        // Keys and values that would change the query's meaning arrive as sent.
        const QString key = QStringLiteral("a b&c=d");
        const QString value = QStringLiteral("中文&x=1#frag+/?");
        awaitTask(client_->get(p, {{key, value}}));
        QCOMPARE(server_->last().q(key), value);
        QCOMPARE(server_->last().query.queryItems().size(), 1);
    }

    void pathSegments() {
        QCOMPARE(ApiClient::pathSegment(QStringLiteral("a/b c?")), QStringLiteral("a%2Fb%20c%3F"));
        server_->reply("GET", QStringLiteral("/api/p/:id"), FakeReply::json(QJsonObject{}));
        awaitTask(client_->get(QStringLiteral("/api/p/") + ApiClient::pathSegment(QStringLiteral("../x?y"))));
        QCOMPARE(server_->count(QStringLiteral("/api/p/../x?y")), 1);
    }

    void bodiesOfEveryKind() {
        server_->reply("GET", QStringLiteral("/api/list"), FakeReply::json(QJsonArray{1, 2}));
        server_->reply("GET", QStringLiteral("/api/text"), FakeReply::text("plain words"));
        server_->reply("GET", QStringLiteral("/api/num"), FakeReply::text("42"));
        server_->reply("GET", QStringLiteral("/api/empty"), FakeReply::text(""));
        QCOMPARE(awaitTask(client_->get(QStringLiteral("/api/list"))), QJsonValue(QJsonArray{1, 2}));
        QCOMPARE(awaitTask(client_->get(QStringLiteral("/api/text"))), QJsonValue(QStringLiteral("plain words")));
        QCOMPARE(awaitTask(client_->get(QStringLiteral("/api/num"))).toInt(), 42);
        QVERIFY(awaitTask(client_->get(QStringLiteral("/api/empty"))).isNull());
    }

    void cookieSession() {
        server_->reply("POST", QStringLiteral("/api/login"),
                       FakeReply::json(QJsonObject{{QStringLiteral("success"), true}})
                           .withHeader("Set-Cookie: sid=s3cr3t; Path=/; HttpOnly"));
        server_->reply("GET", QStringLiteral("/api/me"), FakeReply::json(QJsonObject{}));
        awaitTask(client_->post(QStringLiteral("/api/login")));
        awaitTask(client_->get(QStringLiteral("/api/me")));
        QCOMPARE(server_->last().header("cookie"), QByteArray("sid=s3cr3t"));

        // The jar file is the user's alone.
        const QFileInfo file(client_->cookieJar()->filePath());
        QVERIFY(file.exists());
        QCOMPARE(file.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteGroup |
                                       QFileDevice::WriteOther),
                 QFileDevice::Permissions());

        // A new client over the same folder (the next run) still sends it.
        ApiClient next(server_->baseUrl(), dir_.path() + QStringLiteral("/.cookies/"), kFast);
        awaitTask(next.get(QStringLiteral("/api/me")));
        QCOMPARE(server_->last().header("cookie"), QByteArray("sid=s3cr3t"));

        // Another address gets none of them; going back finds them again.
        FakeServer other;
        QVERIFY(other.listen(0, QHostAddress(QStringLiteral("127.0.0.2"))));
        other.reply("GET", QStringLiteral("/api/me"), FakeReply::json(QJsonObject{}));
        const QString otherBase = QStringLiteral("http://127.0.0.2:%1").arg(other.port());
        awaitTask(client_->reconfigure(otherBase));
        awaitTask(client_->get(QStringLiteral("/api/me")));
        QVERIFY(other.last().header("cookie").isEmpty());
        awaitTask(client_->reconfigure(server_->baseUrl()));
        awaitTask(client_->get(QStringLiteral("/api/me")));
        QCOMPARE(server_->last().header("cookie"), QByteArray("sid=s3cr3t"));

        awaitTask(client_->clearCookies());
        awaitTask(client_->get(QStringLiteral("/api/me")));
        QVERIFY(server_->last().header("cookie").isEmpty());
        ApiClient afterClear(server_->baseUrl(), dir_.path() + QStringLiteral("/.cookies/"), kFast);
        QVERIFY(afterClear.cookieJar()->all().isEmpty());
    }

    void multipartUpload() {
        server_->reply("POST", QStringLiteral("/api/replay/upload"),
                       FakeReply::ok(QJsonObject{{QStringLiteral("id"), 7}}));
        client_->setCommunity(QStringLiteral("alpha"));
        MultipartForm form;
        form.addText(QStringLiteral("note"), QStringLiteral("比赛"));
        form.addFile(QStringLiteral("file"), QByteArray("\x00\x01replay", 8), QStringLiteral("a.skarn2record"));
        const QJsonValue reply = awaitTask(client_->upload(form));
        QCOMPARE(ApiClient::unwrap(reply).toObject().value(QStringLiteral("id")).toInt(), 7);
        const FakeRequest r = server_->last();
        QVERIFY(!r.has(QStringLiteral("community")));
        QVERIFY(r.header("content-type").startsWith("multipart/form-data"));
        QVERIFY(r.body.contains("name=\"file\"; filename=\"a.skarn2record\""));
        QVERIFY(r.body.contains(QByteArray("\x00\x01replay", 8)));
        QVERIFY(r.body.contains(QStringLiteral("比赛").toUtf8()));
    }

    void destroyedWithARequestRunning() {
        // The caller of a running request hears of the client's end instead of waiting forever,
        // and nothing touches the freed reply afterwards.
        server_->reply("GET", QStringLiteral("/api/x"), FakeReply::fail(FakeReply::Fault::Hang));
        auto* doomed = makeClient(server_->baseUrl());
        bool done = false;
        auto task = doomed->get(QStringLiteral("/api/x"));
        QCoro::connect(std::move(task), this, [&](const QJsonValue&) { done = true; });
        QTRY_COMPARE(server_->count(QStringLiteral("/api/x")), 1);
        delete doomed;
        QTest::qWait(kFast.receiveMs + 200);  // past the receive limit: the watcher must stay quiet
        QVERIFY(!done);
    }

    // A label word-wraps all of its text at once: a message of megabytes froze the window.
    void hugeMessageIsCut() {
        const QString huge(1024 * 1024, u'错');
        server_->reply(
            "GET", QStringLiteral("/api/x"),
            FakeReply::json(QJsonObject{{QStringLiteral("success"), false}, {QStringLiteral("message"), huge}}));
        std::unique_ptr<ApiClient> patient(makeClient(server_->baseUrl(), ApiTimeouts{5000, 5000, 5000}));
        const QJsonValue body = awaitTask(patient->get(QStringLiteral("/api/x")));
        try {
            ApiClient::unwrap(body);
            QFAIL("unwrap should raise");
        } catch (const ApiException& e) {
            QCOMPARE(e.message(), cutReplyText(huge));
        }
    }

    void unwrapTable_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("whole");
        QTest::addColumn<QByteArray>("expected");  // JSON of the result, or "!" + error text
        QTest::newRow("data null") << QByteArray(R"({"success":true,"data":null})") << false
                                   << QByteArray(R"({"success":true,"data":null})");
        QTest::newRow("data empty list") << QByteArray(R"({"success":true,"data":[]})") << false << QByteArray("[]");
        QTest::newRow("whole with list") << QByteArray(R"({"success":true,"data":[]})") << true
                                         << QByteArray(R"({"success":true,"data":[]})");
        QTest::newRow("success as text") << QByteArray(R"({"success":"true"})") << false
                                         << QByteArray(R"({"success":"true"})");
        QTest::newRow("false reads message only")
            << QByteArray(R"({"success":false,"error":"x"})") << false << QByteArray("!请求失败");
        QTest::newRow("false with message")
            << QByteArray(R"({"success":false,"message":"no"})") << false << QByteArray("!no");
        QTest::newRow("error null") << QByteArray(R"({"error":null})") << false << QByteArray("!请求失败");
        QTest::newRow("error number") << QByteArray(R"({"error":5})") << false << QByteArray("!5");
        QTest::newRow("error and message") << QByteArray(R"({"error":"x","message":"y"})") << false << QByteArray("!y");
        QTest::newRow("bare object") << QByteArray(R"({"a":1})") << false << QByteArray(R"({"a":1})");
        QTest::newRow("bare list") << QByteArray("[1]") << false << QByteArray("[1]");
    }
    void unwrapTable() {
        QFETCH(QByteArray, json);
        QFETCH(bool, whole);
        QFETCH(QByteArray, expected);
        try {
            const QJsonValue v = ApiClient::unwrap(ApiClient::decodeBody(json), whole);
            QVERIFY2(!expected.startsWith('!'), "expected an error");
            QCOMPARE(v, ApiClient::decodeBody(expected));
        } catch (const ApiException& e) {
            QCOMPARE(e.message(), QString::fromUtf8(expected.mid(1)));
        }
    }
};

QTEST_GUILESS_MAIN(TestApiClient)
#include "tst_api_client.moc"
