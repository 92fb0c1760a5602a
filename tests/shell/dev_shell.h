#pragma once

// The whole desktop shell in its window over the development server's data, as a user has it:
// the root navigator (the log viewer and the about page go over the shell), the push channel, a
// voice engine that connects by itself and launch at login that answers at once.

#include <QLineEdit>
#include <QNetworkReply>
#include <QSize>
#include <QStringList>
#include <QVBoxLayout>
#include <QWidget>
#include <functional>
#include <memory>

#include "dev_fixtures.h"
#include "screens/desktop/desktop_nav.h"
#include "screens/desktop/desktop_settings_screen.h"
#include "screens/desktop/desktop_shell.h"
#include "screens/voice/voice_room_dialogs.h"
#include "screens/voice/voice_room_screen.h"
#include "services/live_push.h"
#include "services/voice/memory_media_engine.h"
#include "shell_fixture.h"
#include "state/auth_provider.h"
#include "state/live_board.h"
#include "test_util.h"
#include "widgets/navigator.h"

struct DevShell {
    ShellFixture f;
    DevFixtures dev{f.server};
    LivePush live{60'000};
    QWidget window;
    DesktopShell* shell = nullptr;

    // `prepare` runs before the shell is made (settings it reads at its start, the theme it is
    // built in). The shell is shown at `size` and has started when this returns, unless the test
    // failed on the way (QTest::currentTestFailed()).
    explicit DevShell(QSize size, const std::function<void(ShellFixture&)>& prepare = {}) {
        f.settings->setBaseUrl(f.server.baseUrl());
        DesktopSettingsScreen::setStartupLaunchOps({[] { return known(); }, [](bool on) { return set(on); }});
        setMediaEngineFactory([] {
            auto e = std::make_unique<MemoryMediaEngine>();
            e->autoConnect = true;
            return e;
        });
        if (prepare) prepare(f);
        DesktopShellOptions o;
        o.push = &live;
        o.updateCheck = [](QWidget*) {};
        window.setWindowTitle(QStringLiteral("Velkaro"));
        auto* box = new QVBoxLayout(&window);
        box->setContentsMargins(0, 0, 0, 0);
        auto* root = new Navigator(&window);
        Navigator::setRoot(root);
        box->addWidget(root);
        kDesktopNav.setValue(0);
        shell = new DesktopShell(nullptr, o);
        root->setHome(shell);
        window.resize(size);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTRY_VERIFY_WITH_TIMEOUT(shell->bootstrapped(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(f.scope->liveBoard().status().has_value(), 10000);
    }

    ~DevShell() {
        Navigator::setRoot(nullptr);
        setMediaEngineFactory({});
        DesktopSettingsScreen::setStartupLaunchOps({});
        f.drain();
    }

    // A start on the community whose players all carry numeric scores, so that the board can
    // label them, with one of them watched (a `prepare` of the pictures).
    static void onTheScoredCommunity(ShellFixture& f) {
        f.settings->setSelectedCommunitySlug(QStringLiteral("dawn"));
        f.settings->setWatchNames(QStringLiteral("Lynx"));
    }

    // Lets the requests of what was just shown end, and the page settle for `ms` more.
    void settle(int ms = 250, int first = 100) {
        QTest::qWait(first);
        QTRY_VERIFY_WITH_TIMEOUT(f.client.findChildren<QNetworkReply*>().isEmpty(), 15000);
        QTest::qWait(ms);
    }

    // The development server's default community, which has data for every page, with the super
    // administrator logged in for the administration's pages.
    void openTheDefaultCommunityAsAdmin() {
        awaitTask(f.scope->communities().load());
        f.scope->communities().selectBySlug(QString::fromLatin1(DevFixtures::kDefaultSlug));
        awaitTask(f.scope->auth().superLogin(QStringLiteral("admin"), QStringLiteral("admin")));
    }

    // `page` on the tools pane, in view, as a tool card opens it.
    template <typename P>
    P* openTool(P* page) {
        shell->setNav(2);
        shell->toolsNavigator()->push(page);
        return page;
    }
    // The tools pane back at its home, any voice room left first.
    void closeTools() {
        Navigator* tools = shell->toolsNavigator();
        for (auto* room : tools->findChildren<VoiceRoomScreen*>()) room->leaveRoom();
        while (tools->canPop()) tools->pop();
    }
    // The voice room "天梯 4v4 招募" of the default community on the tools pane, joined as "我"
    // (a warning when that does not happen in time: the caller checks joined()).
    VoiceRoomScreen* joinVoiceRoom() {
        auto* room = openTool(
            new VoiceRoomScreen(QString::fromLatin1(DevFixtures::kDefaultSlug), QStringLiteral("1:room-8812"), false));
        if (!QTest::qWaitFor([room] { return !room->loading() && qobject_cast<NickModal*>(room->dialog()); }, 10000))
            return room;
        auto* nick = qobject_cast<NickModal*>(room->dialog());
        nick->field()->setText(QStringLiteral("我"));
        nick->confirm();
        if (!QTest::qWaitFor([room] { return room->joined() && room->micReady(); }, 10000))
            qWarning("the voice room was not joined in time");
        return room;
    }

    // Each fault on its line, then a failure that counts them, saying what they are.
    static void report(const QStringList& faults, const QString& what) {
        for (const QString& fault : faults) qInfo().noquote() << fault;
        QVERIFY2(faults.isEmpty(), qPrintable(QStringLiteral("%1 %2 (listed above)").arg(faults.size()).arg(what)));
    }

private:
    static QCoro::Task<bool> known() { co_return true; }
    static QCoro::Task<> set(bool) { co_return; }
};
