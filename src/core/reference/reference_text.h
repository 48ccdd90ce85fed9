#pragma once

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace tallyhorn {

// Plain display text from a reference text: HTML tags, entities, written-out escapes and "*"
// emphasis resolved; with `keepBold` bold, strong and underline tags become "**". Absent gives "".
std::string cleanReferenceText(std::optional<std::string_view> text, bool keepBold = false);

// An order-free comparison key of a detachment name: parenthesised and comma-separated parts
// sorted, one plural "s" per word dropped, blanks and punctuation removed. Never shown.
std::string normalizeDetachmentName(std::optional<std::string_view> name);

// The display name of a weapon profile row: its cleaned "name", with the cleaned
// "hunterProfileKeyword" in parentheses when there is one.
std::string referenceWeaponProfileName(const nlohmann::ordered_json& row);

// Text order of the reference: by UTF-16 code units, case-sensitive.
bool referenceTextLess(const std::string& a, const std::string& b);

// The text in lower case (full Unicode simple mapping), as the reference compares names.
std::string referenceLowerCase(std::string_view text);

// Runs of three or more line feeds become two.
std::string collapseLineBreaks(std::string_view text);

}  // namespace tallyhorn
