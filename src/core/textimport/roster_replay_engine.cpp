/*
 * Replays a parsed recipe onto an army list by choosing catalogue entries that match the text and
 * letting the rules engine settle the result. Battle size and detachments replace the children of
 * selections the force already has; units are then added one by one, finished together, and the
 * list is totalled and checked at the end. beginUnits must come before applyUnit and finishUnits,
 * which do nothing without it, and finalizeList comes last because it ends the count tracking.
 * Built units are remembered by id, since an update pass may remove selections and leave pointers
 * dangling. Names that do not match become warnings and the import goes on.
 */
#include "core/textimport/roster_replay_engine.h"

#include <algorithm>
#include <set>

#include "core/building/size_defaults.h"
#include "core/building/update_passes.h"
#include "core/gamedata/game_data_ids.h"
#include "core/roster/army_list.h"
#include "core/building/child_selection_builder.h"
#include "core/roster/force.h"
#include "core/roster/selection.h"
#include "core/rules/cost_names.h"
#include "core/rules/cost_service.h"
#include "core/roster/unit_default_hook.h"
#include "core/rules/rules_engine.h"
#include "core/rules/rules_state.h"
#include "core/rules/unit_size_options.h"
#include "core/textimport/import_name_matcher.h"
#include "core/textimport/list_text_lines.h"
#include "core/textimport/name_tokens.h"
#include "core/textimport/loadout_capture.h"
#include "core/rules/constraints_service.h"
#include "core/structure/leader_association_service.h"
#include "core/util/log.h"

namespace tallyhorn {

namespace {

const std::string& entryName(const EntryCandidate& c) { return c.entry.name; }

// Turns "found nothing" into nullopt, so that a result that is present holds at least one
// candidate. replaceChildren relies on this.
std::optional<std::vector<EntryCandidate>> nonEmpty(std::vector<EntryCandidate> found) {
    if (found.empty()) return std::nullopt;
    return found;
}

// The parts of a line split at "," that are not blank, trimmed.
std::vector<std::string> commaParts(std::string_view line) {
    std::vector<std::string> parts;
    for (const auto& part : listtext::splitOn(line, ",")) {
        std::string p = listtext::trimmed(part);
        if (!p.empty()) parts.push_back(std::move(p));
    }
    return parts;
}

}  // namespace

// Makes the given list the one the rules state works on. Steps that ask the rules about the list
// open a scope first.
ImportHostScope::ImportHostScope(RulesState& state, const std::shared_ptr<ArmyList>& list)
    : defaults_(nullptr) {
    state.setArmyList(list);
}

RosterReplayEngine::RosterReplayEngine(RulesState& state, ImportRecipe recipe, std::shared_ptr<ArmyList> list)
    : state_(state), recipe_(std::move(recipe)), list_(std::move(list)) {}

void RosterReplayEngine::warn(std::string message) {
    warnings.push_back({ImportStage::header, std::move(message), std::nullopt});
}

// Looks at the top level of the first force and returns the first name that contains the text,
// case included. The pointer is good until an update pass prunes the selection.
Selection* RosterReplayEngine::forceSelectionContaining(std::string_view text) const {
    if (list_->forces().empty()) return nullptr;
    for (const auto& s : list_->forces().front()->selections)
        if (s->name.find(text) != std::string::npos) return s.get();
    return nullptr;
}

std::vector<EntryCandidate> RosterReplayEngine::candidatesFor(const Selection& selection) {
    ImportHostScope scope(state_, list_);
    const SelectionEntry& entry = state_.getSharedEntryForSelection(selection);
    // An empty id means the selection has no shared entry, and so nothing to choose from.
    if (entry.id.empty()) return {};
    // The finder keeps views into the shared tables; a copy keeps the entry whole meanwhile.
    const SelectionEntry own = entry;
    return EntryCandidateFinder::childCandidates(state_, own);
}

// Brings a selection whose children were exchanged back in line with the rules: reset it, fill in
// the defaults for its size, then update the whole list. The passes must come last, since they
// judge the list with the new children in place.
void RosterReplayEngine::rebuildTopLevel(Selection& selection, const SelectionEntry& entry, bool recalculate) {
    RulesEngine& engine = state_.rules();
    state_.setSelectedSelection(&selection);
    state_.resetSelectionToCatalogState(selection);
    repopulateSizeDefaults(engine, selection, UnitSizeOptions::isUnitSizeOption(engine, entry, selection));
    // Hidden selections are pruned, which may remove the one just rebuilt: nothing of it is
    // read after this.
    runUpdatePasses(engine, *list_, nullptr, {.reassessHidden = true, .recalculate = recalculate});
}

// Chosen must not be empty, as its first entry is read for the rebuild. The old children go first,
// so the defaults the force was made with do not stay beside the new choice.
void RosterReplayEngine::replaceChildren(Selection& selection, const std::vector<EntryCandidate>& chosen,
                                         bool recalculate) {
    selection.ensureChildren().clear();
    for (const auto& c : chosen) {
        AddSelectionOptions options;
        // Left unset for an entry that was not reached through a link.
        if (!c.link.empty()) options.entryLinkId = c.link;
        options.selectionEntryGroupId = c.group;
        options.warlordAllowed = true;
        addSelectionToSelection(state_, selection, c.entry, options);
    }
    rebuildTopLevel(selection, chosen.front().entry, recalculate);
}

void RosterReplayEngine::applyBattleSizeAndDetachments() {
    applyBattleSize();
    applyDetachments();
}

void RosterReplayEngine::applyBattleSize() {
    if (!recipe_.battleSize || recipe_.battleSize->empty()) return;
    ImportHostScope scope(state_, list_);
    Selection* size = forceSelectionContaining("Battle Size");
    if (!size) {
        warn("Battle Size selection not found on the force");
        return;
    }
    const auto candidates = candidatesFor(*size);
    // The minimum score of 65 is looser than the 90 asked of detachments. A miss is harmless here,
    // because the default size simply stays.
    const auto match = ImportNameMatcher::bestMatch(*recipe_.battleSize, candidates, entryName, 65);
    if (!match) {
        warn("Battle size " + listtext::quoted(*recipe_.battleSize) + " not found; keeping the default");
        return;
    }
    // No recalculation is asked for at this point; finalizeList runs one over the whole list.
    replaceChildren(*size, {match->candidate}, false);
}

// Tries the line as a whole, then name by name, and exchanges the detachment's children once with
// everything found. With no match the children are cleared instead, unlike the battle size, which
// keeps its default.
void RosterReplayEngine::applyDetachments() {
    if (!recipe_.detachmentLine || recipe_.detachmentLine->empty()) return;
    const std::string& line = *recipe_.detachmentLine;
    ImportHostScope scope(state_, list_);
    Selection* detachment = forceSelectionContaining("Detachment");
    if (!detachment) {
        warn("Detachment selection not found on the force");
        return;
    }
    const auto candidates = candidatesFor(*detachment);
    auto result = resolveDetachmentCandidates(line, candidates);
    if (!result) {
        // The whole line resolves only when every name on it does; keep the names that do.
        std::vector<std::string> missing;
        std::vector<EntryCandidate> kept;
        // For "War Horde, Nonsense" the first is kept and the second goes to the missing names. A
        // part that fails as it stands may still hold several names joined by a connector, which
        // keepJoinedNames takes apart.
        for (const auto& part : commaParts(line))
            if (auto found = resolveDetachmentCandidates(part, candidates))
                kept.insert(kept.end(), found->begin(), found->end());
            else
                keepJoinedNames(part, candidates, kept, missing);
        // A line with one unknown name gets the single warning below; naming it here as well would
        // say the same thing twice.
        if (!kept.empty() || line.find(',') != std::string::npos)
            for (const auto& name : missing) warn("Detachment " + listtext::quoted(name) + " not found in the catalogue");
        result = nonEmpty(std::move(kept));
    }
    if (!result) {
        warn("Could not match detachment line " + listtext::quoted(line) + " against the catalogue");
        // The force was made with the catalogue's default detachment, which the text does not
        // name: the list holds none, and its checks say one is wanted.
        if (detachment->children().empty()) return;
        // Once the children are cleared, the rebuild recalculates, so that nothing of the default
        // detachment lingers in the totals.
        detachment->ensureChildren().clear();
        const SelectionEntry own = state_.getSharedEntryForSelection(*detachment);
        rebuildTopLevel(*detachment, own, true);
        return;
    }
    detachmentResolved = true;
    std::vector<EntryCandidate> unique;
    std::set<std::string> seen;
    // A detachment named twice is added once. The link is part of the key, so one entry reached
    // through two links counts as two.
    for (auto& c : *result)
        if (seen.insert(c.entry.id + "|" + c.link).second) unique.push_back(std::move(c));
    replaceChildren(*detachment, unique, true);
    // Compared after the children are in place, because the total is read from the list. The claim
    // changes nothing; a difference is only reported.
    if (recipe_.claimedDetachmentPoints) {
        const std::int64_t total = CostService::calculateTotalDetachmentPoints(*list_);
        if (total != *recipe_.claimedDetachmentPoints)
            warn("Detachment Points are " + std::to_string(total) + ", the text claims " +
                 std::to_string(*recipe_.claimedDetachmentPoints));
    }
}

// Returns candidates for the complete line or nothing at all, so a caller never mistakes part of a
// line for the whole. The name with its parts reordered is tried before any split, since a comma
// may belong to it.
std::optional<std::vector<EntryCandidate>> RosterReplayEngine::resolveDetachmentCandidates(
    std::string_view line, const std::vector<EntryCandidate>& candidates) {
    // The app writes "Ordo Hereticus, Purgation Force" where the data names "Purgation Force
    // (Ordo Hereticus)": one detachment, not two.
    for (const auto& c : candidates)
        if (ImportNameMatcher::sameParts(line, c.entry.name)) return std::vector<EntryCandidate>{c};
    if (line.find(',') == std::string_view::npos) return resolveDetachmentLine(line, candidates);
    std::vector<EntryCandidate> all;
    bool every = true;
    for (const auto& part : commaParts(line)) {
        auto found = resolveDetachmentLine(part, candidates);
        // One unresolved part spoils the whole reading by commas; returning the others would drop
        // that name unnoticed.
        if (!found) {
            every = false;
            break;
        }
        all.insert(all.end(), found->begin(), found->end());
    }
    // A line of nothing but commas has no parts, so every is still true with nothing found;
    // nonEmpty makes that a miss.
    if (every) return nonEmpty(std::move(all));
    // A comma inside one detachment's name ("X and Ordo Hereticus, Purgation Force").
    return splitAtConnector(line, candidates);
}

// Salvages what it can from a part that did not resolve as a whole. The first connector that
// yields at least one detachment decides: its finds go to kept and its leftovers to missing. When
// none does, the whole part is reported missing.
void RosterReplayEngine::keepJoinedNames(std::string_view part, const std::vector<EntryCandidate>& candidates,
                                         std::vector<EntryCandidate>& kept, std::vector<std::string>& missing) {
    for (const std::string_view word : listtext::detachmentConnectors()) {
        const auto segments = listtext::splitOn(part, word);
        if (segments.size() < 2) continue;
        // From each name on, the longest run of names that resolves ("A and B" may be one name).
        std::vector<EntryCandidate> found;
        std::vector<std::string> notFound;
        for (std::size_t from = 0; from < segments.size();) {
            std::size_t to = segments.size();
            std::optional<std::vector<EntryCandidate>> run;
            // With segments A, B and C it tries "A and B and C", "A and B", then "A". If "A and B"
            // resolves, the search goes on from C.
            for (; to > from; --to) {
                const std::vector<std::string> names(segments.begin() + static_cast<std::ptrdiff_t>(from),
                                                     segments.begin() + static_cast<std::ptrdiff_t>(to));
                const std::string joined = listtext::trimmed(listtext::join(names, word));
                // A blank run, as from a connector at the end of the part, is left unresolved, and
                // the code below steps over it without reporting a name.
                if (joined.empty()) break;
                if ((run = resolveDetachmentLine(joined, candidates))) break;
            }
            if (run) {
                found.insert(found.end(), run->begin(), run->end());
                from = to;
            } else {
                if (std::string name = listtext::trimmed(segments[from]); !name.empty()) notFound.push_back(std::move(name));
                ++from;
            }
        }
        // The leftovers of this connector are dropped too, as the next one may cut the part
        // differently.
        if (found.empty()) continue;
        kept.insert(kept.end(), found.begin(), found.end());
        missing.insert(missing.end(), notFound.begin(), notFound.end());
        return;
    }
    missing.push_back(listtext::trimmed(part));
}

// Tries every place where a connector stands, and both sides must resolve. "X and Y and Z" is cut
// into "X" | "Y and Z", then "X and Y" | "Z", so a name that contains the connector itself can
// survive. The sides go back through resolveDetachmentCandidates; each is shorter than the line,
// so the recursion ends.
std::optional<std::vector<EntryCandidate>> RosterReplayEngine::splitAtConnector(
    std::string_view line, const std::vector<EntryCandidate>& candidates) {
    for (const std::string_view word : listtext::detachmentConnectors()) {
        const auto segments = listtext::splitOn(line, word);
        for (std::size_t point = 1; point < segments.size(); ++point) {
            const std::vector<std::string> left(segments.begin(), segments.begin() + static_cast<std::ptrdiff_t>(point));
            const std::vector<std::string> right(segments.begin() + static_cast<std::ptrdiff_t>(point), segments.end());
            const std::string leftLine = listtext::trimmed(listtext::join(left, word));
            const std::string rightLine = listtext::trimmed(listtext::join(right, word));
            auto l = resolveDetachmentCandidates(leftLine, candidates);
            if (!l) continue;
            auto r = resolveDetachmentCandidates(rightLine, candidates);
            if (!r) continue;
            l->insert(l->end(), r->begin(), r->end());
            return l;
        }
    }
    return std::nullopt;
}

// Goes from strict to loose tests and takes the first that answers: close name, split at a
// connector, name at the end of the line, same words, name without its bracket, and last the name
// of a rule.
std::optional<std::vector<EntryCandidate>> RosterReplayEngine::resolveDetachmentLine(
    std::string_view line, const std::vector<EntryCandidate>& candidates) {
    if (const auto match = ImportNameMatcher::bestMatch(line, candidates, entryName, 90))
        return std::vector<EntryCandidate>{match->candidate};

    // Must precede the test on the line's end: "A and B" also ends with the name of B, and that
    // test would return B alone.
    if (auto split = splitAtConnector(line, candidates)) return split;

    const std::string normalizedLine = ImportNameMatcher::normalize(line);
    const EntryCandidate* longest = nullptr;
    std::size_t longestSize = 0;
    for (const auto& c : candidates) {
        const std::string name = ImportNameMatcher::normalize(c.entry.name);
        // Names under four characters are passed over, as they could end a line by chance. Of
        // several that fit, the longest wins: "Plague Host" over "Host".
        if (name.size() < 4 || !normalizedLine.ends_with(name)) continue;
        if (name.size() > longestSize) {
            longest = &c;
            longestSize = name.size();
        }
    }
    if (longest) return std::vector<EntryCandidate>{*longest};

    // The same words but for a plural ("Lord of the warp" for "Lords of the Warp"), when only one
    // name has them.
    const EntryCandidate* sameWords = nullptr;
    int sameWordsCount = 0;
    for (const auto& c : candidates)
        if (NameTokens::tokenSubset(line, c.entry.name) && NameTokens::tokenSubset(c.entry.name, line)) {
            // An entry listed twice in a row under the same id counts once; a hit with a different
            // id raises the count to 2, and the match is refused as ambiguous.
            if (!sameWords || sameWords->entry.id != c.entry.id) ++sameWordsCount;
            sameWords = &c;
        }
    if (sameWordsCount == 1) return std::vector<EntryCandidate>{*sameWords};

    // A name with a remark of the player's in brackets ("Scintillating Legion (Fates in Flux)"):
    // the name alone, when the data has no name with that bracket.
    if (const std::string trimmedLine = listtext::trimmed(line); trimmedLine.ends_with(')'))
        if (const auto open = trimmedLine.rfind('('); open != std::string::npos && open > 0)
            if (const std::string bare = listtext::trimmed(std::string_view(trimmedLine).substr(0, open)); !bare.empty())
                if (const auto match = ImportNameMatcher::bestMatch(bare, candidates, entryName, 90))
                    return std::vector<EntryCandidate>{match->candidate};

    // The line may give a detachment's rule instead of its name. The first candidate with such a
    // rule is taken.
    for (const auto& c : candidates) {
        const SharedList<Rule>& rules = c.entry.rules;
        if (rules.empty()) continue;
        const std::vector<Rule> own(rules.begin(), rules.end());
        if (ImportNameMatcher::bestMatch(line, own, [](const Rule& r) -> const std::string& { return r.name; }, 90))
            return std::vector<EntryCandidate>{c};
    }
    return std::nullopt;
}

bool RosterReplayEngine::wantsDisposition() const {
    return EditionUtils::editionFor(list_->gameSystemId).isEleventh();
}

// Sets the disposition from the text if the detachments grant it. Failing that, a sole grant is
// used, even after a warning that the wish was not met. With several grants and no usable wish it
// stays unset, and the closing warning appears only if the text asked for one.
void RosterReplayEngine::applyDisposition(const std::vector<std::string>& grantedByDetachments,
                                          const std::optional<std::string>& lookupFailure) {
    if (!wantsDisposition()) return;
    // Several detachments may grant the same disposition; it counts once.
    std::vector<std::string> granted;
    for (const auto& g : grantedByDetachments)
        if (std::find(granted.begin(), granted.end(), g) == granted.end()) granted.push_back(g);
    const std::optional<std::string>& wanted = recipe_.disposition;
    const bool hasWish = wanted && !wanted->empty();
    if (hasWish) {
        const std::string key = ImportNameMatcher::normalize(*wanted);
        for (const auto& g : granted)
            if (ImportNameMatcher::normalize(g) == key) {
                // Takes the spelling of the grant, not that of the text, since the two may differ
                // before normalising.
                list_->disposition = g;
                return;
            }
        // Nothing read is not a refusal: the warning then says what kept the grants unknown.
        if (lookupFailure && granted.empty())
            warn("Disposition " + listtext::quoted(*wanted) + " could not be checked: " + *lookupFailure);
        else
            warn("Disposition " + listtext::quoted(*wanted) + " is not granted by the imported detachments");
    }
    if (granted.size() == 1) {
        list_->disposition = granted.front();
        return;
    }
    if (hasWish) warn("Disposition left unset; choose one in the list editor");
}

// ---- Units, attachments and finalisation ---------------------------------------------------------

Selection* RosterReplayEngine::unitById(const std::string& id) { return unitPlaces_.find(*list_, id); }

// Runs the three unit steps in their required order.
void RosterReplayEngine::applyUnits() {
    beginUnits();
    for (std::size_t i = 0; i < recipe_.units.size(); ++i) applyUnit(i);
    finishUnits();
}

void RosterReplayEngine::beginUnits() {
    convergence = std::make_unique<UnitConvergence>(state_, list_, warnings);
    unitSelections.clear();
    // The flag keeps a repeated call from starting the tracking twice before it has been ended.
    // Tracking then spans all units and the final passes.
    if (!trackingCounts_) {
        state_.rules().counts().forceCountMemo.beginTracking();
        trackingCounts_ = true;
    }
}

void RosterReplayEngine::stopTrackingCounts() {
    if (!trackingCounts_) return;
    trackingCounts_ = false;
    // The engine pointer may be null, and then there is no tracking left to end.
    if (RulesEngine* engine = state_.existingEngine()) engine->counts().forceCountMemo.endTracking();
}

// Ends the tracking when the import is abandoned before finalizeList, for instance by an
// exception.
RosterReplayEngine::~RosterReplayEngine() { stopTrackingCounts(); }

void RosterReplayEngine::applyUnit(std::size_t index) {
    if (!convergence || index >= recipe_.units.size() || list_->forces().empty()) return;
    ImportHostScope scope(state_, list_);
    const UnitRecipe& unit = recipe_.units[index];
    // Keeps a pointer into recipe_.units, so that vector must not change while unitSelections is
    // in use. A unit that could not be built is not recorded, and finishUnits counts it as
    // missing.
    if (Selection* built = convergence->addAndConverge(*list_->forces().front(), unit))
        unitSelections.emplace_back(&unit, built->id);
}

// Completes work that needs all units present. Deferred enhancements go in before the points are
// verified, so the check sees them, and the attachments stated by the text are set before sole
// hosts are looked for.
void RosterReplayEngine::finishUnits() {
    if (!convergence) return;
    ImportHostScope scope(state_, list_);
    convergence->applyDeferredEnhancements(unitSelections);
    convergence->orderByStatedPoints(unitSelections);
    convergence->verifyPoints(unitSelections);
    applyAttachments();
    attachSoleHosts();
    // The arrangement is an extra that changes no counts, so a failure is logged and the import
    // continues.
    try {
        std::vector<LoadoutCapture::Unit> units;
        for (const auto& [recipe, id] : unitSelections)
            if (Selection* s = unitById(id)) units.push_back({recipe, s});
        LoadoutCapture::capture(units);
    } catch (const std::exception& e) {
        Log::warning(std::string("Text import: loadout arrangement capture failed: ") + e.what());
    }
    // Said plainly, apart from the warnings of each unit: how much of the text did not come in.
    const std::size_t inText = recipe_.units.size() + static_cast<std::size_t>(std::max(recipe_.unreadUnitLines, 0));
    // The min keeps the unsigned subtraction from wrapping. With 10 units in the recipe, 1 unread
    // line and 9 built, inText is 11 and missing is 2.
    const std::size_t missing = inText - std::min(inText, unitSelections.size());
    if (missing > 0)
        warnings.push_back({ImportStage::finalize,
                            std::to_string(missing) + " of the text's " + std::to_string(inText) +
                                (inText == 1 ? " unit was" : " units were") + " not imported",
                            std::nullopt});
}

// Gathers the built units by group number, in order of first appearance, picks one bodyguard per
// group and attaches the other members to it. Members that were not built are absent, so a group
// may have lost its bodyguard.
void RosterReplayEngine::applyAttachments() {
    std::vector<std::pair<int, std::vector<std::pair<const UnitRecipe*, std::string>>>> groups;
    for (const auto& unit : unitSelections) {
        // Named, not bound: a lambda captures it (clang 14 refuses to capture structured bindings).
        const UnitRecipe* recipe = unit.first;
        const auto& id = unit.second;
        if (!recipe->attachGroup) continue;
        auto it = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == *recipe->attachGroup; });
        if (it == groups.end()) it = groups.insert(groups.end(), {*recipe->attachGroup, {}});
        it->second.emplace_back(recipe, id);
    }
    for (const auto& [number, members] : groups) {
        const std::pair<const UnitRecipe*, std::string>* bodyguard = nullptr;
        for (const auto& m : members)
            if (m.first->attachRole == AttachRole::bodyguard) {
                bodyguard = &m;
                break;
            }
        // Without a stated bodyguard, the only member that is not a leader is taken. If no member
        // has a role, the last one is. A leader with a support and an unmarked unit leaves two
        // non-leaders and a role set, so nothing is guessed and the warning follows.
        if (!bodyguard && members.size() >= 2) {
            const std::pair<const UnitRecipe*, std::string>* nonLeader = nullptr;
            int nonLeaders = 0;
            bool anyRole = false;
            for (const auto& m : members) {
                if (m.first->attachRole) anyRole = true;
                if (m.first->attachRole != AttachRole::leader) {
                    ++nonLeaders;
                    nonLeader = &m;
                }
            }
            if (nonLeaders == 1) bodyguard = nonLeader;
            else if (!anyRole) bodyguard = &members.back();
        }
        if (!bodyguard) {
            warnings.push_back({ImportStage::attach,
                                "Attached Unit " + std::to_string(number) +
                                    ": no bodyguard identified; units left unattached",
                                std::nullopt});
            continue;
        }
        for (const auto& m : members) {
            // Compares addresses, which works because bodyguard points into this same members
            // vector.
            if (&m == bodyguard) continue;
            if (Selection* s = unitById(m.second)) s->attached = bodyguard->second;
        }
    }
}

// Attaches a unit that must join another when exactly one unit can take it. Runs after
// applyAttachments and leaves units that already have a host alone.
void RosterReplayEngine::attachSoleHosts() {
    std::vector<const Selection*> hosts;
    for (const auto& force : list_->forces())
        for (const auto& s : force->selections) hosts.push_back(s.get());
    const LeaderAssociationService::EntryResolver resolve = [this](const Selection& s) -> const SelectionEntry* {
        const SelectionEntry& e = state_.getSharedEntryForSelection(s);
        return e.id.empty() ? nullptr : &e;
    };
    for (const auto& [recipe, id] : unitSelections) {
        Selection* unit = unitById(id);
        if (!unit || (unit->attached && !unit->attached->empty())) continue;
        const std::vector<Association> associations =
            LeaderAssociationService::attachAssociations(*unit, resolve(*unit), resolve, SharedAssociationSource::of(state_));
        // A minimum of 1 or more marks an attachment as required. Units that may stand on their
        // own are left so.
        if (std::none_of(associations.begin(), associations.end(), [](const Association& a) { return a.min >= 1; }))
            continue;
        const auto eligible = LeaderAssociationService::eligibleUnitsAny(associations, hosts, *unit);
        // With several eligible hosts the choice stays with the player, and with none there is
        // nothing to attach to.
        if (eligible.size() != 1) continue;
        unit->attached = eligible.front()->id;
        warnings.push_back({ImportStage::attach,
                            unit->name + " attached to " + eligible.front()->name + ", its only eligible unit",
                            std::nullopt});
    }
}

// Settles the list, stores its total and reports what disagrees with the text or the rules. A
// claimed total that differs gives a warning but does not alter the list. Returns the computed
// total.
std::int64_t RosterReplayEngine::finalizeList() {
    ImportHostScope scope(state_, list_);
    RulesEngine& engine = state_.rules();
    const UpdatePassOptions whole{.reassessHidden = true, .recalculate = true};
    runUpdatePasses(engine, *list_, nullptr, whole);
    // The first passes see the complete list, which may call for units to be fitted once more. If
    // that happened, the passes must run again, or the total and the violations would describe the
    // earlier state.
    if (convergence && convergence->reconvergeOnce(unitSelections)) runUpdatePasses(engine, *list_, nullptr, whole);
    const std::int64_t total = CostService::calculateTotalPoints(*list_, CostNames::of(state_.gameSystem()));
    list_->points = total;
    if (recipe_.claimedPoints && *recipe_.claimedPoints != total)
        warnings.push_back({ImportStage::finalize,
                            "List total is " + std::to_string(total) + " pts, the text claims " +
                                std::to_string(*recipe_.claimedPoints) + " pts",
                            std::nullopt});
    // Comes after the last passes, which still use the tracked counts, and before the fallback
    // check below, which holds counts by its own means.
    stopTrackingCounts();
    // The whole-list passes just validated the list as it stands (the total above only reads it):
    // a second validation would say the same and cost as much as the passes' own.
    std::vector<ConstraintViolation> violations;
    if (engine.modifierPass().lastViolations) {
        violations = *engine.modifierPass().lastViolations;
    } else {
        // The tree does not change while it is checked: its counts are held for the check.
        ConstraintsService constraints(state_);
        violations = engine.counts().forceCountMemo.runReadOnly([&] { return constraints.validateArmyList(*list_); });
    }
    for (const auto& v : violations)
        warnings.push_back({ImportStage::finalize, "Constraint: " + v.message, std::nullopt});
    return total;
}

}  // namespace tallyhorn
