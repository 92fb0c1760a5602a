// Cost of filtering a full log (2,000 entries) in the log viewer, counted by callgrind around
// the measured step only:
//
//   valgrind --tool=callgrind --instr-atstart=no log_viewer_bench <step>
//
// "pass" is the baseline: one bare pass over the entries that reads every character of their
// tag, message and stack trace. "search" is the logger's own filter (warning and above, "zone").
// The page steps run on a shown LogViewerScreen and include the list's layout and one paint of
// what is visible, as the user waits for them: "open" builds and shows the page on the full log;
// "level" then picks "Warning+", "typing" types "zone" one key at a time, "all" goes back from
// that to the whole unfiltered log; "resize" narrows the shown page by 40 pixels, one step of a
// window's resize, which gives every wrapped entry a new height, at the top of the list and
// ("resize-middle") halfway down it. "resize-in-use" is that step once the page's event loop has
// run (its card's shadow drawn, the layouts it posted done), the events the step posts handled
// too; "drag-in-use" five such steps of 8 pixels.
#include <valgrind/callgrind.h>

#include <QApplication>
#include <QListView>
#include <QScrollBar>
#include <cstdio>
#include <cstring>

#include "base/app_logger.h"
#include "screens/login/log_viewer_screen.h"
#include "theme/app_theme.h"
#include "widgets/kit_style.h"

namespace {

void fillLog(AppLogger& log, int n) {
    const char* tags[] = {"Net", "LivePush", "Zone", "Shell", "Login", "Replay", "Voice", "Stats"};
    const LogLevel levels[] = {LogLevel::debug, LogLevel::info,    LogLevel::info,  LogLevel::verbose,
                               LogLevel::info,  LogLevel::warning, LogLevel::debug, LogLevel::error};
    for (int k = 0; k < n; ++k) {
        QString message;
        switch (k % 5) {
            case 0:
                message =
                    QStringLiteral("GET /api/players?community=skarn-cn&page=%1 → 200 (%2 ms)").arg(k).arg(k % 300);
                break;
            case 1:
                message = QStringLiteral("实时通道收到快照：%1 个房间，%2 名玩家").arg(k % 40).arg(k % 320);
                break;
            case 2:
                message = QStringLiteral("回复内容：") +
                          QStringLiteral("{\"rooms\":[{\"id\":%1,\"name\":\"天梯开黑\"}]}").arg(k).repeated(6);
                break;
            case 3:
                message = QStringLiteral("zone task ended after %1 ms").arg(k * 7 % 900);
                break;
            default:
                message = QStringLiteral("窗口已显示");
        }
        std::optional<QString> stack;
        if (k % 23 == 0) stack = QStringLiteral("#0 zone::report\n#1 QCoro::Task::await_resume\n#2 main");
        log.log(k % 97 == 0 ? LogLevel::fatal : levels[k % 8], QString::fromLatin1(tags[k % 8]), message, stack);
    }
}

// The list's layout and a paint of what it shows, now rather than in a later turn.
void settle(LogViewerScreen& page) {
    page.listView()->doItemsLayout();
    page.repaint();
}

// The page as the user has it: its event loop has run (the layouts it posted, the card's shadow
// attached and drawn), so a step pays what a step in use pays.
void runEventLoop(LogViewerScreen& page) {
    for (int i = 0; i < 20; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    page.repaint();
}

// One step of a window's resize in use: the new size, then the events it posts (the layouts and
// the window's paint).
void resizeInUse(LogViewerScreen& page, int width) {
    page.resize(width, 700);
    QCoreApplication::sendPostedEvents();  // the layouts, then the paint the window asked for
    QCoreApplication::sendPostedEvents();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr,
                     "usage: log_viewer_bench "
                     "pass|search|open|level|typing|all|resize|resize-middle|resize-in-use|drag-in-use\n");
        return 2;
    }
    QApplication app(argc, argv);
    Kit::installFonts();
    Kit::applyTheme(appThemes().at(0));
    AppLogger& log = AppLogger::instance();
    fillLog(log, AppLogger::kMaxEntries);
    const char* step = argv[1];
    qint64 shown = 0;

    if (std::strcmp(step, "pass") == 0) {
        CALLGRIND_START_INSTRUMENTATION;
        quint64 sum = 0;
        for (const LogEntry& e : log.entries()) {
            for (QChar c : e.tag) sum += c.unicode();
            for (QChar c : e.message) sum += c.unicode();
            if (e.stackTrace)
                for (QChar c : *e.stackTrace) sum += c.unicode();
        }
        CALLGRIND_STOP_INSTRUMENTATION;
        shown = qint64(sum % 1000);
    } else if (std::strcmp(step, "search") == 0) {
        CALLGRIND_START_INSTRUMENTATION;
        shown = log.search(QStringLiteral("zone"), LogLevel::warning).size();
        CALLGRIND_STOP_INSTRUMENTATION;
    } else if (std::strcmp(step, "open") == 0) {
        CALLGRIND_START_INSTRUMENTATION;
        LogViewerScreen page;
        page.resize(900, 700);
        page.show();
        settle(page);
        CALLGRIND_STOP_INSTRUMENTATION;
        shown = page.shownCount();
    } else {
        LogViewerScreen page;
        page.resize(900, 700);
        page.show();
        settle(page);
        if (std::strcmp(step, "level") == 0) {
            CALLGRIND_START_INSTRUMENTATION;
            page.setFilterLevel(LogLevel::warning);
            settle(page);
            CALLGRIND_STOP_INSTRUMENTATION;
        } else if (std::strcmp(step, "typing") == 0) {
            page.setFilterLevel(LogLevel::warning);
            settle(page);
            const QString word = QStringLiteral("zone");
            CALLGRIND_START_INSTRUMENTATION;
            for (int i = 1; i <= word.size(); ++i) {
                page.setQuery(word.left(i));
                settle(page);
            }
            CALLGRIND_STOP_INSTRUMENTATION;
        } else if (std::strcmp(step, "resize") == 0 || std::strcmp(step, "resize-middle") == 0) {
            if (std::strcmp(step, "resize-middle") == 0) {
                QScrollBar* bar = page.listView()->verticalScrollBar();
                bar->setValue(bar->maximum() / 2);
                settle(page);
            }
            CALLGRIND_START_INSTRUMENTATION;
            page.resize(860, 700);
            settle(page);
            CALLGRIND_STOP_INSTRUMENTATION;
        } else if (std::strcmp(step, "resize-in-use") == 0 || std::strcmp(step, "drag-in-use") == 0) {
            // "drag-in-use" is five steps of 8 pixels, as a drag gives them; the script reports
            // a fifth of it.
            runEventLoop(page);
            resizeInUse(page, 892);  // the sizes a drag passes through are new to the page
            runEventLoop(page);
            const int steps = std::strcmp(step, "drag-in-use") == 0 ? 5 : 1;
            CALLGRIND_START_INSTRUMENTATION;
            for (int i = 1; i <= steps; ++i) resizeInUse(page, steps == 1 ? 860 : 892 - 8 * i);
            CALLGRIND_STOP_INSTRUMENTATION;
        } else if (std::strcmp(step, "all") == 0) {
            page.setFilterLevel(LogLevel::warning);
            page.setQuery(QStringLiteral("zone"));
            settle(page);
            CALLGRIND_START_INSTRUMENTATION;
            page.setQuery(QString());
            page.setFilterLevel(std::nullopt);
            settle(page);
            CALLGRIND_STOP_INSTRUMENTATION;
        } else {
            std::fprintf(stderr, "unknown step %s\n", step);
            return 2;
        }
        shown = page.shownCount();
    }
    std::printf("step=%s entries=%lld shown=%lld\n", step, qint64(log.entries().size()), shown);
    return 0;
}
