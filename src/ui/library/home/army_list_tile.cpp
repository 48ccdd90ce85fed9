/*
 * Shows one army list as a card with its name, points, second line and menu button, and turns
 * clicks, swipes, drags and menu choices into the callbacks in actions_. The card sits in a swipe
 * row, which sits in an arrow-navigation item. Mouse handling lives in one event filter installed
 * on the card and its children, with pressed_ and pressPos_ carrying a gesture from press to
 * release. Callbacks that may delete the tile are mostly put off to the event loop, so that they
 * do not run inside the tile's own event handling.
 */
#include "ui/library/home/army_list_tile.h"

#include "ui/drumvale/match/dru_list_record_badge.h"
#include "ui/drumvale/force/dru_force_sync_badge.h"

#include "ui/library/freeze/list_freeze_dialog.h"

#include "ui/theme/app_colors.h"
#include "ui/theme/app_icons.h"
#include "ui/theme/text_style.h"
#include "ui/widgets/arrow_nav.h"
#include "ui/widgets/swipe_row.h"

#include <QtCore/QDateTime>
#include <QtCore/QLocale>
#include <QtCore/QMimeData>
#include <QtCore/QTimer>
#include <QtGui/QContextMenuEvent>
#include <QtGui/QDrag>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

namespace tallyhorn {
namespace {

// Style sheets read eight digits as #AARRGGBB, so the alpha is kept: opaque red becomes
// "#ffff0000".
QString hex(const QColor& c) { return c.name(QColor::HexArgb); }

QLabel* line(const QString& text, double size, QWidget* parent, const QString& name) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setWordWrap(true);
    TextStyle::apply(label, size);
    return label;
}

}  // namespace

ArmyListTile::ArmyListTile(ArmyListMetadata list, Context context, Actions actions, const QString& key, QWidget* parent)
    : QWidget(parent), list_(std::move(list)), context_(std::move(context)), actions_(std::move(actions)) {
    setObjectName(key);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(8, 4, 8, 4);

    card_ = new QFrame();
    card_->setObjectName(QStringLiteral("listTileCard"));

    auto* row = new QHBoxLayout(card_);
    row->setContentsMargins(10, 8, 4, 8);
    // handle_ is set only here, so the event filter tests it for null before comparing.
    if (context_.enableReordering) {
        auto* handle = new QLabel(QStringLiteral("\u2261"), card_);
        handle->setObjectName(QStringLiteral("tileDragHandle"));
        handle->setCursor(Qt::OpenHandCursor);
        handle->setToolTip(QStringLiteral("Drag to reorder"));
        TextStyle::apply(handle, 28);
        row->addWidget(handle);
        handle_ = handle;
    }
    auto* column = new QVBoxLayout();
    column->setSpacing(2);
    auto* title = new QHBoxLayout();
    name_ = new QLabel(QString::fromStdString(list_.displayName()), card_);
    name_->setObjectName(QStringLiteral("tileName"));
    // A long name wraps: on one line it ran under the points chip at large text sizes.
    name_->setWordWrap(true);
    TextStyle::apply(name_, 16, QFont::Bold);
    title->addWidget(name_, 1);
    // Where a Drumvale list stands with its force; nothing for other lists.
    title->addWidget(new DruForceSyncBadge(list_.id, QString::fromStdString(list_.catalogue), AppColors::darkText(), card_));
    title->addWidget(new DruListRecordBadge(list_.id, card_));
    points_ = new QLabel(HomeListModel::pointsLabel(list_), card_);
    points_->setObjectName(QStringLiteral("tilePoints"));
    TextStyle::apply(points_, 11);
    // Level with the name's first line when the name wraps.
    title->addWidget(points_, 0, Qt::AlignTop);
    column->addLayout(title);
    secondLine_ = line(QString::fromStdString(HomeListModel::secondLine(list_, context_.showDetachmentsOn11eTiles)), 14,
                       card_, QStringLiteral("tileSecondLine"));
    column->addWidget(secondLine_);
    // This row is built once and not updated, which is why showList refuses a list whose frozen
    // state or time differs.
    if (list_.isFrozen()) {
        auto* frozen = new QHBoxLayout();
        frozen->setSpacing(4);
        QLabel* flake = line(QStringLiteral("\u2744"), 13, card_, QStringLiteral("tileFrozenIcon"));
        frozen->addWidget(flake);
        auto* badge = new FrozenBadge(list_.frozenAt, card_);
        badge->setObjectName(QStringLiteral("tileFrozen"));
        TextStyle::apply(badge, 13);
        frozen->addWidget(badge);
        frozen->addStretch(1);
        column->addLayout(frozen);
    }
    if (context_.tournamentName)
        column->addWidget(line(QStringLiteral("Tournament: ") + *context_.tournamentName, 13, card_,
                               QStringLiteral("tileTournament")));
    row->addLayout(column, 1);
    menuButton_ = new QToolButton(card_);
    menuButton_->setObjectName(QStringLiteral("tileMenu"));
    AppIcons::attach(menuButton_, QStringLiteral("dots-vertical"), [] { return AppColors::darkText(); }, QStringLiteral("\u22EE"));
    menuButton_->setAutoRaise(true);
    TextStyle::apply(menuButton_, 24);
    connect(menuButton_, &QToolButton::clicked, this, [this] { openMenu(menuButton_->geometry().bottomLeft()); });
    row->addWidget(menuButton_);

    // The card's controls exist before the swipe row is made: it watches them all.
    swipe_ = new SwipeRow(card_);
    SwipeRow::Action right{QStringLiteral("\u25C9"), AppColors::yourTurnStratagem(), {}};
    // The callback is looked up when the swipe happens and run from the event loop. With the tile
    // as the timer's context, the call is dropped if the tile is destroyed first.
    right.run = [this] {
        if (actions_.swipeRight) QTimer::singleShot(0, this, actions_.swipeRight);
    };
    swipe_->setRightAction(right);
    // A tournament tile gets no left action at all.
    if (!isTournamentTile()) {
        SwipeRow::Action left{QStringLiteral("\u2716"), AppColors::opponentTurnStratagem(), {}};
        left.run = [this] {
            if (actions_.swipeLeft) QTimer::singleShot(0, this, actions_.swipeLeft);
        };
        swipe_->setLeftAction(left);
    }
    auto* item = new ArrowNavItem(swipe_, 6, 0, this);
    item->setActivation([this] {
        if (actions_.open) actions_.open();
    });
    outer->addWidget(item);

    card_->installEventFilter(this);
    // Covers the children that exist now, at every depth; a widget added to the card later would
    // need the filter installed separately.
    for (QWidget* child : card_->findChildren<QWidget*>()) child->installEventFilter(this);
}

// Updates the tile in place, or returns false and changes nothing. The id, catalogue and frozen
// time were handed to the badges at construction, so a difference in any of them calls for a new
// tile. The tournament name belongs to the context and is not refreshed here.
bool ArmyListTile::showList(const ArmyListMetadata& list) {
    if (list.id != list_.id || list.catalogue != list_.catalogue || list.isFrozen() != list_.isFrozen() ||
        list.frozenAt != list_.frozenAt)
        return false;
    list_ = list;
    // Leaves an unchanged label alone, which spares the layout work of setting its text again.
    const auto set = [](QLabel* label, const QString& text) {
        if (label->text() != text) label->setText(text);
    };
    set(name_, QString::fromStdString(list_.displayName()));
    set(points_, HomeListModel::pointsLabel(list_));
    set(secondLine_, QString::fromStdString(HomeListModel::secondLine(list_, context_.showDetachmentsOn11eTiles)));
    return true;
}

// The tile does not apply this sheet itself. The selectors depend on the object names
// "listTileCard" and "tilePoints", so renaming either loses its styling. The button's transparent
// 2px border reserves the room for the focus border, so gaining focus does not shift anything.
QString ArmyListTile::styleSheet() {
    return QStringLiteral("QFrame#listTileCard { background: %1; border: 1px solid %2; border-bottom: 2px solid %4; "
                          "border-radius: 6px; }"
                          "QFrame#listTileCard QLabel { color: %3; background: transparent; border: none; }"
                          "QFrame#listTileCard QToolButton { color: %3; background: transparent; border: 2px solid transparent; "
                          "border-radius: 6px; }"
                          "QFrame#listTileCard QToolButton:focus { border-color: %3; }"
                          "QFrame#listTileCard QLabel#tilePoints { background: %5; border-radius: 4px; padding: 2px 6px; }")
        .arg(hex(AppColors::listItemBackground()), hex(AppColors::listItemBorder()), hex(AppColors::darkText()),
             hex(AppColors::lightShadowColor()), hex(AppColors::pointsBackgroundAlt()));
}

std::vector<HomeMenuItem> ArmyListTile::menuItems() const {
    return HomeListModel::menuItems(list_, context_.folder.id, isTournamentTile());
}

// Takes a point in the tile's own coordinates. popup does not block, so the menu is returned while
// still open and the choice arrives later through choose.
QMenu* ArmyListTile::openMenu(const QPoint& at) {
    if (menu_) menu_->deleteLater();
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("tileMenuPopup"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setStyleSheet(QStringLiteral("QMenu { background: %1; color: %2; } QMenu::item { min-height: 48px; padding: 0 16px; }")
                            .arg(hex(AppColors::modalBackground()), hex(AppColors::primaryText())));
    for (const HomeMenuItem& entry : menuItems()) {
        QAction* action = menu->addAction(entry.label);
        action->setData(entry.value);
        action->setFont(TextStyle::font(14, QFont::Medium));
        // Only the object name marks a dimmed entry; it stays enabled and can still be chosen.
        if (entry.dimmed) action->setObjectName(QStringLiteral("dimmed"));
        // Copied because the entry belongs to a temporary vector that is gone when the action
        // fires.
        const QString value = entry.value;
        connect(action, &QAction::triggered, this, [this, value] { choose(value); });
    }
    menu_ = menu;
    menu->popup(mapToGlobal(at));
    return menu;
}

void ArmyListTile::choose(const QString& value) {
    // The action may rebuild the section and so delete this tile: run it after the event.
    if (!actions_.menu) return;
    // The closure carries its own copy of the callback, so running it does not rely on the tile's
    // member. If the tile is destroyed before the timer fires, the choice is dropped.
    auto run = actions_.menu;
    QTimer::singleShot(0, this, [run, value] { run(value); });
}

QString ArmyListTile::nameText() const { return name_->text(); }
QString ArmyListTile::secondLineText() const { return secondLine_->text(); }
QString ArmyListTile::pointsText() const { return points_->text(); }

// Returning true consumes an event, and the breaks pass it on to the widget itself. A mouse event
// that a child ignores travels on to its parent, where this filter sees it again, so the cases
// must bear being run twice for one event.
bool ArmyListTile::eventFilter(QObject* watched, QEvent* event) {
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget) return QWidget::eventFilter(watched, event);
    const bool onHandle = handle_ && widget == handle_;
    switch (event->type()) {
    case QEvent::ContextMenu: {
        // The event's own position is relative to the watched child, so the global one is mapped
        // to the tile.
        auto* e = static_cast<QContextMenuEvent*>(event);
        openMenu(mapFromGlobal(e->globalPos()));
        return true;
    }
    case QEvent::MouseButtonPress: {
        auto* e = static_cast<QMouseEvent*>(event);
        if (e->button() != Qt::LeftButton) break;
        pressed_ = true;
        pressPos_ = e->globalPosition().toPoint();
        if (onHandle) return true;  // the handle drags the tile, never swipes it
        break;
    }
    case QEvent::MouseMove: {
        if (!onHandle || !pressed_) break;
        auto* e = static_cast<QMouseEvent*>(event);
        // Movement below the platform's drag distance is swallowed. With a distance of 10, going
        // from (100,100) to (104,103) adds up to 7 and does nothing, while (106,105) adds up to 11
        // and starts the drag.
        if ((e->globalPosition().toPoint() - pressPos_).manhattanLength() < QApplication::startDragDistance()) return true;
        // Cleared before the drag, so further moves cannot start a second one.
        pressed_ = false;
        if (actions_.dragStarted) actions_.dragStarted();
        auto* drag = new QDrag(this);
        auto* mime = new QMimeData();
        mime->setData(QStringLiteral("application/x-tallyhorn-list-id"), QByteArray::fromStdString(list_.id));
        drag->setMimeData(mime);
        drag->setPixmap(card_->grab());
        // Blocks in a nested event loop until the drop. Nothing of the tile is read afterwards.
        drag->exec(Qt::MoveAction);
        return true;
    }
    case QEvent::MouseButtonRelease: {
        auto* e = static_cast<QMouseEvent*>(event);
        if (!pressed_ || e->button() != Qt::LeftButton) break;
        // Clearing the flag at the first release makes a click open the list once, even when the
        // same event reaches the card after a label.
        pressed_ = false;
        if (onHandle) return true;
        // The menu button handles its own click, so its release must not open the list as well.
        if (widget == menuButton_) break;
        // A release at or beyond the drag distance is treated as a swipe and not as a click, by
        // the same sum of horizontal and vertical distance as above.
        const bool moved =
            (e->globalPosition().toPoint() - pressPos_).manhattanLength() >= QApplication::startDragDistance();
        if (!moved && actions_.open) {
            // Opening waits for the event loop too, so this filter has returned before the
            // callback runs.
            auto open = actions_.open;
            QTimer::singleShot(0, this, open);
        }
        break;
    }
    default: break;
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace tallyhorn
