/*
 * Lays out and paints the settings cards, each either as a foldable block or as a pane that a rail
 * shows and hides. One set of widgets serves both looks: a foldable header and a plain title are
 * both built, and holding a controller or not decides which of them shows. A parent change starts
 * a new search for the rail, which swaps the controller if needed, sets the look and then follows
 * the controller's selection. The expanded flag is kept through pane mode and applies again when
 * the section leaves the rail.
 */
#include "ui/settings/settings_section.h"

#include "ui/settings/settings_rail.h"
#include "ui/theme/app_colors.h"
#include "ui/theme/app_icons.h"
#include "ui/theme/text_style.h"

#include <QtCore/QEvent>
#include <QtGui/QPainter>

#include <algorithm>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QVBoxLayout>

namespace tallyhorn {

namespace {

// The header of a collapsible section: the title at the left, the expand arrow in the primary
// text colour at the right, the whole row toggling.
class SectionHeader : public QAbstractButton {
public:
    SectionHeader(const QString& title, QWidget* parent) : QAbstractButton(parent) {
        setText(title);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    // A click does not flip open_ by itself; the section decides the state and passes it in here,
    // so the arrow cannot drift from the body.
    void setOpen(bool open) {
        open_ = open;
        setAccessibleDescription(open ? tr("expanded") : tr("collapsed"));
        update();
    }
    // The row is at least 48 pixels high and grows with the font: a font height of 20 gives 44 and
    // so 48, one of 30 gives 54.
    QSize sizeHint() const override { return {160, std::max(48, fontMetrics().height() + 24)}; }
    QSize minimumSizeHint() const override { return {64, sizeHint().height()}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (hasFocus()) {
            p.setPen(QPen(AppColors::accentColor(), 2));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(QRectF(rect()).adjusted(2, 2, -2, -2), 6, 6);
        }
        const int arrow = 24;
        // In a row 300 pixels wide the arrow starts at x = 260, with 16 pixels to its right. The
        // title then has 260 - 16 - 8 = 236 pixels and is elided beyond that.
        const QRect arrowBox(width() - 16 - arrow, (height() - arrow) / 2, arrow, arrow);
        const QString name = open_ ? QStringLiteral("chevron-up") : QStringLiteral("chevron-down");
        if (AppIcons::has(name)) {
            p.drawPixmap(arrowBox, AppIcons::pixmap(name, AppColors::primaryText(), arrow, devicePixelRatioF()));
        } else {
            p.setPen(AppColors::primaryText());
            p.drawText(arrowBox, Qt::AlignCenter, open_ ? QStringLiteral("\u25B4") : QStringLiteral("\u25BE"));
        }
        p.setPen(AppColors::primaryText());
        p.setFont(font());
        const QRect textBox(16, 0, arrowBox.left() - 16 - 8, height());
        p.drawText(textBox, Qt::AlignVCenter | Qt::AlignLeft, fontMetrics().elidedText(text(), Qt::ElideRight, textBox.width()));
    }

private:
    bool open_ = false;
};

}  // namespace

SettingsCard::SettingsCard(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("settingsCard"));
    setAttribute(Qt::WA_StyledBackground, false);
}

void SettingsCard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(AppColors::cardBorder(), 1));
    p.setBrush(AppColors::cardBackground());
    // Half a pixel of inset puts the 1-pixel pen on pixel centres, so the border stays sharp and
    // wholly inside the widget.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
}

// The controller is null during construction, so a section starts as a foldable card; registering
// waits for a parent change or a call to updateRegistration. Null entries in children are skipped,
// and the others become children of body_ through its layout.
SettingsSection::SettingsSection(const QString& title, std::vector<QWidget*> children, bool initiallyExpanded, QWidget* parent)
    : QWidget(parent), title_(title), initiallyExpanded_(initiallyExpanded), expanded_(initiallyExpanded) {
    setObjectName(QStringLiteral("settingsSection"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(16, 8, 16, 8);
    outer->setSpacing(0);
    card_ = new SettingsCard(this);
    outer->addWidget(card_);
    cardLayout_ = new QVBoxLayout(card_);
    cardLayout_->setSpacing(0);

    // The collapsible card's header: the title on the left, the expand arrow on the right.
    header_ = new SectionHeader(title_, card_);
    header_->setObjectName(QStringLiteral("settingsSectionHeader"));
    TextStyle::apply(header_, 18, QFont::Bold);
    connect(header_, &QAbstractButton::clicked, this, [this] { setExpanded(!expanded_); });
    cardLayout_->addWidget(header_);

    // The rail pane's plain title.
    paneTitle_ = new QLabel(title_, card_);
    paneTitle_->setObjectName(QStringLiteral("settingsSectionTitle"));
    paneTitle_->setWordWrap(true);
    TextStyle::apply(paneTitle_, 18, QFont::Bold);
    cardLayout_->addWidget(paneTitle_);

    body_ = new QWidget(card_);
    body_->setObjectName(QStringLiteral("settingsSectionBody"));
    bodyLayout_ = new QVBoxLayout(body_);
    bodyLayout_->setSpacing(0);
    for (QWidget* child : children) {
        if (child) bodyLayout_->addWidget(child, 0, Qt::Alignment());
    }
    cardLayout_->addWidget(body_);
    applyLook();
    // applyLook has set the margins and what is visible; this call also brings the header's arrow
    // and accessible description into step with the starting state.
    setExpanded(expanded_);
}

SettingsSection::~SettingsSection() {
    disconnect(listener_);
    // The controller may outlive the section, so it is told to let go of this pointer. If the
    // controller went first, the QPointer is already null.
    if (controller_) controller_->detach(this);
}

void SettingsSection::setTitle(const QString& title) {
    if (title == title_) return;
    title_ = title;
    header_->setText(title);
    paneTitle_->setText(title);
    // The controller gets the new title before followSelection runs, because that compares the
    // controller's selected title with title_, which has just changed.
    if (controller_) controller_->attach(this, title_, order_, initiallyExpanded_);
    followSelection();
}

// Changes only the value handed to the controller; a card already built keeps its current
// expanded_ state.
void SettingsSection::setInitiallyExpanded(bool expanded) {
    if (expanded == initiallyExpanded_) return;
    initiallyExpanded_ = expanded;
    if (controller_) controller_->attach(this, title_, order_, initiallyExpanded_);
}

bool SettingsSection::isExpanded() const { return controller_ ? true : expanded_; }

// In a rail the flag and the header are updated but the body stays visible, since a pane has no
// fold. The cast holds because the constructor makes header_ a SectionHeader and nothing reassigns
// it.
void SettingsSection::setExpanded(bool expanded) {
    expanded_ = expanded;
    if (!controller_) body_->setVisible(expanded_);
    static_cast<SectionHeader*>(header_)->setOpen(expanded_);
}

bool SettingsSection::event(QEvent* event) {
    const bool handled = QWidget::event(event);
    if (event->type() == QEvent::ParentChange) updateRegistration();
    return handled;
}

// May be called repeatedly. With the same controller it only attaches again, which passes on a new
// order_ when the section has moved. With another one, the old connection and registration must go
// before controller_ is overwritten, as detach needs the old pointer. Without a rail, order_ is 0.
void SettingsSection::updateRegistration() {
    SettingsRailLayout* layout = SettingsRailLayout::of(this);
    SettingsRailController* found = layout ? layout->controller() : nullptr;
    order_ = layout ? SettingsRailLayout::slotIndexOf(this) : 0;
    if (found != controller_) {
        disconnect(listener_);
        if (controller_) controller_->detach(this);
        controller_ = found;
        if (controller_) listener_ = connect(controller_, &SettingsRailController::changed, this, [this] { followSelection(); });
        applyLook();
    }
    if (controller_) controller_->attach(this, title_, order_, initiallyExpanded_);
    followSelection();
}

// As a pane the card itself holds the 16-pixel margins. As a foldable card the side margins move
// to the body, so that the header spans the full width and can be clicked from edge to edge.
void SettingsSection::applyLook() {
    const bool pane = controller_ != nullptr;
    header_->setVisible(!pane);
    paneTitle_->setVisible(pane);
    if (pane) {
        cardLayout_->setContentsMargins(16, 16, 16, 16);
        cardLayout_->setSpacing(16);
        bodyLayout_->setContentsMargins(0, 0, 0, 0);
        body_->setVisible(true);
    } else {
        cardLayout_->setContentsMargins(0, 4, 0, 0);
        cardLayout_->setSpacing(0);
        bodyLayout_->setContentsMargins(16, 0, 16, 16);
        body_->setVisible(expanded_);
        // Undo a rail's hiding; a section without a parent must not become a window.
        if (parentWidget() && isHidden()) show();
    }
}

// Sections are matched by title, not by pointer, so titles within one rail must differ for a
// single pane to show. Outside a rail the visibility is left alone.
void SettingsSection::followSelection() {
    if (!controller_) return;
    // Hidden sections stay built, so switching back finds their fields as they were.
    setVisible(controller_->selectedTitle() == title_);
}

}  // namespace tallyhorn
