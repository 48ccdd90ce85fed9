/*
 * Builds the dialogs that edit an army list's notes and counters and a unit's notes, name,
 * counters and attachment. An overload that takes a unit id looks the unit up and passes it to its
 * twin, which takes the Selection, fills the fields from it and keeps only the id for later. A
 * button's handler checks the input, sends an edit through applyEdit and closes the dialog. The
 * list can be deleted while a dialog is open, so handlers go back to the document through listOf
 * rather than trust what was read at opening. The newest edit's future sits in one static slot
 * shared by all the dialogs.
 */
#include "ui/list_editor/edit_roster_dialogs.h"

#include "app/shell/edit_pipeline.h"
#include "app/shell/edit_session.h"
#include "app/shell/list_document.h"
#include "app/util/qt_text.h"
#include "core/roster/army_list.h"
#include "core/edit/detail_edits.h"
#include "core/edit/list_edit.h"
#include "core/edit/unit_edits.h"
#include "core/roster/counters_notes.h"
#include "core/util/log.h"
#include "ui/widgets/editor_dialog.h"
#include "ui/list_editor/unit_summary.h"
#include "ui/theme/text_style.h"

#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

#include <fmt/format.h>

namespace tallyhorn {
namespace {

// The slot starts as a finished future, so code that waits on lastSave() before any edit was made
// goes on at once. Being a function-local static, it is created on first use and does not depend
// on the initialisation order of other files.
Future<void>& lastSaveSlot() {
    static Future<void> save = Future<void>::ready();
    return save;
}

// The list the dialogs' document holds; none once it was deleted.
std::shared_ptr<ArmyList> listOf(const std::shared_ptr<ListDocument>& document) {
    // Covers both a null document and a deleted one, so callers need a single null check. The
    // returned shared_ptr keeps the list alive while the caller holds it, which the raw Selection
    // pointers taken from it rely on.
    return document && !document->isDeleted() ? document->list() : nullptr;
}

// Every change of these dialogs is an edit of their document's list, applied by its session.
void applyEdit(const std::shared_ptr<ListDocument>& document, ListEdit&& edit) {
    // With the list gone the edit is dropped and the slot keeps the previous future. Otherwise the
    // new future replaces the old one: the slot stands for the latest edit alone, not for all the
    // edits still running.
    if (!listOf(document)) return;
    EditRosterDialogs::setLastSave(document->session().apply(edit));
}

// Adds an optional label, the field and, with a positive maxLength, a counter below it. A
// maxLength of 0 means no limit set here and no counter.
QLineEdit* lineField(EditorDialog* dialog, const QString& objectName, const QString& label, const QString& hint,
                     const QString& value, int maxLength = 0) {
    if (!label.isEmpty()) dialog->content()->addWidget(new QLabel(label, dialog));
    auto* field = new QLineEdit(dialog);
    field->setObjectName(objectName);
    field->setPlaceholderText(hint);
    // The limit is set before the text, so a starting value that is too long is cut as well and
    // the counter cannot open above its maximum.
    if (maxLength > 0) field->setMaxLength(maxLength);
    field->setText(value);
    dialog->content()->addWidget(field);
    if (maxLength > 0) {
        auto* counter = new QLabel(dialog);
        counter->setObjectName(objectName + QStringLiteral("Counter"));
        counter->setAlignment(Qt::AlignRight);
        // The count is in UTF-16 units, the same measure setMaxLength uses: "Scouts" under a limit
        // of 40 shows "6/40", and an emoji outside the basic plane counts as two.
        auto refresh = [counter, field, maxLength] { counter->setText(QStringLiteral("%1/%2").arg(field->text().size()).arg(maxLength)); };
        QObject::connect(field, &QLineEdit::textChanged, counter, refresh);
        // The text was set before the signal was connected, so the first count has to be written
        // by hand.
        refresh();
        dialog->content()->addWidget(counter);
    }
    return field;
}

// The multi-line counterpart of lineField. QPlainTextEdit has no maximum length of its own, so the
// limit is kept by the textChanged handler below, and the starting value is cut before it is set.
QPlainTextEdit* textField(EditorDialog* dialog, const QString& objectName, const QString& label, const QString& value,
                          int lines, int maxLength) {
    if (!label.isEmpty()) dialog->content()->addWidget(new QLabel(label, dialog));
    auto* field = new QPlainTextEdit(dialog);
    field->setObjectName(objectName);
    field->setPlaceholderText(QStringLiteral("Enter notes"));
    field->setPlainText(value.left(maxLength));
    // Tab moves on to the next control instead of putting a tab character into the note, so the
    // dialog stays usable from the keyboard.
    field->setTabChangesFocus(true);
    // The height follows the font: with a line spacing of 15 pixels, 8 lines give 8 * 15 + 16 =
    // 136. It is a maximum, so longer text scrolls inside the field.
    field->setMaximumHeight(QFontMetrics(field->font()).lineSpacing() * lines + 16);
    dialog->content()->addWidget(field);
    auto* counter = new QLabel(dialog);
    counter->setObjectName(objectName + QStringLiteral("Counter"));
    counter->setAlignment(Qt::AlignRight);
    auto refresh = [counter, field, maxLength] {
        // Over-long input cannot be typed: the text is cut back to the limit.
        const QString text = field->toPlainText();
        if (text.size() > maxLength) {
            // This emits textChanged again and so runs the handler a second time, nested in the
            // first. The nested run finds the text within the limit and does not cut again, which
            // ends the recursion.
            field->setPlainText(text.left(maxLength));
            // setPlainText puts the cursor back at the start. Without this move, a player typing
            // at the limit would go on writing at the front of the note.
            field->moveCursor(QTextCursor::End);
        }
        // The field is read again because the text may just have been cut. With a limit of 10 and
        // 13 characters pasted, the local copy still has 13, while the field gives the correct
        // "10/10".
        counter->setText(QStringLiteral("%1/%2").arg(field->toPlainText().size()).arg(maxLength));
    };
    QObject::connect(field, &QPlainTextEdit::textChanged, counter, refresh);
    refresh();
    dialog->content()->addWidget(counter);
    return field;
}

// The menu button of a row: its items are actions named "menu:<key>".
QToolButton* menuButton(QWidget* parent, const std::vector<std::pair<QString, QString>>& items,
                        std::function<void(const QString&)> onChoice, const QString& objectName) {
    auto* button = new QToolButton(parent);
    button->setObjectName(objectName);
    button->setText(QStringLiteral("\u22EE"));
    button->setPopupMode(QToolButton::InstantPopup);
    // setMenu does not take ownership, so the button is made the menu's parent and the menu goes
    // when the row does.
    auto* menu = new QMenu(button);
    for (const auto& [key, label] : items) {
        QAction* action = menu->addAction(label);
        action->setObjectName(QStringLiteral("menu:") + key);
        // The key is copied into the handler because the items vector belongs to the caller and is
        // usually a temporary, gone long before the player opens the menu.
        QObject::connect(action, &QAction::triggered, button, [onChoice, key = key] { onChoice(key); });
    }
    button->setMenu(menu);
    return button;
}

}  // namespace

// Returns a copy, so a caller goes on holding the future it asked for even when a later edit
// replaces the one in the slot.
Future<void> EditRosterDialogs::lastSave() { return lastSaveSlot(); }
void EditRosterDialogs::setLastSave(Future<void> save) { lastSaveSlot() = std::move(save); }

// Reads a whole decimal number and gives 0 for whatever does not parse: " 12 " is 12 and "-3" is
// -3, while empty text, "abc", "1.5" and a number too large for 64 bits are all 0. The counter
// editor stores that 0 without a message.
std::int64_t EditRosterDialogs::parseCounterValue(const QString& text) {
    bool ok = false;
    const qlonglong value = text.trimmed().toLongLong(&ok);
    return ok ? value : 0;
}

EditorDialog* EditRosterDialogs::showNoteEditDialog(std::shared_ptr<ListDocument> document, const QString& title, const QString& text) {
    auto* dialog = new EditorDialog(QStringLiteral("noteEditDialog"), QStringLiteral("Notes"));
    QLineEdit* name = lineField(dialog, QStringLiteral("noteName"), QStringLiteral("Note Name"), {}, title);
    QPlainTextEdit* content = textField(dialog, QStringLiteral("noteContent"), QStringLiteral("Note Content"), text, 8,
                                        static_cast<int>(CountersNotes::maxNoteLength));
    // The title as it was at opening is kept apart from the field. It tells a rename from an
    // unchanged title and goes into the edit together with the new one.
    const std::string oldTitle = toStdString(title);
    dialog->addButton(QStringLiteral("Cancel"), [dialog] { dialog->reject(); });
    dialog->addButton(QStringLiteral("Save"), [document, dialog, name, content, oldTitle] {
        auto list = listOf(document);
        if (!list) return;
        // The title is compared and stored in the form the list keeps it in.
        const std::string cleaned = CountersNotes::nameForm(toStdString(name->text()));
        // The check comes after the clean-up, so a name of which nothing is left is refused too.
        // The dialog stays open and the typed note is kept.
        if (cleaned.empty()) {
            EditorSnackbar::error(QStringLiteral("Error"), QStringLiteral("Note name cannot be empty"));
            return;
        }
        const std::string body = toStdString(content->toPlainText());
        // commit can run much later, once the question below is answered, so it holds its own
        // copies of the cleaned title and the body and looks for the list again.
        auto commit = [document, dialog, cleaned, body, oldTitle] {
            if (!listOf(document)) return;
            applyEdit(document, NamedNoteEdit::set(cleaned, body, oldTitle));
            dialog->accept();
        };
        // Only a clash with another note needs a question. A note opened as "Plan" and saved as
        // "Plan" goes straight through, though the list contains that title; changing it to
        // "Scouting" asks if a "Scouting" is already there.
        const bool replaces = cleaned != oldTitle && list->notes && list->notes->contains(cleaned);
        if (!replaces) return commit();
        EditorDialog::ask(QStringLiteral("confirmReplace"), QStringLiteral("Replace Note"),
                          QStringLiteral("A note titled \"%1\" already exists. Replace it?").arg(toQString(cleaned)),
                          QStringLiteral("Replace"), [commit](bool yes) {
                              if (yes) commit();
                          });
    });
    dialog->present();
    name->setFocus();
    return dialog;
}

namespace {

// The counter editors of the list and of a unit share their fields and their checks.
EditorDialog* counterEditor(std::shared_ptr<ListDocument> document, const QString& name, std::int64_t value, const QString& valueHint,
                            std::function<bool(const std::string&)> exists,
                            std::function<void(const std::string& cleaned, std::int64_t value)> store,
                            std::function<void()> afterSave) {
    auto* dialog = new EditorDialog(QStringLiteral("counterEditDialog"), QStringLiteral("Counter"));
    QLineEdit* nameField = lineField(dialog, QStringLiteral("counterName"), QStringLiteral("Counter Name"), {}, name);
    QLineEdit* valueField = lineField(dialog, QStringLiteral("counterValue"), QStringLiteral("Value"), valueHint,
                                      QString::number(value));
    // A hint to on-screen keyboards only; it rejects nothing, so parseCounterValue still has to
    // cope with any text.
    valueField->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    const std::string oldName = toStdString(name);
    dialog->addButton(QStringLiteral("Cancel"), [dialog] { dialog->reject(); });
    dialog->addButton(QStringLiteral("Save"), [document, dialog, nameField, valueField, oldName, exists, store, afterSave] {
        const std::string cleaned = CountersNotes::counterNameForm(toStdString(nameField->text()));
        const std::int64_t parsed = EditRosterDialogs::parseCounterValue(valueField->text());
        if (cleaned.empty()) {
            EditorSnackbar::error(QStringLiteral("Error"), QStringLiteral("Counter name cannot be empty"));
            return;
        }
        // The order matters: the edit is handed over and this dialog closed before afterSave,
        // which for a unit opens the counters dialog that reads the list again.
        auto commit = [document, dialog, cleaned, parsed, store, afterSave] {
            if (!listOf(document)) return;
            store(cleaned, parsed);
            dialog->accept();
            if (afterSave) afterSave();
        };
        // The unchanged name is tested first, since exists would find the very counter being
        // edited and ask whether to replace it with itself.
        if (cleaned == oldName || !exists(cleaned)) return commit();
        EditorDialog::ask(QStringLiteral("confirmReplace"), QStringLiteral("Replace Counter"),
                          QStringLiteral("A counter named \"%1\" already exists. Replace it?").arg(toQString(cleaned)),
                          QStringLiteral("Replace"), [commit](bool yes) {
                              if (yes) commit();
                          });
    });
    dialog->present();
    nameField->setFocus();
    return dialog;
}

}  // namespace

EditorDialog* EditRosterDialogs::showCounterEditDialog(std::shared_ptr<ListDocument> document, const QString& name, std::int64_t value) {
    const std::string oldName = toStdString(name);
    return counterEditor(
        document, name, value, QStringLiteral("0"),
        [document](const std::string& cleaned) {
            // Looked up when Save is pressed, not when the dialog opens, so counters added in the
            // meantime count as clashes.
            auto list = listOf(document);
            return list && list->counters && list->counters->contains(cleaned);
        },
        [document, oldName](const std::string& cleaned, std::int64_t v) {
            applyEdit(document, CounterEdit::set(std::string(), cleaned, v, oldName));
        },
        {});
}

// Works as showCounterEditDialog does, but for the counters of one unit. Saving leads back to that
// unit's counters dialog; Cancel just closes, because afterSave runs only from a commit.
EditorDialog* EditRosterDialogs::showUnitCounterEditDialog(std::shared_ptr<ListDocument> document, const QString& name, std::int64_t value,
                                                           const std::string& unitId) {
    const std::string oldName = toStdString(name);
    return counterEditor(
        document, name, value, {},
        [document, unitId](const std::string& cleaned) {
            auto list = listOf(document);
            // The unit is found by id each time, because a Selection pointer kept from opening
            // could dangle after an edit to the list.
            Selection* unit = list ? list_edit_lookup::topLevelUnit(*list, unitId) : nullptr;
            return unit && unit->counters && unit->counters->contains(cleaned);
        },
        [document, oldName, unitId](const std::string& cleaned, std::int64_t v) {
            applyEdit(document, CounterEdit::set(unitId, cleaned, v, oldName));
        },
        [document, unitId] { showCountersDialog(document, unitId); });
}

EditorDialog* EditRosterDialogs::showUnitNotesDialog(std::shared_ptr<ListDocument> document, const std::string& unitId) {
    auto list = listOf(document);
    const Selection* unit = list ? list_edit_lookup::topLevelUnit(*list, unitId) : nullptr;
    // The local list still owns the unit here, so moving the document into the call does not
    // endanger the reference. No unit under that id means no dialog and a null result, as in the
    // other overloads that take an id.
    return unit ? showUnitNotesDialog(std::move(document), *unit) : nullptr;
}

// The reference is read only while the dialog is being built. The Save handler outlives this call
// and therefore captures the id, not the Selection.
EditorDialog* EditRosterDialogs::showUnitNotesDialog(std::shared_ptr<ListDocument> document, const Selection& found) {
    if (!listOf(document)) return nullptr;
    const Selection* unit = &found;
    const std::string unitId = found.id;
    auto* dialog = new EditorDialog(QStringLiteral("unitNotesDialog"), QStringLiteral("Notes"));
    QPlainTextEdit* field = textField(dialog, QStringLiteral("unitNotes"), {}, toQString(unit->notes.value_or("")), 10,
                                      static_cast<int>(CountersNotes::maxNoteLength));
    dialog->addButton(QStringLiteral("Cancel"), [dialog] { dialog->reject(); });
    dialog->addButton(QStringLiteral("Save"), [document, dialog, field, unitId] {
        applyEdit(document, SetUnitNotesEdit(unitId, toStdString(field->toPlainText())));
        dialog->accept();
    });
    dialog->present();
    field->setFocus();
    return dialog;
}

EditorDialog* EditRosterDialogs::showRenameDialog(std::shared_ptr<ListDocument> document, const std::string& unitId) {
    auto list = listOf(document);
    const Selection* unit = list ? list_edit_lookup::topLevelUnit(*list, unitId) : nullptr;
    return unit ? showRenameDialog(std::move(document), *unit) : nullptr;
}

EditorDialog* EditRosterDialogs::showRenameDialog(std::shared_ptr<ListDocument> document, const Selection& found) {
    if (!listOf(document)) return nullptr;
    const Selection* unit = &found;
    const std::string unitId = found.id;
    auto* dialog = new EditorDialog(QStringLiteral("renameDialog"), QStringLiteral("Rename Selection"));
    QLineEdit* field = lineField(dialog, QStringLiteral("renameField"), {}, QStringLiteral("Enter new name"), toQString(unit->name),
                                 static_cast<int>(CountersNotes::maxNameLength));
    dialog->addButton(QStringLiteral("Cancel"), [dialog] { dialog->reject(); });
    dialog->addButton(QStringLiteral("Rename"), [document, dialog, field, unitId] {
        const QString text = field->text().trimmed();
        // A blank name is ignored without a message and the dialog stays open. Surrounding spaces
        // are dropped first, so "  Wolves " becomes "Wolves".
        if (text.isEmpty()) return;
        applyEdit(document, RenameUnitEdit(unitId, toStdString(text)));
        dialog->accept();
    });
    dialog->present();
    field->setFocus();
    return dialog;
}

EditorDialog* EditRosterDialogs::showCountersDialog(std::shared_ptr<ListDocument> document, const std::string& unitId) {
    auto list = listOf(document);
    const Selection* unit = list ? list_edit_lookup::topLevelUnit(*list, unitId) : nullptr;
    return unit ? showCountersDialog(std::move(document), *unit) : nullptr;
}

EditorDialog* EditRosterDialogs::showCountersDialog(std::shared_ptr<ListDocument> document, const Selection& found) {
    if (!listOf(document)) return nullptr;
    const Selection* unit = &found;
    const std::string unitId = found.id;
    auto* dialog = new EditorDialog(QStringLiteral("unitCountersDialog"), QStringLiteral("Counters"));
    // Each change saves, closes the dialog and opens it afresh with the new values.
    auto change = [document, dialog, unitId](CounterEdit::Op op, const std::string& name) {
        applyEdit(document, CounterEdit(unitId, op, name));
        dialog->accept();
        showCountersDialog(document, unitId);
    };
    if (unit->counters) {
        for (const auto& [key, value] : *unit->counters) {
            auto* row = new QWidget(dialog);
            row->setObjectName(QStringLiteral("unitCounter:") + toQString(key));
            auto* layout = new QHBoxLayout(row);
            layout->setContentsMargins(8, 4, 8, 4);
            auto* label = new QLabel(toQString(key), row);
            TextStyle::apply(label, 14, QFont::Bold);
            layout->addWidget(label, 1);
            auto* minus = new QToolButton(row);
            minus->setObjectName(QStringLiteral("counterMinus"));
            minus->setText(QStringLiteral("\u2212"));
            layout->addWidget(minus);
            auto* shown = new QLabel(QString::number(value), row);
            shown->setObjectName(QStringLiteral("counterValue"));
            TextStyle::apply(shown, 14, QFont::Bold);
            layout->addWidget(shown);
            auto* plus = new QToolButton(row);
            plus->setObjectName(QStringLiteral("counterPlus"));
            plus->setText(QStringLiteral("+"));
            layout->addWidget(plus);
            // key and value refer into the unit's own counters, which the edits change, so the
            // handlers get copies. A structured binding could not be captured directly in C++17
            // anyway.
            const std::string name = key;
            const std::int64_t current = value;
            // The buttons send an operation rather than a computed number, so the result does not
            // depend on the value this row happened to show.
            QObject::connect(minus, &QToolButton::clicked, dialog, [change, name] { change(CounterEdit::Op::decrement, name); });
            QObject::connect(plus, &QToolButton::clicked, dialog, [change, name] { change(CounterEdit::Op::increment, name); });
            layout->addWidget(menuButton(
                row, {{"edit", "Edit"}, {"duplicate", "Duplicate"}, {"remove", "Remove"}},
                [document, dialog, change, name, current, unitId](const QString& choice) {
                    if (choice == "edit") {
                        // This dialog makes way for the counter editor, which brings it back after
                        // a save. The value passed on is the one read when the row was built.
                        dialog->accept();
                        showUnitCounterEditDialog(document, toQString(name), current, unitId);
                    } else if (choice == "duplicate") {
                        change(CounterEdit::Op::duplicate, name);
                    } else if (choice == "remove") {
                        // The counters dialog stays open behind the question. Only a yes reaches
                        // change, which closes and reopens it; a no leaves everything as it was.
                        EditorDialog::confirmRemoval(QStringLiteral("Remove Counter"), toQString(name), [change, name](bool yes) {
                            if (yes) change(CounterEdit::Op::remove, name);
                        });
                    }
                },
                QStringLiteral("counterMenu")));
            dialog->content()->addWidget(row);
        }
        dialog->content()->addSpacing(8);
    }
    auto* add = new QPushButton(QStringLiteral("Add Counter"), dialog);
    add->setObjectName(QStringLiteral("addCounter"));
    QObject::connect(add, &QPushButton::clicked, dialog, [document, dialog, unitId] {
        dialog->accept();
        showUnitCounterEditDialog(document, {}, 0, unitId);
    });
    dialog->content()->addWidget(add);
    dialog->addButton(QStringLiteral("Close"), [dialog] { dialog->accept(); });
    dialog->present();
    return dialog;
}

EditorDialog* EditRosterDialogs::showAttachDialog(EditPipeline& pipeline, std::shared_ptr<ListDocument> document,
                                                  const std::string& unitId) {
    auto list = listOf(document);
    const Selection* unit = list ? list_edit_lookup::topLevelUnit(*list, unitId) : nullptr;
    return unit ? showAttachDialog(pipeline, std::move(document), *unit) : nullptr;
}

EditorDialog* EditRosterDialogs::showAttachDialog(EditPipeline& pipeline, std::shared_ptr<ListDocument> document, const Selection& found) {
    // The list is held for the whole function, since the candidates and leaders below are used as
    // raw Selection pointers.
    auto list = listOf(document);
    if (!list) return nullptr;
    const Selection* unit = &found;
    const std::string unitId = found.id;
    auto* dialog = new EditorDialog(QStringLiteral("attachDialog"), QStringLiteral("Attach to Unit"));
    // candidates() reports through this flag whether the game data settles which units can be
    // joined. When it comes back false the choice is wider, and the note below tells the player
    // so.
    bool known = true;
    const auto candidates = UnitAttachment::candidates(pipeline, *list, *unit, &known);
    if (!known) {
        auto* note = new QLabel(QStringLiteral("The game data does not say which units %1 can join, so every unit that is not a "
                                               "Character is offered. Check its rules before attaching it.")
                                    .arg(toQString(unit->name)),
                                dialog);
        note->setObjectName(QStringLiteral("attachUnknown"));
        note->setWordWrap(true);
        dialog->content()->addWidget(note);
    }
    for (const Selection* candidate : candidates) {
        // One line for each leader already attached, so the player sees who is there before
        // choosing. A unit "Spearmen" joined by a "Captain" whose role is "Leader" reads
        // "Spearmen" with "Leader: Captain" beneath it.
        QStringList lines;
        for (const Selection* leader : UnitAttachment::attachedLeaders(*list, candidate->id))
            lines << toQString(UnitAttachment::roleOf(document->rulesState(), *leader) + ": " + leader->name);
        auto* card = new QPushButton(dialog);
        card->setObjectName(QStringLiteral("attachCandidate:") + toQString(candidate->name));
        // Two units can share a name and so an object name; the id kept as a property tells their
        // cards apart.
        card->setProperty("candidateId", toQString(candidate->id));
        card->setText(lines.isEmpty() ? toQString(candidate->name) : toQString(candidate->name) + "\n" + lines.join('\n'));
        card->setStyleSheet(QStringLiteral("QPushButton { text-align: left; padding: 8px; }"));
        // The id is copied for the click handler, which runs after this function has let go of the
        // list. One click both chooses the target and closes the dialog, with no further question.
        const std::string targetId = candidate->id;
        QObject::connect(card, &QPushButton::clicked, dialog, [document, dialog, unitId, targetId] {
            applyEdit(document, AttachUnitEdit(unitId, targetId));
            dialog->accept();
        });
        dialog->content()->addWidget(card);
    }
    // Takes up the spare height, so a few cards stay together at the top instead of spreading over
    // the dialog.
    dialog->content()->addStretch(1);
    dialog->addButton(QStringLiteral("Cancel"), [dialog] { dialog->reject(); });
    dialog->present();
    return dialog;
}

}  // namespace tallyhorn
