// The texts of the calculator's results: origins, keywords, points, figures, unit search and
// the target editor's save.

#include "ui/drumvale/calc/dru_calc_figures.h"
#include "ui/drumvale/calc/dru_calc_widgets.h"

#include <gtest/gtest.h>

namespace tallyhorn {
namespace {

// Checks the plain functions that turn targets, plans and distributions into the texts and figures
// of the calculator, without building a widget. Small factories supply a target of any kind, a
// rolled or fixed event, and a picked target with untidy keywords. Figures flow from a plan
// through its distribution into a breakdown, and from there into rows of label and text. The
// editor tests go the other way: DruTargetEdit::from unpacks a target, the test changes the edit,
// and druSavedTarget decides whether the target keeps its identity.
DruCalcTarget druCalcFiguresTarget(DruCalcTargetKind kind, std::optional<std::string> category = std::nullopt,
                     std::optional<std::string> faction = std::nullopt) {
    DruCalcTarget t;
    t.id = "unit:u1";
    t.name = "Pike Line";
    t.kind = kind;
    t.stats = DruStatLine{4, 1, 2, 3, 2, 5};
    t.category = std::move(category);
    t.faction = std::move(faction);
    return t;
}

// A typed target ignores category and faction. Otherwise the two are trimmed and joined, blank
// ones are skipped, and only when nothing is left does the kind decide: a reference text for
// picked targets, "Example" for presets.
TEST(DruTargetOriginTest, KindCategoryAndFaction) {
    struct {
        DruCalcTarget t;
        const char* origin;
    } cases[] = {
        {druCalcFiguresTarget(DruCalcTargetKind::custom, "Infantry", "Wilds"), "Typed in"},
        {druCalcFiguresTarget(DruCalcTargetKind::picked, "Infantry", "Wilds"), "Infantry · Wilds"},
        {druCalcFiguresTarget(DruCalcTargetKind::picked, "  ", " Wilds "), "Wilds"},
        {druCalcFiguresTarget(DruCalcTargetKind::picked), "From the reference"},
        {druCalcFiguresTarget(DruCalcTargetKind::preset, ""), "Example"},
        {druCalcFiguresTarget(DruCalcTargetKind::preset, "Elite"), "Elite"},
    };
    for (const auto& c : cases) EXPECT_EQ(druTargetOrigin(c.t), c.origin) << c.origin;
}

// The order is fixed and not that of the lists: " flying " stands before "Swarm" here, yet Swarm
// is shown first. Blanks and case are ignored, Offensive comes from the melee weapon's keywords,
// and others such as Brave are left out.
TEST(DruTargetKeywordTextTest, SwarmFlyingAndOffensiveInThatOrder) {
    auto t = druCalcFiguresTarget(DruCalcTargetKind::picked);
    EXPECT_EQ(druTargetKeywordText(t), "");
    t.keywords = {" flying ", "Brave", "Swarm"};
    t.meleeWeaponKeywords = {"Rending", "OFFENSIVE"};
    EXPECT_EQ(druTargetKeywordText(t), "Swarm, Flying, Offensive weapon");
    EXPECT_EQ(druTargetKeywordText(t, " · "), "Swarm · Flying · Offensive weapon");
}

TEST(DruPointsTextTest, Rounding) {
    EXPECT_EQ(druPointsText(std::nullopt, 1.0), "-");
    // Below ten there is one decimal, from ten on none. The choice is made before rounding, so
    // 9.96 reads "10.0" and not "10", while a value that rounds to nothing, such as 0.04, is a
    // bare "0".
    const std::pair<double, const char*> cases[] = {{0.04, "0"}, {0.05, "0.1"}, {2.46, "2.5"}, {9.96, "10.0"}, {12.4, "12"}, {0, "0"}};
    // With 100 points and value / 100 the product is the value itself.
    for (const auto& [value, text] : cases) EXPECT_EQ(druPointsText(100, value / 100), text) << value;
}

TEST(DruZebraTest, OddRowsAreVeiled) {
    const QColor base = QColor::fromRgba(0xFF0A121B);
    EXPECT_EQ(druZebra(0), base);
    EXPECT_EQ(druZebra(2), base);
    const QColor odd = druZebra(1);
    EXPECT_GT(odd.red(), base.red());
    // The veil must be visible but faint: the red channel rises by 1 to 11 steps.
    EXPECT_LT(odd.red(), base.red() + 12);
    EXPECT_EQ(druZebra(1, QColor::fromRgba(0xFF060D14)), druZebra(3, QColor::fromRgba(0xFF060D14)));
}

TEST(DruTargetStatsTest, MeleeShowsMartialOtherwiseDodge) {
    const auto t = druCalcFiguresTarget(DruCalcTargetKind::custom);
    EXPECT_EQ(druStatLineText(druTargetStats(t, true)), "Martial 4 · Durability 3 · Armor 2 · Health 5");
    // The last argument replaces the health, so the target's 5 shows as 1.
    EXPECT_EQ(druStatLineText(druTargetStats(t, false, 1)), "Dodge 2 · Durability 3 · Armor 2 · Health 1");
}

// Attack count aside, the plan keeps its defaults, and the distribution is made for a health of 2.
DruEventBreakdown rolledEvent(std::string name, int attacks) {
    DruAttackPlan plan;
    plan.attackCount = attacks;
    auto distribution = computeDamageDistribution(plan, 2);
    return DruEventBreakdown::fromPlan(std::move(name), plan, distribution);
}

DruEventBreakdown fixedEvent(int damage) {
    const auto plan = druFixedDamagePlan(damage);
    return DruEventBreakdown::fromPlan("Fixed damage", plan, computeDamageDistribution(plan, 2));
}

TEST(DruFiguresTest, RolledAndFixedEvents) {
    const auto rolled = rolledEvent("Blade", 3);
    const DruFigures f = druEventFigures(rolled, 2);
    EXPECT_EQ(f[0], (std::pair<QString, QString>{"Attacks", "3"}));
    // Expected counts are the attacks times the chance of getting that far, so three attacks give
    // 3 × the hit chance.
    EXPECT_EQ(f[1].second, QString::number(3 * rolled.chances.hit, 'f', 2));
    EXPECT_EQ(f[3].second, QString::number(3 * rolled.chances.pierce, 'f', 2));
    EXPECT_EQ(f[4].second, QString::number(rolled.distribution.mean, 'f', 2));
    EXPECT_EQ(f[5].first, "Destroy");

    const DruFigures fixed = druEventFigures(fixedEvent(2), 2);
    // Fixed damage has no attacks and no tests, so the first four figures are dashes rather than
    // zeros.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(fixed[static_cast<std::size_t>(i)].second, "-") << i;
    EXPECT_EQ(fixed[4].second, "2.00");
    EXPECT_EQ(fixed[5].second, "100.0%");
    // The health passed here decides, not the 2 the event was built with: two damage never
    // destroys health 3.
    EXPECT_EQ(druEventFigures(fixedEvent(2), 3)[5].second, "0.0%");
}

TEST(DruFiguresTest, TotalsOfTheBreakdown) {
    DruCalcBreakdown onlyFixed;
    onlyFixed.events = {fixedEvent(1), fixedEvent(2)};
    // All the probability lies at total 3, the sum of the fixed 1 and 2, which is exactly the
    // health.
    onlyFixed.distribution = distributionFromPmf({0, 0, 0, 1.0}, 3);
    onlyFixed.health = 3;
    const DruFigures f = druTotalFigures(onlyFixed);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(f[static_cast<std::size_t>(i)].second, "-") << i;
    EXPECT_EQ(f[4].second, "3.00");
    EXPECT_EQ(f[5].second, "100.0%");

    DruCalcBreakdown mixed;
    mixed.events = {rolledEvent("A", 3), fixedEvent(1), rolledEvent("B", 2)};
    // Set by hand and on purpose not what the events would give: the fixed event alone always
    // deals 1, so the 50 % below can only come from this distribution.
    mixed.distribution = distributionFromPmf({0.5, 0.5}, 1);
    const DruFigures m = druTotalFigures(mixed);
    // Only the rolled events have attacks: 3 + 2, and nothing from the fixed one.
    EXPECT_EQ(m[0].second, "5");
    EXPECT_EQ(m[1].second, QString::number(mixed.expected(DruCalcStep::hits), 'f', 2));
    EXPECT_EQ(m[5].second, "50.0%");
}

TEST(DruDetailTextsTest, SignedModifierAndAtLeastCount) {
    EXPECT_EQ(druSignedText(2), "+2");
    EXPECT_EQ(druSignedText(0), "0");
    EXPECT_EQ(druSignedText(-1), "-1");
    EXPECT_EQ(druAtLeastCount({0.6, 0.4}), 1);  // a median of 0 reads as at least 1
    // The sums run 0.1, 0.3, 0.6 and first reach one half at 2, the median.
    EXPECT_EQ(druAtLeastCount({0.1, 0.2, 0.3, 0.4}), 2);
}

TEST(DruFilterUnitsTest, NameOrFactionIgnoringCaseAndBlanks) {
    const std::vector<DruPickableUnit> units{{"a", "Pike Line", "Wilds", "Infantry"},
                                             {"b", "Sky Hunter", "Wilds", "Elite"},
                                             {"c", "Iron Guard", "Iron Court", ""}};
    // Joining the ids checks that the filter keeps the order of the list.
    const auto ids = [](const std::vector<DruPickableUnit>& list) {
        QStringList out;
        for (const auto& u : list) out << u.id;
        return out.join(",");
    };
    EXPECT_EQ(ids(druFilterUnits(units, "")), "a,b,c");
    EXPECT_EQ(ids(druFilterUnits(units, "  WILD ")), "a,b");  // the faction, not in the names
    // Matches both name and faction of the same unit, which is still listed once.
    EXPECT_EQ(ids(druFilterUnits(units, "iron")), "c");
    EXPECT_EQ(ids(druFilterUnits(units, "hunt")), "b");
    EXPECT_EQ(ids(druFilterUnits(units, "zzz")), "");
}

// Swarm appears twice in different spellings, one with a trailing blank, so that saving has
// something to clean up.
DruCalcTarget picked() {
    DruCalcTarget t = druCalcFiguresTarget(DruCalcTargetKind::picked, "Infantry", "Wilds");
    t.entryId = "u1";
    t.points = 20;
    t.keywords = {"swarm ", "Brave", "SWARM"};
    t.meleeWeaponKeywords = {"Offensive", "Rending"};
    return t;
}

// The edit keeps Swarm, Flying and Offensive as flags. On saving, their keywords are taken out in
// any spelling and added back once at the end, so "swarm ", "Brave", "SWARM" becomes Brave, Swarm.
TEST(DruSavedTargetTest, APickedTargetStaysPickedWhileOnlyNameOrPointsChange) {
    DruTargetEdit edit = DruTargetEdit::from(picked());
    EXPECT_TRUE(edit.swarm);
    EXPECT_TRUE(edit.offensive);
    EXPECT_FALSE(edit.flying);
    edit.name = "  Renamed ";
    edit.points = 0;
    // The number is the source of a new id; it goes unused here because the target keeps
    // "unit:u1".
    const DruCalcTarget saved = druSavedTarget(picked(), edit, 77);
    EXPECT_EQ(saved.id, "unit:u1");
    EXPECT_EQ(saved.kind, DruCalcTargetKind::picked);
    EXPECT_EQ(saved.entryId, std::optional<std::string>("u1"));
    EXPECT_EQ(saved.name, "Renamed");
    EXPECT_FALSE(saved.points);  // 0 is no points
    // Faction and category are not carried over, even though the target stays picked.
    EXPECT_FALSE(saved.faction);
    EXPECT_FALSE(saved.category);
    EXPECT_EQ(saved.keywords, (std::vector<std::string>{"Brave", "Swarm"}));
    EXPECT_EQ(saved.meleeWeaponKeywords, (std::vector<std::string>{"Rending", "Offensive"}));
}

// The saved target no longer matches its reference entry once a stat or flag differs, so it
// becomes custom, loses the entry id and gets an id made from the given number. Each case starts
// from a fresh edit, so that one change alone has to cause this.
TEST(DruSavedTargetTest, ChangedStatsOrFlagsMakeATypedTarget) {
    struct {
        const char* what;
        void (*change)(DruTargetEdit&);
    } cases[] = {
        {"health", [](DruTargetEdit& e) { e.stats.health += 1; }},
        {"armor", [](DruTargetEdit& e) { e.stats.armor = 0; }},
        {"swarm off", [](DruTargetEdit& e) { e.swarm = false; }},
        {"flying on", [](DruTargetEdit& e) { e.flying = true; }},
    };
    for (const auto& c : cases) {
        DruTargetEdit edit = DruTargetEdit::from(picked());
        c.change(edit);
        const DruCalcTarget saved = druSavedTarget(picked(), edit, 1234);
        EXPECT_EQ(saved.id, "custom:1234") << c.what;
        EXPECT_EQ(saved.kind, DruCalcTargetKind::custom) << c.what;
        EXPECT_FALSE(saved.entryId) << c.what;
    }
    DruTargetEdit off = DruTargetEdit::from(picked());
    off.swarm = false;
    // Turning the flag off removes both spellings of Swarm and leaves the other keywords alone.
    EXPECT_EQ(druSavedTarget(picked(), off, 1).keywords, std::vector<std::string>{"Brave"});
}

TEST(DruSavedTargetTest, TypedTargetsKeepTheirIdAndNewOnesGetANameAndDefaults) {
    DruCalcTarget typed = druCalcFiguresTarget(DruCalcTargetKind::custom);
    typed.id = "custom:5";
    DruTargetEdit edit = DruTargetEdit::from(typed);
    // Stats and a flag change here as well, but a target that is already typed keeps its id, and
    // 99 goes unused.
    edit.stats.health = 40;
    edit.offensive = true;
    edit.name = "";
    const DruCalcTarget saved = druSavedTarget(typed, edit, 99);
    EXPECT_EQ(saved.id, "custom:5");
    EXPECT_EQ(saved.name, "Custom target");

    // Without a target to start from, the edit holds the default stats and no flags, hence the
    // empty keywords of the saved target.
    const DruTargetEdit fresh = DruTargetEdit::from(std::nullopt);
    EXPECT_EQ(fresh.stats, (DruStatLine{6, 0, 6, 6, 4, 6}));
    const DruCalcTarget added = druSavedTarget(std::nullopt, fresh, 42);
    EXPECT_EQ(added.id, "custom:42");
    EXPECT_EQ(added.kind, DruCalcTargetKind::custom);
    EXPECT_TRUE(added.keywords.empty());
}

}  // namespace
}  // namespace tallyhorn

namespace tallyhorn {
namespace {

// A test needs 7 or more, less its modifier: +2 makes it 5+, and 0 leaves 7+. The cells are the
// stage's name, its modifier, the roll needed and the chance to pass, followed by two that stay
// empty when the test is automatic.
TEST(DruStageCellsTest, RolledAndAutomaticTests) {
    DruAttackPlan plan;
    plan.hitMod = 2;
    plan.woundBase = 0;
    plan.armorBase = -1;
    DruStageBreakdown stages = deriveStageBreakdown(plan);
    const auto hit = druStageCells(stages[0]);
    EXPECT_EQ(hit[0], "Hit");
    EXPECT_EQ(hit[1], "+2");
    EXPECT_EQ(hit[2], "5+");
    EXPECT_EQ(hit[3], druPercent(stages[0].pass));
    EXPECT_EQ(hit[4], "10+");
    const auto wound = druStageCells(stages[1]);
    EXPECT_EQ(wound[1], "0");
    EXPECT_EQ(wound[2], "7+");
    EXPECT_EQ(druStageCells(stages[2])[1], "-1");
    // Reach is the chance of arriving at the last stage, so reach × pass of stage 2 covers all
    // three tests.
    EXPECT_EQ(druStageSentence(stages), "An attack gets through all three " + druPercent(stages[2].reach * stages[2].pass) +
                                            " of the time, before the bonus a critical adds to the next test.");

    plan.skipHitStage = true;
    // The breakdown is computed from the plan at the time of the call, so it has to be derived
    // again after the change.
    stages = deriveStageBreakdown(plan);
    const auto automatic = druStageCells(stages[0]);
    EXPECT_EQ(automatic[2], "auto");
    EXPECT_EQ(automatic[3], "100.0%");
    EXPECT_EQ(automatic[4], "");
    EXPECT_EQ(automatic[5], "");
}

}  // namespace
}  // namespace tallyhorn
