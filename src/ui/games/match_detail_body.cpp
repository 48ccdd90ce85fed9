/*
 * Shows one recorded match as a result image with its notes and battle log, either in a pane that
 * follows the match history or in a modal dialog that shows the record it was given.
 * MatchDetailBody does the layout for both. A shared MatchCaptureKey links drawing to sharing:
 * building the body stores the image widget in the key as its boundary, and shareMatchImage()
 * later captures that widget as a PNG. So a body has to be built with the key before there is an
 * image to share.
 */
#include "ui/games/match_detail_body.h"

#include "app/games/match_history_service.h"
#include "app/base/service_registry.h"
#include "app/util/qt_text.h"
#include "ui/widgets/share_card.h"
#include "ui/games/game_tracking_widgets.h"
#include "ui/games/match_result_image.h"
#include "ui/theme/app_colors.h"
#include "ui/base/app_root.h"
#include "ui/base/app_snackbar.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/layout_utils.h"
#include "ui/theme/text_style.h"
#include "ui/widgets/split_pane.h"

#include <QtWidgets/QDialog>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

namespace tallyhorn {
namespace {

// Missing notes and notes of blanks alone both become an empty string, which leaves the section
// out.
QString trimmed(const std::optional<std::string>& text) { return text ? toQString(*text).trimmed() : QString(); }

QLabel* matchDetailBodyHeading(const QString& text) {
    auto* label = new QLabel(text);
    TextStyle::apply(label, 12, QFont::Bold);
    AppTheme::styleWith(label, [] { return QStringLiteral("color: %1;").arg(AppTheme::css(AppColors::secondaryText())); });
    return label;
}

// Stacks a heading over its content. The layouts take over the widgets, which are created without
// a parent.
QWidget* section(const QString& objectName, const QString& title, QWidget* content, int bottom) {
    auto* box = new QWidget;
    box->setObjectName(objectName);
    auto* v = new QVBoxLayout(box);
    v->setContentsMargins(16, 12, 16, bottom);
    v->setSpacing(0);
    v->addWidget(matchDetailBodyHeading(title));
    v->addSpacing(4);
    v->addWidget(content);
    return box;
}

// The image at the share-card width of the window it is shown in, as tall as its drawing.
MatchResultImage* resultImage(const MatchRecord& record, MatchCaptureKeyPtr key) {
    auto* image = new MatchResultImage(record);
    AppRoot* root = AppRoot::current();
    // Without a root window, a width of 424 is assumed. The max() below keeps the size at 1 or
    // more in a very narrow window.
    const int width = MatchResultImage::cardWidth(root ? root->width() : 424);
    image->setFixedSize(std::max(width, 1), image->heightForWidth(std::max(width, 1)));
    // Marks this widget as the one to capture. A later body built with the same key replaces it.
    if (key) key->boundary = image;
    return image;
}

QToolButton* matchDetailBodyIconButton(const QString& objectName, const QString& glyph, const QString& tooltip) {
    auto* b = new QToolButton;
    b->setObjectName(objectName);
    b->setText(glyph);
    b->setToolTip(tooltip);
    b->setAccessibleName(tooltip);
    b->setAutoRaise(true);
    AppTheme::styleWith(b, [] { return QStringLiteral("color: %1;").arg(AppTheme::css(AppColors::primaryText())); });
    return b;
}

}  // namespace

MatchDetailBody::MatchDetailBody(const MatchRecord& record, MatchCaptureKeyPtr captureKey, bool wide, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("matchDetailBody"));
    const GameScoreState& game = record.game();
    // The sections are made before any layout, because whether there are any decides between the
    // wide and the narrow form.
    std::vector<QWidget*> sections;
    const QString notes = trimmed(game.notes);
    if (!notes.isEmpty()) {
        auto* text = new QLabel(notes);
        text->setObjectName(QStringLiteral("matchNotesText"));
        text->setWordWrap(true);
        text->setTextFormat(Qt::PlainText);
        text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        TextStyle::apply(text, 13);
        AppTheme::styleWith(text, [] { return QStringLiteral("color: %1;").arg(AppTheme::css(AppColors::primaryText())); });
        sections.push_back(section(QStringLiteral("matchNotesSection"), QStringLiteral("Notes"), text, 4));
    }
    if (!game.events.empty())
        sections.push_back(section(QStringLiteral("matchBattleLogSection"), QStringLiteral("Battle log"),
                                   battleLogList(game.events, game.player.label, game.opponent.label, {}), 8));
    // Without notes and events there is nothing to put beside the image, so even a wide pane uses
    // the single centred column.
    wide_ = wide && !sections.empty();

    MatchResultImage* image = resultImage(record, std::move(captureKey));
    if (wide_) {
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(12, 0, 0, 0);
        row->setSpacing(0);
        row->addWidget(image, 0, Qt::AlignTop);
        auto* column = new QVBoxLayout;
        column->setContentsMargins(0, 0, 0, 0);
        for (QWidget* s : sections) column->addWidget(s);
        // The stretch takes up the spare height, so the sections stay at the top beside the image.
        column->addStretch(1);
        row->addLayout(column, 1);
    } else {
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        column->addWidget(image, 0, Qt::AlignHCenter);
        for (QWidget* s : sections) column->addWidget(s);
    }
}

MatchDetailPane::MatchDetailPane(std::string recordId, MatchCaptureKeyPtr captureKey, QWidget* parent)
    : QWidget(parent), recordId_(std::move(recordId)), captureKey_(std::move(captureKey)) {
    setObjectName(QStringLiteral("matchDetailPane"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Without a history service there is nothing to follow; find() then returns nothing and the
    // pane shows its prompt.
    if (auto* service = ServiceRegistry::shared().find<MatchHistoryService>())
        connect(&service->records, &RxValueCellBase::changed, this, [this] { rebuild(); });
    rebuild();
}

// Returns a copy, not a pointer into the list, so rebuild() can keep it and compare it with the
// record after a later change.
std::optional<MatchRecord> MatchDetailPane::find(const std::string& id) {
    auto* service = ServiceRegistry::shared().find<MatchHistoryService>();
    if (!service) return std::nullopt;
    for (const MatchRecord& r : service->records.value())
        if (r.id() == id) return r;
    return std::nullopt;
}

void MatchDetailPane::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Rebuilds only when the width crosses the limit between the two forms, not at each resize
    // step. The prompt for a missing match has a single form, so nothing is done while it is
    // shown.
    if (shown_ && hasWideRoom(width(), 760) != shownWide_) rebuild();
}

// Replaces the page only when the record or its wide form has changed; for a missing record the
// width does not count. On the first call content_ is null, so something is built in any case.
void MatchDetailPane::rebuild() {
    std::optional<MatchRecord> record = find(recordId_);
    const bool wide = hasWideRoom(width(), 760);
    // A change to other records leaves this page as it is.
    if (content_ && record == shown_ && (!record || wide == shownWide_)) return;
    if (content_) {
        // Taken out of the layout and hidden at once, so the old page does not show beside the new
        // one until its deferred deletion.
        layout()->removeWidget(content_);
        content_->hide();
        content_->deleteLater();
    }
    // The old body goes with content_, so the pointer must not outlive it; it stays null while the
    // prompt is shown.
    body_ = nullptr;
    shown_ = record;
    shownWide_ = wide;
    if (!record) {
        // The image is about to be deleted with the old page, so the key must stop pointing at it.
        if (captureKey_) captureKey_->boundary.clear();
        content_ = new PanePrompt(QStringLiteral("This match is no longer in your history."), {}, {}, QString());
        content_->setObjectName(QStringLiteral("matchGonePrompt"));
        layout()->addWidget(content_);
        return;
    }
    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("matchDetailScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* holder = new QWidget;
    auto* v = new QVBoxLayout(holder);
    v->setContentsMargins(0, 12, 0, 12);
    body_ = new MatchDetailBody(*record, captureKey_, wide);
    v->addWidget(body_);
    v->addStretch(1);
    scroll->setWidget(holder);
    content_ = scroll;
    layout()->addWidget(scroll);
}

// Opens the dialog without blocking and returns a future that completes when it closes. The root
// window is the preferred parent, then the window of `context`; with neither, the dialog has none.
Future<void> showMatchDetailDialog(QWidget* context, const MatchRecord& record) {
    AppRoot* root = AppRoot::current();
    QWidget* parent = root ? static_cast<QWidget*>(root) : (context ? context->window() : nullptr);
    auto key = std::make_shared<MatchCaptureKey>();
    auto* dialog = new QDialog(parent);
    dialog->setObjectName(QStringLiteral("matchDetailDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setModal(true);
    dialog->setWindowTitle(toQString(record.name()));
    AppTheme::styleWith(dialog, [] {
        return QStringLiteral("QDialog#matchDetailDialog { background: %1; }").arg(AppTheme::css(AppColors::cardBackground()));
    });
    auto* layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // The dialog asks for the narrow form whatever the window's width.
    auto* body = new MatchDetailBody(record, key, false);
    scroll->setWidget(body);
    layout->addWidget(scroll, 1);
    auto* actions = new QHBoxLayout;
    actions->setContentsMargins(8, 4, 8, 8);
    actions->addStretch(1);
    auto* share = matchDetailBodyIconButton(QStringLiteral("matchDetailShare"), QStringLiteral("\u21EA"), QStringLiteral("Share / copy image"));
    auto* close = matchDetailBodyIconButton(QStringLiteral("matchDetailClose"), QStringLiteral("\u2715"), QStringLiteral("Close"));
    actions->addWidget(share);
    actions->addWidget(close);
    layout->addLayout(actions);
    // The widget that opened the dialog may be deleted while it is open, so it is held weakly. The
    // key and the record are copied into the handler.
    QPointer<QWidget> opener = context;
    QObject::connect(share, &QToolButton::clicked, dialog, [key, record, opener] { shareMatchImage(key, record, opener.data()); });
    QObject::connect(close, &QToolButton::clicked, dialog, &QDialog::accept);
    // 12 and 24 of room to the window's edges; the body is as wide as the card.
    const int windowWidth = root ? root->width() : 424;
    const int windowHeight = root ? root->height() : 720;
    // In a 424 by 720 window the limits are 400 and 672. A body that wants 380 by 900 would need
    // 404 by 960, so the dialog becomes 400 by 672 and the rest scrolls.
    dialog->resize(std::min(windowWidth - 24, body->sizeHint().width() + 24), std::min(windowHeight - 48, body->sizeHint().height() + 60));
    Promise<void> closed;
    // finished is emitted for accepting and rejecting alike, so Escape completes the future as
    // well as the close button. The handler's copy of the promise settles the future returned
    // below.
    QObject::connect(dialog, &QDialog::finished, dialog, [closed]() mutable { closed.setValue(); });
    if (root) root->addModal(dialog, false);
    dialog->open();
    return closed.future();
}

// Only the key is used; the record and the widget are not read. A null key counts as having no
// widget to capture, and when no PNG comes back the user sees an error and nothing is shared.
void shareMatchImage(const MatchCaptureKeyPtr& captureKey, const MatchRecord&, QWidget*) {
    QWidget* boundary = captureKey ? captureKey->boundary.data() : nullptr;
    const std::optional<QByteArray> png = share_card::captureBoundaryPng(boundary);
    if (!png) {
        AppSnackbar::error(QStringLiteral("Export Failed"), QStringLiteral("Could not generate the image."));
        return;
    }
    share_card::shareOrCopyImage(*png);
}

}  // namespace tallyhorn
