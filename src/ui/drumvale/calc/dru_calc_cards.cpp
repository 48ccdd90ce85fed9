/*
 * Builds the calculator's titled cards, a small action chip and the attack mode switch, partly
 * from layouts and partly by direct painting. Painted text takes no part in a layout, so the
 * classes here reserve its room themselves, and the offsets used for painting must agree with the
 * margins and spacings set in the constructors. A card puts its caption line above a panel of its
 * children. The mode switch makes one segment per mode and passes them to a grid that arranges
 * them by their size hints. Which mode is selected is fixed at construction: a click only reports
 * the wanted mode, and a new switch has to be built to show it.
 */
#include "ui/drumvale/calc/dru_calc_cards.h"

#include "ui/drumvale/calc/dru_calc_widgets.h"
#include "ui/drumvale/kit/dru_ui.h"
#include "ui/drumvale/style/dru_game_screen.h"
#include "ui/drumvale/style/dru_style.h"
#include "ui/theme/app_colors.h"
#include "ui/theme/app_icons.h"

#include <QtGui/QPainter>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QGraphicsOpacityEffect>

#include <algorithm>

namespace tallyhorn {
namespace {

QColor rgba(QRgb value) { return QColor::fromRgba(value); }

// The colour is left invalid because only the font is taken from this style; `paintEvent` chooses
// the pen itself.
DruTextStyle captionStyle() { return DruType::micro(QColor(), 11, 700).withLetterSpacing(2.6); }

// The diamond's width plus the row's spacing, as set in the constructor below. The painted caption
// therefore starts at x = 15.
constexpr int diamondSpace = 7 + 8;

}  // namespace

DruCalcLabel::DruCalcLabel(const QString& text, QWidget* trailing, bool forceDrumvale, QWidget* parent)
    : QWidget(parent), text_(text), trailing_(trailing), force_(forceDrumvale) {
    setObjectName(QStringLiteral("dru-calc-label"));
    setFont(captionStyle().font());
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    auto* diamond = new DruDiamond(7, rgba(DruPalette::amber), this);
    row->addWidget(diamond, 0, Qt::AlignVCenter);
    row->addStretch(1);  // the caption and the rule are painted here
    if (trailing_) {
        trailing_->setParent(this);
        row->addWidget(trailing_, 0, Qt::AlignVCenter);
    }
    // The painted caption adds nothing to the row's own height, so the taller of the font and the
    // trailing widget is reserved by hand. The font must be set before this, as it is measured
    // here.
    setMinimumHeight(std::max(QFontMetrics(font()).height(), trailing_ ? trailing_->sizeHint().height() : 0));
}

// With 200 pixels available, a caption measuring 80 gets 81 and one measuring 300 gets 190. With 6
// available the result is 0, not -4.
int DruCalcLabel::captionWidth(int measured, int available) { return std::max(0, std::min(measured + 1, available - 10)); }

// Asked at each paint and not stored, so a changed answer shows with the next repaint.
bool DruCalcLabel::drumvaleColours() const { return force_ || DruGameScreen::isIn(this); }

// The part of the line left for caption and rule. In a label 300 wide with a trailing widget at x
// = 240, it starts at 15 and is 240 - 8 - 15 = 217 wide; without one it is 285. It reads the
// trailing widget's geometry, so it is right only once the layout has run.
QRect DruCalcLabel::lineArea() const {
    const int right = trailing_ ? trailing_->geometry().left() - 8 : width();
    return QRect(diamondSpace, 0, std::max(0, right - diamondSpace), height());
}

QString DruCalcLabel::shownCaption() const {
    const QFontMetrics fm(font());
    const QString caps = DruType::caps(text_);
    const int w = captionWidth(fm.horizontalAdvance(caps), lineArea().width());
    return fm.elidedText(caps, Qt::ElideRight, w);
}

void DruCalcLabel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const bool dru = drumvaleColours();
    QColor rule = dru ? DruColors::hairline(0.25) : AppColors::mutedText();
    if (!dru) rule.setAlphaF(0.3f);
    const QRect area = lineArea();
    const QFontMetrics fm(font());
    const QString caption = shownCaption();
    // Measured from the whole caption, as in `shownCaption`, so the two must change together. An
    // elided caption keeps its full allotted width, and the rule starts after that.
    const int w = captionWidth(fm.horizontalAdvance(DruType::caps(text_)), area.width());
    p.setFont(font());
    p.setPen(dru ? rgba(DruPalette::mutedInk) : AppColors::secondaryText());
    p.drawText(QRect(area.left(), 0, w, height()), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, caption);
    const int ruleLeft = area.left() + w + 8;
    // In an area 200 wide at x = 15, a cut caption is 190 wide, so the rule starts at 213 and the
    // area's right edge is 214: one pixel of rule remains. Narrower areas may leave none.
    if (ruleLeft < area.right()) p.fillRect(QRect(ruleLeft, height() / 2, area.right() - ruleLeft, 1), rule);
}

DruCalcCard::DruCalcCard(const QString& title, std::vector<QWidget*> children, Options options, QWidget* parent)
    : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* box = new QWidget(this);
    box->setMinimumHeight(32);
    auto* boxLayout = new QVBoxLayout(box);
    boxLayout->setContentsMargins(0, 0, 0, 0);
    label_ = new DruCalcLabel(title, options.trailing, options.forceDrumvale, box);
    // Only a vertical alignment is given, so the label still stretches across the card, which its
    // rule needs.
    boxLayout->addWidget(label_, 0, Qt::AlignVCenter);
    column->addWidget(box);
    // A card without children is just its caption line; `panel_` stays null, and the padding and
    // top colour go unused.
    if (children.empty()) return;
    auto* body = new QWidget();
    auto* inner = new QVBoxLayout(body);
    inner->setContentsMargins(0, 0, 0, 0);
    inner->setSpacing(0);
    for (QWidget* child : children) inner->addWidget(child);
    DruPanel::Options look;
    look.padding = options.padding;
    look.topColor = options.topColor;
    look.fill = rgba(DruPalette::panel);
    panel_ = new DruPanel(body, look, this);
    column->addWidget(panel_);
}

// The label is kept as given for `text()` and the accessible name; capitals are applied only when
// measuring and painting. An empty `action` is not connected.
DruCalcLabelAction::DruCalcLabelAction(const QString& label, const QString& icon, std::function<void()> action, QWidget* parent)
    : QAbstractButton(parent), icon_(icon) {
    setText(label);
    setAccessibleName(label);
    setCursor(Qt::PointingHandCursor);
    setFont(DruType::micro(QColor(), 10.5, 700).font());
    if (action) connect(this, &QAbstractButton::clicked, this, std::move(action));
}

// Left margin 8, icon 15, gap 4, the capitals, right margin 8: a text 60 wide gives 95. The first
// three add up to the 27 where `paintEvent` starts the text.
QSize DruCalcLabelAction::sizeHint() const {
    return {8 + 15 + 4 + QFontMetrics(font()).horizontalAdvance(DruType::caps(text())) + 8, 26};
}

void DruCalcLabelAction::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor ink = DruPageInk::of(this).text;
    if (isDown() || underMouse()) {
        QColor veil = ink;
        veil.setAlphaF(0.1f);
        p.setPen(Qt::NoPen);
        p.setBrush(veil);
        p.drawRoundedRect(QRectF(rect()), 6, 6);
    }
    const QPixmap icon = AppIcons::pixmap(icon_, ink, 15, devicePixelRatioF());
    // A missing icon leaves its place blank, and the text stays where it is.
    if (!icon.isNull()) p.drawPixmap(QRect(8, (height() - 15) / 2, 15, 15), icon);
    p.setFont(font());
    p.setPen(ink);
    p.drawText(QRect(27, 0, width() - 31, height()), Qt::AlignVCenter | Qt::AlignLeft, DruType::caps(text()));
}

namespace {

// One segment of the mode switch.
class ModeSegment : public QAbstractButton {
public:
    ModeSegment(DruAttackMode mode, bool selected, bool enabled, QWidget* icon, QWidget* parent)
        : QAbstractButton(parent), selected_(selected) {
        setObjectName(QStringLiteral("dru-calc-mode-") + druAttackModeName(mode));
        const QString label = mode == DruAttackMode::ranged ? QStringLiteral("Ranged")
                              : mode == DruAttackMode::melee ? QStringLiteral("Melee")
                                                             : QStringLiteral("Ability");
        setText(label);
        setAccessibleName(label);
        setCheckable(true);
        setChecked(selected);
        setEnabled(enabled);
        setMinimumHeight(44);
        setCursor(enabled ? Qt::PointingHandCursor : Qt::ArrowCursor);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(10, 6, 10, 6);
        row->setSpacing(8);
        row->addStretch(1);
        if (selected) row->addWidget(new DruDiamond(6, rgba(DruPalette::amber), this));
        if (icon) {
            icon->setParent(this);
            // Lets a press on the icon reach the button, even if the icon widget would handle
            // mouse events itself.
            icon->setAttribute(Qt::WA_TransparentForMouseEvents);
            row->addWidget(icon);
        }
        auto* caption = new DruElidedLabel(DruType::caps(label), this);
        caption->setObjectName(QStringLiteral("label"));
        caption->setAttribute(Qt::WA_TransparentForMouseEvents);
        DruType::micro(rgba(selected ? DruPalette::amber : DruPalette::ink), 11.5, 700).withLetterSpacing(1.8).applyTo(caption);
        // The minimum is capped so that a long caption can shrink and be elided: one measuring 50
        // asks for 52, one measuring 120 for only 80.
        caption->setMinimumWidth(std::min(QFontMetrics(caption->font()).horizontalAdvance(caption->text()) + 2, 80));
        caption->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        row->addWidget(caption, 0);
        row->addStretch(1);
        caption_ = caption;
        if (!enabled) {
            // `paintEvent` does not look at the enabled state; the effect dims the frame together
            // with the icon and the caption.
            auto* dim = new QGraphicsOpacityEffect(this);
            dim->setOpacity(0.35);
            setGraphicsEffect(dim);
        }
    }

    // With the caption at its whole width (the row ignores the caption's own): what the switch
    // needs to show the segment uncut before it wraps the segments onto more rows.
    QSize sizeHint() const override {
        QSize hint = layout()->sizeHint().expandedTo(minimumSize());
        const int counted = layout()->itemAt(layout()->indexOf(caption_))->sizeHint().width();
        // Adds just what the row left out: a caption measuring 120 needs 122, so if the row
        // counted 80, the hint grows by 42. The lower bound of 0 keeps it from shrinking.
        hint.rwidth() += std::max(0, QFontMetrics(caption_->font()).horizontalAdvance(caption_->text()) + 2 - counted);
        return hint;
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor amber = rgba(DruPalette::amber);
        const QColor fill = selected_ ? druBlend(amber, 0.1, rgba(DruPalette::panel)) : rgba(DruPalette::panel);
        p.setPen(QPen(selected_ ? amber : DruColors::hairline(0.3), 1));
        p.setBrush(isDown() ? druBlend(rgba(DruPalette::line), 0.08, fill) : fill);
        // The half-pixel inset centres the one-pixel outline on whole pixels, inside the widget's
        // edge.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    }

private:
    bool selected_;
    QLabel* caption_ = nullptr;
};

}  // namespace

DruCalcModeSwitch::DruCalcModeSwitch(DruAttackMode mode, const std::vector<DruAttackMode>& available, bool hasAbilities,
                                     std::function<void(DruAttackMode)> onChanged, IconBuilder icons, QWidget* parent)
    : QWidget(parent) {
    std::vector<DruAttackMode> modes{DruAttackMode::ranged, DruAttackMode::melee};
    // `hasAbilities` alone decides whether this segment exists; `available` only decides which of
    // the existing ones can be clicked.
    if (hasAbilities) modes.push_back(DruAttackMode::ability);
    std::vector<QWidget*> segments;
    for (DruAttackMode m : modes) {
        const bool enabled = std::find(available.begin(), available.end(), m) != available.end();
        auto* segment = new ModeSegment(m, m == mode, enabled, icons ? icons(m, nullptr) : nullptr, this);
        if (enabled && onChanged)
            connect(segment, &QAbstractButton::clicked, segment, [segment, m, selected = m == mode, onChanged] {
                // A checkable button has already toggled when `clicked` arrives, so its state is
                // put back first. `onChanged` runs last, so the handler's body does not use the
                // segment after it. Clicking the selected mode reports it again.
                segment->setChecked(selected);
                onChanged(m);
            });
        segments.push_back(segment);
    }
    // Equal segments in one row; at large text, where their captions would be cut, more rows.
    auto* grid = new DruCalcGrid(0, std::move(segments), this);
    grid->setSpacing(6);
    auto* row = new QVBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(grid);
}

}  // namespace tallyhorn
