/*
 * Builds a card whose header button toggles a body area; clicks and direct calls both go through
 * setExpanded, which keeps the flag, arrow, body visibility and signal in step.
 */
#include "ui/widgets/collapsible_card.h"

#include "ui/theme/text_style.h"

#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

namespace tallyhorn {

CollapsibleCard::CollapsibleCard(const QString& title, bool expanded, QWidget* parent)
    : QWidget(parent), title_(title), expanded_(expanded) {
    setObjectName(QStringLiteral("collapsibleCard"));
    // A plain QWidget subclass paints no style sheet background without this attribute.
    setAttribute(Qt::WA_StyledBackground);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 8, 12, 8);
    layout->setSpacing(6);
    headerRow_ = new QWidget(this);
    auto* row = new QHBoxLayout(headerRow_);
    row->setContentsMargins(0, 0, 0, 0);
    header_ = new QToolButton(headerRow_);
    header_->setObjectName(QStringLiteral("collapsibleCardHeader"));
    header_->setToolButtonStyle(Qt::ToolButtonTextOnly);
    header_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    header_->setStyleSheet(QStringLiteral("QToolButton { text-align: left; }"));
    TextStyle::apply(header_, 15, QFont::DemiBold);
    row->addWidget(header_, 1);
    layout->addWidget(headerRow_);
    // Callers' content goes inside this one host, so a single setVisible hides it all.
    bodyHost_ = new QWidget(this);
    bodyLayout_ = new QVBoxLayout(bodyHost_);
    bodyLayout_->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(bodyHost_);
    connect(header_, &QToolButton::clicked, this, [this] { setExpanded(!expanded_); });
    // Set to the opposite first, or setExpanded would return early and leave the header without
    // text.
    expanded_ = !expanded;
    setExpanded(expanded);
}

// A call with the current state emits nothing.
void CollapsibleCard::setExpanded(bool expanded) {
    if (expanded == expanded_) return;
    expanded_ = expanded;
    header_->setText((expanded ? QStringLiteral("\u25BE  ") : QStringLiteral("\u25B8  ")) + title_);
    bodyHost_->setVisible(expanded);
    emit expandedChanged(expanded);
}

// The header button holds the row's stretch, so widgets line up to its right in call order.
void CollapsibleCard::addHeaderWidget(QWidget* widget) { headerRow_->layout()->addWidget(widget); }

}  // namespace tallyhorn
