// Renders the administration hub and its eight pages with the development server's data, as PNG
// files in the folder named by VELKARO_SCREENSHOTS (scripts/screenshots sets it).
#include <QDir>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>

#include "admin_fixture.h"
#include "screens/admin/admin_panel_screen.h"
#include "screens/admin/admin_settings_screen.h"
#include "screens/admin/admin_tools_screen.h"
#include "screens/admin/announcement_screen.h"
#include "screens/admin/batch_winrate_screen.h"
#include "screens/admin/player_admin_screen.h"
#include "screens/admin/score_history_screen.h"
#include "screens/admin/submissions_screen.h"
#include "screens/login/login_screen.h"
#include "base/zone.h"
#include "theme/app_theme.h"
#include "widgets/kit_style.h"
#include "widgets/navigator.h"

// Turns live administration pages into PNG files, with a few checks along the way. A slot first
// calls open(), which builds a new AdminFixture with a chosen community and theme; page() then
// shows one screen in the fixture's window, the slot waits until it has stopped loading, and
// save() writes the whole window to the folder. Dialogs and sheets are windows of their own, so
// the slots grab those directly. cleanup() drains and destroys the fixture after a slot, so the
// next starts with a new server and session. Without the folder variable nothing runs.
class TestAdminScreenshots : public QObject {
    Q_OBJECT

    QString dir_;
    // Null until open() builds it and again after cleanup(), so a slot must call open() before
    // page() or save().
    std::unique_ptr<AdminFixture> f_;

    // Pass false for `login` where the logged-out state is the subject, as the hub and the failed
    // log-in need. The theme belongs to the whole process, not to the fixture: it stays until the
    // next open() replaces it.
    void open(int theme, bool login = true) {
        f_ = std::make_unique<AdminFixture>();
        f_->select(QString::fromLatin1(DevFixtures::kDefaultSlug));
        if (login) f_->login();
        // A theme id: 1 the gradient look, 2 a dark theme, 22 a light one.
        Kit::applyTheme(themeById(theme));
        f_->window.resize(1000, 760);
    }

    // `name` goes without its extension. The fixed wait gives layout, fonts and late repaints time
    // to finish, since a grab takes whatever state the widgets are in. It grabs the window around
    // `w`, so anything else showing in that window lands in the picture too.
    void save(QWidget* w, const QString& name) {
        QTest::qWait(400);
        QVERIFY(w->window()->grab().save(dir_ + u'/' + name + QStringLiteral(".png")));
    }

    // The window gets its size first because AdminFixture::show() copies the window's size to the
    // page once, at that moment. A longer page asks for more height, such as 1000 by 900 for the
    // batch preview.
    template <typename Page>
    Page* page(QSize size = {1000, 760}) {
        f_->window.resize(size);
        return f_->show(new Page);
    }

private slots:
    void initTestCase() {
        dir_ = qEnvironmentVariable("VELKARO_SCREENSHOTS");
        if (dir_.isEmpty()) QSKIP("VELKARO_SCREENSHOTS is not set");
        QDir().mkpath(dir_);
    }
    // Runs after a failed slot too. Open dialogs are dismissed and replies awaited while the
    // fixture's client and server still exist; a slot that failed before open() leaves nothing to
    // drain.
    void cleanup() {
        if (f_) f_->drain();
        f_.reset();
    }

    void hub() {
        open(1, false);
        Navigator* nav = new Navigator(&f_->window);
        auto* hub = new AdminPanelScreen;
        nav->setHome(hub);
        f_->window.resize(900, 980);
        nav->resize(f_->window.size());
        f_->window.show();
        QTRY_VERIFY(f_->server.count(QStringLiteral("/api/check-auth")) >= 1);
        save(nav, QStringLiteral("admin-hub-logged-out"));
        // Launched rather than awaited: the task is still waiting for the dialog to close while
        // the code below finds it, grabs it and dismisses it.
        zone::launch(hub->ensureLogin());
        QDialog* dialog = nullptr;
        QTRY_VERIFY((dialog = shownLoginDialog(f_->window)));
        QTest::qWait(300);
        QVERIFY(dialog->grab().save(dir_ + QStringLiteral("/admin-login.png")));
        dialog->reject();
        f_->login(false);
        save(nav, QStringLiteral("admin-hub-community-admin"));
    }

    // A refused log-in whose text has no break point (10 MB cut to 300 characters): the dialog
    // keeps its width, so its tabs stay on the screen.
    void loginLongError() {
        open(1, false);
        f_->server.reply("POST", QStringLiteral("/api/super-login"),
                         FakeReply::json(QJsonObject{{QStringLiteral("success"), false},
                                                     {QStringLiteral("message"), QString(10'000'000, u'x')}},
                                         401));
        f_->window.show();
        zone::launch(showLoginDialog(&f_->window));
        QDialog* dialog = nullptr;
        QTRY_VERIFY((dialog = shownLoginDialog(f_->window)));
        auto* panel = dialog->findChild<LoginScreen*>();
        QTRY_VERIFY(panel->rememberKnown());
        panel->setSuperMode(true);
        dialog->findChild<QLineEdit*>(QStringLiteral("accountField"))->setText(QStringLiteral("admin"));
        dialog->findChild<QLineEdit*>(QStringLiteral("passwordField"))->setText(QStringLiteral("wrong"));
        panel->submit();
        QTRY_VERIFY_WITH_TIMEOUT(panel->error().has_value(), 10000);
        QTest::qWait(300);
        const QRect screen = dialog->screen()->availableGeometry();
        // A label that cannot break its text raises the dialog's minimum width, so the minimum is
        // checked as well as the actual width.
        QVERIFY2(dialog->minimumSizeHint().width() <= 440, qPrintable(QString::number(dialog->minimumSizeHint().width())));
        QVERIFY(dialog->width() <= screen.width());
        QVERIFY(dialog->grab().save(dir_ + QStringLiteral("/admin-login-long-error.png")));
        dialog->reject();
    }

    void players() {
        open(1);
        auto* p = page<PlayerAdminScreen>();
        QTRY_VERIFY(!p->loading());
        save(p, QStringLiteral("admin-players"));
        // Takes the first player without a check, so the development data must hold at least one
        // in the default community.
        p->openEditSheet(p->players().first());
        PlayerEditSheet* sheet = nullptr;
        QTRY_VERIFY((sheet = qobject_cast<PlayerEditSheet*>(admin::Sheet::open(QStringLiteral("playerEditSheet")))));
        QTRY_VERIFY(!sheet->detailLoading());
        sheet->pickColor(QStringLiteral("#3b82f6"));
        QTest::qWait(300);
        QVERIFY(sheet->grab().save(dir_ + QStringLiteral("/admin-player-edit.png")));
        sheet->reject();
        QTRY_VERIFY(!p->loading());
        p->openAddSheet();
        PlayerAddSheet* add = nullptr;
        QTRY_VERIFY((add = qobject_cast<PlayerAddSheet*>(admin::Sheet::open(QStringLiteral("playerAddSheet")))));
        add->queryField()->setText(QStringLiteral("风"));
        awaitTask(add->doSearch());
        // A search that finds nobody still gives a picture, just with no candidate chosen.
        if (add->candidates() && !add->candidates()->isEmpty()) add->pick(add->candidates()->first());
        QTest::qWait(300);
        QVERIFY(add->grab().save(dir_ + QStringLiteral("/admin-player-add.png")));
        add->reject();
    }

    void submissions() {
        open(8);
        auto* p = page<SubmissionsScreen>();
        QTRY_VERIFY(!p->loading());
        save(p, QStringLiteral("admin-submissions"));
        zone::launch(p->reject(p->pending().first()));
        QTRY_VERIFY(admin::openDialog(QStringLiteral("驳回上报")));
        QTest::qWait(200);
        QVERIFY(admin::openDialog(QStringLiteral("驳回上报"))
                    ->grab()
                    .save(dir_ + QStringLiteral("/admin-reject-dialog.png")));
        // Dismissing the question ends the launched reject() without a decision.
        admin::openDialog(QStringLiteral("驳回上报"))->reject();
    }

    void batch() {
        open(1);
        auto* p = page<BatchWinrateScreen>({1000, 900});
        p->minGamesField()->setText(QStringLiteral("1"));
        p->previewPressed();
        QTRY_VERIFY(!p->loading());
        save(p, QStringLiteral("admin-batch-winrate"));
    }

    void announcementAndSettings() {
        open(2);
        auto* a = page<AnnouncementScreen>();
        QTRY_VERIFY(!a->loading());
        // The added line is only typed, not saved, so the picture shows the form with its save
        // button active.
        a->editor()->appendPlainText(QStringLiteral("\n周六晚上有比赛，记得报名。"));
        save(a, QStringLiteral("admin-announcement-dark"));
        // Pages share one window and save() grabs all of it, so the finished page goes before the
        // next is shown over it.
        delete a;
        auto* s = page<AdminSettingsScreen>({1000, 1000});
        QTRY_VERIFY(!s->loading());
        save(s, QStringLiteral("admin-settings-dark"));
    }

    void historyReportsTools() {
        open(1);
        auto* h = page<ScoreHistoryScreen>();
        QTRY_VERIFY(!h->loading());
        save(h, QStringLiteral("admin-score-history"));
        delete h;
        auto* r = page<ReportsScreen>();
        QTRY_VERIFY(!r->loading());
        save(r, QStringLiteral("admin-reports"));
        delete r;
        auto* t = page<AdminToolsScreen>();
        QTRY_VERIFY(!t->loading());
        save(t, QStringLiteral("admin-tools"));
    }
};

// The moc output is included below because the Q_OBJECT class is defined in this source file and
// not in a header.
QTEST_MAIN(TestAdminScreenshots)
#include "shot_pages.moc"
