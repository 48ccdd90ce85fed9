#include "app/shell/edit_session.h"

#include "core/util/log.h"

#include <fmt/format.h>

#include <algorithm>
#include <string_view>

namespace tallyhorn {
namespace {

Selection* findIn(const std::optional<SelectionList>& selections, const std::string& id) {
    if (!selections) return nullptr;
    for (const auto& s : *selections)
        if (s->id == id) return s.get();
    for (const auto& s : *selections)
        if (Selection* found = findIn(s->selections, id)) return found;
    return nullptr;
}

// Top-level units first: the selected one almost always is one.
Selection* findSelection(const ArmyList& list, const std::string& id) {
    for (const auto& force : list.forces())
        for (const auto& unit : force->selections)
            if (unit->id == id) return unit.get();
    for (const auto& force : list.forces())
        for (const auto& unit : force->selections)
            if (Selection* found = findIn(unit->selections, id)) return found;
    return nullptr;
}

}  // namespace

EditSession::EditSession(RxValueCell<std::shared_ptr<ArmyList>>& listCell, RxValueCell<Selection*>& selectedCell)
    : listCell_(listCell), selectedCell_(selectedCell) {
    knownList_ = listCell_.value();
    // Connected before any screen, so the selection is settled before others hear of a change.
    connect(&listCell_, &RxValueCellBase::changed, this, [this] { followListCell(); });
    connect(&selectedCell_, &RxValueCellBase::changed, this, [this] { followSelectedCell(); });
}

EditSession::~EditSession() = default;

void EditSession::setList(std::shared_ptr<ArmyList> list) {
    if (listCell_.value() == list) {
        listCell_.refresh();
        return;
    }
    listCell_.assign(std::move(list));  // followListCell settles the selection first
}

void EditSession::followListCell() {
    const auto& current = listCell_.value();
    const auto known = knownList_.lock();
    if (known == current && known) {
        resolveSelected();
        // A refresh outside an edit: nothing says what changed, so the whole list did.
        if (!refreshingForAnnouncement_) {
            EditChange change;
            change.kinds = EditChange::listDetailsChanged | EditChange::structureChanged;
            for (const auto& force : current->forces())
                for (const auto& unit : force->selections) change.addUnit(unit->id);
            announce(std::move(change));
        }
        return;
    }
    knownList_ = current;
    if (!current || selected_.listId != current->id) selected_ = {};
    EditChange change;
    change.kinds = EditChange::listReplaced;
    Selection* before = resolved_;
    resolved_ = selected_.empty() ? nullptr : findSelection(*current, selected_.selectionId);
    if (!resolved_) selected_ = {};
    publishSelected(resolved_);
    if (before != resolved_ || !resolved_) change.kinds |= EditChange::selectedChanged;
    announce(std::move(change));
}

void EditSession::followSelectedCell() {
    if (publishing_) return;
    Selection* given = selectedCell_.value();
    if (given == resolved_) return;
    // Someone put a unit into the cell directly: it is a unit of the list under edit now, named
    // by its id from here on.
    const auto& current = listCell_.value();
    knownList_ = current;
    resolved_ = given;
    selected_ = given ? SelectionRef{current ? current->id : std::string(), given->id} : SelectionRef{};
    EditChange change;
    change.kinds = EditChange::selectedChanged;
    announce(std::move(change));
}

void EditSession::publishSelected(Selection* resolved) {
    publishing_ = true;
    selectedCell_.set(resolved);
    publishing_ = false;
}

Selection* EditSession::resolve() const {
    const auto& current = listCell_.value();
    if (!current || selected_.empty() || selected_.listId != current->id) return nullptr;
    return findSelection(*current, selected_.selectionId);
}

void EditSession::select(const Selection* unit) {
    const auto& current = listCell_.value();
    selected_ = unit && current ? SelectionRef{current->id, unit->id} : SelectionRef{};
    resolveSelected();
}

void EditSession::selectById(const std::string& selectionId) {
    const auto& current = listCell_.value();
    Selection* unit = current && !selectionId.empty() ? findSelection(*current, selectionId) : nullptr;
    select(unit);
}

Selection* EditSession::selected() {
    // The cell may have been handed another list without a signal (an edit in place of the
    // pointer); the selection follows before anyone reads it.
    const auto& current = listCell_.value();
    if (knownList_.lock() != current) {
        knownList_ = current;
        resolved_ = resolve();
        if (!resolved_) selected_ = {};
        publishSelected(resolved_);
    }
    return resolved_;
}

void EditSession::resolveSelected() {
    const auto& current = listCell_.value();
    knownList_ = current;
    Selection* before = resolved_;
    resolved_ = resolve();
    if (!resolved_) selected_ = {};
    publishSelected(resolved_);
    if (before != resolved_) {
        EditChange change;
        change.kinds = EditChange::selectedChanged;
        announce(std::move(change));
    }
}

void EditSession::catalogueLoadSucceeded(const QString& systemKey, const QString& name) {
    catalogue_ = CatalogueLoad{systemKey, name, true, QString(), std::nullopt};
}

void EditSession::catalogueLoadFailed(const QString& systemKey, const QString& name, const QString& error,
                                      std::optional<QString> userText) {
    catalogue_ = CatalogueLoad{systemKey, name, false, error, std::move(userText)};
}

std::optional<QString> EditSession::refusalFor(const ArmyList& list) const {
    if (!catalogue_ || catalogue_->succeeded) return std::nullopt;
    if (catalogue_->name != QString::fromStdString(list.catalogue)) return std::nullopt;
    if (catalogue_->userText) return catalogue_->userText;
    return QStringLiteral("Could not load %1: %2").arg(catalogue_->name, catalogue_->error);
}

void EditSession::announce(EditChange change) {
    if (change.kinds == 0) return;
    if (change.has(EditChange::listReplaced)) change.clearUnits();
    if (change.unitIds.empty()) change.kinds &= ~static_cast<unsigned>(EditChange::unitsChanged);
    if (change.viewUnitIds.empty()) change.kinds &= ~static_cast<unsigned>(EditChange::viewUnitsChanged);
    if (!change.unitIds.empty() || !change.viewUnitIds.empty())
        if (const auto& current = listCell_.value()) list_edit_lookup::orderUnitIds(*current, change);
    if (change.kinds == 0) return;
    emit changed(change);
}

Future<void> EditSession::apply(ListEdit& edit) {
    const std::shared_ptr<ArmyList> list = listCell_.value();
    if (!list) return Future<void>::ready();
    if (const auto refusal = refusalFor(*list)) {
        Log::warning(fmt::format("Not editing army list {}: {}", list->name, refusal->toStdString()));
        return Future<void>::ready();
    }
    EditChange change = edit.apply(*list);
    if (change.empty()) return Future<void>::ready();
    // The writer's passes add to the change what they wrote; it is announced once, below.
    Future<void> saved = writer_ ? writer_(list, edit.passes(), change) : Future<void>::ready();
    // The edit or the passes may have removed the selected unit. The list is the same object: the
    // change is announced, not the cell refreshed.
    resolveSelected();
    announce(std::move(change));
    return saved;
}

void EditSession::refreshListCell() {
    const bool outer = refreshingForAnnouncement_;
    refreshingForAnnouncement_ = true;
    struct Restore {
        bool& flag;
        bool was;
        ~Restore() { flag = was; }
    } restore{refreshingForAnnouncement_, outer};
    listCell_.refresh();
}

}  // namespace tallyhorn
