// What a live-game peer can make this device do with frames inside the bounds: merge the largest
// turn a game has (and one over a game stored with many keys), and read the largest list payload
// the codec takes (unpack, parse and write it again, as the worker does).

#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include <string>

#include "core/export/live_list_codec.h"
#include "core/games/game_score_state.h"
#include "core/games/live_frame_bounds.h"
#include "core/games/live_game_merge.h"
#include "core/games/live_records.h"
#include "core/roster/army_list.h"
#include "core/roster/army_list_parser.h"

namespace tallyhorn {
namespace {

using Json = nlohmann::ordered_json;

// The stored keys run "9-x0", "9-x1" and so on, so they are distinct and none equals a key of the
// incoming frame, which run from "1-t" to "5-b". The merge therefore meets two lists with no
// overlap among these keys. With 0 the game keeps just what initial() gives it.
GameScoreState benchGame(std::size_t storedKeys) {
    GameScoreState g = GameScoreState::initial({.matchId = "m_1",
                                                .player = PlayerScore::fresh({.label = "Me"}),
                                                .opponent = PlayerScore::fresh({.label = "You"})});
    for (std::size_t i = 0; i < storedKeys; ++i) g.visitedTurns.push_back("9-x" + std::to_string(i));
    return g;
}

// The turn frame of a finished game: every key of five rounds.
std::string fullTurnFrame() {
    Json visited = Json::array();
    for (int r = 1; r <= 5; ++r)
        for (const char* half : {"t", "b"}) visited.push_back(std::to_string(r) + "-" + half);
    // The JSON library reads a braced list of pairs that start with a string as an object, so both
    // the frame and its inner "turn" become objects, while visited stays an array of ten keys,
    // "1-t", "1-b" up to "5-b".
    return Json{{"t", "turn"}, {"turn", {{"seq", 11}, {"round", 5}, {"bottom", true}, {"visited", visited}}}}.dump();
}

// From the frame's text to the merged game: parse, bound, read and merge.
void BM_LiveMergeLargestLegalTurn(benchmark::State& state) {
    // The argument is the number of stored keys. Game and frame text are built before the loop, so
    // their cost stays out of the time.
    const GameScoreState game = benchGame(static_cast<std::size_t>(state.range(0)));
    const std::string frame = fullTurnFrame();
    for (auto _ : state) {
        const Json message = Json::parse(frame);
        // A frame outside the bounds marks the run as failed, so a change to the bounds shows up
        // as an error and not as a plausible time.
        if (LiveFrameBounds::refusal(message)) state.SkipWithError("refused");
        const std::optional<LiveTurn> turn = LiveTurn::tryParse(message["turn"]);
        // The game is const, so each iteration merges into the same stored keys and the list can't
        // grow from one run to the next.
        GameScoreState merged = LiveGameMerge::applyRemoteTurn(game, *turn, true);
        benchmark::DoNotOptimize(merged);
    }
}
BENCHMARK(BM_LiveMergeLargestLegalTurn)->Arg(0)->Arg(5000)->Arg(65536)->Unit(benchmark::kMicrosecond);

// The text depends on the count alone. largestPayload() relies on this: it tries a count, forgets
// the text and builds it again later.
std::string rosterXml(int units) {
    std::string xml = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
                      R"(<roster id="bench-list" name="Bench" battleScribeVersion="2.03" gameSystemId="sys-1" gameSystemName="Bench System" gameSystemRevision="1" xmlns="http://www.battlescribe.net/schema/rosterSchema">)"
                      R"(<costs><cost name="pts" typeId="points" value="0"/></costs><forces><force id="f1" name="Army Roster" entryId="fe" catalogueId="cat-1" catalogueRevision="1" catalogueName="Bench Faction"><selections>)";
    for (int i = 0; i < units; ++i) {
        const std::string n = std::to_string(i);
        // Both numbers are prime, so k doesn't repeat for i below 100003, and neighbouring units
        // get unlike digits: 1 gives 7919, 13 gives 102947 % 100003 = 2944. The product fits a
        // 32-bit int up to i = 271181.
        const std::string k = std::to_string(i * 7919 % 100003);
        // The figures cycle with different periods, which keeps units from being plain repeats.
        // Unit 13 gets hit rolls of 2, M 5, T 6, W 14 and 18 points. The quote mark after the M
        // value is the inch sign and part of the text.
        xml += R"(<selection id="sel-)" + n + R"(" name="Unit )" + k + R"(" entryId="entry-)" + k + R"(" number="1" type="unit">)"
               R"(<rules><rule id="rule-)" + k + R"(" name="Rule )" + n + R"(" hidden="false"><description>When this unit )" + k +
               R"( is selected to fight, re-roll hit rolls of )" + std::to_string(i % 6 + 1) + R"(.</description></rule></rules>)"
               R"(<profiles><profile id="prof-)" + n + R"(" name="Unit )" + k + R"(" hidden="false" typeId="unit" typeName="Unit"><characteristics>)"
               R"(<characteristic name="M" typeId="m">)" + std::to_string(i % 12 + 4) + R"("</characteristic>)"
               R"(<characteristic name="T" typeId="t">)" + std::to_string(i % 9 + 2) + R"(</characteristic>)"
               R"(<characteristic name="W" typeId="w">)" + std::to_string(i % 17 + 1) + R"(</characteristic></characteristics></profile></profiles>)"
               R"(<costs><cost name="pts" typeId="points" value=")" + std::to_string(i % 300 + 5) + R"("/></costs></selection>)";
    }
    return xml + "</selections></force></forces></roster>";
}

// The largest payload the codec accepts, grown from a roster of many distinct units.
const std::string& largestPayload(std::size_t* xmlBytes) {
    // The search costs many encodes, so its result is kept in statics; a filled payload means it
    // is done. The returned reference stays valid for the rest of the program.
    static std::string payload;
    static std::size_t bytes = 0;
    if (payload.empty()) {
        // Doubling finds a first count that is refused. One unit has to encode, since low starts
        // there untested.
        int low = 1, high = 1;
        while (LiveListCodec::encode(rosterXml(high))) high *= 2;
        // Low is a count that encodes and high one that is refused, until they are neighbours. If
        // 300 units were the limit, doubling would stop at 512, and the halving would try 256,
        // 384, 320, 288, 304, 296, 300, 302 and 301, leaving low at 300. This needs a payload that
        // grows with the count.
        while (high - low > 1) {
            const int mid = (low + high) / 2;
            (LiveListCodec::encode(rosterXml(mid)) ? low : high) = mid;
        }
        const std::string xml = rosterXml(low);
        payload = *LiveListCodec::encode(xml);
        bytes = xml.size();
    }
    // The size comes from the static, so a later call that skips the search still reports it. A
    // null pointer means that the caller doesn't want it.
    if (xmlBytes) *xmlBytes = bytes;
    return payload;
}

void BM_LiveListDecodeLargestLegalPayload(benchmark::State& state) {
    std::size_t xmlBytes = 0;
    // The search runs here, ahead of the timed loop.
    const std::string& payload = largestPayload(&xmlBytes);
    for (auto _ : state) {
        const std::optional<std::string> xml = LiveListCodec::decode(payload);
        const ArmyList list = ArmyListParser::parseArmyList(*xml);
        std::string stored = ArmyListParser::generateXml(list);
        benchmark::DoNotOptimize(stored);
    }
    state.counters["payloadBytes"] = static_cast<double>(payload.size());
    state.counters["xmlBytes"] = static_cast<double>(xmlBytes);
}
BENCHMARK(BM_LiveListDecodeLargestLegalPayload)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tallyhorn
