// The Drumvale reference widgets: the styled switch and page colours, the start page with its
// faction cards, option rows, rule rows, the rules body with the combat section, the unit
// header, and the look the Reference tab takes for a Drumvale game.

#include "ui/drumvale/reference/dru_reference_accord.h"
#include "ui/drumvale/reference/dru_reference_look.h"

#include "app/reference/reference_game_selection.h"
#include "app/shell/app_controller.h"
#include "ui/drumvale/kit/dru_art_image.h"
#include "ui/drumvale/kit/dru_roll_chart.h"
#include "ui/drumvale/kit/dru_stat_icon.h"
#include "ui/drumvale/kit/dru_ui.h"
#include "ui/drumvale/reference/dru_ref_profiles.h"
#include "ui/theme/app_colors.h"

#include "../kit/dru_kit_fixture.h"

#include <QtWidgets/QLabel>

namespace tallyhorn::test {
namespace {

// Fixture with two registered games and Drumvale picked. Tests switch to the other game to see the
// Drumvale look give way.
class DruReferenceAccordTest : public DruKitTest {
protected:
    void SetUp() override {
        DruKitTest::SetUp();
        controller = registerController(QStringList{"wh40k-10e_main", QString::fromStdString(druSystem)});
        ReferenceGameSelection::pick(QString::fromStdString(druSystem));
    }
    void TearDown() override {
        ReferenceGameSelection::reset();
        // The hook and the companion look are static and stay installed after the test that set
        // them, so both are removed here whether or not the test used them.
        ReferenceLook::setStyledHook({});
        ReferenceLook::installCompanionLook(nullptr);
        DruKitTest::TearDown();
    }
    // Held as a member so that this reference to the controller lasts for the whole test.
    std::shared_ptr<AppController> controller;
};

Profile druReferenceAccordProfile(std::string name, std::string typeName, std::vector<Characteristic> characteristics) {
    Profile p;
    p.name = std::move(name);
    p.typeName = std::move(typeName);
    p.characteristics = std::move(characteristics);
    return p;
}

// Sends a full tap, press then release, near the row's top left corner. sendEvent delivers
// directly, so whatever the row does in its handlers is done when this returns.
void tapRow(QWidget* row) {
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(3, 3), row->mapToGlobal(QPointF(3, 3)), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(3, 3), row->mapToGlobal(QPointF(3, 3)), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(row, &press);
    QApplication::sendEvent(row, &release);
}

// The selection is asked at each call: picking another game changes the colours at once, back to
// the app's own.
TEST_F(DruReferenceAccordTest, StyledSwitchAndPageColours) {
    EXPECT_TRUE(druReferenceStyled());
    EXPECT_EQ(referencePageColor().rgba(), 0xFF060D14u);
    EXPECT_EQ(referenceSpinnerColor().rgba(), 0xFF56D2E6u);
    ReferenceGameSelection::pick("wh40k-10e_main");
    EXPECT_FALSE(druReferenceStyled());
    EXPECT_EQ(referencePageColor(), AppColors::primaryBackground());
    EXPECT_EQ(referenceSpinnerColor(), AppColors::primaryText());
}

TEST_F(DruReferenceAccordTest, StartPageOpensRulesAndFactions) {
    // The art service must be registered before the list is built, since the cards take their
    // accents and pictures from it.
    registerArt();
    std::vector<std::pair<QString, QString>> opened;
    auto* list = new DruFactionList({"Iron Court", "Wild Kin"}, true, "Rules",
                                    [&](const QString& route, const QString& arg) { opened.emplace_back(route, arg); });
    auto* window = host(list, 800);
    window->resize(800, 600);
    auto cards = list->findChildren<DruFactionCard*>();
    ASSERT_EQ(cards.size(), 2);
    tapRow(list->findChild<DruRow*>("druRulesRow"));
    cards[1]->tap();
    // The rules row opens its route with an empty argument, while a card passes its faction's
    // name, so the second card gives "Wild Kin".
    EXPECT_EQ(opened, (std::vector<std::pair<QString, QString>>{{"/reference-core-rules", ""}, {"/reference-faction", "Wild Kin"}}));
    // Iron Court's name is drawn in its accent.
    auto* name = cards[0]->findChild<QLabel*>("druFactionCardName");
    // The accent arrives after the card is built. The label is looked up again in each poll, so
    // the check still holds if the card replaces it meanwhile.
    ASSERT_TRUE(waitUntil([&] { return cards[0]->findChild<QLabel*>("druFactionCardName")->palette().color(QPalette::WindowText).rgba() == 0xFF5FD4E0u; }));
    Q_UNUSED(name);
    // Waits until no picture is still loading, or the screenshots could differ from run to run.
    ASSERT_TRUE(waitUntil([&] {
        for (auto* image : list->findChildren<DruArtImage*>())
            if (!image->isSettled()) return false;
        return true;
    }));
    processEvents(30);
    shoot(window, "dru_reference_factions_800");
    window->resize(1280, 600);
    processEvents(30);
    shoot(window, "dru_reference_factions_1280");

    // With the rules switched off the row is not built at all. The callback may be empty because
    // nothing is tapped.
    DruFactionList noRules({"Iron Court"}, false, "Rules", {});
    EXPECT_EQ(noRules.findChild<DruRow*>("druRulesRow"), nullptr);
}

// A row without profiles has nothing to unfold: it shows no icon and toggle leaves it closed.
// Points are put in capitals.
TEST_F(DruReferenceAccordTest, OptionRowsOpenOnlyWithProfiles) {
    DruOptionTile bare({"Horn", {}, QString("10 pts"), "", std::string("up-horn"), false});
    EXPECT_FALSE(bare.hasExpandIcon());
    bare.toggle();
    EXPECT_FALSE(bare.isOpen());
    EXPECT_EQ(bare.findChild<QLabel*>("druOptionPoints")->text(), "10 PTS");

    const Profile banner = druReferenceAccordProfile("Banner", "Upgrade", {Characteristic("Effect", "t", "Allies nearby fight on.")});
    // The blade is also named Banner, so in the cases below its type is what sets it apart from
    // the upgrade, not its name.
    const Profile blade = druReferenceAccordProfile("Banner", "Melee Weapon", {Characteristic("Martial", "t", "3")});
    struct {
        DruOptionTile::Input input;
        bool forced;
    } cases[] = {
        {{"Banner", {banner}, std::nullopt, "", std::string("up-banner"), false}, true},
        {{"Banner", {banner}, std::nullopt, "", std::nullopt, false}, false},
        {{"Banner", {blade}, std::nullopt, "", std::string("up-banner"), false}, false},
        {{"Banner", {banner, blade}, std::nullopt, "", std::string("up-banner"), false}, false},
        {{"Flag", {banner}, std::nullopt, "", std::string("up-banner"), false}, false},
    };
    // The plain layout is forced for an option with an id and a single profile that bears the
    // option's own name and is not a weapon. Each further case breaks one of these conditions: no
    // id, a weapon profile, two profiles, or another name.
    for (const auto& c : cases) EXPECT_EQ(DruOptionTile::forcedPlain(c.input), c.forced);

    // The last field starts the tile open. It is hosted before the checks because isVisible is
    // false for a child whose window is not shown.
    auto* tile = new DruOptionTile({"Banner", {banner}, QString("15 pts"), "Heroes only", std::string("up-banner"), true});
    host(tile);
    EXPECT_TRUE(tile->isOpen());
    EXPECT_TRUE(tile->body()->isVisible());
    // The first row found in the tile is its header; tapping it closes the body again.
    tapRow(tile->findChild<DruRow*>());
    EXPECT_FALSE(tile->isOpen());
    EXPECT_FALSE(tile->body()->isVisible());
    EXPECT_EQ(tile->body()->layout()->contentsMargins().left(), 62);
}

// The kind picks the leading mark: a stat gets its icon, an ability a framed box, and a keyword or
// an empty kind the diamond.
TEST_F(DruReferenceAccordTest, RuleRowsLeadByKindAndSplitTheirValue) {
    struct {
        RuleContainer c;
        const char* leading;  // class of what stands in the leading box's place
    } cases[] = {
        {{"martial", "Martial", "Stat", "**2D6 + Martial**\n\nSkill."}, "tallyhorn::DruStatIcon"},
        {{"Charge", "Charge", "Standard ability", "Move."}, "tallyhorn::DruFramed"},
        {{"x", "Hazard", "Keyword", "Text."}, "tallyhorn::DruDiamond"},
        {{"y", "Plain", "", "Text."}, "tallyhorn::DruDiamond"},
    };
    for (const auto& c : cases) {
        DruRuleTile tile(c.c, false, druSystem);
        const QString leading = tile.leading()->metaObject()->className();
        // The mark may be the leading widget itself or sit inside a wrapper, so both places are
        // searched. className gives the name with its namespace, which is why the table spells it
        // out.
        const bool direct = leading == c.leading;
        const QList<QWidget*> children = tile.leading()->findChildren<QWidget*>();
        const bool inside = std::any_of(children.begin(), children.end(),
                                        [&](QWidget* w) { return QString(w->metaObject()->className()) == c.leading; });
        EXPECT_TRUE(direct || inside) << c.c.title << " " << leading.toStdString();
        EXPECT_FALSE(tile.isOpen());
    }
    auto* tile = new DruRuleTile(cases[0].c, true, druSystem);
    host(tile);
    // The bold first line is taken out of the text and shown without its asterisks as the row's
    // value.
    EXPECT_EQ(tile->findChild<QLabel*>("druRuleValue")->text(), "2D6 + Martial");
    EXPECT_TRUE(tile->body()->isVisible());
    tile->toggle();
    EXPECT_FALSE(tile->body()->isVisible());
}

TEST_F(DruReferenceAccordTest, RulesBodyListsSectionsAndShowsCombat) {
    // Combat is put in straight after movement, so scoring moves down one place.
    const auto sections = DruRulesBody::withCombatSection({{"overview", "Overview", 0}, {"movement", "Movement", 1}, {"scoring", "Scoring", 2}});
    std::vector<std::string> ids;
    for (const auto& s : sections) ids.push_back(s.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"overview", "movement", "combat", "scoring"}));
    // Without a movement section combat goes to the front. A list that already has the id "combat"
    // keeps its size, even with another title.
    EXPECT_EQ(DruRulesBody::withCombatSection({{"overview", "Overview", 0}}).front().id, "combat");
    EXPECT_EQ(DruRulesBody::withCombatSection({{"combat", "Fighting", 0}}).size(), 1u);
    EXPECT_EQ(DruRulesBody::iconOf("combat"), "dice-5-outline");
    EXPECT_EQ(DruRulesBody::iconOf("anything"), "book-open-variant");

    std::vector<std::string> openedIds;
    // No section id means the list of sections is shown. The third row is the added combat
    // section, and tapping it reports its id like that of any other row.
    DruRulesBody root(std::nullopt, sections, {}, std::nullopt, false, [&](const RuleSection& s) { openedIds.push_back(s.id); });
    auto rows = root.findChildren<DruRow*>("druSectionRow");
    ASSERT_EQ(rows.size(), 4);
    tapRow(rows[2]);
    EXPECT_EQ(openedIds, std::vector<std::string>{"combat"});

    // The combat section has no containers here and still shows the roll chart.
    auto* combat = new DruRulesBody(std::string("combat"), {}, {}, std::nullopt, false, {});
    EXPECT_NE(combat->findChild<DruRollChart*>(), nullptr);
    delete combat;
    // A highlighted title opens the rule that bears it and leaves the others closed.
    DruRulesBody rules(std::string("overview"), {}, {{"a", "First", "Rule", "A."}, {"b", "Second", "Rule", "B."}}, QString("Second"), false, {});
    auto tiles = rules.findChildren<DruRuleTile*>();
    ASSERT_EQ(tiles.size(), 2);
    EXPECT_FALSE(tiles[0]->isOpen());
    EXPECT_TRUE(tiles[1]->isOpen());
}

TEST_F(DruReferenceAccordTest, UnitHeaderWithAndWithoutPortrait) {
    registerArt();
    // The picture is put in place before the header asks for it, under the same address that the
    // header is given below.
    pictures.bodies[artBase + "/units/captain-l.webp"] = pngBytes(QColor(0xf5, 0xa5, 0x24), QSize(200, 260));
    const Profile line = druReferenceAccordProfile("Captain", "Unit", {Characteristic("Martial", "t", "4"), Characteristic("Armor", "t", "3")});
    // Without a portrait address neither the picture block nor its dividing line is built.
    DruUnitHero bare({"captain", "Captain", "Iron Court", {}, "", std::nullopt, std::nullopt});
    EXPECT_EQ(bare.findChild<QWidget*>("druUnitPortraitBlock"), nullptr);
    EXPECT_EQ(bare.findChild<QWidget*>("druUnitPortraitRule"), nullptr);
    auto* hero = new DruUnitHero({"captain", "Captain", "Iron Court", {new DruChip("Hero", QColor::fromRgba(DruPalette::ink)),
                                                                       new DruChip("40 pts", QColor::fromRgba(DruPalette::amber))},
                                  "First into the breach.", line, artBase + "/units/captain-l.webp", 800});
    auto* window = host(new DruGamePage(hero), 800);
    window->resize(800, std::max(500, window->sizeHint().height()));
    EXPECT_NE(hero->findChild<QWidget*>("druUnitPortraitBlock"), nullptr);
    auto* portrait = hero->findChild<DruArtImage*>("druUnitPortrait");
    ASSERT_NE(portrait, nullptr);
    ASSERT_TRUE(waitUntil([&] { return portrait->showsPicture(); }));
    // The decode width is the last value given to the header, not the width of the picture, which
    // is 200 pixels.
    EXPECT_EQ(portrait->decodeWidth(), 800);
    // The unit's profile was passed along, so the header also carries a profile block.
    EXPECT_NE(hero->findChild<DruRefProfiles*>(), nullptr);
    processEvents(30);
    shoot(window, "dru_unit_hero_800");
}

// The look is installed once and follows the picked game from then on: after the switch the styled
// check turns false without a new install.
TEST_F(DruReferenceAccordTest, TheReferenceTabTakesTheLookForDrumvaleOnly) {
    installDruReferenceLook();
    EXPECT_TRUE(ReferenceLook::druReferenceStyled());
    EXPECT_EQ(ReferenceLook::current().pageColor().rgba(), 0xFF060D14u);
    // The list comes back without a parent, so the test owns it and the pointer deletes it.
    std::unique_ptr<QWidget> list(ReferenceLook::current().factionList({"Iron Court"}, true, "Rules", {}));
    EXPECT_NE(qobject_cast<DruFactionList*>(list.get()), nullptr);
    ReferenceGameSelection::pick("wh40k-10e_main");
    EXPECT_FALSE(ReferenceLook::druReferenceStyled());
    // For another game the look builds no list and returns null, so a caller has to check the
    // result.
    EXPECT_EQ(ReferenceLook::current().factionList({"Iron Court"}, true, "Rules", {}), nullptr);
}

}  // namespace
}  // namespace tallyhorn::test
