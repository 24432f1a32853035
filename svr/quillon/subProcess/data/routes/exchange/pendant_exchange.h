#pragma once

#include <string>

#include "lib/common/thread/timed_mutex.h"
#include "svr/quillon/subProcess/data/routes/exchange/exchange_reply.h"

// What the pendant's status exchange keeps from one request to the next:
// its lock, the kept reply, the project state text, the inching distances
// last sent, and the collided axes seen by POST and by GET.
struct PendantExchange {
  zelor::common::thread::TimedMutex mutex;
  ExchangeReply reply;
  // The reply's text, its room kept from one exchange to the next.
  std::string text;
  float lastInchMM = 0.0f;
  float lastInchANG = 0.0f;
  int collisionPost[6] = {};
  int collisionGet[6] = {};
};
