/*
 * Supplies the parts the match views are assembled from: a frame, a scrolling column, plain-text
 * labels, result colours, a rating tag, emblems and a pair row. A caller builds its content and
 * hands it to frame, or fills a column through the layout pointer that scrollColumn hands back.
 * The factory functions keep no state between calls. The two widget types here answer to size
 * instead, working out their margins or cell positions again on resize.
 */
#include "ui/drumvale/match/dru_match_page.h"

#include "core/drumvale/match/dru_match.h"
#include "core/drumvale/match/dru_match_text.h"
#include "ui/drumvale/kit/dru_art_image.h"
#include "ui/drumvale/kit/dru_small_widgets.h"
#include "ui/drumvale/kit/dru_ui.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/layout_utils.h"
#include "ui/base/page.h"

#include <QtWidgets/QGridLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>

namespace tallyhorn::DruMatchPage {
namespace {

// Keeps its content at a readable width, centred.
class ReadableColumn : public QWidget {
public:
    ReadableColumn(int maxWidth, QWidget* parent) : QWidget(parent), maxWidth_(maxWidth) {}

protected:
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        // The side insets depend on the current width, so they are computed again here. The check
        // covers a resize that arrives before a layout is set.
        if (layout()) layout()->setContentsMargins(readableInsetsFor(width(), maxWidth_, QMargins(0, 4, 0, 16)));
    }

private:
    int maxWidth_;
};

}  // namespace

QWidget* frame(QWidget* content, bool embedded, const QString& title, QWidget* parent) {
    // Without a parent in the full-page case, because adding it to the page body below gives it
    // one.
    auto* page = new DruGamePage(content, embedded ? parent : nullptr);
    if (embedded) return page;
    auto* full = new Page(title, parent);
    full->setObjectName(QStringLiteral("druMatchFullPage"));
    full->setAttribute(Qt::WA_StyledBackground, true);
    // Style sheets write the namespace separator as two hyphens. The object name keeps this
    // background off child widgets.
    full->setStyleSheet(QStringLiteral("tallyhorn--Page#druMatchFullPage { background: %1; }")
                            .arg(AppTheme::css(QColor::fromRgba(DruPalette::ground))));
    full->titleLabel()->setAlignment(Qt::AlignCenter);
    full->titleLabel()->setTextFormat(Qt::PlainText);
    full->titleLabel()->setMinimumWidth(0);
    // Ignored, with a minimum width of 0, lets a long title be cut off instead of forcing the page
    // wider.
    full->titleLabel()->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    full->body()->setContentsMargins(0, 0, 0, 0);
    full->body()->addWidget(page, 1);
    return full;
}

QWidget* scrollColumn(int maxWidth, QVBoxLayout** column, QWidget* parent) {
    auto* scroll = new QScrollArea(parent);
    scroll->setObjectName(QStringLiteral("druMatchScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(QStringLiteral("QScrollArea#druMatchScroll { background: transparent; border: none; }"));
    auto* inner = new ReadableColumn(maxWidth, scroll);
    inner->setObjectName(QStringLiteral("druMatchColumn"));
    inner->setAttribute(Qt::WA_TranslucentBackground);
    auto* layout = new QVBoxLayout(inner);
    layout->setSpacing(0);
    scroll->setWidget(inner);
    scroll->viewport()->setAutoFillBackground(false);
    // Must follow setWidget, which turns background filling on for the widget it is given.
    inner->setAutoFillBackground(false);
    *column = layout;
    return scroll;
}

QLabel* text(const QString& value, const DruTextStyle& style, QWidget* parent, const QString& objectName) {
    auto* label = new QLabel(value, parent);
    label->setTextFormat(Qt::PlainText);
    if (!objectName.isEmpty()) label->setObjectName(objectName);
    style.applyTo(label);
    return label;
}

QColor resultColour(DruMatchResult result) { return QColor::fromRgba(DruResultColor::of(result)); }

QWidget* ratingTag(const QString& change, QWidget* parent) {
    // Only a leading ASCII minus counts as a fall: "-12" takes the loss colour, while "+8" and "0"
    // take the win colour.
    const bool fall = change.startsWith(QLatin1Char('-'));
    auto* tag = new DruTag(change, resultColour(fall ? DruMatchResult::loss : DruMatchResult::win), parent);
    tag->setObjectName(QStringLiteral("druRatingTag"));
    tag->setToolTip(QStringLiteral("Rating change"));
    return tag;
}

std::optional<std::string> artSystem() {
    const std::optional<QString> system = druInstalledSystem();
    return system ? std::optional<std::string>(system->toStdString()) : std::nullopt;
}

QWidget* emblem(const std::string& faction, double size, QWidget* parent) {
    DruArtImage::Options options;
    options.gameSystemId = artSystem();
    // The name is captured by value, so the resolver stays valid if it runs after this call has
    // returned.
    options.resolver = [faction](const DruArtIndex& index) { return index.factionIconByName(faction); };
    options.width = size;
    options.height = size;
    options.fit = DruArtImage::Fit::contain;
    options.fallback = new DruDiamond(7, QColor::fromRgba(DruPalette::mutedInk));
    auto* image = new DruArtImage(options, parent);
    image->setObjectName(QStringLiteral("druFactionEmblem"));
    return image;
}

PairRow::PairRow(QWidget* first, QWidget* second, std::optional<int> spacing, QWidget* parent)
    : QWidget(parent), first_(first), second_(second) {
    grid_ = new QGridLayout(this);
    grid_->setContentsMargins(0, 0, 0, 0);
    if (spacing) grid_->setSpacing(*spacing);
    // Starts stacked, so both widgets are in the grid before the first resize brings a real width.
    place(false);
}

void PairRow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    place(hasWideRoom(width(), 720));
}

void PairRow::place(bool sideBySide) {
    // Resizes that keep the arrangement stop here. placed_ lets the constructor's call through,
    // since sideBySide_ already starts as false.
    if (placed_ && sideBySide == sideBySide_) return;
    placed_ = true;
    sideBySide_ = sideBySide;
    grid_->removeWidget(first_);
    grid_->removeWidget(second_);
    grid_->setColumnStretch(0, sideBySide ? 1 : 0);
    // Set back to 0 when stacked, so the emptied second column claims no share of the width.
    grid_->setColumnStretch(1, sideBySide ? 1 : 0);
    grid_->addWidget(first_, 0, 0, Qt::AlignTop);
    grid_->addWidget(second_, sideBySide ? 0 : 1, sideBySide ? 1 : 0, Qt::AlignTop);
}

}  // namespace tallyhorn::DruMatchPage
