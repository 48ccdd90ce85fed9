#pragma once

#include "ui/drumvale/style/dru_style.h"

#include <QtCore/QString>
#include <QtGui/QColor>
#include <QtGui/QFont>
#include <QtWidgets/QWidget>

#include <functional>

namespace tallyhorn {

// A tap area of the Drumvale profile views: a faint ink of corner radius 4 under the pointer,
// and a tap calls back.
class DruTapArea : public QWidget {
public:
    explicit DruTapArea(std::function<void()> onTap, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool event(QEvent* event) override;

private:
    std::function<void()> onTap_;
};

// One line of text scaled down until it fits its width. Its "text" property tells what it shows.
class DruFittedLine : public QWidget {
public:
    DruFittedLine(QString text, QFont font, QColor colour, Qt::Alignment alignment = Qt::AlignLeft, QWidget* parent = nullptr);
    QString text() const { return text_; }
    QSize sizeHint() const override;
    // The font the line is drawn in: its own, made smaller until the text fits the width.
    QFont fittedFont() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
    QColor colour_;
    Qt::Alignment alignment_;
};

}  // namespace tallyhorn
