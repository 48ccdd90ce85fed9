// Planning one pass over one imported unit: which lines name models and which wargear, the
// counts they set, the options that carry the wargear, and the removal of what the text did not
// ask for. Planning never changes the roster.
#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include <chrono>

#include "core/roster/army_list.h"
#include "core/roster/child_selection_ops.h"
#include "core/roster/selection.h"
#include "core/rules/rules_engine.h"
#include "core/rules/rules_state.h"
#include "core/textimport/import_name_matcher.h"
#include "core/textimport/list_text_lines.h"
#include "core/textimport/name_tokens.h"
#include "core/textimport/unit_convergence.h"
#include "core/textimport/variant_allocator.h"
#include "core/util/regex.h"
#include "core/util/text_utils.h"

namespace tallyhorn {

namespace {

// Returns what follows the last "::": "a::b::c" gives "c", and a text without "::" comes back
// whole. Selections store a path in entryId while the data's entries are compared by their plain
// id, so every comparison between the two has to pass the selection's id through here first.
std::string ownIdOf(std::string_view entryId) {
    const auto at = entryId.rfind("::");
    return std::string(at == std::string_view::npos ? entryId : entryId.substr(at + 2));
}

// Leading "::" pairs are dropped before the cut, so "::Gear::Arms" and "Gear::Arms" both give
// "Gear". An empty path gives an empty text, which callers meet for options and selections that
// stand in no group; two ungrouped things therefore compare as sharing a top group.
std::string firstSegment(std::string_view path) {
    while (path.starts_with("::")) path.remove_prefix(2);
    const auto at = path.find("::");
    return std::string(at == std::string_view::npos ? path : path.substr(0, at));
}

// Candidates held elsewhere (the convergence's cache), assigned and read as the list itself.
class CandidatesView {
public:
    // A default view points at the shared empty list, not at null, so looping over it or
    // converting it is defined before anything was assigned.
    CandidatesView() = default;
    // The conversion is implicit and stores just the address. The list has to outlive the view, so
    // hand it lists kept by the convergence; a view of a temporary vector would dangle as soon as
    // the statement ends.
    CandidatesView(const std::vector<EntryCandidate>& items) : items_(&items) {}
    // Assignment points the view at another list and copies no candidate. Views made earlier from
    // the same source keep the list they had.
    CandidatesView& operator=(const std::vector<EntryCandidate>& items) {
        items_ = &items;
        return *this;
    }
    operator const std::vector<EntryCandidate>&() const { return *items_; }
    auto begin() const { return items_->begin(); }
    auto end() const { return items_->end(); }

private:
    // A function-local static gives one empty list for the whole run of the program, so the
    // default address in items_ stays valid for any view's lifetime.
    static const std::vector<EntryCandidate>& none() {
        static const std::vector<EntryCandidate> empty;
        return empty;
    }
    const std::vector<EntryCandidate>* items_ = &none();
};

}  // namespace

// The working values of one planning pass.
struct UnitConvergence::Pass {
    // In the initialiser list the bare name unitEntry means the parameter, so `all` is looked up
    // with the caller's entry, while unitWordsOnce reads the member through this->. Members are
    // built in the order of their declaration, whatever the order here, so the member unitEntry
    // must stay declared before unitWordsOnce.
    Pass(UnitConvergence& self, UnitPlan& plan, Selection& unit, const UnitRecipe& recipe, bool quiet,
         const SelectionEntry& unitEntry)
        : self(self), plan(plan), unit(unit), recipe(recipe), quiet(quiet), unitEntry(unitEntry),
          all(self.candidatesOf(unitEntry)), target(&unit), unitWordsOnce(NameTokens::tokens(this->unitEntry.name)) {}

    UnitConvergence& self;
    UnitPlan& plan;
    Selection& unit;
    const UnitRecipe& recipe;
    bool quiet;
    SelectionEntry unitEntry;
    // Besides being read as the unit's options, the address of this list serves as the key of the
    // kept names in knownNamesFor. Replacing the reference by a copy would give each pass a new
    // key.
    const std::vector<EntryCandidate>& all;  // held by the convergence's cache
    // The model options that lines are compared with. run() fills them from the unit's own options
    // or, when it has none, from the one bundle option on the roster. The name helpers below
    // answer "no model" while this is empty, so it must be filled before the lines are prepared.
    std::vector<EntryCandidate> models;
    // The selection whose children are the unit's models. It is the unit itself unless run() finds
    // that the models sit inside a single bundle child, and then it is that child.
    Selection* target;
    NameTokens::Tokens unitWordsOnce;  // the words of the datasheet's name
    // The prepared lines, not the recipe's own. Once run() has built them they must not be changed
    // or moved: evidenceAfter hands out pointers into them, and the survey in run() keys its
    // findings by the address of a line.
    std::vector<ItemGroupRecipe> lines;
    // The models that lines have claimed so far. It grows while run() works through the lines, and
    // it is the base of the excluded set, so a loosely worded line cannot take a model that
    // another line names.
    OrderedTexts namedModelIds;
    // A snapshot of namedModelIds taken after the survey. Unlike that set it doesn't grow while
    // lines are planned, so the checks on other models' gear and on unit-wide counts give the same
    // answer for an early and a late line.
    std::set<std::string> modelIds;
    // Either null or the address of currentModelStore. The model is copied there because the value
    // it comes from, such as a Resolution, ends with the loop step while the following gear lines
    // still need it.
    const EntryCandidate* currentModel = nullptr;
    EntryCandidate currentModelStore;
    // Null has two meanings: no model line was read yet, or the current model is planned but has
    // no selection on the roster. run() tells them apart through currentModel and skips gear lines
    // in the second case, because there is no selection to attach an action to.
    Selection* currentModelSelection = nullptr;
    // Maps an entry id to a list the convergence owns. The pointers stay good as long as that
    // cache keeps its lists; the map itself lasts for one pass.
    std::unordered_map<std::string, const std::vector<EntryCandidate>*> gearCache;
    // Lets a second line of the same model set the sum of both counts. Without it "3x" followed by
    // "2x" of one model would plan 2 instead of 5.
    std::map<std::string, std::int64_t> modelLineCounts;  // per model id, the counts its lines stated
    CandidatesView bundleScope;
    // After an allocation over several variants each member's id maps to the ids of the whole
    // bucket. planGear uses it so that gear found on a fellow variant still counts for the current
    // model, although that variant is a named model too.
    std::map<std::string, std::set<std::string>> variantFamily;  // per variant id, its allocation bucket
    // The lambda holds this pass's address, so a Pass must stay where it was built: a copy would
    // own an allocator that still asks the first pass for its gear lists.
    VariantAllocator allocator{self, [this](const SelectionEntry& e) -> const std::vector<EntryCandidate>& {
                                   return gearCandidatesFor(e);
                               }};

    // The id alone is the key, so the first list seen under an id answers for it during the whole
    // pass. knownNamesFor depends on this when it compares its kept lists with what the pass
    // already holds.
    const std::vector<EntryCandidate>& gearCandidatesFor(const SelectionEntry& entry) {
        auto it = gearCache.find(entry.id);
        if (it == gearCache.end()) it = gearCache.emplace(entry.id, &self.candidatesOf(entry)).first;
        return *it->second;
    }

    // A warning of a pass that is not quiet, said now or held in the plan.
    bool holdWarnings = false;
    // This doesn't look at `quiet`; the caller has to test it first, as allowedCount and the end
    // of planGear do. With holdWarnings set the text goes into the plan and self.warn is not
    // called.
    void say(std::string message) {
        if (holdWarnings) plan.heldWarnings.push_back(std::move(message));
        else self.warn(recipe, std::move(message));
    }

    // The pass compares the same names again and again: each is normalised once.
    NormalizedNames normalized;
    // Each comparison is counted in the convergence's counter, from which planPass takes the
    // difference for its statistics. Going through this method also shares the normalised names;
    // calling the matcher directly would lose both.
    int score(std::string_view a, std::string_view b) {
        ++self.matcherCalls_;
        return ImportNameMatcher::score(a, b, normalized);
    }
    template <typename T, typename Key>
    auto best(std::string_view query, const std::vector<T>& candidates, Key key, int minScore) {
        // A best match is booked as one matcher call per candidate, before the search runs, so the
        // statistics reflect the length of the list and not how far the search went.
        self.matcherCalls_ += static_cast<std::int64_t>(candidates.size());
        return ImportNameMatcher::bestMatch(query, candidates, key, normalized, minScore);
    }
    static const std::string& nameOf(const EntryCandidate& c) { return c.entry.name; }

    // ---- Names, families and model lines -----------------------------------------------------

    const NameTokens::Tokens& unitTokens() const { return unitWordsOnce; }
    bool subsetIgnoringFaction(std::string_view a, std::string_view b) const {
        return NameTokens::tokenSubsetIgnoringFaction(a, b, self.factionTokens_);
    }
    bool namesUnit(const ItemRecipe& line) const { return subsetIgnoringFaction(line.name, unitEntry.name); }

    // Takes the best model name for the line, but rejects a best score from 65 to 89: 62 or 93 is
    // accepted, 70 is not. A rejected line is left to familyFor, which compares words and can
    // return several models instead of settling on one.
    std::optional<MatchOutcome<EntryCandidate>> strongModelMatch(const ItemRecipe& line) {
        auto m = best(line.name, models, nameOf, 60);
        if (!m || (m->score >= 65 && m->score < 90)) return std::nullopt;
        return m;
    }

    // Says whether the line is wargear of some model, which outranks a reading as a model in
    // looksLikeModelLine and resolveModel. It looks at the options one level below each model and
    // leaves nested model entries out, since a line that names one of those is no gear line.
    bool matchesAnyGearChild(const ItemRecipe& line) {
        // Any gear child scoring 90 will do: no copy of the candidates for a best match.
        for (const auto& model : models)
            for (const auto& c : gearCandidatesFor(model.entry))
                if (c.entry.type != "model" && score(line.name, c.entry.name) >= 90) return true;
        return false;
    }

    // The text before " w/ ", " w/", " with " or "(" (each cut only past the first character).
    static std::string variantBaseName(std::string_view text) {
        // The markers are tried in turn on the text as already shortened: "Guard with axe (old)"
        // is cut to "Guard" at " with " and the bracket is gone by then. A marker at position 0 is
        // ignored, so a name that begins with "(" doesn't become empty.
        std::string s(text);
        for (const std::string_view marker : {" w/ ", " w/", " with ", "("}) {
            const auto at = s.find(marker);
            if (at != std::string::npos && at > 0) s.resize(at);
        }
        return std::string(TextUtils::trim(s));
    }

    // True when a word of the line stands in the name with a possessive ending: "Captain" fits
    // "Captain's Guard". It is the extra condition under which familyFor accepts a match against
    // the words behind a model's base name.
    static bool possessiveInName(std::string_view line, std::string_view name) {
        std::string lower(name);
        // Just the letters A to Z are lowered, byte by byte, so the three bytes of the typographic
        // apostrophe that is searched for below stay as they are.
        for (char& ch : lower)
            if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
        for (const auto& t : NameTokens::tokens(line))
            if (lower.find(t + "'s") != std::string::npos || lower.find(t + "\xE2\x80\x99s") != std::string::npos)
                return true;
        return false;
    }

    // A rank or role word in front of a model's name ("Veteran Intercessor").
    std::vector<EntryCandidate> roleQualifiedCandidates(const ItemRecipe& line, const NameTokens::Tokens& unitWords,
                                                        const std::set<std::string>& excluded) {
        // The line is compared without its gear part, and word order matters here: the model's
        // name has to be the end of the line. A single word returns nothing, because there must be
        // at least one word in front of a model name.
        const auto ordered = NameTokens::orderedTokens(variantBaseName(line.name));
        if (ordered.size() < 2) return {};
        // Words of the full line that the base name doesn't hold, in other words those from the
        // cut "with" or bracket part. They are checked against the model's full name below, so a
        // stated loadout must be part of the name and is not silently ignored.
        NameTokens::Tokens extra;
        for (const auto& t : NameTokens::tokens(line.name))
            if (!NameTokens::hasPartner(t, ordered)) extra.push_back(t);
        // The words allowed in front of the model's name: those of the unit's name and of its
        // models' base names. A foreign word, such as a personal name, is not in here and makes
        // the candidate fail.
        NameTokens::Tokens vocabulary = unitWords;
        for (const auto& m : models)
            for (auto& t : NameTokens::tokens(variantBaseName(m.entry.name))) vocabulary.push_back(std::move(t));
        std::vector<EntryCandidate> kept;
        std::size_t keptLength = 0;
        for (const auto& m : models) {
            if (excluded.count(m.entry.id)) continue;
            const auto words = NameTokens::orderedTokens(variantBaseName(m.entry.name));
            const std::size_t n = words.size();
            if (n == 0 || n >= ordered.size()) continue;
            // The model's n words are laid on the last n of the line. "Veteran Guard" against a
            // model "Guard" has two words and n = 1, so lead is 1: "Guard" must equal the last
            // word and "Veteran" must be in the vocabulary.
            const std::size_t lead = ordered.size() - n;
            bool fits = true;
            for (std::size_t k = 0; k < n && fits; ++k) fits = NameTokens::tokenEq(words[k], ordered[lead + k]);
            for (std::size_t k = 0; k < lead && fits; ++k) fits = NameTokens::hasPartner(ordered[k], vocabulary);
            const auto full = NameTokens::tokens(m.entry.name);
            for (std::size_t k = 0; k < extra.size() && fits; ++k) fits = NameTokens::hasPartner(extra[k], full);
            if (!fits) continue;
            // A longer match throws out the shorter ones collected so far: for "Veteran Heavy
            // Guard", "Heavy Guard" (two words) beats "Guard" (one). Members of equal length stay
            // together, and the caller decides between them.
            if (n > keptLength) {
                kept.clear();
                keptLength = n;
            }
            if (n == keptLength) kept.push_back(m);
        }
        return kept;
    }

    // "Model with gear and gear": the same-base members of the group whose gear covers most words.
    std::vector<EntryCandidate> baseWithLoadoutFamily(const ItemRecipe& line, const std::set<std::string>& excluded) {
        // The first group is lazy, so the split is at the first " with ": "Guard with axe with
        // grip" gives "Guard" and "axe with grip". Both parts must hold text. The expression is
        // static and is built once.
        static const Regex withForm(Regex::expandSpaceClass("^(.*?\\S)\\s++with\\s++(.+)$"), Regex::caseless);
        const std::string_view trimmed = TextUtils::trim(line.name);
        const auto m = withForm.find(trimmed);
        if (!m) return {};
        const auto baseTokens = NameTokens::tokens((*m)[1]);
        NameTokens::Tokens loadout;
        // The joining "and" is dropped, since it names no gear and would otherwise count as a
        // loadout word when coverage is measured.
        for (auto& t : NameTokens::tokens((*m)[2]))
            if (t != "and") loadout.push_back(std::move(t));
        if (baseTokens.empty() || loadout.empty()) return {};
        // The comparison runs both ways, so the bases must have the same words: "Guard" and "Heavy
        // Guard" do not match although the first is contained in the second.
        const auto sameTokens = [](const NameTokens::Tokens& a, const NameTokens::Tokens& b) {
            return std::all_of(a.begin(), a.end(), [&](const std::string& t) { return NameTokens::hasPartner(t, b); }) &&
                   std::all_of(b.begin(), b.end(), [&](const std::string& t) { return NameTokens::hasPartner(t, a); });
        };
        std::vector<EntryCandidate> sameBase;
        for (const auto& c : models)
            if (!excluded.count(c.entry.id) && sameTokens(NameTokens::tokens(variantBaseName(c.entry.name)), baseTokens))
                sameBase.push_back(c);
        const EntryCandidate* bestMember = nullptr;
        std::size_t bestCoverage = 0;
        bool tie = false;
        for (const auto& c : sameBase) {
            // A member can cover a loadout word through its own full name or through its gear
            // options. "Guard w/ axe" thus covers "axe" even if the axe is not listed among its
            // options.
            NameTokens::Tokens vocabulary = NameTokens::tokens(c.entry.name);
            for (const auto& g : gearCandidatesFor(c.entry))
                if (g.entry.type != "model")
                    for (auto& t : NameTokens::tokens(g.entry.name)) vocabulary.push_back(std::move(t));
            const auto coverage = static_cast<std::size_t>(std::count_if(
                loadout.begin(), loadout.end(), [&](const std::string& t) { return NameTokens::hasPartner(t, vocabulary); }));
            // bestCoverage starts at 0 and must be exceeded, so a member that covers no word is
            // not chosen. A higher coverage also clears an earlier tie, which concerned a lower
            // figure.
            if (coverage > bestCoverage) {
                bestMember = &c;
                bestCoverage = coverage;
                tie = false;
            } else if (bestMember && coverage == bestCoverage && coverage > 0 && c.group != bestMember->group) {
                // A tie matters just between different groups. Members of one group with equal
                // coverage are no conflict, because the result is that whole group's same-base
                // members and not the single best one.
                tie = true;
            }
        }
        if (!bestMember || tie) return {};
        std::vector<EntryCandidate> out;
        for (const auto& c : sameBase)
            if (c.group == bestMember->group) out.push_back(c);
        return out;
    }

    // The model options a loosely named line may mean; with `wide`, every model not excluded
    // when none is found. A line that names a wargear option of a member means no model.
    std::vector<EntryCandidate> familyFor(const ItemRecipe& line, bool wide, const std::set<std::string>& excluded) {
        // Two ways of comparing: a line that shares a word with the unit's name is checked against
        // full model names, because that word alone separates little. Other lines are checked
        // against the name before its loadout, with the possessive and decorated forms as further
        // chances. A loose line "Guard" thus finds "Guard w/ axe" and "Guard w/ spear" through
        // their common base.
        const auto& unitWords = unitTokens();
        const auto lineTokens = NameTokens::tokens(line.name);
        const bool usesUnitWord = std::any_of(lineTokens.begin(), lineTokens.end(),
                                              [&](const std::string& t) { return NameTokens::hasPartner(t, unitWords); });
        std::vector<EntryCandidate> family;
        for (const auto& m : models) {
            if (excluded.count(m.entry.id)) continue;
            bool member;
            if (usesUnitWord) {
                member = subsetIgnoringFaction(line.name, m.entry.name);
            } else {
                const std::string base = variantBaseName(m.entry.name);
                member = subsetIgnoringFaction(line.name, base) ||
                         (subsetIgnoringFaction(line.name, m.entry.name) && possessiveInName(line.name, m.entry.name)) ||
                         NameTokens::decoratedTokenMatch(line.name, base, unitWords);
            }
            if (member) family.push_back(m);
        }
        // The fallbacks run in this order and just while nothing was found: first a role word in
        // front of a model's name, then a base name with a listed loadout. An earlier, plainer
        // reading is not widened by a later one.
        if (family.empty()) family = roleQualifiedCandidates(line, unitWords, excluded);
        if (family.empty()) family = baseWithLoadoutFamily(line, excluded);
        // A line that is also the name of a member's gear means that gear, so the whole family is
        // dropped. Returning here also skips the `wide` fallback below, which would otherwise turn
        // a gear line into a line for all remaining models.
        for (const auto& member : family)
            for (const auto& g : gearCandidatesFor(member.entry)) {
                if (g.entry.type == "model") continue;
                if (score(line.name, g.entry.name) >= 90 || NameTokens::decoratedTokenMatch(line.name, g.entry.name, unitWords))
                    return {};
            }
        if (family.empty() && wide)
            for (const auto& m : models)
                if (!excluded.count(m.entry.id)) family.push_back(m);
        return family;
    }

    // The preparation steps, evidenceAfter and run() share this test to decide where one model's
    // lines end. Gear is asked first, so a name that fits both counts as gear. The answer depends
    // on `models`, and without models it is false even if a bundle would bring one.
    bool looksLikeModelLine(const ItemRecipe& line) {
        if (models.empty() || matchesAnyGearChild(line)) return false;
        if (namesUnit(line) || strongModelMatch(line)) return true;
        return !familyFor(line, false, {}).empty() || bundleModelNamed(line);
    }

    // A group of the parent's options with a maximum of its own, not one it inherits from an
    // enclosing group.
    bool limitedChoiceGroup(const Selection& parent, const std::string& group) {
        const SelectionEntry* entry = self.entryFor(parent);
        if (!entry) return false;
        const auto& options = gearCandidatesFor(*entry);
        const EntryCandidate* member = nullptr;
        for (const auto& c : options)
            if (c.groupMax && !c.group.empty() && storageInExactGroup(group, c.group)) member = &c;
        if (!member) return false;
        // A nested group may merely repeat its parent's maximum. For a member in "Gear::Special"
        // with maximum 2 the outer group is "Gear"; if an option directly in "Gear" has maximum 2
        // as well, the limit counts as inherited and the answer is false. A group without "::" has
        // no parent, so its maximum is its own.
        const auto cut = member->group.rfind("::");
        if (cut == std::string::npos) return true;
        const std::string outer = member->group.substr(0, cut);
        return std::none_of(options.begin(), options.end(),
                            [&](const EntryCandidate& c) { return c.group == outer && c.groupMax == member->groupMax; });
    }

    // ---- Models that only bundle options bring ------------------------------------------------

    // A bundle option ("1 mauler chainblade, 7 chainblades") and the models it requires, each
    // with its count.
    struct Bundle {
        // The option and its models are copies, so a bundle can be returned by value from
        // bundleOfStatedModels and keep what it needs.
        EntryCandidate option;
        std::vector<std::pair<EntryCandidate, std::int64_t>> models;
    };
    // Filled at the first question and not rebuilt. It reads bundleScope at that moment, so run()
    // has to set bundleScope before anything asks for bundles, and the lines' preparation already
    // does.
    std::optional<std::vector<Bundle>> bundlesMemo;

    const std::vector<Bundle>& modelBundles() {
        if (bundlesMemo) return *bundlesMemo;
        bundlesMemo.emplace();
        for (const auto& c : bundleScope) {
            // Options that bring no models are left out here. Of the rest, models with a minimum
            // above zero are recorded, because those come with the option by themselves; a model
            // that is merely possible inside it is not part of what the bundle states.
            if (c.entry.type == "model" || allocator.bundleModelWeight(c.entry) < 1) continue;
            Bundle b{c, {}};
            for (const auto& m : gearCandidatesFor(c.entry))
                if (m.entry.type == "model" && minPerParent(m.entry) > 0) b.models.emplace_back(m, minPerParent(m.entry));
            bundlesMemo->push_back(std::move(b));
        }
        return *bundlesMemo;
    }

    // The model of the bundle that the line names outright; null for a line that names a model
    // of the unit itself, or none.
    const EntryCandidate* bundleModelIn(const Bundle& bundle, const ItemRecipe& line) {
        // The result points into the bundle that was passed in, so that bundle must stay alive
        // while the pointer is used. modelBundles() keeps its bundles for the pass, and run()
        // holds its chosen one until it ends.
        for (const auto& [m, count] : bundle.models)
            if (score(line.name, m.entry.name) >= 90) return &m;
        return nullptr;
    }
    const EntryCandidate* bundleModelNamed(const ItemRecipe& line) {
        // The unit's own models come first: if one of them fits the name with 90 or more, no
        // bundle is considered, even if it holds a model of the same name. Otherwise the first
        // bundle with such a model answers.
        if (modelBundles().empty() || best(line.name, models, nameOf, 90)) return nullptr;
        for (const auto& b : modelBundles())
            if (const EntryCandidate* m = bundleModelIn(b, line)) return m;
        return nullptr;
    }

    // The one bundle whose models are exactly those the text's model lines state ("7x Jakhal"
    // and "1x Jakhal w/ mauler chainblade" are the bundle of one mauler chainblade and seven
    // chainblades); none when no bundle or several fit.
    std::optional<Bundle> bundleOfStatedModels() {
        // Counts are added up under the normalised model name and not under the id, since
        // different bundles may hold separate entries with the same name. Two lines of 3 and 4 of
        // one model are read as 7.
        std::map<std::string, std::int64_t> stated;
        for (const auto& g : lines)
            for (const auto& line : g.items)
                if (const EntryCandidate* m = bundleModelNamed(line))
                    stated[ImportNameMatcher::normalize(m->entry.name)] += line.count;
        if (stated.empty()) return std::nullopt;
        std::optional<Bundle> chosen;
        for (const auto& b : modelBundles()) {
            std::map<std::string, std::int64_t> brings;
            for (const auto& [m, count] : b.models) brings[ImportNameMatcher::normalize(m.entry.name)] += count;
            // The maps must be equal in names and counts. Stated {a: 7, b: 1} fits a bundle of
            // seven a and one b; {a: 6, b: 1} fits it no more than {a: 7} does.
            if (brings != stated) continue;
            // A second fitting bundle leaves the choice open, so nothing is returned and the lines
            // take the ordinary route through resolveModel.
            if (chosen) return std::nullopt;
            chosen = b;
        }
        return chosen;
    }

    // Candidates narrowed to the one top-level group most of them share; none on a tie.
    static std::vector<EntryCandidate> dominantGroupBucket(const std::vector<EntryCandidate>& candidates) {
        // Counts candidates per first group segment. Groups "A::x", "A::y" and "B::z" give A two
        // and B one, so A's two come back; one each in A and B is a tie and gives an empty list.
        // Fewer than two candidates are returned as they are.
        if (candidates.size() < 2) return candidates;
        std::vector<std::pair<std::string, std::vector<EntryCandidate>>> buckets;
        for (const auto& c : candidates) {
            const std::string key = firstSegment(c.group);
            auto at = std::find_if(buckets.begin(), buckets.end(), [&](const auto& b) { return b.first == key; });
            if (at == buckets.end()) buckets.emplace_back(key, std::vector<EntryCandidate>{c});
            else at->second.push_back(c);
        }
        if (buckets.size() == 1) return candidates;
        std::size_t largest = 0, shared = 0;
        const std::vector<EntryCandidate>* chosen = nullptr;
        for (const auto& [key, members] : buckets) {
            // `shared` counts how many buckets have the largest size seen so far. It goes back to
            // 1 whenever a larger one appears, so an earlier tie between smaller buckets doesn't
            // spoil the result.
            if (members.size() > largest) {
                largest = members.size();
                shared = 1;
                chosen = &members;
            } else if (members.size() == largest) {
                ++shared;
            }
        }
        return shared == 1 ? *chosen : std::vector<EntryCandidate>{};
    }

    // The options that bring models of the family's top group with them.
    std::vector<EntryCandidate> modelBundlesFor(const std::vector<EntryCandidate>& family,
                                                const std::vector<EntryCandidate>& scope) {
        // The family must not be empty, as its first member is read; the caller passes a bucket of
        // at least two. A family outside any group has no top group to share, so it gets no
        // bundles.
        const std::string top = firstSegment(family.front().group);
        if (top.empty()) return {};
        std::vector<EntryCandidate> out;
        for (const auto& c : scope)
            if (c.entry.type != "model" && firstSegment(c.group) == top && allocator.bundleModelWeight(c.entry) > 0)
                out.push_back(c);
        return out;
    }

    // Up to 12 following lines, stopping before the next model-like line.
    std::vector<const ItemRecipe*> evidenceAfter(std::size_t g, std::size_t i) {
        // Collects the lines that tell variants apart, starting behind line i of group g and
        // running on into later groups, because a model's gear is kept in a group of its own. The
        // returned pointers refer to `lines` and hold as long as that stays unchanged.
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

    // A family among the unit's own models settles it with false. Otherwise a bundle option must
    // hold a model whose name fits with 95 or more, stricter than the 90 of bundleModelNamed,
    // because a yes makes resolveModel give up on the line.
    bool broughtOnlyByBundles(const ItemRecipe& line, const std::set<std::string>& excluded) {
        if (!familyFor(line, false, excluded).empty()) return false;
        for (const auto& c : bundleScope) {
            if (c.entry.type == "model" || allocator.bundleModelWeight(c.entry) < 1) continue;
            for (const auto& m : gearCandidatesFor(c.entry))
                if (m.entry.type == "model" && score(line.name, m.entry.name) >= 95) return true;
        }
        return false;
    }

    struct Resolution {
        EntryCandidate candidate;
        // Set when the line gave the unit's name, not a model's. Its count is then a total for the
        // unit's models, and run() plans the difference to what is present and not the count
        // itself.
        bool namesUnit = false;
    };

    // The model of the line before, named with more words ("Runtherd tools" below "1x
    // Runtherd"): the official app's bullet for that model's wargear, not a second model.
    bool namesWargearOfCurrentModel(const ItemRecipe& line, const Resolution& resolution) const {
        // A line qualifies when it resolved to the same model as the line before and its
        // normalised name is longer and starts with the model's. The plural is exempt: "Guards"
        // after "Guard" is still a model line, while "Guard tools" is gear. run() then drops the
        // resolution and plans the line as gear.
        if (!currentModel || resolution.namesUnit || resolution.candidate.entry.id != currentModel->entry.id) return false;
        const std::string own = ImportNameMatcher::normalize(currentModel->entry.name);
        const std::string named = ImportNameMatcher::normalize(line.name);
        return !own.empty() && named.size() > own.size() && named.starts_with(own) &&
               !ImportNameMatcher::isPluralVariant(named, own);
    }
    std::optional<Resolution> resolveModel(const ItemRecipe& line, std::size_t g, std::size_t i,
                                           const std::set<std::string>& excluded) {
        if (matchesAnyGearChild(line)) return std::nullopt;
        const bool unitName = namesUnit(line);
        // A line that repeats the unit's name (plural aside) but is also exactly a model's name
        // means that model ("9x Khorne Berzerker" in "Khorne Berzerkers").
        if (auto strong = strongModelMatch(line); strong && (!unitName || strong->score >= 95))
            return Resolution{strong->candidate, false};
        // "7x Jakhal" in "Jakhals": the unit's name, but exactly the name of a model that only
        // bundle options bring; those bundles are planned for it, not any other model of the unit.
        if (unitName && broughtOnlyByBundles(line, excluded)) return std::nullopt;
        // The wide form is requested just for a line with the unit's name: "10x" of the unit may
        // mean any model not yet claimed, while another unknown name must not spread over all of
        // them.
        auto family = familyFor(line, unitName, excluded);
        if (family.empty()) return std::nullopt;
        if (family.size() == 1) return Resolution{family.front(), unitName};
        const auto evidence = evidenceAfter(g, i);
        // With several members left, the gear lines that follow decide. Starting from -1 lets the
        // first member win when nothing gives points, and the strict comparison below keeps the
        // earlier member on a tie.
        std::size_t keep = 0;
        std::int64_t keptScore = -1;
        for (std::size_t k = 0; k < family.size(); ++k) {
            std::int64_t s = 0;
            for (const ItemRecipe* next : evidence) {
                if (!best(next->name, gearCandidatesFor(family[k].entry), nameOf, 65)) continue;
                // A gear line at the model line's own count whose item is also in the variant's
                // name weighs three times. For "5x Guard" followed by "5x axe", "Guard w/ axe"
                // gets 15 and a plain "Guard" that could also take an axe gets 5. Gear a member
                // cannot carry adds nothing.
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
        // Starts with the unit and ends with the parent, so it is not empty. For a weapon on a
        // model it is {unit, model}; for a direct child of the unit it is {unit}. Code below
        // relies on back() being the parent and on [1] being the unit's direct child.
        std::vector<Selection*> path;  // from the unit to the match's parent
        Selection* selection;
    };
    // Each scope's options are a view of a list the convergence keeps (no copy per line).
    using Scopes = std::vector<std::pair<Selection*, CandidatesView>>;

    // The direction of the comparison is the text's name against the selection's. 90 is the same
    // bar that marks a sure match elsewhere in the pass.
    bool carries(const Selection& s, const std::string& name) { return score(name, s.name) >= 90; }

    // Walks the roster and records each selection whose name fits, together with its path. A path
    // of more than three ends the descent, so matches lie at most three levels below the unit. A
    // selection that matched is still searched, because an item of the same name may stand inside
    // it.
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

    // A child that carries the name, preferring one whose slot no other wanted entry claims.
    Selection* childByNameInUnclaimedSlot(Selection& parent, const std::string& name) {
        // With no match or a single one the slots don't matter. With several, a copy standing in a
        // slot that another wanted option needs is passed over, so the line keeps the copy that
        // can stay where it is.
        std::vector<Selection*> matches;
        for (const auto& c : parent.children())
            if (carries(*c, name)) matches.push_back(c.get());
        if (matches.size() < 2) return matches.empty() ? nullptr : matches.front();
        const auto* slots = plan.wantedSlots.find(&parent);
        // A copy without a group is in no slot and so is not claimed. The copy's own id is skipped
        // in the list of slots, since being wanted itself is no conflict.
        const auto claimedByOther = [&](const Selection* m) {
            if (m->entryGroupId.empty() || !slots) return false;
            const std::string own = ownIdOf(m->entryId);
            for (const auto& [id, paths] : *slots) {
                if (id == own) continue;
                for (const auto& p : paths.items())
                    if (!p.empty() && storageInExactGroup(m->entryGroupId, p)) return true;
            }
            return false;
        };
        for (Selection* m : matches)
            if (!claimedByOther(m)) return m;
        // If all copies stand in claimed slots the first is still returned: the model does carry
        // the item, and reporting nothing would make planGear add another one.
        return matches.front();
    }

    // The other lines of the group that a compound child's name covers are not planned again.
    void absorbCoveredSiblings(const ItemGroupRecipe& group, const ItemRecipe& line, const std::string& compoundName,
                               const SelectionEntry* compoundEntry, Selection* compound) {
        // Covers the group's other lines whose words all occur in the compound name. For "Bolt
        // pistol, chainsword" and the line "bolt pistol", the sibling "chainsword" is absorbed,
        // while "chainsword and shield" is not, because "shield" is missing.
        const auto nameTokens = NameTokens::tokens(compoundName);
        for (const auto& item : group.items) {
            if (&item == &line) continue;
            const auto itemTokens = NameTokens::tokens(item.name);
            if (itemTokens.empty()) continue;
            if (!std::all_of(itemTokens.begin(), itemTokens.end(), [&](const std::string& t) {
                    return std::find(nameTokens.begin(), nameTokens.end(), t) != nameTokens.end();
                }))
                continue;
            // The name is marked, not the line, so a later line of the same normalised name is
            // skipped by planGear as well. A sibling planned before this line is dealt with by the
            // removal of actions that follows.
            plan.consumedNames.insert(ImportNameMatcher::normalize(item.name));
            // Takes back additions already planned for the sibling, as the compound brings that
            // item. Actions on selections that exist are left, for they correct something on the
            // roster.
            std::erase_if(plan.actions, [&](const PlannedAction& a) {
                return !a.existing && score(a.candidate.entry.name, item.name) >= 90;
            });
            if (!compound || !compoundEntry) continue;
            std::vector<EntryCandidate> options;
            for (const auto& c : gearCandidatesFor(*compoundEntry))
                if (c.entry.type != "model") options.push_back(c);
            // A compound may carry its parts as options inside it. When it already stands on the
            // roster, a part it offers but doesn't hold is planned in it with the sibling's count;
            // without a selection there is nothing to plan into.
            if (auto m = best(item.name, options, nameOf, 90); m && !existingChild(*compound, m->candidate))
                self.planChosen(plan, *compound, m->candidate, item.count);
        }
    }

    // "Two bolt pistols" stands for two of the line's items per selection.
    static std::optional<std::int64_t> nameEmbedQuotient(std::string_view optionName, const ItemRecipe& line) {
        // Number words become digits so that "Two bolt pistols" and "2 bolt pistols" read alike.
        // The word boundaries keep "one" inside a longer word such as "stone" untouched. The ten
        // expressions are built once.
        static const std::vector<std::pair<Regex, std::string>> numberWords = [] {
            std::vector<std::pair<Regex, std::string>> out;
            const char* words[] = {"one", "two", "three", "four", "five", "six", "seven", "eight", "nine", "ten"};
            for (int k = 0; k < 10; ++k)
                out.emplace_back(Regex(std::string("\\b") + words[k] + "\\b", Regex::caseless), std::to_string(k + 1));
            return out;
        }();
        std::string text(optionName);
        for (const auto& [word, digits] : numberWords) text = word.replaceAll(text, digits);
        text = ImportNameMatcher::normalize(text);
        const std::string base = ImportNameMatcher::normalize(line.name);
        if (base.empty() || line.count < 1) return std::nullopt;
        // Tries the divisors of the line's count from the largest down. For 4 "bolt pistol" and
        // the option "Two bolt pistols", 4 isn't found, 3 is no divisor and 2 is found, so the
        // answer is 4 / 2 = 2 of that option. A count that doesn't divide evenly is not accepted.
        for (std::int64_t j = line.count; j >= 1; --j) {
            if (line.count % j != 0) continue;
            for (const std::string& form : {base, base + "s", base + "es"}) {
                const std::string needle = std::to_string(j) + form;
                // A digit directly before the hit means that the number in the name is a longer
                // one: the 2 of "12 bolts" must not be read as two bolts. The search then goes on
                // behind that place.
                for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
                    if (at == 0 || !(text[at - 1] >= '0' && text[at - 1] <= '9')) return line.count / j;
            }
        }
        return std::nullopt;
    }

    void wantSelection(const Selection* parent, const Selection& s) {
        plan.want(parent, ownIdOf(s.entryId), s.entryGroupId);
    }

    // Marks the matched selections as wanted so that the clean-up at the end of run() leaves them.
    // It changes no counts, so callers that need another count add an action of their own.
    void keepAggregate(const std::vector<Match>& matches) {
        for (const auto& m : matches) {
            wantSelection(m.path.back(), *m.selection);
            // The containers between the unit and the match are wanted too, with an empty group
            // text: losing one of them would take the wanted item away with it. The loop starts at
            // 1 because the unit itself has no parent here.
            for (std::size_t j = 1; j < m.path.size(); ++j)
                plan.want(m.path[j - 1], ownIdOf(m.path[j]->entryId), "", "", true);
        }
    }

    // The data states limits per parent model, so they are multiplied by the parent's count. With
    // 5 models, an entry maximum of 1 gives 5, a group maximum of 2 gives 10, and the smaller one,
    // 5, is returned. A parent count of 0 is read as 1. An empty result means that no limit was
    // found.
    std::optional<std::int64_t> maxPerParentCount(const EntryCandidate& c, const Selection& parent) {
        const std::int64_t n = std::max<std::int64_t>(parent.number, 1);
        std::optional<std::int64_t> entryLimit;
        for (const Constraint& k : c.entry.constraints)
            if (k.type == "max" && k.scope == "parent") {
                // A negative maximum sets no limit. The search still ends here, so the first
                // constraint of type max and scope parent is the one that decides.
                if (k.value >= 0) entryLimit = n * k.value;
                break;
            }
        std::optional<std::int64_t> groupLimit;
        if (c.groupMax) groupLimit = n * *c.groupMax;
        if (entryLimit && groupLimit) return std::min(*entryLimit, *groupLimit);
        return entryLimit ? entryLimit : groupLimit;
    }

    // The count a line sets on the one child it matched, within what the data allows there. A
    // text that claims more (a Recon drone's burst cannon written twice in one model's line,
    // where the data fixes one) is told so.
    std::int64_t allowedCount(const Match& match, const ItemRecipe& line) {
        // Without an entry in the data there is no limit to check and the text's count stands. The
        // candidate built below gets the entry alone, so the entry's own maximum is applied and no
        // group maximum.
        const SelectionEntry* entry = self.entryFor(*match.selection);
        if (!entry) return line.count;
        EntryCandidate c;
        c.entry = *entry;
        const auto max = maxPerParentCount(c, *match.path.back());
        if (!max || line.count <= *max) return line.count;
        // A quiet pass lowers the count just the same; it merely doesn't say so. For a text with 2
        // on a single model whose entry allows 1, the result is 1 in both cases.
        if (!quiet)
            say("Option \"" + line.name + "\": the text claims " + std::to_string(line.count) +
                                  ", the data allows " + std::to_string(*max) + " on " + match.path.back()->name);
        return *max;
    }

    // Group paths may be written from different starting points, so one being the tail of the
    // other counts as related: "Arms::Left" and "Left" are, "Arms::Left" and "Arms" are not.
    // Including "::" in the test keeps "Left" from matching "TopLeft".
    static bool relatedPaths(const std::string& a, const std::string& b) {
        return a == b || a.ends_with("::" + b) || b.ends_with("::" + a);
    }

    void addScopes(Selection& selection, Selection* owner, int depth, Scopes& scopes,
                   const std::optional<std::string>& modelTopGroup) {
        // The depth limit ends the recursion. A child without an entry is skipped together with
        // what is below it, since its options cannot be looked up.
        if (depth >= 5) return;
        for (const auto& child : selection.children()) {
            const SelectionEntry* e = self.entryFor(*child);
            if (!e) continue;
            // The owner is the unit's direct child under which a scope lies. It is fixed at the
            // first level below the unit and handed down from there, because the group test that
            // follows concerns that child and not the nested selection.
            Selection* childOwner = &selection == &unit ? child.get() : owner;
            // While a model's gear is planned, parts of the unit in another top group are not
            // offered, so a weapon can't land on a model of a different kind. The current model is
            // let through whatever its group.
            if (modelTopGroup && childOwner != currentModelSelection &&
                firstSegment(childOwner->entryGroupId) != *modelTopGroup)
                continue;
            scopes.emplace_back(child.get(), gearCandidatesFor(*e));
            addScopes(*child, childOwner, depth + 1, scopes, modelTopGroup);
        }
    }

    // Does a recipe line name another, unselected option of the candidate's top group better?
    bool textPrefersSibling(const EntryCandidate& candidate) {
        // Asks whether the text describes another option of the same top group that is not on the
        // roster. run() uses it before it takes models from the bundle present: if a sibling fits
        // better, that bundle is probably just the default and its models must not guide the
        // reading.
        std::vector<EntryCandidate> siblings;
        for (const auto& c : all)
            if (c.entry.id != candidate.entry.id && firstSegment(c.group) == firstSegment(candidate.group) &&
                !existingChild(unit, c))
                siblings.push_back(c);
        if (siblings.empty()) return false;
        for (const auto& g : recipe.itemGroups)
            for (const auto& item : g.items) {
                // The count is put in front of the name because names of such options may hold
                // counts: "7 chainblades" can tell two bundles apart where "chainblades" alone
                // could not.
                const std::string text = std::to_string(item.count) + " " + item.name;
                const int own = score(text, candidate.entry.name);
                for (const auto& s : siblings) {
                    const int other = score(text, s.entry.name);
                    // The sibling must beat the present option and reach 65 itself, so two poor
                    // scores such as 30 against 20 don't count as a preference.
                    if (other > own && other >= 65) return true;
                }
            }
        return false;
    }

    // A line that an unselected bundle option carries: that bundle is planned instead.
    bool tryBundleSwap(const ItemRecipe& line, const ItemGroupRecipe& group, const Scopes& scopes) {
        // Looks through the scopes for an option, not yet present, that holds the line's item
        // inside it. Among several, the one whose contents cover the largest number of the group's
        // lines wins, and the first found wins a tie. It returns true when the line is dealt with,
        // which ends planGear for it.
        Selection* bestScope = nullptr;
        const EntryCandidate* bestCandidate = nullptr;
        std::size_t bestCount = 0;
        for (const auto& [scope, candidates] : scopes)
            for (const auto& c : candidates) {
                if (c.entry.type == "model" || c.group.empty() || existingChild(*scope, c)) continue;
                const auto* groups = plan.wantedGroups.find(scope);
                const bool inWanted = groups && std::any_of(groups->items().begin(), groups->items().end(),
                                                            [&](const std::string& g) { return storageInExactGroup(c.group, g); });
                // The option's group was already claimed by another line. If this very option is
                // the wanted one and holds the item, the line is served and nothing is added; any
                // other option of that group is passed over, as it would compete with the choice
                // made.
                if (inWanted) {
                    if (plan.wantedIn(scope).contains(c.entry.id) && best(line.name, gearCandidatesFor(c.entry), nameOf, 65))
                        return true;
                    continue;
                }
                const auto& own = gearCandidatesFor(c.entry);
                if (own.empty() || !best(line.name, own, nameOf, 65)) continue;
                const auto count = static_cast<std::size_t>(std::count_if(
                    group.items.begin(), group.items.end(), [&](const ItemRecipe& x) { return best(x.name, own, nameOf, 65).has_value(); }));
                if (count > bestCount) {
                    bestCount = count;
                    bestScope = scope;
                    bestCandidate = &c;
                }
            }
        if (!bestCandidate) return false;
        if (plan.wantedIn(bestScope).contains(bestCandidate->entry.id)) return true;
        // The scope may be about to change its size in this same plan. The planned number is used
        // then, since the limit for the option has to fit the models there will be and not those
        // standing now.
        std::int64_t scopeCount = bestScope->number;
        for (const auto& a : plan.actions)
            if (a.existing == bestScope) scopeCount = a.number;
        // How many of the item one bundle brings at least. It is kept at 1 or more because it is
        // used as a divisor below.
        std::int64_t share = 1;
        if (auto m = best(line.name, gearCandidatesFor(bestCandidate->entry), nameOf, 65))
            share = std::max<std::int64_t>(1, minPerParent(m->candidate.entry));
        const std::int64_t limit =
            std::max<std::int64_t>(1, bestCandidate->groupMax.value_or(1) * std::max<std::int64_t>(scopeCount, 1));
        // Rounded up, so the bundles cover the whole count: 3 items at 2 per bundle need (3 + 2 -
        // 1) / 2 = 2 bundles. The limit is the group's maximum, or 1 without one, times the
        // scope's models.
        const std::int64_t wanted = std::max<std::int64_t>(1, (line.count + share - 1) / share);
        const std::int64_t count = std::min(wanted, limit);
        planBundleInGroup(*bestScope, *bestCandidate, count);
        // More than the group holds: the same option of a like group takes the rest (one
        // battle cannon on each arm), never a second one inside a group of one choice.
        std::int64_t rest = wanted - count;
        const std::string key = ImportNameMatcher::normalize(bestCandidate->entry.name);
        for (const auto& [scope, candidates] : scopes) {
            if (scope != bestScope) continue;
            for (const auto& c : candidates) {
                if (rest <= 0) break;
                if (&c == bestCandidate || c.entry.type == "model" || c.group.empty() || c.group == bestCandidate->group ||
                    existingChild(*scope, c) || plan.wantedIn(scope).contains(c.entry.id) ||
                    ImportNameMatcher::normalize(c.entry.name) != key)
                    continue;
                // Takes what is left, but no more than this group can hold. With 2 wanted and
                // groups of one choice on a single model, the first group gets 1, rest is 1, and
                // the like group gets that one.
                const std::int64_t more =
                    std::min(rest, std::max<std::int64_t>(1, c.groupMax.value_or(1) * std::max<std::int64_t>(scopeCount, 1)));
                planBundleInGroup(*scope, c, more);
                rest -= more;
            }
        }
        return true;
    }

    // Plans the option with its count; in a group of one choice it takes the place of the
    // option chosen there, which would otherwise stay beside it.
    void planBundleInGroup(Selection& scope, const EntryCandidate& option, std::int64_t count) {
        // The new option is recorded as wanted and the old choice is scheduled for removal before
        // the addition is queued. The null at the end of the action marks it as a new selection
        // and not a change to one that exists.
        plan.want(&scope, option.entry.id, option.group);
        replaceInOneChoiceGroup(scope, option);
        plan.actions.push_back({&scope, option, count, nullptr});
    }

    // The options chosen beside this one in a group of one choice go.
    void replaceInOneChoiceGroup(Selection& scope, const EntryCandidate& option) {
        // Applies when the group's maximum is exactly 1. With a larger or missing maximum, other
        // options may stand beside the new one and are left to the clean-up in run().
        if (option.groupMax.value_or(0) != 1 || option.group.empty()) return;
        for (const auto& child : scope.children()) {
            if (ownIdOf(child->entryId) == option.entry.id || !storageInExactGroup(child->entryGroupId, option.group)) continue;
            // A child that already has an action is left as planned; a second action with count 0
            // would contradict it.
            const bool planned = std::any_of(plan.actions.begin(), plan.actions.end(),
                                             [&](const PlannedAction& a) { return a.existing == child.get(); });
            if (!planned) plan.actions.push_back({&scope, leafCandidate(*child), 0, child.get()});
        }
    }

    // Another line of the text names a different option of the single-choice slot the held
    // child stands in, one the parent does not carry yet: that line needs the slot.
    bool slotWantedByAnotherLine(Selection& parent, const Selection& held, const ItemRecipe& line,
                                 const ItemGroupRecipe& group) {
        // The slot is looked up by the held child's name and storage group, then its maximum must
        // be 1. The answer is yes if another line of the group fits a differently named option of
        // that same slot with 90 or more and the parent doesn't carry that option yet; an option
        // already carried needs no room.
        if (held.entryGroupId.empty()) return false;
        const SelectionEntry* parentEntry = self.entryFor(parent);
        if (!parentEntry) return false;
        const std::string own = ImportNameMatcher::normalize(held.name);
        const auto& options = gearCandidatesFor(*parentEntry);
        const auto slot = std::find_if(options.begin(), options.end(), [&](const EntryCandidate& c) {
            return ImportNameMatcher::normalize(c.entry.name) == own && storageInExactGroup(held.entryGroupId, c.group);
        });
        if (slot == options.end() || slot->groupMax != 1) return false;
        return std::any_of(group.items.begin(), group.items.end(), [&](const ItemRecipe& other) {
            if (&other == &line) return false;
            return std::any_of(options.begin(), options.end(), [&](const EntryCandidate& c) {
                return c.group == slot->group && ImportNameMatcher::normalize(c.entry.name) != own &&
                       score(other.name, c.entry.name) >= 90 && !childByNameInUnclaimedSlot(parent, c.entry.name);
            });
        });
    }

    // A weapon a single model carries as fixed gear that the data also offers in a single-choice
    // slot, and that stands in that slot now: when another line names a different option of the
    // slot, the weapon goes to its fixed place and leaves the slot to that line (a Sister
    // Superior's bolt pistol beside her hand flamer in "Ranged Weapon"). A stack is left alone:
    // one other line would fill the slot of one of its models only.
    bool movesToItsFixedPlace(const Selection* parent, Selection& held, const ItemRecipe& line, const ItemGroupRecipe& group) {
        // The conditions restrict this to the current model when it stands alone and holds the
        // weapon in a group. Anything else returns false with the plan unchanged, so callers can
        // go on with the next step.
        Selection* model = currentModelSelection;
        if (!currentModel || !model || parent != model || model->number != 1 || held.entryGroupId.empty()) return false;
        const std::string own = ImportNameMatcher::normalize(held.name);
        const auto& options = gearCandidatesFor(currentModel->entry);
        // The fixed place is an option of the same name with no group and a minimum above zero. An
        // option without a minimum would be a choice again and not a place the weapon has by
        // right.
        const auto fixed = std::find_if(options.begin(), options.end(), [&](const EntryCandidate& c) {
            return c.entry.type != "model" && c.group.empty() && minPerParent(c.entry) > 0 &&
                   ImportNameMatcher::normalize(c.entry.name) == own;
        });
        if (fixed == options.end() || !slotWantedByAnotherLine(*model, held, line, group)) return false;
        // The fixed weapon is planned and the copy in the slot gets count 0, so the model keeps
        // the weapon and the slot becomes free for the other line. Doing just one of the two would
        // leave the weapon doubled or gone.
        self.planChosen(plan, *model, *fixed, line.count);
        plan.actions.push_back({model, leafCandidate(held), 0, &held});
        return true;
    }

    // Plans one gear line through a series of readings, each ending the line when it applies: the
    // model already holds it, a compound item covers it, the unit's total agrees, a surplus can be
    // removed, an option holds it with a count or together with a sibling, then ranked options
    // fill what is missing, and last the loose fallbacks. The order matters, since what is present
    // has to be recognised before anything is added.
    void planGear(const ItemRecipe& line, const ItemGroupRecipe& group) {
        // Lines are skipped that an earlier step has dealt with, either by address or by name.
        // absorbCoveredSiblings marks names, so this is where the parts of a compound item drop
        // out.
        if (plan.consumedItems.count(&line) || plan.consumedNames.contains(ImportNameMatcher::normalize(line.name)))
            return;
        const auto& unitWords = unitTokens();
        const auto lineTokens = NameTokens::tokens(line.name);
        const auto coveredBy = [](const NameTokens::Tokens& lt, const NameTokens::Tokens& set) {
            return !lt.empty() && std::all_of(lt.begin(), lt.end(), [&](const std::string& t) {
                return std::find(set.begin(), set.end(), t) != set.end();
            });
        };
        Selection* modelSelection = currentModelSelection;
        // Looked for just among the current model's direct children. Without a model selection the
        // line concerns the whole unit, and the search over the tree further down takes its place.
        Selection* named = modelSelection ? childByNameInUnclaimedSlot(*modelSelection, line.name) : nullptr;
        // The model holds the item in the stated number, so nothing is to be added. What remains
        // is to mark it as wanted or, if another line needs its slot, to move it to its fixed
        // place.
        if (named && named->number == line.count) {
            if (movesToItsFixedPlace(modelSelection, *named, line, group)) return;
            wantSelection(modelSelection, *named);
            return;
        }

        // A child whose name joins several items ("Bolt pistol, chainsword") covers this line.
        if (modelSelection && !named) {
            const std::string lineKey = ImportNameMatcher::normalize(line.name);
            for (const auto& childPtr : modelSelection->children()) {
                Selection& child = *childPtr;
                const bool compound = child.name.find(',') != std::string::npos ||
                                      child.name.find(" and ") != std::string::npos ||
                                      child.name.find(" w/ ") != std::string::npos;
                // The compound name must be longer than the line's, otherwise it holds nothing
                // beyond the line and there is no second item to cover.
                if (!compound || ImportNameMatcher::normalize(child.name).size() <= lineKey.size()) continue;
                const auto childTokens = NameTokens::tokens(child.name);
                if (score(line.name, child.name) < 65) {
                    if (lineTokens.empty()) continue;
                    const auto shared = static_cast<std::size_t>(std::count_if(
                        lineTokens.begin(), lineTokens.end(), [&](const std::string& t) {
                            return std::find(childTokens.begin(), childTokens.end(), t) != childTokens.end();
                        }));
                    // With a weak name score the shared words decide: at least two, and at most
                    // one of the line's words missing. Two of three words pass (2 + 1 is not below
                    // 3), two of four don't, and a one-word line cannot pass this way.
                    if (shared < 2 || shared + 1 < lineTokens.size()) continue;
                }
                // Counts the group's lines whose words are all in the given set, which measures
                // how much of the text one item explains.
                const auto coverage = [&](const NameTokens::Tokens& set) {
                    return std::count_if(group.items.begin(), group.items.end(),
                                         [&](const ItemRecipe& x) { return coveredBy(NameTokens::tokens(x.name), set); });
                };
                const auto own = coverage(childTokens);
                // Another option of the model may explain more of the lines than the compound it
                // carries now. Then this child is not accepted, and the later steps can plan the
                // better option.
                bool passedOver = false;
                if (currentModel)
                    for (const auto& o : gearCandidatesFor(currentModel->entry))
                        if (o.entry.type != "model" &&
                            ImportNameMatcher::normalize(o.entry.name) != ImportNameMatcher::normalize(child.name) &&
                            coverage(NameTokens::tokens(o.entry.name)) > own)
                            passedOver = true;
                if (passedOver) continue;
                const SelectionEntry* childEntry = self.entryFor(child);
                wantSelection(modelSelection, child);
                absorbCoveredSiblings(group, line, child.name, childEntry, &child);
                // The compound child stays but takes the line's count. Its parts were absorbed
                // just before, so no second line will set the number again.
                if (child.number != line.count)
                    plan.actions.push_back({modelSelection, leafCandidate(child), line.count, &child});
                if (childEntry) {
                    std::vector<EntryCandidate> options;
                    for (const auto& c : gearCandidatesFor(*childEntry))
                        if (c.entry.type != "model") options.push_back(c);
                    if (auto m = best(line.name, options, nameOf, 90); m && !existingChild(child, m->candidate))
                        self.planChosen(plan, child, m->candidate, line.count);
                }
                return;
            }
        }

        std::vector<Match> matches;
        collectNameMatches(unit, line.name, {&unit}, matches);
        if (modelSelection) {
            // With a model line above, matches elsewhere in the unit are filtered. Kept are the
            // model, what lies under it, and gear on selections in the same top group unless they
            // belong to another named model outside the current variant family. Otherwise one
            // model's weapon would be counted towards another model's line.
            const auto family = variantFamily.find(ownIdOf(modelSelection->entryId));
            std::erase_if(matches, [&](const Match& m) {
                if (m.selection == modelSelection) return false;
                if (std::find(m.path.begin(), m.path.end(), modelSelection) != m.path.end()) return false;
                // The unit's direct child above the match, or the match itself when it hangs
                // directly on the unit and its path is just {unit}.
                const Selection* owner = m.path.size() >= 2 ? m.path[1] : m.selection;
                if (owner == modelSelection) return false;
                const std::string ownerId = ownIdOf(owner->entryId);
                const bool sameFamily = family != variantFamily.end() && family->second.count(ownerId);
                return (modelIds.count(ownerId) > 0 && !sameFamily) ||
                       firstSegment(owner->entryGroupId) != firstSegment(modelSelection->entryGroupId);
            });
        }
        // A match in a single-choice slot that another wanted option is about to refill.
        std::erase_if(matches, [&](const Match& m) {
            // Removes a match that cannot be relied on: its own option isn't wanted, it stands in
            // a wanted group, and the data offers the same option in another one-choice group
            // unrelated to the wanted ones. It will lose its place to the wanted option, so
            // counting it would make the line look fulfilled.
            Selection* parent = m.path.back();
            const auto* groups = plan.wantedGroups.find(parent);
            if (!groups || groups->empty()) return false;
            const std::string id = ownIdOf(m.selection->entryId);
            if (plan.wantedIn(parent).contains(id)) return false;
            if (std::none_of(groups->items().begin(), groups->items().end(),
                             [&](const std::string& g) { return storageInExactGroup(m.selection->entryGroupId, g); }))
                return false;
            const SelectionEntry* parentEntry = self.entryFor(*parent);
            if (!parentEntry) return false;
            for (const auto& o : gearCandidatesFor(*parentEntry)) {
                if (o.entry.id != id || o.groupMax != 1 || o.group.empty()) continue;
                if (storageInExactGroup(m.selection->entryGroupId, o.group)) continue;
                if (std::none_of(groups->items().begin(), groups->items().end(),
                                 [&](const std::string& g) { return relatedPaths(g, o.group); }))
                    return true;
            }
            return false;
        });
        // The sum over the matches left. A selection with number 5 counts as five items, so one
        // stack and five single weapons are equal here.
        std::int64_t total = 0;
        for (const auto& m : matches) total += m.selection->number;
        // The same move as for a direct child of the model, now for a single match found by the
        // search. It is tried before the match is marked as wanted, since marking it would keep it
        // in the slot that another line needs.
        if (matches.size() == 1 && total == line.count &&
            movesToItsFixedPlace(matches.front().path.back(), *matches.front().selection, line, group))
            return;
        // The roster already has the stated number, however it is spread, so the matches are kept
        // as they are.
        if (!matches.empty() && total == line.count) {
            keepAggregate(matches);
            return;
        }

        // More of the weapon than the line states, some of it in choice slots: the slots go
        // first that another line needs (crushing claws in both talon slots of a Carnifex whose
        // text also names the Stranglethorn cannon), then the other choices; what the datasheet
        // fixes stays (a Knight Paladin's heavy stubber beside the one in its Meltagun slot).
        if (matches.size() >= 2 && total > line.count) {
            std::int64_t fixed = 0;
            std::vector<std::size_t> needed, optional;
            for (std::size_t k = 0; k < matches.size(); ++k) {
                const Match& m = matches[k];
                Selection& parent = *m.path.back();
                // Sorts the matches: those the data requires in full are added to `fixed` and
                // stay, those whose slot another line needs go first, other grouped ones go after
                // them. A match with no group that isn't required falls in neither list and is
                // kept.
                if (ChildSelectionOps::requiredChildMin(parent, *m.selection) >= m.selection->number) fixed += m.selection->number;
                else if (slotWantedByAnotherLine(parent, *m.selection, line, group)) needed.push_back(k);
                else if (!m.selection->entryGroupId.empty()) optional.push_back(k);
            }
            // The required ones alone must not exceed the line, and there must be a reason to
            // choose here: something required or a slot in demand. Without either, this step
            // leaves the line to the ones below.
            if (fixed <= line.count && (fixed > 0 || !needed.empty())) {
                std::vector<std::size_t> order = needed;
                // Optional matches are tried from the last to the first, so the earlier ones have
                // the better chance to stay.
                order.insert(order.end(), optional.rbegin(), optional.rend());
                std::int64_t surplus = total - line.count;
                std::vector<bool> dropped(matches.size(), false);
                for (std::size_t k : order)
                    if (surplus > 0 && matches[k].selection->number <= surplus) {
                        dropped[k] = true;
                        surplus -= matches[k].selection->number;
                    }
                // Nothing has been written to the plan up to this point. If the surplus can't be
                // met exactly, the marks are forgotten and the following steps start from an
                // unchanged plan.
                if (surplus == 0) {
                    for (std::size_t k = 0; k < matches.size(); ++k) {
                        if (dropped[k])
                            plan.actions.push_back({matches[k].path.back(), leafCandidate(*matches[k].selection), 0, matches[k].selection});
                        else
                            keepAggregate({matches[k]});
                    }
                    return;
                }
            }
        }

        // A surplus spread over several matches is trimmed from the shallowest ones.
        if (!modelSelection && matches.size() >= 2 && total > line.count) {
            const std::int64_t surplus = total - line.count;
            std::vector<std::size_t> order(matches.size());
            for (std::size_t k = 0; k < order.size(); ++k) order[k] = k;
            // A stable sort, so matches at the same depth keep the order in which the roster holds
            // them and the result is the same on each pass.
            std::stable_sort(order.begin(), order.end(),
                             [&](std::size_t a, std::size_t b) { return matches[a].path.size() < matches[b].path.size(); });
            std::int64_t removed = 0;
            std::size_t deepestChosen = 0;
            std::vector<bool> chosen(matches.size(), false);
            for (std::size_t k : order) {
                if (removed >= surplus) break;
                if (surplus >= removed + matches[k].selection->number) {
                    chosen[k] = true;
                    removed += matches[k].selection->number;
                    deepestChosen = std::max(deepestChosen, matches[k].path.size());
                }
            }
            // Starts far above the path lengths found here, which are at most 3, so the first kept
            // match sets the value.
            std::size_t shallowestKept = 1048576;
            for (std::size_t k = 0; k < matches.size(); ++k)
                if (!chosen[k]) shallowestKept = std::min(shallowestKept, matches[k].path.size());
            // The trim is accepted if the surplus is met exactly and all that goes lies higher
            // than all that stays. With 6 on the roster, 5 in the text, one on the unit and five
            // on its models, the one on the unit goes. If equals at one depth would have to be
            // told apart, nothing is done here.
            if (removed == surplus && deepestChosen < shallowestKept) {
                for (std::size_t k = 0; k < matches.size(); ++k) {
                    if (chosen[k])
                        plan.actions.push_back({matches[k].path.back(), leafCandidate(*matches[k].selection), 0, matches[k].selection});
                    else
                        keepAggregate({matches[k]});
                }
                return;
            }
        }

        Scopes scopes;
        std::optional<std::string> modelTopGroup;
        if (modelSelection) modelTopGroup = firstSegment(modelSelection->entryGroupId);
        // The model's own options come first in the list. Equal ranks are later settled by index,
        // so an option on the model is preferred to the same option elsewhere in the unit.
        if (currentModel && modelSelection) scopes.emplace_back(modelSelection, gearCandidatesFor(currentModel->entry));
        scopes.emplace_back(&unit, all);
        // The number of starting scopes is fixed before the loop, as addScopes appends to the same
        // vector. The loop goes by index and copies the selection pointer out, because growing the
        // vector can move its elements.
        const std::size_t firstScopes = scopes.size();
        for (std::size_t k = 0; k < firstScopes; ++k) {
            Selection* s = scopes[k].first;
            addScopes(*s, s, 1, scopes, modelTopGroup);
        }

        struct Ranked {
            Selection* scope;
            const EntryCandidate* option;  // in the scope's kept list
            int rank;
            // How many of this option answer the line when the option's name contains a count;
            // empty for ordinary names.
            std::optional<std::int64_t> quotient;
            std::size_t index;
        };
        std::vector<Ranked> ranked;
        for (const auto& [scope, candidates] : scopes) {
            // Once copies of the item were found, model options are left out of the ranking: what
            // is missing is then more of the item and not another model with a similar name.
            std::vector<const EntryCandidate*> options;
            for (const auto& c : candidates)
                if (matches.empty() || c.entry.type != "model") options.push_back(&c);
            self.matcherCalls_ += static_cast<std::int64_t>(options.size());
            for (auto& m : ImportNameMatcher::allMatches(
                     line.name, options, [](const EntryCandidate* c) -> const std::string& { return c->entry.name; },
                     normalized, 60)) {
                int rank = m.score;
                // A decorated form of the name is raised to 95, which puts it among the sure
                // matches for the ranking and for the checks against 65 and 90 below.
                if (rank < 95 && NameTokens::decoratedTokenMatch(line.name, m.candidate->entry.name, unitWords)) rank = 95;
                auto quotient = nameEmbedQuotient(m.candidate->entry.name, line);
                // For an option that brings models, taking several of it would multiply the models
                // as well. A quotient above 1 is therefore dropped, and the option is ranked by
                // its name alone.
                if (quotient && *quotient > 1) {
                    const auto& own = gearCandidatesFor(m.candidate->entry);
                    if (std::any_of(own.begin(), own.end(), [](const EntryCandidate& x) { return x.entry.type == "model"; }))
                        quotient.reset();
                }
                ranked.push_back({scope, m.candidate, rank, quotient, ranked.size()});
            }
        }
        // Options with a count in their name go first, the smaller quotient before the larger. For
        // a line of 2, "Two plasma pistols" has quotient 1 and "One plasma pistol" has 2, so the
        // pair is taken once. After that the higher rank and then the earlier scope decide.
        std::stable_sort(ranked.begin(), ranked.end(), [](const Ranked& a, const Ranked& b) {
            if (a.quotient.has_value() != b.quotient.has_value()) return a.quotient.has_value();
            if (a.quotient && *a.quotient != *b.quotient) return *a.quotient < *b.quotient;
            if (a.rank != b.rank) return a.rank > b.rank;
            return a.index < b.index;
        });

        // An option whose name holds a count ("Two plasma pistols") takes the quotient.
        if (!ranked.empty() && ranked.front().quotient) {
            // Among entries with the same quotient and rank, the one whose name also covers the
            // largest number of the group's other lines wins. The start value of -1 lets the first
            // entry win when none covers any.
            const Ranked* winner = &ranked.front();
            std::int64_t winnerCount = -1;
            for (const auto& r : ranked) {
                if (r.quotient != ranked.front().quotient || r.rank != ranked.front().rank) continue;
                const auto optionTokens = NameTokens::tokens(r.option->entry.name);
                std::int64_t count = 0;
                for (const auto& sibling : group.items) {
                    if (&sibling == &line) continue;
                    const auto st = NameTokens::tokens(sibling.name);
                    if (!st.empty() && std::all_of(st.begin(), st.end(), [&](const std::string& t) {
                            return NameTokens::hasPartner(t, optionTokens);
                        }))
                        ++count;
                }
                if (count > winnerCount) {
                    winner = &r;
                    winnerCount = count;
                }
            }
            self.planChosen(plan, *winner->scope, *winner->option, *winner->quotient);
            return;
        }

        // Kept per scope for this one line, because the inner result leaves the current line out
        // and several options of one scope ask for it. A std::map keeps its elements in place, so
        // the returned references stay valid when more scopes are added.
        std::map<const Selection*, std::map<std::string, std::set<std::string>>> siblingSlotsMemo;
        const auto siblingExclusiveSlots = [&](const Selection* scopeSelection) -> const std::map<std::string, std::set<std::string>>& {
            auto it = siblingSlotsMemo.find(scopeSelection);
            if (it != siblingSlotsMemo.end()) return it->second;
            std::vector<EntryCandidate> pool;
            for (const auto& [s, candidates] : scopes)
                if (s == scopeSelection)
                    for (const auto& c : candidates)
                        if (c.entry.type != "model") pool.push_back(c);
            std::map<std::string, std::set<std::string>> out;
            for (const auto& sibling : group.items) {
                if (&sibling == &line) continue;
                self.matcherCalls_ += static_cast<std::int64_t>(pool.size());
                const auto found = ImportNameMatcher::allMatches(sibling.name, pool, nameOf, 65);
                if (found.empty()) continue;
                std::set<std::string> paths;
                for (const auto& f : found) paths.insert(f.candidate.group);
                // A sibling counts as tied to a slot when all options found for it lie in one and
                // the same named group. If it could also go elsewhere, or is in no group, it has
                // no claim that this line must respect.
                if (paths.size() != 1 || paths.begin()->empty()) continue;
                for (const auto& f : found) out[*paths.begin()].insert(ImportNameMatcher::normalize(f.candidate.entry.name));
            }
            return siblingSlotsMemo.emplace(scopeSelection, std::move(out)).first->second;
        };
        // `forEachCandidate` visits the options the slot's option is compared with.
        const auto slotReservedBySibling = [&](const Selection* scopeSelection, auto&& forEachCandidate,
                                               const EntryCandidate& c) {
            // The slot is left to a sibling on three conditions: it is a group of one choice, an
            // option with this same name exists in another group, and a sibling with a different
            // name can go nowhere else. Without the second place this line has no alternative, so
            // it is not held back.
            if (c.groupMax != 1 || c.group.empty()) return false;
            const std::string& own = normalized.of(c.entry.name);
            bool elsewhere = false;
            forEachCandidate([&](const EntryCandidate& x) {
                if (!elsewhere && x.group != c.group && normalized.of(x.entry.name) == own) elsewhere = true;
            });
            if (!elsewhere) return false;
            const auto& slots = siblingExclusiveSlots(scopeSelection);
            const auto at = slots.find(c.group);
            return at != slots.end() && std::any_of(at->second.begin(), at->second.end(),
                                                    [&](const std::string& n) { return n != own; });
        };
        std::optional<bool> strongMemo;
        // Asks whether any scope has a sure match for the line, either as an option or one level
        // inside an option. It is worked out when first needed and kept, because it compares the
        // name with everything on offer. Weak candidates are skipped in the loop below when the
        // answer is yes.
        const auto strongExistsDeep = [&] {
            if (!strongMemo) {
                strongMemo = false;
                for (const auto& [s, candidates] : scopes) {
                    for (const auto& c : candidates) {
                        if (score(line.name, c.entry.name) > 89) strongMemo = true;
                        else
                            for (const auto& o : gearCandidatesFor(c.entry))
                                if (score(line.name, o.entry.name) > 89) {
                                    strongMemo = true;
                                    break;
                                }
                        if (*strongMemo) break;
                    }
                    if (*strongMemo) break;
                }
            }
            return *strongMemo;
        };
        const auto hasModelOption = [&](const SelectionEntry& e) {
            const auto& own = gearCandidatesFor(e);
            return std::any_of(own.begin(), own.end(), [](const EntryCandidate& x) { return x.entry.type == "model"; });
        };

        // An option that names this line together with a sibling line takes both.
        for (const auto& scoped : scopes) {
            Selection* scope = scoped.first;
            const CandidatesView& candidates = scoped.second;
            for (const auto& c : candidates) {
                // An option that brings models is not treated as a joint name for two items,
                // because choosing it would change the unit's models and not just its gear.
                if (c.entry.type == "model" || hasModelOption(c.entry) || lineTokens.empty()) continue;
                const auto optionTokens = NameTokens::tokens(c.entry.name);
                if (!std::all_of(lineTokens.begin(), lineTokens.end(),
                                 [&](const std::string& t) { return NameTokens::hasPartner(t, optionTokens); }))
                    continue;
                // At least one other line of the group must be covered by the same option. A name
                // that merely contains this line's words, with nothing in the text for the rest,
                // is left to the ranking below.
                if (std::none_of(group.items.begin(), group.items.end(), [&](const ItemRecipe& x) {
                        return &x != &line && coveredBy(NameTokens::tokens(x.name), optionTokens);
                    }))
                    continue;
                const auto inScope = [&](const auto& visit) {
                    for (const auto& x : candidates) visit(x);
                };
                if (slotReservedBySibling(scope, inScope, c)) continue;
                Selection* existing = existingChild(*scope, c);
                // An option already present keeps its number, and a new one is planned once. The
                // siblings are then absorbed so that they aren't planned as separate items.
                self.planChosen(plan, *scope, c, std::max<std::int64_t>(existing ? existing->number : 0, 1));
                absorbCoveredSiblings(group, line, c.entry.name, &c.entry, existing);
                return;
            }
        }

        // The count differs here, as equality returned at the start. The correction waits until
        // now so that compound and joint options had their chance before the model's own child is
        // resized.
        if (named) {
            wantSelection(modelSelection, *named);
            plan.actions.push_back({modelSelection, leafCandidate(*named), line.count, named});
            return;
        }
        // A single selection that holds more than stated is reduced to the line's count. Under a
        // model this is limited to the model's direct child, so a stack elsewhere isn't cut down
        // for this model's line.
        if (matches.size() == 1 && line.count < total && (!modelSelection || matches.front().path.back() == modelSelection)) {
            keepAggregate(matches);
            plan.actions.push_back(
                {matches.front().path.back(), leafCandidate(*matches.front().selection), line.count, matches.front().selection});
            return;
        }

        // What the text states beyond the matches found. The ranked options are worked through
        // until this is used up. It can be zero or negative, and then the loop ends at once and
        // the line counts as settled.
        std::int64_t remaining = line.count - total;
        bool changed = false;
        // Selections already subtracted from `remaining`. The same selection can come up twice,
        // because the scopes under the current model are also reached from the unit, and must not
        // be subtracted twice.
        std::set<const Selection*> counted;
        for (const auto& r : ranked) {
            if (remaining < 1) break;
            if (r.rank < 65 && strongExistsDeep()) continue;
            Selection* v = existingChild(*r.scope, *r.option);
            if (v && (counted.count(v) || std::any_of(matches.begin(), matches.end(),
                                                      [&](const Match& m) { return m.selection == v; })))
                continue;
            // The option is already in the plan for this scope through another line or step. The
            // line counts as served, because adding a second action for the same option would give
            // it two different counts.
            if (std::any_of(plan.actions.begin(), plan.actions.end(), [&](const PlannedAction& a) {
                    return a.parent == r.scope && a.candidate.entry.id == r.option->entry.id;
                })) {
                changed = true;
                remaining = 0;
                break;
            }
            // A weak match with an option that brings models is passed over when the option's name
            // is the longer one: the line then names just a part of that bundle, and tryBundleSwap
            // judges such cases by the contents.
            if (r.rank <= 65 && hasModelOption(r.option->entry) &&
                ImportNameMatcher::normalize(r.option->entry.name).size() > ImportNameMatcher::normalize(line.name).size())
                continue;
            // A single-choice slot another line already claimed; a stack of several models
            // holds one choice per model, so there the slot is shared.
            if (r.scope->number <= 1 && r.option->groupMax && *r.option->groupMax == 1 && !r.option->group.empty() &&
                !plan.wantedIn(r.scope).contains(r.option->entry.id)) {
                // For a single model the slot can be taken once. The wanted groups are compared by
                // related path, because the same slot may have been recorded with a longer or
                // shorter path.
                bool related = false;
                if (const auto* groups = plan.wantedGroups.find(r.scope))
                    for (const auto& g : groups->items())
                        if (relatedPaths(g, r.option->group)) related = true;
                if (related) continue;
            }
            const auto sameScope = [&](const auto& visit) {
                for (const auto& x : ranked)
                    if (x.scope == r.scope) visit(*x.option);
            };
            if (slotReservedBySibling(r.scope, sameScope, *r.option)) continue;
            const std::int64_t have = v ? v->number : 0;
            if (have > 0) {
                // Nothing was found by name, yet the unit holds a selection of this option. Its
                // count is set to the line's, lowered to the data's maximum, and the line ends
                // here: a differing number is corrected on that selection and no second one is
                // added.
                if (r.scope == &unit && total == 0) {
                    std::int64_t limit = line.count;
                    if (const auto max = maxPerParentCount(*r.option, *r.scope)) limit = std::min(limit, *max);
                    wantSelection(r.scope, *v);
                    if (have != limit) plan.actions.push_back({r.scope, leafCandidate(*v), limit, v});
                    changed = true;
                    break;
                }
                counted.insert(v);
                wantSelection(r.scope, *v);
                // The existing selection covers part of the line. With 5 missing and 3 held here,
                // 2 remain for the next option in the ranking.
                remaining = std::max<std::int64_t>(0, remaining - have);
                changed = true;
                if (remaining < 1) break;
                continue;
            }
            // A model option that isn't a sure match in the right top group may be the wrong
            // reading of a gear line. A bundle inside the current model that holds the item is
            // tried first; if there is none, the model option is planned below after all.
            if (r.option->entry.type == "model" &&
                !(r.rank >= 90 && (!modelTopGroup || firstSegment(r.option->group) == *modelTopGroup))) {
                if (modelSelection && currentModel &&
                    tryBundleSwap(line, group, {{modelSelection, gearCandidatesFor(currentModel->entry)}}))
                    return;
            }
            // Selections with a count were handled above, so `have` is 0 from here on. With 3
            // remaining on a parent of 2 models with a maximum of 1 each, 2 are planned and 1 goes
            // on to the next ranked option.
            std::int64_t newCount = have + remaining;
            if (const auto max = maxPerParentCount(*r.option, *r.scope)) newCount = std::min(newCount, *max);
            if (have < newCount) {
                self.planChosen(plan, *r.scope, *r.option, newCount);
                changed = true;
                remaining -= newCount - have;
            }
        }
        // Matches found earlier are kept together with what was added, since both make up the
        // stated number. Without this call the clean-up could remove the part that was there
        // before.
        if (changed || remaining < 1) {
            if (!matches.empty()) keepAggregate(matches);
            return;
        }
        if (matches.size() == 1) {
            keepAggregate(matches);
            // One selection has the item and no option could take the rest, so that selection gets
            // the line's count as far as allowedCount permits.
            const std::int64_t count = allowedCount(matches.front(), line);
            if (count != matches.front().selection->number)
                plan.actions.push_back(
                    {matches.front().path.back(), leafCandidate(*matches.front().selection), count, matches.front().selection});
            return;
        }

        // Fallbacks, the first that applies ends the line.
        if (tryBundleSwap(line, group, scopes)) return;
        // The line may be a loose name for a model that stands in the stated number. One shared
        // word is enough then, because the equal count supports it, and the effect is limited to
        // keeping that model.
        for (const auto& c : target->children())
            if (c->type == "model" && c->number == line.count) {
                const auto ct = NameTokens::tokens(c->name);
                if (std::any_of(lineTokens.begin(), lineTokens.end(),
                                [&](const std::string& t) { return NameTokens::hasPartner(t, ct); })) {
                    wantSelection(&unit, *c);
                    return;
                }
            }
        // Some lines name a profile, not an option. If the unit's own entry carries that profile,
        // the unit has it without any choice and the line ends with nothing planned.
        const auto profileNamed = [&](const SelectionEntry& e) {
            return std::any_of(e.profiles.begin(), e.profiles.end(), [&](const Profile& p) { return score(line.name, p.name) > 89; });
        };
        if (profileNamed(unitEntry)) return;
        {
            bool found = false;
            for (const auto& [scope, candidates] : scopes)
                for (const auto& c : candidates) {
                    // Options whose own name resembles the line are left out, as the ranking has
                    // already judged them. Each option that brings the named profile is kept if it
                    // is present and planned once if not; the loop doesn't stop at the first.
                    if (score(line.name, c.entry.name) >= 60 || !profileNamed(c.entry)) continue;
                    found = true;
                    if (Selection* existing = existingChild(*scope, c)) wantSelection(scope, *existing);
                    else self.planChosen(plan, *scope, c, 1);
                }
            if (found) return;
        }
        // With three or more words, a selection that contains them all at the same count is
        // accepted as the line's item. Shorter names would fit too many selections by chance.
        if (lineTokens.size() >= 3) {
            bool found = false;
            for (const auto& [scope, candidates] : scopes)
                for (const auto& c : scope->children()) {
                    if (c->type == "model" || c->number != line.count) continue;
                    const auto ct = NameTokens::tokens(c->name);
                    if (std::all_of(lineTokens.begin(), lineTokens.end(),
                                    [&](const std::string& t) { return NameTokens::hasPartner(t, ct); })) {
                        wantSelection(scope, *c);
                        found = true;
                    }
                }
            if (found) return;
        }
        // This one name is read as another one. The alias is a local item and not an element of
        // the group, so in the nested call the group's lines, this one included, all count as its
        // siblings. The nested call cannot come back here, since the alias has a different normal
        // form.
        if (ImportNameMatcher::normalize(line.name) == "armoredhull") {
            const ItemRecipe alias{"Goliath Wheels", line.count};
            planGear(alias, group);
            return;
        }
        // Looks for an option that gives the unit a category named like one of the line's words.
        // The words are tried in their order, and the first that leads to an option ends the
        // search; among its options the one sharing the largest number of words with the line is
        // planned once.
        for (const auto& token : lineTokens) {
            const EntryCandidate* keywordOption = nullptr;
            std::ptrdiff_t bestShared = -1;
            for (const auto& c : all) {
                if (c.entry.type == "model" || !self.addsCategoryNamed(c.entry, token)) continue;
                const auto ct = NameTokens::tokens(c.entry.name);
                const auto shared = std::count_if(ct.begin(), ct.end(),
                                                  [&](const std::string& t) { return NameTokens::hasPartner(t, lineTokens); });
                if (shared > bestShared) {
                    bestShared = shared;
                    keywordOption = &c;
                }
            }
            if (keywordOption) {
                self.planChosen(plan, unit, *keywordOption, 1);
                return;
            }
        }
        // A quiet pass ends without a word. Otherwise the message depends on whether the item was
        // found in another number or not found at all.
        if (quiet) return;
        if (!matches.empty())
            say("Option \"" + line.name + "\": list has " + std::to_string(total) + ", the text claims " +
                                  std::to_string(line.count));
        else
            say("Option \"" + line.name + "\" not found");
    }

    // ---- Preparing the lines ------------------------------------------------------------------

    static bool isPlainSingle(const ItemGroupRecipe& g) { return !g.modelCount && g.items.size() == 1; }

    // The model a group of "N models with this gear" describes, judged by its gear.
    const EntryCandidate* resolveComboVariant(const ItemGroupRecipe& group, const std::optional<std::string>& label,
                                              const std::set<std::string>& used) {
        // Scores the models against one run's gear: 3 points if the label above fits the model, 2
        // for an item that is in the model's name, 1 for an item it can carry. For a labelled
        // "Guard" run with an axe, "Guard w/ axe" gets 5 and a "Guard" that can take an axe gets
        // 4.
        const EntryCandidate* chosen = nullptr;
        int bestScore = -1;
        std::size_t bestLength = 1073741824;
        for (const auto& m : models) {
            // A model that a plain line already names is not used for a run as well, unless the
            // label above begins with that model's name; then the run is the breakdown of that
            // very line.
            if (used.count(m.entry.id) &&
                !(label && ImportNameMatcher::normalize(*label).starts_with(ImportNameMatcher::normalize(m.entry.name))))
                continue;
            int s = label && score(*label, m.entry.name) >= 75 ? 3 : 0;
            bool rejected = false;
            for (const auto& item : group.items) {
                if (score(item.name, m.entry.name) >= 65) s += 2;
                else if (best(item.name, gearCandidatesFor(m.entry), nameOf, 65)) s += 1;
                else if (!best(item.name, all, nameOf, 65)) {
                    rejected = true;
                    break;
                }
            }
            if (rejected) continue;
            // On equal points the shorter name wins, which prefers the plain model to a variant
            // whose extra words nothing in the run supports.
            const std::size_t length = ImportNameMatcher::normalize(m.entry.name).size();
            if (s > bestScore || (s == bestScore && length < bestLength)) {
                chosen = &m;
                bestScore = s;
                bestLength = length;
            }
        }
        return chosen;
    }

    // Model-count groups get a line naming the model their gear describes; a heading line
    // that those groups explain is dropped or reduced to what they leave over.
    std::vector<ItemGroupRecipe> resolveComboGroups(const std::vector<ItemGroupRecipe>& groups) {
        // Without models, or without groups that state a model count, there is nothing to resolve
        // and the groups are returned as they came.
        if (models.empty() || std::none_of(groups.begin(), groups.end(), [](const auto& g) { return g.modelCount; }))
            return groups;
        std::set<std::string> used;
        for (const auto& g : groups)
            if (isPlainSingle(g))
                if (auto m = best(g.items.front().name, models, nameOf, 90)) used.insert(m->candidate.entry.id);
        std::vector<std::optional<ItemGroupRecipe>> replacement(groups.size());
        std::vector<std::string> replacementIds(groups.size());
        // The last heading seen, which stays in force for the runs after it until another line
        // that names models replaces it.
        std::optional<std::string> label;
        for (std::size_t k = 0; k < groups.size(); ++k) {
            const auto& g = groups[k];
            if (isPlainSingle(g)) {
                const std::string& name = g.items.front().name;
                // A heading that names models only as a family ("9x Veterans") heads the runs too.
                if (NameTokens::tokenSubset(name, unitEntry.name) || best(name, models, nameOf, 75) ||
                    (!matchesAnyGearChild(g.items.front()) && !familyFor(g.items.front(), false, {}).empty()))
                    label = name;
            } else if (g.modelCount) {
                if (const EntryCandidate* m = resolveComboVariant(g, label, used)) {
                    // The run's model becomes a line of its own with the run's count. It is stored
                    // by the group's position, because the second loop needs the replacements of
                    // later groups when it judges a heading.
                    replacement[k] = ItemGroupRecipe{{ItemRecipe{m->entry.name, *g.modelCount}}, std::nullopt};
                    replacementIds[k] = m->entry.id;
                }
            }
        }
        std::vector<ItemGroupRecipe> out;
        for (std::size_t k = 0; k < groups.size(); ++k) {
            const auto& g = groups[k];
            if (isPlainSingle(g)) {
                const ItemRecipe& heading = g.items.front();
                std::int64_t sum = 0, resolved = 0;
                bool missing = false, fits = true;
                std::size_t run = 0;
                // A heading in the family's words ("4x Veterans") heads runs of its members too.
                std::optional<std::vector<EntryCandidate>> headingFamily;
                const auto inHeadingFamily = [&](const std::string& id) {
                    if (!headingFamily) headingFamily = familyFor(heading, false, {});
                    return std::any_of(headingFamily->begin(), headingFamily->end(),
                                       [&](const EntryCandidate& m) { return m.entry.id == id; });
                };
                // Adds up the counted groups that follow the heading without a gap. `sum` takes
                // them all and `resolved` those with a known model, so the difference is what the
                // heading still has to stand for.
                for (std::size_t j = k + 1; j < groups.size() && groups[j].modelCount; ++j, ++run) {
                    sum += *groups[j].modelCount;
                    if (!replacement[j]) {
                        missing = true;
                        continue;
                    }
                    resolved += *groups[j].modelCount;
                    // A run whose model neither resembles the heading nor belongs to its family
                    // speaks against the heading being their total. A heading in words of the
                    // unit's name is accepted for any run.
                    if (score(replacement[j]->items.front().name, heading.name) < 75 && !inHeadingFamily(replacementIds[j]))
                        fits = false;
                }
                fits = fits || NameTokens::tokenSubset(heading.name, unitEntry.name);
                // The runs account for the heading in full, so it is left out. Keeping both would
                // count the models twice: once by the heading's total and once by the lines of its
                // runs.
                if (run > 0 && !missing && sum == heading.count && fits) continue;
                // Some runs stayed without a model. For a heading of 10 with a resolved run of 4
                // and an unresolved one of 6, the heading is written with 10 - 4 = 6, so the total
                // is still 10.
                if (run > 0 && missing && resolved > 0 && sum == heading.count && resolved < sum && fits) {
                    out.push_back(ItemGroupRecipe{{ItemRecipe{heading.name, heading.count - static_cast<int>(resolved)}},
                                                  std::nullopt});
                    continue;
                }
            }
            // The model's line goes in front of its gear group. mergeGearRuns assigns gear to the
            // model line read last, so the other order would give the gear to the model before.
            if (replacement[k]) out.push_back(*replacement[k]);
            out.push_back(g);
        }
        return out;
    }

    // A count beyond what one model entry holds goes to the entries of the same name beside it
    // (two "Tomb Crawler w/ twin gauss reaper" of one each), not all into the first.
    bool spreadOverLikeModels(const EntryCandidate& model, std::int64_t count) {
        // Finds how many of the entry one parent may hold; empty means no limit was stated.
        // Without a limit on the first entry, or with a count that fits it, the caller plans that
        // entry alone.
        const auto most = [](const SelectionEntry& e) -> std::optional<std::int64_t> {
            for (const Constraint& k : e.constraints)
                if (k.type == "max" && k.scope == "parent" && k.field == "selections" && k.value >= 0) return k.value;
            return std::nullopt;
        };
        const auto first = most(model.entry);
        if (!first || count <= *first) return false;
        const std::string key = ImportNameMatcher::normalize(model.entry.name);
        std::vector<const EntryCandidate*> like{&model};
        for (const auto& m : models)
            if (m.entry.id != model.entry.id && ImportNameMatcher::normalize(m.entry.name) == key && most(m.entry))
                like.push_back(&m);
        // No other limited entry has the same name, so there is nothing to spread over and the
        // plan hasn't been touched yet.
        if (like.size() < 2) return false;
        std::int64_t rest = count;
        for (const EntryCandidate* m : like) {
            // Each entry takes what it can hold: a count of 2 over two entries with a maximum of 1
            // gives 1 and 1. An entry whose turn comes when nothing is left gets 0, which
            // schedules a selection of it for removal.
            const std::int64_t share = std::min(rest, *most(m->entry));
            rest -= share;
            Selection* present = existingChild(*target, *m);
            plan.want(target, m->entry.id, m->group);
            namedModelIds.insert(m->entry.id);
            // Actions from an earlier line of the same model are replaced, because the count
            // passed in is already the sum of those lines.
            std::erase_if(plan.actions, [&](const PlannedAction& a) { return a.parent == target && a.candidate.entry.id == m->entry.id; });
            if ((present ? present->number : 0) != share) plan.actions.push_back({target, *m, share, present});
        }
        return true;
    }

    // A run below a bundle model's line that carries what another bundle model is named for
    // ("1 with Icon of Khorne, Autopistol, Mauler chainblade" below "8x Jakhal") is that model
    // with its gear: the text's models are 7 Jakhals and 1 Jakhal w/ mauler chainblade, not 8
    // Jakhals and a second bundle for the mauler chainblade.
    std::vector<ItemGroupRecipe> splitVariantRuns(const std::vector<ItemGroupRecipe>& groups) {
        // Builds a new list and remembers a heading that names a bundle's model, along with the
        // gear groups below it. Counted runs are judged at once; gear without a model count is
        // judged by splitVariantGear when the block closes, as that needs the whole block.
        std::vector<ItemGroupRecipe> out;
        // A position and not a pointer, because `out` grows while the heading is in use and its
        // elements may move.
        std::optional<std::size_t> heading;  // in out
        const EntryCandidate* headingModel = nullptr;
        std::vector<std::size_t> block;  // gear groups below the heading, in out
        // Must run before the next model line is appended. splitVariantGear inserts behind the
        // block and may delete groups, after which the stored positions no longer fit; they are
        // cleared here for that reason.
        const auto closeBlock = [&] {
            if (heading) splitVariantGear(out, *heading, *headingModel, block);
            heading.reset();
            headingModel = nullptr;
            block.clear();
        };
        for (const auto& g : groups) {
            if (!g.modelCount) {
                const EntryCandidate* named = g.items.size() == 1 ? bundleModelNamed(g.items.front()) : nullptr;
                if (named || (!g.items.empty() && looksLikeModelLine(g.items.front()))) {
                    closeBlock();
                    out.push_back(g);
                    if (named) {
                        heading = out.size() - 1;
                        headingModel = named;
                    }
                } else {
                    out.push_back(g);
                    if (heading) block.push_back(out.size() - 1);
                }
                continue;
            }
            const EntryCandidate* variant = heading ? variantCarrying(*headingModel, g.items) : nullptr;
            // The heading has to keep at least one model after the run is taken out. A run as
            // large as the heading, or one without a clear variant, is passed on unchanged.
            if (!variant || out[*heading].items.front().count <= *g.modelCount) {
                out.push_back(g);
                continue;
            }
            // The run's models are moved out of the heading: 8 with a run of 1 become 7, followed
            // by a line of 1 for the variant and the run's items as its gear. The gear group is
            // written without a model count so that later steps read it as plain gear.
            out[*heading].items.front().count -= *g.modelCount;
            out.push_back(ItemGroupRecipe{{ItemRecipe{variant->entry.name, *g.modelCount}}, std::nullopt});
            out.push_back(ItemGroupRecipe{g.items, std::nullopt});
        }
        closeBlock();
        return out;
    }

    // The official app's form of the same: the heading's gear lines count every model ("8x
    // Autopistol, 7x Chainblades, 1x Mauler chainblade" below "8x Jakhal"); the line that names
    // another model's weapon takes that many models, with their share of the gear that model
    // carries as well.
    void splitVariantGear(std::vector<ItemGroupRecipe>& out, std::size_t heading, const EntryCandidate& model,
                          const std::vector<std::size_t>& block) {
        // Taken before anything is changed, as the heading's count is rewritten below while this
        // value still tells which gear lines were meant for all the models.
        const int total = out[heading].items.front().count;
        // One line per model kind ("1 Jakhals with Autopistol and Mauler chainblade"): gear
        // that every model of the line carries and another bundle model is named for makes
        // the line that model.
        for (std::size_t b : block)
            for (const ItemRecipe& line : out[b].items)
                if (line.count == total)
                    if (const EntryCandidate* variant = variantCarrying(model, {line})) {
                        // The line's gear stands at the full count, so all models of the heading
                        // carry it and the heading itself is renamed. No counts change, and no
                        // split follows.
                        out[heading].items.front().name = variant->entry.name;
                        return;
                    }
        for (std::size_t b : block)
            for (std::size_t i = 0; i < out[b].items.size(); ++i) {
                // A copy, since the line is erased from its group further down and a reference to
                // it would then mean another item or none.
                const ItemRecipe line = out[b].items[i];
                if (line.count >= total) continue;
                const EntryCandidate* variant = variantCarrying(model, {line});
                if (!variant) continue;
                const int n = line.count;
                ItemGroupRecipe gear{{line}, std::nullopt};
                out[b].items.erase(out[b].items.begin() + static_cast<std::ptrdiff_t>(i));
                const auto& carried = gearCandidatesFor(variant->entry);
                // Gear stated for all the models is divided if the variant can carry it. With 8
                // models and 1 variant, "8x Autopistol" becomes 7 for the heading and 1 for the
                // variant. Lines at other counts are left as they are.
                for (std::size_t c : block)
                    for (auto& other : out[c].items)
                        if (other.count == total && best(other.name, carried, nameOf, 90)) {
                            other.count = total - n;
                            gear.items.push_back({other.name, n});
                        }
                out[heading].items.front().count = total - n;
                // The variant and its gear go behind the last group of the heading's block, so the
                // gear above still follows the heading and the new gear follows the variant.
                const std::size_t after = block.empty() ? heading + 1 : block.back() + 1;
                out.insert(out.begin() + static_cast<std::ptrdiff_t>(after),
                           {ItemGroupRecipe{{ItemRecipe{variant->entry.name, n}}, std::nullopt}, std::move(gear)});
                // Drops groups that the split has emptied. This shifts the positions in `block`,
                // so the function returns directly afterwards and a heading is split once at the
                // most.
                std::erase_if(out, [](const ItemGroupRecipe& g) { return g.items.empty() && !g.modelCount; });
                return;
            }
    }

    // The one other bundle model named as the heading's model with words the run's gear holds.
    const EntryCandidate* variantCarrying(const EntryCandidate& heading, const std::vector<ItemRecipe>& run) {
        NameTokens::Tokens carried;
        for (const auto& item : run)
            for (auto& t : NameTokens::tokens(item.name)) carried.push_back(std::move(t));
        const auto own = NameTokens::tokens(heading.entry.name);
        const EntryCandidate* variant = nullptr;
        for (const auto& b : modelBundles())
            for (const auto& [m, count] : b.models) {
                // A variant is a different entry whose name contains the heading's words. The
                // words it has beyond those are what the run's gear must supply: for "Guard" and
                // "Guard w/ axe" the run has to mention the axe.
                if (m.entry.id == heading.entry.id || !NameTokens::tokenSubset(heading.entry.name, m.entry.name)) continue;
                NameTokens::Tokens extra;
                for (const auto& t : NameTokens::tokens(m.entry.name))
                    if (!NameTokens::hasPartner(t, own)) extra.push_back(t);
                // A name without extra words is no variant that gear could identify, and with
                // several all of them must occur in the run.
                if (extra.empty() || !std::all_of(extra.begin(), extra.end(),
                                                  [&](const std::string& t) { return NameTokens::hasPartner(t, carried); }))
                    continue;
                // Entries of the same normalised name in different bundles are the same model for
                // this purpose, so they don't make the result ambiguous.
                if (variant && ImportNameMatcher::normalize(variant->entry.name) != ImportNameMatcher::normalize(m.entry.name))
                    return nullptr;  // two fit: the text does not say which
                variant = &m;
            }
        return variant;
    }

    // The name after the words in front of it that are the unit's own ("Veteran" of "Deathwatch
    // Veteran" in a "Deathwatch Kill Team"); nothing when no such word leads or nothing follows.
    std::optional<std::string> afterUnitWords(std::string_view name) const {
        const auto& unitWords = unitTokens();
        std::string_view rest = TextUtils::trim(name);
        bool dropped = false;
        // Removes words from the front as long as they belong to the unit's name. The last word is
        // not removed, because the loop stops when no space is left.
        while (!rest.empty()) {
            const auto space = rest.find(' ');
            if (space == std::string_view::npos) break;
            const auto words = NameTokens::tokens(rest.substr(0, space));
            if (words.empty() || !std::all_of(words.begin(), words.end(), [&](const std::string& t) {
                    return NameTokens::hasPartner(t, unitWords);
                }))
                break;
            rest = TextUtils::trim(rest.substr(space + 1));
            dropped = true;
        }
        if (!dropped || NameTokens::tokens(rest).empty()) return std::nullopt;
        return std::string(rest);
    }

    // Model lines that name their model with the unit's words in front are read without them,
    // when only that names a model: else a model whose gear holds the unit's word ("Veteran w/
    // Deathwatch thunder hammer") would take every model of the line.
    void dropUnitWordsInFront(std::vector<ItemGroupRecipe>& groups) {
        if (models.empty()) return;
        for (auto& g : groups)
            for (auto& line : g.items) {
                // The shortened form is considered only when the full name fails all the plainer
                // readings: the unit's name, gear, a strong model match and a model at 75. This
                // protects models whose names really begin with the unit's word.
                const auto rest = afterUnitWords(line.name);
                if (!rest || namesUnit(line) || matchesAnyGearChild(line) || strongModelMatch(line) ||
                    best(line.name, models, nameOf, 75))
                    continue;
                const ItemRecipe shorter{*rest, line.count};
                if (matchesAnyGearChild(shorter)) continue;
                bool names = strongModelMatch(shorter) || best(shorter.name, models, nameOf, 75);
                if (!names) {
                    // Only the wider reading: every model the full name may mean, the shorter may too.
                    const auto wide = familyFor(shorter, false, {});
                    const auto narrow = familyFor(line, false, {});
                    // A family for the full name must be contained in the family of the shorter
                    // one, or dropping the words would lose a model the text could mean. An empty
                    // family for the full name passes this test.
                    names = !wide.empty() && std::all_of(narrow.begin(), narrow.end(), [&](const EntryCandidate& m) {
                        return std::any_of(wide.begin(), wide.end(),
                                           [&](const EntryCandidate& w) { return w.entry.id == m.entry.id; });
                    });
                }
                if (names) line.name = *rest;
            }
    }

    // Can the model carry the line and the lines that follow it?
    bool canCarry(const EntryCandidate& m, const ItemRecipe& line, const std::vector<const ItemRecipe*>& following) {
        // The line's count must fit the model's own maximum: a line of 2 rules out a leader of
        // which the unit may have 1.
        for (const Constraint& c : m.entry.constraints)
            if (c.type == "max" && c.scope == "parent" && c.value >= 0 && c.value < line.count) return false;
        const auto& gear = gearCandidatesFor(m.entry);
        for (const ItemRecipe* f : following)
            if (!best(f->name, gear, nameOf, 60)) return false;
        // For each group that demands a choice, records whether a following line names one of its
        // options. The model is accepted if all such groups were served, since a text that lists
        // its gear would show that choice.
        std::vector<std::pair<std::string, bool>> groupsNamed;
        for (const auto& g : gear) {
            const bool named = std::any_of(following.begin(), following.end(),
                                           [&](const ItemRecipe* f) { return score(f->name, g.entry.name) >= 60; });
            if (minPerParent(g.entry) > 0) {
                // Gear the model is bound to carry has to appear in the lines too. If it is
                // missing, the lines describe some other model.
                if (!named) return false;
                continue;
            }
            if (g.group.empty() || g.groupMin.value_or(0) < 1) continue;
            auto at = std::find_if(groupsNamed.begin(), groupsNamed.end(), [&](const auto& x) { return x.first == g.group; });
            if (at == groupsNamed.end()) groupsNamed.emplace_back(g.group, named);
            else at->second = at->second || named;
        }
        return std::all_of(groupsNamed.begin(), groupsNamed.end(), [](const auto& x) { return x.second; });
    }

    // The names of what the unit offers, down to four levels, each once and sorted, with their
    // normal forms. They follow from the loaded data alone, so they are kept with it per unit
    // entry's option list: every pass of every import of the unit asks for the same.
    struct KnownNames {
        std::vector<std::string> names;
        // Parallel to `names`: index i in both means the same name. Both are built after sorting,
        // so changing one later without the other would break the lookup.
        std::vector<std::string> normals;  // of each name, in its order
        std::unordered_set<std::string> normalSet;
        // The option lists the walk went through, by entry id, in its order: a later pass takes
        // them into its own cache as the walk would have, and its names only while its cache
        // agrees with them (it could hold another list under one of those ids).
        std::vector<std::pair<std::string, const std::vector<EntryCandidate>*>> walkedLists;
    };
    // Keeps one set of names per option list, found by the list's address. The unique_ptr keeps
    // each set at a fixed address while the map grows, so references handed out stay valid.
    struct KnownNamesStore {
        std::map<const std::vector<EntryCandidate>*, std::unique_ptr<KnownNames>> byOptions;
    };
    // Holds the names for this pass alone, so the reference returned by knownNamesFor lives as
    // long as the pass does.
    std::unique_ptr<KnownNames> passKnown;  // when the kept names do not fit this pass
    std::unique_ptr<KnownNames> walkKnownNames() {
        auto known = std::make_unique<KnownNames>();
        std::set<std::string> walked;
        const auto walk = [&](auto& walkRef, const SelectionEntry& e, int depth) -> void {
            // An entry is walked once by id, which also ends the walk if options contain each
            // other in a circle. The depth limit stops it below the fourth level.
            if (depth > 4 || !walked.insert(e.id).second) return;
            const auto& options = gearCandidatesFor(e);
            known->walkedLists.emplace_back(e.id, &options);
            for (const auto& c : options) {
                known->names.push_back(c.entry.name);
                walkRef(walkRef, c.entry, depth + 1);
            }
        };
        for (const auto& c : all) {
            known->names.push_back(c.entry.name);
            walk(walk, c.entry, 1);
        }
        // Each name once: the tests below ask only whether some name matches.
        std::sort(known->names.begin(), known->names.end());
        known->names.erase(std::unique(known->names.begin(), known->names.end()), known->names.end());
        // Normal forms are worked out after duplicates are gone, one for each remaining name.
        // Different names may share a normal form, so the set can be smaller than the list.
        for (const auto& name : known->names) {
            known->normals.push_back(ImportNameMatcher::normalize(name));
            known->normalSet.insert(known->normals.back());
        }
        return known;
    }
    const KnownNames& knownNamesFor() {
        // `all` lives in the convergence's candidate store of the same generation, so its address
        // names one option list for as long as this store lasts.
        auto& store = self.state_.rules().index().derivedStore<KnownNamesStore>().byOptions;
        if (const auto it = store.find(&all); it != store.end()) {
            const KnownNames& kept = *it->second;
            // The kept names fit if this pass has no list yet for an id or has the very same list.
            // One id with a different list means that the walk would have found other names, so
            // they are then collected afresh for the pass.
            const bool fits = std::all_of(kept.walkedLists.begin(), kept.walkedLists.end(), [&](const auto& w) {
                const auto at = gearCache.find(w.first);
                return at == gearCache.end() || at->second == w.second;
            });
            if (fits) {
                // Takes over the lists as the walk would have done, so the pass's cache is the
                // same whether the names were kept or collected. Ids already present are not
                // replaced.
                for (const auto& [id, options] : kept.walkedLists) gearCache.emplace(id, options);
                return kept;
            }
            passKnown = walkKnownNames();
            return *passKnown;
        }
        return *store.emplace(&all, walkKnownNames()).first->second;
    }

    // Leader lines under names of their own ("Brother-Sergeant Castor") become the model option
    // they stand for, judged by the datasheet's names and the wargear that follows them.
    void foldUnknownLeaders(std::vector<ItemGroupRecipe>& groups) {
        if (models.empty()) return;
        const KnownNames* known = nullptr;
        // Fetched at the first need, since a recipe whose lines are all recognised doesn't have to
        // walk the unit's options at all.
        const auto allNames = [&]() -> const std::vector<std::string>& {
            if (!known) known = &knownNamesFor();
            return known->names;
        };
        // Whether some name of the data scores at least `minScore` against the line, the names of
        // the normal form `skip` left out: scoring stops at the first.
        const auto anyNameScores = [&](const std::string& query, int minScore, const std::string* skip) {
            // Asks whether the text is anything the data knows. With `skip` set, names of that
            // normal form are left out, so the caller can ask whether something other than the
            // supposed model fits.
            const auto& every = allNames();
            const auto& normals = known->normals;
            const std::string& normalQuery = normalized.of(query);
            // The same normal form scores 95 at least (100 for the same text).
            if (!skip && !normalQuery.empty() && known->normalSet.count(normalQuery)) return true;
            for (std::size_t i = 0; i < every.size(); ++i) {
                if (skip && normals[i] == *skip) continue;
                const int s = std::string_view(every[i]) == query
                                  ? 100
                                  : ImportNameMatcher::scoreNormalized(query, normalQuery, every[i], normals[i]);
                if (s >= minScore) return true;
            }
            return false;
        };
        // A flat list of line positions, so that "the line before" and "the lines after" work
        // across group borders.
        std::vector<std::pair<std::size_t, std::size_t>> positions;
        for (std::size_t g = 0; g < groups.size(); ++g)
            for (std::size_t i = 0; i < groups[g].items.size(); ++i) positions.emplace_back(g, i);

        // Treats the line as a model's name plus one unknown word, such as a rank followed by a
        // personal name. It accepts this when exactly one model fits, nothing else in the data
        // resembles the line, and another line of the text names that model.
        const auto rankAlias = [&](std::size_t at) -> const EntryCandidate* {
            const ItemRecipe& line = groups[positions[at].first].items[positions[at].second];
            if (line.count != 1) return nullptr;
            const auto t = NameTokens::tokens(line.name);
            std::vector<const EntryCandidate*> found;
            for (const auto& m : models) {
                auto mt = NameTokens::orderedTokens(m.entry.name);
                std::sort(mt.begin(), mt.end());
                mt.erase(std::unique(mt.begin(), mt.end()), mt.end());
                // The line must have one distinct word more than the model. For a model "Guard
                // Sergeant" (two words) a line of three words that contains both qualifies, and
                // one of four words doesn't.
                if (mt.empty() || t.size() != mt.size() + 1) continue;
                if (!std::all_of(mt.begin(), mt.end(), [&](const std::string& x) { return NameTokens::hasPartner(x, t); }))
                    continue;
                auto same = std::find_if(found.begin(), found.end(),
                                         [&](const EntryCandidate* f) { return f->entry.id == m.entry.id; });
                if (same == found.end()) found.push_back(&m);
                else *same = &m;
            }
            if (found.size() != 1) return nullptr;
            const EntryCandidate* s = found.front();
            const auto nt = NameTokens::tokens(s->entry.name);
            if (std::count_if(t.begin(), t.end(), [&](const std::string& x) { return !NameTokens::hasPartner(x, nt); }) != 1)
                return nullptr;
            const std::string& normalName = normalized.of(s->entry.name);
            // The whole list is booked as matcher calls although the search may stop early, the
            // same way of counting as in best().
            self.matcherCalls_ += static_cast<std::int64_t>(allNames().size());
            // No other name of the data may match the line: a name of the model's own normal form
            // passes whatever its score, so only the others are scored.
            if (anyNameScores(line.name, 60, &normalName)) return nullptr;
            // Right below the model's own line it is that model's wargear ("• 1x Runtherd" then
            // "• 1x Runtherd tools"), not another name for a second one.
            if (at > 0 && score(groups[positions[at - 1].first].items[positions[at - 1].second].name, s->entry.name) >= 90)
                return nullptr;
            for (std::size_t other = 0; other < positions.size(); ++other)
                if (other != at &&
                    score(groups[positions[other].first].items[positions[other].second].name, s->entry.name) >= 90)
                    return s;
            return nullptr;
        };

        // Lines are rewritten in place and in order, so a line turned into a model's name here is
        // seen as a model line by the checks of the lines around it.
        for (std::size_t at = 0; at < positions.size(); ++at) {
            ItemRecipe& line = groups[positions[at].first].items[positions[at].second];
            if (looksLikeModelLine(line)) continue;
            if (const EntryCandidate* alias = rankAlias(at)) {
                line = ItemRecipe{alias->entry.name, line.count};
                continue;
            }
            self.matcherCalls_ += static_cast<std::int64_t>(allNames().size());
            // A name that resembles something in the data is no name of the player's own. It stays
            // as it is for planGear to place.
            if (anyNameScores(line.name, 60, nullptr)) continue;
            std::vector<const ItemRecipe*> following;
            for (std::size_t next = at + 1; next < positions.size() && following.size() < 12; ++next) {
                const ItemRecipe& f = groups[positions[next].first].items[positions[next].second];
                if (looksLikeModelLine(f)) break;
                following.push_back(&f);
            }
            // Without following gear there is nothing to judge the line by, so it isn't assigned
            // to a model.
            if (following.empty()) continue;
            std::vector<const EntryCandidate*> hosts;
            for (const auto& m : models)
                if (canCarry(m, line, following)) hosts.push_back(&m);
            // The line is rewritten when a single model can carry it with all its gear. With two
            // possible hosts the text doesn't decide, and the line is left.
            if (hosts.size() == 1) line = ItemRecipe{hosts.front()->entry.name, line.count};
        }
    }

    // "Coruscating pink flames and Pink claws": weapons the text joins with "and" where the data
    // has no option of the joined name but one of each part. Each part is a line at the line's
    // count, so the runs of a model written over several lines add up part by part.
    void splitJoinedGear(std::vector<ItemGroupRecipe>& groups) {
        // Answers whether a name is an option of the unit or of one of its models. The line is
        // split if the joined name is no such option and all its parts are, so an option that
        // really contains "and" stays whole.
        const auto namesOption = [&](std::string_view name) {
            if (best(name, all, nameOf, 90)) return true;
            return std::any_of(models.begin(), models.end(),
                               [&](const EntryCandidate& m) { return best(name, gearCandidatesFor(m.entry), nameOf, 90).has_value(); });
        };
        for (auto& g : groups) {
            std::vector<ItemRecipe> items;
            bool split = false;
            for (const auto& line : g.items) {
                std::vector<std::string> parts;
                for (const auto& part : listtext::splitOn(line.name, " and "))
                    if (auto p = listtext::trimmed(part); !p.empty()) parts.push_back(std::move(p));
                if (parts.size() < 2 || looksLikeModelLine(line) || namesOption(line.name) ||
                    !std::all_of(parts.begin(), parts.end(), namesOption)) {
                    items.push_back(line);
                    continue;
                }
                split = true;
                for (auto& part : parts) {
                    const std::string key = ImportNameMatcher::normalize(part);
                    // A part that the group already lists adds to that line's count: with "2x
                    // claws" read first, "3x flames and claws" gives claws 5 and flames 3.
                    const auto same = std::find_if(items.begin(), items.end(),
                                                   [&](const ItemRecipe& x) { return ImportNameMatcher::normalize(x.name) == key; });
                    if (same == items.end()) items.push_back({std::move(part), line.count});
                    else same->count += line.count;
                }
            }
            if (split) g.items = std::move(items);
        }
    }

    // Model lines and the runs of wargear after them, flattened and keyed by model: repeated
    // model lines add up, and so do repeated gear lines of one model.
    std::vector<ItemGroupRecipe> mergeGearRuns(const std::vector<ItemGroupRecipe>& groups) {
        // Writes one group per model line and one for that model's gear. The counts of repeated
        // lines are added up in place, at the position where the model or its gear first appeared.
        std::vector<ItemGroupRecipe> out;
        std::map<std::string, std::size_t> modelLineAt, gearGroupAt;
        // The key of the model read last. It is empty until the first model line, so gear above
        // all models is collected under the empty key as the unit's own.
        std::string current;
        for (const auto& g : groups)
            for (const auto& line : g.items) {
                if (looksLikeModelLine(line)) {
                    // The model's id is the key when the name is sure, so two spellings of one
                    // model come together. Otherwise the normalised name has to serve, which joins
                    // lines of equal wording.
                    const auto m = best(line.name, models, nameOf, 90);
                    current = m ? m->candidate.entry.id.str() : ImportNameMatcher::normalize(line.name);
                    if (const auto at = modelLineAt.find(current); at != modelLineAt.end())
                        out[at->second].items.front().count += line.count;
                    else {
                        modelLineAt.emplace(current, out.size());
                        out.push_back(ItemGroupRecipe{{line}, std::nullopt});
                    }
                    continue;
                }
                auto at = gearGroupAt.find(current);
                if (at == gearGroupAt.end()) {
                    at = gearGroupAt.emplace(current, out.size()).first;
                    out.push_back(ItemGroupRecipe{{}, std::nullopt});
                }
                auto& items = out[at->second].items;
                const std::string key = ImportNameMatcher::normalize(line.name);
                auto same = std::find_if(items.begin(), items.end(),
                                         [&](const ItemRecipe& x) { return ImportNameMatcher::normalize(x.name) == key; });
                if (same == items.end()) items.push_back(line);
                else same->count += line.count;
            }
        // Unit-level gear that a model's own run states at least as often was written twice.
        if (const auto loose = gearGroupAt.find(""); loose != gearGroupAt.end())
            std::erase_if(out[loose->second].items, [&](const ItemRecipe& line) {
                const std::string key = ImportNameMatcher::normalize(line.name);
                for (const auto& [model, at] : gearGroupAt) {
                    if (model.empty()) continue;
                    for (const auto& x : out[at].items)
                        if (ImportNameMatcher::normalize(x.name) == key && x.count >= line.count) return true;
                }
                return false;
            });
        return out;
    }

    void run() {
        // Runs the pass: find the models, prepare the lines, survey which models are named, plan
        // line by line, then schedule removals. The survey has to be complete before planning, so
        // that an early loose line doesn't take a model that a later line names. The removals come
        // last because they depend on all that was wanted.
        for (const auto& c : all)
            if (c.entry.type == "model") models.push_back(c);
        target = &unit;
        bundleScope = all;
        if (models.empty()) {
            // The unit offers no models directly, so they may sit inside an option on the roster.
            // Options present that bring models are collected, and exactly one must be found for
            // its models to be used.
            std::vector<std::pair<Selection*, const EntryCandidate*>> bundles;
            for (const auto& c : all) {
                if (c.entry.type == "model") continue;
                Selection* child = existingChild(unit, c);
                if (!child) continue;
                const auto& own = gearCandidatesFor(c.entry);
                if (std::any_of(own.begin(), own.end(), [](const EntryCandidate& x) { return x.entry.type == "model"; }))
                    bundles.emplace_back(child, &c);
            }
            if (bundles.size() == 1 && !textPrefersSibling(*bundles.front().second)) {
                // From here on models are looked up and planned inside the bundle. `models` and
                // bundleScope have to follow the target, or names would be compared with options
                // of a different parent.
                target = bundles.front().first;
                bundleScope = gearCandidatesFor(bundles.front().second->entry);
                for (const auto& c : gearCandidatesFor(bundles.front().second->entry))
                    if (c.entry.type == "model") models.push_back(c);
                plan.want(&unit, bundles.front().second->entry.id, bundles.front().second->group);
            }
        }
        {
            // The order matters: variants are split off while the runs still have their model
            // counts, unit words are dropped before runs are matched to models, leaders are folded
            // when model lines are settled, joined gear is split after that, and the merge, which
            // drops the model counts, comes last.
            std::vector<ItemGroupRecipe> named = splitVariantRuns(recipe.itemGroups);
            dropUnitWordsInFront(named);
            std::vector<ItemGroupRecipe> prepared = resolveComboGroups(named);
            foldUnknownLeaders(prepared);
            splitJoinedGear(prepared);
            lines = mergeGearRuns(prepared);
        }

        // Survey of the model names the text states outright.
        std::map<const ItemRecipe*, std::string> soleFamily;
        // Models that a line with several readings may mean. They are kept from lines with the
        // unit's name, so a general total doesn't take a model that a more specific line could
        // need.
        std::set<std::string> ambiguousIds;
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
                } else {
                    for (const auto& m : family) ambiguousIds.insert(m.entry.id);
                }
            }
        modelIds.insert(namedModelIds.items().begin(), namedModelIds.items().end());
        const std::optional<Bundle> statedBundle = bundleOfStatedModels();

        for (std::size_t g = 0; g < lines.size(); ++g)
            for (std::size_t i = 0; i < lines[g].items.size(); ++i) {
                const ItemRecipe& line = lines[g].items[i];
                if (statedBundle)
                    if (const EntryCandidate* model = bundleModelIn(*statedBundle, line)) {
                        // The bundle brings the model at its count; its gear lines are read
                        // under the model inside the bundle.
                        self.planChosen(plan, *target, statedBundle->option, 1);
                        replaceInOneChoiceGroup(*target, statedBundle->option);
                        currentModelStore = *model;
                        currentModel = &currentModelStore;
                        Selection* bundle = existingChild(*target, statedBundle->option);
                        // If the bundle is not on the roster yet, there is no selection for its
                        // model either. The gear lines below are then skipped in this pass.
                        currentModelSelection = bundle ? existingChild(*bundle, *model) : nullptr;
                        if (currentModelSelection) plan.want(bundle, model->entry.id, model->group);
                        continue;
                    }
                std::set<std::string> excluded(namedModelIds.items().begin(), namedModelIds.items().end());
                // The line's own model is taken out of the excluded set, otherwise the survey
                // would stop the very line that named it.
                if (const auto it = soleFamily.find(&line); it != soleFamily.end()) excluded.erase(it->second);
                if (namesUnit(line)) excluded.insert(ambiguousIds.begin(), ambiguousIds.end());
                auto resolution = resolveModel(line, g, i, excluded);
                if (resolution && namesWargearOfCurrentModel(line, *resolution)) resolution.reset();
                if (resolution) {
                    // Several variants of one group: the counts come from an allocation.
                    std::set<std::string> without = excluded;
                    // A model named with certainty by this line is allowed back into the family,
                    // so the bucket is complete when the line's count is spread over the variants.
                    if (auto m = best(line.name, models, nameOf, 90)) without.erase(m->candidate.entry.id);
                    const auto bucket = dominantGroupBucket(familyFor(line, resolution->namesUnit, without));
                    if (bucket.size() > 1) {
                        if (auto variant = allocator.tryVariantAllocation(plan, *target, line, bucket, evidenceAfter(g, i),
                                                                          modelBundlesFor(bucket, bundleScope),
                                                                          unitEntry.name)) {
                            // All members of the bucket are now spoken for and point to the whole
                            // bucket as their family. The exclusion keeps later loose lines off
                            // them, and the family lets gear on any of them count for the model
                            // that was chosen.
                            std::set<std::string> ids;
                            for (const auto& member : bucket) ids.insert(member.entry.id);
                            for (const auto& member : bucket) {
                                namedModelIds.insert(member.entry.id);
                                variantFamily[member.entry.id] = ids;
                            }
                            currentModelStore = *variant;
                            currentModel = &currentModelStore;
                            currentModelSelection = existingChild(*target, *variant);
                            continue;
                        }
                    }
                } else if (looksLikeModelLine(line)) {
                    // Models that only bundles bring: several bundles carry the line's model.
                    std::vector<EntryCandidate> carriers;
                    // No single model was found, yet the line reads as one. Bundles that require a
                    // model of this name are gathered, and with two or more in one top group the
                    // allocator works out how many of each to take, with an empty variant list.
                    for (const auto& c : bundleScope) {
                        if (c.entry.type == "model" || allocator.bundleModelWeight(c.entry) < 1) continue;
                        const auto& own = gearCandidatesFor(c.entry);
                        if (std::any_of(own.begin(), own.end(), [&](const EntryCandidate& m) {
                                return m.entry.type == "model" && minPerParent(m.entry) > 0 &&
                                       subsetIgnoringFaction(line.name, m.entry.name);
                            }))
                            carriers.push_back(c);
                    }
                    const auto bucket = dominantGroupBucket(carriers);
                    if (bucket.size() > 1)
                        if (auto chosen = allocator.tryVariantAllocation(plan, *target, line, {}, evidenceAfter(g, i), bucket,
                                                                         unitEntry.name)) {
                            currentModelStore = *chosen;
                            currentModel = &currentModelStore;
                            currentModelSelection = existingChild(*target, *chosen);
                            continue;
                        }
                }
                if (!resolution) {
                    // The gear belongs to a model that is planned but not on the roster, so there
                    // is no place for it yet. Planning it anyway would search the rest of the unit
                    // and put it on the wrong model.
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
                    // An earlier action for the model is withdrawn, as the new count already
                    // includes it. Lines of 3 and 2 leave one action with 5.
                    std::erase_if(plan.actions, [&](const PlannedAction& a) {
                        return a.parent == target && a.candidate.entry.id == c.entry.id;
                    });
                    if (spreadOverLikeModels(c, wantedCount)) continue;
                    if ((existing ? existing->number : 0) != wantedCount)
                        plan.actions.push_back({target, c, wantedCount, existing});
                    continue;
                }
                const auto evidence = evidenceAfter(g, i);
                // The line gives a total for models that aren't named one by one. Models claimed
                // in the survey are left out of this sum; counted are the resolved model and those
                // whose names the following gear lines fit while not fitting the resolved model.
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
                // Adjusts the resolved model by the difference: with 10 stated, 4 of it present
                // and 3 of other counted models, sum is 7 and the new count is 4 + 10 - 7 = 7, so
                // the total becomes 10. A negative result plans nothing.
                const std::int64_t newCount = present + line.count - sum;
                if (newCount >= 0 && newCount != present) plan.actions.push_back({target, c, newCount, existing});
            }

        // What the text did not ask for, in the groups it did ask for. A child the data
        // requires stays: removing it would only break the unit.
        const auto required = [&](const Selection& parent, const Selection& child) {
            return ChildSelectionOps::requiredChildMin(parent, child) > 0;
        };
        // Wargear in a sub-group of a limited choice the text made goes as well: the default
        // "Twin smart missile system" of "Support Systems (0-2)" when the text chose the
        // "Weapon support system" and named nothing else there.
        std::vector<const Selection*> removed;
        for (const auto& [parentKey, groups] : plan.wantedGroups.items()) {
            // The plan keeps its parents as const keys while an action needs a changeable one.
            // Nothing is changed through the pointer here; it is just stored.
            auto* parent = const_cast<Selection*>(parentKey);
            for (const auto& child : parent->children()) {
                if (plan.isProtected(parent, ownIdOf(child->entryId)) || required(*parent, *child)) continue;
                const bool inWanted = std::any_of(groups.items().begin(), groups.items().end(), [&](const std::string& g) {
                    if (storageInExactGroup(child->entryGroupId, g)) return true;
                    // The text lists every model of the unit: a default model in a sub-group of
                    // the models it did list ("Special Weapons" inside "9-19 Boyz") is not one.
                    if (child->type == "model") return qualifierInStoragePath(child->entryGroupId, g);
                    return qualifierInStoragePath(child->entryGroupId, g) && limitedChoiceGroup(*parent, g);
                });
                if (!inWanted) continue;
                plan.actions.push_back({parent, leafCandidate(*child), 0, child.get()});
                removed.push_back(child.get());
            }
        }
        // A model of the unit whose gear the text states carries nothing else: an option the
        // data leaves free goes (the datasheet's default homing beacon on a stack of Stealth
        // Shas'ui whose gear lines name none). A unit of one model is left alone: its Warlord
        // and enhancement are no gear lines.
        for (const auto& [parentKey, ids] : plan.wanted.items()) {
            auto* parent = const_cast<Selection*>(parentKey);
            // Parents without any wanted child are skipped: the text gave no gear for them, so it
            // gives no reason to remove what they carry.
            if (!parent || parent == plan.unit || parent->type != "model" || ids.empty()) continue;
            for (const auto& child : parent->children()) {
                if (child->type != "upgrade" || plan.isProtected(parent, ownIdOf(child->entryId)) ||
                    required(*parent, *child))
                    continue;
                if (std::find(removed.begin(), removed.end(), child.get()) != removed.end()) continue;
                plan.actions.push_back({parent, leafCandidate(*child), 0, child.get()});
                removed.push_back(child.get());
            }
        }
        for (const auto& [parentKey, prefixes] : plan.exclusiveGroups.items()) {
            // These groups come with the plan and are matched as a prefix, so children in
            // sub-groups go too. Protected and required children are spared as in the loops above.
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

// Plans with warnings passed on as they arise, or without any when `quiet` is set.
UnitPlan UnitConvergence::planActions(Selection& unit, const UnitRecipe& recipe, bool quiet) {
    return planPass(unit, recipe, quiet, false);
}

// Plans with warnings collected in the plan's heldWarnings, so the caller can decide what becomes
// of them after seeing the plan.
UnitPlan UnitConvergence::planHoldingWarnings(Selection& unit, const UnitRecipe& recipe) {
    return planPass(unit, recipe, false, true);
}

UnitPlan UnitConvergence::planPass(Selection& unit, const UnitRecipe& recipe, bool quiet, bool holdWarnings) {
    const auto start = std::chrono::steady_clock::now();
    const std::int64_t calls = matcherCalls_;
    // The figures are added in a destructor, so the early return for a unit without an entry is
    // counted like a full pass. The matcher calls are the difference to the counter at the start,
    // since that counter runs on over all passes.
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
    // Has to be set before the pass runs, as its name comparisons leave out the words of the
    // list's catalogue. It is stored in the convergence and renewed on each pass.
    factionTokens_ = NameTokens::tokens(list_->catalogue);
    const SelectionEntry* entry = entryFor(unit);
    // A unit that the data has no entry for gets a plan that names the unit and holds no actions.
    if (!entry) return plan;
    Pass pass(*this, plan, unit, recipe, quiet, *entry);
    // Set between construction and run(), because warnings arise while the lines are planned and
    // would otherwise be sent at once.
    pass.holdWarnings = holdWarnings;
    pass.run();
    return plan;
}

}  // namespace tallyhorn
