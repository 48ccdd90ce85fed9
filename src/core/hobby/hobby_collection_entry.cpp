/*
 * Holds one unit's record in the hobby collection and carries it to and from JSON. Reading is
 * lenient: a missing or ill-typed field falls back to an empty text, a zero or the text of its
 * value instead of failing the entry. Writing leaves out the optional fields at their defaults,
 * which reading restores from their absence. The stage counts, keyed by group and stage, feed the
 * totals, and the reserved ids mark records that are not units.
 */
#include "core/hobby/hobby_collection_entry.h"

#include "core/games/match_record.h"
#include "core/roster/lower_case.h"
#include "core/util/outside_numbers.h"
#include "core/util/text_utils.h"

#include <algorithm>
#include <charconv>
#include <nlohmann/json.hpp>

namespace tallyhorn {
namespace {

using Json = nlohmann::ordered_json;

std::string textOf(const Json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return "";
    if (it->is_string()) return it->get<std::string>();
    // Other kinds of value are kept as their JSON text, so a numeric id 5 is read as "5".
    return it->dump();
}

std::optional<std::int64_t> parseDecimal(std::string_view text) {
    std::int64_t value = 0;
    // std::from_chars accepts a minus sign but no plus sign, so the plus is taken off first.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be consumed: "12" gives 12, while "12a", " 12" and the empty text give
    // nothing.
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return value;
}

// An integer value as it is; a text (or any other value through its text) parsed as a decimal
// integer; 0 when that fails. A real number such as 2.5 is no integer. Held within the range of
// outside numbers, so that the totals of a collection cannot overflow.
std::int64_t integerOf(const Json& value) {
    if (value.is_number_integer()) return outsideWholeNumber(value);
    // A real number takes this path too: 2.5 becomes the text "2.5", parsing stops at the point,
    // and the result is 0.
    const std::string text = value.is_string() ? value.get<std::string>() : value.dump();
    return clampedOutsideInteger(parseDecimal(text).value_or(0));
}

}  // namespace

// Trimming and lower-casing make spellings such as " Iron Guild " and "iron guild" share one note.
std::string hobbyArmyNoteUnitId(std::string_view faction) {
    return std::string(kHobbyArmyNotePrefix) + lowerCased(TextUtils::trim(faction));
}

bool isReservedHobbyUnitId(std::string_view unitId) {
    return unitId == kHobbyStageConfigId || unitId.starts_with(kHobbyArmyNotePrefix);
}

// The parameters bear the members' names; inside the parentheses the parameter is meant, so each
// move empties the argument and not the member.
HobbyCollectionEntry::HobbyCollectionEntry(std::string unitId, std::string name, std::string faction, std::string gameSystemId,
                                           const HobbyCounts& stageCounts, DateTime updatedAt,
                                           InsertionOrderedMap<std::string> groupNames, std::int64_t pointsPerModel,
                                           std::string notes)
    : unitId(std::move(unitId)),
      name(std::move(name)),
      faction(std::move(faction)),
      gameSystemId(std::move(gameSystemId)),
      stageCounts(prunedHobbyCounts(stageCounts)),
      groupNames(std::move(groupNames)),
      pointsPerModel(pointsPerModel),
      notes(std::move(notes)),
      updatedAt(updatedAt) {}

HobbyCollectionEntry HobbyCollectionEntry::fromJson(const Json& object) {
    HobbyCollectionEntry e;
    // Counts of zero or less are skipped here, since this path fills the map directly and does not
    // go through the pruning constructor.
    if (const auto counts = object.find("stageCounts"); counts != object.end() && counts->is_object())
        for (auto it = counts->begin(); it != counts->end(); ++it)
            if (const std::int64_t n = integerOf(*it); n > 0) e.stageCounts.set(it.key(), n);
    if (const auto names = object.find("groupNames"); names != object.end() && names->is_object())
        for (auto it = names->begin(); it != names->end(); ++it) {
            std::string label = it->is_null() ? "" : it->is_string() ? it->get<std::string>() : it->dump();
            if (!label.empty()) e.groupNames.set(it.key(), std::move(label));
        }
    // A negative figure is held to 0, the value that stands for no points set and that toJson
    // leaves out.
    if (const auto points = object.find("pointsPerModel"); points != object.end() && !points->is_null())
        e.pointsPerModel = std::max<std::int64_t>(0, integerOf(*points));
    e.unitId = textOf(object, "unitId");
    e.name = textOf(object, "name");
    e.faction = textOf(object, "faction");
    e.gameSystemId = textOf(object, "gameSystemId");
    e.notes = textOf(object, "notes");
    // Undated copies lose against any dated copy of the same unit.
    e.updatedAt = DateTime{0, true};
    if (const std::string at = textOf(object, "updatedAt"); !at.empty())
        if (const auto parsed = DateTime::parseIso8601(at)) e.updatedAt = toUtc(*parsed);
    return e;
}

Json HobbyCollectionEntry::toJson() const {
    // The ordered JSON type keeps keys as inserted, so the order of these assignments is the order
    // in the output.
    Json out = Json::object();
    out["unitId"] = unitId;
    out["name"] = name;
    out["faction"] = faction;
    out["gameSystemId"] = gameSystemId;
    Json counts = Json::object();
    for (const auto& [key, n] : stageCounts) counts[key] = n;
    out["stageCounts"] = std::move(counts);
    if (!groupNames.empty()) {
        Json names = Json::object();
        for (const auto& [group, label] : groupNames) names[group] = label;
        out["groupNames"] = std::move(names);
    }
    if (pointsPerModel > 0) out["pointsPerModel"] = pointsPerModel;
    out["notes"] = notes;
    out["updatedAt"] = toUtc(updatedAt).toIso8601();
    return out;
}

std::int64_t HobbyCollectionEntry::totalTracked() const {
    std::int64_t sum = 0;
    // Adds each key, even one whose stage the pipeline does not know, unlike atOrBeyond.
    for (const auto& [key, n] : stageCounts) sum += n;
    return sum;
}

std::int64_t HobbyCollectionEntry::atOrBeyond(int stageIndex) const {
    // With 4, 3 and 2 models at stages 0, 1 and 2, an index of 1 gives 5. The separate test for an
    // index of at least 0 keeps out stages with a negative index even when the caller passes a
    // negative bound.
    std::int64_t sum = 0;
    for (const auto& [key, n] : stageCounts)
        if (n > 0 && hobbyStageIndex(hobbyStageIdOfKey(key)) >= stageIndex && hobbyStageIndex(hobbyStageIdOfKey(key)) >= 0) sum += n;
    return sum;
}

}  // namespace tallyhorn
