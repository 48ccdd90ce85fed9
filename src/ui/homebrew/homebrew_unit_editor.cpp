/*
 * Builds the form for one unit of a homebrew pack and runs the dialogs and pages opened from it.
 * formItems() turns the unit into widgets; simple fields write straight back into the unit, while
 * changes that alter the form's structure also call redraw(). The longer edits are coroutines
 * started from taps and detached. Since the screen may be destroyed while one waits, they hold a
 * QPointer to it and test that before touching members again. Pointers into the unit's vectors
 * last only until the vector changes, so several edits find their entry again by id.
 */
#include "ui/homebrew/homebrew_unit_editor.h"

#include "app/util/qt_text.h"
#include "ui/homebrew/homebrew_detachment_editor.h"
#include "ui/homebrew/homebrew_form_widgets.h"
#include "ui/theme/app_colors.h"
#include "ui/base/app_root.h"
#include "ui/theme/app_theme.h"
#include "ui/base/navigation_service.h"
#include "ui/theme/text_style.h"

#include <QtCore/QPointer>
#include <QtWidgets/QApplication>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QFrame>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <memory>

namespace tallyhorn {
namespace {

// Marks a pack rule in labels. ruleLabel() appends it and ruleFromLabel() strips it, so both must
// use this same text.
const QString kPackSuffix = QStringLiteral(" (pack)");
const QString kDot = QStringLiteral(" \u00B7 ");

// Dialogs are hosted by the app root when there is one, otherwise by the window that contains the
// given widget.
QWidget* homebrewUnitEditorDialogHost(QWidget* fallback) {
    if (AppRoot* root = AppRoot::current()) return root;
    return fallback->window();
}

// Removes one entry, or does nothing when the index is past the end. Row callbacks keep the index
// from when the form was built, so it may be outdated by the time they run.
template <class T>
void homebrewUnitEditorEraseAt(std::vector<T>& items, std::size_t index) {
    if (index < items.size()) items.erase(items.begin() + static_cast<std::ptrdiff_t>(index));
}

// Returns the first entry with this id, or null. The pointer is good only until the vector grows,
// shrinks or is replaced.
template <class T>
T* byId(std::vector<T>& items, const std::string& id) {
    for (T& item : items)
        if (item.id == id) return &item;
    return nullptr;
}

// A card with a bold title above its items; unlike a section it has no add button.
QWidget* unitCard(const QString& title, const std::vector<QWidget*>& children) {
    auto* frame = new QFrame;
    frame->setObjectName(QStringLiteral("hbCard:") + title);
    frame->setAttribute(Qt::WA_StyledBackground);
    AppTheme::styleWith(frame, [=] {
        return QStringLiteral("QFrame#%1 { background-color: %2; border: 1px solid %3; border-radius: 12px; }")
            .arg(frame->objectName().replace(QLatin1Char(' '), QStringLiteral("\\ ")).replace(QLatin1Char(':'), QStringLiteral("\\:")),
            AppTheme::css(AppColors::cardBackground()), AppTheme::css(AppColors::cardBorder()));
    });
    auto* layout = new QVBoxLayout(frame);
    layout->setContentsMargins(12, 8, 12, 10);
    layout->setSpacing(4);
    auto* heading = new QLabel(title, frame);
    heading->setObjectName(QStringLiteral("hbCardTitle"));
    heading->setWordWrap(true);
    TextStyle::apply(heading, 15, QFont::DemiBold);
    layout->addWidget(heading);
    // Adding a widget to the layout makes the frame its parent, which is why callers can create
    // the children without one.
    for (QWidget* child : children) layout->addWidget(child);
    return frame;
}

// A row that only taps (no remove button).
HbRow* tapRow(const QString& title, const QString& subtitle, std::function<void()> onTap) {
    // HbRow has its remove button even when the remove action is empty, so the button has to be
    // hidden separately.
    auto* row = new HbRow(title, subtitle, std::move(onTap), {});
    row->removeButton()->hide();
    return row;
}

// A row with a title, the texts joined (or "None") and an edit mark; tapping runs the action.
HbRow* pickerRow(const QString& title, const QStringList& texts, std::function<void()> onTap) {
    HbRow* row = tapRow(title, texts.isEmpty() ? QStringLiteral("None") : texts.join(QStringLiteral(", ")), std::move(onTap));
    row->setObjectName(QStringLiteral("hbPicker:") + title);
    return row;
}

QStringList qtexts(const std::vector<std::string>& items) {
    QStringList texts;
    for (const std::string& item : items) texts << toQString(item);
    return texts;
}

// Keeps the map's own iteration order; callers that need sorted names sort afterwards.
std::vector<std::string> keysOf(const OrderedTextMap<std::string>& map) {
    std::vector<std::string> keys;
    for (const auto& entry : map) keys.push_back(entry.first);
    return keys;
}

// A count line with only the name filled in. editSizeOption() adds these for model types the
// option does not mention yet.
HbSizeCount zeroCount(const std::string& modelName) {
    HbSizeCount count;
    count.modelName = modelName;
    return count;
}

}  // namespace

HomebrewUnitEditorScreen::HomebrewUnitEditorScreen(HomebrewRouteArgs args, QWidget* parent) : HbEditorScreen(std::move(args), parent) {
    setObjectName(QStringLiteral("homebrewUnitEditor"));
    // The first drawing waits until the base class has taken over the route arguments, because the
    // form reads the pack and context from them.
    redraw();
}

QString HomebrewUnitEditorScreen::title() const { return unit()->name.empty() ? QStringLiteral("New unit") : toQString(unit()->name); }

// Offers the common keywords that the game data knows as categories. Without a context there is
// nothing to check against, so the whole list is offered.
std::vector<std::string> HomebrewUnitEditorScreen::roleOptions(const HomebrewCompileContext* context) {
    std::vector<std::string> roles;
    for (const std::string& role : hbCommonKeywords())
        if (!context || context->categoryIds.contains(role)) roles.push_back(role);
    return roles;
}

// The names of the game's rules, sorted and without repeats. Empty without a context, in which
// case the rule pickers have no game rules to offer.
std::vector<std::string> HomebrewUnitEditorScreen::ruleNames() const {
    if (!args_.context) return {};
    return hbSortedUnique(keysOf(args_.context->ruleIds));
}

std::vector<std::string> HomebrewUnitEditorScreen::officialUnitNames() const {
    if (!args_.context) return {};
    return keysOf(args_.context->rootUnitIds);
}

// Joins the stats that have a value, in a fixed order whatever order the map holds them in.
// Missing and empty stats are skipped, so a model with only T 4 and W 2 reads "T4 W2".
QString HomebrewUnitEditorScreen::statLine(const HbModelType& model) {
    static const std::vector<std::string> order = {"M", "T", "Sv", "W", "LD", "OC", "InSv"};
    QStringList parts;
    for (const std::string& key : order) {
        const std::string* value = model.stats.find(key);
        if (value && !value->empty()) parts << toQString(key) + toQString(*value);
    }
    return parts.join(QLatin1Char(' '));
}

QString HomebrewUnitEditorScreen::modelSummary(const HbModelType& model) {
    QString text = statLine(model);
    // A maximum of 0 means no upper limit here: min 1 and max 0 read "1-any", and min 0 with max 5
    // reads "0-5". With both at 0 the range is left out. In a size option a maximum of 0 means
    // something else, namely the same as the minimum.
    if (model.min > 0 || model.max > 0)
        text += kDot + QString::number(model.min) + QLatin1Char('-') + (model.max > 0 ? QString::number(model.max) : QStringLiteral("any"));
    if (model.isDefault) text += kDot + QStringLiteral("default");
    if (model.pts > 0) text += kDot + QString::number(model.pts) + QStringLiteral(" pts each");
    if (!model.keywords.empty()) text += kDot + hbJoinCommaList(model.keywords);
    text += kDot + QString::number(model.wargear.size()) + QStringLiteral(" wargear slot(s)");
    return text;
}

// Uses the option's own name, or else the total model range computed from its count lines.
QString HomebrewUnitEditorScreen::sizeOptionTitle(const HbSizeOption& option) {
    if (!option.name.empty()) return toQString(option.name);
    std::int64_t low = 0;
    std::int64_t high = 0;
    for (const HbSizeCount& count : option.counts) {
        low += count.min;
        // A line without a maximum is a fixed number, so its minimum counts towards the upper
        // total too. With 10 Gretchin (max 0) and 0-1 Runtherd, low is 10 + 0 and high is 10 + 1,
        // giving "10-11 models".
        high += count.max < 1 ? count.min : count.max;
    }
    return QString::number(low) + QLatin1Char('-') + QString::number(high) + QStringLiteral(" models");
}

QString HomebrewUnitEditorScreen::sizeOptionSubtitle(const HbSizeOption& option) {
    QStringList parts;
    for (const HbSizeCount& count : option.counts) {
        // A fixed count shows one number, a variable one shows a range: min 10 and max 0 give "10
        // Gretchin", min 0 and max 1 give "0-1 Runtherd".
        QString part = count.max == 0 || count.max == count.min ? QString::number(count.min)
                                                                : QString::number(count.min) + QLatin1Char('-') + QString::number(count.max);
        part += QLatin1Char(' ') + toQString(count.modelName);
        if (count.pts > 0) part += QStringLiteral(" (%1 pts each)").arg(count.pts);
        parts << part;
    }
    QString text = parts.join(QStringLiteral(", "));
    if (option.pts > 0) text += QStringLiteral(" \u00B7 +%1 pts").arg(option.pts);
    return text;
}

// Turns a stored rule entry into the text shown to the user. An entry is either the id of one of
// the pack's army rules, shown by name with the suffix, or a plain rule name, shown as it is. The
// suffix keeps a pack rule apart from a game rule with the same name.
QString HomebrewUnitEditorScreen::ruleLabel(const std::string& entry) const {
    for (const HbRule& rule : args_.pack->armyRules)
        if (rule.id == entry) return toQString(rule.name) + kPackSuffix;
    return toQString(entry);
}

// Reverses ruleLabel(): a pack rule named "Oath" is shown as "Oath (pack)" and comes back as that
// rule's id, while plain "Oath" comes back as the name. When pack rules share a name, the first
// one's id is returned.
std::string HomebrewUnitEditorScreen::ruleFromLabel(const QString& label) const {
    if (label.endsWith(kPackSuffix)) {
        const std::string name = toStdString(label.chopped(kPackSuffix.size()));
        for (const HbRule& rule : args_.pack->armyRules)
            if (rule.name == name) return rule.id;
    }
    // Also reached when the suffix is there but no pack rule has the name; the label is then kept
    // whole, suffix included.
    return toStdString(label);
}

// Strips the parameter from a core ability by finding the rule name it begins with. With a rule
// "Deadly Demise", the text "Deadly Demise D3" gives "Deadly Demise".
std::string HomebrewUnitEditorScreen::coreBaseName(const std::string& text) const {
    // The rule name must be the whole text or be followed by a space; otherwise a rule "Scout"
    // would also match the text "Scouts".
    for (const std::string& rule : ruleNames())
        if (text == rule || (text.size() > rule.size() && text.compare(0, rule.size(), rule) == 0 && text[rule.size()] == ' ')) return rule;
    // No known rule fits, which is also the case without a context: the full text stands as its
    // own base name.
    return text;
}

// The units this one may lead: official units plus the pack's other units. Names that are blank
// after trimming are left out, and a name found in both sources is offered once.
std::vector<std::string> HomebrewUnitEditorScreen::leaderCandidates() const {
    std::vector<std::string> names = officialUnitNames();
    for (const HbUnit& other : args_.pack->units)
        if (other.id != unit()->id && !toQString(other.name).trimmed().isEmpty()) names.push_back(other.name);
    return hbSortedUnique(std::move(names));
}

// The characters a rule can depend on. Only the pack's own units are filtered by isCharacter(),
// because the official ones are known here by name alone.
std::vector<std::string> HomebrewUnitEditorScreen::ledByCandidates() const {
    std::vector<std::string> names = officialUnitNames();
    for (const HbUnit& candidate : args_.pack->units)
        if (candidate.isCharacter() && !toQString(candidate.name).trimmed().isEmpty()) names.push_back(candidate.name);
    return hbSortedUnique(std::move(names));
}

// Builds the editable line for one points tier. Its fields keep a pointer into `pointsTiers`, so
// the row must not be used after a tier has been added or removed.
QWidget* HomebrewUnitEditorScreen::tierRow(std::size_t index) {
    HbUnit* u = unit();
    HbPointsTier* tier = &u->pointsTiers[index];
    auto* line = new QWidget;
    line->setObjectName(QStringLiteral("hbTierRow"));
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    row->addWidget(new HbIntField(QStringLiteral("From models"), tier->minModels, [tier](std::int64_t v) { tier->minModels = v; }), 1);
    row->addWidget(new HbIntField(QStringLiteral("Points"), tier->pts, [tier](std::int64_t v) { tier->pts = v; }), 1);
    // Goes through the index and not the `tier` pointer, because erasing needs the position. The
    // redraw must follow, since the rows after this one now hold positions that are one too high.
    row->addWidget(hbIconButton(QStringLiteral("delete"), QStringLiteral("Remove tier"), [this, index] {
                       homebrewUnitEditorEraseAt(unit()->pointsTiers, index);
                       redraw();
                   }),
                   0, Qt::AlignVCenter);
    return line;
}

// Creates the form's widgets in display order from the unit's current state. The text and number
// fields made here only store what is typed. Callbacks that add, remove or replace entries, or
// that can change which items appear, call redraw() as well.
std::vector<QWidget*> HomebrewUnitEditorScreen::formItems() {
    HbUnit* u = unit();
    std::vector<QWidget*> items;
    items.push_back(new HbField(QStringLiteral("Unit name"), toQString(u->name), [u](const QString& t) { u->name = toStdString(t.trimmed()); }));
    // The note appears only for a unit that stands in for an official one, which means the entry
    // id is both present and not empty.
    if (u->replacesEntryId && !u->replacesEntryId->empty()) {
        QLabel* note = hbNote(QStringLiteral("Replaces the official \"") + toQString(u->replacesName) +
                              QStringLiteral("\" for lists built on this pack (the original is hidden). Everything below was copied from the "
                                             "official datasheet and can be changed freely."));
        note->setObjectName(QStringLiteral("hbReplacesNote"));
        items.push_back(note);
    }

    items.push_back(unitCard(
        QStringLiteral("Keywords"),
        {hbHeading(QStringLiteral("Roles:")),
         new HbChipSelect(roleOptions(args_.context.get()), u->categories,
                          [this, u](std::vector<std::string> picked) {
                              // A redraw is needed because other parts of the form depend on the
                              // unit's nature, such as the Warlord switch that only characters
                              // get.
                              u->categories = std::move(picked);
                              redraw();
                          }),
         new HbField(QStringLiteral("Extra keywords (comma separated)"), hbJoinCommaList(u->keywords),
                     [u](const QString& t) { u->keywords = hbSplitCommaList(t); }, 1, QStringLiteral("Mob, Beast Snagga")),
         new HbField(QStringLiteral("Hidden when the army has any of these keywords (comma separated)"), hbJoinCommaList(u->hiddenWhenKeywords),
                     [u](const QString& t) { u->hiddenWhenKeywords = hbSplitCommaList(t); }, 1, QStringLiteral("Black Templars")),
         hbNote(QStringLiteral("The faction keyword and a keyword matching the unit name are added automatically."))}));

    std::vector<QWidget*> tiers;
    for (std::size_t i = 0; i < u->pointsTiers.size(); ++i) tiers.push_back(tierRow(i));
    // The tier rows built above go inside the "Points tiers" section, between the basic size
    // fields and the army limits.
    std::vector<QWidget*> size = {
        hbSideBySide({new HbIntField(QStringLiteral("Min models"), u->minModels, [u](std::int64_t v) { u->minModels = v; }),
                      new HbIntField(QStringLiteral("Max models"), u->maxModels, [u](std::int64_t v) { u->maxModels = v; }),
                      new HbIntField(QStringLiteral("Points (min size)"), u->basePoints, [u](std::int64_t v) { u->basePoints = v; })}),
        new HbSection(QStringLiteral("Points tiers"), QStringLiteral("Cost from a given number of models (e.g. from 11 models: 160 pts)."), tiers,
                      [this, u] {
                          // A new tier is prefilled from the unit's maximum size and twice its
                          // base points: 20 models and 80 points give a tier of 20 and 160, which
                          // the user then adjusts.
                          u->pointsTiers.push_back(HbPointsTier{u->maxModels, u->basePoints * 2});
                          redraw();
                      }),
        hbSideBySide({new HbIntField(QStringLiteral("Duplicate tax (pts, 0 = none)"), u->duplicateTaxPts,
                                     [u](std::int64_t v) { u->duplicateTaxPts = v; }),
                      new HbIntField(QStringLiteral("Tax from copy no."), u->duplicateTaxFromCopy,
                                     [u](std::int64_t v) { u->duplicateTaxFromCopy = v; })}),
        new HbIntField(QStringLiteral("Max per army (0 = unlimited)"), u->maxPerArmy, [u](std::int64_t v) { u->maxPerArmy = v; }),
        new HbSwitchRow(QStringLiteral("Epic Hero (unique)"), QStringLiteral("Limited to one per army and tagged Epic Hero."), u->epicHero,
                        [this, u](bool on) {
                            u->epicHero = on;
                            redraw();
                        })};
    // Offered to characters only. The list has to be complete before unitCard() takes it, so the
    // switch is appended here.
    if (u->isCharacter())
        size.push_back(new HbSwitchRow(QStringLiteral("Must be your Warlord"),
                                       QStringLiteral("Adding this unit to a list makes it the Warlord. An ability that says it must be your "
                                                      "Warlord does the same."),
                                       u->mustBeWarlord, [this, u](bool on) {
                                           u->mustBeWarlord = on;
                                           redraw();
                                       }));
    items.push_back(unitCard(QStringLiteral("Size and points"), size));
    // Separates the name, keywords and points from the lists of weapons, models, options and
    // abilities that follow.
    items.push_back(new HbColumnBreak);

    std::vector<QWidget*> weapons;
    // The callbacks capture the index by value and fetch the unit again when they run. Editing
    // starts a coroutine; detach() lets it carry on after the tap handler has returned.
    for (std::size_t i = 0; i < u->weapons.size(); ++i)
        weapons.push_back(new HbRow(toQString(u->weapons[i].name), toQString(u->weapons[i].summary()), [this, i] { editWeapon(static_cast<int>(i)).detach(); },
                                    [this, i] {
                                        homebrewUnitEditorEraseAt(unit()->weapons, i);
                                        redraw();
                                    }));
    // The add button passes -1, which editWeapon() takes as a request for a new weapon. The model,
    // size option and ability sections use the same convention.
    items.push_back(new HbSection(
        QStringLiteral("Weapons"),
        QStringLiteral("Weapon profiles this unit carries (the same weapon name can have different stats on another unit). Assign them to "
                       "models under Models \u2192 wargear slots; base ") +
            toQString(args_.pack->baseCatalogueName) + QStringLiteral(" weapons can be assigned there too."),
        weapons, [this] { editWeapon(-1).detach(); }));

    std::vector<QWidget*> models;
    for (std::size_t i = 0; i < u->models.size(); ++i) {
        // This reference serves only while the row's texts are made; the callbacks use the index
        // instead, as opening a new model can move the vector's entries.
        const HbModelType& m = u->models[i];
        models.push_back(new HbRow(m.name.empty() ? QStringLiteral("(unnamed model)") : toQString(m.name), modelSummary(m),
                                   [this, i] { openModel(static_cast<int>(i)).detach(); },
                                   [this, i] {
                                       homebrewUnitEditorEraseAt(unit()->models, i);
                                       redraw();
                                   }));
    }
    // The hint depends on the maximum size: above 1 it explains how to compose a unit of several
    // model types, otherwise it describes a single-model unit.
    items.push_back(new HbSection(
        QStringLiteral("Models"),
        u->maxModels > 1
            ? QStringLiteral("Unit composition: each model type has its own profile, keywords, count limits, optional per-model cost and wargear. "
                             "Use a separate type (with its own max) for \"up to N models may take X\".")
            : QStringLiteral("Single-model unit: the first model type carries the stats and wargear."),
        models, [this] { openModel(-1).detach(); }));

    std::vector<QWidget*> options;
    // Title and subtitle are computed now from the option's counts, so they become current again
    // only with the next redraw, which editSizeOption() does when its dialog has closed.
    for (std::size_t i = 0; i < u->sizeOptions.size(); ++i)
        options.push_back(new HbRow(sizeOptionTitle(u->sizeOptions[i]), sizeOptionSubtitle(u->sizeOptions[i]),
                                    [this, i] { editSizeOption(static_cast<int>(i)).detach(); },
                                    [this, i] {
                                        homebrewUnitEditorEraseAt(unit()->sizeOptions, i);
                                        redraw();
                                    }));
    items.push_back(new HbSection(
        QStringLiteral("Size options (discrete compositions)"),
        QStringLiteral("Optional. When set, the player picks exactly one option (e.g. \"10 Gretchin + 0-1 Runtherd\" or \"20 Gretchin + 0-2 "
                       "Runtherds\") and the min/max above are ignored. Leave empty for a free model count."),
        options, [this] { editSizeOption(-1).detach(); }));

    std::vector<QWidget*> abilities;
    for (std::size_t i = 0; i < u->abilities.size(); ++i)
        abilities.push_back(new HbRow(toQString(u->abilities[i].name), toQString(u->abilities[i].description),
                                      [this, i] { editAbility(static_cast<int>(i)).detach(); },
                                      [this, i] {
                                          homebrewUnitEditorEraseAt(unit()->abilities, i);
                                          redraw();
                                      }));
    items.push_back(new HbSection(QStringLiteral("Abilities"), QStringLiteral("Datasheet abilities (name + text)."), abilities,
                                  [this] { editAbility(-1).detach(); }));

    // The first row chooses which core abilities the unit has. Each chosen one then gets its own
    // row below, where its parameter can be typed.
    std::vector<QWidget*> rules = {pickerRow(QStringLiteral("Core abilities"), qtexts(u->coreAbilities), [this] { pickCoreAbilities().detach(); })};
    for (std::size_t i = 0; i < u->coreAbilities.size(); ++i) {
        HbRow* row = tapRow(toQString(u->coreAbilities[i]), QStringLiteral("Tap to set the parameter (e.g. \"Deadly Demise D3\", \"Firing Deck 12\")"),
                            [this, i] { editCoreAbility(static_cast<int>(i)).detach(); });
        row->setObjectName(QStringLiteral("hbCoreAbilityRow"));
        rules.push_back(row);
    }
    QStringList factionLabels;
    // The stored entries may be pack rule ids, so they are turned into labels before being shown.
    for (const std::string& entry : u->factionRules) factionLabels << ruleLabel(entry);
    rules.push_back(pickerRow(QStringLiteral("Faction rules"), factionLabels, [this] { pickFactionRules().detach(); }));
    items.push_back(unitCard(QStringLiteral("Core and faction abilities"), rules));

    // The section receives the vector itself and edits it in place; the callback lets it ask for a
    // redraw.
    items.push_back(new HbWeaponBuffSection(
        &u->weaponBuffs,
        QStringLiteral("Keywords this unit's own abilities always give its weapons (e.g. 'This unit's attacks have Lethal Hits'). On a Leader or "
                       "Support they also show on the unit it is attached to. Leave conditional grants as ability text."),
        [this] { redraw(); }));

    std::vector<QWidget*> conditional;
    for (std::size_t i = 0; i < u->conditionalRules.size(); ++i) {
        const HbConditionalRule& rule = u->conditionalRules[i];
        // These rows have no tap action and can only be removed. To change a rule, the user
        // removes it and adds it again.
        conditional.push_back(new HbRow(toQString(rule.rule) + QStringLiteral(" \u00B7 while led by ") + toQString(rule.whenLedBy), {}, {}, [this, i] {
            homebrewUnitEditorEraseAt(unit()->conditionalRules, i);
            redraw();
        }));
    }
    items.push_back(new HbSection(
        QStringLiteral("Rules while led by a character"),
        QStringLiteral("Rules the unit only has while a given character leads it (e.g. Gretchin gain Scouts 9\" from Zodgrod)."), conditional,
        [this] { addConditionalRule().detach(); }));

    items.push_back(unitCard(QStringLiteral("Leader"),
                             {pickerRow(QStringLiteral("Can lead"), qtexts(u->leaderTargets), [this] { pickLeaderTargets().detach(); }),
                              hbNote(QStringLiteral("Pick the bodyguard units. The Leader ability and keyword are added automatically; the "
                                                    "attach picker in the list builder uses this."))}));
    // The capacity text is stored exactly as typed, without the trimming that the unit name gets.
    items.push_back(unitCard(QStringLiteral("Transport"),
                             {new HbField(QStringLiteral("Transport capacity (leave empty if not a transport)"), toQString(u->transportCapacity),
                                          [u](const QString& t) { u->transportCapacity = toStdString(t); }, 2)}));
    // Leaves 24 pixels of room below the last card.
    auto* gap = new QWidget;
    gap->setFixedHeight(24);
    items.push_back(gap);
    return items;
}

// Edits the weapon at `index`, or a new one when the index is negative or past the end.
Future<void> HomebrewUnitEditorScreen::editWeapon(int index) {
    HbUnit* u = unit();
    const bool isNew = index < 0 || index >= static_cast<int>(u->weapons.size());
    // A new weapon lives here until the dialog saves it with a name; an existing one is edited in place.
    auto fresh = std::make_shared<HbWeapon>();
    // The dialog works on this pointer. For a new weapon it points to `fresh`, which the suspended
    // coroutine keeps alive; for an existing one it points into the unit's vector, which must not
    // change size while the dialog is open.
    HbWeapon* weapon = isNew ? fresh.get() : &u->weapons[static_cast<std::size_t>(index)];
    QPointer<HomebrewUnitEditorScreen> self(this);
    Future<bool> editing = hbEditWeaponDialog(this, weapon, isNew);
    const bool saved = co_await editing;
    // The wait may have outlasted the screen, and both unit() and redraw() belong to it.
    if (!self) co_return;
    // Only a saved new weapon has to be added; an existing one already sits in the vector.
    if (saved && isNew) unit()->weapons.push_back(*fresh);
    redraw();
}

// Edits a copy of the ability's texts and writes them back only once the dialog has been
// confirmed, so a cancel leaves the ability as it was.
Future<void> HomebrewUnitEditorScreen::editAbility(int index) {
    const bool isNew = index < 0 || index >= static_cast<int>(unit()->abilities.size());
    const HbAbility original = isNew ? HbAbility{} : unit()->abilities[static_cast<std::size_t>(index)];
    // The labels double as keys: the dialog's answer is read back with the same strings, so one
    // constant serves both places.
    const QString nameLabel = QStringLiteral("Name");
    const QString textLabel = QStringLiteral("Text");
    const HbFieldTexts fields = {{nameLabel, isNew ? QString() : toQString(original.name)}, {textLabel, isNew ? QString() : toQString(original.description)}};
    const std::set<QString> multiline = {textLabel};
    QPointer<HomebrewUnitEditorScreen> self(this);
    Future<std::optional<HbFieldTexts>> asking =
        hbEditFieldsDialog(this, fields, isNew ? QStringLiteral("New ability") : QStringLiteral("Edit ability"), multiline);
    const std::optional<HbFieldTexts> answer = co_await asking;
    if (!self || !answer) co_return;
    const QString name = hbFieldText(*answer, nameLabel).value_or(QString()).trimmed();
    // A blank name discards the whole edit, including a changed description.
    if (name.isEmpty()) co_return;
    // Found again by id and not by index, since the list may have changed during the wait.
    HbAbility* target = isNew ? nullptr : byId(unit()->abilities, original.id);
    if (!target) {
        // A new one (or one removed meanwhile) is appended under a fresh id.
        unit()->abilities.push_back(HbAbility{});
        // Taken after push_back(), which may have moved the vector's entries.
        target = &unit()->abilities.back();
    }
    target->name = toStdString(name);
    target->description = toStdString(hbFieldText(*answer, textLabel).value_or(QString()));
    redraw();
}

// Edits the size option at `index`, or a new one when the index is negative or past the end. Zero
// count lines are added before the dialog and stripped after saving, so the user sees the model
// types without the option storing empty lines.
Future<void> HomebrewUnitEditorScreen::editSizeOption(int index) {
    HbUnit* u = unit();
    const bool isNew = index < 0 || index >= static_cast<int>(u->sizeOptions.size());
    auto fresh = std::make_shared<HbSizeOption>();
    HbSizeOption* option = isNew ? fresh.get() : &u->sizeOptions[static_cast<std::size_t>(index)];
    // Every model type gets a count line, also when the dialog is then cancelled.
    for (const HbModelType& model : u->models) {
        // Lines are matched to model types by name. An option that holds only Gretchin, in a unit
        // that also has Runtherd, gains a Runtherd line with 0 and 0.
        const bool counted = std::any_of(option->counts.begin(), option->counts.end(),
                                         [&](const HbSizeCount& count) { return count.modelName == model.name; });
        if (!counted) option->counts.push_back(zeroCount(model.name));
    }
    // Remembered before the wait, so that an existing option can be looked up afresh instead of
    // trusting the old pointer.
    const std::string id = option->id;
    QPointer<HomebrewUnitEditorScreen> self(this);
    auto* dialog = new HbSizeOptionDialog(option, isNew, homebrewUnitEditorDialogHost(this));
    dialog->openOverApp();
    Future<bool> closing = dialog->result();
    const bool saved = co_await closing;
    if (!self) co_return;
    // A new option is not in the unit yet, so it is taken from `fresh`; an existing one may have
    // gone meanwhile, in which case this is null.
    HbSizeOption* edited = isNew ? fresh.get() : byId(unit()->sizeOptions, id);
    if (saved && edited) {
        auto& counts = edited->counts;
        // Drops the lines that stayed at 0 and 0. A line of 0-1 is kept, because that model is
        // optional and not absent.
        counts.erase(std::remove_if(counts.begin(), counts.end(), [](const HbSizeCount& c) { return c.min == 0 && c.max == 0; }), counts.end());
        // A new option without a remaining count would describe no models, so it is not added.
        if (isNew && !counts.empty()) unit()->sizeOptions.push_back(*fresh);
    }
    redraw();
}

// Opens the model page for the entry at `index`, or for a new model when the index is negative or
// past the end. A new model joins the unit before the page opens, since the page edits an object
// inside the pack; clean-up follows when the page closes.
Future<void> HomebrewUnitEditorScreen::openModel(int index) {
    HbUnit* u = unit();
    const bool isNew = index < 0 || index >= static_cast<int>(u->models.size());
    std::string id;
    if (isNew) {
        HbModelType model;
        // The first model type becomes the default and takes over the unit's name, which suits a
        // single-model unit.
        if (u->models.empty()) {
            model.isDefault = true;
            model.name = u->name;
        }
        // The id is read before the model is moved into the vector.
        id = model.id;
        u->models.push_back(std::move(model));
    } else {
        id = u->models[static_cast<std::size_t>(index)].id;
    }
    // A copy of this screen's arguments that shares the same pack and differs only in the model
    // type.
    HomebrewRouteArgs next = args_;
    // Looked up after the insertion, because push_back() may have moved the models and outdated
    // earlier pointers.
    next.modelType = byId(u->models, id);
    QPointer<HomebrewUnitEditorScreen> self(this);
    std::optional<Future<QVariant>> opened = NavigationService::toNamed(QStringLiteral("/homebrew-model"), homebrewRouteArgument(next));
    // When no page was opened there is nothing to wait for, but the clean-up below still runs.
    if (opened) {
        Future<QVariant> closing = *opened;
        co_await closing;
    }
    if (!self) co_return;
    auto& models = unit()->models;
    HbModelType* model = byId(models, id);
    // A new model left without a name is taken out again, unless it is the only one. A unit whose
    // sole model is unnamed therefore keeps it.
    if (model && isNew && toQString(model->name).trimmed().isEmpty() && models.size() > 1) {
        // Subtracting data() turns the pointer into a position, which erase() needs as an
        // iterator.
        models.erase(models.begin() + (model - models.data()));
        // The pointer must be cleared, or the default check below would read whatever now occupies
        // that place.
        model = nullptr;
    }
    // The model just edited wins: if it is marked as default, the mark is removed from the others,
    // so two defaults do not remain side by side.
    if (model && model->isDefault)
        for (HbModelType& other : models)
            if (other.id != id) other.isDefault = false;
    redraw();
}

// Asks three questions in turn: the rule, its parameter, and the character who must lead the unit.
// Nothing is stored until the last one is answered, so stopping at the rule or the character
// leaves the unit unchanged.
Future<void> HomebrewUnitEditorScreen::addConditionalRule() {
    QPointer<HomebrewUnitEditorScreen> self(this);
    const std::vector<std::string> rules = ruleNames();
    const std::vector<std::string> none;
    Future<std::optional<std::vector<std::string>>> rulePick = hbPickNames(this, rules, none, QStringLiteral("Rule"), false);
    const std::optional<std::vector<std::string>> picked = co_await rulePick;
    if (!self || !picked || picked->empty()) co_return;
    const QString ruleLabelText = QStringLiteral("Rule");
    // Prefilled with the picked name so that the user only appends the parameter, for example
    // turning "Scouts" into "Scouts 9"".
    const HbFieldTexts fields = {{ruleLabelText, toQString(picked->front())}};
    Future<std::optional<HbFieldTexts>> asking = hbEditFieldsDialog(this, fields, QStringLiteral("Rule and parameter"));
    const std::optional<HbFieldTexts> answer = co_await asking;
    // Cancelling the parameter keeps the picked rule.
    const QString rule = (answer ? hbFieldText(*answer, ruleLabelText).value_or(QString()) : toQString(picked->front())).trimmed();
    // The line above reads only local values, so testing the screen here is early enough. Text
    // that was cleared in the dialog ends the whole operation, unlike a cancel.
    if (!self || rule.isEmpty()) co_return;
    const std::vector<std::string> leaders = ledByCandidates();
    Future<std::optional<std::vector<std::string>>> leaderPick = hbPickNames(this, leaders, none, QStringLiteral("While led by"), false, true);
    const std::optional<std::vector<std::string>> leader = co_await leaderPick;
    if (!self || !leader || leader->empty()) co_return;
    // Only the first picked name is used, as a rule entry holds a single leader.
    unit()->conditionalRules.push_back(HbConditionalRule{toStdString(rule), leader->front()});
    redraw();
}

// Lets the user choose core abilities by bare rule name, then puts the parameters back onto those
// that stay chosen.
Future<void> HomebrewUnitEditorScreen::pickCoreAbilities() {
    std::vector<std::string> selection;
    // The picker lists bare names, so "Deadly Demise D3" has to be passed as "Deadly Demise" to be
    // recognised as selected.
    for (const std::string& text : unit()->coreAbilities) selection.push_back(coreBaseName(text));
    const std::vector<std::string> rules = ruleNames();
    QPointer<HomebrewUnitEditorScreen> self(this);
    Future<std::optional<std::vector<std::string>>> picking = hbPickNames(this, rules, selection, QStringLiteral("Core abilities"));
    const std::optional<std::vector<std::string>> picked = co_await picking;
    if (!self || !picked) co_return;
    // A parameter already given to a rule that stays picked is kept.
    std::vector<std::string> next;
    for (const std::string& name : *picked) {
        const auto& current = unit()->coreAbilities;
        // Looks for the current text whose base name was picked. "Firing Deck 12" therefore
        // survives when "Firing Deck" stays selected, while a newly picked rule is stored as its
        // bare name.
        auto kept = std::find_if(current.begin(), current.end(), [&](const std::string& text) { return coreBaseName(text) == name; });
        next.push_back(kept != current.end() ? *kept : name);
    }
    unit()->coreAbilities = std::move(next);
    redraw();
}

// Replaces the text of one core ability, name and parameter together. An index outside the list
// ends the call before a dialog opens.
Future<void> HomebrewUnitEditorScreen::editCoreAbility(int index) {
    if (index < 0 || index >= static_cast<int>(unit()->coreAbilities.size())) co_return;
    const std::string original = unit()->coreAbilities[static_cast<std::size_t>(index)];
    const QString label = QStringLiteral("Rule name and parameter");
    const HbFieldTexts fields = {{label, toQString(original)}};
    QPointer<HomebrewUnitEditorScreen> self(this);
    Future<std::optional<HbFieldTexts>> asking = hbEditFieldsDialog(this, fields, QStringLiteral("Core ability"));
    const std::optional<HbFieldTexts> answer = co_await asking;
    if (!self || !answer) co_return;
    const QString text = hbFieldText(*answer, label).value_or(QString()).trimmed();
    auto& list = unit()->coreAbilities;
    // The list may have become shorter during the wait, so the index is checked a second time. A
    // blank text keeps the old entry.
    if (text.isEmpty() || index >= static_cast<int>(list.size())) co_return;
    list[static_cast<std::size_t>(index)] = toStdString(text);
    redraw();
}

// The picker works with plain texts, so entries go in as labels and are translated back
// afterwards: a pack rule returns to its id, a game rule to its name.
Future<void> HomebrewUnitEditorScreen::pickFactionRules() {
    std::vector<std::string> options;
    // Pack rules come first, followed by the sorted rules of the game data.
    for (const HbRule& rule : args_.pack->armyRules) options.push_back(toStdString(ruleLabel(rule.id)));
    for (const std::string& name : ruleNames()) options.push_back(toStdString(ruleLabel(name)));
    std::vector<std::string> selection;
    // Built with the same ruleLabel() as the options, so that the current entries match them.
    for (const std::string& entry : unit()->factionRules) selection.push_back(toStdString(ruleLabel(entry)));
    QPointer<HomebrewUnitEditorScreen> self(this);
    Future<std::optional<std::vector<std::string>>> picking = hbPickNames(this, options, selection, QStringLiteral("Faction rules"));
    const std::optional<std::vector<std::string>> picked = co_await picking;
    if (!self || !picked) co_return;
    std::vector<std::string> next;
    for (const std::string& label : *picked) next.push_back(ruleFromLabel(toQString(label)));
    unit()->factionRules = std::move(next);
    redraw();
}

// Replaces the list of units this one can lead with the picked names. A cancelled picker returns
// nothing and leaves the list alone, while confirming an empty choice clears it.
Future<void> HomebrewUnitEditorScreen::pickLeaderTargets() {
    const std::vector<std::string> candidates = leaderCandidates();
    const std::vector<std::string> selection = unit()->leaderTargets;
    QPointer<HomebrewUnitEditorScreen> self(this);
    Future<std::optional<std::vector<std::string>>> picking =
        hbPickNames(this, candidates, selection, QStringLiteral("Units this character can lead"), true, true);
    const std::optional<std::vector<std::string>> picked = co_await picking;
    if (!self || !picked) co_return;
    unit()->leaderTargets = *picked;
    redraw();
}

// Shows the fields of one size option and writes into it as the user types, without waiting for
// Save. The caller owns the option and must keep it alive, with its count lines already in place,
// for as long as the dialog is open.
HbSizeOptionDialog::HbSizeOptionDialog(HbSizeOption* option, bool isNew, QWidget* parent)
    : HbDialog(isNew ? QStringLiteral("New size option") : QStringLiteral("Edit size option"), 480,
               {QStringLiteral("Cancel"), QStringLiteral("Save")}, parent),
      option_(option) {
    setObjectName(QStringLiteral("hbSizeOptionDialog"));
    HbSizeOption* o = option_;
    QVBoxLayout* column = content();
    column->addWidget(new HbField(QStringLiteral("Option name"), toQString(o->name), [o](const QString& t) { o->name = toStdString(t); }, 1,
                                  QStringLiteral("0-1 Runtherd and 10 Gretchin"), false, this));
    column->addWidget(new HbIntField(QStringLiteral("Extra unit points with this option (0 = none)"), o->pts, [o](std::int64_t v) { o->pts = v; }, this));
    column->addWidget(hbNote(QStringLiteral("Count of each model type in this option (max 0 = same as min)."), this));
    for (HbSizeCount& count : o->counts) {
        // The fields keep this pointer into `counts`, so lines must not be added or removed while
        // the dialog is open.
        HbSizeCount* c = &count;
        auto* line = new QWidget(this);
        line->setObjectName(QStringLiteral("hbSizeCountRow"));
        auto* row = new QHBoxLayout(line);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(8);
        auto* name = new QLabel(toQString(c->modelName), line);
        name->setObjectName(QStringLiteral("hbSizeCountName"));
        name->setWordWrap(true);
        // Model names are typed by users; plain text shows characters such as < as they are
        // instead of reading them as markup.
        name->setTextFormat(Qt::PlainText);
        row->addWidget(name, 2, Qt::AlignVCenter);
        row->addWidget(new HbIntField(QStringLiteral("Min"), c->min, [c](std::int64_t v) { c->min = v; }, line), 1);
        row->addWidget(new HbIntField(QStringLiteral("Max"), c->max, [c](std::int64_t v) { c->max = v; }, line), 1);
        row->addWidget(new HbIntField(QStringLiteral("Pts each"), c->pts, [c](std::int64_t v) { c->pts = v; }, line), 1);
        column->addWidget(line);
    }
    column->addStretch(1);
    // The height grows by 70 for each count line and stops at 640: three lines give 260 + 210 =
    // 470, while six would give 680 and are cut to 640.
    resize(540, std::min(640, 260 + static_cast<int>(o->counts.size()) * 70));
}

}  // namespace tallyhorn
