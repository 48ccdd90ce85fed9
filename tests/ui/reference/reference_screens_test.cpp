// The reference screens driven as a player would: the Reference tab home, its title, the search
// body and the unit datasheet, over fixture units and over the 10th edition installed from the
// stand-ins.
#include "ui/support/installed_game_data.h"
#include "ui/support/ui_async.h"
#include "ui/support/style_reach.h"
#include "ui/support/ui_test_support.h"

#include "app/gamedata/data_update_gate.h"
#include "app/gamedata/game_data_hooks.h"
#include "app/gamedata/github_service.h"
#include "app/reference/reference_data_provider.h"
#include "app/reference/reference_game_selection.h"
#include "app/reference/reference_recent_results.h"
#include "app/reference/reference_search_service.h"
#include "app/reference/reference_source_resolver.h"
#include "app/reference/stratagem_service.h"
#include "app/settings/preference_store.h"
#include "app/settings/prefs.h"
#include "app/util/qt_text.h"
#include "core/reference/reference_tables.h"
#include "core/reference/unit_details.h"
#include "support/servers/github_stand_in.h"
#include "support/servers/reference_site_stand_in.h"
#include "support/test_data.h"
#include "ui/reference/reference_detachment_detail_screen.h"
#include "ui/reference/reference_expand_tile.h"
#include "ui/reference/reference_faction_detail_screen.h"
#include "ui/reference/reference_faction_list_screen.h"
#include "ui/reference/stratagems_widget.h"
#include "ui/reference/reference_game_title.h"
#include "ui/reference/reference_hit_list.h"
#include "ui/reference/reference_look.h"
#include "ui/reference/reference_provider.h"
#include "ui/reference/reference_screens.h"
#include "ui/reference/reference_searchable_body.h"
#include "ui/reference/reference_unit_detail_screen.h"
#include "ui/reference/reference_widgets.h"
#include "ui/base/split_pane_controller.h"
#include "ui/unit_editor/unit_reference_hooks.h"
#include "ui/reference/keyword_chip.h"
#include "core/roster/army_list.h"

#include <QtCore/QDir>
#include <QtGui/QScreen>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>

#include <filesystem>
#include <nlohmann/json.hpp>

namespace tallyhorn::test {
namespace {

// Builds a path in the reference fixture folder under the root that the TALLYHORN_TEST_FIXTURES
// macro names: fixture("bundle.js") gives <root>/reference/bundle.js. It does not check that the
// file exists.
std::filesystem::path fixture(const char* name) { return std::filesystem::path(TALLYHORN_TEST_FIXTURES) / "reference" / name; }

// Reads and parses the unit fixture on the first call only and keeps it for the life of the
// process. The reference handed out is const because the tests share it: a change made by one
// would reach the next. Its keys are unit ids, which is how the provider below looks units up.
const ReferenceJson& fixtureUnits() {
    static const ReferenceJson all = ReferenceJson::parse(readFile(fixture("datasheet_units.json")));
    return all;
}

// Copies a unit's JSON field by field into the details. The value must be a JSON object, since it
// is walked by key.
UnitDetails detailsOf(const ReferenceJson& json) {
    UnitDetails details;
    for (auto it = json.begin(); it != json.end(); ++it) details.setOwned(it.key(), it.value());
    return details;
}

// A provider of fixture answers whose unit loads a test may hold back and release in any order.
class FixtureProvider : public ReferenceDataProvider {
public:
    // Answered in this order, and the home is expected to show its faction cards in the same
    // order, after the cards for rules and missions.
    std::vector<std::string> factions{"Necrons", "Space Marines"};
    // While set, loading the factions fails with this text. It is read at each call, so a test can
    // clear it and have a retry on the same screen succeed.
    std::optional<std::string> factionFailure;
    // Answers for both the primary and the secondary missions, so the two cards come and go
    // together.
    bool primary = true;
    bool chapterApproved = false;
    bool coreRules = true;
    // Looked at when a unit load is asked for, so it must be set before the screen that loads is
    // made. Setting it later does not hold back a load already answered.
    bool holdUnits = false;
    // The waiting loads by unit id. A second held load of the same id takes the first one's place
    // here, and the first can then no longer be released.
    std::map<std::string, Promise<UnitDetails>> held;
    // Counts the loads asked for, held or not and known or not, so a test can tell a repeated
    // request from one the screen left out.
    int unitLoads = 0;

    Future<std::vector<std::string>> getAllFactions() override {
        // The exception's text is what the home shows after "Failed to load factions: ", so the
        // failure travels inside the future and is not thrown at the caller.
        if (factionFailure) return Future<std::vector<std::string>>::failed(std::make_exception_ptr(std::runtime_error(*factionFailure)));
        return Future<std::vector<std::string>>::ready(factions);
    }
    Future<bool> hasPrimaryMissions() override { return Future<bool>::ready(primary); }
    Future<bool> hasSecondaryMissions() override { return Future<bool>::ready(primary); }
    Future<bool> hasChapterApproved() override { return Future<bool>::ready(chapterApproved); }
    bool hasCoreRules() const override { return coreRules; }
    // Answers from the fixture by id. An id the fixture lacks gives empty details and not a
    // failure, so a screen on such a unit finishes loading with nothing to show.
    Future<UnitDetails> getUnitDetails(std::string id) override {
        ++unitLoads;
        const ReferenceJson& units = fixtureUnits();
        UnitDetails details = units.contains(id) ? detailsOf(units.at(id)) : UnitDetails{};
        if (!holdUnits) return Future<UnitDetails>::ready(std::move(details));
        Promise<UnitDetails> promise;
        // The copy kept in the map and the future returned below belong to the same promise:
        // release() sets the value through the copy, and the screen waiting on the future receives
        // it.
        held[id] = promise;
        return promise.future();
    }
    // Answers a held load with the fixture's details. The id must have been asked for while loads
    // were held and must be in the fixture, or at() throws. The entry stays in the map, so release
    // each held load once.
    void release(const std::string& id) {
        const ReferenceJson& units = fixtureUnits();
        held.at(id).setValue(detailsOf(units.at(id)));
    }
    // The faction is ignored: the same single rule is the answer for each of them.
    Future<std::vector<ArmyRule>> getArmyRulesByFaction(std::string) override {
        return Future<std::vector<ArmyRule>>::ready({ArmyRule{"ar-oath", "Oath of Moment", "Re-roll hit rolls."}});
    }
};

// The name serves as the id too, which is what lets the provider find the fixture entry:
// unitNamed("Tank") loads the entry under "Tank". The JSON it carries is an empty object, so what
// a datasheet shows comes from the load.
Unit unitNamed(const std::string& name) { return Unit{name, name, std::make_shared<const ReferenceJson>(ReferenceJson::object())}; }

// Searches the whole tree below the root, hidden labels and labels waiting for deletion included.
// A test that replaces a message must let the old one be deleted first, or both texts come back.
QStringList texts(QWidget* root, const QString& objectName) {
    QStringList out;
    for (auto* l : root->findChildren<QLabel*>(objectName)) out << l->text();
    return out;
}

QStringList sectionTitles(QWidget* root) {
    QStringList out;
    for (auto* w : root->findChildren<QWidget*>()) {
        // The prefix "datasheetSection:" is 17 characters long (9 + 7 + the colon), so mid(17)
        // leaves the title: "datasheetSection:Keywords" gives "Keywords". Change the two together.
        if (w->objectName().startsWith(QStringLiteral("datasheetSection:"))) out << w->objectName().mid(17);
    }
    return out;
}

// Clicks a painted hit card as the mouse does: press and release over its middle.
void clickCard(ReferenceHitList* list, int card) {
    // The rectangle is in the list's own coordinates, which is what a mouse event sent to the list
    // needs. The cards are painted and have no widget of their own to click.
    const QPoint at = list->cardRect(card).center();
    sendMouse(list, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
    // Qt reports the buttons still down after the event, so the press carries the left button as
    // held while the release carries none.
    sendMouse(list, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
}

// Runs the screens on one fixture provider, which reaches them by two ways that must agree: a hook
// for the screens and another for the search service. Both hooks, the search cache, the picked
// game and the store of recent hits outlive a test, so they are set here before each test and put
// back after it.
class ReferenceScreensTest : public ShellFixture {
protected:
    void SetUp() override {
        ShellFixture::SetUp();
        data_ = std::make_unique<TemporaryDataDirectory>();
        // The picked game is kept outside the fixture, and several tests pick another one. Without
        // this a test could start on the game the previous one left.
        ReferenceGameSelection::reset();
        // Recent hits live in a store of the test's own, so none carry over from another test.
        recentStore_ = PreferenceStore::memory();
        ReferenceRecentResults::setPreferenceStore(recentStore_.get());
        // Tests push routes such as "/reference" by name, which needs the screens registered
        // first.
        registerReferenceScreens();
        provider_ = std::make_shared<FixtureProvider>();
        // The source asked for is ignored: the fixture answers for whichever game is picked. This
        // is why a test can pick "drumvale_main" and still control its factions through provider_.
        setReferenceProviderHookForTests([this](const EditionReferenceSource&) -> std::shared_ptr<ReferenceDataProvider> { return provider_; });
        // Drops hits built from another provider, so the next search is built from the one hooked
        // in below.
        ReferenceSearchService::instance().clearCache();
        // The source is resolved anew at each call, so the search follows a game picked in the
        // middle of a test. The cast only turns the pointer into one to the base class, as the
        // pair needs.
        ReferenceSearchService::instance().setSourceHook([this] {
            return std::make_pair(ReferenceSourceResolver::forReferenceTab(), std::static_pointer_cast<ReferenceDataProvider>(provider_));
        });
    }
    // Takes things down in the reverse order of their use: the widgets first, while the hooks and
    // stores they may call still stand, then the hooks, then the shell, and the data directory
    // last.
    void TearDown() override {
        pages_.clear();
        host_.reset();
        processEvents();
        // The hooks capture this fixture, so they must be gone before it is destroyed. A call made
        // after that would reach a dead object.
        setReferenceProviderHookForTests({});
        ReferenceSearchService::instance().setSourceHook({});
        ReferenceSearchService::instance().clearCache();
        ReferenceGameSelection::reset();
        // Only a raw pointer was handed over, and the store dies with the fixture. The pointer has
        // to be taken back before that.
        ReferenceRecentResults::setPreferenceStore(nullptr);
        ShellFixture::TearDown();
        data_.reset();
    }
    // A screen in a window of its own, shown.
    template <class T>
    T* show(T* page, int width = 1280) {
        // Replacing the host destroys the window shown before it together with its page. A pointer
        // from an earlier show() must not be used after the next call, so tests finish with one
        // screen before they show another.
        host_ = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(host_.get());
        layout->setContentsMargins(0, 0, 0, 0);
        // The layout gives the page to the host as its child, so the host owns it from here on and
        // tests can pass a bare new.
        layout->addWidget(page);
        host_->resize(width, 900);
        host_->show();
        processEvents();
        return page;
    }

    std::unique_ptr<TemporaryDataDirectory> data_;
    std::unique_ptr<PreferenceStore> recentStore_;
    std::shared_ptr<FixtureProvider> provider_;
    // Owns the window of the latest show(), and through it the page.
    std::unique_ptr<QWidget> host_;
    std::vector<std::unique_ptr<QWidget>> pages_;
};

// Each unit lists sections it must show and sections it must not. The second list matters as much
// as the first, since a section without data should be left out and not drawn empty.
TEST_F(ReferenceScreensTest, TheDatasheetShowsTheFixtureUnitsSections) {
    struct Case {
        const char* unit;
        QStringList present;
        QStringList absent;
    };
    const Case cases[] = {
        {"Lone Hero",
         {"Characteristics", "Invulnerable Save", "Ranged Weapons", "Melee Weapons", "Leader", "Supported By", "Keywords"},
         {"Led By", "Support", "Damaged", "Abilities", "Transport"}},
        // The "Damaged 1-5 ..." keyword hides the Damaged section despite its damage entry.
        {"Tank", {"Wargear Options", "Wargear Costs", "Unit Composition", "Transport", "Keywords"}, {"Damaged", "Characteristics"}},
        {"Walker", {"Abilities", "Battle Focus", "Wargear Abilities", "Damaged", "Attached Unit", "Transport"}, {"Wargear Options"}},
        {"Empty", {}, {"Keywords", "Characteristics", "Unit Composition"}},
    };
    for (const Case& c : cases) {
        auto* screen = show(new ReferenceUnitDetailScreen(unitNamed(c.unit)));
        // The wait has to succeed before the titles are read: on a page that is still loading, the
        // checks for absent sections would pass for the wrong reason.
        ASSERT_TRUE(waitUntil([&] { return !screen->isLoading(); })) << c.unit;
        const QStringList titles = sectionTitles(screen);
        for (const QString& t : c.present) EXPECT_TRUE(titles.contains(t)) << c.unit << " lacks " << t.toStdString();
        for (const QString& t : c.absent) EXPECT_FALSE(titles.contains(t)) << c.unit << " shows " << t.toStdString();
        // Stronger than the list of absent titles above: this unit may show no section at all, not
        // even one that the list does not name.
        if (QString(c.unit) == "Empty") {
            EXPECT_TRUE(titles.isEmpty());
        }
    }
}

// The datasheet's widgets, polished as a unit's page is shown, meet no rule of a Qt class that
// reads a property they do not declare (its cards, panels, chips and composition table were
// QFrame, QToolButton and QWidget rules of a property: read on every widget of the page).
TEST_F(ReferenceScreensTest, TheDatasheetsWidgetsMeetNoPropertyRuleOfAQtClass) {
    for (const char* unit : {"Lone Hero", "Tank", "Walker"}) {
        SCOPED_TRACE(unit);
        // Made before the screen, so that it is there when showing the screen polishes its
        // widgets. A new one for each unit keeps the counts apart.
        PolishCount polish;
        auto* screen = show(new ReferenceUnitDetailScreen(unitNamed(unit)));
        ASSERT_TRUE(waitUntil([&] { return !screen->isLoading(); }));
        processEvents();
        // Guards the check below, which would also hold if nothing had been polished.
        EXPECT_GT(polish.polished(), 20) << "the datasheet was not polished";
        EXPECT_EQ(polish.sharedLookups(), 0) << polish.widgetsWithLookups() << " of " << polish.polished()
                                             << " polished widgets met property conditions: " << polish.worst(12).toStdString();
    }
}

TEST_F(ReferenceScreensTest, TheDatasheetsTablesHoldTheFixturesValues) {
    auto* hero = show(new ReferenceUnitDetailScreen(unitNamed("Lone Hero")));
    ASSERT_TRUE(waitUntil([&] { return !hero->isLoading(); }));
    // The whole list is compared, so order and repeats count. "Thrown axe" heads three entries:
    // one without a suffix, and two with a profile's name after the dash.
    EXPECT_EQ(texts(hero, "weaponHeading"), (QStringList{"Plasma pistol \u2014 standard", "Plasma pistol \u2014 supercharge", "Thrown axe",
                                                         "Power sword", "Thrown axe \u2014 thrown", "Thrown axe \u2014 swung"}));
    auto* meleeSection = hero->findChild<QWidget*>(QStringLiteral("datasheetSection:Melee Weapons"));
    ASSERT_TRUE(meleeSection);
    // Searched below the melee section only, so that rows of the ranged table do not enter the
    // count.
    const auto rows = meleeSection->findChildren<QWidget*>(QStringLiteral("weaponRow"));
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0]->findChildren<QLabel*>().front()->text(), "Melee");
    EXPECT_EQ(texts(hero, "invulnerableLine"), QStringList{}) << "a conditional save is a card with the rule";
    auto* save = hero->findChild<QWidget*>(QStringLiteral("datasheetSection:Invulnerable Save"));
    ASSERT_TRUE(save);
    EXPECT_EQ(texts(save, "invulnerableRules"), QStringList{"Against melee attacks only."});
    // A linked unit without an id is a plain chip; "Leader" wins over "Led By".
    auto* linked = hero->findChild<QToolButton*>(QStringLiteral("unitChip:Mystery Unit"));
    // Checked before use, because the next line reads a property through the pointer.
    ASSERT_TRUE(linked);
    EXPECT_EQ(linked->property("unitChip").toString(), "plain");
    EXPECT_FALSE(hero->findChild<QToolButton*>(QStringLiteral("unitChip:Never Shown")));
    // A weapon ability with a found text opens its rule; one without does nothing.
    auto* sustained = hero->findChild<QToolButton*>(QStringLiteral("weaponChip:Sustained Hits 1"));
    ASSERT_TRUE(sustained);
    EXPECT_TRUE(sustained->property("tappable").toBool());
    EXPECT_FALSE(hero->findChild<QToolButton*>(QStringLiteral("weaponChip:Unheard Of"))->property("tappable").toBool());

    auto* tank = show(new ReferenceUnitDetailScreen(unitNamed("Tank")));
    ASSERT_TRUE(waitUntil([&] { return !tank->isLoading(); }));
    EXPECT_EQ(texts(tank, "compositionNote"), (QStringList{"Armoured Spearhead or Vanguard detachment"}));
    const QStringList notes = texts(tank, "pointsStepNote");
    // One note for each step in the price. The size must hold before the first and last entries
    // are indexed.
    ASSERT_EQ(notes.size(), 4);
    EXPECT_TRUE(notes[0].contains("the 2nd and subsequent")) << notes[0].toStdString();
    // The ending goes by the last two digits before the last one: 111 ends in 1 but also in 11, so
    // it reads "111th" and not "111st", while 2 above gives "2nd".
    EXPECT_TRUE(notes[3].contains("the 111th and subsequent")) << notes[3].toStdString();
    EXPECT_EQ(texts(tank, "baseSize"), (QStringList{"Base Size: Use model", "Base Size: Hull 120mm"}));
    EXPECT_EQ(tank->findChildren<QLabel*>(QStringLiteral("optionLine")).size(), 6);
}

// The chip types its keyword into the search field of the datasheet it stands on and marks the
// unit's faction as the one to favour. The user stays on the same page, with the search laid over
// it.
TEST_F(ReferenceScreensTest, AKeywordChipSearchesInTheScreensOwnField) {
    auto* hero = show(new ReferenceUnitDetailScreen(unitNamed("Lone Hero")));
    ASSERT_TRUE(waitUntil([&] { return !hero->isLoading(); }));
    auto* chip = hero->findChild<KeywordChip*>(QStringLiteral("keywordChip:Infantry"));
    ASSERT_TRUE(chip);
    chip->click();
    processEvents();
    EXPECT_EQ(hero->searchBody()->field()->text(), "Infantry");
    EXPECT_EQ(hero->searchBody()->priorityFaction(), "Space Marines");
    // Any view but the content will do: the search may still be waiting for its timer or may
    // already have an answer, and this test does not depend on which.
    EXPECT_NE(hero->searchBody()->view(), ReferenceSearchableBody::View::content);
    EXPECT_EQ(tab(2)->depth(), 1) << "no page was opened";
}

TEST_F(ReferenceScreensTest, ALateUnitLoadNeverReplacesTheNewerOne) {
    // Has to come before the screen is made, so that its first load is held as well.
    provider_->holdUnits = true;
    auto* screen = show(new ReferenceUnitDetailScreen(unitNamed("Lone Hero")));
    screen->setUnit(unitNamed("Tank"));
    screen->setUnit(unitNamed("Tank"));  // the same id: no new load
    // Two loads for three units given: one for the hero, one for the tank, and none for the tank
    // given again.
    EXPECT_EQ(provider_->unitLoads, 2);
    // The order is the point of the test: the newer request is answered first and the older one
    // last. A screen that shows whatever arrives last would end on the hero.
    provider_->release("Tank");
    processEvents();
    provider_->release("Lone Hero");
    processEvents();
    ASSERT_FALSE(screen->isLoading());
    // "Wargear Options" is a section of the tank and "Ranged Weapons" one of the hero, so together
    // the two checks tell whose answer is on the page.
    EXPECT_TRUE(sectionTitles(screen).contains("Wargear Options"));
    EXPECT_FALSE(sectionTitles(screen).contains("Ranged Weapons")) << "the hero's late answer was shown";
}

TEST_F(ReferenceScreensTest, TheHomesMessagesAndRetry) {
    provider_->factionFailure = "disk on fire";
    auto* home = show(new ReferenceFactionListScreen);
    ASSERT_TRUE(waitUntil([&] { return !home->isLoading(); }));
    EXPECT_EQ(texts(home, "referenceListMessage"), QStringList{"Failed to load factions: disk on fire"});
    auto* retry = home->findChild<QPushButton*>(QStringLiteral("referenceListRetry"));
    ASSERT_TRUE(retry);
    // Cleared before the click, so that the retry asks the same provider again and this time gets
    // the factions.
    provider_->factionFailure.reset();
    retry->click();
    ASSERT_TRUE(waitUntil([&] { return !home->findChildren<ReferenceCard*>().isEmpty(); }));
    QStringList cards;
    for (auto* card : home->findChildren<ReferenceCard*>()) cards << card->title();
    // The cards for rules and missions come first, then the factions. There is no card for Chapter
    // Approved because the provider answers false for it.
    EXPECT_EQ(cards, (QStringList{"Core Rules", "Primary Missions", "Secondary Missions", "Necrons", "Space Marines"}));

    // A generic game has no reference; a catalogue-derived game without data says where to get it.
    struct Case {
        const char* pick;
        QString message;
    };
    // The first message is taken from the source itself, so that case checks that the screen
    // passes it on, not how it is worded. The second is spelled out here apart from the game's
    // name.
    const Case cases[] = {
        {"gaslands_main", QString::fromStdString(EditionReferenceSource::forSystemId("gaslands_main").unavailableMessage())},
        {"drumvale_main", QStringLiteral("Download the ") + QString::fromStdString(std::string(GameProfiles::drumvale().displayName)) +
                              QStringLiteral(" data on the Horn tab to see its reference.")},
    };
    for (const Case& c : cases) {
        // The provider answers for whichever game is picked, so emptying its list is what stands
        // for a game whose data is not installed. It happens before the pick, which is what starts
        // the new load.
        if (QString(c.pick) == "drumvale_main") provider_->factions.clear();
        ReferenceGameSelection::pick(QString::fromLatin1(c.pick));
        ASSERT_TRUE(waitUntil([&] { return !home->isLoading(); }));
        settleDeletes();  // the previous message goes
        EXPECT_EQ(texts(home, "referenceListMessage"), QStringList{c.message}) << c.pick;
        EXPECT_TRUE(home->findChild<QPushButton*>(QStringLiteral("referenceListRetry"))) << c.pick;
    }
    // The expected text was asked of the source, so an empty message there would have matched an
    // empty label above. This rules that out.
    EXPECT_FALSE(cases[0].message.isEmpty());
}

// The companion game's look as its screens would install it: its own search field, a step
// before the faction list of a catalogue-derived game, and a faction list of its own.
class CompanionLookStandIn : public ReferenceLook {
public:
    // Mutable because the overrides that record here are const. This one grows with each
    // preparation, while the list below holds only the factions of the latest call.
    mutable std::vector<std::string> prepared;
    mutable std::vector<std::string> listed;
    std::optional<std::string> failure;
    void styleSearchField(QLineEdit* field, QWidget* bar) const override { companionSearchField(field, bar); }
    Future<void> prepareFactionList(const std::string& systemId) const override {
        // Recorded before the failure is considered, so an attempt that fails is counted too.
        prepared.push_back(systemId);
        if (failure) return Future<void>::failed(std::make_exception_ptr(std::runtime_error(*failure)));
        return Future<void>::ready();
    }
    QWidget* factionList(const std::vector<std::string>& factions, bool, const QString&, OpenRoute open) const override {
        listed = factions;
        auto* list = new QPushButton(QStringLiteral("companion factions"));
        list->setObjectName(QStringLiteral("companionFactionList"));
        // The list must not be empty, since front() needs an element. The lambda takes copies of
        // the first faction and of the opener, because the button is clicked long after this call
        // and its arguments are gone.
        QObject::connect(list, &QPushButton::clicked, [open, first = factions.front()] { open(QStringLiteral("/reference-faction"), toQString(first)); });
        return list;
    }
};

TEST_F(ReferenceScreensTest, TheCompanionLookEntersThroughItsSeam) {
    auto look = std::make_shared<CompanionLookStandIn>();
    ReferenceLook::installCompanionLook(look);
    // Decides by the game the Reference tab now shows: its system id is turned into a profile,
    // with an empty id when there is none. The look therefore switches on with the pick of
    // "drumvale_main" and stays off before it.
    ReferenceLook::setStyledHook([] { return GameProfiles::forSystemId(ReferenceSourceResolver::forReferenceTab().systemId.value_or(std::string())).id == "drumvale"; });
    // The look and its hook are global. A failing ASSERT returns from the test at once, so they
    // are put back by a destructor and not by lines at the end, which would then be skipped.
    struct Reset {
        ~Reset() {
            ReferenceLook::installCompanionLook(nullptr);
            ReferenceLook::setStyledHook({});
        }
    } reset;

    // The 40k home keeps the own look: nothing prepared, own cards, own field.
    auto* tenth = show(new ReferenceFactionListScreen);
    ASSERT_TRUE(waitUntil([&] { return !tenth->findChildren<ReferenceCard*>().isEmpty(); }));
    EXPECT_TRUE(look->prepared.empty());
    // A property that was never set reads as an invalid QVariant, which is false, so this holds
    // for a field that the companion look has not touched.
    EXPECT_FALSE(tenth->searchBody()->field()->property("companionLook").toBool());

    ReferenceGameSelection::pick(QStringLiteral("drumvale_main"));
    processEvents();
    look->failure = "no art";
    auto* home = show(new ReferenceFactionListScreen);
    ASSERT_TRUE(waitUntil([&] { return !home->isLoading(); }));
    ASSERT_FALSE(look->prepared.empty());
    EXPECT_EQ(look->prepared.back(), "drumvale_main");
    // Fixes no number of preparations, only that each recorded one was for this system id: the
    // count of matches must equal the size of the list.
    EXPECT_EQ(std::count(look->prepared.begin(), look->prepared.end(), "drumvale_main"), static_cast<long>(look->prepared.size()))
        << "prepared for the companion game only";
    EXPECT_EQ(texts(home, "referenceListMessage"), QStringList{"Failed to load factions: no art"}) << "a failed preparation fails the load";

    look->failure.reset();
    // Retry runs the preparation again as well as the faction load, since it was the preparation
    // that failed.
    home->findChild<QPushButton*>(QStringLiteral("referenceListRetry"))->click();
    ASSERT_TRUE(waitUntil([&] { return home->findChild<QPushButton*>(QStringLiteral("companionFactionList")) != nullptr; }));
    EXPECT_EQ(look->listed, (std::vector<std::string>{"Necrons", "Space Marines"}));
    EXPECT_TRUE(home->findChildren<ReferenceCard*>().isEmpty()) << "no own cards under the companion list";
    // Has to exist before the click, because it is the log line written during the click that
    // shows which way the page was opened.
    LogCapture log;
    home->findChild<QPushButton*>(QStringLiteral("companionFactionList"))->click();
    processEvents();
    EXPECT_TRUE(log.contains("Opening in pane: /reference-faction")) << "the list opens pages through the home";

    QLineEdit* field = home->searchBody()->field();
    EXPECT_TRUE(field->property("companionLook").toBool());
    EXPECT_TRUE(field->styleSheet().contains("#0a121b")) << field->styleSheet().toStdString();
    EXPECT_TRUE(field->styleSheet().contains("border-radius: 10px"));
    EXPECT_TRUE(field->styleSheet().contains("#e6f4f7")) << "the companion text colour";
}

TEST_F(ReferenceScreensTest, WideTheSidePanePromptsAndASecondCardReplacesTheFirst) {
    // The shell's own Reference tab, with the home pushed now that the screens are registered.
    controller()->setIndex(1);
    processEvents();
    // The push hands back a result that this test does not wait for, so it is let go. The page
    // itself is looked up on the tab below.
    tab(2)->pushNamed(QStringLiteral("/reference")).detach();
    processEvents();
    auto* home = qobject_cast<ReferenceFactionListScreen*>(tab(2)->topPage());
    ASSERT_TRUE(home);
    ASSERT_TRUE(waitUntil([&] { return !home->findChildren<ReferenceCard*>().isEmpty(); }));
    ASSERT_TRUE(home->pane()->isShown());
    EXPECT_FALSE(home->findChildren<QLabel*>().isEmpty());
    // The label must be visible as well as present, because a hidden label with this text is also
    // found in the tree.
    bool prompt = false;
    for (auto* l : home->findChildren<QLabel*>())
        if (l->text() == "Pick something on the left to read it here." && l->isVisible()) prompt = true;
    EXPECT_TRUE(prompt);
    home->open(QStringLiteral("/reference-faction"), QStringLiteral("Necrons"));
    processEvents();
    home->open(QStringLiteral("/reference-faction"), QStringLiteral("Space Marines"));
    processEvents();
    // Opening the second faction put it in the first one's place: the pane holds one page, not
    // two, and its argument is that of the later call.
    EXPECT_EQ(home->pane()->stackOf(QStringLiteral("page")).size(), 1u);
    EXPECT_EQ(home->pane()->topOf(QStringLiteral("page"))->arguments.toString(), "Space Marines");
    // The tab's own first page and the home pushed above.
    EXPECT_EQ(tab(2)->depth(), 2) << "nothing was pushed on the tab";

    // Up and Down move across the cards, entry cards included.
    auto cards = home->findChildren<ReferenceCard*>();
    // Starts on the first card, so the keys below go 0, 1, 2 and back to 1.
    cards.front()->setFocus(Qt::TabFocusReason);
    processEvents();
    pressKey(Qt::Key_Down);
    EXPECT_EQ(QApplication::focusWidget(), cards[1]);
    pressKey(Qt::Key_Down);
    EXPECT_EQ(QApplication::focusWidget(), cards[2]);
    pressKey(Qt::Key_Up);
    EXPECT_EQ(QApplication::focusWidget(), cards[1]);

    // Narrow, a card opens a full page.
    resizeWindow(700);
    // Confirms that this width leaves no room for the pane. Otherwise the click below would open
    // the page there and the tab's route would not change.
    ASSERT_FALSE(home->pane()->isShown());
    home->findChildren<ReferenceCard*>().back()->click();
    processEvents();
    EXPECT_EQ(tab(2)->topRouteName(), "/reference-faction");
}

TEST_F(ReferenceScreensTest, TheTitleAndItsMenuOfGames) {
    // Declared before the controller that is built on its dependencies, so it is destroyed after
    // it.
    GameDataServices services;
    auto controller = registerController(services.dependencies());
    controller->gameData().gameSystems.set({QStringLiteral("wh40k-10e_main"), QStringLiteral("wh40k-11e_main")});
    // Made while only two systems are installed, so the change below tests that a title already on
    // screen gains its menu.
    auto* title = show(new ReferenceGameTitle);
    EXPECT_EQ(title->text(), "Reference 10th");
    EXPECT_FALSE(title->hasMenu());

    controller->gameData().gameSystems.set({QStringLiteral("wh40k-10e_main"), QStringLiteral("wh40k-11e_main"), QStringLiteral("drumvale_main")});
    processEvents();
    ASSERT_TRUE(title->hasMenu());
    EXPECT_EQ(title->button()->toolTip(), "Switch game");
    const auto actions = title->button()->menu()->actions();
    ASSERT_GE(actions.size(), 2);
    // Counted so that neither an unmarked menu nor one with two marks passes. The mark must stand
    // on the game in use.
    int checked = 0;
    QAction* drumvale = nullptr;
    for (QAction* a : actions) {
        EXPECT_TRUE(a->isCheckable());
        if (a->isChecked()) {
            ++checked;
            EXPECT_EQ(a->data().toString(), "wh40k-10e_main");
        }
        if (a->data().toString() == "drumvale_main") drumvale = a;
    }
    EXPECT_EQ(checked, 1);
    ASSERT_TRUE(drumvale);
    drumvale->trigger();
    processEvents();
    EXPECT_EQ(ReferenceGameSelection::picked().value(), "drumvale_main");
    EXPECT_EQ(title->button()->toolTip(), "Switch game (following your pick)");
    EXPECT_EQ(title->text(), "Reference Drumvale") << "the game by its name, not its badge";

    // The pick is stored: a restart reads it back.
    const QString stored = PreferenceStore::to().get(Prefs::referenceGamePick);
    EXPECT_EQ(stored, "drumvale_main");
    // Empties the pick held in memory, so that the value read after the restore can only have come
    // from the stored text.
    ReferenceGameSelection::reset();
    ReferenceGameSelection::restore(Json(stored.toStdString()));
    EXPECT_EQ(ReferenceGameSelection::picked().value(), "drumvale_main");

    // Picking the active game follows it again.
    QAction* tenth = nullptr;
    // The actions are fetched anew because the pick above rebuilt the menu. Pointers from the
    // first list may no longer be valid.
    for (QAction* a : title->button()->menu()->actions())
        if (a->data().toString() == "wh40k-10e_main") tenth = a;
    ASSERT_TRUE(tenth);
    tenth->trigger();  // rebuilds the menu: no action is touched after this
    processEvents();
    // Following the active game is held as an empty string, and the tooltip loses its remark about
    // a pick.
    EXPECT_EQ(ReferenceGameSelection::picked().value(), "");
    EXPECT_EQ(title->button()->toolTip(), "Switch game");
}

TEST_F(ReferenceScreensTest, TypedSearchesWaitForTwoCharactersAndTheDebounce) {
    auto* body = show(new ReferenceSearchableBody(new QLabel(QStringLiteral("content")), {}, {}, nullptr, 760));
    // Loaded ahead of the typing, so that the waits below measure the timer and not the building
    // of the cache.
    awaitValue(ReferenceSearchService::instance().loadSearchCache());
    body->field()->setFocus();
    // Three characters as typed but one without the spaces around it, so it is below the minimum
    // of two and the content stays.
    body->field()->setText(QStringLiteral(" i "));
    processEvents();
    EXPECT_EQ(body->view(), ReferenceSearchableBody::View::content);
    body->field()->setText(QStringLiteral("ne"));
    // The view changes at the keystroke itself, before the timer has run out, so the user sees
    // that a search is coming.
    EXPECT_EQ(body->view(), ReferenceSearchableBody::View::searching);
    processEvents(100);
    body->field()->setText(QStringLiteral("nec"));
    // By now 300 ms have passed since "ne" but only 200 since "nec". Still searching here means
    // that the wait counts from the latest keystroke.
    processEvents(200);
    EXPECT_EQ(body->view(), ReferenceSearchableBody::View::searching) << "the timer starts again at each keystroke";
    ASSERT_TRUE(waitUntil([&] { return body->view() != ReferenceSearchableBody::View::searching; }));
    EXPECT_EQ(body->view(), ReferenceSearchableBody::View::hits);
    ASSERT_FALSE(body->hits().empty());
    EXPECT_EQ(body->hits().front().name, "Necrons");
    body->field()->setText(QStringLiteral("zzzz"));
    ASSERT_TRUE(waitUntil([&] { return body->view() != ReferenceSearchableBody::View::searching; }));
    EXPECT_EQ(body->view(), ReferenceSearchableBody::View::noResults);
}

// The hits are one painted list: headers in the fixed order of kinds, cards with their icons
// and factions; Down and Enter, a click, and the recent list with "Clear" all act on it.
TEST_F(ReferenceScreensTest, TheHitListGroupsByKindAndOpensByKeysAndClicks) {
    auto* body = show(new ReferenceSearchableBody(new QLabel(QStringLiteral("content")), {}, {}, nullptr, 760));
    body->field()->setText(QStringLiteral("gl"));
    // Given out of order on purpose: a rule, a unit, a detachment, a faction and another unit. The
    // list must sort the kinds, keep the two units in the order given and leave out headers for
    // kinds that have no hit.
    body->showHits({{"Gladius Rule", ReferenceItemType::coreRule, ReferenceSearchResult::SectionRef{{"sectionId", "s"}}, std::nullopt},
                    {"Gladius Squad", ReferenceItemType::unit, unitNamed("Gladius Squad"), std::string("Space Marines")},
                    {"Gladius", ReferenceItemType::detachment, std::string("Gladius"), std::string("Space Marines")},
                    {"Glade Lords", ReferenceItemType::faction, std::string("Glade Lords"), std::nullopt},
                    {"Gladius Two", ReferenceItemType::unit, unitNamed("Gladius Two"), std::nullopt}});
    ASSERT_EQ(body->view(), ReferenceSearchableBody::View::hits);
    auto* list = body->findChild<ReferenceHitList*>(QStringLiteral("referenceHits"));
    ASSERT_TRUE(list);
    EXPECT_EQ(list->headers(), (QStringList{"Factions", "Detachments", "Units", "Core Rules"}));
    QStringList titles, icons;
    for (int i = 0; i < list->cardCount(); ++i) {
        titles << list->card(i).title;
        icons << list->card(i).icon;
    }
    EXPECT_EQ(titles, (QStringList{"Glade Lords", "Gladius", "Gladius Squad", "Gladius Two", "Gladius Rule"}));
    EXPECT_EQ(icons, (QStringList{"group", "military_tech", "person", "person", "menu_book"}));
    // Card 2 is "Gladius Squad", which came with a faction. Card 0 is a faction itself and came
    // with none, so its second line is empty.
    EXPECT_EQ(list->card(2).subtitle, "Space Marines");
    EXPECT_TRUE(list->card(0).subtitle.isEmpty());
    // Cards stack downwards without overlapping, headers between the groups.
    for (int i = 1; i < list->cardCount(); ++i) EXPECT_GT(list->cardRect(i).top(), list->cardRect(i - 1).bottom());

    // Recent hits are kept apart for each source, so they must be read under the key of the source
    // the tab shows.
    const std::string cacheKey = ReferenceSourceResolver::forReferenceTab().cacheKey();
    // Sends the key straight to the list, so the test does not depend on which window the desktop
    // has made active. Events are then run, so that what the key opened is in place before the
    // next check.
    auto key = [&](int k) {
        QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier);
        QApplication::sendEvent(list, &press);
        processEvents();
    };
    list->setFocus();
    key(Qt::Key_Down);
    // Focus starts on card 0 and Down moves to card 1, "Gladius", which Enter opens. The list of
    // recent hits shows which card it was.
    key(Qt::Key_Return);
    ASSERT_FALSE(ReferenceRecentResults::read(cacheKey).empty());
    EXPECT_EQ(ReferenceRecentResults::read(cacheKey).front().name, "Gladius") << "Down then Enter opens the second card";
    key(Qt::Key_End);
    EXPECT_EQ(list->currentCard(), list->cardCount() - 1);
    clickCard(list, 2);
    processEvents();
    EXPECT_EQ(ReferenceRecentResults::read(cacheKey).front().name, "Gladius Squad") << "a click opens the card under it";

    // The empty, focused field shows the recent hits as the same list; "Clear" empties it.
    body->field()->clear();
    body->field()->setFocus();
    processEvents();
    ASSERT_EQ(body->view(), ReferenceSearchableBody::View::recent);
    auto* recent = body->findChild<ReferenceHitList*>(QStringLiteral("referenceRecentHits"));
    ASSERT_TRUE(recent);
    // Two hits were opened above, and the newest stands first: "Gladius Squad" from the click,
    // then "Gladius" from Enter. End only moved the current card and recorded nothing.
    ASSERT_EQ(recent->cardCount(), 2);
    EXPECT_EQ(recent->card(0).title, "Gladius Squad");
    EXPECT_EQ(recent->card(1).icon, "military_tech");
    auto* clear = body->findChild<QPushButton*>(QStringLiteral("referenceRecentClear"));
    ASSERT_TRUE(clear);
    clear->click();
    ASSERT_TRUE(waitUntil([&] { return body->view() == ReferenceSearchableBody::View::content; }));
    EXPECT_TRUE(ReferenceRecentResults::read(cacheKey).empty());
}

TEST_F(ReferenceScreensTest, HitsOpenTheirPagesByKind) {
    struct Case {
        ReferenceSearchResult hit;
        std::optional<QString> route;
        QString argument;  // the text argument or the map's highlight key
    };
    // What a hit carries decides its page as much as its kind. A stratagem carrying "Core Rules"
    // goes to the core rules, and one carrying another name goes to that detachment. An
    // enhancement without a detachment falls back to its faction, and with neither it has no
    // route.
    const Case cases[] = {
        {{"Necrons", ReferenceItemType::faction, std::string("Necrons"), std::nullopt}, "/reference-faction", "Necrons"},
        {{"Gladius", ReferenceItemType::detachment, std::string("Gladius"), std::nullopt}, "/reference-detachment", "Gladius"},
        {{"Fire Overwatch", ReferenceItemType::stratagem, std::string("Core Rules"), std::nullopt}, "/reference-core-rules", "highlightStratagemName"},
        {{"Armour of Contempt", ReferenceItemType::stratagem, std::string("Gladius"), std::nullopt}, "/reference-detachment", "highlightStratagemName"},
        {{"Relic", ReferenceItemType::enhancement, std::string("Gladius"), std::nullopt}, "/reference-detachment", "highlightEnhancementName"},
        {{"Upgrade", ReferenceItemType::enhancement, std::string(), std::string("Necrons")}, "/reference-faction", "highlightUpgradeName"},
        {{"Nothing", ReferenceItemType::enhancement, std::string(), std::nullopt}, std::nullopt, {}},
        {{"Take and Hold", ReferenceItemType::primaryMission, std::string("pm-1"), std::nullopt}, "/reference-missions", "highlightMissionId"},
        {{"Movement", ReferenceItemType::coreRule, ReferenceSearchResult::SectionRef{{"sectionId", "s1"}, {"sectionName", "Move"}}, std::nullopt},
         "/reference-core-rules", "highlightContainerTitle"},
    };
    for (const Case& c : cases) {
        const auto route = ReferenceSearchableBody::routeFor(c.hit);
        ASSERT_EQ(route.has_value(), c.route.has_value()) << c.hit.name;
        // The hit that opens nothing has been checked by the line above, and there is no route to
        // look into.
        if (!route) continue;
        EXPECT_EQ(route->first, *c.route) << c.hit.name;
        // Pages that need only a name get it as a string, while those that must also highlight an
        // entry get a map. For the map only the presence of the key is checked here, and some
        // values follow after the loop.
        if (route->second.typeId() == QMetaType::QString)
            EXPECT_EQ(route->second.toString(), c.argument);
        else
            EXPECT_TRUE(route->second.toMap().contains(c.argument)) << c.hit.name;
    }
    EXPECT_EQ(ReferenceSearchableBody::routeFor(cases[2].hit)->second.toMap().value("highlightStratagemName").toString(), "Fire Overwatch");
    EXPECT_EQ(ReferenceSearchableBody::routeFor(cases[3].hit)->second.toMap().value("detachmentName").toString(), "Gladius");
    // The fields that a core rule hit carries must pass through to the page unchanged.
    EXPECT_EQ(ReferenceSearchableBody::routeFor(cases[8].hit)->second.toMap().value("sectionId").toString(), "s1");

    // An enhancement that opens nothing is still recorded; a weapon ability opens a dialog.
    auto* body = show(new ReferenceSearchableBody(new QLabel, {}, {}, nullptr, 760));
    // Both hits are opened through the same call as a click on a card. The one without a route
    // must still reach the recent hits, and the later one must stand before it.
    body->openHit(cases[6].hit);
    body->openHit({"Lethal Hits", ReferenceItemType::weaponAbility, std::string("Critical hits wound."), std::nullopt});
    processEvents();
    const auto recent = ReferenceRecentResults::read(ReferenceSourceResolver::forReferenceTab().cacheKey());
    ASSERT_EQ(recent.size(), 2u);
    EXPECT_EQ(recent[0].name, "Lethal Hits");
    EXPECT_EQ(recent[1].name, "Nothing");
    // The dialog may be a window of its own or a child of the shell, so both places are searched.
    bool dialog = false;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == "ruleDialog") dialog = true;
    for (QWidget* w : root_->findChildren<QWidget*>(QStringLiteral("ruleDialog"))) dialog = dialog || w;
    EXPECT_TRUE(dialog);
}

// The new player's road: nothing installed, the 10th edition installed from the stand-ins with
// its reference from the site stand-in, then the Reference tab as shown. With
// TALLYHORN_SCREENSHOT_DIR set it saves a picture of each step there.
class ReferenceNewcomerTest : public ShellFixture {
protected:
    void SetUp() override {
        ShellFixture::SetUp();
        data_ = std::make_unique<TemporaryDataDirectory>();
        ReferenceGameSelection::reset();
        // No provider hook is set in this fixture: the search must read the data that the test
        // installs, so a hook left by another test is cleared.
        ReferenceSearchService::instance().setSourceHook({});
        ReferenceSearchService::instance().clearCache();
        recentStore_ = PreferenceStore::memory();
        ReferenceRecentResults::setPreferenceStore(recentStore_.get());
        registerReferenceScreens();
    }
    void TearDown() override {
        processEvents();
        ReferenceRecentResults::setPreferenceStore(nullptr);
        ReferenceSearchService::instance().clearCache();
        StratagemService::shared()->setCachedData(nullptr);  // its file goes with the data directory
        ShellFixture::TearDown();
        for (const char* name : {"TALLYHORN_GITHUB_API_BASE", "TALLYHORN_GITHUB_ARCHIVE_BASE", "TALLYHORN_GITHUB_RAW_BASE",
                                 "TALLYHORN_REFERENCE_SITE_BASE"})
            qunsetenv(name);
        data_.reset();
    }
    // Does nothing unless the variable is set, so the test's outcome does not depend on it.
    // Otherwise it creates the folder if needed and saves the window under the given name:
    // "04-recent" becomes 04-recent.png.
    void shot(const char* name) {
        const QByteArray dir = qgetenv("TALLYHORN_SCREENSHOT_DIR");
        if (dir.isEmpty()) return;
        // Gives layout and painting a moment to settle, so the picture shows the finished page.
        processEvents(50);
        QDir().mkpath(QString::fromLocal8Bit(dir));
        window_->grab().save(QString::fromLocal8Bit(dir) + QLatin1Char('/') + QString::fromLatin1(name) + QStringLiteral(".png"));
    }
    std::unique_ptr<TemporaryDataDirectory> data_;
    std::unique_ptr<PreferenceStore> recentStore_;
};

TEST_F(ReferenceNewcomerTest, FromAnEmptyDirectoryToADatasheetAndBack) {
    TALLYHORN_REQUIRE_GAME_DATA(dir, "wh40k-10e");
    ReferenceSiteStandIn site;
    // The site's script must be in place before the install below asks for it.
    site.bundle = QByteArray::fromStdString(readFile(fixture("bundle.js")));
    site.installEnvironment();
    GitHubStandIn github;
    github.installEnvironment();
    std::map<QString, QByteArray> files;
    files["Warhammer 40,000.gst"] = QByteArray::fromStdString(readFile(dir / "Warhammer 40,000.gst"));
    // The branch served must be the one named in the download call below, "main".
    github.setBranch("BSData", "wh40k-10e", "main", {files, "801555bb361c7b144be35a6b7f183dedde103546"});
    {
        // The installer and its hooks live only in this block, so the screens below work from what
        // the install has left behind and not from the installer itself.
        GameDataHooks hooks;
        // This hook is what makes an install of the game data fetch its reference too. The request
        // count after the block shows that it did.
        hooks.reference = std::make_shared<StratagemReferenceHooks>(StratagemService::shared());
        DataUpdateGate gate;
        GitHubService installer(gate, hooks);
        awaitValue(installer.downloadAndCacheRepository(GateContext(), "BSData", "wh40k-10e", [](const std::string&) {}, "main"));
    }
    ASSERT_GE(site.server().countRequests("/assets/index-test.js"), 1);
    StratagemService::shared()->setCachedData(nullptr);  // read back from the written file

    controller()->setIndex(1);
    tab(2)->pushNamed(QStringLiteral("/reference")).detach();
    processEvents();
    auto* home = qobject_cast<ReferenceFactionListScreen*>(tab(2)->topPage());
    ASSERT_TRUE(home);
    ASSERT_TRUE(waitUntil([&] { return !home->findChildren<ReferenceCard*>().isEmpty(); }));
    QStringList cards;
    for (auto* card : home->findChildren<ReferenceCard*>()) cards << card->title();
    // Only some cards are asked for, not the whole list, because the factions here come from the
    // installed reference.
    EXPECT_TRUE(cards.contains("Core Rules"));
    EXPECT_TRUE(cards.contains("Space Marines"));
    EXPECT_TRUE(cards.contains("Necrons"));
    shot("01-reference-home");

    ReferenceSearchableBody* body = home->searchBody();
    awaitValue(ReferenceSearchService::instance().loadSearchCache());
    body->field()->setFocus();
    body->field()->setText(QStringLiteral("i"));
    // Waits well past the keystroke, so the unchanged view shows that no search was started for a
    // single character.
    processEvents(450);
    EXPECT_EQ(body->view(), ReferenceSearchableBody::View::content);
    body->field()->setText(QStringLiteral("int"));
    processEvents(100);
    EXPECT_EQ(body->view(), ReferenceSearchableBody::View::searching);
    ASSERT_TRUE(waitUntil([&] { return body->view() == ReferenceSearchableBody::View::hits; }));
    auto* hitList = body->findChild<ReferenceHitList*>(QStringLiteral("referenceHits"));
    ASSERT_TRUE(hitList);
    const QStringList headers = hitList->headers();
    EXPECT_TRUE(headers.contains("Units")) << headers.join(", ").toStdString();
    shot("02-search-int");

    const int unitHit = hitList->cardNamed(QStringLiteral("Intercessor Squad"));
    // The index is negative when no card has this name, and it is used as an index from here on.
    ASSERT_GE(unitHit, 0);
    EXPECT_EQ(hitList->card(unitHit).icon, "person");
    EXPECT_EQ(hitList->card(unitHit).kind, "unit");
    resizeWindow(800);  // narrow: the datasheet opens as a full page
    clickCard(hitList, unitHit);
    processEvents();
    // The cast gives null if another kind of page is on top, and the message then names the route
    // that was opened.
    auto* sheet = qobject_cast<ReferenceUnitDetailScreen*>(tab(2)->topPage());
    ASSERT_TRUE(sheet) << tab(2)->topRouteName().toStdString();
    ASSERT_TRUE(waitUntil([&] { return !sheet->isLoading(); }));
    EXPECT_TRUE(sectionTitles(sheet).contains("Keywords"));
    shot("03-datasheet");

    tab(2)->pop();
    processEvents();
    // It must be the same home object and not a new one: the pointers to its search body taken
    // earlier are used again below.
    ASSERT_EQ(tab(2)->topPage(), home);
    body->field()->clear();
    body->field()->setFocus();
    processEvents();
    ASSERT_EQ(body->view(), ReferenceSearchableBody::View::recent);
    auto* recentList = body->findChild<ReferenceHitList*>(QStringLiteral("referenceRecentHits"));
    ASSERT_TRUE(recentList);
    EXPECT_TRUE(recentList->isVisible());
    // One entry for the one hit opened. Typing "i" and "int" searched but recorded nothing.
    ASSERT_EQ(recentList->cardCount(), 1);
    EXPECT_EQ(recentList->card(0).title, "Intercessor Squad");
    EXPECT_EQ(recentList->card(0).icon, "person");
    shot("04-recent");
    auto* clear = body->findChild<QPushButton*>(QStringLiteral("referenceRecentClear"));
    ASSERT_TRUE(clear);
    clear->click();
    ASSERT_TRUE(waitUntil([&] { return body->view() == ReferenceSearchableBody::View::content; }));
    EXPECT_TRUE(ReferenceRecentResults::read(ReferenceSourceResolver::forReferenceTab().cacheKey()).empty());
    shot("05-recent-cleared");

    // A faction page, then a detachment opened on one of its stratagems, as a stratagem hit does.
    resizeWindow(1280);
    tab(2)->pushNamed(QStringLiteral("/reference-faction"), QStringLiteral("Space Marines")).detach();
    processEvents();
    auto* faction = qobject_cast<ReferenceFactionDetailScreen*>(tab(2)->topPage());
    ASSERT_TRUE(faction) << tab(2)->topRouteName().toStdString();
    ASSERT_TRUE(waitUntil([&] { return !faction->isLoading(); }));
    EXPECT_FALSE(faction->errorText());
    EXPECT_TRUE(faction->findChild<QWidget*>(QStringLiteral("referenceSectionCard:Detachments")));
    shot("06-faction");
    // These are the arguments that a stratagem hit with a detachment produces: the detachment's
    // name and the stratagem to highlight.
    tab(2)->pushNamed(QStringLiteral("/reference-detachment"),
                      QVariantMap{{QStringLiteral("detachmentName"), QStringLiteral("Gladius Task Force")},
                                  {QStringLiteral("highlightStratagemName"), QStringLiteral("Armour of Contempt")}})
        .detach();
    processEvents();
    auto* detachment = qobject_cast<ReferenceDetachmentDetailScreen*>(tab(2)->topPage());
    ASSERT_TRUE(detachment) << tab(2)->topRouteName().toStdString();
    ASSERT_TRUE(waitUntil([&] { return !detachment->isLoading(); }));
    ASSERT_TRUE(detachment->stratagemsWidget());
    // Stays false both when the tile is closed and when no tile has that name, so the check below
    // covers the two together.
    bool open = false;
    for (auto* tile : detachment->stratagemsWidget()->tiles())
        if (tile->name() == "Armour of Contempt") open = tile->isExpanded();
    EXPECT_TRUE(open);
    processEvents(400);  // the highlight's scroll
    shot("07-detachment");
}

}  // namespace
}  // namespace tallyhorn::test
