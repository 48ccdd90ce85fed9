// Every game system of the real data through the one engine, as a new player meets it: every
// file reads; every force entry makes a list, the game system's and those a catalogue declares
// itself (a Kill Team's own kill-team force); every entry the Add-units list offers, added alone
// with its defaults, builds, costs what it was offered at (outside Warhammer 40,000, whose
// entries carry their price), and starts without a broken rule of its own unless the data itself
// asks for a choice its defaults do not make; a list of about ten units per catalogue, saved and
// reopened the way the editor opens a list, keeps every selection and its total, in the force a new
// list starts with and in a catalogue's own first force a player may pick. A repository may
// hold several game systems (Kill Team): each catalogue is read with the game system its
// gameSystemId names.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <iostream>
#include <map>
#include <regex>
#include <set>
#include <vector>

#include "building_world.h"
#include "core/building/added_unit_prices.h"
#include "core/building/update_passes.h"
#include "core/edit/unit_edits.h"
#include "core/gamedata/game_data_file.h"
#include "core/roster/army_list_parser.h"
#include "core/roster/entry_path.h"
#include "core/rules/constraints_service.h"
#include "core/rules/cost_names.h"
#include "core/rules/cost_service.h"
#include "core/util/log.h"
#include "support/test_data.h"

namespace tallyhorn::test {
namespace {

// A kind of broken rule a fresh unit may start with, and why it is its data's.
struct AllowedKind {
    const char* system;   // a pattern of the game system's name, or "*" for any
    const char* pattern;  // matched against the whole message
    const char* reason;
};

// Kinds that are the data's own: a fresh unit meets them whatever the builder does.
const AllowedKind kDataKinds[] = {
    {"^Warhammer 40,000 1[01]th", R"(: requires max of 0, but has \d+$)",
     "allowed only beside another unit or a matching choice a new list lacks (Company Heroes beside a Captain or "
     "Lieutenant, allied daemons beside a unit of their god)"},
    {"^Warhammer 40,000 1[01]th", R"(: requires min of \d+, but has 0$)", "a choice the data requires and gives no default for (the Unseated Pilot's Masteries)"},
    {"Age of Sigmar", R"(: at most 0 per force, but \d+ taken\.$)",
     "units of another army (an Army of Renown's own, a regiment's) that the force takes none of"},
    {"Kill Team \\(2018\\)", R"(: at most 0 per force, but \d+ taken\.$)", "a model the kill team takes none of unless another is in it"},
    {"Kill Team \\(2018\\)", R"(: at least \d+ per force needed, but \d+ taken\.$)",
     "a kill team needs several models of the kind (three Bloodletters): one model alone cannot meet it"},
    {"Horus Heresy", R"(> Can only be taken if .* is included in the Army$)", "the data's own rule: a unit that needs its Primarch in the army"},
    {"Kill Team \\(202[14]\\)", R"(: at least \d+(?: per force)? needed, but 1 taken\.$)",
     "a kill team needs several operatives of the kind (three Voidsmen, nine Chaos Devotees): one alone cannot meet it"},
    {"Kill Team \\(2021\\)", R"(: at most 0 per force, but \d+ taken\.$)", "an operative the kill team takes none of unless another choice allows it"},
};

// KNOWN-PENDING: kinds that are the builder's faults still to mend, each with the units that
// show it. A kind mended leaves this table; one found to be the data's moves above with its
// reason (or into the judged kinds, where the data itself is checked).
// Any other kind a fresh unit starts invalid with that is not the data's fails.
const std::vector<AllowedKind> kPendingKinds = {
    {"Age of Sigmar", R"(^Prayer Lore: only one Prayer Lores allowed, but \d+ chosen\.$)",
     "Maggotkin of Nurgle's Prayer Lore, a root entry of the catalogue, is flagged as four lores once added alone"},
};

// KNOWN-PENDING: lists whose reopen changes (selections dropped on reopen), by system, catalogue
// file and force: none, and any that appears fails.
const std::set<std::string> kPendingReopens = {};

// A limit scoped to a force the catalogue declares itself (a kill team's one Macrocyte
// Reanimator in its own "Kill Team" force), met in a list of another force (the game system's
// Roster): nothing there is in that force, so a minimum counts 0.
const char* const kOtherForceScopeReason =
    "a minimum of the kill team's own force, in a list of the game system's Roster force: nothing there counts toward it";

// A group's minimum is the data's own demand when the data gives the group no default reaching
// it: its default names nothing the group holds (an id copied from another unit's group, an id
// that exists nowhere) or it names none, and its choices carry too small a default amount.
// Anything else a fresh unit falls short of is the builder's fault.
struct GroupDefaults {
    std::int64_t minimum = 0;  // as written, per parent
    std::int64_t given = 0;    // what its defaults take per parent
};

class GroupDefaultsIndex {
public:
    void read(const SharedList<SelectionEntry>& entries, const SharedList<SelectionEntryGroup>& groups,
              const SharedList<EntryLink>& links) {
        for (const auto& g : groups) groupsById_[g.id.str()] = &g;
        walk(entries, groups, links);
    }
    // Entered after every file is read: links to shared groups need their targets.
    void resolveLinks() {
        for (const auto& [id, l] : groupLinks_) {
            auto it = groupsById_.find(l->targetId.str());
            if (it == groupsById_.end()) continue;
            for (const auto& c : l->constraints) note(c, *it->second, &l->entryLinks);
        }
    }
    const GroupDefaults* byConstraint(const std::string& id) const {
        auto it = byConstraint_.find(id);
        return it == byConstraint_.end() ? nullptr : &it->second;
    }

private:
    static std::int64_t amount(std::string_view text) {
        if (text.empty() || text.find(',') != std::string_view::npos) return 0;
        return std::max<std::int64_t>(0, std::atoll(std::string(text).c_str()));
    }
    void note(const Constraint& c, const SelectionEntryGroup& g, const SharedList<EntryLink>* more) {
        if (c.type != "min" || c.field != "selections" || c.value < 1) return;
        std::set<std::string> ids;
        std::int64_t given = 0;
        for (const auto& e : g.selectionEntries) ids.insert(e.id.str()), given += amount(e.defaultAmount.view());
        for (const auto& l : g.entryLinks) ids.insert(l.id.str()), ids.insert(l.targetId.str()), given += amount(l.defaultAmount.view());
        if (more)
            for (const auto& l : *more) ids.insert(l.id.str()), given += amount(l.defaultAmount.view());
        if (given == 0 && ids.count(g.defaultSelectionEntryId.str())) given = 1;
        // Amounts per copy of the parent ("1,0,0") are defaults too, of a form not judged here.
        const auto perCopy = [](const auto& list) {
            return std::any_of(list.begin(), list.end(), [](const auto& x) { return x.defaultAmount.view().find(',') != std::string_view::npos; });
        };
        if (perCopy(g.selectionEntries) || perCopy(g.entryLinks) || (more && perCopy(*more))) given = c.value;
        byConstraint_[c.id.str()] = {c.value, given};
    }
    void walk(const SharedList<SelectionEntry>& entries, const SharedList<SelectionEntryGroup>& groups,
              const SharedList<EntryLink>& links) {
        for (const auto& e : entries) walk(e.selectionEntries, e.selectionEntryGroups, e.entryLinks);
        for (const auto& g : groups) {
            groupsById_[g.id.str()] = &g;
            for (const auto& c : g.constraints) note(c, g, nullptr);
            walk(g.selectionEntries, g.selectionEntryGroups, g.entryLinks);
        }
        for (const auto& l : links) {
            if (l.type == "selectionEntryGroup") groupLinks_[l.id.str()] = &l;
            walk(l.selectionEntries, l.selectionEntryGroups, l.entryLinks);
        }
    }
    std::map<std::string, const SelectionEntryGroup*> groupsById_;
    std::map<std::string, const EntryLink*> groupLinks_;
    std::map<std::string, GroupDefaults> byConstraint_;
};

// Messages of a group's unmet minimum, judged against the data by the rule above.
const std::regex kGroupMinimum(R"((needs a choice|needs at least \d+ choices, but has \d+)\.?$)");
const char* const kGroupMinimumReason =
    "a group whose minimum the data gives no default for: it names none, or names an entry it does not hold (an id "
    "copied from another unit's group, or one that exists nowhere: an Assault Squad Legionary's Pistol), and no "
    "choice of it carries a default amount";

// A one-of the new list already starts with (the data requires it in every force of the kind and
// the list takes it itself: a Rite of War, Nagash in his Army of Renown), added once more.
const std::regex kOneOfTakenTwice(R"(^[^>]*: (one per force|at most 1(?: per force)?), but 2 taken\.$)");
const char* const kOneOfTakenTwiceReason =
    "a one-of the data requires in the force, so a new list already holds it (a Rite of War, Nagash in his Army of "
    "Renown): added once more it is two";

// A unit filed under a category its force allows none of until another choice unlocks it (a
// Thallax Cohort beside a Forge Lord's "Legiones Thallaxes", the Rewards of Treachery): the
// category's own limit is at most 0 as written.
const std::regex kLockedCategory(R"(: at most 0, but \d+ taken\.$)");
const char* const kLockedCategoryReason =
    "a unit filed under a category the data allows none of until another choice unlocks it (a Thallax Cohort beside "
    "a Forge Lord, the Rewards of Treachery)";

struct SystemData {
    std::shared_ptr<GameSystem> gameSystem;
    std::string gstFile;
    RealGameData catalogues;  // this system's catalogues only
    std::shared_ptr<GroupDefaultsIndex> groupDefaults = std::make_shared<GroupDefaultsIndex>();
    std::set<std::string> lockedCategories;  // ids of category limits written as at most 0
};

struct Repository {
    std::vector<SystemData> systems;
    std::vector<std::string> unreadable;
    std::vector<std::string> orphans;  // catalogues naming no game system of the folder
};

Repository readRepository(const std::filesystem::path& dir) {
    Repository repo;
    ScopedLogSink quiet([](LogLevel, std::string_view) {}, LogLevel::error);
    std::vector<std::filesystem::path> files;
    for (const auto& f : std::filesystem::directory_iterator(dir)) files.push_back(f.path());
    std::sort(files.begin(), files.end());
    std::vector<std::shared_ptr<Catalogue>> catalogues;
    std::map<std::string, std::string> fileOf;
    for (const auto& path : files) {
        const auto ext = path.extension().string();
        if (ext != ".gst" && ext != ".cat" && ext != ".json") continue;
        try {
            if (ext == ".gst" || (ext == ".json" && path.stem() == "Warhammer 40,000")) {
                SystemData s;
                s.gameSystem = std::make_shared<GameSystem>(GameDataFile::readGameSystem(path));
                s.gstFile = path.filename().string();
                s.catalogues.gameSystem = s.gameSystem;
                repo.systems.push_back(std::move(s));
            } else {
                auto c = std::make_shared<Catalogue>(GameDataFile::readCatalogue(path));
                fileOf[c->id] = path.filename().string();
                catalogues.push_back(std::move(c));
            }
        } catch (const std::exception& e) {
            repo.unreadable.push_back(path.filename().string() + ": " + e.what());
        }
    }
    // The game system a catalogue names, read off its root element (one system: that one).
    const auto systemIdOf = [&](const Catalogue& c) -> std::string {
        if (repo.systems.size() == 1) return repo.systems.front().gameSystem->id;
        const std::string head = readFile(dir / fileOf[c.id]).substr(0, 4096);
        std::smatch m;
        return std::regex_search(head, m, std::regex(R"re(<catalogue [^>]*gameSystemId="([^"]+)")re")) ? m[1].str() : std::string();
    };
    for (auto& c : catalogues) {
        const std::string systemId = systemIdOf(*c);
        auto it = std::find_if(repo.systems.begin(), repo.systems.end(),
                               [&](const SystemData& s) { return s.gameSystem->id == systemId; });
        if (it == repo.systems.end()) {
            repo.orphans.push_back(fileOf[c->id]);
            continue;
        }
        it->catalogues.fileOfId[c->id] = fileOf[c->id];
        it->catalogues.byId[c->id] = c;
        it->groupDefaults->read(c->sharedSelectionEntries, c->sharedSelectionEntryGroups, c->entryLinks);
        for (const auto& category : c->categoryEntries)
            for (const auto& k : category.constraints)
                if (k.type == "max" && k.value == 0) it->lockedCategories.insert(k.id.str());
    }
    for (auto& s : repo.systems) {
        const GameSystem& gs = *s.gameSystem;
        s.groupDefaults->read(gs.sharedSelectionEntries, gs.sharedSelectionEntryGroups, gs.entryLinks);
        s.groupDefaults->read(gs.selectionEntries, {}, {});
        s.groupDefaults->resolveLinks();
        for (const auto& category : gs.categoryEntries)
            for (const auto& k : category.constraints)
                if (k.type == "max" && k.value == 0) s.lockedCategories.insert(k.id.str());
    }
    return repo;
}

// The entries the Add-units list offers a force: root entries its list does not hide, filed
// under a primary category other than "Configuration", one per name.
std::vector<SelectionEntry> offeredEntries(BuildingWorld& world) {
    RulesEngine& engine = world.state.rules();
    std::map<std::string, std::string> categoryNames;
    for (const auto& c : world.state.sharedData().sharedCategoryEntries) categoryNames[c.id] = c.name;
    std::vector<SelectionEntry> out;
    std::set<std::string> names;
    for (const auto& root : world.state.sharedData().selectionEntriesFromLinks.toVector()) {
        if (root.name.empty() || engine.conditions().isEntryHidden(root, nullptr, false)) continue;
        bool filed = false;
        for (const auto& link : root.categoryLinks)
            if (link.primary && categoryNames[std::string(link.targetId)] != "Configuration") filed = true;
        if (filed && names.insert(root.name).second) out.push_back(root);
    }
    return out;
}

const ForceEntry& mainForceEntry(const GameSystem& system) {
    for (const auto& f : system.forceEntries)
        if (f.name.find("Army Roster") != std::string::npos) return f;
    return system.forceEntries.front();
}

std::vector<ConstraintViolation> violationsOf(RulesEngine& engine, ArmyList& list) {
    return engine.counts().forceCountMemo.run([&] { return ConstraintsService(engine.controller()).validateArmyList(list); });
}

// Every selection of the list, as "path xN" lines in order.
std::multiset<std::string> selectionsOf(const ArmyList& list) {
    std::multiset<std::string> out;
    std::function<void(const Selection&, const std::string&)> add = [&](const Selection& s, const std::string& path) {
        const std::string here = path + "/" + s.entryId;
        out.insert(here + " x" + std::to_string(s.number));
        for (const auto& c : s.children()) add(*c, here);
    };
    for (const auto& f : list.forces())
        for (const auto& s : f->selections) add(*s, f->id);
    return out;
}

struct Tally {
    int catalogues = 0;
    int forceLists = 0;
    int ownForceLists = 0;  // lists of a catalogue's own force entry whose offered entries were swept
    int offered = 0;
    int priceMismatches = 0;
    std::map<std::string, int> invalidByKind;  // "data: ...", "pending: ...", "UNKNOWN: message"
    std::vector<std::string> unknown;
    std::vector<std::string> priceFaults;
    int reopenLists = 0;
    std::vector<std::string> reopenChanged;
};

const AllowedKind* kindOf(const std::string& system, const std::string& message, const AllowedKind* begin, const AllowedKind* end) {
    for (const AllowedKind* k = begin; k != end; ++k) {
        if (!*k->pattern) continue;
        if (std::string(k->system) != "*" && !std::regex_search(system, std::regex(k->system))) continue;
        if (std::regex_search(message, std::regex(k->pattern))) return k;
    }
    return nullptr;
}

template <typename Fresh>
void sweepForce(const SystemData& system, const std::shared_ptr<Catalogue>& catalogue, const ForceEntry& main,
                BuildingWorld& world, const Fresh& fresh, Tally& tally);

void sweepCatalogue(const SystemData& system, const std::shared_ptr<Catalogue>& catalogue, Tally& tally) {
    const GameSystem& gs = *system.gameSystem;
    BuildingWorld world(system.catalogues, catalogue);
    RulesEngine& engine = world.state.rules();
    const auto fresh = [&](const ForceEntry& entry) {
        auto list = std::make_shared<ArmyList>("list", "List", gs.id);
        list->gameSystemName = gs.name;
        list->catalogue = catalogue->name;
        world.state.setArmyList(list);
        Force& force = addForceFromEntry(world.state, *list, entry, catalogue->name);
        force.catalogueId = catalogue->id;
        return std::make_pair(list, &force);
    };
    // Every force entry makes a list.
    for (const auto& entry : forceEntriesFor(&gs, catalogue.get())) {
        auto [list, force] = fresh(entry);
        runUpdatePasses(engine, *list);
        ++tally.forceLists;
    }
    // The force a new list starts with, and a catalogue's own first force a player may pick instead.
    std::vector<const ForceEntry*> forces{&mainForceEntry(gs)};
    for (const auto& entry : catalogue->forceEntries)
        if (!entry.hidden) {
            forces.push_back(&entry);
            ++tally.ownForceLists;
            break;
        }
    for (const ForceEntry* main : forces) sweepForce(system, catalogue, *main, world, fresh, tally);
}

template <typename Fresh>
void sweepForce(const SystemData& system, const std::shared_ptr<Catalogue>& catalogue, const ForceEntry& main,
                BuildingWorld& world, const Fresh& fresh, Tally& tally) {
    const std::string file = system.catalogues.fileOfId.at(catalogue->id);
    const GameSystem& gs = *system.gameSystem;
    const bool wh40k = gs.name.find("Warhammer 40,000") != std::string::npos && gs.name.find("Kill Team") == std::string::npos;
    RulesEngine& engine = world.state.rules();
    const CostNames names = CostNames::of(&gs);
    auto [probe, probeForce] = fresh(main);
    runUpdatePasses(engine, *probe);
    // What a new list of this force already holds: units the data requires and the list takes itself.
    std::set<std::string> startsWith;
    for (const auto& s : probeForce->selections) startsWith.insert(std::string(EntryPath::lastOf(s->entryId)));
    const std::vector<SelectionEntry> offered = offeredEntries(world);
    // Each unit is added with the passes the editor's add runs.
    const EditPasses addPasses = AddUnitEdit(world.state, 0, SelectionEntry()).passes();
    const UpdatePassOptions adding{.reassessHidden = addPasses.reassessHidden, .recalculate = addPasses.recalculate};
    AddedUnitPrices prices;
    prices.use(system.gameSystem, catalogue, world.state.libraries() ? std::make_shared<const std::vector<Catalogue>>(*world.state.libraries()) : nullptr);
    std::vector<const SelectionEntry*> ten;
    for (const SelectionEntry& root : offered) {
        ++tally.offered;
        auto [list, force] = fresh(main);
        Selection& unit = addSelectionFromEntry(world.state, *force, root);
        runUpdatePasses(engine, *list, nullptr, adding);
        const std::int64_t cost = CostService::calculateSelectionPoints(unit, names);
        if (!wh40k) {
            const std::int64_t price = prices.points(*list, *force, root);
            if (price != cost) {
                ++tally.priceMismatches;
                tally.priceFaults.push_back(file + " / " + root.name + ": offered at " + std::to_string(price) + ", costs " +
                                            std::to_string(cost));
            }
        }
        std::map<std::string, std::string> messages;  // message -> its constraint's id
        std::map<std::string, std::string> scopes;    // message -> its constraint's scope, told with an unknown kind
        for (const auto& v : violationsOf(engine, *list))
            if (v.selectionId == unit.id) messages.emplace(v.message, v.constraint.id.str()), scopes.emplace(v.message, v.constraint.scope.str());
        if (!messages.empty()) {
            std::string kind;
            for (const auto& [m, constraintId] : messages) {
                const GroupDefaults* group = std::regex_search(m, kGroupMinimum) ? system.groupDefaults->byConstraint(constraintId) : nullptr;
                if (group && group->given < group->minimum) kind = std::string("data's: ") + kGroupMinimumReason;
                else if (std::regex_search(m, kLockedCategory) && system.lockedCategories.count(constraintId))
                    kind = std::string("data's: ") + kLockedCategoryReason;
                else if (startsWith.count(root.id.str()) && std::regex_search(m, kOneOfTakenTwice)) kind = std::string("data's: ") + kOneOfTakenTwiceReason;
                else if (scopes[m] != main.id && findForceEntry(nullptr, catalogue.get(), scopes[m]))
                    kind = std::string("data's: ") + kOtherForceScopeReason;
                else if (const AllowedKind* k = kindOf(gs.name, m, std::begin(kDataKinds), std::end(kDataKinds))) kind = std::string("data's: ") + k->reason;
                else if (const AllowedKind* k = kindOf(gs.name, m, kPendingKinds.data(), kPendingKinds.data() + kPendingKinds.size()))
                    kind = std::string("KNOWN-PENDING: ") + k->reason;
                else {
                    kind = "UNKNOWN";
                    tally.unknown.push_back(file + " / " + main.name + " / " + root.name + ": " + m + " [scope " + scopes[m] + "]");
                }
                ++tally.invalidByKind[kind];
                break;  // a unit counts once, by its first message
            }
        }
    }
    // About ten units in one list, saved and reopened.
    if (offered.empty()) return;
    auto [list, force] = fresh(main);
    const std::size_t step = std::max<std::size_t>(1, offered.size() / 10);
    for (std::size_t i = 0; i < offered.size() && force->selections.size() < 12; i += step) addSelectionFromEntry(world.state, *force, offered[i]);
    runUpdatePasses(engine, *list, nullptr, adding);
    const auto before = selectionsOf(*list);
    const std::int64_t totalBefore = CostService::calculateTotalPoints(*list, names);
    auto reopened = std::make_shared<ArmyList>(ArmyListParser::parseArmyList(ArmyListParser::generateXml(*list)));
    BuildingWorld again(system.catalogues, catalogue);
    again.state.setArmyList(reopened);
    runUpdatePasses(again.state.rules(), *reopened, nullptr, {.reassessHidden = true, .recalculate = true});
    ++tally.reopenLists;
    const auto after = selectionsOf(*reopened);
    const std::int64_t totalAfter = CostService::calculateTotalPoints(*reopened, names);
    if (before != after || totalBefore != totalAfter) {
        std::vector<std::string> lost, gained;
        std::set_difference(before.begin(), before.end(), after.begin(), after.end(), std::back_inserter(lost));
        std::set_difference(after.begin(), after.end(), before.begin(), before.end(), std::back_inserter(gained));
        tally.reopenChanged.push_back(gs.name + " / " + file + " / " + main.name + ": " + std::to_string(lost.size()) + " lost, " + std::to_string(gained.size()) +
                                      " gained, total " + std::to_string(totalBefore) + " -> " + std::to_string(totalAfter) +
                                      (lost.empty() ? std::string() : "; first lost " + lost.front()));
    }
}

class EveryGameSystem : public ::testing::TestWithParam<std::string> {};

TEST_P(EveryGameSystem, ListsBuildPriceCheckAndReopenAsTheirDataSays) {
    auto dir = gameDataDir(GetParam());
    if (!dir) TALLYHORN_SKIP_WITHOUT_DATA() << "game data '" << GetParam() << "' not found";
    const auto started = std::chrono::steady_clock::now();
    const Repository repo = readRepository(*dir);
    EXPECT_EQ(repo.unreadable, std::vector<std::string>{});
    EXPECT_EQ(repo.orphans, std::vector<std::string>{});
    ASSERT_FALSE(repo.systems.empty());
    ScopedLogSink quiet([](LogLevel, std::string_view) {}, LogLevel::error);
    for (const SystemData& system : repo.systems) {
        Tally tally;
        for (const auto& [id, catalogue] : system.catalogues.byId) {
            if (catalogue->library) continue;
            ++tally.catalogues;
            SCOPED_TRACE(system.catalogues.fileOfId.at(id));
            sweepCatalogue(system, catalogue, tally);
        }
        std::cout << "[" << system.gameSystem->name << "] catalogues " << tally.catalogues << ", force lists " << tally.forceLists
                  << " (a catalogue's own swept " << tally.ownForceLists << ")"
                  << ", units offered " << tally.offered << ", offered at another price than they cost " << tally.priceMismatches
                  << ", lists reopened " << tally.reopenLists << ", changed by the reopen " << tally.reopenChanged.size() << "\n";
        int invalid = 0;
        for (const auto& [kind, n] : tally.invalidByKind) invalid += n;
        std::cout << "  units starting invalid " << invalid << "\n";
        for (const auto& [kind, n] : tally.invalidByKind) std::cout << "    " << n << "  " << kind << "\n";
        for (std::size_t i = 0; i < tally.unknown.size() && i < 40; ++i) std::cout << "    unknown: " << tally.unknown[i] << "\n";
        for (std::size_t i = 0; i < tally.priceFaults.size() && i < 20; ++i) std::cout << "    price: " << tally.priceFaults[i] << "\n";
        for (const auto& r : tally.reopenChanged) std::cout << "    reopen: " << r << "\n";
        EXPECT_EQ(tally.unknown.size(), 0u) << system.gameSystem->name << ": a kind of broken rule not in the table";
        EXPECT_EQ(tally.priceMismatches, 0) << system.gameSystem->name;
        for (const auto& r : tally.reopenChanged)
            EXPECT_TRUE(kPendingReopens.count(r.substr(0, r.find(": ", r.rfind(" / "))))) << r;
    }
    std::cout << "  " << GetParam() << " took "
              << std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started).count() << " s\n";
}

// A unit added the way the editor adds it (the add edit and the passes it asks for) is the unit
// its list shows when opened again: a default the data hides (a Canid's serum, shown only in a
// Narrative game; a Ranger Alpha's weapon beside another choice; a 2018 Adeptus Mechanicus
// model's wargear) is not held until the reopen drops it, and the points do not change with it.
TEST(CatalogueOwnEntries, AUnitAddedAsTheEditorAddsItIsTheUnitItsReopenShows) {
    struct Case {
        const char* system;     // the game system's name
        const char* catalogue;  // file name
        const char* entry;      // the root entry's id
    };
    const Case cases[] = {
        {"Warhammer 40,000: Kill Team (2021)", "2021 - Elucidian Starstriders.cat", "bce4-1841-c871-cedb"},
        {"Warhammer 40,000: Kill Team (2024)", "2024 - Hunter Clade.cat", "2c81-11a5-252f-6cdc"},
        {"Warhammer 40,000: Kill Team (2018)", "Adeptus Mechanicus.cat", "935b-fc24-e4e9-c125"},
    };
    auto dir = gameDataDir("wh40k-killteam");
    if (!dir) TALLYHORN_SKIP_WITHOUT_DATA() << "game data not found";
    ScopedLogSink quiet([](LogLevel, std::string_view) {}, LogLevel::error);
    const Repository repo = readRepository(*dir);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catalogue);
        const auto system = std::find_if(repo.systems.begin(), repo.systems.end(),
                                         [&](const SystemData& s) { return s.gameSystem->name == c.system; });
        ASSERT_NE(system, repo.systems.end()) << c.system;
        const auto catalogue = system->catalogues.byFileName(c.catalogue);
        ASSERT_TRUE(catalogue);
        const GameSystem& gs = *system->gameSystem;
        BuildingWorld world(system->catalogues, catalogue);
        auto list = std::make_shared<ArmyList>("list", "List", gs.id);
        list->gameSystemName = gs.name;
        list->catalogue = catalogue->name;
        world.state.setArmyList(list);
        Force& force = addForceFromEntry(world.state, *list, mainForceEntry(gs), catalogue->name);
        force.catalogueId = catalogue->id;
        runUpdatePasses(world.state.rules(), *list);
        const auto& entries = world.state.sharedData().selectionEntriesFromLinks;
        const auto entry = std::find_if(entries.begin(), entries.end(), [&](const SelectionEntry& e) { return e.id == c.entry; });
        ASSERT_NE(entry, entries.end()) << "the entry is not offered";

        AddUnitEdit add(world.state, 0, *entry);
        add.apply(*list);
        const EditPasses passes = add.passes();
        ASSERT_TRUE(passes.run);
        runUpdatePasses(world.state.rules(), *list, nullptr, {.reassessHidden = passes.reassessHidden, .recalculate = passes.recalculate});
        const CostNames names = CostNames::of(&gs);
        const std::int64_t points = CostService::calculateTotalPoints(*list, names);

        auto reopened = std::make_shared<ArmyList>(ArmyListParser::parseArmyList(ArmyListParser::generateXml(*list)));
        BuildingWorld again(system->catalogues, catalogue);
        again.state.setArmyList(reopened);
        runUpdatePasses(again.state.rules(), *reopened, nullptr, {.reassessHidden = true, .recalculate = true});
        EXPECT_EQ(selectionsOf(*reopened), selectionsOf(*list));
        EXPECT_EQ(CostService::calculateTotalPoints(*reopened, names), points);
    }
}

// What a catalogue holds itself, as a player meets it: its own root entries are offered (Age of
// Sigmar's battle formation, a Kill Team 2021 operative), and its own force entry makes the list
// (each Kill Team 2024 kill team's force), whose operatives are offered and added without a broken
// rule of their own.
TEST(CatalogueOwnEntries, AreOfferedAndAListOfTheCataloguesOwnForceTakesThem) {
    struct Case {
        const char* repository;
        const char* system;     // the game system's name
        const char* catalogue;  // file name
        const char* force;      // the force entry the list is made from; empty: the one a new list starts with
        std::vector<std::string> offered;  // among the entries the Add-units list offers
        std::vector<std::string> configured = {};  // root entries of the list's configuration, taken once
    };
    const Case cases[] = {
        {"age-of-sigmar-4th", "Age of Sigmar 4.0", "Stormcast Eternals.cat", "", {"Battle Formation", "Liberators"}},
        {"wh40k-killteam", "Warhammer 40,000: Kill Team (2021)", "2021 - Elucidian Starstriders.cat", "",
         {"Elucia Vhane", "Death Cult Executioner"}},
        {"wh40k-killteam", "Warhammer 40,000: Kill Team (2024)", "2024 - Angels of Death.cat", "Angels of Death Kill Team",
         {"Intercessor Sergeant", "Eliminator Sniper"},
         // One per kill team, limited in the kill team's own force.
         {"Chapter Tactics"}},
    };
    ScopedLogSink quiet([](LogLevel, std::string_view) {}, LogLevel::error);
    int checked = 0;
    std::map<std::string, Repository> read;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catalogue);
        auto dir = gameDataDir(c.repository);
        if (!dir) continue;
        if (!read.count(c.repository)) read.emplace(c.repository, readRepository(*dir));
        const Repository& repo = read.at(c.repository);
        const auto system = std::find_if(repo.systems.begin(), repo.systems.end(),
                                         [&](const SystemData& s) { return s.gameSystem->name == c.system; });
        ASSERT_NE(system, repo.systems.end()) << c.system;
        const auto catalogue = system->catalogues.byFileName(c.catalogue);
        ASSERT_TRUE(catalogue);
        BuildingWorld world(system->catalogues, catalogue);
        const GameSystem& gs = *system->gameSystem;
        const ForceEntry* entry = *c.force ? findForceEntry(&gs, catalogue.get(), {}, c.force) : &mainForceEntry(gs);
        ASSERT_NE(entry, nullptr) << "no force entry " << c.force;
        const auto fresh = [&] {
            auto list = std::make_shared<ArmyList>("list", "List", gs.id);
            list->gameSystemName = gs.name;
            list->catalogue = catalogue->name;
            world.state.setArmyList(list);
            Force& force = addForceFromEntry(world.state, *list, *entry, catalogue->name);
            force.catalogueId = catalogue->id;
            return std::make_pair(list, &force);
        };
        auto [probe, probeForce] = fresh();
        runUpdatePasses(world.state.rules(), *probe);
        std::set<std::string> offered;
        for (const auto& e : offeredEntries(world)) offered.insert(e.name);
        std::vector<std::string> added = c.offered;
        added.insert(added.end(), c.configured.begin(), c.configured.end());
        for (const std::string& name : added) {
            if (std::find(c.offered.begin(), c.offered.end(), name) != c.offered.end())
                EXPECT_TRUE(offered.count(name)) << name << " is not offered";
            const auto it = std::find_if(world.state.sharedData().selectionEntriesFromLinks.begin(),
                                         world.state.sharedData().selectionEntriesFromLinks.end(),
                                         [&](const SelectionEntry& e) { return e.name == name; });
            if (it == world.state.sharedData().selectionEntriesFromLinks.end()) continue;
            auto [list, force] = fresh();
            Selection& unit = addSelectionFromEntry(world.state, *force, *it);
            runUpdatePasses(world.state.rules(), *list);
            EXPECT_EQ(force->id, entry->id);
            std::vector<std::string> broken;
            for (const auto& v : violationsOf(world.state.rules(), *list))
                if (v.selectionId == unit.id) broken.push_back(v.message);
            EXPECT_EQ(broken, std::vector<std::string>{}) << name;
            // Saved and opened again, the force is still its entry's and keeps the unit.
            auto reopened = std::make_shared<ArmyList>(ArmyListParser::parseArmyList(ArmyListParser::generateXml(*list)));
            BuildingWorld again(system->catalogues, catalogue);
            again.state.setArmyList(reopened);
            runUpdatePasses(again.state.rules(), *reopened, nullptr, {.reassessHidden = true, .recalculate = true});
            EXPECT_EQ(selectionsOf(*reopened), selectionsOf(*list)) << name;
        }
        ++checked;
    }
    if (checked == 0) TALLYHORN_SKIP_WITHOUT_DATA() << "game data not found";
}

INSTANTIATE_TEST_SUITE_P(RealData, EveryGameSystem,
                         ::testing::Values("wh40k-10e", "wh40k-11e", "gaslands", "horus-heresy-3rd-edition", "age-of-sigmar-4th",
                                           "wh40k-killteam"),
                         [](const auto& info) {
                             std::string name;
                             for (char c : info.param)
                                 if (std::isalnum(static_cast<unsigned char>(c))) name += c;
                             return name;
                         });

}  // namespace
}  // namespace tallyhorn::test
