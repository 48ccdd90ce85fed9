#pragma once

#include "core/drumvale/combat/dru_breakdown.h"
#include "ui/drumvale/calc/dru_calc_icons.h"
#include "ui/drumvale/calc/dru_calc_widgets.h"

#include <QtWidgets/QGridLayout>
#include <QtWidgets/QWidget>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace tallyhorn {

// What the results view needs besides the outcomes.
struct DruCalcResultsInputs {
    bool melee = true;   // Martial (melee) or Dodge first
    bool table = false;  // the wide layout
    std::string gameSystemId;
    DruCalcIcons icons;  // the stat icons of the stat lines and the table header
    std::function<void(const DruCalcOutcome&)> open;
    std::function<void(const DruCalcTarget&)> edit;
    std::function<void(const DruCalcTarget&)> remove;
    // The ids of the folded-open rows, kept by the owner across rebuilds.
    std::shared_ptr<std::set<std::string>> openRows = std::make_shared<std::set<std::string>>();
};

// One row per target: cards in a narrow window, a table in a wide one; each folds open to the
// breakdown by event.
class DruCalcResults : public QWidget {
    Q_OBJECT
public:
    DruCalcResults(std::vector<DruCalcOutcome> outcomes, DruCalcResultsInputs inputs, QWidget* parent = nullptr);

    // Flips a row's fold (tests and the row's tap area).
    void toggle(const std::string& targetId);

private:
    void rebuild();
    QWidget* nameBlock(const DruCalcTarget& target);
    QWidget* statLine(const DruCalcTarget& target);
    QWidget* actions(const DruCalcOutcome& outcome);
    QWidget* card(const DruCalcOutcome& outcome, int index);
    QWidget* tableRow(const DruCalcOutcome& outcome, int index);
    QWidget* tableHeader();
    // The widths the table's name column and its figures' columns ask for, the latter unshrunk.
    int nameNeed() const;
    int figuresNeed(int spacing) const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    std::vector<QGridLayout*> grids_;  // the header's and each row's: one name column width for all
    std::vector<QWidget*> actionSlots_;  // each row's, and the header's spare room above them
    std::vector<QWidget*> blankSlots_;   // where an example target has no edit or remove button

    std::vector<DruCalcOutcome> outcomes_;
    DruCalcResultsInputs inputs_;
    QWidget* body_ = nullptr;
};

// The breakdown as a table (wide) or as blocks (narrow).
QWidget* druCalcBreakdownTable(const DruCalcBreakdown& breakdown);
QWidget* druCalcBreakdownList(const DruCalcBreakdown& breakdown);

}  // namespace tallyhorn
