// The pages that query one player or the whole community and compute on the answers: win rates,
// the community ranking and player analytics. Each against the fake server: its main path, its
// errors, a late reply of an older query dropped, and the page closed mid-request.
#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QCalendarWidget>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimeZone>

#include "screens/analytics/player_analytics_screen.h"
#include "screens/leaderboard/ranking_screen.h"
#include "screens/winrate/winrate_screen.h"
#include "stats_fixture.h"
#include "widget_checks.h"
#include "widgets/kit_parts.h"
#include "widgets/line_chart.h"
#include "widgets/page_kit.h"

namespace {

// Runs three query pages against a scripted fake server and compares what they show and compute
// with the requests that reached it. Each test calls fresh() for a new fixture, sets the replies,
// then drives a page through its methods and child widgets. The win rate matches are built
// backwards from one fixed time, which tests with date checks also give the page as its clock.
// Most waits poll a loading or finished flag, so a page must change that flag before the call that
// starts a query returns. Pages are locals of their test and are gone before cleanup() drops the
// fixture.
const char* kAlpha = R"({"id":3,"slug":"alpha","name":"alpha","room_name":"天梯"})";
// The zone is explicit, so "today" and day limits have known answers: this is 13:00 UTC, and the
// Shanghai day began at 16:00 UTC on the 30th.
const QDateTime kNow(QDate(2025, 3, 31), QTime(21, 0), QTimeZone("Asia/Shanghai"));

// Only Alpha has a profile id; the other two exercise the fallback to the community id. The
// lower-case "ab" makes case matter in sorting by name.
const char* kPlayers = R"([{"id":1,"name":"Alpha","score":6.5,"profile_id":11},{"id":2,"name":"Bravo","score":5},
    {"id":3,"name":"ab","score":4}])";

// The text states its UTC offset, so a page reads the same instant whatever zone the test machine
// is in.
QString isoAt(qint64 s) {
    return QDateTime::fromSecsSinceEpoch(s, QTimeZone::utc()).toString(Qt::ISODate);
}

// `n` matches of player `me`, newest first, an hour apart from kNow back: wins on even k, every
// fifth one 3 minutes long, the newest still running when `running`.
QJsonArray matchesOf(qint64 me, int n, bool running = false, const QString& room = QStringLiteral("天梯 #1")) {
    QJsonArray out;
    for (int k = 0; k < n; ++k) {
        // k = 0 starts at 20:00 on 31 March and k = 20 at midnight, so k = 21 is the first match
        // that belongs to 30 March in Shanghai.
        const qint64 start = kNow.toSecsSinceEpoch() - 3600 * (k + 1);
        const bool win = k % 2 == 0;
        // Only `me` carries a result and a rating; the teammate and the opponent have just an id
        // and a name. The rating 1500 + k is lowest for the newest match, and the rating change is
        // +9 or -9 by the parity of k, even for a running match.
        QJsonObject m{
            {"matchId", QStringLiteral("m%1").arg(k)},
            {"name", room},
            {"mapName", QStringLiteral("Map%1").arg(k % 3)},
            {"started", isoAt(start)},
            {"teams",
             QJsonArray{QJsonObject{{"teamId", 1},
                                    {"players", QJsonArray{QJsonObject{{"profileId", me},
                                                                       {"name", "me"},
                                                                       {"won", win && !(running && k == 0)},
                                                                       {"rating", 1500 + k},
                                                                       {"ratingDiff", win ? 9 : -9},
                                                                       {"civilizationName", "蒙古"}},
                                                           QJsonObject{{"profileId", 90}, {"name", "队友"}}}}},
                        QJsonObject{{"teamId", 2},
                                    {"players", QJsonArray{QJsonObject{{"profileId", 91}, {"name", "对手"}}}}}}}};
        // A running match has no "finished" key at all. The others last 180 or 1800 seconds, on
        // either side of the minimum duration the tests filter by.
        if (!(running && k == 0)) m.insert("finished", isoAt(start + (k % 5 == 4 ? 180 : 1800)));
        out.append(m);
    }
    return out;
}

// Serves 20 matches a page, counted from 1; a missing or unreadable page number becomes 0 and is
// raised to 1. Of 25 matches, page 2 holds the last five and page 3 is an empty list, not an
// error.
FakeReply matchPage(const QJsonArray& all, const FakeRequest& r, int delayMs = 0) {
    const qint64 page = std::max<qint64>(1, r.q("page").toLongLong());
    QJsonArray out;
    for (qint64 i = (page - 1) * 20; i < all.size() && i < page * 20; ++i) out.append(all.at(i));
    return FakeReply::ok(QJsonObject{{"matches", out}}).delayed(delayMs);
}

// Sends the body exactly as written, so a test can answer with its own success flag, message or
// envelope. The delay comes before the status: a lone second number is milliseconds, and the
// status stays 200.
FakeReply raw(const QString& body, int delayMs = 0, int status = 200) {
    return FakeReply::text(body.toUtf8(), status, "application/json").delayed(delayMs);
}

// The date is a by-value parameter, so the coroutine keeps its own copy and does not depend on the
// picker lambda that called it. std::nullopt stands for a cancelled picker.
QCoro::Task<std::optional<QDate>> answerDate(std::optional<QDate> date) {
    co_return date;
}

// The kit's date picker while it is open.
QDialog* shownPicker() {
    // topLevelWidgets() also lists hidden windows, so a dismissed dialog that is not yet deleted
    // must be ruled out by isVisible().
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible() && d->windowTitle() == QStringLiteral("选择日期"))
            return d;
    return nullptr;
}

// Searches all descendants and takes the first whose text is exactly equal; null when there is
// none, which callers check before using it.
QAbstractButton* buttonOf(QWidget* root, const QString& text) {
    for (QAbstractButton* b : root->findChildren<QAbstractButton*>())
        if (b->text() == text) return b;
    return nullptr;
}

}  // namespace

// QtTest calls the private slots in the order they are declared, and a slot ending in _data
// supplies the rows for the test of the same name. All state between helpers and tests is in f_,
// replaced by each fresh().
class TestStatsQueries : public QObject {
    Q_OBJECT

    std::unique_ptr<StatsFixture> f_;

    // The community is selected before any page exists, because pages read it for their room field
    // and their requests. nullptr leaves none selected. The player list set here is a default: a
    // test that sets the same path again replaces it.
    void fresh(const char* community = kAlpha) {
        f_ = std::make_unique<StatsFixture>();
        if (community) f_->select(community);
        f_->server.reply("GET", "/api/players", FakeReply::ok(statsJson(kPlayers)));
    }

    std::unique_ptr<WinrateScreen> openWinrate() {
        auto page = std::make_unique<WinrateScreen>();
        // The clock goes in before show(), so nothing the page works out on opening can use the
        // real date.
        page->setClock([] { return kNow; });
        page->resize(1100, 900);
        page->show();
        // On failure QTRY_COMPARE executes a plain return, which does not compile in a function
        // that returns a value; the void lambda gives it a place to return from. A failure
        // therefore leaves only the lambda, and the caller still gets the page. It waits for
        // exactly three players, so it fits only the default list.
        [&] { QTRY_COMPARE(page->players().size(), 3); }();
        return page;
    }

    // Returns a copy, so query() is never handed a reference into the page's own list. The index
    // must be in range.
    static Player playerOf(WinrateScreen& page, int i) { return page.players().at(i); }

private slots:
    void cleanup() {
        // QtTest runs this after each test and each data row, also when one failed. The fixture is
        // drained before it is destroyed, so the order of these two steps matters.
        if (f_) f_->drain();
        f_.reset();
    }

    // ---- win rate

    void winrateMainPath() {
        fresh();
        // The matches are built for whatever id the request names, so the page finds its own
        // player only if it asked with the right key.
        f_->server.route("GET", "/api/matches/companion-style", [](const FakeRequest& r) {
            return matchPage(matchesOf(r.q("profile_id").toLongLong(), 25, true), r);
        });
        auto page = openWinrate();
        QCOMPARE(page->roomField()->text(), QStringLiteral("天梯"));  // the community's lobby room
        page->query(playerOf(*page, 0));
        // Checked with no event loop turn in between: the loading flag must be set by query()
        // itself, or the wait below would pass before any reply.
        QVERIFY(page->loading());
        QTRY_VERIFY(!page->loading());
        const FakeRequest asked = f_->server.requestsTo("/api/matches/companion-style").first();
        QCOMPARE(asked.q("profile_id"), QStringLiteral("11"));
        QCOMPARE(asked.q("only4v4"), QStringLiteral("true"));
        QCOMPARE(page->fetched().size(), 25);
        // Five of 25 are 3 minutes long; the running one stays.
        QCOMPARE(page->findChild<QLabel*>("countLine")->text(), QStringLiteral("已获取 25 场 · 筛选后 20 场"));
        // The even k up to 24 give 13 wins; the running match 0 and the short ones 4, 14 and 24
        // drop out, leaving 9. The other 11 of 20, the running one included, count as losses: 9 /
        // 20 = 45%.
        QCOMPARE(textsOf<QLabel>(page->findChild<QWidget*>("summaryCard"), "cellValue"),
                 (QStringList{"45%", "9", "11", "20"}));
        QCOMPARE(page->matchList()->cards().size(), 20);
        const winrate::MatchCard first = page->matchList()->cards().first();
        QVERIFY(first.ongoing && !first.won);  // running: a loss until the record says won
        QCOMPARE(first.ownNames, (QStringList{"me", "队友"}));
        QCOMPARE(first.otherNames, QStringList{"对手"});
        // Card 1 is k = 1, an odd match and so a loss.
        QCOMPARE(page->matchList()->cards().at(1).ratingChange, std::optional<qint64>(-9));
        QCOMPARE(page->chart()->data().points.size(), 20);
        // Changing the mode redraws the same 20 matches: the number of points stays and the line
        // colour tells the modes apart.
        page->setChartMode(winrate::ChartMode::Rating);
        QCOMPARE(page->chart()->data().points.size(), 20);
        QCOMPARE(page->chart()->data().lineColor, QColor(0xFF9800));

        // Without a profile id the community id is the key.
        page->query(playerOf(*page, 1));
        QTRY_VERIFY(!page->loading());
        QCOMPARE(f_->server.requestsTo("/api/matches/companion-style").last().q("profile_id"), QStringLiteral("2"));
    }

    void winrateControls() {
        fresh();
        f_->server.route("GET", "/api/matches/companion-style",
                         [](const FakeRequest& r) { return matchPage(matchesOf(11, 30, true), r); });
        f_->server.route("GET", "/api/replay/matches", [](const FakeRequest&) {
            return FakeReply::ok(QJsonObject{
                {"matches",
                 QJsonArray{QJsonObject{{"name", "天梯 #9"}, {"started", 1743400000}, {"finished", 1743401800}}}}});
        });
        auto page = openWinrate();
        page->query(playerOf(*page, 0));
        QTRY_VERIFY(!page->loading());
        // Taken as a base, because the first query already read 30 matches over more than one
        // page.
        const int asked = f_->server.count("/api/matches/companion-style");

        page->chooseCount(20);  // a new query with the new count
        // Twenty matches fit in one page, so the new count costs exactly one request.
        QTRY_COMPARE(f_->server.count("/api/matches/companion-style"), asked + 1);
        QTRY_VERIFY(!page->loading());
        QCOMPARE(page->countField()->text(), QStringLiteral("20"));
        QCOMPARE(page->fetched().size(), 20);
        // Of k = 0 to 19, the short matches 4, 9, 14 and 19 are filtered out, leaving 16.
        QCOMPARE(page->allFiltered().size(), 16);
        QCOMPARE(page->filteredMatches().size(), 16);

        page->chooseCount(50);
        QTRY_VERIFY(!page->loading());
        // Typing a count fetches nothing by itself; the query below picks it up. A whole page of
        // 20 still arrives, 16 pass the filters and 10 are shown, which is the gap the banner
        // offers to close.
        page->countField()->setText(QStringLiteral("10"));
        page->query(*page->selected());
        QTRY_VERIFY(!page->loading());
        auto* banner = page->findChild<QAbstractButton*>("showAllBanner");
        QVERIFY(banner->isVisibleTo(page.get()));
        QCOMPARE(banner->text(), QStringLiteral("📋 显示全部 16 场（当前仅显示 10 场）"));
        const int before = f_->server.count("/api/matches/companion-style");
        banner->click();
        // The banner raises the effective count to the 16 matches already held and leaves the
        // typed 10 alone. So count() and the field may differ, and no request is sent.
        QCOMPARE(page->count(), 16);
        QCOMPARE(page->countField()->text(), QStringLiteral("10"));
        QVERIFY(!banner->isVisibleTo(page.get()));
        QCOMPARE(f_->server.count("/api/matches/companion-style"), before);

        page->setResultFilter(winrate::ResultFilter::Ongoing);
        // Only k = 0 is running.
        QCOMPARE(page->filteredMatches().size(), 1);
        page->setResultFilter(winrate::ResultFilter::All);

        // The room filter leaves nothing: the way back clears time, room and count only.
        page->setTimePreset(winrate::TimePreset::Today);
        page->roomField()->setText(QStringLiteral("别的房间"));
        QVERIFY(page->findChild<QWidget*>("noMatch")->isVisibleTo(page.get()));
        // Switched off before clearing, to prove that the duration filter is not among those that
        // get reset.
        page->minDurationSwitch()->setChecked(false);
        page->findChild<QAbstractButton*>("clearFilters")->click();
        QCOMPARE(page->filters().preset, winrate::TimePreset::Recent);
        QCOMPARE(page->roomField()->text(), QString());
        QCOMPARE(page->count(), 50);
        QVERIFY(!page->minDurationSwitch()->isChecked());
        // All 20 fetched matches pass now: with the duration switch off, the four short ones are
        // back.
        QCOMPARE(page->allFiltered().size(), 20);

        // A custom range from the pickers; nothing is fetched for it.
        page->chooseCount(50);
        QTRY_VERIFY(!page->loading());
        QCOMPARE(page->fetched().size(), 30);
        const int fetches = f_->server.count("/api/matches/companion-style");
        // One answer for the start and one for the end. takeFirst() needs an entry for each call,
        // so a third question from the page would fail here.
        QList<std::optional<QDate>> answers{QDate(2025, 3, 30), QDate(2025, 3, 30)};
        QList<DateRequest> asks;
        page->setDatePicker([&answers, &asks](QPointer<QWidget>, DateRequest ask) {
            asks.append(ask);
            return answerDate(answers.takeFirst());
        });
        page->pickCustomRange();
        QTRY_COMPARE(page->filters().preset, winrate::TimePreset::Custom);
        QCOMPARE(asks.first().help, QStringLiteral("选择开始日期（默认近半年）"));
        // 183 days before 31 March 2025 is 29 September 2024, the suggested start when none has
        // been chosen.
        QCOMPARE(asks.first().initial, kNow.addDays(-183).date());
        // The end picker gets the chosen start as its earliest date, so a range cannot be picked
        // backwards.
        QCOMPARE(asks.last().first, QDate(2025, 3, 30));
        QCOMPARE(page->findChild<QLabel*>("customLine")->text(), QStringLiteral("2025-03-30 ~ 2025-03-30（点击修改）"));
        // 30 March in Shanghai, local time: the matches from 23:00 back to 15:00.
        for (const MatchHistoryItem* m : page->allFiltered())
            QCOMPARE(QDateTime::fromSecsSinceEpoch(*m->started, kNow.timeZone()).date(), QDate(2025, 3, 30));
        // k = 21 to 29 start on the 30th, which makes nine. The short matches 24 and 29 are among
        // them because the duration switch is still off.
        QCOMPARE(page->allFiltered().size(), 9);
        QCOMPARE(f_->server.count("/api/matches/companion-style"), fetches);

        // The other source sends no count; a negative count cuts to nothing without harm.
        page->setTimePreset(winrate::TimePreset::Recent);
        page->setSource(WinrateScreen::Source::Replay);
        page->countField()->setText(QStringLiteral("-5"));
        page->query(*page->selected());
        QTRY_VERIFY(!page->loading());
        // This source names its parameter profileId, while the other one uses profile_id.
        QCOMPARE(f_->server.requestsTo("/api/replay/matches").last().q("profileId"), QStringLiteral("11"));
        QCOMPARE(page->fetched().size(), 1);
        QVERIFY(page->filteredMatches().isEmpty());
        // When the count hides matches, the line shows both numbers: 0 shown of the 1 that passed
        // the filters.
        QCOMPARE(page->findChild<QLabel*>("countLine")->text(), QStringLiteral("已获取 1 场 · 筛选后 0/1 场"));
        QVERIFY(page->chart()->isEmpty());
    }

    void winrateDropsLateReplies() {
        fresh();
        f_->server.route("GET", "/api/matches/companion-style", [](const FakeRequest& r) {
            const qint64 who = r.q("profile_id").toLongLong();
            // The number of matches tells the replies apart: 12 for Alpha after 400 ms, 3 for
            // Bravo at once. If Alpha's answer were taken, fetched() would hold 12.
            return matchPage(matchesOf(who, who == 11 ? 12 : 3), r, who == 11 ? 400 : 0);
        });
        auto page = openWinrate();
        page->query(playerOf(*page, 0));
        page->query(playerOf(*page, 1));
        QTRY_VERIFY(!page->loading());
        QCOMPARE(page->selected()->name, QStringLiteral("Bravo"));
        QCOMPARE(page->fetched().size(), 3);
        // The same checks are made again after draining, since a late reply could replace the list
        // or set the loading flag after the page looked finished.
        f_->drain();
        QCoreApplication::processEvents();
        QCOMPARE(page->fetched().size(), 3);
        QVERIFY(!page->loading());
    }

    void winrateFailureAndClose() {
        fresh();
        // The HTTP status is 200 here; the failure is only in the body, and its message must reach
        // the user unchanged.
        f_->server.reply("GET", "/api/matches/companion-style", raw(R"({"success":false,"message":"对局服务维护中"})"));
        auto page = openWinrate();
        page->query(playerOf(*page, 0));
        QTRY_VERIFY(!page->loading());
        QCOMPARE(toastText(page.get()), QStringLiteral("对局服务维护中"));
        QVERIFY(page->fetched().isEmpty());
        QVERIFY(page->findChild<QWidget*>("noData")->isVisibleTo(page.get()));

        // The 200 is the delay in milliseconds, which keeps the request open long enough to close
        // the page under it.
        f_->server.reply("GET", "/api/matches/companion-style", raw(R"({"matches":[]})", 200));
        page->query(playerOf(*page, 0));
        // Waits until the client holds a reply object. Closing earlier could destroy the page
        // before its request was sent, and the test would miss the case.
        QTRY_VERIFY(!f_->client.findChildren<QNetworkReply*>().isEmpty());
        page.reset();
        f_->drain();
        // Lets callbacks queued by the reply run after the page is gone; one that still used it
        // would show up here.
        QCoreApplication::processEvents();
    }

    void winrateSearch() {
        fresh();
        f_->server.reply("GET", "/api/players",
                         FakeReply::ok(statsJson(R"([{"id":1,"name":"Abc"},{"id":2,"name":"ab"}])")));
        f_->server.reply("GET", "/api/matches/companion-style", FakeReply::ok(statsJson(R"({"matches":[]})")));
        // Built by hand, because openWinrate() waits for three players and this list has two.
        auto page = std::make_unique<WinrateScreen>();
        page->show();
        QTRY_COMPARE(page->players().size(), 2);
        page->searchField()->setText(QStringLiteral(" AB "));
        // The text is trimmed and compared without case, so " AB " finds both names.
        QCOMPARE(page->filteredPlayers().size(), 2);
        page->submitSearch();
        QCOMPARE(page->selected()->name, QStringLiteral("ab"));  // the exact name first
        page->searchField()->setText(QStringLiteral("b"));
        page->submitSearch();
        // "b" is nobody's full name, so the first player containing it is taken, in the order of
        // the list.
        QCOMPARE(page->selected()->name, QStringLiteral("Abc"));
        page->searchField()->setText(QStringLiteral("zz"));
        QCOMPARE(page->playerList()->rowCount(), 0);
        page->submitSearch();
        // A search without a match keeps the earlier selection.
        QCOMPARE(page->selected()->name, QStringLiteral("Abc"));
        QTRY_VERIFY(!page->loading());
    }

    // ---- ranking

    void rankingMainPath() {
        fresh();
        // The reply leaves out player 3, who must still get a row, with a rate of 0% and no
        // activity.
        f_->server.reply("GET", "/api/matches/community-winrate", FakeReply::ok(statsJson(R"({"players":[
            {"id":1,"wins":3,"losses":1,"invalidMatches":1,"lastMatch":1743400000000},{"id":2,"wins":1,"losses":3}]})")));
        RankingScreen page;
        page.setClock([] { return kNow; });
        page.resize(1100, 900);
        page.show();
        QCOMPARE(page.roomField()->text(), QStringLiteral("天梯"));
        QVERIFY(page.findChild<EmptyState*>());
        page.run();
        // run() must report running before it returns, as nothing has been received yet.
        QVERIFY(page.running());
        QTRY_VERIFY(page.finished());
        QCOMPARE(page.status(), QStringLiteral("查询完成"));
        QCOMPARE(page.doneCount(), 3);
        QCOMPARE(page.progress(), 1.0);
        const FakeRequest asked = f_->server.requestsTo("/api/matches/community-winrate").last();
        QCOMPARE(asked.q("communityId"), QStringLiteral("3"));
        QCOMPARE(asked.q("roomName"), QStringLiteral("天梯"));
        QCOMPARE(asked.q("maxMatches"), QStringLiteral("50"));
        QCOMPARE(asked.q("minDuration"), QStringLiteral("8"));
        QCOMPARE(asked.q("dateTo"), QStringLiteral("2025-03-31"));
        // The default range has an end but no start, and the start is left out of the request
        // instead of being sent empty.
        QVERIFY(!asked.has("dateFrom"));
        QCOMPARE(asked.q("filterMode"), QStringLiteral("true"));

        QStringList order;
        for (QWidget* row : page.findChildren<QWidget*>("rankRow")) order << row->property("playerName").toString();
        QCOMPARE(order, (QStringList{"Alpha", "Bravo", "ab"}));
        // Invalid matches stay out of the valid total: 3 + 1 = 4. They do count in the base of the
        // short share, 1 / (4 + 1) = 20%.
        QCOMPARE(textsOf<QLabel>(&page, "record").first(), QStringLiteral("3胜 1负 · 4有效"));
        QCOMPARE(textsOf<QLabel>(&page, "shorts"), QStringList{"1短局"});
        QCOMPARE(textsOf<QLabel>(&page, "shortShare"), QStringList{" (20%)"});
        QCOMPARE(textsOf<QLabel>(&page, "rate"), (QStringList{"75%", "25%", "0%"}));
        QCOMPARE(textsOf<QLabel>(&page, "activity").last(), QStringLiteral("活动: 无数据"));
        // Three players, two of them with matches, and 50%. The player without matches is left out
        // of the rate: averaging 75, 25 and 0 would give 33%.
        QCOMPARE(textsOf<QLabel>(page.findChild<QWidget*>("summaryCard"), "cellValue"), (QStringList{"3", "2", "50%"}));

        page.setSortMode(ranking::SortMode::NameAsc);
        order.clear();
        for (QWidget* row : page.findChildren<QWidget*>("rankRow")) order << row->property("playerName").toString();
        // The comparison respects case: capitals sort before small letters, so "ab" comes last.
        // Ignoring case would put it first.
        QCOMPARE(order, (QStringList{"Alpha", "Bravo", "ab"}));
        page.setSortMode(ranking::SortMode::WinrateAsc);
        QCOMPARE(page.sortedRows().first().player.name, QStringLiteral("ab"));
        // Sorting works on a copy for display; rows() keeps the order in which the run filled it.
        QCOMPARE(page.rows().first().player.name, QStringLiteral("Alpha"));  // never reordered itself
    }

    void rankingParameters() {
        fresh(nullptr);
        f_->server.reply("GET", "/api/matches/community-winrate", FakeReply::ok(statsJson(R"({"players":[]})")));
        RankingScreen page;
        page.setClock([] { return kNow; });
        page.show();
        QCOMPARE(page.roomField()->text(), QString());
        // Zero means no limit, and the parameter is then omitted. The same goes for a switched-off
        // duration and an empty room name.
        page.perPlayerField()->setText(QStringLiteral("0"));
        page.minDurationSwitch()->setChecked(false);
        QVERIFY(!page.minMinutesField()->isEnabled());
        page.setDatePreset(ranking::DatePreset::Week);
        page.run();
        QTRY_VERIFY(page.finished());
        const FakeRequest asked = f_->server.requestsTo("/api/matches/community-winrate").last();
        // With no community selected the request falls back to id 1.
        QCOMPARE(asked.q("communityId"), QStringLiteral("1"));
        QVERIFY(!asked.has("maxMatches") && !asked.has("minDuration") && !asked.has("roomName"));
        // The week preset goes back seven days from the clock's date: 31 - 7 = 24 March.
        QCOMPARE(asked.q("dateFrom"), QStringLiteral("2025-03-24"));
        QCOMPARE(page.findChild<QLabel*>("rangeLine")->text(), QStringLiteral("已选: 2025-03-24 ~ 2025-03-31"));

        // The pickers: start, then end; a cancelled one keeps its end.
        QList<std::optional<QDate>> answers{QDate(2025, 1, 2), std::nullopt};
        // Captures the local list by reference, so this picker must be replaced or the page
        // destroyed before the list goes out of scope.
        page.setDatePicker([&answers](QPointer<QWidget>, DateRequest) { return answerDate(answers.takeFirst()); });
        page.pickDates();
        QTRY_VERIFY(answers.isEmpty());
        QCOMPARE(ranking::fmtDay(*page.dateRange().start), QStringLiteral("2025-01-02"));
        QCOMPARE(ranking::fmtDay(*page.dateRange().end), QStringLiteral("2025-03-31"));

        // The kit's own picker answers like the kit's other dialogs, under its calendar: 取消 is
        // the quiet text button, the dialog's ground showing through it, and 确定 the filled one
        // after it, which Enter presses. The day grid lies on the same ground.
        page.setDatePicker(pickDate);
        page.pickDates();
        QDialog* picker = nullptr;
        QTRY_VERIFY((picker = shownPicker()));
        QAbstractButton* no = buttonOf(picker, QStringLiteral("取消"));
        QAbstractButton* yes = buttonOf(picker, QStringLiteral("确定"));
        auto* calendar = picker->findChild<QCalendarWidget*>(QStringLiteral("calendar"));
        QVERIFY(no && yes && calendar);
        // Retried, because the positions are right only once the dialog has been laid out.
        QTRY_VERIFY(dismissBeforeConfirm(no, yes));
        QVERIFY(rectIn(no, picker).top() > rectIn(calendar, picker).bottom());
        const QImage shot = picker->grab().toImage();
        const AnswerColours looks = answerColours(shot, picker, no, yes);
        const QColor ground = looks.ground;
        QCOMPARE(looks.no, ground);
        QVERIFY(looks.yes != ground);
        QVERIFY(qobject_cast<QPushButton*>(yes)->isDefault());
        const QWidget* days = calendar->findChild<QAbstractItemView*>()->viewport();
        // Samples three pixels in from the lower right corner of the day grid, clear of the grid's
        // edge. mapTo() gives widget coordinates while pixelColor() takes image pixels, so the two
        // agree only at a device pixel ratio of 1.
        QCOMPARE(shot.pixelColor(days->mapTo(picker, QPoint(days->width() - 3, days->height() - 3))), ground);
        // Dismissed, the start stays and the end is asked for next.
        no->click();
        // From the click on, the first dialog may be deleted at any time, so its pointer is only
        // compared and never followed.
        QTRY_VERIFY(shownPicker() && shownPicker() != picker);
        shownPicker()->reject();
        QTRY_VERIFY(!shownPicker());
        QCOMPARE(ranking::fmtDay(*page.dateRange().start), QStringLiteral("2025-01-02"));
    }

    // One row for each of the two requests a run makes in turn; stopping leaves different results
    // depending on which one is open.
    void rankingStops_data() {
        QTest::addColumn<QString>("during");
        QTest::newRow("players") << "/api/players";
        QTest::newRow("win rates") << "/api/matches/community-winrate";
    }
    void rankingStops() {
        QFETCH(QString, during);
        fresh();
        f_->server.reply("GET", "/api/matches/community-winrate",
                         FakeReply::ok(statsJson(R"({"players":[{"id":1,"wins":3,"losses":1}]})")));
        // Only the request under test is slowed, by 300 ms, so the stop falls inside it. The slow
        // win rate reply still carries three wins, which must not turn up in the rows.
        if (during == QLatin1String("/api/players"))
            f_->server.reply("GET", "/api/players", FakeReply::ok(statsJson(kPlayers)).delayed(300));
        else
            f_->server.reply("GET", during,
                             FakeReply::ok(statsJson(R"({"players":[{"id":1,"wins":3}]})")).delayed(300));
        RankingScreen page;
        page.show();
        page.run();
        // Waits until the chosen request has reached the server; stopping sooner would test the
        // wrong stage.
        QTRY_COMPARE(f_->server.count(during), 1);
        page.run();  // stop
        // Stopping does not end the run at once: it stays running while the open request is
        // unfinished.
        QVERIFY(page.running());
        QTRY_VERIFY(page.finished());
        QCOMPARE(page.status(), QStringLiteral("已停止"));
        if (during == QLatin1String("/api/players")) {
            QVERIFY(page.rows().isEmpty());
            // The stop is looked at between the two requests, so the second one is never sent.
            QCOMPARE(f_->server.count("/api/matches/community-winrate"), 0);
        } else {
            QCOMPARE(page.rows().size(), 3);
            // The players were loaded before the stop and keep their rows, but the win rates that
            // arrived after it are discarded.
            for (const auto& r : page.rows()) QCOMPARE(r.allTotal(), 0);
        }
    }

    void rankingFailures() {
        fresh();
        RankingScreen page;
        page.show();
        // Without players there is nothing to rank, so an error on this request fails the whole
        // run. The server's message appears in the toast and not in the status.
        f_->server.reply("GET", "/api/players", raw(R"({"success":false,"message":"社区不存在"})", 0, 404));
        page.run();
        QTRY_VERIFY(page.finished());
        QCOMPARE(page.status(), QStringLiteral("查询失败"));
        QCOMPARE(toastText(&page), QStringLiteral("查询失败: 社区不存在"));

        f_->server.reply("GET", "/api/players", FakeReply::ok(statsJson(kPlayers)));
        f_->server.reply("GET", "/api/matches/community-winrate", raw(R"({"success":false,"message":"统计超时"})"));
        page.run();
        // The same page runs again, so run() must clear the finished flag; otherwise this wait
        // would pass on the previous run and the status below would still be the old one.
        QTRY_VERIFY(page.finished());
        QCOMPARE(page.status(), QStringLiteral("玩家已加载，胜率统计失败（统计超时）"));
        // A refused win rate request is a partial result: the players stay listed and the reason
        // goes into the status.
        QCOMPARE(page.rows().size(), 3);

        // The reply itself succeeds but "wins" is text, not a number. That fails the run, unlike
        // the refusal above, and nothing of it is written to the rows.
        f_->server.reply("GET", "/api/matches/community-winrate",
                         FakeReply::ok(statsJson(R"({"players":[{"id":1,"wins":"三"}]})")));
        page.run();
        QTRY_VERIFY(page.finished());
        QCOMPARE(page.status(), QStringLiteral("查询失败"));
        QVERIFY(toastText(&page).startsWith(QStringLiteral("查询失败: 服务器返回的数据格式有误")));
        QCOMPARE(page.rows().first().wins, 0);

        // Closed during a run: the run ends without the page.
        f_->server.reply("GET", "/api/players", FakeReply::ok(statsJson(kPlayers)).delayed(150));
        auto closing = std::make_unique<RankingScreen>();
        closing->show();
        closing->run();
        QTRY_VERIFY(!f_->client.findChildren<QNetworkReply*>().isEmpty());
        closing.reset();
        f_->drain();
        QCoreApplication::processEvents();
    }

    // ---- player analytics

    void analyticsMainPath() {
        fresh();
        // 60 matches, oldest first: the page must still count the newest and list them first.
        QJsonArray all;
        for (int k = 0; k < 60; ++k) {
            // Every third match is a loss, so 60 matches give 40 wins, or 66.7%.
            const bool win = k % 3 != 0;
            all.append(QJsonObject{
                {"mapName", QStringLiteral("Map%1").arg(k)},
                {"started", 1743000000 + k * 3600},
                {"teams",
                 QJsonArray{QJsonObject{
                                {"teamId", 1},
                                {"players",
                                 QJsonArray{QJsonObject{
                                                {"profileId", 11}, {"won", win}, {"rating", 1500}, {"civName", "蒙古"}},
                                            QJsonObject{{"profileId", 12}, {"name", "搭档"}}}}},
                            QJsonObject{{"teamId", 2},
                                        {"players", QJsonArray{QJsonObject{{"profileId", 13}, {"name", "宿敌"}}}}}}}});
        }
        f_->server.route("GET", "/api/player-analytics/matches",
                         [all](const FakeRequest& r) { return matchPage(all, r); });
        f_->server.reply("GET", "/api/analytics/head-to-head",
                         FakeReply::ok(statsJson(R"({"games":4,"wins1":3,"wins2":1})")));
        PlayerAnalyticsScreen page;
        page.resize(1000, 900);
        page.show();
        QTRY_COMPARE(page.players().size(), 3);
        // The range is remembered and applies to the query that follows; 200 is more than the 60
        // matches, so all of them count.
        page.setRange(QStringLiteral("200"));  // nobody chosen yet: nothing to query
        QCOMPARE(f_->server.count("/api/player-analytics/matches"), 0);
        page.query(page.players().first());
        QTRY_VERIFY(!page.loading());
        // Three full pages of 20 do not tell the page that the list has ended; only the empty
        // fourth one does.
        QCOMPARE(f_->server.count("/api/player-analytics/matches"), 4);  // the fourth page is empty
        const QJsonObject stats = page.result()->value("stats").toObject();
        QCOMPARE(stats.value("total_games").toInt(), 60);
        QCOMPARE(stats.value("win_rate").toDouble(), 66.7);
        QCOMPARE(page.findChildren<ElidedLabel*>("recentGame").size(), 8);
        QCOMPARE(page.findChildren<ElidedLabel*>("recentGame").first()->text(), QStringLiteral("Map59"));

        // The range keeps the newest 50 of the 60, not the first 50 the server lists.
        f_->server.requests.clear();
        page.setRange(QStringLiteral("50"));
        QTRY_VERIFY(!page.loading());
        // Even for 50 matches all pages are read again, because the newest may be at the end of
        // what the server lists.
        QCOMPARE(f_->server.count("/api/player-analytics/matches"), 4);
        QCOMPARE(page.result()->value("stats").toObject().value("total_games").toInt(), 50);
        // The newest 50 are k = 10 to 59, with 16 losses and 34 wins: 68%. The first 50 listed
        // have 17 losses and would give 66%.
        QCOMPARE(page.result()->value("stats").toObject().value("win_rate").toDouble(), 68.0);
        QCOMPARE(page.result()->value("recentGames").toArray().first().toObject().value("map_name").toString(),
                 QStringLiteral("Map59"));
        page.setRange(QStringLiteral("50"));
        // Choosing the range already in force sends nothing, so the count stays at 4.
        QCOMPARE(f_->server.count("/api/player-analytics/matches"), 4);

        page.setTab(1);
        QCOMPARE(textsOf<QLabel>(&page, "subtitle"), QStringList{"50场 · 胜率 68%"});
        page.setTab(2);
        // The same opponent is in all 50 matches and won the 16 that the player lost: 32%.
        QCOMPARE(textsOf<QLabel>(&page, "subtitle"), QStringList{"50场 · 对手胜率 32% · 点击看交手"});
        auto* opponent = page.findChild<AppCard*>("opponentRow");
        QTest::mouseClick(opponent, Qt::LeftButton);
        QTRY_VERIFY(page.headToHeadDialog());
        QDialog* dialog = page.headToHeadDialog();
        QCOMPARE(dialog->windowTitle(), QStringLiteral("交手记录：宿敌"));
        QTRY_VERIFY(dialog->findChild<QLabel*>("h2hRate"));
        // wins1 belongs to profileId1, the selected player: 3 of 4 games make 75%.
        QCOMPARE(dialog->findChild<QLabel*>("h2hRate")->text(), QStringLiteral("交手胜率 75%（本群房间口径）"));
        QCOMPARE(textsOf<QLabel>(dialog, "cellValue"), (QStringList{"3", "1", "4"}));
        const FakeRequest h2h = f_->server.requestsTo("/api/analytics/head-to-head").last();
        QCOMPARE(h2h.q("profileId1"), QStringLiteral("11"));
        QCOMPARE(h2h.q("profileId2"), QStringLiteral("13"));
        dialog->findChild<QAbstractButton*>("close")->click();

        f_->server.reply("GET", "/api/analytics/head-to-head", raw(R"({"success":false,"message":"x"})"));
        // The id is a string here and is accepted as long as it reads as a whole number. A refused
        // request is shown as no record, without the server's message.
        page.showHeadToHead(QJsonObject{{"profile_id", "13"}, {"name", "宿敌"}});
        // The content is tested for null before its type is asked for, and the type before the
        // cast below, which is valid only for a label.
        QTRY_VERIFY(page.headToHeadDialog() && page.headToHeadDialog()->findChild<PartHolder*>("h2hBody")->content() &&
                    page.headToHeadDialog()->findChild<PartHolder*>("h2hBody")->content()->inherits("QLabel"));
        QCOMPARE(static_cast<QLabel*>(page.headToHeadDialog()->findChild<PartHolder*>("h2hBody")->content())->text(),
                 QStringLiteral("暂无交手记录（本群房间口径）"));
        // Without a usable id nothing opens.
        QPointer<QDialog> open = page.headToHeadDialog();
        page.showHeadToHead(QJsonObject{{"profile_id", "12.5"}});
        QCOMPARE(page.headToHeadDialog(), open.data());
        open->reject();
    }

    void analyticsFailures() {
        fresh();
        // The team id is text where a number is expected: a valid reply that the analysis has to
        // reject with its own error.
        f_->server.reply(
            "GET", "/api/player-analytics/matches",
            FakeReply::ok(statsJson(R"({"matches":[{"teams":[{"teamId":"一","players":[{"profileId":11}]}]}]})")));
        PlayerAnalyticsScreen page;
        page.show();
        QTRY_COMPARE(page.players().size(), 3);
        page.query(page.players().first());
        QTRY_VERIFY(!page.loading());
        QVERIFY(page.errorText());
        QVERIFY(textsOf<QLabel>(&page, "message").first().startsWith(QStringLiteral("查询失败：对局数据类型错误")));

        f_->server.reply("GET", "/api/player-analytics/matches", FakeReply::ok(statsJson(R"({"matches":[]})")));
        // The button repeats the query for the selected player. The wait also covers the error
        // text, since a good answer must clear it.
        page.findChild<QAbstractButton*>("requery")->click();
        QTRY_VERIFY(!page.loading() && !page.errorText());
        QCOMPARE(textsOf<QLabel>(&page, "message"), QStringList{"该玩家暂无对局数据"});

        // A later query wins over an earlier one that answers last.
        f_->server.route("GET", "/api/player-analytics/matches", [](const FakeRequest& r) {
            // The earlier query answers 400 ms later than the second one, so the order of arrival
            // is the reverse of the order of asking.
            const bool slow = r.q("profileId") == QLatin1String("11");
            return raw(
                QStringLiteral(R"({"success":true,"data":{"matches":[{"teams":[{"players":[{"profileId":%1}]}]}]}})")
                    .arg(r.q("profileId")),
                slow ? 400 : 0);
        });
        page.query(page.players().at(0));
        page.query(page.players().at(1));
        QTRY_VERIFY(!page.loading());
        QCOMPARE(page.selected()->name, QStringLiteral("Bravo"));
        f_->drain();
        QCoreApplication::processEvents();
        QCOMPARE(page.selected()->name, QStringLiteral("Bravo"));
        // The route gives this one match for any page number, so a total of 1 also shows that it
        // was read and counted once.
        QCOMPARE(page.result()->value("stats").toObject().value("total_games").toInt(), 1);
        QVERIFY(!page.loading());
    }

    void analyticsSearchAndClose() {
        fresh();
        f_->server.reply("GET", "/api/players",
                         FakeReply::ok(statsJson(R"([{"id":1,"name":"Abc"},{"id":2,"name":"ab"}])")));
        // The delay leaves the query open while the next search starts and the page is closed.
        f_->server.reply("GET", "/api/player-analytics/matches",
                         FakeReply::ok(statsJson(R"({"matches":[]})")).delayed(150));
        auto page = std::make_unique<PlayerAnalyticsScreen>();
        page->show();
        QTRY_COMPARE(page->players().size(), 2);
        page->openSuggestions();
        QVERIFY(page->suggestionsOpen());
        // With nothing typed, every player is suggested.
        QCOMPARE(page->findChildren<QAbstractButton*>("suggestion").size(), 2);
        page->searchField()->setText(QStringLiteral("ab"));
        page->submitSearch();
        // The exact name wins over "Abc", which contains the same letters and stands first in the
        // list.
        QCOMPARE(page->selected()->name, QStringLiteral("ab"));
        // A successful search closes the suggestions and empties the field, ready for the next
        // one.
        QVERIFY(!page->suggestionsOpen() && page->searchField()->text().isEmpty());
        page->searchField()->setText(QStringLiteral("b"));
        page->submitSearch();
        QCOMPARE(page->selected()->name, QStringLiteral("Abc"));
        // Makes sure a request is open before the page is destroyed, so that its reply has no page
        // to return to.
        QTRY_VERIFY(!f_->client.findChildren<QNetworkReply*>().isEmpty());
        page.reset();
        f_->drain();
        QCoreApplication::processEvents();
    }
};

// Supplies main() with an application object and runs the private slots. The include below it is
// needed because the class with Q_OBJECT is defined in a source file and not in a header.
QTEST_MAIN(TestStatsQueries)
#include "tst_stats_queries.moc"
