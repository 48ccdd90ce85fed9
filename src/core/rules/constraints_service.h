#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/gamedata/constraint.h"
#include "core/gamedata/game_profiles.h"
#include "core/gamedata/modifier.h"
#include "core/gamedata/rule.h"
#include "core/gamedata/selection_entry.h"
#include "core/rules/constraint_violation.h"
#include "core/rules/sourced_modifier.h"

namespace tallyhorn {

class ArmyList;
class RulesHost;
struct Force;
struct Selection;
class UnitValidationMemo;

// The arithmetic of one constraint modifier on an integer limit.
struct ConstraintValueMath {
    static std::int64_t apply(std::int64_t value, std::string_view operation, std::int64_t amount,
                              std::int64_t repeats = 1);
};

// The effective value of a force-entry constraint under the force entry's modifiers, in list order.
struct ForceEntryLimit {
    static std::int64_t effective(std::int64_t value, std::string_view constraintId,
                                  const std::vector<Modifier>& modifiers,
                                  const std::function<bool(const Modifier&)>& applies);
};

// The plain-language message of a broken count rule (game systems without a terse form).
std::string plainCountRuleMessage(std::int64_t count, const std::optional<std::string>& groupName,
                                  std::int64_t limit, const std::vector<std::string>& path, std::string_view scope,
                                  std::string_view type);

// Checks a list against the minimum and maximum rules of the game data and the roster rules
// beside them; never changes the list. Reaches the game data and the engine through the host it
// is given, which outlives it.
class ConstraintsService {
public:
    explicit ConstraintsService(RulesHost& host) : host_(host) {}

    // The broken rules of the list, in force order, each force's own rules first.
    std::vector<ConstraintViolation> validateArmyList(const ArmyList& list);
    // The same, each unit's rules taken from the memo when nothing the unit's validation read has
    // changed since (only with `reuse`), and the memo filled from this validation.
    std::vector<ConstraintViolation> validateArmyList(const ArmyList& list, UnitValidationMemo& memo, bool reuse);

    // The constraints with the modifiers that target them applied, one per input, same order.
    std::vector<Constraint> processConstraintModifiers(const SharedList<Constraint>& constraints,
                                                       const Selection& subject, const SelectionEntry& owner,
                                                       const Selection& context, bool anchorParentOnTarget = false);
    std::vector<Constraint> processConstraintModifiers(const SharedList<Constraint>& constraints,
                                                       const Selection& subject, const SelectionEntryGroup& owner,
                                                       const Selection& context, bool anchorParentOnTarget = false);
    std::vector<Constraint> processConstraintModifiers(const SharedList<Constraint>& constraints,
                                                       const Selection& subject, const CategoryEntry& owner,
                                                       const Selection& context, bool anchorParentOnTarget = false);

    // The one-enhancement-per-attached-unit rule over the whole list (nothing when off).
    std::vector<ConstraintViolation> attachedGroupEnhancementViolations(
        const ArmyList& list, const std::function<bool(const Selection&)>& skip, bool enabled);

    static bool isConstraintSatisfied(const Constraint& constraint, std::int64_t count);

private:
    struct Owner;
    struct Walk;
    std::vector<Constraint> processConstraintModifiersFor(const SharedList<Constraint>& constraints,
                                                          const Selection& subject, const Owner& owner,
                                                          const Selection& context, bool anchorParentOnTarget);
    const std::vector<SourcedModifier>& unitConstraintModifiers(const Selection& context);
    // The limits of the constraints under the modifiers that target them, one per constraint.
    std::vector<std::int64_t> effectiveValues(const SharedList<Constraint>& constraints, const Selection& subject,
                                              const Owner& owner, const Selection& context, bool anchorParentOnTarget);
    static bool satisfiedWith(const Constraint& constraint, std::int64_t value, std::int64_t count);
    std::vector<ConstraintViolation> validateForce(const ArmyList& list, const Force& force);
    // The names and ids from the unit down to the entry being walked: one stack per walk, each
    // level pushing its own and taking it off again.
    using PathView = std::vector<std::string_view>;
    // Where a walk stood before a part of the tree whose visibility is judged only once that
    // part reported something.
    struct Mark {
        std::size_t reported = 0;
        std::size_t reads = 0;
        bool unrepeatable = false;
    };
    Mark markOf(const Walk& walk) const;
    template <typename Item>
    void dropWhenHidden(Walk& walk, const Mark& mark, const Item& item);
    void validateSelection(Walk& walk, const Selection& top);
    // `linkId`: the link the entry was reached through, if any.
    void validateEntryRecursive(Walk& walk, const SelectionEntry& entry, PathView& path, PathView& idPath,
                                std::string_view linkId = {});
    void validateGroupRecursive(Walk& walk, const SelectionEntryGroup& group, PathView& idPath, PathView& path);
    void validateEntryLinks(Walk& walk, const SharedList<EntryLink>& links, PathView& idPath, PathView& path);
    void validateCategoryLinks(Walk& walk, std::span<const CategoryLink> links, PathView& path);
    void validateMissingRequired(Walk& walk, const Selection& selection, const std::vector<std::string>& path);
    void checkMissingEntry(Walk& walk, const Selection& parent, const SelectionEntry& child,
                           const std::vector<std::string>& path);
    std::string messageFor(const Walk& walk, const Constraint& constraint, const PathView& path, std::int64_t count,
                           const SelectionEntryGroup* currentGroup, std::string_view countedNoun);
    void checkConstraints(Walk& walk, const SharedList<Constraint>& constraints, const Selection& subject,
                          const Owner& owner, bool groupMode, const PathView& path,
                          const SelectionEntryGroup* currentGroup, std::int64_t parentNumber,
                          const Selection* linkSubject = nullptr);
    const Selection& findParentSelection(const Selection& top, std::string_view ownerId, const PathView& idPath,
                                         const PathView& path, bool groupConstraint);
    std::int64_t countFor(Walk& walk, const Constraint& constraint, const Selection& subject, const Owner& owner,
                          bool groupMode, const SelectionEntryGroup* currentGroup);
    std::optional<std::string> costFieldName(std::string_view field) const;
    std::string generateViolationMessage(const Constraint& constraint, const std::vector<std::string>& path,
                                         std::int64_t count, const SelectionEntryGroup* currentGroup,
                                         std::string_view countedNoun);
    std::string associationNoun(const Constraint& constraint);
    std::vector<ConstraintViolation> validateWarlord(const Force& force);
    std::vector<ConstraintViolation> validateForceEntryConstraints(const Force& force);
    void validateAttachmentRequirement(Walk& walk, const Selection& top, const SelectionEntry& entry);
    bool isWh40kProfile() const;

    RulesHost& host_;
    std::optional<GameProfile> profile_;
    const ArmyList* list_ = nullptr;
    UnitValidationMemo* memo_ = nullptr;
    bool reuseMemo_ = false;
    // The unit constraint modifiers of each unit, held while a validation runs.
    std::unordered_map<const Selection*, std::vector<SourcedModifier>> unitModifiers_;
    std::vector<SourcedModifier> unitModifiersOutside_;
};

}  // namespace tallyhorn
