#pragma once

#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtWidgets/QDialog>

#include <functional>
#include <optional>
#include <string>
#include <vector>

// Qt headers first (moc reads this header in C++17 mode).
#include "app/util/future.h"
#include "core/hobby/hobby_allocation.h"

class QLabel;
class QToolButton;
class QVBoxLayout;

namespace tallyhorn {

// How many of one unit's models stand at each stage of the active pipeline, per model group,
// with the unit's hobby notes. It writes nothing: "Apply" gives the new stage-key counts,
// "Clear" an empty map, "Cancel" (and Escape, the back action) nothing. A changed note is saved
// at once through `onNotesSaved`, whatever closes the picker afterwards.
class HobbyStatusPickerDialog : public QDialog {
    Q_OBJECT
public:
    using SaveNotes = std::function<Future<void>(std::string)>;

    HobbyStatusPickerDialog(std::vector<HobbyModelGroup> groups, const HobbyCounts& counts, std::string notes,
                            SaveNotes onNotesSaved, const QString& title, QWidget* parent = nullptr);

    // The picked counts ("Apply", "Clear"), or nothing.
    const std::optional<HobbyCounts>& picked() const { return picked_; }
    // Group id -> stage id -> count (each count at least 1).
    const InsertionOrderedMap<HobbyCounts>& byGroup() const { return byGroup_; }
    const std::string& notes() const { return notes_; }
    // The counts under their stage keys, as "Apply" gives them.
    HobbyCounts prunedCounts() const;
    // Opens the note editor (the notes button).
    void editNotes();

private:
    void rebuild();
    QWidget* groupSection(const HobbyModelGroup& group, bool showHeading);
    QWidget* stepperRow(const HobbyModelGroup& group, std::size_t stageIndex);
    QWidget* radioOption(const HobbyModelGroup& group, const QString& key, const QString& label, std::uint32_t colour, bool selected);
    void change(const std::string& groupId, const std::string& stageId, std::int64_t by);
    std::int64_t groupTracked(const std::string& groupId) const;
    void updateNotesButton();

    std::vector<HobbyModelGroup> groups_;
    InsertionOrderedMap<HobbyCounts> byGroup_;
    std::string notes_;
    SaveNotes onNotesSaved_;
    QString title_;
    std::optional<HobbyCounts> picked_;
    QToolButton* notesButton_ = nullptr;
    QLabel* trackedLine_ = nullptr;
    QVBoxLayout* sections_ = nullptr;
    QWidget* body_ = nullptr;
};

// Opens the picker over the application; `done` receives the picked counts, or nothing.
HobbyStatusPickerDialog* showHobbyStatusPicker(std::vector<HobbyModelGroup> groups, const HobbyCounts& counts,
                                               std::string notes, HobbyStatusPickerDialog::SaveNotes onNotesSaved,
                                               const QString& title, std::function<void(std::optional<HobbyCounts>)> done);

}  // namespace tallyhorn
