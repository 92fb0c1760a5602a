#pragma once

// The app's shared objects over a fake server, for the grouping pages and the result view.

#include <QJsonDocument>
#include <QNetworkReply>
#include <QTest>
#include <QTemporaryDir>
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

struct GroupingFixture {
    QTemporaryDir dir;
    FakeServer server;
    PreferencesStore store{dir.path() + QStringLiteral("/prefs.ini")};
    std::unique_ptr<AppSettings> settings{AppSettings::load(store)};
    // The app's own phase limits: the server runs in this process, so on a loaded machine a short
    // limit mistakes the test's own slowness for a stalled server and fails the call.
    ApiClient client{server.listen() ? server.baseUrl() : QString(), dir.path() + QStringLiteral("/.cookies/"),
                     ApiTimeouts{}};
    Apis apis{client};
    AudioService audio;
    AppScope scope{*settings, client, apis, audio};

    GroupingFixture() { Apis::clearBannerCache(); }
    ~GroupingFixture() { drain(); }

    // Lets every request in flight end before the client goes away (a page that is gone may
    // still have its banner or a search on the way).
    void drain() {
        QTRY_VERIFY_WITH_TIMEOUT(client.findChildren<QNetworkReply*>().isEmpty(), 30000);
    }

    // Selects a community built from JSON (e.g. {"id":3,"slug":"alpha","room_name":"天梯"}).
    void select(const char* json) {
        scope.communities().select(Community::fromJson(QJsonDocument::fromJson(json).object()));
    }
};

inline QJsonValue jsonOf(const char* text) {
    const QJsonDocument d = QJsonDocument::fromJson(text);
    return d.isArray() ? QJsonValue(d.array()) : QJsonValue(d.object());
}
