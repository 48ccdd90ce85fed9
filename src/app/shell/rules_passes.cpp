#include "app/shell/rules_passes.h"

#include "core/building/update_passes.h"
#include "core/rules/rules_engine.h"

#include <algorithm>
#include <string_view>

namespace tallyhorn {
namespace {

// FNV-1a over the outputs: a change of any of them changes the value.
class OutputHash {
public:
    void add(std::string_view text) {
        add(static_cast<std::uint64_t>(text.size()));
        for (const char c : text) mix(static_cast<unsigned char>(c));
    }
    void add(std::uint64_t value) {
        for (int i = 0; i < 8; ++i) mix(static_cast<unsigned char>(value >> (8 * i)));
    }
    std::uint64_t value() const { return hash_; }

private:
    void mix(unsigned char byte) { hash_ = (hash_ ^ byte) * 0x100000001b3ULL; }
    std::uint64_t hash_ = 0xcbf29ce484222325ULL;
};

void addCategories(OutputHash& h, const Selection& s) {
    h.add(static_cast<std::uint64_t>(s.categories ? s.categories->size() + 1 : 0));
    if (s.categories)
        for (const auto& c : *s.categories) {
            h.add(c.entryId);
            h.add(static_cast<std::uint64_t>(c.primary));
        }
}

void addOutputs(OutputHash& h, const Selection& s) {
    h.add(s.id);
    h.add(static_cast<std::uint64_t>(s.number));
    h.add(static_cast<std::uint64_t>(s.hidden));
    h.add(static_cast<std::uint64_t>(s.costs ? s.costs->size() + 1 : 0));
    if (s.costs)
        for (const auto& cost : *s.costs) {
            h.add(cost.typeId);
            h.add(cost.value);
        }
    addCategories(h, s);
    h.add(static_cast<std::uint64_t>(s.profiles ? s.profiles->size() + 1 : 0));
    if (s.profiles)
        for (const auto& p : *s.profiles) {
            h.add(p.name);
            h.add(static_cast<std::uint64_t>(p.hidden));
        }
    h.add(static_cast<std::uint64_t>(s.children().size()));
    for (const auto& child : s.children()) addOutputs(h, *child);
}

}  // namespace

PassOutputs PassOutputs::of(const ArmyList& list) {
    PassOutputs out;
    for (const auto& force : list.forces())
        for (const auto& unit : force->selections) {
            OutputHash h;
            addOutputs(h, *unit);
            OutputHash categories;
            addCategories(categories, *unit);
            out.units_.push_back({unit->id, h.value(), categories.value()});
        }
    return out;
}

std::vector<std::string> PassOutputs::changedIn(const PassOutputs& after) const {
    std::vector<std::string> changed;
    const auto find = [](const PassOutputs& in, const std::string& id) {
        return std::find_if(in.units_.begin(), in.units_.end(), [&](const Unit& u) { return u.id == id; });
    };
    for (std::size_t i = 0; i < after.units_.size(); ++i) {
        const Unit& unit = after.units_[i];
        // Most runs leave the units where they were: the same place is looked at first.
        const bool samePlace = i < units_.size() && units_[i].id == unit.id;
        const auto it = samePlace ? units_.begin() + static_cast<std::ptrdiff_t>(i) : find(*this, unit.id);
        if (it == units_.end() || it->outputs != unit.outputs) changed.push_back(unit.id);
    }
    for (const Unit& unit : units_)
        if (find(after, unit.id) == after.units_.end()) changed.push_back(unit.id);
    return changed;
}

bool PassOutputs::structureDiffersIn(const PassOutputs& after) const {
    if (after.units_.size() != units_.size()) return true;
    for (const Unit& unit : after.units_) {
        const auto it = std::find_if(units_.begin(), units_.end(), [&](const Unit& u) { return u.id == unit.id; });
        if (it == units_.end() || it->categories != unit.categories) return true;
    }
    return false;
}

RulesPassResult RulesPasses::run(RulesHost& host, ArmyList& list, Selection* modifierScope,
                                 const UpdatePassOptions& options) {
    RulesEngine& engine = host.rules();
    RulesPassResult result;
    result.points = runUpdatePasses(engine, list, modifierScope, options);
    if (!modifierScope) result.violations = engine.lastViolations;
    return result;
}

}  // namespace tallyhorn
