/*
 * Turns the rosters held by the view into the overlay's state. buildOverlayState picks the
 * player's and the opponent's list and hands each to buildOverlayListData, which indexes the
 * top-level selections, lets CardBuilder make the cards of living and killed units, sorts them and
 * adds the opened rules of the viewed side. Index and builder hold pointers and references into
 * the list and the view state, so both must outlive the build. The two name helpers reduce ability
 * and keyword names to a common form, so that one ability is not listed twice on a card.
 */
#include "app/overlay/overlay_state_builder.h"

#include <algorithm>
#include <cctype>
#include <exception>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "app/games/opponent_list_store.h"
#include "app/shell/edit_pipeline.h"
#include "app/shell/list_document.h"
#include "app/view/roster_view_state.h"
#include "core/gamedata/game_data_ids.h"
#include "core/roster/army_list.h"
#include "core/roster/force.h"
#include "core/roster/lower_case.h"
#include "core/roster/roster_utils.h"
#include "core/roster/selection.h"
#include "core/rules/cost_names.h"
#include "core/rules/cost_service.h"
#include "core/structure/detachments.h"
#include "core/structure/keyword_display.h"
#include "core/util/log.h"
#include "core/util/text_utils.h"
#include "core/view/in_game_usage.h"
#include "core/view/profile_grouping.h"

namespace tallyhorn {
namespace {

constexpr const char* kDetachmentSeparator = "  \xE2\x80\xA2  ";

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::string trimmed(std::string_view text) { return std::string(TextUtils::trim(text)); }

bool endsWith(std::string_view text, std::string_view tail) {
    // The length is tested first, because the subtraction would wrap round for a text shorter than
    // the tail.
    return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

// Whether the text contains the lower-case ASCII word in any letter case, without allocating
// (type names are tested for every profile of every card at every state request).
bool containsNoCase(std::string_view text, std::string_view lowerWord) {
    if (lowerWord.size() > text.size()) return false;
    // The sum on the left avoids a subtraction that could wrap. "Ranged Weapons" matches "weapon"
    // at i = 7, and the text after the match does not matter.
    for (std::size_t i = 0; i + lowerWord.size() <= text.size(); ++i) {
        std::size_t k = 0;
        while (k < lowerWord.size() && std::tolower(static_cast<unsigned char>(text[i + k])) == lowerWord[k]) ++k;
        if (k == lowerWord.size()) return true;
    }
    return false;
}

bool isWeaponType(const Profile& p) { return containsNoCase(p.typeName, "weapon"); }

bool isOverlayAbilityType(const Profile& p) {
    // "Abilities" needs a test of its own because it does not contain "ability".
    if (p.typeName == "Abilities") return true;
    return containsNoCase(p.typeName, "ability") || containsNoCase(p.typeName, "rule");
}

// Names that say how a unit is attached rather than what it can do; they are left out of a card's
// profiles and abilities.
bool isAttachmentMarker(const std::string& baseName) {
    const std::string lower = lowerCased(baseName);
    return lower == "leader" || lower == "support" || lower == "attached unit";
}

// Adds up the numbers of the selections of type "model" in the tree. A child's number is not
// multiplied by its parent's: a unit holding models numbered 1 and 4 counts 5.
std::int64_t modelsOf(const Selection& s) {
    std::int64_t n = lowerCased(s.type) == "model" ? s.number : 0;
    for (const auto& child : s.children()) n += modelsOf(*child);
    return n;
}

// Must have the form under which the counts were stored, or the lookup finds nothing. `card` is
// the top-level selection whose card is built, so one weapon on two cards is counted apart; the
// holder is named by its entry id, or by its own id if that is empty.
std::string usageKey(const Selection& holder, const Profile& profile, const Selection& card) {
    return card.id + "::" + (holder.entryId.empty() ? holder.id : holder.entryId) + "::" + profile.id;
}

template <class Fn>
void walk(const Selection& s, const Fn& fn) {
    fn(s);
    for (const auto& child : s.children()) walk(*child, fn);
}

// The top-level selections of all forces by id (the first of an id wins).
struct ListIndex {
    std::vector<const Selection*> topLevel;
    std::unordered_map<std::string, const Selection*> byId;
    std::unordered_map<std::string, std::vector<const Selection*>> attachedTo;
    // The overlay shows both sides' lists, of any game system: their points are as each list's
    // own cost lines name them.
    CostNames costNames;

    explicit ListIndex(const ArmyList& list) : costNames(CostNames::ofList(list)) {
        for (const auto& force : list.forces()) {
            for (const auto& s : force->selections) {
                // The list owns these selections. Pointers to them stay valid when a child list is
                // put in another order, as addSubSelections does.
                topLevel.push_back(s.get());
                byId.emplace(s->id, s.get());
                // Keyed by the host's id, with the attached units in list order. A host without
                // attached units has no entry, which the lookups treat as an empty group.
                if (s->attached && !s->attached->empty()) attachedTo[*s->attached].push_back(s.get());
            }
        }
    }
};

// Keywords are kept for weapons, where process reads them again to filter the abilities, and left
// out for other profiles.
std::vector<OverlayCharacteristic> characteristicsOf(const Profile& p, bool withKeywords) {
    std::vector<OverlayCharacteristic> out;
    for (const auto& c : p.characteristics)
        if (withKeywords || c.name != "Keywords") out.push_back({c.name, c.value});
    return out;
}

// Builds one card at a time from shared, unowned data. process settles first whether the selection
// gets a card and which attached units join it, then collects used lines, profiles and abilities.
// The profiles come before the abilities because addAbilities leaves out names already shown
// there.
class CardBuilder {
public:
    CardBuilder(const ListIndex& index, const std::set<std::string>& killed, const UsageCounts& usage,
                const std::map<std::string, bool>& expanded)
        : index_(index), killed_(killed), usage_(usage), expanded_(expanded) {}

    // Appends the card of one top-level selection, if it gets one.
    void process(Selection& s, std::vector<OverlayUnit>& units, std::vector<OverlayUnit>& killedUnits) {
        const std::string type = lowerCased(s.type);
        if (type != "unit" && type != "model") return;
        const bool sKilled = killed_.count(s.id) > 0;
        // With units A and B attached to H: if H and A are killed and B lives, all three get cards
        // of their own, H and A among the killed units and B among the living. If all three are
        // killed, H's card stands for them.
        if (s.attached && !s.attached->empty()) {
            auto host = index_.byId.find(*s.attached);
            if (host == index_.byId.end()) return;
            if (!killed_.count(host->second->id)) {
                // A living host shows its attached units inside its card; a killed attached
                // unit gets a card of its own among the killed units, as the list view shows it.
                if (!sKilled) return;
            } else if (sKilled && allKilled(host->second->id)) {
                return;  // merged into its killed host's card
            }
        }
        std::vector<const Selection*> merged;
        // Must mirror the returns above, or an attached unit would show twice or not at all. A
        // killed host takes in its units if all of them are killed, a living host takes in those
        // still living.
        if (auto it = index_.attachedTo.find(s.id); it != index_.attachedTo.end()) {
            if (sKilled) {
                const bool all = std::all_of(it->second.begin(), it->second.end(),
                                             [this](const Selection* c) { return killed_.count(c->id) > 0; });
                if (all) merged = it->second;
            } else {
                for (const Selection* c : it->second)
                    if (!killed_.count(c->id)) merged.push_back(c);
            }
        }
        std::vector<const Selection*> members{&s};
        members.insert(members.end(), merged.begin(), merged.end());

        OverlayUnit card;
        card.id = s.id;
        card.name = s.name;
        const std::int64_t sModels = modelsOf(s);
        std::int64_t models = sModels;
        for (const Selection* m : merged) {
            // The " + " also marks a card as merged: addProfiles and the sort order look for it in
            // the name. A leader of 1 model and a squad of 5 become "Leader + Squad (6)".
            card.name += " + " + m->name;
            models += modelsOf(*m);
        }
        if (models > 1) card.name += " (" + std::to_string(models) + ")";
        // The flag is looked up under the host's id, so it covers the merged units too. A missing
        // entry means closed.
        auto open = expanded_.find(s.id);
        card.expanded = open != expanded_.end() && open->second;

        // One walk of every tree: used lines, once-per-battle names and the other abilities.
        std::unordered_set<std::string> oncePerBattle;
        // Points into the list's own profiles, so nothing may change them before addAbilities has
        // run.
        std::vector<const Profile*> profileAbilities;
        // Spares the one-shot test and the key lookups when nothing has been used yet.
        const bool anyUsage = !usage_.usedWeaponCounts.empty() || !usage_.usedAbilityCounts.empty();
        for (const Selection* m : members) {
            walk(*m, [&](const Selection& x) {
                if (!x.profiles) return;
                for (const auto& p : *x.profiles) {
                    const bool isWeapon = isWeaponType(p);
                    const bool isAbility = !isWeapon && isOverlayAbilityType(p);
                    // `weapon` matters just for the used lines and so depends on anyUsage; `once`
                    // is worked out regardless, because the names it collects also filter the
                    // abilities below.
                    const bool weapon = isWeapon && anyUsage && InGameUsage::hasOneShotKeyword(p);
                    const bool once = isAbility && InGameUsage::hasOncePerBattleDescription(p);
                    if (once) oncePerBattle.insert(p.name);
                    else if (isAbility && !p.name.empty()) profileAbilities.push_back(&p);
                    if (!anyUsage || (!weapon && !once)) continue;
                    const std::string key = usageKey(x, p, s);
                    const std::int64_t used = weapon ? usage_.weaponUsedCount(key) : usage_.abilityUsedCount(key);
                    if (used <= 0) continue;
                    // One holder gives "Name (used)"; a selection numbered 3 with two uses gives
                    // "3x Name (2 used)".
                    std::string line = x.number >= 2 ? std::to_string(x.number) + "x " : std::string();
                    line += p.name;
                    line += x.number < 2 ? std::string(" (used)") : " (" + std::to_string(used) + " used)";
                    (weapon ? card.usedWeapons : card.usedAbilities).push_back(std::move(line));
                }
            });
        }

        std::vector<std::string> otherNames;
        std::unordered_set<std::string> weaponKeywords;
        // A closed card gets no profiles or sub-selections. Both filter sets then stay empty, and
        // its abilities include names that an open card would show among its profiles.
        if (card.expanded) {
            const GroupedProfiles grouped = merged.empty() ? ProfileGrouping::getAllProfilesGrouped(s)
                                                           : ProfileGrouping::getMergedProfilesForAttachedGroup(s, merged);
            addProfiles(card, grouped, members, s, sModels);
            for (const auto& p : card.otherProfiles) {
                // These names may already carry a " (used)" mark from addProfiles, which the
                // helper takes off.
                std::string base = extractBaseAbilityName(p.name);
                if (!base.empty()) otherNames.push_back(std::move(base));
            }
            for (const auto& p : card.weaponProfiles) {
                for (const auto& c : p.characteristics) {
                    if (c.name != "Keywords") continue;
                    // "Rapid Fire 2, Lethal Hits" gives "rapid fire" and "lethal hits". A lone "-"
                    // stands for no keywords. Either way the search ends at the profile's first
                    // "Keywords" characteristic.
                    const std::string kw = trimmed(c.value);
                    if (kw.empty() || kw == "-") break;
                    std::size_t at = 0;
                    while (at <= kw.size()) {
                        const std::size_t comma = kw.find(", ", at);
                        std::string part = trimmed(std::string_view(kw).substr(at, comma == std::string::npos ? std::string::npos : comma - at));
                        if (!part.empty() && part != "-") weaponKeywords.insert(lowerCased(normalizeKeywordForMatching(part)));
                        if (comma == std::string::npos) break;
                        at = comma + 2;
                    }
                    break;
                }
            }
            addSubSelections(card, s);
        }

        addAbilities(card, s, oncePerBattle, profileAbilities, otherNames, weaponKeywords);
        const GroupedKeywords keywords = KeywordDisplay::group(members, true);
        card.keywords = keywords.keywords;
        for (const auto& g : keywords.groups) card.keywordGroups.push_back({g.label, g.keywords});
        // Notes and counters are those of the selection itself; merged units do not add theirs.
        if (s.notes) card.notes = *s.notes;
        if (s.counters) {
            std::vector<std::pair<std::string, long long>> counters;
            for (const auto& [name, value] : *s.counters) counters.emplace_back(name, static_cast<long long>(value));
            card.counters = std::move(counters);
        }
        // Counts the selection alone, unlike the number in the card's name, which includes the
        // merged units.
        card.selectionModelCount = static_cast<int>(sModels);
        (sKilled ? killedUnits : units).push_back(std::move(card));
    }

private:
    // Looks at the attached units and not at the host, whose state the caller has tested. No
    // attached units gives true.
    bool allKilled(const std::string& hostId) const {
        auto it = index_.attachedTo.find(hostId);
        if (it == index_.attachedTo.end()) return true;
        return std::all_of(it->second.begin(), it->second.end(), [this](const Selection* c) { return killed_.count(c->id) > 0; });
    }

    // Sums the uses of one profile over the card's members, since a merged card shows equal
    // profiles of several units as one line. A member without the profile adds nothing. The key
    // carries the card's id, not the member's.
    std::int64_t usedAcross(const std::vector<const Selection*>& members, const Selection& card, const Profile& p,
                            bool weapon) const {
        std::int64_t sum = 0;
        for (const Selection* m : members) {
            const Selection* holder = InGameUsage::findSelectionContainingProfile(*m, p);
            if (!holder) continue;
            const std::string key = usageKey(*holder, p, card);
            sum += weapon ? usage_.weaponUsedCount(key) : usage_.abilityUsedCount(key);
        }
        return sum;
    }

    // A count is shown from 2 up; 1 gives no number at all.
    static std::optional<int> shownCount(std::int64_t count) {
        return count >= 2 ? std::optional<int>(static_cast<int>(count)) : std::nullopt;
    }

    void addProfiles(OverlayUnit& card, const GroupedProfiles& grouped, const std::vector<const Selection*>& members,
                     const Selection& s, std::int64_t sModels) const {
        std::unordered_set<std::string> seen;
        for (const auto& p : grouped.unit) {
            // An equal profile met again is skipped, as countOf already gives the number for the
            // one line shown.
            if (!seen.insert(profileKey(p)).second) continue;
            const std::int64_t count = grouped.countOf(p, 1);
            std::optional<int> shown;
            // A squad often has its one profile listed once for all its models, so the model count
            // is shown instead: 5 models with a single unit profile show 5. On a merged card that
            // number could not be tied to one unit, so the profile's own count is used.
            if (count == 1 && sModels >= 2 && card.name.find(" + ") == std::string::npos && grouped.unit.size() == 1)
                shown = static_cast<int>(sModels);
            else
                shown = shownCount(count);
            card.unitProfiles.push_back({p.name, p.typeName, characteristicsOf(p, false), shown});
        }
        seen.clear();
        for (const auto& p : grouped.weapons) {
            if (!seen.insert(profileKey(p)).second) continue;
            const std::int64_t count = grouped.countOf(p, 1);
            std::string name = p.name;
            if (InGameUsage::hasOneShotKeyword(p)) {
                const std::int64_t used = usedAcross(members, s, p, true);
                // The count of the weapon line picks the wording: " (used)" for a single one, " (2
                // used)" when there are several.
                if (used > 0) name += count == 1 ? std::string(" (used)") : " (" + std::to_string(used) + " used)";
            }
            card.weaponProfiles.push_back({name, p.typeName, characteristicsOf(p, true), shownCount(count)});
        }
        for (const auto& p : grouped.other) {
            if (isAttachmentMarker(extractBaseAbilityName(p.name))) continue;
            const std::int64_t count = grouped.countOf(p, 1);
            std::string name = p.name;
            if (InGameUsage::isAbilityProfile(p) && InGameUsage::hasOncePerBattleDescription(p)) {
                const std::int64_t used = usedAcross(members, s, p, false);
                if (used > 0) name += count == 1 ? std::string(" (used)") : " (" + std::to_string(used) + " used)";
            }
            card.otherProfiles.push_back({name, p.typeName, characteristicsOf(p, false), shownCount(count)});
        }
    }

    // Lists direct children that cost points or have something used; the rest would fill the card
    // with free choices. The selection is not const because the sort reorders its children.
    void addSubSelections(OverlayUnit& card, Selection& s) const {
        if (!s.selections) return;
        const bool character = RosterUtils::isCharacterUnit(s);
        // The bullet order is the program's one order of a unit's lines (it sorts the list itself).
        RosterUtils::sortForBullets(*s.selections, character);
        for (const auto& child : *s.selections) {
            const Selection& c = *child;
            const bool cost = CostService::selectionPointsExact(c, index_.costNames) > 0;
            const bool weapons = InGameUsage::hasUsedWeapons(usage_, c, s);
            const bool abilities = InGameUsage::hasUsedAbilities(usage_, c, &s);
            if (!cost && !weapons && !abilities) continue;
            OverlaySubSelection line;
            line.name = (RosterUtils::isEnhancementSelection(c, character) ? "E: " : "") + c.name;
            line.number = static_cast<int>(c.number);
            line.hasUsedWeapons = weapons;
            line.hasUsedAbilities = abilities;
            // A number of uses is given when the selection can hold more than one of the weapon;
            // otherwise the flag says enough.
            if (weapons && InGameUsage::maxWeaponCountForSelection(c) > 1)
                line.weaponUsedCount = static_cast<int>(InGameUsage::usedWeaponCountForSelection(usage_, c, s));
            card.subSelections.push_back(std::move(line));
        }
    }

    // Rules come first, then ability profiles, each base name once. The rules are those of the
    // selection itself, while profileAbilities covers the merged units as well.
    void addAbilities(OverlayUnit& card, const Selection& s, const std::unordered_set<std::string>& oncePerBattle,
                      const std::vector<const Profile*>& profileAbilities, const std::vector<std::string>& otherNames,
                      const std::unordered_set<std::string>& weaponKeywords) const {
        const std::unordered_set<std::string> others(otherNames.begin(), otherNames.end());
        std::unordered_set<std::string> added;
        auto add = [&](const std::string& name) {
            if (added.insert(name).second) card.abilities.push_back(name);
        };
        auto excluded = [&](const std::string& base) {
            // An empty base is what a bare label such as "Leader:" leaves behind.
            if (base.empty() || isAttachmentMarker(base)) return true;
            // Dropped whatever the weapons hold, since matching by normalised name could miss
            // them: a value like "4+" does not end in a digit and so stays in the name.
            if (lowerCased(base).rfind("anti-", 0) == 0) return true;
            if (others.count(base)) return true;
            return weaponKeywords.count(lowerCased(normalizeKeywordForMatching(base))) > 0;
        };
        for (const Rule& rule : ProfileGrouping::getAllNestedRules(s)) {
            const std::string base = extractBaseAbilityName(rule.name);
            // The set holds names as written in the profiles, so the rule is tried under its full
            // name and its base name. The profile loop below needs no such test, because process
            // kept those names out of it.
            if (excluded(base) || oncePerBattle.count(rule.name) || oncePerBattle.count(base)) continue;
            add(base);
        }
        for (const Profile* p : profileAbilities) {
            const std::string base = extractBaseAbilityName(p->name);
            if (excluded(base)) continue;
            add(base);
        }
    }

    const ListIndex& index_;
    const std::set<std::string>& killed_;
    const UsageCounts& usage_;
    const std::map<std::string, bool>& expanded_;
};

std::optional<std::string> nonEmpty(const std::string& text) {
    return text.empty() ? std::nullopt : std::optional<std::string>(text);
}

// No names give no value rather than an empty text.
std::optional<std::string> joinedDetachments(const std::vector<std::string>& names) {
    if (names.empty()) return std::nullopt;
    std::string out;
    for (const auto& n : names) {
        if (!out.empty()) out += kDetachmentSeparator;
        out += n;
    }
    return out;
}

}  // namespace

// Takes off, in this order, a use mark, one closing group in round brackets and a leading label:
// "Leader: Oath (Aura) (used)" becomes "Oath". The use mark has to go first, as it hides the group
// before it.
std::string extractBaseAbilityName(const std::string& name) {
    std::string s = name;
    auto rtrim = [&s] {
        while (!s.empty() && isBlank(s.back())) s.pop_back();
    };
    rtrim();
    if (endsWith(s, "(used)")) {
        s.resize(s.size() - 6);
        rtrim();
    }
    // "(3 used)" and the like.
    if (endsWith(s, "used)")) {
        std::size_t open = s.rfind('(');
        if (open != std::string::npos) {
            bool digits = false;
            bool ok = true;
            // The characters between the bracket and "used)" must be blanks and digits, with at
            // least one digit. "(never used)" fails here and goes as an ordinary group in the next
            // step.
            for (std::size_t i = open + 1; i < s.size() - 5; ++i) {
                if (std::isdigit(static_cast<unsigned char>(s[i]))) digits = true;
                else if (!isBlank(s[i])) ok = false;
            }
            if (ok && digits) {
                s.resize(open);
                rtrim();
            }
        }
    }
    if (!s.empty() && s.back() == ')') {
        const std::size_t open = s.rfind('(');
        // The group must close at the very end and hold no inner bracket: "Stealth (Aura)" becomes
        // "Stealth", while "X (a (b))" is left as it is.
        if (open != std::string::npos && s.find(')', open) == s.size() - 1) {
            s.resize(open);
            rtrim();
        }
    }
    s = trimmed(s);
    // A leading "Leader:", "Attached Unit:" or "Unit:" label, in any letter case.
    const std::string lower = lowerCased(s);
    std::size_t labelEnd = std::string::npos;
    if (lower.rfind("leader", 0) == 0) {
        labelEnd = 6;
    } else if (lower.rfind("attached", 0) == 0) {
        std::size_t i = 8;
        const std::size_t blanks = i;
        while (i < lower.size() && isBlank(lower[i])) ++i;
        // At least one blank must part the two words; "attachedunit" is no label.
        if (i > blanks && lower.compare(i, 4, "unit") == 0) labelEnd = i + 4;
    } else if (lower.rfind("unit", 0) == 0) {
        labelEnd = 4;
    }
    if (labelEnd != std::string::npos) {
        std::size_t i = labelEnd;
        // The colon must follow at once, so "Leadership Test" keeps its name although it starts
        // with "leader". A plain "Leader" stays too, and isAttachmentMarker can recognise it.
        if (i < s.size() && s[i] == ':') {
            ++i;
            while (i < s.size() && isBlank(s[i])) ++i;
            s = trimmed(s.substr(i));
        }
    }
    return s;
}

// Takes off a number at the end, so that a rule "Sustained Hits" matches a weapon's "Sustained
// Hits 1". Letter case is kept; the callers lower it.
std::string normalizeKeywordForMatching(const std::string& keyword) {
    std::string s = keyword;
    while (!s.empty() && isBlank(s.back())) s.pop_back();
    std::size_t end = s.size();
    while (end > 0 && std::isdigit(static_cast<unsigned char>(s[end - 1]))) --end;
    if (end < s.size()) s.resize(end);
    return trimmed(s);
}

OverlayListData buildOverlayListData(const ArmyList& constList, const std::optional<std::string>& detachmentText,
                                     const RosterViewState& state, bool isOpponent, bool isViewedSide,
                                     EditPipeline* pipeline) {
    // The bullet order sorts child lists in place, as every bullet list of the program does.
    ArmyList& list = const_cast<ArmyList&>(constList);
    const RosterViewSide& side = isOpponent ? state.opponent : state.player;
    OverlayListData data;
    data.name = homebrewListDisplayName(list.name, list.catalogue);
    data.detachmentName = detachmentText;
    const ListIndex index(list);
    // Killed units and uses are kept per side, the open cards in one map for both.
    CardBuilder builder(index, side.killedUnitIds, side.usage, state.expandedUnits);
    for (const auto& force : list.forces())
        for (const auto& s : force->selections) builder.process(*s, data.units, data.killedUnits);

    // Category position of a unit, by its primary category among the display categories.
    std::unordered_map<std::string, int> position;
    // Without a pipeline there are no positions, every card counts as 9999 and the category test
    // decides nothing.
    if (pipeline) {
        const auto categories = pipeline->displayCategoriesFor(&list);
        for (std::size_t i = 0; i < categories.size(); ++i) position.emplace(categories[i].id, static_cast<int>(i));
    }
    // A unit without a primary category, or with one that is not displayed, gets 9999 and so sorts
    // behind the listed ones.
    auto categoryOf = [&](const OverlayUnit& u) {
        auto it = index.byId.find(u.id);
        if (it == index.byId.end() || !it->second->categories) return 9999;
        for (const auto& c : *it->second->categories) {
            if (!c.primary) continue;
            auto p = position.find(c.entryId);
            return p == position.end() ? 9999 : p->second;
        }
        return 9999;
    };
    // Open cards come first, then merged ones, then the category position, then the name.
    // Categories are compared between two unmerged cards alone. An open "Z" thus stands before a
    // closed "A + B", and cards equal in all of this keep their list order.
    auto order = [&](const OverlayUnit& a, const OverlayUnit& b) {
        if (a.expanded != b.expanded) return a.expanded;
        const bool am = a.name.find(" + ") != std::string::npos;
        const bool bm = b.name.find(" + ") != std::string::npos;
        if (am != bm) return am;
        if (!am && !bm) {
            const int ca = categoryOf(a);
            const int cb = categoryOf(b);
            if (ca != cb) return ca < cb;
        }
        return a.name < b.name;
    };
    std::stable_sort(data.units.begin(), data.units.end(), order);
    std::stable_sort(data.killedUnits.begin(), data.killedUnits.end(), order);

    // The open flags for rules and stratagems are held once for the whole view, not per side, so
    // they are applied to the side being viewed.
    if (isViewedSide) {
        const RosterReferenceData& ref = side.reference;
        // An id without an entry counts as closed.
        auto isOpen = [](const std::map<std::string, bool>& map, const std::string& id) {
            auto it = map.find(id);
            return it != map.end() && it->second;
        };
        auto addStratagem = [&](const Stratagem& s) {
            if (!isOpen(state.expandedStratagems, s.id)) return;
            data.stratagems.push_back({s.id, s.name, static_cast<long long>(s.cpCost), nonEmpty(s.whenRules),
                                       nonEmpty(s.targetRules), nonEmpty(s.effectRules), nonEmpty(s.restrictionRules),
                                       nonEmpty(s.secondaryEffect), static_cast<long long>(s.secondaryEffectAdditionalCpCost)});
        };
        for (const auto& s : ref.stratagems) addStratagem(s);
        for (const auto& s : ref.genericStratagems) addStratagem(s);
        for (const auto& r : ref.armyRules)
            if (isOpen(state.expandedArmyRules, r.id)) data.armyRules.push_back({r.id, r.name, r.description});
        for (const auto& bundle : ref.detachmentBundles) {
            OverlayDetachment d{bundle.name, {}};
            for (const auto& r : bundle.rules)
                if (isOpen(state.expandedDetachmentRules, r.id)) d.rules.push_back({r.id, r.name, r.description});
            // A detachment with no open rule is left out. The others fill both the flat list and
            // the grouped one, and the flat copy must be made before `d` is moved away.
            if (d.rules.empty()) continue;
            data.detachmentRules.insert(data.detachmentRules.end(), d.rules.begin(), d.rules.end());
            data.detachments.push_back(std::move(d));
        }
    }
    data.armyRulesExpanded = !data.armyRules.empty();
    data.detachmentRulesExpanded = !data.detachmentRules.empty();
    return data;
}

OverlayState buildOverlayState(const OverlaySources& sources, EditPipeline* pipeline) {
    OverlayState state;
    if (!sources.state) return state;
    try {
        const bool showingOpponent = sources.state->isShowingOpponent;
        std::shared_ptr<ArmyList> player = sources.playerList;
        // The list on screen stands in for the player's while the player's side is shown; with the
        // opponent in view it would be the wrong one. The editor's open document is the last
        // resort, and a list with an empty id counts as missing.
        if ((!player || player->id.empty()) && !showingOpponent) player = sources.shownList;
        if ((!player || player->id.empty()) && pipeline)
            if (const auto open = pipeline->documents().editorDocument()) player = open->list();
        if (player && !player->id.empty()) {
            // Caught separately so that a failing player list does not cost the opponent's. An
            // error outside this block gives up the whole state.
            try {
                state.playerList = buildOverlayListData(*player, joinedDetachments(detachment_utils::selectedDetachmentNames(*player)),
                                                        *sources.state, false, !showingOpponent, pipeline);
            } catch (const std::exception& e) {
                Log::error(std::string("Error building player list overlay data: ") + e.what());
            }
        }
        if (sources.opponent && sources.opponent->list && !sources.opponent->list->id.empty()) {
            const ArmyList& opp = *sources.opponent->list;
            auto names = detachment_utils::selectedDetachmentNames(opp);
            // The list's own selected detachments win; the names stored with the opponent fill in
            // when it has none.
            if (names.empty()) names = sources.opponent->detachments;
            // The viewed flag is the reverse of the one given for the player, so one side at most
            // carries rules and stratagems.
            state.opponentList = buildOverlayListData(opp, joinedDetachments(names), *sources.state, true, showingOpponent, pipeline);
        }
    } catch (const std::exception& e) {
        Log::error(std::string("Error building overlay state: ") + e.what());
        return OverlayState{};
    }
    return state;
}

}  // namespace tallyhorn
