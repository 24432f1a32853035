#pragma once

// The real core sub-process and motion kernel in the test process, reached
// through a plain factory, with a test thread running the kernel's cycle
// every 4 ms on a simulated axes group, and the packet-exchange thread.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>

#include "sim/axes_drive/sim_axes_group.h"
#include "svr/quillon/exchange/packet_exchange.h"
#include "svr/quillon/subProcess/core/core_sub_process.h"
#include "svr/quillon/subProcess/factory_access.h"
#include "tests/algs/support/robot_param_fixture.h"

namespace zelor::test {

class CoreRig {
 public:
  CoreRig() : drive_(record()) {
    // The exchange thread never ends: the factory and its core live as long
    // as the process.
    factory_ = new SubProcessFactory();
    setSubProcessFactory(factory_);
  }
  ~CoreRig() { stopCycling(); }

  static AxesGroupRef& record() {
    alignas(8) static AxesGroupRef r;
    return r;
  }

  SubProcessFactory& factory() { return *factory_; }
  CoreSubProcess* core() { return static_cast<CoreSubProcess*>(factory_->getInterface(ISubProcess::CORE)); }

  void startExchange() { std::thread(packetExchangeProcess).detach(); }

  void registerCore() {
    SubProcessParam param;
    param.packet_size = 20;
    param.rtsParam = &record();
    factory_->start(ISubProcess::CORE, &param);
  }

  void giveParameters() {
    static RobotParamBlock block = FixtureParamBlock();
    factory_->interCall(ISubProcess::CORE, 6, &block, nullptr, nullptr);
  }

  void startCycling() {
    cycling_ = true;
    thread_ = std::thread([this] {
      auto next = std::chrono::steady_clock::now();
      while (cycling_) {
        drive_.Step();
        if (factory_->getInterface(ISubProcess::CORE) != nullptr) {
          factory_->interCall(ISubProcess::CORE, 0, &record(), nullptr, nullptr);
          if (loopBack_) loopOutputsBack();
        }
        runPendingJob();
        ++cycles_;
        next += std::chrono::milliseconds(4);
        std::this_thread::sleep_until(next);
      }
    });
  }

  // The loop-back plug: after each cycle, output bytes 0-7 become input
  // bytes 0-7 of the next cycle, as a cable from outputs to inputs would.
  void setLoopBack(bool on) { loopBack_ = on; }

  // Cycles run since the rig was made.
  std::uint64_t cycles() const { return cycles_.load(); }

  void stopCycling() {
    cycling_ = false;
    if (thread_.joinable()) thread_.join();
    runPendingJob();
  }

  // Runs job on the cycle thread right after a kernel cycle and waits for
  // it, as the host calls the data server's monitor after the kernel in the
  // same cycle; runs it here when the rig is not cycling.
  void runInCycle(const std::function<void()>& job) {
    std::unique_lock<std::mutex> lock(jobMutex_);
    if (!thread_.joinable()) {
      job();
      return;
    }
    jobCond_.wait(lock, [this] { return !job_; });
    // A copy: the rig keeps no pointer to the caller's frame.
    job_ = job;
    const std::uint64_t ticket = ++jobsPosted_;
    jobCond_.wait(lock, [this, ticket] { return jobsRun_ >= ticket; });
  }

 private:
  void loopOutputsBack() {
    std::uint32_t outputs[16] = {};
    std::uint32_t inputs[16] = {};
    factory_->interCall(ISubProcess::CORE, 1, outputs, nullptr, nullptr);
    factory_->interCall(ISubProcess::CORE, 4, nullptr, inputs, nullptr);
    std::memcpy(inputs, outputs, 8);
    factory_->interCall(ISubProcess::CORE, 2, inputs, nullptr, nullptr);
  }

  void runPendingJob() {
    std::lock_guard<std::mutex> lock(jobMutex_);
    if (!job_) return;
    job_();
    job_ = nullptr;
    ++jobsRun_;
    jobCond_.notify_all();
  }

  SubProcessFactory* factory_;
  zelor::sim::SimAxesGroup drive_;
  std::atomic<bool> cycling_{false};
  std::atomic<std::uint64_t> cycles_{0};
  std::atomic<bool> loopBack_{false};
  std::thread thread_;
  std::mutex jobMutex_;
  std::condition_variable jobCond_;
  std::function<void()> job_;
  std::uint64_t jobsPosted_ = 0;
  std::uint64_t jobsRun_ = 0;
};

}  // namespace zelor::test
