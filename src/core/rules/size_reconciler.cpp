/*
 * Reads model counts out of option names and classifies modifiers, from the text and fields handed
 * in, without any state. A group of options counts as a size choice only when
 * parseModelCountFromName accepts each name, so one odd name disqualifies the group. Modifiers are
 * judged by their type and field.
 */
#include "core/rules/size_reconciler.h"

#include <cctype>

#include "core/rules/points_cost.h"
#include "core/util/ascii_case.h"

namespace tallyhorn {
namespace {
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
}  // namespace

std::optional<int> SizeReconciler::parseModelCountFromName(std::string_view name) {
    // ^\s*(\d+)\s*models?\s*$, ignoring case.
    std::size_t i = 0;
    while (i < name.size() && isSpace(name[i])) ++i;
    const std::size_t digitsStart = i;
    while (i < name.size() && std::isdigit(static_cast<unsigned char>(name[i]))) ++i;
    if (i == digitsStart) return std::nullopt;
    const std::string_view digits = name.substr(digitsStart, i - digitsStart);
    while (i < name.size() && isSpace(name[i])) ++i;
    static constexpr std::string_view word = "model";
    // i never passes name.size(), so this subtraction cannot wrap, and a bare number such as "10"
    // ends here with nothing.
    if (name.size() - i < word.size()) return std::nullopt;
    if (!equalsIgnoringAsciiCase(name.substr(i, word.size()), word)) return std::nullopt;
    i += word.size();
    if (i < name.size() && (name[i] == 's' || name[i] == 'S')) ++i;
    while (i < name.size() && isSpace(name[i])) ++i;
    if (i != name.size()) return std::nullopt;
    long long value = 0;
    for (char c : digits) {
        value = value * 10 + (c - '0');
        // Checked after each digit, so a long run of digits cannot overflow: 1000000000 still
        // passes and fits an int, 1000000001 gives nothing.
        if (value > 1000000000) return std::nullopt;
    }
    return static_cast<int>(value);
}

bool SizeReconciler::isUnitSizeOptionGroup(const std::vector<std::string>& names) {
    // A single counted name offers no choice of size.
    if (names.size() < 2) return false;
    for (const auto& n : names)
        if (!parseModelCountFromName(n)) return false;
    return true;
}

bool SizeReconciler::isConstraintTargetingModifier(std::string_view type, std::string_view field,
                                                   const std::function<bool(std::string_view)>& isCostTypeId) {
    // Works by elimination: a set, increment or decrement whose field is neither a known property
    // nor a cost type is taken to name a constraint id.
    if (type != "set" && type != "increment" && type != "decrement") return false;
    for (std::string_view f : {"category", "hidden", "name", "selections", "forces", "error"})
        if (field == f) return false;
    if (field == PointsCost::defaultTypeId) return false;
    // An empty isCostTypeId is allowed and skips this test.
    if (isCostTypeId && isCostTypeId(field)) return false;
    return true;
}

bool SizeReconciler::usesRepeats(const std::vector<Modifier>& modifiers) {
    for (const auto& m : modifiers)
        if (!m.repeats.empty()) return true;
    return false;
}

}  // namespace tallyhorn
