// "init" in Debian's lua5.3: the start-up settings reach the request channel
// in order, the process id reaches the router segment, and the start-up runs
// once per process.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lib/common/transport/segment.h"
#include "install_paths.h"
#include "utils/json/json_project_reader.h"
#include "tests/plugin/support/fake_request_service.h"
#include "tests/plugin/support/lua_run.h"

namespace zelor::test {
namespace ZELOR_TEST_UNIT {

// Builds a path under the installed project directory. The plug-in reads its settings there, so
// writeFixture must run before runSrc0 starts the script.
std::string projectFile(const char* relative) { return std::string(paths::kProjectDir) + "/" + relative; }

// Gives one ratio setting as a def/min/max object. std::to_string writes 50 as "50.000000", which
// still reads as a JSON number.
std::string triple(double def) {
  return "{\"def\": " + std::to_string(def) + ", \"min\": 0, \"max\": 100}";
}

// The playback values written here come back in the expected packets below: 50, 40, 30, 60, 20 and
// 10 in id 83, and 5, 6 and 7 in id 87. The user and tool files each hold one enabled frame.
void writeFixture() {
  writeFile(projectFile("properties/ratio_default.json"),
            "{\"playback\": {\"joint_vel\": " + triple(50) + ", \"joint_acc\": " + triple(40) +
                ", \"joint_jerk\": " + triple(30) + ", \"coord_vel\": " + triple(60) + ", \"coord_acc\": " +
                triple(20) + ", \"coord_jerk\": " + triple(10) + ", \"arch_startHeight\": " + triple(5) +
                ", \"arch_endHeight\": " + triple(6) + ", \"arch_zLimit\": " + triple(7) + "}}");
  writeFile(projectFile("settings/coordinate/user.json"), "[{\"enable\": true, \"params\": [1, 2, 3, 4, 0, 0]}]");
  writeFile(projectFile("settings/coordinate/tool.json"), "[{\"enable\": true, \"params\": [0, 0, 10, 0, 0, 0]}]");
}

// Copies each float's four bytes in host order, so {50, 40} gives 8 bytes. The recorded parameters
// are then compared with these byte for byte.
std::vector<std::uint8_t> floats(std::initializer_list<float> values) {
  std::vector<std::uint8_t> out;
  for (float v : values) {
    std::uint8_t b[4];
    std::memcpy(b, &v, 4);
    out.insert(out.end(), b, b + 4);
  }
  return out;
}

// Puts a 4-byte index in front of the packed floats, so frame(0, {a, b, c, d}) is 20 bytes: the
// shape of the coordinate packets 250 and 251.
std::vector<std::uint8_t> frame(std::uint32_t index, std::initializer_list<float> values) {
  std::vector<std::uint8_t> out(4);
  std::memcpy(out.data(), &index, 4);
  const std::vector<std::uint8_t> rest = floats(values);
  out.insert(out.end(), rest.begin(), rest.end());
  return out;
}

// A sanitizer report can appear on stderr even when the exit code is 0, so both are checked.
void expectCleanEnd(const ProcessResult& r) {
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(r.err.find("Sanitizer"), std::string::npos) << r.err;
}

// The interpreter's own process id, as a script line.
constexpr const char* kWritePid = "io.write('pid ', io.open('/proc/self/stat'):read('n'), '\\n')\n";

TEST(PluginStartup, InitSendsTheStartupSettingsInOrderAndReportsThePid) {
  writeFixture();
  FakeRequestService fake;
  // Without this the left-space request (id 247, the first frame expected) would be answered with
  // no parameters.
  fake.setLeftSpace(10);
  // Semaphore 0 starts at 1. The same check at the end shows that init gave it back after its
  // requests.
  EXPECT_EQ(fake.semValue(0), 1);
  // Held open here, so the segment outlives the script.
  common::transport::Segment router(12);
  // Frame 0 as the project reader gives it (the library keeps frame 0 at the origin).
  JsonProjectReader reader;
  // The user and tool frames are read with the same reader the plug-in uses. Only their first four
  // parameters go into the expected frames 250 and 251.
  const float* user = reader.userCoord[0].params;
  const float* tool = reader.toolCoord[0].params;

  // Calls init(0) twice in one interpreter. Both calls must print true, and the frame count below
  // shows that only the first one sent anything.
  const ProcessResult r = runSrc0(std::string(kWritePid) +
                                  "io.write('first ', tostring(init(0)), '\\n')\n"
                                  "io.write('second ', tostring(init(0)), '\\n')\n");
  expectCleanEnd(r);
  EXPECT_NE(r.out.find("first true\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("second true\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(" ************** lua is Initialized , return **************"), std::string::npos);

  struct Expected {
    std::uint16_t id;
    std::uint8_t control;
    std::vector<std::uint8_t> params;
  };
  // Sets the order of the requests. Id 83 carries the three joint values and then coord_vel,
  // coord_acc and coord_jerk, each twice.
  const std::vector<Expected> expected = {
      {247, 0x00, {}},
      {51, 0x03, {0x00}},
      {83, 0x03, floats({50, 40, 30, 60, 60, 20, 20, 10, 10})},
      {87, 0x03, floats({5, 6, 7})},
      {250, 0x03, frame(0, {user[0], user[1], user[2], user[3]})},
      {251, 0x03, frame(0, {tool[0], tool[1], tool[2], tool[3]})},
  };
  // The index queries (id 246) run on their own timing and can fall anywhere in the sequence, so
  // they are dropped before the order is compared.
  const std::vector<SeenFrame> seen = fake.framesWithoutIndexQueries();
  // A second round of requests from the second init would double the count to twelve.
  ASSERT_EQ(seen.size(), expected.size()) << "the second init sends nothing";
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(seen[i].id(), expected[i].id) << i;
    EXPECT_EQ(seen[i].control(), expected[i].control) << i;
    EXPECT_EQ(seen[i].params(), expected[i].params) << i;
    EXPECT_EQ(seen[i].raw[0], 4) << "client 4";
  }

  // Segment 12, channel 6: the router frame [00 04][pid, little-endian].
  const std::size_t at = r.out.find("pid ");
  ASSERT_NE(at, std::string::npos) << r.out;
  // stoul reads the digits that follow "pid " and stops at the newline.
  const std::uint32_t pid = static_cast<std::uint32_t>(std::stoul(r.out.substr(at + 4)));
  std::vector<std::uint8_t> buffer(router.Conf().GetBlockBufSize());
  ASSERT_EQ(router.Read(6, buffer.data()), 6);
  // Built little-endian after the two fixed bytes. For example, pid 0x1234 gives 00 04 34 12 00
  // 00.
  const std::uint8_t expectedPid[6] = {0x00, 0x04, static_cast<std::uint8_t>(pid), static_cast<std::uint8_t>(pid >> 8),
                                       static_cast<std::uint8_t>(pid >> 16), static_cast<std::uint8_t>(pid >> 24)};
  EXPECT_EQ(std::memcmp(buffer.data(), expectedPid, 6), 0);

  EXPECT_EQ(fake.semValue(0), 1) << "the lock is free again";
  EXPECT_EQ(fake.semValue(9), 0) << "no reply is left waiting";
}

// Checks that 5 and -1 each print the failure line and false, and that no request reaches the
// fake.
TEST(PluginStartup, InitOutsideZeroToFourStartsNothing) {
  FakeRequestService fake;
  fake.setLeftSpace(10);
  for (const char* n : {"5", "-1"}) {
    const ProcessResult r = runSrc0(std::string("io.write(tostring(init(") + n + ")), '\\n')\n");
    expectCleanEnd(r);
    EXPECT_NE(r.out.find("Init plugin lua failed, pix:" + std::string(n) + "\nfalse\n"), std::string::npos) << r.out;
  }
  EXPECT_TRUE(fake.frames().empty());
  EXPECT_EQ(fake.semValue(0), 1);
  EXPECT_EQ(fake.semValue(9), 0);
}

TEST(PluginStartup, AStaleReplyIsClearedBeforeTheFirstRequest) {
  FakeRequestService fake;
  fake.setLeftSpace(10);
  // Makes the index query answer 77, so the printed value shows that the first request got its own
  // reply.
  fake.setCurrentIndex(77);
  // A reply semaphore left raised by an earlier script would hand its reply
  // to the first request.
  dsem_v(fake.semaphores(), 9);
  // Semaphore 9 is raised twice before the script starts. If init did not bring it back to 0
  // first, the query would take a stale reply and 77 would not be printed.
  dsem_v(fake.semaphores(), 9);
  const ProcessResult r = runSrc0("init(0)\nio.write(GetQueuedCmdCurrentIndex(), '\\n')\n");
  expectCleanEnd(r);
  EXPECT_NE(r.out.find("77\n"), std::string::npos) << r.out;
  EXPECT_EQ(fake.semValue(9), 0);
  EXPECT_EQ(fake.semValue(8), 1) << "raised once by the start";
}

}  // namespace ZELOR_TEST_UNIT
}  // namespace zelor::test
