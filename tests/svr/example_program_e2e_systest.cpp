// The example robot program of docs/examples/pick-place on the whole stack:
// uploaded through the file server as a client would, started with
// RunScript, it moves the arm to each of its points and its prints arrive on
// UDP 5000 in order.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/http_client.h"
#include "support/lua_install.h"
#include "support/whole_stack.h"

namespace zelor::test {
namespace {

constexpr const char* kExample = "/docs/examples/pick-place/";
constexpr const char* kProject = "pickplace";

// Datagrams to 127.0.0.1:5000, gathered as one text.
class PrintReceiver {
 public:
  PrintReceiver() {
    fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(5000);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bound_ = fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  }
  ~PrintReceiver() {
    if (fd_ >= 0) close(fd_);
  }
  bool bound() const { return bound_; }
  const std::string& text() {
    char buf[4096];
    for (ssize_t n; (n = recv(fd_, buf, sizeof buf, 0)) > 0;) text_.append(buf, static_cast<std::size_t>(n));
    return text_;
  }

 private:
  int fd_ = -1;
  bool bound_ = false;
  std::string text_;
};

struct Station {
  const char* name;
  Four joints;
  bool reached = false;
};

class ExampleProgramStack : public WholeStack {};

TEST_F(ExampleProgramStack, ExampleProgramUploadedAndRunReachesItsPointsAndPrints) {
  ASSERT_NO_FATAL_FAILURE(installLuaInterpreter());
  PrintReceiver prints;
  ASSERT_TRUE(prints.bound());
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
  ASSERT_EQ(command(29999, run, "0,{}," + run + ";", 10s), "0,{}," + run + ";");

  // The points of point.lua; each must be reached, Home last.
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
        return prints.text().find("pick-place done \n") != std::string::npos;
      },
      60s, 1ms);
  EXPECT_TRUE(done) << "prints so far:\n" << prints.text() << linesWith("lua") << readFile(kHostErr);
  for (const Station& s : stations) EXPECT_TRUE(s.reached) << s.name << " not reached";
  EXPECT_TRUE(near(feedback_->joints(), stations.back().joints, 0.05)) << text(feedback_->joints());
  EXPECT_EQ(prints.text(),
            "pick-place picked 1 \npick-place placed 1 \npick-place picked 2 \npick-place placed 2 \n"
            "pick-place done \n");

  EXPECT_EQ(command(29999, "StopScript()", "0,{},StopScript();", 10s), "0,{},StopScript();");
}

}  // namespace
}  // namespace zelor::test
