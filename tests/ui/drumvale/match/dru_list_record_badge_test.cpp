// The record badge of a list tile: hidden without games, the record and win rate otherwise,
// following the list records live.
#include "ui/drumvale/match/dru_list_record_badge.h"

#include "app/drumvale/match/dru_list_record_service.h"
#include "app/base/service_registry.h"
#include "ui/widgets/match_record_badge.h"
#include "ui/library/home/army_list_tile.h"
#include "ui/theme/app_theme.h"
#include "ui/support/ui_test_support.h"

#include <QtCore/QDir>
#include <QtWidgets/QHBoxLayout>

#include <gtest/gtest.h>

namespace tallyhorn {
namespace {

// Follows one badge from the time before any record service exists, through a table of record
// changes, to its place on a library tile. The badge is built once and the records are replaced
// under it, so each case also checks that it updates in place, appearing and disappearing as games
// come and go. The tile at the end is built only after the records are set, so its badge has to be
// there from the start.
TEST(DruListRecordBadge, ShowsTheListsRecordOnlyWithGames) {
    test::resetUiState();
    {
        // Built while no service is registered, so the badge must cope with finding none; the
        // inner scope removes it before the service is put in place.
        DruListRecordBadge without("A");
        EXPECT_EQ(without.badge(), nullptr) << "no list records kept";
        EXPECT_FALSE(without.isVisibleTo(nullptr));
    }
    auto service = std::make_shared<DruListRecordService>();
    ServiceRegistry::shared().put(service);
    QWidget host;
    auto* layout = new QHBoxLayout(&host);
    auto* badge = new DruListRecordBadge("A", &host);
    layout->addWidget(badge);
    host.show();
    EXPECT_EQ(badge->badge(), nullptr);

    struct Case {
        const char* what;
        std::map<std::string, DruRecord> records;
        QString text;  // empty: nothing shown
    };
    // The rate is wins over all games, ties included: 3 of 3 + 2 + 1 = 6 is 50%. The T part is
    // left out when there are no ties, and a record of zeros counts as no games.
    const std::vector<Case> cases = {
        {"a record with ties", {{"A", {3, 2, 1}}, {"B", {9, 0, 0}}}, QString::fromUtf8("3W 2L 1T \u00B7 50%")},
        {"no ties: no T part", {{"A", {1, 1, 0}}}, QString::fromUtf8("1W 1L \u00B7 50%")},
        {"only abandoned matches: no games", {{"A", {0, 0, 0}}}, QString()},
        {"another list's record", {{"B", {2, 0, 0}}}, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Replaces the whole map, so nothing of the previous case is left; the last two cases
        // therefore also check that a shown badge goes away again.
        service->records.assign(c.records);
        if (c.text.isEmpty()) {
            EXPECT_EQ(badge->badge(), nullptr);
            EXPECT_FALSE(badge->isVisible());
            // The inner badge does not exist here, so the text checks below would have nothing to
            // read.
            continue;
        }
        ASSERT_NE(badge->badge(), nullptr);
        EXPECT_TRUE(badge->isVisible());
        EXPECT_EQ(badge->badge()->text(), c.text);
        EXPECT_EQ(badge->badge()->toolTip(), "Record in Drumvale matches with this list");
    }

    // On a library tile, beside the list's name.
    service->records.assign({{"A", {3, 2, 1}}});
    ArmyListMetadata list;
    list.id = "A";
    list.name = "Ford Guard";
    list.catalogue = "Iron Host";
    list.gameSystemId = "drumvale";
    list.points = 480;
    AppTheme::apply();
    ArmyListTile tile(list, ArmyListTile::Context{}, ArmyListTile::Actions{}, QStringLiteral("tile"));
    tile.setStyleSheet(ArmyListTile::styleSheet());
    auto* shown = tile.findChild<DruListRecordBadge*>();
    ASSERT_NE(shown, nullptr);
    ASSERT_NE(shown->badge(), nullptr);
    // Pictures are written only when this variable names a folder that exists or can be made; a
    // normal run skips them.
    const QString folder = qEnvironmentVariable("TALLYHORN_SCREENSHOT_DIR");
    if (!folder.isEmpty() && QDir().mkpath(folder)) {
        for (const int width : {1280, 800}) {
            // The tile takes half of the window's width, 640 and 400 pixels.
            tile.resize(width / 2, tile.sizeHint().height());
            tile.show();
            test::processEvents(20);
            tile.grab().save(folder + QStringLiteral("/dru_list_record_badge_tile_%1.png").arg(width));
        }
    }
    test::resetUiState();
}

}  // namespace
}  // namespace tallyhorn
