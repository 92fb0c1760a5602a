#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <exception>

class QEvent;
class QObject;

// The guarded zone: asynchronous work that nobody awaits is started through launch(), so an
// error escaping it is logged as fatal (tag "Zone") and kept in the crash record instead of
// vanishing inside a detached coroutine.
namespace zone {

QString describe(std::exception_ptr error);
void report(std::exception_ptr error);

template <typename T>
QCoro::Task<> guard(QCoro::Task<T> task) {
    try {
        co_await std::move(task);
    } catch (...) {
        report(std::current_exception());
    }
}

template <typename T>
void launch(QCoro::Task<T>&& task) {
    guard(std::move(task));  // starts at once; the frame frees itself when it ends
}

// The other half of the zone, for the event loop: an exception thrown out of an event handler or
// a slot is reported like one escaping detached work, and the loop goes on. `App` is the
// application class (QApplication for the program, QCoreApplication for core tests).
template <typename App>
class GuardedApp : public App {
public:
    using App::App;
    bool notify(QObject* receiver, QEvent* event) override {
        try {
            return App::notify(receiver, event);
        } catch (...) {
            report(std::current_exception());
            return false;
        }
    }
};

}  // namespace zone
