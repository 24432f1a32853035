/*
 * Gives the kernel a table of plain C callbacks that reach the process's one CoreMailbox through
 * gMailbox, which the constructor sets and the destructor clears. A requester calls Post, then
 * WaitReply or TakeReply. The kernel polls getPackage, which copies the request while pending_ is
 * set, and answers through sendPackage, which fills the reply slot, wakes waiters and clears
 * pending_. Abandon clears both sides after a timeout. The request, reply, pool and values each
 * have their own mutex, so a callback holds one short lock and never waits on the requester.
 */
#include "sim/plc_host/core_mailbox.h"

#include <cstdio>
#include <cstring>
#include <shared_mutex>

namespace zelor::sim {

namespace {

// The callbacks are plain C functions: they reach the one mailbox of the process.
CoreMailbox* gMailbox = nullptr;
// The kernel's log sender calls the log callback from its own thread, also
// while a host stops: the mailbox is not let go during a line.
std::shared_mutex gLogGuard;

}  // namespace

CoreMailbox::CoreMailbox() {
  table_.getPackage = &getPackage;
  table_.sendPackage = &sendPackage;
  table_.freePackage = &freePackage;
  table_.allocPackage = &allocPackage;
  table_.clearPackageQueue = &clearPackageQueue;
  table_.setValue = &setValue;
  table_.getValue = &getValue;
  table_.log = &logLine;
  std::unique_lock lock(gLogGuard);
  gMailbox = this;
}

CoreMailbox::~CoreMailbox() {
  std::unique_lock lock(gLogGuard);
  if (gMailbox == this) gMailbox = nullptr;
}

void CoreMailbox::Post(const Packet& request) {
  {
    std::lock_guard<std::mutex> lock(replyMutex_);
    // Emptying the reply slot first drops an unread answer left over from an earlier exchange.
    replyFull_ = false;
  }
  std::lock_guard<std::mutex> lock(requestMutex_);
  std::memcpy(&request_, &request, sizeof request_);
  // pending_ is set inside the request lock after the copy, so getPackage never copies a
  // half-written request.
  pending_.store(true);
}

bool CoreMailbox::TakeReply(Packet& reply) {
  std::lock_guard<std::mutex> lock(replyMutex_);
  if (!replyFull_) return false;
  std::memcpy(&reply, &reply_, sizeof reply);
  replyFull_ = false;
  return true;
}

bool CoreMailbox::WaitReply(Packet& reply, std::chrono::steady_clock::time_point deadline) {
  std::unique_lock<std::mutex> lock(replyMutex_);
  // The predicate rechecks replyFull_, so a reply stored before the wait began is still taken.
  if (!replyReady_.wait_until(lock, deadline, [this] { return replyFull_; })) return false;
  std::memcpy(&reply, &reply_, sizeof reply);
  replyFull_ = false;
  return true;
}

void CoreMailbox::Abandon() {
  pending_.store(false);
  std::lock_guard<std::mutex> lock(replyMutex_);
  replyFull_ = false;
}

int CoreMailbox::getPackage(Packet* out) {
  CoreMailbox* self = gMailbox;
  if (self == nullptr || out == nullptr || !self->pending_.load()) return 0;
  std::lock_guard<std::mutex> lock(self->requestMutex_);
  // The request stays pending until answered: an unanswered one comes again.
  std::memcpy(out, &self->request_, sizeof *out);
  return 1;
}

void CoreMailbox::sendPackage(Packet* reply) {
  CoreMailbox* self = gMailbox;
  if (self == nullptr) return;
  if (reply == nullptr) {
    self->log_.Add("You will try send null package\n");
    return;
  }
  {
    std::lock_guard<std::mutex> lock(self->replyMutex_);
    // A reply arriving while one is still unread is dropped.
    if (!self->replyFull_) {
      std::memcpy(&self->reply_, reply, sizeof self->reply_);
      self->replyFull_ = true;
      self->replyReady_.notify_all();
    }
  }
  // pending_ is cleared even when the reply was dropped, so the request is not offered again.
  self->pending_.store(false);
}

void CoreMailbox::freePackage(Packet* packet) {
  CoreMailbox* self = gMailbox;
  if (self == nullptr || packet == nullptr) return;
  std::lock_guard<std::mutex> lock(self->poolMutex_);
  for (int i = 0; i < kPoolSize; ++i) {
    // A pointer that is not from the pool changes nothing.
    if (packet == &self->pool_[i]) self->inUse_[i] = false;
  }
}

Packet* CoreMailbox::allocPackage() {
  CoreMailbox* self = gMailbox;
  if (self == nullptr) return nullptr;
  std::lock_guard<std::mutex> lock(self->poolMutex_);
  for (int i = 0; i < kPoolSize; ++i) {
    if (!self->inUse_[i]) {
      self->inUse_[i] = true;
      // Each handed-out packet starts zeroed; with all 4 in use the kernel gets null.
      std::memset(&self->pool_[i], 0, sizeof(Packet));
      return &self->pool_[i];
    }
  }
  return nullptr;
}

// Nothing ever waits in a pending queue here.
void CoreMailbox::clearPackageQueue() {}

void CoreMailbox::setValue(const char* key, double value) {
  CoreMailbox* self = gMailbox;
  // Keys must be non-empty and shorter than kKeySize so the stored copy stays terminated; other
  // keys are ignored.
  if (self == nullptr || key == nullptr || key[0] == '\0' || std::strlen(key) >= kKeySize) return;
  std::lock_guard<std::mutex> lock(self->valueMutex_);
  for (int i = 0; i < self->valueCount_; ++i) {
    if (std::strcmp(self->values_[i].key, key) == 0) {
      self->values_[i].value = value;
      return;
    }
  }
  // With all 32 slots taken a new key is dropped, while existing keys still update.
  if (self->valueCount_ == kValueSlots) return;
  Value& slot = self->values_[self->valueCount_++];
  std::snprintf(slot.key, sizeof slot.key, "%s", key);
  slot.value = value;
}

double CoreMailbox::getValue(const char* key) {
  CoreMailbox* self = gMailbox;
  if (self == nullptr || key == nullptr) return 0.0;
  std::lock_guard<std::mutex> lock(self->valueMutex_);
  for (int i = 0; i < self->valueCount_; ++i) {
    if (std::strcmp(self->values_[i].key, key) == 0) return self->values_[i].value;
  }
  // An unknown key reads as 0.0, the same as a missing mailbox.
  return 0.0;
}

void CoreMailbox::logLine(const char* text) {
  // The shared lock lets several log calls run at once while it keeps the destructor from clearing
  // gMailbox in the middle of a line.
  std::shared_lock lock(gLogGuard);
  if (gMailbox != nullptr) gMailbox->log_.Add(text);
}

}  // namespace zelor::sim
