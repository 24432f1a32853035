/*
 * Keeps the counts behind StartStopOrder under mutex_. registered_ counts starts not yet ended,
 * launching_ those that launched, and stopsUnderWay_ the live Stop objects. Every stop bumps
 * generation_, and a Start sees that stop by comparing with the generation it registered under.
 * end() and ~Stop notify the condition variables after releasing the lock.
 */
#include "lib/common/process/start_stop_order.h"

namespace zelor::common::process {

StartStopOrder::Start::Start(Start&& other) noexcept
    : order_(other.order_), generation_(other.generation_), refusal_(other.refusal_), launched_(other.launched_) {
  // A moved-from start holds no order, so its destructor's end() changes no count.
  other.order_ = nullptr;
  other.launched_ = false;
}

bool StartStopOrder::Start::stopCame() const {
  if (order_ == nullptr) return false;
  std::lock_guard lock(order_->mutex_);
  return order_->generation_ != generation_;
}

bool StartStopOrder::Start::launch() {
  if (order_ == nullptr) return false;
  if (launched_) return true;
  std::lock_guard lock(order_->mutex_);
  // Example: the start registered at generation 3 and a stop made it 4. The start is refused
  // without counting in launching_, so that stop never waits on it.
  if (order_->generation_ != generation_) return false;
  ++order_->launching_;
  launched_ = true;
  return true;
}

void StartStopOrder::Start::end() {
  if (order_ == nullptr) return;
  {
    std::lock_guard lock(order_->mutex_);
    // registered_ drops for every start, launching_ only for one that launched.
    if (launched_) --order_->launching_;
    --order_->registered_;
  }
  if (launched_) order_->launchesEnded_.notify_all();
  order_ = nullptr;
  launched_ = false;
}

StartStopOrder::Stop::Stop(Stop&& other) noexcept : order_(other.order_), startsEnded_(other.startsEnded_) {
  other.order_ = nullptr;
}

StartStopOrder::Stop::~Stop() {
  if (order_ == nullptr) return;
  {
    std::lock_guard lock(order_->mutex_);
    --order_->stopsUnderWay_;
  }
  order_->stopsEnded_.notify_all();
}

StartStopOrder::Start StartStopOrder::tryStart() { return startAfterStops(std::chrono::milliseconds(0)); }

StartStopOrder::Start StartStopOrder::startAfterStops(std::chrono::milliseconds wait) {
  std::unique_lock lock(mutex_);
  // With a wait of 0 (tryStart), the predicate is checked once and nothing blocks.
  stopsEnded_.wait_for(lock, wait, [this] { return stopsUnderWay_ == 0; });
  if (stopsUnderWay_ > 0) return Start(nullptr, generation_, Refusal::kStopUnderWay);
  // registered_ never exceeds 1, since a start registers only when it is 0.
  if (registered_ > 0) return Start(nullptr, generation_, Refusal::kStartInFlight);
  ++registered_;
  return Start(this, generation_, Refusal::kNone);
}

StartStopOrder::Stop StartStopOrder::stop(std::chrono::milliseconds wait) {
  std::unique_lock lock(mutex_);
  ++generation_;
  ++stopsUnderWay_;
  // Once generation_ has moved, no further launch can raise launching_, so the wait covers only
  // starts launched before this stop.
  const bool ended = launchesEnded_.wait_for(lock, wait, [this] { return launching_ == 0; });
  return Stop(this, ended);
}

int StartStopOrder::startsInFlight() const {
  std::lock_guard lock(mutex_);
  return registered_;
}

int StartStopOrder::stopsUnderWay() const {
  std::lock_guard lock(mutex_);
  return stopsUnderWay_;
}

// Never destroyed: a thread still starting or stopping a program at exit
// finds it whole.
StartStopOrder& ProgramOrder() {
  static StartStopOrder* const order = new StartStopOrder();
  return *order;
}

}  // namespace zelor::common::process
