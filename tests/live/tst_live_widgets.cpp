// The local-player picker over the fake server (stale replies dropped, the filter, a pick), and
// the sound preview's buttons.
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

#include "api/api_client.h"
#include "api/apis.h"
#include "fake_server.h"
#include "platform/preferences_store.h"
#include "screens/desktop/local_player_selector.h"
#include "screens/desktop/reminder_sound_preview.h"
#include "services/audio_service.h"
#include "services/subscription_service.h"
#include "state/app_scope.h"
#include "state/app_settings.h"
#include "widgets/toast.h"

namespace {

// Row i gets community id i + 1 and profile id firstProfile + i * step. With ("甲", 15, 3000, 9),
// row 12 is 甲12 with community id 13 and profile id 3108.
QJsonArray playersOf(const QString& prefix, int n, qint64 firstProfile, qint64 step) {
    QJsonArray out;
    for (int i = 0; i < n; ++i)
        out.append(QJsonObject{{"id", i + 1},
                               {"name", QStringLiteral("%1%2").arg(prefix).arg(i)},
                               {"profile_id", firstProfile + i * step}});
    return out;
}

// Fifteen players with profile ids 3000, 3009 ... 3126, and one without a profile id.
QJsonArray firstCommunity() {
    QJsonArray out = playersOf("甲", 15, 3000, 9);
    out.append(QJsonObject{{"id", 120}, {"name", "无号"}});
    return out;
}

// Members are built in the order declared, and the order matters: the server listens inside the
// client's initializer, so its port is known when the base URL is taken, and the settings load
// from a store in the temporary directory.
struct Fixture {
    QTemporaryDir dir;
    FakeServer server;
    PreferencesStore store{dir.path() + QStringLiteral("/prefs.ini")};
    std::unique_ptr<AppSettings> settings{AppSettings::load(store)};
    ApiClient client{server.listen() ? server.baseUrl() : QString(), dir.path() + QStringLiteral("/.cookies/"),
                     ApiTimeouts{3000, 3000, 3000}};
    Apis apis{client};
    AudioService audio;
    std::unique_ptr<AppScope> scope;
    // Reply delay in milliseconds by community slug. The players route reads it at each request,
    // so a test can slow a community down midway; a slug that is not in it gets 0.
    QHash<QString, int> delays;

    Fixture() {
        PreferencesStore::setInstance(&store);
        server.reply("GET", "/api/communities",
                     FakeReply::ok(QJsonArray{QJsonObject{{"slug", "a"}, {"name", "甲群"}, {"display_name", "甲社区"}},
                                              QJsonObject{{"slug", "b"}, {"name", "乙群"}}}));
        // Slug "a" gets the sixteen players of firstCommunity(); anything else gets 乙0 to 乙2 with
        // profile ids 9000 to 9002.
        server.route("GET", "/api/players", [this](const FakeRequest& r) {
            const QString slug = r.q("community");
            const QJsonArray list = slug == "a" ? firstCommunity() : playersOf("乙", 3, 9000, 1);
            return FakeReply::ok(list).delayed(delays.value(slug));
        });
        scope = std::make_unique<AppScope>(*settings, client, apis, audio);
    }
    // The scope goes first, while the settings, client and services it was given still exist. The
    // wait then runs the event loop until no reply is left under the client, so none finishes
    // while the members are being destroyed.
    ~Fixture() {
        scope.reset();
        QTRY_VERIFY_WITH_TIMEOUT(client.findChildren<QNetworkReply*>().isEmpty(), 10000);
    }
};

QDialog* openedDialog(QWidget* selector) {
    return selector->findChild<QDialog*>(QString::fromLatin1(LocalPlayerSelector::kDialogName));
}

// An item's text may run over several lines; only the first, the player's name, is compared.
QStringList listed(QDialog* d) {
    QStringList out;
    auto* list = d->findChild<QListWidget*>("playerList");
    for (int i = 0; i < list->count(); ++i) out << list->item(i)->text().section(u'\n', 0, 0);
    return out;
}

}  // namespace

// Each test declares its Fixture before its widgets, so the widgets are destroyed while the scope,
// settings and server are still there.
class TestLiveWidgets : public QObject {
    Q_OBJECT

private slots:
    void withoutAChoice() {
        Fixture f;
        LocalPlayerSelector sel;
        QCOMPARE(sel.findChild<QPushButton*>("pickLocalPlayer")->text(), QStringLiteral("从群体选择自己的账号"));
        // The selector is never shown here, so isVisible() would be false for any child;
        // isHidden() tells whether the button itself was hidden.
        QVERIFY(sel.findChild<QPushButton*>("clearLocalPlayer")->isHidden());
        QCOMPARE(sel.findChild<QLabel*>("localPlayerStatus")->text(), QStringLiteral("选择后，仅在自己空闲时提醒。"));
    }

    void latestCommunityWinsAndFilterApplies() {
        Fixture f;
        f.settings->setLocalPlayer(std::nullopt, {}, QStringLiteral("gone"));
        LocalPlayerSelector sel;
        sel.show();
        QTest::mouseClick(sel.findChild<QPushButton*>("pickLocalPlayer"), Qt::LeftButton);
        QDialog* d = openedDialog(&sel);
        QVERIFY(d);
        QCOMPARE(d->windowTitle(), QStringLiteral("选择本人游戏账号"));
        // The stored community is gone: the first one is preselected.
        QTRY_COMPARE(listed(d).size(), 16);
        auto* box = d->findChild<QComboBox*>("communityBox");
        // The box prefers display_name (甲社区) to name (甲群).
        QCOMPARE(box->currentText(), QStringLiteral("甲社区"));

        // Typing 12 finds a name with 12, a profile id with 12 (3126) and a community id with 12.
        d->findChild<QLineEdit*>("playerQuery")->setText(QStringLiteral("12"));
        // 甲11 has community id 12 but is not expected, because it also has a profile id, 3099. The
        // community id counts only for a player without one, such as 无号 with 120.
        QCOMPARE(listed(d), (QStringList{"甲12", "甲14", "无号"}));
        d->findChild<QLineEdit*>("playerQuery")->setText(QStringLiteral("甲1"));
        // 甲1 itself and 甲10 to 甲14.
        QCOMPARE(listed(d).size(), 6);
        d->findChild<QLineEdit*>("playerQuery")->clear();

        // A slow reply for the first choice arrives after the second's: the second's stays.
        f.delays.insert("a", 400);
        // Emitting the signal stands in for the user's choice; the emission alone does not move
        // the box's current index.
        box->activated(1);  // b
        QTRY_COMPARE(listed(d).size(), 3);
        box->activated(0);  // a, slow
        box->activated(1);  // b again, fast
        QTRY_COMPARE(listed(d), (QStringList{"乙0", "乙1", "乙2"}));
        // Longer than the 400 ms delay, so the slow reply has come in by the next check. Without
        // the wait, the check could pass before a stale list had its chance to replace this one.
        QTest::qWait(600);
        QCOMPARE(listed(d), (QStringList{"乙0", "乙1", "乙2"}));
        QVERIFY(!d->findChild<QProgressBar*>()->isVisible());
    }

    void aPickIsStoredAndShown() {
        Fixture f;
        // No community is live, so the picked player sits in no room, and the status label below
        // must say idle.
        f.server.reply("GET", "/api/live-status", FakeReply::ok(QJsonObject{{"communities", QJsonArray{}}}));
        LocalPlayerSelector sel;
        sel.show();
        QTest::mouseClick(sel.findChild<QPushButton*>("pickLocalPlayer"), Qt::LeftButton);
        // The dialog is deleted once a player is picked; the guarded pointer turns null then,
        // where a plain one would dangle.
        QPointer<QDialog> d = openedDialog(&sel);
        QTRY_COMPARE(listed(d).size(), 16);
        auto* list = d->findChild<QListWidget*>("playerList");
        emit list->itemClicked(list->item(2));
        QTRY_VERIFY(d.isNull());
        // Row 2 of the first community: 3000 + 2 * 9 = 3018.
        QCOMPARE(f.settings->localProfileId, std::optional<qint64>(3018));
        QCOMPARE(f.settings->localPlayerName, QStringLiteral("甲2"));
        QCOMPARE(f.settings->localPlayerCommunity, QStringLiteral("a"));
        QCOMPARE(sel.findChild<QPushButton*>("pickLocalPlayer")->text(), QStringLiteral("甲2 · ID 3018"));
        QVERIFY(!sel.findChild<QPushButton*>("clearLocalPlayer")->isHidden());
        QCOMPARE(sel.findChild<QLabel*>("localPlayerStatus")->text(),
                 QStringLiteral("本人空闲，可接收符合条件的新提醒。"));

        QTest::mouseClick(sel.findChild<QPushButton*>("clearLocalPlayer"), Qt::LeftButton);
        // Checked without waiting: clearing has to take effect within the click.
        QCOMPARE(f.settings->localProfileId, std::nullopt);
        QCOMPARE(sel.findChild<QPushButton*>("pickLocalPlayer")->text(), QStringLiteral("从群体选择自己的账号"));
    }

    void closingWhileLoadingChangesNothing() {
        Fixture f;
        f.delays.insert("a", 300);
        LocalPlayerSelector sel;
        sel.show();
        QTest::mouseClick(sel.findChild<QPushButton*>("pickLocalPlayer"), Qt::LeftButton);
        QPointer<QDialog> d = openedDialog(&sel);
        // Closing only after the request has reached the server makes sure a reply is still on its
        // way, 300 ms late; the 500 ms wait below outlasts it.
        QTRY_COMPARE(f.server.count("/api/players"), 1);
        d->reject();
        QTRY_VERIFY(d.isNull());
        QTest::qWait(500);
        QCOMPARE(f.settings->localProfileId, std::nullopt);
    }

    void noCommunities() {
        Fixture f;
        f.server.reply("GET", "/api/communities", FakeReply::ok(QJsonArray{}));
        LocalPlayerSelector sel;
        sel.show();
        QTest::mouseClick(sel.findChild<QPushButton*>("pickLocalPlayer"), Qt::LeftButton);
        QDialog* d = openedDialog(&sel);
        // With no community there is no players request whose end could hide the bar, so the empty
        // community list has to end the loading by itself.
        QTRY_VERIFY(!d->findChild<QProgressBar*>()->isVisible());
        QCOMPARE(d->findChild<QComboBox*>("communityBox")->count(), 0);
        QCOMPARE(d->findChild<QComboBox*>("communityBox")->placeholderText(), QStringLiteral("选择群体"));
        QVERIFY(listed(d).isEmpty());
        QCOMPARE(f.server.count("/api/players"), 0);
    }

    void previewPlaysWhateverTheSettings() {
        Fixture f;
        f.settings->setSoundEnabled(false);
        ReminderSoundPreview preview;
        auto* beep = preview.findChild<QPushButton*>("previewAlert");
        auto* voice = preview.findChild<QPushButton*>("previewVoice");
        QCOMPARE(beep->text(), QStringLiteral("试听进人滴声"));
        QCOMPARE(voice->text(), QStringLiteral("试听盯人招募语音"));
        // The button texts above need no sound, so they are checked even where the playback part
        // is skipped.
        if (qEnvironmentVariable("VELKARO_SOUND_SERVER") != QLatin1String("1"))
            QSKIP("needs the test command's sound server (scripts/with-keyring)");
        QTest::mouseClick(voice, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(f.audio.isPlaying(), 5000);
        QTest::mouseClick(beep, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(f.audio.isPlaying(), 5000);
    }

    // With no sound server and no sound card nothing can be heard: 试听 says so instead of
    // staying silent, and no output is searched for (that search prints the sound cards'
    // library's failures to the terminal).
    void previewSaysWhenNoSoundCanBeHeard() {
        QFile cards(QStringLiteral("/proc/asound/cards"));
        // Skips only if the file could be read, held something and does not say there are no
        // cards. pos() is above 0 only after readAll() has read something, so a missing or empty
        // file counts as no card.
        if (cards.open(QIODevice::ReadOnly) && !cards.readAll().contains("no soundcards") && cards.pos() > 0)
            QSKIP("this machine has a sound card");
        const QByteArray server = qgetenv("PULSE_SERVER"), runtime = qgetenv("XDG_RUNTIME_DIR");
        // The environment belongs to the whole process. The guard also runs when a failed check
        // returns early, and being declared before the fixture and the window, it runs after both
        // are gone.
        const auto restore = qScopeGuard([&] {
            qputenv("PULSE_SERVER", server);
            qputenv("XDG_RUNTIME_DIR", runtime);
        });
        QTemporaryDir noServer;
        // Without PULSE_SERVER, a PulseAudio client looks for its socket under XDG_RUNTIME_DIR, so
        // that is pointed at an empty directory too. Both are set before the Fixture builds its
        // AudioService.
        qunsetenv("PULSE_SERVER");
        qputenv("XDG_RUNTIME_DIR", noServer.path().toUtf8());
        Fixture f;
        QWidget window;
        // The window owns the preview and deletes it as its child.
        auto* preview = new ReminderSoundPreview(f.audio, &window);
        window.resize(480, 200);
        window.show();
        for (const char* button : {"previewAlert", "previewVoice"}) {
            QTest::mouseClick(preview->findChild<QPushButton*>(button), Qt::LeftButton);
            QTRY_VERIFY(Toast::current(&window));
            QCOMPARE(Toast::current(&window)->message(), QStringLiteral("没有可用的声音设备，无法试听"));
            QVERIFY(!f.audio.isPlaying());
            // Both buttons give the same message, so a toast left over from the first would
            // satisfy the second round's wait without the second button having done anything.
            delete Toast::current(&window);
        }
    }
};

// Widgets need a QApplication, which this macro creates and the guiless one does not.
QTEST_MAIN(TestLiveWidgets)
#include "tst_live_widgets.moc"
