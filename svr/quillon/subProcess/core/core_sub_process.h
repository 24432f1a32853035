#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "lib/common/ipc/pi_mutex.h"
#include "algs/src/common/kernel/core_interface.h"
#include "svr/quillon/subProcess/core/kernel_log_drain.h"
#include "svr/quillon/subProcess/core/packet_mailbox.h"
#include "svr/quillon/subProcess/core/packet_ring.h"
#include "svr/quillon/subProcess/i_sub_process.h"
#include "lib/zelor_export.h"

// The data server's one road into the motion kernel: the kernel's cycle and
// calls (interCall, one at a time), the packet mailbox, and the callback table
// the kernel is given at start.
class CoreSubProcess : public ISubProcess {
 public:
  static constexpr int kDefaultQueueSize = 20;
  static constexpr int kMaxQueueSize = 65535;

  CoreSubProcess(int queueSize, void* rtsParam);
  ~CoreSubProcess() override;

  void start() override;
  void stop() override;
  // The host's cycles have ended: a waiting exchange and every later one
  // fail at once instead of waiting for a cycle that will not come.
  void endExchanges();
  const void* getParam() const override { return &param_; }
  void interCall(int id, void* in, void* out, void** ret) override;

  // One packet to the kernel; timeoutUs shortens its 2 s wait. A packet that
  // only reads is answered at once between two cycles (answerRead), any
  // other goes through the mailbox and the next cycle.
  int processProtocolPacket(int id, char* src, int srcLen, char* dst, int* dstLen,
                            int timeoutUs = PacketMailbox::kTimeoutUs);
  // Frames a builder's packet and exchanges it; the reply overwrites it.
  int exchangeBuilt(Packet* packet, int timeoutUs = PacketMailbox::kTimeoutUs);

  // Answers a packet that only reads (src, srcLen bytes, framed length) under
  // the call mutex, between two cycles, with the reply the cycle would give:
  // the same handler on the latest cycle's state. Copies the reply into dst
  // as the mailbox does; false, with dst untouched, when the packet is no
  // such read or the kernel does not cycle.
  bool answerRead(const char* src, int srcLen, char* dst, int* dstLen);

  // 1 while the kernel cycles; read by the HTTP thread.
  static std::atomic<std::uint8_t> IsInMainLoop;
  // The core the callbacks reach (the last one built), or null.
  static CoreSubProcess* current();

  // The callback table's operations.
  // The mailbox takes packets once start() has run, until stop().
  bool acceptsPackets() const { return mailbox_.running(); }
  int getPackage(Packet* dst) { return mailbox_.fetch(dst); }
  void sendPackage(const Packet* src) { mailbox_.answer(src); }
  void freePackage(Packet* p);
  Packet* allocPackage();
  void clearPackageQueue();

  int queueSize() const { return param_.queueSize; }
  core_interface* table() { return &table_; }

  // The interCall table's rows reach these.
  void* rtsParam() const { return param_.rtsParam; }
  void setRunningStatus() { status_ = kRunning; }

  // Serialises every kernel call, the cycle's included. It inherits priority:
  // a caller of normal priority that holds it runs at the cycle's priority
  // while the cycle waits for it.
  zelor::common::ipc::PiMutex& callMutex() { return callMutex_; }

 private:
  struct Param {
    int queueSize;
    void* rtsParam;
  } param_;

  PacketRing pending_;
  PacketRing unused_;  // built and released with the others, never filled
  PacketRing pool_;
  core_interface table_{};
  zelor::common::ipc::PiMutex callMutex_;
  PacketMailbox mailbox_;
  // Writes the kernel's log lines into the data server's log while started.
  KernelLogDrain logDrain_{kernelLogRing()};
};

// The process-wide callback table handed to the kernel.
extern "C" ZELOR_EXPORT core_interface* g_coreInterface;
