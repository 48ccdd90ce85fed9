// What players read never shows the program's inner names: game systems by their names, not
// their folders ("wh40k-10e_main"); the product as "Tallyhorn"; counts with the noun in the
// right number; and the overlay's on/off control as large as the settings' other switches.
#include "ui/support/ui_test_support.h"

#include "app/shell/url_scheme_registration.h"
#include "core/homebrew/homebrew_pack.h"
#include "ui/homebrew/homebrew_pack_import.h"
#include "ui/library/gamedata_dialogs/update_status_modal.h"
#include "ui/settings/video_overlay_section.h"

#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QLabel>

#include <functional>

namespace tallyhorn::test {
namespace {

class PlayerFacingNamesTest : public ShellFixture {};

QString labelsOf(QWidget* w) {
    QStringList texts;
    for (QLabel* l : w->findChildren<QLabel*>()) texts << l->text();
    return texts.join(QLatin1Char('\n'));
}

TEST_F(PlayerFacingNamesTest, TextsNameGamesAndTheProgramAsPlayersKnowThem) {
    HomebrewPack single;
    single.name = "Blood Oath";
    single.baseCatalogueName = "Imperium - Space Marines";
    single.units.resize(1);
    single.detachments.resize(1);
    single.armyRules.resize(1);
    struct Case {
        const char* where;
        std::function<QString()> text;
        QStringList wanted;
        QStringList unwanted;
    };
    const std::vector<Case> cases = {
        {"update status rows",
         [] {
             auto* status = UpdateStatusModal::open({{"Updated", {"wh40k-10e_main", "drumvale_main"}}, {"Failed", {"horus-heresy_dev"}}});
             processEvents();
             const QString text = labelsOf(status);
             status->close();
             return text;
         },
         {"Warhammer 40,000 10th Edition", "Drumvale", "Horus Heresy (dev)"},
         {"_main", "_dev", "wh40k"}},
        {"homebrew import question", [&] { return hbImportQuestion(single); }, {"1 unit,", "1 detachment,", "1 army rule."}, {"1 units", "1 detachments"}},
        {"URL handler entry", [] { return UrlSchemeRegistration::desktopEntry(QStringLiteral("/opt/tallyhorn/tallyhorn")); }, {"Name=Tallyhorn\n"}, {"Tally Horn"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        const QString text = c.text();
        for (const QString& w : c.wanted) EXPECT_TRUE(text.contains(w)) << w.toStdString() << " not in: " << text.toStdString();
        for (const QString& u : c.unwanted) EXPECT_FALSE(text.contains(u)) << u.toStdString() << " in: " << text.toStdString();
    }
}

TEST_F(PlayerFacingNamesTest, TheOverlaySwitchesAreTheSettingsSwitches) {
    auto* section = new VideoOverlaySection(root_);
    section->resize(600, section->sizeHint().height());
    section->show();
    processEvents();
    auto* on = section->findChild<QAbstractButton*>(QStringLiteral("overlaySwitch"));
    ASSERT_NE(on, nullptr);
    // A bare check box of the style is 13 pixels square and dark on the card.
    EXPECT_GE(on->width(), 40);
    EXPECT_GE(on->height(), 24);
    EXPECT_TRUE(on->isCheckable());
    EXPECT_TRUE(on->text().isEmpty());
    delete section;
}

}  // namespace
}  // namespace tallyhorn::test
