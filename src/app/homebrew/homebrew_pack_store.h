#pragma once

#include "app/util/future.h"
#include "core/homebrew/compile/homebrew_compile_result.h"
#include "core/homebrew/homebrew_pack.h"
#include "core/homebrew/overlay/homebrew_overlay.h"

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <memory>
#include <optional>
#include <vector>

namespace tallyhorn {

struct Catalogue;

// The homebrew packs on disk: "homebrew" in the application-data directory, one directory per
// installed game system, one per pack id holding "pack.json", its backup "pack.json.bak", the
// compiled catalogue ("<base> - <name> [Homebrew].json") and "categories.json". Saving writes the
// pack first and then compiles it; only a compile without errors replaces the compiled files, so
// the catalogue loader keeps the last good compile. Static operations only; nothing is kept in
// memory apart from what the registry records. Paths are returned, not created.
class HomebrewPackStore {
public:
    HomebrewPackStore() = delete;

    using PackPtr = std::shared_ptr<HomebrewPack>;

    static QString rootDir();
    static QString systemRoot(const QString& gameSystemId);
    static QString packDir(const HomebrewPack& pack);

    // The pack in a "pack.json" file; null (logged) when it is missing or unreadable.
    static Future<PackPtr> readPackFile(QString file);

    // Writes the pack (the previous "pack.json" becomes the backup), registers it and compiles
    // it. `edited` raises the revision and marks an imported pack as edited here. Compile errors
    // are in the result and leave the previous compiled files; file-system and context failures
    // fail the future after "pack.json" was written. A pack whose id or catalogue name would not
    // be a single file name fails before anything is written.
    static Future<HomebrewCompileResult> save(PackPtr pack, bool edited = false);

    // Every readable pack of every game system, sorted by lower-cased name.
    static Future<std::vector<PackPtr>> listPacks();
    // The pack behind a compiled catalogue name ("... [Homebrew]"); null when none.
    static Future<PackPtr> packForCatalogueName(QString catalogueName);

    // The compiled catalogue file of that base name (exact case), or nothing.
    static Future<std::optional<QString>> findCompiledByName(QString gameSystemId, QString catalogueName);
    // The compiled catalogue file of the pack whose compiled catalogue id is `catalogueId`.
    static Future<std::optional<QString>> findCompiledByTargetId(QString gameSystemId, std::string catalogueId);
    // The base names (without ".json") of the game system's compiled catalogue files.
    static Future<QStringList> compiledCatalogueNames(QString gameSystemId);
    // True when the name is a homebrew catalogue name and no compiled file carries it.
    static Future<bool> isPackMissing(QString gameSystemId, QString catalogueName);
    // True when one of the path's segments is exactly "homebrew".
    static bool isHomebrewPath(const QString& path);
    // The overlay of the pack beside a compiled catalogue file; null without a readable pack.
    static Future<std::shared_ptr<HomebrewOverlay>> overlayFor(QString compiledFile, Catalogue catalogue);

    // Saves the backup as the pack (swapping the two versions); null when there is none.
    static Future<PackPtr> restoreBackup(PackPtr pack);
    // Removes the pack's directory with everything in it; the registry keeps the pack.
    static Future<void> remove(PackPtr pack);
    // Writes the pack's document with "localEdits" false to `target`; returns the path.
    static Future<QString> exportTo(PackPtr pack, QString target);
    // "homebrew_export_" + the pack name reduced to letters, digits, "_", "-" and blanks (blanks
    // becoming "_") + ".tallyhorn-pack.json".
    static QString exportFileName(const HomebrewPack& pack);
    // The export file's place in the application-data directory.
    static QString exportPath(const HomebrewPack& pack);

    // Reads and checks a file to import against the installed game-system directories; fails
    // with a FormatError whose message can be shown as it stands. The pack's game system may be
    // moved to another installed data branch of the same repository.
    static Future<PackPtr> readImportCandidate(QString path, QStringList installedSystems);
    // The installed pack with the same game system and id, or null.
    static Future<PackPtr> existingWithSameId(PackPtr pack);
    // Installs an import candidate: replacing the pack of the same id, or as a copy with a new
    // id and " (copy)" in its name. The revision stays the file's.
    static Future<PackPtr> install(PackPtr pack, bool asCopy);

    // The names of the files the store writes in a pack directory.
    static constexpr const char* packFileName = "pack.json";
    static constexpr const char* backupFileName = "pack.json.bak";
    static constexpr const char* categoriesFileName = "categories.json";
};

}  // namespace tallyhorn
