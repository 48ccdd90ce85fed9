/*
 * Shows the Reference tab's title as plain text or, when there are games to choose from, as a
 * button with a menu of them. Both widgets are built once; rebuild() gives them the same text,
 * shows one and hides the other, and refills the menu. A menu entry leads to choose(), which only
 * changes the shared ReferenceGameSelection. The title follows through the change signals
 * connected in the constructor, so a pick made elsewhere updates it in the same way.
 */
#include "ui/reference/reference_game_title.h"

#include "app/reference/reference_game_selection.h"
#include "app/reference/reference_source_resolver.h"
#include "app/shell/game_data_service.h"
#include "app/gamedata/game_data_loading.h"
#include "app/base/service_registry.h"
#include "app/util/qt_text.h"
#include "core/reference/edition_reference_source.h"
#include "ui/theme/app_colors.h"
#include "ui/theme/app_icons.h"
#include "ui/theme/text_style.h"

#include <QtGui/QActionGroup>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QToolButton>

namespace tallyhorn {

ReferenceGameTitle::ReferenceGameTitle(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("referenceGameTitle"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    label_ = new QLabel(this);
    label_->setObjectName(QStringLiteral("referenceGameTitleText"));
    label_->setTextFormat(Qt::PlainText);
    TextStyle::apply(label_, 18, QFont::DemiBold);
    layout->addWidget(label_);
    button_ = new QToolButton(this);
    button_->setObjectName(QStringLiteral("referenceGameTitleMenu"));
    // The whole button opens the menu; it has no click action of its own.
    button_->setPopupMode(QToolButton::InstantPopup);
    button_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button_->setLayoutDirection(Qt::RightToLeft);  // the arrow after the text
    TextStyle::apply(button_, 18, QFont::DemiBold);
    // setMenu() takes no ownership, so the button is made the menu's parent. rebuild() fetches the
    // menu from the button without a check, so it must be set before the first rebuild.
    button_->setMenu(new QMenu(button_));
    // In the text colour of the moment: drawn again on a palette switch.
    AppIcons::follow(button_, QStringLiteral("arrow_drop_down"), [] { return AppColors::primaryText(); },
                     [button = button_](const QIcon& arrow) { button->setIcon(arrow); });
    // The arrow is the button's icon, so the style's own menu indicator is hidden to avoid a
    // second one.
    button_->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0; }"));
    layout->addWidget(button_);

    connect(&ReferenceGameSelection::picked(), &RxValueCellBase::changed, this, [this] { rebuild(); });
    // Looked up once: if the service is not registered by now, only picks refresh the title, not
    // changes of the active or installed games.
    if (auto* gameData = ServiceRegistry::shared().find<GameDataService>()) {
        connect(&gameData->activeGameSystemId, &RxValueCellBase::changed, this, [this] { rebuild(); });
        connect(&gameData->gameSystems, &RxValueCellBase::changed, this, [this] { rebuild(); });
    }
    rebuild();
}

QString ReferenceGameTitle::titleText() {
    const EditionReferenceSource source = ReferenceSourceResolver::forReferenceTab();
    const GameProfile profile = source.profile();
    // Other games by their name: the short badge text ("Dru") means nothing as a title.
    const std::string_view word = profile.isWh40k() ? source.edition.label : profile.displayName;
    // Without a name the title is the bare word, with no trailing space.
    if (word.empty()) return QStringLiteral("Reference");
    return QStringLiteral("Reference ") + toQString(word);
}

// Compares the sources' cache keys, not the ids, so two ids that resolve to the same source count
// as the same game. Without a loading service "wh40k-10e" stands in as the active game.
void ReferenceGameTitle::choose(const QString& systemId) {
    const auto* gameData = ServiceRegistry::shared().find<GameDataLoading>();
    const std::string active = gameData ? toStdString(gameData->activeSystemId()) : std::string("wh40k-10e");
    if (EditionReferenceSource::forSystemId(toStdString(systemId)).cacheKey() == EditionReferenceSource::forSystemId(active).cacheKey())
        ReferenceGameSelection::clear();
    else
        ReferenceGameSelection::pick(systemId);
}

QString ReferenceGameTitle::text() const { return hasMenu() ? button_->text() : label_->text(); }
// Asks isHidden(), not isVisible(): the latter is also false while a parent is not yet shown, and
// text() would then read the wrong widget.
bool ReferenceGameTitle::hasMenu() const { return !button_->isHidden(); }

void ReferenceGameTitle::rebuild() {
    const QString title = titleText();
    const auto* gameData = ServiceRegistry::shared().find<GameDataLoading>();
    const QStringList installed = gameData ? gameData->installedSystemNames() : QStringList();
    const auto choices = ReferenceGameSelection::choices(installed);
    label_->setText(title);
    button_->setText(title);
    label_->setVisible(choices.empty());
    button_->setVisible(!choices.empty());
    QMenu* menu = button_->menu();
    // Emptied before the early return, so no entries of an earlier set of games stay behind the
    // hidden button.
    menu->clear();
    if (choices.empty()) return;
    button_->setToolTip(ReferenceGameSelection::picked().value().isEmpty() ? QStringLiteral("Switch game")
                                                                         : QStringLiteral("Switch game (following your pick)"));
    const std::string current = ReferenceSourceResolver::forReferenceTab().cacheKey();
    auto* group = new QActionGroup(menu);
    group->setExclusive(true);
    for (const ReferenceGameChoice& choice : choices) {
        QAction* action = menu->addAction(toQString(choice.label));
        action->setCheckable(true);
        // Marked by cache key, the same comparison choose() makes, so the mark and the effect of a
        // pick agree.
        action->setChecked(choice.key == current);
        action->setData(toQString(choice.systemId));
        group->addAction(action);
        // Copied into the lambda, because the choices are local and gone by the time an entry is
        // triggered.
        const QString id = toQString(choice.systemId);
        connect(action, &QAction::triggered, this, [id] { choose(id); });
    }
}

}  // namespace tallyhorn
