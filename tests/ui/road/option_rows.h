#pragma once

// What the option and group rows of a unit editor show, for the road tests that compare them
// before and after a click, or with a fresh open.
#include "ui/unit_editor/option_tile.h"

#include <QtWidgets/QCheckBox>
#include <QtWidgets/QLabel>

#include <map>
#include <string>

namespace tallyhorn::test {

// The option tile a widget stands in (itself when it is one).
inline const OptionTile* rowTileOf(const QWidget* w) {
    for (; w; w = w->parentWidget())
        if (auto* tile = qobject_cast<const OptionTile*>(w)) return tile;
    return nullptr;
}

// What every option and group row of a unit editor shows: the path of tile names down to the
// row, then its own labels' texts and its box's state (rows inside it not included). Rows inside
// an opened tile's content are left out unless asked for: a fresh editor opens none.
inline std::map<std::string, std::string> optionRowsShown(QWidget* page, bool withContent = false) {
    std::map<std::string, std::string> out;
    for (OptionTile* tile : page->findChildren<OptionTile*>()) {
        std::string path;
        bool inContent = false;
        for (const QWidget* up = tile; up && up != page; up = up->parentWidget()) {
            if (up->objectName() == QStringLiteral("tileContent")) inContent = true;
            if (qobject_cast<const OptionTile*>(up)) path = up->objectName().toStdString() + "/" + path;
        }
        if (inContent && !withContent) continue;
        std::string shown;
        for (const QLabel* label : tile->findChildren<QLabel*>())
            if (rowTileOf(label) == tile && !label->isHidden()) shown += label->objectName().toStdString() + "=" + label->text().toStdString() + ";";
        for (const QCheckBox* box : tile->findChildren<QCheckBox*>())
            if (rowTileOf(box) == tile) shown += std::string("box=") + (box->isChecked() ? "on" : "off") + (box->isEnabled() ? "" : ",held") + ";";
        std::string key = path;
        for (int n = 2; out.count(key); ++n) key = path + "#" + std::to_string(n);
        out[key] = shown;
    }
    return out;
}

}  // namespace tallyhorn::test
