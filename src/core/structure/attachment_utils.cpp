/*
 * Works on the links that top-level selections hold as the id of another selection, one force at a
 * time. One function shortens chains of links in place; the other gathers the linked units into
 * sorted groups for display. The groups hold plain pointers into the list, so they are good only
 * while its selections live.
 */
#include "core/structure/attachment_utils.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "core/roster/army_list.h"
#include "core/roster/force.h"
#include "core/roster/selection.h"

namespace tallyhorn {

bool AttachmentUtils::flattenAttachmentChains(ArmyList& list, const std::function<void(const Selection&)>& beforeWrite) {
    bool changed = false;
    for (const auto& force : list.forces()) {
        // Asked on every update: a force without a chain (no unit attached to a unit that is
        // attached itself) costs no index of all its ids, only one of its attached units.
        std::unordered_set<std::string_view> attachedIds;
        // The views point into the selections' own ids, which stay unchanged here: only `attached`
        // is written.
        for (const auto& s : force->selections)
            if (s->attached && !s->attached->empty()) attachedIds.insert(s->id);
        if (std::none_of(force->selections.begin(), force->selections.end(), [&](const auto& s) {
                return s->attached && !s->attached->empty() && attachedIds.count(*s->attached);
            }))
            continue;
        std::unordered_map<std::string, Selection*> byId;
        for (const auto& s : force->selections) byId[s->id] = s.get();
        for (const auto& s : force->selections) {
            if (!s->attached || s->attached->empty()) continue;
            const std::string start = *s->attached;
            // Starts with the unit's own id, so that a chain leading back to the unit ends the
            // walk.
            std::unordered_set<std::string> visited{s->id};
            std::string cur = start;
            // Follows the links until a selection that is not attached or an id that is not in the
            // force. With A attached to B and B to C, the walk for A starts at B and ends at C.
            while (true) {
                auto it = byId.find(cur);
                if (it == byId.end() || !it->second->attached || it->second->attached->empty()) break;
                if (!visited.insert(cur).second) break;  // a cycle
                cur = *it->second->attached;
            }
            // The link already names the end of its chain, so nothing is written or reported as
            // changed.
            if (cur == start) continue;
            // Refuses an end that is missing or was already passed. With A on B and B on A, the
            // walk for A comes back to A, which is in `visited`, so the link stays; with B on an
            // unknown id, A stays on B.
            if (byId.count(cur) && !visited.count(cur)) {
                if (beforeWrite) beforeWrite(*s);
                s->attached = cur;
                changed = true;
            }
        }
    }
    return changed;
}

std::vector<std::vector<const Selection*>> AttachmentUtils::computeAttachmentGroups(
    const ArmyList& list, const std::function<bool(const Selection&)>& keep) {
    std::vector<std::vector<const Selection*>> groups;
    for (const auto& force : list.forces()) {
        // Pairs in order of first appearance, so that groups with equal combined names end up in a
        // predictable order after the stable sort.
        std::vector<std::pair<std::string, std::vector<const Selection*>>> byTarget;
        for (const auto& s : force->selections) {
            if (!s->attached || s->attached->empty() || !keep(*s)) continue;
            auto it = std::find_if(byTarget.begin(), byTarget.end(), [&](const auto& p) { return p.first == *s->attached; });
            if (it == byTarget.end()) {
                byTarget.emplace_back(*s->attached, std::vector<const Selection*>{});
                it = byTarget.end() - 1;
            }
            it->second.push_back(s.get());
        }
        for (auto& [target, attached] : byTarget) {
            const Selection* bodyguard = nullptr;
            for (const auto& s : force->selections)
                if (s->id == target) {
                    bodyguard = s.get();
                    break;
                }
            // Without an accepted bodyguard the whole group is dropped, even when `keep` accepted
            // the attached units.
            if (!bodyguard || !keep(*bodyguard)) continue;
            std::stable_sort(attached.begin(), attached.end(),
                             [](const Selection* a, const Selection* b) { return a->name < b->name; });
            // Added after the sort so that the bodyguard comes last whatever its name.
            attached.push_back(bodyguard);
            groups.push_back(std::move(attached));
        }
    }
    // Orders the groups of all forces together, not force by force; the bodyguard's name counts as
    // the last part of the text compared.
    std::stable_sort(groups.begin(), groups.end(), [](const auto& a, const auto& b) {
        return attachedUnitsCombinedName(a) < attachedUnitsCombinedName(b);
    });
    return groups;
}

std::string AttachmentUtils::attachedUnitsCombinedName(const std::vector<const Selection*>& units) {
    std::string out;
    for (std::size_t i = 0; i < units.size(); ++i) {
        if (i) out += " + ";
        out += units[i]->name;
    }
    return out;
}

}  // namespace tallyhorn
