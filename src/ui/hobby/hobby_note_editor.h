#pragma once

#include <QtCore/QString>
#include <QtWidgets/QDialog>

#include <functional>
#include <optional>

class QColor;
class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace tallyhorn {

// The editor of one free-text hobby note (a unit's or an army's): a multi-line field of at most
// 4000 characters with its counter, "Cancel" and "Save". Escape and the back action cancel.
class HobbyNoteEditorDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int kMaxLength = 4000;

    HobbyNoteEditorDialog(const QString& initialNotes, const QString& title, QWidget* parent = nullptr);

    QPlainTextEdit* field() const { return field_; }
    // The saved text (trimmed), or nothing when the editor was cancelled.
    const std::optional<QString>& saved() const { return saved_; }

private:
    void limitLength();

    QPlainTextEdit* field_;
    QLabel* counter_;
    std::optional<QString> saved_;
};

// A flat text action of the hobby dialogs ("Cancel", "Save", "Apply") in the given colour.
QPushButton* hobbyDialogAction(const QString& text, const QColor& colour, QWidget* parent);

// Opens the note editor over the application; `done` receives the trimmed text, or nothing.
HobbyNoteEditorDialog* showHobbyNoteEditor(const QString& initialNotes, const QString& title,
                                           std::function<void(std::optional<QString>)> done);

}  // namespace tallyhorn
