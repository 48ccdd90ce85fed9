#include "app/shell/edit_session.h"

#include "core/util/log.h"

#include <fmt/format.h>

#include <algorithm>
#include <string_view>
#include <unordered_set>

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

// A 64-bit digest of what the screens show of a unit: enough to tell that it changed, cheap to
// take after every edit (proportional to the list, not the catalogue).
class Digest {
public:
    void add(std::string_view text) {
        add(static_cast<std::uint64_t>(text.size()));
        for (const char c : text) mix(static_cast<unsigned char>(c));
    }
    void add(std::uint64_t value) {
        for (int i = 0; i < 8; ++i) mix(static_cast<unsigned char>(value >> (8 * i)));
    }
    template <class T>
    void addOptional(const std::optional<T>& value) {
        add(static_cast<std::uint64_t>(value.has_value()));
        if (value) add(*value);
    }
    std::uint64_t value() const { return hash_; }

private:
    void mix(unsigned char byte) { hash_ = (hash_ ^ byte) * 0x100000001b3ULL; }  // FNV-1a
    std::uint64_t hash_ = 0xcbf29ce484222325ULL;
};

void digestSelection(Digest& d, const Selection& s) {
    d.add(s.id);
    d.add(s.name);
    d.add(s.type);
    d.add(s.entryId);
    d.add(static_cast<std::uint64_t>(s.number));
    d.add(static_cast<std::uint64_t>(s.hidden));
    d.add(static_cast<std::uint64_t>(s.deployed.has_value() ? 1 + *s.deployed : 0));
    d.addOptional(s.attached);
    d.addOptional(s.associatedTo);
    d.addOptional(s.notes);
    d.addOptional(s.loadout);
    d.add(static_cast<std::uint64_t>(s.counters.has_value()));
    if (s.counters)
        for (const auto& [name, value] : *s.counters) {
            d.add(name);
            d.add(static_cast<std::uint64_t>(value));
        }
    d.add(static_cast<std::uint64_t>(s.categories ? s.categories->size() + 1 : 0));
    if (s.categories)
        for (const auto& c : *s.categories) {
            d.add(c.entryId);
            d.add(c.name);
            d.add(static_cast<std::uint64_t>(c.primary));
        }
    d.add(static_cast<std::uint64_t>(s.costs ? s.costs->size() + 1 : 0));
    if (s.costs)
        for (const auto& cost : *s.costs) {
            d.add(cost.typeId);
            d.add(cost.value);
        }
    // Profile names and visibility: a leader is told by its profiles.
    d.add(static_cast<std::uint64_t>(s.profiles ? s.profiles->size() + 1 : 0));
    if (s.profiles)
        for (const auto& p : *s.profiles) {
            d.add(p.name);
            d.add(static_cast<std::uint64_t>(p.hidden));
        }
    d.add(static_cast<std::uint64_t>(s.children().size()));
    for (const auto& child : s.children()) digestSelection(d, *child);
}

std::uint64_t listDetailsDigest(const ArmyList& list) {
    Digest d;
    d.add(list.name);
    for (const auto& limit : list.costLimits) {
        d.add(limit.id);
        d.add(limit.value);
    }
    d.add(static_cast<std::uint64_t>(list.notes.has_value()));
    if (list.notes)
        for (const auto& [title, text] : *list.notes) {
            d.add(title);
            d.add(text);
        }
    d.add(static_cast<std::uint64_t>(list.counters.has_value()));
    if (list.counters)
        for (const auto& [name, value] : *list.counters) {
            d.add(name);
            d.add(static_cast<std::uint64_t>(value));
        }
    d.addOptional(list.disposition);
    return d.value();
}

}  // namespace

EditSession::EditSession(RxValueCell<std::shared_ptr<ArmyList>>& listCell, RxValueCell<Selection*>& selectedCell)
    : listCell_(listCell), selectedCell_(selectedCell) {
    knownList_ = listCell_.value();
    rememberUnits();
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
        // A refresh outside an edit that announces itself: what changed is found here.
        if (editDepth_ == 0) announceEdit(EditChange());
        return;
    }
    knownList_ = current;
    rememberUnits();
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
    emit changed(change);
}

void EditSession::rememberUnits() {
    units_.clear();
    listDigest_ = 0;
    const auto& current = listCell_.value();
    digestedList_ = current;
    if (!current) return;
    listDigest_ = listDetailsDigest(*current);
    for (const auto& force : current->forces())
        for (const auto& unit : force->selections) {
            Digest d;
            digestSelection(d, *unit);
            units_[unit->id] = UnitState{d.value(), unit->attached.value_or(std::string())};
        }
}

void EditSession::announceEdit(EditChange change) {
    const auto& current = listCell_.value();
    if (digestedList_.lock() != current || change.has(EditChange::listReplaced)) {
        // Another list: everything is new to the screens.
        rememberUnits();
        change.kinds |= EditChange::listReplaced;
        change.unitIds.clear();
        announce(std::move(change));
        return;
    }
    const auto before = std::move(units_);
    const std::uint64_t detailsBefore = listDigest_;
    rememberUnits();
    if (listDigest_ != detailsBefore) change.kinds |= EditChange::listDetailsChanged;

    std::unordered_set<std::string> direct;
    for (const auto& [id, state] : units_)
        if (const auto it = before.find(id); it == before.end() || it->second.digest != state.digest) direct.insert(id);
    std::vector<std::string> removed;
    for (const auto& [id, state] : before)
        if (!units_.count(id)) {
            removed.push_back(id);
            direct.insert(id);
        }
    // A unit's row names the unit it is attached to, and a host's row its leaders: both follow.
    std::unordered_set<std::string> shown = direct;
    const auto addHost = [&](const std::unordered_map<std::string, UnitState>& states, const std::string& id) {
        const auto it = states.find(id);
        if (it != states.end() && !it->second.attached.empty() && units_.count(it->second.attached)) shown.insert(it->second.attached);
    };
    for (const auto& id : direct) {
        addHost(units_, id);
        addHost(before, id);
    }
    for (const auto& [id, state] : units_)
        if (!state.attached.empty() && direct.count(state.attached)) shown.insert(id);

    change.unitIds.clear();
    if (current)
        for (const auto& force : current->forces())
            for (const auto& unit : force->selections)
                if (shown.count(unit->id)) change.unitIds.push_back(unit->id);
    std::sort(removed.begin(), removed.end());
    change.unitIds.insert(change.unitIds.end(), removed.begin(), removed.end());
    if (change.unitIds.empty())
        change.kinds &= ~static_cast<unsigned>(EditChange::unitsChanged);
    else
        change.kinds |= EditChange::unitsChanged;
    announce(std::move(change));
}

}  // namespace tallyhorn
