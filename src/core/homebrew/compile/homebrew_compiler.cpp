/*
 * Turns a homebrew pack into one catalogue JSON document, resolving names against the installed
 * game data held by the context. compile() walks the pack's keywords, army rules, weapons, units
 * and detachments, collects their JSON in four local arrays, and hands these to header(), which
 * wraps them in the catalogue object. The small builders below share the findings lists and the
 * list of created categories, so a builder may add a category or a warning as a side effect.
 * header() reads the created categories, so it must run after every builder that can add one.
 */
#include "core/homebrew/compile/homebrew_compiler.h"

#include "core/homebrew/compile/hb_text.h"
#include "core/homebrew/compile/homebrew_ids.h"

#include <algorithm>
#include <nlohmann/json.hpp>

namespace tallyhorn {

using namespace hbtext;

namespace {

constexpr const char* catalogueSchemaNamespace = "http://www.battlescribe.net/schema/catalogueSchema";

}  // namespace

// Keeps references, not copies: the pack and the context must both outlive the compiler.
HomebrewCompiler::HomebrewCompiler(const HomebrewPack& pack, const HomebrewCompileContext& context)
    : pack_(pack), context_(context) {}

// Keys carry a kind prefix such as "rule:" or "unitlink:", so a rule and a unit with the same
// pack-local id still get different keys.
std::string HomebrewCompiler::id(std::string_view key) const { return HomebrewIds::make(pack_.id, key); }

// Only for names that are shown. Categories are created and looked up by the plain name, so a
// marked name must not be passed to ensureCategory or unitCategoryId.
std::string HomebrewCompiler::mark(const std::string& name) const {
    return pack_.markEntryNames ? name + " [HB]" : name;
}

// For findings that several elements can raise with the same text; the first one keeps its place
// in the list.
void HomebrewCompiler::addErrorOnce(const std::string& message) {
    if (!contains(errors_, message)) errors_.push_back(message);
}

HomebrewCompileResult HomebrewCompiler::compile() {
    warnings_.clear();
    errors_.clear();
    categoryEntries_.clear();
    createdCategoryNames_.clear();

    // These checks record an error and carry on, so one run reports as many problems as it can. A
    // catalogue is still built, and the caller decides by ok() whether to write it.
    if (isBlank(pack_.name)) errors_.push_back("Pack name is required.");
    if (!context_.costTypeId()) errors_.push_back("Game system has no \"pts\" cost type.");
    if (!context_.profileTypes.contains("Unit")) errors_.push_back("Game system has no \"Unit\" profile type.");

    HbJson sharedEntries = HbJson::array();
    HbJson sharedGroups = HbJson::array();
    HbJson entryLinks = HbJson::array();
    HbJson rules = HbJson::array();

    for (const std::string& keyword : pack_.keywords) {
        // Trimmed, so " Psyker " and "Psyker" share one category.
        if (!isBlank(keyword)) ensureCategory(trimmed(keyword));
    }
    for (const HbRule& rule : pack_.armyRules) {
        if (isBlank(rule.name)) {
            errors_.push_back("An army rule has no name.");
            continue;
        }
        // ruleInfoLink targets this entry through HomebrewIds::rule, so both ways of making the id
        // must agree.
        rules.push_back({{"id", id("rule:" + rule.id)},
                         {"name", mark(rule.name)},
                         {"description", rule.description},
                         {"hidden", false}});
    }
    for (const HbWeapon* weapon : pack_.allWeapons()) {
        if (isBlank(weapon->name)) {
            errors_.push_back("A weapon has no name.");
            continue;
        }
        sharedEntries.push_back(weaponEntry(*weapon));
    }
    for (const HbUnit& unit : pack_.units) {
        if (isBlank(unit.name)) {
            errors_.push_back("A unit has no name.");
            continue;
        }
        // A unit of one fixed model may go without model types; once its size can vary or exceed
        // one, there must be a type to count.
        if ((unit.hasSizeOptions() || unit.maxModels > 1) && unit.models.empty()) {
            errors_.push_back("Unit \"" + unit.name + "\" needs at least one model type.");
            continue;
        }
        // Gives the unit a category under its own name, which is what unitCategoryId resolves
        // leader targets to.
        ensureCategory(unit.name);
        sharedEntries.push_back(unitEntry(unit));
        // A shared entry is not offered at the root by itself; this link does that. Its targetId
        // has to equal the id that unitEntry gives the unit.
        entryLinks.push_back({{"id", id("unitlink:" + unit.id)},
                              {"name", mark(unit.name)},
                              {"hidden", false},
                              {"type", "selectionEntry"},
                              {"import", true},
                              {"targetId", HomebrewIds::unit(pack_.id, unit.id)}});
    }
    for (const HbDetachment& detachment : pack_.detachments) {
        if (isBlank(detachment.name)) {
            errors_.push_back("A detachment has no name.");
            continue;
        }
        sharedEntries.push_back(detachmentEntry(detachment));
        const auto& enhancements = detachment.enhancements;
        // Enhancements and upgrades go to separate groups, and a group is built only when it would
        // have a member.
        auto any = [&](bool upgrade) {
            return std::any_of(enhancements.begin(), enhancements.end(),
                               [&](const HbEnhancement& e) { return e.isUpgrade == upgrade; });
        };
        if (any(false)) sharedGroups.push_back(enhancementGroupOf(detachment, false));
        if (any(true)) sharedGroups.push_back(enhancementGroupOf(detachment, true));
    }

    HomebrewCompileResult result;
    result.catalogueName = pack_.catalogueName() + " [Homebrew]";
    result.catalogue = {{"catalogue", header(std::move(rules), std::move(entryLinks), std::move(sharedEntries),
                                             std::move(sharedGroups))}};
    result.warnings = warnings_;
    result.errors = errors_;
    // Starts from the game data's categories, then adds those this compile created, so the pack
    // store gets one combined map.
    result.categoryIds = context_.categoryIds;
    for (const HbJson& category : categoryEntries_) {
        result.categoryIds.set(category["name"].get<std::string>(), category["id"].get<std::string>());
    }
    return result;
}

// Takes the arrays by value so that compile() can move them in.
HbJson HomebrewCompiler::header(HbJson rules, HbJson entryLinks, HbJson sharedEntries, HbJson sharedGroups) const {
    const std::string author = pack_.author.empty() ? "Tallyhorn Homebrew" : "Tallyhorn Homebrew: " + pack_.author;
    HbJson links = HbJson::array();
    // The link to the base catalogue comes first, with its root entries imported; the base
    // catalogue's own links follow as unchanged copies.
    links.push_back({{"id", id("baselink")},
                     {"name", context_.baseCatalogueName},
                     {"targetId", context_.baseCatalogueId},
                     {"type", "catalogue"},
                     {"importRootEntries", true}});
    for (const HbJson& link : context_.catalogueLinks) links.push_back(link);

    HbJson h = {{"id", HomebrewIds::catalogue(pack_.id)},
                {"name", pack_.catalogueName() + " [Homebrew]"},
                {"revision", pack_.revision},
                {"battleScribeVersion", "2.03"},
                {"library", false},
                {"gameSystemId", context_.gameSystemId},
                {"gameSystemRevision", context_.gameSystemRevision},
                {"type", "catalogue"},
                {"xmlns", catalogueSchemaNamespace},
                {"authorName", author},
                {"comment", "homebrew-pack:" + pack_.id + ";revision:" + std::to_string(pack_.revision)},
                {"catalogueLinks", std::move(links)}};
    // Categories, rules and shared groups are left out when empty, while entryLinks and
    // sharedSelectionEntries are written even as empty arrays.
    if (!categoryEntries_.empty()) h["categoryEntries"] = HbJson(categoryEntries_);
    if (!rules.empty()) h["rules"] = std::move(rules);
    h["entryLinks"] = std::move(entryLinks);
    h["sharedSelectionEntries"] = std::move(sharedEntries);
    if (!sharedGroups.empty()) h["sharedSelectionEntryGroups"] = std::move(sharedGroups);
    return h;
}

// Prefers the game data's category of that name, so pack units join existing categories. Otherwise
// it derives an id from the pack id and name, and adds the entry on the first call only; later
// calls return the same id.
std::string HomebrewCompiler::ensureCategory(const std::string& name) {
    if (const std::string* known = context_.categoryIds.find(name)) return *known;
    const std::string categoryId = HomebrewIds::category(pack_.id, name);
    if (createdCategoryNames_.insert(name).second) {
        categoryEntries_.push_back({{"id", categoryId}, {"name", name}, {"hidden", false}});
    }
    return categoryId;
}

// Creates the category with a limit of one selection per force, counting child selections and
// child forces. It shares the created-names set with ensureCategory, so whichever runs first for a
// name decides whether the entry carries the limit.
void HomebrewCompiler::ensureUniqueCategory(const std::string& name) {
    if (!createdCategoryNames_.insert(name).second) return;
    HbJson limit = {{"id", id("uniquemax:" + name)}, {"type", "max"}, {"value", 1}, {"field", "selections"},
                    {"scope", "force"}, {"shared", true}, {"includeChildSelections", true},
                    {"includeChildForces", true}};
    categoryEntries_.push_back({{"id", HomebrewIds::category(pack_.id, name)},
                                {"name", name},
                                {"hidden", false},
                                {"constraints", HbJson::array({std::move(limit)})}});
}

// The id joins owner and category name, so two owners can link one category under different ids,
// while the same owner linking it twice would repeat an id.
HbJson HomebrewCompiler::categoryLink(const std::string& name, const std::string& ownerKey, bool primary) {
    const std::string* known = context_.categoryIds.find(name);
    const std::string target = known ? *known : ensureCategory(name);
    return {{"id", id("catlink:" + ownerKey + ":" + name)},
            {"name", name},
            {"hidden", false},
            {"targetId", target},
            {"primary", primary}};
}

// Looks through the whole pack, not just the units compiled so far. The id depends only on pack id
// and name, so a leader may target a unit that comes later in the list.
std::optional<std::string> HomebrewCompiler::unitCategoryId(const std::string& unitName) {
    if (const std::string* known = context_.categoryIds.find(unitName)) return *known;
    for (const HbUnit& unit : pack_.units) {
        if (unit.name == unitName) return HomebrewIds::category(pack_.id, unitName);
    }
    warnings_.push_back("Leader target \"" + unitName + "\" is not a known unit; skipped.");
    return std::nullopt;
}

// The two include flags are written only when true; otherwise the member is absent, not false.
HbJson HomebrewCompiler::constraint(const char* type, std::int64_t value, const char* scope, const std::string& id,
                                    bool includeChildSelections, bool includeChildForces) {
    HbJson c = {{"type", type}, {"value", value}, {"field", "selections"},
                {"scope", scope}, {"shared", true}, {"id", id}};
    if (includeChildSelections) c["includeChildSelections"] = true;
    if (includeChildForces) c["includeChildForces"] = true;
    return c;
}

// Writes one row for each cost type of the game system, zero where no argument applies. costs(80)
// gives "pts" 80 and 0 for the rest; an amount whose cost type the system lacks is dropped.
HbJson HomebrewCompiler::costs(std::int64_t pts, std::int64_t dp, std::int64_t enhancements) const {
    HbJson list = HbJson::array();
    for (const auto& [name, typeId] : context_.costTypeIds) {
        std::int64_t value = 0;
        if (name == "pts") {
            value = pts;
        } else if (name == "Detachment Points") {
            value = dp;
        } else if (name == "Enhancements") {
            value = enhancements;
        }
        list.push_back({{"name", name}, {"typeId", typeId}, {"value", value}});
    }
    return list;
}

// The fallback keeps building possible when the cost type is missing; compile() has already
// recorded that as an error.
std::string HomebrewCompiler::ptsTypeId() const { return context_.costTypeId().value_or("pts"); }

HbJson HomebrewCompiler::ptsCost(std::int64_t points) const {
    // The inner HbJson makes the three pairs one object; without it the array would hold three
    // two-element arrays.
    return HbJson::array({HbJson{{"name", "pts"}, {"typeId", ptsTypeId()}, {"value", points}}});
}

// Follows the game system's characteristics, not the given values: a characteristic without a
// value gets empty text, a value with an unknown name is ignored, and the first of two equal names
// wins. An unknown profile type records an error and returns an empty object.
HbJson HomebrewCompiler::profile(const std::string& typeName, const std::string& name, const std::string& ownerKey,
                                 const HbValues& values) {
    const HbProfileTypeDef* type = context_.profileTypes.find(typeName);
    if (!type) {
        errors_.push_back("Game system has no \"" + typeName + "\" profile type.");
        return HbJson::object();
    }
    HbJson characteristics = HbJson::array();
    for (const auto& [characteristic, typeId] : type->characteristicIds) {
        std::string text;
        for (const auto& [valueName, value] : values) {
            if (valueName == characteristic) {
                text = value;
                break;
            }
        }
        characteristics.push_back({{"name", characteristic}, {"typeId", typeId}, {"$text", text}});
    }
    return {{"id", id("profile:" + ownerKey + ":" + typeName + ":" + name)},
            {"name", name},
            {"typeId", type->id},
            {"typeName", typeName},
            {"hidden", false},
            {"characteristics", std::move(characteristics)}};
}

HbJson HomebrewCompiler::abilityProfile(const std::string& ownerKey, const std::string& name,
                                        const std::string& description) {
    return profile("Abilities", name, ownerKey, {{"Description", description}});
}

// Tries in order: rules the pack removes, which give no link and no warning; the pack's own rules,
// by id or name; then the game data. A pack rule therefore hides a game rule of the same name.
std::optional<HbJson> HomebrewCompiler::ruleInfoLink(const std::string& ruleName, const std::string& ownerKey) {
    const std::string n = trimmed(ruleName);
    for (const std::string& removed : pack_.removedArmyRules()) {
        // The added blank makes a removed rule also cover its parameter forms, without catching
        // longer words that merely begin with its name.
        if (n == removed || startsWith(n, removed + " ")) return std::nullopt;
    }
    for (const HbRule& rule : pack_.armyRules) {
        if (rule.id == n || rule.name == n) {
            return HbJson{{"id", id("infolink:" + ownerKey + ":" + rule.id)},
                          {"name", mark(rule.name)},
                          {"hidden", false},
                          {"type", "rule"},
                          {"targetId", HomebrewIds::rule(pack_.id, rule.id)}};
        }
    }
    // The rule itself, else the longest rule name that the text starts with before a blank
    // ("Deadly Demise D3" links to "Deadly Demise" and shows its parameter).
    std::optional<std::pair<std::string, std::string>> match;
    if (const std::string* exact = context_.ruleIds.find(n)) {
        match.emplace(n, *exact);
    } else {
        for (const auto& [name, ruleId] : context_.ruleIds) {
            if ((!match || name.size() > match->first.size()) && startsWith(n, name + " ")) match.emplace(name, ruleId);
        }
    }
    if (!match) {
        warnings_.push_back("Rule \"" + ruleName + "\" not found in the game data; skipped.");
        return std::nullopt;
    }
    // The key uses the full text, so "Deadly Demise D3" and "Deadly Demise 1" on one owner get
    // different ids though both target the same rule.
    HbJson link = {{"id", id("infolink:" + ownerKey + ":" + n)},
                   {"name", match->first},
                   {"hidden", false},
                   {"type", "rule"},
                   {"targetId", match->second}};
    // For "Deadly Demise D3" the match is 13 characters long, leaving " D3", trimmed to "D3" and
    // appended to the shown name. An exact match leaves nothing, so no modifier is written.
    const std::string rest = trimmed(std::string_view(n).substr(match->first.size()));
    if (!rest.empty()) {
        link["modifiers"] = HbJson::array({HbJson{{"type", "append"}, {"value", rest}, {"field", "name"}}});
    }
    return link;
}

}  // namespace tallyhorn
