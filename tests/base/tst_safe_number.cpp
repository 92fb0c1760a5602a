// The saturating arithmetic every reader of outside numbers goes through: the ends of the type,
// NaN and the infinities, and the exact bounds of a real converted to a 64-bit integer.
#include "base/safe_number.h"

#include <QtTest>

class TestSafeNumber : public QObject {
    Q_OBJECT
private slots:
    void wholeArithmetic_data() {
        QTest::addColumn<char>("op");
        QTest::addColumn<qint64>("a");
        QTest::addColumn<qint64>("b");
        QTest::addColumn<qint64>("expected");
        // Below the 64-bit maximum of about 9.22e18, so each operand fits, while the sum of two,
        // 18.2e18, does not.
        const qint64 big = 9'100'000'000'000'000'000;
        QTest::newRow("plain sum") << '+' << qint64(3) << qint64(4) << qint64(7);
        QTest::newRow("wins and losses of 9.1e18") << '+' << big << big << safe::kMax;
        QTest::newRow("negative sum") << '+' << -big << -big << safe::kMin;
        QTest::newRow("difference across zero") << '-' << big << -big << safe::kMax;
        QTest::newRow("difference below") << '-' << -big << big << safe::kMin;
        QTest::newRow("min minus one") << '-' << safe::kMin << qint64(1) << safe::kMin;
        // The product is about 1.8e20, some twenty times the maximum, so it is held at kMax.
        QTest::newRow("seconds to ms") << '*' << qint64(179735234210000115) << qint64(1000) << safe::kMax;
        QTest::newRow("negative product") << '*' << qint64(-179735234210000115) << qint64(1000) << safe::kMin;
        QTest::newRow("minutes to s") << '*' << qint64(30) << qint64(60) << qint64(1800);
        // The one product with -1 that overflows: negating -2^63 gives 2^63, one more than kMax.
        QTest::newRow("min times -1") << '*' << safe::kMin << qint64(-1) << safe::kMax;
    }
    void wholeArithmetic() {
        QFETCH(char, op);
        QFETCH(qint64, a);
        QFETCH(qint64, b);
        QFETCH(qint64, expected);
        // Any op other than '+' and '-' is taken as a product, so a new operator needs its own
        // branch here.
        const qint64 got = op == '+' ? safe::add(a, b) : op == '-' ? safe::sub(a, b) : safe::mul(a, b);
        QCOMPARE(got, expected);
    }

    void realToWhole_data() {
        QTest::addColumn<double>("d");
        QTest::addColumn<bool>("fits");
        QTest::addColumn<qint64>("clamped");
        QTest::addColumn<qint64>("rounded");
        const double inf = std::numeric_limits<double>::infinity();
        // Clamping drops the fraction towards zero, while rounding takes a half away from zero:
        // 8.5 gives 8 and 9, and -8.5 gives -8 and -9.
        QTest::newRow("fraction") << 8.5 << true << qint64(8) << qint64(9);
        QTest::newRow("negative fraction") << -8.5 << true << qint64(-8) << qint64(-9);
        QTest::newRow("1e300") << 1e300 << false << safe::kMax << safe::kMax;
        QTest::newRow("-1e300") << -1e300 << false << safe::kMin << safe::kMin;
        QTest::newRow("1.7e118") << 1.7e118 << false << safe::kMax << safe::kMax;
        // A double holds 2^63 exactly but not kMax, which is 2^63 - 1 and becomes 2^63 when
        // converted. A bound written as d <= double(kMax) would therefore let this value in.
        QTest::newRow("2^63 is out") << 9223372036854775808.0 << false << safe::kMax << safe::kMax;
        QTest::newRow("-2^63 is in") << -9223372036854775808.0 << true << safe::kMin << safe::kMin;
        // Doubles just below 2^63 lie 1024 apart, so this is 2^63 - 1024, the last one that fits.
        QTest::newRow("largest below 2^63") << 9223372036854774784.0 << true << qint64(9223372036854774784)
                                            << qint64(9223372036854774784);
        QTest::newRow("infinity") << inf << false << safe::kMax << safe::kMax;
        QTest::newRow("-infinity") << -inf << false << safe::kMin << safe::kMin;
        // NaN has no nearer end to clamp to, so both conversions give 0 and toInt64 gives no
        // value.
        QTest::newRow("NaN") << std::nan("") << false << qint64(0) << qint64(0);
    }
    void realToWhole() {
        QFETCH(double, d);
        QFETCH(bool, fits);
        QFETCH(qint64, clamped);
        QFETCH(qint64, rounded);
        QCOMPARE(safe::toInt64(d).has_value(), fits);
        QCOMPARE(safe::clampInt64(d), clamped);
        QCOMPARE(safe::roundInt64(d), rounded);
    }

    void toInt() {
        QCOMPARE(safe::clampInt(qint64(5'000'000'000)), std::numeric_limits<int>::max());
        QCOMPARE(safe::clampInt(qint64(-5'000'000'000)), std::numeric_limits<int>::min());
        QCOMPARE(safe::clampInt(3e8), 300'000'000);
        QCOMPARE(safe::clampInt(1e300), std::numeric_limits<int>::max());
        // The second argument is the result for NaN, shown with -1 to tell it from a plain 0.
        QCOMPARE(safe::clampInt(std::nan(""), -1), -1);
    }
};

QTEST_APPLESS_MAIN(TestSafeNumber)
#include "tst_safe_number.moc"
