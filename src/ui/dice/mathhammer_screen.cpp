#include "ui/dice/mathhammer_screen.h"

#include "app/dice/mathhammer_record_storage.h"
#include "app/util/future.h"
#include "app/dice/mathhammer_storage.h"
#include "app/settings/preference_store.h"
#include "app/shell/app_controller.h"
#include "app/shell/service_registry.h"
#include "core/dice/dice_format.h"
#include "core/dice/mathhammer_calculation.h"
#include "core/dice/mathhammer_record.h"
#include "core/dice/mathhammer_targets.h"
#include "core/roster/selection.h"
#include "core/util/log.h"
#include "ui/shell/app_snackbar.h"
#include "ui/shell/navigation_service.h"
#include "ui/shell/route_tables.h"
#include "ui/widgets/flow_layout.h"
#include "ui/widgets/page.h"

#include <QtCore/QDateTime>
#include <QtCore/QTimer>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QTableWidget>
#include <QtWidgets/QVBoxLayout>

namespace tallyhorn {

QVariant mathhammerArguments(const MathhammerSelectionArgument& selection, const MathhammerProfilesArgument& profiles,
                             const MathhammerCountsArgument& counts, MathhammerCandidatesArgument candidates) {
    QVariantMap map;
    map.insert(QStringLiteral("selection"), QVariant::fromValue(selection));
    map.insert(QStringLiteral("weaponProfiles"), QVariant::fromValue(profiles));
    map.insert(QStringLiteral("profileCounts"), QVariant::fromValue(counts));
    if (candidates) map.insert(QStringLiteral("attackerCandidates"), QVariant::fromValue(std::move(candidates)));
    return map;
}

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

Selection selectionOf(const MathhammerSelectionArgument& a) {
    Selection s;
    s.id = a.id;
    s.name = a.name;
    s.entryId = a.entryId;
    s.number = a.number;
    return s;
}

// The editor's number fields: digits only, and too long a text counts as not given.
int parsedOr(const QString& text, int fallback) {
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    return ok ? v : fallback;
}

const QStringList kResultColumns{"Number", "Target", "T", "W", "Sv", "Invul", "Avg Damage", "Avg Kills", "Trade Value"};

}  // namespace

MathHammerScreen::MathHammerScreen(const QVariant& arguments, QWidget* parent)
    : QWidget(parent), calc_(std::make_unique<MathhammerCalculation>()) {
    setObjectName(QStringLiteral("mathhammer.screen"));
    PreferenceStore& prefs = PreferenceStore::to();
    modifiers_ = std::make_unique<MathhammerModifierStore>(prefs, Clock::system());
    targets_ = std::make_unique<MathhammerTargetStore>(prefs, Clock::system());
    secure_ = MathhammerRecordStorage::storage();
    // Remote reloads wait for the first load of custom targets.
    targets_->watchRemoteChanges([this] {
        if (customTargetsLoaded_) reloadTargets();
    });

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    stack_ = new QStackedWidget(this);
    layout->addWidget(stack_);
    auto* loadingPage = new Page(QString(), stack_);
    auto* loadingText = new QLabel(QStringLiteral("Loading mathhammer..."), loadingPage);
    loadingText->setAlignment(Qt::AlignCenter);
    loadingPage->body()->addWidget(loadingText);
    stack_->addWidget(loadingPage);

    QTimer::singleShot(0, this, [this, arguments] { start(arguments).detach(); });
}

MathHammerScreen::~MathHammerScreen() {
    *alive_ = false;
    modifiers_->flush();
    MathhammerRecordStorage::clear(secure_).detach();
    Log::debug("MathHammer: Cleared persistent data from storage");
}

bool MathHammerScreen::readArguments(const QVariant& arguments) {
    const QVariantMap map = arguments.toMap();
    const QVariant selection = map.value(QStringLiteral("selection"));
    if (!selection.canConvert<MathhammerSelectionArgument>()) {
        Log::error("MathHammer: selection argument is null");
        Log::error("MathHammer: Available args keys: " + map.keys().join(QStringLiteral(", ")).toStdString());
        return false;
    }
    selection_ = selection.value<MathhammerSelectionArgument>();
    if (selection_.id.empty()) {
        Log::error("MathHammer: selection.id is empty");
        return false;
    }
    calc_->weaponProfiles = map.value(QStringLiteral("weaponProfiles")).value<MathhammerProfilesArgument>();
    calc_->profileCounts = map.value(QStringLiteral("profileCounts")).value<MathhammerCountsArgument>();
    candidates_ = map.value(QStringLiteral("attackerCandidates")).value<MathhammerCandidatesArgument>();
    return true;
}

Future<void> MathHammerScreen::start(QVariant arguments) {
    const std::shared_ptr<bool> alive = alive_;
    try {
        if (!arguments.isValid() || arguments.toMap().isEmpty()) {
            Log::warning("MathHammer: No arguments provided - attempting to load from persistent storage");
            const DecodedRecord decoded = co_await MathhammerRecordStorage::load(secure_);
            if (!*alive) co_return;
            if (!decoded.record) {
                Log::error(decoded.problem == RecordProblem::missing
                               ? "MathHammer: No arguments and no persistent data, navigating back"
                               : "MathHammer: Invalid persistent data format, navigating back");
                NavigationService::back();
                co_return;
            }
            Log::info("MathHammer: Loading data from persistent storage");
            selection_ = {decoded.record->selectionId, decoded.record->selectionName, decoded.record->selectionEntryId,
                          decoded.record->selectionNumber, 0};
            calc_->weaponProfiles = decoded.record->weaponProfiles;
            calc_->profileCounts = decoded.record->profileCounts;
            Log::info("MathHammer: Successfully loaded from persistent storage");
        } else if (!readArguments(arguments)) {
            NavigationService::back();
            co_return;
        }
        calc_->attackers.add(MathhammerAttacker(calc_->profileCounts, selectionOf(selection_), calc_->weaponProfiles));
        pointsBySelection_.emplace_back(selection_.id, selection_.points);
        if (calc_->weaponProfiles.empty()) Log::warning("MathHammer: No weapon profiles provided");
        calc_->is11eRules = is11eRules();
        calc_->settings = modifiers_->load();
        reloadTargets();
        customTargetsLoaded_ = true;
        loading_ = false;
        buildMainView();
        saveRecord();
        emit ready();
    } catch (const std::exception& e) {
        Log::error(std::string("MathHammer: Error initializing: ") + e.what());
        if (*alive) NavigationService::back();
    }
}

bool MathHammerScreen::is11eRules() const {
    AppController* controller = ServiceRegistry::shared().find<AppController>();
    return controller && controller->activeEdition().isEleventh();
}

void MathHammerScreen::reloadTargets() {
    calc_->customTargets = targets_->loadCustomTargets();
    calc_->hiddenTargets = targets_->loadHiddenTargets();
    calc_->targetOrder = targets_->loadTargetOrder();
    if (!loading_) refresh();
}

void MathHammerScreen::saveRecord() {
    if (selection_.id.empty() || calc_->weaponProfiles.empty()) return;
    MathhammerRecord record{selection_.id, calc_->attackers.title(), selection_.entryId, selection_.number,
                            calc_->weaponProfiles, calc_->profileCounts};
    // Requested now, so it precedes the delete of a later disposal.
    MathhammerRecordStorage::save(secure_, record).detach();
    Log::debug("MathHammer: Data saved to storage for fallback");
}

void MathHammerScreen::saveTargets() {
    targets_->saveCustomTargets(calc_->customTargets).detach();
    QTimer::singleShot(0, this, [] {});
}

int MathHammerScreen::attackerPoints() const {
    int sum = 0;
    for (const MathhammerAttacker& a : calc_->attackers.units())
        for (const auto& [id, points] : pointsBySelection_)
            if (id == a.id()) sum += points;
    return sum;
}

void MathHammerScreen::buildMainView() {
    auto* page = new Page(QString(), stack_);
    page->setObjectName(QStringLiteral("mathhammer.main"));
    title_ = page->titleLabel();
    title_->setObjectName(QStringLiteral("mathhammer.title"));
    points_ = new QLabel(page);
    points_->setObjectName(QStringLiteral("mathhammer.points"));
    page->addHeaderAction(points_);

    auto* toggle = new QWidget(page);
    auto* toggleRow = new QHBoxLayout(toggle);
    ranged_ = new QPushButton(QStringLiteral("Ranged"), toggle);
    melee_ = new QPushButton(QStringLiteral("Melee"), toggle);
    ranged_->setObjectName(QStringLiteral("mathhammer.ranged"));
    melee_->setObjectName(QStringLiteral("mathhammer.melee"));
    for (QPushButton* b : {ranged_, melee_}) {
        b->setCheckable(true);
        toggleRow->addWidget(b);
    }
    connect(ranged_, &QPushButton::clicked, this, [this] { setRanged(true); });
    connect(melee_, &QPushButton::clicked, this, [this] { setRanged(false); });
    page->body()->addWidget(toggle);

    attackerBar_ = new QWidget(page);
    attackerBar_->setObjectName(QStringLiteral("mathhammer.attackers"));
    new FlowLayout(attackerBar_, 6, 6);
    page->body()->addWidget(attackerBar_);

    auto* modifiers = new QWidget(page);
    auto* modifierRow = new QHBoxLayout(modifiers);
    modifierRow->addWidget(new QLabel(QStringLiteral("<b>Modifiers</b>"), modifiers));
    modifierSummary_ = new QLabel(modifiers);
    modifierSummary_->setObjectName(QStringLiteral("mathhammer.activeModifiers"));
    modifierRow->addWidget(modifierSummary_, 1);
    auto* reset = new QPushButton(QStringLiteral("Reset"), modifiers);
    reset->setObjectName(QStringLiteral("mathhammer.reset"));
    connect(reset, &QPushButton::clicked, this, &MathHammerScreen::resetSettings);
    modifierRow->addWidget(reset);
    page->body()->addWidget(modifiers);

    auto* header = new QWidget(page);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->addWidget(new QLabel(QStringLiteral("<b>Results</b>"), header));
    addCustom_ = new QPushButton(QStringLiteral("Add Custom Target"), header);
    addCustom_->setObjectName(QStringLiteral("mathhammer.addCustomTarget"));
    connect(addCustom_, &QPushButton::clicked, this, &MathHammerScreen::addCustomTarget);
    unhide_ = new QPushButton(QStringLiteral("Unhide Targets"), header);
    unhide_->setObjectName(QStringLiteral("mathhammer.unhide"));
    connect(unhide_, &QPushButton::clicked, this, &MathHammerScreen::unhideAll);
    headerRow->addWidget(addCustom_);
    headerRow->addWidget(unhide_);
    headerRow->addStretch();
    page->body()->addWidget(header);

    results_ = new QTableWidget(0, kResultColumns.size(), page);
    results_->setObjectName(QStringLiteral("mathhammer.results"));
    results_->setHorizontalHeaderLabels(kResultColumns);
    results_->verticalHeader()->hide();
    results_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    page->body()->addWidget(results_, 1);

    stack_->addWidget(page);
    stack_->setCurrentWidget(page);
    refresh();
}

void MathHammerScreen::refresh() {
    if (loading_ || !results_) return;
    title_->setText(q(calc_->attackers.title()));
    const int points = attackerPoints();
    points_->setText(points > 0 ? QString::number(points) + QStringLiteral(" pts") : QString());
    ranged_->setChecked(calc_->isRanged);
    melee_->setChecked(!calc_->isRanged);
    QStringList labels;
    for (const std::string& l : activeModifierLabels(calc_->settings, calc_->isRanged, calc_->is11eRules)) labels << q(l);
    modifierSummary_->setText(labels.join(QStringLiteral(", ")));
    refreshAttackerBar();
    refreshResults();
}

void MathHammerScreen::refreshAttackerBar() {
    auto* layout = attackerBar_->layout();
    while (QLayoutItem* item = layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const auto& units = calc_->attackers.units();
    if (units.size() > 1) {
        for (const MathhammerAttacker& a : units) {
            auto* chip = new QPushButton(q(a.name()) + QStringLiteral("  ✕"), attackerBar_);
            chip->setToolTip(QStringLiteral("Remove unit"));
            chip->setObjectName(QStringLiteral("mathhammer.attacker"));
            const std::string id = a.id();
            connect(chip, &QPushButton::clicked, this, [this, id] { removeAttacker(id); });
            layout->addWidget(chip);
        }
    }
    if (candidates_ && units.size() < MathhammerAttackers::kMaxAttackers) {
        auto* add = new QPushButton(QStringLiteral("+ Add unit"), attackerBar_);
        add->setObjectName(QStringLiteral("mathhammer.addUnit"));
        connect(add, &QPushButton::clicked, this, [this] {
            const auto candidates = pickableCandidates();
            if (candidates.empty()) {
                AppSnackbar::plain(QStringLiteral("Add a unit to the calculation"),
                                   QStringLiteral("No other units with weapons in this list."));
                return;
            }
            addAttacker(candidates.front());
        });
        layout->addWidget(add);
    }
}

void MathHammerScreen::refreshResults() {
    calc_->checkCache();
    const auto targets = calc_->targetDefinitions();
    const int points = attackerPoints();
    results_->setRowCount(static_cast<int>(targets.size()));
    for (int row = 0; row < static_cast<int>(targets.size()); ++row) {
        const auto& t = targets[static_cast<std::size_t>(row)];
        const auto [damage, kills] = calc_->totalsFor(t);
        const std::optional<double> trade = pointsKilledPerPoint(kills, t, points);
        const int invul = targetInt(t, "invul", 0);
        const QStringList cells{QString::number(targetInt(t, "number", 1)), q(t["name"].get<std::string>()),
                                QString::number(targetInt(t, "toughness", 1)), QString::number(targetInt(t, "wounds", 1)),
                                QString::number(targetInt(t, "save", 6)) + "+",
                                invul == 0 ? QStringLiteral("-") : QString::number(invul) + "+",
                                q(formatFixed(damage, 2)), q(formatFixed(kills, 2)),
                                trade ? q(formatFixed(*trade * 100, 0)) + "%" : QStringLiteral("-")};
        for (int col = 0; col < cells.size(); ++col) {
            auto* item = new QTableWidgetItem(cells[col]);
            item->setTextAlignment(Qt::AlignCenter);
            item->setData(Qt::UserRole, q(t["_orderId"].get<std::string>()));
            results_->setItem(row, col, item);
        }
    }
    int customs = static_cast<int>(calc_->customTargets.size());
    addCustom_->setVisible(customs < 10);
    unhide_->setVisible(calc_->hasHiddenTargets());
}

void MathHammerScreen::setRanged(bool ranged) {
    calc_->isRanged = ranged;
    refresh();
}

std::vector<MathhammerAttacker> MathHammerScreen::pickableCandidates() const {
    std::vector<MathhammerAttacker> out;
    if (!candidates_) return out;
    for (MathhammerAttacker& a : candidates_())
        if (!calc_->attackers.contains(a.id())) out.push_back(std::move(a));
    return out;
}

bool MathHammerScreen::addAttacker(const MathhammerAttacker& attacker) {
    if (!calc_->attackers.add(attacker)) return false;
    pointsBySelection_.emplace_back(attacker.id(), 0);
    calc_->applyAttackers();
    refresh();
    saveRecord();
    return true;
}

bool MathHammerScreen::removeAttacker(const std::string& selectionId) {
    if (!calc_->attackers.remove(selectionId)) return false;
    calc_->applyAttackers();
    refresh();
    saveRecord();
    return true;
}

void MathHammerScreen::changeSettings(const std::function<void(MathhammerSettings&)>& change) {
    change(calc_->settings);
    modifiers_->scheduleSave([this] { return calc_->settings; });
    refresh();
}

void MathHammerScreen::resetSettings() {
    calc_->settings = MathhammerSettings{};
    refresh();
    modifiers_->clear().detach();
}

void MathHammerScreen::addCustomTarget() {
    const std::string id = targets_->newTargetId();
    const int position = static_cast<int>(calc_->customTargets.size());
    calc_->customTargets.push_back({{"id", id}, {"name", "Custom Target " + std::to_string(position + 1)},
                                    {"number", 1}, {"toughness", 1}, {"wounds", 1}, {"save", 6}, {"invul", 0},
                                    {"feelNoPain", 0}, {"damageModifier", 0}, {"hitModifierOption", "none"},
                                    {"woundModifierOption", "none"}, {"apModifierOption", "none"},
                                    {"keywords", nlohmann::json::array()}});
    if (calc_->targetOrder) calc_->targetOrder->push_back(customOrderId(id));
    refresh();
    saveTargets();
    targets_->saveTargetOrder(calc_->targetOrder).detach();
}

bool MathHammerScreen::saveCustomTarget(const std::string& id, const QString& name, const QString& number,
                                        const QString& toughness, const QString& wounds, const QString& points) {
    // By id: a remote reload while the editor is open cannot point its writes at another target.
    auto it = std::find_if(calc_->customTargets.begin(), calc_->customTargets.end(),
                           [&](const nlohmann::json& t) { return t.is_object() && t.value("id", std::string()) == id; });
    if (it == calc_->customTargets.end()) return false;
    const QString trimmed = name.trimmed().left(20);
    const int n = parsedOr(number, 1), t = parsedOr(toughness, 1), w = parsedOr(wounds, 1);
    const bool valid = !trimmed.isEmpty() && n >= 1 && n <= 99 && t >= 1 && t <= 99 && w >= 1 && w <= 99;
    if (!valid) {
        AppSnackbar::error(QStringLiteral("Invalid Input"),
                           QStringLiteral("Please enter valid values (1-99 for numbers, non-empty name)"));
        return false;
    }
    (*it)["name"] = trimmed.toStdString();
    (*it)["number"] = n;
    (*it)["toughness"] = t;
    (*it)["wounds"] = w;
    (*it)["points"] = parsedOr(points, 0);
    if (!it->contains("keywords")) (*it)["keywords"] = nlohmann::json::array();
    refresh();
    saveTargets();
    return true;
}

void MathHammerScreen::toggleHide(const std::string& name, std::optional<int> customIndex) {
    if (customIndex) {
        if (*customIndex < 0 || *customIndex >= static_cast<int>(calc_->customTargets.size())) return;
        nlohmann::json& t = calc_->customTargets[static_cast<std::size_t>(*customIndex)];
        const bool hidden = t.contains("hidden") && t["hidden"].is_boolean() && t["hidden"].get<bool>();
        t["hidden"] = !hidden;
    } else {
        auto& hidden = calc_->hiddenTargets;
        const auto it = std::find(hidden.begin(), hidden.end(), name);
        if (it == hidden.end()) hidden.push_back(name);
        else hidden.erase(it);
    }
    refresh();
    targets_->saveHiddenTargets(calc_->hiddenTargets).detach();
    saveTargets();
}

void MathHammerScreen::unhideAll() {
    calc_->hiddenTargets.clear();
    for (nlohmann::json& t : calc_->customTargets)
        if (t.is_object()) t["hidden"] = false;
    refresh();
    targets_->saveHiddenTargets(calc_->hiddenTargets).detach();
    saveTargets();
}

void MathHammerScreen::reorderTargets(int oldIndex, int newIndex) {
    std::vector<std::string> ids;
    for (const auto& t : calc_->targetDefinitions()) ids.push_back(t["_orderId"].get<std::string>());
    calc_->targetOrder = reorderedTargetIds(std::move(ids), oldIndex, newIndex);
    calc_->skipNextSignatureCheck();
    refresh();
    targets_->saveTargetOrder(calc_->targetOrder).detach();
}

void MathHammerScreen::deleteCustomTarget(const std::string& id) {
    auto& list = calc_->customTargets;
    const auto it = std::find_if(list.begin(), list.end(),
                                 [&](const nlohmann::json& t) { return t.is_object() && t.value("id", std::string()) == id; });
    if (it == list.end()) return;
    list.erase(it);
    const std::string orderId = customOrderId(id);
    if (calc_->targetOrder) std::erase(*calc_->targetOrder, orderId);
    calc_->forget(orderId);
    refresh();
    saveTargets();
    targets_->saveHiddenTargets(calc_->hiddenTargets).detach();
    targets_->saveTargetOrder(calc_->targetOrder).detach();
}

void registerMathhammerScreens() {
    RouteTables::setScreen(QStringLiteral("/mathhammer"), [](const QString&, const QVariant& arguments) -> QWidget* {
        return new MathHammerScreen(arguments);
    });
}

}  // namespace tallyhorn
