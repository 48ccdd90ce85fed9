#pragma once

#include <QtGui/QColor>
#include <QtWidgets/QToolButton>

// Qt headers first (moc reads this header in C++17 mode).
#include "app/drumvale/force/force_sync_service.h"

#include <string>

namespace tallyhorn {

// The small icon beside a list's name on the home screen's tiles that shows where the list
// stands with its Drumvale force; a tap explains it in a snackbar. It shows nothing (and takes
// no room) for a list outside the force sync.
class DruForceSyncBadge : public QToolButton {
    Q_OBJECT
public:
    struct Description {
        QString icon;  // the icon set's name
        QString title;
        QString text;
    };

    static constexpr int iconSize = 16;

    DruForceSyncBadge(std::string listId, QString faction, QColor color, QWidget* parent = nullptr);

    static Description describe(const DruListSyncState& state, const QString& faction);
    // The state shown now, if any.
    const std::optional<DruListSyncState>& state() const { return state_; }

private:
    void refresh();

    std::string listId_;
    QString faction_;
    QColor color_;
    std::optional<DruListSyncState> state_;
};

}  // namespace tallyhorn
