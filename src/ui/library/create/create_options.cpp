/*
 * Builds the sheet for making a roster, making a folder or importing a list, with the dialogs
 * behind the last two. The sheet closes itself before the chosen step starts, and the dialogs open
 * over the app root without blocking. An import goes from the dialog's input checks to one of
 * three coroutines, for shared lists, Drumvale forces and pasted text. Each raises the dialog's
 * importing state, stores the list, accepts the dialog, reloads the list store, moves the list to
 * the chosen folder if there is one and ends in the completion dialog. The coroutines hold the
 * dialog through a QPointer and test it after waiting, because it can be destroyed meanwhile.
 */
#include "ui/library/create/create_options.h"

#include "app/shell/game_data_service.h"
#include "app/shell/list_library.h"
#include "app/account/account_session.h"
#include "app/account/connectivity_utils.h"
#include "app/drumvale/force/force_code_actions.h"
#include "app/lists/list_lifecycle.h"
#include "app/lists/folder_repository.h"
#include "app/lists/list_store.h"
#include "app/shell/list_library.h"
#include "app/lists/list_store.h"
#include "app/lists/folder_repository.h"
#include "core/roster/army_list.h"
#include "app/base/service_registry.h"
#include "app/util/clock.h"
#include "app/util/qt_text.h"
#include "app/gamedata/game_system_service.h"
#include "app/textimport/text_import_11e_service.h"
#include "core/drumvale/force/force_code.h"
#include "ui/drumvale/force/dru_force_import_dialog.h"
#include "core/textimport/text_format_registry.h"
#include "core/util/format_error.h"
#include "core/util/log.h"
#include "core/roster/army_list_metadata.h"
#include "core/roster/army_list_parser.h"
#include "core/roster/list_links.h"
#include "app/util/error_text.h"
#include "ui/library/home/home_hooks.h"
#include "ui/library/home/home_screen.h"
#include "ui/theme/app_colors.h"
#include "ui/theme/app_icons.h"
#include "ui/base/app_root.h"
#include "ui/library/create/qr_import_service.h"
#include "ui/base/app_snackbar.h"
#include "ui/theme/app_theme.h"
#include "ui/base/navigation_service.h"
#include "ui/theme/text_style.h"
#include "ui/widgets/bottom_sheet.h"
#include "ui/widgets/message_dialog.h"

#include <QtCore/QTimer>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QVBoxLayout>

namespace tallyhorn {
namespace {

// The icon takes the accent shade meant for text on the modal background, since the row is flat
// and shows the sheet behind it. The object name gives the row an identity apart from its visible
// label.
QPushButton* sheetRow(const QString& icon, const QString& label, const QString& name, QWidget* parent) {
    auto* row = new QPushButton(label, parent);
    row->setIcon(AppIcons::icon(icon, AppTheme::accentTextOn(AppColors::modalBackground())));
    row->setIconSize(QSize(22, 22));
    row->setObjectName(name);
    row->setFlat(true);
    row->setStyleSheet(QStringLiteral("QPushButton { text-align: left; padding: 12px; }"));
    TextStyle::apply(row, 15);
    return row;
}

// Both dialogs share this setup. The object name also has to match the selector in the style sheet
// below, which paints only the dialog with that name and not its child widgets.
void styleDialog(QDialog* dialog, const QString& name) {
    dialog->setObjectName(name);
    dialog->setModal(true);
    // The dialog deletes itself once closed, so code that runs later must reach it through a
    // QPointer and copy what it needs from it before accepting.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // Made again on a palette switch: the texts follow the palette, so must what they stand on.
    AppTheme::styleWith(dialog, [name] { return QStringLiteral("QDialog#%1 { background: %2; }").arg(name, AppTheme::css(AppColors::modalBackground())); });
}

// The chosen import mode stands on a tint of the accent over the dialog, its label in the text
// colour that reads on that tint (the filled button's own label colour read 1.6:1 on it).
void markImportMode(QPushButton* share, QPushButton* text, bool textChosen) {
    // An alpha of 51 out of 255 is 0.2, so the tint lets four fifths of the dialog colour through.
    const QColor accent = AppColors::accentColor();
    const QColor tint(accent.red(), accent.green(), accent.blue(), 51);
    const QColor dialog = AppColors::modalBackground();
    const double a = tint.alphaF();
    // Contrast has to be judged on the colour the eye sees, so the tint is blended with the dialog
    // by hand. With an accent red of 200 over a dialog red of 100, the result is 0.2 * 200 + 0.8 *
    // 100 = 120. The style sheet still gets the translucent tint; the blended colour is used only
    // to pick the label colour.
    const QColor shown = QColor::fromRgbF(a * tint.redF() + (1 - a) * dialog.redF(), a * tint.greenF() + (1 - a) * dialog.greenF(),
                                          a * tint.blueF() + (1 - a) * dialog.blueF());
    const QString selected = QStringLiteral("QPushButton { background: %1; color: %2; }")
                                 .arg(AppTheme::css(tint), AppTheme::css(AppTheme::readable(AppColors::primaryText(), shown)));
    // An empty style sheet takes the mark off the other button, so exactly one of the two is
    // marked after each call.
    share->setStyleSheet(textChosen ? QString() : selected);
    text->setStyleSheet(textChosen ? selected : QString());
}

// The one text import service of the program, made on first use: it keeps the game data its
// imports loaded for the next one.
TextImport11eService& textImportService(ListLifecycle& lists) {
    // The lists argument matters only on the call that makes the service. That service keeps a
    // pointer to its gate, so the ListLifecycle passed first must outlive the service; later calls
    // return the registered service and ignore the argument.
    auto& registry = ServiceRegistry::shared();
    if (TextImport11eService* service = registry.find<TextImport11eService>()) return *service;
    return registry.put(std::make_shared<TextImport11eService>(
        TextImport11eService::Dependencies{.gate = &lists.gate(), .catalogues = nullptr, .dispositions = nullptr}));
}

// How long the pasted text rests before the game data it names is loaded ahead.
constexpr std::chrono::milliseconds kLoadAheadPause{300};

// Takes the concrete dialog type and gives it back, so callers need no cast. The dialog is handed
// to the app root before it opens; without a root it opens on its own.
template <class D>
D* openOverRoot(D* dialog) {
    if (AppRoot* root = AppRoot::current()) root->addModal(dialog, false);
    // The qualified call runs QDialog's own open whatever the derived type declares under that
    // name. It returns at once, so the caller gets the pointer while the dialog is still showing.
    dialog->QDialog::open();
    return dialog;
}

}  // namespace

// The returned sheet is already open. Its rows only say which step follows; closeThen handles the
// order of closing and starting.
BottomSheet* CreateOptions::showCreateOptions() {
    auto* content = new QWidget();
    content->setObjectName(QStringLiteral("createOptionsSheet"));
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* roster = sheetRow(QStringLiteral("plus"), QStringLiteral("Create Roster"), QStringLiteral("createOption:roster"), content);
    auto* folder = sheetRow(QStringLiteral("folder-outline"), QStringLiteral("Create Folder"), QStringLiteral("createOption:folder"), content);
    auto* import = sheetRow(QStringLiteral("file-import-outline"), QStringLiteral("Import List"), QStringLiteral("createOption:import"), content);
    layout->addWidget(roster);
    layout->addWidget(folder);
    layout->addWidget(import);
    BottomSheet* sheet = BottomSheet::open(content);
    // The sheet may be gone by the time a row's handler runs, so the handlers hold a guarded
    // pointer instead of the raw one.
    QPointer<BottomSheet> guard(sheet);
    // Dismisses the sheet first and starts the next step on a later turn of the event loop, after
    // the click handler of a row inside that sheet has returned. The step is moved along by value,
    // so it does not depend on the sheet still existing.
    auto closeThen = [guard](std::function<void()> next) {
        if (guard) guard->dismiss();
        runOnNextTurn(std::move(next));
    };
    QObject::connect(roster, &QPushButton::clicked, content, [closeThen] {
        closeThen([] { NavigationService::toNamed(QStringLiteral("/create-roster")); });
    });
    QObject::connect(folder, &QPushButton::clicked, content, [closeThen] { closeThen([] { showAddFolderDialog(); }); });
    QObject::connect(import, &QPushButton::clicked, content, [closeThen] { closeThen([] { showImportListDialog(); }); });
    return sheet;
}

// The dialog deletes itself on closing, so the returned pointer is good only while it is open.
AddFolderDialog* CreateOptions::showAddFolderDialog() { return openOverRoot(new AddFolderDialog(AppRoot::current())); }

// Giving an initial text opens the dialog on the text page with that text filled in; without one
// it opens on the share code page. The initial name only fills the name field of the text page.
ImportListDialog* CreateOptions::showImportListDialog(const std::optional<QString>& initialText, const std::optional<QString>& initialName) {
    return openOverRoot(new ImportListDialog(initialText, initialName, AppRoot::current()));
}

// Shows at most 20 warnings and sums up the rest. With 23 warnings there are 20 bullets and then
// "and 3 more"; with exactly 20 there is no closing line.
QString CreateOptions::warningsText(const std::vector<QString>& warnings) {
    QStringList lines;
    lines << QStringLiteral("The list was imported, but some parts of the text could not be matched exactly. Review these in the list editor:");
    for (std::size_t i = 0; i < warnings.size() && i < 20; ++i) lines << QStringLiteral("\u2022 ") + warnings[i];
    if (warnings.size() > 20) lines << QStringLiteral("and %1 more").arg(warnings.size() - 20);
    return lines.join(QLatin1Char('\n'));
}

// Sorts a failure by words found in its text, and the first match wins: an error holding both
// "404" and "connection" is reported as a list not found. The error runShareImport throws when
// there is no cloud client contains "network", which leads to the connection message as long as
// describeError keeps that text. Rewording that error can change what the user reads.
QString CreateOptions::shareImportFailureMessage(const std::string& error) {
    if (error.find("401") != std::string::npos || error.find("UNAUTHENTICATED") != std::string::npos)
        return QStringLiteral("Authentication error. Please try again.");
    if (error.find("404") != std::string::npos) return QStringLiteral("List not found. Please check the ID and try again.");
    if (error.find("network") != std::string::npos || error.find("connection") != std::string::npos)
        return QStringLiteral("Network error. Please check your connection and try again.");
    return QStringLiteral("Failed to import list");
}

MessageDialog* CreateOptions::showImportCompleteDialog(const ArmyList& list, bool withWarnings) {
    // The metadata is taken now and copied into the handler, because the button is pressed later,
    // when the list passed by reference may no longer exist.
    const ArmyListMetadata metadata = ArmyListMetadata::fromArmyList(list);
    // After the warnings, "successfully" would take back what they just said.
    const QString done = withWarnings ? QStringLiteral("\"%1\" was imported, with the warnings shown before.")
                                      : QStringLiteral("\"%1\" was imported successfully.");
    MessageDialog* dialog = MessageDialog::open(QStringLiteral("Import Complete"), done.arg(toQString(list.name)),
                                                QStringList{QStringLiteral("Edit"), QStringLiteral("View"), QStringLiteral("OK")});
    Future<QString> pressed = dialog->result();
    // Returns to the caller at once and acts when a button is pressed. OK, or an answer that is
    // neither Edit nor View, just ends here, as does a result that holds an error.
    pressed.onFinished([pressed, metadata] {
        if (pressed.hasError()) return;
        const QString button = pressed.result();
        if (button != QLatin1String("Edit") && button != QLatin1String("View")) return;
        // The list menu's own action, as from the list's tile in "All Lists".
        HomeScreen* home = AppRoot::current() ? AppRoot::current()->findChild<HomeScreen*>() : nullptr;
        // Home screen and library are looked up when the button is pressed, not when the dialog
        // opens, so the action works with what exists at that time.
        ListLibrary* library = ServiceRegistry::shared().find<ListLibrary>();
        if (!home || !library) {
            Log::warning("Import complete: no home screen to open the list from");
            return;
        }
        // A stand-alone "All Lists" folder is the fallback. If the library holds a folder with
        // that id, the loop below replaces the fallback with it, so the action gets the stored
        // folder's own data.
        Folder all{QString::fromLatin1(Folder::allFolderId), QStringLiteral("All Lists"), QStringList(), std::nullopt, std::nullopt};
        for (const Folder& folder : library->folders().folders().value())
            if (folder.id == QLatin1String(Folder::allFolderId)) all = folder;
        home->handleMenuSelection(button == QLatin1String("Edit") ? QStringLiteral("edit") : QStringLiteral("view"), metadata, all);
    });
    return dialog;
}

// ---- Add folder ---------------------------------------------------------------------------------

AddFolderDialog::AddFolderDialog(QWidget* parent) : QDialog(parent) {
    styleDialog(this, QStringLiteral("addFolderDialog"));
    setWindowTitle(QStringLiteral("Add New Folder"));
    setMinimumWidth(340);
    auto* layout = new QVBoxLayout(this);
    auto* title = new QLabel(QStringLiteral("Add New Folder"), this);
    TextStyle::apply(title, 18, QFont::DemiBold);
    layout->addWidget(title);
    name_ = new QLineEdit(this);
    name_->setObjectName(QStringLiteral("folderNameField"));
    name_->setPlaceholderText(QStringLiteral("Enter folder name"));
    layout->addWidget(name_);
    auto* row = new QHBoxLayout();
    row->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("dialogButton:Cancel"));
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    auto* add = new QPushButton(QStringLiteral("Add"), this);
    add->setObjectName(QStringLiteral("dialogButton:Add"));
    // The explicit this-> is needed: a plain add would name the local button declared above and
    // not the method. The returned future is detached because the coroutine reports its own
    // outcome to the user.
    connect(add, &QPushButton::clicked, this, [this] { this->add().detach(); });
    add->setDefault(true);
    row->addWidget(cancel);
    row->addWidget(add);
    layout->addLayout(row);
}

// Hands the dialog over as a QPointer, so the coroutine can tell after its wait whether the dialog
// still exists.
Future<void> AddFolderDialog::add() { return runAdd(this); }

// Checks the name, stores the folder and closes the dialog only on success. A rejected name or a
// failed store leaves the dialog open with the text untouched, ready for another try.
Future<void> AddFolderDialog::runAdd(QPointer<AddFolderDialog> self) {
    if (!self || self->adding_) co_return;
    const QString text = self->name_->text();
    // Folder names follow the same rules as list names, through the same check.
    if (const auto problem = ListLibrary::getListNameValidationError(text)) {
        AppSnackbar::plain(QStringLiteral("Invalid Name"), *problem);
        co_return;
    }
    ListLibrary* library = ServiceRegistry::shared().find<ListLibrary>();
    if (text.isEmpty() || !library) co_return;
    // Set before the first wait, so a second click on Add while the folder is being stored returns
    // at the top and does not add the folder twice.
    self->adding_ = true;
    std::string failure;
    try {
        co_await library->folders().addFolder(text);
    } catch (const std::exception& e) {
        // The message is carried out of the handler so that one test of self below covers both
        // success and failure before the dialog is touched.
        failure = e.what();
    }
    // After the wait the dialog may be gone. Nothing is left to close or reset then, and a failure
    // is not reported either.
    if (!self) co_return;
    self->adding_ = false;
    if (!failure.empty()) {
        // The folder was not stored: the dialog stays open with the name as typed.
        AppSnackbar::plain(QStringLiteral("Error"), QStringLiteral("Failed to add folder: ") + QString::fromStdString(failure));
        co_return;
    }
    self->accept();
    Log::debug("Folder creation dialog closed");
}

// ---- Import list --------------------------------------------------------------------------------

ImportListDialog::ImportListDialog(const std::optional<QString>& initialText, const std::optional<QString>& initialName, QWidget* parent)
    : QDialog(parent), library_(ServiceRegistry::shared().find<ListLibrary>()), mode_(initialText ? Mode::text : Mode::shareCode) {
    styleDialog(this, QStringLiteral("importListDialog"));
    setWindowTitle(QStringLiteral("Import List"));
    setMinimumWidth(420);
    auto* layout = new QVBoxLayout(this);
    auto* title = new QLabel(QStringLiteral("Import List"), this);
    TextStyle::apply(title, 18, QFont::DemiBold);
    layout->addWidget(title);
    auto* modes = new QHBoxLayout();
    shareButton_ = new QPushButton(QStringLiteral("Share Code"), this);
    shareButton_->setObjectName(QStringLiteral("importMode:shareCode"));
    textButton_ = new QPushButton(QStringLiteral("Text"), this);
    textButton_->setObjectName(QStringLiteral("importMode:text"));
    connect(shareButton_, &QPushButton::clicked, this, [this] { setMode(Mode::shareCode); });
    connect(textButton_, &QPushButton::clicked, this, [this] { setMode(Mode::text); });
    modes->addWidget(shareButton_);
    modes->addWidget(textButton_);
    layout->addLayout(modes);

    // The order of the pages is fixed: setMode shows index 0 for share codes and index 1 for text,
    // so the share page must be added first.
    pages_ = new QStackedWidget(this);
    pages_->setMaximumHeight(400);
    auto* share = new QWidget(pages_);
    auto* shareLayout = new QVBoxLayout(share);
    shareLayout->setContentsMargins(0, 0, 0, 0);
    shareCode_ = new QLineEdit(share);
    shareCode_->setObjectName(QStringLiteral("shareCodeField"));
    shareCode_->setPlaceholderText(QStringLiteral("Enter list ID or URL"));
    shareLayout->addWidget(shareCode_);
    auto* shareHelp = new QLabel(QStringLiteral("Find the list ID using the copy code\nbutton on the shared list page"), share);
    TextStyle::apply(shareHelp, 12);
    shareLayout->addWidget(shareHelp);
    // Each page gets its own folder box. Both register in folderBoxes_ and show the one choice
    // kept in chosenFolder_.
    shareLayout->addWidget(folderChooser());
    shareLayout->addStretch(1);
    pages_->addWidget(share);

    auto* text = new QWidget(pages_);
    auto* textLayout = new QVBoxLayout(text);
    textLayout->setContentsMargins(0, 0, 0, 0);
    listName_ = new QLineEdit(initialName.value_or(QString()), text);
    listName_->setObjectName(QStringLiteral("importListNameField"));
    listName_->setPlaceholderText(QStringLiteral("List name (optional)"));
    textLayout->addWidget(listName_);
    textLayout->addWidget(folderChooser());
    listText_ = new QPlainTextEdit(initialText.value_or(QString()), text);
    listText_->setObjectName(QStringLiteral("importListTextField"));
    listText_->setPlaceholderText(QStringLiteral("Paste an 11th edition list text export"));
    // The game data the text names is loaded while the player still reads it over, so that the
    // click to import does not wait for the files.
    loadAheadTimer_ = new QTimer(this);
    loadAheadTimer_->setSingleShot(true);
    loadAheadTimer_->setInterval(kLoadAheadPause);
    connect(loadAheadTimer_, &QTimer::timeout, this, [this] { loadAhead(); });
    // Each change starts the single-shot timer again, so loading waits for a pause in typing. With
    // changes at 0, 200 and 400 ms and a 300 ms interval, it fires once, at 700 ms. The overload
    // without arguments keeps the interval set above.
    connect(listText_, &QPlainTextEdit::textChanged, loadAheadTimer_, qOverload<>(&QTimer::start));
    textLayout->addWidget(listText_, 1);
    auto* textHelp = new QLabel(QStringLiteral("Warhammer app, New Recruit (tournament), and Tallyhorn (Detailed Text or WTC Text) exports are supported."), text);
    textHelp->setWordWrap(true);
    TextStyle::apply(textHelp, 12);
    textLayout->addWidget(textHelp);
    pages_->addWidget(text);
    layout->addWidget(pages_, 1);

    auto* row = new QHBoxLayout();
    row->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("dialogButton:Cancel"));
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    auto* importButton = new QPushButton(QStringLiteral("Import"), this);
    importButton->setObjectName(QStringLiteral("dialogButton:Import"));
    connect(importButton, &QPushButton::clicked, this, [this] { import(); });
    importButton->setDefault(true);
    importingIndicator_ = new QLabel(QStringLiteral("Importing list..."), this);
    importingIndicator_->setObjectName(QStringLiteral("importingIndicator"));
    importingIndicator_->setAlignment(Qt::AlignCenter);
    importingIndicator_->hide();
    layout->addWidget(importingIndicator_);
    row->addWidget(cancel);
    row->addWidget(importButton);
    layout->addLayout(row);
    cancelButton_ = cancel;
    importButton_ = importButton;
    // Must come after the pages, buttons and text field exist, since setMode uses them all. It
    // also starts loading ahead for an initial text: that text was set before textChanged was
    // connected, so the timer never saw it.
    setMode(mode_);
    // The chosen mode's colours follow a palette switch.
    AppTheme::onRestyle(this, [this] { markImportMode(shareButton_, textButton_, mode_ == Mode::text); });
}

// Makes one labelled folder box, fills it and registers it so that chooseFolder can keep it in
// step with the others.
QWidget* ImportListDialog::folderChooser() {
    auto* box = new QWidget(this);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 4, 0, 4);
    layout->addWidget(new QLabel(QStringLiteral("Folder (Optional)"), box));
    auto* combo = new QComboBox(box);
    combo->setObjectName(QStringLiteral("importFolderDropdown"));
    layout->addWidget(combo);
    folderBoxes_.push_back(combo);
    rebuildFolders(combo);
    // The activated signal comes only from a choice made by the user. Refilling the boxes in code
    // does not send it, so chooseFolder can rebuild them without calling itself again.
    connect(combo, &QComboBox::activated, this, [this, combo](int index) {
        // The "None" entry carries no data, so its QVariant is invalid and becomes an empty
        // choice. The other entries carry their folder id.
        const QVariant id = combo->itemData(index);
        chooseFolder(id.isValid() ? std::optional<QString>(id.toString()) : std::nullopt);
    });
    return box;
}

// Refills the box from the library's current folders and selects the kept choice again. "All
// Lists" is left out, as are folders that are only deletion markers.
void ImportListDialog::rebuildFolders(QComboBox* box) {
    box->clear();
    box->addItem(QStringLiteral("None"));
    if (library_)
        for (const Folder& folder : library_->folders().folders().value())
            if (folder.id != QLatin1String(Folder::allFolderId) && !folder.isDeletionMarker()) box->addItem(folder.name, folder.id);
    // findData gives -1 when the chosen folder is no longer offered; max turns that into 0, which
    // is "None". This changes only what the box shows, not chosenFolder_.
    box->setCurrentIndex(chosenFolder_ ? std::max(0, box->findData(chosenFolder_->id)) : 0);
}

// Keeps a copy of the folder, not a pointer into the library's list, so the import coroutines can
// use it later. An empty id, or one that matches no folder, leaves no folder chosen.
void ImportListDialog::chooseFolder(const std::optional<QString>& folderId) {
    chosenFolder_.reset();
    if (folderId && library_)
        for (const Folder& folder : library_->folders().folders().value())
            if (folder.id == *folderId) chosenFolder_ = folder;
    // The choice stays the same when the mode changes.
    for (QComboBox* box : folderBoxes_) rebuildFolders(box);
}

// The flag and the widgets change together here. The flag stops a second import and loading ahead,
// while the disabled buttons show the user that one is running.
void ImportListDialog::setImporting(bool importing) {
    importing_ = importing;
    importingIndicator_->setVisible(importing);
    cancelButton_->setEnabled(!importing);
    importButton_->setEnabled(!importing);
}

// Keeps page, button marks and mode_ in step, so mode changes should go through here. mode_ never
// holds qrScan after this call.
void ImportListDialog::setMode(Mode mode) {
    mode_ = mode == Mode::qrScan ? Mode::shareCode : mode;  // no camera scanning on the desktop
    pages_->setCurrentIndex(mode_ == Mode::text ? 1 : 0);
    markImportMode(shareButton_, textButton_, mode_ == Mode::text);
    if (mode_ == Mode::text) loadAhead();
}

// Runs when typing pauses and when the text page is shown. It only warms up the shared import
// service; runTextImport asks that same service later and does not depend on this having finished.
void ImportListDialog::loadAhead() {
    if (!library_ || importing_) return;
    const QString text = listText_->toPlainText().trimmed();
    if (text == loadedAheadFor_) return;
    // Remembered before the load is done, so switching pages back and forth with the same text
    // does not start it again, even while it is still running.
    loadedAheadFor_ = text;
    textImportService(*ServiceRegistry::shared().find<ListLifecycle>()).loadAheadFor(toStdString(text)).detach();
}

// Checks the input without waiting and then starts the matching coroutine. Input refused here
// never raises the importing state, so the dialog stays ready for a correction.
void ImportListDialog::import() {
    if (importing_) return;
    if (mode_ == Mode::text) {
        if (listText_->toPlainText().trimmed().isEmpty()) {
            AppSnackbar::show(QStringLiteral("Missing Text"), QStringLiteral("Please paste a list text export."));
            return;
        }
        const QString name = listName_->text().trimmed();
        // The name is optional. An empty one skips the check, and runTextImport then keeps the
        // name that came out of the text.
        if (!name.isEmpty()) {
            if (const auto problem = ListLibrary::getListNameValidationError(name)) {
                AppSnackbar::plain(QStringLiteral("Invalid Name"), *problem);
                return;
            }
        }
        // Asked before the format is sniffed, so text holding a force goes to the force import
        // whatever sniffTextFormat would make of it.
        if (holdsDruForce(toStdString(listText_->toPlainText()))) {
            runForceImport(this, listText_->toPlainText().trimmed(), name).detach();
            return;
        }
        if (!sniffTextFormat(toStdString(listText_->toPlainText().trimmed()))) {
            AppSnackbar::show(QStringLiteral("Unsupported Format"),
                              QStringLiteral("Supported formats: 11th edition exports from the official Warhammer app, "
                                             "New Recruit (tournament format), and Tallyhorn Detailed Text or WTC "
                                             "Text exports."));
            return;
        }
        runTextImport(this, listText_->toPlainText().trimmed(), name).detach();
        return;
    }
    // A Drumvale force code or force link is a force, not a share code.
    if (holdsDruForce(toStdString(shareCode_->text()))) {
        // The share page has no name field, so the force import gets an empty name.
        runForceImport(this, shareCode_->text().trimmed(), QString()).detach();
        return;
    }
    if (shareCode_->text().trimmed().isEmpty()) return;
    runShareImport(this, shareCode_->text().trimmed()).detach();
}

// Takes a share code or link through its checks: online, cloud client present, list found, game
// system installed. The first check that fails tells the user and leaves stored empty, so the
// dialog stays open and no completion dialog follows.
Future<void> ImportListDialog::runShareImport(QPointer<ImportListDialog> self, QString code) {
    if (!self || self->importing_) co_return;
    auto& registry = ServiceRegistry::shared();
    ListLibrary* library = registry.find<ListLibrary>();
    if (!library) co_return;
    self->setImporting(true);
    std::shared_ptr<ArmyList> stored;
    std::exception_ptr failure;
    try {
        // The home screen's connectivity check (tests answer it at once).
        const auto& onlineHook = HomeHooks::shared().isOnline;
        // The hook answers "online" while the variable means "offline", hence the negation: a hook
        // that returns true gives offline = false. Without a hook the real connectivity check
        // runs.
        Future<bool> checking = onlineHook ? Future<bool>::ready(!onlineHook()) : ConnectivityUtils::isOffline();
        const bool offline = co_await checking;
        if (offline) {
            AppSnackbar::plain(QStringLiteral("No Internet"), QStringLiteral("Please connect to the internet to import a list."));
        } else {
            const std::string id = extractListIdFromUrl(code.toStdString());
            AccountSession* cloud = registry.find<AccountSession>();
            if (!cloud || !cloud->hasCloudClient()) throw std::runtime_error("Shared lists need the cloud client (network unavailable)");
            Future<std::optional<SharedArmyList>> fetching = cloud->getSharedArmyList(id);
            const std::optional<SharedArmyList> shared = co_await fetching;
            if (!shared) {
                AppSnackbar::plain(QStringLiteral("Error"), QStringLiteral("List not found."));
            } else {
                // Stays empty when there is no game system service or it gives no list. The
                // required system then counts as not installed and the user is asked to download
                // it.
                QStringList installed;
                if (GameSystemService* systems = registry.find<GameSystemService>()) {
                    Future<std::shared_ptr<const QStringList>> listing = systems->getDownloadedGameSystems();
                    if (const auto names = co_await listing) installed = *names;
                }
                const QString required = QString::fromStdString(QrImportService::requiredSystem(shared->gameSystemName));
                if (!installed.contains(required)) {
                    AppSnackbar::plain(QStringLiteral("Game System Required"),
                                       QStringLiteral("Please download the %1 game system first.").arg(required));
                } else {
                    auto list = std::make_shared<ArmyList>(ArmyListParser::parseArmyList(shared->rosterData));
                    Future<std::shared_ptr<ArmyList>> importing = library->importArmyList(list);
                    stored = co_await importing;
                    // The folder is copied before accept, because accepting closes the dialog and
                    // leads to its deletion, and the waits below give that time to happen.
                    const std::optional<Folder> folder = self ? self->chosenFolder_ : std::nullopt;
                    if (self) self->accept();
                    Future<void> loading = library->store().loadArmyLists();
                    co_await loading;
                    if (folder && stored) {
                        Future<void> moving = library->folders().moveArmyListToFolder(toQString(stored->id), toQString(stored->name), *folder);
                        co_await moving;
                    }
                }
            }
        }
    } catch (...) {
        // Catches everything, including exceptions not derived from std::exception, and keeps it
        // so that logging and the user's message are handled in one place below.
        failure = std::current_exception();
    }
    if (failure) {
        const std::string error = describeError(failure);
        Log::error("Import list error: " + error);
        AppSnackbar::plain(QStringLiteral("Import Failed"), CreateOptions::shareImportFailureMessage(error), std::chrono::seconds(4));
    }
    // Reached on success, refusal and failure alike, so a dialog that is still open can always be
    // used again.
    if (self) self->setImporting(false);
    // If the list was stored but reloading or moving it threw, failure is set as well. The user
    // then sees the failure message and not the completion dialog.
    if (stored && !failure) CreateOptions::showImportCompleteDialog(*stored);
}

// Leaves reading and storing the force to DruForceCodeActions and takes care of the dialog, the
// folder and the closing messages. An empty result keeps the dialog open with its text.
Future<void> ImportListDialog::runForceImport(QPointer<ImportListDialog> self, QString text, QString name) {
    if (!self || self->importing_) co_return;
    ListLibrary* library = ServiceRegistry::shared().find<ListLibrary>();
    if (!library) co_return;
    self->setImporting(true);
    Future<std::optional<DruForceImported>> importing = DruForceCodeActions::importFromText(toStdString(text), toStdString(name));
    const std::optional<DruForceImported> imported = co_await importing;
    // Ends the importing state before looking at the result, so both outcomes leave the buttons
    // enabled.
    if (self) self->setImporting(false);
    if (!imported) co_return;  // the actions told the user why
    const std::optional<Folder> folder = self ? self->chosenFolder_ : std::nullopt;
    // The notes dialog needs a parent that outlives this one, so the parent widget is taken before
    // accept. It is guarded too, since it may go away during the waits.
    QPointer<QWidget> parent = self ? self->parentWidget() : nullptr;
    if (self) self->accept();
    try {
        co_await library->store().loadArmyLists();
        if (folder) {
            auto pendingMove = library->folders().moveArmyListToFolder(toQString(imported->list->id), toQString(imported->list->name), *folder);
            co_await pendingMove;
        }
    } catch (const std::exception& e) {
        // The force has already been imported at this point, so a failed reload or move is only
        // logged, and the notes and completion dialog still follow.
        Log::error(std::string("Force code import error: ") + e.what());
    }
    if (!imported->notes.empty()) {
        Future<void> closed = showDruForceImportNotes(parent, imported->notes);
        // Waits until the notes are closed, so the completion dialog does not cover them.
        co_await closed;
    }
    CreateOptions::showImportCompleteDialog(*imported->list);
}

// The import ends in one of two ways: a notice, with the dialog left open for another try, or a
// stored list, with the dialog accepted. Text and name are taken by value because the coroutine
// outlives the call that started it.
Future<void> ImportListDialog::runTextImport(QPointer<ImportListDialog> self, QString text, QString name) {
    if (!self || self->importing_) co_return;
    auto& registry = ServiceRegistry::shared();
    ListLibrary* library = registry.find<ListLibrary>();
    if (!library) co_return;
    self->setImporting(true);
    // The importing state is drawn before the import starts: a large list keeps the loop busy
    // for a second or two between its turns.
    co_await delay(Clock::system(), std::chrono::milliseconds(0));
    if (!self) co_return;
    const QString systemKey = QString::fromLatin1(kTextImportGameSystem);
    // What to tell the user at the end: a snackbar title and message, shown as an error or not.
    struct Notice {
        QString title;
        QString message;
        bool error = false;
    };
    // Set on each path that refuses or fails, and left empty on success. The code after the try
    // block decides by this alone whether to stop.
    std::optional<Notice> notice;
    std::shared_ptr<ArmyList> stored;
    std::vector<QString> warnings;
    try {
        GameSystemService* systems = registry.find<GameSystemService>();
        std::shared_ptr<const QStringList> installed;
        // Without a game system service installed stays null, which the next test treats like a
        // system that is not downloaded.
        if (systems) installed = co_await systems->getDownloadedGameSystems();
        if (!installed || !installed->contains(systemKey)) {
            notice = Notice{QString("Game System Required"),
                            QString("Please download the %1 game system first.").arg(systemKey)};
        } else {
            ImportResult result = co_await textImportService(*registry.find<ListLifecycle>()).importText(toStdString(text));
            if (!result.missingLibraries.empty()) {
                // The editor would refuse the list: nothing is stored, the text stays in the dialog.
                notice = Notice{QString("Import Failed"),
                                GameDataService::missingLibrariesMessage(toQString(result.list->catalogue),
                                                                         result.missingLibraries),
                                true};
            } else {
                // Has to happen before the import, so that the list is stored under the name the
                // user typed.
                if (!name.isEmpty()) result.list->name = toStdString(name);
                stored = co_await library->importArmyList(result.list);
                // Turned into text here because result ends with this block, while the warnings
                // are shown after the dialog has closed.
                for (const auto& w : result.warnings) warnings.push_back(toQString(toString(w)));
            }
        }
    } catch (const FormatError& e) {
        // The message of a FormatError or StateError is shown to the user as it is, so its wording
        // matters. Other exceptions go only to the log, and the user reads a general sentence.
        Log::error(std::string("Text import format error: ") + e.what());
        notice = Notice{QString("Import Failed"), QString::fromUtf8(e.what()), true};
    } catch (const StateError& e) {
        Log::error(std::string("Text import error: ") + e.what());
        notice = Notice{QString("Import Failed"), QString::fromUtf8(e.what()), true};
    } catch (const std::exception& e) {
        Log::error(std::string("Text import error: ") + e.what());
        notice = Notice{QString("Import Failed"), QString("Failed to import the list text."), true};
    }
    // From here on the dialog may have been destroyed during the import. A list that was stored
    // still gets its completion dialog, but without the dialog there is no folder choice to apply.
    if (self) self->setImporting(false);
    if (notice) {
        if (notice->error) AppSnackbar::error(notice->title, notice->message);
        else AppSnackbar::show(notice->title, notice->message);
        co_return;
    }
    if (!stored) co_return;
    const std::optional<Folder> folder = self ? self->chosenFolder_ : std::nullopt;
    if (self) self->accept();
    try {
        co_await library->store().loadArmyLists();
        if (folder) {
            auto pendingMove = library->folders().moveArmyListToFolder(toQString(stored->id), toQString(stored->name), *folder);
            co_await pendingMove;
        }
    } catch (const std::exception& e) {
        // The list is already stored, so a failed reload or move is logged and does not turn the
        // import into a failure.
        Log::error(std::string("Text import error: ") + e.what());
    }
    // A button list made apart: a braced list inside a co_await expression trips GCC 12.
    QStringList ok;
    ok << QString("OK");
    if (!warnings.empty()) {
        // Waited for, so that the user closes the warnings before the completion dialog opens.
        // That dialog is told about them and words its message accordingly.
        const Future<QString> closed =
            MessageDialog::ask(QString("Imported with Warnings"), CreateOptions::warningsText(warnings), ok);
        co_await closed;
    }
    CreateOptions::showImportCompleteDialog(*stored, !warnings.empty());
}

}  // namespace tallyhorn
