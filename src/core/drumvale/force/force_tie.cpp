/*
 * Turns a tie into the text of a list attribute and back. Reading is all or nothing: a missing or
 * mistyped key, or a base the payload reader refuses, gives no tie instead of a half-filled one.
 */
#include "core/drumvale/force/force_tie.h"

#include <nlohmann/json.hpp>

namespace tallyhorn {

std::optional<DruForceTie> DruForceTie::tryRead(const std::optional<std::string>& text) {
    if (!text || text->empty()) return std::nullopt;
    // With exceptions turned off, malformed text gives a discarded value, which is not an object
    // and so fails the next check.
    const nlohmann::json value = nlohmann::json::parse(*text, nullptr, false);
    if (!value.is_object()) return std::nullopt;
    const auto id = value.find("id");
    const auto version = value.find("version");
    const auto account = value.find("account");
    const auto base = value.find("base");
    if (id == value.end() || !id->is_string() || id->get<std::string>().empty()) return std::nullopt;
    // 1.5 is a number but no version; 2.0 as written by some encoders is refused alike.
    if (version == value.end() || !version->is_number_integer()) return std::nullopt;
    if (account == value.end() || !account->is_string()) return std::nullopt;
    if (base == value.end()) return std::nullopt;
    DruForceCodeRead read = readDruForcePayload(*base);
    if (!read.payload) return std::nullopt;
    return DruForceTie{id->get<std::string>(), version->get<std::int64_t>(), std::move(*read.payload), account->get<std::string>()};
}

std::string DruForceTie::toAttribute() const {
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["id"] = id;
    out["version"] = version;
    out["account"] = account;
    out["base"] = base.toJson();
    // The replace handler writes invalid UTF-8, say in a list's name, as the replacement
    // character; the default handler would throw and the tie could not be written.
    return out.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

DruForceTie DruForceTie::copyWith(std::optional<std::int64_t> newVersion, std::optional<DruForcePayload> newBase) const {
    DruForceTie copy = *this;
    if (newVersion) copy.version = *newVersion;
    if (newBase) copy.base = std::move(*newBase);
    return copy;
}

}  // namespace tallyhorn
