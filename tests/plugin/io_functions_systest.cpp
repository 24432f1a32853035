// Digital input and output functions in Debian's lua5.3 against the fake
// request service.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lib/common/protocol/command_records.h"
#include "tests/plugin/support/fake_request_service.h"
#include "tests/plugin/support/lua_run.h"

namespace zelor::test {
namespace ZELOR_TEST_UNIT {

// Wire ids of the requests these functions send, matched against the fake's recorded frames.
constexpr std::uint16_t kSetIODO = 131;
constexpr std::uint16_t kGetIODI = 133;
constexpr std::uint16_t kSetMulIODO = 144;

// Calls f under pcall; prints "#label ok|err <first result or error> <count>".
constexpr const char* kTry =
    "local function try(label, f, ...)\n"
    "  local r = table.pack(pcall(f, ...))\n"
    "  io.write('#', label, ' ', r[1] and 'ok' or 'err', ' ', tostring(r[2]), ' ', r.n - 1, '\\n')\n"
    "end\n";

// A script that fails inside pcall still ends with exit 0; a sanitizer report on stderr fails the
// test.
void expectCleanEnd(const ProcessResult& r) {
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(r.err.find("Sanitizer"), std::string::npos) << r.err;
}

std::vector<SeenFrame> framesOf(const FakeRequestService& fake, std::uint16_t id) {
  std::vector<SeenFrame> out;
  for (const SeenFrame& f : fake.frames())
    if (f.id() == id) out.push_back(f);
  return out;
}

// The stored code counts only while the alarm flag is set; otherwise it reads as 0.
std::int32_t storedAlarm(const FakeRequestService& fake) {
  std::int32_t code = 0;
  if (fake.memory()->alarmFlag != 0) std::memcpy(&code, fake.memory()->alarmCode, 4);
  return code;
}

TEST(PluginDigitalIO, DIReturnsBitZeroOfTheLevelByte) {
  struct Case {
    std::uint8_t level;
    const char* expected;
  };
  // Only bit 0 of the level counts: 0x03 reads as 1 and 0x02 as 0; "ok 1 1" is pcall success, the
  // value and one result.
  const Case cases[] = {{0x01, "ok 1 1"}, {0x03, "ok 1 1"}, {0x02, "ok 0 1"}, {0x00, "ok 0 1"}};
  for (const Case& c : cases) {
    FakeRequestService fake;
    // The reply carries the port in its first four bytes and the level byte at offset 4.
    fake.setReply(kGetIODI, {3, 0, 0, 0, c.level, 0, 0, 0});
    const ProcessResult r = runSrc0(std::string(kTry) + "try('di', DI, 3)\n");
    expectCleanEnd(r);
    EXPECT_EQ(line(r.out, "di"), c.expected) << int(c.level) << r.out;
    const auto frames = framesOf(fake, kGetIODI);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].control(), 0x00) << "a read, not queued";
    // The request repeats port 3, with its level bytes left zero.
    EXPECT_EQ(frames[0].params(), (std::vector<std::uint8_t>{3, 0, 0, 0, 0, 0, 0, 0}));
  }
}

// DO is queued with control 0x03 and returns the issued index; DOExecute goes at once with control
// 0x01 and returns nothing.
TEST(PluginDigitalIO, DOQueuesAndDOExecuteSetsAtOnce) {
  FakeRequestService fake;
  fake.setLeftSpace(50);
  const ProcessResult r = runSrc0(std::string(kTry) + "try('do', DO, 1, 1)\ntry('ex', DOExecute, 1, 0)\n");
  expectCleanEnd(r);
  const auto frames = framesOf(fake, kSetIODO);
  ASSERT_EQ(frames.size(), 2u) << r.out;
  EXPECT_EQ(frames[0].control(), 0x03);
  // The port goes in the first four bytes and the level in the next four.
  EXPECT_EQ(frames[0].params(), (std::vector<std::uint8_t>{1, 0, 0, 0, 1, 0, 0, 0}));
  EXPECT_EQ(line(r.out, "do"), "ok " + std::to_string(fake.lastIssuedIndex()) + " 1");
  EXPECT_EQ(frames[1].control(), 0x01);
  EXPECT_EQ(frames[1].params(), (std::vector<std::uint8_t>{1, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(line(r.out, "ex"), "ok nil 0");
}

TEST(PluginDigitalIO, BadArgumentsRaiseTheirAlarmsAndSendNothing) {
  struct Case {
    const char* call;
    std::int32_t code;
    const char* error;
  };
  // A level of 2, a fractional port, a non-number port or none at all each raise their alarm as a
  // Lua error.
  const Case cases[] = {
      {"DO, 1, 2", 32770, "err Error alarm :\"DO input parameters Error\"\n 1"},
      {"DOExecute, 1, 2", 32770, "err Error alarm :\"DO input parameters Error\"\n 1"},
      {"DO, 1.5, 1", 32770, "err Error alarm :\"DO input parameters Error\"\n 1"},
      {"DI, 'a'", 32771, "err Error alarm :\"DI input parameters Error\"\n 1"},
      {"DI", 32771, "err Error alarm :\"DI input parameters Error\"\n 1"},
  };
  for (const Case& c : cases) {
    FakeRequestService fake;
    fake.setLeftSpace(50);
    const ProcessResult r = runSrc0(std::string(kTry) + "try('x', " + c.call + ")\n");
    expectCleanEnd(r);
    EXPECT_EQ(storedAlarm(fake), c.code) << c.call;
    if (c.code == 32770) {
      // 32770 is 0x8002, stored little-endian as 02 80 00 00.
      const std::uint8_t bytes[4] = {0x02, 0x80, 0, 0};
      EXPECT_EQ(std::memcmp(fake.memory()->alarmCode, bytes, 4), 0);
    }
    const std::size_t at = r.out.find("#x ");
    ASSERT_NE(at, std::string::npos) << r.out;
    // The error text holds a newline before the result count, so it is compared as a prefix of the
    // output after "#x " instead of through line().
    EXPECT_EQ(r.out.substr(at + 3, std::strlen(c.error)), c.error) << c.call << r.out;
    EXPECT_EQ(framesOf(fake, kSetIODO).size() + framesOf(fake, kGetIODI).size(), 0u) << c.call;
  }
}

TEST(PluginDigitalIO, DOGroupChecksEveryEntry) {
  // 65 entries are built to go past the number DOGroup accepts.
  std::string tables;
  for (int i = 0; i < 65; ++i) tables += std::string(i ? "," : "") + "{1, 1}";
  struct Case {
    std::string args;
    std::int32_t code;  // 0: accepted
  };
  // Too many or no entries give 32776; ports 50, 1001, -1 and NaN give 32777 while 16, 100 and
  // 1000 pass; a non-number port or a non-table gives 32778, a bad or missing level 32779 and a
  // string third field 32780.
  const Case cases[] = {
      {tables, 32776},        {"", 32776},           {"{50, 1}", 32777},       {"{1001, 1}", 32777},
      {"{-1, 1}", 32777},     {"{16, 1}, {100, 0}", 0}, {"{1000, true}", 0},  {"{'1', 1}", 32778},
      {"5", 32778},           {"{1, 'x'}", 32779},   {"{1}", 32779},           {"{1, true, 'y'}", 32780},
      {"{0/0, 1}", 32777},
  };
  for (const Case& c : cases) {
    FakeRequestService fake;
    const ProcessResult r = runSrc0(std::string(kTry) + "try('g', DOGroup" + (c.args.empty() ? "" : ", ") +
                                    c.args + ")\n");
    expectCleanEnd(r);
    if (c.code == 0) {
      EXPECT_EQ(line(r.out, "g"), "ok nil 0") << c.args;
      EXPECT_EQ(framesOf(fake, kSetMulIODO).size(), 1u) << c.args;
    } else {
      // Refusals raise "Error alarm id:<code>", store the same code and send nothing.
      EXPECT_EQ(line(r.out, "g"), "err Error alarm id:" + std::to_string(c.code) + " 1") << c.args;
      EXPECT_EQ(storedAlarm(fake), c.code) << c.args;
      EXPECT_EQ(framesOf(fake, kSetMulIODO).size(), 0u) << c.args;
    }
  }
}

// One frame, sent at once with control 0x01, carries the whole record and not only the used slots.
TEST(PluginDigitalIO, DOGroupSendsTheWholeRecord) {
  FakeRequestService fake;
  const ProcessResult r =
      runSrc0(std::string(kTry) + "try('g', DOGroup, {3, true, false}, {101, 0}, {16, 2.5, 0.0})\n");
  expectCleanEnd(r);
  EXPECT_EQ(line(r.out, "g"), "ok nil 0");
  const auto frames = framesOf(fake, kSetMulIODO);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].control(), 0x01);
  std::vector<std::uint8_t> expected(516, 0);
  // Levels and third fields are sent as 0 or 1: true and 2.5 give 1, false and 0.0 give 0, and a
  // missing third field gives 1, as for {101, 0}.
  const std::uint8_t entries[3][4] = {{3, 1, 0}, {101, 0, 1}, {16, 1, 0}};
  for (int i = 0; i < 3; ++i) {
    expected[8 * i] = entries[i][0];
    expected[8 * i + 4] = entries[i][1];
    expected[8 * i + 5] = entries[i][2];
  }
  // 64 slots of 8 bytes end at 512, where the count byte follows, 516 bytes in all; each slot has
  // the port at 0, the level at 4 and the third field at 5.
  expected[512] = 3;
  EXPECT_EQ(frames[0].params(), expected);
}

}  // namespace ZELOR_TEST_UNIT
}  // namespace zelor::test
