#pragma once

#include "core/drumvale/combat/dru_breakdown.h"
#include "ui/drumvale/calc/dru_calc_widgets.h"

#include <QtWidgets/QWidget>

#include <optional>
#include <string>

class QVBoxLayout;

namespace tallyhorn {

template <class T>
class Future;

// What exactly happens when the attack meets one target: the headline numbers, the odds of
// every total of the chosen step for the attack and each of its events, and the three tests.
class DruCalcDetail : public QWidget {
    Q_OBJECT
public:
    DruCalcDetail(DruCalcOutcome outcome, std::optional<std::string> attackName, bool melee,
                  DruCalcFacts::IconLookup statIcons = {}, QWidget* parent = nullptr);

    // The chosen step when the breakdown offers it, else damage.
    DruCalcStep shownStep() const;
    void chooseStep(DruCalcStep step);

signals:
    void closeRequested();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuild();
    QWidget* header();
    QWidget* frame(const QString& title, const QString& subtitle, QWidget* lines);
    QWidget* targetCard();
    QWidget* resultCard();
    QWidget* distribution(const QString& name, const std::vector<double>& pmf, const QString& key = {});
    QWidget* stages();
    QWidget* fixedNote();

    DruCalcOutcome outcome_;
    std::optional<std::string> attackName_;
    bool melee_;
    DruCalcFacts::IconLookup statIcons_;
    DruCalcStep chosen_ = DruCalcStep::damage;
    QWidget* body_ = nullptr;
    QVBoxLayout* column_ = nullptr;
    bool sideBySide_ = false;
};

// Opens the detail of one outcome in a bottom sheet; completes when it closes.
Future<void> showDruCalcDetail(QWidget* context, DruCalcOutcome outcome, std::optional<std::string> attackName, bool melee,
                               DruCalcFacts::IconLookup statIcons = {});

}  // namespace tallyhorn
