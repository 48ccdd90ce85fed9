#pragma once

#include "core/dice/mathhammer_attackers.h"

#include <QtWidgets/QWidget>

#include <functional>
#include <optional>
#include <vector>

// Qt headers first (moc reads this header in C++17 mode).
#include "app/util/future.h"

namespace tallyhorn {

// The row of attacker chips under the weapon-type switch: one removable chip per attacker when
// there are several, and "Add unit" while `onAdd` is set. Empty (and taking no space) with a
// single attacker and nothing to add.
class MathhammerAttackerBar : public QWidget {
    Q_OBJECT
public:
    MathhammerAttackerBar(const MathhammerAttackers& attackers, std::function<void()> onAdd,
                          std::function<void(const MathhammerAttacker&)> onRemove, QWidget* parent = nullptr);

    // Whether the bar shows anything (chips or "Add unit"); a new bar is not yet shown, so its
    // visibility cannot tell.
    bool hasContent() const { return hasContent_; }

private:
    bool hasContent_ = false;
};

// The picker sheet of the units that may join: completes with the chosen one, or none when the
// sheet is dismissed.
Future<std::optional<MathhammerAttacker>> showMathhammerUnitPicker(QWidget* host, std::vector<MathhammerAttacker> candidates);

}  // namespace tallyhorn
