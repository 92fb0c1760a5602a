/*
 * Tests the view that shows generated team splits, from its chips, cards and score fields to the
 * typed banner line. Short text specs become entries, generateSchemes turns those into a shared
 * scheme list, and the view receives that list inside its inputs. Tests then click or call
 * setInputs, let pending events and deletions run through settle, and look widgets up by object
 * name. The banner tests tick the line by hand or load it through a fake server.
 */
#include <QAbstractButton>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QVariantAnimation>
#include <algorithm>

#include "grouping_fixture.h"
#include "screens/grouping/group_banner.h"
#include "screens/grouping/group_result_view.h"
#include "widgets/page_kit.h"
#include "widgets/pfx_text.h"
#include "widgets/toast.h"

namespace {

// "1=5 2=3": entries by slot and score, named after their slot; "1=5/7" gives profile id 7,
// "1=5/7/0.35" also a correction.
QList<SlotEntry> entries(const QString& list) {
    QList<SlotEntry> out;
    // An empty spec gives an empty list, but each item must contain '=', since the score is read
    // from a[1] without a check.
    for (const QString& item : list.split(u' ', Qt::SkipEmptyParts)) {
        const QStringList a = item.split(u'=');
        const QStringList b = a[1].split(u'/');
        SlotEntry e;
        e.slot = a[0].toLongLong();
        e.name = QStringLiteral("P%1").arg(e.slot);
        e.score = b[0].toDouble();
        // The parts are positional, so a correction can only be given after a profile id. Parts
        // left out keep the SlotEntry defaults.
        if (b.size() > 1) e.profileId = b[1].toLongLong();
        if (b.size() > 2) e.delta = b[2].toDouble();
        out << e;
    }
    return out;
}

SchemeList schemesOf(const QString& list) {
    // Each call makes a new list object, even for the same text. The view ties its selection to
    // that object, so keep the result in a variable when a test has to hand the same list back.
    return std::make_shared<const QList<TeamScheme>>(generateSchemes(entries(list)));
}

void settle() {
    QCoreApplication::processEvents();
    // processEvents alone does not deliver deletions posted with deleteLater at this loop level.
    // Without this line findChildren could still return widgets that have already been replaced.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

QStringList chipTexts(QWidget* view) {
    QStringList out;
    for (auto* c : view->findChildren<QAbstractButton*>(QStringLiteral("schemeChip"))) out << c->text();
    return out;
}

// The slots of a team card's rows, in order.
QString cardSlots(QWidget* view, int team) {
    QWidget* card = view->findChild<QWidget*>(QStringLiteral("teamCard%1").arg(team));
    // A readable text instead of a null dereference, so a missing card shows up in the failed
    // comparison.
    if (!card) return QStringLiteral("no card");
    // In the order the card lays them out.
    QList<QWidget*> rows = card->findChildren<QWidget*>(QStringLiteral("memberRow"));
    // findChildren follows the order of the child objects, which can differ from the layout once
    // existing rows are moved. The index in the parent's layout gives the order seen on screen.
    std::stable_sort(rows.begin(), rows.end(), [](QWidget* a, QWidget* b) {
        return a->parentWidget()->layout()->indexOf(a) < b->parentWidget()->layout()->indexOf(b);
    });
    QStringList out;
    for (QWidget* row : rows) out << row->property("slot").toString();
    return out.join(u',');
}

QString labelText(QWidget* view, const QString& name) {
    auto* l = view->findChild<QLabel*>(name);
    return l ? l->text() : QStringLiteral("missing");
}

}  // namespace

// Qt Test pairs a slot with the one of the same name ending in _data and runs it once per row, so
// each row builds its own view.
class TestGroupResultView : public QObject {
    Q_OBJECT
private slots:
    void emptyListShowsOnlyTheMessage();
    void chipsAndHeader();
    void memberOrder_data();
    void memberOrder();
    void selectionFollowsTheListObject();
    void updatesInPlace();
    void winrate7_data();
    void winrate7();
    void corrections_data();
    void corrections();
    void scoreFields();
    void readOnlyScores();
    void cardsSideBySideFrom580_data();
    void cardsSideBySideFrom580();
    void copyAndRedraw();
    void bannerRecord_data();
    void bannerRecord();
    void bannerTyping();
    void bannerGraphemes();
    void bannerLoader();
    void bannerWithoutCommunity();
};

void TestGroupResultView::emptyListShowsOnlyTheMessage() {
    // The pointer is set and the list behind it is empty; that is the state tested here, not a
    // null list.
    GroupResultView view({std::make_shared<const QList<TeamScheme>>(), {}, QStringLiteral("score"), {}, {}});
    view.show();
    auto* empty = view.findChild<EmptyState*>();
    QVERIFY(empty);
    QCOMPARE(empty->message(), QStringLiteral("没有足够玩家进行分组\n至少需要 2 名有效玩家"));
    QVERIFY(chipTexts(&view).isEmpty());
    QVERIFY(!view.findChild<QWidget*>(QStringLiteral("teamCard1")));
    QVERIFY(!view.findChild<QWidget*>(QStringLiteral("resultButtons")));
}

void TestGroupResultView::chipsAndHeader() {
    GroupResultView one({std::make_shared<const QList<TeamScheme>>(generateSchemes(entries("1=5 2=3"), false)),
                         {},
                         QStringLiteral("slot"),
                         {},
                         {}});
    // Two players can be split in one way only, and 5 - 3 gives the 2.0.
    QCOMPARE(chipTexts(&one), QStringList{QStringLiteral("方案 1 · 最优\n分差 2.0")});

    // Optimum 1,4|2,3 then 1,3|2,4 and 2,1|3,4.
    GroupResultView view({schemesOf("1=1 2=2 3=3 4=4.25"), {}, QStringLiteral("score"), {}, {}});
    // The sums are 5.25 to 5, 4 to 6.25 and 3 to 7.25, so the differences are 0.25, 2.25 and 4.25.
    // Chips show one decimal with halves rounded up, so 0.25 must read 0.3 and not 0.2.
    QCOMPARE(chipTexts(&view), (QStringList{QStringLiteral("方案 1 · 最优\n分差 0.3"),
                                            QStringLiteral("方案 2\n分差 2.3"), QStringLiteral("方案 3\n分差 4.3")}));
    view.selectScheme(2);
    settle();
    // Members of the third scheme are 2,1 | 3,4: the header lists them ascending all the same.
    QCOMPARE(labelText(&view, QStringLiteral("vsSlots1")), QStringLiteral("1,2"));
    QCOMPARE(labelText(&view, QStringLiteral("vsSlots2")), QStringLiteral("3,4"));
    // The header keeps two decimals where the chip for the same scheme shows 4.3.
    QCOMPARE(labelText(&view, QStringLiteral("diff")), QStringLiteral("4.25"));
    // Slots 1 and 2 score 1 + 2 = 3, a mean of 1.5 over two members.
    QCOMPARE(view.findChild<QLabel*>(QStringLiteral("cardTotal"))->text(), QStringLiteral("3.00分 · 均1.5"));
}

void TestGroupResultView::memberOrder_data() {
    QTest::addColumn<QString>("sortMode");
    QTest::addColumn<QString>("team1");
    QTest::addColumn<bool>("byScore");
    // The optimum of these is 1,3,6 | 2,4,5.
    QTest::newRow("slot") << "slot"
                          << "1,3,6" << false;
    QTest::newRow("score: highest first, ties by slot") << "score"
                                                        << "6,3,1" << true;
    QTest::newRow("any other text sorts by score") << "whatever"
                                                   << "6,3,1" << true;
}

void TestGroupResultView::memberOrder() {
    QFETCH(QString, sortMode);
    QFETCH(QString, team1);
    QFETCH(bool, byScore);
    GroupResultView view({schemesOf("1=1 2=2 3=3 4=4 5=5 6=6"), {}, sortMode, {}, {}});
    QCOMPARE(view.sortByScore(), byScore);
    QCOMPARE(cardSlots(&view, 1), team1);
    // The header stays ascending in both modes; only the rows in the cards follow the sort mode.
    QCOMPARE(labelText(&view, QStringLiteral("vsSlots1")), QStringLiteral("1,3,6"));

    // A later sort mode from the page is not taken over; the chips are.
    view.setInputs(
        {schemesOf("1=1 2=2 3=3 4=4 5=5 6=6"), {}, byScore ? QStringLiteral("slot") : QStringLiteral("score"), {}, {}});
    settle();
    QCOMPARE(view.sortByScore(), byScore);
    auto chips = view.findChildren<QAbstractButton*>(QStringLiteral("orderChip"));
    QCOMPARE(chips.size(), 2);
    QCOMPARE(chips[0]->text(), QStringLiteral("按位置号"));
    QCOMPARE(chips[1]->text(), QStringLiteral("按分数↓"));
    // Clicks the chip for the mode that is not active, so every row ends in the opposite order.
    chips[byScore ? 0 : 1]->click();
    settle();
    QCOMPARE(view.sortByScore(), !byScore);
    QCOMPARE(cardSlots(&view, 1), byScore ? QStringLiteral("1,3,6") : QStringLiteral("6,3,1"));
}

void TestGroupResultView::selectionFollowsTheListObject() {
    // Equal scores on eight seats leave many splits to offer; the test needs at least three so
    // that index 2 exists.
    const SchemeList five = schemesOf("1=5 2=5 3=5 4=5 5=5 6=5 7=5 8=5");
    GroupResultView view({five, {}, QStringLiteral("score"), {}, {}});
    view.findChildren<QAbstractButton*>(QStringLiteral("schemeChip"))[2]->click();
    settle();
    QCOMPARE(view.selectedIndex(), 2);
    view.findChildren<QAbstractButton*>(QStringLiteral("orderChip"))[0]->click();
    settle();
    QCOMPARE(view.selectedIndex(), 2);
    view.setInputs({five, {}, QStringLiteral("score"), {}, {}});  // the same list: a redraw
    QCOMPARE(view.selectedIndex(), 2);
    // A copy with equal contents is still another object, so the selection returns to the first
    // scheme. Comparing contents instead of pointers would break this.
    view.setInputs({std::make_shared<const QList<TeamScheme>>(*five), {}, QStringLiteral("score"), {}, {}});
    QCOMPARE(view.selectedIndex(), 0);
}

// Late figures, a new order and a new scheme change the view in place: the chips stay to ease
// between their looks and the names keep their animation.
void TestGroupResultView::updatesInPlace() {
    // Only slot 1 has a profile id, so only its team can get a win rate below.
    const SchemeList list = schemesOf("1=1/1 2=2 3=3 4=4");
    GroupResultInputs in{list, {}, QStringLiteral("slot"), {}, {}};
    GroupResultView view(in);
    view.show();
    settle();
    // A QPointer turns null when its widget is destroyed. A rebuild that put identical widgets in
    // their place would therefore be noticed after settle, where comparing texts would miss it.
    QList<QPointer<QWidget>> chips, names;
    for (auto* c : view.findChildren<QAbstractButton*>()) chips << c;
    for (auto* n : view.findChildren<PfxName*>()) names << n;
    QCOMPARE(names.size(), 4);
    auto allThere = [](const QList<QPointer<QWidget>>& ws) {
        return std::all_of(ws.begin(), ws.end(), [](const QPointer<QWidget>& w) { return !w.isNull(); });
    };

    in.winrate7 = Winrate7Map{{1, Winrate7{3, 60.0}}};
    view.setInputs(in);
    settle();
    QVERIFY(allThere(chips) && allThere(names));
    const TeamScheme* best = view.selectedScheme();
    // Finds the card that holds slot 1 by checking whether it leads the first team, so the check
    // does not depend on which side the generator put it.
    const int withOne = best->teams[0].first().slot == 1 ? 1 : 2;
    // Only the part after the dot is compared. One member has a record, so the team mean is that
    // record's 60.0.
    QCOMPARE(labelText(&view, QStringLiteral("teamStats%1").arg(withOne)).section(u'·', 1).trimmed(),
             QStringLiteral("胜率60.0%"));

    view.findChildren<QAbstractButton*>(QStringLiteral("orderChip"))[1]->click();  // by score
    settle();
    QVERIFY(allThere(chips) && allThere(names));
    // Score 4 now comes before score 1, and the names checked above are still the same objects:
    // rows are reordered, not rebuilt.
    QCOMPARE(cardSlots(&view, 1), QStringLiteral("4,1"));

    auto schemeChips = view.findChildren<QAbstractButton*>(QStringLiteral("schemeChip"));
    schemeChips[1]->click();
    settle();
    QCOMPARE(view.selectedIndex(), 1);
    QVERIFY(allThere(chips));
    // Both chips ease to their new looks: the one picked and the one left.
    for (int i : {0, 1}) {
        auto* ease = schemeChips[i]->findChild<QVariantAnimation*>();
        QVERIFY(ease);
        // settle handles pending events without waiting, so the animation has to be still under
        // way here. The end value is 1 for the selected look and 0 for the plain one.
        QCOMPARE(ease->state(), QAbstractAnimation::Running);
        QCOMPARE(ease->endValue().toDouble(), i == 1 ? 1.0 : 0.0);
    }
}

void TestGroupResultView::winrate7_data() {
    QTest::addColumn<bool>("hasMap");
    QTest::addColumn<QString>("team");
    QTest::addColumn<QString>("text");
    // Without a map there is nothing to look up, which shows a dash rather than the text for
    // missing data.
    QTest::newRow("no map") << false << "1=5/1 2=5/2"
                            << "—";
    QTest::newRow("empty team") << true << ""
                                << "—";
    // Only profile 1 counts. Profiles 2 and 3 have zero matches, 9 is not in the map and slot 5
    // has no profile id, so the mean stays 60.0.
    QTest::newRow("zero-match records and missing ones do not count") << true << "1=5/1 2=5/2 3=5/3 4=5/9 5=5"
                                                                      << "60.0%";
    // (60 + 80) / 2 = 70.0. Members weigh the same whatever their match counts; weighting by 3 and
    // 5 matches would give 72.5.
    QTest::newRow("mean of qualifying members") << true << "1=5/1 2=5/4"
                                                << "70.0%";
    // Records exist but none has a match, so the text differs from the dash used for no map or no
    // members.
    QTest::newRow("only zero-match records") << true << "2=5/2 3=5/3"
                                             << "无数据";
}

void TestGroupResultView::winrate7() {
    QFETCH(bool, hasMap);
    QFETCH(QString, team);
    QFETCH(QString, text);
    std::optional<Winrate7Map> map;
    // Each record is a match count followed by a percentage. The zero-match ones carry 90 and 10
    // so that counting them by mistake would change the result.
    if (hasMap) map = Winrate7Map{{1, {3, 60.0}}, {2, {0, 90.0}}, {3, {0, 10.0}}, {4, {5, 80.0}}};
    QCOMPARE(GroupResultView::teamWinrate7(entries(team), map), text);
}

void TestGroupResultView::corrections_data() {
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("text");
    QTest::newRow("positive") << "1=5/1/0.35"
                              << "dynamic"
                              << "(+0.35)";
    QTest::newRow("negative") << "1=5/1/-0.2"
                              << "dynamic"
                              << "(-0.20)";
    QTest::newRow("zero") << "1=5/1/0"
                          << "dynamic"
                          << "";
    QTest::newRow("none") << "1=5/1"
                          << "dynamic"
                          << "";
    QTest::newRow("score mode") << "1=5/1/0.35"
                                << "score"
                                << "";
}

void TestGroupResultView::corrections() {
    QFETCH(QString, entry);
    QFETCH(QString, mode);
    QFETCH(QString, text);
    QCOMPARE(GroupResultView::correctionText(entries(entry).first(), mode), text);
    // The second entry has no correction, so at most one correction label exists and findChild
    // cannot pick the wrong one.
    GroupResultView view({schemesOf(entry + QStringLiteral(" 2=4/2")), {}, QStringLiteral("slot"), mode, {}});
    auto* shown = view.findChild<QLabel*>(QStringLiteral("correction"));
    // No label at all counts as the empty text, because a null QString compares equal to an empty
    // one.
    QCOMPARE(shown ? shown->text() : QString(), text);
    if (shown) {
        // The sign picks the colour, green for a gain and red for a loss. Zero never gets here, as
        // it has no label.
        const QColor expected = QColor::fromRgba(text.startsWith(QStringLiteral("(+")) ? 0xFF66BB6A : 0xFFEF5350);
        QCOMPARE(shown->palette().color(QPalette::WindowText), expected);
    }
}

void TestGroupResultView::scoreFields() {
    QList<std::pair<qint64, double>> calls;
    // Passing a callback is what makes the scores editable. It captures calls by reference, so
    // calls is declared before the view and outlives it.
    GroupResultInputs in{schemesOf("1=5/11 2=3/12"),
                         [&](const SlotEntry& e, double v) {
                             calls.append({e.slot, v});
                         },
                         QStringLiteral("slot"),
                         {},
                         {}};
    GroupResultView view(in);
    view.show();
    auto fields = view.findChildren<QLineEdit*>(QStringLiteral("scoreField"));
    QCOMPARE(fields.size(), 2);
    QLineEdit* first = fields[0];
    QCOMPARE(first->text(), QStringLiteral("5.00"));
    QCOMPARE(first->size(), QSize(52, 28));

    first->setText(QStringLiteral("abc"));
    QTest::keyClick(first, Qt::Key_Return);
    // Text that is not a number reaches no callback and stays in the field for the user to
    // correct.
    QVERIFY(calls.isEmpty());
    QCOMPARE(first->text(), QStringLiteral("abc"));

    first->setText(QStringLiteral(" 5.5 "));  // typed, not submitted
    QVERIFY(calls.isEmpty());
    // A redraw must not throw away half-typed input, so a field is kept as long as its seat and
    // score are unchanged.
    view.redraw();  // the same seat and score: the field and its text survive
    settle();
    QCOMPARE(view.findChildren<QLineEdit*>(QStringLiteral("scoreField"))[0], first);
    QTest::keyClick(first, Qt::Key_Return);
    // One call, for slot 1, with the blanks around the number ignored.
    QCOMPARE(calls, (QList<std::pair<qint64, double>>{{1, 5.5}}));

    // Handed back with a new score, the seat gets a new field showing it.
    in.schemes = schemesOf("1=5.5/11 2=3/12");
    view.setInputs(in);
    settle();
    // The fields are looked up again because the old one may have been deleted by now; first must
    // not be used from here on.
    auto after = view.findChildren<QLineEdit*>(QStringLiteral("scoreField"));
    QCOMPARE(after.size(), 2);
    QCOMPARE(after[0]->text(), QStringLiteral("5.50"));
}

void TestGroupResultView::readOnlyScores() {
    GroupResultView view({schemesOf("1=4.875 2=3"), {}, QStringLiteral("slot"), {}, {}});
    // With no callback the scores are badges, and no line edit is created anywhere in the view.
    QVERIFY(view.findChildren<QLineEdit*>().isEmpty());
    auto pills = view.findChildren<StatusBadge*>(QStringLiteral("scorePill"));
    QCOMPARE(pills.size(), 2);
    // Two decimals, with the exact half in 4.875 rounded up.
    QCOMPARE(pills[0]->text(), QStringLiteral("4.88"));
}

void TestGroupResultView::cardsSideBySideFrom580_data() {
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("sideBySide");
    QTest::newRow("579") << 579 << false;
    QTest::newRow("580") << 580 << true;
}

void TestGroupResultView::cardsSideBySideFrom580() {
    QFETCH(int, width);
    QFETCH(bool, sideBySide);
    GroupResultView view({schemesOf("1=5 2=3 3=4 4=1"), {}, QStringLiteral("slot"), {}, {}});
    view.resize(width, 900);
    view.show();
    QWidget* a = view.findChild<QWidget*>(QStringLiteral("teamCard1"));
    QWidget* b = view.findChild<QWidget*>(QStringLiteral("teamCard2"));
    // The layout may settle only after some events, so this retries. Once the tops agree with the
    // expectation, the horizontal check can be made directly.
    QTRY_COMPARE(a->geometry().top() == b->geometry().top(), sideBySide);
    QCOMPARE(b->geometry().left() > a->geometry().right(), sideBySide);
}

void TestGroupResultView::copyAndRedraw() {
    // The toast is looked up on the window, so the view needs a parent here. The window also owns
    // and deletes it.
    QWidget window;
    window.resize(900, 900);
    const SchemeList list = schemesOf("1=1 2=2 3=3 4=4");
    auto* view = new GroupResultView({list, {}, QStringLiteral("slot"), {}, {}}, &window);
    view->resize(900, 900);
    window.show();
    view->selectScheme(1);
    settle();
    view->findChildren<QAbstractButton*>(QStringLiteral("orderChip"))[1]->click();  // by score
    settle();
    view->findChild<QAbstractButton*>(QStringLiteral("copyButton"))->click();
    // The second argument is true because the view is sorting by score at this point.
    QCOMPARE(QGuiApplication::clipboard()->text(), schemeToText(list->at(1), true));
    // The copied heading keeps the slots ascending, even with the rows sorted by score.
    QVERIFY(QGuiApplication::clipboard()->text().contains(QStringLiteral("1,3 VS 2,4")));
    QVERIFY(Toast::current(&window));
    QCOMPARE(Toast::current(&window)->message(), QStringLiteral("已复制分组结果"));

    // Earlier steps may have redrawn already, so only the increase is checked.
    const int before = view->redrawCount();
    view->findChild<QAbstractButton*>(QStringLiteral("redrawButton"))->click();
    settle();
    QCOMPARE(view->redrawCount(), before + 1);
    // A redraw keeps both the selected scheme and the order picked by chip.
    QCOMPARE(view->selectedIndex(), 1);
    QVERIFY(view->sortByScore());
}

void TestGroupResultView::bannerRecord_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("content");  // empty: no banner
    QTest::addColumn<int>("size");
    QTest::addColumn<QRgb>("color");
    // The drawn size is kept within 12 and 30: 40 becomes 30, the text "8" is read as a number and
    // becomes 12, and a missing size gives 15.
    QTest::newRow("trimmed, clamped down, unknown colour is gold")
        << QByteArray(R"({"content":"  开战  ","fontSize":40,"color":"orange"})") << "开战" << 30 << QRgb(0xFFFFD54F);
    QTest::newRow("size as text, clamped up")
        << QByteArray(R"({"content":"x","fontSize":"8","color":"cyan"})") << "x" << 12 << QRgb(0xFF4DD0E1);
    QTest::newRow("defaults") << QByteArray(R"({"content":"x"})") << "x" << 15 << QRgb(0xFFFFD54F);
    QTest::newRow("colour names are case-sensitive")
        << QByteArray(R"({"content":"x","color":"Red"})") << "x" << 15 << QRgb(0xFFFFD54F);
    // Blanks are trimmed before the content is tested for being empty. The size and colour in such
    // rows are placeholders, never compared.
    QTest::newRow("blanks only") << QByteArray(R"({"content":"   "})") << "" << 0 << QRgb(0);
    QTest::newRow("no content") << QByteArray(R"({"color":"red"})") << "" << 0 << QRgb(0);
}

void TestGroupResultView::bannerRecord() {
    QFETCH(QByteArray, json);
    QFETCH(QString, content);
    QFETCH(int, size);
    QFETCH(QRgb, color);
    const auto banner = GroupBanner::fromJson(QJsonDocument::fromJson(json).object());
    QCOMPARE(banner.has_value(), !content.isEmpty());
    // The rows without a banner end here; the rest reads through the optional.
    if (!banner) return;
    QCOMPARE(banner->content, content);
    GroupBannerLine line(*banner);
    // Size and colour are read from the line, so the row checks what is drawn and not merely what
    // was parsed.
    QCOMPARE(line.drawnFontSize(), size);
    QCOMPARE(line.color(), QColor::fromRgba(color));
}

void TestGroupResultView::bannerTyping() {
    GroupBanner b;
    b.content = QStringLiteral("开战");
    GroupBannerLine standard(b);
    // The default timing, in milliseconds. This line is never ticked.
    QCOMPARE(standard.typingTimer()->interval(), 100);
    QCOMPARE(standard.flashTimer()->interval(), 180);

    // Timers that never fire by themselves: the test ticks them.
    GroupBannerLine line(b, GroupBannerLine::Timing{1'000'000, 1'000'000, 450});
    line.resize(300, 40);
    // The line has to be on screen before the first tick, because a tick on a hidden line stops
    // the typing.
    line.show();
    QVERIFY(line.typing());
    QVERIFY(line.typingTimer()->isActive());
    QCOMPARE(line.shownGraphemes(), 0);
    line.typingTick();
    QCOMPARE(line.shownText(), QStringLiteral("开"));
    line.typingTick();
    QCOMPARE(line.shownText(), QStringLiteral("开战"));
    QVERIFY(line.typing());  // complete, finished on the next tick
    // Two characters take three ticks: the third adds nothing, but ends the typing and hands over
    // from the typing timer to the flash timer.
    line.typingTick();
    QVERIFY(!line.typing());
    QVERIFY(!line.typingTimer()->isActive());
    QVERIFY(line.flashTimer()->isActive());
    // The flashing stops itself on the sixth tick.
    for (int i = 1; i <= 6; ++i) {
        line.flashTick();
        QCOMPARE(line.flashCount(), i);
    }
    QVERIFY(!line.flashTimer()->isActive());

    // A colour change only redraws; a new text types again.
    b.color = QStringLiteral("red");
    line.setBanner(b);
    // The text is the same, so the finished line is not typed again.
    QVERIFY(!line.typing());
    b.content = QStringLiteral("再战");
    line.setBanner(b);
    QVERIFY(line.typing());
    QCOMPARE(line.shownGraphemes(), 0);
    // New text starts the whole sequence over, including the flash count left at 6.
    QCOMPARE(line.flashCount(), 0);

    // A tick that finds the line gone from the screen ends the typing.
    line.hide();
    line.typingTick();
    QVERIFY(!line.typingTimer()->isActive());
    // That tick reveals nothing; the count stays where the new text put it.
    QCOMPARE(line.shownGraphemes(), 0);
}

void TestGroupResultView::bannerGraphemes() {
    GroupBanner b;
    // The family is three emoji joined by two zero-width joiners, eight UTF-16 units that form one
    // visible character. Counting units would give 9 with the last character, and typing by units
    // would show broken halves on the way.
    b.content = QStringLiteral("👨‍👩‍👧好");
    GroupBannerLine line(b, GroupBannerLine::Timing{1'000'000, 1'000'000, 450});
    QCOMPARE(line.graphemeCount(), 2);
    line.show();
    line.typingTick();
    QCOMPARE(line.shownText(), QStringLiteral("👨‍👩‍👧"));
}

void TestGroupResultView::bannerLoader() {
    GroupingFixture f;
    // The community and the reply are both set up before the view is shown, so the request finds
    // them ready.
    f.select(R"({"id":3,"slug":"alpha"})");
    f.server.reply(
        "GET", "/api/group-banner",
        FakeReply::ok(jsonOf(R"({"banner":{"content":" 今晚八点开战 ","color":"red","fontFamily":"ink"}})")));
    GroupResultView view({schemesOf("1=5 2=3"), {}, QStringLiteral("slot"), {}, {}});
    view.show();
    // The reply arrives through the event loop; until then the loader has no line.
    QTRY_VERIFY(view.bannerLoader()->line());
    QCOMPARE(f.server.last().q("community"), QStringLiteral("alpha"));
    GroupBannerLine* line = view.bannerLoader()->line();
    // Six characters are left once the blanks at both ends are trimmed.
    QCOMPARE(line->graphemeCount(), 6);
    QCOMPARE(line->color(), QColor::fromRgba(0xFFFF6B6B));
    // No brush face ships with the program: "ink" takes the platform's Kai face (Windows' KaiTi,
    // here the Linux one), never the sans-serif default.
    QVERIFY(line->textFont().families().contains(QStringLiteral("KaiTi")));
    // QFontInfo names the face really matched, not the one asked for, so this check needs that
    // face installed on the machine running it.
    QCOMPARE(QFontInfo(line->textFont()).family(), QStringLiteral("AR PL UKai CN"));
    // A redraw and a new result keep the loaded banner: it is loaded once per view.
    view.setInputs({schemesOf("1=5 2=4"), {}, QStringLiteral("slot"), {}, {}});
    settle();
    // The same pointer shows that the line was neither rebuilt nor restarted by the new scheme
    // list.
    QCOMPARE(view.bannerLoader()->line(), line);
    QCOMPARE(f.server.count(QStringLiteral("/api/group-banner")), 1);
}

void TestGroupResultView::bannerWithoutCommunity() {
    GroupingFixture f;
    // A valid reply is ready although no community is selected, so a request sent by mistake would
    // produce a line and fail the checks below.
    f.server.reply("GET", "/api/group-banner", FakeReply::ok(jsonOf(R"({"banner":{"content":"x"}})")));
    GroupResultView view({schemesOf("1=5 2=3"), {}, QStringLiteral("slot"), {}, {}});
    // The spy is attached before the view is shown, so that an immediate signal is not missed.
    QSignalSpy done(view.bannerLoader(), &GroupBannerLoader::finished);
    view.show();
    // Having nothing to load still counts as finished, so whoever waits for the signal is not left
    // hanging.
    QTRY_COMPARE(done.count(), 1);
    QVERIFY(!view.bannerLoader()->line());
    // Without a line the loader takes up no height in the view.
    QCOMPARE(view.bannerLoader()->height(), 0);
    QCOMPARE(f.server.count(QStringLiteral("/api/group-banner")), 0);
}

QTEST_MAIN(TestGroupResultView)
#include "tst_group_result_view.moc"
