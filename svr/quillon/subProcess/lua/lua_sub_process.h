#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "lib/common/ipc/semlib_shm.h"
#include "lib/common/router/lua_end.h"
#include "lib/common/transport/segment.h"
#include "svr/quillon/subProcess/activity.h"
#include "svr/quillon/subProcess/i_sub_process.h"

struct st_project;

// The data server's side of Lua programs: starts and stops them through the
// control program's message router (segment 12), reads their run status, and
// serves the script plug-in's command requests (the semaphore-guarded request
// memory and the relay channel 16/17) through the core's packet mailbox.
class LuaSubProcess : public ISubProcess {
 public:
  enum CallId : int {
    kStartProgram = 0,  // in: st_project* (reserved = peer address); out: int, 1 once the router took the line
    kStopProgram = 1,
    kResume = 2,
    kPause = 3,
    kRunStatus = 4,     // out: int, 1 while the program runs
    kProcessId = 5,     // out: int
    kNotifyReboot = 6,
  };

  explicit LuaSubProcess(int port);
  ~LuaSubProcess() override;

  void start() override;
  void stop() override;
  const void* getParam() const override { return &port_; }
  void interCall(int id, void* in, void* out, void** ret) override;

  // How many times the run status turned to running: a reader that looks
  // less often than the status changes still sees a run that began and
  // ended between two of its looks.
  std::uint64_t runsStarted() const { return runsStarted_.load(); }

  // How many ends the router has told how they happened, and the last one:
  // read by whichever caller took the status frame.
  std::uint64_t endsReported() const { return endsReported_.load(); }
  zelor::modules::router::LuaEnd lastEnd() const;

 private:
  static constexpr size_t kCommandLineBytes = 1024;

  // Channel 4 holds one command. A start counts as sent once the router has
  // taken its line; a stop or reboot written before that replaces it, and
  // the start is refused. A line no router takes within kStartTakenWait is
  // taken back and refused: it never runs late.
  static constexpr auto kStartTakenWait = std::chrono::seconds(2);
  int startProgram(const st_project* project);
  int awaitStartTaken();
  void writeCommand(const uint8_t* frame, unsigned short len);
  int runStatus();

  void semDataProcess();
  // One relay message of channel 16 answered on channel 17; false when none came.
  bool serveRelay(uint8_t* buffer, size_t size);
  // One request of the request memory answered; false when none waited.
  bool serveRequest();
  void idlePause();

  int port_;
  int semId_ = -1;
  semlib_shm* shm_ = nullptr;
  zelor::common::ipc::SemlibChannelTable slots_ = zelor::common::ipc::kSemlibChannels;
  int resumePid_ = 0;
  int pausePid_ = 0;
  std::atomic<bool> run_{true};
  std::atomic<uint8_t> lastRunStatus_{0};
  std::atomic<std::uint64_t> runsStarted_{0};
  mutable std::mutex endMutex_;
  zelor::modules::router::LuaEnd lastEnd_;
  std::atomic<std::uint64_t> endsReported_{0};
  int idleRounds_ = 0;
  semlib_frame frame_{};
  // Orders the writes on channel 4; held for a write and a look, never
  // while waiting for the router.
  std::mutex commandMutex_;
  bool startUnread_ = false;    // under commandMutex_: the last start line is on channel 4
  bool startReplaced_ = false;  // under commandMutex_: a command was written over it
  zelor::common::transport::Segment segment_;
  Activity<LuaSubProcess> worker_{this, &LuaSubProcess::semDataProcess};
};
