/*
 * Keeps one process-wide set of hooks, created on first use, and routes each home screen message
 * to the installed messages hook or, without one, to AppSnackbar by its kind.
 */
#include "ui/library/home/home_hooks.h"

#include "core/util/log.h"
#include "ui/base/app_snackbar.h"

namespace tallyhorn {

HomeHooks& HomeHooks::shared() {
    static HomeHooks hooks;
    return hooks;
}

void HomeHooks::reset() { shared() = HomeHooks{}; }

void HomeHooks::post(const QString& kind, const QString& title, const QString& message) const {
    if (messages) return messages(kind, title, message);
    if (kind == QLatin1String("error")) AppSnackbar::error(title, message);
    else if (kind == QLatin1String("show")) AppSnackbar::show(title, message);
    else AppSnackbar::plain(title, message);
}

}  // namespace tallyhorn
