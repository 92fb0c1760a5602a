/*
 * Drives the voice-room page as a user would, against a fake HTTP and signalling server and
 * in-memory media engines, and checks both what the page shows and what the server received. Most
 * tests build a VoicePageFixture, prepare rooms or replies, open the page and then wait for a
 * state, since replies arrive through the event loop. Replies the page asks for at start-up must
 * be set before it is opened. The joined() helper covers the usual path through the nickname
 * dialog into room "12:1". A few tests at the end call the pure voiceroom functions without any
 * page.
 */
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QSlider>
#include <QWheelEvent>
#include <algorithm>

#include "escape_checks.h"
#include "services/voice/voice_signaling_service.h"
#include "theme/app_theme.h"
#include "voice_page_fixture.h"
#include "widget_checks.h"
#include "widgets/kit_style.h"
#include "widgets/page_kit.h"
#include "widgets/toast.h"

namespace {
// The space and the ampersand would break a query string that was not escaped, so this slug shows
// whether it travels intact.
const QString kSlug = QStringLiteral("skarn cn&x");

// Looks the button up by its object name among all descendants and returns null when there is
// none.
QPushButton* button(QWidget* w, const char* name) {
    return w->findChild<QPushButton*>(QLatin1String(name));
}

// Whether the status strip is drawn in the red of a failure (its fill, beside the icon).
bool stripLooksFailed(VoiceRoomScreen* page) {
    // Samples one pixel near the left edge at half height and asks whether red exceeds the
    // stronger of green and blue by more than 12. A fill of (254, 226, 226) gives 28 and counts as
    // failed; a grey gives 0 and does not.
    auto* strip = page->findChild<QWidget*>(QStringLiteral("statusStrip"));
    const QColor fill = strip->grab().toImage().pixelColor(4, strip->height() / 2);
    return fill.red() - std::max(fill.green(), fill.blue()) > 12;
}

// Counts over the messages of all clients, not just the page's, so a test with a second service
// must allow for what that one sends. Adding the comparison adds 1 for a match and 0 otherwise.
int messagesOf(const VoicePageFixture& f, const QString& type) {
    int n = 0;
    for (const auto& [id, m] : f.rooms.received) n += m.value("type").toString() == type;
    return n;
}

// Opens the page on the room "12:1" and joins it as `nick`.
VoiceRoomScreen* joined(VoicePageFixture& f, const QString& nick = QStringLiteral("甲")) {
    // The page is returned even when the dialog or the join does not come in time, because a
    // helper outside a test slot cannot end the test. The caller's own checks then fail on the
    // page's state.
    f.rooms.ensureRoom(kSlug, "1", "一号房");
    auto* page = f.open(QStringLiteral("12:1"));
    if (!QTest::qWaitFor([&] { return f.nickModal(page) != nullptr; }, kVoiceWaitMs)) return page;
    f.nickModal(page)->field()->setText(nick);
    f.nickModal(page)->confirm();
    if (!QTest::qWaitFor([&] { return page->joined(); }, kVoiceWaitMs)) qWarning("the page did not join in time");
    return page;
}
}  // namespace

// A slot with a matching _data function runs once for each row, and each run that needs a page
// builds a new fixture, so saved nicknames and recorded messages do not carry over.
class TestVoicePage : public QObject {
    Q_OBJECT
private slots:
    // ---------------------------------------------------------------- start-up

    void slugOnlyOpensTheLobbyRoom() {
        VoicePageFixture f;
        // The recruiting room comes first, so taking the first entry would fail the test. The
        // lobby entry has no roomName, which is why the page must show its default name for it.
        f.app.server.reply("GET", "/api/voice-room/list",
                           FakeReply::ok(QJsonArray{QJsonObject{{"roomKey", "12:r1"}, {"roomName", "招募"}},
                                                    QJsonObject{{"roomKey", "12:lobby"}, {"roomId", "lobby"}}}));
        auto* page = f.open();
        QTRY_VERIFY_WITH_TIMEOUT(!page->loading(), kVoiceWaitMs);
        QCOMPARE(page->currentRoomKey(), QStringLiteral("12:lobby"));
        QCOMPARE(page->currentRoomName(), QStringLiteral("语音大厅"));
        QCOMPARE(page->view(), VoiceRoomScreen::View::Room);
        QVERIFY(f.nickModal(page));
        // Before the join there is no room to go back to behind the dialog, so it cannot be
        // dismissed; the rename dialog, opened after a join, can.
        QVERIFY(!f.nickModal(page)->dismissible());
        // In a tall window the card keeps its own height.
        const QWidget* card = f.nickModal(page)->card();
        QTRY_COMPARE(card->height(), card->heightForWidth(card->width()));
        f.nickModal(page)->tapAt(QPoint(1, 1));  // a tap outside keeps it
        QVERIFY(f.nickModal(page));
        // The slug reached the server whole.
        QCOMPARE(f.app.server.requestsTo("/api/voice-room/list").first().q("communitySlug"), kSlug);
        QCOMPARE(f.app.server.requestsTo("/api/player_list").first().q("community"), kSlug);
    }

    // The key column has two kinds of nothing: a null QString means the page is opened without a
    // key, and an empty but non-null one is passed on as a key. Both must lead to the list.
    void withoutALobbyTheListShows_data() {
        QTest::addColumn<QJsonArray>("list");
        QTest::addColumn<QString>("key");
        QTest::newRow("rooms, none a lobby")
            << QJsonArray{QJsonObject{{"roomKey", "12:r1"}, {"peers", QJsonArray{QJsonObject{}}}}} << QString();
        QTest::newRow("empty list") << QJsonArray{} << QString();
        QTest::newRow("empty key is no key") << QJsonArray{} << QString("");
    }
    void withoutALobbyTheListShows() {
        QFETCH(QJsonArray, list);
        QFETCH(QString, key);
        VoicePageFixture f;
        f.app.server.reply("GET", "/api/voice-room/list", FakeReply::ok(list));
        // Only isNull() tells the two apart here; isEmpty() would turn the third row into a repeat
        // of the second.
        auto* page = f.open(key.isNull() ? std::nullopt : std::optional<QString>(key));
        QTRY_VERIFY_WITH_TIMEOUT(!page->loading(), kVoiceWaitMs);
        QCOMPARE(page->view(), VoiceRoomScreen::View::Lobby);
        QVERIFY(!page->dialog());
        // The create button exists exactly when the list is empty, and each room has one card: the
        // first row expects no button and one card, the others a button and no card.
        QCOMPARE(page->findChild<QWidget*>("createRoom") != nullptr, list.isEmpty());
        QCOMPARE(page->findChildren<AppCard*>("roomCard").size(), list.size());
    }

    void autoJoinUsesTheSavedNickname() {
        VoicePageFixture f;
        f.rooms.ensureRoom(kSlug, "1", "一号房");
        auto* page = f.open(QStringLiteral("12:1"), true);  // nothing saved yet: it asks
        QTRY_VERIFY_WITH_TIMEOUT(f.nickModal(page), kVoiceWaitMs);
        // The first page is already asking for a name, so the saved nickname is tried on a newly
        // opened page.
        f.app.store.setValue("voice_nickname", "老王");
        auto* again = f.open(QStringLiteral("12:1"), true);
        QTRY_VERIFY_WITH_TIMEOUT(again->joined(), kVoiceWaitMs);
        QVERIFY(!again->dialog());
        QCOMPARE(again->voice()->nickname(), QStringLiteral("老王"));
    }

    void joinFlow() {
        VoicePageFixture f;
        // The spaces around the name must be gone in the page, in the store and in the room.
        auto* page = joined(f, QStringLiteral("  甲  "));
        QVERIFY(page->joined());
        QCOMPARE(page->nickname(), QStringLiteral("甲"));
        QCOMPARE(f.app.store.value("voice_nickname").toString(), QStringLiteral("甲"));
        QCOMPARE(page->status(), QStringLiteral("麦克风已就绪 · 建议使用耳机消除回音"));
        QVERIFY(page->micReady());
        QCOMPARE(page->currentRoomName(), QStringLiteral("一号房"));
        QVERIFY(!page->isAdmin());
        QTRY_VERIFY_WITH_TIMEOUT(page->participantTexts().contains("本机"), kVoiceWaitMs);
        // The click goes through the real button, so the tile text and the service's muted state
        // are both checked as results of it.
        page->findChild<QAbstractButton*>("micButton")->click();
        QTRY_VERIFY_WITH_TIMEOUT(page->participantTexts().contains("已闭麦"), kVoiceWaitMs);
        QVERIFY(page->voice()->muted());
        // The sliders show the settings.
        QCOMPARE(page->findChild<QSlider*>("gainSlider")->value(), 20);
        // Twenty slider steps are a factor of 1.0, so 60 gives a gain of 60 / 20 = 3.0. The
        // speaker slider below has the same scale: its 20 is a volume of 1.0.
        page->findChild<QSlider*>("gainSlider")->setValue(60);
        QCOMPARE(page->voice()->micGain(), 3.0);
        // A wheel turned over the speaker slider while scrolling the page leaves the volume alone.
        auto* volume = page->findChild<QSlider*>("volumeSlider");
        const QPointF at(volume->width() / 2.0, volume->height() / 2.0);
        // One notch of the wheel downwards, sent straight to the slider at its centre. A plain
        // QSlider would take it and change its value.
        QWheelEvent wheel(at, volume->mapToGlobal(at), {}, {0, -120}, Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                          false);
        QCoreApplication::sendEvent(volume, &wheel);
        QCOMPARE(volume->value(), 20);
        QCOMPARE(page->voice()->speakerVolume(), 1.0);
        // The microphone fails in the room: the page says the user now listens only.
        f.engines.last()->failCapture();
        // Compared without waiting: the failure must reach the page's status within the
        // failCapture() call itself.
        QCOMPARE(page->status(), QStringLiteral("麦克风不可用 — 仅听模式"));
        QVERIFY(!page->micReady());
    }

    // The microphone is lost in the room: the own tile falls quiet beside the red strip and the
    // microphone button cannot be used; once it delivers again both come back.
    void aLostMicrophoneQuietsTheOwnTile() {
        VoicePageFixture f;
        auto* page = joined(f);
        MemoryMediaEngine* engine = f.engines.last();
        QTRY_VERIFY_WITH_TIMEOUT(engine->lastLink(), kVoiceWaitMs);  // what the own meter reads
        // The own tile's meter is fed from the link's media-source report, so a level of 0.3 there
        // makes the user count as speaking.
        engine->lastLink()->setStats(
            {StatsReport{QStringLiteral("media-source"), QJsonObject{{"kind", "audio"}, {"audioLevel", 0.3}}}});
        QTRY_VERIFY_WITH_TIMEOUT(page->participantTexts().contains("说话中"), kVoiceWaitMs);
        auto* mic = page->findChild<QAbstractButton*>("micButton");
        QVERIFY(mic->isEnabled());
        engine->failCapture();
        // The link's statistics still report 0.3, so the tile can fall quiet only because the
        // capture is lost. The tile is waited for, as it is redrawn later, while the status is
        // already right.
        QTRY_VERIFY_WITH_TIMEOUT(!page->participantTexts().contains("说话中"), kVoiceWaitMs);
        QCOMPARE(page->status(), QStringLiteral("麦克风不可用 — 仅听模式"));
        QVERIFY(!mic->isEnabled());
        QCOMPARE(mic->text(), QStringLiteral("麦克风不可用"));
        // Recovery must restore the button, its label and the status without a new join.
        engine->recoverCapture();
        QTRY_VERIFY_WITH_TIMEOUT(mic->isEnabled(), kVoiceWaitMs);
        QCOMPARE(mic->text(), QStringLiteral("闭麦"));
        QCOMPARE(page->status(), QStringLiteral("麦克风已就绪 · 建议使用耳机消除回音"));
        QVERIFY(page->micReady());
    }

    // A refused configuration (in the envelope or by its status) leaves no socket: the status
    // says why in red with a retry, and the retry joins once the server answers. Red is kept for
    // that: the status before the join is drawn as a step on its way.
    void aFailedConfigurationShowsWhyWithARetry_data() {
        // The same body is sent with both status codes, so the server's message must be shown
        // whether the refusal is in the envelope or in the HTTP status.
        QTest::addColumn<int>("status");
        QTest::newRow("refused") << 200;
        QTest::newRow("unavailable") << 503;
    }
    void aFailedConfigurationShowsWhyWithARetry() {
        QFETCH(int, status);
        VoicePageFixture f;
        f.app.server.reply("GET", "/api/voice-room/config",
                           FakeReply::json(QJsonObject{{"success", false}, {"message", "语音服务维护中"}}, status));
        f.rooms.ensureRoom(kSlug, "1", "一号房");
        auto* page = f.open(QStringLiteral("12:1"));
        QTRY_VERIFY_WITH_TIMEOUT(f.nickModal(page), kVoiceWaitMs);
        // Before the join nothing failed: the first status is no error and does not look like one.
        QCOMPARE(page->status(), QStringLiteral("正在初始化…"));
        QVERIFY(!stripLooksFailed(page));
        f.nickModal(page)->field()->setText("甲");
        f.nickModal(page)->confirm();
        QTRY_VERIFY_WITH_TIMEOUT(page->joinFailed(), kVoiceWaitMs);
        QCOMPARE(page->status(), QStringLiteral("加载失败：语音服务维护中"));
        QVERIFY(stripLooksFailed(page));
        QCOMPARE(page->findChild<QLabel*>("statusText")->text(), page->status());
        auto* retry = page->findChild<QAbstractButton*>("retryButton");
        QVERIFY(retry && retry->isVisible());
        // Without a configuration no connection may be opened, so the failure leaves no
        // half-joined client on the server.
        QVERIFY(!page->voice()->hasSocket());
        QVERIFY(!page->joined());
        // A later reply for the same route replaces the earlier one, so the retry meets a server
        // that answers.
        f.app.server.reply("GET", "/api/voice-room/config", FakeReply::ok(QJsonObject{}));
        retry->click();
        QTRY_VERIFY_WITH_TIMEOUT(page->joined(), kVoiceWaitMs);
        QVERIFY(!page->joinFailed());
        QVERIFY(!retry->isVisible());
        QCOMPARE(page->status(), QStringLiteral("麦克风已就绪 · 建议使用耳机消除回音"));
        QVERIFY(!stripLooksFailed(page));
    }

    // The tiles are kept across redraws: each follows its person's changes, and goes with them.
    void tilesFollowTheirPeople() {
        // A second service plays the other person. It is created after the page has joined, and
        // the stored client id is overwritten before its init so that it does not start with the
        // page's id.
        VoicePageFixture f;
        auto* page = joined(f);
        auto other =
            std::make_unique<VoiceSignalingService>(f.app.server.baseUrl(), std::make_unique<MemoryMediaEngine>());
        f.app.store.setValue("voice_client_id", "");
        awaitTask(other->init());
        awaitTask(other->joinRoom("乙", "12:1"));
        QTRY_VERIFY_WITH_TIMEOUT(other->peerId(), kVoiceWaitMs);
        const QString id = *other->peerId();
        // Finds the tile by the peer id stored as a property, since the name changes during the
        // test. Hidden tiles are passed over, so a tile that is no longer shown counts as gone.
        auto tileOf = [&]() -> QWidget* {
            for (QWidget* t : page->findChildren<QWidget*>("participantTile"))
                if (t->property("peerId").toString() == id && t->isVisibleTo(page)) return t;
            return nullptr;
        };
        QTRY_VERIFY_WITH_TIMEOUT(tileOf(), kVoiceWaitMs);
        // A guarded pointer, so a tile that was deleted and rebuilt on the rename would show up as
        // null in the comparison below.
        QPointer<QWidget> tile = tileOf();
        awaitTask(other->rename("丙"));
        QTRY_VERIFY_WITH_TIMEOUT(page->participantTexts().contains("丙"), kVoiceWaitMs);
        QVERIFY(!page->participantTexts().contains("乙"));
        QCOMPARE(tileOf(), tile.data());
        auto* mute = tile->findChild<QAbstractButton*>("personMute");
        QVERIFY(mute && !mute->property("muted").toBool());
        mute->click();
        QVERIFY(page->voice()->isPersonMuted(id));
        // The button is looked up again on each try, because a redraw of the tile may replace it
        // even though the tile itself stays.
        QTRY_VERIFY_WITH_TIMEOUT(tile->findChild<QAbstractButton*>("personMute") &&
                                     tile->findChild<QAbstractButton*>("personMute")->property("muted").toBool(),
                                 kVoiceWaitMs);
        other->leave();
        QTRY_VERIFY_WITH_TIMEOUT(!tileOf(), kVoiceWaitMs);
        // With the other person gone the count must fall back to the page's own user.
        QVERIFY(page->participantTexts().contains("1 人"));
        other.reset();
    }

    void anErrorBeforeTheFirstJoinShowsTheErrorView() {
        VoicePageFixture f;
        auto* page = f.open(QStringLiteral("12:none"));  // the server knows no such room
        QTRY_VERIFY_WITH_TIMEOUT(f.nickModal(page), kVoiceWaitMs);
        f.nickModal(page)->field()->setText("甲");
        f.nickModal(page)->confirm();
        // A refusal before the user was ever in the room replaces the whole page by the error
        // view. Compare the destroyed room in the next test, where the user had joined and the
        // room view stays.
        QTRY_COMPARE_WITH_TIMEOUT(page->view(), VoiceRoomScreen::View::Error, kVoiceWaitMs);
        QCOMPARE(*page->errorText(), QStringLiteral("房间不存在或已过期"));
        QVERIFY(!page->micReady());
    }

    void roomDestroyedKeepsTheRoomView() {
        VoicePageFixture f;
        auto* page = joined(f);
        f.rooms.destroyRoom("12:1");
        QTRY_COMPARE_WITH_TIMEOUT(page->status(), QStringLiteral("房间已销毁"), kVoiceWaitMs);
        // Only the status line tells of the end; the list of people empties to its waiting text
        // and the page no longer counts as joined.
        QCOMPARE(page->view(), VoiceRoomScreen::View::Room);
        QVERIFY(!page->joined());
        QTRY_VERIFY_WITH_TIMEOUT(page->participantTexts().contains("等待其他玩家加入…"), kVoiceWaitMs);
    }

    void backSendsNoLeave() {
        VoicePageFixture f;
        joined(f);
        f.nav.pop();
        // The popped page is deleted through a deferred delete, which processEvents alone does not
        // carry out. Sending those events here destroys the page now, and its connection with it.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // The server may have removed the peer already or may only have marked it as gone; either
        // shows that it noticed the closed connection.
        QTRY_VERIFY_WITH_TIMEOUT(f.rooms.room("12:1")->peers.isEmpty() || f.rooms.room("12:1")->peers.first().gone,
                                 kVoiceWaitMs);
        QCOMPARE(messagesOf(f, "leave"), 0);
    }

    // ---------------------------------------------------------------- channels

    void switchingRooms() {
        VoicePageFixture f;
        f.rooms.ensureRoom(kSlug, "lobby", "大厅", true);
        f.rooms.ensureRoom(kSlug, "fixed-1", "固定", false, true);
        auto* page = joined(f);
        // The lobby, the fixed room and the room "12:1" that joined() added make three.
        QTRY_COMPARE_WITH_TIMEOUT(page->rooms().size(), 3, kVoiceWaitMs);
        int ensures = f.app.server.count("/api/voice-room/ensure");
        // The current room does nothing; a row without a key neither.
        awaitTask(page->switchRoom(QJsonObject{{"roomKey", "12:1"}}));
        awaitTask(page->switchRoom(QJsonObject{{"roomName", "无钥匙"}}));
        QCOMPARE(f.top(), page);
        // A failing wake-up keeps the user where they were.
        f.app.server.reply("POST", "/api/voice-room/ensure",
                           FakeReply::json(QJsonObject{{"success", false}, {"message", "频道已关闭"}}));
        // A fixed room is woken by an ensure request before the current one is left. Since that
        // request is refused here, the user stays joined and no "leave" is sent; leaving first
        // would strand them.
        awaitTask(page->switchRoom(QJsonObject{{"roomKey", "12:fixed-1"}, {"roomId", "fixed-1"}, {"fixed", true}}));
        QCOMPARE(f.top(), page);
        QVERIFY(page->joined());
        QVERIFY(Toast::current(page->window()) &&
                Toast::current(page->window())->message().startsWith("切换频道失败："));
        QCOMPARE(messagesOf(f, "leave"), 0);
        // A recruiting room is not woken up: leave, and a new page joins with the saved nickname.
        ensures = f.app.server.count("/api/voice-room/ensure");
        f.rooms.ensureRoom(kSlug, "r9", "招募");
        // The switch replaces this page, so it is watched through a guarded pointer; the raw one
        // must not be used after the switch.
        QPointer<VoiceRoomScreen> old(page);
        awaitTask(page->switchRoom(QJsonObject{{"roomKey", "12:r9"}}));
        QCOMPARE(f.app.server.count("/api/voice-room/ensure"), ensures);
        QTRY_VERIFY_WITH_TIMEOUT(old.isNull(), kVoiceWaitMs);
        QCOMPARE(messagesOf(f, "leave"), 1);
        // The count stays at 2 because the new page takes the place of the old one instead of
        // being stacked on it, so going back does not lead into the room just left.
        QCOMPARE(f.nav.count(), 2);
        QTRY_VERIFY_WITH_TIMEOUT(f.top()->joined(), kVoiceWaitMs);
        QCOMPARE(f.top()->currentRoomKey(), QStringLiteral("12:r9"));
        // The nickname stored by the first join is what lets the new page join without asking.
        QVERIFY(f.top()->autoJoin());
    }

    void createWhenThereIsNone() {
        VoicePageFixture f;
        auto* page = f.open();
        QTRY_VERIFY_WITH_TIMEOUT(!page->loading(), kVoiceWaitMs);
        // A reply without a "success" field counts as a refusal, even though its HTTP status is
        // fine.
        f.app.server.reply("POST", "/api/voice-room/ensure", FakeReply::json(QJsonObject{{"message", "no"}}));
        awaitTask(page->createAndJoinRoom());
        QCOMPARE(f.top(), page);  // without "success" nothing changes
        // Puts the fake server's own room handling back over the fixed reply above, so the second
        // attempt really creates a room.
        f.rooms.addHttpRoutes();
        awaitTask(page->createAndJoinRoom());
        QTRY_VERIFY_WITH_TIMEOUT(f.top() != page, kVoiceWaitMs);
        const QJsonObject body = f.app.server.requestsTo("/api/voice-room/ensure").last().json().toObject();
        // The new room is named after the community's slug. No nickname has been saved in this
        // test, so the new page asks for one.
        QCOMPARE(body.value("roomName").toString(), kSlug);
        QCOMPARE(body.value("extend"), QJsonValue(true));
        QTRY_VERIFY_WITH_TIMEOUT(f.nickModal(f.top()), kVoiceWaitMs);
    }

    // ---------------------------------------------------------------- dialogs

    void nicknameSuggestions() {
        VoicePageFixture f;
        f.rooms.ensureRoom(kSlug, "1", "一号房");
        auto* page = f.open(QStringLiteral("12:1"));
        QTRY_VERIFY_WITH_TIMEOUT(f.nickModal(page), kVoiceWaitMs);
        NickModal* modal = f.nickModal(page);
        QCOMPARE(modal->shownNames(), (QStringList{"Abc", "a-b", "xAB"}));
        QTest::keyClicks(modal->field(), "ab");
        // Matching ignores case and looks anywhere in the name: "ab" is found in "Abc" and at the
        // end of "xAB", but not in "a-b", where the hyphen parts the letters.
        QCOMPARE(modal->shownNames(), (QStringList{"Abc", "xAB"}));
        modal->pick("xAB");
        QCOMPARE(modal->field()->text(), QStringLiteral("xAB"));
        // Picking a name fills the field without filtering by it, so all three names are offered
        // again.
        QCOMPARE(modal->shownNames().size(), 3);
        modal->field()->clear();
        QTest::keyClicks(modal->field(), "zz");
        QVERIFY(modal->shownNames().isEmpty());
        QVERIFY(modal->emptyLabel()->isVisible());
        modal->field()->setText("   ");
        modal->confirm();  // only spaces: it stays and nothing happens
        QVERIFY(f.nickModal(page));
        // The key is typed after the three spaces left in the field, giving "   a". Return
        // confirms like the button does, and the name is trimmed to "a".
        QTest::keyClick(modal->field(), Qt::Key_A);
        QTest::keyClick(modal->field(), Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(page->joined(), kVoiceWaitMs);
        QCOMPARE(page->nickname(), QStringLiteral("a"));
    }

    void renameChangesTheRoomNotTheSavedName() {
        VoicePageFixture f;
        auto* page = joined(f);
        page->showRenameModal();
        auto* modal = f.nickModal(page);
        QVERIFY(modal && modal->dismissible());
        // The dialog starts from the nickname used in the room now.
        QCOMPARE(modal->field()->text(), QStringLiteral("甲"));
        modal->field()->setText("乙");
        modal->confirm();
        QTRY_COMPARE_WITH_TIMEOUT(page->findChild<QLabel*>("nickText")->text(), QStringLiteral("乙"), kVoiceWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(page->participantTexts().contains("乙"), kVoiceWaitMs);
        // The stored nickname is the one for future joins, so a rename inside a room leaves it
        // alone.
        QCOMPARE(f.app.store.value("voice_nickname").toString(), QStringLiteral("甲"));
        QCOMPARE(f.top(), page);
        page->showRenameModal();  // a tap outside closes it without a request
        f.nickModal(page)->tapAt(QPoint(1, 1));
        QTRY_VERIFY_WITH_TIMEOUT(!page->dialog(), kVoiceWaitMs);
        // The one message comes from the confirmed rename; the dialog closed by the tap added
        // none.
        QCOMPARE(messagesOf(f, "rename"), 1);
    }

    // Esc in the rename dialog: the nickname typed stays until the second Esc, which renames nothing.
    void renameKeepsWhatWasTypedOnEsc() {
        VoicePageFixture f;
        auto* page = joined(f);
        page->showRenameModal();
        NickModal* modal = f.nickModal(page);
        QVERIFY(modal);
        // The dialog opens with the current nickname in it, so the field is emptied before the
        // helper types its own text.
        modal->field()->clear();
        // The helper returns a description of what went wrong, empty when all was well, and the
        // next line puts it into the test's failure message.
        const QString failure = escapeKeepsTypedText(modal, modal->field(), QStringLiteral("丙"));
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        QTRY_VERIFY_WITH_TIMEOUT(!page->dialog(), kVoiceWaitMs);
        QCOMPARE(f.top(), page);
        QCOMPARE(messagesOf(f, "rename"), 0);
    }

    void rulesCardComesBackAtTheNextJoin() {
        VoicePageFixture f;
        auto* page = joined(f);
        page->findChild<QAbstractButton*>("closeRules")->click();
        QVERIFY(!page->showRules());
        // The card may be deleted or merely hidden, and either counts as closed.
        QTRY_VERIFY_WITH_TIMEOUT(
            !page->findChild<QWidget*>("rulesCard") || !page->findChild<QWidget*>("rulesCard")->isVisible(),
            kVoiceWaitMs);
        // Joining again on the same page is enough to bring the rules back; the closing is not
        // remembered beyond one join.
        awaitTask(page->joinRoom("甲"));
        QVERIFY(page->showRules());
    }

    // The community is the part of the key before the colon and is compared as a whole: 12 matches
    // "12" and "12:lobby". It does not match "120:lobby", which merely starts with the same
    // digits, nor "1:12", where 12 is the room.
    void rights_data() {
        QTest::addColumn<QJsonObject>("auth");
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("may");
        const QJsonObject admin12{{"loggedIn", true}, {"role", "community_admin"}, {"community_id", 12}};
        QTest::newRow("own community, bare key") << admin12 << "12" << true;
        QTest::newRow("own community, with room") << admin12 << "12:lobby" << true;
        QTest::newRow("other community") << admin12 << "120:lobby" << false;
        QTest::newRow("prefix is not enough") << admin12 << "1:12" << false;
        QTest::newRow("super admin") << QJsonObject{{"loggedIn", true}, {"role", "super_admin"}} << "9:x" << true;
        // loggedIn must be a JSON true: the text "true" gives no rights, not even to a super
        // admin. The community id is treated more loosely and may be a number or a text.
        QTest::newRow("not logged in") << QJsonObject{{"loggedIn", "true"}, {"role", "super_admin"}} << "9:x" << false;
        QTest::newRow("no community id") << QJsonObject{{"loggedIn", true}, {"role", "community_admin"}} << "12"
                                         << false;
        QTest::newRow("id as text") << QJsonObject{{"loggedIn", true},
                                                   {"role", "community_admin"},
                                                   {"community_id", "12"}}
                                    << "12:a" << true;
    }
    void rights() {
        QFETCH(QJsonObject, auth);
        QFETCH(QString, key);
        QFETCH(bool, may);
        QCOMPARE(voiceroom::mayModerate(auth, key), may);
    }

    // The room and its dialogs read on every kind of theme: a dark theme's cards take its light
    // text colours and its dialogs its dark surface, the confirming button a label that reads on
    // the primary colour, and the dialogs read dismiss then confirm.
    void everyTextReadsOnEveryKindOfTheme_data() {
        // The numbers are theme ids for themeById(), not positions in the list of themes.
        QTest::addColumn<int>("theme");
        QTest::newRow("light") << 22;
        QTest::newRow("dark") << 2;
        QTest::newRow("gradient") << 1;
    }
    void everyTextReadsOnEveryKindOfTheme() {
        QFETCH(int, theme);
        Kit::applyTheme(themeById(theme));
        // Declared before the fixture, the guard runs after the fixture's widgets are destroyed,
        // and also when a check fails. The theme is global to the process, so leaving it set would
        // change the tests that follow.
        auto restore = qScopeGuard([] { Kit::clearTheme(); });
        VoicePageFixture f;
        // Renders the widget and lists the texts whose contrast is too low, each with its value.
        // Comparing that list with an empty string makes a failure name the texts at fault.
        auto faint = [](QWidget* root) {
            QStringList out;
            for (const FaintText& t : faintTexts(root, root->grab().toImage()))
                out << t.text + QStringLiteral(" (%1)").arg(t.contrast, 0, 'f', 2);
            return out.join(QStringLiteral(", "));
        };
        f.rooms.ensureRoom(kSlug, "1", "一号房");
        auto* page = f.open(QStringLiteral("12:1"));
        QTRY_VERIFY_WITH_TIMEOUT(f.nickModal(page), kVoiceWaitMs);
        NickModal* nick = f.nickModal(page);
        // The buttons get their places only once the dialog is laid out, so their order is waited
        // for.
        QTRY_VERIFY(dismissBeforeConfirm(button(nick, "cancel"), button(nick, "confirm")));
        QCOMPARE(faint(nick->card()), QString());
        nick->field()->setText(QStringLiteral("甲"));
        nick->confirm();
        QTRY_VERIFY_WITH_TIMEOUT(page->joined(), kVoiceWaitMs);
        // Leaves time for the repaint after the join, since the next check judges a picture of the
        // page.
        QTest::qWait(100);
        QCOMPARE(faint(page), QString());
        // The dialog only needs an id and a name to be drawn, so no second person has to be in the
        // room.
        page->showBanModal(QStringLiteral("nobody"), QStringLiteral("乙"));
        auto* ban = qobject_cast<BanModal*>(page->dialog());
        QVERIFY(ban);
        QTRY_VERIFY(dismissBeforeConfirm(button(ban, "cancel"), ban->confirmButton()));
        QCOMPARE(faint(ban->card()), QString());
        ban->dismiss();
    }

    void banFlow() {
        VoicePageFixture f;
        // Set before the page opens, because the page asks for the rights as it starts. Community
        // 12 is the one in the room key "12:1".
        f.app.server.reply(
            "GET", "/api/check-auth",
            FakeReply::json(QJsonObject{{"loggedIn", true}, {"role", "community_admin"}, {"community_id", 12}}));
        auto* page = joined(f);
        QTRY_VERIFY_WITH_TIMEOUT(page->isAdmin(), kVoiceWaitMs);
        // A second person: the administrator sees a ban icon on them, no per-person mute.
        auto other =
            std::make_unique<VoiceSignalingService>(f.app.server.baseUrl(), std::make_unique<MemoryMediaEngine>());
        f.app.store.setValue("voice_client_id", "");
        awaitTask(other->init());
        awaitTask(other->joinRoom("乙", "12:1"));
        QTRY_COMPARE_WITH_TIMEOUT(page->voice()->occupants().size(), 2, kVoiceWaitMs);
        // Two people but one ban button: the administrator's own tile has none.
        QTRY_COMPARE_WITH_TIMEOUT(page->findChildren<QWidget*>("banButton").size(), 1, kVoiceWaitMs);
        QVERIFY(page->findChildren<QWidget*>("personMute").isEmpty());
        const QString target = *other->peerId();

        page->showBanModal(target, "乙");
        auto* ban = qobject_cast<BanModal*>(page->dialog());
        QVERIFY(ban);
        QCOMPARE(ban->selectedMs(), voiceroom::kDefaultBanMs);
        ban->chips().at(4)->click();  // 7天
        // The fifth chip is seven days: 7 × 24 × 3600 × 1000 = 604800000 ms. The choice must reach
        // the page, not just the dialog.
        QCOMPARE(page->banDurationMs(), 604800000);
        QVERIFY(ban->chips().at(4)->property("selected").toBool());
        // Refused by the server: the message shows and no ban is recorded.
        f.refuseAdmin = QStringLiteral("没有管理该房间的权限");
        // The dialog closes on a refusal too, so the toast is where the reason is seen.
        ban->confirmButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(!page->dialog(), kVoiceWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(Toast::current(page->window()) && Toast::current(page->window())->message() ==
                                                                       QStringLiteral("封禁失败: 没有管理该房间的权限"),
                                 kVoiceWaitMs);
        QVERIFY(f.rooms.bans.isEmpty());
        // Accepted: "永久" sends 0; the dialog starts at one hour again.
        f.refuseAdmin.reset();
        // The seven days chosen before must not carry over: a ban dialog starts at the default
        // each time.
        page->showBanModal(target, "乙");
        ban = qobject_cast<BanModal*>(page->dialog());
        QCOMPARE(ban->selectedMs(), voiceroom::kDefaultBanMs);
        ban->chips().last()->click();
        ban->confirmButton()->click();
        QTRY_COMPARE_WITH_TIMEOUT(f.rooms.bans.size(), 1, kVoiceWaitMs);
        QCOMPARE(f.rooms.bans.first().value("duration").toDouble(), 0.0);
        QCOMPARE(
            f.app.server.requestsTo("/api/voice-room/ban").last().json().toObject().value("targetNickname").toString(),
            QStringLiteral("乙"));
        QTRY_VERIFY_WITH_TIMEOUT(!page->dialog(), kVoiceWaitMs);
        QCOMPARE(f.top(), page);
        other.reset();
    }

    // The question is answered three times: no, yes with a refusal from the server, and yes with
    // success. The order matters, since the last answer removes both the room and the page.
    void deletion() {
        VoicePageFixture f;
        auto* page = joined(f);
        page->deleteRoom();
        qobject_cast<ConfirmOverlay*>(page->dialog())->answer(false);
        // Gives a request sent by mistake the time to arrive, as a count taken at once would be 0
        // either way.
        QTest::qWait(20);
        QCOMPARE(f.app.server.count("/api/voice-room/admin/12:1"), 0);
        // A refusal keeps the page and says why.
        f.refuseAdmin = QStringLiteral("没有管理该房间的权限");
        page->deleteRoom();
        qobject_cast<ConfirmOverlay*>(page->dialog())->answer(true);
        QTRY_VERIFY_WITH_TIMEOUT(Toast::current(page->window()) && Toast::current(page->window())->message() ==
                                                                       QStringLiteral("删除失败: 没有管理该房间的权限"),
                                 kVoiceWaitMs);
        QCOMPARE(f.top(), page);
        QVERIFY(f.rooms.room("12:1"));
        // Done: the page closes without a "leave".
        f.refuseAdmin.reset();
        // The page deletes itself on success, so its end is watched through a guarded pointer.
        QPointer<VoiceRoomScreen> p(page);
        page->deleteRoom();
        qobject_cast<ConfirmOverlay*>(page->dialog())->answer(true);
        QTRY_VERIFY_WITH_TIMEOUT(p.isNull(), kVoiceWaitMs);
        QVERIFY(!f.rooms.room("12:1"));
        QCOMPARE(messagesOf(f, "leave"), 0);
    }

    // ttl is the remaining life when it was received and ago the time passed since. In the first
    // row 300000 - 30000 = 270000 ms, shown as 4 minutes 30 seconds. Part seconds are dropped, so
    // 999 ms still reads 0 seconds, and the text about the coming end appears once nothing is
    // left.
    void lifetimeBadge_data() {
        QTest::addColumn<qint64>("ttl");
        QTest::addColumn<qint64>("ago");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("band");
        QTest::newRow("4:30 green") << qint64(300000) << qint64(30000) << "剩余 4分30秒" << 0;
        QTest::newRow("2:50 orange") << qint64(300000) << qint64(130000) << "剩余 2分50秒" << 1;
        QTest::newRow("59 s red") << qint64(59000) << qint64(0) << "剩余 59秒" << 2;
        QTest::newRow("last second") << qint64(999) << qint64(0) << "剩余 0秒" << 2;
        QTest::newRow("past the end") << qint64(300000) << qint64(400000) << "即将销毁" << 2;
        QTest::newRow("nothing left") << qint64(0) << qint64(0) << "即将销毁" << 2;
    }
    void lifetimeBadge() {
        QFETCH(qint64, ttl);
        QFETCH(qint64, ago);
        QFETCH(QString, text);
        QFETCH(int, band);
        // The receipt is placed at 1000000 and the present ago milliseconds later, so the result
        // depends on the difference and not on the real clock.
        const auto b = voiceroom::ttlBadge(ttl, 1000000, 1000000 + ago);
        QVERIFY(b);
        QCOMPARE(b->text, text);
        QCOMPARE(static_cast<int>(b->band), band);
        QCOMPARE(b->icon, band == 2 ? QStringLiteral("warning") : QStringLiteral("schedule"));
        // A room without a known lifetime gets no badge at all, which differs from a lifetime of
        // 0.
        QVERIFY(!voiceroom::ttlBadge(std::nullopt, 0, 0));
    }

    // The server's lifetime and a clock set far back or forth: held at the ends, never wrapped.
    void lifetimeBadgeAtTheEnds() {
        constexpr qint64 kMax = std::numeric_limits<qint64>::max();
        constexpr qint64 kMin = std::numeric_limits<qint64>::min();
        // The present lies as far before the receipt as qint64 allows, and the plain difference
        // would overflow. Held at the end, the remaining time stays large and the badge green.
        QCOMPARE(voiceroom::ttlBadge(kMax, kMax, kMin)->band, voiceroom::TtlBadge::Band::Green);
        // The reverse: so much time has passed that even the longest lifetime is used up.
        QCOMPARE(voiceroom::ttlBadge(kMax, kMin, kMax)->text, QStringLiteral("即将销毁"));
        // A negative lifetime counts as over, even though a clock set this far back would seem to
        // add time to it.
        QCOMPARE(voiceroom::ttlBadge(kMin, kMax, kMin)->text, QStringLiteral("即将销毁"));
    }

    // An empty name gives a question mark and a letter is put in upper case. The thumb with its
    // skin tone is two code points in four UTF-16 units, so taking one QChar would cut it apart;
    // the initial is a whole visible character.
    void initials() {
        QCOMPARE(voiceroom::initialOf(""), QStringLiteral("?"));
        QCOMPARE(voiceroom::initialOf("abc"), QStringLiteral("A"));
        QCOMPARE(voiceroom::initialOf(QString::fromUtf8("👍🏽x")), QString::fromUtf8("👍🏽"));
    }
};

QTEST_MAIN(TestVoicePage)
#include "tst_page.moc"
