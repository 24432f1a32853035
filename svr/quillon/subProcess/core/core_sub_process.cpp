/*
 * Runs the core: the constructor sizes three packet rings from a checked queue size, fills the
 * callback table, and publishes the table and itself as the process-wide core. start() opens the
 * mailbox, starts the log drain, then hands the kernel its parameters under the call mutex.
 * interCall and answerRead take that same mutex, so they are serialised with each other and with
 * anything else that holds it; other packets go through the mailbox. allocPackage and freePackage
 * recycle packets through the pool ring and fall back to malloc and free.
 */
#include "svr/quillon/subProcess/core/core_sub_process.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "lib/log/line_log.h"
#include "svr/quillon/subProcess/core/core_calls.h"
#include "svr/quillon/subProcess/core/core_callbacks.h"

extern "C" {
// The constructor points this at its own table. The destructor clears it only if it still points
// there, so a later core's table survives an earlier core's destruction.
core_interface* g_coreInterface = nullptr;
}

std::atomic<std::uint8_t> CoreSubProcess::IsInMainLoop{0};

namespace {

// This is the last core built. The destructor removes it by compare-exchange, so only the core it
// names is ever cleared.
std::atomic<CoreSubProcess*> gCore{nullptr};

// The ring size comes from an editable file; a size that cannot make a ring
// takes the default.
int checkedQueueSize(int queueSize) {
  // Example: 0 or 70000 become 20, with an error logged; 1 and 65535 pass through unchanged.
  if (queueSize >= 1 && queueSize <= CoreSubProcess::kMaxQueueSize) return queueSize;
  ZLOG_ERROR("packet_size %d out of 1..%d, using %d", queueSize, CoreSubProcess::kMaxQueueSize,
             CoreSubProcess::kDefaultQueueSize);
  return CoreSubProcess::kDefaultQueueSize;
}

}  // namespace

CoreSubProcess* CoreSubProcess::current() { return gCore.load(); }

// param_ is declared before the rings and so is initialised first, which lets each ring get the
// checked size.
CoreSubProcess::CoreSubProcess(int queueSize, void* rtsParam)
    : param_{checkedQueueSize(queueSize), rtsParam},
      pending_(param_.queueSize),
      unused_(param_.queueSize),
      pool_(param_.queueSize) {
  // The table is filled before g_coreInterface is pointed at it.
  fillCoreCallbacks(table_);
  g_coreInterface = &table_;
  gCore.store(this);
}

CoreSubProcess::~CoreSubProcess() {
  // stop() runs first, so the mailbox and log drain end before the globals are withdrawn.
  stop();
  CoreSubProcess* self = this;
  gCore.compare_exchange_strong(self, nullptr);
  if (g_coreInterface == &table_) g_coreInterface = nullptr;
}

void CoreSubProcess::start() {
  // The mailbox opens before the kernel starts, so an exchange begun during startKernel waits for
  // a reply instead of failing at its first running check.
  mailbox_.setRunning(true);
  logDrain_.start();
  std::lock_guard<zelor::common::ipc::PiMutex> lock(callMutex_);
  startKernel(param_.rtsParam, &table_);
}

void CoreSubProcess::stop() {
  // Exchanges end first, so waiting requesters are woken instead of timing out. The status and
  // IsInMainLoop then make answerRead decline.
  endExchanges();
  status_ = kNotRunning;
  IsInMainLoop.store(0);
  logDrain_.stop();
}

void CoreSubProcess::endExchanges() {
  mailbox_.setRunning(false);
  mailbox_.wake();
}

void CoreSubProcess::interCall(int id, void* in, void* out, void** ret) {
  std::lock_guard<zelor::common::ipc::PiMutex> lock(callMutex_);
  const CoreCall* call = findCoreCall(id);
  if (call == nullptr) {
    ZLOG_ERROR("Can't find methid id:%d", id);
    return;
  }
  // A call that needs the kernel's parameters is dropped without a message until setRunningStatus
  // has run; out and ret are left as the caller gave them.
  if (call->needsParams && status_ != kRunning) return;
  call->run(*this, in, out, ret);
}

bool CoreSubProcess::answerRead(const char* src, int srcLen, char* dst, int* dstLen) {
  if (src == nullptr || dst == nullptr || srcLen < kPacketMinBytes || srcLen > kPacketMaxBytes) return false;
  Packet packet{};
  // exchangeBuilt passes one buffer as both src and dst, so the kernel answers into this zeroed
  // local copy, of which only srcLen bytes come from src.
  std::memcpy(&packet, src, static_cast<std::size_t>(srcLen));
  {
    std::lock_guard<zelor::common::ipc::PiMutex> lock(callMutex_);
    // Only while the kernel cycles: before its parameters, and after stop(),
    // a read waits in the mailbox as every packet does.
    if (status_ != kRunning || IsInMainLoop.load() == 0 || !mailbox_.running()) return false;
    if (!answerReadInKernel(packet)) return false;
  }
  copyFramedReply(packet, dst, dstLen);
  return true;
}

int CoreSubProcess::processProtocolPacket(int id, char* src, int srcLen, char* dst, int* dstLen, int timeoutUs) {
  // Returns 1, as a successful exchange does; when the read path declines, dst is untouched and
  // the packet goes to the mailbox.
  if (answerRead(src, srcLen, dst, dstLen)) return 1;
  return mailbox_.exchange(id, src, srcLen, dst, dstLen, timeoutUs);
}

int CoreSubProcess::exchangeBuilt(Packet* packet, int timeoutUs) {
  // frame() sets the length that packetBytes() reports. The reply overwrites the request in place,
  // and its length is not returned.
  packet->frame();
  int replyLength = 0;
  char* bytes = reinterpret_cast<char*>(packet);
  return processProtocolPacket(packet->cmdId, bytes, packet->packetBytes(), bytes, &replyLength, timeoutUs);
}

void CoreSubProcess::freePackage(Packet* p) {
  if (p == nullptr) return;
  std::lock_guard<std::mutex> lock(pool_.mutex());
  // The pool holds at most queueSize packets; when it is full, the packet goes back to the heap.
  if (!pool_.push(p)) std::free(p);
}

Packet* CoreSubProcess::allocPackage() {
  Packet* p = nullptr;
  {
    std::lock_guard<std::mutex> lock(pool_.mutex());
    p = pool_.pop();
  }
  if (p == nullptr) {
    p = static_cast<Packet*>(std::malloc(sizeof(Packet)));
    if (p == nullptr) {
      ZLOG_CRTCL("malloc %s!", std::strerror(errno));
      // Running out of memory ends the process.
      std::exit(1);
    }
  }
  // The packet is zeroed on every allocation, so a recycled one carries nothing from its last use.
  std::memset(p, 0, sizeof(Packet));
  return p;
}

void CoreSubProcess::clearPackageQueue() {
  for (;;) {
    Packet* p = nullptr;
    {
      std::lock_guard<std::mutex> lock(pending_.mutex());
      // The pending lock is released before freePackage takes the pool lock, so the two are never
      // held together.
      p = pending_.pop();
    }
    if (p == nullptr) return;
    freePackage(p);
  }
}
