/*
 * Reduces official rule texts to stamps that ignore markup, case, spacing and punctuation, and
 * builds reference records from a pack's own rules and stratagems. Stamps are made by normalising
 * each text, sorting the lines and hashing them; isStale then compares the result with the stamp
 * stored in the pack. The same normalised form matches pack names against official ones.
 * HomebrewPackReference wraps one shared pack, finds a detachment by name and passes it to these
 * static functions.
 */
#include "core/homebrew/homebrew_reference_stamps.h"

#include <algorithm>
#include <cstdint>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

#include "core/roster/lower_case.h"
#include "core/util/regex.h"
#include "core/util/text_utils.h"

namespace tallyhorn {

namespace {

const Regex& markupTag() {
    static const Regex pattern("<[^>]*>");
    return pattern;
}

const Regex& nonAlphanumeric() {
    static const Regex pattern("[^a-z0-9]+");
    return pattern;
}

// The windows are matched against lower-cased text.
const Regex& anyWindow() {
    static const Regex pattern(R"(\b(phase|turn)\b)");
    return pattern;
}

const Regex& ownWindow() {
    static const Regex pattern(R"(\byour (\w+ phase|turn))");
    return pattern;
}

const Regex& opponentWindow() {
    static const Regex pattern("your opponent[\u2019']?s? (\\w+ phase|turn)");
    return pattern;
}

// Normalised text holds only letters a-z and digits, so "=" marks the border between name and text
// without ambiguity. "Iron Will" with "Re-roll 1s." gives "ironwill=reroll1s".
std::string ruleLine(const std::string& name, const std::string& text) {
    return HomebrewReferenceStamps::normalized(name) + "=" + HomebrewReferenceStamps::normalized(text);
}

}  // namespace

std::string HomebrewReferenceStamps::normalized(std::string_view text) {
    // Tags must go first: once the angle brackets are stripped, tag letters would remain, and
    // "<b>Fall Back</b>" would give "bfallbackb" instead of "fallback". Lower-casing precedes the
    // last step because that step deletes capitals. Changing any of this invalidates stamps
    // already stored in packs.
    return nonAlphanumeric().replaceAll(lowerCased(markupTag().replaceAll(text, " ")), "");
}

std::string HomebrewReferenceStamps::hash(const std::vector<std::string>& lines) {
    // With no lines this starting value is the result, "cbf29ce484222325". The multiplication is
    // meant to wrap at 64 bits.
    std::uint64_t value = 0xcbf29ce484222325ull;
    auto mix = [&](unsigned char byte) {
        value ^= byte;
        value *= 0x100000001b3ull;
    };
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // The separator keeps the lines "ab", "c" distinct from "a", "bc".
        if (i > 0) mix('\n');
        for (char c : lines[i]) mix(static_cast<unsigned char>(c));
    }
    return fmt::format("{:08x}{:08x}", static_cast<std::uint32_t>(value >> 32), static_cast<std::uint32_t>(value));
}

std::string HomebrewReferenceStamps::army(const std::vector<ArmyRule>& rules) {
    std::vector<std::string> lines;
    for (const ArmyRule& r : rules) lines.push_back(ruleLine(r.name, r.description));
    std::sort(lines.begin(), lines.end());
    return hash(lines);
}

std::string HomebrewReferenceStamps::detachment(const std::vector<DetachmentRule>& rules,
                                                const std::vector<Stratagem>& stratagems) {
    std::vector<std::string> lines;
    for (const DetachmentRule& r : rules) lines.push_back(ruleLine(r.name, r.description));
    std::sort(lines.begin(), lines.end());
    // Divides rules from stratagem names; neither kind of line can contain "|". It is added even
    // when both lists are empty, so that stamp differs from the one for an empty army list.
    // Stratagem costs and texts are not hashed, so changing them leaves the stamp as it was.
    lines.emplace_back("|");
    std::vector<std::string> names;
    for (const Stratagem& s : stratagems) names.push_back(normalized(s.name));
    std::sort(names.begin(), names.end());
    lines.insert(lines.end(), names.begin(), names.end());
    return hash(lines);
}

bool HomebrewReferenceStamps::isStale(const HomebrewPack& pack, const std::string& key, const std::string& stamp,
                                      bool force) {
    if (!pack.aheadOfReference) return false;
    if (force) return true;
    // A key without a stored stamp gives false, so the pack's texts then need force to apply.
    const std::string* stored = pack.referenceStamps.find(key);
    return stored && *stored == stamp;
}

std::vector<ArmyRule> HomebrewReferenceStamps::packArmyRules(const HomebrewPack& pack,
                                                             const std::vector<ArmyRule>& official) {
    std::unordered_set<std::string> dropped;  // removed and own names
    for (const std::string& name : pack.removedArmyRules()) dropped.insert(normalized(name));
    // If several changes name the same rule after normalising, the last one's text wins.
    std::unordered_map<std::string, std::string> replaced;
    for (const HbArmyRuleChange& change : pack.armyRuleChanges)
        if (change.action == "modify" && !change.name.empty()) replaced[normalized(change.name)] = change.description;
    for (const HbRule& rule : pack.armyRules)
        if (!rule.name.empty()) dropped.insert(normalized(rule.name));

    std::vector<ArmyRule> out;
    for (const ArmyRule& rule : official) {
        const std::string name = normalized(rule.name);
        // Dropping is tested before replacing, so a rule both removed and modified stays out. A
        // modified rule keeps its official id and name and takes only the pack's text.
        if (dropped.contains(name)) continue;
        const auto text = replaced.find(name);
        out.push_back(text == replaced.end() ? rule : ArmyRule{rule.id, rule.name, text->second});
    }
    for (const HbRule& rule : pack.armyRules)
        if (!rule.name.empty()) out.push_back(ArmyRule{"hb:" + rule.id, rule.name, rule.description});
    return out;
}

std::vector<DetachmentRule> HomebrewReferenceStamps::packDetachmentRules(const HbDetachment& detachment) {
    if (TextUtils::trim(detachment.ruleText).empty()) return {};
    const std::string& name = TextUtils::trim(detachment.ruleName).empty() ? detachment.name : detachment.ruleName;
    return {DetachmentRule{"hb:" + detachment.id, name, detachment.ruleText}};
}

std::vector<Stratagem> HomebrewReferenceStamps::packStratagems(const HbDetachment& detachment) {
    std::vector<Stratagem> out;
    for (const HbStratagem& s : detachment.stratagems) {
        if (TextUtils::trim(s.name).empty()) continue;
        Stratagem record;
        // Detachment d1 and stratagem s2 give "hb:d1:s2", so equal stratagem ids in different
        // detachments stay apart.
        record.id = "hb:" + detachment.id + ":" + s.id;
        record.name = s.name;
        record.cpCost = s.cpCost;
        record.whenRules = s.when;
        record.targetRules = s.target;
        record.effectRules = s.effect;
        record.restrictionRules = s.restrictions;
        record.key = turnKeyFor(s.when);
        out.push_back(std::move(record));
    }
    return out;
}

std::vector<Stratagem> HomebrewReferenceStamps::packOnlyStratagems(const HbDetachment& detachment,
                                                                   const std::vector<Stratagem>& official) {
    std::unordered_set<std::string> known;
    for (const Stratagem& s : official) known.insert(normalized(s.name));
    std::vector<Stratagem> out;
    for (Stratagem& s : packStratagems(detachment))
        if (!known.contains(normalized(s.name))) out.push_back(std::move(s));
    return out;
}

std::string HomebrewReferenceStamps::turnKeyFor(std::string_view when) {
    std::string text = lowerCased(when);
    // Named windows are blanked out after each test, so the last check sees only windows tied to
    // no player. "Your opponent's Shooting phase" leaves none and gives "opponentsTurn"; "your
    // turn or any phase" leaves "phase" and gives "eitherPlayer". Text naming both players, or no
    // window at all, also gives "eitherPlayer", because the two flags are equal.
    const bool opponents = opponentWindow().search(text);
    text = opponentWindow().replaceAll(text, " ");
    const bool own = ownWindow().search(text);
    text = ownWindow().replaceAll(text, " ");
    if (anyWindow().search(text) || opponents == own) return "eitherPlayer";
    return opponents ? "opponentsTurn" : "yourTurn";
}

// The pack must not be null, since the methods dereference it unchecked. Sharing ownership keeps
// it alive as long as this object.
HomebrewPackReference::HomebrewPackReference(std::shared_ptr<const HomebrewPack> pack) : pack_(std::move(pack)) {}

bool HomebrewPackReference::aheadOfReference() const { return pack_->aheadOfReference; }

std::string HomebrewPackReference::catalogueName() const { return pack_->catalogueName(); }

std::optional<std::string> HomebrewPackReference::referenceStamp(const std::string& key) const {
    const std::string* stamp = pack_->referenceStamps.find(key);
    return stamp ? std::optional<std::string>(*stamp) : std::nullopt;
}

std::vector<std::string> HomebrewPackReference::detachmentNames() const {
    std::vector<std::string> names;
    for (const HbDetachment& d : pack_->detachments) names.push_back(d.name);
    return names;
}

// Compares names exactly as the pack stores them, without trimming, normalising or the mark the
// registry may append.
const HbDetachment* HomebrewPackReference::detachmentNamed(const std::string& name) const {
    for (const HbDetachment& d : pack_->detachments)
        if (d.name == name) return &d;
    return nullptr;
}

std::vector<DetachmentRule> HomebrewPackReference::detachmentRules(const std::string& detachmentName) const {
    // An unknown name gives an empty list, the same result as a detachment whose rule text is
    // blank.
    const HbDetachment* d = detachmentNamed(detachmentName);
    return d ? HomebrewReferenceStamps::packDetachmentRules(*d) : std::vector<DetachmentRule>();
}

std::vector<Stratagem> HomebrewPackReference::detachmentStratagems(const std::string& detachmentName) const {
    const HbDetachment* d = detachmentNamed(detachmentName);
    return d ? HomebrewReferenceStamps::packStratagems(*d) : std::vector<Stratagem>();
}

std::vector<Stratagem> HomebrewPackReference::packOnlyStratagems(const std::string& detachmentName,
                                                                 const std::vector<Stratagem>& reference) const {
    const HbDetachment* d = detachmentNamed(detachmentName);
    return d ? HomebrewReferenceStamps::packOnlyStratagems(*d, reference) : std::vector<Stratagem>();
}

std::vector<ArmyRule> HomebrewPackReference::packArmyRules(const std::vector<ArmyRule>& reference) const {
    return HomebrewReferenceStamps::packArmyRules(*pack_, reference);
}

}  // namespace tallyhorn
