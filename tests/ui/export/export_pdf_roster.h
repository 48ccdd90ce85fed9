/*
 * Builds a full army list from real game data and turns it into the unit blocks that a PDF export
 * prints. The constructor fills one force with fixed units, then tops it up until the points are
 * reached, running the update passes as it goes. blocks() can then be called on the finished list
 * and makes a new set of blocks each time.
 */
#pragma once

// A 2,000-point Space Marines list of the real 10th-edition data for the PDF tests and the
// benchmark: characters, three identical Intercessor Squads and heavier units.

#include "core/building/update_passes.h"
#include "core/export/pdf_layout.h"
#include "core/export/roster_text_exporter.h"
#include "core/rules/cost_names.h"
#include "core/rules/cost_service.h"
#include "core/building/building_world.h"
#include "core/structure/display_categories.h"

namespace tallyhorn::test {

struct PdfRosterWorld {
    BuildingWorld world;
    std::shared_ptr<ArmyList> list;

    explicit PdfRosterWorld(const RealGameData& data) : world(data, data.byFileName("Imperium - Space Marines.cat")) {
        auto [l, force] = world.freshList();
        list = l;
        list->name = "Strike Force";
        list->gameSystemId = "wh40k-10e";
        for (const char* name : {"Captain", "Lieutenant", "Intercessor Squad", "Intercessor Squad", "Intercessor Squad"})
            if (const SelectionEntry* e = world.rootEntry(name)) addSelectionFromEntry(world.state, *force, *e);
        const char* fill[] = {"Redemptor Dreadnought", "Predator Destructor", "Hellblaster Squad", "Eradicator Squad",
                              "Terminator Squad", "Scout Squad", "Outrider Squad", "Infernus Squad"};
        // Goes round the eight fill units until the list costs at least 2000 points. The limit of
        // 40 rounds ends the loop if the names are not found in the data. The update passes run
        // after each unit, so the next cost check sees a settled list.
        for (std::size_t i = 0; CostService::calculateTotalPoints(*list, CostNames::of(world.state.gameSystem())) < 2000 && i < 40; ++i) {
            if (const SelectionEntry* e = world.rootEntry(fill[i % std::size(fill)])) addSelectionFromEntry(world.state, *force, *e);
            runUpdatePasses(world.state.rules(), *list);
        }
        runUpdatePasses(world.state.rules(), *list);
    }

    static std::vector<std::string> categories() {
        std::vector<std::string> names;
        for (const auto& c : kSystemCategories) names.emplace_back(c.name);
        return names;
    }

    // The merged blocks with their texts, as the export prints them.
    std::vector<PdfUnitBlock> blocks() const {
        // The order matters: the common names are gathered from all blocks, so every block must
        // exist before the first one gets its content.
        auto out = PdfLayout::buildBlocks(*list, categories());
        const auto common = PdfLayout::commonNames(out);
        CoreRules core{world.state.sharedData().coreRuleNames, world.state.sharedData().coreRuleIds};
        for (auto& b : out) PdfLayout::buildUnitBlockContent(b, *list, common, core);
        return out;
    }
};

}  // namespace tallyhorn::test
