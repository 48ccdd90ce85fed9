/*
 * Tests the overlay that works a homebrew pack into the official libraries as they are loaded.
 * Each test builds a pack, compiles a small catalogue for it, and passes hand-made libraries to
 * applyToLibrary(), which edits them in place: it rewrites rules, hides replaced units and adds
 * modifiers, links and detachments. Modifiers added by the overlay carry a tag in their arg field,
 * which the tests read with markers(). Many tests apply the overlay twice, since a second pass
 * must add nothing. Libraries loaded earlier can be passed along and are edited too when a later
 * one reveals a detachment chooser.
 */
#include "core/homebrew/overlay/homebrew_overlay.h"

#include "core/homebrew/compile/homebrew_ids.h"
#include "core/util/log.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace tallyhorn {
namespace {

// ---- Small builders of game data ------------------------------------------------------------

CategoryLink link(const std::string& targetId, const std::string& name) {
    CategoryLink l;
    l.targetId = targetId;
    l.name = name;
    return l;
}

// Gives the entry empty lists for modifiers and entry links, which is not the same as having no
// list. The overlay cannot hide a unit without a modifier list, so an entry built without this
// helper behaves differently.
SelectionEntry entry(const std::string& id, const std::string& name, const std::string& type,
                     std::vector<CategoryLink> categories = {}) {
    SelectionEntry e(id, name, false, type);
    e.categoryLinks = SharedList<CategoryLink>(std::move(categories));
    e.modifiers = SharedList<Modifier>::empty_list();
    e.entryLinks = SharedList<EntryLink>::empty_list();
    return e;
}

// Nested groups and modifiers start as empty lists for the same reason as in entry(): the overlay
// adds injected groups and hiding modifiers to lists like these.
SelectionEntryGroup group(const std::string& id, const std::string& name, std::vector<SelectionEntry> entries = {}) {
    SelectionEntryGroup g;
    g.id = id;
    g.name = name;
    g.selectionEntries = SharedList<SelectionEntry>(std::move(entries));
    g.selectionEntryGroups = SharedList<SelectionEntryGroup>::empty_list();
    g.modifiers = SharedList<Modifier>::empty_list();
    return g;
}

// The second argument is the type id of the Keywords characteristic. A weapon buff has to find
// this id in some profile, because its modifier names it as the field to change.
Profile weaponProfile(const std::string& typeName, const std::string& keywordsTypeId) {
    Profile p;
    p.name = "Gun";
    p.typeName = typeName;
    p.characteristics = {Characteristic("Range", "r", "24\""), Characteristic("Keywords", keywordsTypeId, "-")};
    return p;
}

Catalogue library(const std::string& id, const std::string& name) {
    Catalogue c;
    c.id = id;
    c.name = name;
    c.library = true;
    return c;
}

// Throws when the id is missing, so a wrong id ends the test with a message and does not
// dereference the end iterator. The result refers into the catalogue's list, so fetch it after the
// overlay has run.
const SelectionEntry& sharedEntry(const Catalogue& c, const std::string& id) {
    auto it = std::find_if(c.sharedSelectionEntries.begin(), c.sharedSelectionEntries.end(),
                           [&](const SelectionEntry& e) { return e.id == id; });
    if (it == c.sharedSelectionEntries.end()) throw std::out_of_range("no entry " + id);
    return *it;
}

const SelectionEntryGroup& sharedGroup(const Catalogue& c, const std::string& name) {
    auto it = std::find_if(c.sharedSelectionEntryGroups.begin(), c.sharedSelectionEntryGroups.end(),
                           [&](const SelectionEntryGroup& g) { return g.name == name; });
    if (it == c.sharedSelectionEntryGroups.end()) throw std::out_of_range("no group " + name);
    return *it;
}

// Lists the arg of each modifier in order, with "" for one that has none. As the overlay tags its
// modifiers there, comparing the whole list shows duplicates and unexpected extras as well as
// missing ones.
std::vector<std::string> markers(const SharedList<Modifier>& modifiers) {
    std::vector<std::string> out;
    for (const Modifier& m : modifiers) out.push_back(m.arg.value_or(""));
    return out;
}

std::vector<std::string> ids(const SharedList<SelectionEntry>& entries) {
    std::vector<std::string> out;
    for (const SelectionEntry& e : entries) out.push_back(e.id);
    return out;
}

// Serves tests where several overlay steps may log at the same level, so that only the presence of
// one line is checked and not the full log.
bool contains(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Collects the log lines of one test.
class LogLines {
public:
    // The text arrives as a view, so it is copied into a string before it is stored. The lambda
    // captures this, which ties the sink to the address of this object.
    LogLines() : sink_([this](LogLevel level, std::string_view text) { lines_.emplace_back(level, std::string(text)); }) {}
    std::vector<std::string> at(LogLevel level) const {
        std::vector<std::string> out;
        for (const auto& [l, text] : lines_) {
            if (l == level) out.push_back(text);
        }
        return out;
    }

private:
    // Must stay declared before sink_: members are built in order and destroyed in reverse, so the
    // vector exists as long as the sink can write to it.
    std::vector<std::pair<LogLevel, std::string>> lines_;
    ScopedLogSink sink_;
};

constexpr const char* kPackId = "pk";
// Builds ids with the same helper the overlay's results are compared against, so the expected
// values follow if the id format changes.
std::string hb(const std::string& key) { return HomebrewIds::make(kPackId, key); }

// The compiled catalogue of a pack: the base link, the pack's detachment entries and groups.
Catalogue compiledFor(const HomebrewPack& pack) {
    Catalogue c;
    c.id = HomebrewIds::catalogue(pack.id);
    c.name = "Base - Pack [Homebrew]";
    // The overlay takes the id of the base catalogue from this link; "base-1" is what the first
    // test expects back.
    c.catalogueLinks = SharedList<CatalogueLink>{CatalogueLink{hb("baselink"), "Base", "base-1", "catalogue", true}};
    std::vector<SelectionEntry> entries;
    std::vector<SelectionEntryGroup> groups;
    for (const HbDetachment& d : pack.detachments) {
        // Each detachment brings one entry and two groups, for enhancements and for upgrades.
        // Their ids are built from the detachment id, so detachments of one pack need distinct ids
        // here. The entry and the enhancement group turn up again in the chooser test, where the
        // overlay has copied them into a library.
        entries.push_back(entry(hb("detachment:" + d.id), d.name, "upgrade"));
        groups.push_back(group(hb("enhgroup:" + d.id), d.name + " Enhancements"));
        groups.push_back(group(hb("upggroup:" + d.id), d.name + " Upgrades"));
    }
    c.sharedSelectionEntries = SharedList<SelectionEntry>(std::move(entries));
    c.sharedSelectionEntryGroups = SharedList<SelectionEntryGroup>(std::move(groups));
    c.categoryEntries = SharedList<CategoryEntry>{CategoryEntry{"hb-cat-a", "Alpha", false, {}, {}}};
    return c;
}

std::shared_ptr<HomebrewPack> basePack() {
    auto pack = std::make_shared<HomebrewPack>();
    pack->id = kPackId;
    pack->name = "Pack";
    pack->baseCatalogueName = "Base";
    return pack;
}

// Compiles the pack at the moment of the call, so a test must finish its detachments first; ones
// added later would be missing from the compiled catalogue.
HomebrewOverlay overlayOf(const std::shared_ptr<HomebrewPack>& pack, OrderedTextMap<std::string> categories = {}) {
    return HomebrewOverlay(std::move(categories), compiledFor(*pack), pack);
}

// ---- Frame, army rules and replaced units --------------------------------------------------

TEST(HomebrewOverlayFrame, BaseCatalogueIdComesFromTheBaseLink) {
    auto pack = basePack();
    EXPECT_EQ(overlayOf(pack).baseCatalogueId(), "base-1");
    // A catalogue with no links at all gives nullopt and not an empty id.
    HomebrewOverlay withoutLink({}, Catalogue{}, pack);
    EXPECT_EQ(withoutLink.baseCatalogueId(), std::nullopt);
}

TEST(HomebrewOverlayFrame, KnownCategoryIdsKeepTheirIdsAndNewNamesAreAdded) {
    auto pack = basePack();
    OrderedTextMap<std::string> stored;
    stored.set("Infantry", "cat-inf");
    HomebrewOverlay overlay = overlayOf(pack, stored);
    Catalogue lib = library("lib-1", "Lib");
    // The library offers another id for the known name Infantry and a new name, Fly. The stored id
    // must win, since existing data may refer to it, while Fly is taken over. Alpha comes from the
    // pack's compiled catalogue.
    lib.categoryEntries = SharedList<CategoryEntry>{CategoryEntry{"other-inf", "Infantry", false, {}, {}},
                                                    CategoryEntry{"cat-fly", "Fly", false, {}, {}}};
    overlay.applyToLibrary(lib);
    EXPECT_EQ(*overlay.categoryIdsByName().find("Infantry"), "cat-inf");
    EXPECT_EQ(*overlay.categoryIdsByName().find("Fly"), "cat-fly");
    EXPECT_EQ(*overlay.categoryIdsByName().find("Alpha"), "hb-cat-a");
}

TEST(HomebrewOverlayArmyRules, ModifiedRulesAreRewrittenAndRemovedOnesStrippedEverywhere) {
    auto pack = basePack();
    pack->armyRuleChanges = {HbArmyRuleChange{"Oath", "modify", "New oath"}, HbArmyRuleChange{"Blank", "modify", ""},
                             HbArmyRuleChange{"Gone", "remove", ""}};
    Catalogue lib = library("lib-1", "Lib");
    // Names are compared exactly here, so "oath" keeps its text although "Oath" is rewritten. The
    // same names appear in rules and sharedRules because both lists have to be handled.
    lib.rules = SharedList<Rule>{Rule("r1", "Oath", "Old oath", false), Rule("r2", "oath", "lower case", false),
                                 Rule("r3", "Gone", "x", false)};
    lib.sharedRules = SharedList<Rule>{Rule("r4", "Oath", "Old oath", false), Rule("r5", "Blank", "text", false),
                                       Rule("r6", "Gone", "x", false)};
    InfoLink gone;
    gone.name = "Gone";
    InfoLink kept;
    kept.name = "Kept";

    // A shared entry loses the link at every depth below it.
    SelectionEntry deep = entry("deep", "Deep", "model");
    // The entry is filled before it is put into its parent, because the parent's list takes a copy
    // and later changes to this variable would not reach it. The nesting is unit, middle, deep,
    // with the removed link on all three levels.
    deep.infoLinks = SharedList<InfoLink>{gone};
    SelectionEntry middle = entry("mid", "Mid", "model");
    middle.infoLinks = SharedList<InfoLink>{gone, kept};
    middle.selectionEntries = SharedList<SelectionEntry>{deep};
    SelectionEntry unit = entry("u1", "Unit", "unit");
    unit.infoLinks = SharedList<InfoLink>{gone};
    // A rule held directly by the entry, not linked. It disappears as well, but is not part of the
    // logged count.
    unit.rules = SharedList<Rule>{Rule("r7", "Gone", "", false)};
    unit.selectionEntries = SharedList<SelectionEntry>{middle};
    // A shared group's entries lose it only one entry level down.
    SelectionEntry groupChild = entry("gc", "Group child", "model");
    groupChild.infoLinks = SharedList<InfoLink>{gone};
    groupChild.selectionEntries = SharedList<SelectionEntry>{deep};
    SelectionEntry groupEntry = entry("ge", "Group entry", "upgrade");
    groupEntry.infoLinks = SharedList<InfoLink>{gone};
    groupEntry.selectionEntries = SharedList<SelectionEntry>{groupChild};
    lib.sharedSelectionEntries = SharedList<SelectionEntry>{unit};
    lib.sharedSelectionEntryGroups = SharedList<SelectionEntryGroup>{group("g1", "Wargear", {groupEntry})};

    LogLines log;
    overlayOf(pack).applyToLibrary(lib);

    auto texts = [](const SharedList<Rule>& rules) {
        std::vector<std::string> out;
        for (const Rule& r : rules) out.push_back(r.name + "=" + r.description);
        return out;
    };
    EXPECT_EQ(texts(lib.rules), (std::vector<std::string>{"Oath=New oath", "oath=lower case"}));
    // A change to the empty text is a real change: Blank stays in the list with no description,
    // whereas Gone leaves it.
    EXPECT_EQ(texts(lib.sharedRules), (std::vector<std::string>{"Oath=New oath", "Blank="}));
    const SelectionEntry& u = sharedEntry(lib, "u1");
    EXPECT_TRUE(u.infoLinks.empty());
    EXPECT_TRUE(u.rules.empty());
    // Only the link with the removed name goes; its neighbour in the same list is kept.
    EXPECT_EQ(u.selectionEntries[0].infoLinks.size(), 1u);
    EXPECT_EQ(u.selectionEntries[0].infoLinks[0].name, "Kept");
    EXPECT_TRUE(u.selectionEntries[0].selectionEntries[0].infoLinks.empty());
    const SelectionEntry& ge = lib.sharedSelectionEntryGroups[0].selectionEntries[0];
    EXPECT_TRUE(ge.infoLinks.empty());
    EXPECT_TRUE(ge.selectionEntries[0].infoLinks.empty());
    EXPECT_EQ(ge.selectionEntries[0].selectionEntries[0].infoLinks.size(), 1u) << "two entry levels below stays";
    // 3 rewritten, 2 removed rules, 3 info links of shared entries (not the group's).
    EXPECT_EQ(log.at(LogLevel::debug), std::vector<std::string>{"Homebrew overlay: applied 8 army rule change(s) in Lib"});
}

TEST(HomebrewOverlayReplacedUnits, ReplacedAndRemovedUnitsAreHiddenOnce) {
    auto pack = basePack();
    HbUnit replacing;
    replacing.id = "own";
    replacing.name = "New Captain";
    // This unit names its target by entry id, so the official Captain is hidden although the
    // pack's unit has another name. The list of removed units further down works by name instead.
    replacing.replacesEntryId = "off-captain";
    pack->units = {replacing};
    // Names are trimmed before the comparison, so the first one matches "Scouts". The second trims
    // to nothing and must be skipped.
    pack->removedUnits = {"  Scouts  ", "   "};
    Catalogue lib = library("lib-1", "Lib");
    // Built with the bare constructor, which leaves it without a modifier list. It matches the
    // name Scouts but cannot be hidden, so it causes the warning checked at the end and is not
    // counted.
    SelectionEntry noList("off-bare", "Scouts", false, "unit");
    lib.sharedSelectionEntries = SharedList<SelectionEntry>{
        entry("off-captain", "Captain", "unit"), entry("off-scouts", "Scouts", "unit"), noList,
        entry("off-other", "Other", "unit"), entry(hb("unit:own"), "Scouts", "unit")};
    LogLines log;
    HomebrewOverlay overlay = overlayOf(pack);
    overlay.applyToLibrary(lib);
    overlay.applyToLibrary(lib);

    EXPECT_EQ(markers(sharedEntry(lib, "off-captain").modifiers), std::vector<std::string>{"hb-replaced"});
    // Without conditions the hide applies in any roster, unlike the hides for exclusive keywords,
    // which depend on what else was chosen.
    const Modifier& hide = sharedEntry(lib, "off-captain").modifiers[0];
    EXPECT_EQ(hide.type, "set");
    EXPECT_EQ(hide.field, "hidden");
    EXPECT_EQ(hide.value, "true");
    EXPECT_TRUE(hide.conditions.empty());
    EXPECT_EQ(markers(sharedEntry(lib, "off-scouts").modifiers), std::vector<std::string>{"hb-replaced"});
    EXPECT_TRUE(sharedEntry(lib, "off-other").modifiers.empty());
    EXPECT_TRUE(sharedEntry(lib, hb("unit:own")).modifiers.empty()) << "the pack's own unit stays";
    // One line after two passes: the second pass finds the tag on both units, adds nothing and
    // therefore reports nothing.
    EXPECT_EQ(log.at(LogLevel::debug), std::vector<std::string>{"Homebrew overlay: hid 2 replaced unit(s) in Lib"});
    EXPECT_EQ(log.at(LogLevel::warning).front(), "Homebrew overlay: cannot hide replaced unit Scouts (no modifier list)");
}

TEST(HomebrewOverlayReplacedUnits, APackThatReplacesNothingChangesNothing) {
    auto pack = basePack();
    // A default unit replaces nothing, and a blank removed name trims to empty. If either were
    // used as a search term, unrelated entries could be hidden.
    pack->units = {HbUnit{}};
    pack->removedUnits = {" "};
    Catalogue lib = library("lib-1", "Lib");
    lib.sharedSelectionEntries = SharedList<SelectionEntry>{entry("a", "A", "unit")};
    const Catalogue before = lib;
    LogLines log;
    overlayOf(pack).applyToLibrary(lib);
    // Compares the whole catalogue, so a change to some list this test does not think of would
    // fail as well.
    EXPECT_EQ(lib, before);
    EXPECT_TRUE(log.at(LogLevel::debug).empty());
}

// ---- Weapon buffs, keyword grants and upgrade links ----------------------------------------

// A library with an Infantry squad whose models carry Infantry, a tank, and weapon profiles.
Catalogue unitsLibrary() {
    Catalogue lib = library("lib-1", "Lib");
    lib.categoryEntries = SharedList<CategoryEntry>{CategoryEntry{"cat-inf", "Infantry", false, {}, {}},
                                                    CategoryEntry{"cat-veh", "Vehicle", false, {}, {}},
                                                    CategoryEntry{"cat-bl", "Battleline", false, {}, {}}};
    // The category link sits on the model and has no name, while the squad around it has no
    // category of its own. Keyword matches therefore have to go through the id cat-inf, and they
    // tell whether a model or its unit was hit.
    SelectionEntry trooper = entry("trooper", "Trooper", "model", {link("cat-inf", "")});
    trooper.profiles = SharedList<Profile>{weaponProfile("Ranged Weapons", "kw-ranged")};
    SelectionEntry squad = entry("squad", "Squad", "unit");
    squad.selectionEntries = SharedList<SelectionEntry>{trooper};
    // A limit of at most 3 selections per force. Its id, squad-max, is the field that the
    // Battleline grant addresses when it multiplies the value.
    Constraint limit;
    limit.type = "max";
    limit.scope = "force";
    limit.field = "selections";
    limit.id = "squad-max";
    limit.value = 3;
    squad.constraints = SharedList<Constraint>{limit};
    SelectionEntry tank = entry("tank", "Tank", "unit", {link("cat-veh", "Vehicle")});
    // Keep the squad first and the tank second, because the keyword grant test picks them by
    // index.
    lib.sharedSelectionEntries = SharedList<SelectionEntry>{squad, tank};
    lib.sharedSelectionEntryGroups = SharedList<SelectionEntryGroup>{group("upg", "Enhancements - Upgrades")};
    return lib;
}

HbDetachment detachment(const std::string& id, const std::string& name) {
    HbDetachment d;
    d.id = id;
    d.name = name;
    return d;
}

TEST(HomebrewOverlayWeaponBuffs, KeywordTargetsReachModelsAndNamedUnitsGetOneModifier) {
    auto pack = basePack();
    HbDetachment first = detachment("d1", "First");
    HbWeaponBuff byKeyword;
    byKeyword.melee = false;
    // The blanks around the keyword and the lower-case "infantry" are deliberate: the keyword must
    // arrive trimmed and the target must match in any case.
    byKeyword.keyword = " Lethal Hits ";
    byKeyword.unitKeywords = {"infantry"};
    // Copied from the first buff and then switched from keyword to name targets, so both are
    // ranged and differ only in target and keyword.
    HbWeaponBuff byName = byKeyword;
    byName.unitKeywords = {};
    byName.unitNames = {"Squad"};
    byName.keyword = "Assault";
    first.weaponBuffs = {byKeyword, byName};
    // Repeats both buffs under another detachment id. Each modifier depends on its own detachment
    // being chosen, so the second set must not be dropped as a duplicate of the first.
    HbDetachment second = first;
    second.id = "d2";
    pack->detachments = {first, second};
    Catalogue lib = unitsLibrary();
    LogLines log;
    HomebrewOverlay overlay = overlayOf(pack);
    overlay.applyToLibrary(lib);
    overlay.applyToLibrary(lib);

    const SelectionEntry& squad = sharedEntry(lib, "squad");
    const std::string d1 = HomebrewIds::detachment(kPackId, "d1");
    const std::string d2 = HomebrewIds::detachment(kPackId, "d2");
    // The unit matched by name only; its model by keyword, once per detachment.
    EXPECT_EQ(markers(squad.modifiers), (std::vector<std::string>{"hb-wbuff:" + d1 + ":r:Assault", "hb-wbuff:" + d2 + ":r:Assault"}));
    // The tag is made of detachment id, "r" for a ranged buff and keyword. Two buffs, each for one
    // target in two detachments, give 4 modifiers, the number in the log line below.
    EXPECT_EQ(markers(squad.selectionEntries[0].modifiers),
              (std::vector<std::string>{"hb-wbuff:" + d1 + ":r:Lethal Hits", "hb-wbuff:" + d2 + ":r:Lethal Hits"}));
    const Modifier& m = squad.selectionEntries[0].modifiers[0];
    EXPECT_EQ(m.type, "append");
    // The modifier appends to the characteristic with this id, found in the trooper's profile, and
    // joins the new keyword to the present text with ", ".
    EXPECT_EQ(m.field, "kw-ranged");
    EXPECT_EQ(m.value, "Lethal Hits");
    EXPECT_EQ(m.affects, "self.entries.recursive.profiles.Ranged Weapons");
    EXPECT_EQ(m.scope, "model-or-unit");
    EXPECT_EQ(m.join, ", ");
    ASSERT_EQ(m.conditions.size(), 1u);
    // The buff takes effect only when the detachment's entry has been selected, and the condition
    // looks into child selections to find it.
    EXPECT_EQ(m.conditions[0].childId, d1);
    EXPECT_EQ(m.conditions[0].type, "atLeast");
    EXPECT_TRUE(m.conditions[0].includeChildSelections);
    EXPECT_TRUE(sharedEntry(lib, "tank").modifiers.empty());
    EXPECT_TRUE(contains(log.at(LogLevel::debug), "Homebrew overlay: applied 4 targeted weapon buff(s) in Lib"));

    // No melee profile with a Keywords characteristic: a warning per target, nothing added.
    auto melee = basePack();
    HbDetachment d = detachment("d3", "Third");
    HbWeaponBuff cut;
    cut.melee = true;
    cut.keyword = "Precision";
    // The library has ranged profiles only, so no field id can be found for a melee buff. Tank and
    // Squad each cause a warning, and a modifier without a field is not added.
    cut.unitNames = {"Tank", "Squad"};
    d.weaponBuffs = {cut};
    melee->detachments = {d};
    Catalogue other = unitsLibrary();
    LogLines meleeLog;
    overlayOf(melee).applyToLibrary(other);
    EXPECT_TRUE(sharedEntry(other, "tank").modifiers.empty());
    EXPECT_EQ(meleeLog.at(LogLevel::warning).size(), 2u);
    EXPECT_EQ(meleeLog.at(LogLevel::warning).front(),
              "Homebrew overlay: no Keywords characteristic found for Melee Weapons in Lib; buff \"Precision\" skipped");
}

TEST(HomebrewOverlayKeywordGrants, BattlelineDoublesTheLimitAndGrantsAreAddedOnce) {
    auto pack = basePack();
    HbDetachment d = detachment("d1", "First");
    // Of the four grants three take effect: one for the squad and two for the tank. "Own" is also
    // the name of a unit in the pack, so the official unit with that name is left alone.
    d.keywordGrants = {HbKeywordGrant{"Squad", "Battleline"}, HbKeywordGrant{"Tank", " Battleline "},
                       HbKeywordGrant{"Tank", "Brand New"}, HbKeywordGrant{"Own", "Vehicle"}};
    pack->detachments = {d};
    HbUnit own;
    own.name = "Own";
    pack->units = {own};
    Catalogue lib = unitsLibrary();
    // Builds a new list from the two existing units and adds an official unit that shares its name
    // with the pack's own.
    lib.sharedSelectionEntries = SharedList<SelectionEntry>{lib.sharedSelectionEntries[0], lib.sharedSelectionEntries[1],
                                                            entry("official-own", "Own", "unit")};
    LogLines log;
    HomebrewOverlay overlay = overlayOf(pack);
    overlay.applyToLibrary(lib);
    overlay.applyToLibrary(lib);

    const std::string chosen = HomebrewIds::detachment(kPackId, "d1");
    const SelectionEntry& squad = sharedEntry(lib, "squad");
    ASSERT_EQ(squad.modifiers.size(), 2u);
    EXPECT_EQ(squad.modifiers[0].type, "set-primary");
    EXPECT_EQ(squad.modifiers[0].field, "category");
    EXPECT_EQ(squad.modifiers[0].value, "cat-bl");
    // Battleline brings a second modifier that doubles the limit from 3 to 6. Both carry the same
    // tag, as they belong to one grant, and the log counts them once.
    EXPECT_EQ(squad.modifiers[1].type, "multiply");
    EXPECT_EQ(squad.modifiers[1].field, "squad-max");
    EXPECT_EQ(squad.modifiers[1].value, "2");
    EXPECT_EQ(squad.modifiers[0].arg, squad.modifiers[1].arg);
    EXPECT_EQ(squad.modifiers[0].arg, "hb-grant:" + chosen + ":cat-bl");
    // The tank has no per-force limit: only the category; an unknown keyword takes the pack's id.
    const SelectionEntry& tank = sharedEntry(lib, "tank");
    ASSERT_EQ(tank.modifiers.size(), 2u);
    EXPECT_EQ(tank.modifiers[0].value, "cat-bl");
    // No category in the library has this name, so the id is derived from the pack id and the
    // keyword.
    EXPECT_EQ(tank.modifiers[1].value, HomebrewIds::category(kPackId, "Brand New"));
    EXPECT_TRUE(sharedEntry(lib, "official-own").modifiers.empty()) << "a pack unit's name is left alone";
    EXPECT_TRUE(contains(log.at(LogLevel::debug), "Homebrew overlay: applied 3 keyword grant(s) in Lib"));
}

TEST(HomebrewOverlayUpgradeLinks, QualifyingUnitsGetOneLinkToTheUpgradesGroup) {
    auto pack = basePack();
    HbDetachment d = detachment("d1", "First");
    HbEnhancement forInfantry;
    forInfantry.isUpgrade = true;
    forInfantry.anyKeywords = {"Infantry"};
    HbEnhancement forSquads = forInfantry;
    // The keyword list may also hold a unit name. The squad thus qualifies twice, once by its name
    // and once through its trooper's category, and must still end up with a single link.
    forSquads.anyKeywords = {"Squad"};
    d.enhancements = {forInfantry, forSquads};
    pack->detachments = {d};
    Catalogue lib = unitsLibrary();
    HomebrewOverlay overlay = overlayOf(pack);
    overlay.applyToLibrary(lib);
    overlay.applyToLibrary(lib);

    const SelectionEntry& squad = sharedEntry(lib, "squad");
    ASSERT_EQ(squad.entryLinks.size(), 1u);
    const EntryLink& l = squad.entryLinks[0];
    // The link id is built from the unit's id, so it comes out the same on the second pass.
    EXPECT_EQ(l.id, hb("upglink:squad"));
    EXPECT_EQ(l.name, "Enhancements - Upgrades");
    // The link leads to the library's own upgrades group, not to the pack's group of upgrades.
    EXPECT_EQ(l.targetId, "upg");
    EXPECT_EQ(l.type, "selectionEntryGroup");
    EXPECT_TRUE(l.import);
    EXPECT_FALSE(l.hidden);
    EXPECT_TRUE(sharedEntry(lib, "tank").entryLinks.empty());

    Catalogue noGroup = unitsLibrary();
    // Without an upgrades group there is no target to link to, so the qualifying squad gets
    // nothing.
    noGroup.sharedSelectionEntryGroups = SharedList<SelectionEntryGroup>::absent();
    overlayOf(pack).applyToLibrary(noGroup);
    EXPECT_TRUE(sharedEntry(noGroup, "squad").entryLinks.empty());
}

// ---- Detachments and exclusive keyword groups ------------------------------------------------

TEST(HomebrewOverlayDetachments, ChooserGroupsOfEarlierLibrariesGetThePackDetachmentsOnce) {
    auto pack = basePack();
    HbDetachment own = detachment("d1", "Raid");
    // Replacing works by name: entries, entry links and enhancement groups that belong to "Old
    // Guard" are to be hidden wherever they turn up below.
    own.replacesName = "Old Guard";
    pack->detachments = {own};
    const std::string ownId = hb("detachment:d1");

    // The first library holds a group that only a later library's chooser links to, a plural
    // group nothing links to, and an entry "Detachment" with a child group "Detachments".
    Catalogue first = library("lib-1", "First");
    SelectionEntry chooserChild = entry("det-entry", "Detachment", "upgrade");
    chooserChild.selectionEntryGroups = SharedList<SelectionEntryGroup>{group("child", "Detachments", {entry("x1", "Old Guard", "upgrade")})};
    first.sharedSelectionEntries = SharedList<SelectionEntry>{chooserChild};
    SelectionEntryGroup linked = group("linked", "Army Choices", {entry("x2", "Old Guard", "upgrade")});
    // A chooser may offer a detachment through a link and not as an entry of its own. This one has
    // to be recognised by its name, and it needs a modifier list to take the hide.
    EntryLink oldLink;
    oldLink.name = "Old Guard";
    oldLink.targetId = "x3";
    oldLink.modifiers = SharedList<Modifier>::empty_list();
    linked.entryLinks = SharedList<EntryLink>{oldLink};
    first.sharedSelectionEntryGroups = SharedList<SelectionEntryGroup>{linked, group("plural", "Detachments"),
                                                                       group("enh", "Enhancements")};
    {
        // The list is copied out, edited and put back whole. The children test the name match:
        // "Old Guard Enhancements" and the bare "Old Guard" belong to the replaced detachment,
        // "Other" does not.
        auto groups = first.sharedSelectionEntryGroups.toVector();
        groups[2].selectionEntryGroups = SharedList<SelectionEntryGroup>{group("e1", "Old Guard Enhancements"),
                                                                         group("e2", "Old Guard"), group("e3", "Other")};
        first.sharedSelectionEntryGroups = SharedList<SelectionEntryGroup>(std::move(groups));
    }
    Catalogue second = library("lib-2", "Second");
    SelectionEntry chooser = entry("chooser", "Detachments", "upgrade");
    EntryLink toGroup;
    toGroup.type = "selectionEntryGroup";
    // This link from an entry named "Detachments" is what makes "Army Choices" a chooser, although
    // that group lives in the library loaded before.
    toGroup.targetId = "linked";
    chooser.entryLinks = SharedList<EntryLink>{toGroup};
    second.sharedSelectionEntries = SharedList<SelectionEntry>{chooser};
    second.sharedSelectionEntryGroups = SharedList<SelectionEntryGroup>{group("det2", "Detachment")};

    HomebrewOverlay overlay = overlayOf(pack);
    std::vector<Catalogue> loaded;
    // Each library is passed in together with those loaded before it and joins the vector only
    // afterwards. From then on the copy in loaded is the one being edited, so the checks read
    // loaded[0] and not first.
    overlay.applyToLibrary(first, loaded);
    loaded.push_back(first);
    EXPECT_EQ(ids(sharedGroup(loaded[0], "Army Choices").selectionEntries), (std::vector<std::string>{"x2"}))
        << "not a detachment group until a chooser links to it";
    overlay.applyToLibrary(second, loaded);
    overlay.applyToLibrary(second, loaded);
    loaded.push_back(second);

    const Catalogue& one = loaded[0];
    // The pack's detachment is added behind the official one, which stays in the list and is only
    // hidden. This happened while the second library was applied, and applying that one twice did
    // not add the entry again.
    EXPECT_EQ(ids(sharedGroup(one, "Army Choices").selectionEntries), (std::vector<std::string>{"x2", ownId}));
    EXPECT_EQ(markers(sharedGroup(one, "Army Choices").selectionEntries[0].modifiers),
              std::vector<std::string>{"hb-replaced-detachment"});
    EXPECT_TRUE(sharedGroup(one, "Army Choices").selectionEntries[1].modifiers.empty()) << "own detachment stays visible";
    EXPECT_EQ(markers(sharedGroup(one, "Army Choices").entryLinks[0].modifiers),
              std::vector<std::string>{"hb-replaced-detachment"});
    EXPECT_TRUE(sharedGroup(one, "Detachments").selectionEntries.empty()) << "an unlinked plural group is no chooser";
    // A group named "Detachments" does count when it sits inside an entry named "Detachment",
    // without any link to it.
    const SelectionEntryGroup& child = sharedEntry(one, "det-entry").selectionEntryGroups[0];
    EXPECT_EQ(ids(child.selectionEntries), (std::vector<std::string>{"x1", ownId}));
    EXPECT_EQ(markers(child.selectionEntries[0].modifiers), std::vector<std::string>{"hb-replaced-detachment"});
    // The singular name is enough for a top-level group, in contrast to the unlinked plural group
    // in the first library.
    EXPECT_EQ(ids(sharedGroup(loaded[1], "Detachment").selectionEntries), std::vector<std::string>{ownId});

    const auto& enhancementGroups = sharedGroup(one, "Enhancements").selectionEntryGroups;
    ASSERT_EQ(enhancementGroups.size(), 4u) << "the pack's enhancement group is injected";
    // The injected group comes last, so the three official ones keep their positions.
    EXPECT_EQ(enhancementGroups[3].id, hb("enhgroup:d1"));
    EXPECT_EQ(markers(enhancementGroups[0].modifiers), std::vector<std::string>{"hb-replaced-detachment"});
    EXPECT_EQ(markers(enhancementGroups[1].modifiers), std::vector<std::string>{"hb-replaced-detachment"});
    EXPECT_TRUE(enhancementGroups[2].modifiers.empty());
    EXPECT_TRUE(enhancementGroups[3].modifiers.empty());
}

TEST(HomebrewOverlayExclusiveKeywords, RivalsHideUnitsModelsDetachmentsAndTheirEnhancements) {
    auto pack = basePack();
    pack->exclusiveKeywordGroups = {{"Alpha", "Beta"}};
    OrderedTextMap<std::string> categories;
    categories.set("Alpha", "cat-a");
    categories.set("Beta", "cat-b");
    // The second spelling differs in case and has a leading blank, yet it names the same keyword.
    // Both ids must become rivals of Alpha.
    categories.set(" beta", "cat-b2");
    Catalogue lib = library("lib-1", "Lib");
    SelectionEntry alphaModel = entry("m-alpha", "Alpha model", "model", {link("cat-a", "")});
    // This model's unit has no keyword from the exclusive group, so the hide has to sit on the
    // model itself. The model in the Alpha unit needs none, because its unit already carries the
    // hide.
    SelectionEntry lone = entry("m-lone", "Lone", "model", {link("cat-a", "")});
    SelectionEntry alphaUnit = entry("u-alpha", "Alpha unit", "unit", {link("cat-a", "")});
    alphaUnit.selectionEntries = SharedList<SelectionEntry>{alphaModel};
    SelectionEntry plain = entry("u-plain", "Plain", "unit");
    plain.selectionEntries = SharedList<SelectionEntry>{lone};
    lib.sharedSelectionEntries = SharedList<SelectionEntry>{
        alphaUnit, entry("u-both", "Both", "unit", {link("cat-a", ""), link("cat-b", "")}), plain,
        entry("u-none", "None", "unit"),
        entry("det-chooser", "Detachment", "upgrade")};
    {
        auto entries = lib.sharedSelectionEntries.toVector();
        // The detachment's category link has an id the overlay does not know, so only the link
        // name "Alpha" can show which side it is on.
        entries[4].selectionEntryGroups = SharedList<SelectionEntryGroup>{
            group("dg", "Detachment", {entry("det-x", "Strike", "upgrade", {link("x", "Alpha")})})};
        lib.sharedSelectionEntries = SharedList<SelectionEntry>(std::move(entries));
    }
    SelectionEntryGroup enhancements = group("enh", "Enhancements");
    enhancements.selectionEntryGroups = SharedList<SelectionEntryGroup>{group("e1", "Strike Enhancements"), group("e2", "Other")};
    lib.sharedSelectionEntryGroups = SharedList<SelectionEntryGroup>{enhancements};

    LogLines log;
    HomebrewOverlay overlay = overlayOf(pack, categories);
    overlay.applyToLibrary(lib);
    overlay.applyToLibrary(lib);

    const SelectionEntry& unit = sharedEntry(lib, "u-alpha");
    ASSERT_EQ(markers(unit.modifiers), std::vector<std::string>{"hb-exclusive"});
    const Modifier& hide = unit.modifiers[0];
    EXPECT_TRUE(hide.conditions.empty());
    ASSERT_EQ(hide.conditionGroups.size(), 1u);
    // One rival is enough to hide the unit, hence "or" across the two ids; requiring both would
    // let a roster with just one of them through.
    EXPECT_EQ(hide.conditionGroups[0].type, "or");
    std::vector<std::string> rivals;
    for (const Condition& c : hide.conditionGroups[0].conditions) rivals.push_back(c.childId);
    EXPECT_EQ(rivals, (std::vector<std::string>{"cat-b", "cat-b2"})) << "every id known for the name, any case";
    EXPECT_TRUE(unit.selectionEntries[0].modifiers.empty()) << "the model adds no rival of its own";
    // A unit that belongs to both sides has no rival left, so no hide is added.
    EXPECT_TRUE(sharedEntry(lib, "u-both").modifiers.empty());
    EXPECT_TRUE(sharedEntry(lib, "u-none").modifiers.empty());
    EXPECT_TRUE(sharedEntry(lib, "u-plain").modifiers.empty());
    EXPECT_EQ(markers(sharedEntry(lib, "u-plain").selectionEntries[0].modifiers), std::vector<std::string>{"hb-exclusive"});
    const SelectionEntry& strike = sharedEntry(lib, "det-chooser").selectionEntryGroups[0].selectionEntries[0];
    EXPECT_EQ(markers(strike.modifiers), std::vector<std::string>{"hb-exclusive"});
    const auto& groups = sharedGroup(lib, "Enhancements").selectionEntryGroups;
    // The group "Strike Enhancements" carries no category. It is hidden by its name, because it
    // goes with the detachment Strike that was hidden above.
    EXPECT_EQ(markers(groups[0].modifiers), std::vector<std::string>{"hb-exclusive"});
    EXPECT_TRUE(groups[1].modifiers.empty());
    // The four are the Alpha unit, the lone model, the detachment Strike and its enhancement
    // group. The second pass adds nothing, so there is one line.
    EXPECT_EQ(log.at(LogLevel::debug), std::vector<std::string>{"Homebrew overlay: added 4 exclusive-keyword hide(s) in Lib"});
}

}  // namespace
}  // namespace tallyhorn
