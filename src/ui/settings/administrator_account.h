#pragma once

#include <QtCore/QString>

namespace tallyhorn {

// The administrator account of the administrator tools: a deployment setting, read from the
// environment variable TALLYHORN_ADMIN_EMAIL (surrounding blanks ignored), empty by default, so
// that a build shipped without one never shows the tools.
class AdministratorAccount {
public:
    static QString email();
    // True only for a non-empty address equal to the configured one.
    static bool isAdministrator(const QString& email);
};

}  // namespace tallyhorn
