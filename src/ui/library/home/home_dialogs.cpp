/*
 * Builds the home screen's list and folder dialogs and starts the work their buttons ask for. A
 * show function fills a dialog, wires its buttons to lambdas, opens it without blocking and
 * returns it. Confirming a name or picking a folder starts a detached coroutine, which closes the
 * dialog once the change has succeeded; the two delete dialogs close at once instead. The
 * coroutines hold the dialog through a QPointer, because the player may close it while they are
 * suspended. The ListLibrary is held by reference or raw pointer, so it must outlive both the
 * dialogs and the running work.
 */
#include "ui/library/home/home_dialogs.h"
#include "core/util/text_sanitization_utils.h"

#include "app/shell/list_library.h"
#include "app/base/service_registry.h"
#include "app/lists/list_store.h"
#include "app/shell/app_status.h"
#include "app/shell/list_library.h"
#include "app/lists/list_store.h"
#include "app/lists/folder_repository.h"
#include "core/roster/army_list_metadata.h"
#include "core/util/log.h"
#include "ui/library/home/home_hooks.h"
#include "ui/library/home/home_list_model.h"
#include "ui/theme/app_colors.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/text_style.h"

#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

#include <fmt/format.h>

namespace tallyhorn {
namespace {

// The alpha channel is kept, in the #AARRGGBB form that Qt style sheets read; opaque white gives
// "#ffffffff".
QString homeDialogsHex(const QColor& c) { return c.name(QColor::HexArgb); }

// Closes the dialog when it still exists.
template <class D>
void closeDialog(const QPointer<D>& dialog) {
    // The QPointer turns null when the dialog is destroyed, for instance after Cancel during the
    // work. After accept() it can stay non-null for a while, because Qt defers the deletion to the
    // event loop.
    if (dialog) dialog->accept();
}

// Rethrows the stored exception to get at its text. A null pointer, or an exception not derived
// from std::exception, ends at the fallback text.
std::string errorOf(std::exception_ptr error) {
    try {
        if (error) std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
    }
    return "unknown error";
}

// The strings are taken by value because the coroutine's frame outlives the click handler that
// started it.
Future<void> runDuplicate(QPointer<DuplicateListDialog> dialog, ListLibrary* library, std::string listId,
                          std::string name, QString folderId) {
    std::exception_ptr failure;
    try {
        co_await library->duplicateArmyList(listId, name, folderId);
        // Reached only when the copy did not throw. Closing before the reload spares the player
        // the wait for it.
        closeDialog(dialog);
        co_await library->store().loadArmyLists();
    } catch (...) {
        // Keeps the exception alive beyond the handler, so that the reporting below is ordinary
        // code.
        failure = std::current_exception();
    }
    if (failure) {
        const std::string what = errorOf(failure);
        Log::error("Error duplicating list: " + what);
        HomeHooks::shared().notice("Error", QString::fromStdString("Failed to duplicate list: " + what));
    }
    // Runs on success and on failure. After a failed copy the dialog is still open and gets its
    // "Duplicate" label back; after a success it is closed and may already be destroyed, hence the
    // test.
    if (dialog) dialog->setDuplicating(false);
}

Future<void> runMove(QPointer<HomeDialog> dialog, ListLibrary* library, ArmyListMetadata list, Folder folder) {
    try {
        auto pendingMove = library->folders().moveArmyListToFolder(QString::fromStdString(list.id), QString::fromStdString(list.name), folder);
        co_await pendingMove;
        // A move that throws skips this line and both reloads. Once the dialog is closed, a
        // failing reload is only logged.
        closeDialog(dialog);
        co_await library->folders().loadFolders();
        co_await library->store().loadArmyLists();
    } catch (const std::exception& e) {
        // The folder repository has logged and set the error message; the dialog stays open.
        Log::warning(fmt::format("Adding list to folder failed: {}", e.what()));
    }
}

// Closes the dialog after the rename and reloads afterwards. If the rename throws, the dialog
// stays open with the typed name, ready for another try.
Future<void> runRenameList(QPointer<HomeDialog> dialog, ListLibrary* library, std::string id, std::string name) {
    try {
        co_await library->renameArmyList(id, name);
        closeDialog(dialog);
        co_await library->store().loadArmyLists();
        library->store().armyListMetadata().refresh();
    } catch (const std::exception& e) {
        Log::warning(fmt::format("Renaming list failed: {}", e.what()));
    }
}

// Same order as the list rename, but the folders are reloaded before the lists.
Future<void> runRenameFolder(QPointer<HomeDialog> dialog, ListLibrary* library, QString id, QString name) {
    try {
        co_await library->folders().renameFolder(id, name);
        closeDialog(dialog);
        co_await library->folders().loadFolders();
        co_await library->store().loadArmyLists();
    } catch (const std::exception& e) {
        Log::warning(fmt::format("Renaming folder failed: {}", e.what()));
    }
}

// Unlike the move and the renames, this starts no reload of its own after the change.
Future<void> runAddFolder(QPointer<HomeDialog> dialog, ListLibrary* library, QString name) {
    try {
        co_await library->folders().addFolder(name);
        closeDialog(dialog);
        Log::debug("Folder creation dialog closed");
    } catch (const std::exception& e) {
        Log::warning(fmt::format("Adding folder failed: {}", e.what()));
    }
}

// The parent owns the label. Word wrap lets a question with a long list name grow downwards
// instead of widening the dialog.
QLabel* textLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setObjectName(QStringLiteral("dialogText"));
    return label;
}

}  // namespace

// ---- HomeDialog --------------------------------------------------------------------------------

HomeDialog::HomeDialog(const QString& objectName, const QString& title, QWidget* parent) : QDialog(parent) {
    setObjectName(objectName);
    // Closing destroys the object, so a HomeDialog must be created with new, and a pointer kept
    // beyond closing must be a QPointer.
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(true);
    setWindowTitle(title);
    // The object name serves as the selector, which confines the background to this dialog, so it
    // must be a valid style sheet identifier. The label colour reaches every label inside.
    setStyleSheet(QStringLiteral("QDialog#%1 { background: %2; } QLabel { color: %3; }")
                      .arg(objectName, homeDialogsHex(AppColors::modalBackground()), homeDialogsHex(AppColors::primaryText())));
    auto* layout = new QVBoxLayout(this);
    auto* heading = new QLabel(title, this);
    heading->setObjectName(QStringLiteral("dialogTitle"));
    TextStyle::apply(heading, 20, QFont::Medium);
    layout->addWidget(heading);
    // Takes its place between heading and buttons now, so widgets added later land there, even
    // when the buttons were added first.
    content_ = new QVBoxLayout();
    layout->addLayout(content_);
    buttons_ = new QWidget(this);
    auto* row = new QHBoxLayout(buttons_);
    row->setContentsMargins(0, 8, 0, 0);
    // The leading stretch pushes the buttons to the right edge.
    row->addStretch(1);
    layout->addWidget(buttons_);
    // Stays hidden until the first addButton call, so a dialog without buttons, such as the folder
    // choice, shows no empty row.
    buttons_->hide();
    setMinimumWidth(320);
}

QPushButton* HomeDialog::addButton(const QString& text, const QString& objectName) {
    auto* button = new QPushButton(text, buttons_);
    button->setObjectName(objectName);
    // The confirming button comes last and answers Enter, from the name field too; a button
    // that has the focus answers Enter itself. Escape rejects the dialog.
    button->setAutoDefault(true);
    // A dialog has one default button, so each call takes the role from the button added before:
    // adding Cancel and then Rename leaves Rename as the default.
    button->setDefault(true);
    buttons_->layout()->addWidget(button);
    buttons_->show();
    return button;
}

QLineEdit* HomeDialog::addNameField(const QString& text, const QString& hint) {
    auto* field = new QLineEdit(text, this);
    field->setObjectName(QStringLiteral("nameField"));
    field->setPlaceholderText(hint);
    field->setStyleSheet(QStringLiteral("QLineEdit { color: %1; } QLineEdit[text=\"\"] { color: %2; }")
                             .arg(homeDialogsHex(AppColors::primaryText()), homeDialogsHex(AppColors::mutedText())));
    content_->addWidget(field);
    return field;
}

// ---- Duplicate ---------------------------------------------------------------------------------

DuplicateListDialog::DuplicateListDialog(ListLibrary& library, ArmyListMetadata list, QString folderId,
                                         QWidget* parent)
    : HomeDialog(QStringLiteral("duplicateListDialog"), QStringLiteral("Duplicate List"), parent),
      library_(library), list_(std::move(list)), folderId_(std::move(folderId)) {
    // Reads list_, since the parameter has been moved from by now. The name is worked out once,
    // from the lists stored at this moment: "Army" gives "Army 2", or "Army 3" when "Army 2" is
    // saved already, and "Army 9" gives "Army 10".
    name_ = addNameField(HomeListModel::proposedDuplicateName(QString::fromStdString(list_.name),
                                                              library_.store().armyListMetadata().value()),
                         QStringLiteral("Enter new list name"));
    progress_ = new QProgressBar(this);
    progress_->setObjectName(QStringLiteral("duplicatingProgress"));
    // An empty range makes Qt draw a busy indicator, as the copy reports no percentage.
    progress_->setRange(0, 0);
    progress_->setTextVisible(false);
    progressText_ = textLabel(QStringLiteral("Duplicating list..."), this);
    content()->addWidget(progress_);
    content()->addWidget(progressText_);
    progress_->hide();
    progressText_->hide();
    // Cancel stays usable during the copy. It closes only the dialog; the detached coroutine runs
    // on.
    connect(addButton(QStringLiteral("Cancel"), QStringLiteral("cancelButton")), &QPushButton::clicked, this,
            &QDialog::reject);
    confirm_ = addButton(QStringLiteral("Duplicate"), QStringLiteral("confirmButton"));
    connect(confirm_, &QPushButton::clicked, this, &DuplicateListDialog::confirm);
}

// The one place that changes the flag, which keeps it in step with the label and the progress. The
// button is not disabled, so confirm() has to test the flag itself.
void DuplicateListDialog::setDuplicating(bool duplicating) {
    duplicating_ = duplicating;
    confirm_->setText(duplicating ? QStringLiteral("Duplicating...") : QStringLiteral("Duplicate"));
    progress_->setVisible(duplicating);
    progressText_->setVisible(duplicating);
}

void DuplicateListDialog::confirm() {
    const QString text = name_->text();
    if (HomeDialogs::refuseInvalidName(text)) return;
    // An empty name that passed the check is ignored without a message. The flag stops a second
    // click or Enter from starting another copy.
    if (text.isEmpty() || duplicating_) return;
    // Must come before the coroutine starts: if that finishes without suspending, its
    // setDuplicating(false) has to be the last call.
    setDuplicating(true);
    // The name is used exactly as typed.
    runDuplicate(QPointer<DuplicateListDialog>(this), &library_, list_.id, text.toStdString(), folderId_).detach();
}

// ---- HomeDialogs -------------------------------------------------------------------------------

bool HomeDialogs::refuseInvalidName(const QString& name) {
    // No message means that the name passes, and nothing is shown.
    if (auto message = ListLibrary::getListNameValidationError(name)) {
        HomeHooks::shared().notice(QStringLiteral("Invalid Name"), *message);
        return true;
    }
    return false;
}

QString HomeDialogs::deleteQuestion(const ArmyListMetadata& list) {
    const auto& note = HomeHooks::shared().deleteNote;
    // The hook is tested first because calling an empty std::function throws. Without it the extra
    // sentence is empty and the question ends after the list's name.
    return HomeListModel::deleteQuestion(list, note ? note(list.id) : QString());
}

DuplicateListDialog* HomeDialogs::showDuplicateListDialog(ListLibrary& library, const ArmyListMetadata& list,
                                                          const QString& folderId, QWidget* parent) {
    auto* dialog = new DuplicateListDialog(library, list, folderId, parent);
    // open() returns at once, so the caller gets the dialog while it is still showing.
    dialog->open();
    return dialog;
}

HomeDialog* HomeDialogs::showDeleteConfirmationDialog(ListLibrary& library, const ArmyListMetadata& list,
                                                      QWidget* parent, AppStatus* status) {
    auto* dialog = new HomeDialog(QStringLiteral("deleteListDialog"), QStringLiteral("Delete Army List"), parent);
    dialog->content()->addWidget(textLabel(deleteQuestion(list), dialog));
    QObject::connect(dialog->addButton(QStringLiteral("Cancel"), QStringLiteral("cancelButton")), &QPushButton::clicked,
                     dialog, &QDialog::reject);
    // Copied, because the caller's list may be gone by the time the button is clicked.
    const std::string id = list.id;
    QObject::connect(dialog->addButton(QStringLiteral("Delete"), QStringLiteral("confirmButton")),
                     &QPushButton::clicked, dialog, [dialog, &library, status, id] {
                         // Not awaited by the dialog; a deletion that failed keeps its list, and
                         // the player hears why instead of seeing the tile stay for no reason.
                         [](ListLibrary* lists, AppStatus* status, std::string listId) -> Future<void> {
                             // Everything arrives through by-value parameters, not captures: the
                             // lambda object is a temporary that is gone after the first
                             // suspension, while parameters live in the coroutine's frame.
                             Future<bool> deleting = lists->deleteArmyList(listId);
                             if (co_await deleting) co_return;
                             // Looked up only after a failure, and it may still be null; then the
                             // fixed text below is used.
                             if (!status) status = ServiceRegistry::shared().find<AppStatus>();
                             const std::optional<QString> error = status ? status->errorMessage.value() : std::nullopt;
                             HomeHooks::shared().notice(QStringLiteral("Error"), error.value_or(QStringLiteral("Failed to delete army list")));
                         }(&library, status, id).detach();
                         // Runs without waiting for the result. The coroutine never touches the
                         // dialog, so it needs no QPointer.
                         dialog->accept();
                     });
    dialog->open();
    return dialog;
}

HomeDialog* HomeDialogs::showMoveFolderDialog(ListLibrary& library, const ArmyListMetadata& list, QWidget* parent) {
    auto* dialog = new HomeDialog(QStringLiteral("moveFolderDialog"), QStringLiteral("Add to Folder"), parent);
    // Finds the heading by the name the HomeDialog constructor gave it and enlarges it from 20 to
    // 24.
    if (auto* title = dialog->findChild<QLabel*>(QStringLiteral("dialogTitle"))) TextStyle::apply(title, 24, QFont::Normal);
    for (const Folder& folder : HomeListModel::visibleFolders(library.folders().folders().value())) {
        auto* row = new QPushButton(folder.name, dialog);
        row->setObjectName(QStringLiteral("folderRow"));
        // The focused folder answers Enter; a ring shows which one has the focus.
        row->setAutoDefault(true);
        // The unfocused border is black on black but just as wide, so a row keeps its size when
        // the ring appears.
        row->setStyleSheet(QStringLiteral("QPushButton { background: black; color: white; border-radius: 8px; "
                                          "padding: 10px; text-align: left; border: 2px solid black; }"
                                          "QPushButton:focus { border-color: %1; }")
                               .arg(homeDialogsHex(AppTheme::readable(AppColors::accentColor(), Qt::black, 3.0))));
        TextStyle::apply(row, 18);
        // List and folder are captured by value: the loop's folder vector is gone before any
        // click.
        QObject::connect(row, &QPushButton::clicked, dialog, [dialog, &library, list, folder] {
            runMove(QPointer<HomeDialog>(dialog), &library, list, folder).detach();
        });
        dialog->content()->addWidget(row);
    }
    dialog->open();
    return dialog;
}

HomeDialog* HomeDialogs::showRenameListDialog(ListLibrary& library, const ArmyListMetadata& list, QWidget* parent) {
    auto* dialog = new HomeDialog(QStringLiteral("renameListDialog"), QStringLiteral("Rename List"), parent);
    QLineEdit* field = dialog->addNameField(QString::fromStdString(list.name), QStringLiteral("Enter new list name"));
    QObject::connect(dialog->addButton(QStringLiteral("Cancel"), QStringLiteral("cancelButton")), &QPushButton::clicked,
                     dialog, &QDialog::reject);
    const std::string id = list.id;
    QObject::connect(dialog->addButton(QStringLiteral("Rename"), QStringLiteral("confirmButton")),
                     &QPushButton::clicked, dialog, [dialog, field, &library, id] {
                         // Cleaned before the check, so the text that is checked is also the text
                         // that is saved.
                         const QString text = QString::fromStdString(
                             TextSanitizationUtils::withoutControlCharacters(field->text().toStdString()));
                         if (refuseInvalidName(text) || text.isEmpty()) return;
                         runRenameList(QPointer<HomeDialog>(dialog), &library, id, text.toStdString()).detach();
                     });
    dialog->open();
    field->setFocus();
    return dialog;
}

HomeDialog* HomeDialogs::showRenameFolderDialog(ListLibrary& library, const Folder& folder, QWidget* parent) {
    auto* dialog = new HomeDialog(QStringLiteral("renameFolderDialog"), QStringLiteral("Rename Folder"), parent);
    QLineEdit* field = dialog->addNameField(folder.name, QStringLiteral("Enter new folder name"));
    QObject::connect(dialog->addButton(QStringLiteral("Cancel"), QStringLiteral("cancelButton")), &QPushButton::clicked,
                     dialog, &QDialog::reject);
    const QString id = folder.id;
    QObject::connect(dialog->addButton(QStringLiteral("Rename"), QStringLiteral("confirmButton")),
                     &QPushButton::clicked, dialog, [dialog, field, &library, id] {
                         const QString text = field->text();
                         if (refuseInvalidName(text)) return;
                         Log::debug("Renaming folder: " + text.toStdString());
                         // The dialog stays open and nothing is renamed.
                         if (text.isEmpty()) return;
                         runRenameFolder(QPointer<HomeDialog>(dialog), &library, id, text).detach();
                     });
    dialog->open();
    return dialog;
}

HomeDialog* HomeDialogs::showDeleteFolderConfirmationDialog(ListLibrary& library, const Folder& folder,
                                                            QWidget* parent) {
    auto* dialog = new HomeDialog(QStringLiteral("deleteFolderDialog"), QStringLiteral("Delete Folder"), parent);
    dialog->content()->addWidget(textLabel(HomeListModel::deleteFolderQuestion(folder.name), dialog));
    QObject::connect(dialog->addButton(QStringLiteral("Cancel"), QStringLiteral("cancelButton")), &QPushButton::clicked,
                     dialog, &QDialog::reject);
    const QString id = folder.id;
    QObject::connect(dialog->addButton(QStringLiteral("Delete"), QStringLiteral("confirmButton")),
                     &QPushButton::clicked, dialog, [dialog, &library, id] {
                         // Not awaited: the folder repository reports its own failures.
                         library.folders().deleteFolder(id).detach();
                         // Closes whether or not the deletion succeeds.
                         dialog->accept();
                     });
    dialog->open();
    return dialog;
}

HomeDialog* HomeDialogs::showAddFolderDialog(ListLibrary& library, QWidget* parent) {
    auto* dialog = new HomeDialog(QStringLiteral("addFolderDialog"), QStringLiteral("Add New Folder"), parent);
    QLineEdit* field = dialog->addNameField(QString(), QStringLiteral("Enter folder name"));
    QObject::connect(dialog->addButton(QStringLiteral("Cancel"), QStringLiteral("cancelButton")), &QPushButton::clicked,
                     dialog, &QDialog::reject);
    QObject::connect(dialog->addButton(QStringLiteral("Add"), QStringLiteral("confirmButton")), &QPushButton::clicked,
                     dialog, [dialog, field, &library] {
                         const QString text = field->text();
                         // A refused name shows a notice, an empty one nothing; either way the
                         // dialog stays open.
                         if (refuseInvalidName(text) || text.isEmpty()) return;
                         runAddFolder(QPointer<HomeDialog>(dialog), &library, text).detach();
                     });
    dialog->open();
    field->setFocus();
    return dialog;
}

HomeDialog* HomeDialogs::handleFolderMenuSelection(ListLibrary& library, const QString& value,
                                                   const Folder& folder, QWidget* parent) {
    if (value == QLatin1String("rename")) return showRenameFolderDialog(library, folder, parent);
    if (value == QLatin1String("delete")) return showDeleteFolderConfirmationDialog(library, folder, parent);
    // Null means that no dialog was opened, so callers must test the result.
    return nullptr;
}

}  // namespace tallyhorn
