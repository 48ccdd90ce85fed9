// The associations an entry declares, with links the reader left unresolved looked up in the
// catalogue and then the libraries.
#include <gtest/gtest.h>

#include "core/rules/rules_state.h"
#include "core/rules/entry_associations.h"

namespace tallyhorn {
namespace {

// The name starts out equal to the id, so tagsOf reports the id unless a test sets another name.
// The default action "group" is the one entryGroupAssociations keeps.
Association assoc(const std::string& id, const std::string& action = "group") {
    Association a;
    a.id = id;
    a.name = id;
    a.action = action;
    return a;
}

// The link's own id differs from its target, so a lookup by the wrong one of the two would find
// nothing.
AssociationLink link(const std::string& targetId) {
    AssociationLink l;
    l.id = "link-" + targetId;
    l.targetId = targetId;
    return l;
}

Catalogue catalogueWith(const std::string& id, std::vector<Association> shared) {
    Catalogue c;
    c.id = id;
    c.sharedAssociations = SharedList<Association>(std::move(shared));
    return c;
}

std::vector<std::string> tagsOf(const std::vector<const Association*>& found) {
    // Which file answered is told apart by the name, as ids may repeat across files.
    std::vector<std::string> tags;
    for (const Association* a : found) tags.push_back(a->name);
    return tags;
}

// The id "both" exists in the catalogue and in the first library, under the names cat:both and
// lib:both, so a result shows which file answered. The entry lib2-only is found only if the search
// goes past the first library.
class EntryAssociationsTest : public ::testing::Test {
protected:
    EntryAssociationsTest() {
        Association inCatalogue = assoc("both");
        inCatalogue.name = "cat:both";
        catalogue = catalogueWith("cat", {assoc("cat-only"), inCatalogue, assoc("cat-buff", "buff")});
        Association inLibrary = assoc("both");
        inLibrary.name = "lib:both";
        libraries.push_back(catalogueWith("lib-1", {assoc("lib-only"), inLibrary}));
        libraries.push_back(catalogueWith("lib-2", {assoc("lib2-only")}));
    }
    // Hands out the addresses of fixture members and copies no file, so the result must not
    // outlive the test object.
    SharedAssociationSource source() const { return {&catalogue, &libraries}; }

    Catalogue catalogue;
    std::vector<Catalogue> libraries;
};

TEST_F(EntryAssociationsTest, OwnAssociationsThenUnresolvedLinksLookedUpInCatalogueThenLibraries) {
    struct Case {
        const char* label;
        std::vector<Association> own;
        std::vector<std::string> links;
        std::vector<std::string> all;
        std::vector<std::string> groups;
    };
    Association ownBuff = assoc("own-buff", "buff");
    // In the last case own-buff and cat-buff stay in the full list but fall out of the group list,
    // because their action is "buff". That leaves own, lib2-only and cat-only, still in the same
    // order.
    const Case cases[] = {
        {"own only", {assoc("own")}, {}, {"own"}, {"own"}},
        {"a link the reader resolved is not counted twice", {assoc("lib-only")}, {"lib-only"}, {"lib-only"}, {"lib-only"}},
        {"library link", {}, {"lib-only"}, {"lib-only"}, {"lib-only"}},
        {"second library", {}, {"lib2-only"}, {"lib2-only"}, {"lib2-only"}},
        {"the catalogue answers before a library", {}, {"both"}, {"cat:both"}, {"cat:both"}},
        {"a link to nothing is dropped", {}, {"nowhere"}, {}, {}},
        {"own first, links in order, other actions kept apart",
         {assoc("own"), ownBuff},
         {"lib2-only", "cat-buff", "cat-only"},
         {"own", "own-buff", "lib2-only", "cat-buff", "cat-only"},
         {"own", "lib2-only", "cat-only"}},
    };
    for (const auto& c : cases) {
        SelectionEntry entry("e", "Leader", false, "unit");
        entry.associations = SharedList<Association>(c.own);
        std::vector<AssociationLink> links;
        for (const auto& target : c.links) links.push_back(link(target));
        entry.associationLinks = SharedList<AssociationLink>(std::move(links));
        EXPECT_EQ(tagsOf(entryAssociations(entry, source())), c.all) << c.label;
        EXPECT_EQ(tagsOf(entryGroupAssociations(entry, source())), c.groups) << c.label;
    }
}

TEST_F(EntryAssociationsTest, WithoutLoadedFilesOnlyTheEntrysOwnCount) {
    SelectionEntry entry("e", "Leader", false, "unit");
    entry.associations = SharedList<Association>({assoc("own")});
    entry.associationLinks = SharedList<AssociationLink>({link("lib-only")});
    EXPECT_EQ(tagsOf(entryAssociations(entry, {})), std::vector<std::string>{"own"});
    // A null catalogue is skipped and the search goes on in the libraries, so lib-only is found.
    EXPECT_EQ(tagsOf(entryAssociations(entry, {nullptr, &libraries})), (std::vector<std::string>{"own", "lib-only"}));

    // A host's files are its source; a host without files gives only the entry's own.
    RulesState state;
    // The state gets copies of the fixture's files. Its first argument may stay null here, as the
    // lookup finds lib-only without it.
    state.setGameData(nullptr, std::make_shared<Catalogue>(catalogue),
                      std::make_shared<std::vector<Catalogue>>(libraries));
    EXPECT_EQ(tagsOf(entryAssociations(entry, SharedAssociationSource::of(state))),
              (std::vector<std::string>{"own", "lib-only"}));
    // This state was given no game data, so the link to lib-only has nowhere to resolve and is
    // dropped, as with the empty source above.
    RulesState empty;
    EXPECT_EQ(tagsOf(entryAssociations(entry, SharedAssociationSource::of(empty))), std::vector<std::string>{"own"});
}

}  // namespace
}  // namespace tallyhorn
