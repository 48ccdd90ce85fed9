/*
 * Holds, per top-level unit, the violations and force count shares of earlier validations, and
 * builds the texts that tell whether a unit's tree changed. A pass runs from `begin` to `finish`;
 * within it `setCurrent` must precede `share` for a unit, or the share is computed without being
 * kept. Records and shares are both keyed by the selection's address, so `finish` prunes both.
 */
#include "core/rules/unit_validation_memo.h"

#include <charconv>
#include <cstdint>

#include <fmt/format.h>

#include "core/roster/selection.h"

namespace tallyhorn {

std::string ForceCountQuery::key() const {
    switch (kind) {
        case Kind::force:
            return "force|" + childId;
        case Kind::roster:
            return "roster|" + childId;
        case Kind::parentOfTop: {
            // Both flags are part of the key, as they ask different counts: with both set, child
            // id "x" gives "parent|last|children|x".
            std::string key = lastOnly ? "parent|last|" : "parent|";
            if (children) key += "children|";
            return key + childId;
        }
        case Kind::ownerInForce:
            return fmt::format("validate|{}|{}|{}|", owner, childId, children);
    }
    return {};
}

void UnitValidationMemo::begin(const ArmyList& list, std::uint64_t dataGeneration, bool reuse) {
    units_.begin(list, dataGeneration);
    // Tested after `units_.begin`, which may have emptied the store: the shares then go with the
    // records.
    if (units_.empty() || !reuse) shares_.clear();
    current_.clear();
    reused = 0;
    validated = 0;
}

const UnitValidationMemo::Unit* UnitValidationMemo::find(const Selection* unit) { return units_.find(unit); }

void UnitValidationMemo::store(const Selection* unit, Unit record) { units_.store(unit, std::move(record)); }

void UnitValidationMemo::finish() {
    units_.finish();
    std::erase_if(shares_, [&](const auto& item) { return !current_.count(item.first); });
    current_.clear();
}

void UnitValidationMemo::setCurrent(const Selection* unit, const std::string& fingerprint) {
    Shares& shares = shares_[unit];
    // A new entry starts with an empty text, which no fingerprint equals, so the first call stores
    // it too.
    if (shares.fingerprint != fingerprint) {
        shares.fingerprint = fingerprint;
        shares.byKey.clear();
    }
    current_.insert(unit);
}

void UnitValidationMemo::clear() {
    units_.clear();
    shares_.clear();
    current_.clear();
}

namespace {

void appendUnitFingerprint(std::string& out, const Selection& s) {
    // Fields are closed by a separator no id or name holds, so that no two trees read alike.
    auto field = [&out](std::string_view text) {
        out += text;
        out += '\x1f';
    };
    field(s.id);
    field(s.name);
    field(s.entryId);
    field(s.entryGroupId);
    field(s.type);
    // The flag letter ends the number: 10, hidden and not deployed, reads "10h-". An unset
    // `deployed` reads as false.
    out += std::to_string(s.number);
    out += s.hidden ? 'h' : '-';
    out += s.deployed.value_or(false) ? 'd' : '-';
    out += '\x1f';
    field(s.attached.value_or("\x1d"));
    field(s.associatedTo.value_or("\x1d"));
    // The data's constraints of the selection, by identity: the game data never changes them in place.
    char identity[2 * sizeof(std::uintptr_t)];
    // Two hex digits per byte always fit; `to_chars` writes no terminator, hence the append by
    // range.
    const auto written = std::to_chars(identity, identity + sizeof identity,
                                       reinterpret_cast<std::uintptr_t>(s.constraints.identity()), 16);
    out.append(identity, written.ptr);
    out += '\x1f';
    if (s.categories)
        for (const auto& c : *s.categories) {
            out += c.primary ? '*' : '+';
            field(c.entryId);
            field(c.id);
            field(c.name);
        }
    out += '\x1e';
    if (s.costs)
        for (const auto& c : *s.costs) {
            field(c.name);
            field(c.typeId);
            field(c.value);
        }
    out += '\x1e';
    for (const auto& child : s.children()) {
        // Brackets record the nesting: B holding C reads "(B(C))", siblings "(B)(C)".
        out += '(';
        appendUnitFingerprint(out, *child);
        out += ')';
    }
}

}  // namespace

std::string UnitValidationMemo::fingerprint(const Selection& unit) {
    std::string out;
    out.reserve(1024);
    appendUnitFingerprint(out, unit);
    return out;
}

}  // namespace tallyhorn
