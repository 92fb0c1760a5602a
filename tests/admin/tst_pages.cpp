// The administration pages against the development server's data with a cookie session: main
// paths, refusals, and pages or sheets closed while a request is on its way.
#include <QJsonArray>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollBar>
#include <QTest>
#include <algorithm>

#include <QCheckBox>
#include <QPlainTextEdit>
#include "admin_fixture.h"
#include "base/zone.h"
#include "escape_checks.h"
#include "screens/admin/admin_panel_screen.h"
#include "screens/admin/admin_settings_screen.h"
#include "screens/admin/admin_tools_screen.h"
#include "screens/admin/announcement_screen.h"
#include "screens/admin/batch_winrate_screen.h"
#include "screens/admin/player_admin_screen.h"
#include "screens/admin/score_history_screen.h"
#include "screens/admin/submissions_screen.h"
#include "screens/login/login_screen.h"
#include "theme/app_theme.h"
#include "widget_checks.h"
#include "widgets/kit_parts.h"
#include "widgets/kit_style.h"
#include "widgets/navigator.h"
#include "widgets/page_kit.h"

namespace {

// Reads the server's own data directly, so no request is recorded. "First" is the order of that
// data, which editSendsOnlyWhatChanged() relies on when it reads the first stored player back. The
// community must not be empty.
qint64 firstPlayerId(AdminFixture& f) {
    return f.dev.players(QString::fromLatin1(DevFixtures::kDefaultSlug)).first().toObject().value("id").toInteger();
}

// Children by name that are on show (replaced views linger until deleted).
template <typename T>
int shownChildren(QWidget* page, const char* name) {
    // isVisibleTo() asks whether the widget would show if `page` did, so the count does not depend
    // on the window, while a hidden view still waiting for deletion is left out.
    int n = 0;
    for (T* w : page->findChildren<T*>(QString::fromLatin1(name)))
        if (w->isVisibleTo(page)) ++n;
    return n;
}

// The widgets of that name on show, top to bottom, with their place in `page`.
QList<std::pair<QWidget*, QRect>> shownInPage(QWidget* page, const char* name) {
    // findChildren() returns widgets in the order of the object tree, which need not be their
    // order on the screen. Mapping each one into the page's coordinates lets rows with different
    // parents be compared, and sorting by the top edge makes neighbours in the list neighbours on
    // the page.
    QList<std::pair<QWidget*, QRect>> out;
    for (QWidget* w : page->findChildren<QWidget*>(QString::fromLatin1(name)))
        if (w->isVisibleTo(page)) out.append({w, QRect(w->mapTo(page, QPoint()), w->size())});
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.second.y() < b.second.y(); });
    return out;
}

// Every one of them whole and below the one before (a squeezed layout lays them over each other).
bool stackedWithoutOverlap(QWidget* page, const char* name, int height) {
    // QRect::bottom() is the last row of pixels inside, top + height - 1. For rows 40 high with
    // the first at 0, bottom is 39: a second row at 40 touches and passes, one at 39 overlaps and
    // fails. No rows at all is a failure too, so a missing preview cannot pass as a tidy one.
    // Callers poll this, because the layout runs in the event loop.
    const auto rows = shownInPage(page, name);
    for (qsizetype i = 0; i < rows.size(); ++i) {
        if (rows[i].second.height() != height) return false;
        if (i > 0 && rows[i].second.top() <= rows[i - 1].second.bottom()) return false;
    }
    return !rows.isEmpty();
}

// Opens the sheet through the page's own list, so the page must have finished loading and contain
// `id`. It polls for up to 300 × 10 ms, about three seconds, and returns null if no sheet appears,
// which callers check. A plain loop is used because QTRY_VERIFY returns without a value and so
// cannot stand in a function that returns one.
PlayerEditSheet* openEdit(PlayerAdminScreen* page, qint64 id) {
    for (const Player& p : page->players())
        if (p.id == id) page->openEditSheet(p);
    PlayerEditSheet* sheet = nullptr;
    for (int i = 0; i < 300 && !sheet; ++i) {
        sheet = qobject_cast<PlayerEditSheet*>(admin::Sheet::open(QStringLiteral("playerEditSheet")));
        if (!sheet) QTest::qWait(10);
    }
    return sheet;
}

}  // namespace

// Each slot builds its own AdminFixture, so sessions, stored data and recorded requests do not
// carry over. The usual path is: stub replies if needed, show a page, wait until loading() is
// false, act, then compare what the page shows with what the server received or stored.
// awaitTask() runs an action to its end; zone::launch() starts one that will stop at a question,
// so the test can answer it meanwhile. Themes are process-wide, so slots that apply one undo it
// with a scope guard.
class TestAdminPages : public QObject {
    Q_OBJECT
private slots:
    // The page turns a logged-out user away by itself: the error appears although the player list
    // was never requested.
    void playersNeedLogin() {
        AdminFixture f;
        auto* page = f.show(new PlayerAdminScreen);
        QTRY_VERIFY(!page->loading());
        QCOMPARE(page->error(), QStringLiteral("未登录或会话已过期，请返回重新登录"));
        QCOMPARE(f.server.count(QStringLiteral("/api/players")), 0);
        QVERIFY(page->findChild<ErrorView*>());
    }

    void playersListSearchAndPages() {
        AdminFixture f;
        f.login();
        f.select(QString::fromLatin1(DevFixtures::kDefaultSlug));
        auto* page = f.show(new PlayerAdminScreen);
        QTRY_VERIFY(!page->loading());
        QVERIFY(!page->error());
        const qsizetype n = page->players().size();
        QVERIFY(n > 0);
        QCOMPARE(page->countLine(), QStringLiteral("%1 人 · 第 1/1 页").arg(n));
        // last() is the newest request of any kind, so this also expects the player list to be the
        // last thing fetched when the page has loaded.
        QCOMPARE(f.server.last().q("community"), QString::fromLatin1(DevFixtures::kDefaultSlug));
        QVERIFY(!page->prevButton()->isEnabled());
        QVERIFY(!page->nextButton()->isEnabled());
        // The filter works on the list already held: the count line is compared right after the
        // text is set, with no wait. An empty result still reads as page 1 of 1, not 1 of 0.
        page->queryField()->setText(QStringLiteral("没有这个人"));
        QCOMPARE(page->countLine(), QStringLiteral("0 人 · 第 1/1 页"));
        QVERIFY(page->findChild<EmptyState*>());
    }

    // An edit of the note alone leaves a score of 4.333 as it is: the untouched field shows 4.3.
    void editSendsOnlyWhatChanged() {
        AdminFixture f;
        f.login();
        f.select(QString::fromLatin1(DevFixtures::kDefaultSlug));
        const qint64 id = firstPlayerId(f);
        // Stores a score that the field cannot show in full. The call also leaves an entry in the
        // score history, so the sheet has something to list once its details have loaded.
        awaitTask(f.apis.updatePlayerRating(id, 4.333));
        // The baseline for proving that an edit of the note writes no score. It is taken after the
        // rating above, whose own entry must not be counted as the sheet's.
        const qsizetype historyBefore = awaitTask(f.apis.scoreHistory(500)).size();
        auto* page = f.show(new PlayerAdminScreen);
        QTRY_VERIFY(!page->loading());
        PlayerEditSheet* sheet = openEdit(page, id);
        QVERIFY(sheet);
        QCOMPARE(sheet->scoreField()->text(), QStringLiteral("4.3"));
        QTRY_VERIFY(!sheet->detailLoading());
        QVERIFY(!sheet->history().isEmpty());
        // The blanks around the note are deliberate: the note must reach the server and come back
        // to the page untrimmed.
        sheet->noteField()->setText(QStringLiteral("  周末常在 "));
        sheet->pickColor(QStringLiteral("#22c55e"));
        // Clears the log so that the counts below cover this save alone and not the requests made
        // while the page and the sheet loaded.
        f.server.requests.clear();
        awaitTask(sheet->save());
        QCOMPARE(f.server.count(QStringLiteral("/api/players/%1/rating").arg(id)), 0);
        // Note and colour travel together in one mark request. The rating and linked-accounts
        // endpoints stay untouched because those fields were not edited.
        const QList<FakeRequest> marks = f.server.requestsTo(QStringLiteral("/api/players/%1/mark").arg(id));
        QCOMPARE(marks.size(), 1);
        QCOMPARE(bodyOf(marks[0]).value("note").toString(), QStringLiteral("  周末常在 "));
        QCOMPARE(bodyOf(marks[0]).value("mark_color").toString(), QStringLiteral("#22c55e"));
        QCOMPARE(f.server.count(QStringLiteral("/api/players/%1/linked-accounts").arg(id)), 0);
        QCOMPARE(awaitTask(f.apis.scoreHistory(500)).size(), historyBefore);
        // Reads the server's own record: had the displayed 4.3 been sent back, the stored score
        // would have lost its 0.033.
        const QJsonObject stored = f.dev.players(QString::fromLatin1(DevFixtures::kDefaultSlug)).first().toObject();
        QCOMPARE(stored.value("score").toDouble(), 4.333);
        // The sheet closed and the page reloaded.
        QTRY_VERIFY(!admin::Sheet::open(QStringLiteral("playerEditSheet")));
        // The log was cleared just before the save, so any request for the list found here is the
        // reload after the sheet closed.
        QTRY_VERIFY(f.server.count(QStringLiteral("/api/players")) >= 1);
        QTRY_COMPARE(page->players().first().note, std::optional<QString>(QStringLiteral("  周末常在 ")));

        // A changed score is sent as typed; the linked accounts replace the old ones.
        QTRY_VERIFY(!page->loading());
        // openEdit() builds the sheet from the page's current players, so the reload has to be
        // over first or the sheet would start from the old record.
        sheet = openEdit(page, id);
        QVERIFY(sheet);
        sheet->scoreField()->setText(QStringLiteral("5.25"));
        // The separator is the full-width comma that Chinese input methods type; both numbers must
        // still arrive as separate integers. The score typed above keeps both decimals, 5.25,
        // though an untouched field shows only one.
        sheet->linkedField()->setText(QStringLiteral("123456，234567"));
        f.server.requests.clear();
        awaitTask(sheet->save());
        const QList<FakeRequest> ratings = f.server.requestsTo(QStringLiteral("/api/players/%1/rating").arg(id));
        QCOMPARE(ratings.size(), 1);
        QCOMPARE(bodyOf(ratings[0]).value("score").toDouble(), 5.25);
        QCOMPARE(f.server.count(QStringLiteral("/api/players/%1/mark").arg(id)), 0);
        const QList<FakeRequest> linked =
            f.server.requestsTo(QStringLiteral("/api/players/%1/linked-accounts").arg(id));
        QCOMPARE(linked.size(), 1);
        QCOMPARE(bodyOf(linked[0]).value("altIds").toArray(), QJsonArray({123456, 234567}));
    }

    // Refusals keep the sheet open and say so, whatever the body looks like.
    void editRefusalsAreFailures_data() {
        QTest::addColumn<QString>("what");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("message");
        // The message column shows where the text comes from: a reply with no usable envelope gets
        // the text for its status, 403 or 401, while a JSON refusal is quoted in the server's own
        // words.
        QTest::newRow("delete, bare 403") << "delete" << 403 << QByteArray() << "无权限执行此操作";
        QTest::newRow("delete, text 401") << "delete" << 401 << QByteArray("Unauthorized") << "请先登录";
        QTest::newRow("linked, bare 403") << "linked" << 403 << QByteArray() << "无权限执行此操作";
        QTest::newRow("score, refused") << "score" << 400
                                        << QByteArray(R"({"success":false,"message":"分数必须在 0 到 10 之间"})")
                                        << "分数必须在 0 到 10 之间";
    }
    void editRefusalsAreFailures() {
        QFETCH(QString, what);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, message);
        AdminFixture f;
        f.login();
        f.select(QString::fromLatin1(DevFixtures::kDefaultSlug));
        const qint64 id = firstPlayerId(f);
        // A row whose body begins with a brace is served as JSON and the others as plain text, so
        // the client meets both kinds of content type.
        const FakeReply refusal =
            body.startsWith('{') ? FakeReply::text(body, status, "application/json") : FakeReply::text(body, status);
        auto* page = f.show(new PlayerAdminScreen);
        QTRY_VERIFY(!page->loading());
        // A QPointer turns null if the sheet is deleted, so the check after the action can tell a
        // closed sheet from an open one without touching freed memory.
        QPointer<PlayerEditSheet> sheet = openEdit(page, id);
        QVERIFY(sheet);
        // Holds the running task across the branches. A QCoro task starts as soon as it is
        // created, so emplace() begins the action, the delete branch can answer its question while
        // the task is suspended, and the task is then moved out once to be awaited.
        std::optional<QCoro::Task<>> action;
        if (what == QLatin1String("delete")) {
            f.server.reply("DELETE", QStringLiteral("/api/players/:id"), refusal);
            action.emplace(sheet->remove());
            QVERIFY(answerDialog(QStringLiteral("删除玩家"), true));
        } else if (what == QLatin1String("linked")) {
            f.server.reply("PUT", QStringLiteral("/api/players/:id/linked-accounts"), refusal);
            // A lone comma names no account but still changes the field, so save() has a
            // linked-accounts request to send and meets the stubbed refusal.
            sheet->linkedField()->setText(QStringLiteral(","));
            action.emplace(sheet->save());
        } else {
            sheet->scoreField()->setText(QStringLiteral("12"));
            action.emplace(sheet->save());
        }
        // Waited for to its end rather than polled with a time limit: on a loaded machine the
        // exchange can outlast the limit, or the toast its display time between two polls.
        awaitTask(std::move(*action));
        QVERIFY(sheet);
        // The sheet is a window of its own and shows its toasts there; toastText() looks only at
        // the fixture's main window and would miss this one.
        QCOMPARE(AdminFixture::toastIn(sheet), message);
        QVERIFY(admin::Sheet::open(QStringLiteral("playerEditSheet")));
    }

    void editInputChecksAndDeleteCancel() {
        AdminFixture f;
        f.login();
        f.select(QString::fromLatin1(DevFixtures::kDefaultSlug));
        const qint64 id = firstPlayerId(f);
        auto* page = f.show(new PlayerAdminScreen);
        QTRY_VERIFY(!page->loading());
        PlayerEditSheet* sheet = openEdit(page, id);
        QVERIFY(sheet);
        f.server.requests.clear();
        // A negative score is caught before anything is sent and explained in a toast on the
        // sheet.
        sheet->scoreField()->setText(QStringLiteral("-1"));
        awaitTask(sheet->save());
        QCOMPARE(AdminFixture::toastIn(sheet), QStringLiteral("固定分须为非负有限数值"));
        zone::launch(sheet->remove());
        QVERIFY(answerDialog(QStringLiteral("删除玩家"), false));
        // There is no event to wait for when nothing should happen, so a short pause gives a
        // wrongly sent request time to reach the server's log before it is counted.
        QTest::qWait(50);
        QCOMPARE(f.server.count(QStringLiteral("/api/players/%1").arg(id)), 0);
        // Confirmed, the player goes and the sheet closes.
        zone::launch(sheet->remove());
        QVERIFY(answerDialog(QStringLiteral("删除玩家"), true));
        QTRY_VERIFY(!admin::Sheet::open(QStringLiteral("playerEditSheet")));
        // Asks the development data rather than the page, so it proves that the server deleted the
        // player, not just that the sheet closed.
        QVERIFY(!f.dev.findPlayer(id));
    }

    void addPlayerFromSearch() {
        AdminFixture f;
        f.login();
        f.select(QString::fromLatin1(DevFixtures::kDefaultSlug));
        auto* page = f.show(new PlayerAdminScreen);
        QTRY_VERIFY(!page->loading());
        page->openAddSheet();
        PlayerAddSheet* sheet = nullptr;
        QTRY_VERIFY((sheet = qobject_cast<PlayerAddSheet*>(admin::Sheet::open(QStringLiteral("playerAddSheet")))));
        // With every field empty the first complaint is about the profile id; the missing name is
        // reported only once the id is valid.
        awaitTask(sheet->add());
        QCOMPARE(AdminFixture::toastIn(sheet), QStringLiteral("Profile ID 必须是正整数（先搜索选中自动填）"));
        // The trailing blank is kept in the message below, which quotes the query as it was typed.
        sheet->queryField()->setText(QStringLiteral("zz-nobody-zz "));
        awaitTask(sheet->doSearch());
        QVERIFY(sheet->candidates() && sheet->candidates()->isEmpty());
        QVERIFY(sheet->findChild<QLabel*>(QStringLiteral("noCandidates")));
        QCOMPARE(sheet->findChild<QLabel*>(QStringLiteral("noCandidates"))->text(),
                 QStringLiteral("没搜到「zz-nobody-zz 」——检查名字或直接手填"));
        // A candidate fills the id and the name.
        sheet->pick(QJsonObject{{"profileId", 7770001}, {"name", "新人甲"}});
        QCOMPARE(sheet->profileField()->text(), QStringLiteral("7770001"));
        QCOMPARE(sheet->nameField()->text(), QStringLiteral("新人甲"));
        // Picking a candidate without an id empties the id field. Otherwise the id of the previous
        // candidate, 7770001, would stay beside the new name and the wrong player could be added.
        sheet->pick(QJsonObject{{"name", "无号"}});
        QCOMPARE(sheet->profileField()->text(), QString());
        sheet->profileField()->setText(QStringLiteral("7770001"));
        sheet->nameField()->setText(QStringLiteral("  "));
        awaitTask(sheet->add());
        QCOMPARE(AdminFixture::toastIn(sheet), QStringLiteral("请填玩家名"));
        // The name is sent trimmed: typed with a blank on both sides, it has to appear on the
        // reloaded page without them, as the last player of the list.
        sheet->nameField()->setText(QStringLiteral(" 新人甲 "));
        awaitTask(sheet->add());
        QTRY_VERIFY(!admin::Sheet::open(QStringLiteral("playerAddSheet")));
        QVERIFY(f.dev.findPlayer(7770001));
        // The page reloads once the sheet has closed.
        QTRY_COMPARE(page->players().last().name, QStringLiteral("新人甲"));
    }

    // A record whose id is missing or below 1 names nothing: its actions are off, and asking for
    // them sends nothing (no ".../0/approve", no rating write for player 0).
    void recordsWithoutAnIdOfferNoAction() {
        AdminFixture f;
        f.login();
        // Both ways of having no id are served: an explicit 0 and a record without the key.
        f.server.route("GET", QStringLiteral("/api/super/score-submissions"), [](const FakeRequest&) {
            return FakeReply::ok(QJsonArray{QJsonObject{{"id", 0}, {"status", "pending"}, {"playerName", "零"}},
                                            QJsonObject{{"status", "pending"}, {"playerName", "无"}}});
        });
        auto* page = f.show(new SubmissionsScreen);
        QTRY_VERIFY(!page->loading());
        QCOMPARE(page->pending().size(), 2);
        for (QPushButton* b : page->findChildren<QPushButton*>())
            if (b->objectName() == QLatin1String("approve") || b->objectName() == QLatin1String("reject"))
                QVERIFY(!b->isEnabled());
        f.server.requests.clear();
        // The buttons are disabled, so the methods are called directly: each must refuse by
        // itself. For the rejection that means not even asking for a reason.
        zone::launch(page->approve(page->pending()[0]));
        zone::launch(page->reject(page->pending()[1]));
        QTest::qWait(50);
        QVERIFY(!admin::openDialog(QStringLiteral("驳回上报")));
        QCOMPARE(f.server.requests.size(), 0);

        Player nobody;
        nobody.name = QStringLiteral("无名");
        // This sheet lives on the stack although it has a parent. That works because it is
        // declared after `f`: it is destroyed first and takes itself out of its parent's children,
        // so the page never tries to delete it. It is never shown; only the state of its buttons
        // matters.
        PlayerEditSheet sheet(nobody, page);
        QVERIFY(!sheet.findChild<QWidget*>(QStringLiteral("saveButton"))->isEnabled());
        QVERIFY(!sheet.findChild<QWidget*>(QStringLiteral("deleteButton"))->isEnabled());
    }

    // A page closed while its load is on the way changes nothing (and does not crash).
    void closedMidRequest() {
        AdminFixture f;
        f.login();
        // Replies held back for 200 ms leave a window in which a request has reached the server
        // but the page has no answer yet.
        f.server.route("GET", QStringLiteral("/api/players"),
                       [](const FakeRequest&) { return FakeReply::ok(QJsonArray()).delayed(200); });
        f.server.route("GET", QStringLiteral("/api/super/score-submissions"),
                       [](const FakeRequest&) { return FakeReply::ok(QJsonArray()).delayed(200); });
        QPointer<PlayerAdminScreen> players = f.show(new PlayerAdminScreen);
        QPointer<SubmissionsScreen> subs = f.show(new SubmissionsScreen);
        // Both requests must have arrived before the pages are deleted; otherwise the test would
        // cover pages closed before they asked for anything.
        QTRY_VERIFY(f.server.count(QStringLiteral("/api/players")) == 1 &&
                    f.server.count(QStringLiteral("/api/super/score-submissions")) == 1);
        delete players;
        delete subs;
        // Waits until the outstanding replies are gone. The pause after it lets code that was
        // waiting for them run on, which is where a touch of a deleted page would show.
        f.drain();
        QTest::qWait(50);
    }

    void submissionsReview() {
        // Under the theme's style sheet, whose button padding the cards must hold.
        Kit::applyTheme(appThemes().at(0));
        // Declared before the fixture, so it runs after the fixture's windows are gone, and it
        // also runs when a failed comparison returns early. Without it the style sheet would leak
        // into the slots that follow.
        const auto unstyle = qScopeGuard([] {
            Kit::clearTheme();
            qApp->setStyleSheet(QString());
        });
        AdminFixture f;
        f.login();
        auto* page = f.show(new SubmissionsScreen);
        QTRY_VERIFY(!page->loading());
        QVERIFY(!page->error());
        // These counts come from the development data and carry through the slot: 3 pending and 1
        // approved here, 2 and 2 after the approval, then 1 and 0 pending after the two
        // rejections.
        QCOMPARE(page->pending().size(), 3);
        QCOMPARE(page->approved().size(), 1);
        QList<admin::Chip*> chips;
        // Only chips on show count, because a view that was replaced can linger among the children
        // until it is deleted.
        for (admin::Chip* c : page->findChildren<admin::Chip*>())
            if (c->isVisibleTo(page)) chips.append(c);
        QCOMPARE(chips.size(), 2);
        QCOMPARE(chips[0]->text(), QStringLiteral("待审 3"));
        QCOMPARE(shownChildren<QPushButton>(page, "approve"), 3);
        // The lines of a card.
        QCOMPARE(SubmissionsScreen::changeLine(page->pending()[1]),
                 QStringLiteral("斯卡恩中文社区 · 4.0 → 4.0（+0.0）"));
        QCOMPARE(SubmissionsScreen::changeLine(page->pending()[2]), QStringLiteral("黎明战队 · 4.0 → 4.8（+0.8）"));
        // 4.25 and -1.25 lie exactly halfway between two tenths. They must read 4.3 and -1.3,
        // rounded away from zero, and not 4.2 and -1.2 as rounding to the even digit would give.
        QCOMPARE(SubmissionsScreen::changeLine(QJsonObject{
                     {"community_name", "黎明战队"}, {"rating_before", 5.5}, {"rating_after", 4.25}, {"delta", -1.25}}),
                 QStringLiteral("黎明战队 · 5.5 → 4.3（-1.3）"));
        // A record without any fields still gives a full line: an empty community name and zeros,
        // the change with its plus sign.
        QCOMPARE(SubmissionsScreen::changeLine(QJsonObject()), QStringLiteral(" · 0.0 → 0.0（+0.0）"));
        QCOMPARE(shownChildren<QLabel>(page, "tileReason"), 2);  // one has no reason
        // The decision buttons stay inside their card, also under a two-line reason.
        for (QWidget* card : page->findChildren<QWidget*>(QStringLiteral("submissionTile"))) {
            // Cards of the tab that is not showing are skipped, since their layout says nothing
            // about what the user sees.
            if (!card->isVisibleTo(page)) continue;
            for (const char* name : {"approve", "reject"}) {
                auto* b = card->findChild<QPushButton*>(QString::fromLatin1(name));
                QVERIFY(b);
                // Maps the button into the card's coordinates and asks for its whole rectangle, so
                // a button hanging over the edge by one pixel fails. It is polled because the
                // layout may need another turn of the event loop.
                QTRY_VERIFY(card->rect().contains(QRect(b->mapTo(card, QPoint()), b->size())));
            }
        }

        // Approving moves the record to the other tab.
        zone::launch(page->approve(page->pending()[0]));
        QTRY_COMPARE(f.toastText(), QStringLiteral("已通过"));
        QTRY_COMPARE(page->approved().size(), 2);
        QCOMPARE(page->pending().size(), 2);
        page->setTab(1);
        // Approved records offer no decision. The switch takes effect at once, so no wait is
        // needed.
        QCOMPARE(shownChildren<QPushButton>(page, "approve"), 0);
        page->setTab(0);

        // Rejecting: cancelled sends nothing; blanks go as an empty reason; the prefill as it is.
        f.server.requests.clear();
        zone::launch(page->reject(page->pending()[0]));
        QVERIFY(answerDialog(QStringLiteral("驳回上报"), false));
        QTest::qWait(50);
        QCOMPARE(f.server.requests.size(), 0);
        zone::launch(page->reject(page->pending()[0]));
        QVERIFY(answerDialog(QStringLiteral("驳回上报"), true, QStringLiteral("   ")));
        QTRY_COMPARE(f.toastText(), QStringLiteral("已驳回"));
        // value(0) gives an empty request when none was sent, so a missing rejection fails the
        // comparison instead of running off the list. Comparing JSON values rather than strings
        // matters as well: an absent reason is undefined and differs from an empty string, while
        // toString() would turn both into the same text.
        QCOMPARE(bodyOf(f.server.requestsTo(QStringLiteral("/api/admin/score-submissions/2/reject")).value(0))
                     .value("reason"),
                 QJsonValue(QString()));
        QTRY_COMPARE(page->pending().size(), 1);
        zone::launch(page->reject(page->pending()[0]));
        // With no text given, answerDialog() leaves the field alone, so the reason that arrives is
        // the one the dialog was filled with in advance.
        QVERIFY(answerDialog(QStringLiteral("驳回上报"), true));
        QTRY_COMPARE(page->pending().size(), 0);
        QCOMPARE(bodyOf(f.server.requestsTo(QStringLiteral("/api/admin/score-submissions/4/reject")).value(0))
                     .value("reason")
                     .toString(),
                 QStringLiteral("分数与实际不符"));
        QTRY_VERIFY(page->findChild<EmptyState*>());
        QCOMPARE(page->findChild<EmptyState*>()->message(), QStringLiteral("没有待审的上报"));
    }

    void submissionsRefusals() {
        AdminFixture f;
        auto* page = f.show(new SubmissionsScreen);
        QTRY_VERIFY(!page->loading());
        QCOMPARE(page->error(), QStringLiteral("请先登录"));
        QVERIFY(page->findChild<ErrorView*>());
        f.login();
        // The same page recovers: loading again after the log-in removes the error, with no need
        // to build a new page.
        zone::launch(page->load());
        QTRY_VERIFY(!page->loading());
        QVERIFY(!page->error());
        // A decision the server refuses with a bare status is a failure and changes nothing.
        f.server.reply("POST", QStringLiteral("/api/admin/score-submissions/:id/approve"),
                       FakeReply::text(QByteArray(), 403));
        // The refusal arrives with an empty body, so only its status can tell the page that it
        // failed. All three records must stay pending.
        zone::launch(page->approve(page->pending()[0]));
        QTRY_COMPARE(f.toastText(), QStringLiteral("无权限执行此操作"));
        QCOMPARE(page->pending().size(), 3);
    }
    void batchPreviewAndApply() {
        AdminFixture f;
        f.login();
        auto* page = f.show(new BatchWinrateScreen);
        // Without a community nothing is fetched or applied.
        page->previewPressed();
        QCOMPARE(f.toastText(), QStringLiteral("请先选择群体"));
        QVERIFY(!page->previewShown());
        QCOMPARE(f.server.count(QStringLiteral("/api/matches/community-winrate")), 0);
        f.select(QString::fromLatin1(DevFixtures::kDefaultSlug));
        page->minGamesField()->setText(QStringLiteral("1"));
        // Thresholds near the middle: a preview of most of the community, longer than the window.
        page->highField()->setText(QStringLiteral("55"));
        page->lowField()->setText(QStringLiteral("45"));
        page->previewPressed();
        // Loading starts inside previewPressed() itself, so the busy state can be checked before
        // the event loop gets a chance to deliver the reply.
        QVERIFY(page->loading());
        QVERIFY(page->previewShown());
        QCOMPARE(page->previewButton()->text(), QStringLiteral("统计中…"));
        QTRY_VERIFY(!page->loading());
        QVERIFY(!page->rows().isEmpty());
        // Keeps the rows as they stand now. The apply button must name their number, and the
        // question checked further down is looked up by it.
        const QList<admin::BatchPreviewRow> preview = page->preview();
        QVERIFY2(!preview.isEmpty(), "the development data has players above and below the thresholds");
        QCOMPARE(page->applyButton()->text(), QStringLiteral("应用(%1人)").arg(preview.size()));
        QVERIFY(page->applyButton()->isEnabled());
        // A long preview grows the page, which scrolls, rather than squeezing its rows together.
        QVERIFY2(preview.size() * 46 > f.window.height(), "the preview is longer than the window");
        QTRY_VERIFY(stackedWithoutOverlap(page, "previewRow", 40));
        const FakeRequest fetch = f.server.requestsTo(QStringLiteral("/api/matches/community-winrate")).last();
        // The server is asked by the community's numeric id here, not by its slug.
        QCOMPARE(fetch.q("communityId").toLongLong(), f.scope.communities().selected()->id);

        // While a new fetch runs, the rows are the previous ones: no apply.
        page->previewPressed();
        QVERIFY(page->loading());
        QVERIFY(!page->applyButton()->isEnabled());
        // apply() is called directly, past the disabled button, and has to end by itself. The
        // dialog is searched for under the title it would have had with the earlier rows.
        awaitTask(page->apply());
        QVERIFY(!admin::openDialog(QStringLiteral("确认调整 %1 名玩家？").arg(preview.size())));
        QTRY_VERIFY(!page->loading());

        // A bad threshold is left out of the request; the adjustments carry the preview.
        page->highField()->setText(QStringLiteral("abc"));
        // Read again after the threshold changed, because the question, the toast and the request
        // must match the preview as it stands now, not the earlier copy.
        const QList<admin::BatchPreviewRow> rows = page->preview();
        zone::launch(page->apply());
        QVERIFY(answerDialog(QStringLiteral("确认调整 %1 名玩家？").arg(rows.size()), true));
        QTRY_COMPARE(f.toastText(), QStringLiteral("已调整 %1 名玩家").arg(rows.size()));
        const QJsonObject body =
            bodyOf(f.server.requestsTo(QStringLiteral("/api/players/batch-adjust-scores")).value(0));
        QVERIFY(!body.contains("highThreshold"));
        QCOMPARE(body.value("lowThreshold").toDouble(), 45.0);
        const QJsonArray adjustments = body.value("adjustments").toArray();
        QCOMPARE(adjustments.size(), rows.size());
        const QJsonObject first = adjustments.first().toObject();
        QCOMPARE(first.value("playerId").toInteger(), rows.first().pid);
        QCOMPARE(first.value("newScore").toDouble(), rows.first().newScore);
        // The reason is written for people: a win rate of 57.4 over 12 games becomes 胜率57%（12场）,
        // with the rate rounded to a whole number.
        QCOMPARE(first.value("reason").toString(), QStringLiteral("胜率%1%（%2场）")
                                                       .arg(QString::number(rows.first().winrate, 'f', 0))
                                                       .arg(rows.first().games));
        // The server took the new scores; the page fetched again and hid the preview.
        const auto where = f.dev.findPlayer(rows.first().pid);
        QVERIFY(where);
        QCOMPARE(f.dev.players(where->first).at(where->second).toObject().value("score").toDouble(),
                 rows.first().newScore);
        QTRY_VERIFY(!page->loading());
        QVERIFY(!page->previewShown());
        QCOMPARE(page->applyButton()->text(), QStringLiteral("应用(0人)"));
    }

    // A preview belongs to the community it was fetched for: switching the top bar clears it, and
    // nothing of the first community's rows goes out under the second's scope.
    void batchPreviewFollowsTheCommunity() {
        AdminFixture f;
        f.login();
        auto* page = f.show(new BatchWinrateScreen);
        f.select(QString::fromLatin1(DevFixtures::kDefaultSlug));
        page->minGamesField()->setText(QStringLiteral("1"));
        page->previewPressed();
        QTRY_VERIFY(!page->loading());
        QVERIFY(!page->preview().isEmpty());
        // The page remembers which community its rows came from, so rows and selection can be
        // compared before anything is applied.
        QCOMPARE(page->rowsCommunity(), f.scope.communities().selected()->id);
        QVERIFY(page->applyButton()->isEnabled());

        // The preview must be gone as soon as selectBySlug() returns. If it were cleared later,
        // there would be a moment when the old rows could be applied under the new selection.
        f.scope.communities().selectBySlug(QStringLiteral("dawn"));
        QVERIFY(!page->previewShown());
        QVERIFY(page->rows().isEmpty());
        QVERIFY(!page->applyButton()->isEnabled());
        awaitTask(page->apply());  // returns at once: no question is asked
        QCOMPARE(f.server.count(QStringLiteral("/api/players/batch-adjust-scores")), 0);

        // A fetch that was on its way when the selection moved is nobody's preview either.
        page->previewPressed();
        QVERIFY(page->loading());
        // The selection moves back while the fetch for the second community is still running. Its
        // reply then ends the loading but must not fill the rows, even though the page is again on
        // a community it once had a preview for.
        f.scope.communities().selectBySlug(QString::fromLatin1(DevFixtures::kDefaultSlug));
        QTRY_VERIFY(!page->loading());
        QVERIFY(page->rows().isEmpty());
        QVERIFY(!page->applyButton()->isEnabled());
    }

    // A refusal is never a save: the form stays dirty and the server's text is shown.
    void announcementSave_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("message");
        QTest::newRow("saved") << 200 << QByteArray(R"({"success":true})") << "公告已更新";
        QTest::newRow("bare 403") << 403 << QByteArray() << "无权限执行此操作";
        QTest::newRow("401 without envelope") << 401 << QByteArray(R"({"ok":false})") << "请先登录";
        // Status and envelope must both agree before a save counts: here the status is 200 but the
        // envelope says no, and in the last two rows it is the other way round.
        QTest::newRow("envelope refusal")
            << 200 << QByteArray(R"({"success":false,"message":"只有群管可以修改"})") << "只有群管可以修改";
        // A refusing proxy or server that claims success: the status decides.
        QTest::newRow("403 claiming success") << 403 << QByteArray(R"({"success":true})") << "无权限执行此操作";
        QTest::newRow("302 claiming success") << 302 << QByteArray(R"({"success":true})") << "网络请求失败 (HTTP 302)";
    }
    void announcementSave() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, message);
        AdminFixture f;
        f.login(false);
        f.select(QString::fromLatin1(DevFixtures::kDefaultSlug));
        auto* page = f.show(new AnnouncementScreen);
        QTRY_VERIFY(!page->loading());
        QVERIFY(!page->error());
        QVERIFY(!page->dirty());
        QCOMPARE(page->saveButton()->text(), QStringLiteral("已保存"));
        QVERIFY(!page->saveButton()->isEnabled());
        // Only refusals are stubbed. The successful row goes to the development server, which
        // really stores the text, so that the reload at the end can read it back.
        if (status != 200 || !body.contains("true"))
            f.server.reply("PUT", QStringLiteral("/api/admin/announcement"),
                           FakeReply::text(body, status, "application/json"));
        // Leading and trailing blanks and an empty line are part of the announcement and must
        // survive both the sending and the reload.
        const QString text = QStringLiteral("  第一行\n\n第二行  ");
        page->editor()->setPlainText(text);
        QVERIFY(page->dirty());
        QCOMPARE(page->saveButton()->text(), QStringLiteral("保存公告"));
        awaitTask(page->save());
        QCOMPARE(f.toastText(), message);
        // Loading and saving use the same path, so the last request to it is the save and the
        // earlier one is the page's load.
        QCOMPARE(bodyOf(f.server.requestsTo(QStringLiteral("/api/admin/announcement")).last())
                     .value("announcement")
                     .toString(),
                 text);
        // Success is read from the expected message. After a refusal the form must still be dirty
        // with its button enabled, so the text can be sent again.
        const bool saved = message == QStringLiteral("公告已更新");
        QCOMPARE(page->dirty(), !saved);
        QCOMPARE(page->saveButton()->isEnabled(), !saved);
        if (saved) {
            // Loads from the server again, so the comparison below checks the stored text and not
            // what was left in the editor.
            zone::launch(page->load());
            QTRY_VERIFY(!page->loading());
            QCOMPARE(page->editor()->toPlainText(), text);
        }
    }

    void announcementLoad() {
        AdminFixture f;
        f.login();
        f.server.reply("GET", QStringLiteral("/api/admin/announcement"), FakeReply::ok(QJsonValue("一段文字")));
        auto* page = f.show(new AnnouncementScreen);
        QTRY_VERIFY(!page->loading());
        QCOMPARE(page->editor()->toPlainText(), QString());  // a bare text is no announcement
        QCOMPARE(page->saveButton()->text(), QStringLiteral("已保存"));
        // The newer reply takes the place of the text reply set above. Its body is empty, so the
        // message has to come from the status alone.
        f.server.reply("GET", QStringLiteral("/api/admin/announcement"), FakeReply::text(QByteArray(), 502));
        zone::launch(page->load());
        QTRY_VERIFY(!page->loading());
        QCOMPARE(page->error(), QStringLiteral("上游服务异常"));
        QVERIFY(page->findChild<ErrorView*>());
    }

    void settingsLoadAndSave() {
        AdminFixture f;
        f.login(false);
        f.select(QString::fromLatin1(DevFixtures::kDefaultSlug));
        // A deliberately untidy reply: blanks around the name, an unknown sort mode, a number
        // where a switch belongs, a fraction in a whole-number field, and most settings absent.
        f.server.reply("GET", QStringLiteral("/api/admin/settings"),
                       FakeReply::ok(QJsonObject{{"display_name", "  Skarn  "},
                                                 {"default_sort_mode", "weird"},
                                                 {"auto_winrate_enabled", 1},
                                                 {"auto_winrate_high_threshold", 60.7}}));
        auto* page = f.show(new AdminSettingsScreen);
        QTRY_VERIFY(!page->loading());
        QVERIFY(!page->error());
        QVERIFY(page->autoSwitch()->isChecked());
        // 60.7 is cut to 60, not rounded to 61. The next field was absent from the reply and shows
        // its default, 0.25.
        QCOMPARE(page->numberField(QStringLiteral("auto_winrate_high_threshold"))->text(), QStringLiteral("60"));
        QCOMPARE(page->numberField(QStringLiteral("auto_winrate_high_adjustment"))->text(), QStringLiteral("0.25"));
        auto* slot = qobject_cast<admin::Chip*>(page->segment(QStringLiteral("sort"), QStringLiteral("slot")));
        auto* score = qobject_cast<admin::Chip*>(page->segment(QStringLiteral("sort"), QStringLiteral("score")));
        QVERIFY(slot && score);
        // An unknown sort mode selects neither choice instead of falling back to one, so the page
        // does not claim a setting the server never gave. The grouping was absent from the reply
        // and shows its default.
        QVERIFY(!slot->selected() && !score->selected());
        QVERIFY(
            qobject_cast<admin::Chip*>(page->segment(QStringLiteral("group"), QStringLiteral("score")))->selected());
        // A fraction typed into a whole-number field is cut in the same way: 30.5 is sent as 30.
        page->numberField(QStringLiteral("auto_winrate_games"))->setText(QStringLiteral("30.5"));
        awaitTask(page->save());
        QCOMPARE(f.toastText(), QStringLiteral("设置已保存"));
        QJsonObject sent = bodyOf(f.server.requestsTo(QStringLiteral("/api/admin/settings")).last());
        // A save sends all 14 settings, including those the reply left out and nobody touched.
        QCOMPARE(sent.size(), 14);
        // The unknown mode goes back unchanged, so saving something else does not overwrite a
        // value the page does not understand.
        QCOMPARE(sent.value("default_sort_mode").toString(), QStringLiteral("weird"));
        QCOMPARE(sent.value("display_name").toString(), QStringLiteral("Skarn"));
        QCOMPARE(sent.value("auto_winrate_games").toInteger(), 30);
        QCOMPARE(sent.value("auto_winrate_high_threshold").toDouble(), 60.0);
        // No community is named in the request made under a community administrator's session.
        QVERIFY(!f.server.requestsTo(QStringLiteral("/api/admin/settings")).last().has("community"));
        // Choosing a known mode replaces the unknown one; the save after the refusal is stubbed
        // shows that "slot" is then what goes out.
        slot->click();
        QVERIFY(slot->selected() && !score->selected());

        // A refusal is reported as one; the controls keep what was entered.
        f.server.reply("PUT", QStringLiteral("/api/admin/settings"), FakeReply::text(QByteArray(), 403));
        page->displayNameField()->setText(QStringLiteral("新名字"));
        awaitTask(page->save());
        QCOMPARE(f.toastText(), QStringLiteral("无权限执行此操作"));
        QCOMPARE(page->displayNameField()->text(), QStringLiteral("新名字"));
        sent = bodyOf(f.server.requestsTo(QStringLiteral("/api/admin/settings")).last());
        QCOMPARE(sent.value("default_sort_mode").toString(), QStringLiteral("slot"));

        // A real that is not a number fails the load.
        f.server.reply("GET", QStringLiteral("/api/admin/settings"),
                       FakeReply::ok(QJsonObject{{"auto_winrate_low_adjustment", "很多"}}));
        zone::launch(page->load());
        QTRY_VERIFY(!page->loading());
        QVERIFY(page->error());
        QVERIFY(page->findChild<ErrorView*>());
    }

    void historyAndReports() {
        AdminFixture f;
        f.login();
        f.select(QString::fromLatin1(DevFixtures::kDefaultSlug));
        auto* history = f.show(new ScoreHistoryScreen);
        QTRY_VERIFY(!history->loading());
        QVERIFY(!history->rows().isEmpty());
        // The page asks for 150 entries, and the query carries the number as text.
        QCOMPARE(f.server.requestsTo(QStringLiteral("/api/score-history")).last().q("limit"), QStringLiteral("150"));
        // A missing operator leaves the time alone, with no separator in front of it, and a record
        // with neither gives an empty text.
        QCOMPARE(ScoreHistoryScreen::whoWhen(QJsonObject{{"timestamp", "2024-06-01"}}), QStringLiteral("2024-06-01"));
        QCOMPARE(ScoreHistoryScreen::whoWhen(QJsonObject{}), QString());
        // The badge is found as a plain QWidget, so its text is read through Qt's property system
        // instead of a cast to its class.
        QCOMPARE(history->findChildren<QWidget*>(QStringLiteral("changeBadge")).first()->property("text").toString(),
                 QStringLiteral("+0.5"));
        // Both pages would share the fixture's window, so the first goes before the second is
        // shown.
        delete history;

        auto* reports = f.show(new ReportsScreen);
        QTRY_VERIFY(!reports->loading());
        QCOMPARE(reports->rows().size(), 4);
        const QList<QPushButton*> actions = reports->findChildren<QPushButton*>(QStringLiteral("applyReport"));
        QCOMPARE(actions.size(), 4);
        // Buttons are found in the order they were created, which is taken to be the order of the
        // rows, so index 3 belongs to the fourth report.
        QVERIFY(!actions[3]->isEnabled());  // the row names no player
        // The suggested average is shown with all its digits. The same 4.333333333333333 must end
        // up stored below, so nothing rounds it on the way.
        QCOMPARE(reports->findChildren<QLabel*>(QStringLiteral("reportLine"))[2]->text(),
                 QStringLiteral("当前 7.5 → 建议均分 4.333333333333333"));
        // The snake-case row is acted on like any other.
        zone::launch(reports->apply(reports->rows()[2]));
        QDialog* d = nullptr;
        QTRY_VERIFY((d = admin::openDialog(QStringLiteral("按举报均分调分"))));
        QVERIFY(answerDialog(QStringLiteral("按举报均分调分"), true));
        QTRY_COMPARE(f.toastText(), QStringLiteral("已调整"));
        QCOMPARE(f.server.count(QStringLiteral("/api/reports/apply-score/103")), 1);
        const auto where = f.dev.findPlayer(103);
        QCOMPARE(f.dev.players(where->first).at(where->second).toObject().value("score").toDouble(), 4.333333333333333);
        // Nothing is sent for the row without a player, and a refusal is a toast.
        f.server.requests.clear();
        // Awaited directly, since no question may appear: without a player there is nothing to
        // confirm, and the task has to end by itself.
        awaitTask(reports->apply(reports->rows()[3]));
        QVERIFY(f.server.requests.isEmpty());
        f.server.reply("POST", QStringLiteral("/api/reports/apply-score/:id"), FakeReply::text(QByteArray(), 403));
        // The successful adjustment makes the page load again. That must be over before rows() is
        // read for the next report.
        QTRY_VERIFY(!reports->loading());
        zone::launch(reports->apply(reports->rows()[0]));
        QVERIFY(answerDialog(QStringLiteral("按举报均分调分"), true));
        QTRY_COMPARE(f.toastText(), QStringLiteral("无权限执行此操作"));
    }

    void toolsProgressAndUsage() {
        AdminFixture f;
        f.login();
        auto* page = f.show(new AdminToolsScreen);
        QTRY_VERIFY(!page->loading());
        QVERIFY(page->progress());
        // Usage belongs to a community, so with none selected the page skips that request and
        // shows its empty text, while the progress still loads.
        QCOMPARE(f.server.count(QStringLiteral("/api/voice-room/usage-stats")), 0);  // no community selected
        QVERIFY(page->findChild<QLabel*>(QStringLiteral("noUsage")));
        f.select(QString::fromLatin1(DevFixtures::kDefaultSlug));
        zone::launch(page->load());
        QTRY_VERIFY(!page->loading());
        QCOMPARE(page->usage().size(), 3);
        // A structured value is written as compact JSON on one line, and a plain number as it is.
        QCOMPARE(AdminToolsScreen::progressLine(QStringLiteral("a"), QJsonArray{1, "x"}),
                 QStringLiteral("a: [1,\"x\"]"));
        QCOMPARE(AdminToolsScreen::progressLine(QStringLiteral("n"), 30), QStringLiteral("n: 30"));
        // Fifteen entries show twelve lines.
        QJsonObject big;
        // The names are padded to two digits, k00 to k14, so all fifteen are distinct and of the
        // same length.
        for (int i = 0; i < 15; ++i) big.insert(QStringLiteral("k%1").arg(i, 2, 10, QChar(u'0')), i);
        f.server.reply("GET", QStringLiteral("/api/admin/auto-winrate-progress"), FakeReply::ok(big));
        zone::launch(page->load());
        QTRY_VERIFY(!page->loading());
        // Counts only the labels on show, because those of the previous load may still be waiting
        // for deletion.
        QCOMPARE(shownChildren<QLabel>(page, "progressLine"), 12);
        // A failed progress request keeps the last progress; a failed usage request empties the list.
        f.server.reply("GET", QStringLiteral("/api/admin/auto-winrate-progress"), FakeReply::text(QByteArray(), 502));
        f.server.reply("GET", QStringLiteral("/api/voice-room/usage-stats"), FakeReply::text(QByteArray(), 502));
        zone::launch(page->load());
        QTRY_VERIFY(!page->loading());
        // All fifteen entries survive the failed request, although only twelve were ever drawn:
        // the limit applies to the lines and not to the data. The usage list, in contrast, is
        // emptied by its own failure.
        QCOMPARE(page->progress()->size(), 15);
        QVERIFY(page->usage().isEmpty());
        // Reset, asked first.
        f.server.requests.clear();
        // Launched, because the task stops at the question that the next line answers.
        zone::launch(page->reset());
        QVERIFY(answerDialog(QStringLiteral("重置自动胜率进度"), true));
        QTRY_COMPARE(f.toastText(), QStringLiteral("已重置"));
        QCOMPARE(f.server.count(QStringLiteral("/api/admin/auto-winrate-progress/reset")), 1);
    }

    // Two editors grow with what they hold and show every line up to their limit: the
    // two-line description of the settings never scrolls, the announcement grows from 8 to 12
    // lines and only scrolls beyond.
    void editorsShowEveryLineUpToTheirLimit_data() {
        QTest::addColumn<QString>("page");
        QTest::addColumn<int>("lines");
        QTest::addColumn<bool>("scrolls");
        QTest::newRow("description, one line") << "settings" << 1 << false;
        QTest::newRow("description, two lines") << "settings" << 2 << false;
        QTest::newRow("announcement, 8 lines") << "announcement" << 8 << false;
        QTest::newRow("announcement, 12 lines") << "announcement" << 12 << false;
        QTest::newRow("announcement, 30 lines") << "announcement" << 30 << true;
    }
    void editorsShowEveryLineUpToTheirLimit() {
        QFETCH(QString, page);
        QFETCH(int, lines);
        QFETCH(bool, scrolls);
        Kit::applyTheme(themeById(1));  // the fields' border and padding come from the style sheet
        // Declared before the fixture, so the theme is cleared only after the fixture's widgets
        // are gone, and also after a failed check.
        auto restore = qScopeGuard([] { Kit::clearTheme(); });
        AdminFixture f;
        f.login(false);
        f.select(QString::fromLatin1(DevFixtures::kDefaultSlug));
        QPlainTextEdit* edit = nullptr;
        if (page == QLatin1String("settings")) {
            auto* screen = f.show(new AdminSettingsScreen);
            QTRY_VERIFY(!screen->loading());
            edit = screen->findChild<QPlainTextEdit*>(QStringLiteral("description"));
        } else {
            auto* screen = f.show(new AnnouncementScreen);
            QTRY_VERIFY(!screen->loading());
            edit = screen->editor();
        }
        QVERIFY(edit && edit->isVisible());
        // Builds exactly `lines` lines without a trailing newline, which would count as one more:
        // for 1 the second part is repeated zero times, for 8 it adds seven.
        edit->setPlainText(QStringLiteral("一行").repeated(1) + QStringLiteral("\n一行").repeated(lines - 1));
        const int limit = page == QLatin1String("settings") ? 2 : 12;
        const int least = page == QLatin1String("settings") ? 2 : 8;
        // The number of lines that must be visible: one line of description still gets room for 2,
        // 8 and 12 lines of announcement get just that, and 30 are held at 12.
        const int shown = std::clamp(lines, least, limit);
        // Polled because the editor takes its new height when the layout runs, after the text was
        // set.
        QTRY_COMPARE(edit->verticalScrollBar()->isVisible(), scrolls);
        // As tall as the lines it shows, give or take the frame: not one of them cut.
        const int line = edit->fontMetrics().lineSpacing();
        QVERIFY2(edit->viewport()->height() >= shown * line,
                 qPrintable(QStringLiteral("%1 < %2 lines").arg(edit->viewport()->height()).arg(shown)));
        // The upper bound keeps the editor from being needlessly tall. With a line spacing of 20
        // and a margin of 4, twelve lines need at least 240 pixels and must stay below 13 × 20 +
        // 8, which is 268.
        QVERIFY2(edit->viewport()->height() < (shown + 1) * line + 2 * edit->document()->documentMargin(),
                 qPrintable(QStringLiteral("%1 > %2 lines").arg(edit->viewport()->height()).arg(shown)));
    }

    // Each kind of action keeps its look: additions and the report adjustment tonal, the
    // deletion's confirming answer red tonal, and every confirming question reads dismiss then
    // confirm.
    void actionsKeepTheirKind() {
        Kit::applyTheme(themeById(22));
        auto restore = qScopeGuard([] { Kit::clearTheme(); });
        AdminFixture f;
        f.login();
        f.select(QString::fromLatin1(DevFixtures::kDefaultSlug));
        auto* players = f.show(new PlayerAdminScreen);
        QTRY_VERIFY(!players->loading());
        // Gives -1 when there is no such button, so a renamed or missing button fails the
        // comparison instead of crashing the test.
        auto variantOf = [](QWidget* root, const char* name) {
            auto* b = root->findChild<KitButton*>(QString::fromLatin1(name));
            return b ? int(b->variant()) : -1;
        };
        QCOMPARE(variantOf(players, "addPlayer"), int(KitButton::Variant::Tonal));
        PlayerEditSheet* sheet = openEdit(players, firstPlayerId(f));
        QVERIFY(sheet);
        // The deletion is left waiting at its question so that the dialog can be examined, and is
        // then declined.
        zone::launch(sheet->remove());
        QDialog* ask = nullptr;
        QTRY_VERIFY((ask = admin::openDialog(QStringLiteral("删除玩家"))));
        QCOMPARE(variantOf(ask, "dialogYes"), int(KitButton::Variant::Danger));
        QCOMPARE(variantOf(ask, "dialogNo"), int(KitButton::Variant::Text));
        // Polled, because the buttons take their places only once the dialog has been laid out.
        QTRY_VERIFY(dismissBeforeConfirm(ask->findChild<QWidget*>(QStringLiteral("dialogNo")),
                                         ask->findChild<QWidget*>(QStringLiteral("dialogYes"))));
        QVERIFY(answerDialog(QStringLiteral("删除玩家"), false));
        sheet->reject();
        // Removes the page before the next one is shown in the same window; a button lookup below
        // then starts from the new page only.
        delete players;

        auto* reports = f.show(new ReportsScreen);
        QTRY_VERIFY(!reports->loading());
        QCOMPARE(variantOf(reports, "applyReport"), int(KitButton::Variant::Tonal));
        zone::launch(reports->apply(reports->rows()[0]));
        QTRY_VERIFY((ask = admin::openDialog(QStringLiteral("按举报均分调分"))));
        // The button on the page is tonal, but the confirming answer to the same action is raised.
        // Only the deletion gets the red style.
        QCOMPARE(variantOf(ask, "dialogYes"), int(KitButton::Variant::Raised));
        QTRY_VERIFY(dismissBeforeConfirm(ask->findChild<QWidget*>(QStringLiteral("dialogNo")),
                                         ask->findChild<QWidget*>(QStringLiteral("dialogYes"))));
        QVERIFY(answerDialog(QStringLiteral("按举报均分调分"), false));
        delete reports;

        auto* submissions = f.show(new SubmissionsScreen);
        QTRY_VERIFY(!submissions->loading());
        zone::launch(submissions->reject(submissions->pending().first()));
        QTRY_VERIFY((ask = admin::openDialog(QStringLiteral("驳回上报"))));
        QTRY_VERIFY(dismissBeforeConfirm(ask->findChild<QWidget*>(QStringLiteral("dialogNo")),
                                         ask->findChild<QWidget*>(QStringLiteral("dialogYes"))));
        QVERIFY(answerDialog(QStringLiteral("驳回上报"), false));
    }

    // Esc in a sheet and in a question with a field: what was typed stays until the second Esc,
    // which closes them and sends nothing.
    void escKeepsWhatWasTyped() {
        AdminFixture f;
        f.login();
        f.select(QString::fromLatin1(DevFixtures::kDefaultSlug));
        auto* players = f.show(new PlayerAdminScreen);
        QTRY_VERIFY(!players->loading());
        PlayerEditSheet* sheet = openEdit(players, firstPlayerId(f));
        QVERIFY(sheet);
        // The helper returns an empty text when all went as expected and otherwise says what
        // failed, so the text itself can be the message of the check.
        QString failure = escapeKeepsTypedText(sheet, sheet->noteField(), QStringLiteral("周末常在"));
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        QTRY_VERIFY(!admin::Sheet::open(QStringLiteral("playerEditSheet")));
        delete players;

        auto* submissions = f.show(new SubmissionsScreen);
        QTRY_VERIFY(!submissions->loading());
        // Clears the log after the page has loaded, so that the check at the end sees only what
        // the dismissed question might have sent.
        f.server.requests.clear();
        zone::launch(submissions->reject(submissions->pending().first()));
        QDialog* ask = nullptr;
        QTRY_VERIFY((ask = admin::openDialog(QStringLiteral("驳回上报"))));
        failure = escapeKeepsTypedText(ask, ask->findChild<QLineEdit*>(QStringLiteral("dialogField")),
                                       QStringLiteral("分数不实"));
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        QTRY_VERIFY(!admin::openDialog(QStringLiteral("驳回上报")));
        QTest::qWait(50);
        QVERIFY(f.server.requests.isEmpty());
    }

    // A page's parts keep their places whatever they hold: a reason or a note of any length ends
    // in an ellipsis inside its tile, clear of the score, and the change badge keeps clear of the
    // name; the batch page's two buttons, of two styles, share one height.
    void partsKeepTheirPlaces() {
        Kit::applyTheme(themeById(1));
        auto restore = qScopeGuard([] { Kit::clearTheme(); });
        AdminFixture f;
        f.login();
        f.select(QString::fromLatin1(DevFixtures::kDefaultSlug));
        // One reason is 200 characters long and the other a single one, so the same layout is
        // checked both when it must shorten the text and when it must not.
        f.server.reply("GET", QStringLiteral("/api/score-history"),
                       FakeReply::ok(QJsonArray{QJsonObject{{"playerName", "风之子"},
                                                            {"change", 0.5},
                                                            {"oldScore", 9.0},
                                                            {"newScore", 9.5},
                                                            {"reason", QString(200, u'长')},
                                                            {"operator", "admin"}},
                                                QJsonObject{{"playerName", "铁壁"},
                                                            {"change", -1.5},
                                                            {"oldScore", 8.0},
                                                            {"newScore", 6.5},
                                                            {"reason", "短"},
                                                            {"operator", "admin"}}}));
        auto* history = f.show(new ScoreHistoryScreen);
        QTRY_VERIFY(!history->loading());
        const QList<QWidget*> tiles = history->findChildren<QWidget*>(QStringLiteral("historyTile"));
        QCOMPARE(tiles.size(), 2);
        for (QWidget* tile : tiles) {
            // Positions mean nothing before the first layout, so each tile is waited for until it
            // has a width.
            QTRY_VERIFY(tile->isVisible() && tile->width() > 0);
            auto* badge = tile->findChild<QWidget*>(QStringLiteral("changeBadge"));
            auto* name = tile->findChild<QWidget*>(QStringLiteral("historyName"));
            auto* line = tile->findChild<ElidedLabel*>(QStringLiteral("historyLine"));
            QVERIFY(badge && name && line);
            QVERIFY2(gapBetween(badge, name, tile) >= 6, qPrintable(QString::number(gapBetween(badge, name, tile))));
            QVERIFY(tile->rect().contains(rectIn(line, tile)));
            // text() is the full line and shownText() what fits. A length above 100 separates the
            // two records, since the long one exceeds 200 characters with its reason alone. The
            // long line must end in an ellipsis (U+2026), and the short one must be shown whole.
            const bool long_ = line->text().size() > 100;
            QCOMPARE(line->shownText().endsWith(QChar(0x2026)), long_);
            if (!long_) QCOMPARE(line->shownText(), line->text());
        }
        delete history;

        // A player's lines (score and date, the note) end before the score at the tile's right.
        auto* players = f.show(new PlayerAdminScreen);
        QTRY_VERIFY(!players->loading());
        const QList<QWidget*> playerTiles = players->findChildren<QWidget*>(QStringLiteral("playerTile"));
        QVERIFY(!playerTiles.isEmpty());
        for (QWidget* tile : playerTiles) {
            QTRY_VERIFY(tile->isVisible() && tile->width() > 0);
            auto* line = tile->findChild<QLabel*>(QStringLiteral("tileSub"));
            auto* score = tile->findChild<QWidget*>(QStringLiteral("tileScore"));
            QVERIFY(line && score);
            QVERIFY2(gapBetween(line, score, tile) >= 4, qPrintable(line->text()));
            // Only a player with a note has this label, so its absence is fine; where it exists,
            // it must either fit whole or end in an ellipsis.
            if (auto* note = tile->findChild<ElidedLabel*>(QStringLiteral("tileNote"))) {
                QVERIFY2(gapBetween(note, score, tile) >= 4, qPrintable(note->text()));
                QVERIFY(note->shownText() == note->text() || note->shownText().endsWith(QChar(0x2026)));
            }
        }
        delete players;

        auto* batch = f.show(new BatchWinrateScreen);
        QTRY_VERIFY(batch->applyButton()->isVisible());
        QCOMPARE(batch->applyButton()->height(), batch->previewButton()->height());
        QCOMPARE(rectIn(batch->applyButton(), batch).top(), rectIn(batch->previewButton(), batch).top());
    }

    void hubGate() {
        AdminFixture f;
        Navigator nav;
        auto* hub = new AdminPanelScreen;
        nav.setHome(hub);
        // The navigator is a local object inside the fixture's window. Being declared after `f`,
        // it is destroyed first and detaches itself, so the window does not delete it again.
        nav.setParent(&f.window);
        nav.resize(f.window.size());
        f.window.show();
        nav.show();
        QTRY_VERIFY(f.server.count(QStringLiteral("/api/check-auth")) >= 1);
        QCOMPARE(hub->headerTitle(), QStringLiteral("未登录"));
        QCOMPARE(hub->headerLine(), QStringLiteral("管理功能需要登录管理账号（与网页后台同一套账号）"));
        QCOMPARE(hub->findChildren<AppCard*>(QStringLiteral("entry")).size(), 8);

        // Logged out: an entry opens the login dialog; closing it opens nothing.
        zone::launch(hub->enter([] { return new SubmissionsScreen; }));
        QDialog* dialog = nullptr;
        QTRY_VERIFY((dialog = shownLoginDialog(f.window)));
        dialog->reject();
        QTest::qWait(50);
        // Only the hub is on the stack: a dismissed log-in pushes no page.
        QCOMPARE(nav.count(), 1);
        QCOMPARE(hub->headerTitle(), QStringLiteral("未登录"));

        // A wrong password stays in the dialog. A login that holds when the dialog closes opens the
        // page and shows the role. (The login page's own success path stores the credentials in the
        // keyring that the other test programs share, so the login is made beside it here.)
        zone::launch(hub->enter([] { return new SubmissionsScreen; }));
        QTRY_VERIFY((dialog = shownLoginDialog(f.window)));
        auto* panel = dialog->findChild<LoginScreen*>();
        QTRY_VERIFY(panel->rememberKnown());
        panel->findChild<QAbstractButton*>(QStringLiteral("superModeButton"))->click();
        panel->findChild<QLineEdit*>(QStringLiteral("accountField"))->setText(QStringLiteral("admin"));
        panel->findChild<QLineEdit*>(QStringLiteral("passwordField"))->setText(QStringLiteral("wrong"));
        panel->submit();
        QTRY_VERIFY(panel->error().has_value());
        QVERIFY(dialog->isVisible());
        QCOMPARE(nav.count(), 1);
        // The session is made first and the signal sent after it, because the hub goes by the
        // login state it finds when the dialog closes.
        f.login();
        emit panel->succeeded();
        QTRY_COMPARE(nav.count(), 2);
        QVERIFY(qobject_cast<SubmissionsScreen*>(nav.top()));
        QCOMPARE(hub->headerTitle(), QStringLiteral("超级管理员"));
        QCOMPARE(hub->headerLine(), QStringLiteral("欢迎，admin"));
        nav.pop();

        // Logged in, the login button is gone and an entry opens at once; log-out says so.
        QVERIFY(awaitTask(hub->ensureLogin()));
        QVERIFY(!shownLoginDialog(f.window));
        awaitTask(hub->logout());
        QCOMPARE(f.toastText(), QStringLiteral("已退出登录"));
        QCOMPARE(hub->headerTitle(), QStringLiteral("未登录"));

        // A community administrator: the community's name follows the dot.
        f.select(QString::fromLatin1(DevFixtures::kDefaultSlug));
        f.login(false);
        QVERIFY(hub->headerTitle().startsWith(QStringLiteral("群管 · ")));
        // The prefix 群管 · is five characters long with its blanks, so anything longer means that a
        // community name really follows.
        QVERIFY(hub->headerTitle().size() > 5);
    }

    // The hub closed while its login dialog is open pushes nothing when the dialog closes.
    void hubClosedUnderLogin() {
        AdminFixture f;
        Navigator nav;
        // A plain widget serves as the home page, so that the hub can be popped; the count of 1 at
        // the end is this page alone.
        nav.setHome(new QWidget);
        nav.setParent(&f.window);
        f.window.show();
        nav.show();
        auto* hub = new AdminPanelScreen;
        nav.push(hub);
        zone::launch(hub->enter([] { return new SubmissionsScreen; }));
        QDialog* dialog = nullptr;
        QTRY_VERIFY((dialog = shownLoginDialog(f.window)));
        // Takes the hub away while enter() is still waiting for the dialog. The short pause lets a
        // deferred deletion happen before the dialog closes.
        nav.pop();
        QTest::qWait(20);
        // The log-in is made to succeed before the dialog is accepted. With no valid session
        // nothing would open anyway, and the test would not show that the missing hub is what
        // stops it.
        f.login();
        dialog->accept();
        QTest::qWait(50);
        QCOMPARE(nav.count(), 1);
    }
};

QTEST_MAIN(TestAdminPages)
#include "tst_pages.moc"
