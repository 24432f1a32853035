// The client sub-process in-process, with the real core and kernel cycling
// every 4 ms: the discovery responder on UDP 6000, the factory self-tests on
// the fake GPIO tree and pseudo-terminal serial ports, and the request memory
// served to a client that plays the service program.
#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/sem.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "lib/common/ipc/semlib.h"
#include "lib/common/protocol/command_ids.h"
#include "lib/common/protocol/packet.h"
#include "svr/quillon/subProcess/client/client_sub_process.h"
#include "tests/harness/private_dev.h"
#include "tests/harness/stdout_capture.h"
#include "tests/harness/wait_for.h"
#include "tests/svr/support/core_rig.h"

namespace ZELOR_TEST_UNIT {

using namespace std::chrono_literals;
using zelor::test::kEventDeadline;
using zelor::test::kStartUpDeadline;
using zelor::test::waitFor;
namespace ipc = zelor::common::ipc;
using Clock = std::chrono::steady_clock;

constexpr int kPort = 6000;
constexpr int kSlot = 2;
constexpr unsigned kLines[] = {0, 5, 9, 117, 118, 119, 120, 121, 122, 123, 124, 125, 126, 127,
                               133, 134, 135, 136, 137};

void writeFile(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Every line of the test tree; inputs read level.
void fakeGpioTree(const char* level) {
  for (unsigned n : kLines) {
    const std::string dir = "/sys/class/gpio/gpio" + std::to_string(n);
    mkdir(dir.c_str(), 0755);
    writeFile(dir + "/direction", "in");
    writeFile(dir + "/value", level);
    writeFile(dir + "/edge", "none");
  }
}

// The service programs: scripts that sleep until killed.
void installServicePrograms() {
  mkdir("/zelor/bin", 0755);
  for (const char* name : {"/zelor/bin/pelmar", "/zelor/bin/sarnex"}) {
    writeFile(name, "#!/bin/sh\nexec sleep 600\n");
    chmod(name, 0755);
  }
}

// Processes whose parent is this test and whose command is sleep.
int sleepingChildren() {
  int count = 0;
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return -1;
  while (dirent* e = readdir(proc)) {
    const int pid = std::atoi(e->d_name);
    if (pid <= 0) continue;
    const std::string stat = readFile("/proc/" + std::string(e->d_name) + "/stat");
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(stat.substr(close + 2));
    char state = 0;
    int ppid = 0;
    rest >> state >> ppid;
    if (ppid == getpid() && state != 'Z' && stat.find("(sleep)") != std::string::npos) ++count;
  }
  closedir(proc);
  return count;
}

// A request frame of a service program: packet AA AA, length field, id,
// control byte, parameters.
semlib_frame requestFrame(int client, std::uint16_t id, std::uint8_t control, std::vector<std::uint8_t> params) {
  semlib_frame f{};
  f.client = static_cast<std::uint8_t>(client);
  f.commandId = id;
  const auto field = static_cast<std::uint16_t>(params.size() + 2);
  f.length = static_cast<std::uint16_t>(field + 6);
  f.packet[0] = kPacketHeaderByte;
  f.packet[1] = kPacketHeaderByte;
  std::memcpy(&f.packet[2], &field, 2);
  std::memcpy(&f.packet[4], &id, 2);
  f.packet[6] = control;
  if (!params.empty()) std::memcpy(&f.packet[7], params.data(), params.size());
  return f;
}

semlib_frame factoryTest(int test, int argument, int client = kSlot) {
  return requestFrame(client, ClientSubProcess::kFactoryTestId, 0x01,
                      {static_cast<std::uint8_t>(test), static_cast<std::uint8_t>(argument)});
}

// The playing service program: lock 2, request 3, its own pair 2s / 2s + 1.
struct ServiceClient {
  int semid = -1;
  semlib_shm* shm = nullptr;

  bool take(int n, std::chrono::milliseconds timeout) const {
    return waitFor([&] { return dsem_p_nowait(semid, n) == 0; }, timeout, 1ms);
  }
  // Writes the request and frees the reply area; true when the reply came.
  bool send(const semlib_frame& f, std::chrono::milliseconds timeout = 15s, bool freeArea = true) const {
    if (!take(2, timeout)) return false;
    std::memcpy(&shm->request, &f, sizeof f);
    dsem_v(semid, 3);
    if (!freeArea) return true;
    dsem_v(semid, 2 * f.client);
    return take(2 * f.client + 1, timeout);
  }
  const semlib_frame& reply(int k) const {
    return *reinterpret_cast<const semlib_frame*>(reinterpret_cast<const std::uint8_t*>(shm) +
                                                  ipc::semlibReplyOffset(k));
  }
  // The reply's result word.
  int result(int k = kSlot) const {
    const semlib_frame& r = reply(k);
    return static_cast<std::int16_t>(r.packet[7] | r.packet[8] << 8);
  }
};

class ClientSubProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fakeGpioTree("1");
    installServicePrograms();
    rig_.registerCore();
    rig_.giveParameters();
    rig_.startCycling();
    client_.semid = init_semlib(&client_.shm);
    // Values another user of the memory keeps at 2400-2407.
    std::memcpy(reinterpret_cast<std::uint8_t*>(client_.shm) + 2400, kPlanted, sizeof kPlanted);
    SubProcessParam param;
    param.broadcast_port = kPort;
    param.broadcast_chkmsg = "WhoisZelorW7";
    param.broadcast_msg = "zelorW7";
    rig_.factory().start(ISubProcess::CLIENT, &param);
    ASSERT_NE(rig_.factory().getInterface(ISubProcess::CLIENT), nullptr);
    ASSERT_EQ(rig_.factory().getInterface(ISubProcess::CLIENT)->status(), ISubProcess::kRunning);
    // The one unit start() left on the reply semaphores of slots 2 and 3.
    ASSERT_TRUE(client_.take(5, kEventDeadline));
    ASSERT_TRUE(client_.take(7, kEventDeadline));
  }
  void TearDown() override {
    rig_.factory().stop(ISubProcess::CLIENT);
    EXPECT_EQ(std::memcmp(reinterpret_cast<std::uint8_t*>(client_.shm) + 2400, kPlanted, sizeof kPlanted), 0);
  }

  static constexpr std::uint8_t kPlanted[8] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
  zelor::test::CoreRig rig_;
  ServiceClient client_;
};

// A datagram to the responder; the answer, empty when none came in time.
std::string ask(const std::string& datagram, std::chrono::milliseconds wait) {
  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(kPort);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const timeval timeout{0, 100000};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  std::string answer;
  const auto until = Clock::now() + wait;
  // The responder may still be binding: the question is asked again.
  while (answer.empty() && Clock::now() < until) {
    sendto(fd, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    char buffer[64];
    const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n > 0) answer.assign(buffer, static_cast<std::size_t>(n));
  }
  close(fd);
  return answer;
}

TEST_F(ClientSubProcessTest, TheDiscoveryQuestionAnywhereInADatagramIsAnswered) {
  EXPECT_EQ(ask("xxWhoisZelorW7yy", kStartUpDeadline), std::string("zelorW7\0", 8));
  EXPECT_EQ(ask("whoiszelorw7", 1500ms), "");
  // A full datagram without the question, and nothing to end its text.
  EXPECT_EQ(ask(std::string(100, 'W'), 1500ms), "");
  EXPECT_EQ(ask(std::string(99, 'x') + "WhoisZelorW7", 1500ms), "") << "only the first 100 bytes count";
  EXPECT_EQ(ask(std::string(88, 'x') + "WhoisZelorW7", kEventDeadline), std::string("zelorW7\0", 8));
}

TEST_F(ClientSubProcessTest, AnUnknownTestIsAnsweredWithAChecksummedFailure) {
  ASSERT_TRUE(client_.send(factoryTest(9, 0)));
  const semlib_frame& r = client_.reply(kSlot);
  EXPECT_EQ(ipc::semlibReplyOffset(kSlot), 4484u);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.length, 10);
  const std::uint8_t want[10] = {0xAA, 0xAA, 0x06, 0x00, 0xDE, 0x00, 0x01, 0xFF, 0xFF, 0x23};
  EXPECT_EQ(std::memcmp(r.packet, want, sizeof want), 0);
}

TEST_F(ClientSubProcessTest, IoTestsCompareTheLinesWithTheirLevel) {
  ASSERT_TRUE(client_.send(factoryTest(3, 1)));
  EXPECT_EQ(client_.result(), 0);
  EXPECT_EQ(readFile("/sys/class/gpio/gpio120/value"), "1");
  ASSERT_TRUE(client_.send(factoryTest(4, 1)));
  EXPECT_EQ(client_.result(), 0);
  EXPECT_EQ(readFile("/sys/class/gpio/gpio120/value"), "0");

  writeFile("/sys/class/gpio/gpio126/value", "0");
  ASSERT_TRUE(client_.send(factoryTest(3, 0)));
  EXPECT_EQ(client_.result(), 1 << 1);
  ASSERT_TRUE(client_.send(factoryTest(4, 0)));
  EXPECT_EQ(client_.result(), 0xFF & ~(1 << 1));

  writeFile("/sys/class/gpio/gpio5/value", "0");
  ASSERT_TRUE(client_.send(factoryTest(5, 1)));
  EXPECT_EQ(client_.result(), 1);
}

TEST_F(ClientSubProcessTest, UsbTestCountsTheWholeDisks) {
  int hard = 0;
  int usb = 0;
  std::istringstream list(readFile("/proc/partitions"));
  std::string line;
  while (std::getline(list, line)) {
    std::istringstream fields(line);
    std::string major, minor, blocks, name;
    if (!(fields >> major >> minor >> blocks >> name) || name.rfind("sd", 0) != 0) continue;
    const std::string removable = readFile("/sys/block/" + name + "/removable");
    if (removable.rfind('0', 0) == 0) ++hard;
    if (removable.rfind('1', 0) == 0) ++usb;
  }
  ASSERT_TRUE(client_.send(factoryTest(6, 0)));
  EXPECT_EQ(client_.result(), hard | usb << 8);
}

TEST_F(ClientSubProcessTest, OtherPacketsGoToTheCore) {
  constexpr std::uint16_t kQueueIndexId = wireId(CommandId::QueuedCmdCurrentIndex);
  ASSERT_TRUE(client_.send(requestFrame(kSlot, kQueueIndexId, 0x00, {})));
  const semlib_frame& r = client_.reply(kSlot);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.packet[0], 0xAA);
  std::uint16_t id = 0;
  std::memcpy(&id, &r.packet[4], 2);
  EXPECT_EQ(id, kQueueIndexId);
  // A length the core cannot take: failure, and the core is not asked.
  semlib_frame tooLong = requestFrame(kSlot, kQueueIndexId, 0x00, {});
  tooLong.length = 2058;
  ASSERT_TRUE(client_.send(tooLong));
  EXPECT_EQ(client_.reply(kSlot).status, 1);
}

TEST_F(ClientSubProcessTest, APacketThatDisagreesWithItsFrameIsRefusedAtOnce) {
  // The core would wait 2 s for a reply to the frame's id, which the kernel
  // never sends to another, holding every other request meanwhile.
  constexpr std::uint16_t kQueueIndexId = wireId(CommandId::QueuedCmdCurrentIndex);
  struct Row {
    const char* name;
    int at;
    std::uint8_t value;
  };
  const Row rows[] = {
      {"packet id other than the frame's", 4, 247},
      {"length field other than the frame's", 2, 3},
      {"packet header not 0xAA 0xAA", 1, 0xAB},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    semlib_frame f = requestFrame(kSlot, kQueueIndexId, 0x00, {});
    f.packet[row.at] = row.value;
    const auto sent = Clock::now();
    ASSERT_TRUE(client_.send(f));
    EXPECT_EQ(client_.reply(kSlot).status, 1);
    EXPECT_LT(Clock::now() - sent, 1500ms);
  }
  // The road still serves the core afterwards.
  ASSERT_TRUE(client_.send(requestFrame(kSlot, kQueueIndexId, 0x00, {})));
  EXPECT_EQ(client_.reply(kSlot).status, 0);
}

TEST_F(ClientSubProcessTest, AFrameOfNoClientIsDroppedAndTheNextIsServed) {
  // Client 1's semaphores are the road's own lock and request pair: its frame
  // is dropped like one of no client, and its reply area stays untouched.
  semlib_frame& areaOfClient1 = const_cast<semlib_frame&>(client_.reply(1));
  std::memset(&areaOfClient1, 0x5A, sizeof areaOfClient1);
  for (const int client : {9, 0, 1}) {
    SCOPED_TRACE(client);
    ASSERT_TRUE(client_.send(factoryTest(9, 0, client), kEventDeadline, false));
    ASSERT_TRUE(client_.send(factoryTest(9, 0)));
    EXPECT_EQ(client_.reply(kSlot).length, 10);
  }
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(&areaOfClient1);
  EXPECT_TRUE(std::all_of(bytes, bytes + sizeof areaOfClient1, [](std::uint8_t b) { return b == 0x5A; }));
  EXPECT_EQ(semctl(client_.semid, 3, GETVAL), 0) << "the request was raised again";
}

TEST_F(ClientSubProcessTest, AClientThatNeverFreesItsAreaHoldsTheServiceTwoSecondsAtMost) {
  ASSERT_TRUE(client_.send(factoryTest(9, 0), kEventDeadline, false));
  // The service waits on semaphore 4; the next request is taken after it gave up.
  const auto sent = Clock::now();
  ASSERT_TRUE(client_.take(2, kEventDeadline));
  const auto took = Clock::now() - sent;
  dsem_v(client_.semid, 2);
  EXPECT_LT(took, 5s);
  ASSERT_TRUE(client_.send(factoryTest(9, 0)));
  EXPECT_EQ(client_.result(), -1);

  // Waiting again, and stopped meanwhile: the stop does not wait out the client.
  ASSERT_TRUE(client_.send(factoryTest(9, 0), kEventDeadline, false));
  ASSERT_TRUE(waitFor([&] { return semctl(client_.semid, 3, GETVAL) == 0; }, kEventDeadline));
  const auto stopAt = Clock::now();
  rig_.factory().stop(ISubProcess::CLIENT);
  EXPECT_LT(Clock::now() - stopAt, 3s);
}

TEST_F(ClientSubProcessTest, StopEndsBothServicePrograms) {
  ASSERT_TRUE(waitFor([] { return sleepingChildren() == 2; }, kStartUpDeadline)) << sleepingChildren();
  rig_.factory().stop(ISubProcess::CLIENT);
  EXPECT_EQ(sleepingChildren(), 0);
  EXPECT_EQ(rig_.factory().getInterface(ISubProcess::CLIENT)->status(), ISubProcess::kNotRunning);
}

// The tests that wait as long as their hardware would: one case each.

TEST_F(ClientSubProcessTest, SerialTestFindsTheTextOnBothPorts) {
  std::string why;
  ASSERT_TRUE(zelor::test::privateDev(why)) << why << ": " << std::strerror(errno);
  zelor::test::SerialCable two("/dev/ttymxc2");
  zelor::test::SerialCable three("/dev/ttymxc3");
  ASSERT_TRUE(two.ready() && three.ready());
  std::atomic<bool> sending{true};
  std::thread far([&] {
    while (sending) {
      for (int fd : {two.master(), three.master()}) (void)!write(fd, "..Torvix..", 10);
      std::this_thread::sleep_for(50ms);
    }
  });
  const bool replied = client_.send(factoryTest(1, 1));
  sending = false;
  far.join();
  ASSERT_TRUE(replied);
  EXPECT_EQ(client_.result(), 0);
}

TEST_F(ClientSubProcessTest, SerialTestMarksSilentAndMissingPorts) {
  std::string why;
  ASSERT_TRUE(zelor::test::privateDev(why)) << why << ": " << std::strerror(errno);
  zelor::test::SerialCable two("/dev/ttymxc2");
  zelor::test::SerialCable three("/dev/ttymxc3");
  ASSERT_TRUE(two.ready() && three.ready());
  const auto start = Clock::now();
  ASSERT_TRUE(client_.send(factoryTest(1, 1)));
  EXPECT_EQ(client_.result(), 3);
  EXPECT_GE(Clock::now() - start, 4900ms);
  // A port that keeps talking without the text fills no more than the buffer.
  three.close();
  ASSERT_TRUE(client_.send(factoryTest(1, 0)));
  EXPECT_EQ(client_.result(), 2) << "ttymxc3 has no far end";
  char sent[64] = {};
  EXPECT_GT(read(two.master(), sent, sizeof sent - 1), 0);
  EXPECT_NE(std::string(sent).find("Torvix"), std::string::npos);
}

TEST_F(ClientSubProcessTest, Rs485TestTurnsTheDirectionLine) {
  std::string why;
  ASSERT_TRUE(zelor::test::privateDev(why)) << why << ": " << std::strerror(errno);
  zelor::test::SerialCable one("/dev/ttymxc1");
  ASSERT_TRUE(one.ready());
  ASSERT_TRUE(client_.send(factoryTest(2, 0)));
  EXPECT_EQ(client_.result(), 0);
  EXPECT_EQ(readFile("/sys/class/gpio/gpio9/value"), "1");
  EXPECT_EQ(readFile("/sys/class/gpio/gpio9/direction"), "out");
  ASSERT_TRUE(client_.send(factoryTest(2, 1)));
  EXPECT_EQ(client_.result(), 1) << "nothing came";
  EXPECT_EQ(readFile("/sys/class/gpio/gpio9/value"), "0");
}

TEST_F(ClientSubProcessTest, CanTestFailsWithoutTheInterfaceAndConfiguresOnce) {
  ASSERT_TRUE(client_.send(factoryTest(7, 0)));
  EXPECT_NE(client_.result(), 0);
  ASSERT_TRUE(client_.send(factoryTest(7, 1)));
  EXPECT_NE(client_.result(), 0);
  const std::string log = readFile(std::getenv("ZELOR_HOST_TOOLS_LOG") ? std::getenv("ZELOR_HOST_TOOLS_LOG") : "");
  std::size_t lines = 0;
  for (std::size_t at = 0; (at = log.find("link set can0 up type can bitrate 125000", at)) != std::string::npos; ++at)
    ++lines;
  EXPECT_EQ(lines, 1u) << log;
}

TEST_F(ClientSubProcessTest, NetTestLoopsOutputsBackToInputs) {
  // Without the plug the inputs stay 0: the round that writes 1 differs.
  ASSERT_TRUE(client_.send(factoryTest(8, 0)));
  EXPECT_EQ(client_.result(), 4);
  rig_.setLoopBack(true);
  ASSERT_TRUE(client_.send(factoryTest(8, 0)));
  EXPECT_EQ(client_.result(), 0);
}

}  // namespace ZELOR_TEST_UNIT
