#include "svr/quillon/subProcess/data/routes/jog/pendant_jog_hold.h"

#include <functional>
#include <string>

std::uint64_t PendantJogHold::addressKey(std::string_view peer) {
  // Never 0, which holder_ has before any report.
  return std::hash<std::string_view>{}(peer) | 1u;
}

void PendantJogHold::heard(std::string_view peer, Clock::time_point now) {
  if (addressKey(peer) == holder_.load()) holderHeard_ = now.time_since_epoch().count();
}

void PendantJogHold::reportFrom(std::string_view peer, Clock::time_point now) {
  // The time first: the deadman never pairs the new holder with an old time.
  holderHeard_ = now.time_since_epoch().count();
  holder_ = addressKey(peer);
}

std::uint64_t PendantJogHold::startSending(Road road) {
  held_[road] = true;
  return ++starts_[road];
}

bool PendantJogHold::stopped(Road road, std::uint64_t startsBefore) {
  if (starts_[road].load() != startsBefore) return false;
  held_[road] = false;
  // A start sent meanwhile holds the road again.
  if (starts_[road].load() == startsBefore) return true;
  held_[road] = true;
  return false;
}

void PendantJogHold::forgetKeys(Road road) {
  if (road == kAux) {
    for (auto& key : auxKeys_) key = 0;
    return;
  }
  for (auto& key : armKeys_) key = 0;
}

PendantJogHold::Clock::duration PendantJogHold::silence(Clock::time_point now) const {
  return now - Clock::time_point(Clock::duration(holderHeard_.load()));
}
