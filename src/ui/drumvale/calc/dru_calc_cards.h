#pragma once

#include "ui/drumvale/calc/dru_calc_session.h"

#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QWidget>

#include <functional>
#include <optional>
#include <set>
#include <vector>

namespace tallyhorn {

// A section caption: an amber diamond, the caption in capitals, a rule to the end of the line and
// an optional trailing row. Drumvale colours inside a Drumvale page or when forced.
class DruCalcLabel : public QWidget {
    Q_OBJECT
public:
    DruCalcLabel(const QString& text, QWidget* trailing = nullptr, bool forceDrumvale = false, QWidget* parent = nullptr);
    QString text() const { return text_; }
    // The caption's width for `available` pixels of line: its measured width plus 1, at most
    // the available width minus 10, never below 0.
    static int captionWidth(int measured, int available);
    // The caption as drawn now (elided when too long).
    QString shownCaption() const;
    bool drumvaleColours() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QRect lineArea() const;
    QString text_;
    QWidget* trailing_ = nullptr;
    bool force_ = false;
};

// A titled card: its label centred in a box at least 32 high, then (with children) a panel.
class DruCalcCard : public QWidget {
    Q_OBJECT
public:
    struct Options {
        QWidget* trailing = nullptr;
        QMargins padding{12, 12, 12, 12};
        std::optional<QColor> topColor;
        bool forceDrumvale = false;
    };
    DruCalcCard(const QString& title, std::vector<QWidget*> children, Options options, QWidget* parent = nullptr);
    DruCalcLabel* label() const { return label_; }
    // The panel of the children; null for a card without children.
    QWidget* panel() const { return panel_; }

private:
    DruCalcLabel* label_ = nullptr;
    QWidget* panel_ = nullptr;
};

// A small chip with an icon and a capital label in the section-label ink.
class DruCalcLabelAction : public QAbstractButton {
    Q_OBJECT
public:
    DruCalcLabelAction(const QString& label, const QString& icon, std::function<void()> action, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString icon_;
};

// Ranged, Melee and (with abilities) Ability segments; a mode outside the available set is dim
// and inert.
class DruCalcModeSwitch : public QWidget {
    Q_OBJECT
public:
    using IconBuilder = std::function<QWidget*(DruAttackMode mode, QWidget* parent)>;
    DruCalcModeSwitch(DruAttackMode mode, const std::vector<DruAttackMode>& available, bool hasAbilities,
                      std::function<void(DruAttackMode)> onChanged, IconBuilder icons = {}, QWidget* parent = nullptr);
};

}  // namespace tallyhorn
