#pragma once

#include "ui/settings/settings_sync_access.h"

#include <QtCore/QMetaObject>
#include <QtCore/QPointer>
#include <QtWidgets/QDialog>

class QLabel;

namespace tallyhorn {

class RxValueCellBase;

// The dialog that covers the first list sync after a sign-in: "Preparing Sync" until a list
// sync service exists, then "Syncing Lists & Folders" while it syncs. Neither Escape nor a click
// outside closes it; the sign-in flow closes it (with every other open dialog) when it ends, and
// it closes the open dialogs itself once a service is there that is not syncing.
class FirstSyncDialog : public QDialog {
public:
    FirstSyncDialog(SettingsSyncAccess sync, QWidget* parent = nullptr);

    // Opens one over `over` (else the window) and returns at once.
    static FirstSyncDialog* open(const SettingsSyncAccess& sync, QWidget* over);

    QString title() const;
    QString text() const;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void follow();

    SettingsSyncAccess sync_;
    QLabel* title_;
    QLabel* text_;
    QPointer<RxValueCellBase> followedSyncing_;
    QMetaObject::Connection syncingConnection_;
};

}  // namespace tallyhorn
