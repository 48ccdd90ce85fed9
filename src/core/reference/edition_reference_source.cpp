/*
 * Turns an installed system id or a bare edition into the reference a game shows, its screen words
 * and its messages, and picks which game the Reference tab opens. The kind comes first:
 * availability, the cache key and the unavailable message all build on it. The picker list and the
 * tab choice both turn installed ids into sources and compare them by cache key, so two ids with
 * equal keys count as one reference. Nothing is stored between calls.
 */
#include "core/reference/edition_reference_source.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <set>

namespace tallyhorn {

namespace {

// Makes an owned string, since a string_view cannot simply be joined with + to a literal.
std::string str(std::string_view v) { return std::string(v); }

// The unsigned char parameter matters: std::tolower is undefined for negative char values, which
// bytes above 127 can be.
std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

}  // namespace

std::string ReferenceTerms::rules() const { return profile.isWh40k() ? "Core Rules" : "Rules"; }
std::string ReferenceTerms::factionRules() const {
    return profile.isWh40k() ? "Army Rules" : str(profile.factionTerm) + " Ability";
}
std::string ReferenceTerms::subfactionRules() const { return profile.isWh40k() ? "Detachment Rules" : "Abilities"; }
std::string ReferenceTerms::upgrades() const { return str(profile.upgradeTerm) + "s"; }
std::string ReferenceTerms::subfactions() const { return str(profile.subfactionTerm) + "s"; }
std::string ReferenceTerms::points(std::int64_t n) const { return std::to_string(n) + " " + str(profile.pointsUnit); }
std::string ReferenceTerms::searchHint() const {
    if (profile.isWh40k()) return "Search rules, units, stratagems...";
    // The upgrade term is made plural and then lowercased, so a term "Relic" gives "Search rules,
    // units, relics...".
    return "Search rules, units, " + lower(str(profile.upgradeTerm) + "s") + "...";
}

std::string referenceKindName(ReferenceKind kind) {
    switch (kind) {
        case ReferenceKind::thirtyNineK: return "thirtyNineK";
        case ReferenceKind::vuvi40v: return "vuvi40v";
        case ReferenceKind::catalogueDerived: return "catalogueDerived";
        case ReferenceKind::none: break;
    }
    // Reached for `none` and for a value outside the enumerators; without a default case the
    // compiler can warn when a new kind is left out.
    return "none";
}

EditionReferenceSource EditionReferenceSource::forSystemId(const std::string& systemId) {
    GameProfile profile = GameProfiles::forSystemId(systemId);
    // Copied out before the profile is moved into the result.
    const Edition edition = profile.edition;
    return {edition, std::move(profile), systemId};
}

ReferenceKind EditionReferenceSource::kind() const {
    // A profile decides the kind whatever the edition says; without one, every edition but the
    // eleventh counts as thirtyNineK.
    if (gameProfile) return gameProfile->referenceKind;
    return edition.isEleventh() ? ReferenceKind::vuvi40v : ReferenceKind::thirtyNineK;
}

bool EditionReferenceSource::isAvailable() const {
    switch (kind()) {
        case ReferenceKind::vuvi40v:
        case ReferenceKind::thirtyNineK: return true;
        // The system id is the only thing that tells catalogue-derived games apart, so one without
        // an id has no reference.
        case ReferenceKind::catalogueDerived: return systemId && !systemId->empty();
        case ReferenceKind::none: break;
    }
    return false;
}

std::string EditionReferenceSource::cacheKey() const {
    const ReferenceKind k = kind();
    // Two branches of a catalogue-derived game get different keys, while ids of the other kinds
    // share a key when their edition matches.
    if (k == ReferenceKind::catalogueDerived) return referenceKindName(k) + ":" + systemId.value_or("");
    return referenceKindName(k) + ":" + str(edition.systemId);
}

GameProfile EditionReferenceSource::profile() const {
    if (gameProfile) return *gameProfile;
    return edition.isEleventh() ? GameProfiles::wh40k11e() : GameProfiles::wh40k10e();
}

std::string EditionReferenceSource::unavailableMessage() const {
    if (gameProfile && !gameProfile->isWh40k()) {
        if (kind() == ReferenceKind::catalogueDerived)
            return "Reference for " + str(gameProfile->displayName) + " is coming soon.";
        return "No reference data is available for " + str(gameProfile->displayName) + ".";
    }
    const std::string which = edition.label.empty() ? "this edition" : str(edition.label) + " edition";
    return "Reference data for " + which + " is coming soon.";
}

std::string systemIdBranch(const std::string& systemId) {
    // "wh40k-11e_main" gives "main", "a_b_c" gives "c", and an id ending in "_" gives an empty
    // branch.
    const auto at = systemId.rfind('_');
    return at == std::string::npos ? "main" : systemId.substr(at + 1);
}

std::vector<ReferenceGameChoice> referenceGameChoices(const std::vector<std::string>& installedIds) {
    // Ordered by first appearance of each cache key; a later "main" branch replaces in place.
    std::vector<std::pair<ReferenceGameChoice, bool>> choices;  // choice, is wh40k
    std::set<std::string> games;
    for (const std::string& id : installedIds) {
        const EditionReferenceSource source = EditionReferenceSource::forSystemId(id);
        if (!source.isAvailable()) continue;
        const GameProfile profile = source.profile();
        // Counted by game, not by entry, so several branches of one game never make a picker on
        // their own.
        games.insert(str(profile.gameKey));
        const std::string key = source.cacheKey();
        const std::string branch = systemIdBranch(id);
        auto existing = std::find_if(choices.begin(), choices.end(), [&](const auto& c) { return c.first.key == key; });
        // The first id seen for a key stays unless a later one is on the "main" branch.
        if (existing != choices.end() && branch != "main") continue;
        std::string label = str(profile.displayName);
        if (!profile.isWh40k() && branch != "main") label += " (" + branch + ")";
        ReferenceGameChoice choice{id, std::move(label), key};
        if (existing != choices.end())
            existing->first = std::move(choice);
        else
            choices.emplace_back(std::move(choice), profile.isWh40k());
    }
    if (games.size() < 2) return {};
    std::vector<ReferenceGameChoice> result;
    // Two passes put the Warhammer 40,000 entries in front and keep the order of first appearance
    // within each group.
    for (bool wh40k : {true, false})
        for (const auto& [choice, isWh40k] : choices)
            if (isWh40k == wh40k) result.push_back(choice);
    return result;
}

EditionReferenceSource chooseReferenceTabSource(const ReferenceTabInputs& in) {
    // An unknown or empty list cannot rule an id out, so it accepts any.
    const auto installed = [&](const std::string& id) {
        if (!in.installedKnown || in.installedIds.empty()) return true;
        return std::find(in.installedIds.begin(), in.installedIds.end(), id) != in.installedIds.end();
    };
    if (!in.pickedId.empty() && installed(in.pickedId)) return EditionReferenceSource::forSystemId(in.pickedId);
    if (!in.installedKnown || in.installedIds.empty()) return in.active;
    std::vector<EditionReferenceSource> sources;
    for (const auto& id : in.installedIds) sources.push_back(EditionReferenceSource::forSystemId(id));
    const std::string activeKey = in.active.cacheKey();
    // Returns the active source itself rather than the match, which keeps its own profile and
    // system id.
    for (const auto& s : sources)
        if (s.cacheKey() == activeKey) return in.active;
    // The active game installed under its data folder's name ("drumvale_main" for the list's
    // "drumvale"): that installation's reference, not another game's.
    const GameProfile active = in.active.profile();
    // An empty profile id is left out because it would match any other profile without one.
    if (!active.isWh40k() && !active.id.empty())
        for (const auto& s : sources)
            if (s.isAvailable() && s.profile().id == active.id) return s;
    // Last resort when the active game is not among the installed ones: the first available
    // Warhammer 40,000 source, else the first available one, else the active source even so.
    std::vector<EditionReferenceSource> kept;
    for (const auto& s : sources)
        if (s.isAvailable()) kept.push_back(s);
    if (kept.empty()) return in.active;
    for (const auto& s : kept)
        if (s.profile().isWh40k()) return s;
    return kept.front();
}

}  // namespace tallyhorn
