/*
 * Makes the labels, cards, column cells and busy bars that the profile pages share, with colours
 * handed to AppTheme or read through it.
 */
#include "ui/social/social_widgets.h"

#include "ui/theme/app_colors.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/text_style.h"

#include <QtWidgets/QFrame>
#include <QtWidgets/QLabel>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QVBoxLayout>

namespace tallyhorn {

QLabel* socialLabel(const QString& text, double size, const QColor& colour, QWidget* parent, int weight) {
    auto* l = new QLabel(text, parent);
    // Names, bios and handles come from other users: never read as markup.
    l->setTextFormat(Qt::PlainText);
    l->setWordWrap(true);
    TextStyle::apply(l, size, weight);
    AppTheme::followInk(l, colour, QStringLiteral(" background: transparent; border: none;"));
    return l;
}

QFrame* socialCard(const QString& name, QWidget* parent) {
    auto* frame = new QFrame(parent);
    frame->setObjectName(name);
    // The name is captured by value because the style function is kept for later restyles.
    // Selecting by "#name" keeps the border and background off the child widgets.
    AppTheme::styleWith(frame, [name] {
        return QStringLiteral("#%1 { background: %2; border: 1px solid %3; border-radius: 20px; }")
            .arg(name, AppTheme::css(AppColors::cardBackground()), AppTheme::css(AppColors::cardBorder()));
    });
    return frame;
}

// Adding `inner` to the layout makes the cell its parent, so whoever takes the cell owns both.
QWidget* socialColumnCell(QWidget* inner) {
    auto* cell = new QWidget();
    auto* layout = new QVBoxLayout(cell);
    layout->setContentsMargins(6, 0, 6, 0);
    layout->addWidget(inner);
    return cell;
}

QProgressBar* socialBusyBar(QWidget* parent, int width, int height) {
    auto* bar = new QProgressBar(parent);
    // Equal ends of the range make Qt show a moving bar instead of a percentage.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedSize(width, height);
    return bar;
}

}  // namespace tallyhorn
