/*
 * Exercises the dashboard with Qt Test: first its pure helpers for keys, scores and summaries,
 * then the live screen and its table model against a fake server. A test puts JSON into the three
 * body fields, which the server's handlers read at request time, so changing a field and reloading
 * plays the part of a new poll. Most screen tests set the status, open the page and then compare
 * roles, texts and toasts. Scores and matches come with the board's tick and not with a plain
 * refresh, so tests that need them wait separately. The theme, text scale, row-build observer and
 * navigation index outlive a page, so they are put back by scope guards or by init().
 */
#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QJsonArray>
#include <QLineEdit>
#include <QMenu>
#include <QMutex>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include "helpers/formatters.h"
#include "screens/desktop/dashboard_data.h"
#include "screens/desktop/dashboard_screen.h"
#include "screens/desktop/dashboard_table.h"
#include "screens/desktop/desktop_nav.h"
#include "screens/desktop/desktop_widgets.h"
#include "screens/desktop/room_detail_pane.h"
#include "services/subscription_service.h"
#include "shell_fixture.h"
#include "state/live_board.h"
#include "test_util.h"
#include "theme/app_theme.h"
#include "theme/theme_provider.h"
#include "widget_checks.h"
#include "widgets/kit_style.h"
#include "widgets/page_kit.h"
#include "widgets/toast.h"

namespace {

// Without an id the profileId key is left out altogether, while an id of 0 is written as 0. The
// two are different inputs, and membersNamesScoresAndWatch uses both.
QJsonObject seat(std::optional<qint64> profileId, const QString& alias) {
    QJsonObject o{{"alias", alias}};
    if (profileId) o.insert("profileId", *profileId);
    return o;
}

// A negative count means "as many as there are seats", so playerCount agrees with the players
// array unless a test passes its own number. One seat with max 1 therefore gives a full room, 1 of
// 1.
QJsonObject room(qint64 id, const QString& name, QJsonArray players, qint64 max = 8, qint64 count = -1) {
    return {{"id", id},
            {"description", name},
            {"mapname", "Arabia"},
            {"maxplayers", max},
            {"playerCount", count < 0 ? players.size() : count},
            {"players", players}};
}

// Builds on room(), so a game has the default 8 places and a count taken from its seats. A
// startedAt of 0 leaves the key out, which is how tests get a game without a known start.
QJsonObject game(qint64 id, const QString& name, qint64 startedAt, QJsonArray players = {}) {
    QJsonObject g = room(id, name, players);
    g.insert("matchId", QStringLiteral("m%1").arg(id));
    if (startedAt) g.insert("startedAt", startedAt);
    return g;
}

// The slug given here becomes the first part of the row keys, as in "alpha||R||7". The name is the
// one carried by the status, separate from the names in the /api/communities reply.
QJsonObject community(const QString& slug, const QString& name, QJsonArray rooms, QJsonArray games = {}) {
    return {{"communitySlug", slug}, {"communityName", name}, {"rooms", rooms}, {"games", games}};
}

// The toast is looked up through the widget's window, so a page or a child of it will do. With no
// toast the result is a null string, which compares equal to the empty message that tests use for
// "nothing shown".
QString toastText(QWidget* w) {
    Toast* t = Toast::current(w->window());
    return t ? t->message() : QString();
}

// Keys come out in model order, so comparing the list checks the sorting as well as which rows
// exist.
QStringList keysOf(QAbstractItemView* v) {
    QStringList out;
    for (int i = 0; i < v->model()->rowCount(); ++i)
        out << v->model()->index(i, 0).data(DashboardScreen::RowKeyRole).toString();
    return out;
}

// Counts the paint events a widget gets.
struct PaintCounter : QObject {
    // An item view paints its rows on its viewport, so that is the widget to pass for counting row
    // repaints. Qt drops the filter when the counter is destroyed, which lets one live in an inner
    // scope.
    explicit PaintCounter(QWidget* w) { w->installEventFilter(this); }
    // Returning false lets the event through, so the watched widget still paints as usual while it
    // is counted.
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) ++count;
        return false;
    }
    int count = 0;
};

// A missing key gives an invalid index. Reading a role through it yields an invalid QVariant, that
// is false or an empty string, instead of a crash.
QModelIndex rowWithKey(QAbstractItemView* v, const QString& key) {
    for (int i = 0; i < v->model()->rowCount(); ++i) {
        const QModelIndex idx = v->model()->index(i, 0);
        if (idx.data(DashboardScreen::RowKeyRole).toString() == key) return idx;
    }
    return {};
}

}  // namespace

class TestDashboard : public QObject {
    Q_OBJECT

    std::unique_ptr<ShellFixture> f_;
    // Body of the live-status reply. It may be edited in place between two reloads, since it is
    // read at each request.
    QJsonObject status_;
    // Body of the players reply, the source of the scores. It has to be filled before the board's
    // tick asks for it.
    QJsonArray players_;
    QJsonArray matches_;
    std::unique_ptr<DashboardScreen> page_;

    // The handlers capture this and return the fields as they are at the moment of the request, so
    // the routes are set once per test and later changes to the fields need no new route.
    void serve() {
        FakeServer& s = f_->server;
        s.route("GET", "/api/live-status", [this](const FakeRequest&) { return FakeReply::ok(status_); });
        s.route("GET", "/api/players", [this](const FakeRequest&) { return FakeReply::ok(players_); });
        s.route("GET", "/api/tournament/public/live-matches",
                [this](const FakeRequest&) { return FakeReply::ok(matches_); });
        // This reply is fixed. Alpha has a display name and theme 3, which the tile test expects
        // in its toasts and in the community theme; beta has only a plain name and no theme.
        s.reply("GET", "/api/communities",
                FakeReply::ok(QJsonArray{
                    QJsonObject{{"id", 1}, {"slug", "alpha"}, {"display_name", "阿尔法"}, {"theme_id", 3}},
                    QJsonObject{{"id", 2}, {"slug", "beta"}, {"name", "贝塔"}},
                }));
    }

    // Replaces the whole status and sets updatedAt back to 1000, so a test that needs another time
    // must insert it afterwards. Nothing reaches the page until the next reload().
    void setStatus(QJsonArray communities, QJsonValue pollError = QJsonValue::Null) {
        status_ = {{"communities", communities}, {"updatedAt", 1000}, {"pollError", pollError}};
    }

    LiveBoard& board() { return f_->scope->liveBoard(); }

    // The page over the status as the server has it now.
    void open(QSize size = QSize(1100, 760)) {
        // The page is shown before the refresh, so it starts over an empty board and receives its
        // rows as a change, as it does with later polls. The status has to be set before this call
        // to be in the first reply.
        page_ = std::make_unique<DashboardScreen>();
        page_->resize(size);
        page_->show();
        reload();
    }
    // Waits for the refresh itself, not for the rows: a large lobby is built and inserted over
    // later turns of the event loop, and tests with many rows wait for those on their own.
    void reload() { awaitTask(board().refresh()); }
    // Waits for the board's first tick, which brings the players' scores.
    void waitForScores() { QTRY_VERIFY_WITH_TIMEOUT(!board().idScores().isEmpty(), 8000); }

private slots:
    void init() {
        f_ = std::make_unique<ShellFixture>();
        serve();
        setStatus({});
        players_ = {};
        matches_ = {};
        // The navigation index is global and is not renewed with the fixture. The voice button
        // moves it to 2, so without this line that value would leak into the next test.
        kDesktopNav.setValue(0);
    }
    void cleanup() {
        // The page shows the state held in the fixture's scope, so it has to be gone before the
        // fixture is destroyed.
        page_.reset();
        f_.reset();
    }

    // ------------------------------------------------------------------ the pure rules

    void rowKeysResolve_data() {
        // A key that resolves has three parts joined by "||": the community slug, R for a room or
        // G for a game, and a numeric id. The rows below break one of these at a time.
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("name");  // empty: nothing found
        QTest::newRow("room") << "alpha||R||7"
                              << "a7";
        QTest::newRow("room of the other community") << "beta||R||7"
                                                     << "b7";
        QTest::newRow("game") << "alpha||G||9"
                              << "g9";
        // Room 8 exists in alpha but has no players. Such a room is treated like one that is gone,
        // so its key resolves to nothing.
        QTest::newRow("empty room") << "alpha||R||8"
                                    << "";
        // Id 9 exists in alpha, but only among the games. The letter picks the list to search, and
        // there is no fallback to the other one.
        QTest::newRow("game id as a room") << "alpha||R||9"
                                           << "";
        QTest::newRow("not a number") << "alpha||R||x7"
                                      << "";
        QTest::newRow("two parts") << "alpha||7"
                                   << "";
        QTest::newRow("four parts") << "alpha||R||7||1"
                                    << "";
        QTest::newRow("other letter") << "alpha||X||7"
                                      << "";
        QTest::newRow("unknown community") << "gamma||R||7"
                                           << "";
    }
    void rowKeysResolve() {
        QFETCH(QString, key);
        QFETCH(QString, name);
        // Both communities have a room 7, so the id alone is ambiguous and only the slug can tell
        // a7 from b7.
        const LiveStatus status = LiveStatus::fromJson(QJsonObject{
            {"communities", QJsonArray{community("alpha", "A", {room(7, "a7", {seat(1, "x")}), room(8, "a8", {})},
                                                 {game(9, "g9", 5000)}),
                                       community("beta", "B", {room(7, "b7", {seat(2, "y")})})}}});
        const auto d = dash::resolveRowKey(key, status);
        QCOMPARE(d ? d->name : QString(), name);
        if (d && key.contains(QLatin1String("||G||"))) {
            QVERIFY(d->isGame);
            QCOMPARE(d->startedAt, 5000);
        }
    }

    // Expected texts of the short filter summary: the number of watched names first, then the
    // average, joined by a dot when both are set. An average of 0 means no limit and adds nothing.
    void filterSummaryParts_data() {
        QTest::addColumn<QString>("watch");
        QTest::addColumn<double>("avg");
        QTest::addColumn<QString>("summary");
        QTest::newRow("none") << "" << 0.0 << "";
        QTest::newRow("separators only") << "，  ," << 0.0 << "";
        // The ASCII comma and the ideographic comma both separate names, and the blank after the
        // first is not counted as a name of its own, which gives 3.
        QTest::newRow("names") << "ab, cd、ef" << 0.0 << "盯3人";
        // 5.25 is exact in binary, so it is a true tie at one decimal. The expected text fixes
        // that it goes up to 5.3 and not down to 5.2.
        QTest::newRow("average") << "" << 5.25 << "均≥5.3";
        QTest::newRow("both") << "ab" << 4.0 << "盯1人·均≥4.0";
    }
    void filterSummaryParts() {
        QFETCH(QString, watch);
        QFETCH(double, avg);
        QFETCH(QString, summary);
        QCOMPARE(dash::filterSummary(watch, avg), summary);
    }

    // The two score tables disagree on purpose: "xAby" has 9 by name, while its id 101 has 6.0. A
    // lookup that tried the name first would show up at once as a 9.
    void membersNamesScoresAndWatch() {
        const QHash<qint64, ScorePair> ids{{101, {6.0, 0}}, {102, {3.99, 0}}};
        const QHash<QString, ScorePair> names{{QStringLiteral("Named"), {4.0, 0}}, {QStringLiteral("xAby"), {9, 0}}};
        const QList<RoomPlayer> seats = {
            RoomPlayer::fromJson(seat(101, "xAby")),  // the id wins over the name
            RoomPlayer::fromJson(seat(102, "")), RoomPlayer::fromJson(seat(std::nullopt, "Named")),
            RoomPlayer::fromJson(seat(0, "")),  // id 0 is no id: its name decides
        };
        QCOMPARE(dash::playerScore(seats[0], ids, names), 6.0);
        QCOMPARE(dash::playerScore(seats[2], ids, names), 4.0);
        QVERIFY(!dash::playerScore(seats[3], ids, names));
        // The fourth seat has no score and is left out of the divisor too: 13.99 / 3 is about
        // 4.66, whereas counting it as a zero would give about 3.50.
        QCOMPARE(*dash::averageScore(seats, ids, names), (6.0 + 3.99 + 4.0) / 3);
        // With no scored seat there is no average at all, which callers can tell apart from an
        // average of 0.
        QVERIFY(!dash::averageScore({seats[3]}, ids, names));

        // The second argument is the member's position, used only as a last resort. A seat without
        // an alias is named by its id first, so this gives 102 and not 2; the next check has no id
        // and falls back to position 3.
        QCOMPARE(dash::memberName(seats[1], 2), QStringLiteral("玩家102"));
        QCOMPARE(dash::memberName(RoomPlayer::fromJson(QJsonObject{{"alias", ""}}), 3), QStringLiteral("玩家3"));
        QCOMPARE(dash::memberName(seats[0], 1), QStringLiteral("xAby"));

        // Names are trimmed and lower-cased, and the empty piece between the two separators is
        // dropped.
        const QStringList watched = dash::watchedNames(QStringLiteral(" AB ，、cd "));
        QCOMPARE(watched, (QStringList{QStringLiteral("ab"), QStringLiteral("cd")}));
        // Watching matches a part of the name without regard to case: "xAby" contains "ab".
        // "Named" contains neither "ab" nor "cd", so it is not watched.
        QVERIFY(dash::isWatched(QStringLiteral("xAby"), watched));
        QVERIFY(!dash::isWatched(QStringLiteral("Named"), watched));
        QVERIFY(dash::watchedNames(QStringLiteral("，, ")).isEmpty());
    }

    void gamesNewestFirstInAStableOrder() {
        const LiveStatus status = LiveStatus::fromJson(QJsonObject{
            {"communities",
             QJsonArray{community("alpha", "A", {}, {game(1, "old", 100), game(2, "tieA", 300), game(3, "none", 0)}),
                        community("beta", "B", {}, {game(4, "tieB", 300), game(5, "mid", 200)})}}});
        QStringList order;
        for (const auto& e : dash::gameEntries(status, std::nullopt)) order << e.room.description;
        // Start times run 300, 300, 200, 100 and none. The tie keeps the order of the communities
        // in the status, alpha before beta, and a game without a start goes last.
        QCOMPARE(order, (QStringList{"tieA", "tieB", "mid", "old", "none"}));
        order.clear();
        // Filtering by slug keeps the same order among the games that remain.
        for (const auto& e : dash::gameEntries(status, QStringLiteral("beta"))) order << e.room.description;
        QCOMPARE(order, (QStringList{"tieB", "mid"}));
    }

    // ------------------------------------------------------------------------ the screen

    void selectsTheFirstRecruitingRoomUntilTheDetailsAreClosed() {
        // Room 1 has no players, so it is not listed and cannot be the automatic choice; room 2 is
        // the first that qualifies.
        setStatus({community("alpha", "A", {room(1, "empty", {}), room(2, "second", {seat(5, "p")})}),
                   community("beta", "B", {room(3, "third", {seat(6, "q")})})});
        open();
        QCOMPARE(keysOf(page_->roomTable()), (QStringList{"alpha||R||2", "beta||R||3"}));
        QCOMPARE(page_->effectiveKey(), QStringLiteral("alpha||R||2"));
        // The automatic choice is kept apart from a user's selection: effectiveKey() tells what is
        // shown, while selectedKey() stays empty until a row is picked.
        QVERIFY(!page_->selectedKey());
        QCOMPARE(page_->detailPane()->details()->name, QStringLiteral("second"));
        QVERIFY(rowWithKey(page_->roomTable(), "alpha||R||2").data(DashboardScreen::SelectedRole).toBool());

        // The automatic choice follows the board: when the room goes, the next one is shown.
        setStatus({community("alpha", "A", {room(1, "empty", {}), room(2, "second", {}, 8, 0)}),
                   community("beta", "B", {room(3, "third", {seat(6, "q")})})});
        reload();
        QCOMPARE(page_->effectiveKey(), QStringLiteral("beta||R||3"));

        // Closing also turns the automatic choice off. The reload below checks that the next poll
        // does not open the details again by itself.
        page_->closeDetail();
        QVERIFY(!page_->effectiveKey());
        QCOMPARE(page_->detailPane()->placeholderLines().size(), 3);
        reload();
        QVERIFY(!page_->effectiveKey());

        // Clicking a row opens the details again.
        QAbstractItemView* v = page_->roomTable();
        const QRect r = v->visualRect(rowWithKey(v, "beta||R||3"));
        // The viewport receives the mouse events and visualRect() is in its coordinates. A point
        // 60 pixels from the left edge stays clear of the buttons at the row's right end.
        QTest::mouseClick(v->viewport(), Qt::LeftButton, {}, QPoint(r.left() + 60, r.center().y()));
        QCOMPARE(page_->selectedKey(), QStringLiteral("beta||R||3"));
        QVERIFY(!page_->detailClosed());
        QCOMPARE(page_->detailPane()->details()->name, QStringLiteral("third"));
    }

    void aSelectedRoomThatEmptiesShowsTheClosedText() {
        setStatus({community("alpha", "A", {room(7, "seven", {seat(1, "a")})}),
                   community("beta", "B", {room(7, "seven too", {seat(2, "b")})})});
        open();
        page_->selectRow(QStringLiteral("beta||R||7"));
        // Both rooms have id 7, so the highlight must compare the whole key; an id-only comparison
        // would mark two rows.
        QVERIFY(!rowWithKey(page_->roomTable(), "alpha||R||7").data(DashboardScreen::SelectedRole).toBool());
        QVERIFY(rowWithKey(page_->roomTable(), "beta||R||7").data(DashboardScreen::SelectedRole).toBool());
        setStatus({community("alpha", "A", {room(7, "seven", {seat(1, "a")})}),
                   community("beta", "B", {room(7, "seven too", {}, 8, 0)})});
        reload();
        QCOMPARE(keysOf(page_->roomTable()), QStringList{"alpha||R||7"});
        // The emptied room leaves the table, but the explicit selection does not fall back to the
        // first remaining room. The pane shows the closed text in place of alpha's room.
        QVERIFY(!page_->detailPane()->details());
        QCOMPARE(page_->detailPane()->placeholderLines(), (QStringList{"房间已关闭/对局已结束，", "可重新选择其他行"}));
        // The key stays: the room comes back with players, and so do its details.
        setStatus({community("beta", "B", {room(7, "seven too", {seat(2, "b")})})});
        reload();
        QCOMPARE(page_->detailPane()->details()->name, QStringLiteral("seven too"));
    }

    void countsTilesAndTheCommunityFilter() {
        setStatus(
            {community("alpha", "A", {room(1, "r1", {seat(1, "a")}), room(2, "r2", {seat(2, "b")}), room(3, "r3", {})},
                       {game(10, "g1", 5000)}),
             community("beta", "B", {room(4, "r4", {seat(3, "c")}), room(5, "r5", {seat(4, "d")})},
                       {game(11, "g2", 6000)}),
             community("gamma", "C", {room(6, "idle", {})})});
        awaitTask(f_->scope->communities().load());
        open();
        auto stat = [this](int i) {
            return page_->findChild<QWidget*>(QStringLiteral("stat%1").arg(i))->accessibleName();
        };
        // The three communities of the status make up the second number. Gamma has only an empty
        // room and no game, so it is not active and the first number is 2.
        QCOMPARE(stat(1), QStringLiteral("2 /3 活跃群体"));
        // Alpha and beta have two rooms with players each. The empty rooms "r3" and "idle" count
        // in neither number.
        QCOMPARE(stat(2), QStringLiteral("4 /4 招募房间"));
        QVERIFY(page_->findChild<QWidget*>(QStringLiteral("stat2"))->property("highlighted").toBool());
        QVERIFY(!page_->findChild<QWidget*>(QStringLiteral("stat3"))->property("highlighted").toBool());
        QCOMPARE(stat(3), QStringLiteral("2 /2 进行对局"));
        QCOMPARE(board().activeCommunities(), 2);
        QCOMPARE(page_->roomTable()->model()->rowCount(), 4);
        QCOMPARE(page_->gameTable()->model()->rowCount(), 2);
        QCOMPARE(keysOf(page_->gameTable()), (QStringList{"beta||G||11", "alpha||G||10"}));
        // Rows name their community only while all communities are shown; once one is picked the
        // role is empty, as checked after the filter is set below.
        QVERIFY(
            !rowWithKey(page_->roomTable(), "alpha||R||1").data(DashboardScreen::CommunityRole).toString().isEmpty());

        page_->setCommunityFilter(QStringLiteral("beta"));
        QCOMPARE(keysOf(page_->roomTable()), (QStringList{"beta||R||4", "beta||R||5"}));
        QCOMPARE(keysOf(page_->gameTable()), QStringList{"beta||G||11"});
        QVERIFY(rowWithKey(page_->roomTable(), "beta||R||4").data(DashboardScreen::CommunityRole).toString().isEmpty());
        // The automatic choice looks at the filtered list, so it moves from alpha's first room to
        // beta's.
        QCOMPARE(page_->effectiveKey(), QStringLiteral("beta||R||4"));
    }

    void rowColoursFollowTheThresholds() {
        // The scores sit on the edges of the colour bands: 4.0 is still orange while 3.99 is red,
        // and 5.5 is already green. Each room below has one scored seat, so its average is exactly
        // that score.
        players_ = {QJsonObject{{"name", "hi"}, {"score", 5.5}, {"profileId", 1}},
                    QJsonObject{{"name", "mid"}, {"score", 4.0}, {"profileId", 2}},
                    QJsonObject{{"name", "lo"}, {"score", 3.99}, {"profileId", 3}}};
        setStatus({community("alpha", "A",
                             {room(1, "full-green", {seat(1, "hi")}, 1), room(2, "orange", {seat(2, "mid")}, 8),
                              room(3, "red", {seat(3, "lo")}), room(4, "unscored", {seat(99, "who")})})});
        open();
        waitForScores();
        // Refreshes once more now that the scores are known, so the rows are checked with the
        // status and the scores both in place.
        reload();
        QAbstractItemView* v = page_->roomTable();
        auto avg = [v](const char* key) { return rowWithKey(v, key).data(DashboardScreen::AverageRole); };
        QCOMPARE(avg("alpha||R||1").toDouble(), 5.5);
        // A room without a known score has an invalid average instead of 0, which would otherwise
        // read as a very low one. In the details it gives the "no data" text in grey.
        QVERIFY(!avg("alpha||R||4").isValid());
        // The count takes this colour when the room is full: room 1 has 1 of 1 places taken, while
        // room 2 has 1 of 8 and keeps another colour.
        QCOMPARE(rowWithKey(v, "alpha||R||1").data(DashboardScreen::CountColorRole).value<QColor>(),
                 QColor::fromRgba(0xFFFF9800));
        QVERIFY(rowWithKey(v, "alpha||R||2").data(DashboardScreen::CountColorRole).value<QColor>() !=
                QColor::fromRgba(0xFFFF9800));
        QCOMPARE(rowWithKey(v, "alpha||R||1").data(DashboardScreen::PlayersRole).toStringList(),
                 QStringList{"hi(5.5)"});

        const QList<std::pair<const char*, QRgb>> cases = {
            {"alpha||R||1", 0xFF4CAF50}, {"alpha||R||2", 0xFFFF9800}, {"alpha||R||3", 0xFFF44336}};
        for (const auto& [key, colour] : cases) {
            page_->selectRow(QString::fromLatin1(key));
            QCOMPARE(page_->detailPane()->averageColor(), QColor::fromRgba(colour));
        }
        page_->selectRow(QStringLiteral("alpha||R||4"));
        QCOMPARE(page_->detailPane()->averageText(), QStringLiteral("无数据"));
        QCOMPARE(page_->detailPane()->averageColor(), QColor::fromRgba(0xFF9E9E9E));
        QCOMPARE(page_->detailPane()->members().first().score, QStringLiteral("未知分"));
    }

    // The details of a game read on every kind of theme: the members' scores keep their red,
    // orange and green but are moved far enough to read on the rows' faint tint over the page,
    // and so do the names, the average and the buttons.
    void detailsReadOnEveryKindOfTheme_data() {
        QTest::addColumn<int>("theme");
        QTest::newRow("light") << 22;
        QTest::newRow("dark") << 2;
        QTest::newRow("gradient") << 1;
        QTest::newRow("light on a bright gradient") << 4;
    }
    void detailsReadOnEveryKindOfTheme() {
        QFETCH(int, theme);
        // The theme applies to the whole process. The guard clears it even when a failed check
        // returns early, so the next test does not start in this theme.
        Kit::applyTheme(themeById(theme));
        auto restore = qScopeGuard([] { Kit::clearTheme(); });
        players_ = {QJsonObject{{"name", "hi"}, {"score", 7.0}, {"profileId", 1}},
                    QJsonObject{{"name", "mid"}, {"score", 4.5}, {"profileId", 2}},
                    QJsonObject{{"name", "lo"}, {"score", 3.0}, {"profileId", 3}}};
        setStatus({community("alpha", "A", {}, {game(9, "决赛", 0, {seat(1, "hi"), seat(2, "mid"), seat(3, "lo")})})});
        auto* page = new DashboardScreen;
        GradientScaffold frame(page);  // the gradient the shell lays its panes on
        frame.resize(1100, 760);
        frame.show();
        reload();
        waitForScores();
        reload();
        page->selectRow(QStringLiteral("alpha||G||9"));
        RoomDetailPane* pane = page->detailPane();
        QCOMPARE(pane->members().size(), 3);
        QTest::qWait(50);
        QStringList faint;
        // The whole frame is grabbed so that the texts are measured over the gradient behind them;
        // a grab of the pane alone would lack it. Only texts inside the pane are then kept, and a
        // contrast under 2.5 counts as faint.
        for (const FaintText& t : faintTexts(&frame, frame.grab().toImage(), 2.5))
            if (pane->isAncestorOf(t.widget)) faint << t.text + QStringLiteral(" (%1)").arg(t.contrast, 0, 'f', 2);
        QVERIFY2(faint.isEmpty(), qPrintable(faint.join(QStringLiteral(", "))));
        // Each score is its status colour moved towards white or black, not another colour.
        const QList<std::pair<QString, QRgb>> scores = {{QStringLiteral("7.0分"), 0xFF4CAF50},
                                                        {QStringLiteral("4.5分"), 0xFFFF9800},
                                                        {QStringLiteral("3.0分"), 0xFFF44336}};
        for (const auto& [text, tone] : scores) {
            desk::ShellText* shown = nullptr;
            for (desk::ShellText* t : pane->findChildren<desk::ShellText*>())
                if (t->text() == text && t->isVisible()) shown = t;
            QVERIFY2(shown, qPrintable(text));
            // Moving a colour towards white or black changes its lightness but hardly its hue. The
            // tones have hues of about 122, 36 and 4 degrees, so a tolerance of 12 cannot take one
            // for another: the closest two are 32 apart.
            QVERIFY2(std::abs(shown->shownColor().hslHue() - QColor::fromRgba(tone).hslHue()) <= 12,
                     qPrintable(text + u' ' + shown->shownColor().name()));
        }
    }

    void detailsShowMembersWatchedNamesAndMatches() {
        f_->settings->setWatchNames(QStringLiteral("ab"));
        // The first two matches belong to the same tournament and differ in round and kind, so the
        // three matches are expected to give two cards, one per tournament.
        matches_ = {QJsonObject{{"tournamentId", 1}, {"tournamentName", "春季赛"}, {"round", 2}, {"kind", "playing"}},
                    QJsonObject{{"tournamentId", 1}, {"tournamentName", "春季赛"}, {"round", 3}, {"kind", "waiting"}},
                    QJsonObject{{"tournamentId", 2}, {"tournamentName", "秋季赛"}, {"round", 1}}};
        // The seats cover the three sources of a member's name: an alias, an id without an alias,
        // and neither. The game has no name and no start, so the community name and a dash have to
        // stand in for them.
        setStatus({community("alpha", "A", {},
                             {game(9, "", 0, {seat(1, "xAby"), seat(123456, ""), seat(std::nullopt, "")})})});
        open();
        page_->selectRow(QStringLiteral("alpha||G||9"));
        RoomDetailPane* d = page_->detailPane();
        QCOMPARE(d->members().size(), 3);
        QVERIFY(d->members().at(0).watched);
        QCOMPARE(d->members().at(1).name, QStringLiteral("玩家123456"));
        QCOMPARE(d->members().at(2).name, QStringLiteral("玩家3"));
        QCOMPARE(d->membersTitle(), QStringLiteral("成员（3） · ⭐=盯的人"));
        QCOMPARE(d->findChild<desk::ShellText*>(QStringLiteral("detailSubtitle"))->text(),
                 QStringLiteral("A · Arabia · 3/8人 · 开局 —"));
        QCOMPARE(d->findChild<desk::ShellText*>(QStringLiteral("detailName"))->text(), QStringLiteral("A"));
        // Matches arrive with the board's tick.
        QTRY_VERIFY_WITH_TIMEOUT(!board().matches().isEmpty(), 8000);
        reload();
        QCOMPARE(d->matchCardCount(), 2);

        // A watch text of separators alone holds no names, so the star legend goes from the title.
        // The open details follow the setting directly, with no reload in between.
        f_->settings->setWatchNames(QStringLiteral("，, "));
        QCOMPARE(d->membersTitle(), QStringLiteral("成员（3）"));
        QVERIFY(!d->members().at(0).watched);
    }

    void rowButtonsAndMenuMuteCopyAndOpenVoice() {
        setStatus({community("alpha", "A", {room(1, "天梯 4v4", {seat(1, "a"), seat(2, "b")})})});
        open();
        // The stored subscriptions must be in before the clicks, or a late reply could land in the
        // middle of the mute checks.
        awaitTask(f_->scope->subscriptions().loaded());
        QAbstractItemView* v = page_->roomTable();
        const QModelIndex idx = rowWithKey(v, "alpha||R||1");
        const QRect r = v->visualRect(idx);
        // The three buttons sit at the row's right end: voice, copy, mute.
        const int y = r.top() + 8 + 11;
        // Buttons are 28 pixels apart, counted from this edge: 13 to the left hits mute, 13 + 28 =
        // 41 hits copy and 13 + 56 = 69 hits voice. The rectangle is taken once, so all the clicks
        // rely on the row staying where it is.
        const int right = r.right() - 10;
        QTest::mouseClick(v->viewport(), Qt::LeftButton, {}, QPoint(right - 13, y));
        // Muting goes by community and room name, not by the room's id.
        QVERIFY(f_->scope->subscriptions().isRoomDismissed("alpha", "天梯 4v4"));
        QCOMPARE(toastText(page_.get()), QStringLiteral("已静音「天梯 4v4」"));
        QTRY_VERIFY(rowWithKey(v, "alpha||R||1").data(DashboardScreen::MutedRole).toBool());
        QTest::mouseClick(v->viewport(), Qt::LeftButton, {}, QPoint(right - 13, y));
        QVERIFY(!f_->scope->subscriptions().isRoomDismissed("alpha", "天梯 4v4"));
        QCOMPARE(toastText(page_.get()), QStringLiteral("已恢复「天梯 4v4」提醒"));

        QTest::mouseClick(v->viewport(), Qt::LeftButton, {}, QPoint(right - 13 - 28, y));
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("天梯 4v4"));
        QCOMPARE(toastText(page_.get()), QStringLiteral("已复制：天梯 4v4"));

        // The context menu: the muted state is read when it opens.
        QTest::mouseClick(v->viewport(), Qt::RightButton, {}, QPoint(r.left() + 60, y));
        // The click returns while the menu is still open, so the menu is fetched as the active
        // popup. The room was unmuted just before, hence the last entry offers to mute it.
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        QVERIFY(menu);
        QStringList labels;
        for (QAction* a : menu->actions()) labels << a->text();
        QCOMPARE(labels, (QStringList{"进入语音房", "复制房间名", "复制玩家列表", "静音此房间提醒"}));
        menu->findChild<QAction*>(QStringLiteral("copyPlayers"))->trigger();
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("a\nb"));
        QCOMPARE(toastText(page_.get()), QStringLiteral("已复制 2 名玩家"));
        // An open popup takes the mouse, so it has to be closed before the next click can reach
        // the row.
        menu->close();

        QTest::mouseClick(v->viewport(), Qt::LeftButton, {}, QPoint(right - 13 - 56, y));
        QCOMPARE(kDesktopNav.value(), 2);
    }

    void subscriptionChipAndCommunityTiles() {
        setStatus({community("alpha", "A", {room(1, "r", {seat(1, "a")})})});
        awaitTask(f_->scope->communities().load());
        open();
        SubscriptionService& subs = f_->scope->subscriptions();
        awaitTask(subs.loaded());
        auto* tile = page_->findChild<QWidget*>(QStringLiteral("tile:alpha"));
        QVERIFY(tile);
        // The chip sits at the tile's lower right.
        QTest::mouseClick(tile, Qt::LeftButton, {}, QPoint(tile->width() - 30, 44));
        QTRY_VERIFY(subs.isSubscribed("alpha"));
        // The toast uses the display name from the community list loaded at the start; the status
        // itself only calls this community "A".
        QCOMPARE(toastText(page_.get()), QStringLiteral("已订阅 阿尔法 · 将实时提醒"));
        // A click on the chip must not also count as a click on the tile, so neither the page's
        // filter nor the selected community may change.
        QVERIFY(!page_->selectedSlug());
        QVERIFY(!f_->scope->communities().selected());
        QTest::mouseClick(tile, Qt::LeftButton, {}, QPoint(tile->width() - 30, 44));
        QTRY_VERIFY(!subs.isSubscribed("alpha"));
        QCOMPARE(toastText(page_.get()), QStringLiteral("已取消订阅 阿尔法"));

        QTest::mouseClick(tile, Qt::LeftButton, {}, QPoint(60, 18));
        // One click on the tile sets the page's filter, the selected community, the theme that
        // comes with it and the stored slug, all checked here without waiting.
        QCOMPARE(page_->selectedSlug(), QStringLiteral("alpha"));
        QCOMPARE(f_->scope->communities().selected()->slug, QStringLiteral("alpha"));
        QCOMPARE(f_->scope->theme().communityThemeId(), 3);
        QCOMPARE(f_->settings->communitySlug, QStringLiteral("alpha"));
        auto* all = page_->findChild<QWidget*>(QStringLiteral("tile:all"));
        QTest::mouseClick(all, Qt::LeftButton, {}, QPoint(60, 18));
        QVERIFY(!page_->selectedSlug());
        // The "all" tile clears only the page's filter. The selected community stays, so the two
        // must not be treated as one state.
        QCOMPARE(f_->scope->communities().selected()->slug, QStringLiteral("alpha"));
    }

    void filterFieldsSaveOnEnterAndFocusLoss_data() {
        QTest::addColumn<double>("stored");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<double>("expected");
        QTest::addColumn<QString>("message");  // empty: none shown
        // Values outside 0 to 10 are brought to the nearest end, so 12 is stored as 10.0 and the
        // message names the stored value.
        QTest::newRow("above the range") << 0.0 << "12" << 10.0 << "已设为只提醒均分 ≥ 10.0 的局";
        QTest::newRow("below the range") << 3.0 << "-1" << 0.0 << "已关闭均分过滤";
        // -1 becomes 0, which is what is stored already. Nothing changes, so no message is shown,
        // unlike the row above where 3.0 is switched off.
        QTest::newRow("below, 0 stored") << 0.0 << "-1" << 0.0 << "";
        QTest::newRow("empty") << 3.0 << "  " << 0.0 << "已关闭均分过滤";
        // Text that is no number leaves the stored 3.0 alone and explains the format, while an
        // empty field counts as "no limit".
        QTest::newRow("not a number") << 3.0 << "abc" << 3.0 << "均分请填数字（0-10），留空=不限";
        // The full 5.25 is stored; only the message rounds it to one decimal.
        QTest::newRow("decimal") << 0.0 << "5.25" << 5.25 << "已设为只提醒均分 ≥ 5.3 的局";
    }
    void filterFieldsSaveOnEnterAndFocusLoss() {
        QFETCH(double, stored);
        QFETCH(QString, typed);
        QFETCH(double, expected);
        QFETCH(QString, message);
        // Stored before the page is opened, because the check below expects the field to be filled
        // from it. A stored 0 shows as an empty field, 3 as "3.0".
        f_->settings->setMinAvgScoreAlert(stored);
        open();
        DashboardFilterPanel* panel = page_->detailPane()->filterPanel();
        QLineEdit* avg = panel->averageField();
        QCOMPARE(avg->text(), stored > 0 ? QString::number(stored, 'f', 1) : QString());
        avg->setText(typed);
        QTest::keyClick(avg, Qt::Key_Return);
        QCOMPARE(f_->settings->minAvgScoreAlert, expected);
        QCOMPARE(toastText(page_.get()), message);
    }

    void watchNamesSaveOnceAndRefillWhenNotFocused() {
        open();
        DashboardFilterPanel* panel = page_->detailPane()->filterPanel();
        QLineEdit* watch = panel->watchField();
        QSignalSpy changes(f_->settings.get(), &AppSettings::changed);
        watch->setFocus();
        // Focus is granted by the window system and may take a few turns of the event loop, and
        // the checks below depend on which field has it.
        QTRY_VERIFY(watch->hasFocus());
        watch->setText(QStringLiteral("  ab，cd  "));
        QTest::keyClick(watch, Qt::Key_Return);
        // Blanks are trimmed at the ends only; the separator between the names is kept as typed.
        QCOMPARE(f_->settings->watchNames, QStringLiteral("ab，cd"));
        QCOMPARE(toastText(page_.get()), QStringLiteral("已保存：盯人和均分条件均满足才提醒"));
        QCOMPARE(changes.count(), 1);
        // Losing the focus saves again, which changes nothing now.
        panel->averageField()->setFocus();
        QTRY_VERIFY(!watch->hasFocus());
        QCOMPARE(changes.count(), 1);

        // The same names with blanks around them store nothing.
        watch->setText(QStringLiteral(" ab，cd "));
        // The trimmed text equals the stored one, so the setter has nothing to change and the
        // signal count stays at 1.
        panel->saveWatch();
        QCOMPARE(changes.count(), 1);

        // A field without the focus follows the settings; the focused one keeps what is typed.
        f_->settings->setWatchNames(QStringLiteral("zz"));
        QCOMPARE(watch->text(), QStringLiteral("zz"));
        panel->averageField()->setText(QStringLiteral("7"));
        f_->settings->setWatchNames(QStringLiteral("yy"));
        // The average field has had the focus since it was set above, so the change of another
        // setting must not overwrite the "7" that has not been saved yet.
        QCOMPARE(panel->averageField()->text(), QStringLiteral("7"));

        watch->setText(QString());
        panel->saveWatch();
        QCOMPARE(toastText(page_.get()), QStringLiteral("已清空盯人过滤"));
        QVERIFY(f_->settings->watchNames.isEmpty());
    }

    void filterBadgeAndConnectionBadge() {
        setStatus({community("alpha", "A", {room(1, "r", {seat(1, "a")})})}, QStringLiteral("大厅接口超时"));
        open();
        auto* badge = page_->findChild<StatusBadge*>(QStringLiteral("filterBadge"));
        // isHidden() asks about the badge's own state, independent of whether its parents are on
        // screen.
        QVERIFY(badge->isHidden());
        QCOMPARE(page_->findChild<QWidget*>(QStringLiteral("linkBadge"))->accessibleName(), QStringLiteral("连接异常"));
        f_->settings->setWatchNames(QStringLiteral("ab cd"));
        f_->settings->setMinAvgScoreAlert(5);
        QVERIFY(!badge->isHidden());
        // A blank separates names too, so "ab cd" counts as 2. The badge follows the settings
        // without a reload.
        QCOMPARE(badge->text(), QStringLiteral("⚠ 盯2人·均≥5.0"));
        QCOMPARE(badge->toolTip(), QStringLiteral("提醒过滤已启用（在右栏底部可改）：盯2人·均≥5.0"));
        setStatus({community("alpha", "A", {room(1, "r", {seat(1, "a")})})});
        reload();
        QCOMPARE(page_->findChild<QWidget*>(QStringLiteral("linkBadge"))->accessibleName(), QStringLiteral("实时"));
    }

    // Ten notifications of the board change the rows in place: the selection, the scroll position
    // and the keyboard focus stay.
    void aTickKeepsSelectionScrollAndFocus() {
        QJsonArray rooms;
        for (int i = 1; i <= 60; ++i) rooms.append(room(i, QStringLiteral("房间%1").arg(i), {seat(i, "p")}));
        QJsonArray games;
        setStatus({community("alpha", "A", rooms, {game(500, "g", QDateTime::currentMSecsSinceEpoch() - 60'000)})});
        open(QSize(1180, 700));
        auto* v = page_->roomTable();
        v->setFocus();
        QTRY_VERIFY(v->hasFocus());
        // Half way down leaves room to move in both directions, so a jump to the top or to the
        // selected row would change the value.
        v->verticalScrollBar()->setValue(v->verticalScrollBar()->maximum() / 2);
        const int scroll = v->verticalScrollBar()->value();
        QVERIFY(scroll > 0);
        page_->selectRow(QStringLiteral("alpha||R||30"));
        // A persistent index follows its row when others are inserted or moved and turns invalid
        // if the row is removed, so the comparison at the end also shows that the row itself
        // survived.
        const QPersistentModelIndex current = v->currentIndex();
        QCOMPARE(current.data(DashboardScreen::RowKeyRole).toString(), QStringLiteral("alpha||R||30"));
        QSignalSpy resets(v->model(), &QAbstractItemModel::modelReset);
        QSignalSpy removed(v->model(), &QAbstractItemModel::rowsRemoved);
        for (int tick = 0; tick < 10; ++tick) {
            // Something changes at every tick: one room gains a player.
            QJsonArray now = rooms;
            // Each tick starts from the original rooms again, so the room that grew in the tick
            // before shrinks back and two rows change from the second tick on. Ticks 0 to 9 touch
            // the first ten rooms only, never the selected room 30.
            QJsonObject r = now.at(tick).toObject();
            r.insert("players", QJsonArray{seat(tick + 1, "p"), seat(900 + tick, "new")});
            r.insert("playerCount", 2);
            now.replace(tick, r);
            setStatus({community("alpha", "A", now)});
            reload();
        }
        // Rows must be updated where they are. A reset or a remove and insert would lose the
        // scroll position and the current index even if the contents ended up right.
        QCOMPARE(resets.count(), 0);
        QCOMPARE(removed.count(), 0);
        QCOMPARE(v->verticalScrollBar()->value(), scroll);
        QVERIFY(v->hasFocus());
        QCOMPARE(v->currentIndex(), QModelIndex(current));
        QVERIFY(current.data(DashboardScreen::SelectedRole).toBool());
        QCOMPARE(page_->selectedKey(), QStringLiteral("alpha||R||30"));
    }
    // A large lobby's first rows come in over a few turns of the event loop (the view measures
    // each new row before the window answers again); rows given meanwhile replace what was left.
    void aLargeLobbyComesInOverAFewTurns() {
        DashboardTableModel model;
        auto rows = [](int n, const QString& map) {
            QList<DashboardRow> out;
            for (int i = 0; i < n; ++i) {
                DashboardRow r;
                r.key = QStringLiteral("a||R||%1").arg(i);
                r.name = QStringLiteral("房间%1").arg(i);
                r.map = map;
                out << r;
            }
            return out;
        };
        model.setRows(rows(1500, QStringLiteral("Arabia")));
        // The first portion goes in during the call itself; the rest needs the event loop, which
        // has not run yet at this point.
        QCOMPARE(model.rowCount(), DashboardTableModel::kRowsPerTurn);
        QVERIFY(model.settling());
        QTRY_COMPARE(model.rowCount(), 1500);
        QVERIFY(!model.settling());
        // A newer lobby while the last one is still coming in: the newer one is what shows.
        model.setRows(rows(10, QStringLiteral("Arabia")));
        // Follows without a turn of the event loop in between. The old 1500 rows, the 10 and the
        // 1300 share their keys, so only the map tells whether a row was really brought up to
        // date.
        model.setRows(rows(1300, QStringLiteral("Nomad")));
        QTRY_VERIFY(!model.settling());
        QCOMPARE(model.rowCount(), 1300);
        // Rows 0 and 9 exist in all three lists and must have been updated; row 1299 is the last
        // one of the newest list.
        for (int i : {0, 9, 1299}) QCOMPARE(model.rowAt(i)->map, QStringLiteral("Nomad"));
    }

    // A lobby polled again unchanged (a new time only), a subscription poll that found nothing and
    // a settings change that no row shows leave every row as it was: no row is built again and
    // the tables hear nothing. A lobby in which one room changed builds and changes that row.
    void anUnchangedLobbyLeavesTheRowsAsTheyWere() {
        QJsonArray rooms;
        for (int i = 1; i <= 40; ++i)
            rooms.append(room(i, QStringLiteral("房间%1").arg(i), {seat(i, "p"), seat(100 + i, "q")}));
        const QJsonArray games{game(500, "g", QDateTime::currentMSecsSinceEpoch() - 60'000, {seat(7, "x")})};
        setStatus({community("alpha", "A", rooms, games)});
        open();
        QAbstractItemModel* model = page_->roomTable()->model();
        QTRY_COMPARE(model->rowCount(), 40);
        const quint64 built = page_->rowsBuilt();
        // 40 rooms and one game, each built once although the page has already gone through its
        // opening and a refresh.
        QCOMPARE(built, quint64(41));
        QSignalSpy changed(model, &QAbstractItemModel::dataChanged);
        QSignalSpy inserted(model, &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(model, &QAbstractItemModel::rowsRemoved);
        QSignalSpy moved(model, &QAbstractItemModel::rowsMoved);
        QSignalSpy reset(model, &QAbstractItemModel::modelReset);
        QSignalSpy layout(model, &QAbstractItemModel::layoutChanged);
        // Sums the six ways in which the model can announce a change, so a zero means that the
        // view had nothing to react to.
        auto quiet = [&] {
            return changed.count() + inserted.count() + removed.count() + moved.count() + reset.count() +
                   layout.count();
        };

        // Edited in place because setStatus() would put the time back to 1000. Only the time
        // differs from the last reply.
        status_.insert("updatedAt", 2000);
        reload();
        emit f_->scope->subscriptions().changed();
        f_->settings->setSoundEnabled(!f_->settings->soundEnabled);
        QCOMPARE(page_->rowsBuilt(), built);
        QCOMPARE(quiet(), 0);

        // Index 4 is the room with id 5. Its two seats stay and a third is added, so just this row
        // has different contents.
        QJsonObject r = rooms.at(4).toObject();
        r.insert("players", QJsonArray{seat(5, "p"), seat(105, "q"), seat(900, "新")});
        r.insert("playerCount", 3);
        rooms.replace(4, r);
        setStatus({community("alpha", "A", rooms, games)});
        status_.insert("updatedAt", 3000);
        reload();
        QCOMPARE(page_->rowsBuilt(), built + 1);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.first().at(0).value<QModelIndex>().row(), 4);
        // Together with the one dataChanged counted above, this shows that there was no insert,
        // move, removal, reset or layout change beside it.
        QCOMPARE(quiet(), 1);
        QCOMPARE(model->index(4, 0).data(DashboardScreen::PlayersRole).toStringList().size(), 3);
    }

    // A large lobby's rows are built on the pool, and what that build keeps serves the next one:
    // a snapshot in which one room changed builds that row alone, and of two snapshots that come
    // while a build runs the newer is what shows.
    void aLargeLobbyIsBuiltAwayFromTheWindow() {
        QList<QThread*> threads;
        QMutex lock;
        DashboardScreen::setRowBuildObserver([&] {
            // The observer is called from pool threads as well as from this one, so the list needs
            // the lock on both the writing and the reading side.
            QMutexLocker hold(&lock);
            threads << QThread::currentThread();
        });
        // Declared after the list and the mutex, so it runs before they are destroyed and no later
        // build can call an observer that refers to them.
        auto restore = qScopeGuard([] { DashboardScreen::setRowBuildObserver({}); });
        // Safely past the number of rows from which a build is handed to the pool.
        const int n = static_cast<int>(DashboardScreen::kRowsAwayFrom) + 100;
        QJsonArray rooms;
        for (int i = 1; i <= n; ++i) rooms.append(room(i, QStringLiteral("房间%1").arg(i), {seat(i, "p")}));
        setStatus({community("alpha", "A", rooms)});
        open();
        QAbstractItemModel* model = page_->roomTable()->model();
        QTRY_COMPARE(model->rowCount(), n);
        {
            // Fewer entries for this thread than entries in total means that at least one build
            // ran on another thread.
            QMutexLocker hold(&lock);
            // The builds before the board's first reply (no rooms yet) ran where they were asked.
            QVERIFY(threads.count(QThread::currentThread()) < threads.size());
        }
        auto table = qobject_cast<DashboardTableModel*>(model);
        QTRY_VERIFY(!table->settling());
        const quint64 built = page_->rowsBuilt();

        // Both snapshots are served without waiting for the rows in between, so the second may
        // arrive while the build for the first is still running.
        for (const QString& name : {QStringLiteral("先到"), QStringLiteral("后到")}) {
            QJsonObject r = rooms.at(7).toObject();
            r.insert("description", name);
            rooms.replace(7, r);
            setStatus({community("alpha", "A", rooms)});
            reload();
        }
        QTRY_COMPARE(model->index(7, 0).data(Qt::DisplayRole).toString(), QStringLiteral("后到"));
        QTRY_VERIFY(!table->settling());
        // One rebuilt row per snapshot at most, and fewer if the first snapshot was overtaken.
        // Building the lobby anew would add at least the full n.
        QVERIFY(page_->rowsBuilt() - built <= 2);
        QCOMPARE(model->rowCount(), n);
    }

    // Between two snapshots a tick moves the games' running times, in the row and the details,
    // and nothing else: the other rows are not repainted and no row is laid out again.
    // The rows keep the colours of the theme they were built in; a new theme builds them again,
    // so a game's running time, painted in the gradient's muted colour, reads in the new theme.
    void rowsTakeANewTheme() {
        auto restore = qScopeGuard([] { Kit::clearTheme(); });
        setStatus({community("alpha", "A", {}, {game(9, "g9", QDateTime::currentSecsSinceEpoch() - 61)})});
        open();
        reload();
        QAbstractItemModel* games = page_->gameTable()->model();
        // Reads the model afresh at each call, so the same lambda gives the colour before and
        // after the change of theme.
        auto shown = [games] { return games->index(0, 0).data(DashboardScreen::StatusColorRole).value<QColor>(); };
        QTRY_COMPARE(games->rowCount(), 1);
        QCOMPARE(shown(), Kit::colors().mutedOnBg);
        Kit::applyTheme(themeById(22));
        // Kit::colors() is read again and now gives the new theme's colour. There is no waiting
        // here, so the row has to be rebuilt before applyTheme() returns.
        QCOMPARE(shown(), Kit::colors().mutedOnBg);
        QVERIFY(contrastRatio(shown(), gradientTone(themeById(22).bgGradient)) >= 3.0);
    }

    void aTickMovesOnlyTheRunningTimes() {
        f_->settings->pollIntervalSec = 60;  // the board's own timer refreshes nothing meanwhile
        // 61 seconds puts the running time just past one minute, with nearly another minute to go
        // before the text would stop starting with "1分".
        const qint64 start = QDateTime::currentMSecsSinceEpoch() - 61'000;
        setStatus({community("alpha", "A", {room(1, "r1", {seat(1, "p")}), room(2, "r2", {seat(2, "q")})},
                             {game(9, "g9", start, {seat(3, "x")})})});
        open();
        board().tick();  // the first tick fetches everything and starts the long countdown
        QTRY_VERIFY(!board().loading());
        page_->selectRow(QStringLiteral("alpha||G||9"));
        QAbstractItemView* games = page_->gameTable();
        auto status = [games] { return games->model()->index(0, 0).data(DashboardScreen::StatusRole).toString(); };
        const QString before = status();
        QVERIFY2(before.startsWith(QStringLiteral("1分")), qPrintable(before));
        // Kept to prove later that the time moved because of the tick and not because a new
        // snapshot came in.
        const QDateTime at = *board().updatedAt();
        {
            // The repaints of the selection and of the first layout: a loaded machine may spread
            // them over many turns, so wait for a quiet spell before counting.
            PaintCounter settling(page_->roomTable()->viewport());
            // Up to 50 spells of 100 ms, so about 5 seconds at most, ending at the first spell
            // without a repaint.
            for (int spell = 0; spell < 50; ++spell) {
                settling.count = 0;
                QTest::qWait(100);
                if (settling.count == 0) break;
            }
        }
        PaintCounter roomPaints(page_->roomTable()->viewport());
        PaintCounter gamePaints(games->viewport());
        QSignalSpy roomRows(page_->roomTable()->model(), &QAbstractItemModel::dataChanged);
        QSignalSpy gameRows(games->model(), &QAbstractItemModel::dataChanged);

        // elapsed() goes by the clock, so this waits until the text is due to change; the tick
        // that follows is what must bring the new text to the row.
        QTRY_VERIFY_WITH_TIMEOUT(elapsed(start) != before, 3000);
        board().tick();
        QVERIFY(status() != before);
        QCOMPARE(*board().updatedAt(), at);  // no snapshot came in
        auto* subtitle = page_->detailPane()->findChild<desk::ShellText*>(QStringLiteral("detailSubtitle"));
        QVERIFY(subtitle);
        QVERIFY2(subtitle->text().endsWith(QStringLiteral("开局 ") + status()), qPrintable(subtitle->text()));
        // The games' repaint is awaited first. Paint events arrive later than the data change, so
        // checking the rooms for zero right after the tick would prove nothing.
        QTRY_VERIFY(gamePaints.count > 0);
        QCOMPARE(roomPaints.count, 0);
        QCOMPARE(roomRows.count(), 0);
        QVERIFY(gameRows.count() > 0);
        // The third argument of dataChanged is the list of roles. Naming the status role alone
        // tells the view that nothing affecting the row's height has changed.
        for (const QList<QVariant>& args : gameRows)
            QCOMPARE(args.at(2).value<QList<int>>(), QList<int>{DashboardScreen::StatusRole});
    }
    // The chips wrap at the row's width: when the table's width changes, every row takes the
    // height its chips need at the new width.
    // At the largest text scale a narrow tile puts its label under the value: the tile grows so
    // that the two lines do not overlap.
    // Also when the scale changes under the open page (the settings' text size): the community
    // tiles' two lines, the link badge's word and the fields and buttons of the filter take it too.
    void tilesHoldTheirTwoLinesAtTheLargestScale() {
        setStatus({community("alpha", "A", {room(1, "r1", {seat(1, "a")})})});
        open(QSize(940, 640));
        // Set after the page is open, so the tiles have to follow a change and not just start out
        // large. The override is global, hence the guard.
        Kit::setTextScaleOverride(2.0);
        const auto restore = qScopeGuard([] { Kit::setTextScaleOverride(std::nullopt); });
        // The two fonts are asked for under the override, so this is the height that both lines
        // need at double scale, with an overlap of 2 pixels allowed.
        const int lines = QFontMetrics(Kit::font(22, 800)).height() + QFontMetrics(Kit::font(11.5)).height() - 2;
        for (int i = 1; i <= 3; ++i) {
            auto* tile = page_->findChild<QWidget*>(QStringLiteral("stat%1").arg(i));
            QTRY_VERIFY(tile->isVisible());
            QTRY_VERIFY2(tile->height() >= lines, qPrintable(QStringLiteral("%1 < %2").arg(tile->height()).arg(lines)));
        }
        const int communityLines = QFontMetrics(Kit::font(13.5, 800)).height() + QFontMetrics(Kit::font(11.5)).height();
        // The pattern takes in the "all" tile as well as the communities' own tiles.
        const QList<QWidget*> communityTiles =
            page_->findChildren<QWidget*>(QRegularExpression(QStringLiteral("^tile:")));
        QVERIFY(!communityTiles.isEmpty());
        for (QWidget* tile : communityTiles)
            QVERIFY2(
                tile->height() >= communityLines,
                qPrintable(
                    QStringLiteral("%1: %2 < %3").arg(tile->objectName()).arg(tile->height()).arg(communityLines)));
        auto* badge = page_->findChild<QWidget*>(QStringLiteral("linkBadge"));
        QVERIFY(badge->height() >= QFontMetrics(Kit::font(11.5, 700)).height());
        auto* pick = page_->findChild<QWidget*>(QStringLiteral("pickLocalPlayer"));
        QVERIFY(pick);
        QCOMPARE(pick->font().pixelSize(), Kit::font(11).pixelSize());
        // A field that takes the application font.
        auto* watch = page_->findChild<QWidget*>(QStringLiteral("watchField"));
        QVERIFY(watch);
        // QFontInfo gives the size of the font really in use, which can differ from the size that
        // was asked for.
        QCOMPARE(QFontInfo(watch->font()).pixelSize(), 28);
    }

    void rowHeightsFollowTheWidth() {
        QJsonArray seats;
        // Eight long names are enough to make the chips wrap differently at the two widths used
        // below.
        for (int i = 0; i < 8; ++i) seats.append(seat(i + 1, QStringLiteral("玩家名字%1").arg(i)));
        setStatus({community("alpha", "A", {room(1, "r1", seats)})});
        open(QSize(1400, 760));
        auto* v = static_cast<DashboardTableView*>(page_->roomTable());
        auto height = [v] { return v->visualRect(v->model()->index(0, 0)).height(); };
        // Works out the height afresh from the row's data and current width, while height() reads
        // what the view has laid out. They differ as long as the view holds on to an old height.
        auto wanted = [v] {
            return DashboardTableView::layoutRow(*v->tableModel()->rowAt(0),
                                                 v->visualRect(v->model()->index(0, 0)).width())
                .height;
        };
        QTRY_COMPARE(height(), wanted());
        const int wide = height();
        page_->resize(QSize(1000, 760));
        // Waits until the narrower width really calls for another height; without it the next
        // comparison could pass on the old layout before the resize had taken effect.
        QTRY_VERIFY(wanted() != wide);
        QTRY_COMPARE(height(), wanted());
        // And when the text scale changes under an open page (the settings' text size).
        const int normal = height();
        Kit::setTextScaleOverride(2.0);
        const auto restore = qScopeGuard([] { Kit::setTextScaleOverride(std::nullopt); });
        // The same order as above: first the wanted height has to grow with the scale, then the
        // view has to catch up with it.
        QTRY_VERIFY(wanted() > normal);
        QTRY_COMPARE(height(), wanted());
    }
};

// Creates the QApplication that the widgets need and runs the private slots. The class is declared
// in a source file, so the moc output has to be included after it.
QTEST_MAIN(TestDashboard)
#include "tst_dashboard.moc"
