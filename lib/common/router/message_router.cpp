#include "lib/common/router/message_router.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <thread>
#include <vector>

#include "lib/common/process/proc_entry.h"
#include "lib/common/process/program_launch.h"
#include "lib/common/process/shell.h"
#include "lib/common/process/start_stop_order.h"
#include "lib/common/process/stop_by_name.h"
#include "lib/common/thread/cpu_pinning.h"
#include "lib/log/line_log.h"

namespace zelor::modules::router {

namespace {

constexpr unsigned kListenCpu = 1;
constexpr auto kListenPause = std::chrono::milliseconds(10);
constexpr auto kWatchPause = std::chrono::milliseconds(50);
constexpr auto kStopGrace = std::chrono::milliseconds(300);
// How long a stopped interpreter is waited for after SIGKILL.
constexpr auto kKillWait = std::chrono::seconds(2);
// The exact-name stop's grace time before SIGKILL.
constexpr auto kNameStopGrace = std::chrono::seconds(2);
constexpr auto kEndPoll = std::chrono::milliseconds(5);
// How long a stop waits for a start that has handed its line to the shell.
constexpr std::chrono::milliseconds kStartsEnd{10000};
constexpr const char* kLuaName = "lua";
constexpr int kPrefixBytes = 2;
constexpr int kCommandHeaderBytes = 4;  // length and type
constexpr size_t kPidBytes = 4;
// Stopped interpreters remembered until they are reaped.
constexpr size_t kStoppedPidsKept = 32;

uint16_t be16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }

uint32_t le32(const uint8_t* p) {
  return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

int systemShell(const char* command) { return common::process::RunShell(command); }

// Waits up to timeout for the process to end; true once it has.
bool waitGone(pid_t pid, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!common::process::ProcessGone(pid)) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(kEndPoll);
  }
  return true;
}

std::atomic<MessageRouter::ShellRunner> gShellRunner{systemShell};

int runShell(const char* command) { return gShellRunner.load()(command); }

// How an interpreter that a stop was sent to ended: by the stop's signal, or,
// when it exited before the signal took (it had ended by itself, which is
// what marks the script word stopped and may have brought the stop), by its
// own end, which is then told as such.
LuaEnd endOfStopped(int waitStatus) {
  if (WIFEXITED(waitStatus)) return EndFromWaitStatus(waitStatus);
  return LuaEnd{LuaEndKind::kStopped, 0};
}

}  // namespace

// Never destroyed: threads of other parts (the data server's Lua service)
// may still use it while the program's statics go away.
MessageRouter* MessageRouter::Instance() {
  static MessageRouter* const router = new MessageRouter();
  return router;
}

MessageRouter::MessageRouter() : segment_(kSegmentId) {}

MessageRouter::~MessageRouter() = default;

int MessageRouter::Write(unsigned char channel, const void* data, unsigned short len) {
  const size_t frameBytes = size_t{len} + kPrefixBytes;
  if (frameBytes > kMaxFrame || (data == nullptr && len > 0)) {
    ZLOG_ERROR("channel %u: message of %u bytes refused", static_cast<unsigned>(channel), static_cast<unsigned>(len));
    return 0;
  }
  // Each call frames in its own buffer: writers on other threads never mix.
  std::vector<uint8_t> frame(frameBytes);
  frame[0] = static_cast<uint8_t>(len >> 8);
  frame[1] = static_cast<uint8_t>(len & 0xFF);
  if (len > 0) std::memcpy(frame.data() + kPrefixBytes, data, len);
  if (segment_.Write(channel, frame.data(), static_cast<unsigned short>(frameBytes)) != 1) return 0;
  return static_cast<int>(frameBytes);
}

int MessageRouter::Read(unsigned char channel, void* out, size_t capacity) {
  return segment_.Read(channel, out, capacity);
}

int MessageRouter::ReadNoBlock(unsigned char channel, void* out, size_t capacity) {
  return segment_.ReadNoBlock(channel, out, capacity);
}

int MessageRouter::PackDataToCodeSys(unsigned short type, const void* data, unsigned short len, void* out) {
  auto* bytes = static_cast<uint8_t*>(out);
  bytes[0] = static_cast<uint8_t>(type >> 8);
  bytes[1] = static_cast<uint8_t>(type & 0xFF);
  bytes[2] = static_cast<uint8_t>(len >> 8);
  bytes[3] = static_cast<uint8_t>(len & 0xFF);
  if (len > 0) std::memcpy(bytes + 4, data, len);
  return len + 4;
}

int MessageRouter::OpenShm() {
  if (segment_.Create()) {
    std::printf("MessageRouter::OpenShm success!\n");
    return 1;
  }
  std::printf("MessageRouter::OpenShm fail!\n");
  return 0;
}

void MessageRouter::Start() {
  if (started_.exchange(true)) return;
  if (!BecomeSubreaper())
    std::printf("[MessageRouter::Start] not the reaper of the lua interpreters: their ends are not known\n");
  listenThread_ = std::thread(&MessageRouter::Listen, this);
  workThread_ = std::thread(&MessageRouter::WorkLoop, this);
}

void MessageRouter::Stop() {
  {
    std::lock_guard lock(stopMutex_);
    stopRequested_ = true;
  }
  wake_.notify_all();
  if (listenThread_.joinable()) listenThread_.join();
  if (workThread_.joinable()) workThread_.join();
}

bool MessageRouter::pauseFor(std::chrono::milliseconds d) {
  std::unique_lock lock(stopMutex_);
  return !wake_.wait_for(lock, d, [this] { return stopRequested_; });
}

void MessageRouter::SetShellRunner(ShellRunner runner) { gShellRunner = runner != nullptr ? runner : systemShell; }

void MessageRouter::Listen() {
  set_thread_to_cpu(common::thread::placedCpu(kListenCpu));
  do {
    TakeCommand();
  } while (pauseFor(kListenPause));
}

int MessageRouter::TakeCommand() {
  // One buffer per taking thread, not an allocation every 10 ms.
  thread_local std::vector<uint8_t> buffer(kChannelBytes);
  std::memset(buffer.data(), 0, buffer.size());
  const int length = Read(kCommandChannel, buffer.data(), buffer.size());
  if (length > 0) OnMessage(buffer.data(), length);
  return length > 0 ? length : 0;
}

void MessageRouter::OnMessage(const uint8_t* message, int length) {
  if (length < kCommandHeaderBytes) {
    std::printf("[OnMessage], len:%d, no command type: ignored\n", length);
    return;
  }
  const uint16_t type = be16(message + kPrefixBytes);
  std::printf("[OnMessage], len:%d, type:%d \n", length, type);
  const uint8_t* payload = message + kCommandHeaderBytes;
  const size_t payloadSize = static_cast<size_t>(length - kCommandHeaderBytes);
  switch (type) {
    case kRunCommand:
      runCommandLine(payload, payloadSize);
      break;
    case kStopLua:
      stopLua();
      break;
    case kReboot:
      runShell("reboot");
      break;
    case kClearEnabled:
      enabled_ = 0;
      break;
    case kNetCommand:
      runNetCommand(payload, payloadSize);
      break;
    default:
      break;
  }
}

void MessageRouter::runCommandLine(const uint8_t* payload, size_t size) {
  // The one start in flight of every road of this program until its
  // interpreter shows; none while a stop is under way.
  common::process::StartStopOrder::Start start = common::process::ProgramOrder().tryStart();
  if (!start && start.refusal() == common::process::StartStopOrder::Refusal::kStopUnderWay) {
    std::printf("[MessageRouter::OnMessage] lua not started: a stop is under way\n");
    return;
  }
  // An interpreter started on another road (a remote RunScript) counts too:
  // two programs never run at once.
  if (!start || luaRunning_.load() != 0 || !common::process::FindByName(kLuaName).empty()) {
    std::printf("lua is ing! not restart!\n");
    return;
  }
  // A cut line could be another command: an over-long one runs nothing.
  if (size > kMaxRunPayload) {
    std::printf("[MessageRouter::OnMessage] command line of %zu bytes refused (at most %zu)\n", size, kMaxRunPayload);
    return;
  }
  char command[kMaxRunPayload + 1] = {};
  std::memcpy(command, payload, size);
  std::printf("[MessageRouter::OnMessage] cmd: %s\n", command);
  std::fflush(stdout);
  if (!start.launch()) {
    std::printf("[MessageRouter::OnMessage] lua not started: a stop came first\n");
    return;
  }
  // A runner of a test's own starts nothing in the background.
  if (gShellRunner.load() != systemShell) {
    if (runShell(command) == 0) luaRunning_ = 1;
    return;
  }
  const common::process::LaunchResult launched = common::process::LaunchProgramLine(start, command, kLuaName);
  switch (launched.outcome) {
    case common::process::LaunchOutcome::kShown:
    case common::process::LaunchOutcome::kEnded:
      // A stop that came meanwhile ends it and clears the flag after.
      if (!start.stopCame()) luaRunning_ = 1;
      break;
    case common::process::LaunchOutcome::kStopped:
    case common::process::LaunchOutcome::kNotShown:
      std::printf("[MessageRouter::OnMessage] lua not started: %s\n", common::process::Describe(launched.outcome));
      break;
    case common::process::LaunchOutcome::kNoShell:
      std::printf("[MessageRouter::OnMessage] command line failed: %d\n", launched.shellStatus);
      break;
  }
}

void MessageRouter::runNetCommand(const uint8_t* payload, size_t size) {
  if (size > kMaxNetPayload) {
    std::printf("[MessageRouter::OnMessage] network command of %zu bytes refused (at most %zu)\n", size,
                kMaxNetPayload);
    return;
  }
  char command[kMaxNetPayload + 1] = {};
  std::memcpy(command, payload, size);
  std::fflush(stdout);
  runShell(command);
  std::printf("do SET_NET cmd: %s.\n", command);
}

// Known interpreter: SIGUSR1, 300 ms to end, then SIGKILL, and its end is
// waited for. Unknown one (its pid not published yet): every process named
// lua is stopped. Run status 0 goes out as soon as it is gone.
void MessageRouter::stopLua() {
  // Under way until the stopped status is out: no start of any road begins
  // meanwhile, and one that had handed its line to the shell has ended or
  // shown its interpreter first.
  const common::process::StartStopOrder::Stop order = common::process::ProgramOrder().stop(kStartsEnd);
  if (!order.startsEnded())
    std::printf("[MessageRouter::OnMessage] stop lua: a start still in flight after %lld ms\n",
                static_cast<long long>(kStartsEnd.count()));
  std::lock_guard lock(statusMutex_);
  const uint32_t pid = luaPid_.load();
  bool gone = true;
  if (pid == 0) {
    const common::process::StopReport report = common::process::StopByName(kLuaName, kNameStopGrace, kKillWait);
    for (const pid_t stopped : report.found) noteStopped(stopped);
    if (!report.found.empty())
      std::printf("[MessageRouter::OnMessage] stop lua: %s\n", common::process::Describe(report).c_str());
    gone = report.allGone();
  } else {
    const auto process = static_cast<pid_t>(pid);
    // Ended by itself before the stop came (its end marks the script word
    // stopped, which may be what asked for this stop): its own end is told.
    if (const std::optional<int> status = ReapIfEnded(process)) {
      uint32_t expected = pid;
      luaPid_.compare_exchange_strong(expected, 0);
      luaRunning_ = 0;
      publishEnd(EndFromWaitStatus(*status));
      return;
    }
    noteStopped(process);
    std::printf("[MessageRouter::OnMessage] kill process[%d]save\n", static_cast<int>(pid));
    kill(process, SIGUSR1);
    if (!waitGone(process, kStopGrace)) {
      std::printf("[MessageRouter::OnMessage] kill process[%d]stop\n", static_cast<int>(pid));
      if (kill(process, SIGKILL) != 0) std::printf("process[%d] wasnt exit\n", static_cast<int>(pid));
      gone = waitGone(process, kKillWait);
    }
    if (gone) {
      uint32_t expected = pid;
      luaPid_.compare_exchange_strong(expected, 0);
      if (const std::optional<int> status = ReapIfEnded(process)) {
        takeStopped(process);
        const LuaEnd end = endOfStopped(*status);
        if (end.kind != LuaEndKind::kStopped) {
          luaRunning_ = 0;
          publishEnd(end);
          return;
        }
      }
    } else {
      std::printf("[MessageRouter::OnMessage] process[%d] still there after SIGKILL\n", static_cast<int>(pid));
    }
  }
  if (!gone) return;
  luaRunning_ = 0;
  // The data server waits for this word: it goes out also when the watcher
  // never saw the interpreter run.
  lastRunStatus_ = 0;
  const uint8_t status[1] = {0};
  Write(kLuaStatusChannel, status, sizeof status);
  std::printf(" ... notify runstatus : %d\n", 0);
}

void MessageRouter::WorkLoop() {
  do {
    uint8_t message[64];
    const int length = Read(kLuaPidChannel, message, sizeof message);
    if (length > 0) takeLuaPid(message, length);
    watchLua();
  } while (pauseFor(kWatchPause));
}

void MessageRouter::takeLuaPid(const uint8_t* message, int length) {
  if (static_cast<size_t>(length - kPrefixBytes) < kPidBytes) {
    std::printf("[MessageRouter::WorkLoop] lua pid message of %d bytes ignored\n", length);
    return;
  }
  const uint32_t pid = le32(message + kPrefixBytes);
  std::printf("len: %d, ****** lua pid : %d ******\n", length, static_cast<int>(pid));
  // kill() with a negative number signals process groups or everyone, and
  // our own pid would stop this program.
  if (pid > static_cast<uint32_t>(INT_MAX) || (pid != 0 && static_cast<pid_t>(pid) == getpid())) {
    std::printf("[MessageRouter::WorkLoop] lua pid %u refused\n", pid);
    return;
  }
  luaPid_ = pid;
}

void MessageRouter::watchLua() {
  std::lock_guard lock(statusMutex_);
  uint8_t alive = 0;
  LuaEnd end;
  const uint32_t pid = luaPid_.load();
  if (pid != 0) {
    const auto process = static_cast<pid_t>(pid);
    // Our child once the shell that started it has gone: reaped here, with
    // its exit status. Another's child: an ended one nobody has reaped yet
    // is stopped too, how is not known.
    bool notOurs = false;
    const std::optional<int> status = ReapIfEnded(process, &notOurs);
    if (status) end = takeStopped(process) ? endOfStopped(*status) : EndFromWaitStatus(*status);
    alive = status || (notOurs && common::process::ProcessGone(process)) ? 0 : 1;
    if (alive == 0) {
      std::printf("[STATUS]:Lua script process[%d] stopped!\n", static_cast<int>(pid));
      uint32_t expected = pid;
      luaPid_.compare_exchange_strong(expected, 0);
      luaRunning_ = 0;
    }
  }
  // An end seen is told even when its run was never seen running.
  if (end.kind != LuaEndKind::kUnknown) {
    publishEnd(end);
  } else if (alive != lastRunStatus_.load()) {
    lastRunStatus_ = alive;
    const uint8_t status[1] = {alive};
    Write(kLuaStatusChannel, status, sizeof status);
    std::printf(" ... notify runstatus : %d\n", alive);
  }
  // Interpreters whose pid never came (ended before they published it) and
  // the other orphans of the command lines.
  adopted_.reap(AdoptedChildren::Clock::now(), static_cast<pid_t>(luaPid_.load()), [this](pid_t ended, int status) {
    // None left to wait for: the next start line may run.
    if (luaPid_.load() == 0 && common::process::FindByName(kLuaName).empty()) luaRunning_ = 0;
    const bool stopped = takeStopped(ended);
    const LuaEnd how = stopped ? endOfStopped(status) : EndFromWaitStatus(status);
    if (stopped && how.kind == LuaEndKind::kStopped) return;
    std::printf("[STATUS]:Lua script process[%d] stopped before its pid came!\n", static_cast<int>(ended));
    if (how.failed()) publishEnd(how);
  });
}

void MessageRouter::publishEnd(const LuaEnd& end) {
  lastRunStatus_ = 0;
  const LuaEndFrame frame = EncodeEnd(end);
  Write(kLuaStatusChannel, &frame.running, static_cast<unsigned short>(sizeof frame - kPrefixBytes));
  std::printf(" ... notify runstatus : %d, lua ended by %s\n", 0, DescribeEnd(end).c_str());
}

void MessageRouter::noteStopped(pid_t pid) {
  if (pid <= 0) return;
  stoppedPids_.push_back(pid);
  while (stoppedPids_.size() > kStoppedPidsKept) stoppedPids_.pop_front();
}

bool MessageRouter::takeStopped(pid_t pid) {
  for (auto it = stoppedPids_.begin(); it != stoppedPids_.end(); ++it) {
    if (*it == pid) {
      stoppedPids_.erase(it);
      return true;
    }
  }
  return false;
}

}  // namespace zelor::modules::router
