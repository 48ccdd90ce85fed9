/*
 * A list's sync state becomes an icon with a tooltip, and a tap shows the longer text in a
 * snackbar. The badge keeps a copy of the state of its own list: refresh() takes it from the sync
 * service at the start and again on each change of the service's states. describe() turns a state
 * into icon, title and text for both the display and the tap.
 */
#include "ui/drumvale/force/dru_force_sync_badge.h"

#include "app/base/service_registry.h"
#include "ui/theme/app_icons.h"
#include "ui/base/app_snackbar.h"

namespace tallyhorn {

namespace {

// The messages are joined by spaces with the closing sentence last: "A." and "B." give "A. B." and
// then the closing. Without messages only the closing sentence remains.
QString joined(const std::vector<std::string>& messages, const char* closing) {
    QStringList parts;
    for (const std::string& message : messages) parts << QString::fromStdString(message);
    parts << QString::fromLatin1(closing);
    return parts.join(' ');
}

}  // namespace

DruForceSyncBadge::DruForceSyncBadge(std::string listId, QString faction, QColor color, QWidget* parent)
    : QToolButton(parent), listId_(std::move(listId)), faction_(std::move(faction)), color_(std::move(color)) {
    setObjectName(QStringLiteral("druForceSyncBadge"));
    setAutoRaise(true);
    setCursor(Qt::PointingHandCursor);
    setIconSize(QSize(iconSize, iconSize));
    setStyleSheet(QStringLiteral("QToolButton#druForceSyncBadge { border: none; padding: 0 0 0 6px; background: transparent; }"));
    connect(this, &QToolButton::clicked, this, [this] {
        if (!state_) return;
        const Description d = describe(*state_, faction_);
        AppSnackbar::show(d.title, d.text);
    });
    // Without the service there is nothing to follow, and the refresh below leaves the badge
    // hidden.
    if (auto* service = ServiceRegistry::shared().find<DruForceSyncService>())
        connect(&service->states, &RxValueCellBase::changed, this, [this] { refresh(); });
    refresh();
}

void DruForceSyncBadge::refresh() {
    // Cleared first, so that a list which has dropped out of the states loses its old badge
    // instead of keeping it.
    state_.reset();
    if (auto* service = ServiceRegistry::shared().find<DruForceSyncService>()) {
        const auto& states = service->states.value();
        if (const auto it = states.find(listId_); it != states.end()) state_ = it->second;
    }
    if (!state_) {
        hide();
        return;
    }
    const Description d = describe(*state_, faction_);
    setIcon(AppIcons::icon(d.icon, color_));
    // Without an icon a tool button shows its text, so the arrows stand in for a picture the icon
    // set lacks.
    if (icon().isNull()) setText(QStringLiteral("\u21C4"));
    setToolTip(d.title);
    setAccessibleName(d.title);
    // Needed after an earlier refresh has hidden the badge.
    show();
}

DruForceSyncBadge::Description DruForceSyncBadge::describe(const DruListSyncState& state, const QString& faction) {
    // There is no default case, so a compiler can warn when a new kind is not handled here. A
    // value outside the cases gets an empty description.
    switch (state.kind) {
    case DruListSyncKind::synced:
        return {"link", "In Drumvale", "This list is a force in Drumvale. Changes on either side reach the other."};
    case DruListSyncKind::pending:
        if (state.messages.empty())
            return {"sync", "Syncing with Drumvale", "A change has not reached Drumvale yet. It goes the next time Tallyhorn can reach it."};
        return {"sync", "Syncing with Drumvale", joined(state.messages, "Tallyhorn tries again on its next sync.")};
    case DruListSyncKind::refused:
        return {"alert-circle-outline", "Not in Drumvale", joined(state.messages, "It is tried again when the list changes.")};
    case DruListSyncKind::notPlayable:
        return {"alert-outline", "Not playable yet in Drumvale",
                joined(state.messages, "It is saved in Drumvale and can be played once that is fixed.")};
    case DruListSyncKind::locked:
        return {"lock-outline", "Locked in Drumvale", "It is saved in Drumvale, and can be played once you unlock " + faction + " there."};
    case DruListSyncKind::relink:
        return {"link-off", "Link again to sync",
                "Your Drumvale link was made before lists could sync. Link again in Settings, under Drumvale account."};
    }
    return {};
}

}  // namespace tallyhorn
