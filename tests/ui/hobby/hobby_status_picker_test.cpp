// The hobby status picker and note editor driven through their controls: steppers, radio
// options, the notes button and the three closing actions.
#include "ui/support/ui_test_support.h"

#include "core/hobby/hobby_stages.h"
#include "ui/hobby/hobby_note_editor.h"
#include "ui/hobby/hobby_status_picker.h"
#include "ui/theme/app_theme.h"

#include <QtCore/QDir>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>

#include <gtest/gtest.h>

namespace tallyhorn::test {
namespace {

// Drives the status picker and the note editor through their buttons and checks labels, tooltips
// and the counts handed back on closing. The fixture opens a picker whose callbacks write into
// fixture fields: the note callback runs while the picker is open, the result callback when it
// closes. Controls are found by object names built from group key and stage id. A missing result
// means the picker was cancelled, while a present but empty map means that everything is
// untracked.
template <class T>
T* shownTopLevel(const QString& name) {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* t = qobject_cast<T*>(w); t && t->objectName() == name && t->isVisible()) return t;
    return nullptr;
}

// With TALLYHORN_SCREENSHOT_DIR set, saves a picture of the widget there.
void hobbyStatusPickerShoot(QWidget* widget, const QString& name) {
    const QString folder = qEnvironmentVariable("TALLYHORN_SCREENSHOT_DIR");
    if (folder.isEmpty() || !QDir().mkpath(folder)) return;
    processEvents();
    widget->grab().save(folder + "/" + name + ".png");
}

// Keys join a model group and a stage with "::", as in "trooper::built".
HobbyCounts hobbyStatusPickerCounts(std::initializer_list<std::pair<std::string, std::int64_t>> values) {
    HobbyCounts out;
    for (const auto& [k, v] : values) out.set(k, v);
    return out;
}

class HobbyStatusPickerTest : public ::testing::Test {
protected:
    HobbyStatusPickerTest() {
        resetUiState();
        AppTheme::apply();
    }
    // The dialogs' callbacks capture this fixture, so the dialogs have to be gone before its
    // fields are. Deletion is only queued in the loop and carried out by settleDeletes(), ahead of
    // the pipeline reset.
    ~HobbyStatusPickerTest() override {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<QDialog*>(w); d && d->objectName().startsWith("hobby")) d->deleteLater();
        settleDeletes();
        HobbyStageList::shared().reset();
    }

    // Clears the result and the closed flag so that a test can open several pickers in turn. Saved
    // notes and the failure switch are kept across calls.
    HobbyStatusPickerDialog* open(std::vector<HobbyModelGroup> groups, const HobbyCounts& given, std::string notes = "") {
        result.reset();
        closed = false;
        picker = showHobbyStatusPicker(
            std::move(groups), given, std::move(notes),
            [this](std::string note) {
                // The note is recorded before the outcome is chosen, so a failed save also adds an
                // entry to savedNotes.
                savedNotes.push_back(note);
                if (failSave) return Future<void>::failed(std::make_exception_ptr(std::runtime_error("disk full")));
                return Future<void>::ready();
            },
            QStringLiteral("Intercessor Squad"),
            [this](std::optional<HobbyCounts> picked) {
                // The flag is needed beside the result, because a cancel hands over no counts and
                // would otherwise look like a callback that never ran.
                result = std::move(picked);
                closed = true;
            });
        processEvents();
        return picker;
    }
    // Returns null for a group that has no steppers, as a one-model group shows radio options
    // instead.
    QWidget* row(const QString& group, const QString& stage) const {
        return picker->findChild<QWidget*>(QStringLiteral("hobbyStepper:%1:%2").arg(group, stage));
    }
    // The name is one of plus, minus, up or down; the result is null when the row itself is
    // missing.
    QToolButton* control(const QString& group, const QString& stage, const char* which) const {
        QWidget* r = row(group, stage);
        return r ? r->findChild<QToolButton*>(QString::fromLatin1(which)) : nullptr;
    }
    QString countAt(const QString& group, const QString& stage) const {
        QWidget* r = row(group, stage);
        return r ? r->findChild<QLabel*>(QStringLiteral("count"))->text() : QString();
    }
    // The key is a stage id or "untracked".
    QPushButton* option(const QString& group, const QString& key) const {
        return picker->findChild<QPushButton*>(QStringLiteral("hobbyRadio:%1:%2").arg(group, key));
    }
    void press(const QString& action) {
        picker->findChild<QPushButton*>(QStringLiteral("button:") + action)->click();
        processEvents();
    }
    QString trackedLine() const { return picker->findChild<QLabel*>(QStringLiteral("hobbyTrackedLine"))->text(); }
    // A failed assertion here leaves only this helper, so the calling test carries on after it.
    void clickAndSettle(QAbstractButton* b) {
        ASSERT_NE(b, nullptr);
        b->click();
        processEvents();
    }

    // Becomes null when Qt deletes the dialog, so it cannot be left pointing at a destroyed
    // picker.
    QPointer<HobbyStatusPickerDialog> picker;
    std::optional<HobbyCounts> result;
    bool closed = false;
    std::vector<std::string> savedNotes;
    bool failSave = false;
};

TEST_F(HobbyStatusPickerTest, AnEmptyGroupListIsOneUntrackedModel) {
    // With no groups given, the picker makes up one with an empty key and a single model, which is
    // why the options below are looked up with "".
    open({}, {});
    EXPECT_EQ(trackedLine(), "0 of 1 models tracked");
    EXPECT_EQ(picker->findChild<QLabel*>(QStringLiteral("hobbyGroupHeading")), nullptr) << "no heading for the lone group";
    ASSERT_NE(option("", "untracked"), nullptr) << "a one-model group gets the radio list";
    EXPECT_TRUE(option("", "untracked")->property("selected").toBool());
    EXPECT_EQ(row("", "built"), nullptr);
    clickAndSettle(option("", "primed"));
    EXPECT_EQ(trackedLine(), "1 of 1 models tracked");
    EXPECT_TRUE(option("", "primed")->property("selected").toBool());
    // Going back to untracked takes the only count out again, so Apply hands over an empty map and
    // not a missing result.
    clickAndSettle(option("", "untracked"));
    press("Apply");
    ASSERT_TRUE(closed);
    ASSERT_TRUE(result.has_value());
    EXPECT_TRUE(result->empty()) << "everything untracked applies as an empty map, like Clear";
}

TEST_F(HobbyStatusPickerTest, AFullGroupLocksPlusButMovesStillWork) {
    // 4 built and 1 painted fill all five places, so no stage can take another model, though
    // moving one between stages keeps the total.
    open({{"trooper", "Trooper", 5}}, hobbyStatusPickerCounts({{"trooper::built", 4}, {"trooper::painted", 1}}));
    ASSERT_NE(picker->findChild<QLabel*>(QStringLiteral("hobbyGroupHeading")), nullptr);
    EXPECT_EQ(picker->findChild<QLabel*>(QStringLiteral("hobbyGroupHeading"))->text(), "Trooper (5)");
    for (const auto& s : kHobbyStages()) EXPECT_FALSE(control("trooper", QString::fromStdString(s.id), "plus")->isEnabled()) << s.id;
    EXPECT_TRUE(control("trooper", "built", "minus")->isEnabled());
    // Minus needs a model at its own stage, and Primed has none.
    EXPECT_FALSE(control("trooper", "primed", "minus")->isEnabled());
    EXPECT_FALSE(control("trooper", "unbuilt", "up")->isEnabled()) << "the first stage cannot move up";
    EXPECT_TRUE(control("trooper", "unbuilt", "up")->toolTip().isEmpty());
    EXPECT_EQ(control("trooper", "built", "down")->toolTip(), "Move one to Primed");
    EXPECT_FALSE(control("trooper", "based", "down")->isEnabled()) << "nor the last move down";

    clickAndSettle(control("trooper", "painted", "down"));  // the only painted model
    EXPECT_EQ(countAt("trooper", "painted"), "0");
    EXPECT_EQ(countAt("trooper", "based"), "1");
    EXPECT_EQ(picker->byGroup().find("trooper")->find("painted"), nullptr) << "a stage at 0 leaves the map";
    // Built goes from 4 to 3 as one model moves up to unbuilt, and the minus after it leaves 2.
    // With one unbuilt and one based that makes 4 of 5.
    clickAndSettle(control("trooper", "built", "up"));
    clickAndSettle(control("trooper", "built", "minus"));
    EXPECT_TRUE(control("trooper", "built", "plus")->isEnabled()) << "room again after a minus";
    EXPECT_EQ(trackedLine(), "4 of 5 models tracked");
    press("Apply");
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(*result, hobbyStatusPickerCounts({{"trooper::built", 2}, {"trooper::based", 1}, {"trooper::unbuilt", 1}}));
}

TEST_F(HobbyStatusPickerTest, OnlyActiveStagesOfKnownGroupsReachTheResult) {
    // Five entries test the filter: "cgone1" is not in the pipeline, "other" is not a given group,
    // "painted" has no group part, and a count of 0 is dropped. The sergeant has two counts
    // although the group holds one model.
    open({{"sarge", "Sergeant", 1}, {"trooper", "Trooper", 4}},
         hobbyStatusPickerCounts({{"sarge::based", 1}, {"sarge::unbuilt", 1}, {"trooper::cgone1", 2}, {"trooper::built", 0}, {"trooper::primed", 2},
                 {"other::painted", 3}, {"painted", 1}}));
    EXPECT_TRUE(option("sarge", "unbuilt")->property("selected").toBool()) << "the earlier stage of the pipeline shows";
    // Both sergeant counts are added to the two primed troopers: 1 + 1 + 2.
    EXPECT_EQ(trackedLine(), "4 of 5 models tracked");
    press("Apply");
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(*result, hobbyStatusPickerCounts({{"sarge::unbuilt", 1}, {"sarge::based", 1}, {"trooper::primed", 2}}))
        << "a one-model group keeps both counts when untouched";
}

TEST_F(HobbyStatusPickerTest, ClearAndCancel) {
    open({{"trooper", "Trooper", 3}}, hobbyStatusPickerCounts({{"trooper::built", 3}}));
    // Clear closes the picker with an empty map, whatever was tracked before.
    press("Clear");
    ASSERT_TRUE(result.has_value());
    EXPECT_TRUE(result->empty());
    open({{"trooper", "Trooper", 3}}, hobbyStatusPickerCounts({{"trooper::built", 3}}));
    // Changes a count first, so that Cancel has something to throw away.
    clickAndSettle(control("trooper", "built", "minus"));
    press("Cancel");
    EXPECT_TRUE(closed);
    EXPECT_FALSE(result.has_value());
    open({{"trooper", "Trooper", 3}}, {});
    picker->reject();  // Escape and the back action
    processEvents();
    EXPECT_TRUE(closed);
    EXPECT_FALSE(result.has_value());
}

TEST_F(HobbyStatusPickerTest, ACustomStageTakesItsPlaceInThePipeline) {
    // The "o" list gives the order of the pipeline and "c" describes the custom stages by id, with
    // a label and a colour. Washed sits between Built and Primed.
    applyHobbyStageConfig(R"({"o":["unbuilt","built","cwash","primed","painted","based"],"c":{"cwash":{"l":"Washed","c":"#336699"}}})");
    open({{"trooper", "Trooper", 2}}, hobbyStatusPickerCounts({{"trooper::cwash", 1}}));
    EXPECT_EQ(countAt("trooper", "cwash"), "1");
    // The tooltip takes the neighbour from the configured order, so Primed now moves up to Washed
    // and not to Built.
    EXPECT_EQ(control("trooper", "primed", "up")->toolTip(), "Move one to Washed");
    clickAndSettle(control("trooper", "cwash", "up"));
    press("Apply");
    EXPECT_EQ(*result, hobbyStatusPickerCounts({{"trooper::built", 1}}));
}

TEST_F(HobbyStatusPickerTest, NotesAreSavedAtOnceAndSurviveCancel) {
    open({{"trooper", "Trooper", 2}}, {}, "");
    // The pointer is kept through the whole test, so the later tooltip check shows that the same
    // button is updated in place.
    auto* notesButton = picker->findChild<QToolButton*>(QStringLiteral("hobbyNotesButton"));
    EXPECT_EQ(notesButton->toolTip(), "Add hobby notes");
    picker->editNotes();
    processEvents();
    auto* editor = shownTopLevel<HobbyNoteEditorDialog>(QStringLiteral("hobbyNoteEditor"));
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->windowTitle(), "Intercessor Squad notes");
    // The spaces and the line break at the ends must be gone from both the saved note and the
    // picker's copy.
    editor->field()->setPlainText(QStringLiteral("  Blue with white trim \n"));
    editor->findChild<QPushButton*>(QStringLiteral("button:Save"))->click();
    processEvents(20);
    EXPECT_EQ(savedNotes, (std::vector<std::string>{"Blue with white trim"}));
    EXPECT_EQ(picker->notes(), "Blue with white trim");
    EXPECT_EQ(notesButton->toolTip(), "Edit hobby notes");
    press("Cancel");
    EXPECT_FALSE(result.has_value()) << "the note is saved, the counts are not";
}

TEST_F(HobbyStatusPickerTest, BlankNotesClearAndFailuresKeepTheOldNote) {
    open({{"trooper", "Trooper", 2}}, {}, "Old note");
    // Opens the editor, checks that it starts with the picker's current note, then types and
    // saves. An assertion that fails inside leaves only the lambda.
    const auto editWith = [&](const QString& text) {
        picker->editNotes();
        processEvents();
        auto* editor = shownTopLevel<HobbyNoteEditorDialog>(QStringLiteral("hobbyNoteEditor"));
        ASSERT_NE(editor, nullptr);
        EXPECT_EQ(editor->field()->toPlainText(), QString::fromStdString(picker->notes()));
        editor->field()->setPlainText(text);
        editor->findChild<QPushButton*>(QStringLiteral("button:Save"))->click();
        processEvents(20);
    };
    failSave = true;
    {
        // Lives only for the failing save, so log lines from the later edits are not captured.
        LogCapture log;
        editWith(QStringLiteral("New"));
        EXPECT_EQ(picker->notes(), "Old note") << "a failed save leaves the note as it was";
    }
    failSave = false;
    // The single entry in savedNotes is the failed "New". The unchanged text must not add a second
    // one.
    editWith(QStringLiteral("Old note"));
    EXPECT_EQ(savedNotes.size(), 1u) << "an unchanged note is not saved";
    // A blank text differs from the old note, so it is saved, trimmed to an empty string, and the
    // button no longer reports notes.
    editWith(QStringLiteral("   "));
    EXPECT_EQ(savedNotes.back(), "");
    EXPECT_FALSE(picker->findChild<QToolButton*>(QStringLiteral("hobbyNotesButton"))->property("hasNotes").toBool());
}

TEST_F(HobbyStatusPickerTest, TheNoteFieldHoldsAtMost4000Characters) {
    // Two variables tell a cancel, which calls back without text, from a callback that never ran.
    // The lambda refers to these locals, so the editor must be closed before the test ends.
    std::optional<QString> saved;
    bool done = false;
    auto* editor = showHobbyNoteEditor(QString(), QStringLiteral("Army notes"), [&](std::optional<QString> text) {
        saved = text;
        done = true;
    });
    processEvents();
    EXPECT_EQ(editor->field()->placeholderText(), "Paint recipes, basing, conversions, to-do");
    // 100 characters too many: the field cuts the text to the limit, and the counter shows the
    // shortened length.
    editor->field()->setPlainText(QString(4100, QChar('a')));
    EXPECT_EQ(editor->field()->toPlainText().size(), 4000);
    EXPECT_EQ(editor->findChild<QLabel*>(QStringLiteral("hobbyNoteCounter"))->text(), "4000/4000");
    editor->findChild<QPushButton*>(QStringLiteral("button:Cancel"))->click();
    processEvents();
    EXPECT_TRUE(done);
    EXPECT_FALSE(saved.has_value());
}

TEST_F(HobbyStatusPickerTest, Screenshots) {
    if (qEnvironmentVariable("TALLYHORN_SCREENSHOT_DIR").isEmpty()) GTEST_SKIP() << "no screenshot folder";
    for (int width : {1280, 800}) {
        QWidget host;
        host.resize(width, 800);
        host.show();
        processEvents();
        // The troopers fill 4 + 3 + 1 of 9 places, so one is free and the plus buttons stay
        // enabled in the picture. The long name shows how the heading copes with little room.
        open({{"sarge", "Sergeant", 1}, {"trooper", "Intercessor with a very long model name", 9}},
             hobbyStatusPickerCounts({{"sarge::painted", 1}, {"trooper::built", 4}, {"trooper::primed", 3}, {"trooper::based", 1}}), "Blue");
        // 460 is the upper bound; at both widths used here the host less 80 is wider, so the bound
        // applies.
        picker->resize(std::min(width - 80, 460), picker->height());
        hobbyStatusPickerShoot(picker, QStringLiteral("hobby_status_picker_%1").arg(width));
        // Closes this picker before the next open() replaces the fixture's pointer to it.
        press("Cancel");
        open({}, {});
        hobbyStatusPickerShoot(picker, QStringLiteral("hobby_status_picker_single_%1").arg(width));
        picker->editNotes();
        processEvents();
        auto* editor = shownTopLevel<HobbyNoteEditorDialog>(QStringLiteral("hobbyNoteEditor"));
        ASSERT_NE(editor, nullptr);
        editor->field()->setPlainText(QStringLiteral("Base: Agrax Earthshade wash\nEdge: Fenrisian Grey"));
        hobbyStatusPickerShoot(editor, QStringLiteral("hobby_note_editor_%1").arg(width));
        // The note editor is closed before the picker it was opened from.
        editor->reject();
        press("Cancel");
    }
}

}  // namespace
}  // namespace tallyhorn::test
