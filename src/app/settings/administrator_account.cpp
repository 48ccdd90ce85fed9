/*
 * Compares the signed-in address, case-sensitively and untrimmed, with the trimmed one that is
 * read anew from the environment on each call.
 */
#include "app/settings/administrator_account.h"

#include <QtCore/QtGlobal>

namespace tallyhorn {

QString AdministratorAccount::email() { return qEnvironmentVariable(environmentKey).trimmed(); }

bool AdministratorAccount::matches(const QString& signedInEmail) {
    if (signedInEmail.isEmpty()) return false;
    const QString configured = email();
    return !configured.isEmpty() && signedInEmail == configured;
}

}  // namespace tallyhorn
