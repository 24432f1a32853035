// setUserToolCoord: the frames of a saved selection sent to the kernel, each
// packet caught in place of the core.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "svr/quillon/subProcess/data/data_sub_process.h"
#include "tests/svr/support/recording_host.h"

namespace ZELOR_TEST_UNIT {

using zelor::test::ProjectFiles;

// Entry i holds (10 i + 1, ..., 10 i + 4); the mask's bits are enabled.
std::string frames(int enabledMask) {
  std::string text = "[";
  for (int i = 0; i < 10; ++i) {
    text += std::string(i > 0 ? "," : "") + "{\"enable\":" + (((enabledMask >> i) & 1) ? "true" : "false") +
            ",\"params\":[" + std::to_string(10 * i + 1) + "," + std::to_string(10 * i + 2) + "," +
            std::to_string(10 * i + 3) + "," + std::to_string(10 * i + 4) + ",0,0]}";
  }
  return text + "]";
}

class CatchingData : public DataSubProcess {
 public:
  using DataSubProcess::DataSubProcess;
  int processTranslate(Packet* packet) override {
    sent.push_back(*packet);
    return 1;
  }
  std::vector<Packet> sent;
};

struct Frame {
  std::uint16_t id;
  std::uint8_t ctrl;
  std::uint32_t index;
  std::vector<float> values;
  bool operator==(const Frame&) const = default;
};

Frame frameOf(const Packet& p) {
  Frame f{p.cmdId, p.ctrl, 0, std::vector<float>(4)};
  std::memcpy(&f.index, p.params, sizeof f.index);
  std::memcpy(f.values.data(), p.params + 4, 4 * sizeof(float));
  return f;
}

std::ostream& operator<<(std::ostream& out, const Frame& f) {
  out << "{" << f.id << " ctrl " << int(f.ctrl) << " [" << f.index << "]";
  for (float v : f.values) out << " " << v;
  return out << "}";
}

TEST(SetUserToolCoord, SendsBothFramesEnabledOrNot) {
  ProjectFiles files;
  files.write("settings/coordinate/user.json", frames(0b0100));  // user 2
  files.write("settings/coordinate/tool.json", frames(0b0001));  // tool 0
  CatchingData data(12345, "test");

  // User 2 is enabled, tool 3 is not: both are sent, immediately.
  data.setUserToolCoord(st_temp{2, 3});
  ASSERT_EQ(data.sent.size(), 2u);
  EXPECT_EQ(frameOf(data.sent[0]), (Frame{250, 1, 2, {21, 22, 23, 24}}));
  EXPECT_EQ(frameOf(data.sent[1]), (Frame{251, 1, 3, {31, 32, 33, 34}}));

  // Indices outside the tables: the previous values under those indices.
  data.sent.clear();
  data.setUserToolCoord(st_temp{12, -1});
  ASSERT_EQ(data.sent.size(), 2u);
  EXPECT_EQ(frameOf(data.sent[0]), (Frame{250, 1, 12, {21, 22, 23, 24}}));
  EXPECT_EQ(frameOf(data.sent[1]), (Frame{251, 1, 0xFFFFFFFFu, {31, 32, 33, 34}}));
}

}  // namespace ZELOR_TEST_UNIT
