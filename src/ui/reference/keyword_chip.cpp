#include "ui/reference/keyword_chip.h"
#include "ui/theme/app_theme.h"

#include "ui/reference/reference_search_scope.h"

#include "ui/theme/app_colors.h"
#include "ui/theme/layout_utils.h"
#include "ui/base/navigation_service.h"
#include "ui/theme/text_style.h"
#include "ui/widgets/flow_layout.h"
#include "ui/widgets/shown_scroll_area.h"

#include <QtCore/QPointer>
#include <QtCore/QVariantMap>
#include <QtGui/QPainter>
#include <QtGui/QResizeEvent>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <utility>

namespace tallyhorn {

KeywordChip::KeywordChip(const QString& keyword, const QString& faction, std::function<void()> onTap, QWidget* parent)
    : QToolButton(parent), keyword_(keyword), faction_(faction), onTap_(std::move(onTap)) {
    setObjectName(QStringLiteral("keywordChip:") + keyword);
    setText(keyword);
    setCursor(Qt::PointingHandCursor);
    TextStyle::apply(this, 12);
    // Follows a palette switch: a chip on a page left open kept the old palette's fill.
    AppTheme::onRestyle(this, [self = QPointer<KeywordChip>(this)] {
        if (!self) return;
        self->takeInk();
        self->update();
    });
    connect(this, &QToolButton::clicked, this, [this] { activate(); });
}

namespace {
// The chip's box: a 1 pixel border around 2 pixels above and below the text and 8 beside it.
constexpr int kBorder = 1;
constexpr int kPadX = 8;
constexpr int kPadY = 2;
constexpr qreal kRadius = 10;
// What a tool button under a sheet with a border adds to its box (the chips kept that size).
constexpr int kSheetExtra = 3;
}  // namespace

QSize KeywordChip::sizeHint() const {
    // A tool button's text box: the text and a space each side.
    const QFontMetrics fm(font());
    const QSize text = fm.size(Qt::TextShowMnemonic, this->text());
    return {text.width() + 2 * fm.horizontalAdvance(QLatin1Char(' ')) + 2 * (kPadX + kBorder) + kSheetExtra,
            text.height() + 2 * (kPadY + kBorder) + kSheetExtra};
}

namespace {
QColor chipInk(const QColor& fill) { return fill.lightnessF() > 0.6 ? QColor(Qt::black) : QColor(Qt::white); }
}  // namespace

void KeywordChip::takeInk() {
    const QColor fill = AppColors::chipBackground();
    QPalette colours = palette();
    for (QPalette::ColorRole role : {QPalette::ButtonText, QPalette::WindowText, QPalette::Text}) colours.setColor(role, chipInk(fill));
    for (QPalette::ColorRole role : {QPalette::Button, QPalette::Window}) colours.setColor(role, fill);
    if (colours != palette()) setPalette(colours);
}

bool KeywordChip::event(QEvent* event) {
    const bool handled = QToolButton::event(event);
    // The sheets above give it their palette as it is styled: its own is set again after.
    if (event->type() == QEvent::Polish || event->type() == QEvent::StyleChange) takeInk();
    return handled;
}

void KeywordChip::paintEvent(QPaintEvent*) {
    const QColor fill = AppColors::chipBackground();
    const QColor ink = chipInk(fill);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal radius = std::min(kRadius, std::min(box.width(), box.height()) / 2);
    painter.setPen(QPen(AppColors::cardBorder(), kBorder));
    painter.setBrush(fill);
    painter.drawRoundedRect(box, radius, radius);
    painter.setPen(ink);
    painter.setFont(font());
    painter.drawText(rect().adjusted(kBorder + kPadX, kBorder + kPadY, -kBorder - kPadX, -kBorder - kPadY),
                     Qt::AlignCenter | Qt::TextShowMnemonic, text());
}

void KeywordChip::activate() {
    if (onTap_) {
        onTap_();
        return;
    }
    // Inside a reference page the keyword searches there; elsewhere it opens the Reference tab.
    if (auto scope = ReferenceSearchScope::maybeOf(this)) {
        scope->onSearch(keyword_, faction_);
        return;
    }
    QVariantMap args{{QStringLiteral("initialQuery"), keyword_}};
    if (!faction_.isEmpty()) args.insert(QStringLiteral("priorityFaction"), faction_);
    NavigationService::toNamed(QStringLiteral("/reference"), args);
}

QWidget* GroupedKeywordChips::build(const QStringList& ungrouped, const std::vector<std::pair<QString, QStringList>>& groups,
                                    const ChipBuilder& chip, int groupGap, QWidget* parent) {
    auto* column = new QWidget(parent);
    column->setObjectName(QStringLiteral("groupedKeywordChips"));
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto chipRow = [&](const QStringList& keywords) {
        auto* row = new QWidget(column);
        auto* flow = new FlowLayout(row, 6, 6);
        for (const auto& k : keywords)
            if (QWidget* c = chip(k)) flow->addWidget(c);
        layout->addWidget(row);
    };
    if (!ungrouped.isEmpty()) chipRow(ungrouped);
    bool first = true;
    for (const auto& [heading, keywords] : groups) {
        if (!(first && ungrouped.isEmpty())) layout->addSpacing(groupGap);
        first = false;
        auto* label = new QLabel(heading, column);
        label->setObjectName(QStringLiteral("keywordGroupHeading"));
        TextStyle::apply(label, 13, QFont::Bold);
        AppTheme::styleWith(label, [] { return QStringLiteral("color: %1;").arg(AppColors::secondaryText().name()); });
        layout->addWidget(label);
        layout->addSpacing(4);
        chipRow(keywords);
    }
    return column;
}

DeferredCard::DeferredCard(std::function<QWidget*()> make, int estimatedHeight, QWidget* parent)
    : DeferredCard(make ? std::function<QWidget*(QWidget*)>([make = std::move(make)](QWidget*) { return make(); }) : nullptr,
                   estimatedHeight, parent) {}

DeferredCard::DeferredCard(std::function<QWidget*(QWidget* into)> makeInto, int estimatedHeight, QWidget* parent)
    : QWidget(parent), make_(std::move(makeInto)) {
    setObjectName(QStringLiteral("deferredCard"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    setFixedHeight(std::max(0, estimatedHeight));
}

void DeferredCard::build() {
    if (!make_) return;
    const auto make = std::exchange(make_, {});
    setMinimumHeight(0);
    setMaximumHeight(QWIDGETSIZE_MAX);
    card_ = make(this);
    if (!card_) return;
    if (card_->parentWidget() != this) card_->setParent(this);
    layout()->addWidget(card_);
    if (isVisible()) card_->show();
}

DatasheetColumns::DatasheetColumns(std::vector<QWidget*> left, std::vector<QWidget*> right, int baseInset, int gap,
                                   QWidget* parent)
    : QWidget(parent), left_(std::move(left)), right_(std::move(right)), baseInset_(baseInset), gap_(gap) {
    setObjectName(QStringLiteral("datasheetColumns"));
    for (const auto* items : {&left_, &right_})
        for (QWidget* w : *items) deferred_ = deferred_ || qobject_cast<DeferredCard*>(w);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    layoutFor(width());
}

void DatasheetColumns::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutFor(event->size().width());
}

void DatasheetColumns::layoutFor(int width) {
    const bool two = wantsTwoColumns(!right_.empty(), WideLayoutPreference::enabled(), width);
    if (laidOut_ && two == twoColumns_) return;
    laidOut_ = true;
    twoColumns_ = two;
    auto* scroll = new ShownScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto* inner = new QWidget(scroll);
    // Placed while empty: setWidget measures what it is given, and the items are measured once
    // the area is shown.
    scroll->setWidget(inner);
    auto column = [&](const std::vector<QWidget*>& items, QWidget* into) {
        auto* v = new QVBoxLayout(into);
        v->setContentsMargins(0, 0, 0, 0);
        for (QWidget* w : items) {
            w->setParent(into);
            v->addWidget(w);
        }
        v->addStretch(1);
    };
    if (two) {
        auto* h = new QHBoxLayout(inner);
        h->setContentsMargins(readableInsetsFor(width, 1280, QMargins(baseInset_, baseInset_, baseInset_, baseInset_)));
        h->setSpacing(gap_ > 0 ? gap_ : 0);
        auto* l = new QWidget(inner);
        auto* r = new QWidget(inner);
        column(left_, l);
        column(right_, r);
        h->addWidget(l, 5);
        h->addWidget(r, 4);
    } else {
        std::vector<QWidget*> all = left_;
        all.insert(all.end(), right_.begin(), right_.end());
        column(all, inner);
        inner->layout()->setContentsMargins(baseInset_, baseInset_, baseInset_, baseInset_);
    }
    if (content_) content_->deleteLater();
    content_ = scroll;
    layout()->addWidget(scroll);
    if (!deferred_) return;
    // A page of deferred cards is taller than its view but for a few small units: its bar is
    // there from the start, so that what the view shows is measured and laid out at the one width
    // it keeps. Shown only once it is needed, every text was measured at the view's whole width,
    // then again beside the bar. Once the page has its height the bar comes and goes as needed.
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QScrollBar* bar = scroll->verticalScrollBar();
    connect(bar, &QScrollBar::rangeChanged, scroll, [scroll](int, int max) {
        if (max > 0 && scroll->verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOn) scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    });
    // Deferred cards are made as the view reaches them: on scrolling and on every new size.
    connect(scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { fillVisible(); });
    scroll->viewport()->installEventFilter(this);
    if (isVisible()) fillVisible();
}

QScrollArea* DatasheetColumns::scrollArea() const { return static_cast<QScrollArea*>(content_); }

void DatasheetColumns::scrollOnceReached(int offset) {
    pendingOffset_ = offset;
    QScrollBar* bar = scrollArea() ? scrollArea()->verticalScrollBar() : nullptr;
    if (!bar || offset <= 0) return;
    // The range grows as the cards above the offset are made (the ones above are made first).
    auto reach = [this, bar] {
        if (pendingOffset_ < 0) return;
        bool allMade = true;
        for (const auto* items : {&left_, &right_})
            for (QWidget* w : *items)
                if (auto* d = qobject_cast<DeferredCard*>(w); d && !d->isBuilt()) allMade = false;
        if (bar->maximum() >= pendingOffset_ || allMade) {
            const int offset = std::exchange(pendingOffset_, -1);
            bar->setValue(std::min(offset, bar->maximum()));
        }
    };
    connect(bar, &QScrollBar::rangeChanged, this, reach);
    fillVisible();
    reach();
}

bool DatasheetColumns::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Resize && content_ && watched == static_cast<QScrollArea*>(content_)->viewport()) fillVisible();
    return QWidget::eventFilter(watched, event);
}

void DatasheetColumns::fillVisible() {
    auto* scroll = static_cast<QScrollArea*>(content_);
    if (!scroll || filling_ || !deferred_) return;
    filling_ = true;
    // The view and a third of one more below it: a wheel turn or a Tab lands on a made card, whose
    // scrolling makes the next ones. No more: each card made is milliseconds of the click that
    // opens the page (half a view more made a card that no frame showed). A quarter was enough
    // while the pane's header came a frame after the page, which then made its cards for a taller
    // view: with the header in the page's own frame a quarter left the first card under the view
    // unmade, and a Tab from the view's last card had none to land on.
    const int viewHeight = scroll->viewport()->height();
    // Until an offset to scroll to is reached, everything above it and its view is made too.
    const int bottom = std::max(scroll->verticalScrollBar()->value(), pendingOffset_) + viewHeight + viewHeight / 3;
    const int width = scroll->viewport()->width();
    // Made from the top down, never leaving one unmade above the view: nothing above it moves.
    // Where each column ends, as far as it was measured (past the bottom: taller than the view).
    int reached = 0;
    auto fill = [&](const std::vector<QWidget*>& items, int columnWidth, int y) {
        for (QWidget* w : items) {
            if (y >= bottom) {
                reached = std::max(reached, y);
                return;
            }
            auto* deferred = qobject_cast<DeferredCard*>(w);
            if (deferred && !deferred->isBuilt()) {
                deferred->build();
                deferred->ensurePolished();
            }
            QLayout* column = w->parentWidget() ? w->parentWidget()->layout() : nullptr;
            QLayoutItem* item = column ? column->itemAt(column->indexOf(w)) : nullptr;
            // The column's own item measures (and keeps) what its next layout uses.
            y += (item && item->hasHeightForWidth() ? item->heightForWidth(columnWidth) : w->sizeHint().height()) +
                 (column ? std::max(0, column->spacing()) : 0);
        }
        reached = std::max(reached, y);
    };
    if (twoColumns_) {
        const QMargins m = readableInsetsFor(width, 1280, QMargins(baseInset_, baseInset_, baseInset_, baseInset_));
        const int both = std::max(0, width - m.left() - m.right() - std::max(0, gap_));
        fill(left_, both * 5 / 9, m.top());
        fill(right_, both * 4 / 9, m.top());
    } else {
        std::vector<QWidget*> all = left_;
        all.insert(all.end(), right_.begin(), right_.end());
        fill(all, std::max(0, width - 2 * baseInset_), baseInset_);
    }
    // A page that fits its view after all needs no bar (it is laid out again without it).
    if (reached <= viewHeight && scroll->verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOn) scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    filling_ = false;
}

}  // namespace tallyhorn
