/*
 * Builds primary and secondary mission data from a set of JSON tables, and tells whether the
 * tables hold such missions at all. Child rows are first indexed by their parent's id; then the
 * missions are walked in table order, and each looks up its objectives, their scorings and its
 * actions. The indexes hold pointers into the tables and so serve only within one call. A table of
 * the wrong shape throws, which the two getters turn into a logged warning and empty data.
 */
#include "core/reference/reference_queries.h"

#include "core/reference/reference_text.h"
#include "core/util/log.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <nlohmann/json.hpp>
#include <unordered_map>

namespace tallyhorn {

namespace rows = reference_rows;

namespace {

using RowIndex = std::unordered_map<std::string, std::vector<const ReferenceJson*>>;

// Missions read tables strictly: a table present but not a list fails the whole call.
const ReferenceJson& strictTable(const ReferenceJson& tables, const char* name) {
    auto it = tables.find(name);
    // A missing or null table passes this check and is left to rows::table. The exception is
    // caught in the getter that asked, so one malformed table empties that getter's whole result.
    if (it != tables.end() && !it->is_null() && !it->is_array()) throw std::runtime_error(std::string(name) + " is not a list");
    return rows::table(tables, name);
}

// An integer from text: optional sign and decimal digits, or "0x" and hex digits; blanks around.
std::optional<std::int64_t> parseInteger(const std::string& text) {
    std::size_t b = 0, e = text.size();
    while (b < e && std::isspace(static_cast<unsigned char>(text[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(text[e - 1]))) --e;
    std::string t = text.substr(b, e - b);
    bool negative = false;
    std::size_t i = 0;
    // The sign is read before the "0x" prefix, so "-0x10" gives -16.
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) negative = t[i++] == '-';
    int base = 10;
    // Needs at least one character after the prefix. A bare "0x" is therefore read as decimal and
    // fails at the "x".
    if (t.size() - i > 2 && t[i] == '0' && (t[i + 1] == 'x' || t[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    // Reached for blank text and for a lone sign, neither of which is a number.
    if (i >= t.size()) return std::nullopt;
    std::int64_t value = 0;
    for (; i < t.size(); ++i) {
        const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(t[i])));
        int digit;
        if (c >= '0' && c <= '9') digit = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        else return std::nullopt;
        // Tested before multiplying, as signed overflow is undefined. The limit holds for the
        // digits without their sign, so INT64_MAX is accepted, while the text of INT64_MIN gives
        // none.
        if (value > (INT64_MAX - digit) / base) return std::nullopt;
        value = value * base + digit;
    }
    return negative ? -value : value;
}

// Numbers are cut towards zero, so 2.9 gives 2 and -2.9 gives -2. Text has to be an integer as a
// whole: "2.9" gives none. Other kinds are parsed from their JSON form, so true gives none as
// well.
std::optional<std::int64_t> toIntOrNull(const ReferenceJson& cell) {
    if (cell.is_null()) return std::nullopt;
    if (cell.is_number()) return static_cast<std::int64_t>(std::trunc(cell.get<double>()));
    return parseInteger(cell.is_string() ? cell.get<std::string>() : cell.dump());
}

std::int64_t toInt(const ReferenceJson& cell) { return toIntOrNull(cell).value_or(0); }

// Stricter than toInt: only a JSON number counts, and a displayOrder given as the text "3" sorts
// as 0.
std::int64_t order(const ReferenceJson& row) {
    const ReferenceJson& v = rows::value(row, "displayOrder");
    return v.is_number() ? static_cast<std::int64_t>(std::trunc(v.get<double>())) : 0;
}

// Takes a copy of the list, so the index it came from keeps its table order. The stable sort
// leaves rows with the same displayOrder in that order too.
std::vector<const ReferenceJson*> sortedByOrder(std::vector<const ReferenceJson*> list) {
    std::stable_sort(list.begin(), list.end(), [](const ReferenceJson* a, const ReferenceJson* b) { return order(*a) < order(*b); });
    return list;
}

// Groups the rows by the text of one column, in table order within each key. The pointers refer to
// the table itself, which has to outlive the index; rows that are no objects or have no key are
// left out.
RowIndex indexBy(const ReferenceJson& table, const char* column) {
    RowIndex index;
    for (const auto& row : table) {
        if (!row.is_object()) continue;
        if (auto key = rows::text(row, column)) index[*key].push_back(&row);
    }
    return index;
}

const std::vector<const ReferenceJson*>& lookup(const RowIndex& index, const std::optional<std::string>& key) {
    // Static, because the function returns a reference and a local empty list would be gone by
    // then.
    static const std::vector<const ReferenceJson*> none;
    if (!key) return none;
    auto it = index.find(*key);
    return it == index.end() ? none : it->second;
}

std::unordered_map<std::string, std::vector<MissionAction>> actionsBy(const ReferenceJson& table, const char* column) {
    std::unordered_map<std::string, std::vector<MissionAction>> actions;
    for (const auto& row : table) {
        if (!row.is_object()) continue;
        const auto key = rows::text(row, column);
        if (!key) continue;
        auto bold = [&](const char* c) { return cleanReferenceText(rows::text(row, c), true); };
        // The values are matched to the members of MissionAction by position alone, so this order
        // has to follow the struct's. All are text, and a swap would still compile.
        actions[*key].push_back({bold("name"), bold("startsText"), bold("unitsText"), bold("useLimitText"),
                                 bold("restrictionText"), bold("completesText"), bold("effectText")});
    }
    return actions;
}

std::optional<std::string> descriptionOf(const ReferenceJson& row) {
    std::string d = cleanReferenceText(rows::text(row, "description"), true);
    // Tested after cleaning, so a text that cleaning reduces to nothing counts as no description.
    if (d.empty()) return std::nullopt;
    return d;
}

}  // namespace

bool ReferenceQueries::hasPrimaryMissions(const ReferenceTablesPtr& tables) {
    if (!tables) return false;
    auto it = tables->find("force_disposition_mission");
    // Unlike the getters, a table that is not a list gives false here and neither throws nor logs.
    return it != tables->end() && it->is_array() && !it->empty();
}

bool ReferenceQueries::hasSecondaryMissions(const ReferenceTablesPtr& tables) {
    if (!tables) return false;
    auto it = tables->find("secondary_mission");
    return it != tables->end() && it->is_array() && !it->empty();
}

PrimaryMissionData ReferenceQueries::getPrimaryMissionData(const ReferenceTablesPtr& tables) {
    try {
        // Without matchup rows the result stays wholly empty, even when other tables have
        // missions. No warning is logged for this, as it is not an error.
        if (!tables || strictTable(*tables, "force_disposition_mission").empty()) return {};
        const ReferenceJson& t = *tables;
        PrimaryMissionData data;
        for (const auto& row : strictTable(t, "force_disposition")) {
            if (!row.is_object()) continue;
            const auto id = rows::text(row, "id");
            std::string name = cleanReferenceText(rows::text(row, "name"));
            // Both an id and a name that survives cleaning are required, so a disposition left
            // without a name is not offered.
            if (id && !id->empty() && !name.empty()) data.dispositions.push_back({*id, std::move(name)});
        }
        for (const auto& row : strictTable(t, "force_disposition_mission")) {
            if (!row.is_object()) continue;
            const auto f = rows::text(row, "friendlyForceDispositionId");
            const auto o = rows::text(row, "oppositionForceDispositionId");
            const auto m = rows::text(row, "primaryMissionId");
            // Only the presence of the three ids is checked, not whether they lead to a known
            // disposition or mission, so a user of the data has to allow for a failed lookup.
            if (f && o && m) data.matchups.push_back({*f, *o, *m});
        }
        const RowIndex scorings = indexBy(strictTable(t, "primary_mission_objective_scoring"), "primaryMissionObjectiveId");
        std::unordered_map<std::string, std::vector<std::string>> periods;
        for (const auto& row : strictTable(t, "primary_mission_objective_scorable_period")) {
            if (!row.is_object()) continue;
            const auto id = rows::text(row, "primaryMissionObjectiveId");
            const auto period = rows::text(row, "scorablePeriod");
            if (id && period) periods[*id].push_back(*period);
        }
        const RowIndex objectives = indexBy(strictTable(t, "primary_mission_objective"), "primaryMissionId");
        auto actions = actionsBy(strictTable(t, "primary_mission_action"), "primaryMissionId");
        // Filled by objectiveOf across all missions, each unknown name once, so that one warning
        // after the loop covers them together.
        std::vector<std::string> unrecognised;

        // Assembles one objective from its row, the scorings index and the period map. It captures
        // by reference and adds to unrecognised as a side effect.
        auto objectiveOf = [&](const ReferenceJson& row) {
            MissionObjective o;
            o.name = cleanReferenceText(rows::text(row, "name"), true);
            o.whenText = cleanReferenceText(rows::text(row, "whenText"), true);
            const auto id = rows::text(row, "id");
            for (const ReferenceJson* s : sortedByOrder(lookup(scorings, id)))
                o.scorings.push_back({cleanReferenceText(rows::text(*s, "scoringCriteria"), true),
                                      toInt(rows::value(*s, "victoryPoints")), rows::flag(*s, "isMutuallyExclusive")});
            const auto p = id ? periods.find(*id) : periods.end();
            // An objective without period rows leaves here with scorableRounds untouched. One with
            // rows gets a set assigned below, even an empty one if they name only the end of the
            // battle.
            if (p == periods.end()) return o;
            static const std::pair<const char*, int> rounds[] = {{"firstBattleRound", 1}, {"secondBattleRound", 2},
                                                                 {"thirdBattleRound", 3}, {"fourthBattleRound", 4},
                                                                 {"fifthBattleRound", 5}};
            // The set sorts the rounds and drops repeats: "fifthBattleRound", "secondBattleRound",
            // "fifthBattleRound" and "endOfBattle" give 2 and 5, with the end of the battle kept
            // as a separate flag.
            std::set<int> set;
            for (const std::string& name : p->second) {
                if (name == "endOfBattle") {
                    o.scorableAtEndOfBattle = true;
                    continue;
                }
                auto r = std::find_if(std::begin(rounds), std::end(rounds), [&](const auto& e) { return name == e.first; });
                if (r != std::end(rounds)) set.insert(r->second);
                else if (std::find(unrecognised.begin(), unrecognised.end(), name) == unrecognised.end())
                    unrecognised.push_back(name);
            }
            o.scorableRounds = std::move(set);
            return o;
        };

        for (const auto& row : strictTable(t, "primary_mission")) {
            if (!row.is_object()) continue;
            const auto id = rows::text(row, "id");
            // Children and matchups refer to a mission by its id, so a row without one could not
            // be reached and is skipped.
            if (!id || id->empty()) continue;
            PrimaryMission mission;
            mission.id = *id;
            for (const ReferenceJson* o : sortedByOrder(lookup(objectives, id))) mission.objectives.push_back(objectiveOf(*o));
            mission.description = descriptionOf(row);
            mission.name = cleanReferenceText(rows::text(row, "name"));
            // Copied, not moved, because a later row with the same id looks up the same actions
            // again.
            if (auto a = actions.find(*id); a != actions.end()) mission.actions = a->second;
            // A repeated id replaces the earlier mission but keeps its position. The list is
            // searched one by one, which preserves the table order that a hash map would lose.
            auto same = std::find_if(data.missionsById.begin(), data.missionsById.end(), [&](const auto& e) { return e.first == *id; });
            if (same != data.missionsById.end()) same->second = std::move(mission);
            else data.missionsById.emplace_back(*id, std::move(mission));
        }
        if (!unrecognised.empty()) {
            std::string list;
            for (const auto& n : unrecognised) list += (list.empty() ? "" : ", ") + n;
            Log::warning("[StratagemService] Unrecognised scorablePeriod values ignored: " + list);
        }
        return data;
    } catch (const std::exception& e) {
        // Whatever was built before the exception is dropped, so a caller gets either complete
        // data or none.
        Log::warning(std::string("[StratagemService] getPrimaryMissionData failed: ") + e.what());
        return {};
    }
}

// Works like the primary getter, with children indexed first and missions assembled after, but has
// no matchups or periods. It ends with a sort of the missions, and a repeated id gives two entries
// instead of replacing the first.
SecondaryMissionData ReferenceQueries::getSecondaryMissionData(const ReferenceTablesPtr& tables) {
    try {
        if (!tables || strictTable(*tables, "secondary_mission").empty()) return {};
        const ReferenceJson& t = *tables;
        const RowIndex scorings = indexBy(strictTable(t, "secondary_mission_objective_scoring"), "secondaryMissionObjectiveId");
        const RowIndex objectives = indexBy(strictTable(t, "secondary_mission_objective"), "secondaryMissionId");
        auto actions = actionsBy(strictTable(t, "secondary_mission_action"), "secondaryMissionId");
        SecondaryMissionData data;
        for (const auto& row : strictTable(t, "secondary_mission")) {
            if (!row.is_object()) continue;
            const auto id = rows::text(row, "id");
            if (!id || id->empty()) continue;
            SecondaryMission mission;
            mission.id = *id;
            for (const ReferenceJson* o : sortedByOrder(lookup(objectives, id))) {
                SecondaryObjective objective;
                objective.name = cleanReferenceText(rows::text(*o, "name"), true);
                objective.whenText = cleanReferenceText(rows::text(*o, "whenText"), true);
                for (const ReferenceJson* s : sortedByOrder(lookup(scorings, rows::text(*o, "id")))) {
                    SecondaryScoring scoring;
                    scoring.scoringType = rows::text(*s, "scoringType").value_or("standard");
                    scoring.scoringCriteria = cleanReferenceText(rows::text(*s, "scoringCriteria"), true);
                    scoring.victoryPoints = toInt(rows::value(*s, "victoryPoints"));
                    // A missing or unreadable cap stays none, which keeps "no cap" apart from a
                    // cap of 0; the points themselves fall back to 0.
                    scoring.victoryPointsCap = toIntOrNull(rows::value(*s, "victoryPointsCap"));
                    scoring.isMutuallyExclusive = rows::flag(*s, "isMutuallyExclusive");
                    objective.scorings.push_back(std::move(scoring));
                }
                mission.objectives.push_back(std::move(objective));
            }
            mission.description = descriptionOf(row);
            mission.name = cleanReferenceText(rows::text(row, "name"));
            mission.isFixedSecondary = rows::flag(row, "isFixedSecondary");
            if (auto a = actions.find(*id); a != actions.end()) mission.actions = a->second;
            data.missions.push_back(std::move(mission));
        }
        // Pairs each mission with its lower-cased name, so the name is lowered once and not at
        // each comparison. The pointers refer to elements of data.missions, which must not grow or
        // shrink until the sorted list is filled.
        std::vector<std::pair<std::string, SecondaryMission*>> keyed;
        for (auto& m : data.missions) {
            keyed.emplace_back(referenceLowerCase(m.name), &m);
        }
        std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
            // Fixed missions come first whatever their names: a fixed "Zeal" stands before an
            // unfixed "Ambush". Names decide only within the two halves, and equal names keep
            // their table order.
            if (a.second->isFixedSecondary != b.second->isFixedSecondary) return a.second->isFixedSecondary;
            return referenceTextLess(a.first, b.first);
        });
        std::vector<SecondaryMission> sorted;
        sorted.reserve(keyed.size());
        // Moves each mission out through its pointer, which leaves the old list with emptied
        // entries until it is replaced below. The pointers in keyed must not be used after that.
        for (auto& [_, m] : keyed) sorted.push_back(std::move(*m));
        data.missions = std::move(sorted);
        return data;
    } catch (const std::exception& e) {
        Log::warning(std::string("[StratagemService] getSecondaryMissionData failed: ") + e.what());
        return {};
    }
}

}  // namespace tallyhorn
