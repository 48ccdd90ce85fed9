#pragma once

#include "app/lists/folder.h"
#include "core/roster/army_list_metadata.h"
#include "ui/library/home/home_list_model.h"

#include <QtCore/QPointer>
#include <QtWidgets/QFrame>

#include <functional>
#include <optional>
#include <vector>

class QLabel;
class QMenu;
class QToolButton;

namespace tallyhorn {

class SwipeRow;

// One saved list on the home screen: the name, the second line, the points chip, the frozen and
// tournament lines, the menu (button and right click), a tap that opens the list and the two
// swipes. It holds no state beyond what it was built from; a change of the list's details is
// shown in place.
class ArmyListTile : public QWidget {
    Q_OBJECT
public:
    struct Context {
        Folder folder;                          // the section it is shown in
        bool enableReordering = false;          // a drag handle leads the tile (user folders)
        std::optional<QString> tournamentName;  // a tournament tile
        bool showDetachmentsOn11eTiles = false;
    };
    // What a tile asks of its screen.
    struct Actions {
        std::function<void(const QString& value)> menu;  // a menu value was chosen
        std::function<void()> open;                      // tapped
        std::function<void()> swipeRight;                // the "view" action
        std::function<void()> swipeLeft;                 // the delete question
        std::function<void()> dragStarted;               // the handle started a drag
    };

    ArmyListTile(ArmyListMetadata list, Context context, Actions actions, const QString& key, QWidget* parent = nullptr);

    // The tiles' look, set once on the widget that holds them (one style sheet per tile is slow).
    static QString styleSheet();

    const ArmyListMetadata& list() const { return list_; }
    // Shows the list's details as they are now, in place: false (nothing changed) when the tile
    // would be built otherwise (another list, catalogue or frozen state).
    bool showList(const ArmyListMetadata& list);
    const Context& context() const { return context_; }
    bool isTournamentTile() const { return context_.tournamentName.has_value(); }
    // The menu as it would open now (values and labels).
    std::vector<HomeMenuItem> menuItems() const;
    // Opens the menu at a point of the tile (also what the menu button and a right click do).
    QMenu* openMenu(const QPoint& at);
    // Runs a menu value as if it had been chosen.
    void choose(const QString& value);
    SwipeRow* swipeRow() const { return swipe_; }
    QString nameText() const;
    QString secondLineText() const;
    QString pointsText() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    ArmyListMetadata list_;
    Context context_;
    Actions actions_;
    SwipeRow* swipe_ = nullptr;
    QFrame* card_ = nullptr;
    QLabel* name_ = nullptr;
    QLabel* secondLine_ = nullptr;
    QLabel* points_ = nullptr;
    QToolButton* menuButton_ = nullptr;
    QWidget* handle_ = nullptr;
    QPointer<QMenu> menu_;
    bool pressed_ = false;
    QPoint pressPos_;
};

}  // namespace tallyhorn
