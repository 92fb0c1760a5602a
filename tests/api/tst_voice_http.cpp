// The voice rooms' HTTP calls keep the shared client's rules: the login cookie and a request's
// body never leave the configured server, a refusal or a broken transfer is never a reply, and
// neither a huge nor an endless reply is waited for.

#include <QHostAddress>
#include <QJsonObject>
#include <QNetworkCookie>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

#include "api/api_client.h"
#include "api/apis.h"
#include "fake_server.h"
#include "platform/preferences_store.h"
#include "services/audio_service.h"
#include "services/voice/voice_http.h"
#include "state/app_scope.h"
#include "state/app_settings.h"
#include "test_util.h"

Q_DECLARE_METATYPE(FakeReply)

namespace {

// The voice error's text, or absent when the call returned.
std::optional<QString> voiceErrorOf(VoiceHttpRequest request) {
    try {
        awaitTask(voicehttp::send(std::move(request)));
    } catch (const VoiceHttpError& e) {
        return e.text();
    }
    return std::nullopt;
}

QList<QNetworkCookie> sessionCookie() {
    return {QNetworkCookie("connect.sid", "s%3Aadmin-session")};
}

}  // namespace

class TestVoiceHttp : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;
    std::unique_ptr<FakeServer> server_;  // the configured server, on 127.0.0.1
    std::unique_ptr<FakeServer> other_;   // another host, on 127.0.0.2
    std::unique_ptr<PreferencesStore> store_;
    std::unique_ptr<AppSettings> settings_;
    std::unique_ptr<ApiClient> client_;
    std::unique_ptr<Apis> apis_;
    std::unique_ptr<AudioService> audio_;
    std::unique_ptr<AppScope> scope_;

    QString otherBase() const { return QStringLiteral("http://127.0.0.2:%1").arg(other_->port()); }

    VoiceHttpRequest banRequest(const QString& path) const {
        VoiceHttpRequest r;
        r.method = "POST";
        r.url = QUrl(server_->baseUrl() + path);
        r.cookies = sessionCookie();
        r.cookieOrigin = QUrl(server_->baseUrl());
        r.jsonBody = QJsonObject{{QStringLiteral("roomKey"), QStringLiteral("12:1")},
                                 {QStringLiteral("targetPeerId"), QStringLiteral("peer-secret")}};
        return r;
    }

private slots:
    void init() {
        server_ = std::make_unique<FakeServer>();
        QVERIFY(server_->listen());
        other_ = std::make_unique<FakeServer>();
        QVERIFY(other_->listen(0, QHostAddress(QStringLiteral("127.0.0.2"))));
        other_->reply("*", QStringLiteral("/api/voice-room/ban"),
                      FakeReply::json(QJsonObject{{QStringLiteral("success"), true}}));
        store_ = std::make_unique<PreferencesStore>(dir_.path() + QStringLiteral("/prefs.ini"));
        settings_.reset(AppSettings::load(*store_));
        client_ = std::make_unique<ApiClient>(server_->baseUrl(), dir_.path() + QStringLiteral("/.cookies/"));
        apis_ = std::make_unique<Apis>(*client_);
        audio_ = std::make_unique<AudioService>();
        scope_ = std::make_unique<AppScope>(*settings_, *client_, *apis_, *audio_);
    }
    void cleanup() {
        scope_.reset();
        apis_.reset();
        client_.reset();
        other_.reset();
        server_.reset();
    }

    // A POST answered with 307 to another loopback address: neither the cookie nor the body
    // arrives there, and the call fails instead of reading the other host's "success".
    void redirectToAnotherHost() {
        const QString elsewhere = otherBase() + QStringLiteral("/api/voice-room/ban");
        server_->reply("POST", QStringLiteral("/api/voice-room/ban"),
                       FakeReply::text("", 307).withHeader("Location: " + elsewhere.toUtf8()));
        QCOMPARE(voiceErrorOf(banRequest(QStringLiteral("/api/voice-room/ban"))),
                 std::optional<QString>(QStringLiteral("网络请求失败 (HTTP 307)")));
        QVERIFY(other_->requests.isEmpty());
        // The configured server itself got both.
        QCOMPARE(server_->last().header("cookie"), QByteArray("connect.sid=s%3Aadmin-session"));
        QVERIFY(server_->last().body.contains("peer-secret"));
    }

    // An address that is not the configured server's (built from reply text, say) gets the call
    // but not the login cookie.
    void cookiesOnlyToTheConfiguredServer() {
        VoiceHttpRequest r = banRequest({});
        r.url = QUrl(otherBase() + QStringLiteral("/api/voice-room/ban"));
        QCOMPARE(voiceErrorOf(r).value_or(QString()), QString());
        QCOMPARE(other_->requests.size(), 1);
        QVERIFY(other_->last().header("cookie").isEmpty());
    }

    void failures_data() {
        QTest::addColumn<FakeReply>("reply");
        QTest::addColumn<QString>("error");
        QTest::newRow("403 claiming success")
            << FakeReply::json(QJsonObject{{QStringLiteral("success"), true}}, 403) << QStringLiteral("无权限执行此操作");
        QTest::newRow("403 refusal carries its text")
            << FakeReply::json(QJsonObject{{QStringLiteral("success"), false},
                                           {QStringLiteral("message"), QStringLiteral("没有管理该房间的权限")}},
                               403)
            << QStringLiteral("没有管理该房间的权限");
        QTest::newRow("302 with a body") << FakeReply::json(QJsonObject{{QStringLiteral("success"), true}}, 302)
                                         << QStringLiteral("网络请求失败 (HTTP 302)");
        FakeReply cut = FakeReply::text(R"({"success":true}                                  )", 200);
        cut.fault = FakeReply::Fault::DropAfterPart;
        QTest::newRow("cut off after its status") << cut << QStringLiteral("网络请求失败 (HTTP null)");
        QTest::newRow("larger than the limit")
            << FakeReply::text("{\"a\":\"" + QByteArray(3 * 1024 * 1024, 'x') + "\"}") << ApiClient::kTooLargeText;
        QTest::newRow("endless trickle") << FakeReply::endlessBody(8, 50) << ApiClient::kDeadlineText;
        QTest::newRow("not an object") << FakeReply::text("[1]") << QStringLiteral("回复不是 JSON 对象");
    }
    void failures() {
        QFETCH(FakeReply, reply);
        QFETCH(QString, error);
        server_->reply("*", QStringLiteral("/api/x"), reply);
        VoiceHttpRequest r = banRequest(QStringLiteral("/api/x"));
        r.timeoutMs = 1500;
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(voiceErrorOf(r), std::optional<QString>(error));
        QVERIFY2(clock.elapsed() < 6000, qPrintable(QString::number(clock.elapsed())));
    }
};

QTEST_GUILESS_MAIN(TestVoiceHttp)
#include "tst_voice_http.moc"
