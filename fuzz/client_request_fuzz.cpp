// The client sub-process's outside inputs. Input: [road][bytes]: an even road
// byte has the bytes answered as a discovery datagram of UDP 6000, an odd one
// served as a service program's request frame (client, status, id, length,
// packet; missing bytes zero), its reply taken from the client's area. Factory
// tests (id 222) never run here: the runner only records them and answers a
// fixed result. Other ids go to the real core and kernel, cycled every 4 ms
// by the core rig of the data server's tests.
#include <sys/sem.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "lib/common/ipc/semlib.h"
#include "svr/quillon/subProcess/client/client_sub_process.h"
#include "fuzz/support/cycling_core.h"

namespace {

namespace ipc = zelor::common::ipc;

constexpr char kQuestion[] = "WhoisZelorW7";
constexpr char kAnswer[] = "zelorW7";
constexpr int kFixedResult = 0x0102;

zelor::test::CoreRig* gRig = nullptr;
ClientSubProcess* gClient = nullptr;
int gSemId = -1;
semlib_shm* gShm = nullptr;
int gLastTest = -1;
int gLastArgument = -1;
int gTestsRun = 0;

int recordTest(int test, int argument) {
  gLastTest = test;
  gLastArgument = argument;
  ++gTestsRun;
  return kFixedResult;
}

void discovery(const std::uint8_t* data, std::size_t size) {
  const std::string_view datagram(reinterpret_cast<const char*>(data), size);
  const std::string_view answer = gClient->discoveryAnswer(datagram);
  if (answer.empty()) return;
  // Only the answer with its ending zero ever goes out.
  if (answer != std::string_view(kAnswer, sizeof kAnswer)) std::abort();
}

const semlib_frame& area(int client) {
  return *reinterpret_cast<const semlib_frame*>(reinterpret_cast<const std::uint8_t*>(gShm) +
                                                ipc::semlibReplyOffset(client));
}

void request(const std::uint8_t* data, std::size_t size) {
  semlib_frame frame{};
  std::memcpy(&frame, data, std::min(size, sizeof frame));
  const int client = frame.client;
  const bool answered = client >= 2 && client <= ipc::kSemlibClientCount;
  // Client 1's area is never written: its semaphores are the road's own.
  std::vector<std::uint8_t> first(sizeof(semlib_frame));
  std::memcpy(first.data(), &area(1), first.size());
  // The client frees its area before it asks, as the service programs do.
  if (answered) dsem_v(gSemId, ipc::semlibClientSem(client));
  const int testsBefore = gTestsRun;
  gLastTest = gLastArgument = -1;

  if (gClient->serveFrame(data, size) != answered) std::abort();
  if (std::memcmp(first.data(), &area(1), first.size()) != 0) std::abort();
  if (!answered) {
    if (gTestsRun != testsBefore) std::abort();
    return;
  }
  if (dsem_p_nowait(gSemId, ipc::semlibReplySem(client)) != 0) std::abort();
  const semlib_frame& reply = area(client);
  if (reply.status > 1 || reply.client != frame.client || reply.commandId != frame.commandId) std::abort();
  const bool inBounds = frame.length >= 8 && frame.length <= 2057;
  if (frame.commandId == ClientSubProcess::kFactoryTestId && inBounds) {
    // One test run, the one the packet names, answered with its result.
    if (gTestsRun != testsBefore + 1 || gLastTest != frame.packet[7] || gLastArgument != frame.packet[8]) std::abort();
    if (reply.status != 0 || reply.length != 10 || reply.packet[7] != 0x02 || reply.packet[8] != 0x01) std::abort();
    std::uint8_t sum = 0;
    for (int i = 3; i <= 9; ++i) sum = static_cast<std::uint8_t>(sum + reply.packet[i]);
    if (sum != 0) std::abort();
  } else if (gTestsRun != testsBefore) {
    std::abort();
  }
  if (reply.status == 0 && reply.length > sizeof reply.packet) std::abort();
  if (!inBounds && reply.status != 1) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  ClientSubProcess::SetTestRunner(recordTest);
  gRig = zelor::fuzz::startCyclingCore();
  gSemId = init_semlib(&gShm);
  // The service is not started: no service programs, no socket, no loop
  // taking requests; the target serves each frame itself.
  gClient = new ClientSubProcess(6000, kQuestion, kAnswer);
  // The cycle ends before the process's statics go.
  std::atexit([] {
    delete gClient;
    gRig->stopCycling();
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  if ((data[0] & 1) == 0) {
    discovery(data + 1, size - 1);
  } else {
    request(data + 1, size - 1);
  }
  return 0;
}
