/*
 * Keeps a background sweep and the consumers of installed data apart through two promises:
 * `sweepDone_` exists while a sweep runs, `applyDone_` while one of its phases does. A phase
 * starts once waitUntilSafeToApply() has returned; consumers arriving during it queue until
 * lower() admits them. endSweep() closes both, and the sweep's token lets its own calls skip the
 * waits meant for others.
 */
#include "app/gamedata/data_update_gate.h"

namespace tallyhorn {

DataUpdateGate::DataUpdateGate(Clock& clock) : clock_(clock) {}

bool DataUpdateGate::inBackgroundSweep(const GateContext& context) const {
    // An empty context holds a null token, which would equal `sweepToken_` between sweeps, so the
    // token must also be set.
    return sweepDone_ && sweepToken_ && context.token_ == sweepToken_;
}

GateContext DataUpdateGate::beginSweep(std::function<bool()> isSafe) {
    sweepDone_.emplace();
    sweepToken_ = std::make_shared<const GateContext::SweepToken>();
    isSafe_ = std::move(isSafe);
    takeOverRequested_ = false;
    return GateContext(sweepToken_);
}

void DataUpdateGate::endSweep() {
    lower();
    sweepToken_.reset();
    isSafe_ = nullptr;
    takeOverRequested_ = false;
    if (!sweepDone_) return;
    // Taken out before it is kept: whoever waits on it may begin the next sweep.
    Promise<void> done = std::move(*sweepDone_);
    sweepDone_.reset();
    done.setValue();
}

Future<void> DataUpdateGate::takeOver(const GateContext& context) {
    if (inBackgroundSweep(context) || !sweepDone_) return Future<void>::ready();
    takeOverRequested_ = true;
    return sweepDone_->future();
}

Future<ConsumerRelease> DataUpdateGate::enterConsumer(GateContext context) {
    if (inBackgroundSweep(context)) co_return ConsumerRelease();
    if (applyDone_) {
        // Admitted by lower() when the phase ends, which counts the place there and then.
        auto admitted = std::make_shared<bool>(false);
        waitingConsumers_.push_back(admitted);
        co_await lifetime_.guard(applyDone_->future());
        if (!*admitted) ++consumerCount_;
    } else {
        ++consumerCount_;
    }
    co_return ConsumerRelease([this] { --consumerCount_; });
}

// Loops because a further phase may have begun by the time the waiter resumes.
Future<void> DataUpdateGate::waitForApply(GateContext context) {
    if (inBackgroundSweep(context)) co_return;
    while (applyDone_) co_await lifetime_.guard(applyDone_->future());
}

Future<void> DataUpdateGate::waitUntilSafeToApply() {
    int safePolls = 0;
    for (;;) {
        // One unsafe poll restarts the count, so with polls at about 0, 300 and 600 ms a phase
        // starts after 600 ms at the earliest. A take-over skips `isSafe_` but still needs a count
        // of zero consumers.
        safePolls = safeNow() ? safePolls + 1 : 0;
        if (safePolls > 2 || (takeOverRequested_ && consumerCount_ == 0)) co_return;
        co_await lifetime_.guard(delay(clock_, pollInterval));
    }
}

bool DataUpdateGate::safeNow() const {
    if (consumerCount_ > 0 || !isSafe_) return false;
    try {
        return isSafe_();
    } catch (...) {
        return false;
    }
}

void DataUpdateGate::lower() {
    for (const auto& admitted : waitingConsumers_) {
        *admitted = true;
        ++consumerCount_;
    }
    waitingConsumers_.clear();
    if (!applyDone_) return;
    Promise<void> done = std::move(*applyDone_);
    applyDone_.reset();
    done.setValue();
}

}  // namespace tallyhorn
