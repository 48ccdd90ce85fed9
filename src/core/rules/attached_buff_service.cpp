#include "core/rules/attached_buff_service.h"

#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "core/roster/army_list.h"
#include "core/roster/force.h"
#include "core/roster/selection.h"

namespace tallyhorn {

std::vector<const Selection*> AttachedBuffService::attachmentPartners(const ArmyList& list, const Selection& selection) {
    std::vector<const Selection*> out;
    const std::string attached = selection.attached.value_or("");
    for (const auto& force : list.forces()) {
        for (const auto& top : force->selections) {
            if (top.get() == &selection || top->id == selection.id) continue;
            const bool target = !attached.empty() && top->id == attached;
            const bool attachedHere = top->attached && !top->attached->empty() && *top->attached == selection.id;
            if (target || attachedHere) out.push_back(top.get());
        }
    }
    return out;
}

std::vector<const Selection*> AttachedBuffService::attachmentGroupMembers(const ArmyList& list,
                                                                          const Selection& selection) {
    std::unordered_map<std::string_view, const Selection*> byId;
    std::vector<const Selection*> all;
    for (const auto& force : list.forces())
        for (const auto& top : force->selections) {
            byId[top->id] = top.get();
            all.push_back(top.get());
        }
    // Undirected links; each id's neighbours in insertion order, without repeats.
    std::unordered_map<std::string_view, std::vector<std::string_view>> neighbours;
    auto link = [&](std::string_view a, std::string_view b) {
        auto& n = neighbours[a];
        for (auto x : n)
            if (x == b) return;
        n.push_back(b);
    };
    for (const Selection* s : all) {
        if (!s->attached || s->attached->empty() || !byId.count(*s->attached)) continue;
        link(s->id, *s->attached);
        link(*s->attached, s->id);
    }
    std::vector<const Selection*> out;
    std::unordered_set<std::string_view> visited{selection.id};
    std::vector<std::string_view> stack{selection.id};
    while (!stack.empty()) {
        auto id = stack.back();
        stack.pop_back();
        auto it = neighbours.find(id);
        if (it == neighbours.end()) continue;
        for (auto next : it->second) {
            if (!visited.insert(next).second) continue;
            out.push_back(byId[next]);
            stack.push_back(next);
        }
    }
    return out;
}

}  // namespace tallyhorn
