#pragma once

#include "app/util/future.h"

#include <QtCore/QString>
#include <QtCore/QVariant>

#include <functional>
#include <optional>

namespace tallyhorn {

class Navigator;

// The one way in which screens and services open and close pages by route name. A route opens
// in a split pane that claims it, else on the selected tab's navigator, and only without a tab
// shell on the root navigator. Navigation is held while a game-data update is being applied.
class NavigationService {
public:
    // Opens a route; the page's result, or nothing when nothing was opened. A route that the
    // target table does not list fails with std::invalid_argument (logged, passed on).
    static std::optional<Future<QVariant>> toNamed(const QString& route, const QVariant& arguments = {},
                                                   std::optional<int> id = std::nullopt,
                                                   bool preventDuplicates = false, bool allowPane = true);
    // Pops the target navigator to its first page and opens the route on top.
    static std::optional<Future<QVariant>> offAllNamed(const QString& route, const QVariant& arguments = {},
                                                       std::optional<int> id = std::nullopt);
    // Pops the target navigator to its first page and opens the list editor with `armyList`.
    static std::optional<Future<QVariant>> offAndToNamed(const QVariant& armyList, std::optional<int> id = std::nullopt);
    // Opens "/mathhammer" unless it is the selected tab's current page.
    static std::optional<Future<QVariant>> toNamedWithValidation(const QVariant& arguments);
    // Pops the top page of a tab navigator after the current frame, never its first page.
    static void back(const QVariant& result = {}, std::optional<int> id = std::nullopt);
    // Closes the open dialogs.
    static void closeDialog();
    static void goToAppHome();
    static void openSettings();
    // Whether a game-data update may be applied now without disturbing the user.
    static bool isSafeForDataApply();
    // After a resume: leaves a page that cannot show its data.
    static Future<void> checkNavigationSafety();
    static bool canUseFallbackForRoute(const QString& route);

    // The navigator of a tab id (1..5), or null when there is no shell or it is not built.
    static Navigator* navigatorFor(std::optional<int> id);
    static Navigator* rootNavigator();
    // The name of the top page of a tab navigator, or "unknown".
    static QString currentRouteName(std::optional<int> id);

    // Hooks of screens and services that later parts of the program provide: a roster view is
    // shown (and locked), the list sync runs. Unset hooks answer false.
    static void setRosterViewShownHook(std::function<bool()> hook);
    static void setRosterViewLockedHook(std::function<bool()> hook);
    static void setListSyncRunningHook(std::function<bool()> hook);
    static bool rosterViewShown();
    static bool rosterViewLocked();

    // Forgets held navigations and the back flag (tests).
    static void resetForTests();
    static bool isBackInProgress();

private:
    static std::optional<int> nestedIdIfInShell(const std::optional<QString>& route = std::nullopt);
    static bool rootPushBlocked(const QString& route);
    static Future<QVariant> afterDataUpdate(QString route, QVariant arguments,
                                            std::function<std::optional<Future<QVariant>>()> retry);
};

}  // namespace tallyhorn
