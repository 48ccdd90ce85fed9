/*
 * Sets up a compile context from three small JSON documents on disk and runs packs against it.
 * Construct the fixture first, start from fixturePack(), add weapon references or buffs, then call
 * compile() as often as needed. The helpers at the end look up entries and member names in the
 * compiled document.
 */
#pragma once

#include "core/homebrew/compile/homebrew_compiler.h"
#include "hb_fixture.h"

#include <memory>
#include <string>
#include <vector>
#include <nlohmann/json.hpp>

namespace tallyhorn::test {

// A compile context over the small game system and a base catalogue with the categories,
// rules, official weapon and groups that compiled entries link to.
inline HbJson fixtureBaseCatalogue() {
    // "off-guard" is the one unit offered at the root, through link "l1", and it carries the
    // faction category. "off-bolter" is shared but has no root link. A syntax slip in this text
    // makes parse() throw while the fixture is being constructed.
    return HbJson::parse(R"({"catalogue": {
        "id": "base-1", "name": "Base",
        "catalogueLinks": [{"id": "cl-lib", "name": "Lib", "targetId": "lib-1", "importRootEntries": true}],
        "categoryEntries": [
            {"id": "cat-fac", "name": "Faction: Test"}, {"id": "cat-bl", "name": "Battleline"},
            {"id": "cat-epic", "name": "Epic Hero"}, {"id": "cat-leader", "name": "Leader"},
            {"id": "cat-2dp", "name": "2DP Detachment"}, {"id": "cat-van", "name": "Vanguard"},
            {"id": "cat-veh", "name": "Vehicle"}, {"id": "cat-guard", "name": "Guardsman"}],
        "sharedRules": [{"id": "rule-lethal", "name": "Lethal Hits"}, {"id": "rule-sus", "name": "Sustained Hits"},
                        {"id": "rule-anti", "name": "Anti"}, {"id": "rule-leader", "name": "Leader"}],
        "sharedSelectionEntries": [
            {"id": "off-bolter", "name": "Bolt rifle", "type": "upgrade",
             "profiles": [{"name": "Bolt rifle", "typeName": "Ranged Weapons"}]},
            {"id": "off-guard", "name": "Guardsman", "type": "unit",
             "categoryLinks": [{"name": "Faction: Test", "targetId": "cat-fac"}]}],
        "entryLinks": [{"id": "l1", "type": "selectionEntry", "targetId": "off-guard"}],
        "sharedSelectionEntryGroups": [{"id": "grp-enh", "name": "Enhancements"},
                                       {"id": "grp-upg", "name": "Enhancements - Upgrades"}]
    }})");
}

// Owns the temporary directory together with the context built from it, so both last as long as
// the fixture.
class CompilerFixture {
public:
    // Either document can be replaced for a special case. The base is looked up by its file name
    // "Base", so a replacement may carry another "name" inside.
    explicit CompilerFixture(HbJson system = fixtureGameSystem(), HbJson base = fixtureBaseCatalogue()) {
        writeJson(dir_.path() / "System.json", system);
        writeJson(dir_.path() / "Base.json", base);
        // An empty library that satisfies the base's catalogue link. Without the file the build
        // would log a warning and go on without it. The files must exist before build() reads the
        // directory.
        writeJson(dir_.path() / "Lib.json", HbJson{{"catalogue", {{"id", "lib-1"}, {"name", "Lib"}}}});
        context_ = HomebrewCompileContext::build(dir_.path(), "Base");
    }
    const HomebrewCompileContext& context() const { return *context_; }

    // Uses a new compiler for each call, so packs compiled one after another share nothing but the
    // constant context.
    HomebrewCompileResult compile(const HomebrewPack& pack) const { return HomebrewCompiler(pack, *context_).compile(); }

private:
    HbTempDir dir_;
    std::shared_ptr<const HomebrewCompileContext> context_;
};

// Refers to a weapon of the pack by id and leaves the base weapon fields untouched.
inline HbWeaponRef packRef(const std::string& weaponId) {
    HbWeaponRef ref;
    ref.weaponId = weaponId;
    return ref;
}

// Refers to a weapon of the base catalogue by name, by entry id or by both. Pass std::nullopt as
// the name to test a reference that has only the id.
inline HbWeaponRef officialRef(std::optional<std::string> name, std::optional<std::string> entryId = std::nullopt) {
    HbWeaponRef ref;
    ref.baseWeaponName = std::move(name);
    ref.baseWeaponId = std::move(entryId);
    return ref;
}

inline HbWeaponBuff buff(bool melee, const std::string& keyword, std::vector<std::string> unitNames = {}) {
    HbWeaponBuff b;
    b.melee = melee;
    b.keyword = keyword;
    b.unitNames = std::move(unitNames);
    return b;
}

// The game system id here is "sys_main", not the "sys-1" declared in the fixture's JSON, so an
// expectation must name the right one of the two.
inline HomebrewPack fixturePack() {
    HomebrewPack pack;
    pack.id = "pack-1";
    pack.name = "Raiders";
    pack.author = "Ann";
    pack.gameSystemId = "sys_main";
    pack.baseCatalogueName = "Base";
    return pack;
}

// The shared entry of that id in a compiled document; null when absent.
inline const HbJson* sharedEntry(const HomebrewCompileResult& result, const std::string& id) {
    // The document is const, so operator[] cannot create a missing member: the path down to the
    // shared entries has to exist. The pointer returned refers into `result`, so do not pass a
    // temporary and keep the pointer.
    for (const HbJson& entry : result.catalogue["catalogue"]["sharedSelectionEntries"]) {
        if (entry["id"] == id) return &entry;
    }
    return nullptr;
}

// Gives the names in iteration order, for tests of member order. On an array, items() would yield
// the indexes "0", "1" and so on.
inline std::vector<std::string> keysOf(const HbJson& object) {
    std::vector<std::string> keys;
    for (const auto& item : object.items()) keys.push_back(item.key());
    return keys;
}

}  // namespace tallyhorn::test
