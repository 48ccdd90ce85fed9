#pragma once

#include <QtCore/QString>

namespace tallyhorn {

// The one account that sees the administrator tools. Its e-mail address comes from the
// environment file shipped with the program ("ADMIN_ACCOUNT_EMAIL"); the server decides what
// the account may do, this only decides what the settings screen offers.
class AdministratorAccount {
public:
    static constexpr const char* environmentKey = "ADMIN_ACCOUNT_EMAIL";

    // The configured address, trimmed; empty when none is configured.
    static QString email();
    // True when `signedInEmail` is not empty and equals the configured address.
    static bool matches(const QString& signedInEmail);
};

}  // namespace tallyhorn
