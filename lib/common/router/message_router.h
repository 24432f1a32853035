#pragma once

// Short messages between the data server, the control program and the Lua
// side over the channels of message segment 12. A message is
// [u16 big-endian length L][L bytes].
//
// Router commands on channel 4: [u16 BE payload length + 2][u16 BE type][payload]
//   1 run a command line (payload at most 1024 bytes), 2 stop the Lua program,
//   3 reboot, 4 clear the enabled byte, 6 run a network command line (at most
//   512 bytes); other types are ignored.
// Channel 6: [00 04][Lua process id, u32 little-endian].
// Channel 7: [00 01][1 running, 0 stopped], or after an end the router saw
// [00 06][0][how it ended] (lib/common/router/lua_end.h).

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>

#include "lib/common/plugin/plugin_base.h"
#include "lib/common/router/adopted_children.h"
#include "lib/common/router/lua_end.h"
#include "lib/common/transport/segment.h"

namespace zelor::modules::router {

class MessageRouter : public PluginBase {
 public:
  static constexpr unsigned kSegmentId = 12;
  static constexpr unsigned char kCommandChannel = 4;
  static constexpr unsigned char kLuaPidChannel = 6;
  static constexpr unsigned char kLuaStatusChannel = 7;
  // Largest frame Write accepts (length bytes included).
  static constexpr size_t kMaxFrame = 16384;
  // A whole channel buffer: room for any stored frame.
  static constexpr size_t kChannelBytes = 17408;
  static constexpr size_t kMaxRunPayload = 1024;
  static constexpr size_t kMaxNetPayload = 512;

  enum CommandType : uint16_t {
    kRunCommand = 1,
    kStopLua = 2,
    kReboot = 3,
    kClearEnabled = 4,
    kNetCommand = 6,
  };

  // The process-wide router, never destroyed; the first call creates or
  // opens the segment.
  static MessageRouter* Instance();
  ~MessageRouter() override;

  // Frames [len BE][data] and writes it on the channel, waiting for the
  // channel's write lock. len + 2, or 0 when nothing was written (a frame
  // above kMaxFrame, null data with a length, no such channel).
  int Write(unsigned char channel, const void* data, unsigned short len);
  // Takes the channel's message out into out (capacity bytes): the bytes
  // copied, length prefix included, or 0 when the channel is empty, its lock
  // was not obtained, or the message does not fit (it is then dropped).
  // Read tries the lock up to five times 100 ms apart, ReadNoBlock once.
  int Read(unsigned char channel, void* out, size_t capacity);
  int ReadNoBlock(unsigned char channel, void* out, size_t capacity);

  // [type BE][len BE][data] into out; len + 4.
  static int PackDataToCodeSys(unsigned short type, const void* data, unsigned short len, void* out);

  // Takes the command waiting on channel 4 (waiting for its lock as Read
  // does) and acts on it, as the listener does every 10 ms: the frame's
  // bytes, length prefix included, or 0 when none was taken.
  int TakeCommand();

  // What runs the command lines: a shell started with a clean signal mask
  // and default actions (common/process), unless a test has set a runner
  // of its own (null sets that back). Process-wide.
  using ShellRunner = int (*)(const char* line);
  static void SetShellRunner(ShellRunner runner);

  unsigned char getLuaRunStatus() const { return lastRunStatus_.load(); }
  unsigned char enabled() const { return enabled_.load(); }
  unsigned char luaRunning() const { return luaRunning_.load(); }

  int OpenShm();
  void Init() {}
  void Proc() {}
  // Starts the command listener and the Lua watcher (once per process), and
  // makes this process the reaper of the interpreters its lines start, so
  // that the watcher learns how each one ended.
  void Start();
  // Ends both threads and joins them; the router stays usable for Write
  // and Read.
  void Stop();

 private:
  MessageRouter();

  void Listen();
  void WorkLoop();
  void OnMessage(const uint8_t* message, int length);
  void runCommandLine(const uint8_t* payload, size_t size);
  void runNetCommand(const uint8_t* payload, size_t size);
  // Ordered with the starts and stops of every road of this program: a
  // start line counts as done once its interpreter shows (or what it started
  // has ended), and a stop waits for a start in flight.
  void stopLua();
  void takeLuaPid(const uint8_t* message, int length);
  void watchLua();
  // Run status 0 on channel 7, with how the interpreter ended when known.
  void publishEnd(const LuaEnd& end);
  // An interpreter the controller stops is not reported as failed.
  void noteStopped(pid_t pid);
  bool takeStopped(pid_t pid);
  // Waits d unless a stop is asked; false when it is.
  bool pauseFor(std::chrono::milliseconds d);

  common::transport::Segment segment_;
  std::atomic<uint8_t> luaRunning_{0};
  std::atomic<uint8_t> enabled_{1};
  std::atomic<uint8_t> lastRunStatus_{0};
  std::atomic<uint32_t> luaPid_{0};
  std::atomic<bool> started_{false};
  // A stop and the watcher's look at the interpreter do not interleave: the
  // watcher never publishes "running" after a stop has published "stopped".
  std::mutex statusMutex_;
  std::mutex stopMutex_;
  std::condition_variable wake_;
  bool stopRequested_ = false;
  // Under statusMutex_: interpreters this router stopped, not yet reaped, and
  // the ended children it has adopted.
  std::deque<pid_t> stoppedPids_;
  AdoptedChildren adopted_{std::chrono::seconds(5)};
  std::thread listenThread_;
  std::thread workThread_;
};

}  // namespace zelor::modules::router
