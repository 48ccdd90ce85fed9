#pragma once

#include "app/util/future.h"
#include "app/util/json.h"
#include "core/rules/rules_host.h"
#include "core/roster/selection.h"
#include "core/roster/unit_default_hook.h"
#include "core/structure/unit_default_freshness.h"

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace tallyhorn {

class PreferenceStore;
class ProfileResolver;
class SnackbarRequests;

// Saved unit defaults: a unit's number, notes and tree of chosen options, stored per game-system
// name, catalogue and base entry id in the "unitDefault/" preferences and replayed onto new units
// of that entry. Each record carries the fingerprint of the options and the data revisions it was
// made on, so a default that no longer fits is cleared and one made on newer data is left alone.
class UnitDefaults : public UnitDefaultHook {
public:
    // Messages for the user (a cleared default) go to `snackbars`; without one they are only logged.
    UnitDefaults(PreferenceStore& preferences, RulesHost& host, SnackbarRequests* snackbars = nullptr);

    // "<game-system name>::<catalogue>" of the list under edit, "unknown::unknown" without one.
    std::string catalogContext() const;
    std::string storageKey(std::string_view baseEntryId) const;
    static std::string baseEntryId(std::string_view entryId);
    static Json serializeSelectionConfig(const Selection& selection);

    Future<void> saveUnitDefaultConfig(const Selection& selection);
    std::optional<Json> getUnitDefaultConfig(std::string_view baseEntryId) const;
    bool hasUnitDefaultConfig(std::string_view baseEntryId) const;
    Future<void> clearUnitDefaultConfig(std::string baseEntryId);
    bool applyUnitDefaultConfig(const SelectionEntry& entry, Selection& selection) override;

    // The unit entry's options, its links resolved against the shared entries and groups.
    static UnitOptions optionsOf(const SelectionEntry& entry, const SharedGameData& shared);
    // Revisions (that read as integers) of the loaded catalogue and its libraries, by catalogue id.
    std::map<std::string, std::int64_t> loadedDataRevisions() const;
    static UnitDefaultVerdict check(const Json& record, const UnitOptions& options,
                                    const std::map<std::string, std::int64_t>& revisions);

private:
    std::optional<UnitOptions> unitOptionsOf(std::string_view baseId, const SelectionEntry* entry) const;
    void stamp(Json& record, const UnitOptions& options) const;
    void applyChildren(const SelectionEntry& parentEntry, Selection& parent, const Json& records, const Selection& top,
                       bool skipDefaults, const ProfileResolver& resolver);
    std::optional<SelectionEntry> resolveChildEntry(const SelectionEntry& parent, std::string_view childId);

    PreferenceStore& preferences_;
    RulesHost& host_;
    SnackbarRequests* snackbars_ = nullptr;
};

}  // namespace tallyhorn
