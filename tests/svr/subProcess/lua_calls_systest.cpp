// The Lua sub-process's calls: program start, stop, reboot notice and run
// status on the message router's channels, in-process on a plain factory.
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "lib/common/router/message_router.h"
#include "utils/json/project_structure.h"
#include "tests/harness/stdout_capture.h"
#include "tests/harness/wait_for.h"
#include "svr/quillon/subProcess/factory_access.h"
#include "svr/quillon/subProcess/sub_process_factory.h"

namespace ZELOR_TEST_UNIT {

using zelor::modules::router::MessageRouter;
using Bytes = std::vector<uint8_t>;

// The command line the start call should build for the first project: interpreter and script, the
// peer, the file list comma-joined in quotes, the quoted global and teach-point names, all piped
// into ombrel and run in the background.
constexpr const char* kLine =
    "/zelor/bin/bin/lua /zelor/bin/lua/zelor.lua 192.168.1.5 \"a.lua,b.lua\" \"g.lua\" \"p.lua\" | "
    "/zelor/bin/ombrel 0 lua &";

class LuaCalls : public ::testing::Test {
 protected:
  // After starting the Lua kind on port 5001, one non-blocking read from each of channels 4, 6 and
  // 7 empties them, so a message left by an earlier test cannot count against this one.
  void SetUp() override {
    setSubProcessFactory(&factory_);
    SubProcessParam param;
    param.lua_port = 5001;
    factory_.start(ISubProcess::LUA, &param);
    router_ = MessageRouter::Instance();
    take(4);
    take(6);
    take(7);
  }
  void TearDown() override { setSubProcessFactory(nullptr); }

  // out starts at -1, so a call that writes no result shows up as -1.
  int call(int id, void* in = nullptr) {
    int out = -1;
    factory_.interCall(ISubProcess::LUA, id, in, &out, nullptr);
    return out;
  }

  // A non-positive read count from the router gives an empty vector, which the tests treat as
  // "channel empty".
  Bytes take(unsigned char channel) {
    std::vector<uint8_t> buf(MessageRouter::kChannelBytes);
    const int n = router_->ReadNoBlock(channel, buf.data(), buf.size());
    return n > 0 ? Bytes(buf.begin(), buf.begin() + n) : Bytes{};
  }

  // A start as the router sees it: the line is taken off channel 4 while the
  // call waits for that. The call's result and the line.
  std::pair<int, Bytes> startTaken(st_project& p) {
    Bytes line;
    // The reader thread starts before call(0), so the line is taken while the call is still
    // waiting; after the join, line holds what was read, or stays empty if the deadline passed.
    std::thread router([&] {
      zelor::test::waitFor([&] { return !(line = take(4)).empty(); }, zelor::test::kEventDeadline,
                           std::chrono::milliseconds(1));
    });
    const int result = call(0, &p);
    router.join();
    return {result, line};
  }

  // The pid goes out as four bytes in host order. Write returns 6, the four bytes plus two length
  // bytes; a later read of 4242 gives 00 04 92 10 00 00.
  void postPid(uint32_t pid) {
    uint8_t le[4];
    std::memcpy(le, &pid, 4);
    ASSERT_EQ(router_->Write(6, le, 4), 6);
  }

  // Write returns 3: the one status byte plus the two length bytes.
  void postStatus(uint8_t running) { ASSERT_EQ(router_->Write(7, &running, 1), 3); }

  static st_project project(QStringList files, QString global, QString teach, QString peer) {
    st_project p;
    p.cpus = std::move(files);
    p.global = std::move(global);
    p.teachPoint = std::move(teach);
    // The peer address is carried in the project's reserved field.
    p.reserved = std::move(peer);
    return p;
  }

  // Expected channel-4 message: a big-endian length equal to the line's size plus 2, then 00 01,
  // then the line. For example, a 10-byte line gives 00 0C 00 01 followed by the text.
  static Bytes startFrame(const std::string& line) {
    const size_t n = line.size() + 2;
    Bytes f(4 + line.size());
    f[0] = static_cast<uint8_t>(n >> 8);
    f[1] = static_cast<uint8_t>(n & 0xFF);
    f[2] = 0x00;
    f[3] = 0x01;
    std::copy(line.begin(), line.end(), f.begin() + 4);
    return f;
  }

  SubProcessFactory factory_;
  MessageRouter* router_ = nullptr;
};

TEST_F(LuaCalls, ProgramStartClearsTheLuaPidAndSendsTheCommandLine) {
  postPid(4242);
  st_project p = project({"a.lua", "b.lua"}, "g.lua", "p.lua", "192.168.1.5");
  zelor::test::StdoutCapture out;
  // Both the result (1) and the exact frame on channel 4 must match.
  EXPECT_EQ(startTaken(p), std::make_pair(1, startFrame(kLine)));
  const std::string printed = out.finish();
  EXPECT_TRUE(take(6).empty()) << "the pid posted before is forgotten";
  EXPECT_NE(printed.find(std::string("start lua cmd: ") + kLine + "\n"), std::string::npos) << printed;

  // An empty file list keeps its place; the remote start's peer is "null".
  st_project empty = project({}, "g.lua", "p.lua", "null");
  EXPECT_EQ(startTaken(empty),
            std::make_pair(1, startFrame("/zelor/bin/bin/lua /zelor/bin/lua/zelor.lua null \"\" \"g.lua\" \"p.lua\" | "
                                         "/zelor/bin/ombrel 0 lua &")));
  // Spaces inside a quoted field are ordinary.
  st_project spaced = project({"my prog.lua"}, "", "", "host-1.local");
  EXPECT_EQ(startTaken(spaced),
            std::make_pair(1, startFrame("/zelor/bin/bin/lua /zelor/bin/lua/zelor.lua host-1.local \"my prog.lua\" "
                                         "\"\" \"\" | /zelor/bin/ombrel 0 lua &")));
}

TEST_F(LuaCalls, AStartLineTheShellWouldReadOtherwiseIsNotSent) {
  struct Row {
    const char* name;
    st_project project;
  };
  const QString longName = QString(1000, 'x') + ".lua";
  const Row rows[] = {
      {"quote in global", project({"a.lua"}, "g\".lua", "p.lua", "192.168.1.5")},
      {"command in peer", project({"a.lua"}, "g.lua", "p.lua", "1.2.3.4;reboot")},
      {"space in peer", project({"a.lua"}, "g.lua", "p.lua", "1.2.3.4 x")},
      {"empty peer", project({"a.lua"}, "g.lua", "p.lua", "")},
      {"dollar in file", project({"$(reboot).lua"}, "g.lua", "p.lua", "null")},
      {"backquote in teach point", project({"a.lua"}, "g.lua", "`reboot`.lua", "null")},
      {"backslash in file", project({"a\\.lua"}, "g.lua", "p.lua", "null")},
      {"line end in global", project({"a.lua"}, "g\n.lua", "p.lua", "null")},
      {"line too long", project({longName}, "g.lua", "p.lua", "null")},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // A pid is posted before every row so the row can show that a refused start leaves channel 6
    // as it was.
    postPid(4242);
    st_project p = row.project;
    zelor::test::StdoutCapture out;
    EXPECT_EQ(call(0, &p), 0);
    const std::string printed = out.finish();
    EXPECT_TRUE(take(4).empty());
    // 00 04 is the message length; 92 10 00 00 is 4242 in little-endian order.
    EXPECT_EQ(take(6), (Bytes{0x00, 0x04, 0x92, 0x10, 0x00, 0x00})) << "channel 6 untouched";
    EXPECT_EQ(printed.find("start lua cmd"), std::string::npos) << printed;
    EXPECT_NE(printed.find("lua start refused"), std::string::npos) << printed;
  }
  // The longest line that fits still goes out.
  const std::string head = "/zelor/bin/bin/lua /zelor/bin/lua/zelor.lua null \"";
  const std::string tail = "\" \"\" \"\" | /zelor/bin/ombrel 0 lua &";
  // The name's length makes head + name + tail exactly 1023 bytes; adding one more character ('z')
  // makes 1024, and that start is refused.
  const std::string name(1023 - head.size() - tail.size(), 'y');
  st_project longest = project({QString::fromStdString(name)}, "", "", "null");
  EXPECT_EQ(startTaken(longest), std::make_pair(1, startFrame(head + name + tail)));
  std::string over = name + "z";
  st_project tooLong = project({QString::fromStdString(over)}, "", "", "null");
  EXPECT_EQ(call(0, &tooLong), 0);
  EXPECT_TRUE(take(4).empty());
}

TEST_F(LuaCalls, StopRebootAndRunStatus) {
  // Stop (id 1) puts length 2 with payload 00 02 on channel 4; the reboot notice (id 6) sends
  // payload 00 03 instead.
  call(1);
  EXPECT_EQ(take(4), (Bytes{0x00, 0x02, 0x00, 0x02}));
  {
    zelor::test::StdoutCapture out;
    call(6);
    EXPECT_NE(out.finish().find("NotifyReboot ..."), std::string::npos);
    EXPECT_EQ(take(4), (Bytes{0x00, 0x02, 0x00, 0x03}));
  }

  // With no status posted, id 4 returns 0. After a byte arrives, the call reads it, logs the read
  // length 3, and returns that byte until another status replaces it.
  EXPECT_EQ(call(4), 0);
  postStatus(1);
  {
    zelor::test::StdoutCapture out;
    EXPECT_EQ(call(4), 1);
    EXPECT_NE(out.finish().find("readbuflen: 3, LUAStatus : 1 ...\n"), std::string::npos);
  }
  EXPECT_TRUE(take(7).empty()) << "the status was consumed";
  EXPECT_EQ(call(4), 1) << "remembered";
  EXPECT_EQ(call(4), 1);
  postStatus(0);
  EXPECT_EQ(call(4), 0);
  EXPECT_EQ(call(4), 0);

  // Resume, pause and the pid query have no pid to act on.
  zelor::test::StdoutCapture quiet;
  call(2);
  call(3);
  EXPECT_EQ(call(5), 0);
  const std::string printed = quiet.finish();
  EXPECT_EQ(printed.find("Lua script process["), std::string::npos) << printed;
  EXPECT_TRUE(take(4).empty());
  EXPECT_TRUE(take(6).empty());
  EXPECT_TRUE(take(7).empty());

  zelor::test::StdoutCapture unknown;
  // No handler exists for id 9, so the call only logs that the id is unknown.
  call(9);
  EXPECT_NE(unknown.finish().find("Can't find methid id:9"), std::string::npos);
}

}  // namespace ZELOR_TEST_UNIT
