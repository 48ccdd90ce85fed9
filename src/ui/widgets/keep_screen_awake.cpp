/*
 * Wraps a child widget and turns the selected tab, the navigator's stack and the setting into one
 * hold on the screen wake lock. A change in one of them runs sync, which recomputes the answer and
 * touches the lock only when it differs from holding_. That keeps acquire and release in pairs.
 */
#include "ui/widgets/keep_screen_awake.h"

#include "app/settings/preference_store.h"
#include "app/settings/prefs.h"
#include "app/base/service_registry.h"
#include "ui/base/main_tab_shell_controller.h"
#include "ui/base/screen_awake.h"
#include "ui/base/navigator.h"

#include <QtWidgets/QVBoxLayout>

namespace tallyhorn {

KeepScreenAwake::KeepScreenAwake(QWidget* child, bool forceAwake, QWidget* parent) : QWidget(parent), forceAwake_(forceAwake) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    child->setParent(this);
    layout->addWidget(child);
    if (auto* shell = ServiceRegistry::shared().find<MainTabShellController>())
        connect(&shell->currentIndex, &RxValueCellBase::changed, this, [this] { sync(); });
    // The setting is the controller's observable once that exists; the store's is the same value.
    connect(&PreferenceStore::to().boolRx(Prefs::keepScreenAwake), &RxValueCellBase::changed, this, [this] { sync(); });
}

KeepScreenAwake::~KeepScreenAwake() {
    // Gives back a hold still owned, or it would outlive the widget.
    if (holding_) ScreenAwake::release();
}

void KeepScreenAwake::setForceAwake(bool force) {
    if (force == forceAwake_) return;
    forceAwake_ = force;
    sync();
}

void KeepScreenAwake::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    attach();
    sync();
}

// Repeated on show and in sync, so a widget placed under another navigator follows that one. The
// old navigator is disconnected first, so its changes no longer reach sync.
void KeepScreenAwake::attach() {
    Navigator* nav = Navigator::of(this);
    if (nav == navigator_) return;
    if (navigator_) disconnect(navigator_, nullptr, this, nullptr);
    navigator_ = nav;
    if (nav) connect(nav, &Navigator::stackChanged, this, [this] { sync(); });
}

void KeepScreenAwake::sync() {
    attach();
    const bool routeIsCurrent = !navigator_ || navigator_->isTop(Navigator::pageOf(this));
    bool onActiveTab = true;
    if (auto* shell = ServiceRegistry::shared().find<MainTabShellController>(); shell && navigator_) {
        // Ids count from 1 and currentIndex from 0, so id 3 is in front at index 2. A navigator
        // that belongs to no tab leaves onActiveTab true.
        for (int id = 1; id <= (shell->wideLayout ? 5 : 4); ++id)
            if (shell->navigator(id) == navigator_) {
                onActiveTab = shell->currentIndex.value() == id - 1;
                break;
            }
    }
    const bool setting = PreferenceStore::to().get(Prefs::keepScreenAwake);
    const bool wanted = forceAwake_ || (setting && routeIsCurrent && onActiveTab);
    if (wanted == holding_) return;
    holding_ = wanted;
    if (wanted) ScreenAwake::acquire();
    else ScreenAwake::release();
}

}  // namespace tallyhorn
