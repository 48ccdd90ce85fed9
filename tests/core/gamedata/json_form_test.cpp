// The JSON form and the XML form of the same data give the same model. Real catalogues are
// written in the JSON form by the test's own converter, read back through the JSON reader and
// compared field by field with the XML reading; a mismatch names the entry that differs.

#include <gtest/gtest.h>

#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/gamedata/catalogue_parser.h"
#include "core/gamedata/game_data_file.h"
#include "core/gamedata/game_system_parser.h"
#include "support/test_data.h"
#include "xml_to_json_for_tests.h"

namespace tallyhorn {
namespace {

// ---- a field-by-field comparison that says where two models part ----

struct Diff {
    // Holds at most ten lines in the order found; an empty list means that no compared field
    // differed, and this is what the tests check.
    std::vector<std::string> lines;
    // The cap keeps the message readable when a whole list is off. add() silently drops whatever
    // comes after the tenth line, and compareItems() also asks this to stop walking early.
    bool full() const { return lines.size() >= 10; }
    void add(std::string line) {
        if (!full()) lines.push_back(std::move(line));
    }
    std::string text() const {
        std::string out;
        for (const auto& l : lines) out += "  " + l + "\n";
        return out;
    }
};

// Text that identifies a list item within a path. The branch is chosen at compile time by which
// members T has, so any item type can be passed, and one without a name is told apart by its index
// alone.
template <typename T>
std::string label(const T& item) {
    // Tested before the name alone, because a type with both members would also satisfy the second
    // test and lose its id.
    if constexpr (requires { item.id; item.name; }) {
        return fmt::format(" (id '{}', '{}')", item.id, item.name);
    } else if constexpr (requires { item.name; }) {
        return fmt::format(" ('{}')", item.name);
    } else {
        return "";
    }
}

// A value as text for a mismatch line, or an empty string for a type that has no short form. The
// general compare() relies on that meaning; an empty std::string does not clash with it, since its
// quotes make it two characters long.
template <typename T>
std::string printable(const T& value) {
    if constexpr (std::is_same_v<T, std::string>) {
        return "'" + value + "'";
    } else if constexpr (std::is_arithmetic_v<T>) {
        return fmt::format("{}", value);
    } else if constexpr (std::is_same_v<T, std::optional<std::string>>) {
        // The quotes tell a present text from a missing one: an optional holding the text (absent)
        // prints in quotes, a missing one without them.
        return value ? "'" + *value + "'" : "(absent)";
    } else if constexpr (std::is_same_v<T, std::optional<std::int64_t>> || std::is_same_v<T, std::optional<bool>>) {
        // The test is for presence, not for the value, so an optional holding false prints as
        // false and one holding 0 as 0.
        return value ? fmt::format("{}", *value) : "(absent)";
    } else {
        return "";
    }
}

// The overloads call one another: an entry compares its lists, and a list compares its items,
// which may be entries again. They are declared together here so that a body can use an overload
// defined further down.
template <typename T>
void compare(const std::string& path, const T& a, const T& b, Diff& d);
// More specialised than the general template, so overload resolution picks it for a shared list;
// the vector form below wins in the same way.
template <typename T>
void compare(const std::string& path, const SharedList<T>& a, const SharedList<T>& b, Diff& d);
template <typename T>
void compare(const std::string& path, const std::vector<T>& a, const std::vector<T>& b, Diff& d);
// For an exact match a plain function is preferred to a template, so these types are taken apart
// field by field. An item type without such an overload falls to the general template, and its
// mismatch line stops at the item instead of naming a field.
void compare(const std::string& path, const SelectionEntry& a, const SelectionEntry& b, Diff& d);
void compare(const std::string& path, const SelectionEntryGroup& a, const SelectionEntryGroup& b, Diff& d);
void compare(const std::string& path, const EntryLink& a, const EntryLink& b, Diff& d);
void compare(const std::string& path, const Profile& a, const Profile& b, Diff& d);
void compare(const std::string& path, const Rule& a, const Rule& b, Diff& d);
void compare(const std::string& path, const InfoGroup& a, const InfoGroup& b, Diff& d);
void compare(const std::string& path, const Modifier& a, const Modifier& b, Diff& d);

// Compares one member and extends the path by its name: with path "catalogue", FIELD(id) compares
// a.id with b.id under "catalogue.id". It uses whatever is called path, a, b and d where it
// stands, so a function that uses it must have those names in scope.
#define FIELD(f) compare(path + "." #f, a.f, b.f, d)

// The end of the recursion for plain values and for types without an overload. It relies on the
// type's own ==, so a member which that operator ignores is not reported from here.
template <typename T>
void compare(const std::string& path, const T& a, const T& b, Diff& d) {
    if (a == b) return;
    std::string pa = printable(a), pb = printable(b);
    // The wording fixes the argument order for the whole chain of calls: the first value comes
    // from the XML reading, the second from the JSON reading.
    d.add(pa.empty() ? path + " differs" : path + ": " + pa + " (XML) vs " + pb + " (JSON)");
}

// Shared by both list overloads. Items are matched by position, so the same items in another order
// count as differences.
template <typename T>
void compareItems(const std::string& path, std::span<const T> a, std::span<const T> b, Diff& d) {
    // With unequal sizes only the counts are reported. Pairing by index would mislead: if the
    // first of five items were missing, the remaining four would each be compared with the wrong
    // neighbour.
    if (a.size() != b.size()) {
        d.add(fmt::format("{}: {} items (XML) vs {} (JSON)", path, a.size(), b.size()));
        return;
    }
    // Equal items are skipped, so a line is only sought below an item whose == says it differs.
    // The label comes from the XML side, which matters when the id or name is itself the mismatch.
    for (std::size_t i = 0; i < a.size() && !d.full(); ++i)
        if (!(a[i] == b[i])) compare(fmt::format("{}[{}]{}", path, i, label(a[i])), a[i], b[i], d);
}

// Absence is looked at before the items, since an absent list and a present but empty one would
// both come out as zero items and the difference would go unnamed.
template <typename T>
void compare(const std::string& path, const SharedList<T>& a, const SharedList<T>& b, Diff& d) {
    if (a == b) return;
    if (a.isAbsent() != b.isAbsent()) {
        d.add(path + (a.isAbsent() ? ": absent (XML) vs present (JSON)" : ": present (XML) vs absent (JSON)"));
        return;
    }
    compareItems(path, a.items(), b.items(), d);
}

template <typename T>
void compare(const std::string& path, const std::vector<T>& a, const std::vector<T>& b, Diff& d) {
    if (a == b) return;
    // T is given explicitly because a vector converts to a span but a template argument cannot be
    // deduced through that conversion.
    compareItems<T>(path, a, b, d);
}

// The fields are compared independently, so one entry can add several lines. A difference in a
// member not listed here adds no line, which is why the catalogue tests also compare the two
// models with ==.
void compare(const std::string& path, const SelectionEntry& a, const SelectionEntry& b, Diff& d) {
    FIELD(id); FIELD(name); FIELD(hidden); FIELD(type); FIELD(categoryLinks); FIELD(selectionEntries);
    FIELD(selectionEntryGroups); FIELD(costs); FIELD(publicationId); FIELD(page); FIELD(infoLinks);
    FIELD(infoGroups); FIELD(profiles); FIELD(entryLinks); FIELD(constraints); FIELD(rules); FIELD(modifiers);
    FIELD(modifierGroups); FIELD(associations); FIELD(associationLinks); FIELD(entryLinkid);
}

// Groups and entries can hold each other, so the path grows with the nesting, for example
// .selectionEntryGroups[0] followed by .selectionEntries[2], until a differing field is reached.
void compare(const std::string& path, const SelectionEntryGroup& a, const SelectionEntryGroup& b, Diff& d) {
    FIELD(id); FIELD(name); FIELD(hidden); FIELD(selectionEntries); FIELD(selectionEntryGroups); FIELD(constraints);
    FIELD(entryLinks); FIELD(defaultSelectionEntryId); FIELD(modifiers); FIELD(modifierGroups); FIELD(categoryLinks);
}

void compare(const std::string& path, const EntryLink& a, const EntryLink& b, Diff& d) {
    FIELD(id); FIELD(name); FIELD(hidden); FIELD(collective); FIELD(import); FIELD(targetId); FIELD(type);
    FIELD(categoryLinks); FIELD(modifiers); FIELD(modifierGroups); FIELD(constraints); FIELD(cost); FIELD(number);
    FIELD(entryLinks); FIELD(costs); FIELD(profiles); FIELD(selectionEntryGroups); FIELD(selectionEntries);
    FIELD(associations); FIELD(associationLinks);
}

// Characteristics are walked here rather than through the list overload, so that a line can name
// both the characteristic and the part of it that differs.
void compare(const std::string& path, const Profile& a, const Profile& b, Diff& d) {
    FIELD(name); FIELD(typeId); FIELD(typeName); FIELD(hidden); FIELD(id); FIELD(modifiers); FIELD(modifierGroups);
    FIELD(isModified);
    // A different count is reported for the field as a whole, and the return keeps the loop below
    // from indexing past the end of the shorter list.
    if (a.characteristics.size() != b.characteristics.size()) {
        FIELD(characteristics);
        return;
    }
    for (std::size_t i = 0; i < a.characteristics.size(); ++i) {
        const auto& ca = a.characteristics[i];
        const auto& cb = b.characteristics[i];
        // The label is built by hand from the XML side's name, giving for example
        // .characteristics[1] ('T') before the part's own name.
        std::string p = fmt::format("{}.characteristics[{}] ('{}')", path, i, ca.name);
        compare(p + ".name", ca.name, cb.name, d);
        compare(p + ".typeId", ca.typeId, cb.typeId, d);
        compare(p + ".value", ca.value, cb.value, d);
        compare(p + ".isModified", ca.isModified, cb.isModified, d);
    }
}

void compare(const std::string& path, const Rule& a, const Rule& b, Diff& d) {
    FIELD(id); FIELD(name); FIELD(description); FIELD(hidden); FIELD(modifiers); FIELD(modifierGroups);
}

void compare(const std::string& path, const InfoGroup& a, const InfoGroup& b, Diff& d) {
    FIELD(id); FIELD(name); FIELD(hidden); FIELD(profiles); FIELD(infoGroups); FIELD(modifiers);
}

void compare(const std::string& path, const Modifier& a, const Modifier& b, Diff& d) {
    FIELD(type); FIELD(value); FIELD(field); FIELD(conditions); FIELD(conditionGroups); FIELD(repeats);
    FIELD(affects); FIELD(scope); FIELD(join); FIELD(arg); FIELD(position); FIELD(skipIfPresent);
}

// Pass the XML reading first and the JSON reading second, as the mismatch lines name them in that
// order. The local path is the root that FIELD extends.
Diff compareCatalogues(const Catalogue& a, const Catalogue& b) {
    Diff d;
    const std::string path = "catalogue";
    FIELD(id); FIELD(name); FIELD(revision); FIELD(library); FIELD(type); FIELD(entryLinks); FIELD(catalogueLinks);
    FIELD(sharedSelectionEntries); FIELD(sharedSelectionEntryGroups); FIELD(sharedInfoGroups); FIELD(categoryEntries);
    FIELD(sharedRules); FIELD(rules); FIELD(sharedProfiles); FIELD(sharedAssociations); FIELD(baseCatalogueId);
    return d;
}

// Takes its arguments in the same order as compareCatalogues(). The file tests have no other
// comparison for game systems, so a field not named here goes unchecked by them.
Diff compareGameSystems(const GameSystem& a, const GameSystem& b) {
    Diff d;
    const std::string path = "gameSystem";
    FIELD(id); FIELD(name); FIELD(type); FIELD(costTypes); FIELD(categoryEntries); FIELD(sharedSelectionEntries);
    FIELD(sharedSelectionEntryGroups); FIELD(sharedRules); FIELD(sharedProfiles); FIELD(entryLinks); FIELD(selectionEntries);
    // Force entries compare equal by id and name alone; the model must match in every field.
    if (a.forceEntries.size() != b.forceEntries.size()) {
        d.add(fmt::format("gameSystem.forceEntries: {} vs {}", a.forceEntries.size(), b.forceEntries.size()));
    } else {
        // Indexing both lists with one i is valid because the sizes were found equal above. The
        // four fields are compared even when the entries count as equal.
        for (std::size_t i = 0; i < a.forceEntries.size(); ++i) {
            std::string p = fmt::format("gameSystem.forceEntries[{}]{}", i, label(a.forceEntries[i]));
            compare(p + ".id", a.forceEntries[i].id, b.forceEntries[i].id, d);
            compare(p + ".name", a.forceEntries[i].name, b.forceEntries[i].name, d);
            compare(p + ".categoryLinks", a.forceEntries[i].categoryLinks, b.forceEntries[i].categoryLinks, d);
            compare(p + ".constraints", a.forceEntries[i].constraints, b.forceEntries[i].constraints, d);
            compare(p + ".modifiers", a.forceEntries[i].modifiers, b.forceEntries[i].modifiers, d);
        }
    }
    return d;
}

#undef FIELD

// Counts floating-point numbers at any depth; the JSON library classes a number by how it is
// written. For {"a":1.0,"b":[85,0.5]} the result is 2: 1.0 and 0.5 count, while 85 is an integer.
// A quoted "0.5" is text and adds nothing.
std::size_t countFloats(const nlohmann::ordered_json& j) {
    if (j.is_number_float()) return 1;
    std::size_t n = 0;
    if (j.is_structured())
        for (const auto& item : j) n += countFloats(item);
    return n;
}

// ---- the tests ----

TEST(GameDataJsonForm, InlineCatalogueReadsTheSameInBothForms) {
    // A small sample of the cases where the forms could part: numbers with and without a fraction,
    // a negative position, empty wrapper elements, a characteristic without text, and a rule whose
    // description and comment are child elements.
    const char* xml = R"(<?xml version="1.0"?>
<catalogue id="c" name="Cat" revision="2" library="false" xmlns="http://www.battlescribe.net/schema/catalogueSchema">
  <sharedAssociations><association id="a" name="Leader" min="0"/></sharedAssociations>
  <sharedSelectionEntries>
    <selectionEntry id="e" name="Unit" hidden="false" type="unit">
      <constraints><constraint type="max" value="1.0" field="selections" scope="parent" id="k" shared="true"/></constraints>
      <modifiers><modifier type="set" field="k" value="2.0" position="-1"><repeats/></modifier></modifiers>
      <costs><cost name="pts" typeId="p" value="85"/><cost name="cp" typeId="c" value="0.5"/></costs>
      <profiles><profile id="p" name="P"><characteristics>
        <characteristic name="M" typeId="m">6"</characteristic><characteristic name="T" typeId="t">4</characteristic>
        <characteristic name="E" typeId="e"/></characteristics></profile></profiles>
      <rules><rule id="r" name="R"><description>Text: - Bullet</description><comment>note</comment></rule></rules>
      <associationLinks><associationLink targetId="a"/></associationLinks>
      <categoryLinks/>
    </selectionEntry>
  </sharedSelectionEntries>
</catalogue>)";
    // Both models come from the same text: one directly, the other by way of the test converter
    // and the JSON reader.
    Catalogue fromXml = CatalogueParser::parseCatalogue(xml);
    std::string json = test::xmlTextToJsonText(xml);
    Catalogue fromJson = GameDataFile::catalogueFromText(json, true);
    Diff d = compareCatalogues(fromXml, fromJson);
    // The field comparison gives a readable message, and the == after it can catch differences in
    // members that the comparison does not list.
    EXPECT_TRUE(d.lines.empty()) << d.text() << json;
    EXPECT_TRUE(fromXml == fromJson);
    // The JSON form carries real numbers and booleans, not only text.
    EXPECT_NE(json.find(R"("value":1.0)"), std::string::npos) << json;
    // The search text has no quotes around false, so a boolean written as text would fail here
    // even though both models might still be equal.
    EXPECT_NE(json.find(R"("hidden":false)"), std::string::npos) << json;
    EXPECT_NE(json.find(R"("value":85)"), std::string::npos) << json;

    // A mismatch names the path down to the field.
    SelectionEntry changed = fromJson.sharedSelectionEntries[0];
    // The change is made from the inside out on copies: first the value, then a new profile list,
    // then a new entry list. Each list takes the copy as it is at that moment, so a change made
    // after building the list would not reach it.
    Profile profile = changed.profiles[0];
    profile.characteristics[1].value = "5";
    changed.profiles = SharedList<Profile>({profile});
    fromJson.sharedSelectionEntries = SharedList<SelectionEntry>({changed});
    d = compareCatalogues(fromXml, fromJson);
    // One changed value must give one line, with none added for the profile, entry or list around
    // it. The assertion also stops the test before lines[0] is read from an empty list.
    ASSERT_EQ(d.lines.size(), 1u);
    // Each level adds its part of the path: the catalogue's field name, the index and label from
    // compareItems(), the same again for the profile, then the characteristic's own label and the
    // field.
    EXPECT_EQ(d.lines[0],
              "catalogue.sharedSelectionEntries[0] (id 'e', 'Unit').profiles[0] (id 'p', 'P')"
              ".characteristics[1] ('T').value: '4' (XML) vs '5' (JSON)");
}

// A catalogue's own root entries and force entries (a kill team's operatives and its force) are
// read from either form, the force with its category links.
TEST(GameDataJsonForm, ACataloguesOwnRootEntriesAndForcesReadInBothForms) {
    // The root entry and the force use the unshared lists of the catalogue, and the force's
    // category link carries a constraint of its own, so nested data has to survive the conversion
    // too.
    const char* xml = R"(<?xml version="1.0"?>
<catalogue id="c" name="Kill Team" revision="1" library="false" xmlns="http://www.battlescribe.net/schema/catalogueSchema">
  <forceEntries>
    <forceEntry id="f" name="Angels Kill Team" hidden="false">
      <categoryLinks>
        <categoryLink id="l" name="Operative" targetId="op" primary="false">
          <constraints><constraint type="max" value="5" field="selections" scope="force" id="k" shared="true"/></constraints>
        </categoryLink>
      </categoryLinks>
    </forceEntry>
  </forceEntries>
  <selectionEntries>
    <selectionEntry id="o" name="Sergeant" hidden="false" type="model">
      <categoryLinks><categoryLink id="ol" name="Operative" targetId="op" primary="true"/></categoryLinks>
    </selectionEntry>
  </selectionEntries>
</catalogue>)";
    // The expected values are checked on each form separately, because two readers that both
    // dropped these lists would still agree with each other. The trace tells which form failed.
    for (const bool json : {false, true}) {
        SCOPED_TRACE(json ? "JSON" : "XML");
        const Catalogue c = json ? GameDataFile::catalogueFromText(test::xmlTextToJsonText(xml), true) : CatalogueParser::parseCatalogue(xml);
        // Sizes are asserted before indexing, so a missing item ends the test instead of reading
        // past the list.
        ASSERT_EQ(c.selectionEntries.size(), 1u);
        EXPECT_EQ(c.selectionEntries[0].name, "Sergeant");
        ASSERT_EQ(c.forceEntries.size(), 1u);
        EXPECT_EQ(c.forceEntries[0].name, "Angels Kill Team");
        ASSERT_EQ(c.forceEntries[0].categoryLinks.size(), 1u);
        EXPECT_EQ(c.forceEntries[0].categoryLinks[0].targetId, "op");
        // The catalogue's own entry must not turn up among the shared ones.
        EXPECT_TRUE(c.sharedSelectionEntries.empty());
    }
    EXPECT_TRUE(CatalogueParser::parseCatalogue(xml) == GameDataFile::catalogueFromText(test::xmlTextToJsonText(xml), true));
}

// Reads one real file in both forms and expects the same model.
void expectSameModel(const char* repository, const char* file) {
    SCOPED_TRACE(file);
    TALLYHORN_REQUIRE_GAME_DATA(dir, repository);
    std::string xml = test::readFile(dir / file);
    std::string json = test::xmlTextToJsonText(xml);
    Diff d;
    // The file's extension picks the reader and the comparison: .gst is read as a game system, any
    // other name as a catalogue.
    if (std::string(file).ends_with(".gst")) {
        GameSystem a = GameSystemParser::parseGameSystem(xml);
        GameSystem b = GameDataFile::gameSystemFromText(json, true);
        d = compareGameSystems(a, b);
        // Two empty models would compare equal, so the file must have given at least one shared
        // entry or force for the result to mean anything.
        EXPECT_GT(a.sharedSelectionEntries.size() + a.forceEntries.size(), 0u);
    } else {
        Catalogue a = CatalogueParser::parseCatalogue(xml);
        Catalogue b = GameDataFile::catalogueFromText(json, true);
        d = compareCatalogues(a, b);
        EXPECT_TRUE(a == b);
        // The same guard against two empty models, counting entry links because a catalogue may
        // consist of links without shared entries.
        EXPECT_GT(a.sharedSelectionEntries.size() + a.entryLinks.size(), 0u);
    }
    EXPECT_TRUE(d.lines.empty()) << file << " differs in its JSON form:\n" << d.text();
    // Equal models do not show how the numbers travelled, since a decimal written as text could
    // read back the same. Both files of this repository must therefore give at least one real
    // floating-point number in their JSON.
    if (std::string(repository) == "gaslands") {
        EXPECT_GT(countFloats(nlohmann::ordered_json::parse(json)), 0u) << "decimals should travel as JSON numbers";
    }
}

TEST(GameDataJsonForm, SpaceMarinesCatalogueReadsTheSameInBothForms) {
    expectSameModel("wh40k-10e", "Imperium - Space Marines.cat");
}

// The two calls cover both branches of expectSameModel(): the .cat file goes through the catalogue
// readers, the .gst file through the game system readers.
TEST(GameDataJsonForm, LibraryAndGameSystemReadTheSameInBothForms) {
    expectSameModel("wh40k-10e", "Library - Tyranids.cat");
    expectSameModel("wh40k-10e", "Warhammer 40,000.gst");
}

// The repository name passed here also switches on the check for floating-point numbers, once for
// each file.
TEST(GameDataJsonForm, DecimalNumbersReadTheSameInBothForms) {
    expectSameModel("gaslands", "Gaslands.cat");
    expectSameModel("gaslands", "Gaslands.gst");
}

}  // namespace
}  // namespace tallyhorn
