/*
 * Passes packets between requesters and the kernel through one request slot and one reply slot.
 * exchange runs one at a time under exchangeMutex_, clears leftovers, posts the request and sets
 * requestPending_. The kernel's fetch copies the request; answer stores the reply, clears the flag
 * and signals replyCond_. The requester loops under the reply mutex until a reply with its command
 * id arrives, the mailbox stops, or the deadline passes.
 */
#include "svr/quillon/subProcess/core/packet_mailbox.h"

#include <chrono>
#include <cstdio>
#include <cstring>

#include "lib/log/line_log.h"
#include "svr/quillon/subProcess/core/kernel_log_drain.h"
#include "svr/quillon/subProcess/core/kernel_log_ring.h"

namespace {

using Clock = std::chrono::steady_clock;
using zelor::common::ipc::PiMutex;

}  // namespace

void PacketMailbox::setRunning(bool running) { running_.store(running); }

// Notifying under the reply mutex means a requester between its running check and its wait cannot
// miss the signal.
void PacketMailbox::wake() {
  std::lock_guard<PiMutex> lock(replyMutex_);
  replyCond_.notify_all();
}

int PacketMailbox::fetch(Packet* dst) {
  // The flag is read before locking, so the cycle takes the request mutex only when a request is
  // posted.
  if (dst == nullptr || requestPending_.load() == 0) return 0;
  std::lock_guard<PiMutex> lock(requestMutex_);
  std::memcpy(dst, &request_, sizeof request_);
  return 1;
}

void PacketMailbox::answer(const Packet* src) {
  // Inside the cycle: the warning leaves through the kernel's log ring.
  if (src == nullptr) {
    const LoggedAt here{"WARNI", __FILE__, __func__, __LINE__};
    kernelLogRing().push("You will try send null package", &here);
  }
  std::lock_guard<PiMutex> lock(replyMutex_);
  // Cleared before the requester can see the reply: cleared after it, the
  // flag could belong to the next requester's request, which the kernel would
  // then never fetch.
  requestPending_.store(0);
  // If a reply is still unread, this one is dropped; a second answer to one request is lost while
  // the flag is still cleared.
  if (src != nullptr && !replyReady_) {
    std::memcpy(&reply_, src, sizeof reply_);
    replyReady_ = true;
    replyCond_.notify_all();
  }
}

void PacketMailbox::receivePackage(int id, const char* src, int len) {
  // A request that is still pending is not overwritten; the new one is lost, with a message.
  if (requestPending_.load() != 0) {
    std::printf("[receivePackage] cmd lost:id : %d .\n", id);
    return;
  }
  std::lock_guard<PiMutex> lock(requestMutex_);
  // Zeroed first, so bytes past len do not carry the previous request.
  std::memset(&request_, 0, sizeof request_);
  std::memcpy(&request_, src, static_cast<std::size_t>(len));
  // Set while the request mutex is still held, so a fetch that sees the flag waits for the copy to
  // finish.
  requestPending_.store(1);
}

// Another command's reply (a late answer to an earlier requester) is
// discarded; the caller reports it once the mutex is released.
bool PacketMailbox::pullPackage(char* dst, int id, int* dstLen, int* discarded) {
  *discarded = -1;
  if (!replyReady_) return false;
  replyReady_ = false;
  // Compared at 16 bits; for example, id 65537 matches a reply whose command id is 1.
  if (reply_.cmdId != static_cast<std::uint16_t>(id)) {
    *discarded = reply_.cmdId;
    return false;
  }
  copyFramedReply(reply_, dst, dstLen);
  return true;
}

void PacketMailbox::discardLateReply(int id) {
  bool discarded = false;
  {
    std::lock_guard<PiMutex> lock(replyMutex_);
    discarded = replyReady_;
    replyReady_ = false;
  }
  if (discarded) std::printf("[END] id: %d, send_flag is true !!! reset .\n", id);
}

int PacketMailbox::exchange(int id, const char* src, int srcLen, char* dst, int* dstLen, int timeoutUs) {
  // Example: 0, -5 or 3'000'000 all become 2'000'000.
  if (timeoutUs <= 0 || timeoutUs > kTimeoutUs) timeoutUs = kTimeoutUs;
  if (src == nullptr || dst == nullptr || srcLen < kPacketMinBytes || srcLen > kPacketMaxBytes) {
    ZLOG_ERROR("id: %d, packet of %d bytes refused", id, srcLen);
    return 0;
  }
  std::lock_guard<std::mutex> exchangeLock(exchangeMutex_);
  // Leftovers from an exchange that timed out are cleared before posting, so the kernel fetches
  // this request and a late reply is not mistaken for its answer.
  if (requestPending_.load() != 0) {
    std::printf("[START] id:%d, recv_flag is true !!! reset .\n", id);
    requestPending_.store(0);
  }
  discardLateReply(id);
  receivePackage(id, src, srcLen);

  const Clock::time_point start = Clock::now();
  const Clock::time_point deadline = start + std::chrono::microseconds(timeoutUs);
  bool ok = false;
  int rounds = 0;
  for (;; ++rounds) {
    std::unique_lock<PiMutex> lock(replyMutex_);
    int discarded = -1;
    const bool pulled = pullPackage(dst, id, dstLen, &discarded);
    // The lock is dropped before printing, so the kernel's answer does not wait on console output;
    // the loop then checks again without waiting.
    if (discarded >= 0) {
      lock.unlock();
      std::printf("[pullPackage] id: %d, reply of id %d discarded .\n", id, discarded);
      continue;
    }
    if (pulled) {
      ok = true;
      break;
    }
    if (!running_.load()) {
      lock.unlock();
      ZLOG_TRACE("Stop by external...");
      break;
    }
    const auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start);
    // This is true once at least timeoutUs microseconds have passed.
    if (elapsed.count() > timeoutUs - 1) {
      const bool replyReady = replyReady_;
      lock.unlock();
      ZLOG_TRACE("try_count: %d, id: %d, diff: %ld ms, Package timeout..., recv_flag:%d,send_flag:%d", rounds, id,
                 static_cast<long>(elapsed.count() / 1000), requestPending_.load(), replyReady ? 1 : 0);
      break;
    }
    // Waits only if no reply arrived since pullPackage; any wake-up loops back through every
    // check.
    if (!replyReady_) replyCond_.wait_until(lock, deadline);
  }

  // Cleared on every way out, so the kernel does not fetch a request whose requester has left; a
  // reply that arrives later is dropped by the next exchange.
  if (requestPending_.load() != 0) {
    std::printf("[END] id: %d, recv_flag is true !!! reset .\n", id);
    requestPending_.store(0);
  }
  discardLateReply(id);
  return ok ? 1 : 0;
}
