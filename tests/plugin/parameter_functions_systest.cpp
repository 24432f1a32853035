// Motion parameter functions in Debian's lua5.3 against the fake request
// service, and the remembered settings in-process.
#include <sys/ipc.h>
#include <sys/shm.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <lua.hpp>

#include "install_paths.h"
#include "lib/common/ipc/payload_request.h"
#include "lib/common/protocol/command_ids.h"
#include "plugin/plugin_lua.h"
#include "tests/plugin/support/fake_request_service.h"
#include "tests/plugin/support/lua_run.h"

extern "C" int luaopen_libquillonPlugin(lua_State* L);

namespace zelor::test {
namespace ZELOR_TEST_UNIT {

// Packs the floats back to back, four bytes each in the host's byte order, so floats({5, 6, 7})
// gives 12 bytes.
std::vector<std::uint8_t> floats(std::initializer_list<float> values) {
  std::vector<std::uint8_t> out;
  for (float v : values) {
    std::uint8_t b[4];
    std::memcpy(b, &v, 4);
    out.insert(out.end(), b, b + 4);
  }
  return out;
}

// The ratios the fake reports for the id-83 read.
const std::initializer_list<float> kRatios = {10, 20, 30, 40, 50, 60, 70, 80, 90};

// Calls each line's function under pcall; prints "label ok|err <text> <results>".
constexpr const char* kTry =
    "local function try(label, f, ...)\n"
    "  local r = table.pack(pcall(f, ...))\n"
    "  io.write('#', label, ' ', r[1] and 'ok' or 'err', ' ', tostring(r[2]), ' ', r.n - 1, '\\n')\n"
    "end\n";

// What case i of a try() script printed: the output between the lines
// labelled i - 1 and i.
std::string printedBy(const std::string& out, std::size_t i) {
  // The search includes the space after the number, so the label "#1 " cannot match "#10 ".
  const std::size_t at = out.find("#" + std::to_string(i) + " ");
  if (at == std::string::npos) return "";
  std::size_t from = 0;
  // For i = 3 the text runs from the newline that ends the "#2" line up to "#3", leading newline
  // included. For i = 0 it starts at the beginning of the output, and it is empty if either label
  // is missing or they are out of order.
  if (i > 0) {
    const std::size_t previous = out.find("#" + std::to_string(i - 1) + " ");
    if (previous == std::string::npos || previous > at) return "";
    from = out.find('\n', previous);
  }
  return out.substr(from, at - from);
}

void expectCleanEnd(const ProcessResult& r) {
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  // A zero exit code alone would miss sanitizer reports, which appear only on stderr.
  EXPECT_EQ(r.err.find("Sanitizer"), std::string::npos) << r.err;
}

// Each case's call is printed after its own label, so its return value can be read back; the fake
// reports the nine ratios of kRatios, and each write of id 83 must carry all nine with only the
// case's field changed. Fractions are cut off, so Speed(50.9) sends 50 and Speed(100.9) sends 100.
TEST(PluginParameters, EachRatioFunctionChangesOnlyItsField) {
  FakeRequestService fake;
  fake.setLeftSpace(50);
  fake.setReply(83, floats(kRatios));
  struct Case {
    const char* call;
    int field;
    float value;
  };
  const Case cases[] = {{"Speed(50.9)", 0, 50}, {"Accel(35.5)", 1, 35.5f}, {"Jerk(1)", 2, 1},
                        {"SpeedS(100)", 3, 100}, {"SpeedR(42)", 4, 42},   {"AccelS(43)", 5, 43},
                        {"AccelR(44)", 6, 44},   {"JerkS(45)", 7, 45},    {"JerkR(46)", 8, 46},
                        {"Speed(100.9)", 0, 100}};
  std::string script = kTry;
  for (const Case& c : cases) script += "io.write('#', '" + std::string(c.call) + "', ' ', " + c.call + ", '\\n')\n";
  const ProcessResult r = runSrc0(script);
  expectCleanEnd(r);

  std::vector<std::vector<std::uint8_t>> writes;
  // Only frames of id 83 with control 0x03 count, so the reads of id 83 are left out and writes[i]
  // lines up with cases[i].
  for (const SeenFrame& f : fake.frames())
    if (f.id() == 83 && f.control() == 0x03) writes.push_back(f.params());
  ASSERT_EQ(writes.size(), std::size(cases)) << r.out;
  std::uint64_t index = 0;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    std::vector<float> expected(kRatios);
    expected[cases[i].field] = cases[i].value;
    std::vector<float> sent(9);
    // Copies 36 bytes, nine floats, without checking the frame's length. The ASSERT on the count
    // only guarantees there is one write per case.
    std::memcpy(sent.data(), writes[i].data(), 36);
    EXPECT_EQ(sent, expected) << cases[i].call;
    const std::uint64_t returned = std::stoull(line(r.out, cases[i].call));
    // The returned queue index must grow strictly from one call to the next.
    EXPECT_GT(returned, index) << cases[i].call << ": the fake's queue index";
    index = returned;
  }
}

// Arch entries 0..3 configured, 4 not.
void writeArchTable() {
  std::string entries;
  // Writes five entries, where only the last has enable false, so Arch(4) reaches an entry that
  // exists but is off, while Arch(10) has no entry at all.
  for (int i = 0; i < 5; ++i)
    entries += std::string(i ? "," : "") + "{\"enable\": " + (i < 4 ? "true" : "false") +
               ", \"params\": {\"startHeight\": 1, \"endHeight\": 2, \"zLimit\": 3}}";
  writeFile(std::string(paths::kProjectDir) + "/settings/playback/arch.json", "[" + entries + "]");
}

TEST(PluginParameters, ArgumentAndRangeChecks) {
  writeArchTable();
  FakeRequestService fake;
  fake.setLeftSpace(50);
  fake.setReply(83, floats(kRatios));
  fake.setReply(82, floats({5, 6, 7}));
  struct Case {
    const char* call;
    const char* result;  // what pcall gave: "ok <first result> <count>" or the error text
    int code;            // alarm written, 0 for none
  };
  const std::string speedRange = "\"Ratio parameter of Speed instruction out of range [1, 100]\"\n";
  const std::string accelRange = "\"Ratio parameter of Accel instruction out of range [1, 100]\"\n";
  // A null result means the call must fail with the alarm prefix. The code column records the
  // alarm the same call writes; AlarmCodesOfRefusedArguments checks some of these, for example
  // 33793 is 0x8401 and is written low byte first as 01 84.
  const Case cases[] = {
      {"Speed, 0.5", nullptr, 33793},  {"Speed, 0/0", nullptr, 33793},  {"Speed, 1e300", nullptr, 33793},
      {"Accel, 100.5", nullptr, 34049}, {"Accel, 0.99", nullptr, 34049}, {"Accel, 0/0", nullptr, 34049},
      {"Speed, 'x'", nullptr, 33792},  {"SpeedFactor, 256", nullptr, 32769}, {"SpeedFactor, 1.5", nullptr, 32768},
      {"CP, -1", nullptr, 33025},      {"CP, 101", nullptr, 33025},     {"CP, 5.5", nullptr, 33024},
      {"Arch, 10", nullptr, 33281},    {"Arch, 4", nullptr, 33282},     {"LimZ, 150", nullptr, 33537},
      {"LimZ, 0/0", nullptr, 33537},   {"AccelE, 'a'", nullptr, 34048}, {"SpeedE, 1/0", nullptr, 33792},
      {"ECP, 2", "ok nil 0", 0},       {"ECPSet, {coordinate = {1, 2, 3}}", "ok nil 0", 0},
      {"ECPSet, {coordinate = {1, 2, 0/0, 4}}", "ok nil 0", 0},
      {"ECPSet, {coordinate = 5}", "ok nil 0", 0},
      {"ECPSet, {coordinate = true}", "ok nil 0", 0},
      {"ECPSet, {coordinate = 'abc'}", "ok nil 0", 0},
      {"LoadSet, 1", "ok nil 0", 0},   {"LoadSet, 1, 1/0", "ok nil 0", 0},
      {"SetExicitCmd, 1, 2, 3, 4, 5", "ok nil 0", 0},
  };
  std::string script = kTry;
  // The labels are the case indexes, which printedBy and line() look up later.
  for (std::size_t i = 0; i < std::size(cases); ++i)
    script += "try('" + std::to_string(i) + "', " + cases[i].call + ")\n";
  const ProcessResult r = runSrc0(script);
  expectCleanEnd(r);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const std::string got = line(r.out, std::to_string(i));
    if (cases[i].result != nullptr) {
      EXPECT_EQ(got, cases[i].result) << cases[i].call;
    } else {
      // rfind at position 0 checks that the text starts with the prefix.
      EXPECT_EQ(got.rfind("err Error alarm :", 0), 0u) << cases[i].call << ": " << got;
    }
  }
  // Each refused coordinate takes the function's own parse-error road.
  for (std::size_t i = 0; i < std::size(cases); ++i)
    if (std::string(cases[i].call).rfind("ECPSet", 0) == 0) {
      // The parse-error text is printed before the case's own "#i" line, so it is searched only in
      // the stretch belonging to that case.
      EXPECT_NE(printedBy(r.out, i).find("plugin_ecpset: parse error"), std::string::npos) << cases[i].call;
    }
  EXPECT_NE(r.out.find("err Error alarm :" + speedRange), std::string::npos);
  EXPECT_NE(r.out.find("err Error alarm :" + accelRange), std::string::npos);
  EXPECT_NE(r.out.find("LoadSwitch input params numbers < 2.\n"), std::string::npos);
  // Nothing was sent but the reads and the option parser's transition (sent
  // before the range checks); no write of 83, 87, 82, 52, 24, 25, 208, 103, 225.
  for (const SeenFrame& f : fake.frames())
    if (f.id() != 51) {
      // Bit 0x01 of the control marks a write. Frames of id 51 are the only ones allowed to carry
      // it.
      EXPECT_EQ(f.control() & 0x01, 0) << "a write of id " << f.id() << " after a refused check";
    }
}

TEST(PluginParameters, AlarmCodesOfRefusedArguments) {
  FakeRequestService fake;
  fake.setLeftSpace(50);
  struct Case {
    const char* call;
    std::uint8_t code[4];
  };
  const Case cases[] = {{"Speed(0.5)", {0x01, 0x84, 0, 0}}, {"SpeedFactor(1.5)", {0x00, 0x80, 0, 0}},
                        {"Arch(10)", {0x01, 0x82, 0, 0}}};
  // A single fake serves every case, so each run must overwrite the four code bytes left by the
  // one before.
  for (const Case& c : cases) {
    const ProcessResult r = runSrc0(std::string("pcall(function() ") + c.call + " end)\n");
    expectCleanEnd(r);
    EXPECT_EQ(fake.memory()->alarmFlag, 1) << c.call;
    EXPECT_EQ(std::memcmp(fake.memory()->alarmCode, c.code, 4), 0) << c.call;
  }
}

TEST(PluginParameters, OtherSettingsAreQueuedWithTheirValues) {
  FakeRequestService fake;
  fake.setLeftSpace(50);
  fake.setReply(82, floats({5, 6, 7}));
  struct Case {
    const char* call;
    std::uint16_t id;
    std::vector<std::uint8_t> params;
  };
  // The expected SpeedE frame is 12 bytes: 9 as a little-endian four-byte integer, the float 0.5,
  // then four zero bytes.
  const float half = 0.5f;
  std::vector<std::uint8_t> speedE = {9, 0, 0, 0};
  const auto* h = reinterpret_cast<const std::uint8_t*>(&half);
  speedE.insert(speedE.end(), h, h + 4);
  speedE.insert(speedE.end(), 4, 0);
  // Single-byte settings keep only the low byte of their argument, so 257 sends 1, 256 sends 0 and
  // 258 sends 2. LimZ(50) replaces the middle value of the {5, 6, 7} the fake reports and keeps
  // the other two.
  const Case cases[] = {
      {"SpeedFactor(257)", 52, {1}},
      {"CP(0)", 51, {0}},
      {"CP(100)", 51, {100}},
      {"LimZ(50)", 82, floats({5, 50, 7})},
      {"ECP(256)", 24, {0}},
      {"ECPSet({coordinate = {1, 2, 3, 4}})", 25, floats({1, 2, 3, 4})},
      {"SetExicitCmd(1, 2, 3, 4, 5, 6)", 103, floats({1, 2, 3, 4, 5, 6})},
      {"SetExicitCmdZ(1, 2, 3)", 104, floats({1, 2, 3})},
      {"SetExcitMode(258)", 206, {2}},
      {"LoadSwitch(1)", 207, {1}},
      {"SpeedE(50)", 225, speedE},
  };
  for (const Case& c : cases) {
    // Only frames added by this run are searched. The last matching write wins, so an earlier read
    // or write of the same id does not count.
    const std::size_t before = fake.frames().size();
    const ProcessResult r = runSrc0(std::string(c.call) + "\n");
    expectCleanEnd(r);
    const std::vector<SeenFrame> frames = fake.frames();
    const SeenFrame* write = nullptr;
    for (std::size_t i = before; i < frames.size(); ++i)
      if (frames[i].id() == c.id && (frames[i].control() & 0x01) != 0) write = &frames[i];
    ASSERT_NE(write, nullptr) << c.call;
    EXPECT_EQ(write->params(), c.params) << c.call;
    // The command wired as ExterAxisCmd is expected with control 0x01, and every other id here
    // with 0x03.
    EXPECT_EQ(write->control(), c.id == wireId(CommandId::ExterAxisCmd) ? 0x01 : 0x03) << c.call;
  }
  // Two little-endian doubles: 1.5 is 0x3FF8000000000000 and 2 is 0x4000000000000000.
  const std::vector<std::uint8_t> loadSet = {0, 0, 0, 0, 0, 0, 0xF8, 0x3F, 0, 0, 0, 0, 0, 0, 0, 0x40};
  runSrc0("LoadSet(1.5, 2)\n");
  // Only the last frame is checked, and this run's exit code is not.
  EXPECT_EQ(fake.frames().back().params(), loadSet);
}

TEST(PluginParameters, ASlideAxisThatIsNotReadyRaisesItsAlarm) {
  FakeRequestService fake;
  // Unlike the other tests, this one sets no left space; the reply to id 225 alone must make
  // SpeedE fail.
  std::vector<std::uint8_t> refused = {7, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
  fake.setReply(225, refused);
  const ProcessResult r = runSrc0(std::string(kTry) + "try('e', SpeedE, 50)\n");
  expectCleanEnd(r);
  EXPECT_EQ(line(r.out, "e"), "err Error alarm :\"Exter axis status is not ready\"");
}

TEST(PluginParameters, SyncWaitsForTheQueuedIndex) {
  FakeRequestService fake;
  fake.setLeftSpace(50);
  // Each call must block for at least the 800 ms set here before it prints, and must be seen to
  // send id 246 at least once. Both the string option form and the table option form are tried.
  fake.followIssuedIndex(800ms);
  for (const char* call : {"CP(50, 'SYNC=1')", "LoadSwitch(1, {SYNC = 1})"}) {
    const auto start = Clock::now();
    const ProcessResult r = runSrc0(std::string("io.write('index ', ") + call + ", '\\n')\n");
    expectCleanEnd(r);
    EXPECT_GE(Clock::now() - start, 800ms) << call;
    EXPECT_NE(r.out.find("index "), std::string::npos) << r.out;
    EXPECT_GE(fake.count(246), 1u) << call;
  }
}

// In-process: what later moves start from.
TEST(PluginParameters, SpeedAccelAndTheirCartesianTwinsAreRemembered) {
  FakeRequestService fake;
  fake.setLeftSpace(50);
  fake.setReply(83, floats(kRatios));
  lua_State* L = luaL_newstate();
  luaL_openlibs(L);
  // The opener leaves the module table on the stack, and lua_setglobal names it plugin.
  luaopen_libquillonPlugin(L);
  lua_setglobal(L, "plugin");
  pluginLua& plugin = pluginLua::instance();
  // All nine fields start at 1, so any field a call does not touch stays visibly at 1.
  plugin.m_params.ptpcommon = {1, 1, 1, 1, 1, 1, 1, 1, 1};
  ASSERT_EQ(luaL_dostring(L, "plugin.Speed(31) plugin.Accel(32) plugin.SpeedS(33) plugin.AccelS(34)\n"
                             "plugin.Jerk(35) plugin.SpeedR(36) plugin.AccelR(37) plugin.JerkS(38) plugin.JerkR(39)\n"
                             "pcall(plugin.Speed, 0)\n"),
            LUA_OK)
      << lua_tostring(L, -1);
  lua_close(L);
  // The copy is taken after lua_close, so it shows what the singleton kept after the state was
  // gone.
  const ParamTempValue copy = plugin.m_params;
  // Reads nine floats in a row from velocityRatio, which depends on the nine ratio fields lying
  // next to each other. Only Speed, Accel, SpeedS and AccelS are kept, and the refused Speed(0)
  // leaves 31 in place.
  const float* r = &copy.ptpcommon.velocityRatio;
  EXPECT_EQ(std::vector<float>(r, r + 9), (std::vector<float>{31, 32, 1, 33, 1, 34, 1, 1, 1}));
}

TEST(PluginParameters, PayloadAndServoRequestsWaitForTheQueueAndLeaveNoAttachment) {
  FakeRequestService fake;
  fake.setAllDone(false);
  const key_t key = ftok(common::ipc::kPayloadKeyPath, common::ipc::kPayloadKeyId);
  // The test attaches its own copy of the segment, so it can read the request and the flag byte at
  // offset 4 directly.
  const int shmid = shmget(key, common::ipc::kPayloadMemoryBytes, IPC_CREAT | 0666);
  ASSERT_NE(shmid, -1);
  auto* memory = static_cast<std::uint8_t*>(shmat(shmid, nullptr, 0));
  ASSERT_NE(memory, reinterpret_cast<std::uint8_t*>(-1));
  // Copies the whole request out of shared memory on each call.
  auto request = [&] { return *reinterpret_cast<common::ipc::PayloadRequest*>(memory); };
  auto attachments = [&] {
    shmid_ds info{};
    shmctl(shmid, IPC_STAT, &info);
    return info.shm_nattch;
  };

  // Holds the fake's all-done state false until id 27 has been seen three times. The flag must
  // still be 0 at that point, which shows the request is posted only after the queue drains.
  std::thread done([&] {
    waitUntil([&] { return fake.count(27) >= 3; }, kStartUpDeadline);
    EXPECT_EQ(memory[4], 0) << "the flag waits for the queue";
    fake.setAllDone(true);
  });
  ProcessResult r = runSrc0("SetPayload(500)\n");
  done.join();
  expectCleanEnd(r);
  EXPECT_EQ(memory[4], 1);
  // The payload argument arrives divided by 1000, so 500 becomes 0.5.
  EXPECT_FLOAT_EQ(request().payload, 0.5f);
  EXPECT_EQ(request().inertiaX, 0.0f);
  EXPECT_EQ(request().inertiaY, 0.0f);

  // Clears the flag so the next request finds the memory free.
  memory[4] = 0;
  r = runSrc0("SetPayload(500, {1, 'a'})\n");
  expectCleanEnd(r);
  // The non-number 'a' leaves inertiaY at 0 while the 1 is taken.
  EXPECT_FLOAT_EQ(request().inertiaX, 1.0f);
  EXPECT_EQ(request().inertiaY, 0.0f);

  memory[4] = 0;
  r = runSrc0("SetServoParam(3)\n");
  expectCleanEnd(r);
  EXPECT_EQ(request().servoParamIndex, 3);
  EXPECT_EQ(memory[4], 1);

  // A refused index leaves a pending request byte for byte; so does a request
  // posted while the last is not taken, which gives up after its wait.
  memory[4] = 0;
  common::ipc::PayloadRequest pending{};
  pending.servoParamIndex = 2;
  pending.payload = 7.5f;
  ASSERT_TRUE(common::ipc::publishPayloadRequest(memory, pending));
  // Covers the first 28 bytes of the segment, the pending request together with its flag.
  std::uint8_t before[28];
  std::memcpy(before, memory, sizeof before);
  for (const char* refused :
       {"SetServoParam(6)", "SetServoParam(0/0)", "SetServoParam()", "SetPayload()", "SetServoParam(4)"}) {
    r = runSrc0(std::string(refused) + "\n");
    expectCleanEnd(r);
    EXPECT_EQ(std::memcmp(before, memory, sizeof before), 0) << refused;
  }
  // SetServoParam(4) is the last case in the loop, so r still holds its output.
  EXPECT_NE(r.out.find("payload memory busy"), std::string::npos) << "SetServoParam(4) says why: " << r.out;
  // A count of 1 means only this test's own attachment remains.
  EXPECT_EQ(attachments(), 1u) << "the script processes detached";
  shmdt(memory);
  // Removes the segment so later runs start without a leftover request.
  shmctl(shmid, IPC_RMID, nullptr);
}

}  // namespace ZELOR_TEST_UNIT
}  // namespace zelor::test
