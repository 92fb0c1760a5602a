#include <QTemporaryDir>
#include <QTest>
#include <cstring>
#include <vector>

#include "base/heap_trim.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif
#if defined(__linux__)
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace {

#if defined(__linux__)
constexpr size_t kFileBytes = 2 << 20;

char patternAt(size_t i) {
    return char('a' + (i * 7 + i / 4096) % 26);
}

// The resident KiB of the mapping that starts at `at`, from the process's own page map.
long residentKib(const void* at) {
    QFile smaps(QStringLiteral("/proc/self/smaps"));
    if (!smaps.open(QIODevice::ReadOnly | QIODevice::Text)) return -1;
    const QByteArray prefix = QByteArray::number(quintptr(at), 16) + '-';
    bool inside = false;
    // Read whole: a file under /proc has no size, so QFile::atEnd holds from the start.
    for (const QByteArray& line : smaps.readAll().split('\n')) {
        // A mapping's first line starts with its address range; its fields start with "Name:".
        const QByteArray first = line.left(line.indexOf(' '));
        if (first.contains('-'))
            inside = first.startsWith(prefix);
        else if (inside && line.startsWith("Rss:"))
            return line.mid(4).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

#if !defined(__SANITIZE_ADDRESS__)
long residentPagesNow() {
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly)) return -1;
    return statm.readAll().split(' ').value(1).toLong();
}
#endif

void waitForRelease() {
    const int before = heap_trim::releases();
    heap_trim::afterLargeBuffer(heap_trim::kLargeBuffer);
    QTRY_COMPARE(heap_trim::releases(), before + 1);
}
#endif

}  // namespace

class TstHeapTrim : public QObject {
    Q_OBJECT
private slots:
    // As the program does first thing.
    void initTestCase() { heap_trim::tuneAllocator(); }
    // First: the heap must hold no large free chunk yet, which would serve the blocks it asks
    // for whatever the threshold.
    void freedLargeBlocksDoNotMoveTheThreshold();
    void freedHeapPagesGoBack();
    void mappedFilePagesStay();
};

// Many small blocks (a snapshot's models) freed below a block still in use stay the process's
// until the release hands their pages back.
void TstHeapTrim::freedHeapPagesGoBack() {
#if !defined(__GLIBC__) || !defined(__linux__)
    QSKIP("glibc's allocator only");
#elif defined(__SANITIZE_ADDRESS__)
    QSKIP("AddressSanitizer's allocator stands in for glibc's here");
#else
    constexpr size_t kBlocks = 4096;
    constexpr size_t kBlockBytes = 8 * 1024;
    std::vector<void*> blocks(kBlocks);
    for (void*& b : blocks) {
        b = std::malloc(kBlockBytes);
        QVERIFY(b);
        std::memset(b, 1, kBlockBytes);
    }
    void* pin = std::malloc(64);  // keeps the heap's top where it is
    const long held = residentPagesNow();
    for (void* b : blocks) std::free(b);
    QVERIFY(residentPagesNow() > held - 1024);  // freed, still resident
    waitForRelease();
    QVERIFY2(residentPagesNow() < held - 4096, "the freed pages stayed");
    std::free(pin);
#endif
}

// The release gives back what the program freed, never what it maps and reads: a font face's
// pages that it drops come back at the next glyph, and a memory figure taken just after a
// release would count less than the program holds for the rest of the minute.
void TstHeapTrim::mappedFilePagesStay() {
#if !defined(__linux__)
    QSKIP("the page map is read from /proc");
#else
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QFile file(dir.filePath(QStringLiteral("face.ttc")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    QByteArray content(kFileBytes, '\0');
    for (size_t i = 0; i < kFileBytes; ++i) content[i] = patternAt(i);
    QCOMPARE(file.write(content), qint64(kFileBytes));
    file.close();

    const int fd = ::open(QFile::encodeName(file.fileName()).constData(), O_RDONLY);
    QVERIFY(fd >= 0);
    auto* map = static_cast<char*>(mmap(nullptr, kFileBytes, PROT_READ, MAP_PRIVATE, fd, 0));
    ::close(fd);
    QVERIFY(map != MAP_FAILED);
    auto unmap = qScopeGuard([&] { munmap(map, kFileBytes); });
    long sum = 0;
    for (size_t i = 0; i < kFileBytes; i += 4096) sum += map[i];
    QVERIFY(sum > 0);
    QCOMPARE(residentKib(map), long(kFileBytes / 1024));

    waitForRelease();
    QCOMPARE(residentKib(map), long(kFileBytes / 1024));
#endif
}

void TstHeapTrim::freedLargeBlocksDoNotMoveTheThreshold() {
#if !defined(__GLIBC__)
    QSKIP("glibc's allocator only");
#elif defined(__SANITIZE_ADDRESS__)
    QSKIP("AddressSanitizer's allocator stands in for glibc's here");
#else
    // Left alone, glibc would serve a block below the size of the freed one from the heap.
    for (size_t freedBytes : {size_t(4) << 20, size_t(16) << 20}) {
        void* big = std::malloc(freedBytes);
        QVERIFY(big);
        std::memset(big, 1, freedBytes);
        std::free(big);
        const size_t before = mallinfo2().hblkhd;
        void* next = std::malloc(freedBytes / 4);
        QVERIFY(next);
        QVERIFY2(mallinfo2().hblkhd > before, "the block came from the heap");
        std::free(next);
        QCOMPARE(mallinfo2().hblkhd, before);
    }
#endif
}

QTEST_GUILESS_MAIN(TstHeapTrim)
#include "tst_heap_trim.moc"
