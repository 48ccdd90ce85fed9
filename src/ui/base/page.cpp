/*
 * Lays out the common page frame, a header bar over a body, along with a placeholder page built on
 * it and a bare loading page. The back button follows the page's place in its Navigator:
 * showEvent() decides whether it is seen, and a click pops the navigator directly.
 */
#include "ui/base/page.h"
#include "ui/theme/role_widgets.h"

#include "ui/theme/text_style.h"
#include "ui/base/navigator.h"

#include <QtWidgets/QLabel>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

namespace tallyhorn {

Page::Page(const QString& title, QWidget* parent) : QWidget(parent) {
    setProperty("tallyhornPage", true);
    // A QWidget subclass needs this to paint a background from a style sheet.
    setAttribute(Qt::WA_StyledBackground);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto* header = new QWidget(this);
    header->setObjectName(QStringLiteral("pageHeader"));
    header->setAttribute(Qt::WA_StyledBackground);
    // At least the bar's usual height, taller when large text needs it (a fixed one cut its lines).
    header->setMinimumHeight(52);
    header->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    header_ = new QHBoxLayout(header);
    header_->setContentsMargins(8, 0, 8, 0);
    back_ = new QToolButton(header);
    back_->setObjectName(QStringLiteral("pageBack"));
    back_->setText(QStringLiteral("\u2190"));
    back_->setToolTip(tr("Back"));
    TextStyle::apply(back_, 20);
    back_->hide();
    // A click counts only while this page is on top, so a page already popped cannot take the next
    // one with it.
    connect(back_, &QToolButton::clicked, this, [this] {
        // A page may stand inside a screen of its own (the calculator's main view): the
        // navigator's page is the one that leaves.
        if (Navigator* nav = Navigator::of(this); nav && nav->isTop(Navigator::pageOf(this))) nav->pop();
    });
    header_->addWidget(back_);
    title_ = new QLabel(title, header);
    title_->setObjectName(QStringLiteral("pageTitle"));
    TextStyle::apply(title_, 18, QFont::DemiBold);
    // The stretch gives the title the spare width and pushes later header actions to the right
    // edge.
    header_->addWidget(title_, 1);
    outer->addWidget(header);
    auto* content = new QWidget(this);
    body_ = new QVBoxLayout(content);
    body_->setContentsMargins(16, 16, 16, 16);
    outer->addWidget(content, 1);
}

void Page::addHeaderAction(QWidget* action) { header_->addWidget(action); }

// Decided on showing because the navigator marks a page as its own only after construction. The
// first page, and a page outside any navigator, get no button.
void Page::showEvent(QShowEvent* event) {
    const Navigator* nav = Navigator::of(this);
    back_->setVisible(nav && nav->pageAt(0) != Navigator::pageOf(this));
    QWidget::showEvent(event);
}

PlaceholderPage::PlaceholderPage(const QString& title, const QString& route, QWidget* parent) : Page(title, parent) {
    setObjectName(QStringLiteral("placeholder:") + route);
    auto* text = new MutedLabel(tr("%1 is not available in this version yet.").arg(title), this);
    text->setObjectName(QStringLiteral("placeholderText"));
    text->setProperty("muted", true);
    text->setAlignment(Qt::AlignCenter);
    text->setWordWrap(true);
    TextStyle::apply(text, 15);
    // Spare height is split 1 to 2: of 300 pixels, 100 go above the text and 200 below.
    body()->addStretch(1);
    body()->addWidget(text);
    body()->addStretch(2);
}

LoadingPage::LoadingPage(const QString& objectName, QWidget* parent) : QWidget(parent) {
    setObjectName(objectName);
    auto* layout = new QVBoxLayout(this);
    auto* spinner = new QProgressBar(this);
    // An empty range makes the bar a busy indicator without a percentage.
    spinner->setRange(0, 0);
    spinner->setMaximumWidth(160);
    layout->addStretch(1);
    layout->addWidget(spinner, 0, Qt::AlignCenter);
    layout->addStretch(1);
}

}  // namespace tallyhorn
