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
    // Gives back the free pages inside every arena (the pool threads' too, where snapshots are
    // read), not only the top of the main heap.
    malloc_trim(0);
#endif
}

}  // namespace

void tuneAllocator() {
#if defined(__GLIBC__)
    // glibc raises its mmap threshold to the size of every mmapped block freed, up to 32 MB: after
    // the first snapshot, the next ones and their parses were carved out of the heap, where the
    // rooms' data allocated in between pinned their pages. Setting the thresholds turns that off.
    mallopt(M_MMAP_THRESHOLD, kOwnPagesFrom);
    mallopt(M_TRIM_THRESHOLD, kOwnPagesFrom);
#endif
}

void afterLargeBuffer(qint64 bytes) {
    if (bytes < kLargeBuffer || pending || !QCoreApplication::instance()) return;
    pending = true;
    QTimer::singleShot(kDelayMs, QCoreApplication::instance(), &release);
}

int releases() {
    return released;
}

}  // namespace heap_trim
