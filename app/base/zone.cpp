#include "base/zone.h"

#if __has_include(<execinfo.h>)
#include <execinfo.h>
#define VELKARO_HAVE_BACKTRACE 1
#endif

#include "base/app_logger.h"

namespace zone {

QString describe(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

void report(std::exception_ptr error) {
    // The stack of the place that caught the error: where the work was started from is the most
    // useful clue a detached coroutine leaves.
    QString stack;
#if defined(VELKARO_HAVE_BACKTRACE)
    void* frames[32];
    const int n = backtrace(frames, 32);
    if (char** symbols = backtrace_symbols(frames, n)) {
        for (int i = 1; i < n; ++i) {
            if (!stack.isEmpty()) stack += u'\n';
            stack += QString::fromLocal8Bit(symbols[i]);
        }
        free(symbols);
    }
#endif
    AppLogger::captureZoneError(describe(error), stack);
}

}  // namespace zone
