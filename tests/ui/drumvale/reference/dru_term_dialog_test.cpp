// The term dialog: the value line split off the text, icons by kind, the kind line, the empty
// text, and the reference's term description opening it inside Drumvale pages only.

#include "ui/drumvale/reference/dru_term_dialog.h"

#include "core/reference/edition_reference_source.h"
#include "ui/drumvale/kit/dru_stat_icon.h"
#include "ui/drumvale/kit/dru_ui.h"
#include "ui/reference/game_term_description.h"
#include "ui/reference/reference_provider.h"

#include "../kit/dru_kit_fixture.h"

#include <QtWidgets/QLabel>

namespace tallyhorn::test {
namespace {

class DruTermDialogTest : public DruKitTest {};

// A value is split off when the text opens with a bold run that closes on its first line and an
// empty line follows. "**2D6 + Martial**\n\nRoll two dice." gives the value "2D6 + Martial" and
// the body "Roll two dice.". With a single newline, a star inside the bold run or a leading blank,
// the body stays the whole text and the value is empty, so no words are lost.
TEST_F(DruTermDialogTest, SplitsOnlyABoldFirstLineAndABlankLine) {
    struct {
        QString text, body, value;
    } cases[] = {
        {"**2D6 + Martial**\n\nRoll two dice.", "Roll two dice.", "2D6 + Martial"},
        {"**2D6**\nRoll two dice.", "**2D6**\nRoll two dice.", ""},
        {"**2*D6**\n\nRoll.", "**2*D6**\n\nRoll.", ""},
        {" **2D6**\n\nRoll.", " **2D6**\n\nRoll.", ""},
        {"Plain text.", "Plain text.", ""},
        {"**Only**\n\n", "", "Only"},
    };
    for (const auto& c : cases) {
        const auto [body, value] = DruTermDialog::splitValue(c.text);
        EXPECT_EQ(body, c.body) << c.text.toStdString();
        EXPECT_EQ(value, c.value) << c.text.toStdString();
    }
}

// An empty subtitle leaves out the kind line, whatever the term. "hazard" gets no icon with or
// without a subtitle. Range is the one case whose text opens with a bold line, so it is the one
// with a value box.
TEST_F(DruTermDialogTest, IconsKindLinesAndEmptyTexts) {
    registerArt();
    struct {
        RuleContainer term;
        const char* icon;  // class of the icon, or null
        bool kindLine, valueBox;
    } cases[] = {
        {{"martial", "Martial", "Stat", "Skill in close combat."}, "tallyhorn::DruStatIcon", true, false},
        {{"range", "Range", "Weapon stat", "**Inches**\n\nHow far."}, "tallyhorn::DruStatIcon", true, true},
        {{"Charge", "Charge", "Standard ability", "Move and fight."}, "tallyhorn::DruFramed", true, false},
        {{"hazard", "Hazard", "Keyword", ""}, nullptr, true, false},
        {{"hazard", "Hazard", "", "Text."}, nullptr, false, false},
    };
    for (const auto& c : cases) {
        DruTermDialog dialog(c.term, druSystem);
        if (c.icon) {
            ASSERT_NE(dialog.icon(), nullptr) << c.term.subtitle;
            // className() returns the name with its namespace, which is why the table spells out
            // "tallyhorn::".
            EXPECT_STREQ(dialog.icon()->metaObject()->className(), c.icon);
        } else {
            EXPECT_EQ(dialog.icon(), nullptr) << c.term.subtitle;
        }
        EXPECT_EQ(dialog.findChild<QLabel*>("druTermKind") != nullptr, c.kindLine) << c.term.subtitle;
        EXPECT_EQ(dialog.valueBox() != nullptr, c.valueBox) << c.term.subtitle;
        QString body;
        // Joins the text of all labels below the body, so the check holds however many labels the
        // body is made of. The body widget must exist even for an empty text, because the lookup
        // is dereferenced at once.
        for (auto* l : dialog.findChild<QWidget*>("druTermBody")->findChildren<QLabel*>()) body += l->text();
        if (c.term.text.empty()) {
            EXPECT_TRUE(body.contains("No description available.")) << body.toStdString();
        }
    }
    // The icon belongs to its dialog: the dialog must outlive the look at it.
    DruTermDialog statDialog(cases[0].term, druSystem);
    // The cast gives null for an icon of another class, so the assertion below also checks the
    // type before label() is called.
    auto* stat = qobject_cast<DruStatIcon*>(statDialog.icon());
    ASSERT_NE(stat, nullptr);
    EXPECT_EQ(stat->label(), "Martial");
}

TEST_F(DruTermDialogTest, CloseEndsTheDialogAndItLooksRight) {
    registerArt();
    auto* page = host(new DruGamePage(new QWidget), 800);
    page->resize(800, 600);
    auto* dialog = DruTermDialog::show(page, {"range", "Range", "Weapon stat", "**Inches; Melee or a number**\n\nHow far a weapon reaches. "
                                                                             "Melee weapons fight only in contact."},
                                       druSystem);
    processEvents(50);
    ASSERT_TRUE(dialog->isVisible());
    EXPECT_LE(dialog->width(), 460);
    shoot(dialog, "dru_term_dialog");
    // QPointer turns null when the dialog is destroyed. That tells a deleted dialog from a hidden
    // one, and the raw pointer must not be used after settleDeletes() has run.
    QPointer<DruTermDialog> alive(dialog);
    dialog->findChild<DruButton*>("druTermClose")->click();
    settleDeletes();
    EXPECT_TRUE(alive.isNull());
}

TEST_F(DruTermDialogTest, TermDescriptionsOpenItInsideDrumvalePagesOnly) {
    const auto source = EditionReferenceSource::forSystemId(druSystem);
    auto* inside = new QLabel("inside");
    auto* page = host(new DruGamePage(inside), 600);
    // The same call with the same term and source is made twice in this test. What differs is
    // whether the widget passed in sits inside a DruGamePage, so that alone decides which dialog
    // opens.
    EXPECT_TRUE(awaitValue(GameTermDescription::show(inside, "Martial", source)));
    processEvents();
    auto* dru = page->findChild<DruTermDialog*>();
    ASSERT_NE(dru, nullptr);
    EXPECT_EQ(dru->findChild<QLabel*>("druTermTitle")->text(), "Martial");
    dru->close();
    auto* outside = host(new QLabel("outside"), 600);
    EXPECT_TRUE(awaitValue(GameTermDescription::show(outside, "Martial", source)));
    processEvents();
    // The search starts at the label's window, so a DruTermDialog parented anywhere in that window
    // would be found.
    EXPECT_EQ(outside->window()->findChild<DruTermDialog*>(), nullptr);
    auto* own = outside->window()->findChild<QDialog*>("gameTermDialog");
    ASSERT_NE(own, nullptr);
    own->close();
}

}  // namespace
}  // namespace tallyhorn::test
