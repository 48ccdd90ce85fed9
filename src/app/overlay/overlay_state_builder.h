#pragma once

#include <memory>
#include <optional>
#include <string>

#include "app/overlay/overlay_model.h"

namespace tallyhorn {

class EditPipeline;
class ArmyList;
class OpponentListStore;
class RosterViewState;
struct Selection;
struct UsageCounts;

// What the overlay's state is built from: the list view's shared in-game state and its lists.
// Held by shared pointer so that the state provider outlives the view that registered it.
struct OverlaySources {
    std::shared_ptr<RosterViewState> state;
    std::shared_ptr<ArmyList> playerList;        // the list the view was opened with
    std::shared_ptr<ArmyList> shownList;         // the list of the view's last build
    std::shared_ptr<OpponentListStore> opponent;
};

// Both sides of the overlay as the list view shows them. `pipeline` (may be null) supplies the
// display categories that order the cards and the current list when the view has none.
OverlayState buildOverlayState(const OverlaySources& sources, EditPipeline* pipeline);

// One side: its unit cards (units merged with the leaders attached to them, killed units in
// their own list) and, for the side the view shows, the stratagems and rules open in it.
OverlayListData buildOverlayListData(const ArmyList& list, const std::optional<std::string>& detachmentText,
                                     const RosterViewState& state, bool isOpponent, bool isViewedSide,
                                     EditPipeline* pipeline);

// The base name of an ability or rule: without usage suffixes, a trailing remark in
// parentheses and a leading "Leader:", "Attached Unit:" or "Unit:" label.
std::string extractBaseAbilityName(const std::string& name);
// A keyword without its trailing number, for matching rules against weapon keywords.
std::string normalizeKeywordForMatching(const std::string& keyword);

}  // namespace tallyhorn
