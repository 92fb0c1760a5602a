#pragma once

// The app's shared objects over a fake server that knows the login routes, for the login panel,
// the settings page and the log viewer. The login state's secrets go to the real keyring of the
// test session (scripts/with-keyring).

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "api/api_client.h"
#include "api/apis.h"
#include "fake_server.h"
#include "platform/credential_store.h"
#include "platform/preferences_store.h"
#include "services/audio_service.h"
#include "state/app_scope.h"
#include "state/app_settings.h"
#include "state/auth_provider.h"
#include "test_util.h"

// The password the fixture's server takes: distinctive, so that a test can look for it in files
// and logs.
inline const QString kTestPassword = QStringLiteral("pw-4Fq9zK");

struct SettingsFixture {
    QTemporaryDir dir;
    FakeServer server;
    std::unique_ptr<AppSettings> settings{AppSettings::load(PreferencesStore::instance())};
    // A receive limit short enough that a hanging login ends within the test.
    ApiClient client{server.listen() ? server.baseUrl() : QString(), dir.path() + QStringLiteral("/.cookies/"),
                     ApiTimeouts{3000, 1500, 3000}};
    Apis apis{client};
    AudioService audio;
    std::unique_ptr<AppScope> scope;
    bool loggedIn = false;
    QString role;
    int checkAuthDelayMs = 0;
    bool checkAuthHangs = false;

    SettingsFixture() {
        settings->setBaseUrl(server.baseUrl());
        // Nothing of an earlier test function stays remembered.
        awaitTask(CredentialStore::platform().remove(AuthProvider::kPasswordEntry));
        for (const QString& key : {AuthProvider::kRememberKey, AuthProvider::kUserKey, AuthProvider::kTypeKey,
                                   AuthProvider::kSlugKey, AuthProvider::kServerKey})
            PreferencesStore::instance().remove(key);
        server.route("GET", QStringLiteral("/api/check-auth"), [this](const FakeRequest&) {
            if (checkAuthHangs) return FakeReply::fail(FakeReply::Fault::Hang);
            if (!loggedIn) return FakeReply::json(QJsonObject{{"loggedIn", false}}).delayed(checkAuthDelayMs);
            return FakeReply::json(QJsonObject{{"loggedIn", true}, {"role", role}, {"username", "boss"}})
                .delayed(checkAuthDelayMs);
        });
        auto login = [this](const FakeRequest& r, const QString& asRole) {
            const QJsonObject b = r.json().toObject();
            if (b.value("password").toString() != kTestPassword)
                return FakeReply::json(QJsonObject{{"success", false}, {"message", "用户名或密码错误"}}, 401);
            loggedIn = true;
            role = asRole;
            return FakeReply::json(QJsonObject{{"success", true}});
        };
        server.route("POST", QStringLiteral("/api/super-login"),
                     [login](const FakeRequest& r) { return login(r, QStringLiteral("super_admin")); });
        server.route("POST", QStringLiteral("/api/community-login"),
                     [login](const FakeRequest& r) { return login(r, QStringLiteral("community_admin")); });
        server.route("POST", QStringLiteral("/api/logout"), [this](const FakeRequest&) {
            loggedIn = false;
            return FakeReply::json(QJsonObject{{"success", true}});
        });
        server.reply("GET", QStringLiteral("/api/communities"),
                     FakeReply::ok(QJsonArray{QJsonObject{{"id", 1}, {"slug", "alpha"}, {"name", "阿尔法"}},
                                              QJsonObject{{"id", 2}, {"slug", "beta"}, {"name", "贝塔"}}}));
        scope = std::make_unique<AppScope>(*settings, client, apis, audio);
    }

    ~SettingsFixture() {
        scope.reset();
        drain();
    }

    // Lets every request in flight end before the client goes away.
    void drain() { QTRY_VERIFY_WITH_TIMEOUT(client.findChildren<QNetworkReply*>().isEmpty(), 10000); }
};
