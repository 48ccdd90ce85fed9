// Planning one pass over one imported unit: which lines name models and which wargear, the
// counts they set, the options that carry the wargear, and the removal of what the text did not
// ask for. Planning never changes the roster.
#include <algorithm>
#include <map>
#include <optional>
#include <set>

#include <chrono>

#include "core/roster/child_selection_ops.h"
#include "core/roster/selection.h"
#include "core/rules/rules_state.h"
#include "core/textimport/import_name_matcher.h"
#include "core/textimport/unit_convergence.h"

namespace tallyhorn {

namespace {

std::string ownIdOf(std::string_view entryId) {
    const auto at = entryId.rfind("::");
    return std::string(at == std::string_view::npos ? entryId : entryId.substr(at + 2));
}

std::string firstSegment(std::string_view path) {
    while (path.starts_with("::")) path.remove_prefix(2);
    const auto at = path.find("::");
    return std::string(at == std::string_view::npos ? path : path.substr(0, at));
}

}  // namespace

// The working values of one planning pass.
struct UnitConvergence::Pass {
    Pass(UnitConvergence& self, UnitPlan& plan, Selection& unit, const UnitRecipe& recipe, bool quiet,
         const SelectionEntry& unitEntry)
        : self(self), plan(plan), unit(unit), recipe(recipe), quiet(quiet), unitEntry(unitEntry),
          all(self.candidatesOf(unitEntry)), target(&unit) {}

    UnitConvergence& self;
    UnitPlan& plan;
    Selection& unit;
    const UnitRecipe& recipe;
    bool quiet;
    SelectionEntry unitEntry;
    std::vector<EntryCandidate> all;
    std::vector<EntryCandidate> models;
    Selection* target;
    std::vector<ItemGroupRecipe> lines;
    OrderedTexts namedModelIds;
    std::set<std::string> modelIds;
    const EntryCandidate* currentModel = nullptr;
    EntryCandidate currentModelStore;
    Selection* currentModelSelection = nullptr;
    std::map<std::string, std::vector<EntryCandidate>> gearCache;
    std::map<std::string, std::int64_t> modelLineCounts;  // per model id, the counts its lines stated

    const std::vector<EntryCandidate>& gearCandidatesFor(const SelectionEntry& entry) {
        auto it = gearCache.find(entry.id);
        if (it == gearCache.end()) it = gearCache.emplace(entry.id, self.candidatesOf(entry)).first;
        return it->second;
    }

    int score(std::string_view a, std::string_view b) {
        ++self.matcherCalls_;
        return ImportNameMatcher::score(a, b);
    }
    template <typename T, typename Key>
    auto best(std::string_view query, const std::vector<T>& candidates, Key key, int minScore) {
        self.matcherCalls_ += static_cast<std::int64_t>(candidates.size());
        return ImportNameMatcher::bestMatch(query, candidates, key, minScore);
    }
    static const std::string& nameOf(const EntryCandidate& c) { return c.entry.name; }

    // Word tokens of a name, each normalised.
    static std::vector<std::string> tokens(std::string_view name) {
        std::vector<std::string> out;
        std::string word;
        const auto flush = [&] {
            std::string t = ImportNameMatcher::normalize(word);
            if (!t.empty() && std::find(out.begin(), out.end(), t) == out.end()) out.push_back(std::move(t));
            word.clear();
        };
        for (char ch : name) {
            if (ch == ' ' || ch == '-' || ch == ',' || ch == '/' || ch == '(' || ch == ')') flush();
            else word += ch;
        }
        flush();
        return out;
    }
    static bool tokenEq(const std::string& a, const std::string& b) {
        return a == b || ImportNameMatcher::isPluralVariant(a, b);
    }
    // Every token of a has a partner among the tokens of b.
    static bool tokenSubset(std::string_view a, std::string_view b) {
        const auto ta = tokens(a);
        const auto tb = tokens(b);
        if (ta.empty()) return false;
        return std::all_of(ta.begin(), ta.end(), [&](const std::string& t) {
            return std::any_of(tb.begin(), tb.end(), [&](const std::string& u) { return tokenEq(t, u); });
        });
    }

    bool namesUnit(const ItemRecipe& line) const { return tokenSubset(line.name, unitEntry.name); }

    std::optional<MatchOutcome<EntryCandidate>> strongModelMatch(const ItemRecipe& line) {
        auto m = best(line.name, models, nameOf, 60);
        if (!m || (m->score >= 65 && m->score < 90)) return std::nullopt;
        return m;
    }

    bool matchesAnyGearChild(const ItemRecipe& line) {
        for (const auto& model : models) {
            std::vector<EntryCandidate> gear;
            for (const auto& c : gearCandidatesFor(model.entry))
                if (c.entry.type != "model") gear.push_back(c);
            if (best(line.name, gear, nameOf, 90)) return true;
        }
        return false;
    }

    // The model options a loosely named line may mean: those whose names hold all its words;
    // with `wide`, every model not excluded when none does.
    std::vector<EntryCandidate> familyFor(const ItemRecipe& line, bool wide, const std::set<std::string>& excluded) {
        std::vector<EntryCandidate> family;
        for (const auto& m : models)
            if (!excluded.count(m.entry.id) && tokenSubset(line.name, m.entry.name)) family.push_back(m);
        if (family.empty() && wide)
            for (const auto& m : models)
                if (!excluded.count(m.entry.id)) family.push_back(m);
        return family;
    }

    bool looksLikeModelLine(const ItemRecipe& line) {
        if (models.empty() || matchesAnyGearChild(line)) return false;
        if (namesUnit(line) || strongModelMatch(line)) return true;
        return !familyFor(line, false, {}).empty();
    }

    // Up to 12 following lines, stopping before the next model-like line.
    std::vector<const ItemRecipe*> evidenceAfter(std::size_t g, std::size_t i) {
        std::vector<const ItemRecipe*> out;
        for (std::size_t group = g; group < lines.size(); ++group) {
            if (out.size() >= 12) break;
            for (std::size_t k = group == g ? i + 1 : 0; k < lines[group].items.size(); ++k) {
                const ItemRecipe& item = lines[group].items[k];
                if (looksLikeModelLine(item)) return out;
                out.push_back(&item);
            }
        }
        return out;
    }

    struct Resolution {
        EntryCandidate candidate;
        bool namesUnit = false;
    };
    std::optional<Resolution> resolveModel(const ItemRecipe& line, std::size_t g, std::size_t i,
                                           const std::set<std::string>& excluded) {
        if (matchesAnyGearChild(line)) return std::nullopt;
        const bool unitName = namesUnit(line);
        // A line that repeats the unit's name (plural aside) but is also exactly a model's name
        // means that model ("9x Khorne Berzerker" in "Khorne Berzerkers").
        if (auto strong = strongModelMatch(line); strong && (!unitName || strong->score >= 95))
            return Resolution{strong->candidate, false};
        auto family = familyFor(line, unitName, excluded);
        if (family.empty()) return std::nullopt;
        if (family.size() == 1) return Resolution{family.front(), unitName};
        // A member named exactly as the line is the one meant: the others only share its words.
        for (const auto& member : family)
            if (score(line.name, member.entry.name) >= 90) return Resolution{member, unitName};
        const auto evidence = evidenceAfter(g, i);
        std::size_t keep = 0;
        std::int64_t keptScore = -1;
        for (std::size_t k = 0; k < family.size(); ++k) {
            std::int64_t s = 0;
            for (const ItemRecipe* next : evidence) {
                if (!best(next->name, gearCandidatesFor(family[k].entry), nameOf, 65)) continue;
                if (next->count == line.count && score(next->name, family[k].entry.name) >= 65) s += 3 * next->count;
                else s += next->count;
            }
            if (s > keptScore) {
                keep = k;
                keptScore = s;
            }
        }
        return Resolution{family[keep], unitName};
    }

    // ---- Gear ---------------------------------------------------------------------------------

    struct Match {
        std::vector<Selection*> path;  // from the unit to the match's parent
        Selection* selection;
    };

    void collectNameMatches(Selection& from, const std::string& name, std::vector<Selection*> path,
                            std::vector<Match>& out) {
        if (path.size() > 3) return;
        for (const auto& child : from.children()) {
            if (score(name, child->name) > 89) out.push_back({path, child.get()});
            auto deeper = path;
            deeper.push_back(child.get());
            collectNameMatches(*child, name, std::move(deeper), out);
        }
    }

    void wantSelection(const Selection* parent, const Selection& s) {
        plan.want(parent, ownIdOf(s.entryId), s.entryGroupId);
    }

    void keepAggregate(const std::vector<Match>& matches) {
        for (const auto& m : matches) {
            wantSelection(m.path.back(), *m.selection);
            for (std::size_t j = 1; j < m.path.size(); ++j)
                plan.want(m.path[j - 1], ownIdOf(m.path[j]->entryId), "", "", true);
        }
    }

    std::optional<std::int64_t> maxPerParentCount(const EntryCandidate& c, const Selection& parent) {
        const std::int64_t n = std::max<std::int64_t>(parent.number, 1);
        std::optional<std::int64_t> entryLimit;
        for (const Constraint& k : c.entry.constraints)
            if (k.type == "max" && k.scope == "parent") {
                if (k.value >= 0) entryLimit = n * k.value;
                break;
            }
        std::optional<std::int64_t> groupLimit;
        if (c.groupMax) groupLimit = n * *c.groupMax;
        if (entryLimit && groupLimit) return std::min(*entryLimit, *groupLimit);
        return entryLimit ? entryLimit : groupLimit;
    }

    void addScopes(Selection& selection, Selection* owner, int depth,
                   std::vector<std::pair<Selection*, std::vector<EntryCandidate>>>& scopes,
                   const std::optional<std::string>& modelTopGroup) {
        if (depth >= 5) return;
        for (const auto& child : selection.children()) {
            const SelectionEntry* e = self.entryFor(*child);
            if (!e) continue;
            Selection* childOwner = &selection == &unit ? child.get() : owner;
            if (modelTopGroup && childOwner != currentModelSelection &&
                firstSegment(childOwner->entryGroupId) != *modelTopGroup)
                continue;
            scopes.emplace_back(child.get(), gearCandidatesFor(*e));
            addScopes(*child, childOwner, depth + 1, scopes, modelTopGroup);
        }
    }

    void planGear(const ItemRecipe& line, const ItemGroupRecipe& group) {
        (void)group;
        if (plan.consumedItems.count(&line) || plan.consumedNames.contains(ImportNameMatcher::normalize(line.name)))
            return;
        Selection* modelSelection = currentModelSelection;
        Selection* named = nullptr;
        if (modelSelection)
            for (const auto& c : modelSelection->children())
                if (score(line.name, c->name) >= 90) {
                    named = c.get();
                    break;
                }
        if (named && named->number == line.count) {
            wantSelection(modelSelection, *named);
            return;
        }

        std::vector<Match> matches;
        collectNameMatches(unit, line.name, {&unit}, matches);
        if (modelSelection) {
            std::erase_if(matches, [&](const Match& m) {
                if (m.selection == modelSelection) return false;
                if (std::find(m.path.begin(), m.path.end(), modelSelection) != m.path.end()) return false;
                const Selection* owner = m.path.size() >= 2 ? m.path[1] : m.selection;
                if (owner == modelSelection) return false;
                return modelIds.count(ownIdOf(owner->entryId)) > 0 ||
                       firstSegment(owner->entryGroupId) != firstSegment(modelSelection->entryGroupId);
            });
        }
        std::int64_t total = 0;
        for (const auto& m : matches) total += m.selection->number;
        if (!matches.empty() && total == line.count) {
            keepAggregate(matches);
            return;
        }

        std::vector<std::pair<Selection*, std::vector<EntryCandidate>>> scopes;
        std::optional<std::string> modelTopGroup;
        if (modelSelection) modelTopGroup = firstSegment(modelSelection->entryGroupId);
        if (currentModel && modelSelection) scopes.emplace_back(modelSelection, gearCandidatesFor(currentModel->entry));
        scopes.emplace_back(&unit, all);
        const std::size_t firstScopes = scopes.size();
        for (std::size_t k = 0; k < firstScopes; ++k) {
            Selection* s = scopes[k].first;
            addScopes(*s, s, 1, scopes, modelTopGroup);
        }

        struct Ranked {
            Selection* scope;
            EntryCandidate option;
            int rank;
            std::size_t index;
        };
        std::vector<Ranked> ranked;
        for (const auto& [scope, candidates] : scopes) {
            std::vector<EntryCandidate> options;
            for (const auto& c : candidates)
                if (matches.empty() || c.entry.type != "model") options.push_back(c);
            self.matcherCalls_ += static_cast<std::int64_t>(options.size());
            for (auto& m : ImportNameMatcher::allMatches(line.name, options, nameOf, 60))
                ranked.push_back({scope, std::move(m.candidate), m.score, ranked.size()});
        }
        std::stable_sort(ranked.begin(), ranked.end(), [](const Ranked& a, const Ranked& b) {
            if (a.rank != b.rank) return a.rank > b.rank;
            return a.index < b.index;
        });

        if (named) {
            wantSelection(modelSelection, *named);
            plan.actions.push_back({modelSelection, leafCandidate(*named), line.count, named});
            return;
        }
        if (matches.size() == 1 && line.count < total && (!modelSelection || matches.front().path.back() == modelSelection)) {
            keepAggregate(matches);
            plan.actions.push_back(
                {matches.front().path.back(), leafCandidate(*matches.front().selection), line.count, matches.front().selection});
            return;
        }

        std::int64_t remaining = line.count - total;
        bool changed = false;
        const bool strongExists = std::any_of(ranked.begin(), ranked.end(), [](const Ranked& r) { return r.rank > 89; });
        std::set<const Selection*> counted;
        for (const auto& r : ranked) {
            if (remaining < 1) break;
            if (r.rank < 65 && strongExists) continue;
            Selection* v = existingChild(*r.scope, r.option);
            if (v && (counted.count(v) || std::any_of(matches.begin(), matches.end(),
                                                      [&](const Match& m) { return m.selection == v; })))
                continue;
            if (std::any_of(plan.actions.begin(), plan.actions.end(), [&](const PlannedAction& a) {
                    return a.parent == r.scope && a.candidate.entry.id == r.option.entry.id;
                })) {
                changed = true;
                remaining = 0;
                break;
            }
            const bool bringsModels = std::any_of(gearCandidatesFor(r.option.entry).begin(),
                                                  gearCandidatesFor(r.option.entry).end(),
                                                  [](const EntryCandidate& c) { return c.entry.type == "model"; });
            if (r.rank <= 65 && bringsModels &&
                ImportNameMatcher::normalize(r.option.entry.name).size() > ImportNameMatcher::normalize(line.name).size())
                continue;
            // A single-choice slot another line already claimed; a stack of several models
            // holds one choice per model, so there the slot is shared.
            if (r.scope->number <= 1 && r.option.groupMax && *r.option.groupMax == 1 && !r.option.group.empty() &&
                !plan.wantedIn(r.scope).contains(r.option.entry.id)) {
                bool related = false;
                if (const auto* groups = plan.wantedGroups.find(r.scope))
                    for (const auto& g : groups->items())
                        if (g == r.option.group || g.ends_with("::" + r.option.group) ||
                            r.option.group.ends_with("::" + g))
                            related = true;
                if (related) continue;
            }
            const std::int64_t have = v ? v->number : 0;
            if (have > 0) {
                if (r.scope == &unit && total == 0) {
                    std::int64_t limit = line.count;
                    if (const auto max = maxPerParentCount(r.option, *r.scope)) limit = std::min(limit, *max);
                    wantSelection(r.scope, *v);
                    if (have != limit) plan.actions.push_back({r.scope, leafCandidate(*v), limit, v});
                    changed = true;
                    break;
                }
                counted.insert(v);
                wantSelection(r.scope, *v);
                remaining = std::max<std::int64_t>(0, remaining - have);
                changed = true;
                if (remaining < 1) break;
                continue;
            }
            std::int64_t newCount = have + remaining;
            if (const auto max = maxPerParentCount(r.option, *r.scope)) newCount = std::min(newCount, *max);
            if (have < newCount) {
                self.planChosen(plan, *r.scope, r.option, newCount);
                changed = true;
                remaining -= newCount - have;
            }
        }
        if (changed || remaining < 1) {
            if (!matches.empty()) keepAggregate(matches);
            return;
        }
        if (matches.size() == 1) {
            keepAggregate(matches);
            plan.actions.push_back(
                {matches.front().path.back(), leafCandidate(*matches.front().selection), line.count, matches.front().selection});
            return;
        }
        // A line that restates a model's count, or names one of the unit's own profiles.
        for (const auto& c : target->children())
            if (c->type == "model" && c->number == line.count) {
                const auto lt = tokens(line.name);
                const auto ct = tokens(c->name);
                if (std::any_of(lt.begin(), lt.end(), [&](const std::string& t) {
                        return std::any_of(ct.begin(), ct.end(), [&](const std::string& u) { return tokenEq(t, u); });
                    })) {
                    wantSelection(&unit, *c);
                    return;
                }
            }
        for (const Profile& p : unitEntry.profiles)
            if (score(line.name, p.name) > 89) return;
        if (quiet) return;
        if (!matches.empty())
            self.warn(recipe, "Option \"" + line.name + "\": list has " + std::to_string(total) + ", the text claims " +
                                  std::to_string(line.count));
        else
            self.warn(recipe, "Option \"" + line.name + "\" not found");
    }

    // ---- The pass -----------------------------------------------------------------------------

    // Rows that start with the same model (a stack written row by row) become one row whose
    // counts are the sums, so that the stack and its gear are planned once, in total.
    void mergeRowsOfOneModel() {
        std::map<std::string, std::size_t> rowOf;
        std::vector<ItemGroupRecipe> merged;
        for (auto& g : lines) {
            std::optional<std::string> model;
            if (!g.items.empty() && !g.modelCount) {
                const ItemRecipe& first = g.items.front();
                if (auto strong = strongModelMatch(first); strong && (!namesUnit(first) || strong->score >= 95))
                    model = strong->candidate.entry.id;
            }
            const auto at = model ? rowOf.find(*model) : rowOf.end();
            if (at == rowOf.end()) {
                if (model) rowOf.emplace(*model, merged.size());
                merged.push_back(std::move(g));
                continue;
            }
            ItemGroupRecipe& into = merged[at->second];
            for (const auto& item : g.items) {
                const std::string key = ImportNameMatcher::normalize(item.name);
                auto same = std::find_if(into.items.begin(), into.items.end(), [&](const ItemRecipe& x) {
                    return ImportNameMatcher::normalize(x.name) == key;
                });
                if (same == into.items.end()) into.items.push_back(item);
                else same->count += item.count;
            }
        }
        lines = std::move(merged);
    }

    void run() {
        for (const auto& c : all)
            if (c.entry.type == "model") models.push_back(c);
        target = &unit;
        if (models.empty()) {
            std::vector<std::pair<Selection*, const EntryCandidate*>> bundles;
            for (const auto& c : all) {
                if (c.entry.type == "model") continue;
                Selection* child = existingChild(unit, c);
                if (!child) continue;
                const auto& own = gearCandidatesFor(c.entry);
                if (std::any_of(own.begin(), own.end(), [](const EntryCandidate& x) { return x.entry.type == "model"; }))
                    bundles.emplace_back(child, &c);
            }
            if (bundles.size() == 1) {
                target = bundles.front().first;
                for (const auto& c : gearCandidatesFor(bundles.front().second->entry))
                    if (c.entry.type == "model") models.push_back(c);
                plan.want(&unit, bundles.front().second->entry.id, bundles.front().second->group);
            }
        }
        lines = recipe.itemGroups;
        mergeRowsOfOneModel();

        // Survey of the model names the text states outright.
        std::map<const ItemRecipe*, std::string> soleFamily;
        for (const auto& g : lines)
            for (const auto& line : g.items) {
                if (namesUnit(line) || matchesAnyGearChild(line)) continue;
                if (auto strong = strongModelMatch(line)) {
                    namedModelIds.insert(strong->candidate.entry.id);
                    continue;
                }
                const auto family = familyFor(line, false, {});
                if (family.size() == 1) {
                    namedModelIds.insert(family.front().entry.id);
                    soleFamily[&line] = family.front().entry.id;
                }
            }
        modelIds.insert(namedModelIds.items().begin(), namedModelIds.items().end());

        for (std::size_t g = 0; g < lines.size(); ++g)
            for (std::size_t i = 0; i < lines[g].items.size(); ++i) {
                const ItemRecipe& line = lines[g].items[i];
                std::set<std::string> excluded(namedModelIds.items().begin(), namedModelIds.items().end());
                if (const auto it = soleFamily.find(&line); it != soleFamily.end()) excluded.erase(it->second);
                const auto resolution = resolveModel(line, g, i, excluded);
                if (!resolution) {
                    if (currentModel && !currentModelSelection) continue;
                    planGear(line, lines[g]);
                    continue;
                }
                const EntryCandidate& c = resolution->candidate;
                namedModelIds.insert(c.entry.id);
                currentModelStore = c;
                currentModel = &currentModelStore;
                Selection* existing = existingChild(*target, c);
                currentModelSelection = existing;
                plan.want(target, c.entry.id, c.group);
                if (!resolution->namesUnit) {
                    // Several lines of one model (a stack written row by row) set the sum of
                    // their counts, not the last line's.
                    std::int64_t wantedCount = line.count;
                    const auto previous = modelLineCounts.find(c.entry.id);
                    if (previous != modelLineCounts.end()) wantedCount += previous->second;
                    modelLineCounts[c.entry.id] = wantedCount;
                    std::erase_if(plan.actions, [&](const PlannedAction& a) {
                        return a.parent == target && a.candidate.entry.id == c.entry.id;
                    });
                    if ((existing ? existing->number : 0) != wantedCount)
                        plan.actions.push_back({target, c, wantedCount, existing});
                    continue;
                }
                const auto evidence = evidenceAfter(g, i);
                std::int64_t sum = 0;
                for (const auto& child : target->children()) {
                    const std::string id = ownIdOf(child->entryId);
                    if (modelIds.count(id)) continue;
                    if (std::none_of(models.begin(), models.end(), [&](const EntryCandidate& m) { return m.entry.id == id; }))
                        continue;
                    const bool counts = id == c.entry.id || std::any_of(evidence.begin(), evidence.end(), [&](const ItemRecipe* e) {
                                            return score(e->name, child->name) >= 65 && score(e->name, c.entry.name) < 65;
                                        });
                    if (!counts) continue;
                    plan.want(target, id, "");
                    sum += child->number;
                }
                if (sum == line.count) continue;
                const std::int64_t present = existing ? existing->number : 0;
                const std::int64_t newCount = present + line.count - sum;
                if (newCount >= 0 && newCount != present) plan.actions.push_back({target, c, newCount, existing});
            }

        // Model variants of a group the text lists model by model, which no line named: the
        // text's lines account for that group's models.
        std::set<std::string> strongGroups;
        for (const auto& [id, count] : modelLineCounts)
            for (const auto& m : models)
                if (m.entry.id == id) strongGroups.insert(firstSegment(m.group));
        for (const auto& child : target->children()) {
            if (child->type != "model" || strongGroups.count(firstSegment(child->entryGroupId)) == 0) continue;
            const std::string id = ownIdOf(child->entryId);
            if (plan.isProtected(target, id) || modelLineCounts.count(id)) continue;
            if (std::none_of(models.begin(), models.end(), [&](const EntryCandidate& m) { return m.entry.id == id; }))
                continue;
            if (ChildSelectionOps::requiredChildMin(*target, *child) > 0) continue;
            plan.actions.push_back({target, leafCandidate(*child), 0, child.get()});
        }

        // What the text did not ask for, in the groups it did ask for. A child the data
        // requires stays: removing it would only break the unit.
        const auto required = [&](const Selection& parent, const Selection& child) {
            return ChildSelectionOps::requiredChildMin(parent, child) > 0;
        };
        std::vector<const Selection*> removed;
        for (const auto& [parentKey, groups] : plan.wantedGroups.items()) {
            auto* parent = const_cast<Selection*>(parentKey);
            for (const auto& child : parent->children()) {
                if (plan.isProtected(parent, ownIdOf(child->entryId)) || required(*parent, *child)) continue;
                const bool inWanted = std::any_of(groups.items().begin(), groups.items().end(), [&](const std::string& g) {
                    return storageInExactGroup(child->entryGroupId, g);
                });
                if (!inWanted) continue;
                plan.actions.push_back({parent, leafCandidate(*child), 0, child.get()});
                removed.push_back(child.get());
            }
        }
        for (const auto& [parentKey, prefixes] : plan.exclusiveGroups.items()) {
            auto* parent = const_cast<Selection*>(parentKey);
            for (const auto& child : parent->children()) {
                if (std::find(removed.begin(), removed.end(), child.get()) != removed.end()) continue;
                if (plan.isProtected(parent, ownIdOf(child->entryId)) || required(*parent, *child)) continue;
                if (std::none_of(prefixes.items().begin(), prefixes.items().end(), [&](const std::string& p) {
                        return qualifierInStoragePath(child->entryGroupId, p);
                    }))
                    continue;
                plan.actions.push_back({parent, leafCandidate(*child), 0, child.get()});
            }
        }
    }
};

UnitPlan UnitConvergence::planActions(Selection& unit, const UnitRecipe& recipe, bool quiet) {
    const auto start = std::chrono::steady_clock::now();
    const std::int64_t calls = matcherCalls_;
    struct Account {
        UnitConvergence& self;
        std::chrono::steady_clock::time_point start;
        std::int64_t calls;
        ~Account() {
            self.stats_.planningSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            self.stats_.matcherCalls += self.matcherCalls_ - calls;
            ++self.stats_.plans;
        }
    } account{*this, start, calls};
    UnitPlan plan;
    plan.unit = &unit;
    const SelectionEntry* entry = entryFor(unit);
    if (!entry) return plan;
    Pass pass(*this, plan, unit, recipe, quiet, *entry);
    pass.run();
    return plan;
}

}  // namespace tallyhorn
