/*
 * Holds the join cell, join flow and list source in one static State. stage() only writes the code
 * to the cell; the tab shell, watching that cell, clears it and calls join().
 */
#include "ui/base/live_join_handoff.h"

#include "core/util/log.h"

namespace tallyhorn {
namespace {

struct State {
    // Not owned and not cleared when the cell dies, so install() must replace it before then.
    RxValueCell<std::optional<QString>>* pending = nullptr;
    LiveJoinHandoff::Join join;
    std::function<std::shared_ptr<ArmyList>()> listSource;
};

State& state() {
    static State s;
    return s;
}

}  // namespace

void LiveJoinHandoff::install(RxValueCell<std::optional<QString>>* pendingJoinCode, Join join) {
    state().pending = pendingJoinCode;
    state().join = std::move(join);
}

RxValueCell<std::optional<QString>>* LiveJoinHandoff::pendingJoinCode() { return state().pending; }
const LiveJoinHandoff::Join& LiveJoinHandoff::join() { return state().join; }

void LiveJoinHandoff::setLiveGameListSource(std::function<std::shared_ptr<ArmyList>()> source) { state().listSource = std::move(source); }

// The source is asked on each call, so the list is the one current at that moment.
std::shared_ptr<ArmyList> LiveJoinHandoff::liveGameList() { return state().listSource ? state().listSource() : nullptr; }

void LiveJoinHandoff::stage(const QString& code) {
    if (!state().pending) {
        Log::info("Live-game join code received, but live games are not available");
        return;
    }
    state().pending->set(code);
}

void LiveJoinHandoff::resetForTests() { state() = State{}; }

}  // namespace tallyhorn
