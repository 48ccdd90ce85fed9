// The list editor on games other than the 10th edition, by clicks in the shipped program: the
// list just made, and each edit of a short walk (units added, an option ticked in the unit
// editor, a unit duplicated, one removed, a model count raised), shows what the same list opened
// afresh shows: the header's total and status, each card in its place with its points, and each
// row's name, points, summary lines and warning mark. The walk is made once with the list opened
// again after every edit, and once on one editor throughout, compared at its end.
#include "ui/road/road_steps.h"

#include "core/gamedata/game_profiles.h"
#include "ui/view/roster_panel.h"
#include "ui/view/view_roster_screen.h"

#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QToolButton>

#include <algorithm>
#include <tuple>
#include <vector>

namespace tallyhorn::test {
namespace {

// The visible text of the collapsible card's own header (its arrow cut off).
QString cardTitle(const QWidget* card) {
    for (const QObject* child : card->children()) {
        const auto* bar = qobject_cast<const QWidget*>(child);
        if (!bar) continue;
        if (auto* header = bar->findChild<QToolButton*>(QStringLiteral("collapsibleCardHeader"), Qt::FindDirectChildrenOnly))
            return header->text().mid(header->text().indexOf(QLatin1Char(' '))).trimmed();
    }
    return {};
}

// What the list editor shows, as a player reads it from the top: the header, then each force,
// category card and row in the order they stand.
std::string editorShown(ListEditorScreen* screen) {
    std::string out = "title: " + screen->titleText().toStdString() + "\npoints: " + screen->pointsText().toStdString() +
                      "\nstatus: " + (screen->constraintStatusButton()->property("hasViolations").toBool() ? "violations" : "none") + "\n";
    QWidget* body = screen->findChild<QWidget*>(QStringLiteral("editRosterList"));
    if (!body) return out + "(no body)\n";
    struct Placed {
        int y;
        int depth;
        const QWidget* widget;
    };
    std::vector<Placed> placed;
    for (QWidget* w : body->findChildren<QWidget*>()) {
        const QString name = w->objectName();
        if (!w->isVisibleTo(body)) continue;
        if (!name.startsWith(QStringLiteral("forceCard:")) && !name.startsWith(QStringLiteral("categoryCard:")) &&
            !name.startsWith(QStringLiteral("selection_")) && !name.startsWith(QStringLiteral("note_")) &&
            !name.startsWith(QStringLiteral("counter_")))
            continue;
        int depth = 0;
        for (const QWidget* up = w; up && up != body; up = up->parentWidget()) ++depth;
        placed.push_back({w->mapTo(body, QPoint(0, 0)).y(), depth, w});
    }
    std::sort(placed.begin(), placed.end(), [](const Placed& a, const Placed& b) { return a.y != b.y ? a.y < b.y : a.depth < b.depth; });
    const auto text = [](const QWidget* in, const char* name) {
        auto* label = in->findChild<QLabel*>(QString::fromLatin1(name));
        return label && label->isVisibleTo(in) ? label->text().toStdString() : std::string();
    };
    for (const Placed& p : placed) {
        const QWidget* w = p.widget;
        const QString name = w->objectName();
        if (name.startsWith(QStringLiteral("forceCard:"))) {
            out += "force " + cardTitle(w).toStdString() + "\n";
        } else if (name.startsWith(QStringLiteral("categoryCard:"))) {
            out += "  card " + cardTitle(w).toStdString() + " [" + text(w, "categoryPoints") + "]\n";
        } else if (name.startsWith(QStringLiteral("selection_"))) {
            out += "    " + text(w, "unitName") + " [" + text(w, "unitPoints") + "]";
            if (auto* deploy = w->findChild<QLabel*>(QStringLiteral("deployChip")); deploy && deploy->isVisibleTo(w))
                out += " (" + deploy->text().toStdString() + ")";
            if (auto* mark = w->findChild<QLabel*>(QStringLiteral("unitViolationMark")); mark && mark->isVisibleTo(w))
                out += " \u26A0 " + mark->toolTip().replace(QLatin1Char('\n'), QStringLiteral(" | ")).toStdString();
            out += "\n";
            std::vector<std::pair<int, std::string>> lines;
            for (const QLabel* line : w->findChildren<QLabel*>(QStringLiteral("unitSummaryLine")))
                if (line->isVisibleTo(w)) lines.emplace_back(line->mapTo(w, QPoint(0, 0)).y(), line->text().toStdString());
            std::sort(lines.begin(), lines.end());
            for (const auto& [y, line] : lines) out += "      " + line + "\n";
        } else {
            out += "    " + name.section(QLatin1Char('_'), 2).toStdString() + "\n";
        }
    }
    return out;
}

// What the list's view shows, as a player reads it: its title and total, then every text and
// button its panel shows, from the top and left.
std::string viewShown(ViewRosterScreen* view) {
    std::string out;
    for (const char* name : {"viewRosterTitle", "viewRosterPoints"})
        if (auto* label = view->findChild<QLabel*>(QString::fromLatin1(name)); label && label->isVisibleTo(view))
            out += label->text().toStdString() + "\n";
    QWidget* content = view->mainPanel() ? view->mainPanel()->findChild<QWidget*>(QStringLiteral("rosterPanelContent")) : nullptr;
    if (!content) return out + "(no panel)\n";
    std::vector<std::tuple<int, int, std::string>> texts;
    for (const QWidget* w : content->findChildren<QWidget*>()) {
        QString text;
        if (const auto* label = qobject_cast<const QLabel*>(w)) text = label->text();
        else if (const auto* button = qobject_cast<const QAbstractButton*>(w)) text = button->text();
        if (text.isEmpty() || !w->isVisibleTo(content)) continue;
        const QPoint at = w->mapTo(content, QPoint(0, 0));
        texts.emplace_back(at.y(), at.x(), text.toStdString());
    }
    std::sort(texts.begin(), texts.end());
    for (const auto& [y, x, text] : texts) out += text + "\n";
    return out;
}

const RoadAccount kRowsAccount{"rows-road@example.com", "rows-road-password", "rows-road-user", "rowsroad"};

// One game's walk: the list made as the create dialog makes it, the units added, and the units
// each later edit is made on.
struct GameWalk {
    const char* repository;
    const char* gameSystem;  // chosen on the create screen; null: the one it offers first
    const char* catalogue;
    const char* forceEntry;  // null: the one the screen chooses
    std::vector<const char*> units;
    const char* ticked;      // the unit an option is ticked on in its editor
    const char* option;      // that option; null: the first open option it offers
    const char* duplicated;
    const char* removed;
    const char* counted;     // the unit whose model count is raised; null: none is
    // Entries the list starts with (its configuration) whose first open option is ticked once the
    // units stand: a choice that reaches the other units.
    std::vector<const char*> configured = {};
};

class ListRowsOtherGamesRoadTest : public RoadSteps, public ::testing::WithParamInterface<GameWalk> {
protected:
    // The list made on the create-roster screen, in the walk's game system where it names one.
    void createListOf(const GameWalk& walk, const QString& name) {
        createList(name, QString::fromUtf8(walk.catalogue), walk.forceEntry ? QString::fromUtf8(walk.forceEntry) : QString(),
                   walk.gameSystem ? QString::fromUtf8(walk.gameSystem) : QString());
    }
    // Goes back to the home screen (the list saved) and opens the list again: what the patched
    // editor showed before is what the fresh one shows.
    void expectAsOpenedAfresh(const std::string& step) {
        SCOPED_TRACE(step);
        ASSERT_TRUE(p().settle({}, kRoadWait));
        ASSERT_NE(editor(), nullptr);
        const std::string patched = editorShown(editor());
        EXPECT_NE(patched, shownBefore_) << "the edit changed nothing the editor shows";
        const std::string listId = openList()->id;
        ASSERT_FALSE(saveAndReopen(listId).empty());
        ASSERT_TRUE(p().settle([&] { return editor() && editor()->findChild<QWidget*>(QStringLiteral("editRosterList")) &&
                                            !editor()->findChild<QWidget*>(QStringLiteral("editRosterBodyLoading")); },
                               kRoadWait));
        ASSERT_TRUE(p().settle({}, kRoadWait));
        const std::string fresh = editorShown(editor());
        EXPECT_EQ(patched, fresh) << "after: " << step;
        shownBefore_ = fresh;
    }
    QAbstractButton* firstEnabled(EditSelectionScreen* screen, const QString& name, bool unchecked) {
        for (auto* button : screen->findChildren<QAbstractButton*>(name))
            if (button->isEnabled() && button->isVisibleTo(screen) && (!unchecked || !button->isChecked())) return button;
        return nullptr;
    }
    // Clicks a control of the open unit editor, found anew each time, and waits for what it did.
    void clickInUnitEditor(const std::string& unitId, const QString& control) {
        EditSelectionScreen* screen = openUnit(unitId);
        ASSERT_NE(screen, nullptr);
        QAbstractButton* button = nullptr;
        ASSERT_TRUE(p().settle([&] { return (button = firstEnabled(screen, control, control == QStringLiteral("optionCheck"))) != nullptr; },
                               kRoadWait))
            << ShippedProgram::describe(screen).toStdString();
        const std::string before = roadShape(*openList());
        p().reveal(button);
        ASSERT_TRUE(p().click(button)) << p().lastInputProblem().toStdString();
        ASSERT_TRUE(p().settle([&] { return roadShape(*openList()) != before; }, kRoadWait)) << "the click changed nothing";
        ASSERT_TRUE(p().settle({}, kRoadWait));
        back();
    }
    const Selection* unitOf(const char* name) {
        const Selection* unit = unitNamed(name);
        EXPECT_NE(unit, nullptr) << "no " << name << " in the list";
        return unit;
    }
    // After an edit: the list opened afresh shows what the patched editor shows, or, on a walk
    // made on one screen throughout, the edit at least changed what it shows.
    void afterEdit(const std::string& step) {
        if (reopenEach_) {
            expectAsOpenedAfresh(step);
            return;
        }
        SCOPED_TRACE(step);
        ASSERT_TRUE(p().settle({}, kRoadWait));
        ASSERT_NE(editor(), nullptr);
        const std::string shown = editorShown(editor());
        EXPECT_NE(shown, shownBefore_) << "the edit changed nothing the editor shows";
        shownBefore_ = shown;
        if (viewBeside_) expectViewAsOpenedAfresh();
    }
    // The list's view open in the Profile tab followed the edit made in the Horn tab's editor:
    // it shows what the view opened again from the profile's post shows.
    void expectViewAsOpenedAfresh() {
        const std::string listId = openList()->id;
        openTab(QStringLiteral("Profile"));
        ViewRosterScreen* view = nullptr;
        ASSERT_TRUE(p().settle([&] { return (view = shownView(listId)) != nullptr; }, kRoadWait)) << ShippedProgram::describe().toStdString();
        ASSERT_TRUE(p().settle({}, kRoadWait));
        const std::string followed = viewShown(view);
        const QPointer<ViewRosterScreen> before(view);
        clickNamed(QStringLiteral("viewRosterBack"));
        ASSERT_TRUE(p().settle([&] { return before.isNull() || !before->isVisible(); }, kRoadWait));
        clickNamed(QStringLiteral("postListBox"));
        ASSERT_TRUE(p().settle([&] { return (view = shownView(listId)) != nullptr && view != before.data(); }, kRoadWait))
            << ShippedProgram::describe().toStdString();
        ASSERT_TRUE(p().settle({}, kRoadWait));
        EXPECT_EQ(followed, viewShown(view)) << "the view in another tab";
        openTab(QStringLiteral("Horn"));
        ASSERT_TRUE(p().settle([&] { return editor() != nullptr; }, kRoadWait)) << ShippedProgram::describe().toStdString();
    }
    // The list's view shown now, once it has that list.
    ViewRosterScreen* shownView(const std::string& listId) {
        auto* view = p().visible<ViewRosterScreen>();
        return view && view->loaded().isReady() && view->playerList() && view->playerList()->id == listId ? view : nullptr;
    }
    // The walk's edits on the list open in the editor, each followed by `afterEdit`.
    void walkEdits(const GameWalk& walk) {
        for (const char* unit : walk.units) {
            addUnit(QString::fromUtf8(unit));
            if (HasFatalFailure()) return;
            afterEdit(std::string("adding ") + unit);
            if (HasFatalFailure()) return;
        }

        {
            const Selection* unit = unitOf(walk.ticked);
            ASSERT_NE(unit, nullptr);
            const std::string id = unit->id;
            if (walk.option) {
                ASSERT_NE(openUnit(id), nullptr);
                tick(QString::fromUtf8(walk.option));
                if (HasFatalFailure()) return;
                back();
            } else {
                clickInUnitEditor(id, QStringLiteral("optionCheck"));
            }
            if (HasFatalFailure()) return;
            afterEdit(std::string("ticking an option of ") + walk.ticked);
            if (HasFatalFailure()) return;
        }
        {
            const Selection* unit = unitOf(walk.duplicated);
            ASSERT_NE(unit, nullptr);
            const std::size_t before = force().selections.size();
            unitMenu(unit->id, QStringLiteral("duplicate"));
            if (HasFatalFailure()) return;
            ASSERT_TRUE(p().settle([&] { return force().selections.size() == before + 1; }, kRoadWait));
            afterEdit(std::string("duplicating ") + walk.duplicated);
            if (HasFatalFailure()) return;
        }
        {
            const Selection* unit = unitOf(walk.removed);
            ASSERT_NE(unit, nullptr);
            const std::size_t before = force().selections.size();
            unitMenu(unit->id, QStringLiteral("remove"));
            if (HasFatalFailure()) return;
            ASSERT_TRUE(p().settle([&] { return force().selections.size() == before - 1; }, kRoadWait));
            afterEdit(std::string("removing ") + walk.removed);
            if (HasFatalFailure()) return;
        }
        for (const char* entry : walk.configured) {
            const Selection* unit = unitOf(entry);
            ASSERT_NE(unit, nullptr);
            clickInUnitEditor(unit->id, QStringLiteral("optionCheck"));
            if (HasFatalFailure()) return;
            afterEdit(std::string("choosing in ") + entry);
            if (HasFatalFailure()) return;
        }
        if (walk.counted) {
            const Selection* unit = unitOf(walk.counted);
            ASSERT_NE(unit, nullptr);
            clickInUnitEditor(unit->id, QStringLiteral("optionPlus"));
            if (HasFatalFailure()) return;
            afterEdit(std::string("raising a model count of ") + walk.counted);
        }
    }
    bool reopenEach_ = true;
    bool viewBeside_ = false;  // the list's view stands open in the Profile tab
    std::string shownBefore_;  // what the editor showed after the edit before
};

TEST_P(ListRowsOtherGamesRoadTest, EachEditShowsWhatTheListOpenedAfreshShows) {
    const GameWalk& walk = GetParam();
    TALLYHORN_REQUIRE_GAME_DATA(dir, walk.repository);
    ShippedProgram::Options options;
    options.installed = {walk.repository};
    addAccount(options, kRowsAccount);
    start(std::move(options));
    if (HasFatalFailure()) return;
    signIn(kRowsAccount);
    if (HasFatalFailure()) return;
    openTab(QStringLiteral("Horn"));
    createListOf(walk, QStringLiteral("Walk"));
    if (HasFatalFailure()) return;
    expectAsOpenedAfresh("the list made");
    if (HasFatalFailure()) return;
    walkEdits(walk);
    if (HasFatalFailure()) return;

    // The same walk on one editor throughout, with the list's view open in the Profile tab where
    // the game's lists can be posted there: every patch made over the ones before it, the view
    // following each edit, and the list then shows what it shows opened afresh.
    clickNamed(QStringLiteral("editRosterBack"));
    createListOf(walk, QStringLiteral("Walk on one screen"));
    if (HasFatalFailure()) return;
    // Only the games whose lists can be shared are posted on the profile, where the view opens.
    viewBeside_ = GameProfiles::forSystemId(openList()->gameSystemId).canShare;
    if (viewBeside_) {
        const std::string listId = openList()->id;
        postFromProfile(listId);
        if (HasFatalFailure()) return;
        ASSERT_TRUE(p().settle([&] { return shownView(listId) != nullptr; }, kRoadWait)) << ShippedProgram::describe().toStdString();
        openTab(QStringLiteral("Horn"));
        ASSERT_TRUE(p().settle([&] { return editor() != nullptr; }, kRoadWait)) << ShippedProgram::describe().toStdString();
    }
    reopenEach_ = false;
    shownBefore_ = editorShown(editor());
    walkEdits(walk);
    if (HasFatalFailure()) return;
    shownBefore_.clear();
    expectAsOpenedAfresh("the whole walk on one screen");
}

const GameWalk kWalks[] = {
    {"wh40k-11e", nullptr, "Necrons", nullptr, {"Overlord", "Necron Warriors", "Immortals", "Lokhust Heavy Destroyers"},
     "Overlord", nullptr, "Immortals", "Lokhust Heavy Destroyers", "Necron Warriors", {"Detachment", "Battle Size"}},
    {"horus-heresy-3rd-edition", nullptr, "Dark Angels", "Crusade Force Organization Chart",
     {"Centurion", "Tactical Squad", "Assault Squad", "Predator"}, "Centurion", nullptr, "Tactical Squad", "Predator", "Assault Squad",
     {"Allegiance", "Rite of War"}},
    {"age-of-sigmar-4th", nullptr, "Stormcast Eternals", nullptr, {"Lord-Celestant", "Liberators", "Vindictors", "Knight-Vexillor"},
     "Liberators", "Reinforced", "Vindictors", "Knight-Vexillor", "Lord-Celestant"},
    // Kill Team operatives are single models: no model count to raise.
    {"wh40k-killteam", "Warhammer 40,000: Kill Team (2021)", "2021 - Troupe", nullptr,
     {"Player (Leader)", "Player (Warrior)", "Player (Gunner) w/ fusion pistol", "Player (Gunner) w/ neuro disruptor"}, "Player (Leader)",
     nullptr, "Player (Warrior)", "Player (Gunner) w/ neuro disruptor", nullptr},
    // Kill Team 2024: the kill team's own force, which the catalogue declares itself.
    {"wh40k-killteam", "Warhammer 40,000: Kill Team (2024)", "2024 - Angels of Death", "Angels of Death Kill Team",
     {"Intercessor Sergeant", "Intercessor Warrior", "Eliminator Sniper", "Heavy Intercessor Gunner"}, "Intercessor Sergeant", nullptr,
     "Intercessor Warrior", "Eliminator Sniper", nullptr},
};

INSTANTIATE_TEST_SUITE_P(Games, ListRowsOtherGamesRoadTest, ::testing::ValuesIn(kWalks), [](const auto& info) {
    std::string name = info.param.repository;
    // A repository of several game systems walks each of the later ones under its own name.
    if (info.param.gameSystem && std::string_view(info.param.gameSystem).find("2024") != std::string_view::npos) name += "_2024";
    std::replace_if(name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
    return name;
});

}  // namespace
}  // namespace tallyhorn::test
