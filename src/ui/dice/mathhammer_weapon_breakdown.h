#pragma once

#include "core/dice/mathhammer_results.h"

#include <QtWidgets/QWidget>

#include <vector>

namespace tallyhorn {

// How each counted weapon contributes to one target's totals: a table with a row per weapon
// (inside the wide target table's rows).
class MathhammerBreakdownTable : public QWidget {
    Q_OBJECT
public:
    explicit MathhammerBreakdownTable(const std::vector<WeaponBreakdown>& breakdowns, QWidget* parent = nullptr);
};

// The same as one small card per weapon (inside the narrow layout's target cards).
class MathhammerBreakdownList : public QWidget {
    Q_OBJECT
public:
    explicit MathhammerBreakdownList(const std::vector<WeaponBreakdown>& breakdowns, QWidget* parent = nullptr);
};

}  // namespace tallyhorn
