/*
 * Connects the Lua script process to the core sub-process. Starting writes a shell line to the
 * router's command channel and waits until the router takes it; stop and reboot frames go to the
 * same channel under commandMutex_, and a write landing on an unread start marks that start
 * replaced. Pause and resume signal stored script pids, and runStatus reads the status channel.
 * The worker loop serves two request paths into CoreSubProcess::processProtocolPacket, frames
 * relayed over router channels and semlib frames in shared memory signalled by semaphores,
 * sleeping longer the more idle rounds pass.
 */
#include "svr/quillon/subProcess/lua/lua_sub_process.h"

#include <signal.h>

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include <QByteArray>
#include <QStringList>

#include "lib/common/ipc/semlib.h"
#include "lib/common/protocol/packet.h"
#include "lib/common/router/message_router.h"
#include "lib/common/thread/cpu_pinning.h"
#include "install_paths.h"
#include "utils/json/project_structure.h"
#include "lib/log/line_log.h"
#include "svr/quillon/subProcess/core/core_sub_process.h"
#include "svr/quillon/subProcess/factory_access.h"

namespace {

using zelor::modules::router::MessageRouter;
namespace ipc = zelor::common::ipc;

constexpr unsigned kServiceCpu = 1;
constexpr unsigned char kRelayRequestChannel = 16;
constexpr unsigned char kRelayReplyChannel = 17;

constexpr uint8_t kStopFrame[] = {0x00, 0x02, 0x00, 0x02};
constexpr uint8_t kRebootFrame[] = {0x00, 0x02, 0x00, 0x03};
// Sent as the whole reply whenever a relayed request is refused or the core does not answer it.
constexpr uint8_t kRelayFailure[] = {0xFF, 0xFF};

// A relayed request is a request frame (semlib_frame): its length is the
// packet's length field + 6, and the packet handed to the core is one byte
// shorter.
constexpr size_t kFrameHeader = offsetof(semlib_frame, packet);
// Bytes that precede the data in what the router channels return; the relay frame and the status
// byte both start after them.
constexpr int kPrefixBytes = 2;

// Idle pacing: rounds below 200 sleep 1 ms, 200 to 399 sleep 3 ms, round 400 sleeps 30 ms and
// restarts the count at 1, so from 1 a full cycle takes 199 + 600 + 30 = 829 ms.
constexpr int kFastRounds = 200;
constexpr int kSlowRounds = 400;
constexpr auto kFastPause = std::chrono::milliseconds(1);
constexpr auto kSlowPause = std::chrono::milliseconds(3);
constexpr auto kLongPause = std::chrono::milliseconds(30);
// How often a start line's take by the router is looked for.
constexpr auto kStartTakenPoll = std::chrono::milliseconds(2);

CoreSubProcess* core() { return coreSubProcess(); }

uint16_t readU16(const uint8_t* p) {
  uint16_t v;
  // memcpy reads the two bytes at any alignment, in host byte order.
  std::memcpy(&v, p, sizeof v);
  return v;
}

// A text that the shell takes literally inside double quotes.
bool plainQuotedText(const QByteArray& text) {
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    // Double quote, backslash, dollar and backquote keep their meaning inside double quotes, so
    // these and control bytes are refused; an empty text passes.
    if (c == '"' || c == '\\' || c == '$' || c == '`' || u < 0x20 || u == 0x7F) return false;
  }
  return true;
}

// A host name or address: letters, digits, ".", ":", "_" and "-".
bool plainPeer(const QByteArray& peer) {
  // The peer goes into the line unquoted, so an empty one would drop the argument entirely and is
  // refused.
  if (peer.isEmpty()) return false;
  for (const char c : peer) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                    c == ':' || c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

}  // namespace

LuaSubProcess::LuaSubProcess(int port) : port_(port), segment_(MessageRouter::kSegmentId) {
  // init_semlib gives the semaphore set id and sets shm_, both used by serveRequest.
  semId_ = init_semlib(&shm_);
  status_ = kNotRunning;
}

LuaSubProcess::~LuaSubProcess() {
  run_ = false;
  worker_.stopActivity();
}

// Takes and releases no semaphore: the lock may be held by a client writing
// its request, and a raised request semaphore stands for a written request.
void LuaSubProcess::start() {
  run_ = true;
  worker_.startActivity("LuaSubProcess");
  status_ = kRunning;
}

void LuaSubProcess::stop() {
  run_ = false;
  worker_.stopActivity();
  status_ = kNotRunning;
}

void LuaSubProcess::interCall(int id, void* in, void* out, void**) {
  switch (id) {
    case kStartProgram: {
      // A null project gives 0, which is reported through out.
      const int sent = startProgram(static_cast<const st_project*>(in));
      if (out != nullptr) *static_cast<int*>(out) = sent;
      break;
    }
    case kStopProgram:
      writeCommand(kStopFrame, sizeof kStopFrame);
      break;
    case kResume:
      // Only a positive pid is signalled: kill with 0 or -1 would reach a whole process group or
      // every process.
      if (resumePid_ > 0) {
        kill(resumePid_, SIGCONT);
        ZLOG_TRACE("Lua script process[%d] running!", resumePid_);
      }
      break;
    case kPause:
      if (pausePid_ > 0) {
        kill(pausePid_, SIGSTOP);
        ZLOG_TRACE("Lua script process[%d] paused!", pausePid_);
      }
      break;
    case kRunStatus: {
      const int running = runStatus();
      if (out != nullptr) *static_cast<int*>(out) = running;
      break;
    }
    case kProcessId:
      if (out != nullptr) *static_cast<int*>(out) = pausePid_;
      break;
    case kNotifyReboot:
      writeCommand(kRebootFrame, sizeof kRebootFrame);
      std::printf("NotifyReboot ...\n");
      break;
    default:
      ZLOG_TRACE("Can't find methid id:%d", id);
      break;
  }
}

int LuaSubProcess::startProgram(const st_project* project) {
  if (project == nullptr) {
    ZLOG_ERROR("no start record: lua program not started");
    return 0;
  }
  // Children are reaped by the system.
  signal(SIGCHLD, SIG_IGN);
  const QByteArray peer = project->reserved.toLocal8Bit();
  // The cpus list is joined with commas into one quoted argument.
  const QByteArray files = project->cpus.join(",").toLocal8Bit();
  const QByteArray global = project->global.toLocal8Bit();
  const QByteArray teachPoint = project->teachPoint.toLocal8Bit();
  // The line goes to a shell: every field must reach the interpreter as one
  // literal argument.
  if (!plainPeer(peer) || !plainQuotedText(files) || !plainQuotedText(global) || !plainQuotedText(teachPoint)) {
    ZLOG_ERROR("lua start refused: peer \"%s\" or a file name holds characters the shell would interpret",
               peer.constData());
    return 0;
  }
  char command[kCommandLineBytes];
  // The peer goes in unquoted, as plainPeer allows; the three other fields go in double quotes.
  const int length = std::snprintf(command, sizeof command, "%s %s/zelor.lua %s \"%s\" \"%s\" \"%s\" | %s/ombrel 0 lua &",
                                   zelor::paths::kLuaInterpreter, zelor::paths::kLuaDir, peer.constData(),
                                   files.constData(), global.constData(), teachPoint.constData(), zelor::paths::kBin);
  // snprintf returns the length it needed: a value at or over the buffer size means the line was
  // cut, so nothing is sent.
  if (length < 0 || static_cast<size_t>(length) >= sizeof command) {
    ZLOG_ERROR("lua start refused: the command line needs %d characters, at most %zu fit", length,
               sizeof command - 1);
    return 0;
  }
  std::printf("start lua cmd: %s\n", command);

  const uint8_t clearPid[6] = {};
  segment_.Write(MessageRouter::kLuaPidChannel, clearPid, sizeof clearPid);

  uint8_t frame[kCommandLineBytes + 4];
  // Frame: payload length big-endian in two bytes, counting the command code and the text, then
  // kRunCommand big-endian, then the text without its NUL; a 100-character line gives payload 102
  // and 104 bytes written.
  const unsigned short payload = static_cast<unsigned short>(length + 2);
  frame[0] = static_cast<uint8_t>(payload >> 8);
  frame[1] = static_cast<uint8_t>(payload & 0xFF);
  frame[2] = static_cast<uint8_t>(MessageRouter::kRunCommand >> 8);
  frame[3] = static_cast<uint8_t>(MessageRouter::kRunCommand & 0xFF);
  std::memcpy(frame + 4, command, static_cast<size_t>(length));
  {
    std::lock_guard lock(commandMutex_);
    // startUnread_ is set only after a successful write, under the same lock writeCommand takes,
    // so a stop written later sees the pending start.
    if (segment_.Write(MessageRouter::kCommandChannel, frame, static_cast<unsigned short>(length + 4)) != 1) return 0;
    startUnread_ = true;
    startReplaced_ = false;
  }
  return awaitStartTaken();
}

// Polls every 2 ms. Returns 0 when a stop or reboot replaced the line and 1 once the channel no
// longer holds it; at kStartTakenWait it tries to read the line back, where getting it back means
// no router took it (0) and finding nothing means it was taken meanwhile (1). Each exit clears
// startUnread_.
int LuaSubProcess::awaitStartTaken() {
  const auto until = std::chrono::steady_clock::now() + kStartTakenWait;
  for (;;) {
    {
      std::lock_guard lock(commandMutex_);
      if (startReplaced_) {
        startUnread_ = false;
        ZLOG_ERROR("lua start replaced by a stop before the router took it: not started");
        return 0;
      }
      if (!segment_.Holds(MessageRouter::kCommandChannel)) {
        startUnread_ = false;
        return 1;
      }
      if (std::chrono::steady_clock::now() >= until) {
        startUnread_ = false;
        uint8_t line[kCommandLineBytes + 4];
        if (segment_.ReadNoBlock(MessageRouter::kCommandChannel, line, sizeof line) > 0) {
          ZLOG_ERROR("no router took the lua start line: taken back, not started");
          return 0;
        }
        return 1;
      }
    }
    std::this_thread::sleep_for(kStartTakenPoll);
  }
}

void LuaSubProcess::writeCommand(const uint8_t* frame, unsigned short len) {
  std::lock_guard lock(commandMutex_);
  // A stop or reboot written while the start line still sits unread counts as replacing it.
  if (startUnread_ && segment_.Holds(MessageRouter::kCommandChannel)) startReplaced_ = true;
  segment_.Write(MessageRouter::kCommandChannel, frame, len);
}

int LuaSubProcess::runStatus() {
  uint8_t message[64] = {};
  const int length = segment_.Read(MessageRouter::kLuaStatusChannel, message, sizeof message);
  // A read no longer than the prefix leaves the last known status in place.
  if (length > kPrefixBytes) {
    const uint8_t status = message[kPrefixBytes];
    // exchange returns the previous status, so only a change into 1 counts a run: 0 then 1 adds
    // one, 1 then 1 adds none.
    if (lastRunStatus_.exchange(status) != 1 && status == 1) runsStarted_.fetch_add(1);
    std::printf("readbuflen: %d, LUAStatus : %d ...\n", length, status);
    const zelor::modules::router::LuaEnd end = zelor::modules::router::DecodeEnd(message, static_cast<size_t>(length));
    // Only a decoded end of known kind is stored and counted.
    if (end.kind != zelor::modules::router::LuaEndKind::kUnknown) {
      {
        std::lock_guard lock(endMutex_);
        lastEnd_ = end;
      }
      endsReported_.fetch_add(1);
    }
  }
  // Any stored status other than 1 reports 0.
  return lastRunStatus_.load() == 1 ? 1 : 0;
}

zelor::modules::router::LuaEnd LuaSubProcess::lastEnd() const {
  std::lock_guard lock(endMutex_);
  return lastEnd_;
}

void LuaSubProcess::semDataProcess() {
  set_thread_to_cpu(zelor::common::thread::placedCpu(kServiceCpu));
  std::string relay(MessageRouter::kChannelBytes, '\0');
  auto* relayBuffer = reinterpret_cast<uint8_t*>(relay.data());
  while (run_.load()) {
    serveRelay(relayBuffer, relay.size());
    // A served request loops again at once; a served relay does not skip the idle pause.
    if (serveRequest()) continue;
    idlePause();
  }
}

bool LuaSubProcess::serveRelay(uint8_t* buffer, size_t size) {
  MessageRouter* router = MessageRouter::Instance();
  const int received = router->ReadNoBlock(kRelayRequestChannel, buffer, size);
  // Layout: kPrefixBytes, then a semlib_frame header, then its packet; every refusal below still
  // answers with kRelayFailure.
  if (received <= 0) return false;
  const uint8_t* frame = buffer + kPrefixBytes;
  const int frameBytes = received - kPrefixBytes;
  if (frameBytes < static_cast<int>(kFrameHeader)) {
    ZLOG_ERROR("relay request of %d bytes has no header", frameBytes);
    router->Write(kRelayReplyChannel, kRelayFailure, sizeof kRelayFailure);
    return true;
  }
  const int id = readU16(frame + offsetof(semlib_frame, commandId));
  // The declared length must lie within kFrameMinBytes..kFrameMaxBytes, and the packet it implies
  // must have arrived in full.
  const int length = readU16(frame + offsetof(semlib_frame, length));
  // The packet handed over runs from offset 12.
  if (length < kFrameMinBytes || length > kFrameMaxBytes ||
      static_cast<int>(kFrameHeader) + packetBytesInFrame(length) > frameBytes) {
    ZLOG_ERROR("relay request id %d with length %d refused (%d bytes arrived)", id, length, frameBytes);
    router->Write(kRelayReplyChannel, kRelayFailure, sizeof kRelayFailure);
    return true;
  }
  if (!packetMatchesFrame(frame + kFrameHeader, id, length)) {
    ZLOG_ERROR("relay request id %d with length %d: its packet does not match", id, length);
    router->Write(kRelayReplyChannel, kRelayFailure, sizeof kRelayFailure);
    return true;
  }
  // core() may be null; the relay is then answered as failed.
  CoreSubProcess* c = core();
  char reply[sizeof(semlib_frame::packet)] = {};
  int replyLength = 0;
  char packet[sizeof(semlib_frame::packet)] = {};
  const int packetBytes = packetBytesInFrame(length);
  std::memcpy(packet, frame + kFrameHeader, static_cast<size_t>(packetBytes));
  if (c != nullptr && c->processProtocolPacket(id, packet, packetBytes, reply, &replyLength) == 1) {
    // Clamped to 0..sizeof reply so the write never reads outside reply.
    if (replyLength < 0) replyLength = 0;
    if (replyLength > static_cast<int>(sizeof reply)) replyLength = static_cast<int>(sizeof reply);
    router->Write(kRelayReplyChannel, reply, static_cast<unsigned short>(replyLength));
  } else {
    router->Write(kRelayReplyChannel, kRelayFailure, sizeof kRelayFailure);
  }
  return true;
}

bool LuaSubProcess::serveRequest() {
  // Slot 0 is the request slot: its signal semaphore is raised for each written request, and a
  // failed non-blocking take means none is waiting.
  if (dsem_p_nowait(semId_, slots_.entry[0].signalSem) != 0) return false;
  std::memcpy(&frame_, reinterpret_cast<const uint8_t*>(shm_) + slots_.entry[0].offset, sizeof frame_);
  // The next client may write its request while this one is served.
  if (dsem_v_nowait(semId_, slots_.entry[0].waitSem) != 0) ZLOG_ERROR("request lock not released");

  // The client number picks the reply slot, 1 to kSemlibClientCount; outside that range there is
  // nowhere to answer.
  const int client = frame_.client;
  if (client < 1 || client > ipc::kSemlibClientCount) {
    ZLOG_ERROR("request id %d names client %d: dropped, no reply area", frame_.commandId, client);
    return true;
  }
  const int length = frame_.length;
  CoreSubProcess* c = core();
  char reply[sizeof frame_.packet] = {};
  int replyLength = 0;
  bool ok = false;
  if (length < kFrameMinBytes || length > kFrameMaxBytes) {
    ZLOG_ERROR("request id %d of client %d with length %d refused", frame_.commandId, client, length);
  } else if (!packetMatchesFrame(frame_.packet, frame_.commandId, length)) {
    ZLOG_ERROR("request id %d of client %d with length %d: its packet does not match", frame_.commandId, client,
               length);
  } else if (c == nullptr) {
    ZLOG_ERROR("request id %d of client %d: no core sub-process", frame_.commandId, client);
  } else {
    ok = c->processProtocolPacket(frame_.commandId, reinterpret_cast<char*>(frame_.packet), packetBytesInFrame(length),
                                  reply, &replyLength) == 1;
  }
  if (ok) {
    // The whole packet area is replaced; reply is zero beyond replyLength.
    std::memcpy(frame_.packet, reply, sizeof frame_.packet);
    frame_.length = static_cast<uint16_t>(replyLength);
    frame_.status = 0;
  } else {
    // On failure the request's own packet and length go back with status 1.
    frame_.status = 1;
  }
  const ipc::semlib_channel& slot = slots_.entry[client];
  std::memcpy(reinterpret_cast<uint8_t*>(shm_) + slot.offset, &frame_, sizeof frame_);
  // Raising the client's signal semaphore tells it the reply is in its slot.
  if (dsem_v_nowait(semId_, slot.signalSem) != 0) ZLOG_ERROR("reply semaphore of client %d not raised", client);
  return true;
}

void LuaSubProcess::idlePause() {
  if (idleRounds_ >= kSlowRounds) {
    std::this_thread::sleep_for(kLongPause);
    idleRounds_ = 1;
    return;
  }
  std::this_thread::sleep_for(idleRounds_ < kFastRounds ? kFastPause : kSlowPause);
  ++idleRounds_;
}
