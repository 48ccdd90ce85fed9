/*
 * Checks which of the user's army lists a recorded match belongs to. The fixtures build matches in
 * which the user is player 1, together with lists that may have a payload and a tie to a server
 * force. Attribution first looks at ties to the match's force id, then at the user's pins, and
 * last at content, which it leaves undecided when two lists fit equally well. The content
 * comparison is then tested by itself, case by case.
 */
#include "core/drumvale/match/dru_list_matches.h"

#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace tallyhorn {
namespace {

using Json = DruJson;

// The defaults are the faction and subfaction that match() records for the user, so a list and a
// match with the same units agree unless a case changes something.
DruForcePayload payload(std::vector<DruForceUnit> units, std::string faction = "iron",
                        std::optional<std::string> subfaction = std::string("north")) {
    return {"abcdef", "Host", std::move(faction), std::move(subfaction), std::move(units)};
}

const std::vector<DruForceUnit> kHost = {{"captain", std::string("axe"), std::string("banner")},
                                         {"spearmen", std::string("wall"), std::nullopt}};
// Also the opponent's units in the match() fixture, so a list with this content would be matched
// by mistake if the wrong side were compared.
const std::vector<DruForceUnit> kOther = {{"ghost", std::nullopt, std::nullopt}};

// The base is kHost whatever the list holds now. A list with kOther and this tie therefore shows
// whether the current payload or the stored base is compared.
DruForceTie tie(std::string force, std::string account = "acc") { return {std::move(force), 3, payload(kHost), std::move(account)}; }

// Without wargear no unit records a loadout, as if the match had not kept them. Upgrades are
// written either way.
Json unitsJson(const std::vector<DruForceUnit>& units, bool wargear = true) {
    Json out = Json::array();
    for (const DruForceUnit& u : units) {
        Json unit = {{"unitName", u.unit}, {"unitKey", u.unit}};
        if (wargear && u.loadout) unit["wargearSetId"] = *u.loadout;
        if (u.upgrade) unit["upgradeId"] = *u.upgrade;
        out.push_back(unit);
    }
    return out;
}

// A match the user played as player 1 with the given recorded units and, when given, force id.
DruMatch match(const std::string& id, const std::vector<DruForceUnit>& units, std::optional<std::string> forceId = {},
               bool wargear = true) {
    Json you = {{"player", 1}};
    if (forceId) you["forceId"] = *forceId;
    // The user's snapshot is player1's and agrees with payload(). Player 0 has another faction and
    // no subfaction key.
    Json j = {{"id", id},
              {"you", you},
              {"player1ForceSnapshot", {{"factionKey", "iron"}, {"subfactionKey", "north"}, {"units", unitsJson(units, wargear)}}},
              {"player0ForceSnapshot", {{"factionKey", "ash"}, {"units", unitsJson(kOther)}}}};
    // The fixture has an id and a valid player number, which tryParse needs, so there is a match
    // to dereference.
    return *DruMatch::tryParse(j);
}

using Attribution = std::map<std::string, std::string>;

TEST(DruListMatchesAttribute, RulesInTheirOrder) {
    struct Case {
        const char* what;
        std::string account;
        std::vector<DruListForce> lists;
        std::vector<DruMatch> matches;
        // Pins map a match id to the list the user chose for it.
        Attribution pins;
        // A match missing from this map is expected to stay without a list.
        Attribution expected;
    };
    // A single list tied to the match's force under the same account wins even over a pin. If two
    // are tied, a pin to a list that still exists decides, and after that the content. A list tied
    // to a different force of this account is ruled out by content only if the match names a
    // force. In the last case m3 goes to A by its tie although its units are B's, and m4 finds
    // nobody: A is tied to f1 and not f7, and B has other units.
    const std::vector<Case> cases = {
        {"the tied force decides over a pin", "acc",
         {{"A", payload(kOther), tie("f1")}, {"B", payload(kHost), std::nullopt}},
         {match("m1", kHost, "f1")}, {{"m1", "B"}}, {{"m1", "A"}}},
        {"a tie of another account does not decide", "acc",
         {{"A", payload(kOther), tie("f1", "other")}, {"B", payload(kOther), std::nullopt}},
         {match("m1", kHost, "f1")}, {}, {}},
        {"two lists tied to one force: a living pin decides", "acc",
         {{"A", payload(kHost), tie("f1")}, {"B", payload(kHost), tie("f1")}},
         {match("m1", kHost, "f1")}, {{"m1", "B"}}, {{"m1", "B"}}},
        {"two lists tied to one force with the same content: unattributed", "acc",
         {{"A", payload(kHost), tie("f1")}, {"B", payload(kHost), tie("f1")}},
         {match("m1", kHost, "f1")}, {}, {}},
        {"two lists tied to one force, one with the recorded content", "acc",
         {{"A", payload(kOther), tie("f1")}, {"B", payload(kHost), tie("f1")}},
         {match("m1", kHost, "f1")}, {}, {{"m1", "B"}}},
        {"a pin to a deleted list falls through to content", "acc",
         {{"B", payload(kOther), std::nullopt}},
         {match("m1", kHost)}, {{"m1", "Gone"}}, {}},
        {"a list tied to another force of this account is no candidate", "acc",
         {{"A", payload(kHost), tie("f2")}},
         {match("m1", kHost, "f9")}, {}, {}},
        {"an untied list or one of another account is a candidate", "acc",
         {{"A", payload(kHost), tie("f2", "other")}, {"B", payload(kOther), std::nullopt}},
         {match("m1", kHost, "f9")}, {}, {{"m1", "A"}}},
        {"without a force id a list tied elsewhere still counts by content", "acc",
         {{"A", payload(kHost), tie("f2")}},
         {match("m1", kHost)}, {}, {{"m1", "A"}}},
        {"an empty account id: no tie decides, content does", "",
         {{"A", payload(kOther), tie("f1", "")}, {"B", payload(kHost), std::nullopt}},
         {match("m1", kHost, "f1")}, {}, {{"m1", "B"}}},
        {"a list without a payload is never a content match", "acc",
         {{"A", std::nullopt, std::nullopt}},
         {match("m1", kHost)}, {}, {}},
        {"each match on its own", "acc",
         {{"A", payload(kHost), tie("f1")}, {"B", payload(kOther), std::nullopt}},
         {match("m1", kHost, "f1"), match("m2", kOther), match("m3", kOther, "f1"), match("m4", kHost, "f7")}, {},
         {{"m1", "A"}, {"m2", "B"}, {"m3", "A"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(DruListMatches::attribute(c.account, c.lists, c.matches, c.pins), c.expected);
    }
}

TEST(DruListMatchesAttribute, MatchWithoutOwnForceOrYouObjectStaysUnattributed) {
    const std::vector<DruListForce> lists = {{"A", payload(kHost), std::nullopt}};
    // This match has a player number but no snapshots and no force id, so neither a tie nor
    // content can place it.
    Json bare = {{"id", "m1"}, {"you", {{"player", 0}}}};
    const std::vector<DruMatch> matches = {*DruMatch::tryParse(bare)};
    EXPECT_TRUE(DruListMatches::attribute("acc", lists, matches, {}).empty());
    // A pin needs just the match id and a living list, so it works without a recorded force.
    EXPECT_EQ(DruListMatches::attribute("acc", lists, matches, {{"m1", "A"}}), (Attribution{{"m1", "A"}})) << "a pin still holds";
}

// Faction and subfaction must agree, and units are compared as a collection in which order does
// not count but number does.
TEST(DruListMatchesSameForce, Cases) {
    const DruForceSnapshot base = *match("m", kHost).force(1);
    // Each call changes a copy, so base stays as it is for the other cases.
    const auto with = [&](auto change) {
        DruForceSnapshot s = base;
        change(s);
        return s;
    };
    struct Case {
        const char* what;
        DruForceSnapshot snapshot;
        DruForcePayload list;
        bool same;
    };
    // In the duplicates case the snapshot has two captains and one unit of spearmen, the list one
    // and two. Both have three units of the same two kinds, so comparing sizes and kinds would not
    // tell them apart; the counts must agree. A snapshot without a faction key, or with a unit
    // lacking its key, is never equal. Loadouts are ignored when the snapshot records none, so
    // sword passes for axe there, but the upgrade still has to match.
    const std::vector<Case> cases = {
        {"equal", base, payload(kHost), true},
        {"units in another order", base, payload({kHost[1], kHost[0]}), true},
        {"one unit more", base, payload({kHost[0], kHost[1], kHost[1]}), false},
        {"one unit less", base, payload({kHost[0]}), false},
        {"duplicates must match in number",
         with([](DruForceSnapshot& s) { s.units = {s.units[0], s.units[0], s.units[1]}; }),
         payload({kHost[0], kHost[1], kHost[1]}), false},
        {"another faction", base, payload(kHost, "ash"), false},
        {"another subfaction", base, payload(kHost, "iron", std::string("south")), false},
        {"both without a subfaction", with([](DruForceSnapshot& s) { s.subfactionKey.reset(); }),
         payload(kHost, "iron", std::nullopt), true},
        {"no faction key", with([](DruForceSnapshot& s) { s.factionKey.reset(); }), payload(kHost), false},
        {"a unit without a unit key", with([](DruForceSnapshot& s) { s.units[1].unitKey.reset(); }), payload(kHost), false},
        {"a recorded loadout must match",
         base, payload({{"captain", std::string("sword"), std::string("banner")}, kHost[1]}), false},
        {"no recorded loadouts: any loadout matches", *match("m", kHost, std::nullopt, false).force(1),
         payload({{"captain", std::string("sword"), std::string("banner")}, {"spearmen", std::nullopt, std::nullopt}}), true},
        {"the upgrade always counts", base, payload({{"captain", std::string("axe"), std::nullopt}, kHost[1]}), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(DruListMatches::sameForce(c.snapshot, c.list), c.same);
    }
}

}  // namespace
}  // namespace tallyhorn
