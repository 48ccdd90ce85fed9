/*
 * Checks the search for the catalogue that fields the detachments named in a list text. partsOf()
 * cuts the line into possible names, DeclaredNames tells which of them a catalogue's raw text
 * declares, and catalogueFieldingDetachments() counts the matches per faction and lets the units
 * decide between a catalogue and those linking to it. ScannedCatalogue holds the same facts
 * without the text, so many tests compare its answers with those taken from the raw text. The ids,
 * links and library owners that the search relies on are checked separately.
 */
#include "core/textimport/detachment_catalogue_scan.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/util/log.h"
#include "core/util/regex.h"

namespace tallyhorn {
namespace {

using Lines = std::vector<std::string>;

// The whole line comes first, because a detachment's own name may hold a joining word; the pieces
// between the joining words follow.
TEST(DetachmentCatalogueScan, PartsOfALine) {
    EXPECT_EQ(DetachmentCatalogueScan::partsOf("Gladius Task Force and Firestorm Assault Force"),
              (Lines{"Gladius Task Force and Firestorm Assault Force", "Gladius Task Force", "Firestorm Assault Force"}));
    // "Abc" is shorter than 4 characters and "gladius" repeats "Gladius" in another case, so one
    // piece is left beside the whole line.
    EXPECT_EQ(DetachmentCatalogueScan::partsOf("Abc, Gladius, gladius"), (Lines{"Abc, Gladius, gladius", "Gladius"}));
    // With two joining words the neighbouring pieces are tried together as well: "A y B" and "B y
    // Cdef" could each be one name. "A" and "B" alone are too short.
    EXPECT_EQ(DetachmentCatalogueScan::partsOf("A y B y Cdef"), (Lines{"A y B y Cdef", "A y B", "B y Cdef", "Cdef"}));
    // Three characters are too few even for the whole line, so there is nothing to search for.
    EXPECT_TRUE(DetachmentCatalogueScan::partsOf("abc").empty());
    // The data brackets what the official app writes first: "Purgation Force (Ordo Hereticus)".
    EXPECT_EQ(DetachmentCatalogueScan::partsOf("Ordo Hereticus, Purgation Force"),
              (Lines{"Ordo Hereticus, Purgation Force", "Purgation Force (Ordo Hereticus)", "Ordo Hereticus",
                     "Purgation Force"}));
    // The comma is split first and the bracketed form keeps "Purgation Force et Kauyon" in one
    // piece; only then is that piece split at "et".
    EXPECT_EQ(DetachmentCatalogueScan::partsOf("Ordo Hereticus, Purgation Force et Kauyon"),
              (Lines{"Ordo Hereticus, Purgation Force et Kauyon", "Purgation Force et Kauyon (Ordo Hereticus)",
                     "Ordo Hereticus", "Purgation Force et Kauyon", "Purgation Force", "Kauyon"}));
}

// The declared-name set must answer as one escaped caseless pattern per name would.
TEST(DetachmentCatalogueScan, DeclaredNamesAgreeWithThePattern) {
    // The sample mixes the spellings a name can have: double and single quotes, blanks around the
    // equals sign, a JSON colon, a typographic apostrophe, and "displayName", which counts because
    // it ends in "name".
    const std::string raw = R"(<catalogue id="cat-1" name="Space Marines">
<selectionEntry name='Gladius Task Force' type="upgrade"/>
<rule name="Oath of Moment"/><entry displayName = "Shadow’s Edge"/>
{"name": "T'au Sept", "id": "x"} <profile name="Fire (Heavy) [2]"/>
)";
    // Builds the slow but plain answer that DeclaredNames is measured against.
    auto pattern = [&](const std::string& name) {
        std::string escaped;
        // Escaping comes first. Done afterwards, it would also escape the brackets put in for the
        // apostrophes.
        const std::string plain = Regex::escape(name);
        for (std::size_t i = 0; i < plain.size(); ++i) {
            if (plain[i] == '\'') {
                // Either apostrophe in the name may stand for either one in the text.
                escaped += "['\xE2\x80\x99]";
            } else if (plain.compare(i, 3, "\xE2\x80\x99") == 0) {
                escaped += "['\xE2\x80\x99]";
                // The typographic apostrophe is three bytes long; the loop itself steps over the
                // third.
                i += 2;
            } else {
                escaped.push_back(plain[i]);
            }
        }
        // The quotes on both sides make this a match of the whole value, so "Gladius" is not found
        // in "Gladius Task Force".
        return Regex(R"(name["']?\s*[:=]\s*["'])" + escaped + R"(["'])", Regex::caseless).search(raw);
    };
    const DeclaredNames declared(raw);
    // A closing quote may be of either kind, so "T" counts as declared: the straight apostrophe in
    // "T'au Sept" ends it. "Shadow" does not, because a typographic apostrophe follows it. The set
    // has to agree on such corner cases too.
    for (const std::string name : {"Space Marines", "space marines", "Gladius Task Force", "Gladius", "Oath of Moment",
                                   "Shadow's Edge", "Shadow", "T'au Sept", "T\xE2\x80\x99" "au Sept", "T",
                                   "Fire (Heavy) [2]", "Fire", "upgrade", "Marines", "cat-1"})
        EXPECT_EQ(declared.declares(name), pattern(name)) << name;
    // "Gladius" is only the start of a declared name, "Nope" is absent, and the repeated part is
    // reported once.
    EXPECT_EQ(DetachmentCatalogueScan::matchedParts(raw, {"Gladius", "Gladius Task Force", "Nope", "Gladius Task Force"}),
              (Lines{"Gladius Task Force"}));
}

// Kept without its text, a scanned catalogue answers every name the text need not answer as
// the text itself does: declared names, its id and the ids it links to.
TEST(DetachmentCatalogueScan, AScannedCatalogueWithoutItsTextAnswersAsTheText) {
    // The linked ids stand in double quotes, in single quotes, around an apostrophe, and in an XML
    // attribute.
    const std::string raw = R"({"id": "cat-1", "name": "T'au Empire",
"catalogueLinks": [{"targetId": "lib-1", "name": "Library"}, {"targetId":'lib-2'}],
"x": {"name": "Kauyon", "targetId": "it's-3"}, <link targetId="cat-9"/>)";
    // The second argument decides whether the raw text is kept.
    const ScannedCatalogue kept(raw, true);
    const ScannedCatalogue scanned(raw, false);
    EXPECT_EQ(scanned.id(), DetachmentCatalogueScan::catalogueIdOf(raw));
    EXPECT_EQ(kept.id(), scanned.id());
    // The expected values are not spelled out: for odd ids such as "it", cut out of "it's-3", what
    // counts is that both ways give the same answer.
    for (const std::string id : {"lib-1", "lib-2", "it's-3", "it", "cat-9", "cat-1", "lib", "Library", "lib-1\"", ""})
        EXPECT_EQ(scanned.linksTo(id), DetachmentCatalogueScan::linksTo(raw, id)) << id;
    for (const std::string name : {"Kauyon", "kauyon", "T\xE2\x80\x99" "au Empire", "Library", "lib-1", "Kau"}) {
        EXPECT_FALSE(DeclaredNames::needsText(name)) << name;
        EXPECT_EQ(scanned.declared().declares(name), DeclaredNames(raw).declares(name)) << name;
        EXPECT_EQ(kept.declared().declares(name), DeclaredNames(raw).declares(name)) << name;
    }
    // A name holding a double quote needs the text: only a kept one answers it.
    EXPECT_TRUE(DeclaredNames::needsText("Say \"Kauyon\""));
    // A double quote in a single unit name is enough to need the text, even when the detachment
    // line has none.
    EXPECT_TRUE(DetachmentCatalogueScan::scanNeedsText("Kauyon", {"The \"Big\" One"}));
    EXPECT_FALSE(DetachmentCatalogueScan::scanNeedsText("Kauyon", {"Cadre Fireblade"}));
}

// The scan over scanned catalogues finds what the scan over raw texts finds.
TEST(DetachmentCatalogueScan, TheScanOverScannedCataloguesFindsWhatTheRawScanFinds) {
    const std::map<std::string, std::string> files = {
        {"Imperium - Space Marines", R"({"id": "sm", "name": "Gladius Task Force", "u": {"name": "Intercessors"}})"},
        {"Imperium - Blood Angels", R"({"id": "ba", "targetId": "sm", "u": {"name": "Intercessors"}, "v": {"name": "Sanguinary Guard"}})"},
        {"Aeldari", R"({"id": "ae", "name": "Warhost"})"},
    };
    const Lines names = {"Imperium - Space Marines", "Imperium - Blood Angels", "Aeldari"};
    // Both readers use at(), which throws for an unknown name, so a slip in the test data shows up
    // at once.
    const DetachmentCatalogueScan::RawReader raw = [&](const std::string& n) -> std::optional<std::string> {
        return files.at(n);
    };
    // These catalogues are built without their text, so the search has to manage with the scanned
    // facts.
    const DetachmentCatalogueScan::ScannedReader scanned = [&](const std::string& n) {
        return std::make_shared<const ScannedCatalogue>(files.at(n), false);
    };
    // Nine pairs of units and line. "Nothing Here" checks that both searches also agree on finding
    // nothing.
    for (const Lines& units : {Lines{}, Lines{"Intercessors"}, Lines{"Intercessors", "Sanguinary Guard"}})
        for (const std::string line : {"Gladius Task Force", "Warhost", "Nothing Here"}) {
            SCOPED_TRACE(line);
            EXPECT_EQ(DetachmentCatalogueScan::catalogueFieldingDetachmentsIn(names, scanned, line, "", units),
                      DetachmentCatalogueScan::catalogueFieldingDetachments(names, raw, line, "", units));
        }
    // Equal results could both be wrong, so one answer is fixed. Space Marines declares the
    // detachment, but Blood Angels links to its id "sm" and declares both units where Space
    // Marines declares one.
    EXPECT_EQ(DetachmentCatalogueScan::catalogueFieldingDetachmentsIn(names, scanned, "Gladius Task Force", "",
                                                                     {"Intercessors", "Sanguinary Guard"}),
              "Imperium - Blood Angels");
}

TEST(DetachmentCatalogueScan, CatalogueIdAndLibraryOwner) {
    EXPECT_EQ(DetachmentCatalogueScan::catalogueIdOf(R"(<catalogue id="abc" name="x">)"), "abc");
    // The outer id is taken, not the one of the nested object.
    EXPECT_EQ(DetachmentCatalogueScan::catalogueIdOf(R"({"id": "j1", "x": {"id":"j2"}})"), "j1");
    // The data's JSON form writes the catalogue's own id after its lists.
    EXPECT_EQ(DetachmentCatalogueScan::catalogueIdOf(
                  R"({"catalogue": {"sharedSelectionEntries": [{"constraints": [{"id": "c\"1"}]}], "id": "cat", "name": "x"}})"),
              "cat");
    // "gameSystemId" merely ends in "Id" and must not be taken for the id; the attribute "k" also
    // wins over the JSON id after it.
    EXPECT_EQ(DetachmentCatalogueScan::catalogueIdOf(R"(<x gameSystemId="g" id="k">{"id":"late"})"), "k");
    // An attribute behind 5000 blanks is too far from the start to count as the catalogue's id.
    EXPECT_FALSE(DetachmentCatalogueScan::catalogueIdOf(std::string(5000, ' ') + R"( id="far")"));
    // The transparent comparison lets the set be searched with a string_view without building a
    // string.
    const std::set<std::string, std::less<>> factions = {"Imperium - Space Marines", "Aeldari"};
    EXPECT_EQ(DetachmentCatalogueScan::libraryOwnerOf("Library - Aeldari", factions), "Aeldari");
    EXPECT_EQ(DetachmentCatalogueScan::libraryOwnerOf("Imperium - Space Marines - Library", factions),
              "Imperium - Space Marines");
    // The name has the form of a library, but no faction "Orks" is in the set, so it has no owner.
    EXPECT_FALSE(DetachmentCatalogueScan::libraryOwnerOf("Library - Orks", factions));
}

// Builds a small catalogue text with an id, one entry per name and, if given, a link to another
// catalogue. Names go in unescaped, so they must not hold a double quote.
std::string catalogue(const std::string& id, const Lines& names, const std::string& link = "") {
    std::string raw = "<catalogue id=\"" + id + "\" name=\"c\">";
    for (const auto& n : names) raw += "<selectionEntry name=\"" + n + "\"/>";
    if (!link.empty()) raw += "<catalogueLink targetId=\"" + link + "\"/>";
    return raw;
}

TEST(DetachmentCatalogueScan, FindsTheFieldingCatalogue) {
    const Lines names = {"Imperium - Space Marines", "Imperium - Space Marines Library", "Imperium - Blood Angels",
                         "Unaligned Forces", "Homebrew X [Homebrew]", "Orks", "Broken"};
    // The library declares both detachments and its faction neither. "Unaligned Forces" and the
    // homebrew catalogue declare both as well: if they could win, the first search would end in a
    // tie.
    std::map<std::string, std::string> files = {
        {"Imperium - Space Marines", catalogue("sm", {"Captain"})},
        {"Imperium - Space Marines Library", catalogue("sml", {"Gladius Task Force", "Firestorm Assault Force"})},
        {"Imperium - Blood Angels", catalogue("ba", {"Sanguinary Priest", "Death Company"}, "sm")},
        {"Unaligned Forces", catalogue("u", {"Gladius Task Force", "Firestorm Assault Force", "Extra"})},
        {"Homebrew X [Homebrew]", catalogue("h", {"Gladius Task Force", "Firestorm Assault Force", "More"})},
        {"Orks", catalogue("o", {"Gladius Task Force"})},
    };
    // Three outcomes of a read: a text, nullopt for a missing file, and an exception, which must
    // not end the search. The files are captured by reference, so the later change to the Orks is
    // seen.
    auto read = [&](const std::string& name) -> std::optional<std::string> {
        if (name == "Broken") throw std::runtime_error("disk on fire");
        auto it = files.find(name);
        if (it == files.end()) return std::nullopt;
        return it->second;
    };
    // Declared before the sink that writes into it, and so destroyed after it.
    std::vector<std::string> logs;
    ScopedLogSink sink([&](LogLevel, std::string_view m) { logs.emplace_back(m); }, LogLevel::debug);
    const std::string line = "Gladius Task Force and Firestorm Assault Force";
    // The library's matches count for its faction: two fragments against the Orks' one.
    EXPECT_EQ(DetachmentCatalogueScan::catalogueFieldingDetachments(names, read, line, "", {}),
              "Imperium - Space Marines");
    // A catalogue building on the winner takes over when the units are its own.
    EXPECT_EQ(DetachmentCatalogueScan::catalogueFieldingDetachments(names, read, line, "",
                                                                    {"Sanguinary Priest", "Death Company"}),
              "Imperium - Blood Angels");
    // Excluding the winner leaves the Orks with their single fragment.
    EXPECT_EQ(DetachmentCatalogueScan::catalogueFieldingDetachments(names, read, line, "Imperium - Space Marines", {}),
              "Orks");
    // A tie is no answer.
    files["Orks"] = catalogue("o", {"Gladius Task Force", "Firestorm Assault Force"});
    // The Orks now have two matches like the Space Marines, and no unit is given that could break
    // the tie.
    EXPECT_FALSE(DetachmentCatalogueScan::catalogueFieldingDetachments(names, read, line, "", {}));
    bool sawReadFailure = false;
    for (const auto& l : logs)
        sawReadFailure = sawReadFailure || l == "[textImport] detachment rescan failed to read Broken: disk on fire";
    // The failed file is named in the log together with the exception's text, while the searches
    // above still gave answers.
    EXPECT_TRUE(sawReadFailure);
    // The line gives no fragment to look for, so no catalogue can match.
    EXPECT_FALSE(DetachmentCatalogueScan::catalogueFieldingDetachments(names, read, "abc", "", {}));
}

TEST(DetachmentCatalogueScan, ReadsTheFilesItsScanLooksAt) {
    // The names to read come back in the order of this list. "Library - Titans" has no "Titans"
    // beside it, so it has no faction its matches could count for.
    const std::vector<std::string> names = {"Imperium - Space Marines", "Imperium - Space Marines Library", "Unaligned Forces",
                                            "Orks", "Library - Titans", "Home Brew [Homebrew]"};
    struct Case {
        const char* line;
        const char* exclude;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        // A library without a faction of its own and the catalogues that never win are not read.
        {"Gladius Task Force", "", {"Imperium - Space Marines", "Imperium - Space Marines Library", "Orks"}},
        // Excluding a faction excludes its library too.
        {"Gladius Task Force", "Imperium - Space Marines", {"Orks"}},
        // A line without a fragment of 4 characters reads nothing.
        {"abc", "", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DetachmentCatalogueScan::catalogueNamesToRead(names, c.line, c.exclude), c.expected) << c.line;
}

}  // namespace
}  // namespace tallyhorn
