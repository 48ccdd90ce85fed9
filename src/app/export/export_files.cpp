/*
 * Turns a saved army list into files that can leave the program, and keeps the temporary copies of
 * them. The two list readers wait for pending saves, then look up the list's path and read it from
 * disk, either as plain text or parsed and rewritten as XML. That XML can go on to roszBytes,
 * which names and zips it in memory. Writing to disk is a separate step that goes through one
 * folder shared by the whole process. Failures reach the caller as exceptions.
 */
#include "app/export/export_files.h"

#include "app/lists/list_store.h"
#include "core/roster/army_list.h"
#include "core/roster/army_list_parser.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QSaveFile>
#include <QtCore/QTemporaryDir>

#include <archive.h>
#include <archive_entry.h>

#include <memory>
#include <stdexcept>

namespace tallyhorn {

// Replaces character by character, so the length stays the same and runs are not collapsed: "A/B:
// C" becomes "A_B__C". Different list names can therefore give the same result, and an empty name
// stays empty.
QString ExportFiles::safeBaseName(const QString& listName) {
    QString out = listName;
    for (QChar& c : out) {
        // Control characters (U+0001, ESC) make names that file systems and zip readers refuse.
        if (c.isSpace() || c.category() == QChar::Other_Control || QStringLiteral("\\/:*?\"<>|").contains(c))
            c = QLatin1Char('_');
    }
    return out;
}

QString ExportFiles::privateTemporaryDirectory() {
    // Destroyed at exit, which removes the folder and the files left in it.
    static std::unique_ptr<QTemporaryDir> dir;
    // The folder can vanish while the program runs, for example through a cleanup of the temporary
    // directory, so its existence is tested on each call. A replacement gets a new path, and paths
    // handed out earlier no longer lead anywhere.
    if (!dir || !dir->isValid() || !QDir(dir->path()).exists()) {
        dir = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/tallyhorn-export-XXXXXX"));
        if (!dir->isValid()) throw std::runtime_error("Could not create a temporary folder: " + dir->errorString().toStdString());
        QFile::setPermissions(dir->path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    return dir->path();
}

QString ExportFiles::writeTemporaryFile(const QString& fileName, const QByteArray& bytes) {
    const QString path = QDir(privateTemporaryDirectory()).filePath(fileName);
    // QSaveFile writes beside the target and renames on commit, so a throw before that leaves an
    // earlier file of the same name untouched, and a successful commit replaces it.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw std::runtime_error("Could not write " + fileName.toStdString() + ": " + file.errorString().toStdString());
    return path;
}

void ExportFiles::removeTemporaryFile(const QString& path) {
    if (!path.isEmpty()) QFile::remove(path);
}

QByteArray ExportFiles::zipSingleEntry(const QString& entryName, const QByteArray& content) {
    struct Writer {
        archive* a = archive_write_new();
        ~Writer() { archive_write_free(a); }
    } writer;
    QByteArray out;
    // libarchive may have no error text to give, in which case the message is just the name of the
    // step.
    auto fail = [&](const char* what) {
        const char* message = archive_error_string(writer.a);
        throw std::runtime_error(std::string(what) + (message ? std::string(": ") + message : std::string()));
    };
    if (archive_write_set_format_zip(writer.a) != ARCHIVE_OK) fail("zip format");
    archive_write_set_options(writer.a, "hdrcharset=UTF-8");
    // Everything goes to memory through the write callback; no block padding for a zip.
    archive_write_set_bytes_in_last_block(writer.a, 1);
    // Captures nothing, because libarchive takes a plain function pointer; the output array
    // arrives through `data` instead. Returning the full length reports the block as consumed.
    auto write = [](archive*, void* data, const void* buffer, size_t length) -> la_ssize_t {
        static_cast<QByteArray*>(data)->append(static_cast<const char*>(buffer), static_cast<qsizetype>(length));
        return static_cast<la_ssize_t>(length);
    };
    if (archive_write_open(writer.a, &out, nullptr, write, nullptr) != ARCHIVE_OK) fail("zip open");
    struct Entry {
        archive_entry* e = archive_entry_new();
        ~Entry() { archive_entry_free(e); }
    } entry;
    const QByteArray name = entryName.toUtf8();
    archive_entry_set_pathname_utf8(entry.e, name.constData());
    archive_entry_set_filetype(entry.e, AE_IFREG);
    archive_entry_set_perm(entry.e, 0644);
    // The size has to be set before the header is written, and the data call below must then
    // deliver exactly that many bytes.
    archive_entry_set_size(entry.e, content.size());
    if (archive_write_header(writer.a, entry.e) != ARCHIVE_OK) fail("zip entry");
    if (archive_write_data(writer.a, content.constData(), static_cast<size_t>(content.size())) != content.size())
        fail("zip data");
    // Closing writes the zip's central directory, so `out` is not a readable archive before this
    // succeeds.
    if (archive_write_close(writer.a) != ARCHIVE_OK) fail("zip close");
    return out;
}

// The store is held by reference across the wait and must outlive it; the id is taken by value so
// that it stays valid.
Future<std::string> ExportFiles::savedExportXml(ListStore& store, std::string listId, Preparer prepare,
                                                RosterFileWriter::GameSystemFile gameSystem) {
    // A save still running would leave an older file than the screen shows.
    co_await store.whenSavesSettled(listId);
    const auto path = store.filePathOf(listId);
    if (!path || !QFile::exists(*path)) throw std::runtime_error("Roster file not found");
    QFile file(*path);
    if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error("Could not read the roster file: " + file.errorString().toStdString());
    const QByteArray text = file.readAll();
    const ArmyList saved = ArmyListParser::parseArmyList(std::string_view(text.constData(), static_cast<std::size_t>(text.size())));
    const ArmyList copy = prepare ? prepare(saved) : saved;
    co_return RosterFileWriter::generateXml(copy, gameSystem);
}

Future<std::string> ExportFiles::savedRosterText(ListStore& store, std::string listId) {
    co_await store.whenSavesSettled(listId);
    const auto path = store.filePathOf(listId);
    if (!path || !QFile::exists(*path)) throw std::runtime_error("Roster file not found");
    QFile file(*path);
    if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error("Could not read the roster file: " + file.errorString().toStdString());
    co_return file.readAll().toStdString();
}

// A list called "My List" gives an entry named "My_List.ros".
QByteArray ExportFiles::roszBytes(const QString& listName, const std::string& xml) {
    return zipSingleEntry(safeBaseName(listName) + QStringLiteral(".ros"),
                          QByteArray(xml.data(), static_cast<qsizetype>(xml.size())));
}

}  // namespace tallyhorn
