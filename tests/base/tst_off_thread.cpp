/*
 * Sends small jobs through offthread::run from coroutines and checks that a job runs on another
 * thread, that the awaiting coroutine continues on the caller's thread, and that an exception
 * crosses back with its own type.
 */
#include <QTest>
#include <QThread>
#include <stdexcept>

#include "base/off_thread.h"
#include "test_util.h"

namespace {

struct Made {
    QThread* ranOn = nullptr;
    QByteArray bytes;
};

QCoro::Task<Made> makeAway(QByteArray seed) {
    // The seed is captured by copy, so the job owns its bytes while another thread reads them.
    auto work = [seed] { return Made{QThread::currentThread(), seed + seed}; };
    QCoro::Task<Made> away = offthread::run(std::move(work));
    Made made = co_await std::move(away);
    co_return made;
}

QCoro::Task<QThread*> resumedOn() {
    co_await offthread::run([] { return 1; });
    co_return QThread::currentThread();
}

QCoro::Task<int> failAway() {
    // A lambda that only throws would deduce void, so the int return type is spelled out.
    co_return co_await offthread::run([]() -> int { throw std::range_error("too far"); });
}

}  // namespace

class TstOffThread : public QObject {
    Q_OBJECT
private slots:
    void runsAwayAndResumesHere() {
        const Made made = awaitTask(makeAway("ab"));
        QVERIFY(made.ranOn != nullptr);
        QVERIFY(made.ranOn != QThread::currentThread());
        QCOMPARE(made.bytes, QByteArray("abab"));
        QCOMPARE(awaitTask(resumedOn()), QThread::currentThread());
    }
    // The caller sees the work's own exception, not a wrapper of the thread pool's.
    void handsBackTheWorksException() {
        bool caught = false;
        try {
            awaitTask(failAway());
        } catch (const std::range_error& e) {
            // Stays false when nothing is thrown, which also fails the test.
            caught = QByteArray(e.what()) == "too far";
        }
        QVERIFY(caught);
    }
};

QTEST_GUILESS_MAIN(TstOffThread)
#include "tst_off_thread.moc"
