// The catalogue choice and the detachment scan on the real 11th-edition files.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/textimport/catalogue_resolution.h"
#include "core/textimport/detachment_catalogue_scan.h"
#include "support/test_data.h"

namespace tallyhorn {
namespace {

// Gives the tests the catalogue names of a game data folder and a reader for the files behind
// them.
struct RealCatalogues {
    std::filesystem::path dir;
    std::vector<std::string> names;  // file stems, the names the installed game data lists

    explicit RealCatalogues(std::filesystem::path folder) : dir(std::move(folder)) {
        // One stem is left out by name, so that file is not offered as a faction's catalogue.
        for (const auto& f : std::filesystem::directory_iterator(dir))
            if (f.path().extension() == ".json" && f.path().stem() != "Warhammer 40,000")
                names.push_back(f.path().stem().string());
        // A directory is listed in no defined order; sorting gives the tests the same list on each
        // machine.
        std::sort(names.begin(), names.end());
    }
    // The returned function holds a pointer to this object, so the object must outlive it. A name
    // without a file gives nullopt instead of an error.
    DetachmentCatalogueScan::RawReader reader() const {
        return [this](const std::string& name) -> std::optional<std::string> {
            const auto path = dir / (name + ".json");
            if (!std::filesystem::exists(path)) return std::nullopt;
            return test::readFile(path);
        };
    }
};

TEST(CatalogueRealData, NamesPickTheRightCatalogue) {
    TALLYHORN_REQUIRE_GAME_DATA(dir, "wh40k-11e");
    const RealCatalogues cats(dir);
    struct Case {
        std::vector<std::string> candidates;
        const char* expected;
    };
    // \xE2\x80\x99 is the typographic apostrophe. The literal is split after it because "a" is a
    // hex digit and would otherwise be read as part of the escape. The rows cover that apostrophe,
    // swapped words, lists that run from general to specific, and a padded Spanish name.
    const Case cases[] = {
        {{"T\xE2\x80\x99" "au Empire"}, "T'au Empire"},
        {{"Empire T\xE2\x80\x99" "au"}, "T'au Empire"},
        {{"Chaos", "Khorne", "World Eaters"}, "Chaos - World Eaters"},
        {{" ligas de los votann "}, "Leagues of Votann"},
        {{"Imperium", "Adeptus Astartes", "Space Wolves"}, "Imperium - Space Wolves"},
    };
    for (const auto& c : cases) {
        const auto choice = resolveCatalogueName(c.candidates, cats.names);
        ASSERT_TRUE(choice) << c.candidates.back();
        EXPECT_EQ(choice->name, c.expected) << c.candidates.back();
    }
}

TEST(CatalogueRealData, DetachmentScanFindsTheFieldingCatalogue) {
    TALLYHORN_REQUIRE_GAME_DATA(dir, "wh40k-11e");
    const RealCatalogues cats(dir);
    const auto read = cats.reader();
    // The empty text excludes no catalogue and the empty list gives no units, so the detachment
    // name alone has to decide.
    EXPECT_EQ(DetachmentCatalogueScan::catalogueFieldingDetachments(cats.names, read, "Kauyon", "", {}),
              "T'au Empire");
    // Two detachments on one line, the first with a typographic apostrophe, must both lead to the
    // same catalogue.
    EXPECT_EQ(DetachmentCatalogueScan::catalogueFieldingDetachments(cats.names, read,
                                                                    "Mont\xE2\x80\x99ka and Retaliation Cadre", "", {}),
              "T'au Empire");
    EXPECT_EQ(DetachmentCatalogueScan::catalogueFieldingDetachments(cats.names, read, "Berzerker Warband", "", {}),
              "Chaos - World Eaters");
    // With the one catalogue that fields Kauyon excluded, no other may be offered in its place.
    EXPECT_FALSE(DetachmentCatalogueScan::catalogueFieldingDetachments(cats.names, read, "Kauyon", "T'au Empire", {}));
}

}  // namespace
}  // namespace tallyhorn
