/*
 * Checks four groups of preference controls against the real preference store: what a fresh
 * installation shows, what a click stores, and how a control follows a value changed elsewhere.
 * Controls are found by object name, which for the switches is the preference key itself, so one
 * key links widget, stored value and pending push. Clicks and store changes take effect through
 * the event loop, so processEvents() stands between an action and its check. Further tests compare
 * the wording of the sections, open the screens behind the link rows and measure the labels for
 * cut text.
 */
#include "app/settings/preference_effects.h"
#include "app/settings/prefs.h"
#include "app/util/utc_time.h"
#include "ui/settings/preference_sections.h"
#include "ui/theme/app_icons.h"
#include "ui/base/navigation_service.h"
#include "ui/base/navigator.h"

#include "settings_section_fixture.h"

#include <QtWidgets/QComboBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace tallyhorn {
namespace {

using test::processEvents;

// The key serves three times: as the switch's object name, as the argument of Prefs::byKey() and
// as the key in the pending push. Renaming one of these without the others breaks the tests that
// go through the table.
struct SwitchCase {
    const char* key;
    bool freshValue;
};

// Every switch of the four sections with what a fresh installation shows.
const std::vector<SwitchCase> kSwitches = {
    {"showFactionFolders", false},     {"showDetachmentsOn11eTiles", false}, {"enableDataHotfixes", true},
    {"unitCardsStartExpanded", true},  {"selectionGroupsStartExpanded", true}, {"swipeToCopyEnabled", true},
    {"wtcScoring", false},             {"showGameSetupGuide", true},           {"advancedGameTracking", false},
    {"showHobbyStatus", false},        {"showHobbyPoints", false},             {"hobbyFactionsStartExpanded", false},
};

class PreferenceSectionsTest : public test::SettingsSectionFixture {
protected:
    // All four sections in one column, in the screen's order.
    QWidget* showAll(int width = 800) {
        // The sections are parented to one column widget, so a single findChild() on the returned
        // content reaches the controls of all four.
        auto* all = new QWidget;
        auto* layout = new QVBoxLayout(all);
        layout->addWidget(PreferenceSections::listBuilding(all));
        layout->addWidget(PreferenceSections::homebrew(all));
        layout->addWidget(PreferenceSections::gameTracking(all));
        layout->addWidget(PreferenceSections::hobby(all));
        return show(all, QStringLiteral("Preferences"), width);
    }
    // Gives null when no switch has that name, which is why callers assert on the result before
    // they click it.
    SettingsSwitch* switchOf(QWidget* content, const char* key) {
        return content->findChild<SettingsSwitch*>(QString::fromLatin1(key));
    }
    // Tells whether a change to this key is queued for the account. The entry's value is not
    // looked at.
    bool pendingPushHas(const std::string& key) const {
        for (const auto& [pending, entry] : prefs->pendingPush())
            if (pending == key) return true;
        return false;
    }
};

TEST_F(PreferenceSectionsTest, AFreshInstallationShowsEveryDefault) {
    QWidget* content = showAll();
    for (const SwitchCase& c : kSwitches) {
        SCOPED_TRACE(c.key);
        SettingsSwitch* toggle = switchOf(content, c.key);
        ASSERT_NE(toggle, nullptr);
        EXPECT_EQ(toggle->isChecked(), c.freshValue);
    }
    auto* mode = content->findChild<QComboBox*>(QStringLiteral("dataUpdateMode"));
    ASSERT_NE(mode, nullptr);
    EXPECT_EQ(mode->currentText(), "Automatic");
    // itemText() gives an empty string for an index that does not exist, so a missing choice fails
    // the comparison, and the count check below catches an added fourth one.
    const QStringList choices{mode->itemText(0), mode->itemText(1), mode->itemText(2)};
    EXPECT_EQ(choices, (QStringList{"Automatic", "Ask first", "Off (manual only)"}));
    EXPECT_EQ(mode->count(), 3);
}

TEST_F(PreferenceSectionsTest, EachSwitchStoresItsAccountSettingAtOnce) {
    QWidget* content = showAll();
    for (const SwitchCase& c : kSwitches) {
        SCOPED_TRACE(c.key);
        SettingsSwitch* toggle = switchOf(content, c.key);
        ASSERT_NE(toggle, nullptr);
        // Each switch is clicked once from its fresh state, so the expected value is the opposite
        // of the table's: wtcScoring goes from false to true, swipeToCopyEnabled from true to
        // false.
        toggle->click();
        processEvents();
        const Pref* pref = Prefs::byKey(c.key);
        // A key missing from the preference table stops the test here, before the pointer is used.
        ASSERT_NE(pref, nullptr);
        EXPECT_EQ(prefs->get(*pref), Json(!c.freshValue)) << "stored without any save step";
        EXPECT_TRUE(pendingPushHas(c.key)) << "account settings go to the other devices";
        EXPECT_EQ(toggle->isChecked(), !c.freshValue);
    }
}

TEST_F(PreferenceSectionsTest, TheGameDataUpdateChoiceStaysOnThisDevice) {
    QWidget* content = showAll();
    auto* mode = content->findChild<QComboBox*>(QStringLiteral("dataUpdateMode"));
    ASSERT_NE(mode, nullptr);
    const struct {
        int index;
        // The order matters at both ends: the first pick differs from the fresh "Automatic", and
        // the last leaves "off" stored, a value other than the default, so the sign-out check can
        // tell a kept setting from a reset one.
        const char* stored;
    } picks[] = {{2, "off"}, {1, "ask"}, {0, "auto"}, {2, "off"}};
    for (const auto& pick : picks) {
        SCOPED_TRACE(pick.stored);
        mode->setCurrentIndex(pick.index);
        // Qt emits activated() only when a user picks an entry, not for setCurrentIndex(), so the
        // signal is sent by hand to stand in for the user's choice.
        emit mode->activated(pick.index);
        processEvents();
        EXPECT_EQ(prefs->get(Prefs::dataUpdateMode), QString::fromLatin1(pick.stored));
    }
    EXPECT_FALSE(pendingPushHas("dataUpdateMode")) << "a device setting is never pushed to the account";
    test::waitFor(prefs->resetForSignOut());
    EXPECT_EQ(prefs->get(Prefs::dataUpdateMode), "off") << "sign-out keeps device settings";

    // Here the store changes first and the open combo box has to follow, the reverse of the picks
    // above.
    prefs->set(Prefs::dataUpdateMode, QStringLiteral("ask")).detach();
    processEvents();
    EXPECT_EQ(mode->currentText(), "Ask first") << "the choice follows the stored value";
}

TEST_F(PreferenceSectionsTest, TogglingDataHotfixesReloadsThePatchedListsEachTime) {
    int reloads = 0;
    PreferenceEffects effects;
    PreferenceEffects::Targets targets;
    // A counter takes the place of the real reload, so the test sees how often the effect runs
    // without any army lists. It is installed before the first click so that no change is missed.
    targets.refreshPatchedArmyLists = [&reloads] { ++reloads; };
    effects.install(*prefs, targets);
    QWidget* content = showAll();
    SettingsSwitch* hotfixes = switchOf(content, "enableDataHotfixes");
    ASSERT_NE(hotfixes, nullptr);
    // Hotfixes are on in a fresh installation, so the first click turns them off and the second
    // turns them on again. Both directions must reload, which makes the count 1 and then 2.
    hotfixes->click();
    processEvents();
    EXPECT_FALSE(prefs->get(Prefs::enableDataHotfixes));
    EXPECT_EQ(reloads, 1);
    hotfixes->click();
    processEvents();
    EXPECT_TRUE(prefs->get(Prefs::enableDataHotfixes));
    EXPECT_EQ(reloads, 2);
}

TEST_F(PreferenceSectionsTest, AValuePulledFromAnotherDeviceMovesItsSwitch) {
    QWidget* content = showAll();
    // Both switches start off, so finding them checked below proves that the pulled values
    // arrived.
    SettingsSwitch* points = switchOf(content, "showHobbyPoints");
    SettingsSwitch* folders = switchOf(content, "showFactionFolders");
    ASSERT_NE(points, nullptr);
    ASSERT_NE(folders, nullptr);
    prefs->applyServerRow("showHobbyPoints", false, UtcTime{1'800'000'000'000}, true);
    prefs->applyServerRow("showFactionFolders", false, UtcTime{1'800'000'000'000}, true);
    processEvents();
    EXPECT_TRUE(points->isChecked());
    EXPECT_TRUE(folders->isChecked());
    // Moving a switch from code must not run the same path as a user's click. Otherwise each
    // pulled value would be queued again and sent back to the account it came from.
    EXPECT_FALSE(pendingPushHas("showHobbyPoints")) << "showing a pulled value does not store it again";
}

TEST_F(PreferenceSectionsTest, TheAdvancedTrackingRowTogglesWhereverItIsClicked) {
    QWidget* content = showAll();
    QWidget* row = content->findChild<QWidget*>(QStringLiteral("advancedGameTrackingRow"));
    ASSERT_NE(row, nullptr);
    // Ten pixels from the left edge at half height lies on the row's text, well away from the
    // switch, so the click has to be handled by the row itself.
    const QPoint onTitle(10, row->height() / 2);
    test::sendMouse(row, QEvent::MouseButtonPress, onTitle, Qt::LeftButton, Qt::LeftButton);
    // The last argument is the set of buttons still held. After the release of the only button
    // that set is empty, while the press above still reports the left one.
    test::sendMouse(row, QEvent::MouseButtonRelease, onTitle, Qt::LeftButton, Qt::NoButton);
    processEvents();
    EXPECT_TRUE(prefs->get(Prefs::advancedGameTracking));
    // The switch lies inside the clickable row. One click on it must count once: if the row
    // toggled as well, the value would flip twice and still be true.
    switchOf(content, "advancedGameTracking")->click();
    processEvents();
    EXPECT_FALSE(prefs->get(Prefs::advancedGameTracking));
}

TEST_F(PreferenceSectionsTest, TheSectionsReadInTheirOrderWithTheirHelp) {
    struct SectionCase {
        // The builders share one signature, so the table can hold them as plain function pointers
        // and the loop can build each section alone, without a parent.
        QWidget* (*build)(QWidget*);
        std::vector<std::string> lines;  // bold control texts and help lines, in order
    };
    const SectionCase sections[] = {
        {PreferenceSections::homebrew,
         {"Manage homebrew packs",
          "Author your own units, detachments, enhancements and army rules for an installed game system, or import a pack "
          "someone shared with you. Homebrew content is marked \"[Homebrew]\" wherever it appears."}},
        {PreferenceSections::gameTracking,
         {"Default to WTC Scoring",
          "Sets the default scoring type for new games (each game keeps its own, chosen when it starts). With WTC scoring, "
          "results show the WTC 20-point band (with VP underneath) and a margin of 5 VP or less counts as a 10\u201310 tie; "
          "otherwise results use total VP and only an exact VP tie is a draw.",
          "Show game setup guide",
          "Shows the pre-battle setup sequence (determine deployment, attacker/defender, select secondaries, battle formations, "
          "deploy, first turn \u2014 from Chapter Approved) before each new game is created. Turn off if you\u2019re an "
          "experienced player.",
          "Advanced game tracking", "Track stratagems, casualties and once per battle abilities during games"}},
        {PreferenceSections::hobby,
         {"Show hobby status", "Show build and paint status on units when editing your lists.", "Show points estimates",
          "Show estimated points alongside model counts in hobby progress and summaries.", "Faction sections start expanded",
          "Start faction sections on the Hobby Progress screen expanded instead of minimised.", "Customize hobby states",
          "Add your own painting states and reorder the pipeline used by hobby tracking."}},
    };
    for (const SectionCase& section : sections) {
        QWidget* content = show(section.build(nullptr), QStringLiteral("Section"));
        std::vector<std::string> lines;
        for (const QLabel* label : content->findChildren<QLabel*>()) {
            const QString text = plainText(label);
            // The arrow character is left out because it is shown as text only when the icon set
            // is absent. With it in the list, the result would depend on the installed icons.
            if (!text.isEmpty() && text != QStringLiteral("\u203A")) lines.push_back(text.toStdString());
        }
        // The labels come in the order of the object tree, not by their position on screen, so the
        // comparison fixes the order in which the rows are built as well as their wording.
        EXPECT_EQ(lines, section.lines);
    }
}

TEST_F(PreferenceSectionsTest, TheListBuildingHelpNamesTheFiveUpdateModesOnTheirOwnLines) {
    QWidget* content = show(PreferenceSections::listBuilding(nullptr), QStringLiteral("List Building"));
    QStringList titles;
    QString modeHelp;
    for (const QLabel* label : content->findChildren<QLabel*>()) {
        const QString text = plainText(label);
        // Whatever is not marked as help counts as a title, so a new label without the
        // "settingsHelp" name turns up in this list and fails the comparison.
        if (label->objectName() != QStringLiteral("settingsHelp") && !text.isEmpty()) titles << text;
        // The long help is picked out by its opening words. If they change, modeHelp stays empty,
        // and the split below gives a single empty line that does not match.
        if (text.startsWith(QStringLiteral("Covers game system data"))) modeHelp = text;
    }
    EXPECT_EQ(titles, (QStringList{"Show Faction Folders", "Show Detachments on 11th ed Tiles", "Data Hotfixes", "Game Data Updates",
                                   "Unit Cards Start Expanded", "Groups Start Expanded", "Swipe to Duplicate"}));
    // Line breaks in rich text can come out as Unicode line or paragraph separators. Both are
    // turned into a plain newline, so the split works whichever of them the label uses.
    modeHelp.replace(QChar(0x2028), QLatin1Char('\n')).replace(QChar(0x2029), QLatin1Char('\n'));
    const QStringList lines = modeHelp.split(QLatin1Char('\n'));
    EXPECT_EQ(lines, (QStringList{"Covers game system data, reference data (stratagems, rules, missions) and points hotfixes together.",
                                  "Automatic: updates download in the background and apply when no list is open.",
                                  "Ask first: Tallyhorn checks for updates and asks before changing anything.",
                                  "Off: nothing is checked or downloaded until you tap the update button on the home screen.",
                                  "Frozen lists are never changed by an update."}));
}

TEST_F(PreferenceSectionsTest, TheLinkRowsOpenTheHomebrewAndHobbyStateScreens) {
    for (const QString& route : {QStringLiteral("/homebrew"), QStringLiteral("/hobby-stages")}) {
        SCOPED_TRACE(route.toStdString());
        QWidget* content = showAll();
        auto* link = content->findChild<QPushButton*>(QStringLiteral("link:") + route);
        ASSERT_NE(link, nullptr);
        const QList<QLabel*> parts = link->findChildren<QLabel*>();
        // Exactly two labels are expected, the text first and the chevron second. The assertion
        // also guards the parts[1] accesses below.
        ASSERT_EQ(parts.size(), 2);
        if (AppIcons::has(QStringLiteral("chevron_right")))
            EXPECT_FALSE(parts[1]->pixmap().isNull()) << "the row shows its chevron";
        else
            EXPECT_EQ(parts[1]->text(), QStringLiteral("\u203A")) << "without the icon set the text chevron shows";
        link->click();
        processEvents(50);
        // The route is read from the navigator that is current after the click, so the check
        // covers the place where a user would see the new screen.
        Navigator* navigator = NavigationService::navigatorFor(controller()->currentNavigatorId());
        ASSERT_NE(navigator, nullptr);
        EXPECT_EQ(navigator->topRouteName(), route);
        // Goes back to the first route, so that the second round starts from the same place as the
        // first and its top route can come only from its own click.
        navigator->popToFirst();
        processEvents(50);
    }
}

TEST_F(PreferenceSectionsTest, NoTextIsCutAtEitherWindowWidth) {
    for (const int width : {1280, 800}) {
        SCOPED_TRACE(width);
        QWidget* content = showAll(width);
        shot(QStringLiteral("preference_sections_%1").arg(width));
        for (const QLabel* label : content->findChildren<QLabel*>()) {
            // Labels that are hidden or empty have no text to cut, and a hidden label's size need
            // not have been laid out.
            if (!label->isVisible() || label->text().isEmpty()) continue;
            const int needed = label->wordWrap() ? label->heightForWidth(label->width()) : label->sizeHint().height();
            EXPECT_GE(label->height(), needed) << plainText(label).toStdString();
            // Text that cannot wrap is cut at the side when space runs out, so these labels are
            // measured in width too. A wrapped label adapts to its width, and a lack of space
            // shows in its height.
            if (!label->wordWrap()) {
                EXPECT_GE(label->width(), label->sizeHint().width()) << plainText(label).toStdString();
            }
        }
    }
}

}  // namespace
}  // namespace tallyhorn
