// The tournament centre and detail, and score submission, against the fake server: a tournament
// with and without standings, the search for one's team, every branch of a submission (the
// success envelope carrying data included), a failed check and a late reply of an earlier
// selection.

#include <QAbstractButton>
#include <QJsonArray>
#include <QLineEdit>
#include <QScopeGuard>
#include <QTest>

#include "../grouping/grouping_fixture.h"
#include "screens/score_submit/score_submit_screen.h"
#include "screens/tournament/tournament_screens.h"
#include "state/app_scope.h"
#include "state/app_settings.h"
#include "theme/app_theme.h"
#include "widget_checks.h"
#include "widgets/kit_style.h"
#include "widgets/page_kit.h"
#include "widgets/toast.h"

namespace {

// Builds one standings row. Rating, wins and points are the same for each team, so tests can tell
// teams apart by the number, the name made from it (3 gives 队3) and the single member's nickname,
// which the team search matches.
QJsonObject tourTeamJson(qint64 no, const char* member) {
    return QJsonObject{{"team_no", no},
                       {"name", QStringLiteral("队%1").arg(no)},
                       {"rating", 1600},
                       {"played", 1},
                       {"wins", 1},
                       {"points", 3},
                       {"members", QJsonArray{QJsonObject{{"name", member}, {"score", 6}}}}};
}

// Builds a pairing of team a at index 0 against team b at index 1. The id is round * 10 + a, so
// round 2 with team 3 gives 23; ids stay distinct while a is below 10. The one game is completed
// with winner index 1, so b leads 1:0 whatever status is passed.
QJsonObject tourPairingJson(qint64 round, qint64 a, qint64 b, const char* status) {
    return QJsonObject{
        {"id", round * 10 + a},
        {"round", round},
        {"format", "bo3"},
        {"status", status},
        {"members", QJsonArray{QJsonObject{{"team_index", 0}, {"name", "x"}, {"team_no", a}},
                               QJsonObject{{"team_index", 1}, {"name", "y"}, {"team_no", b}}}},
        {"games", QJsonArray{QJsonObject{{"status", "completed"}, {"winner_team_index", 1}, {"game_number", 1}}}}};
}

// The id is repeated in the name, so the title shows which tournament a screen loaded: id 1 reads
// 杯赛1.
QJsonObject tourSummaryJson(qint64 id) {
    return QJsonObject{{"id", id},
                       {"name", QStringLiteral("杯赛%1").arg(id)},
                       {"status", "ongoing"},
                       {"mode", "roundrobin"},
                       {"approvedCount", 4},
                       {"max_participants", 8}};
}

}  // namespace

namespace {

// A section title on screen under `root` (the kit paints them; they are not labels).
bool sectionShowing(const QWidget* root, const QString& title) {
    // isVisibleTo(root) asks whether the title would show if root were shown. A title inside a
    // hidden container therefore does not count, while root itself need not be on screen.
    for (const SectionTitle* t : root->findChildren<SectionTitle*>())
        if (t->isVisibleTo(root) && t->title() == title) return true;
    return false;
}

}  // namespace

// Each test runs on its own fixture. A test first registers its routes with one of the serve
// helpers and then opens a screen, since the screens send requests to that server; afterwards it
// waits on the screen's state with the QTRY macros because replies arrive through the event loop.
class TestTournamentScore : public QObject {
    Q_OBJECT

    std::unique_ptr<GroupingFixture> f_;

    void serveTournaments() {
        FakeServer& s = f_->server;
        // Answers a detail request for whichever id is in the path. Both variants carry the same
        // two pairings, with round 2 listed before round 1.
        s.route("GET", "/api/tournament/public/:id", [](const FakeRequest& r) {
            const qint64 id = r.params.value("id").toLongLong();
            QJsonObject d{
                {"tournament", tourSummaryJson(id)},
                {"groups", QJsonArray{tourPairingJson(2, 3, 5, "completed"), tourPairingJson(1, 5, 7, "ongoing")}}};
            // Id 1 gets standings and other ids do not, so opening screen 1 or 2 picks the branch
            // under test. The nicknames Bob (team 5) and Bobby (team 7) overlap on purpose: a
            // search for "bob" fits both.
            if (id == 1)
                d.insert("standings", QJsonObject{{"rounds", 2},
                                                  {"totalPairings", 2},
                                                  {"playedPairings", 1},
                                                  {"teams", QJsonArray{tourTeamJson(3, "Alice"), tourTeamJson(5, "Bob"),
                                                                       tourTeamJson(7, "Bobby")}}});
            return FakeReply::ok(d);
        });
        s.route("GET", "/api/tournament/public/list", [](const FakeRequest&) {
            return FakeReply::ok(QJsonArray{tourSummaryJson(1), tourSummaryJson(2)});
        });
        s.route("GET", "/api/tournament/public/live-matches", [](const FakeRequest&) {
            return FakeReply::ok(QJsonArray{QJsonObject{{"tournamentId", 1},
                                                        {"tournamentName", "杯赛1"},
                                                        {"round", 2},
                                                        {"kind", "playing"},
                                                        {"venueName", "天梯"},
                                                        {"present", 7},
                                                        {"total", 8}}});
        });
    }

    // The check answers per profile; profile 1 answers late.
    void serveSubmission(QJsonValue submitReply, int submitStatus = 200) {
        FakeServer& s = f_->server;
        // Replies with the same three profiles for any name. Tests pick one by position: at(0) is
        // the slow check, at(1) the free player, at(2) the failing check.
        s.route("GET", "/api/score-submit/search", [](const FakeRequest&) {
            return FakeReply::ok(
                QJsonObject{{"profiles", QJsonArray{QJsonObject{{"profileId", 1}, {"name", "慢慢"}, {"rating", 1300}},
                                                    QJsonObject{{"profileId", 2}, {"name", "新人"}},
                                                    QJsonObject{{"profileId", 3}, {"name", "失败"}}}}});
        });
        // The replies differ in shape as well as in outcome. Profile 1 gets a bare object saying
        // it exists, profile 3 an error with status 500, and the rest a success envelope whose
        // data says the player is not listed.
        s.route("GET", "/api/score-submit/check", [](const FakeRequest& r) {
            const qint64 id = r.q("profileId").toLongLong();
            if (id == 1) return FakeReply::json(QJsonObject{{"exists", true}, {"message", "已在列表"}}).delayed(600);
            if (id == 3) return FakeReply::json(QJsonObject{{"error", "boom"}}, 500);
            return FakeReply::json(QJsonObject{{"success", true}, {"data", QJsonObject{{"exists", false}}}});
        });
        s.route("GET", "/api/replay/matches", [](const FakeRequest&) {
            return FakeReply::ok(QJsonObject{{"matches", QJsonArray{QJsonObject{{"matchId", "m"},
                                                                                {"mapName", "Arabia"},
                                                                                {"started", 1717200000},
                                                                                {"finished", 1717200000 + 45 * 60},
                                                                                {"teams", QJsonArray{}}}}}});
        });
        // Profile 2 has a ladder rating, 1100, from which the screen suggests 3.3. The other
        // profiles get an error object without ratings, which leads to the default suggestion of
        // 4.0.
        s.route("GET", "/api/leaderboard/player", [](const FakeRequest& r) {
            if (r.q("profile_id") != QLatin1String("2")) return FakeReply::json(QJsonObject{{"error", "not_found"}});
            return FakeReply::json(QJsonObject{{"ratings", QJsonObject{{"3", QJsonObject{{"rating", 1100}}}}}});
        });
        // The reply and status are captured by value because the handler runs after this function
        // has returned, when references to its parameters would dangle.
        s.route("POST", "/api/score-submit",
                [submitReply, submitStatus](const FakeRequest&) { return FakeReply::json(submitReply, submitStatus); });
    }

    // Brings a submission page to the point where a profile can be selected. serveSubmission()
    // must have been called before, as the search goes to its route. The page lives on the heap
    // because a QWidget can be neither copied nor moved out of the function.
    std::unique_ptr<ScoreSubmitScreen> openSubmission() {
        auto page = std::make_unique<ScoreSubmitScreen>();
        page->resize(860, 1000);
        page->show();
        page->nameField()->setText(QStringLiteral("  人人 "));
        // The wait ends when three results are in and the search has finished. Its outcome is
        // discarded, so a timeout does not fail here but shows up later in the calling test.
        page->search();
        (void)QTest::qWaitFor([&page] { return page->results().size() == 3 && !page->searching(); });
        return page;
    }

private slots:
    // A new fixture for each test means that routes and request counts start afresh. The selected
    // community has id 9, the value a submission must send back as communityId.
    void init() {
        f_ = std::make_unique<GroupingFixture>();
        f_->select(R"({"id":9,"slug":"alpha","room_name":"天梯"})");
    }
    // Runs after the test's page has been destroyed. Draining comes before the reset so that
    // replies still pending are dealt with while the server exists.
    void cleanup() {
        f_->drain();
        f_.reset();
    }

    void centreLoadsBothLists() {
        serveTournaments();
        TournamentListScreen page;
        page.resize(800, 900);
        page.show();
        // One loading flag covers both requests, so both lists can be compared as soon as it
        // falls.
        QTRY_VERIFY(!page.loading());
        QVERIFY(!page.errorText());
        QCOMPARE(page.tournaments().size(), 2);
        QCOMPARE(page.liveMatches().size(), 1);
        QCOMPARE(page.findChildren<QWidget*>("tournamentCard").size(), 2);
        QCOMPARE(page.findChildren<QWidget*>("liveMatchCard").size(), 1);
        QVERIFY(labelsReadingMarkup(&page).isEmpty());

        // The reminder switch writes the setting, and the rebuilt list shows what was stored.
        auto* toggle = page.findChild<QAbstractButton*>("tournamentNotify");
        // The switch must start checked, or the click below would turn the setting on instead of
        // off.
        QVERIFY(toggle && toggle->isChecked());
        toggle->click();
        QVERIFY(!AppScope::current().settings().tournamentNotify);
        // The button is looked up again because the list was rebuilt, and the earlier pointer may
        // refer to a widget that is gone.
        toggle = page.findChild<QAbstractButton*>("tournamentNotify");
        QTRY_VERIFY(toggle && !toggle->isChecked());
    }

    void centreFailureIsShown() {
        serveTournaments();
        // Registered after serveTournaments() so that this answer takes the place of the working
        // one for the same path. The tournament list itself still succeeds.
        f_->server.route("GET", "/api/tournament/public/live-matches", [](const FakeRequest&) {
            return FakeReply::json(QJsonObject{{"error", "x"}}, 503);
        });
        TournamentListScreen page;
        page.show();
        QTRY_VERIFY(!page.loading());
        QVERIFY(page.errorText());
        // The list request returned two tournaments, yet none are kept: a failure of either half
        // is treated as a failure of the whole load, without partial content.
        QVERIFY(page.tournaments().isEmpty());
    }

    void detailWithStandings() {
        serveTournaments();
        TournamentDetailScreen page(1);
        page.resize(800, 1200);
        page.show();
        QTRY_VERIFY(page.detail().has_value());
        QCOMPARE(page.title(), QStringLiteral("杯赛1"));
        QVERIFY(page.searchField());
        // A nickname in two teams chooses none; a unique one, ignoring case, chooses its team.
        page.searchField()->setText(QStringLiteral("bob"));
        // "bob" is contained in both Bob and Bobby. Partial matches count and the exact match gets
        // no preference, so the result is ambiguous and no team is chosen.
        QVERIFY(!page.myTeam());
        // After trimming and ignoring case, only Bobby contains this text, which leaves team 7.
        page.searchField()->setText(QStringLiteral(" BOBBY "));
        QCOMPARE(page.myTeam().value_or(0), 7);
        // No member is called 5, so the digit has to lead to the team with that number.
        page.searchField()->setText(QStringLiteral("5"));
        QCOMPARE(page.myTeam().value_or(0), 5);
        // The score comes from the round 2 pairing of 3 against 5: team 5 sits at index 1 and the
        // game's winner index is 1. In the round 1 pairing it sits at index 0 and would read 0:1.
        QVERIFY(labelShowing(&page, QStringLiteral("胜 1:0")));
        // The team's pill keeps clear of the names beside it.
        QWidget* badge = nullptr;
        // The assignment is inside the macro so that the lookup is repeated on each try; badge
        // then holds the widget that ended the wait.
        QTRY_VERIFY((badge = shownChild(&page, QStringLiteral("myTeamBadge"))));
        QCOMPARE(shownText(badge), QStringLiteral("5号队"));
        QWidget* names = shownChild(&page, QStringLiteral("myTeamNames"));
        QVERIFY(names);
        QVERIFY2(gapBetween(badge, names, &page) >= 6, qPrintable(QString::number(gapBetween(badge, names, &page))));
        // Tapping my row again clears my team but keeps its number in the field.
        page.tapTeam(5);
        QVERIFY(!page.myTeam());
        QCOMPARE(page.searchField()->text(), QStringLiteral("5"));
        // With no team chosen at this point, tapping another row selects it even though the field
        // still holds 5.
        page.tapTeam(3);
        QCOMPARE(page.myTeam().value_or(0), 3);
        // My team survives a reload.
        page.reload();
        QTRY_VERIFY(!page.loading());
        QCOMPARE(page.myTeam().value_or(0), 3);
        QVERIFY(labelsReadingMarkup(&page).isEmpty());
    }

    // The round headings lie between the cards, on the page's gradient: they read on it in every
    // kind of theme.
    void roundHeadingsReadOnTheGradient_data() {
        // The values are theme ids, resolved with themeById() in the test body.
        QTest::addColumn<int>("theme");
        QTest::newRow("light") << 22;
        QTest::newRow("dark") << 2;
        QTest::newRow("gradient") << 1;
    }
    void roundHeadingsReadOnTheGradient() {
        QFETCH(int, theme);
        // The theme is applied before the page is built, so the widgets are created under it.
        Kit::applyTheme(themeById(theme));
        // A failed check returns from the function at once. The guard clears the theme on that
        // path too, so it does not leak into later tests.
        const auto restore = qScopeGuard([] { Kit::clearTheme(); });
        serveTournaments();
        TournamentDetailScreen page(1);
        page.resize(800, 1600);
        page.show();
        QTRY_VERIFY(page.detail().has_value());
        QTRY_VERIFY(shownChild(&page, QStringLiteral("roundHeading")));
        // Gives layout and painting a moment to settle, since the contrast is measured on the
        // grabbed pixels.
        QTest::qWait(50);
        // faintTexts() reports texts whose contrast is under 4.5:1. Other faint texts are
        // tolerated here; the test fails when a round heading is among them, printing its text and
        // measured ratio.
        for (const FaintText& t : faintTexts(&page, page.grab().toImage(), 4.5))
            QVERIFY2(t.widget->objectName() != QLatin1String("roundHeading"),
                     qPrintable(QStringLiteral("%1 at %2:1").arg(t.text).arg(t.contrast, 0, 'f', 2)));
    }

    void detailWithoutStandings() {
        serveTournaments();
        TournamentDetailScreen page(2);
        page.resize(800, 1200);
        page.show();
        QTRY_VERIFY(page.detail().has_value());
        QVERIFY(!page.detail()->standings);
        QVERIFY(!page.searchField());
        // Both calls bypass the missing field. Team 3 does play in a pairing, but without
        // standings neither a search nor a tap can choose it.
        page.search(QStringLiteral("3"));
        page.tapTeam(3);
        QVERIFY(!page.myTeam());
        QVERIFY(sectionShowing(&page, QStringLiteral("对阵（按轮）")));
        QVERIFY(!sectionShowing(&page, QStringLiteral("积分榜")));
    }

    void searchNeedsTwoCharacters() {
        serveSubmission(QJsonObject{{"success", true}});
        ScoreSubmitScreen page;
        page.show();
        // Three characters as typed but one after trimming, so the minimum length applies to the
        // trimmed text.
        page.nameField()->setText(QStringLiteral(" 人 "));
        page.search();
        // The name is rejected before a request is made, and the user gets a toast instead.
        QCOMPARE(f_->server.count("/api/score-submit/search"), 0);
        QVERIFY(Toast::current(page.window()));
        QCOMPARE(Toast::current(page.window())->message(), QStringLiteral("请输入至少2个字符"));
        page.nameField()->setText(QStringLiteral("  人人 "));
        page.search();
        QTRY_COMPARE(page.results().size(), 3);
        // The padding is gone from the query that reaches the server.
        QCOMPARE(f_->server.requestsTo("/api/score-submit/search").first().q("name"), QStringLiteral("人人"));
    }

    void selectionSuggestsAndBlocks() {
        serveSubmission(QJsonObject{{"success", true}});
        auto page = openSubmission();
        // The unlisted player: no block reason, and a suggestion of 3.3 from the rating of 1100.
        page->selectProfile(page->results().at(1));
        QTRY_VERIFY(!page->loadingSelection());
        QVERIFY(!page->blockReason());
        QCOMPARE(page->scoreField()->text(), QStringLiteral("3.3"));
        QCOMPARE(page->matches().size(), 1);
        QVERIFY(page->findChild<QWidget*>("scoreStep")->isVisibleTo(page.get()));
        // A check that failed says so, not that the player is listed; no ladder data gives 4.0.
        page->selectProfile(page->results().at(2));
        QTRY_VERIFY(!page->loadingSelection());
        QVERIFY(page->blockReason());
        // Just the fixed beginning is compared, leaving the rest of the reason free to change.
        QVERIFY(page->blockReason()->startsWith(QStringLiteral("无法确认")));
        QCOMPARE(page->scoreField()->text(), QStringLiteral("4.0"));
        // Blocking hides the score step, although a score has still been suggested in its field.
        QVERIFY(!page->findChild<QWidget*>("scoreStep")->isVisibleTo(page.get()));
        QVERIFY(labelsReadingMarkup(page.get()).isEmpty());
    }

    void lateReplyOfEarlierSelectionIsDropped() {
        serveSubmission(QJsonObject{{"success", true}});
        auto page = openSubmission();
        page->selectProfile(page->results().at(0));  // its check answers late and would block
        page->selectProfile(page->results().at(1));
        QTRY_VERIFY(!page->loadingSelection());
        // Both checks must have reached the server. Otherwise the first might merely have gone
        // unsent, and the test would prove nothing about dropping its reply.
        QTRY_COMPARE(f_->server.count("/api/score-submit/check"), 2);
        f_->drain();  // the slow check of the first profile has answered by now
        // A late answer taken over by mistake would show as a block reason, since profile 1 is
        // reported as existing.
        QCOMPARE(page->selected()->value("profileId").toInt(), 2);
        QVERIFY(!page->blockReason());
        QCOMPARE(page->scoreField()->text(), QStringLiteral("3.3"));
    }

    // Each row gives the server's reply and status, then the expected outcome. For a failed
    // submission an empty text means that the wording is left open, and just its prefix is
    // checked.
    void submissionBranches_data() {
        QTest::addColumn<QJsonValue>("reply");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("submitted");
        QTest::addColumn<QString>("text");  // empty: none shown
        QTest::newRow("success envelope with data")
            << QJsonValue(QJsonObject{{"success", true}, {"message", "已提交"}, {"data", QJsonObject{{"id", 5}}}})
            << 200 << true << "已提交";
        QTest::newRow("success without message") << QJsonValue(QJsonObject{{"success", true}}) << 200 << true << "";
        // An explicit refusal puts the failure prefix before the server's message.
        QTest::newRow("refused with message") << QJsonValue(QJsonObject{{"success", false}, {"message", "重复提交"}})
                                              << 200 << false << "提交失败: 重复提交";
        // Without a success member the reply counts as not submitted, but its message is shown as
        // it stands, without the prefix.
        QTest::newRow("no success member") << QJsonValue(QJsonObject{{"message", "待定"}}) << 200 << false << "待定";
        // With neither a flag nor a message to show, the bare failure text remains, without a
        // colon.
        QTest::newRow("empty reply") << QJsonValue(QJsonValue::Null) << 200 << false << "提交失败";
        QTest::newRow("not an object") << QJsonValue(QJsonArray{1}) << 200 << false << "";
        QTest::newRow("server error") << QJsonValue(QJsonObject{{"message", "坏了"}}) << 500 << false << "";
    }
    void submissionBranches() {
        QFETCH(QJsonValue, reply);
        QFETCH(int, status);
        QFETCH(bool, submitted);
        QFETCH(QString, text);
        serveSubmission(reply, status);
        auto page = openSubmission();
        page->selectProfile(page->results().at(1));
        QTRY_VERIFY(!page->loadingSelection());
        // Replaces the suggested 3.3, so the body shows that the typed value is sent, with both
        // decimals kept.
        page->scoreField()->setText(QStringLiteral("6.25"));
        page->submit();
        // submitted() stays empty until the reply has been handled; afterwards it holds true or
        // false.
        QTRY_VERIFY(page->submitted().has_value());
        QVERIFY(!page->submitting());
        QCOMPARE(*page->submitted(), submitted);
        // Success locks the button against sending the same score twice, while a failure leaves it
        // enabled for another try.
        QCOMPARE(page->submitEnabled(), !submitted);
        if (!text.isEmpty())
            QCOMPARE(page->resultText().value_or(QString()), text);
        else if (!submitted)
            QVERIFY(page->resultText().value_or(QString()).startsWith(QStringLiteral("提交失败: ")));
        else
            QVERIFY(!page->resultText());
        // The body is checked in the failing rows too: id 2 comes from the selected result and
        // community 9 from init().
        const QJsonObject body = f_->server.requestsTo("/api/score-submit").first().json().toObject();
        QCOMPARE(body.value("score").toDouble(), 6.25);
        QCOMPARE(body.value("profileId").toInt(), 2);
        QCOMPARE(body.value("communityId").toInt(), 9);
    }

    void invalidScoreIsRefused() {
        serveSubmission(QJsonObject{{"success", true}});
        auto page = openSubmission();
        page->selectProfile(page->results().at(1));
        QTRY_VERIFY(!page->loadingSelection());
        // Just above the upper bound of 10, so a check that rounded to one decimal would let it
        // through.
        page->scoreField()->setText(QStringLiteral("10.01"));
        page->submit();
        QVERIFY(Toast::current(page->window()));
        QCOMPARE(Toast::current(page->window())->message(), QStringLiteral("分数必须在 1-10 之间"));
        QCOMPARE(page->scoreField()->text(), QStringLiteral("10.01"));
        // A request sent by mistake would arrive through the event loop, so the server is drained
        // before counting. The count is for this exact path; the search and check requests made
        // earlier do not add to it.
        f_->drain();
        QCOMPARE(f_->server.count("/api/score-submit"), 0);
    }
};

// Widgets need a QApplication, which this macro creates.
QTEST_MAIN(TestTournamentScore)
#include "tst_tournament_score.moc"
