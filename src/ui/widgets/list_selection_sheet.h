#pragma once

#include <QtCore/QPointer>
#include <QtCore/QSet>
#include <QtWidgets/QWidget>

// Qt headers first (moc reads this header in C++17 mode).
#include "app/util/future.h"
#include "core/roster/army_list_metadata.h"

#include <functional>
#include <optional>
#include <vector>

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QToolButton;

namespace tallyhorn {

class ListLibrary;
class BottomSheet;

// What the caller of the list selection sheet passes.
struct ListSelectionOptions {
    QString title;
    QString subtitle;
    QString emptyMessage = QStringLiteral("No lists yet. Create lists in the Build tab first.");
    bool multiSelect = false;
    // Run on the ticked lists; true closes the sheet.
    std::function<Future<bool>(std::vector<ArmyListMetadata>)> multiSelectAction;
    // The confirm button's text for a number of ticked lists; empty: "Confirm (<n>)".
    std::function<QString(int)> multiSelectLabel;
    // Single mode: a tapped list (the sheet stays open unless this closes it).
    std::function<Future<void>(BottomSheet* sheet, ArmyListMetadata list)> onItemTap;
    // Single mode: the control at the end of a list's tile.
    std::function<QWidget*(const ArmyListMetadata&)> trailingBuilder;
    // Which lists are offered; unset: every list with a name and an id.
    std::function<bool(const ArmyListMetadata&)> where;
};

// The sheet's body: the user's saved lists with search and sort, to pick one or tick several.
class ListSelectionSheetBody : public QWidget {
    Q_OBJECT
public:
    explicit ListSelectionSheetBody(ListSelectionOptions options, QWidget* parent = nullptr);

    void setSheet(BottomSheet* sheet) { sheet_ = sheet; }
    void setSearchText(const QString& text);
    void setSort(const QString& sortBy);
    void toggleDirection();
    void setTicked(const QString& id, bool ticked);
    // Taps the shown tile of the list id (single mode).
    void tap(const QString& id);
    Future<void> runMultiSelectAction();

    // What the list area shows: the ids of the shown tiles, or the centred message.
    QStringList shownIds() const { return shownIds_; }
    QString message() const;
    QString sortBy() const { return sortBy_; }
    bool ascending() const { return ascending_; }
    const QSet<QString>& selectedIds() const { return selectedIds_; }
    bool isRunningAction() const { return isRunningAction_; }
    QPushButton* confirmButton() const { return confirm_; }

private:
    void rebuild();
    void refreshConfirm();
    static Future<void> runAction(QPointer<ListSelectionSheetBody> self);

    ListSelectionOptions options_;
    ListLibrary* library_;
    BottomSheet* sheet_ = nullptr;
    QLineEdit* search_;
    QToolButton* sortButton_;
    QToolButton* direction_;
    QListWidget* list_;
    QLabel* message_;
    QPushButton* confirm_ = nullptr;
    QString sortBy_;
    bool ascending_ = false;
    QSet<QString> selectedIds_;
    bool isRunningAction_ = false;
    QStringList shownIds_;
};

// Opens the sheet; the future completes when it closes.
Future<QVariant> showListSelectionSheet(ListSelectionOptions options);

// Whether a list is of the 11th edition (by its id's edition, else by "11th" in its game-system name).
bool isEleventhEditionList(const ArmyListMetadata& list);

}  // namespace tallyhorn
