// The RTU status service's requests: registers and coils read back big-endian,
// and every request that is short, reaches past the tables, would overflow
// the reply buffer or names something else gets no reply.
#include "svr/quillon/modbus/rtu_status_request.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/harness/stdout_capture.h"

namespace ZELOR_TEST_UNIT {

// Lays out a request as a big-endian two-byte name length, the name, then start and count as
// big-endian two-byte values. ("ReadCoils", 2, 4) gives 00 09, the nine letters, then 00 02 00 04:
// fifteen bytes, the length used at 576.
std::vector<std::uint8_t> request(const std::string& name, unsigned start, unsigned count) {
  std::vector<std::uint8_t> r;
  r.push_back(static_cast<std::uint8_t>(name.size() >> 8));
  r.push_back(static_cast<std::uint8_t>(name.size()));
  r.insert(r.end(), name.begin(), name.end());
  for (unsigned v : {start, count}) {
    r.push_back(static_cast<std::uint8_t>(v >> 8));
    r.push_back(static_cast<std::uint8_t>(v));
  }
  return r;
}

class RtuStatusRequest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Register i holds 0x1000 + i, so a reply shows which registers it came from, e.g. 4093 gives
    // 0x1FFD. Every third coil, from coil 0, is 1.
    tables_ = modbus_mapping_new(4096, 4096, 4096, 4096);
    ASSERT_NE(tables_, nullptr);
    for (int i = 0; i < 4096; ++i) {
      tables_->tab_registers[i] = static_cast<std::uint16_t>(0x1000 + i);
      tables_->tab_bits[i] = static_cast<std::uint8_t>(i % 3 == 0);
    }
  }
  void TearDown() override { modbus_mapping_free(tables_); }

  // The 16 bytes past kStatusReplySize are not part of the reply. Filling them with 0xAA at 565
  // shows any write beyond the reply.
  int reply(const std::vector<std::uint8_t>& req, std::size_t length, const modbus_mapping_t* tables) {
    zelor::test::StdoutCapture quiet;
    const int n = buildStatusReply(req.data(), length, tables, reply_);
    printed_ = quiet.finish();
    return n;
  }
  int reply(const std::vector<std::uint8_t>& req) { return reply(req, req.size(), tables_); }

  modbus_mapping_t* tables_ = nullptr;
  std::uint8_t reply_[kStatusReplySize + 16] = {};
  std::string printed_;
};

TEST_F(RtuStatusRequest, ReadRegistersAnswersByteCountAndBigEndianRegisters) {
  // The reply is a two-byte big-endian count of data bytes followed by the registers, high byte
  // first. Three registers give 0x0006 and six bytes, eight in all.
  ASSERT_EQ(reply(request("ReadRegisters", 4093, 3)), 2 + 6);
  const std::uint8_t expected[] = {0x00, 0x06, 0x1F, 0xFD, 0x1F, 0xFE, 0x1F, 0xFF};
  EXPECT_EQ(std::vector<std::uint8_t>(reply_, reply_ + 8), std::vector<std::uint8_t>(expected, expected + 8));
  EXPECT_NE(printed_.find("start = 0xffd, number = 0x3\n"), std::string::npos) << printed_;
  // The largest read that fits the reply buffer.
  EXPECT_EQ(reply(request("ReadRegisters", 0, 511)), 1024);
  EXPECT_EQ(reply_[0], 0x03);
  EXPECT_EQ(reply_[1], 0xFE);
}

TEST_F(RtuStatusRequest, ReadCoilsAnswersCountAndOneBytePerCoil) {
  // One byte per coil after the count. Coils 2..5 are 0, 1, 0, 0, since only 3 is a multiple of
  // three.
  ASSERT_EQ(reply(request("ReadCoils", 2, 4)), 2 + 4);
  const std::uint8_t expected[] = {0x00, 0x04, 0, 1, 0, 0};
  EXPECT_EQ(std::vector<std::uint8_t>(reply_, reply_ + 6), std::vector<std::uint8_t>(expected, expected + 6));
  EXPECT_EQ(reply(request("ReadCoils", 0, 1022)), 1024);
  EXPECT_EQ(reply(request("ReadCoils", 4095, 1)), 3) << "the last coil";
}

TEST_F(RtuStatusRequest, NamesAreComparedOnlyOverTheirOwnLength) {
  // The known name's length decides how much is compared, and the parameters are read after the
  // full name sent. One register gives 2 + 2 = 4 bytes.
  EXPECT_EQ(reply(request("ReadRegistersNow", 0, 1)), 4) << "the first 13 characters decide";
  EXPECT_EQ(reply(request("ReadCoilsAll", 0, 1)), 3);
  struct Case {
    const char* name;
  } unknown[] = {{"Read"}, {"ReadRegister"}, {"ReadCoil"}, {""}, {"readcoils"}, {"WriteRegisters"}};
  for (const Case& c : unknown) EXPECT_EQ(reply(request(c.name, 0, 1)), -1) << '"' << c.name << '"';
}

TEST_F(RtuStatusRequest, RequestsOutsideTheTablesOrTheReplyGetNoReply) {
  // SIZE_MAX marks cases that pass the whole request. The other cases pass a shorter length over
  // the same bytes.
  constexpr std::size_t kWhole = SIZE_MAX;
  struct Case {
    std::vector<std::uint8_t> req;
    std::size_t length;
    const char* why;
  };
  const auto regs = request("ReadRegisters", 0, 4);
  const Case cases[] = {
      {request("ReadRegisters", 0, 512), kWhole, "count 512 overflows the reply"},
      {request("ReadRegisters", 4090, 10), kWhole, "start 4090 + 10 passes the table"},
      {request("ReadRegisters", 0xFFFF, 0xFFFF), kWhole, "largest start and count"},
      {request("ReadCoils", 0, 1023), kWhole, "1023 coils overflow the reply"},
      {request("ReadCoils", 4000, 200), kWhole, "coils past the table"},
      {regs, regs.size() - 1, "count cut short"},
      {regs, 2 + 13, "no parameters"},
      {regs, 1, "not even the name length"},
      {regs, 0, "empty request"},
      {{0xFF, 0xFF, 'R', 'e', 'a', 'd'}, 6, "name length beyond the request"},
  };
  for (const Case& c : cases) {
    std::memset(reply_, 0xAA, sizeof reply_);
    EXPECT_EQ(reply(c.req, c.length == kWhole ? c.req.size() : c.length, tables_), -1) << c.why;
    EXPECT_EQ(reply_[kStatusReplySize], 0xAA) << c.why << ": wrote past the reply buffer";
    // Every refusal must also log why, so a refused request is never silent.
    EXPECT_FALSE(printed_.empty()) << c.why << ": refused without a log line";
  }
  // 4092 + 4 ends exactly at 4096, so the table's last four registers are allowed: 2 + 8 = 10
  // bytes.
  EXPECT_EQ(reply(request("ReadRegisters", 4092, 4)), 10) << "the last four registers";
}

TEST_F(RtuStatusRequest, WithoutTablesNothingIsDelivered) {
  // 19 is the whole request: 2 + 13 name bytes + 4. Without tables, even a well-formed request
  // gets -1 and the null-mapping log line.
  EXPECT_EQ(reply(request("ReadRegisters", 0, 1), 19, nullptr), -1);
  EXPECT_NE(printed_.find("m_mb_rtu_mapping is null"), std::string::npos) << printed_;
  EXPECT_EQ(reply(request("ReadCoils", 0, 1), 15, nullptr), -1);
  EXPECT_NE(printed_.find("m_mb_rtu_mapping is null"), std::string::npos) << printed_;
}

}  // namespace ZELOR_TEST_UNIT
