/*
 * Checks the setup record a host sends while preparing a live game, and the texts made from it.
 * `build` turns a step and options into JSON, `headline` picks one sentence from the step, and
 * `lines` lists the settings as label and value pairs for the host or the guest. The last test
 * joins the two ends by sending a built record through text and reading it back as the guest.
 */
#include "core/games/live_setup.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace tallyhorn {
namespace {

using Json = nlohmann::ordered_json;
using Lines = std::vector<LiveSetup::Line>;

TEST(LiveSetupTest, BuildAddsOnlyWhatIsKnownInItsOrder) {
    struct Case {
        const char* step;
        LiveSetup::Options options;
        const char* json;
    };
    // The dumped text is compared, so key order counts as well as the values. The four detail keys
    // depend on detailsKnown alone and are written even when false, as isEvent is in the "details"
    // row.
    const Case cases[] = {
        {"layout", {}, R"({"step":"layout"})"},
        {"guide", {.layoutLetter = "B"}, R"({"step":"guide","layout":"B"})"},
        {"guide", {.layoutLetter = "C", .layoutRandom = true}, R"({"step":"guide","layout":"C","layoutRandom":true})"},
        // The random flag is sent only when true, and never on its own as false.
        {"guide", {.layoutRandom = false}, R"({"step":"guide"})"},
        {"details", {.detailsKnown = true, .wtcScoring = true, .isEvent = false, .hostBattleReady = false, .guestBattleReady = true},
         R"({"step":"details","wtc":true,"isEvent":false,"hostBattleReady":false,"guestBattleReady":true})"},
        // Details that are not known are not sent, whatever their values.
        {"confirm", {.detailsKnown = false, .wtcScoring = true, .isEvent = true}, R"({"step":"confirm"})"},
    };
    for (const Case& c : cases) EXPECT_EQ(LiveSetup::build(c.step, c.options).dump(), c.json) << c.json;
}

TEST(LiveSetupTest, HeadlineFollowsTheStep) {
    // An unknown step and a step that is not a text both fall back to the waiting sentence, so a
    // step this reader does not know still gives the user something to read.
    const std::pair<const char*, const char*> cases[] = {
        {R"({"step":"layout"})", "Ann is choosing the deployment layout."},
        {R"({"step":"guide"})", "Ann is going through the setup steps."},
        {R"({"step":"details"})", "Ann is filling in the match details."},
        {R"({"step":"confirm"})", "Check the setup below and confirm to start."},
        {R"({"step":"later"})", "Waiting for Ann to set up the game."},
        {R"({"step":7})", "Waiting for Ann to set up the game."},
    };
    for (const auto& [json, sentence] : cases) EXPECT_EQ(LiveSetup::headline(Json::parse(json), "Ann"), sentence) << json;
}

// The name passed in belongs to the other side, so asGuest decides which of the two ready flags is
// shown as "You".
TEST(LiveSetupTest, LinesFromEachSide) {
    struct Case {
        const char* json;
        bool asGuest;
        Lines lines;
    };
    // A missing or empty layout reads "Choosing..." during the layout step and "None" in the guide
    // and confirm steps. The presence of "wtc" unlocks the other three lines, while its value only
    // picks the scoring: in the last row the number 1 unlocks them but still reads "Normal". The
    // two rows with identical JSON differ only in the seat, which swaps Yes and No between "You"
    // and Ann.
    const Case cases[] = {
        {R"({"step":"layout"})", true, {{"Layout", "Choosing..."}}},
        {R"({"step":"guide"})", true, {{"Layout", "None"}}},
        {R"({"step":"guide","layout":""})", true, {{"Layout", "None"}}},
        {R"({"step":"guide","layout":"B","layoutRandom":true})", true, {{"Layout", "Random: B"}}},
        // Only a JSON true marks a random draw.
        {R"({"step":"guide","layout":"B","layoutRandom":"true"})", true, {{"Layout", "B"}}},
        // Without "wtc" only the layout line, whatever else the record holds.
        {R"({"step":"details","layout":"A","isEvent":true,"hostBattleReady":true})", false, {{"Layout", "A"}}},
        {R"({"step":"confirm","layout":"A","wtc":true,"isEvent":true,"hostBattleReady":true,"guestBattleReady":false})", false,
         {{"Layout", "A"}, {"Scoring", "WTC"}, {"Event game", "Yes"}, {"Battle Ready", "You: Yes, Ann: No"}}},
        {R"({"step":"confirm","layout":"A","wtc":true,"isEvent":true,"hostBattleReady":true,"guestBattleReady":false})", true,
         {{"Layout", "A"}, {"Scoring", "WTC"}, {"Event game", "Yes"}, {"Battle Ready", "You: No, Ann: Yes"}}},
        {R"({"step":"confirm","wtc":1,"isEvent":"yes","hostBattleReady":null})", true,
         {{"Layout", "None"}, {"Scoring", "Normal"}, {"Event game", "No"}, {"Battle Ready", "You: No, Ann: No"}}},
    };
    for (const Case& c : cases) EXPECT_EQ(LiveSetup::lines(Json::parse(c.json), c.asGuest, "Ann"), c.lines) << c.json;
}

TEST(LiveSetupTest, WhatTheHostBuildsTheGuestReadsBack) {
    // guestBattleReady is left out here, so its default is what gets sent. The guest reads "You:
    // Yes" below, which shows that default is true, since a record without the key reads as "No".
    const Json setup = LiveSetup::build("confirm", {.layoutLetter = "C", .layoutRandom = true, .detailsKnown = true,
                                                    .wtcScoring = false, .isEvent = true, .hostBattleReady = false});
    // Going through text rather than handing over the object makes the guest's side work only with
    // what was really written.
    const Json received = Json::parse(setup.dump());
    EXPECT_EQ(LiveSetup::lines(received, true, "Host"),
              (Lines{{"Layout", "Random: C"}, {"Scoring", "Normal"}, {"Event game", "Yes"}, {"Battle Ready", "You: Yes, Host: No"}}));
}

}  // namespace
}  // namespace tallyhorn
