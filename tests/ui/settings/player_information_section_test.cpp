/*
 * Checks the two name fields of the settings screen, from the cleaning of the text to what reaches
 * the preference store and the snackbar. The first test calls the static sanitizeText() directly.
 * The others build a real section through open(), type into its fields, and then read back prefs,
 * the snackbar and the field itself. Enter in a field stores that field silently, while the button
 * stores both and reports the outcome, so the tests keep the two paths apart. Events have to be
 * processed, or waited for, between an action and the check of its effect.
 */
#include "app/settings/preference_store.h"
#include "app/settings/prefs.h"
#include "app/util/atomic_file.h"
#include "app/util/clock.h"
#include "ui/settings/player_information_section.h"

#include "settings_section_fixture.h"

#include <QtCore/QTemporaryDir>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>

#include <gtest/gtest.h>

#include <filesystem>

namespace tallyhorn {
namespace {

using test::processEvents;
using test::snackbarText;
using test::snackbarTitle;

TEST(PlayerNameSanitizing, CleansNamesAsTheyAreStored) {
    // 99 letters plus a surrogate pair make 101 UTF-16 units, so a cut at 100 would fall between
    // the halves of the pair. The expected result drops the whole pair and keeps 99.
    const QString a99(99, QLatin1Char('a'));
    // The rows also fix the order of the steps. Controls go before the limit is applied: 5 bells
    // and 100 letters keep all 100 letters. Trailing blanks go after the cut: 95 letters, 5 blanks
    // and 10 letters are cut to 100, and the 5 blanks now at the end then leave 95. Each line
    // break character becomes one blank, so "\r\n" gives two.
    const struct {
        const char* what;
        QString input;
        QString stored;
    } cases[] = {
        {"line feed between words", "Ann\nSmith", "Ann Smith"},
        {"carriage return and line feed", "Ann\r\nSmith", "Ann  Smith"},
        {"leading blanks stay, trailing go", "  Team Alpha  ", "  Team Alpha"},
        {"only blanks", "     ", ""},
        {"tabs inside and in front stay", "\tRed\tBlue", "\tRed\tBlue"},
        {"trailing tab goes", "Red\t", "Red"},
        {"NUL and other controls removed", QString::fromUtf16(u"A\u0000B\u0007C\u001F", 6), "ABC"},
        {"vertical tab and form feed removed", QString::fromUtf16(u"x\u000By\u000Cz"), "xyz"},
        {"no-break space at the end goes", QString::fromUtf16(u"Name\u00A0"), "Name"},
        {"120 characters cut to 100", QString(120, QLatin1Char('n')), QString(100, QLatin1Char('n'))},
        {"cut first, then trailing blanks go", QString(95, QLatin1Char('a')) + "     bbbbbbbbbb", QString(95, QLatin1Char('a'))},
        {"a pair that the cut would split is left out", a99 + QString::fromUtf16(u"\U0001F600"), a99},
        {"a pair that fits stays", QString(98, QLatin1Char('a')) + QString::fromUtf16(u"\U0001F600"),
         QString(98, QLatin1Char('a')) + QString::fromUtf16(u"\U0001F600")},
        {"removed controls do not count towards the limit", QString(5, QChar(7)) + QString(100, QLatin1Char('c')),
         QString(100, QLatin1Char('c'))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString stored = PlayerInformationSection::sanitizeText(c.input);
        EXPECT_EQ(stored, c.stored);
        EXPECT_LE(stored.size(), PlayerInformationSection::maxLength);
        // Cleaned text goes back into the field and can be saved again, so a second pass must not
        // shorten or alter it.
        EXPECT_EQ(PlayerInformationSection::sanitizeText(stored), stored) << "cleaning twice changes nothing";
    }
}

class PlayerInformationSectionTest : public test::SettingsSectionFixture {
protected:
    // The section is built over the fixture's state and returned as a bare pointer for use within
    // the test. A store that a test swaps in, or values it sets beforehand, must be in place
    // before this call, since the fields load their names when the section is opened.
    PlayerInformationSection* open(int width = 800) {
        auto* section = new PlayerInformationSection(state);
        show(section, QStringLiteral("Player Information"), width);
        return section;
    }
    // Sends a press and a release of Return straight to the field, so no real keyboard input is
    // needed, and then runs the event loop so that the save the key started can take effect.
    static void pressEnter(QWidget* field) {
        field->setFocus();
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(field, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(field, &release);
        processEvents();
    }
};

// Both fields are changed before the first Enter. If Enter saved the whole section, teamName would
// already hold "Blue Team" at the first check instead of the empty default.
TEST_F(PlayerInformationSectionTest, EnterStoresOnlyThatFieldAndShowsNoMessage) {
    PlayerInformationSection* section = open();
    section->playerNameField()->setText(QStringLiteral("Ann\nSmith  "));
    section->teamNameField()->setText(QStringLiteral("Blue Team"));
    pressEnter(section->playerNameField());
    EXPECT_EQ(prefs->get(Prefs::playerName), "Ann Smith");
    EXPECT_EQ(section->playerNameField()->text(), "Ann Smith") << "the cleaned text goes back into the field";
    EXPECT_EQ(prefs->get(Prefs::teamName), "") << "the other field waits for its own Enter or the button";
    EXPECT_EQ(snackbarTitle(), "");

    pressEnter(section->teamNameField());
    EXPECT_EQ(prefs->get(Prefs::teamName), "Blue Team");
    EXPECT_EQ(snackbarTitle(), "");
}

TEST_F(PlayerInformationSectionTest, TheButtonStoresBothCleanedNamesAndSaysSo) {
    PlayerInformationSection* section = open();
    section->playerNameField()->setText(QStringLiteral("Ann\r\nSmith"));
    section->teamNameField()->setText(QStringLiteral("  Blue Team  "));
    auto* button = section->findChild<QPushButton*>(QStringLiteral("savePlayerInformationButton"));
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text(), "Save Player Information");
    button->click();
    // The message appears only once the save has finished, so the test waits up to five seconds
    // for a title before it reads the store.
    ASSERT_TRUE(test::waitUntil([] { return !snackbarTitle().isEmpty(); }, std::chrono::seconds(5)));
    EXPECT_EQ(prefs->get(Prefs::playerName), "Ann  Smith");
    EXPECT_EQ(prefs->get(Prefs::teamName), "  Blue Team");
    EXPECT_EQ(section->teamNameField()->text(), "  Blue Team");
    EXPECT_EQ(snackbarTitle(), "Success");
    EXPECT_EQ(snackbarText(), "Player information saved");
    const auto pending = prefs->pendingPush();
    int pushed = 0;
    // Each comparison adds 0 or 1, so other keys waiting to be pushed do not disturb the count,
    // and 2 means that both names are queued.
    for (const auto& [key, entry] : pending) pushed += key == "playerName" || key == "teamName";
    EXPECT_EQ(pushed, 2) << "both names follow the account";
}

TEST_F(PlayerInformationSectionTest, AWriteThatFailsIsReportedAsAFailureNotAsSaved) {
    struct FailingOps : FileOps {
        // Throws on every write, as a full disk would, so the store meets the failure in its own
        // save path and nothing is written to the file.
        void writeDurably(const QString& path, const QByteArray&) override {
            throw std::filesystem::filesystem_error("disk full", path.toStdString(),
                                                    std::make_error_code(std::errc::no_space_on_device));
        }
    };
    // Static, because the fixture's prefs and the registry still hold the store after the test
    // body has ended, and the writer must not go before it.
    static FailingOps failing;
    QTemporaryDir dir;
    prefs = std::make_shared<PreferenceStore>(dir.filePath("preferences.json"), Clock::system(),
                                              PreferenceStore::Importer{}, failing);
    // The registry and the fixture's prefs have to name the same failing store, and this has to
    // happen before open() builds the section.
    ServiceRegistry::shared().put<PreferenceStore>(prefs);

    PlayerInformationSection* section = open();
    section->playerNameField()->setText(QStringLiteral("Ann"));
    section->findChild<QPushButton*>(QStringLiteral("savePlayerInformationButton"))->click();
    ASSERT_TRUE(test::waitUntil([] { return !snackbarTitle().isEmpty(); }, std::chrono::seconds(5)));
    EXPECT_EQ(snackbarTitle(), "Error");
    EXPECT_EQ(snackbarText(), "Failed to save player information");
    // Only the write to disk failed. The store's value in memory is already the new one and is not
    // rolled back.
    EXPECT_EQ(prefs->get(Prefs::playerName), "Ann") << "the value stays for the next save";
}

TEST_F(PlayerInformationSectionTest, TheFieldsRefuseMoreThanAHundredCharacters) {
    PlayerInformationSection* section = open();
    for (QLineEdit* field : {section->playerNameField(), section->teamNameField()}) {
        SCOPED_TRACE(field->objectName().toStdString());
        field->setFocus();
        // insert() adds text at the cursor as typing or pasting does. Of the 120 characters
        // offered the field keeps 100, and the counter, found under the field's object name plus
        // "_counter", must agree.
        field->insert(QString(120, QLatin1Char('x')));
        EXPECT_EQ(field->text().size(), 100);
        auto* counter = section->findChild<QLabel*>(field->objectName() + QStringLiteral("_counter"));
        ASSERT_NE(counter, nullptr);
        EXPECT_EQ(counter->text(), "100/100");
    }
    EXPECT_EQ(section->playerNameField()->objectName(), "player_name_field");
    EXPECT_EQ(section->teamNameField()->objectName(), "team_name_field");
    EXPECT_EQ(section->playerNameField()->placeholderText(), "Enter your name");
    EXPECT_EQ(section->teamNameField()->placeholderText(), "Enter your team name");
}

TEST_F(PlayerInformationSectionTest, NamesAreLoadedOnceAndAreGoneAfterSignOut) {
    prefs->set(Prefs::playerName, QStringLiteral("Ann")).detach();
    prefs->set(Prefs::teamName, QStringLiteral("Blue Team")).detach();
    PlayerInformationSection* section = open();
    EXPECT_EQ(section->playerNameField()->text(), "Ann");
    EXPECT_EQ(section->teamNameField()->text(), "Blue Team");

    // The text is changed without Enter, so it is not stored yet. A change of the stored name at
    // that moment must not overwrite it.
    section->playerNameField()->setText(QStringLiteral("Ann typing"));
    prefs->set(Prefs::playerName, QStringLiteral("Changed elsewhere")).detach();
    processEvents();
    EXPECT_EQ(section->playerNameField()->text(), "Ann typing") << "the field keeps what the user typed";

    // The reset is awaited, so the reopened section below loads the emptied store and not a
    // half-finished one.
    test::waitFor(prefs->resetForSignOut());
    EXPECT_EQ(prefs->get(Prefs::playerName), "");
    EXPECT_EQ(prefs->get(Prefs::teamName), "");
    PlayerInformationSection* reopened = open();
    EXPECT_EQ(reopened->playerNameField()->text(), "");
    EXPECT_EQ(reopened->teamNameField()->text(), "");
}

TEST_F(PlayerInformationSectionTest, TheFieldsHoldOffTheScreensChecksWhileFocused) {
    PlayerInformationSection* section = open();
    // Qt gives keyboard focus only within the active window, so without this line setFocus() would
    // not count and the last check would fail.
    QApplication::setActiveWindow(host.get());
    EXPECT_FALSE(state.hasTextFieldFocus());
    section->teamNameField()->setFocus();
    processEvents();
    EXPECT_TRUE(state.hasTextFieldFocus());
}

TEST_F(PlayerInformationSectionTest, NoTextIsCutAtEitherWindowWidth) {
    for (const int width : {1280, 800}) {
        SCOPED_TRACE(width);
        PlayerInformationSection* section = open(width);
        shot(QStringLiteral("player_information_%1").arg(width));
        for (const QLabel* label : section->findChildren<QLabel*>()) {
            if (label->text().isEmpty()) continue;
            // A wrapped label needs the height its text takes at the label's actual width, while a
            // single-line label needs just its size hint. A smaller height would cut the text.
            const int needed = label->wordWrap() ? label->heightForWidth(label->width()) : label->sizeHint().height();
            EXPECT_GE(label->height(), needed) << plainText(label).toStdString();
        }
        EXPECT_GE(section->playerNameField()->width(), 200);
    }
}

}  // namespace
}  // namespace tallyhorn
