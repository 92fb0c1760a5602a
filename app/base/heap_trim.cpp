#include "base/heap_trim.h"

#include <QCoreApplication>
#include <QTimer>

#if defined(__GLIBC__)
#include <malloc.h>
#endif
#if defined(__linux__)
#include <sys/mman.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#endif

namespace heap_trim {

namespace {

// Late enough that the models and the page built from the buffer are done with their temporaries.
constexpr int kDelayMs = 1000;
bool pending = false;
int released = 0;

#if defined(__linux__)
bool isFontFile(const char* path) {
    const char* dot = std::strrchr(path, '.');
    if (!dot) return false;
    for (const char* ext : {".ttf", ".otf", ".ttc", ".otc"})
        if (strcasecmp(dot, ext) == 0) return true;
    return false;
}

// FreeType reads a face through a private read-only mapping of its file. Each glyph it loads
// faults in 64 KB of the file around it, so the two CJK faces left about 11 MB of the program's
// resident pages mapped where the glyphs drawn need well under one: the toolkit keeps the glyphs
// it drew as images and goes back to the file only for new ones. Unmapping those pages costs no
// I/O (they stay in the page cache) and a later glyph maps what it needs again. A mapping that
// is writable, or holds a private copy of any page (Anonymous in smaps: it was written before
// it became read-only), is left alone: its pages are not the file's.
void releaseFontPages() {
    std::FILE* smaps = std::fopen("/proc/self/smaps", "re");
    if (!smaps) return;
    unsigned long start = 0, end = 0;
    bool candidate = false;
    char line[4096];
    while (std::fgets(line, sizeof line, smaps)) {
        unsigned long a = 0, b = 0;
        char perms[5] = {};
        int pathAt = 0;
        if (std::sscanf(line, "%lx-%lx %4s %*s %*s %*s %n", &a, &b, perms, &pathAt) >= 3 && pathAt > 0) {
            line[std::strcspn(line, "\n")] = '\0';
            start = a;
            end = b;
            candidate = perms[1] == '-' && perms[3] == 'p' && line[pathAt] == '/' && isFontFile(line + pathAt);
            continue;
        }
        unsigned long anonymousKb = 0;
        if (!candidate || std::sscanf(line, "Anonymous: %lu", &anonymousKb) != 1) continue;
        candidate = false;
        if (anonymousKb == 0) madvise(reinterpret_cast<void*>(start), end - start, MADV_DONTNEED);
    }
    std::fclose(smaps);
}

// The process's resident pages of files and shared memory, from a counter (statm's third field),
// or -1.
long residentFilePages() {
    std::FILE* statm = std::fopen("/proc/self/statm", "re");
    if (!statm) return -1;
    long size = 0, resident = 0, shared = -1;
    if (std::fscanf(statm, "%ld %ld %ld", &size, &resident, &shared) != 3) shared = -1;
    std::fclose(statm);
    return shared;
}

// Reading smaps walks every page table of the process (about 10 ms idle on the dashboard), so the
// fonts are looked at again only once that many file pages (512 KB) came in since they last were.
constexpr long kFileGrowthPages = 128;
long filePagesMark = 0;

void releaseFontPagesIfGrown() {
    const long now = residentFilePages();
    if (now >= 0 && now < filePagesMark + kFileGrowthPages) {
        filePagesMark = std::min(filePagesMark, now);
        return;
    }
    releaseFontPages();
    filePagesMark = residentFilePages();
}
#endif

void release() {
    pending = false;
    ++released;
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
#if defined(__linux__)
    releaseFontPagesIfGrown();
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
