#include "ui/library/home/home_dialogs.h"

#include "app/shell/list_library.h"
#include "app/shell/app_controller.h"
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

QString homeDialogsHex(const QColor& c) { return c.name(QColor::HexArgb); }

// Closes the dialog when it still exists.
template <class D>
void closeDialog(const QPointer<D>& dialog) {
    if (dialog) dialog->accept();
}

std::string errorOf(std::exception_ptr error) {
    try {
        if (error) std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
    }
    return "unknown error";
}

Future<void> runDuplicate(QPointer<DuplicateListDialog> dialog, AppController* controller, std::string listId,
                          std::string name, QString folderId) {
    std::exception_ptr failure;
    try {
        co_await controller->library().duplicateArmyList(listId, name, folderId);
        closeDialog(dialog);
        co_await controller->listStore().loadArmyLists();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        const std::string what = errorOf(failure);
        Log::error("Error duplicating list: " + what);
        HomeHooks::shared().notice("Error", QString::fromStdString("Failed to duplicate list: " + what));
    }
    if (dialog) dialog->setDuplicating(false);
}

Future<void> runMove(QPointer<HomeDialog> dialog, AppController* controller, ArmyListMetadata list, Folder folder) {
    try {
        auto pendingMove = controller->library().folders().moveArmyListToFolder(QString::fromStdString(list.id), QString::fromStdString(list.name), folder);
        co_await pendingMove;
        closeDialog(dialog);
        co_await controller->library().folders().loadFolders();
        co_await controller->listStore().loadArmyLists();
    } catch (const std::exception& e) {
        // The folder repository has logged and set the error message; the dialog stays open.
        Log::warning(fmt::format("Adding list to folder failed: {}", e.what()));
    }
}

Future<void> runRenameList(QPointer<HomeDialog> dialog, AppController* controller, std::string id, std::string name) {
    try {
        co_await controller->library().renameArmyList(id, name);
        closeDialog(dialog);
        co_await controller->listStore().loadArmyLists();
        controller->listStore().armyListMetadata().refresh();
    } catch (const std::exception& e) {
        Log::warning(fmt::format("Renaming list failed: {}", e.what()));
    }
}

Future<void> runRenameFolder(QPointer<HomeDialog> dialog, AppController* controller, QString id, QString name) {
    try {
        co_await controller->library().folders().renameFolder(id, name);
        closeDialog(dialog);
        co_await controller->library().folders().loadFolders();
        co_await controller->listStore().loadArmyLists();
    } catch (const std::exception& e) {
        Log::warning(fmt::format("Renaming folder failed: {}", e.what()));
    }
}

Future<void> runAddFolder(QPointer<HomeDialog> dialog, AppController* controller, QString name) {
    try {
        co_await controller->library().folders().addFolder(name);
        closeDialog(dialog);
        Log::debug("Folder creation dialog closed");
    } catch (const std::exception& e) {
        Log::warning(fmt::format("Adding folder failed: {}", e.what()));
    }
}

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
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(true);
    setWindowTitle(title);
    setStyleSheet(QStringLiteral("QDialog#%1 { background: %2; } QLabel { color: %3; }")
                      .arg(objectName, homeDialogsHex(AppColors::modalBackground()), homeDialogsHex(AppColors::primaryText())));
    auto* layout = new QVBoxLayout(this);
    auto* heading = new QLabel(title, this);
    heading->setObjectName(QStringLiteral("dialogTitle"));
    TextStyle::apply(heading, 20, QFont::Medium);
    layout->addWidget(heading);
    content_ = new QVBoxLayout();
    layout->addLayout(content_);
    buttons_ = new QWidget(this);
    auto* row = new QHBoxLayout(buttons_);
    row->setContentsMargins(0, 8, 0, 0);
    row->addStretch(1);
    layout->addWidget(buttons_);
    buttons_->hide();
    setMinimumWidth(320);
}

QPushButton* HomeDialog::addButton(const QString& text, const QString& objectName) {
    auto* button = new QPushButton(text, buttons_);
    button->setObjectName(objectName);
    // The confirming button comes last and answers Enter, from the name field too; a button
    // that has the focus answers Enter itself. Escape rejects the dialog.
    button->setAutoDefault(true);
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

DuplicateListDialog::DuplicateListDialog(AppController& controller, ArmyListMetadata list, QString folderId,
                                         QWidget* parent)
    : HomeDialog(QStringLiteral("duplicateListDialog"), QStringLiteral("Duplicate List"), parent),
      controller_(controller), list_(std::move(list)), folderId_(std::move(folderId)) {
    name_ = addNameField(HomeListModel::proposedDuplicateName(QString::fromStdString(list_.name),
                                                              controller_.listStore().armyListMetadata().value()),
                         QStringLiteral("Enter new list name"));
    progress_ = new QProgressBar(this);
    progress_->setObjectName(QStringLiteral("duplicatingProgress"));
    progress_->setRange(0, 0);
    progress_->setTextVisible(false);
    progressText_ = textLabel(QStringLiteral("Duplicating list..."), this);
    content()->addWidget(progress_);
    content()->addWidget(progressText_);
    progress_->hide();
    progressText_->hide();
    connect(addButton(QStringLiteral("Cancel"), QStringLiteral("cancelButton")), &QPushButton::clicked, this,
            &QDialog::reject);
    confirm_ = addButton(QStringLiteral("Duplicate"), QStringLiteral("confirmButton"));
    connect(confirm_, &QPushButton::clicked, this, &DuplicateListDialog::confirm);
}

void DuplicateListDialog::setDuplicating(bool duplicating) {
    duplicating_ = duplicating;
    confirm_->setText(duplicating ? QStringLiteral("Duplicating...") : QStringLiteral("Duplicate"));
    progress_->setVisible(duplicating);
    progressText_->setVisible(duplicating);
}

void DuplicateListDialog::confirm() {
    const QString text = name_->text();
    if (HomeDialogs::refuseInvalidName(text)) return;
    if (text.isEmpty() || duplicating_) return;
    setDuplicating(true);
    // The name is used exactly as typed.
    runDuplicate(QPointer<DuplicateListDialog>(this), &controller_, list_.id, text.toStdString(), folderId_).detach();
}

// ---- HomeDialogs -------------------------------------------------------------------------------

bool HomeDialogs::refuseInvalidName(const QString& name) {
    if (auto message = ListLibrary::getListNameValidationError(name)) {
        HomeHooks::shared().notice(QStringLiteral("Invalid Name"), *message);
        return true;
    }
    return false;
}

QString HomeDialogs::deleteQuestion(const ArmyListMetadata& list) {
    const auto& note = HomeHooks::shared().deleteNote;
    return HomeListModel::deleteQuestion(list, note ? note(list.id) : QString());
}

DuplicateListDialog* HomeDialogs::showDuplicateListDialog(AppController& controller, const ArmyListMetadata& list,
                                                          const QString& folderId, QWidget* parent) {
    auto* dialog = new DuplicateListDialog(controller, list, folderId, parent);
    dialog->open();
    return dialog;
}

HomeDialog* HomeDialogs::showDeleteConfirmationDialog(AppController& controller, const ArmyListMetadata& list,
                                                      QWidget* parent) {
    auto* dialog = new HomeDialog(QStringLiteral("deleteListDialog"), QStringLiteral("Delete Army List"), parent);
    dialog->content()->addWidget(textLabel(deleteQuestion(list), dialog));
    QObject::connect(dialog->addButton(QStringLiteral("Cancel"), QStringLiteral("cancelButton")), &QPushButton::clicked,
                     dialog, &QDialog::reject);
    const std::string id = list.id;
    QObject::connect(dialog->addButton(QStringLiteral("Delete"), QStringLiteral("confirmButton")),
                     &QPushButton::clicked, dialog, [dialog, &controller, id] {
                         // Not awaited by the dialog; a deletion that failed keeps its list, and
                         // the player hears why instead of seeing the tile stay for no reason.
                         [](AppController* c, std::string listId) -> Future<void> {
                             Future<bool> deleting = c->library().deleteArmyList(listId);
                             if (co_await deleting) co_return;
                             HomeHooks::shared().notice(QStringLiteral("Error"),
                                                        c->errorMessage.value().value_or(QStringLiteral("Failed to delete army list")));
                         }(&controller, id).detach();
                         dialog->accept();
                     });
    dialog->open();
    return dialog;
}

HomeDialog* HomeDialogs::showMoveFolderDialog(AppController& controller, const ArmyListMetadata& list, QWidget* parent) {
    auto* dialog = new HomeDialog(QStringLiteral("moveFolderDialog"), QStringLiteral("Add to Folder"), parent);
    if (auto* title = dialog->findChild<QLabel*>(QStringLiteral("dialogTitle"))) TextStyle::apply(title, 24, QFont::Normal);
    for (const Folder& folder : HomeListModel::visibleFolders(controller.library().folders().folders().value())) {
        auto* row = new QPushButton(folder.name, dialog);
        row->setObjectName(QStringLiteral("folderRow"));
        // The focused folder answers Enter; a ring shows which one has the focus.
        row->setAutoDefault(true);
        row->setStyleSheet(QStringLiteral("QPushButton { background: black; color: white; border-radius: 8px; "
                                          "padding: 10px; text-align: left; border: 2px solid black; }"
                                          "QPushButton:focus { border-color: %1; }")
                               .arg(homeDialogsHex(AppTheme::readable(AppColors::accentColor(), Qt::black, 3.0))));
        TextStyle::apply(row, 18);
        QObject::connect(row, &QPushButton::clicked, dialog, [dialog, &controller, list, folder] {
            runMove(QPointer<HomeDialog>(dialog), &controller, list, folder).detach();
        });
        dialog->content()->addWidget(row);
    }
    dialog->open();
    return dialog;
}

HomeDialog* HomeDialogs::showRenameListDialog(AppController& controller, const ArmyListMetadata& list, QWidget* parent) {
    auto* dialog = new HomeDialog(QStringLiteral("renameListDialog"), QStringLiteral("Rename List"), parent);
    QLineEdit* field = dialog->addNameField(QString::fromStdString(list.name), QStringLiteral("Enter new list name"));
    QObject::connect(dialog->addButton(QStringLiteral("Cancel"), QStringLiteral("cancelButton")), &QPushButton::clicked,
                     dialog, &QDialog::reject);
    const std::string id = list.id;
    QObject::connect(dialog->addButton(QStringLiteral("Rename"), QStringLiteral("confirmButton")),
                     &QPushButton::clicked, dialog, [dialog, field, &controller, id] {
                         const QString text = field->text();
                         if (refuseInvalidName(text) || text.isEmpty()) return;
                         runRenameList(QPointer<HomeDialog>(dialog), &controller, id, text.toStdString()).detach();
                     });
    dialog->open();
    field->setFocus();
    return dialog;
}

HomeDialog* HomeDialogs::showRenameFolderDialog(AppController& controller, const Folder& folder, QWidget* parent) {
    auto* dialog = new HomeDialog(QStringLiteral("renameFolderDialog"), QStringLiteral("Rename Folder"), parent);
    QLineEdit* field = dialog->addNameField(folder.name, QStringLiteral("Enter new folder name"));
    QObject::connect(dialog->addButton(QStringLiteral("Cancel"), QStringLiteral("cancelButton")), &QPushButton::clicked,
                     dialog, &QDialog::reject);
    const QString id = folder.id;
    QObject::connect(dialog->addButton(QStringLiteral("Rename"), QStringLiteral("confirmButton")),
                     &QPushButton::clicked, dialog, [dialog, field, &controller, id] {
                         const QString text = field->text();
                         if (refuseInvalidName(text)) return;
                         Log::debug("Renaming folder: " + text.toStdString());
                         if (text.isEmpty()) return;
                         runRenameFolder(QPointer<HomeDialog>(dialog), &controller, id, text).detach();
                     });
    dialog->open();
    return dialog;
}

HomeDialog* HomeDialogs::showDeleteFolderConfirmationDialog(AppController& controller, const Folder& folder,
                                                            QWidget* parent) {
    auto* dialog = new HomeDialog(QStringLiteral("deleteFolderDialog"), QStringLiteral("Delete Folder"), parent);
    dialog->content()->addWidget(textLabel(HomeListModel::deleteFolderQuestion(folder.name), dialog));
    QObject::connect(dialog->addButton(QStringLiteral("Cancel"), QStringLiteral("cancelButton")), &QPushButton::clicked,
                     dialog, &QDialog::reject);
    const QString id = folder.id;
    QObject::connect(dialog->addButton(QStringLiteral("Delete"), QStringLiteral("confirmButton")),
                     &QPushButton::clicked, dialog, [dialog, &controller, id] {
                         // Not awaited: the folder repository reports its own failures.
                         controller.library().folders().deleteFolder(id).detach();
                         dialog->accept();
                     });
    dialog->open();
    return dialog;
}

HomeDialog* HomeDialogs::showAddFolderDialog(AppController& controller, QWidget* parent) {
    auto* dialog = new HomeDialog(QStringLiteral("addFolderDialog"), QStringLiteral("Add New Folder"), parent);
    QLineEdit* field = dialog->addNameField(QString(), QStringLiteral("Enter folder name"));
    QObject::connect(dialog->addButton(QStringLiteral("Cancel"), QStringLiteral("cancelButton")), &QPushButton::clicked,
                     dialog, &QDialog::reject);
    QObject::connect(dialog->addButton(QStringLiteral("Add"), QStringLiteral("confirmButton")), &QPushButton::clicked,
                     dialog, [dialog, field, &controller] {
                         const QString text = field->text();
                         if (refuseInvalidName(text) || text.isEmpty()) return;
                         runAddFolder(QPointer<HomeDialog>(dialog), &controller, text).detach();
                     });
    dialog->open();
    field->setFocus();
    return dialog;
}

HomeDialog* HomeDialogs::handleFolderMenuSelection(AppController& controller, const QString& value,
                                                   const Folder& folder, QWidget* parent) {
    if (value == QLatin1String("rename")) return showRenameFolderDialog(controller, folder, parent);
    if (value == QLatin1String("delete")) return showDeleteFolderConfirmationDialog(controller, folder, parent);
    return nullptr;
}

}  // namespace tallyhorn
