#include "ui/theme/app_theme.h"

#include "ui/theme/app_colors.h"
#include "ui/theme/theme_roles.h"

#include <QtCore/QPointer>
#include <QtGui/QPalette>
#include <QtCore/QEvent>
#include <QtGui/QFocusEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QTextEdit>
#include <QtWidgets/QStyle>
#include <QtWidgets/QStyleFactory>
#include <QtWidgets/QWidget>

#include <cmath>

namespace tallyhorn {
namespace {

double channel(double value) {
    value /= 255.0;
    return value <= 0.03928 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
}

double luminance(const QColor& c) { return 0.2126 * channel(c.red()) + 0.7152 * channel(c.green()) + 0.0722 * channel(c.blue()); }

// `top` laid over an opaque `bottom`.
QColor over(const QColor& top, const QColor& bottom) {
    const double a = top.alphaF();
    return QColor::fromRgbF(static_cast<float>(top.redF() * a + bottom.redF() * (1 - a)),
                            static_cast<float>(top.greenF() * a + bottom.greenF() * (1 - a)),
                            static_cast<float>(top.blueF() * a + bottom.blueF() * (1 - a)));
}

QColor mix(const QColor& from, const QColor& to, double t) {
    return QColor::fromRgbF(static_cast<float>(from.redF() + (to.redF() - from.redF()) * t),
                            static_cast<float>(from.greenF() + (to.greenF() - from.greenF()) * t),
                            static_cast<float>(from.blueF() + (to.blueF() - from.blueF()) * t));
}

// The red and green of the list editor's constraint status before they are fitted to a surface.
const QColor kStatusRed(0xE5, 0x39, 0x35);
const QColor kStatusGreen(0x43, 0xA0, 0x47);

QColor railIndicator() {
    // As strong as the selected tab's label still reads on it (a light accent on a mid-tone card
    // would wash the label out).
    QColor indicator = AppColors::accentColor();
    const QColor card = AppColors::cardBackground();
    for (float alpha = 0.35f; alpha > 0.05f; alpha -= 0.05f) {
        indicator.setAlphaF(alpha);
        if (AppTheme::contrast(AppColors::primaryText(), over(indicator, card)) >= 4.6) break;
    }
    return indicator;
}


struct Restyle {
    QPointer<QObject> context;
    std::function<void()> run;
};

std::vector<Restyle>& restyles() {
    static std::vector<Restyle> list;
    return list;
}

std::vector<Restyle>& drops() {
    static std::vector<Restyle> list;
    return list;
}

std::uint64_t visited = 0;

// Adds a registration, letting go of those whose widget is gone once the list has doubled since
// it was last swept: a page registers hundreds of widgets, and a sweep on every registration made
// that cost grow with the square of their number.
void registerIn(std::vector<Restyle>& list, std::size_t& sweptAt, QObject* context, std::function<void()> run) {
    if (list.size() >= 2 * sweptAt + 64) {
        visited += list.size();
        std::erase_if(list, [](const Restyle& r) { return !r.context; });
        sweptAt = list.size();
    }
    list.push_back({context, std::move(run)});
}

std::size_t restylesSweptAt = 0;
std::size_t dropsSweptAt = 0;


}  // namespace

void AppTheme::onRestyle(QObject* context, std::function<void()> restyle) {
    if (!context || !restyle) return;
    registerIn(restyles(), restylesSweptAt, context, std::move(restyle));
}

void AppTheme::notifyBeforeRestyle() {
    std::erase_if(drops(), [](const Restyle& r) { return !r.context; });
    dropsSweptAt = drops().size();
    const std::vector<Restyle> now = drops();
    for (const Restyle& r : now)
        if (r.context) r.run();
}

void AppTheme::beforeRestyle(QObject* context, std::function<void()> drop) {
    if (!context || !drop) return;
    registerIn(drops(), dropsSweptAt, context, std::move(drop));
}

void AppTheme::styleWith(QWidget* widget, std::function<QString()> make) {
    if (!widget || !make) return;
    widget->setStyleSheet(make());
    QPointer<QWidget> target = widget;
    onRestyle(widget, [target, make = std::move(make)] {
        if (target) target->setStyleSheet(make());
    });
}

std::function<QColor()> AppTheme::inkRole(const QColor& colour) {
    if (colour == AppColors::primaryText()) return &AppColors::primaryText;
    if (colour == AppColors::secondaryText()) return &AppTheme::secondaryTextOnAny;
    if (colour == AppColors::mutedText()) return &AppTheme::mutedTextOnAny;
    if (colour == AppColors::errorText()) return &AppColors::errorText;
    if (colour == AppColors::darkText()) return &AppColors::darkText;
    if (colour == AppColors::accentColor()) return &AppColors::accentColor;
    return [colour] { return colour; };
}

void AppTheme::followInk(QWidget* widget, const QColor& colour, const QString& rest) {
    styleWith(widget, [role = inkRole(colour), rest] { return QStringLiteral("color: %1;").arg(css(role())) + rest; });
}

void AppTheme::notifyRestyle() {
    notifyBeforeRestyle();
    // A restyle may rebuild a screen, whose new parts register on the way: run the ones present now.
    const std::vector<Restyle> now = restyles();
    for (const Restyle& r : now)
        if (r.context) r.run();
    std::erase_if(restyles(), [](const Restyle& r) { return !r.context; });
    restylesSweptAt = restyles().size();
}

std::uint64_t AppTheme::registrationVisits() { return visited; }

QString AppTheme::css(const QColor& colour) { return colour.name(QColor::HexArgb); }

double AppTheme::contrast(const QColor& foreground, const QColor& background) {
    const QColor bottom = background.alpha() == 255 ? background : over(background, AppColors::primaryBackground());
    const QColor top = foreground.alpha() == 255 ? foreground : over(foreground, bottom);
    const double a = luminance(top);
    const double b = luminance(bottom);
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

QColor AppTheme::readable(const QColor& colour, const QColor& background, double ratio) {
    const QColor start = colour.alpha() == 255 ? colour : over(colour, background);
    if (contrast(start, background) >= ratio) return colour;
    const QColor target = contrast(Qt::white, background) >= contrast(Qt::black, background) ? QColor(Qt::white) : QColor(Qt::black);
    // The least change that reaches the ratio keeps the colour's character.
    double low = 0, high = 1;
    for (int i = 0; i < 20; ++i) {
        const double t = (low + high) / 2;
        if (contrast(mix(start, target, t), background) >= ratio) high = t;
        else low = t;
    }
    return mix(start, target, high);
}

QColor AppTheme::fieldFill() {
    return AppColors::isLight() ? over(QColor(255, 255, 255, 0xCC), AppColors::modalBackground()) : QColor(0x21, 0x21, 0x21);
}
QColor AppTheme::mutedTextOn(const QColor& surface) { return readable(AppColors::mutedText(), surface); }
QColor AppTheme::secondaryTextOn(const QColor& surface) { return readable(AppColors::secondaryText(), surface); }
QColor AppTheme::accentTextOn(const QColor& surface) { return readable(AppColors::accentColor(), surface); }
QColor AppTheme::onPrimaryButton() {
    return AppColors::isLight() ? QColor(Qt::white) : readable(AppColors::primaryBackground(), AppColors::primaryText());
}
QColor AppTheme::focusRing() { return AppColors::primaryText(); }
QColor AppTheme::filledButtonRing() { return readable(AppColors::accentColor(), AppColors::primaryText(), 3.0); }
QColor AppTheme::unitCardText() { return readable(AppColors::darkText(), AppColors::listItemBackground()); }
// A softer line under a title on the list-item colour: the title's ink, lightened towards the
// row, as far as it still reads (the palette's secondary text is made for the page, not the row).
QColor AppTheme::listItemSecondaryText() {
    const QColor row = AppColors::listItemBackground();
    return readable(mix(unitCardText(), row, 0.3), row);
}
QColor AppTheme::statusGood(const QColor& surface) { return readable(kStatusGreen, surface, 3.0); }
QColor AppTheme::statusBad(const QColor& surface) { return readable(kStatusRed, surface, 3.0); }
// A text, not an icon: it reads at the body-text ratio.
QColor AppTheme::overLimitText(const QColor& surface) { return readable(kStatusRed, surface); }
// The add buttons' "+" is a text: it reads as one.
QColor AppTheme::floatingButtonText() { return readable(AppColors::darkText(), AppColors::accentColor()); }
namespace {

// `colour` moved until it reads on each surface a label of the application sheet may sit on; the
// surfaces of one palette are all dark or all light but for a few mid tones.
QColor readableOnEverySurface(QColor colour) {
    const QColor surfaces[] = {AppColors::primaryBackground(), AppColors::cardBackground(), AppColors::modalBackground(),
                               AppColors::rosterEditorBackground(), AppColors::secondaryCardBackground(),
                               AppColors::secondaryBackground()};
    // A little above the ratio: cards laid over one another blend these surfaces.
    for (int round = 0; round < 2; ++round)
        for (const QColor& surface : surfaces) colour = AppTheme::readable(colour, surface, 5.0);
    return colour;
}

}  // namespace

QColor AppTheme::mutedTextOnAny() { return readableOnEverySurface(AppColors::mutedText()); }
// The application sheet colours a secondary label without knowing what it sits on: it reads on
// every surface (the page's colour alone was 1.8:1 on a mid-tone card).
QColor AppTheme::secondaryTextOnAny() { return readableOnEverySurface(AppColors::secondaryText()); }
QColor AppTheme::unselectedNavText() { return mutedTextOn(AppColors::cardBackground()); }
QColor AppTheme::homeBand() { return AppColors::isLight() ? AppColors::secondaryBackground() : QColor(Qt::black); }
QColor AppTheme::homeBandText() {
    const QColor band = homeBand();
    return contrast(Qt::white, band) >= 4.5 ? QColor(Qt::white) : readable(AppColors::darkText(), band);
}

std::vector<AppTheme::Pairing> AppTheme::pairings() {
    using K = Kind;
    const QColor page = AppColors::primaryBackground();
    const QColor card = AppColors::cardBackground();
    const QColor dialog = AppColors::modalBackground();
    const QColor editor = AppColors::rosterEditorBackground();
    const QColor menu = AppColors::dropdownBackground();
    const QColor field = fieldFill();
    const QColor unitCard = AppColors::listItemBackground();
    const QColor text = AppColors::primaryText();
    std::vector<Pairing> out = {
        {"text on page", text, page, K::bodyText},
        {"text on card", text, card, K::bodyText},
        {"text on dialog", text, dialog, K::bodyText},
        {"text on list editor", text, editor, K::bodyText},
        {"text on option tile", text, card, K::bodyText},
        {"confirmation snackbar", readable(text, AppColors::secondaryCardBackground()), AppColors::secondaryCardBackground(), K::bodyText},
        {"menu and popup text", text, menu, K::bodyText},
        {"selected menu item", text, over(AppColors::primaryTextWithOpacity10(), menu), K::bodyText},
        {"field text", text, field, K::bodyText},
        {"field placeholder", mutedTextOn(field), field, K::bodyText},
        {"muted text on page", mutedTextOn(page), page, K::bodyText},
        {"muted text on card", mutedTextOn(card), card, K::bodyText},
        {"muted text on dialog", mutedTextOn(dialog), dialog, K::bodyText},
        {"muted text on list editor", mutedTextOn(editor), editor, K::bodyText},
        {"secondary text on page", secondaryTextOn(page), page, K::bodyText},
        {"secondary text on card", secondaryTextOn(card), card, K::bodyText},
        {"secondary text on dialog", secondaryTextOn(dialog), dialog, K::bodyText},
        {"secondary text on list editor", secondaryTextOn(editor), editor, K::bodyText},
        {"flat button on dialog", accentTextOn(dialog), dialog, K::bodyText},
        {"flat button on page", accentTextOn(page), page, K::bodyText},
        {"filled button label", onPrimaryButton(), text, K::bodyText},
        {"tooltip", AppColors::tooltipText(), AppColors::tooltipBackground(), K::bodyText},
        {"error text", AppColors::errorText(), AppColors::errorBackground(), K::bodyText},
        {"unit card title and lines", unitCardText(), unitCard, K::bodyText},
        {"points chip", unitCardText(), AppColors::pointsBackgroundAlt(), K::bodyText},
        {"undeployed chip", AppColors::darkText(), AppColors::pointsBackground(), K::bodyText},
        {"unit card menu icon", unitCardText(), unitCard, K::graphic},
        {"list row subtitle", listItemSecondaryText(), unitCard, K::bodyText},
        {"list row chevron", listItemSecondaryText(), unitCard, K::graphic},
        {"selected tab label", text, card, K::bodyText},
        {"selected rail label", text, over(railIndicator(), card), K::bodyText, true},
        {"app bar icons", text, card, K::graphic},
        {"list editor icons", text, editor, K::graphic},
        {"valid list icon", statusGood(editor), editor, K::graphic},
        {"broken list icon", statusBad(editor), editor, K::graphic},
        {"points over the limit on list editor", overLimitText(editor), editor, K::bodyText},
        {"points over the limit on page", overLimitText(page), page, K::bodyText},
        {"floating add button icon", floatingButtonText(), AppColors::accentColor(), K::graphic},
        {"floating add button on list editor", AppColors::accentColor(), editor, K::graphic, true},
        {"check mark", text.darker(120), field, K::graphic},
        {"check box frame", text, dialog, K::graphic},
        {"focus ring on page", focusRing(), page, K::graphic},
        {"focus ring on card", focusRing(), card, K::graphic},
        {"focus ring on dialog", focusRing(), dialog, K::graphic},
        {"focus ring on list editor", focusRing(), editor, K::graphic},
        {"focus ring on filled button", filledButtonRing(), text, K::graphic},
        {"focus ring on option tile", focusRing(), card, K::graphic},
        {"scroll bar handle", readable(AppColors::mutedText(), page, 3.0), page, K::graphic},
        {"scroll bar handle on list editor", readable(AppColors::mutedText(), editor, 3.0), editor, K::graphic},
        // Kept as the palettes define them.
        {"unselected tab label", unselectedNavText(), card, K::bodyText},
        {"unselected tab icon", unselectedNavText(), card, K::graphic},
        {"home title band", homeBandText(), homeBand(), K::bodyText},
        {"home app bar icons", homeBandText(), homeBand(), K::graphic},
        {"muted text on secondary card", mutedTextOnAny(), AppColors::secondaryCardBackground(), K::bodyText},
        {"category points badge", pointsBadgeText(), AppColors::pointsBackground(), K::bodyText},
        {"deployed chip", onAccentText(), AppColors::accentColor(), K::bodyText},
        {"selected pane chip", onAccentText(), AppColors::accentColor(), K::bodyText},
    };
    return out;
}

// A pack's screen is a page only when not shown inside another page.
QString AppTheme::pageSelector() {
    QStringList out;
    for (const char* name : {"tallyhorn--Page", "tallyhorn--PageSurface", "tallyhorn--ListEditorScreen", "tallyhorn--ViewRosterScreen",
                             "tallyhorn--HomebrewPacksScreen", "tallyhorn--HbEditorScreen"})
        for (const char* state : {":enabled", ":disabled"}) out << QLatin1String(name) + QLatin1String(state);
    out << QStringLiteral("tallyhorn--HomebrewPackScreen[tallyhornPage=\"true\"]");
    return out.join(QStringLiteral(", "));
}

QString AppTheme::styleSheet() {
    const QString onPrimary = css(onPrimaryButton());
    const QString fill = css(fieldFill());
    const QString ring = css(focusRing());
    const QColor page = AppColors::primaryBackground();
    const QString menu = css(AppColors::dropdownBackground());
    const QString handle = css(readable(AppColors::mutedText(), page, 3.0));
    QString s;
    // Rules name the classes they are for, not a property of a Qt class: Qt reads a rule's
    // property conditions on every widget of the class it names (role_widgets.h). The page
    // classes are named in both states, which weighs the rule as a property condition did: it
    // must win over the scroll area's transparent rule below.
    s += QStringLiteral("QWidget#appRoot, %1 { background-color: %2; }\n").arg(pageSelector(), css(page));
    s += QStringLiteral("QLabel { color: %1; background: transparent; }\n").arg(css(AppColors::primaryText()));
    s += QStringLiteral("tallyhorn--MutedLabel, tallyhorn--MutedWrapLabel { color: %1; }\n").arg(css(mutedTextOnAny()));
    s += QStringLiteral("tallyhorn--SecondaryLabel, tallyhorn--SecondaryWrapLabel, tallyhorn--SecondaryReferenceRichLabel { color: %1; }\n").arg(css(secondaryTextOnAny()));
    s += QStringLiteral("QWidget#pageHeader { background-color: %1; border-bottom: 1px solid %2; }\n")
             .arg(css(AppColors::cardBackground()), css(AppColors::cardBorder()));
    s += QStringLiteral("QWidget#navigationRail, QWidget#bottomBar { background-color: %1; }\n").arg(css(AppColors::cardBackground()));
    s += QStringLiteral("QWidget#bottomBar { border-top: 1px solid %1; }\n").arg(css(AppColors::cardBorder()));
    s += QStringLiteral("QWidget#railDivider { background-color: %1; }\n").arg(css(AppColors::cardBorder()));
    // Every focusable button keeps a transparent ring of the focus ring's width, so showing the
    // focus never moves the layout.
    s += QStringLiteral("QToolButton { color: %1; background: transparent; border: 2px solid transparent; border-radius: 6px; }\n")
             .arg(css(AppColors::primaryText()));
    s += QStringLiteral("QToolButton:focus { border-color: %1; }\n").arg(ring);
    // Buttons that open a menu show it by their icon; the style's small arrow would sit on it.
    s += QStringLiteral("QToolButton::menu-indicator { image: none; width: 0; }\n");
    s += QStringLiteral("tallyhorn--NavTabButton { color: %1; background: transparent; border: 2px solid transparent; border-radius: 14px; padding: 4px 2px; }\n")
             .arg(css(unselectedNavText()));
    // The selected tab's label is bold through its font (MainTabShell): a weight set here would
    // fix the labels' size at the one they had when first styled, and large text left them small.
    s += QStringLiteral("tallyhorn--NavTabButton:checked { color: %1; }\n").arg(css(AppColors::primaryText()));
    s += QStringLiteral("tallyhorn--RailTabButton:checked { background-color: %1; }\n").arg(css(railIndicator()));
    s += QStringLiteral("tallyhorn--NavTabButton:focus { border-color: %1; }\n").arg(ring);
    s += QStringLiteral("QPushButton { background-color: %1; color: %2; border: 2px solid transparent; border-radius: 6px; padding: 5px 12px; }\n")
             .arg(css(AppColors::primaryText()), onPrimary);
    // A filled button is drawn in the ring's own colour: its ring runs inside, in a colour the
    // fill contrasts with.
    s += QStringLiteral("QPushButton:focus { border: 2px solid %1; }\n").arg(css(filledButtonRing()));
    s += QStringLiteral("QPushButton:default { font-weight: 600; }\n");
    s += QStringLiteral("QPushButton:disabled { background-color: %1; color: %2; }\n")
             .arg(css(AppColors::primaryTextWithOpacity30()), css(mutedTextOn(page)));
    // A flat button sits on a page, a card or a dialog alike: its text reads on each.
    s += QStringLiteral("QPushButton[flat=\"true\"] { background: transparent; color: %1; }\n").arg(css(readableOnEverySurface(AppColors::accentColor())));
    s += QStringLiteral("QPushButton[flat=\"true\"]:focus { border-color: %1; }\n").arg(ring);
    s += QStringLiteral("QLineEdit, QPlainTextEdit, QTextEdit { background-color: %1; color: %2; border: 1px solid %3; border-radius: 4px; padding: 6px; selection-background-color: %4; }\n")
             .arg(fill, css(AppColors::primaryText()), css(AppColors::cardBorder()), css(AppColors::accentColor()));
    s += QStringLiteral("QLineEdit:focus, QPlainTextEdit:focus, QTextEdit:focus { border: 2px solid %1; padding: 5px; }\n").arg(ring);
    s += QStringLiteral("QCheckBox, QRadioButton { color: %1; border: 2px solid transparent; border-radius: 4px; padding: 1px; }\n")
             .arg(css(AppColors::primaryText()));
    s += QStringLiteral("QCheckBox:focus, QRadioButton:focus { border-color: %1; }\n").arg(ring);
    s += QStringLiteral("QComboBox { background-color: %1; color: %2; border: 1px solid %3; border-radius: 4px; padding: 4px 8px; }\n")
             .arg(fill, css(AppColors::primaryText()), css(AppColors::cardBorder()));
    s += QStringLiteral("QComboBox:focus { border: 2px solid %1; padding: 3px 7px; }\n").arg(ring);
    // Lists drop below their box, up to ten rows: the menu-like form centred the chosen row on the
    // box and was cut to a row or two where the window had no room above it.
    s += QStringLiteral("QComboBox { combobox-popup: 0; }\n");
    s += QStringLiteral("QComboBox QAbstractItemView, QListView, QTreeView, QTableView { background-color: %1; color: %2; border: 1px solid %3; "
                        "selection-background-color: %4; selection-color: %2; outline: none; }\n")
             .arg(menu, css(AppColors::primaryText()), css(AppColors::cardBorder()), css(over(AppColors::primaryTextWithOpacity30(), AppColors::dropdownBackground())));
    s += QStringLiteral("QDialog { background-color: %1; }\n").arg(css(AppColors::cardBackground()));
    s += QStringLiteral("QWidget#bottomSheet { background-color: %1; border-top-left-radius: 12px; border-top-right-radius: 12px; }\n")
             .arg(css(AppColors::modalBackground()));
    s += QStringLiteral("QWidget#collapsibleCard { background-color: %1; border: 1px solid %2; border-radius: 12px; }\n")
             .arg(css(AppColors::cardBackground()), css(AppColors::cardBorder()));
    s += QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; border: none; }\n");
    // A scroll area that takes the focus itself (to scroll by keys) shows it like any control.
    s += QStringLiteral("QScrollBar:vertical { background: transparent; width: 10px; margin: 0; }\n"
                        "QScrollBar:horizontal { background: transparent; height: 10px; margin: 0; }\n"
                        "QScrollBar::handle { background: %1; border-radius: 4px; }\n"
                        "QScrollBar::handle:vertical { min-height: 28px; margin: 1px 2px; }\n"
                        "QScrollBar::handle:horizontal { min-width: 28px; margin: 2px 1px; }\n"
                        "QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; border: none; background: none; }\n"
                        "QScrollBar::add-page, QScrollBar::sub-page { background: none; }\n")
             .arg(handle);
    s += QStringLiteral("QToolTip { background-color: %1; color: %2; border: 1px solid %3; }\n")
             .arg(css(AppColors::tooltipBackground()), css(AppColors::tooltipText()), css(AppColors::tooltipBorder()));
    s += QStringLiteral("QMenu { background-color: %1; color: %2; border: 1px solid %3; padding: 4px 0; }\n")
             .arg(menu, css(AppColors::primaryText()), css(AppColors::cardBorder()));
    s += QStringLiteral("QMenu::item { padding: 6px 20px 6px 28px; }\n");
    s += QStringLiteral("QMenu::item:selected { background-color: %1; }\n").arg(css(over(AppColors::primaryTextWithOpacity10(), AppColors::dropdownBackground())));
    s += QStringLiteral("QProgressBar { background-color: %1; border: none; border-radius: 3px; max-height: 6px; }\n"
                        "QProgressBar::chunk { background-color: %2; border-radius: 3px; }\n")
             .arg(css(AppColors::primaryTextWithOpacity10()), css(AppColors::accentColor()));
    return s;
}

namespace {

// A style sheet that colours a field's text also sets its hint to that text at half strength,
// whatever the palette's placeholder colour says (in the light palette 3.3:1 on the field): each
// field's hint is moved until it reads on the field's own fill, every time its palette is set.
class ReadableHints : public QObject {
protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::PaletteChange && event->type() != QEvent::Polish) return false;
        auto* field = qobject_cast<QWidget*>(watched);
        if (!field || !(qobject_cast<QLineEdit*>(field) || qobject_cast<QPlainTextEdit*>(field) || qobject_cast<QTextEdit*>(field)))
            return false;
        QPalette palette = field->palette();
        bool changed = false;
        for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
            const QColor hint = palette.color(group, QPalette::PlaceholderText);
            const QColor fill = palette.color(group, QPalette::Base);
            if (fill.alpha() < 255) continue;  // what shows through is not known here
            const QColor readable = AppTheme::readable(hint, fill);
            if (readable != hint) {
                palette.setColor(group, QPalette::PlaceholderText, readable);
                changed = true;
            }
        }
        if (changed) field->setPalette(palette);
        return false;
    }
};

// A scroll area that takes the focus itself (to scroll by keys) shows it like any control, but
// only when the focus came by the keyboard: a click into a pane framed the whole pane. The frame
// is drawn over the area (a rule of the sheet would make every widget's polish ask whether it
// applies).
class KeyFocusFrame : public QWidget {
public:
    explicit KeyFocusFrame(QWidget* area) : QWidget(area) {
        setObjectName(QStringLiteral("keyFocusFrame"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setPen(QPen(AppTheme::focusRing(), 2));
        p.setBrush(Qt::NoBrush);
        p.drawRect(QRectF(rect()).adjusted(1, 1, -1, -1));
    }
};

class KeyFocusMarks : public QObject {
protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        const QEvent::Type type = event->type();
        if (type != QEvent::FocusIn && type != QEvent::FocusOut && type != QEvent::Resize) return false;
        auto* area = qobject_cast<QScrollArea*>(watched);
        if (!area) return false;
        // By its name: the frame has no meta-object of its own, and a typed search finds the viewport.
        auto* frame = static_cast<KeyFocusFrame*>(area->findChild<QWidget*>(QStringLiteral("keyFocusFrame"), Qt::FindDirectChildrenOnly));
        if (type == QEvent::Resize) {
            if (frame) frame->setGeometry(area->rect());
            return false;
        }
        if (type == QEvent::FocusOut) {
            if (frame) frame->hide();
            return false;
        }
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        // A window that comes back keeps what its focus showed.
        if (reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason) {
            if (frame && frame->property("shown").toBool()) frame->show();
            return false;
        }
        const bool byKeys = reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason || reason == Qt::ShortcutFocusReason;
        if (!byKeys && !frame) return false;
        if (!frame) frame = new KeyFocusFrame(area);
        frame->setProperty("shown", byKeys);
        frame->setGeometry(area->rect());
        frame->raise();
        frame->setVisible(byKeys);
        return false;
    }
};

}  // namespace

void AppTheme::apply() {
    if (!qApp) return;
    notifyBeforeRestyle();
    static ReadableHints* hints = nullptr;
    if (!hints) {
        hints = new ReadableHints;
        hints->setParent(qApp);
        qApp->installEventFilter(hints);
        auto* marks = new KeyFocusMarks;
        marks->setParent(qApp);
        qApp->installEventFilter(marks);
    }
    // One style on every platform, drawn from the palette below: check marks, arrows and
    // focus frames then follow the active colours instead of the desktop's.
    // Once: with the sheet in place the application's style is the sheet's own, whose name is not
    // "fusion", and setting Fusion again restyled every widget a second time on each switch.
    static bool fusion = false;
    if (!fusion && QApplication::style() && QApplication::style()->name().compare(QStringLiteral("fusion"), Qt::CaseInsensitive) != 0)
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    fusion = true;
    const QColor window = AppColors::primaryBackground();
    QPalette p(AppColors::secondaryCardBackground(), window);
    p.setColor(QPalette::WindowText, AppColors::primaryText());
    p.setColor(QPalette::Base, fieldFill());
    p.setColor(QPalette::AlternateBase, AppColors::cardBackground());
    p.setColor(QPalette::Text, AppColors::primaryText());
    p.setColor(QPalette::ButtonText, AppColors::primaryText());
    p.setColor(QPalette::BrightText, AppColors::errorText());
    p.setColor(QPalette::Highlight, AppColors::accentColor());
    p.setColor(QPalette::HighlightedText, readable(AppColors::darkText(), AppColors::accentColor()));
    p.setColor(QPalette::ToolTipBase, AppColors::tooltipBackground());
    p.setColor(QPalette::ToolTipText, AppColors::tooltipText());
    p.setColor(QPalette::PlaceholderText, mutedTextOn(fieldFill()));
    p.setColor(QPalette::Link, accentTextOn(window));
    const QColor faded = over(AppColors::primaryTextWithOpacity30(), window);
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) p.setColor(QPalette::Disabled, role, faded);
    QApplication::setPalette(p);
    qApp->setStyleSheet(styleSheet());
}

QColor onAccentText() {
    const QColor accent = AppColors::accentColor();
    const QColor text = AppColors::primaryText();
    return AppTheme::contrast(text, accent) >= 4.5 ? text : AppTheme::readable(AppColors::darkText(), accent);
}

QColor pointsBadgeText() { return AppTheme::readable(Qt::black, AppColors::pointsBackground()); }

}  // namespace tallyhorn
