#pragma once

#include "app/util/future.h"

#include <functional>

class QWidget;

namespace tallyhorn {

class AuthSessionState;
class ListSyncService;
class RxValueCellBase;
class SecureStorageService;

// How the account and list sync sections reach the list sync service and the session state:
// the registered ones by default, a test's own otherwise.
struct SettingsSyncAccess {
    // The list sync service now registered, or null.
    std::function<ListSyncService*()> current;
    // Emits when a list sync service comes or goes (the controller's sync-initialised flag).
    std::function<RxValueCellBase*()> registrationChanged;
    // The controller's set-up of the list sync service (one at a time; the others return).
    std::function<Future<void>()> initializeIfNeeded;
    // The manual sync with its progress dialog over `parent` and its notices.
    std::function<Future<bool>(QWidget* parent, ListSyncService& sync)> syncWithFeedback;
    // The session-expired state, when registered.
    std::function<AuthSessionState*()> session;
    // Where the list sync keeps its record (the last sync time).
    std::function<SecureStorageService*()> storage;

    // Unset members take the registered services and the application controller.
    static SettingsSyncAccess registered(SettingsSyncAccess given);
};

}  // namespace tallyhorn
