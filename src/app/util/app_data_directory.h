#pragma once

#include <QtCore/QString>

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>

namespace tallyhorn {

// The directory under which all of the program's own files live. A resolver gives it; the first
// successful answer is kept for the life of the process. The platform resolver honours
// TALLYHORN_DATA_DIR, so tests and portable set-ups can move the whole directory.
class AppDataDirectory {
public:
    using Resolver = std::function<QString()>;  // throws when the directory cannot be had
    using Sleep = std::function<void(std::chrono::milliseconds)>;

    static constexpr const char* environmentVariable = "TALLYHORN_DATA_DIR";

    // The process-wide instance; tests reset it.
    static AppDataDirectory& shared();

    void setResolver(Resolver resolver);
    bool hasResolver() const;
    // Installs the platform resolver unless a resolver is set already.
    void installPlatformResolver();

    // The directory (created when missing). Throws std::logic_error when no resolver is set; a
    // failing resolver is asked once more after 500 milliseconds, and a second failure throws
    // std::runtime_error. Failures are not kept: the next call asks again.
    QString path();
    // `path()` + "/" + the relative name: the one spelling of every file's path.
    QString filePath(const QString& relative);

    // Forgets the resolver and the kept directory (tests).
    void reset();
    // How the retry waits (tests replace the real sleep).
    void setSleep(Sleep sleep);

    // TALLYHORN_DATA_DIR when set, else the platform's per-user application-data location.
    static QString platformDirectory();

private:
    mutable std::mutex mutex_;
    Resolver resolver_;
    std::optional<QString> cached_;
    Sleep sleep_;
};

}  // namespace tallyhorn
