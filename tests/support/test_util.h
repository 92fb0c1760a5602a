#pragma once

#include <QCoro/QCoroTask>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QProcessEnvironment>
#include <QString>
#include <exception>
#include <optional>

#include "api/api_exception.h"

namespace testutil_detail {

template <typename T>
QCoro::Task<> drive(QCoro::Task<T> task, std::optional<T>* result, std::exception_ptr* error, bool* done,
                    QEventLoop* loop) {
    try {
        result->emplace(co_await std::move(task));
    } catch (...) {
        *error = std::current_exception();
    }
    *done = true;
    loop->quit();
}

inline QCoro::Task<> driveVoid(QCoro::Task<> task, std::exception_ptr* error, bool* done, QEventLoop* loop) {
    try {
        co_await std::move(task);
    } catch (...) {
        *error = std::current_exception();
    }
    *done = true;
    loop->quit();
}

}  // namespace testutil_detail

// Runs a task to its end inside a nested event loop (the fake server runs on the same loop) and
// rethrows what it threw. QCoro::waitFor would hang on a task that throws.
template <typename T>
T awaitTask(QCoro::Task<T>&& task) {
    QEventLoop loop;
    bool done = false;
    std::exception_ptr error;
    if constexpr (std::is_void_v<T>) {
        testutil_detail::driveVoid(std::move(task), &error, &done, &loop);
        if (!done) loop.exec();
        if (error) std::rethrow_exception(error);
    } else {
        std::optional<T> result;
        testutil_detail::drive(std::move(task), &result, &error, &done, &loop);
        if (!done) loop.exec();
        if (error) std::rethrow_exception(error);
        return std::move(*result);
    }
}

// How a task that runs on its own ended: `done` once it has, with the ApiException text it ended
// with (or "other error"). For tests that must see a call end without waiting on it.
struct TaskEnd {
    bool done = false;
    std::optional<QString> error;
};

namespace testutil_detail {
template <typename T>
QCoro::Task<> record(QCoro::Task<T> task, TaskEnd* end) {
    try {
        co_await std::move(task);
    } catch (const ApiException& e) {
        end->error = e.message();
    } catch (...) {
        end->error = QStringLiteral("other error");
    }
    end->done = true;
}
}  // namespace testutil_detail

// Starts `task`; `end` (which must outlive it) tells when and how it ended.
template <typename T>
void watchTask(QCoro::Task<T>&& task, TaskEnd* end) {
    testutil_detail::record(std::move(task), end);
}

// The ApiException text a task ends with, or absent when it succeeds.
template <typename T>
std::optional<QString> apiErrorOf(QCoro::Task<T>&& task) {
    try {
        awaitTask(std::move(task));
    } catch (const ApiException& e) {
        return e.message();
    }
    return std::nullopt;
}

// The environment for starting the program as a new user whose home folder is `home` (given a
// Documents folder), on the offscreen platform.
inline QProcessEnvironment freshUserEnvironment(const QString& home) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    QDir(home).mkpath(QStringLiteral("Documents"));
    return env;
}

// The text of a UTF-8 file, or "" when it cannot be read.
inline QString fileText(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}
