// The catalogue reader on small inline catalogues: the root's fields and which of them are
// absent rather than empty, the association-link resolution, and the differences between the
// shared readers and the readers of items inside entries.

#include "core/gamedata/catalogue_parser.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <pugixml.hpp>
#include <unistd.h>

#include "core/gamedata/game_data_file.h"
#include "core/gamedata/xml_reading.h"
#include "core/util/format_error.h"

namespace tallyhorn {
namespace {

// Puts the body inside a catalogue root, so a test writes only the part it is about. Attributes
// passed in replace the default id and name altogether.
Catalogue parse(const std::string& body, const std::string& rootAttributes = R"(id="cat" name="Cat")") {
    return CatalogueParser::parseCatalogue("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<catalogue " + rootAttributes +
                                           ">" + body + "</catalogue>");
}

// Keeps order and repeats, which the resolution tests depend on. It does not show whether a list
// is absent or merely empty, so tests that care about this ask isAbsent as well.
std::vector<std::string> associationIds(const SharedList<Association>& list) {
    std::vector<std::string> ids;
    for (const auto& a : list) ids.push_back(a.id);
    return ids;
}

using Ids = std::vector<std::string>;

// A list has three states: absent, present but empty, and filled. When the text has no such
// element, the shared groups, info groups and associations come back absent, while the shared
// rules come back present and empty. Code that tells the two apart would change its behaviour if
// the reader mixed them up.
TEST(GameDataCatalogueParser, ReadsRootAttributesAndKeepsMissingListsApart) {
    Catalogue c = parse(R"(<publications><publication id="p" name="Book"/></publications>
                           <selectionEntries><selectionEntry id="root-level"/></selectionEntries>)",
                        R"(id="c1" name="Space" revision="12" library="true" type="catalogue"
                           battleScribeVersion="2.03" gameSystemId="gs" xmlns="http://www.battlescribe.net/schema/catalogueSchema")");
    EXPECT_EQ(c.id, "c1");
    EXPECT_EQ(c.name, "Space");
    EXPECT_EQ(c.revision, "12");
    EXPECT_TRUE(c.library);
    EXPECT_EQ(c.type, "catalogue");
    // Root-level entries are not part of the model.
    EXPECT_TRUE(c.sharedSelectionEntries.empty());
    EXPECT_TRUE(c.sharedSelectionEntryGroups.isAbsent());
    EXPECT_TRUE(c.sharedInfoGroups.isAbsent());
    EXPECT_TRUE(c.sharedAssociations.isAbsent());
    EXPECT_TRUE(c.sharedRules.isPresent());
    EXPECT_TRUE(c.sharedRules.empty());
    EXPECT_TRUE(c.rules.empty());
    EXPECT_TRUE(c.sharedProfiles.empty());
    EXPECT_TRUE(c.entryLinks.empty());
    EXPECT_TRUE(c.catalogueLinks.empty());
    EXPECT_TRUE(c.categoryEntries.empty());
    EXPECT_FALSE(c.baseCatalogueId);

    // Only the exact text "true" sets the flag, so a capital T leaves it false. Missing attributes
    // read as empty texts and raise no error.
    Catalogue bare = parse("", R"(library="True")");
    EXPECT_FALSE(bare.library);
    EXPECT_EQ(bare.id, "");
    EXPECT_EQ(bare.revision, "");
}

// Puts at least one item in each list named here and checks it by a field of its own, so that two
// lists read into each other's place would show, above all the rules and the shared rules.
TEST(GameDataCatalogueParser, ReadsTheRootLists) {
    Catalogue c = parse(R"(
        <catalogueLinks><catalogueLink id="cl" name="Library" targetId="lib" type="catalogue" importRootEntries="true"/></catalogueLinks>
        <categoryEntries>
          <categoryEntry id="ce" name="HQ" hidden="true">
            <constraints><constraint id="k" type="max" value="2.0"/></constraints>
            <modifiers><modifier field="hidden"/></modifiers>
          </categoryEntry>
        </categoryEntries>
        <entryLinks><entryLink id="el" targetId="se" type="selectionEntry"/></entryLinks>
        <sharedSelectionEntries><selectionEntry id="se" name="Unit" type="unit"/></sharedSelectionEntries>
        <sharedSelectionEntryGroups><selectionEntryGroup id="sg" name="Group" defaultSelectionEntryId="se"/></sharedSelectionEntryGroups>
        <sharedInfoGroups><infoGroup id="ig" name="Info"/></sharedInfoGroups>
        <sharedRules><rule id="sr" name="Shared"/></sharedRules>
        <rules><rule id="r" name="Own"/></rules>
        <sharedProfiles><profile id="sp" name="Profile" typeId="t" typeName="Unit"/></sharedProfiles>)");
    ASSERT_EQ(c.catalogueLinks.size(), 1u);
    // Comparing the whole struct covers the five link attributes in one go, including the flag
    // read from importRootEntries.
    EXPECT_EQ(c.catalogueLinks[0], (CatalogueLink{"cl", "Library", "lib", "catalogue", true}));
    ASSERT_EQ(c.categoryEntries.size(), 1u);
    EXPECT_EQ(c.categoryEntries[0].id, "ce");
    EXPECT_TRUE(c.categoryEntries[0].hidden);
    ASSERT_EQ(c.categoryEntries[0].constraints.size(), 1u);
    // The value is held as a number, so "2.0" in the text equals 2.
    EXPECT_EQ(c.categoryEntries[0].constraints[0].value, 2);
    EXPECT_EQ(c.categoryEntries[0].modifiers.size(), 1u);
    ASSERT_EQ(c.entryLinks.size(), 1u);
    EXPECT_EQ(c.entryLinks[0].targetId, "se");
    ASSERT_EQ(c.sharedSelectionEntries.size(), 1u);
    EXPECT_EQ(c.sharedSelectionEntries[0].type, "unit");
    ASSERT_EQ(c.sharedSelectionEntryGroups.size(), 1u);
    EXPECT_EQ(c.sharedSelectionEntryGroups[0].defaultSelectionEntryId, "se");
    ASSERT_EQ(c.sharedInfoGroups.size(), 1u);
    ASSERT_EQ(c.sharedRules.size(), 1u);
    EXPECT_EQ(c.sharedRules[0].id, "sr");
    ASSERT_EQ(c.rules.size(), 1u);
    EXPECT_EQ(c.rules[0].id, "r");
    ASSERT_EQ(c.sharedProfiles.size(), 1u);
    EXPECT_EQ(c.sharedProfiles[0].typeName, "Unit");
}

// Missing and empty attributes are kept apart for the optional fields: publicationId="" reads as
// an empty text, while a page that is not written has no value. Plain text fields such as name
// have no such state and read as empty.
TEST(GameDataCatalogueParser, SelectionEntryFields) {
    Catalogue c = parse(R"(<sharedSelectionEntries>
        <selectionEntry id="a" type="model" publicationId="pub" page="12"/>
        <selectionEntry id="b" publicationId="" />
      </sharedSelectionEntries>)");
    ASSERT_EQ(c.sharedSelectionEntries.size(), 2u);
    const auto& a = c.sharedSelectionEntries[0];
    EXPECT_EQ(a.name, "");
    EXPECT_EQ(a.publicationId, std::optional<std::string>("pub"));
    EXPECT_EQ(a.page, std::optional<std::string>("12"));
    EXPECT_EQ(a.entryLinkid, "");
    // Inside an entry an unwritten modifierGroups list is present and empty, unlike the root's
    // group list, which is absent in that case.
    EXPECT_TRUE(a.modifierGroups.isPresent());
    const auto& b = c.sharedSelectionEntries[1];
    EXPECT_EQ(b.publicationId, std::optional<std::string>(""));
    EXPECT_FALSE(b.page);
}

// Ids are read whole at every length: the data's 19-character ids, ids at and past the inline
// room of the model's id texts, and 36-character UUIDs that other data writes; a copy of the
// catalogue holds the same ids and equals it.
TEST(GameDataCatalogueParser, IdsOfEveryLengthReadWhole) {
    // With the letter added below, the ids are 2, 20, 31, 32, 37 and 74 characters long, so the
    // step from 31 to 32 is tested on both sides.
    for (std::string id : {"e", "0a1b-2c3d-4e5f-6071", "abcdefghij-abcdefghij-abcdefgh", "abcdefghij-abcdefghij-abcdefghi",
                           "3f2504e0-4f89-11d3-9a0c-0305e82c3301",
                           "3f2504e0-4f89-11d3-9a0c-0305e82c3301-3f2504e0-4f89-11d3-9a0c-0305e82c3301"}) {
        SCOPED_TRACE(id);
        // The four ids differ in their last character only. A reader that cut an id short would
        // make them equal, and the checks below would fail.
        const std::string a = id + "a", b = id + "b", c = id + "c", d = id + "d";
        // The placeholders put the same four ids into many different attributes, such as id,
        // targetId, scope, childId, field and typeId, because any of these could be read or stored
        // in its own way.
        Catalogue cat = parse(fmt::format(R"(<entryLinks><entryLink id="{0}" targetId="{1}" type="selectionEntry"/></entryLinks>
          <sharedSelectionEntries><selectionEntry id="{1}" name="Unit" type="unit">
            <categoryLinks><categoryLink id="{2}" targetId="{3}" primary="true"/></categoryLinks>
            <constraints><constraint id="{2}" type="max" value="1" field="selections" scope="{0}"/></constraints>
            <modifiers><modifier type="set" field="{2}" value="2">
              <conditions><condition type="atLeast" value="1" field="selections" scope="{1}" childId="{3}"/></conditions>
            </modifier></modifiers>
            <profiles><profile id="{0}" name="P" typeId="{3}" typeName="Unit">
              <characteristics><characteristic name="M" typeId="{2}">6"</characteristic></characteristics>
            </profile></profiles>
            <costs><cost name="pts" typeId="{3}" value="10"/></costs>
          </selectionEntry></sharedSelectionEntries>)",
                                              a, b, c, d));
        ASSERT_EQ(cat.entryLinks.size(), 1u);
        EXPECT_EQ(cat.entryLinks[0].id, a);
        EXPECT_EQ(cat.entryLinks[0].targetId, b);
        ASSERT_EQ(cat.sharedSelectionEntries.size(), 1u);
        // A reference into cat, which stays unchanged until the end of the loop body; the copy and
        // the move below work on other objects.
        const SelectionEntry& e = cat.sharedSelectionEntries[0];
        EXPECT_EQ(e.id, b);
        ASSERT_EQ(e.categoryLinks.size(), 1u);
        EXPECT_EQ(e.categoryLinks[0].id, c);
        EXPECT_EQ(e.categoryLinks[0].targetId, d);
        ASSERT_EQ(e.constraints.size(), 1u);
        EXPECT_EQ(e.constraints[0].id, c);
        EXPECT_EQ(e.constraints[0].scope, a);
        ASSERT_EQ(e.modifiers.size(), 1u);
        EXPECT_EQ(e.modifiers[0].field, c);
        ASSERT_EQ(e.modifiers[0].conditions.size(), 1u);
        // The condition's scope holds the entry's own id, and its childId the category's, so
        // swapped attributes would be noticed.
        EXPECT_EQ(e.modifiers[0].conditions[0].scope, b);
        EXPECT_EQ(e.modifiers[0].conditions[0].childId, d);
        ASSERT_EQ(e.profiles.size(), 1u);
        EXPECT_EQ(e.profiles[0].id, a);
        EXPECT_EQ(e.profiles[0].typeId, d);
        ASSERT_EQ(e.profiles[0].characteristics.size(), 1u);
        EXPECT_EQ(e.profiles[0].characteristics[0].typeId, c);
        ASSERT_EQ(e.costs.size(), 1u);
        EXPECT_EQ(e.costs[0].typeId, d);

        // Long ids may be stored differently from short ones, so copying and moving are checked at
        // every length. The comparison covers the whole model, and the check on typeId looks at
        // one id deep inside it.
        Catalogue copy = cat;
        EXPECT_TRUE(copy == cat);
        EXPECT_EQ(copy.sharedSelectionEntries[0].profiles[0].characteristics[0].typeId, c);
        // Moves from the copy and leaves cat intact as the value to compare with; copy is not read
        // again after this.
        Catalogue moved = std::move(copy);
        EXPECT_TRUE(moved == cat);
    }
}

TEST(GameDataCatalogueParser, GroupsReadNoProfilesRulesOrInfoLinks) {
    // The profile and the info link are in the text only to be passed over: the lists written
    // after them must still be read whole.
    Catalogue c = parse(R"(<sharedSelectionEntryGroups>
        <selectionEntryGroup id="g" name="Weapons" hidden="true" collective="true">
          <profiles><profile id="p"/></profiles>
          <infoLinks><infoLink id="i"/></infoLinks>
          <selectionEntries><selectionEntry id="e1"/><selectionEntry id="e2"/></selectionEntries>
          <selectionEntryGroups><selectionEntryGroup id="inner"><selectionEntries><selectionEntry id="e3"/></selectionEntries></selectionEntryGroup></selectionEntryGroups>
          <entryLinks><entryLink id="l"/></entryLinks>
          <constraints><constraint id="k"/></constraints>
        </selectionEntryGroup>
        <selectionEntryGroup id="empty"/>
      </sharedSelectionEntryGroups>)");
    ASSERT_EQ(c.sharedSelectionEntryGroups.size(), 2u);
    const auto& g = c.sharedSelectionEntryGroups[0];
    EXPECT_TRUE(g.hidden);
    EXPECT_EQ(g.selectionEntries.size(), 2u);
    ASSERT_EQ(g.selectionEntryGroups.size(), 1u);
    // The inner group is read by the same rules as the outer one, so its entry is found one level
    // further down.
    EXPECT_EQ(g.selectionEntryGroups[0].selectionEntries[0].id, "e3");
    EXPECT_EQ(g.entryLinks.size(), 1u);
    EXPECT_EQ(g.constraints.size(), 1u);
    // A group without any child elements has a present, empty entry list and an empty default id,
    // so a caller can go through it without asking whether the list is there.
    const auto& empty = c.sharedSelectionEntryGroups[1];
    EXPECT_TRUE(empty.selectionEntries.isPresent());
    EXPECT_TRUE(empty.selectionEntries.empty());
    EXPECT_EQ(empty.defaultSelectionEntryId, "");
}

// ---- association-link resolution ----

const char* kSharedAssociations = R"(
    <sharedAssociations>
      <association id="lead" name="Leader" label="Leader" childId="bodyguard"/>
      <association id="support" name="Support"/>
    </sharedAssociations>)";

// Each link is looked up by its targetId among the shared associations, and what is found is added
// after the entry's own. An id the entry already has by itself is not added, and a link that finds
// nothing is passed over. The five entries take these cases one at a time, and the checks go
// through them by position, so their order in the text matters.
TEST(GameDataCatalogueParser, AssociationLinksResolveToTheSharedAssociationsTheyName) {
    Catalogue c = parse(std::string(kSharedAssociations) + R"(
        <sharedSelectionEntries>
          <selectionEntry id="one-found">
            <associationLinks><associationLink targetId="lead"/><associationLink targetId="nowhere"/></associationLinks>
          </selectionEntry>
          <selectionEntry id="already-has">
            <associations><association id="lead" name="Own leader"/></associations>
            <associationLinks><associationLink targetId="lead"/></associationLinks>
          </selectionEntry>
          <selectionEntry id="twice">
            <associationLinks><associationLink targetId="support"/><associationLink targetId="support"/></associationLinks>
          </selectionEntry>
          <selectionEntry id="own-then-found">
            <associations><association id="mine"/></associations>
            <associationLinks><associationLink targetId="support"/><associationLink targetId="lead"/></associationLinks>
          </selectionEntry>
          <selectionEntry id="none-found">
            <associationLinks><associationLink targetId="nowhere"/></associationLinks>
          </selectionEntry>
        </sharedSelectionEntries>)");
    const auto& entries = c.sharedSelectionEntries;
    ASSERT_EQ(entries.size(), 5u);
    EXPECT_EQ(associationIds(entries[0].associations), (Ids{"lead"}));
    // The label is written only on the shared association, so it shows that the link brought over
    // the full association and not just an id.
    EXPECT_EQ(entries[0].associations[0].label, "Leader");
    // The entry's own association with that id stays; the shared one is not added.
    EXPECT_EQ(associationIds(entries[1].associations), (Ids{"lead"}));
    EXPECT_EQ(entries[1].associations[0].name, "Own leader");
    // Two links to the same target add it twice. The check for an existing id looks at the entry's
    // own associations, not at those that earlier links brought in.
    EXPECT_EQ(associationIds(entries[2].associations), (Ids{"support", "support"}));
    // Own associations come first and then the links in their written order, support before lead,
    // although the shared list has them the other way round.
    EXPECT_EQ(associationIds(entries[3].associations), (Ids{"mine", "support", "lead"}));
    // When no link finds anything, the list stays absent and does not turn into an empty one.
    EXPECT_TRUE(entries[4].associations.isAbsent());
    // The links themselves are kept.
    EXPECT_EQ(entries[0].associationLinks.size(), 2u);
    ASSERT_EQ(c.sharedAssociations.size(), 2u);
}

// Nine elements carry a link to "lead", placed at each kind of nesting: links in links, entries in
// links, entries in groups, links in entries and links in groups. A walk that left out one branch
// would leave the associations there empty and fail exactly one check.
TEST(GameDataCatalogueParser, AssociationResolutionVisitsEveryHolderOfTheEntryTree) {
    const char* link = R"(<associationLinks><associationLink targetId="lead"/></associationLinks>)";
    // Writes the element with its link first and the nested content after it, so calls can be put
    // inside each other to build the tree.
    auto holder = [&](const std::string& element, const std::string& id, const std::string& inner = "") {
        return "<" + element + " id=\"" + id + "\">" + link + inner + "</" + element + ">";
    };
    // The groups g, sg and sg2 carry no link themselves. They stand in between so that the walk
    // has to pass through them to reach the holders inside.
    std::string body = std::string(kSharedAssociations) + "<entryLinks>" +
                       holder("entryLink", "root-link",
                              "<entryLinks>" + holder("entryLink", "nested-link") + "</entryLinks>" +
                                  "<selectionEntries>" + holder("selectionEntry", "entry-in-link") +
                                  "</selectionEntries>" + "<selectionEntryGroups><selectionEntryGroup id=\"g\">" +
                                  "<selectionEntries>" + holder("selectionEntry", "entry-in-group-in-link") +
                                  "</selectionEntries></selectionEntryGroup></selectionEntryGroups>") +
                       "</entryLinks><sharedSelectionEntries>" +
                       holder("selectionEntry", "shared",
                              "<selectionEntries>" + holder("selectionEntry", "child") + "</selectionEntries>" +
                                  "<entryLinks>" + holder("entryLink", "link-in-entry") + "</entryLinks>") +
                       "</sharedSelectionEntries><sharedSelectionEntryGroups><selectionEntryGroup id=\"sg\">" +
                       "<selectionEntries>" + holder("selectionEntry", "in-shared-group") + "</selectionEntries>" +
                       "<selectionEntryGroups><selectionEntryGroup id=\"sg2\"><entryLinks>" +
                       holder("entryLink", "link-in-nested-group") +
                       "</entryLinks></selectionEntryGroup></selectionEntryGroups>" +
                       "</selectionEntryGroup></sharedSelectionEntryGroups>";
    Catalogue c = parse(body);

    const Ids one{"lead"};
    // These references point into c, which must stay alive and unchanged while the checks below
    // use them.
    const EntryLink& root = c.entryLinks[0];
    EXPECT_EQ(associationIds(root.associations), one);
    EXPECT_EQ(associationIds(root.entryLinks[0].associations), one);
    EXPECT_EQ(associationIds(root.selectionEntries[0].associations), one);
    EXPECT_EQ(associationIds(root.selectionEntryGroups[0].selectionEntries[0].associations), one);
    const SelectionEntry& shared = c.sharedSelectionEntries[0];
    EXPECT_EQ(associationIds(shared.associations), one);
    EXPECT_EQ(associationIds(shared.selectionEntries[0].associations), one);
    EXPECT_EQ(associationIds(shared.entryLinks[0].associations), one);
    const SelectionEntryGroup& group = c.sharedSelectionEntryGroups[0];
    EXPECT_EQ(associationIds(group.selectionEntries[0].associations), one);
    EXPECT_EQ(associationIds(group.selectionEntryGroups[0].entryLinks[0].associations), one);
}

TEST(GameDataCatalogueParser, WithoutSharedAssociationsNothingIsResolved) {
    const char* entries = R"(<sharedSelectionEntries>
        <selectionEntry id="e"><associationLinks><associationLink targetId="lead"/></associationLinks></selectionEntry>
        <selectionEntry id="own"><associations><association id="x"/></associations>
          <associationLinks><associationLink targetId="lead"/></associationLinks></selectionEntry>
      </sharedSelectionEntries>)";
    // An unwritten list and a written but empty one must act alike: either way there is nothing to
    // look the links up in.
    for (const char* shared : {"", "<sharedAssociations/>"}) {
        Catalogue c = parse(std::string(shared) + entries);
        EXPECT_TRUE(c.sharedAssociations.empty()) << shared;
        // The link is still there, as the next check shows, but without shared associations it
        // must not create a list on the entry.
        EXPECT_TRUE(c.sharedSelectionEntries[0].associations.isAbsent()) << shared;
        EXPECT_EQ(c.sharedSelectionEntries[0].associationLinks.size(), 1u) << shared;
        // The entry's own association is not touched when resolution has nothing to add.
        EXPECT_EQ(associationIds(c.sharedSelectionEntries[1].associations), (Ids{"x"})) << shared;
    }
}

// Both wrappers are read into one list, so both associations stay in the catalogue. Only the
// lookup by id has to choose, and it takes the later one, giving "Second".
TEST(GameDataCatalogueParser, ALaterSharedAssociationWithTheSameIdWins) {
    Catalogue c = parse(R"(
        <sharedAssociations><association id="a" name="First"/></sharedAssociations>
        <sharedAssociations><association id="a" name="Second"/></sharedAssociations>
        <sharedSelectionEntries>
          <selectionEntry id="e"><associationLinks><associationLink targetId="a"/></associationLinks></selectionEntry>
        </sharedSelectionEntries>)");
    ASSERT_EQ(c.sharedAssociations.size(), 2u);
    ASSERT_EQ(c.sharedSelectionEntries[0].associations.size(), 1u);
    EXPECT_EQ(c.sharedSelectionEntries[0].associations[0].name, "Second");
}

// Resolution needs the catalogue's shared associations, which a single element does not have. A
// caller that reads entries this way gets the links and has to deal with their targets itself.
TEST(GameDataCatalogueParser, EntriesReadOutsideACatalogueKeepTheirLinksUnresolved) {
    pugi::xml_document doc;
    doc.load_string(R"(<selectionEntry id="e"><associationLinks><associationLink targetId="a"/></associationLinks></selectionEntry>)");
    SelectionEntry e = CatalogueParser::parseSelectionEntry(doc.document_element());
    EXPECT_TRUE(e.associations.isAbsent());
    EXPECT_EQ(e.associationLinks.size(), 1u);
}

// ---- shared readers versus readers inside entries ----

constexpr const char* kFlattened = "Abilities: - Deep Strike. - Scouts 6\" and - lower case, - Not after comma";
// A line break is put back before a dash that follows a colon or a full stop. A dash after a plain
// word or a comma stays within its sentence, so of the four dashes the first two change.
constexpr const char* kRestored = "Abilities:\n- Deep Strike.\n- Scouts 6\" and - lower case, - Not after comma";

// The same text goes through both readers, so any difference comes from the reader alone. The
// shared one leaves both isModified marks false and the bullets on one line; the one inside the
// entry takes the marks from the text and restores the line breaks.
TEST(GameDataCatalogueParser, SharedProfilesAreNeverModifiedAndKeepFlattenedBullets) {
    std::string profile = std::string(R"(<profile id="p" name="Captain" typeId="t" typeName="Abilities" hidden="true" isModified="true">
        <characteristics><characteristic name="Description" typeId="d" isModified="true">)") + kFlattened +
                          R"(</characteristic></characteristics>
        <modifiers><modifier field="d"/></modifiers>
        <modifierGroups><modifierGroup><modifiers><modifier/></modifiers></modifierGroup></modifierGroups>
      </profile>)";
    Catalogue c = parse("<sharedProfiles>" + profile + "</sharedProfiles><sharedSelectionEntries><selectionEntry id=\"e\">" +
                        "<profiles>" + profile + "</profiles></selectionEntry></sharedSelectionEntries>");
    ASSERT_EQ(c.sharedProfiles.size(), 1u);
    const Profile& shared = c.sharedProfiles[0];
    EXPECT_FALSE(shared.isModified);
    // Only the isModified mark is left out: hidden is read from the same element, and so are the
    // modifiers and modifier groups below.
    EXPECT_TRUE(shared.hidden);
    EXPECT_EQ(shared.typeName, "Abilities");
    ASSERT_EQ(shared.characteristics.size(), 1u);
    EXPECT_EQ(shared.characteristics[0].value, kFlattened);
    EXPECT_FALSE(shared.characteristics[0].isModified);
    EXPECT_EQ(shared.modifiers.size(), 1u);
    EXPECT_EQ(shared.modifierGroups.size(), 1u);

    ASSERT_EQ(c.sharedSelectionEntries[0].profiles.size(), 1u);
    const Profile& own = c.sharedSelectionEntries[0].profiles[0];
    EXPECT_TRUE(own.isModified);
    ASSERT_EQ(own.characteristics.size(), 1u);
    EXPECT_EQ(own.characteristics[0].value, kRestored);
    EXPECT_TRUE(own.characteristics[0].isModified);
}

// The catalogue's own rules list goes by the same rules as an entry's list, and only sharedRules
// differs. The same rule is therefore placed in all three, and the two that should agree are
// checked in one loop.
TEST(GameDataCatalogueParser, SharedRulesKeepFlattenedBulletsAndReadNoModifierGroups) {
    std::string rule = std::string(R"(<rule id="r" name="Oath" hidden="true"><description>)") + kFlattened +
                       R"(</description>
        <modifiers><modifier field="name"/></modifiers>
        <modifierGroups><modifierGroup><modifiers><modifier/></modifiers></modifierGroup></modifierGroups>
      </rule>)";
    Catalogue c = parse("<sharedRules>" + rule + "</sharedRules><rules>" + rule +
                        "</rules><sharedSelectionEntries><selectionEntry id=\"e\"><rules>" + rule +
                        "</rules></selectionEntry></sharedSelectionEntries>");
    const Rule& shared = c.sharedRules[0];
    EXPECT_EQ(shared.description, kFlattened);
    EXPECT_TRUE(shared.hidden);
    EXPECT_EQ(shared.modifiers.size(), 1u);
    // The text does have a modifier group here. The shared reader passes over it, though it reads
    // the plain modifier beside it.
    EXPECT_TRUE(shared.modifierGroups.empty());

    // The pointers refer to rules inside c, which outlives the loop.
    for (const Rule* own : {&c.rules[0], &c.sharedSelectionEntries[0].rules[0]}) {
        EXPECT_EQ(own->description, kRestored);
        EXPECT_EQ(own->modifiers.size(), 1u);
        EXPECT_EQ(own->modifierGroups.size(), 1u);
    }
}

TEST(GameDataCatalogueParser, GlyphsAreNormalisedInEveryRuleAndCharacteristic) {
    // U+25AA (small black square) and U+FE0F (emoji selector) as community data writes them.
    const std::string raw = "\xE2\x96\xAA\xEF\xB8\x8F Rapid Fire";
    // The small square becomes U+25A0 and the selector after it is dropped, so six bytes shrink to
    // three. Any code that keeps positions in the raw text can't use them in the value that was
    // read.
    const std::string normalised = "\xE2\x96\xA0 Rapid Fire";
    // Unlike the bullet repair, this change applies to the shared readers too, which is why the
    // raw text is placed in a shared rule, a shared profile and an entry's profile.
    Catalogue c = parse("<sharedRules><rule><description>" + raw + "</description></rule></sharedRules>" +
                        "<sharedProfiles><profile><characteristics><characteristic>" + raw +
                        "</characteristic></characteristics></profile></sharedProfiles>" +
                        "<sharedSelectionEntries><selectionEntry><profiles><profile><characteristics><characteristic>" +
                        raw + "</characteristic></characteristics></profile></profiles></selectionEntry></sharedSelectionEntries>");
    EXPECT_EQ(c.sharedRules[0].description, normalised);
    EXPECT_EQ(c.sharedProfiles[0].characteristics[0].value, normalised);
    EXPECT_EQ(c.sharedSelectionEntries[0].profiles[0].characteristics[0].value, normalised);
}

// Copying an entry copies handles to its lists and not the items in them. Equal identities prove
// this, where equal contents would not.
TEST(GameDataCatalogueParser, CopiesShareTheirLists) {
    Catalogue c = parse(R"(<sharedSelectionEntries><selectionEntry id="e">
        <categoryLinks><categoryLink targetId="t"/></categoryLinks>
        <selectionEntries><selectionEntry id="child"/></selectionEntries>
        <profiles><profile id="p"/></profiles>
        <modifiers><modifier/></modifiers>
        <entryLinks><entryLink id="l"><associationLinks><associationLink targetId="x"/></associationLinks>
          <modifiers><modifier/></modifiers></entryLink></entryLinks>
      </selectionEntry></sharedSelectionEntries>)");
    const SelectionEntry& entry = c.sharedSelectionEntries[0];
    SelectionEntry copy = entry;
    EXPECT_EQ(copy.categoryLinks.identity(), entry.categoryLinks.identity());
    EXPECT_EQ(copy.selectionEntries.identity(), entry.selectionEntries.identity());
    EXPECT_EQ(copy.profiles.identity(), entry.profiles.identity());
    EXPECT_EQ(copy.modifiers.identity(), entry.modifiers.identity());
    EXPECT_EQ(copy.entryLinks.identity(), entry.entryLinks.identity());
    // Two lists without storage would also have equal identities, so this makes sure that the
    // comparison above was between real lists.
    EXPECT_NE(copy.profiles.identity(), nullptr);

    // A link copied with new modifiers keeps its association links and every other list.
    const EntryLink& link = entry.entryLinks[0];
    EntryLink changed = link;
    // Assigning a new list gives this copy another handle and leaves the shared items alone. The
    // original link therefore still has one modifier while the copy has two.
    changed.modifiers = SharedList<Modifier>({Modifier("set", "1", "hidden"), Modifier("set", "0", "hidden")});
    EXPECT_EQ(changed.associationLinks.identity(), link.associationLinks.identity());
    EXPECT_EQ(changed.categoryLinks.identity(), link.categoryLinks.identity());
    EXPECT_EQ(link.modifiers.size(), 1u);
    EXPECT_EQ(changed.modifiers.size(), 2u);
}

TEST(GameDataCatalogueParser, NotWellFormedTextFailsWithAFormatError) {
    // An empty text, a root left open, an end tag with the wrong name, text without markup, and a
    // declaration with no root element: each fails in its own way but has to give the same kind of
    // error.
    for (const char* text : {"", "<catalogue id=\"a\">", "<catalogue id=\"a\"></catalog>", "plain text", "<?xml version=\"1.0\"?>"}) {
        try {
            CatalogueParser::parseCatalogue(text);
            // Reached only if the parser returned. Without it, a text that was wrongly accepted
            // would pass the test unnoticed.
            ADD_FAILURE() << "no error for: " << text;
        } catch (const FormatError& e) {
            // Looks for part of the message only, so the detail around it may differ from case to
            // case.
            EXPECT_NE(std::string(e.what()).find("not valid XML"), std::string::npos) << e.what();
        }
    }
}

TEST(GameDataCatalogueParser, ByteOrderMarkAndWindowsLineEndsAreRead) {
    Catalogue c = CatalogueParser::parseCatalogue(
        "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<catalogue id=\"a\" name=\"A\">\r\n"
        "<sharedRules><rule id=\"r\"><description>One\r\nTwo</description></rule></sharedRules></catalogue>\r\n");
    EXPECT_EQ(c.id, "a");
    ASSERT_EQ(c.sharedRules.size(), 1u);
    // XML reads a carriage return with a line feed as a single line feed, so the value holds only
    // "\n".
    EXPECT_EQ(c.sharedRules[0].description, "One\nTwo");
    // The second argument selects the JSON form, where the byte order mark has to be skipped as
    // well before the first brace.
    Catalogue json = GameDataFile::catalogueFromText("\xEF\xBB\xBF{\"catalogue\": {\"id\": \"j\"}}", true);
    EXPECT_EQ(json.id, "j");
}

// The files of one load read side by side come back in the order given, each as read alone,
// whatever the thread count; a broken file fails the load with the error of the first broken
// file in that order, not of whichever thread failed first.
TEST(GameDataCatalogueParser, CataloguesOfOneLoadReadSideBySide) {
    std::vector<std::string> texts;
    // File i holds i * 40 + 1 rules, from 1 up to 321. The later files take more work, so with
    // several threads they may well finish in another order than they were given.
    for (int i = 0; i < 9; ++i) {
        std::string rules;
        for (int r = 0; r <= i * 40; ++r) rules += "<rule id=\"r" + std::to_string(r) + "\"/>";
        texts.push_back("<catalogue id=\"c" + std::to_string(i) + "\" name=\"C\"><sharedRules>" + rules +
                        "</sharedRules></catalogue>");
    }
    std::vector<GameDataFile::CatalogueText> load;
    for (const auto& t : texts) load.push_back({t, false});
    // One JSON text joins the nine XML ones, so a load can mix both forms, each text marked by its
    // own flag.
    const std::string json = R"({"catalogue": {"id": "j", "sharedRules": [{"id": "x"}]}})";
    load.push_back({json, true});
    // The ten texts are read on one thread, on fewer threads than texts and on more; a count of 0
    // has to work too.
    for (unsigned threads : {1u, 3u, 16u, 0u}) {
        const auto read = GameDataFile::cataloguesFromTexts(load, threads);
        ASSERT_EQ(read.size(), load.size()) << threads;
        for (std::size_t i = 0; i < load.size(); ++i) {
            // Reading the text alone gives the expected result. The ids differ from text to text,
            // so a result in the wrong place would be seen.
            const Catalogue alone = GameDataFile::catalogueFromText(load[i].text, load[i].json);
            EXPECT_EQ(read[i].id, alone.id) << threads << " " << i;
            EXPECT_EQ(read[i].sharedRules.size(), alone.sharedRules.size()) << threads << " " << i;
        }
    }
    EXPECT_TRUE(GameDataFile::cataloguesFromTexts({}).empty());

    // A small broken file early and a large one late: the early one's error is the one seen.
    const std::string brokenEarly = "<catalogue id=\"a\"><unclosed></catalogue>";
    // The largest text with a stray "<" at its end: the parser has to go through nearly all of it
    // before it finds the mistake, long after the small file has failed.
    const std::string brokenLate = texts.back() + "<";
    std::vector<GameDataFile::CatalogueText> broken = load;
    // Goes in second place, behind a good file, so the failure is not simply that of the first
    // text read.
    broken.insert(broken.begin() + 1, {brokenEarly, false});
    broken.push_back({brokenLate, false});
    std::string alone;
    try {
        (void)GameDataFile::catalogueFromText(brokenEarly, false);
    } catch (const FormatError& e) {
        alone = e.what();
    }
    // If the broken text were read without an error, alone would be empty and the comparisons
    // below would have nothing real to compare with.
    ASSERT_FALSE(alone.empty());
    for (unsigned threads : {1u, 4u}) {
        try {
            (void)GameDataFile::cataloguesFromTexts(broken, threads);
            ADD_FAILURE() << "a broken file read without error on " << threads << " threads";
        } catch (const FormatError& e) {
            EXPECT_EQ(std::string(e.what()), alone) << threads;
        }
    }
}

// The root lists read on several threads keep document order across wrappers and chunks, an
// absent group list stays absent, and association links resolve against the shared ones.
TEST(GameDataCatalogueParser, RootListsReadOnSeveralThreadsKeepTheirOrder) {
    // Writes one wrapper with count items numbered from the given start, so a list split over two
    // wrappers can go on counting. Each item also carries a link to the association "as", for the
    // resolution checks.
    auto many = [](const std::string& wrapper, const std::string& item, int from, int count) {
        std::string out = "<" + wrapper + ">";
        for (int i = from; i < from + count; ++i)
            out += "<" + item + " id=\"" + item + std::to_string(i) + "\" name=\"N" + std::to_string(i) +
                   "\"><associationLinks><associationLink targetId=\"as\"/></associationLinks></" + item + ">";
        return out + "</" + wrapper + ">";
    };
    // The selection entries come in two wrappers, 0 to 20 and 21 to 33, with the entry links
    // between them. The reader has to join the parts in document order to get ids that run from 0
    // to 33 without a gap.
    const std::string body =
        R"(<sharedAssociations><association id="as" name="A"/></sharedAssociations>)" +
        many("sharedSelectionEntries", "selectionEntry", 0, 21) + many("entryLinks", "entryLink", 0, 9) +
        many("sharedSelectionEntries", "selectionEntry", 21, 13) + many("sharedRules", "rule", 0, 17) +
        many("sharedProfiles", "profile", 0, 3) + many("sharedSelectionEntryGroups", "selectionEntryGroup", 0, 11);
    const std::string text = "<catalogue id=\"cat\" name=\"Cat\">" + body + "</catalogue>";
    // Has neither shared groups nor shared associations, so it shows whether reading on several
    // threads turns an absent list into an empty one.
    const std::string noGroups = "<catalogue id=\"cat\" name=\"Cat\">" +
                                 many("sharedSelectionEntries", "selectionEntry", 0, 30) + "</catalogue>";
    // The largest count is above the 34 entries of the longest list, so there is not an item for
    // every thread.
    for (unsigned threads : {2u, 3u, 64u}) {
        // Read without a thread count, this is the result that the other must equal in every
        // field, and not only in the ids checked below.
        const Catalogue one = CatalogueParser::parseCatalogue(text);
        const Catalogue several = CatalogueParser::parseCatalogue(text, threads);
        EXPECT_TRUE(several == one) << threads;
        ASSERT_EQ(several.sharedSelectionEntries.size(), 34u);
        for (std::size_t i = 0; i < 34; ++i)
            EXPECT_EQ(several.sharedSelectionEntries[i].id, "selectionEntry" + std::to_string(i)) << threads;
        // Index 33 is the last item of the second wrapper. Its association shows that resolution
        // also covers the items at the end of the joined list.
        EXPECT_EQ(associationIds(several.sharedSelectionEntries[33].associations), Ids{"as"});
        EXPECT_EQ(associationIds(several.entryLinks[8].associations), Ids{"as"});
        EXPECT_EQ(several.sharedRules[16].id, "rule16");
        EXPECT_EQ(several.sharedSelectionEntryGroups.size(), 11u);

        const Catalogue flat = CatalogueParser::parseCatalogue(noGroups, threads);
        EXPECT_TRUE(flat.sharedSelectionEntryGroups.isAbsent()) << threads;
        EXPECT_TRUE(flat == CatalogueParser::parseCatalogue(noGroups)) << threads;
    }
}

// Files read side by side each come back with their own outcome, in the order given; a file
// that cannot be read carries the error that reading it alone throws.
TEST(GameDataCatalogueParser, FilesOfOneLoadReadSideBySideKeepTheirOwnOutcomes) {
    // The process id in the name keeps test runs at the same time from writing into or removing
    // each other's files.
    const auto dir = std::filesystem::temp_directory_path() / ("tallyhorn-read-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    // The unnamed stream closes at the end of its statement, so the file is complete on disk
    // before its path is returned and read.
    auto write = [&](const std::string& name, const std::string& text) {
        std::ofstream(dir / name, std::ios::binary) << text;
        return dir / name;
    };
    std::string rules;
    for (int r = 0; r < 50; ++r) rules += "<rule id=\"r" + std::to_string(r) + "\"/>";
    // The order matters, as the checks go by index: 0, 3 and 4 can be read, 1 is not well formed,
    // and 2 is a path for which no file is written. The JSON file is given by its path alone, with
    // no flag for its form.
    const std::vector<std::filesystem::path> paths{
        write("small.cat", R"(<catalogue id="small"/>)"),
        write("broken.cat", R"(<catalogue id="b"><x></catalogue>)"),
        dir / "missing.cat",
        write("large.cat", "<catalogue id=\"large\"><sharedRules>" + rules + "</sharedRules></catalogue>"),
        write("form.json", R"({"catalogue": {"id": "j"}})"),
    };
    // Gives the message of a FormatError, or an empty text if nothing was thrown. Another kind of
    // exception passes through and fails the test.
    auto errorOf = [](const std::function<void()>& f) {
        try {
            f();
        } catch (const FormatError& e) {
            return std::string(e.what());
        }
        return std::string();
    };
    for (unsigned threads : {1u, 4u}) {
        // In contrast to cataloguesFromTexts, a broken file does not end the call: its error is
        // stored beside the results of the others.
        const auto reads = GameDataFile::readCatalogues(paths, threads);
        ASSERT_EQ(reads.size(), paths.size());
        ASSERT_TRUE(reads[0].catalogue);
        EXPECT_EQ(reads[0].catalogue->id, "small");
        ASSERT_TRUE(reads[3].catalogue);
        EXPECT_EQ(reads[3].catalogue->sharedRules.size(), 50u);
        ASSERT_TRUE(reads[4].catalogue);
        EXPECT_EQ(reads[4].catalogue->id, "j");
        for (std::size_t i : {1u, 2u}) {
            // This has to hold before the rethrow below, since rethrowing an empty exception
            // pointer is undefined.
            ASSERT_TRUE(reads[i].error) << i;
            EXPECT_FALSE(reads[i].catalogue) << i;
            const std::string alone = errorOf([&] { (void)GameDataFile::readCatalogue(paths[i]); });
            // errorOf gives an empty text when reading succeeds, so this confirms that the file
            // does fail when it is read alone.
            ASSERT_FALSE(alone.empty());
            EXPECT_EQ(errorOf([&] { std::rethrow_exception(reads[i].error); }), alone) << i;
        }
    }
    EXPECT_TRUE(GameDataFile::readCatalogues({}).empty());
    std::filesystem::remove_all(dir);
}

// The link scan cuts the links' wrappers out of the text; each case is checked against the
// reader's own links of the same text, in both forms.
TEST(GameDataCatalogueParser, LinkScanFindsTheLinksOfTheText) {
    // The name goes into the attribute as it is, so a caller has to pass it already escaped, such
    // as "Lib &amp; Co".
    const auto link = [](const std::string& name, const std::string& target) {
        return "<catalogueLink id=\"l-" + target + "\" name=\"" + name + "\" targetId=\"" + target +
               "\" type=\"catalogue\" importRootEntries=\"true\"/>";
    };
    struct Case {
        const char* what;
        std::string body;
        // The expected count is given separately from the comparison with the parser; otherwise a
        // scan and a parser that both found nothing would agree.
        std::size_t links;
    };
    // The cases aim at a scan that works on the text itself: no wrapper, one that closes itself,
    // one with attributes, two of them, and an element whose name merely begins with
    // "catalogueLinks".
    const std::vector<Case> cases = {
        {"none", "<entryLinks/>", 0},
        {"an empty wrapper", "<catalogueLinks/>", 0},
        {"escaped names",
         "<catalogueLinks>" + link("Lib &amp; Co &quot;A&quot;", "a") + link("B &lt;2&gt;", "b") + "</catalogueLinks>", 2},
        {"after other lists, wrapper with attributes",
         "<entryLinks><entryLink id=\"e\" targetId=\"t\" type=\"selectionEntry\"/></entryLinks>"
         "<catalogueLinks x=\"1\">\n  " + link("A", "a") + "\n</catalogueLinks>",
         1},
        {"two wrappers", "<catalogueLinks>" + link("A", "a") + "</catalogueLinks><catalogueLinks>" + link("B", "b") +
                             "</catalogueLinks>",
         2},
        {"a longer element name first", "<catalogueLinksOld><x/></catalogueLinksOld><catalogueLinks>" + link("A", "a") +
                                            "</catalogueLinks>",
         1},
    };
    for (const auto& c : cases) {
        const std::string text = "<catalogue id=\"c\" name=\"C\">" + c.body + "</catalogue>";
        const auto scanned = GameDataFile::scanCatalogueLinks(text, false);
        EXPECT_EQ(scanned.size(), c.links) << c.what;
        // The scan must give the same links in the same order as a full parse. This equality is
        // what lets a caller use the scan in place of reading the whole file.
        EXPECT_EQ(scanned, CatalogueParser::parseCatalogue(text).catalogueLinks.toVector()) << c.what;
    }
    // The third case's body is passed without a catalogue root, so the scan needs only the
    // wrapper. The name comes back with its entities turned into characters.
    EXPECT_EQ(GameDataFile::scanCatalogueLinks(cases[2].body, false)[0].name, "Lib & Co \"A\"");

    // The JSON form: strings holding brackets and escaped quotes do not end the list early.
    const std::string json = R"({"catalogue": {"id": "c", "name": "C", "rules": [{"id": "r", "name": "]}"}],
        "catalogueLinks" : [ {"type": "catalogue", "name": "A \"]\" B", "id": "l1", "targetId": "a",
                             "importRootEntries": true}, {"name": "[C]", "id": "l2", "targetId": "c2"} ]}})";
    // The rule's name "]}" stands before the list, and the first link's name holds a quoted
    // bracket. A scan that counted brackets without regard to strings would stop too early in
    // either place.
    const auto scanned = GameDataFile::scanCatalogueLinks(json, true);
    ASSERT_EQ(scanned.size(), 2u);
    EXPECT_EQ(scanned[0].name, "A \"]\" B");
    EXPECT_TRUE(scanned[0].importRootEntries);
    EXPECT_EQ(scanned, GameDataFile::catalogueFromText(json, true).catalogueLinks.toVector());
    // A text cut short gives no links instead of failing.
    EXPECT_TRUE(GameDataFile::scanCatalogueLinks(json.substr(0, json.find("l2")), true).empty());
    // The one link here is complete, but its wrapper is never closed, and then not even that link
    // is returned. The result is the links of a whole list or nothing.
    EXPECT_TRUE(GameDataFile::scanCatalogueLinks("<catalogue><catalogueLinks>" + link("A", "a"), false).empty());
}

// The root's name is not checked, so a gameSystem file can be read by the same call and its shared
// rules end up in the same field.
TEST(GameDataCatalogueParser, AnyRootElementIsReadAsACatalogue) {
    Catalogue c = CatalogueParser::parseCatalogue(R"(<gameSystem id="gs" name="Game"><sharedRules><rule id="r"/></sharedRules></gameSystem>)");
    EXPECT_EQ(c.id, "gs");
    EXPECT_EQ(c.sharedRules.size(), 1u);
}

// Three lists are present and empty, the others absent. This differs from parsing an empty
// catalogue, where sharedRules, for one, is present, so the two results can't be used in place of
// each other.
TEST(GameDataCatalogueParser, EmptyLibraryStandIn) {
    Catalogue lib = Catalogue::emptyLibrary();
    EXPECT_TRUE(lib.library);
    EXPECT_EQ(lib.id, "");
    EXPECT_EQ(lib.name, "");
    // Asking for present and empty together matters, because the check for empty also passes on
    // lists elsewhere in these tests that are absent.
    EXPECT_TRUE(lib.entryLinks.isPresent() && lib.entryLinks.empty());
    EXPECT_TRUE(lib.catalogueLinks.isPresent() && lib.catalogueLinks.empty());
    EXPECT_TRUE(lib.sharedSelectionEntries.isPresent() && lib.sharedSelectionEntries.empty());
    EXPECT_TRUE(lib.sharedRules.isAbsent());
    EXPECT_TRUE(lib.rules.isAbsent());
    EXPECT_TRUE(lib.sharedProfiles.isAbsent());
    EXPECT_TRUE(lib.categoryEntries.isAbsent());
    EXPECT_TRUE(lib.sharedAssociations.isAbsent());
    EXPECT_TRUE(lib.sharedSelectionEntryGroups.isAbsent());
    EXPECT_TRUE(lib.sharedInfoGroups.isAbsent());
}


// A hostile or broken file may nest far deeper than any real data; reading it must end in a
// model or a FormatError, not in a stack overflow. Each case runs in a child process.
void readWithoutCrashing(const std::string& text, bool json) {
    // Both outcomes end the process, because the death test looks at the exit code. A model gives
    // 0 only if its id is "deep", so a wrongly read root gives 2, and a stack overflow kills the
    // child before it can exit with any code.
    try {
        Catalogue c = GameDataFile::catalogueFromText(text, json);
        std::exit(c.id == "deep" ? 0 : 2);
    } catch (const FormatError&) {
        // Refusing the file is as good a result as reading it, so the caller does not learn which
        // of the two happened.
        std::exit(0);
    }
}

// Writes the opening parts first and then as many closing ones: nested("<b>", "</b>", 2) gives
// "<b><b></b></b>". Space is reserved up front because the tests ask for as many as 100,000
// levels.
std::string nested(const std::string& open, const std::string& close, int depth) {
    std::string s;
    s.reserve((open.size() + close.size()) * static_cast<std::size_t>(depth));
    for (int i = 0; i < depth; ++i) s += open;
    for (int i = 0; i < depth; ++i) s += close;
    return s;
}

// Files are parsed without the indentation between elements; a blank text that is an
// element's whole text, or a blank part of a text split by a comment, CDATA section or
// processing instruction, must still read as written.
TEST(GameDataCatalogueParser, BlankTextsReadAsWrittenWhateverSplitsThem) {
    struct Case {
        const char* what;
        const char* text;      // inside the characteristic and the description
        const char* expected;  // both values, as read
    };
    // The expected value joins the text on both sides of whatever splits it. Two blanks before a
    // comment and a tab after it give two blanks and a tab; a CDATA section adds its content in
    // its place.
    const std::vector<Case> cases = {
        {"a blank text alone", "  ", "  "},
        {"a blank line alone", "\n", "\n"},
        {"blanks around a comment", "  <!-- note -->\t", "  \t"},
        {"blanks before CDATA", " <![CDATA[x]]>", " x"},
        {"blanks around a processing instruction", "  <?pi data?> ", "   "},
        {"a text with blanks around it", "  6\"  ", "  6\"  "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The elements around the value are indented on purpose. The same parse has to drop those
        // blanks and still keep the ones that make up the characteristic's and the description's
        // text.
        const std::string text = std::string("\n  <sharedProfiles>\n    <profile id=\"p\" name=\"P\">\n") +
                                 "      <characteristics>\n        <characteristic name=\"M\" typeId=\"t\">" + c.text +
                                 "</characteristic>\n      </characteristics>\n    </profile>\n  </sharedProfiles>\n" +
                                 "  <sharedRules>\n    <rule id=\"r\" name=\"R\"><description>" + c.text +
                                 "</description></rule>\n  </sharedRules>\n";
        Catalogue cat = parse(text);
        // The ASSERTs come before the indexing, since a profile lost in reading would otherwise be
        // accessed outside its list.
        ASSERT_EQ(cat.sharedProfiles.size(), 1u);
        ASSERT_EQ(cat.sharedProfiles[0].characteristics.size(), 1u);
        EXPECT_EQ(cat.sharedProfiles[0].characteristics[0].value, c.expected);
        ASSERT_EQ(cat.sharedRules.size(), 1u);
        EXPECT_EQ(cat.sharedRules[0].description, c.expected);
    }
}

// The indentation between elements is no part of what is read: an indented file reads as the
// same file written on one line.
TEST(GameDataCatalogueParser, IndentationBetweenElementsChangesNothingRead) {
    const std::string indented = R"(
  <sharedSelectionEntries>
    <selectionEntry id="e" name="Unit" type="unit">
      <profiles>
        <profile id="p" name="Unit" typeId="pt" typeName="Unit">
          <characteristics>
            <characteristic name="M" typeId="m">6"</characteristic>
            <characteristic name="T" typeId="t"> </characteristic>
          </characteristics>
        </profile>
      </profiles>
      <rules>
        <rule id="r" name="Rule"><description>Text: - Bullet</description></rule>
      </rules>
      <costs>
        <cost name="pts" typeId="c" value="85"/>
      </costs>
    </selectionEntry>
  </sharedSelectionEntries>
)";
    // Drops each line break together with the spaces after it. The single blank inside the
    // characteristic T follows no line break, so it stays in both forms.
    std::string oneLine;
    for (std::size_t i = 0; i < indented.size(); ++i) {
        if (indented[i] == '\n') {
            while (i + 1 < indented.size() && indented[i + 1] == ' ') ++i;
            continue;
        }
        oneLine += indented[i];
    }
    Catalogue a = parse(indented);
    Catalogue b = parse(oneLine);
    // Compares the whole model, so indentation that slipped into any field covered by the
    // comparison would show.
    EXPECT_TRUE(a == b);
    ASSERT_EQ(a.sharedSelectionEntries.size(), 1u);
    const auto& characteristics = a.sharedSelectionEntries[0].profiles[0].characteristics;
    // The two parses could agree and both be wrong, for example by losing the blank value, so the
    // values themselves are checked as well.
    ASSERT_EQ(characteristics.size(), 2u);
    EXPECT_EQ(characteristics[0].value, "6\"");
    EXPECT_EQ(characteristics[1].value, " ");
}

// The nesting limit holds on either parse: a comment in the file makes it parse again.
TEST(GameDataCatalogueParser, NestingLimitIsExactWithAndWithoutAComment) {
    // Without a comment the first parse is enough; with one the text is parsed a second time, and
    // the limit must not depend on which of the two finds the depth.
    for (const char* inside : {"", "<!-- c -->"}) {
        SCOPED_TRACE(inside);
        // The depth counts the nested elements below the root, so maxNestingDepth of them are
        // still read and a single one more is refused.
        auto nestedCatalogue = [&](std::size_t depth) {
            return "<catalogue id=\"deep\">" + std::string(inside) + nested("<b>", "</b>", static_cast<int>(depth)) +
                   "</catalogue>";
        };
        EXPECT_EQ(CatalogueParser::parseCatalogue(nestedCatalogue(xml::maxNestingDepth)).id, "deep");
        EXPECT_THROW(CatalogueParser::parseCatalogue(nestedCatalogue(xml::maxNestingDepth + 1)), FormatError);
    }
}

TEST(GameDataCatalogueParserDeathTest, DeeplyNestedFilesDoNotCrashTheReader) {
    // In this style the child starts the test program afresh and does not just fork, which matters
    // in a process that may already have started threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Each level of the entry and condition cases opens two elements, so 100,000 levels make
    // 200,000 nested elements.
    const int depth = 100000;
    // The nested elements are the ones the entry reader follows from entry to entry, so both the
    // parsing and the building of the model meet the depth.
    std::string entries = "<catalogue id=\"deep\"><sharedSelectionEntries>" +
                          nested("<selectionEntry id=\"e\"><selectionEntries>", "</selectionEntries></selectionEntry>", depth) +
                          "</sharedSelectionEntries></catalogue>";
    EXPECT_EXIT(readWithoutCrashing(entries, false), ::testing::ExitedWithCode(0), "") << "nested entries, XML";

    // The same shape as JSON, with an object and a list opened at each level, because this form
    // starts from a different parser.
    std::string jsonEntries = "{\"catalogue\": {\"id\": \"deep\", \"sharedSelectionEntries\": [" +
                              nested("{\"id\": \"e\", \"selectionEntries\": [", "]}", depth) + "]}}";
    EXPECT_EXIT(readWithoutCrashing(jsonEntries, true), ::testing::ExitedWithCode(0), "") << "nested entries, JSON";

    // Condition groups nest inside a modifier and not inside entries, so this reaches a different
    // place where depth can build up.
    std::string conditions = "<catalogue id=\"deep\"><sharedSelectionEntries><selectionEntry><modifiers><modifier>" +
                             nested("<conditionGroups><conditionGroup>", "</conditionGroup></conditionGroups>", depth) +
                             "</modifier></modifiers></selectionEntry></sharedSelectionEntries></catalogue>";
    EXPECT_EXIT(readWithoutCrashing(conditions, false), ::testing::ExitedWithCode(0), "") << "nested condition groups";

    // The elements inside a description are part of a text and not of the model, so the depth here
    // falls on the code that collects the text.
    std::string markup = "<catalogue id=\"deep\"><rules><rule><description>" + nested("<b>", "</b>", depth) +
                         "</description></rule></rules></catalogue>";
    EXPECT_EXIT(readWithoutCrashing(markup, false), ::testing::ExitedWithCode(0), "") << "nested markup in a description";
}

}  // namespace
}  // namespace tallyhorn
