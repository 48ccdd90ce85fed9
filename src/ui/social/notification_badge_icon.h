#pragma once

#include <QtWidgets/QWidget>

// Qt headers first (moc reads this header in C++17 mode).
#include "app/util/future.h"
#include "app/util/lifetime.h"

#include <nlohmann/json_fwd.hpp>

#include <chrono>
#include <functional>
#include <optional>

class QLabel;
class QTimer;
class QToolButton;

namespace tallyhorn {

class BottomSheet;

// The bell of the app bars: hidden unless a non-anonymous user was signed in when it first
// appeared; then it shows the unread count (refreshed every 10 seconds) and opens the
// notifications sheet.
class NotificationBadgeIcon : public QWidget {
    Q_OBJECT
public:
    static constexpr std::chrono::seconds kPollInterval{10};

    // `currentUser` gives the signed-in user's record; the identity client's by default.
    using UserSource = std::function<Future<std::optional<nlohmann::ordered_json>>()>;
    explicit NotificationBadgeIcon(UserSource currentUser = {}, QWidget* parent = nullptr);
    ~NotificationBadgeIcon() override;

    bool isSignedIn() const { return signedIn_; }
    int unreadCount() const { return unreadCount_; }
    QToolButton* button() const { return button_; }
    // "7", "99", "99+" from 100 on; empty for none.
    static QString pillText(int count);

    Future<void> loadUnreadCount();
    BottomSheet* openSheet();

    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    Future<void> checkAuth(UserSource currentUser);
    void showCount(int count);
    void placePill();

    int unreadCount_ = 0;
    bool signedIn_ = false;
    QToolButton* button_ = nullptr;
    QLabel* pill_ = nullptr;
    QTimer* pollTimer_ = nullptr;
    Lifetime lifetime_;
};

}  // namespace tallyhorn
