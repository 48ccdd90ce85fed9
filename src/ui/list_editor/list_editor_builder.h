#pragma once

#include <QtCore/QPointer>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtWidgets/QFrame>

#include "app/base/rx_value_cell.h"
#include "app/util/future.h"
#include "core/view/list_editor_model.h"
#include "ui/list_editor/add_unit_sheet.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

class QContextMenuEvent;
class QLabel;
class QMouseEvent;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace tallyhorn {

class ArmyList;
class ListDocument;
class ListEdit;
class SplitPaneController;
class SyncLifecycle;
struct Force;
struct Selection;

// The list editor's widgets made from the list editor model: the header, the force and category
// cards, the unit, note and counter rows, and the in-place patching of rows and cards after a
// change. Cards are kept by key across rebuilds; a patch builds the rows of the named units
// alone again and keeps the others. What a control does is the host's: the builder hands it ids.
class ListEditorBuilder {
public:
    // What the rows read and what their controls do: the screen that shows them.
    class Host {
    public:
        virtual ~Host() = default;
        // The list shown; null when none (not open, or deleted).
        virtual std::shared_ptr<ArmyList> currentList() const = 0;
        // The open document of the list: its violations, and what the note and counter dialogs edit.
        virtual const std::shared_ptr<ListDocument>& document() const = 0;
        // The unit menu's keys for the unit, in menu order, and the label of a key.
        virtual std::vector<std::string> unitMenuKeys(const Selection& unit) const = 0;
        virtual QString unitActionLabel(const std::string& key) const = 0;
        // The unit whose datasheet the datasheet tab shows (its row is marked selected).
        virtual const RxValueCell<std::optional<QString>>& datasheetShown() const = 0;
        // What the rows' controls do, by the ids of the unit and of its force.
        virtual void handleUnitAction(const QString& key, const std::string& unitId, const std::string& forceId) = 0;
        virtual void openSelection(const std::string& unitId) = 0;
        virtual void copyUnit(const std::string& unitId, const std::string& forceId) = 0;
        virtual void removeUnit(const std::string& unitId, const std::string& forceId, bool ask) = 0;
        virtual void switchDeployment(const std::string& unitId, const std::string& forceId) = 0;
        virtual void openHobbyStatus(const std::string& unitId) = 0;
        // The "+" of a category card.
        virtual void showSelectionEntries(const CategoryEntry& category, const std::string& forceId) = 0;
        // Applies an edit of the list's notes or counters.
        virtual Future<void> applyEdit(ListEdit&& edit) = 0;
        // The header's buttons.
        virtual void goBack() = 0;
        virtual void viewList() = 0;
        virtual void showViolations() = 0;
        virtual void exportList() = 0;
    };

    // A card that reports clicks and right-clicks; drags are the swipe row's.
    class RowCard : public QFrame {
    public:
        explicit RowCard(QWidget* parent);
        std::function<void()> onClick;
        std::function<void()> onSecondary;

    protected:
        void mouseReleaseEvent(QMouseEvent* event) override;
        void contextMenuEvent(QContextMenuEvent* event) override;
    };

    // `owner` is the screen: the widgets and their connections live under it.
    ListEditorBuilder(Host& host, QWidget* owner);
    ~ListEditorBuilder();
    ListEditorBuilder(const ListEditorBuilder&) = delete;
    ListEditorBuilder& operator=(const ListEditorBuilder&) = delete;

    // The look of everything in the body (and of the selection-entries dialog), set once.
    static QString bodyStyleSheet();
    // The list's scroll area (it shows nothing of its focus).
    QScrollArea* makeScroll(QWidget* parent);

    // ---- Header ---------------------------------------------------------------------------------
    // The app bar: back, title and total, the save warning, the pane toggle, view, status, export
    // and (with a sync service) the sync icon.
    QWidget* buildHeader(QWidget* parent, SplitPaneController* split, SyncLifecycle* sync, RxValueCell<bool>* syncFlash);
    void showHeader(const ListEditorModel::Header& header);
    // The header says so while the list's last save failed.
    void showUnsaved(bool unsaved);
    // Red exactly when the violations dialog would have something to list.
    void showStatus(bool red);
    QString titleText() const;
    QString pointsText() const;
    QToolButton* statusButton() const { return status_; }
    // The save warning (its changes are followed by the screen while it stands).
    QLabel* unsavedMark() const { return unsaved_; }

    // ---- Body -----------------------------------------------------------------------------------
    // Builds every card again (a loading bar while `ready` is false or the categories are not
    // those of the list's forces), keeping the scroll position.
    void buildWhole(bool ready, const std::vector<std::vector<CategoryEntry>>& shown);
    // Whether the body holds the forces' cards (not the loading bar).
    bool bodyReady() const { return body_ && bodyReady_; }
    // Whether the body was built for the list's forces showing these categories; when it was,
    // the built cards take the categories as shown now.
    bool builtAs(const ArmyList& list, const std::vector<std::vector<CategoryEntry>>& shown);
    // Builds again the cards of the named units where they were and are now (and, with
    // `details`, the configuration card, which lists the list's notes and counters); false
    // (nothing done) when one of those cards is not in the body as built.
    bool patchCards(const std::set<std::string>& units, bool details);
    // The warning mark of each unit row: shown while that unit has violations of its own.
    void updateViolationMarks();
    // When the focused unit row goes: the row the keyboard moves to once the rows are built
    // again (the next one, else the one before); empty when the focus is elsewhere.
    QString rowAfterRemoval(const std::string& unitId) const;

    // ---- The side pane's Add-units tab -----------------------------------------------------------
    // The column the docked Add-units list stands in; `watcher` hears when it is shown.
    QWidget* buildDockHost(QObject* watcher);
    // Shows, in place of what the column held, that there is nothing to add.
    void showDockPrompt(QWidget* host);
    // Shows, in place of what the column held, the Add-units list of the force, with a picker of
    // the list's forces above it when there are several (`picked` gets the force key chosen).
    AddUnitSheet* showDockSheet(QWidget* host, std::vector<AddUnitCandidate> candidates, AddUnitSheet::Callbacks callbacks,
                                const ArmyList& list, const Force& force, std::function<void(const std::string&)> picked);

private:
    // Brings a built card up to date where it stands: the rows of the named units built again,
    // the rows of the others kept, the order and the points of the category set anew. False
    // (nothing done) when the card is not one this can patch.
    bool patchCardRows(const std::string& key, const std::set<std::string>& units, Force& force);
    QWidget* buildForceCategories(Force& force, const std::vector<CategoryEntry>& categories, QWidget* parent);
    QWidget* buildCategoryCard(const CategoryEntry& category, Force& force, QWidget* parent);
    void buildRowsForCategory(const CategoryEntry& category, Force& force, QVBoxLayout* into, QWidget* parent);
    QWidget* buildUnitRow(Selection& unit, Force& force, QWidget* parent);
    // Brings a unit's row built by buildUnitRow up to date in place (its name, points, summary
    // lines and mark): no widget of it is made anew or restyled. False when the row's make-up
    // differs from what the unit now needs (a chip or menu item more or less), left untouched.
    bool patchUnitRow(QWidget* row, Selection& unit);
    QWidget* buildNoteRow(const std::string& title, const std::string& text, int index, QWidget* parent);
    QWidget* buildCounterRow(const std::string& name, std::int64_t value, int index, QWidget* parent);
    void showUnitViolationMark(QLabel* mark) const;
    void showPointsColour();
    std::string keyOfForce(const Force& force) const;

    Host& host_;
    QWidget* owner_;
    // Hands a deployment chip's release to the host.
    QObject* deployFilter_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* points_ = nullptr;
    QLabel* unsaved_ = nullptr;
    QToolButton* status_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QPointer<QWidget> body_;
    bool bodyReady_ = false;  // the body holds the forces' cards, not the loading bar
    QSet<QString> collapsed_;
    std::map<std::string, QPointer<QWidget>> cardWidgets_;     // by card key
    std::map<std::string, ListEditorModel::BuiltCard> cards_;  // by card key, as built
    std::vector<ListEditorModel::BuiltForce> built_;           // the forces the body was built for
    std::map<std::string, std::string> unitCards_;             // unit id to the card its row was built in
    // The unit rows' warning marks, as they are made: a change looks at these, not at every widget
    // under the editor (the docked list and the side pane's pages hold thousands).
    std::vector<QPointer<QLabel>> violationMarks_;
};

}  // namespace tallyhorn
