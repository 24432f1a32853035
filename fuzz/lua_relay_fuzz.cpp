// The Lua sub-process of the data server, fed as the Lua side can feed it: a
// relay frame on channel 16 of the message router (answered on 17), a frame in
// the script request memory (answered in its client's reply area), or a run
// status message on channel 7. The sub-process runs its own service thread
// over the real core and kernel, cycled every 4 ms by the core rig of the data
// server's tests. Input: [road][bytes].
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#include "lib/common/ipc/semlib.h"
#include "lib/common/router/message_router.h"
#include "svr/quillon/subProcess/lua/lua_sub_process.h"
#include "fuzz/support/cycling_core.h"

namespace {

using zelor::modules::router::MessageRouter;
namespace ipc = zelor::common::ipc;
using Clock = std::chrono::steady_clock;

constexpr unsigned char kRelayRequest = 16;
constexpr unsigned char kRelayReply = 17;
constexpr unsigned char kStatus = 7;
// Above the mailbox's 2 s for a kernel that does not answer.
constexpr auto kReplyDeadline = std::chrono::seconds(6);

zelor::test::CoreRig* gRig = nullptr;
MessageRouter* gRouter = nullptr;
int gSemId = -1;
semlib_shm* gShm = nullptr;

// P on a semaphore of the set within the reply deadline. The fuzzer's
// time-out alarm can cut the wait short (EINTR): it then goes on waiting.
bool takeWithin(int sem) {
  const auto deadline = Clock::now() + kReplyDeadline;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    if (dsem_p_timed(gSemId, sem, static_cast<int>(left)) == 0) return true;
    if (errno != EINTR) return false;
  }
}

bool waitFor(const std::function<bool()>& done) {
  const auto deadline = Clock::now() + kReplyDeadline;
  while (Clock::now() < deadline) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return done();
}

void relay(const std::uint8_t* data, std::size_t size) {
  std::vector<std::uint8_t> reply(MessageRouter::kChannelBytes);
  // An empty message reads as an empty channel: nothing reaches the service.
  if (size == 0) return;
  const int written = gRouter->Write(kRelayRequest, data, static_cast<unsigned short>(size));
  if (written == 0) return;  // refused by the router
  int got = 0;
  // Every relay frame is answered: a lost reply would leave the Lua side waiting.
  if (!waitFor([&] { return (got = gRouter->ReadNoBlock(kRelayReply, reply.data(), reply.size())) > 0; })) {
    std::fprintf(stderr, "lua_relay: no reply on channel 17\n");
    std::abort();
  }
  if (got < 2) std::abort();
}

void request(const std::uint8_t* data, std::size_t size) {
  if (!takeWithin(ipc::kSemlibLockSem)) {
    std::fprintf(stderr, "lua_relay: request lock never free\n");
    std::abort();
  }
  semlib_frame frame{};
  std::memcpy(&frame, data, size < sizeof frame ? size : sizeof frame);
  std::memcpy(&gShm->request, &frame, sizeof frame);
  dsem_v(gSemId, ipc::kSemlibRequestSem);
  // The service gives the lock back once it has the frame.
  if (!takeWithin(ipc::kSemlibLockSem)) {
    std::fprintf(stderr, "lua_relay: request never taken\n");
    std::abort();
  }
  dsem_v(gSemId, ipc::kSemlibLockSem);
  // A frame naming a client 1..8 is answered in its area; others are dropped.
  if (frame.client >= 1 && frame.client <= ipc::kSemlibClientCount) {
    if (!takeWithin(ipc::semlibReplySem(frame.client))) {
      std::fprintf(stderr, "lua_relay: no reply for client %d\n", frame.client);
      std::abort();
    }
    const auto* reply = reinterpret_cast<const semlib_frame*>(reinterpret_cast<const std::uint8_t*>(gShm) +
                                                              ipc::semlibReplyOffset(frame.client));
    if (reply->status > 1 || (reply->status == 0 && reply->length > sizeof reply->packet)) std::abort();
  }
}

void runStatus(const std::uint8_t* data, std::size_t size) {
  if (gRouter->Write(kStatus, data, static_cast<unsigned short>(size)) == 0) return;
  int running = -1;
  gRig->factory().interCall(ISubProcess::LUA, LuaSubProcess::kRunStatus, nullptr, &running, nullptr);
  if (running != 0 && running != 1) std::abort();
  std::vector<std::uint8_t> rest(MessageRouter::kChannelBytes);
  gRouter->ReadNoBlock(kStatus, rest.data(), rest.size());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  gRig = zelor::fuzz::startCyclingCore();
  gSemId = init_semlib(&gShm);
  gRouter = MessageRouter::Instance();
  SubProcessParam param;
  gRig->factory().start(ISubProcess::LUA, &param);
  if (gRig->factory().getInterface(ISubProcess::LUA)->status() != ISubProcess::kRunning) std::abort();
  // The service and the cycle end before the process's statics go.
  std::atexit([] {
    gRig->factory().stop(ISubProcess::LUA);
    gRig->stopCycling();
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1 || size - 1 > MessageRouter::kMaxFrame) return 0;
  switch (data[0] % 3) {
    case 0: relay(data + 1, size - 1); break;
    case 1: request(data + 1, size - 1); break;
    default: runStatus(data + 1, size - 1); break;
  }
  return 0;
}
