/*
 * Drives the automatic grouping page against a fake server and checks the whole path from a typed
 * room name to the grouped teams. open() selects a community, sets up the server's answers and
 * builds the page with a fixed clock and a recorded pause; a test then sets lobby_ and calls
 * searchFor(), which returns when the page has stopped loading. The page's step tells how far it
 * got: 2 is a list waiting for a pick, 3 the pause before grouping, 4 a result, and 0 idle or
 * failed. Teardown removes the page before the client and server it uses.
 */
#include <QAbstractButton>
#include <QCoro/QCoroSignal>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkReply>
#include <QTest>

#include "grouping_fixture.h"
#include "json/reply_text.h"
#include "screens/grouping/auto_group_screen.h"
#include "screens/grouping/grouping_widgets.h"
#include "widget_checks.h"
#include "widgets/kit_parts.h"
#include "widgets/page_kit.h"
#include "widgets/toast.h"

// Holds a paused step until the test lets it go on.
class Gate : public QObject {
    Q_OBJECT
signals:
    // Emitted by the test to resume the coroutine that waits in waitForGate().
    void opened();
};

namespace {

// Only Alpha has a groupScore, and it differs from the score, so a result of 8 instead of 7 shows
// that the group score wins. The other three fall back to score.
const char* kPlayers = R"([
    {"id":1,"profile_id":101,"name":"Alpha","score":7,"groupScore":8},
    {"id":2,"profile_id":102,"name":"Bravo","score":6},
    {"id":3,"profile_id":103,"name":"Charlie","score":5},
    {"id":4,"profile_id":104,"name":"Delta","score":4.5}
])";

// Seats 1-4 are community players, 5 has a score in another community, 6 is unknown and 7 has no
// profile id.
QString room(const QString& description, const QString& seats = {}) {
    // An empty argument gives the seven default seats; other text replaces them all. playerCount
    // stays 7 and the host stays 105 either way, even when that player isn't seated.
    const QString members = seats.isEmpty() ? QStringLiteral(R"(
        {"profileId":101,"alias":"a","slot":1},{"profileId":102,"slot":2},{"profileId":103,"slot":3},
        {"profileId":104,"slot":4},{"profileId":105,"alias":"Echo","slot":5},{"profileId":106,"alias":"玩家","slot":6},
        {"alias":"Ghost","slot":7})")
                                            : seats;
    // Both values go in with a single arg() call, so a percent sign in the description can't be
    // taken for a place marker.
    return QStringLiteral(R"({"description":"%1","mapname":"Arabia","maxplayers":8,"playerCount":7,
        "relayserver_region":"eu","host_profile_id":105,"matchmembers":[%2]})")
        .arg(description, members);
}

// The avatar of 106 has blank names on purpose: together with the alias "玩家" it leaves that player
// without a usable name, so the ID placeholder has to appear.
QString lobby(const QStringList& rooms) {
    return QStringLiteral(R"({"rooms":[%1],"avatars":[{"profile_id":106,"name":"","alias":""},
        {"profile_id":105,"name":"EchoName","alias":""}]})")
        .arg(rooms.join(u','));
}

// The page's pauses, as coroutines of their own: a lambda's captures would die with the lambda
// while the coroutine waits.
QCoro::Task<> recordDelay(QList<int>* log, int ms) {
    // Logs the requested length and finishes without suspending, so a test can check that a pause
    // was asked for without waiting it out.
    log->append(ms);
    co_return;
}

// Suspends until the gate's signal, which holds the page at its pause for as long as the test
// wants.
QCoro::Task<> waitForGate(Gate* gate) {
    co_await qCoro(gate, &Gate::opened);
}

// Writes each entry as slot=score, with the correction in brackets if there is one. Slot 1 with
// 8.2222… and a correction of 0.2222… becomes "1=8.22222(0.2222)", from six and four significant
// digits.
QString describeEntries(const QList<SlotEntry>& list) {
    QStringList out;
    for (const SlotEntry& e : list) {
        QString s = QStringLiteral("%1=%2").arg(e.slot).arg(e.score, 0, 'g', 6);
        if (e.delta) s += QStringLiteral("(%1)").arg(*e.delta, 0, 'g', 4);
        out << s;
    }
    return out.join(u' ');
}

}  // namespace

// The tests share open() and searchFor() but no state: cleanup() drops the page and fixture after
// each one, and open() builds new ones.
class TestAutoGroupScreen : public QObject {
    Q_OBJECT

    std::unique_ptr<GroupingFixture> f_;
    // Declared after f_ so that it is destroyed first; it works with the client and scope that f_
    // owns.
    std::unique_ptr<AutoGroupScreen> page_;
    // The lobby's answer, read anew at each request. It can therefore be set after open() and
    // changed between two searches on the same page.
    QString lobby_;
    QList<int> delays_;

    // A null community selects none. The selection and the routes must be in place before the page
    // is built, because the page reads the community's defaults and asks for the seven-day rates
    // without a search.
    void open(const char* community = R"({"id":3,"slug":"alpha","room_name":" 天梯 4v4 ","default_group_mode":"score",
                                          "default_sort_mode":"slot"})") {
        f_ = std::make_unique<GroupingFixture>();
        if (community) f_->select(community);
        FakeServer& s = f_->server;
        s.route("GET", "/api/rooms/simple",
                [this](const FakeRequest&) { return FakeReply::text(lobby_.toUtf8(), 200, "application/json"); });
        s.reply("GET", "/api/players", FakeReply::ok(jsonOf(kPlayers)));
        s.reply("GET", "/api/players/cross-community-refs", FakeReply::ok(jsonOf(R"({"105":{"highest":6.5}})")));
        // One address serves two questions. With cutSince it is the dynamic score lookup, answered
        // with a score and a 7-3 record; without it, the seven-day rates, answered with 2 wins and
        // 1 loss.
        s.route("GET", "/api/matches/community-winrate", [](const FakeRequest& r) {
            if (r.has(QStringLiteral("cutSince")))
                return FakeReply::ok(jsonOf(R"({"players":[{"profileId":101,"score":8,"wins":7,"losses":3}]})"));
            return FakeReply::ok(jsonOf(R"({"players":[{"profileId":101,"wins":2,"losses":1,"winrate":66.7}]})"));
        });
        s.reply("GET", "/api/group-banner", FakeReply::ok(jsonOf("{}")));
        delays_.clear();
        page_ = std::make_unique<AutoGroupScreen>();
        page_->setDelay([this](int ms) { return recordDelay(&delays_, ms); });
        // Half past midnight, local time, tells a local date from a UTC one: at UTC+8 the UTC date
        // would still be 9 March, and the date range checked in setUpFromTheCommunity() would
        // shift by a day.
        page_->setClock([] { return QDateTime(QDate(2024, 3, 10), QTime(0, 30)); });
        page_->resize(1000, 900);
        page_->show();
        // Waits for the page's first request to be answered, so that the seven-day request comes
        // first in the server's log and a search's own request comes after it.
        QTRY_VERIFY(page_->winrate7().has_value());
    }

    void searchFor(const QString& query) {
        page_->queryField()->setText(query);
        page_->search();
        QTRY_VERIFY(!page_->loading());
        // Carries out pending deleteLater() calls now. Otherwise findChild() and findChildren()
        // could still meet widgets that the page has already replaced.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Returns an empty string when no toast is showing, so a missing toast fails a comparison
    // instead of crashing.
    QString toastText() {
        Toast* t = Toast::current(page_.get());
        return t ? t->message() : QString();
    }

private slots:
    void cleanup() {
        // The page goes first, then its open requests run out, and only then do the client and
        // server go. f_ is null after stepBar(), which needs no fixture.
        page_.reset();
        if (f_) f_->drain();
        f_.reset();
    }

    // A step below the node's number leaves its description standing, an equal one reads as in
    // progress, and a higher one as complete. That is why the finished state is 4, one past the
    // last node.
    void stepBar_data() {
        QTest::addColumn<int>("step");
        QTest::addColumn<QStringList>("texts");
        QTest::newRow("searching") << 1 << QStringList{"进行中…", "抓取房间内玩家与分数", "穷举所有分队取最优平衡"};
        QTest::newRow("matching") << 2 << QStringList{"完成", "进行中…", "穷举所有分队取最优平衡"};
        QTest::newRow("done") << 4 << QStringList{"完成", "完成", "完成"};
    }
    void stepBar() {
        QFETCH(int, step);
        QFETCH(QStringList, texts);
        StepBar bar;
        bar.setStep(step);
        QCOMPARE((QStringList{bar.nodeText(1), bar.nodeText(2), bar.nodeText(3)}), texts);
        // The layout turns at exactly 580 pixels: 579 still stacks the nodes, 580 puts them in a
        // row.
        bar.resize(579, 200);
        QVERIFY(!bar.isRow());
        bar.resize(580, 200);
        QVERIFY(bar.isRow());
        bar.setStep(0);
        QVERIFY(bar.isHidden());
    }

    // Checks what the page takes from the community before any search: the query text, the mode
    // and the first request for rates.
    void setUpFromTheCommunity() {
        open(R"({"id":3,"slug":"alpha","room_name":"天梯","default_group_mode":"dynamic"})");
        QCOMPARE(page_->queryField()->text(), QStringLiteral("天梯"));
        QCOMPARE(page_->mode(), QStringLiteral("dynamic"));
        QVERIFY(page_->findChild<EmptyState*>());
        const FakeRequest r = f_->server.requestsTo(QStringLiteral("/api/matches/community-winrate")).first();
        QCOMPARE(r.q("communityId"), QStringLiteral("3"));
        // The range runs from seven days before the fixed clock's date up to that date: 10 March
        // minus 7 gives 3 March.
        QCOMPARE(r.q("dateFrom"), QStringLiteral("2024-03-03"));
        QCOMPARE(r.q("dateTo"), QStringLiteral("2024-03-10"));
        QVERIFY(!r.has(QStringLiteral("refresh")));
        // The reply holds no match count; 2 wins and 1 loss add up to 3.
        QCOMPARE(page_->winrate7()->value(101).matches, 3);
    }

    // The rows cover the ways a search can end: grouped at once (step 4), a list to pick from (2),
    // or an error (0). A delay of 450 is expected only where grouping is really reached.
    void search_data() {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QString>("query");
        QTest::addColumn<int>("step");
        QTest::addColumn<QString>("chosen");  // the room whose seats were grouped
        QTest::addColumn<int>("listed");      // rooms offered in the list
        QTest::addColumn<QString>("error");   // start of the error text
        QTest::addColumn<QList<int>>("delays");

        QTest::newRow("one room, not an exact match")
            << lobby({room("天梯 4v4 今晚")}) << "天梯" << 4 << "天梯 4v4 今晚" << 0 << "" << QList<int>{450};
        // Trimmed and compared without case, "  LADDER  " equals "ladder", so it is chosen from
        // the three rooms and no list is shown.
        QTest::newRow("exact match among three, ignoring case and blanks")
            << lobby({room("Ladder 1"), room("  LADDER  "), room("ladder 2")}) << "ladder" << 4 << "  LADDER  " << 0
            << "" << QList<int>{450};
        QTest::newRow("two rooms, neither exact")
            << lobby({room("天梯 A"), room("天梯 B")}) << "天梯" << 2 << "" << 2 << "" << QList<int>{};
        QTest::newRow("no room")
            << lobby({}) << "天梯" << 0 << "" << 0
            << "未找到匹配的房间「天梯」\n请确认房间名与群体设置完全一致（需精确匹配），且房主已开放招募"
            << QList<int>{};
        // The seat without a profile id doesn't count, which leaves one of the two. The check for
        // at least two comes before the pause, hence no delay.
        QTest::newRow("one valid seat: no pause, no result")
            << lobby({room("天梯", QStringLiteral(R"({"profileId":101,"slot":1},{"alias":"x","slot":2})"))}) << "天梯"
            << 0 << "天梯" << 0 << "该房间当前只有 1 名有效玩家，至少需要 2 名才能分组。\n可稍后在房间人齐后重试。"
            << QList<int>{};
        QTest::newRow("lobby error") << QStringLiteral(R"({"error":"lobby down"})") << "天梯" << 0 << "" << 0
                                     << "lobby down" << QList<int>{};
    }

    void search() {
        QFETCH(QString, reply);
        QFETCH(QString, query);
        QFETCH(int, step);
        QFETCH(QString, chosen);
        QFETCH(int, listed);
        QFETCH(QString, error);
        QFETCH(QList<int>, delays);
        open();
        lobby_ = reply;
        searchFor(query);
        QCOMPARE(page_->step(), step);
        QCOMPARE(page_->errorText().value_or(QString()), error);
        QCOMPARE(delays_, delays);
        const bool grouped = step == 4;
        // schemes() may be null before any grouping, so null and empty both count as no result
        // here.
        QCOMPARE(page_->schemes() && !page_->schemes()->isEmpty(), grouped);
        QCOMPARE(page_->resultView() != nullptr, grouped);
        QWidget* list = page_->findChild<QWidget*>(QStringLiteral("roomList"));
        // Accepts a list that was never built as well as one that is hidden.
        QCOMPARE(list && list->isVisible(), listed > 0);
        if (listed) {
            QCOMPARE(list->findChildren<AppCard*>(QStringLiteral("roomCard")).size(), listed);
            QCOMPARE(list->findChild<SectionTitle*>()->title(), QStringLiteral("找到 2 个房间，请选择"));
        }
        auto* card = page_->findChild<QWidget*>(QStringLiteral("errorCard"));
        QCOMPARE(card && card->isVisible(), !error.isEmpty());
        if (!chosen.isEmpty() && grouped) QCOMPARE(page_->schemes()->size(), 5);
        QVERIFY(page_->searched());
    }

    // Follows six seats through each source of a score and a name; the seventh has no profile id
    // and is left out of the entries.
    void scoresAndNames() {
        open();
        lobby_ = lobby({room("天梯")});
        searchFor(QStringLiteral("天梯"));
        // Group score, score, score, score, the other community's highest, the fixed 4.0.
        QCOMPARE(describeEntries(page_->entries()), QStringLiteral("1=8 2=6 3=5 4=4.5 5=6.5 6=4"));
        QStringList names;
        for (const SlotEntry& e : page_->entries()) names << e.name;
        // The first four come from the player list, the fifth from the avatars. The sixth has only
        // blank avatar names and the placeholder alias, so it is named by its ID.
        QCOMPARE(names, (QStringList{"Alpha", "Bravo", "Charlie", "Delta", "EchoName", "玩家（ID 106）"}));
        // 8 + 5 + 4 against 6 + 4.5 + 6.5: an exact split, the community's slot order.
        const TeamScheme& best = page_->schemes()->first();
        QCOMPARE(best.diff(), 0.0);
        QCOMPARE(page_->resultView()->sortByScore(), false);
        const FakeRequest refs = f_->server.requestsTo(QStringLiteral("/api/players/cross-community-refs")).first();
        // Every seat with a profile id is asked for, including the community's own players; the
        // seat without one adds nothing to the list.
        QCOMPARE(refs.q("ids"), QStringLiteral("101,102,103,104,105,106"));
        QCOMPARE(f_->server.requestsTo(QStringLiteral("/api/players")).first().q("refresh"), QStringLiteral("true"));
    }

    void roomListNamesAndPick() {
        open();
        lobby_ = lobby({room("天梯 A"), room("天梯 B")});
        searchFor(QStringLiteral("天梯"));
        QWidget* list = page_->findChild<QWidget*>(QStringLiteral("roomList"));
        QStringList chips;
        for (auto* c : list->findChildren<SeatChip*>()) chips << c->text();
        // Takes the first room's seven chips only. Ghost appears here although grouping leaves
        // that seat out, since the list shows everyone in the room.
        QCOMPARE(chips.mid(0, 7), (QStringList{"1. Alpha", "2. Bravo", "3. Charlie", "4. Delta", "5. EchoName",
                                               "6. 玩家（ID 106）", "7. Ghost"}));
        QCOMPARE(page_->hostName(page_->rooms().first()), QStringLiteral("EchoName"));
        page_->selectRoom(page_->rooms().at(1));
        QTRY_COMPARE(page_->step(), 4);
        QVERIFY(!page_->loading());
        // One pause in all: the search stopped at the list without pausing, and the pick paused
        // once before grouping.
        QCOMPARE(delays_, QList<int>{450});
    }

    // Room titles and aliases come from other people, so they must show as typed, tags included.
    // The check runs on the list, on the grouped result and on an error text.
    void outsideTextStaysPlain() {
        open();
        const QString heading = QStringLiteral("<h1 style='color:red'>红房</h1>");
        // Players 301 and 302 are in neither the player list nor the avatars, so their aliases are
        // what the page has to show. The second room keeps the search at the list.
        lobby_ = lobby({room(heading, QStringLiteral(R"({"profileId":301,"alias":"<img src=x>","slot":1},
                                                    {"profileId":302,"alias":"<a href=y>b</a>","slot":2})")),
                        room(QStringLiteral("<b>第二</b>"))});
        searchFor(QStringLiteral("红房"));
        QCOMPARE(page_->rooms().size(), 2);
        QVERIFY(labelShowing(page_.get(), heading));
        QCOMPARE(labelsReadingMarkup(page_.get()), QStringList());
        page_->selectRoom(page_->rooms().first());
        QTRY_COMPARE(page_->step(), 4);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(labelsReadingMarkup(page_.get()), QStringList());
        // Long texts from the server are cut before a label lays them out.
        const QString huge(200000, u'长');
        // The title and one alias are 200000 characters each, which covers both the room's labels
        // and the seat chips.
        lobby_ = lobby(
            {room(huge,
                  QStringLiteral(R"({"profileId":301,"alias":"%1","slot":1},{"profileId":302,"slot":2})").arg(huge)),
             room(QStringLiteral("另一"))});
        searchFor(QStringLiteral("x"));
        QCOMPARE(page_->rooms().size(), 2);
        for (QLabel* l : page_->findChildren<QLabel*>()) QVERIFY(l->text().size() <= kReplyTextMaxChars + 1);
        for (SeatChip* c : page_->findChildren<SeatChip*>()) QVERIFY(c->text().size() < 100);
        // A failure's text, which may quote the server, too.
        f_->server.reply("GET", "/api/rooms/simple", FakeReply::text("<b>维护中</b>", 500, "text/html"));
        searchFor(QStringLiteral("红房"));
        QVERIFY(page_->errorText().has_value());
        QCOMPARE(labelsReadingMarkup(page_.get()), QStringList());
    }

    // One row for each place a name can come from, in order of preference: player list, avatar,
    // alias, then a placeholder made from the ID, or from the slot when there is no ID.
    void memberNames_data() {
        QTest::addColumn<QString>("seat");
        QTest::addColumn<QString>("name");
        QTest::newRow("player list first") << R"({"profileId":101,"alias":"a"})"
                                           << "Alpha";
        QTest::newRow("then the avatar") << R"({"profileId":105,"alias":"a"})"
                                         << "EchoName";
        QTest::newRow("then the alias, untrimmed") << R"({"profileId":300,"alias":" Zed "})"
                                                   << " Zed ";
        QTest::newRow("the placeholder alias does not count") << R"({"profileId":300,"alias":"玩家"})"
                                                              << "玩家（ID 300）";
        // The alias is only blanks and there is no ID to fall back on, so slot 4 gives "玩家4".
        QTest::newRow("no profile id") << R"({"alias":"  ","slot":4})"
                                       << "玩家4";
    }
    void memberNames() {
        QFETCH(QString, seat);
        QFETCH(QString, name);
        open();
        lobby_ = lobby({room("天梯 A"), room("天梯 B")});
        searchFor(QStringLiteral("天梯"));  // fills the players and the avatar names
        QCOMPARE(page_->memberName(RoomPlayer::fromJson(QJsonDocument::fromJson(seat.toUtf8()).object())), name);
    }

    // No search has run, so the names can come only from the room itself. With no host and no
    // seats the answer is "unknown"; host 77, who isn't seated, is shown by ID.
    void hostNames() {
        open();
        SimpleRoom r;
        QCOMPARE(page_->hostName(r), QStringLiteral("未知"));
        r.hostProfileId = 77;
        QCOMPARE(page_->hostName(r), QStringLiteral("ID 77"));
        RoomPlayer seat;
        seat.alias = QStringLiteral("Anon");
        r.players = {seat};
        r.hostProfileId.reset();  // a seat without an id matches a room without a host id
        QCOMPARE(page_->hostName(r), QStringLiteral("Anon"));
    }

    // Alpha has a record in the reply and gets 8 plus a correction of 0.2222. The other five have
    // none and keep their fixed scores without a correction.
    void dynamicMode() {
        open(R"({"id":3,"slug":"alpha","default_group_mode":"dynamic"})");
        lobby_ = lobby({room("天梯")});
        searchFor(QStringLiteral("天梯"));
        QCOMPARE(describeEntries(page_->entries()), QStringLiteral("1=8.22222(0.2222) 2=6 3=5 4=4.5 5=6.5 6=4"));
        // The last request is the search's own; the first was for the seven-day rates and has
        // neither of these two parameters.
        const FakeRequest r = f_->server.requestsTo(QStringLiteral("/api/matches/community-winrate")).last();
        QCOMPARE(r.q("maxMatches"), QStringLiteral("20"));
        QCOMPARE(r.q("cutSince"), QStringLiteral("score"));
        auto* correction = page_->resultView()->findChild<QLabel*>(QStringLiteral("correction"));
        QVERIFY(correction);
        QCOMPARE(correction->text(), QStringLiteral("(+0.22)"));
        QVERIFY(page_->findChild<MatchCountBox*>()->isVisible());
        QVERIFY(page_->findChild<QLabel*>(QStringLiteral("modeHint"))->text().contains(QStringLiteral("近20场4v4")));
    }

    // Dynamic scores belong to a community, so a search in this mode has to end in an error
    // without one, even though the lobby has a room that matches.
    void dynamicWithoutCommunityFails() {
        open(nullptr);
        page_->setMode(QStringLiteral("dynamic"));
        lobby_ = lobby({room("天梯")});
        searchFor(QStringLiteral("天梯"));
        QCOMPARE(page_->step(), 0);
        QVERIFY(page_->errorText().has_value());
        QVERIFY(page_->dynamicScores().isEmpty());
        // Without a community the seven-day rates were asked for community 1.
        QCOMPARE(f_->server.requestsTo(QStringLiteral("/api/matches/community-winrate")).first().q("communityId"),
                 QStringLiteral("1"));
    }

    // A change of mode drops the step and any result but keeps the rooms found, so one of them can
    // still be picked without a new search.
    void modeSwitchKeepsTheRoomList() {
        open();
        lobby_ = lobby({room("天梯 A"), room("天梯 B")});
        searchFor(QStringLiteral("天梯"));
        page_->setMode(QStringLiteral("dynamic"));
        QCOMPARE(toastText(), QStringLiteral("已切换为动态分分组，请重新搜索房间"));
        QCOMPARE(page_->rooms().size(), 2);
        QCOMPARE(page_->step(), 0);
        // No dynamic search yet: members keep their fixed scores.
        page_->selectRoom(page_->rooms().first());
        QTRY_COMPARE(page_->step(), 4);
        QCOMPARE(describeEntries(page_->entries()), QStringLiteral("1=8 2=6 3=5 4=4.5 5=6.5 6=4"));
        page_->setMode(QStringLiteral("dynamic"));  // already selected: nothing happens
        QVERIFY(page_->schemes() && !page_->schemes()->isEmpty());
        // This time a result is showing, and the real change of mode has to clear both the schemes
        // and their view.
        page_->setMode(QStringLiteral("score"));
        QCOMPARE(toastText(), QStringLiteral("已切换为固定分分组，请重新搜索房间"));
        QVERIFY(!page_->schemes() || page_->schemes()->isEmpty());
        QVERIFY(!page_->resultView());
    }

    void matchCountChange() {
        open(R"({"id":3,"slug":"alpha","default_group_mode":"dynamic"})");
        lobby_ = lobby({room("天梯")});
        searchFor(QStringLiteral("天梯"));
        QVERIFY(!page_->dynamicScores().isEmpty());
        // 20 is already the count in use, as dynamicMode() shows, so the result stays. Changing it
        // to 50 makes the fetched scores out of date, and they are cleared with the result until
        // the next search.
        page_->setMatchCount(20);
        QCOMPARE(page_->step(), 4);
        page_->setMatchCount(50);
        QCOMPARE(page_->step(), 0);
        QVERIFY(page_->dynamicScores().isEmpty());
        QVERIFY(!page_->resultView());
        searchFor(QStringLiteral("天梯"));
        QCOMPARE(f_->server.requestsTo(QStringLiteral("/api/matches/community-winrate")).last().q("maxMatches"),
                 QStringLiteral("50"));
    }

    void editedScoreRegroups() {
        open(R"({"id":3,"slug":"alpha","default_group_mode":"dynamic"})");
        lobby_ = lobby({room("天梯")});
        searchFor(QStringLiteral("天梯"));
        GroupResultView* view = page_->resultView();
        // Moves off the first scheme so that the return to index 0 after the edit can be seen.
        view->selectScheme(2);
        const SchemeList before = page_->schemes();
        QLineEdit* field = nullptr;
        // Finds slot 1's field by its text: 8.2222 is shown with two decimals as 8.22, and no
        // other player has that score.
        for (QLineEdit* e : view->findChildren<QLineEdit*>(QStringLiteral("scoreField"))) {
            if (e->text() == QStringLiteral("8.22")) field = e;
        }
        QVERIFY(field);
        field->setText(QStringLiteral("3"));
        QTest::keyClick(field, Qt::Key_Return);
        // The typed 3 replaces the whole dynamic score, so the correction in brackets is gone too.
        // The other entries are untouched.
        QCOMPARE(describeEntries(page_->entries()), QStringLiteral("1=3 2=6 3=5 4=4.5 5=6.5 6=4"));
        QVERIFY(page_->schemes() != before);
        QCOMPARE(page_->step(), 4);
        // The view is updated in place, not rebuilt; a new one would take away the field being
        // edited.
        QCOMPARE(page_->resultView(), view);
        QCOMPARE(view->selectedIndex(), 0);
        // The page's best scheme has to be the one that generateSchemes() gives for the edited
        // entries, not merely a different one.
        QCOMPARE(page_->schemes()->first().fingerprint(), generateSchemes(page_->entries()).first().fingerprint());
    }

    // A query of blanks is turned down with a toast before any request is sent. The second half
    // checks that reset clears the search but leaves the typed room name for another try.
    void emptyQueryAndReset() {
        open(R"({"id":3,"slug":"alpha"})");
        page_->queryField()->setText(QStringLiteral("   "));
        page_->search();
        QVERIFY(!page_->loading());
        QCOMPARE(toastText(), QStringLiteral("请输入房间名称（或先在群体设置里配置房间名）"));
        QCOMPARE(f_->server.count(QStringLiteral("/api/rooms/simple")), 0);

        lobby_ = lobby({room("天梯")});
        searchFor(QStringLiteral("天梯"));
        QVERIFY(page_->resultView());
        page_->findChild<QAbstractButton*>(QStringLiteral("resetButton"))->click();
        QCOMPARE(page_->step(), 0);
        QVERIFY(!page_->searched());
        QVERIFY(page_->rooms().isEmpty());
        QVERIFY(!page_->resultView());
        QCOMPARE(page_->queryField()->text(), QStringLiteral("天梯"));
        QTRY_VERIFY(page_->findChild<EmptyState*>());
    }

    // With 30 seats the room is over the limit of 16. The search must end in a readable error and
    // step 0, with no result view left behind.
    void tooManyMembersFailsWithAText() {
        open();
        QStringList seats;
        // Slots 1 to 30 get profile ids 201 to 230, none of which is in the player list.
        for (int slot = 1; slot <= 30; ++slot)
            seats << QStringLiteral(R"({"profileId":%1,"alias":"P%2","slot":%2})").arg(200 + slot).arg(slot);
        lobby_ = lobby({room(QStringLiteral("大房"), seats.join(u','))});
        searchFor(QStringLiteral("大房"));
        QCOMPARE(page_->errorText().value_or(QString()),
                 QStringLiteral("参与分组的玩家有 30 名，一次最多只能为 16 名玩家分组"));
        QCOMPARE(page_->step(), 0);
        QVERIFY(!page_->resultView());
    }

    // Replaces the player list set up in open() with a failure. The lobby still answers with a
    // room, but the search fails as a whole: the server's message is shown and no room is kept.
    void playersFailureFailsTheSearch() {
        open();
        f_->server.reply("GET", "/api/players", FakeReply::json(jsonOf(R"({"success":false,"message":"名单不可用"})")));
        lobby_ = lobby({room("天梯")});
        searchFor(QStringLiteral("天梯"));
        QCOMPARE(page_->errorText().value_or(QString()), QStringLiteral("名单不可用"));
        QCOMPARE(page_->step(), 0);
        QVERIFY(page_->rooms().isEmpty());
    }

    // The page goes away while its grouping pauses; the resumed work ends quietly.
    void closedInTheMiddle() {
        open();
        lobby_ = lobby({room("天梯")});
        // Must outlive the page's pause function, which refers to it, and still exist for the
        // signal after the page is gone.
        Gate gate;
        page_->setDelay([&gate](int) { return waitForGate(&gate); });
        page_->queryField()->setText(QStringLiteral("天梯"));
        page_->search();
        QTRY_COMPARE(page_->step(), 3);
        // With no request left open, the gate is the only thing that can resume the page's work.
        QTRY_VERIFY(f_->client.findChildren<QNetworkReply*>().isEmpty());
        page_.reset();
        // Resumes the coroutine after its page has been destroyed. There is no value to compare;
        // the test passes if the rest of the work ends without touching the page.
        emit gate.opened();
    }
};

QTEST_MAIN(TestAutoGroupScreen)
#include "tst_auto_group_screen.moc"
