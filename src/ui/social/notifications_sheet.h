#pragma once

#include <QtWidgets/QWidget>

// Qt headers first (moc reads this header in C++17 mode).
#include "app/util/future.h"
#include "app/util/lifetime.h"
#include "core/social/social_records.h"

#include <QtCore/QPointer>
#include <QtCore/QVariantMap>
#include "ui/widgets/bottom_sheet.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QVBoxLayout;

namespace tallyhorn {


// The body of the notifications sheet: loads the latest 50 notifications once, marks them all
// read on the server, lists them and opens what each is about.
class NotificationsSheetContent : public QWidget {
    Q_OBJECT
public:
    static constexpr int kLimit = 50;

    // `onMarkedRead` runs once the list has loaded (before the server confirms the marking).
    // Opens a route with its arguments; NavigationService::toNamed by default.
    using Navigate = std::function<void(const QString& route, const QVariantMap& arguments)>;

    explicit NotificationsSheetContent(std::function<void()> onMarkedRead, Navigate navigate = {}, QWidget* parent = nullptr);
    ~NotificationsSheetContent() override;

    void setSheet(BottomSheet* sheet) { sheet_ = sheet; }
    bool loading() const { return loading_; }
    const std::optional<std::string>& error() const { return error_; }
    const std::optional<std::vector<ProfileNotification>>& notifications() const { return notifications_; }

    // Closes the sheet, then opens the follower's profile or the post.
    void openEntry(const ProfileNotification& notification);

private:
    Future<void> loadAndMarkRead();
    void rebuild();
    QWidget* buildEntry(const ProfileNotification& notification);

    std::function<void()> onMarkedRead_;
    Navigate navigate_;
    std::optional<std::vector<ProfileNotification>> notifications_;
    bool loading_ = true;
    std::optional<std::string> error_;
    QVBoxLayout* body_ = nullptr;
    QPointer<BottomSheet> sheet_;
    Lifetime lifetime_;
};

// Opens the sheet over the window (at 0.6 of its height) and returns at once.
BottomSheet* showNotificationsSheet(std::function<void()> onMarkedRead, NotificationsSheetContent::Navigate navigate = {});

}  // namespace tallyhorn
