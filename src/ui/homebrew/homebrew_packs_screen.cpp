/*
 * Shows the stored homebrew packs as a list of cards beside a pane that can hold one open pack,
 * and runs creating, opening, deleting, exporting and importing them. The store is read by
 * reload(), which fills packs_ and has redrawList() rebuild the whole list widget from it; the
 * actions that change packs end by calling reload() again. Work that waits is written as
 * coroutines, started with detach() from clicks, so the screen may be destroyed while one is
 * suspended. For that reason they hold a QPointer to the screen and test it after a wait before
 * touching members.
 */
#include "ui/homebrew/homebrew_packs_screen.h"

#include "app/util/qt_text.h"
#include "ui/widgets/count_text.h"

#include "app/gamedata/game_system_service.h"
#include "app/homebrew/homebrew_pack_store.h"
#include "app/shell/game_data_service.h"
#include "app/lists/list_lifecycle.h"
#include "app/lists/list_store.h"
#include "app/base/service_registry.h"
#include "app/util/error_text.h"
#include "core/gamedata/game_data_ids.h"
#include "core/gamedata/game_profiles.h"
#include "core/roster/army_list_metadata.h"
#include "core/util/log.h"
#include "ui/homebrew/homebrew_form_widgets.h"
#include "ui/homebrew/homebrew_pack_import.h"
#include "ui/homebrew/homebrew_pack_screen.h"
#include "ui/homebrew/homebrew_route_args.h"
#include "ui/theme/app_colors.h"
#include "ui/theme/app_icons.h"
#include "ui/base/app_root.h"
#include "ui/base/app_snackbar.h"
#include "ui/theme/app_theme.h"
#include "ui/base/navigation_service.h"
#include "ui/base/platform_service.h"
#include "ui/base/split_pane_controller.h"
#include "ui/theme/text_style.h"
#include "ui/widgets/arrow_nav.h"
#include "ui/widgets/split_pane.h"

#include <QtCore/QTimer>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>

namespace tallyhorn {
namespace {

// Ties the claim, the tab and the later topOf() and closeAll() calls together: they must all use
// this same id to reach the same stack of pane entries.
const QString kPackTab = QStringLiteral("pack");

// Prefers the application root as the dialog's parent. Without one it falls back to the window
// that holds the context widget, and with no context either, to whatever window is active, which
// may be null.
QWidget* homebrewPacksScreenDialogHost(QWidget* context) {
    if (AppRoot* root = AppRoot::current()) return root;
    return context ? context->window() : QApplication::activeWindow();
}

QString homebrewPacksScreenInQuotes(const std::string& text) { return QLatin1Char('"') + toQString(text) + QLatin1Char('"'); }

// Qt returns an empty path when the user cancels, and that becomes nullopt here so that
// importPack() can tell "nothing picked" from a real path.
std::optional<QString> nativeOpenDialog() {
    const QString path = QFileDialog::getOpenFileName(AppRoot::current(), QString(), QString(),
                                                      QStringLiteral("Homebrew pack (*.json)"));
    if (path.isEmpty()) return std::nullopt;
    return path;
}

// Builds two lines of text. The first names the base catalogue and game system, adding the author
// if there is one and "imported" when the origin is exactly that string. The second holds the
// counts, where weapons come from allWeapons() rather than from a plain list as units and
// detachments do.
QString packSubtitle(const HomebrewPack& p) {
    QString first = toQString(p.baseCatalogueName) + QStringLiteral(" · ") + GameDataService::formatGameSystemName(toQString(p.gameSystemId));
    if (!p.author.empty()) first += QStringLiteral(" · by ") + toQString(p.author);
    if (p.origin == "imported") first += QStringLiteral(" · imported");
    const QString second = countOf(static_cast<long long>(p.units.size()), QStringLiteral("unit"), QStringLiteral("units")) + QStringLiteral(", ") +
                           countOf(static_cast<long long>(p.detachments.size()), QStringLiteral("detachment"), QStringLiteral("detachments")) +
                           QStringLiteral(", ") + countOf(static_cast<long long>(p.allWeapons().size()), QStringLiteral("weapon"), QStringLiteral("weapons"));
    return first + QLatin1Char('\n') + second;
}

}  // namespace

HbNewPackDialog::HbNewPackDialog(QStringList gameSystems, Values values, CatalogueSource catalogues, QWidget* parent)
    : HbDialog(QStringLiteral("New homebrew pack"), 440, {QStringLiteral("Cancel"), QStringLiteral("Create")}, parent),
      gameSystems_(std::move(gameSystems)),
      values_(std::move(values)),
      catalogues_(std::move(catalogues)) {
    setObjectName(QStringLiteral("hbNewPackDialog"));
    // Must come after the members are set, because the fields are built from gameSystems_ and
    // values_.
    redraw();
}

// A name made only of spaces counts as empty, and a base catalogue must have been picked.
// createPack() trims the name in the same way before storing it.
bool HbNewPackDialog::canCreate() const { return !values_.name.trimmed().isEmpty() && values_.baseCatalogue.has_value(); }

// Ignores its argument: the answer is true for the "Create" button and false however else the
// dialog is closed. The text must match the button label given in the constructor.
bool HbNewPackDialog::closing(bool) { return pressed() == QStringLiteral("Create"); }

// Finds the button by an object name that ends in its label, so renaming "Create" means changing
// it here too. If the button is not found, nothing happens.
void HbNewPackDialog::refreshCreate() {
    if (auto* create = findChild<QPushButton*>(QStringLiteral("dialogButton:Create"))) create->setEnabled(canCreate());
}

// Reads the catalogues of the newly picked game system first, then changes values_ in one go and
// rebuilds the fields. Until the read ends, the dialog keeps showing the previous system with its
// own catalogues.
Future<void> HbNewPackDialog::pickGameSystem(const QString& key) {
    QPointer<HbNewPackDialog> self(this);
    QStringList names;
    if (catalogues_) {
        Future<QStringList> reading = catalogues_(key);
        names = co_await reading;
    }
    // The dialog can be closed and deleted while the catalogues are being read, so no member may
    // be touched before this test.
    if (!self) co_return;
    values_.gameSystem = key;
    values_.catalogues = names;
    // The earlier choice belonged to the other game system. Clearing it also turns "Create" off,
    // through redraw(), until a faction of the new system is picked.
    values_.baseCatalogue.reset();
    redraw();
}

// Rebuilds every field from values_. The callbacks write each edit straight back to values_, so a
// typed name and author survive the rebuild that follows a change of game system.
void HbNewPackDialog::redraw() {
    clearContent();
    QVBoxLayout* column = content();
    // Typing only changes whether "Create" is offered; the fields are not rebuilt under the caret.
    column->addWidget(new HbField(
        QStringLiteral("Pack name"), values_.name,
        [this](const QString& t) {
            values_.name = t;
            refreshCreate();
        },
        1, QStringLiteral("e.g. Waaagh Codex 2027")));
    column->addWidget(new HbField(QStringLiteral("Author (optional)"), values_.author, [this](const QString& t) { values_.author = t; }));
    const std::vector<QString> keys(gameSystems_.begin(), gameSystems_.end());
    column->addWidget(hbDropdown<QString>(QStringLiteral("Game system"), values_.gameSystem, keys,
                                          [](const QString& k) { return GameDataService::formatGameSystemName(k); },
                                          [this](std::optional<QString> key) {
                                              // Picking the current system again is ignored, as
                                              // going on would needlessly clear the chosen base
                                              // faction.
                                              if (key && *key != values_.gameSystem) pickGameSystem(*key).detach();
                                          }));
    const std::vector<QString> names(values_.catalogues.begin(), values_.catalogues.end());
    column->addWidget(hbDropdown<QString>(QStringLiteral("Base faction (catalogue)"), values_.baseCatalogue.value_or(QString()), names,
                                          [](const QString& n) { return n; },
                                          [this](std::optional<QString> name) {
                                              // The dropdown may hand over no value; that is
                                              // stored as it is, and canCreate() then answers
                                              // false.
                                              values_.baseCatalogue = name;
                                              refreshCreate();
                                          }));
    column->addWidget(hbNote(QStringLiteral("The pack extends this faction: its units, weapons, detachments and rules stay available "
                                            "alongside what you author."),
                             this));
    column->addStretch(1);
    // The rebuild may have followed a reset of the base faction, so the button's state is worked
    // out afresh.
    refreshCreate();
}

HbPackCard::HbPackCard(std::function<void()> onOpen, QWidget* parent) : QFrame(parent), onOpen_(std::move(onOpen)) {
    setObjectName(QStringLiteral("hbPackCard"));
    // Has Qt paint the background from the "#hbPackCard" style rule that packCard() sets; the
    // selector relies on the object name given above.
    setAttribute(Qt::WA_StyledBackground);
    // Lets the card take focus by Tab as well as by click; without focus, keyPressEvent() would
    // never see a key.
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
}

// Opens on release rather than on press, and only if the left button comes up inside the card, so
// dragging off the card cancels the tap. The callback runs last, after the base class has finished
// with the event.
void HbPackCard::mouseReleaseEvent(QMouseEvent* event) {
    const bool tapped = event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    QFrame::mouseReleaseEvent(event);
    if (tapped && onOpen_) onOpen_();
}

// Return, Enter and Space act like a tap when the event carries no modifier. Other keys go to the
// base class, whose default handling leaves them for the parent widget.
void HbPackCard::keyPressEvent(QKeyEvent* event) {
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) &&
        event->modifiers() == Qt::NoModifier && onOpen_) {
        onOpen_();
        event->accept();
        return;
    }
    QFrame::keyPressEvent(event);
}

HomebrewPacksScreen::HomebrewPacksScreen(QWidget* parent) : QWidget(parent), picker_(&nativeOpenDialog) {
    setObjectName(QStringLiteral("homebrewPacksScreen"));
    setProperty("tallyhornPage", true);
    // The closures below are handed to the pane controller and to opened pages, so they hold a
    // guarded pointer and not a bare this.
    QPointer<HomebrewPacksScreen> self(this);
    QHash<QString, PaneClaim> claims;
    // The tab holds one pack at a time: opening another replaces it.
    claims.insert(QStringLiteral("/homebrew-pack"),
                  PaneClaim{kPackTab,
                            [self](const QVariant& arguments) -> PaneEntryPtr {
                                const std::optional<HomebrewRouteArgs> args = homebrewRouteArgsFrom(arguments);
                                // Arguments that carry no homebrew route data yield no entry at
                                // all.
                                if (!args) return nullptr;
                                // Passed to the pack page so that it can ask for the list to be
                                // read again while it is still open; does nothing once the screen
                                // is gone.
                                auto changed = [self] {
                                    if (self) self->reload().detach();
                                };
                                const std::shared_ptr<HomebrewPack> pack = args->pack;
                                // The entry keeps the pack alive through the shared pointer, and
                                // its title is read from the pack at each call, so it follows a
                                // rename. The original arguments are stored too, because
                                // panePackId() and closePaneIfShowing() later read the pack back
                                // out of them.
                                return std::make_shared<PaneEntry>(
                                    [args = *args, changed]() -> QWidget* { return new HomebrewPackScreen(args, true, changed); },
                                    [pack] { return toQString(pack->name); }, nullptr, QStringLiteral("/homebrew-pack"), arguments);
                            },
                            true});
    pane_ = new SplitPaneController(kPackTab, QStringLiteral("homebrew_packs"), claims, 1.0 / 3.0, true, this);
    // Which card is drawn as selected depends on the pane's state, so each change of the pane
    // redraws the list.
    connect(pane_, &SplitPaneController::changed, this, [this] { redrawList(); });

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* toggle = new SplitPaneToggleButton(pane_, this);
    toggle->setObjectName(QStringLiteral("hbPacksPaneToggle"));
    QToolButton* import = hbIconButton(QStringLiteral("download"), QStringLiteral("Import pack file"), [this] { importPack().detach(); });
    layout->addWidget(hbAppBar(QStringLiteral("Homebrew Data"), {toggle, import}));

    main_ = new QWidget;
    main_->setObjectName(QStringLiteral("hbPacksMain"));
    mainLayout_ = new QVBoxLayout(main_);
    mainLayout_->setContentsMargins(0, 0, 0, 0);
    PaneTab tab{kPackTab, QStringLiteral("Pack"),
                []() -> QWidget* { return new PanePrompt(QStringLiteral("Select a pack to edit it here."), {}, {}, QString()); }, false};
    split_ = new SplitPane(pane_, main_, {tab}, true, 320, this);
    layout->addWidget(split_, 1);
    // Draws once right away, since reload() has to wait for the store before it can draw the
    // packs.
    redrawList();
    reload().detach();
    // Its cards and rows carry colours and sizes of their own: a palette or text-size change makes them again.
    AppTheme::onRestyle(this, [this] { redrawList(); });
}

HomebrewPacksScreen::~HomebrewPacksScreen() {
    // Ends the pane's entries with no result; the opened pages' waits resume on a later turn and
    // find the screen gone. The list is not redrawn on the way out.
    disconnect(pane_, nullptr, this, nullptr);
    pane_->dispose();
}

// Gives the id of the pack to highlight. A hidden pane gives nothing even if it still has an
// entry, so no card looks selected when its pack cannot be seen beside the list.
std::optional<std::string> HomebrewPacksScreen::panePackId() const {
    if (!pane_->isShown() || !pane_->visible()) return std::nullopt;
    const PaneEntryPtr top = pane_->topOf(kPackTab);
    if (!top) return std::nullopt;
    const std::optional<HomebrewRouteArgs> args = homebrewRouteArgsFrom(top->arguments);
    if (!args) return std::nullopt;
    return args->pack->id;
}

// Catches a failed listing itself, so callers can await it without their own try block. On failure
// the error is logged, and packs_ and the drawn list stay as they were.
Future<void> HomebrewPacksScreen::reload() {
    QPointer<HomebrewPacksScreen> self(this);
    std::vector<PackPtr> packs;
    try {
        Future<std::vector<PackPtr>> listing = HomebrewPackStore::listPacks();
        packs = co_await listing;
    } catch (...) {
        Log::error("Homebrew pack list failed: " + describeCurrentError());
        co_return;
    }
    // The packs were gathered in a local variable, so nothing in the screen has been touched up to
    // here.
    if (!self) co_return;
    packs_ = std::move(packs);
    loading_ = false;
    redrawList();
}

void HomebrewPacksScreen::redrawList() {
    // Stays 0 on the first draw and when the old view was the progress bar, which has no scroll
    // area to read from.
    int scroll = 0;
    if (shownList_) {
        if (auto* area = shownList_->findChild<QScrollArea*>(QStringLiteral("hbPacksScroll"))) scroll = area->verticalScrollBar()->value();
        // Later: a card's own tap or menu may be what asked for this redraw.
        shownList_->hide();
        shownList_->deleteLater();
    }
    shownList_ = packsList();
    mainLayout_->addWidget(shownList_, 1);
    if (auto* area = shownList_->findChild<QScrollArea*>(QStringLiteral("hbPacksScroll"))) area->verticalScrollBar()->setValue(scroll);
}

// Returns a widget without a parent; redrawList() adds it to mainLayout_, which gives it one.
// While loading_ is set the result is just a progress bar.
QWidget* HomebrewPacksScreen::packsList() {
    if (loading_) {
        auto* holder = new QWidget;
        auto* centre = new QVBoxLayout(holder);
        auto* bar = new QProgressBar(holder);
        bar->setObjectName(QStringLiteral("hbPacksProgress"));
        // A range of 0 to 0 makes Qt show a busy indicator, as the listing reports no progress.
        bar->setRange(0, 0);
        bar->setMaximumWidth(200);
        centre->addWidget(bar, 0, Qt::AlignCenter);
        return holder;
    }
    auto* area = new QScrollArea;
    area->setObjectName(QStringLiteral("hbPacksScroll"));
    // Lets the column follow the width of the viewport, so long texts wrap; the horizontal scroll
    // bar is switched off below.
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* column = new QWidget;
    auto* items = new QVBoxLayout(column);
    items->setContentsMargins(12, 12, 12, 12);
    items->setSpacing(12);
    QLabel* intro = hbNote(QStringLiteral("Author your own units, detachments, enhancements and army rules for an installed game "
                                          "system. Each pack appears as an extra faction (\" [Homebrew]\") in the list builder, and "
                                          "can be exported as a file for others to import."),
                           column);
    intro->setObjectName(QStringLiteral("hbPacksIntro"));
    items->addWidget(intro);
    if (packs_.empty()) {
        QLabel* empty = hbNote(QStringLiteral("No homebrew packs yet."), column);
        empty->setObjectName(QStringLiteral("hbPacksEmpty"));
        empty->setAlignment(Qt::AlignCenter);
        empty->setContentsMargins(0, 24, 0, 24);
        items->addWidget(empty);
    } else {
        auto* list = new ArrowNavList(column);
        list->setObjectName(QStringLiteral("hbPacksList"));
        auto* rows = new QVBoxLayout(list);
        rows->setContentsMargins(0, 0, 0, 0);
        rows->setSpacing(8);
        // Worked out once for the whole loop, since the answer is the same for every card.
        const std::optional<std::string> shown = panePackId();
        for (const PackPtr& pack : packs_) rows->addWidget(new ArrowNavItem(packCard(pack, shown && *shown == pack->id), 8, 0, list));
        items->addWidget(list);
    }
    auto* create = new QPushButton(QStringLiteral("New pack"), column);
    create->setObjectName(QStringLiteral("hbNewPack"));
    create->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The selector names the object name set above, so the two must change together.
    AppTheme::styleWith(create, [] {
        return QStringLiteral("QPushButton#hbNewPack { background: transparent; border: 1px solid %1; border-radius: 6px; "
            "padding: 8px; color: %2; }")
            .arg(AppTheme::css(AppColors::cardBorder()), AppTheme::css(AppTheme::accentTextOn(AppColors::primaryBackground())));
    });
    // The icon beside the label (attaching one would replace the label).
    AppIcons::follow(create, QStringLiteral("plus"), [] { return AppTheme::accentTextOn(AppColors::primaryBackground()); },
                     [create](const QIcon& icon) { create->setIcon(icon); });
    connect(create, &QPushButton::clicked, this, [this] { createPack().detach(); });
    items->addWidget(create);
    items->addStretch(1);
    area->setWidget(column);
    return area;
}

// The lambdas hold their own pointer to the pack, so a tap or menu choice still has a valid pack
// after reload() has replaced packs_. The selected flag is fixed for the life of the card; a new
// selection is shown by making new cards.
QWidget* HomebrewPacksScreen::packCard(const PackPtr& pack, bool selected) {
    auto* card = new HbPackCard([this, pack] { open(pack).detach(); });
    card->setProperty("packId", toQString(pack->id));
    card->setProperty("selected", selected);
    AppTheme::styleWith(card, [=] {
        return QStringLiteral("#hbPackCard { background: %1; border: 1px solid %2; border-radius: 8px; }")
            .arg(AppTheme::css(AppColors::cardBackground()),
            AppTheme::css(selected ? AppColors::accentColor() : AppColors::cardBorder()));
    });
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(14, 10, 6, 10);
    auto* text = new QVBoxLayout();
    text->setSpacing(2);
    auto* title = new QLabel(toQString(pack->name), card);
    title->setObjectName(QStringLiteral("hbPackCardTitle"));
    // Pack names are free text, and a label left to detect the format could render a name
    // containing tags as rich text.
    title->setTextFormat(Qt::PlainText);
    title->setWordWrap(true);
    TextStyle::apply(title, 15, QFont::Bold);
    text->addWidget(title);
    QLabel* subtitle = hbNote(packSubtitle(*pack), card);
    subtitle->setObjectName(QStringLiteral("hbPackCardSubtitle"));
    text->addWidget(subtitle);
    row->addLayout(text, 1);

    auto* menuButton = new QToolButton(card);
    menuButton->setObjectName(QStringLiteral("hbPackMenu"));
    menuButton->setToolTip(QStringLiteral("More"));
    // The button has no action of its own, so a press opens the menu at once.
    menuButton->setPopupMode(QToolButton::InstantPopup);
    menuButton->setAutoRaise(true);
    AppIcons::attach(menuButton, QStringLiteral("dots-vertical"), [] { return AppColors::secondaryText(); }, QStringLiteral("\u22EE"));
    // Parented to the button because setMenu() does not take ownership; the menu is then deleted
    // along with its card.
    auto* menu = new QMenu(menuButton);
    // The key becomes part of the action's object name, for instance "hbPackMenu:export". The
    // screen is the context for both the connection and the timer, so a pending action is dropped
    // if the screen is destroyed first.
    auto addAction = [&](const QString& key, const QString& label, std::function<void()> run) {
        QAction* action = menu->addAction(label);
        action->setObjectName(QStringLiteral("hbPackMenu:") + key);
        // Runs once the menu has closed: the action redraws the list that holds the menu.
        connect(action, &QAction::triggered, this, [this, run] { QTimer::singleShot(0, this, run); });
    };
    addAction(QStringLiteral("export"), QStringLiteral("Export pack file"), [this, pack] { exportPack(pack).detach(); });
    addAction(QStringLiteral("delete"), QStringLiteral("Delete pack"), [this, pack] { deletePack(pack).detach(); });
    menuButton->setMenu(menu);
    row->addWidget(menuButton, 0, Qt::AlignTop);
    return card;
}

// Uses no screen state, so createPack() can also hand it to the dialog as its catalogue source.
// Without a game system service the list is empty, and then no base faction can be picked.
Future<QStringList> HomebrewPacksScreen::baseCatalogues(QString gameSystemKey) {
    GameSystemService* systems = ServiceRegistry::shared().find<GameSystemService>();
    if (!systems) co_return QStringList();
    Future<QStringList> listing = systems->getCataloguesForGameSystem(gameSystemKey);
    const QStringList all = co_await listing;
    QStringList kept;
    for (const QString& name : all) {
        // Leaves out names holding "Library" or "Unaligned", matched with case, and homebrew
        // catalogues, so one pack cannot be based on another. For example "Beta", "Alpha Library",
        // "Alpha" ends up as "Alpha", "Beta".
        if (name.contains(QStringLiteral("Library")) || name.contains(QStringLiteral("Unaligned"))) continue;
        if (isHomebrewCatalogueName(name.toStdString())) continue;
        kept << name;
    }
    // Plain QString comparison goes by character code, so capital letters sort before small ones.
    std::sort(kept.begin(), kept.end());
    co_return kept;
}

// Runs in steps: find the game systems that support homebrew, ask for the details, save the new
// pack, refresh the list, then open the pack. Each step can end the whole run, and nothing is
// stored before the dialog is confirmed.
Future<void> HomebrewPacksScreen::createPack() {
    QPointer<HomebrewPacksScreen> self(this);
    Future<QStringList> listing = hbInstalledGameSystemKeys();
    const QStringList installed = co_await listing;
    if (!self) co_return;
    QStringList eligible;
    for (const QString& key : installed)
        if (GameProfiles::forSystemId(key.toStdString()).supportsHomebrew) eligible << key;
    if (eligible.isEmpty()) {
        AppSnackbar::error(QStringLiteral("No game system"),
                           QStringLiteral("Homebrew packs build on 11th edition data. Download the 11th edition game system first."));
        co_return;
    }
    HbNewPackDialog::Values start;
    // The dialog starts on the first eligible system, so that system's catalogues are read before
    // the dialog is built.
    start.gameSystem = eligible.first();
    Future<QStringList> reading = baseCatalogues(start.gameSystem);
    start.catalogues = co_await reading;
    if (!self) co_return;

    auto* dialog = new HbNewPackDialog(eligible, start, &HomebrewPacksScreen::baseCatalogues, homebrewPacksScreenDialogHost(this));
    // The dialog deletes itself on close: its values are read before the future ends.
    auto values = std::make_shared<HbNewPackDialog::Values>();
    // Connected before the dialog opens, so that closing it cannot be missed. The values sit in
    // shared storage that both this lambda and the coroutine hold.
    connect(dialog, &QDialog::finished, dialog, [dialog, values](int) { *values = dialog->values(); });
    dialog->openOverApp();
    Future<bool> closing = dialog->result();
    const bool create = co_await closing;
    // The base catalogue is tested here as well because it is dereferenced below; if the values
    // were never filled in, it is empty and the run stops.
    if (!self || !create || !values->baseCatalogue) co_return;

    auto pack = std::make_shared<HomebrewPack>();
    pack->name = toStdString(values->name.trimmed());
    pack->author = toStdString(values->author.trimmed());
    pack->gameSystemId = toStdString(values->gameSystem);
    pack->baseCatalogueName = toStdString(*values->baseCatalogue);
    std::optional<HomebrewCompileResult> result;
    std::optional<QString> failure;
    try {
        Future<HomebrewCompileResult> saving = HomebrewPackStore::save(pack, false);
        result = co_await saving;
    } catch (...) {
        failure = toQString(describeCurrentError());
    }
    // Reported before the test for the screen, because the user should hear of a failed save even
    // after leaving the page.
    if (failure) {
        Log::error("Homebrew pack create failed: " + toStdString(*failure));
        AppSnackbar::error(QStringLiteral("Could not create pack"), *failure);
        co_return;
    }
    // Compile errors do not stop the run: they are shown one per line, and the pack is still
    // listed and opened for editing.
    if (!result->errors.empty()) {
        QStringList errors;
        for (const std::string& e : result->errors) errors << toQString(e);
        AppSnackbar::error(QStringLiteral("Could not compile pack"), errors.join(QLatin1Char('\n')));
    }
    if (!self) co_return;
    // Waited for, so that the list has been read again with the new pack before its page opens.
    Future<void> reloading = reload();
    co_await reloading;
    if (!self) co_return;
    open(pack).detach();
}

// Stays suspended for as long as the opened page or pane entry lives, then reads the list again,
// since editing may have changed the name or counts on the card.
Future<void> HomebrewPacksScreen::open(PackPtr pack) {
    QPointer<HomebrewPacksScreen> self(this);
    HomebrewRouteArgs args;
    args.pack = pack;
    std::optional<Future<QVariant>> opened;
    try {
        opened = NavigationService::toNamed(QStringLiteral("/homebrew-pack"), homebrewRouteArgument(args));
    } catch (...) {
        Log::error("Homebrew pack open failed: " + describeCurrentError());
        co_return;
    }
    // Navigation may return no future, in which case there is no closing to wait for.
    if (!opened) co_return;
    try {
        Future<QVariant> closing = *opened;
        (void)co_await closing;
    } catch (...) {
        // A page or pane entry that ends without a result is still an end.
    }
    if (!self) co_return;
    Future<void> reloading = reload();
    co_await reloading;
}

// Names at most eight lists but counts them all: with 10 users the text says "10 list(s)", gives
// the first 8 names and ends in ", ...". With exactly 8 there are no dots.
QString HomebrewPacksScreen::deleteMessage(const HomebrewPack& pack, const QStringList& listNames) {
    const QString name = homebrewPacksScreenInQuotes(pack.catalogueName());
    if (listNames.isEmpty()) return QStringLiteral("No lists use ") + name + QStringLiteral(". The pack file can be re-imported later.");
    QString message = QString::number(listNames.size()) + QStringLiteral(" list(s) use ") + name +
                      QStringLiteral(" and will not open until the pack is re-imported:\n") + listNames.mid(0, 8).join(QStringLiteral(", "));
    if (listNames.size() > 8) message += QStringLiteral(", ...");
    return message;
}

// Unlike panePackId(), this does not ask whether the pane is visible, as a hidden pane can still
// hold an entry for the pack. Packs are compared by id, not by pointer, because reload() may have
// brought in new objects.
void HomebrewPacksScreen::closePaneIfShowing(const HomebrewPack& pack) {
    const PaneEntryPtr top = pane_->topOf(kPackTab);
    if (!top) return;
    const std::optional<HomebrewRouteArgs> args = homebrewRouteArgsFrom(top->arguments);
    if (args && args->pack->id == pack.id) pane_->closeAll(kPackTab);
}

Future<void> HomebrewPacksScreen::deletePack(PackPtr pack) {
    QPointer<HomebrewPacksScreen> self(this);
    // Lists are matched by exact comparison with this string, so the suffix must stay the same as
    // the one in the catalogue names that lists store.
    const std::string compiled = pack->catalogueName() + " [Homebrew]";
    QStringList users;
    if (ListLifecycle* lists = ServiceRegistry::shared().find<ListLifecycle>())
        for (const ArmyListMetadata& list : lists->listStore().armyListMetadata().value())
            if (list.catalogue == compiled) users << toQString(list.name);
    Future<bool> asking = hbConfirm(this, QStringLiteral("Delete pack?"), deleteMessage(*pack, users));
    const bool yes = co_await asking;
    if (!self || !yes) co_return;
    // Closed before the removal starts, so the pane does not go on offering an editor for a pack
    // that is being deleted. A refusal in the dialog returns earlier and leaves the pane open.
    closePaneIfShowing(*pack);
    std::optional<QString> failure;
    try {
        Future<void> removing = HomebrewPackStore::remove(pack);
        co_await removing;
    } catch (...) {
        failure = toQString(describeCurrentError());
    }
    if (failure) {
        // A pack that is still on disk must not look deleted.
        Log::error("Homebrew pack delete failed: " + toStdString(*failure));
        AppSnackbar::error(QStringLiteral("Delete failed"), *failure);
        co_return;
    }
    if (!self) co_return;
    Future<void> reloading = reload();
    co_await reloading;
}

// Writes the file first and then offers it for sharing. A write error is shown even if the screen
// has gone, but sharing is skipped in that case.
Future<void> HomebrewPacksScreen::exportPack(PackPtr pack) {
    QPointer<HomebrewPacksScreen> self(this);
    QString file;
    std::optional<QString> failure;
    try {
        Future<QString> writing = HomebrewPackStore::exportTo(pack, HomebrewPackStore::exportPath(*pack));
        file = co_await writing;
    } catch (...) {
        failure = toQString(describeCurrentError());
    }
    if (failure) {
        Log::error("Homebrew pack export failed: " + toStdString(*failure));
        AppSnackbar::error(QStringLiteral("Export failed"), *failure);
        co_return;
    }
    if (!self) co_return;
    // Uses the registered platform service if there is one, otherwise a plain PlatformService made
    // on the spot, so sharing is attempted either way.
    if (PlatformService* platform = ServiceRegistry::shared().find<PlatformService>()) {
        platform->shareFiles({file}, QStringLiteral(".json"));
    } else {
        PlatformService fallback;
        fallback.shareFiles({file}, QStringLiteral(".json"));
    }
}

Future<void> HomebrewPacksScreen::importPack() {
    QPointer<HomebrewPacksScreen> self(this);
    std::optional<QString> path;
    try {
        // The picker is a stored function, set to the native dialog by the constructor. An empty
        // one leaves path unset, which is handled like a cancelled pick.
        if (picker_) path = picker_();
    } catch (...) {
        Log::error("Homebrew pack pick failed: " + describeCurrentError());
        path.reset();
    }
    // The native dialog runs its own event loop, so the screen may have been destroyed while it
    // was open.
    if (!path || path->isEmpty() || !self) co_return;
    // The import may replace the pack the pane shows.
    pane_->closeAll(kPackTab);
    Future<std::shared_ptr<HomebrewPack>> importing = runHomebrewPackImport(*path, false);
    const std::shared_ptr<HomebrewPack> installed = co_await importing;
    // A null result means no pack was installed, so there is nothing new to list.
    if (!installed || !self) co_return;
    Future<void> reloading = reload();
    co_await reloading;
}

}  // namespace tallyhorn
