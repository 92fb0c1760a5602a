/*
 * Drives a ManualGroupScreen against a fake HTTP server and checks what it shows: row texts,
 * toasts, candidate rooms and the grouping result. A case calls open() for a new fixture and page
 * with canned replies, may replace a reply afterwards, then searches, fills or groups. Requests
 * finish later, so a case waits for loading() to turn false before it reads results. rows(),
 * teams() and toastText() flatten the page into short strings, which lets one comparison cover the
 * whole state.
 */
#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QNetworkReply>
#include <QTest>

#include "grouping_fixture.h"
#include "helpers/grouping_scores.h"
#include "screens/grouping/manual_group_screen.h"
#include "widget_checks.h"
#include "widgets/toast.h"

namespace {

// The two entries differ in their score fields: filling gives Alpha its score, 5.25, and Bravo its
// groupScore, 6.0, rather than the score of 5. Ids above 102 are absent on purpose, so their names
// and scores must come from elsewhere.
const char* kPlayers = R"([
    {"id":1,"profile_id":101,"name":"Alpha","score":5.25},
    {"id":2,"profile_id":102,"name":"Bravo","score":5,"groupScore":6}
])";

// A room of the lobby's own list: seats "pid@slot".
QString lobbyRoom(const QString& description, const QString& seats) {
    QStringList seatsJson;
    // "101@1 102@2" gives two occupied slots, 101 in slot 1 and 102 in slot 2. Each part needs its
    // '@', since p[1] is read unchecked.
    for (const QString& s : seats.split(u' ', Qt::SkipEmptyParts)) {
        const QStringList p = s.split(u'@');
        seatsJson << QStringLiteral(R"({"profileId":%1,"slot":%2,"isEmpty":false})").arg(p[0], p[1]);
    }
    // Every room also gets one empty seat, which must not count as a player.
    seatsJson << QStringLiteral(R"({"isEmpty":true,"slot":9})");
    // The text goes into the JSON unescaped, so a description must hold no double quote or
    // backslash. The two-argument arg() replaces both marks in one pass, so a "%2" inside a
    // description would stay as it is.
    return QStringLiteral(R"({"description":"%1","mapname":"Arabia","maxplayers":8,"relayserver_region":"eu",
        "host_profile_id":101,"slots":[%2]})")
        .arg(description, seatsJson.join(u','));
}

}  // namespace

class TestManualGroupScreen : public QObject {
    Q_OBJECT

    std::unique_ptr<GroupingFixture> f_;
    // Declared after f_, so it is also destroyed before it when the test object goes.
    std::unique_ptr<ManualGroupScreen> page_;

    // A null community leaves none selected. The room_name of the default one becomes the initial
    // search text. The replies are registered before the page exists, so that it cannot send a
    // request ahead of them.
    void open(const char* community = R"({"id":3,"slug":"alpha","room_name":"abc"})") {
        f_ = std::make_unique<GroupingFixture>();
        if (community) f_->select(community);
        FakeServer& s = f_->server;
        // Of the four rooms, three contain "abc" when case is ignored and "other" does not. "big
        // abc" has nine players, one more than the page has rows. The avatar entry gives 105 both
        // an alias and a name, to show that the alias is used.
        const QString lobby =
            QStringLiteral(R"({"avatars":[{"profile_id":105,"alias":"EchoAlias","name":"Echo"}],"matches":[%1]})")
                .arg(QStringList{lobbyRoom("xABCx", "101@1 102@2"), lobbyRoom(" abc ", "101@1 102@2 105@3 106@4"),
                                 lobbyRoom("other", "101@1"),
                                 lobbyRoom("big abc", "101@1 102@2 103@3 104@4 105@5 106@6 107@7 108@8 109@9")}
                         .join(u','));
        s.reply("GET", "/api/rooms", FakeReply::text(lobby.toUtf8(), 200, "application/json"));
        s.reply("GET", "/api/players", FakeReply::ok(jsonOf(kPlayers)));
        s.reply("GET", "/api/players/cross-community-refs", FakeReply::ok(jsonOf(R"({"105":{"highest":7}})")));
        s.reply("GET", "/api/matches/community-winrate",
                FakeReply::ok(jsonOf(R"({"players":[{"profileId":101,"score":5,"wins":7,"losses":3}]})")));
        s.reply("GET", "/api/group-banner", FakeReply::ok(jsonOf("{}")));
        page_ = std::make_unique<ManualGroupScreen>();
        page_->resize(1000, 1200);
        page_->show();
    }

    // Searches, then fills from the candidate whose description is exactly equal, outer spaces
    // included. Without a match nothing is filled and nothing fails here, so the caller's own
    // checks have to notice. The query is set explicitly because some communities in these tests
    // have no room name.
    void fill(const QString& description) {
        page_->queryField()->setText(QStringLiteral("abc"));
        page_->search();
        QTRY_VERIFY(!page_->loading());
        for (const SimpleRoom& r : page_->candidates()) {
            if (r.description == description) page_->fillFromRoom(r);
        }
        QTRY_VERIFY(!page_->loading());
    }

    // Rows count from 1. An empty score leaves a bare bar, so an untouched page reads "1| 2| 3|"
    // and so on.
    QString rows() const {
        QStringList out;
        for (int i = 1; i <= ManualGroupScreen::kRows; ++i)
            out << page_->nameField(i)->text() + u'|' + page_->scoreField(i)->text();
        return out.join(u' ');
    }

    // Without a toast this is a null string, which compares equal to the "" in the data rows.
    QString toastText() {
        Toast* t = Toast::current(page_.get());
        return t ? t->message() : QString();
    }

    // Describes the first scheme by slot numbers, not scores: "2|5" is slot 2 against slot 5. No
    // schemes at all and an empty list both give an empty string.
    QString teams() const {
        if (!page_->schemes() || page_->schemes()->isEmpty()) return {};
        QStringList out;
        for (const auto& team : page_->schemes()->first().teams) {
            QStringList s;
            for (const SlotEntry& e : team) s << QString::number(e.slot);
            out << s.join(u',');
        }
        return out.join(u'|');
    }

private slots:
    // Runs after every case and every data row. The page goes first, so that it never outlives the
    // server it talks to; the check on f_ covers a case that ended before open().
    void cleanup() {
        page_.reset();
        if (f_) f_->drain();
        f_.reset();
    }

    void handTypedRows_data() {
        QTest::addColumn<QStringList>("typed");  // "row:name|score"; untouched rows keep their defaults
        QTest::addColumn<QString>("teams");
        QTest::addColumn<QString>("toast");
        // Row 2 has score 5 and row 5 has score 3; the expected "2|5" names their slots. The empty
        // name part leaves the row's default name in place.
        QTest::newRow("scores only: names are the row numbers") << QStringList{"2:|5", "5:|3"} << "2|5"
                                                                << "";
        // Row 1 has no score, row 2 no number and row 3 a blank name, which leaves 4 and 6. The
        // spaces around 6.5 do no harm.
        QTest::newRow("rows without a usable name or score are skipped")
            << QStringList{"1:A|", "2:B|abc", "3: |5", "4:D|4", "6:E| 6.5 "} << "4|6"
            << "";
        // NaN and Infinity pass as numbers, so three rows meet the minimum of two and no toast
        // appears. Only one finite score is left for the engine, so there are no teams.
        QTest::newRow("non-finite scores count, then the engine drops them")
            << QStringList{"1:A|NaN", "2:B|Infinity", "3:C|5"} << ""
            << "";
        QTest::newRow("one row") << QStringList{"3:C|5"} << ""
                                 << "至少需要 2 名玩家（填分数即可）";
    }
    void handTypedRows() {
        QFETCH(QStringList, typed);
        QFETCH(QString, teams);
        QFETCH(QString, toast);
        open();
        for (const QString& t : typed) {
            // "6:E| 6.5 " splits into row 6, name "E" and score " 6.5 ", with the spaces kept for
            // the page to deal with.
            const int row = t.section(u':', 0, 0).toInt();
            const QString name = t.section(u':', 1).section(u'|', 0, 0);
            const QString score = t.section(u'|', 1);
            // Setting an empty name would wipe the default row number, which is a different case
            // from leaving the field alone.
            if (!name.isEmpty()) page_->nameField(row)->setText(name);
            page_->scoreField(row)->setText(score);
        }
        // Clicks the real button instead of calling group(), so its connection is tested too.
        page_->findChild<QAbstractButton*>(QStringLiteral("groupButton"))->click();
        // The fetched local variable hides the helper of the same name, hence this->.
        QCOMPARE(this->teams(), teams);
        QCOMPARE(toastText(), toast);
        // A result view must exist exactly when teams were made.
        QCOMPARE(page_->resultView() != nullptr, !teams.isEmpty());
        if (page_->resultView()) {
            QCOMPARE(page_->schemes()->size(), 1);
            QVERIFY(!page_->resultView()->sortByScore());
            QVERIFY(page_->resultView()->findChildren<QLineEdit*>().isEmpty());  // read-only scores
        }
    }

    void searchLists() {
        open();
        QCOMPARE(page_->queryField()->text(), QStringLiteral("abc"));
        page_->search();
        QTRY_VERIFY(!page_->loading());
        QStringList found;
        for (const SimpleRoom& r : page_->candidates()) found << r.description;
        // The lobby sends "xABCx" first, yet " abc " leads the list: a name equal to the query
        // apart from outer spaces comes first, and the other two keep the lobby's order.
        QCOMPARE(found, (QStringList{" abc ", "xABCx", "big abc"}));
        const SimpleRoom& r = page_->candidates().first();
        QCOMPARE(r.playerCount, 4);
        // The room carries only the host's id, 101; the name comes from the player list.
        QCOMPARE(page_->candidateHost(r), QStringLiteral("Alpha"));
        QStringList names;
        for (const RoomPlayer& m : r.players) names << page_->candidateName(m);
        // The player list, then the seat's name from the lobby, which is "玩家<id>" without an avatar.
        QCOMPARE(names, (QStringList{"Alpha", "Bravo", "EchoAlias", "玩家106"}));
    }

    void searchFailures() {
        open();
        page_->queryField()->setText(QStringLiteral("  "));
        page_->search();
        // Read without waiting, because a blank query is turned down before anything is loaded.
        QCOMPARE(toastText(), QStringLiteral("请输入房间名称"));

        // A failed player list only costs the names.
        f_->server.reply("GET", "/api/players", FakeReply::text("down", 503));
        page_->queryField()->setText(QStringLiteral("abc"));
        page_->search();
        QTRY_VERIFY(!page_->loading());
        QCOMPARE(page_->candidates().size(), 3);
        // A seat built by hand whose alias is the bare "玩家" with no id behind it. That does not
        // count as a name, and with the player list down the id is shown instead.
        RoomPlayer seat;
        seat.profileId = 101;
        seat.alias = QStringLiteral("玩家");
        QCOMPARE(page_->candidateName(seat), QStringLiteral("ID:101"));

        // A failed lobby keeps the candidates.
        f_->server.reply("GET", "/api/rooms", FakeReply::text(R"({"error":"lobby down"})", 200, "application/json"));
        // The error arrives in the body of a 200 reply, so the status alone does not tell success.
        // Its text is shown unchanged.
        page_->search();
        QTRY_VERIFY(!page_->loading());
        QCOMPARE(toastText(), QStringLiteral("lobby down"));
        QCOMPARE(page_->candidates().size(), 3);
    }

    void roomNamesStayPlain() {
        open();
        // Contains "abc", so the default query finds it, and uses single quotes so that the lobby
        // JSON stays valid.
        const QString heading = QStringLiteral("<h1 style='color:red'>abc</h1>");
        const QString lobby = QStringLiteral(R"({"matches":[%1]})").arg(lobbyRoom(heading, "101@1 102@2"));
        f_->server.reply("GET", "/api/rooms", FakeReply::text(lobby.toUtf8(), 200, "application/json"));
        page_->search();
        QTRY_VERIFY(!page_->loading());
        QCOMPARE(page_->candidates().size(), 1);
        QVERIFY(labelShowing(page_.get(), heading));
        QCOMPARE(labelsReadingMarkup(page_.get()), QStringList());
        page_->fillFromRoom(page_->candidates().first());
        QTRY_VERIFY(!page_->loading());
        page_->group();
        // Checked again because filling and grouping change which labels the page shows.
        QCOMPARE(labelsReadingMarkup(page_.get()), QStringList());
    }

    // Two slot rows to a line from a card 560 wide on, the card's padding included.
    void slotRowsBreakOnTheCardWidth() {
        open();
        auto* card = page_->findChild<QWidget*>(QStringLiteral("slotsCard"));
        page_->resize(1000, 3000);
        QApplication::processEvents();
        // Only the page can be resized directly. The width around the card is measured once and
        // added to each target, so that the card itself comes out at 560 or 559.
        const int outside = page_->width() - card->width();
        // Positions are mapped to the page, as fields with different parents have no common
        // origin. Equal values mean the same line.
        auto rowY = [&](int row) { return page_->nameField(row)->mapTo(page_.get(), QPoint(0, 0)).y(); };
        for (int width : {560, 559}) {
            page_->resize(width + outside, 3000);
            // The layout has to settle before the sizes are read.
            QApplication::processEvents();
            QCOMPARE(card->width(), width);
            QCOMPARE(rowY(1) == rowY(2), width >= 560);
            QVERIFY(rowY(3) > rowY(1));
        }
    }

    void fillFromARoom() {
        open();
        fill(QStringLiteral("big abc"));
        // Nine players meet eight rows, so 109 is dropped. 105 takes 7.0 from the references, and
        // players with no score anywhere get 4.0.
        QCOMPARE(rows(), QStringLiteral("Alpha|5.25 Bravo|6.0 玩家103|4.0 玩家104|4.0 EchoAlias|7.0 玩家106|4.0 "
                                        "玩家107|4.0 玩家108|4.0"));
        QCOMPARE(toastText(), QStringLiteral("已填入「big abc」的玩家"));
        QVERIFY(page_->candidates().isEmpty());
        QCOMPARE(page_->lastFilled()->description, QStringLiteral("big abc"));
        // Filling alone does not group.
        QVERIFY(!page_->schemes());
        // The request still asks for all nine ids, including the one that gets no row.
        QCOMPARE(f_->server.last().q("ids"), QStringLiteral("101,102,103,104,105,106,107,108,109"));
        page_->group();
        QCOMPARE(page_->schemes()->first().teams[0].size() + page_->schemes()->first().teams[1].size(), 8);
    }

    void modeChangeRefills() {
        open();
        fill(QStringLiteral(" abc "));
        page_->group();
        QVERIFY(page_->resultView());
        // An edit that the refill has to overwrite.
        page_->nameField(1)->setText(QStringLiteral("edited"));
        page_->setMode(QStringLiteral("dynamic"));
        // The old result goes at once, before the new scores arrive.
        QVERIFY(!page_->resultView());
        QTRY_VERIFY(!page_->loading());
        // The record of 101 gives it a dynamic score; the others keep the score rule.
        QCOMPARE(rows(), QStringLiteral("Alpha|5.222222222222222 Bravo|6.0 EchoAlias|7.0 玩家106|4.0 5| 6| 7| 8|"));
        const FakeRequest r = f_->server.requestsTo(QStringLiteral("/api/matches/community-winrate")).last();
        QCOMPARE(r.q("cutSince"), QStringLiteral("score"));
        QCOMPARE(r.q("maxMatches"), QStringLiteral("20"));
        page_->setMatchCount(30);
        QTRY_VERIFY(!page_->loading());
        QCOMPARE(f_->server.requestsTo(QStringLiteral("/api/matches/community-winrate")).last().q("maxMatches"),
                 QStringLiteral("30"));

        // Clearing also forgets the filled room, so the mode change below has nothing to refill
        // and must send no request for players.
        page_->clearAll();
        QCOMPARE(rows(), QStringLiteral("1| 2| 3| 4| 5| 6| 7| 8|"));
        const int before = f_->server.count(QStringLiteral("/api/players"));
        page_->setMode(QStringLiteral("score"));
        QVERIFY(!page_->loading());
        QCOMPARE(f_->server.count(QStringLiteral("/api/players")), before);
    }

    void fillFailures_data() {
        QTest::addColumn<bool>("community");
        QTest::addColumn<QString>("toast");
        QTest::newRow("references fail") << true << "获取房间玩家分数失败：refs down";
        // The expected text is built with the same function the page's wording comes from, so a
        // reworded message does not break this row.
        QTest::newRow("no community") << false
                                      << QStringLiteral("获取房间玩家分数失败：") +
                                             shownErrorText(std::make_exception_ptr(NoCommunityError()));
    }
    void fillFailures() {
        QFETCH(bool, community);
        QFETCH(QString, toast);
        open(community ? R"({"id":3,"slug":"alpha"})" : nullptr);
        f_->server.reply("GET", "/api/players/cross-community-refs",
                         FakeReply::json(jsonOf(R"({"success":false,"message":"refs down"})")));
        page_->nameField(2)->setText(QStringLiteral("kept"));
        page_->scoreField(2)->setText(QStringLiteral("5"));
        fill(QStringLiteral(" abc "));
        QCOMPARE(toastText(), toast);
        QCOMPARE(rows(), QStringLiteral("1| kept| 3| 4| 5| 6| 7| 8|"));
        // A failed fill is not remembered as the last one, and the candidates stay for another
        // try.
        QVERIFY(!page_->lastFilled());
        QCOMPARE(page_->candidates().size(), 3);
    }
};

// Creates the QApplication that widgets need. The moc include below is required because the
// Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestManualGroupScreen)
#include "tst_manual_group_screen.moc"
