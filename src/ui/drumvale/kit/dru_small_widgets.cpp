/*
 * Builds small shared Drumvale widgets: a wordmark, a flat text button, a modal dialog frame, a
 * labelled value and a tag. The constructors lay out the child widgets once, and the paint
 * handlers add just the shape behind them. The wordmark looks up the installed system only while
 * it is constructed, so a system installed later needs a new wordmark. Mouse and keyboard presses
 * both end in the button's click(), the one place that checks for an action. The dialog takes its
 * size and position from its parent's window when it is shown, not when it is built.
 */
#include "ui/drumvale/kit/dru_small_widgets.h"

#include "app/drumvale/force/force_code_actions.h"
#include "app/gamedata/game_data_loading.h"
#include "app/base/service_registry.h"
#include "ui/drumvale/kit/dru_art_image.h"
#include "ui/drumvale/kit/dru_ui.h"
#include "ui/drumvale/style/dru_style.h"

#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>

#include <cmath>

namespace tallyhorn {

namespace {

// Replaces the alpha rather than scaling it, so a half transparent colour given 0.1 ends at 0.1,
// not 0.05. The colour comes in by value, which leaves the caller's copy unchanged.
QColor druSmallWidgetsWithAlpha(QColor c, double alpha) {
    c.setAlphaF(static_cast<float>(alpha));
    return c;
}

// The text form of the wordmark at a size: diamond, spaced capital name, diamond.
QWidget* textWordmark(double size) {
    // Every measure scales from the size: at 30 the diamonds are 6, the gaps 9 and the letters
    // 15.6 with 2.7 between them.
    auto* box = new QWidget;
    box->setObjectName(QStringLiteral("druWordmarkText"));
    box->setFixedHeight(static_cast<int>(std::lround(size)));
    auto* layout = new QHBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    const double diamond = size / 5.0;
    const int gap = static_cast<int>(std::lround(size * 0.3));
    layout->addWidget(new DruDiamond(diamond, QColor::fromRgba(DruPalette::amber)));
    layout->addSpacing(gap);
    auto* name = new QLabel(DruType::caps(QStringLiteral("Drumvale")));
    name->setObjectName(QStringLiteral("druWordmarkName"));
    DruType::name(size * 0.52, QColor::fromRgba(DruPalette::ink), 700).withLetterSpacing(size * 0.09).applyTo(name);
    layout->addWidget(name);
    layout->addSpacing(gap);
    layout->addWidget(new DruDiamond(diamond, QColor::fromRgba(DruPalette::amber)));
    // Takes up spare width at the end, so the diamonds and the name stay together.
    layout->addStretch(1);
    return box;
}

}  // namespace

// Nothing is cached: each call asks the service again, so the answer can change between calls.
std::optional<QString> druInstalledSystem() {
    auto* gameData = ServiceRegistry::shared().find<GameDataLoading>();
    if (!gameData) return std::nullopt;
    return DruForceCodeActions::installedSystem(gameData->installedSystemNames());
}

DruWordmark::DruWordmark(double size, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("druWordmark"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    const auto system = druInstalledSystem();
    // Without a system there is no art to ask for: the text form is the whole content and logo_
    // stays null.
    if (!system) {
        text_ = textWordmark(size);
        layout->addWidget(text_);
        return;
    }
    DruArtImage::Options o;
    o.gameSystemId = system->toStdString();
    o.resolver = [](const DruArtIndex& index) { return index.art().logo(); };
    o.width = size * 4;
    o.height = size;
    o.fit = DruArtImage::Fit::contain;
    o.alignment = Qt::AlignLeft | Qt::AlignVCenter;
    // Zero width but full height, so the row keeps its height while the art loads and no name
    // flashes up before the logo.
    auto* loading = new QWidget;
    loading->setFixedSize(0, static_cast<int>(std::lround(size)));
    o.placeholder = loading;
    // text_ keeps a pointer to the widget handed over as the fallback, so it is set on this path
    // as well.
    text_ = textWordmark(size);
    o.fallback = text_;
    logo_ = new DruArtImage(std::move(o));
    logo_->setObjectName(QStringLiteral("druWordmarkLogo"));
    layout->addWidget(logo_);
}

// ---- DruTextButton ---------------------------------------------------------------------------

DruTextButton::DruTextButton(QString label, std::function<void()> onPressed, QColor colour, QWidget* parent)
    : QWidget(parent), onPressed_(std::move(onPressed)), colour_(colour) {
    setObjectName(QStringLiteral("druTextButton"));
    setMinimumSize(44, 44);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 0, 12, 0);
    label_ = new QLabel(DruType::caps(label));
    label_->setObjectName(QStringLiteral("druTextButtonLabel"));
    label_->setAlignment(Qt::AlignCenter);
    // Tests the member because the parameter was moved from in the initialiser list. Without an
    // action the label fades to 0.38, and focus and the hand cursor are withheld below, but the
    // widget stays enabled for Qt and still receives mouse events.
    DruType::micro(onPressed_ ? colour_ : druSmallWidgetsWithAlpha(colour_, 0.38), 11.5, 700).withLetterSpacing(1.8).applyTo(label_);
    layout->addWidget(label_);
    setFocusPolicy(onPressed_ ? Qt::StrongFocus : Qt::NoFocus);
    if (onPressed_) setCursor(Qt::PointingHandCursor);
}

QSize DruTextButton::sizeHint() const {
    // The floor applies to each side by itself: a hint of 90 by 20 becomes 90 by 44.
    const QSize s = QWidget::sizeHint();
    return QSize(std::max(44, s.width()), std::max(44, s.height()));
}

void DruTextButton::click() {
    // Calling an empty std::function throws, so a button without an action has to stop here.
    if (onPressed_) onPressed_();
}

void DruTextButton::mouseReleaseEvent(QMouseEvent* event) {
    // Acts on release inside the bounds, so dragging off the button before letting go cancels the
    // press.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) click();
}

void DruTextButton::keyPressEvent(QKeyEvent* event) {
    // Key_Enter is the keypad's key. These keys return without the base call, so the event stays
    // accepted and does not climb to a surrounding dialog, where Enter could press a default
    // button. Other keys go to the base class, which passes them on, so Escape still reaches the
    // dialog.
    if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        click();
        return;
    }
    QWidget::keyPressEvent(event);
}

void DruTextButton::paintEvent(QPaintEvent*) {
    // The label is a child and draws itself, so at rest there is nothing to paint.
    if (!hasFocus() && !underMouse()) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(druSmallWidgetsWithAlpha(colour_, 0.1));
    p.drawRoundedRect(QRectF(rect()), 6, 6);
}

// ---- DruDialog -------------------------------------------------------------------------------

DruDialog::DruDialog(QString title, QWidget* content, std::vector<QWidget*> actions, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint), content_(content) {
    setObjectName(QStringLiteral("druDialog"));
    // Leaves the corners outside the rounded card see-through; paintEvent draws the card itself.
    setAttribute(Qt::WA_TranslucentBackground);
    setModal(true);
    // Keep equal to the 460 in showEvent: Qt clamps resize() to this maximum, so a larger width
    // there would be centred as if it had been granted.
    setMaximumWidth(460);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* head = new QWidget;
    auto* headLayout = new QHBoxLayout(head);
    headLayout->setContentsMargins(20, 20, 20, 12);
    headLayout->setSpacing(0);
    headLayout->addWidget(new DruDiamond(7, QColor::fromRgba(DruPalette::amber)), 0, Qt::AlignVCenter);
    headLayout->addSpacing(10);
    auto* titleLabel = new QLabel(title);
    titleLabel->setObjectName(QStringLiteral("druDialogTitle"));
    titleLabel->setWordWrap(true);
    DruType::name(19, QColor::fromRgba(DruPalette::ink), 700).applyTo(titleLabel);
    headLayout->addWidget(titleLabel, 1);
    layout->addWidget(head);

    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("druDialogScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Without this the viewport and the inner widget could fill their own background over the
    // painted card.
    scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    auto* inner = new QWidget;
    auto* innerLayout = new QVBoxLayout(inner);
    innerLayout->setContentsMargins(20, 0, 20, 8);
    // Adding to the layout makes the dialog's widget tree the owner of the content. Null content
    // leaves an empty scroll area.
    if (content_) innerLayout->addWidget(content_);
    scroll->setWidget(inner);
    // The stretch gives spare height to the scroll area alone, so the title and actions stay in
    // view beside long content.
    layout->addWidget(scroll, 1);

    // With no actions actions_ stays null, so users of actionRow() must check it.
    if (!actions.empty()) {
        actions_ = new QWidget;
        actions_->setObjectName(QStringLiteral("druDialogActions"));
        auto* row = new QHBoxLayout(actions_);
        row->setContentsMargins(12, 4, 12, 12);
        row->setSpacing(8);
        row->addStretch(1);
        for (QWidget* action : actions) row->addWidget(action, 0, Qt::AlignVCenter);
        layout->addWidget(actions_);
    }
}

void DruDialog::showEvent(QShowEvent* event) {
    // Runs first because QDialog may position itself here; the placement below then has the last
    // word. Without a parent that default stays.
    QDialog::showEvent(event);
    // Kept 20 from the window's sides and 24 from its top and bottom.
    if (QWidget* window = parentWidget() ? parentWidget()->window() : nullptr) {
        // A top-level window's geometry is in screen coordinates, which is what move() expects for
        // a dialog. A 1000 by 800 window at the origin gives an area of 960 by 752 starting at 20,
        // 24.
        const QRect area = window->geometry().adjusted(20, 24, -20, -24);
        const int w = std::min(460, area.width());
        // Content taller than the area is capped and scrolls. In that 960 by 752 area, a 460 by
        // 300 dialog lands at 270, 250.
        const int h = std::min(std::max(sizeHint().height(), minimumSizeHint().height()), area.height());
        resize(w, h);
        move(area.left() + (area.width() - w) / 2, area.top() + (area.height() - h) / 2);
    }
}

void DruDialog::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(DruColors::hairline(0.32), 1));
    p.setBrush(QColor::fromRgba(DruPalette::ground));
    // The half pixel inset centres the 1 wide pen on the outermost pixels; on the bare rectangle
    // half the line would be cut off.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
}

// ---- DruFact and DruTag ----------------------------------------------------------------------

DruFact::DruFact(QString label, QString value, QColor colour, double size, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("druFact"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    auto* caption = new QLabel(DruType::caps(label));
    caption->setObjectName(QStringLiteral("druFactLabel"));
    DruType::micro().withSize(10).applyTo(caption);
    layout->addWidget(caption);
    // The dash becomes the label's real text, so shownValue() returns "-" for an empty value too.
    value_ = new QLabel(value.isEmpty() ? QStringLiteral("-") : value);
    value_->setObjectName(QStringLiteral("druFactValue"));
    DruType::value(size, colour).applyTo(value_);
    layout->addWidget(value_);
}

QString DruFact::shownValue() const { return value_->text(); }

DruTag::DruTag(QString label, QColor colour, QWidget* parent) : QWidget(parent), colour_(colour) {
    setObjectName(QStringLiteral("druTag"));
    // Fixed both ways, so a roomy layout does not stretch the tinted box beyond its text and
    // margins.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 2, 6, 2);
    auto* text = new QLabel(DruType::caps(label));
    text->setObjectName(QStringLiteral("druTagLabel"));
    DruType::micro(colour, 9.5, 700).applyTo(text);
    layout->addWidget(text);
}

void DruTag::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(druSmallWidgetsWithAlpha(colour_, 0.6), 1));
    p.setBrush(druSmallWidgetsWithAlpha(colour_, 0.1));
    // Same half pixel inset as the dialog's card, to keep the border whole.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
}

}  // namespace tallyhorn
