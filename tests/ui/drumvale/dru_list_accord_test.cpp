// The Drumvale roster view elements on the force fixture's installed system: the category with
// its points and collapse, the unit tile's header, actions and lazy body, the head shot's
// loadout portrait, keyword chips and their taps, and the force-options block.

#include "ui/drumvale/dru_list_accord.h"

#include "core/roster/army_list.h"
#include "core/roster/force.h"
#include "core/roster/selection.h"
#include "ui/drumvale/kit/dru_art_image.h"
#include "ui/drumvale/kit/dru_profiles.h"
#include "ui/drumvale/kit/dru_ui.h"
#include "ui/drumvale/reference/dru_term_dialog.h"
#include "ui/reference/game_term_description.h"

#include "kit/dru_kit_fixture.h"

#include <QtWidgets/QLabel>
#include <QtWidgets/QToolButton>

namespace tallyhorn::test {
namespace {

// Each test builds a widget from plain data or a small Selection tree, hands it to host(), clicks
// it through tap() or click(), and reads back labels, visibility and recorded callbacks. pick()
// and ability() supply the selections and rule profiles that the tiles, the head shot and the
// force-options block are built from. State changes after a click are asserted at once, while term
// dialogs, keyword fallbacks and pictures are awaited with waitUntil because they arrive later.
// Callbacks write into locals of the test, so the order and number of calls can be compared as
// plain lists.
class DruListAccordTest : public DruKitTest {};

// Delivers a left press and release through sendEvent, so both handlers have run when this returns
// and callers can assert without waiting. The events may live on the stack because sendEvent does
// not take ownership. The release reports no held buttons, as Qt does once the only pressed button
// is up.
void tap(QWidget* w) {
    const QPointF at(3, 3);
    QMouseEvent press(QEvent::MouseButtonPress, at, w->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, at, w->mapToGlobal(at), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(w, &press);
    QApplication::sendEvent(w, &release);
}

std::unique_ptr<Selection> pick(std::string id, std::string name, std::string entryId, std::int64_t number = 1) {
    return std::make_unique<Selection>(std::move(id), std::move(name), std::move(entryId), number);
}

Profile ability(std::string name, std::string text) {
    Profile p;
    // The id has to be built before the name is moved on the next line; afterwards the parameter's
    // content is unspecified.
    p.id = "p-" + name;
    p.name = std::move(name);
    p.typeName = "Abilities";
    p.characteristics.emplace_back("Description", "", std::move(text));
    return p;
}

TEST_F(DruListAccordTest, CategoryShowsPositivePointsAndCollapsesToItsHeader) {
    struct Case {
        std::int64_t points;
        const char* shown;  // null: no points text
    };
    // The values lie on both sides of the limit: 120 yields "120 PTS", while 0 and -5 yield no
    // label at all, which is why a null pointer is expected and not an empty text.
    for (const Case& c : {Case{120, "120 PTS"}, Case{0, nullptr}, Case{-5, nullptr}}) {
        SCOPED_TRACE(c.points);
        auto* category = new DruRosterCategory("Troops", c.points, {new QLabel("Raider"), new QLabel("Scout")}, true);
        host(category);
        if (c.shown) {
            ASSERT_NE(category->pointsLabel(), nullptr);
            EXPECT_EQ(category->pointsLabel()->text(), c.shown);
        } else {
            EXPECT_EQ(category->pointsLabel(), nullptr);
        }
        ASSERT_NE(category->body(), nullptr);
        // The cast is unchecked and relies on body() being a DruRowGroup; the two labels passed in
        // must have become its two rows.
        EXPECT_EQ(static_cast<DruRowGroup*>(category->body())->rowCount(), 2);
        // isVisibleTo asks whether the body would show if the category did, so the result depends
        // on the open state and not on the window.
        EXPECT_TRUE(category->body()->isVisibleTo(category));
        EXPECT_EQ(category->chevronTurns(), 0.0);

        std::vector<bool> told;
        QObject::connect(category, &DruRosterCategory::toggled, [&told](bool open) { told.push_back(open); });
        tap(category->header());
        EXPECT_FALSE(category->isOpen());
        EXPECT_FALSE(category->body()->isVisibleTo(category)) << "closed: the rows are hidden";
        EXPECT_TRUE(category->header()->isVisibleTo(category)) << "the header stays";
        // A quarter turn backwards marks the closed state. It is read straight after the tap, so
        // chevronTurns() has to report the new position without any wait.
        EXPECT_EQ(category->chevronTurns(), -0.25);
        tap(category->header());
        EXPECT_TRUE(category->body()->isVisibleTo(category));
        // One signal per tap, carrying the new state: the first tap closes (false), the second
        // opens again (true).
        EXPECT_EQ(told, (std::vector<bool>{false, true}));
        shoot(category->window(), QStringLiteral("dru-roster-category-%1").arg(c.points));
    }
    // Two different kinds of nothing to see: a category that starts closed still has a body,
    // merely hidden, whereas one without rows has a null body even when it is asked to start open.
    auto* closed = new DruRosterCategory("Elites", 10, {new QLabel("Knight")}, false);
    host(closed);
    EXPECT_FALSE(closed->body()->isVisibleTo(closed));
    auto* empty = new DruRosterCategory("Beasts", 0, {}, true);
    host(empty);
    EXPECT_EQ(empty->body(), nullptr);
}

TEST_F(DruListAccordTest, UnitTileHeaderActionsAndABodyBuiltOnce) {
    Selection unit("u1", "Captain", "l-captain::captain", 1);
    unit.addChild(pick("c1", "Blade", "g::blade", 1));
    unit.addChild(pick("c2", "Shield", "g::shield", 2));
    // A name of spaces only must add neither text nor a separator, and its count of 3 must not
    // surface as a lone "3X".
    unit.addChild(pick("c3", "   ", "g::blank", 3));
    int builds = 0, tapped = 0;
    std::vector<bool> toggles;
    DruRosterUnitTile::Inputs in;
    in.gameSystemId = druSystem;
    in.pointsText = "40 pts";
    in.actions = {{"book-open-variant", "Reference", [&] { ++tapped; }}, {"cancel", "Mark destroyed", {}}};
    // Counts its calls so the test can tell when the body is built and that reopening reuses it.
    // It ignores the parent it is given and returns an unparented label.
    in.body = [&](QWidget*) -> QWidget* {
        ++builds;
        return new QLabel("datasheet");
    };
    in.onToggle = [&](bool open) { toggles.push_back(open); };
    auto* tile = new DruRosterUnitTile(unit, in);
    host(tile);

    EXPECT_EQ(tile->findChild<QLabel*>("druUnitName")->text(), "Captain");
    // A pick's count is shown only where it differs from the unit's. The unit counts 1, so Blade
    // with 1 stays bare and Shield with 2 becomes "2X SHIELD".
    EXPECT_EQ(tile->findChild<QLabel*>("druPicks")->text(), "BLADE \u00B7 2X SHIELD") << "blank picks add nothing";
    EXPECT_EQ(tile->findChild<QLabel*>("druCost")->text(), "40 PTS");
    QStringList tips;
    for (auto* b : tile->findChildren<QToolButton*>("druAction")) {
        tips << b->toolTip();
        EXPECT_GE(b->minimumWidth(), 34);
        EXPECT_GE(b->minimumHeight(), 34);
    }
    EXPECT_EQ(tips, (QStringList{"Reference", "Mark destroyed"}));
    EXPECT_EQ(tile->body(), nullptr) << "closed by default, nothing built";

    // The tooltips checked above fix the order, so the first button is "Reference", the one whose
    // callback raises tapped. "Mark destroyed" has an empty callback and is not clicked.
    tile->findChildren<QToolButton*>("druAction").front()->click();
    EXPECT_EQ(tapped, 1);
    EXPECT_FALSE(tile->isOpen()) << "an action does not toggle";

    tap(tile->header());
    EXPECT_TRUE(tile->isOpen());
    ASSERT_NE(tile->body(), nullptr);
    EXPECT_TRUE(tile->body()->isVisibleTo(tile));
    EXPECT_NE(tile->findChild<QWidget*>("druTileDivider"), nullptr);
    // An open tile turns its chevron by half a turn, unlike the category, whose chevron rests at 0
    // when open and at -0.25 when closed.
    EXPECT_EQ(tile->chevronTurns(), 0.5);
    tap(tile->header());
    // Closing hides the body but keeps it: body() is still dereferenced here, and builds is still
    // 1 after the tile opens a second time.
    EXPECT_FALSE(tile->body()->isVisibleTo(tile));
    EXPECT_EQ(tile->chevronTurns(), 0.0);
    // The toggle button must take the same path as a tap on the header, including onToggle, which
    // gives the third entry in toggles.
    tile->toggleButton()->click();
    EXPECT_TRUE(tile->body()->isVisibleTo(tile));
    EXPECT_EQ(builds, 1);
    EXPECT_EQ(toggles, (std::vector<bool>{true, false, true}));
    shoot(tile->window(), "dru-roster-unit-tile");

    Selection bare("u2", "Scout", "scout", 2);
    bare.addChild(pick("c4", "Bow", "bow", 2));
    in.initiallyOpen = true;
    in.pointsText.clear();
    // The same callbacks serve the second tile, so the counter starts afresh; a tile that begins
    // open must build its body once without any tap.
    builds = 0;
    auto* open = new DruRosterUnitTile(bare, in);
    host(open);
    EXPECT_TRUE(open->isOpen());
    EXPECT_EQ(builds, 1);
    EXPECT_EQ(open->findChild<QLabel*>("druPicks")->text(), "BOW") << "a count equal to the unit's is left out";
    // Clearing pointsText removes the cost label altogether instead of leaving an empty one.
    EXPECT_EQ(open->findChild<QLabel*>("druCost"), nullptr);
}

TEST_F(DruListAccordTest, HeadShotShowsTheLoadoutPortraitOfAPick) {
    registerArt();
    Selection unit("u1", "Captain", "l-captain::captain", 1);
    unit.addChild(pick("c1", "Axe", "g-cap-arms::cap-axe"));
    DruFramed* frame = druUnitHeadShot(druSystem, unit);
    host(frame);
    EXPECT_EQ(frame->size(), QSize(44, 44));
    auto* portrait = frame->findChild<DruArtImage*>("druHeadShot");
    ASSERT_NE(portrait, nullptr);
    EXPECT_EQ(portrait->options().width, 42);
    // The request counts below mean something only once a picture is on show, so the load is
    // awaited first.
    ASSERT_TRUE(waitUntil([&] { return portrait->showsPicture(); }));
    EXPECT_EQ(pictures.calls[artBase + "/loadouts/captain-axe-s.webp"], 1);
    // Zero requests for the plain unit picture show that the axe pick led directly to the loadout
    // art, not by way of a general portrait.
    EXPECT_EQ(pictures.calls[artBase + "/units/captain-s.webp"], 0);
}

TEST_F(DruListAccordTest, KeywordChipsAreTappableOnlyWithAHandler) {
    auto* context = new QWidget;
    host(context);
    // For a system without a reference the returned callback itself tests false, so a caller can
    // tell beforehand that there is nothing to tap.
    EXPECT_FALSE(DruListTaps("gaslands").keyword(context)) << "no reference: keywords cannot be tapped";
    EXPECT_TRUE(DruListTaps(druSystem).keyword(context));

    QStringList heard;
    const std::function<void(const QString&)> listen = [&heard](const QString& k) { heard << k; };
    for (const bool withHandler : {true, false}) {
        SCOPED_TRACE(withHandler);
        heard.clear();
        // An empty std::function stands for "no handler". The chips, labels and tip must be the
        // same either way; only the border strength, 0.55 against 0.35, and the reaction to a tap
        // differ.
        auto* chips = new DruKeywordChips({"Infantry", "Shieldwall"}, druSystem, withHandler ? listen : std::function<void(const QString&)>());
        host(chips);
        ASSERT_EQ(chips->chips().size(), 2u);
        EXPECT_EQ(chips->chips()[0]->label(), "Infantry");
        EXPECT_EQ(chips->chips()[1]->label(), "Shieldwall");
        EXPECT_NE(chips->chips()[0]->tip(), nullptr) << "the keyword is the chip's term";
        EXPECT_EQ(chips->chips()[0]->borderAlpha(), withHandler ? 0.55 : 0.35);
        tap(chips->chips()[1]);
        EXPECT_EQ(heard, withHandler ? QStringList{"Shieldwall"} : QStringList{});
    }
    // No keywords means no chips and not even a layout. This widget is never given to host(), so
    // the test deletes it itself.
    auto* none = new DruKeywordChips({}, druSystem, listen);
    EXPECT_TRUE(none->chips().empty());
    EXPECT_EQ(none->layout(), nullptr);
    delete none;
}

TEST_F(DruListAccordTest, KeywordTapDescribesOrFallsBackTermTapOnlyDescribes) {
    auto* inside = new QLabel("unit");
    auto* page = host(new DruGamePage(inside), 600);
    QStringList fellBack;
    const DruListTaps taps(druSystem, [&fellBack](const QString& k) { fellBack << k; });
    const auto keyword = taps.keyword(inside);
    ASSERT_TRUE(keyword);

    keyword("Infantry");
    ASSERT_TRUE(waitUntil([&] { return page->findChild<DruTermDialog*>() != nullptr; }));
    // Gives a fallback that might still follow the dialog a chance to fire before the list is
    // checked for being empty.
    processEvents();
    EXPECT_TRUE(fellBack.isEmpty()) << "a described keyword goes no further";
    page->findChild<DruTermDialog*>()->close();
    // The closed dialog must be gone before the term checks; otherwise their findChild would be
    // satisfied by this old one.
    settleDeletes();

    keyword("Nonesuch");
    ASSERT_TRUE(waitUntil([&] { return !fellBack.isEmpty(); }));
    EXPECT_EQ(fellBack, QStringList{"Nonesuch"});

    // A term without a description shows nothing and calls nobody; one with a description shows it.
    const auto term = taps.term(inside);
    // A term that shows nothing offers nothing to wait for, so it goes first. When the dialog for
    // the second term is up, the first has had its chance too, and a count of one dialog titled
    // "Martial" covers both.
    term("Nonesuch");
    term("Martial");
    ASSERT_TRUE(waitUntil([&] { return page->findChild<DruTermDialog*>() != nullptr; }));
    processEvents(50);
    const auto dialogs = page->findChildren<DruTermDialog*>();
    ASSERT_EQ(dialogs.size(), 1);
    EXPECT_EQ(dialogs.front()->findChild<QLabel*>("druTermTitle")->text(), "Martial");
    // Still the single entry left by the keyword tap; the undescribed term added none.
    EXPECT_EQ(fellBack.size(), 1);
}

// The force-options block for none, one and two chosen options.
TEST_F(DruListAccordTest, ForceRulesBannerAndSectionTitles) {
    struct Case {
        const char* name;
        bool hostProfiles;
        std::vector<std::pair<std::string, bool>> children;  // name, carries a profile
        QString subtitle;
        QStringList sections;
    };
    // The sections follow from who carries profiles. Profiles on the host selection give "Faction
    // Ability". A single chosen child with profiles is headed "Subfaction", but with two chosen
    // each section takes its child's own name, and a child without profiles gets none. A blank
    // child name does not count as chosen, so the subtitle stays at "NONE CHOSEN".
    const std::vector<Case> cases = {
        {"none chosen, no rules", false, {}, "SUBFACTION \u00B7 NONE CHOSEN", {}},
        {"none chosen, the host's own rules", true, {{"  ", false}}, "SUBFACTION \u00B7 NONE CHOSEN", {"Faction Ability"}},
        {"one chosen", true, {{"Northern Host", true}}, "SUBFACTION \u00B7 NORTHERN HOST", {"Faction Ability", "Subfaction"}},
        {"two chosen, one with rules", false, {{"Northern Host", true}, {"Southern Host", false}},
         "SUBFACTION \u00B7 NORTHERN HOST \u00B7 SOUTHERN HOST", {"Northern Host"}},
        {"two chosen with rules", false, {{"Northern Host", true}, {"Southern Host", true}},
         "SUBFACTION \u00B7 NORTHERN HOST \u00B7 SOUTHERN HOST", {"Northern Host", "Southern Host"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ArmyList list("l", "Court", druSystem);
        list.catalogue = "Iron Court";
        // The fourth argument, the force's catalogue name, is left empty so that the banner has to
        // take "Iron Court" from the list.
        auto& force = list.addForce(std::make_shared<Force>("f", "Warband", "cat-iron", "", "1"));
        auto hostSelection = std::make_unique<Selection>("h", "Force Options", "l-options::options", 1);
        if (c.hostProfiles) hostSelection->profiles = std::vector<Profile>{ability("Iron Discipline", "Hold the line.")};
        int i = 0;
        for (const auto& [name, withProfile] : c.children) {
            auto child = pick("c" + std::to_string(i++), name, "g-sub::sf");
            if (withProfile) child->profiles = std::vector<Profile>{ability(name + " Oath", "Sworn.")};
            hostSelection->addChild(std::move(child));
        }
        const Selection& options = force.addSelection(std::move(hostSelection));

        auto* rules = new DruForceRules(list, options);
        host(rules, 600);
        EXPECT_EQ(rules->findChild<QLabel*>("druBannerSubtitle")->text(), c.subtitle);
        EXPECT_EQ(rules->findChild<QLabel*>("druBannerName")->text(), "Iron Court") << "forces without catalogue names";
        QStringList titles;
        for (auto* section : rules->findChildren<DruSection*>()) {
            titles << section->label()->text();
            EXPECT_TRUE(section->isOpen());
            EXPECT_NE(section->findChild<DruProfiles*>(), nullptr);
        }
        EXPECT_EQ(titles, c.sections);
        shoot(rules->window(), QStringLiteral("dru-force-rules-%1").arg(c.sections.size()));
    }
}

}  // namespace
}  // namespace tallyhorn::test
