/*
 * Wraps a child widget and opens a small frameless box with a term's name and summary when the
 * pointer rests on it. The constructor takes the summaries from the provider at once if they are
 * loaded, or else builds without them and again when they arrive; build() settles the texts that
 * showTip() later reads. Two single-shot timers drive the box: one waits before opening it, the
 * other closes it after a while. Leaving, hiding or pressing stops the first and closes the box.
 */
#include "ui/drumvale/kit/dru_term_tip.h"

#include "app/reference/catalogue_reference_provider.h"
#include "ui/drumvale/style/dru_game_screen.h"
#include "ui/drumvale/style/dru_style.h"
#include "ui/theme/app_colors.h"
#include "ui/theme/text_style.h"

#include <QtCore/QRegularExpression>
#include <QtGui/QCursor>
#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

namespace tallyhorn {

namespace {

QString rgba(const QColor& c) {
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alphaF(), 0, 'f', 3);
}

// A linear scan in which the first match wins. The pointer leads into the caller's vector and is
// good for as long as that vector lives.
const catalogue_reference::TermSummary* findSummary(const DruTermTip::Summaries& summaries, const std::string& key) {
    for (const auto& [k, summary] : summaries)
        if (k == key) return &summary;
    return nullptr;
}

}  // namespace

DruTermTip::DruTermTip(std::optional<std::string> gameSystemId, QString term, std::optional<QString> title, QWidget* child,
                       bool always, QWidget* parent)
    : QWidget(parent), gameSystemId_(std::move(gameSystemId)), term_(std::move(term)), titleInput_(std::move(title)),
      child_(child), always_(always) {
    setObjectName(QStringLiteral("druTermTip"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (child_) layout->addWidget(child_);
    restTimer_.setSingleShot(true);
    restTimer_.setInterval(showDelayMs);
    // Opens 18 px below where the pointer is when the delay runs out, not where it entered, so the
    // box does not sit right under it.
    connect(&restTimer_, &QTimer::timeout, this, [this] { showTip(QCursor::pos() + QPoint(0, 18)); });
    hideTimer_.setSingleShot(true);
    hideTimer_.setInterval(showDurationMs);
    connect(&hideTimer_, &QTimer::timeout, this, &DruTermTip::hideTip);

    // Other systems leave before build(), so hasTip_ stays false for them even when always_ is
    // set.
    if (!gameSystemId_ || !druStyled(*gameSystemId_)) return;
    auto provider = CatalogueReferenceProvider::forSystem(*gameSystemId_);
    if (const auto* loaded = provider->loadedTermSummaries()) {
        build(loaded);
        return;
    }
    // Until the summaries arrive, and for good if loading fails, a term with always_ set still has
    // its title as a tip.
    build(nullptr);
    auto summaries = provider->termSummaries();
    // The load can finish after this widget is gone, so the callback holds a guarded pointer and
    // checks it first.
    QPointer<DruTermTip> self(this);
    summaries.onFinished([self, summaries] {
        if (!self || summaries.hasError()) return;
        const Summaries map = summaries.result();
        // The map is local to the callback; build() copies the texts it needs and keeps no pointer
        // into it.
        self->build(&map);
    });
}

DruTermTip::~DruTermTip() {
    // The box is created without a parent, so Qt would not delete it along with this widget.
    if (popup_) popup_->deleteLater();
}

std::optional<DruTermTip::CellWrapper> DruTermTip::forProfiles(std::optional<std::string> gameSystemId) {
    if (!gameSystemId || !druStyled(*gameSystemId)) return std::nullopt;
    return CellWrapper([id = *gameSystemId](const QString& name, const std::optional<QString>& value, QWidget* cell) -> QWidget* {
        // A "Timing" cell with the value "Combat" looks up "timing-combat"; with an empty value it
        // falls back to the term "Timing".
        const QString term = name == QLatin1String("Timing") && value && !value->isEmpty()
                                 ? QStringLiteral("timing-") + value->toLower()
                                 : name;
        return new DruTermTip(id, term, std::nullopt, cell);
    });
}

const catalogue_reference::TermSummary* DruTermTip::lookup(const Summaries* summaries, const QString& term) {
    if (!summaries) return nullptr;
    static const QRegularExpression stars(QStringLiteral("\\*+$"));
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    QString key = term.trimmed();
    // Stars come off before the second trim because blanks may stand in front of them: "Ward **"
    // becomes "Ward " and then "ward".
    key.remove(stars);
    key = key.trimmed().toLower();
    // "First Strike*" is tried as "first strike" here and then as "first-strike" below, so an
    // entry spelled with blanks wins over one with hyphens.
    if (const auto* found = findSummary(*summaries, key.toStdString())) return found;
    QString joined = key;
    joined.replace(blanks, QStringLiteral("-"));
    return findSummary(*summaries, joined.toStdString());
}

void DruTermTip::build(const Summaries* summaries) {
    const auto* record = lookup(summaries, term_);
    hasTip_ = record || always_;
    if (!hasTip_) {
        title_.clear();
        summary_.clear();
        return;
    }
    // The record's name goes before the caller's title, and the term itself is the last resort.
    title_ = record ? QString::fromStdString(record->name) : titleInput_ ? *titleInput_ : term_;
    summary_ = record ? QString::fromStdString(record->summary) : QString();
}

QString DruTermTip::tipMessage() const {
    if (!hasTip_) return {};
    return summary_.isEmpty() ? title_ : title_ + QLatin1Char('\n') + summary_;
}

bool DruTermTip::event(QEvent* event) {
    switch (event->type()) {
    case QEvent::Enter:
        if (hasTip_) restTimer_.start();
        break;
    case QEvent::Leave:
    case QEvent::Hide:
    case QEvent::MouseButtonPress:
        restTimer_.stop();
        hideTip();
        break;
    default:
        break;
    }
    return QWidget::event(event);
}

void DruTermTip::showTip(const QPoint& globalPos) {
    if (!hasTip_) return;
    // Closing the previous box first keeps one tip to a single box, since popup_ can track no more
    // than one.
    hideTip();
    const bool drumvale = DruGameScreen::isIn(this);
    auto* box = new QFrame(nullptr, Qt::ToolTip | Qt::FramelessWindowHint);
    box->setObjectName(QStringLiteral("druTermTipBox"));
    box->setAttribute(Qt::WA_ShowWithoutActivating);
    box->setAttribute(Qt::WA_TranslucentBackground, false);
    box->setMaximumWidth(300);
    QColor fill, border, titleColour, summaryColour;
    if (drumvale) {
        fill = QColor::fromRgba(DruPalette::panel);
        fill.setAlphaF(0.97f);
        border = QColor::fromRgba(DruPalette::iconCyan);
        border.setAlphaF(0.64f);
        titleColour = QColor::fromRgba(DruPalette::ink);
        summaryColour = QColor::fromRgba(DruPalette::mutedInk);
    } else {
        fill = AppColors::tooltipBackground();
        border = AppColors::tooltipBorder();
        titleColour = summaryColour = AppColors::tooltipText();
    }
    box->setStyleSheet(QStringLiteral("QFrame#druTermTipBox { background: %1; border: 1px solid %2; border-radius: 6px; }")
                           .arg(rgba(fill), rgba(border)));
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(10, 8, 10, 8);
    layout->setSpacing(2);
    auto* title = new QLabel(title_, box);
    title->setObjectName(QStringLiteral("druTermTipTitle"));
    title->setWordWrap(true);
    if (drumvale) {
        DruType::name(13.5, titleColour, 700).applyTo(title);
    } else {
        QFont f = title->font();
        f.setPointSizeF(TextStyle::scaledFontSize(13.5));
        f.setWeight(QFont::Bold);
        title->setFont(f);
        title->setStyleSheet(QStringLiteral("color: %1;").arg(rgba(titleColour)));
    }
    layout->addWidget(title);
    // Without a summary the box holds the title label alone.
    if (!summary_.isEmpty()) {
        auto* summary = new QLabel(summary_, box);
        summary->setObjectName(QStringLiteral("druTermTipSummary"));
        summary->setWordWrap(true);
        if (drumvale) {
            DruType::body(summaryColour, 12.5).applyTo(summary);
        } else {
            QFont f = summary->font();
            f.setPointSizeF(TextStyle::scaledFontSize(12.5));
            summary->setFont(f);
            summary->setStyleSheet(QStringLiteral("color: %1;").arg(rgba(summaryColour)));
        }
        layout->addWidget(summary);
    }
    box->adjustSize();
    box->move(globalPos);
    box->show();
    // Kept so that hideTip(), the destructor and the next showTip() can reach this box.
    popup_ = box;
    hideTimer_.start();
}

void DruTermTip::hideTip() {
    hideTimer_.stop();
    if (popup_) {
        popup_->hide();
        popup_->deleteLater();
        // deleteLater() takes effect when control returns to the event loop, so the pointer is
        // cleared by hand for popup() to report null straight away.
        popup_ = nullptr;
    }
}

}  // namespace tallyhorn
