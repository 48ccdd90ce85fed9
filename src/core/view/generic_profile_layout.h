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
    // `widestCell`: the room the widest cell's text needs at the current text size; no cell is
    // made narrower (large text takes fewer columns rather than running one name into the next).
    static Grid gridFor(double availableWidth, std::size_t cells, bool iconMode, double widestCell = 0);
};

}  // namespace tallyhorn
