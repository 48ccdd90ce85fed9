// The content sections of the pack screen: army rules, detachments, units, keywords and
// exclusive keyword groups, with their dialogs.
#include "ui/homebrew/homebrew_pack_screen.h"

#include "app/util/qt_text.h"
#include "ui/widgets/count_text.h"

#include "app/util/error_text.h"
#include "core/homebrew/decompile/homebrew_decompiler.h"
#include "core/util/log.h"
#include "ui/homebrew/homebrew_form_widgets.h"
#include "ui/theme/app_colors.h"
#include "ui/theme/app_icons.h"
#include "ui/theme/app_theme.h"
#include "ui/base/app_snackbar.h"

#include <QtCore/QPointer>
#include <QtGui/QIcon>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <chrono>

namespace tallyhorn {
namespace {

// The index is checked against the size, so a stale position changes nothing. A negative int cast
// to std::size_t turns into a huge value and fails the same test: with 3 items, both 3 and -1
// leave the list as it is.
template <class T>
void homebrewPackSectionsEraseAt(std::vector<T>& items, std::size_t index) {
    if (index < items.size()) items.erase(items.begin() + static_cast<std::ptrdiff_t>(index));
}

// Drops each element equal to `value`; a value that is not in the list leaves it unchanged. Pass a
// copy, not a reference to an element of `items`, because the elements are shifted while `value`
// is still being compared. The row callbacks do this by capturing the name by value.
void eraseValue(std::vector<std::string>& items, const std::string& value) {
    items.erase(std::remove(items.begin(), items.end(), value), items.end());
}

// Puts the separator between items and not after the last: "A" and "B" with " / " give "A / B". An
// empty list gives an empty string, which is why detachmentsSection() supplies its own "no
// disposition" text.
QString joined(const std::vector<std::string>& items, const QString& separator) {
    QStringList parts;
    for (const std::string& item : items) parts << toQString(item);
    return parts.join(separator);
}

}  // namespace

// Collects the keys of the context's rule texts, so a name from this list can be looked up there
// again, as addRuleChange() does. Without a compile context the result is empty.
std::vector<std::string> HomebrewPackScreen::officialRuleNames() const {
    std::vector<std::string> names;
    if (context_)
        for (const auto& entry : context_->factionRuleTexts) names.push_back(entry.first);
    // Sorted for the picker by plain std::string comparison, so case counts: "Zeal" comes before
    // "aura".
    std::sort(names.begin(), names.end());
    return names;
}

// Gives the base entries' names in sorted order, or nothing while there is no compile context.
// Entries that share a name each appear, since nothing is merged here.
std::vector<std::string> HomebrewPackScreen::officialUnitNames() const {
    std::vector<std::string> names;
    if (context_)
        for (const HbBaseEntry& entry : context_->baseEntries) names.push_back(entry.name);
    std::sort(names.begin(), names.end());
    return names;
}

// The order here is the order of the sections. Each call builds new widgets from the pack as it is
// now, and many row callbacks hold list positions from that moment, so code that changes a list
// has to call redraw() afterwards.
std::vector<QWidget*> HomebrewPackScreen::sections() {
    return {armyRulesSection(), detachmentsSection(), unitsSection(), keywordsSection(), exclusiveSection()};
}

// Builds a left-aligned flat button whose object name is "hbButton:" plus its text. Changing the
// visible text therefore also changes the name under which the button can be looked up.
QWidget* HomebrewPackScreen::sectionButton(const QString& icon, const QString& text, std::function<Future<void>()> action) {
    auto* button = new QPushButton(text);
    button->setObjectName(QStringLiteral("hbButton:") + text);
    button->setProperty("flat", true);
    button->setStyleSheet(QStringLiteral("text-align: left;"));
    // The section cards are not the page: the accent moved until it reads there, again after a switch.
    AppIcons::follow(button, icon, [] { return AppTheme::accentTextOn(AppColors::cardBackground()); }, [button](const QIcon& i) { button->setIcon(i); });
    // A click handler cannot wait for a coroutine, so the returned future is detached and the
    // operation runs on by itself. With `this` as the context object, Qt drops the connection when
    // the screen is destroyed.
    connect(button, &QPushButton::clicked, this, [action] { action().detach(); });
    return button;
}

// Lists the pack's own rules first, then its changes to official rules, then the button that adds
// such a change. Own rules are removed by id and changes by name, while taps pass a position that
// the editing method checks and turns into that id or name before it waits.
QWidget* HomebrewPackScreen::armyRulesSection() {
    HomebrewPack& p = *args_.pack;
    const QString base = toQString(p.baseCatalogueName);
    std::vector<QWidget*> rows;
    for (std::size_t i = 0; i < p.armyRules.size(); ++i) {
        const HbRule& rule = p.armyRules[i];
        // Copied because `rule` refers into the vector, while the removal callback runs later,
        // when the list may have been changed or reallocated.
        const std::string id = rule.id;
        rows.push_back(new HbRow(toQString(rule.name), toQString(rule.description), [this, i] { editRule(static_cast<int>(i)).detach(); },
                                 [this, id, name = toQString(rule.name)] {
                                     // This runs after the user has confirmed, so it searches for
                                     // the id instead of using `i`: if rule 0 went away in the
                                     // meantime, position 1 would by then hold another rule. An id
                                     // that is no longer there erases nothing.
                                     remove(name, [this, id] {
                                         auto& rules = args_.pack->armyRules;
                                         rules.erase(std::remove_if(rules.begin(), rules.end(), [&](const HbRule& r) { return r.id == id; }),
                                                     rules.end());
                                     }).detach();
                                 }));
    }
    for (std::size_t i = 0; i < p.armyRuleChanges.size(); ++i) {
        const HbArmyRuleChange& change = p.armyRuleChanges[i];
        // Any action other than "remove" is shown as a rewrite and can be edited.
        const bool removal = change.action == "remove";
        const std::string name = change.name;
        std::function<void()> tap;
        // For a removal `tap` stays an empty function, as there is no replacement text to edit.
        if (!removal) tap = [this, i] { editRuleChange(static_cast<int>(i)).detach(); };
        rows.push_back(new HbRow((removal ? QStringLiteral("Removed") : QStringLiteral("Rewritten")) + QStringLiteral(": ") + toQString(name),
                                 removal ? QStringLiteral("stripped from every unit") : toQString(change.description), tap,
                                 [this, name] {
                                     // Removing this row withdraws the pack's change to the rule;
                                     // the official rule itself is not touched. The name serves as
                                     // the key because addRuleChange() keeps a single change for
                                     // each name.
                                     remove(toQString(name), [this, name] {
                                         auto& changes = args_.pack->armyRuleChanges;
                                         changes.erase(std::remove_if(changes.begin(), changes.end(),
                                                                      [&](const HbArmyRuleChange& c) { return c.name == name; }),
                                                       changes.end());
                                     }).detach();
                                 }));
    }
    rows.push_back(sectionButton(QStringLiteral("note-edit-outline"), QStringLiteral("Change an official ") + base + QStringLiteral(" rule"),
                                 [this] { return addRuleChange(); }));
    // The last argument is the section's add action; index -1 makes editRule() start a new rule.
    auto* section = new HbSection(QStringLiteral("Army rules"),
                                  QStringLiteral("New faction-wide rules units can reference, plus changes to the official ") + base +
                                      QStringLiteral(" rules (rewrite the text, or remove a rule from every unit that has it)."),
                                  rows, [this] { editRule(-1).detach(); });
    section->setObjectName(QStringLiteral("hbSection:Army rules"));
    return section;
}

// Creates or edits one of the pack's own rules. The position is turned into an id before the
// dialog opens and is not used after it. A position outside the list means a new rule: with 3
// rules, 2 edits the last one, while 3 and -1 both create one.
Future<void> HomebrewPackScreen::editRule(int index) {
    // The screen can be destroyed while a dialog is open. The QPointer then becomes null, so it
    // has to be tested after a wait before `this` or its members are used again.
    QPointer<HomebrewPackScreen> self(this);
    // This shared pointer keeps the pack alive across the wait, independently of the screen.
    const std::shared_ptr<HomebrewPack> pack = args_.pack;
    const bool isNew = index < 0 || index >= static_cast<int>(pack->armyRules.size());
    std::string id;
    HbFieldTexts fields = {{QStringLiteral("Name"), QString()}, {QStringLiteral("Rule text"), QString()}};
    if (!isNew) {
        // The reference is confined to this block, before the wait. Holding it longer would leave
        // it dangling if the vector reallocated while the dialog was open.
        const HbRule& rule = pack->armyRules[static_cast<std::size_t>(index)];
        id = rule.id;
        fields = {{QStringLiteral("Name"), toQString(rule.name)}, {QStringLiteral("Rule text"), toQString(rule.description)}};
    }
    Future<std::optional<HbFieldTexts>> asking = hbEditFieldsDialog(this, fields, isNew ? QStringLiteral("New army rule") : QStringLiteral("Edit army rule"),
                                                                    {QStringLiteral("Rule text")});
    const std::optional<HbFieldTexts> answer = co_await asking;
    // A dismissed dialog gives no answer and leaves the pack as it was.
    if (!self || !answer) co_return;
    // The name is trimmed, and a blank one cancels the edit without a message. The rule text below
    // is stored as typed, so it may be empty.
    const QString name = hbFieldText(*answer, QStringLiteral("Name")).value_or(QString()).trimmed();
    if (name.isEmpty()) co_return;
    const std::string text = toStdString(hbFieldText(*answer, QStringLiteral("Rule text")).value_or(QString()));
    if (isNew) {
        HbRule rule;
        // Later edits and removals find the rule by this id, so a new rule needs one before it
        // enters the list.
        rule.id = hbNewId();
        rule.name = toStdString(name);
        rule.description = text;
        pack->armyRules.push_back(std::move(rule));
    } else {
        // The rule is found again by id: the list may have changed while the dialog was open.
        auto it = std::find_if(pack->armyRules.begin(), pack->armyRules.end(), [&](const HbRule& r) { return r.id == id; });
        // The rule was removed while its text was being edited; the edit is dropped instead of
        // bringing the rule back.
        if (it == pack->armyRules.end()) co_return;
        it->name = toStdString(name);
        it->description = text;
    }
    // Redrawing first shows the change without waiting for the save. Nothing of the screen is used
    // after the last wait, so `self` needs no further test there.
    redraw();
    Future<void> saving = persist();
    co_await saving;
}

// Asks up to three questions in turn: which rule, rewrite or remove, and for a rewrite the new
// text. The change is built in a local variable and enters the pack after the last answer, so
// dismissing any of the dialogs leaves the pack untouched.
Future<void> HomebrewPackScreen::addRuleChange() {
    QPointer<HomebrewPackScreen> self(this);
    const std::shared_ptr<HomebrewPack> pack = args_.pack;
    // Held locally so that the rule names and the text looked up after the waits come from the
    // same context, even if the member is replaced meanwhile.
    const std::shared_ptr<const HomebrewCompileContext> context = context_;
    const std::vector<std::string> choices = officialRuleNames();
    // A missing compile context ends here as well, since officialRuleNames() then returns an empty
    // list.
    if (choices.empty()) {
        AppSnackbar::show(QStringLiteral("No official rules"), QStringLiteral("The base faction defines no army rules of its own."));
        co_return;
    }
    Future<std::optional<std::vector<std::string>>> picking = hbPickNames(this, choices, {}, QStringLiteral("Official rule"), false);
    const std::optional<std::vector<std::string>> picked = co_await picking;
    if (!self || !picked || picked->empty()) co_return;
    const std::string name = picked->front();
    // The keys are stored unchanged as the change's action. armyRulesSection() compares that
    // action with "remove", so the strings in both places have to agree.
    const std::vector<std::pair<QString, QString>> answers = {
        {QStringLiteral("modify"), QStringLiteral("Rewrite the rule text")},
        {QStringLiteral("remove"), QStringLiteral("Remove it from every unit")}};
    Future<std::optional<QString>> choosing = hbChoose(this, toQString(name), answers);
    const std::optional<QString> action = co_await choosing;
    if (!self || !action) co_return;
    HbArmyRuleChange change;
    change.name = name;
    change.action = toStdString(*action);
    // The official text is the starting point for a rewrite. A removal stores it too, although its
    // row shows a fixed subtitle instead. If the lookup finds nothing, the description keeps its
    // initial value.
    if (const std::string* text = context ? context->factionRuleTexts.find(name) : nullptr) change.description = *text;
    if (change.action == "modify") {
        const HbFieldTexts fields = {{QStringLiteral("Rule text"), toQString(change.description)}};
        Future<std::optional<HbFieldTexts>> asking = hbEditFieldsDialog(this, fields, toQString(name), {QStringLiteral("Rule text")});
        const std::optional<HbFieldTexts> answer = co_await asking;
        if (!self || !answer) co_return;
        change.description = toStdString(hbFieldText(*answer, QStringLiteral("Rule text")).value_or(QString()));
    }
    auto& changes = pack->armyRuleChanges;
    // Keeps one change per rule: if the rule was rewritten before and is now removed, the rewrite
    // is erased and the removal goes to the end of the list. The comparison uses the separate
    // `name`, not the change that is moved in next.
    changes.erase(std::remove_if(changes.begin(), changes.end(), [&](const HbArmyRuleChange& c) { return c.name == name; }), changes.end());
    changes.push_back(std::move(change));
    redraw();
    Future<void> saving = persist();
    co_await saving;
}

// Edits the text of an existing change. Unlike in editRule(), a position outside the list does
// nothing, because a new change also needs a rule and an action, which addRuleChange() asks for.
Future<void> HomebrewPackScreen::editRuleChange(int index) {
    QPointer<HomebrewPackScreen> self(this);
    const std::shared_ptr<HomebrewPack> pack = args_.pack;
    if (index < 0 || index >= static_cast<int>(pack->armyRuleChanges.size())) co_return;
    // The name is copied before the wait and identifies the change afterwards, when its position
    // may be different.
    const std::string name = pack->armyRuleChanges[static_cast<std::size_t>(index)].name;
    const HbFieldTexts fields = {{QStringLiteral("Rule text"), toQString(pack->armyRuleChanges[static_cast<std::size_t>(index)].description)}};
    Future<std::optional<HbFieldTexts>> asking = hbEditFieldsDialog(this, fields, toQString(name), {QStringLiteral("Rule text")});
    const std::optional<HbFieldTexts> answer = co_await asking;
    if (!self || !answer) co_return;
    // If the change was removed while the dialog was open, no name matches and the new text is
    // discarded; the redraw and save below still run.
    for (HbArmyRuleChange& change : pack->armyRuleChanges)
        if (change.name == name) change.description = toStdString(hbFieldText(*answer, QStringLiteral("Rule text")).value_or(QString()));
    redraw();
    Future<void> saving = persist();
    co_await saving;
}

// Lists the pack's own detachments, which open an editor, followed by the official ones it hides,
// which can just be restored.
QWidget* HomebrewPackScreen::detachmentsSection() {
    HomebrewPack& p = *args_.pack;
    const QString base = toQString(p.baseCatalogueName);
    std::vector<QWidget*> rows;
    for (std::size_t i = 0; i < p.detachments.size(); ++i) {
        const HbDetachment& d = p.detachments[i];
        // With dispositions A and B and 2 points the subtitle begins "A / B · 2 DP · ", followed
        // by the enhancement count. Without dispositions it begins "no disposition".
        const QString dispositions = d.dispositions.empty() ? QStringLiteral("no disposition") : joined(d.dispositions, QStringLiteral(" / "));
        const QString subtitle = dispositions + QStringLiteral(" · ") + QString::number(d.detachmentPoints) + QStringLiteral(" DP · ") +
                                 countOf(static_cast<long long>(d.enhancements.size()), QStringLiteral("enhancement"), QStringLiteral("enhancements"));
        const std::string id = d.id;
        rows.push_back(new HbRow(toQString(d.name), subtitle, [this, i] { openDetachment(static_cast<int>(i)).detach(); },
                                 [this, id, name = toQString(d.name)] {
                                     remove(name, [this, id] {
                                         auto& list = args_.pack->detachments;
                                         list.erase(std::remove_if(list.begin(), list.end(), [&](const HbDetachment& x) { return x.id == id; }),
                                                    list.end());
                                     }).detach();
                                 }));
    }
    // The empty tap function means these rows have no editor. Removing one takes the name out of
    // removedDetachments, so the official detachment is no longer hidden. The name is captured by
    // value because eraseValue() alters the very vector this loop refers into.
    for (const std::string& name : p.removedDetachments)
        rows.push_back(new HbRow(QStringLiteral("Removed: ") + toQString(name), QStringLiteral("official detachment hidden while this pack is active"), {},
                                 [this, name] { remove(toQString(name), [this, name] { eraseValue(args_.pack->removedDetachments, name); }).detach(); }));
    rows.push_back(sectionButton(QStringLiteral("eye-off-outline"), QStringLiteral("Remove official ") + base + QStringLiteral(" detachments"),
                                 [this] { return removeOfficialDetachments(); }));
    auto* section = new HbSection(QStringLiteral("Detachments"),
                                  QStringLiteral("Detachment rule, disposition, DP cost, enhancements and army-wide weapon buffs. They appear "
                                                 "next to the official detachments when a list uses this pack."),
                                  rows, [this] { openDetachment(-1).detach(); });
    section->setObjectName(QStringLiteral("hbSection:Detachments"));
    return section;
}

// Shared path of openUnit() and openDetachment(): `list` selects the pack's vector and `slot` the
// route argument that points at the item. A new item joins the pack before its editor opens,
// because the editor changes the pack in place; if it comes back without a name, it is taken out
// again.
template <class T>
Future<void> HomebrewPackScreen::openItem(std::vector<T> HomebrewPack::*list, T* HomebrewRouteArgs::*slot, int index, T fresh,
                                          const QString& route) {
    QPointer<HomebrewPackScreen> self(this);
    const std::shared_ptr<HomebrewPack> pack = args_.pack;
    std::vector<T>& items = (*pack).*list;
    const bool isNew = index < 0 || index >= static_cast<int>(items.size());
    std::string id;
    if (isNew) {
        // The id has to be read before the move on the next line, which leaves `fresh` in an
        // unspecified state.
        id = fresh.id;
        items.push_back(std::move(fresh));
    } else {
        id = items[static_cast<std::size_t>(index)].id;
    }
    // Found again by id after each wait: the editor may have grown or reordered the list.
    auto find = [pack, list, id]() -> T* {
        for (T& item : (*pack).*list)
            if (item.id == id) return &item;
        return nullptr;
    };
    HomebrewRouteArgs next = args_;
    // The slot points at the element inside the vector, so edits land in the pack itself. It must
    // be taken after push_back(), which may move all elements to new storage.
    next.*slot = find();
    // push() saves when the editor closes, which is all an existing item needs. `route` is a
    // reference that callers bind to a temporary string, so it must not be read after the wait.
    Future<void> visiting = push(route, next);
    co_await visiting;
    if (!self || !isNew) co_return;
    // The item can be gone by now, in which case find() returns null. A name of spaces alone
    // counts as no name.
    if (T* item = find(); item && toQString(item->name).trimmed().isEmpty()) {
        std::vector<T>& now = (*pack).*list;
        // The pointer's distance from the start of the vector is its index: the third item gives
        // 2.
        now.erase(now.begin() + (item - now.data()));
        redraw();
        // push() has already saved the pack with the nameless item in it, so the removal needs a
        // save of its own.
        Future<void> saving = persist();
        co_await saving;
    }
}

// Prepares a detachment with the context's first disposition, or with none when the context is
// missing or lists none. It is built for every call, but openItem() adds it to the pack just when
// the index is not an existing one.
Future<void> HomebrewPackScreen::openDetachment(int index) {
    HbDetachment detachment;
    if (context_ && !context_->dispositions.empty()) detachment.dispositions = {context_->dispositions.front()};
    return openItem(&HomebrewPack::detachments, &HomebrewRouteArgs::detachment, index, std::move(detachment),
                    QStringLiteral("/homebrew-detachment"));
}

Future<void> HomebrewPackScreen::removeOfficialDetachments() {
    QPointer<HomebrewPackScreen> self(this);
    const std::shared_ptr<HomebrewPack> pack = args_.pack;
    // A null context must be tested first, as the second condition and the picker below read from
    // it.
    if (!context_ || context_->detachmentNames.empty()) {
        AppSnackbar::show(QStringLiteral("No official detachments"), QStringLiteral("The base faction defines no detachments of its own."));
        co_return;
    }
    Future<std::optional<std::vector<std::string>>> picking =
        hbPickNames(this, context_->detachmentNames, pack->removedDetachments, QStringLiteral("Official detachments to hide"), true);
    const std::optional<std::vector<std::string>> picked = co_await picking;
    // An empty answer is accepted here, unlike in addRuleChange(): it means that nothing is to be
    // hidden any more.
    if (!self || !picked) co_return;
    // The answer replaces the whole list instead of adding to it. If A and B were hidden and the
    // answer is B and C, then A is visible again.
    pack->removedDetachments = *picked;
    redraw();
    Future<void> saving = persist();
    co_await saving;
}

// Lists the pack's own units, then the official units it hides, then the two buttons that work on
// official units.
QWidget* HomebrewPackScreen::unitsSection() {
    HomebrewPack& p = *args_.pack;
    const QString base = toQString(p.baseCatalogueName);
    std::vector<QWidget*> rows;
    for (std::size_t i = 0; i < p.units.size(); ++i) {
        const HbUnit& u = p.units[i];
        QString subtitle;
        // A copy that replaces an official unit says so first, for example "replaces X · A, B ·
        // 5-10 models · 100 pts". Other units start with their categories.
        if (u.replacesEntryId && !u.replacesEntryId->empty())
            subtitle = QStringLiteral("replaces ") + toQString(u.replacesName) + QStringLiteral(" · ");
        subtitle += joined(u.categories, QStringLiteral(", ")) + QStringLiteral(" · ") + QString::number(u.minModels) + QStringLiteral("-") +
                    QString::number(u.maxModels) + QStringLiteral(" models · ") + QString::number(u.basePoints) + QStringLiteral(" pts");
        const std::string id = u.id;
        rows.push_back(new HbRow(toQString(u.name), subtitle, [this, i] { openUnit(static_cast<int>(i)).detach(); },
                                 [this, id, name = toQString(u.name)] {
                                     remove(name, [this, id] {
                                         auto& list = args_.pack->units;
                                         list.erase(std::remove_if(list.begin(), list.end(), [&](const HbUnit& x) { return x.id == id; }), list.end());
                                     }).detach();
                                 }));
    }
    // Removing such a row deletes the name from removedUnits, so the official unit is no longer
    // hidden. It does not touch the pack's own units.
    for (const std::string& name : p.removedUnits)
        rows.push_back(new HbRow(QStringLiteral("Removed: ") + toQString(name), QStringLiteral("official unit hidden while this pack is active"), {},
                                 [this, name] { remove(toQString(name), [this, name] { eraseValue(args_.pack->removedUnits, name); }).detach(); }));
    rows.push_back(sectionButton(QStringLiteral("content-copy"), QStringLiteral("Replace an existing ") + base + QStringLiteral(" unit"),
                                 [this] { return replaceUnit(); }));
    rows.push_back(sectionButton(QStringLiteral("eye-off-outline"), QStringLiteral("Remove official ") + base + QStringLiteral(" units"),
                                 [this] { return removeOfficialUnits(); }));
    auto* section = new HbSection(QStringLiteral("Units"),
                                  QStringLiteral("Datasheets: weapons, models, wargear, abilities, points and leader rules. \"Replace\" copies an "
                                                 "official ") + base +
                                      QStringLiteral(" datasheet into the pack as a fully editable unit and hides the original for lists built on this pack."),
                                  rows, [this] { openUnit(-1).detach(); });
    section->setObjectName(QStringLiteral("hbSection:Units"));
    return section;
}

// A new unit starts with one model type marked as the default, so its editor does not open on an
// empty model list. For an existing index openItem() ignores this prepared unit.
Future<void> HomebrewPackScreen::openUnit(int index) {
    HbUnit unit;
    HbModelType model;
    model.isDefault = true;
    unit.models.push_back(std::move(model));
    return openItem(&HomebrewPack::units, &HomebrewRouteArgs::unit, index, std::move(unit), QStringLiteral("/homebrew-unit"));
}

// Copies an official unit into the pack: pick it, choose between replacement and variant, convert
// it, append it and open its editor. The pack is not changed until the conversion has succeeded,
// so dismissing a dialog or failing to convert leaves it as it was.
Future<void> HomebrewPackScreen::replaceUnit() {
    QPointer<HomebrewPackScreen> self(this);
    const std::shared_ptr<HomebrewPack> pack = args_.pack;
    // Keeps the context alive through both dialogs and the conversion, since the picked name is
    // looked up in the same entries it was offered from.
    const std::shared_ptr<const HomebrewCompileContext> context = context_;
    if (!context) co_return;
    std::vector<std::string> names;
    for (const HbBaseEntry& entry : context->baseEntries) names.push_back(entry.name);
    Future<std::optional<std::vector<std::string>>> picking =
        hbPickNames(this, names, {}, QStringLiteral("Official unit to replace"), false, true);
    const std::optional<std::vector<std::string>> picked = co_await picking;
    if (!self || !picked || picked->empty()) co_return;
    const auto official = std::find_if(context->baseEntries.begin(), context->baseEntries.end(),
                                       [&](const HbBaseEntry& e) { return e.name == picked->front(); });
    if (official == context->baseEntries.end()) co_return;
    const HbBaseEntry entry = *official;
    const std::vector<std::pair<QString, QString>> answers = {
        {QStringLiteral("replace"), QStringLiteral("Replace it (the official unit is hidden for this pack)")},
        {QStringLiteral("variant"), QStringLiteral("Copy as a new variant (keep the official unit too)")}};
    Future<std::optional<QString>> choosing = hbChoose(this, toQString(entry.name), answers);
    const std::optional<QString> answer = co_await choosing;
    if (!self || !answer) co_return;
    const bool variant = *answer == QStringLiteral("variant");
    // An official unit can be replaced once per pack, while variants are not limited. Units
    // without a replacesEntryId, variants included, do not match. The test comes after the
    // dialogs, so it sees the units the pack has by then.
    if (!variant && std::any_of(pack->units.begin(), pack->units.end(), [&](const HbUnit& u) { return u.replacesEntryId == entry.id; })) {
        AppSnackbar::show(QStringLiteral("Already replaced"), QStringLiteral("\"") + toQString(entry.name) + QStringLiteral("\" is already replaced by this pack."));
        co_return;
    }
    // Declared outside the try block so that the result outlives it. The handler returns, so past
    // this block the optional holds a value.
    std::optional<DecompileResult> converted;
    try {
        converted = HomebrewDecompiler(*context).decompile(entry.id);
    } catch (...) {
        // Must be called inside the handler, where the exception is still the current one.
        const std::string text = describeCurrentError();
        Log::error("Homebrew decompile failed: " + text);
        AppSnackbar::error(QStringLiteral("Could not copy unit"), toQString(text));
        co_return;
    }
    // Takes just the unit out of the result; the warnings stay behind and are read further down.
    HbUnit unit = std::move(converted->unit);
    // A variant drops its link to the official entry, so it neither counts as a replacement in the
    // check above nor shows "replaces" in its row. The suffix tells it apart from the official
    // unit: "X" becomes "X (variant)".
    if (variant) {
        unit.replacesEntryId.reset();
        unit.replacesName.clear();
        unit.name = entry.name + " (variant)";
    }
    // Read before the unit is moved into the list; the lookup for the editor below depends on it.
    const std::string id = unit.id;
    pack->units.push_back(std::move(unit));
    // Shows the new row at once. No persist() is needed at this point because push() saves when
    // the editor closes.
    redraw();
    if (!converted->warnings.empty()) {
        QStringList notes;
        // The title gives the full count but the body stops at three: 5 warnings give "Copied with
        // 5 note(s)" and three lines.
        for (std::size_t i = 0; i < converted->warnings.size() && i < 3; ++i) notes << toQString(converted->warnings[i]);
        AppSnackbar::show(QStringLiteral("Copied with %1 note(s)").arg(converted->warnings.size()), notes.join(QLatin1Char('\n')),
                          std::chrono::seconds(8));
    }
    HomebrewRouteArgs next = args_;
    next.unit = nullptr;
    // Searched in the list after the append, because the editor needs a pointer to the stored
    // unit, not to the moved-from local one.
    for (HbUnit& u : pack->units)
        if (u.id == id) next.unit = &u;
    // Nothing is cleaned up after this wait, in contrast to openItem(): the copy stays in the pack
    // even if it is closed without edits.
    Future<void> visiting = push(QStringLiteral("/homebrew-unit"), next);
    co_await visiting;
}

Future<void> HomebrewPackScreen::removeOfficialUnits() {
    QPointer<HomebrewPackScreen> self(this);
    const std::shared_ptr<HomebrewPack> pack = args_.pack;
    Future<std::optional<std::vector<std::string>>> picking =
        hbPickNames(this, officialUnitNames(), pack->removedUnits, QStringLiteral("Official units to hide"), true, true);
    const std::optional<std::vector<std::string>> picked = co_await picking;
    if (!self || !picked) co_return;
    // The answer becomes the complete list of hidden units. Names left out of it are shown again,
    // and an empty answer hides none; a dismissed picker has already returned above.
    pack->removedUnits = *picked;
    redraw();
    Future<void> saving = persist();
    co_await saving;
}

// A keyword is plain text and serves as its own key, so rows have a removal but no editor.
// Renaming one means removing it and adding the new spelling.
QWidget* HomebrewPackScreen::keywordsSection() {
    std::vector<QWidget*> rows;
    for (const std::string& keyword : args_.pack->keywords)
        rows.push_back(new HbRow(toQString(keyword), QString(), {},
                                 [this, keyword] { remove(toQString(keyword), [this, keyword] { eraseValue(args_.pack->keywords, keyword); }).detach(); }));
    auto* section = new HbSection(QStringLiteral("Keywords"),
                                  QStringLiteral("New keywords this pack defines (usable on units, enhancement restrictions and overrides). "
                                                 "Keywords typed on a unit are created automatically."),
                                  rows, [this] { addKeyword().detach(); });
    section->setObjectName(QStringLiteral("hbSection:Keywords"));
    return section;
}

Future<void> HomebrewPackScreen::addKeyword() {
    QPointer<HomebrewPackScreen> self(this);
    const std::shared_ptr<HomebrewPack> pack = args_.pack;
    const HbFieldTexts fields = {{QStringLiteral("Keyword"), QString()}};
    Future<std::optional<HbFieldTexts>> asking = hbEditFieldsDialog(this, fields, QStringLiteral("New keyword"));
    const std::optional<HbFieldTexts> answer = co_await asking;
    if (!self || !answer) co_return;
    const std::string keyword = toStdString(hbFieldText(*answer, QStringLiteral("Keyword")).value_or(QString()).trimmed());
    // Blank and duplicate keywords are dropped without a message. The comparison is exact, so
    // "Fly" and "FLY" count as two keywords, while " Fly " was trimmed before and equals "Fly".
    if (keyword.empty() || std::find(pack->keywords.begin(), pack->keywords.end(), keyword) != pack->keywords.end()) co_return;
    pack->keywords.push_back(keyword);
    redraw();
    Future<void> saving = persist();
    co_await saving;
}

// A group has neither id nor name, so its callbacks carry its position. That position holds until
// the list changes, which is why both editing and removing a group end in a redraw.
QWidget* HomebrewPackScreen::exclusiveSection() {
    std::vector<QWidget*> rows;
    const auto& groups = args_.pack->exclusiveKeywordGroups;
    for (std::size_t i = 0; i < groups.size(); ++i)
        rows.push_back(new HbRow(joined(groups[i], QStringLiteral(", ")), QString(), [this, i] { editExclusiveGroup(static_cast<int>(i)).detach(); },
                                 [this, i] { removeExclusiveGroup(static_cast<int>(i)).detach(); }));
    auto* section = new HbSection(QStringLiteral("Exclusive keywords"),
                                  QStringLiteral("Groups of keywords an army can only take one of (sub-factions such as Chapters). Once a list "
                                                 "has a unit or detachment with one keyword of a group, the units and detachments of this pack "
                                                 "that carry another keyword of that group are hidden."),
                                  rows, [this] { editExclusiveGroup(-1).detach(); });
    section->setObjectName(QStringLiteral("hbSection:Exclusive keywords"));
    return section;
}

// Edits a group as one comma-separated line; a position outside the list starts a new group. The
// answer replaces the group as a whole, so a keyword deleted from the line leaves the group.
Future<void> HomebrewPackScreen::editExclusiveGroup(int index) {
    QPointer<HomebrewPackScreen> self(this);
    const std::shared_ptr<HomebrewPack> pack = args_.pack;
    const bool isNew = index < 0 || index >= static_cast<int>(pack->exclusiveKeywordGroups.size());
    const std::vector<std::string> before = isNew ? std::vector<std::string>{} : pack->exclusiveKeywordGroups[static_cast<std::size_t>(index)];
    const HbFieldTexts fields = {{QStringLiteral("Keywords, comma separated"), joined(before, QStringLiteral(", "))}};
    Future<std::optional<HbFieldTexts>> asking = hbEditFieldsDialog(
        this, fields, isNew ? QStringLiteral("New exclusive keyword group") : QStringLiteral("Edit exclusive keyword group"));
    const std::optional<HbFieldTexts> answer = co_await asking;
    if (!self || !answer) co_return;
    const std::vector<std::string> keywords = hbSplitCommaList(hbFieldText(*answer, QStringLiteral("Keywords, comma separated")).value_or(QString()));
    // A single keyword has nothing to exclude: "A" is refused with a message, "A, B" is saved. The
    // same limit applies to edits, so a group cannot be emptied here and is deleted through
    // removeExclusiveGroup().
    if (keywords.size() < 2) {
        AppSnackbar::show(QStringLiteral("Not saved"), QStringLiteral("An exclusive group needs at least two keywords."));
        co_return;
    }
    auto& groups = pack->exclusiveKeywordGroups;
    if (isNew) {
        groups.push_back(keywords);
    } else {
        // Groups may have been removed while the dialog was open, so the upper bound is tested
        // again. The index cannot be negative here, since that would have made `isNew` true.
        if (index >= static_cast<int>(groups.size())) co_return;
        groups[static_cast<std::size_t>(index)] = keywords;
    }
    redraw();
    Future<void> saving = persist();
    co_await saving;
}

// Asks its own question, because remove() expects a name and a group has none. The position is
// applied after the wait, and homebrewPackSectionsEraseAt() ignores one that is past the end.
Future<void> HomebrewPackScreen::removeExclusiveGroup(int index) {
    QPointer<HomebrewPackScreen> self(this);
    const std::shared_ptr<HomebrewPack> pack = args_.pack;
    Future<bool> asking = hbConfirm(this, QStringLiteral("Remove this exclusive group?"), QStringLiteral("Its keywords can be mixed in one army again."));
    const bool yes = co_await asking;
    if (!self || !yes) co_return;
    homebrewPackSectionsEraseAt(pack->exclusiveKeywordGroups, static_cast<std::size_t>(index));
    redraw();
    Future<void> saving = persist();
    co_await saving;
}

}  // namespace tallyhorn
