/*
 * Shows the form for a new roster and, once it is filled in, loads the chosen data, has the list
 * library create the list and opens it. The `chosen...` fields hold the state and the `rebuild...`
 * methods refill the drop-downs from them, so code that changes a choice has to rebuild the boxes
 * that show it. Changes come from the user's picks, from the automatic selection and from the
 * observable values of the game data service. Loading and reading run as coroutines that hold the
 * page through a `QPointer`, because it may be closed while they wait.
 */
#include "ui/library/create/create_roster_screen.h"
#include "ui/theme/role_widgets.h"

#include "app/gamedata/installed_data_index.h"
#include "app/shell/list_library.h"
#include "app/settings/preference_store.h"
#include "app/settings/prefs.h"
#include "app/shell/edit_pipeline.h"
#include "app/shell/list_document.h"
#include "app/shell/game_data_service.h"
#include "app/shell/list_library.h"
#include "core/rules/rules_state.h"
#include "core/rules/rules_engine.h"
#include "app/lists/folder_repository.h"
#include "core/roster/army_list.h"
#include "app/util/worker_thread.h"
#include "core/gamedata/catalogue.h"
#include "core/gamedata/game_data_file.h"
#include "core/gamedata/game_system.h"
#include "app/base/service_registry.h"
#include "app/util/qt_text.h"
#include "core/gamedata/game_profiles.h"
#include "core/util/log.h"
#include "ui/theme/app_colors.h"
#include "ui/base/app_snackbar.h"
#include "ui/base/navigation_service.h"
#include "ui/base/route_arguments.h"
#include "ui/theme/text_style.h"
#include "ui/theme/painted_pixmap.h"
#include "ui/widgets/responsive_grid.h"

#include <QtCore/QTimer>
#include <QtGui/QPainter>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QAbstractItemView>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>

namespace tallyhorn {
namespace {

// A drop-down whose list opens in the box's own font: after a text-size change the list kept
// the old one, and its rows were laid out for a size they no longer had.
class CreateRosterDropDown : public QComboBox {
public:
    using QComboBox::QComboBox;
    void showPopup() override {
        QAbstractItemView* list = view();
        if (list->font() != font()) list->setFont(font());
        // The base class measures the rows to size the popup, so the layout in the new font has to
        // be done before it is called.
        list->doItemsLayout();
        QComboBox::showPopup();
    }
};

// An unset key is looked up as an empty id, so callers can ask for a profile before a system is
// chosen.
GameProfile profileOf(const std::optional<QString>& key) {
    return GameProfiles::forSystemId(key ? key->toStdString() : std::string());
}

// A small star in the accent colour, shown before favourite catalogues.
QIcon starIcon() {
    QImage canvas = pixmapCanvas(QSize(32, 32));
    QPainter painter(&canvas);
    QFont font = painter.font();
    font.setPixelSize(26);
    painter.setFont(font);
    painter.setPen(AppColors::accentColor());
    painter.drawText(canvas.rect(), Qt::AlignCenter, QStringLiteral("\u2605"));
    // The painter must let go of the canvas before the pixmap is made from it; its destructor
    // would run only after the return value is built.
    painter.end();
    return QIcon(keptPixmap(canvas));
}

QLabel* fieldLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    TextStyle::apply(label, 13, QFont::DemiBold);
    return label;
}

// Builds the shared entry lists from the data just loaded, unless they are current for it: the
// load invalidates the index of a model it replaces, and a kept catalogue comes back with its own.
// The new list is put under edit next, so it is read in the editor's state over the loaded data.
void populateSharedEntries(EditPipeline& pipeline) { pipeline.documents().editorState().rules().index().populateSharedSelectionEntries(); }

}  // namespace

// Without the services the form is still built, but no signals are connected and the boxes get no
// game data. The widgets come first because the rebuild calls at the end use them without null
// checks.
CreateRosterScreen::CreateRosterScreen(QWidget* parent)
    : Page(QStringLiteral("Create Roster"), parent), services_{ServiceRegistry::shared().find<GameDataService>(), ServiceRegistry::shared().find<ListLibrary>(),
                ServiceRegistry::shared().find<EditPipeline>()} {
    setObjectName(QStringLiteral("createRosterScreen"));
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* form = new QWidget();
    form->setObjectName(QStringLiteral("createRosterForm"));
    auto* layout = new QVBoxLayout(form);
    layout->setSpacing(8);

    layout->addWidget(fieldLabel(QStringLiteral("Roster Name *"), form));
    nameField_ = new QLineEdit(form);
    nameField_->setObjectName(QStringLiteral("rosterNameField"));
    nameField_->setPlaceholderText(QStringLiteral("Enter your roster name"));
    layout->addWidget(nameField_);
    // The page opens with the cursor in the name, the first thing to fill in.
    setFocusProxy(nameField_);

    layout->addSpacing(8);
    layout->addWidget(fieldLabel(QStringLiteral("Game System"), form));
    gameSystemBox_ = new CreateRosterDropDown(form);
    gameSystemBox_->setObjectName(QStringLiteral("gameSystemDropdown"));
    gameSystemBox_->setPlaceholderText(QStringLiteral("Game System"));
    layout->addWidget(gameSystemBox_);
    noSystemsHint_ = new MutedLabel(QStringLiteral("Install a game system first: on the home screen, press the download button "
                                               "(\"Add game system\") and pick one, or paste its GitHub link."),
                                form);
    noSystemsHint_->setObjectName(QStringLiteral("noGameSystemsHint"));
    noSystemsHint_->setWordWrap(true);
    noSystemsHint_->setProperty("muted", true);
    noSystemsHint_->hide();
    layout->addWidget(noSystemsHint_);
    // `activated` is sent for a pick by the user, not for `setCurrentIndex`. The rebuild methods
    // can therefore clear and reselect the boxes without calling the `choose...` methods again.
    connect(gameSystemBox_, &QComboBox::activated, this, [this](int index) {
        chooseGameSystem(gameSystemBox_->itemData(index).toString());
    });

    layout->addSpacing(8);
    catalogueLabel_ = fieldLabel(QStringLiteral("Catalogue"), form);
    layout->addWidget(catalogueLabel_);
    auto* catalogueRow = new QHBoxLayout();
    catalogueBox_ = new CreateRosterDropDown(form);
    catalogueBox_->setObjectName(QStringLiteral("catalogueDropdown"));
    // The width follows a minimum of 16 characters instead of the longest entry, so a long
    // catalogue name does not widen the form.
    catalogueBox_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    catalogueBox_->setMinimumContentsLength(16);
    catalogueRow->addWidget(catalogueBox_, 1);
    connect(catalogueBox_, &QComboBox::activated, this, [this](int index) {
        chooseCatalogue(catalogueBox_->itemData(index).toString());
    });
    starButton_ = new QToolButton(form);
    starButton_->setObjectName(QStringLiteral("favoriteCatalogueButton"));
    TextStyle::apply(starButton_, 18);
    connect(starButton_, &QToolButton::clicked, this, [this] {
        if (chosenCatalogue_) toggleFavorite(*chosenCatalogue_);
    });
    catalogueRow->addWidget(starButton_);
    layout->addLayout(catalogueRow);

    // Label and box share one widget so that they are hidden together. The gap above is this
    // layout's top margin, not spacing in the form, so it disappears with them.
    forceRow_ = new QWidget(form);
    auto* forceLayout = new QVBoxLayout(forceRow_);
    forceLayout->setContentsMargins(0, 8, 0, 0);
    forceLayout->addWidget(fieldLabel(QStringLiteral("Force Entry"), forceRow_));
    forceBox_ = new CreateRosterDropDown(forceRow_);
    forceBox_->setObjectName(QStringLiteral("forceEntryDropdown"));
    forceBox_->setPlaceholderText(QStringLiteral("Force Entry"));
    forceLayout->addWidget(forceBox_);
    connect(forceBox_, &QComboBox::activated, this, [this](int index) { chooseForceEntry(forceBox_->itemData(index).toString()); });
    layout->addWidget(forceRow_);

    layout->addSpacing(8);
    layout->addWidget(fieldLabel(QStringLiteral("Folder (Optional)"), form));
    folderBox_ = new CreateRosterDropDown(form);
    folderBox_->setObjectName(QStringLiteral("folderDropdown"));
    layout->addWidget(folderBox_);
    connect(folderBox_, &QComboBox::activated, this, [this](int index) {
        // The "None" row carries no item data. Its invalid variant becomes an empty option, which
        // `chooseFolder` takes as no folder.
        const QVariant id = folderBox_->itemData(index);
        chooseFolder(id.isValid() ? std::optional<QString>(id.toString()) : std::nullopt);
    });

    layout->addSpacing(16);
    createButton_ = new QPushButton(QStringLiteral("Create Roster"), form);
    createButton_->setObjectName(QStringLiteral("createRosterButton"));
    createButton_->setMinimumHeight(40);
    connect(createButton_, &QPushButton::clicked, this, [this] { create(); });
    layout->addWidget(createButton_);
    layout->addStretch(1);

    scroll->setWidget(new ReadableWidth(form, 560));
    body()->setContentsMargins(0, 0, 0, 0);
    body()->addWidget(scroll);

    if (services_) {
        // The drop-downs follow the observable values they read.
        workers_.push_back(connect(&services_.gameData->gameSystems, &RxValueCellBase::changed, this, [this] { rebuildGameSystems(); }));
        workers_.push_back(connect(&services_.gameData->catalogueNames, &RxValueCellBase::changed, this, [this] { rebuildCatalogues(); }));
        workers_.push_back(connect(&services_.gameData->gameSystemCell, &RxValueCellBase::changed, this, [this] { rebuildForceEntries(); }));
        workers_.push_back(connect(&services_.library->folders().folders(), &RxValueCellBase::changed, this, [this] { rebuildFolders(); }));
    }
    // The signals tell only of later changes, so what is already known is read once here.
    rebuildGameSystems();
    rebuildCatalogues();
    rebuildForceEntries();
    rebuildFolders();
    refreshStar();
    // After the first frame.
    QTimer::singleShot(0, this, [this] { start(); });
}

// The connections are cut before the members are destroyed. Qt would drop them only in the
// `QObject` destructor, when the fields the handlers use are already gone.
CreateRosterScreen::~CreateRosterScreen() {
    for (const auto& worker : workers_) disconnect(worker);
}

// Decides whether a force may start a new list. The name tests are case-sensitive substring
// matches: an entry "Crusade Force" is refused when the system key contains "TH" and offered for
// other keys, while a name containing "Boarding" is refused for every system.
bool CreateRosterScreen::passesForceEntryFilter(const ForceEntry& entry, const QString& gameSystemKey) {
    const QString name = toQString(entry.name);
    // A force the data marks hidden is one that only another force's choices make visible; a new
    // list, which holds nothing yet, never starts from it.
    if (entry.hidden) return false;
    if (name.contains(QStringLiteral("Boarding"))) return false;
    if (name.contains(QStringLiteral("Crusade")) && gameSystemKey.contains(QStringLiteral("TH"))) return false;
    return true;
}

// Drops names by their wording, sorts the remainder and moves favourites to the front, keeping
// both groups sorted. With the names C, A, "B Library", B and the favourite C, the sorted rest is
// A, B, C and the result is C, A, B. A favourite missing from `names` adds nothing.
QStringList CreateRosterScreen::catalogueChoices(const QStringList& names, const QSet<QString>& favourites) {
    QStringList kept;
    for (const QString& name : names)
        if (!name.contains(QStringLiteral("Library")) && !name.contains(QStringLiteral("Unaligned")) && !name.contains(QStringLiteral("Ynnari")))
            kept.append(name);
    std::sort(kept.begin(), kept.end());
    QStringList first, rest;
    for (const QString& name : kept) (favourites.contains(name) ? first : rest).append(name);
    return first + rest;
}

QStringList CreateRosterScreen::withoutLibraries(const QString& gameSystemKey, const QStringList& names) {
    QStringList kept;
    // One listing of the folder for all the names: one per name held the window at each choice.
    const auto isLibrary = givenOrInstalledData()->libraryCatalogues(gameSystemKey);
    for (const QString& name : names)
        if (!isLibrary(name)) kept.append(name);
    return kept;
}

// Asks whether the row was hidden explicitly. `isVisible` would also be false while the page
// itself is not on screen yet.
bool CreateRosterScreen::forceEntryShown() const { return forceRow_ && !forceRow_->isHidden(); }

// The order matters: `setupAutoSelection` reads the last picks at once, and its handlers must be
// connected before the load that may change the values they watch.
void CreateRosterScreen::start() {
    loadLastPicks();
    setupAutoSelection();
    if (services_) services_.gameData->loadGameSystems().detach();
}

void CreateRosterScreen::loadLastPicks() {
    PreferenceStore& prefs = PreferenceStore::to();
    const Json picks = prefs.get(Prefs::createRosterLastPicks);
    // A stored value of another kind is replaced by an empty object, so the later key lookups work
    // on an object in every case.
    lastPicks_ = picks.is_object() ? picks : Json::object();
    const QStringList favourites = prefs.get(Prefs::createRosterFavoriteCatalogues);
    favoriteCatalogues_ = QSet<QString>(favourites.begin(), favourites.end());
    // The favourites decide both the order and the icons of the entries, so the box filled in the
    // constructor is out of date now.
    rebuildCatalogues();
    refreshStar();
}

// Connects the handlers that fill in choices which need no decision. They act only while the
// choice is still open, so a later reload does not replace what the user picked.
void CreateRosterScreen::setupAutoSelection() {
    if (!services_) return;
    auto onSystems = [this] {
        if (chosenGameSystem_) return;
        const QStringList& keys = services_.gameData->gameSystems.value();
        std::optional<QString> candidate;
        // A single installed system is taken whatever was used last. With several, the last one
        // used is taken if it is still listed; otherwise the choice stays with the user.
        if (keys.size() == 1) candidate = keys.first();
        else if (lastPicks_.contains("gameSystem") && lastPicks_["gameSystem"].is_string()) {
            const QString last = toQString(lastPicks_["gameSystem"].get<std::string>());
            if (keys.contains(last)) candidate = last;
        }
        if (!candidate) return;
        // Must be set before `applyGameSystem` starts, which compares this field with its key
        // after loading and gives up when they differ.
        chosenGameSystem_ = candidate;
        rebuildGameSystems();
        rebuildCatalogues();
        applyGameSystem(this, *candidate).detach();
    };
    auto onCatalogues = [this] {
        QStringList remaining;
        for (const QString& name : withoutLibraries(chosenGameSystem_.value_or(QString()), services_.gameData->catalogueNames.value()))
            if (!name.contains(QStringLiteral("Library")) && !name.contains(QStringLiteral("Unaligned"))) remaining.append(name);
        // A single remaining catalogue is chosen without asking, unless there is a choice already.
        // With two or more, nothing happens here.
        if (remaining.size() == 1 && !chosenCatalogue_) {
            chosenCatalogue_ = remaining.first();
            rebuildCatalogues();
            refreshStar();
            // This path sets the field directly and does not go through `chooseCatalogue`, so it
            // has to start the reading of the catalogue's own forces itself.
            if (chosenGameSystem_) readCatalogueForceEntries(this, *chosenGameSystem_, *chosenCatalogue_).detach();
        }
    };
    // Qt calls slots in the order they were connected, so for each of these signals the
    // constructor's rebuild has run before the automatic choice is made.
    workers_.push_back(connect(&services_.gameData->gameSystems, &RxValueCellBase::changed, this, onSystems));
    workers_.push_back(connect(&services_.gameData->catalogueNames, &RxValueCellBase::changed, this, onCatalogues));
    workers_.push_back(connect(&services_.gameData->gameSystemCell, &RxValueCellBase::changed, this,
                               [this] { autoSelectForceEntry(services_.gameData->gameSystemCell.value().get()); }));
    // The systems are usually listed already (the home screen loaded them), and a reload that
    // finds the same ones changes nothing: choose from what is known now as well.
    onSystems();
}

// Catalogue and force belong to a system, so both are dropped along with the forces read from the
// old catalogue. Name and folder do not depend on it and stay. An empty key clears the system and
// loads nothing.
void CreateRosterScreen::chooseGameSystem(const QString& key) {
    chosenGameSystem_ = key.isEmpty() ? std::nullopt : std::optional<QString>(key);
    chosenCatalogue_.reset();
    chosenForceEntry_.reset();
    catalogueForceEntries_.clear();
    rebuildGameSystems();
    rebuildCatalogues();
    rebuildForceEntries();
    refreshStar();
    if (services_ && !key.isEmpty() && services_.gameData->gameSystems.value().contains(key)) applyGameSystem(this, key).detach();
}

// The key is taken by value because the coroutine outlives the call, and the caller's string may
// be gone when it resumes.
Future<void> CreateRosterScreen::applyGameSystem(QPointer<CreateRosterScreen> self, QString key) {
    if (!self || !self->services_) co_return;
    try {
        co_await self->services_.gameData->selectGameSystem(key);
    } catch (const std::exception& e) {
        // The user then picks the force entry by hand.
        Log::debug(std::string("Game system selection failed: ") + e.what());
        co_return;
    }
    if (!self) co_return;
    // The user may have picked another system during the load. The result then belongs to an old
    // choice, and no force is selected from it.
    if (self->chosenGameSystem_ == key) self->autoSelectForceEntry(self->services_.gameData->gameSystemCell.value().get());
}

// Lists the forces of the system first and those read from the chosen catalogue after them, both
// through the same filter. Without a loaded system the list is empty, even if catalogue forces are
// known. Entries of equal name are not merged. The result holds copies, so it does not depend on
// the system staying loaded.
std::vector<ForceEntry> CreateRosterScreen::offeredForceEntries(const GameSystem* system) const {
    const QString key = chosenGameSystem_.value_or(QString());
    std::vector<ForceEntry> offered;
    if (!system) return offered;
    for (const ForceEntry& entry : system->forceEntries)
        if (passesForceEntryFilter(entry, key)) offered.push_back(entry);
    for (const ForceEntry& entry : catalogueForceEntries_)
        if (passesForceEntryFilter(entry, key)) offered.push_back(entry);
    return offered;
}

// Reads the forces a catalogue declares itself and adds them to the box. For a Warhammer 40,000
// profile nothing is read, and a catalogue without a file path ends it quietly as well.
Future<void> CreateRosterScreen::readCatalogueForceEntries(QPointer<CreateRosterScreen> self, QString key, QString name) {
    if (!self || profileOf(key).isWh40k()) co_return;
    const QString path = givenOrInstalledData()->catalogueFilePath(key, name);
    if (path.isEmpty()) co_return;
    std::vector<ForceEntry> read;
    try {
        // The worker gets its own copy of the path and touches no member of the page, which may be
        // destroyed while it reads. The search text "forceEntr" is cut short so that it finds both
        // "forceEntry" and "forceEntries".
        Future<std::vector<ForceEntry>> reading = onWorkerThread<std::vector<ForceEntry>>([file = path.toStdString()] {
            const std::filesystem::path at(file);
            const std::string text = GameDataFile::readText(at);
            // Most catalogues declare none: only a text that names force entries is read whole.
            if (text.find("forceEntr") == std::string::npos) return std::vector<ForceEntry>{};
            return GameDataFile::catalogueFromText(text, GameDataFile::isJsonPath(at)).forceEntries.toVector();
        });
        read = co_await reading;
    } catch (const std::exception& e) {
        // The catalogue's fault is told when the list is created, which reads it again.
        Log::debug(std::string("Reading the catalogue's force entries failed: ") + e.what());
        co_return;
    }
    // System and catalogue are both compared, because either may have changed during the reading.
    // A late result would otherwise show one catalogue's forces under another.
    if (!self || self->chosenGameSystem_ != key || self->chosenCatalogue_ != name) co_return;
    self->catalogueForceEntries_ = std::move(read);
    self->rebuildForceEntries();
}

// Fills in the force when none is chosen yet. A single candidate is taken at once. Among several,
// the last used name wins, then a name containing "Army Roster", then the first entry, though the
// last step is left out for Warhammer 40,000. With "Patrol" and "Army Roster" offered and "Patrol"
// used last, "Patrol" is picked; with no last pick, "Army Roster" is.
void CreateRosterScreen::autoSelectForceEntry(const GameSystem* system) {
    if (!system || chosenForceEntry_) return;
    const std::vector<ForceEntry> candidates = offeredForceEntries(system);
    std::optional<ForceEntry> pick;
    if (candidates.size() == 1) {
        pick = candidates.front();
    } else {
        const std::string last =
            lastPicks_.contains("forceEntry") && lastPicks_["forceEntry"].is_string() ? lastPicks_["forceEntry"].get<std::string>() : std::string();
        // The `!pick` test keeps the first match, as the loop runs on. An empty `last` means that
        // nothing was remembered, so it must not match an entry without a name.
        for (const ForceEntry& e : candidates)
            if (!pick && !last.empty() && e.name == last) pick = e;
        for (const ForceEntry& e : candidates)
            if (!pick && e.name.find("Army Roster") != std::string::npos) pick = e;
        if (!pick && !profileOf(chosenGameSystem_).isWh40k() && !candidates.empty()) pick = candidates.front();
    }
    if (!pick) return;
    chosenForceEntry_ = pick;
    rebuildForceEntries();
}

void CreateRosterScreen::chooseCatalogue(const QString& name) {
    chosenCatalogue_ = name.isEmpty() ? std::nullopt : std::optional<QString>(name);
    // Another catalogue's own force is no force of this one.
    const bool hadOwn = !catalogueForceEntries_.empty();
    // Has to be worked out before the list is cleared below, since afterwards nothing tells
    // whether the chosen force came from the old catalogue.
    const bool ownForce = chosenForceEntry_ && std::find(catalogueForceEntries_.begin(), catalogueForceEntries_.end(),
                                                         *chosenForceEntry_) != catalogueForceEntries_.end();
    // Cleared before the automatic choice, which would otherwise be offered the old catalogue's
    // forces again. A force declared by the system is not affected and stays chosen.
    catalogueForceEntries_.clear();
    if (ownForce) {
        chosenForceEntry_.reset();
        autoSelectForceEntry(services_ ? services_.gameData->gameSystemCell.value().get() : nullptr);
    }
    rebuildCatalogues();
    // Needed even after an automatic choice was tried: when that finds nothing it does not
    // rebuild, and the box would still list the old catalogue's forces.
    if (hadOwn) rebuildForceEntries();
    refreshStar();
    if (chosenGameSystem_ && chosenCatalogue_) readCatalogueForceEntries(this, *chosenGameSystem_, *chosenCatalogue_).detach();
}

// Looks the name up among the offered entries instead of trusting the box. An unknown name, or no
// loaded system, leaves no force chosen, and the rebuild then shows an empty selection.
void CreateRosterScreen::chooseForceEntry(const QString& name) {
    chosenForceEntry_.reset();
    if (const GameSystem* system = services_ ? services_.gameData->gameSystemCell.value().get() : nullptr)
        for (const ForceEntry& entry : offeredForceEntries(system))
            if (toQString(entry.name) == name) {
                // Copied, because the list being searched is a temporary that ends with the loop.
                // The first of several entries with the same name is taken.
                chosenForceEntry_ = entry;
                break;
            }
    rebuildForceEntries();
}

// Keeps a copy of the folder found by its id. No id, an unknown id or missing services all leave
// the roster without a folder.
void CreateRosterScreen::chooseFolder(const std::optional<QString>& folderId) {
    chosenFolder_.reset();
    if (folderId && services_)
        for (const Folder& folder : services_.library->folders().folders().value())
            if (folder.id == *folderId) chosenFolder_ = folder;
    rebuildFolders();
}

void CreateRosterScreen::toggleFavorite(const QString& name) {
    if (favoriteCatalogues_.contains(name)) favoriteCatalogues_.remove(name);
    else favoriteCatalogues_.insert(name);
    // A `QSet` has no fixed order, so the names are sorted to store the same favourites in the
    // same way each time.
    QStringList stored(favoriteCatalogues_.begin(), favoriteCatalogues_.end());
    stored.sort();
    PreferenceStore::to().set(Prefs::createRosterFavoriteCatalogues, stored).detach();
    // Rebuilt because the entry moves between the favourites at the top and the sorted rest, and
    // gains or loses its star icon.
    rebuildCatalogues();
    refreshStar();
}

// A missing choice is stored as null, which the `is_string` checks of the automatic selection
// treat as no last pick. The catalogue is not remembered.
void CreateRosterScreen::saveLastPicks() {
    Json picks = Json::object();
    picks["gameSystem"] = chosenGameSystem_ ? Json(chosenGameSystem_->toStdString()) : Json(nullptr);
    picks["forceEntry"] = chosenForceEntry_ ? Json(chosenForceEntry_->name) : Json(nullptr);
    PreferenceStore::to().set(Prefs::createRosterLastPicks, picks).detach();
}

// Checks the input from the most specific message to the most general, then starts the coroutine.
// Nothing is loaded or changed before all the checks have passed.
void CreateRosterScreen::create() {
    // A second call while a creation is running would make a second list.
    if (isCreating_) return;
    const QString name = nameField_->text();
    if (const auto problem = ListLibrary::getListNameValidationError(name)) {
        AppSnackbar::plain(QStringLiteral("Invalid Name"), *problem);
        return;
    }
    // Has to come before the general check below, which would also catch the missing force but
    // tell the user to fill in a field that has no entries.
    if (chosenGameSystem_ && chosenCatalogue_ && !chosenForceEntry_ && forceBox_->count() == 0) {
        // Nothing to pick: say so instead of asking for a field that cannot be filled.
        const GameSystem* system = services_ ? services_.gameData->gameSystemCell.value().get() : nullptr;
        AppSnackbar::plain(QStringLiteral("No Force Entries"),
                           system && system->olderFormat
                               ? QStringLiteral("This game system's data is written in an older format, whose forces (force types) "
                                                "this program does not read: it offers no force entry, so no roster can be built "
                                                "on it. Add a release of the game system in the current format.")
                               : QStringLiteral("This game system's data offers no force entry, so no roster can be built on it."));
        return;
    }
    // `runCreate` reads the three chosen values and the services without testing them, so this
    // check is what makes those reads valid.
    if (name.isEmpty() || !chosenGameSystem_ || !chosenCatalogue_ || !chosenForceEntry_ || !services_) {
        AppSnackbar::plain(QStringLiteral("Error"), QStringLiteral("Please fill in all fields"));
        return;
    }
    runCreate(this, name).detach();
}

// The flag stops `create` itself, whichever way it is called, while the disabled button shows the
// state. Only a failure switches it back; after a success the page is replaced.
void CreateRosterScreen::setCreating(bool creating) {
    isCreating_ = creating;
    createButton_->setEnabled(!creating);
    createButton_->setText(creating ? QStringLiteral("\u231B Creating...") : QStringLiteral("Create Roster"));
}

// Copies every choice before the first wait and works on the copies, so the creation can run to
// its end when the page is closed meanwhile. `self` is tested before each use after a wait, while
// the first lines rely on the caller being alive.
Future<void> CreateRosterScreen::runCreate(QPointer<CreateRosterScreen> self, QString name) {
    self->setCreating(true);
    const Services services = self->services_;
    const QString key = *self->chosenGameSystem_;
    const QString catalogueName = *self->chosenCatalogue_;
    const ForceEntry forceEntry = *self->chosenForceEntry_;
    const std::optional<Folder> folder = self->chosenFolder_;
    try {
        Future<void> systemLoaded = services.gameData->loadGameSystem(key);
        co_await systemLoaded;
        // Remembered before the load starts, so that a catalogue left in place can be told from a
        // new one. If both are the same, the exception below ends in the handler, which shows the
        // reason and enables the button again.
        const auto before = services.gameData->catalogueCell.value();
        Future<void> catalogueLoaded = services.gameData->loadCatalogue(key, catalogueName);
        co_await catalogueLoaded;
        // The load reports its failure only through the status message; a list must never
        // be built on the catalogue that happened to be loaded before.
        if (!services.gameData->catalogueCell.value() || services.gameData->catalogueCell.value() == before)
            throw std::runtime_error(services.gameData->errorMessage().value_or(QStringLiteral("the catalogue could not be loaded")).toStdString());
        populateSharedEntries(*services.pipeline);
        // Arguments are named: temporaries inside a co_await expression are not safe with GCC 12.
        std::string nameText = name.toStdString(), keyText = key.toStdString(), catalogueText = catalogueName.toStdString();
        Future<std::shared_ptr<ArmyList>> created = services.library->createRoster(nameText, keyText, catalogueText, forceEntry);
        auto list = co_await created;
        Log::debug("Created roster: " + list->name);
        // The new list is put under edit before the page changes, so the list page opens with it
        // already loaded.
        services.pipeline->loadArmyList(list);
        // Saved only once the list exists, so a failed attempt does not change what is preselected
        // next time.
        if (self) self->saveLastPicks();
        if (folder) {
            Future<void> moved = services.library->folders().moveArmyListToFolder(toQString(list->id), toQString(list->name), *folder);
            co_await moved;
        }
        NavigationService::offAndToNamed(armyListArgument(list));
    } catch (const std::exception& e) {
        // When the page has been closed there is no button to restore, and the failure is not
        // shown.
        if (self) {
            self->setCreating(false);
            AppSnackbar::plain(QStringLiteral("Error"), QStringLiteral("Failed to create roster: ") + QString::fromUtf8(e.what()));
        }
    }
}

// Each row shows the formatted name but carries the key, which is what the selection and
// `chooseGameSystem` work with.
void CreateRosterScreen::rebuildGameSystems() {
    gameSystemBox_->clear();
    if (!services_) return;
    for (const QString& key : services_.gameData->gameSystems.value()) gameSystemBox_->addItem(GameDataService::formatGameSystemName(key), key);
    // Index -1 selects nothing and lets the placeholder show. `findData` gives the same -1 for a
    // key that is not listed.
    gameSystemBox_->setCurrentIndex(chosenGameSystem_ ? gameSystemBox_->findData(*chosenGameSystem_) : -1);
    // Empty drop-downs alone do not tell a newcomer what is missing.
    const bool none = services_.gameData->gameSystems.value().isEmpty();
    gameSystemBox_->setPlaceholderText(none ? QStringLiteral("No game systems installed") : QStringLiteral("Game System"));
    if (noSystemsHint_) noSystemsHint_->setVisible(none);
}

void CreateRosterScreen::rebuildCatalogues() {
    // The heading depends on the chosen system, whose profile names its own term for a faction. It
    // is set before the services are tested, so it is right even when the box stays empty.
    catalogueLabel_->setText(toQString(std::string(profileOf(chosenGameSystem_).factionTerm)));
    catalogueBox_->setPlaceholderText(catalogueLabel_->text());
    catalogueBox_->clear();
    if (!services_) return;
    // The names are those of the selected game system once it is chosen.
    if (chosenGameSystem_) {
        const QIcon star = starIcon();
        const QStringList names = withoutLibraries(*chosenGameSystem_, services_.gameData->catalogueNames.value());
        // Two filters apply in turn: `withoutLibraries` goes by the installed data, and
        // `catalogueChoices` by words in the name.
        for (const QString& name : catalogueChoices(names, favoriteCatalogues_)) {
            if (favoriteCatalogues_.contains(name)) catalogueBox_->addItem(star, name, name);
            else catalogueBox_->addItem(name, name);
        }
    }
    catalogueBox_->setCurrentIndex(chosenCatalogue_ ? catalogueBox_->findData(*chosenCatalogue_) : -1);
}

void CreateRosterScreen::rebuildForceEntries() {
    forceBox_->clear();
    const GameSystem* system = services_ ? services_.gameData->gameSystemCell.value().get() : nullptr;
    // Counts the declared entries before filtering, those of the system and of the catalogue
    // together. One from the system and none from the catalogue make 1 and hide the row; one from
    // each make 2 and keep it. For Warhammer 40,000 the row is shown whatever the count.
    const bool hidden = system && system->forceEntries.size() + catalogueForceEntries_.size() == 1 &&
                        !profileOf(chosenGameSystem_).isWh40k();
    forceRow_->setHidden(hidden);
    if (system && chosenGameSystem_)
        for (const ForceEntry& entry : offeredForceEntries(system)) forceBox_->addItem(toQString(entry.name), toQString(entry.name));
    // Selects by name, as `chooseForceEntry` does, so among entries of equal name both settle on
    // the first.
    forceBox_->setCurrentIndex(chosenForceEntry_ ? forceBox_->findData(toQString(chosenForceEntry_->name)) : -1);
}

// "None" is added first and so has index 0, which the selection below relies on. The built-in
// folder of all lists and the markers of deleted folders are no places to put a roster and are
// left out.
void CreateRosterScreen::rebuildFolders() {
    folderBox_->clear();
    folderBox_->addItem(QStringLiteral("None"));
    if (services_)
        for (const Folder& folder : services_.library->folders().folders().value())
            if (folder.id != QLatin1String(Folder::allFolderId) && !folder.isDeletionMarker()) folderBox_->addItem(folder.name, folder.id);
    // `findData` returns -1 for an id that is not in the box; raising it to 0 selects "None"
    // instead of leaving the box blank.
    folderBox_->setCurrentIndex(chosenFolder_ ? std::max(0, folderBox_->findData(chosenFolder_->id)) : 0);
}

// Has to be called after a change of the catalogue or of the favourites, as the button does not
// follow them by itself. Without a catalogue it is disabled and shows the hollow star.
void CreateRosterScreen::refreshStar() {
    const bool favourite = chosenCatalogue_ && favoriteCatalogues_.contains(*chosenCatalogue_);
    starButton_->setEnabled(chosenCatalogue_.has_value());
    starButton_->setText(favourite ? QStringLiteral("\u2605") : QStringLiteral("\u2606"));
    starButton_->setToolTip(favourite ? QStringLiteral("Remove from favorites") : QStringLiteral("Add to favorites"));
    // The colour is written with its alpha part, so a partly transparent theme colour keeps its
    // look in the style sheet.
    starButton_->setStyleSheet(QStringLiteral("QToolButton { color: %1; }")
                                   .arg((favourite ? AppColors::accentColor() : AppColors::mutedText()).name(QColor::HexArgb)));
}

}  // namespace tallyhorn
