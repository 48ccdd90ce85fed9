// The Drumvale unit profiles: short and blank values, the four forms, melee and ranged weapon
// rows, facts and texts of ability blocks, keyword chips, the header profile, ability icons.

#include "ui/drumvale/kit/dru_profiles.h"

#include "ui/drumvale/kit/dru_art_image.h"
#include "ui/drumvale/kit/dru_ui.h"

#include "dru_kit_fixture.h"

#include "ui/drumvale/kit/dru_tap_area.h"

#include <QtGui/QFontMetricsF>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <nlohmann/json.hpp>

namespace tallyhorn::test {
namespace {

// Checks how a profile's characteristics become what the player sees. The first tests call the
// static helpers directly: they judge a single value, choose a form for the whole profile, and
// sort an ability's values into facts, texts and keyword chips. The later tests build the whole
// widget, where these decisions come together, and find its parts by object name. Stat icons link
// the two halves, because the form depends on whether the art knows the stats, so the art has to
// be loaded before a body that should use them.
class DruProfilesTest : public DruKitTest {};

// The second argument is the same for every stat, as no check here depends on it. The modified
// flag marks the whole value; single keywords are marked through modifiedTokens instead.
Characteristic stat(std::string name, std::string value, bool modified = false) {
    Characteristic c(std::move(name), "t", std::move(value), modified);
    return c;
}

// Sets only the fields the tests read and leaves the others at their defaults.
Profile profile(std::string name, std::string typeName, std::vector<Characteristic> characteristics) {
    Profile p;
    p.name = std::move(name);
    p.typeName = std::move(typeName);
    p.characteristics = std::move(characteristics);
    return p;
}

// With 46 characters this is far over the limit of 14 for a short value, so it always counts as
// running text.
const std::string longText = "Strikes twice when the unit charged this turn.";

// Values are trimmed before they are judged or shown, and a modified one gets a star, so " 4 "
// becomes "4*". Empty text and a lone dash are both blank, are shown as a dash and still count as
// short. The limit lies at 14 characters: 14 are short, 15 are not. A line break or the name
// Keywords rules a value out however few characters it has.
TEST_F(DruProfilesTest, ShortBlankAndShownValues) {
    struct {
        Characteristic c;
        bool blank, isShort;
        QString shown;
    } cases[] = {
        {stat("Martial", "3"), false, true, "3"},
        {stat("Martial", " 4 ", true), false, true, "4*"},
        {stat("Aim", " - "), true, true, "-"},
        {stat("Aim", ""), true, true, "-"},
        {stat("Range", "12345678901234"), false, true, "12345678901234"},
        {stat("Range", "123456789012345"), false, false, "123456789012345"},
        {stat("Note", "two\nlines"), false, false, "two\nlines"},
        {stat("Keywords", "Infantry"), false, false, "Infantry"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DruProfiles::isBlank(c.c), c.blank) << c.c.value;
        EXPECT_EQ(DruProfiles::isShort(c.c), c.isShort) << c.c.value;
        EXPECT_EQ(DruProfiles::shownValue(c.c), c.shown) << c.c.value;
    }
}

TEST_F(DruProfilesTest, FormsWithAndWithoutStatIcons) {
    // Stands in for the art: it says which stats have an icon. Dodge is left out on purpose, so
    // that one unknown stat can be tested beside a known one.
    const std::function<bool(const QString&)> icons = [](const QString& n) { return n == "Martial" || n == "Armor" || n == "Range"; };
    using Form = DruProfiles::Form;
    // One stat without an icon is enough to lose the icon form: Martial with Armor gives a stat
    // line, Martial with Dodge gives labelled cells. Without icons the spear falls back to
    // labelled cells too, but the shield falls back to an ability block. A profile holding only
    // keywords has no values to line up and is an ability block either way.
    struct {
        Profile p;
        Form withIcons, withoutIcons;
    } cases[] = {
        {profile("Spearmen", "Unit", {stat("Martial", "3"), stat("Armor", "2")}), Form::statLine, Form::labelledCells},
        {profile("Spearmen", "Unit", {stat("Martial", "3"), stat("Dodge", "2")}), Form::labelledCells, Form::labelledCells},
        {profile("Spear", "Melee Weapons", {stat("Range", "Melee"), stat("Martial", "3")}), Form::weaponRow, Form::labelledCells},
        // A weapon that is not stat-like is labelled cells even with no short value.
        {profile("Long Spear", "Weapon", {stat("Rule", longText)}), Form::labelledCells, Form::labelledCells},
        {profile("Charge", "Ability", {stat("Effect", longText)}), Form::abilityBlock, Form::abilityBlock},
        {profile("Charge", "Ability", {stat("Timing", "Action"), stat("Effect", longText)}), Form::abilityBlock, Form::abilityBlock},
        {profile("Shield", "Wargear", {stat("Armor", "1")}), Form::statLine, Form::abilityBlock},
        {profile("Shield", "Wargear", {stat("Dodge", "1")}), Form::abilityBlock, Form::abilityBlock},
        {profile("Blank", "Unit", {stat("Keywords", "Infantry")}), Form::abilityBlock, Form::abilityBlock},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DruProfiles::formOf(c.p, &icons), c.withIcons) << c.p.name << " " << c.p.typeName;
        // A null pointer means that no icons are known at all, as when there is no art.
        EXPECT_EQ(DruProfiles::formOf(c.p, nullptr), c.withoutIcons) << c.p.name << " " << c.p.typeName;
    }
}

// Either sign is enough. The type name decides the first case although its range is 6, and in the
// second the range is compared after trimming and without regard to case.
TEST_F(DruProfilesTest, MeleeByTypeOrRange) {
    EXPECT_TRUE(DruProfiles::isMelee(profile("a", "Melee Weapon", {stat("Range", "6")})));
    EXPECT_TRUE(DruProfiles::isMelee(profile("a", "Weapon", {stat("Range", " MELEE ")})));
    EXPECT_FALSE(DruProfiles::isMelee(profile("a", "Weapon", {stat("Range", "12")})));
    // A range too long to be short cannot make the weapon melee.
    EXPECT_FALSE(DruProfiles::isMelee(profile("a", "Weapon", {stat("Range", "melee          x")})));
}

TEST_F(DruProfilesTest, FactsTextsAndChipsOfAnAbility) {
    // One characteristic for each way of sorting. Short values become facts, the long one a text,
    // the dash is dropped, and Keywords goes to the chips alone. A value that repeats the
    // profile's name is still a fact. Both lists keep the order of the profile.
    Profile p = profile("Shield Bash", "Ability",
                        {stat("Timing", " Stance Break "), stat("Essence", "2"), stat("Cost", "1"), stat("Blank", "-"),
                         stat("Effect", longText), stat("Name again", "Shield Bash"), stat("Keywords", "Infantry, , Brave ,Loud")});
    // The last characteristic is Keywords. Only this one word is marked as modified, so the star
    // must appear on its chip and not on its neighbours.
    p.characteristics.back().modifiedTokens = {"Brave"};
    std::vector<std::string> facts, texts;
    for (const auto* c : DruProfiles::factsOf(p)) facts.push_back(c->name);
    for (const auto* c : DruProfiles::textsOf(p)) texts.push_back(c->name);
    EXPECT_EQ(facts, (std::vector<std::string>{"Timing", "Essence", "Cost", "Name again"}));
    EXPECT_EQ(texts, (std::vector<std::string>{"Effect"}));

    // A timing is labelled by its value alone, trimmed and in capitals. Its term is "timing-" plus
    // the value in lower case, with the inner space kept, while the title keeps the original
    // spelling.
    const auto timing = DruProfiles::factOf(p.characteristics[0]);
    EXPECT_EQ(timing.label, "STANCE BREAK");
    EXPECT_EQ(timing.term, "timing-stance break");
    EXPECT_EQ(timing.title, QString("Stance Break"));
    EXPECT_EQ(timing.colour, 0xFF56D2E6u);
    // Essence puts the number first, "2 ESSENCE", whereas an ordinary fact such as the cost puts
    // the name first, "COST 1".
    const auto essence = DruProfiles::factOf(p.characteristics[1]);
    EXPECT_EQ(essence.label, "2 ESSENCE");
    EXPECT_EQ(essence.term, "Essence");
    EXPECT_EQ(essence.colour, 0xFFAA78FFu);
    EXPECT_EQ(DruProfiles::factOf(p.characteristics[2]).label, "COST 1");

    const auto chips = DruProfiles::keywordChipsOf(p);
    // The text splits at its commas into four pieces. One is blank and dropped, which leaves three
    // trimmed keywords.
    ASSERT_EQ(chips.size(), 3u);
    EXPECT_EQ(chips[0], (std::pair<QString, QString>{"Infantry", "Infantry"}));
    // The first half of the pair is shown, the second is looked up. The star belongs only to the
    // first, or the lookup would search for a word that does not exist.
    EXPECT_EQ(chips[1], (std::pair<QString, QString>{"Brave*", "Brave"}));
    EXPECT_EQ(chips[2], (std::pair<QString, QString>{"Loud", "Loud"}));
    EXPECT_TRUE(DruProfiles::keywordChipsOf(profile("x", "Unit", {stat("Keywords", " - ")})).empty());
}

TEST_F(DruProfilesTest, AbilityIconsFallBackFromFactionToUpgradeToResonance) {
    // Built straight from the fixture's JSON, so this test needs neither the service nor any
    // waiting.
    const DruArtIndex index(DruArt::fromJson(nlohmann::ordered_json::parse(drumvale::artJson(artBase))),
                            DruForceKeys::fromJson(nlohmann::ordered_json::parse(drumvale::kIdsJson),
                                                   nlohmann::ordered_json::parse(drumvale::kGameJson)));
    const Profile resolve = profile("Warrior's Resolve", "Ability", {});
    const Profile other = profile("Unknown Gift", "Ability", {});
    const Profile gear = profile("Shield", "Wargear", {});
    // The same ability name has a picture in two factions. Naming the faction picks its own;
    // without one, the next check expects the other faction's picture.
    EXPECT_EQ(DruProfiles::abilityIconOf(index, resolve, std::string("Iron Court"), std::nullopt), artBase + "/abilities/iron-resolve.png");
    EXPECT_EQ(DruProfiles::abilityIconOf(index, resolve, std::nullopt, std::nullopt), artBase + "/abilities/wild-resolve.png");
    // No faction has a picture for this name, so the upgrade's picture is used, and with no
    // upgrade either, the resonance icon.
    EXPECT_EQ(DruProfiles::abilityIconOf(index, other, std::string("Iron Court"), std::string("up-banner")), artBase + "/upgrades/banner.png");
    EXPECT_EQ(DruProfiles::abilityIconOf(index, other, std::nullopt, std::string("up-banner")), artBase + "/upgrades/banner.png");
    EXPECT_EQ(DruProfiles::abilityIconOf(index, other, std::nullopt, std::nullopt), artBase + "/stats/resonance.png");
    // Wargear has a picture of its own and does not end at the resonance icon, although its name
    // matches no ability here.
    EXPECT_EQ(DruProfiles::abilityIconOf(index, gear, std::string("Iron Court"), std::nullopt), artBase + "/wargear.png");
}

TEST_F(DruProfilesTest, TheBodyShowsEachFormAndCallsBack) {
    auto& service = registerArt();
    // Waits for the index before the body is built, so that the stat icons are known when the
    // forms are chosen. Without them the weapons would be labelled cells.
    awaitValue(service.forSystem(druSystem));
    const Profile unit = profile("Spearmen", "Unit", {stat("Martial", "3"), stat("Armor", "2", true)});
    // Deliberately out of order: the body is expected to put the unit first, then the weapons,
    // then the ability.
    const std::vector<Profile> profiles = {
        profile("Counter", "Ability", {stat("Timing", "Reaction"), stat("Effect", longText), stat("Keywords", "Brave")}),
        profile("Spear", "Melee Weapons", {stat("Martial", "4"), stat("Armor", "1"), stat("Keywords", "Reach")}),
        unit,
        profile("Bow", "Ranged Weapons", {stat("Martial", "2")}),
    };
    // The callbacks write into these by reference, so each tap can be checked right after its
    // event is sent.
    std::vector<QString> terms, keywords;
    DruProfiles::Options options;
    options.gameSystemId = druSystem;
    options.faction = std::string("Iron Court");
    options.headerProfile = unit;
    options.onTerm = [&](const QString& t) { terms.push_back(t); };
    options.onKeyword = [&](const QString& k) { keywords.push_back(k); };
    // An empty result leaves the name as it is. Only the bow gets an addition and becomes "Bow
    // (x2)".
    options.nameSuffix = [](const Profile& p) -> std::optional<QString> {
        if (p.name == "Bow") return QString(" (x2)");
        return std::nullopt;
    };
    auto* body = new DruProfiles(profiles, options);
    auto* window = host(new DruGamePage(body), 520);
    window->resize(520, std::max(400, window->sizeHint().height()));
    using Form = DruProfiles::Form;
    // Given as ability, spear, unit, bow; shown as unit, spear, bow, ability. The two weapons keep
    // their order within their group.
    EXPECT_EQ(body->forms(), (std::vector<Form>{Form::statLine, Form::weaponRow, Form::weaponRow, Form::abilityBlock}));

    // The header profile's name is not repeated; weapon rows always name themselves.
    QStringList names;
    for (auto* l : body->findChildren<QLabel*>("druProfileName")) names << l->text();
    EXPECT_EQ(names, (QStringList{"Spear", "Bow (x2)", "Counter"}));
    QStringList kinds;
    for (auto* l : body->findChildren<QLabel*>("druWeaponKind")) kinds << l->text();
    EXPECT_EQ(kinds, (QStringList{"MELEE", "RANGED"}));
    // The unit's two cells, the spear's two and the bow's one.
    EXPECT_EQ(body->findChildren<QWidget*>("druValueCell").size(), 5);

    // The stat line comes first, so the first cell is the unit's Martial, the term expected below.
    auto* cell = body->findChildren<QWidget*>("druValueCell").front();
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(2, 2), cell->mapToGlobal(QPointF(2, 2)), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    // Sent directly, so the callback has run when the call returns. A release inside the widget is
    // enough to count as a tap; no press comes before it.
    QApplication::sendEvent(cell, &release);
    EXPECT_EQ(terms, (std::vector<QString>{"Martial"}));
    auto* chip = body->findChildren<DruChip*>().front();
    // The same event serves again, as its local position (2, 2) also lies inside the chip. One tap
    // must give exactly one call.
    QApplication::sendEvent(chip, &release);
    EXPECT_EQ(keywords.size(), 1u);
    // The icons load on their own time, so the picture below is taken only once all of them have
    // settled.
    ASSERT_TRUE(waitUntil([&] {
        for (auto* image : body->findChildren<DruArtImage*>())
            if (!image->isSettled()) return false;
        return true;
    }));
    processEvents(30);
    shoot(window, "dru_profiles");
}

TEST_F(DruProfilesTest, WithoutArtWeaponsShowAsLabelledCells) {
    // The weapon is given first, yet the values below start with the unit's: the order of the
    // groups does not depend on the art.
    const std::vector<Profile> profiles = {profile("Spear", "Melee Weapons", {stat("Range", "Melee"), stat("Martial", "4")}),
                                           profile("Spearmen", "Unit", {stat("Martial", "3"), stat("Aim", "-")})};
    DruProfiles::Options options;
    options.gameSystemId = druSystem;
    options.onTerm = [](const QString&) {};
    DruProfiles body(profiles, options);
    using Form = DruProfiles::Form;
    EXPECT_EQ(body.forms(), (std::vector<Form>{Form::labelledCells, Form::labelledCells}));
    QStringList values;
    for (auto* l : body.findChildren<QLabel*>("druCellValue")) values << l->text();
    // The blank Aim keeps its cell and shows a dash, so a missing value does not shift the others.
    // The range appears as plain text, since labelled cells show every value.
    EXPECT_EQ(values, (QStringList{"3", "-", "Melee", "4"}));
    EXPECT_TRUE(body.findChildren<QWidget*>("druKeywordChips").isEmpty());
}

// Long stat names in the fixed-width cells ("DURABILITY" beside "ARMOR") are drawn small enough to
// fit their cell, so neighbours never run together.
TEST_F(DruProfilesTest, CellNamesFitTheirCells) {
    // Durability has twice as many letters as Armor, so in cells of equal width it is the name
    // that must shrink.
    const std::vector<Profile> profiles = {
        profile("Spearmen", "Unit", {stat("Durability", "3"), stat("Armor", "2"), stat("Health", "5"), stat("Martial", "4")})};
    DruProfiles::Options options;
    options.gameSystemId = druSystem;
    DruProfiles body(profiles, options);
    // The captions get their widths from the layout, so the body is sized, shown and given a turn
    // of the event loop before anything is measured.
    body.resize(600, 400);
    body.show();
    QApplication::processEvents();
    const auto captions = body.findChildren<DruFittedLine*>("druCellName");
    // Stops the test if captions are missing, because the loop below would pass on an empty list
    // without checking anything.
    ASSERT_EQ(captions.size(), 4);
    for (DruFittedLine* caption : captions) {
        ASSERT_GT(caption->width(), 0);
        // Measured with the font the caption has fitted to its width, not the one it was given,
        // since the fitted one decides whether the name stays inside its cell.
        EXPECT_LE(QFontMetricsF(caption->fittedFont()).horizontalAdvance(caption->text()), caption->width()) << caption->text().toStdString();
    }
}

}  // namespace
}  // namespace tallyhorn::test
