#pragma once

#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtWidgets/QDialog>

// Qt headers first (moc reads this header in C++17 mode).
#include "app/lists/folder.h"
#include "app/util/future.h"

#include <optional>
#include <string>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;
class QTimer;

namespace tallyhorn {

class ListLibrary;
class ArmyList;
class BottomSheet;
class MessageDialog;

// The home screen's "+" choices: create a roster, create a folder, import a list.
class CreateOptions {
public:
    // The sheet with "Create Roster", "Create Folder" and "Import List".
    static BottomSheet* showCreateOptions();
    static class AddFolderDialog* showAddFolderDialog();
    static class ImportListDialog* showImportListDialog(const std::optional<QString>& initialText = std::nullopt,
                                                       const std::optional<QString>& initialName = std::nullopt);
    // "Imported with Warnings": the first 20 warnings and "and <N> more".
    static QString warningsText(const std::vector<QString>& warnings);
    // The message of a failed share-code import, by the error's text.
    static QString shareImportFailureMessage(const std::string& error);
    // "Import Complete" for a stored list: "Edit" and "View" open it as its tile's menu does.
    static MessageDialog* showImportCompleteDialog(const ArmyList& list, bool withWarnings = false);
};

// "Add New Folder": a name checked with the list-name rules, then added through the list library.
class AddFolderDialog : public QDialog {
    Q_OBJECT
public:
    explicit AddFolderDialog(QWidget* parent = nullptr);
    QLineEdit* nameField() const { return name_; }
    Future<void> add();

private:
    static Future<void> runAdd(QPointer<AddFolderDialog> self);
    QLineEdit* name_;
    bool adding_ = false;
};

// "Import List": a share code, or a pasted list text with an optional name, into a chosen
// folder. A list text is read by the text import, stored, and followed by its warnings and a
// completion dialog. A share code (or share link) is fetched from the maker's server.
class ImportListDialog : public QDialog {
    Q_OBJECT
public:
    enum class Mode { shareCode, qrScan, text };

    ImportListDialog(const std::optional<QString>& initialText, const std::optional<QString>& initialName, QWidget* parent = nullptr);

    Mode mode() const { return mode_; }
    void setMode(Mode mode);
    QLineEdit* shareCodeField() const { return shareCode_; }
    QPlainTextEdit* listTextField() const { return listText_; }
    QLineEdit* listNameField() const { return listName_; }
    const std::optional<Folder>& chosenFolder() const { return chosenFolder_; }
    void chooseFolder(const std::optional<QString>& folderId);
    bool isImporting() const { return importing_; }
    // The Import button. A text import runs on after it returns; `isImporting` tells.
    void import();

private:
    static Future<void> runTextImport(QPointer<ImportListDialog> self, QString text, QString name);
    static Future<void> runShareImport(QPointer<ImportListDialog> self, QString code);
    // A pasted Drumvale force code or force link.
    static Future<void> runForceImport(QPointer<ImportListDialog> self, QString text, QString name);
    void rebuildFolders(QComboBox* box);
    void setImporting(bool importing);
    // Has the import service load what the pasted text needs, once for each text.
    void loadAhead();
    QWidget* folderChooser();

    ListLibrary* library_;
    Mode mode_;
    QStackedWidget* pages_;
    QPushButton* shareButton_;
    QPushButton* textButton_;
    QLineEdit* shareCode_;
    QPlainTextEdit* listText_;
    QLineEdit* listName_;
    std::vector<QComboBox*> folderBoxes_;
    std::optional<Folder> chosenFolder_;
    QLabel* importingIndicator_ = nullptr;
    QPushButton* cancelButton_ = nullptr;
    QPushButton* importButton_ = nullptr;
    QTimer* loadAheadTimer_ = nullptr;
    std::optional<QString> loadedAheadFor_;
    bool importing_ = false;
};

}  // namespace tallyhorn
