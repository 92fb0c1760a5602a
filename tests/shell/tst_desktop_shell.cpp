#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>

#include "screens/desktop/desktop_hover_card.h"
#include "screens/desktop/desktop_nav.h"
#include "screens/desktop/desktop_tools_screen.h"
#include "screens/placeholders/placeholder_pages.h"
#include "screens/voice/voice_room_screen.h"
#include "shell_fixture.h"
#include "widgets/navigator.h"
#include "widgets/toast.h"

namespace {

QString toastText(QWidget* w) {
    Toast* t = Toast::current(w->window());
    return t ? t->message() : QString();
}

void sendMouse(QWidget* w, QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
    QMouseEvent e(type, QPointF(at), QPointF(w->mapToGlobal(at)),
                  type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

const QStringList kCardOrder = {
    QStringLiteral("胜率查询"), QStringLiteral("社区排行榜"), QStringLiteral("等级表"),
    QStringLiteral("动态分"),   QStringLiteral("官方排行榜"), QStringLiteral("活跃度统计"),
    QStringLiteral("对局时长"), QStringLiteral("玩家分析"),   QStringLiteral("赛事中心"),
    QStringLiteral("分数上报"), QStringLiteral("录像分析"),   QStringLiteral("语音房间 · 实验性"),
    QStringLiteral("管理后台"),
};

}  // namespace

class TestDesktopShell : public QObject {
    Q_OBJECT

    std::unique_ptr<ShellFixture> f_;

    DesktopHoverCard* card(DesktopToolsScreen* page, const QString& title) {
        for (DesktopHoverCard* c : page->cards())
            if (DesktopToolsScreen::cardTitle(c) == title) return c;
        return nullptr;
    }

private slots:
    void init() {
        f_ = std::make_unique<ShellFixture>();
        kDesktopNav.setValue(0);
    }
    void cleanup() { f_.reset(); }

    // ------------------------------------------------------------------------- tools home

    void toolsHomeFollowsTheSelectedCommunity() {
        DesktopToolsScreen page;
        page.resize(900, 700);
        page.show();
        QVERIFY(page.cards().isEmpty());
        QVERIFY(page.findChild<QWidget*>(QStringLiteral("noCommunity")));
        f_->select(R"({"id":1,"slug":"alpha","feature_winrate":1,"feature_leaderboard":1})");
        QStringList titles;
        for (DesktopHoverCard* c : page.cards()) titles << DesktopToolsScreen::cardTitle(c);
        QCOMPARE(titles, kCardOrder);
        QVERIFY(card(&page, QStringLiteral("语音房间 · 实验性"))->opacity() < 1.0);
        QCOMPARE(card(&page, QStringLiteral("胜率查询"))->opacity(), 1.0);
    }

    void toolCardsOpenTheirPageOrSayTheFeatureIsOff_data() {
        QTest::addColumn<QByteArray>("community");
        QTest::addColumn<QString>("card");
        QTest::addColumn<QString>("route");  // empty: the toast, nothing opens
        const QByteArray all =
            R"({"id":1,"slug":"alpha","feature_winrate":1,"feature_leaderboard":1,"feature_replay_analysis":1})";
        const QByteArray none = R"({"id":2,"slug":"beta"})";
        const QByteArray noBoard =
            R"({"id":3,"slug":"gamma","feature_winrate":1,"feature_leaderboard":0,"feature_replay_analysis":1})";
        QTest::newRow("winrate on") << all << "胜率查询"
                                    << "/winrate";
        QTest::newRow("ranking on") << all << "社区排行榜"
                                    << "/ranking";
        QTest::newRow("levels on") << all << "等级表"
                                   << "/levels";
        QTest::newRow("elo on") << all << "动态分"
                                << "/elo";
        QTest::newRow("official on") << all << "官方排行榜"
                                     << "/official-leaderboard";
        QTest::newRow("activity on") << all << "活跃度统计"
                                     << "/activity";
        QTest::newRow("duration on") << all << "对局时长"
                                     << "/match-duration";
        QTest::newRow("analytics on") << all << "玩家分析"
                                      << "/player-analytics";
        QTest::newRow("replay on") << all << "录像分析"
                                   << "/replay";
        QTest::newRow("winrate missing") << none << "胜率查询"
                                         << "";
        QTest::newRow("analytics missing") << none << "玩家分析"
                                           << "";
        QTest::newRow("replay missing") << none << "录像分析"
                                        << "";
        for (const char* t : {"社区排行榜", "等级表", "动态分", "官方排行榜", "活跃度统计", "对局时长"})
            QTest::newRow(qPrintable(QStringLiteral("leaderboard off: ") + QString::fromUtf8(t)))
                << noBoard << QString::fromUtf8(t) << "";
        QTest::newRow("score submit always") << none << "分数上报"
                                             << "/score-submit";
        QTest::newRow("admin always") << none << "管理后台"
                                      << "/admin";
    }
    void toolCardsOpenTheirPageOrSayTheFeatureIsOff() {
        QFETCH(QByteArray, community);
        QFETCH(QString, card);
        QFETCH(QString, route);
        f_->select(community.constData());
        Navigator nav;
        nav.setFallbackRoute([] { return new DesktopToolsScreen; });
        QHash<QString, Navigator::Factory> routes;
        for (const char* r : {"/winrate", "/ranking", "/levels", "/elo", "/official-leaderboard", "/activity",
                              "/match-duration", "/player-analytics", "/replay", "/score-submit", "/admin"})
            routes.insert(QString::fromLatin1(r), [] { return new QWidget; });
        nav.setRoutes(routes);
        auto* home = new DesktopToolsScreen;
        nav.setHome(home);
        nav.resize(1000, 800);
        nav.show();
        QTest::mouseClick(this->card(home, card), Qt::LeftButton);
        if (route.isEmpty()) {
            QCOMPARE(nav.count(), 1);
            QCOMPARE(toastText(&nav), QStringLiteral("该群体未启用此功能"));
        } else {
            QCOMPARE(nav.count(), 2);
            QCOMPARE(nav.top()->property("routeName").toString(), route);
        }
    }

    void tournamentAndVoiceCardsOpenWhateverTheSwitches() {
        f_->select(R"({"id":2,"slug":"beta"})");
        Navigator nav;
        auto* home = new DesktopToolsScreen;
        nav.setHome(home);
        nav.resize(1000, 800);
        nav.show();
        kToolsNav.attach(&nav);
        QTest::mouseClick(card(home, QStringLiteral("赛事中心")), Qt::LeftButton);
        QVERIFY(qobject_cast<TournamentListScreen*>(nav.top()));
        nav.pop();
        kDesktopNav.setValue(0);
        QTest::mouseClick(card(home, QStringLiteral("语音房间 · 实验性")), Qt::LeftButton);
        QCOMPARE(kDesktopNav.value(), 2);
        auto* voice = qobject_cast<VoiceRoomScreen*>(nav.top());
        QVERIFY(voice);
        QCOMPARE(voice->communitySlug(), QStringLiteral("beta"));
        kToolsNav.attach(nullptr);
    }

    // --------------------------------------------------------------------------- hover card

    void hoverCardPressStates() {
        QWidget host;
        int taps = 0;
        auto* inner = new QWidget;
        inner->setMinimumSize(200, 80);
        auto* c = new DesktopHoverCard(
            inner, [&taps] { ++taps; }, Qt::red, &host);
        c->setGeometry(10, 10, 200, 83);
        host.resize(400, 200);
        host.show();
        const QPoint mid = c->rect().center();

        QEnterEvent enter{QPointF(mid), QPointF(mid), QPointF(c->mapToGlobal(mid))};
        QApplication::sendEvent(c, &enter);
        QVERIFY(c->hovered());
        QCOMPARE(c->targetOffset(), -2.0);
        QTRY_COMPARE(c->offset(), -2.0);  // the lift animates and settles

        sendMouse(c, QEvent::MouseButtonPress, mid, Qt::LeftButton);
        QVERIFY(c->pressed());
        QCOMPARE(c->targetOffset(), 1.0);
        sendMouse(c, QEvent::MouseButtonRelease, mid, Qt::NoButton);
        QVERIFY(!c->pressed());
        QVERIFY(c->hovered());
        QCOMPARE(taps, 1);

        // Dragged off the card, the press is cancelled: back to rest, nothing runs, even when
        // the button comes up over the card again.
        sendMouse(c, QEvent::MouseButtonPress, mid, Qt::LeftButton);
        sendMouse(c, QEvent::MouseMove, QPoint(mid.x(), 300), Qt::LeftButton);
        QVERIFY(!c->pressed());
        QVERIFY(!c->hovered());
        QCOMPARE(c->targetOffset(), 0.0);
        sendMouse(c, QEvent::MouseButtonRelease, mid, Qt::NoButton);
        QCOMPARE(taps, 1);

        QEvent leave(QEvent::Leave);
        sendMouse(c, QEvent::MouseButtonPress, mid, Qt::LeftButton);
        QApplication::sendEvent(c, &leave);
        QVERIFY(!c->pressed());
        QVERIFY(!c->hovered());
        QTRY_COMPARE(c->offset(), 0.0);
    }
};

QTEST_MAIN(TestDesktopShell)
#include "tst_desktop_shell.moc"
