#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVariant>
#include <QtWidgets/QWidget>

// Qt headers first (moc reads this header in C++17 mode).
#include "app/util/future.h"
#include "core/roster/army_list_metadata.h"

#include <functional>
#include <string>
#include <vector>

class QRegularExpression;

namespace tallyhorn {

class SettingsScreenState;

// Where the list deletions of the settings screen learn what else a deletion removes: the
// companion game's sentence for the lists concerned (empty: nothing to add). Unset while the
// companion game's force sync is not part of the program; the questions then go without it.
struct ListDeletionHooks {
    std::function<QString(const std::vector<std::string>& listIds)> deleteNote;

    static ListDeletionHooks& shared();
    // The sentence for the lists, empty when there is none.
    static QString noteFor(const std::vector<std::string>& listIds);
};

// The "Delete Lists" section of the settings screen: deleting several saved lists at once, and
// deleting the lists of game systems that are no longer installed. Every deletion asks first
// and goes through the controller, so that the list's file, its folders and its sync record go
// together.
class DeleteListsSection : public QWidget {
    Q_OBJECT
public:
    explicit DeleteListsSection(QWidget* parent = nullptr);

    // The list sheets of the section; each completes when its sheet closes.
    static Future<QVariant> showBatchDeleteListsSheet();
    static Future<QVariant> showDeleteUninstalledListsSheet();

    // Asks about the lists and deletes them one after the other: true when they were all
    // deleted, false when the user did not confirm or a deletion failed (reported; the failed
    // lists stay).
    static Future<bool> confirmAndBatchDeleteLists(std::vector<ArmyListMetadata> lists);

    // Whether the list was built with a game system that is not installed (against the
    // controller's installed systems). Lists without a game system, and lists that name their
    // system by a data-file identifier, are never counted.
    static bool isFromUninstalledSystem(const ArmyListMetadata& list);
    static bool isFromUninstalledSystem(const ArmyListMetadata& list, const QStringList& installed);
    // Four hexadecimal digits, then one or more groups of "-" and four more (a data-file id).
    static const QRegularExpression& bsGuidPattern();

    // "Delete 1 List", "Delete 3 Lists".
    static QString deleteButtonLabel(int count);
    // The question of the confirmation for these lists.
    static QString batchQuestion(const std::vector<ArmyListMetadata>& lists);
};

// Deletes the lists one after the other through the controller; the number that failed.
Future<int> deleteListsInOrder(std::vector<std::string> ids);

// The section's content for the settings screen.
QWidget* buildDeleteListsSettings(SettingsScreenState& state, QWidget* parent);

}  // namespace tallyhorn
