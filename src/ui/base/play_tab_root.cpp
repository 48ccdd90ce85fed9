/*
 * Shows one of two match-history screens and swaps them when the play kind changes. The screen
 * factories and the selection are shared by all instances, while each widget holds its own current
 * page. Every trigger ends in rebuild(), which works out the profile afresh; setting a factory or
 * a selection does not rebuild pages that already exist.
 */
#include "ui/base/play_tab_root.h"

#include "app/shell/game_data_service.h"
#include "core/roster/army_list.h"
#include "app/base/service_registry.h"
#include "ui/base/page.h"

#include <QtWidgets/QVBoxLayout>

namespace tallyhorn {
namespace {

struct PlayTabRootState {
    PlayTabRoot::ScreenFactory matchHistory;
    PlayTabRoot::ScreenFactory druMatchHistory;
    PlayTabRoot::Selection selection;
};

PlayTabRootState& playTabRootState() {
    static PlayTabRootState s;
    return s;
}

}  // namespace

void PlayTabRoot::setScreens(ScreenFactory matchHistory, ScreenFactory druMatchHistory) {
    // Each subsystem registers its own screen; an empty factory keeps the one already set.
    if (matchHistory) playTabRootState().matchHistory = std::move(matchHistory);
    if (druMatchHistory) playTabRootState().druMatchHistory = std::move(druMatchHistory);
}

void PlayTabRoot::setSelection(Selection selection) { playTabRootState().selection = std::move(selection); }

void PlayTabRoot::resetForTests() { playTabRootState() = PlayTabRootState{}; }

PlayTabRoot::PlayTabRoot(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("playTabRoot"));
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    if (GameDataService* gameData = ServiceRegistry::shared().find<GameDataService>()) {
        // Without the game data service nothing is connected, and rebuild() then works from an
        // empty list and an empty id.
        connect(&gameData->gameSystems, &RxValueCellBase::changed, this, [this] { rebuild(); });
        connect(&gameData->activeGameSystemId, &RxValueCellBase::changed, this, [this] { rebuild(); });
    }
    rebuild();
}

void PlayTabRoot::rebuild() {
    QStringList installed;
    QString active;
    if (GameDataService* gameData = ServiceRegistry::shared().find<GameDataService>()) {
        installed = gameData->gameSystems.value();
        active = gameData->activeGameSystemId.value();
    }
    const GameProfile profile =
        playTabRootState().selection ? playTabRootState().selection(installed, active) : GameProfiles::forSystemId(active.toStdString());
    const bool dru = profile.playKind == PlayKind::druMatchHistory;
    // A change between two games of the same kind keeps the page and its state. If the page was
    // destroyed elsewhere, content_ is null and a new one is built.
    if (content_ && dru == dru_) return;
    dru_ = dru;
    // Deletion waits for the event loop, so a rebuild set off from inside the old page does not
    // destroy it in the middle of its own handler.
    if (content_) content_->deleteLater();
    const ScreenFactory& factory = dru ? playTabRootState().druMatchHistory : playTabRootState().matchHistory;
    QWidget* page = factory ? factory() : nullptr;
    // A missing factory and a factory returning null both end in a placeholder, so there is a page
    // to add.
    if (!page)
        page = new PlaceholderPage(dru ? QStringLiteral("Drumvale Match History") : QStringLiteral("Match History"),
                                   QStringLiteral("/match-history"));
    content_ = page;
    layout_->addWidget(page);
}

}  // namespace tallyhorn
