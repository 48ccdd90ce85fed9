/*
 * Holds the ordered list of stages by which hobby progress is measured, and the helpers for maps
 * that count models per stage. One shared HobbyStageList carries the active pipeline;
 * applyHobbyStageConfig decodes a text into it, and observers are told when that changes the list.
 * The index functions read the list on each call, so "at or beyond" depends on the order in force
 * at that moment. A count key is a stage id, or a group id, "::" and a stage id, and the helpers
 * split, sum and regroup such keys.
 */
#include "core/hobby/hobby_stages.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <random>

namespace tallyhorn {
namespace {

using Json = nlohmann::ordered_json;

// A JSON value as the text the configuration means by it.
std::string hobbyStagesTextOf(const Json& value) {
    if (value.is_string()) return value.get<std::string>();
    if (value.is_null()) return "";
    return value.dump();
}

std::optional<std::uint64_t> parseHex(std::string_view text) {
    // Sixteen hex digits just fill 64 bits; a longer text would lose its leading digits in the
    // loop.
    if (text.empty() || text.size() > 16) return std::nullopt;
    std::uint64_t out = 0;
    for (char c : text) {
        int digit;
        if (c >= '0' && c <= '9') digit = c - '0';
        else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        else return std::nullopt;
        out = out * 16 + static_cast<std::uint64_t>(digit);
    }
    return out;
}

// Searches from the end, so a group id may itself contain "::": "a::b::built" splits into "a::b"
// and "built". A stage id must not contain it.
std::size_t lastSeparator(std::string_view key) { return key.rfind("::"); }

}  // namespace

const std::vector<HobbyStage>& builtInHobbyStages() {
    static const std::vector<HobbyStage> stages = {
        {"unbuilt", "Purchased", 0xA64B4B, false}, {"built", "Built", 0xA8761F, false},
        {"primed", "Primed", 0x9C4FA0, false},     {"painted", "Painted", 0x4585CC, false},
        {"based", "Based", 0x3B9149, false},
    };
    return stages;
}

HobbyStageList::HobbyStageList() : stages_(builtInHobbyStages()) {}

// Returns false and tells nobody when the new list equals the old one. Otherwise the list is
// stored before the observers run, so they already read the new stages. An observer added during
// the round first hears of the next change.
bool HobbyStageList::replace(std::vector<HobbyStage> stages) {
    if (stages == stages_) return false;
    stages_ = std::move(stages);
    // A copy: an observer may unsubscribe while being told.
    const auto observers = observers_;
    for (const auto& [id, observer] : observers) observer();
    return true;
}

int HobbyStageList::observe(Observer observer) {
    observers_.emplace_back(nextId_, std::move(observer));
    return nextId_++;
}

void HobbyStageList::unobserve(int id) {
    std::erase_if(observers_, [id](const auto& o) { return o.first == id; });
}

// Unlike replace, this tells no observer; the subscriptions stay in place.
void HobbyStageList::reset() { stages_ = builtInHobbyStages(); }

HobbyStageList& HobbyStageList::shared() {
    static HobbyStageList list;
    return list;
}

const std::vector<HobbyStage>& kHobbyStages() { return HobbyStageList::shared().stages(); }

std::string hobbyStageKey(std::string_view groupId, std::string_view stageId) {
    if (groupId.empty()) return std::string(stageId);
    std::string key(groupId);
    key += "::";
    key += stageId;
    return key;
}

std::string hobbyStageIdOfKey(std::string_view key) {
    const std::size_t at = lastSeparator(key);
    return std::string(at == std::string_view::npos ? key : key.substr(at + 2));
}

std::string hobbyGroupIdOfKey(std::string_view key) {
    const std::size_t at = lastSeparator(key);
    return at == std::string_view::npos ? std::string() : std::string(key.substr(0, at));
}

// Built-in stages are written by id alone, so their label and colour come from the code on
// decoding. Custom ones also get an entry under "c", with a colour such as "#00FF0A" for 0x00FF0A.
std::string encodeHobbyStageConfig(const std::vector<HobbyStage>& stages) {
    Json out = Json::object();
    Json order = Json::array();
    Json custom = Json::object();
    for (const auto& s : stages) {
        order.push_back(s.id);
        if (s.custom) custom[s.id] = Json{{"l", s.label}, {"c", fmt::format("#{:06X}", s.color & 0xFFFFFFu)}};
    }
    out["o"] = std::move(order);
    if (!custom.empty()) out["c"] = std::move(custom);
    return out.dump();
}

// Gives nothing for a text that is not a JSON object with an array "o", while a custom stage
// without a usable label or colour is just skipped. Built-in stages cannot be lost: those the
// order leaves out are appended, so ["painted"] gives painted, unbuilt, built, primed, based.
std::optional<std::vector<HobbyStage>> decodeHobbyStageConfig(std::string_view text) {
    const Json j = Json::parse(text, nullptr, false);
    if (j.is_discarded() || !j.is_object()) return std::nullopt;
    const auto order = j.find("o");
    if (order == j.end() || !order->is_array()) return std::nullopt;

    std::vector<HobbyStage> customs;
    if (const auto c = j.find("c"); c != j.end() && c->is_object()) {
        for (auto it = c->begin(); it != c->end(); ++it) {
            if (!it->is_object()) continue;
            const std::string label = it->contains("l") ? hobbyStagesTextOf((*it)["l"]) : "";
            if (label.empty()) continue;
            std::string colour = it->contains("c") ? hobbyStagesTextOf((*it)["c"]) : "";
            if (const auto hash = colour.find('#'); hash != std::string::npos) colour.erase(hash, 1);
            const auto value = parseHex(colour);
            if (!value) continue;
            // Only the low 24 bits are kept: "#1234567" becomes 0x234567.
            customs.push_back({it.key(), label, static_cast<std::uint32_t>(*value & 0xFFFFFFu), true});
        }
    }

    std::vector<HobbyStage> out;
    const auto placed = [&](const std::string& id) {
        return std::any_of(out.begin(), out.end(), [&](const HobbyStage& s) { return s.id == id; });
    };
    const auto& builtIns = builtInHobbyStages();
    for (const auto& element : *order) {
        const std::string id = hobbyStagesTextOf(element);
        // The first mention of an id wins. Built-in stages are looked up before the customs, so a
        // custom stage cannot take the place of one, and an id found in neither is left out.
        if (placed(id)) continue;
        auto b = std::find_if(builtIns.begin(), builtIns.end(), [&](const HobbyStage& s) { return s.id == id; });
        if (b != builtIns.end()) {
            out.push_back(*b);
            continue;
        }
        auto c = std::find_if(customs.begin(), customs.end(), [&](const HobbyStage& s) { return s.id == id; });
        if (c != customs.end()) out.push_back(*c);
    }
    for (const auto& b : builtIns)
        if (!placed(b.id)) out.push_back(b);
    return out;
}

void applyHobbyStageConfig(const std::optional<std::string>& text) {
    std::optional<std::vector<HobbyStage>> decoded;
    if (text && !text->empty()) decoded = decodeHobbyStageConfig(*text);
    // Missing, empty or undecodable text brings back the built-in stages. Going through replace
    // keeps the observers quiet when the list stays the same.
    HobbyStageList::shared().replace(decoded ? std::move(*decoded) : builtInHobbyStages());
}

// No built-in id begins with "c", so a new id cannot equal one, and the alphabet has no colon, so
// the id can stand in a count key. The caller must pass the custom ids already in use, since only
// those are checked.
std::string newHobbyCustomStageId(const std::vector<std::string>& usedIds) {
    static constexpr std::string_view alphabet = "abcdefghijklmnopqrstuvwxyz0123456789";
    static std::mt19937 generator{std::random_device{}()};
    std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
    // "c" and five letters or digits; filled in place (appending trips a false GCC 12 warning).
    std::string id(6, 'c');
    do {
        for (std::size_t i = 1; i < id.size(); ++i) id[i] = alphabet[pick(generator)];
    } while (std::find(usedIds.begin(), usedIds.end(), id) != usedIds.end());
    return id;
}

void addHobbyCount(HobbyCounts& counts, std::string_view key, std::int64_t amount) {
    if (std::int64_t* existing = counts.find(key)) *existing += amount;
    else counts.set(std::string(key), amount);
}

HobbyCounts prunedHobbyCounts(const HobbyCounts& counts) {
    HobbyCounts out;
    for (const auto& [key, n] : counts)
        if (n > 0) out.set(key, n);
    return out;
}

// Only zeros are skipped; a negative count lowers the sum here, whereas prunedHobbyCounts drops
// it.
HobbyCounts hobbyStageTotals(const HobbyCounts& counts) {
    HobbyCounts out;
    for (const auto& [key, n] : counts)
        if (n != 0) addHobbyCount(out, hobbyStageIdOfKey(key), n);
    return out;
}

InsertionOrderedMap<HobbyCounts> hobbyCountsByGroup(const HobbyCounts& counts) {
    InsertionOrderedMap<HobbyCounts> out;
    for (const auto& [key, n] : counts) {
        if (n == 0) continue;
        const std::string group = hobbyGroupIdOfKey(key);
        // The group must be in the map before the find below is dereferenced. Keys without a group
        // gather under the empty id.
        if (!out.find(group)) out.set(group, {});
        addHobbyCount(*out.find(group), hobbyStageIdOfKey(key), n);
    }
    return out;
}

int hobbyStageIndex(std::string_view stageId) {
    const auto& stages = kHobbyStages();
    for (std::size_t i = 0; i < stages.size(); ++i)
        if (stages[i].id == stageId) return static_cast<int>(i);
    return -1;
}

std::optional<HobbyStage> hobbyStageById(std::string_view stageId) {
    const int i = hobbyStageIndex(stageId);
    if (i < 0) return std::nullopt;
    return kHobbyStages()[static_cast<std::size_t>(i)];
}

std::int64_t hobbyAtOrBeyondTotal(const HobbyCounts& totals, std::string_view stageId) {
    const int from = hobbyStageIndex(stageId);
    // Unknown keys have index -1 too, so without this check an unknown start would count every
    // key. In the built-in order, built 2, painted 3 and based 1 give 4 from "painted" on.
    if (from < 0) return 0;
    std::int64_t sum = 0;
    for (const auto& [key, n] : totals)
        if (hobbyStageIndex(key) >= from) sum += n;
    return sum;
}

}  // namespace tallyhorn
