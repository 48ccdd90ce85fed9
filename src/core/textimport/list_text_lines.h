#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tallyhorn::listtext {

// Small text steps the list-text readers share.

// The text trimmed of the white-space set TextUtils::trim uses, as a new string.
std::string trimmed(std::string_view text);
// The text without trailing white space.
std::string rightTrimmed(std::string_view text);
// The text split at "\r\n", "\r" or "\n".
std::vector<std::string> splitAtLineBreaks(std::string_view text);
// The text with every U+FEFF removed.
std::string withoutByteOrderMarks(std::string_view text);
// The text split at every occurrence of the separator (all pieces kept).
std::vector<std::string> splitOn(std::string_view text, std::string_view separator);
// The parts joined by the separator.
std::string join(const std::vector<std::string>& parts, std::string_view separator);
// The text in lower case (Unicode simple mapping).
std::string lower(std::string_view text);
// The text in double quotes, as warnings name what they could not read.
std::string quoted(std::string_view text);
// The digits of the text with every "," removed, read as an integer; -1 when that fails.
long long digitsWithoutCommas(std::string_view text);
// The words that join two detachment names on one line in the languages the official app
// writes ("X and Y", "X und Y", "X y Y", "X et Y"), and the ampersand players write by hand,
// spaces included.
const std::vector<std::string_view>& detachmentConnectors();

}  // namespace tallyhorn::listtext
