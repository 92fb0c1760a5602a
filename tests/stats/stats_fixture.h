#pragma once

// The app's shared objects over a fake server, for the statistics pages.

#include <QJsonArray>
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
#include "theme/app_theme.h"
#include "widgets/kit_style.h"
#include "widgets/toast.h"

struct StatsFixture {
    QTemporaryDir dir;
    FakeServer server;
    PreferencesStore store{dir.path() + QStringLiteral("/prefs.ini")};
    std::unique_ptr<AppSettings> settings{AppSettings::load(store)};
    ApiClient client{server.listen() ? server.baseUrl() : QString(), dir.path() + QStringLiteral("/.cookies/"),
                     ApiTimeouts{3000, 3000, 3000}};
    Apis apis{client};
    AudioService audio;
    AppScope scope{*settings, client, apis, audio};

    StatsFixture() { Kit::applyTheme(appThemes().at(0)); }
    ~StatsFixture() { drain(); }

    // Lets every request in flight end before the client goes away (a closed page may still have
    // one on the way).
    void drain() { QTRY_VERIFY_WITH_TIMEOUT(client.findChildren<QNetworkReply*>().isEmpty(), 10000); }

    // Selects a community built from JSON (e.g. {"id":3,"slug":"alpha","room_name":"天梯"}).
    void select(const char* json) {
        scope.communities().select(Community::fromJson(QJsonDocument::fromJson(json).object()));
    }
};

inline QJsonValue statsJson(const char* text) {
    const QJsonDocument d = QJsonDocument::fromJson(text);
    if (d.isNull()) qFatal("bad fixture: %s", text);
    return d.isArray() ? QJsonValue(d.array()) : QJsonValue(d.object());
}

inline QString toastText(QWidget* w) {
    Toast* t = Toast::current(w->window());
    return t ? t->message() : QString();
}

// The texts of the labels named `name` under `root`, in widget order.
template <typename Label>
QStringList textsOf(QWidget* root, const QString& name) {
    QStringList out;
    for (Label* l : root->findChildren<Label*>(name))
        if (l->isVisibleTo(root)) out << l->text();
    return out;
}
