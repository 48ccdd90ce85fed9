#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/drumvale/force/force_code.h"

namespace tallyhorn {

// The tie of one saved list to one force on the Drumvale server, kept in the list's own file as
// the roster attribute "druForce".
struct DruForceTie {
    std::string id;         // the force's id on the server, never empty
    std::int64_t version = 0;  // the server's version when list and force were last in step
    DruForcePayload base;   // what both sides held then: the base of a three-way merge
    std::string account;    // the Drumvale account the tie was made under

    // The tie in a list's "druForce" text; nothing for an absent, empty or unreadable text.
    static std::optional<DruForceTie> tryRead(const std::optional<std::string>& text);
    // Compact JSON {"id","version","account","base"} in that order.
    std::string toAttribute() const;
    // The same id and account with a new version and base; each left out keeps the old one.
    DruForceTie copyWith(std::optional<std::int64_t> newVersion, std::optional<DruForcePayload> newBase = std::nullopt) const;

    friend bool operator==(const DruForceTie& a, const DruForceTie& b) {
        return a.id == b.id && a.version == b.version && a.account == b.account && a.base.dataVersion == b.base.dataVersion &&
               a.base.sameContent(b.base);
    }
};

}  // namespace tallyhorn
