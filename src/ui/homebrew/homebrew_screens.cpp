/*
 * Binds the homebrew routes to functions that build their screens. The packs list is built without
 * arguments, while the editor routes go through put(), which unpacks the HomebrewRouteArgs and
 * checks that the objects an editor needs are present before building it. When that check fails,
 * the route still yields a page, a placeholder with the route's title.
 */
#include "ui/homebrew/homebrew_screens.h"

#include "ui/homebrew/homebrew_detachment_editor.h"
#include "ui/homebrew/homebrew_enhancement_editor.h"
#include "ui/homebrew/homebrew_model_editor.h"
#include "ui/homebrew/homebrew_pack_screen.h"
#include "ui/homebrew/homebrew_packs_screen.h"
#include "ui/homebrew/homebrew_unit_editor.h"
#include "ui/base/route_tables.h"
#include "ui/base/page.h"

#include <functional>

namespace tallyhorn {
namespace {

// A route opened without its objects (a stale link) shows a plain page instead of failing.
QWidget* missingObject(const QString& title, const QString& route) { return new PlaceholderPage(title, route); }

// `complete` decides whether the arguments suffice for this route; `build` runs only after it has
// agreed, so a builder can rely on those pointers being set.
void put(const QString& route, const QString& title, std::function<bool(const HomebrewRouteArgs&)> complete,
         std::function<QWidget*(HomebrewRouteArgs)> build) {
    // Captures by copy, because the function runs when the route is opened, after put() has
    // returned.
    RouteTables::setScreen(route, [route, title, complete, build](const QString&, const QVariant& arguments) -> QWidget* {
        const std::optional<HomebrewRouteArgs> args = homebrewRouteArgsFrom(arguments);
        // Arguments without a pack are already rejected by homebrewRouteArgsFrom(), so `complete`
        // only has to test the pointers into the pack.
        if (!args || !complete(*args)) return missingObject(title, route);
        return build(*args);
    });
}

}  // namespace

void registerHomebrewScreens() {
    RouteTables::setScreen(QStringLiteral("/homebrew"), [](const QString&, const QVariant&) -> QWidget* { return new HomebrewPacksScreen(); });
    // Needs nothing beyond the pack itself, hence the check that accepts everything.
    put(QStringLiteral("/homebrew-pack"), QStringLiteral("Homebrew pack"), [](const HomebrewRouteArgs&) { return true; },
        [](HomebrewRouteArgs a) -> QWidget* { return new HomebrewPackScreen(std::move(a)); });
    put(QStringLiteral("/homebrew-unit"), QStringLiteral("Unit"), [](const HomebrewRouteArgs& a) { return a.unit != nullptr; },
        [](HomebrewRouteArgs a) -> QWidget* { return new HomebrewUnitEditorScreen(std::move(a)); });
    // A model type is edited as part of its unit, so both pointers must be set.
    put(QStringLiteral("/homebrew-model"), QStringLiteral("Model type"),
        [](const HomebrewRouteArgs& a) { return a.unit && a.modelType; },
        [](HomebrewRouteArgs a) -> QWidget* { return new HomebrewModelEditorScreen(std::move(a)); });
    put(QStringLiteral("/homebrew-detachment"), QStringLiteral("Detachment"), [](const HomebrewRouteArgs& a) { return a.detachment != nullptr; },
        [](HomebrewRouteArgs a) -> QWidget* { return new HomebrewDetachmentEditorScreen(std::move(a)); });
    put(QStringLiteral("/homebrew-enhancement"), QStringLiteral("Enhancement"), [](const HomebrewRouteArgs& a) { return a.enhancement != nullptr; },
        [](HomebrewRouteArgs a) -> QWidget* { return new HomebrewEnhancementEditorScreen(std::move(a)); });
}

}  // namespace tallyhorn
