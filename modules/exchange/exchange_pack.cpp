#include "modules/exchange/exchange_pack.h"

#include <sys/ipc.h>
#include <sys/msg.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <thread>

#include "lib/common/protocol/queue_message.h"
#include "modules/exchange/hex_dump.h"
#include "modules/exchange/queue_room.h"
#include "modules/exchange/timed_receive.h"
#include "modules/module_log.h"

interface::ExchangePack m_exchange;

namespace interface {

namespace {

using namespace std::chrono_literals;

constexpr auto kDrainPause = 2ms;
constexpr auto kCountsPeriod = 1s;

bool queuedRequest(const void* request, std::size_t size) {
  return size > offsetof(Packet, ctrl) && (ctrlAt(static_cast<const std::uint8_t*>(request)) & kCtrlQueued) != 0;
}

// The enqueued total a queued packet's reply carries; nothing when it is
// shorter than one.
std::optional<std::uint64_t> enqueuedTotal(const std::uint8_t* body) {
  if (paramBytesOf(lengthFieldAt(body)) < static_cast<int>(sizeof(std::uint64_t))) return std::nullopt;
  std::uint64_t total = 0;
  std::memcpy(&total, paramsAt(body), sizeof total);
  return total;
}

void logDumps(const std::uint8_t* body) {
  spdlog::ombrel::basicLog(module_log::kChannel, __LINE__, "ExchangePackWithRT", module_log::kError, "{}",
                           hexDump(body, 32));
  spdlog::ombrel::basicLog(module_log::kChannel, __LINE__, "ExchangePackWithRT", module_log::kError, "{}",
                           hexDump(body + 32, 32));
}

// One receive without waiting; a message longer than the body is cut rather
// than left at the head of the queue, where it would block every receive.
ssize_t receiveNoWait(int msq, QueueMessage& message, long type) {
  std::memset(message.body, 0, sizeof message.body);
  return msgrcv(msq, &message, kQueueBodySize, type, IPC_NOWAIT | MSG_NOERROR);
}

// One receive that sleeps until a message comes or the deadline passes.
ssize_t receiveBefore(int msq, QueueMessage& message, std::chrono::steady_clock::time_point deadline) {
  std::memset(message.body, 0, sizeof message.body);
  return receiveUntil(msq, message, 0, deadline);
}

// 1 ms polls a reply after `waited` had needed: at least one.
int pollsFor(std::chrono::steady_clock::duration waited) {
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(waited).count();
  return ms < 1 ? 1 : ms > std::numeric_limits<int>::max() ? std::numeric_limits<int>::max() : static_cast<int>(ms);
}

}  // namespace

void ExchangePack::open(const char* path) {
  std::lock_guard lock(mutex_);
  reqMsq.reset();
  respMsq.reset();
  reqMsq.initMSQ(path, kRequestQueueId, kCommandQueueBytes);
  respMsq.initMSQ(path, kReplyQueueId, kCommandQueueBytes);
  slowCnt_ = 0;
  mayHoldStale_ = true;
}

int ExchangePack::drainReplies() {
  QueueMessage* message = &in_;
  int count = 0;
  long type = 0;
  while (receiveNoWait(respMsq.msq, *message, type) >= 0) {
    ++count;
    drained_.fetch_add(1, std::memory_order_relaxed);
    type = message->mtype;
    spdlog::ombrel::basicLog(module_log::kChannel, __LINE__, "ExchangePackWithRT", module_log::kError,
                             "cleared a msg in responseMsq, prjid = {} cnt = {}", respMsq.prjId, count);
    logDumps(message->body);
    std::this_thread::sleep_for(kDrainPause);
  }
  return count;
}

// A request still in queue 102 after its exchange failed must never run
// later; only this exchange's own is taken.
int ExchangePack::takeBackRequest(long sequence) {
  QueueMessage* message = &in_;
  int count = 0;
  while (receiveNoWait(reqMsq.msq, *message, sequence) >= 0) ++count;
  if (count > 0) {
    spdlog::ombrel::basicLog(module_log::kChannel, __LINE__, "ExchangePackWithRT", module_log::kError,
                             "took back {} unanswered request(s) from prjid = {}", count, reqMsq.prjId);
  }
  return count;
}

// Positive, never 1 (the type other clients of the queues use), and seeded
// from the clock so that a restarted program does not repeat the numbers of
// its predecessor's last exchanges.
long ExchangePack::nextSequence() {
  constexpr long kFirst = 2;
  constexpr long kSpan = 1L << 48;
  if (sequence_ < kFirst) {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    sequence_ = kFirst + std::chrono::duration_cast<std::chrono::microseconds>(now).count() % kSpan;
  }
  sequence_ = sequence_ >= std::numeric_limits<long>::max() - 1 ? kFirst : sequence_ + 1;
  return sequence_;
}

void ExchangePack::logCounts() {
  const auto now = std::chrono::steady_clock::now();
  if (now - countsLogged_ < kCountsPeriod) return;
  countsLogged_ = now;
  spdlog::ombrel::basicLog(module_log::kChannel, __LINE__, "ExchangePackWithRT", module_log::kInfo,
                           "replies matched by sequence: {}, drained late: {}", matchedReplies(), drainedReplies());
}

int ExchangePack::ExchangePackWithRT(void* request, unsigned length, void* reply) {
  if (request == nullptr) return -1;
  const std::size_t size = std::min<std::size_t>(length, kQueueBodySize);
  const bool queued = queuedRequest(request, size);
  const int result = exchange(request, size, reply);
  if (queued) {
    // Where the packet is now, in the ring or not, is what the room counts.
    const std::uint8_t* body = static_cast<const std::uint8_t*>(reply != nullptr ? reply : request);
    const std::optional<std::uint64_t> total = result < 0 ? std::nullopt : enqueuedTotal(body);
    if (total) {
      queueRoom().queued(*total, std::chrono::steady_clock::now());
    } else {
      queueRoom().forget();
    }
  }
  return result;
}

int ExchangePack::exchange(void* request, std::size_t size, void* reply) {
  std::lock_guard lock(mutex_);

  // Stale replies come from exchanges that gave up (and from other clients,
  // whose replies the wait below passes over): the queue is only searched
  // for them when one may be there.
  if (mayHoldStale_) {
    drainReplies();
    mayHoldStale_ = false;
  }

  QueueMessage* out = &out_;
  std::memset(out->body, 0, sizeof out->body);
  const long sequence = nextSequence();
  out->mtype = sequence;
  std::memcpy(out->body, request, size);
  if (size <= kRequestSentOffset) {
    putRequestSentNs(out->body, std::chrono::duration_cast<std::chrono::nanoseconds>(
                                    std::chrono::steady_clock::now().time_since_epoch())
                                    .count());
  }
  if (msgsnd(reqMsq.msq, out, kQueueBodySize, IPC_NOWAIT) != 0) {
    MODULE_LOG(kError, "some packet Send Faild !!!! prjid = {} ", reqMsq.prjId);
    logDumps(out->body);
    std::this_thread::sleep_for(kDrainPause);
    return -1;
  }

  QueueMessage* in = &in_;
  const auto start = std::chrono::steady_clock::now();
  const auto deadline = start + kReplyWait;
  ssize_t received = -1;
  bool answered = false;
  int dropped = 0;
  // The thread sleeps in the receive until the data server's send wakes it,
  // or its own timer at the deadline: no polling that a busy machine would
  // make late.
  for (;;) {
    received = receiveBefore(respMsq.msq, *in, deadline);
    if (received < 0) break;
    if (in->mtype == sequence) {
      answered = true;
      break;
    }
    // The reply of an earlier request that gave up, or of another client:
    // never taken for this one.
    ++dropped;
    drained_.fetch_add(1, std::memory_order_relaxed);
    MODULE_LOG(kError, "cleared a msg in responseMsq, prjid = {} cnt = {}", respMsq.prjId, dropped);
    logDumps(in->body);
  }
  // The reply's lateness in 1 ms polls, as the counter has always counted it.
  const int polls = pollsFor(std::chrono::steady_clock::now() - start);

  if (polls <= kFastPolls) {
    slowCnt_ = 0;
  } else {
    ++slowCnt_;
  }
  const bool failed = !answered || replyFailed(in->body);
  // Slow replies are still the right ones: they are only logged.
  if (failed || (polls > kFastPolls && (polls > kLastAcceptedPoll || slowCnt_ > kMaxSlowReplies))) {
    MODULE_LOG(kError, "recv packet faild,prjid = {},cnt = {} ,ret = {}", respMsq.prjId, polls,
               static_cast<long>(received));
  }
  if (failed) {
    if (!answered) {
      takeBackRequest(sequence);
      // Its reply may still come.
      mayHoldStale_ = true;
    }
    return -1;
  }
  matched_.fetch_add(1, std::memory_order_relaxed);
  logCounts();
  std::memcpy(reply != nullptr ? reply : request, in->body, size);
  return static_cast<int>(received);
}

}  // namespace interface
