/*
 * Writes a list as the XML text of a roster file in one depth-first walk: the roster's own
 * attributes, its cost totals and limits, then the forces with their selections and categories.
 * The write helpers share one RosterXmlWriter and close what they open, since a missing endElement
 * would nest all that follows too deep. Attributes are set right after startElement, ahead of text
 * and child elements, because XML holds them in the start tag. Costs arrive already multiplied
 * from RosterCosts and are written as they come.
 */
#include "core/export/roster_file_writer.h"

#include <algorithm>
#include <string_view>

#include <fmt/format.h>

#include "core/export/roster_costs.h"
#include "core/export/roster_json.h"
#include "core/roster/army_list.h"
#include "core/roster/roster_xml_writer.h"
#include "core/roster/selection.h"

namespace tallyhorn {
namespace {

// Revisions are whole numbers in the format; anything else is left out rather than written wrong.
bool isRevision(std::string_view text) {
    // The empty test is needed because all_of is true for an empty range. "12" passes; "1.2", "-1"
    // and " 3" do not.
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

void optionalRevision(RosterXmlWriter& w, std::string_view name, std::string_view value) {
    if (isRevision(value)) w.attribute(name, value);
}

// The three kinds the format knows; a selection of no known kind is an upgrade.
std::string_view selectionKind(std::string_view type) {
    return type == "unit" || type == "model" ? type : std::string_view("upgrade");
}

// Writes the "costs" element even for an empty vector, unlike writeRules and writeProfiles, which
// then write nothing.
void writeCosts(RosterXmlWriter& w, const std::vector<Cost>& costs) {
    w.startElement("costs");
    for (const auto& c : costs) {
        w.startElement("cost");
        w.attribute("name", c.name);
        w.attribute("typeId", c.typeId);
        w.attribute("value", c.value);
        w.endElement();
    }
    w.endElement();
}

// Would write an empty "categories" element for an empty vector, so both callers test for that
// first.
void writeCategories(RosterXmlWriter& w, const std::vector<Category>& categories) {
    w.startElement("categories");
    for (const auto& c : categories) {
        w.startElement("category");
        w.attribute("id", c.id);
        w.attribute("name", c.name);
        w.attribute("entryId", c.entryId);
        w.attribute("primary", c.primary ? "true" : "false");
        w.endElement();
    }
    w.endElement();
}

void writeRules(RosterXmlWriter& w, const SharedList<Rule>& rules) {
    if (rules.empty()) return;
    w.startElement("rules");
    for (const auto& r : rules) {
        w.startElement("rule");
        w.attribute("id", r.id);
        w.attribute("name", r.name);
        w.attribute("hidden", r.hidden ? "true" : "false");
        w.startElement("description");
        w.text(r.description);
        w.endElement();
        w.endElement();
    }
    w.endElement();
}

void writeProfiles(RosterXmlWriter& w, const std::vector<Profile>& profiles) {
    if (profiles.empty()) return;
    w.startElement("profiles");
    for (const auto& p : profiles) {
        w.startElement("profile");
        w.attribute("id", p.id);
        w.attribute("name", p.name);
        w.attribute("hidden", p.hidden ? "true" : "false");
        w.attribute("typeId", p.typeId);
        w.attribute("typeName", p.typeName);
        // The wrapper is written even when the profile has no characteristics; each value is the
        // element's text, not an attribute.
        w.startElement("characteristics");
        for (const auto& c : p.characteristics) {
            w.startElement("characteristic");
            w.attribute("name", c.name);
            w.attribute("typeId", c.typeId);
            w.text(c.value);
            w.endElement();
        }
        w.endElement();
        w.endElement();
    }
    w.endElement();
}

// Calls itself for the children, which land in a nested "selections" element. The cost lines cover
// this selection alone, so a reader adding up the subtree counts each once: a unit of number 1 at
// 100 with a child of number 5 at 3 writes 100 and 15, in all 115.
void writeSelection(RosterXmlWriter& w, const Selection& s) {
    w.startElement("selection");
    w.attribute("id", s.id);
    w.attribute("name", s.name);
    w.attribute("entryId", s.entryId);
    if (!s.entryGroupId.empty()) w.attribute("entryGroupId", s.entryGroupId);
    // A negative number is written as 0. RosterCosts counts a number below 2 once, so a selection
    // of number 0 at 20 still writes a cost of 20.
    w.attribute("number", fmt::format("{}", std::max<std::int64_t>(s.number, 0)));
    w.attribute("type", selectionKind(s.type));
    if (s.notes && !s.notes->empty()) {
        w.startElement("customNotes");
        w.text(*s.notes);
        w.endElement();
    }
    writeRules(w, s.rules);
    if (s.profiles) writeProfiles(w, *s.profiles);
    if (!s.children().empty()) {
        w.startElement("selections");
        for (const auto& child : s.children()) writeSelection(w, *child);
        w.endElement();
    }
    writeCosts(w, RosterCosts::ofSelection(s));
    if (s.categories && !s.categories->empty()) writeCategories(w, *s.categories);
    w.endElement();
}

}  // namespace

std::string RosterFileWriter::generateXml(const ArmyList& list, const GameSystemFile& gameSystem) {
    RosterXmlWriter w;
    w.startElement("roster");
    w.attribute("id", list.id);
    w.attribute("name", list.name);
    if (!list.battleScribeVersion.empty()) w.attribute("battleScribeVersion", list.battleScribeVersion);
    // Each field falls back by itself: a gameSystem with only its id set gives the id, while name
    // and revision come from the list.
    w.attribute("gameSystemId", gameSystem.id.empty() ? list.gameSystemId : gameSystem.id);
    const std::string& systemName = gameSystem.name.empty() ? list.gameSystemName : gameSystem.name;
    if (!systemName.empty()) w.attribute("gameSystemName", systemName);
    // The source is chosen by emptiness alone and checked afterwards, so a filled but non-numeric
    // revision leaves the attribute out.
    optionalRevision(w, "gameSystemRevision", gameSystem.revision.empty() ? list.gameSystemRevision : gameSystem.revision);
    w.attribute("xmlns", RosterJson::kNamespace);

    writeCosts(w, RosterCosts::rosterTotals(list));
    if (!list.costLimits.empty()) {
        w.startElement("costLimits");
        for (const auto& limit : list.costLimits) {
            w.startElement("costLimit");
            w.attribute("name", limit.name);
            w.attribute("typeId", limit.id);
            w.attribute("value", limit.value);
            w.endElement();
        }
        w.endElement();
    }
    w.startElement("forces");
    for (const auto& force : list.forces()) {
        w.startElement("force");
        w.attribute("id", force->id);
        w.attribute("name", force->name);
        // A force made here carries its entry's id; one read from a file keeps the entry it named.
        w.attribute("entryId", force->entryId.empty() ? force->id : force->entryId);
        w.attribute("catalogueId", force->catalogueId);
        optionalRevision(w, "catalogueRevision", force->catalogueRevision);
        if (!force->catalogueName.empty()) w.attribute("catalogueName", force->catalogueName);
        // Written even when the force has no selections, just as "forces" is for a list without
        // forces.
        w.startElement("selections");
        for (const auto& s : force->selections) writeSelection(w, *s);
        w.endElement();
        if (!force->categories.empty()) writeCategories(w, force->categories);
        w.endElement();
    }
    w.endElement();
    w.endElement();
    return w.take();
}

}  // namespace tallyhorn
