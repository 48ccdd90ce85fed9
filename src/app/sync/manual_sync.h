#pragma once

#include "app/util/clock.h"
#include "app/util/future.h"
#include "app/util/lifetime.h"

#include <QtCore/QMetaObject>
#include <QtCore/QString>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tallyhorn {

class ListSyncService;

// The sync the user asks for in the settings: a progress dialog that says what is happening, a
// 20-second limit on the preparation, and exactly one closing notice that tells success or the
// kind of failure. The dialog and the notices are the caller's (the screen's) to draw.
class ManualSync {
public:
    struct Ui {
        std::function<void()> openDialog;
        std::function<void()> closeDialog;  // may be called more than once
        std::function<void(const QString&)> setStatus;
        // kind: "success" or "error"
        std::function<void(const QString& kind, const QString& title, const QString& message, std::chrono::milliseconds)> notify;
    };
    struct Dependencies {
        ListSyncService* sync = nullptr;
        Clock* clock = nullptr;  // else Clock::system()
        std::function<Future<bool>()> isOnline;
        std::function<Future<std::optional<std::string>>(bool force)> refreshToken;
        Ui ui;
    };

    static constexpr std::chrono::seconds kPreparationLimit{20};

    explicit ManualSync(Dependencies deps);
    ~ManualSync();

    // True when the full sync ended without an error; never fails.
    Future<bool> run();
    const QString& status() const { return status_; }
    bool done() const { return done_; }

private:
    void setStatus(const QString& text);
    void finishObservers();

    Dependencies deps_;
    QString status_;
    bool done_ = false;
    std::optional<Clock::TimerId> timer_;
    std::vector<QMetaObject::Connection> observers_;
    Lifetime lifetime_;
};

}  // namespace tallyhorn
