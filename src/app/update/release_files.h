#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <optional>

namespace tallyhorn {

// The readers of the small files a release publishes beside its packages: the latest version
// and each package's SHA-256 digest. Both come from an outside server.

// The latest-version file's text, trimmed. Throws std::runtime_error when it is not UTF-8.
QString readReleaseVersionFile(const QByteArray& body);

// Whether `latest` names a later release than `current`: the numbers of their "."-separated
// parts compared in turn (digits only, any length, a missing part counting as 0, anything from
// "+" on ignored).
bool isNewerReleaseVersion(const QString& latest, const QString& current);

// "1.2.3" as "1.2.3.0"; other forms unchanged.
QString paddedReleaseVersion(const QString& version);

// The version unchanged when it may become part of an address and of file names (letters,
// digits, ".", "_", "+" and "-", at most 64, no ".."); else throws std::invalid_argument.
QString checkedReleaseVersion(const QString& version);

// The hex SHA-256 digest a ".sha256" file holds ("<hex>" or "<hex>  <file name>"), in lower
// case; nothing when the text holds no such digest.
std::optional<QByteArray> readReleaseDigestFile(const QByteArray& text);

}  // namespace tallyhorn
