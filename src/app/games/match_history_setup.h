#pragma once

namespace tallyhorn {

class MatchHistoryService;

// Registers the match-history client, the match history (also as the tracker's MatchArchive,
// started at once) and the tournament client (also as the home screen's TournamentClient),
// each only when missing, so a second network start-up is harmless.
MatchHistoryService& registerMatchHistory();

}  // namespace tallyhorn
