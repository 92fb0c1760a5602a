/*
 * Brings up a voice-room page against a local fake backend, so tests can drive its widgets without
 * real audio. The constructor sets up the routes, the media engine factory and the clock; a test
 * then calls `open` and reaches the engines through `engines`. The preferences store, the factory
 * and the clock are set through static or free functions and outlive one fixture, so the
 * destructor resets them.
 */
#pragma once

// The voice-room page over the shared objects, the development server's voice routes and the
// in-memory media engine.

#include <QTemporaryDir>
#include <memory>

#include "../grouping/grouping_fixture.h"
#include "dev_voice.h"
#include "screens/voice/voice_room_screen.h"
#include "services/voice/memory_media_engine.h"
#include "test_util.h"
#include "voice_fixture.h"
#include "widgets/navigator.h"

struct VoicePageFixture {
    GroupingFixture app;
    VoiceRoomServer rooms{app.server};
    Navigator nav;
    // The factory gives ownership away with the returned pointer, so an entry here turns null once
    // its engine is deleted.
    QList<QPointer<MemoryMediaEngine>> engines;
    std::optional<QString> refuseAdmin;  // the answer of the administrative calls, when set

    VoicePageFixture() {
        PreferencesStore::setInstance(&app.store);
        app.settings->baseUrl = app.server.baseUrl();
        rooms.keyPrefix = [](const QString&) { return QStringLiteral("12"); };
        // Read at each call, so a test can set or clear `refuseAdmin` after construction.
        rooms.addHttpRoutes([this](const FakeRequest&, const QString&) { return refuseAdmin; });
        app.server.route("GET", "/api/player_list", [](const FakeRequest&) {
            return FakeReply::ok(QJsonArray{QJsonObject{{"name", "xAB"}}, QJsonObject{{"name", "Abc"}},
                                            QJsonObject{{"name", "a-b"}}, QJsonObject{{"name", ""}}});
        });
        app.server.reply("GET", "/api/check-auth", FakeReply::json(QJsonObject{{"loggedIn", false}}));
        setMediaEngineFactory([this] {
            auto e = std::make_unique<MemoryMediaEngine>();
            e->autoConnect = true;
            engines.append(e.get());
            return e;
        });
        nav.setHome(new QWidget);
        nav.resize(900, 1400);
        nav.show();
        VoiceRoomScreen::setClock([] { return qint64(1'700'000'000'000); });
    }
    ~VoicePageFixture() {
        while (nav.canPop()) nav.pop();
        // Runs the deletes still queued for popped pages while the server, store, factory and
        // clock are in place.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        app.drain();
        setMediaEngineFactory({});
        VoiceRoomScreen::setClock({});
        PreferencesStore::setInstance(nullptr);
    }

    VoiceRoomScreen* open(std::optional<QString> key = std::nullopt, bool autoJoin = false) {
        auto* page = new VoiceRoomScreen(QStringLiteral("skarn cn&x"), std::move(key), autoJoin);
        nav.push(page);
        return page;
    }
    VoiceRoomScreen* top() const { return qobject_cast<VoiceRoomScreen*>(nav.top()); }
    NickModal* nickModal(VoiceRoomScreen* page) const { return qobject_cast<NickModal*>(page->dialog()); }
};
