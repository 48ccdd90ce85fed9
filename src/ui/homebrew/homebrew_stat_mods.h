#pragma once

#include <QtCore/QString>
#include <QtWidgets/QWidget>

#include <functional>
#include <vector>

#include "core/homebrew/hb_small_records.h"

namespace tallyhorn {

// The characteristics a stat change may touch, in their fixed order.
const std::vector<std::string>& hbStatCharacteristics();
// One stat change as a line reads it: "+1 T", "-1 W", "2+ Sv".
QString hbStatModText(const HbStatMod& mod);

// One editable stat change: "Stat" and "Change" drop-downs, a "Value" field and a remove
// button. A drop-down pick and the removal call `onChanged` (the owner redraws); the value is
// stored trimmed as typed.
QWidget* hbStatModRow(HbStatMod* mod, std::function<void()> onChanged, std::function<void()> onRemove, QWidget* parent = nullptr);

// The section of an enhancement bearer's stat changes, edited in place.
class HbStatModSection : public QWidget {
    Q_OBJECT
public:
    HbStatModSection(std::vector<HbStatMod>* mods, std::function<void()> onChanged, QWidget* parent = nullptr);
};

}  // namespace tallyhorn
