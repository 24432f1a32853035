/*
 * Checks each kernel_images wrapper, and lua_calls::runStatus, against a recording ISubProcess.
 * Each wrapper must make exactly one interCall, with its table id and exactly the in, out and ret
 * pointers it uses. findCoreCall is checked to serve ids 0 to 19 and nothing outside them.
 */
#include "svr/quillon/subProcess/data/kernel_images.h"

#include <cstdint>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "lib/common/protocol/robot_param_block.h"
#include "svr/quillon/subProcess/core/core_calls.h"
#include "svr/quillon/subProcess/i_sub_process.h"
#include "svr/quillon/subProcess/lua/lua_calls.h"

namespace ZELOR_TEST_UNIT {

// Records the id and which of in, out and ret each call passed.
class RecordingProcess : public ISubProcess {
 public:
  void start() override {}
  void stop() override {}
  const void* getParam() const override { return nullptr; }
  // Keeps only whether each pointer was non-null, since a wrapper's stack buffers are gone once
  // the call returns.
  void interCall(int id, void* in, void* out, void** ret) override {
    ++calls;
    lastId = id;
    gotIn = in != nullptr;
    gotOut = out != nullptr;
    gotRet = ret != nullptr;
  }
  int calls = 0;
  int lastId = -1;
  bool gotIn = false;
  bool gotOut = false;
  bool gotRet = false;
};

struct HeldCall {
  const char* name;
  int id;  // the number on the core's table, as its callers knew it
  bool in, out, ret;
  std::function<void(ISubProcess&)> call;
};

TEST(KernelCalls, EachWrapperPassesItsTableIdAndBuffers) {
  // Static so the captureless lambda for initParams can name it.
  static RobotParamBlock block{};
  const HeldCall cases[] = {
      {"outputImage", 3, false, false, true, [](ISubProcess& c) { kernel_images::outputImage(c); }},
      {"localInputs", 4, false, true, false,
       [](ISubProcess& c) {
         std::uint32_t words[kernel_images::kLocalWords] = {};
         kernel_images::localInputs(c, words);
       }},
      {"pose", 5, false, true, false,
       [](ISubProcess& c) {
         float pose[8];
         kernel_images::pose(c, pose);
       }},
      {"initParams", 6, true, false, false, [](ISubProcess& c) { kernel_images::initParams(c, block); }},
      {"armOrientation", 10, false, true, false, [](ISubProcess& c) { kernel_images::armOrientation(c); }},
      {"stopStatus", 15, false, true, false, [](ISubProcess& c) { kernel_images::stopStatus(c); }},
      {"runData", 19, false, true, false,
       [](ISubProcess& c) {
         std::uint8_t run[kernel_images::kRunDataBytes];
         kernel_images::runData(c, run);
       }},
  };
  for (const HeldCall& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingProcess core;
    c.call(core);
    EXPECT_EQ(core.calls, 1);
    EXPECT_EQ(core.lastId, c.id);
    // Ties each wrapper's id to the core's table, so a wrapper cannot ask for an id the core does
    // not serve.
    EXPECT_NE(findCoreCall(c.id), nullptr) << "the core serves id " << c.id;
    EXPECT_EQ(core.gotIn, c.in);
    EXPECT_EQ(core.gotOut, c.out);
    EXPECT_EQ(core.gotRet, c.ret);
  }
}

TEST(KernelCalls, CoreTableServesTwentyIdsAndNoOther) {
  for (int id = 0; id < 20; ++id) EXPECT_NE(findCoreCall(id), nullptr) << id;
  EXPECT_EQ(findCoreCall(-1), nullptr);
  EXPECT_EQ(findCoreCall(20), nullptr);
}

TEST(LuaCalls, RunStatusAsksIdFourWithAnAnswerSlot) {
  RecordingProcess lua;
  // interCall here writes nothing into the answer slot, so the 0 is what runStatus returns when
  // the slot is left as the wrapper set it.
  EXPECT_EQ(lua_calls::runStatus(lua), 0);
  EXPECT_EQ(lua.lastId, 4);
  EXPECT_TRUE(lua.gotOut);
}

}  // namespace ZELOR_TEST_UNIT
