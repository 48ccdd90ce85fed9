#pragma once

#include "app/util/future.h"
#include "ui/settings/settings_sync_access.h"

#include <QtCore/QString>
#include <QtGui/QColor>

class QWidget;

namespace tallyhorn {

class Clock;
class SettingsScreenState;

// The "List Sync" section's content for a signed-in user: the paused notice while the session
// has expired, the waiting block with "Initialize Sync" until a list sync service exists, else
// the sync block (status, last sync, the automatic-sync switch, "Sync Now"). Null when signed
// out: the section shows nothing then. `clock` times the set-up dialog's limit.
QWidget* makeListSyncContent(SettingsScreenState& state, QWidget* parent, SettingsSyncAccess sync = {}, Clock* clock = nullptr);

// The set-up behind "Initialize Sync": its dialog with the step text, the controller's set-up,
// then the first manual sync; a 20-second limit reports a time-out without stopping it.
Future<void> runSyncSetup(SettingsScreenState* state, SettingsSyncAccess sync, Clock* clock = nullptr);

// Follows the list sync service's syncing flag for the life of the screen (replacing an earlier
// listener); nothing when no service is registered.
void setupSyncServiceListener(SettingsScreenState& state, const SettingsSyncAccess& sync);

// The status row of the sync block.
struct SyncStatusLook {
    QString icon;  // the icon's name
    QColor colour;
    QString text;
    bool operator==(const SyncStatusLook&) const = default;
};
SyncStatusLook syncStatusLook(bool syncing, bool automaticSync, bool lastSyncFailed = false);

// "Last synced: " and the time in local time as "yyyy-MM-dd HH:mm:ss"; empty for an empty or
// unreadable time.
QString lastSyncedLine(const QString& isoTime);

}  // namespace tallyhorn
