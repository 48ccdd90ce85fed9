/*
 * Builds the form of one homebrew detachment and runs the pickers and dialogs behind it. Text
 * fields write straight into the detachment that det() gives, while choices and changes to its
 * lists also call redraw(), because rows hold positions and pointers that a changed list makes
 * stale. A stratagem is edited as a copy that is put back on Save. An enhancement is edited on a
 * route of its own: a new one is added first and taken out again if it comes back without a name.
 * The coroutines check that the screen still exists after each wait before they touch it.
 */
#include "ui/homebrew/homebrew_detachment_editor.h"

#include "app/util/qt_text.h"
#include "ui/homebrew/homebrew_form_widgets.h"
#include "ui/base/app_root.h"
#include "ui/base/navigation_service.h"

#include <nlohmann/json.hpp>

#include <QtWidgets/QApplication>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QToolButton>
#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>

namespace tallyhorn {
namespace {

// Pairs of stored key and shown label. The empty key stands for no category, and HbStratagemDialog
// also falls back to it for a key that is not in this table.
const std::vector<std::pair<std::string, QString>>& stratagemCategories() {
    static const std::vector<std::pair<std::string, QString>> categories = {{"", QStringLiteral("None")},
                                                                            {"battleTactic", QStringLiteral("Battle Tactic")},
                                                                            {"strategicPloy", QStringLiteral("Strategic Ploy")},
                                                                            {"epicDeed", QStringLiteral("Epic Deed")},
                                                                            {"wargear", QStringLiteral("Wargear")}};
    return categories;
}

// Null when there is neither an app root nor an active window; a dialog made with it then has no
// parent.
QWidget* dialogHost() {
    if (AppRoot* root = AppRoot::current()) return root;
    return QApplication::activeWindow();
}

template <class T>
void eraseAt(std::vector<T>& items, std::size_t index) {
    // An index past the end is ignored, so a row that outlived its entry cannot erase beyond the
    // vector.
    if (index < items.size()) items.erase(items.begin() + static_cast<std::ptrdiff_t>(index));
}

}  // namespace

// Built once and handed out by reference. hbKeywordChoices() narrows this list to what the context
// knows.
const std::vector<std::string>& hbCommonKeywords() {
    static const std::vector<std::string> keywords = {
        "Character", "Epic Hero",  "Battleline", "Infantry",  "Mounted",  "Beast",    "Swarm", "Monster",
        "Vehicle",   "Walker",     "Aircraft",   "Fly",       "Dedicated Transport", "Transport", "Fortification",
        "Towering",  "Titanic",    "Psyker",     "Grenades",  "Smoke",    "Jump Pack", "Drone"};
    return keywords;
}

// Without a context the whole common list is offered. With one, a common keyword stays only if
// `categoryIds` has it: if "Drone" is missing there, it drops out unless the context's category
// names or `extra` bring it back. The sources can overlap, so the result goes through
// hbSortedUnique().
std::vector<std::string> hbKeywordChoices(const HomebrewCompileContext* context, const std::vector<std::string>& extra) {
    std::vector<std::string> names;
    for (const std::string& keyword : hbCommonKeywords())
        if (!context || context->categoryIds.contains(keyword)) names.push_back(keyword);
    if (context) names.insert(names.end(), context->keywordCategoryNames.begin(), context->keywordCategoryNames.end());
    names.insert(names.end(), extra.begin(), extra.end());
    return hbSortedUnique(std::move(names));
}

// Puts the pack's own units together with the context's root units. A unit whose name is blank
// after trimming is left out, but the others keep their name as stored, so that it still matches.
std::vector<std::string> hbUnitChoices(const HomebrewPack& pack, const HomebrewCompileContext* context) {
    std::vector<std::string> names;
    for (const HbUnit& unit : pack.units)
        if (!toQString(unit.name).trimmed().isEmpty()) names.push_back(unit.name);
    if (context)
        for (const auto& entry : context->rootUnitIds) names.push_back(entry.first);
    return hbSortedUnique(std::move(names));
}

// Edits the caller's vector through a raw pointer, so the vector must outlive the section. The
// rows are made once, here: adding or removing a grant does not update them, and `onChanged` has
// to make the section anew.
HbWeaponBuffSection::HbWeaponBuffSection(std::vector<HbWeaponBuff>* buffs, const QString& help, std::function<void()> onChanged,
                                         std::optional<std::vector<std::string>> unitChoices,
                                         std::optional<std::vector<std::string>> keywordChoices, QWidget* parent)
    : QWidget(parent),
      buffs_(buffs),
      onChanged_(std::move(onChanged)),
      unitChoices_(std::move(unitChoices)),
      keywordChoices_(std::move(keywordChoices)) {
    setObjectName(QStringLiteral("hbWeaponBuffSection"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    std::vector<QWidget*> rows;
    for (std::size_t i = 0; i < buffs_->size(); ++i) rows.push_back(grantRow(i));
    layout->addWidget(new HbSection(QStringLiteral("Weapon keyword grants"), help, rows, [this] {
        // Growing the vector can move its storage, into which the existing rows point; the
        // callback right after it must therefore replace those rows.
        buffs_->push_back(HbWeaponBuff{});
        if (onChanged_) onChanged_();
    }));
}

// Units {Boyz, Nobz} with keyword {Infantry} read "Applies to Units: Boyz, Nobz or Keywords:
// Infantry". With both lists empty the grant has no limit, and the text says so.
QString HbWeaponBuffSection::targetText(const HbWeaponBuff& buff) {
    QStringList parts;
    if (!buff.unitNames.empty()) {
        QStringList names;
        for (const std::string& n : buff.unitNames) names << toQString(n);
        parts << QStringLiteral("Units: ") + names.join(QStringLiteral(", "));
    }
    if (!buff.unitKeywords.empty()) {
        QStringList names;
        for (const std::string& n : buff.unitKeywords) names << toQString(n);
        parts << QStringLiteral("Keywords: ") + names.join(QStringLiteral(", "));
    }
    if (parts.isEmpty()) return QStringLiteral("Applies to: every unit in the army");
    return QStringLiteral("Applies to ") + parts.join(QStringLiteral(" or "));
}

QWidget* HbWeaponBuffSection::grantRow(std::size_t index) {
    // The editing callbacks write through this pointer, while removal and target picking go by
    // `index`. Both hold only as long as the vector keeps its size and order, hence the redraw
    // after such a change.
    HbWeaponBuff* buff = &(*buffs_)[index];
    auto* holder = new QWidget;
    holder->setObjectName(QStringLiteral("hbWeaponBuffRow"));
    auto* column = new QVBoxLayout(holder);
    column->setContentsMargins(0, 0, 0, 4);
    column->setSpacing(0);
    auto* row = new QHBoxLayout();
    row->setSpacing(8);
    row->addWidget(hbDropdown<bool>(
                       QStringLiteral("Weapons"), buff->melee, {true, false},
                       [](const bool& melee) { return melee ? QStringLiteral("Melee") : QStringLiteral("Ranged"); },
                       [this, buff](std::optional<bool> picked) {
                           // A selection that was cleared counts as melee.
                           buff->melee = picked.value_or(true);
                           if (onChanged_) onChanged_();
                       },
                       holder),
                   2, Qt::AlignBottom);
    // Typing writes through without calling `onChanged_`, since a redraw would replace the field
    // that is being typed in.
    row->addWidget(new HbField(QStringLiteral("Keyword"), toQString(buff->keyword), [buff](const QString& t) { buff->keyword = toStdString(t.trimmed()); },
                               1, QStringLiteral("Sustained Hits 1"), false, holder),
                   3, Qt::AlignBottom);
    row->addWidget(hbIconButton(QStringLiteral("delete"), QStringLiteral("Remove"), [this, index] {
                       eraseAt(*buffs_, index);
                       if (onChanged_) onChanged_();
                   }, holder),
                   0, Qt::AlignVCenter);
    column->addLayout(row);
    // The target line and its buttons appear only if the caller offers names to choose from; a
    // button is made just for the list that is given.
    if (unitChoices_ || keywordChoices_) {
        auto* targets = new QHBoxLayout();
        QLabel* line = hbNote(targetText(*buff), holder, true);
        line->setObjectName(QStringLiteral("hbTargetLine"));
        targets->addWidget(line, 1);
        auto button = [this, holder, index](const QString& text, bool units) {
            auto* b = new QPushButton(text, holder);
            b->setObjectName(QStringLiteral("hbButton:") + text);
            b->setProperty("flat", true);
            // Captures the position and not the pointer, so pickTargets() can check it against the
            // vector again after the wait.
            connect(b, &QPushButton::clicked, this, [this, index, units] { pickTargets(index, units).detach(); });
            return b;
        };
        if (unitChoices_) targets->addWidget(button(QStringLiteral("Units"), true));
        if (keywordChoices_) targets->addWidget(button(QStringLiteral("Keywords"), false));
        column->addLayout(targets);
    }
    return holder;
}

// Lets the user pick the units or keywords that a grant is limited to. The matching choice list
// must be set, as it is dereferenced unchecked; the buttons ensure this, since each is made only
// when its list exists.
Future<void> HbWeaponBuffSection::pickTargets(std::size_t index, bool units) {
    if (index >= buffs_->size()) co_return;
    std::vector<HbWeaponBuff>* buffs = buffs_;
    // A copy, because the callback may replace this section and with it the member it is stored
    // in.
    std::function<void()> changed = onChanged_;
    // Valid only up to the wait: the vector may change while the picker is open, so the entry is
    // looked up by index again afterwards.
    const HbWeaponBuff& buff = (*buffs)[index];
    Future<std::optional<std::vector<std::string>>> picking =
        units ? hbPickNames(this, *unitChoices_, buff.unitNames, QStringLiteral("Units"), true, true)
              : hbPickNames(this, *keywordChoices_, buff.unitKeywords, QStringLiteral("Unit keywords"), true, false);
    QPointer<HbWeaponBuffSection> self(this);
    const std::optional<std::vector<std::string>> picked = co_await picking;
    // No value means the picker was cancelled and the grant stays as it is. An empty list is an
    // answer: it removes the limit, and the grant is army-wide once both lists are empty.
    if (!self || !picked || index >= buffs->size()) co_return;
    (units ? (*buffs)[index].unitNames : (*buffs)[index].unitKeywords) = *picked;
    if (changed) changed();
}

HomebrewDetachmentEditorScreen::HomebrewDetachmentEditorScreen(HomebrewRouteArgs args, QWidget* parent)
    : HbEditorScreen(std::move(args), parent) {
    // `args` has been moved into the base by now, so the form reads `args_` from here on.
    setObjectName(QStringLiteral("homebrewDetachmentEditor"));
    redraw();
}

QString HomebrewDetachmentEditorScreen::title() const {
    return det()->name.empty() ? QStringLiteral("New detachment") : toQString(det()->name);
}

std::vector<std::string> HomebrewDetachmentEditorScreen::unitOptions() const { return hbUnitChoices(*args_.pack, args_.context.get()); }

std::vector<std::string> HomebrewDetachmentEditorScreen::keywordOptions() const {
    return hbKeywordChoices(args_.context.get(), args_.pack->keywords);
}

// Makes the form's widgets from the current state of the detachment. The callbacks capture `d`, so
// the detachment must outlive them. Fields for typed text do not redraw; drop-downs, chips and row
// actions do.
std::vector<QWidget*> HomebrewDetachmentEditorScreen::formItems() {
    HbDetachment* d = det();
    const HomebrewCompileContext* context = args_.context.get();
    std::vector<QWidget*> items;
    items.push_back(new HbField(QStringLiteral("Detachment name"), toQString(d->name), [d](const QString& t) { d->name = toStdString(t.trimmed()); }));
    items.push_back(new HbField(QStringLiteral("Detachment rule name"), toQString(d->ruleName), [d](const QString& t) { d->ruleName = toStdString(t.trimmed()); }));
    // Unlike the two names above, the rule text is stored untrimmed, so leading and trailing line
    // breaks stay.
    items.push_back(new HbField(QStringLiteral("Detachment rule text"), toQString(d->ruleText), [d](const QString& t) { d->ruleText = toStdString(t); }, 6));
    // Offers the official names where the context knows them and free text otherwise; both write
    // the same `replacesName`.
    if (context && !context->detachmentNames.empty()) {
        // The empty first entry is shown as "None" and lets the user take back a replacement.
        std::vector<std::string> names = {""};
        names.insert(names.end(), context->detachmentNames.begin(), context->detachmentNames.end());
        // An empty stored name shows no selection, like a name that is not offered.
        HbDropdown* replaced = hbDropdown<std::string>(
            QStringLiteral("Replaces official detachment (hidden while this pack is active)"), d->replacesName, names,
            [](const std::string& n) { return n.empty() ? QStringLiteral("None") : toQString(n); },
            [this, d](std::optional<std::string> picked) {
                d->replacesName = picked.value_or("");
                redraw();
            });
        if (d->replacesName.empty()) replaced->combo()->setCurrentIndex(-1);
        items.push_back(replaced);
    } else {
        items.push_back(new HbField(QStringLiteral("Replaces official detachment (name)"), toQString(d->replacesName),
                                    [d](const QString& t) { d->replacesName = toStdString(t.trimmed()); }));
    }
    // The same split as above: chips for the dispositions the context offers, or else a
    // comma-separated line. Both fill `d->dispositions`.
    if (context && !context->dispositions.empty()) {
        items.push_back(hbNote(QStringLiteral("Force disposition(s)"), nullptr, true));
        items.push_back(new HbChipSelect(context->dispositions, d->dispositions, [this, d](std::vector<std::string> picked) {
            d->dispositions = std::move(picked);
            redraw();
        }));
    } else {
        items.push_back(new HbField(QStringLiteral("Force disposition(s), comma separated"), hbJoinCommaList(d->dispositions),
                                    [d](const QString& t) { d->dispositions = hbSplitCommaList(t); }));
    }
    items.push_back(new HbField(QStringLiteral("Detachment keywords, comma separated (e.g. a sub-faction)"), hbJoinCommaList(d->keywords),
                                [d](const QString& t) { d->keywords = hbSplitCommaList(t); }, 1, QStringLiteral("Ultramarines")));
    items.push_back(new HbField(QStringLiteral("Hidden when the army has any of these keywords, comma separated"),
                                hbJoinCommaList(d->hiddenWhenKeywords), [d](const QString& t) { d->hiddenWhenKeywords = hbSplitCommaList(t); },
                                1, QStringLiteral("Black Templars")));
    items.push_back(new HbField(QStringLiteral("Unique keywords, comma separated (max one detachment per keyword)"),
                                hbJoinCommaList(d->uniqueKeywords), [d](const QString& t) { d->uniqueKeywords = hbSplitCommaList(t); }, 1,
                                QStringLiteral("Doctrines")));
    items.push_back(hbDropdown<std::int64_t>(
        QStringLiteral("Detachment Points cost"), d->detachmentPoints, {1, 2, 3},
        [](const std::int64_t& n) { return QStringLiteral("%1 DP").arg(n); },
        [this, d](std::optional<std::int64_t> picked) {
            // A cleared selection falls back to 3, the highest cost offered.
            d->detachmentPoints = picked.value_or(3);
            redraw();
        }));
    items.push_back(new HbColumnBreak);

    // The section edits the detachment's own vector in place. redraw() serves as its change
    // callback, which gives the section the fresh rows it relies on.
    items.push_back(new HbWeaponBuffSection(
        &d->weaponBuffs,
        QStringLiteral("Weapon keyword grants while this detachment is chosen (e.g. melee weapons gain Sustained Hits 1). Army-wide by "
                       "default; narrow a grant to specific units, or to units and models with certain keywords (e.g. only Infantry). "
                       "Shown on the affected weapon profiles."),
        [this] { redraw(); }, unitOptions(), keywordOptions()));

    std::vector<QWidget*> grants;
    for (std::size_t i = 0; i < d->keywordGrants.size(); ++i) {
        const HbKeywordGrant& grant = d->keywordGrants[i];
        // The two empty arguments are where stratagem rows pass their effect text and edit action.
        // A grant has neither: to alter one, the user removes it and adds another.
        grants.push_back(new HbRow(toQString(grant.unitName) + QStringLiteral(" \u2192 ") + toQString(grant.keyword), {}, {}, [this, d, i] {
            eraseAt(d->keywordGrants, i);
            redraw();
        }));
    }
    items.push_back(new HbSection(QStringLiteral("Keyword grants"),
                                  QStringLiteral("Keywords this detachment gives specific units while it is chosen (e.g. Meganobz gain "
                                                 "Battleline; a Battleline grant also doubles that unit's per-army limit, as in the "
                                                 "official data)."),
                                  grants, [this] { addKeywordGrant().detach(); }));

    std::vector<QWidget*> stratagems;
    // Each row captures its position at the time of drawing. After an erase the later entries move
    // down by one, so the redraw is what gives the remaining rows correct positions.
    for (std::size_t i = 0; i < d->stratagems.size(); ++i) {
        const HbStratagem& s = d->stratagems[i];
        stratagems.push_back(new HbRow(toQString(s.name) + QStringLiteral(" \u00B7 %1 CP").arg(s.cpCost), toQString(s.effect),
                                       [this, i] { editStratagem(static_cast<int>(i)).detach(); },
                                       [this, d, i] {
                                           eraseAt(d->stratagems, i);
                                           redraw();
                                       }));
    }
    // The add button passes -1, which editStratagem() takes as a request for a new entry; the rows
    // pass their own position.
    items.push_back(new HbSection(QStringLiteral("Stratagems"),
                                  QStringLiteral("Shown with the detachment when viewing a list. Official stratagems of a detachment with "
                                                 "the same name are kept, and these are added to them. A pack marked \"Ahead of "
                                                 "reference data\" shows only these."),
                                  stratagems, [this] { editStratagem(-1).detach(); }));

    std::vector<QWidget*> enhancements;
    // Works like the stratagem rows, except that editing leads to openEnhancement() and its route
    // instead of a dialog.
    for (std::size_t i = 0; i < d->enhancements.size(); ++i) {
        const HbEnhancement& e = d->enhancements[i];
        enhancements.push_back(new HbRow(toQString(e.name) + QStringLiteral(" \u00B7 %1 pts").arg(e.pts), toQString(e.description),
                                         [this, i] { openEnhancement(static_cast<int>(i)).detach(); },
                                         [this, d, i] {
                                             eraseAt(d->enhancements, i);
                                             redraw();
                                         }));
    }
    items.push_back(new HbSection(QStringLiteral("Enhancements"),
                                  QStringLiteral("Available to Characters (official and homebrew) while this detachment is chosen."),
                                  enhancements, [this] { openEnhancement(-1).detach(); }));
    return items;
}

// Asks for a unit and then for a keyword, and adds one grant from the first name of each answer.
// Cancelling or choosing nothing at either step leaves the detachment unchanged.
Future<void> HomebrewDetachmentEditorScreen::addKeywordGrant() {
    QPointer<HomebrewDetachmentEditorScreen> self(this);
    Future<std::optional<std::vector<std::string>>> unitPick =
        hbPickNames(this, unitOptions(), {}, QStringLiteral("Unit"), false, true);
    const std::optional<std::vector<std::string>> unit = co_await unitPick;
    // The screen can go away during either wait, so `self` is checked after both, before
    // unitOptions(), keywordOptions() or det() would be used again.
    if (!self || !unit || unit->empty()) co_return;
    const std::vector<std::string> preselected = {"Battleline"};
    Future<std::optional<std::vector<std::string>>> keywordPick =
        hbPickNames(this, keywordOptions(), preselected, QStringLiteral("Keyword to grant"), false, false);
    const std::optional<std::vector<std::string>> keyword = co_await keywordPick;
    if (!self || !keyword || keyword->empty()) co_return;
    // Calls det() again here, so no pointer to the detachment is carried across the two waits.
    det()->keywordGrants.push_back(HbKeywordGrant{unit->front(), keyword->front()});
    redraw();
}

// Edits the stratagem at `index`, or makes a new one when the index is out of range, as -1 is. The
// list is changed only after a Save with a name.
Future<void> HomebrewDetachmentEditorScreen::editStratagem(int index) {
    HbDetachment* d = det();
    const bool existing = index >= 0 && index < static_cast<int>(d->stratagems.size());
    const HbStratagem original = existing ? d->stratagems[static_cast<std::size_t>(index)] : HbStratagem{};
    // The dialog edits a copy written out and read back, so Cancel discards everything typed.
    const HbStratagem copy = HbStratagem::fromJson(original.toJson());
    QPointer<HomebrewDetachmentEditorScreen> self(this);
    auto* dialog = new HbStratagemDialog(copy, !existing, dialogHost());
    dialog->openOverApp();
    Future<bool> closing = dialog->result();
    // The dialog deletes itself once closed: keep what it holds as it closes.
    auto holder = std::make_shared<HbStratagem>();
    // Connected before the wait, so the copy is taken while the dialog still exists. The shared
    // holder keeps the result for the code below, which must not touch `dialog` any more.
    QObject::connect(dialog, &QDialog::finished, dialog, [holder, dialog](int) { *holder = dialog->copy(); });
    const bool saved = co_await closing;
    // A stratagem without a name is dropped even on Save; for an existing one the earlier version
    // stays.
    if (!self || !saved || holder->name.empty()) co_return;
    auto& list = det()->stratagems;
    // Found by id and not by `index`, as the list may have changed while the dialog was open. If
    // the entry has gone in the meantime, the edited copy is appended.
    auto at = std::find_if(list.begin(), list.end(), [&](const HbStratagem& s) { return s.id == original.id; });
    if (existing && at != list.end())
        *at = *holder;
    else
        list.push_back(*holder);
    redraw();
}

// Opens the enhancement at `index` on its own route, or a new one when the index is out of range.
// The new entry joins the list before the route opens, so that the editor has an entry to work on.
Future<void> HomebrewDetachmentEditorScreen::openEnhancement(int index) {
    HbDetachment* d = det();
    std::string id;
    const bool isNew = index < 0 || index >= static_cast<int>(d->enhancements.size());
    if (!isNew) {
        id = d->enhancements[static_cast<std::size_t>(index)].id;
    } else {
        d->enhancements.push_back(HbEnhancement{});
        // The id is how this entry is found again below, so a default-built enhancement has to
        // carry one that differs from the others in the list.
        id = d->enhancements.back().id;
    }
    auto find = [d, id]() -> HbEnhancement* {
        for (HbEnhancement& e : d->enhancements)
            if (e.id == id) return &e;
        return nullptr;
    };
    HomebrewRouteArgs next = args_;
    // Looked up only after the push_back() above, since growing the vector can move its entries
    // and leave an earlier pointer dangling.
    next.enhancement = find();
    QPointer<HomebrewDetachmentEditorScreen> self(this);
    std::optional<Future<QVariant>> opened = NavigationService::toNamed(QStringLiteral("/homebrew-enhancement"), homebrewRouteArgument(next));
    // If no route was opened there is nothing to wait for; a newly added entry is still blank
    // then, and the clean-up below takes it out.
    if (opened) {
        Future<QVariant> closing = *opened;
        co_await closing;
    }
    if (!self) co_return;
    // Removes the new entry if it came back with a blank name. The id test protects other
    // enhancements, even those without a name, and an existing one that was emptied stays as well.
    if (isNew) {
        auto& list = det()->enhancements;
        list.erase(std::remove_if(list.begin(), list.end(),
                                  [&](const HbEnhancement& e) { return e.id == id && toQString(e.name).trimmed().isEmpty(); }),
                   list.end());
    }
    // Needed for existing entries too, as the other screen may have changed the name, points or
    // text that the rows show.
    redraw();
}

// Works on its own `copy_`, which editStratagem() reads as the dialog closes; the stratagem passed
// in is never written.
HbStratagemDialog::HbStratagemDialog(const HbStratagem& stratagem, bool isNew, QWidget* parent)
    : HbDialog(isNew ? QStringLiteral("New stratagem") : QStringLiteral("Edit stratagem"), 460, {QStringLiteral("Cancel"), QStringLiteral("Save")},
               parent),
      copy_(stratagem) {
    setObjectName(QStringLiteral("hbStratagemDialog"));
    resize(520, 640);
    redraw();
}

// Clears the dialog and builds its fields again from `copy_`. The callbacks point into that
// member, so what was typed survives a redraw.
void HbStratagemDialog::redraw() {
    clearContent();
    HbStratagem* s = &copy_;
    QVBoxLayout* column = content();
    // The drop-downs call this from their own handler, and redrawing there would remove the widget
    // that is still running it. The zero timer waits for the event loop, and passing `this` as
    // context drops the call if the dialog is gone.
    auto later = [this] { QTimer::singleShot(0, this, [this] { redraw(); }); };
    column->addWidget(new HbField(QStringLiteral("Name"), toQString(s->name), [s](const QString& t) { s->name = toStdString(t.trimmed()); }, 1, {}, false, this));
    std::vector<std::string> keys;
    for (const auto& [key, label] : stratagemCategories()) keys.push_back(key);
    // A stored category that is not in the table is shown as "None", but it stays in the copy
    // until the user picks another.
    const bool known = std::find(keys.begin(), keys.end(), s->category) != keys.end();
    column->addWidget(hbDropdown<std::string>(
        QStringLiteral("Category"), known ? s->category : std::string(), keys,
        [](const std::string& key) {
            for (const auto& [k, label] : stratagemCategories())
                if (k == key) return label;
            return QString();
        },
        [s, later](std::optional<std::string> picked) {
            s->category = picked.value_or("");
            later();
        },
        this));
    // Clamps only what is shown: a stored cost of 5 appears as "3 CP" and remains 5 until a cost
    // is picked. A cleared selection stores 1.
    const std::int64_t shownCost = std::clamp<std::int64_t>(s->cpCost, 0, 3);
    column->addWidget(hbDropdown<std::int64_t>(
        QStringLiteral("CP cost"), shownCost, {0, 1, 2, 3}, [](const std::int64_t& n) { return QStringLiteral("%1 CP").arg(n); },
        [s, later](std::optional<std::int64_t> picked) {
            s->cpCost = picked.value_or(1);
            later();
        },
        this));
    const std::vector<std::tuple<QString, std::string*, int>> texts = {{QStringLiteral("When"), &s->when, 2},
                                                                       {QStringLiteral("Target"), &s->target, 2},
                                                                       {QStringLiteral("Effect"), &s->effect, 5},
                                                                       {QStringLiteral("Restrictions"), &s->restrictions, 2}};
    for (const auto& [label, target, lines] : texts) {
        // Captured by value as a plain pointer: `texts` is gone when redraw() returns, while the
        // string it points to lives on in `copy_`.
        std::string* field = target;
        column->addWidget(new HbField(label, toQString(*field), [field](const QString& t) { *field = toStdString(t.trimmed()); }, lines, {}, false, this));
    }
    column->addStretch(1);
}

}  // namespace tallyhorn
