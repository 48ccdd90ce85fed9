/*
 * Turns a directory of JSON game data into the lookup tables that homebrew compiling needs for one
 * base catalogue. ContextBuilder finds the game system and the base catalogue, follows the base's
 * links to its libraries, indexes them all by id and name, and then works out root units, faction,
 * detachments and special entries. Its steps share private members and must run in the order build
 * gives them. The tables hold raw pointers into the decoded documents, so the context also owns
 * those documents. HomebrewContextCache keeps finished contexts and builds one again when the base
 * catalogue's file time differs.
 */
#include "core/homebrew/compile/homebrew_compile_context.h"

#include "core/gamedata/game_data_file.h"
#include "core/util/format_error.h"
#include "core/util/log.h"

#include <algorithm>
#include <cctype>
#include <nlohmann/json.hpp>
#include <system_error>

namespace tallyhorn {
namespace {

namespace fs = std::filesystem;

using Nodes = std::vector<const HbJson*>;

// The document of a decoded file for a kind ("gameSystem" or "catalogue"): the object itself
// when its "parentKey" names the kind, else its member of that name when that is an object.
const HbJson* bodyOf(const HbJson& file, std::string_view kind) {
    // Both {"parentKey": "catalogue", "id": ...} and {"catalogue": {"id": ...}} give a body for
    // "catalogue". The result points into the file's own tree, so the caller must keep that tree
    // alive.
    if (!file.is_object()) return nullptr;
    auto parent = file.find("parentKey");
    if (parent != file.end() && parent->is_string() && parent->get_ref<const std::string&>() == kind) return &file;
    auto member = file.find(std::string(kind));
    if (member != file.end() && member->is_object()) return &*member;
    return nullptr;
}

// The object elements of an array member; anything else is an empty list.
Nodes listOf(const HbJson& node, std::string_view key) {
    // The pointers refer to elements inside the node and stay valid only while its document lives
    // unchanged. Since a missing list comes back empty, callers loop without checking first.
    Nodes out;
    if (!node.is_object()) return out;
    auto it = node.find(std::string(key));
    if (it == node.end() || !it->is_array()) return out;
    out.reserve(it->size());
    for (const auto& element : *it) {
        if (element.is_object()) out.push_back(&element);
    }
    return out;
}

// Null means absent or not a string, which callers can tell apart from a present but empty text.
const std::string* textOf(const HbJson& node, std::string_view key) {
    if (!node.is_object()) return nullptr;
    auto it = node.find(std::string(key));
    if (it == node.end() || !it->is_string()) return nullptr;
    return &it->get_ref<const std::string&>();
}

std::string textOr(const HbJson& node, std::string_view key, std::string fallback = {}) {
    const std::string* text = textOf(node, key);
    return text ? *text : fallback;
}

// A member the build takes as text; absent or of another type is a type error.
const std::string& requireText(const HbJson& node, std::string_view key, std::string_view what) {
    // Used for names and ids that the tables cannot do without; optional members go through textOf
    // or textOr instead.
    if (const std::string* text = textOf(node, key)) return *text;
    throw HomebrewTypeError("Homebrew context: " + std::string(what) + " has no text \"" + std::string(key) + "\"");
}

bool isDetachmentName(const std::string& name) { return name == "Detachment" || name == "Detachments"; }

bool isUnitEntry(const HbJson& entry) {
    // An entry without a type reads as "" and so is no unit.
    const std::string type = textOr(entry, "type");
    return type == "unit" || type == "model";
}

bool homebrewCompileContextStartsWith(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && text.substr(0, prefix.size()) == prefix;
}

bool homebrewCompileContextEndsWith(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

std::string lowerExtension(const fs::path& path) {
    std::string ext = path.extension().string();
    // The lambda takes an unsigned char because std::tolower is undefined for negative values,
    // which a plain char may hold for non-ASCII bytes.
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return ext;
}

// A whole file as one JSON object; throws FormatError naming the file otherwise.
std::shared_ptr<HbJson> readJson(const fs::path& path) {
    const std::string text = GameDataFile::readText(path);
    auto decoded = std::make_shared<HbJson>();
    try {
        *decoded = HbJson::parse(text);
    } catch (const HbJson::exception& e) {
        // Parser errors do not know the file, so they are rethrown with its name.
        throw FormatError("Cannot read " + path.filename().string() + ": " + e.what());
    }
    // An array or a bare number parses without an error, so the object check has to be made
    // separately.
    if (!decoded->is_object()) throw FormatError("Cannot read " + path.filename().string() + ": not a JSON object");
    return decoded;
}

// Whether a file may hold a game-system document, checked without decoding the whole file
// (the lookup walks every catalogue before the game system). A file that cannot hold one is
// still checked to be a JSON object, so a broken file fails the load either way.
bool mayHoldGameSystem(const fs::path& path) {
    const std::string text = GameDataFile::readText(path);
    // The quoted word covers both forms bodyOf accepts, as a member key and as a "parentKey"
    // value. It may also occur elsewhere in a catalogue, so a hit only means the file is worth
    // decoding; bodyOf then decides.
    if (text.find("\"gameSystem\"") != std::string::npos) return true;
    const auto first = text.find_first_not_of(" \t\r\n");
    // accept checks the syntax without building a tree, but it also passes arrays and scalars,
    // hence the test for an opening brace.
    if (first == std::string::npos || text[first] != '{' || !HbJson::accept(text)) {
        throw FormatError("Cannot read " + path.filename().string() + ": not a JSON object");
    }
    return false;
}

std::string revisionText(const HbJson& gameSystem) {
    auto it = gameSystem.find("revision");
    // Revisions come out as text whatever their JSON type: missing or null gives "1", "7" stays
    // "7", 3 and 3.0 both give "3", and 2.5 stays "2.5".
    if (it == gameSystem.end() || it->is_null()) return "1";
    if (it->is_string()) return it->get<std::string>();
    if (it->is_number_integer() || it->is_number_unsigned()) return it->dump();
    if (it->is_number_float()) {
        const double value = it->get<double>();
        if (value == static_cast<double>(static_cast<long long>(value))) return std::to_string(static_cast<long long>(value));
    }
    return it->dump();
}

void sortByCodeUnit(std::vector<std::string>& names) {
    // UTF-8 byte order equals code-point order; it differs from UTF-16 order only between
    // characters above U+FFFF and those in U+E000..U+FFFF, which game-data names do not mix.
    std::sort(names.begin(), names.end());
}

// One build of a context from the files of a system directory.
class ContextBuilder {
public:
    ContextBuilder(fs::path systemDir, std::string baseName)
        : systemDir_(std::move(systemDir)), baseName_(std::move(baseName)),
          context_(std::make_shared<HomebrewCompileContext>()) {}

    // Meant for one call per builder, since the steps append to members that are not cleared.
    // Indexing must come before any root link is followed, because targetOf reads the shared
    // entries it collects. The search order needs the faction and the detachment library, and the
    // last two steps need the search order.
    std::shared_ptr<const HomebrewCompileContext> build() {
        listFiles();
        findDocuments();
        resolveLibraries();
        indexGameSystemTables();
        indexDocuments();
        findRootUnitsAndFaction();
        orderSearch();
        findDetachments();
        findRemaining();
        return context_;
    }

private:
    void listFiles() {
        std::error_code ec;
        // The error_code overload returns false for a missing or unreadable path instead of
        // throwing, so the failure surfaces as HomebrewFileSystemError.
        if (!fs::is_directory(systemDir_, ec)) {
            throw HomebrewFileSystemError("Game system directory not found", systemDir_);
        }
        std::vector<fs::path> paths;
        // Only files directly in the directory count; subdirectories are not entered.
        for (const auto& item : fs::directory_iterator(systemDir_)) {
            if (item.is_regular_file() && lowerExtension(item.path()) == ".json") paths.push_back(item.path());
        }
        // A stable listing order: by file name.
        std::sort(paths.begin(), paths.end(),
                  [](const fs::path& a, const fs::path& b) { return a.filename().string() < b.filename().string(); });
        // Keyed by the name without extension, so "Alpha.json" is found as "Alpha", the form in
        // which the base name and the catalogue links refer to files.
        for (const auto& path : paths) files_.set(path.stem().string(), path);
    }

    void findDocuments() {
        // In file-name order, the first file other than the base with a game system body becomes
        // the game system. After that the check on gameSystem_ stops further files from being read
        // here, apart from the base.
        for (const auto& [name, path] : files_) {
            if (name == baseName_) {
                auto decoded = readJson(path);
                // The body pointer lies inside the decoded document, which would be freed at the
                // end of this block if keep did not store it.
                if ((base_ = bodyOf(*decoded, "catalogue"))) keep(decoded);
            } else if (!gameSystem_ && mayHoldGameSystem(path)) {
                auto decoded = readJson(path);
                if ((gameSystem_ = bodyOf(*decoded, "gameSystem"))) keep(decoded);
            }
        }
        if (!gameSystem_) {
            throw FormatError("No JSON game system file found (homebrew authoring needs an 11e-style JSON game system)");
        }
        if (!base_) throw FormatError("Base catalogue \"" + baseName_ + "\" not found as a JSON catalogue");
    }

    // The vector holds shared pointers, so its growth moves only those; the JSON trees stay in
    // place and pointers into them remain valid.
    void keep(const std::shared_ptr<HbJson>& decoded) { context_->documents.push_back(decoded); }

    // The library a catalogue link names: the file of its name, else the file whose catalogue
    // id is the link's target.
    const HbJson* resolveLibrary(const HbJson& link) {
        const std::string* name = textOf(link, "name");
        const std::string* targetId = textOf(link, "targetId");
        if (name) {
            // A file with the linked name settles the lookup: when it holds no catalogue the
            // result is null, and the target id is not tried.
            if (const fs::path* path = files_.find(*name)) return keepCatalogue(readJson(*path));
        }
        if (targetId) {
            // The slow path decodes files one after another in name order until an id matches.
            // Those that do not match are released again.
            for (const auto& [fileName, path] : files_) {
                auto decoded = readJson(path);
                const HbJson* body = bodyOf(*decoded, "catalogue");
                const std::string* id = body ? textOf(*body, "id") : nullptr;
                if (id && *id == *targetId) return keepCatalogue(decoded);
            }
        }
        // A library that cannot be found is logged and left out, and the build goes on without it.
        Log::warning("Homebrew context: library " + (name ? *name : targetId ? *targetId : std::string()) +
                     " not found for " + baseName_);
        return nullptr;
    }

    const HbJson* keepCatalogue(const std::shared_ptr<HbJson>& decoded) {
        const HbJson* body = bodyOf(*decoded, "catalogue");
        if (body) keep(decoded);
        return body;
    }

    void resolveLibraries() {
        // Starting with the base's own id keeps a library that links back to the base from adding
        // it as a library. The set also ends cycles and drops repeated links.
        std::unordered_set<std::string> seen{requireText(*base_, "id", "the base catalogue")};
        auto take = [&](const HbJson& link) -> const HbJson* {
            const HbJson* library = resolveLibrary(link);
            if (!library) return nullptr;
            if (!seen.insert(requireText(*library, "id", "a library")).second) return nullptr;
            libraries_.push_back(library);
            return library;
        };
        // Libraries are listed depth first: with links to A and B from the base and from A to C,
        // the order is A, C, B. Links of a library reached through another library are not
        // followed. This order later settles which library is searched first and which shared
        // weapon wins.
        for (const HbJson* link : listOf(*base_, "catalogueLinks")) {
            const HbJson* library = take(*link);
            if (!library) continue;
            for (const HbJson* nested : listOf(*library, "catalogueLinks")) take(*nested);
        }
    }

    void indexGameSystemTables() {
        // Cost and profile types are read from the game system alone; a catalogue's own
        // definitions of them do not enter the context.
        for (const HbJson* costType : listOf(*gameSystem_, "costTypes")) {
            context_->costTypeIds.set(requireText(*costType, "name", "a cost type"),
                                      requireText(*costType, "id", "a cost type"));
        }
        for (const HbJson* type : listOf(*gameSystem_, "profileTypes")) {
            HbProfileTypeDef def;
            const std::string& name = requireText(*type, "name", "a profile type");
            def.id = requireText(*type, "id", "a profile type");
            for (const HbJson* characteristic : listOf(*type, "characteristicTypes")) {
                def.characteristicIds.set(requireText(*characteristic, "name", "a characteristic type"),
                                          requireText(*characteristic, "id", "a characteristic type"));
            }
            context_->profileTypes.set(name, std::move(def));
        }
    }

    void indexDocuments() {
        // The game system goes first because category and rule ids keep the first one seen for a
        // name, so its ids win over the base's, and the base's over the libraries'. The number is
        // the weapon rank of a document's shared entries, which is independent of this order.
        indexDocument(*gameSystem_, 1, false);
        // Must run between the game system and the catalogues: at this point the table holds the
        // game system's categories only, and findRootUnitsAndFaction uses the copy to tell them
        // from catalogue ones.
        for (const auto& category : context_->categoryIds) gameSystemCategoryNames_.insert(category.first);
        indexDocument(*base_, 3, true);
        for (const HbJson* library : libraries_) indexDocument(*library, 2, true);
    }

    void indexDocument(const HbJson& document, int sharedRank, bool faction) {
        auto& c = *context_;
        for (const HbJson* category : listOf(document, "categoryEntries")) {
            const std::string& name = requireText(*category, "name", "a category");
            if (!c.categoryIds.contains(name)) c.categoryIds.add(name, requireText(*category, "id", "a category"));
        }
        // Shared rules come first, so their id wins when one document has the same name in both
        // lists.
        for (const char* key : {"sharedRules", "rules"}) {
            for (const HbJson* rule : listOf(document, key)) {
                const std::string& name = requireText(*rule, "name", "a rule");
                if (!c.ruleIds.contains(name)) c.ruleIds.add(name, requireText(*rule, "id", "a rule"));
                // Only catalogues contribute texts, as the game system is indexed with faction set
                // to false. A rule without a description adds an empty text.
                if (faction) c.factionRuleTexts.add(name, textOr(*rule, "description"));
            }
        }
        for (const HbJson* entry : listOf(document, "sharedSelectionEntries")) visit(*entry, true, sharedRank);
        // Groups are visited as not shared, so they get into rawEntries but not into
        // sharedEntriesById_, and targetOf does not find them.
        for (const HbJson* group : listOf(document, "sharedSelectionEntryGroups")) visit(*group, false, sharedRank);
        for (const HbJson* profile : listOf(document, "sharedProfiles")) {
            if (const std::string* id = textOf(*profile, "id")) c.rawProfiles.emplace(*id, profile);
        }
    }

    static bool hasWeaponProfile(const HbJson& node) {
        // Looks at the node's own profiles only; a weapon nested below a unit is recognised when
        // visit reaches that nested node.
        for (const HbJson* profile : listOf(node, "profiles")) {
            const std::string type = textOr(*profile, "typeName");
            if (type == "Ranged Weapons" || type == "Melee Weapons") return true;
        }
        return false;
    }

    // Walks the tree below a node depth first. A node lacking an id or a name is not recorded, but
    // its children are still visited.
    void visit(const HbJson& node, bool shared, int sharedRank) {
        auto& c = *context_;
        const std::string* id = textOf(node, "id");
        const std::string* name = textOf(node, "name");
        if (id && name) {
            // For an id met twice, rawEntries keeps the first node, while sharedEntriesById_ takes
            // the latest shared one.
            c.rawEntries.emplace(*id, &node);
            if (shared) sharedEntriesById_[*id] = &node;
            if (hasWeaponProfile(node)) {
                // A shared entry of the base catalogue beats a library's, which beats the game
                // system's, which beats any nested one; among equals the last visited wins.
                const int rank = shared ? sharedRank : 0;
                auto stored = weaponRanks_.find(*name);
                // For example, the base's shared entry stores rank 3, so a library's shared entry
                // of that name, rank 2, leaves the id alone. With two libraries at rank 2 and none
                // in the base, the second replaces the first.
                if (stored == weaponRanks_.end() || rank >= stored->second) {
                    c.weaponIds.set(*name, *id);
                    weaponRanks_[*name] = rank;
                }
            }
        }
        for (const HbJson* child : listOf(node, "selectionEntries")) visit(*child, false, sharedRank);
        for (const HbJson* child : listOf(node, "selectionEntryGroups")) visit(*child, false, sharedRank);
    }

    // Resolves among shared entries of the documents indexed so far, whichever document holds the
    // link. Null covers a link without a target id and a target not found there, so each caller
    // checks for it.
    const HbJson* targetOf(const HbJson& rootLink) const {
        const std::string* targetId = textOf(rootLink, "targetId");
        if (!targetId) return nullptr;
        auto it = sharedEntriesById_.find(*targetId);
        return it == sharedEntriesById_.end() ? nullptr : it->second;
    }

    static Nodes rootLinksOf(const HbJson& document) {
        Nodes links;
        for (const HbJson* link : listOf(document, "entryLinks")) {
            if (textOr(*link, "type") == "selectionEntry") links.push_back(link);
        }
        return links;
    }

    // Counts a unit once for each of its faction links, so a unit with two different "Faction:"
    // categories adds one to both.
    static void countFactions(const HbJson& unit, OrderedTextMap<int>& counts) {
        for (const HbJson* link : listOf(unit, "categoryLinks")) {
            const std::string name = textOr(*link, "name");
            if (!homebrewCompileContextStartsWith(name, "Faction:")) continue;
            if (int* count = counts.find(name)) {
                ++*count;
            } else {
                counts.add(name, 1);
            }
        }
    }

    void rootUnitPass(const HbJson& document, OrderedTextMap<int>& counts) {
        auto& c = *context_;
        for (const HbJson* link : rootLinksOf(document)) {
            const HbJson* target = targetOf(*link);
            if (!target || !isUnitEntry(*target)) continue;
            // The link's own name takes precedence, as a catalogue may list a shared entry under
            // another name; the id remains the target's.
            const std::string* linkName = textOf(*link, "name");
            const std::string name = linkName ? *linkName : textOr(*target, "name");
            const std::string targetId = textOr(*target, "id");
            c.rootUnitIds.add(name, targetId);
            c.baseEntries.push_back(HbBaseEntry::fromEntry(*target, name));
            countFactions(*target, counts);
        }
    }

    void findRootUnitsAndFaction() {
        auto& c = *context_;
        std::unordered_set<std::string> unitNames;
        for (const auto& shared : sharedEntriesById_) {
            if (isUnitEntry(*shared.second)) unitNames.insert(textOr(*shared.second, "name"));
        }
        for (const auto& category : c.categoryIds) {
            const std::string& name = category.first;
            // Leaves categories that only catalogues define and that do not merely repeat a unit's
            // name.
            if (!gameSystemCategoryNames_.count(name) && !unitNames.count(name)) c.keywordCategoryNames.push_back(name);
        }
        sortByCodeUnit(c.keywordCategoryNames);

        OrderedTextMap<int> allCounts;
        rootUnitPass(*base_, allCounts);
        // The copy is taken before the libraries are added, so it counts the base's root links
        // alone while allCounts goes on to cover everything.
        const OrderedTextMap<int> catalogueCounts = allCounts;
        for (const HbJson* library : libraries_) rootUnitPass(*library, allCounts);

        // Narrows the count to units that the base defines itself, leaving out those it merely
        // links to in a library.
        std::unordered_set<std::string> ownEntryIds;
        for (const HbJson* entry : listOf(*base_, "sharedSelectionEntries")) {
            if (const std::string* id = textOf(*entry, "id")) ownEntryIds.insert(*id);
        }
        OrderedTextMap<int> ownCounts;
        for (const HbJson* link : rootLinksOf(*base_)) {
            const HbJson* target = targetOf(*link);
            if (target && ownEntryIds.count(textOr(*link, "targetId")) && isUnitEntry(*target)) {
                countFactions(*target, ownCounts);
            }
        }

        // Entries were appended base first, then library by library; the stable sort keeps that
        // order among equal names.
        std::stable_sort(c.baseEntries.begin(), c.baseEntries.end(),
                         [](const HbBaseEntry& a, const HbBaseEntry& b) { return a.name < b.name; });

        for (const HbJson* link : rootLinksOf(*base_)) {
            const HbJson* target = targetOf(*link);
            if (!target) continue;
            if (isDetachmentName(textOr(*target, "name"))) {
                // Null when the base holds the entry itself. The search ends at the first
                // detachment link in either case.
                detachmentLibrary_ = libraryHoldingSharedEntry(textOr(*target, "id"));
                break;
            }
        }
        OrderedTextMap<int> detachmentCounts;
        if (detachmentLibrary_) {
            for (const HbJson* link : rootLinksOf(*detachmentLibrary_)) {
                const HbJson* target = targetOf(*link);
                if (target && isUnitEntry(*target)) countFactions(*target, detachmentCounts);
            }
        }

        const OrderedTextMap<int>* deciding = &allCounts;
        // The candidates run from the most specific evidence to the broadest, and the first that
        // is not empty decides alone. If the base defines no units with a faction but the
        // detachment library lists 12 of one faction and 3 of another, the first faction is taken
        // without looking at the base's links. The total over all documents is the last resort.
        const OrderedTextMap<int>* candidates[] = {&ownCounts, &detachmentCounts, &catalogueCounts};
        for (const OrderedTextMap<int>* counts : candidates) {
            if (!counts->empty()) {
                deciding = counts;
                break;
            }
        }
        int best = 0;
        for (const auto& [name, count] : *deciding) {
            // The strict comparison gives a tie to the faction that comes first in the map: counts
            // of 4 and 4 keep the earlier name. With no counts at all the name is left unset.
            if (count > best) {
                best = count;
                c.factionCategoryName = name;
            }
        }
    }

    const HbJson* libraryHoldingSharedEntry(const std::string& id) const {
        for (const HbJson* library : libraries_) {
            for (const HbJson* entry : listOf(*library, "sharedSelectionEntries")) {
                const std::string* entryId = textOf(*entry, "id");
                if (entryId && *entryId == id) return library;
            }
        }
        return nullptr;
    }

    // Depends on factionCategoryName, so it gives useful answers only after
    // findRootUnitsAndFaction.
    bool fieldsFaction(const HbJson& library) const {
        for (const HbJson* link : rootLinksOf(library)) {
            const HbJson* target = targetOf(*link);
            if (!target) continue;
            for (const HbJson* category : listOf(*target, "categoryLinks")) {
                if (textOr(*category, "name") == context_->factionCategoryName) return true;
            }
        }
        return false;
    }

    // Sets which document wins when several hold the same name: the base, the detachment library,
    // libraries fielding the faction, then the rest. With libraries L1, L2 and L3, where L3 holds
    // the detachments and only L2 fields the faction, the order is base, L3, L2, L1.
    void orderSearch() {
        searchOrder_.push_back(base_);
        if (detachmentLibrary_) searchOrder_.push_back(detachmentLibrary_);
        Nodes others;
        for (const HbJson* library : libraries_) {
            if (library == detachmentLibrary_) continue;
            (fieldsFaction(*library) ? searchOrder_ : others).push_back(library);
        }
        searchOrder_.insert(searchOrder_.end(), others.begin(), others.end());
    }

    // The group that lists a document's official detachments.
    const HbJson* chooserOf(const HbJson& document) const {
        for (const HbJson* link : rootLinksOf(document)) {
            const HbJson* target = targetOf(*link);
            if (!target || !isDetachmentName(textOr(*target, "name"))) continue;
            // The group may sit inside the detachment entry or be linked as a shared group; an
            // inline one is preferred.
            for (const HbJson* group : listOf(*target, "selectionEntryGroups")) {
                if (isDetachmentName(textOr(*group, "name"))) return group;
            }
            for (const HbJson* groupLink : listOf(*target, "entryLinks")) {
                if (textOr(*groupLink, "type") != "selectionEntryGroup") continue;
                auto group = sharedGroupsById_.find(textOr(*groupLink, "targetId"));
                if (group != sharedGroupsById_.end()) return group->second;
            }
        }
        return nullptr;
    }

    void findDetachments() {
        auto& c = *context_;
        auto indexGroups = [this](const HbJson& document) {
            for (const HbJson* group : listOf(document, "sharedSelectionEntryGroups")) {
                if (const std::string* id = textOf(*group, "id")) sharedGroupsById_.emplace(*id, group);
            }
        };
        // Needed before chooserOf, which looks up linked groups here. As emplace keeps the first
        // group for an id, the base wins over the libraries.
        indexGroups(*base_);
        for (const HbJson* library : libraries_) indexGroups(*library);

        const HbJson* chooser = nullptr;
        for (const HbJson* document : searchOrder_) {
            // Only the first document with a chooser supplies detachments; lists of later
            // documents are not merged in.
            if ((chooser = chooserOf(*document))) break;
        }
        if (chooser) {
            std::unordered_set<std::string> taken;
            // Detachments may be written in place or linked, so both lists are read, with the set
            // dropping repeated names.
            for (const char* key : {"selectionEntries", "entryLinks"}) {
                for (const HbJson* item : listOf(*chooser, key)) {
                    const std::string name = textOr(*item, "name");
                    if (!name.empty() && taken.insert(name).second) c.detachmentNames.push_back(name);
                }
            }
            sortByCodeUnit(c.detachmentNames);
        }

        for (const HbJson* group : listOf(*gameSystem_, "sharedSelectionEntryGroups")) {
            if (textOr(*group, "name") != "Force Disposition") continue;
            for (const HbJson* entry : listOf(*group, "selectionEntries")) {
                c.dispositions.push_back(requireText(*entry, "name", "a force disposition"));
            }
        }
        // Without such a group in the game system, the dispositions are taken from the categories
        // of the chooser's own entries. Names like "2 DP Detachment" are skipped, and the rest
        // keep the order in which they first appear.
        if (c.dispositions.empty() && chooser) {
            std::unordered_set<std::string> taken;
            for (const HbJson* entry : listOf(*chooser, "selectionEntries")) {
                for (const HbJson* link : listOf(*entry, "categoryLinks")) {
                    const std::string name = textOr(*link, "name");
                    if (!homebrewCompileContextEndsWith(name, "DP Detachment") && taken.insert(name).second) c.dispositions.push_back(name);
                }
            }
        }
    }

    std::optional<std::string> findIn(const Nodes& documents, const char* listKey, const std::string& name) const {
        for (const HbJson* document : documents) {
            for (const HbJson* item : listOf(*document, listKey)) {
                // The first match in document order ends the search; if it has no id the build
                // fails instead of trying the next document.
                if (textOr(*item, "name") == name) return requireText(*item, "id", "\"" + name + "\"");
            }
        }
        return std::nullopt;
    }

    void findRemaining() {
        auto& c = *context_;
        c.gameSystemId = requireText(*gameSystem_, "id", "the game system");
        c.gameSystemRevision = revisionText(*gameSystem_);
        c.baseCatalogueId = requireText(*base_, "id", "the base catalogue");
        // This is the file name without extension that the caller asked for, not the "name" inside
        // the catalogue.
        c.baseCatalogueName = baseName_;
        c.enhancementsGroupId = findIn(searchOrder_, "sharedSelectionEntryGroups", "Enhancements");
        c.upgradesGroupId = findIn(searchOrder_, "sharedSelectionEntryGroups", "Enhancements - Upgrades");
        // The game system is added at the end of a copy, so it is consulted for the warlord entry
        // only when no catalogue has one.
        Nodes withSystem = searchOrder_;
        withSystem.push_back(gameSystem_);
        c.warlordEntryId = findIn(withSystem, "sharedSelectionEntries", "Warlord");
        for (const HbJson* link : listOf(*base_, "catalogueLinks")) c.catalogueLinks.push_back(*link);
        // Covers the shared entries of every indexed document, the game system included, but not
        // shared groups.
        for (const auto& shared : sharedEntriesById_) c.sharedEntryIds.insert(shared.first);
    }

    fs::path systemDir_;
    std::string baseName_;
    std::shared_ptr<HomebrewCompileContext> context_;
    OrderedTextMap<fs::path> files_;
    // This and the other JSON pointers below borrow from the documents the context owns.
    const HbJson* gameSystem_ = nullptr;
    const HbJson* base_ = nullptr;
    Nodes libraries_;
    Nodes searchOrder_;
    // Stays null when the base links no detachment entry or no library holds it; later steps then
    // simply skip it.
    const HbJson* detachmentLibrary_ = nullptr;
    std::unordered_set<std::string> gameSystemCategoryNames_;
    std::unordered_map<std::string, const HbJson*> sharedEntriesById_;
    std::unordered_map<std::string, const HbJson*> sharedGroupsById_;
    // Rank of the entry whose id weaponIds currently holds for a name; the two are updated
    // together.
    std::unordered_map<std::string, int> weaponRanks_;
};

}  // namespace

HbBaseEntry HbBaseEntry::fromEntry(const HbJson& entry, std::string displayName) {
    return HbBaseEntry{textOr(entry, "id"), std::move(displayName)};
}

// Reads and decodes the files on each call; load goes through the cache instead.
std::shared_ptr<const HomebrewCompileContext> HomebrewCompileContext::build(const std::filesystem::path& systemDir,
                                                                            const std::string& baseCatalogueName) {
    return ContextBuilder(systemDir, baseCatalogueName).build();
}

std::shared_ptr<const HomebrewCompileContext> HomebrewCompileContext::load(const std::filesystem::path& bsDataDir,
                                                                           const std::string& systemDirName,
                                                                           const std::string& baseCatalogueName) {
    return HomebrewContextCache::shared().load(bsDataDir, systemDirName, baseCatalogueName);
}

// Contexts already handed out stay usable, since their holders share ownership.
void HomebrewCompileContext::invalidateCache() { HomebrewContextCache::shared().clear(); }

std::optional<std::string> HomebrewCompileContext::costTypeId() const {
    // Matches the cost type named exactly "pts"; without one there is no value.
    if (const std::string* id = costTypeIds.find("pts")) return *id;
    return std::nullopt;
}

std::optional<std::string> HomebrewCompileContext::characteristicId(std::string_view profileTypeName) const {
    const HbProfileTypeDef* type = profileTypes.find(profileTypeName);
    if (!type) return std::nullopt;
    // Looks up the "Keywords" characteristic of the given profile type; an unknown type and a type
    // without keywords both give no value.
    if (const std::string* id = type->characteristicIds.find("Keywords")) return *id;
    return std::nullopt;
}

// The node belongs to the context's documents, so the pointer must not outlive the context.
const HbJson* HomebrewCompileContext::rawEntry(const std::string& id) const {
    auto it = rawEntries.find(id);
    return it == rawEntries.end() ? nullptr : it->second;
}

const HbJson* HomebrewCompileContext::rawProfile(const std::string& id) const {
    auto it = rawProfiles.find(id);
    return it == rawProfiles.end() ? nullptr : it->second;
}

HomebrewContextCache& HomebrewContextCache::shared() {
    static HomebrewContextCache cache;
    return cache;
}

std::shared_ptr<const HomebrewCompileContext> HomebrewContextCache::load(const std::filesystem::path& bsDataDir,
                                                                         const std::string& systemDirName,
                                                                         const std::string& baseCatalogueName) {
    const fs::path systemDir = bsDataDir / systemDirName;
    const std::string key = systemDirName + "|" + baseCatalogueName;
    std::error_code ec;
    auto modified = fs::last_write_time(systemDir / (baseCatalogueName + ".json"), ec);
    if (ec) modified = fs::file_time_type{};  // a missing file counts as the start of the epoch
    auto cached = entries_.find(key);
    // Compares for equality, not for newer, so putting back an older file also causes a rebuild.
    // Only the base file's time is checked; a change to a library or the game system alone takes
    // effect after the cache is cleared.
    if (cached != entries_.end() && cached->second.modified == modified) return cached->second.context;
    auto context = HomebrewCompileContext::build(systemDir, baseCatalogueName);
    // Reached only when the build succeeded; if it throws, the map keeps what it had and the next
    // call tries again.
    entries_[key] = Entry{modified, context};
    return context;
}

}  // namespace tallyhorn
