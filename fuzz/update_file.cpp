// The release files of the update check, from an outside host: the latest-version file and a
// package's ".sha256" digest file. A version file reads as a text or refuses as not UTF-8; a
// version that passes the check is one that may stand in an address and a file name, and no
// version is newer than itself; a digest read is 64 lower-case hex digits.

#include "app/update/release_files.h"
#include "fuzz_support.h"

#include <QtCore/QByteArray>

#include <stdexcept>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tallyhorn;
    fuzz::silenceLog();
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));

    if (const auto digest = readReleaseDigestFile(bytes)) {
        if (digest->size() != 64) fuzz::broken("a digest is not 64 digits long");
        for (const char c : *digest)
            if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) fuzz::broken("a digest holds other than lower-case hex");
    }

    QString version;
    try {
        version = readReleaseVersionFile(bytes);
    } catch (const std::runtime_error&) {
        return 0;
    }
    if (isNewerReleaseVersion(version, version)) fuzz::broken("a version is newer than itself");
    const QString padded = paddedReleaseVersion(version);
    if (isNewerReleaseVersion(padded, version) || isNewerReleaseVersion(version, padded))
        fuzz::broken("padding a version changed its order");
    for (const char* current : {"1.2.3.0", "0.0.0.0", "99999999999999999999.1"})
        if (isNewerReleaseVersion(version, QString::fromLatin1(current)) &&
            isNewerReleaseVersion(QString::fromLatin1(current), version))
            fuzz::broken("two versions are each newer than the other");
    try {
        const QString checked = checkedReleaseVersion(version);
        if (checked.contains(QLatin1Char('/')) || checked.contains(QLatin1Char('\\')) || checked.contains(QStringLiteral("..")) ||
            checked.contains(QLatin1Char('?')) || checked.contains(QLatin1Char('#')) || checked.size() > 64)
            fuzz::broken("a checked version could steer an address or a path");
    } catch (const std::invalid_argument&) {
    }
    return 0;
}
