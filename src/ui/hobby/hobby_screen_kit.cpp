/*
 * Small building blocks shared by the hobby screens: text labels, a width-limited centred box, the
 * placeholder for a screen without content, and the tinting of a dialog's answers. The placeholder
 * is put together from the other two, so its text wraps and stays narrow in a wide window. The
 * widgets made here belong to the parent passed in.
 */
#include "ui/hobby/hobby_screen_kit.h"

#include "ui/theme/app_colors.h"
#include "ui/theme/app_icons.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/text_style.h"
#include "ui/widgets/message_dialog.h"

#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>

namespace tallyhorn::hobbyui {

QLabel* label(const QString& text, QWidget* parent, double size, int weight, const QColor& colour) {
    auto* l = new QLabel(text, parent);
    l->setWordWrap(true);
    TextStyle::apply(l, size, weight);
    AppTheme::followInk(l, colour);
    return l;
}

// The stretches weigh 1 against the child's 1000, so the child takes nearly the whole width until
// it hits its maximum, and the rest is split between the sides. With a maximum of 480, a box 900
// wide gives the child 480 and leaves 210 on either side. Adding the child to the row also
// reparents it to the box.
QWidget* readable(QWidget* child, int maxWidth, QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    child->setMaximumWidth(maxWidth);
    row->addStretch(1);
    row->addWidget(child, 1000);
    row->addStretch(1);
    return box;
}

QWidget* emptyState(const QString& icon, const QString& heading, const QString& text, const QString& objectName, QWidget* parent) {
    auto* box = new QWidget(parent);
    box->setObjectName(objectName);
    auto* v = new QVBoxLayout(box);
    v->setContentsMargins(32, 32, 32, 32);
    v->setSpacing(12);
    v->addStretch(1);
    auto* glyph = new QLabel(box);
    glyph->setAlignment(Qt::AlignCenter);
    const QPixmap pixmap = AppIcons::pixmap(icon, AppColors::mutedText(), 56, box->devicePixelRatioF());
    if (!pixmap.isNull()) glyph->setPixmap(pixmap);
    v->addWidget(glyph);
    QLabel* title = label(heading, box, 18, QFont::Bold, AppColors::primaryText());
    title->setObjectName(objectName + QStringLiteral(".heading"));
    title->setAlignment(Qt::AlignCenter);
    v->addWidget(title);
    QLabel* body = label(text, box, 14, QFont::Normal, AppColors::secondaryText());
    body->setObjectName(objectName + QStringLiteral(".text"));
    body->setAlignment(Qt::AlignCenter);
    v->addWidget(readable(body, 480, box));
    v->addStretch(1);
    return box;
}

// Buttons are found by an object name that ends in their caption, so the texts must match the
// dialog's exactly; one that isn't found is left as it is.
void colourAnswers(MessageDialog* dialog, const QString& cancel, const QString& answer, const QColor& colour) {
    if (auto* b = dialog->findChild<QPushButton*>(QStringLiteral("dialogButton:") + cancel))
        AppTheme::styleWith(b, [] { return QStringLiteral("color: %1;").arg(AppTheme::css(AppTheme::mutedTextOnAny())); });
    if (auto* b = dialog->findChild<QPushButton*>(QStringLiteral("dialogButton:") + answer))
        b->setStyleSheet(QStringLiteral("color: %1;").arg(AppTheme::css(colour)));
}

}  // namespace tallyhorn::hobbyui
