/*
 * Builds coloured messages and hands them to the snackbar queue of the current AppRoot. The root
 * is looked up on each call, so before it exists or after it is gone, posting and dismissing do
 * nothing and isActive() is false.
 */
#include "ui/base/app_snackbar.h"

#include "ui/theme/app_colors.h"
#include "ui/base/app_root.h"
#include "ui/base/snackbar_queue.h"

namespace tallyhorn {
namespace {

void post(SnackbarQueue::Message message) {
    try {
        AppRoot* root = AppRoot::current();
        if (!root || !root->snackbars()) return;
        root->snackbars()->show(std::move(message));
    } catch (...) {
        // A message that cannot be shown is dropped; callers never see a failure.
    }
}

}  // namespace

void AppSnackbar::show(const QString& title, const QString& message, std::chrono::milliseconds duration) {
    post({title, message, AppColors::cardBackground(), AppColors::primaryText(), AppColors::cardBorder(), duration});
}

void AppSnackbar::error(const QString& title, const QString& message, std::chrono::milliseconds duration) {
    // The invalid QColor() is passed where show() gives a border colour.
    post({title, message, AppColors::errorBackground(), AppColors::errorText(), QColor(), duration});
}

void AppSnackbar::plain(const QString& title, const QString& message, std::chrono::milliseconds duration) {
    // These colours are fixed, dark grey with white text, so a palette switch does not affect
    // them.
    post({title, message, QColor(0xFF323232), QColor(Qt::white), QColor(), duration});
}

bool AppSnackbar::isActive() {
    AppRoot* root = AppRoot::current();
    return root && root->snackbars() && root->snackbars()->isActive();
}

void AppSnackbar::dismissAll() {
    if (AppRoot* root = AppRoot::current(); root && root->snackbars()) root->snackbars()->dismissAll();
}

}  // namespace tallyhorn
