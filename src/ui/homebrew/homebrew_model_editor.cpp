/*
 * Builds the editing form of one model type of a homebrew unit, and the dialogs that change its
 * weapon options. Form controls write straight into the pack through pointers captured in their
 * callbacks; changes that alter the list of slots or options are followed by a redraw, which
 * replaces controls that hold old pointers or indexes. Wargear is drawn as slot cards whose
 * buttons start two coroutines, one for weapon loadouts and one for upgrades. Both can outlive the
 * screen or the slot while a dialog is open, so after waiting they check that the screen still
 * exists and find the slot again by id.
 */
#include "ui/homebrew/homebrew_model_editor.h"

#include "app/util/qt_text.h"
#include "ui/homebrew/homebrew_form_widgets.h"
#include "ui/homebrew/homebrew_stat_mods.h"
#include "ui/theme/app_colors.h"
#include "ui/theme/app_icons.h"
#include "ui/base/app_root.h"
#include "ui/theme/app_theme.h"
#include "ui/widgets/flow_layout.h"

#include <QtWidgets/QApplication>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtWidgets/QFrame>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>

namespace tallyhorn {
namespace {

// Opening part of the help text; formItems appends the base catalogue's name and the closing
// words, so the open bracket here is closed there.
const QString kSlotsHelpStart = QStringLiteral(
    "Each slot is one choice. One option = fixed wargear (or an optional extra); several = pick one, first is the default. An "
    "option is a loadout of one or more weapons (from this unit, another unit or ");

// The style selector carries the object name, so the border and background stay off frames nested
// inside the card. Colours are read inside the lambda, so each run of it picks up the current
// ones. With a null parent, the caller has to place the frame in a layout or parent.
QFrame* card(const QString& objectName, QWidget* parent) {
    auto* frame = new QFrame(parent);
    frame->setObjectName(objectName);
    AppTheme::styleWith(frame, [=] {
        return QStringLiteral("QFrame#%1 { background-color: %2; border: 1px solid %3; border-radius: 12px; }")
            .arg(objectName, AppTheme::css(AppColors::cardBackground()), AppTheme::css(AppColors::cardBorder()));
    });
    return frame;
}

// Pack weapons match by id, so renaming one does not break the match. Base weapons match by name,
// and a pack weapon is ruled out first, so a reference of one kind cannot match the other.
bool sameRef(const HbWeaponRef& wanted, const HbWeaponRef& candidate) {
    if (wanted.isPackWeapon()) return candidate.weaponId == wanted.weaponId;
    return !candidate.isPackWeapon() && candidate.baseWeaponName == wanted.baseWeaponName;
}

HbWeaponRef packRef(const std::string& id) {
    HbWeaponRef ref;
    ref.weaponId = id;
    return ref;
}

}  // namespace

// The first redraw has to come from this constructor's body: while the base constructor runs, a
// virtual call would not yet reach this class's versions.
HomebrewModelEditorScreen::HomebrewModelEditorScreen(HomebrewRouteArgs args, QWidget* parent) : HbEditorScreen(std::move(args), parent) {
    setObjectName(QStringLiteral("homebrewModelEditor"));
    redraw();
}

// The name field stores trimmed text, so a name typed as spaces becomes empty and the title falls
// back to "Model type".
QString HomebrewModelEditorScreen::title() const {
    return model()->name.empty() ? QStringLiteral("Model type") : toQString(model()->name);
}

// Sample text shown in a stat field. The lookup is case-sensitive, and a characteristic outside
// the table gets a null string, that is, no hint.
QString HomebrewModelEditorScreen::hint(const QString& characteristic) {
    static const std::vector<std::pair<QString, QString>> hints = {
        {"M", "6\""}, {"T", "5"}, {"Sv", "5+"}, {"W", "1"}, {"LD", "7+"}, {"OC", "2"}, {"InSv", "5+ or blank"}};
    for (const auto& [name, text] : hints)
        if (name == characteristic) return text;
    return {};
}

// Text for one weapon of a loadout. A base weapon shows its stored name; a pack weapon is looked
// up by id, so it follows renames and shows a placeholder once it is deleted. Weapons belonging to
// another unit get " (pack)" to tell them from this unit's own.
QString HomebrewModelEditorScreen::refName(const HbWeaponRef& ref) const {
    if (!ref.isPackWeapon()) return toQString(ref.baseWeaponName.value_or(""));
    const HbWeapon* weapon = args_.pack->weaponById(ref.weaponId);
    if (!weapon) return QStringLiteral("(deleted weapon)");
    const auto& own = args_.unit->weapons;
    const bool mine = std::any_of(own.begin(), own.end(), [&](const HbWeapon& w) { return w.id == weapon->id; });
    return mine ? toQString(weapon->name) : toQString(weapon->name) + QStringLiteral(" (pack)");
}

// Joins whatever applies with a middle dot: 5 points and a limit of 1 give "+5 pts · max 1 per
// unit". Zero means free or unlimited and is left out. With nothing to say it returns nullopt, and
// slotCard then adds no subtitle label.
std::optional<QString> HomebrewModelEditorScreen::optionSubtitle(const HbWeaponOption& option) const {
    QStringList parts;
    if (option.pts > 0) parts << QStringLiteral("+%1 pts").arg(option.pts);
    if (option.maxPerUnit > 0) parts << QStringLiteral("max %1 per unit").arg(option.maxPerUnit);
    // Stat changes and text count for named upgrades only; a name of nothing but spaces is treated
    // as no name.
    const bool named = !toQString(option.upgradeName).trimmed().isEmpty();
    if (named && !option.statMods.empty()) {
        QStringList mods;
        for (const HbStatMod& mod : option.statMods) mods << hbStatModText(mod);
        parts << mods.join(QStringLiteral(", "));
    }
    if (named && !option.upgradeText.empty()) parts << toQString(option.upgradeText);
    if (parts.isEmpty()) return std::nullopt;
    return parts.join(QStringLiteral(" \u00B7 "));
}

// Lists what a loadout can be built from: this unit's weapons, then those of the other units, then
// the base catalogue's. The label is the key by which editOption turns the picker's answer back
// into a reference, so labels have to stay unique within the list.
HbWeaponChoices HomebrewModelEditorScreen::weaponChoices() const {
    HbWeaponChoices choices;
    auto put = [&choices](const QString& label, HbWeaponRef ref) {
        // A repeated label keeps its place and takes the later reference.
        for (auto& [existing, value] : choices)
            if (existing == label) {
                value = std::move(ref);
                return;
            }
        choices.emplace_back(label, std::move(ref));
    };
    for (const HbWeapon& weapon : args_.unit->weapons) put(toQString(weapon.name) + QStringLiteral(" (this unit)"), packRef(weapon.id));
    for (const HbUnit& unit : args_.pack->units) {
        // The edited unit is recognised by address, which relies on args_.unit pointing into this
        // same container. Its weapons were already added above under "(this unit)".
        if (&unit == args_.unit) continue;
        for (const HbWeapon& weapon : unit.weapons)
            put(toQString(weapon.name) + QStringLiteral(" (") + toQString(unit.name) + QLatin1Char(')'), packRef(weapon.id));
    }
    // Without a context there are no base weapons to offer, and the list holds pack weapons alone.
    if (args_.context) {
        std::vector<std::string> names;
        for (const auto& entry : args_.context->weaponIds) names.push_back(entry.first);
        // Sorting makes the order alphabetical by code unit, whatever order the source is walked
        // in.
        std::sort(names.begin(), names.end());
        for (const std::string& name : names) {
            HbWeaponRef ref;
            ref.baseWeaponName = name;
            put(toQString(name), std::move(ref));
        }
    }
    return choices;
}

// The reverse of picking: finds the label under which a stored reference is offered. A reference
// that is not on offer, such as a deleted weapon, gives an empty string, and editOption leaves it
// out of the preselection.
QString HomebrewModelEditorScreen::choiceLabelFor(const HbWeaponRef& ref, const HbWeaponChoices& choices) {
    for (const auto& [label, candidate] : choices)
        if (sameRef(ref, candidate)) return label;
    return {};
}

// The pointer leads into the wargear list, so it holds only until slots are added or removed. The
// coroutines call this again after each wait instead of keeping the old pointer.
HbWargearSlot* HomebrewModelEditorScreen::slotById(const std::string& id) const {
    for (HbWargearSlot& slot : model()->wargear)
        if (slot.id == id) return &slot;
    return nullptr;
}

// Returns new widgets without a parent, in display order. The callbacks capture the model pointer,
// so the model must stay at its address while the form is shown. Text and number fields write
// without a redraw, so typing does not rebuild the field being typed in; switches and structural
// changes do redraw.
std::vector<QWidget*> HomebrewModelEditorScreen::formItems() {
    HbModelType* m = model();
    std::vector<QWidget*> items;
    items.push_back(new HbField(QStringLiteral("Model name"), toQString(m->name), [m](const QString& t) { m->name = toStdString(t.trimmed()); }, 1,
                                QStringLiteral("Boy, Boy w/ Big shoota, Boss Nob")));
    // Counts, the default flag and per-model points are offered only when the unit can hold more
    // than one model. For a smaller unit the stored values are hidden, not reset.
    if (args_.unit->maxModels > 1) {
        items.push_back(hbSideBySide({new HbIntField(QStringLiteral("Min of this type"), m->min, [m](std::int64_t v) { m->min = v; }),
                                      new HbIntField(QStringLiteral("Max of this type (0 = no cap)"), m->max,
                                                     [m](std::int64_t v) { m->max = v; })}));
        items.push_back(new HbIntField(QStringLiteral("Max is per every N models (0 = flat cap)"), m->perModels,
                                       [m](std::int64_t v) { m->perModels = v; }));
        items.push_back(hbNote(QStringLiteral("\"For every 10 models, 1 Boy may take a big shoota\" = max 1, per 10: the cap grows with the "
                                              "unit size."),
                               nullptr, true));
        items.push_back(new HbSwitchRow(QStringLiteral("Default model"), QStringLiteral("The unit fills up to its minimum size with this type."),
                                        m->isDefault, [this, m](bool on) {
                                            m->isDefault = on;
                                            redraw();
                                        }));
        items.push_back(new HbIntField(QStringLiteral("Points per model of this type (0 = included in unit points)"), m->pts,
                                       [m](std::int64_t v) { m->pts = v; }));
    }
    // The text goes through the comma-list helpers both ways: "Character, , Mega Armour " is
    // stored as two keywords, without the blank part or the outer spaces.
    items.push_back(new HbField(QStringLiteral("Keywords only this model has (comma separated)"), hbJoinCommaList(m->keywords),
                                [m](const QString& t) { m->keywords = hbSplitCommaList(t); }, 1, QStringLiteral("Character, Mega Armour")));

    QFrame* profile = card(QStringLiteral("hbProfileCard"), nullptr);
    auto* profileLayout = new QVBoxLayout(profile);
    profileLayout->setContentsMargins(12, 8, 12, 4);
    profileLayout->addWidget(hbHeading(QStringLiteral("Profile"), profile));
    auto* statsHolder = new QWidget(profile);
    auto* flow = new FlowLayout(statsHolder, 8, 0);
    flow->setContentsMargins(0, 0, 0, 0);
    for (const std::string& key : hbStatCharacteristics()) {
        // A characteristic that was never set has no entry; its field starts empty and shows the
        // hint.
        const std::string* stored = m->stats.find(key);
        auto* field = new HbField(toQString(key), stored ? toQString(*stored) : QString(),
                                  [m, key](const QString& t) { m->stats.set(key, toStdString(t.trimmed())); }, 1, hint(toQString(key)));
        // InSv has the longest hint, "5+ or blank", and gets the wider field.
        field->setFixedWidth(key == "InSv" ? 110 : 72);
        flow->addWidget(field);
    }
    profileLayout->addWidget(statsHolder);
    items.push_back(profile);
    // On a wide layout, the items so far form the left column and the wargear section the right
    // one.
    items.push_back(new HbColumnBreak);

    std::vector<QWidget*> cards;
    for (std::size_t i = 0; i < m->wargear.size(); ++i) cards.push_back(slotCard(i));
    const QString help = kSlotsHelpStart + toQString(args_.pack->baseCatalogueName) +
                         QStringLiteral(") or a non-weapon upgrade with text and stat changes.");
    // A new slot starts without options. Appending may move the existing slots in memory, and
    // their cards hold pointers to them, so the redraw must follow.
    items.push_back(new HbSection(QStringLiteral("Wargear slots"), help, cards, [this, m] {
        HbWargearSlot slot;
        slot.name = "Weapon";
        m->wargear.push_back(std::move(slot));
        redraw();
    }));
    return items;
}

// Builds the card of one slot; slotIndex must be in range. Callbacks that edit the slot keep its
// address, while removal and the two editors use its index, so a card is valid only for the slot
// list it was built from.
QWidget* HomebrewModelEditorScreen::slotCard(std::size_t slotIndex) {
    HbWargearSlot* slot = &model()->wargear[slotIndex];
    QFrame* frame = card(QStringLiteral("hbSlotCard"), nullptr);
    AppTheme::styleWith(frame, [] { return QStringLiteral("QFrame#hbSlotCard { border: 1px solid %1; border-radius: 8px; }").arg(AppTheme::css(AppColors::cardBorder())); });
    auto* layout = new QVBoxLayout(frame);
    layout->setContentsMargins(10, 8, 6, 6);
    layout->setSpacing(2);
    auto* top = new QHBoxLayout();
    top->addWidget(new HbField(QStringLiteral("Slot name"), toQString(slot->name), [slot](const QString& t) { slot->name = toStdString(t); }), 1);
    // The index is checked again at click time, so a click that arrives after the list has shrunk
    // erases nothing.
    top->addWidget(hbIconButton(QStringLiteral("delete"), QStringLiteral("Remove slot"), [this, slotIndex] {
                       auto& wargear = model()->wargear;
                       if (slotIndex < wargear.size()) wargear.erase(wargear.begin() + static_cast<std::ptrdiff_t>(slotIndex));
                       redraw();
                   }),
                   0, Qt::AlignVCenter);
    layout->addLayout(top);
    // A redraw is needed because the icon of a lone option depends on this switch.
    layout->addWidget(new HbSwitchRow(QStringLiteral("Optional"), QStringLiteral("The player may take none of the options."), slot->optional,
                                      [this, slot](bool on) {
                                          slot->optional = on;
                                          redraw();
                                      }));
    const std::size_t count = slot->options.size();
    for (std::size_t i = 0; i < count; ++i) {
        const HbWeaponOption& option = slot->options[i];
        auto* line = new QWidget(frame);
        line->setObjectName(QStringLiteral("hbOptionLine"));
        auto* row = new QHBoxLayout(line);
        row->setContentsMargins(0, 2, 0, 2);
        QString icon;
        // A lone option shows a lock when it is fixed and an empty checkbox when the player may
        // leave it out. With several, the first has the filled radio mark, because position 0 is
        // the default.
        if (count == 1)
            icon = slot->optional ? QStringLiteral("checkbox-blank-outline") : QStringLiteral("lock");
        else
            icon = i == 0 ? QStringLiteral("radiobox-marked") : QStringLiteral("radiobox-blank");
        auto* lead = new QLabel(line);
        lead->setObjectName(QStringLiteral("hbOptionIcon"));
        lead->setProperty("hbIcon", icon);
        lead->setPixmap(AppIcons::pixmap(icon, AppColors::secondaryText(), 18, devicePixelRatioF()));
        row->addWidget(lead, 0, Qt::AlignTop);
        auto* texts = new QVBoxLayout();
        texts->setSpacing(0);
        QString heading;
        // An upgrade is headed by its own name, a loadout by its weapons joined with " + ".
        if (option.isUpgrade()) {
            heading = toQString(option.upgradeName);
        } else {
            QStringList names;
            for (const HbWeaponRef& ref : option.weapons) names << refName(ref);
            heading = names.join(QStringLiteral(" + "));
        }
        auto* name = new QLabel(heading, line);
        name->setObjectName(QStringLiteral("hbOptionTitle"));
        name->setWordWrap(true);
        // Names are user text; plain format keeps a name with angle brackets from being read as
        // rich text.
        name->setTextFormat(Qt::PlainText);
        texts->addWidget(name);
        if (const std::optional<QString> sub = optionSubtitle(option)) {
            QLabel* note = hbNote(*sub, line);
            note->setObjectName(QStringLiteral("hbOptionSubtitle"));
            // Caps the subtitle at two lines: with a line spacing of 15 pixels the limit is 32.
            note->setMaximumHeight(note->fontMetrics().lineSpacing() * 2 + 2);
            texts->addWidget(note);
        }
        row->addLayout(texts, 1);
        if (i > 0)
            row->addWidget(hbIconButton(QStringLiteral("arrow-up"), QStringLiteral("Make default"), [this, slot, i] {
                // Rotating the range up to i moves that option to the front and shifts the earlier
                // ones down by one, keeping their order: A, B, C with i = 2 becomes C, A, B. A
                // plain swap would also reorder the rest.
                if (i < slot->options.size()) std::rotate(slot->options.begin(), slot->options.begin() + static_cast<std::ptrdiff_t>(i),
                                                          slot->options.begin() + static_cast<std::ptrdiff_t>(i) + 1);
                redraw();
            }, line));
        // The kind is copied now, because the click comes long after the reference to the option
        // has gone out of scope. It decides which of the two editors opens.
        const bool upgrade = option.isUpgrade();
        row->addWidget(hbIconButton(QStringLiteral("pencil"), QStringLiteral("Edit option"), [this, slotIndex, i, upgrade] {
            (upgrade ? editUpgrade(slotIndex, static_cast<int>(i)) : editOption(slotIndex, static_cast<int>(i))).detach();
        }, line));
        // Removing the first option makes the next one the default, since the default is simply
        // position 0.
        row->addWidget(hbIconButton(QStringLiteral("close"), QStringLiteral("Remove option"), [this, slot, i] {
            if (i < slot->options.size()) slot->options.erase(slot->options.begin() + static_cast<std::ptrdiff_t>(i));
            redraw();
        }, line));
        layout->addWidget(line);
    }
    auto* buttons = new QHBoxLayout();
    for (const auto& [text, upgrade] : {std::pair{QStringLiteral("Add loadout"), false}, std::pair{QStringLiteral("Add upgrade"), true}}) {
        auto* button = new QPushButton(text, frame);
        button->setObjectName(QStringLiteral("hbButton:") + text);
        button->setProperty("flat", true);
        AppIcons::follow(button, QStringLiteral("plus"), [] { return AppTheme::accentTextOn(AppColors::cardBackground()); },
                         [button](const QIcon& i) { button->setIcon(i); });
        AppTheme::styleWith(button, [] {
            return QStringLiteral("QPushButton { background: transparent; color: %1; }")
                .arg(AppTheme::css(AppTheme::accentTextOn(AppColors::cardBackground())));
        });
        // Index -1 stands for a new option in both editors. The flag is captured by value because
        // the list it comes from ends with the loop.
        connect(button, &QPushButton::clicked, this, [this, slotIndex, upgrade = upgrade] {
            (upgrade ? editUpgrade(slotIndex, -1) : editOption(slotIndex, -1)).detach();
        });
        buttons->addWidget(button);
    }
    buttons->addStretch(1);
    layout->addLayout(buttons);
    return frame;
}

// Asks for the weapons first, then for cost and limit, and writes to the pack only after both.
// Cancelling the first dialog, or picking nothing, changes nothing. Cancelling the second still
// saves the picked weapons, with the cost and limit they had before, or the defaults for a new
// option.
Future<void> HomebrewModelEditorScreen::editOption(std::size_t slotIndex, int optionIndex) {
    if (slotIndex >= model()->wargear.size()) co_return;
    // The id is kept because indexes and pointers may no longer fit once a dialog has been open.
    const std::string slotId = model()->wargear[slotIndex].id;
    const HbWeaponChoices choices = weaponChoices();
    std::vector<std::string> labels;
    for (const auto& choice : choices) labels.push_back(toStdString(choice.first));
    std::vector<std::string> preselected;
    {
        // The reference is confined to this block so that it cannot be used after the wait below.
        const HbWargearSlot& slot = model()->wargear[slotIndex];
        if (optionIndex >= 0 && optionIndex < static_cast<int>(slot.options.size()))
            for (const HbWeaponRef& ref : slot.options[static_cast<std::size_t>(optionIndex)].weapons) {
                const QString label = choiceLabelFor(ref, choices);
                if (!label.isEmpty()) preselected.push_back(toStdString(label));
            }
    }
    // The screen may be destroyed while a dialog is open; the guarded pointer turns null then, and
    // the coroutine ends before touching any member.
    QPointer<HomebrewModelEditorScreen> self(this);
    Future<std::optional<std::vector<std::string>>> picking =
        hbPickNames(this, labels, preselected, QStringLiteral("Loadout: pick one or more weapons"));
    const std::optional<std::vector<std::string>> picked = co_await picking;
    if (!self || !picked || picked->empty()) co_return;
    HbWargearSlot* slot = slotById(slotId);
    if (!slot) co_return;
    const bool existing = optionIndex >= 0 && optionIndex < static_cast<int>(slot->options.size());
    // Works on a copy, so the stored option stays as it was until the end. Starting from the
    // existing option keeps its points and limit as the values offered next.
    HbWeaponOption working = existing ? slot->options[static_cast<std::size_t>(optionIndex)] : HbWeaponOption{};
    working.weapons.clear();
    // Weapons are stored in the order of the picked labels. The same choices list that supplied
    // the labels is used, so each label leads back to the reference it was shown for.
    for (const std::string& label : *picked)
        for (const auto& [choice, ref] : choices)
            if (toStdString(choice) == label) {
                working.weapons.push_back(ref);
                break;
            }
    // Without a name the option is no longer a named upgrade, so optionSubtitle skips any stat
    // changes or text the copy still carries.
    working.upgradeName.clear();
    const HbFieldTexts fields = {{QStringLiteral("Extra points (0 = free)"), QString::number(working.pts)},
                                 {QStringLiteral("Max per unit (0 = no limit)"), QString::number(working.maxPerUnit)}};
    Future<std::optional<HbFieldTexts>> asking = hbEditFieldsDialog(this, fields, QStringLiteral("Option cost and limit"));
    const std::optional<HbFieldTexts> answered = co_await asking;
    if (!self) co_return;
    // Found again after the second wait, since the list may have changed and the earlier pointer
    // may be stale.
    slot = slotById(slotId);
    if (!slot) co_return;
    // Leaves the target alone when the dialog was cancelled, the field is missing or the text is
    // no whole integer: " 5 " gives 5, while "abc" keeps the old value. HbIntField would report 0
    // there.
    auto readInt = [&answered](const QString& label, std::int64_t& target) {
        if (!answered) return;
        const std::optional<QString> text = hbFieldText(*answered, label);
        if (!text) return;
        bool ok = false;
        const qlonglong value = text->trimmed().toLongLong(&ok);
        if (ok) target = value;
    };
    // These labels are the lookup keys and must match the ones in fields above, letter for letter.
    readInt(QStringLiteral("Extra points (0 = free)"), working.pts);
    readInt(QStringLiteral("Max per unit (0 = no limit)"), working.maxPerUnit);
    // If the option has gone from the list in the meantime, the result is appended instead of
    // written out of range.
    if (existing && optionIndex < static_cast<int>(slot->options.size()))
        slot->options[static_cast<std::size_t>(optionIndex)] = std::move(working);
    else
        slot->options.push_back(std::move(working));
    redraw();
}

// Opens the upgrade dialog on an option and waits for it to close. The dialog writes into the
// option as the user types, so what remains afterwards is to clear the weapons and, for a new
// upgrade, to add it to its slot.
Future<void> HomebrewModelEditorScreen::editUpgrade(std::size_t slotIndex, int optionIndex) {
    if (slotIndex >= model()->wargear.size()) co_return;
    const std::string slotId = model()->wargear[slotIndex].id;
    HbWargearSlot& slot = model()->wargear[slotIndex];
    // Covers both -1 from the "Add upgrade" button and an index past the end of the list.
    const bool isNew = optionIndex < 0 || optionIndex >= static_cast<int>(slot.options.size());
    // A new upgrade lives here until it is saved with a name; an existing one is edited in place.
    auto fresh = std::make_shared<HbWeaponOption>();
    fresh->upgradeName = "Upgrade";
    HbWeaponOption* option = isNew ? fresh.get() : &slot.options[static_cast<std::size_t>(optionIndex)];
    QPointer<HomebrewModelEditorScreen> self(this);
    auto* dialog = new HbUpgradeDialog(option, isNew, AppRoot::current() ? static_cast<QWidget*>(AppRoot::current()) : window());
    dialog->openOverApp();
    Future<bool> closing = dialog->result();
    const bool saved = co_await closing;
    if (!self) co_return;
    // A save with a blank name counts as no save. An existing option may already have changed
    // through the dialog's fields, so the screen is redrawn even then; a discarded new one leaves
    // nothing to show.
    if (!saved || toQString(option->upgradeName).trimmed().isEmpty()) {
        if (!isNew) redraw();
        co_return;
    }
    // An upgrade carries no weapons, the counterpart of editOption clearing the upgrade name.
    option->weapons.clear();
    // If the slot was removed while the dialog was open, the new upgrade is dropped.
    if (isNew)
        if (HbWargearSlot* target = slotById(slotId)) target->options.push_back(*fresh);
    redraw();
}

// Keeps a pointer to the caller's option, not a copy, so the option has to outlive the dialog. The
// new-or-existing flag affects the title alone.
HbUpgradeDialog::HbUpgradeDialog(HbWeaponOption* option, bool isNew, QWidget* parent)
    : HbDialog(isNew ? QStringLiteral("New upgrade") : QStringLiteral("Edit upgrade"), 480, {QStringLiteral("Cancel"), QStringLiteral("Save")},
               parent),
      option_(option) {
    setObjectName(QStringLiteral("hbUpgradeDialog"));
    resize(540, 600);
    redraw();
}

// Rebuilds the whole content from the option. Nothing typed is lost, because the fields have
// already written their text into it.
void HbUpgradeDialog::redraw() {
    clearContent();
    HbWeaponOption* o = option_;
    QVBoxLayout* column = content();
    column->addWidget(new HbField(QStringLiteral("Name"), toQString(o->upgradeName), [o](const QString& t) { o->upgradeName = toStdString(t); }, 1,
                                  QStringLiteral("'Ard Case"), false, this));
    column->addWidget(new HbField(QStringLiteral("Text (shown as an ability)"), toQString(o->upgradeText),
                                  [o](const QString& t) { o->upgradeText = toStdString(t); }, 4, {}, false, this));
    column->addWidget(hbSideBySide({new HbIntField(QStringLiteral("Extra points (0 = free)"), o->pts, [o](std::int64_t v) { o->pts = v; }),
                                    new HbIntField(QStringLiteral("Max per unit (0 = no limit)"), o->maxPerUnit,
                                                   [o](std::int64_t v) { o->maxPerUnit = v; })},
                                   this));
    column->addWidget(hbHeading(QStringLiteral("Stat changes for the model taking it"), this));
    // Puts the redraw off to the next turn of the event loop. Run at once, it would clear away the
    // row or button whose own callback is still executing. With the dialog as context, the call is
    // dropped if the dialog is destroyed first.
    auto later = [this] { QTimer::singleShot(0, this, [this] { redraw(); }); };
    // Each row gets a pointer into the list of stat changes, so adding or removing one must be
    // followed by a rebuild that hands out new pointers.
    for (std::size_t i = 0; i < o->statMods.size(); ++i)
        column->addWidget(hbStatModRow(&o->statMods[i], later, [this, o, i, later] {
            if (i < o->statMods.size()) o->statMods.erase(o->statMods.begin() + static_cast<std::ptrdiff_t>(i));
            later();
        }, this));
    auto* add = new QPushButton(QStringLiteral("Add stat change"), this);
    add->setObjectName(QStringLiteral("hbAddStatChange"));
    add->setProperty("flat", true);
    // In a QDialog an auto-default button can be pressed by Enter in a text field, which here
    // would add an unwanted stat change.
    add->setAutoDefault(false);
    add->setIcon(AppIcons::icon(QStringLiteral("plus"), AppTheme::accentTextOn(AppColors::modalBackground())));
    connect(add, &QPushButton::clicked, this, [this, o, later] {
        o->statMods.push_back(HbStatMod{});
        later();
    });
    column->addWidget(add, 0, Qt::AlignLeft);
    // The stretch takes up spare height, so the fields stay together at the top.
    column->addStretch(1);
}

}  // namespace tallyhorn
