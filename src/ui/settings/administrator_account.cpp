/*
 * Reads the environment variable afresh at each call and compares exactly, letter case included;
 * only the configured side is trimmed, not the candidate.
 */
#include "ui/settings/administrator_account.h"

namespace tallyhorn {

QString AdministratorAccount::email() { return qEnvironmentVariable("TALLYHORN_ADMIN_EMAIL").trimmed(); }

bool AdministratorAccount::isAdministrator(const QString& candidate) {
    const QString configured = email();
    return !configured.isEmpty() && candidate == configured;
}

}  // namespace tallyhorn
