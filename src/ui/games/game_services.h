#pragma once

namespace tallyhorn {

class GameTrackingController;
class KeyValueStore;
class LiveGameService;
class MatchArchive;
class PreferenceSource;

// The services one device's game flows work with, taken once when a flow starts and handed
// down its steps, so a flow never mixes up devices or finds a service swapped mid-way. The
// running program uses the registered ones; tests of two devices in one process pass their own.
struct GameServices {
    GameTrackingController* controller = nullptr;
    LiveGameService* live = nullptr;
    MatchArchive* archive = nullptr;   // null: finished games go unrecorded
    PreferenceSource* settings = nullptr;  // the running program's settings; null: their defaults
    KeyValueStore* store = nullptr;    // the opponent store's; null: the registered one

    static GameServices registered();
};

}  // namespace tallyhorn
