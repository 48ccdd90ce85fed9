/*
 * Translates between keys and the game systems in installed folders. The first .gst file of a
 * folder, by name, answers to the bare folder name; a further one answers to the folder name, "_"
 * and a part made from its id. resolve() takes keys apart and keysOfFolder() builds them, so both
 * must use the same file order and the same keyPart(). Ids and names come from headerOf(), which
 * caches the root attributes it has read.
 */
#include "app/gamedata/game_system_keys.h"

#include "app/gamedata/system_dir_utils.h"

#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QHash>
#include <QtCore/QMutex>
#include <QtCore/QRegularExpression>

#include <algorithm>

namespace tallyhorn::GameSystemKeys {
namespace {

QString unescapeXml(QString text) {
    if (!text.contains(QLatin1Char('&'))) return text;
    text.replace(QStringLiteral("&lt;"), QStringLiteral("<"));
    text.replace(QStringLiteral("&gt;"), QStringLiteral(">"));
    text.replace(QStringLiteral("&quot;"), QStringLiteral("\""));
    text.replace(QStringLiteral("&apos;"), QStringLiteral("'"));
    // "&amp;" goes last so that nothing is unescaped twice: "&amp;lt;" ends as the text "&lt;",
    // where replacing it first would give "<".
    text.replace(QStringLiteral("&amp;"), QStringLiteral("&"));
    return text;
}

// The attributes of the root element, which the files write in their first lines.
Header readHeader(const QString& path) {
    Header header;
    if (path.endsWith(QStringLiteral(".json"), Qt::CaseInsensitive)) return header;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return header;
    // A root tag that does not close within these 64 KiB is not matched and leaves the header
    // empty.
    const QString start = QString::fromUtf8(file.read(64 * 1024));
    static const QRegularExpression root(QStringLiteral(R"(<(?:\w+:)?(?:catalogue|gameSystem)\b([^>]*)>)"));
    const QRegularExpressionMatch tag = root.match(start);
    if (!tag.hasMatch()) return header;
    static const QRegularExpression attribute(QStringLiteral(R"(([\w:.-]+)\s*=\s*"([^"]*)\")"));
    for (auto it = attribute.globalMatch(tag.captured(1)); it.hasNext();) {
        const QRegularExpressionMatch a = it.next();
        const QString name = a.captured(1);
        const std::string value = unescapeXml(a.captured(2)).toStdString();
        if (name == QLatin1String("id")) header.id = value;
        else if (name == QLatin1String("name")) header.name = value;
        else if (name == QLatin1String("gameSystemId")) header.gameSystemId = value;
        else if (name == QLatin1String("library")) header.library = value == "true";
    }
    return header;
}

QFileInfoList gameSystemFiles(const QString& folderPath) {
    QFileInfoList out;
    for (const QFileInfo& info : QDir(folderPath).entryInfoList(QDir::Files, QDir::Name))
        if (info.suffix().toLower() == QLatin1String("gst")) out.append(info);
    return out;
}

// The key part of a further game system: its id, in the characters a folder name may hold.
QString keyPart(const QFileInfo& file) {
    QString part = QString::fromStdString(headerOf(file.absoluteFilePath()).id);
    if (part.isEmpty()) part = file.completeBaseName();
    // "_" is replaced too, so a part never holds the separator that resolve() cuts at: "ab_c 1"
    // becomes "ab-c-1".
    for (QChar& c : part)
        if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != QLatin1Char('.') && c != QLatin1Char('-')) c = QLatin1Char('-');
    return part;
}

Resolved severalOf(const QString& folder, const QFileInfoList& files, qsizetype at) {
    Resolved r;
    r.folder = folder;
    r.gameSystemFile = files[at].absoluteFilePath();
    r.gameSystemId = headerOf(r.gameSystemFile).id;
    r.firstOfFolder = at == 0;
    r.severalInFolder = true;
    // belongsTo() needs the ids of all the folder's systems to tell a catalogue of a sibling from
    // one that names none of them.
    for (const QFileInfo& file : files) r.folderSystemIds.push_back(headerOf(file.absoluteFilePath()).id);
    return r;
}

}  // namespace

Header headerOf(const QString& path) {
    struct Known {
        QDateTime modified;
        qint64 size = 0;
        Header header;
    };
    static QMutex guard;
    static QHash<QString, Known> known;
    const QFileInfo info(path);
    // Time and size are taken before the read, so a file changed during it no longer matches its
    // entry and is read again on the next call.
    const QDateTime modified = info.lastModified();
    const qint64 size = info.size();
    {
        QMutexLocker lock(&guard);
        if (auto it = known.constFind(path); it != known.constEnd() && it->modified == modified && it->size == size)
            return it->header;
    }
    // The lock is not held while reading, so a slow file does not hold up other callers. Two
    // threads may then read the same file, and the later insert replaces the earlier.
    Header header = readHeader(path);
    QMutexLocker lock(&guard);
    known.insert(path, {modified, size, header});
    return header;
}

std::optional<Resolved> resolve(const QString& key) {
    if (key.isEmpty()) return std::nullopt;
    const QString base = bsDataPath();
    // The whole key is tried as a folder first, so an installed "A_b" is never split. With at most
    // one game system inside, only `folder` is filled in.
    if (QFileInfo(base + QLatin1Char('/') + key).isDir()) {
        const QFileInfoList files = gameSystemFiles(base + QLatin1Char('/') + key);
        if (files.size() > 1) return severalOf(key, files, 0);
        Resolved r;
        r.folder = key;
        return r;
    }
    // A further game system of a folder: the folder's name, "_", the system's key part. Folder
    // names hold "_" too, so each cut is tried from the right.
    for (qsizetype cut = key.lastIndexOf(QLatin1Char('_')); cut > 0; cut = key.lastIndexOf(QLatin1Char('_'), cut - 1)) {
        const QString folder = key.left(cut);
        if (!QFileInfo(base + QLatin1Char('/') + folder).isDir()) continue;
        const QFileInfoList files = gameSystemFiles(base + QLatin1Char('/') + folder);
        const QString part = key.mid(cut + 1);
        for (qsizetype i = 1; i < files.size(); ++i)
            if (keyPart(files[i]) == part) return severalOf(folder, files, i);
        // The longest existing folder settles the search: a shorter cut would leave "_" in the
        // part, which no keyPart() result contains.
        return std::nullopt;
    }
    return std::nullopt;
}

QString folderOf(const QString& key) {
    const auto r = resolve(key);
    // An unresolved key comes back unchanged, so paths built from it name a folder that may not
    // exist.
    return r ? r->folder : key;
}

QStringList keysOfFolder(const QString& folder) {
    QStringList keys{folder};
    const QFileInfoList files = gameSystemFiles(systemDirPath(folder));
    for (qsizetype i = 1; i < files.size(); ++i) keys.append(folder + QLatin1Char('_') + keyPart(files[i]));
    return keys;
}

bool belongsTo(const Resolved& system, const QString& cataloguePath) {
    if (!system.severalInFolder) return true;
    const std::string id = headerOf(cataloguePath).gameSystemId;
    if (id == system.gameSystemId) return true;
    const auto& ids = system.folderSystemIds;
    // A catalogue naming none of the folder's systems falls to the first: with systems A and B,
    // one for C belongs to A, while one for B belongs to B alone.
    return system.firstOfFolder && std::find(ids.begin(), ids.end(), id) == ids.end();
}

bool isLibraryCatalogue(const QString& key, const QString& catalogueName) {
    const QString path = systemDirPath(folderOf(key)) + QLatin1Char('/') + catalogueName + QStringLiteral(".cat");
    return QFileInfo(path).isFile() && headerOf(path).library;
}

QString gameSystemName(const QString& key) {
    const auto r = resolve(key);
    if (!r) return {};
    QString file = r->gameSystemFile;
    // No file is set when resolve() found fewer than two, so the folder is listed again here;
    // without a game-system file the name is empty.
    if (file.isEmpty()) {
        const QFileInfoList files = gameSystemFiles(systemDirPath(r->folder));
        if (files.isEmpty()) return {};
        file = files.front().absoluteFilePath();
    }
    return QString::fromStdString(headerOf(file).name);
}

}  // namespace tallyhorn::GameSystemKeys
