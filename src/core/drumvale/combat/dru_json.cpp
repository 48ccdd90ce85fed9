/*
 * Looks up and converts JSON values so that a missing member travels as a null pointer. Both
 * readers accept that null, so a lookup can be passed straight into a read without a check in
 * between.
 */
#include "core/drumvale/combat/dru_json.h"

#include <climits>

namespace tallyhorn {

const DruJson::Value* DruJson::member(const Value& object, const char* key) {
    if (!object.is_object()) return nullptr;
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

std::optional<int> DruJson::integer(const Value* value) {
    if (!value || !value->is_number_integer()) return std::nullopt;
    // Unsigned values are tested on their own: one beyond the signed 64-bit range could come out
    // negative in the signed read below and pass as a small number.
    if (value->is_number_unsigned()) {
        const auto u = value->get<unsigned long long>();
        if (u > static_cast<unsigned long long>(INT_MAX)) return std::nullopt;
        return static_cast<int>(u);
    }
    const auto wide = value->get<long long>();
    if (wide < INT_MIN || wide > INT_MAX) return std::nullopt;
    return static_cast<int>(wide);
}

std::string DruJson::text(const Value* value) {
    if (!value || value->is_null()) return {};
    if (value->is_string()) return value->get<std::string>();
    return value->dump();
}

}  // namespace tallyhorn
