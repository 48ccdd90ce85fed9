#pragma once

#include "ui/drumvale/calc/dru_calc_icons.h"

#include <QtCore/QString>
#include <QtWidgets/QWidget>

#include <functional>
#include <utility>
#include <vector>

namespace tallyhorn {

// Stat values in a wrapping row, each behind its stat icon (or its name where the art has no
// icon for it).
class DruCalcNumbers : public QWidget {
    Q_OBJECT
public:
    DruCalcNumbers(const DruCalcIcons& icons, const std::vector<std::pair<QString, QString>>& numbers, QWidget* parent = nullptr);

    // One line holding every pair; the layout wraps when it is given less.
    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
};

// One selectable row of the weapon and ability lists: an optional leading icon, the name (with
// the amber mark when it is the choice among several), the numbers or a capital subtitle, a
// note and an extra view. The whole row is one tap area.
class DruCalcChoiceRow : public QWidget {
    Q_OBJECT
public:
    struct Options {
        bool chosen = false;
        bool several = false;
        std::function<void()> onTap;
        QWidget* leading = nullptr;  // taken over
        QString subtitle;
        QWidget* numbers = nullptr;  // taken over; shown instead of the subtitle
        QString note;
        QWidget* extra = nullptr;  // taken over
    };
    DruCalcChoiceRow(const QString& title, Options options, QWidget* parent = nullptr);

    // Chosen, and the list offers more than one choice.
    bool isMarked() const { return marked_; }
    bool isChosen() const { return chosen_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    bool chosen_;
    bool marked_;
    bool pressed_ = false;
    std::function<void()> onTap_;
};

}  // namespace tallyhorn
