// The data sub-process's status operations in the test process, on the real
// core and motion kernel: outputs by status type and by index, kept inside
// the 1000-byte output image.
#include <atomic>
#include <algorithm>
#include <climits>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "install_paths.h"
#include "sim/log_reader/log_queue_reader.h"
#include "svr/quillon/subProcess/data/data_sub_process.h"
#include "svr/quillon/subProcess/data/kernel_images.h"
#include "tests/clients/http_client.h"
#include "tests/harness/wait_for.h"
#include "tests/svr/support/core_rig.h"
#include "tests/svr/support/plc_host_run.h"

namespace ZELOR_TEST_UNIT {

using zelor::test::CoreRig;

// The data sub-process's HTTP port, polled in SetUp until it answers.
constexpr int kPort = 12345;
// The log channel whose lines the refusal counts are taken from.
constexpr int kLogChannel = 15;

class StatusOperations : public ::testing::Test {
 protected:
  // ioctrl.json is rewritten before the data sub-process starts, so its reader sees this mapping.
  // The file's earlier contents are kept in saved_ and restored in TearDown.
  void SetUp() override {
    // Status outputs: ready on output 13, pause on 18; the reader leaves the
    // others unmapped (out of its range, or 0).
    const std::string path = std::string(zelor::paths::kProjectDir) + "/settings/function/ioctrl.json";
    saved_ = zelor::test::readWholeFile(path);
    std::ofstream(path, std::ios::trunc)
        << R"({"in": {"clear_alarm": 1, "continue": 2, "pause_pin": 3, "stop_pin": 4, "start_pin": 5,
                      "emergencystop": 6},
               "out": {"readystatus": 13, "pausestatus": 18, "alarmstatus": 1001, "runstatus": 0,
                       "collisionStatus": -3}})";
    // The exchange, core registration and cycling come up before DATA starts, so the kernel is
    // answering once the sub-process looks for it.
    rig_.startExchange();
    rig_.registerCore();
    rig_.startCycling();
    SubProcessParam param;
    param.data_port = kPort;
    param.version = "test";
    rig_.factory().start(ISubProcess::DATA, &param);
    data_ = static_cast<DataSubProcess*>(rig_.factory().getInterface(ISubProcess::DATA));
    ASSERT_NE(data_, nullptr);
    // Waits until HTTP answers, so the tests start only once the sub-process is up.
    ASSERT_TRUE(zelor::test::waitForHttp(kPort, "/properties/axis", zelor::test::kStartUpMs));
    // The kernel's output image, of which the tests read and write 1000 bytes.
    image_ = kernel_images::outputImage();
    ASSERT_NE(image_, nullptr);
  }

  // Stops DATA before cycling, the reverse of SetUp, then puts back the saved ioctrl.json.
  void TearDown() override {
    rig_.factory().stop(ISubProcess::DATA);
    rig_.stopCycling();
    std::ofstream(std::string(zelor::paths::kProjectDir) + "/settings/function/ioctrl.json", std::ios::trunc)
        << saved_;
  }

  // Copies the whole 1000-byte image, so a comparison catches a stray write anywhere in it.
  std::vector<std::uint8_t> snapshot() const { return std::vector<std::uint8_t>(image_, image_ + 1000); }

  CoreRig rig_;
  DataSubProcess* data_ = nullptr;
  std::uint8_t* image_ = nullptr;
  std::string saved_;
};

TEST_F(StatusOperations, OutputsByTypeAndIndexStayInsideTheImage) {
  zelor::sim::drainLogChannel(kLogChannel);
  // The channel's queue holds few lines: drained after every step.
  std::vector<std::string> lines;
  const auto drain = [&] {
    for (std::string& l : zelor::sim::drainLogChannel(kLogChannel)) lines.push_back(std::move(l));
  };
  struct Case {
    const char* name;
    int type;
    int changed;  // the index written, -1 for none
  };
  // Plain numbers are written at that index, while types 12 and 13 go through the mapping and land
  // one below the output number: output 13 at index 12 and output 18 at index 17. Status 14 maps
  // to 1001, which the reader refuses, status 15 maps to 0, which is unmapped, and status 16 maps
  // to -3; none of these writes anything.
  const Case cases[] = {
      {"an index", 40, 40},
      {"the last index", 999, 999},
      {"ready status to output 13", 12, 12},
      {"pause status to output 18", 13, 17},
      {"alarm status refused by the reader", 14, -1},
      {"run status not mapped", 15, -1},
      {"collision status to a negative output", 16, -1},
      {"one past the image", 1000, -1},
      {"negative", -1, -1},
      {"far past the image", INT_MAX, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The kernel's cycle reads the image meanwhile.
    for (int i = 0; i < 1000; ++i) std::atomic_ref<std::uint8_t>(image_[i]).store(0, std::memory_order_relaxed);
    std::vector<std::uint8_t> expected = snapshot();
    if (c.changed >= 0) expected[static_cast<std::size_t>(c.changed)] = 1;
    // Writes 1 for the given type in "io" mode; the image must then differ from the zeroed
    // snapshot only at the expected index.
    DataSubProcess::outputIOStatus(data_, c.type, 1, "io");
    EXPECT_EQ(snapshot(), expected);
    if (c.changed >= 0) {
      EXPECT_EQ(DataSubProcess::getOutputIOStatus(data_, c.changed), 1);
    }
    // Drained after each case because the channel's queue holds only a few lines.
    drain();
  }
  // Another mode writes nothing; reads outside the image give 0.
  std::memset(image_, 0, 1000);
  // Neither the "gpio" mode nor a null mode writes anything.
  DataSubProcess::outputIOStatus(data_, 3, 1, "gpio");
  DataSubProcess::outputIOStatus(data_, 3, 1, nullptr);
  EXPECT_EQ(snapshot(), std::vector<std::uint8_t>(1000, 0));
  // Byte 999 is the last one inside the image and reads back as stored, while 1000 and -5 read as
  // 0.
  image_[999] = 7;
  EXPECT_EQ(DataSubProcess::getOutputIOStatus(data_, 999), 7);
  EXPECT_EQ(DataSubProcess::getOutputIOStatus(data_, 1000), 0);
  EXPECT_EQ(DataSubProcess::getOutputIOStatus(data_, -5), 0);

  // Each kind of refusal is logged once.
  drain();
  const auto count = [&](const std::string& text) {
    return std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; });
  };
  // The leading space keeps "output channel 1000" from matching here.
  EXPECT_EQ(count(" output 1000 is outside the output image"), 1);
  EXPECT_EQ(count("output channel 1000 is outside the output image"), 1);
  // Two matching lines in all, so the refusals for -1, INT_MAX and the reads at 1000 and -5 add no
  // further line with this text.
  EXPECT_EQ(count("is outside the output image"), 2);
}

TEST_F(StatusOperations, TheStatusBlockAfterStart) {
  const DataSubProcess::DataStatus s = data_->GetDataStatus();
  EXPECT_EQ(s.coordinateMode, 1);
  EXPECT_EQ(s.jogMode, 1);
  EXPECT_EQ(s.controlType, DataSubProcess::kControlManual);
  EXPECT_EQ(s.dragMode, DataSubProcess::kDragOff);
  EXPECT_EQ(s.alarmPresent, 0);
  EXPECT_GE(s.udpSocket, 0);
  // The kernel answers the input read.
  const int level = data_->getDILevel(1);
  EXPECT_TRUE(level == 0 || level == 1) << level;
}

}  // namespace ZELOR_TEST_UNIT
