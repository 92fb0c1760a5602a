#include <QTimer>
#include <QtTest>

#include "api/api_exception.h"
#include "base/app_logger.h"
#include "base/zone.h"

#include <QCoroTimer>

namespace {

QCoro::Task<int> failLater(int* reached) {
    co_await QCoro::sleepFor(std::chrono::milliseconds(1));
    *reached = 1;
    throw ApiException(QStringLiteral("服务器内部错误"));
}

}  // namespace

class TestZone : public QObject {
    Q_OBJECT
private slots:
    // Work that nobody awaits must not lose its error: it lands in the log as fatal "Zone".
    void escapingErrorsAreLogged() {
        int reached = 0;
        const auto before = AppLogger::instance().entries().size();
        zone::launch(failLater(&reached));
        QTRY_COMPARE(reached, 1);
        QTRY_COMPARE(AppLogger::instance().entries().size(), before + 1);
        const LogEntry e = AppLogger::instance().entries().last();
        QCOMPARE(e.level, LogLevel::fatal);
        QCOMPARE(e.tag, QStringLiteral("Zone"));
        QVERIFY(e.message.contains(QStringLiteral("服务器内部错误")));
    }

    // An exception out of a slot reaches the log as fatal "Zone"; the loop goes on with the next
    // event.
    void escapingSlotErrorsAreLoggedAndTheLoopGoesOn() {
        const auto before = AppLogger::instance().entries().size();
        bool later = false;
        QTimer::singleShot(0, this, [] { throw std::runtime_error("槽函数出错"); });
        QTimer::singleShot(10, this, [&later] { later = true; });
        QTRY_VERIFY(later);
        QCOMPARE(AppLogger::instance().entries().size(), before + 1);
        const LogEntry e = AppLogger::instance().entries().last();
        QCOMPARE(e.level, LogLevel::fatal);
        QCOMPARE(e.tag, QStringLiteral("Zone"));
        QVERIFY(e.message.contains(QStringLiteral("槽函数出错")));
    }
};

int main(int argc, char** argv) {
    // The program's event loop guard, over the core application the core tests run with.
    zone::GuardedApp<QCoreApplication> app(argc, argv);
    TestZone test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_zone.moc"
