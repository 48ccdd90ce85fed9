/*
 * Orders two list summaries by a chosen column and tests a summary against search text. Texts are
 * lower-cased before they are compared, so letter case does not affect order. compareBy gives -1,
 * 0 or 1 for the column alone; compare then applies the direction and the name tie-break.
 */
#include "core/roster/army_list_sort.h"

#include "core/roster/lower_case.h"
#include "core/util/name_utils.h"

namespace tallyhorn {
namespace {

int sign(int value) { return (value > 0) - (value < 0); }

// string_view::compare may return any int; reducing it to -1, 0 or 1 lets compare negate the
// result without overflow.
int compareText(std::string_view a, std::string_view b) { return sign(a.compare(b)); }

template <typename T>
int compareValues(const T& a, const T& b) {
    return a < b ? -1 : (b < a ? 1 : 0);
}

int compareBy(const ArmyListMetadata& a, const ArmyListMetadata& b, std::string_view sortBy) {
    // A missing text counts as an empty one, so it comes first when ascending.
    auto optionalLower = [](const std::optional<std::string>& text) { return lowerCased(text.value_or("")); };
    if (sortBy == "detachment") return compareText(optionalLower(a.detachment), optionalLower(b.detachment));
    if (sortBy == "faction")
        return compareText(lowerCased(simplifiedFaction(a.catalogue)), lowerCased(simplifiedFaction(b.catalogue)));
    if (sortBy == "force") return compareText(optionalLower(a.forceName), optionalLower(b.forceName));
    if (sortBy == "gameSystem") return compareText(lowerCased(a.gameSystemName), lowerCased(b.gameSystemName));
    if (sortBy == "points") return compareValues(a.points, b.points);
    if (sortBy == "lastModified") {
        // An undated list ranks below a dated one and two undated lists tie; the dereferences
        // below need both dates present.
        if (!a.lastModified || !b.lastModified) return compareValues(a.lastModified.has_value(), b.lastModified.has_value());
        return compareValues(*a.lastModified, *b.lastModified);
    }
    return compareText(lowerCased(a.name), lowerCased(b.name));
}

}  // namespace

int ArmyListSort::compare(const ArmyListMetadata& a, const ArmyListMetadata& b, bool ascending, std::string_view sortBy) {
    int result = compareBy(a, b, sortBy);
    if (result != 0) return ascending ? result : -result;
    return compareText(lowerCased(a.name), lowerCased(b.name));
}

bool ArmyListSort::matchesQuery(const ArmyListMetadata& metadata, std::string_view query) {
    if (query.empty()) return true;
    if (lowerCased(metadata.name).find(query) != std::string::npos) return true;
    if (lowerCased(simplifiedFaction(metadata.catalogue)).find(query) != std::string::npos) return true;
    // The plural field wins whenever it is present, even when empty; the single detachment is
    // searched only in its absence.
    const auto& detachments = metadata.detachments ? metadata.detachments : metadata.detachment;
    return lowerCased(detachments.value_or("")).find(query) != std::string::npos;
}

}  // namespace tallyhorn
