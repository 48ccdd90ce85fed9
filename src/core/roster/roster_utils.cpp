/*
 * Classifies and counts roster selections, and builds the lines shown under a unit.
 * buildSubBullets() sorts the unit's children, collects those associated with other selections as
 * candidates, and hands over to Walk, which goes down the tree depth first. Whenever Walk lists a
 * model or unit, it also places that model's associated candidates beneath it. Both steps share
 * one tally per selection, so copies placed under a model are not listed again in the candidate's
 * own position.
 */
#include "core/roster/entry_path.h"
#include "core/roster/roster_utils.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <numeric>
#include <string>
#include <unordered_map>

#include "core/gamedata/xml_reading.h"
#include "core/roster/lower_case.h"
#include "core/util/name_utils.h"
#include "core/util/text_utils.h"

namespace tallyhorn {
namespace {

// The whole trimmed text must be a number, so "5 pts" does not read. Infinity does read; only NaN
// is turned away.
std::optional<double> parseNumber(std::string_view text) {
    text = TextUtils::trim(text);
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    double value = 0;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || ptr != text.data() + text.size() || std::isnan(value)) return std::nullopt;
    return value;
}

bool isModelOrUnit(const Selection& s) {
    auto type = lowerCased(s.type);
    return type == "model" || type == "unit";
}

// The working state of one buildSubBullets() call. It keeps the predicates by reference, so it
// must not outlive them.
struct Walk {
    const RosterUtils::Predicate& include;
    const RosterUtils::Predicate& isUsed;
    bool characterFlag;
    std::vector<Selection*> candidates;
    // How many copies of each selection the lines so far account for, keyed by object; a selection
    // not yet seen starts at 0.
    std::unordered_map<const Selection*, std::int64_t> listedCount;
    std::vector<SubBullet> lines;

    std::int64_t& count(const Selection* s) { return listedCount[s]; }

    void line(Selection& s, std::int64_t shown, bool nested) {
        lines.push_back(SubBullet{&s, shown, nested, RosterUtils::isEnhancementSelection(s, characterFlag)});
    }

    void walk(Selection& selection, int depth, const std::string& contextName, bool nested) {
        if (!selection.selections) return;
        // Sorting moves the owning pointers, not the selections, so the raw pointers in
        // `candidates` and `listedCount` stay valid.
        auto& children = RosterUtils::sortForBullets(*selection.selections, characterFlag);
        const std::string lowerContext = lowerCased(contextName);
        // Indexes: the walks below sort other lists, never this one.
        for (std::size_t i = 0; i < children.size(); ++i) {
            Selection& child = *children[i];
            bool used = isUsed ? isUsed(child) : false;
            // Direct children of the unit (depth 0) are listed without asking `include`. Deeper
            // down, a used child skips both the filter and the name check.
            if (depth >= 1 && !used) {
                if (!include(child)) continue;
                auto lowerName = lowerCased(TextUtils::trim(child.name));
                // An empty name would be found in any text, so it is ruled out first. "Veteran"
                // under "Veteran Squad" matches and gets no line of its own.
                if (!lowerName.empty() && lowerContext.find(lowerName) != std::string::npos) {
                    // An option that repeats the unit's name: its children stand in its place.
                    walk(child, depth + 1, contextName, nested);
                    continue;
                }
            }
            std::int64_t listed = count(&child);
            // With a number of 3 and 2 copies already placed under models, one more line shows the
            // remaining 1; with all 3 placed, the child is skipped.
            if (listed > 0 && child.number - listed < 1) continue;
            count(&child) = child.number;
            line(child, child.number - listed, nested);
            const bool modelOrUnit = isModelOrUnit(child);
            // Children are walked only when the selection is first listed, so a later line for its
            // remaining copies does not repeat them.
            if (listed == 0) walk(child, depth + 1, child.name, nested || modelOrUnit);
            if (modelOrUnit) giveAssociatedItems(child);
        }
    }

    void giveAssociatedItems(Selection& model) {
        for (Selection* candidate : candidates) {
            if (candidate == &model) continue;
            auto ids = candidate->associatedToIds();
            // Each mention of the model's id claims one copy. With a number of 3 and the id named
            // twice, the model takes 2 and leaves 1.
            auto k = static_cast<std::int64_t>(std::count(ids.begin(), ids.end(), model.id));
            std::int64_t before = count(candidate);
            std::int64_t take = std::min(k, candidate->number - before);
            if (take <= 0) continue;
            // The tally is raised before the walk, as that walk may reach another model and come
            // back to this same candidate.
            count(candidate) = before + take;
            line(*candidate, take, true);
            // Starting at depth 1 puts the candidate's children through the same filter as those
            // of any directly listed child.
            if (before == 0) walk(*candidate, 1, candidate->name, true);
        }
    }
};

}  // namespace

void RosterUtils::splitEntryPath(std::string_view path, std::vector<std::string_view>& out) {
    EntryPath::split(path, out);
}

bool RosterUtils::isAttachmentMarkerName(std::optional<std::string_view> name) {
    // The namespace must be spelled out: a bare call would find this member again and recurse
    // without end.
    return tallyhorn::isAttachmentMarkerName(name.value_or(std::string_view()));
}

bool RosterUtils::isEnhancementSelection(const Selection& selection, bool countPointsAsEnhancement) {
    if (!selection.costs) return false;
    for (const auto& cost : *selection.costs) {
        if (cost.name != "Enhancements") continue;
        auto value = parseNumber(cost.value);
        if (value && *value > 0) return true;
    }
    if (countPointsAsEnhancement) {
        for (const auto& cost : *selection.costs) {
            if (cost.name != "pts") continue;
            auto value = xml::parseInteger(TextUtils::trim(cost.value));
            if (value && *value > 0) return true;
        }
    }
    return false;
}

bool RosterUtils::isCharacterUnit(const Selection& selection) {
    if (selection.categories)
        for (const auto& c : *selection.categories)
            if (c.name == "Character") return true;
    for (const auto& child : selection.children())
        if (child->name == "Character") return true;
    return false;
}

std::int64_t RosterUtils::getTotalModelCount(const Selection& selection) {
    // Numbers are added as stored, not multiplied by the parent's: a unit numbered 2 with a model
    // child numbered 5 gives 5.
    std::int64_t total = selection.type == "model" ? selection.number : 0;
    for (const auto& child : selection.children()) total += getTotalModelCount(*child);
    return total;
}

bool RosterUtils::unitProfilesCarryUnconditionalInvuln(const std::vector<Profile>& profiles) {
    for (const auto& profile : profiles) {
        for (const auto& c : profile.characteristics) {
            if (lowerCased(c.name) != "insv") continue;
            auto value = TextUtils::trim(c.value);
            // "4+" counts and "4+*" does not; one such value in any of the profiles is enough.
            if (!value.empty() && value.back() != '*') return true;
        }
    }
    return false;
}

SelectionList& RosterUtils::sortForBullets(SelectionList& selections, bool countPointsAsEnhancement) {
    if (selections.size() < 2) return selections;
    struct Key {
        int bucket;
        std::string name;
        std::unique_ptr<Selection> selection;
    };
    std::vector<Key> keys;
    keys.reserve(selections.size());
    for (auto& s : selections) {
        // The enhancement test comes first, so a model that carries an enhancement cost sorts
        // last, not among the models.
        int bucket = isEnhancementSelection(*s, countPointsAsEnhancement) ? 2 : isModelOrUnit(*s) ? 0 : 1;
        // From here until the write-back the list holds null pointers, so nothing may read it in
        // between. The name is taken before the move.
        keys.push_back(Key{bucket, lowerCased(s->name), std::move(s)});
    }
    std::sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) {
        if (a.bucket != b.bucket) return a.bucket < b.bucket;
        if (a.name != b.name) return a.name < b.name;
        // std::sort is not stable; the id settles ties between equal names so that the order is
        // repeatable.
        return a.selection->id < b.selection->id;
    });
    for (std::size_t i = 0; i < keys.size(); ++i) selections[i] = std::move(keys[i].selection);
    return selections;
}

std::vector<SubBullet> RosterUtils::buildSubBullets(Selection& unit, const Predicate& include,
                                                    const Predicate& isUsed) {
    if (unit.children().empty()) return {};
    Walk walk{include, isUsed, isCharacterUnit(unit), {}, {}, {}};
    // Sorting before collecting puts the candidates in display order, which is the order in which
    // a model receives them.
    sortForBullets(*unit.selections, walk.characterFlag);
    for (auto& child : *unit.selections)
        if (!child->associatedToIds().empty()) walk.candidates.push_back(child.get());
    walk.walk(unit, 0, unit.name, false);
    return std::move(walk.lines);
}

}  // namespace tallyhorn
