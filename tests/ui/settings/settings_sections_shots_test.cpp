// Pictures of the Game Systems, Video Overlay and Delete Lists sections as cards at 1280 and 800
// wide, written only when TALLYHORN_SCREENSHOT_DIR names a folder.
#include "ui/support/ui_async.h"
#include "ui/support/installed_game_data.h"

#include "app/gamedata/system_dir_utils.h"
#include "app/overlay/overlay_service.h"
#include "app/settings/preference_store.h"
#include "app/settings/prefs.h"
#include "ui/settings/data_and_overlay_settings.h"
#include "ui/settings/delete_lists_section.h"
#include "ui/settings/game_systems_section.h"
#include "ui/settings/settings_content.h"
#include "ui/settings/settings_screen_state.h"
#include "ui/settings/video_overlay_section.h"
#include "ui/widgets/collapsible_card.h"
#include "core/roster/army_list_metadata.h"
#include "app/lists/list_store.h"

#include <QtNetwork/QTcpServer>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QDialog>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>

namespace tallyhorn::test {
namespace {

// Builds the three settings sections as cards in one scroll area and saves pictures of them, first
// the whole page at each width with combined and with separate sources, then the overlay's port
// editor and two delete dialogs. The preference store and a free overlay port are set before the
// services are registered and the cards are built. The overlay is switched on before the first
// picture so that its details are in the pictures. Each dialog is opened without waiting for its
// answer, pictured and then rejected, and the server is stopped at the end.
class SettingsSectionShots : public ShellFixture {};

TEST_F(SettingsSectionShots, ScreenshotsWhenAsked) {
    const QString folder = qEnvironmentVariable("TALLYHORN_SCREENSHOT_DIR");
    // An unset variable and an empty one both read as an empty string, so either one skips the
    // test before any service is set up.
    if (folder.isEmpty()) GTEST_SKIP() << "set TALLYHORN_SCREENSHOT_DIR to write the screenshots";
    TemporaryDataDirectory data;
    ServiceRegistry::shared().put<PreferenceStore>(PreferenceStore::memory());
    QTcpServer probe;
    // Port 0 lets the system choose a free port. The number has to be read before close(), after
    // which serverPort() is 0, and the probe must close before the overlay server can listen
    // there.
    probe.listen(QHostAddress::LocalHost, 0);
    const int port = probe.serverPort();
    probe.close();
    awaitValue(PreferenceStore::to().set(Prefs::overlayPort, port));
    AppController& controller = registerAppController(registerGameDataServices());
    registerDataAndOverlaySettings();
    SettingsScreenState state;

    auto* scroll = new QScrollArea(root_);
    // The page follows the viewport, so each resize below lays the cards out again at that width.
    scroll->setWidgetResizable(true);
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    scroll->setWidget(page);
    const auto card = [&](const QString& title, const SettingsContentFactory& factory) {
        auto* c = new CollapsibleCard(title, true, page);
        c->body()->addWidget(factory(state, c));
        column->addWidget(c);
    };
    card("Game Systems", SettingsContent::shared().gameSystems);
    card("Video Overlay", SettingsContent::shared().videoOverlay);
    card("Delete Lists", SettingsContent::shared().deleteLists);
    // The stretch takes up spare height, so the cards stay together at the top.
    column->addStretch(1);
    processEvents(50);
    // The directories are made before the names are set, so whatever reacts to the list finds them
    // on disk already.
    for (const char* id : {"wh40k-10e_main", "wh40k-11e_dev"}) QDir().mkpath(systemDirPath(id));
    controller.gameData().gameSystems.set({"wh40k-10e_main", "wh40k-11e_dev"});
    auto* systems = page->findChild<GameSystemsSection*>();
    DataVersionSources sources;
    // Fixed answers keep the version texts in the pictures the same on each run.
    sources.tenthEditionVersion = [] { return std::optional<std::int64_t>(412); };
    sources.publishedPatchCount = [] { return std::optional<int>(3); };
    sources.hotfixesEnabled = [] { return false; };
    systems->setVersionSources(sources);
    auto* overlay = page->findChild<VideoOverlaySection*>();
    awaitValue(overlay->toggleOverlay(true));

    for (int width : {1280, 800}) {
        for (bool separate : {false, true}) {
            // Clicks only when the mode differs, because the setting carries over between widths:
            // 1280 ends with separate sources on, so 800 starts with a click back to combined.
            if (separate != overlay->overlaySettings().useSeparateSources) {
                overlay->findChild<QAbstractButton*>("separateSourcesSwitch")->click();
                processEvents(20);
            }
            scroll->resize(width, 800);
            processEvents(50);
            // The first resize settles the layout at the new width. Only then does the size hint
            // give the height needed there, and the scroll area grows to it so that the picture
            // holds the whole page.
            scroll->resize(width, page->sizeHint().height() + 4);
            processEvents(100);
            ASSERT_TRUE(scroll->grab().save(folder + QStringLiteral("/settings_sections_%1%2.png").arg(width).arg(separate ? "_separate" : "")));
        }
    }
    overlay->startEditingPort();
    processEvents(50);
    ASSERT_TRUE(overlay->grab().save(folder + QStringLiteral("/settings_overlay_port_editing.png")));

    ArmyListMetadata list;
    list.id = "a1";
    list.name = "Alpha";
    list.gameSystemId = "wh40k-10e";
    list.gameSystemName = "wh40k-10e_main";
    controller.listStore().armyListMetadata().set({list});
    // Detached rather than awaited, since the code below has to find, picture and answer the
    // dialog itself.
    GameSystemsSection::showDeleteConfirmation("wh40k-10e_main").detach();
    processEvents(100);
    auto* dialog = root_->findChild<QDialog*>("deleteGameSystemDialog");
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(dialog->grab().save(folder + QStringLiteral("/settings_delete_game_system_dialog.png")));
    static_cast<QDialog*>(dialog)->reject();
    processEvents(20);
    DeleteListsSection::confirmAndBatchDeleteLists({list}).detach();
    processEvents(100);
    auto* ask = root_->findChild<QDialog*>("deleteListsDialog");
    ASSERT_NE(ask, nullptr);
    ASSERT_TRUE(ask->grab().save(folder + QStringLiteral("/settings_delete_lists_dialog.png")));
    ask->reject();
    awaitValue(overlay->overlayService()->stopServer());
}

}  // namespace
}  // namespace tallyhorn::test
