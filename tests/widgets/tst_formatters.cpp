/*
 * Checks the text helpers for times and the parser for mark colours, with tables of inputs and
 * expected results. Each `_data` slot fills the table for the slot of the same name, which runs
 * once per row. The relative times take a fixed "now" as an argument and the time zone is set to
 * UTC up front, so the results do not depend on when or where the test runs.
 */
#include <QDateTime>
#include <QTest>
#include <ctime>

#include "helpers/formatters.h"

namespace {
constexpr qint64 kNow = 1'720'000'000'000;  // any fixed instant
constexpr qint64 kSec = 1000;
constexpr qint64 kMin = 60 * kSec;
constexpr qint64 kHour = 60 * kMin;
}  // namespace

class TestFormatters : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        // Local time is the test's own: UTC.
        qputenv("TZ", "UTC");
        // Makes the C library read the changed TZ; setting the variable alone may leave the old
        // zone in use.
        tzset();
    }

    void fmtTime_data() {
        QTest::addColumn<qint64>("ms");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << qint64(0) << "-";
        QTest::newRow("padded") << QDateTime(QDate(2024, 7, 4), QTime(9, 5), Qt::UTC).toMSecsSinceEpoch()
                                << "07-04 09:05";
        QTest::newRow("two digits") << QDateTime(QDate(2023, 12, 31), QTime(23, 59, 59), Qt::UTC).toMSecsSinceEpoch()
                                    << "12-31 23:59";
        // Only zero stands for "no time". One minute before the epoch is a real instant,
        // 1969-12-31 23:59 in UTC.
        QTest::newRow("negative") << qint64(-kMin) << "12-31 23:59";
    }
    void fmtTime() {
        QFETCH(qint64, ms);
        // The `::` is needed because the slot has the same name as the function under test and
        // would hide it.
        QTEST(::fmtTime(ms), "text");
    }

    void relTime_data() {
        QTest::addColumn<std::optional<qint64>>("ms");
        QTest::addColumn<QString>("text");
        QTest::newRow("none") << std::optional<qint64>() << "-";
        QTest::newRow("zero") << std::optional<qint64>(0) << "-";
        // A single millisecond ahead already gives the wording for the future, while exactly now
        // counts as 0 seconds ago.
        QTest::newRow("future") << std::optional<qint64>(kNow + 1) << "刚刚";
        QTest::newRow("now") << std::optional<qint64>(kNow) << "0秒前";
        QTest::newRow("999 ms") << std::optional<qint64>(kNow - 999) << "0秒前";
        QTest::newRow("59.999 s") << std::optional<qint64>(kNow - 59'999) << "59秒前";
        QTest::newRow("60 s") << std::optional<qint64>(kNow - kMin) << "1分钟前";
        // Units are cut off, not rounded: 59 min 59 s is 3599 s, and 3599 / 60 gives 59.
        QTest::newRow("59 min") << std::optional<qint64>(kNow - 59 * kMin - 59 * kSec) << "59分钟前";
        QTest::newRow("23 h 59 min") << std::optional<qint64>(kNow - 23 * kHour - 59 * kMin) << "23小时前";
        QTest::newRow("24 h") << std::optional<qint64>(kNow - 24 * kHour) << "1天前";
        QTest::newRow("49 h") << std::optional<qint64>(kNow - 49 * kHour) << "2天前";
    }
    void relTime() {
        QFETCH(std::optional<qint64>, ms);
        QTEST(::relTime(ms, kNow), "text");
    }

    void elapsed_data() {
        QTest::addColumn<qint64>("start");
        QTest::addColumn<QString>("text");
        QTest::newRow("no start") << qint64(0) << "";
        QTest::newRow("negative start") << qint64(-5) << "";
        // A start in the future counts as zero seconds instead of giving a negative duration.
        QTest::newRow("future") << kNow + 10 << "0秒";
        QTest::newRow("42 s") << kNow - 42 * kSec << "42秒";
        QTest::newRow("59.999 s") << kNow - 59'999 << "59秒";
        // 725 = 12 * 60 + 5. From one hour on the seconds are dropped, as the next rows show.
        QTest::newRow("725 s") << kNow - 725 * kSec << "12分5秒";
        QTest::newRow("1 h") << kNow - kHour << "1时0分";
        QTest::newRow("127 min") << kNow - 127 * kMin << "2时7分";
    }
    void elapsed() {
        QFETCH(qint64, start);
        QTEST(::elapsed(start, kNow), "text");
    }

    void markColor_data() {
        QTest::addColumn<std::optional<QString>>("text");
        QTest::addColumn<std::optional<QColor>>("color");
        using T = std::optional<QString>;
        using C = std::optional<QColor>;
        QTest::newRow("none") << T() << C();
        QTest::newRow("empty") << T(QString()) << C();
        QTest::newRow("blanks") << T(QStringLiteral("   ")) << C();
        QTest::newRow("short form") << T(QStringLiteral("#123")) << C();
        // One hash is dropped wherever it stands, leaving 123456. Six digits get full opacity;
        // eight carry their own alpha in front.
        QTest::newRow("hash anywhere") << T(QStringLiteral("12#3456")) << C(QColor::fromRgba(0xFF123456));
        QTest::newRow("hash and blanks") << T(QStringLiteral("  #ff8800 ")) << C(QColor::fromRgba(0xFFFF8800));
        QTest::newRow("six digits") << T(QStringLiteral("aBcDeF")) << C(QColor::fromRgba(0xFFABCDEF));
        QTest::newRow("eight digits") << T(QStringLiteral("#80FF0000")) << C(QColor::fromRgba(0x80FF0000));
        QTest::newRow("transparent") << T(QStringLiteral("00112233")) << C(QColor::fromRgba(0x00112233));
        QTest::newRow("not hex") << T(QStringLiteral("zzzzzz")) << C();
        // This and the next row have an accepted length, six and eight characters, so length alone
        // cannot reject them: every character must be a hex digit.
        QTest::newRow("sign") << T(QStringLiteral("+12345")) << C();
        QTest::newRow("0x prefix") << T(QStringLiteral("0x123456")) << C();
        QTest::newRow("two hashes") << T(QStringLiteral("##123456")) << C();
        QTest::newRow("seven digits") << T(QStringLiteral("1234567")) << C();
    }
    void markColor() {
        QFETCH(std::optional<QString>, text);
        QFETCH(std::optional<QColor>, color);
        const auto got = markColorOf(text);
        // A mismatch here ends the slot, so `got` is known to hold a colour when the next line
        // reads it.
        QCOMPARE(got.has_value(), color.has_value());
        if (color) QCOMPARE(got->rgba(), color->rgba());
    }
};

QTEST_GUILESS_MAIN(TestFormatters)
#include "tst_formatters.moc"
