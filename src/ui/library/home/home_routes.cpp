/*
 * Maps two routes to factories that make a new home widget per call. Each factory first checks
 * that the home screen's services are registered; a missing one turns into a logged error and a
 * placeholder page.
 */
#include "ui/library/home/home_routes.h"

#include "app/base/service_registry.h"
#include "core/util/log.h"
#include "ui/library/home/home_screen.h"
#include "ui/library/home/home_screen_wrapper.h"
#include "ui/base/route_tables.h"
#include "ui/base/page.h"

namespace tallyhorn {

void registerHomeScreens() {
    auto guarded = [](auto make) {
        return [make](const QString& route, const QVariant&) -> QWidget* {
            try {
                // The result is dropped: the call is made for its exception, and the screens look
                // the services up again themselves.
                HomeScreen::Services::registered();
            } catch (const std::exception& e) {
                Log::error(std::string(e.what()) + "; showing a placeholder");
                return new PlaceholderPage(QStringLiteral("Home"), route);
            }
            return make();
        };
    };
    RouteTables::setScreen(QStringLiteral("/home"), guarded([] { return static_cast<QWidget*>(new HomeScreen()); }));
    RouteTables::setScreen(QStringLiteral("/build-root"),
                           guarded([] { return static_cast<QWidget*>(new HomeScreenWrapper()); }));
}

}  // namespace tallyhorn
