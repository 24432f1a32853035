// The slide-rail driver's outside inputs: a message on its command queue
// (type and body of any size, as any local process can send them), taken by
// the driver's queue read and carried out by its emergency or normal handling;
// or one of its four project parameter files, loaded by its parameter start.
// The drive behind it is the simulated slide drive on a pseudo-terminal.
// Input: [road] then, for the queue, [type][body size][body]; for the files,
// [file][text].
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/sem.h>
#include <sys/shm.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "lib/common/ipc/exter_axis_msg.h"
#include "sim/slide_drive/slide_drive_sim.h"
#include "fuzz/support/input_sleeps.h"
#include "tools/tramlet/queue_read.h"
#include "tools/tramlet/tramlet.h"

namespace {

using namespace ExterAxisRTU;
using tramlet_detail::QueueRead;
using tramlet_detail::readQueueMessage;

// The four files and a set the driver accepts (the slide-rail tests' own).
struct ParamFile {
  const char* path;
  const char* text;
};
const ParamFile kFiles[] = {
    {"/zelor/userdata/project/process/auxJoint/structure.json",
     R"({"auxJoint":1,"type":[1],"motors":[{"encoder":{"bitNum":10},"motor":{"rated":3000,"inverted":false},)"
     R"("gearBox":{"num":1024,"den":1000}}],"limits":[[-100,100]]})"},
    {"/zelor/userdata/project/settings/playback/auxJoint.json", R"({"velocity":[50],"acceleration":[1000]})"},
    {"/zelor/userdata/project/settings/teach/auxJoint.json", R"({"velocity":[10],"acceleration":[100]})"},
    {"/zelor/userdata/project/process/auxJoint/stop.json", R"({"acceleration":[1000]})"},
};

// A body longer than the driver's takes the oversized-message road.
constexpr std::size_t kMaxBody = 32;

zelor::sim::SlideDriveSim* gDrive = nullptr;
tramlet* gDriver = nullptr;
key_t gKey = -1;
int gQueue = -1;
int gSemaphore = -1;
void* gStatusMemory = nullptr;

void writeFile(const char* path, const void* data, std::size_t size) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
}

void writeDefaults() {
  for (const ParamFile& f : kFiles) writeFile(f.path, f.text, std::strlen(f.text));
}

void queueMessage(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return;
  struct {
    long mtype;
    std::uint8_t body[kMaxBody];
  } message{};
  // Types 1..3 are the driver's; 4 and 5 come from no one it knows.
  message.mtype = 1 + data[0] % 5;
  const std::size_t bodySize = data[1] % (kMaxBody + 1);
  std::memcpy(message.body, data + 2, std::min(bodySize, size - 2));
  if (msgsnd(gQueue, &message, bodySize, IPC_NOWAIT) != 0) std::abort();

  // As the command worker takes them: emergency messages first, then any.
  ExterAxisCmdMsg msg{};
  const QueueRead emergency = readQueueMessage(gQueue, msg, kMsgImmediate, IPC_NOWAIT);
  if (emergency == QueueRead::kMessage) {
    gDriver->runEmergency(msg);
  } else if (emergency == QueueRead::kFailed && readQueueMessage(gQueue, msg, 0, IPC_NOWAIT) == QueueRead::kMessage) {
    gDriver->runNormal(msg);
  }
  // Nothing may stay at the head of the queue.
  while (readQueueMessage(gQueue, msg, 0, IPC_NOWAIT) != QueueRead::kFailed) {
  }
}

void paramFile(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return;
  const ParamFile& file = kFiles[data[0] % 4];
  writeFile(file.path, data + 1, size - 1);
  gDriver->paramInit();
  writeFile(file.path, file.text, std::strlen(file.text));
}

// A fresh driver, status memory and semaphore for every input, and the one
// drive as made (a new pseudo-terminal pair and thread each input cost more
// than the input), so that a finding reproduces from its file alone.
void resetDriver() {
  delete gDriver;
  gDriver = nullptr;
  gDrive->reset();
  std::memset(gStatusMemory, 0, kStatusMemorySize);
  if (semctl(gSemaphore, 0, SETVAL, 1) != 0) std::abort();
  gDriver = new tramlet(("/dev/" + gDrive->slaveName()).c_str(), gKey);
  if (gDriver->paramInit() != 0) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (std::freopen("/dev/null", "w", stdout) == nullptr) std::abort();
  // The link objects the motion library makes, under the key of instance 1.
  std::filesystem::create_directories(kKeyPath);
  gKey = ftok(kKeyPath, kKeyId);
  gQueue = msgget(gKey, IPC_CREAT | 0666);
  const int shm = shmget(gKey, kStatusMemorySize, IPC_CREAT | 0666);
  gSemaphore = semget(gKey, 1, IPC_CREAT | 0666);
  if (gQueue < 0 || shm < 0 || gSemaphore < 0) std::abort();
  gStatusMemory = shmat(shm, nullptr, 0);
  if (gStatusMemory == reinterpret_cast<void*>(-1)) std::abort();
  writeDefaults();
  gDrive = new zelor::sim::SlideDriveSim();
  if (!gDrive->ok()) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const zelor::fuzz::InputSleeps sleeps;
  resetDriver();
  if (data[0] % 2 == 0) {
    queueMessage(data + 1, size - 1);
  } else {
    paramFile(data + 1, size - 1);
  }
  return 0;
}
