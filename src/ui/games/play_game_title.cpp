/*
 * Shows the name of the current game as a plain label when fewer than two games are available, and
 * as a button with a menu of games otherwise. The shape is never patched in place: a pick or a
 * change in the installed or active system leads to rebuild(), which reads the selection afresh
 * and swaps the single content widget. A menu entry only stores the pick, and the title then
 * changes through the picked() signal. installPlayGameSelection() hooks the same selection into
 * the Play tabs.
 */
#include "ui/games/play_game_title.h"

#include "app/games/play_game_selection.h"
#include "app/shell/game_data_service.h"
#include "app/gamedata/game_data_loading.h"
#include "app/base/service_registry.h"
#include "core/games/game_tracking_rules.h"
#include "ui/base/app_root.h"
#include "ui/base/play_tab_root.h"
#include "ui/theme/text_style.h"

#include <QtGui/QActionGroup>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QToolButton>

namespace tallyhorn {
namespace {

// Gives an empty list and an empty id when no GameDataLoading is registered, so rebuild() still
// has arguments to work with.
std::pair<QStringList, QString> installedAndActive() {
    if (auto* gameData = ServiceRegistry::shared().find<GameDataLoading>()) return {gameData->installedSystemNames(), gameData->activeSystemId()};
    return {};
}

}  // namespace

PlayGameTitle::PlayGameTitle(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("playGameTitle"));
    layout_ = new QHBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    connect(&PlayGameSelection::picked(), &RxValueCellBase::changed, this, [this] { rebuild(); });
    // The service is optional: without it the title follows picks only. Passing this as context
    // ends the connections with the widget.
    if (auto* gameData = ServiceRegistry::shared().find<GameDataService>()) {
        connect(&gameData->gameSystems, &RxValueCellBase::changed, this, [this] { rebuild(); });
        connect(&gameData->activeGameSystemId, &RxValueCellBase::changed, this, [this] { rebuild(); });
    }
    rebuild();
}

QString PlayGameTitle::titleFor(const GameProfile& profile, bool several) { return QString::fromStdString(playGameTitle(profile, several)); }

// Reads the title back from whichever widget rebuild() made, taking off the arrow added for the
// button, so both shapes give the same text. Empty before any content exists.
QString PlayGameTitle::text() const {
    if (auto* label = qobject_cast<QLabel*>(content_)) return label->text();
    if (auto* button = qobject_cast<QToolButton*>(content_)) return button->text().remove(QStringLiteral(" \u25BE"));
    return {};
}

void PlayGameTitle::rebuild() {
    const auto [installed, active] = installedAndActive();
    const std::vector<GameProfile> games = PlayGameSelection::games(installed);
    const GameProfile current = PlayGameSelection::current(installed, active);
    const bool several = games.size() >= 2;
    const QString title = titleFor(current, several);
    // Deletion is deferred because a pick from the old button's own menu can lead here while its
    // action is still emitting triggered.
    if (content_) content_->deleteLater();
    if (!several) {
        auto* label = new QLabel(title);
        label->setObjectName(QStringLiteral("playGameTitleText"));
        TextStyle::apply(label, 17, QFont::DemiBold);
        label->setTextInteractionFlags(Qt::NoTextInteraction);
        label->setMinimumWidth(0);
        // Ignoring the width hint lets a narrow header squeeze the label instead of being forced
        // as wide as a long title.
        label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        content_ = label;
    } else {
        auto* button = new QToolButton;
        button->setObjectName(QStringLiteral("playGameSwitch"));
        button->setText(title + QStringLiteral(" \u25BE"));
        button->setToolTip(QStringLiteral("Switch game"));
        button->setPopupMode(QToolButton::InstantPopup);
        TextStyle::apply(button, 17, QFont::DemiBold);
        // The button owns the menu and the menu owns the group and entries, so deleting the old
        // button frees them all.
        auto* menu = new QMenu(button);
        auto* group = new QActionGroup(menu);
        for (const GameProfile& game : games) {
            const QString key = QString::fromUtf8(game.gameKey.data(), static_cast<int>(game.gameKey.size()));
            const QString name = game.gameKey == "wh40k" ? QStringLiteral("Warhammer 40,000")
                                                         : QString::fromUtf8(game.displayName.data(), static_cast<int>(game.displayName.size()));
            QAction* entry = menu->addAction(name);
            entry->setCheckable(true);
            entry->setChecked(game.gameKey == current.gameKey);
            entry->setData(key);
            group->addAction(entry);
            // The key is captured by value since the lambda outlives the loop. Using triggered,
            // not toggled, means setChecked above cannot cause a pick.
            connect(entry, &QAction::triggered, entry, [key] { PlayGameSelection::pick(key); });
        }
        button->setMenu(menu);
        content_ = button;
    }
    layout_->addWidget(content_, 1, Qt::AlignCenter);
}

void installPlayGameSelection() {
    PlayTabRoot::setSelection([](const QStringList& installed, const QString& active) { return PlayGameSelection::current(installed, active); });
    // Kept across calls so that a repeated install replaces the connection rather than rebuilding
    // each tab twice per pick. Disconnecting the initial empty handle does nothing.
    static QMetaObject::Connection followPick;
    QObject::disconnect(followPick);
    followPick = QObject::connect(&PlayGameSelection::picked(), &RxValueCellBase::changed, [] {
        if (AppRoot* root = AppRoot::current())
            for (PlayTabRoot* tab : root->findChildren<PlayTabRoot*>()) tab->rebuild();
    });
}

}  // namespace tallyhorn
