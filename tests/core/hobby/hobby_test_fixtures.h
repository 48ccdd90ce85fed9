/*
 * Builds selection trees and collection entries in memory, without any catalogue files. Models
 * move into a unit, units move into the single force of a list, and ownership passes along at each
 * step. The fake collection stands beside the roster and answers lookups from a plain vector.
 */
#pragma once

// Small rosters and an in-memory collection for the hobby tests.

#include "core/hobby/hobby_allocation.h"
#include "core/roster/army_list.h"
#include "core/roster/selection.h"

#include <memory>
#include <string>
#include <vector>

namespace tallyhorn::test {

// The selection id is made from name and entry id, so two models that agree in both also share
// their id. Empty points leave `costs` unset instead of storing a blank cost.
inline std::unique_ptr<Selection> hobbyModel(const std::string& name, const std::string& entryId, std::int64_t number,
                                             const std::string& points = "") {
    auto s = std::make_unique<Selection>("id-" + name + entryId, name, entryId, number);
    s->type = "model";
    if (!points.empty()) s->costs = std::vector<Cost>{{"pts", "pts-id", points}};
    return s;
}

// A unit with the given children; `categories` by name.
inline std::unique_ptr<Selection> hobbyUnit(const std::string& name, const std::string& entryId,
                                            std::vector<std::unique_ptr<Selection>> children = {},
                                            std::vector<std::string> categories = {}, const std::string& points = "") {
    auto s = std::make_unique<Selection>("id-" + name + entryId, name, entryId, 1);
    s->type = "unit";
    for (auto& c : children) s->addChild(std::move(c));
    if (!categories.empty()) {
        // The list must be set before push_back can reach through it. Without category names it
        // stays unset, which differs from an empty list.
        s->categories = std::vector<Category>{};
        for (const auto& c : categories) {
            Category cat;
            cat.name = c;
            s->categories->push_back(cat);
        }
    }
    if (!points.empty()) s->costs = std::vector<Cost>{{"pts", "pts-id", points}};
    return s;
}

inline std::unique_ptr<ArmyList> hobbyList(std::vector<std::unique_ptr<Selection>> units) {
    auto list = std::make_unique<ArmyList>("list", "List", "sys");
    list->catalogue = "Faction";
    auto force = std::make_shared<Force>();
    for (auto& u : units) force->selections.push_back(std::move(u));
    list->addForce(force);
    return list;
}

// Both fields are public, so a test can edit entries directly, but only put() raises the revision.
class FakeHobbyCollection : public HobbyCollectionReader {
public:
    // Returns the first match, so putting an id twice leaves the older entry visible here while
    // listedEntries() shows both. The pointer refers into the vector and may dangle after the next
    // put().
    const HobbyCollectionEntry* entryFor(std::string_view id) const override {
        for (const auto& e : entries)
            if (e.unitId == id) return &e;
        return nullptr;
    }
    const std::vector<HobbyCollectionEntry>& listedEntries() const override { return entries; }
    std::int64_t collectionRevision() const override { return revision; }

    void put(const std::string& id, HobbyCounts counts, std::int64_t pointsPerModel = 0) {
        entries.emplace_back(id, id, "Faction", "sys", counts, DateTime{0, true}, InsertionOrderedMap<std::string>{},
                             pointsPerModel);
        ++revision;
    }

    std::vector<HobbyCollectionEntry> entries;
    std::int64_t revision = 0;
};

}  // namespace tallyhorn::test
