// Move functions in-process against the fake request service: the frames of
// each move, its argument and action alarms, the SYNC wait, the external axis
// and the relative points.
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <lua.hpp>

#include "install_paths.h"
#include "lib/common/protocol/command_ids.h"
#include "plugin/plugin_lua.h"
#include "tests/plugin/support/fake_request_service.h"
#include "tests/plugin/support/lua_run.h"
#include "utils/json/json_project_reader.h"

// The module's entry, called directly to build the plugin table in the test's own Lua state.
extern "C" int luaopen_libquillonPlugin(lua_State* L);

namespace zelor::test {
namespace ZELOR_TEST_UNIT {

using Bytes = std::vector<std::uint8_t>;

// Raw bytes of a record, for comparing with frame parameters.
Bytes bytesOf(const void* data, std::size_t size) {
  const auto* p = static_cast<const std::uint8_t*>(data);
  return {p, p + size};
}

// A PTP record as sent: the mode byte then x, y, z, r as floats, 17 bytes with no padding, as the
// joints check below shows.
Bytes ptp(std::uint8_t mode, float x, float y, float z, float r) {
  tagPTPCmd move{mode, x, y, z, r};
  return bytesOf(&move, sizeof move);
}

// One frame of a run, copied out of the fake's record.
struct Sent {
  std::uint16_t id;
  std::uint8_t control;
  Bytes params;
  // code() and value() read the first and second four bytes of an ExterAxisCmd frame; shorter
  // parameters give 0.
  std::uint32_t code() const {  // of an id-225 command
    std::uint32_t c = 0;
    if (params.size() >= 4) std::memcpy(&c, params.data(), 4);
    return c;
  }
  float value() const {  // of an id-225 command
    float v = 0;
    if (params.size() >= 8) std::memcpy(&v, params.data() + 4, 4);
    return v;
  }
};

// Each test starts from known plugin state, since the singleton keeps its fields between tests:
// transition 7, PTP common values 20 to 28, ratios 100, no external axis, and user 2 with tool 1
// in config.json.
class Moves : public ::testing::Test {
 protected:
  void SetUp() override {
    fake.setLeftSpace(60);
    // Ample queue space, all-done and an index that follows the issued one with no delay let moves
    // and SYNC waits finish at once.
    fake.setAllDone(true);
    fake.followIssuedIndex(std::chrono::milliseconds(0));
    // The installed api.ini is loaded so options such as CP, Speed and SYNC pass the option check.
    plugin.initApiOption((std::string(built::kSourceDir) + "/plugin/install/api.ini").c_str());
    plugin.m_params.transition = 7;
    plugin.m_params.ptpcommon = {20, 21, 22, 23, 24, 25, 26, 27, 28};
    plugin.m_speedRatio = 100.0f;
    plugin.m_accelRatio = 100.0f;
    plugin.reader().extAxis = st_extAxis{};
    std::filesystem::create_directories(std::filesystem::path(kConfig).parent_path());
    writeFile(kConfig, R"({"coordinate": {"user": 2, "tool": 1}})");
    L = luaL_newstate();
    luaL_openlibs(L);
    // The entry leaves the function table on the stack; it is stored as the global plugin and then
    // copied into _G, so chunks call MoveJ and the rest by name.
    luaopen_libquillonPlugin(L);
    lua_setglobal(L, "plugin");
    ASSERT_EQ(luaL_dostring(L, "for k, v in pairs(plugin) do _G[k] = v end"), LUA_OK);
  }
  void TearDown() override {
    lua_close(L);
    unlink(kConfig.c_str());
  }

  struct Run {
    std::vector<Sent> sent;  // without the queue-space and index queries
    std::string error;       // "" when none
    std::vector<std::string> results;
    std::chrono::milliseconds took{};
  };
  // Runs one chunk as "return <chunk>" so its values come back as strings; frames recorded before
  // it are skipped.
  Run run(const std::string& chunk) {
    // The alarm is cleared first, so alarm() reports only what this chunk stored.
    fake.memory()->alarmFlag = 0;
    std::memset(fake.memory()->alarmCode, 0, 4);
    const std::size_t before = fake.frames().size();
    Run r;
    const auto start = Clock::now();
    const int top = lua_gettop(L);
    if (luaL_dostring(L, ("return " + chunk).c_str()) != LUA_OK) {
      r.error = lua_tostring(L, -1);
      const std::size_t at = r.error.find("]:1: ");
      // Drops Lua's chunk prefix, e.g. [string "return Go(5)"]:1: msg becomes msg, so messages
      // compare from their start.
      if (at != std::string::npos) r.error.erase(0, at + 5);
    } else {
      for (int i = top + 1, last = lua_gettop(L); i <= last; ++i) {
        // luaL_tolstring pushes its string, which is popped at once so index i still points at the
        // next result.
        r.results.push_back(luaL_tolstring(L, i, nullptr));
        lua_pop(L, 1);
      }
    }
    r.took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    // Clears results and error so the next run starts from an empty stack.
    lua_settop(L, 0);
    const std::vector<SeenFrame> frames = fake.frames();
    for (std::size_t i = before; i < frames.size(); ++i) {
      const std::uint16_t id = frames[i].id();
      // 246 and 247 are the queue-space and index queries; run() drops them, though fake.count
      // still sees them.
      if (id != 247 && id != 246) r.sent.push_back({id, frames[i].control(), frames[i].params()});
    }
    return r;
  }
  std::int32_t alarm() const {
    std::int32_t code = 0;
    if (fake.memory()->alarmFlag != 0) std::memcpy(&code, fake.memory()->alarmCode, 4);
    return code;
  }
  static std::vector<std::uint16_t> ids(const std::vector<Sent>& sent) {
    std::vector<std::uint16_t> out;
    for (const Sent& s : sent) out.push_back(s.id);
    return out;
  }
  static std::size_t countId(const std::vector<Sent>& sent, std::uint16_t id) {
    std::size_t n = 0;
    for (const Sent& s : sent) n += s.id == id ? 1 : 0;
    return n;
  }
  // The pointer points into the given vector and is valid only while that vector lives.
  static const Sent* first(const std::vector<Sent>& sent, std::uint16_t id) {
    for (const Sent& s : sent)
      if (s.id == id) return &s;
    return nullptr;
  }
  // Writes switch.json, has the reader load it, then deletes the file; the loaded setting stays in
  // the reader for the rest of the test.
  void switchAxis(bool auxJoint, bool addPoints) {
    const std::string path = std::string(paths::kProjectDir) + "/process/auxJoint/switch.json";
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    writeFile(path, std::string("{\"auxJoint\": ") + (auxJoint ? "true" : "false") +
                        ", \"addPoints\": " + (addPoints ? "true" : "false") + "}");
    plugin.reader().st_extAxis_load();
    unlink(path.c_str());
  }

  const std::string kConfig = std::string(paths::kProjectDir) + "/settings/quillon/config.json";
  FakeRequestService fake;
  pluginLua& plugin = pluginLua::instance();
  lua_State* L = nullptr;
};

TEST_F(Moves, EachMoveSendsItsModeAndTargetThenRestores) {
  struct Case {
    const char* call;
    std::vector<std::uint16_t> ids;
    Bytes move;
  };
  // Every move first sends 51 with the current transition, then 84 with its mode (Jump 0, Go 1,
  // Move 2, MoveJ 4, MoveJR 6, MoveR 7, GoR 8); moves given in coordinates also send 250 and 251
  // after it.
  const Case cases[] = {
      {"MoveJ({joint = {10, 20, 30, 40}})", {51, 84}, ptp(4, 10, 20, 30, 40)},
      {"MoveJR({0, 0, 0, 5})", {51, 84}, ptp(6, 0, 0, 0, 5)},
      {"Go({coordinate = {1, 2, 3, 4}})", {51, 84, 250, 251}, ptp(1, 1, 2, 3, 4)},
      {"GoR({10, 0, 0, 0})", {51, 84, 250, 251}, ptp(8, 10, 0, 0, 0)},
      {"Move({coordinate = {1, 2, 3, 4}})", {51, 84, 250, 251}, ptp(2, 1, 2, 3, 4)},
      {"MoveR({0, 0, -5, 0})", {51, 84, 250, 251}, ptp(7, 0, 0, -5, 0)},
      {"Jump({coordinate = {100, 0, 50, 0}})", {51, 84, 250, 251}, ptp(0, 100, 0, 50, 0)},
  };
  for (const Case& c : cases) {
    const Run r = run(c.call);
    ASSERT_EQ(r.error, "") << c.call;
    EXPECT_EQ(ids(r.sent), c.ids) << c.call;
    const Sent* move = first(r.sent, 84);
    ASSERT_NE(move, nullptr) << c.call;
    EXPECT_EQ(move->control, 0x03) << c.call;
    EXPECT_EQ(move->params, c.move) << c.call;
    EXPECT_EQ(r.sent.front().params, Bytes{7}) << c.call << ": the current transition";
    // The frames after the move each take an index, so the move's own is the last issued minus the
    // ids after it: for Go, with four ids, minus 2.
    EXPECT_EQ(r.results, std::vector<std::string>{std::to_string(fake.lastIssuedIndex() - (c.ids.size() - 2))})
        << c.call << ": the move's index";
  }
  // 10.0f is 0x41200000, stored little-endian as 00 00 20 41 after the mode byte 4.
  const Bytes joints = {0x04, 0x00, 0x00, 0x20, 0x41, 0x00, 0x00, 0xA0, 0x41,
                        0x00, 0x00, 0xF0, 0x41, 0x00, 0x00, 0x20, 0x42};
  EXPECT_EQ(ptp(4, 10, 20, 30, 40), joints);

  // Options are queued before the move and put back after it.
  const Run options = run("MoveJ({joint = {1, 2, 3, 4}}, 'CP=50 Speed=30')");
  ASSERT_EQ(options.error, "");
  std::vector<Sent> queued;
  // Bit 0x02 of control marks queued frames, which leaves out the immediate ones.
  for (const Sent& s : options.sent)
    if (s.control & 0x02) queued.push_back(s);
  // Options go out before the move, CP as 51 and Speed as 83; after it the transition 7 and the
  // first PTP common value 20 are sent back.
  ASSERT_EQ(ids(queued), (std::vector<std::uint16_t>{51, 83, 84, 51, 83}));
  EXPECT_EQ(queued[0].params, Bytes{50});
  float speed = 0;
  std::memcpy(&speed, queued[1].params.data(), 4);
  EXPECT_EQ(speed, 30.0f);
  EXPECT_EQ(queued[3].params, Bytes{7});
  std::memcpy(&speed, queued[4].params.data(), 4);
  EXPECT_EQ(speed, 20.0f);
}

TEST_F(Moves, ArcCircleAndWaitRecords) {
  Run r = run("Arc3({coordinate = {1, 2, 3, 4}}, {coordinate = {5, 6, 7, 8}})");
  ASSERT_EQ(r.error, "");
  // Arc3 and Circle3 parameters are compared byte-wise with their records, the circle's count
  // last.
  const tagARCCmd arc{{1, 2, 3, 4}, {5, 6, 7, 8}};
  ASSERT_NE(first(r.sent, 101), nullptr);
  EXPECT_EQ(first(r.sent, 101)->params, bytesOf(&arc, sizeof arc));
  EXPECT_EQ(ids(r.sent), (std::vector<std::uint16_t>{51, 101, 250, 251}));

  r = run("Circle3({coordinate = {1, 2, 3, 4}}, {coordinate = {5, 6, 7, 8}}, 3)");
  ASSERT_EQ(r.error, "");
  const tagCircleCmd circle{{1, 2, 3, 4}, {5, 6, 7, 8}, 3};
  ASSERT_NE(first(r.sent, 102), nullptr);
  EXPECT_EQ(first(r.sent, 102)->params, bytesOf(&circle, sizeof circle));
  // Circle3 returns one value, its index.
  EXPECT_EQ(r.results.size(), 1u);

  struct Case {
    const char* call;
    Bytes sent;  // empty: nothing
  };
  // Zero, negative, NaN, -inf and non-number waits send nothing; longer ones are held at 3600000
  // ms (0x36EE80), +inf included, and 12.9 is cut to 12.
  const Case waits[] = {
      {"Wait(0)", {}},          {"Wait(-5)", {}},         {"Wait(0/0)", {}},
      {"Wait('a')", {}},        {"Wait(-1/0)", {}},       {"Wait(3600001)", {0x80, 0xEE, 0x36, 0x00}},
      {"Wait(1/0)", {0x80, 0xEE, 0x36, 0x00}},            {"Wait(12.9)", {0x0C, 0x00, 0x00, 0x00}},
  };
  for (const Case& c : waits) {
    r = run(c.call);
    EXPECT_EQ(r.error, "") << c.call;
    EXPECT_TRUE(r.results.empty()) << c.call;
    if (c.sent.empty()) {
      EXPECT_TRUE(r.sent.empty()) << c.call;
    } else {
      ASSERT_EQ(ids(r.sent), std::vector<std::uint16_t>{110}) << c.call;
      EXPECT_EQ(r.sent[0].params, c.sent) << c.call;
      EXPECT_EQ(r.sent[0].control, 0x03) << c.call;
    }
  }
}

// Each bad call raises a Lua error and stores its alarm before any move, arc, circle or output
// frame is sent.
TEST_F(Moves, BadArgumentsRaiseTheirAlarmBeforeAnyMove) {
  struct Case {
    const char* call;
    int alarm;
  };
  const Case cases[] = {
      {"MoveJ({joint = {1, 2, 3}})", 36101},
      {"MoveJ({joint = {0/0, 0, 0, 0}})", 36101},
      {"MoveJ({coordinate = {1, 2, 3, 4}})", 36102},
      {"MoveJR(5)", 36109},
      {"MoveJR({0, 0, 0, 'a'})", 36110},
      {"MoveJR({0, 0, 0, 5}, 'Foo=1')", 45138},
      {"MoveJIO({joint = {1, 2, 3, 4}})", 36117},
      {"MoveJIO({}, {{0, 50, 3, 1}})", 36118},
      {"Go(5)", 36096},
      {"Go({})", 36097},
      {"Go({coordinate = {1/0, 0, 0, 0}})", 36098},
      {"GoR()", 36107},
      {"GoR({1, 'a', 0, 0})", 36108},
      {"GoIO({coordinate = {1, 2, 3, 4}}, 5)", 36113},
      {"Move()", 36352},
      {"Move({})", 36353},
      {"Move({coordinate = {1, 2, 3}})", 36354},
      {"MoveR({1, 2, 3, -1/0})", 36357},
      {"MoveIO({coordinate = {1, 2, 3, 4}}, {})", 36116},
      {"Arc3({coordinate = {1, 2, 3, 4}})", 36608},
      {"Arc3({coordinate = {1, 2, 3, 4}}, {})", 36609},
      {"Arc3({}, {coordinate = {1, 2, 3, 4}})", 36609},
      {"Arc3({coordinate = {1, 2, 3, 4}}, {coordinate = {1, 0/0, 3, 4}})", 36610},
      {"Circle3({coordinate = {1, 2, 3, 4}}, {coordinate = {1, 2, 3, 4}}, 2.5)", 40960},
      {"Circle3({coordinate = {1, 2, 3, 4}}, {coordinate = {1, 2, 3, 4}}, -1)", 40960},
      {"Circle3({coordinate = {1, 2, 3, 4}}, {coordinate = {1, 2, 3}}, 2)", 40962},
      {"Circle3({coordinate = {1, 2, 3, 4}}, {}, 2)", 40961},
      {"Circle3({}, {coordinate = {1, 2, 3, 4}}, 2)", 36609},
      {"Jump(5)", 36864},
      {"Jump({})", 36865},
      {"Jump({coordinate = {1, 2, 'x', 4}})", 36866},
  };
  for (const Case& c : cases) {
    const Run r = run(c.call);
    EXPECT_NE(r.error, "") << c.call;
    EXPECT_EQ(alarm(), c.alarm) << c.call << ": " << r.error;
    // 84, 88, 101 and 102 are the PTP, output-move, arc and circle frames.
    for (std::uint16_t id : {84, 88, 101, 102})
      EXPECT_EQ(countId(r.sent, id), 0u) << c.call << " sent " << id;
  }
  // "MoveJ" without a table records its alarm and returns nothing, without a Lua error.
  const Run soft = run("MoveJ(5)");
  EXPECT_EQ(soft.error, "");
  EXPECT_TRUE(soft.results.empty());
  EXPECT_TRUE(soft.sent.empty());
  // 36100 stored little-endian, as 04 8D 00 00.
  const std::uint8_t code[4] = {0x04, 0x8D, 0x00, 0x00};
  EXPECT_EQ(std::memcmp(fake.memory()->alarmCode, code, 4), 0);
}

TEST_F(Moves, OutputActionsAlongThePath) {
  Run r = run("MoveIO({coordinate = {100, 0, 50, 0}}, {{0, 50, 3, 1}})");
  ASSERT_EQ(r.error, "");
  const Sent* io = first(r.sent, 88);
  ASSERT_NE(io, nullptr);
  EXPECT_EQ(io->control, 0x03);
  // A 17-byte point (mode 2, then 100, 0, 50, 0 as floats) and the action count 1, then one
  // 24-byte action: type 0, ratio 50, six zero bytes, a zero 8-byte distance, address 3 in two
  // bytes, value 1 and five zero bytes.
  Bytes expected = {0x02, 0x00, 0x00, 0xC8, 0x42, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                    0x48, 0x42, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x32};
  expected.insert(expected.end(), 6 + 8, 0x00);
  expected.insert(expected.end(), {0x03, 0x00, 0x01});
  expected.insert(expected.end(), 5, 0x00);
  EXPECT_EQ(io->params, expected);
  EXPECT_EQ(ids(r.sent), (std::vector<std::uint16_t>{51, 88, 250, 251}));

  // A distance action.
  r = run("GoIO({coordinate = {1, 2, 3, 4}}, {{1, 25.5, 21, 0}})");
  ASSERT_EQ(r.error, "");
  ASSERT_NE(first(r.sent, 88), nullptr);
  tagParallelOutputCmd action{};
  // The first action starts after the point and the count byte, at offset 18.
  std::memcpy(&action, first(r.sent, 88)->params.data() + 18, sizeof action);
  EXPECT_EQ(action.type, 1);
  EXPECT_EQ(action.ratio, 0);
  // A distance action carries its distance as given, 25.5, with ratio 0.
  EXPECT_EQ(action.distance, 25.5);
  EXPECT_EQ(action.address, 21);
  EXPECT_EQ(first(r.sent, 88)->params[0], 1) << "Go's mode";

  struct Case {
    const char* call;
    int alarm;
    const char* message;
  };
  // The message names the bad field of the action at that index; a non-number or NaN field is
  // named only by its zero-based position, 2 for the address and 1 for the ratio, and empty tables
  // give each function its own alarm.
  const Case cases[] = {
      {"MoveIO({coordinate = {1, 2, 3, 4}}, {{0, 101, 3, 1}})", 36113, "[0] ratio: 101, Error alarm id:"},
      {"MoveIO({coordinate = {1, 2, 3, 4}}, {{0, 50, 3, 1}, {1, 25.5, 22, 1}})", 36113,
       "[1] io index: 22, Error alarm id:"},
      {"MoveIO({coordinate = {1, 2, 3, 4}}, {{0, 50, 3, 2}})", 36113, "[0] io value: 2, Error alarm id:"},
      // Values beyond an int are printed held at +-2e9.
      {"MoveIO({coordinate = {1, 2, 3, 4}}, {{0, 1e10, 3, 1}})", 36113, "[0] ratio: 2000000000, Error alarm id:"},
      {"MoveIO({coordinate = {1, 2, 3, 4}}, {{0, -1e10, 3, 1}})", 36113, "[0] ratio: -2000000000, Error alarm id:"},
      {"MoveIO({coordinate = {1, 2, 3, 4}}, {{0, 50, 1e10, 1}})", 36113, "[0] io index: 2000000000, Error alarm id:"},
      {"MoveIO({coordinate = {1, 2, 3, 4}}, {{0, 50, 3, -30000000007}})", 36113,
       "[0] io value: -2000000000, Error alarm id:"},
      {"MoveIO({coordinate = {1, 2, 3, 4}}, {{0, 50, 'a', 1}})", 36113, "st index: 2, Error alarm id:"},
      {"MoveIO({coordinate = {1, 2, 3, 4}}, {{1, 0/0, 3, 1}})", 36113, "st index: 1, Error alarm id:"},
      {"MoveIO({coordinate = {1, 2, 3, 4}}, {{2, 50, 3, 1}})", 36113, "[0] type: 2, Error alarm id:36113"},
      {"GoIO({coordinate = {1, 2, 3, 4}}, {{2, 50, 3, 1}})", 36113, "[0] type: 2, Error alarm id:"},
      {"MoveIO({coordinate = {1, 2, 3, 4}}, {})", 36116, "table number = 0, Error alarm id:"},
      {"GoIO({coordinate = {1, 2, 3, 4}}, {})", 36113, "plugin_go_io,table number=0,Error alarm id:36113"},
      {"MoveJIO({joint = {1, 2, 3, 4}}, {})", 36119, "plugin_movej_io,table number=0,Error alarm id:"},
  };
  // rfind with position 0 returns 0 only when the message starts with the prefix.
  for (const Case& c : cases) {
    r = run(c.call);
    EXPECT_EQ(r.error.rfind(c.message, 0), 0u) << c.call << ": " << r.error;
    EXPECT_EQ(alarm(), c.alarm) << c.call;
    EXPECT_EQ(countId(r.sent, 88), 0u) << c.call;
  }

  // Eight actions are sent; a ninth raises the option alarm and nothing moves.
  const std::string eight = "{0, 10, 1, 1}, {0, 20, 2, 0}, {1, 5, 3, 1}, {0, 30, 4, 1}, {0, 40, 5, 1}, "
                            "{0, 50, 6, 1}, {0, 60, 7, 1}, {0, 70, 8, 1}";
  r = run("MoveIO({coordinate = {1, 2, 3, 4}}, {" + eight + "})");
  ASSERT_EQ(r.error, "");
  ASSERT_NE(first(r.sent, 88), nullptr);
  // Eight actions make 17 + 1 + 8 × 24 = 210 bytes, and byte 17 holds the count 8.
  EXPECT_EQ(first(r.sent, 88)->params.size(), 17u + 1u + 8u * 24u);
  EXPECT_EQ(first(r.sent, 88)->params[17], 8);
  for (const char* call : {"MoveIO", "GoIO", "MoveJIO"}) {
    const std::string point = std::string(call) == "MoveJIO" ? "{joint = {1, 2, 3, 4}}" : "{coordinate = {1, 2, 3, 4}}";
    r = run(std::string(call) + "(" + point + ", {" + eight + ", {0, 80, 9, 1}})");
    EXPECT_EQ(r.error.rfind("Error alarm id:", 0), 0u) << call << ": " << r.error;
    // A ninth action gives each function its own option alarm.
    EXPECT_EQ(alarm(), std::string(call) == "MoveIO" ? 45140 : std::string(call) == "GoIO" ? 45139 : 45141) << call;
    EXPECT_EQ(countId(r.sent, 88), 0u) << call;
  }
}

// The fake reaches the move's index only after 400 ms, so with SYNC the run must take about that
// long and query the current index.
TEST_F(Moves, SyncWaitsUntilTheKernelReachesTheMove) {
  fake.followIssuedIndex(std::chrono::milliseconds(400));
  Run r = run("MoveJ({joint = {1, 2, 3, 4}}, {SYNC = 1})");
  ASSERT_EQ(r.error, "");
  EXPECT_GE(r.took, std::chrono::milliseconds(350));
  EXPECT_GE(fake.count(FakeRequestService::kCurrentIndex), 1u);
  // Counted after the first run, so the second can be shown to add no index query.
  const std::size_t queries = fake.count(FakeRequestService::kCurrentIndex);
  r = run("MoveJ({joint = {1, 2, 3, 4}})");
  ASSERT_EQ(r.error, "");
  EXPECT_EQ(fake.count(FakeRequestService::kCurrentIndex), queries) << "no wait without SYNC";
}

TEST_F(Moves, TheExternalAxisTravelsWithTheMove) {
  switchAxis(true, true);
  fake.serveExterAxis(std::chrono::milliseconds(200));
  const char* go = "Go({coordinate = {1, 2, 3, 4}, auxJoint = {300}}";
  Run r = run(std::string(go) + ", {SYNC = 1})");
  ASSERT_EQ(r.error, "");
  // Code 8, the index polls, then the move and the waits for queue and axis.
  std::vector<std::string> steps;
  for (const Sent& s : r.sent) {
    const std::string step =
        s.id == wireId(CommandId::ExterAxisCmd) ? "225/" + std::to_string(s.code()) : std::to_string(s.id);
    // Repeated frames of one step, such as the polls, collapse into one entry.
    if (steps.empty() || steps.back() != step) steps.push_back(step);
  }
  EXPECT_EQ(steps, (std::vector<std::string>{"51", "225/8", "225/16", "84", "27", "225/17", "250", "251"}));
  ASSERT_NE(first(r.sent, 225), nullptr);
  // With SYNC the position goes out as 300; without SYNC it goes as -300.
  EXPECT_EQ(first(r.sent, 225)->value(), 300.0f);
  EXPECT_EQ(first(r.sent, 225)->control & 0x02, 0) << "not queued";

  r = run(std::string(go) + ")");
  ASSERT_EQ(r.error, "");
  ASSERT_NE(first(r.sent, 225), nullptr);
  EXPECT_EQ(first(r.sent, 225)->code(), 8u);
  EXPECT_EQ(first(r.sent, 225)->value(), -300.0f);
  for (const Sent& s : r.sent)
    EXPECT_FALSE(s.id == wireId(CommandId::ExterAxisCmd) && s.code() == 16) << "no index wait without SYNC";
  EXPECT_EQ(countId(r.sent, 84), 1u);

  // A speed option is set for the move and the script's ratio put back.
  r = run(std::string(go) + ", {SpeedE = 50})");
  ASSERT_EQ(r.error, "");
  std::vector<std::pair<std::uint32_t, float>> axis;
  for (const Sent& s : r.sent)
    if (s.id == wireId(CommandId::ExterAxisCmd) && s.code() != 17) axis.emplace_back(s.code(), s.value());
  // SpeedE 50 goes as ratio 0.5 before the position, and the script's ratio 100 is put back as
  // 1.0; code 17 frames are left out.
  EXPECT_EQ(axis, (std::vector<std::pair<std::uint32_t, float>>{{9, 0.5f}, {8, -300.0f}, {9, 1.0f}}));

  // A refusing axis: 36120 and no move.
  fake.setExterStatus(-1);
  r = run(std::string(go) + ")");
  EXPECT_NE(r.error, "");
  EXPECT_EQ(alarm(), 36120);
  EXPECT_EQ(countId(r.sent, 84), 0u);
  fake.setExterStatus(0);

  // Positions that are no number, below 0 or not finite: 36098, nothing to the axis or the kernel.
  for (const char* aux : {"{'a'}", "{-5}", "{0/0}", "5"}) {
    r = run("Move({coordinate = {1, 2, 3, 4}, auxJoint = " + std::string(aux) + "})");
    EXPECT_EQ(alarm(), 36098) << aux;
    EXPECT_EQ(countId(r.sent, 225), 0u) << aux;
    EXPECT_EQ(countId(r.sent, 84), 0u) << aux;
  }

  // Without "addPoints" only the move goes, and SYNC stays marked as given.
  switchAxis(true, false);
  r = run("Jump({coordinate = {1, 2, 3, 4}, auxJoint = {300}})");
  ASSERT_EQ(r.error, "");
  EXPECT_EQ(countId(r.sent, 225), 0u);
  EXPECT_EQ(countId(r.sent, 84), 1u);
  EXPECT_EQ(plugin.m_options.isSYNC, 1);
  r = run("MoveExtraJ(10)");
  ASSERT_EQ(r.error, "");
  ASSERT_NE(first(r.sent, 225), nullptr);
  EXPECT_EQ(first(r.sent, 225)->value(), -10.0f) << "SYNC given with 0: no wait";
}

// A bad MoveExtraJ stores 36100 without a Lua error and sends nothing.
TEST_F(Moves, MoveExtraJAndSyncExter) {
  fake.serveExterAxis(std::chrono::milliseconds(100));
  for (const char* bad : {"MoveExtraJ('a')", "MoveExtraJ(-5)", "MoveExtraJ(0/0)", "MoveExtraJ()"}) {
    const Run r = run(bad);
    EXPECT_EQ(r.error, "") << bad;
    EXPECT_EQ(alarm(), 36100) << bad;
    EXPECT_TRUE(r.sent.empty()) << bad;
  }
  Run r = run("MoveExtraJ(20, {SYNC = 1, SpeedE = 40})");
  ASSERT_EQ(r.error, "");
  std::vector<std::uint32_t> codes;
  for (const Sent& s : r.sent)
    if (s.id == wireId(CommandId::ExterAxisCmd) && (codes.empty() || codes.back() != s.code()))
      codes.push_back(s.code());
  // Speed 40 is set, the position sent, the index awaited for SYNC, then the speed put back.
  EXPECT_EQ(codes, (std::vector<std::uint32_t>{9, 8, 16, 9}));
  // -3 refuses like -1, storing 36120.
  fake.setExterStatus(-3);
  r = run("MoveExtraJ(20)");
  EXPECT_EQ(alarm(), 36120);
  fake.setExterStatus(0);

  fake.setExterDone(false);
  const std::size_t before = fake.count(225);
  // The helper thread marks the axis done only after three more 225 frames, so SyncExter must have
  // polled at least that often, and one more poll sees it done.
  std::thread done([&] {
    waitUntil([&] { return fake.count(225) >= before + 3; }, kStartUpDeadline);
    fake.setExterDone(true);
  });
  r = run("SyncExter()");
  // Joined before the checks, so the thread never outlives the fake it uses.
  done.join();
  EXPECT_EQ(r.error, "");
  EXPECT_GE(fake.count(225), before + 4) << "polled until the axis was done";
}

TEST_F(Moves, RelativePoints) {
  KinematicsPose inverse{};
  const float joints[4] = {5, 6, 7, 8};
  std::memcpy(inverse.position, joints, sizeof joints);
  // Id 9 answers with joints 5 to 8 and id 8 with position 50 to 80; RP asks 9 and RJ asks 8.
  fake.setReply(9, bytesOf(&inverse, sizeof inverse));
  KinematicsPose forward{};
  const float position[4] = {50, 60, 70, 80};
  std::memcpy(forward.position, position, sizeof position);
  fake.setReply(8, bytesOf(&forward, sizeof forward));
  const char* show =
      "local function show(p) return string.format('%s c=%g,%g,%g,%g j=%g,%g,%g,%g t=%d u=%d l=%s', "
      "p.armOrientation, p.coordinate[1], p.coordinate[2], p.coordinate[3], p.coordinate[4], p.joint[1], "
      "p.joint[2], p.joint[3], p.joint[4], p.tool, p.user, tostring(p.load)) end ";

  Run r = run(std::string("(function() ") + show +
              "return show(RP({coordinate = {1, 2, 3, 4}, armOrientation = 'left', tool = 0, user = 0}, "
              "{10, 0, 0, 0})) end)()");
  ASSERT_EQ(r.error, "");
  // RP adds the offset to the coordinate, 1 + 10 giving 11, asks id 9 with that position and takes
  // the joints from the reply.
  EXPECT_EQ(r.results, std::vector<std::string>{"left c=11,2,3,4 j=5,6,7,8 t=0 u=0 l=nil"});
  ASSERT_EQ(ids(r.sent), std::vector<std::uint16_t>{9});
  KinematicsPose asked{};
  std::memcpy(&asked, r.sent[0].params.data(), sizeof asked);
  EXPECT_EQ(std::vector<float>(asked.position, asked.position + 4), (std::vector<float>{11, 2, 3, 4}));
  // handType is 0 for left and 1 for right.
  EXPECT_EQ(asked.handType, 0);

  r = run(std::string("(function() ") + show +
          "return show(RP({coordinate = {1, 2, 3, 4}, armOrientation = 'right', load = 2}, {0, 0, 0, 1})) end)()");
  ASSERT_EQ(r.error, "");
  EXPECT_EQ(r.results, std::vector<std::string>{"right c=1,2,3,5 j=5,6,7,8 t=0 u=0 l=2"});
  std::memcpy(&asked, r.sent[0].params.data(), sizeof asked);
  EXPECT_EQ(asked.handType, 1);

  r = run(std::string("(function() ") + show + "return show(RP({coordinate = {1, 2, 3, 4}}, {0, 0, 0, 0})) end)()");
  ASSERT_EQ(r.error, "") << "a point without armOrientation";
  // Without armOrientation the field comes back as an empty string.
  EXPECT_EQ(r.results, std::vector<std::string>{" c=1,2,3,4 j=5,6,7,8 t=0 u=0 l=nil"});

  r = run(std::string("(function() ") + show + "return show(RJ({joint = {1, 2, 3, 4}}, {1, 1, 1, 1})) end)()");
  ASSERT_EQ(r.error, "");
  // RJ adds the offset to the joints, 1 + 1 giving 2, and takes the coordinate from id 8's reply.
  EXPECT_EQ(r.results, std::vector<std::string>{" c=50,60,70,80 j=2,3,4,5 t=0 u=0 l=nil"});
  ASSERT_EQ(ids(r.sent), std::vector<std::uint16_t>{8});

  struct Case {
    const char* call;
    std::int32_t result;  // of the inverse
    int alarm;
  };
  // Inverse results 18 and 17 give their own alarms; bad offsets and non-finite points give the
  // argument alarms, each as a Lua error with no result.
  const Case cases[] = {
      {"RP({coordinate = {1, 2, 3, 4}}, {0, 0, 0, 0})", 18, 36121},
      {"RP({coordinate = {1, 2, 3, 4}}, {0, 0, 0, 0})", 17, 36122},
      {"RP({coordinate = {1, 2, 3, 4}}, {0, 0, 'a', 0})", 0, 36104},
      {"RP({coordinate = {1, 2, 0/0, 4}}, {0, 0, 0, 0})", 0, 36103},
      {"RJ({joint = {1, 2, 3, 4}}, {'a', 0, 0, 0})", 0, 36106},
      {"RJ({joint = {1, 2, 3, 1/0}}, {0, 0, 0, 0})", 0, 36105},
  };
  for (const Case& c : cases) {
    // The reply is rebuilt each case, so only its result code changes.
    inverse.result = c.result;
    fake.setReply(9, bytesOf(&inverse, sizeof inverse));
    r = run(c.call);
    EXPECT_NE(r.error, "") << c.call;
    EXPECT_TRUE(r.results.empty()) << c.call;
    EXPECT_EQ(alarm(), c.alarm) << c.call;
  }
  // A reply without the whole record is no answer.
  fake.setReply(8, {});
  r = run("RJ({joint = {1, 2, 3, 4}}, {0, 0, 0, 0})");
  EXPECT_EQ(alarm(), 36104);
}

}  // namespace ZELOR_TEST_UNIT
}  // namespace zelor::test
