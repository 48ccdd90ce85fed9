#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/roster/cost_limit.h"
#include "core/roster/counters_notes.h"
#include "core/roster/force.h"

namespace tallyhorn {

// The forces of a roster. Forces are shared between a list and the copies `copyWith` makes of it
// (a rename makes a new list over the same forces), so they are held by shared pointer; their
// addresses are stable for life.
using ForceList = std::vector<std::shared_ptr<Force>>;

// An army list ("roster"): the root of the roster tree.
//
// `points`, `notes`, `counters`, `disposition`, `frozenAt`, `druForce` and `gameSystemName`
// change during the list's life; a rename, a new id or other forces make a new list through
// `copyWith`.
class ArmyList {
public:
    std::string id;                            // the list's file is named after it
    std::string name;
    std::string gameSystemId;                  // key of the installed game system
    std::string gameSystemName;
    std::string gameSystemRevision;
    std::string battleScribeVersion;           // data-format version written into the file
    std::vector<CostLimit> costLimits;
    std::string catalogue;                     // name of the catalogue (faction)
    std::int64_t points = 0;                   // total, rewritten by the update passes
    std::optional<NoteMap> notes;              // named notes, title to text
    std::optional<CounterMap> counters;        // named counters
    std::optional<std::string> disposition;    // the chosen army disposition
    std::optional<std::string> frozenAt;       // ISO-8601 time the list was frozen
    std::optional<std::string> druForce;       // link to a Drumvale force, kept as opaque text
    // The roster's own cost lines as a file read from another builder states them (its "pts"
    // and the totals of cost types no selection here carries); none for a list made here.
    std::optional<std::vector<Cost>> statedCosts;

    ArmyList(std::string id, std::string name, std::string gameSystemId, ForceList forces = {},
             std::vector<CostLimit> costLimits = {});

    // The forces in order. Forces are added only through addForce.
    const ForceList& forces() const { return forces_; }
    // Appends a force and returns it.
    Force& addForce(std::shared_ptr<Force> force);

    bool isFrozen() const { return frozenAt && !frozenAt->empty(); }

    // The fields a copy may replace; unset fields are taken from the list being copied.
    struct Changes {
        std::optional<std::string> id{};
        std::optional<std::string> name{};
        std::optional<std::string> gameSystemId{};
        std::optional<std::string> gameSystemName{};
        std::optional<std::string> gameSystemRevision{};
        std::optional<std::string> battleScribeVersion{};
        std::optional<ForceList> forces{};
        std::optional<std::vector<CostLimit>> costLimits{};
        std::optional<std::string> catalogue{};
        std::optional<std::optional<NoteMap>> notes{};
        std::optional<std::optional<CounterMap>> counters{};
        std::optional<std::optional<std::string>> disposition{};
    };
    // A new list over the same Force objects with the changes applied. A copy under another id
    // is neither frozen nor linked to a Drumvale force.
    ArmyList copyWith(const Changes& changes) const;

    // Counters; names are brought to name form (an empty name is stored as the empty key).
    void setCounter(std::string_view name, std::int64_t value);
    void incrementCounter(std::string_view name);
    void decrementCounter(std::string_view name);
    // Removes exactly this name; the last removal makes the map absent.
    void removeCounter(std::string_view name);
    void duplicateCounter(std::string_view name);

    // Notes; the title in name form, the text in note form and not trimmed.
    void setNamedNote(std::string_view title, std::string_view text);
    void removeNamedNote(std::string_view title);
    void duplicateNamedNote(std::string_view title);

private:
    ForceList forces_;
};

}  // namespace tallyhorn
