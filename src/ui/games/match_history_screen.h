#pragma once

#include <QtCore/QPointer>

#include "core/games/match_record.h"
#include "ui/base/page.h"

#include <functional>
#include <map>
#include <optional>
#include <string>

class QLineEdit;
class QStackedLayout;
class QToolButton;
class QVBoxLayout;

namespace tallyhorn {

class MatchHistoryService;
class SplitPane;
class SplitPaneController;

// What the history screen hands to the match editor and the game start, which live apart.
struct MatchHistoryActions {
    // Opens the editor for the record (the tile's pencil and the menu's "Edit").
    std::function<void(QWidget* context, const MatchRecord& record)> editRecord;
    // The screen's game button: resumes the tracked game or starts one.
    std::function<void(QWidget* context)> startGame;
};

// The Play tab's first page: the finished matches newest first, with a search field, an
// optional filter to one list and the opponents' invitations above them. A match opens in the
// side pane on wide layouts (statistics there otherwise), else in a dialog.
class MatchHistoryScreen : public Page {
    Q_OBJECT
public:
    explicit MatchHistoryScreen(QWidget* parent = nullptr);
    ~MatchHistoryScreen() override;

    static void setActions(MatchHistoryActions actions);
    static void resetActionsForTests();

    // Whether a record passes the list filter and the search text (as typed).
    static bool passes(const MatchRecord& record, const std::optional<std::string>& listId, const QString& search);

    // The list filter now (id and display name).
    const std::optional<std::string>& listFilterId() const { return listFilterId_; }
    const std::optional<std::string>& listFilterName() const { return listFilterName_; }
    void setListFilter(std::optional<std::string> id, std::optional<std::string> name);
    SplitPaneController* paneController() const { return pane_; }
    // The match id the side pane shows, when a tile is highlighted for it.
    std::optional<std::string> selectedMatchId() const;

    // Opens a match: in the side pane when it is shown, else in the dialog.
    void openMatch(const MatchRecord& record);
    // Asks "Delete match?" and deletes on yes.
    void askDelete(const MatchRecord& record);
    void editMatch(const MatchRecord& record);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void tryBindService();
    void bindService();
    void rebuildBody();
    void rebuildSplit();
    void rebuildList();
    void refreshChip();
    void refreshStats();
    void refreshGameButton();
    void refreshSelection();
    void takePendingFilter();
    QWidget* placeholder();
    QWidget* tile(const MatchRecord& record);
    void showMenu(const MatchRecord& record, const QPoint& globalPos);

    MatchHistoryService* service_;
    SplitPaneController* pane_;
    QPointer<SplitPane> split_;
    QVBoxLayout* host_;
    QPointer<QWidget> unbound_;  // the placeholder shown while there is no history to show
    QWidget* column_ = nullptr;
    QStackedLayout* primary_ = nullptr;
    QPointer<QWidget> primaryWidget_;  // the placeholder or the history column, inside the pane
    QVBoxLayout* invitationsHost_ = nullptr;
    QWidget* searchRow_ = nullptr;
    QLineEdit* search_ = nullptr;
    QWidget* chip_ = nullptr;
    QVBoxLayout* listHost_ = nullptr;
    QWidget* noRecords_ = nullptr;
    QToolButton* gameButton_ = nullptr;
    QToolButton* toggle_ = nullptr;
    QString searchText_;
    std::optional<std::string> listFilterId_;
    std::optional<std::string> listFilterName_;
    std::optional<bool> splitEnabled_;
    QPointer<QWidget> statsHost_;                           // the pane's base page
    std::optional<std::optional<std::string>> statsFilter_;  // the list filter its statistics show
    std::map<std::string, QPointer<QWidget>> tiles_;
};

// Registers the history as the Play tab's root and the statistics route.
void registerMatchHistoryScreens();

}  // namespace tallyhorn
