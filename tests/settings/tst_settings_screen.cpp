/*
 * Operates the desktop settings screen as a user would and checks that a change reaches the stored
 * settings, the providers, the fake server and the visible texts. A test takes a fixture, opens a
 * Page, selects a section by its index, finds widgets by object name and clicks or types, then
 * compares toast, subtitle and setting. The server tests go furthest, since one save has to move
 * client, login state, community list, push channel and caches to another address. Settings that a
 * page shows on opening must be set before the page or section is made, and process-wide state
 * such as the theme, the push channel or the launch operations is put back at the end.
 */
#include <QAbstractButton>
#include <QApplication>
#include <QCoro/QCoroTimer>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <QWebSocket>
#include <cmath>

#include "screens/desktop/desktop_settings_screen.h"
#include "screens/login/log_viewer_screen.h"
#include "services/live_push.h"
#include "services/subscription_service.h"
#include "escape_checks.h"
#include "settings_fixture.h"
#include "state/community_provider.h"
#include "theme/app_theme.h"
#include "theme/theme_provider.h"
#include "widget_checks.h"
#include "widgets/kit_style.h"
#include "widgets/navigator.h"
#include "widgets/page_kit.h"
#include "widgets/toast.h"

namespace {

// Looks through all widgets of the application, so the dialog's parent does not matter, and skips
// hidden ones, so a closed dialog not yet deleted is not found. The cast goes by the name alone:
// ask for names that belong to a QDialog. Null when none is shown.
QDialog* shownDialog(const char* name) {
    for (QWidget* w : QApplication::allWidgets())
        if (w->objectName() == QLatin1String(name) && w->isVisible()) return static_cast<QDialog*>(w);
    return nullptr;
}

// Empty when the window has no current toast, so comparing with an empty string asserts that no
// message is up.
QString toastText(QWidget* w) {
    Toast* t = Toast::current(w->window());
    return t ? t->message() : QString();
}

// The row (tile) whose title reads `title`, inside `root`.
QWidget* tileTitled(QWidget* root, const QString& title) {
    // Returns the parent of the first matching title label, which relies on the label being a
    // direct child of its tile. Tests also use the null result to wait until a row has gone.
    for (KitLabel* l : root->findChildren<KitLabel*>(QStringLiteral("tileTitle")))
        if (l->text() == title) return l->parentWidget();
    return nullptr;
}

// Needs a tile that exists and has a subtitle; a null from tileTitled() must be caught before it
// comes here.
QString subtitleOf(QWidget* tile) {
    return tile->findChild<KitLabel*>(QStringLiteral("tileSubtitle"))->text();
}

// The screen at a fixed size, so that layouts come out alike in the tests. section() asks the
// screen anew at each call; do not keep widgets found in one section across setSection().
struct Page {
    DesktopSettingsScreen screen;
    Page() {
        screen.resize(1000, 760);
        screen.show();
    }
    QWidget* section() { return screen.sectionWidget(); }
};

// The server section's address dialog, opened with its "修改".
QDialog* openServerDialog(Page& page) {
    // A dialog that does not appear in time comes back as null, because the result of the wait is
    // dropped. The callers check the pointer with QVERIFY before they use it.
    page.screen.setSection(3);
    page.section()->findChild<QAbstractButton*>(QStringLiteral("editServerButton"))->click();
    QDialog* dialog = nullptr;
    (void)QTest::qWaitFor([&] { return (dialog = shownDialog("serverDialog")) != nullptr; });
    return dialog;
}

// The three coroutines below stand in for the launch operations of the platform. Their arguments
// are taken by value, so they live in the coroutine frame while it sleeps.
QCoro::Task<bool> answerAfter(int ms, bool value) {
    co_await QCoro::sleepFor(std::chrono::milliseconds(ms));
    co_return value;
}
QCoro::Task<> doneNow(bool) {
    co_return;
}
// The exception is thrown after the pause and reaches the caller where it awaits the task. Its
// text is what the toast has to show after "设置失败：".
QCoro::Task<> failAfter(int ms, bool) {
    co_await QCoro::sleepFor(std::chrono::milliseconds(ms));
    throw std::runtime_error("拒绝访问");
}

}  // namespace

// The section indexes used throughout are 0 for the alerts, which a new screen opens with, 1 for
// theme and text scale, 2 for launch at startup, 3 for the server, 4 for the account and 5 for the
// log. A change in their order breaks the tests in many places.
class TestSettingsScreen : public QObject {
    Q_OBJECT
private slots:
    // Saves the address of a second server and follows the consequences. The two servers give
    // different answers to the same paths, so each later check can tell which of them was asked.
    void serverSwitchRunsItsChain() {
        SettingsFixture f;
        // An account remembered for the first server.
        awaitTask(f.scope->auth().saveCredentials(SaveCredentialsRequest{
            kTestPassword, true, std::nullopt, QStringLiteral("super"), QStringLiteral("boss")}));
        // The first load ends before the switch begins, so the two cannot overlap.
        QTRY_VERIFY(!f.scope->communities().loading());

        FakeServer other;
        QVERIFY(other.listen());
        QStringList order;
        // The two handlers write their names into one list as requests come in, which gives the
        // order in which the server saw them.
        other.route("GET", QStringLiteral("/api/check-auth"), [&order](const FakeRequest&) {
            order << QStringLiteral("check-auth");
            return FakeReply::json(QJsonObject{{"loggedIn", false}});
        });
        other.route("GET", QStringLiteral("/api/communities"), [&order](const FakeRequest&) {
            order << QStringLiteral("communities");
            return FakeReply::ok(QJsonArray{QJsonObject{{"id", 9}, {"slug", "gamma"}, {"name", "伽马"}}});
        });
        other.reply("GET", QStringLiteral("/api/matches/community-winrate"),
                    FakeReply::ok(QJsonObject{{"players", QJsonArray{}}}));
        other.reply("GET", QStringLiteral("/api/group-banner"), FakeReply::ok(QJsonObject{}));
        int pushClients = 0;
        other.webSocket(QStringLiteral("/live-ws"), [&pushClients](QWebSocket*) { ++pushClients; });

        // Both caches hold answers of the first server.
        f.server.reply("GET", QStringLiteral("/api/matches/community-winrate"),
                       FakeReply::ok(QJsonObject{{"players", QJsonArray{QJsonObject{{"id", 1}}}}}));
        f.server.reply("GET", QStringLiteral("/api/group-banner"),
                       FakeReply::ok(QJsonObject{{"banner", QJsonObject{{"text", "old"}}}}));
        // These calls fill the caches: one player and one banner from the first server. Without
        // them the later empty answers would not prove that anything was cleared.
        QCOMPARE(awaitTask(f.apis.communityWinrate(1)).size(), 1);
        QVERIFY(awaitTask(f.apis.groupBanner(QStringLiteral("alpha"))).has_value());

        Page page;
        page.screen.setSection(3);
        QWidget* row = tileTitled(page.section(), QStringLiteral("服务器地址"));
        QCOMPARE(subtitleOf(row), f.server.baseUrl());
        page.section()->findChild<QAbstractButton*>(QStringLiteral("editServerButton"))->click();
        QDialog* dialog = nullptr;
        QTRY_VERIFY((dialog = shownDialog("serverDialog")));
        auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("addressField"));
        QCOMPARE(field->text(), f.server.baseUrl());
        // Typed without a scheme.
        const QString typed = QStringLiteral("  127.0.0.1:%1 ").arg(other.port());
        field->setText(typed);
        dialog->findChild<QAbstractButton*>(QStringLiteral("saveButton"))->click();

        const QString saved = QStringLiteral("http://127.0.0.1:%1").arg(other.port());
        // The toast marks the end of the switch. Setting, client address, row text, login check
        // and community list are compared right after it without waiting, so all of them must be
        // finished when it appears.
        QTRY_COMPARE(toastText(&page.screen), QStringLiteral("服务器已切换"));
        QCOMPARE(f.settings->baseUrl, saved);
        QCOMPARE(f.client.baseUrl(), saved);
        QCOMPARE(subtitleOf(tileTitled(page.section(), QStringLiteral("服务器地址"))), saved);
        // The login check goes first, the community list after it.
        QVERIFY(order.indexOf(QStringLiteral("check-auth")) == 0);
        QVERIFY(order.contains(QStringLiteral("communities")));
        QCOMPARE(f.scope->communities().communities().first().slug, QStringLiteral("gamma"));
        // The remembered password stays with the server it was saved for.
        QCOMPARE(other.count("/api/super-login"), 0);
        QCOMPARE(other.count("/api/community-login"), 0);
        // The push channel follows, and the caches answer no more for the old server.
        QCOMPARE(LivePush::instance().baseUrl().value_or(QString()), saved);
        // The address of the channel is set at once, but the WebSocket handshake takes turns of
        // the event loop, so the connection itself is waited for.
        QTRY_COMPARE(pushClients, 1);
        QCOMPARE(awaitTask(f.apis.communityWinrate(1)).size(), 0);
        QVERIFY(!awaitTask(f.apis.groupBanner(QStringLiteral("alpha"))).has_value());
        // One request at the new server shows that the empty list was really fetched from there
        // and did not come from a cache that was merely emptied.
        QCOMPARE(other.count("/api/matches/community-winrate"), 1);

        // The same address again runs the whole switch again.
        page.section()->findChild<QAbstractButton*>(QStringLiteral("editServerButton"))->click();
        QTRY_VERIFY((dialog = shownDialog("serverDialog")));
        // The field is left as the dialog filled it, so the address already in use is saved again.
        dialog->findChild<QAbstractButton*>(QStringLiteral("saveButton"))->click();
        const qsizetype before = order.size();
        // The list was asked for once by the first switch, so a count of two means that the second
        // one ran through as well, although the address did not change.
        QTRY_VERIFY(order.count(QStringLiteral("communities")) == 2 && order.size() > before);
        QTRY_VERIFY(!f.scope->communities().loading());
        LivePush::instance().connect(QString());  // off the server that goes away with the test
        // The second server is destroyed before the fixture, so the setting and the client go back
        // to the first one, which is still there when the fixture is torn down.
        f.settings->setBaseUrl(f.server.baseUrl());
        awaitTask(f.client.reconfigure(f.server.baseUrl()));
    }

    // A chip that gains " · 当前" neither grows nor moves its neighbours or the dialog's buttons,
    // which read dismiss then confirm.
    void serverDialogKeepsItsShape() {
        Kit::applyTheme(themeById(1));  // the button order and the paddings come from the style sheet
        // Runs also when a failed check returns early, so the theme does not leak into later
        // tests. Declared ahead of the fixture and the page, it fires after both are gone.
        auto restore = qScopeGuard([] { Kit::clearTheme(); });
        SettingsFixture f;
        Page page;
        QDialog* dialog = openServerDialog(page);
        QVERIFY(dialog);
        auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("addressField"));
        field->setText(QStringLiteral("http://elsewhere.invalid"));  // no chip is current
        auto* cancel = dialog->findChild<QWidget*>(QStringLiteral("cancelButton"));
        auto* save = dialog->findChild<QWidget*>(QStringLiteral("saveButton"));
        // Waits because the buttons get their final positions when the layout has had its turn.
        QTRY_VERIFY(dismissBeforeConfirm(cancel, save));
        // The dismiss is the quiet answer: the dialog's own ground shows through it, while the
        // confirm is filled.
        const AnswerColours answers = answerColours(dialog->grab().toImage(), dialog, cancel, save);
        QCOMPARE(answers.no, answers.ground);
        QVERIFY(answers.yes != answers.ground);
        const QList<QAbstractButton*> chips = dialog->findChildren<QAbstractButton*>(QStringLiteral("presetChip"));
        // Collects the dialog's size, the save button and the chips in dialog coordinates. One
        // comparison of the lists then shows both growth and movement of these.
        auto places = [&] {
            QList<QRect> out{QRect(QPoint(), dialog->size()), rectIn(save, dialog)};
            for (QAbstractButton* c : chips) out << rectIn(c, dialog);
            return out;
        };
        const QList<QRect> before = places();
        // Each click marks one chip and takes the mark from the one before, so the places are
        // compared for every chip in its marked state, with the baseline taken when none was
        // marked.
        for (QAbstractButton* chip : chips) {
            chip->click();
            QVERIFY(chip->text().endsWith(QStringLiteral(" · 当前")));
            // Gives the layout a turn. Compared at once, the places would be the old ones even if
            // the longer text was about to move something.
            QTest::qWait(20);
            QCOMPARE(places(), before);
            // The longer text fits the chip: it is drawn whole.
            QVERIFY(QFontMetrics(Kit::font(12, 600)).horizontalAdvance(chip->text()) + 18 + 10 + 8 <= chip->width());
        }
        dialog->reject();
    }

    // An address typed and Esc: the dialog stays with it; only a second Esc closes it, saving nothing.
    void serverDialogEscKeepsTheTypedAddress() {
        SettingsFixture f;
        Page page;
        QDialog* dialog = openServerDialog(page);
        QVERIFY(dialog);
        auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("addressField"));
        // Emptied first, because the dialog opens with the current address and the typed text
        // should stand alone.
        field->clear();
        const QString failure = escapeKeepsTypedText(dialog, field, QStringLiteral("192.168.1.20:8787"));
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        QTRY_VERIFY(!shownDialog("serverDialog"));
        QCOMPARE(f.settings->baseUrl, f.server.baseUrl());
    }

    // Covers how the chips and the field follow each other, and the two ways to leave the dialog
    // without a change: cancel, and save with a blank address.
    void serverDialogPresetsAndCancel() {
        SettingsFixture f;
        Page page;
        QDialog* dialog = openServerDialog(page);
        QVERIFY(dialog);
        auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("addressField"));
        const QList<QAbstractButton*> chips = dialog->findChildren<QAbstractButton*>(QStringLiteral("presetChip"));
        // Chips and presets are paired by position from here on: chips[1] belongs to presets[1].
        QCOMPARE(chips.size(), 3);
        const auto presets = DesktopSettingsScreen::serverPresets();
        QVERIFY(presets[0].address.startsWith(QLatin1String("https://")));
        QCOMPARE(presets[1].address, QStringLiteral("http://127.0.0.1"));
        chips[1]->click();
        QCOMPARE(field->text(), presets[1].address);
        QCOMPARE(chips[1]->text(), presets[1].label + QStringLiteral(" · 当前"));
        QCOMPARE(chips[0]->text(), presets[0].label);
        field->setText(presets[1].address + QStringLiteral("/"));
        QCOMPARE(chips[1]->text(), presets[1].label);
        field->setText(QStringLiteral(" ") + presets[0].address + QStringLiteral(" "));
        QCOMPARE(chips[0]->text(), presets[0].label + QStringLiteral(" · 当前"));
        // Cancelled: nothing changes.
        dialog->findChild<QAbstractButton*>(QStringLiteral("cancelButton"))->click();
        QTRY_VERIFY(!shownDialog("serverDialog"));
        QCOMPARE(f.settings->baseUrl, f.server.baseUrl());

        // Saved blank: nothing either, and no message.
        const int checks = f.server.count("/api/check-auth");
        page.section()->findChild<QAbstractButton*>(QStringLiteral("editServerButton"))->click();
        QTRY_VERIFY((dialog = shownDialog("serverDialog")));
        dialog->findChild<QLineEdit*>(QStringLiteral("addressField"))->setText(QStringLiteral("   "));
        dialog->findChild<QAbstractButton*>(QStringLiteral("saveButton"))->click();
        QTRY_VERIFY(!shownDialog("serverDialog"));
        // Nothing is expected to happen, so there is no condition to wait for; the pause gives an
        // unwanted request or toast the time to appear.
        QTest::qWait(50);
        QCOMPARE(f.settings->baseUrl, f.server.baseUrl());
        QCOMPARE(f.server.count("/api/check-auth"), checks);
        QCOMPARE(toastText(&page.screen), QString());
    }

    // "12" is limited to 10 and "-3" to 0, which turns the filter off just as an empty field does.
    // "abc" is refused and leaves the 6.5 set before. 7.25 is stored in full, while the message
    // shows one decimal, 7.3.
    void thresholdSavesOnEnterOnly_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<double>("saved");
        QTest::addColumn<QString>("message");
        QTest::newRow("empty") << "" << 0.0 << "已关闭均分过滤";
        QTest::newRow("above ten") << "12" << 10.0 << "已设为只提醒均分 ≥ 10.0 的房间";
        QTest::newRow("negative") << "-3" << 0.0 << "已关闭均分过滤";
        QTest::newRow("letters") << "abc" << 6.5 << "请输入数字";
        QTest::newRow("blanks around") << " 7.25 " << 7.25 << "已设为只提醒均分 ≥ 7.3 的房间";
    }
    void thresholdSavesOnEnterOnly() {
        QFETCH(QString, typed);
        QFETCH(double, saved);
        QFETCH(QString, message);
        SettingsFixture f;
        // Set before the page is made, because the field takes its text from the setting when it
        // is built. The rows that save something all end at another value, so a missing save is
        // noticed.
        f.settings->setMinAvgScoreAlert(6.5);
        Page page;
        QWidget* tile = page.section()->findChild<QWidget*>(QStringLiteral("thresholdTile"));
        auto* field = tile->findChild<QLineEdit*>();
        QCOMPARE(field->text(), QStringLiteral("6.5"));
        QCOMPARE(subtitleOf(tile), QStringLiteral("只提醒平均分 ≥ 6.5 的房间"));
        field->setText(typed);
        QCOMPARE(f.settings->minAvgScoreAlert, 6.5);  // typing alone saves nothing
        // A key click is delivered directly, so the setting and the toast can be compared without
        // waiting.
        QTest::keyClick(field, Qt::Key_Return);
        QCOMPARE(f.settings->minAvgScoreAlert, saved);
        QCOMPARE(toastText(&page.screen), message);
        if (saved == 0) QCOMPARE(subtitleOf(tile), QStringLiteral("0 = 不过滤（所有房间都提醒）"));
        // The field keeps what was typed while the section stays; opened anew it starts from the value.
        QCOMPARE(field->text(), typed);
        // Leaving the section and coming back builds the field anew, so it is looked up again and
        // the earlier pointers are not used any more.
        page.screen.setSection(1);
        page.screen.setSection(0);
        const QString fresh =
            page.section()->findChild<QWidget*>(QStringLiteral("thresholdTile"))->findChild<QLineEdit*>()->text();
        // A value above zero is shown with one decimal, so "12" comes back as "10.0". Zero comes
        // back as an empty field, not as "0.0".
        QCOMPARE(fresh, saved > 0 ? QString::number(saved, 'f', 1) : QString());
    }

    void watchNamesSaveTrimmed() {
        SettingsFixture f;
        Page page;
        QWidget* tile = page.section()->findChild<QWidget*>(QStringLiteral("watchTile"));
        auto* field = tile->findChild<QLineEdit*>();
        QCOMPARE(subtitleOf(tile), QStringLiteral("填写后：只有房间里有这些人（可多个）才提醒"));
        field->setText(QStringLiteral("  SkyFox,IronWolf  "));
        QTest::keyClick(field, Qt::Key_Return);
        // Blanks are cut at the two ends alone; the comma-separated names between them are stored
        // as typed.
        QCOMPARE(f.settings->watchNames, QStringLiteral("SkyFox,IronWolf"));
        QCOMPARE(toastText(&page.screen), QStringLiteral("已保存，含指定玩家的房间才提醒"));
        QCOMPARE(subtitleOf(tile), QStringLiteral("当前盯：SkyFox,IronWolf"));
        // Blanks alone trim to an empty text, which removes the filter and has a message of its
        // own.
        field->setText(QStringLiteral("   "));
        QTest::keyClick(field, Qt::Key_Return);
        QCOMPARE(f.settings->watchNames, QString());
        QCOMPARE(toastText(&page.screen), QStringLiteral("已清空盯人过滤"));
    }

    void alertSwitchesAndSubscriptions() {
        SettingsFixture f;
        f.server.reply("GET", QStringLiteral("/api/live-status"), FakeReply::ok(QJsonObject{}));
        Page page;
        auto* sound = page.section()->findChild<QAbstractButton*>(QStringLiteral("soundSwitch"));
        // Compared with the setting instead of a fixed value, so the test holds whichever state is
        // the default.
        QCOMPARE(sound->isChecked(), f.settings->soundEnabled);
        sound->click();
        QCOMPARE(f.settings->soundEnabled, sound->isChecked());
        auto* group = page.section()->findChild<QWidget*>(QStringLiteral("subscriptionGroup"));
        QCOMPARE(group->findChild<KitLabel*>(QStringLiteral("groupTitle"))->text(),
                 QStringLiteral("我的订阅（0 个群体）"));
        QVERIFY(group->findChild<KitLabel*>(QStringLiteral("noSubscriptions")));

        // Subscribed through the service and not through the page, so the group must react to
        // changes made elsewhere. It stays the same widget while its title and rows are renewed,
        // which is why rows are looked up afresh each time.
        awaitTask(f.scope->subscriptions().subscribe(QStringLiteral("alpha")));
        awaitTask(f.scope->subscriptions().subscribe(QStringLiteral("beta")));
        QTRY_COMPARE(group->findChild<KitLabel*>(QStringLiteral("groupTitle"))->text(),
                     QStringLiteral("我的订阅（2 个群体）"));
        QVERIFY(tileTitled(group, QStringLiteral("alpha")));
        tileTitled(group, QStringLiteral("alpha"))
            ->findChild<QAbstractButton*>(QStringLiteral("unsubscribeButton"))
            ->click();
        QTRY_COMPARE(f.scope->subscriptions().subscribed(), QStringList{QStringLiteral("beta")});
        QTRY_VERIFY(!tileTitled(group, QStringLiteral("alpha")));
        tileTitled(group, QStringLiteral("beta"))
            ->findChild<QAbstractButton*>(QStringLiteral("unsubscribeButton"))
            ->click();
        // With the last subscription removed the service has to stop running, and the placeholder
        // for an empty list has to come back.
        QTRY_VERIFY(!f.scope->subscriptions().running());
        QTRY_VERIFY(group->findChild<KitLabel*>(QStringLiteral("noSubscriptions")));
    }

    void themesAndTextScale() {
        SettingsFixture f;
        // Starts without a theme chosen by the user, as the restore button must be hidden then.
        // The scale of 1.1 is set before the page for the same reason as other settings: the
        // section reads it when built.
        awaitTask(f.scope->theme().setOverride(std::nullopt));
        f.settings->setUiScale(1.1);
        Page page;
        page.screen.setSection(1);
        QWidget* section = page.section();
        // A scale none of the segments has shows the automatic one.
        QVERIFY(section->findChild<QAbstractButton*>(QStringLiteral("scale_自动"))->isChecked());
        section->findChild<QAbstractButton*>(QStringLiteral("scale_125%"))->click();
        QCOMPARE(f.settings->uiScale, 1.25);
        QVERIFY(section->findChild<QAbstractButton*>(QStringLiteral("scale_125%"))->isChecked());
        QVERIFY(!section->findChild<QAbstractButton*>(QStringLiteral("scale_自动"))->isChecked());

        auto* restore = section->findChild<QAbstractButton*>(QStringLiteral("restoreThemeButton"));
        QVERIFY(!restore->isVisibleTo(section));
        auto* grid = section->findChild<QWidget*>(QStringLiteral("themeGrid"));
        const AppThemeDef& third = appThemes().at(2);
        // The third tile, in the first row whatever the width.
        const int cols = std::max(1, int(std::ceil((grid->width() + 10) / 140.0)));
        // The grid's own division is repeated to find the middle of the third tile. For a width of
        // 700, ceil(710 / 140) gives 6 columns of (700 - 50) / 6 = 108.3, so the click lands at x
        // = 2 * 118.3 + 54.2, cut to 290.
        const double w = (grid->width() - (cols - 1) * 10) / double(cols);
        QTest::mouseClick(grid, Qt::LeftButton, {}, QPoint(int(2 * (w + 10) + w / 2), 40));
        QTRY_COMPARE(f.scope->theme().overrideId().value_or(-1), third.id);
        QCOMPARE(toastText(&page.screen), QStringLiteral("已切换主题：") + third.name);
        QTRY_VERIFY(restore->isVisibleTo(section));
        restore->click();
        QTRY_VERIFY(!f.scope->theme().overrideId());
        // The key itself has to be gone from the preferences; a leftover entry could bring the
        // theme back at the next start.
        QVERIFY(!PreferencesStore::instance().contains(ThemeProvider::kOverrideKey));
        QTRY_VERIFY(!restore->isVisibleTo(section));
    }

    void launchAtStartup() {
        SettingsFixture f;
        // The operations are static and outlive the page, so the platform's own are kept here and
        // put back at the end for the tests that follow.
        const StartupLaunchOps platformOps = DesktopSettingsScreen::startupLaunchOps();
        {
            // Without the platform's operations the switch says so and stays off.
            DesktopSettingsScreen::setStartupLaunchOps({});
            Page page;
            page.screen.setSection(2);
            auto* sw = page.section()->findChild<QAbstractButton*>(QStringLiteral("launchSwitch"));
            QVERIFY(!sw->isEnabled());
            // The subtitle must not be empty, so that the user learns why the switch is disabled.
            // Its wording is left open.
            QVERIFY(!subtitleOf(tileTitled(page.section(), QStringLiteral("开机自动启动"))).isEmpty());
        }
        int sets = 0;
        bool failNext = false;
        // The stored state is "on" but arrives after 150 ms, which leaves time to check the switch
        // while the answer is still unknown.
        DesktopSettingsScreen::setStartupLaunchOps({[] { return answerAfter(150, true); },
                                                    [&sets, &failNext](bool on) {
                                                        ++sets;
                                                        // The lambda is no coroutine itself: it picks one of
                                                        // two and returns its task. The call is counted
                                                        // before that choice, so a failing one counts as
                                                        // well.
                                                        if (failNext) return failAfter(20, on);
                                                        return doneNow(on);
                                                    }});
        Page page;
        page.screen.setSection(2);
        auto* sw = page.section()->findChild<QAbstractButton*>(QStringLiteral("launchSwitch"));
        // Until the status is known the switch is off and cannot be used.
        QVERIFY(!sw->isEnabled());
        QVERIFY(!sw->isChecked());
        QTRY_VERIFY(sw->isEnabled());
        QVERIFY(sw->isChecked());
        sw->click();
        // The operation is called once for the click, and then the switch goes from on to off.
        QTRY_COMPARE(sets, 1);
        QTRY_VERIFY(!sw->isChecked());
        // The next click asks for "on" and is refused after 20 ms. The switch has to end at off,
        // the state that still holds, and not at the one that was wanted.
        failNext = true;
        sw->click();
        QTRY_COMPARE(toastText(&page.screen), QStringLiteral("设置失败：拒绝访问"));
        QVERIFY(!sw->isChecked());
        // The replaced operations hold references to the two local variables, so they must be out
        // of use before these go.
        DesktopSettingsScreen::setStartupLaunchOps(platformOps);
    }

    // The switch over the desktop service itself: the autostart entry in this test's own home
    // comes with it and goes with it, and a new page reads it back.
    void launchAtStartupThroughTheDesktop() {
        SettingsFixture f;
        QVERIFY(DesktopSettingsScreen::startupLaunchOps().set);
        const QDir autostart(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                             QStringLiteral("/autostart"));
        // The test is about to create and remove a real autostart entry, so it stops here unless
        // the directory lies under the home directory in use.
        QVERIFY2(autostart.absolutePath().startsWith(QDir::homePath()), "not the test's own home");
        const auto entries = [&autostart] { return autostart.entryList({QStringLiteral("*.desktop")}, QDir::Files); };
        // Starting from no entry lets the test take the first one found later as the one made by
        // the switch.
        QVERIFY(entries().isEmpty());
        {
            Page page;
            page.screen.setSection(2);
            auto* sw = page.section()->findChild<QAbstractButton*>(QStringLiteral("launchSwitch"));
            QTRY_VERIFY(sw->isEnabled());
            QVERIFY(!sw->isChecked());
            sw->click();
            QTRY_COMPARE(entries().size(), 1);
            QFile file(autostart.filePath(entries().first()));
            QVERIFY(file.open(QIODevice::ReadOnly));
            // The entry has to name the running executable, here the test program, or the desktop
            // would start something else at login.
            QVERIFY(QString::fromUtf8(file.readAll())
                        .contains(QFileInfo(QCoreApplication::applicationFilePath()).fileName()));
            QVERIFY(sw->isChecked());
        }
        // The first page is gone by now, so the state shown here was read back from the desktop
        // and not remembered by a widget.
        Page page;
        page.screen.setSection(2);
        auto* sw = page.section()->findChild<QAbstractButton*>(QStringLiteral("launchSwitch"));
        QTRY_VERIFY(sw->isEnabled());
        QVERIFY(sw->isChecked());
        sw->click();
        QTRY_VERIFY(entries().isEmpty());
        QVERIFY(!sw->isChecked());
    }

    void accountRowFollowsTheLogin() {
        SettingsFixture f;
        // Restoring first settles the login state, so the row shows the guest before anything is
        // clicked.
        awaitTask(f.scope->auth().restore());
        Page page;
        page.screen.setSection(4);
        QVERIFY(tileTitled(page.section(), QStringLiteral("游客模式")));
        page.section()->findChild<QAbstractButton*>(QStringLiteral("loginButton"))->click();
        QTRY_VERIFY(shownDialog("loginDialog"));
        shownDialog("loginDialog")->reject();
        // Logs in through the provider after the dialog was dismissed. The row has to follow the
        // state itself, whoever changed it.
        awaitTask(f.scope->auth().superLogin(QStringLiteral("boss"), kTestPassword));
        QTRY_VERIFY(tileTitled(page.section(), QStringLiteral("boss")));
        QCOMPARE(subtitleOf(tileTitled(page.section(), QStringLiteral("boss"))), QStringLiteral("超级管理员"));
        page.section()->findChild<QAbstractButton*>(QStringLiteral("logoutButton"))->click();
        QTRY_COMPARE(toastText(&page.screen), QStringLiteral("已退出登录"));
        // Not waited for: when the toast is up, the row must already show the guest again.
        QVERIFY(tileTitled(page.section(), QStringLiteral("游客模式")));
    }

    void aboutOpensTheLog() {
        SettingsFixture f;
        Navigator root;
        // The log button pushes its page onto the navigator registered here, so it has to be set
        // before the click. The log viewer must then be on top of it.
        Navigator::setRoot(&root);
        auto* page = new DesktopSettingsScreen;
        root.setHome(page);
        root.resize(1000, 700);
        root.show();
        page->setSection(5);
        page->sectionWidget()->findChild<QAbstractButton*>(QStringLiteral("openLogButton"))->click();
        QVERIFY(qobject_cast<LogViewerScreen*>(root.top()));
        // The registration is static while the navigator is a local variable, so it is taken back
        // before the navigator is destroyed and the pointer left dangling.
        Navigator::setRoot(nullptr);
    }
};

QTEST_MAIN(TestSettingsScreen)
#include "tst_settings_screen.moc"
