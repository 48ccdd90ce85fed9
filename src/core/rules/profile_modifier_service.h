#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/gamedata/modifier.h"
#include "core/gamedata/profile.h"

namespace tallyhorn {

class UnitWrites;

struct Selection;
using SelectionList = std::vector<std::unique_ptr<Selection>>;
struct Force;
using ForceList = std::vector<std::shared_ptr<Force>>;

// What the profile modifiers of one update pass remember: which (root, owner, profile, modifier)
// applications were made, and which selections were split into a changed and an unchanged part.
// The rules engine owns one and empties it before each pass over the roster.
struct ProfileModifierState {
    // Keys of the applications made in this pass; an application is made once per key.
    std::set<std::string> appliedModifiers;
    // Id of a selection that was split to the id of the changed copy that took its place.
    std::unordered_map<std::string, std::string> splitSelections;
    // Selections taken out of the roster during a pass (split targets, merged duplicates). A walk
    // that is still inside them may go on reading them, so they are kept until the pass is over.
    std::vector<std::unique_ptr<Selection>> retired;
    // Hears of the writes of the passes in the current run; null outside a recorded run.
    UnitWrites* writes = nullptr;
};

// Profile modifiers: which profiles of a roster tree a modifier with an `affects` path reaches,
// how it is applied once per target in a pass, and the value arithmetic on one characteristic.
// Characteristic values are text (a roll target "3+", a dice expression "D6+1", a distance with
// its inch mark, a dash, a keyword list), and every operation keeps what the value means.
class ProfileModifierService {
public:
    // The parent of a selection among the candidates (the first force's top-level selections)
    // and the top-level selection; a selection with an empty id when none.
    using ParentLookup = std::function<Selection&(const Selection& selection, const SelectionList& candidates,
                                                  const Selection& topLevelSelection)>;
    // A profile found in a tree, with the selection that shows it.
    using ProfileOwner = std::pair<Profile*, Selection*>;

    // ---- Application in a pass ---------------------------------------------------------------

    // Empties the applied keys and the record of split selections (not the retired selections).
    static void clearAppliedModifiers(ProfileModifierState& state);
    // Applies one profile modifier carried by `source` (inside the top-level selection `top`) to
    // the target its scope names: the target's profiles of the path's type (recursively, by
    // entry id or of its child entries), limited to as many models as carry the upgrade, and
    // splitting a multi-model target into a changed and an unchanged part when fewer carry it.
    static void handleProfileModifier(ProfileModifierState& state, Selection& source, const Modifier& modifier,
                                      const ForceList& forces, const ParentLookup& parentOf, Selection& top);
    // Whether the modifier reaches across the whole roster, to be applied once every unit has
    // been passed.
    static bool isRosterScoped(const Modifier& modifier);
    // Applies the modifier to every profile of its type in the tree (category filter from the
    // path) once per pass; the number of profiles found, changed or not. The source (the
    // selection the modifier comes from, which may have left the tree since) is not looked at:
    // an application is the same whichever selection it came from.
    static std::int64_t applyRosterScopedModifierToTree(ProfileModifierState& state, Selection& root,
                                                        const Modifier& modifier, const Selection* source = nullptr);
    // Whether the tree holds a profile that the modifier would reach.
    static bool treeHasMatchingProfiles(const Selection& selection, const Modifier& modifier);
    // The modifier, or a copy whose path crossing an attachment is rewritten onto the unit's own tree.
    static Modifier withNormalizedAssociationAffects(const Modifier& modifier);
    // Applies the catalogue profile's own modifiers to a display copy of the profile, every time
    // they apply (no keys).
    static void applyProfileLocalModifiersForDisplay(
        const std::function<bool(const Modifier&)>& evaluateModifier,
        const std::function<std::int64_t(const Modifier&)>& evaluateRepeat, Profile& profile);

    // ---- Paths -------------------------------------------------------------------------------

    // The profile type named by the path ("profiles.T", "....profiles.T"); empty, with a
    // warning, when it names none.
    static std::string extractProfileType(std::string_view affects);
    // The category entry id between ".recursive." and the next ".profiles."; empty when none.
    static std::string extractCategoryEntryId(std::string_view affects);
    // A head made of one entry id ("abcd-...-....profiles.T"); empty otherwise.
    static std::string extractEntryIdPrefix(std::string_view affects);
    // The entry id after the last "entries" segment of the head; empty otherwise.
    static std::string extractEntriesFilterId(std::string_view affects);
    static bool affectsTargetsChildEntries(std::string_view affects);
    // Whether the text is four groups of one to four lower-case hexadecimal digits joined by "-".
    static bool looksLikeEntryId(std::string_view text);
    // The profiles of the type in the tree, root first then depth first; with a category id,
    // only selections that carry that category contribute (their children are searched anyway).
    static std::vector<ProfileOwner> findProfilesRecursively(Selection& root, std::string_view type,
                                                             std::string_view categoryEntryId);
    // Applies the modifier to the profile unless this (root, owner, profile, modifier) was done.
    static void applyModifierToProfile(ProfileModifierState& state, Profile& profile, const Selection& owner,
                                       const Modifier& modifier, const Selection& root);
    // The key of one application.
    static std::string createModifierKey(const std::string& ownerId, const Profile& profile, const Modifier& modifier,
                                         const std::string& rootId);

    // ---- Targets ------------------------------------------------------------------------------

    // Whether a modifier with this `affects` path reaches a profile of that type (no path: yes).
    static bool doesModifierAffectProfile(const Modifier& modifier, const Profile& profile);
    // Changes the profile's characteristic whose type id is the modifier's field ("append",
    // "increment", "decrement", "set", "replace"); marks it and the profile modified.
    static void handleCharacteristicModifier(Profile& profile, const Modifier& modifier);
    // Adds the modifier's value to the name's parenthesised annotation list, once.
    static void handleAnnotationModifier(Profile& profile, const Modifier& modifier);
    // Applies the catalogue profile's own modifiers to the selection's copy of that profile.
    static void applyProfileLocalModifiersToSelection(
        const std::function<bool(const Modifier&, const Selection&, const Selection&)>& evaluateModifier,
        const std::function<std::int64_t(const Modifier&, const Selection&, const Selection&)>& evaluateRepeat,
        const Profile& catalogueProfile, Selection& selection, const Selection& topLevelSelection,
        UnitWrites* writes = nullptr);

    // The operations chosen by the modifier's type; they change the characteristic in place.
    static void applySetModifier(Characteristic& characteristic, const Modifier& modifier);
    static void applyReplaceModifier(Characteristic& characteristic, const Modifier& modifier);
    static void applyKeywordReplaceModifier(Characteristic& characteristic, const Modifier& modifier);
    static void applyIncrementModifier(Characteristic& characteristic, const Modifier& modifier);
    static void applyDecrementModifier(Characteristic& characteristic, const Modifier& modifier);
    static void applyAppendModifier(Characteristic& characteristic, const Modifier& modifier);

    // WS and BS: the number before "+" (6 when unreadable) moved by the amount, held to 2..6.
    static std::string applyWSBSModifier(const Characteristic& characteristic, std::string_view value,
                                         std::int64_t amount, bool increase);
    // The value read as a whole number ("3+" reads 3, "2+1" reads 3, "12\"" reads 12); 0 when
    // it does not read, with a warning unless the value is "0" or blank.
    static std::int64_t extractNumericValue(std::string_view value);
    // The part from the first inch mark on.
    static std::optional<std::string> extractSuffix(std::string_view value);
    static std::int64_t extractWSBSValue(std::string_view value);
    static bool isWSOrBSCharacteristic(const Characteristic& characteristic);
    static bool isKeywordsCharacteristic(const Characteristic& characteristic);
    // The modifier's value as a whole number; 0 when it is not one.
    static std::int64_t parseModifierValue(std::string_view value);
    // Split on ",", items trimmed, empty items dropped, joined with ", ".
    static std::string normalizeKeywordList(std::string_view text);

    // A dice expression ("D6", "2D6", "D3+1", "2D6-1"): the value with its trailing constant
    // moved by the amount, or nothing when the value is not one.
    static std::optional<std::string> shiftDiceExpression(std::string_view value, std::int64_t amount);
    // A roll target ("3+") moved by the amount (never below 2+), or nothing when it is not one.
    static std::optional<std::string> shiftRollTarget(std::string_view value, std::int64_t amount);
};

}  // namespace tallyhorn
