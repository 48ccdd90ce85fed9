/*
 * Shows a bell with an unread count for a signed-in user and takes up no space for anyone else.
 * The constructor builds the widgets hidden and starts checkAuth(), which on success reveals the
 * bell and starts a timer. Each tick runs loadUnreadCount(), whose result goes through
 * showCount(), the one place that updates the number, the pill and its position. Opening the
 * notifications sheet passes it a callback that sets the count back to zero.
 */
#include "ui/social/notification_badge_icon.h"

#include "app/base/service_registry.h"
#include "app/social/public_profile_api_service.h"
#include "app/util/error_text.h"
#include "core/util/log.h"
#include "ui/theme/app_colors.h"
#include "ui/theme/app_icons.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/text_style.h"
#include "ui/social/notifications_sheet.h"
#include "ui/social/profile_post_card.h"

#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtWidgets/QLabel>
#include <QtWidgets/QToolButton>
#include <nlohmann/json.hpp>

namespace tallyhorn {

NotificationBadgeIcon::NotificationBadgeIcon(UserSource currentUser, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("notificationBadge"));
    button_ = new QToolButton(this);
    button_->setObjectName(QStringLiteral("notificationBell"));
    button_->setToolTip(QStringLiteral("Notifications"));
    button_->setAutoRaise(true);
    AppIcons::attach(button_, QStringLiteral("bell-outline"), [] { return AppColors::primaryText(); }, QStringLiteral("Notifications"));
    connect(button_, &QToolButton::clicked, this, [this] { openSheet(); });
    pill_ = new QLabel(this);
    pill_->setObjectName(QStringLiteral("notificationCount"));
    pill_->setAlignment(Qt::AlignCenter);
    // The pill is created after the button and so lies above it; clicks on the overlap must pass
    // through to the bell.
    pill_->setAttribute(Qt::WA_TransparentForMouseEvents);
    TextStyle::apply(pill_, 10, QFont::DemiBold);
    AppTheme::styleWith(pill_, [] {
        return QStringLiteral("QLabel { background: %1; color: white; border-radius: 8px; padding: 0 4px; }")
            .arg(AppTheme::css(AppColors::accentColor()));
    });
    pill_->hide();
    setVisible(false);  // until a signed-in user is found
    checkAuth(currentUser ? std::move(currentUser) : UserSource([] { return currentIdentityUser(); })).detach();
}

NotificationBadgeIcon::~NotificationBadgeIcon() = default;

QString NotificationBadgeIcon::pillText(int count) {
    if (count <= 0) return {};
    return count >= 100 ? QStringLiteral("99+") : QString::number(count);
}

QSize NotificationBadgeIcon::sizeHint() const {
    if (!signedIn_) return {0, 0};
    // The extra 8 by 4 is the room that placePill() leaves at the right and top for the pill to
    // stick out.
    return button_->sizeHint() + QSize(8, 4);
}

void NotificationBadgeIcon::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placePill();
}

void NotificationBadgeIcon::placePill() {
    button_->setGeometry(0, 4, width() - 8, height() - 4);
    pill_->adjustSize();
    // At least as wide as its height of 16, so a single digit sits in a circle. In a badge 40 wide
    // the button spans 0 to 32 and a pill of 16 starts at 24.
    const int w = std::max(16, pill_->sizeHint().width());
    pill_->setGeometry(width() - w, 0, w, 16);
}

// The account is read once: a later change of account is seen by the next badge built.
Future<void> NotificationBadgeIcon::checkAuth(UserSource currentUser) {
    try {
        // The source is a by-value parameter, so it stays in the coroutine frame after the
        // constructor has returned.
        auto reading = currentUser();
        const std::optional<nlohmann::ordered_json> user = co_await lifetime_.guard(reading);
        if (!user || !user->is_object()) co_return;
        // Only a boolean true counts as anonymous. A record without the field, or with another
        // type in it, is treated as signed in.
        if (auto anonymous = user->find("isAnonymous"); anonymous != user->end() && anonymous->is_boolean() && anonymous->get<bool>())
            co_return;
    } catch (...) {
        rethrowIfOwnerGone();
        co_return;  // the bell stays hidden, as for a signed-out user
    }
    signedIn_ = true;
    setVisible(true);
    // sizeHint() changes from 0 by 0 once signedIn_ is set, and the parent layout has to be told
    // to ask again.
    updateGeometry();
    pollTimer_ = new QTimer(this);
    pollTimer_->setObjectName(QStringLiteral("notificationPoll"));
    pollTimer_->setInterval(kPollInterval);
    connect(pollTimer_, &QTimer::timeout, this, [this] { loadUnreadCount().detach(); });
    pollTimer_->start();
    // The timer first fires after a whole interval, so the first count is fetched here.
    loadUnreadCount().detach();
}

Future<void> NotificationBadgeIcon::loadUnreadCount() {
    if (!signedIn_) co_return;
    PublicProfileApiService* api = ServiceRegistry::shared().find<PublicProfileApiService>();
    if (!api) co_return;
    try {
        // Only unreadCount is used from the reply, so 1 is passed where the sheet passes kLimit.
        auto reading = api->getNotifications(1);
        const NotificationsResponse reply = co_await lifetime_.guard(reading);
        showCount(reply.unreadCount);
    } catch (...) {
        rethrowIfOwnerGone();
        // A failed poll leaves the last count on show, and the next tick tries again.
        Log::debug("NotificationBadge: failed to load unread count: " + describeCurrentError());
    }
}

void NotificationBadgeIcon::showCount(int count) {
    unreadCount_ = count;
    pill_->setText(pillText(count));
    pill_->setVisible(count > 0);
    // Comes after setText(), because the pill's width follows from its text.
    placePill();
}

BottomSheet* NotificationBadgeIcon::openSheet() {
    // The sheet can outlive the badge, so the callback checks a QPointer and does not capture a
    // bare this.
    const QPointer<NotificationBadgeIcon> self(this);
    return showNotificationsSheet([self] {
        if (self) self->showCount(0);
    });
}

}  // namespace tallyhorn
