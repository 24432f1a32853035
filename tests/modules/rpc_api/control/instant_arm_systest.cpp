// The data-server peer's instant arm (queue run at once, drives that switch
// at once) under the commands that wait on the queue or on the drives: each
// ends with its done reply instead of waiting out its limit.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "install_paths.h"
#include "lib/common/ipc/robot_map.h"
#include "modules/command_server/tcpip_call.h"
#include "modules/exchange/exchange_pack.h"
#include "modules/rpc_api/command_exchange.h"
#include "sim/data_server_peer/data_server_peer.h"
#include "tests/modules/support/brevan_rig.h"

namespace zelor::test {
namespace ZELOR_TEST_UNIT {

using zelor::modules::tcpipCall;
using zelor::modules::rpcExecuteApis::PacketCall;
using zelor::sim::DataServerPeer;

std::int32_t word(std::size_t offset) { return robotMap::instance().loadWord(offset); }
void setWord(std::size_t offset, std::int32_t value) { robotMap::instance().storeWord(offset, value); }

class InstantArm : public ::testing::Test {
 protected:
  void SetUp() override {
    allowRoomyQueues();
    peer_ = std::make_unique<DataServerPeer>();
    peer_->setControlMode("tcp");
    peer_->setInstantArm(true);
    m_exchange.open(zelor::paths::kLogKeyPath);
    peer_->start();
    setWord(robot_map::kIsDisabled, 0);
  }

  // The command's reply. Without the instant arm Sync would never end and
  // the drive waits would end in their time-out replies.
  static std::string call(const std::string& name, const std::string& args = "") {
    std::string reply = "0,{},";
    tcpipCall::Instance().callFunction(name, args, reply);
    return reply;
  }

  std::unique_ptr<DataServerPeer> peer_;
};

TEST_F(InstantArm, QueueWaitsEndOnceTheQueueRanEmpty) {
  for (const char* name : {"sync", "syncall"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(call(name), "0,{},");
  }
  // Their argument check still refuses first.
  EXPECT_EQ(call("sync", "1"), "-20000,{},");
}

TEST_F(InstantArm, SlideAxisWaitsEndAsOnAnArmWithoutARail) {
  // The move's negative result refuses it before any progress query.
  EXPECT_EQ(call("movjext", "10,sync=1"), "-1,{},");
  EXPECT_EQ(call("movjext", "10"), "-1,{},");
}

TEST_F(InstantArm, DrivesFollowTheDisableAndEnableRequests) {
  EXPECT_EQ(call("disablerobot"), "0,{},");
  EXPECT_NE(word(robot_map::kIsDisabled), 0);
  EXPECT_EQ(word(robot_map::kDisableRequest), 0) << "the request is carried out and cleared";
  // The stand-in carries the request out but publishes no status record, so
  // the enable is never seen in the robot mode: no success is claimed.
  EXPECT_EQ(call("enablerobot"), "-1,{},");
  EXPECT_EQ(word(robot_map::kIsDisabled), 0);
  EXPECT_EQ(word(robot_map::kEnableRequest), 0);
}

TEST_F(InstantArm, ReadsAnswerFromItsStateUnlessAReplyIsSet) {
  PacketCall api;
  const tagWAITCmd wait{1};
  for (int i = 0; i < 3; ++i) {
    Packet* queued = api.alloc_SetWAITCmd(&wait, 1);
    ASSERT_NE(queued, nullptr);
    api.freePluginPacket(queued);
  }
  Packet* index = api.alloc_GetQueuedCmdCurrentIndex();
  ASSERT_NE(index, nullptr);
  std::uint64_t value = 0;
  ASSERT_GE(index->length, 2 + sizeof value);
  std::memcpy(&value, index->params, sizeof value);
  api.freePluginPacket(index);
  EXPECT_EQ(value, 3u) << "the last index handed out";

  peer_->setReadReply(27, {0});
  Packet* done = api.alloc_GetCmdAllDone();
  ASSERT_NE(done, nullptr);
  EXPECT_EQ(done->params[0], 0) << "a reply the test set comes first";
  api.freePluginPacket(done);
}

}  // namespace ZELOR_TEST_UNIT
}  // namespace zelor::test
