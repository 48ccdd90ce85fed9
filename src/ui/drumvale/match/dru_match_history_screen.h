#pragma once

#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtCore/QVariant>

#include "ui/base/page.h"

#include <optional>
#include <string>

class QToolButton;
class QVBoxLayout;

namespace tallyhorn {

class DruAccountService;
class DruListRecordService;
class DruMatch;
class DruMatchHistoryService;
class SplitPane;
class SplitPaneController;
struct PaneEntry;

// The Play tab's page when Drumvale is the game played: the linked player's matches as cards,
// newest first, under a status line and an optional filter to one list's matches, with the
// statistics or one match in the companion pane on wide windows. Without a link it shows the
// connect card with the account section.
class DruMatchHistoryScreen : public Page {
    Q_OBJECT
public:
    explicit DruMatchHistoryScreen(QWidget* parent = nullptr);
    ~DruMatchHistoryScreen() override;

    const std::optional<std::string>& listId() const { return listId_; }
    const std::optional<std::string>& listName() const { return listName_; }
    void setListFilter(std::optional<std::string> id, std::optional<std::string> name);
    SplitPaneController* paneController() const { return pane_; }
    // The match the pane shows (its "matchId" argument), or nothing.
    std::optional<std::string> openMatchId() const;
    // The pane page of a claimed "/dru-match".
    std::shared_ptr<PaneEntry> matchEntry(const QVariant& arguments) const;
    // Opens a match (in the pane when it is shown, else as a full page).
    void openMatch(const std::string& id);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void rebuild();
    void rebuildActions();
    QString splitKey(bool linked, bool any) const;
    void takeListFilter();
    QWidget* cardList(const std::vector<DruMatch>& shown);
    QWidget* statusLine();
    QWidget* listFilterChip();
    QWidget* card(const DruMatch& match, bool selected);
    QWidget* empty(bool busy);
    QWidget* connectCard();

    DruAccountService* account_;
    DruMatchHistoryService* history_;
    DruListRecordService* records_;
    SplitPaneController* pane_;
    std::optional<std::string> listId_;
    std::optional<std::string> listName_;
    QVBoxLayout* host_ = nullptr;
    QPointer<QWidget> content_;
    QWidget* stats_ = nullptr;
    QToolButton* refresh_ = nullptr;
    QPointer<SplitPane> split_;
    QString splitKey_;
    QWidget* toggle_ = nullptr;
    bool rebuildQueued_ = false;
};

void registerDruMatchScreens();

}  // namespace tallyhorn
