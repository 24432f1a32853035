#pragma once

#include <array>
#include <atomic>
#include <mutex>

#include <QHash>

#include "svr/quillon/subProcess/i_sub_process.h"
#include "svr/quillon/subProcess/sub_process_param.h"

// Creates, starts, stops and calls the sub-processes by kind; at most one per
// kind, created at its first start and kept until the factory goes.
class SubProcessFactory {
 public:
  SubProcessFactory() = default;
  virtual ~SubProcessFactory();
  SubProcessFactory(const SubProcessFactory&) = delete;
  SubProcessFactory& operator=(const SubProcessFactory&) = delete;

  // Creates the kind once from its row of the creation table, then starts it
  // unless it is running. Kinds above 4, or without a class yet, do nothing.
  void start(int kind, const SubProcessParam* param);
  // Stops a registered, running sub-process; it stays registered.
  void stop(int kind);
  // Forwards to the sub-process's interCall; logs CRTCL "Can't find
  // ISubProcess:%d" when none is registered.
  void interCall(int kind, int id, void* in, void* out, void** ret);
  // The registered sub-process of that kind, or null (nothing logged). Takes
  // no lock: the host's cycle looks sub-processes up four times a cycle, and a
  // thread of the normal policy preempted while it held a lookup lock would
  // hold the cycle up until it runs again.
  ISubProcess* getInterface(int kind) const;
  // Same, logging "Can't find ISubProcess:%d" when none is registered.
  ISubProcess* findInterface(int kind) const;

 private:
  static constexpr int kKinds = ISubProcess::DEBUG + 1;
  // Inserts come from init (and a later start) while other threads look up:
  // the hash, under the mutex, owns; the published array answers lookups.
  mutable std::mutex mutex_;
  QHash<int, ISubProcess*> processes_;
  std::array<std::atomic<ISubProcess*>, kKinds> published_{};
};
