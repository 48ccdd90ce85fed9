#pragma once

#include "app/sync/manual_sync.h"

#include <QtWidgets/QDialog>

#include <memory>

class QLabel;

namespace tallyhorn {

class ListSyncService;

// The modal progress dialog of a sync the user asked for: a spinner, "Sync in Progress" and the
// current step. It cannot be left by the back action while the sync prepares.
class ManualSyncDialog : public QDialog {
public:
    explicit ManualSyncDialog(QWidget* parent = nullptr);
    void setStatus(const QString& text);
    QString status() const;

protected:
    void reject() override {}  // no dismissal while the sync runs
    void keyPressEvent(QKeyEvent* event) override;

private:
    QLabel* status_;
};

// Runs the manual sync with the dialog over `parent` and the app's snackbars; true when the full
// sync ended without an error.
Future<bool> syncListsWithFeedback(QWidget* parent, ListSyncService& sync);
// The same over the given service, clock, connectivity and token refresh (empty ones take the
// app's); the dialog and the notices are always these.
Future<bool> syncListsWithFeedback(QWidget* parent, ManualSync::Dependencies deps);

}  // namespace tallyhorn
