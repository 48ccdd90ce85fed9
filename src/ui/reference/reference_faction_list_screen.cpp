/*
 * Shows the selected game's reference entries as a list, with a side pane that can hold the page
 * picked from it. Start-up, a change of game, some tab changes and the retry button lead to
 * loadFactions(), which gathers the answers in a coroutine and copies them into members.
 * showList() then rebuilds the body purely from those members, so it can also run alone after a
 * theme change. A generation counter lets only the newest load write to the members. Picked
 * entries go through open(), which chooses between the pane and full navigation.
 */
#include "ui/reference/reference_faction_list_screen.h"

#include "app/gamedata/data_update_gate.h"
#include "app/reference/reference_data_provider.h"
#include "app/reference/reference_game_selection.h"
#include "app/reference/reference_source_resolver.h"
#include "app/shell/game_data_service.h"
#include "app/base/service_registry.h"
#include "app/util/qt_text.h"
#include "core/reference/edition_reference_source.h"
#include "core/util/log.h"
#include "ui/reference/reference_game_title.h"
#include "ui/reference/reference_look.h"
#include "ui/reference/reference_provider.h"
#include "ui/reference/reference_search_scope.h"
#include "ui/reference/reference_searchable_body.h"
#include "ui/reference/reference_widgets.h"
#include "ui/theme/app_colors.h"
#include "ui/theme/app_theme.h"
#include "ui/base/main_tab_shell_controller.h"
#include "ui/base/navigation_service.h"
#include "ui/reference/reference_panes.h"
#include "ui/base/split_pane_controller.h"
#include "ui/widgets/arrow_nav.h"
#include "ui/widgets/responsive_grid.h"
#include "ui/widgets/split_pane.h"

#include <QtCore/QPointer>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>

namespace tallyhorn {
namespace {

// One load's answers, gathered away from the screen.
struct FactionListLoad {
    std::vector<std::string> factions;
    // When set, the screen shows this text and ignores the other fields.
    std::optional<QString> message;
    bool coreRules = false;
    bool primary = false;
    bool secondary = false;
    bool chapterApproved = false;
};

// Gathers everything for one load, or stops early with a message for the user. Failures that have
// no message of their own leave as exceptions and are caught where the answer is read.
Future<FactionListLoad> loadFactionList(EditionReferenceSource source) {
    FactionListLoad out;
    if (!source.isAvailable()) {
        out.message = toQString(source.unavailableMessage());
        co_return out;
    }
    std::shared_ptr<ReferenceDataProvider> provider = referenceProviderOf(source);
    // A downloaded reference with no copy here yet is fetched now, not only by the home
    // screen's update check.
    const bool downloaded = provider == ReferenceSourceResolver::providerOf(source);  // not a stand-in
    // If another provider is in use than the resolver's own, nothing is fetched, and the download
    // message below cannot appear either.
    if (downloaded && ReferenceSourceResolver::remoteDataMissing(source)) {
        Future<bool> fetched = ReferenceSourceResolver::fetchRemote(source);
        // The returned flag is not used. Whether the fetch helped is judged below by what is there
        // afterwards, so a failed download still shows a list if the provider has factions to
        // offer.
        co_await fetched;
    }
    Future<std::vector<std::string>> factionsAnswer = provider->getAllFactions();
    std::vector<std::string> factions = co_await factionsAnswer;
    // Tested before the catalogue case, so a source that meets both conditions gets the message
    // about the connection.
    if (factions.empty() && downloaded && ReferenceSourceResolver::remoteDataMissing(source)) {
        out.message = QStringLiteral("The reference data could not be downloaded, so there is nothing to show yet. "
                                     "Check your connection, then retry.");
        co_return out;
    }
    // Other sources without factions pass on with no message, and showList() then says that none
    // were found.
    if (factions.empty() && source.kind() == ReferenceKind::catalogueDerived) {
        const GameProfile profile = source.profile();
        out.message = QStringLiteral("Download the ") + toQString(profile.displayName) +
                      QStringLiteral(" data on the Horn tab to see its reference.");
        co_return out;
    }
    // Named first: GCC 12 mishandles a temporary future inside a co_await expression.
    Future<bool> primaryAnswer = provider->hasPrimaryMissions();
    const bool primary = co_await primaryAnswer;
    Future<bool> secondaryAnswer = provider->hasSecondaryMissions();
    const bool secondary = co_await secondaryAnswer;
    Future<bool> approvedAnswer = provider->hasChapterApproved();
    const bool chapterApproved = co_await approvedAnswer;
    // A catalogue-derived game's look may need its art in hand before the list shows.
    if (source.kind() == ReferenceKind::catalogueDerived) {
        Future<void> prepared = ReferenceLook::current().prepareFactionList(source.systemId.value_or(std::string()));
        co_await prepared;
    }
    out.factions = std::move(factions);
    out.coreRules = provider->hasCoreRules();
    out.primary = primary;
    out.secondary = secondary;
    out.chapterApproved = chapterApproved;
    Log::info(std::string("[ReferenceList] edition=") + std::string(source.edition.label) +
              ", hasCoreRules=" + (out.coreRules ? "true" : "false") + ", hasPrimaryMissions=" + (primary ? "true" : "false") +
              ", hasSecondaryMissions=" + (secondary ? "true" : "false") + ", hasChapterApproved=" + (chapterApproved ? "true" : "false") +
              ", factions=" + std::to_string(out.factions.size()));
    co_return out;
}

// Centres the child vertically between two equal stretches. The box has no parent yet; whoever
// shows it takes it over together with the child.
QWidget* centred(QWidget* child) {
    auto* box = new QWidget;
    auto* layout = new QVBoxLayout(box);
    layout->addStretch(1);
    // A wrapping text takes the whole width and centres itself: held at its preferred width it
    // was given the height of a wider line and lost its first and last lines at large text.
    layout->addWidget(child, 0, child->hasHeightForWidth() ? Qt::Alignment() : Qt::AlignCenter);
    layout->addStretch(1);
    return box;
}

}  // namespace

// Builds the pane controller, the header and the split view before the first loadFactions(), which
// uses pane_ and draws into body_ straight away.
ReferenceFactionListScreen::ReferenceFactionListScreen(const QString& initialQuery, const QString& priorityFaction, QWidget* parent)
    : Page(QStringLiteral("Reference"), parent), link_(std::make_shared<ReferenceSearchLink>()) {
    setObjectName(QStringLiteral("referenceFactionListScreen"));
    body()->setContentsMargins(0, 0, 0, 0);

    // The callback holds the link weakly: the pane's claims can keep it without extending the
    // link's life, and a search arriving after the link is gone is dropped.
    std::weak_ptr<ReferenceSearchLink> weakLink = link_;
    ReferencePanes::SearchLink forward = [weakLink](const QString& query, const QString& faction) {
        if (auto link = weakLink.lock()) link->setSearch(query, faction);
    };
    pane_ = new SplitPaneController(QStringLiteral("page"), QStringLiteral("reference"),
                                    ReferencePanes::referencePaneClaims(forward), 1.0 / 3.0, true, this);

    // The game title sits centred where the page's title stands.
    auto* title = new ReferenceGameTitle(this);
    // The game title is inserted at the index of the standard label, so the header's other items
    // keep their order. The label is only hidden and stays in the layout.
    if (auto* header = qobject_cast<QHBoxLayout*>(titleLabel()->parentWidget()->layout())) {
        const int at = header->indexOf(titleLabel());
        titleLabel()->hide();
        header->insertWidget(at, title, 1, Qt::AlignCenter);
    }
    addHeaderAction(new SplitPaneToggleButton(pane_, this));

    body_ = new ReferenceSearchableBody(referenceui::spinner(ReferenceLook::current().spinnerColor()), initialQuery, priorityFaction,
                                        link_, 760);
    PaneTab tab{QStringLiteral("page"), QStringLiteral("Page"),
                []() -> QWidget* { return new PanePrompt(QStringLiteral("Pick something on the left to read it here."), {}, {}, QString()); },
                false};
    split_ = new SplitPane(pane_, body_, {tab}, true, 320, this);
    body()->addWidget(split_);

    ReferenceLook::paintPage(this);
    // Colours are read while the widgets are being built, so a theme switch rebuilds the list from
    // the stored members, without a new load.
    AppTheme::onRestyle(this, [this] { showList(); });
    loadFactions();
    // Either service may be unregistered, in which case its trigger is left out. A tab change is
    // filtered by onTabChanged(), while a change of game or selection always reloads.
    if (auto* shell = ServiceRegistry::shared().find<MainTabShellController>())
        connect(&shell->currentIndex, &RxValueCellBase::changed, this, [this] { onTabChanged(); });
    if (auto* gameData = ServiceRegistry::shared().find<GameDataService>())
        connect(&gameData->activeGameSystemId, &RxValueCellBase::changed, this, [this] { loadFactions(); });
    connect(&ReferenceGameSelection::picked(), &RxValueCellBase::changed, this, [this] { loadFactions(); });
}

ReferenceFactionListScreen::~ReferenceFactionListScreen() {
    // Runs in the destructor's body, while the screen's members still exist and before Qt deletes
    // the child objects.
    if (pane_) pane_->dispose();
}

// Reloads on a change to tab index 1 unless a load is running or the list on show still fits. A
// message or an empty list counts as not loaded, so returning to the tab tries again after a
// failure.
void ReferenceFactionListScreen::onTabChanged() {
    auto* shell = ServiceRegistry::shared().find<MainTabShellController>();
    if (!shell || shell->currentIndex.value() != 1 || loading_) return;
    const std::string key = ReferenceSourceResolver::forReferenceTab().cacheKey();
    if (!message_ && !factions_.empty() && loadedKey_ == key) return;
    loadFactions();
}

// Starts a load and supersedes any that is still running. loading_ is set and the old message
// cleared before showList(), so that the spinner appears at once. The previous factions stay in
// their member until the answer comes.
void ReferenceFactionListScreen::loadFactions() {
    const quint64 generation = ++loadGeneration_;
    loading_ = true;
    message_.reset();
    showList();
    const EditionReferenceSource source = ReferenceSourceResolver::forReferenceTab();
    const std::string key = source.cacheKey();
    // The side pane's pages belong to the previous game.
    if (paneKey_ && *paneKey_ != key) pane_->closeAll(QStringLiteral("page"));
    // Set when a load starts, unlike loadedKey_, which is set only by a successful one. A failed
    // load therefore still counts as the game the pane belongs to.
    paneKey_ = key;
    auto answer = loadFactionList(source);
    QPointer<ReferenceFactionListScreen> self(this);
    // The source and key are captured as they were at the start, so the title and loadedKey_
    // describe the game that was actually loaded, even if the selection has moved on.
    answer.onFinished([self, answer, generation, source, key] {
        // A load that a newer one superseded changes nothing.
        if (!self || generation != self->loadGeneration_) return;
        try {
            FactionListLoad load = answer.result();
            // A message also drops the old factions. The exception path below leaves them, which
            // does not show, because showList() and onTabChanged() both test the message first.
            if (load.message) {
                self->factions_.clear();
                self->message_ = load.message;
            } else {
                self->factions_ = std::move(load.factions);
                self->coreRules_ = load.coreRules;
                self->rulesTitle_ = toQString(source.terms().rules());
                self->primaryMissions_ = load.primary;
                self->secondaryMissions_ = load.secondary;
                self->chapterApproved_ = load.chapterApproved;
                self->loadedKey_ = key;
                self->systemId_ = source.systemId;
            }
        } catch (const std::exception& e) {
            Log::error(std::string("Error loading factions: ") + e.what());
            self->message_ = QStringLiteral("Failed to load factions: ") + QString::fromUtf8(e.what());
        }
        // Reached after success and failure alike. It must come before showList(), which would
        // otherwise draw the spinner again.
        self->loading_ = false;
        self->showList();
    });
}

// Uses the side pane while it is shown, and full navigation otherwise. While a data update is
// being applied the pane is passed over even if shown; with no gate registered, no update is
// assumed.
void ReferenceFactionListScreen::open(const QString& route, const QVariant& arguments) {
    auto* gate = ServiceRegistry::shared().find<DataUpdateGate>();
    if (pane_->isShown() && !(gate && gate->isApplying())) {
        Log::info(("Opening in pane: " + route).toStdString());
        std::weak_ptr<ReferenceSearchLink> weakLink = link_;
        ReferencePanes::SearchLink forward = [weakLink](const QString& query, const QString& faction) {
            if (auto link = weakLink.lock()) link->setSearch(query, faction);
        };
        pane_->open(QStringLiteral("page"), ReferencePanes::referencePaneEntry(route, arguments, forward), true, true).detach();
        pane_->setTab(QStringLiteral("page"));
        return;
    }
    auto opened = NavigationService::toNamed(route, arguments);
    if (opened) opened->detach();
}

// Replaces the body's content according to the first state that applies: loading, message, no
// factions, the look's own list, then the standard cards. The order matters, since old factions
// can still be stored while a load runs or after it has failed. Without a body the call does
// nothing.
void ReferenceFactionListScreen::showList() {
    if (!body_) return;
    ReferenceLook::paintPage(this);
    if (loading_) {
        body_->setContent(referenceui::spinner(ReferenceLook::current().spinnerColor()));
        return;
    }
    if (message_) {
        auto* box = new QWidget;
        auto* layout = new QVBoxLayout(box);
        auto* text = referenceui::plainLabel(*message_, 14, QFont::Normal, AppColors::errorText(), box);
        text->setObjectName(QStringLiteral("referenceListMessage"));
        text->setAlignment(Qt::AlignCenter);
        text->setWordWrap(true);
        layout->addWidget(text);
        layout->addSpacing(16);
        auto* retry = new QPushButton(QStringLiteral("Retry"), box);
        retry->setObjectName(QStringLiteral("referenceListRetry"));
        connect(retry, &QPushButton::clicked, this, [this] { loadFactions(); });
        layout->addWidget(retry, 0, Qt::AlignCenter);
        body_->setContent(centred(box));
        return;
    }
    if (factions_.empty()) {
        auto* text = referenceui::plainLabel(QStringLiteral("No factions found"), 14, QFont::Normal, AppColors::primaryText());
        text->setObjectName(QStringLiteral("referenceListEmpty"));
        body_->setContent(centred(text));
        return;
    }
    // The companion game draws its own faction list.
    QPointer<ReferenceFactionListScreen> self(this);
    // The look may keep this callback, so it checks that the screen still exists. An empty faction
    // becomes an invalid QVariant, meaning a route without arguments.
    ReferenceLook::OpenRoute openRoute = [self](const QString& route, const QString& faction) {
        if (self) self->open(route, faction.isEmpty() ? QVariant() : QVariant(faction));
    };
    // Null means that the look has no list of its own, and the standard cards follow.
    if (QWidget* own = ReferenceLook::current().factionList(factions_, coreRules_, rulesTitle_, openRoute)) {
        body_->setContent(own);
        return;
    }
    auto* list = new ArrowNavList;
    list->setObjectName(QStringLiteral("referenceCardList"));
    AppTheme::styleWith(list, referenceui::cardListStyle);
    auto* layout = new QVBoxLayout(list);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    // The helper captures by reference because it is only called within this function. The click
    // handler outlives it and therefore copies the route and its arguments.
    auto addCard = [&](const QString& title, const QString& icon, const QString& route, const QVariant& args) {
        auto* card = new ReferenceCard(title, icon, {}, 16, 24);
        connect(card, &QPushButton::clicked, this, [this, route, args] { open(route, args); });
        layout->addWidget(new ArrowNavItem(card, 12, 0, list));
    };
    if (coreRules_) addCard(rulesTitle_, QStringLiteral("menu_book"), QStringLiteral("/reference-core-rules"), {});
    if (primaryMissions_) addCard(QStringLiteral("Primary Missions"), QStringLiteral("flag"), QStringLiteral("/reference-missions"), {});
    if (secondaryMissions_)
        addCard(QStringLiteral("Secondary Missions"), QStringLiteral("view_carousel"), QStringLiteral("/reference-secondary-missions"), {});
    if (chapterApproved_)
        addCard(QStringLiteral("Chapter Approved"), QStringLiteral("table_restaurant"), QStringLiteral("/reference-chapter-approved"), {});
    // Passes the name as a plain string, one of the two forms
    // ReferenceFactionDetailScreen::fromArguments accepts.
    for (const std::string& faction : factions_)
        addCard(toQString(faction), {}, QStringLiteral("/reference-faction"), toQString(faction));
    // Takes up the spare height, so a short list stays at the top instead of spreading out.
    layout->addStretch(1);

    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("referenceListScroll"));
    // Lets the holder follow the viewport's width; without it the holder would keep its own
    // preferred size.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* holder = new QWidget;
    auto* holderLayout = new QVBoxLayout(holder);
    holderLayout->setContentsMargins(16, 16, 16, 16);
    holderLayout->addWidget(referenceui::readable(list, 760, holder));
    scroll->setWidget(holder);
    body_->setContent(scroll);
}

}  // namespace tallyhorn
