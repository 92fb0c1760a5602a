#pragma once

#include <QCoroFuture>
#include <QFuture>
#include <QPromise>
#include <QThreadPool>
#include <QCoro/QCoroTask>
#include <exception>
#include <memory>
#include <type_traits>
#include <utility>
#include <variant>

// Work too large for the window's thread (parsing a snapshot of megabytes, converting it into
// models) runs on the toolkit's thread pool; the awaiting coroutine resumes on its own thread with
// the result, or with the exception the work threw, unchanged. The work must own everything it
// touches (take it by value): the caller goes on while it runs. What it returns is handed over
// whole, so readers on the calling thread never see half of it. A capturing lambda goes into a
// local first (g++ 12 destroys a capturing temporary inside a co_await expression twice):
//     auto work = [bytes] { return parse(bytes); };
//     QCoro::Task<Parsed> away = offthread::run(std::move(work));
//     Parsed parsed = co_await std::move(away);
namespace offthread {

template <typename F>
using ResultOf = std::invoke_result_t<F&>;

template <typename F>
QCoro::Task<ResultOf<F>> run(F work) {
    using R = ResultOf<F>;
    static_assert(!std::is_void_v<R>, "the work hands back what it made");
    using Outcome = std::variant<R, std::exception_ptr>;
    auto promise = std::make_shared<QPromise<Outcome>>();
    QFuture<Outcome> future = promise->future();
    promise->start();
    QThreadPool::globalInstance()->start([promise, work = std::move(work)]() mutable {
        try {
            promise->addResult(Outcome(std::in_place_index<0>, work()));
        } catch (...) {
            promise->addResult(Outcome(std::in_place_index<1>, std::current_exception()));
        }
        promise->finish();
    });
    Outcome outcome = co_await future;
    if (outcome.index() == 1) std::rethrow_exception(std::get<1>(outcome));
    co_return std::move(std::get<0>(outcome));
}

}  // namespace offthread
