/*
 * Builds the small pieces that reference pages are put together from: a clickable card row, labels
 * for plain and rich text, a section header, a width-capped box and a progress indicator. The
 * label makers pick a label class by colour, then set the text, size and weight; plainLabel and
 * richLabel leave the ink to tone(), while listItemLabel only marks its label for a style sheet.
 * The card builds its title and subtitle through the same helpers. What the free functions return
 * belongs to the parent passed in, or to the caller when there is none.
 */
#include "ui/reference/reference_widgets.h"
#include "ui/reference/reference_rich_label.h"
#include "ui/widgets/wrap_label.h"
#include "ui/theme/role_widgets.h"
#include "ui/widgets/role_labels.h"

#include "ui/theme/app_colors.h"
#include "ui/theme/app_icons.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/text_style.h"
#include "ui/widgets/ui_utils.h"

#include <QtGui/QKeyEvent>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QProgressBar>

namespace tallyhorn {

// The labels lie on top of the button, so each is made transparent to the mouse; otherwise a press
// on the text or icon would not land on the button itself.
ReferenceCard::ReferenceCard(const QString& title, const QString& icon, const QString& subtitle, int titleSize, int iconSize,
                             QWidget* parent)
    : QPushButton(parent), title_(title), icon_(icon) {
    setObjectName(QStringLiteral("referenceCard:") + title);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(title);
    setProperty("referenceCard", true);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 10, 12, 10);
    row->setSpacing(16);
    if (!icon.isEmpty()) {
        auto* glyph = new QLabel(this);
        glyph->setObjectName(QStringLiteral("referenceCardIcon"));
        glyph->setProperty("iconName", icon);
        // The size is in logical pixels and the ratio is read when the icon is drawn: a 24 icon on
        // a screen of ratio 2 is a pixmap of 48 by 48 device pixels.
        AppIcons::follow(glyph, icon, &AppColors::primaryText,
                         [glyph, iconSize](const QIcon& i) { glyph->setPixmap(i.pixmap(QSize(iconSize, iconSize), glyph->devicePixelRatioF())); });
        glyph->setFixedSize(iconSize, iconSize);
        glyph->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->addWidget(glyph);
    }
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* name = referenceui::plainLabel(title, titleSize, QFont::Medium, AppColors::primaryText(), this);
    name->setObjectName(QStringLiteral("referenceCardTitle"));
    name->setWordWrap(true);
    texts->addWidget(name);
    if (!subtitle.isEmpty()) {
        auto* sub = referenceui::plainLabel(subtitle, 13, QFont::Normal, AppColors::secondaryText(), this);
        sub->setObjectName(QStringLiteral("referenceCardSubtitle"));
        texts->addWidget(sub);
    }
    // Finds the labels by parent, not by layout, so it also reaches the title and subtitle before
    // their column joins the row. The chevron is made later and sets the attribute itself.
    for (QLabel* l : findChildren<QLabel*>()) l->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addLayout(texts, 1);
    auto* chevron = new SecondaryLabel(this);
    chevron->setProperty("secondary", true);
    // Stands in as text until a pixmap is set, which replaces it, since a QLabel holds one kind of
    // content at a time.
    chevron->setText(QStringLiteral("\u203A"));
    AppIcons::follow(chevron, QStringLiteral("chevron_right"), [] { return AppTheme::secondaryTextOn(AppColors::cardBackground()); },
                     [chevron](const QIcon& icon) { chevron->setPixmap(icon.pixmap(QSize(20, 20), chevron->devicePixelRatioF())); });
    chevron->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(chevron);
    // A button does not ask its layout for a size; the row's own height is the card's.
    setMinimumHeight(row->sizeHint().height());
}

void ReferenceCard::keyPressEvent(QKeyEvent* event) {
    // Handled here so that Return works on any card, whatever its default-button state. Space and
    // the remaining keys go on to QPushButton, which does its own press and release for Space.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && event->modifiers() == Qt::NoModifier) {
        click();
        return;
    }
    QPushButton::keyPressEvent(event);
}

namespace referenceui {

// Meant for a newly made label: it adds a property or an ink but takes nothing back, so the
// primary colour leaves a label that was toned before as it was.
void tone(QLabel* label, const QColor& colour) {
    // The theme's sheet already colours labels in the two text colours; only others need a sheet
    // of their own (a sheet per label costs a style pass each).
    if (colour == AppColors::primaryText()) return;
    if (colour == AppColors::secondaryText()) {
        label->setProperty("secondary", true);
        return;
    }
    // A palette colour is asked again on every switch, by its role: a colour fixed now would keep
    // the old palette's ink on the new palette's surface.
    AppTheme::followInk(label, colour, QStringLiteral(" background: transparent;"));
}

// Matches on the property that the ReferenceCard constructor sets, so other buttons in the
// container keep their look. The colours are read during the call, and the string holds the
// palette of that moment.
QString cardListStyle() {
    return QStringLiteral(
               "QPushButton[referenceCard=\"true\"] { background: %1; border: 1px solid %2; border-radius: 12px; text-align: left; }"
               "QPushButton[referenceCard=\"true\"]:focus { border: 2px solid %3; }")
        .arg(AppTheme::css(AppColors::cardBackground()), AppTheme::css(AppColors::cardBorder()),
             AppTheme::css(AppColors::primaryText()));
}

// The label starts empty and gets its format before its text, so a title such as "<b>" is shown as
// typed. Wrapping is off; a caller that wants it turns it on, as ReferenceCard does for its title.
QLabel* plainLabel(const QString& text, int size, int weight, const QColor& colour, QWidget* parent) {
    // One that remembers its measures: a page's titles wrap, and repeat from tile to tile.
    auto* label = colour == AppColors::secondaryText() ? new SecondaryWrapLabel(QString(), parent) : new WrapLabel(QString(), parent);
    label->setWordWrap(false);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    TextStyle::apply(label, size, weight);
    tone(label, colour);
    return label;
}

QLabel* listItemLabel(const QString& text, int size, int weight, QWidget* parent, bool secondary) {
    WrapLabel* label = secondary ? static_cast<WrapLabel*>(new ListItemSecondaryWrapLabel(QString(), parent)) : new ListItemWrapLabel(QString(), parent);
    label->setWordWrap(false);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    TextStyle::apply(label, size, weight);
    // Exactly one of the two properties is set, and tone() is not called: the ink is left to the
    // sheet that knows these properties.
    label->setProperty(secondary ? "onListItemSecondary" : "onListItem", true);
    return label;
}

QLabel* richLabel(const QString& text, int size, const QColor& colour, QWidget* parent) {
    // Lays its text out once per width, shared by every label of that text; in the secondary
    // colour by its class, which the theme's sheet names.
    auto* label = colour == AppColors::secondaryText() ? new SecondaryReferenceRichLabel(QString(), parent)
                                                       : new ReferenceRichLabel(QString(), parent);
    // Nothing in a reference text is ever fetched or followed.
    label->setOpenExternalLinks(false);
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    label->setText(UIUtils::ruleDialogHtml(text));
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    TextStyle::apply(label, size);
    tone(label, colour);
    return label;
}

// The title takes all the spare width, which pushes the trailing control to the far end. The box
// becomes the control's parent and so deletes it.
QWidget* sectionHeader(const QString& title, QWidget* trailing, QWidget* parent) {
    auto* box = new QWidget(parent);
    box->setObjectName(QStringLiteral("referenceSectionHeader:") + title);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 16, 0, 8);
    row->addWidget(plainLabel(title, 14, QFont::DemiBold, AppColors::secondaryText(), box), 1);
    if (trailing) {
        trailing->setParent(box);
        row->addWidget(trailing);
    }
    return box;
}

// The child has the only stretch factor, so it grows first and the side spacers share what is
// left. With maxWidth 600 in a box of 1000, the child gets 600 and each side 200; in a box of 400,
// the child gets all 400.
QWidget* readable(QWidget* child, int maxWidth, QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    child->setMaximumWidth(maxWidth);
    row->addStretch(0);
    row->addWidget(child, 1);
    row->addStretch(0);
    return box;
}

QWidget* spinner(const QColor& colour, QWidget* parent) {
    auto* box = new QWidget(parent);
    box->setObjectName(QStringLiteral("referenceSpinner"));
    auto* layout = new QVBoxLayout(box);
    auto* bar = new QProgressBar(box);
    // An empty range from 0 to 0 makes the bar run as a busy indicator, with no progress to
    // report.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedSize(48, 6);
    AppTheme::styleWith(bar, [colour] { return QStringLiteral("QProgressBar::chunk { background: %1; }").arg(AppTheme::css(colour)); });
    layout->addStretch(1);
    layout->addWidget(bar, 0, Qt::AlignCenter);
    layout->addStretch(1);
    return box;
}

}  // namespace referenceui
}  // namespace tallyhorn
