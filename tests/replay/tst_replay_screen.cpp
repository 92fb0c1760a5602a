// The replay page against the fake server: the upload, the official download with its job poll
// (every state, failures, the deadline, a hung server, a stopped poll), the history, and the
// analysis view that the result opens.

#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLineEdit>
#include <QTest>
#include <limits>

#include "../grouping/grouping_fixture.h"
#include "dev_fixtures.h"
#include "helpers/replay_analysis.h"
#include "replay_sample.h"
#include "screens/replay/minimap_replay.h"
#include "screens/replay/replay_analysis_view.h"
#include "screens/replay/replay_screen.h"
#include "test_util.h"
#include "widget_checks.h"
#include "widgets/kit_style.h"
#include "widgets/line_chart.h"
#include "widgets/page_kit.h"
#include "widgets/toast.h"

namespace {

// Builds one entry in the shape the matches route returns, with a single team holding a single
// player. The profile argument ends up as that player's profileId and nowhere else.
QJsonObject replayMatch(const char* id, qint64 profile) {
    return QJsonObject{
        {"matchId", id},
        {"mapName", "Arabia"},
        {"started", 1717200000},
        {"teams", QJsonArray{QJsonObject{
                      {"teamId", 1},
                      {"players", QJsonArray{QJsonObject{{"profileId", profile}, {"name", "甲"}, {"won", true}}}}}}}};
}

}  // namespace

// Qt Test runs all the slots below on one object, so init() builds a new fixture and server for
// each test and data row. A test adjusts the server's answers, opens a page, drives it through its
// public methods, then checks both what the page shows and which requests the server counted.
// Replies arrive through the event loop, so a plain QCOMPARE right after an action sees the state
// before any reply, and the QTRY_ macros wait for the state after it.
class TestReplayScreen : public QObject {
    Q_OBJECT

    std::unique_ptr<GroupingFixture> f_;
    // Generated from a fixed seed and not changed by the tests, so one copy serves all of them.
    // The default analysis route returns it for any id except "empty".
    QJsonObject analysis_ =
        sampleReplayAnalysis({.seed = 3, .mapSide = 40, .players = 2, .buildings = 20, .duration = 600});
    QList<QJsonObject> progress_;  // replies of the progress route, in turn; the last repeats

    // Registers the default answers. Tests register a path again after init() to replace one of
    // these, and may name a concrete id, such as analysis/h1, to override a single case of an :id
    // route.
    void serve() {
        FakeServer& s = f_->server;
        // The names are chosen for the search test: "ali" matches two of them whatever the case,
        // and Alice comes before alicia. Bob has no profileId, which exercises the fallback to the
        // community id.
        s.route("GET", "/api/players", [](const FakeRequest&) {
            return FakeReply::ok(
                QJsonArray{QJsonObject{{"id", 1}, {"name", "Alice"}, {"score", 6.5}, {"profileId", 101}},
                           QJsonObject{{"id", 2}, {"name", "alicia"}, {"score", 5}, {"profileId", 102}},
                           QJsonObject{{"id", 3}, {"name", "Bob"}, {"score", 4}}});
        });
        // Twenty entries, more than the 15 cards the page draws. The first, h1, has six players,
        // the first of them with an empty name, so both the skipping and the limit of four names
        // show in its label.
        s.route("GET", "/api/replay/history", [](const FakeRequest&) {
            QJsonArray list;
            QJsonArray six;
            for (const char* n : {"", "二", "三", "四", "五", "六"}) six.append(QJsonObject{{"name", n}});
            list.append(QJsonObject{{"gameId", "h1"}, {"durationFormatted", "32:15"}, {"players", six}});
            for (int i = 0; i < 19; ++i) list.append(QJsonObject{{"gameId", QStringLiteral("g%1").arg(i)}});
            return FakeReply::ok(QJsonObject{{"history", list}});
        });
        // Twenty matches again exceed the 15 cards drawn. Only the first has the id m1, so a tap
        // on the first card can be told from a tap on the others, which share mx.
        s.route("GET", "/api/replay/matches", [](const FakeRequest& r) {
            QJsonArray list;
            for (int i = 0; i < 20; ++i) list.append(replayMatch(i == 0 ? "m1" : "mx", r.q("profileId").toLongLong()));
            return FakeReply::ok(QJsonObject{{"matches", list}});
        });
        // The id "empty" reports success with a null analysis, the case completeWithoutAnalysis
        // needs.
        s.route("GET", "/api/replay/analysis/:id", [this](const FakeRequest& r) {
            if (r.params.value("id") == QLatin1String("empty"))
                return FakeReply::json(QJsonObject{{"success", true}, {"analysis", QJsonValue::Null}});
            return FakeReply::json(QJsonObject{{"success", true}, {"analysis", analysis_}});
        });
        // The job id is derived from the game id, m1 becoming job-m1, so tests can count the
        // progress and analysis requests of one particular download.
        s.route("POST", "/api/replay/download-from-url", [](const FakeRequest& r) {
            return FakeReply::json(
                QJsonObject{{"success", true}, {"replayId", "job-" + r.json()["gameId"].toString()}});
        });
        // The handler reads progress_ at request time, so a test may set it before or after
        // opening the page. With four replies queued, the first three polls remove one each and
        // the fourth and later ones read the remaining reply without removing it. An empty list
        // gives an empty object.
        s.route("GET", "/api/replay/progress/:id", [this](const FakeRequest&) {
            const QJsonObject o = progress_.size() > 1 ? progress_.takeFirst() : progress_.value(0);
            return FakeReply::json(o);
        });
    }

    // Returns a shown page with its players and history loaded. Polling every 15 ms keeps the
    // tests quick, and the deadline of 100000 ms is too far off to end a job by accident; a test
    // of the deadline sets its own timing afterwards.
    std::unique_ptr<ReplayScreen> open() {
        auto page = std::make_unique<ReplayScreen>();
        page->setPollTiming(15, 100000);
        page->resize(900, 1200);
        page->show();
        // A page that never loads fails the test's first check of its lists.
        (void)QTest::qWaitFor([&page] { return page->players().size() == 3 && page->history().size() == 20; });
        return page;
    }

    // Makes the item that analyzeMatch takes. Only matchId is read from the JSON: the player gets
    // profile 101 whatever the object holds, and that is the profile downloadThroughEveryState
    // expects in the request.
    static MatchHistoryItem matchOf(const QJsonObject& o) {
        MatchHistoryItem m;
        m.matchId = o.value("matchId").toString();
        MatchTeam t;
        MatchTeamPlayer p;
        p.profileId = 101;
        t.players.append(p);
        m.teams.append(t);
        return m;
    }

private slots:
    // The new fixture starts the request counts at zero. progress_ is a member and outlives a
    // test, so it has to be cleared or one test's replies would leak into the next. serve() comes
    // last because it registers on the fixture's server.
    void init() {
        f_ = std::make_unique<GroupingFixture>();
        progress_.clear();
        serve();
    }
    // By now the test function has returned and its page is destroyed, but the server can still
    // run a route handler during the drain. A handler must therefore copy or share what it uses
    // from a test, not refer to the test's locals.
    void cleanup() {
        f_->drain();
        f_.reset();
    }

    void opensWithHistoryAndPlayers() {
        auto page = open();
        QVERIFY(labelsReadingMarkup(page.get()).isEmpty());
        QVERIFY(!page->statusShown());
        // The list itself holds 20 entries; the limit of 15 applies to the cards.
        QCOMPARE(page->findChildren<QWidget*>("historyCard").size(), 15);
        // Empty names are skipped and at most four are shown.
        QCOMPARE(page->findChildren<QLabel*>("historyPlayers").first()->text(), QStringLiteral("二 / 三 / 四 / 五"));
    }

    void searchPicksExactNameFirst() {
        auto page = open();
        // Filtering ignores case and matches part of the name, so Alice and alicia remain and Bob
        // drops out.
        page->searchField()->setText("ali");
        QCOMPARE(page->filteredPlayers().size(), 2);
        // The text is trimmed and compared without case, so this selects alicia (id 2) although
        // Alice stands before it in the list.
        page->submitSearch("  ALICIA ");
        QTRY_COMPARE(page->selected()->id, 2);
        page->submitSearch("ali");  // no exact name: the first shown
        QTRY_COMPARE(page->selected()->id, 1);
        // Blank text is no search: the selection stays as it was.
        page->submitSearch("   ");
        QCOMPARE(page->selected()->id, 1);
        QTRY_COMPARE(page->matches().size(), 20);
        QCOMPARE(page->findChildren<QWidget*>("matchCard").size(), 15);
        // A player without a profile id asks for its community id.
        page->selectPlayer(page->players().at(2));
        // Until the new request arrives, the last one on record is still Alice's with profile 101,
        // hence the retrying comparison.
        QTRY_COMPARE(f_->server.requestsTo("/api/replay/matches").last().q("profileId"), QStringLiteral("3"));
    }

    void uploadCancelledChangesNothing() {
        auto page = open();
        // An empty optional is how the picker reports that the user cancelled.
        page->setFilePicker([](QWidget*) { return std::optional<QString>(); });
        page->pickAndUpload();
        QVERIFY(!page->statusShown());
        QCOMPARE(f_->server.count("/api/replay/upload"), 0);
    }

    // The upload route answers with a replay id, and the page goes straight on to fetch the
    // analysis of that id, without the progress poll that a download goes through.
    void uploadToAnalysis() {
        QTemporaryDir dir;
        // The name mixes Chinese characters with double quotes, the two things the form's filename
        // header has to encode.
        const QString path = dir.path() + QStringLiteral("/对局 \"决赛\".skarn2record");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(300000, 'r'));
        file.close();
        f_->server.route("POST", "/api/replay/upload", [](const FakeRequest&) {
            return FakeReply::json(QJsonObject{{"success", true}, {"replayId", "u1"}});
        });
        auto page = open();
        page->setFilePicker([path](QWidget*) { return std::optional<QString>(path); });
        page->pickAndUpload();
        // Read before the event loop has run again, so the reply cannot have changed the text yet.
        QCOMPARE(page->status(), QStringLiteral("上传中…"));
        QVERIFY(page->statusShown());
        QTRY_VERIFY(page->analysis().has_value());
        // The text and its visibility are separate: on success status() keeps the final text while
        // the status card is hidden.
        QCOMPARE(page->status(), QStringLiteral("完成"));
        QVERIFY(!page->statusShown());
        QVERIFY(page->analysisView());
        QVERIFY(labelsReadingMarkup(page.get()).isEmpty());

        const FakeRequest up = f_->server.requestsTo("/api/replay/upload").first();
        QVERIFY(up.body.contains(QByteArray(300000, 'r')));
        // The file name goes out in UTF-8, its quotes escaped as browsers do.
        QVERIFY(up.body.contains("name=\"replay\"; filename=\"" +
                                 QStringLiteral("对局 %22决赛%22.skarn2record").toUtf8() + '"'));
        QCOMPARE(f_->server.count("/api/replay/progress/u1"), 0);
        // A fetched analysis reloads the history.
        QTRY_COMPARE(f_->server.count("/api/replay/history"), 2);
    }

    // Against the development server: a file of several megabytes, read from the disk as it goes
    // out, arrives byte for byte under its Chinese name; a file gone before the send fails the call
    // with a text to show, and the page says so without sending anything.
    void uploadStreamsTheFileFromDisk() {
        // Two servers take part. This local one, with the DevFixtures routes, answers the direct
        // client with the name, size and hash it received; the page at the end of the test still
        // talks to f_->server.
        FakeServer server;
        QVERIFY(server.listen());
        DevFixtures dev{server};
        QTemporaryDir dir;
        ApiClient client{server.baseUrl(), dir.path() + QStringLiteral("/.cookies/")};
        const QString name = QStringLiteral("决赛 第三局 (1).skarn2record");
        const QString path = dir.path() + u'/' + name;
        // 6 MiB plus 7 bytes, 6291463 in all, so the file does not divide evenly into blocks of a
        // power of two and the last piece read is a short one.
        QByteArray bytes(6 * 1024 * 1024 + 7, Qt::Uninitialized);
        // A xorshift generator: the same start value gives the same bytes on each run, and it must
        // not be zero, since shifts and xors would keep zero at zero. Varied bytes make a lost,
        // repeated or swapped block change the hash.
        quint32 x = 2463534242u;
        for (char& c : bytes) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            c = char(x >> 24);
        }
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(bytes), bytes.size());
        file.close();

        MultipartForm form;
        // The file still exists when it is added. The same form is sent again after the file is
        // removed, which shows that the file is opened anew for each upload.
        form.addFileFromDisk(QStringLiteral("replay"), path, name);
        const QJsonObject reply = awaitTask(client.upload(form)).toObject();
        QCOMPARE(reply.value("fileName").toString(), name);
        QCOMPARE(reply.value("size").toInteger(), bytes.size());
        QCOMPARE(reply.value("sha256").toString().toLatin1(),
                 QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());

        QVERIFY(QFile::remove(path));
        QCOMPARE(apiErrorOf(client.upload(form)), ApiClient::kUnreadableFileText.arg(name));
        // Still the one request of the successful upload: the second call failed before anything
        // was sent.
        QCOMPARE(server.count("/api/replay/upload"), 1);

        // The picker hands the page the path of the removed file, so the same failure is seen from
        // the user's side.
        auto page = open();
        page->setFilePicker([path](QWidget*) { return std::optional<QString>(path); });
        page->pickAndUpload();
        QTRY_VERIFY(!page->busy());
        QCOMPARE(page->status(), QStringLiteral("失败：无法读取录像文件"));
        QVERIFY(page->statusShown());
        QCOMPARE(f_->server.count("/api/replay/upload"), 0);
    }

    void uploadFailures_data() {
        QTest::addColumn<QJsonObject>("reply");
        QTest::addColumn<QString>("status");
        // A reply that claims success but carries no replayId still counts as a failure. The page
        // puts its own prefix before the error text, which is why the failure is named twice.
        QTest::newRow("no id") << QJsonObject{{"success", true}} << QStringLiteral("失败：上传失败：未返回录像 ID");
        // The server's message is what the user reads, behind the same prefix.
        QTest::newRow("refused") << QJsonObject{{"success", false}, {"message", "文件过大"}}
                                 << QStringLiteral("失败：文件过大");
    }
    void uploadFailures() {
        QFETCH(QJsonObject, reply);
        QFETCH(QString, status);
        QTemporaryDir dir;
        const QString path = dir.path() + QStringLiteral("/a.skarn2record");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("x");
        file.close();
        // The reply is captured by value because the handler may outlive this function's locals.
        f_->server.route("POST", "/api/replay/upload", [reply](const FakeRequest&) { return FakeReply::json(reply); });
        auto page = open();
        page->setFilePicker([path](QWidget*) { return std::optional<QString>(path); });
        page->pickAndUpload();
        QTRY_VERIFY(!page->busy());
        // The failure stays on the page after the job ended.
        QCOMPARE(page->status(), status);
        QVERIFY(page->statusShown());
        QVERIFY(labelShowing(page.get(), status));
    }

    void downloadThroughEveryState() {
        // One reply for each stage of a job. The first two have an empty message, so the page has
        // to fall back on the status word; the third has its own text to show.
        progress_ = {QJsonObject{{"status", "queued"}, {"progress", 5}, {"message", ""}},
                     QJsonObject{{"status", "downloading"}, {"progress", 37}, {"message", ""}},
                     QJsonObject{{"status", "parsing"}, {"progress", 60}, {"message", "解析中"}},
                     QJsonObject{{"status", "complete"}, {"progress", 100}, {"message", "分析完成"}}};
        auto page = open();
        QStringList seen;
        // Samples the page's text whenever a request reaches the server, so a short-lived text is
        // caught without a timed wait. At a given poll the page still shows the previous reply:
        // "downloading", sent by the second poll, is seen when the third arrives. Using the page
        // as context ends the connection with it.
        connect(&f_->server, &FakeServer::requestReceived, page.get(), [&](const FakeRequest&) {
            if (!seen.contains(page->status())) seen << page->status();
        });
        page->analyzeMatch(matchOf(replayMatch("m1", 101)));
        QCOMPARE(page->status(), QStringLiteral("从官网下载录像…"));
        QTRY_VERIFY(page->analysis().has_value());
        QVERIFY(!page->polling());
        QCOMPARE(f_->server.requestsTo("/api/replay/download-from-url").first().json()["profileId"].toInteger(), 101);
        // An empty message shows the status itself.
        QVERIFY(seen.contains(QStringLiteral("downloading")));
        QVERIFY(seen.contains(QStringLiteral("解析中")));
        // One poll for each reply and none after "complete", which starts the single fetch of the
        // analysis.
        QCOMPARE(f_->server.count("/api/replay/progress/job-m1"), 4);
        QCOMPARE(f_->server.count("/api/replay/analysis/job-m1"), 1);
    }

    void downloadFailures_data() {
        QTest::addColumn<QJsonObject>("progress");
        QTest::addColumn<QString>("status");
        // The shown text is a fixed prefix followed by the reply's message: "分析失败：" and "录像损坏".
        QTest::newRow("error") << QJsonObject{{"status", "error"}, {"message", "录像损坏"}}
                               << QStringLiteral("分析失败：录像损坏");
        // Without a message the prefix stands alone.
        QTest::newRow("not found") << QJsonObject{{"status", "not_found"}} << QStringLiteral("分析失败：");
        // The reply here is an empty object. Having no status at all, it ends the job as a failure
        // and is not taken for a job still running.
        QTest::newRow("not an object") << QJsonObject{} << QStringLiteral("分析失败：");
    }
    void downloadFailures() {
        QFETCH(QJsonObject, progress);
        QFETCH(QString, status);
        progress_ = {progress};
        auto page = open();
        page->analyzeMatch(matchOf(replayMatch("m1", 101)));
        QTRY_VERIFY(!page->busy());
        QCOMPARE(page->status(), status);
        QVERIFY(page->statusShown());
        QVERIFY(!page->polling());
    }

    // A match without players or id goes out with profile 0 and game "".
    void downloadOfEmptyMatch() {
        progress_ = {QJsonObject{{"status", "complete"}, {"progress", 100}}};
        auto page = open();
        // A default item has no teams and an empty matchId. The route then names the job "job-",
        // which completes like any other.
        page->analyzeMatch(MatchHistoryItem{});
        QTRY_VERIFY(page->analysis().has_value());
        const QJsonObject sent = f_->server.requestsTo("/api/replay/download-from-url").first().json().toObject();
        QCOMPARE(sent.value("profileId").toInteger(), 0);
        QCOMPARE(sent.value("gameId").toString(), QString());
    }

    // A finished job whose analysis is null is a failure, not "完成" with nothing.
    void completeWithoutAnalysis() {
        progress_ = {QJsonObject{{"status", "complete"}, {"progress", 100}}};
        // Returns the bare id "empty", without the usual "job-" prefix, so that the later fetch
        // reaches the null branch of the analysis route.
        f_->server.route("POST", "/api/replay/download-from-url", [](const FakeRequest&) {
            return FakeReply::json(QJsonObject{{"success", true}, {"replayId", "empty"}});
        });
        auto page = open();
        page->analyzeMatch(matchOf(replayMatch("m1", 101)));
        QTRY_VERIFY(!page->busy());
        QVERIFY(!page->analysis());
        // Checks the prefix alone; the wording after it is not part of this test.
        QVERIFY(page->status().startsWith(QStringLiteral("获取结果失败：")));
        QVERIFY(page->statusShown());
    }

    // A hung server gets one progress request at a time, and the job fails at the deadline.
    void hungServerOneRequestAndDeadline() {
        f_->server.reply("GET", "/api/replay/progress/:id", FakeReply::fail(FakeReply::Fault::Hang));
        auto page = open();
        // Replaces the timing set by open() before the job starts: a poll every 10 ms and a
        // deadline of 400 ms.
        page->setPollTiming(10, 400);
        page->analyzeMatch(matchOf(replayMatch("m1", 101)));
        QTRY_VERIFY(page->progressInFlight());
        // About fifteen poll intervals, well inside the deadline. A page that asked on every tick
        // would have sent many requests by now.
        QTest::qWait(150);
        QCOMPARE(f_->server.count("/api/replay/progress/job-m1"), 1);
        // The limit is far above the 400 ms deadline, so a slow machine does not fail the test.
        QTRY_VERIFY_WITH_TIMEOUT(!page->busy(), 5000);
        QVERIFY(!page->polling());
        QVERIFY(page->status().startsWith(QStringLiteral("分析失败：")));
        QCOMPARE(f_->server.count("/api/replay/progress/job-m1"), 1);
    }

    // Failing progress requests change nothing shown and the poll asks again.
    void failingProgressKeepsPolling() {
        f_->server.reply("GET", "/api/replay/progress/:id", FakeReply::json(QJsonObject{{"error", "boom"}}, 503));
        auto page = open();
        page->analyzeMatch(matchOf(replayMatch("m1", 101)));
        // A third request proves that the page went on after at least two failed answers.
        QTRY_VERIFY(f_->server.count("/api/replay/progress/job-m1") >= 3);
        QVERIFY(page->busy());
        QCOMPARE(page->progress(), 0.0);
        QCOMPARE(page->status(), QStringLiteral("从官网下载录像…"));
    }

    // A new download stops the old poll; a late reply of the old one is dropped.
    void stoppedPollsLateReplyIsDropped() {
        // The old job reports completion after 300 ms, the new one stays in "parsing" for good.
        // Accepting the late reply would fetch an analysis and end the new job, and both effects
        // would show.
        f_->server.route("GET", "/api/replay/progress/:id", [](const FakeRequest& r) {
            if (r.params.value("id") == QLatin1String("job-old"))
                return FakeReply::json(QJsonObject{{"status", "complete"}, {"progress", 100}}).delayed(300);
            return FakeReply::json(QJsonObject{{"status", "parsing"}, {"progress", 42}, {"message", "新任务"}});
        });
        auto page = open();
        page->analyzeMatch(matchOf(replayMatch("old", 101)));
        // The old request must be on its way before the new download starts, or there would be no
        // late reply to drop.
        QTRY_VERIFY(page->progressInFlight());
        page->analyzeMatch(matchOf(replayMatch("new", 101)));
        QTRY_COMPARE(page->status(), QStringLiteral("新任务"));
        // Longer than the 300 ms delay, so the old reply has had time to arrive.
        QTest::qWait(450);
        QCOMPARE(f_->server.count("/api/replay/analysis/job-old"), 0);
        QVERIFY(!page->analysis());
        QVERIFY(page->polling());
    }

    void historyOpensAnalysis() {
        auto page = open();
        page->openHistory(page->history().first());
        // Opening a finished game only fetches its analysis, under the history id itself; no job
        // runs, so the page is not busy.
        QVERIFY(!page->busy());
        QTRY_VERIFY(page->analysisView());
        QCOMPARE(f_->server.count("/api/replay/analysis/h1"), 1);
        QVERIFY(page->analysisView()->minimap()->data().hasMap);
        // Choosing a player clears the analysis and brings the matches back.
        page->selectPlayer(page->players().first());
        QVERIFY(!page->analysis());
        QTRY_COMPARE(page->findChildren<QWidget*>("matchCard").size(), 15);
    }

    // While a download polls, the cards stay the same widgets: a press held over several replies
    // still taps on release, and the status card moves its bar in place.
    void cardsSurvivePolls_data() {
        QTest::addColumn<QString>("card");
        QTest::addColumn<QString>("tapped");  // the request the tap makes
        QTest::newRow("match") << QStringLiteral("matchCard") << QStringLiteral("/api/replay/download-from-url");
        QTest::newRow("history") << QStringLiteral("historyCard") << QStringLiteral("/api/replay/analysis/h1");
    }
    void cardsSurvivePolls() {
        QFETCH(QString, card);
        QFETCH(QString, tapped);
        // Shared with the route: the page may poll once more after this function has returned.
        auto step = std::make_shared<int>(0);
        // The percentage rises with each reply, 1, 2, 3 and so on up to 99, so the status card has
        // something new to draw each time while the job never completes.
        f_->server.route("GET", "/api/replay/progress/:id", [step](const FakeRequest&) {
            *step = std::min(*step + 1, 99);
            return FakeReply::json(QJsonObject{{"status", "downloading"}, {"progress", *step}, {"message", ""}});
        });
        auto page = open();
        page->selectPlayer(page->players().first());
        QTRY_COMPARE(page->findChildren<QWidget*>("matchCard").size(), 15);
        page->analyzeMatch(matchOf(replayMatch("m1", 101)));
        // Waits for the first progress to be shown, so the widgets picked up next are those of a
        // running download.
        QTRY_VERIFY(page->progress() > 0);
        // In the match row the download started above already counts as one request, so the tap is
        // measured as an increase: from 1 to 2 there, from 0 to 1 in the history row.
        const int tapsBefore = f_->server.count(tapped);
        // A QPointer turns null when its widget is deleted, so the checks after the polls can tell
        // a card that was kept from one that was rebuilt. The first card is m1 or h1, which the
        // tapped paths in the data rely on.
        QPointer<QWidget> status = page->findChild<QWidget*>("statusCard");
        QPointer<QWidget> target = page->findChildren<QWidget*>(card).first();
        QVERIFY(status && target);
        const QString percent = page->findChild<QLabel*>("statusPercent")->text();
        QTest::mousePress(target, Qt::LeftButton, {}, target->rect().center());
        const int polled = f_->server.count("/api/replay/progress/job-m1");
        QTRY_VERIFY(f_->server.count("/api/replay/progress/job-m1") >= polled + 3);
        QTest::qWait(30);  // the last reply handled
        QVERIFY(target);
        QCOMPARE(page->findChild<QWidget*>("statusCard"), status.data());
        QVERIFY(page->findChild<QLabel*>("statusPercent")->text() != percent);
        // The release goes to the widget that took the press; a rebuilt card would have lost the
        // press and made no request.
        QTest::mouseRelease(target, Qt::LeftButton, {}, target->rect().center());
        QTRY_COMPARE(f_->server.count(tapped), tapsBefore + 1);
    }

    // A failure of another action ends the download it superseded and stays on screen, whatever
    // that download's poll would have said, until the user starts something else.
    void failureStaysUntilTheUserActs() {
        progress_ = {QJsonObject{{"status", "downloading"}, {"progress", 30}, {"message", ""}}};
        // Overrides the analysis of h1 alone, so the download of m1 is not affected.
        f_->server.reply("GET", "/api/replay/analysis/h1", FakeReply::json(QJsonObject{{"error", "boom"}}, 500));
        auto page = open();
        page->analyzeMatch(matchOf(replayMatch("m1", 101)));
        QTRY_COMPARE(page->status(), QStringLiteral("downloading"));
        // This action supersedes the running download and then fails, leaving its own error on the
        // page.
        page->openHistory(page->history().first());
        QTRY_VERIFY(page->status().startsWith(QStringLiteral("获取结果失败：")));
        const QString failure = page->status();
        QVERIFY(!page->polling());
        QTest::qWait(150);  // ten poll intervals
        QCOMPARE(page->status(), failure);
        // The same label is used again after the next download starts, so it has to survive the
        // change from error to progress.
        auto* text = page->findChild<KitLabel*>("statusText");
        QCOMPARE(text->text(), failure);
        QCOMPARE(text->color(), Kit::danger());
        // A failure has no progress to show, so the bar is hidden. isVisibleTo asks about the bar
        // relative to the page, whether or not the window itself is on screen.
        QVERIFY(!page->findChild<QWidget*>("statusBar")->isVisibleTo(page.get()));
        page->analyzeMatch(matchOf(replayMatch("m1", 101)));
        QTRY_COMPARE(page->status(), QStringLiteral("downloading"));
        QVERIFY(page->findChild<QWidget*>("statusBar")->isVisibleTo(page.get()));
        QVERIFY(text->color() != Kit::danger());
    }

    void matchesFailureToasts() {
        // The refusal is in the body, as success false with a message. It appears as a toast with
        // exactly that message, not in the status card.
        f_->server.reply("GET", "/api/replay/matches",
                         FakeReply::json(QJsonObject{{"success", false}, {"message", "查询太频繁"}}));
        auto page = open();
        page->selectPlayer(page->players().first());
        QTRY_VERIFY(Toast::current(page->window()));
        QCOMPARE(Toast::current(page->window())->message(), QStringLiteral("查询太频繁"));
        QVERIFY(page->matches().isEmpty());
    }

    // Which sections the analysis view builds: the age-up table needs two human players, the
    // players come from "humanPlayers" even when it is empty, and the chat stops at 30 lines.
    void analysisViewSections_data() {
        QTest::addColumn<QJsonObject>("analysis");
        QTest::addColumn<int>("ageRows");  // -1: no table
        QTest::addColumn<int>("playerCards");
        QTest::addColumn<int>("chatLines");
        QTest::addColumn<int>("chips");

        // Sets no isHuman key. In the rows that use "players", an entry without the key counts as
        // human.
        const auto human = [](int n, const char* name) {
            return QJsonObject{{"playerNumber", n}, {"name", name}, {"civName", "法兰克"}, {"colorHex", "#2196F3"}};
        };
        // Forty lines and one entry that is not an object, against a limit of 30 shown.
        QJsonArray chat;
        for (int i = 0; i < 40; ++i)
            chat.append(QJsonObject{{"timeFormatted", QStringLiteral("%1:00").arg(i)}, {"message", "gg"}});
        chat.append(QStringLiteral("not an object"));
        // Statistics are keyed by player number written as text. Only player 1 has a time here,
        // yet the table is expected to have a row for both players.
        const QJsonObject ages{{"1", QJsonObject{{"ageUp", QJsonObject{{"feudalFormatted", "9:30"}}}}}};

        // Two players give two table rows and two cards. The map size of 120 makes the one chip,
        // as the speed of "0" makes none.
        QTest::newRow("two humans") << QJsonObject{{"humanPlayers", QJsonArray{human(1, "甲"), human(2, "乙")}},
                                                   {"playerStats", ages},
                                                   {"chatLog", chat},
                                                   {"gameInfo", QJsonObject{{"mapSize", 120}, {"speed", "0"}}}}
                                    << 2 << 2 << 30 << 1;
        // The 7 is not an object and is skipped, which leaves one player: a card, but too few for
        // the table.
        QTest::newRow("one human") << QJsonObject{{"humanPlayers", QJsonArray{human(1, "甲"), 7}}} << -1 << 1 << 0 << 0;
        QTest::newRow("empty humanPlayers wins over players")
            << QJsonObject{{"humanPlayers", QJsonArray{}}, {"players", QJsonArray{human(1, "甲"), human(2, "乙")}}}
            << -1 << 0 << 0 << 0;
        QJsonObject ai = human(3, "电脑");
        ai.insert("isHuman", false);
        // The AI is dropped from the middle of the list, leaving two cards and two rows. The one
        // chip comes from the duration in "result".
        QTest::newRow("players without the AI")
            << QJsonObject{{"players", QJsonArray{human(1, "甲"), ai, human(2, "乙")}},
                           {"result", QJsonObject{{"durationFormatted", "41:07"}}}}
            << 2 << 2 << 0 << 1;
    }
    void analysisViewSections() {
        QFETCH(QJsonObject, analysis);
        QFETCH(int, ageRows);
        QFETCH(int, playerCards);
        QFETCH(int, chatLines);
        QFETCH(int, chips);
        ReplayAnalysisView view(analysis);
        view.resize(800, 2000);
        view.show();
        auto* age = view.findChild<QWidget*>("ageTable");
        // The table has four labels to a row and a header row, so two players make 12 labels and
        // 12 / 4 - 1 = 2.
        QCOMPARE(age ? (age->findChildren<QLabel*>().size() / 4 - 1) : -1, ageRows);
        QCOMPARE(view.findChildren<QWidget*>("playerCard").size(), playerCards);
        auto* chatCard = view.findChild<QWidget*>("chatCard");
        QCOMPARE(chatCard ? chatCard->findChildren<QLabel*>().size() : 0, chatLines);
        // The last line shown is number 29 counted from zero, so the view keeps the first 30 lines
        // and not the latest.
        if (chatCard) QCOMPARE(chatCard->findChildren<QLabel*>().last()->text(), QStringLiteral("[29:00] gg"));
        // The game information card always stands, with its title, and a "0" or absent value
        // gives no chip.
        QVERIFY(view.findChild<QWidget*>("gameInfoCard"));
        QCOMPARE(view.findChild<QWidget*>("gameInfoCard")->findChildren<QLabel*>("replayChip").size(), chips);
        QVERIFY(labelsReadingMarkup(&view).isEmpty());
    }

    // An APM of 1e300 (and minutes past qint64) labels the chart's axes with numbers held at the
    // end of qint64, never the wrapped -9223372036854775808.
    void apmChartOfExtremeValues() {
        // The third key is a minute beyond the range of qint64 and the first value an APM beyond
        // it, so both axes get an extreme number.
        const QJsonObject analysis = QJsonDocument::fromJson(R"({"humanPlayers":[{"name":"甲","playerNumber":1}],
            "playerStats":{"1":{"apmBy5Min":{"0":1e300,"5":20,"99999999999999999999":3}}}})")
                                         .object();
        ReplayAnalysisView view(analysis);
        view.resize(800, 2000);
        view.show();
        auto* chart = view.findChild<LineChart*>("apmChart");
        QVERIFY(chart);
        const LineChartData& d = chart->data();
        // Each axis formats its own limits and the two extremes. A label may start with a minus
        // only if its value is negative, so a positive value that wrapped round would be caught.
        for (const ChartAxis* axis : {&d.x, &d.y}) {
            QVERIFY(axis->label);
            for (double v : {axis->min, axis->max, 1e300, -1e300})
                QVERIFY2(!axis->label(v).startsWith(u'-') || v < 0, qPrintable(axis->label(v)));
        }
        // The exact text expected is 9223372036854775807, the largest qint64.
        QCOMPARE(d.y.label(1e300), QString::number(std::numeric_limits<qint64>::max()));
    }
};

QTEST_MAIN(TestReplayScreen)
#include "tst_replay_screen.moc"
