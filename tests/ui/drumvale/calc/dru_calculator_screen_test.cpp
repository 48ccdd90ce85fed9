// The damage calculator screen on the small Drumvale fixture system: what it shows for its route
// arguments, the attack it offers, its modifiers and the targets it gains and loses.

#include "ui/drumvale/calc/dru_calculator_screen.h"

#include "app/drumvale/art/dru_art_service.h"
#include "app/gamedata/system_dir_utils.h"
#include "app/base/service_registry.h"
#include "app/util/atomic_file.h"
#include "app/util/future.h"
#include "core/gamedata/profile.h"
#include "core/roster/selection.h"
#include "ui/drumvale/calc/dru_calc_cards.h"
#include "ui/drumvale/calc/dru_calc_results.h"
#include "ui/drumvale/calc/dru_calc_rows.h"
#include "ui/drumvale/calc/dru_calc_widgets.h"
#include "ui/drumvale/kit/dru_art_image.h"
#include "ui/drumvale/kit/dru_stat_icon.h"
#include "ui/drumvale/kit/dru_ui.h"
#include "ui/theme/app_theme.h"
#include "ui/support/ui_async.h"
#include "ui/support/ui_test_support.h"

#include <QtCore/QBuffer>
#include <QtCore/QDir>
#include <QtCore/QDirIterator>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtWidgets/QLabel>
#include <QtWidgets/QToolButton>

#include <gtest/gtest.h>
#include "support/test_data.h"

namespace tallyhorn {
namespace {

// The folder name under which SetUp installs the fixture, and the id that route() passes on by
// default. The two must agree, or the screen finds no system to load.
const std::string systemId = "drumvale_calc";

// The characteristics keep the order in which they are given. The test of the written numbers
// expects them on the row in that same order.
Profile druCalculatorScreenProfile(std::string name, std::string typeName, std::vector<std::pair<std::string, std::string>> values) {
    Profile p;
    p.name = std::move(name);
    p.typeName = std::move(typeName);
    for (auto& [n, v] : values) p.characteristics.emplace_back(n, "", v);
    return p;
}

// The range is the word "Melee" and not a number. A melee row leaves it out when it writes its
// numbers.
Profile druCalculatorScreenMelee(std::string name) {
    return druCalculatorScreenProfile(std::move(name), "Melee Weapons",
                   {{"Range", "Melee"}, {"Attacks", "3"}, {"Strength", "4"}, {"Piercing", "1"}, {"Damage", "2"}});
}

Profile druCalculatorScreenRanged(std::string name) {
    return druCalculatorScreenProfile(std::move(name), "Ranged Weapons",
                   {{"Range", "12"}, {"Attacks", "2"}, {"Strength", "3"}, {"Piercing", "0"}, {"Damage", "1"}});
}

// The fixture's Pike Line as a list holds it, with the given weapons and extra keywords.
std::shared_ptr<const Selection> pikes(std::vector<Profile> weapons, std::vector<std::string> keywords = {}) {
    // Nothing in this selection names a faction, so the WILDS tag that a later test expects has to
    // come from the loaded fixture system.
    auto s = std::make_shared<Selection>("sel-1", "Pike Line", "force::dv-u-pike-link::dv-u-pike", 1);
    // The unit's own profile goes in front and the weapons follow in the order given. That order
    // matters, as the first weapon decides the mode the screen opens in.
    weapons.insert(weapons.begin(), druCalculatorScreenProfile("Pike Line", "Unit",
                                            {{"Martial", "2"}, {"Aim", "1"}, {"Dodge", "1"}, {"Durability", "3"},
                                             {"Armor", "1"}, {"Health", "4"}}));
    s->profiles = std::move(weapons);
    // The first category is the primary one. The keywords follow as plain categories, which is how
    // "Swarm" reaches the attacker's tags and brings up the control for lost health.
    std::vector<Category> categories(1);
    categories[0].name = "Infantry";
    categories[0].primary = true;
    for (auto& k : keywords) {
        Category c;
        c.name = k;
        categories.push_back(c);
    }
    s->categories = std::move(categories);
    return s;
}

// The unit travels as a shared pointer to a const Selection inside the variant, and a reader has
// to ask for exactly that type. An empty id stands for a list without a game system.
QVariant route(std::shared_ptr<const Selection> unit, const std::string& id = systemId) {
    return QVariantMap{{"selection", QVariant::fromValue(unit)}, {"gameSystemId", QString::fromStdString(id)}};
}

template <class T>
Future<T> ready(T value) {
    // The value is a parameter taken by copy, so it lives in the coroutine's own frame and does
    // not depend on the caller's temporary.
    co_return value;
}

// Every test works on its own copy of the fixture system in a temporary data directory, so it may
// write art or targets there without touching the fixture or another test. Tests get their screen
// through open(), which replaces the one before.
class DruCalculatorScreenTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::resetUiState();
        AppTheme::apply();
        // This comes before systemDirPath is asked for, so that a path that depends on the data
        // directory leads into the temporary one.
        dataDir = std::make_unique<test::TemporaryDataDirectory>();
        const QString source = QString::fromUtf8(TALLYHORN_TEST_FIXTURES) + QStringLiteral("/drumvale/drumvale");
        const QString target = systemDirPath(QString::fromStdString(systemId));
        QDirIterator it(source, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString file = it.next();
            // Cutting off the source path leaves the relative part with its slash, so
            // source/meta/x.json ends up as target/meta/x.json.
            const QString to = target + file.mid(source.size());
            // QFile::copy does not create folders, so the parent has to exist before the copy.
            QDir().mkpath(QFileInfo(to).path());
            ASSERT_TRUE(QFile::copy(file, to)) << to.toStdString();
        }
    }
    void TearDown() override {
        // The pickers are static and outlive the test. One of them holds a reference to a local
        // variable of a test body, so they are cleared before another test can call them.
        DruCalculatorScreen::setPickers({});
        // The screen goes before the data directory it works on.
        screen.reset();
        dataDir.reset();
        test::resetUiState();
    }

    // The fixture owns the screen and the returned pointer is only borrowed. A second call
    // destroys the former screen, so widgets found in it must not be used afterwards.
    DruCalculatorScreen* open(const QVariant& arguments, int width = 800) {
        screen = std::make_unique<DruCalculatorScreen>(arguments);
        screen->resize(width, 900);
        screen->show();
        // This has to be an EXPECT, since an ASSERT returns without a value and cannot stand in a
        // function that returns one.
        EXPECT_TRUE(test::waitUntil([&] { return !screen->isLoading(); }));
        test::processEvents(20);
        return screen.get();
    }

    QStringList cardTitles() const {
        QStringList titles;
        // Cards that are hidden within the screen are skipped. Visibility is asked relative to the
        // screen, so the state of the window itself does not matter.
        for (auto* card : screen->findChildren<DruCalcCard*>())
            if (card->isVisibleTo(screen.get())) titles << card->label()->text();
        return titles;
    }

    // A missing label and an empty one both give an empty string, so a caller can compare without
    // a null check.
    QString messageText() const {
        auto* label = screen->findChild<QLabel*>("dru-calc-message");
        return label ? label->text() : QString();
    }

    std::unique_ptr<test::TemporaryDataDirectory> dataDir;
    std::unique_ptr<DruCalculatorScreen> screen;
};

TEST_F(DruCalculatorScreenTest, ArgumentsWithoutAnAttackerShowWhereToOpenIt) {
    // Four ways to lack an attacker: no arguments, arguments that are not a map, a map without a
    // selection, and a selection of the wrong type. Each has to end in the same message and no
    // cards.
    const std::vector<QVariant> cases{QVariant(), QVariant(QStringLiteral("text")),
                                      QVariantMap{{"gameSystemId", QString::fromStdString(systemId)}},
                                      QVariantMap{{"selection", QStringLiteral("not a unit")}}};
    for (const QVariant& arguments : cases) {
        open(arguments);
        EXPECT_EQ(messageText(), "Open the calculator from a unit in a list.") << arguments.typeName();
        EXPECT_TRUE(cardTitles().isEmpty());
    }
}

TEST_F(DruCalculatorScreenTest, AUnitWithoutWeaponsSaysSo) {
    open(route(pikes({})));
    EXPECT_EQ(messageText(), "Pike Line has no weapon to attack with.");
    EXPECT_TRUE(cardTitles().isEmpty());
}

TEST_F(DruCalculatorScreenTest, ModeTitleAndChoicesFollowTheWeapons) {
    // Rows and choices are counted within a mode. Index 2 in melee is therefore the Club, the
    // fifth weapon of the list, and the two ranged weapons have only 0 and 1.
    open(route(pikes({druCalculatorScreenRanged("Sling"), druCalculatorScreenRanged("Bow"), druCalculatorScreenMelee("Pike"), druCalculatorScreenMelee("Knife"), druCalculatorScreenMelee("Club")})));
    EXPECT_EQ(screen->session().mode(), DruAttackMode::ranged);  // the first weapon is ranged
    EXPECT_TRUE(cardTitles().contains("Weapon (one per attack)"));

    screen->setMode(DruAttackMode::melee);
    screen->choose(2);
    // Going to ranged and back shows that each mode remembers its own choice; one shared index
    // would not bring the Club back.
    screen->setMode(DruAttackMode::ranged);
    screen->setMode(DruAttackMode::melee);
    test::processEvents(10);
    auto* club = screen->findChild<QWidget*>("dru-calc-weapon-2");
    ASSERT_TRUE(club);
    EXPECT_TRUE(club->property("selected").toBool());
    EXPECT_FALSE(screen->findChild<QWidget*>("dru-calc-weapon-0")->property("selected").toBool());
    // A tap on a row chooses it.
    auto* knife = screen->findChild<QWidget*>("dru-calc-weapon-1");
    ASSERT_TRUE(knife);
    test::sendMouse(knife, QEvent::MouseButtonPress, knife->rect().center(), Qt::LeftButton, Qt::LeftButton);
    test::sendMouse(knife, QEvent::MouseButtonRelease, knife->rect().center(), Qt::LeftButton, Qt::NoButton);
    test::processEvents(10);
    // The 3 is the number of melee weapons here. The tap moved the choice from the Club at 2 to
    // the Knife at 1.
    EXPECT_EQ(screen->session().chosenIn(DruAttackMode::melee, 3), 1);

    // This replaces the screen, so club and knife above no longer point to living widgets. With a
    // single weapon the title drops its "(one per attack)".
    open(route(pikes({druCalculatorScreenMelee("Pike")})));
    EXPECT_EQ(screen->session().mode(), DruAttackMode::melee);
    EXPECT_TRUE(cardTitles().contains("Weapon"));
    const auto modes = screen->session().available();
    EXPECT_EQ(std::count(modes.begin(), modes.end(), DruAttackMode::ranged), 0);
    EXPECT_EQ(std::count(modes.begin(), modes.end(), DruAttackMode::melee), 1);
}

TEST_F(DruCalculatorScreenTest, LoadsTheExamplesAndTheFaction) {
    open(route(pikes({druCalculatorScreenMelee("Pike")}, {"Swarm"})));
    std::vector<std::string> examples;
    for (const auto& t : screen->session().exampleTargets()) examples.push_back(t.name);
    EXPECT_EQ(examples, (std::vector<std::string>{"Pike Line", "Old Knight", "Rat Tide", "Sky Hunter"}));
    ASSERT_TRUE(screen->findChild<DruCalcResults*>("dru-calc-results"));
    // One outcome for each example, as nothing has been added in this fresh data directory.
    EXPECT_EQ(screen->session().outcomes().size(), 4u);
    auto* tags = screen->findChild<QLabel*>("dru-calc-attacker-tags");
    ASSERT_TRUE(tags);
    // The faction comes first and the extra keyword after it, both in capitals. The primary
    // category, Infantry, is not among the tags.
    EXPECT_EQ(tags->text(), "WILDS · SWARM");
    EXPECT_TRUE(screen->findChild<QWidget*>("dru-calc-health-lost"));

    // No game system: nothing to load, and the panel asks for a target.
    open(route(pikes({druCalculatorScreenMelee("Pike")}), ""));
    // With an empty system id the loading still has to finish, since open() waits for it. The
    // screen then works from the selection alone.
    EXPECT_TRUE(screen->session().exampleTargets().empty());
    EXPECT_FALSE(screen->findChild<QWidget*>("dru-calc-health-lost"));
    auto* empty = screen->findChild<QLabel*>("dru-calc-targets-empty");
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->text(), "No targets. Pick a unit or type one in.");
}

TEST_F(DruCalculatorScreenTest, ModifiersFoldInANarrowWindowAndCountWhatApplies) {
    open(route(pikes({druCalculatorScreenMelee("Pike")})), 800);
    auto* fold = screen->findChild<QToolButton*>("dru-calc-modifiers-toggle");
    ASSERT_TRUE(fold);
    EXPECT_EQ(fold->toolTip(), "Show modifiers");
    // findChild also finds hidden widgets, so a null here means that the folded controls do not
    // exist until the fold is opened.
    EXPECT_FALSE(screen->findChild<QWidget*>("dru-calc-mod-hit"));
    fold->click();
    test::processEvents(10);
    // The button is looked up again, so the check does not rely on the click having kept the same
    // widget.
    EXPECT_EQ(screen->findChild<QToolButton*>("dru-calc-modifiers-toggle")->toolTip(), "Hide modifiers");
    EXPECT_TRUE(screen->findChild<QWidget*>("dru-calc-mod-hit"));

    // Fog does not count for a melee attack, but Reset still offers to clear it.
    DruCalcModifiers m;
    m.fog = true;
    // setModifiers takes the whole set at once. The same m is used again below with its fog still
    // on, which is why a hit of 1 then counts as one active modifier and not two.
    screen->setModifiers(m);
    test::processEvents(10);
    EXPECT_TRUE(cardTitles().contains("Modifiers"));
    EXPECT_TRUE(screen->findChild<QWidget*>("dru-calc-reset"));
    EXPECT_FALSE(screen->findChild<QWidget*>("dru-calc-mod-fog"));  // not offered in melee
    m.hit = 1;
    screen->setModifiers(m);
    test::processEvents(10);
    EXPECT_TRUE(cardTitles().contains("Modifiers (1 active)"));
    qobject_cast<DruCalcLabelAction*>(screen->findChild<QWidget*>("dru-calc-reset"))->click();
    test::processEvents(10);
    // isDefault covers the fog as well, so Reset has to clear what does not apply in this mode
    // too, or its own button would stay.
    EXPECT_TRUE(screen->session().modifiers().isDefault());
    EXPECT_FALSE(screen->findChild<QWidget*>("dru-calc-reset"));

    // Wide: always open, no fold button; the targets sit in the side pane.
    open(route(pikes({druCalculatorScreenRanged("Sling")})), 1280);
    // At 1280 there is nothing to fold, so the controls must be there without a click. The Sling
    // makes this a ranged attack, the mode in which fog is offered.
    EXPECT_FALSE(screen->findChild<QToolButton*>("dru-calc-modifiers-toggle"));
    EXPECT_TRUE(screen->findChild<QWidget*>("dru-calc-mod-fog"));
    EXPECT_TRUE(screen->findChild<QWidget*>("dru-calc-results-scroll"));
}

TEST_F(DruCalculatorScreenTest, PickedAndTypedTargetsArePutInPlace) {
    int typed = 0;
    // Both dialogs are replaced by functions that answer at once, so the test can follow what the
    // screen does with a result without driving any widgets.
    DruCalculatorScreen::setPickers(
        {[](QWidget*, std::vector<Unit> units, std::string) -> Future<std::optional<Unit>> {
             // The units come from the loaded system. If the knight were not among them, the
             // answer would be empty, as if the user had cancelled, and the list check below would
             // fail.
             for (const Unit& u : units)
                 if (u.id == "dv-u-knight") return ready(std::optional<Unit>(u));
             return ready(std::optional<Unit>());
         },
         [&typed](QWidget*, std::optional<DruCalcTarget> editing, std::string) -> Future<std::optional<DruCalcTarget>> {
             DruCalcTarget t = editing ? *editing : DruCalcTarget{};
             // Only a new target gets a new id: the first is "custom:1". An edited one keeps the
             // id it came with, and that is how the screen can find the entry to replace.
             if (!editing) t.id = "custom:" + std::to_string(++typed);
             t.name = editing ? "Edited" : "Typed";
             t.kind = DruCalcTargetKind::custom;
             t.stats = DruStatLine{2, 0, 2, 3, 1, 4};
             return ready(std::optional<DruCalcTarget>(t));
         }});
    open(route(pikes({druCalculatorScreenMelee("Pike")})));
    // The lambda reads the screen on each call, so it still works after open() has put a new one
    // in place.
    auto names = [&] {
        std::vector<std::string> out;
        for (const auto& t : screen->session().savedTargets()) out.push_back(t.name);
        return out;
    };
    test::waitFor(screen->pickTarget());
    test::waitFor(screen->typeTarget(std::nullopt));
    test::waitFor(screen->pickTarget());  // the same unit again replaces it where it stands
    EXPECT_EQ(names(), (std::vector<std::string>{"Old Knight", "Typed"}));
    // The id is built from the unit's own id. Picking the same unit twice thus gives the same id,
    // and the second pick does not add a second entry.
    EXPECT_EQ(screen->session().savedTargets()[0].id, "unit:dv-u-knight");

    test::waitFor(screen->typeTarget(screen->session().savedTargets()[1]));
    EXPECT_EQ(names(), (std::vector<std::string>{"Old Knight", "Edited"}));
    test::processEvents(10);
    EXPECT_EQ(screen->session().outcomes().size(), 6u);  // four examples and the two added

    // withoutTarget gives the shortened list, and setAdded puts it in place on the screen.
    screen->setAdded(screen->session().withoutTarget("unit:dv-u-knight"));
    EXPECT_EQ(names(), (std::vector<std::string>{"Edited"}));
    // The next visit reads the targets back from the store.
    open(route(pikes({druCalculatorScreenMelee("Pike")})));
    EXPECT_EQ(names(), (std::vector<std::string>{"Edited"}));
}

// Art for the fixture system: stat icons for Martial, Attacks and Damage, both attack icons and
// the ability fallback. No picture is served, so every image ends on its fallback.
// A small picture for any address: a ring, as PNG bytes.
std::optional<QByteArray> ringPicture() {
    // The 6 wide pen runs along a circle from 6 to 42, so the ring covers 3 to 45 and stays inside
    // the 48 pixels.
    QImage image(48, 48, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::white, 6));
    p.drawEllipse(QRectF(6, 6, 36, 36));
    // The painter has to be done with the image before it is saved.
    p.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // A buffer has no file name to tell the format from, so it is named here.
    image.save(&buffer, "PNG");
    return bytes;
}

// Call this before open(), so that the art file and the service are in place when the screen
// loads. The file goes into the test's own copy of the system.
void installArt(bool servePictures = false) {
    // Stats without an entry here, such as Range and Aim, must stay without an icon, and the tests
    // check for that.
    const char* art = R"({
      "stats": {"martial": {"icon": "https://art.test/stats/martial.png"}, "attacks": {"icon": "https://art.test/stats/attacks.png"},
                "damage": {"icon": "https://art.test/stats/damage.png"}, "resonance": {"icon": "https://art.test/stats/resonance.png"}},
      "attacks": {"melee": {"icon": "https://art.test/attacks/melee.png"}, "ranged": {"icon": "https://art.test/attacks/ranged.png"}}
    })";
    writeStringAtomic(systemDirPath(QString::fromStdString(systemId)) + "/meta/art.json", art);
    // The service gets a function that ignores the address and answers at once, so nothing goes
    // over the network. It copies servePictures because it is kept after this function has
    // returned.
    ServiceRegistry::shared().put(std::make_shared<DruArtService>([servePictures](const QUrl&) {
        return Future<std::optional<QByteArray>>::ready(servePictures ? ringPicture() : std::nullopt);
    }));
}

// A null widget counts as having no icon, so a result of findChild can be passed straight in.
bool hasStatIcon(QWidget* w) { return w && w->findChild<DruStatIcon*>(); }

TEST_F(DruCalculatorScreenTest, WithoutArtTheRowsWriteTheirNumbers) {
    // No art is installed for this test, so rows and mode buttons must do without any image and
    // write the numbers out as text.
    open(route(pikes({druCalculatorScreenRanged("Sling"), druCalculatorScreenMelee("Pike")})));
    auto* sling = screen->findChild<DruCalcChoiceRow*>("dru-calc-weapon-0");
    ASSERT_TRUE(sling);
    EXPECT_FALSE(sling->findChild<DruArtImage*>());
    auto* written = sling->findChild<QLabel*>("dru-calc-written-numbers");
    ASSERT_TRUE(written);
    EXPECT_EQ(written->text(), "Range 12 · Attacks 2 · Strength 3 · Piercing 0 · Damage 1");
    // A mark tells the chosen row from the others, so a row with no other beside it goes without
    // one.
    EXPECT_FALSE(sling->isMarked());  // the only ranged weapon
    EXPECT_FALSE(screen->findChild<QWidget*>("dru-calc-mode-ranged")->findChild<DruArtImage*>());
    screen->setMode(DruAttackMode::melee);
    test::processEvents(10);
    // The same name now means another row, since the index starts again at 0 in melee.
    auto* pike = screen->findChild<QWidget*>("dru-calc-weapon-0")->findChild<QLabel*>("dru-calc-written-numbers");
    ASSERT_TRUE(pike);
    EXPECT_EQ(pike->text(), "Attacks 3 · Strength 4 · Piercing 1 · Damage 2");  // no range for melee
}

TEST_F(DruCalculatorScreenTest, TheArtGivesRowsModesAndModifiersTheirIcons) {
    installArt();
    // Two ranged weapons, so that there is a choice to mark, and one melee weapon, so that both
    // attack modes are offered.
    open(route(pikes({druCalculatorScreenRanged("Sling"), druCalculatorScreenRanged("Bow"), druCalculatorScreenMelee("Pike")})));
    // open() waits only until the screen no longer reports loading. The icons get a wait of their
    // own.
    ASSERT_TRUE(test::waitUntil([&] { return screen->findChild<DruArtImage*>("dru-calc-attack-ranged") != nullptr; }));
    test::processEvents(10);

    auto* sling = screen->findChild<DruCalcChoiceRow*>("dru-calc-weapon-0");
    ASSERT_TRUE(sling);
    EXPECT_TRUE(sling->isMarked());
    EXPECT_FALSE(screen->findChild<DruCalcChoiceRow*>("dru-calc-weapon-1")->isMarked());
    auto* leading = sling->findChild<DruArtImage*>("dru-calc-attack-ranged");
    ASSERT_TRUE(leading);
    EXPECT_EQ(leading->sizeHint(), QSize(28, 28));
    auto* numbers = sling->findChild<DruCalcNumbers*>("dru-calc-numbers");
    ASSERT_TRUE(numbers);
    EXPECT_TRUE(hasStatIcon(numbers->findChild<QWidget*>("number-Attacks")));
    EXPECT_TRUE(hasStatIcon(numbers->findChild<QWidget*>("number-Damage")));
    EXPECT_FALSE(hasStatIcon(numbers->findChild<QWidget*>("number-Range")));

    // The mode switch: attack icons at 22, the ability mode's own icon.
    ASSERT_FALSE(screen->session().abilities().empty());
    // The weapon rows hold images of the same name at 28, so the search starts from the mode
    // button to get the one at 22.
    auto* rangedIcon = screen->findChild<QWidget*>("dru-calc-mode-ranged")->findChild<DruArtImage*>("dru-calc-attack-ranged");
    ASSERT_TRUE(rangedIcon);
    EXPECT_EQ(rangedIcon->sizeHint(), QSize(22, 22));
    EXPECT_TRUE(screen->findChild<QWidget*>("dru-calc-mode-melee")->findChild<DruArtImage*>("dru-calc-attack-melee"));
    EXPECT_TRUE(screen->findChild<QWidget*>("dru-calc-mode-ability")->findChild<DruArtImage*>("dru-calc-ability-mode-icon"));

    // Attacker facts: Martial by its icon, Aim and Health by name.
    EXPECT_TRUE(hasStatIcon(screen->findChild<QWidget*>("fact-Martial")));
    EXPECT_FALSE(hasStatIcon(screen->findChild<QWidget*>("fact-Aim")));

    // Attacks and Damage steppers lead with their icon instead of the label.
    screen->toggleModifiers();
    test::processEvents(10);
    for (const char* id : {"dru-calc-mod-attacks", "dru-calc-mod-damage"}) {
        auto* stepper = screen->findChild<QWidget*>(id);
        ASSERT_TRUE(stepper) << id;
        EXPECT_TRUE(hasStatIcon(stepper)) << id;
        EXPECT_FALSE(stepper->findChild<QLabel*>("label")) << id;
    }
    // The hit modifier has no icon in the art file and therefore keeps its written label.
    EXPECT_FALSE(hasStatIcon(screen->findChild<QWidget*>("dru-calc-mod-hit")));
    EXPECT_TRUE(screen->findChild<QWidget*>("dru-calc-mod-hit")->findChild<QLabel*>("label"));

    // Ability rows lead with the framed ability icon.
    screen->setMode(DruAttackMode::ability);
    test::processEvents(10);
    auto* ability = screen->findChild<DruCalcChoiceRow*>("dru-calc-ability-0");
    ASSERT_TRUE(ability);
    auto* frame = ability->findChild<DruFramed*>();
    ASSERT_TRUE(frame);
    EXPECT_TRUE(frame->findChild<DruArtImage*>("dru-calc-ability-icon"));
}

TEST_F(DruCalculatorScreenTest, AttackerStatsSitInOneRowAndStepperLabelsAreWhole) {
    // Both layouts are checked, the wide one with its side pane and the narrow one with its fold.
    for (int width : {1280, 800}) {
        open(route(pikes({druCalculatorScreenMelee("Pike")})), width);
        // Opens the modifiers only where they are folded. A plain toggle would close them if they
        // were already open.
        if (!screen->modifiersShown() && screen->findChild<QToolButton*>("dru-calc-modifiers-toggle")) screen->toggleModifiers();
        test::processEvents(20);
        QWidget* martial = screen->findChild<QWidget*>("fact-Martial");
        QWidget* aim = screen->findChild<QWidget*>("fact-Aim");
        QWidget* health = screen->findChild<QWidget*>("fact-Health");
        ASSERT_TRUE(martial && aim && health) << width;
        EXPECT_EQ(martial->y(), aim->y()) << width;
        EXPECT_EQ(aim->y(), health->y()) << width;
        EXPECT_LT(martial->x(), aim->x()) << width;
        EXPECT_LT(aim->x(), health->x()) << width;
        for (const char* id : {"dru-calc-mod-hit", "dru-calc-mod-wound", "dru-calc-mod-armor", "dru-calc-mod-attacks",
                               "dru-calc-mod-damage", "dru-calc-crit-wound"}) {
            auto* stepper = screen->findChild<QWidget*>(id);
            ASSERT_TRUE(stepper) << id;
            auto* label = stepper->findChild<DruElidedLabel*>("label");
            ASSERT_TRUE(label) << id;
            // A shortened label shows other text than it holds, so equal texts mean that nothing
            // was cut.
            EXPECT_EQ(label->shownText(), label->text()) << id << " at " << width;
        }
    }
}

// A text-size change resizes the open screen's text at once, in the look's own type, and the
// sizes come back when the scale does.
TEST_F(DruCalculatorScreenTest, TheOpenScreenFollowsTheTextScale) {
    open(route(pikes({druCalculatorScreenMelee("Pike")}, {"Swarm"})));
    // Collects the tags first and then the titles of the visible cards. Two calls are compared by
    // index, so this order must not change between them.
    const auto sizes = [&] {
        std::vector<double> out;
        if (auto* tags = screen->findChild<QLabel*>("dru-calc-attacker-tags")) out.push_back(tags->font().pointSizeF());
        for (auto* card : screen->findChildren<DruCalcCard*>())
            if (card->isVisibleTo(screen.get())) out.push_back(card->label()->font().pointSizeF());
        return out;
    };
    const std::vector<double> before = sizes();
    // At least the tags and one card title, so that the comparison below has something to compare.
    ASSERT_GE(before.size(), 2u);
    // Both steps are measured against the sizes at the start, so scaling must not build on the
    // last result: a 10 point text has to become 16 and then 10 again. This needs the test to
    // start at a scale of 1.
    for (const double scale : {1.6, 1.0}) {
        SCOPED_TRACE(scale);
        // As the application root does on a change of the setting.
        TextStyle::setScale(scale);
        // The scale is set first, so that widgets restyled by this call read the new value.
        AppTheme::notifyRestyle();
        test::processEvents(20);
        const std::vector<double> after = sizes();
        // The loop below reads before with the indexes of after, so it must stop here if a text
        // was lost or gained.
        ASSERT_EQ(after.size(), before.size());
        for (std::size_t i = 0; i < after.size(); ++i) EXPECT_NEAR(after[i], before[i] * scale, 1e-6) << i;
        if (scale > 1) {
            const QString folder = qEnvironmentVariable("TALLYHORN_SCREENSHOT_DIR");
            if (!folder.isEmpty() && QDir().mkpath(folder)) screen->grab().save(folder + "/dru_calculator_text_160.png");
        }
    }
    // The same size from the start, to set the picture of the live change beside.
    const QString folder = qEnvironmentVariable("TALLYHORN_SCREENSHOT_DIR");
    // The checks are finished at this point. The rest only makes a picture and is skipped when no
    // folder is set.
    if (folder.isEmpty() || !QDir().mkpath(folder)) return;
    TextStyle::setScale(1.6);
    open(route(pikes({druCalculatorScreenMelee("Pike")}, {"Swarm"})));
    screen->grab().save(folder + "/dru_calculator_opened_160.png");
    // The scale is static and would otherwise outlast this screen.
    TextStyle::setScale(1.0);
}

TEST_F(DruCalculatorScreenTest, Screenshots) {
    const QString folder = qEnvironmentVariable("TALLYHORN_SCREENSHOT_DIR");
    // Without a folder nothing is saved, but both layouts are still built and checked.
    for (int width : {1280, 800}) {
        open(route(pikes({druCalculatorScreenRanged("Sling"), druCalculatorScreenMelee("Pike"), druCalculatorScreenMelee("Knife")}, {"Swarm"})), width);
        screen->setMode(DruAttackMode::melee);
        DruCalcModifiers m;
        m.hit = 1;
        screen->setModifiers(m);
        // The narrow window starts folded, so the modifiers are opened to have them in both
        // pictures.
        if (width == 800) screen->toggleModifiers();
        test::processEvents(50);
        EXPECT_TRUE(screen->findChild<DruCalcResults*>("dru-calc-results"));
        if (!folder.isEmpty() && QDir().mkpath(folder))
            screen->grab().save(folder + QString("/dru_calculator_%1.png").arg(width));
    }
    // The same with art: icons on the rows, the modes, the modifiers and the results.
    installArt(true);
    for (int width : {1280, 800}) {
        // The mode is not changed this time, so these pictures show the ranged attack that the
        // Sling opens with.
        open(route(pikes({druCalculatorScreenRanged("Sling"), druCalculatorScreenMelee("Pike"), druCalculatorScreenMelee("Knife")}, {"Swarm"})), width);
        if (width == 800) screen->toggleModifiers();
        ASSERT_TRUE(test::waitUntil([&] {
            const auto images = screen->findChildren<DruArtImage*>();
            // all_of is true for an empty list, so the first test is needed to keep the wait from
            // ending before any image exists. A picture taken before all images are settled could
            // show unfinished icons.
            return !images.isEmpty() && std::all_of(images.begin(), images.end(), [](DruArtImage* i) { return i->isSettled(); });
        }));
        test::processEvents(50);
        if (!folder.isEmpty() && QDir().mkpath(folder))
            screen->grab().save(folder + QString("/dru_calculator_art_%1.png").arg(width));
    }
}

}  // namespace
}  // namespace tallyhorn
