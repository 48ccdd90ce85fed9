/*
 * Builds the home page as a column of collapsible sections holding list tiles and keeps it in step
 * with the stores it watches. A change reaches followLists() or followState(), which lead to
 * patched tiles or a full rebuild(); while another page covers the screen, changes are noted and
 * catchUp() settles them at the next show. Work that waits, such as opening a list, runs in
 * coroutines that hold a QPointer to the screen and test it after waiting. setupOnce() starts
 * sync, tournament and link handling after the first show.
 */
#include "ui/library/home/home_screen.h"

#include "app/account/connectivity_utils.h"
#include "app/drumvale/force/force_sync_service.h"
#include "ui/account/sync_status_icon.h"
#include "ui/base/snackbar_queue.h"
#include "ui/drumvale/announce/dru_launch_announcement.h"

#include "ui/base/lifecycle_observer.h"

#include "app/drumvale/match/dru_list_record_service.h"
#include "app/games/match_history_service.h"
#include "app/games/play_game_selection.h"
#include "app/gamedata/game_system_service.h"
#include "app/gamedata/installed_games.h"
#include "app/homebrew/homebrew_pack_store.h"
#include "app/settings/preference_store.h"
#include "app/settings/prefs.h"
#include "app/lists/list_store.h"
#include "app/shell/app_preferences.h"
#include "app/shell/app_status.h"
#include "app/shell/edit_pipeline.h"
#include "app/shell/game_data_service.h"
#include "app/shell/list_document.h"
#include "app/shell/list_library.h"
#include "app/sync/sync_lifecycle.h"
#include "app/shell/app_preferences.h"
#include "app/lists/list_store.h"
#include "app/shell/edit_session.h"
#include "app/lists/folder_repository.h"
#include "app/lists/list_sync.h"
#include "core/roster/army_list_metadata.h"
#include "app/shell/deep_link_service.h"
#include "app/base/service_registry.h"
#include "app/sync/list_sync_editing.h"
#include "app/sync/sync_lifecycle.h"
#include "app/view/locked_view_marker.h"
#include "core/roster/army_list.h"
#include "core/util/log.h"
#include "ui/library/create/game_filter_row.h"
#include "ui/library/gamedata_dialogs/data_update_prompt.h"
#include "ui/library/home/army_list_tile.h"
#include "ui/library/home/home_dialogs.h"
#include "ui/library/home/home_hooks.h"
#include "ui/library/home/home_list_model.h"
#include "ui/library/home/tournament_client.h"
#include "ui/theme/app_colors.h"
#include "ui/theme/app_icons.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/layout_utils.h"
#include "ui/base/main_tab_shell_controller.h"
#include "ui/base/navigation_service.h"
#include "ui/base/route_arguments.h"
#include "ui/theme/text_style.h"
#include "ui/widgets/arrow_nav.h"
#include "ui/widgets/bottom_sheet.h"
#include "ui/widgets/collapsible_card.h"
#include "ui/base/navigator.h"

#include <QtGui/QKeyEvent>
#include <QtGui/QShortcut>
#include <QtCore/QMimeData>
#include <QtCore/QTimer>
#include <QtCore/QVariantMap>
#include <QtGui/QCloseEvent>
#include <QtGui/QDragEnterEvent>
#include <QtGui/QDropEvent>
#include <QtGui/QActionGroup>
#include <QtWidgets/QDialog>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QStyle>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

#include <fmt/format.h>

#include <memory>
#include <stdexcept>

namespace tallyhorn {
namespace {

// A list opened from a tile: as its open document holds it, with no file read, else read once
// through the documents' registry.
Future<std::shared_ptr<ArmyList>> openById(const HomeScreen::Services& services, std::string id) {
    // Services handed to the constructor may come without a pipeline; the store then reads the
    // list itself.
    if (!services.pipeline) return services.library->store().loadFullArmyList(std::move(id));
    // The future is a parameter, not a capture: a coroutine keeps its parameters in its own frame,
    // while captures live in the lambda object, which is gone at the end of this statement. The
    // open call itself runs before the coroutine starts, so `services` need not outlive this
    // function.
    return [](Future<std::shared_ptr<ListDocument>> opening) -> Future<std::shared_ptr<ArmyList>> {
        const std::shared_ptr<ListDocument> document = co_await opening;
        co_return document->list();
    }(services.pipeline->documents().open(std::move(id)));
}

// The drag format a folder section accepts. Its data is read as the plain bytes of a list id,
// which FolderDropArea compares with the ids of its own tiles.
constexpr const char* listMime = "application/x-tallyhorn-list-id";
// Tiles added per event-loop turn.
constexpr int tileBatch = 40;

// Not constants, because setLinkWaitForTests() replaces them. They are shared by the whole
// process, not kept per screen. With these values a link import looks about 150 times, once every
// 200 ms for 30 seconds, before it gives up.
std::chrono::milliseconds linkWaitTimeout{30000};
std::chrono::milliseconds linkWaitPoll{200};

// Writes the colour as "#AARRGGBB", so a translucent colour keeps its alpha in a style sheet;
// opaque black becomes "#ff000000".
QString homeScreenHex(const QColor& c) { return c.name(QColor::HexArgb); }

// Black, or the primary background under the cream theme.
QColor bodyColour() {
    return AppColors::currentThemeName() == QLatin1String("cream") ? AppColors::primaryBackground() : QColor(Qt::black);
}


// Completes after `ms` milliseconds on the event loop.
Future<void> delay(int ms) {
    // The timer has no context object, so the wait ends even when the screen that asked for it is
    // gone. Callers must therefore test their QPointer after awaiting it, before they touch a
    // member.
    Promise<void> promise;
    QTimer::singleShot(ms, [promise]() mutable { promise.setValue(); });
    return promise.future();
}

// Turns a stored exception into text for the log by throwing it again and catching it here. A null
// pointer and an exception not derived from std::exception both come out as "unknown error".
std::string describe(std::exception_ptr error) {
    try {
        if (error) std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
    }
    return "unknown error";
}

// Makes one flat icon button of the header. Its colours are handed over as functions instead of
// fixed values, because the header is built once and has to follow a palette switch without being
// rebuilt.
QToolButton* barButton(const QString& icon, const QString& fallback, const QString& name, const QString& tooltip,
                       QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setToolTip(tooltip);
    button->setAutoRaise(true);
    AppTheme::styleWith(button, [] { return QStringLiteral("QToolButton { color: %1; }").arg(homeScreenHex(AppTheme::homeBandText())); });
    TextStyle::apply(button, 28);
    button->setIconSize(QSize(28, 28));
    AppIcons::attach(button, icon, [] { return AppTheme::homeBandText(); }, fallback);
    return button;
}

// Opens a route and ends a refusal here. Callers are mostly Qt slots and timers, through which an
// exception must not travel.
void openRoute(const QString& route, const QVariant& arguments = {}) {
    try {
        NavigationService::toNamed(route, arguments);
    } catch (const std::exception& e) {
        // NavigationService has logged the refused route.
        Log::warning(fmt::format("Could not open {}: {}", route.toStdString(), e.what()));
    }
}

// Wraps the list under the key "armyList", the form used where a route takes a map. Other calls
// here pass the bare armyListArgument() instead, so a route's page has to understand the form its
// callers use.
QVariant listInMap(std::shared_ptr<ArmyList> list) {
    QVariantMap map;
    map.insert(QStringLiteral("armyList"), armyListArgument(std::move(list)));
    return map;
}

// The repository address of a list's game-system name ("<repo>_<branch>"), for the download offer.
QString repositoryLinkFor(const std::string& gameSystemName) {
    // Splits at the underscore: "repo_dev" gives the address of "repo" followed by "/tree/dev",
    // while "repo" or "repo_" gives the address of the repository alone.
    const QString name = QString::fromStdString(gameSystemName);
    const QStringList parts = name.split('_');
    QString link = QStringLiteral("https://github.com/BSData/") + parts.value(0);
    if (parts.size() > 1 && !parts[1].isEmpty()) link += QStringLiteral("/tree/") + parts[1];
    return link;
}

// The body of a user folder section, which takes dropped tiles of its own folder.
class FolderDropArea : public QObject {
public:
    // The filter is a child of the body it watches, so it goes away with the section at the next
    // rebuild and nobody has to delete it.
    FolderDropArea(QWidget* body, QString folderId, HomeScreen* screen)
        : QObject(body), body_(body), folderId_(std::move(folderId)), screen_(screen) {
        body->setAcceptDrops(true);
        body->installEventFilter(this);
    }

protected:
    // Returning true ends the event here; returning false lets the body handle it as usual, which
    // happens for drags that do not belong to this folder.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove) {
            // Qt derives the drag-enter and drag-move events from QDropEvent, so one cast serves
            // both.
            auto* e = static_cast<QDropEvent*>(event);
            if (indexOf(e->mimeData()) < 0) return false;
            e->acceptProposedAction();
            return true;
        }
        if (event->type() != QEvent::Drop) return false;
        auto* e = static_cast<QDropEvent*>(event);
        const int from = indexOf(e->mimeData());
        if (from < 0) return false;
        // Finds the gap the tile was dropped into: the index of the first tile whose centre lies
        // below the pointer, or the number of tiles when there is none. With three tiles 60 pixels
        // high starting at 0, a drop at y = 100 is past the second centre (89) and above the third
        // (149), so `to` is 2. The index still counts the dragged tile; dropTileInFolder()
        // corrects for that.
        const auto tiles = screen_->tilesOf(QStringLiteral("folder_") + folderId_);
        int to = static_cast<int>(tiles.size());
        const int y = static_cast<int>(e->position().y());
        for (int i = 0; i < static_cast<int>(tiles.size()); ++i) {
            // Comparable with the event's position because the watched widget is the parent of the
            // tiles, so both are measured from the same corner.
            const QRect r = tiles[i]->geometry();
            if (y < r.center().y()) {
                to = i;
                break;
            }
        }
        e->acceptProposedAction();
        // The move is put off to the next event-loop turn so that the drop has been dealt with
        // before the changed folder leads to a rebuild, which replaces this body and its filter.
        // The id is copied because the member goes away with the filter.
        const QString id = folderId_;
        QPointer<HomeScreen> screen = screen_;
        QTimer::singleShot(0, screen_, [screen, id, from, to] {
            if (screen) screen->dropTileInFolder(id, from, to);
        });
        return true;
    }

private:
    // Gives the position of the dragged list among this section's tiles, or -1 when the drag has
    // another format or the list is not in this folder. This is what keeps a tile from being
    // dropped into a foreign folder.
    int indexOf(const QMimeData* mime) const {
        if (!mime || !mime->hasFormat(listMime)) return -1;
        const std::string id = mime->data(listMime).toStdString();
        const auto tiles = screen_->tilesOf(QStringLiteral("folder_") + folderId_);
        for (int i = 0; i < static_cast<int>(tiles.size()); ++i)
            if (tiles[i]->list().id == id) return i;
        return -1;
    }

    QWidget* body_;
    QString folderId_;
    HomeScreen* screen_;
};

}  // namespace

// ---- Construction ------------------------------------------------------------------------------

HomeScreen::Services HomeScreen::Services::registered() {
    // Collects the services the screen works with and throws std::logic_error when one of them is
    // not registered. The route factories rely on that exception to show a placeholder. The braces
    // fill the struct by position, so the order of the lookups must follow the order of its
    // fields.
    const ServiceRegistry& registry = ServiceRegistry::shared();
    Services services{registry.find<ListLibrary>(),  registry.find<GameDataService>(), registry.find<SyncLifecycle>(),
                      registry.find<AppPreferences>(), registry.find<EditPipeline>(),    registry.find<AppStatus>()};
    if (!services.library || !services.gameData || !services.sync || !services.preferences || !services.pipeline || !services.status)
        throw std::logic_error("the home screen needs the registered list library, game data, sync, settings and edit pipeline");
    return services;
}

// Throws before any widget is built when a service is missing, as Services::registered() does.
HomeScreen::HomeScreen(QWidget* parent) : HomeScreen(Services::registered(), parent) {}

// The order at the end matters: buildFrame() makes the scroll area, search field and add button
// that rebuild() uses without testing them, and watchState() connects the stores before the first
// build, so that a later change is noticed.
HomeScreen::HomeScreen(Services services, QWidget* parent)
    : QWidget(parent), services_(services), prefs_(PreferenceStore::to()) {
    setObjectName(QStringLiteral("homeScreen"));
    DataUpdatePrompt::Hooks updateHooks;
    updateHooks.isOnline = [] {
        // An installed hook answers at once in place of the real connectivity check.
        const auto& hook = HomeHooks::shared().isOnline;
        return hook ? Future<bool>::ready(hook()) : ConnectivityUtils::isOnline();
    };
    // The prompt waits while a page is pushed over the one holding this screen.
    updateHooks.isHomeOnTop = [self = QPointer<HomeScreen>(this)] {
        // Walks from this screen up through its parents and asks the navigator whether one of them
        // is its top page, since the page it knows may be a wrapper around this widget. Without a
        // navigator nothing can cover the screen, so the answer is yes.
        if (!self) return false;
        Navigator* navigator = Navigator::of(self);
        if (!navigator) return true;
        for (const QWidget* w = self; w; w = w->parentWidget())
            if (navigator->isTop(w)) return true;
        return false;
    };
    dataUpdates_ = new DataUpdatePrompt(std::move(updateHooks), this);
    // Starting a running single-shot timer begins its interval anew. Syncs that finish at 0 and
    // 200 ms thus give one refresh, at 500 ms.
    metadataRefreshTimer_ = new QTimer(this);
    metadataRefreshTimer_->setSingleShot(true);
    metadataRefreshTimer_->setInterval(300);
    connect(metadataRefreshTimer_, &QTimer::timeout, this, [this] { services_.library->store().refreshArmyListMetadata().detach(); });
    // A resume after a day away checks for game-data updates again.
    connect(LifecycleObserver::states(), &LifecycleObserver::stateReported, this, [this](AppLifecycleState state) {
        if (state == AppLifecycleState::resumed) handleResumed();
    });
    buildFrame();
    watchState();
    rebuild();
}

HomeScreen::~HomeScreen() {
    // Qt drops these connections by itself only in the QObject base destructor, when the members
    // of this class are already gone. Cutting them here keeps a late signal from reaching a
    // half-destroyed screen.
    for (const auto& connection : workers_) disconnect(connection);
    closePreparingOverlay();
}

// Applies to the whole process. A wait that is already running keeps the deadline it worked out at
// its start but takes the new poll interval at its next step.
void HomeScreen::setLinkWaitForTests(std::chrono::milliseconds timeout, std::chrono::milliseconds poll) {
    linkWaitTimeout = timeout;
    linkWaitPoll = poll;
}

// Builds the parts that live as long as the screen: header, scroll area, search field, add button
// and shortcut. rebuild() replaces just the content widget inside the scroll area.
void HomeScreen::buildFrame() {
    // The frame's colours follow a palette switch; the lists are rebuilt with it.
    const auto band = [] { return AppTheme::homeBand(); };
    // Needed for a QWidget subclass to paint the background its style sheet sets.
    setAttribute(Qt::WA_StyledBackground);
    AppTheme::styleWith(this, [] { return QStringLiteral("QWidget#homeScreen { background: %1; }").arg(homeScreenHex(bodyColour())); });
    // The content of the scroll area takes its colours as fixed strings when it is built, so a
    // palette switch needs a rebuild besides the restyled frame.
    AppTheme::onRestyle(this, [this] { scheduleRebuild(); });

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* header = new QWidget(this);
    header->setObjectName(QStringLiteral("homeHeader"));
    header->setAttribute(Qt::WA_StyledBackground);
    AppTheme::styleWith(header, [band] { return QStringLiteral("QWidget#homeHeader { background: %1; }").arg(homeScreenHex(band())); });
    header->setFixedHeight(140);
    auto* headerLayout = new QVBoxLayout(header);
    headerLayout->setContentsMargins(8, 4, 8, 4);
    auto* bar = new QHBoxLayout();
    auto* leading = new QWidget(header);
    leading->setFixedWidth(120);
    auto* leadingRow = new QHBoxLayout(leading);
    leadingRow->setContentsMargins(0, 0, 0, 0);
    auto* settings = barButton(QStringLiteral("cog"), QStringLiteral("Settings"), QStringLiteral("homeSettingsButton"), QStringLiteral("Settings"), leading);
    connect(settings, &QToolButton::clicked, this, [] { NavigationService::openSettings(); });
    auto* hobby = barButton(QStringLiteral("brush"), QStringLiteral("Hobby"), QStringLiteral("homeHobbyButton"), QStringLiteral("Hobby progress"), leading);
    connect(hobby, &QToolButton::clicked, this, [] { openRoute(QStringLiteral("/hobby-progress")); });
    leadingRow->addWidget(settings);
    leadingRow->addWidget(hobby);
    leadingRow->addStretch(1);
    bar->addWidget(leading);
    bar->addStretch(1);
    // The icon also watches syncJustCompleted, which followSyncCompletion() raises for a moment
    // when a sync ends.
    syncIcon_ = SyncStatusIcon::following(*services_.sync, &syncJustCompleted, header);
    bar->addWidget(syncIcon_);
    auto* download = barButton(QStringLiteral("download"), QStringLiteral("Add"), QStringLiteral("homeAddGameSystemButton"),
                               QStringLiteral("Add game system"), header);
    connect(download, &QToolButton::clicked, this, [this] { showAddGameSystemModal(); });
    bar->addWidget(download);
    auto* update = barButton(QStringLiteral("update"), QStringLiteral("Update"), QStringLiteral("homeUpdateButton"),
                             QStringLiteral("Game data updates"), header);
    connect(update, &QToolButton::clicked, this, [this] { showUpdateStatusPopup(); });
    bar->addWidget(update);
    headerLayout->addLayout(bar);
    auto* title = new QLabel(QStringLiteral("TALLYHORN"), header);
    title->setObjectName(QStringLiteral("homeTitle"));
    title->setAlignment(Qt::AlignCenter);
    // White on the black band; the light palette's tan band takes the dark text.
    AppTheme::styleWith(title, [] { return QStringLiteral("QLabel { color: %1; }").arg(homeScreenHex(AppTheme::homeBandText())); });
    TextStyle::apply(title, 35, QFont::Bold);
    headerLayout->addWidget(title, 1);
    layout->addWidget(header);

    scroll_ = new QScrollArea(this);
    scroll_->setObjectName(QStringLiteral("homeLists"));
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    // The bar shows only when the lists overflow; an empty track would only take room.
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    AppTheme::styleWith(scroll_, [] { return QStringLiteral("QScrollArea { background: %1; }").arg(homeScreenHex(bodyColour())); });
    layout->addWidget(scroll_, 1);

    // The field starts as a hidden child of the screen. buildAllListsSection() moves it into the
    // open "All Lists" card, and rebuild() takes it back before the old card is destroyed.
    search_ = new QLineEdit(this);
    search_->setObjectName(QStringLiteral("allListsSearch"));
    search_->setPlaceholderText(QStringLiteral("Search lists..."));
    search_->setClearButtonEnabled(true);
    if (AppIcons::has(QStringLiteral("magnify"))) {
        QAction* magnify = search_->addAction(AppIcons::icon(QStringLiteral("magnify"), AppColors::primaryText()), QLineEdit::LeadingPosition);
        AppIcons::follow(magnify, QStringLiteral("magnify"), &AppColors::primaryText, [magnify](const QIcon& icon) { magnify->setIcon(icon); });
    }
    // A field of the palette like every other, made again on a switch (a fixed dark fill stayed
    // dark on the light palette).
    AppTheme::styleWith(search_, [] {
        return QStringLiteral("QLineEdit { background: %1; color: %2; padding: 4px; }")
            .arg(AppTheme::css(AppTheme::fieldFill()), AppTheme::css(AppColors::primaryText()));
    });
    search_->hide();
    // Typing replaces just the tiles below the field, not the screen, so the field is neither
    // moved nor loses the cursor. The query stays in allListsQuery_ and is applied again by a
    // later full rebuild.
    connect(search_, &QLineEdit::textChanged, this, [this](const QString& text) {
        allListsQuery_ = text;
        rebuildAllListsTiles();
    });

    // The button belongs to no layout: it floats over the scroll area, placeAddButton() sets its
    // position, and it is raised because widgets made later would otherwise lie above it.
    addButton_ = new QPushButton(QStringLiteral("+"), this);
    addButton_->setObjectName(QStringLiteral("homeAddButton"));
    addButton_->setFixedSize(56, 56);
    SnackbarQueue::keepClear(addButton_);
    // The keyboard focus shows as a ring in the text colour.
    AppTheme::styleWith(addButton_, [] {
        return QStringLiteral("QPushButton { border-radius: 28px; background: %1; color: %2; font-size: 28px; }"
                              "QPushButton:focus { border: 3px solid %3; }")
            .arg(homeScreenHex(AppColors::accentColor()), homeScreenHex(AppTheme::floatingButtonText()),
                 homeScreenHex(AppColors::primaryText()));
    });
    connect(addButton_, &QPushButton::clicked, this, [this] { showCreateOptions(); });
    addButton_->setToolTip(QStringLiteral("New list (Ctrl+N)"));
    addButton_->setAccessibleName(QStringLiteral("New list"));
    addButton_->setFocusPolicy(Qt::StrongFocus);
    addButton_->raise();
    // Ctrl+N works wherever the focus is in the window (the rail, the shell right after start)
    // while this screen is shown; not over a sheet or dialog already open on it.
    auto* newList = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_N), this, nullptr, nullptr, Qt::WindowShortcut);
    connect(newList, &QShortcut::activated, this, [this] {
        // A window shortcut fires while another page of the same window is shown; the button's
        // visibility tells whether this screen is the one in view.
        if (!addButton_->isVisible()) return;
        for (const BottomSheet* sheet : window()->findChildren<BottomSheet*>())
            if (sheet->isVisible()) return;
        showCreateOptions();
    });

}

// Connects the sources of the content to two handlers. List details go to followLists(), which can
// often update single tiles; the other sources can alter sections, order or tile texts as a whole
// and go to followState(). A value that rebuild() reads needs a connection here, or a change to it
// stays unseen until something else triggers a rebuild.
void HomeScreen::watchState() {
    auto rebuildOn = [this](RxValueCellBase& cell) {
        connect(&cell, &RxValueCellBase::changed, this, &HomeScreen::followState);
    };
    // Every save of an edit refreshes the lists' details, mostly while another screen is shown.
    connect(&services_.library->store().armyListMetadata(), &RxValueCellBase::changed, this, &HomeScreen::followLists);
    rebuildOn(services_.library->store().listsLoaded());
    rebuildOn(services_.gameData->gameSystems);
    rebuildOn(services_.library->folders().folders());
    rebuildOn(prefs_.boolRx(Prefs::showFactionFolders));
    rebuildOn(prefs_.boolRx(Prefs::showDetachmentsOn11eTiles));
    rebuildOn(prefs_.stringRx(Prefs::allListsSortBy));
    rebuildOn(prefs_.boolRx(Prefs::allListsSortAscending));
    // The tournament client is optional; without it the screen has no tournament section and
    // nothing to watch.
    if (auto* client = ServiceRegistry::shared().find<TournamentClient>()) {
        rebuildOn(client->platformVisible);
        rebuildOn(client->submissions);
    }
}

void HomeScreen::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Settles the changes that were put off while the screen was covered, before it is painted
    // again.
    catchUp();
    placeAddButton();
    // The screen gets a show event each time the user comes back to it, so the flag lets the setup
    // start once per screen.
    if (!setupStarted_) {
        setupStarted_ = true;
        // After the first frame has been drawn.
        QTimer::singleShot(0, this, [this] { setupOnce().detach(); });
    }
}

void HomeScreen::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeAddButton();
    // Fits the side margins to the new width without a rebuild. The calculation must stay the same
    // as the one near the end of rebuild(), or the margins would jump between a resize and a
    // rebuild.
    if (content_ && content_->layout()) {
        const int available = scroll_->viewport()->width();
        const QMargins insets = isWideLayout(this) ? readableInsetsFor(available, 1080) : QMargins();
        content_->layout()->setContentsMargins(insets.left(), 8, insets.right(), 8);
    }
}

void HomeScreen::placeAddButton() {
    // Keeps a gap of 24 pixels to the right and bottom edges: on a screen of 400 by 800 the
    // 56-pixel button lands at 320, 720.
    addButton_->move(width() - addButton_->width() - 24, height() - addButton_->height() - 24);
    addButton_->raise();
}

// ---- Rebuilding --------------------------------------------------------------------------------

void HomeScreen::scheduleRebuild() {
    // Requests within one event-loop turn share one rebuild. rebuild() clears the flag, so if it
    // has run in the meantime, through catchUp() or rebuildNow(), the timer finds nothing left to
    // do.
    if (rebuildPending_) return;
    rebuildPending_ = true;
    QTimer::singleShot(0, this, [this] {
        if (rebuildPending_) rebuild();
    });
}

namespace {

// Another screen covers this one in a window that is shown: it catches up when shown again.
bool coveredInShownWindow(const QWidget* screen) {
    // A screen that is a window of its own, or sits in a window that is itself hidden, does not
    // count as covered; its updates go ahead at once instead of waiting for a show event.
    const QWidget* window = screen->window();
    return !screen->isVisible() && window != screen && window->isVisible();
}

}  // namespace

void HomeScreen::followLists() {
    // Before the first build there are no tiles to patch, so a whole build is asked for.
    if (!content_) {
        scheduleRebuild();
        return;
    }
    // The tiles of the lists that changed follow, when shown on the next turn (one catch-up for
    // changes close together), else when shown next; other sections build the screen anew.
    const bool due = !stale_;
    // The flag marks work to be done. `due` was read before it, so when several changes arrive
    // close together the first one alone sets a timer; when the screen is covered no timer is set
    // and showEvent() finds the flag.
    stale_ = true;
    if (!coveredInShownWindow(this) && due) QTimer::singleShot(0, this, [this] { catchUp(); });
}

// Handles changes that tile patching cannot follow.
void HomeScreen::followState() {
    if (content_ && coveredInShownWindow(this)) {
        // staleLayout_ forces a full rebuild at the next show. Some settings, such as the
        // detachments shown on tiles, do not appear in layoutNow(), so comparing layouts would
        // miss them.
        stale_ = staleLayout_ = true;
        return;
    }
    scheduleRebuild();
}

// Brings a stale screen up to date by the cheapest way that works: patchTiles() when nothing but
// list details changed, else rebuild(). The flags are cleared first, so a change that arrives from
// here on counts as new.
void HomeScreen::catchUp() {
    if (!stale_) return;
    const bool layout = staleLayout_;
    stale_ = staleLayout_ = false;
    if (rebuildPending_ || layout || !patchTiles()) rebuild();
}

// Describes as one string what the screen shows and in which order: games, filter, open sections,
// and the list ids of the sections, but not the details on the tiles. Equal strings before and
// after a change mean that patching tiles is enough. Whatever decides in rebuild() which sections
// or tiles exist has to be part of this string. Two lists a and b without folders or filter give
// "|filter:|open:|all" followed by the two ids.
QString HomeScreen::layoutNow() const {
    const auto& all = services_.library->store().armyListMetadata().value();
    // The same condition under which rebuild() shows the progress bar, so the end of loading
    // always changes the string.
    if (all.empty() && !services_.library->store().listsLoaded().value()) return QStringLiteral("loading");
    QString out;
    // Puts a control character in front of each id, so that neighbouring ids cannot run together:
    // "ab" and "c" differ from "a" and "bc".
    const auto ids = [&out](const std::vector<ArmyListMetadata>& lists) {
        for (const auto& l : lists) out += QChar(0x1f) + QString::fromStdString(l.id);
    };
    const auto games = HomeListModel::gamesInView(services_.gameData->gameSystems.value(), all, services_.gameData->installedData());
    for (const auto& game : games) out += QChar(0x1e) + QString::fromUtf8(game.gameKey.data(), game.gameKey.size());
    const std::string filter = InstalledGames::effectiveFilter(gameFilter_.toStdString(), games);
    const auto lists = HomeListModel::listsInView(all, filter, services_.gameData->installedData());
    out += QStringLiteral("|filter:") + QString::fromStdString(filter);
    // A QSet has no fixed order; sorting makes the same open sections give the same text.
    QStringList open(expanded_.begin(), expanded_.end());
    open.sort();
    out += QStringLiteral("|open:") + open.join(QChar(0x1f));
    out += QStringLiteral("|all");
    ids(lists);
    // Sort order and search matter to the tiles only while the section is open. A renamed list
    // that moves in a name sort changes this part and so leads to a rebuild.
    if (expanded_.contains(QStringLiteral("all_lists_folder")))
        ids(HomeListModel::allListsShown(lists, prefs_.get(Prefs::allListsSortBy), prefs_.get(Prefs::allListsSortAscending),
                                         allListsQuery_));
    if (auto* client = ServiceRegistry::shared().find<TournamentClient>(); client && client->platformVisible.value())
        for (const TournamentSubmission& submission : client->submissions.value()) {
            std::optional<std::string> source;
            if (submission.sourceListId) source = submission.sourceListId->toStdString();
            // Which local list stands behind a submission can change without the submission
            // changing, for example when that list is deleted, so its id is part of the text.
            const auto local = HomeListModel::localListOf(all, source, submission.listName.toStdString());
            out += QStringLiteral("|tournament:") + QString::number(submission.id) + QString::number(submission.isLocked) +
                   (local ? QString::fromStdString(local->id) : QString());
        }
    for (const Folder& folder : HomeListModel::visibleFolders(services_.library->folders().folders().value())) {
        out += QStringLiteral("|folder:") + folder.id + QChar(0x1f) + folder.name;
        ids(HomeListModel::folderLists(folder, lists));
    }
    if (prefs_.get(Prefs::showFactionFolders))
        for (const FactionGroup& group : HomeListModel::factionGroups(lists)) {
            // A list whose catalogue changes moves to another faction group, which shows up here
            // as different ids under the two sections.
            out += QStringLiteral("|faction:") + HomeListModel::factionFolder(group).id;
            auto members = group.lists;
            // Sorted as buildFolderSection() sorts them, since the group itself is in stored
            // order.
            HomeListModel::sortLists(members, prefs_.get(Prefs::allListsSortBy), prefs_.get(Prefs::allListsSortAscending));
            ids(members);
        }
    return out;
}

// Updates the tiles whose lists changed and returns true, or returns false when the caller has to
// rebuild. False may come after some tiles were already replaced; that does no harm because
// rebuild() starts from an empty record. A search that changed the shown lists leaves builtLayout_
// behind, so the next call returns false.
bool HomeScreen::patchTiles() {
    // A long library still filling in, or sections that would hold other lists: built whole.
    if (!content_ || !pendingTiles_.empty() || layoutNow() != builtLayout_) return false;
    const auto& all = services_.library->store().armyListMetadata().value();
    // The changes are collected first because replacing a tile appends to builtTiles_, which would
    // upset a loop over it. The pointers lead into the store's vector, which is not modified in
    // between.
    std::vector<std::pair<std::size_t, const ArmyListMetadata*>> changed;
    for (std::size_t i = 0; i < builtTiles_.size(); ++i) {
        const BuiltTile& built = builtTiles_[i];
        // Tiles removed by a new search are deleted while their records remain; the QPointer then
        // reads null.
        if (!built.tile) continue;
        const auto now = std::find_if(all.begin(), all.end(), [&](const ArmyListMetadata& m) { return m.id == built.list.id; });
        if (now == all.end()) return false;
        if (!(*now == built.list)) changed.emplace_back(i, &*now);
    }
    for (const auto& [index, list] : changed) {
        // A copy, not a reference: buildArmyListTile() adds a record to builtTiles_, and that can
        // move the vector's contents. The index stays right because records are added at the end.
        const BuiltTile built = builtTiles_[index];
        // The same tile shows the list's new details where it can: a click aimed at it lands.
        if (built.tile->showList(*list)) {
            builtTiles_[index].list = *list;
            continue;
        }
        QWidget* holder = built.tile->parentWidget();
        QLayout* layout = holder ? holder->layout() : nullptr;
        if (!layout) return false;
        ArmyListTile* fresh = buildArmyListTile(*list, built.folder, built.key, built.reordering, built.tournament);
        // replaceWidget() puts the new tile in the old one's place and hands back the layout item
        // of the old one, which the caller owns and deletes. Null means the old tile was not in
        // this layout.
        QLayoutItem* replaced = layout->replaceWidget(built.tile, fresh);
        if (!replaced) {
            delete fresh;
            return false;
        }
        delete replaced;
        fresh->show();
        // The old tile may be handling the very event that led here, so it is hidden now and
        // deleted once control is back in the event loop.
        built.tile->hide();
        built.tile->deleteLater();
        // Marks the old record for removal below; the new tile's record was added by
        // buildArmyListTile().
        builtTiles_[index].tile = nullptr;
    }
    std::erase_if(builtTiles_, [](const BuiltTile& b) { return b.tile.isNull(); });
    return true;
}

// Does at once what otherwise waits for event-loop turns: noted changes, a scheduled rebuild and
// the tiles still to be added in batches. Passing the full number of pending lists is enough, as
// the loop stops at the end of the list.
void HomeScreen::rebuildNow() {
    catchUp();
    if (rebuildPending_) rebuild();
    addMoreAllListsTiles(static_cast<int>(pendingTiles_.size()));
}

// Open sections are remembered by key in expanded_, because the cards themselves are thrown away
// by a rebuild. The rebuild is scheduled and not run here: the call usually comes from the signal
// of a card that the rebuild would destroy.
void HomeScreen::setSectionExpanded(const QString& key, bool expanded) {
    if (expanded == expanded_.contains(key)) return;
    if (expanded) expanded_.insert(key);
    else expanded_.remove(key);
    scheduleRebuild();
}

// gameFilter_ keeps the choice as made; rebuild() works out from it and the games in view which
// filter takes effect and keeps that in effectiveFilter_.
void HomeScreen::setGameFilter(const QString& key) {
    if (gameFilter_ == key) return;
    gameFilter_ = key;
    scheduleRebuild();
}

// Makes the whole content anew. First it saves what has to survive (scroll position, search field,
// focus) and stops the batches of the old tiles, then it builds the sections from the stores, and
// last it swaps the content in and records its layout for patchTiles().
void HomeScreen::rebuild() {
    rebuildPending_ = false;
    stale_ = staleLayout_ = false;
    builtTiles_.clear();
    const int scrollPosition = scroll_->verticalScrollBar()->value();
    // The search field outlives the rebuild, so typing keeps its focus.
    const bool searchFocused = search_->hasFocus();
    // Back to the screen as its parent, because the scroll area deletes the old content with all
    // its children when the new one is set, and the field would go with it.
    search_->hide();
    search_->setParent(this);
    // The container is part of the old content. Without this reset, a collapsed "All Lists"
    // section would leave a pointer to a deleted widget.
    allListsTiles_ = nullptr;
    // Makes timers already queued by continueAllListsTiles() see a foreign generation and stop.
    ++tilesGeneration_;
    pendingTiles_.clear();
    pendingNext_ = 0;

    auto* content = new ArrowNavList();
    content->setObjectName(QStringLiteral("homeListsContent"));
    content->setAttribute(Qt::WA_StyledBackground);
    content->setStyleSheet(QStringLiteral("#homeListsContent { background: %1; } QLabel#noListsMatch { color: %2; }")
                               .arg(homeScreenHex(bodyColour()), homeScreenHex(AppColors::primaryText())) +
                           ArmyListTile::styleSheet());
    auto* column = new QVBoxLayout(content);
    column->setSpacing(8);
    const auto& all = services_.library->store().armyListMetadata().value();
    gameKeysInView_.clear();
    // An empty store means "no lists" only once loading is finished; until then a busy bar is
    // shown.
    if (all.empty() && !services_.library->store().listsLoaded().value()) {
        auto* progress = new QProgressBar(content);
        progress->setObjectName(QStringLiteral("homeLoading"));
        // Equal limits turn the bar into a busy indicator without a percentage.
        progress->setRange(0, 0);
        progress->setTextVisible(false);
        progress->setMaximumWidth(200);
        column->addStretch(1);
        column->addWidget(progress, 0, Qt::AlignCenter);
        column->addStretch(1);
    } else {
        const auto games = HomeListModel::gamesInView(services_.gameData->gameSystems.value(), all, services_.gameData->installedData());
        for (const auto& game : games) gameKeysInView_ << QString::fromUtf8(game.gameKey.data(), game.gameKey.size());
        // Has to be set before listsInView() is called, which reads this member.
        effectiveFilter_ = QString::fromStdString(InstalledGames::effectiveFilter(gameFilter_.toStdString(), games));
        const std::vector<ArmyListMetadata> inView = listsInView();
        // With a single game there is nothing to choose between, so the row is left out.
        if (games.size() > 1) column->addWidget(buildGameFilterRow(games));
        // Has to come before the section is built, since the card takes its open or closed state
        // from expanded_ when it is made.
        openAllListsForNewLists(inView);
        column->addWidget(buildAllListsSection());
        if (CollapsibleCard* tournaments = buildTournamentSection()) column->addWidget(tournaments);
        // The sections receive a pointer to this vector to find out whether they are first or
        // last; they use it during the call and do not keep it.
        const std::vector<Folder> visible = HomeListModel::visibleFolders(services_.library->folders().folders().value());
        for (const Folder& folder : visible)
            column->addWidget(buildFolderSection(folder, HomeListModel::folderLists(folder, inView), &visible));
        if (prefs_.get(Prefs::showFactionFolders)) {
            for (const FactionGroup& group : HomeListModel::factionGroups(inView))
                column->addWidget(buildFolderSection(HomeListModel::factionFolder(group), group.lists, nullptr));
        }
        column->addSpacing(80);  // the floating button never covers the last tile
        column->addStretch(1);
    }
    const int available = scroll_->viewport()->width();
    const QMargins insets = isWideLayout(this) ? readableInsetsFor(available, 1080) : QMargins();
    column->setContentsMargins(insets.left(), 8, insets.right(), 8);
    // The scroll area takes ownership of the new content and deletes the old one.
    scroll_->setWidget(content);
    content_ = content;
    // Taken after the build, because openAllListsForNewLists() may have opened a section and the
    // effective filter may have changed during it.
    builtLayout_ = layoutNow();
    scroll_->verticalScrollBar()->setValue(scrollPosition);
    // Hiding the field took the focus away from it. It gets the focus back unless its section is
    // now closed.
    if (searchFocused && search_->isVisible()) search_->setFocus();
    placeAddButton();
}

std::vector<ArmyListMetadata> HomeScreen::listsInView() const {
    return HomeListModel::listsInView(services_.library->store().armyListMetadata().value(), effectiveFilter_.toStdString(),
                                      services_.gameData->installedData());
}

void HomeScreen::openAllListsForNewLists(const std::vector<ArmyListMetadata>& inView) {
    // A player who has just made a list, or whose lists are nowhere but here, should see them
    // without hunting for a collapsed section. Otherwise the section keeps the state it had.
    const QString key = QStringLiteral("all_lists_folder");
    QSet<QString> ids;
    for (const auto& list : inView)
        if (!list.id.empty() && !list.name.empty()) ids.insert(QString::fromStdString(list.id));
    // First build with loaded lists: there is nothing to compare with yet, so the section opens
    // when lists exist and no visible folder holds one of them.
    if (!knownListIds_) {
        bool inSomeFolder = false;
        for (const Folder& folder : HomeListModel::visibleFolders(services_.library->folders().folders().value()))
            for (const QString& id : folder.listIds())
                if (ids.contains(id)) inSomeFolder = true;
        if (!ids.isEmpty() && !inSomeFolder) expanded_.insert(key);
    } else {
        // Later builds compare with the ids of the previous build: with a and b known, a new c
        // opens the section, while a deleted b does not. One new id is enough.
        for (const QString& id : ids)
            if (!knownListIds_->contains(id)) {
                expanded_.insert(key);
                break;
            }
    }
    // Replaced, not added to, so an id that left the view counts as new when it comes back.
    knownListIds_ = ids;
}

QWidget* HomeScreen::buildGameFilterRow(const std::vector<GameProfile>& games) {
    QPointer<HomeScreen> self(this);
    auto* row = new GameFilterRow(games, effectiveFilter_.toStdString(), [self](const std::string& key) {
        if (self) self->setGameFilter(QString::fromStdString(key));
    });
    row->setContentsMargins(8, 0, 8, 0);
    return row;
}

// Makes an empty card for a section. The key serves as object name, as the style sheet's selector
// and as the entry in expanded_, so it must be unique and stay the same from one rebuild to the
// next for the section to keep its state.
CollapsibleCard* HomeScreen::makeSection(const QString& key, const QString& title) {
    auto* card = new CollapsibleCard(title, expanded_.contains(key));
    card->setObjectName(key);
    card->setStyleSheet(QStringLiteral("#%1 { background: %2; border: 1px solid %3; border-radius: 8px; }"
                                       "QToolButton { color: %4; background: transparent; border: 2px solid transparent; border-radius: 6px; }"
                                       "QToolButton:focus { border-color: %4; }"
                                       "QToolButton#collapsibleCardHeader { text-align: left; }")
                            .arg(key, homeScreenHex(AppColors::cardBackground()), homeScreenHex(AppColors::cardBorder()),
                                 homeScreenHex(AppColors::primaryText())) +
                        ArmyListTile::styleSheet());
    TextStyle::apply(card->headerButton(), 16, QFont::Bold);
    // Opening a card leads to a rebuild, which fills it: the build functions add tiles just to
    // cards that are open.
    connect(card, &CollapsibleCard::expandedChanged, this, [this, key](bool expanded) {
        setSectionExpanded(key, expanded);
    });
    return card;
}

CollapsibleCard* HomeScreen::section(const QString& key) const {
    return content_ ? content_->findChild<CollapsibleCard*>(key) : nullptr;
}

// Lists the sections in the order shown. The filter row, spacing and stretch in the same layout
// are not cards and drop out through the cast.
QStringList HomeScreen::sectionKeys() const {
    QStringList keys;
    if (!content_) return keys;
    for (int i = 0; i < content_->layout()->count(); ++i)
        if (auto* card = qobject_cast<CollapsibleCard*>(content_->layout()->itemAt(i)->widget()))
            keys << card->objectName();
    return keys;
}

// Returns the tiles of a section from top to bottom, which drag and drop needs to turn positions
// into indexes. findChildren() alone gives creation order, and that is wrong after patchTiles()
// has replaced a tile in the middle, since the new tile is the youngest child. An unknown section
// gives an empty vector.
std::vector<ArmyListTile*> HomeScreen::tilesOf(const QString& sectionKey) const {
    std::vector<ArmyListTile*> tiles;
    CollapsibleCard* card = section(sectionKey);
    if (!card) return tiles;
    for (ArmyListTile* tile : card->findChildren<ArmyListTile*>()) tiles.push_back(tile);
    std::stable_sort(tiles.begin(), tiles.end(), [](ArmyListTile* a, ArmyListTile* b) {
        return a->mapTo(a->window(), QPoint()).y() < b->mapTo(b->window(), QPoint()).y() ||
               (a->mapTo(a->window(), QPoint()).y() == b->mapTo(b->window(), QPoint()).y() && a->y() < b->y());
    });
    // Tiles that are not laid out yet keep their creation order.
    if (!card->isVisible()) {
        tiles = {};
        for (ArmyListTile* tile : card->findChildren<ArmyListTile*>()) tiles.push_back(tile);
    }
    return tiles;
}

// ---- "All Lists" -------------------------------------------------------------------------------

CollapsibleCard* HomeScreen::buildAllListsSection() {
    const QString key = QStringLiteral("all_lists_folder");
    CollapsibleCard* card = makeSection(key, QString::fromLatin1(HomeListModel::allFolderName));
    const QString sortBy = prefs_.get(Prefs::allListsSortBy);
    const bool ascending = prefs_.get(Prefs::allListsSortAscending);

    auto* sort = new QToolButton(card);
    sort->setObjectName(QStringLiteral("allListsSortButton"));
    AppIcons::attach(sort, QStringLiteral("sort"), [] { return AppColors::primaryText(); }, QStringLiteral("\u21C5"));
    sort->setToolTip(QStringLiteral("Sort"));
    sort->setPopupMode(QToolButton::InstantPopup);
    auto* menu = new QMenu(sort);
    menu->setObjectName(QStringLiteral("allListsSortMenu"));
    auto* group = new QActionGroup(menu);
    group->setExclusive(true);
    // Each entry stores its key as a preference; the new order comes from the rebuild that
    // watchState() ties to that preference. A stored key that is not in the menu leaves no entry
    // checked, and the list is then sorted by name.
    for (const auto& [value, label] : homeSortOptions()) {
        QAction* action = menu->addAction(label);
        action->setCheckable(true);
        action->setChecked(value == sortBy);
        action->setData(value);
        group->addAction(action);
        const QString chosen = value;
        connect(action, &QAction::triggered, this, [this, chosen] { setAllListsSortBy(chosen); });
    }
    sort->setMenu(menu);
    card->addHeaderWidget(sort);

    auto* direction = new QToolButton(card);
    direction->setObjectName(QStringLiteral("allListsDirectionButton"));
    AppIcons::attach(direction, ascending ? QStringLiteral("arrow-up") : QStringLiteral("arrow-down"),
                     [] { return AppColors::primaryText(); }, ascending ? QStringLiteral("\u2191") : QStringLiteral("\u2193"));
    direction->setToolTip(ascending ? QStringLiteral("Ascending") : QStringLiteral("Descending"));
    // The direction is captured when the button is made. It stays right because a changed
    // direction leads to a rebuild and with it to a new button.
    connect(direction, &QToolButton::clicked, this, [this, ascending] { setAllListsSortAscending(!ascending); });
    card->addHeaderWidget(direction);

    if (card->isExpanded()) {
        search_->setParent(card);
        card->body()->addWidget(search_);
        search_->show();
        // The tiles have a container of their own below the search field, so a search can exchange
        // them without touching the field.
        allListsTiles_ = new QWidget(card);
        allListsTiles_->setObjectName(QStringLiteral("allListsTiles"));
        auto* tiles = new QVBoxLayout(allListsTiles_);
        tiles->setContentsMargins(0, 0, 0, 0);
        tiles->setSpacing(0);
        card->body()->addWidget(allListsTiles_);
        rebuildAllListsTiles();
    }
    return card;
}

// Empties the container and fills it again for the current search and order. It runs for each edit
// of the search text as well as for a rebuild, so batches begun for an earlier text must be
// stopped first.
void HomeScreen::rebuildAllListsTiles() {
    ++tilesGeneration_;
    pendingTiles_.clear();
    pendingNext_ = 0;
    if (!allListsTiles_) return;
    QLayout* layout = allListsTiles_->layout();
    // takeAt() hands over the layout item but not the widget inside it, so the two are disposed of
    // separately.
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            // Without a parent the old tile is no longer found by tilesOf(), although it is
            // deleted only later.
            w->setParent(nullptr);
            w->deleteLater();
        }
        delete item;
    }
    const auto shown = HomeListModel::allListsShown(listsInView(), prefs_.get(Prefs::allListsSortBy),
                                                    prefs_.get(Prefs::allListsSortAscending), allListsQuery_);
    // The label also appears when there are no lists at all, not just when a search finds none.
    if (shown.empty()) {
        auto* none = new QLabel(QStringLiteral("No lists match"), allListsTiles_);
        none->setObjectName(QStringLiteral("noListsMatch"));
        none->setAlignment(Qt::AlignCenter);
        none->setContentsMargins(0, 20, 0, 20);
        layout->addWidget(none);
        return;
    }
    // A copy of the lists to show, so the batches keep working on one consistent order even if the
    // store changes between them.
    pendingTiles_ = shown;
    pendingNext_ = 0;
    const int generation = ++tilesGeneration_;
    // The first batch is added at once so that the section is not empty when painted. With 100
    // lists, 40 tiles come now, 40 on the next turn and 20 on the one after.
    addMoreAllListsTiles(tileBatch);
    continueAllListsTiles(generation);
}

// Adds one batch per event-loop turn and books the next, which keeps the window responsive with a
// long library. It ends when a newer generation has begun or when the queue is empty;
// addMoreAllListsTiles() resets both members after the last tile, so 0 >= 0 stops it.
void HomeScreen::continueAllListsTiles(int generation) {
    if (generation != tilesGeneration_ || pendingNext_ >= pendingTiles_.size()) return;
    QTimer::singleShot(0, this, [this, generation] {
        if (generation != tilesGeneration_) return;
        addMoreAllListsTiles(tileBatch);
        continueAllListsTiles(generation);
    });
}

void HomeScreen::addMoreAllListsTiles(int count) {
    // The section was closed or is being rebuilt, so the rest of the queue has no place to go.
    if (!allListsTiles_) {
        pendingTiles_.clear();
        pendingNext_ = 0;
        return;
    }
    Folder all;
    all.id = Folder::allFolderId;
    all.name = QString::fromLatin1(HomeListModel::allFolderName);
    QLayout* layout = allListsTiles_->layout();
    for (int i = 0; i < count && pendingNext_ < pendingTiles_.size(); ++i) {
        // The reference stays valid through the call because building a tile does not change
        // pendingTiles_.
        const ArmyListMetadata& list = pendingTiles_[pendingNext_++];
        layout->addWidget(buildArmyListTile(list, all, QStringLiteral("list_") + QString::fromStdString(list.id)));
    }
    // The empty queue is also the sign for patchTiles() that the section is complete and may be
    // patched.
    if (pendingNext_ >= pendingTiles_.size()) {
        pendingTiles_.clear();
        pendingNext_ = 0;
    }
}

void HomeScreen::setAllListsSortBy(const QString& sortBy) {
    // Keeps a key the menu does not offer out of the stored setting; the old order stays.
    if (!isHomeSortKey(sortBy)) {
        Log::warning("Refused unknown sort key for All Lists: " + sortBy.toStdString());
        return;
    }
    services_.preferences->setAllListsSortBy(sortBy);
}

void HomeScreen::setAllListsSortAscending(bool ascending) { services_.preferences->setAllListsSortAscending(ascending); }

// ---- Folder and faction sections --------------------------------------------------------------

CollapsibleCard* HomeScreen::buildFolderSection(const Folder& folder, std::vector<ArmyListMetadata> lists,
                                                const std::vector<Folder>* visibleFolders) {
    // One function serves both kinds of folder. A faction section is worked out from the lists, so
    // it is sorted like "All Lists" and has no arrows, menu or dropping; a user folder keeps its
    // own order and has all of these. The kind is told by the prefix of the id.
    const bool faction = HomeListModel::isFactionFolderId(folder.id);
    const QString key = QStringLiteral("folder_") + folder.id;
    CollapsibleCard* card = makeSection(key, folder.name);
    if (faction) {
        HomeListModel::sortLists(lists, prefs_.get(Prefs::allListsSortBy), prefs_.get(Prefs::allListsSortAscending));
    } else {
        // Puts the lists into the folder's order. rebuild() passes them already picked this way,
        // and picking again gives the same result.
        lists = HomeListModel::folderLists(folder, lists);
        // With a single folder there is nothing to move past. The first folder gets no up arrow
        // and the last no down arrow.
        if (visibleFolders && visibleFolders->size() >= 2) {
            auto* moves = new QWidget(card);
            moves->setFixedWidth(32);
            auto* column = new QVBoxLayout(moves);
            column->setContentsMargins(0, 0, 0, 0);
            column->setSpacing(0);
            const bool first = visibleFolders->front().id == folder.id;
            const bool last = visibleFolders->back().id == folder.id;
            if (!first) {
                auto* up = new QToolButton(moves);
                up->setObjectName(QStringLiteral("folderUpButton"));
                AppIcons::attach(up, QStringLiteral("arrow-up"), [] { return AppColors::primaryText(); }, QStringLiteral("\u25B2"));
                up->setAutoRaise(true);
                // The folder is captured by value, since the vector it comes from is gone once the
                // rebuild returns.
                connect(up, &QToolButton::clicked, this, [this, folder] { moveFolder(folder, true).detach(); });
                column->addWidget(up);
            }
            if (!last) {
                auto* down = new QToolButton(moves);
                down->setObjectName(QStringLiteral("folderDownButton"));
                AppIcons::attach(down, QStringLiteral("arrow-down"), [] { return AppColors::primaryText(); }, QStringLiteral("\u25BC"));
                down->setAutoRaise(true);
                connect(down, &QToolButton::clicked, this, [this, folder] { moveFolder(folder, false).detach(); });
                column->addWidget(down);
            }
            card->addHeaderWidget(moves);
        }
        auto* menuButton = new QToolButton(card);
        menuButton->setObjectName(QStringLiteral("folderMenuButton"));
        AppIcons::attach(menuButton, QStringLiteral("dots-vertical"), [] { return AppColors::primaryText(); }, QStringLiteral("\u22EE"));
        menuButton->setAutoRaise(true);
        menuButton->setPopupMode(QToolButton::InstantPopup);
        auto* menu = new QMenu(menuButton);
        menu->setObjectName(QStringLiteral("folderMenu"));
        for (const auto& [value, label] : {std::pair{QStringLiteral("rename"), QStringLiteral("Rename")},
                                           std::pair{QStringLiteral("delete"), QStringLiteral("Delete")}}) {
            QAction* action = menu->addAction(label);
            action->setData(value);
            const QString chosen = value;
            connect(action, &QAction::triggered, this, [this, chosen, folder] {
                // The dialog opens on the next turn, when the menu has finished with the click and
                // closed.
                QTimer::singleShot(0, this, [this, chosen, folder] { handleFolderMenuSelection(chosen, folder); });
            });
        }
        menuButton->setMenu(menu);
        card->addHeaderWidget(menuButton);
    }
    if (card->isExpanded()) {
        for (const auto& list : lists)
            card->body()->addWidget(
                buildArmyListTile(list, folder, QStringLiteral("list_") + QString::fromStdString(list.id), !faction));
        // Sits on the widget that directly holds the tiles, so the drop position and the tiles'
        // geometry share their coordinates.
        if (!faction) new FolderDropArea(card->body()->parentWidget(), folder.id, this);
    }
    return card;
}

Future<void> HomeScreen::moveFolder(Folder folder, bool up) {
    QPointer<HomeScreen> self(this);
    const Services services = services_;
    auto& folders = services.library->folders().folders();
    // Moves the folder one place among the visible ones: with "All Lists", A and B stored, moving
    // B up gives "All Lists", B, A. An impossible move returns the same order.
    folders.edit() = HomeListModel::movedFolder(folders.value(), folder.id, up);
    try {
        services.library->folders().saveFolders();
    } catch (const std::exception& e) {
        // The repository has logged it and set the error message; the new order stays in memory.
        Log::warning(fmt::format("Saving the folder order failed: {}", e.what()));
        co_return;
    }
    // Reached only when the save succeeded; a failed one leaves above, before watchers are
    // refreshed and the sync is started.
    folders.refresh();
    services.sync->triggerFolderSync();
    Q_UNUSED(self);
}

// Applies a drop within a folder. Both indexes count the tiles as shown before the move, and the
// folders are changed in a copy that is then written back as a whole.
void HomeScreen::dropTileInFolder(const QString& folderId, int oldIndex, int newIndex) {
    auto& cell = services_.library->folders().folders();
    std::vector<Folder> folders = cell.value();
    auto it = std::find_if(folders.begin(), folders.end(), [&](const Folder& f) { return f.id == folderId; });
    if (it == folders.end()) return;
    // The same selection and order the tiles were built from, so oldIndex leads to the right id
    // even when the folder also holds lists outside the current filter. An index beyond it, from a
    // view that has changed since, is ignored.
    const auto shown = HomeListModel::folderLists(*it, listsInView());
    if (oldIndex < 0 || oldIndex >= static_cast<int>(shown.size())) return;
    const QString id = QString::fromStdString(shown[oldIndex].id);
    // Taking the tile out shifts those behind it: the first of three dropped before the third
    // arrives as 0 and 2 and goes to index 1. Moving up needs no correction, so 2 to 0 stays 0.
    if (it->listIds().contains(id)) it->reorderList(id, HomeListModel::dropTarget(oldIndex, newIndex));
    cell.edit() = std::move(folders);
    try {
        services_.library->folders().saveFolders();
    } catch (const std::exception& e) {
        Log::warning(fmt::format("Saving the folder order failed: {}", e.what()));
    }
    cell.refresh();
    services_.library->store().armyListMetadata().refresh();
    services_.sync->triggerFolderSync();
}

void HomeScreen::handleFolderMenuSelection(const QString& value, const Folder& folder) {
    HomeDialogs::handleFolderMenuSelection(*services_.library, value, folder, this);
}

// ---- Tiles -------------------------------------------------------------------------------------

ArmyListTile* HomeScreen::buildArmyListTile(const ArmyListMetadata& list, const Folder& folder, const QString& key,
                                            bool enableReordering, std::optional<QString> tournamentName) {
    // Builds a tile, wires its actions and records it for patchTiles(). The setting is read now
    // and kept in the tile's context, which is why a change to it needs new tiles.
    ArmyListTile::Context context{folder, enableReordering, std::move(tournamentName),
                                  prefs_.get(Prefs::showDetachmentsOn11eTiles)};
    QPointer<HomeScreen> self(this);
    // The tile may show newer details than it was built with: its actions take the list it shows.
    auto built = std::make_shared<QPointer<ArmyListTile>>();
    // The actions are made before the tile exists, so they share a pointer that is filled in after
    // its construction. If the tile is gone when an action runs, the details it was built with are
    // used.
    const auto shown = [built, list] { return *built ? (*built)->list() : list; };
    ArmyListTile::Actions actions;
    actions.menu = [self, shown, folder](const QString& value) {
        if (self) self->handleMenuSelection(value, shown(), folder);
    };
    actions.open = [self, shown] {
        if (!self) return;
        // The lambda has no captures because they would be gone after its first suspension; screen
        // and list are parameters and live in the coroutine's frame.
        [](QPointer<HomeScreen> self, ArmyListMetadata list) -> Future<void> {
            const bool ok = co_await self->checkGameSystemForList(list);
            // The check has already told the user what is missing, so nothing more is said here.
            if (!ok || !self) co_return;
            try {
                // A list tied to a Drumvale force takes in the game's changes first (briefly).
                Future<void> catchingUp = DruForceSyncService::beforeOpening(list.id);
                co_await catchingUp;
                // The screen can be destroyed during a wait, so it is tested again before its
                // services are used.
                if (!self) co_return;
                auto full = co_await openById(self->services(), list.id);
                if (!self || !full) co_return;
                if (list.isFrozen()) {
                    openRoute(QStringLiteral("/view-roster"), listInMap(full));
                } else {
                    self->services().pipeline->loadArmyList(full);
                    openRoute(QStringLiteral("/edit-roster"), armyListArgument(full));
                }
            } catch (const std::exception&) {
                // The list store has logged the failure; nothing opens.
            }
        }(self, shown()).detach();
    };
    actions.swipeRight = [self, shown, folder] {
        if (self) self->handleMenuSelection(QStringLiteral("view"), shown(), folder);
    };
    actions.swipeLeft = [self, shown] {
        if (self) HomeDialogs::showDeleteConfirmationDialog(*self->services().library, shown(), self, self->services().status);
    };
    // Copied out before the context is moved into the tile, as the record below needs it too.
    const std::optional<QString> tournament = context.tournamentName;
    auto* tile = new ArmyListTile(list, std::move(context), std::move(actions), key);
    *built = tile;
    // patchTiles() finds the tile through this record and uses the other fields to build an equal
    // one in its place.
    builtTiles_.push_back({tile, list, folder, key, enableReordering, tournament});
    return tile;
}

// Carries out a menu entry; the values are those of HomeListModel::menuItems(), and an unknown one
// does nothing. The list and folder are references, so the branches that wait hand copies to their
// coroutines.
void HomeScreen::handleMenuSelection(const QString& value, const ArmyListMetadata& list, const Folder& folder) {
    QPointer<HomeScreen> self(this);
    const QString displayName = QString::fromStdString(list.displayName());
    if (value == QLatin1String("view")) {
        [](QPointer<HomeScreen> self, ArmyListMetadata list) -> Future<void> {
            const bool ok = co_await self->checkGameSystemForList(list);
            if (!ok || !self) co_return;
            try {
                auto full = co_await openById(self->services(), list.id);
                if (self && full) openRoute(QStringLiteral("/view-roster"), armyListArgument(full));
            } catch (const std::exception&) {
            }
        }(self, list).detach();
    } else if (value == QLatin1String("edit")) {
        // "Edit" of a frozen list is drawn faintly but can still be chosen, so the choice is
        // answered with an explanation.
        if (list.isFrozen()) {
            HomeHooks::shared().show(QStringLiteral("List is Frozen"), QStringLiteral("Unfreeze this list to edit it."));
            return;
        }
        [](QPointer<HomeScreen> self, ArmyListMetadata list) -> Future<void> {
            const bool ok = co_await self->checkGameSystemForList(list);
            if (!ok || !self) co_return;
            try {
                auto full = co_await openById(self->services(), list.id);
                if (!self || !full) co_return;
                // The editor puts the list it is given under edit.
                openRoute(QStringLiteral("/edit-roster"), armyListArgument(full));
            } catch (const std::exception&) {
            }
        }(self, list).detach();
    } else if (value == QLatin1String("rename")) {
        HomeDialogs::showRenameListDialog(*services_.library, list, this);
    } else if (value == QLatin1String("freeze")) {
        if (const auto& toggle = HomeHooks::shared().freezeToggle) toggle(this, list.isFrozen(), list.id, displayName);
        else Log::warning("Freezing lists is not available");
    } else if (value == QLatin1String("move")) {
        HomeDialogs::showMoveFolderDialog(*services_.library, list, this);
    } else if (value == QLatin1String("delete")) {
        HomeDialogs::showDeleteConfirmationDialog(*services_.library, list, this, services_.status);
    } else if (value == QLatin1String("remove_from_folder")) {
        // "All Lists" is not a stored selection of lists, so there is nothing to remove a list
        // from.
        if (folder.id != Folder::allFolderId)
            services_.library->folders().removeArmyListFromFolder(QString::fromStdString(list.id), folder.id).detach();
    } else if (value == QLatin1String("duplicate")) {
        HomeDialogs::showDuplicateListDialog(*services_.library, list, folder.id, this);
    } else if (value == QLatin1String("hobby_summary")) {
        QVariantMap arguments;
        arguments.insert(QStringLiteral("listId"), QString::fromStdString(list.id));
        arguments.insert(QStringLiteral("listName"), displayName);
        openRoute(QStringLiteral("/hobby-summary"), arguments);
    } else if (value == QLatin1String("match_history")) {
        // The Play tab shows match history, of the list's own game.
        const bool drumvale = GameProfiles::forSystemId(list.gameSystemId).isDrumvale();
        // The game is picked and the filter set before the tab is switched, so the history finds
        // both in place when it appears.
        PlayGameSelection::pick(drumvale ? QStringLiteral("drumvale") : QStringLiteral("wh40k"));
        // The tracker's history takes the list over as its filter (the name first, then the id).
        if (auto* history = ServiceRegistry::shared().find<MatchHistoryService>(); history && !drumvale) {
            history->pendingListName.set(displayName.toStdString());
            history->pendingListId.set(list.id);
        }
        // The Drumvale history takes it from the list records the same way.
        if (auto* records = ServiceRegistry::shared().find<DruListRecordService>(); records && drumvale) {
            records->pendingListName.set(displayName.toStdString());
            records->pendingListId.set(list.id);
        }
        if (auto* shell = ServiceRegistry::shared().find<MainTabShellController>()) shell->setIndex(2);
    }
}

// Asks the service for the downloaded systems if one is registered, and otherwise takes the names
// already loaded. A null answer from the service counts as no systems installed.
Future<QStringList> HomeScreen::installedSystems() {
    if (auto* service = ServiceRegistry::shared().find<GameSystemService>()) {
        auto names = co_await service->getDownloadedGameSystems();
        co_return names ? *names : QStringList();
    }
    co_return services_.gameData->gameSystems.value();
}

// Decides whether a list may be opened. True means its game system is installed and no homebrew
// pack is missing. In the other cases the user sees a message or a download offer and gets false;
// an exception is logged and gives false too, so callers need no handling of their own.
Future<bool> HomeScreen::checkGameSystemForList(ArmyListMetadata list) {
    QPointer<HomeScreen> self(this);
    try {
        const QStringList installed = co_await installedSystems();
        if (!self) co_return false;
        const QString name = QString::fromStdString(list.gameSystemName);
        // Compares the full name including the branch: a list made with "repo_dev" is not
        // satisfied by an installed "repo_main".
        if (installed.contains(name)) {
            const auto& hook = HomeHooks::shared().isHomebrewPackMissing;
            bool missing = false;
            if (hook) {
                missing = hook(list.gameSystemName, list.catalogue);
            } else {
                Future<bool> checking = HomebrewPackStore::isPackMissing(name, QString::fromStdString(list.catalogue));
                missing = co_await checking;
                if (!self) co_return false;
            }
            if (missing) {
                HomeHooks::shared().error(
                    QStringLiteral("Homebrew pack missing"),
                    QStringLiteral("This list uses a homebrew pack that is not installed on this device. Import the "
                                   "pack file under Settings > Homebrew Data, then open the list again."));
                co_return false;
            }
            co_return true;
        }
        auto* dialog = new HomeDialog(QStringLiteral("gameSystemRequiredDialog"), QStringLiteral("Game System Required"), this);
        auto* text = new QLabel(QStringLiteral("The game system \"%1\" is required to open this list. Would you like to "
                                               "download it now?")
                                    .arg(name),
                                dialog);
        text->setWordWrap(true);
        dialog->content()->addWidget(text);
        connect(dialog->addButton(QStringLiteral("Cancel"), QStringLiteral("cancelButton")), &QPushButton::clicked, dialog,
                &QDialog::reject);
        const QString link = repositoryLinkFor(list.gameSystemName);
        connect(dialog->addButton(QStringLiteral("Download"), QStringLiteral("confirmButton")), &QPushButton::clicked,
                dialog, [this, dialog, link] {
                    dialog->accept();
                    // Lets the question close completely before the next dialog comes up.
                    QTimer::singleShot(0, this, [this, link] { showAddGameSystemModal(link); });
                });
        // open() returns at once, so the coroutine answers false while the dialog is still
        // showing. After a download the user opens the list again; it is not resumed from here.
        dialog->open();
        co_return false;
    } catch (const std::exception& e) {
        Log::error(std::string("Error checking game system for list: ") + e.what());
    }
    co_return false;
}

void HomeScreen::showUpdateStatusPopup() { dataUpdates_->showUpdateStatusPopup().detach(); }

bool HomeScreen::handleResumed() {
    const auto& last = dataUpdates_->lastDataUpdateCheck();
    // Without an earlier check there is nothing to measure from, and the first one belongs to
    // setupOnce(). The limit is 86,400,000 ms: a check 23 hours ago gives false, one 24 hours ago
    // starts a new prompt.
    if (!last || last->msecsTo(QDateTime::currentDateTime()) < 24LL * 60 * 60 * 1000) return false;
    dataUpdates_->maybePromptDataUpdates().detach();
    return true;
}

// Opens the dialog that adds a game system, with a link filled in when one is given. It needs a
// connection, so that is asked first, and the wait for the answer is why the work sits in a
// coroutine.
void HomeScreen::showAddGameSystemModal(std::optional<QString> gameSystemLink) {
    [](QPointer<HomeScreen> self, std::optional<QString> link) -> Future<void> {
        const HomeHooks& hooks = HomeHooks::shared();
        bool online = true;
        if (hooks.isOnline) {
            online = hooks.isOnline();
        } else {
            Future<bool> asking = ConnectivityUtils::isOnline();
            online = co_await asking;
        }
        if (!self) co_return;
        if (!online) {
            hooks.notice(QStringLiteral("No Internet"), QStringLiteral("Please connect to the internet to add a game system."));
            co_return;
        }
        if (!hooks.addGameSystem) {
            hooks.notice(QStringLiteral("Add Game System"), QStringLiteral("Adding game systems is not available here yet."));
            co_return;
        }
        // The callback holds its own copy of the services, so it can reload the game systems even
        // if the screen has been destroyed by the time the dialog finishes.
        const Services services = self->services_;
        hooks.addGameSystem(self, std::move(link), [services] {
            NavigationService::back();
            services.gameData->loadGameSystems().detach();
        });
    }(QPointer<HomeScreen>(this), std::move(gameSystemLink)).detach();
}

// ---- Create options ----------------------------------------------------------------------------

void HomeScreen::showCreateOptions() {
    auto* content = new QWidget();
    content->setObjectName(QStringLiteral("createOptions"));
    auto* column = new QVBoxLayout(content);
    BottomSheet* sheet = nullptr;
    auto addRow = [&](const QString& icon, const QString& label, const QString& name) {
        auto* row = new QPushButton(label, content);
        row->setIcon(AppIcons::icon(icon, AppColors::primaryText()));
        row->setIconSize(QSize(24, 24));
        row->setObjectName(name);
        row->setFlat(true);
        row->setStyleSheet(QStringLiteral("QPushButton { text-align: left; padding: 12px; color: %1; }")
                               .arg(homeScreenHex(AppColors::primaryText())));
        TextStyle::apply(row, 16);
        column->addWidget(row);
        return row;
    };
    QPushButton* roster = addRow(QStringLiteral("plus"), QStringLiteral("Create Roster"), QStringLiteral("createRosterOption"));
    QPushButton* folder = addRow(QStringLiteral("folder-outline"), QStringLiteral("Create Folder"), QStringLiteral("createFolderOption"));
    QPushButton* import = addRow(QStringLiteral("file-import-outline"), QStringLiteral("Import List"), QStringLiteral("importListOption"));
    sheet = BottomSheet::open(content, window());
    // The sheet can be closed without a choice and delete itself; the guarded pointer then reads
    // null.
    QPointer<BottomSheet> guard(sheet);
    QPointer<HomeScreen> self(this);
    connect(roster, &QPushButton::clicked, this, [guard] {
        if (guard) guard->dismiss();
        // The sheet is dismissed first and the page opened on the next turn, so the two do not
        // overlap.
        QTimer::singleShot(0, [] { openRoute(QStringLiteral("/create-roster")); });
    });
    connect(folder, &QPushButton::clicked, this, [guard, self] {
        if (guard) guard->dismiss();
        // The screen is the timer's context, so the call is dropped when the screen goes away
        // before it fires.
        QTimer::singleShot(0, self, [self] {
            if (self) HomeDialogs::showAddFolderDialog(*self->services().library, self);
        });
    });
    connect(import, &QPushButton::clicked, this, [guard, self] {
        if (guard) guard->dismiss();
        QTimer::singleShot(0, self, [self] {
            if (!self) return;
            if (const auto& open = HomeHooks::shared().importList) open(self, QString(), QString());
            else HomeHooks::shared().notice(QStringLiteral("Import List"), QStringLiteral("Importing lists is not available here yet."));
        });
    });
}

// ---- Tournament submissions -------------------------------------------------------------------

CollapsibleCard* HomeScreen::buildTournamentSection() {
    auto* client = ServiceRegistry::shared().find<TournamentClient>();
    // Null tells rebuild() to leave the section out: there is no client, tournaments are hidden,
    // or nothing has been submitted.
    if (!client || !client->platformVisible.value() || client->submissions.value().empty()) return nullptr;
    CollapsibleCard* card = makeSection(QStringLiteral("folder_tournaments"), QStringLiteral("\u2605 Tournaments"));
    if (!card->isExpanded()) return card;
    Folder tournaments;
    tournaments.id = HomeListModel::tournamentsFolderId;
    tournaments.name = QStringLiteral("Tournaments");
    const auto& all = services_.library->store().armyListMetadata().value();
    for (const TournamentSubmission& submission : client->submissions.value()) {
        // When the submission names its source list, only that id is matched; the name is used
        // just for submissions without one. A renamed list is therefore still found, and another
        // list of the same name is not taken for it.
        std::optional<std::string> source;
        if (submission.sourceListId) source = submission.sourceListId->toStdString();
        const auto local = HomeListModel::localListOf(all, source, submission.listName.toStdString());
        // Built from the submission's id, because one list can be submitted to several tournaments
        // and would otherwise give several tiles the same key.
        const QString key = QStringLiteral("tournament_") + QString::number(submission.id);
        // An open submission with a local list gets a normal tile with its menu. A locked one, or
        // one whose list is not on this device, gets a plain tile made from the submission's own
        // data.
        if (!submission.isLocked && local)
            card->body()->addWidget(buildArmyListTile(*local, tournaments, key, false, submission.tournamentName));
        else
            card->body()->addWidget(buildSubmissionTile(submission));
    }
    return card;
}

QWidget* HomeScreen::buildSubmissionTile(const TournamentSubmission& submission) {
    auto* tile = new QPushButton();
    tile->setObjectName(QStringLiteral("tournament_") + QString::number(submission.id));
    tile->setFlat(true);
    tile->setStyleSheet(QStringLiteral("QPushButton { background: %1; border: 1px solid %2; border-radius: 6px; "
                                       "text-align: left; } QLabel { color: %3; }")
                            .arg(homeScreenHex(AppColors::listItemBackground()), homeScreenHex(AppColors::listItemBorder()),
                                 homeScreenHex(AppColors::primaryText())));
    auto* column = new QVBoxLayout(tile);
    auto* title = new QHBoxLayout();
    auto* name = new QLabel(submission.listName, tile);
    name->setObjectName(QStringLiteral("submissionName"));
    TextStyle::apply(name, 16, QFont::Bold);
    title->addWidget(name, 1);
    auto* points = new QLabel(QStringLiteral("%1 pts").arg(submission.points), tile);
    points->setObjectName(QStringLiteral("submissionPoints"));
    TextStyle::apply(points, 11);
    title->addWidget(points);
    column->addLayout(title);
    QStringList parts;
    if (submission.catalogue) parts << *submission.catalogue;
    if (submission.detachment) parts << *submission.detachment;
    if (!parts.isEmpty()) {
        auto* subtitle = new QLabel(parts.join(QStringLiteral(" - ")), tile);
        subtitle->setObjectName(QStringLiteral("submissionSubtitle"));
        column->addWidget(subtitle);
    }
    auto* lock = new QLabel((submission.isLocked ? QStringLiteral("Locked: ") : QStringLiteral("Open: ")) +
                                submission.tournamentName,
                            tile);
    lock->setObjectName(submission.isLocked ? QStringLiteral("submissionLocked") : QStringLiteral("submissionOpen"));
    column->addWidget(lock);
    // A push button works out its size from its own text and icon and ignores a layout inside it;
    // without this height the labels would be cut off.
    tile->setMinimumHeight(column->sizeHint().height());
    // The click comes long after this call, when the reference may no longer be valid.
    const TournamentSubmission copy = submission;
    connect(tile, &QPushButton::clicked, this, [this, copy] { openSubmission(copy); });
    return tile;
}

// Opens the local list behind a submission if there is one, and otherwise fetches the shared copy
// and shows that. Both ways need the game system installed: the first offers a download through
// checkGameSystemForList(), the second just says which system is needed.
void HomeScreen::openSubmission(const TournamentSubmission& submission) {
    [](QPointer<HomeScreen> self, TournamentSubmission submission) -> Future<void> {
        try {
            if (!self) co_return;
            std::optional<std::string> source;
            if (submission.sourceListId) source = submission.sourceListId->toStdString();
            const auto local = HomeListModel::localListOf(self->services().library->store().armyListMetadata().value(), source,
                                                          submission.listName.toStdString());
            if (local) {
                const bool ok = co_await self->checkGameSystemForList(*local);
                if (!ok || !self) co_return;
                auto full = co_await openById(self->services(), local->id);
                if (self && full) openRoute(QStringLiteral("/view-roster"), listInMap(full));
                co_return;
            }
            auto* client = ServiceRegistry::shared().find<TournamentClient>();
            std::shared_ptr<ArmyList> shared;
            // Without a client the pointer stays null and ends in the same message as a failed
            // download.
            if (client) shared = co_await client->loadSharedList(submission.shareId);
            if (!self) co_return;
            if (!shared) {
                HomeHooks::shared().notice(QStringLiteral("List"), QStringLiteral("Could not load list"));
                co_return;
            }
            QString key = QString::fromStdString(shared->gameSystemName);
            // Installed systems are named with their branch, so a name without one is taken as the
            // main branch: "repo" becomes "repo_main", while "repo_dev" stays as it is.
            if (!key.contains('_')) key += QStringLiteral("_main");
            const QStringList installed = co_await self->installedSystems();
            if (!self) co_return;
            if (installed.contains(key)) {
                QVariantMap arguments;
                arguments.insert(QStringLiteral("armyList"), armyListArgument(shared));
                arguments.insert(QStringLiteral("isProfileView"), true);
                arguments.insert(QStringLiteral("shareId"), submission.shareId);
                openRoute(QStringLiteral("/view-roster"), arguments);
            } else {
                HomeHooks::shared().notice(QStringLiteral("Game System"),
                                           QStringLiteral("Download the %1 game system first (Build tab).").arg(key));
            }
        } catch (const std::exception& e) {
            Log::error(std::string("Tournament submission tile tap error: ") + e.what());
        }
    }(QPointer<HomeScreen>(this), submission).detach();
}

// ---- Start and link import ---------------------------------------------------------------------

// A list left open in a locked list view when the program ended reopens locked, once per run.
static Future<void> restoreLockedViewIfAny(QPointer<HomeScreen> self, HomeScreen::Services services) {
    // Uses up the one attempt of this run before anything else, so a screen built later does not
    // reopen the list again.
    if (!LockedViewMarker::takeRestoreAttempt()) co_return;
    const std::optional<std::string> id = LockedViewMarker::read();
    if (!id || id->empty()) co_return;
    std::exception_ptr failure;
    try {
        std::shared_ptr<ArmyList> list = co_await openById(services, *id);
        if (!self) co_return;
        // A list that is no longer stored takes the same way out as a failed read.
        if (!list) throw std::runtime_error("the list is not stored");
        Log::info("Restoring locked view screen for list " + *id);
        QVariantMap arguments;
        arguments.insert(QStringLiteral("armyList"), armyListArgument(list));
        arguments.insert(QStringLiteral("restoreLocked"), true);
        openRoute(QStringLiteral("/view-roster"), arguments);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        Log::warning("Locked view restore failed for " + *id + ": " + describe(failure));
        // Without clearing the marker, the same failing restore would be tried again at each
        // start.
        LockedViewMarker::clear();
    }
}

void HomeScreen::followSyncCompletion() {
    // The sync service may have been replaced since the last call, so the connection to the old
    // one's flag is cut first. If the new service offers no flag, none is made and the icon simply
    // does not flash.
    disconnect(syncCompletion_);
    ListSyncEditing* editing = ListSyncEditing::of(services_.sync->syncService());
    if (RxValueCell<bool>* finished = editing ? editing->syncCompletedFlag() : nullptr) {
        // A finished sync lights the sync icon for a second and refreshes the tiles shortly after
        // (one refresh for syncs that finish close together).
        syncCompletion_ = flashWhenRaised(*finished, this, syncJustCompleted, [this] { metadataRefreshTimer_->start(); });
    }
}

// Runs the start-up steps one after another. A failing step is logged and the next one still runs,
// so missing game data or a broken sync does not keep tournaments and link imports from working.
// The screen is tested after each wait because it may be closed meanwhile.
Future<void> HomeScreen::setupOnce() {
    QPointer<HomeScreen> self(this);
    co_await delay(100);
    if (!self) co_return;
    for (const auto& connection : workers_) disconnect(connection);
    workers_.clear();
    const Services services = services_;
    // Loads the lists only if nobody has done so yet. The call is not awaited; the result arrives
    // through the cells watched in watchState().
    if (services.library->store().armyListMetadata().value().empty()) services.library->store().loadArmyLists(true).detach();
    restoreLockedViewIfAny(self, services).detach();
    workers_.push_back(connect(&services.library->store().armyListMetadata(), &RxValueCellBase::changed, this,
                               [this] { syncJustCompleted.assign(syncJustCompleted.value()); }));

    std::exception_ptr failure;
    try {
        const QStringList installed = co_await installedSystems();
        if (!self) co_return;
        // With no game system the app has nothing to build lists from, so adding one is offered
        // after half a second.
        if (installed.isEmpty()) QTimer::singleShot(500, this, [this] { showAddGameSystemModal(); });
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) Log::error("Error checking game systems: " + describe(failure));
    if (!self) co_return;

    failure = nullptr;
    try {
        // Awaited, because the completion flag followed below belongs to the service this step
        // creates.
        co_await services.sync->initializeSyncServiceIfNeeded();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) co_return;
    if (failure) Log::error("Error setting up sync service: " + describe(failure));
    followSyncCompletion();
    // A sign-in after the home came brings a sync service of its own.
    workers_.push_back(connect(&services.sync->isSyncInitialized, &RxValueCellBase::changed, this, [this] { followSyncCompletion(); }));

    if (auto* client = ServiceRegistry::shared().find<TournamentClient>()) {
        // Submissions are fetched when tournaments become visible, and once more below if they
        // already are, since a value set earlier sends no signal.
        workers_.push_back(connect(&client->platformVisible, &RxValueCellBase::changed, this, [client] {
            if (client->platformVisible.value()) client->fetchMySubmissions().detach();
        }));
        // watchState() looked for a client when the screen was constructed; this also covers one
        // registered since. Where both are connected, scheduleRebuild() merges the two requests.
        workers_.push_back(connect(&client->platformVisible, &RxValueCellBase::changed, this, &HomeScreen::scheduleRebuild));
        workers_.push_back(connect(&client->submissions, &RxValueCellBase::changed, this, &HomeScreen::scheduleRebuild));
        if (client->platformVisible.value()) client->fetchMySubmissions().detach();
        scheduleRebuild();
    } else {
        Log::debug("Tournament submissions fetch not wired: no tournament client is registered");
    }

    if (auto* links = ServiceRegistry::shared().find<DeepLinkService>()) {
        workers_.push_back(connect(&links->pendingImportText, &RxValueCellBase::changed, this, [this, links] {
            if (links->pendingImportText.value()) tryConsumeDeepLinkImport().detach();
        }));
        // A link that started the app may have left its text before the listener existed, so it is
        // looked for once directly.
        tryConsumeDeepLinkImport().detach();
    } else {
        Log::error("Error setting up deep-link import listener: no deep-link service is registered");
    }

    setUp_ = true;
    // Started without waiting; it waits a few seconds of its own before it looks.
    dataUpdates_->maybePromptDataUpdates().detach();
    // The Drumvale announcement, once, while the home screen is still the page shown.
    QTimer::singleShot(3000, this, [this] {
        // Both callbacks can run after the screen has gone, so they hold a guarded pointer instead
        // of `this`.
        const QPointer<HomeScreen> home(this);
        DruLaunchAnnouncement::maybeShow([home] { return home && home->isVisible(); },
                                         [home] {
                                             if (home) home->showAddGameSystemModal();
                                         })
            .detach();
    });
}

// Takes a waiting import link and opens the import dialog with it once the saved lists are loaded,
// or reports a failure when that takes too long. Without a waiting text it does nothing.
Future<void> HomeScreen::tryConsumeDeepLinkImport() {
    QPointer<HomeScreen> self(this);
    auto* links = ServiceRegistry::shared().find<DeepLinkService>();
    // One import runs at a time. A text that arrives during the wait is not lost: the pending text
    // is read after the wait, not before.
    if (consumingDeepLink_ || !links || !links->pendingImportText.value()) co_return;
    consumingDeepLink_ = true;
    const Services services = services_;
    std::exception_ptr failure;
    try {
        // With the lists already loaded there is nothing to wait for, and the overlay would only
        // flicker.
        if (!services.library->store().listsLoaded().value()) showPreparingOverlay();
        // Poll until the lists are loaded or the time is up.
        const auto deadline = std::chrono::steady_clock::now() + linkWaitTimeout;
        bool loaded = services.library->store().listsLoaded().value();
        while (!loaded && std::chrono::steady_clock::now() < deadline) {
            co_await delay(static_cast<int>(linkWaitPoll.count()));
            if (!self) co_return;
            loaded = services.library->store().listsLoaded().value();
        }
        // Text and name are taken out even when time has run out. The link is then not tried again
        // by itself, and its name cannot end up on a later import.
        const std::optional<QString> text = links->consumePendingImportText();
        const std::optional<QString> name = links->consumePendingImportListName();
        // The overlay blocks the window, so it has to be gone before the error or the import
        // dialog appears.
        closePreparingOverlay();
        if (!loaded) {
            HomeHooks::shared().error(QStringLiteral("Import Failed"),
                                      QStringLiteral("The app took too long to load. Please try the link again."));
        } else if (text && !text->isEmpty()) {
            NavigationService::goToAppHome();
            if (const auto& open = HomeHooks::shared().importList) open(this, *text, name.value_or(QString()));
            else Log::warning("An import link arrived but no import dialog is installed");
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) co_return;
    // Also runs after an exception, when the call above may have been skipped; with no overlay
    // open it has no effect.
    closePreparingOverlay();
    consumingDeepLink_ = false;
    // Passed on only after the flag is reset; thrown earlier, it would block later imports for
    // good.
    if (failure) std::rethrow_exception(failure);
}

namespace {

// The blocking dialog of a link import waiting for the lists: no close by Escape or a click.
class PreparingOverlay : public QDialog {
public:
    explicit PreparingOverlay(QWidget* parent) : QDialog(parent) {
        setObjectName(QStringLiteral("deepLinkPreparingOverlay"));
        setModal(true);
        setAttribute(Qt::WA_DeleteOnClose);
        // Removes the close button, and closeEvent() ignores what the window system may still
        // send.
        setWindowFlag(Qt::WindowCloseButtonHint, false);
        auto* row = new QHBoxLayout(this);
        auto* progress = new QProgressBar(this);
        progress->setRange(0, 0);
        progress->setTextVisible(false);
        progress->setFixedWidth(48);
        row->addWidget(progress);
        row->addWidget(new QLabel(QStringLiteral("Preparing your list import..."), this));
    }
    void reject() override {}  // going back is refused
    void release() {
        // Set before accept(), so a close event that comes with it is let through. This is the
        // dialog's only way out.
        allowClose_ = true;
        accept();
    }

protected:
    void closeEvent(QCloseEvent* event) override {
        if (!allowClose_) event->ignore();
        else QDialog::closeEvent(event);
    }

private:
    bool allowClose_ = false;
};

}  // namespace

void HomeScreen::showPreparingOverlay() {
    // One overlay at a time, and none while the screen is hidden behind another page.
    if (overlay_ || !isVisible()) return;
    overlayCloseRequested_ = false;
    auto* overlay = new PreparingOverlay(this);
    overlay_ = overlay;
    overlay->open();
}

void HomeScreen::closePreparingOverlay() {
    overlayCloseRequested_ = true;
    if (!overlay_) return;
    // The cast holds because showPreparingOverlay() stores a PreparingOverlay in this pointer.
    auto* overlay = static_cast<PreparingOverlay*>(overlay_.data());
    // Cleared before the release, so a second call during or after it finds nothing to close; the
    // dialog deletes itself.
    overlay_ = nullptr;
    overlay->release();
}

}  // namespace tallyhorn
