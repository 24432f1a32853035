#pragma once

// The motion commands' test rig: the data-server peer answering the reads
// the moves make, the real brevan, and a client of 29999.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "sim/data_server_peer/data_server_peer.h"
#include "install_paths.h"
#include "tests/modules/support/brevan_rig.h"
#include "tests/modules/support/command_call.h"
#include "tests/modules/support/peer_records.h"

namespace zelor::test::motion {

using zelor::sim::PeerRequest;

inline constexpr std::uint16_t kAllDone = 27;
inline constexpr std::uint16_t kCommonParams = 83;
inline constexpr std::uint16_t kJumpHeights = 87;
inline constexpr std::uint16_t kOutputMove = 88;
inline constexpr std::uint16_t kArc = 101;
inline constexpr std::uint16_t kCircle = 102;
inline constexpr std::uint16_t kWait = 110;
inline constexpr std::uint16_t kAxis = 225;
inline constexpr std::uint16_t kCurrentIndex = 246;
inline constexpr std::uint16_t kUserFrame = 250;
inline constexpr std::uint16_t kToolFrame = 251;
inline constexpr std::uint8_t kRead = 0x00;
inline constexpr std::uint8_t kQueued = 0x03;

inline const Bytes kKernelUser = concat(bytesOf(std::uint32_t{0}), floats({5, 6, 7, 8}));
inline const Bytes kKernelTool = concat(bytesOf(std::uint32_t{0}), floats({9, 10, 11, 12}));

struct Req {
  std::uint16_t id;
  std::uint8_t ctrl;
  Bytes params;
};

inline std::string listed(const std::vector<PeerRequest>& requests) { return describe(requests); }

// One output record: type, ratio, distance, index, level; other bytes 0.
inline Bytes outputRecord(std::uint8_t type, std::uint8_t ratio, double distance, std::uint16_t index, std::uint8_t level) {
  Bytes record(24, 0);
  record[0] = type;
  record[1] = ratio;
  std::memcpy(record.data() + 8, &distance, sizeof distance);
  std::memcpy(record.data() + 16, &index, sizeof index);
  record[18] = level;
  return record;
}

// An axis command of id 225: code, value, third word 0.
inline Bytes axisCommand(std::uint32_t code, float value) {
  return concat(concat(bytesOf(code), bytesOf(value)), bytesOf(std::uint32_t{0}));
}

// The axis's answer: command index and status.
inline Bytes axisAnswer(std::uint32_t index, std::int32_t status) { return concat(bytesOf(index), bytesOf(status)); }

// The arch table of the project: entry 4 not set, the others the default's.
inline void writeArchTable() {
  const std::filesystem::path dir = std::filesystem::path(zelor::paths::kProjectDir) / "settings/playback";
  std::filesystem::create_directories(dir);
  std::ofstream out(dir / "arch.json", std::ios::trunc);
  out << "[";
  for (int i = 0; i < 10; ++i) {
    out << (i ? "," : "") << "{\"enable\":" << (i == 4 ? "false" : "true")
        << ",\"params\":{\"startHeight\":20,\"endHeight\":20,\"zLimit\":0}}";
  }
  out << "]";
}

class MotionRig : public ::testing::Test {
 protected:
  void SetUp() override {
    writeArchTable();
    writeProject();
    peer_.setControlMode("tcp");
    peer_.setReadReply(kCommonParams, kKernelRatios);
    peer_.setReadReply(kUserFrame, kKernelUser);
    peer_.setReadReply(kToolFrame, kKernelTool);
    peer_.start();
    brevan_ = std::make_unique<Brevan>();
    ASSERT_TRUE(brevan_->waitForPorts()) << "ports 29999 and 30003 never listened";
    client_ = std::make_unique<Client>(29999);
    ASSERT_TRUE(client_->connected());
  }

  // Project files a fixture needs besides the arch table, read when brevan
  // starts.
  virtual void writeProject() {}

  // Sends the command; its reply, and the packets it made in sent (the reads
  // of the queue's room left out).
  std::string call(const std::string& command, const std::string& expected, std::vector<PeerRequest>& sent) {
    const std::string reply = callCommand(*client_, peer_, command, expected, sent);
    sent = withoutRoomReads(std::move(sent));
    return reply;
  }

  ChannelRecorder recorder_{15};
  zelor::sim::DataServerPeer peer_;
  std::unique_ptr<Brevan> brevan_;
  std::unique_ptr<Client> client_;
};

inline void expectSequence(const std::vector<PeerRequest>& sent, const std::vector<Req>& expected) {
  ASSERT_EQ(sent.size(), expected.size()) << "sent:" << listed(sent);
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE("request " + std::to_string(i));
    EXPECT_EQ(sent[i].id, expected[i].id);
    EXPECT_EQ(static_cast<int>(sent[i].ctrl), static_cast<int>(expected[i].ctrl));
    EXPECT_EQ(sent[i].params, expected[i].params);
    EXPECT_EQ(sent[i].length, sent[i].params.size());
  }
}

}  // namespace zelor::test::motion
