#include "app/gamedata/data_update_gate.h"

namespace tallyhorn {

DataUpdateGate::DataUpdateGate(Clock& clock) : clock_(clock) {}

bool DataUpdateGate::inBackgroundSweep(const GateContext& context) const {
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
    auto done = std::move(sweepDone_);
    sweepDone_.reset();
    sweepToken_.reset();
    isSafe_ = nullptr;
    takeOverRequested_ = false;
    if (done) done->setValue();
}

Future<void> DataUpdateGate::takeOver(const GateContext& context) {
    if (inBackgroundSweep(context) || !sweepDone_) return Future<void>::ready();
    takeOverRequested_ = true;
    return sweepDone_->future();
}

Future<ConsumerRelease> DataUpdateGate::enterConsumer(GateContext context) {
    if (inBackgroundSweep(context)) co_return ConsumerRelease();
    // A new phase may have begun by the time a waiter wakes, so look again after every wake-up.
    while (applyDone_) co_await applyDone_->future();
    ++consumerCount_;
    co_return ConsumerRelease([this] { --consumerCount_; });
}

Future<void> DataUpdateGate::waitForApply(GateContext context) {
    if (inBackgroundSweep(context)) co_return;
    while (applyDone_) co_await applyDone_->future();
}

Future<void> DataUpdateGate::waitUntilSafeToApply() {
    int safePolls = 0;
    for (;;) {
        safePolls = safeNow() ? safePolls + 1 : 0;
        if (safePolls > 2 || (takeOverRequested_ && consumerCount_ == 0)) co_return;
        co_await delay(clock_, pollInterval);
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
    auto done = std::move(applyDone_);
    applyDone_.reset();
    if (done) done->setValue();
}

}  // namespace tallyhorn
