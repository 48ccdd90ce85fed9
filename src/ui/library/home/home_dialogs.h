#pragma once

#include "app/lists/folder.h"
#include "core/roster/army_list_metadata.h"

#include <QtWidgets/QDialog>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

namespace tallyhorn {

class ListLibrary;
struct AppStatus;

// A modal dialog of the home screen on the modal background, with a title, a content column
// and a row of buttons. It deletes itself when closed.
class HomeDialog : public QDialog {
    Q_OBJECT
public:
    HomeDialog(const QString& objectName, const QString& title, QWidget* parent);

    QVBoxLayout* content() const { return content_; }
    QPushButton* addButton(const QString& text, const QString& objectName);
    // A one-line name field with a hint, holding `text`.
    QLineEdit* addNameField(const QString& text, const QString& hint);

private:
    QVBoxLayout* content_;
    QWidget* buttons_;
};

// The duplicate dialog: a proposed name, and the progress while the copy is made.
class DuplicateListDialog : public HomeDialog {
    Q_OBJECT
public:
    DuplicateListDialog(ListLibrary& library, ArmyListMetadata list, QString folderId, QWidget* parent);

    QLineEdit* nameField() const { return name_; }
    QPushButton* confirmButton() const { return confirm_; }
    bool isDuplicating() const { return duplicating_; }
    void setDuplicating(bool duplicating);

private:
    void confirm();

    ListLibrary& library_;
    ArmyListMetadata list_;
    QString folderId_;
    QLineEdit* name_;
    QPushButton* confirm_;
    QProgressBar* progress_;
    QLabel* progressText_;
    bool duplicating_ = false;
};

// The list and folder dialogs of the home screen. Each opens at once and returns the dialog;
// the work runs on after the dialog's buttons are pressed.
class HomeDialogs {
public:
    static DuplicateListDialog* showDuplicateListDialog(ListLibrary& library, const ArmyListMetadata& list,
                                                        const QString& folderId, QWidget* parent);
    // A failed deletion tells the status's last error (the registered status when null).
    static HomeDialog* showDeleteConfirmationDialog(ListLibrary& library, const ArmyListMetadata& list,
                                                    QWidget* parent, AppStatus* status = nullptr);
    static HomeDialog* showMoveFolderDialog(ListLibrary& library, const ArmyListMetadata& list, QWidget* parent);
    static HomeDialog* showRenameListDialog(ListLibrary& library, const ArmyListMetadata& list, QWidget* parent);
    static HomeDialog* showRenameFolderDialog(ListLibrary& library, const Folder& folder, QWidget* parent);
    static HomeDialog* showDeleteFolderConfirmationDialog(ListLibrary& library, const Folder& folder,
                                                          QWidget* parent);
    static HomeDialog* showAddFolderDialog(ListLibrary& library, QWidget* parent);
    // "rename" and "delete" of a folder section's menu; other values do nothing.
    static HomeDialog* handleFolderMenuSelection(ListLibrary& library, const QString& value, const Folder& folder,
                                                 QWidget* parent);

    // The question of a list's delete confirmation, with the companion-game sentence if any.
    static QString deleteQuestion(const ArmyListMetadata& list);
    // Shows "Invalid Name" with the name check's message and answers true when the name fails.
    static bool refuseInvalidName(const QString& name);
};

}  // namespace tallyhorn
