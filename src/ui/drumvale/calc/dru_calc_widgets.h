#pragma once

#include "ui/drumvale/calc/dru_calc_session.h"

#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtGui/QColor>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QLabel>
#include <QtWidgets/QWidget>

#include <functional>
#include <optional>
#include <vector>

class QCheckBox;

namespace tallyhorn {

// "ranged", "melee" or "ability".
QString druAttackModeName(DruAttackMode mode);

// The calculator's one percent format: x times 100 with one decimal and "%" (0.625 -> 62.5%).
QString druPercent(double chance);

// `top` at `alpha` painted over the opaque `base`.
QColor druBlend(const QColor& top, double alpha, const QColor& base);
// A colour as a style-sheet value that keeps its alpha.
QString druCss(const QColor& color);

// A label whose font (and its letter spacing) shrinks until the text fits its width. A breakable
// one (a column heading) first breaks at its spaces onto more lines, so that "AVG DAMAGE" stands
// whole on two lines in a narrow column rather than shrunk to a smudge.
class DruFitLabel : public QLabel {
    Q_OBJECT
public:
    explicit DruFitLabel(const QString& text, QWidget* parent = nullptr);
    void setBreakable(bool breakable);
    // A shorter text drawn instead where the whole one would shrink below two thirds of its size
    // ("DUR" for "DURABILITY" in a one-digit column); the whole text is the tooltip.
    void setShortText(const QString& text);
    // The text drawn at a width: the whole one, or the short one where that would be squashed.
    QString shownText(int width) const;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return breakable_; }
    int heightForWidth(int width) const override;
    // The lines drawn at a width, and the font they are drawn in (each fits the width).
    QStringList linesAt(int width) const;
    QFont fittedFont(int width) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QStringList linesOf(const QString& text, int width) const;
    QFont fontFor(const QStringList& lines, int width) const;
    bool breakable_ = false;
    QString short_;
};

// A one-line label that ends in an ellipsis when the text does not fit its width.
class DruElidedLabel : public QLabel {
    Q_OBJECT
public:
    explicit DruElidedLabel(const QString& text, QWidget* parent = nullptr);
    QSize minimumSizeHint() const override;
    // The text as drawn at the present width.
    QString shownText() const;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A wrapping row of stat facts: a label (or its icon) above a value.
class DruCalcFacts : public QWidget {
    Q_OBJECT
public:
    using IconLookup = std::function<QWidget*(const QString& label, QWidget* parent)>;
    DruCalcFacts(const std::vector<std::pair<QString, QString>>& facts, int spacing, IconLookup icons = {},
                 QWidget* parent = nullptr);

    // Every fact on one line, so that a row beside other views offers them that width; the
    // facts wrap only when given less.
    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

private:
    int spacing_;
};

// A round step button; without an action it is disabled and dim.
class DruStepButton : public QAbstractButton {
    Q_OBJECT
public:
    DruStepButton(const QString& tooltip, const QString& icon, std::function<void()> action, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {30, 30}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString icon_;
};

// A label, a lower button, the value and a raise button. It never clamps the value it is
// given; it only disables the step that would leave the bounds.
class DruCalcStepper : public QWidget {
    Q_OBJECT
public:
    struct Options {
        std::optional<int> min;
        std::optional<int> max;
        bool isSigned = false;
        QString suffix;
        QWidget* leading = nullptr;  // taken over
        bool leadingReplacesLabel = false;

        Options& from(int value) { min = value; return *this; }
        Options& upTo(int value) { max = value; return *this; }
        Options& plusSign() { isSigned = true; return *this; }
        Options& withSuffix(QString text) { suffix = std::move(text); return *this; }
        // `view` leads the row; with `replacesLabel` it stands in for the label.
        Options& led(QWidget* view, bool replacesLabel = false) { leading = view; leadingReplacesLabel = replacesLabel; return *this; }
    };
    DruCalcStepper(const QString& label, int value, Options options, std::function<void(int)> onChanged,
                   QWidget* parent = nullptr);

    // "+2", "0", "-1", "12+".
    static QString valueText(int value, bool isSigned, const QString& suffix);

    // With the label at its whole width: what a grid needs to show it uncut.
    QSize sizeHint() const override;

    DruStepButton* lowerButton() const { return lower_; }
    DruStepButton* raiseButton() const { return raise_; }
    QLabel* valueLabel() const { return value_; }

private:
    DruStepButton* lower_ = nullptr;
    DruStepButton* raise_ = nullptr;
    QLabel* value_ = nullptr;
    DruElidedLabel* caption_ = nullptr;
};

// Children in equal columns of at least `minCellWidth`, 16 apart, wrapping.
class DruCalcGrid : public QWidget {
    Q_OBJECT
public:
    DruCalcGrid(double minCellWidth, std::vector<QWidget*> children, QWidget* parent = nullptr);
    // The gap between columns and rows (16 unless set).
    void setSpacing(double spacing);

    // How many columns of at least `minCellWidth` fit `width` with `spacing` between them (1 or more).
    static int columnsFor(double width, double minCellWidth, double spacing);
    // The cell width: the width shared by the columns, or the minimum when the width is unbounded.
    static double cellWidth(std::optional<double> width, double minCellWidth);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    int arrange(int width, bool place) const;
    // The minimum cell width, widened to the widest child's natural width so that labels are
    // not cut while fewer columns would show them whole.
    double cellMinimum() const;
    double minCellWidth_;
    double spacing_ = 16;
    std::vector<QWidget*> children_;
};

// A chip that turns a flag on and off.
class DruCalcToggle : public QAbstractButton {
    Q_OBJECT
public:
    DruCalcToggle(const QString& label, bool value, std::function<void(bool)> onChanged, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A tappable row with a label and a check box.
class DruCalcCheckRow : public QWidget {
    Q_OBJECT
public:
    DruCalcCheckRow(const QString& label, bool value, std::function<void(bool)> onChanged, QWidget* parent = nullptr);
    QCheckBox* box() const { return box_; }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QCheckBox* box_ = nullptr;
    std::function<void(bool)> onChanged_;
};

}  // namespace tallyhorn
