#pragma once

#include <QtCore/QString>
#include <QtGui/QColor>

#include <cstdint>
#include <functional>
#include <vector>

class QObject;
class QWidget;

namespace tallyhorn {

// The look of the interface made from the active palette: one style sheet and one widget
// palette for the whole application, rebuilt on every palette switch.
class AppTheme {
public:
    static QString styleSheet();
    // The selector of the widgets drawn on the page's colour: pages and the screens that are
    // pages of their own, named by class.
    static QString pageSelector();
    // Applies the style sheet and the widget palette to the application (every open page is
    // restyled; popups, menus and scroll bars take the same colours as the window).
    static void apply();
    // Screens that draw palette colours or text sizes into their own widgets: `restyle` runs
    // after every palette switch and text-scale change while `context` lives, so that an open
    // screen follows at once.
    static void onRestyle(QObject* context, std::function<void()> restyle);
    // Runs before every palette switch and text-scale change touches a widget while `context`
    // lives: what is kept out of view and cheaper made again than restyled is let go here.
    static void beforeRestyle(QObject* context, std::function<void()> drop);
    // Runs those (`apply` and `notifyRestyle` do; a text-scale change calls it before rescaling).
    static void notifyBeforeRestyle();
    // The palette role a text colour was taken from, asked again on every switch: the primary,
    // dark, error and accent colours as they are, the secondary and muted ones fitted to every
    // surface; any other colour stays as it is.
    static std::function<QColor()> inkRole(const QColor& colour);
    // A label's (or button's) text colour that follows its role: "color: <ink>;" and `rest`.
    static void followInk(QWidget* widget, const QColor& colour, const QString& rest = {});
    // A widget's own style sheet made from the active palette, made again after every switch.
    static void styleWith(QWidget* widget, std::function<QString()> make);
    // Runs the restyles (the application root, after applying a palette or a text scale).
    static void notifyRestyle();
    // How many registered entries the registrations have looked at to let go of the dead ones
    // (for the tests and benchmarks).
    static std::uint64_t registrationVisits();

    // A colour in style-sheet form (#AARRGGBB).
    static QString css(const QColor& colour);

    // WCAG contrast ratio of two colours (1 to 21); a translucent foreground is first laid over
    // the background.
    static double contrast(const QColor& foreground, const QColor& background);
    // `colour`, moved towards black or white (whichever the background contrasts with more)
    // just far enough to reach `ratio` on `background`.
    static QColor readable(const QColor& colour, const QColor& background, double ratio = 4.5);

    // Text over the surfaces of the interface, and what a role must reach on its surface.
    enum class Kind { bodyText, largeText, graphic };
    struct Pairing {
        const char* role;
        QColor foreground;
        QColor background;
        Kind kind;
        // The colours are the palette's own for this place (tab labels, the home title band,
        // Crusade chips); they are kept as designed even where they fall short.
        bool designFixed = false;
    };
    // Every text role, icon, check mark and focus ring of the built screens over every surface it
    // is drawn on, in the active palette. The style sheets read their colours from the same roles.
    static std::vector<Pairing> pairings();
    static double requiredRatio(Kind kind) { return kind == Kind::bodyText ? 4.5 : 3.0; }

    // Roles the screens' own style sheets use.
    static QColor mutedTextOn(const QColor& surface);      // hints and secondary lines
    static QColor secondaryTextOn(const QColor& surface);  // secondary labels
    static QColor accentTextOn(const QColor& surface);     // flat buttons and links
    static QColor onPrimaryButton();                        // label of a filled button
    static QColor focusRing();                              // the outline of the focused control
    static QColor filledButtonRing();                       // the same inside a filled button
    static QColor fieldFill();                              // text fields
    static QColor unitCardText();                           // titles and lines on unit cards
    static QColor listItemSecondaryText();                  // subtitles and chevrons on the list-item colour
    static QColor statusGood(const QColor& surface);        // the check icon of a valid list
    static QColor statusBad(const QColor& surface);         // the warning icon of a broken list
    static QColor overLimitText(const QColor& surface);     // a points total over the list's limit, as text
    static QColor floatingButtonText();                     // icon of the round add buttons
    static QColor mutedTextOnAny();                         // hints on any of the page, card and dialog surfaces
    static QColor secondaryTextOnAny();                     // secondary labels on any of those surfaces
    static QColor unselectedNavText();                      // labels and icons of the tabs not selected
    static QColor homeBand();                               // the home screen's title band
    static QColor homeBandText();                           // its title and app bar icons
};

}  // namespace tallyhorn
