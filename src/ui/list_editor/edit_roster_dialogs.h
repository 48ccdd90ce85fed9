#pragma once

#include "app/util/future.h"

#include <QtCore/QString>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tallyhorn {

class EditPipeline;
class ArmyList;
class EditorDialog;
class ListDocument;
struct Selection;

// The list editor's dialogs on the list of the document they are given (the editor's): list notes
// and counters, a unit's notes, name and counters, and the attach dialog; each change goes through
// that document's session, whichever list is under edit meanwhile. Units are named by id and
// looked up when a button is pressed, so a dialog never acts on a unit that has left the list; a
// deleted list takes nothing. A null document opens nothing.
class EditRosterDialogs {
public:
    // "Notes": the list note editor (an empty title for a new note).
    static EditorDialog* showNoteEditDialog(std::shared_ptr<ListDocument> document, const QString& title, const QString& text);
    // "Counter": the list counter editor (an empty name for a new counter).
    static EditorDialog* showCounterEditDialog(std::shared_ptr<ListDocument> document, const QString& name, std::int64_t value);
    // "Notes" of one unit. Each unit dialog also opens on a unit already found in the document's list.
    static EditorDialog* showUnitNotesDialog(std::shared_ptr<ListDocument> document, const std::string& unitId);
    static EditorDialog* showUnitNotesDialog(std::shared_ptr<ListDocument> document, const Selection& unit);
    // "Rename Selection".
    static EditorDialog* showRenameDialog(std::shared_ptr<ListDocument> document, const std::string& unitId);
    static EditorDialog* showRenameDialog(std::shared_ptr<ListDocument> document, const Selection& unit);
    // "Counters" of one unit, with their plus, minus and menu actions.
    static EditorDialog* showCountersDialog(std::shared_ptr<ListDocument> document, const std::string& unitId);
    static EditorDialog* showCountersDialog(std::shared_ptr<ListDocument> document, const Selection& unit);
    // "Counter" of one unit; saving (not cancelling) opens the unit's counters dialog again.
    static EditorDialog* showUnitCounterEditDialog(std::shared_ptr<ListDocument> document, const QString& name, std::int64_t value,
                                                   const std::string& unitId);
    // "Attach to Unit": the units the unit may join (the edit pipeline's game data says which); a tap
    // attaches it there.
    static EditorDialog* showAttachDialog(EditPipeline& pipeline, std::shared_ptr<ListDocument> document,
                                          const std::string& unitId);
    static EditorDialog* showAttachDialog(EditPipeline& pipeline, std::shared_ptr<ListDocument> document, const Selection& unit);

    // A value typed into a "Value" field: the trimmed text as a whole number, else 0.
    static std::int64_t parseCounterValue(const QString& text);

    // The save started by the last change made through these dialogs (tests wait for it).
    static Future<void> lastSave();
    static void setLastSave(Future<void> save);
};

}  // namespace tallyhorn
