/*
 * Builds the settings page and moves its sections between a scrolling column and a rail as the
 * window crosses the wide limit. `redraw` assembles a new entry list, reuses the two cached
 * sections in it, hands it to the layout in force and drops the other layout. Entries whose
 * content depends on `SettingsScreenState` rebuild themselves on its `changed` signal, without a
 * redraw. The first show starts a one-time dependency check, draws, and then queues the section
 * cache and the data loads. Draws and sign-in changes also queue a look at whether the sync
 * service is registered.
 */
#include "ui/settings/settings_screen.h"
#include "ui/theme/role_widgets.h"

#include "app/settings/preference_store.h"
#include "app/settings/prefs.h"
#include "app/shell/game_data_service.h"
#include "app/sync/sync_lifecycle.h"
#include "app/lists/list_sync.h"
#include "app/base/service_registry.h"
#include "core/util/log.h"
#include "app/settings/administrator_account.h"
#include "ui/settings/settings_content.h"
#include "ui/settings/settings_rail.h"
#include "ui/settings/settings_screen_state.h"
#include "ui/settings/settings_section.h"
#include "ui/theme/app_colors.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/app_icons.h"
#include "ui/theme/layout_utils.h"
#include "ui/base/navigation_service.h"
#include "ui/base/route_tables.h"
#include "ui/theme/text_style.h"
#include "ui/widgets/controls_help.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QEvent>
#include <QtCore/QTimer>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <optional>

namespace tallyhorn {
namespace {

constexpr int kRailWidth = 260;
// Longest time the dependency check waits for the sync service before it ends without it.
constexpr int kSyncWatchMs = 5000;
// Time `dependencyCheckRunning_` stays set after the check has ended.
constexpr int kGuardResetMs = 500;

PreferenceStore& preferences() { return PreferenceStore::to(); }

// An entry whose content follows the screen's shared values: built again whenever they change.
// A section inside it registers with the rail like any other; an empty build takes its slot.
class ObservedEntry : public QWidget {
public:
    ObservedEntry(SettingsScreenState& state, std::function<QWidget*(QWidget* parent)> build, QWidget* parent)
        : QWidget(parent), build_(std::move(build)) {
        setObjectName(QStringLiteral("settingsObservedEntry"));
        box_ = new QVBoxLayout(this);
        box_->setContentsMargins(0, 0, 0, 0);
        box_->setSpacing(0);
        rebuild();
        // Several cells can change in one turn: `firstShownLoad` sets the theme and then the font
        // scale, and `pending_` lets a single rebuild through for both. Waiting for the next turn
        // also keeps the old content from being deleted while one of its own signal handlers is
        // still on the stack. With `this` as context, the timer does nothing once the entry is
        // gone.
        connect(&state, &SettingsScreenState::changed, this, [this] {
            if (pending_) return;
            pending_ = true;
            QTimer::singleShot(0, this, [this] {
                pending_ = false;
                rebuild();
            });
        });
    }
    // The open state is read only from a card without a rail controller, and `expanded_` outlives
    // an empty build. A List Sync card the user opened therefore disappears while the status check
    // runs and comes back open when the check ends.
    void rebuild() {
        // A card the user opened stays open when its content is built again.
        if (auto* old = qobject_cast<SettingsSection*>(current_.data()); old && !old->controller()) expanded_ = old->isExpanded();
        // Deleted at once rather than later: otherwise the old and the new section would sit in
        // the entry together and `sectionTitles` would list both. The destructor takes the widget
        // out of `box_`, and `current_` turns null by itself.
        if (current_) delete current_.data();
        QWidget* built = build_(this);
        current_ = built;
        if (!built) return;
        box_->addWidget(built);
        if (auto* section = qobject_cast<SettingsSection*>(built)) {
            if (expanded_) section->setExpanded(*expanded_);
            section->updateRegistration();
        }
        // `findChildren` does not return `built` itself, hence the separate step for it above.
        for (SettingsSection* s : built->findChildren<SettingsSection*>()) s->updateRegistration();
    }
    QWidget* current() const { return current_; }

private:
    std::function<QWidget*(QWidget* parent)> build_;
    QVBoxLayout* box_;
    QPointer<QWidget> current_;
    // Empty until a card outside the rail has been replaced once; until then a new section keeps
    // the state it was constructed with.
    std::optional<bool> expanded_;
    bool pending_ = false;
};

// The clickable body of the "Help & About" card: icon, title and version, chevron.
class HelpAboutTile : public QAbstractButton {
public:
    explicit HelpAboutTile(QWidget* parent) : QAbstractButton(parent) {
        setObjectName(QStringLiteral("helpAboutTile"));
        // Takes the width it is given (the rail's 260 pixels) instead of its text's width.
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(16, 10, 16, 10);
        row->setSpacing(16);
        auto* icon = new QToolButton(this);
        icon->setObjectName(QStringLiteral("helpAboutIcon"));
        // Mouse presses pass through to the tile. Without this the inner button would take them
        // and the tile's `clicked` would not fire over the icon.
        icon->setAttribute(Qt::WA_TransparentForMouseEvents);
        icon->setFocusPolicy(Qt::NoFocus);
        icon->setIconSize(QSize(24, 24));
        AppIcons::attach(icon, QStringLiteral("information-outline"), [] { return AppColors::primaryText(); },
                         QStringLiteral("\u24D8"));
        row->addWidget(icon);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto* title = new QLabel(QStringLiteral("Help & About"), this);
        title->setObjectName(QStringLiteral("helpAboutTitle"));
        title->setAttribute(Qt::WA_TransparentForMouseEvents);
        // Wraps rather than widening the 260-pixel rail it is the footer of.
        title->setWordWrap(true);
        TextStyle::apply(title, 18, QFont::Bold);
        texts->addWidget(title);
        const QString version = QCoreApplication::applicationVersion();
        subtitle_ = new MutedLabel(version.isEmpty() ? QString() : QStringLiteral("Tallyhorn v") + version, this);
        subtitle_->setObjectName(QStringLiteral("helpAboutSubtitle"));
        subtitle_->setProperty("muted", true);
        subtitle_->setAttribute(Qt::WA_TransparentForMouseEvents);
        subtitle_->setWordWrap(true);
        TextStyle::apply(subtitle_, 12);
        // Without an application version the text is empty, and hiding the label also removes its
        // line and spacing from the layout.
        subtitle_->setVisible(!subtitle_->text().isEmpty());
        texts->addWidget(subtitle_);
        // The stretch gives the texts all spare width and pushes the chevron to the right edge. In
        // the 260-pixel rail that is at most 116 pixels: 260 less 32 for the row's margins, 32 for
        // the tile's, 32 for two gaps and 48 for two icons.
        row->addLayout(texts, 1);
        auto* chevron = new QToolButton(this);
        chevron->setObjectName(QStringLiteral("helpAboutChevron"));
        chevron->setAttribute(Qt::WA_TransparentForMouseEvents);
        chevron->setFocusPolicy(Qt::NoFocus);
        chevron->setIconSize(QSize(24, 24));
        AppIcons::attach(chevron, QStringLiteral("chevron-right"), [] { return AppTheme::secondaryTextOn(AppColors::cardBackground()); },
                         QStringLiteral("\u203A"));
        row->addWidget(chevron);
    }
    QSize sizeHint() const override { return layout()->sizeHint(); }
    QSize minimumSizeHint() const override { return layout()->minimumSize(); }

protected:
    // `QAbstractButton` leaves `paintEvent` pure virtual, so an override is required; the child
    // labels and icons draw themselves.
    void paintEvent(QPaintEvent*) override {}

private:
    QLabel* subtitle_;
};

void openAbout() {
    // `toNamed` can give nothing, so the result is tested before it is detached; nobody here waits
    // for the page to close.
    if (auto opened = NavigationService::toNamed(QStringLiteral("/about"))) opened->detach();
}

QWidget* spacer(int height, QWidget* parent) {
    auto* gap = new QWidget(parent);
    gap->setObjectName(QStringLiteral("settingsBottomSpacer"));
    gap->setFixedHeight(height);
    return gap;
}

// Waits for the sync service's creation at most `ms`, warning when it takes longer; the
// creation itself goes on.
Future<void> watchSyncCreation(Future<void> creation, int ms) {
    // Settled by the creation or by the timer, whichever comes first. A creation that ends after
    // 1200 ms resumes the waiter then, and the timer at 5000 ms finds it ready and logs nothing.
    // One that is still running at 5000 ms is reported, and the waiter goes on without it.
    Promise<void> settled;
    creation.onFinished([settled]() mutable { settled.setValue(); });
    QTimer::singleShot(ms, [creation, settled]() mutable {
        if (!creation.isReady()) Log::warning("Sync service initialization timed out");
        settled.setValue();
    });
    return settled.future();
}

// A coroutine that can outlive the screen, so it holds a `QPointer` by value and tests it again
// after the first wait. Exceptions end in the log here, which lets the returned future finish
// normally and the caller's guard be reset after a failed check too.
Future<void> runDependencyChanges(QPointer<SettingsScreen> self) {
    try {
        Future<void> check = self->state().runStatusCheck();
        co_await check;
        // Read only after the status check has finished, since that check may change the sign-in
        // state. Signed out, no sync service is created.
        if (self && self->state().signedIn.value()) {
            if (SyncLifecycle* lifecycle = ServiceRegistry::shared().find<SyncLifecycle>()) {
                Future<void> creation = lifecycle->initializeSyncServiceIfNeeded();
                Future<void> watched = watchSyncCreation(creation, kSyncWatchMs);
                co_await watched;
            }
        }
    } catch (const std::exception& e) {
        Log::error(fmt::format("Error in _handleDependencyChanges: {}", e.what()));
    }
}

}  // namespace

SettingsScreen::SettingsScreen(QWidget* parent) : Page(QStringLiteral("Settings"), parent) {
    setObjectName(QStringLiteral("settingsScreen"));
    // A restyle before the first draw is ignored; the first show draws with the current style
    // anyway.
    AppTheme::onRestyle(this, [this] {
        if (drawn_) redraw();
    });
    state_ = new SettingsScreenState(this);
    state_->setScreen(this);
    railController_ = new SettingsRailController(this);
    body()->setContentsMargins(0, 0, 0, 0);
    body()->setSpacing(0);

    auto* infoHolder = new QWidget(this);
    auto* infoBox = new QHBoxLayout(infoHolder);
    infoBox->setContentsMargins(0, 0, 8, 0);
    auto* info = new QToolButton(infoHolder);
    info->setObjectName(QStringLiteral("settingsInfoAction"));
    info->setToolTip(tr("Help & About"));
    info->setIconSize(QSize(28, 28));
    AppIcons::attach(info, QStringLiteral("information-outline"), [] { return AppColors::primaryText(); },
                     QStringLiteral("\u24D8"));
    TextStyle::apply(info, 20);
    connect(info, &QToolButton::clicked, this, [] { openAbout(); });
    infoBox->addWidget(info);
    addHeaderAction(infoHolder);

    // The font scale follows the stored setting whenever it changes to another value.
    RxValueCell<double>& stored = preferences().doubleRx(Prefs::fontSizeMultiplier);
    connect(&stored, &RxValueCellBase::changed, this, [this, &stored] {
        if (stored.value() != state_->fontScale.value()) state_->fontScale.set(stored.value());
    });
    // A draw queues the registration as well; this covers a sign-in that completes after the last
    // draw.
    connect(&state_->signedIn, &RxValueCellBase::changed, this, [this] { scheduleSyncRegistration(); });
}

// The body runs before the base destructors delete the child widgets, so the controller still
// exists here and is already silent when the sections go.
SettingsScreen::~SettingsScreen() {
    // Sections go with the screen; the controller must not hear of them any more.
    railController_->release();
}

SettingsRailLayout* SettingsScreen::railLayout() const { return railLayout_; }

QScrollArea* SettingsScreen::column() const { return column_; }

QStringList SettingsScreen::sectionTitles() const {
    QStringList titles;
    for (const QPointer<QWidget>& entry : entries_) {
        if (!entry) continue;
        // Both steps are needed: a plain entry is itself the section, while an observed entry only
        // contains one, or none when its build came out empty.
        if (auto* section = qobject_cast<SettingsSection*>(entry.data())) titles.append(section->title());
        for (SettingsSection* inner : entry->findChildren<SettingsSection*>()) titles.append(inner->title());
    }
    return titles;
}

// Slot 0 is the account section, any other value the player information. Each is built once and
// kept across redraws, so its fields keep what was typed. The `QPointer` empties when the section
// is destroyed, and a missing factory or a null build stores nothing; in both cases the next call
// tries again.
QWidget* SettingsScreen::cachedSection(int slot) {
    SettingsContent& content = SettingsContent::shared();
    QPointer<QWidget>& cache = slot == 0 ? cachedAccount_ : cachedPlayerInformation_;
    if (cache) return cache;
    const SettingsContentFactory& factory = slot == 0 ? content.account : content.playerInformation;
    if (!factory) return nullptr;
    QWidget* built = factory(*state_, this);
    if (!built) return nullptr;
    cache = new SettingsSection(slot == 0 ? QStringLiteral("Account") : QStringLiteral("Player Information"), {built},
                                slot == 0, this);
    return cache;
}

// The order of the `add` calls is the order on screen. Apart from the two cached sections, every
// entry is built anew on each call, and the caller has to dispose of the previous ones. Entries
// without a factory, or whose factory returns null, are left out of the list.
std::vector<QWidget*> SettingsScreen::assembleEntries(bool wide) {
    SettingsContent& content = SettingsContent::shared();
    SettingsScreenState& state = *state_;
    std::vector<QWidget*> entries;
    auto section = [this, &state](const SettingsContentFactory& factory, const QString& title) -> QWidget* {
        if (!factory) return nullptr;
        QWidget* built = factory(state, this);
        if (!built) return nullptr;
        return new SettingsSection(title, {built}, false, this);
    };
    auto add = [&entries](QWidget* entry) {
        if (entry) entries.push_back(entry);
    };
    // Never null, so an observed entry holds its place in the list even while it shows nothing and
    // can fill it later without a redraw.
    auto observed = [this, &state](std::function<QWidget*(QWidget*)> build) -> QWidget* {
        return new ObservedEntry(state, std::move(build), this);
    };

    add(cachedSection(0));
    add(cachedSection(1));
    if (content.listSync) {
        // The lambda runs again long after this function has returned. `state` refers to the
        // screen's own state object, not to a local, and the factory is fetched afresh on each
        // build instead of being captured.
        add(observed([&state](QWidget* parent) -> QWidget* {
            // Nothing while the sign-in status is being checked.
            if (state.statusCheckRunning.value()) return nullptr;
            const SettingsContentFactory& factory = SettingsContent::shared().listSync;
            QWidget* built = factory ? factory(state, parent) : nullptr;
            return built ? new SettingsSection(QStringLiteral("List Sync"), {built}, false, parent) : nullptr;
        }));
    }
    add(section(content.drumvale, QStringLiteral("Drumvale")));
    add(section(content.appearance, QStringLiteral("Appearance")));
    add(new SettingsSection(QStringLiteral("Controls"), {new ControlsHelp(this)}, false, this));
    add(section(content.listBuilding, QStringLiteral("List Building")));
    add(section(content.gameSystems, QStringLiteral("Game Systems")));
    add(section(content.homebrew, QStringLiteral("Homebrew Data")));
    add(section(content.gameTracking, QStringLiteral("Game Tracking")));
    if (content.hobby) {
        add(observed([&state](QWidget* parent) -> QWidget* {
            const SettingsContentFactory& factory = SettingsContent::shared().hobby;
            QWidget* built = factory ? factory(state, parent) : nullptr;
            return built ? new SettingsSection(QStringLiteral("Hobby Tracking"), {built}, false, parent) : nullptr;
        }));
    }
    add(section(content.videoOverlay, QStringLiteral("Video Overlay")));
    add(section(content.deleteLists, QStringLiteral("Delete Lists")));
    if (content.adminTools) {
        add(observed([&state](QWidget* parent) -> QWidget* {
            // The email is one of the cells behind `changed`, so this entry appears or empties
            // when the account changes, without a redraw.
            if (!AdministratorAccount::matches(state.email.value())) return nullptr;
            const SettingsContentFactory& factory = SettingsContent::shared().adminTools;
            QWidget* built = factory ? factory(state, parent) : nullptr;
            return built ? new SettingsSection(QStringLiteral("Admin Tools"), {built}, false, parent) : nullptr;
        }));
    }
    // In the wide layout `redraw` builds this row itself as the rail's footer, so one draw makes
    // exactly one.
    if (!wide) add(buildHelpAboutRow());
    add(spacer(16, this));
    return entries;
}

QWidget* SettingsScreen::buildHelpAboutRow() {
    auto* row = new QWidget(this);
    row->setObjectName(QStringLiteral("helpAboutRow"));
    auto* outer = new QVBoxLayout(row);
    outer->setContentsMargins(16, 8, 16, 8);
    auto* card = new SettingsCard(row);
    auto* inside = new QVBoxLayout(card);
    inside->setContentsMargins(0, 0, 0, 0);
    auto* tile = new HelpAboutTile(card);
    connect(tile, &QAbstractButton::clicked, this, [] { openAbout(); });
    inside->addWidget(tile);
    outer->addWidget(card);
    // Refers to the newest row; `redraw` makes a new one each time.
    helpAbout_ = row;
    return row;
}

// The incoming layout takes the entries before the outgoing one is deleted. The cached sections
// may still be children of the old layout, and deleting a widget deletes its children, so the
// reverse order would destroy them.
void SettingsScreen::redraw() {
    const bool wide = isWideLayout(this);
    std::vector<QWidget*> entries = assembleEntries(wide);
    if (wide) {
        QWidget* footer = buildHelpAboutRow();
        if (!railLayout_) {
            railLayout_ = new SettingsRailLayout(railController_, entries, footer, kRailWidth, this);
            body()->addWidget(railLayout_);
        } else {
            railLayout_->setFooter(footer);
            railLayout_->setEntries(entries);
        }
        if (column_) {
            column_->hide();
            column_->deleteLater();
            column_ = nullptr;
            // A plain pointer into the column, which would dangle once the column is deleted.
            columnLayout_ = nullptr;
        }
    } else {
        if (!column_) {
            column_ = new QScrollArea(this);
            column_->setObjectName(QStringLiteral("settingsColumn"));
            column_->setWidgetResizable(true);
            column_->setFrameShape(QFrame::NoFrame);
            column_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            auto* inner = new QWidget(column_);
            inner->setObjectName(QStringLiteral("settingsColumnContent"));
            columnLayout_ = new QVBoxLayout(inner);
            columnLayout_->setContentsMargins(0, 8, 0, 0);
            columnLayout_->setSpacing(0);
            column_->setWidget(inner);
            body()->addWidget(column_);
        }
        // Entries placed again stay children of the same column: their fields keep text and focus.
        while (columnLayout_->count() > 0) delete columnLayout_->takeAt(0);
        QWidget* inner = column_->widget();
        for (QWidget* entry : entries) {
            columnLayout_->addWidget(entry);
            // `setParent` hides a widget and costs it the focus, so it is called only when the
            // parent really differs. `show` is then needed for entries that were moved or that the
            // rail had hidden.
            if (entry->parentWidget() != inner) entry->setParent(inner);
            entry->show();
        }
        columnLayout_->addStretch(1);
        // Removes what the previous draw placed and this one did not reuse. The cached sections
        // are found in the new list and stay. `hide` takes effect now, while `deleteLater` waits
        // for the event loop, so old and new cards are not visible together.
        for (const QPointer<QWidget>& old : entries_) {
            if (old && std::find(entries.begin(), entries.end(), old.data()) == entries.end()) {
                old->hide();
                old->deleteLater();
            }
        }
        // Sections that left a rail take the card look again.
        for (QWidget* entry : entries) {
            if (auto* section = qobject_cast<SettingsSection*>(entry)) section->updateRegistration();
            for (SettingsSection* inner : entry->findChildren<SettingsSection*>()) inner->updateRegistration();
        }
        if (railLayout_) {
            railLayout_->hide();
            railLayout_->deleteLater();
            railLayout_ = nullptr;
        }
    }
    // Kept for `sectionTitles` and for the clean-up in the next narrow draw.
    entries_.assign(entries.begin(), entries.end());
    drawn_ = true;
    drawnWide_ = wide;
    scheduleSyncRegistration();
}

// Only the first show does any work; coming back to the screen neither draws nor loads again.
// `redraw` is public and may have run before, hence the `drawn_` test.
void SettingsScreen::showEvent(QShowEvent* event) {
    Page::showEvent(event);
    if (firstShown_) return;
    firstShown_ = true;
    dependenciesChanged();
    if (!drawn_) redraw();
    // The two after-first-frame steps, in this order.
    QTimer::singleShot(0, this, [this] {
        // Usually finds both sections cached by the draw. A section first built here only fills
        // the cache and is placed by the next redraw.
        cachedSection(0);
        cachedSection(1);
    });
    QTimer::singleShot(0, this, [this] { firstShownLoad(); });
}

// Starts the status check and the game system load without waiting for either, then copies the
// stored theme and font scale into the shared state.
void SettingsScreen::firstShownLoad() {
    state_->runStatusCheck().detach();
    if (GameDataService* gameData = ServiceRegistry::shared().find<GameDataService>()) gameData->loadGameSystems().detach();
    state_->selectedThemeId.set(preferences().get(Prefs::theme));
    state_->fontScale.set(preferences().get(Prefs::fontSizeMultiplier));
}

void SettingsScreen::resizeEvent(QResizeEvent* event) {
    Page::resizeEvent(event);
    // Redraws only when the layout kind changes: with the limit at 900 pixels, going from 1000 to
    // 1100 does nothing, while 1000 to 800 switches to the column.
    if (drawn_ && isWideLayout(this) != drawnWide_) redraw();
}

void SettingsScreen::changeEvent(QEvent* event) {
    Page::changeEvent(event);
    // What the screen depends on from above: the palette and fonts the root hands down.
    if (firstShown_ && (event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange))
        dependenciesChanged();
}

// A call skipped because of text focus leaves `dependenciesInitialised_` unset, so a later palette
// or font change can still start the check. Once it has started, the flag stays set even if the
// check fails, and there is no second attempt.
void SettingsScreen::dependenciesChanged() {
    if (state_->hasTextFieldFocus()) {
        Log::debug("Dependency check skipped: a text field has the focus");
        return;
    }
    if (dependenciesInitialised_) {
        Log::debug("Dependency check skipped: the screen is already initialised");
        return;
    }
    dependenciesInitialised_ = true;
    Log::info("First dependency check - initializing");
    if (dependencyCheckRunning_) {
        Log::debug("Dependency check already in progress, skipping");
        return;
    }
    dependencyCheckRunning_ = true;
    Log::info("Starting dependency check");
    handleDependencyChanges();
}

void SettingsScreen::handleDependencyChanges() {
    QPointer<SettingsScreen> self(this);
    Future<void> run = runDependencyChanges(self);
    // The guard is cleared 500 ms after the run has ended, not at its end. The screen may be
    // destroyed in between, which is why the pointer is tested again.
    run.onFinished([self] {
        QTimer::singleShot(kGuardResetMs, self.data(), [self] {
            if (!self) return;
            self->dependencyCheckRunning_ = false;
            Log::debug("Dependency check completed, guard reset");
        });
    });
}

// Joins requests made in the same turn: a draw and a sign-in change together give one
// registration. The flag is cleared before the work, so a request raised during it queues another
// turn.
void SettingsScreen::scheduleSyncRegistration() {
    if (syncRegistrationScheduled_) return;
    syncRegistrationScheduled_ = true;
    QTimer::singleShot(0, this, [this] {
        syncRegistrationScheduled_ = false;
        registerSyncAfterDraw();
    });
}

// Brings the registry in line with the lifecycle's service. With service A registered and B
// current, B replaces A. With no current service, creation is started but not awaited, and nothing
// is registered here; the next draw or sign-in change looks again.
void SettingsScreen::registerSyncAfterDraw() {
    if (!state_->signedIn.value()) return;
    SyncLifecycle* lifecycle = ServiceRegistry::shared().find<SyncLifecycle>();
    if (!lifecycle) return;
    try {
        ListSync* registered = ServiceRegistry::shared().find<ListSync>();
        // A registration left from an earlier account counts as none.
        if (registered && registered == lifecycle->syncService()) return;
        if (!lifecycle->syncService()) {
            Log::info("Forcing service initialization");
            lifecycle->initializeSyncServiceIfNeeded().detach();
        } else {
            Log::info("Registering ListSyncService from AppController");
            ServiceRegistry::shared().put<ListSync>(lifecycle->sharedSyncService());
            lifecycle->isSyncInitialized.set(true);
        }
    } catch (const std::exception& e) {
        Log::error(fmt::format("Error initializing sync service: {}", e.what()));
    }
}

void registerSettingsScreens() {
    // Each call makes a new screen without a parent, so whoever opens the route has to take
    // ownership of it.
    RouteTables::setScreen(QStringLiteral("/settings"),
                           [](const QString&, const QVariant&) -> QWidget* { return new SettingsScreen; });
}

}  // namespace tallyhorn
