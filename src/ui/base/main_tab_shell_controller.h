#pragma once

#include "app/base/rx_value_cell.h"

#include <QtCore/QPointer>

#include <array>

namespace tallyhorn {

class Navigator;

// The tab shell's state kept in the service registry: the selected tab and the navigators of the
// five tabs (navigator id = tab index + 1), which the navigation service reaches by id.
class MainTabShellController : public QObject {
    Q_OBJECT
public:
    static constexpr int tabCount = 5;

    MainTabShellController();

    // The selected tab index, 0 at first.
    RxValueCell<int> currentIndex{0};
    // Whether the shell's last layout was wide.
    bool wideLayout = false;

    // Selects a tab (clamped to 0..3, or 0..4 in the wide layout); selecting the selected tab
    // pops it back to its root page.
    void setIndex(int index);
    void popToRootForTab(int index);

    int currentNavigatorId() const { return currentIndex.value() + 1; }
    // The navigator of an id 1..5 while it is built, else null.
    Navigator* navigator(int id) const;
    Navigator* currentNavigator() const { return navigator(currentNavigatorId()); }
    void setNavigator(int id, Navigator* navigator);

private:
    std::array<QPointer<Navigator>, tabCount> navigators_;
};

}  // namespace tallyhorn
