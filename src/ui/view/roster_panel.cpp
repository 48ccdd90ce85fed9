#include "ui/view/roster_panel.h"

#include <QtCore/QTimer>
#include <QtGui/QWindow>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialog>
#include <QtWidgets/QFrame>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QVBoxLayout>

#include <exception>
#include <utility>

#include "app/base/service_registry.h"
#include "app/lists/list_lifecycle.h"
#include "app/reference/catalogue_reference_provider.h"
#include "app/reference/reference_service.h"
#include "app/reference/reference_source_resolver.h"
#include "app/shell/edit_pipeline.h"
#include "app/shell/edit_session.h"
#include "app/shell/game_data_service.h"
#include "app/shell/list_document.h"
#include "app/sync/list_sync_service.h"
#include "app/util/error_text.h"
#include "app/util/qt_text.h"
#include "app/view/roster_view_state.h"
#include "core/edit/detail_edits.h"
#include "core/gamedata/game_profiles.h"
#include "core/reference/datasheet_sections.h"
#include "core/reference/edition_reference_source.h"
#include "core/roster/army_list.h"
#include "core/roster/force.h"
#include "core/roster/installed_system_key.h"
#include "core/roster/selection.h"
#include "core/rules/cost_names.h"
#include "core/rules/cost_service.h"
#include "core/rules/rules_state.h"
#include "core/util/log.h"
#include "core/util/text_utils.h"
#include "core/view/profile_grouping.h"
#include "core/view/roster_panel_model.h"
#include "ui/base/app_snackbar.h"
#include "ui/base/navigation_service.h"
#include "ui/dice/mathhammer_arguments.h"
#include "ui/drumvale/style/dru_style.h"
#include "ui/reference/open_list_reference.h"
#include "ui/reference/reference_panes.h"
#include "ui/theme/app_theme.h"
#include "ui/view/roster_panel_builder.h"
#include "ui/widgets/arrow_nav.h"
#include "ui/widgets/bottom_sheet.h"
#include "ui/widgets/pending_layouts.h"
#include "ui/widgets/ui_utils.h"

namespace tallyhorn {

namespace {

// Lays out now what a click changed in the window, before its frame. Left to the loop, the tiles
// below an opened tile moved, and the datasheet page the tab shows for it took its final width,
// only after a first paint: the window painted them all again. A scroll area whose range changed
// shows or hides its bar on a queued call; made now, what it scrolls is laid out beside the bar
// it keeps. A widget made by the click asks to be polished on a posted request, and one shown
// asks for its paint on one: both waited behind the frame, the polish changed the sizes of the
// chips (a second layout and frame) and the paints drew the new widgets again in a frame of
// their own. Rounds run until one delivers nothing (bounded, as a layout may ask forever).
class FrameWorkCount : public QObject {
public:
    int delivered = 0;
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
        case QEvent::LayoutRequest:
        case QEvent::PolishRequest:
        case QEvent::UpdateLater:
            ++delivered;
            break;
        case QEvent::MetaCall:
            if (qobject_cast<QAbstractScrollArea*>(watched)) ++delivered;
            break;
        default:
            break;
        }
        return false;
    }
};

// The shown scroll areas under the widget, found without entering hidden widgets: the kept
// datasheet pages are hidden, thousands of widgets each.
std::vector<QScrollArea*> shownScrollAreas(QWidget* top) {
    std::vector<QScrollArea*> found;
    std::vector<QWidget*> pending{top};
    while (!pending.empty()) {
        QWidget* w = pending.back();
        pending.pop_back();
        if (auto* area = qobject_cast<QScrollArea*>(w)) found.push_back(area);
        for (QObject* child : w->children())
            if (child->isWidgetType() && !static_cast<QWidget*>(child)->isHidden())
                pending.push_back(static_cast<QWidget*>(child));
    }
    return found;
}

void layOutBeforeFrame(QWidget* window) {
    if (!window) return;
    FrameWorkCount count;
    QCoreApplication::instance()->installEventFilter(&count);
    for (int round = 0; round < 16; ++round) {
        const int before = count.delivered;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::PolishRequest);
        deliverPendingLayouts(/*alsoDeferredPaints=*/false);
        for (QScrollArea* area : shownScrollAreas(window)) QCoreApplication::sendPostedEvents(area, QEvent::MetaCall);
        deliverPendingLayouts(/*alsoDeferredPaints=*/true);
        if (count.delivered == before) break;
    }
    QCoreApplication::instance()->removeEventFilter(&count);
}

}  // namespace

RosterPanel::RosterPanel(Inputs inputs, QWidget* parent) : QWidget(parent), inputs_(std::move(inputs)) {
    setObjectName(QStringLiteral("rosterPanel"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    nav_ = new ArrowNavList(this);
    auto* navLayout = new QVBoxLayout(nav_);
    navLayout->setContentsMargins(0, 0, 0, 0);
    scroll_ = new QScrollArea(nav_);
    scroll_->setObjectName(QStringLiteral("rosterPanelScroll"));
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    navLayout->addWidget(scroll_);
    outer->addWidget(nav_);
    // The bodies made ahead and never shown are made again rather than restyled: once the player
    // comes back to the list (a switch is made elsewhere, or looked at where it was made).
    AppTheme::beforeRestyle(this, [this] {
        waitForPlayer();
        if (!content_) return;
        for (QWidget* body : content_->findChildren<QWidget*>(QStringLiteral("unitTileBody")))
            if (body->isHidden()) delete body;
    });
    followChanges();
    followDatasheetTab();
    rebuild();
}

std::shared_ptr<ArmyList> RosterPanel::shownList() const {
    if (inputs_.document && !inputs_.document->isDeleted())
        if (auto open = inputs_.document->list()) return open;
    return inputs_.armyList;
}

void RosterPanel::followChanges() {
    disconnect(changeFollow_);
    session_ = nullptr;
    if (inputs_.document) {
        changeFollow_ = connect(inputs_.document.get(), &ListDocument::changed, this,
                                [this](const EditChange& change) { followChange(change); });
        return;
    }
    if (EditPipeline* p = pipeline()) {
        session_ = &p->documents().editorSession();
        changeFollow_ = connect(session_, &EditSession::changed, this, [this](const EditChange& change) { followChange(change); });
    }
}

const Selection* RosterPanel::resolve(const TileRef& ref) const {
    if (ref.combined) return ref.combined.get();
    ArmyList* list = shownList().get();
    return list && !ref.id.empty() ? RosterPanelModel::findSelectionInArmyList(*list, ref.id) : nullptr;
}

void RosterPanel::followChange(const EditChange& change) {
    if (!inputs_.state) return;
    const bool underEdit = content_ && (inputs_.document ? shownList() != nullptr
                                                         : session_ && inputs_.armyList && session_->list() == inputs_.armyList);
    const RosterPanelModel::ChangeReach reach = RosterPanelModel::changeReach(change, underEdit);
    using Kind = RosterPanelModel::ChangeReach::Kind;
    if (reach.kind == Kind::nothing) return;
    if (reach.kind == Kind::rebuild) {
        rebuild();
        return;
    }
    RosterPanelBuilder builder(*this, static_cast<RosterPanelBuilder::Content*>(content_));
    const bool redrawn = !(reach.categoriesMayMove && !builder.showsSameCategories()) &&
                         (!reach.listCards || builder.redrawListCards()) && (reach.units.empty() || builder.redrawUnits(reach.units)) &&
                         (!reach.categoryPoints || builder.redrawCategoryPoints());
    if (!redrawn) {
        rebuild();
        return;
    }
    ++redraws_;
}

RosterPanel::~RosterPanel() { *alive_ = false; }

void RosterPanel::setInputs(Inputs inputs) {
    const bool sameDocument = inputs.document == inputs_.document;
    const bool sameFollow = inputs.datasheetFollow == inputs_.datasheetFollow;
    inputs_ = std::move(inputs);
    if (!sameDocument || !changeFollow_) followChanges();
    if (!sameFollow) followDatasheetTab();
    rebuild();
}

RosterViewSide& RosterPanel::side() const { return inputs_.state->side(inputs_.isOpponent); }

void RosterPanel::rebuild() {
    if (!inputs_.state) return;
    ++builds_;
    const int scrollY = scroll_->verticalScrollBar()->value();
    // The focused unit tile comes back focused, so keyboard users keep their place.
    QString focusedId;
    for (QWidget* w = QApplication::focusWidget(); w && content_; w = w->parentWidget())
        if (w->objectName() == QLatin1String("unitNavItem")) {
            focusedId = w->property("selectionId").toString();
            break;
        }
    const ArmyList* shown = shownList().get();
    const bool drumvale = shown && druStyled(shown->gameSystemId);
    auto* content = RosterPanelBuilder::newContent(drumvale);
    // The bodies made ahead are laid out again at the tiles' new width.
    content->widthChanged = [panel = QPointer<RosterPanel>(this)] {
        if (panel) panel->prepareBodiesLater(true);
    };
    RosterPanelBuilder(*this, content).build();
    if (QWidget* old = scroll_->takeWidget()) {
        // The old content may hold the button whose click led here.
        old->hide();
        old->deleteLater();
    }
    content_ = content;
    scroll_->setWidget(RosterPanelBuilder::scrolled(content, drumvale));
    inputs_.state->grouping.sweep();
    content->adjustSize();
    scroll_->verticalScrollBar()->setValue(scrollY);
    QTimer::singleShot(0, this, [this, scrollY, alive = alive_] {
        if (*alive) scroll_->verticalScrollBar()->setValue(scrollY);
    });
    if (!focusedId.isEmpty())
        for (auto* item : content->findChildren<ArrowNavItem*>(QStringLiteral("unitNavItem")))
            if (item->property("selectionId").toString() == focusedId) item->focusRow(true);
    emit rebuilt();
}

bool RosterPanel::isTrackingActive() const {
    GameTrackingHooks* t = inputs_.state ? inputs_.state->tracking : nullptr;
    return t && t->advancedCaptureActiveFor(inputs_.listId, inputs_.opponentKey);
}

namespace {

// Styles a closed tile's hidden body and lays it out at the width the tile gives it, where it
// will stand: its show then lays out only the tile and what holds it. False when it was so already.
bool fitHiddenBody(QWidget* tile, QWidget* body) {
    QLayout* tileLayout = tile->layout();
    if (!tileLayout || !body->isHidden() || !body->layout()) return false;
    const QRect room = tile->contentsRect().marginsRemoved(tileLayout->contentsMargins());
    if (room.width() <= 0 || (body->testAttribute(Qt::WA_WState_Polished) && body->width() == room.width())) return false;
    body->ensurePolished();
    const int height = body->hasHeightForWidth() ? body->heightForWidth(room.width()) : body->sizeHint().height();
    body->setGeometry(room.left(), room.bottom() + 1, room.width(), std::max(0, height));
    body->layout()->activate();
    return true;
}

// What a hidden body's making queued for its widgets (a layout, a polish) is done or waits for its
// show: left queued, each is one more turn of the event loop with nothing to do.
void dropQueuedWork(QWidget* body) {
    QList<QWidget*> widgets = body->findChildren<QWidget*>();
    widgets.prepend(body);
    for (QWidget* w : widgets) {
        QCoreApplication::removePostedEvents(w, QEvent::LayoutRequest);
        QCoreApplication::removePostedEvents(w, QEvent::PolishRequest);
    }
}

}  // namespace

namespace {

// The faction its datasheet page searches first.
std::string unitFactionName(const Unit& unit) {
    return unit.data ? datasheet::textOf(datasheet::member(unit.data.get(), "factionName")).value_or(std::string()) : std::string();
}

}  // namespace

void RosterPanel::prepareBodiesLater(bool fromTheTop) {
    if (auto* content = static_cast<RosterPanelBuilder::Content*>(content_); content && fromTheTop) {
        content->nextBody = 0;
        content->nextPage = 0;
    }
    if (bodiesQueued_ || waitForPlayer_) return;
    bodiesQueued_ = true;
    QTimer::singleShot(0, this, [this] {
        bodiesQueued_ = false;
        prepareNextBody();
    });
}

void RosterPanel::prepareNextBody() {
    auto* content = static_cast<RosterPanelBuilder::Content*>(content_);
    // A panel out of view prepares nothing; its show starts again from the top.
    if (!content || !isVisible() || waitForPlayer_) return;
    // The tiles stand where the panel's last change put them.
    deliverPendingLayouts(/*alsoDeferredPaints=*/false);
    auto& closed = content->closedTiles;
    while (content->nextBody < closed.size()) {
        const RosterPanelBuilder::Content::ClosedTile& next = closed[content->nextBody++];
        if (!next.tile || !next.tile->isVisible()) continue;
        QWidget* tileWidget = next.tile;
        const bool made = tileWidget->findChild<QWidget*>(QStringLiteral("unitTileBody"), Qt::FindDirectChildrenOnly) != nullptr;
        QWidget* body = next.body();
        const bool fitted = fitHiddenBody(tileWidget, body);
        if (fitted || !made) dropQueuedWork(body);
        // One body made or laid out again a turn of the event loop: a click waits for one at most.
        if (fitted || !made) break;
    }
    if (content->nextBody < closed.size()) {
        prepareBodiesLater();
        return;
    }
    // Once per tile of the build: the details stay kept by the reference while its data lives.
    if (content->nextDatasheet < content->datasheetTiles.size()) {
        if (const Selection* tile = resolve(content->datasheetTiles[content->nextDatasheet++])) prepareDatasheetOf(*tile);
        prepareBodiesLater();
        return;
    }
    DatasheetFollow* follow = inputs_.datasheetFollow;
    if (content->nextPage < content->datasheetTiles.size() && follow && follow->inView() && hasReference()) {
        const Selection* tile = resolve(content->datasheetTiles[content->nextPage++]);
        if (tile && RosterPanelModel::forceOf(shownList().get(), tile->id)) navigateToReference(*tile, follow, true).detach();
        prepareBodiesLater();
    }
}

void RosterPanel::followDatasheetTab() {
    disconnect(pagesWanted_);
    if (!inputs_.datasheetFollow) return;
    pagesWanted_ = connect(inputs_.datasheetFollow, &DatasheetFollow::pagesWanted, this, [this] {
        if (auto* content = static_cast<RosterPanelBuilder::Content*>(content_)) content->nextPage = 0;
        prepareBodiesLater();
    });
}

void RosterPanel::prepareDatasheetOf(const Selection& tile) {
    ArmyList* list = shownList().get();
    const Force* force = list ? RosterPanelModel::forceOf(list, tile.id) : nullptr;
    if (!force || !hasReference() || installedSystemKey(*list).empty()) return;
    const Selection* target = RosterPanelModel::referenceTarget(tile, *force, side().killedUnitIds, inputs_.state->grouping);
    const std::string entryId = RosterPanelModel::referenceEntryId(*target);
    if (entryId.empty()) return;
    // What the click reads: the installed catalogues' reference of the list, its catalogue the
    // one in memory. A catalogue not in memory is left to the click, which loads it.
    const std::shared_ptr<CatalogueReferenceProvider> provider = openListReference(gameData(), *list);
    if (const std::optional<Unit> unit = provider->loadedUnit(entryId, list->catalogue))
        provider->prepareUnitDetails(unit->id, unitFactionName(*unit));
}

namespace {

// The player's next pointer move, press, wheel turn or key in the panel's window.
class PlayerBack : public QObject {
public:
    PlayerBack(QWidget* panel, std::function<void()> back) : QObject(panel), panel_(panel), back_(std::move(back)) {
        QCoreApplication::instance()->installEventFilter(this);
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
        const QEvent::Type t = event->type();
        if (t != QEvent::MouseMove && t != QEvent::MouseButtonPress && t != QEvent::Wheel && t != QEvent::KeyPress) return false;
        QWidget* window = panel_->window();
        const bool ours = watched->isWidgetType() ? static_cast<QWidget*>(watched)->window() == window
                                                  : watched->isWindowType() && watched == window->windowHandle();
        if (!ours || !back_) return false;
        QCoreApplication::instance()->removeEventFilter(this);
        std::exchange(back_, {})();
        deleteLater();
        return false;
    }

private:
    QWidget* panel_;
    std::function<void()> back_;
};

}  // namespace

void RosterPanel::waitForPlayer() {
    if (std::exchange(waitForPlayer_, true)) return;
    playerBack_ = new PlayerBack(this, [this] {
        waitForPlayer_ = false;
        prepareBodiesLater(true);
    });
}

void RosterPanel::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Shown again (after a switch made on another screen): the player is back.
    delete playerBack_;
    waitForPlayer_ = false;
    prepareBodiesLater(true);
}


void RosterPanel::refreshOverlay() {
    if (inputs_.onOverlayUpdate) inputs_.onOverlayUpdate();
}

void RosterPanel::onTileToggled(const Selection& tile, bool expanded) {
    inputs_.state->expandedUnits[tile.id] = expanded;
    refreshOverlay();
    // With the datasheet pane in view, it follows the tile last opened or closed.
    DatasheetFollow* follow = inputs_.datasheetFollow;
    if (follow && follow->inView() && hasReference() && RosterPanelModel::forceOf(shownList().get(), tile.id))
        navigateToReference(tile, follow).detach();
    layOutBeforeFrame(window());
}

bool RosterPanel::hasReference() const {
    const ArmyList* list = shownList().get();
    return EditionReferenceSource::forSystemId(list ? list->gameSystemId : std::string()).isAvailable();
}

Future<void> RosterPanel::navigateToReference(const Selection& tile, DatasheetFollow* follow, bool ahead) {
    ArmyList* list = shownList().get();
    const Force* force = RosterPanelModel::forceOf(list, tile.id);
    if (!list || !force) co_return;
    const Selection* target = RosterPanelModel::referenceTarget(tile, *force, side().killedUnitIds, inputs_.state->grouping);
    const std::string name = target->name, tileId = tile.id;
    const std::string entryId = RosterPanelModel::referenceEntryId(*target);
    if (!referenceService_) referenceService_ = std::make_shared<ReferenceService>(inputs_.referenceProvider);
    std::shared_ptr<bool> alive = alive_;
    QPointer<DatasheetFollow> followed(follow);
    std::exception_ptr failure;
    try {
        Future<std::optional<QVariant>> finding = listUnitReferenceArgument(gameData(), *list, name, entryId, referenceService_);
        const std::optional<QVariant> found = co_await finding;
        if (!*alive) co_return;
        if (!found) {
            if (!ahead) AppSnackbar::error(QString(), QStringLiteral("No reference found for ") + toQString(name));
            co_return;
        }
        const QVariant& argument = *found;
        if (follow || ahead) {
            if (followed && followed->inView()) {
                if (ahead) followed->preparePage(QStringLiteral("/reference-unit"), argument);
                else followed->showPage(QStringLiteral("/reference-unit"), argument, true, toQString(tileId));
            }
            co_return;
        }
        if (auto opened = NavigationService::toNamed(QStringLiteral("/reference-unit"), argument)) opened->detach();
        if (*alive && inputs_.datasheetFollow && inputs_.datasheetFollow->inView()) inputs_.datasheetFollow->markShown(toQString(tileId));
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    if (ahead) co_return;
    Log::error("[Reference] Error navigating to reference: " + describeError(failure));
    Log::error("[Reference] Stack trace: (not recorded)");
    if (*alive) AppSnackbar::error(QString(), QStringLiteral("Error loading reference"));
}

const Future<PrimaryMissionData>& RosterPanel::primaryMissionLoad() {
    if (!primaryMissionLoad_) {
        if (inputs_.primaryMissions) {
            primaryMissionLoad_ = std::make_unique<Future<PrimaryMissionData>>(inputs_.primaryMissions());
        } else {
            const auto provider = ReferenceSourceResolver::providerOf(EditionReferenceSource::forEdition(Edition::eleventh()));
            primaryMissionLoad_ = std::make_unique<Future<PrimaryMissionData>>(provider->getPrimaryMissionData());
        }
        if (!primaryMissionLoad_->isReady()) {
            QPointer<RosterPanel> self(this);
            primaryMissionLoad_->onFinished([self] {
                if (self) self->rebuild();
            });
        }
    }
    return *primaryMissionLoad_;
}

void RosterPanel::describeTerm(const std::string& term) {
    const ArmyList* list = shownList().get();
    if (!list) return;
    std::function<Future<std::optional<RuleContainer>>(std::string)> lookup = inputs_.termDescriptions;
    if (!lookup) {
        // Only a reference made from the game's own data describes its terms; the game system
        // it reads is the one in memory for the list.
        if (EditionReferenceSource::forSystemId(installedSystemKey(*list)).kind() != ReferenceKind::catalogueDerived) return;
        auto provider = openListReference(gameData(), *list);
        lookup = [provider](std::string t) { return provider->describeTerm(std::move(t)); };
    }
    Future<std::optional<RuleContainer>> found = lookup(term);
    QPointer<RosterPanel> self(this);
    found.onFinished([self, found, term] {
        std::optional<RuleContainer> rule;
        try {
            rule = found.result();
        } catch (const std::exception& e) {
            Log::warning("[Reference] Term description of " + term + " failed: " + e.what());
            return;
        }
        if (!rule || !self || !self->isVisible()) return;
        QDialog* dialog = UIUtils::showRuleDialog(self->window(), toQString(rule->text), toQString(rule->title.empty() ? term : rule->title));
        if (dialog) dialog->setObjectName(QStringLiteral("termDescriptionDialog"));
    });
}

void RosterPanel::handleKillTap(const std::string& selectionId) {
    const ArmyList* list = shownList().get();
    Selection tapped;
    tapped.id = selectionId;
    if (list)
        if (const Force* f = RosterPanelModel::forceOf(list, selectionId))
            for (const auto& s : f->selections)
                if (s->id == selectionId) tapped.name = s->name;
    const auto decision = RosterPanelModel::decideKillTap(list, side().killedUnitIds, tapped);
    using Kind = RosterPanelModel::KillDecision::Kind;
    switch (decision.kind) {
    case Kind::kill: killUnit(selectionId, tapped.name); return;
    case Kind::revive: reviveUnit(selectionId); return;
    case Kind::reviveGroup: {
        for (const auto& id : decision.ids) side().killedUnitIds.erase(id);
        rebuild();
        if (isTrackingActive()) inputs_.state->tracking->unlogUnitsKilled(inputs_.isOpponent, decision.ids);
        refreshOverlay();
        return;
    }
    case Kind::menu: break;
    }
    // "Kill which unit?"
    sheet_ = RosterPanelBuilder::openKillMenu(*this, decision);
}

void RosterPanel::killUnit(const std::string& id, const std::string& name) {
    side().killedUnitIds.insert(id);
    rebuild();
    if (isTrackingActive()) inputs_.state->tracking->logUnitKilled(inputs_.isOpponent, name, id);
    refreshOverlay();
}

void RosterPanel::reviveUnit(const std::string& id) {
    side().killedUnitIds.erase(id);
    rebuild();
    if (isTrackingActive()) inputs_.state->tracking->unlogUnitKilled(inputs_.isOpponent, id);
    refreshOverlay();
}

void RosterPanel::killAll(const std::vector<std::string>& ids, const std::vector<std::string>& names) {
    std::vector<std::pair<std::string, std::string>> pairs;
    for (std::size_t i = 0; i < ids.size(); ++i) {
        side().killedUnitIds.insert(ids[i]);
        pairs.emplace_back(ids[i], i < names.size() ? names[i] : std::string());
    }
    rebuild();
    if (isTrackingActive()) inputs_.state->tracking->logUnitsKilled(inputs_.isOpponent, pairs);
    refreshOverlay();
}

void RosterPanel::incrementUsage(bool weapon, const std::string& id, std::int64_t max, const std::string& name) {
    auto& usage = side().usage;
    const bool changed = InGameUsage::increment(weapon ? usage.usedWeaponCounts : usage.usedAbilityCounts, id, max);
    rebuild();
    if (changed && isTrackingActive())
        inputs_.state->tracking->logUsage(inputs_.isOpponent,
                                          weapon ? GameTrackingHooks::UsageEvent::oneShotWeapon
                                                 : GameTrackingHooks::UsageEvent::oncePerBattleAbility,
                                          name, id);
    const std::string listId = shownList() ? inputs_.listId : std::string();
    if (weapon) usage.saveUsedWeapons(inputs_.isOpponent, listId);
    else usage.saveUsedAbilities(inputs_.isOpponent, listId);
    refreshOverlay();
}

void RosterPanel::decrementUsage(bool weapon, const std::string& id) {
    auto& usage = side().usage;
    const bool changed = InGameUsage::decrement(weapon ? usage.usedWeaponCounts : usage.usedAbilityCounts, id);
    rebuild();
    if (changed && isTrackingActive())
        inputs_.state->tracking->removeLatestUsage(inputs_.isOpponent,
                                                   weapon ? GameTrackingHooks::UsageEvent::oneShotWeapon
                                                          : GameTrackingHooks::UsageEvent::oncePerBattleAbility,
                                                   id);
    const std::string listId = shownList() ? inputs_.listId : std::string();
    if (weapon) usage.saveUsedWeapons(inputs_.isOpponent, listId);
    else usage.saveUsedAbilities(inputs_.isOpponent, listId);
    refreshOverlay();
}

void RosterPanel::changeCounter(const Selection* tile, const std::string& key, int delta) {
    ArmyList* list = shownList().get();
    if (!list) return;
    if (!tile) {
        changeCounterOf({}, key, delta);
        return;
    }
    const auto [target, name] = RosterPanelModel::counterTarget(*list, *tile, key, &inputs_.state->grouping);
    if (target) changeCounterOf(target->id, name, delta);
}

void RosterPanel::changeCounterOf(const std::string& selectionId, const std::string& name, int delta) {
    ArmyList* list = shownList().get();
    if (!list) return;
    Selection* target = nullptr;
    if (!selectionId.empty()) {
        target = RosterPanelModel::findSelectionInArmyList(*list, selectionId);
        if (!target) return;
    }
    EditPipeline* p = pipeline();
    const bool ownList = !inputs_.isOpponent && !inputs_.isProfileView;
    CounterEdit edit(target ? target->id : std::string(), delta > 0 ? CounterEdit::Op::increment : CounterEdit::Op::decrement, name);
    if (p && ownList) {
        // The player's list is its open document's (the editor's or the view's): the document's
        // session saves it and tells the views, which redraw this panel.
        p->applyToList(shownList(), edit).detach();
        syncCounterChange();
        return;
    }
    // The opponent's list and another user's list change only in memory.
    if (edit.apply(*list).empty()) return;
    rebuild();
}

void RosterPanel::syncCounterChange() {
    ListLifecycle* lists = inputs_.services.lists ? inputs_.services.lists : ServiceRegistry::shared().find<ListLifecycle>();
    // A burst of taps becomes one upload, five seconds after the last.
    if (auto* sync = lists ? dynamic_cast<ListSyncService*>(lists->syncService()) : nullptr; sync && shownList())
        sync->debouncedSyncSingleList(shownList()->id);
}

EditPipeline* RosterPanel::pipeline() const {
    return inputs_.services.pipeline ? inputs_.services.pipeline : ServiceRegistry::shared().find<EditPipeline>();
}

RulesState* RosterPanel::rulesState() const {
    if (inputs_.priced && !inputs_.priced->isDeleted()) return &inputs_.priced->rulesState();
    if (inputs_.document && !inputs_.document->isDeleted()) return &inputs_.document->rulesState();
    EditPipeline* p = pipeline();
    if (!p) return nullptr;
    // The player's list's open document, also for the opponent's side; else the loaded data's.
    if (const auto open = p->documents().find(inputs_.listId); open && !open->isDeleted()) return &open->rulesState();
    return &p->documents().editorState();
}

GameDataService* RosterPanel::gameData() const {
    return inputs_.services.gameData ? inputs_.services.gameData : ServiceRegistry::shared().find<GameDataService>();
}

QWidget* RosterPanel::openSheet() const { return sheet_.data(); }

Future<void> RosterPanel::useStratagem(Stratagem stratagem) {
    if (!isTrackingActive()) co_return;
    GameTrackingHooks* tracking = inputs_.state->tracking;
    const bool isOpponent = inputs_.isOpponent;
    const std::int64_t available = tracking->cpOf(isOpponent);
    const std::string name = TextUtils::cleanTextForDisplay(stratagem.name);
    const std::int64_t cost = stratagem.cpCost;

    BottomSheet* sheet = RosterPanelBuilder::openStratagemUseSheet(*this, name, cost, available, isOpponent);
    sheet_ = sheet;
    std::shared_ptr<bool> alive = alive_;
    const QVariant answer = co_await sheet->result();
    if (!*alive || !answer.isValid() || !answer.toBool()) co_return;
    tracking->recordStratagemUse(cost, isOpponent, name, stratagem.id);
    AppSnackbar::show(QStringLiteral("Stratagem used"), toQString(StratagemText::usedSnackbarText(name, cost)), std::chrono::seconds(2));
}

void RosterPanel::openCalculator(const Selection& tile) {
    const ArmyList* list = shownList().get();
    if (list && GameProfiles::forSystemId(list->gameSystemId).damageCalcKind == DamageCalcKind::druCalculator) {
        // The companion game's own calculator takes a copy of the unit and the game system.
        QVariantMap arguments;
        arguments.insert(QStringLiteral("selection"), QVariant::fromValue(std::shared_ptr<const Selection>(tile.clone(true))));
        // The calculator reads the installed game system's folder, not the list's bare id.
        arguments.insert(QStringLiteral("gameSystemId"), toQString(installedSystemKey(*list)));
        if (auto opened = NavigationService::toNamed(QStringLiteral("/dru-calculator"), arguments)) opened->detach();
        return;
    }
    const GroupedProfiles& grouped = inputs_.state->grouping.groupedProfilesFor(tile);
    const CostNames names = list ? RosterPanelModel::costNames(rulesState(), *list) : CostNames{};
    MathhammerSelectionArgument selection{tile.id, tile.name, tile.entryId, static_cast<long long>(tile.number),
                                          static_cast<int>(CostService::calculateSelectionPoints(tile, names))};
    const MathhammerCountsArgument counts = RosterPanelModel::weaponCounts(grouped);
    // The candidates are read from the roster when the calculator asks, while this panel lives.
    QPointer<RosterPanel> self(this);
    const std::string id = tile.id;
    MathhammerCandidatesArgument candidates = [self, id]() {
        std::vector<MathhammerAttacker> out;
        if (!self || !self->shownList()) return out;
        ArmyList* list = self->shownList().get();
        RosterViewState& state = *self->inputs_.state;
        Selection probe;
        probe.id = id;
        EditPipeline* p = self->pipeline();
        const auto categories = p ? p->displayCategoriesFor(list) : std::vector<CategoryEntry>{};
        std::vector<CombinedSelection> keep;
        for (const Selection* unit : RosterPanelModel::calculatorCandidates(probe, list, categories, self->side().killedUnitIds,
                                                                            state.grouping, keep)) {
            const GroupedProfiles& g = state.grouping.groupedProfilesFor(*unit);
            const InsertionOrderedMap<int> unitCounts = RosterPanelModel::weaponCounts(g);
            out.push_back(MathhammerAttacker::fromGrouped(*unit, &g.weapons, &unitCounts, RosterPanelModel::costNames(self->rulesState(), *list)));
        }
        return out;
    };
    if (auto opened = NavigationService::toNamedWithValidation(
            mathhammerArguments(selection, RosterPanelModel::uniqueWeapons(grouped), counts, std::move(candidates))))
        opened->detach();
}

}  // namespace tallyhorn
