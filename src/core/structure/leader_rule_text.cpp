#include "core/structure/leader_rule_text.h"

#include "core/gamedata/profile.h"
#include "core/roster/selection.h"

#include <cctype>

namespace tallyhorn {
namespace {

std::string lowered(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Without blanks, tabs, carriage returns and no-break spaces at either end.
std::string trimmed(std::string text) {
    static const std::string noBreak = "\u00A0";
    for (bool changed = true; changed;) {
        changed = false;
        while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\r')) text.erase(0, 1), changed = true;
        while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.pop_back(), changed = true;
        if (text.rfind(noBreak, 0) == 0) text.erase(0, noBreak.size()), changed = true;
        if (text.size() >= noBreak.size() && text.compare(text.size() - noBreak.size(), noBreak.size(), noBreak) == 0)
            text.resize(text.size() - noBreak.size()), changed = true;
    }
    return text;
}

// The text after a leading bullet, or none when the line has none.
std::optional<std::string> bulleted(const std::string& line) {
    static const char* const bullets[] = {"\u25A0", "\u2022", "-", "*"};
    for (const char* bullet : bullets) {
        const std::string b(bullet);
        // "**Name**" is bold markup, not a bullet.
        if (line.rfind(b, 0) == 0 && !(b == "*" && line.rfind("**", 0) == 0)) return trimmed(line.substr(b.size()));
    }
    return std::nullopt;
}

// The name without markup, blanks collapsed.
std::string plain(const std::string& name) {
    std::string out;
    bool blank = false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        // Bold (**), keyword (^^) and emphasis (*) markup of the rule texts.
        if (c == '*' || c == '^') continue;
        if (std::isspace(static_cast<unsigned char>(c))) {
            blank = !out.empty();
            continue;
        }
        if (blank) out += ' ';
        blank = false;
        out += c;
    }
    return out;
}

}  // namespace

std::string LeaderRuleText::comparable(const std::string& name) { return lowered(plain(name)); }

std::optional<std::vector<std::string>> LeaderRuleText::listedUnitNames(const std::string& description) {
    const std::string lower = lowered(description);
    std::size_t at = lower.find("attached to the following unit");
    if (at == std::string::npos) return std::nullopt;
    at = description.find(':', at);
    if (at == std::string::npos) return std::nullopt;
    std::vector<std::string> names;
    // The list starts on the line after the colon (the rest of that line is blank, often a
    // no-break space).
    std::size_t start = description.find('\n', at);
    if (start == std::string::npos) return std::nullopt;
    ++start;
    while (start <= description.size()) {
        std::size_t end = description.find('\n', start);
        if (end == std::string::npos) end = description.size();
        const std::string line = trimmed(description.substr(start, end - start));
        start = end + 1;
        if (line.empty()) continue;
        const auto item = bulleted(line);
        // The list ends at the first line that is no bullet (a note on how to attach follows).
        if (!item) break;
        if (std::string name = plain(*item); !name.empty()) names.push_back(std::move(name));
    }
    if (names.empty()) return std::nullopt;
    return names;
}

std::optional<std::vector<std::string>> LeaderRuleText::attachableUnitNames(const Selection& leader) {
    if (!leader.profiles) return std::nullopt;
    for (const Profile& profile : *leader.profiles) {
        if (profile.name != "Leader") continue;
        for (const auto& characteristic : profile.characteristics)
            if (lowered(characteristic.name) == "description")
                if (auto names = listedUnitNames(characteristic.value)) return names;
    }
    return std::nullopt;
}

}  // namespace tallyhorn
