/*
 * Prepares a saved roster for upload and reads the service's reply. `prepare` works on text first,
 * then on a parsed list, then on text again: markers go before parsing, the list is filtered,
 * ordered and adapted force by force, and the game-system id is replaced in the generated XML. The
 * remaining functions keep no state; `codeFromAnswer` handles the reply and reports each failure
 * by throwing.
 */
#include "core/export/yellow_scribe_roster.h"

#include "core/structure/yellow_scribe_model_splitter.h"
#include "core/export/yellow_scribe_profile_adapter.h"
#include "core/gamedata/game_data_ids.h"
#include "core/roster/army_list.h"
#include "core/roster/army_list_parser.h"
#include "core/roster/force.h"
#include "core/rules/cost_service.h"
#include "core/rules/rules_host.h"
#include "core/building/association_slots.h"
#include "core/util/log.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <stdexcept>

namespace tallyhorn {
namespace {

void yellowScribeRosterReplaceAll(std::string& text, std::string_view from) {
    // The search resumes where the text closed up, so "****" disappears in two steps and "***"
    // leaves one "*". `from` must not be empty: an empty pattern is found every time and removes
    // nothing, so the loop would not end.
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at)) text.erase(at, from.size());
}

std::string primaryCategory(const Selection& s) {
    if (s.categories)
        for (const auto& c : *s.categories)
            if (c.primary) return c.name;
    // This fallback is looked up in the display order like a real category name.
    return "Uncategorized";
}

void writeSummary(const std::string& label, const std::vector<std::string>& names) {
    if (names.empty()) return;
    std::string joined;
    for (const auto& n : names) joined += (joined.empty() ? "" : ", ") + n;
    Log::debug(label + ": " + joined + " (" + std::to_string(names.size()) + ")");
}

}  // namespace

std::string YellowScribeRoster::stripMarkers(std::string_view xml) {
    std::string text(xml);
    yellowScribeRosterReplaceAll(text, "**");
    yellowScribeRosterReplaceAll(text, "^^");
    return text;
}

std::optional<YellowScribeRoster::ServiceSystem> YellowScribeRoster::serviceSystemFor(std::string_view gameSystemId) {
    // The decision rests on the edition, not on the raw id, so different ids of one edition share
    // a service id.
    const Edition edition = EditionUtils::editionFor(gameSystemId);
    if (edition.systemId == "wh40k-11e") return ServiceSystem{"sys-352e-adc2-7639-d610", std::string(edition.shortCode)};
    if (edition.systemId == "wh40k-10e") return ServiceSystem{"sys-352e-adc2-7639-d6a9", std::string(edition.shortCode)};
    return std::nullopt;
}

std::string YellowScribeRoster::rewriteGameSystemId(std::string_view xml, std::string_view newId) {
    static constexpr std::string_view attribute = "gameSystemId=\"";
    std::string text(xml);
    const std::size_t at = text.find(attribute);
    if (at == std::string::npos) return text;
    // Only the characters between the quotes are replaced. `newId` goes in as it is, so it must
    // not need XML escaping.
    const std::size_t valueStart = at + attribute.size();
    const std::size_t valueEnd = text.find('"', valueStart);
    if (valueEnd == std::string::npos) return text;
    text.replace(valueStart, valueEnd - valueStart, newId);
    return text;
}

// Characters are replaced one for one, so the length stays the same: "A: B" becomes "A__B".
std::string YellowScribeRoster::sanitizeFilename(std::string_view name) {
    std::string out(name);
    for (char& c : out)
        if (std::string_view("\\/:*?\"<>|").find(c) != std::string_view::npos || c == ' ') c = '_';
    return out;
}

std::string YellowScribeRoster::codeFromAnswer(int status, std::string_view body) {
    if (status != 200) {
        // The log gets at most 500 bytes of the body, while the exception carries all of it.
        Log::error("YellowScribe API error: " + std::string(body.substr(0, 500)));
        throw std::runtime_error("Failed to upload roster: " + std::string(body));
    }
    const nlohmann::json answer = nlohmann::json::parse(body);  // throws with the decoder's text
    if (!answer.is_object()) throw std::runtime_error("The YellowScribe answer is not a JSON object");
    const auto err = answer.find("err");
    // A null `err` counts as no error. A text is thrown as it stands, any other value as its JSON
    // form, so an `err` of 404 gives "404".
    if (err != answer.end() && !err->is_null()) throw std::runtime_error(err->is_string() ? err->get<std::string>() : err->dump());
    const auto code = answer.find("code");
    if (code == answer.end() || !code->is_string()) throw std::runtime_error("The YellowScribe answer carries no code text");
    return code->get<std::string>();
}

std::string YellowScribeRoster::prepare(std::string_view savedXml, const CategoryNames& categories, RulesHost* host) {
    Log::info("Starting XML modification process");
    Log::info("Read original XML file, length: " + std::to_string(savedXml.size()));
    // Stripped before parsing, so that the names compared and sorted below hold no markers.
    const std::string text = stripMarkers(savedXml);
    Log::info("Removed ** and ^^ markers from XML");
    const ArmyList parsed = ArmyListParser::parseArmyList(text);
    ArmyList list = host ? AssociationService(*host).prepareForExport(parsed) : parsed;
    Log::info("Parsed XML into ArmyList object");

    if (CostService::isCrusadeForce(list)) {
        Log::info("Crusade force detected, filtering out undeployed units");
        for (const auto& force : list.forces()) {
            auto& top = force->selections;
            // Goes from the end so that erasing leaves the indexes still to be visited valid. Only
            // the top-level selections of a force are tested; what lies below a removed one goes
            // with it.
            for (std::size_t i = top.size(); i-- > 0;) {
                if (top[i]->isDeployed()) continue;
                Log::debug("Removing undeployed unit: " + top[i]->name);
                top.erase(top.begin() + static_cast<std::ptrdiff_t>(i));
            }
        }
    }
    const std::vector<std::string> order = categories ? categories(list) : std::vector<std::string>{};
    // The place of a selection's primary category in the display order, or -1 when it is not
    // listed, which sorts it ahead of the listed ones. With the order "Character", "Battleline", a
    // Battleline unit gets 1. Without a `categories` function everything gets -1 and the name
    // alone decides.
    const auto position = [&](const Selection& s) -> long {
        const auto it = std::find(order.begin(), order.end(), primaryCategory(s));
        return it == order.end() ? -1 : static_cast<long>(it - order.begin());
    };
    for (const auto& force : list.forces()) {
        Log::info("Processing force: " + force->name);
        YellowScribeModelSplitter::flattenContainers(force->selections);
        // Stable, so units equal in both category place and name keep their order from the roster.
        std::stable_sort(force->selections.begin(), force->selections.end(),
                         [&](const std::unique_ptr<Selection>& a, const std::unique_ptr<Selection>& b) {
                             const long pa = position(*a), pb = position(*b);
                             if (pa != pb) return pa < pb;
                             return a->name < b->name;
                         });
        writeSummary("YellowScribe: split model stacks", YellowScribeModelSplitter::splitModelStacks(force->selections));
        // Comes after the splitting, so the walk covers the selections as that step leaves them.
        writeSummary("YellowScribe: custom profiles as abilities", YellowScribeProfileAdapter::adapt(force->selections));
    }
    Log::info("\nGenerating modified XML");
    std::string xml = ArmyListParser::generateXml(list);
    // The lookup uses the list's own id, and the replacement touches only the text; a system
    // without a service id keeps the one it has.
    if (const auto system = serviceSystemFor(list.gameSystemId)) {
        xml = rewriteGameSystemId(xml, system->id);
        Log::info("Rewrote gameSystemId to BattleScribe " + system->shortCode + " GUID for YellowScribe");
    }
    return xml;
}

}  // namespace tallyhorn
