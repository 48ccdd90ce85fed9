/*
 * Builds the JSON record that describes a live game's set-up and turns such a record back into
 * display text. The three functions share no state and meet only in the record's keys, so a key
 * renamed in build must also be renamed in headline and lines. Both readers accept a record of any
 * shape and fall back to default wording.
 */
#include "core/games/live_setup.h"

#include <nlohmann/json.hpp>

namespace tallyhorn {
namespace {

using Json = nlohmann::ordered_json;

// Values from the peer are read leniently: only a JSON true counts as yes.
bool isTrue(const Json& setup, const char* key) {
    auto it = setup.find(key);
    return it != setup.end() && it->is_boolean() && it->get<bool>();
}

// An absent key and a value of another type both give "", so callers handle them alike.
std::string liveSetupText(const Json& setup, const char* key) {
    auto it = setup.find(key);
    return it != setup.end() && it->is_string() ? it->get<std::string>() : std::string();
}

const char* yesNo(bool value) { return value ? "Yes" : "No"; }

}  // namespace

Json LiveSetup::build(const std::string& step, const Options& o) {
    Json setup = Json::object();
    setup["step"] = step;
    if (o.layoutLetter) setup["layout"] = *o.layoutLetter;
    if (o.layoutRandom) setup["layoutRandom"] = true;
    // The four details go in together, which lets lines() test for "wtc" alone.
    if (o.detailsKnown) {
        setup["wtc"] = o.wtcScoring;
        setup["isEvent"] = o.isEvent;
        setup["hostBattleReady"] = o.hostBattleReady;
        setup["guestBattleReady"] = o.guestBattleReady;
    }
    return setup;
}

std::string LiveSetup::headline(const Json& setup, const std::string& name) {
    const std::string step = setup.is_object() ? liveSetupText(setup, "step") : std::string();
    if (step == "layout") return name + " is choosing the deployment layout.";
    if (step == "guide") return name + " is going through the setup steps.";
    if (step == "details") return name + " is filling in the match details.";
    if (step == "confirm") return "Check the setup below and confirm to start.";
    return "Waiting for " + name + " to set up the game.";
}

std::vector<LiveSetup::Line> LiveSetup::lines(const Json& setup, bool asGuest, const std::string& name) {
    std::vector<Line> out;
    if (!setup.is_object()) return out;
    const std::string layout = liveSetupText(setup, "layout");
    std::string layoutValue;
    // Layout "C" drawn at random shows as "Random: C"; with no layout yet, the step decides
    // between "Choosing..." and "None".
    if (!layout.empty()) layoutValue = (isTrue(setup, "layoutRandom") ? "Random: " : "") + layout;
    else layoutValue = liveSetupText(setup, "step") == "layout" ? "Choosing..." : "None";
    out.emplace_back("Layout", layoutValue);
    if (!setup.contains("wtc")) return out;
    out.emplace_back("Scoring", isTrue(setup, "wtc") ? "WTC" : "Normal");
    out.emplace_back("Event game", yesNo(isTrue(setup, "isEvent")));
    // The record is written from the host's side, so a guest reads the two flags swapped.
    const bool own = isTrue(setup, asGuest ? "guestBattleReady" : "hostBattleReady");
    const bool theirs = isTrue(setup, asGuest ? "hostBattleReady" : "guestBattleReady");
    out.emplace_back("Battle Ready", std::string("You: ") + yesNo(own) + ", " + name + ": " + yesNo(theirs));
    return out;
}

}  // namespace tallyhorn
