// Conveyor tracking functions in Debian's lua5.3 against the fake request
// service.
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "install_paths.h"
#include "lib/common/protocol/command_ids.h"
#include "lib/common/protocol/command_records.h"
#include "tests/plugin/support/fake_request_service.h"
#include "tests/plugin/support/lua_run.h"
#include "utils/json/json_project_reader.h"

namespace zelor::test {
namespace ZELOR_TEST_UNIT {

// Each test's show('label', ...) lines are read back with line(r.out, label).
ProcessResult run(const std::string& body) { return runClean(kShowFlat, body); }

// Keeps the fake's recorded frames with this command id, in the order they were sent.
std::vector<SeenFrame> framesOf(const FakeRequestService& fake, std::uint16_t id) {
  std::vector<SeenFrame> out;
  for (const SeenFrame& f : fake.frames())
    if (f.id() == id) out.push_back(f);
  return out;
}

// Copies an object's raw bytes so sent parameters can be compared with a record's memory layout.
std::vector<std::uint8_t> bytesOf(const void* data, std::size_t size) {
  const auto* p = static_cast<const std::uint8_t*>(data);
  return {p, p + size};
}

// Every call returns 0 to the script, accepted or not, so only the frames tell which ones went
// out.
TEST(PluginConveyor, SettingsAreQueuedWithTheirValues) {
  FakeRequestService fake;
  fake.setLeftSpace(50);
  const ProcessResult r = run(
      "show('sync', SyncCnv(257))\nshow('time', SetCnvTimeCompensation(70000))\n"
      "show('offset', SetCnvPointOffset(1.5, -2))\nshow('badoffset', SetCnvPointOffset(1, 'x'))\n"
      "show('badsync', SyncCnv(1.5))\nshow('badtime', SetCnvTimeCompensation('a'))\n");
  for (const char* label : {"sync", "time", "offset", "badoffset", "badsync", "badtime"})
    EXPECT_EQ(line(r.out, label), "0") << label;
  const auto sync = framesOf(fake, wireId(CommandId::SynCnv));
  ASSERT_EQ(sync.size(), 1u);
  // Control 0x03 is what the tests expect of queued commands; reads go with 0x00.
  EXPECT_EQ(sync[0].control(), 0x03);
  // SyncCnv(257) sends one byte, 0x01: 257 is 0x101 and only its low byte is kept.
  EXPECT_EQ(sync[0].params(), (std::vector<std::uint8_t>{0x01}));
  const auto time = framesOf(fake, wireId(CommandId::SetCnvTimeCompensation));
  ASSERT_EQ(time.size(), 1u);
  EXPECT_EQ(time[0].control(), 0x03);
  // 70000 is 0x11170; the bytes 0x70, 0x11 are its low 16 bits, 4464, little-endian.
  EXPECT_EQ(time[0].params(), (std::vector<std::uint8_t>{0x70, 0x11}));
  const auto offset = framesOf(fake, wireId(CommandId::SetCnvPointOffset));
  ASSERT_EQ(offset.size(), 1u) << "the refused offset sent nothing";
  const float xy[2] = {1.5f, -2.0f};
  // The offset goes as two floats, x then y, so 1.5 and -2 make eight bytes.
  EXPECT_EQ(offset[0].params(), bytesOf(xy, sizeof xy));
}

// The fake's current index catches up with the issued one after 400 ms, and the index read after
// StopSyncCnv must already equal the last issued one, so StopSyncCnv returned only once the kernel
// reached it.
TEST(PluginConveyor, StopSyncWaitsForTheKernelToReachIt) {
  FakeRequestService fake;
  fake.setLeftSpace(50);
  fake.followIssuedIndex(400ms);
  const ProcessResult r = run("StopSyncCnv()\nshow('current', GetQueuedCmdCurrentIndex())\n");
  const auto stop = framesOf(fake, wireId(CommandId::StopSynCnv));
  ASSERT_EQ(stop.size(), 1u);
  EXPECT_EQ(stop[0].control(), 0x03);
  EXPECT_EQ(line(r.out, "current"), "1 " + std::to_string(fake.lastIssuedIndex()));
}

// The tracking and user-coordinate files are written into the project directory, and the record
// CnvVison(0) must send is built by JsonProjectReader from those same files.
TEST(PluginConveyor, CnvVisonSendsTheProjectsTrackingRecord) {
  const std::string dir = std::string(paths::kProjectDir);
  std::filesystem::create_directories(dir + "/process");
  std::filesystem::create_directories(dir + "/settings/coordinate");
  writeFile(dir + "/process/tracking.json",
            R"([{"user_coord": 1, "data_source": 1, "conveyor_index": 2, "conveyor_type": 3,
  "work_min": 10.5, "pick_max": 20, "work_max": 30, "encoder_channel": 1, "resolution": 12.25, "direction": 1,
  "camera": {"trigger_DO": 5, "trigger_type": 1, "repeat_threshold": 2.5, "shot_interval": 100,
             "data_uint_type": 2, "camera_coord": [1, 2, 3, 90, 0, 0], "camera_mat": [1, 2, 3, 4, 5, 6, 7, 8, 9],
             "height": 480, "width": 640}}])");
  writeFile(dir + "/settings/coordinate/user.json",
            R"([{"enable": true, "params": [0, 0, 0, 0, 0, 0]}, {"enable": true, "params": [100, 200, 300, 45, 0, 0]}])");
  Conveyor expected;
  // Zeroed first so any padding bytes are defined for the byte-wise comparison below.
  std::memset(&expected, 0, sizeof expected);
  {
    JsonProjectReader reader;
    reader.getAutoTraceConfig(0, expected);
  }
  // Guards the fixture: conveyor_index 2 must have been read before the frame is judged.
  ASSERT_EQ(expected.conveyorIndex, 2) << "the fixture was read";

  FakeRequestService fake;
  fake.setLeftSpace(50);
  // A non-number index returns 0 like success but adds no frame, as the count of one shows.
  const ProcessResult r = run("show('cnv', CnvVison(0))\nshow('bad', CnvVison('a'))\n");
  EXPECT_EQ(line(r.out, "cnv"), "0");
  EXPECT_EQ(line(r.out, "bad"), "0");
  const auto frames = framesOf(fake, wireId(CommandId::SetConveyorParams));
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].control(), 0x03);
  EXPECT_EQ(frames[0].params(), bytesOf(&expected, sizeof expected));
}

TEST(PluginConveyor, GetCnvObjectReturnsTheKernelsObject) {
  struct Case {
    std::uint8_t flag;
    std::uint8_t attribute;
    const char* result;
    bool diagnostic;
  };
  // The reply holds flag and attribute bytes, two zero bytes and three floats; only flag 1 with
  // attribute 1 makes the plugin print its diagnostic line, and a zero flag shows as false.
  const Case cases[] = {{1, 1, "3 true 1 {10.0,20.0,30.5}", true},
                        {1, 2, "3 true 2 {10.0,20.0,30.5}", false},
                        {0, 0, "3 false 0 {10.0,20.0,30.5}", false}};
  for (const Case& c : cases) {
    FakeRequestService fake;
    std::vector<std::uint8_t> reply = {c.flag, c.attribute, 0, 0};
    const float xyr[3] = {10, 20, 30.5f};
    const auto values = bytesOf(xyr, sizeof xyr);
    reply.insert(reply.end(), values.begin(), values.end());
    // The reply is set on id 15, while the request is looked up by the GetCnvObject id.
    fake.setReply(15, reply);
    const ProcessResult r = run("show('obj', GetCnvObject(0, 7))\n");
    EXPECT_EQ(line(r.out, "obj"), c.result);
    const bool printed =
        r.out.find("eeeeeeeeee plugin_getCnvObject:objGetFlag 1,attribute:1, x:10.000000, y:20.000000, r:30.500000\n") !=
        std::string::npos;
    EXPECT_EQ(printed, c.diagnostic) << r.out;
    const auto frames = framesOf(fake, wireId(CommandId::GetCnvObject));
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].control(), 0x00);
    // GetCnvObject(0, 7) sends its two arguments as one byte each; control 0x00 marks a read.
    EXPECT_EQ(frames[0].params(), (std::vector<std::uint8_t>{0, 7}));
  }
  FakeRequestService fake;
  // A non-number or fractional argument returns 0 and sends no request at all.
  const ProcessResult r = run("show('bad', GetCnvObject(0, 'a'))\nshow('bad2', GetCnvObject(0.5, 1))\n");
  EXPECT_EQ(line(r.out, "bad"), "0");
  EXPECT_EQ(line(r.out, "bad2"), "0");
  EXPECT_EQ(framesOf(fake, wireId(CommandId::GetCnvObject)).size(), 0u);
}

}  // namespace ZELOR_TEST_UNIT
}  // namespace zelor::test
