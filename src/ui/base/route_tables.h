#pragma once

#include "ui/base/navigator.h"

namespace tallyhorn {

// The named routes of the application root's navigator and of the four tab tables. Screens that
// are not part of the program yet show a placeholder page.
class RouteTables {
public:
    // The root table, in order of registration.
    static const QStringList& rootRoutes();
    static bool isRootRoute(const QString& name) { return rootRoutes().contains(name); }
    static QWidget* buildRoot(const RouteSettings& settings);

    // Horn table (navigators 1 and 5), Reference (2), Play (3), Profile (4); null: no route.
    static QWidget* buildHorn(const RouteSettings& settings);
    static QWidget* buildReference(const RouteSettings& settings);
    static QWidget* buildPlay(const RouteSettings& settings);
    static QWidget* buildProfile(const RouteSettings& settings);
    static RouteFactory tableFor(int navigatorId);

    // The seven reference routes, in their fixed order.
    static const QStringList& referenceRoutes();

    // The arguments of the route shown on the root navigator (absent while it shows the shell).
    static QVariant currentArguments();
    // The arguments given with the route, else the current ones.
    static QVariant ownElseCurrent(const QVariant& own) { return own.isValid() ? own : currentArguments(); }

    // Builds the page a screen of the root or a tab table shows (the tab shell itself excepted).
    using ScreenFactory = std::function<QWidget*(const QString& route, const QVariant& arguments)>;
    // Lets a screen replace its placeholder: later screens register here by route name.
    static void setScreen(const QString& route, ScreenFactory factory);
    static void clearScreens();
};

}  // namespace tallyhorn
