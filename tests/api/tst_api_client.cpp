#include <zlib.h>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkCookie>
#include <QNetworkReply>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>
#include <algorithm>
#include <memory>
#include <vector>

#include "api/api_client.h"
#include "api/file_cookie_jar.h"
#include "base/heap_trim.h"
#include "connect_blackhole.h"
#include "fake_server.h"
#include "flood_server.h"
#include "test_util.h"
#include "tls_flood_server.h"

namespace {
// For calls that must succeed: far beyond a loopback reply on a loaded machine under the sanitizers.
constexpr ApiTimeouts kPatient{8000, 8000, 8000};
// For calls that must time out: short enough to keep the suite quick.
constexpr ApiTimeouts kFast{1500, 600, 600};

// A JSON body whose first half is JSON too: a client that decodes what it got of a cut-off
// reply finds an empty list in it.
const QByteArray kHalfIsJson = "[]" + QByteArray(200, ' ');

QByteArray paddedList(qsizetype size) {
    return '[' + QByteArray(size - 2, ' ') + ']';
}

QString http(const FakeServer& s, const QString& path) {
    return s.baseUrl() + path;
}

QByteArray deflated(const QByteArray& in, int windowBits) {
    z_stream z{};
    deflateInit2(&z, 6, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY);
    QByteArray out(qsizetype(deflateBound(&z, uLong(in.size()))) + 64, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.constData()));
    z.avail_in = uInt(in.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    out.resize(qsizetype(z.total_out));
    deflateEnd(&z);
    return out;
}
QByteArray gzipped(const QByteArray& in) {
    return deflated(in, 15 + 16);
}
QByteArray zlibbed(const QByteArray& in) {
    return deflated(in, 15);
}
// What a test's compressed body stands for (every member of a gzip body, or a zlib or raw
// deflate stream); the bytes as they are when they are none of these.
QByteArray inflatedForTest(const QByteArray& in) {
    for (const int bits : {15 + 32, -15}) {
        QByteArray out;
        z_stream z{};
        inflateInit2(&z, bits);
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.constData()));
        z.avail_in = uInt(in.size());
        int rc = Z_OK;
        char buf[65536];
        while (rc != Z_DATA_ERROR && (z.avail_in > 0 || rc == Z_OK)) {
            z.next_out = reinterpret_cast<Bytef*>(buf);
            z.avail_out = sizeof buf;
            rc = inflate(&z, Z_NO_FLUSH);
            out.append(buf, qsizetype(sizeof buf - z.avail_out));
            if (rc == Z_STREAM_END && z.avail_in > 0) {
                inflateReset(&z);
                rc = Z_OK;
            } else if (rc == Z_STREAM_END || (rc == Z_BUF_ERROR && z.avail_in == 0)) {
                break;
            }
        }
        inflateEnd(&z);
        if (rc != Z_DATA_ERROR && !out.isEmpty()) return out;
    }
    return in;
}
// A list of rooms of some variety, about `size` bytes: it packs as a lobby does, not as zeros.
QByteArray lobbyLikeJson(qsizetype size) {
    QByteArray out = "[";
    for (int i = 0; out.size() < size; ++i) {
        if (i) out += ',';
        out += R"({"id":)" + QByteArray::number(qint64(i) * 7919 % 100003) + R"(,"name":"room )" +
               QByteArray::number(qint64(i) * 31337 % 9973, 36) + R"(","players":)" + QByteArray::number(i % 9) + '}';
    }
    return out + ']';
}
}  // namespace

Q_DECLARE_METATYPE(FakeReply)

class TestApiClient : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;
    FakeServer* server_ = nullptr;
    ApiClient* client_ = nullptr;

    ApiClient* makeClient(const QString& base, ApiTimeouts t = kPatient) {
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
        // A status of 300 or more is never a result: an envelope only lends the failure its text.
        QTest::newRow("404 error envelope")
            << 404 << QByteArray(R"({"error":"not found"})") << QStringLiteral("not found");
        QTest::newRow("401 refusal envelope")
            << 401 << QByteArray(R"({"success":false,"message":"密码错误"})") << QStringLiteral("密码错误");
        QTest::newRow("403 claiming success")
            << 403 << QByteArray(R"({"success":true,"data":{"id":1}})") << QStringLiteral("无权限执行此操作");
        QTest::newRow("302 claiming success")
            << 302 << QByteArray(R"({"success":true})") << QStringLiteral("网络请求失败 (HTTP 302)");
        QTest::newRow("409 envelope without text")
            << 409 << QByteArray(R"({"success":false})") << QStringLiteral("网络请求失败 (HTTP 409)");
        QTest::newRow("401 empty") << 401 << QByteArray() << QStringLiteral("请先登录");
        QTest::newRow("403 plain text") << 403 << QByteArray("Forbidden") << QStringLiteral("无权限执行此操作");
        QTest::newRow("404 html") << 404 << QByteArray("<html><h1>Not Found</h1></html>")
                                  << QStringLiteral("资源不存在");
        QTest::newRow("404 other object") << 404 << QByteArray(R"({"detail":"x"})") << QStringLiteral("资源不存在");
        QTest::newRow("418 list") << 418 << QByteArray("[]") << QStringLiteral("网络请求失败 (HTTP 418)");
        QTest::newRow("304 empty") << 304 << QByteArray() << QStringLiteral("网络请求失败 (HTTP 304)");
        QTest::newRow("200 html of a portal")
            << 200 << QByteArray("<html>请登录无线网络</html>") << ApiClient::kNotJsonText;
        QTest::newRow("200 cut-off json") << 200 << QByteArray(R"([{"id":1},{"id")") << ApiClient::kNotJsonText;
        QTest::newRow("200 garbage") << 200 << QByteArray("\x01\x02garbage") << ApiClient::kNotJsonText;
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
        server_->reply("*", QStringLiteral("/api/x"), FakeReply::text(body, status));
        QCOMPARE(apiErrorOf(client_->get(QStringLiteral("/api/x"))).value_or(QString()), error);
        QCOMPARE(apiErrorOf(client_->post(QStringLiteral("/api/x"))).value_or(QString()), error);
    }

    // Headers, then part of the body, then the connection closes: the status said 200, the
    // transfer failed.
    void replyCutOffAfterItsStatus() {
        FakeReply cutOff = FakeReply::text(kHalfIsJson, 200, "application/json");
        cutOff.fault = FakeReply::Fault::DropAfterPart;
        server_->reply("*", QStringLiteral("/api/x"), cutOff);
        server_->reply("POST", QStringLiteral("/api/replay/upload"), cutOff);
        const QString dropped = QStringLiteral("网络请求失败 (HTTP null)");
        QCOMPARE(apiErrorOf(client_->get(QStringLiteral("/api/x"))).value_or(QString()), dropped);
        QCOMPARE(apiErrorOf(client_->post(QStringLiteral("/api/x"), QJsonObject{{QStringLiteral("a"), 1}}))
                     .value_or(QString()),
                 dropped);
        MultipartForm form;
        form.addFile(QStringLiteral("replay"), QByteArray(1000, 'r'), QStringLiteral("a.rec"));
        QCOMPARE(apiErrorOf(client_->upload(form)).value_or(QString()), dropped);
    }

    // A chunked body whose last chunk never came, larger than a piece the client takes at once:
    // nothing but the framing says how long it should have been, and the part that came is valid
    // JSON, so a client that missed the cut would hand it on as the result. Cut between two chunks,
    // between two chunks with the last line break and the close coming a moment later (where the
    // toolkit's own HTTP/1.1 always lost the close: it hung, or finished the body as whole when
    // asked to read again), and inside a chunk. The receive limit is long: a call that noticed
    // nothing fails as timed out, not as the broken transfer. Every call fails, each way a reply
    // is read, plain or compressed.
    void chunkedReplyCutBeforeItsEnd_data() {
        QTest::addColumn<int>("fault");
        QTest::addColumn<bool>("compressed");
        QTest::newRow("between chunks") << int(FakeReply::Fault::ChunkedCut) << false;
        QTest::newRow("between chunks, late") << int(FakeReply::Fault::ChunkedCutLate) << false;
        QTest::newRow("inside a chunk") << int(FakeReply::Fault::ChunkedCutInside) << false;
        QTest::newRow("gzip, between chunks") << int(FakeReply::Fault::ChunkedCut) << true;
        QTest::newRow("gzip, inside a chunk") << int(FakeReply::Fault::ChunkedCutInside) << true;
    }
    void chunkedReplyCutBeforeItsEnd() {
        QFETCH(int, fault);
        QFETCH(bool, compressed);
        const FakeReply::Fault how = FakeReply::Fault(fault);
        QByteArray body = "[]" + QByteArray(3 * 1024 * 1024, ' ');
        if (compressed) {
            body = gzipped(lobbyLikeJson(3 * 1024 * 1024));
            // What the server sends before it closes: all of this between chunks, half inside one.
            if (how == FakeReply::Fault::ChunkedCut) body = body.left(body.size() / 2);
        }
        FakeReply cut = FakeReply::text(body, 200, "application/json");
        if (compressed) cut.withHeader("Content-Encoding: gzip");
        cut.fault = how;
        server_->reply("*", QStringLiteral("/api/x"), cut);
        ApiTimeouts slow = kPatient;
        slow.receiveMs = 60000;
        std::unique_ptr<ApiClient> c(makeClient(server_->baseUrl(), slow));
        const QString dropped = QStringLiteral("网络请求失败 (HTTP null)");
        HttpExchange streaming;
        streaming.url = QUrl(http(*server_, "/api/x"));
        streaming.timeouts = slow;
        streaming.sink = [](const QByteArray&) { return QString(); };
        HttpExchange whole = streaming;
        whole.sink = {};
        const QList<std::pair<const char*, std::function<std::optional<QString>()>>> ways{
            {"get", [&] { return apiErrorOf(c->get(QStringLiteral("/api/x"))); }},
            {"getRaw", [&] { return apiErrorOf(c->getRaw(QStringLiteral("/api/x"))); }},
            {"exchange into a sink", [&] { return apiErrorOf(ApiClient::exchange(streaming)); }},
            {"exchange", [&] { return apiErrorOf(ApiClient::exchange(whole)); }},
        };
        for (const auto& [name, call] : ways) {
            for (int attempt = 0; attempt < 3; ++attempt) {
                const std::optional<QString> error = call();
                QVERIFY2(error == std::optional<QString>(dropped),
                         qPrintable(QStringLiteral("%1: %2").arg(name, error.value_or("ok"))));
            }
        }
    }

    // Compression is asked for and undone by the client: whole bodies read as sent, and a damaged,
    // cut or inflating stream fails each way a reply is read. The cap counts what a body inflates
    // to, at any ratio.
    void compressedReplies_data() {
        QTest::addColumn<QByteArray>("encoding");
        QTest::addColumn<QByteArray>("sent");
        QTest::addColumn<int>("fault");
        QTest::addColumn<QString>("error");  // empty: the body arrives whole
        const QByteArray plain = lobbyLikeJson(600 * 1024);
        const QString dropped = QStringLiteral("网络请求失败 (HTTP null)");
        const int none = int(FakeReply::Fault::None);
        QByteArray damaged = gzipped(plain);
        for (qsizetype i = damaged.size() / 2; i < damaged.size() / 2 + 64; ++i) damaged[i] = char(damaged[i] ^ 0x5a);
        QTest::newRow("gzip") << QByteArray("gzip") << gzipped(plain) << none << QString();
        QTest::newRow("deflate") << QByteArray("deflate") << zlibbed(plain) << none << QString();
        QTest::newRow("raw deflate") << QByteArray("deflate") << deflated(plain, -15) << none << QString();
        QTest::newRow("two gzip members")
            << QByteArray("gzip") << gzipped(plain.left(1000)) + gzipped(plain.mid(1000)) << none << QString();
        QTest::newRow("damaged") << QByteArray("gzip") << damaged << none << ApiClient::kDamagedText;
        QTest::newRow("not gzip") << QByteArray("gzip") << plain << none << ApiClient::kDamagedText;
        QTest::newRow("an encoding not asked for") << QByteArray("br") << plain << none << ApiClient::kDamagedText;
        QTest::newRow("cut before its length")
            << QByteArray("gzip") << gzipped(plain) << int(FakeReply::Fault::DropAfterPart) << dropped;
        QTest::newRow("chunked, cut") << QByteArray("gzip") << gzipped(plain).left(gzipped(plain).size() / 2)
                                      << int(FakeReply::Fault::ChunkedCut) << dropped;
        // 40 MiB of spaces pack into about 40 KB; the toolkit's own guard gave an empty success.
        QTest::newRow("inflating past the cap")
            << QByteArray("gzip") << gzipped(QByteArray(40 * 1024 * 1024, ' ')) << none << ApiClient::kTooLargeText;
        QTest::newRow("just under the cap")
            << QByteArray("gzip") << gzipped('[' + QByteArray(4 * 1024 * 1024 - 2, ' ') + ']') << none << QString();
    }
    void compressedReplies() {
        QFETCH(QByteArray, encoding);
        QFETCH(QByteArray, sent);
        QFETCH(int, fault);
        QFETCH(QString, error);
        const QByteArray plain = encoding == "br" ? sent : inflatedForTest(sent);
        FakeReply reply = FakeReply::text(sent, 200, "application/json");
        reply.withHeader("Content-Encoding: " + encoding);
        reply.fault = FakeReply::Fault(fault);
        server_->reply("*", QStringLiteral("/api/x"), reply);
        constexpr qint64 kCap = 4 * 1024 * 1024;
        std::unique_ptr<ApiClient> c(makeClient(server_->baseUrl()));
        c->setReplyLimit(kCap);
        QByteArray streamed;
        HttpExchange streaming;
        streaming.url = QUrl(http(*server_, "/api/x"));
        streaming.timeouts = kPatient;
        streaming.replyLimit = kCap;
        streaming.sink = [&streamed](const QByteArray& piece) {
            streamed += piece;
            return QString();
        };
        HttpExchange whole = streaming;
        whole.sink = {};
        const auto outcome = [](auto task) -> std::pair<std::optional<QString>, QByteArray> {
            try {
                return {std::nullopt, awaitTask(std::move(task))};
            } catch (const ApiException& e) {
                return {e.message(), {}};
            }
        };
        const auto answerBody = [](QCoro::Task<HttpAnswer> t) -> QCoro::Task<QByteArray> {
            co_return (co_await std::move(t)).body;
        };
        const auto decoded = [](QCoro::Task<QJsonValue> t) -> QCoro::Task<QByteArray> {
            const QJsonValue v = co_await std::move(t);
            co_return v.isArray() ? QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact) : QByteArray("?");
        };
        const std::optional<QString> expected = error.isEmpty() ? std::nullopt : std::optional<QString>(error);
        const auto [getError, getBody] = outcome(decoded(c->get(QStringLiteral("/api/x"))));
        QCOMPARE(getError, expected);
        const auto [rawError, rawBody] = outcome(c->getRaw(QStringLiteral("/api/x")));
        QCOMPARE(rawError, expected);
        const auto [wholeError, wholeBody] = outcome(answerBody(ApiClient::exchange(whole)));
        QCOMPARE(wholeError, expected);
        const auto [sinkError, sinkBody] = outcome(answerBody(ApiClient::exchange(streaming)));
        QCOMPARE(sinkError, expected);
        QVERIFY(streamed.size() <= kCap);
        if (expected) return;
        QCOMPARE(rawBody, plain);
        QCOMPARE(wholeBody, plain);
        QCOMPARE(streamed, plain);
        QCOMPARE(getBody, QJsonDocument::fromJson(plain).toJson(QJsonDocument::Compact));
    }

    // Every request the client builds goes over HTTP/1.1 and holds the reply to a bounded read
    // buffer once it is out: the flood tests catch a missing bound only when the network thread
    // wins the race, this check does not depend on speed.
    void everyRequestIsBounded() {
        server_->reply("*", QStringLiteral("/api/x"), FakeReply::json(QJsonArray{}));
        QList<std::pair<bool, qint64>> seen;  // HTTP/2 allowed, read buffer
        ApiClient::setSentProbe([&seen](QNetworkReply* reply) {
            seen.append({reply->request().attribute(QNetworkRequest::Http2AllowedAttribute, true).toBool(),
                         reply->readBufferSize()});
        });
        const auto forget = qScopeGuard([] { ApiClient::setSentProbe({}); });
        awaitTask(client_->get(QStringLiteral("/api/x")));
        awaitTask(client_->getRaw(QStringLiteral("/api/x")));
        awaitTask(client_->post(QStringLiteral("/api/x"), QJsonObject{{QStringLiteral("a"), 1}}));
        awaitTask(client_->put(QStringLiteral("/api/x"), QJsonObject{{QStringLiteral("a"), 1}}));
        awaitTask(client_->del(QStringLiteral("/api/x")));
        MultipartForm form;
        form.addFile(QStringLiteral("replay"), QByteArray(1000, 'r'), QStringLiteral("a.rec"));
        server_->reply("POST", QStringLiteral("/api/replay/upload"), FakeReply::json(QJsonArray{}));
        awaitTask(client_->upload(form));
        HttpExchange download;
        download.url = QUrl(http(*server_, "/api/x"));
        download.replyLimit = qint64(512) << 20;
        download.sink = [](const QByteArray&) { return QString(); };
        awaitTask(ApiClient::exchange(download));
        QCOMPARE(seen.size(), 7);
        // The same small buffer for the 512 MiB download as for a call: it is drained as it arrives.
        for (const auto& [http2, buffer] : seen) {
            QVERIFY(!http2);
            QCOMPARE(buffer, qint64(256 * 1024));
        }
    }

    // A download far larger than a reply's cap, cut between two chunks (the flood stops without
    // its last chunk): every byte reaches the sink, and the call fails as the broken transfer, not
    // after the receive limit as a time-out (a full read buffer of the toolkit's hid the close).
    void largeDownloadCutBeforeItsEnd() {
        constexpr qint64 kSent = qint64(40) << 20;
        FloodServer flood(200, kSent);
        QVERIFY(flood.listening());
        qint64 streamed = 0;
        HttpExchange call;
        call.url = QUrl(flood.baseUrl() + QStringLiteral("/flood"));
        call.timeouts = kPatient;
        call.timeouts.receiveMs = 60000;
        call.replyLimit = qint64(512) << 20;
        call.sink = [&streamed](const QByteArray& piece) {
            streamed += piece.size();
            return QString();
        };
        QCOMPARE(apiErrorOf(ApiClient::exchange(call)),
                 std::optional<QString>(QStringLiteral("网络请求失败 (HTTP null)")));
        QCOMPARE(streamed, kSent);
    }

    // A reply that is no success is read only for its envelope's text: one that goes on and on is
    // cut where no envelope is that long, and fails as its status, not as "too large".
    void refusalBodiesAreHeldSmall() {
        FakeReply endless = FakeReply::endlessBody(256 * 1024, 1);
        endless.status = 404;
        server_->reply("*", QStringLiteral("/api/x"), endless);
        try {
            awaitTask(client_->get(QStringLiteral("/api/x")));
            QFAIL("an endless 404 passed");
        } catch (const ApiException& e) {
            QCOMPARE(e.message(), QStringLiteral("资源不存在"));
            QCOMPARE(e.status(), std::optional<int>(404));
        }
        // Sent as fast as loopback goes to a call that would take 512 MiB of a success: the
        // refusal stops at its own small limit, which the sockets' buffers add a few MiB to.
        FloodServer flood(404);
        QVERIFY(flood.listening());
        HttpExchange call;
        call.url = QUrl(flood.baseUrl() + QStringLiteral("/flood"));
        call.replyLimit = qint64(512) << 20;
        call.sink = [](const QByteArray&) { return QStringLiteral("a refusal's body reached the sink"); };
        QCOMPARE(apiErrorOf(ApiClient::exchange(call)).value_or(QString()), QStringLiteral("资源不存在"));
        QVERIFY2(flood.sent() < qint64(64) << 20, qPrintable(QString::number(flood.sent())));
    }

    // A body without end, sent as fast as loopback goes by a server that waits for nobody. The
    // toolkit's network thread would read it into memory faster than any check on the window's
    // thread runs (1.3 GB in half a minute, and every other call timed out meanwhile); the call
    // must stop at its cap, with the cap's text, and the client go on serving other calls.
    void fastEndlessReplyStopsAtItsCap_data() {
        QTest::addColumn<bool>("post");
        // A request with a body takes another way through the toolkit.
        QTest::newRow("GET") << false;
        QTest::newRow("POST") << true;
    }
    void fastEndlessReplyStopsAtItsCap() {
        QFETCH(bool, post);
        FloodServer flood;
        QVERIFY(flood.listening());
        constexpr qint64 kCap = 4 << 20;
        std::unique_ptr<ApiClient> c(makeClient(flood.baseUrl()));
        c->setReplyLimit(kCap);
        const bool peakReset = resetResidentPeak();
        const qint64 before = residentBytes();
        TaskEnd end;
        if (post)
            watchTask(c->post(QStringLiteral("/flood"), QJsonObject{{"a", 1}}), &end);
        else
            watchTask(c->get(QStringLiteral("/flood")), &end);
        QTRY_VERIFY_WITH_TIMEOUT(flood.sent() > 0 || end.done, 10000);
        // Another call of the same client, made while the flood runs.
        QCOMPARE(awaitTask(c->get(QStringLiteral("/ok"))), QJsonValue(QJsonArray{}));
        QTRY_VERIFY_WITH_TIMEOUT(end.done, 60000);
        QCOMPARE(end.error, std::optional<QString>(ApiClient::kTooLargeText));
        if (!peakReset) QSKIP("the kernel keeps the peak resident size from being reset");
        // What the client held: its cap, the toolkit's read buffer (the cap and a piece), and the
        // sanitizer's keeping of freed blocks; an unbounded reply reaches the flood's own end
        // (256 MiB).
        const qint64 readBuffer = kCap + 256 * 1024;
        const qint64 grew = residentPeakBytes() - before;
        QVERIFY2(grew < kCap + readBuffer + (48 << 20), qPrintable(QStringLiteral("grew by %1 bytes").arg(grew)));
        // The server stopped near the cap: what it sent beyond that waited in the toolkit's read
        // buffer and the sockets' buffers.
        QVERIFY2(flood.sent() < kCap + readBuffer + (16 << 20), qPrintable(QString::number(flood.sent())));
    }

    // A TLS server that offers HTTP/2 beside HTTP/1.1 and floods the call: the client agrees on
    // HTTP/1.1 (over HTTP/2 the reply's read buffer would bound nothing), and the call stops at its
    // cap with the cap's text, holding what a plain flood holds.
    void tlsServerOfferingHttp2IsReadOverHttp11() {
        if (QStandardPaths::findExecutable(QStringLiteral("openssl")).isEmpty())
            QSKIP("no openssl to make the server's certificate");
        TlsFloodServer flood;
        QVERIFY(flood.listening());
        constexpr qint64 kCap = 4 << 20;
        std::unique_ptr<ApiClient> c(makeClient(flood.baseUrl()));
        c->setReplyLimit(kCap);
        // The first call also sets up the TLS library (the system's certificates): the second is
        // measured.
        QCOMPARE(apiErrorOf(c->get(QStringLiteral("/flood"))), std::optional<QString>(ApiClient::kTooLargeText));
        const qint64 first = flood.sent();
        QVERIFY2(first < kCap + (16 << 20), qPrintable(QString::number(first)));
        const bool peakReset = resetResidentPeak();
        const qint64 before = residentBytes();
        QCOMPARE(apiErrorOf(c->get(QStringLiteral("/flood"))), std::optional<QString>(ApiClient::kTooLargeText));
        QCOMPARE(flood.negotiated(), (QList<QByteArray>{"http/1.1", "http/1.1"}));
        QVERIFY2(flood.sent() - first < kCap + (16 << 20), qPrintable(QString::number(flood.sent() - first)));
        if (!peakReset) QSKIP("the kernel keeps the peak resident size from being reset");
        // Both ends of the TLS link live in this process, and under the sanitizers every record
        // either end encrypts or decrypts stays allocated for a while: the bound is half of what
        // an unbounded reply reaches (the flood's 256 MiB), the server's count above the finer one.
        const qint64 grew = residentPeakBytes() - before;
        QVERIFY2(grew < qint64(128) << 20, qPrintable(QStringLiteral("grew by %1 bytes").arg(grew)));
    }

    // Bodies above the size that is parsed on the thread pool come back as the same values.
    void largeRepliesDecodeAsSmallOnes() {
        const auto listOf = [](int n) {
            QJsonArray a;
            for (int i = 0; i < n; ++i)
                a.append(QJsonObject{{"id", i}, {"name", QStringLiteral("玩家%1").arg(i)}, {"score", 4.5 + i % 7}});
            return a;
        };
        for (const int n : {3, 20000}) {
            const QJsonArray list = listOf(n);
            const QByteArray body = QJsonDocument(list).toJson(QJsonDocument::Compact);
            server_->reply("GET", QStringLiteral("/api/list"), FakeReply::text(body, 200, "application/json"));
            QCOMPARE(awaitTask(client_->get(QStringLiteral("/api/list"))), QJsonValue(list));
            server_->reply("GET", QStringLiteral("/api/list"), FakeReply::text(body.chopped(1), 200));
            QCOMPARE(apiErrorOf(client_->get(QStringLiteral("/api/list"))).value_or(QString()),
                     ApiClient::kNotJsonText);
        }
        QVERIFY(QJsonDocument(listOf(20000)).toJson(QJsonDocument::Compact).size() > 512 * 1024);
    }

    // The refusal keeps its status, so that a caller can tell "not logged in" from a failure.
    void refusalKeepsItsStatus() {
        server_->reply("GET", QStringLiteral("/api/x"),
                       FakeReply::json(QJsonObject{{QStringLiteral("error"), QStringLiteral("not found")}}, 404));
        try {
            awaitTask(client_->get(QStringLiteral("/api/x")));
            QFAIL("a 404 passed for a reply");
        } catch (const ApiException& e) {
            QCOMPARE(e.message(), QStringLiteral("not found"));
            QCOMPARE(e.status(), std::optional<int>(404));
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
        QCOMPARE(server_->count(QStringLiteral("/api/x")), 1);
        // On a kept connection (as one the server closed while it lay idle) a drop before any
        // reply is tried once more on a new connection, and no more than once.
        server_->reply("GET", QStringLiteral("/api/ok"), FakeReply::json(QJsonArray{}));
        std::unique_ptr<ApiClient> c(makeClient(server_->baseUrl()));
        QCOMPARE(awaitTask(c->get(QStringLiteral("/api/ok"))), QJsonValue(QJsonArray{}));
        QCOMPARE(apiErrorOf(c->get(QStringLiteral("/api/x"))).value_or(QString()),
                 QStringLiteral("网络请求失败 (HTTP null)"));
        QCOMPARE(server_->count(QStringLiteral("/api/x")), 3);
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
        std::unique_ptr<ApiClient> fast(makeClient(server_->baseUrl(), kFast));
        std::optional<QString> err;
        const QString path = QStringLiteral("/api/x");
        if (method == "GET") err = apiErrorOf(fast->get(path));
        if (method == "POST") err = apiErrorOf(fast->post(path, QJsonObject{{QStringLiteral("a"), 1}}));
        if (method == "PUT") err = apiErrorOf(fast->put(path, QJsonObject{{QStringLiteral("a"), 1}}));
        if (method == "DELETE") err = apiErrorOf(fast->del(path));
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
        std::unique_ptr<ApiClient> fast(makeClient(server_->baseUrl(), kFast));
        // Large enough to fill the loopback socket buffers once the server stops reading.
        const QJsonValue big(QString(24 * 1024 * 1024, u'a'));
        QCOMPARE(apiErrorOf(fast->post(QStringLiteral("/api/x"), big)).value_or(QString()), ApiClient::kTimeoutText);
        QCOMPARE(apiErrorOf(fast->put(QStringLiteral("/api/x"), big)).value_or(QString()),
                 QStringLiteral("网络请求失败 (HTTP null)"));
    }

    // The send and receive limits are idle limits: a transfer that keeps moving runs past them,
    // one that stops is cut (sendTimeouts, timeouts).
    void steadyReplyRunsPastTheReceiveLimit() {
        const ApiTimeouts t{8000, 1000, 8000};
        std::unique_ptr<ApiClient> c(makeClient(server_->baseUrl(), t));
        // 25 pieces, one every 100 ms: two and a half seconds in all.
        server_->reply("GET", QStringLiteral("/api/x"), FakeReply::text(paddedList(2500)).trickled(100, 100));
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(awaitTask(c->get(QStringLiteral("/api/x"))), QJsonValue(QJsonArray{}));
        QVERIFY(clock.elapsed() > t.receiveMs);
    }

    void steadyUploadRunsPastTheSendLimit() {
        server_->setTrickleReads(128 * 1024, 25);
        server_->reply("POST", QStringLiteral("/api/replay/upload"), FakeReply::ok(QJsonObject{}));
        // A gap of two seconds in the progress of one process is what a loaded machine under the
        // sanitizers may show; the file takes several times as long.
        const ApiTimeouts t{8000, 8000, 2000};
        std::unique_ptr<ApiClient> c(makeClient(server_->baseUrl(), t));
        MultipartForm form;
        form.addFile(QStringLiteral("replay"), QByteArray(16 * 1024 * 1024, 'r'), QStringLiteral("big.rec"));
        QElapsedTimer clock;
        clock.start();
        awaitTask(c->upload(form));
        QVERIFY(server_->last().body.size() > 16 * 1024 * 1024);
        // Otherwise the socket buffers took the whole file and nothing was shown.
        QVERIFY(clock.elapsed() > t.sendMs);
    }

    // Every call has a deadline, and no reply may grow without bound.
    void replyLimits_data() {
        QTest::addColumn<FakeReply>("reply");
        QTest::addColumn<QString>("error");
        QTest::newRow("announced too large") << FakeReply::text(paddedList(300 * 1024)) << ApiClient::kTooLargeText;
        QTest::newRow("endless body") << FakeReply::endlessBody(64 * 1024, 5) << ApiClient::kTooLargeText;
        QTest::newRow("a byte now and then, for ever") << FakeReply::endlessBody(1, 100) << ApiClient::kDeadlineText;
        QTest::newRow("within the limits") << FakeReply::text(paddedList(200 * 1024)) << QString();
    }
    void replyLimits() {
        QFETCH(FakeReply, reply);
        QFETCH(QString, error);
        ApiTimeouts t = kPatient;
        t.receiveMs = 1000;
        t.totalMs = 2000;
        std::unique_ptr<ApiClient> c(makeClient(server_->baseUrl(), t));
        c->setReplyLimit(256 * 1024);
        server_->reply("GET", QStringLiteral("/api/x"), reply);
        QCOMPARE(apiErrorOf(c->get(QStringLiteral("/api/x"))).value_or(QString()), error);
    }

    // Large replies give the heap's freed pages back a moment after they were read, once for a
    // burst of them; small ones leave the heap alone.
    void largeRepliesReleaseTheHeapOnce() {
        std::unique_ptr<ApiClient> c(makeClient(server_->baseUrl(), kPatient));
        server_->reply("GET", QStringLiteral("/api/small"), FakeReply::text(paddedList(16 * 1024)));
        server_->reply("GET", QStringLiteral("/api/large"), FakeReply::text(paddedList(512 * 1024)));
        const int before = heap_trim::releases();
        awaitTask(c->get(QStringLiteral("/api/small")));
        QTest::qWait(1200);
        QCOMPARE(heap_trim::releases(), before);
        awaitTask(c->get(QStringLiteral("/api/large")));
        QTRY_COMPARE(heap_trim::releases(), before + 1);
        for (int i = 0; i < 3; ++i) heap_trim::afterLargeBuffer(heap_trim::kLargeBuffer);
        QTRY_COMPARE(heap_trim::releases(), before + 2);
        QTest::qWait(1200);
        QCOMPARE(heap_trim::releases(), before + 2);
    }

    // The toolkit opens six connections to one server and queues the rest unconnected; a
    // queued request must not use up its connect time waiting for its turn.
    void queuedRequestsAreNotTimedOut() {
        const ApiTimeouts t{800, 8000, 8000};
        std::unique_ptr<ApiClient> c(makeClient(server_->baseUrl(), t));
        server_->reply("GET", QStringLiteral("/api/x"), FakeReply::json(QJsonArray{}).delayed(1600));
        std::vector<TaskEnd> ends(8);
        for (TaskEnd& end : ends) watchTask(c->get(QStringLiteral("/api/x")), &end);
        QTRY_VERIFY_WITH_TIMEOUT(std::all_of(ends.begin(), ends.end(), [](const TaskEnd& e) { return e.done; }), 30000);
        for (const TaskEnd& end : ends) QCOMPARE(end.error, std::nullopt);
        QCOMPARE(server_->count(QStringLiteral("/api/x")), 8);
    }

    // A server that holds every connection the toolkit opens to it (trickling a byte now and then,
    // so that no idle limit cuts them) does not hold a queued call until its deadline.
    void queuedRequestsWaitOnlySoLong() {
        const ApiTimeouts t{8000, 1000, 8000, 60000};
        std::unique_ptr<ApiClient> c(makeClient(server_->baseUrl(), t));
        server_->reply("GET", QStringLiteral("/api/held"), FakeReply::endlessBody(1, 100));
        server_->reply("GET", QStringLiteral("/api/x"), FakeReply::json(QJsonArray{}));
        std::vector<TaskEnd> held(6);
        for (TaskEnd& end : held) watchTask(c->get(QStringLiteral("/api/held")), &end);
        QTRY_COMPARE_WITH_TIMEOUT(server_->count(QStringLiteral("/api/held")), 6, 10000);
        QCOMPARE(apiErrorOf(c->get(QStringLiteral("/api/x"))), std::optional<QString>(ApiClient::kTimeoutText));
        QCOMPARE(server_->count(QStringLiteral("/api/x")), 0);
        for (const TaskEnd& end : held) QVERIFY(!end.done);
        c.reset();
        for (const TaskEnd& end : held) QVERIFY(end.done);
    }

    // A redirect is followed on the same server only: another host would receive the body again,
    // a log-in's password included.
    void redirects() {
        FakeServer other;
        QVERIFY(other.listen(0, QHostAddress(QStringLiteral("127.0.0.2"))));
        other.reply("*", QStringLiteral("/api/login"), FakeReply::json(QJsonObject{{QStringLiteral("success"), true}}));
        const QString elsewhere = QStringLiteral("http://127.0.0.2:%1/api/login").arg(other.port());
        server_->reply("*", QStringLiteral("/api/away"),
                       FakeReply::text("", 307).withHeader("Location: " + elsewhere.toUtf8()));
        server_->reply("*", QStringLiteral("/api/here"),
                       FakeReply::text("", 307).withHeader("Location: " + http(*server_, "/api/login").toUtf8()));
        server_->reply("*", QStringLiteral("/api/login"),
                       FakeReply::json(QJsonObject{{QStringLiteral("success"), true}}));
        const QJsonObject credentials{{QStringLiteral("password"), QStringLiteral("s3cr3t")}};

        QCOMPARE(apiErrorOf(client_->post(QStringLiteral("/api/away"), credentials)).value_or(QString()),
                 QStringLiteral("网络请求失败 (HTTP 307)"));
        QCOMPARE(apiErrorOf(client_->get(QStringLiteral("/api/away"))).value_or(QString()),
                 QStringLiteral("网络请求失败 (HTTP 307)"));
        QVERIFY(other.requests.isEmpty());

        // (A GET: Qt 6.4 now and then ends a POST it re-sends after a 307 in "Unknown error".)
        QCOMPARE(awaitTask(client_->get(QStringLiteral("/api/here"))).toObject().value("success"), QJsonValue(true));
        QCOMPARE(server_->last().path, QStringLiteral("/api/login"));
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

    void pathSegments_data() {
        QTest::addColumn<QString>("id");
        QTest::addColumn<bool>("sent");
        QTest::newRow("slash and query") << QStringLiteral("../x?y") << true;
        QTest::newRow("three dots") << QStringLiteral("...") << true;
        QTest::newRow("space and hash") << QStringLiteral("a b#c") << true;
        // Would land on "/api/p/rating" and "/api/rating".
        QTest::newRow("dot") << QStringLiteral(".") << false;
        QTest::newRow("dot dot") << QStringLiteral("..") << false;
    }
    void pathSegments() {
        QFETCH(QString, id);
        QFETCH(bool, sent);
        server_->reply("*", QStringLiteral("/api/p/:id/rating"), FakeReply::json(QJsonObject{}));
        server_->reply("*", QStringLiteral("/api/p/rating"), FakeReply::json(QJsonObject{}));
        server_->reply("*", QStringLiteral("/api/rating"), FakeReply::json(QJsonObject{}));
        const QString path = QStringLiteral("/api/p/") + ApiClient::pathSegment(id) + QStringLiteral("/rating");
        const auto error = apiErrorOf(client_->put(path, QJsonObject{}));
        QCOMPARE(error.value_or(QString()), sent ? QString() : ApiClient::kBadPathText);
        QCOMPARE(server_->requests.size(), sent ? 1 : 0);
        if (sent) QCOMPARE(server_->last().params.value(QStringLiteral("id")), id);
    }

    void bodiesOfEveryKind() {
        server_->reply("GET", QStringLiteral("/api/list"), FakeReply::json(QJsonArray{1, 2}));
        server_->reply("GET", QStringLiteral("/api/text"), FakeReply::text("\"words\""));
        server_->reply("GET", QStringLiteral("/api/num"), FakeReply::text("42"));
        server_->reply("GET", QStringLiteral("/api/empty"), FakeReply::text(""));
        QCOMPARE(awaitTask(client_->get(QStringLiteral("/api/list"))), QJsonValue(QJsonArray{1, 2}));
        QCOMPARE(awaitTask(client_->get(QStringLiteral("/api/text"))), QJsonValue(QStringLiteral("words")));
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

    // The toolkit replaces a cookie by deleting the old one and inserting the new one; a file
    // written in between held no login.
    void refreshedCookieIsWrittenOnce() {
        server_->reply("POST", QStringLiteral("/api/login"),
                       FakeReply::json(QJsonObject{}).withHeader("Set-Cookie: sid=first; Path=/; HttpOnly"));
        server_->reply("GET", QStringLiteral("/api/refresh"),
                       FakeReply::json(QJsonObject{}).withHeader("Set-Cookie: sid=second; Path=/; HttpOnly"));
        FileCookieJar* jar = client_->cookieJar();
        awaitTask(client_->post(QStringLiteral("/api/login")));
        QCOMPARE(jar->writes(), 1);
        awaitTask(client_->get(QStringLiteral("/api/refresh")));
        QCOMPARE(jar->writes(), 2);
        QFile file(jar->filePath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray stored = file.readAll();
        QVERIFY(stored.contains("second") && !stored.contains("first"));
    }

    // What a log-out cleared stays cleared, even when a request started before it ends after.
    void replyAfterClearingBringsNoCookie() {
        server_->reply("POST", QStringLiteral("/api/login"),
                       FakeReply::json(QJsonObject{}).withHeader("Set-Cookie: sid=late; Path=/").delayed(400));
        TaskEnd login;
        watchTask(client_->post(QStringLiteral("/api/login")), &login);
        QTRY_COMPARE(server_->count(QStringLiteral("/api/login")), 1);
        awaitTask(client_->clearCookies());
        QTRY_VERIFY(login.done);
        QCOMPARE(login.error, std::nullopt);
        QVERIFY(client_->cookieJar()->all().isEmpty());

        // A request started after the clearing keeps its cookie.
        awaitTask(client_->post(QStringLiteral("/api/login")));
        QCOMPARE(client_->cookieJar()->all().size(), 1);
    }

    void cookieFiles_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QByteArray>("sent");  // the Cookie header a request then carries
        const QByteArray kept = R"({"name":"a","value":"1","domain":"127.0.0.1","path":"/"})";
        QTest::newRow("garbage") << QByteArray("\x00{{not json") << QByteArray();
        QTest::newRow("an object, not a list") << QByteArray(R"({"name":"a","value":"1"})") << QByteArray();
        QTest::newRow("empty") << QByteArray() << QByteArray();
        QTest::newRow("kept") << "[" + kept + "]" << QByteArray("a=1");
        QTest::newRow("expired, unreadable and nameless entries are dropped")
            << "[" + kept +
                   R"(,{"name":"old","value":"2","domain":"127.0.0.1","path":"/","expires":"2001-01-01T00:00:00Z"})"
                   R"(,{"name":"bad","value":"3","domain":"127.0.0.1","path":"/","expires":"soon"})"
                   R"(,{"value":"4","domain":"127.0.0.1","path":"/"},5,null])"
            << QByteArray("a=1");
        QTest::newRow("a future expiry is kept")
            << QByteArray(
                   R"([{"name":"b","value":"5","domain":"127.0.0.1","path":"/","expires":"2999-01-01T00:00:00Z"}])")
            << QByteArray("b=5");
    }
    void cookieFiles() {
        QFETCH(QByteArray, file);
        QFETCH(QByteArray, sent);
        const QString folder = dir_.path() + QStringLiteral("/stored/");
        QDir(folder).removeRecursively();
        QVERIFY(QDir().mkpath(folder));
        QFile f(folder + QStringLiteral("cookies.json"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(file);
        f.close();
        server_->reply("GET", QStringLiteral("/api/me"), FakeReply::json(QJsonObject{}));
        ApiClient c(server_->baseUrl(), folder, kPatient);
        awaitTask(c.get(QStringLiteral("/api/me")));
        QCOMPARE(server_->last().header("cookie"), sent);

        // The next change writes a whole, readable file again.
        server_->reply("GET", QStringLiteral("/api/set"),
                       FakeReply::json(QJsonObject{}).withHeader("Set-Cookie: sid=new; Path=/"));
        awaitTask(c.get(QStringLiteral("/api/set")));
        ApiClient next(server_->baseUrl(), folder, kPatient);
        awaitTask(next.get(QStringLiteral("/api/me")));
        QVERIFY(server_->last().header("cookie").contains("sid=new"));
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
        auto* doomed = makeClient(server_->baseUrl(), kFast);
        TaskEnd end;
        watchTask(doomed->get(QStringLiteral("/api/x")), &end);
        QTRY_COMPARE(server_->count(QStringLiteral("/api/x")), 1);
        delete doomed;
        QTRY_VERIFY(end.done);
        QCOMPARE(end.error, std::optional<QString>(QStringLiteral("网络请求失败 (HTTP null)")));
        // Past every limit of the freed client: its timers must stay quiet.
        QTest::qWait(kFast.connectMs + 200);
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
