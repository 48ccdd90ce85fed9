/*
 * Gives the reference pages their common frame and switches the content between loading, failed
 * and loaded. Each show method first updates the state fields and then passes a new widget to
 * setContent(), which replaces the previous one. That widget goes into the search body if the page
 * was built with one, and otherwise straight into the page's own layout. Derived pages call these
 * methods from their loads and use the generation counter to ignore late answers.
 */
#include "ui/reference/reference_screen_frame.h"
#include "ui/widgets/retire_widget.h"

#include "ui/theme/app_theme.h"

#include "ui/reference/catalogue_reference_widgets.h"
#include "ui/reference/reference_look.h"
#include "ui/reference/reference_page_storage.h"
#include "ui/reference/reference_searchable_body.h"
#include "ui/reference/reference_widgets.h"
#include "ui/theme/app_colors.h"
#include "ui/widgets/scroll_anchor.h"
#include "ui/widgets/shown_scroll_area.h"

#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>

namespace tallyhorn {

ReferenceScreenFrame::ReferenceScreenFrame(const QString& title, const QString& objectName, bool embedded, const QString& priorityFaction,
                                           int maxWidth, const QString& initialQuery, QWidget* parent)
    : Page(title, parent), embedded_(embedded) {
    setObjectName(objectName);
    ReferencePageStorage::ensure(this);
    body()->setContentsMargins(0, 0, 0, 0);
    // The search body starts with an empty widget as its content, which the first setContent()
    // replaces.
    body_ = new ReferenceSearchableBody(new QWidget, initialQuery, priorityFaction, nullptr, maxWidth, this);
    AppTheme::styleWith(body_, catalogueReferenceStyle);
    body()->addWidget(body_);
    ReferenceLook::paintPage(this);
}

ReferenceScreenFrame::ReferenceScreenFrame(const QString& title, const QString& objectName, bool embedded, QWidget* parent)
    : Page(title, parent), embedded_(embedded) {
    setObjectName(objectName);
    ReferencePageStorage::ensure(this);
    body()->setContentsMargins(0, 0, 0, 0);
    // With no search body to carry the style sheet, the page takes it itself.
    AppTheme::styleWith(this, catalogueReferenceStyle);
    ReferenceLook::paintPage(this);
}

// body_ is null exactly on pages built without a search field. There the old content is retired
// before the new one is added, so the layout doesn't gather one widget per state.
void ReferenceScreenFrame::setContent(QWidget* content) {
    if (body_) return body_->setContent(content);
    if (plainContent_) retireWidget(plainContent_);
    plainContent_ = content;
    body()->addWidget(content);
}

// Either sign of embedding is enough. The property is read at each showing, so a pane may also set
// it after the page was built.
void ReferenceScreenFrame::showEvent(QShowEvent* event) {
    // In the side pane the pane's header shows the title.
    if (embedded_ || property("paneEmbedded").toBool())
        if (QWidget* header = findChild<QWidget*>(QStringLiteral("pageHeader"))) header->hide();
    Page::showEvent(event);
}

void ReferenceScreenFrame::showLoading(const QColor& spinner) {
    loading_ = true;
    error_.reset();
    // The scroll area is part of the content being replaced, so contentScroll() must stop
    // returning it.
    scroll_ = nullptr;
    setContent(referenceui::spinner(spinner));
}

void ReferenceScreenFrame::showError(const QString& text, std::function<void()> retry) {
    // A side pane keeps no failed page to show again.
    setProperty("paneReusable", false);
    loading_ = false;
    error_ = text;
    scroll_ = nullptr;
    auto* box = new QWidget;
    auto* layout = new QVBoxLayout(box);
    layout->addStretch(1);
    auto* message = referenceui::plainLabel(text, 14, QFont::Normal, AppColors::errorText(), box);
    message->setObjectName(QStringLiteral("referenceError"));
    message->setAlignment(Qt::AlignCenter);
    message->setWordWrap(true);
    layout->addWidget(message);
    layout->addSpacing(16);
    auto* button = new QPushButton(QStringLiteral("Retry"), box);
    button->setObjectName(QStringLiteral("referenceRetry"));
    // The closure owns the retry function, so it lasts as long as the connection and can run on
    // every click.
    connect(button, &QPushButton::clicked, this, [retry = std::move(retry)] { retry(); });
    layout->addWidget(button, 0, Qt::AlignCenter);
    layout->addStretch(1);
    setContent(box);
}

void ReferenceScreenFrame::showColumn(QWidget* column, int maxWidth, QMargins margins) {
    // Setting an invalid QVariant removes the dynamic property, which lifts the mark that an
    // earlier showError() left.
    setProperty("paneReusable", QVariant());
    loading_ = false;
    error_.reset();
    auto* scroll = new ShownScrollArea;
    scroll->setObjectName(QStringLiteral("referenceContentScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    new ScrollAnchorSliver(scroll);
    auto* holder = new QWidget;
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(margins);
    layout->addWidget(referenceui::readable(column, maxWidth, holder));
    // Takes up the spare height, so a column shorter than the viewport stays at the top instead of
    // being stretched.
    layout->addStretch(1);
    scroll->setWidget(holder);
    scroll_ = scroll;
    setContent(scroll);
}

void ReferenceScreenFrame::showContent(QWidget* content) {
    setProperty("paneReusable", QVariant());
    loading_ = false;
    error_.reset();
    // Null when the content isn't itself a scroll area; one nested deeper isn't looked for.
    scroll_ = qobject_cast<QScrollArea*>(content);
    setContent(content);
}

void ReferenceScreenFrame::showCentred(QWidget* child) {
    auto* box = new QWidget;
    auto* layout = new QVBoxLayout(box);
    // Equal stretches above and below share the spare height and so keep the child in the middle.
    layout->addStretch(1);
    layout->addWidget(child, 0, Qt::AlignCenter);
    layout->addStretch(1);
    showContent(box);
}

}  // namespace tallyhorn
