#include <QTemporaryDir>
#include <QTest>
#include <cstring>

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
// The pages a written mapping writes to; the rest is only read.
constexpr size_t kWrittenBytes = kFileBytes / 2;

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
#if defined(__linux__)
    // With nothing of a row mapped: what the last row left resident is no longer counted as new.
    void init() {
        waitForRelease();
    }
#endif
    void fontPagesGoBackUnlessTheyAreThePrograms_data();
    void fontPagesGoBackUnlessTheyAreThePrograms();
    void freedLargeBlocksDoNotMoveTheThreshold();
};

void TstHeapTrim::fontPagesGoBackUnlessTheyAreThePrograms_data() {
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<bool>("writtenBeforeReadOnly");
    QTest::addColumn<bool>("keepWritable");
    QTest::addColumn<bool>("released");
    QTest::newRow("a face") << "face.ttc" << false << false << true;
    QTest::newRow("upper-case extension") << "FACE.OTF" << false << false << true;
    QTest::newRow("not a font") << "rooms.json" << false << false << false;
    QTest::newRow("no extension") << "ttf" << false << false << false;
    QTest::newRow("written, then read-only") << "face.ttf" << true << false << false;
    QTest::newRow("writable") << "face.otc" << true << true << false;
}

void TstHeapTrim::fontPagesGoBackUnlessTheyAreThePrograms() {
#if !defined(__linux__)
    QSKIP("font files are mapped this way on Linux");
#else
    QFETCH(QString, fileName);
    QFETCH(bool, writtenBeforeReadOnly);
    QFETCH(bool, keepWritable);
    QFETCH(bool, released);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QFile file(dir.filePath(fileName));
    QVERIFY(file.open(QIODevice::WriteOnly));
    QByteArray content(kFileBytes, '\0');
    for (size_t i = 0; i < kFileBytes; ++i) content[i] = patternAt(i);
    QCOMPARE(file.write(content), qint64(kFileBytes));
    file.close();

    const int fd = ::open(QFile::encodeName(file.fileName()).constData(), O_RDONLY);
    QVERIFY(fd >= 0);
    const int prot = writtenBeforeReadOnly ? PROT_READ | PROT_WRITE : PROT_READ;
    auto* map = static_cast<char*>(mmap(nullptr, kFileBytes, prot, MAP_PRIVATE, fd, 0));
    ::close(fd);
    QVERIFY(map != MAP_FAILED);
    auto unmap = qScopeGuard([&] { munmap(map, kFileBytes); });

    // Every page read (or, for the program's own copy, written) and resident.
    long sum = 0;
    for (size_t i = 0; i < kFileBytes; i += 4096) {
        if (writtenBeforeReadOnly && i < kWrittenBytes) map[i] = 'Z';
        sum += map[i];
    }
    QVERIFY(sum > 0);
    if (writtenBeforeReadOnly && !keepWritable) QCOMPARE(mprotect(map, kFileBytes, PROT_READ), 0);
    QCOMPARE(residentKib(map), long(kFileBytes / 1024));

    waitForRelease();

    if (released)
        QCOMPARE(residentKib(map), 0L);
    else
        QCOMPARE(residentKib(map), long(kFileBytes / 1024));
    // What the mapping reads is the same either way: the file, or what the program wrote.
    for (size_t i = 0; i < kFileBytes; ++i) {
        const char want = writtenBeforeReadOnly && i < kWrittenBytes && i % 4096 == 0 ? 'Z' : patternAt(i);
        if (map[i] != want) QFAIL(qPrintable(QStringLiteral("byte %1 changed").arg(i)));
    }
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
