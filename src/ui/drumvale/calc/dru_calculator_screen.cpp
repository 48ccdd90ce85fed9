/*
 * Shows the damage calculator for one attacker and redraws it from a session object. The input
 * handlers change session_ or a flag of the screen and then call rebuild(), which discards the
 * present content and builds new cards, so no card has to be updated in place. The constructor
 * builds a first view without loaded data; the first show event starts loadArt() and load(), two
 * coroutines that bring in the art, the stored modifiers and targets, the ability file, the
 * example targets and the faction, and rebuild as these arrive. Abilities are matched again when
 * the art, the ability file or the faction comes in, since these can arrive in different orders.
 * Changed modifiers and targets are also written to the store in the background.
 */
#include "ui/drumvale/calc/dru_calculator_screen.h"

#include "app/drumvale/art/dru_art_service.h"
#include "app/drumvale/combat/dru_ability_damage_loader.h"
#include "app/drumvale/combat/dru_calc_store.h"
#include "app/util/future.h"
#include "core/drumvale/art/dru_art.h"
#include "core/drumvale/force/force_keys.h"
#include "core/roster/selection.h"
#include "ui/drumvale/calc/dru_calc_cards.h"
#include "ui/drumvale/calc/dru_calc_detail.h"
#include "ui/drumvale/calc/dru_calc_figures.h"
#include "ui/drumvale/calc/dru_calc_icons.h"
#include "ui/drumvale/calc/dru_calc_loader.h"
#include "ui/drumvale/calc/dru_calc_results.h"
#include "ui/drumvale/calc/dru_calc_rows.h"
#include "ui/drumvale/calc/dru_calc_targets.h"
#include "ui/drumvale/calc/dru_calc_widgets.h"
#include "ui/drumvale/kit/dru_art_image.h"
#include "ui/drumvale/kit/dru_ui.h"
#include "ui/drumvale/style/dru_style.h"
#include "ui/theme/app_icons.h"
#include "ui/theme/layout_utils.h"
#include "ui/base/navigation_service.h"
#include "ui/base/route_tables.h"
#include "ui/base/split_pane_controller.h"
#include "ui/widgets/flow_layout.h"
#include "ui/base/page.h"
#include "ui/widgets/split_pane.h"

#include <QtCore/QTimer>
#include <QtGui/QTransform>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

#include <variant>

namespace tallyhorn {
namespace {

constexpr QRgb druCalculatorScreenSoftInk = 0xFFA9C8D1;
constexpr QRgb noteInk = 0xFF6F8C96;

QLabel* textLabel(const QString& text, const DruTextStyle& style, QWidget* parent = nullptr) {
    auto* label = new QLabel(text, parent);
    style.applyTo(label);
    label->setWordWrap(true);
    return label;
}

QString joined(const QStringList& parts) { return parts.join(QStringLiteral(" · ")); }

// Whether an attack of the ability is made next to the target or not, which the player says.
bool dependsOnAdjacency(const DruAttackerAbility& ability) {
    for (const DruAbilityEvent& event : ability.ability.events) {
        // Events of other kinds yield null here and are passed over, so an ability without attack
        // events answers false.
        const auto* attack = std::get_if<DruAbilityAttack>(&event);
        if (!attack) continue;
        if (attack->weapon == DruAbilityWeapon::meleeOrRanged) return true;
        // A ranged attack counts only if it does not skip its hit step. An ability whose sole
        // attack is ranged with skipHit set answers false, and its row then gets no "Next to the
        // target" toggle.
        if (attack->isRanged() && !attack->skipHit) return true;
    }
    return false;
}

QWidget* druCalculatorScreenRule() {
    auto* line = new QWidget;
    line->setFixedHeight(1);
    line->setAttribute(Qt::WA_StyledBackground);
    // The line colour is mixed into the panel colour at 14% beforehand, so the style sheet gets
    // one finished colour and the rule looks the same whatever lies behind it.
    line->setStyleSheet(QStringLiteral("background: %1;").arg(druCss(druBlend(QColor::fromRgba(DruPalette::line), 0.14,
                                                                             QColor::fromRgba(DruPalette::panel)))));
    return line;
}

// The rows of a choice card with a rule between two, or the empty message.
QWidget* choices(const QString& title, std::vector<QWidget*> rows, const QString& empty = {}) {
    std::vector<QWidget*> children;
    // Without a message an empty list gives a card with no children. The ability card passes none;
    // the weapon card passes "No melee weapon." or "No ranged weapon."
    if (rows.empty() && !empty.isEmpty()) {
        auto* label = textLabel(empty, DruType::body(QColor::fromRgba(druCalculatorScreenSoftInk)));
        label->setContentsMargins(12, 12, 12, 12);
        children.push_back(label);
    }
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // A rule goes before each row but the first, so three rows become five children: row,
        // rule, row, rule, row.
        if (i > 0) children.push_back(druCalculatorScreenRule());
        children.push_back(rows[i]);
    }
    DruCalcCard::Options options;
    // The card's own padding is set to zero, which is why the empty message above brings its own
    // margin of 12.
    options.padding = QMargins();
    return new DruCalcCard(title, std::move(children), options);
}

QWidget* wrapRow(std::vector<QWidget*> children) {
    auto* row = new QWidget;
    auto* flow = new FlowLayout(row, 8, 8);
    for (QWidget* w : children) flow->addWidget(w);
    return row;
}

}  // namespace

namespace {

DruCalculatorScreen::Pickers realPickers() {
    DruCalculatorScreen::Pickers pickers;
    pickers.pickUnit = [](QWidget* context, std::vector<Unit> units, std::string gameSystemId) {
        // Without a registered art service the sheet gets a null index. peek() has to run before
        // gameSystemId is moved into the call below.
        DruArtService* art = DruArtService::registered();
        DruArtService::IndexPtr index = art ? art->peek(gameSystemId) : nullptr;
        return showDruCalcDefenderSheet(context, std::move(units), std::move(gameSystemId), std::move(index));
    };
    pickers.typeTarget = &showDruCalcTargetEditor;
    return pickers;
}

}  // namespace

DruCalculatorScreen::Pickers& DruCalculatorScreen::pickers() {
    // Built at the first call and then shared by every calculator screen in the process, so a
    // replacement made through setPickers() also reaches screens that are already open.
    static Pickers shared = realPickers();
    return shared;
}

void DruCalculatorScreen::setPickers(Pickers pickers) {
    // Passing a Pickers with both functions empty puts the real ones back. With just one set, the
    // other stays empty rather than falling back, and pickTarget() or typeTarget() then ends
    // without opening anything. The class name is spelled out because the parameter hides the
    // static function.
    DruCalculatorScreen::pickers() = pickers.pickUnit || pickers.typeTarget ? std::move(pickers) : realPickers();
}

DruCalculatorScreen::DruCalculatorScreen(const QVariant& arguments, PreferenceStore* preferences, QWidget* parent)
    : QWidget(parent),
      session_(druCalcRoute(arguments).selection, druCalcRoute(arguments).gameSystemId),
      store_(std::make_unique<DruCalcStore>(preferences)) {
    setObjectName(QStringLiteral("druCalculatorScreen"));
    // The name "results" is also the id of the one tab that rebuild() gives to the split pane;
    // keep the two the same.
    split_ = new SplitPaneController(QStringLiteral("results"), QStringLiteral("dru_calculator"), {}, 0.4, false, this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* page = new Page(QStringLiteral("Damage Calculator"), this);
    page->setObjectName(QStringLiteral("dru-calculator-page"));
    // A subclass of QWidget that does not paint itself draws a style-sheet background only with
    // this attribute. The selector below names the page, so that the colour is not inherited by
    // the widgets inside it.
    page->setAttribute(Qt::WA_StyledBackground);
    page->setStyleSheet(QStringLiteral("QWidget#dru-calculator-page { background: %1; }").arg(druCss(QColor::fromRgba(DruPalette::ground))));
    page->titleLabel()->setAlignment(Qt::AlignCenter);
    page->body()->setContentsMargins(0, 0, 0, 0);
    // host_ and its layout stay for the life of the screen; rebuild() only swaps the content
    // inside them. They must therefore exist before the rebuild() at the end of the constructor.
    host_ = new QWidget;
    host_->setObjectName(QStringLiteral("dru-calc-host"));
    hostLayout_ = new QVBoxLayout(host_);
    hostLayout_->setContentsMargins(0, 0, 0, 0);
    page->body()->addWidget(new DruGamePage(host_), 1);
    layout->addWidget(page);
    rebuild();
}

DruCalculatorScreen::~DruCalculatorScreen() {
    // This runs before the base class destructor deletes the child objects, so the controller can
    // still be used here.
    if (split_) split_->dispose();
}

void DruCalculatorScreen::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Qt sends a show event each time the widget becomes visible again. The flag makes the loading
    // start once, so returning to the screen does not read the store again over the present
    // session.
    if (started_) return;
    started_ = true;
    if (DruArtService* art = DruArtService::registered()) {
        // An index that is already at hand is used for the rebuild below, while loadArt() asks for
        // the full one and rebuilds again when it comes.
        art_ = art->peek(session_.gameSystemId());
        loadArt(art).detach();
    }
    load().detach();
    rebuild();
}

void DruCalculatorScreen::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Only crossing the limit between the narrow and the wide layout needs new widgets; other size
    // changes are left to the layouts. rebuild() updates wide_, so the next resize compares with
    // the layout now shown.
    if (isWideLayout(this) != wide_) rebuild();
}

Future<void> DruCalculatorScreen::loadArt(DruArtService* art) {
    // The screen can be closed while the coroutine waits. The QPointer is taken before the first
    // wait and turns null when the screen is destroyed, so it has to be checked after a wait
    // before any member is touched. The other coroutines here follow the same rule.
    QPointer<DruCalculatorScreen> self(this);
    Future<DruArtService::IndexPtr> asked = art->forSystem(session_.gameSystemId());
    DruArtService::IndexPtr index = co_await asked;
    if (!self) co_return;
    art_ = std::move(index);
    // The faction key needs both the art index and the faction name, and either may arrive first.
    // Matching is therefore repeated here as well as after the faction has loaded in load().
    matchAbilities();
    rebuild();
}

Future<void> DruCalculatorScreen::load() {
    QPointer<DruCalculatorScreen> self(this);
    const std::string id = session_.gameSystemId();
    // The store is copied into the coroutine, and so is the id, because the first check of self
    // comes only after two waits. Between those waits nothing but locals may be used, as the
    // screen and its store_ may already be gone.
    const DruCalcStore store = *store_;
    Future<DruCalcModifiers> modifiersLoad = store.loadModifiers();
    const DruCalcModifiers modifiers = co_await modifiersLoad;
    Future<std::vector<DruCalcTarget>> targetsLoad = store.loadTargets(id);
    std::vector<DruCalcTarget> saved = co_await targetsLoad;
    if (!self) co_return;
    session_.setModifiers(modifiers);
    session_.setSavedTargets(std::move(saved));
    // Saved modifiers and targets are shown at once, ahead of the slower steps below. loading_ is
    // still true here, so with no saved targets the card says that the examples are being chosen.
    rebuild();

    // The ability file is of use only with an attacker to match it against and a game system to
    // look it up by.
    if (session_.attacker() && !id.empty()) {
        Future<std::optional<DruAbilityDamageFile>> fileLoad = loadDruAbilityDamageFile(id);
        std::optional<DruAbilityDamageFile> file = co_await fileLoad;
        if (!self) co_return;
        if (file) {
            session_.setAbilityFile(std::move(file));
            // Matching has to follow setAbilityFile(). The faction may not be known yet, in which
            // case factionKey() is empty and the match is repeated further down.
            matchAbilities();
            rebuild();
        }
    }

    std::vector<DruCalcTarget> examples;
    // With an empty id the reference data is skipped, but the lines after this block still run
    // with an empty list, so the screen leaves its loading state.
    if (!id.empty()) {
        std::shared_ptr<ReferenceDataProvider> provider = druCalcProvider(id);
        Future<std::vector<DruCalcTarget>> examplesLoad = druLoadExampleTargets(provider);
        examples = co_await examplesLoad;
        if (!self) co_return;
        Future<std::optional<std::string>> factionLoad = druAttackerFaction(provider, session_.selection());
        std::optional<std::string> faction = co_await factionLoad;
        if (!self) co_return;
        if (faction) {
            faction_ = std::move(faction);
            // No rebuild is needed here, since the one at the end of load() draws the new match
            // together with the examples.
            matchAbilities();
        }
    }
    session_.setExampleTargets(std::move(examples));
    // Cleared before the rebuild because targetsCard() reads it to choose between "Choosing the
    // example targets..." and "No targets."
    loading_ = false;
    rebuild();
}

std::optional<std::string> DruCalculatorScreen::factionKey() const {
    // The key exists only once the art index, its key table and the faction name are all present.
    // Until then callers get an empty optional, which they pass on to the icons and to the ability
    // matching as it is.
    if (!art_ || !faction_ || !art_->keys()) return std::nullopt;
    return art_->keys()->factionKeyForName(*faction_);
}

DruCalcIcons DruCalculatorScreen::icons() const { return DruCalcIcons(session_.gameSystemId(), art_, factionKey()); }

std::optional<QColor> DruCalculatorScreen::accent() const {
    // No colour comes back until both the art and the faction are loaded, or when the art has no
    // accent for that faction. The attacker card hands the empty optional on to its portrait frame
    // and its top edge.
    if (!art_ || !faction_) return std::nullopt;
    const std::optional<std::uint32_t> argb = art_->accentByName(*faction_);
    if (!argb) return std::nullopt;
    return DruColors::accent(*argb);
}

void DruCalculatorScreen::matchAbilities() { session_.matchAbilities(factionKey()); }

void DruCalculatorScreen::setMode(DruAttackMode mode) {
    session_.setMode(mode);
    rebuild();
}

void DruCalculatorScreen::choose(int index) {
    // The index is given to the session together with the present mode, because the same number
    // means a different row in the melee, ranged and ability lists.
    session_.choose(session_.mode(), index);
    rebuild();
}

void DruCalculatorScreen::setHealthLost(int lost) {
    // Unlike modifiers and targets, the lost health is not written to the store; it lasts only as
    // long as this screen's session.
    session_.setHealthLost(lost);
    rebuild();
}

void DruCalculatorScreen::setModifiers(const DruCalcModifiers& modifiers) {
    session_.setModifiers(modifiers);
    rebuild();
    // The screen is redrawn first and the write then runs detached, so a step button does not wait
    // for the store. Each step saves the whole set of modifiers.
    store_->saveModifiers(modifiers).detach();
}

void DruCalculatorScreen::toggleModifiers() {
    modifiersShown_ = !modifiersShown_;
    rebuild();
}

void DruCalculatorScreen::setAdded(std::vector<DruCalcTarget> targets) {
    session_.setSavedTargets(std::move(targets));
    rebuild();
    // The argument has been moved into the session by now, so the list to save is read back from
    // there.
    store_->saveTargets(session_.gameSystemId(), session_.savedTargets()).detach();
}

void DruCalculatorScreen::putTarget(const DruCalcTarget& target, const std::optional<std::string>& replacing) {
    // Adding and editing share this path: an empty `replacing` stands for a new target, and an id
    // names the saved one whose place the target takes.
    setAdded(session_.withTarget(target, replacing));
}

Future<void> DruCalculatorScreen::pickTarget() {
    QPointer<DruCalculatorScreen> self(this);
    const std::string id = session_.gameSystemId();
    Future<std::vector<Unit>> listing = druListReferenceUnits(druCalcProvider(id));
    std::vector<Unit> units = co_await listing;
    // The list of units is loaded before the sheet opens, so the screen may have closed in the
    // meantime. Each later wait can also end with no result, for instance when the sheet is
    // dismissed; the saved targets then stay as they are.
    if (!self || !pickers().pickUnit) co_return;
    Future<std::optional<Unit>> picking = pickers().pickUnit(this, std::move(units), id);
    std::optional<Unit> unit = co_await picking;
    if (!self || !unit) co_return;
    Future<std::optional<DruCalcTarget>> reading = druPickedTarget(druCalcProvider(id), *unit);
    std::optional<DruCalcTarget> target = co_await reading;
    if (!self || !target) co_return;
    putTarget(*target, std::nullopt);
}

// `editing` is taken by value, so it lives in the coroutine while the editor is open. The edit
// button passes a reference to a target held by the results widget, which a rebuild may delete
// during that time.
Future<void> DruCalculatorScreen::typeTarget(std::optional<DruCalcTarget> editing) {
    QPointer<DruCalculatorScreen> self(this);
    if (!pickers().typeTarget) co_return;
    Future<std::optional<DruCalcTarget>> typing = pickers().typeTarget(this, editing, session_.gameSystemId());
    std::optional<DruCalcTarget> target = co_await typing;
    if (!self || !target) co_return;
    std::optional<std::string> replacing;
    // Editing passes on the id of the target the editor was opened with, not that of the result,
    // so the old entry is found even if the typed one has another id.
    if (editing) replacing = editing->id;
    putTarget(*target, replacing);
}

QWidget* DruCalculatorScreen::message(const QString& text) {
    auto* label = textLabel(text, DruType::body(QColor::fromRgba(druCalculatorScreenSoftInk), 15));
    label->setObjectName(QStringLiteral("dru-calc-message"));
    label->setAlignment(Qt::AlignCenter);
    label->setContentsMargins(24, 24, 24, 24);
    return label;
}

QWidget* DruCalculatorScreen::attackerCard() {
    // Only valid with an attacker. rebuild() calls the card builders after it has checked that
    // there is one and that it can attack.
    const DruCalcAttacker& attacker = *session_.attacker();
    const std::optional<QColor> bar = accent();
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    if (const auto& selection = session_.selection()) {
        // Collects the last entry id segment of each direct child selection for the portrait
        // lookup. Deeper levels are not visited, and null children are skipped.
        std::vector<std::string> picks;
        if (selection->selections)
            for (const auto& child : *selection->selections)
                if (child) picks.push_back(druLastSegment(child->entryId));
        auto* placeholder = new QWidget;
        placeholder->setFixedSize(40, 40);
        auto* portrait = DruArtImage::unit(session_.gameSystemId(), druLastSegment(selection->entryId), {}, std::move(picks), placeholder);
        row->addWidget(new DruFramed(portrait, bar, 42), 0, Qt::AlignTop);
    }
    auto* names = new QVBoxLayout;
    names->setSpacing(2);
    auto* name = textLabel(QString::fromStdString(attacker.name), DruType::name(18, QColor::fromRgba(DruPalette::ink), 700));
    name->setObjectName(QStringLiteral("dru-calc-attacker-name"));
    names->addWidget(name);
    QStringList tags;
    // The faction leads the tag line once load() has found it; until then the line holds the
    // keywords alone. With neither, no label is added, so no empty line takes up space.
    if (faction_) tags << QString::fromStdString(*faction_);
    for (const auto& k : attacker.keywords) tags << QString::fromStdString(k);
    if (!tags.isEmpty()) {
        auto* line = textLabel(DruType::caps(joined(tags)), DruType::micro(QColor::fromRgba(DruPalette::mutedInk), 9.5));
        line->setObjectName(QStringLiteral("dru-calc-attacker-tags"));
        names->addWidget(line);
    }
    // Takes up the spare height when the portrait or the facts are taller than the text, which
    // keeps the name at the top.
    names->addStretch(1);
    row->addLayout(names, 1);
    row->addWidget(new DruCalcFacts({{QStringLiteral("Martial"), QString::number(attacker.stats.martial)},
                                     {QStringLiteral("Aim"), QString::number(attacker.stats.aim)},
                                     {QStringLiteral("Health"), QString::number(attacker.stats.health)}},
                                    12, icons().stats()),
                   0, Qt::AlignTop);
    column->addLayout(row);
    if (session_.attackerIsSwarm()) {
        DruCalcStepper::Options options;
        // The upper bound leaves at least one health: with 8 health the stepper runs from 0 to 7.
        // The max() keeps the range valid for a health of 0, where it becomes 0 to 0 and both
        // buttons are disabled.
        options.from(0).upTo(std::max(0, attacker.stats.health - 1));
        auto* lost = new DruCalcStepper(QStringLiteral("Health lost (Swarm)"), session_.healthLost(), options,
                                        [this](int value) { setHealthLost(value); });
        lost->setObjectName(QStringLiteral("dru-calc-health-lost"));
        column->addWidget(lost);
    }
    DruCalcCard::Options options;
    options.topColor = bar;
    return new DruCalcCard(QStringLiteral("Attacker"), {body}, options);
}

QWidget* DruCalculatorScreen::modeSwitch() {
    DruCalcModeSwitch::IconBuilder builder;
    // `this->` is needed because the new variable already hides the method inside its own
    // initializer. The lambda takes a copy, as the variable ends with this statement. Without art
    // the builder stays empty, and the switch is given no icon function.
    if (const DruCalcIcons icons = this->icons(); icons.hasArt())
        builder = [icons](DruAttackMode mode, QWidget*) {
            return mode == DruAttackMode::ability ? icons.abilityMode() : icons.attack(mode == DruAttackMode::melee, 22);
        };
    auto* modes = new DruCalcModeSwitch(session_.mode(), session_.available(), !session_.abilities().empty(),
                                        [this](DruAttackMode mode) { setMode(mode); }, std::move(builder));
    modes->setObjectName(QStringLiteral("dru-calc-mode"));
    return modes;
}

QWidget* DruCalculatorScreen::attackCard() {
    const DruCalcIcons icons = this->icons();
    std::vector<QWidget*> rows;
    if (session_.mode() == DruAttackMode::ability) {
        const auto& abilities = session_.abilities();
        // The session is told how many rows there are and answers with the index of the chosen
        // one; the row with that index gets the note and the toggle.
        const int chosen = session_.chosen(static_cast<int>(abilities.size()));
        for (int i = 0; i < static_cast<int>(abilities.size()); ++i) {
            const DruAttackerAbility& ability = abilities[static_cast<std::size_t>(i)];
            const bool selected = i == chosen;
            std::vector<QWidget*> extra;
            QString note;
            if (selected) {
                note = QStringLiteral("One target on an open board. Who else it reaches, and anything the board adds, is left out.");
                if (dependsOnAdjacency(ability)) {
                    // This toggle writes the same `engaged` flag as "Engaged (-2 Aim)" on the
                    // modifiers card. That card leaves its own toggle out in ability mode, so the
                    // flag never has two controls on screen.
                    auto* next = new DruCalcToggle(QStringLiteral("Next to the target"), session_.modifiers().engaged, [this](bool on) {
                        // The modifiers are read when the toggle is clicked, not when the row is
                        // built, so the change is applied to the session's present values.
                        // setModifiers() then saves them and redraws.
                        DruCalcModifiers m = session_.modifiers();
                        m.engaged = on;
                        setModifiers(m);
                    });
                    next->setObjectName(QStringLiteral("dru-calc-ability-adjacent"));
                    extra.push_back(next);
                }
            }
            DruCalcChoiceRow::Options options;
            options.chosen = selected;
            options.several = abilities.size() >= 2;
            // The index is captured by value, since the loop variable is gone by the time the row
            // is tapped.
            options.onTap = [this, i] { choose(i); };
            if (icons.hasArt()) options.leading = new DruFramed(icons.ability(ability), std::nullopt, 40);
            options.subtitle = QString::fromStdString(druAbilitySummary(ability.ability));
            options.note = note;
            // At most one extra widget is made per row, so taking the first one loses nothing.
            options.extra = extra.empty() ? nullptr : extra.front();
            auto* row = new DruCalcChoiceRow(QString::fromStdString(ability.name), std::move(options));
            row->setObjectName(QStringLiteral("dru-calc-ability-%1").arg(i));
            rows.push_back(row);
        }
        return choices(QStringLiteral("Ability"), std::move(rows));
    }
    // The list is a local copy that ends with this function. The tap handlers therefore capture
    // only the index and no reference to a weapon.
    const std::vector<DruCalcWeapon> weapons = session_.weapons();
    const int chosen = session_.chosen(static_cast<int>(weapons.size()));
    for (int i = 0; i < static_cast<int>(weapons.size()); ++i) {
        const DruCalcWeapon& w = weapons[static_cast<std::size_t>(i)];
        QStringList keywords;
        for (const auto& k : w.keywords) keywords << QString::fromStdString(k);
        const auto numbers = druWeaponNumbers(w);
        DruCalcChoiceRow::Options options;
        options.chosen = i == chosen;
        options.several = weapons.size() >= 2;
        options.onTap = [this, i] { choose(i); };
        if (icons.hasArt()) options.leading = icons.attack(w.isMelee);
        options.subtitle = druStatLineText(numbers);
        // With stat icons the numbers are drawn as a row of their own; without them the same text
        // as the subtitle is written out in their place. Both have to be set before the options
        // are moved into the row.
        if (icons.hasStats()) {
            options.numbers = new DruCalcNumbers(icons, numbers);
        } else {
            auto* written = textLabel(options.subtitle, DruType::micro(QColor::fromRgba(DruPalette::mutedInk), 10.5));
            written->setObjectName(QStringLiteral("dru-calc-written-numbers"));
            options.numbers = written;
        }
        options.note = keywords.join(QStringLiteral(", "));
        auto* row = new DruCalcChoiceRow(QString::fromStdString(w.name), std::move(options));
        row->setObjectName(QStringLiteral("dru-calc-weapon-%1").arg(i));
        rows.push_back(row);
    }
    const QString title = weapons.size() < 2 ? QStringLiteral("Weapon") : QStringLiteral("Weapon (one per attack)");
    // Ability mode has returned above, so anything other than melee is ranged here.
    const QString empty = QStringLiteral("No %1 weapon.").arg(session_.mode() == DruAttackMode::melee ? QStringLiteral("melee") : QStringLiteral("ranged"));
    return choices(title, std::move(rows), empty);
}

QWidget* DruCalculatorScreen::modifiersCard() {
    const DruCalcModifiers m = session_.modifiers();
    const int active = session_.activeModifierCount();
    const QString title = active == 0 ? QStringLiteral("Modifiers") : QStringLiteral("Modifiers (%1 active)").arg(active);
    auto* actions = new QWidget;
    auto* actionRow = new QHBoxLayout(actions);
    actionRow->setContentsMargins(0, 0, 0, 0);
    actionRow->setSpacing(6);
    // Reset appears only when there is something to reset. It goes through setModifiers(), so the
    // defaults are stored as well.
    if (!m.isDefault()) {
        auto* reset = new DruCalcLabelAction(QStringLiteral("Reset"), QStringLiteral("restore"), [this] { setModifiers(DruCalcModifiers{}); });
        reset->setObjectName(QStringLiteral("dru-calc-reset"));
        actionRow->addWidget(reset);
    }
    // The wide layout shows the modifiers at all times and has no fold button; modifiersShown_
    // matters only in the narrow one. A folded card keeps its title, so the number of active
    // modifiers can still be seen.
    const bool open = wide_ || modifiersShown_;
    if (!wide_) {
        auto* fold = new QToolButton;
        fold->setObjectName(QStringLiteral("dru-calc-modifiers-toggle"));
        fold->setAutoRaise(true);
        fold->setIconSize(QSize(20, 20));
        const QIcon down = AppIcons::icon(QStringLiteral("chevron-down"), QColor::fromRgba(druCalculatorScreenSoftInk));
        // The open state uses the same chevron turned by 180 degrees, so that one picture serves
        // both directions.
        if (modifiersShown_)
            fold->setIcon(QIcon(down.pixmap(QSize(20, 20)).transformed(QTransform().rotate(180))));
        else
            fold->setIcon(down);
        fold->setToolTip(modifiersShown_ ? QStringLiteral("Hide modifiers") : QStringLiteral("Show modifiers"));
        fold->setStyleSheet(QStringLiteral("QToolButton { color: %1; border: none; }").arg(druCss(QColor::fromRgba(druCalculatorScreenSoftInk))));
        connect(fold, &QToolButton::clicked, this, [this] { toggleModifiers(); });
        actionRow->addWidget(fold);
    }
    std::vector<QWidget*> children;
    if (open) {
        children.push_back(textLabel(QStringLiteral("For anything the cards do not say: abilities, statuses, auras."),
                                     DruType::body(QColor::fromRgba(druCalculatorScreenSoftInk), 12.5)));
        const DruCalcIcons icons = this->icons();
        // `icons` may be captured by reference because this helper is used only while the card is
        // being built. The handler inside it outlives the function and so copies `set`. When the
        // art has no icon for Attacks or Damage, the written label stays.
        auto stepper = [this, &icons](const QString& label, int value, DruCalcStepper::Options options,
                                      std::function<void(DruCalcModifiers&, int)> set, const QString& id) {
            // Attacks and Damage show their stat icon in place of the label when the art has one.
            if (label == QLatin1String("Attacks") || label == QLatin1String("Damage"))
                if (QWidget* icon = icons.stat(label, 16)) options.led(icon, true);
            auto* s = new DruCalcStepper(label, value, options, [this, set](int v) {
                // Starts from the session's present modifiers and changes one field, so a step on
                // Hit cannot bring back an old value of Wound. The same holds for the toggles
                // below.
                DruCalcModifiers next = session_.modifiers();
                set(next, v);
                setModifiers(next);
            });
            s->setObjectName(id);
            return static_cast<QWidget*>(s);
        };
        // No bounds are set, so neither button of these steppers is ever disabled, and positive
        // values carry a sign: 2 reads "+2". The helper takes the options by value, so the icon
        // set for Attacks does not spread to the others.
        DruCalcStepper::Options plain;
        plain.plusSign();
        // Cells are at least 150 wide with gaps of 16. At a width of 500, three columns need 3 x
        // 150 + 2 x 16 = 482 and fit, so the five steppers take two rows; a stepper that is
        // naturally wider than 150 can reduce the number of columns.
        children.push_back(new DruCalcGrid(150, {
            stepper(QStringLiteral("Hit"), m.hit, plain, [](DruCalcModifiers& x, int v) { x.hit = v; }, QStringLiteral("dru-calc-mod-hit")),
            stepper(QStringLiteral("Wound"), m.wound, plain, [](DruCalcModifiers& x, int v) { x.wound = v; }, QStringLiteral("dru-calc-mod-wound")),
            stepper(QStringLiteral("Armor"), m.armor, plain, [](DruCalcModifiers& x, int v) { x.armor = v; }, QStringLiteral("dru-calc-mod-armor")),
            stepper(QStringLiteral("Attacks"), m.attacks, plain, [](DruCalcModifiers& x, int v) { x.attacks = v; }, QStringLiteral("dru-calc-mod-attacks")),
            stepper(QStringLiteral("Damage"), m.damage, plain, [](DruCalcModifiers& x, int v) { x.damage = v; }, QStringLiteral("dru-calc-mod-damage")),
        }));
        auto toggle = [this](const QString& label, bool value, std::function<void(DruCalcModifiers&, bool)> set, const QString& id) {
            auto* t = new DruCalcToggle(label, value, [this, set](bool on) {
                DruCalcModifiers next = session_.modifiers();
                set(next, on);
                setModifiers(next);
            });
            t->setObjectName(id);
            return static_cast<QWidget*>(t);
        };
        std::vector<QWidget*> toggles{toggle(QStringLiteral("Cannot miss"), m.autoHit, [](DruCalcModifiers& x, bool v) { x.autoHit = v; },
                                             QStringLiteral("dru-calc-mod-autohit"))};
        const bool ranged = session_.rangedRoll();
        // These two are offered for ranged weapons only. In ability mode adjacency is asked on the
        // ability's own row instead, and Overwatch is not offered.
        if (ranged && session_.mode() != DruAttackMode::ability) {
            toggles.push_back(toggle(QStringLiteral("Engaged (-2 Aim)"), m.engaged, [](DruCalcModifiers& x, bool v) { x.engaged = v; },
                                     QStringLiteral("dru-calc-mod-engaged")));
            toggles.push_back(toggle(QStringLiteral("Overwatch (-2 Aim)"), m.overwatch, [](DruCalcModifiers& x, bool v) { x.overwatch = v; },
                                     QStringLiteral("dru-calc-mod-overwatch")));
        }
        // Fog applies to any ranged roll, so unlike the two above it is also offered for an
        // ability.
        if (ranged)
            toggles.push_back(toggle(QStringLiteral("In fog (-1 Aim)"), m.fog, [](DruCalcModifiers& x, bool v) { x.fog = v; },
                                     QStringLiteral("dru-calc-mod-fog")));
        children.push_back(wrapRow(std::move(toggles)));
        children.push_back(textLabel(DruType::caps(QStringLiteral("Critical on a roll of")),
                                     DruType::micro(QColor::fromRgba(DruPalette::mutedInk), 9.5)));
        DruCalcStepper::Options crit;
        // The value is the lowest roll that counts as critical, written with a plus: 11 reads
        // "11+". At 7 the lower button is disabled, and at 12 the raise button.
        crit.from(7).upTo(12).withSuffix(QStringLiteral("+"));
        children.push_back(new DruCalcGrid(150, {
            stepper(QStringLiteral("Hit"), m.hitCritOn, crit, [](DruCalcModifiers& x, int v) { x.hitCritOn = v; }, QStringLiteral("dru-calc-crit-hit")),
            stepper(QStringLiteral("Wound"), m.woundCritOn, crit, [](DruCalcModifiers& x, int v) { x.woundCritOn = v; }, QStringLiteral("dru-calc-crit-wound")),
            stepper(QStringLiteral("Armor"), m.armorCritOn, crit, [](DruCalcModifiers& x, int v) { x.armorCritOn = v; }, QStringLiteral("dru-calc-crit-armor")),
        }));
    }
    DruCalcCard::Options options;
    options.trailing = actions;
    auto* card = new DruCalcCard(title, std::move(children), options);
    card->setObjectName(QStringLiteral("dru-calc-modifiers"));
    return card;
}

QWidget* DruCalculatorScreen::targetsCard() {
    auto* card = new QWidget;
    card->setObjectName(QStringLiteral("dru-calc-targets"));
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    auto* caption = new DruCalcLabel(QStringLiteral("Against each target"));
    caption->setMinimumHeight(32);
    column->addWidget(caption);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    auto* pick = new DruButton(false, QStringLiteral("Pick a unit"), [this] { pickTarget().detach(); }, QStringLiteral("magnify"));
    pick->setObjectName(QStringLiteral("dru-calc-add-reference"));
    auto* type = new DruButton(false, QStringLiteral("Type one in"), [this] { typeTarget(std::nullopt).detach(); }, QStringLiteral("plus"));
    type->setObjectName(QStringLiteral("dru-calc-add-custom"));
    buttons->addWidget(pick, 1);
    buttons->addWidget(type, 1);
    column->addLayout(buttons);

    // The outcomes are taken from the session at each rebuild, so any change of weapon, mode,
    // health lost or modifier shows up here without further wiring.
    const std::vector<DruCalcOutcome> outcomes = session_.outcomes();
    if (outcomes.empty()) {
        // An empty list means either that the examples are still on their way or that there are no
        // targets at all; loading_ tells the two apart.
        const QString text = loading_ ? QStringLiteral("Choosing the example targets...")
                                      : QStringLiteral("No targets. Pick a unit or type one in.");
        auto* label = textLabel(text, DruType::body(QColor::fromRgba(druCalculatorScreenSoftInk)));
        label->setObjectName(QStringLiteral("dru-calc-targets-empty"));
        DruPanel::Options options;
        options.fill = QColor::fromRgba(0xFF0A121B);
        column->addWidget(new DruPanel(label, options));
    } else {
        DruCalcResultsInputs inputs;
        inputs.melee = session_.melee();
        inputs.table = wide_;
        inputs.gameSystemId = session_.gameSystemId();
        // The open rows are kept by the screen because the results widget itself is replaced at
        // each rebuild.
        inputs.openRows = openRows_;
        inputs.icons = icons();
        const std::optional<std::string> attackName = session_.attackName();
        const bool melee = session_.melee();
        // Attack name, melee flag and stat icons are captured as they are now, so the breakdown
        // describes the attack these outcomes were worked out for. The icons have to be taken
        // here, before `inputs` is moved into the results widget.
        inputs.open = [this, attackName, melee, stats = inputs.icons.stats()](const DruCalcOutcome& outcome) {
            showDruCalcDetail(this, outcome, attackName, melee, stats).detach();
        };
        inputs.edit = [this](const DruCalcTarget& target) { typeTarget(target).detach(); };
        // withoutTarget() builds the shortened list before setAdded() starts the rebuild, so the
        // reference to the target is no longer needed once its row goes away.
        inputs.remove = [this](const DruCalcTarget& target) { setAdded(session_.withoutTarget(target.id)); };
        auto* results = new DruCalcResults(outcomes, std::move(inputs));
        results->setObjectName(QStringLiteral("dru-calc-results"));
        column->addWidget(results);
    }
    auto* note = textLabel(QStringLiteral("Each example is the unit of its class nearest the class's average. Points is the target's points "
                                          "times the chance to destroy it. Tap a target for its breakdown, and its chart button for "
                                          "the odds of every total."),
                           DruType::body(QColor::fromRgba(noteInk), 12));
    column->addWidget(note);
    return card;
}

QWidget* DruCalculatorScreen::scrolled(std::vector<QWidget*> parts, const QString& name) {
    auto* scroll = new QScrollArea;
    scroll->setObjectName(name);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // With no sideways scrolling, the parts have to fit the given width by wrapping or shrinking,
    // which is what the grids, the facts and the wrapped labels do.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    scroll->viewport()->setAutoFillBackground(false);
    auto* column = new QWidget;
    column->setAutoFillBackground(false);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(16, 12, 16, 16);
    layout->setSpacing(14);
    for (QWidget* part : parts) layout->addWidget(part);
    // Keeps the cards at the top when together they are shorter than the visible area, instead of
    // spreading them over it.
    layout->addStretch(1);
    // The layout has to be in place before this call; Qt does not show a scroll area's widget
    // whose layout is added afterwards.
    scroll->setWidget(column);
    return scroll;
}

void DruCalculatorScreen::rebuild() {
    // Set first, because the card builders below read wide_ for the fold button, the open state of
    // the modifiers and the table form of the results.
    wide_ = isWideLayout(this);
    // Keep the reader's place across the rebuild.
    std::vector<std::pair<QString, int>> places;
    if (content_)
        for (QScrollArea* scroll : content_->findChildren<QScrollArea*>())
            places.emplace_back(scroll->objectName(), scroll->verticalScrollBar()->value());
    if (content_) {
        // A rebuild is often started by a button inside the old content, whose click handler is
        // still running, so deleting it at once would destroy the sender. deleteLater() waits for
        // the event loop, and hiding it meanwhile keeps it from taking up space in hostLayout_
        // beside the new content.
        content_->hide();
        content_->deleteLater();
    }
    QWidget* content = nullptr;
    const auto& attacker = session_.attacker();
    // The cards read the attacker without checking it, so the case without one, and the one with
    // nothing to attack with, must be handled before any card is built.
    if (!attacker) {
        content = message(QStringLiteral("Open the calculator from a unit in a list."));
    } else if (!session_.canAttack()) {
        content = message(QString::fromStdString(attacker->name) + QStringLiteral(" has no weapon to attack with."));
    } else if (!wide_) {
        // The narrow layout puts everything in one column with the results last. The wide one
        // splits it, with the inputs in one pane and the targets in a tab of the other.
        content = scrolled({attackerCard(), modeSwitch(), attackCard(), modifiersCard(), targetsCard()}, QStringLiteral("dru-calc-scroll"));
    } else {
        QWidget* inputs = scrolled({attackerCard(), modeSwitch(), attackCard(), modifiersCard()}, QStringLiteral("dru-calc-scroll"));
        std::vector<PaneTab> tabs;
        QPointer<DruCalculatorScreen> self(this);
        // The pane gets a function rather than a finished widget and may call it later, hence the
        // check that the screen still exists; if not, it gets an empty widget.
        tabs.push_back(PaneTab{QStringLiteral("results"), QStringLiteral("Results"),
                               [self, this]() -> QWidget* {
                                   if (!self) return new QWidget;
                                   return scrolled({targetsCard()}, QStringLiteral("dru-calc-results-scroll"));
                               },
                               false});
        content = new SplitPane(split_, inputs, std::move(tabs), true, 320);
    }
    content_ = content;
    hostLayout_->addWidget(content, 1);
    if (!places.empty()) {
        QPointer<QWidget> now(content);
        // A new scroll bar has no range until its area has been laid out, and setValue() clamps to
        // the range: 240 set right now would end up as 0. The zero timer waits for the event loop.
        // With `content` as its context the call is dropped if a further rebuild deletes that
        // content first.
        QTimer::singleShot(0, content, [now, places] {
            if (!now) return;
            for (QScrollArea* scroll : now->findChildren<QScrollArea*>())
                for (const auto& [name, value] : places)
                    if (scroll->objectName() == name) scroll->verticalScrollBar()->setValue(value);
        });
    }
}

void registerDruCalculatorScreen() {
    // Each opening of the route makes a new screen with its own session. The arguments carry the
    // selection and the game system, which druCalcRoute() reads in the constructor.
    RouteTables::setScreen(QStringLiteral("/dru-calculator"), [](const QString&, const QVariant& arguments) -> QWidget* {
        return new DruCalculatorScreen(arguments);
    });
}

}  // namespace tallyhorn
