// Term tips: the lookup of a term's summary, tips once the summaries arrive, the profile cell
// wrapper, and the two looks of the tip's box.

#include "ui/drumvale/kit/dru_term_tip.h"

#include "ui/drumvale/style/dru_game_screen.h"

#include "dru_kit_fixture.h"

#include <QtWidgets/QLabel>

namespace tallyhorn::test {
namespace {

// Covers how a term finds its summary and when a widget wrapped in a tip starts to show one. The
// tests read the summaries of the fixture system through the reference provider, look terms up in
// that map directly, and then build tips both before and after the map is loaded. Tips built early
// have to be waited for, while those built after a load are checked at once. The last test opens
// the popup itself and compares its colours inside and outside a game page.
class DruTermTipTest : public DruKitTest {
protected:
    // The summaries of the fixture system, loaded.
    const DruTermTip::Summaries& summaries() {
        auto provider = CatalogueReferenceProvider::forSystem(druSystem);
        // The load has to finish first, because the next line dereferences the loaded summaries
        // without a check.
        awaitValue(provider->termSummaries());
        return *provider->loadedTermSummaries();
    }
};

TEST_F(DruTermTipTest, LookupTrimsStarsCaseAndJoinsWords) {
    const auto& map = summaries();
    // Matching ignores case, outer blanks, trailing stars and the gaps between words, so "Shield
    // Wall" finds "Shieldwall". The found name is the glossary's own spelling, not the text asked
    // for. "***" has nothing left once its stars are gone and finds nothing.
    struct {
        const char* term;
        const char* name;  // null: none
    } cases[] = {{"Martial", "Martial"},          {"  martial** ", "Martial"},  {"MARTIAL*", "Martial"},
                 {"shield wall", "Shieldwall"},   {"Shield   Wall", "Shieldwall"}, {"timing-reaction", "Reaction"},
                 {"Nothing Here", nullptr},       {"***", nullptr}};
    for (const auto& c : cases) {
        const auto* found = DruTermTip::lookup(&map, QString::fromUtf8(c.term));
        if (!c.name) {
            EXPECT_EQ(found, nullptr) << c.term;
            continue;
        }
        ASSERT_NE(found, nullptr) << c.term;
        EXPECT_EQ(found->name, c.name) << c.term;
    }
    // The "stats-keywords" section is entered first, so its summary wins.
    EXPECT_EQ(DruTermTip::lookup(&map, "Martial")->summary, "Skill in close combat.");
    EXPECT_EQ(DruTermTip::lookup(nullptr, "Martial"), nullptr);
}

TEST_F(DruTermTipTest, TipsAppearOnceTheSummariesArrive) {
    // The four tips differ in two inputs: whether the glossary knows the term, and whether the
    // last argument asks for a tip in any case. An unknown term without that flag stays without a
    // tip even when it has a title; with the flag, the given title wins over the term.
    auto* found = new DruTermTip(druSystem, "Armor*", std::nullopt, new QLabel("AR"));
    auto* missing = new DruTermTip(druSystem, "Unknown", QString("Title"), new QLabel("x"));
    auto* always = new DruTermTip(druSystem, "Unknown", std::nullopt, new QLabel("x"), true);
    auto* alwaysTitled = new DruTermTip(druSystem, "Unknown", QString("Given Title"), new QLabel("x"), true);
    // The wait on the known term also marks the moment from which the missing tip of the unknown
    // one means something; before the load neither would have a summary.
    ASSERT_TRUE(waitUntil([&] { return found->hasTip(); }));
    EXPECT_EQ(found->tipMessage(), "Armor\nDamage stopped by plates.");
    EXPECT_FALSE(missing->hasTip());
    EXPECT_TRUE(always->hasTip());
    EXPECT_EQ(always->tipMessage(), "Unknown");
    EXPECT_EQ(alwaysTitled->tipMessage(), "Given Title");

    // Loaded now: a new tip has its summary at once.
    auto* immediate = new DruTermTip(druSystem, "infantry", std::nullopt, new QLabel("x"));
    EXPECT_EQ(immediate->tipTitle(), "Infantry");
    // These tips were never given a parent, so the test deletes them itself.
    for (auto* w : std::initializer_list<QWidget*>{found, missing, always, alwaysTitled, immediate}) delete w;
}

TEST_F(DruTermTipTest, OtherGamesShowTheChildAlone) {
    auto* child = new QLabel("M");
    // Even with the flag that forces a tip, another game system gets none, and the child is still
    // held and reachable.
    DruTermTip tip(std::string("wh40k-10e_main"), "Martial", std::nullopt, child, true);
    processEvents(20);
    EXPECT_FALSE(tip.hasTip());
    EXPECT_EQ(tip.child(), child);
    EXPECT_FALSE(DruTermTip::forProfiles(std::string("wh40k-10e_main")));
    EXPECT_FALSE(DruTermTip::forProfiles(std::nullopt));
}

TEST_F(DruTermTipTest, ProfileCellsExplainTimingsByValue) {
    summaries();
    const auto wrap = DruTermTip::forProfiles(druSystem);
    ASSERT_TRUE(wrap);
    // A "Timing" cell is explained by its value, so "Reaction" becomes the title and an empty or
    // absent value leaves no tip. Another cell is explained by its name: "Martial" with the value
    // 3 is titled "Martial".
    struct {
        QString name;
        std::optional<QString> value;
        QString title;  // empty: no tip
    } cases[] = {{"Timing", QString("Reaction"), "Reaction"}, {"Timing", QString(""), ""}, {"Timing", std::nullopt, ""},
                 {"Martial", QString("3"), "Martial"}};
    for (const auto& c : cases) {
        auto* cell = new QLabel("cell");
        // The wrapper owns the cell once it is built, so deleting the wrapper at the end of each
        // pass is enough.
        std::unique_ptr<QWidget> wrapped((*wrap)(c.name, c.value, cell));
        auto* tip = qobject_cast<DruTermTip*>(wrapped.get());
        ASSERT_NE(tip, nullptr);
        EXPECT_EQ(tip->child(), cell);
        EXPECT_EQ(tip->hasTip(), !c.title.isEmpty()) << c.name.toStdString();
        EXPECT_EQ(tip->tipTitle(), c.title) << c.name.toStdString();
    }
}

TEST_F(DruTermTipTest, TheBoxTakesTheLookOfItsPage) {
    summaries();
    auto* inside = new DruTermTip(druSystem, "Martial", std::nullopt, new QLabel("M"));
    auto* page = new DruGameScreen(inside);
    host(page);
    auto* outside = new DruTermTip(druSystem, "Martial", std::nullopt, new QLabel("M"));
    host(outside);
    inside->showTip(QPoint(10, 10));
    outside->showTip(QPoint(10, 60));
    ASSERT_TRUE(inside->popup() && outside->popup());
    // An alpha of 0.97 may be written as 0.969 after rounding to a whole step of 255 (247 / 255),
    // so both spellings are accepted.
    EXPECT_TRUE(inside->popup()->styleSheet().contains("rgba(10,18,27,0.969)") ||
                inside->popup()->styleSheet().contains("rgba(10,18,27,0.970)"))
        << inside->popup()->styleSheet().toStdString();
    EXPECT_TRUE(inside->popup()->styleSheet().contains("rgba(86,210,230,"));
    EXPECT_FALSE(outside->popup()->styleSheet().contains("rgba(10,18,27,"));
    EXPECT_LE(inside->popup()->width(), 300);
    auto* summary = inside->popup()->findChild<QLabel*>("druTermTipSummary");
    ASSERT_NE(summary, nullptr);
    EXPECT_EQ(summary->text(), "Skill in close combat.");
    EXPECT_EQ(summary->palette().color(QPalette::WindowText).rgba(), 0xFFA9C8D1u);
    shoot(inside->popup(), "dru_term_tip_page");
    shoot(outside->popup(), "dru_term_tip_plain");
    // Hiding has to drop the popup, not just make it invisible: the accessor returns null
    // afterwards.
    inside->hideTip();
    EXPECT_EQ(inside->popup(), nullptr);
    outside->hideTip();
}

}  // namespace
}  // namespace tallyhorn::test
