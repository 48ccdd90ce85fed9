/*
 * Checks the conversion of a localised data dump into flat reference tables, together with the
 * small readers for its version and pointer texts and for detachment data. Flattening lifts the
 * metadata and tables to one level, and the stored form puts the manifest version in front.
 * Malformed rows are mixed into the inputs to show that they do not stop the work.
 */
#include "core/reference/vuvi40v_localisation.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace tallyhorn {
namespace {

ReferenceJson json(std::string_view text) { return ReferenceJson::parse(text); }

TEST(Vuvi40vLocalisation, FlatRowsLayEnglishOverTheBaseFields) {
    const ReferenceJson dump = json(R"({
        "metadata": {"data_version": 7},
        "data": {
          "stratagem": [
            {"id": "s1", "name": "base", "localisations": {"en": {"name": "Armour of Contempt", "when": "Shooting"}, "de": {"name": "x"}}},
            {"id": "s2", "localisations": {"fr": {"name": "y"}}},
            3
          ],
          "note": "kept"
        }})");
    const ReferenceJson flat = flattenDumpToReferenceData(dump);
    // The English name replaces "base" and "when" is added, while the other languages vanish. Row
    // s2 has no English text and keeps its own fields, and the bare number 3 passes through
    // unchanged.
    EXPECT_EQ(flat.dump(), json(R"({"data_version":7,"stratagem":[{"id":"s1","name":"Armour of Contempt","when":"Shooting"},{"id":"s2"},3],"note":"kept"})").dump());

    const ReferenceJson stored = withManifestVersion(dump, std::string("abc"));
    EXPECT_EQ(stored.begin().key(), "manifest_version");
    // With start position 0, rfind can match only at the very beginning, so this is a prefix test.
    EXPECT_EQ(stored.dump().rfind(R"({"manifest_version":"abc","data_version":7)", 0), 0u);
    // Already flat: stored as it is behind the etag; no etag gives null.
    const ReferenceJson asIs = withManifestVersion(json(R"({"detachment":[{"id":"d"}]})"), std::nullopt);
    EXPECT_EQ(asIs.dump(), R"({"manifest_version":null,"detachment":[{"id":"d"}]})");
}

TEST(Vuvi40vLocalisation, PointersAndStoredVersions) {
    const auto p = parseDumpPointer(R"({"url":"https://x/d.json","etag":"\"W/\\\"abc\\\"\""})");
    ASSERT_TRUE(p);
    EXPECT_EQ(p->url, "https://x/d.json");
    // The tag arrives with quotes and backslashes inside the JSON text, and all of them are
    // stripped.
    EXPECT_EQ(p->etag, "W/abc");
    const auto empty = parseDumpPointer(R"({"url":"","etag":"\"\""})");
    ASSERT_TRUE(empty);
    // An empty url, or a tag that is empty once its quotes are gone, becomes no value, but the
    // pointer itself is still returned. Input that is not a JSON object gives no pointer at all.
    EXPECT_FALSE(empty->url);
    EXPECT_FALSE(empty->etag);
    EXPECT_FALSE(parseDumpPointer("[1]"));
    EXPECT_FALSE(parseDumpPointer("not json"));

    // Blanks around the colon do not matter. A null version and a missing one both read as no
    // value.
    EXPECT_EQ(manifestVersionIn(R"({"manifest_version" :  "v-9","x":1})"), "v-9");
    EXPECT_EQ(manifestVersionIn(R"({"data_version":1})"), std::nullopt);
    EXPECT_EQ(manifestVersionIn(R"({"manifest_version":null})"), std::nullopt);
}

TEST(Vuvi40vLocalisation, DetachmentPointsDispositionsAndGenericStratagems) {
    const ReferenceJson tables = json(R"({
      "detachment": [{"id":"d1","name":"Gladius","detachmentPointsCost":15.7},{"id":"d2","name":"Ironstorm","detachmentPointsCost":20},
                     {"id":"d3","name":"Gladius","detachmentPointsCost":30}, "junk", {"id":"d4","name":"NoCost"}],
      "detachment_faction_detachment_points_cost": [{"factionKeywordId":5,"detachmentId":"d2","detachmentPointsCost":25},
                                                    {"factionKeywordId":5,"detachmentId":"zz","detachmentPointsCost":99}],
      "force_disposition": [{"id":"f1","name":"Armoured Assault"},{"id":"f2","name":"Hold"},{"id":"f3","name":""}],
      "detachment_force_disposition": [{"detachmentId":"d2","forceDispositionId":"f1"},{"detachmentId":"d2","forceDispositionId":"f2"},
                                       {"detachmentId":"d2","forceDispositionId":"f1"},{"detachmentId":"d1","forceDispositionId":"f3"},
                                       {"detachmentId":"d3","forceDispositionId":"f2"}],
      "stratagem": [{"id":"g1","detachmentId":null},{"id":"s1","detachmentId":"d1"},7,{"id":"g2"}]
    })");
    using Points = std::vector<std::pair<std::string, std::int64_t>>;
    // Two detachments are called Gladius: 15.7 is overwritten by the later 30, but the name keeps
    // its first place. "junk" and the row without a cost add nothing.
    EXPECT_EQ(dumpDetachmentPoints(tables, std::nullopt), (Points{{"Gladius", 30}, {"Ironstorm", 20}}));
    // The text "5" matches the numeric faction id 5, so Ironstorm changes from 20 to 25. The row
    // for the unknown detachment "zz" is ignored.
    EXPECT_EQ(dumpDetachmentPoints(tables, std::string("5")), (Points{{"Gladius", 30}, {"Ironstorm", 25}}));
    using Labels = std::vector<std::pair<std::string, std::vector<std::string>>>;
    // The order comes from the link rows, where d2 is first. Its repeated link to f1 counts once,
    // and the nameless f3 gives d1 no label, so Gladius gets "Hold" through d3.
    EXPECT_EQ(dumpDetachmentDispositionLabels(tables),
              (Labels{{"Ironstorm", {"Armoured Assault", "Hold"}}, {"Gladius", {"Hold"}}}));
    const auto generic = dumpGenericStratagemRows(tables);
    // A null detachmentId and a missing one both mark a generic stratagem; the count must hold
    // before the rows are read by index.
    ASSERT_EQ(generic.size(), 2u);
    EXPECT_EQ((*generic[0])["id"], "g1");
    EXPECT_EQ((*generic[1])["id"], "g2");
}

}  // namespace
}  // namespace tallyhorn
