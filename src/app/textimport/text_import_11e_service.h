#pragma once

#include "app/util/future.h"
#include "app/util/lifetime.h"
#include "core/textimport/import_recipe.h"
#include "core/textimport/text_import_pipeline.h"

#include <chrono>
#include <memory>
#include <string>

namespace tallyhorn {

class CatalogueService;
class Clock;
class DataUpdateGate;
class DetachmentDispositions;

// Turns a pasted list text into a new 11th-edition roster (not stored) with the warnings of
// every step. It builds in a working state of its own, loaded with the installed
// "wh40k-11e_main" data, so the controller's list, selection, game system and catalogue are never
// touched, whether the import succeeds or fails. The whole import is one consumer of the
// game-data gate. Failures: FormatError for a text of no known format, StateError when the game
// data does not allow the import, any other error of the steps unchanged.
class TextImport11eService {
public:
    struct Dependencies {
        DataUpdateGate* gate = nullptr;                        // else the registered one, else own
        std::shared_ptr<CatalogueService> catalogues;          // else a new one for each import
        std::shared_ptr<DetachmentDispositions> dispositions;  // else the registered one, else the default
        Clock* clock = nullptr;                                // else the system clock
    };

    // The game data an import loaded is kept for the next one while the installed files and the
    // data patches in force stay as they were, and let go this long after the last import.
    static constexpr std::chrono::minutes kKeepLoadedData{3};

    explicit TextImport11eService(Dependencies deps);
    TextImport11eService() : TextImport11eService(Dependencies{}) {}
    ~TextImport11eService();
    TextImport11eService(const TextImport11eService&) = delete;
    TextImport11eService& operator=(const TextImport11eService&) = delete;

    // Reads the text with the first format that accepts and parses it, then imports the recipe.
    Future<ImportResult> importText(std::string text);
    Future<ImportResult> importRecipe(ImportRecipe recipe);

    // Loads in the background what importing this text will need (the game system, the names of
    // the catalogues, and the catalogue the import will find for the text, by its names or its
    // detachment line, with its libraries and rules index), as the
    // import screen does while the player is still pasting, so that the import does not wait for
    // the files. An import started meanwhile waits for it instead of loading twice. Never fails:
    // what cannot be loaded is left for the import to report. Kept as loaded data is (above).
    Future<void> loadAheadFor(std::string text);

private:
    struct Parts;
    static Future<void> loadAheadAfter(std::shared_ptr<Parts> parts, Future<void> before, std::string text);
    std::shared_ptr<Parts> parts_;  // shared with running imports, which may outlive a call

private:
    // Last: it ends first, so work still waiting when the service goes is given up, not resumed.
    Lifetime lifetime_;
};

}  // namespace tallyhorn
