#pragma once

#include "app/util/future.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QMetaObject>

#include <exception>
#include <memory>
#include <thread>
#include <utility>

namespace tallyhorn {

namespace detail {

// Counts a worker from its start until it has handed its result over and let go of its work.
// The first worker under an application makes that application's end wait for every counted one:
// a worker that ran on would post to a freed application, or into the static destructors.
void workerStarted(QCoreApplication* app);
void workerEnded() noexcept;

}  // namespace detail

// Runs `work` on a thread of its own and hands its result (or its failure) back on the event
// loop, so that a long computation keeps the window drawing; runs it at once without an event
// loop. The work must share nothing with the event loop's thread while it runs; what it writes
// to must outlive it (whoever started it waits for it before letting that go).
template <class T, class Work>
Future<T> onWorkerThread(Work work) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) {
        try {
            return Future<T>::ready(work());
        } catch (...) {
            return Future<T>::failed(std::current_exception());
        }
    }
    struct Job {
        Promise<T> promise;
        Work work;
    };
    auto job = std::make_unique<Job>(Job{Promise<T>(), std::move(work)});
    Future<T> future = job->promise.future();
    detail::workerStarted(app);
    try {
        std::thread([job = std::move(job), app]() mutable {
            {
                auto result = std::make_shared<T>();
                std::exception_ptr failure;
                try {
                    *result = job->work();
                } catch (...) {
                    failure = std::current_exception();
                }
                QMetaObject::invokeMethod(app, [promise = job->promise, result, failure]() mutable {
                    if (failure) promise.setError(failure);
                    else promise.setValue(std::move(*result));
                }, Qt::QueuedConnection);
                job.reset();
            }
            detail::workerEnded();
        }).detach();
    } catch (...) {
        detail::workerEnded();
        throw;
    }
    return future;
}

}  // namespace tallyhorn
