// The calculator's icons, choice rows and numbers on the kit's Drumvale system: what each icon
// shows with and without art, where an ability's picture is looked for, which row carries the
// mark, and the numbers behind their stat icons.

#include "ui/drumvale/calc/dru_calc_icons.h"
#include "ui/drumvale/calc/dru_calc_rows.h"
#include "ui/drumvale/calc/dru_calc_targets.h"
#include "ui/drumvale/kit/dru_art_image.h"
#include "ui/drumvale/kit/dru_stat_icon.h"
#include "ui/drumvale/kit/dru_ui.h"

#include "ui/drumvale/kit/dru_kit_fixture.h"
#include "ui/support/ui_test_support.h"

#include <QtWidgets/QLabel>
#include <nlohmann/json.hpp>

namespace tallyhorn::test {
namespace {

// Checks which picture or built-in figure the calculator shows, from the art index down to the
// finished rows. The fixture registers an art service and waits for its index; DruCalcIcons wraps
// that index, or none, and makes the icon widgets that choice rows, numbers and the target editor
// use. Addresses are checked through the resolvers without loading anything, whereas tests of
// shown pictures host the widgets in a window and wait. An index must be loaded before peek or the
// editor is used, since neither waits for one.
class DruCalcIconsTest : public DruKitTest {
protected:
    // The system's loaded index, through a registered art service.
    std::shared_ptr<const DruArtIndex> loadedIndex() {
        // Registers only when no service is there yet, so a test that has already called
        // registerArt keeps its own.
        if (!DruArtService::registered()) registerArt();
        return awaitValue(DruArtService::registered()->forSystem(druSystem));
    }

    // The name is what the row displays, while the key goes into the inner ability's name and
    // drives the picture lookup. A standard ability and one with an upgrade take different ways
    // through that lookup.
    static DruAttackerAbility ability(std::string name, std::string key, bool standard = false,
                                      std::optional<std::string> upgradeId = std::nullopt) {
        DruAttackerAbility a;
        a.name = std::move(name);
        a.ability.name = std::move(key);
        a.ability.standard = standard;
        a.upgradeId = std::move(upgradeId);
        return a;
    }

    static QString fallbackIconName(QWidget* icon) {
        auto* image = qobject_cast<DruArtImage*>(icon);
        // An empty result means there is no art image, no fallback widget, or a fallback without
        // an icon name, such as an empty square.
        if (!image || !image->options().fallback) return {};
        return image->options().fallback->property("iconName").toString();
    }
};

TEST_F(DruCalcIconsTest, WithoutAnArtIndexEveryIconFallsBack) {
    registerArt();  // a registered service with loaded art must not leak into a lookup without index
    loadedIndex();
    const DruCalcIcons icons(druSystem, nullptr);
    EXPECT_FALSE(icons.hasArt());
    EXPECT_FALSE(icons.hasStats());
    EXPECT_FALSE(icons.stats());
    // A stat without an icon gives null rather than a placeholder, so that callers can show the
    // stat's name instead.
    EXPECT_EQ(icons.stat("Martial"), nullptr);

    // The icons are made without a parent, so the test has to own them.
    std::unique_ptr<QWidget> melee(icons.attack(true));
    std::unique_ptr<QWidget> ranged(icons.attack(false, 22));
    // this-> is needed: the variable being declared already hides the helper of the same name
    // inside its own initializer.
    std::unique_ptr<QWidget> ability(icons.ability(this->ability("Warrior's Resolve", "warriors-resolve")));
    std::unique_ptr<QWidget> mode(icons.abilityMode());
    for (QWidget* w : {melee.get(), ranged.get(), ability.get(), mode.get()}) {
        auto* image = qobject_cast<DruArtImage*>(w);
        ASSERT_TRUE(image);
        // With no index there is nothing to load, so the image is settled at once, without any
        // waiting.
        EXPECT_TRUE(image->isSettled());
        EXPECT_FALSE(image->shownFile());
    }
    EXPECT_EQ(fallbackIconName(melee.get()), "karate");
    EXPECT_EQ(fallbackIconName(ranged.get()), "crosshairs-gps");
    EXPECT_EQ(melee->toolTip(), "Melee");
    EXPECT_EQ(ranged->toolTip(), "Ranged");
    EXPECT_EQ(melee->sizeHint(), QSize(28, 28));
    // The second argument of attack() is the side of the square; left out, it is 28.
    EXPECT_EQ(ranged->sizeHint(), QSize(22, 22));
    // The ability's fallback is an empty square; the mode's a sparkle.
    EXPECT_EQ(ability->sizeHint(), QSize(38, 38));
    EXPECT_TRUE(fallbackIconName(ability.get()).isEmpty());
    EXPECT_EQ(fallbackIconName(mode.get()), "creation");
    EXPECT_EQ(qobject_cast<DruArtImage*>(mode.get())->options().tint->rgba(), 0xFF56D2E6u);
}

TEST_F(DruCalcIconsTest, OnlySecureStatLinksWithAHostCount) {
    const auto art = [](const char* json) {
        return std::make_shared<const DruArtIndex>(DruArt::fromJson(nlohmann::ordered_json::parse(json)), std::nullopt);
    };
    // Two links that must be refused: one is plain http, the other has the right scheme but no
    // host. The index itself still counts as art, so hasArt does not imply hasStats.
    const DruCalcIcons insecure(druSystem, art(R"({"stats": {"martial": {"icon": "http://art.test/m.png"}, "aim": {"icon": "https://"}}})"));
    EXPECT_TRUE(insecure.hasArt());
    EXPECT_FALSE(insecure.hasStats());
    // An empty function rather than one that always returns null, so a caller can test once
    // whether any stat has an icon.
    EXPECT_FALSE(insecure.stats());
    EXPECT_EQ(insecure.stat("Martial"), nullptr);

    // A stat with a blank and a trailing star finds martial's icon; Aim's link is not a link.
    const DruCalcIcons icons(druSystem, loadedIndex());
    EXPECT_TRUE(icons.hasStats());
    std::unique_ptr<QWidget> martial(icons.stat(" Martial*", 16));
    ASSERT_TRUE(martial);
    auto* statIcon = qobject_cast<DruStatIcon*>(martial.get());
    ASSERT_TRUE(statIcon);
    // The label is the cleaned name, without the blank and the star.
    EXPECT_EQ(statIcon->label(), "Martial");
    EXPECT_EQ(statIcon->image()->options().width, 16);
    EXPECT_EQ(statIcon->image()->options().tint->rgba(), 0xFF56D2E6u);
    // The resolver takes the index and returns the address, which lets the lookup be checked
    // without a download.
    EXPECT_EQ(statIcon->image()->options().resolver(*icons.art()), artBase + "/stats/martial.png");
    EXPECT_EQ(icons.stat("Aim"), nullptr);
    // The facts lookup makes the default size and adopts the icon.
    QWidget parent;
    // Called with a label and a parent; the returned icon belongs to that parent, so it is not
    // deleted here.
    QWidget* armor = icons.stats()("Armor", &parent);
    ASSERT_TRUE(armor);
    EXPECT_EQ(armor->parent(), &parent);
    EXPECT_EQ(qobject_cast<DruStatIcon*>(armor)->image()->options().width, 18);
    // A stat the index has no icon for still gives null, even though the lookup function itself
    // exists.
    EXPECT_EQ(icons.stats()("Dodge", &parent), nullptr);
}

// A standard ability is looked up by its key and nowhere else. Any other one tries the given
// faction, then the faction in front of the slash in its key, then any faction in file order, then
// its upgrade, and ends at the resonance icon. A link that cannot be used counts as not found, so
// the search goes on.
TEST_F(DruCalcIconsTest, AbilityPicturesAreLookedForInOrder) {
    const auto index = loadedIndex();
    const std::string base = artBase;
    struct Case {
        const char* what;
        DruAttackerAbility ability;
        std::optional<std::string> factionKey;
        std::optional<std::string> address;
    } cases[] = {
        {"standard, by its key", ability("Charge", "Charge", true), "iron", base + "/abilities/charge.png"},
        // No standard icon: nothing else is tried, though every later step would find one.
        {"standard without icon", ability("Warrior's Resolve", "warriors-resolve", true, "up-banner"), "iron", std::nullopt},
        {"the lookup's faction", ability("Warrior's Resolve", "warriors-resolve"), "iron", base + "/abilities/iron-resolve.png"},
        {"the key's faction", ability("Warrior's Resolve", "iron/warriors-resolve"), std::nullopt, base + "/abilities/iron-resolve.png"},
        {"any faction, first in the file", ability("Warrior's Resolve", "warriors-resolve"), std::nullopt,
         base + "/abilities/wild-resolve.png"},
        {"an unusable faction link, then the upgrade", ability("Shield Wall", "shield-wall", false, "up-banner"), "iron",
         base + "/upgrades/banner.png"},
        {"the fallback", ability("Pounce", "wilds/pounce", false, "up-horn"), std::nullopt, base + "/stats/resonance.png"},
    };
    // The lookup is static and takes the index and faction key directly, so the order can be
    // checked without a widget.
    for (const Case& c : cases) EXPECT_EQ(DruCalcIcons::abilityAddress(*index, c.ability, c.factionKey), c.address) << c.what;

    // The view asks with the lookup's faction key, and shows the picture it finds.
    const DruCalcIcons icons(druSystem, index, "iron");
    std::unique_ptr<QWidget> view(icons.ability(ability("Warrior's Resolve", "warriors-resolve")));
    auto* image = qobject_cast<DruArtImage*>(view.get());
    ASSERT_TRUE(image);
    EXPECT_EQ(image->options().resolver(*index), base + "/abilities/iron-resolve.png");
    auto* banner = qobject_cast<DruArtImage*>(icons.ability(ability("Shield Wall", "shield-wall", false, "up-banner")));
    // Unlike the resolver checks, a picture that is really shown needs the widget in a window and
    // time to load.
    host(banner);
    ASSERT_TRUE(waitUntil([&] { return banner->showsPicture(); }));
    EXPECT_EQ(banner->sizeHint(), QSize(38, 38));
}

TEST_F(DruCalcIconsTest, AttackAndModeIconsShowTheirPictureOrTheBuiltInOne) {
    const auto index = loadedIndex();
    pictures.bodies[artBase + "/attacks/ranged.png"] = pngBytes(Qt::white);  // no melee picture is served
    const DruCalcIcons icons(druSystem, index);
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    auto* melee = qobject_cast<DruArtImage*>(icons.attack(true));
    auto* ranged = qobject_cast<DruArtImage*>(icons.attack(false));
    auto* mode = qobject_cast<DruArtImage*>(icons.abilityMode());
    for (QWidget* w : {static_cast<QWidget*>(melee), static_cast<QWidget*>(ranged), static_cast<QWidget*>(mode)}) layout->addWidget(w);
    host(row);
    // The melee icon is only waited for until it settles, since its load ends without a picture;
    // waiting for a picture would run into the timeout.
    ASSERT_TRUE(waitUntil([&] { return melee->isSettled() && ranged->showsPicture() && mode->showsPicture(); }));
    EXPECT_FALSE(melee->showsPicture());
    EXPECT_TRUE(melee->options().fallback->isVisible());
    EXPECT_EQ(fallbackIconName(melee), "karate");
    // The built-in figure is 80 % of the square.
    EXPECT_EQ(qobject_cast<QLabel*>(melee->options().fallback)->pixmap().deviceIndependentSize().toSize(), QSize(22, 22));
    // The mode's picture is the resonance icon, the same one abilities fall back to.
    EXPECT_EQ(mode->options().resolver(*index), artBase + "/stats/resonance.png");
}

TEST_F(DruCalcIconsTest, PeekUsesOnlyWhatIsLoadedForADrumvaleSystem) {
    EXPECT_FALSE(DruCalcIcons::peek(druSystem).hasArt());  // no service yet
    auto& service = registerArt();
    EXPECT_FALSE(DruCalcIcons::peek(druSystem).hasArt());  // not loaded yet: nothing is awaited
    awaitValue(service.forSystem(druSystem));
    // The other system is loaded too, so its lack of art below cannot be put down to an index that
    // has not arrived.
    awaitValue(service.forSystem(std::string("wh40k-10e_main")));
    const DruCalcIcons peeked = DruCalcIcons::peek(druSystem);
    EXPECT_TRUE(peeked.hasStats());
    // Peek knows the system but no faction, so lookups through it rely on the key's own prefix or
    // on any faction.
    EXPECT_FALSE(peeked.factionKey());
    const DruCalcIcons other = DruCalcIcons::peek("wh40k-10e_main");
    EXPECT_FALSE(other.hasArt());
    std::unique_ptr<QWidget> melee(other.attack(true));
    // Attack icons still work without art: the built-in figure is shown, whereas stat() gives
    // null.
    EXPECT_EQ(fallbackIconName(melee.get()), "karate");
    EXPECT_EQ(other.stat("Martial"), nullptr);
}

TEST_F(DruCalcIconsTest, TheTargetEditorLeadsItsStatsWithTheLoadedIcons) {
    // Must come before the editor is built, since the editor takes the icons loaded at that
    // moment.
    loadedIndex();
    DruCalcTargetEditor editor(std::nullopt, druSystem);
    // The flag tells whether an icon is expected; dodge has none in this index, as the null lookup
    // for it in the stat link test shows.
    for (const auto& [id, icon] : std::vector<std::pair<const char*, bool>>{
             {"dru-calc-target-martial", true}, {"dru-calc-target-armor", true}, {"dru-calc-target-dodge", false},
             {"dru-calc-target-points", false}}) {
        auto* stepper = editor.findChild<QWidget*>(id);
        ASSERT_TRUE(stepper) << id;
        EXPECT_EQ(stepper->findChild<DruStatIcon*>() != nullptr, icon) << id;
        EXPECT_TRUE(stepper->findChild<QLabel*>("label")) << id;  // the label stays
    }
    // Another game's editor has no icons at all.
    DruCalcTargetEditor other(std::nullopt, "wh40k-10e_main");
    EXPECT_FALSE(other.findChild<DruStatIcon*>());
}

// The mark needs both a chosen row and several to choose from: a single chosen row stays unmarked,
// because there is nothing to tell it apart from. The selected property follows the choice alone.
TEST_F(DruCalcIconsTest, OnlyTheChoiceAmongSeveralIsMarked) {
    struct Case {
        bool chosen, several, marked;
    } cases[] = {{true, true, true}, {true, false, false}, {false, true, false}, {false, false, false}};
    for (const Case& c : cases) {
        int taps = 0;
        DruCalcChoiceRow::Options o;
        o.chosen = c.chosen;
        o.several = c.several;
        o.onTap = [&taps] { ++taps; };
        auto* row = new DruCalcChoiceRow("Spear", o);
        QWidget* window = host(row);
        EXPECT_EQ(row->isMarked(), c.marked);
        EXPECT_EQ(row->property("selected").toBool(), c.chosen);
        EXPECT_EQ(row->findChild<DruDiamond*>("dru-calc-choice-mark") != nullptr, c.marked);
        // One tap area, chosen or not.
        sendMouse(row, QEvent::MouseButtonPress, row->rect().center(), Qt::LeftButton, Qt::LeftButton);
        sendMouse(row, QEvent::MouseButtonRelease, row->rect().center(), Qt::LeftButton, Qt::NoButton);
        EXPECT_EQ(taps, 1);
        // Deleted within the round, while the tap counter that the row's callback refers to still
        // exists.
        delete window;
    }
}

TEST_F(DruCalcIconsTest, ARowShowsItsNumbersInPlaceOfItsSubtitle) {
    const DruCalcIcons icons(druSystem, loadedIndex());
    DruCalcChoiceRow::Options plain;
    plain.subtitle = "Attacks 2 · Damage 1";
    plain.note = "Reach, Brutal";
    // The leading icon and the extra view are handed over to the row, which becomes their parent,
    // so the test does not delete them.
    plain.leading = icons.attack(true);
    auto* extra = new QLabel("extra");
    extra->setObjectName("extra-view");
    plain.extra = extra;
    auto* column = new QWidget;
    auto* layout = new QVBoxLayout(column);
    auto* withSubtitle = new DruCalcChoiceRow("Pike", plain);
    layout->addWidget(withSubtitle);
    DruCalcChoiceRow::Options numbered;
    numbered.subtitle = "Attacks 2 · Damage 1";
    // The subtitle is set as well, to show that the numbers win over it when both are given.
    numbered.numbers = new DruCalcNumbers(icons, {{"Attacks", "2"}, {"Damage", "1"}});
    auto* withNumbers = new DruCalcChoiceRow("Bow", numbered);
    layout->addWidget(withNumbers);
    host(column);
    auto* subtitle = withSubtitle->findChild<QLabel*>("subtitle");
    ASSERT_TRUE(subtitle);
    // The subtitle is displayed in capitals, whereas the note keeps its spelling.
    EXPECT_EQ(subtitle->text(), "ATTACKS 2 · DAMAGE 1");
    EXPECT_EQ(withSubtitle->findChild<QLabel*>("note")->text(), "Reach, Brutal");
    EXPECT_TRUE(withSubtitle->findChild<DruArtImage*>("dru-calc-attack-melee"));
    EXPECT_EQ(extra->parentWidget(), withSubtitle);
    // Compared by position, which is settled only after the column has been hosted: the extra view
    // sits below the note.
    EXPECT_GT(extra->y(), withSubtitle->findChild<QLabel*>("note")->y());
    EXPECT_FALSE(withNumbers->findChild<QLabel*>("subtitle"));
    EXPECT_FALSE(withNumbers->findChild<QLabel*>("note"));
    EXPECT_TRUE(withNumbers->findChild<DruCalcNumbers*>("dru-calc-numbers"));
}

// Martial and "Armor*" have art and show an icon without a name; Dodge and Health have none and
// show their name in capitals without an icon. The object name keeps the label as given, star
// included.
TEST_F(DruCalcIconsTest, NumbersStandBehindTheirIconOrTheirName) {
    const DruCalcIcons icons(druSystem, loadedIndex());
    auto* numbers = new DruCalcNumbers(icons, {{"Martial", "4"}, {"Dodge", "2"}, {"Armor*", "3"}, {"Health", "12"}});
    // 600 is wide enough for the four pairs to stand on one line, which the position checks below
    // depend on.
    QWidget* window = host(numbers, 600);
    struct Expect {
        const char* label;
        const char* shownName;  // empty: the stat icon
        const char* value;
    } expected[] = {{"Martial", "", "4"}, {"Dodge", "DODGE", "2"}, {"Armor*", "", "3"}, {"Health", "HEALTH", "12"}};
    int nextX = 0;
    for (const Expect& e : expected) {
        auto* pair = numbers->findChild<QWidget*>(QStringLiteral("number-") + e.label);
        ASSERT_TRUE(pair) << e.label;
        auto* icon = pair->findChild<DruStatIcon*>();
        auto* name = pair->findChild<QLabel*>("label");
        // An empty shownName marks the pairs that should carry an icon, so exactly one of icon and
        // name is expected.
        if (*e.shownName) {
            EXPECT_FALSE(icon) << e.label;
            ASSERT_TRUE(name) << e.label;
            EXPECT_EQ(name->text(), e.shownName);
        } else {
            ASSERT_TRUE(icon) << e.label;
            EXPECT_FALSE(name) << e.label;
            EXPECT_EQ(icon->image()->options().width, 15);
        }
        EXPECT_EQ(pair->findChild<QLabel*>("value")->text(), e.value);
        // One line at this width, in the map's order, 12 apart.
        EXPECT_EQ(pair->x(), nextX) << e.label;
        EXPECT_EQ(pair->y(), 0) << e.label;
        // The next pair starts where this one ends plus the gap of 12, so a wrong width or order
        // shows up at the following pair.
        nextX = pair->x() + pair->width() + 12;
    }
    // The hinted height must be the height for the hinted width, or a layout that asks for one and
    // then the other would get two different answers.
    EXPECT_EQ(numbers->sizeHint().height(), numbers->heightForWidth(numbers->sizeHint().width()));
    EXPECT_GT(numbers->heightForWidth(60), numbers->sizeHint().height());  // wraps when narrow
    delete window;
}

}  // namespace
}  // namespace tallyhorn::test
