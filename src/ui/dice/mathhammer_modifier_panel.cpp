/*
 * Shows the calculator's settings as steppers and toggles and reports clicks and keys to the
 * owner. Data runs in a circle: a control calls onChange with the wanted value but does not store
 * it; the owner changes the settings and hands them back through setState, which updates each
 * control. The panel compares the keys and labels of the controls with those it last built, and
 * calls rebuild only when they differ. Until the first setState the panel has a title and "Reset"
 * but no controls.
 */
#include "ui/dice/mathhammer_modifier_panel.h"

#include "app/util/qt_text.h"
#include "ui/dice/mathhammer_style.h"
#include "ui/theme/app_colors.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/text_style.h"
#include "ui/widgets/flow_layout.h"
#include "ui/widgets/ui_utils.h"

#include <QtGui/QKeyEvent>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

namespace tallyhorn {
namespace {

QString buttonText(const QString& text) { return UIUtils::buttonText(text); }

// Draws a toggle as on or off but leaves its checked state alone; setState and the palette switch
// both come through here.
void toggleLook(QPushButton* b, bool on) {
    if (on) mathhammer_style::pill(b, AppColors::eitherPlayerStratagem(), AppColors::eitherPlayerStratagem(), Qt::white, true);
    else mathhammer_style::pill(b, AppColors::secondaryCardBackground(), AppColors::secondaryCardBorder(), AppColors::primaryText(), false);
}

}  // namespace

// Builds the three buttons without a value; the text, the colours and which arrows are enabled are
// the work of setValue, which the panel calls right after building a stepper.
ModifierStepper::ModifierStepper(StepperSetup setup, std::function<void(int)> onChange, QWidget* parent)
    : QFrame(parent), spec_(std::move(setup)), onChange_(std::move(onChange)) {
    setObjectName(QStringLiteral("mathhammer.stepper"));
    setFocusPolicy(Qt::StrongFocus);
    setMinimumWidth(80);
    setAccessibleName(toQString(spec_.label));
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(4, 2, 4, 2);
    v->setSpacing(0);
    up_ = new QToolButton(this);
    up_->setObjectName(QStringLiteral("mathhammer.stepperUp"));
    up_->setText(QStringLiteral("▲"));
    down_ = new QToolButton(this);
    down_->setObjectName(QStringLiteral("mathhammer.stepperDown"));
    down_->setText(QStringLiteral("▼"));
    text_ = new QPushButton(this);
    text_->setObjectName(QStringLiteral("mathhammer.stepperText"));
    text_->setFlat(true);
    for (QAbstractButton* b : {static_cast<QAbstractButton*>(up_), static_cast<QAbstractButton*>(text_), static_cast<QAbstractButton*>(down_)}) {
        // The children refuse the focus, so Tab stops once at the stepper and the keys arrive in
        // its own keyPressEvent.
        b->setFocusPolicy(Qt::NoFocus);
        v->addWidget(b, 0, Qt::AlignHCenter);
    }
    // An open calculator follows a palette switch.
    AppTheme::onRestyle(this, [this] {
        // The value is unchanged on a palette switch, so the flag must be cleared or setValue
        // would return early and keep the old colours.
        styled_ = false;
        setValue(value_);
    });
    connect(up_, &QToolButton::clicked, this, [this] { pressUp(); });
    connect(down_, &QToolButton::clicked, this, [this] { pressDown(); });
    connect(text_, &QPushButton::clicked, this, [this] { pressText(); });
}

// The button text holds "&&" for a plain ampersand, as Qt takes a single one for a shortcut mark;
// "A && B" is given back as "A & B".
QString ModifierStepper::text() const { return text_->text().replace(QStringLiteral("&&"), QStringLiteral("&")); }

// Only displays the value; onChange_ is not called, so an update from the owner cannot set off
// another change.
void ModifierStepper::setValue(int value) {
    // Restyling is the costly part of a change; an unchanged stepper keeps its look.
    if (styled_ && value == value_) return;
    styled_ = true;
    // Must be stored before look() is asked below, since look() judges value_ and not the
    // parameter.
    value_ = value;
    text_->setText(buttonText(toQString(stepperText(spec_, value))));
    // An empty result means that the value has no further step in that direction; the same test
    // decides the arrow's colour and whether it is enabled.
    const bool canUp = stepperUp(spec_, value).has_value();
    const bool canDown = stepperDown(spec_, value).has_value();
    up_->setProperty("active", canUp);
    down_->setProperty("active", canDown);
    QColor fill = AppColors::secondaryCardBackground(), textColour = AppColors::primaryText();
    bool bold = false;
    switch (look()) {
    case StepperLook::raised: fill = AppColors::eitherPlayerStratagem(); textColour = Qt::white; bold = true; break;
    case StepperLook::lowered: fill = AppColors::opponentTurnStratagem(); textColour = Qt::white; bold = true; break;
    case StepperLook::neutral: break;
    }
    textColour = AppTheme::readable(textColour, fill);
    // The arrows are drawn on the stepper's own fill, in its text colour (white was lost on the
    // light cards); one that cannot step is greyed, still visible as a graphic.
    const QString active = AppTheme::css(textColour), inactive = AppTheme::css(AppTheme::readable(AppColors::gray(), fill, 3.0));
    up_->setStyleSheet(QStringLiteral("QToolButton { border: none; color: %1; }").arg(canUp ? active : inactive));
    down_->setStyleSheet(QStringLiteral("QToolButton { border: none; color: %1; }").arg(canDown ? active : inactive));
    // An arrow that cannot step is off, not only grey.
    up_->setEnabled(canUp);
    down_->setEnabled(canDown);
    setAttribute(Qt::WA_StyledBackground);
    // The fill is used for the border too, so an outline is seen only while the stepper has the
    // focus.
    setStyleSheet(QStringLiteral("QFrame#mathhammer\\.stepper { background: %1; border: 1px solid %1; border-radius: 8px; }"
                                 "QFrame#mathhammer\\.stepper:focus { border: 2px solid %3; }"
                                 "QPushButton#mathhammer\\.stepperText { color: %2; border: none; }")
                      .arg(AppTheme::css(fill), AppTheme::css(textColour), AppTheme::css(AppTheme::focusRing())));
    TextStyle::apply(text_, 12, bold ? QFont::Bold : QFont::Normal);
    setAccessibleDescription(text_->text());
}

// Asks for the next value and passes it on without touching value_; at the end of the range
// nothing is reported.
void ModifierStepper::pressUp() {
    if (const auto v = stepperUp(spec_, value_)) onChange_(*v);
}

void ModifierStepper::pressDown() {
    if (const auto v = stepperDown(spec_, value_)) onChange_(*v);
}

// Goes back to the neutral value in one step, and reports it even when the stepper is already
// there.
void ModifierStepper::pressText() { onChange_(stepperNeutralValue(spec_)); }

// The handled keys return without the base class, which would pass them on to the parent; every
// other key goes there.
void ModifierStepper::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Up: pressUp(); return;
    case Qt::Key_Down: pressDown(); return;
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter: pressText(); return;
    default: QFrame::keyPressEvent(event);
    }
}

// The owner's callbacks are each tested before use, so any of them may be left empty.
MathhammerModifierPanel::MathhammerModifierPanel(Actions actions, QWidget* parent) : QFrame(parent), actions_(std::move(actions)) {
    setObjectName(QStringLiteral("mathhammer.modifiers"));
    mathhammer_style::card(this);
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(12, 10, 12, 12);
    auto* title = new QHBoxLayout();
    auto* label = new QLabel(QStringLiteral("Modifiers"), this);
    TextStyle::apply(label, 15, QFont::Bold);
    title->addWidget(label);
    title->addStretch(1);
    auto* reset = new QPushButton(QStringLiteral("Reset"), this);
    reset->setObjectName(QStringLiteral("mathhammer.reset"));
    const auto resetLook = [reset] { mathhammer_style::pill(reset, AppColors::opponentTurnStratagem(), AppColors::opponentTurnStratagem(), Qt::white, true); };
    resetLook();
    connect(reset, &QPushButton::clicked, this, [this] { if (actions_.onReset) actions_.onReset(); });
    title->addWidget(reset);
    v->addLayout(title);
    flowHost_ = new QWidget(this);
    auto* flow = new FlowLayout(flowHost_, 8, 8);
    flow->setContentsMargins(0, 0, 0, 0);
    v->addWidget(flowHost_);
    // The toggles are styled when they turn on or off; a palette switch styles them again.
    AppTheme::onRestyle(this, [this, resetLook] {
        resetLook();
        // The cast is null for a stepper, which is a frame and restyles itself; only the toggles
        // and the within-range pill are redrawn here.
        for (const auto& [key, w] : controls_)
            if (auto* b = qobject_cast<QPushButton*>(w)) toggleLook(b, b->isChecked());
    });
}

QWidget* MathhammerModifierPanel::control(const std::string& key) const {
    const auto it = controls_.find(key);
    return it == controls_.end() ? nullptr : it->second;
}

void MathhammerModifierPanel::setState(const MathhammerSettings& settings, bool isRanged, bool is11eRules) {
    // Stored first because the toggles' click handlers read settings_ to find the value they must
    // reverse.
    settings_ = settings;
    const std::vector<ModifierControl> controls = modifierControls(settings, isRanged, is11eRules);
    std::vector<std::string> shown;
    // The label of the within-range pill is left out, as its text is set from the value below: a
    // new distance then changes the text without a rebuild. The order of the controls counts too,
    // since the lists are compared item by item.
    for (const ModifierControl& c : controls) shown.push_back(c.key + "|" + c.stepper.label + "|" + (c.kind == ModifierControl::Kind::withinRange ? "" : c.label));
    if (shown != shownKeys_) {
        shownKeys_ = shown;
        rebuild(controls);
    }
    for (const ModifierControl& c : controls) {
        QWidget* w = control(c.key);
        if (!w) continue;
        const int value = modifierControlValue(settings, c.key);
        if (c.kind == ModifierControl::Kind::stepper) {
            // The cast relies on rebuild having made a ModifierStepper for this key, so a key must
            // not change its kind while its labels stay the same.
            static_cast<ModifierStepper*>(w)->setValue(value);
        } else {
            auto* b = static_cast<QPushButton*>(w);
            if (c.kind == ModifierControl::Kind::withinRange) b->setText(buttonText(toQString(withinRangeButtonText(value))));
            const bool on = value > 0;
            // A click has already flipped the button's checked state; this sets it again from the
            // settings, which decide.
            b->setChecked(on);
            // "on" remembers the state last drawn, because isChecked() may have been flipped by
            // the click already. A new button has neither property, so its first pass always draws
            // it.
            if (!b->property("styled").toBool() || b->property("on").toBool() != on) {
                toggleLook(b, on);
                b->setProperty("styled", true);
                b->setProperty("on", on);
            }
        }
    }
}

void MathhammerModifierPanel::rebuild(const std::vector<ModifierControl>& controls) {
    // Kept widgets keep the focus; only a changed set of rows builds anew.
    QWidget* focused = focusWidget();
    std::string focusedKey;
    // The key has to be found before controls_ is cleared. It stays empty when the focus is not on
    // one of the controls.
    for (const auto& [key, w] : controls_)
        if (w == focused) focusedKey = key;
    auto* flow = flowHost_->layout();
    while (QLayoutItem* item = flow->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            // Deletion waits for the event loop because the rebuild may run inside the click
            // handler of the very control that is being removed.
            w->deleteLater();
        }
        // takeAt hands the layout item over to the caller; the widget is not deleted with it.
        delete item;
    }
    controls_.clear();
    for (const ModifierControl& c : controls) {
        QWidget* w = nullptr;
        if (c.kind == ModifierControl::Kind::stepper) {
            const std::string key = c.key;
            w = new ModifierStepper(c.stepper, [this, key](int v) { if (actions_.onChange) actions_.onChange(key, v); }, flowHost_);
        } else {
            auto* b = new QPushButton(buttonText(toQString(c.label)), flowHost_);
            b->setCheckable(true);
            b->setObjectName(QStringLiteral("mathhammer.toggle"));
            // Copied for the handlers, since the control list belongs to setState and is gone when
            // a click comes.
            const std::string key = c.key;
            if (c.kind == ModifierControl::Kind::withinRange) {
                b->setObjectName(QStringLiteral("mathhammer.withinRange"));
                connect(b, &QPushButton::clicked, this, [this] { if (actions_.onWithinRange) actions_.onWithinRange(); });
            } else {
                connect(b, &QPushButton::clicked, this, [this, key] {
                    // The new value is the reverse of the stored setting and not of the button's
                    // state: 0 sends 1, and any other value sends 0.
                    if (actions_.onChange) actions_.onChange(key, modifierControlValue(settings_, key) ? 0 : 1);
                });
            }
            w = b;
        }
        w->setProperty("settingKey", toQString(c.key));
        flow->addWidget(w);
        controls_[c.key] = w;
    }
    // The focus returns to the control with the same key. If that row is no longer shown,
    // control() gives null and the focus is left alone.
    if (QWidget* w = control(focusedKey)) w->setFocus();
}

}  // namespace tallyhorn
