// Live-game frames as a peer sends them: the stored game (`GameScoreState`), a side, a turn with
// its deployment state, a final state and a new game's seed, read on their own and merged into
// a game in progress; a turn never adds turns or command points a real game does not have. Readers refuse with a FormatError or return nothing; whatever a merge
// gives is a game that is stored and must open again as the same game.

#include <nlohmann/json.hpp>

#include "core/games/game_score_state.h"
#include "core/games/live_game_merge.h"
#include "core/games/live_records.h"
#include "core/util/format_error.h"
#include "fuzz_support.h"

namespace {

using tallyhorn::GameScoreState;
using Json = nlohmann::ordered_json;

// A game in round 2 with a list on each side, as a merge finds it.
const GameScoreState& frameBaseGame() {
    static const GameScoreState game = [] {
        GameScoreState::Initial args;
        args.matchId = "m-1";
        args.name = "Fuzz";
        args.player = tallyhorn::PlayerScore::fresh({.label = "Me", .faction = "Orks", .detachments = {"War Horde"}});
        args.opponent = tallyhorn::PlayerScore::fresh({.label = "You", .faction = "Necrons"});
        GameScoreState g = GameScoreState::initial(args);
        g.currentRound = 2;
        g.visitedTurns = {GameScoreState::turnKey(1, false), GameScoreState::turnKey(1, true)};
        return g;
    }();
    return game;
}

void expectStoredAsItself(const GameScoreState& game) {
    const auto reopened = GameScoreState::tryDecode(game.encode());
    if (!reopened) tallyhorn::fuzz::broken("a merged game does not open again");
    if (!(*reopened == game)) tallyhorn::fuzz::broken("a merged game opens as a different game");
}

template <class Merge>
void frameMerge(Merge merge) {
    try {
        expectStoredAsItself(merge());
    } catch (const tallyhorn::FormatError&) {
    }
}

// Every reader and merge that a frame's record can meet.
void frameRecord(const Json& record) {
    using tallyhorn::LiveGameMerge;
    const GameScoreState& base = frameBaseGame();
    try {
        expectStoredAsItself(GameScoreState::fromJson(record));
    } catch (const tallyhorn::FormatError&) {
    }
    frameMerge([&] { return LiveGameMerge::applyRemoteSide(base, record); });
    frameMerge([&] { return LiveGameMerge::applyOwnSide(base, record); });
    frameMerge([&] { return LiveGameMerge::applyFinal(base, record); });
    frameMerge([&] { return LiveGameMerge::guestGameFromSeed(record, std::string("peer"), std::string("Peer")); });
    (void)LiveGameMerge::sideAt(record);
    if (const auto turn = tallyhorn::LiveTurn::tryParse(record)) {
        for (const bool host : {true, false}) {
            const GameScoreState merged = LiveGameMerge::applyRemoteTurn(base, *turn, host);
            expectStoredAsItself(merged);
            // Only the turns a game has are taken: five rounds of two halves.
            if (merged.visitedTurns.size() > 10) tallyhorn::fuzz::broken("a turn leaves more visited turns than a game has");
            for (std::int64_t round = 1; round <= 5; ++round)
                if (merged.player.roundFor(round).cpAuto > base.player.roundFor(round).cpAuto + 2)
                    tallyhorn::fuzz::broken("a turn grants more command points than its round has turns");
            if (turn->dep) expectStoredAsItself(turn->dep->applyTo(base, host));
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tallyhorn;
    fuzz::silenceLog();
    const auto text = fuzz::asText(data, size);
    if (const auto game = GameScoreState::tryDecode(text)) expectStoredAsItself(*game);
    (void)isLiveEndAcknowledgement(text);
    (void)LiveLink::tryDecode(text);
    const Json frame = Json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (frame.is_discarded()) return 0;
    frameRecord(frame);
    // A frame {"t": ..., "side" | "turn" | "state" | "final" | "seed" ...: record}.
    if (frame.is_object())
        for (const auto& [key, value] : frame.items()) frameRecord(value);
    return 0;
}
