/*
 * Offers two tiles that each open a multi-select sheet of saved lists: one without a filter of its
 * own, one limited to lists of systems that are not installed. Both sheets hand the chosen lists
 * to confirmAndBatchDeleteLists, which asks in a dialog and then has deleteListsInOrder remove
 * them one at a time through the list library. The number of failures travels back and decides the
 * message and the result. These steps are static or free functions, so a running deletion does not
 * depend on the section widget.
 */
#include "ui/settings/delete_lists_section.h"

#include "app/shell/game_data_service.h"
#include "app/shell/list_library.h"
#include "app/util/qt_text.h"
#include "core/roster/army_list_metadata.h"
#include "app/base/service_registry.h"
#include "core/util/log.h"
#include "ui/widgets/list_selection_sheet.h"
#include "ui/settings/section_rows.h"
#include "ui/base/app_snackbar.h"
#include "ui/widgets/message_dialog.h"

#include <QtCore/QRegularExpression>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

namespace tallyhorn {
namespace {

std::vector<std::string> idsOf(const std::vector<ArmyListMetadata>& lists) {
    std::vector<std::string> ids;
    ids.reserve(lists.size());
    for (const ArmyListMetadata& list : lists) ids.push_back(list.id);
    return ids;
}

// The plural text must start with its own blank, since the number is put directly before it: 3 and
// " lists deleted" give "3 lists deleted". Zero takes the plural form too.
QString countedLists(int count, const QString& one, const QString& many) { return count == 1 ? one : QString::number(count) + many; }

ListSelectionOptions deletionSheet(QString title, QString description) {
    ListSelectionOptions options;
    options.title = std::move(title);
    options.subtitle = std::move(description);
    options.multiSelect = true;
    // The action and the label are pointers to static functions, so the sheet holds no reference
    // to the section that opened it.
    options.multiSelectAction = &DeleteListsSection::confirmAndBatchDeleteLists;
    options.multiSelectLabel = &DeleteListsSection::deleteButtonLabel;
    return options;
}

}  // namespace

ListDeletionHooks& ListDeletionHooks::shared() {
    // Created on the first call and shared from then on, so a hook set at any time applies to the
    // next question.
    static ListDeletionHooks hooks;
    return hooks;
}

QString ListDeletionHooks::noteFor(const std::vector<std::string>& listIds) {
    const auto& note = shared().deleteNote;
    // Calling an empty std::function would throw, so an unset hook gives an empty text, which the
    // caller leaves out of its question.
    return note ? note(listIds) : QString();
}

DeleteListsSection::DeleteListsSection(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("deleteListsSection"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* batch = SectionRows::actionTile(QStringLiteral("delete-sweep"), QStringLiteral("Batch Delete Lists"),
                                          [] { showBatchDeleteListsSheet().detach(); }, this);
    batch->setObjectName(QStringLiteral("batchDeleteListsTile"));
    column->addWidget(batch);
    column->addSpacing(8);
    column->addWidget(SectionRows::helpText(QStringLiteral("Select multiple lists and delete them all at once."), this));
    column->addSpacing(16);
    auto* uninstalled = SectionRows::actionTile(QStringLiteral("playlist-remove"),
                                                QStringLiteral("Delete Lists from Uninstalled Systems"),
                                                [] { showDeleteUninstalledListsSheet().detach(); }, this);
    uninstalled->setObjectName(QStringLiteral("deleteUninstalledListsTile"));
    column->addWidget(uninstalled);
    column->addSpacing(8);
    column->addWidget(SectionRows::helpText(
        QStringLiteral("Select and delete lists built with game systems you no longer have installed."), this));
}

Future<QVariant> DeleteListsSection::showBatchDeleteListsSheet() {
    return showListSelectionSheet(
        deletionSheet(QStringLiteral("Batch Delete Lists"), QStringLiteral("Select the lists you want to delete.")));
}

Future<QVariant> DeleteListsSection::showDeleteUninstalledListsSheet() {
    ListSelectionOptions options = deletionSheet(
        QStringLiteral("Delete Lists from Uninstalled Systems"),
        QStringLiteral("These lists were built with game systems that are no longer installed. Select the lists you "
                       "want to delete."));
    options.emptyMessage = QStringLiteral("No lists from uninstalled game systems.");
    // The sheet's own rule (a name and an id) still holds for what it offers.
    options.where = [](const ArmyListMetadata& list) {
        // This is the one-argument overload, so the installed systems are looked up at the moment
        // each list is tested.
        return !list.name.empty() && !list.id.empty() && isFromUninstalledSystem(list);
    };
    return showListSelectionSheet(std::move(options));
}

const QRegularExpression& DeleteListsSection::bsGuidPattern() {
    // Anchored at both ends, so the whole id must fit: "1a2b-3c4d" matches, while "1a2b" lacks a
    // second group and "wh40k-10e" has other letters. Static, so the expression is set up once.
    static const QRegularExpression pattern(QStringLiteral("^[0-9a-fA-F]{4}(-[0-9a-fA-F]{4})+$"));
    return pattern;
}

bool DeleteListsSection::isFromUninstalledSystem(const ArmyListMetadata& list) {
    GameDataService* gameData = ServiceRegistry::shared().find<GameDataService>();
    // Without a registered game data service the comparison runs against an empty list of systems.
    return isFromUninstalledSystem(list, gameData ? gameData->gameSystems.value() : QStringList());
}

bool DeleteListsSection::isFromUninstalledSystem(const ArmyListMetadata& list, const QStringList& installed) {
    const QString id = toQString(list.gameSystemId);
    // Such ids cannot be compared with repository names, so these lists are left out before the
    // loop. With any other id and nothing installed, the loop finds no match and the list counts
    // as uninstalled.
    if (id.isEmpty() || bsGuidPattern().match(id).hasMatch()) return false;
    // A list names its system by the repository ("wh40k-10e") and by the installed key with its
    // branch ("wh40k-10e_main"); installed ids carry the branch. Either match keeps the list.
    const QString key = toQString(list.gameSystemName);
    for (const QString& system : installed) {
        // Takes the part before the first underscore: "wh40k-10e_main" gives "wh40k-10e", which
        // then equals the id of a list that names only the repository.
        const QString repository = system.section(QLatin1Char('_'), 0, 0);
        if (system == id || repository == id || (!key.isEmpty() && system == key)) return false;
    }
    return true;
}

QString DeleteListsSection::deleteButtonLabel(int count) {
    return count == 1 ? QStringLiteral("Delete 1 List") : QStringLiteral("Delete %1 Lists").arg(count);
}

QString DeleteListsSection::batchQuestion(const std::vector<ArmyListMetadata>& lists) {
    // A single list is named in the question. The name is joined with + rather than put in through
    // arg, so a "%1" inside it stays as typed.
    if (lists.size() == 1)
        return QStringLiteral("Are you sure you want to delete \"") + toQString(lists.front().name) +
               QStringLiteral("\"? This cannot be undone.");
    return QStringLiteral("Are you sure you want to delete %1 lists? This cannot be undone.").arg(lists.size());
}

// The ids are taken by value so that the coroutine owns them; a reference to the caller's
// temporary would dangle once the coroutine is suspended.
Future<int> deleteListsInOrder(std::vector<std::string> ids) {
    ListLibrary* library = ServiceRegistry::shared().find<ListLibrary>();
    if (!library) {
        Log::error("Cannot delete lists: the list library is not registered");
        // Every id counts as failed, so the caller reports an error instead of a success: three
        // ids give 3.
        co_return static_cast<int>(ids.size());
    }
    int failed = 0;
    for (const std::string& id : ids) {
        // The library logs and reports its own failures; the next list is still deleted.
        Future<bool> deleting = library->deleteArmyList(id);
        // Each deletion is finished before the next one starts, so two never overlap within a
        // batch.
        const bool deleted = co_await deleting;
        if (!deleted) ++failed;
    }
    co_return failed;
}

Future<bool> DeleteListsSection::confirmAndBatchDeleteLists(std::vector<ArmyListMetadata> lists) {
    // An empty choice ends here without a dialog; the code below can rely on at least one list.
    if (lists.empty()) co_return false;
    QString message = batchQuestion(lists);
    // The hook is asked before the dialog opens, so the user reads what else would go before
    // deciding.
    const QString note = ListDeletionHooks::noteFor(idsOf(lists));
    if (!note.isEmpty()) message += QStringLiteral(" ") + note;
    MessageDialog* dialog = SectionRows::openDeleteDialog(QStringLiteral("Delete Lists"), message);
    dialog->setObjectName(QStringLiteral("deleteListsDialog"));
    Future<QString> answered = dialog->result();
    const QString answer = co_await answered;
    // Any answer but the exact text "Delete" leaves the lists untouched and shows no message.
    if (answer != QLatin1String("Delete")) co_return false;

    const int count = static_cast<int>(lists.size());
    Log::info("Batch deleting " + std::to_string(count) + " lists");
    // The number of failures alone decides the outcome; which lists failed is not passed back.
    Future<int> deleting = deleteListsInOrder(idsOf(lists));
    const int failed = co_await deleting;
    if (failed > 0) {
        // A failed deletion keeps its list; saying "deleted" for it would be untrue.
        const int deleted = count - failed;
        QString text = failed == 1 ? QStringLiteral("Failed to delete 1 list") : QStringLiteral("Failed to delete %1 lists").arg(failed);
        // The second part appears only when something was deleted. With five lists and two
        // failures the text is "Failed to delete 2 lists; 3 lists deleted"; when all five fail it
        // ends after the first part.
        if (deleted > 0) text += QStringLiteral("; ") + countedLists(deleted, QStringLiteral("1 list deleted"), QStringLiteral(" lists deleted"));
        AppSnackbar::error(QStringLiteral("Error"), text);
        co_return false;
    }
    AppSnackbar::show(QStringLiteral("Success"),
                      countedLists(count, QStringLiteral("1 list deleted"), QStringLiteral(" lists deleted")));
    co_return true;
}

// The state is unused; the parameter is there to give the function the same form as the other
// section builders.
QWidget* buildDeleteListsSettings(SettingsScreenState&, QWidget* parent) { return new DeleteListsSection(parent); }

}  // namespace tallyhorn
