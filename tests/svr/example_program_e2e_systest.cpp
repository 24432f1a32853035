// The example robot program of docs/examples/pick-place on the whole stack:
// uploaded through the file server as a client would, started with
// RunScript, it moves the arm to each of its points and its prints arrive on
// UDP 5000 in order, and the cursors on 5001 and 5002 name its lines.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <regex>
#include <string>
#include <vector>

#include "tests/clients/http_client.h"
#include "tests/svr/support/lua_install.h"
#include "tests/svr/support/whole_stack.h"

namespace zelor::test {
namespace ZELOR_TEST_UNIT {

constexpr const char* kExample = "/docs/examples/pick-place/";
constexpr const char* kProject = "pickplace";

// Datagrams to a port of 127.0.0.1, each kept, and their text joined.
class ReportReceiver {
 public:
  explicit ReportReceiver(int port) {
    fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bound_ = fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  }
  ~ReportReceiver() {
    if (fd_ >= 0) close(fd_);
  }
  bool bound() const { return bound_; }
  const std::vector<std::string>& datagrams() {
    char buf[4096];
    for (ssize_t n; (n = recv(fd_, buf, sizeof buf, 0)) > 0;) datagrams_.emplace_back(buf, static_cast<std::size_t>(n));
    return datagrams_;
  }
  std::string text() {
    std::string all;
    for (const std::string& d : datagrams()) all += d;
    return all;
  }

 private:
  int fd_ = -1;
  bool bound_ = false;
  std::vector<std::string> datagrams_;
};

struct Station {
  const char* name;
  Four joints;
  bool reached = false;
};

class ExampleProgramStack : public WholeStack {};

TEST_F(ExampleProgramStack, ExampleProgramUploadedAndRunReachesItsPointsAndPrints) {
  ASSERT_NO_FATAL_FAILURE(installLuaInterpreter());
  ReportReceiver prints(5000);
  ReportReceiver callCursor(5001);
  ReportReceiver runCursor(5002);
  ASSERT_TRUE(prints.bound() && callCursor.bound() && runCursor.bound());
  ASSERT_NO_FATAL_FAILURE(start("0,90,-50,0"));
  ASSERT_EQ(command(29999, "EnableRobot()", "0,{},EnableRobot();", 25s), "0,{},EnableRobot();");

  for (const char* file : {"prj.json", "point.lua", "global.lua", "src0.lua"}) {
    const std::string body = readFile(std::string(built::kSourceDir) + kExample + file);
    ASSERT_FALSE(body.empty()) << file;
    const HttpReply reply =
        httpRequest(22001, "POST", std::string("/file/write/project/") + kProject + "/" + file, body);
    EXPECT_EQ(reply.status, 200) << file;
    EXPECT_EQ(reply.body, "{\"status\":true}") << file;
    EXPECT_EQ(readFile(std::string(zelor::paths::kProjectDir) + "/project/" + kProject + "/" + file), body) << file;
  }

  const std::string run = std::string("RunScript(") + kProject + ")";
  ASSERT_EQ(command(29999, run, "0,{}," + run + ";", kEventDeadline), "0,{}," + run + ";");

  // The points of point.lua; each must be reached, Home last. The bound only
  // ends a hung run: the sanitized stack on a machine loaded four times over
  // needed more than 60 s.
  std::vector<Station> stations = {
      {"Pick", {10, 80, -50, 10}}, {"Place", {-10, 70, -40, -10}}, {"Home", {0, 90, -50, 0}}};
  std::size_t seen = 0;
  const bool done = waitFor(
      [&] {
        if (feedback_->packets() != seen) {
          seen = feedback_->packets();
          const Four joints = feedback_->joints();
          for (Station& s : stations) s.reached = s.reached || near(joints, s.joints, 0.05);
        }
        // The print follows the last move's queueing, not the arm's arrival.
        return prints.text().find("pick-place done \n") != std::string::npos && stations.back().reached;
      },
      150s, 1ms);
  EXPECT_TRUE(done) << "prints so far:\n" << prints.text() << linesWith("lua") << readFile(kStackHostErr);
  for (const Station& s : stations) EXPECT_TRUE(s.reached) << s.name << " not reached";
  EXPECT_TRUE(near(feedback_->joints(), stations.back().joints, 0.05)) << text(feedback_->joints());
  EXPECT_EQ(prints.text(),
            "pick-place picked 1 \npick-place placed 1 \npick-place picked 2 \npick-place placed 2 \n"
            "pick-place done \n");

  // Both cursors name lines of the program's src0.lua, as the interpreter
  // names the file, and nothing else; the run cursor only lines that queue a
  // command (Speed, MoveJ, DO).
  const std::regex position("@" + std::string(zelor::paths::kProjectDir) + "/project/" + kProject +
                            "/src0\\.lua:([0-9]+)");
  for (ReportReceiver* cursor : {&callCursor, &runCursor}) {
    EXPECT_FALSE(cursor->datagrams().empty());
    for (const std::string& d : cursor->datagrams()) {
      std::smatch m;
      EXPECT_TRUE(std::regex_match(d, m, position)) << d;
      if (cursor == &runCursor && !m.empty()) {
        const std::string line = m[1];
        EXPECT_TRUE(line == "2" || line == "4" || line == "6" || line == "8" || line == "10" || line == "13")
            << "no command is queued at " << d;
      }
    }
  }

  EXPECT_EQ(command(29999, "StopScript()", "0,{},StopScript();", kStopDeadline), "0,{},StopScript();");
}

}  // namespace ZELOR_TEST_UNIT
}  // namespace zelor::test
