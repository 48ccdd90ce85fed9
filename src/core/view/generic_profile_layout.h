#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "core/gamedata/profile.h"

namespace tallyhorn {

// How a stat block of any game system is laid out: short values in a grid, keywords, long texts.
struct GenericProfileLayout {
    std::optional<Characteristic> keywords;      // the last non-blank "Keywords"
    std::vector<Characteristic> shortValues;     // for the grid; blank ones show "-"
    std::vector<Characteristic> longTexts;       // shown below, blank ones and the name left out

    static GenericProfileLayout of(const Profile& profile);
    // A trimmed value empty or "-".
    static bool isBlank(const Characteristic& c);
    // Whether the grid is shown (one short value that is not blank).
    bool hasGrid() const;

    // The columns of the grid and the width of each cell.
    struct Grid {
        int columns = 1;
        double cellWidth = 0;
    };
    static Grid gridFor(double availableWidth, std::size_t cells, bool iconMode);
};

}  // namespace tallyhorn
