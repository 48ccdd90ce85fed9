/*
 * Stores homebrew packs as directories of files and turns them into compiled catalogues. Lookups
 * walk the directories on each call, except that packForCatalogueName asks the registry first.
 * Installed packs are read through readPack, which turns failures into null, while import
 * candidates are checked step by step and fail with a message. An import goes from
 * readImportCandidate to install; install and restoreBackup both finish in save, which writes,
 * registers and compiles. Packs travel as shared pointers and are changed in place, so callers see
 * the new revision, id or origin on their own object.
 */
#include "app/homebrew/homebrew_pack_store.h"

#include "app/gamedata/homebrew_catalogues.h"
#include "app/gamedata/system_dir_utils.h"
#include "app/homebrew/homebrew_context_loader.h"
#include "app/base/store_recovery.h"
#include "app/util/app_data_directory.h"
#include "app/util/atomic_file.h"
#include "app/util/error_text.h"
#include "app/util/qt_text.h"
#include "core/gamedata/catalogue.h"
#include "core/gamedata/game_data_ids.h"
#include "core/homebrew/compile/homebrew_compiler.h"
#include "core/homebrew/compile/homebrew_ids.h"
#include "core/homebrew/homebrew_registry.h"
#include "core/util/format_error.h"
#include "core/util/log.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace tallyhorn {
namespace {

using OrderedJson = nlohmann::ordered_json;

QString joinPath(const QString& dir, const QString& name) { return dir + QLatin1Char('/') + name; }

// Reads a whole file; throws a filesystem error naming it when it cannot be opened.
QByteArray readBytes(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::filesystem::filesystem_error("Cannot read file", path.toStdString(),
                                                std::make_error_code(std::errc::io_error));
    return file.readAll();
}

// The ordered JSON type keeps members in file order. Text that is not JSON throws parse_error,
// which readImportCandidate turns into its own message.
OrderedJson decode(const QByteArray& bytes) { return OrderedJson::parse(bytes.begin(), bytes.end()); }

// A name that stays one directory entry: not empty, no separator, not "." or "..".
bool isSingleName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\\') == std::string::npos;
}

// The suffix is compared without regard to case, the store's own file names exactly. What remains
// is taken for a compiled catalogue by its name alone; the content is not looked at.
bool isCompiledCatalogueFile(const QFileInfo& info) {
    const QString name = info.fileName();
    return info.suffix().toLower() == QLatin1String("json") && name != QLatin1String(HomebrewPackStore::packFileName) &&
           name != QLatin1String(HomebrewPackStore::categoriesFileName) && !name.endsWith(QLatin1String(".bak"));
}

// The compiled catalogue files of a game system, in listing order: files directly inside each
// pack directory.
std::vector<QFileInfo> compiledFiles(const QString& gameSystemId) {
    std::vector<QFileInfo> files;
    const QDir system(HomebrewPackStore::systemRoot(gameSystemId));
    // A game system without packs has no directory here, which gives an empty result rather than
    // an error.
    if (!system.exists()) return files;
    for (const QFileInfo& packDir : system.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        for (const QFileInfo& file : QDir(packDir.filePath()).entryInfoList(QDir::Files)) {
            if (isCompiledCatalogueFile(file)) files.push_back(file);
        }
    }
    return files;
}

HomebrewPackStore::PackPtr readPack(const QString& path) {
    try {
        // A missing file is a normal answer and returns null without a log entry. Only a file that
        // exists but cannot be read, parsed or converted reaches the handler below.
        if (!QFileInfo::exists(path)) return nullptr;
        const OrderedJson json = decode(readBytes(path));
        if (!json.is_object()) throw std::runtime_error("the pack file does not hold an object");
        return std::make_shared<HomebrewPack>(HomebrewPack::fromJson(json));
    } catch (const std::exception& e) {
        Log::error("Failed to read homebrew pack " + path.toStdString() + ": " + e.what());
        // Not listed, so not saved over; the copy beside it survives whatever comes next.
        StoreRecovery::shared().keepAsideFile(path, "a homebrew pack", e.what(), StoreRecovery::Loss::whole);
        return nullptr;
    }
}

std::vector<HomebrewPackStore::PackPtr> allPacks() {
    std::vector<HomebrewPackStore::PackPtr> packs;
    const QDir root(HomebrewPackStore::rootDir());
    if (!root.exists()) return packs;
    for (const QFileInfo& system : root.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        for (const QFileInfo& packDir : QDir(system.filePath()).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            if (auto pack = readPack(joinPath(packDir.filePath(), HomebrewPackStore::packFileName)))
                packs.push_back(std::move(pack));
        }
    }
    // Lowers byte by byte; the unsigned char parameter matters because tolower is undefined for
    // negative char values, which UTF-8 bytes can be.
    auto lower = [](const std::string& text) {
        std::string out = text;
        std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return char(std::tolower(c)); });
        return out;
    };
    // Stable, so packs whose names differ only in case, such as "Red" and "red", stay in directory
    // order.
    std::stable_sort(packs.begin(), packs.end(),
                     [&](const auto& a, const auto& b) { return lower(a->name) < lower(b->name); });
    return packs;
}

std::string pretty(const OrderedJson& json) { return json.dump(2); }
std::string compact(const OrderedJson& json) { return json.dump(); }

}  // namespace

QString HomebrewPackStore::rootDir() { return AppDataDirectory::shared().filePath(QStringLiteral("homebrew")); }

QString HomebrewPackStore::systemRoot(const QString& gameSystemId) { return joinPath(rootDir(), gameSystemId); }

QString HomebrewPackStore::packDir(const HomebrewPack& pack) {
    return joinPath(systemRoot(toQString(pack.gameSystemId)), toQString(pack.id));
}

Future<HomebrewPackStore::PackPtr> HomebrewPackStore::readPackFile(QString file) { co_return readPack(file); }

// The order of steps carries the guarantees: name checks, backup, pack file, registry, compile,
// and only then the exchange of the compiled files. The revision is raised on the caller's object
// before anything is written, so it stays raised there when a later step fails.
Future<HomebrewCompileResult> HomebrewPackStore::save(PackPtr pack, bool edited) {
    if (!pack) throw std::invalid_argument("No homebrew pack to save");
    // The id and the game system name directories, the catalogue name the compiled file: each
    // must stay one name inside the homebrew tree.
    if (!isSingleName(pack->id) || !isSingleName(pack->gameSystemId))
        throw FormatError("This pack's id or game system is not a valid folder name");
    // The name is checked as a whole because it becomes one file name: with a pack called "A/B"
    // the part before the slash would be read as a directory.
    if (!isSingleName(HomebrewRegistry::compiledCatalogueName(*pack)))
        throw FormatError("A pack name and its base catalogue name cannot contain / or \\");

    // Must come before toJson so that the file carries the new number: revision 4 is written as 5.
    // Callers that pass false, such as install and restoreBackup, keep the number the pack came
    // with.
    if (edited) {
        pack->revision += 1;
        if (pack->origin == "imported") pack->localEdits = true;
    }
    const QString dir = packDir(*pack);
    if (!QDir().mkpath(dir))
        throw std::filesystem::filesystem_error("Cannot create directory", dir.toStdString(),
                                                std::make_error_code(std::errc::io_error));
    const QString packFile = joinPath(dir, packFileName);
    // The backup is taken from the bytes on disk, not from the pack in memory, and is written
    // before the pack file is replaced. A first save has nothing to back up.
    if (QFileInfo::exists(packFile)) writeBytesAtomic(joinPath(dir, backupFileName), readBytes(packFile));
    writeStringAtomic(packFile, pretty(pack->toJson()));
    // Registered before compiling, so lookups by catalogue name find the pack even when the
    // compile reports errors.
    HomebrewRegistry::registerPack(pack);

    auto loading = HomebrewContextLoader::load(toQString(pack->gameSystemId), toQString(pack->baseCatalogueName));
    const std::shared_ptr<const HomebrewCompileContext> context = co_await loading;
    HomebrewCompiler compiler(*pack, *context);
    HomebrewCompileResult result = compiler.compile();
    if (!result.ok()) {
        Log::warning(fmt::format("Homebrew pack {} saved with {} compile error(s)", pack->name, result.errors.size()));
        co_return result;
    }

    // The compiled file is named after the pack, so a rename would leave the old one behind: after
    // "Red" becomes "Blue", both catalogues would be listed by compiledFiles. Everything but the
    // pack file and backups is therefore cleared, hidden files included, before the new files are
    // written.
    for (const QFileInfo& file : QDir(dir).entryInfoList(QDir::Files | QDir::Hidden | QDir::System)) {
        if (file.fileName() == QLatin1String(packFileName) || file.filePath().endsWith(QLatin1String(".bak"))) continue;
        if (!QFile::remove(file.filePath()))
            throw std::filesystem::filesystem_error("Cannot delete file", file.filePath().toStdString(),
                                                    std::make_error_code(std::errc::io_error));
    }
    writeStringAtomic(joinPath(dir, toQString(result.catalogueName) + QStringLiteral(".json")), compact(result.catalogue));
    // Category names map to their ids; overlayFor reads this object back when the catalogue is
    // loaded.
    OrderedJson categories = OrderedJson::object();
    for (const auto& [name, id] : result.categoryIds) categories[name] = id;
    writeStringAtomic(joinPath(dir, categoriesFileName), compact(categories));
    Log::info(fmt::format("Homebrew pack compiled: {} ({} units, {} detachments, {} warnings)", result.catalogueName,
                          pack->units.size(), pack->detachments.size(), result.warnings.size()));
    co_return result;
}

Future<std::vector<HomebrewPackStore::PackPtr>> HomebrewPackStore::listPacks() { co_return allPacks(); }

Future<HomebrewPackStore::PackPtr> HomebrewPackStore::packForCatalogueName(QString catalogueName) {
    const std::string name = catalogueName.toStdString();
    if (!isHomebrewCatalogueName(name)) co_return nullptr;
    // A registered pack is returned without touching the disk. A pack found by the scan below is
    // registered too, so the next lookup of that name can end here.
    if (auto known = HomebrewRegistry::packForCatalogue(name)) co_return known;
    try {
        for (const PackPtr& pack : allPacks()) {
            // Compares the name the pack would compile to, not the files present, so a pack whose
            // compile has failed is found as well. Should two packs share a name, the first in
            // allPacks order is returned.
            if (HomebrewRegistry::compiledCatalogueName(*pack) == name) {
                HomebrewRegistry::registerPack(pack);
                co_return pack;
            }
        }
    } catch (const std::exception& e) {
        Log::warning("Homebrew: could not look up the pack for " + name + ": " + e.what());
    }
    co_return nullptr;
}

Future<std::optional<QString>> HomebrewPackStore::findCompiledByName(QString gameSystemId, QString catalogueName) {
    for (const QFileInfo& file : compiledFiles(gameSystemId)) {
        // Only the last suffix is cut off, so dots in a pack name survive: "Base - v1.2
        // [Homebrew].json" is compared as "Base - v1.2 [Homebrew]".
        if (file.completeBaseName() == catalogueName) co_return file.filePath();
    }
    co_return std::nullopt;
}

Future<std::optional<QString>> HomebrewPackStore::findCompiledByTargetId(QString gameSystemId, std::string catalogueId) {
    for (const QFileInfo& file : compiledFiles(gameSystemId)) {
        // The catalogue id is derived from the id of the pack beside the file, so the compiled
        // catalogue need not be parsed. A file whose pack is missing or unreadable is passed over.
        const PackPtr pack = readPack(joinPath(file.path(), packFileName));
        if (pack && HomebrewIds::catalogue(pack->id) == catalogueId) co_return file.filePath();
    }
    co_return std::nullopt;
}

Future<QStringList> HomebrewPackStore::compiledCatalogueNames(QString gameSystemId) {
    QStringList names;
    for (const QFileInfo& file : compiledFiles(gameSystemId)) names.append(file.completeBaseName());
    co_return names;
}

Future<bool> HomebrewPackStore::isPackMissing(QString gameSystemId, QString catalogueName) {
    if (!isHomebrewCatalogueName(catalogueName.toStdString())) co_return false;
    // Looks for the compiled file, not the pack: a pack that was saved but has never compiled
    // without errors counts as missing here.
    auto finding = findCompiledByName(gameSystemId, catalogueName);
    const std::optional<QString> file = co_await finding;
    co_return !file.has_value();
}

bool HomebrewPackStore::isHomebrewPath(const QString& path) { return HomebrewCatalogues::isHomebrewPath(path); }

Future<std::shared_ptr<HomebrewOverlay>> HomebrewPackStore::overlayFor(QString compiledFile, Catalogue catalogue) {
    const QString dir = QFileInfo(compiledFile).path();
    PackPtr pack = readPack(joinPath(dir, packFileName));
    if (!pack) co_return nullptr;
    // Loading a compiled catalogue also makes its pack known, so packForCatalogueName can answer
    // for it from memory.
    HomebrewRegistry::registerPack(pack);
    OrderedTextMap<std::string> categoryIds;
    const QString categoriesFile = joinPath(dir, categoriesFileName);
    // Category ids are optional: without the file the overlay gets an empty map. Entries are added
    // one at a time, so a value that is not a text stops the reading but keeps those before it:
    // {"A": "1", "B": 2} leaves "A".
    if (QFileInfo::exists(categoriesFile)) {
        try {
            const OrderedJson json = decode(readBytes(categoriesFile));
            if (json.is_object()) {
                for (const auto& item : json.items()) categoryIds.set(item.key(), item.value().get<std::string>());
            }
        } catch (const std::exception& e) {
            Log::warning("Homebrew: could not read category ids for " + pack->name + ": " + e.what());
        }
    }
    co_return std::make_shared<HomebrewOverlay>(std::move(categoryIds), std::move(catalogue), pack);
}

Future<HomebrewPackStore::PackPtr> HomebrewPackStore::restoreBackup(PackPtr pack) {
    if (!pack) co_return nullptr;
    // Has to be read before save runs, because save overwrites the backup with the current pack
    // file. With revision 7 in use and 6 in the backup, the two have changed places afterwards,
    // and a second restore swaps them back.
    PackPtr backup = readPack(joinPath(packDir(*pack), backupFileName));
    if (!backup) co_return nullptr;
    // Not counted as an edit, so the restored pack keeps the revision stored in the backup.
    auto saving = save(backup, false);
    (void)co_await saving;
    co_return backup;
}

Future<void> HomebrewPackStore::remove(PackPtr pack) {
    // The name checks guard the recursive delete: an empty id would make the path the whole game
    // system's directory, and ".." the homebrew root. A null pack or such a name ends the call
    // without an error.
    if (!pack || !isSingleName(pack->id) || !isSingleName(pack->gameSystemId)) co_return;
    QDir dir(packDir(*pack));
    if (dir.exists() && !dir.removeRecursively())
        throw std::filesystem::filesystem_error("Cannot delete homebrew pack", dir.path().toStdString(),
                                                std::make_error_code(std::errc::io_error));
}

Future<QString> HomebrewPackStore::exportTo(PackPtr pack, QString target) {
    if (!pack) throw std::invalid_argument("No homebrew pack to export");
    OrderedJson json = pack->toJson();
    // Cleared in the exported document only; the pack in memory keeps its flag.
    json["localEdits"] = false;
    writeStringAtomic(target, pretty(json));
    co_return target;
}

QString HomebrewPackStore::exportFileName(const HomebrewPack& pack) {
    std::string kept;
    for (unsigned char c : pack.name) {
        if (std::isalnum(c) || c == '_' || c == '-' || c == ' ') kept.push_back(char(c));
    }
    // Outer blanks are trimmed before the rest become underscores. " Red & Blue! " is first
    // reduced to " Red  Blue ", then trimmed to "Red  Blue" and ends as "Red__Blue". A name with
    // nothing left adds no text between prefix and ending.
    const auto first = kept.find_first_not_of(' ');
    kept = first == std::string::npos ? std::string() : kept.substr(first, kept.find_last_not_of(' ') - first + 1);
    std::replace(kept.begin(), kept.end(), ' ', '_');
    return QStringLiteral("homebrew_export_") + toQString(kept) + QStringLiteral(".tallyhorn-pack.json");
}

QString HomebrewPackStore::exportPath(const HomebrewPack& pack) {
    return AppDataDirectory::shared().filePath(exportFileName(pack));
}

Future<HomebrewPackStore::PackPtr> HomebrewPackStore::readImportCandidate(QString path, QStringList installedSystems) {
    const char* notAPack = "Not a Tallyhorn homebrew pack file";
    const QByteArray bytes = readBytes(path);
    OrderedJson json;
    try {
        json = decode(bytes);
    } catch (const nlohmann::json::parse_error&) {
        // A text that is no JSON at all is no pack file either.
        throw FormatError(notAPack);
    }
    // The contains test comes first because operator[] on a mutable JSON object would insert a
    // missing key as null. A member that is null counts as absent.
    auto present = [&](const char* key) { return json.contains(key) && !json[key].is_null(); };
    if (!json.is_object() || !present("schemaVersion") || !present("units")) throw FormatError(notAPack);
    const OrderedJson& schema = json["schemaVersion"];
    // Tested before fromJson, so a newer layout leads to the advice to update instead of a
    // conversion error. Equal and lower versions go on.
    if (schema.is_number_integer() && schema.get<std::int64_t>() > HomebrewPack::schemaVersion)
        throw FormatError("This pack was made with a newer version of Tallyhorn. Update the app, then import the pack again.");

    auto pack = std::make_shared<HomebrewPack>(HomebrewPack::fromJson(json));
    auto hasSeparator = [](const std::string& text) {
        return text.find('/') != std::string::npos || text.find('\\') != std::string::npos;
    };
    // The id names a directory by itself, so empty, "." and ".." are refused too. The other two
    // are only parts of a longer file name, where separators are what matters.
    if (!isSingleName(pack->id) || hasSeparator(pack->name) || hasSeparator(pack->baseCatalogueName))
        throw FormatError(notAPack);

    const QString system = toQString(pack->gameSystemId);
    if (!installedSystems.contains(system)) {
        // The underscore ends the repository part: the prefix "wh40k-11e_" matches
        // "wh40k-11e_main" but not "wh40k-11e-x_main". The first match in the given order is
        // taken.
        const QString prefix = repoFromSystemDir(system) + QLatin1Char('_');
        const auto other = std::find_if(installedSystems.begin(), installedSystems.end(),
                                        [&](const QString& name) { return name.startsWith(prefix); });
        if (other == installedSystems.end())
            throw FormatError("This pack needs the \"" + pack->gameSystemId + "\" game system, which is not installed");
        // Changed before the base file is looked up, so that check and the later save both use the
        // installed directory.
        pack->gameSystemId = other->toStdString();
    }
    // Only the JSON form counts: the compiler reads nothing else.
    const QString baseFile = joinPath(systemDirPath(toQString(pack->gameSystemId)),
                                      toQString(pack->baseCatalogueName) + QStringLiteral(".json"));
    if (!QFileInfo(baseFile).isFile())
        throw FormatError("This pack extends \"" + pack->baseCatalogueName + "\", which is not in your " +
                          pack->gameSystemId + " data");
    co_return pack;
}

Future<HomebrewPackStore::PackPtr> HomebrewPackStore::existingWithSameId(PackPtr pack) {
    if (!pack || !isSingleName(pack->id) || !isSingleName(pack->gameSystemId)) co_return nullptr;
    co_return readPack(joinPath(packDir(*pack), packFileName));
}

Future<HomebrewPackStore::PackPtr> HomebrewPackStore::install(PackPtr pack, bool asCopy) {
    if (!pack) throw std::invalid_argument("No homebrew pack to install");
    if (asCopy) {
        // The old id has to be recorded before the new one replaces it. The longer name also gives
        // the copy a compiled catalogue name different from the original's.
        pack->upstreamPackId = pack->id;
        pack->id = hbNewId();
        pack->name += " (copy)";
    }
    pack->origin = "imported";
    pack->localEdits = false;
    // A replacement that is ahead of its reference but brings no stamps takes over those of the
    // installed pack. They must be fetched before save, which overwrites that pack's file; with
    // nothing installed they stay empty.
    if (!asCopy && pack->aheadOfReference && pack->referenceStamps.empty()) {
        auto finding = existingWithSameId(pack);
        const PackPtr installed = co_await finding;
        pack->referenceStamps = installed ? installed->referenceStamps : InsertionOrderedMap<std::string>{};
    }
    // Compile errors do not fail the install: the result is dropped and the pack is returned,
    // while exceptions from save pass on to the caller.
    auto saving = save(pack, false);
    (void)co_await saving;
    co_return pack;
}

}  // namespace tallyhorn
