/*
 * Reads the step number at the head of a rule title, keeps the containers whose number falls in
 * the checklist's range, and puts a new number in front of a title for display.
 */
#include "core/games/setup_guide_steps.h"

#include <algorithm>
#include <cctype>

namespace tallyhorn {
namespace {

// The cast matters: std::isspace is undefined for a negative char, which bytes of non-ASCII text
// can be.
bool isBlank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::optional<int> SetupGuideSteps::leadingNumber(const std::string& title) {
    std::size_t i = 0;
    while (i < title.size() && isBlank(title[i])) ++i;
    const std::size_t start = i;
    while (i < title.size() && isDigit(title[i])) ++i;
    if (i == start || i >= title.size() || title[i] != '.') return std::nullopt;
    // Long runs of digits are no step number; stop before they overflow.
    std::size_t first = start;
    while (first + 1 < i && title[first] == '0') ++first;
    // Leading zeros are skipped first, so "0000005." gives 5, while seven significant digits give
    // none. At most six digits reach std::stoi, which therefore cannot throw.
    if (i - first > 6) return std::nullopt;
    return std::stoi(title.substr(first, i - first));
}

std::vector<RuleContainer> SetupGuideSteps::filter(const std::vector<RuleContainer>& containers) {
    std::vector<RuleContainer> out;
    for (const RuleContainer& c : containers) {
        const auto n = leadingNumber(c.title);
        if (n && *n >= firstKept && *n <= lastKept) out.push_back(c);
    }
    return out;
}

bool SetupGuideSteps::isMissionSequence(const std::string& sectionName) {
    std::string lower = sectionName;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower.find("mission sequence") != std::string::npos;
}

std::string SetupGuideSteps::heading(int number, const std::string& title) {
    std::string rest = title;
    std::size_t i = 0;
    while (i < title.size() && isBlank(title[i])) ++i;
    std::size_t j = i;
    while (j < title.size() && isDigit(title[j])) ++j;
    // Without digits and a full stop the title stays whole: with number 3, "7. Deploy" becomes "3.
    // Deploy", but "7 Deploy" becomes "3. 7 Deploy".
    if (j > i && j < title.size() && title[j] == '.') {
        ++j;
        while (j < title.size() && isBlank(title[j])) ++j;
        rest = title.substr(j);
    }
    return std::to_string(number) + ". " + rest;
}

}  // namespace tallyhorn
