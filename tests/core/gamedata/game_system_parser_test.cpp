// The game-system reader: the text check before parsing, the namespace-first lookup, force
// entries, cost types and the fields of the game system.

#include "core/gamedata/game_system_parser.h"

#include <gtest/gtest.h>

#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>
#include <pugixml.hpp>

#include "core/util/format_error.h"
#include "core/util/log.h"

namespace tallyhorn {
namespace {

// Compared in whole with what() for each rejected text, so a wrong root, an empty text and a JSON
// text have to give this same message. A change to the parser's wording must be made here too.
const char* kWrongRoot = "Invalid XML format: Expected <gameSystem> as root element.";

struct LogLine {
    LogLevel level;
    std::string text;
};

// Collects every log line written while it lives.
class LogCapture {
public:
    // The lambda holds this, so the capture has to stay where it was built. The text arrives as a
    // view and is copied into a string, because the view need not outlive the call that logs it.
    LogCapture() : sink_([this](LogLevel level, std::string_view text) { lines.push_back({level, std::string(text)}); }) {}
    // Both the level and the whole text must match; a line that only contains the text does not
    // count.
    bool has(LogLevel level, const std::string& text) const {
        for (const auto& l : lines)
            if (l.level == level && l.text == text) return true;
        return false;
    }
    // rfind with start position 0 can match only at the beginning, so this is a starts-with test.
    // It serves messages whose tail varies, such as "Error parsing XML: " followed by the parser's
    // own words.
    bool hasPrefix(LogLevel level, const std::string& prefix) const {
        for (const auto& l : lines)
            if (l.level == level && l.text.rfind(prefix, 0) == 0) return true;
        return false;
    }
    // Declared before sink_ on purpose: members are built in this order and destroyed in reverse.
    // The vector thus exists before the sink can write to it and outlives the sink at the end.
    std::vector<LogLine> lines;

private:
    ScopedLogSink sink_;
};

TEST(GameDataGameSystemParser, TextCheckAcceptsBomBlankLinesAndADeclaration) {
    // The first text puts a byte order mark and two newlines before the declaration. XML itself
    // wants the declaration at the very start, so reading this text takes more than handing it
    // unchanged to a strict parser. The others leave out the declaration, the mark or both.
    const std::vector<std::string> accepted = {
        "\xEF\xBB\xBF\n\n<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n<gameSystem id=\"g\" name=\"Game\"/>",
        "<?xml version=\"1.0\"?><gameSystem id=\"g\" name=\"Game\"></gameSystem>",
        "  \r\n\t<gameSystem id=\"g\" name=\"Game\"/>\n\n",
        "\xEF\xBB\xBF<gameSystem id=\"g\" name=\"Game\"/>",
    };
    for (const auto& text : accepted) {
        // A rejected text throws out of the loop and ends the test. Checking id and name shows
        // that the root was read after the check, and not just let through.
        GameSystem g = GameSystemParser::parseGameSystem(text);
        EXPECT_EQ(g.id, "g") << text;
        EXPECT_EQ(g.name, "Game") << text;
    }
}

TEST(GameDataGameSystemParser, TextCheckRejectsAnythingButAGameSystemRoot) {
    // Some of these are well-formed XML and still have to fail: a comment between declaration and
    // root, a doctype, a capital G and a namespace prefix on the root. The rest hold another root,
    // no root at all, or JSON.
    const std::vector<std::string> rejected = {
        "<?xml version=\"1.0\"?>\n<!-- generated -->\n<gameSystem id=\"g\"/>",
        "<catalogue id=\"c\" name=\"Cat\"/>",
        "<?xml version=\"1.0\"?><catalogue id=\"c\"/>",
        "<!DOCTYPE gameSystem><gameSystem id=\"g\"/>",
        "<GameSystem id=\"g\"/>",
        "<bs:gameSystem xmlns:bs=\"urn:x\" id=\"g\"/>",
        "",
        "\xEF\xBB\xBF",
        "<?xml version=\"1.0\"?>",
        "{\"gameSystem\": {}}",
    };
    for (const auto& text : rejected) {
        // A fresh capture for each text, so that a line logged for an earlier text cannot satisfy
        // the checks for this one.
        LogCapture log;
        try {
            GameSystemParser::parseGameSystem(text);
            // ADD_FAILURE records the failure without throwing, so an accepted text still goes on
            // to the log checks below. An exception of a type other than FormatError leaves the
            // loop and fails the test.
            ADD_FAILURE() << "accepted: " << text;
        } catch (const FormatError& e) {
            EXPECT_STREQ(e.what(), kWrongRoot) << text;
        }
        EXPECT_TRUE(log.has(LogLevel::debug, "Error: XML does not start with <gameSystem>.")) << text;
        // The check's failure is not a parse error.
        EXPECT_FALSE(log.hasPrefix(LogLevel::error, "Error parsing XML: ")) << text;
    }
}

TEST(GameDataGameSystemParser, MalformedXmlAfterTheCheckIsLoggedAndRethrown) {
    // Each text starts with <gameSystem and so gets past the text check. The faults come later: a
    // root without an end tag, a costTypes closed by the wrong tag, and an attribute value without
    // quotes.
    for (const char* text : {"<gameSystem id=\"g\">", "<gameSystem id=\"g\"><costTypes></gameSystem>", "<gameSystem id=g/>"}) {
        LogCapture log;
        try {
            GameSystemParser::parseGameSystem(text);
            ADD_FAILURE() << "accepted: " << text;
        } catch (const FormatError& e) {
            // Only a fragment of the message is fixed here. The log line is then compared with the
            // prefix plus the full what(), so the logged text and the thrown text have to agree.
            EXPECT_NE(std::string(e.what()).find("not valid XML"), std::string::npos) << e.what();
            EXPECT_TRUE(log.has(LogLevel::error, std::string("Error parsing XML: ") + e.what())) << text;
        }
    }
}

TEST(GameDataGameSystemParser, NamespacedRootFindsListsUnderPlainNames) {
    // The xmlns without a prefix puts the root and its children into that namespace, though their
    // names are written plain. The lists must still be found under those names.
    const char* text = R"(<?xml version="1.0" encoding="UTF-8"?>
<gameSystem id="sys-1" name="Warhammer" revision="3" battleScribeVersion="2.03" type="gameSystem"
            xmlns="http://www.battlescribe.net/schema/gameSystemSchema">
  <publications><publication id="pub" name="Core"/></publications>
  <costTypes><costType id="pts" name="pts" defaultCostLimit="2000"/><costType id="cp" name="CP"/></costTypes>
  <profileTypes><profileType id="pt" name="Unit"/></profileTypes>
  <categoryEntries><categoryEntry id="hq" name="HQ"/></categoryEntries>
  <forceEntries><forceEntry id="f" name="Army"/></forceEntries>
  <sharedSelectionEntries><selectionEntry id="se" name="Warlord" type="upgrade"/></sharedSelectionEntries>
  <sharedRules><rule id="r" name="Deep Strike"><description>Arrives later</description></rule></sharedRules>
  <sharedProfiles><profile id="p" name="Profile" isModified="true"/></sharedProfiles>
</gameSystem>)";
    LogCapture log;
    GameSystem g = GameSystemParser::parseGameSystem(text);
    EXPECT_TRUE(log.has(LogLevel::debug, "Parsing Game System"));
    EXPECT_TRUE(log.has(LogLevel::debug, "Extracted namespace: http://www.battlescribe.net/schema/gameSystemSchema"));
    EXPECT_TRUE(log.has(LogLevel::debug, "Game System Parsing: Warhammer"));
    EXPECT_TRUE(log.has(LogLevel::debug, "Found forceEntries: 1"));
    EXPECT_FALSE(log.has(LogLevel::debug, "No publications found in the XML."));
    EXPECT_EQ(g.id, "sys-1");
    EXPECT_EQ(g.name, "Warhammer");
    EXPECT_EQ(g.type, "gameSystem");
    ASSERT_EQ(g.costTypes.size(), 2u);
    // The limit "2000" becomes the number 2000.0, while the second cost type has no limit
    // attribute and gets nullopt, not 0. The braces give id, name and limit in that order.
    EXPECT_EQ(g.costTypes[0], (CostType{"pts", "pts", 2000.0}));
    EXPECT_EQ(g.costTypes[1], (CostType{"cp", "CP", std::nullopt}));
    ASSERT_EQ(g.categoryEntries.size(), 1u);
    ASSERT_EQ(g.forceEntries.size(), 1u);
    EXPECT_EQ(g.forceEntries[0].name, "Army");
    ASSERT_EQ(g.sharedSelectionEntries.size(), 1u);
    EXPECT_EQ(g.sharedSelectionEntries[0].type, "upgrade");
    // The text has no sharedSelectionEntryGroups element, and the list reports that as absent, a
    // state of its own beside being present and empty.
    EXPECT_TRUE(g.sharedSelectionEntryGroups.isAbsent());
    ASSERT_EQ(g.sharedRules.size(), 1u);
    EXPECT_EQ(g.sharedRules[0].description, "Arrives later");
    ASSERT_EQ(g.sharedProfiles.size(), 1u);
    // The XML says isModified="true", yet the flag stays false: the attribute in the data does not
    // set it.
    EXPECT_FALSE(g.sharedProfiles[0].isModified);
}

TEST(GameDataGameSystemParser, MissingListsAndPrefixedElements) {
    LogCapture log;
    // The root has no default namespace, only a declared prefix, and both lists are written with
    // that prefix. A lookup by plain names must not find them, although they are in the text.
    GameSystem g = GameSystemParser::parseGameSystem(R"(<gameSystem id="g" xmlns:bs="urn:bs">
        <bs:costTypes><bs:costType id="pts" name="pts"/></bs:costTypes>
        <bs:forceEntries><bs:forceEntry id="f"/></bs:forceEntries>
      </gameSystem>)");
    // The comparison is exact, so nothing may follow the colon and space: declaring a prefix does
    // not count as the root's namespace.
    EXPECT_TRUE(log.has(LogLevel::debug, "Extracted namespace: "));
    EXPECT_TRUE(log.has(LogLevel::debug, "No publications found in the XML."));
    EXPECT_TRUE(log.has(LogLevel::debug, "Found forceEntries: 0"));
    EXPECT_TRUE(g.costTypes.empty());
    // Force entries are present but empty even though none were found, while the missing
    // sharedSelectionEntryGroups is absent. Code that asks for presence sees these two cases
    // differently.
    EXPECT_TRUE(g.forceEntries.isPresent());
    EXPECT_TRUE(g.forceEntries.empty());
    EXPECT_TRUE(g.sharedSelectionEntryGroups.isAbsent());
    EXPECT_TRUE(g.sharedSelectionEntries.empty());
    EXPECT_TRUE(g.sharedRules.empty());
    EXPECT_TRUE(g.categoryEntries.empty());
}

TEST(GameDataGameSystemParser, RootEntriesAndHiddenCostTypesOfTheGameSystem) {
    // The root-level selectionEntries and the sharedSelectionEntries hold one entry each, and the
    // link targets the shared one. If the two lists were mixed, the counts of 1 below would not
    // hold.
    GameSystem g = GameSystemParser::parseGameSystem(R"(<gameSystem id="g">
        <costTypes><costType id="h" name="Hidden" hidden="true"/><costType id="c" name=" Cans"/></costTypes>
        <entryLinks><entryLink id="l1" name="Sponsor" targetId="s" type="selectionEntry"/></entryLinks>
        <selectionEntries><selectionEntry id="r" name="Root" type="upgrade"/></selectionEntries>
        <sharedSelectionEntries><selectionEntry id="s" name="Sponsor" type="upgrade"/></sharedSelectionEntries>
      </gameSystem>)");
    ASSERT_EQ(g.costTypes.size(), 2u);
    EXPECT_TRUE(g.costTypes[0].hidden);
    // A cost type without the hidden attribute reads as not hidden.
    EXPECT_FALSE(g.costTypes[1].hidden);
    ASSERT_EQ(g.entryLinks.size(), 1u);
    EXPECT_EQ(g.entryLinks[0].targetId, "s");
    ASSERT_EQ(g.selectionEntries.size(), 1u);
    EXPECT_EQ(g.selectionEntries[0].name, "Root");
    EXPECT_EQ(g.sharedSelectionEntries.size(), 1u);
    // Without them, both lists are empty.
    GameSystem bare = GameSystemParser::parseGameSystem(R"(<gameSystem id="g"/>)");
    EXPECT_TRUE(bare.entryLinks.empty());
    EXPECT_TRUE(bare.selectionEntries.empty());
}

// The indentation between elements is dropped, but a blank text alone or split by a comment reads
// as written.
TEST(GameDataGameSystemParser, BlankTextsReadAsWrittenWithoutTheIndentation) {
    // The first characteristic holds one space. The second holds a space, a comment and a space,
    // which join to two spaces with the comment dropped. The line breaks and indents around the
    // elements must not reach either value.
    GameSystem g = GameSystemParser::parseGameSystem(R"(<gameSystem id="gs" name="G">
  <sharedProfiles>
    <profile id="p" name="P">
      <characteristics>
        <characteristic name="A" typeId="a"> </characteristic>
        <characteristic name="B" typeId="b"> <!-- c --> </characteristic>
      </characteristics>
    </profile>
  </sharedProfiles>
</gameSystem>)");
    ASSERT_EQ(g.sharedProfiles.size(), 1u);
    const auto& characteristics = g.sharedProfiles[0].characteristics;
    // Fixes the count before the indexing below; a failed ASSERT leaves the test, so no element
    // past the end is read.
    ASSERT_EQ(characteristics.size(), 2u);
    EXPECT_EQ(characteristics[0].value, " ");
    EXPECT_EQ(characteristics[1].value, "  ");
}

TEST(GameDataGameSystemParser, ElementReadingSkipsTheTextCheck) {
    // The root is named anything, which the text check would refuse. The element reader takes a
    // node that is already parsed and does not look at its name.
    pugi::xml_document doc;
    doc.load_string(R"(<anything id="x" name="N"><costTypes><costType id="c" name="C"/></costTypes></anything>)");
    GameSystem g = GameSystemParser::parseGameSystemElement(doc.document_element());
    EXPECT_EQ(g.id, "x");
    EXPECT_EQ(g.costTypes.size(), 1u);
}

TEST(GameDataGameSystemParser, ForceEntriesReadFirstCategoryLinksAndEveryConstraint) {
    // Wrappers are repeated to tell two rules apart. Of the two categoryLinks only the first is
    // read, giving l1 alone, but both constraints wrappers count, giving c1 and c2. Both
    // forceEntries wrappers under the root count as well, giving f1 and f2.
    GameSystem g = GameSystemParser::parseGameSystem(R"(<gameSystem id="g">
      <forceEntries>
        <forceEntry id="f1" name="Patrol" hidden="true">
          <categoryLinks><categoryLink id="l1" name="HQ" targetId="hq" primary="true"/></categoryLinks>
          <categoryLinks><categoryLink id="l2" name="Troops" targetId="tr"/></categoryLinks>
          <constraints><constraint id="c1" type="min" value="1.0"/></constraints>
          <constraints><constraint id="c2" type="max" value="3"/></constraints>
          <modifiers><modifier field="name"/></modifiers>
          <modifierGroups><modifierGroup><modifiers><modifier/></modifiers></modifierGroup></modifierGroups>
          <forceEntries><forceEntry id="nested"/></forceEntries>
        </forceEntry>
      </forceEntries>
      <forceEntries><forceEntry id="f2" name="Strike Force"/></forceEntries>
    </gameSystem>)");
    // Two, not three: the nested force entry is not lifted into the game system's list.
    ASSERT_EQ(g.forceEntries.size(), 2u);
    const ForceEntry& f = g.forceEntries[0];
    ASSERT_EQ(f.categoryLinks.size(), 1u);
    // The braces give target id, own id, primary and name, in that order.
    EXPECT_EQ(f.categoryLinks[0], (CategoryLink{"hq", "l1", true, "HQ"}));
    ASSERT_EQ(f.constraints.size(), 2u);
    // The text "1.0" compares equal to 1, so the decimal form makes no difference to the
    // constraint.
    EXPECT_EQ(f.constraints[0].value, 1);
    EXPECT_EQ(f.constraints[1].id, "c2");
    // The modifier inside the modifier group is not counted among the entry's own modifiers.
    EXPECT_EQ(f.modifiers.size(), 1u);
    EXPECT_EQ(g.forceEntries[1].id, "f2");
    EXPECT_TRUE(g.forceEntries[1].categoryLinks.empty());
}

TEST(GameDataGameSystemParser, ForceEntriesAreEqualByIdAndName) {
    // a carries a category link and b does not, so they differ in content while sharing id and
    // name.
    ForceEntry a{"f", "Army", SharedList<CategoryLink>({CategoryLink{"hq", "l", true, "HQ"}})};
    ForceEntry b{"f", "Army"};
    ForceEntry otherName{"f", "Army 2"};
    ForceEntry otherId{"g", "Army"};
    EXPECT_EQ(a, b);
    // Unordered containers need equal keys to have equal hashes, so the hash may not take in
    // fields that == ignores, such as the category links.
    EXPECT_EQ(std::hash<ForceEntry>()(a), std::hash<ForceEntry>()(b));
    EXPECT_FALSE(a == otherName);
    EXPECT_FALSE(a == otherId);
    // sameFields is the comparison that does see the category link; == alone cannot tell whether
    // two force entries hold the same data.
    EXPECT_FALSE(a.sameFields(b));
    // a and b fall together and otherName stays apart, which leaves 2 of the 3.
    std::unordered_set<ForceEntry> set{a, b, otherName};
    EXPECT_EQ(set.size(), 2u);
}

TEST(GameDataGameSystemParser, DefaultCostLimitIsAPositiveNumberOrNone) {
    // Each pair is the attribute's text and the expected limit; a first part of nullopt means that
    // the attribute is missing. Zero and negative numbers give no limit, and "20x" gives none
    // because the whole text has to be a number, not just its start.
    const std::vector<std::pair<std::optional<std::string>, std::optional<double>>> cases = {
        {"2000", 2000.0},    {"2000.0", 2000.0},    {"12.5", 12.5}, {"0.5", 0.5},
        {"-1", std::nullopt}, {"-1.0", std::nullopt}, {"0", std::nullopt}, {"0.0", std::nullopt},
        {"points", std::nullopt}, {"", std::nullopt},  {"20x", std::nullopt}, {std::nullopt, std::nullopt},
        {"inf", std::nullopt},    {"nan", std::nullopt},  // not a limit anyone can meet or compare
    };
    for (const auto& [text, expected] : cases) {
        // An empty attribute and a missing one are built as different elements, so both ways of
        // having no limit are read.
        std::string element = text ? "<costType id=\"c\" defaultCostLimit=\"" + *text + "\"/>" : "<costType id=\"c\"/>";
        pugi::xml_document doc;
        doc.load_string(element.c_str());
        // Exact comparison of doubles works here because each expected number, 12.5 and 0.5
        // included, has an exact binary form.
        EXPECT_EQ(GameSystemParser::costTypeFromXml(doc.document_element()).defaultCostLimit, expected)
            << (text ? *text : "(absent)");
    }
}

TEST(GameDataGameSystemParser, PublicationsAndTheirJsonForm) {
    pugi::xml_document doc;
    doc.load_string(R"(<gameSystem><publications>
        <publication id="p1" name="Core Book" shortName="Core" publisher="GW" publicationDate="2023-06-01" publisherUrl="x"/>
        <publication id="p2"/>
      </publications></gameSystem>)");
    auto pubs = GameSystemParser::parsePublications(doc.document_element(), "");
    ASSERT_EQ(pubs.size(), 2u);
    // The comparison is on the dumped text, so the order of the keys counts as well as their
    // values. The publisherUrl given in the XML is not carried into the JSON.
    EXPECT_EQ(pubs[0].toJson().dump(),
              R"({"id":"p1","name":"Core Book","shortName":"Core","publisher":"GW","publicationDate":"2023-06-01"})");
    // Missing attributes come out as empty strings, so the object has the same five keys, with no
    // null and no key left out.
    EXPECT_EQ(pubs[1].toJson().dump(), R"({"id":"p2","name":"","shortName":"","publisher":"","publicationDate":""})");
}

}  // namespace
}  // namespace tallyhorn
