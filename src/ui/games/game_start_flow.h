#pragma once

#include <QtCore/QString>

#include <nlohmann/json_fwd.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/util/future.h"
#include "core/reference/layout_image.h"
#include "ui/games/game_services.h"

class QWidget;

namespace tallyhorn {

class ArmyList;
class LiveGameService;
class OpponentListStore;
class ReferenceDataProvider;

// The answers of the "New game" dialog.
struct MatchSetupAnswers {
    bool isEvent = false;
    bool isPublic = false;
    std::string name;  // never empty
    bool opponentBattleReady = true;
    bool playerBattleReady = true;
    std::vector<std::string> tags;
    bool wtcScoring = false;
};

// Turns the choice to play a list against the chosen opponent into the game in progress:
// resume, the live guard, replacing a game (recorded first), the layout, the setup guide, the
// match setup, the live guest's confirmation, the start and the tracking screen.
class GameStartFlow {
public:
    static constexpr int nameLimit = 80;

    // The layouts of two dispositions whose images are on disk (after their download).
    using LayoutSource = std::function<Future<std::vector<LayoutImage>>(std::optional<std::string>, std::optional<std::string>)>;
    // The layout sheet: the chosen base image or none; `onChosen` hears whether it was drawn at random.
    using LayoutPicker = std::function<Future<std::optional<std::string>>(QWidget* context, std::vector<LayoutImage> layouts,
                                                                          QString title, std::function<void(bool)> onChosen)>;
    using GuideProvider = std::function<std::shared_ptr<ReferenceDataProvider>()>;
    // Gets the four match details as they change: wtcScoring, isEvent, playerBattleReady, opponentBattleReady.
    using DetailsCallback = std::function<void(bool, bool, bool, bool)>;

    // Where the layouts, the layout sheet and the guide's reference come from. Without a
    // picker the layout step is skipped; the defaults use the registered layout-image service
    // and the active edition's reference.
    static void setLayoutSource(LayoutSource source);
    static void setLayoutPicker(LayoutPicker picker);
    static void setGuideProvider(GuideProvider provider);
    static void resetForTests();

    // True when a game was started or a matching one resumed. The store is read at once; the
    // caller need not keep it beyond the call.
    static Future<bool> run(QWidget* context, std::shared_ptr<const ArmyList> list, const OpponentListStore& store,
                            bool navigateToTracking = true, GameServices services = GameServices::registered());

    // The "New game" dialog; none when it was cancelled or closed.
    static Future<std::optional<MatchSetupAnswers>> promptMatchSetup(std::string suggestedName,
                                                                     std::optional<MatchSetupAnswers> previous,
                                                                     std::vector<std::string> initialTags,
                                                                     DetailsCallback details,
                                                                     GameServices services = GameServices::registered());
    // The host's wait for the guest's answer to `proposal`: true confirmed, false a change
    // asked, none cancelled or the guest gone.
    static Future<std::optional<bool>> awaitConfirm(LiveGameService& host, nlohmann::ordered_json proposal);
};

}  // namespace tallyhorn
