/*
 * Walks a parsed message and returns the reason for the first bound it breaks, or nothing when it
 * fits. refusal goes through the top-level members and hands each to memberRefusal, which treats
 * "list" and "turn" specially and leaves the rest to the recursive boundsRefusal. No state is kept
 * between calls.
 */
#include "core/games/live_frame_bounds.h"

#include <nlohmann/json.hpp>

namespace tallyhorn {

using Json = nlohmann::ordered_json;

namespace {

// The first place under `value` that passes a bound, named by its key path.
std::optional<std::string> boundsRefusal(const Json& value, const std::string& path, std::size_t depth) {
    // Checked before descending, so the recursion ends one level past maxDepth however deep the
    // value goes.
    if (depth > LiveFrameBounds::maxDepth) return path + " is nested too deeply";
    if (value.is_string()) {
        if (value.get_ref<const std::string&>().size() > LiveFrameBounds::maxTextBytes) return path + " is a text too long";
        return std::nullopt;
    }
    if (value.is_array()) {
        if (value.size() > LiveFrameBounds::maxListEntries)
            return path + " holds " + std::to_string(value.size()) + " entries";
        for (const Json& entry : value)
            if (auto why = boundsRefusal(entry, path + "[]", depth + 1)) return why;
        return std::nullopt;
    }
    if (value.is_object()) {
        if (value.size() > LiveFrameBounds::maxListEntries) return path + " holds " + std::to_string(value.size()) + " keys";
        for (auto it = value.begin(); it != value.end(); ++it) {
            if (it.key().size() > LiveFrameBounds::maxTextBytes) return path + " has a key too long";
            // Keys are cut to 32 bytes in the path; with the depth limit this keeps the reason
            // short even when keys are near maxTextBytes.
            if (auto why = boundsRefusal(it.value(), path + "." + it.key().substr(0, 32), depth + 1)) return why;
        }
    }
    // Numbers, booleans and null have no size to bound and pass.
    return std::nullopt;
}

}  // namespace

std::optional<std::string> LiveFrameBounds::memberRefusal(const std::string& key, const Json& value) {
    if (key == "list" && value.is_object()) {
        // The list payload has its own cap in its codec; its other keys are bounded as usual.
        for (auto inner = value.begin(); inner != value.end(); ++inner) {
            // Only a text "z" is exempt; any other type under that key is bounded like its
            // neighbours.
            if (inner.key() == "z" && inner.value().is_string()) continue;
            // Starts at depth 2, since "list" itself is level 1.
            if (auto why = boundsRefusal(inner.value(), "list." + inner.key().substr(0, 32), 2)) return why;
        }
        return std::nullopt;
    }
    if (key == "turn" && value.is_object()) {
        // A tighter limit than maxListEntries: 11 visited keys are refused here, while 10 go on to
        // the general check below.
        auto visited = value.find("visited");
        if (visited != value.end() && visited->is_array() && visited->size() > maxVisitedTurns)
            return "turn.visited holds " + std::to_string(visited->size()) + " keys";
    }
    return boundsRefusal(value, key.substr(0, 32), 1);
}

std::optional<std::string> LiveFrameBounds::refusal(const Json& message) {
    if (!message.is_object()) return std::nullopt;
    for (auto it = message.begin(); it != message.end(); ++it)
        if (auto why = memberRefusal(it.key(), it.value())) return why;
    return std::nullopt;
}

}  // namespace tallyhorn
