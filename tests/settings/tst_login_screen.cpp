/*
 * Drives a real login panel against the fixture's fake server and checks what the user sees, what
 * is sent and what is stored. A test sets up SettingsFixture, makes a panel whose probe and
 * remember-me reading run on the event loop, fills the fields, submits, and then looks at the
 * panel, the recorded requests, the log or the keyring. The probe's result is an optional number:
 * empty while a probe is under way, 1 for reachable, 0 for unreachable. The fixture has to exist
 * before the panel, and waits on the event loop stand between an action and its asynchronous
 * result.
 */
#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

#include "base/app_logger.h"
#include "escape_checks.h"
#include "screens/login/login_screen.h"
#include "settings_fixture.h"
#include "state/community_provider.h"
#include "widgets/page_kit.h"

namespace {

// The panel once its stored remember-me choice has been read and its first probe has ended.
std::unique_ptr<LoginScreen> readyPanel(int probeLimitMs = LoginScreen::kProbeLimitMs) {
    auto panel = std::make_unique<LoginScreen>(nullptr, probeLimitMs);
    panel->resize(440, 560);
    panel->show();
    // QTRY_VERIFY leaves the enclosing function with a plain return, which a function returning a
    // pointer cannot compile. The void lambda takes that return, so after a failed wait the caller
    // still gets a panel and the test is already marked as failed.
    [&] {
        QTRY_VERIFY(panel->rememberKnown());
        QTRY_VERIFY(panel->serverStatus().has_value());
    }();
    return panel;
}

// Replaces both texts by object name, so renaming a field in the panel breaks the tests here at a
// null pointer. setText() emits textChanged but not textEdited, unlike real typing.
void fill(LoginScreen& panel, const QString& user, const QString& pass) {
    panel.findChild<QLineEdit*>(QStringLiteral("accountField"))->setText(user);
    panel.findChild<QLineEdit*>(QStringLiteral("passwordField"))->setText(pass);
}

QCheckBox* rememberBox(LoginScreen& panel) {
    return panel.findChild<QCheckBox*>(QStringLiteral("rememberBox"));
}

QString serverLineText(LoginScreen& panel) {
    return panel.findChild<KitLabel*>(QStringLiteral("serverText"))->text();
}

}  // namespace

// Locals are destroyed in reverse order, so declaring the fixture ahead of the panel keeps the
// server and the providers alive until the panel is gone. Keep that order in new tests.
class TestLoginScreen : public QObject {
    Q_OBJECT
private slots:
    void logsInInEitherMode_data() {
        QTest::addColumn<bool>("super");
        QTest::addColumn<QString>("path");
        QTest::newRow("community") << false << "/api/community-login";
        QTest::newRow("super") << true << "/api/super-login";
    }
    // Runs the whole login once per mode: the row gives the mode and the path at which the request
    // must arrive.
    void logsInInEitherMode() {
        QFETCH(bool, super);
        QFETCH(QString, path);
        SettingsFixture f;
        auto panel = readyPanel();
        QCOMPARE(*panel->serverStatus(), 1);
        QVERIFY(serverLineText(*panel).endsWith(QStringLiteral("· 已连通")));
        // The first community is chosen when none is selected; the list shows in community mode only.
        QTRY_COMPARE(panel->chosenCommunity().value_or(QString()), QStringLiteral("alpha"));
        auto* box = panel->findChild<QComboBox*>(QStringLiteral("communityBox"));
        QCOMPARE(box->count(), 2);
        // setCurrentIndex() does not emit activated, which QComboBox keeps for a choice made by
        // the user, so the signal is emitted by hand. Index 1 is "beta", which differs from the
        // default "alpha" and so shows in the request that the choice was used.
        box->setCurrentIndex(1);
        emit box->activated(1);
        if (super) panel->findChild<QAbstractButton*>(QStringLiteral("superModeButton"))->click();
        QCOMPARE(box->isVisibleTo(panel.get()), !super);
        // Every part has its place in the column, one under the other.
        QWidget* previous = nullptr;
        // bottom() of a QRect is top + height - 1, so parts that touch still pass: one at 0 with
        // height 40 has bottom 39, and the next may start at 40. The geometries are relative to
        // the parent, so the comparison needs the parts to share one.
        for (const char* name : {"accountField", "passwordField", "rememberBox", "loginButton", "serverLine"}) {
            auto* part = panel->findChild<QWidget*>(QString::fromLatin1(name));
            if (previous) QVERIFY2(part->geometry().top() > previous->geometry().bottom(), name);
            previous = part;
        }

        fill(*panel, QStringLiteral("  boss  "), kTestPassword);
        // The spy is set up before submit() so that it cannot miss the signal. Right after the
        // call the panel must be busy and without an error, which shows that the answer comes
        // later through the event loop.
        QSignalSpy done(panel.get(), &LoginScreen::succeeded);
        panel->submit();
        QVERIFY(panel->busy());
        QVERIFY(!panel->error());
        QVERIFY(done.wait());
        QVERIFY(f.scope->auth().state().loggedIn);
        // The account was typed as "  boss  " and has to arrive as "boss". The slug is checked in
        // community mode alone, since the other mode has no community to choose.
        const QJsonObject sent = f.server.requestsTo(path).last().json().toObject();
        QCOMPARE(sent.value("username").toString(), QStringLiteral("boss"));
        if (!super) QCOMPARE(sent.value("communitySlug").toString(), QStringLiteral("beta"));
    }

    // The counterpart of the trimmed account: blanks in a password belong to it, so " pw " must
    // reach the server with both of them. Super mode is used because it needs no chosen community.
    void passwordIsSentAsTyped() {
        SettingsFixture f;
        auto panel = readyPanel();
        panel->setSuperMode(true);
        fill(*panel, QStringLiteral("boss"), QStringLiteral(" pw "));
        panel->submit();
        QTRY_COMPARE(panel->error().value_or(QString()), QStringLiteral("用户名或密码错误"));
        QCOMPARE(f.server.requestsTo("/api/super-login").last().json().toObject().value("password").toString(),
                 QStringLiteral(" pw "));
        QVERIFY(!panel->busy());
        // The fields keep what was typed; the error answered the other mode and goes with it.
        QCOMPARE(panel->findChild<QLineEdit*>(QStringLiteral("passwordField"))->text(), QStringLiteral(" pw "));
        // Setting the mode that is already set must keep the error. The change to the other mode
        // is what clears it.
        panel->setSuperMode(true);
        QCOMPARE(panel->error().value_or(QString()), QStringLiteral("用户名或密码错误"));
        panel->setSuperMode(false);
        QVERIFY(!panel->error());
    }

    // The first two rows stop at the field check, a name of blanks counting as none. The third has
    // both fields filled, so it gets past that check and stops at the missing community.
    void refusesBeforeSending_data() {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("pass");
        QTest::addColumn<bool>("noCommunities");
        QTest::addColumn<QString>("error");
        QTest::newRow("blank account") << "   " << kTestPassword << false << "请输入账号和密码";
        QTest::newRow("empty password") << "boss"
                                        << "" << false << "请输入账号和密码";
        QTest::newRow("no community") << "boss" << kTestPassword << true << "请选择要登录的群体";
    }
    void refusesBeforeSending() {
        QFETCH(QString, user);
        QFETCH(QString, pass);
        QFETCH(bool, noCommunities);
        QFETCH(QString, error);
        SettingsFixture f;
        // The empty list has to be in place before readyPanel() turns the event loop. With no
        // entry in it, nothing can be chosen by default.
        if (noCommunities) f.server.reply("GET", QStringLiteral("/api/communities"), FakeReply::ok(QJsonArray{}));
        auto panel = readyPanel();
        // Submitting while the list is still loading would make the outcome depend on timing, so
        // the loading ends first.
        QTRY_VERIFY(!f.scope->communities().loading());
        fill(*panel, user, pass);
        panel->submit();
        QTRY_COMPARE(panel->error().value_or(QString()), error);
        QVERIFY(!panel->busy());
        // The panel was left in community mode, so this is the path a login would have used. The
        // button must have its action again, or the user could not correct the input and retry.
        QCOMPARE(f.server.count("/api/community-login"), 0);
        QVERIFY(panel->findChild<GradientButton*>(QStringLiteral("loginButton"))->hasAction());
    }

    // With an answer after 1200 ms and a limit of 800 ms, the status turns 0 at about 800 ms, and
    // the reply due 400 ms later must not turn it into 1.
    void probeStatesAndRetry() {
        SettingsFixture f;
        // The server answers only after the limit: that counts as unreachable, and the late reply
        // changes nothing.
        f.checkAuthDelayMs = 1200;
        // Built directly, because readyPanel() would wait until the probe has ended and the state
        // in between could not be seen.
        LoginScreen panel(nullptr, 800);
        panel.show();
        QVERIFY(!panel.serverStatus());
        QVERIFY(serverLineText(panel).endsWith(QStringLiteral("· 探测中")));
        // value_or(-1) keeps "no result yet" apart from both real results, so the wait cannot end
        // early on an empty status.
        QTRY_COMPARE(panel.serverStatus().value_or(-1), 0);
        QVERIFY(serverLineText(panel).endsWith(QStringLiteral("· 连不通（点此重试）")));
        // Replies under way are children of the client. Once none is left the late answer has been
        // dealt with, and the next comparison shows that it had no effect.
        QTRY_VERIFY_WITH_TIMEOUT(f.client.findChildren<QNetworkReply*>().isEmpty(), 8000);
        QCOMPARE(panel.serverStatus().value_or(-1), 0);

        // After a failed probe the login is refused without a request.
        QTRY_VERIFY(panel.rememberKnown());
        panel.setSuperMode(true);
        fill(panel, QStringLiteral("boss"), kTestPassword);
        panel.submit();
        // Compared without waiting: the refusal must be there when submit() returns, as it needs
        // no answer from the network.
        QCOMPARE(panel.error().value_or(QString()),
                 QStringLiteral("服务器连不通（") + f.server.baseUrl() + QStringLiteral("）——先到 设置→服务器 换地址"));
        QCOMPARE(f.server.count("/api/super-login"), 0);

        // A tap on the line probes again; the one that ends last decides.
        f.checkAuthDelayMs = 0;
        // The delay is taken away before the click, since the click starts the new probe. The old
        // result must be cleared at once, so that the line does not show a stale state meanwhile.
        QTest::mouseClick(panel.findChild<QWidget*>(QStringLiteral("serverLine")), Qt::LeftButton);
        QVERIFY(!panel.serverStatus());
        QTRY_COMPARE(panel.serverStatus().value_or(-1), 1);
        // The fields and the mode are still those of the refused attempt, so the same input now
        // goes through, and the old error has to be gone.
        panel.submit();
        QTRY_VERIFY(!panel.busy());
        QCOMPARE(panel.error().value_or(QString()), QString());
        QTRY_VERIFY(f.scope->auth().state().loggedIn);
    }

    // Two probes overlap. The first hangs and ends at its 1500 ms limit with 0; the second starts
    // later but answers soon with 1. The status therefore reads 1 and then 0: the order of ending
    // counts, not the order of starting.
    void lastProbeToEndWins() {
        SettingsFixture f;
        auto panel = readyPanel(1500);
        f.checkAuthHangs = true;
        // Earlier probes have already asked the same path, so the count is taken as a base and not
        // assumed to be zero.
        const int asked = f.server.count("/api/check-auth");
        panel->probe();  // ends at its limit, after the next one has answered
        // The first request must have reached the server while it still hangs. Clearing the flag
        // sooner would let that request be answered too, and the second change of status would not
        // come.
        QTRY_COMPARE(f.server.count("/api/check-auth"), asked + 1);
        f.checkAuthHangs = false;
        panel->probe();
        QTRY_COMPARE(panel->serverStatus().value_or(-1), 1);
        QTRY_COMPARE(panel->serverStatus().value_or(-1), 0);
    }

    // An unknown status must not block a login. The probe takes 600 ms of its 5000, and submit()
    // is called in that time; the test asks that one login is sent and that the panel ends its
    // busy state, not which of the two goes first.
    void submittingWhileProbing() {
        SettingsFixture f;
        f.checkAuthDelayMs = 600;
        LoginScreen panel(nullptr, 5000);
        QTRY_VERIFY(panel.rememberKnown());
        QVERIFY(!panel.serverStatus());
        panel.setSuperMode(true);
        fill(panel, QStringLiteral("boss"), kTestPassword);
        panel.submit();
        QTRY_COMPARE(f.server.count("/api/super-login"), 1);
        QTRY_VERIFY(!panel.busy());
    }

    void connectionFailuresNameTheAddress_data() {
        QTest::addColumn<int>("kind");
        QTest::newRow("client time-out") << 0;
        QTest::newRow("server text with timeout") << 1;
    }
    // Both failures must show the same text with the server's address, although one has no answer
    // at all and the other is an answer with status 404 whose message contains "Timeout".
    void connectionFailuresNameTheAddress() {
        QFETCH(int, kind);
        SettingsFixture f;
        auto panel = readyPanel();
        QString original;  // the client's own text of the failure
        if (kind == 0) {
            f.server.reply("POST", QStringLiteral("/api/super-login"), FakeReply::fail(FakeReply::Fault::Hang));
        } else {
            original = QStringLiteral("gateway Timeout");
            f.server.reply("POST", QStringLiteral("/api/super-login"),
                           FakeReply::json(QJsonObject{{"success", false}, {"message", original}}, 404));
        }
        panel->setSuperMode(true);
        fill(*panel, QStringLiteral("boss"), kTestPassword);
        panel->submit();
        // The hanging request ends when the client gives up, so the wait is longer than the 5
        // seconds QTRY_VERIFY allows by default.
        QTRY_VERIFY_WITH_TIMEOUT(panel->error().has_value(), 8000);
        QCOMPARE(*panel->error(), QStringLiteral("无法连接服务器（") + f.server.baseUrl() +
                                      QStringLiteral("）——请到 设置→服务器 检查地址"));
        QVERIFY(!panel->busy());
        // The log keeps what really happened.
        const LogEntry last = AppLogger::instance().entries().last();
        QCOMPARE(last.tag, QStringLiteral("Login"));
        QCOMPARE(last.level, LogLevel::error);
        if (kind == 0) {
            // The client's own wording for a time-out is not fixed here, merely that it is not the
            // panel's replacement text. With a server message the entry is known in full:
            // "登录失败(超管=true): gateway Timeout".
            QVERIFY(last.message.startsWith(QStringLiteral("登录失败(超管=true): ")));
            QVERIFY(!last.message.contains(QStringLiteral("无法连接服务器")));
        } else {
            QCOMPARE(last.message, QStringLiteral("登录失败(超管=true): ") + original);
        }
    }

    // Three panels follow one another on one fixture and are linked by what is stored: the first
    // saves the password, the second finds it and has it forgotten, the third must start empty.
    // The blocks cannot be reordered.
    void rememberedThroughTheKeyring() {
        SettingsFixture f;
        {
            // First use: the box starts ticked but cannot be used until the stored choice is read,
            // and then shows that choice (none stored: unticked).
            LoginScreen panel;
            QVERIFY(!panel.rememberKnown());
            QVERIFY(!rememberBox(panel)->isEnabled());
            fill(panel, QStringLiteral("boss"), kTestPassword);
            panel.submit();  // ignored: a login now could store a password nobody chose to keep
            QVERIFY(!panel.busy());
            QTRY_VERIFY(panel.rememberKnown());
            QVERIFY(!panel.remember());
            // Counted after the wait above has run the event loop, so a request sent with some
            // delay would show up as well.
            QCOMPARE(f.server.count("/api/community-login"), 0);

            rememberBox(panel)->setChecked(true);
            // A community login without a chosen community is refused, so the default choice has
            // to be there before submit().
            QTRY_COMPARE(panel.chosenCommunity().value_or(QString()), QStringLiteral("alpha"));
            QSignalSpy done(&panel, &LoginScreen::succeeded);
            panel.submit();
            QVERIFY(done.wait());
        }
        QCOMPARE(awaitTask(CredentialStore::platform().read(AuthProvider::kPasswordEntry)).value_or(QString()),
                 kTestPassword);
        // The password is in the keyring only: not in the preferences file, not in the log.
        QFile prefs(PreferencesStore::instance().fileName());
        // The raw bytes are searched, so it does not matter under which key the password might
        // have been written.
        QVERIFY(prefs.open(QIODevice::ReadOnly));
        QVERIFY(!prefs.readAll().contains(kTestPassword.toUtf8()));
        for (const LogEntry& e : AppLogger::instance().entries())
            QVERIFY2(!e.message.contains(kTestPassword), qPrintable(e.message));
        QCOMPARE(PreferencesStore::instance().value(AuthProvider::kTypeKey).toString(), QStringLiteral("community"));
        QCOMPARE(PreferencesStore::instance().value(AuthProvider::kSlugKey).toString(), QStringLiteral("alpha"));
        {
            auto panel = readyPanel();
            QVERIFY(panel->remember());
            QCOMPARE(panel->findChild<QLineEdit*>(QStringLiteral("accountField"))->text(), QStringLiteral("boss"));
            QCOMPARE(panel->findChild<QLineEdit*>(QStringLiteral("passwordField"))->text(), kTestPassword);
            // Unticked, a successful login forgets the account.
            rememberBox(*panel)->setChecked(false);
            // No fill() here: the login uses the account and password restored from the store, and
            // its success shows that they were restored correctly.
            panel->setSuperMode(true);
            QSignalSpy done(panel.get(), &LoginScreen::succeeded);
            panel->submit();
            QVERIFY(done.wait());
        }
        // An empty result means the entry itself was removed, not just left unused by the panel.
        QVERIFY(!awaitTask(CredentialStore::platform().read(AuthProvider::kPasswordEntry)));
        auto panel = readyPanel();
        QVERIFY(!panel->remember());
        QVERIFY(panel->findChild<QLineEdit*>(QStringLiteral("passwordField"))->text().isEmpty());
    }

    // Choosing a mode moves no field: what the user typed where the account field was goes into
    // the account field.
    void modesKeepTheFieldsInPlace() {
        SettingsFixture f;
        auto panel = readyPanel();
        auto* account = panel->findChild<QLineEdit*>(QStringLiteral("accountField"));
        auto* password = panel->findChild<QLineEdit*>(QStringLiteral("passwordField"));
        const QRect accountAt = account->geometry();
        const QRect passwordAt = password->geometry();
        // The point is taken in panel coordinates before the switch. Afterwards childAt() must
        // find the same field there, which would also fail if some other widget came to lie over
        // it.
        const QPoint click = account->mapTo(panel.get(), account->rect().center());
        panel->findChild<QAbstractButton*>(QStringLiteral("superModeButton"))->click();
        QTest::qWait(20);  // the layout's turn
        QCOMPARE(account->geometry(), accountAt);
        QCOMPARE(password->geometry(), passwordAt);
        QCOMPARE(panel->childAt(click), account);
        panel->findChild<QAbstractButton*>(QStringLiteral("communityModeButton"))->click();
        QTest::qWait(20);
        QCOMPARE(account->geometry(), accountAt);
    }

    // Opens the login dialog three times on one host and checks how each way of ending it reaches
    // the awaiting caller: rejected gives false, closed by Esc gives false, logged in gives true.
    void dialogEndsWithTheResult() {
        SettingsFixture f;
        QWidget host;
        host.show();
        std::optional<bool> result;
        // The context and the result pointer are parameters and not captures, because a coroutine
        // copies its parameters into its frame while captures stay in the lambda object. A QCoro
        // task starts at once and runs on although the returned Task is dropped.
        auto run = [](QWidget* context, std::optional<bool>* out) -> QCoro::Task<> {
            *out = co_await showLoginDialog(context);
        };
        run(&host, &result);
        QDialog* dialog = nullptr;
        QTRY_VERIFY((dialog = host.findChild<QDialog*>(QStringLiteral("loginDialog"))));
        dialog->reject();
        // The fallback is the opposite of the expected value, so a dialog that has not ended yet
        // cannot pass as the answer.
        QTRY_COMPARE(result.value_or(true), false);

        // Esc: the account typed stays at the first; the second closes the dialog as a refusal.
        result.reset();
        run(&host, &result);
        // The dialog rejected before may still be a child of the host under the same name, so the
        // search also asks for visibility.
        QTRY_VERIFY((dialog = host.findChild<QDialog*>(QStringLiteral("loginDialog"))) && dialog->isVisible());
        QTRY_VERIFY(dialog->findChild<LoginScreen*>()->rememberKnown());
        // The helper returns a description of what went wrong, and an empty string means that the
        // typed text was kept as it should be.
        const QString failure = escapeKeepsTypedText(
            dialog, dialog->findChild<QLineEdit*>(QStringLiteral("accountField")), QStringLiteral("cn_admin"));
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        QTRY_COMPARE(result.value_or(true), false);

        result.reset();
        run(&host, &result);
        QTRY_VERIFY((dialog = host.findChild<QDialog*>(QStringLiteral("loginDialog"))) && dialog->isVisible());
        auto* panel = dialog->findChild<LoginScreen*>();
        QTRY_VERIFY(panel->rememberKnown());
        panel->setSuperMode(true);
        fill(*panel, QStringLiteral("boss"), kTestPassword);
        panel->submit();
        QTRY_COMPARE(result.value_or(false), true);
    }
};

// Makes a QApplication, which widgets need, and runs the private slots in order of declaration.
// The .moc include below is needed because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestLoginScreen)
#include "tst_login_screen.moc"
