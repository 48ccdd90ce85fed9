/*
 * Runs the tag editor through a table of single editing steps and compares its whole visible state
 * after each. Every row builds its own editor from starting and known tags, puts text in the input
 * line, performs at most one action and then checks tags, change reports, remaining input,
 * suggestions and the add button. Rows share no state, so they can be added or reordered freely.
 */
#include "ui/games/tag_editor.h"

#include <gtest/gtest.h>

#include <QtGui/QKeyEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>

#include "ui/support/ui_test_support.h"

namespace tallyhorn {
namespace {

using Tags = std::vector<std::string>;

// One editing step: type `input` (blank: nothing) and do `action`.
enum class Action { none, submit, addButton, suggestion, removeChip };

// The fields up to the target set up and perform the step; the rest are expected results. The add
// button is expected to be disabled unless a row says otherwise, which fits an input line left
// empty.
struct Case {
    const char* name;
    Tags initial;
    Tags known;
    const char* input;
    Action action;
    const char* target;     // the suggestion or chip acted on
    Tags tags;              // the editor's list afterwards
    int reports;            // calls of the change callback
    Tags reported;          // the last list reported (when reports > 0)
    const char* inputAfter; // the input line afterwards
    Tags offered;           // the suggestions offered afterwards
    bool addEnabled = false;
};

// Counts from 1, so numbered(3) gives tag1, tag2, tag3.
Tags numbered(int n) {
    Tags out;
    for (int i = 1; i <= n; ++i) out.push_back("tag" + std::to_string(i));
    return out;
}

// The event is delivered before the call returns, so the result can be checked at once.
void pressEnter(QWidget* w) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(w, &press);
}

TEST(TagEditorTest, EdgeCases) {
    // All but "GT" contain "rt" in some case. That makes eight matches, so the limit of six cuts
    // off "Cart" and "Dirt".
    const Tags known = {"Art", "Sport", "Resort", "GT", "Party", "Port", "Fort", "Cart", "Dirt"};
    // Adding a tag that is already present still clears the input and reports once, with the list
    // unchanged, while blank input does neither. Repeated starting tags are merged without a
    // report of their own: the single report comes with "Night" and already holds the merged list.
    const Case cases[] = {
        {"hash and blanks around a word", {}, {}, "  #Tournament ", Action::submit, "", {"Tournament"}, 1, {"Tournament"}, "", {}},
        {"same tag in another case keeps the first form", {"Tournament"}, {}, "tournament", Action::addButton, "",
         {"Tournament"}, 1, {"Tournament"}, "", {}},
        {"two blanks become one", {}, {}, "Grand  Tournament", Action::submit, "", {"Grand Tournament"}, 1, {"Grand Tournament"}, "", {}},
        {"blank input: no add, blanks stay", {}, {}, "   ", Action::submit, "", {}, 0, {}, "   ", {}, false},
        {"a present tag hides its suggestion", {"GT"}, {"gt", "RTT"}, "", Action::none, "", {"GT"}, 0, {}, "", {"RTT"}},
        {"query filters in any case, at most six, in order", {}, known, "rt", Action::none, "", {}, 0, {}, "rt",
         {"Art", "Sport", "Resort", "Party", "Port", "Fort"}, true},
        {"empty input offers the first six", {}, numbered(10), "", Action::none, "", {}, 0, {}, "",
         {"tag1", "tag2", "tag3", "tag4", "tag5", "tag6"}},
        {"a suggestion tapped becomes a tag", {}, {"Casual", "GT"}, "", Action::suggestion, "GT", {"GT"}, 1, {"GT"}, "", {"Casual"}},
        {"removing takes out exactly that text", {"Casual", "GT"}, {}, "", Action::removeChip, "Casual", {"GT"}, 1, {"GT"}, "", {}},
        {"repeated starting tags show once, first form, reported so", {"Club", "club", "#League"}, {}, "Night", Action::submit, "",
         {"Club", "League", "Night"}, 1, {"Club", "League", "Night"}, "", {}},
        {"typing enables the add button", {}, {}, " x ", Action::none, "", {}, 0, {}, " x ", {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int reports = 0;
        Tags reported;
        // The callback writes to the two locals above, which are declared first so that they
        // outlive the editor.
        TagEditor editor(c.initial, c.known, [&](const Tags& t) {
            ++reports;
            reported = t;
        });
        editor.input()->setText(QString::fromUtf8(c.input));
        switch (c.action) {
        case Action::none: break;
        case Action::submit: pressEnter(editor.input()); break;
        case Action::addButton: editor.addButton()->click(); break;
        case Action::suggestion:
            // The button is found by the exact text of its tag, so a row's target must be spelled
            // as the editor shows it.
            editor.findChild<QPushButton*>(QStringLiteral("tagSuggestion:") + QString::fromUtf8(c.target))->click();
            break;
        case Action::removeChip:
            editor.findChild<QPushButton*>(QStringLiteral("tagChip:") + QString::fromUtf8(c.target))->click();
            break;
        }
        EXPECT_EQ(editor.tags(), c.tags);
        EXPECT_EQ(reports, c.reports);
        // With no report expected there is no list to compare, and the count above already covers
        // that case.
        if (c.reports > 0) { EXPECT_EQ(reported, c.reported); }
        EXPECT_EQ(editor.input()->text(), QString::fromUtf8(c.inputAfter));
        EXPECT_EQ(editor.filteredSuggestions(), c.offered);
        EXPECT_EQ(editor.addButton()->isEnabled(), c.addEnabled);
        // Clears widgets waiting for deletion before the next row builds its editor.
        test::settleDeletes();
    }
}

}  // namespace
}  // namespace tallyhorn
