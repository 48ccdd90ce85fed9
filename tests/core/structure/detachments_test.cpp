// Chosen detachments, their dispositions and their reference texts, over a scripted reference
// provider and homebrew source.

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "core/roster/army_list.h"
#include "core/structure/detachments.h"

namespace tallyhorn {
namespace {

using Strings = std::vector<std::string>;
using namespace detachment_utils;

// A reference whose answers are set per name; every question is written to `asked`.
class ScriptedReference : public DetachmentReferenceProvider {
public:
    // Set to true, it makes loadDetachmentReferenceData return empty data without putting a single
    // question to this provider.
    bool catalogueDerived = false;
    std::map<std::string, std::vector<DetachmentRule>> rules;
    std::map<std::string, std::vector<Stratagem>> stratagems;
    std::map<std::string, std::vector<ArmyRule>> armyRules;           // by detachment
    std::map<std::string, std::vector<ArmyRule>> armyRulesByFaction;
    std::map<std::string, Strings> dispositions;
    // Each getter writes its kind and the name here before it looks the name up, so a question
    // without an answer is recorded too. An empty list therefore proves that none of the lookups
    // ran; isCatalogueDerived leaves no trace.
    Strings asked;
    Strings lastFactions;
    Strings lastChosen;

    bool isCatalogueDerived() const override { return catalogueDerived; }
    std::vector<ArmyRule> getArmyRules(const std::string& name, const Strings& factions, const Strings& chosen,
                                       const std::optional<std::string>&) override {
        asked.push_back("army:" + name);
        lastFactions = factions;
        lastChosen = chosen;
        return value(armyRules, name);
    }
    std::vector<ArmyRule> getArmyRulesByFaction(const std::string& faction) override {
        asked.push_back("faction:" + faction);
        return value(armyRulesByFaction, faction);
    }
    std::vector<DetachmentRule> getDetachmentRules(const std::string& name) override {
        asked.push_back("rules:" + name);
        return value(rules, name);
    }
    std::vector<Stratagem> getStratagemsByDetachment(const std::string& name) override {
        asked.push_back("stratagems:" + name);
        return value(stratagems, name);
    }
    Strings getDispositionsForDetachmentName(const std::string& name) override {
        asked.push_back("dispositions:" + name);
        return value(dispositions, name);
    }

private:
    // Uses find, because operator[] would add an empty entry for an unknown name and does not work
    // on a const map. An unknown name gives an empty T, which is how the script says that the
    // reference has nothing.
    template <typename T>
    static T value(const std::map<std::string, T>& m, const std::string& key) {
        auto it = m.find(key);
        return it == m.end() ? T{} : it->second;
    }
};

// Homebrew pack with fixed contents. Its rules and stratagems are the same for whatever detachment
// is asked about, so only detachmentNames can tell the code under test whether the pack covers a
// detachment.
class ScriptedPack : public HomebrewReferencePack {
public:
    bool ahead = false;
    std::string catalogue = "Imperium - Space Marines - Iron Pack";
    std::map<std::string, std::string> stamps;
    Strings detachments;
    std::vector<DetachmentRule> rules{{"hb:d1", "Pack Rule", "pack text"}};
    std::vector<Stratagem> stratagems;
    std::vector<ArmyRule> ownArmyRules{{"hb:a1", "Pack Army Rule", "pack army text"}};

    bool aheadOfReference() const override { return ahead; }
    std::string catalogueName() const override { return catalogue; }
    // A missing key gives nullopt, which stays distinct from a stamp that is an empty string. Keys
    // are matched exactly, so tests must write them in the form the code asks for, such as "army"
    // or "detachment:gladius task force".
    std::optional<std::string> referenceStamp(const std::string& key) const override {
        auto it = stamps.find(key);
        return it == stamps.end() ? std::nullopt : std::optional<std::string>(it->second);
    }
    Strings detachmentNames() const override { return detachments; }
    std::vector<DetachmentRule> detachmentRules(const std::string&) const override { return rules; }
    std::vector<Stratagem> detachmentStratagems(const std::string&) const override { return stratagems; }
    // Compares by name and ignores ids. With a reference of Honour the Chapter and Storm of Fire,
    // a pack holding Storm of Fire and Pack Gambit gives back only Pack Gambit.
    std::vector<Stratagem> packOnlyStratagems(const std::string&, const std::vector<Stratagem>& reference) const override {
        std::vector<Stratagem> out;
        for (const auto& s : stratagems) {
            bool known = false;
            for (const auto& r : reference) known = known || r.name == s.name;
            if (!known) out.push_back(s);
        }
        return out;
    }
    std::vector<ArmyRule> packArmyRules(const std::vector<ArmyRule>& reference) const override {
        auto out = reference;
        out.insert(out.end(), ownArmyRules.begin(), ownArmyRules.end());
        return out;
    }
};

// Stamps are the sorted names joined, which is order-independent as the real ones are.
class ScriptedHomebrew : public DetachmentHomebrewSource {
public:
    std::set<std::string> homebrewDetachments;
    std::map<std::string, Strings> registered;
    std::shared_ptr<ScriptedPack> pack;
    int packLookups = 0;

    bool isHomebrewDetachment(const std::string& name) override { return homebrewDetachments.count(name) != 0; }
    Strings dispositionsFor(const std::string& name) override {
        auto it = registered.find(name);
        return it == registered.end() ? Strings{} : it->second;
    }
    std::shared_ptr<const HomebrewReferencePack> packForCatalogueName(const std::string&) override {
        ++packLookups;
        return pack;
    }
    // Only names enter the stamp: a changed id or description leaves it as it was, and a repeated
    // name counts once because the set holds it once.
    std::string armyStamp(const std::vector<ArmyRule>& rules) override {
        std::set<std::string> names;
        for (const auto& r : rules) names.insert(r.name);
        return joined(names);
    }
    // Rules and stratagems share one set, so their names are sorted together. The rule Armoured
    // Might and the stratagem Ancient Fury give "Ancient Fury;Armoured Might;".
    std::string detachmentStamp(const std::vector<DetachmentRule>& rules, const std::vector<Stratagem>& stratagems) override {
        std::set<std::string> names;
        for (const auto& r : rules) names.insert(r.name);
        for (const auto& s : stratagems) names.insert(s.name);
        return joined(names);
    }
    static std::string joined(const std::set<std::string>& names) {
        std::string out;
        for (const auto& n : names) out += n + ";";
        return out;
    }
};

Stratagem stratagem(const std::string& name) {
    Stratagem s;
    s.id = "s-" + name;
    s.name = name;
    return s;
}

template <typename T>
Strings namesOf(const std::vector<T>& items) {
    Strings out;
    for (const auto& i : items) out.push_back(i.name);
    return out;
}

// A roster whose forces hold top-level selections with the given children.
struct RosterShape {
    std::vector<std::vector<std::pair<std::string, Strings>>> forces;
};

std::shared_ptr<ArmyList> roster(const std::string& gameSystemId, const RosterShape& shape) {
    auto list = std::make_shared<ArmyList>("l", "L", gameSystemId);
    // Runs on across forces, tops and children, so the number in each selection id is unique in
    // the roster: the first selection is t1, its first child c2. The forces themselves all share
    // the id "f".
    int n = 0;
    for (const auto& tops : shape.forces) {
        auto& force = list->addForce(std::make_shared<Force>("f", "F", "c", "Cat", "1"));
        for (const auto& [name, children] : tops) {
            auto top = std::make_unique<Selection>("t" + std::to_string(++n), name, "e", 1);
            for (const auto& c : children) top->addChild(std::make_unique<Selection>("c" + std::to_string(++n), c, "e::c", 1));
            force.addSelection(std::move(top));
        }
    }
    return list;
}

// The game system id decides under which top-level selection the detachments are looked for. The
// results come in order of first appearance, without repeats or empty names.
TEST(DetachmentsSelectedNames, ChildrenOfTheForceOptionsSelection) {
    struct Case {
        const char* what;
        const char* system;
        RosterShape shape;
        Strings names;
    };
    const Case cases[] = {
        {"10th edition", "wh40k-10e",
         {{{{"Battle Size", {"Strike Force"}}, {"Detachment", {"Gladius Task Force", ""}}}}},
         {"Gladius Task Force"}},
        {"the same detachment in two forces counts once", "wh40k-11e_main",
         {{{{"Detachment", {"Gladius Task Force"}}}, {{"Detachment", {"Gladius Task Force", "Ironstorm Spearhead"}}}}},
         {"Gladius Task Force", "Ironstorm Spearhead"}},
        {"a name that holds the term counts", "wh40k-10e", {{{{"Detachment Choice", {"Vanguard"}}}}}, {"Vanguard"}},
        {"the term in lower case does not", "wh40k-10e", {{{{"detachment", {"Vanguard"}}}}}, {}},
        {"Drumvale holds its choices under Force Options", "drumvale",
         {{{{"Force Options", {"Riverfolk"}}, {"Subfaction", {"Not this"}}}}}, {"Riverfolk"}},
        {"a game without the term has none", "gaslands", {{{{"Detachment", {"Vanguard"}}}}}, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(selectedDetachmentNames(*roster(c.system, c.shape)), c.names) << c.what;
}

// Shows who answers for a name. A homebrew detachment goes straight to the registry, even when the
// reference knows the same name; for other names the registry's answer counts when the reference
// returned nothing.
TEST(DetachmentsDispositions, ReferenceFirstThenHomebrewRegistry) {
    ScriptedReference reference;
    reference.dispositions = {{"Two Ways", {"Hold", "Strike"}}, {"One Way", {"Hold"}}, {"Shadow", {"Reference"}}};
    auto homebrew = std::make_shared<ScriptedHomebrew>();
    homebrew->homebrewDetachments = {"Shadow"};
    homebrew->registered = {{"Shadow", {"Homebrew"}}, {"Unlisted", {"Registered"}}};
    ScopedDetachmentHomebrewSource installed(homebrew);

    struct Case {
        const char* name;
        Strings dispositions;
        std::optional<std::string> single;
        bool asksReference;
    };
    // Shadow is in both sources and flagged as homebrew, so "Reference" must not appear. Unlisted
    // is registered but not flagged, so the reference is asked first and its empty answer leads to
    // "Registered". Two Ways has two dispositions, so no single one can be given.
    const Case cases[] = {
        {"Two Ways", {"Hold", "Strike"}, std::nullopt, true},
        {"One Way", {"Hold"}, "Hold", true},
        {"Shadow", {"Homebrew"}, "Homebrew", false},
        {"Unlisted", {"Registered"}, "Registered", true},
        {"Nowhere", {}, std::nullopt, true},
        {"", {}, std::nullopt, false},
    };
    for (const auto& c : cases) {
        reference.asked.clear();
        EXPECT_EQ(dispositionsForDetachment(c.name, reference), c.dispositions) << c.name;
        EXPECT_EQ(reference.asked.empty(), !c.asksReference) << c.name;
        EXPECT_EQ(dispositionForDetachment(c.name, reference), c.single) << c.name;
    }
}

// A list has a disposition only when it has one detachment and that detachment has one
// disposition. Two detachments give nothing, even though One Way alone would give "Hold".
TEST(DetachmentsDispositions, ListDispositionNeedsExactlyOneDetachment) {
    ScriptedReference reference;
    reference.dispositions = {{"One Way", {"Hold"}}, {"Two Ways", {"Hold", "Strike"}}};
    EXPECT_EQ(resolveListDisposition(*roster("wh40k-11e", {{{{"Detachment", {"One Way"}}}}}), reference), "Hold");
    EXPECT_EQ(resolveListDisposition(*roster("wh40k-11e", {{{{"Detachment", {"Two Ways"}}}}}), reference), std::nullopt);
    reference.asked.clear();
    EXPECT_EQ(resolveListDisposition(*roster("wh40k-11e", {{{{"Detachment", {"One Way", "Two Ways"}}}}}), reference),
              std::nullopt);
    EXPECT_EQ(resolveListDisposition(*roster("wh40k-11e", {{{{"Battle Size", {"Strike Force"}}}}}), reference),
              std::nullopt);
    EXPECT_TRUE(reference.asked.empty()) << "no single detachment: the reference is not asked";
}

// The parts between the dashes come back trimmed, without blank ones and last part first, so
// "Imperium - Space Marines" gives Space Marines before Imperium.
TEST(DetachmentsFactionCandidates, MostParticularFirst) {
    struct Case {
        const char* catalogue;
        Strings candidates;
    };
    // A name ending in the homebrew mark loses its last part, the pack's own: of Imperium, Space
    // Marines and Iron Pack the first two remain. A marked name with a single part keeps it, so
    // "Necrons [Homebrew]" still yields Necrons. A mark in the middle is stripped from its part,
    // but drops no part.
    const Case cases[] = {
        {"Imperium - Space Marines", {"Space Marines", "Imperium"}},
        {"Necrons", {"Necrons"}},
        {"Imperium - Space Marines - Iron Pack [Homebrew]", {"Space Marines", "Imperium"}},
        {"Necrons - Dynasty [Homebrew]", {"Necrons"}},
        {"Necrons [Homebrew]", {"Necrons"}},
        {" Chaos  -  - Death Guard ", {"Death Guard", "Chaos"}},
        {"Orks [Homebrew] - Speed", {"Speed", "Orks"}},   // not a homebrew name: nothing dropped
        {"", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(factionCandidatesForCatalogue(c.catalogue), c.candidates) << c.catalogue;
}

// A reference with two detachments of Space Marines; army rules come per detachment.
struct ReferenceWorld {
    // Declaration order matters. The hook and the installed source are initialised from these two
    // pointers, so the pointers must come first, and on destruction the scoped objects go before
    // them. The hook's lambda keeps a shared pointer of its own to the same provider.
    std::shared_ptr<ScriptedReference> reference = std::make_shared<ScriptedReference>();
    std::shared_ptr<ScriptedHomebrew> homebrew = std::make_shared<ScriptedHomebrew>();
    ScopedReferenceProviderHook hook{[r = reference] { return r; }};
    ScopedDetachmentHomebrewSource installed{homebrew};

    ReferenceWorld() {
        auto& r = *reference;
        r.rules = {{"Gladius Task Force", {{"d1", "Combat Doctrines", "text"}}},
                   {"Ironstorm Spearhead", {{"d2", "Armoured Might", "text"}}}};
        r.stratagems = {{"Gladius Task Force", {stratagem("Honour the Chapter"), stratagem("Storm of Fire")}},
                        {"Ironstorm Spearhead", {stratagem("Ancient Fury")}}};
        r.armyRules = {{"Gladius Task Force", {{"a1", "Oath of Moment", "x"}, {"a2", "Combat Squads", "x"}}},
                       {"Ironstorm Spearhead", {{"a1", "Oath of Moment (other id seen)", "x"},
                                                {"a3", "Oath of Moment", "name seen"}, {"a4", "Armoury", "x"}}}};
        r.armyRulesByFaction = {{"Space Marines", {{"f1", "Oath of Moment", "by faction"}}}};
    }
};

TEST(DetachmentsReferenceData, WithoutAProviderOrFromCataloguesNothingIsRead) {
    ScriptedHomebrew* homebrew = nullptr;
    {
        auto source = std::make_shared<ScriptedHomebrew>();
        homebrew = source.get();
        ScopedDetachmentHomebrewSource installed(source);
        ScopedReferenceProviderHook none(ReferenceProviderHook{});
        auto data = loadDetachmentReferenceData({"Gladius Task Force"}, std::string("Imperium - Space Marines [Homebrew]"));
        EXPECT_TRUE(data.bundles.empty());
        EXPECT_TRUE(data.armyRules.empty());

        // Scoped hooks stack: this one takes over from the hook installed before it, and at the
        // end of the block they are undone in reverse order. It is set but returns no provider, a
        // different case from the empty hook above.
        ScopedReferenceProviderHook yieldsNull([] { return std::shared_ptr<DetachmentReferenceProvider>(); });
        EXPECT_TRUE(loadDetachmentReferenceData({"Gladius Task Force"}, std::nullopt).bundles.empty());

        auto derived = std::make_shared<ScriptedReference>();
        derived->catalogueDerived = true;
        derived->rules = {{"Gladius Task Force", {{"d1", "Combat Doctrines", "text"}}}};
        ScopedReferenceProviderHook fromCatalogues([derived] { return derived; });
        data = loadDetachmentReferenceData({"Gladius Task Force"}, std::string("Imperium - Space Marines [Homebrew]"));
        EXPECT_TRUE(data.bundles.empty());
        EXPECT_TRUE(derived->asked.empty());
        EXPECT_EQ(homebrew->packLookups, 0) << "the pack store is not touched";
    }
    EXPECT_EQ(activeReferenceProvider(), nullptr) << "the scoped hooks put the unset state back";
}

TEST(DetachmentsReferenceData, BundlesPerNameAndArmyRulesOnce) {
    ReferenceWorld w;
    // Three names go in and two bundles come out, as the empty one is skipped. The second carries
    // the homebrew mark, so the same call also shows where the mark is kept and where it is
    // removed.
    const auto data = loadDetachmentReferenceData({"Gladius Task Force", "", "Ironstorm Spearhead [HB]"},
                                                  std::string("Imperium - Space Marines"));
    ASSERT_EQ(data.bundles.size(), 2u);
    EXPECT_EQ(data.bundles[0].name, "Gladius Task Force");
    EXPECT_EQ(data.bundles[1].name, "Ironstorm Spearhead [HB]") << "the bundle keeps the mark";
    EXPECT_EQ(namesOf(data.bundles[1].rules), Strings{"Armoured Might"}) << "looked up without the mark";
    EXPECT_EQ(namesOf(data.allRules()), (Strings{"Combat Doctrines", "Armoured Might"}));
    EXPECT_EQ(namesOf(data.allStratagems()), (Strings{"Honour the Chapter", "Storm of Fire", "Ancient Fury"}));
    // a1 again (new name) and a3 (a name seen before) are left out.
    EXPECT_EQ(namesOf(data.armyRules), (Strings{"Oath of Moment", "Combat Squads", "Armoury"}));
    EXPECT_EQ(w.reference->lastFactions, (Strings{"Space Marines", "Imperium"}));
    EXPECT_EQ(w.reference->lastChosen, (Strings{"Gladius Task Force", "Ironstorm Spearhead"}));
    EXPECT_EQ(w.homebrew->packLookups, 0) << "not a homebrew catalogue";
}

// When no detachment yields army rules, those of the faction are used. The catalogue "Imperium -
// Space Marines" leads to Space Marines, the one faction with rules in this world. A detachment
// the reference does not know still gets a bundle, with empty contents.
TEST(DetachmentsReferenceData, ArmyRulesFallBackToTheFaction) {
    ReferenceWorld w;
    auto data = loadDetachmentReferenceData({"Unknown Detachment"}, std::string("Imperium - Space Marines"));
    ASSERT_EQ(data.bundles.size(), 1u);
    EXPECT_TRUE(data.bundles[0].rules.empty());
    EXPECT_EQ(namesOf(data.armyRules), Strings{"Oath of Moment"});
    EXPECT_EQ(data.armyRules[0].description, "by faction");

    data = loadDetachmentReferenceData({}, std::string("Imperium - Space Marines"));
    EXPECT_TRUE(data.bundles.empty());
    EXPECT_EQ(namesOf(data.armyRules), Strings{"Oath of Moment"}) << "no detachment chosen yet";

    w.reference->asked.clear();
    data = loadDetachmentReferenceData({"Unknown Detachment"}, std::nullopt);
    EXPECT_TRUE(data.armyRules.empty());
    // The first load left Space Marines and Imperium here. The empty list shows that the army
    // rules were asked for again, this time without factions.
    EXPECT_EQ(w.reference->lastFactions, Strings{});
}

// Covers the choice between the reference's texts and the pack's. A pack that is ahead takes over
// while the stamp it recorded equals that of the present reference, or when the reference has
// nothing; a pack that is not ahead only adds stratagems the reference lacks. Detachments and army
// rules have separate stamps.
TEST(DetachmentsReferenceData, HomebrewPacksStandInWhileTheirStampsHold) {
    const std::string catalogue = "Imperium - Space Marines - Iron Pack [Homebrew]";
    const std::string gladiusStamp = "Combat Doctrines;Honour the Chapter;Storm of Fire;";
    struct Case {
        const char* what;
        bool ahead;
        std::map<std::string, std::string> stamps;
        bool referenceEmpty;
        Strings rules;
        Strings stratagems;
        Strings armyRules;
    };
    // In the second case the recorded army stamp is "Oath of Moment;", the stamp of the faction's
    // rules; the rules loaded for the detachment also hold Combat Squads and would stamp
    // differently. In the third case the outdated stamps shut the pack out entirely, so even Pack
    // Gambit, which the first case adds, is absent.
    const Case cases[] = {
        {"a pack not ahead adds only its own stratagems", false, {}, false, {"Combat Doctrines"},
         {"Honour the Chapter", "Storm of Fire", "Pack Gambit"}, {"Oath of Moment", "Combat Squads"}},
        {"ahead and the stamps still hold: the pack's texts", true,
         {{"detachment:gladius task force", gladiusStamp}, {"army", "Oath of Moment;"}}, false, {"Pack Rule"},
         {"Storm of Fire", "Pack Gambit"}, {"Oath of Moment", "Combat Squads", "Pack Army Rule"}},
        {"ahead but the reference changed since: the reference's texts", true,
         {{"detachment:gladius task force", "old stamp"}, {"army", "old stamp"}}, false, {"Combat Doctrines"},
         {"Honour the Chapter", "Storm of Fire"}, {"Oath of Moment", "Combat Squads"}},
        {"ahead and the reference has nothing: the pack's texts", true, {}, true, {"Pack Rule"},
         {"Storm of Fire", "Pack Gambit"}, {"Pack Army Rule"}},
    };
    for (const auto& c : cases) {
        // A new world per case resets the lookup count, which must be 1 at the end: one lookup
        // serves both the bundles and the army rules.
        ReferenceWorld w;
        // Assigns into the existing object, as the hook returns that very object. Pointing
        // w.reference at a new one would leave the hook with the filled reference.
        if (c.referenceEmpty) *w.reference = ScriptedReference{};
        auto pack = std::make_shared<ScriptedPack>();
        pack->ahead = c.ahead;
        pack->stamps = c.stamps;
        pack->detachments = {"Other", "Gladius Task Force"};
        pack->stratagems = {stratagem("Storm of Fire"), stratagem("Pack Gambit")};
        w.homebrew->pack = pack;

        const auto data = loadDetachmentReferenceData({"Gladius Task Force [HB]"}, catalogue);
        ASSERT_EQ(data.bundles.size(), 1u) << c.what;
        EXPECT_EQ(namesOf(data.bundles[0].rules), c.rules) << c.what;
        EXPECT_EQ(namesOf(data.bundles[0].stratagems), c.stratagems) << c.what;
        EXPECT_EQ(namesOf(data.armyRules), c.armyRules) << c.what;
        EXPECT_EQ(w.homebrew->packLookups, 1) << c.what;
    }
}

// The pack is ahead and has a stratagem to offer, yet its detachment list differs in case from the
// name asked for, so not even Pack Gambit is added. Stamp keys, in contrast, use the lower-case
// name.
TEST(DetachmentsReferenceData, PackWithoutTheDetachmentLeavesTheReference) {
    ReferenceWorld w;
    auto pack = std::make_shared<ScriptedPack>();
    pack->ahead = true;
    pack->detachments = {"gladius task force"};   // names must match exactly
    pack->stratagems = {stratagem("Pack Gambit")};
    w.homebrew->pack = pack;
    const auto data = loadDetachmentReferenceData({"Gladius Task Force"}, std::string("Imperium - Iron Pack [Homebrew]"));
    EXPECT_EQ(namesOf(data.bundles[0].stratagems), (Strings{"Honour the Chapter", "Storm of Fire"}));
}

// The stamps describe the reference as it is now: "army" from the faction's rules and a
// "detachment:" entry per usable name, its key trimmed and in lower case. Without a provider or
// without army rules there is no result at all.
TEST(DetachmentsReferenceStamps, StampsOfTheReferenceAPackBuildsOn) {
    ScriptedPack pack;
    pack.catalogue = "Imperium - Space Marines - Iron Pack";
    pack.detachments = {" Gladius Task Force ", "  ", "Ironstorm Spearhead"};

    {
        ScopedReferenceProviderHook none(ReferenceProviderHook{});
        EXPECT_EQ(computeHomebrewReferenceStamps(pack), std::nullopt);
    }
    ReferenceWorld w;
    // The reference is asked under the name exactly as the pack spells it, spaces included, so the
    // data must also exist under that spelling. Adding a key to a std::map leaves references to
    // its other elements valid, so the source of this assignment stays intact.
    w.reference->rules[" Gladius Task Force "] = w.reference->rules["Gladius Task Force"];
    w.reference->stratagems[" Gladius Task Force "] = w.reference->stratagems["Gladius Task Force"];
    const auto stamps = computeHomebrewReferenceStamps(pack);
    ASSERT_TRUE(stamps.has_value());
    Strings keys;
    for (const auto& [key, value] : *stamps) keys.push_back(key);
    EXPECT_EQ(keys, (Strings{"army", "detachment:gladius task force", "detachment:ironstorm spearhead"}));
    EXPECT_EQ(*stamps->find("army"), "Oath of Moment;") << "the faction of the compiled catalogue's name";
    EXPECT_EQ(*stamps->find("detachment:gladius task force"), "Combat Doctrines;Honour the Chapter;Storm of Fire;")
        << "asked under the untrimmed name";
    EXPECT_EQ(*stamps->find("detachment:ironstorm spearhead"), "Ancient Fury;Armoured Might;");

    // Neither part of this name has faction rules in the reference, and that alone voids the whole
    // result, although both detachments could still be stamped.
    pack.catalogue = "Xenos - Nobody";
    EXPECT_EQ(computeHomebrewReferenceStamps(pack), std::nullopt) << "no army rules in the reference";
}

}  // namespace
}  // namespace tallyhorn
