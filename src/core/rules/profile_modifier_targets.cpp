// Which profiles a profile modifier reaches, and the profile's own modifiers on a selection.

#include <set>

#include "core/roster/selection.h"
#include "core/rules/profile_modifier_service.h"
#include "core/rules/rules_numbers.h"
#include "core/rules/unit_writes.h"
#include "core/util/catalog_text_utils.h"
#include "core/util/log.h"

namespace tallyhorn {

// Compares the type name after the last "profiles." segment with the profile's type, so both
// "profiles.Unit" and "x.profiles.Unit" reach profiles of type "Unit". A path that names no type
// falls through to the warning and counts as reaching the profile.
bool ProfileModifierService::doesModifierAffectProfile(const Modifier& modifier, const Profile& profile) {
    if (!modifier.affects) return true;
    const std::string& path = *modifier.affects;
    if (path.starts_with("profiles.")) return profile.typeName == path.substr(9);
    const auto pos = path.rfind(".profiles.");
    if (pos != std::string::npos) {
        const std::string type = path.substr(pos + 10);
        if (!type.empty()) return profile.typeName == type;
    }
    static std::set<std::string> reported;  // warned once per run of the program
    if (reported.insert(path).second) Log::warning("ProfileModifierService: Unknown affects pattern: " + path);
    return true;
}

// Picks the first characteristic whose type id equals the modifier's field and hands it to the
// matching operation. A missing characteristic, a skipIfPresent match or an unsupported type
// returns early and leaves both modified flags as they were.
void ProfileModifierService::handleCharacteristicModifier(Profile& profile, const Modifier& modifier) {
    Characteristic* target = nullptr;
    for (auto& c : profile.characteristics)
        if (c.typeId == modifier.field) {
            target = &c;
            break;
        }
    if (!target) {
        Log::warning("ProfileModifierService: Could not find characteristic with typeId " + modifier.field + " in " +
                     profile.name);
        return;
    }
    // The test is a plain substring search over the whole value, not a comparison of list items,
    // so "Fly" is also found inside "Flying".
    if (modifier.skipIfPresent && !modifier.skipIfPresent->empty() &&
        target->value.find(*modifier.skipIfPresent) != std::string::npos)
        return;
    if (modifier.type == "increment") applyIncrementModifier(*target, modifier);
    else if (modifier.type == "decrement") applyDecrementModifier(*target, modifier);
    else if (modifier.type == "append" || modifier.type == "set" || modifier.type == "replace") {
        if (modifier.type == "append") applyAppendModifier(*target, modifier);
        else if (modifier.type == "set") applySetModifier(*target, modifier);
        else applyReplaceModifier(*target, modifier);
        // Texts from data attributes arrive with their line breaks flattened; characteristics
        // read from data or roster files have their bullets restored, so restore them here too
        // or the written list would read back different.
        if (!isKeywordsCharacteristic(*target)) target->value = CatalogTextUtils::restoreFlattenedBullets(target->value);
    } else {
        Log::warning("ProfileModifierService: Unsupported modifier type " + modifier.type);
        return;
    }
    target->isModified = true;
    profile.isModified = true;
}

// Extends the last parenthesised group only when it closes the name: "X (Heavy)" with "Assault"
// becomes "X (Heavy, Assault)". A name without such a group gets a new one, so "X" becomes "X
// (Heavy)".
void ProfileModifierService::handleAnnotationModifier(Profile& profile, const Modifier& modifier) {
    const std::string& annotation = modifier.value;
    const std::string separator = modifier.join ? *modifier.join : ", ";
    const auto open = profile.name.rfind('(');
    if (open != std::string::npos && !profile.name.empty() && profile.name.back() == ')') {
        // The length leaves out both parentheses: in "X (Heavy)" the size is 9 and open is 2,
        // which gives 5 characters.
        const std::string list = profile.name.substr(open + 1, profile.name.size() - open - 2);
        std::size_t start = 0;
        while (true) {
            // An empty separator would match at the same place forever, so in that case the whole
            // list is compared as one item.
            const auto end = separator.empty() ? std::string::npos : list.find(separator, start);
            const auto item = rules_numbers::trimAscii(std::string_view(list).substr(start, end == std::string::npos ? std::string::npos : end - start));
            // Returning here keeps a repeated annotation from being added twice and leaves the
            // profile's modified flag untouched.
            if (!item.empty() && item == annotation) return;
            if (end == std::string::npos) break;
            start = end + separator.size();
        }
        profile.name = std::string(rules_numbers::trimAscii(std::string_view(profile.name).substr(0, open))) + " (" + list +
                       separator + annotation + ")";
    } else {
        profile.name = profile.name + " (" + annotation + ")";
    }
    profile.isModified = true;
}

// Reads the modifiers from the catalogue profile and writes to the selection's profile with the
// same id. They run in list order, so a later modifier works on the value an earlier one left.
void ProfileModifierService::applyProfileLocalModifiersToSelection(
    const std::function<bool(const Modifier&, const Selection&, const Selection&)>& evaluateModifier,
    const std::function<std::int64_t(const Modifier&, const Selection&, const Selection&)>& evaluateRepeat,
    const Profile& catalogueProfile, Selection& selection, const Selection& topLevelSelection, UnitWrites* writes) {
    if (!selection.profiles) return;
    Profile* target = nullptr;
    for (auto& p : *selection.profiles)
        if (p.id == catalogueProfile.id) {
            target = &p;
            break;
        }
    // An empty id is no identity: two profiles without ids would compare equal in the loop above,
    // so such a match is refused.
    if (!target || target->id.empty()) return;
    auto applyOnce = [&](const Modifier& m) {
        // The write is reported before the change and once per application, even if the operation
        // then finds nothing to do.
        tellWrite(writes, selection, UnitWrites::profiles);
        if (m.field == "annotation") handleAnnotationModifier(*target, m);
        else handleCharacteristicModifier(*target, m);
    };
    for (const auto& m : catalogueProfile.modifiers) {
        if (m.affects && !doesModifierAffectProfile(m, catalogueProfile)) continue;
        // A modifier with repeats is governed by the count alone, and evaluateModifier is not
        // asked. A count of 3 on an increment of 1 takes 6" to 9" in three steps; zero or less
        // applies nothing.
        if (!m.repeats.empty()) {
            const std::int64_t n = evaluateRepeat(m, selection, topLevelSelection);
            for (std::int64_t i = 0; i < n; ++i) applyOnce(m);
        } else if (evaluateModifier(m, selection, topLevelSelection)) {
            applyOnce(m);
        }
    }
}

}  // namespace tallyhorn
