#pragma once

#include "ui/list_editor/add_unit_candidates.h"

#include <QtCore/QHash>
#include <QtCore/QPointer>
#include <QtCore/QSet>
#include <QtWidgets/QWidget>

// Qt headers first (moc reads this header in C++17 mode).
#include "app/util/future.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QToolButton;
class QVBoxLayout;

namespace tallyhorn {

// The browser in which the player picks units to add to one force: a search, four sort orders
// and a maximum-points filter that follows the points still free under the list's limit. It
// knows nothing of lists: its creator gives the candidates and every callback.
class AddUnitSheet : public QWidget {
    Q_OBJECT
public:
    struct Callbacks {
        std::function<Future<void>(const AddUnitCandidate&)> onAdd;             // adds the entry
        std::function<std::optional<std::int64_t>()> pointsRemaining;           // null: no limit
        std::function<std::optional<std::string>(const AddUnitCandidate&)> blockedReason;
        std::function<QString()> pointsUnit;                                    // null: "pts"
    };

    AddUnitSheet(std::vector<AddUnitCandidate> candidates, Callbacks callbacks, bool docked = false,
                 QWidget* header = nullptr, QWidget* parent = nullptr);

    // Replaces the candidates (the docked sheet after the list changed); filters stay.
    void setCandidates(std::vector<AddUnitCandidate> candidates);
    // Redraws from the current filters and the callbacks' current answers.
    void refresh();

    // The candidates shown now, in order (tests).
    std::vector<const AddUnitCandidate*> shown() const;
    QLineEdit* searchField() const { return search_; }
    QLineEdit* maxPointsField() const { return maxPoints_; }
    QCheckBox* maxPointsFilter() const { return maxFilter_; }
    QComboBox* sortBox() const { return sort_; }
    QToolButton* resetButton() const { return reset_; }
    bool isDocked() const { return docked_; }

    // The ceiling the points remaining give: clamped to 0..9999, none without a limit.
    static std::optional<std::int64_t> clampCeiling(std::optional<std::int64_t> remaining);
    // The sort orders, "name", "category", "pointsAsc", "pointsDesc"; anything else sorts by name.
    static void sortCandidates(std::vector<const AddUnitCandidate*>& items, const QString& key);

signals:
    // A tile tap in the modal sheet finished its add: the sheet asks to be closed.
    void closeRequested();

private:
    void rebuildTiles();
    void add(const AddUnitCandidate& candidate, bool fromTile);
    QWidget* tileFor(const AddUnitCandidate& candidate, const std::optional<std::string>& reason);
    // What a tile's add button shows: a tick for a unit just added, a plus otherwise.
    QString addMark(const QString& id) const;
    // A candidate's key (its entry and the category offering it), and the candidate now under it.
    static QString keyOf(const AddUnitCandidate& candidate);
    const AddUnitCandidate* candidateFor(const QString& key) const;
    QString pointsUnit() const;

    // The tiles shown, by candidate key, with what each shows: a redraw keeps those that show
    // the same and builds only the others.
    struct Tile {
        QPointer<QWidget> widget;
        QString look;
    };
    QHash<QString, Tile> tiles_;
    QPointer<QWidget> none_;  // "No units match"

    std::vector<AddUnitCandidate> candidates_;
    Callbacks callbacks_;
    bool docked_;
    QLabel* count_;
    QLineEdit* search_;
    QComboBox* sort_;
    QCheckBox* maxFilter_;
    QLineEdit* maxPoints_;
    QToolButton* reset_;
    QWidget* listHost_;
    QVBoxLayout* list_;
    // The units added in the last second, each with the number of its latest add: the mark
    // stays a second after the latest add of a burst, not the first.
    QHash<QString, quint64> justAdded_;
    quint64 adds_ = 0;
    bool ceilingEdited_ = false;
    bool settingCeiling_ = false;
};

}  // namespace tallyhorn
