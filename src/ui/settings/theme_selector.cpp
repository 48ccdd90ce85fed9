/*
 * Offers the colour themes as a wrapping row of painted buttons and reports a click by the theme's
 * id. One static table feeds both the swatches and the colour lookup, so an entry added there
 * reaches both. The size hint, the inner and label rectangles and the painting share the same glow
 * and border measures and must change together. The selection is fixed when the picker is built: a
 * click only runs the callback, and the outline stays where it was.
 */
#include "ui/settings/theme_selector.h"
#include "ui/theme/role_widgets.h"

#include "ui/theme/app_colors.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/text_style.h"
#include "ui/widgets/flow_layout.h"

#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

#include <cstdint>

#include <algorithm>

namespace tallyhorn {
namespace {

constexpr int kSwatchWidth = 80;
constexpr int kStripHeight = 60;
// The inner radius is the outer one less the selected swatch's 2-pixel border, so the stripes'
// corners run parallel to the outline.
constexpr int kOuterRadius = 8;
constexpr int kInnerRadius = 6;
// Room around the card for the selected swatch's glow.
constexpr int kGlow = 4;

// The bytes are alpha, red, green and blue from the top: 0xFFF1E3D3 is opaque with red F1, green
// E3 and blue D3. Leaving out the leading FF would make a colour fully transparent.
QColor rgb(std::uint32_t argb) { return QColor::fromRgba(argb); }

QColor withOpacity(QColor colour, double opacity) {
    colour.setAlphaF(opacity);
    return colour;
}

}  // namespace

const std::vector<ThemeChoice>& ThemeSelector::themes() {
    // Built on the first call and kept until the program ends, so references to the list and its
    // entries stay valid.
    static const std::vector<ThemeChoice> list = {
        {QStringLiteral("standard_dark"), QStringLiteral("Dark"), {rgb(0xFF121212), rgb(0xFF141318), rgb(0xFF222222)}},
        {QStringLiteral("cream"), QStringLiteral("Cream"), {rgb(0xFFF1E3D3), rgb(0xFFF8F0E8), rgb(0xFFF2D0A9)}},
        {QStringLiteral("ocean"), QStringLiteral("Ocean"), {rgb(0xFF0A1419), rgb(0xFF1E2A35), rgb(0xFF2A3A45)}},
        {QStringLiteral("berry"), QStringLiteral("Berry"), {rgb(0xFF2A1A2A), rgb(0xFF3A2A3A), rgb(0xFF4A3A4A)}},
        {QStringLiteral("brick"), QStringLiteral("Brick"), {rgb(0xFF2A1A1A), rgb(0xFF3A1A1A), rgb(0xFF4A2A2A)}},
        {QStringLiteral("forest"), QStringLiteral("Forest"), {rgb(0xFF1A2A1A), rgb(0xFF2A3A2A), rgb(0xFF3A4A3A)}},
        {QStringLiteral("cyberpunk"), QStringLiteral("Cyberpunk"), {rgb(0xFF0A0A1A), rgb(0xFF764D5F), rgb(0xFF818A8E)}},
        {QStringLiteral("matrix"), QStringLiteral("Matrix"), {rgb(0xFF000000), rgb(0xFF0A0A0A), rgb(0xFF00FF00)}},
    };
    return list;
}

// Ids must match exactly, including case. The fallback is simply the first entry, so reordering
// the table changes what unknown ids get.
std::array<QColor, 3> ThemeSelector::themeColors(const QString& themeId) {
    for (const ThemeChoice& choice : themes())
        if (choice.id == themeId) return choice.colours;
    return themes().front().colours;
}

ThemeSwatch::ThemeSwatch(const ThemeChoice& choice, bool selected, QWidget* parent)
    : QAbstractButton(parent), id_(choice.id), colours_(choice.colours), selected_(selected) {
    setObjectName(QStringLiteral("themeSwatch:") + choice.id);
    setText(choice.label);
    setToolTip(choice.label);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    // The bold weight counts in fontMetrics, so a selected swatch may ask for more width than the
    // same name unselected.
    TextStyle::apply(this, 10, selected ? QFont::Bold : QFont::Normal);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize ThemeSwatch::sizeHint() const {
    // The strip, then the label with 6 pixels above and below, inside the outline; wider than
    // the strip when a large text scale needs it, so that the name is never cut.
    const int width = std::max(kSwatchWidth, fontMetrics().horizontalAdvance(text()) + 8 + 4);
    // With a font height of 14 and a name 50 pixels wide, the width is max(80, 62) + 8 = 88 and
    // the height 60 + 14 + 12 + 4 + 8 = 98. The 4 in each sum is room for a 2-pixel border on both
    // sides, so selecting a theme does not squeeze its name.
    return {width + 2 * kGlow, kStripHeight + fontMetrics().height() + 12 + 4 + 2 * kGlow};
}

// An 88-pixel swatch is inset by 5 on each side when unselected, leaving 78, and by 6 when
// selected, leaving 76.
QRectF ThemeSwatch::innerRect() const {
    const double border = selected_ ? 2 : 1;
    return QRectF(rect()).adjusted(kGlow + border, kGlow + border, -kGlow - border, -kGlow - border);
}

QRectF ThemeSwatch::labelRect() const {
    const QRectF inner = innerRect();
    return QRectF(inner.left(), inner.top() + kStripHeight, inner.width(), inner.height() - kStripHeight);
}

// The insets of 4 and 6 are those paintEvent uses for its text box; if they differ, the reported
// rectangle no longer matches the drawn name.
QVariantList ThemeSwatch::drawnTexts() const {
    return {QVariantMap{{QStringLiteral("rect"), labelRect().adjusted(4, 6, -4, -6).toAlignedRect()}, {QStringLiteral("text"), text()}}};
}

void ThemeSwatch::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double border = selected_ ? 2 : 1;
    const QRectF card = QRectF(rect()).adjusted(kGlow, kGlow, -kGlow, -kGlow);
    // A pen is centred on its path, so moving the path in by half the border keeps the whole
    // outline inside the card.
    const QRectF outer = card.adjusted(border / 2, border / 2, -border / 2, -border / 2);
    const QRectF inner = innerRect();

    if (selected_) {
        // A soft glow in the text colour around the chosen swatch.
        p.setBrush(Qt::NoBrush);
        // Four 1-pixel rings fade outwards: the opacity is 0.3 * 4 / 5 = 0.24 for the first and
        // 0.3 * 1 / 5 = 0.06 for the last. The last one's path lies half a pixel inside the
        // widget, so the glow just fits its margin.
        for (int i = 1; i <= kGlow; ++i) {
            p.setPen(QPen(withOpacity(AppColors::primaryText(), 0.3 * (kGlow + 1 - i) / (kGlow + 1)), 1));
            p.drawRoundedRect(card.adjusted(-i + 0.5, -i + 0.5, i - 0.5, i - 0.5), kOuterRadius + i, kOuterRadius + i);
        }
    }

    // The stripes and label background are plain rectangles; the clip rounds their corners. It has
    // to be lifted before the outline, which lies outside the inner rectangle.
    QPainterPath clip;
    clip.addRoundedRect(inner, kInnerRadius, kInnerRadius);
    p.save();
    p.setClipPath(clip);
    const QRectF strip(inner.left(), inner.top(), inner.width(), kStripHeight);
    const double stripe = strip.width() / 3.0;
    // A 78-pixel strip gives stripes of 26. The first two reach half a pixel further, so that no
    // gap shows between them when the width does not divide evenly.
    for (int i = 0; i < 3; ++i) {
        p.fillRect(QRectF(strip.left() + i * stripe, strip.top(), stripe + (i < 2 ? 0.5 : 0), strip.height()), colours_[i]);
    }
    const QRectF label = labelRect();
    p.fillRect(label, selected_ ? withOpacity(AppColors::primaryText(), 0.1) : AppColors::cardBackground());
    p.restore();

    p.setFont(font());
    // The name reads on the tile's card colour (the secondary text as it is fell to 1.7:1 on a
    // mid-tone card); a little above the ratio, as the small name's strokes never reach the full
    // colour.
    p.setPen(selected_ ? AppColors::primaryText() : AppTheme::readable(AppColors::secondaryText(), AppColors::cardBackground(), 5.5));
    const QRectF textBox = label.adjusted(4, 6, -4, -6);
    p.drawText(textBox, Qt::AlignCenter, fontMetrics().elidedText(text(), Qt::ElideRight, static_cast<int>(textBox.width())));

    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(selected_ ? AppColors::primaryText() : AppColors::cardBorder(), border));
    p.drawRoundedRect(outer, kOuterRadius, kOuterRadius);
    // The dotted focus ring is drawn last and further in, so it stays distinct from the selection
    // outline when a swatch has both.
    if (hasFocus()) {
        p.setPen(QPen(AppColors::accentColor(), 2, Qt::DotLine));
        p.drawRoundedRect(outer.adjusted(3, 3, -3, -3), kInnerRadius, kInnerRadius);
    }
}

// An id that is not in the table leaves every swatch unselected; the fallback of themeColors does
// not apply here.
ThemeSelector::ThemeSelector(const QString& selectedThemeId, std::function<void(const QString&)> onThemeChanged, QWidget* parent)
    : QWidget(parent), selected_(selectedThemeId), onThemeChanged_(std::move(onThemeChanged)) {
    setObjectName(QStringLiteral("themeSelector"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* title = new QLabel(QStringLiteral("Theme"), this);
    title->setObjectName(QStringLiteral("themeSelectorTitle"));
    TextStyle::apply(title, TextStyle::baseSize, QFont::Bold);
    column->addWidget(title);
    column->addSpacing(12);
    // The layout below gets gaps of 12 - 8 = 4 and 8 - 8 = 0; with 4 pixels of glow margin from
    // each neighbour, the visible cards stand 12 and 8 pixels apart.
    auto* flowHost = new QWidget(this);
    flowHost->setObjectName(QStringLiteral("themeSwatches"));
    // The swatches' glow margins count towards the gaps between them.
    auto* flow = new FlowLayout(flowHost, 12 - 2 * kGlow, 8 - 2 * kGlow);
    flow->setContentsMargins(0, 0, 0, 0);
    for (const ThemeChoice& choice : themes()) {
        auto* swatch = new ThemeSwatch(choice, choice.id == selected_, flowHost);
        // The id is copied into the lambda, so the handler does not depend on the loop's
        // reference.
        connect(swatch, &QAbstractButton::clicked, this, [this, id = choice.id] {
            if (onThemeChanged_) onThemeChanged_(id);
        });
        flow->addWidget(swatch);
        swatches_.push_back(swatch);
    }
    column->addWidget(flowHost);
    column->addSpacing(8);
    // Rich text only for the 1.4 line height.
    auto* help = new MutedLabel(QStringLiteral("<div style=\"line-height:140%\">Choose your preferred color theme for the app.</div>"), this);
    help->setTextFormat(Qt::RichText);
    help->setObjectName(QStringLiteral("themeSelectorHelp"));
    help->setProperty("muted", true);
    help->setWordWrap(true);
    TextStyle::apply(help, 12);
    column->addWidget(help);
}

}  // namespace tallyhorn
