// Real 11th-edition lists whose units' models come in option bundles, pasted into the home
// screen's import dialog of the shipped program in a fresh data folder: the list the closing
// dialog's "Edit" opens holds each unit's models once, at the text's points.
#include "ui/road/road_steps.h"

#include "core/textimport/real_list_texts.h"
#include "core/textimport/text_format_registry.h"

namespace tallyhorn::test {
namespace {

class ImportExactRoadTest : public RoadSteps {};

TEST_F(ImportExactRoadTest, BundleUnitsOfRealListsComeInOnceThroughTheImportDialog) {
    TALLYHORN_REQUIRE_GAME_DATA(dir, "wh40k-11e");
    start("wh40k-11e");
    int imported = 0;
    for (const auto& real : realLists()) {
        if (real.models.empty()) continue;
        SCOPED_TRACE(real.what);
        const auto parsed = parseTextFormat(real.text);
        ASSERT_TRUE(parsed);
        QString warned;
        const QString name = QStringLiteral("Bundles %1").arg(++imported);
        ASSERT_TRUE(importToEditor(real.text, name, &warned)) << ShippedProgram::describe().toStdString();
        auto got = modelsOf(*openList());
        auto want = real.models;
        std::sort(got.begin(), got.end());
        std::sort(want.begin(), want.end());
        EXPECT_EQ(got, want) << warned.toStdString();
        EXPECT_EQ(openList()->points, parsed->first.claimedPoints.value_or(-1)) << warned.toStdString();
        EXPECT_FALSE(warned.contains(QStringLiteral("requires"))) << warned.toStdString();
        for (const auto& want : real.gear) {
            const auto arrow = want.find(" > "), colon = want.rfind(": ");
            EXPECT_EQ(gearCount(*openList(), want.substr(0, arrow), want.substr(arrow + 3, colon - arrow - 3)),
                      std::stoll(want.substr(colon + 2)))
                << want;
        }
        clickNamed(QStringLiteral("editRosterBack"));
        if (HasFatalFailure()) return;
    }
    EXPECT_GE(imported, 4);
}

}  // namespace
}  // namespace tallyhorn::test
