// Renders the voice-room page: the room list, the nickname dialog, and a room with four participants
// with the ban dialog and in listen-only mode, as PNG files in the folder named by
// VELKARO_SCREENSHOTS (scripts/screenshots sets it).
#include <QDir>
#include <QLineEdit>

#include "services/voice/voice_signaling_service.h"
#include "theme/app_theme.h"
#include "voice_page_fixture.h"
#include "widgets/kit_style.h"

// Qt Test runs initTestCase once before the other slots, so the folder and the theme are shared.
// Each picture slot builds its own VoicePageFixture and starts with no rooms or clients of the
// other.
class ShotVoiceRooms : public QObject {
    Q_OBJECT
    QString dir_;

private slots:
    void initTestCase() {
        dir_ = qEnvironmentVariable("VELKARO_SCREENSHOTS");
        // A skip inside initTestCase skips the whole test object, so an ordinary test run without
        // the variable writes no pictures.
        if (dir_.isEmpty()) QSKIP("VELKARO_SCREENSHOTS is not set");
        QDir().mkpath(dir_);
        Kit::installFonts();
        Kit::applyTheme(appThemes().at(0));
    }

    // Neither room is a lobby, so the page stays on its list instead of entering a room by itself.
    void roomList() {
        VoicePageFixture f;
        f.rooms.ensureRoom("skarn cn&x", "r1", "天梯 4v4 招募");
        f.rooms.ensureRoom("skarn cn&x", "r2", "新手教学");
        auto* page = f.open();
        f.nav.resize(760, 700);
        QTRY_VERIFY(!page->loading());
        QTest::qWait(300);
        QVERIFY(f.nav.grab().save(dir_ + "/voice-room-list.png"));
    }

    // The three others join first and the page last, so the nickname dialog can be pictured over a
    // room in use. Every later picture builds on the state left by the one before.
    void roomWithFour() {
        VoicePageFixture f;
        f.app.server.reply("GET", "/api/check-auth", FakeReply::json(QJsonObject{{"loggedIn", false}}));
        f.rooms.ensureRoom("skarn cn&x", "lobby", "语音大厅", true);
        f.rooms.ensureRoom("skarn cn&x", "fixed-1", "开黑一号厅", false, true);
        auto& room = f.rooms.ensureRoom("skarn cn&x", "r1", "天梯 4v4 招募");
        // The room ends 245 seconds, or 4 minutes 5 seconds, after the fixed server clock set on
        // the next line, whatever the time of the run.
        room.expiresAt = 1'700'000'000'000 + 245000;
        f.rooms.clock = [] { return qint64(1'700'000'000'000); };
        std::vector<std::unique_ptr<VoiceSignalingService>> others;
        for (const char* nick : {"风之子", "铁壁", "夜枭"}) {
            auto engine = std::make_unique<MemoryMediaEngine>();
            engine->autoConnect = true;
            auto v = std::make_unique<VoiceSignalingService>(f.app.server.baseUrl(), std::move(engine));
            // The services and the page share one store, so the client id is overwritten before
            // each init; otherwise a service would start with the id left by the one before.
            f.app.store.setValue("voice_client_id", "");
            awaitTask(v->init());
            awaitTask(v->initMicrophone());
            awaitTask(v->joinRoom(QString::fromUtf8(nick), "12:r1"));
            // Waiting here keeps the join order equal to the order in the vector and makes the
            // later dereferences of peerId() valid.
            QTRY_VERIFY(v->peerId());
            others.push_back(std::move(v));
        }
        others[2]->toggleMute();
        f.app.store.setValue("voice_client_id", "");
        auto* page = f.open(QStringLiteral("12:r1"));
        f.nav.resize(760, 1500);
        QTRY_VERIFY(f.nickModal(page));
        f.nav.resize(760, 700);  // the dialog in a window of an ordinary height
        QTest::qWait(300);
        QVERIFY(f.nav.grab().save(dir_ + "/voice-room-nickname.png"));
        f.nav.resize(760, 1500);
        f.nickModal(page)->field()->setText("我");
        f.nickModal(page)->confirm();
        QTRY_VERIFY(page->joined());
        // Three services and the page's own user make four. All must be listed before qualities
        // are attached to them.
        QTRY_COMPARE(page->voice()->occupants().size(), 4);
        // Someone speaks and reports a quality (the server keeps it for its occupant lists too).
        for (auto& peer : f.rooms.room("12:r1")->peers) {
            if (peer.peerId == *others[0]->peerId())
                peer.quality = QJsonObject{{"level", "good"}, {"rtt", 42}, {"loss", 0.0}};
            if (peer.peerId == *others[1]->peerId())
                peer.quality = QJsonObject{{"level", "fair"}, {"rtt", 180}, {"loss", 0.03}};
        }
        // The first argument is the receiver, the page's own peer; the peerId inside the message
        // names the person the quality describes.
        f.rooms.sendTo(*page->voice()->peerId(),
                       {{"type", "peer-quality"},
                        {"peerId", *others[0]->peerId()},
                        {"quality", QJsonObject{{"level", "good"}, {"rtt", 42}, {"loss", 0.0}}}});
        f.rooms.sendTo(*page->voice()->peerId(),
                       {{"type", "peer-quality"},
                        {"peerId", *others[1]->peerId()},
                        {"quality", QJsonObject{{"level", "fair"}, {"rtt", 180}, {"loss", 0.03}}}});
        for (MemoryMediaEngine* e : f.engines)
            for (MemoryMediaLink* l : e->links())
                l->setStats({{"inbound-rtp", QJsonObject{{"kind", "audio"}, {"audioLevel", 0.12}}}});
        // Nothing single marks the moment when messages, meters and repainting are all done, so a
        // fixed wait stands in for a condition.
        QTest::qWait(1200);
        QVERIFY(f.nav.grab().save(dir_ + "/voice-room-four.png"));
        // The check-auth reply says nobody is logged in, so the dialog is opened by a direct call
        // rather than through a ban button.
        page->showBanModal(*others[1]->peerId(), "铁壁");
        QTest::qWait(100);
        QVERIFY(f.nav.grab().save(dir_ + "/voice-room-ban.png"));
        // The microphone lost in the room: the red strip, the own tile quiet, its button unusable.
        if (auto* ban = qobject_cast<VoiceOverlay*>(page->dialog())) ban->dismiss();
        f.engines.last()->failCapture();
        QTest::qWait(300);
        QVERIFY(f.nav.grab().save(dir_ + "/voice-room-listen-only.png"));
        // The other clients go while the fixture's server they are connected to still exists.
        others.clear();
    }
};

QTEST_MAIN(ShotVoiceRooms)
#include "shot_rooms.moc"
