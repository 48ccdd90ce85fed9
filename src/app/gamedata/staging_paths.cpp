/*
 * Turns stored file names into paths below a staging folder, writes files there, and exchanges the
 * finished folder for the live one by renames. A name is split into components first, then joined
 * under the root, where each component is checked again. The exchange keeps the old data in a
 * sibling folder with a fixed name until the new data is in place, and that name is how a later
 * call finds what an interrupted exchange left behind.
 */
#include "app/gamedata/staging_paths.h"

#include "app/gamedata/game_data_error.h"

#include <cerrno>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QRegularExpression>

namespace tallyhorn {

QString StagingPaths::replaceReservedCharacters(const QString& component) {
    QString result = component;
    for (QChar& c : result) {
        switch (c.unicode()) {
            case '<': case '>': case ':': case '"': case '/': case '\\': case '|': case '?': case '*':
                c = QChar('_');
                break;
            default:
                break;
        }
    }
    return result;
}

bool StagingPaths::isAbsoluteName(const QString& name) {
    if (name.startsWith('/') || name.startsWith('\\')) return true;
    static const QRegularExpression drive(QStringLiteral(R"(\A[A-Za-z]:[/\\])"));
    return drive.match(name).hasMatch();
}

std::optional<QStringList> StagingPaths::safeComponents(const QString& name) {
    if (isAbsoluteName(name)) return std::nullopt;
    QStringList result;
    // Both separators split on every platform: "a\\b//./c" gives a, b and c, while "a/../b" is
    // refused outright rather than simplified. An empty name gives an empty list, which joinUnder
    // refuses.
    for (const QString& part : name.split(QRegularExpression(QStringLiteral(R"([/\\])")))) {
        if (part.isEmpty() || part == ".") continue;
        if (part == "..") return std::nullopt;
        result.append(part);
    }
    return result;
}

std::optional<QString> StagingPaths::joinUnder(const QString& root, const QStringList& components) {
    if (components.isEmpty()) return std::nullopt;
    const QString base = QDir::cleanPath(QFileInfo(root).absoluteFilePath());
    QString path = base;
    for (const QString& component : components) {
        const QString safe = replaceReservedCharacters(component);
        if (safe.isEmpty() || safe == "." || safe == "..") return std::nullopt;
        path += "/" + safe;
    }
    const QString clean = QDir::cleanPath(path);
    // The added "/" matters: without it "/data/stage2" would pass as lying under "/data/stage".
    if (!clean.startsWith(base + "/")) return std::nullopt;
    return clean;
}

void StagingPaths::writeFile(const QString& path, const QByteArray& bytes) {
    const QFileInfo info(path);
    if (!QDir().mkpath(info.absolutePath()))
        throw GameDataFileError("Could not create folder", info.absolutePath().toStdString());
    QFile file(path);
    // The system's reason is read at once, before anything else can change it.
    const auto failed = [&](const char* what) {
        const int reason = errno;
        if (reason == ENOSPC || reason == EDQUOT) throw GameDataDiskFullError(path.toStdString());
        throw GameDataFileError(std::string(what) + file.errorString().toStdString(), path.toStdString());
    };
    errno = 0;
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) failed("Could not write file: ");
    if (file.write(bytes) != bytes.size()) failed("Could not write file: ");
    // Written bytes may still sit in QFile's buffer, so a full disk can show up only here.
    if (!file.flush()) failed("Could not write file: ");
}

bool StagingPaths::removeTree(const QString& path) {
    QDir dir(path);
    return !dir.exists() || dir.removeRecursively();
}

QString StagingPaths::asideOf(const QString& live) { return live + "_replaced_temp"; }

bool StagingPaths::restoreAside(const QString& live) {
    const QString aside = asideOf(live);
    // No aside folder means there is nothing to repair, which counts as success.
    if (!QFileInfo(aside).isDir()) return true;
    // An aside copy beside a live folder is the old data of a finished swap whose clean-up did
    // not run; without a live folder it is the only copy left by a swap cut short.
    if (QFileInfo(live).isDir()) return removeTree(aside);
    return QDir().rename(aside, live);
}

void StagingPaths::swapIntoPlace(const QString& staging, const QString& live, const std::function<void()>& betweenRenames) {
    const QString aside = asideOf(live);  // "_temp": never listed as installed
    // This must come before the rename below, which needs the aside name to be free.
    if (!restoreAside(live))
        throw GameDataFileError("Could not restore the installed data left aside by an earlier update", aside.toStdString());
    // Asked only after restoreAside, which may just have brought the live folder back. On a first
    // installation there is none, and both the move aside and the rollback are skipped.
    const bool hadLive = QFileInfo(live).isDir();
    if (hadLive && !QDir().rename(live, aside))
        throw GameDataFileError("Failed to move installed data aside", live.toStdString());
    // If this throws, the old data stays in the aside folder and the next restoreAside moves it
    // back.
    if (betweenRenames) betweenRenames();
    if (!QDir().rename(staging, live)) {
        // Rollback: the two errors differ so that the message names the aside folder when the old
        // data is still there.
        if (hadLive && !QDir().rename(aside, live))
            throw GameDataFileError("Failed to rename temp directory, and the old data could not be restored from " +
                                        aside.toStdString(), staging.toStdString());
        throw GameDataFileError("Failed to rename temp directory", staging.toStdString());
    }
    if (hadLive && !removeTree(aside)) {
        // The new data is in place; the leftover is removed by the next swap or start-up clean-up.
    }
}

}  // namespace tallyhorn
