#pragma once

#include "app/util/future.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QMetaObject>

#include <exception>
#include <memory>
#include <thread>
#include <utility>

namespace tallyhorn {

// Runs `work` on a thread of its own and hands its result (or its failure) back on the event
// loop, so that a long computation keeps the window drawing; runs it at once without an event
// loop. The work must share nothing with the event loop's thread while it runs.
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
    Promise<T> promise;
    std::thread([promise, work = std::move(work), app]() mutable {
        auto result = std::make_shared<T>();
        std::exception_ptr failure;
        try {
            *result = work();
        } catch (...) {
            failure = std::current_exception();
        }
        QMetaObject::invokeMethod(app, [promise, result, failure]() mutable {
            if (failure) promise.setError(failure);
            else promise.setValue(std::move(*result));
        }, Qt::QueuedConnection);
    }).detach();
    return promise.future();
}

}  // namespace tallyhorn
