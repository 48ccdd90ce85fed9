// The Drumvale reference as a player reads it: the reference screens over a small installed
// Drumvale game hand their bodies to the faction page, the subfaction page, the rules body and
// the unit header, with the Drumvale sections, rows and option tiles inside.

#include "ui/drumvale/reference/dru_reference_accord.h"
#include "ui/drumvale/reference/dru_reference_look.h"
#include "ui/drumvale/reference/dru_reference_pages.h"

#include "app/reference/reference_game_selection.h"
#include "app/reference/reference_search_service.h"
#include "ui/drumvale/kit/dru_art_image.h"
#include "ui/drumvale/kit/dru_roll_chart.h"
#include "ui/drumvale/kit/dru_ui.h"
#include "ui/drumvale/reference/dru_ref_profiles.h"
#include "ui/reference/catalogue_reference_widgets.h"
#include "ui/reference/catalogue_unit_detail_screen.h"
#include "ui/reference/reference_detachment_detail_screen.h"
#include "ui/reference/reference_faction_detail_screen.h"
#include "ui/reference/reference_faction_list_screen.h"
#include "ui/reference/reference_highlight.h"
#include "ui/reference/reference_provider.h"
#include "ui/reference/reference_rule_book_screens.h"
#include "ui/reference/reference_screens.h"
#include "ui/support/ui_test_support.h"
#include "ui/reference/keyword_chip.h"
#include "ui/base/navigator.h"

#include "../kit/dru_kit_fixture.h"

#include <QtWidgets/QLabel>

#include <cmath>
#include <nlohmann/json.hpp>

namespace tallyhorn::test {
namespace {

// One faction with two subfactions (the host "Force Options" carries the faction's ability),
// a hero and a line unit, two faction-wide upgrades (one without profiles) and an upgrade of
// the northern subfaction only.
const char* kGameSystem = R"(<?xml version="1.0"?>
<gameSystem id="drumvale" name="Drumvale" revision="1" xmlns="http://www.battlescribe.net/schema/gameSystemSchema">
  <costTypes><costType id="pts" name="pts" defaultCostLimit="100"/></costTypes>
  <categoryEntries>
    <categoryEntry id="cat-hero" name="Hero"/>
    <categoryEntry id="cat-line" name="Line"/>
    <categoryEntry id="cat-inf" name="Infantry"/>
  </categoryEntries>
  <forceEntries><forceEntry id="fe-warband" name="Warband">
    <categoryLinks>
      <categoryLink id="fl-hero" name="Hero" targetId="cat-hero"/>
      <categoryLink id="fl-line" name="Line" targetId="cat-line"/>
    </categoryLinks>
  </forceEntry></forceEntries>
</gameSystem>)";

// Several assertions hang on details in this XML. The crown's modifier sets hidden to true while
// the force holds fewer than one sf-north selection, which is what ties it to Northern Host.
// Banner and Horn have no such condition and count as faction-wide. Horn has a cost but no
// profile, so its tile has nothing to expand. The captain's Loadout group has min 1 and max 1,
// which gives the heading "Loadout (Choose one)".
const char* kCatalogue = R"(<?xml version="1.0"?>
<catalogue id="cat-iron" name="Iron Court" revision="1" library="false" gameSystemId="drumvale" xmlns="http://www.battlescribe.net/schema/catalogueSchema">
  <entryLinks>
    <entryLink id="l-options" name="Force Options" targetId="options" type="selectionEntry"/>
    <entryLink id="l-captain" name="Captain" targetId="captain" type="selectionEntry"/>
    <entryLink id="l-spearmen" name="Spearmen" targetId="spearmen" type="selectionEntry"/>
  </entryLinks>
  <sharedSelectionEntries>
    <selectionEntry id="options" name="Force Options" type="upgrade">
      <profiles>
        <profile id="p-oath" name="Oath of Iron" typeId="t-ab" typeName="Abilities">
          <characteristics>
            <characteristic name="Timing" typeId="c-t">Faction</characteristic>
            <characteristic name="Effect" typeId="c-e">Units of the court never flee while their captain stands.</characteristic>
          </characteristics>
        </profile>
      </profiles>
      <selectionEntryGroups>
        <selectionEntryGroup id="g-sub" name="Subfaction">
          <selectionEntries>
            <selectionEntry id="sf-north" name="Northern Host" type="upgrade">
              <profiles>
                <profile id="p-frost" name="Frostbound" typeId="t-ab" typeName="Abilities">
                  <characteristics>
                    <characteristic name="Timing" typeId="c-t">Passive</characteristic>
                    <characteristic name="Effect" typeId="c-e">Enemies in contact lose one move.</characteristic>
                  </characteristics>
                </profile>
              </profiles>
            </selectionEntry>
            <selectionEntry id="sf-south" name="Southern Host" type="upgrade"/>
          </selectionEntries>
        </selectionEntryGroup>
      </selectionEntryGroups>
    </selectionEntry>
    <selectionEntry id="captain" name="Captain" type="unit">
      <categoryLinks>
        <categoryLink id="cl-cap-hero" name="Hero" targetId="cat-hero" primary="true"/>
        <categoryLink id="cl-cap-inf" name="Infantry" targetId="cat-inf" primary="false"/>
      </categoryLinks>
      <costs><cost name="pts" typeId="pts" value="40"/></costs>
      <profiles>
        <profile id="p-cap" name="Captain" typeId="t-unit" typeName="Unit">
          <characteristics>
            <characteristic name="Martial" typeId="c-m">4</characteristic>
            <characteristic name="Armor" typeId="c-a">3</characteristic>
          </characteristics>
        </profile>
        <profile id="p-blade" name="Blade" typeId="t-mw" typeName="Melee Weapon">
          <characteristics>
            <characteristic name="Attacks" typeId="c-at">3</characteristic>
            <characteristic name="Damage" typeId="c-d">2</characteristic>
          </characteristics>
        </profile>
        <profile id="p-rally" name="Rally" typeId="t-ab" typeName="Abilities">
          <characteristics>
            <characteristic name="Timing" typeId="c-t">Action</characteristic>
            <characteristic name="Effect" typeId="c-e">One nearby unit stands again and may move.</characteristic>
          </characteristics>
        </profile>
      </profiles>
      <selectionEntryGroups>
        <selectionEntryGroup id="g-cap-arms" name="Loadout" defaultSelectionEntryId="cap-sword">
          <constraints>
            <constraint id="c-ca1" type="min" value="1" field="selections" scope="parent"/>
            <constraint id="c-ca2" type="max" value="1" field="selections" scope="parent"/>
          </constraints>
          <selectionEntries>
            <selectionEntry id="cap-sword" name="Sword" type="upgrade"/>
            <selectionEntry id="cap-axe" name="Axe" type="upgrade"><costs><cost name="pts" typeId="pts" value="5"/></costs></selectionEntry>
          </selectionEntries>
        </selectionEntryGroup>
        <selectionEntryGroup id="g-cap-up" name="Upgrade">
          <entryLinks>
            <entryLink id="l-cap-banner" name="Banner" targetId="up-banner" type="selectionEntry"/>
            <entryLink id="l-cap-horn" name="Horn" targetId="up-horn" type="selectionEntry"/>
            <entryLink id="l-cap-crown" name="Frost Crown" targetId="up-crown" type="selectionEntry"/>
          </entryLinks>
        </selectionEntryGroup>
      </selectionEntryGroups>
    </selectionEntry>
    <selectionEntry id="spearmen" name="Spearmen" type="unit">
      <categoryLinks><categoryLink id="cl-sp-line" name="Line" targetId="cat-line" primary="true"/></categoryLinks>
      <costs><cost name="pts" typeId="pts" value="30"/></costs>
      <profiles>
        <profile id="p-sp" name="Spearmen" typeId="t-unit" typeName="Unit">
          <characteristics><characteristic name="Martial" typeId="c-m">3</characteristic></characteristics>
        </profile>
      </profiles>
    </selectionEntry>
    <selectionEntry id="up-banner" name="Banner" type="upgrade">
      <costs><cost name="pts" typeId="pts" value="15"/></costs>
      <profiles>
        <profile id="p-banner" name="Banner" typeId="t-up" typeName="Upgrade">
          <characteristics><characteristic name="Effect" typeId="c-e">Allies nearby fight on.</characteristic></characteristics>
        </profile>
      </profiles>
    </selectionEntry>
    <selectionEntry id="up-horn" name="Horn" type="upgrade"><costs><cost name="pts" typeId="pts" value="5"/></costs></selectionEntry>
    <selectionEntry id="up-crown" name="Frost Crown" type="upgrade">
      <modifiers>
        <modifier type="set" field="hidden" value="true">
          <conditions><condition type="lessThan" value="1" field="selections" scope="force" childId="sf-north"/></conditions>
        </modifier>
      </modifiers>
      <profiles>
        <profile id="p-crown" name="Frost Crown" typeId="t-up" typeName="Upgrade">
          <characteristics><characteristic name="Effect" typeId="c-e">The bearer ignores the first wound.</characteristic></characteristics>
        </profile>
      </profiles>
    </selectionEntry>
  </sharedSelectionEntries>
</catalogue>)";

// Maps short keys to catalogue ids. The entries written by referenceJson use the same keys (iron,
// north, captain), so a key renamed here must be renamed there too. The captain is given as a bare
// string and the spearmen as an object with an id, so both shapes are present.
const char* kIds = R"({
  "units": {"captain": "captain", "spearmen": {"id": "spearmen"}},
  "upgrades": {"banner": "up-banner", "horn": "up-horn", "crown": "up-crown"},
  "subfactions": {"north": "sf-north", "south": "sf-south"},
  "factions": {"iron": "cat-iron"}
})";

// Used both to write the side file and to check the banner. At 36 characters it is well under the
// 140 that the banner accepts.
const QString kIntroduction = QStringLiteral("Oath-bound wardens of the old roads.");

// Builds the reference side file from the shared kit JSON. The four keys assigned below are
// replaced whole, not merged, and everything else in the kit JSON stays as it was. Only the
// northern philosophy varies by caller, because its length decides where the page shows it.
std::string referenceJson(const QString& northPhilosophy) {
    ReferenceJson side = ReferenceJson::parse(kDruReferenceJson);
    // No combat section is listed here, yet the rules screen is expected to show a Combat row
    // between Movement and Stats and keywords.
    side["sections"] = ReferenceJson::parse(R"([
      {"id": "overview", "title": "Overview", "entries": [
        {"id": "turns", "name": "Turns", "type": "game_rule", "summary": "Players alternate activations."},
        {"id": "victory", "name": "Victory", "type": "game_rule", "value": "3 VP", "summary": "Hold the centre."}]},
      {"id": "movement", "title": "Movement", "entries": [{"id": "move", "name": "Move", "type": "game_rule", "summary": "Up to 2 hexes."}]},
      {"id": "stats-keywords", "title": "Stats and keywords", "entries": [
        {"id": "martial", "name": "Martial", "type": "stat", "summary": "Skill in close combat."},
        {"id": "infantry", "name": "Infantry", "type": "keyword", "summary": "Fights on foot."}]}
    ])");
    // The inner pairs each begin with a string, so the JSON library reads them as one object, and
    // array() keeps the outer list as an array holding that object.
    side["factions"] = ReferenceJson::array({{{"key", "iron"}, {"introduction", kIntroduction.toStdString()}}});
    // Southern Host gets no entry, so it is the subfaction without any philosophy text.
    side["subfactions"] = ReferenceJson::array({{{"key", "north"}, {"philosophy", northPhilosophy.toStdString()}}});
    // Spearmen have no tagline or lore; the captain alone carries them.
    side["units"] = ReferenceJson::array({{{"key", "captain"}, {"tagline", "First into the breach."}, {"lore", "Sworn at the stone."}}});
    return side.dump();
}

// Returns a marker text when no such label exists, so a comparison fails with a readable value
// instead of dereferencing null. The root itself must not be null, which is why callers assert a
// section before passing it in.
QString labelText(const QWidget* root, const char* name) {
    auto* label = root->findChild<QLabel*>(QString::fromLatin1(name));
    return label ? label->text() : QStringLiteral("<none>");
}

// Keeps the order in which findChildren returns the rows, so comparing the result with a list
// checks the order on the page as well as the names.
QStringList rowNames(const QWidget* root, const char* objectName) {
    QStringList out;
    for (auto* row : root->findChildren<DruRow*>(QString::fromLatin1(objectName))) out << row->name();
    return out;
}

// Matches the whole title exactly, including case, and returns the first hit or null. Callers that
// go on to use the section assert it first.
DruSection* sectionTitled(const QWidget* root, const QString& title) {
    for (auto* s : root->findChildren<DruSection*>())
        if (s->label()->text() == title) return s;
    return nullptr;
}

// Recognises a tile by the name on the first DruRow inside it, so each tile under the root must
// contain one. Tiles inside a closed section are found too: the faction test looks up Banner and
// Horn while the Upgrades card is still shut.
DruOptionTile* optionNamed(const QWidget* root, const QString& name) {
    for (auto* t : root->findChildren<DruOptionTile*>())
        if (t->findChild<DruRow*>()->name() == name) return t;
    return nullptr;
}

// Sends a full click, press then release at the same point, in the row's own coordinates. The
// release reports no button held, as Qt does once the button is up.
void druReferencePagesTapRow(QWidget* row) {
    sendMouse(row, QEvent::MouseButtonPress, QPoint(4, 4), Qt::LeftButton, Qt::LeftButton);
    sendMouse(row, QEvent::MouseButtonRelease, QPoint(4, 4), Qt::LeftButton, Qt::NoButton);
}

// Gives each test a freshly written Drumvale game in a temporary directory, a table of pictures
// and the Drumvale look. Much of what SetUp registers is shared by the whole process, so whatever
// a test or SetUp installs there needs its counterpart in TearDown.
class DruReferencePagesTest : public ShellFixture {
protected:
    // The game files are written before the provider cache is invalidated and before the game is
    // picked, so that the screens read this catalogue and not one kept from an earlier test.
    void SetUp() override {
        ShellFixture::SetUp();
        AppFonts::install();
        data_ = std::make_unique<TemporaryDataDirectory>();
        const std::filesystem::path root = std::filesystem::path(data_->path().toStdString()) / "BSData";
        // Five characters repeated 30 times make 150, over the banner's limit of 140, so the
        // northern philosophy must land in the lore panel.
        writeSystem(root, QStringLiteral("Long ").repeated(30));
        drumvale::writeArt(root, artBase);
        // Every address is answered with PNG bytes whatever its extension. Names containing "-l."
        // get a 200 by 260 portrait and the rest a 64 by 64 square. Only the captain has a large
        // picture; the spearmen have just the small one, which the last part of the unit test
        // depends on.
        for (const char* path : {"/factions/iron.png", "/units/captain-s.webp", "/units/captain-l.webp", "/units/spearmen-s.jpg",
                                 "/upgrades/banner.png", "/stats/martial.png", "/stats/armor.png"})
            pictures.bodies[artBase + path] = pngBytes(QColor(0xf5, 0xa5, 0x24), std::string(path).find("-l.") != std::string::npos ? QSize(200, 260) : QSize(64, 64));
        CatalogueReferenceProvider::invalidate();
        registerGameDataServices();
        AppController::Dependencies deps;
        controller_ = test::registerController(std::move(deps));
        // Two game systems are set, so the next line has to pick Drumvale explicitly.
        controller_->gameData().gameSystems.set({QStringLiteral("wh40k-10e_main"), QString::fromStdString(druSystem)});
        ReferenceGameSelection::pick(QString::fromStdString(druSystem));
        // The art service takes its downloads from the picture table filled above.
        ServiceRegistry::shared().put(std::make_shared<DruArtService>(pictures.downloader()));
        registerReferenceScreens();
        installDruReferenceLook();
    }
    // Takes things down in dependency order. The host and its page go first, then pending events,
    // deferred deletes and due coroutine resumptions are run, so nothing of the page is still at
    // work when the hooks and the look are removed. The data directory goes last, after the base
    // fixture has finished.
    void TearDown() override {
        host_.reset();
        processEvents();
        settleDeletes();
        runDueResumptions();
        // Cleared for every test, although only one sets it, because TearDown also runs after an
        // assertion has ended a test early.
        setReferenceProviderHookForTests({});
        ReferenceSearchService::instance().clearCache();
        ReferenceGameSelection::reset();
        ReferenceLook::setStyledHook({});
        ReferenceLook::installCompanionLook(nullptr);
        CatalogueReferenceProvider::invalidate();
        ShellFixture::TearDown();
        data_.reset();
    }
    // Lays out one system directory: the game system and catalogue at the top, and the ids, game
    // and reference JSON under meta.
    static void writeSystem(const std::filesystem::path& root, const QString& northPhilosophy) {
        const std::filesystem::path dir = root / druSystem;
        drumvale::writeFile(dir / "drumvale.gst", kGameSystem);
        drumvale::writeFile(dir / "Iron Court.cat", kCatalogue);
        drumvale::writeFile(dir / "meta" / "ids.json", kIds);
        drumvale::writeFile(dir / "meta" / "game.json", drumvale::kGameJson);
        drumvale::writeFile(dir / "meta" / "reference.json", referenceJson(northPhilosophy));
    }
    // Puts the page in a new host of the given size and returns the same pointer, so a call can
    // wrap a new expression. The layout makes the host the page's parent and so its owner. A
    // second call replaces the host and deletes the earlier page, so pointers into that page must
    // not be used afterwards.
    template <class T>
    T* show(T* page, int width = 1280, int height = 900) {
        host_ = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(host_.get());
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(page);
        host_->resize(width, height);
        host_->show();
        processEvents();
        return page;
    }
    // Shows a page and waits until its own load is over. Content that a page fetches later, such
    // as the faction's ability or a subfaction's data, still needs a separate wait in the test.
    template <class T>
    T* loaded(T* page, int width = 1280) {
        show(page, width);
        EXPECT_TRUE(waitUntil([&] { return !page->isLoading(); }));
        // The message after the check is evaluated only when the check fails, which is when an
        // error text exists, so the dereference is never reached on an empty value.
        EXPECT_FALSE(page->errorText()) << page->errorText()->toStdString();
        processEvents();
        return page;
    }
    // Every picture of the shown host settled (or given up), so a shot shows what a player sees.
    void settlePictures() {
        // The result is ignored on purpose of the picture alone: one that never settles costs the
        // waiting time but does not fail the test.
        waitUntil([&] {
            for (auto* image : host_->findChildren<DruArtImage*>())
                if (!image->isSettled()) return false;
            return true;
        });
        processEvents(30);
    }
    // Resizes the host even when no picture is to be saved, so the page is laid out at each width
    // on every run.
    void shot(const QString& name, int width) {
        host_->resize(width, 900);
        processEvents(30);
        const QString folder = qEnvironmentVariable("TALLYHORN_SCREENSHOT_DIR");
        // Without the environment variable, or when the folder cannot be made, nothing is written.
        // Otherwise the width is added to the name, as in dru_reference_faction_page_800.png.
        if (folder.isEmpty() || !QDir().mkpath(folder)) return;
        host_->grab().save(folder + "/" + name + "_" + QString::number(width) + ".png");
    }

    std::unique_ptr<TemporaryDataDirectory> data_;
    std::shared_ptr<AppController> controller_;
    // Maps a full picture address to the bytes returned for it; SetUp fills it before handing its
    // downloader to the art service.
    PictureTable pictures;
    // Owns the page on show. Replacing or resetting it deletes that page with all its children.
    std::unique_ptr<QWidget> host_;
};

TEST_F(DruReferencePagesTest, TheFactionScreenShowsTheDrumvaleFactionPage) {
    auto* screen = loaded(new ReferenceFactionDetailScreen(QStringLiteral("Iron Court")));
    auto* page = screen->findChild<DruFactionPage*>();
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(screen->styleSheet().contains("#060d14")) << "painted with the Drumvale page colour";
    // The banner counts the units and holds the short introduction; no lore panel below.
    EXPECT_EQ(labelText(page, "druBannerSubtitle"), "FACTION \u00B7 2 UNITS");
    EXPECT_EQ(labelText(page, "druBannerPhilosophy"), kIntroduction);
    EXPECT_EQ(page->findChild<QWidget*>("druIntroductionPanel"), nullptr);
    // The faction's ability arrives once loaded, placed right under the banner.
    ASSERT_TRUE(waitUntil([&] { return page->abilitySection() != nullptr; }));
    EXPECT_EQ(page->abilitySection()->label()->text(), "Faction Ability");
    EXPECT_NE(page->abilitySection()->findChild<DruRefProfiles*>(), nullptr);
    // Subfactions, then the units by type, then the faction-wide upgrades only.
    EXPECT_EQ(rowNames(page, "druSubfactionRow"), (QStringList{"Northern Host", "Southern Host"}));
    // The captain is in Hero and the spearmen in Line, so this also checks that the Hero section
    // comes before the Line section.
    EXPECT_EQ(rowNames(page, "druUnitRow"), (QStringList{"Captain", "Spearmen"}));
    ASSERT_NE(sectionTitled(page, "Hero"), nullptr);
    EXPECT_EQ(labelText(sectionTitled(page, "Hero"), "druUnitPoints"), "40 PTS");
    auto* upgrades = sectionTitled(page, "Upgrades");
    ASSERT_NE(upgrades, nullptr);
    EXPECT_FALSE(upgrades->isOpen()) << "opens at first only for a highlight";
    EXPECT_NE(optionNamed(page, "Banner"), nullptr);
    EXPECT_EQ(optionNamed(page, "Frost Crown"), nullptr) << "the subfaction's upgrade is not faction-wide";
    auto* horn = optionNamed(page, "Horn");
    ASSERT_NE(horn, nullptr);
    EXPECT_FALSE(horn->hasExpandIcon());
    // Calls toggle directly, so the tile itself must refuse to open; hiding the icon alone would
    // not pass.
    horn->toggle();
    EXPECT_FALSE(horn->isOpen()) << "an upgrade without profiles takes no taps";
    // Opened by hand so that the screenshots show the upgrade tiles.
    upgrades->setOpen(true);
    settlePictures();
    shot("dru_reference_faction_page", 1280);
    shot("dru_reference_faction_page", 800);
}

TEST_F(DruReferencePagesTest, AHighlightedUpgradeOpensItsCardAndRowAndCarriesTheAnchor) {
    // The second argument names the entry to highlight. That is the only difference from the
    // previous test, where the same card starts closed.
    auto* screen = loaded(new ReferenceFactionDetailScreen(QStringLiteral("Iron Court"), QStringLiteral("Banner")));
    auto* upgrades = sectionTitled(screen, "Upgrades");
    ASSERT_NE(upgrades, nullptr);
    EXPECT_TRUE(upgrades->isOpen());
    auto* banner = optionNamed(screen, "Banner");
    ASSERT_NE(banner, nullptr);
    EXPECT_TRUE(banner->isOpen());
    EXPECT_FALSE(optionNamed(screen, "Horn")->isOpen());
    // A lone profile named like the upgrade is drawn plain, though the art has stat icons.
    ASSERT_NE(banner->body(), nullptr);
    auto* block = banner->body()->findChild<DruRefProfiles*>();
    ASSERT_NE(block, nullptr);
    // Gives late work, such as arriving art, time to take effect before the profile style is
    // checked.
    processEvents(30);
    EXPECT_FALSE(block->showsUnitProfiles());
    settlePictures();
    shot("dru_reference_faction_highlight", 800);
    auto anchors = screen->findChildren<QWidget*>(QString::fromLatin1(referencehighlight::anchorName));
    // There must be exactly one anchor, so that the place to scroll to is unambiguous.
    ASSERT_EQ(anchors.size(), 1);
    // A widget is not its own ancestor, so this requires the anchor to be a wrapper around the
    // tile and not the tile itself.
    EXPECT_TRUE(anchors.front()->isAncestorOf(banner));
}

TEST_F(DruReferencePagesTest, TheIntroductionStandsInTheBannerUpTo140Characters) {
    // Tests both sides of the limit and the empty text. 140 characters go in the banner, 141 move
    // to the panel, and 0 must produce neither, which is why the panel check compares the length
    // instead of negating inBanner.
    struct Case {
        int length;
        bool inBanner;
    } cases[] = {{140, true}, {141, false}, {0, false}};
    for (const Case& c : cases) {
        const QString text = QString(c.length, QLatin1Char('a'));
        // The page is built directly, without a screen or a catalogue load, so the length of the
        // text is the one thing that changes between cases.
        DruFactionPage page({QStringLiteral("Iron Court"), ReferenceTerms{GameProfiles::forSystemId(druSystem)}, text, {}, {}, {}, nullptr,
                             std::nullopt, std::nullopt});
        EXPECT_EQ(page.findChild<QLabel*>("druBannerPhilosophy") != nullptr, c.inBanner) << c.length;
        EXPECT_EQ(page.findChild<QWidget*>("druIntroductionPanel") != nullptr, c.length > 140) << c.length;
        // No subfactions still show the section with its empty text; no upgrades, no card.
        auto* subfactions = sectionTitled(&page, "Subfactions");
        ASSERT_NE(subfactions, nullptr);
        EXPECT_EQ(labelText(subfactions, "druSectionEmpty"), "No subfactions found");
        EXPECT_EQ(sectionTitled(&page, "Upgrades"), nullptr);
    }
}

TEST_F(DruReferencePagesTest, TheSubfactionScreenFindsItsFactionAbilitiesAndUpgrades) {
    // Only the subfaction's name is given; the page has to work out from the catalogue that it
    // belongs to Iron Court.
    auto* screen = loaded(new ReferenceDetachmentDetailScreen({QStringLiteral("Northern Host"), {}, {}, {}}));
    auto* page = screen->findChild<DruSubfactionPage*>();
    ASSERT_NE(page, nullptr);
    // The page loads its faction, abilities and upgrades apart from the screen around it, so the
    // wait inside loaded() does not cover them.
    ASSERT_TRUE(waitUntil([&] { return page->isLoaded(); }));
    processEvents();
    EXPECT_EQ(page->faction(), QStringLiteral("Iron Court"));
    EXPECT_EQ(labelText(page, "druBannerName"), "Northern Host");
    EXPECT_EQ(labelText(page, "druBannerSubtitle"), "SUBFACTION \u00B7 IRON COURT");
    // The long philosophy stands in the lore panel, not the banner.
    EXPECT_EQ(page->findChild<QLabel*>("druBannerPhilosophy"), nullptr);
    EXPECT_NE(page->findChild<QWidget*>("druIntroductionPanel"), nullptr);
    auto* abilities = sectionTitled(page, "Abilities");
    ASSERT_NE(abilities, nullptr);
    EXPECT_NE(abilities->findChild<DruRefProfiles*>(), nullptr);
    auto* upgrades = sectionTitled(page, "Upgrades");
    ASSERT_NE(upgrades, nullptr);
    // Open from the start without any highlight, unlike the Upgrades card on the faction page.
    EXPECT_TRUE(upgrades->isOpen());
    // Frost Crown depends on sf-north and belongs here, while Banner is open to the whole faction
    // and must not be repeated. The faction page expects exactly the reverse.
    EXPECT_NE(optionNamed(page, "Frost Crown"), nullptr);
    EXPECT_EQ(optionNamed(page, "Banner"), nullptr);
    EXPECT_EQ(page->findChild<DruRow*>("druSubfactionRow"), nullptr) << "no subfaction list, no units";
    EXPECT_EQ(page->findChild<QWidget*>("druUnitsByType"), nullptr);
    settlePictures();
    shot("dru_reference_subfaction_page", 1280);
    shot("dru_reference_subfaction_page", 800);
}

TEST_F(DruReferencePagesTest, WithoutACatalogueReferenceTheSubfactionPageLoadsNothing) {
    auto empty = std::make_shared<EmptyReferenceProvider>();
    // Answers every source with the same empty provider. The lambda holds a shared pointer to it,
    // so it lives as long as the hook does.
    setReferenceProviderHookForTests([empty](const EditionReferenceSource&) -> std::shared_ptr<ReferenceDataProvider> { return empty; });
    auto* page = show(new DruSubfactionPage({QStringLiteral("Northern Host"), std::nullopt, ReferenceTerms{GameProfiles::forSystemId(druSystem)},
                                             QStringLiteral("Short."), {}, std::nullopt}));
    // Checked without waitUntil: with nothing to load, the page must already count as loaded.
    EXPECT_TRUE(page->isLoaded());
    // Leaves time for a stray load to show itself before the banner and sections are checked.
    processEvents(30);
    // With no faction known, the subtitle ends after the first word instead of adding a separator
    // and an empty name.
    EXPECT_EQ(labelText(page, "druBannerSubtitle"), "SUBFACTION");
    EXPECT_EQ(labelText(page, "druBannerPhilosophy"), "Short.");
    EXPECT_EQ(sectionTitled(page, "Abilities"), nullptr);
}

TEST_F(DruReferencePagesTest, TheCoreRulesScreenHandsItsLevelsToTheRulesBody) {
    // Empty arguments ask for the top level, where the rows are sections and not rules.
    auto* root = loaded(new ReferenceCoreRulesScreen({}));
    ASSERT_NE(root->findChild<DruRulesBody*>(), nullptr);
    EXPECT_EQ(rowNames(root, "druSectionRow"), (QStringList{"Overview", "Movement", "Combat", "Stats and keywords"}));
    settlePictures();
    host_->resize(800, 900);
    shot("dru_reference_rules_root", 800);

    // A section's rule rows; the highlighted one starts open and carries the anchor.
    auto* overview = loaded(new ReferenceCoreRulesScreen({QStringLiteral("overview"), QStringLiteral("Overview"), QStringLiteral("Victory"), {}}));
    auto tiles = overview->findChildren<DruRuleTile*>();
    // The two tiles follow the side file: Turns first, then Victory, which is the only one with a
    // value.
    ASSERT_EQ(tiles.size(), 2);
    EXPECT_FALSE(tiles[0]->isOpen());
    EXPECT_TRUE(tiles[1]->isOpen());
    EXPECT_EQ(tiles[1]->objectName(), QString::fromLatin1(referencehighlight::anchorName));
    EXPECT_EQ(labelText(tiles[1], "druRuleValue"), "3 VP");
    // Inside a section only its rules are listed; the section rows belong to the top level.
    EXPECT_TRUE(overview->findChildren<DruRow*>("druSectionRow").isEmpty());
    shot("dru_reference_rules_overview", 1280);

    // The combat section has no containers in the side file and still shows the combat page.
    auto* combat = loaded(new ReferenceCoreRulesScreen({QStringLiteral("combat"), QStringLiteral("Combat"), {}, {}}));
    EXPECT_NE(combat->findChild<DruRollChart*>(), nullptr);
}

TEST_F(DruReferencePagesTest, TheUnitPageLeadsWithTheHeaderAndSplitsProfilesByRank) {
    auto provider = CatalogueReferenceProvider::forSystem(druSystem);
    const auto units = awaitValue(provider->getUnitsByFaction("Iron Court"));
    // The later steps use the units by position: index 0 is the captain, with the large portrait,
    // and index 1 the spearmen, without one.
    ASSERT_EQ(units.size(), 2u);
    auto* screen = loaded(new CatalogueUnitDetailScreen(units[0]));
    auto* hero = screen->findChild<DruUnitHero*>();
    ASSERT_NE(hero, nullptr);
    EXPECT_EQ(screen->findChild<QWidget*>("catalogueUnitSummary"), nullptr);
    EXPECT_EQ(screen->portraitAddress(), artBase + "/units/captain-l.webp");
    // The portrait is decoded for 900 logical pixels scaled to the screen, so a ratio of 1 gives
    // 900 and a ratio of 1.5 gives 1350. Rounding keeps fractional ratios from being cut down.
    EXPECT_EQ(screen->decodeWidth(), static_cast<int>(std::lround(900 * screen->devicePixelRatioF())));
    auto* portrait = hero->findChild<DruArtImage*>("druUnitPortrait");
    ASSERT_NE(portrait, nullptr);
    ASSERT_TRUE(waitUntil([&] { return portrait->showsPicture(); }));
    EXPECT_EQ(labelText(hero, "druUnitName"), "Captain");
    QStringList chips;
    for (auto* chip : hero->findChildren<DruChip*>()) chips << chip->label();
    // The order is the primary category, then the cost, then the remaining categories. Infantry is
    // last because its link is marked primary="false".
    EXPECT_EQ(chips, (QStringList{"Hero", "40 pts", "Infantry"}));
    EXPECT_NE(hero->findChild<DruRefProfiles*>(), nullptr) << "the stat line";
    // Weapons and the options on the left, the abilities and the lore on the right.
    auto* columns = screen->findChild<DatasheetColumns*>();
    ASSERT_NE(columns, nullptr);
    ASSERT_NE(sectionTitled(screen, "Melee Weapon"), nullptr);
    ASSERT_NE(sectionTitled(screen, "Abilities"), nullptr);
    ASSERT_NE(sectionTitled(screen, "Loadout (Choose one)"), nullptr);
    EXPECT_EQ(sectionTitled(screen, "Upgrade"), nullptr) << "the upgrade group is left out";
    // Positions are mapped into the shared columns widget, since each section's own x is relative
    // to its direct parent. Equal values then mean the same column.
    const int weaponsX = sectionTitled(screen, "Melee Weapon")->mapTo(columns, QPoint(0, 0)).x();
    EXPECT_EQ(sectionTitled(screen, "Loadout (Choose one)")->mapTo(columns, QPoint(0, 0)).x(), weaponsX);
    EXPECT_GT(sectionTitled(screen, "Abilities")->mapTo(columns, QPoint(0, 0)).x(), weaponsX) << "two columns at 1280";
    EXPECT_NE(optionNamed(screen, "Axe"), nullptr);
    settlePictures();
    shot("dru_reference_unit_page", 1280);
    shot("dru_reference_unit_page", 800);

    // A unit whose art has no large portrait shows no portrait block.
    auto* line = loaded(new CatalogueUnitDetailScreen(units[1]));
    ASSERT_NE(line->findChild<DruUnitHero*>(), nullptr);
    EXPECT_FALSE(line->portraitAddress());
    EXPECT_EQ(line->findChild<QWidget*>("druUnitPortraitBlock"), nullptr);
    EXPECT_EQ(line->findChild<QWidget*>("druUnitPortraitRule"), nullptr);
}

TEST_F(DruReferencePagesTest, TheReferenceTabWalksFromFactionToSubfactionAndUnit) {
    resizeWindow(800, 900);
    controller()->setIndex(1);
    processEvents();
    // The push is detached because the test does not wait for its result; processing events
    // afterwards brings the page up.
    tab(2)->pushNamed(QStringLiteral("/reference")).detach();
    processEvents();
    auto* home = qobject_cast<ReferenceFactionListScreen*>(tab(2)->topPage());
    ASSERT_TRUE(home);
    ASSERT_TRUE(waitUntil([&] { return !home->findChildren<DruFactionCard*>().isEmpty(); }));
    // The catalogue holds a single faction, so the first card is Iron Court.
    home->findChildren<DruFactionCard*>().front()->tap();
    processEvents();
    ASSERT_EQ(tab(2)->topRouteName(), "/reference-faction");
    // Kept for later: the page stays alive beneath the subfaction page and is used again after the
    // pop.
    QWidget* faction = tab(2)->topPage();
    ASSERT_TRUE(waitUntil([&] { return faction->findChild<DruFactionPage*>() != nullptr; }));

    // The last row is Southern Host, which the banner check below confirms.
    druReferencePagesTapRow(faction->findChildren<DruRow*>("druSubfactionRow").back());
    processEvents();
    ASSERT_EQ(tab(2)->topRouteName(), "/reference-detachment");
    QWidget* subfaction = tab(2)->topPage();
    // The page is looked up afresh on each try, because it may not exist yet when the route has
    // only just opened.
    ASSERT_TRUE(waitUntil([&] {
        auto* page = subfaction->findChild<DruSubfactionPage*>();
        return page && page->isLoaded();
    }));
    processEvents();
    EXPECT_EQ(subfaction->findChild<DruSubfactionPage*>()->faction(), QStringLiteral("Iron Court")) << "the route named the faction";
    EXPECT_EQ(labelText(subfaction, "druBannerName"), "Southern Host");

    // Returns to the same faction page, so its unit rows can be tapped without loading it again.
    tab(2)->pop();
    processEvents();
    druReferencePagesTapRow(faction->findChildren<DruRow*>("druUnitRow").front());
    processEvents();
    ASSERT_EQ(tab(2)->topRouteName(), "/reference-unit");
    QWidget* unit = tab(2)->topPage();
    ASSERT_TRUE(waitUntil([&] { return unit->findChild<DruUnitHero*>() != nullptr; }));
}

}  // namespace
}  // namespace tallyhorn::test
