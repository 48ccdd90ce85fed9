/*
 * Builds light markup from component rows and behaviour types for army rules and rule books. The
 * caller gathers row pointers and sorts them, numbered first or strictly; then each row becomes a
 * piece of text and the pieces are joined in the order given. The functions keep no state between
 * calls, and the pointers refer to rows held by the tables.
 */
#include "core/reference/reference_components.h"

#include "core/reference/reference_text.h"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>
#include <stdexcept>

namespace tallyhorn::reference_components {

namespace rows = reference_rows;

// An absent type matches none of these, so army rules leave such a row out, whereas
// containerComponentText treats it as plain text.
bool isArmyRuleComponentType(const std::optional<std::string>& type) {
    return type == "text" || type == "header" || type == "accordion" || type == "image" || type == "triggerEffectAccordion";
}

// Rows without a number compare as equal, so the stable sort keeps their order: 3, absent, 1
// become 1, 3, absent. A number stored as text counts as no number.
void sortNumberedFirst(RowList& list) {
    std::stable_sort(list.begin(), list.end(), [](const ReferenceJson* a, const ReferenceJson* b) {
        const ReferenceJson& x = rows::value(*a, "displayOrder");
        const ReferenceJson& y = rows::value(*b, "displayOrder");
        if (x.is_number() && y.is_number()) return x.get<double>() < y.get<double>();
        return x.is_number() && !y.is_number();
    });
}

// Truncation goes toward zero, so 2.9 gives 2 and -1.5 gives -1.
std::int64_t strictDisplayOrder(const ReferenceJson& row) {
    const ReferenceJson& v = rows::value(row, "displayOrder");
    if (v.is_null()) return 0;
    if (!v.is_number()) throw std::runtime_error("displayOrder is not a number: " + v.dump());
    return static_cast<std::int64_t>(std::trunc(v.get<double>()));
}

void sortByStrictOrder(RowList& list) {
    std::vector<std::pair<std::int64_t, const ReferenceJson*>> keyed;
    keyed.reserve(list.size());
    // Reading all keys before the sort means a bad displayOrder throws while the list is still
    // untouched.
    for (const ReferenceJson* row : list) keyed.emplace_back(strictDisplayOrder(*row), row);
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (std::size_t k = 0; k < list.size(); ++k) list[k] = keyed[k].second;
}

std::string armyComponentText(const ReferenceJson& part) {
    auto column = [&](const char* name) { return cleanReferenceText(rows::text(part, name)); };
    const std::string type = rows::text(part, "type").value_or("");
    std::string text;
    if (type == "header") {
        // No line feed at the end, unlike plain text, so the next component follows directly below
        // the header instead of after a blank line.
        text = "**" + column("textContent") + "**";
    } else if (type == "accordion") {
        const std::string title = column("title"), subtitle = column("subtitle"), body = column("textContent");
        if (!title.empty()) text += "**" + title + "**\n";
        if (!subtitle.empty()) text += "_" + subtitle + "_\n";
        if (!body.empty()) text += body + "\n";
    } else if (type == "triggerEffectAccordion") {
        const std::string title = column("title"), trigger = column("trigger"), effect = column("effect");
        if (!title.empty()) text += "**" + title + "**\n";
        if (!trigger.empty()) text += "**Trigger:** " + trigger + "\n";
        if (!effect.empty()) text += "**Effect:** " + effect + "\n";
    } else if (type == "image") {
        text = column("altText") + "\n";
    } else {
        text = column("textContent") + "\n";
    }
    return text;
}

// Texts that end in a line feed come out a blank line apart, because the separator adds a second
// one. An empty text is skipped before its separator is added, so it leaves no gap.
std::string joinComponentTexts(const std::vector<std::string>& texts) {
    std::string joined;
    bool first = true;
    for (const std::string& t : texts) {
        if (t.empty()) continue;
        if (!first) joined += "\n";
        joined += t;
        first = false;
    }
    std::string out = collapseLineBreaks(joined);
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

std::string buildDescriptionFromComponents(const RowList& components) {
    std::vector<std::string> texts;
    texts.reserve(components.size());
    for (const ReferenceJson* c : components) texts.push_back(armyComponentText(*c));
    return joinComponentTexts(texts);
}

std::string behaviourTypeDescription(const ReferenceJson& tables, const std::optional<std::string>& id) {
    // Needed because an absent id would equal that of a row without one.
    if (!id) return {};
    // The order here is the order of the output; an empty column leaves out its label too.
    static const std::pair<const char*, const char*> fields[] = {
        {"eligibleIf", "Eligible if"},         {"setupDistance", "Set-up distance"},
        {"maximumDistance", "Maximum distance"}, {"effect", "Effect"},
        {"beforeMoving", "Before moving"},     {"whileMoving", "While moving"},
        {"afterMoving", "After moving"},       {"beforeShooting", "Before shooting"},
        {"whileShooting", "While shooting"},   {"afterShooting", "After shooting"},
        {"beforeFighting", "Before fighting"}, {"whileFighting", "While fighting"},
        {"afterFighting", "After fighting"},
    };
    for (const auto& row : rows::table(tables, "behaviour_type")) {
        if (rows::text(row, "id") != id) continue;
        std::string out;
        for (const auto& [column, label] : fields) {
            const std::string value = cleanReferenceText(rows::text(row, column));
            if (value.empty()) continue;
            if (!out.empty()) out += "\n\n";
            out += std::string("**") + label + ":** " + value;
        }
        return out;
    }
    return {};
}

}  // namespace tallyhorn::reference_components
