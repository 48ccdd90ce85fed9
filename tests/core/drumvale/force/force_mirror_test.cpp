// The mirror of the account's forces: taking in pages of changes, the newest time it asks from,
// changes of account, and its file form with the entries that cannot be read dropped.
#include "core/drumvale/force/force_mirror.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace tallyhorn {
namespace {

using Json = nlohmann::json;

// Makes a force whose name follows from its id. The time is plain optional text, so tests can pass
// one that is absent or does not parse.
DruRemoteForce force(std::string id, std::int64_t version, std::optional<std::string> updatedAt) {
    DruRemoteForce f;
    f.id = std::move(id);
    f.version = version;
    f.payload = {"abcdef", "Host " + f.id, "iron", std::nullopt, {{"captain", std::nullopt, std::nullopt}}};
    f.updatedAt = std::move(updatedAt);
    return f;
}

// Lists the ids in the mirror's own order, so comparisons also catch a force that moved.
std::vector<std::string> idsOf(const DruForceMirror& mirror) {
    std::vector<std::string> ids;
    for (const auto& f : mirror.forces()) ids.push_back(f.id);
    return ids;
}

TEST(DruForceMirrorTest, PagesReplaceInPlaceRemoveDeletionsAndMoveTheNewestTime) {
    DruForceMirror mirror;
    DruForcesPage first{{force("A", 1, "2026-03-01T10:00:00Z"), force("B", 1, "2026-03-01T09:00:00Z")}, {}, 0};
    // The second argument marks a full read, which is what sets haveAll.
    EXPECT_TRUE(mirror.apply(first, true).empty());
    EXPECT_TRUE(mirror.haveAll);
    // The newest time on the page is kept, whichever force it came with: 10:00 from "A", not 09:00
    // from "B".
    EXPECT_EQ(mirror.since, "2026-03-01T10:00:00Z");

    // "B" is both changed and deleted on this page. Deletions are taken after changes, so it ends
    // up gone. Its unreadable time does not disturb the one held.
    DruForcesPage second{{force("B", 2, "not a time"), force("A", 2, "2026-03-01T11:00:00Z")},
                         {{"B", "2026-03-01T12:00:00Z"}, {"Z", std::nullopt}}, 0};
    const auto deleted = mirror.apply(second, false);
    // Every deletion on the page is reported, even "Z", which the mirror never held.
    EXPECT_EQ(deleted, (std::set<std::string>{"B", "Z"}));
    EXPECT_EQ(idsOf(mirror), (std::vector<std::string>{"A"}));
    EXPECT_EQ(mirror.find("A")->version, 2);
    // Times of deletions count too: 12:00 from "B" beats 11:00 from the changed "A".
    EXPECT_EQ(mirror.since, "2026-03-01T12:00:00Z");

    // A read with no changes keeps the time; a full read replaces every force.
    mirror.apply({}, false);
    EXPECT_EQ(mirror.since, "2026-03-01T12:00:00Z");
    mirror.apply(DruForcesPage{{force("C", 1, std::nullopt)}, {}, 0}, true);
    EXPECT_EQ(idsOf(mirror), (std::vector<std::string>{"C"}));
}

TEST(DruForceMirrorTest, TheFirstTimeSeenCountsEvenWhenItDoesNotParse) {
    DruForceMirror empty;
    empty.apply({}, true);
    // A full read without any times still sets a starting point, so the next request has a time to
    // ask from.
    EXPECT_EQ(empty.since, DruForceMirror::epoch);

    DruForceMirror odd;
    odd.apply(DruForcesPage{{force("A", 1, "soon"), force("B", 1, "2026-03-01T10:00:00Z")}, {}, 0}, true);
    // The first time is taken without parsing it, and the later, valid one does not replace it.
    EXPECT_EQ(odd.since, "soon");
}

TEST(DruForceMirrorTest, AnotherAccountEmptiesTheMirrorButKeepsDeletionsAndReleases) {
    DruForceMirror mirror;
    // adopt returns true only when the account changes; naming the same one again returns false
    // and keeps the forces.
    EXPECT_TRUE(mirror.adopt("acc-1"));
    mirror.apply(DruForcesPage{{force("A", 1, "2026-03-01T10:00:00Z")}, {}, 0}, true);
    // A pending delete carries its account, as does a released id, so both keep their meaning
    // after the mirror has moved to another account.
    mirror.deletes.push_back({"acc-1", "A", 1});
    mirror.released["R"] = "acc-1";
    EXPECT_FALSE(mirror.adopt("acc-1"));
    EXPECT_EQ(mirror.forces().size(), 1u);
    EXPECT_TRUE(mirror.adopt("acc-2"));
    EXPECT_TRUE(mirror.forces().empty());
    EXPECT_FALSE(mirror.since);
    EXPECT_FALSE(mirror.haveAll);
    EXPECT_EQ(mirror.deletes.size(), 1u);
    EXPECT_EQ(mirror.released.size(), 1u);
    // drop forgets the account but, like a change of account, leaves pending deletes in place.
    mirror.drop();
    EXPECT_FALSE(mirror.account);
    EXPECT_EQ(mirror.deletes.size(), 1u);
}

TEST(DruForceMirrorTest, FileFormReadsBackAndDropsWhatCannotBeRead) {
    DruForceMirror mirror;
    mirror.adopt("acc-1");
    mirror.apply(DruForcesPage{{force("A", 2, "2026-03-01T10:00:00Z"), force("B", 1, std::nullopt)}, {}, 0}, true);
    mirror.deletes.push_back({"acc-1", "X", 4});
    mirror.released["B"] = "acc-1";
    const auto file = mirror.toJson();
    std::vector<std::string> keys;
    for (const auto& item : file.items()) keys.push_back(item.key());
    // The order of the members is part of what is checked, not only their presence.
    EXPECT_EQ(keys, (std::vector<std::string>{"schema", "account", "since", "haveAll", "forces", "deletes", "released"}));

    DruForceMirror back;
    back.read(Json::parse(file.dump()));
    EXPECT_EQ(back.toJson(), file);

    Json damaged = Json::parse(file.dump());
    // Each entry added here is broken in one way: a version given as text, a missing account, a
    // released id whose account is a number, and a force with nothing but an id. Each is dropped
    // alone, and the good entries beside it stay.
    damaged["deletes"].push_back(Json{{"account", "acc-1"}, {"id", "Y"}, {"version", "4"}});
    damaged["deletes"].push_back(Json{{"id", "Z"}, {"version", 1}});
    damaged["released"]["C"] = 5;
    damaged["forces"].push_back(Json{{"id", "broken"}});
    damaged["haveAll"] = "true";
    DruForceMirror lenient;
    lenient.read(damaged);
    EXPECT_EQ(lenient.deletes, (std::vector<DruPendingDelete>{{"acc-1", "X", 4}}));
    EXPECT_EQ(lenient.released.size(), 1u);
    EXPECT_EQ(idsOf(lenient), (std::vector<std::string>{"A", "B"}));
    // The text "true" is not converted; anything but a real boolean leaves haveAll false.
    EXPECT_FALSE(lenient.haveAll);

    Json otherSchema = Json::parse(file.dump());
    // With another schema number the whole file is ignored, although every other member in it
    // would read.
    otherSchema["schema"] = 2;
    DruForceMirror ignored;
    ignored.read(otherSchema);
    EXPECT_TRUE(ignored.forces().empty());
    EXPECT_FALSE(ignored.account);
    // A root that is not an object is passed over without an exception.
    ignored.read(Json::array());
    EXPECT_TRUE(ignored.deletes.empty());
}

}  // namespace
}  // namespace tallyhorn
