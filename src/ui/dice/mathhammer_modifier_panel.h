#pragma once

#include "core/dice/mathhammer_modifier_panel.h"

#include <QtWidgets/QFrame>

#include <functional>
#include <map>
#include <string>

class QLabel;
class QPushButton;
class QToolButton;

namespace tallyhorn {

// One stepper of the modifier panel: an up arrow, the text and a down arrow. It takes the focus
// as one control: Up and Down are its arrows, Space or Enter its text.
class ModifierStepper : public QFrame {
    Q_OBJECT
public:
    ModifierStepper(StepperSetup setup, std::function<void(int)> onChange, QWidget* parent = nullptr);
    void setValue(int value);
    int value() const { return value_; }
    QString text() const;
    StepperLook look() const { return stepperLook(spec_, value_); }
    void pressUp();
    void pressDown();
    void pressText();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    StepperSetup spec_;
    std::function<void(int)> onChange_;
    int value_ = 0;
    bool styled_ = false;
    QToolButton* up_;
    QPushButton* text_;
    QToolButton* down_;
};

// The modifier card: every setting as a stepper, toggle or the within-range pill, wrapping, and
// "Reset". Controls are updated in place while the shown set stays the same, so the focus stays
// on the control a key changed.
class MathhammerModifierPanel : public QFrame {
    Q_OBJECT
public:
    struct Actions {
        std::function<void(const std::string& key, int value)> onChange;
        std::function<void()> onWithinRange;   // opens the distance dialog
        std::function<void()> onReset;
    };
    MathhammerModifierPanel(Actions actions, QWidget* parent = nullptr);
    void setState(const MathhammerSettings& settings, bool isRanged, bool is11eRules);
    // The control of a setting, or null while its row is hidden.
    QWidget* control(const std::string& key) const;

private:
    void rebuild(const std::vector<ModifierControl>& controls);

    Actions actions_;
    QWidget* flowHost_;
    std::vector<std::string> shownKeys_;   // key and label of each control, to see when to rebuild
    std::map<std::string, QWidget*> controls_;
    MathhammerSettings settings_;
};

}  // namespace tallyhorn
