/*
 * Checks the roster file reader and writer against each other and against fixed text. Lists built
 * in memory are written and compared byte by byte, then read and written again, since a save must
 * not change what the next read finds. Hand-written files cover what the writer would not produce:
 * foreign layouts, older note formats, raw control characters and broken documents, which must
 * fail with FormatError. The metadata reader runs on many of the same files and is compared with
 * the full reader on the richest list.
 */
#include "core/roster/army_list_parser.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <string>
#include <vector>

#include "core/util/format_error.h"
#include "core/util/utf16.h"
#include "core/util/log.h"
#include "roster_test_lists.h"

namespace tallyhorn {
namespace {

using test::makeProfile;
using test::makeSelection;
using test::points;

// A list whose texts hold everything the escaping must deal with.
ArmyList awkwardList() {
    ArmyList list("list-1", "A \"quoted\" <list> & more", "wh40k-10e");
    list.gameSystemName = "Warhammer 40,000 10th Edition";
    list.gameSystemRevision = "42";
    list.battleScribeVersion = "2.03";
    list.catalogue = "Imperium - Space Marines";
    list.points = 95;
    // Notes are escaped twice: first as JSON, which turns the line feed into \n and the quote into
    // \", then as an XML attribute, which turns that quote into &quot;. The file therefore holds
    // \&quot;two\&quot;.
    list.notes = NoteMap{{"Plan", "Line one\nLine \"two\"\ttab"}};
    // Counters are written one to a line as name::value. The line feed between them must be the
    // reference &#xA;, because an XML reader turns a raw line feed inside an attribute into a
    // space.
    list.counters = CounterMap{{"Kills", 3}, {"CP", -1}};
    list.disposition = "Hammer & Anvil";
    list.frozenAt = "2025-03-07T14:05:09.120Z";
    list.druForce = "dru:abc";
    list.costLimits = {CostLimit{"51b2-306e-1021-d207", "pts", "2000"}};

    auto force = std::make_shared<Force>("f1", "Army Roster", "cat-1", "Imperium - Space Marines", "7");
    auto& detachment = force->addSelection(makeSelection("d1", "Detachment"));
    // The root's detachment attribute is not set on the list anywhere here. The writer takes it
    // from the name of this child of the "Detachment" selection.
    auto& choice = detachment.addChild(makeSelection("d2", "Gladius Task Force"));
    choice.entryGroupId = "grp";

    auto captain = makeSelection("u1", "Captain", "model");
    captain->entryId = "link::entry";
    // The line feed, tab and carriage return each need a character reference in an attribute;
    // written raw, all three would be read back as spaces.
    captain->notes = "Note with\nline & <tag>\ttab\r";
    captain->attached = "u9";
    captain->counters = CounterMap{{"Wounds", 2}};
    captain->deployed = true;
    captain->associatedTo = "x::y";
    captain->loadout = "{\"a\":1}";
    // The two ids change places in the file: the link id "link-hq" becomes the category's id
    // attribute, and the category's own id "cat-hq" becomes its entryId.
    captain->categories = std::vector<Category>{Category{true, "cat-hq", "link-hq", "Character & <HQ>", {}, {}}};
    auto profile = makeProfile("p1", "Captain \"Cato\"", {{"M", "6\""}, {"T", "4"}, {"Description", ""}});
    profile.isModified = true;
    // The flag belongs to the profile and to each characteristic separately. Here only T is
    // marked, so M, Description and Ability must be written without an isModified attribute.
    profile.characteristics[1].isModified = true;
    // One value holds each case for element text. U+0001 disappears, U+007F and U+009F become
    // references, while U+0085, the accented letter and the emoji stay as raw UTF-8. The > after
    // ]] must be escaped, since XML does not allow ]]> in text; the other > signs stay as they
    // are.
    profile.characteristics.emplace_back(
        "Ability", "char-ab", "Line1\n\tIndented & <b>bold</b> ]]> end\x01\x7F\xC2\x85\xC2\x9F \xC3\xA9 \xF0\x9F\x98\x80");
    captain->profiles = std::vector<Profile>{profile};
    // The empty description of "Oath" is written as "...", and the second rule shows a hidden flag
    // that is true.
    captain->rules = SharedList<Rule>{Rule("r1", "Oath", "", false), Rule("r2", "Rites", "Re-roll <1>s & more", true)};
    captain->costs = std::vector<Cost>{points("80")};
    captain->addChild(makeSelection("w1", "Bolt pistol"));
    force->addSelection(std::move(captain));
    list.addForce(force);
    return list;
}

// A raw string literal processes no escapes, so the non-ASCII bytes stand in ordinary literals
// between the raw parts. The line breaks and the indentation inside the raw parts are part of the
// expected text.
constexpr const char* kAwkwardXml =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<roster id="list-1" name="A &quot;quoted&quot; &lt;list> &amp; more" gameSystemId="wh40k-10e" gameSystemName="Warhammer 40,000 10th Edition" gameSystemRevision="42" battleScribeVersion="2.03" catalogue="Imperium - Space Marines" points="95" notes="__V2__{&quot;Plan&quot;:&quot;Line one\nLine \&quot;two\&quot;\ttab&quot;}" counters="Kills::3&#xA;CP::-1" detachment="Gladius Task Force" disposition="Hammer &amp; Anvil" frozenAt="2025-03-07T14:05:09.120Z" druForce="dru:abc">
  <forces>
    <force id="f1" name="Army Roster" catalogueId="cat-1" catalogueName="Imperium - Space Marines" catalogueRevision="7">
      <selections>
        <selection id="d1" name="Detachment" entryId="entry-Detachment" entryGroupId="" number="1" type="upgrade">
          <categories/>
          <profiles/>
          <rules/>
          <selections>
            <selection id="d2" name="Gladius Task Force" entryId="entry-Gladius Task Force" entryGroupId="grp" number="1" type="upgrade">
              <categories/>
              <profiles/>
              <rules/>
              <selections/>
              <costs/>
            </selection>
          </selections>
          <costs/>
        </selection>
        <selection id="u1" name="Captain" entryId="link::entry" entryGroupId="" number="1" type="model" notes="Note with&#xA;line &amp; &lt;tag>&#x9;tab&#xD;" attached="u9" counters="Wounds::2" deployed="true" associatedTo="x::y" loadout="{&quot;a&quot;:1}">
          <categories>
            <category id="link-hq" entryId="cat-hq" name="Character &amp; &lt;HQ>" primary="true"/>
          </categories>
          <profiles>
            <profile id="p1" name="Captain &quot;Cato&quot;" typeName="Unit" typeId="type-unit" hidden="false" isModified="true">
              <characteristics>
                <characteristic name="M" typeId="char-M">6"</characteristic>
                <characteristic name="T" typeId="char-T" isModified="true">4</characteristic>
                <characteristic name="Description" typeId="char-Description"></characteristic>
                <characteristic name="Ability" typeId="char-ab">Line1
	Indented &amp; &lt;b>bold&lt;/b> ]]&gt; end&#x7F;)"
    "\xC2\x85"
    R"(&#x9F; )"
    "\xC3\xA9 \xF0\x9F\x98\x80"
    R"(</characteristic>
              </characteristics>
            </profile>
          </profiles>
          <rules>
            <rule id="r1" name="Oath" hidden="false">
              <description>...</description>
            </rule>
            <rule id="r2" name="Rites" hidden="true">
              <description>Re-roll &lt;1>s &amp; more</description>
            </rule>
          </rules>
          <selections>
            <selection id="w1" name="Bolt pistol" entryId="entry-Bolt pistol" entryGroupId="" number="1" type="upgrade">
              <categories/>
              <profiles/>
              <rules/>
              <selections/>
              <costs/>
            </selection>
          </selections>
          <costs>
            <cost name="pts" typeId="51b2-306e-1021-d207" value="80"/>
          </costs>
        </selection>
      </selections>
    </force>
  </forces>
  <costLimits>
    <costLimit id="51b2-306e-1021-d207" name="pts" value="2000"/>
  </costLimits>
</roster>)";

TEST(ArmyListParserWriter, WritesTheExactLayoutAndEscaping) {
    // Compares the whole text, so a change in attribute order, indentation or a line feed after
    // the closing tag would fail here.
    EXPECT_EQ(ArmyListParser::generateXml(awkwardList()), kAwkwardXml);
}

TEST(ArmyListParserWriter, EmptyListHasSelfClosingWrappersAndNoOptionalAttributes) {
    ArmyList list("id", "", "gs");
    // Required attributes stay even when empty, such as gameSystemName="", and points is written
    // as 0. Optional ones, such as notes or detachment, leave no trace.
    EXPECT_EQ(ArmyListParser::generateXml(list),
              "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
              "<roster id=\"id\" name=\"\" gameSystemId=\"gs\" gameSystemName=\"\" gameSystemRevision=\"\" "
              "battleScribeVersion=\"\" catalogue=\"\" points=\"0\">\n"
              "  <forces/>\n"
              "  <costLimits/>\n"
              "</roster>");
}

// Empty, or made only of characters that are left out when written (and so would be written
// empty and read back as unset, changing the file on the next save).
TEST(ArmyListParserWriter, LeavesOutEmptyOptionalAttributes) {
    // The last value is U+FFFE in UTF-8. A check for an empty string alone would let the second
    // and third values through and write attributes that end up empty.
    for (const std::string empty : {"", "\x01\x1F", "\xEF\xBF\xBE"}) {
        SCOPED_TRACE(::testing::PrintToString(empty));
        ArmyList list("id", "n", "gs");
        list.notes = NoteMap{};
        list.counters = CounterMap{};
        list.disposition = empty;
        list.frozenAt = empty;
        list.druForce = empty;
        auto force = std::make_shared<Force>("f", "F", "c", "C", "1");
        auto& detachment = force->addSelection(makeSelection("d", "Detachment"));
        // The choice under the detachment has no usable name either, so the root gets no
        // detachment attribute although a detachment selection is there.
        detachment.addChild(makeSelection("c", empty));
        auto s = makeSelection("s", "S");
        s->notes = empty;
        s->attached = empty;
        s->counters = CounterMap{};
        // A flag that is set to false is treated like one that was never set: the attribute
        // appears only for true.
        s->deployed = false;
        s->associatedTo = empty;
        s->loadout = empty;
        force->addSelection(std::move(s));
        list.addForce(force);
        auto xml = ArmyListParser::generateXml(list);
        // The names are searched as plain text in the whole file, so this covers the root and both
        // levels of selections at once.
        for (const char* attribute : {"notes=", "counters=", "disposition=", "frozenAt=", "druForce=", "attached=",
                                      "deployed=", "associatedTo=", "loadout=", "detachment="})
            EXPECT_EQ(xml.find(attribute), std::string::npos) << attribute;
    }
}

// Bytes that are not UTF-8 (a name set through code, a cut sequence) would make the whole file
// unreadable; they are written as U+FFFD and valid text around them stays as it is.
TEST(ArmyListParserWriter, WritesTextThatIsNotUtf8AsReplacementCharacters) {
    // Each malformed byte gets its own replacement character: the two bytes of the overlong
    // sequence become two, the single cut lead byte becomes one. The last case is valid text and
    // must pass through unchanged. Literals are split after a hex escape where the next character,
    // such as 1 or a, would otherwise be taken as one more hex digit.
    struct Case {
        std::string in, out;
    } cases[] = {
        {"Wave \xFF" "1", "Wave \xEF\xBF\xBD" "1"},
        {"cut \xC3", "cut \xEF\xBF\xBD"},
        {"overlong \xC0\xAF", "overlong \xEF\xBF\xBD\xEF\xBF\xBD"},
        {"T\xE2\x80\x99" "au \xC2\x85 ok", "T\xE2\x80\x99" "au \xC2\x85 ok"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.out);
        ArmyList list("id", c.in, "gs");
        auto force = std::make_shared<Force>("f", "F", "c", "C", "1");
        auto unit = makeSelection("s", "S");
        unit->notes = c.in;
        force->addSelection(std::move(unit));
        list.addForce(force);
        const std::string xml = ArmyListParser::generateXml(list);
        pugi::xml_document doc;
        ASSERT_TRUE(doc.load_buffer(xml.data(), xml.size(), pugi::parse_default, pugi::encoding_utf8));
        // Parsing shows that the structure holds; this shows that no malformed bytes are left for
        // the replacement to change.
        EXPECT_EQ(utf16::toValidUtf8(xml), xml);
        const ArmyList back = ArmyListParser::parseArmyList(xml);
        EXPECT_EQ(back.name, c.out);
        EXPECT_EQ(back.forces().front()->selections.front()->notes, c.out);
    }
}

// XML 1.0 holds U+0000, the C0 controls other than tab, line feed and carriage return, U+FFFE
// and U+FFFF in no form, not even as character references ("&#x1;" makes a strict reader refuse
// the whole file): they are left out, in attributes and in text.
TEST(ArmyListParserWriter, DropsCharactersThatXmlCannotHold) {
    // The NUL needs an explicit length, because a string built from "\0" alone would end at once
    // and be empty, testing nothing.
    const std::string forbidden[] = {std::string("\0", 1), "\x01", "\x08", "\x0B", "\x0C", "\x1B", "\x1F",
                                     "\xEF\xBF\xBE", "\xEF\xBF\xBF"};
    for (const auto& c : forbidden) {
        SCOPED_TRACE(::testing::PrintToString(c));
        ArmyList list("id", "a" + c + "b", "gs");
        auto force = std::make_shared<Force>("f", "F", "c", "C", "1");
        auto unit = makeSelection("s", "S");
        unit->notes = "n" + c + "o";
        auto profile = makeProfile("p", "P", {{"Ability", "x" + c + "y"}});
        unit->profiles = std::vector<Profile>{profile};
        force->addSelection(std::move(unit));
        list.addForce(force);
        const std::string xml = ArmyListParser::generateXml(list);
        // The neighbours of the dropped character must meet: a, U+0001, b is written as "ab", with
        // no space or mark in between.
        EXPECT_NE(xml.find("name=\"ab\""), std::string::npos);
        // As prefixes, these two also catch longer references such as &#x1B; and &#x1F;.
        EXPECT_EQ(xml.find("&#x1"), std::string::npos);
        EXPECT_EQ(xml.find("&#x0"), std::string::npos);
        pugi::xml_document doc;
        ASSERT_TRUE(doc.load_buffer(xml.data(), xml.size(), pugi::parse_default, pugi::encoding_utf8));
        const ArmyList back = ArmyListParser::parseArmyList(xml);
        EXPECT_EQ(back.name, "ab");
        EXPECT_EQ(back.forces().front()->selections.front()->notes, "no");
        // The same rule must hold in element text, which is escaped differently from the
        // attributes checked above.
        EXPECT_EQ((*back.forces().front()->selections.front()->profiles)[0].characteristics[0].value, "xy");
    }
}

// ---- round trip -------------------------------------------------------------------------------

ArmyList richList() {
    ArmyList list = awkwardList();
    // Leading and trailing blanks and the empty line are part of the note and must survive, so
    // nothing on the way may trim it.
    list.notes->set("Second", "  leading blanks\n\nand \"quotes\" & <tags> \xE2\x80\x94 ok  ");
    // A counter may have an empty name. It must come back as an entry and not be skipped as an odd
    // line.
    list.counters->set("", 7);
    auto second = std::make_shared<Force>("f2", "Allies", "cat-2", "Imperium - Agents", "3");
    auto unit = makeSelection("a1", "Inquisitor", "unit", 1);
    auto& model = unit->addChild(makeSelection("a2", "Inquisitor model", "model", 1));
    model.addChild(makeSelection("a3", "Psychic hood"));
    auto& squad = unit->addChild(makeSelection("a4", "Acolytes", "model", 4));
    // The same id twice is kept as two entries when it is read back, since each mention counts.
    squad.associatedTo = "a2::a2";
    squad.costs = std::vector<Cost>{points("0"), Cost{"Crusade", "crusade", "1.5"}};
    unit->costs = std::vector<Cost>{points("55")};
    unit->counters = CounterMap{{"Kills", 1}, {"Hits", 2}};
    unit->notes = "Multi\nline\n\tnote";
    second->addSelection(std::move(unit));
    list.addForce(second);
    // A force without selections, and with empty catalogue name and revision, must still come back
    // as the third force.
    list.addForce(std::make_shared<Force>("f3", "Empty", "cat-3", "", ""));
    list.costLimits.push_back(CostLimit{"crusade", "Crusade", "25"});
    return list;
}

// A roster file as other builders write it: the force names its force entry, and the roster
// states its costs instead of a "points" attribute. Read and saved again, both stay.
TEST(ArmyListParserRoundTrip, KeepsAForeignFilesForceEntryAndStatedCosts) {
    const char* foreign = R"(<?xml version="1.0" encoding="UTF-8"?>
<roster id="r1" name="Theirs" gameSystemId="sys" gameSystemName="Warhammer 40,000" xmlns="http://www.battlescribe.net/schema/rosterSchema">
  <costs>
    <cost name="pts" typeId="51b2-306e-1021-d207" value="1995.0"/>
    <cost name="Crusade Points" typeId="crusade-t" value="3"/>
  </costs>
  <forces>
    <force id="f-own" name="Army Roster" entryId="fe-army" catalogueId="cat" catalogueRevision="5" catalogueName="T'au Empire">
      <selections/>
    </force>
  </forces>
</roster>)";
    // The value is compared as the text "1995.0", so the stated costs must be stored as written
    // and not turned into numbers and back.
    const std::vector<Cost> stated = {Cost{"pts", "51b2-306e-1021-d207", "1995.0"}, Cost{"Crusade Points", "crusade-t", "3"}};
    const ArmyList list = ArmyListParser::parseArmyList(foreign);
    // With no points attribute, the total comes from the cost named "pts". "1995.0" is accepted as
    // 1995, and the Crusade Points are not added to it.
    EXPECT_EQ(list.points, 1995);
    EXPECT_EQ(list.forces().front()->id, "f-own");
    EXPECT_EQ(list.forces().front()->entryId, "fe-army");
    EXPECT_EQ(list.statedCosts, stated);
    // After one save the file is the program's own, so this second read shows that neither the
    // force entry nor the stated costs are lost on the way.
    const ArmyList again = ArmyListParser::parseArmyList(ArmyListParser::generateXml(list));
    EXPECT_EQ(again.forces().front()->entryId, "fe-army");
    EXPECT_EQ(again.statedCosts, stated);
    EXPECT_EQ(again.points, 1995);
    // Copying with changes must carry the stated costs along, or a renamed list would lose them at
    // its next save.
    EXPECT_EQ(again.copyWith({.name = std::string("Renamed")}).statedCosts, stated);
}

TEST(ArmyListParserRoundTrip, WriteReadWriteIsByteIdentical) {
    // Comparing text rather than lists covers the order of notes, counters and attributes too. It
    // starts from a written file, because the list in memory may hold what a file cannot, such as
    // U+0001.
    auto first = ArmyListParser::generateXml(richList());
    auto read = ArmyListParser::parseArmyList(first);
    EXPECT_EQ(ArmyListParser::generateXml(read), first);
}

// A roster document with the given root attributes and top-level selections.
std::string rosterWith(const std::string& rootAttributes, const std::string& selections = "",
                       const std::string& root = "roster") {
    // Both fragments are pasted in without escaping, so a caller can place raw control bytes,
    // references or broken values. The root already has id, name and gameSystemId, and a caller
    // must not pass those again, since XML does not allow an attribute twice. The force's
    // catalogue name is there for the cases that fall back to it.
    return "<?xml version=\"1.0\"?><" + root + " id=\"r\" name=\"N\" gameSystemId=\"gs\" " + rootAttributes +
           "><forces><force id=\"f\" name=\"F\" catalogueId=\"c\" catalogueName=\"Forced Catalogue\">"
           "<selections>" + selections + "</selections></force></forces></" + root + ">";
}

// A file may hold characters that the writer leaves out or replaces (control characters, raw or
// as references; bytes that are not UTF-8; a carriage return in text). The list read from it
// is the list that its save reads back as: saved, read, saved and read again, nothing changes.
TEST(ArmyListParserRoundTrip, AFileWithControlCharactersReadsTheSameAfterEverySave) {
    // Each case is a place where cleaning the text only on writing would show one thing on the
    // first read and another on the second. For example, "Kills" and "Kil&#x1;ls" would be two
    // counters when read, be saved as two lines with the same name, and become one counter at the
    // next read.
    const struct {
        const char* what;
        std::string rootAttributes, selections;
    } cases[] = {
        {"hidden selection, raw control", "", "<selection id=\"o\" name=\"Override points l\x1Cimit\"/>"},
        {"hidden selection, reference", "", "<selection id=\"o\" name=\" Override points limit?&#x1; \"/>"},
        {"hidden selection, U+FFFF", "", "<selection id=\"o\" name=\"Override points limit\xEF\xBF\xBF\"/>"},
        {"hidden child", "",
         "<selection id=\"u\" name=\"U\"><selections><selection id=\"o\" name=\"Override&#x1F; points limit\"/>"
         "</selections></selection>"},
        {"detachment host", "",
         "<selection id=\"d\" name=\"Detach&#x1F;ment\"><selections><selection id=\"g\" name=\"Gladius\"/>"
         "</selections></selection>"},
        {"detachment of control characters only", "",
         "<selection id=\"d\" name=\"Detachment\"><selections><selection id=\"g\" name=\"&#x2;&#x3;\"/>"
         "</selections></selection>"},
        {"counter names that become one", "counters=\"Kills::1&#xA;Kil&#x1;ls::2\"", ""},
        {"counter name that trims", "counters=\"&#x1; Kills::3\"", ""},
        {"optional attributes of control characters only", "frozenAt=\"&#x2;\" disposition=\"\x1B\"",
         "<selection id=\"u\" name=\"U\" notes=\"&#x1;\" loadout=\"\x7\" attached=\"&#xFFFE;\"/>"},
        {"carriage return in text", "",
         "<selection id=\"u\" name=\"U\"><profiles><profile id=\"p\" name=\"P\"><characteristics>"
         "<characteristic name=\"A\">one&#xD;two&#xD;&#xA;three</characteristic></characteristics></profile>"
         "</profiles><rules><rule id=\"r\" name=\"R\"><description>a&#xD;b</description></rule></rules></selection>"},
        {"bytes that are not UTF-8", "",
         "<selection id=\"u\" name=\"Wave \xFF\xC3\" notes=\"\xC0\xAF\"/>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The extra selection is harmless and must be in the saved file. Without it, a reader that
        // dropped too much would also give two equal saves.
        const std::string file = rosterWith(c.rootAttributes, c.selections + "<selection id=\"k\" name=\"Kept\"/>");
        const std::string saved = ArmyListParser::generateXml(ArmyListParser::parseArmyList(file));
        // The first save may differ from the original file, so the comparison is between the first
        // save and the second.
        const std::string again = ArmyListParser::generateXml(ArmyListParser::parseArmyList(saved));
        EXPECT_EQ(again, saved);
        EXPECT_NE(saved.find("name=\"Kept\""), std::string::npos);
    }
}

TEST(ArmyListParserRoundTrip, ReadsBackTheUserState) {
    auto list = ArmyListParser::parseArmyList(ArmyListParser::generateXml(richList()));
    EXPECT_EQ(list.id, "list-1");
    EXPECT_EQ(list.name, "A \"quoted\" <list> & more");
    ASSERT_TRUE(list.notes);
    EXPECT_EQ(*list.notes, (NoteMap{{"Plan", "Line one\nLine \"two\"\ttab"},
                                    {"Second", "  leading blanks\n\nand \"quotes\" & <tags> \xE2\x80\x94 ok  "}}));
    // The third entry is the counter with the empty name.
    EXPECT_EQ(*list.counters, (CounterMap{{"Kills", 3}, {"CP", -1}, {"", 7}}));
    EXPECT_EQ(list.frozenAt, "2025-03-07T14:05:09.120Z");
    EXPECT_EQ(list.druForce, "dru:abc");
    EXPECT_EQ(list.disposition, "Hammer & Anvil");
    EXPECT_EQ(list.costLimits.size(), 2u);
    ASSERT_EQ(list.forces().size(), 3u);

    // Index 0 is the detachment selection, so the captain is the second one.
    const Selection& captain = *list.forces()[0]->selections[1];
    EXPECT_EQ(captain.notes, "Note with\nline & <tag>\ttab\r");
    EXPECT_EQ(captain.attached, "u9");
    EXPECT_TRUE(captain.isDeployed());
    EXPECT_EQ(captain.associatedTo, "x::y");
    EXPECT_EQ(captain.loadout, "{\"a\":1}");
    ASSERT_EQ(captain.profiles->size(), 1u);
    // Ability is at index 3 only if the empty Description before it was kept as a characteristic
    // of its own.
    const auto& ability = (*captain.profiles)[0].characteristics[3];
    EXPECT_EQ(ability.value,
              "Line1\n\tIndented & <b>bold</b> ]]> end\x7F\xC2\x85\xC2\x9F \xC3\xA9 \xF0\x9F\x98\x80");
    EXPECT_TRUE((*captain.profiles)[0].characteristics[1].isModified);
    // The dots are read as plain text. A description that was empty in memory is therefore "..."
    // after the first save, and stays so.
    EXPECT_EQ(captain.rules[0].description, "...");

    const Selection& inquisitor = *list.forces()[1]->selections[0];
    EXPECT_EQ(inquisitor.notes, "Multi\nline\n\tnote");
    EXPECT_EQ(*inquisitor.counters, (CounterMap{{"Kills", 1}, {"Hits", 2}}));
    // The ids are split at "::", in order and with repeats kept.
    EXPECT_EQ(inquisitor.children()[1]->associatedToIds(), (std::vector<std::string>{"a2", "a2"}));
    EXPECT_EQ(inquisitor.children()[0]->children()[0]->name, "Psychic hood");
}

// ---- reading ----------------------------------------------------------------------------------

TEST(ArmyListParserReader, NotesAndCountersAbsentWhenNotWritten) {
    // An absent attribute gives an unset value and not an empty map, matching the writer, which
    // leaves the attribute out for both.
    auto list = ArmyListParser::parseArmyList(rosterWith(""));
    EXPECT_FALSE(list.notes);
    EXPECT_FALSE(list.counters);
    EXPECT_FALSE(list.disposition);
    EXPECT_FALSE(list.frozenAt);
    EXPECT_FALSE(list.druForce);
}

TEST(ArmyListParserReader, CatalogueFallsBackToTheFirstForce) {
    // An empty attribute counts the same as an absent one: both take the first force's catalogue
    // name.
    EXPECT_EQ(ArmyListParser::parseArmyList(rosterWith("catalogue=\"\"")).catalogue, "Forced Catalogue");
    EXPECT_EQ(ArmyListParser::parseArmyList(rosterWith("")).catalogue, "Forced Catalogue");
    EXPECT_EQ(ArmyListParser::parseArmyList(rosterWith("catalogue=\"Own\"")).catalogue, "Own");
    // The metadata reader reports the root's own value, even an empty one, and does not look into
    // the forces.
    EXPECT_EQ(ArmyListParser::parseMetadataOnly(rosterWith("catalogue=\"\"")).catalogue, "");
}

// A bad total does not stop the read. "1.5" gives 0 and is not cut to 1, in contrast to the
// "1995.0" accepted from a stated cost.
TEST(ArmyListParserReader, PointsThatAreNotAnIntegerReadAsZero) {
    EXPECT_EQ(ArmyListParser::parseArmyList(rosterWith("points=\"many\"")).points, 0);
    EXPECT_EQ(ArmyListParser::parseArmyList(rosterWith("points=\"1.5\"")).points, 0);
    EXPECT_EQ(ArmyListParser::parseArmyList(rosterWith("points=\"1995\"")).points, 1995);
}

TEST(ArmyListParserReader, SelectionNumberDefaultsToOneAndMustBeAnInteger) {
    auto list = ArmyListParser::parseArmyList(rosterWith("", "<selection id=\"s\" name=\"S\"/>"));
    EXPECT_EQ(list.forces()[0]->selections[0]->number, 1);
    // Only an absent number means one. An empty or malformed one fails the whole read, since a
    // guessed count would change the list without notice.
    for (const char* bad : {"two", "1.5", ""}) {
        auto text = rosterWith("", std::string("<selection id=\"s\" name=\"S\" number=\"") + bad + "\"/>");
        EXPECT_THROW(ArmyListParser::parseArmyList(text), FormatError) << bad;
    }
}

TEST(ArmyListParserReader, DropsOverridePointsLimitSelectionsAtEveryDepth) {
    // Blanks around the name are ignored and a closing question mark is allowed, but the case must
    // match, so "d" stays. A dropped selection takes its children with it: "x" disappears together
    // with "a".
    auto list = ArmyListParser::parseArmyList(rosterWith(
        "", "<selection id=\"a\" name=\"  Override points limit \"><selections><selection id=\"x\" name=\"X\"/>"
            "</selections></selection>"
            "<selection id=\"b\" name=\"Unit\"><selections>"
            "<selection id=\"c\" name=\"Override points limit?\"/>"
            "<selection id=\"d\" name=\"override points limit\"/></selections></selection>"));
    const auto& top = list.forces()[0]->selections;
    ASSERT_EQ(top.size(), 1u);
    EXPECT_EQ(top[0]->id, "b");
    ASSERT_EQ(top[0]->children().size(), 1u);
    EXPECT_EQ(top[0]->children()[0]->id, "d");
}

// A name is compared with the fixed names as the file's save will hold it, so that what the first
// read finds is what every later read finds.
TEST(ArmyListParserReader, ComparesNamesAsTheSaveWritesThem) {
    // The control character splits the word "limit" in the first name and follows the question
    // mark in the second. Both are removed before the comparison, so only "c" is left.
    auto list = ArmyListParser::parseArmyList(rosterWith(
        "", "<selection id=\"a\" name=\"Override points l\x1Cimit\"/>"
            "<selection id=\"b\" name=\"Override points limit?&#x1F;\"/><selection id=\"c\" name=\"Unit\"/>"));
    ASSERT_EQ(list.forces()[0]->selections.size(), 1u);
    EXPECT_EQ(list.forces()[0]->selections[0]->id, "c");

    // Another builder's total, stated only as the roster's points line.
    const std::string stated = "<costs><cost name=\"pt&#x1;s\" typeId=\"t\" value=\"1995.0\"/></costs>";
    // The cost name is "pts" only once the U+0001 is gone. If it were compared raw, the total
    // would be 0 until the file had been saved once.
    EXPECT_EQ(ArmyListParser::parseArmyList("<roster id=\"r\">" + stated + "</roster>").points, 1995);

    const std::string detachment = "<selection name=\"Detach\x1Fment\"><selections><selection name=\"Gla&#x2;dius\"/>"
                                   "</selections></selection>";
    // Both names need cleaning here: the host's, to be recognised as a detachment, and the
    // choice's, to be reported as "Gladius".
    EXPECT_EQ(ArmyListParser::parseMetadataOnly(rosterWith("", detachment)).detachment, "Gladius");
    EXPECT_EQ(ArmyListParser::parseMetadataOnly(rosterWith("catalogue=\"Li&#x1;st\"")).catalogue, "List");
}

TEST(ArmyListParserReader, JoinsEveryWrapperAndReadsWhatTheWriterNeverWrites) {
    auto text = rosterWith(
        "", "<selection id=\"s\" name=\"S\"><costs><cost name=\"pts\" typeId=\"t\" value=\"5\"/></costs>"
            "<costs><cost name=\"CP\" typeId=\"u\" value=\"1\"/></costs>"
            "<constraints><constraint type=\"max\" value=\"3\" field=\"selections\" scope=\"parent\" id=\"k\"/>"
            "</constraints>"
            "<categories><category id=\"l\" entryId=\"e\" name=\"Infantry\" primary=\"True\"><rules>"
            "<rule id=\"r\" name=\"R\"><description>Text</description></rule></rules></category></categories>"
            "</selection>");
    auto list = ArmyListParser::parseArmyList(text);
    const Selection& s = *list.forces()[0]->selections[0];
    // The two costs come from two separate <costs> elements. Reading just the first wrapper would
    // lose CP.
    ASSERT_EQ(s.costs->size(), 2u);
    EXPECT_EQ((*s.costs)[1].name, "CP");
    ASSERT_EQ(s.constraints.size(), 1u);
    EXPECT_EQ(s.constraints[0].value, 3);
    ASSERT_EQ(s.categories->size(), 1u);
    EXPECT_FALSE((*s.categories)[0].primary);  // exactly "true" only
    EXPECT_EQ((*s.categories)[0].rules.size(), 1u);
}

TEST(ArmyListParserReader, ReadsForceCategoriesAndAnyRootName) {
    auto text = rosterWith("", "", "list");
    // A replacement of length zero is an insertion: the categories go directly before the force's
    // selections.
    text.replace(text.find("<selections>"), 0, "<categories><category id=\"c1\" name=\"Cat\"/></categories>");
    auto list = ArmyListParser::parseArmyList(text);
    EXPECT_EQ(list.id, "r");
    ASSERT_EQ(list.forces()[0]->categories.size(), 1u);
    EXPECT_EQ(list.forces()[0]->categories[0].name, "Cat");
    // The full reader accepts any root element, while the metadata reader insists on <roster>.
    EXPECT_THROW(ArmyListParser::parseMetadataOnly(text), FormatError);
}

// ---- bad input --------------------------------------------------------------------------------

TEST(ArmyListParserBadInput, TextThatIsNotARosterDocumentFailsClearly) {
    auto good = ArmyListParser::generateXml(richList());
    // The cut files matter most: half a file is what an interrupted copy leaves, and cutting a
    // single character removes just the > of the closing tag. Both must fail rather than give a
    // shorter list.
    const std::vector<std::string> cases = {
        "", "just some text", "{\"id\": \"json\"}", good.substr(0, good.size() / 2), good.substr(0, good.size() - 1),
        "<roster id=\"a\"><forces></roster>", "<roster id=\"a></roster>",
    };
    for (const auto& text : cases) {
        // The exception is caught by hand because its message is checked too: it must mention the
        // roster file, so that the user learns what could not be read.
        try {
            ArmyListParser::parseArmyList(text);
            ADD_FAILURE() << "read without error: " << text.substr(0, 40);
        } catch (const FormatError& e) {
            EXPECT_NE(std::string(e.what()).find("roster file"), std::string::npos) << e.what();
        }
        // The metadata reader must refuse them too, even where a cut file still has a complete
        // root tag with the attributes it needs.
        EXPECT_THROW(ArmyListParser::parseMetadataOnly(text), FormatError) << text.substr(0, 40);
    }
}

TEST(ArmyListParserBadInput, AFailedReadLeavesTheCallersListAlone) {
    // The reader returns a new list and throws before the assignment takes place, so the old one
    // stays whole. The first bad text is well-formed XML with a bad number, the second is not XML
    // at all, so both stages of failure are covered.
    ArmyList current = richList();
    const auto before = ArmyListParser::generateXml(current);
    EXPECT_THROW(current = ArmyListParser::parseArmyList(rosterWith("", "<selection number=\"x\"/>")), FormatError);
    EXPECT_THROW(current = ArmyListParser::parseArmyList("<roster"), FormatError);
    EXPECT_EQ(ArmyListParser::generateXml(current), before);
}

TEST(ArmyListParserBadInput, MetadataFailureIsLoggedAndRethrown) {
    // Declared before the sink, which refers to it, so that the sink is destroyed first and cannot
    // write into a vector that is gone.
    std::vector<std::string> lines;
    ScopedLogSink sink([&](LogLevel level, std::string_view line) {
        if (level == LogLevel::debug) lines.emplace_back(line);
    });
    EXPECT_THROW(ArmyListParser::parseMetadataOnly("<list/>"), FormatError);
    ASSERT_EQ(lines.size(), 1u);
    // A match at position 0 means that the line starts with this text; what follows it is left
    // open.
    EXPECT_EQ(lines[0].rfind("Error parsing army list metadata: ", 0), 0u) << lines[0];
}

// ---- notes and counters encodings -------------------------------------------------------------

TEST(ArmyListParserNotes, DecodesBothEncodings) {
    struct Case {
        const char* value;
        // Unset means that there are no notes at all, which differs from an empty map.
        std::optional<NoteMap> expected;
    };
    // The value is JSON when it starts with the marker and parses as an object; entries that are
    // not strings are dropped, and if none remain the result is unset. Anything else is read in
    // the older form, marker included. There a line with "::" opens a note and lines without it
    // continue the one above. Text before the first title is dropped, but with no title at all the
    // whole text becomes "General Notes".
    const std::vector<Case> cases = {
        {"", std::nullopt},
        {"__V2__{\"Army\":\"Plan\"}", NoteMap{{"Army", "Plan"}}},
        {"__V2__{}", std::nullopt},
        {"__V2__{\"a\":1,\"b\":\"text\",\"c\":null}", NoteMap{{"b", "text"}}},
        {"__V2__{\"a\":1}", std::nullopt},
        {"__V2__{broken", NoteMap{{"General Notes", "__V2__{broken"}}},
        {"__V2__[\"x\"]", NoteMap{{"General Notes", "__V2__[\"x\"]"}}},
        {"__V2__{broken::x", NoteMap{{"__V2__{broken", "x"}}},
        {"Just a plain note", NoteMap{{"General Notes", "Just a plain note"}}},
        {"Intro\nA::one\ntwo\nB :: three", NoteMap{{"A", "one\ntwo"}, {"B", " three"}}},
        {"A::first\nB::b\nA::second", NoteMap{{"A", "second"}, {"B", "b"}}},
        {"T::a::b\n", NoteMap{{"T", "a::b\n"}}},
    };
    // In the older form a line splits at its first "::", so "T::a::b" gives the text "a::b". The
    // title is trimmed, the text is not: "B :: three" gives " three". For a repeated title the
    // later text wins.
    for (const auto& c : cases) EXPECT_EQ(ArmyListParser::decodeNotes(c.value), c.expected) << c.value;
}

TEST(ArmyListParserNotes, EncodesCompactJsonInMapOrder) {
    EXPECT_EQ(ArmyListParser::encodeNotes(NoteMap{{"Army", "Plan"}}), "__V2__{\"Army\":\"Plan\"}");
    // "z" stays before "a": the map keeps the order of insertion, and a JSON object that sorts its
    // keys would break this.
    EXPECT_EQ(ArmyListParser::encodeNotes(NoteMap{{"z", "1"}, {"a", "line\n\"q\""}}),
              "__V2__{\"z\":\"1\",\"a\":\"line\\n\\\"q\\\"\"}");
}

TEST(ArmyListParserNotes, LegacyNotesInAFileBecomeJsonOnTheNextWrite) {
    // "Intro" stands before the first title and is dropped; "two" has no title of its own and
    // continues the note "A".
    auto list = ArmyListParser::parseArmyList(rosterWith("notes=\"Intro&#xA;A::one&#xA;two\""));
    ASSERT_TRUE(list.notes);
    EXPECT_EQ(*list.notes, (NoteMap{{"A", "one\ntwo"}}));
    auto xml = ArmyListParser::generateXml(list);
    // In the file the line break is a backslash and an n, put there by the JSON encoding, so the
    // attribute needs no &#xA; here.
    EXPECT_NE(xml.find("notes=\"__V2__{&quot;A&quot;:&quot;one\\ntwo&quot;}\""), std::string::npos);
    EXPECT_EQ(ArmyListParser::generateXml(ArmyListParser::parseArmyList(xml)), xml);
}

TEST(ArmyListParserNotes, MalformedUtf8InLegacyNotesIsReplacedAsRead) {
    // Two titles that differ only in malformed bytes were two notes when read and one after the
    // next save, losing a note.
    EXPECT_EQ(ArmyListParser::decodeNotes("A\xff::one\nA\xfe::two\xc3"),
              (NoteMap{{"A\uFFFD", "two\uFFFD"}}));
    // A three-byte character cut after two bytes gives two replacement characters, one for each
    // byte, and the valid letter at the end stays.
    EXPECT_EQ(ArmyListParser::decodeNotes("plain \xe2\x82 text \u00e9"), (NoteMap{{"General Notes", "plain \uFFFD\uFFFD text \u00e9"}}));
    // The same collision inside a file, next to a valid two-byte letter that must not be touched.
    auto list = ArmyListParser::parseArmyList(rosterWith("notes=\"X\xff::a&#xA;X\xfe::b&#xA;Y::\xc3\xa9\""));
    const auto xml = ArmyListParser::generateXml(list);
    const auto again = ArmyListParser::parseArmyList(xml);
    EXPECT_EQ(again.notes, list.notes);
    EXPECT_EQ(ArmyListParser::generateXml(again), xml);
}

TEST(ArmyListParserCounters, DecodesLinesAndSkipsOddOnes) {
    // Skipped are a line without a separator, one whose value is no integer, and one with three
    // parts. Blanks around name and value are trimmed, so the last line gives Wounds 2.
    EXPECT_EQ(ArmyListParser::decodeCounters("Kills::3\nBad\nx::y\na::b::4\n  Wounds  ::  2  "),
              (CounterMap{{"Kills", 3}, {"Wounds", 2}}));
    EXPECT_EQ(ArmyListParser::decodeCounters("A::1\nA::5"), (CounterMap{{"A", 5}}));
    // When no line is usable the result is unset, not an empty map, as for notes.
    EXPECT_EQ(ArmyListParser::decodeCounters("nothing here"), std::nullopt);
    EXPECT_EQ(ArmyListParser::decodeCounters(""), std::nullopt);
    EXPECT_EQ(ArmyListParser::encodeCounters(CounterMap{{"Kills", 3}, {"CP", -1}}), "Kills::3\nCP::-1");
}

// ---- metadata ---------------------------------------------------------------------------------

TEST(ArmyListParserMetadata, AgreesWithTheFullReader) {
    auto list = richList();
    list.gameSystemId = "drumvale";  // a game system whose limit is stored in the cost limits
    auto force = list.forces()[0];
    // The force is shared with the list, so this rename is in the file written below. The
    // detachment must still be found under the new host name.
    force->selections[0]->name = "Force Options";  // the selection that holds Drumvale's choices
    auto xml = ArmyListParser::generateXml(list);

    auto full = ArmyListMetadata::fromArmyList(ArmyListParser::parseArmyList(xml));
    auto quick = ArmyListParser::parseMetadataOnly(xml);
    // The list has two cost limits, 2000 for pts and 25 for Crusade; the limit reported is the one
    // for points.
    EXPECT_EQ(quick.pointsLimit, 2000);
    EXPECT_EQ(quick.detachment, "Gladius Task Force");
    // The fields the metadata reader leaves to others.
    EXPECT_FALSE(quick.detachments);
    EXPECT_FALSE(quick.forceName);
    // The two values that only the full list gives are cleared, so the last comparison covers the
    // remaining fields together.
    full.detachments.reset();
    full.forceName.reset();
    EXPECT_EQ(quick, full);
}

TEST(ArmyListParserMetadata, DerivesTheDetachmentFromOlderFiles) {
    // Strike Force comes first in the file but its parent is no detachment selection, so it must
    // not be taken. Of the two choices under "Detachment Choice" the first one counts.
    const std::string detachment =
        "<selection name=\"Battle Size\"><selections><selection name=\"Strike Force\"/></selections></selection>"
        "<selection name=\"Detachment Choice\"><selections><selection name=\"Gladius\"/>"
        "<selection name=\"Second\"/></selections></selection>";
    EXPECT_EQ(ArmyListParser::parseMetadataOnly(rosterWith("", detachment)).detachment, "Gladius");
    EXPECT_EQ(ArmyListParser::parseMetadataOnly(rosterWith("detachment=\"\"", detachment)).detachment, "Gladius");
    // A value written on the root wins over the selections; they are consulted only when the
    // attribute is absent or empty.
    EXPECT_EQ(ArmyListParser::parseMetadataOnly(rosterWith("detachment=\"Own\"", detachment)).detachment, "Own");
    // The first detachment selection has no choice: the attribute's value stays.
    EXPECT_EQ(ArmyListParser::parseMetadataOnly(rosterWith("detachment=\"\"", "<selection name=\"Detachment\"/>"))
                  .detachment,
              "");
    // With neither an attribute nor a choice the result is unset, while the empty attribute above
    // stays an empty string.
    EXPECT_EQ(ArmyListParser::parseMetadataOnly(rosterWith("", "<selection name=\"detachment\"/>")).detachment,
              std::nullopt);
}

}  // namespace
}  // namespace tallyhorn
