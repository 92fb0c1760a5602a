#pragma once

// The app's shared objects over a fake server, for the shell and its panes.

#include <QJsonDocument>
#include <QNetworkReply>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "api/api_client.h"
#include "api/apis.h"
#include "fake_server.h"
#include "models/community.h"
#include "platform/preferences_store.h"
#include "services/audio_service.h"
#include "state/app_scope.h"
#include "state/app_settings.h"
#include "state/community_provider.h"

struct ShellFixture {
    QTemporaryDir dir;
    FakeServer server;
    PreferencesStore store{dir.path() + QStringLiteral("/prefs.ini")};
    // Whatever reads the process-wide store (the subscriptions) reads this one.
    bool storeSet = (PreferencesStore::setInstance(&store), true);
    std::unique_ptr<AppSettings> settings{AppSettings::load(store)};
    ApiClient client{server.listen() ? server.baseUrl() : QString(), dir.path() + QStringLiteral("/.cookies/"),
                     ApiTimeouts{3000, 3000, 3000}};
    Apis apis{client};
    AudioService audio;
    std::unique_ptr<AppScope> scope = std::make_unique<AppScope>(*settings, client, apis, audio);

    ~ShellFixture() {
        scope.reset();
        drain();
    }

    // Lets every request in flight end before the client goes away.
    void drain() { QTRY_VERIFY_WITH_TIMEOUT(client.findChildren<QNetworkReply*>().isEmpty(), 10000); }

    // Selects a community built from JSON (e.g. {"id":3,"slug":"alpha"}).
    void select(const char* json) {
        scope->communities().select(Community::fromJson(QJsonDocument::fromJson(json).object()));
    }
};
