#pragma once

#include <memory>
#include <vector>

#include "core/gamedata/modifier.h"

namespace tallyhorn {

struct InfoLink;
struct InfoGroup;
struct Profile;

// The working state and rule evaluation that the game-data model and the roster operations
// reach through one process-wide host: the application controller installs itself as the host
// when it is constructed. Tests install a host of their own and reset it afterwards.
class RulesHost {
public:
    virtual ~RulesHost() = default;

    // Whether the rules engine judges the item hidden.
    virtual bool isEntryHidden(const InfoLink& link) = 0;
    virtual bool isEntryHidden(const InfoGroup& group) = 0;
    virtual bool isEntryHidden(const Profile& profile) = 0;

    // The modifiers with the modifiers of "and" (or untyped) groups flattened in, each carrying
    // its group's conditions, condition groups and repeats. Applies nothing.
    virtual std::vector<Modifier> processModifiers(const SharedList<Modifier>& modifiers,
                                                   const SharedList<ModifierGroup>& groups) = 0;
};

// The installed host. Throws StateError "rulesHost read before a host was installed" when none is.
RulesHost& rulesHost();
bool hasRulesHost();
// Installs the host (not owned); nullptr uninstalls it, which only tests do.
void installRulesHost(RulesHost* host);

// Installs a host for a scope and puts the previous one back afterwards.
class ScopedRulesHost {
public:
    explicit ScopedRulesHost(RulesHost* host);
    ~ScopedRulesHost();
    ScopedRulesHost(const ScopedRulesHost&) = delete;
    ScopedRulesHost& operator=(const ScopedRulesHost&) = delete;

private:
    RulesHost* previous_;
};

}  // namespace tallyhorn
