#pragma once

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

// Qt headers first (moc reads this header in C++17 mode).
#include "app/util/future.h"
#include "app/util/lifetime.h"
#include "core/social/social_records.h"
#include "ui/widgets/bottom_sheet.h"

#include <optional>
#include <string>
#include <vector>

class QVBoxLayout;

namespace tallyhorn {

// The body of the follow list sheet: the first 50 followers ("followers") or followed users (any
// other kind) of a profile, each row opening that user's public profile. The title shows the
// count the caller knows, whatever the number of rows.
class FollowListContent : public QWidget {
    Q_OBJECT
public:
    FollowListContent(QString userId, QString kind, int count, QWidget* parent = nullptr);

    void setSheet(BottomSheet* sheet) { sheet_ = sheet; }
    bool loading() const { return loading_; }
    const std::optional<std::string>& error() const { return error_; }
    const std::vector<FollowUser>& users() const { return users_; }
    // A row's tap: closes the sheet, then opens the user's profile.
    void openUser(const FollowUser& user);

private:
    Future<void> load();
    void rebuild();

    QString userId_;
    QString kind_;
    std::vector<FollowUser> users_;
    bool loading_ = true;
    std::optional<std::string> error_;
    QVBoxLayout* body_ = nullptr;
    QPointer<BottomSheet> sheet_;
    Lifetime lifetime_;
};

// The avatar text of a follow row: the name's initials, "?" without any.
QString followInitials(const std::string& name);

// Opens the sheet over the window and returns at once.
void showFollowListSheet(int count, const QString& kind, const QString& userId);

}  // namespace tallyhorn
