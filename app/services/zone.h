#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <exception>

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

}  // namespace zone
