#pragma once

#include "app/account/secure_storage_backend.h"
#include "app/util/lifetime.h"

#include <QtCore/QString>

namespace tallyhorn {

// The platform's credential store through qtkeychain (the Secret Service on Linux). It never
// falls back to a clear-text file: a store that does not work fails its calls.
class KeychainSecureStorageBackend : public SecureStorageBackend {
public:
    explicit KeychainSecureStorageBackend(QString service = defaultServiceName());

    // "tallyhorn", or "tallyhorn-" and TALLYHORN_INSTANCE_NAME when that is set, so that two
    // instances of the program on one machine keep two signed-in users apart.
    static QString defaultServiceName();

    // Asks the session bus, never the store itself: reading a locked keyring, or writing where
    // none exists yet, would put the desktop's password prompt over the window.
    Future<StoreReadiness> readiness() override;
    Future<std::optional<std::string>> read(std::string key) override;
    Future<void> write(std::string key, std::string value) override;
    Future<void> remove(std::string key) override;
    bool isPersistent() const override { return true; }

private:
    QString service_;

private:
    // Last: it ends first, so work still waiting when the service goes is given up, not resumed.
    Lifetime lifetime_;
};

}  // namespace tallyhorn
