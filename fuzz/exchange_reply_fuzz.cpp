// Replies of the packet exchange as the control program reads them: the
// input's bytes are the reply parameters (or the raw-text answer, without a
// zero byte) the peer sends back, read by the exchange itself and by the
// handlers that use reply parameters.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "modules/command_server/tcpip_call.h"
#include "lib/common/ipc/real_time_data.h"
#include "lib/common/ipc/robot_map.h"
#include "modules/exchange/exchange_pack.h"
#include "modules/rpc_api/rpc_execute_api.h"
#include "fuzz/support/brevan_in_process.h"

namespace {

using zelor::modules::rpcExecuteApis::rpcExecuteApi;

zelor::fuzz::BrevanInProcess* gBrevan = nullptr;

constexpr std::uint16_t kEnableStatus = 41;
constexpr std::uint16_t kCommonParams = 83;
constexpr std::uint16_t kReadIds[] = {8, 9, 10, 26, 41, 47, 51, 83, 225, 247, 250, 251};

// A request packet as the builders make it: 0xAA 0xAA, length, id, control byte.
std::vector<std::uint8_t> readRequest(std::uint16_t id) {
  std::vector<std::uint8_t> packet(2400, 0);
  packet[0] = 0xAA;
  packet[1] = 0xAA;
  packet[2] = 2;
  packet[4] = static_cast<std::uint8_t>(id & 0xFF);
  packet[5] = static_cast<std::uint8_t>(id >> 8);
  return packet;
}

// The status record as the data server publishes it with the robot enabled
// and its queue started, stamped in the future: the enable's wait for the
// record ends at its first look, so each input takes the reply parsing and no
// wait.
void publishEnabledRecord() {
  const robotMap& map = robotMap::instance();
  RealTimeData_t* record = map.record();
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  record->TestValue = kRealTimeTestValue;
  record->TimeStamp = static_cast<std::uint64_t>(now.tv_sec + 3600) * 1000u;
  record->RobotMode = 5;
  record->RunQueuedCmd = 1;
  *map.recordValid() = 1;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  gBrevan = new zelor::fuzz::BrevanInProcess();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  zelor::fuzz::BrevanInProcess::Input input(*gBrevan);
  zelor::sim::DataServerPeer& peer = input.peer();
  const std::vector<std::uint8_t> params(data + 1, data + size);
  const std::uint16_t id = kReadIds[data[0] % (sizeof kReadIds / sizeof kReadIds[0])];
  for (std::uint16_t each : kReadIds) peer.setReadReply(each, params);
  peer.setRawAnswerBytes(params);

  switch (data[0] % 4) {
    case 0: {
      std::vector<std::uint8_t> packet = readRequest(id);
      std::vector<std::uint8_t> reply(2400);
      m_exchange.ExchangePackWithRT(packet.data(), static_cast<unsigned>(packet.size()), reply.data());
      break;
    }
    case 1: {
      tagPTPCommonParams common{};
      (void)rpcExecuteApi::GetOldSpeedAndAccel(common);
      break;
    }
    case 2: {
      std::string command = "RemoteRawCmd";
      std::string reply = "0,{},";
      rpcExecuteApi::RemoteRawCmd(command, reply);
      break;
    }
    default: {
      peer.setReadReply(kEnableStatus, params);
      peer.setReadReply(kCommonParams, params);
      std::string reply = "0,{},";
      publishEnabledRecord();
      zelor::modules::tcpipCall::Instance().callFunction("enablerobot", "", reply);
      break;
    }
  }
  return 0;
}
