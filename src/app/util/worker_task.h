#pragma once

#include <QtCore/QCoreApplication>
#include <QtCore/QPointer>

#include <exception>
#include <functional>
#include <optional>
#include <thread>
#include <type_traits>
#include <utility>

#include "app/util/future.h"

namespace tallyhorn {

// Runs `work` on a thread of its own and completes the future on the event loop. The work must
// share nothing with the loop: it gets its inputs by value and hands back a value. Without an
// application object (tests of plain functions) it runs at once on the caller's thread.
template <class T>
Future<T> runOffEventLoop(std::function<T()> work) {
    QPointer<QCoreApplication> app(QCoreApplication::instance());
    if (!app) {
        try {
            if constexpr (std::is_void_v<T>) {
                work();
                return Future<T>::ready();
            } else {
                return Future<T>::ready(work());
            }
        } catch (...) {
            return Future<T>::failed(std::current_exception());
        }
    }
    Promise<T> promise;
    std::thread([promise, work = std::move(work), app]() mutable {
        std::optional<detail::StoredValue<T>> value;
        std::exception_ptr error;
        try {
            if constexpr (std::is_void_v<T>) {
                work();
                value.emplace();
            } else {
                value.emplace(work());
            }
        } catch (...) {
            error = std::current_exception();
        }
        if (!app) return;
        QMetaObject::invokeMethod(
            app.data(),
            [promise, value = std::move(value), error]() mutable {
                if (error) {
                    promise.setError(error);
                } else if constexpr (std::is_void_v<T>) {
                    promise.setValue();
                } else {
                    promise.setValue(std::move(*value));
                }
            },
            Qt::QueuedConnection);
    }).detach();
    return promise.future();
}

}  // namespace tallyhorn
