#pragma once

#include <sys/types.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "sim/axes_drive/sim_axes_group.h"
#include "sim/plc_host/core_mailbox.h"
#include "sim/plc_host/cycle_durations.h"
#include "sim/plc_host/fifo_log_copy.h"
#include "sim/plc_host/host_segment.h"
#include "sim/plc_host/kernel_library.h"
#include "sim/plc_host/packet_endpoint.h"
#include "sim/plc_host/quillon_library.h"
#include "sim/plc_host/vantrel_side.h"

namespace zelor::sim {

struct PlcHostOptions {
  key_t segmentKey = 0;
  std::string socketPath;          // empty: no packet endpoint
  std::vector<std::uint8_t> block;  // the robot parameter block (712 bytes)
  bool loadProject = false;        // build the project reader first
  std::string logFile;             // also append the kernel's lines here
  KernelLibraryPaths libraries;
  SimAxesGroup::Config drive;

  // Data-server mode: libquillon at this path is driven through its entry
  // points instead of libvantrel through its C interface (no mailbox, no
  // packet endpoint; packets take the data server's own roads).
  std::string dataServer;
  std::string fifoLog;  // where the data server's standard output is copied
  off_t fifoLogMaxBytes = FifoLogCopy::kDefaultMaxBytes;
  // Where the kernel's lines of that output go instead (empty: with the rest).
  std::string fifoKernelLog;
  off_t fifoKernelLogMaxBytes = FifoLogCopy::kDefaultMaxBytes;
  // The data server's lines of clients that come and go also on standard output.
  bool fifoEchoClients = false;
  bool pcMode = false;  // the status record's mode word: 1 instead of 0
  // A libvantrel loaded before libquillon, which then takes it for its own
  // (the recording kernel); empty: the one libquillon finds.
  std::string dataServerKernel;
};

// Stand-in for the PLC runtime: it owns the host records in a shared-memory
// segment and steps the simulated drives each cycle. Either it loads
// libvantrel with a stand-in of the data server's core (the kernel's cycle,
// packets through a one-slot mailbox), or, in data-server mode, the real
// libquillon, whose entry points it calls as the PLC runtime does.
class PlcHost {
 public:
  static constexpr std::int64_t kPeriodNs = 4000000;
  static constexpr int kReplyCycles = 500;  // 2 s of cycles

  explicit PlcHost(PlcHostOptions options);
  ~PlcHost();
  PlcHost(const PlcHost&) = delete;
  PlcHost& operator=(const PlcHost&) = delete;

  bool Start(std::string& error);
  // One cycle: drives, input image in, kernel cycle, output image out, status.
  void Cycle();
  // Cycles until `stop` is set (or `maxCycles` ran, when not 0): as fast as
  // possible, or every 4 ms on the monotonic clock.
  void Run(bool realTime, const std::atomic<bool>& stop, std::uint64_t maxCycles = 0);
  // One client exchange through the mailbox: while Run cycles, waits up to
  // 2 s; otherwise steps up to kReplyCycles cycles itself. False on time-out.
  bool Call(const Packet& request, Packet& reply);
  // Releases the driven side (RTSReleaseRobot in data-server mode) once.
  void Release();
  void Stop();

  // The kernel's exports, never while a cycle runs (not in data-server mode).
  template <typename F>
  auto WithKernel(F f) {
    std::lock_guard<std::mutex> lock(kernelMutex_);
    return f(api_);
  }

  PlcHostRecords& records() { return *segment_.records(); }
  SimAxesGroup& drive() { return *drive_; }
  CoreMailbox& mailbox() { return mailbox_; }
  std::uint64_t cycles() const { return cycles_.load(); }
  std::uint64_t overruns() const { return overruns_.load(); }
  // Between two cycle starts of the 4 ms run: the longest gap, and how many
  // gaps were longer than two periods.
  std::uint64_t longGaps() const { return longGaps_.load(); }
  // Figures since the previous call, which starts a new window, so that a
  // caller reporting now and then sees where in its run a stall fell: the
  // longest gap between cycle starts, the longest cycle, the longest time a
  // cycle waited (off its processor inside the cycle: a lock, a file, a
  // sleep) and the most processor time of a cycle. A machine that takes its
  // processors away lengthens gaps and counts as processor time; a wait is
  // the cycle's own.
  struct Window {
    // The longest gap since the start, taken with the window's own: a gap
    // noted between two reads cannot fall in one figure and not the other.
    std::int64_t longestGapNs = 0;
    std::int64_t gapNs = 0;
    std::int64_t cycleNs = 0;
    std::int64_t waitedNs = 0;
    std::int64_t processorNs = 0;
  };
  Window takeWindow();
  // The durations of the robot cycle call (data-server mode) and every gap
  // between two cycle starts of the 4 ms run, as histograms. While the run
  // cycles, its own thread copies them between two cycles: a caller of the
  // normal policy holding a lock the cycle needs could keep it waiting.
  struct Figures {
    CycleDurations durations;
    CycleDurations gaps;
  };
  void figures(Figures& out);
  // The longest of each part of a cycle: waiting for the kernel lock, the
  // simulated drives, the driven side's cycle (inputs, robot cycle, outputs)
  // and its status call.
  enum CyclePart { kPartLock, kPartDrives, kPartCycle, kPartStatus, kCycleParts };
  std::int64_t longestPartNs(CyclePart part) const { return longestPartNs_[part].load(); }
  bool dataServerMode() const { return !options_.dataServer.empty(); }
  // libvantrel's collision-detection switch; -1 when it cannot be read.
  int collisionSwitch() const;

 private:
  void cycleLocked();
  void noteGap(std::int64_t gapNs);
  bool startDataServer(std::string& error);

  PlcHostOptions options_;
  VantrelApi api_{};
  QuillonApi quillon_{};
  FifoLogCopy fifoCopy_;
  CycleDurations durations_;
  CoreMailbox mailbox_;
  HostSegment segment_;
  std::unique_ptr<SimAxesGroup> drive_;
  std::unique_ptr<DrivenSide> side_;
  PacketEndpoint endpoint_;
  mutable std::mutex kernelMutex_;
  // Held only for the gap figures' few stores and reads.
  std::mutex gapMutex_;
  std::atomic<bool> running_{false};
  std::atomic<std::uint64_t> cycles_{0};
  std::atomic<std::uint64_t> overruns_{0};
  std::atomic<std::int64_t> longestGapNs_{0};
  std::atomic<std::uint64_t> longGaps_{0};
  std::atomic<std::int64_t> windowGapNs_{0};
  std::atomic<std::int64_t> windowCycleNs_{0};
  std::atomic<std::int64_t> windowWaitedNs_{0};
  std::atomic<std::int64_t> windowProcessorNs_{0};
  CycleDurations gaps_;  // under kernelMutex_
  std::atomic<Figures*> figuresWanted_{nullptr};
  std::atomic<bool> figuresDone_{false};
  std::array<std::atomic<std::int64_t>, kCycleParts> longestPartNs_{};
  bool started_ = false;
};

// The default parameter block: the test tree's fixture arm.
std::vector<std::uint8_t> FixtureBlock();

}  // namespace zelor::sim
