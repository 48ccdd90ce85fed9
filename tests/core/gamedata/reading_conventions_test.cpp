// The reading conventions every game-data element reader shares: exact flags, integers (with
// the whole-number decimals community data writes), absent versus empty lists, and the list
// exceptions (first `categoryLinks`, first `repeats`, the single cost of an entry link).

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <pugixml.hpp>

#if defined(__unix__)
#include <sys/mman.h>
#endif

#include "core/gamedata/association.h"
#include "core/gamedata/catalogue_parser.h"
#include "core/gamedata/condition.h"
#include "core/gamedata/constraint.h"
#include "core/gamedata/game_system_parser.h"
#include "core/gamedata/modifier.h"
#include "core/gamedata/profile.h"
#include "core/gamedata/rule.h"
#include "core/gamedata/selection_entry.h"
#include "core/gamedata/xml_reading.h"
#include "core/util/format_error.h"

namespace tallyhorn {
namespace {

// One inline fixture: the parsed document and its root element.
struct Xml {
    // The root is a handle into doc's tree, so it can be used only while this Xml lives. The
    // records the readers return are checked after the parse, often with the Xml still in scope.
    pugi::xml_document doc;
    pugi::xml_node root;
    explicit Xml(const std::string& text) {
        // Blank texts between elements are kept as nodes here, so the readers meet them among the
        // children and have to pass over them.
        auto ok = doc.load_string(text.c_str(), pugi::parse_default | pugi::parse_ws_pcdata);
        // EXPECT is used because the ASSERT macros return from the function and cannot stand in a
        // constructor. A fixture that fails to parse is reported with its text and the test goes
        // on.
        EXPECT_TRUE(ok) << ok.description() << " in " << text;
        root = doc.document_element();
    }
};

// No text gives an element without the attribute, while an empty text gives attribute="", and the
// tests below depend on that difference. The text is not escaped, so it must not hold a double
// quote, an ampersand or a less-than sign.
std::string withAttribute(const std::string& element, const char* attribute, const std::optional<std::string>& text) {
    if (!text) return "<" + element + "/>";
    return "<" + element + " " + attribute + "=\"" + *text + "\"/>";
}

// Runs each flag reader against the same texts, so that a reader with a looser comparison of its
// own shows up under its element and attribute name.
TEST(GameDataReading, FlagsAreTrueOnlyForExactLowerCaseTrue) {
    struct Reader {
        const char* element;
        const char* attribute;
        // Hides the record type behind one signature, so that a single loop can check fields of
        // different records.
        std::function<bool(const pugi::xml_node&)> read;
    };
    const std::vector<Reader> readers = {
        {"selectionEntry", "hidden", [](const pugi::xml_node& e) { return CatalogueParser::parseSelectionEntry(e).hidden; }},
        {"selectionEntryGroup", "hidden",
         [](const pugi::xml_node& e) { return CatalogueParser::parseSelectionEntryGroup(e).hidden; }},
        {"entryLink", "collective", [](const pugi::xml_node& e) { return parseEntryLink(e).collective; }},
        {"entryLink", "import", [](const pugi::xml_node& e) { return parseEntryLink(e).import; }},
        {"categoryLink", "primary", [](const pugi::xml_node& e) { return CategoryLink::fromXml(e).primary; }},
        {"constraint", "shared", [](const pugi::xml_node& e) { return Constraint::fromXml(e).shared; }},
        {"condition", "queryFromSelf", [](const pugi::xml_node& e) { return Condition::fromXml(e).queryFromSelf; }},
        {"repeat", "roundUp", [](const pugi::xml_node& e) { return Repeat::fromXml(e).roundUp; }},
        {"profile", "hidden", [](const pugi::xml_node& e) { return Profile::fromXml(e).hidden; }},
        {"rule", "hidden", [](const pugi::xml_node& e) { return Rule::fromXml(e).hidden; }},
        {"infoLink", "hidden", [](const pugi::xml_node& e) { return InfoLink::fromXml(e).hidden; }},
    };
    // The texts miss "true" by case, by a blank on either side, or by length. The entries "t",
    // "tru" and "truetrue" would catch a comparison that looks at a prefix or leaves out the
    // length.
    const std::vector<std::pair<std::optional<std::string>, bool>> texts = {
        {"true", true}, {"True", false}, {"TRUE", false}, {" true", false}, {"true ", false},
        {"1", false},   {"yes", false},  {"", false},     {"false", false}, {std::nullopt, false},
        {"tru", false}, {"t", false},    {"truetrue", false},
    };
    for (const auto& reader : readers) {
        for (const auto& [text, expected] : texts) {
            Xml x(withAttribute(reader.element, reader.attribute, text));
            EXPECT_EQ(reader.read(x.root), expected)
                << reader.element << " " << reader.attribute << "=" << (text ? "\"" + *text + "\"" : "(absent)");
        }
    }
}

// An integer is an optional sign and digits, optionally followed by a dot and zeros: "3.00" reads
// 3. "1.5" is not rounded, "1." and ".0" lack digits on one side, and blanks, exponents or
// trailing characters spoil the whole text. Whatever cannot be read takes the default of that
// field.
TEST(GameDataReading, IntegersReadWholeDecimalsAndOtherwiseTakeTheDefault) {
    struct Reader {
        const char* element;
        const char* attribute;
        // What the field reads when the attribute is missing or unreadable. It is 1 for an
        // association's min and for the repeats of a local condition group, and 0 for the other
        // readers listed here.
        std::int64_t fallback;
        std::function<std::int64_t(const pugi::xml_node&)> read;
    };
    const std::vector<Reader> readers = {
        {"constraint", "value", 0, [](const pugi::xml_node& e) { return Constraint::fromXml(e).value; }},
        {"condition", "value", 0, [](const pugi::xml_node& e) { return Condition::fromXml(e).value; }},
        {"repeat", "value", 0, [](const pugi::xml_node& e) { return Repeat::fromXml(e).value; }},
        {"entryLink", "number", 0, [](const pugi::xml_node& e) { return parseEntryLink(e).number; }},
        {"association", "min", 1, [](const pugi::xml_node& e) { return Association::fromXml(e).min; }},
        {"localConditionGroup", "repeats", 1,
         [](const pugi::xml_node& e) { return LocalConditionGroup::fromXml(e).repeats; }},
        {"localConditionGroup", "value", 0,
         [](const pugi::xml_node& e) { return LocalConditionGroup::fromXml(e).value; }},
    };
    // nullopt: the reader's default.
    const std::vector<std::pair<std::optional<std::string>, std::optional<std::int64_t>>> texts = {
        {"3", 3},
        {"0", 0},
        {"-2", -2},
        {"1.0", 1},
        {"-1.0", -1},
        {"20.0", 20},
        {"3.00", 3},
        {"9223372036854775807", INT64_MAX},
        {"1.5", std::nullopt},
        {"2.01", std::nullopt},
        {"1.", std::nullopt},
        {".0", std::nullopt},
        {"1e3", std::nullopt},
        {"x", std::nullopt},
        {"3x", std::nullopt},
        {"", std::nullopt},
        {"-", std::nullopt},
        {"9223372036854775808", std::nullopt},
        {std::nullopt, std::nullopt},
        {"+5", 5},
        {"-0", 0},
        {"007", 7},
        {"123456789012345678", 123456789012345678},
        {"1234567890123456789", 1234567890123456789},
        {"99999999999999999999", std::nullopt},
        {"-9223372036854775808", INT64_MIN},
        {"-9223372036854775809", std::nullopt},
        {"12 ", std::nullopt},
        {" 12", std::nullopt},
        {"12-", std::nullopt},
    };
    // The largest and smallest 64-bit values are read exactly, and one step beyond either gives
    // the default, neither clamped nor wrapped. For "1.5" this loop expects 0 from a constraint's
    // value but 1 from an association's min, whereas "0" has to give 0 from both.
    for (const auto& reader : readers) {
        for (const auto& [text, expected] : texts) {
            Xml x(withAttribute(reader.element, reader.attribute, text));
            EXPECT_EQ(reader.read(x.root), expected.value_or(reader.fallback))
                << reader.element << " " << reader.attribute << "=" << (text ? "\"" + *text + "\"" : "(absent)");
        }
    }
}

// Position follows the same integer rule, "2.0" reading as 2, but it has no default number. A
// caller can therefore tell position 0 from a missing or unreadable position.
TEST(GameDataReading, ModifierPositionIsAbsentUnlessAnInteger) {
    const std::vector<std::pair<std::optional<std::string>, std::optional<std::int64_t>>> cases = {
        {"2", 2}, {"2.0", 2}, {"0", 0}, {"x", std::nullopt}, {"", std::nullopt}, {"1.5", std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        Xml x(withAttribute("modifier", "position", text));
        EXPECT_EQ(Modifier::fromXml(x.root).position, expected) << (text ? *text : "(absent)");
    }
}

TEST(GameDataReading, ModifierOptionalTextsAreAbsentOnlyWithoutTheAttribute) {
    Xml none(R"(<modifier type="set" value="1" field="hidden"/>)");
    // These optional fields are set by the presence of the attribute and not by its content. The
    // second fixture writes affects="" and expects a present, empty text where this one expects
    // nothing.
    Modifier m = Modifier::fromXml(none.root);
    EXPECT_EQ(m.type, "set");
    EXPECT_EQ(m.value, "1");
    EXPECT_EQ(m.field, "hidden");
    EXPECT_FALSE(m.affects);
    EXPECT_FALSE(m.scope);
    EXPECT_FALSE(m.join);
    EXPECT_FALSE(m.arg);
    EXPECT_FALSE(m.skipIfPresent);
    EXPECT_TRUE(m.conditions.empty());
    EXPECT_TRUE(m.conditionGroups.empty());

    Xml given(R"(<modifier affects="" scope="force" join=", " arg="x" skipIfPresent="Y"/>)");
    // Assigning to m replaces the whole record, so the type and value read from the first fixture
    // must be gone, and both are checked as empty at the end.
    m = Modifier::fromXml(given.root);
    EXPECT_EQ(m.affects, std::optional<std::string>(""));
    EXPECT_EQ(m.scope, std::optional<std::string>("force"));
    EXPECT_EQ(m.join, std::optional<std::string>(", "));
    EXPECT_EQ(m.arg, std::optional<std::string>("x"));
    EXPECT_EQ(m.skipIfPresent, std::optional<std::string>("Y"));
    // Missing text attributes read as the empty text.
    EXPECT_EQ(m.type, "");
    EXPECT_EQ(m.value, "");
}

// Repeats are an exception to the joining of wrappers. No wrapper gives an absent list, an empty
// wrapper a present and empty one, and with several wrappers the first is read alone, so childId
// "c" never appears.
TEST(GameDataReading, ModifierRepeatsComeFromTheFirstRepeatsChildOnly) {
    Xml none("<modifier/>");
    EXPECT_TRUE(Modifier::fromXml(none.root).repeats.isAbsent());

    Xml empty("<modifier><repeats/></modifier>");
    auto repeats = Modifier::fromXml(empty.root).repeats;
    EXPECT_TRUE(repeats.isPresent());
    EXPECT_TRUE(repeats.empty());

    Xml two(R"(<modifier>
        <repeats><repeat value="2" childId="a"/><repeat value="3" childId="b"/></repeats>
        <repeats><repeat value="4" childId="c"/></repeats>
      </modifier>)");
    repeats = Modifier::fromXml(two.root).repeats;
    ASSERT_EQ(repeats.size(), 2u);
    EXPECT_EQ(repeats[0].childId, "a");
    EXPECT_EQ(repeats[1].childId, "b");

    // Each wrapper holds one repeat, so a joined list would have two items. The size of 1 shows
    // that modifier groups follow the same first-wrapper rule as modifiers.
    Xml group(R"(<modifierGroup><repeats><repeat value="1"/></repeats><repeats><repeat/></repeats></modifierGroup>)");
    EXPECT_EQ(ModifierGroup::fromXml(group.root).repeats.size(), 1u);
    Xml groupNone("<modifierGroup/>");
    EXPECT_TRUE(ModifierGroup::fromXml(groupNone.root).repeats.isAbsent());
    EXPECT_FALSE(ModifierGroup::fromXml(groupNone.root).type);
}

// The default of true applies only when the attribute is missing. Once it is written, the
// exact-flag rule decides, so "", "TRUE" and "False" are all false.
TEST(GameDataReading, RepeatCountsChildSelectionsUnlessTheDataSaysOtherwise) {
    const std::vector<std::pair<std::optional<std::string>, bool>> cases = {
        {std::nullopt, true}, {"true", true}, {"false", false}, {"False", false}, {"TRUE", false}, {"", false},
    };
    for (const auto& [text, expected] : cases) {
        Xml x(withAttribute("repeat", "includeChildSelections", text));
        EXPECT_EQ(Repeat::fromXml(x.root).includeChildSelections, expected) << (text ? *text : "(absent)");
    }
    // Conditions and constraints have no such default.
    Xml condition("<condition/>");
    EXPECT_FALSE(Condition::fromXml(condition.root).includeChildSelections);
    Xml constraint("<constraint/>");
    // The field of a constraint is an optional flag, so the expected value is a present false and
    // not an empty optional.
    EXPECT_EQ(Constraint::fromXml(constraint.root).includeChildSelections, std::optional<bool>(false));
}

// Wrappers of the same name are joined in document order even with other lists between them.
// Inside a wrapper, items with another name are passed over: the comment element and the wrongly
// cased Constraint add nothing, so three modifiers, two constraints and three costs remain.
TEST(GameDataReading, ListsJoinEveryWrapperInDocumentOrderAndSkipOtherNames) {
    Xml x(R"(<selectionEntry id="e">
        <modifiers><modifier field="a"/><comment>not a modifier</comment><modifier field="b"/></modifiers>
        <constraints><constraint id="c1"/></constraints>
        <modifiers><modifier field="c"/></modifiers>
        <costs><cost name="pts" typeId="p" value="10"/></costs>
        <constraints><constraint id="c2"/><Constraint id="wrong case"/></constraints>
        <costs><cost name="cp" typeId="c" value="1"/><cost name="x" typeId="x" value="2"/></costs>
      </selectionEntry>)");
    auto entry = CatalogueParser::parseSelectionEntry(x.root);
    // The size is asserted, not just expected, because the lines after it index into the list and
    // must not run when items are missing.
    ASSERT_EQ(entry.modifiers.size(), 3u);
    EXPECT_EQ(entry.modifiers[0].field, "a");
    EXPECT_EQ(entry.modifiers[1].field, "b");
    EXPECT_EQ(entry.modifiers[2].field, "c");
    ASSERT_EQ(entry.constraints.size(), 2u);
    EXPECT_EQ(entry.constraints[0].id, "c1");
    EXPECT_EQ(entry.constraints[1].id, "c2");
    ASSERT_EQ(entry.costs.size(), 3u);
    // A cost keeps its value as text, so "10" is compared as a string and no number parsing takes
    // part.
    EXPECT_EQ(entry.costs[0], (Cost{"pts", "p", "10"}));
    EXPECT_EQ(entry.costs[1], (Cost{"cp", "c", "1"}));
    EXPECT_EQ(entry.costs[2], (Cost{"x", "x", "2"}));
}

// Both fixtures inside fail for a different reason: one modifier has its wrapper but lies below a
// comment element, the other is a direct child but has no modifiers wrapper around it.
TEST(GameDataReading, ChildrenAreReadOnlyOneLevelDown) {
    // A modifier nested below an unrelated element is not the entry's modifier.
    Xml x(R"(<selectionEntry>
        <comment><modifiers><modifier field="deep"/></modifiers></comment>
        <modifier field="bare"/>
      </selectionEntry>)");
    EXPECT_TRUE(CatalogueParser::parseSelectionEntry(x.root).modifiers.empty());
}

// For entries and groups, a missing wrapper and an empty one are different answers, absent against
// present and empty. An emptiness check alone cannot tell them apart, which is why isAbsent and
// isPresent are used.
TEST(GameDataReading, CategoryLinksOfEntriesAndGroupsAreAbsentWithoutTheWrapper) {
    Xml entry("<selectionEntry/>");
    EXPECT_TRUE(CatalogueParser::parseSelectionEntry(entry.root).categoryLinks.isAbsent());
    Xml group("<selectionEntryGroup/>");
    EXPECT_TRUE(CatalogueParser::parseSelectionEntryGroup(group.root).categoryLinks.isAbsent());

    Xml emptyEntry("<selectionEntry><categoryLinks/></selectionEntry>");
    auto links = CatalogueParser::parseSelectionEntry(emptyEntry.root).categoryLinks;
    EXPECT_TRUE(links.isPresent());
    EXPECT_TRUE(links.empty());

    // An entry link always has a list.
    Xml link("<entryLink/>");
    links = parseEntryLink(link.root).categoryLinks;
    EXPECT_TRUE(links.isPresent());
    EXPECT_TRUE(links.empty());
}

// The same children are read through three readers that each have their own road to category
// links. The link "l3" stands in a second wrapper, so a reader that joins wrappers would report
// three links.
TEST(GameDataReading, OnlyTheFirstCategoryLinksChildCounts) {
    const char* body = R"(
        <categoryLinks>
          <categoryLink targetId="t1" id="l1" primary="true" name="First"/>
          <categoryLink targetId="t2" id="l2" name="Second"/>
        </categoryLinks>
        <categoryLinks><categoryLink targetId="t3" id="l3" name="Third"/></categoryLinks>)";
    for (const char* element : {"selectionEntry", "selectionEntryGroup", "entryLink"}) {
        Xml x(std::string("<") + element + ">" + body + "</" + element + ">");
        SharedList<CategoryLink> links;
        // The element name is turned into a std::string before comparing, since == between two
        // char pointers would compare addresses and not the letters.
        if (std::string(element) == "selectionEntry")
            links = CatalogueParser::parseSelectionEntry(x.root).categoryLinks;
        else if (std::string(element) == "selectionEntryGroup")
            links = CatalogueParser::parseSelectionEntryGroup(x.root).categoryLinks;
        else
            links = parseEntryLink(x.root).categoryLinks;
        ASSERT_EQ(links.size(), 2u) << element;
        EXPECT_EQ(links[0], (CategoryLink{"t1", "l1", true, "First"})) << element;
        // The second link has no primary attribute and so reads false, while the first one's
        // "true" is taken.
        EXPECT_EQ(links[1], (CategoryLink{"t2", "l2", false, "Second"})) << element;
    }
}

// An entry link keeps its costs twice: the list joins the wrappers as usual, while the single cost
// looks at the first wrapper alone. They can disagree, as the second fixture shows with one listed
// cost and no single cost.
TEST(GameDataReading, EntryLinkCostIsTheFirstCostOfTheFirstCostsChild) {
    Xml two(R"(<entryLink><costs><cost name="pts" typeId="p" value="85"/><cost name="cp" typeId="c" value="1"/></costs></entryLink>)");
    EntryLink link = parseEntryLink(two.root);
    // Asserted because the next line dereferences the optional.
    ASSERT_TRUE(link.cost);
    EXPECT_EQ(*link.cost, (Cost{"pts", "p", "85"}));
    ASSERT_EQ(link.costs.size(), 2u);
    EXPECT_EQ(link.costs[1], (Cost{"cp", "c", "1"}));

    // The first wrapper is empty: no single cost, though the second wrapper's cost is listed.
    Xml emptyFirst(R"(<entryLink><costs/><costs><cost name="pts" typeId="p" value="5"/></costs></entryLink>)");
    link = parseEntryLink(emptyFirst.root);
    EXPECT_FALSE(link.cost);
    EXPECT_EQ(link.costs.size(), 1u);

    Xml none("<entryLink/>");
    link = parseEntryLink(none.root);
    EXPECT_FALSE(link.cost);
    EXPECT_TRUE(link.costs.empty());
}

// One fixture fills the attributes and one item of each nested list, so a list that is dropped or
// stored in the wrong field shows. The number "3.0" goes through the whole-decimal rule and reads
// 3.
TEST(GameDataReading, EntryLinkReadsItsAttributesAndNestedTree) {
    Xml x(R"(<entryLink id="l" name="Link" hidden="true" collective="true" import="true" targetId="t"
                       type="selectionEntry" number="3.0">
        <entryLinks><entryLink id="inner" targetId="t2" type="selectionEntryGroup"/></entryLinks>
        <profiles><profile id="p" name="P"/></profiles>
        <selectionEntries><selectionEntry id="se"/></selectionEntries>
        <selectionEntryGroups><selectionEntryGroup id="sg"/></selectionEntryGroups>
        <modifierGroups><modifierGroup type="and"><modifiers><modifier field="f"/></modifiers></modifierGroup></modifierGroups>
        <associations><association id="a" name="A"/></associations>
        <associationLinks><associationLink id="al" name="AL" targetId="x" type="leader" hidden="true"/></associationLinks>
      </entryLink>)");
    EntryLink link = parseEntryLink(x.root);
    EXPECT_EQ(link.id, "l");
    EXPECT_EQ(link.name, "Link");
    EXPECT_TRUE(link.hidden);
    EXPECT_TRUE(link.collective);
    EXPECT_TRUE(link.import);
    EXPECT_EQ(link.targetId, "t");
    EXPECT_EQ(link.type, "selectionEntry");
    EXPECT_EQ(link.number, 3);
    // The inner link has gone through the same reader as the outer one, so its own attributes are
    // set in full and not just its id.
    ASSERT_EQ(link.entryLinks.size(), 1u);
    EXPECT_EQ(link.entryLinks[0].id, "inner");
    EXPECT_EQ(link.entryLinks[0].type, "selectionEntryGroup");
    ASSERT_EQ(link.profiles.size(), 1u);
    EXPECT_EQ(link.profiles[0].id, "p");
    ASSERT_EQ(link.selectionEntries.size(), 1u);
    EXPECT_EQ(link.selectionEntries[0].id, "se");
    ASSERT_EQ(link.selectionEntryGroups.size(), 1u);
    EXPECT_EQ(link.selectionEntryGroups[0].id, "sg");
    ASSERT_EQ(link.modifierGroups.size(), 1u);
    EXPECT_EQ(link.modifierGroups[0].type, std::optional<std::string>("and"));
    ASSERT_EQ(link.associations.size(), 1u);
    EXPECT_EQ(link.associations[0].id, "a");
    ASSERT_EQ(link.associationLinks.size(), 1u);
    // The record is compared with four fields. The hidden attribute written on the association
    // link has no counterpart among them and changes nothing.
    EXPECT_EQ(link.associationLinks[0], (AssociationLink{"al", "AL", "x", "leader"}));
}

// A link's import reads two ways: taken only for an exact "true", declined only for an exact
// "false"; anything else, or no attribute, is neither. A repeated attribute reads its first.
TEST(GameDataReading, EntryLinkImportIsTakenOrDeclinedOnlyByExactWords) {
    // Import and declined are two flags and not one, because there are three outcomes: taken,
    // declined, and neither. For "False" or "fals" both stay false.
    struct Case {
        const char* attributes;
        bool import;
        bool declined;
    };
    // "fals", "falsee" and "false " guard the comparison against prefixes and trailing characters.
    // In the last two cases both words are written, and the first one settles both flags.
    const std::vector<Case> cases{
        {"", false, false},
        {R"(import="true")", true, false},
        {R"(import="false")", false, true},
        {R"(import="False")", false, false},
        {R"(import="false ")", false, false},
        {R"(import="fals")", false, false},
        {R"(import="falsee")", false, false},
        {R"(import="")", false, false},
        {R"(import="false" import="true")", false, true},
        {R"(import="true" import="false")", true, false},
    };
    for (const auto& c : cases) {
        Xml x(std::string("<entryLink id=\"l\" ") + c.attributes + "/>");
        const EntryLink link = parseEntryLink(x.root);
        EXPECT_EQ(link.import, c.import) << c.attributes;
        EXPECT_EQ(link.importDeclined, c.declined) << c.attributes;
    }
}

// Association lists differ from category links and repeats here: an empty wrapper still gives an
// absent list. The list becomes present only once an item has been found.
TEST(GameDataReading, AssociationListsAreAbsentWhenNothingIsFound) {
    for (const char* body : {"", "<associations/>", "<associationLinks/>", "<associations/><associationLinks/>"}) {
        Xml entry(std::string("<selectionEntry>") + body + "</selectionEntry>");
        auto e = CatalogueParser::parseSelectionEntry(entry.root);
        EXPECT_TRUE(e.associations.isAbsent()) << body;
        EXPECT_TRUE(e.associationLinks.isAbsent()) << body;
        Xml link(std::string("<entryLink>") + body + "</entryLink>");
        auto l = parseEntryLink(link.root);
        EXPECT_TRUE(l.associations.isAbsent()) << body;
        EXPECT_TRUE(l.associationLinks.isAbsent()) << body;
    }
    // The parent element's name does not matter to parseAll, which looks at the children. It joins
    // both wrappers, so "b" is the second item.
    Xml two(R"(<x><associations><association id="a"/></associations><associations><association id="b"/></associations></x>)");
    auto all = Association::parseAll(two.root);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[1].id, "b");
    Xml shared(R"(<x><sharedAssociations><association id="s"/></sharedAssociations></x>)");
    EXPECT_EQ(Association::parseShared(shared.root).size(), 1u);
    // The two readers look for different wrapper names, so plain associations are not reported as
    // shared ones.
    EXPECT_TRUE(Association::parseShared(two.root).isAbsent());
}

// The min of 0 is written out because the default is 1, which proves the attribute was read. The
// max and childName attributes are in the fixture to show that they do not disturb the other
// fields.
TEST(GameDataReading, AssociationReadsItsFieldsAndIgnoresMax) {
    Xml x(R"(<association id="a" name="Leader" label="Bodyguard" min="0" max="3" scope="force" childId="model"
                         includeChildSelections="true" action="attach" childName="ignored">
        <conditions><condition childId="c"/></conditions>
        <conditionGroups><conditionGroup type="or"/></conditionGroups>
      </association>)");
    Association a = Association::fromXml(x.root);
    EXPECT_EQ(a.id, "a");
    EXPECT_EQ(a.name, "Leader");
    EXPECT_EQ(a.label, "Bodyguard");
    EXPECT_EQ(a.min, 0);
    EXPECT_EQ(a.scope, "force");
    EXPECT_EQ(a.childId, "model");
    // The test for any model is by the exact childId "model". The last fixture's "Model" is taken
    // as an ordinary id.
    EXPECT_TRUE(a.targetsAnyModel());
    EXPECT_TRUE(a.includeChildSelections);
    EXPECT_EQ(a.action, "attach");
    ASSERT_EQ(a.conditions.size(), 1u);
    ASSERT_EQ(a.conditionGroups.size(), 1u);
    EXPECT_EQ(a.conditionGroups[0].type, "or");

    Xml category(R"(<association childId="Model"/>)");
    EXPECT_FALSE(Association::fromXml(category.root).targetsAnyModel());
}

// Three condition groups lie inside each other, and each level is checked for its own conditions
// alone. The middle one has none, so a condition that slipped up or down a level would make a size
// wrong.
TEST(GameDataReading, ConditionGroupsNestToAnyDepth) {
    Xml x(R"(<modifier>
        <conditionGroups><conditionGroup type="and">
          <conditions><condition childId="level1"/></conditions>
          <conditionGroups><conditionGroup type="or">
            <conditionGroups><conditionGroup type="and">
              <conditions><condition field="selections" scope="parent" value="2.0" childId="level3"
                                     type="atLeast" includeChildSelections="true" queryFromSelf="true"
                                     traverseAssociationGroup="true" percentValue="true"/></conditions>
              <localConditionGroups>
                <localConditionGroup type="atLeast" value="1" scope="unit" field="selections" includeChildSelections="true">
                  <conditions><condition childId="local"/></conditions>
                </localConditionGroup>
              </localConditionGroups>
            </conditionGroup></conditionGroups>
          </conditionGroup></conditionGroups>
        </conditionGroup></conditionGroups>
      </modifier>)");
    Modifier m = Modifier::fromXml(x.root);
    ASSERT_EQ(m.conditionGroups.size(), 1u);
    // The names level1 to level3 are references into m, which has to stay alive and unchanged
    // while they are used.
    const ConditionGroup& level1 = m.conditionGroups[0];
    EXPECT_EQ(level1.type, "and");
    ASSERT_EQ(level1.conditions.size(), 1u);
    EXPECT_EQ(level1.conditions[0].childId, "level1");
    ASSERT_EQ(level1.conditionGroups.size(), 1u);
    const ConditionGroup& level2 = level1.conditionGroups[0];
    EXPECT_EQ(level2.type, "or");
    EXPECT_TRUE(level2.conditions.empty());
    ASSERT_EQ(level2.conditionGroups.size(), 1u);
    const ConditionGroup& level3 = level2.conditionGroups[0];
    ASSERT_EQ(level3.conditions.size(), 1u);
    const Condition& c = level3.conditions[0];
    EXPECT_EQ(c.field, "selections");
    EXPECT_EQ(c.scope, "parent");
    // Written "2.0" in the fixture, so the whole-decimal rule holds at this depth too.
    EXPECT_EQ(c.value, 2);
    EXPECT_EQ(c.childId, "level3");
    EXPECT_EQ(c.type, "atLeast");
    EXPECT_TRUE(c.includeChildSelections);
    EXPECT_TRUE(c.queryFromSelf);
    EXPECT_TRUE(c.traverseAssociationGroup);
    ASSERT_EQ(level3.localConditionGroups.size(), 1u);
    const LocalConditionGroup& local = level3.localConditionGroups[0];
    EXPECT_EQ(local.type, "atLeast");
    EXPECT_EQ(local.value, 1);
    EXPECT_EQ(local.scope, "unit");
    EXPECT_EQ(local.field, "selections");
    // The fixture writes no repeats attribute, so this is the default of 1 and not 0.
    EXPECT_EQ(local.repeats, 1);
    EXPECT_TRUE(local.includeChildSelections);
    ASSERT_EQ(local.conditions.size(), 1u);
    EXPECT_EQ(local.conditions[0].childId, "local");
}

// The inner modifier group is dropped altogether: its modifier does not join the outer group's
// list, which keeps just the one with field "own". The outer group's conditions and condition
// groups are read as usual.
TEST(GameDataReading, ModifierGroupsDoNotNest) {
    Xml x(R"(<selectionEntry>
        <modifierGroups>
          <modifierGroup type="and">
            <conditions><condition childId="c"/></conditions>
            <conditionGroups><conditionGroup type="or"/></conditionGroups>
            <modifiers><modifier field="own"/></modifiers>
            <modifierGroups><modifierGroup><modifiers><modifier field="nested"/></modifiers></modifierGroup></modifierGroups>
          </modifierGroup>
        </modifierGroups>
      </selectionEntry>)");
    auto groups = CatalogueParser::parseSelectionEntry(x.root).modifierGroups;
    ASSERT_EQ(groups.size(), 1u);
    ASSERT_EQ(groups[0].modifiers.size(), 1u);
    EXPECT_EQ(groups[0].modifiers[0].field, "own");
    EXPECT_EQ(groups[0].conditions.size(), 1u);
    EXPECT_EQ(groups[0].conditionGroups.size(), 1u);
}

TEST(GameDataReading, ConstraintReadsEveryField) {
    Xml x(R"(<constraint type="max" value="-1.0" field="selections" scope="roster" shared="true" id="c"
                        includeChildSelections="true" automatic="true" childId="ch" childName="Name"
                        includeChildForces="true" message="Too many" traverseAssociationGroup="true"/>)");
    Constraint c = Constraint::fromXml(x.root);
    // The constructor takes the first six fields and the rest are assigned, then the whole records
    // are compared at once. The value "-1.0" has to read as -1, sign included.
    Constraint expected("max", -1, "selections", "roster", true, "c");
    expected.includeChildSelections = true;
    expected.automatic = true;
    expected.childId = "ch";
    expected.childName = "Name";
    expected.includeChildForces = true;
    expected.message = "Too many";
    expected.traverseAssociationGroup = true;
    EXPECT_EQ(c, expected);
}

// The text is gathered from everything below the first description, markup included: "First ",
// "bold" and " text" become one string. A second description is ignored, and a rule without one
// gets the empty text.
TEST(GameDataReading, RuleDescriptionComesFromTheFirstDescriptionChild) {
    Xml none(R"(<rule id="r" name="R"/>)");
    EXPECT_EQ(Rule::fromXml(none.root).description, "");

    Xml two(R"(<rule><description>First <b>bold</b> text</description><description>Second</description></rule>)");
    EXPECT_EQ(Rule::fromXml(two.root).description, "First bold text");

    // Descriptions are not trimmed, so leading blanks and the final line break are part of the
    // expected value.
    Xml blanks("<rule><description>  padded\n</description></rule>");
    EXPECT_EQ(Rule::fromXml(blanks.root).description, "  padded\n");

    Xml full(R"(<rule id="r" name="R" hidden="true">
        <modifiers><modifier field="name"/></modifiers>
        <modifierGroups><modifierGroup><modifiers><modifier field="x"/></modifiers></modifierGroup></modifierGroups>
      </rule>)");
    Rule r = Rule::fromXml(full.root);
    EXPECT_EQ(r.id, "r");
    EXPECT_EQ(r.name, "R");
    EXPECT_TRUE(r.hidden);
    EXPECT_EQ(r.modifiers.size(), 1u);
    EXPECT_EQ(r.modifierGroups.size(), 1u);
}

// Groups nest through the same reader, here three deep, and a profile stays with the group that
// directly holds it. The info link is passed over and leaves the other lists as they are.
TEST(GameDataReading, InfoGroupKeepsProfilesAndNestedGroupsButNotInfoLinks) {
    Xml x(R"(<infoGroup id="g" name="G" hidden="true">
        <infoLinks><infoLink id="il" targetId="t" type="profile"/></infoLinks>
        <profiles><profile id="p1"/></profiles>
        <infoGroups><infoGroup id="g2"><infoGroups><infoGroup id="g3"><profiles><profile id="p3"/></profiles></infoGroup></infoGroups></infoGroup></infoGroups>
        <modifiers><modifier field="hidden"/></modifiers>
      </infoGroup>)");
    InfoGroup g = InfoGroup::fromXml(x.root);
    EXPECT_EQ(g.id, "g");
    EXPECT_EQ(g.name, "G");
    EXPECT_TRUE(g.hidden);
    ASSERT_EQ(g.profiles.size(), 1u);
    EXPECT_EQ(g.profiles[0].id, "p1");
    EXPECT_EQ(g.modifiers.size(), 1u);
    ASSERT_EQ(g.infoGroups.size(), 1u);
    ASSERT_EQ(g.infoGroups[0].infoGroups.size(), 1u);
    ASSERT_EQ(g.infoGroups[0].infoGroups[0].profiles.size(), 1u);
    EXPECT_EQ(g.infoGroups[0].infoGroups[0].profiles[0].id, "p3");
    EXPECT_TRUE(g.infoGroups[0].infoGroups[0].infoGroups.empty());
}

TEST(GameDataReading, InfoLinkReadsItsFieldsAndModifiers) {
    Xml x(R"(<infoLink name="N" hidden="true" type="rule" id="i" targetId="t">
        <modifiers><modifier type="append" field="name" value="[x]"/></modifiers>
        <modifierGroups><modifierGroup><modifiers><modifier/></modifiers></modifierGroup></modifierGroups>
      </infoLink>)");
    InfoLink l = InfoLink::fromXml(x.root);
    EXPECT_EQ(l.name, "N");
    EXPECT_TRUE(l.hidden);
    EXPECT_EQ(l.type, "rule");
    EXPECT_EQ(l.id, "i");
    EXPECT_EQ(l.targetId, "t");
    // The fixture has a second modifier inside a modifier group. A size of 1 shows that it is not
    // mixed into the link's own modifiers.
    ASSERT_EQ(l.modifiers.size(), 1u);
    EXPECT_EQ(l.modifiers[0].value, "[x]");
}

// The dumped text is compared, so both the key order and the kind of each value count: a cost's
// value is a JSON string, while primary and hidden are JSON booleans.
TEST(GameDataReading, RecordJsonFormsKeepTheirKeyOrder) {
    EXPECT_EQ((Cost{"pts", "p", "85"}).toJson().dump(), R"({"name":"pts","typeId":"p","value":"85"})");
    EXPECT_EQ((CategoryLink{"t", "l", true, "HQ"}).toJson().dump(),
              R"({"targetId":"t","id":"l","primary":true,"name":"HQ"})");
    CategoryEntry category{"c", "Battleline", false};
    EXPECT_EQ(category.toJson().dump(), R"({"id":"c","name":"Battleline","hidden":false})");
}

// The readers take each attribute in one pass; a name written twice must still read as a look-up
// by name reads it: the first occurrence counts.
TEST(GameDataReading, RepeatedAttributesReadTheirFirstOccurrence) {
    // pugixml keeps both attributes of a repeated name, so a reader that walks them must not let a
    // later one overwrite an earlier one. Here "second" and hidden="false" come later and have to
    // lose.
    Xml entry(R"(<selectionEntry id="first" name="A" id="second" hidden="true" hidden="false" type="unit"/>)");
    SelectionEntry e = CatalogueParser::parseSelectionEntry(entry.root);
    EXPECT_EQ(e.id, "first");
    EXPECT_TRUE(e.hidden);
    // The second position is not an integer. It must neither clear the 2 already read nor make the
    // field absent.
    Xml modifier(R"(<modifier type="set" position="2" position="x" affects="a" affects="b"/>)");
    Modifier m = Modifier::fromXml(modifier.root);
    EXPECT_EQ(m.position, std::optional<std::int64_t>(2));
    EXPECT_EQ(m.affects, std::optional<std::string>("a"));
    // The default is true and the later attribute says true, so only a reader that holds on to the
    // first occurrence gives false.
    Xml repeat(R"(<repeat includeChildSelections="false" includeChildSelections="true"/>)");
    EXPECT_FALSE(Repeat::fromXml(repeat.root).includeChildSelections);
}

// A group's type, read in the pass over its attributes: the first of a repeated one counts, and a
// modifier group tells an empty type from none (a condition group reads both as "").
TEST(GameDataReading, GroupTypesReadTheFirstAndTellEmptyFromAbsent) {
    // Both kinds of group read the same attribute text but keep it differently: an optional text
    // for the modifier group, a plain text for the condition group.
    struct Case {
        const char* attributes;
        std::optional<std::string> modifierGroup;
        std::string conditionGroup;
    };
    // The case with type="" before type="and" is the telling one. A reader that takes an empty
    // text to mean "not seen yet" would go on and pick up "and".
    const std::vector<Case> cases{
        {"", std::nullopt, ""},
        {R"(type="")", "", ""},
        {R"(type="and")", "and", "and"},
        {R"(type="or" type="and")", "or", "or"},
        {R"(type="" type="and")", "", ""},
        {R"(types="and" Type="or")", std::nullopt, ""},
        {R"(id="g" type="or")", "or", "or"},
    };
    for (const auto& c : cases) {
        Xml m(std::string("<modifierGroup ") + c.attributes + "/>");
        EXPECT_EQ(ModifierGroup::fromXml(m.root).type, c.modifierGroup) << c.attributes;
        Xml g(std::string("<conditionGroup ") + c.attributes + "/>");
        EXPECT_EQ(ConditionGroup::fromXml(g.root).type, c.conditionGroup) << c.attributes;
    }
}

// Names are read exactly: a prefix, an extension or another case of a known attribute or
// wrapper name is skipped, wherever it stands among the others.
TEST(GameDataReading, OnlyExactNamesAreRead) {
    // The entries count covers wrapper names and the id covers attribute names, so one table
    // checks both kinds of exact match.
    struct Case {
        const char* xml;
        const char* id;
        std::size_t entries;
    };
    // Around id stand a prefix (i), an extension (idx) and another case (ID), before and after the
    // right name. The wrappers get a shortened and a lengthened name, and in the last case the
    // real wrapper follows a false one and must still be found.
    const Case cases[] = {
        {R"(<selectionEntry i="a" idx="b" ID="c" name="n"/>)", "", 0},
        {R"(<selectionEntry idx="b" id="d" i="a"/>)", "d", 0},
        {R"(<selectionEntry id="e"><selectionEntrie><selectionEntry id="x"/></selectionEntrie>)"
         R"(<selectionEntriesX><selectionEntry id="y"/></selectionEntriesX></selectionEntry>)",
         "e", 0},
        {R"(<selectionEntry id="e"><selectionEntriesX/><selectionEntries><selectionEntry id="z"/>)"
         R"(</selectionEntries></selectionEntry>)",
         "e", 1},
    };
    for (const auto& c : cases) {
        Xml xml(c.xml);
        SelectionEntry e = CatalogueParser::parseSelectionEntry(xml.root);
        EXPECT_EQ(e.id, c.id) << c.xml;
        EXPECT_EQ(e.selectionEntries.size(), c.entries) << c.xml;
    }
    // childIds and childI stand before childId, so a match by prefix would settle on "a" or "b".
    // For scope there are only near misses, which leaves the field empty.
    Xml condition(R"(<condition childIds="a" childI="b" childId="c" scopeX="d" scop="e"/>)");
    Condition read = Condition::fromXml(condition.root);
    EXPECT_EQ(read.childId, "c");
    EXPECT_EQ(read.scope, "");
}

// The nesting limit is exact: the deepest accepted file reads, one level more is refused.
TEST(GameDataReading, NestingLimitAcceptsTheDeepestAllowedFileAndRefusesOneMore) {
    // Opens depth elements and then closes them, so they lie inside each other: a depth of 2 gives
    // <b><b></b></b>. The catalogue element itself is not counted.
    auto nestedCatalogue = [](std::size_t depth) {
        // Levels count below the catalogue element; each <b> adds one.
        std::string s = "<catalogue id=\"deep\">";
        for (std::size_t i = 0; i < depth; ++i) s += "<b>";
        for (std::size_t i = 0; i < depth; ++i) s += "</b>";
        return s + "</catalogue>";
    };
    // Getting the id back shows that the file was read and not merely let through. The limit comes
    // from xml::maxNestingDepth, so the test follows when that constant changes.
    EXPECT_EQ(CatalogueParser::parseCatalogue(nestedCatalogue(xml::maxNestingDepth)).id, "deep");
    EXPECT_THROW(CatalogueParser::parseCatalogue(nestedCatalogue(xml::maxNestingDepth + 1)), FormatError);
}

}  // namespace
}  // namespace tallyhorn

namespace tallyhorn {
namespace {

// Every reader takes its attributes in one pass and builds each text where it lies. Whatever
// order the data writes them in, a name written twice (a long and a short text either way round,
// so a text is built over another of either size), entities and missing attributes must read as
// a look-up by name reads them. Read through the load road, so the parse options count too.
TEST(GameDataReading, OnePassReadersReadAsALookUpByName) {
    // Builds a whole catalogue text and sends it through parseCatalogue, unlike the Xml fixtures
    // above, which call a single element reader. The root attributes can be replaced for the one
    // case that tests the root itself.
    const auto catalogue = [](const std::string& body, const std::string& rootAttributes = "id=\"c\"") {
        return CatalogueParser::parseCatalogue("<?xml version=\"1.0\"?>\n<catalogue " + rootAttributes + ">" + body +
                                               "</catalogue>");
    };
    // Each case writes the fields it cares about into one text joined by bars and compares that
    // text. Flags appear as 1 or 0, and a missing text leaves two bars next to each other or
    // nothing at the end.
    struct Case {
        const char* what;
        // The readers capture the locals of this test by reference and run only in the loop at the
        // end, so longId and the catalogue lambda have to stay in scope until then.
        std::function<std::string()> read;
        std::string expected;
    };
    // Twenty-four characters, set against one- and two-letter texts in repeated attributes, both
    // before and after them.
    const std::string longId = "a1b2-c3d4-e5f6-0718-long";
    const std::vector<Case> cases = {
        {"catalogue root, reversed, name twice, revision missing",
         [&] {
             // The long name comes first and the short "B" second, so the field must keep the long
             // one, with &amp; decoded to a plain ampersand. No revision is written, hence the two
             // bars side by side in the expected text.
             Catalogue c = catalogue("", "library=\"true\" type=\"catalogue\" name=\"Alpha &amp; Omega, the long name\" "
                                         "name=\"B\" id=\"root-id\"");
             return c.id + "|" + c.name + "|" + c.revision + "|" + c.type + "|" + std::to_string(c.library);
         },
         "root-id|Alpha & Omega, the long name||catalogue|1"},
        {"category entry, short then long name, lists joined over two wrappers",
         [&] {
             // The opposite order to the case before: the short "HQ" has to survive the long name
             // that follows it, and hidden keeps its first value, true. The constraints lie in two
             // wrappers with a modifiers wrapper between them and still read k1, k2.
             Catalogue c = catalogue(
                 "<categoryEntries><categoryEntry hidden=\"true\" name=\"HQ\" id=\"" + longId + "\" hidden=\"false\" "
                 "name=\"Headquarters of the chapter\">"
                 "<constraints><constraint id=\"k1\"/></constraints><modifiers><modifier type=\"set\"/></modifiers>"
                 "<constraints><constraint id=\"k2\"/></constraints></categoryEntry></categoryEntries>");
             const auto& e = c.categoryEntries[0];
             return e.id + "|" + e.name + "|" + std::to_string(e.hidden) + "|" + e.constraints[0].id + "," +
                    e.constraints[1].id + "|" + std::to_string(e.modifiers.size());
         },
         longId + "|HQ|1|k1,k2|1"},
        {"catalogue link, long then short target",
         [&] {
             // The long target comes first and the one-letter target second. The other link has
             // nothing but an id, so its three texts are empty and its flag 0, which prints as
             // "m|0" and shows that nothing is carried over from the link before.
             Catalogue c = catalogue("<catalogueLinks><catalogueLink importRootEntries=\"true\" type=\"catalogue\" "
                                     "targetId=\"" + longId + "\" targetId=\"t\" name=\"Lib &quot;A&quot;\" id=\"l\"/>"
                                     "<catalogueLink id=\"m\"/></catalogueLinks>");
             const auto& a = c.catalogueLinks[0];
             const auto& b = c.catalogueLinks[1];
             return a.id + "|" + a.name + "|" + a.targetId + "|" + a.type + "|" + std::to_string(a.importRootEntries) +
                    "|" + b.id + "|" + b.name + b.targetId + b.type + std::to_string(b.importRootEntries);
         },
         "l|Lib \"A\"|" + longId + "|catalogue|1|m|0"},
        {"shared rule, hidden twice, description with a character reference",
         [&] {
             // The character reference &#10; becomes a real line break in the description. The
             // second, empty rule adds three empty texts, so the expected value ends right after
             // the last bar.
             Catalogue c = catalogue("<sharedRules><rule hidden=\"true\" name=\"Oath\" id=\"r\" hidden=\"false\" id=\"s\">"
                                     "<description>One&#10;two</description></rule><rule/></sharedRules>");
             const auto& r = c.sharedRules[0];
             return r.id + "|" + r.name + "|" + std::to_string(r.hidden) + "|" + r.description + "|" +
                    c.sharedRules[1].id + c.sharedRules[1].name + c.sharedRules[1].description;
         },
         "r|Oath|1|One\ntwo|"},
        {"shared profile characteristics: a text split by CDATA, blank, empty, name twice",
         [&] {
             // The first value is split into text, CDATA and text, which join to 6" or 7. A single
             // blank stays a blank and an empty element gives the empty text, so the three
             // characteristics tell joined, blank and empty apart.
             Catalogue c = catalogue(
                 "<sharedProfiles><profile id=\"p\"><characteristics>"
                 "<characteristic typeId=\"m\" name=\"M\" name=\"Movement of the unit\">6<![CDATA[\"]]> or 7</characteristic>"
                 "<characteristic name=\"Movement of the unit\" name=\"T\"> </characteristic>"
                 "<characteristic name=\"Sv\"></characteristic>"
                 "</characteristics><modifiers><modifier type=\"set\"/></modifiers></profile></sharedProfiles>");
             // Each characteristic is written as name=typeId:value and a semicolon. The second and
             // third have no typeId, so nothing stands between the equals sign and the colon.
             std::string out;
             for (const auto& ch : c.sharedProfiles[0].characteristics)
                 out += ch.name + "=" + ch.typeId + ":" + ch.value + ";";
             return out + std::to_string(c.sharedProfiles[0].modifiers.size());
         },
         "M=m:6\" or 7;Movement of the unit=: ;Sv=:;1"},
        {"profile characteristic text with entities, built over a shorter one",
         [&] {
             // The long text is read first and the single "2" after it, so a value that kept any
             // of its neighbour's characters would show.
             Catalogue c = catalogue(
                 "<sharedSelectionEntries><selectionEntry id=\"e\"><profiles><profile id=\"p\"><characteristics>"
                 "<characteristic name=\"Keywords\">Infantry, &amp; the very long keyword list</characteristic>"
                 "<characteristic name=\"A\">2</characteristic>"
                 "</characteristics></profile></profiles></selectionEntry></sharedSelectionEntries>");
             std::string out;
             for (const auto& ch : c.sharedSelectionEntries[0].profiles[0].characteristics) out += ch.value + ";";
             return out;
         },
         "Infantry, & the very long keyword list;2;"},
        {"shared association, min missing, label twice",
         [&] {
             // The first association has no min and reads the default of 1. The second has "2.0"
             // and then "x": the first decides and reads 2, and the unreadable one does not bring
             // the default back.
             Catalogue c = catalogue("<sharedAssociations><association action=\"join\" includeChildSelections=\"true\" "
                                     "childId=\"model\" scope=\"unit\" label=\"Attached\" label=\"Leader of a unit\" "
                                     "name=\"Lead\" id=\"as\"/><association id=\"b\" min=\"2.0\" min=\"x\"/>"
                                     "</sharedAssociations>");
             const auto& a = c.sharedAssociations[0];
             const auto& b = c.sharedAssociations[1];
             return a.id + "|" + a.name + "|" + a.label + "|" + std::to_string(a.min) + "|" + a.scope + "|" +
                    a.childId + "|" + std::to_string(a.includeChildSelections) + "|" + a.action + "|" +
                    std::to_string(b.min);
         },
         "as|Lead|Attached|1|unit|model|1|join|2"},
        {"association link and info group of an entry, reversed and twice",
         [&] {
             // The attributes are written in the reverse of the usual order, with a second id
             // after the first. The info group's long name comes before the short "W" and is the
             // one kept.
             Catalogue c = catalogue(
                 "<sharedSelectionEntries><selectionEntry id=\"e\">"
                 "<associationLinks><associationLink type=\"t\" targetId=\"" + longId + "\" name=\"N\" id=\"al\" "
                 "id=\"x\"/></associationLinks>"
                 "<infoGroups><infoGroup hidden=\"true\" name=\"Wargear of the unit\" name=\"W\" id=\"ig\"/></infoGroups>"
                 "</selectionEntry></sharedSelectionEntries>");
             const auto& e = c.sharedSelectionEntries[0];
             const auto& l = e.associationLinks[0];
             const auto& g = e.infoGroups[0];
             return l.id + "|" + l.name + "|" + l.targetId + "|" + l.type + "|" + g.id + "|" + g.name + "|" +
                    std::to_string(g.hidden);
         },
         "al|N|" + longId + "|t|ig|Wargear of the unit|1"},
        {"local condition group, repeats missing, value as a whole decimal",
         [&] {
             // The first group has "3.0" read as 3, the first of its two types, and the default of
             // 1 for its missing repeats. The second group has repeats="2" before repeats="5" and
             // gives 2.
             Catalogue c = catalogue(
                 "<sharedSelectionEntries><selectionEntry id=\"e\"><modifiers><modifier type=\"set\">"
                 "<conditionGroups><conditionGroup type=\"and\"><localConditionGroups>"
                 "<localConditionGroup includeChildSelections=\"true\" field=\"selections\" scope=\"parent\" "
                 "value=\"3.0\" type=\"atLeast\" type=\"atMost\"/>"
                 "<localConditionGroup repeats=\"2\" repeats=\"5\"/>"
                 "</localConditionGroups></conditionGroup></conditionGroups>"
                 "</modifier></modifiers></selectionEntry></sharedSelectionEntries>");
             const auto& groups = c.sharedSelectionEntries[0].modifiers[0].conditionGroups[0].localConditionGroups;
             const auto& a = groups[0];
             return a.type + "|" + std::to_string(a.value) + "|" + a.scope + "|" + a.field + "|" +
                    std::to_string(a.repeats) + "|" + std::to_string(a.includeChildSelections) + "|" +
                    std::to_string(groups[1].repeats);
         },
         "atLeast|3|parent|selections|1|1|2"},
        {"constraint and condition, long and short texts twice",
         [&] {
             // The constraint has short before long for childId and long before short for id, so
             // both directions are met in one element. The modifier's field and the condition's
             // childId repeat the long-first order in two further readers.
             Catalogue c = catalogue(
                 "<sharedSelectionEntries><selectionEntry id=\"e\"><constraints>"
                 "<constraint childId=\"c\" childId=\"" + longId + "\" id=\"" + longId + "\" id=\"k\" type=\"max\" "
                 "value=\"1\" field=\"selections\" scope=\"parent\"/></constraints>"
                 "<modifiers><modifier field=\"" + longId + "\" field=\"f\" type=\"increment\" value=\"1\"><conditions>"
                 "<condition childId=\"" + longId + "\" childId=\"q\" type=\"atLeast\"/></conditions>"
                 "</modifier></modifiers></selectionEntry></sharedSelectionEntries>");
             const auto& e = c.sharedSelectionEntries[0];
             return e.constraints[0].childId + "|" + e.constraints[0].id + "|" + e.modifiers[0].field + "|" +
                    e.modifiers[0].conditions[0].childId;
         },
         "c|" + longId + "|" + longId + "|" + longId},
        {"game system root, cost types and force entries, reversed and twice",
         [&] {
             // The first cost type has a limit of 2000.0 followed by 5, and the first counts. The
             // second one's limit of -1 reads as no limit at all, so has_value prints 0.
             GameSystem g = GameSystemParser::parseGameSystem(
                 "<?xml version=\"1.0\"?>\n<gameSystem type=\"gameSystem\" name=\"War &amp; Peace\" name=\"W\" "
                 "id=\"gs\"><costTypes><costType hidden=\"true\" defaultCostLimit=\"2000.0\" "
                 "defaultCostLimit=\"5\" name=\"pts\" id=\"" + longId + "\" id=\"x\"/>"
                 "<costType id=\"cp\" defaultCostLimit=\"-1\"/></costTypes>"
                 "<forceEntries><forceEntry name=\"Detachment of the chapter\" name=\"D\" id=\"fe\"/></forceEntries>"
                 "</gameSystem>");
             const auto& a = g.costTypes[0];
             const auto& b = g.costTypes[1];
             // The limit is a floating-point number, so std::to_string writes it with six decimals
             // and the expected text says 2000.000000.
             return g.id + "|" + g.name + "|" + g.type + "|" + a.id + "|" + a.name + "|" +
                    std::to_string(a.defaultCostLimit.value_or(0)) + "|" + std::to_string(a.hidden) + "|" + b.id +
                    "|" + std::to_string(b.defaultCostLimit.has_value()) + "|" + g.forceEntries[0].id + "|" +
                    g.forceEntries[0].name;
         },
         "gs|War & Peace|gameSystem|" + longId + "|pts|2000.000000|1|cp|0|fe|Detachment of the chapter"},
    };
    // The readers run here, one after another. EXPECT lets the later cases go on after a mismatch,
    // and the case's description names the one that failed.
    for (const auto& c : cases) EXPECT_EQ(c.read(), c.expected) << c.what;
}

// The readers that gather an element's children in one pass: every wrapper of a list is joined
// in document order, only the first description counts, a nested info-group list is absent when
// no item is found, and texts and comments among the children change nothing. Read through the
// load road (a comment sends the file through the parse that keeps every blank text).
TEST(GameDataReading, OnePassChildReadersJoinEveryWrapperInOrder) {
    // Puts the given children into a shared entry, reads the whole catalogue and returns a copy of
    // the entry, since the catalogue ends with the call. With comment set, a comment node goes in
    // before the list, which leads the same children down the other parse.
    const auto entry = [](const std::string& children, bool comment = false) {
        Catalogue c = CatalogueParser::parseCatalogue(
            std::string("<catalogue id=\"c\">") + (comment ? "<!-- note -->" : "") +
            "<sharedSelectionEntries><selectionEntry id=\"e\">" + children +
            "</selectionEntry></sharedSelectionEntries></catalogue>");
        return c.sharedSelectionEntries[0];
    };
    // Lists are joined rather than indexed, so that a missing item reads as a wrong text.
    const auto types = [](const auto& records) {
        std::string out;
        for (const auto& r : records) out += r.type + ",";
        return out;
    };
    const auto ids = [](const auto& records) {
        std::string out;
        for (const auto& r : records) out += r.id + ",";
        return out;
    };
    const auto childIds = [](const auto& conditions) {
        std::string out;
        for (const auto& c : conditions) out += c.childId + ",";
        return out;
    };
    struct Case {
        const char* what;
        std::function<std::string()> read;
        std::string expected;
    };
    // The lists are interleaved on purpose: modifiers, a blank text, a description, modifier
    // groups, a second description, then modifiers and modifier groups again. A reader that stops
    // after the first wrapper of a list would lose "b" and the second group.
    const std::string rule =
        "<rules><rule id=\"r\"><modifiers><modifier type=\"a\"/></modifiers> <description>first</description>"
        "<modifierGroups><modifierGroup/></modifierGroups><description>second</description>"
        "<modifiers><modifier type=\"b\"/></modifiers><modifierGroups><modifierGroup/></modifierGroups></rule>"
        "<rule id=\"bare\"/></rules>";
    const std::vector<Case> cases = {
        {"rule of an entry",
         [&] {
             // The rules are copied into r because the entry returned by the lambda is a
             // temporary. The final "10" in the expected text is two digits: the bare rule's
             // modifiers are present (1) and hold no items (0).
             const auto r = entry(rule).rules;
             return r[0].description + "|" + types(r[0].modifiers) + "|" + std::to_string(r[0].modifierGroups.size()) +
                    "|" + r[1].description + "|" + std::to_string(r[1].modifiers.isPresent()) +
                    std::to_string(r[1].modifiers.size());
         },
         "first|a,b,|2||10"},
        {"rule of an entry, texts kept between the children",
         [&] {
             // The same rule and the same answers as in the case before, but with the comment in
             // the file, so that the blank text between the children reaches the reader.
             const auto r = entry(rule, /*comment=*/true).rules;
             return r[0].description + "|" + types(r[0].modifiers) + "|" + std::to_string(r[0].modifierGroups.size());
         },
         "first|a,b,|2"},
        {"rule description with an element and split text inside",
         [&] {
             // The description's text lies in three places, before, inside and after the nested
             // element, and is joined with its blanks kept.
             return entry("<rules><rule id=\"r\"><description>One <b>two</b> three</description></rule></rules>", true)
                 .rules[0]
                 .description;
         },
         "One two three"},
        {"shared rule",
         [&] {
             // Shared rules belong to the catalogue itself, so this builds its own text and does
             // not use the entry lambda. The modifiers on either side of the two descriptions are
             // joined as a, b, and the first description is the one kept.
             Catalogue c = CatalogueParser::parseCatalogue(
                 "<catalogue id=\"c\"><sharedRules><rule id=\"s\"><modifiers><modifier type=\"a\"/></modifiers>"
                 "<description>one</description><description>two</description><modifierGroups><modifierGroup/>"
                 "</modifierGroups><modifiers><modifier type=\"b\"/></modifiers></rule></sharedRules></catalogue>");
             const auto& r = c.sharedRules[0];
             return r.description + "|" + types(r.modifiers) + "|" + std::to_string(r.modifierGroups.isPresent()) +
                    std::to_string(r.modifierGroups.size());
         },
         "one|a,b,|10"},
        {"info link",
         [&] {
             // An empty constraints element stands between the two modifiers wrappers and must not
             // end the list. The second link has no children and gives a present list without
             // items, printed as "10".
             const auto l = entry("<infoLinks><infoLink id=\"l\" targetId=\"t\"><modifiers><modifier type=\"a\"/>"
                                  "</modifiers><constraints/><modifiers><modifier type=\"b\"/></modifiers>"
                                  "</infoLink><infoLink id=\"m\"/></infoLinks>")
                                .infoLinks;
             return types(l[0].modifiers) + "|" + std::to_string(l[1].modifiers.isPresent()) +
                    std::to_string(l[1].modifiers.size());
         },
         "a,b,|10"},
        {"info group",
         [&] {
             // Profiles, nested groups and modifiers each come in two wrappers. The nested list
             // has its own rule: group n1 and group h both contain an empty infoGroups wrapper and
             // still report it absent, while h's profiles, with no wrapper at all, are present and
             // empty.
             const auto g =
                 entry("<infoGroups><infoGroup id=\"g\"><profiles><profile id=\"p1\"/></profiles>"
                       "<infoGroups><infoGroup id=\"n1\"><infoGroups/></infoGroup></infoGroups>"
                       "<modifiers><modifier type=\"a\"/></modifiers><profiles><profile id=\"p2\"/></profiles>"
                       "<infoGroups><infoGroup id=\"n2\"/></infoGroups><modifiers><modifier type=\"b\"/></modifiers>"
                       "</infoGroup><infoGroup id=\"h\"><infoGroups/></infoGroup></infoGroups>")
                     .infoGroups;
             const auto& a = g[0];
             return ids(a.profiles) + "|" + ids(a.infoGroups) + "|" +
                    std::to_string(a.infoGroups[0].infoGroups.isAbsent()) + "|" + types(a.modifiers) + "|" +
                    std::to_string(g[1].infoGroups.isAbsent()) + std::to_string(g[1].profiles.isPresent());
         },
         "p1,p2,|n1,n2,|1|a,b,|11"},
        {"association",
         [&] {
             // Conditions and condition groups alternate, two wrappers of each. For the bare
             // association the digits 101 read as conditions present, no items, condition groups
             // present.
             Catalogue c = CatalogueParser::parseCatalogue(
                 "<catalogue id=\"c\"><sharedAssociations><association id=\"as\"><conditions><condition "
                 "childId=\"a\"/></conditions><conditionGroups><conditionGroup type=\"or\"/></conditionGroups>"
                 "<conditions><condition childId=\"b\"/></conditions><conditionGroups><conditionGroup type=\"and\"/>"
                 "</conditionGroups></association><association id=\"bare\"/></sharedAssociations></catalogue>");
             const auto& a = c.sharedAssociations[0];
             const auto& b = c.sharedAssociations[1];
             return childIds(a.conditions) + "|" + types(a.conditionGroups) + "|" +
                    std::to_string(b.conditions.isPresent()) + std::to_string(b.conditions.size()) +
                    std::to_string(b.conditionGroups.isPresent());
         },
         "a,b,|or,and,|101"},
        {"local condition group",
         [&] {
             // The reader under test is reached through a modifier and a condition group. The
             // empty modifiers element between the two conditions wrappers does not belong to this
             // kind of group and is passed over.
             const auto e = entry("<modifiers><modifier type=\"set\"><conditionGroups><conditionGroup>"
                                  "<localConditionGroups><localConditionGroup><conditions><condition childId=\"a\"/>"
                                  "</conditions><modifiers/><conditions><condition childId=\"b\"/></conditions>"
                                  "</localConditionGroup><localConditionGroup/></localConditionGroups></conditionGroup>"
                                  "</conditionGroups></modifier></modifiers>");
             const auto& groups = e.modifiers[0].conditionGroups[0].localConditionGroups;
             return childIds(groups[0].conditions) + "|" + std::to_string(groups[1].conditions.isPresent()) +
                    std::to_string(groups[1].conditions.size());
         },
         "a,b,|10"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.read(), c.expected) << c.what;
}

}  // namespace
}  // namespace tallyhorn

namespace tallyhorn {
namespace {

// The readers walk the library's tree records directly. Every node and attribute of trees parsed
// with each option set the readers use, and of one built through the library's calls (as the
// JSON form is), must read through the records as through the library's own accessors.
TEST(GameDataReading, TreeRecordsReadAsTheLibraryAccessors) {
    // Holds what the records may differ on: a repeated attribute, an entity, a comment, a blank
    // text, CDATA, a processing instruction, an empty element, a nested chain and text after the
    // last child.
    const char* text =
        "<?xml version=\"1.0\"?>\n<root a=\"1\" b=\"&amp;two\" a=\"again\">\n"
        "  <entry id=\"e\"><!-- note --><name>  </name>text<![CDATA[<raw>]]><?pi data?></entry>\n"
        "  <empty/>\n  <n><m><o x='y'/></m></n>tail\n</root>";
    // The first set keeps blank texts but drops comments and instructions. The second keeps both
    // of those and keeps a blank text only when it is its parent's sole content, as in the name
    // element. The third also accepts input as a fragment.
    const unsigned optionSets[] = {
        pugi::parse_default | pugi::parse_ws_pcdata,
        pugi::parse_default | pugi::parse_ws_pcdata_single | pugi::parse_comments | pugi::parse_pi,
        pugi::parse_default | pugi::parse_ws_pcdata_single | pugi::parse_comments | pugi::parse_pi |
            pugi::parse_fragment,
    };
    // Held by pointer because a document cannot be copied, and because its nodes refer to it and
    // should not be disturbed when the vector grows.
    std::vector<std::unique_ptr<pugi::xml_document>> docs;
    for (unsigned options : optionSets) {
        docs.push_back(std::make_unique<pugi::xml_document>());
        ASSERT_TRUE(docs.back()->load_string(text, options));
    }
    {
        // Here the names and values are set through the library's calls and do not lie in a parsed
        // text buffer, so the records are also read for strings stored the other way.
        docs.push_back(std::make_unique<pugi::xml_document>());
        auto built = docs.back()->append_child("built");
        built.append_attribute("k") = "v";
        built.append_attribute("l") = "w";
        built.append_child("child").append_child(pugi::node_pcdata).set_value("text");
        built.append_child(pugi::node_cdata).set_value("cdata");
        built.append_child(pugi::node_comment).set_value("comment");
    }

    for (const auto& doc : docs) {
        std::size_t nodes = 0, attributes = 0;
        // Starts from the document node itself, not from the root element, so the node that has no
        // parent is compared as well. Children are pushed and popped from the back, and the order
        // of the visit does not matter to the checks.
        std::vector<pugi::xml_node> pending{*doc};
        while (!pending.empty()) {
            const pugi::xml_node n = pending.back();
            pending.pop_back();
            ++nodes;
            const xml::tree::Node* r = xml::tree::of(n);
            ASSERT_NE(r, nullptr);
            EXPECT_EQ(xml::tree::handle(r), n);
            EXPECT_EQ(xml::tree::typeOf(r), n.type());
            EXPECT_STREQ(xml::tree::nameOf(r), n.name());
            EXPECT_STREQ(xml::tree::valueOf(r), n.value());
            // At the document node the parent is null, and its handle has to equal the empty node
            // that the library returns. The same goes for a missing first child or next sibling.
            EXPECT_EQ(xml::tree::handle(r->parent), n.parent());
            EXPECT_EQ(xml::tree::handle(r->firstChild), n.first_child());
            EXPECT_EQ(xml::tree::handle(r->next), n.next_sibling());
            // The first child's backward link runs round to the last child, which is how the last
            // child is found without a walk. It can be read only when there is a first child.
            if (r->firstChild) {
                EXPECT_EQ(xml::tree::handle(r->firstChild->previousCyclic), n.last_child());
            }
            // Attribute records are compared by address and not by text, so of must also map the
            // library's empty attribute to a null pointer when a node has none.
            EXPECT_EQ(r->firstAttribute, xml::tree::of(n.first_attribute()));
            if (r->firstAttribute) {
                EXPECT_EQ(r->firstAttribute->previousCyclic, xml::tree::of(n.last_attribute()));
            }
            for (auto a = n.first_attribute(); a; a = a.next_attribute()) {
                ++attributes;
                const xml::tree::Attribute* ra = xml::tree::of(a);
                EXPECT_STREQ(xml::tree::nameOf(ra), a.name());
                EXPECT_STREQ(xml::tree::valueOf(ra), a.value());
                // Holds for the last attribute too, where both sides are null.
                EXPECT_EQ(ra->next, xml::tree::of(a.next_attribute()));
            }
            for (auto c = n.first_child(); c; c = c.next_sibling()) pending.push_back(c);
        }
        // Makes sure the walk really went somewhere. The built tree is the smallest, with six
        // nodes, the document included, and two attributes.
        EXPECT_GT(nodes, 4u);
        EXPECT_GT(attributes, 1u);
    }
}

// The walks over the records: an element's text joins its texts and CDATA below it in order, and
// the split-text check finds a comment, CDATA or processing instruction at any depth, as the
// catalogue reader's fallback to the whole parse shows.
TEST(GameDataReading, TextAndSplitTextWalksReachEveryDepth) {
    // The text is gathered in document order at any depth: a, b, c, the CDATA d, then e and f. The
    // comment between e and f adds nothing and does not end the text.
    Xml mixed("<d>a<b>b<c>c</c><![CDATA[d]]></b>e<!--x-->f</d>");
    EXPECT_EQ(xml::innerText(mixed.root), "abcdef");
    std::string field = "old text";
    // The field already holds a longer text, which must be replaced and not added to. Further down
    // the empty element has to clear it, not leave "abcdef" standing.
    xml::setInnerText(field, mixed.root);
    EXPECT_EQ(field, "abcdef");
    Xml one("<d>only</d>");
    EXPECT_EQ(xml::innerText(one.root), "only");
    Xml none("<d/>");
    xml::setInnerText(field, none.root);
    EXPECT_EQ(field, "");

    struct Case {
        const char* what;
        const char* inside;
        // True when the content has a comment, CDATA or an instruction, which is when
        // parseGameDataPart has to return false.
        bool split;
    };
    // Three cases hide the node deep below, and the other two put it after a finished subtree or
    // as the last sibling, so the walk must climb back up and go on sideways and not merely go
    // down.
    const Case cases[] = {
        {"plain", "<a><b><c/></b></a>", false},
        {"comment deep down", "<a><b><c><!-- x --></c></b></a>", true},
        {"CDATA deep down", "<a><b><c><![CDATA[x]]></c></b></a>", true},
        {"instruction after a subtree", "<a><b><c/></b></a><?pi x?>", true},
        {"comment last", "<a/><b/><!-- x -->", true},
    };
    for (const auto& c : cases) {
        const std::string text = std::string("<root>") + c.inside + "</root>";
        pugi::xml_document doc;
        EXPECT_EQ(xml::parseGameDataPart(doc, text, false, 1), !c.split) << c.what;
        pugi::xml_document fragment;
        // The same content without the root element around it, read as a fragment, which may have
        // several top-level nodes. The answer has to be the same as for the whole text.
        EXPECT_EQ(xml::parseGameDataPart(fragment, c.inside, true, 2), !c.split) << c.what;
    }
}

}  // namespace
}  // namespace tallyhorn

namespace tallyhorn {
namespace {

// An id is copied from a value in one block where the block stays on the value's page: every
// length about the inline room, at every place up to a page's end, over an old id short or long,
// must read exactly the value. Where the system allows, the next page cannot be read at all, so
// that a block read past the value's page faults.
TEST(GameDataReading, IdsReadWholeAtEveryLengthAndPlace) {
    // Has to agree with the system's real page size, because mprotect works on whole pages and
    // needs an address on a page boundary.
    constexpr std::size_t kPage = 4096;
#if defined(__unix__)
    // Anonymous memory from mmap starts on a page boundary, so buffer + kPage is exactly where the
    // second page begins.
    void* mapped = mmap(nullptr, 2 * kPage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(mapped, MAP_FAILED);
    auto* buffer = static_cast<char*>(mapped);
    // Fresh mapped memory is zero. Filling it with a letter means that a copy which misses the end
    // of its value picks up visible characters and does not stop at a zero that happens to be
    // there.
    std::memset(buffer, 'z', kPage);
    // From here on, reading even one byte of the second page faults, which turns a read past the
    // boundary into a crash of the test and not a silent success.
    ASSERT_EQ(mprotect(buffer + kPage, kPage, PROT_NONE), 0);
    const std::size_t lastEnd = kPage - 1;  // the value's NUL on the page's last byte
#else
    // The alignment puts the page boundary at the same offset as in the mapped buffer, and the
    // size is a multiple of the alignment, as aligned_alloc asks. Nothing is protected here, so
    // the ends go on for eight bytes and some values cross the boundary.
    auto* buffer = static_cast<char*>(std::aligned_alloc(kPage, 2 * kPage));
    ASSERT_NE(buffer, nullptr);
    std::memset(buffer, 'z', 2 * kPage);
    const std::size_t lastEnd = kPage + 8;
#endif
    // The lengths sit closely around 30, the inline room named by the long old id below, with the
    // empty text, short ones and clearly longer ones beside them.
    for (std::size_t length : {0u, 1u, 15u, 16u, 19u, 29u, 30u, 31u, 32u, 36u}) {
        std::string text;
        // The letters run through the alphabet and start over, so a shifted or repeated block
        // gives a different text. Length 36 runs from a to z and then from a to j.
        for (std::size_t i = 0; i < length; ++i) text += static_cast<char>('a' + i % 26);
        // Moves the value one byte at a time towards the end of the page. With the protected page
        // the ends go from 4056 to 4095, which is forty places for each length.
        for (std::size_t end = kPage - 40; end <= lastEnd; ++end) {
            if (end < length) continue;
            // For length 36 and end 4095 the value starts at offset 4059 and its terminator lies
            // on the last byte of the first page, so a full block read from its start would leave
            // the page.
            char* value = buffer + end - length;  // its NUL at `end`
            std::memcpy(value, text.data(), length);
            value[length] = '\0';
            // The id is built over an empty one, one of nineteen characters and one longer than
            // the inline room, so each value is written over both inline and longer storage.
            for (const char* old : {"", "a1b2-c3d4-e5f6-0718", "an old id far past the inline room of thirty"}) {
                CompactString id(old);
                xml::setText(id, value);
                EXPECT_EQ(id.view(), text) << "length " << length << " ending at " << end;
                // The view does not include the terminator, so it is checked by itself: leftovers
                // of a longer old id would otherwise go unseen when c_str() is used.
                EXPECT_EQ(id.c_str()[id.size()], '\0');
                EXPECT_EQ(id, CompactString(text));
                // The hash must equal that of a std::string with the same text and must not depend
                // on what the id held before.
                EXPECT_EQ(std::hash<CompactString>()(id), std::hash<std::string>()(text));
            }
            // This one builds a new id and has no old one to overwrite, so it stands outside the
            // loop over old ids.
            EXPECT_EQ(xml::idOf(value).view(), text);
            // Removes the terminator again, so that no zero from an earlier round stands behind a
            // later value and hides a read that runs too far.
            value[length] = 'z';
        }
    }
#if defined(__unix__)
    munmap(mapped, 2 * kPage);
#else
    std::free(buffer);
#endif
}

}  // namespace
}  // namespace tallyhorn
