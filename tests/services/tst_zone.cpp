#include <QTimer>
#include <QtTest>

#include "api/api_exception.h"
#include "services/app_logger.h"
#include "services/zone.h"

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
};

QTEST_GUILESS_MAIN(TestZone)
#include "tst_zone.moc"
