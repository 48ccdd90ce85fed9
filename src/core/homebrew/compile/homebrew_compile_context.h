#pragma once

#include "core/homebrew/compile/ordered_text_map.h"

#include <nlohmann/json_fwd.hpp>

#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace tallyhorn {

// The JSON objects of installed game data and of compiled homebrew catalogues.
using HbJson = nlohmann::ordered_json;

// A profile type of the game system: its id and its characteristic types, name to id, in the
// game system's order.
struct HbProfileTypeDef {
    std::string id;
    OrderedTextMap<std::string> characteristicIds;
};

// An official unit that a pack unit may replace: the unit entry's id and the name its root link
// shows it under.
struct HbBaseEntry {
    std::string id;
    std::string name;

    static HbBaseEntry fromEntry(const HbJson& entry, std::string displayName);
};

// A file or directory that homebrew authoring needs is missing.
class HomebrewFileSystemError : public std::runtime_error {
public:
    HomebrewFileSystemError(const std::string& message, std::filesystem::path path)
        : std::runtime_error(message), path_(std::move(path)) {}
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// A member of the game data that must be text is absent or of another type.
class HomebrewTypeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The read-only index of one installed game system, one base catalogue and the libraries it
// links, built from their JSON files. The compiler and the decompiler read it; the pack editor
// offers its name lists as choices. Built once and never changed, so one context is shared by
// the cache and all its users.
class HomebrewCompileContext {
public:
    std::string gameSystemId;
    std::string gameSystemRevision;  // "1" when the game system has none
    std::string baseCatalogueId;
    std::string baseCatalogueName;  // the base name of its file
    OrderedTextMap<std::string> costTypeIds;           // cost type name to id; a later equal name wins
    OrderedTextMap<HbProfileTypeDef> profileTypes;     // profile type name to definition
    OrderedTextMap<std::string> categoryIds;           // category name to id over all documents
    std::vector<std::string> keywordCategoryNames;     // categories that are no system or unit name
    OrderedTextMap<std::string> ruleIds;               // rule name to id over all documents
    OrderedTextMap<std::string> factionRuleTexts;      // rule name to text, catalogue and libraries
    OrderedTextMap<std::string> weaponIds;             // weapon name to the best-ranked entry id
    OrderedTextMap<std::string> rootUnitIds;           // root unit name to entry id
    std::vector<HbBaseEntry> baseEntries;              // official units, by name
    std::string factionCategoryName;                   // empty when none
    std::vector<std::string> dispositions;
    std::optional<std::string> enhancementsGroupId;
    std::optional<std::string> upgradesGroupId;
    std::optional<std::string> warlordEntryId;
    std::vector<std::string> detachmentNames;          // official detachment choices, sorted
    std::vector<HbJson> catalogueLinks;                // copies of the base catalogue's links
    std::unordered_map<std::string, const HbJson*> rawEntries;   // id to entry or group, any depth
    std::unordered_map<std::string, const HbJson*> rawProfiles;  // id to shared profile
    std::unordered_set<std::string> sharedEntryIds;

    // The context of the base catalogue in the installed system directory `systemDirName` under
    // `bsDataDir`, from the process-wide cache while the base catalogue file is unchanged.
    // Throws HomebrewFileSystemError, FormatError or HomebrewTypeError; a failure is not cached.
    static std::shared_ptr<const HomebrewCompileContext> load(const std::filesystem::path& bsDataDir,
                                                              const std::string& systemDirName,
                                                              const std::string& baseCatalogueName);
    // Empties the process-wide cache (the installed game systems changed).
    static void invalidateCache();

    // Builds a context from the files of one system directory, without the cache.
    static std::shared_ptr<const HomebrewCompileContext> build(const std::filesystem::path& systemDir,
                                                               const std::string& baseCatalogueName);

    // The id of the cost type "pts".
    std::optional<std::string> costTypeId() const;
    // The id of the "Keywords" characteristic of the profile type.
    std::optional<std::string> characteristicId(std::string_view profileTypeName) const;
    // The official entry or group of that id, at any depth.
    const HbJson* rawEntry(const std::string& id) const;
    // The shared profile of that id.
    const HbJson* rawProfile(const std::string& id) const;

    // The decoded documents that rawEntries and rawProfiles point into.
    std::vector<std::shared_ptr<const HbJson>> documents;
};

// The process-wide cache of compile contexts, keyed by system directory and base catalogue
// name and valid while the base catalogue file's modification time is unchanged. One owner;
// tests empty it.
class HomebrewContextCache {
public:
    static HomebrewContextCache& shared();

    std::shared_ptr<const HomebrewCompileContext> load(const std::filesystem::path& bsDataDir,
                                                       const std::string& systemDirName,
                                                       const std::string& baseCatalogueName);
    void clear() { entries_.clear(); }
    std::size_t size() const { return entries_.size(); }

private:
    struct Entry {
        std::filesystem::file_time_type modified;
        std::shared_ptr<const HomebrewCompileContext> context;
    };
    std::unordered_map<std::string, Entry> entries_;
};

}  // namespace tallyhorn
