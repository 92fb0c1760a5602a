#include "base/heap_trim.h"

#include <QCoreApplication>
#include <QTimer>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace heap_trim {

namespace {

// Late enough that the models and the page built from the buffer are done with their temporaries.
constexpr int kDelayMs = 1000;
bool pending = false;
int released = 0;

void release() {
    pending = false;
    ++released;
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

}  // namespace

void afterLargeBuffer(qint64 bytes) {
    if (bytes < kLargeBuffer || pending || !QCoreApplication::instance()) return;
    pending = true;
    QTimer::singleShot(kDelayMs, QCoreApplication::instance(), &release);
}

int releases() {
    return released;
}

}  // namespace heap_trim
