#pragma once

namespace tallyhorn {

class IntegrationVisibilityService;
class MatchHistoryService;

// Registers the match-history client, the match history (also as the tracker's MatchArchive,
// started at once) and the tournament client (also as the home screen's TournamentClient),
// each only when missing, so a second network start-up is harmless. The tournament client
// follows the platform's flag in `visibility` (the application's integration flags; else a
// registered set of them).
MatchHistoryService& registerMatchHistory(IntegrationVisibilityService* visibility = nullptr);

}  // namespace tallyhorn
