#pragma once

#include <QtCore/QString>

#include <cstddef>
#include <optional>
#include <vector>

class QWidget;

namespace tallyhorn {

// A route argument can name one item of a reference page to bring forward: its tile carries the
// page's one anchor, starts open, and is scrolled into view once, after the page's first frame.
namespace referencehighlight {

// The object name of the tile that carries the anchor; a page has at most one.
inline constexpr const char* anchorName = "referenceHighlightAnchor";
// How long the scroll takes, and where the tile's top lands (a fraction of the free viewport).
inline constexpr int scrollMs = 300;
inline constexpr double alignment = 0.1;

// The index of the one item that the highlight names: the first whose (already cleaned) name
// equals it exactly. No name, an empty name or a name that matches nothing gives none.
std::optional<std::size_t> highlightedIndex(const std::vector<QString>& names, const std::optional<QString>& highlight);

// The scroll value that puts an item of `itemTop` and `itemHeight` (in the content) at the
// alignment of a viewport `viewportHeight` high, kept within [0, maximum].
int revealOffset(int itemTop, int itemHeight, int viewportHeight, int maximum);

// Marks `tile` as the page's anchor, opens it when it is a collapsible card, and once the tile
// has been shown and a frame drawn, scrolls every scroll area around it so that it is in view
// (300 ms, easing in and out). Acts once; a tile removed before then is left alone.
void anchorAndReveal(QWidget* tile);

}  // namespace referencehighlight
}  // namespace tallyhorn
