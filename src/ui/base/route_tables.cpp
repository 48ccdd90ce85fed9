/*
 * Turns a route name and its arguments into a page, with a separate table for each navigator. A
 * table first decides whether it knows the route and whether the arguments suffice; then screen()
 * asks the registered factory and falls back to a placeholder. A null page therefore means that
 * the table refused the route, not that its screen is missing. Some routes opened without
 * arguments borrow those of the root navigator's top page. The factory registry is shared by all
 * tables, so one registration serves every table that lists the route.
 */
#include "ui/base/route_tables.h"

#include "ui/base/app_root.h"
#include "ui/base/main_tab_shell.h"
#include "ui/base/play_tab_root.h"
#include "ui/base/page.h"

#include <QtCore/QHash>
#include <QtCore/QVariantMap>

namespace tallyhorn {
namespace {

// Created on first use, so a screen can register at any time without depending on the order in
// which statics are initialised.
QHash<QString, RouteTables::ScreenFactory>& screens() {
    static QHash<QString, RouteTables::ScreenFactory> table;
    return table;
}

bool routeTablesIsMap(const QVariant& v) {
    return v.typeId() == QMetaType::QVariantMap || v.typeId() == QMetaType::QVariantHash;
}
// Any other kind becomes an empty map, so a key lookup on it gives an invalid value and callers
// need no check of their own.
QVariantMap asMap(const QVariant& v) { return routeTablesIsMap(v) ? v.toMap() : QVariantMap(); }
bool isText(const QVariant& v) { return v.typeId() == QMetaType::QString; }
// The value under `key` when `args` is a map, read as text (absent for other kinds).
QString textKey(const QVariant& args, const QString& key) {
    const QVariant v = asMap(args).value(key);
    return isText(v) ? v.toString() : QString();
}

// The titles of the screens, for their placeholder pages.
const QHash<QString, QString>& titles() {
    static const QHash<QString, QString> t = {
        {"/home", "Home"}, {"/build-root", "Horn"}, {"/settings", "Settings"}, {"/about", "About"},
        {"/create-roster", "Create Roster"}, {"/edit-roster", "Edit Roster"}, {"/view-roster", "View Roster"},
        {"/game-scoreboard", "Scoreboard"}, {"/game-tracking", "Game Tracking"}, {"/match-history", "Match History"},
        {"/match-stats", "Match Statistics"}, {"/dru-match", "Drumvale Match"}, {"/dru-match-stats", "Drumvale Statistics"},
        {"/mathhammer", "Mathhammer"}, {"/dru-calculator", "Drumvale Calculator"}, {"/hobby-progress", "Hobby Progress"},
        {"/hobby-summary", "Hobby Summary"}, {"/hobby-stages", "Hobby Stages"}, {"/homebrew", "Homebrew"},
        {"/homebrew-pack", "Homebrew Pack"}, {"/homebrew-unit", "Homebrew Unit"}, {"/homebrew-model", "Homebrew Model"},
        {"/homebrew-detachment", "Homebrew Detachment"}, {"/homebrew-enhancement", "Homebrew Enhancement"},
        {"/edit-selection", "Edit Selection"}, {"/reference", "Reference"}, {"/reference-core-rules", "Core Rules"},
        {"/reference-faction", "Faction"}, {"/reference-detachment", "Detachment"}, {"/reference-unit", "Datasheet"},
        {"/reference-missions", "Primary Missions"}, {"/reference-secondary-missions", "Secondary Missions"},
        {"/reference-chapter-approved", "Chapter Approved"}, {"/own-profile", "Profile"}, {"/profile", "Community"},
        {"/public-profile-view", "Public Profile"}, {"/post-detail", "Post"},
    };
    return t;
}

QWidget* screen(const QString& route, const QVariant& arguments) {
    // An empty factory, or one that returns null, falls through to the placeholder, so this
    // function does not return null. A route without a title shows its own name as the title.
    if (auto it = screens().constFind(route); it != screens().constEnd() && *it) {
        if (QWidget* page = (*it)(route, arguments)) return page;
    }
    return new PlaceholderPage(titles().value(route, route), route);
}

// The reference rows shared by the Reference, Horn and Profile tables; `handled` is false for
// routes outside them.
QWidget* referenceRoute(const RouteSettings& s, bool& handled) {
    // Set before the checks: a null page with `handled` true means a known route with unusable
    // arguments, while false means the name is not a reference route.
    handled = true;
    // Arguments given with the route win as a whole; they are not merged with the current ones.
    const QVariant args = RouteTables::ownElseCurrent(s.arguments);
    if (s.name == "/reference" || s.name == "/reference-core-rules" || s.name == "/reference-missions" ||
        s.name == "/reference-secondary-missions" || s.name == "/reference-chapter-approved")
        return screen(s.name, args);
    if (s.name == "/reference-faction") {
        // Accepts the bare name or a map holding "factionName". The name is read only to check it;
        // the screen receives the arguments in their original form and has to handle both.
        const QString name = isText(args) ? args.toString() : textKey(args, "factionName");
        if (name.isEmpty()) return nullptr;
        return screen(s.name, args);
    }
    if (s.name == "/reference-detachment") {
        // The same two forms as for a faction, with the key "detachmentName". A number, or a map
        // without that key, gives an empty name and no page.
        const QString name = routeTablesIsMap(args) ? textKey(args, "detachmentName") : (isText(args) ? args.toString() : QString());
        if (name.isEmpty()) return nullptr;
        return screen(s.name, args);
    }
    if (s.name == "/reference-unit") {
        // A unit is not checked for its type: any non-null value passes, but a map must hold a
        // valid "unit".
        if (!args.isValid() || args.isNull()) return nullptr;
        if (routeTablesIsMap(args) && !asMap(args).value("unit").isValid()) return nullptr;
        return screen(s.name, args);
    }
    handled = false;
    return nullptr;
}

bool isHomebrewRoute(const QString& name) {
    return name == "/homebrew-pack" || name == "/homebrew-unit" || name == "/homebrew-model" ||
           name == "/homebrew-detachment" || name == "/homebrew-enhancement";
}

}  // namespace

const QStringList& RouteTables::rootRoutes() {
    static const QStringList routes = {
        "/", "/home", "/settings", "/about", "/create-roster", "/edit-roster", "/view-roster",
        "/game-scoreboard", "/game-tracking", "/match-history", "/match-stats", "/dru-match",
        "/dru-match-stats", "/mathhammer", "/dru-calculator", "/hobby-progress", "/hobby-summary",
        "/hobby-stages", "/homebrew", "/homebrew-pack", "/homebrew-unit", "/homebrew-model",
        "/homebrew-detachment", "/homebrew-enhancement", "/edit-selection", "/reference",
        "/reference-core-rules", "/reference-faction", "/reference-detachment", "/reference-unit"};
    return routes;
}

const QStringList& RouteTables::referenceRoutes() {
    static const QStringList routes = {"/reference-faction", "/reference-detachment", "/reference-unit",
                                       "/reference-core-rules", "/reference-chapter-approved",
                                       "/reference-missions", "/reference-secondary-missions"};
    return routes;
}

QWidget* RouteTables::buildRoot(const RouteSettings& s) {
    // The list is the gate. "/reference-missions", for example, is not in it, so the root gives no
    // page for it even when its screen is registered.
    if (!rootRoutes().contains(s.name)) return nullptr;
    // The shell is built directly and never looked up, so a factory registered for "/" has no
    // effect here.
    if (s.name == "/") return new MainTabShell();
    return screen(s.name, s.arguments);
}

QWidget* RouteTables::buildHorn(const RouteSettings& s) {
    static const QStringList plain = {"/build-root", "/settings", "/about", "/create-roster", "/hobby-progress",
                                      "/hobby-stages", "/homebrew", "/edit-roster", "/view-roster", "/mathhammer",
                                      "/edit-selection"};
    // These screens get exactly the arguments of the route, even when there are none; the routes
    // below fall back to the current ones.
    if (plain.contains(s.name)) return screen(s.name, s.arguments);
    if (s.name == "/hobby-summary" || s.name == "/dru-calculator" || isHomebrewRoute(s.name))
        return screen(s.name, ownElseCurrent(s.arguments));
    // Reference routes come last, after the table's own names have been ruled out.
    bool handled = false;
    QWidget* page = referenceRoute(s, handled);
    return handled ? page : nullptr;
}

QWidget* RouteTables::buildReference(const RouteSettings& s) {
    // Both lists together match the names referenceRoute() knows, so `handled` needs no look here;
    // null can still come back for missing arguments.
    if (s.name != "/reference" && !referenceRoutes().contains(s.name)) return nullptr;
    bool handled = false;
    return referenceRoute(s, handled);
}

QWidget* RouteTables::buildPlay(const RouteSettings& s) {
    // The Play tab's first page picks its match history by game, unless a screen took the route.
    if (s.name == QLatin1String("/match-history") && !screens().contains(s.name)) return new PlayTabRoot();
    // "/match-history" gets this far only when it has an entry in the registry.
    static const QStringList plain = {"/match-history", "/game-tracking", "/game-scoreboard"};
    if (plain.contains(s.name)) return screen(s.name, s.arguments);
    if (s.name == "/dru-match" || s.name == "/dru-match-stats" || s.name == "/match-stats")
        return screen(s.name, ownElseCurrent(s.arguments));
    return nullptr;
}

QWidget* RouteTables::buildProfile(const RouteSettings& s) {
    static const QStringList plain = {"/own-profile", "/profile", "/settings", "/hobby-stages", "/homebrew",
                                      "/view-roster", "/mathhammer", "/post-detail"};
    if (plain.contains(s.name)) return screen(s.name, s.arguments);
    if (s.name == "/dru-calculator" || isHomebrewRoute(s.name)) return screen(s.name, ownElseCurrent(s.arguments));
    if (s.name == "/public-profile-view") {
        // The id must be non-empty text inside a map. A bare string or a numeric id gives no page,
        // and the current arguments are not consulted.
        if (textKey(s.arguments, "userId").isEmpty()) return nullptr;
        return screen(s.name, s.arguments);
    }
    bool handled = false;
    QWidget* page = referenceRoute(s, handled);
    return handled ? page : nullptr;
}

RouteFactory RouteTables::tableFor(int navigatorId) {
    // Ids 1 and 5 reach the Horn table through the default, as does any id not named here.
    switch (navigatorId) {
    case 2: return &RouteTables::buildReference;
    case 3: return &RouteTables::buildPlay;
    case 4: return &RouteTables::buildProfile;
    case 0: return &RouteTables::buildRoot;
    default: return &RouteTables::buildHorn;
    }
}

QVariant RouteTables::currentArguments() {
    AppRoot* root = AppRoot::current();
    // Without a root or its navigator the result is an invalid variant, which the callers treat
    // like a route without arguments.
    if (!root || !root->rootNavigator()) return {};
    Navigator* nav = root->rootNavigator();
    return nav->settingsOf(nav->topPage()).arguments;
}

// A second registration for the same route replaces the first. Pages already built stay as they
// are.
void RouteTables::setScreen(const QString& route, ScreenFactory factory) { screens().insert(route, std::move(factory)); }

void RouteTables::clearScreens() { screens().clear(); }

}  // namespace tallyhorn
