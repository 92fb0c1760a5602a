/*
 * Checks the log screen against the process-wide logger whose entries it shows. The page tests
 * first clear and fill the logger, then open a page, change its query, level, width or scroll
 * position, and compare the model's rows with what the logger holds. Clearing comes first because
 * the logger outlives each test and would carry entries over. Other tests compare the text
 * measuring with Qt's own layout and follow the clipboard, the toasts and the question asked
 * before clearing.
 */
#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QFontDatabase>
#include <QListView>
#include <QMenu>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStackedLayout>
#include <QTest>

#include "base/app_logger.h"
#include "screens/login/log_viewer_screen.h"
#include "widgets/kit_style.h"
#include "widgets/page_kit.h"
#include "widgets/toast.h"

namespace {

AppLogger& logger() {
    return AppLogger::instance();
}

// One entry of every level, some mentioning "zone" in the tag, the message or only the stack.
void seed() {
    // The seven entries below fix the counts the tests expect: error occurs twice, so warning and
    // up gives 4 and error and up gives 3. Five match "zone", one of them through its stack alone.
    logger().clear();
    logger().log(LogLevel::verbose, QStringLiteral("Zone"), QStringLiteral("tick"));
    logger().log(LogLevel::debug, QStringLiteral("Net"), QStringLiteral("GET /api/players"));
    logger().log(LogLevel::info, QStringLiteral("Shell"), QStringLiteral("window shown in ZONE two"));
    logger().log(LogLevel::warning, QStringLiteral("Zone"), QStringLiteral("slow frame"));
    logger().log(LogLevel::error, QStringLiteral("Net"), QStringLiteral("refused"), QStringLiteral("at zone::launch"));
    logger().log(LogLevel::error, QStringLiteral("Login"), QStringLiteral("wrong password"));
    logger().log(LogLevel::fatal, QStringLiteral("Zone"), QStringLiteral("uncaught"), QStringLiteral("#0 main"));
}

// Reads the rows through the model in display order, so one comparison covers their number, their
// order and their content.
QStringList tagsOf(const LogViewerScreen& page) {
    QStringList out;
    for (int i = 0; i < page.shownCount(); ++i) out << page.model().entry(i).tag + u'/' + page.model().entry(i).message;
    return out;
}

// Demands both halves of the switch, the placeholder visible and the list hidden. isVisible() is
// false while the page itself is not shown, so show the page before calling this.
bool showsEmptyState(LogViewerScreen& page) {
    auto* empty = page.findChild<EmptyState*>(QStringLiteral("emptyState"));
    return empty && empty->isVisible() && !page.listView()->isVisible();
}

// Hidden dialogs are passed over, so one that was closed but is not deleted yet counts as gone.
// The cast relies on the object name alone, which must therefore belong to a QDialog.
QDialog* confirmDialog() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("questionDialog") && w->isVisible()) return static_cast<QDialog*>(w);
    return nullptr;
}

}  // namespace

class TestLogViewer : public QObject {
    Q_OBJECT
private slots:
    void filterAndSearch_data() {
        QTest::addColumn<QString>("query");
        QTest::addColumn<int>("level");  // -1: every level
        QTest::addColumn<QStringList>("shown");
        QTest::newRow("everything") << "" << -1
                                    << QStringList{
                                           "Zone/tick",       "Net/GET /api/players", "Shell/window shown in ZONE two",
                                           "Zone/slow frame", "Net/refused",          "Login/wrong password",
                                           "Zone/uncaught"};
        QTest::newRow("zone in tag, message or stack, any case")
            << "zone" << -1
            << QStringList{"Zone/tick", "Shell/window shown in ZONE two", "Zone/slow frame", "Net/refused",
                           "Zone/uncaught"};
        // Both conditions must hold: "Zone/slow frame" drops out as a mere warning, while
        // "Net/refused" stays because its stack mentions zone.
        QTest::newRow("zone and error+") << "zone" << int(LogLevel::error)
                                         << QStringList{"Net/refused", "Zone/uncaught"};
        QTest::newRow("warning+") << "" << int(LogLevel::warning)
                                  << QStringList{"Zone/slow frame", "Net/refused", "Login/wrong password",
                                                 "Zone/uncaught"};
        // An empty result also drives the placeholder, a copy of nothing and a count of 0 through
        // the same checks.
        QTest::newRow("nothing matches") << "nothing like it" << -1 << QStringList{};
    }
    void filterAndSearch() {
        QFETCH(QString, query);
        QFETCH(int, level);
        QFETCH(QStringList, shown);
        seed();
        LogViewerScreen page;
        page.resize(800, 600);
        page.show();
        page.setQuery(query);
        // For -1 the setter is not called at all, so these rows also check that a new page starts
        // without a level filter.
        if (level >= 0) page.setFilterLevel(LogLevel(level));
        QCOMPARE(tagsOf(page), shown);
        QCOMPARE(page.findChild<KitLabel*>(QStringLiteral("countText"))->text(),
                 QString::number(shown.size()) + QStringLiteral(" 条日志"));
        QCOMPARE(showsEmptyState(page), shown.isEmpty());

        // Copying takes exactly the shown entries, stack traces included.
        page.copyShown();
        QString expected;
        // toText() carries the stack trace, and a newline follows each entry. The copied text has
        // newlines between entries only, so the last one is cut off below.
        for (int i = 0; i < page.shownCount(); ++i) expected += page.model().entry(i).toText() + u'\n';
        // With no entries there is no newline to cut, and chopping 1 from an empty string would be
        // out of range.
        QCOMPARE(QApplication::clipboard()->text(), expected.chopped(expected.isEmpty() ? 0 : 1));
        // The toast is expected even when nothing was shown, then with the number 0.
        QCOMPARE(Toast::current(page.window())->message(),
                 QStringLiteral("已复制 ") + QString::number(shown.size()) + QStringLiteral(" 条日志到剪贴板"));
    }

    // A new filter or search moves rows in and out around those that stay: the chosen entry
    // stays chosen, and the rows are the logger's at every step, both ways.
    void filterChangesKeepTheChosenEntry() {
        seed();
        LogViewerScreen page;
        page.resize(800, 600);
        page.show();
        QListView* list = page.listView();
        list->setCurrentIndex(page.model().index(4));  // Net/refused, an error with "zone" in its stack
        // A view loses its current index when its model resets. Counting resets shows that rows
        // are really inserted and removed, not replaced as a whole.
        QSignalSpy resets(&page.model(), &QAbstractItemModel::modelReset);
        // "Net/refused" passes every step, while the number of rows goes from 7 to 5, 2, 4, 2 and
        // back to 7.
        const QList<QPair<QString, int>> steps = {
            {"zone", -1}, {"zone", int(LogLevel::error)}, {"", int(LogLevel::warning)}, {"net", -1}, {"", -1}};
        for (const auto& [query, level] : steps) {
            // Query and level are set one after the other, so the page also passes through a mixed
            // state: on the way to the third step the query is already empty while the level is
            // still error, which gives 3 rows.
            page.setQuery(query);
            page.setFilterLevel(level < 0 ? std::nullopt : std::optional<LogLevel>(LogLevel(level)));
            QStringList expected;
            for (const LogEntry& e : logger().search(page.query(), page.filterLevel()))
                expected << e.tag + u'/' + e.message;
            QCOMPARE(tagsOf(page), expected);
            // The row number itself changes, from 4 to 3 under "zone" and to 0 once error is
            // added, so the chosen entry is recognised by its message.
            QCOMPARE(page.model().entry(list->currentIndex().row()).message, QStringLiteral("refused"));
        }
        QCOMPARE(resets.size(), 0);
    }

    // One-line texts are measured without a layout; the height must be the laid-out one, for
    // every kind of text the log holds, at several text sizes and widths.
    void textHeightsMatchTheLayout() {
        // Covers one-line text in several scripts, line breaks, a tab, an emoji that may need
        // another font, and two long texts that have to wrap.
        const QStringList texts = {
            QStringLiteral("zone task ended after 12 ms"),
            QStringLiteral("实时通道收到快照：3 个房间，40 名玩家"),
            QStringLiteral("GET /api/players?page=2 → 200 (15 ms)"),
            QStringLiteral("Grüße, ελληνικά, кириллица"),
            QStringLiteral("x"),
            QStringLiteral("two\nlines"),
            QStringLiteral("tab\there"),
            QStringLiteral("emoji 🎮 and more"),
            QStringLiteral("mixed 中文 and ASCII ").repeated(12),
            QStringLiteral("a").repeated(400),
        };
        for (int px : {11, 12, 13, 15, 17}) {
            QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
            font.setPixelSize(px);
            const LogTextMeasure measure(font);
            const QFontMetrics fm(font);
            for (const QString& text : texts) {
                for (int width : {120, 400, 900}) {
                    // This is the reference, a real layout by Qt. The rectangle's height of 1 <<
                    // 20 pixels is far more than any of the texts needs, so only the width limits
                    // the layout.
                    const int laidOut =
                        fm.boundingRect(QRect(0, 0, width, 1 << 20), Qt::TextWrapAnywhere, text).height();
                    // QFAIL is used instead of a plain comparison so that the message names the
                    // font size, the width and the text. It returns from the test at the first
                    // mismatch.
                    if (measure.height(text, width) != laidOut)
                        QFAIL(qPrintable(QStringLiteral("%1 px, width %2: \"%3\" measured %4, laid out %5")
                                             .arg(px)
                                             .arg(width)
                                             .arg(text.left(40))
                                             .arg(measure.height(text, width))
                                             .arg(laidOut)));
                }
            }
        }
    }

    // A new width measures what is shown and what is near it exactly, and keeps the entry at the
    // top where it was and the chosen one chosen; the other entries are measured as they come into
    // view. The texts are of several lines, CJK in some of them only, so that a height not laid
    // out is off: each row is then taller than a one-line row by its text's laid-out height.
    void widthChangeMeasuresWhatIsShown() {
        logger().clear();
        QStringList texts;
        for (int i = 0; i < 120; ++i) {
            // The kinds repeat every three rows: three lines, two lines, one short line. Row i
            // shows texts[i], because the log was cleared and no filter is set, and the checks
            // below rely on that.
            texts << (i % 3 == 0   ? QStringLiteral("第 %1 行\nline two\nline three").arg(i)
                      : i % 3 == 1 ? QStringLiteral("line one\n第二行 %1").arg(i)
                                   : QStringLiteral("short %1").arg(i));
            logger().log(LogLevel::info, QStringLiteral("Net"), texts.last());
        }
        QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        // This must be the size the rows draw their message with, since the expected heights are
        // taken from this font.
        font.setPixelSize(Kit::scaled(12));
        const auto laidOut = [&font](const QString& text) {
            // At a width of 10000 pixels none of these texts wraps, so only their own line breaks
            // add height.
            return QFontMetrics(font).boundingRect(QRect(0, 0, 10000, 1 << 20), Qt::TextWrapAnywhere, text).height();
        };
        LogViewerScreen page;
        page.resize(900, 500);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        QListView* list = page.listView();
        const auto height = [&](int row) { return list->visualRect(page.model().index(row)).height(); };
        // The rows from..to-1 that are not as tall as their texts.
        const auto wrong = [&](int from, int to) {
            QList<int> out;
            // A row is its text plus parts of the same height in every row. Subtracting row 2, a
            // one-line entry, cancels those parts: row 3 has three lines and must exceed row 2 by
            // exactly the difference of their laid-out texts.
            for (int row = from; row < to; ++row)
                if (height(row) - height(2) != laidOut(texts[row]) - laidOut(texts[2])) out << row;
            return out;
        };
        const auto scrollThrough = [list](bool down) {
            QScrollBar* bar = list->verticalScrollBar();
            // Steps of half a viewport overlap, so every row passes through the view. The loops
            // read the maximum anew each time, as measuring rows on the way can change it.
            const int step = list->viewport()->height() / 2;
            if (down)
                for (int v = bar->value(); v < bar->maximum(); v += step) bar->setValue(v);
            else
                for (int v = bar->value(); v > 0; v -= step) bar->setValue(v);
            // The last step usually stops short of the end, so the end is set explicitly.
            bar->setValue(down ? bar->maximum() : 0);
        };
        // Takes viewport coordinates and gives -1 where there is no row.
        const auto rowAt = [list](int y) { return list->indexAt(QPoint(list->viewport()->width() / 2, y)).row(); };

        // Starting in the middle leaves rows on both sides of the view. Those above would push the
        // top entry away if their heights changed without the scroll position being corrected.
        list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum() / 2);
        const int top = rowAt(0);
        // Zero, or negative when the upper edge of the view cuts through the row. The resize must
        // keep this exact value, not just the same row.
        const int offset = list->visualRect(page.model().index(top)).top();
        list->setCurrentIndex(page.model().index(top + 1));
        const int wide = list->viewport()->width();
        page.resize(640, 500);
        // The new width must have reached the list first, or the checks below would pass on the
        // old layout.
        QTRY_VERIFY(list->viewport()->width() < wide);
        QTest::qWait(150);  // any later layout of the list
        QCOMPARE(rowAt(0), top);
        QCOMPARE(list->visualRect(page.model().index(top)).top(), offset);
        QCOMPARE(list->currentIndex().row(), top + 1);
        const int bottom = rowAt(list->viewport()->height() - 1);
        // Also catches a view whose last pixel lies on no row, where rowAt gives -1 and the range
        // checked next would be empty.
        QVERIFY(bottom > top);
        QCOMPARE(wrong(top, bottom + 1), QList<int>{});

        // Up from the middle to the start, then down to the end: after that every row has been in
        // view, so all 120 heights must be exact, not only the visible ones.
        scrollThrough(false);
        scrollThrough(true);
        QCOMPARE(wrong(0, page.shownCount()), QList<int>{});
    }

    void levelMenuAndChip() {
        seed();
        LogViewerScreen page;
        page.show();
        auto* menu = page.findChild<QMenu*>(QStringLiteral("levelMenu"));
        // Finds the entry by its visible text, so the tests below depend on the exact menu
        // wording.
        auto action = [menu](const QString& text) {
            for (QAction* a : menu->actions())
                if (a->text() == text) return a;
            // The cast gives both returns the same type. A bare nullptr would keep the lambda's
            // return type from being deduced.
            return static_cast<QAction*>(nullptr);
        };
        // trigger() runs the action without opening the menu, which would otherwise need a popup
        // on screen.
        action(QStringLiteral("Warning+"))->trigger();
        QCOMPARE(page.filterLevel(), std::optional<LogLevel>(LogLevel::warning));
        auto* chip = page.findChild<QAbstractButton*>(QStringLiteral("levelChip"));
        QVERIFY(chip->isVisible());
        QCOMPARE(chip->text(), QStringLiteral("过滤: warning"));
        QCOMPARE(page.shownCount(), 4);
        // Going back to all levels must leave no level set and hide the chip, not merely choose
        // the lowest level.
        action(QStringLiteral("全部级别"))->trigger();
        QVERIFY(!page.filterLevel());
        QVERIFY(!chip->isVisible());
        QCOMPARE(page.shownCount(), 7);
        // The chip removes the filter too.
        action(QStringLiteral("Error+"))->trigger();
        QCOMPARE(page.shownCount(), 3);
        chip->click();
        QCOMPARE(page.shownCount(), 7);
    }

    void followsNewEntriesWhileFiltered() {
        seed();
        LogViewerScreen page;
        page.show();
        page.setQuery(QStringLiteral("net"));
        page.setFilterLevel(LogLevel::error);
        QCOMPARE(tagsOf(page), QStringList{"Net/refused"});
        // Of these three only the second passes both conditions: the first is below error, and
        // "disk full" has no "net" in it, while "network down" matches through its message.
        logger().log(LogLevel::info, QStringLiteral("Net"), QStringLiteral("ok"));
        logger().log(LogLevel::error, QStringLiteral("Shell"), QStringLiteral("network down"));
        logger().log(LogLevel::error, QStringLiteral("Shell"), QStringLiteral("disk full"));
        QCOMPARE(tagsOf(page), (QStringList{"Net/refused", "Shell/network down"}));

        // A full buffer drops its oldest entries; the list drops them with it.
        page.setQuery(QString());
        page.setFilterLevel(std::nullopt);
        // Counts from the present size to one entry past the limit, so exactly one more is logged
        // than fits, and the buffer has to drop from its front.
        for (int i = logger().entries().size(); i < AppLogger::kMaxEntries + 1; ++i)
            logger().log(LogLevel::debug, QStringLiteral("Fill"), QString::number(i));
        QCOMPARE(page.shownCount(), int(logger().entries().size()));
        // The newest entry must be the last row, which shows that rows were removed at the
        // beginning and not at the end.
        QCOMPARE(page.model().entry(page.shownCount() - 1).message, logger().entries().last().message);
    }

    void clearAsksFirst() {
        seed();
        LogViewerScreen page;
        page.show();
        page.askToClear();
        QDialog* dialog = nullptr;
        // The question appears through the event loop, so it is polled for. The macro evaluates
        // the assignment anew until it gives a dialog, and the pointer is then ready for use.
        QTRY_VERIFY((dialog = confirmDialog()));
        dialog->findChild<QAbstractButton*>(QStringLiteral("dialogNo"))->click();
        // The first dialog must be gone before the second question, or confirmDialog() could find
        // the old one again.
        QTRY_VERIFY(!confirmDialog());
        QCOMPARE(page.shownCount(), 7);
        QCOMPARE(int(logger().entries().size()), 7);

        page.askToClear();
        QTRY_VERIFY((dialog = confirmDialog()));
        dialog->findChild<QAbstractButton*>(QStringLiteral("dialogYes"))->click();
        // Agreeing empties the page and the logger behind it. The page is waited for, and the
        // logger is then checked directly.
        QTRY_COMPARE(page.shownCount(), 0);
        QVERIFY(logger().entries().isEmpty());
        QVERIFY(showsEmptyState(page));
        QTRY_COMPARE(Toast::current(page.window())->message(), QStringLiteral("日志已清空"));
    }

    void autoScroll() {
        logger().clear();
        for (int i = 0; i < 300; ++i) logger().log(LogLevel::info, QStringLiteral("Fill"), QString::number(i));
        LogViewerScreen page;
        page.resize(700, 500);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        QScrollBar* bar = page.listView()->verticalScrollBar();
        // Without a scroll range the value and the maximum would both be 0, and the comparison
        // below would prove nothing.
        QTRY_VERIFY(bar->maximum() > 0);

        // On: a new entry brings the end into view.
        logger().log(LogLevel::warning, QStringLiteral("Net"), QStringLiteral("late"));
        // Both sides are read again at every try, because the maximum grows once the new row is
        // laid out.
        QTRY_COMPARE(bar->value(), bar->maximum());

        // Off: the entry is added at the end and the view stays where the user left it.
        page.findChild<QAbstractButton*>(QStringLiteral("autoScrollChip"))->click();
        QVERIFY(!page.autoScroll());
        // A third of the way down is away from both ends, so a jump to either would show.
        bar->setValue(bar->maximum() / 3);
        const int kept = bar->value();
        const int before = bar->maximum();
        logger().log(LogLevel::error, QStringLiteral("Net"), QStringLiteral("later"));
        // The range must have grown first, which proves that the new row is laid out. The short
        // wait after it gives a late scroll time to happen before the position is compared.
        QTRY_VERIFY(bar->maximum() > before);
        QTest::qWait(50);
        QCOMPARE(bar->value(), kept);
        QCOMPARE(page.model().entry(page.shownCount() - 1).message, QStringLiteral("later"));
    }

    void entryCopyIconTakesTheWholeEntry() {
        logger().clear();
        logger().log(LogLevel::error, QStringLiteral("Net"), QStringLiteral("refused"), QStringLiteral("#0 a\n#1 b"));
        logger().log(LogLevel::info, QStringLiteral("Net"), QStringLiteral("plain"));
        LogViewerScreen page;
        page.resize(700, 500);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        QListView* list = page.listView();
        const QRect withStack = list->visualRect(page.model().index(0));
        const QRect plain = list->visualRect(page.model().index(1));
        // Three blocks are taller than two.
        QVERIFY(withStack.height() > plain.height());
        // Emptied first, so that text left by an earlier copy cannot satisfy the comparison.
        QApplication::clipboard()->clear();
        // The icon has no widget of its own to click, so the mouse goes to a point in the row: 30
        // pixels in from its right edge and 16 below its top, in viewport coordinates.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(withStack.right() - 30, withStack.top() + 16));
        // The expected text includes both stack lines, so copying the message alone would fail.
        QCOMPARE(QApplication::clipboard()->text(), logger().entries().first().toText());
    }
};

// The clipboard and the widgets need a QApplication, which this macro creates.
QTEST_MAIN(TestLogViewer)
#include "tst_log_viewer.moc"
