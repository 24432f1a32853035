// The PLC-runtime stand-in program, cycling in real time and reached by
// another process through its packet endpoint and its segment.
#include <signal.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "built_paths.h"
#include "lib/common/protocol/command_ids.h"
#include "lib/common/protocol/command_records.h"
#include "sim/plc_host/host_segment.h"
#include "sim/plc_host/packet_endpoint.h"
#include "tests/harness/process.h"

namespace zelor::sim {
namespace ZELOR_TEST_UNIT {

// Each test uses its own key: this one, or kKey+1 to kKey+5. That keeps one test's segment from
// meeting another's.
constexpr key_t kKey = 0x5A02;
constexpr const char* kSocket = "/tmp/plc_host.sock";
constexpr const char* kErrFile = "/tmp/plc_host.err";

bool exists(const char* path) {
  struct stat st;
  return stat(path, &st) == 0;
}

std::string readFile(const char* path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(PlcHostProgram, CyclesAnswersAndCleansUp) {
  // The same exec wrapper keeps the host as the child process while sending its stderr to
  // kErrFile, which the cycle count is parsed from later.
  zelor::test::ChildProcess host({"/bin/sh", "-c", "exec \"$0\" \"$@\" 2>" + std::string(kErrFile),
                                  zelor::test::built::kPlcHost, "--key", std::to_string(kKey), "--socket", kSocket,
                                  "--realtime"});
  const auto started = std::chrono::steady_clock::now();
  while (!exists(kSocket) && std::chrono::steady_clock::now() - started < std::chrono::seconds(20)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(exists(kSocket)) << readFile(kErrFile);

  // A zeroed KinematicsPose is sent as command 8 with length sizeof kp + 2. The reply must carry
  // the same length and the wire id of CommandId::PointForwardCal.
  KinematicsPose kp{};
  Packet request{};
  request.header[0] = request.header[1] = kPacketHeaderByte;
  request.length = sizeof kp + 2;
  request.cmdId = 8;
  std::memcpy(request.params, &kp, sizeof kp);
  Packet reply{};
  ASSERT_EQ(ExchangePacket(kSocket, request, reply), ExchangeResult::kReply);
  EXPECT_EQ(reply.cmdId, wireId(CommandId::PointForwardCal));
  ASSERT_EQ(reply.length, sizeof kp + 2);
  std::memcpy(&kp, reply.params, sizeof kp);
  EXPECT_EQ(kp.result, 0);
  EXPECT_GT(kp.position[0], 0.0f) << "the stretched arm lies along x";

  // A path where no endpoint listens gives kError, not kReply.
  EXPECT_EQ(ExchangePacket("/tmp/no-such.sock", request, reply), ExchangeResult::kError) << "no endpoint there";

  {
    HostSegment segment;
    std::string error;
    ASSERT_TRUE(segment.Attach(kKey, error)) << error;
    const AxesGroupRef& g = segment.records()->axesGroup;
    for (int j = 0; j < 4; ++j) {
      // At rest, each joint's commanded position equals its actual position.
      EXPECT_EQ(g.m_Joints[j].m_NewSetValues.m_Position, g.m_Joints[j].m_ActPosition)
          << "joint " << j + 1 << " at rest";
    }
  }

  // At least 1,000 cycles of 4 ms.
  std::this_thread::sleep_for(std::chrono::milliseconds(4500));
  const int status = host.stop(SIGTERM, zelor::test::kStopDeadline);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  const std::string err = readFile(kErrFile);
  std::smatch m;
  // Parses "cycles N overruns M" from stderr. 4500 ms of 4 ms cycles is about 1125, so the bound
  // of 1000 leaves room for startup.
  ASSERT_TRUE(std::regex_search(err, m, std::regex(R"(cycles (\d+) overruns (\d+))"))) << err;
  EXPECT_GE(std::stoull(m[1]), 1000u) << err;
  // After a clean exit the host has removed both its socket file and its segment, so Attach fails.
  EXPECT_FALSE(exists(kSocket)) << "socket removed";
  HostSegment gone;
  std::string error;
  EXPECT_FALSE(gone.Attach(kKey, error)) << "segment removed";
  unlink(kErrFile);
}

// A segment a killed host left under the key (no process attached) is taken
// over, so the next start works; one a running process holds keeps its key.
TEST(PlcHostProgram, AnAbandonedSegmentIsTakenOverAndAHeldOneIsNot) {
  constexpr key_t kLeft = kKey + 5;
  for (const bool held : {false, true}) {
    SCOPED_TRACE(held ? "held" : "abandoned");
    // IPC_EXCL makes this fail if a segment with that key already exists, so a leftover from an
    // earlier run stops the test here instead of being mistaken for the one made now.
    const int id = shmget(kLeft, 4096, IPC_CREAT | IPC_EXCL | 0600);
    ASSERT_NE(id, -1) << std::strerror(errno);
    // In the held case this process stays attached while the host starts. In the abandoned case
    // nothing is attached.
    void* holder = held ? shmat(id, nullptr, 0) : nullptr;
    const auto r = zelor::test::runProcess(
        {zelor::test::built::kPlcHost, "--key", std::to_string(kLeft), "--socket", kSocket, "--cycles", "20"});
    // A held segment makes the host fail with "File exists", and the test then detaches the
    // segment and removes it itself. An abandoned one is removed by the host, which runs its 20
    // cycles and removes its own new segment at exit.
    if (held) {
      EXPECT_NE(r.exitCode, 0) << r.err;
      EXPECT_NE(r.err.find("cannot create the host segment: File exists"), std::string::npos) << r.err;
      shmdt(holder);
      shmctl(id, IPC_RMID, nullptr);
    } else {
      EXPECT_EQ(r.exitCode, 0) << r.err;
      EXPECT_NE(r.err.find("removed the host segment an earlier host left"), std::string::npos) << r.err;
      EXPECT_NE(r.err.find("cycles 20 "), std::string::npos) << r.err;
      HostSegment gone;
      std::string error;
      EXPECT_FALSE(gone.Attach(kLeft, error)) << "the new segment is removed at the end";
    }
  }
}

TEST(PlcHostProgram, FreeRunWithTheProjectsSettings) {
  const auto r =
      zelor::test::runProcess({zelor::test::built::kPlcHost, "--key", std::to_string(kKey + 3), "--socket", kSocket,
                               "--project", "--cycles", "200", "--log-file", "/tmp/plc_host_kernel.log"},
                              {}, std::chrono::seconds(30));
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // Without --realtime the 200 cycles run freely, and the summary must report no overruns.
  EXPECT_NE(r.err.find("cycles 200 overruns 0"), std::string::npos) << r.err;
  EXPECT_FALSE(exists(kSocket));
  // --log-file sends the kernel's lines to this file, which must be non-empty.
  EXPECT_FALSE(readFile("/tmp/plc_host_kernel.log").empty()) << "the kernel's lines reach the file";
  unlink("/tmp/plc_host_kernel.log");
}

TEST(PlcHostProgram, MissingLibraryIsAStartError) {
  // A --vantrel library that cannot be loaded makes the host exit nonzero before it creates either
  // the socket or the segment under kKey+1.
  const auto r = zelor::test::runProcess({zelor::test::built::kPlcHost, "--key", std::to_string(kKey + 1), "--socket",
                                          kSocket, "--vantrel", "/tmp/no-such-libvantrel.so"},
                                         {}, std::chrono::seconds(20));
  EXPECT_NE(r.exitCode, 0);
  EXPECT_NE(r.err.find("cannot load /tmp/no-such-libvantrel.so"), std::string::npos) << r.err;
  EXPECT_FALSE(exists(kSocket));
  HostSegment none;
  std::string error;
  EXPECT_FALSE(none.Attach(kKey + 1, error));
}

TEST(PlcHostProgram, RefusesWhatIsNotOnePacket) {
  zelor::test::ChildProcess host(
      {zelor::test::built::kPlcHost, "--key", std::to_string(kKey + 2), "--socket", kSocket});
  const auto started = std::chrono::steady_clock::now();
  while (!exists(kSocket) && std::chrono::steady_clock::now() - started < std::chrono::seconds(20)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(exists(kSocket));
  // A raw SOCK_SEQPACKET client, bypassing ExchangePacket, sends 10 zero bytes, fewer than a
  // packet. The host answers with a single byte, kEndpointRefused.
  const int fd = socket(AF_UNIX, SOCK_SEQPACKET, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, kSocket);
  ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  const char shortRequest[10] = {};
  ASSERT_EQ(send(fd, shortRequest, sizeof shortRequest, 0), 10);
  unsigned char answer[8] = {};
  EXPECT_EQ(recv(fd, answer, sizeof answer, 0), 1);
  EXPECT_EQ(answer[0], kEndpointRefused);
  close(fd);
  // SIGINT must end the host with status 0 as well.
  const int status = host.stop(SIGINT, zelor::test::kStopDeadline);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// The simulated joints start where the option puts them and stay there while
// the drives are off; anything but four numbers is refused before the start.
TEST(PlcHostProgram, StartJointsOption) {
  // The bad values are three numbers, five numbers, a non-number, an empty field, nan, trailing
  // text, an out-of-range 1e999 and an empty string. Each must give exit code 2 and the message,
  // and no socket may be created.
  for (const char* bad : {"1,2,3", "1,2,3,4,5", "a,2,3,4", "1,,3,4", "nan,0,0,0", "1,2,3,4x", "1e999,0,0,0", ""}) {
    const auto r = zelor::test::runProcess(
        {zelor::test::built::kPlcHost, "--key", std::to_string(kKey + 4), "--socket", kSocket, "--start-joints", bad},
        {}, std::chrono::seconds(20));
    EXPECT_EQ(r.exitCode, 2) << bad;
    EXPECT_NE(r.err.find("bad --start-joints"), std::string::npos) << bad << ": " << r.err;
    EXPECT_FALSE(exists(kSocket)) << bad;
  }

  zelor::test::ChildProcess host({zelor::test::built::kPlcHost, "--key", std::to_string(kKey + 4), "--socket", kSocket,
                                  "--realtime", "--start-joints", "140,-90.5,-50,12"});
  const auto started = std::chrono::steady_clock::now();
  while (!exists(kSocket) && std::chrono::steady_clock::now() - started < std::chrono::seconds(20)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(exists(kSocket));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  {
    HostSegment segment;
    std::string error;
    ASSERT_TRUE(segment.Attach(kKey + 4, error)) << error;
    const AxesGroupRef& g = segment.records()->axesGroup;
    // 140, -90.5, -50 and 12 are exact in binary floating point, so EXPECT_EQ can compare them
    // exactly with what the host parsed and stored.
    const double expected[4] = {140.0, -90.5, -50.0, 12.0};
    for (int j = 0; j < 4; ++j) EXPECT_EQ(g.m_Joints[j].m_ActPosition, expected[j]) << "joint " << j + 1;
  }
  const int status = host.stop(SIGTERM, zelor::test::kStopDeadline);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace ZELOR_TEST_UNIT
}  // namespace zelor::sim
