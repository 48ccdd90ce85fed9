// Large game-data files parsed in slices on several threads: the cut falls between items of the
// root's lists only, every file that does not cut cleanly is parsed whole, and either way the
// model is the one that reading the file on one thread gives, errors included.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/gamedata/catalogue_parser.h"
#include "core/gamedata/game_system_parser.h"
#include "core/gamedata/sliced_document.h"
#include "core/gamedata/xml_reading.h"
#include "core/util/format_error.h"
#include "core/util/list_pool.h"
#include "support/test_data.h"

namespace tallyhorn {
namespace {

constexpr auto& kLists = xml::kLargeRootLists;

// One shared entry as an editor writes it: indented two spaces a level, with nested entries,
// costs and a profile, `hook` placed inside its nested entry.
std::string entry(int i, const std::string& hook = "") {
    const std::string n = std::to_string(i);
    return "    <selectionEntry id=\"e" + n + "\" name=\"Entry " + n + "\" type=\"unit\" hidden=\"false\">\n"
           "      <selectionEntries>\n"
           "        <selectionEntry id=\"e" + n + "-m\" name=\"Model\" type=\"model\">\n" + hook +
           "          <costs>\n"
           "            <cost name=\"pts\" typeId=\"points\" value=\"" + std::to_string(i % 50) + "\"/>\n"
           "          </costs>\n"
           "        </selectionEntry>\n"
           "      </selectionEntries>\n"
           "      <profiles>\n"
           "        <profile id=\"p" + n + "\" name=\"Entry " + n + "\" typeId=\"t\" typeName=\"Unit\">\n"
           "          <characteristics>\n"
           "            <characteristic name=\"M\" typeId=\"m\">6&quot;</characteristic>\n"
           "          </characteristics>\n"
           "        </profile>\n"
           "      </profiles>\n"
           "    </selectionEntry>\n";
}

// A catalogue of `count` shared entries (2,000 are over the size that is parsed in slices), a
// few groups, links and rules; `hookAt` gets `hook` inside its nested entry. With `root`
// "gameSystem", a game system of the same lists.
std::string catalogue(int count, int hookAt = -1, const std::string& hook = "", const std::string& root = "catalogue") {
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                      "<" + root + " id=\"cat\" name=\"Cat\" revision=\"1\" library=\"false\">\n"
                      "  <entryLinks>\n";
    for (int i = 0; i < 40; ++i)
        out += "    <entryLink id=\"l" + std::to_string(i) + "\" name=\"L\" targetId=\"e" + std::to_string(i) +
               "\" type=\"selectionEntry\"/>\n";
    out += "  </entryLinks>\n  <sharedSelectionEntries>\n";
    for (int i = 0; i < count; ++i) out += entry(i, i == hookAt ? hook : "");
    out += "  </sharedSelectionEntries>\n  <sharedSelectionEntryGroups>\n";
    for (int i = 0; i < 30; ++i)
        out += "    <selectionEntryGroup id=\"g" + std::to_string(i) + "\" name=\"G\">\n"
               "      <entryLinks>\n"
               "        <entryLink id=\"gl" + std::to_string(i) + "\" name=\"L\" targetId=\"e1\" type=\"selectionEntry\"/>\n"
               "      </entryLinks>\n"
               "    </selectionEntryGroup>\n";
    out += "  </sharedSelectionEntryGroups>\n  <sharedRules>\n"
           "    <rule id=\"r1\" name=\"Rule\">\n      <description>Text &amp; more</description>\n    </rule>\n"
           "  </sharedRules>\n</" + root + ">\n";
    return out;
}

// Game systems hold no comparison of their own; these are the fields the readers fill.
bool sameSystem(const GameSystem& a, const GameSystem& b) {
    return a.id == b.id && a.name == b.name && a.type == b.type && a.costTypes == b.costTypes &&
           a.categoryEntries == b.categoryEntries && a.sharedSelectionEntries == b.sharedSelectionEntries &&
           a.sharedSelectionEntryGroups == b.sharedSelectionEntryGroups && a.forceEntries == b.forceEntries &&
           a.sharedRules == b.sharedRules && a.sharedProfiles == b.sharedProfiles && a.entryLinks == b.entryLinks &&
           a.selectionEntries == b.selectionEntries;
}

// The text with a run of NUL bytes put before `at`: the library ends a text at one, so the
// whole file misses its end tags, while a slice cut short there still parses.
std::string withNulBytes(std::string text, const std::string& at) {
    text.replace(text.find(at), 0, std::string(40, '\0'));
    return text;
}

std::string errorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const FormatError& e) {
        return e.what();
    }
    return {};
}

// The cut falls only where an item of the root's list begins a line, the slices cover each run
// exactly, and nested entries (indented deeper) are never a cut.
TEST(GameDataSlicedDocument, CutsBetweenTheItemsOfTheRootLists) {
    const std::string text = catalogue(400);
    const auto runs = xml::SlicedDocument::cut(text, kLists, 16 * 1024);
    ASSERT_EQ(runs.size(), 4u);  // every list but the absent shared profiles
    for (const auto& run : runs) {
        const std::string wrapper = kLists[run.list].wrapper;
        EXPECT_EQ(text.compare(run.wrapperName - 1, wrapper.size() + 2, "<" + wrapper + ">"), 0) << wrapper;
        EXPECT_EQ(text.compare(run.end, wrapper.size() + 6, "\n  </" + wrapper + ">"), 0) << wrapper;
        ASSERT_FALSE(run.starts.empty());
        EXPECT_EQ(run.starts.front(), run.begin);
        for (std::size_t i = 1; i < run.starts.size(); ++i) {
            EXPECT_GT(run.starts[i], run.starts[i - 1]);
            EXPECT_EQ(text[run.starts[i] - 1], '\n');
            const std::string item = std::string("    <") + kLists[run.list].item + " ";
            EXPECT_EQ(text.compare(run.starts[i], item.size(), item), 0) << wrapper << " " << i;
        }
    }
    // The large list is cut many times; the small ones stay whole.
    EXPECT_GT(runs[1].starts.size(), 10u);
    EXPECT_EQ(runs[0].starts.size(), 1u);

    // No indentation to go by, or no root-level list: nothing is cut.
    EXPECT_TRUE(xml::SlicedDocument::cut("<catalogue id=\"c\"><sharedRules><rule id=\"r\"/></sharedRules></catalogue>",
                                         kLists, 1)
                    .empty());
    EXPECT_TRUE(xml::SlicedDocument::cut("<catalogue id=\"c\">\n  <publications/>\n</catalogue>", kLists, 1).empty());
    EXPECT_TRUE(xml::SlicedDocument::cut("<!-- first -->\n<catalogue id=\"c\">\n  <sharedRules>\n    <rule id=\"r\"/>\n"
                                         "  </sharedRules>\n</catalogue>",
                                         kLists, 1)
                    .empty());
}

// The cut's pass over the text tells whether a NUL byte lies after the root's start tag, so that
// the slices' parses need not look again: a NUL anywhere there, at either end of the pass or of
// one of its 64-byte steps, is seen; one in the head before is left to the skeleton's parse.
TEST(GameDataSlicedDocument, TheCutSeesEveryNulByteAfterTheRootTag) {
    const std::string clean = catalogue(2000);
    bool nulFree = false;
    ASSERT_FALSE(xml::SlicedDocument::cut(clean, kLists, 16 * 1024, &nulFree).empty());
    EXPECT_TRUE(nulFree);

    const std::size_t rootEnd = clean.find('>', clean.find("<catalogue"));
    std::vector<std::size_t> places;
    for (std::size_t k = 1; k <= 140; ++k) places.push_back(rootEnd + k);
    for (std::size_t k = 0; k < 140; ++k) places.push_back(clean.size() / 2 + k);
    for (std::size_t k = 1; k <= 140; ++k) places.push_back(clean.size() - k);
    for (const std::size_t at : places) {
        if (clean[at] == '\n') continue;  // the line breaks are what the cut goes by
        std::string text = clean;
        text[at] = '\0';
        nulFree = true;
        (void)xml::SlicedDocument::cut(text, kLists, 16 * 1024, &nulFree);
        EXPECT_FALSE(nulFree) << "a NUL at " << at << " of " << text.size();
    }
    std::string inHead = clean;
    inHead[inHead.find("encoding")] = '\0';
    ASSERT_FALSE(xml::SlicedDocument::cut(inHead, kLists, 16 * 1024, &nulFree).empty());
    EXPECT_TRUE(nulFree);
    EXPECT_THROW((void)CatalogueParser::parseCatalogue(inHead, 1), FormatError);
}

// Files that cut cleanly and files that do not read the same on several threads as on one; the
// ones that do not cut cleanly are parsed whole.
TEST(GameDataSlicedDocument, ReadsAsTheWholeFileDoes) {
    struct Case {
        const char* what;
        std::string text;
        std::optional<bool> sliced;  // nothing: either way, as long as the model is the same
    };
    std::string twoWrappers = catalogue(2000);
    twoWrappers.replace(twoWrappers.find("  <sharedRules>"), 0,
                        "  <sharedSelectionEntries>\n" + entry(9000) + "  </sharedSelectionEntries>\n");
    std::string unindented = catalogue(2000);
    std::erase(unindented, '\n');
    std::string crlf;
    for (char ch : catalogue(2000)) crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
    std::string sameIndent = catalogue(2000);
    // A nested list written at the items' own indentation: a cut there would split an entry.
    for (std::size_t at = 0; (at = sameIndent.find("\n        <selectionEntry id=", at)) != std::string::npos;)
        sameIndent.replace(at, 9, "\n    "), at += 5;
    const std::vector<Case> cases{
        {"plain", catalogue(2000), true},
        {"a second wrapper of a cut list", twoWrappers, true},
        {"Windows line ends", crlf, true},
        {"a comment", catalogue(2000, 300, "          <!-- note -->\n"), false},
        {"a CDATA section", catalogue(2000, 450, "          <rules><rule id=\"x\"><description><![CDATA[a<b]]></description></rule></rules>\n"), false},
        {"a processing instruction", catalogue(2000, 100, "          <?editor keep?>\n"), false},
        {"no line breaks", unindented, false},
        {"nested entries at the items' indentation", sameIndent, std::nullopt},
    };
    for (const auto& c : cases) {
        ASSERT_GT(c.text.size(), xml::SlicedDocument::kWorthFrom) << c.what;
        const auto slices = xml::SlicedDocument::parse(c.text, kLists, 4);
        if (c.sliced) {
            EXPECT_EQ(static_cast<bool>(slices), *c.sliced) << c.what;
        }
        if (slices) {
            EXPECT_GT(slices->sliceCount(), 4u) << c.what;
        }
        const Catalogue one = CatalogueParser::parseCatalogue(c.text, 1);
        for (unsigned threads : {2u, 4u, 9u}) {
            const Catalogue several = CatalogueParser::parseCatalogue(c.text, threads);
            EXPECT_TRUE(several == one) << c.what << " on " << threads << " threads";
        }
    }
}

// A fault inside a slice gives the message reading the whole file gives: nothing of the cut
// shows in what the user is told.
TEST(GameDataSlicedDocument, FaultsInASliceReportAsTheWholeFile) {
    std::string deep;
    for (int i = 0; i < 600; ++i) deep += "<x>";
    for (int i = 0; i < 600; ++i) deep += "</x>";
    std::string unclosed = catalogue(2000);
    unclosed.replace(unclosed.find("<selectionEntry id=\"e400\""), 0, "<selectionEntry id=\"open\">");
    std::string mismatched = catalogue(2000);
    const std::size_t at = mismatched.find("</selectionEntries>", mismatched.find("id=\"e500\""));
    mismatched.replace(at, 19, "</selectionEntriez>");
    const std::vector<std::pair<const char*, std::string>> cases{
        {"nested too deeply", catalogue(2000, 200, deep + "\n")},
        {"an unclosed entry", unclosed},
        {"a mismatched end tag", mismatched},
        {"NUL bytes between two items", withNulBytes(catalogue(2000), "    <selectionEntry id=\"e1600\"")},
    };
    for (const auto& [what, text] : cases) {
        EXPECT_FALSE(xml::SlicedDocument::parse(text, kLists, 4)) << what;
        const std::string whole = errorOf([&] { (void)CatalogueParser::parseCatalogue(text, 1); });
        ASSERT_FALSE(whole.empty()) << what;
        EXPECT_EQ(errorOf([&] { (void)CatalogueParser::parseCatalogue(text, 4); }), whole) << what;
    }
}

// Every real catalogue and game system large enough is parsed in slices, and reads exactly as
// it does on one thread.
TEST(GameDataSlicedDocument, RealFilesReadInSlicesAsOnOneThread) {
    TALLYHORN_REQUIRE_GAME_DATA(dir, "wh40k-10e");
    int sliced = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        const auto extension = e.path().extension();
        if (extension != ".cat" && extension != ".gst") continue;
        const std::string text = test::readFile(e.path());
        if (text.size() < xml::SlicedDocument::kWorthFrom) continue;
        const std::string name = e.path().filename().string();
        EXPECT_TRUE(xml::SlicedDocument::parse(text, kLists, 4)) << name;
        ++sliced;
        if (extension == ".gst") {
            EXPECT_TRUE(sameSystem(GameSystemParser::parseGameSystem(text, 4), GameSystemParser::parseGameSystem(text, 1)))
                << name;
        } else {
            EXPECT_TRUE(CatalogueParser::parseCatalogue(text, 4) == CatalogueParser::parseCatalogue(text, 1)) << name;
        }
    }
    EXPECT_GE(sliced, 5);
}

// The catalogue as the whole file's tree gives it, read on one thread: what reading one slice
// after another must give.
Catalogue wholeFile(const std::string& text) {
    pugi::xml_document doc;
    xml::parseGameDataDocument(doc, text, "catalogue file");
    return CatalogueParser::parseCatalogueElement(doc.document_element());
}

// On one thread a large file is parsed a slice at a time, each slice's items read before the
// next is parsed. Whether the file cuts cleanly, stops cutting part of the way through (what
// was read is dropped and the whole file read) or holds a fault, the model and the message are
// those of the whole file.
TEST(GameDataSlicedDocument, OneSliceAfterAnotherReadsAsTheWholeFile) {
    std::string twoWrappers = catalogue(2000);
    twoWrappers.replace(twoWrappers.find("  <sharedRules>"), 0,
                        "  <sharedSelectionEntries>\n" + entry(9000) + "  </sharedSelectionEntries>\n");
    std::string crlf;
    for (char ch : catalogue(2000)) crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
    std::string unclosed = catalogue(2000);
    unclosed.replace(unclosed.find("<selectionEntry id=\"e1900\""), 0, "<selectionEntry id=\"open\">");
    std::string sameIndent = catalogue(2000);
    // A nested list written at the items' own indentation: a cut there splits an entry.
    for (std::size_t at = 0; (at = sameIndent.find("\n        <selectionEntry id=", at)) != std::string::npos;)
        sameIndent.replace(at, 9, "\n    "), at += 5;
    std::string lateGroupFault = catalogue(2000);
    lateGroupFault.replace(lateGroupFault.find("<selectionEntryGroup id=\"g29\""), 0, "<selectionEntryGroup id=\"x\" a=>");
    struct Case {
        const char* what;
        std::string text;
        bool streamed;  // the skeleton cuts and parses, whatever the slices then hold
        bool fault;
    };
    const std::vector<Case> cases{
        {"plain", catalogue(2000), true, false},
        {"a second wrapper of a cut list", twoWrappers, true, false},
        {"Windows line ends", crlf, true, false},
        {"a comment in the first slice", catalogue(2000, 3, "          <!-- note -->\n"), true, false},
        {"a comment in the last slice", catalogue(2000, 1990, "          <!-- note -->\n"), true, false},
        {"a CDATA section part of the way", catalogue(2000, 1200, "          <rules><rule id=\"x\"><description><![CDATA[a<b]]></description></rule></rules>\n"), true, false},
        {"a comment in the skeleton", [] {
             std::string t = catalogue(2000);
             t.replace(t.find("  <sharedRules>"), 0, "  <!-- rules -->\n");
             return t;
         }(), false, false},
        {"nested entries at the items' indentation", sameIndent, true, false},
        {"another element among the items", [] {
             std::string t = catalogue(2000);
             t.replace(t.find("    <selectionEntry id=\"e1000\""), 0, "    <selectionEntryGroup id=\"stray\" name=\"S\"/>\n");
             return t;
         }(), true, false},
        {"an unclosed entry late in the file", unclosed, true, true},
        {"NUL bytes between two items", withNulBytes(catalogue(2000), "    <selectionEntry id=\"e1600\""), true, true},
        {"a bad attribute in the last list", lateGroupFault, true, true},
        {"nested too deeply in a late slice", [] {
             std::string deep;
             for (int i = 0; i < 600; ++i) deep += "<x>";
             for (int i = 0; i < 600; ++i) deep += "</x>";
             return catalogue(2000, 1700, deep + "\n");
         }(), true, true},
    };
    for (const auto& c : cases) {
        ASSERT_GT(c.text.size(), xml::StreamedDocument::kWorthFrom) << c.what;
        EXPECT_EQ(static_cast<bool>(xml::StreamedDocument::parse(c.text, kLists)), c.streamed) << c.what;
        if (c.fault) {
            const std::string whole = errorOf([&] { (void)wholeFile(c.text); });
            ASSERT_FALSE(whole.empty()) << c.what;
            EXPECT_EQ(errorOf([&] { (void)CatalogueParser::parseCatalogue(c.text, 1); }), whole) << c.what;
            continue;
        }
        const Catalogue whole = wholeFile(c.text);
        ASSERT_GE(whole.sharedSelectionEntries.size(), 2000u) << c.what;
        EXPECT_TRUE(CatalogueParser::parseCatalogue(c.text, 1) == whole) << c.what;
    }
}

// The items a streamed document hands over are those of the whole file's lists, in order, in
// runs no longer than a slice holds; a slice that does not parse stops the walk with false.
TEST(GameDataSlicedDocument, AStreamedDocumentHandsOverEveryItemInOrder) {
    std::string twoWrappers = catalogue(2000);
    twoWrappers.replace(twoWrappers.find("  <sharedRules>"), 0,
                        "  <sharedSelectionEntries>\n" + entry(9000) + entry(9001) + "  </sharedSelectionEntries>\n");
    pugi::xml_document whole;
    ASSERT_TRUE(whole.load_string(twoWrappers.c_str()));
    std::vector<std::string> expected;
    for (auto w : whole.document_element().children("sharedSelectionEntries"))
        for (auto i : w.children("selectionEntry")) expected.push_back(i.attribute("id").value());
    ASSERT_EQ(expected.size(), 2002u);

    auto doc = xml::StreamedDocument::parse(twoWrappers, kLists);
    ASSERT_TRUE(doc);
    std::vector<std::string> seen;
    std::size_t announced = 0, runs = 0;
    EXPECT_TRUE(doc->forEachItem(
        xml::kSharedEntries, [&](std::size_t n) { announced += n, ++runs; },
        [&](const pugi::xml_node& n) { seen.push_back(n.attribute("id").value()); }));
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(announced, expected.size());
    EXPECT_GT(runs, 10u);  // the list came in many slices, then the later wrapper

    std::string broken = catalogue(2000);
    broken.replace(broken.find("<selectionEntry id=\"e1500\""), 0, "<selectionEntry id=\"open\">");
    auto partly = xml::StreamedDocument::parse(broken, kLists);
    ASSERT_TRUE(partly);
    std::size_t read = 0;
    EXPECT_FALSE(partly->forEachItem(xml::kSharedEntries, [](std::size_t) {}, [&](const pugi::xml_node&) { ++read; }));
    EXPECT_GT(read, 0u);
    EXPECT_LT(read, 1500u);
}

// Every real catalogue large enough is read a slice at a time on one thread, and reads as its
// whole tree does.
TEST(GameDataSlicedDocument, RealFilesReadOneSliceAfterAnotherAsWhole) {
    TALLYHORN_REQUIRE_GAME_DATA(dir, "wh40k-10e");
    int streamed = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        if (e.path().extension() != ".cat") continue;
        const std::string text = test::readFile(e.path());
        if (text.size() < xml::StreamedDocument::kWorthFrom) continue;
        const std::string name = e.path().filename().string();
        EXPECT_TRUE(xml::StreamedDocument::parse(text, kLists)) << name;
        EXPECT_TRUE(CatalogueParser::parseCatalogue(text, 1) == wholeFile(text)) << name;
        ++streamed;
    }
    EXPECT_GE(streamed, 10);
}

// The lists of a read lie in pooled chunks: once the model is let go, a list kept from it holds its
// own chunk and no other, and a read that fails part-way, after some slices were read, holds none.
TEST(GameDataSlicedDocument, AReadHoldsNoRoomBeyondTheListsKeptFromIt) {
    std::string unclosed = catalogue(2000);
    unclosed.replace(unclosed.find("<selectionEntry id=\"e1900\""), 0, "<selectionEntry id=\"open\">");
    std::string lateGroupFault = catalogue(2000);
    lateGroupFault.replace(lateGroupFault.find("<selectionEntryGroup id=\"g29\""), 0, "<selectionEntryGroup id=\"x\" a=>");
    std::string deep;
    for (int i = 0; i < 600; ++i) deep += "<x>";
    for (int i = 0; i < 600; ++i) deep += "</x>";
    struct Case {
        const char* what;
        std::string text;
        unsigned threads;
        bool fault;
    };
    const std::vector<Case> cases{
        {"a small file read whole", catalogue(20), 1, false},
        {"one slice after another", catalogue(2000), 1, false},
        {"in slices on threads", catalogue(2000), 4, false},
        {"an unclosed entry late in the file", unclosed, 1, true},
        {"a bad attribute in the last list", lateGroupFault, 1, true},
        {"nested too deeply in a late slice", catalogue(2000, 1700, deep + "\n"), 1, true},
        {"a fault read on threads", lateGroupFault, 4, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::size_t held = ListPool::chunksHeld();
        if (c.fault) {
            EXPECT_THROW((void)CatalogueParser::parseCatalogue(c.text, c.threads), FormatError);
            EXPECT_EQ(ListPool::chunksHeld(), held);
            continue;
        }
        {
            std::optional<Catalogue> read = CatalogueParser::parseCatalogue(c.text, c.threads);
            const std::size_t last = read->sharedSelectionEntries.size() - 1;
            const SharedList<Profile> profiles = read->sharedSelectionEntries[last].profiles;
            const SharedList<Rule> rules = read->sharedRules;
            read.reset();
            EXPECT_LE(ListPool::chunksHeld(), held + 2) << "two lists kept";
            ASSERT_EQ(profiles.size(), 1u);
            EXPECT_EQ(profiles[0].id, "p" + std::to_string(last));
            ASSERT_EQ(profiles[0].characteristics.size(), 1u);
            EXPECT_EQ(profiles[0].characteristics[0].value, "6\"");
            ASSERT_EQ(rules.size(), 1u);
            EXPECT_EQ(rules[0].description, "Text & more");
        }
        EXPECT_EQ(ListPool::chunksHeld(), held) << "and nothing once they are dropped";
    }
}

// A large game system reads in slices too, its lists as on one thread.
TEST(GameDataSlicedDocument, LargeGameSystemsReadInSlices) {
    const std::string text = catalogue(2000, -1, "", "gameSystem");
    ASSERT_GT(text.size(), xml::SlicedDocument::kWorthFrom);
    ASSERT_TRUE(xml::SlicedDocument::parse(text, kLists, 4));
    const GameSystem one = GameSystemParser::parseGameSystem(text, 1);
    EXPECT_EQ(one.sharedSelectionEntries.size(), 2000u);
    EXPECT_EQ(one.sharedSelectionEntryGroups.size(), 30u);
    EXPECT_EQ(one.entryLinks.size(), 40u);
    for (unsigned threads : {2u, 5u}) EXPECT_TRUE(sameSystem(GameSystemParser::parseGameSystem(text, threads), one)) << threads;
}

}  // namespace
}  // namespace tallyhorn
