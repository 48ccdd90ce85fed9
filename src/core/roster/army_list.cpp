/*
 * Builds, copies and edits the root of a roster. Copies share their Force objects with the source,
 * so an edit to a force shows in both lists, while notes and counters are copied by value. Notes
 * and counters are optional maps: the setters create the map on first use, and CountersNotes
 * supplies the name forms and shared map operations.
 */
#include "core/roster/army_list.h"

namespace tallyhorn {

// The parameters hide the members of the same name, so code added to the body would see moved-from
// strings unless it used this->.
ArmyList::ArmyList(std::string id, std::string name, std::string gameSystemId, ForceList forces,
                   std::vector<CostLimit> costLimits)
    : id(std::move(id)),
      name(std::move(name)),
      gameSystemId(std::move(gameSystemId)),
      costLimits(std::move(costLimits)),
      forces_(std::move(forces)) {}

// The pointer must not be null, as it is dereferenced at once. The reference is to the Force
// itself, so later growth of the vector does not invalidate it.
Force& ArmyList::addForce(std::shared_ptr<Force> force) {
    forces_.push_back(std::move(force));
    return *forces_.back();
}

// Each field is carried over by hand, so a new member needs a line here or the copy silently gets
// its default.
ArmyList ArmyList::copyWith(const Changes& c) const {
    ArmyList copy(c.id.value_or(id), c.name.value_or(name), c.gameSystemId.value_or(gameSystemId),
                  c.forces.value_or(forces_), c.costLimits.value_or(costLimits));
    copy.gameSystemName = c.gameSystemName.value_or(gameSystemName);
    copy.gameSystemRevision = c.gameSystemRevision.value_or(gameSystemRevision);
    copy.battleScribeVersion = c.battleScribeVersion.value_or(battleScribeVersion);
    copy.catalogue = c.catalogue.value_or(catalogue);
    // Changes has no entry for points, so a copy given other forces still carries the old total
    // until it is recomputed.
    copy.points = points;
    // Doubly optional: an unset outer value keeps the notes, and a set outer value holding nothing
    // clears them. Counters and disposition work alike.
    copy.notes = c.notes.value_or(notes);
    copy.counters = c.counters.value_or(counters);
    copy.disposition = c.disposition.value_or(disposition);
    copy.statedCosts = statedCosts;
    // Passing the list's own id counts as the same list and keeps both fields.
    if (!c.id || *c.id == id) {
        copy.frozenAt = frozenAt;
        copy.druForce = druForce;
    }
    return copy;
}

void ArmyList::setCounter(std::string_view counterName, std::int64_t value) {
    if (!counters) counters.emplace();
    counters->set(CountersNotes::counterNameForm(counterName), value);
}

void ArmyList::incrementCounter(std::string_view counterName) {
    if (!counters) counters.emplace();
    CountersNotes::incrementBy(*counters, CountersNotes::counterNameForm(counterName), 1);
}

void ArmyList::decrementCounter(std::string_view counterName) {
    if (!counters) counters.emplace();
    CountersNotes::incrementBy(*counters, CountersNotes::counterNameForm(counterName), -1);
}

void ArmyList::removeCounter(std::string_view counterName) { CountersNotes::removeEntry(counters, counterName); }

void ArmyList::duplicateCounter(std::string_view counterName) {
    CountersNotes::duplicateCounter(counters, counterName);
}

void ArmyList::setNamedNote(std::string_view title, std::string_view text) {
    if (!notes) notes.emplace();
    notes->set(CountersNotes::nameForm(title), CountersNotes::noteForm(text, /*trim=*/false));
}

void ArmyList::removeNamedNote(std::string_view title) { CountersNotes::removeEntry(notes, title); }

// The lookup uses the title as given, whereas the new key is derived from its name form.
void ArmyList::duplicateNamedNote(std::string_view title) {
    if (!notes) return;
    const std::string* text = notes->find(title);
    if (!text) return;
    // Copied before the call to set, because `text` points into the map that set changes.
    std::string copied = CountersNotes::noteForm(*text, /*trim=*/false);
    std::string key = CountersNotes::copyKey(*notes, CountersNotes::nameForm(title));
    notes->set(std::move(key), std::move(copied));
}

}  // namespace tallyhorn
