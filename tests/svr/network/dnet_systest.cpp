// The network functions on a veth pair eth2/eth2p in the sandbox's own
// network namespace; the commands they run reach the host-tool stand-ins.
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "lib/dnet/dnet.h"
#include "tests/harness/isolation_check.h"
#include "tests/harness/process.h"

namespace ZELOR_TEST_UNIT {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// While ZELOR_IP_ROUTE_FILE names this file, get_gateway and set_network take the routing table
// from it, so each test writes here the default route it wants them to see.
constexpr const char* kRouteFile = "/tmp/ip_route.txt";

// A missing or unreadable file gives an empty string, because the unopened stream's buffer yields
// nothing.
std::string readText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The file is truncated first, so each call replaces the whole text instead of appending.
void writeText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::trunc);
  out << text;
}

// Checks every 10 ms until the deadline, then once more so that a condition that turns true just
// at the deadline still passes; a 200 ms limit gives about twenty checks plus the last one.
bool waitFor(const std::function<bool()>& cond, std::chrono::milliseconds timeout) {
  const auto until = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < until) {
    if (cond()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return cond();
}

// The real ip, by its path: "ip" on the PATH is the stand-in.
int realIp(const std::string& args) {
  // The shell splits args, so callers pass one string such as "link set eth2 up"; only the exit
  // code is kept, and 0 means ip succeeded.
  return zelor::test::runProcess({"/bin/sh", "-c", "/sbin/ip " + args}).exitCode;
}

std::string toolsLog() { return readText(std::getenv("ZELOR_HOST_TOOLS_LOG")); }

// A private /etc: an overlay whose upper layer lies in the sandbox's /tmp.
bool privateEtc() {
  fs::create_directories("/tmp/etc_upper");
  fs::create_directories("/tmp/etc_work");
  // Writes under /etc land in /tmp/etc_upper and the lower /etc stays as it was; the test that
  // mounts it must umount("/etc") before it ends.
  return mount("overlay", "/etc", "overlay", 0, "lowerdir=/etc,upperdir=/tmp/etc_upper,workdir=/tmp/etc_work") == 0;
}

class Network : public ::testing::Test {
 protected:
  void SetUp() override {
    // Only inside the sandbox, which the stand-ins' log marks.
    std::string why;
    ASSERT_TRUE(zelor::test::insideIsolation(why)) << why;
    // eth2 is the interface under test; eth2p is its peer, whose state later decides whether eth2
    // reports a link.
    ASSERT_EQ(realIp("link add eth2 type veth peer name eth2p"), 0);
    ASSERT_EQ(realIp("link set eth2 up"), 0);
    ASSERT_EQ(realIp("link set eth2p up"), 0);
    // Every test starts with the route table read from kRouteFile; GatewayFromTheRoutingTable
    // unsets it itself to see the other path.
    setenv("ZELOR_IP_ROUTE_FILE", kRouteFile, 1);
  }
  void TearDown() override {
    // Deleting one end of a veth pair removes the peer too, so eth2p needs no call of its own.
    realIp("link del eth2");
    unsetenv("ZELOR_IP_ROUTE_FILE");
    fs::remove(kRouteFile);
  }
};

TEST_F(Network, AddressNetmaskMacGatewayAndLink) {
  char text[16] = {};
  EXPECT_EQ(set_ip("eth2", "192.168.2.7"), 1);
  EXPECT_EQ(get_ip("eth2", text), 1);
  EXPECT_STREQ(text, "192.168.2.7");
  EXPECT_EQ(set_ip_netmask("eth2", "255.255.255.0"), 1);
  EXPECT_EQ(get_ip_netmask("eth2", text), 1);
  EXPECT_STREQ(text, "255.255.255.0");
  // Refusals return 0: text that is no address, and an interface that does not exist, for both
  // setting and reading.
  EXPECT_EQ(set_ip("eth2", "not an address"), 0);
  EXPECT_EQ(set_ip("eth9", "192.168.2.7"), 0);
  EXPECT_EQ(get_ip("eth9", text), 0);

  // The 6 bytes that ip prints after "link/ether".
  const auto shown = zelor::test::runProcess({"/sbin/ip", "-o", "link", "show", "eth2"});
  // 11 is the length of "link/ether ", so the scan starts at the first hex pair of the address.
  const std::size_t at = shown.out.find("link/ether ");
  ASSERT_NE(at, std::string::npos) << shown.out;
  unsigned bytes[6] = {};
  ASSERT_EQ(std::sscanf(shown.out.c_str() + at + 11, "%x:%x:%x:%x:%x:%x", &bytes[0], &bytes[1], &bytes[2], &bytes[3],
                        &bytes[4], &bytes[5]),
            6);
  char mac[16] = {};
  EXPECT_EQ(get_mac("eth2", mac), 1);
  // get_mac writes the six raw bytes, not text; each is read as unsigned char so bytes above 0x7f
  // compare as the values ip printed.
  for (int i = 0; i < 6; ++i) EXPECT_EQ(static_cast<unsigned char>(mac[i]), bytes[i]) << i;

  EXPECT_EQ(set_gateway("192.168.2.1"), 1);
  // Destination 0, gateway 192.168.2.1 in the kernel's byte order.
  EXPECT_NE(readText("/proc/net/route").find("eth2\t00000000\t0102A8C0"), std::string::npos)
      << readText("/proc/net/route");
  EXPECT_EQ(set_gateway("gateway"), 0);

  // detect_interface_status gives 0 while the link is up, 1 while it is down and 2 for an unknown
  // interface; it is called with -1 and with a datagram socket of the test's own, and both must
  // agree. The wait covers the time a fresh veth needs to come up.
  EXPECT_TRUE(waitFor([] { return detect_interface_status("eth2", -1) == 0; }, zelor::test::kEventDeadline));
  const int own = socket(AF_INET, SOCK_DGRAM, 0);
  EXPECT_EQ(detect_interface_status("eth2", own), 0);
  // Only the peer goes down, so eth2 itself stays set up and the change eth2 sees is the loss of
  // its link.
  ASSERT_EQ(realIp("link set eth2p down"), 0);
  EXPECT_TRUE(waitFor([] { return detect_interface_status("eth2", -1) == 1; }, zelor::test::kEventDeadline));
  EXPECT_EQ(detect_interface_status("eth2", own), 1);
  close(own);
  EXPECT_EQ(detect_interface_status("eth9", -1), 2);
}

// set_network returns 0 whether or not it changes anything, so the tool log is the only record of
// what it ran.
TEST_F(Network, SetNetworkRunsRouteOnlyForANewPlainGateway) {
  writeText(kRouteFile, "default via 192.168.2.1 dev eth2\n192.168.2.0/24 dev eth2 proto kernel scope link\n");
  const std::string before = toolsLog();
  EXPECT_EQ(set_network("eth2", "0.0.0.0", "0.0.0.0", "0.0.0.0"), 0);
  EXPECT_EQ(set_network("eth2", "0.0.0.0", "0.0.0.0", "192.168.2.1"), 0);
  struct Refused {
    const char* dev;
    const char* gw;
  };
  // Refused gateways carry a shell separator, have three or five parts, or have a part above 255;
  // refused devices hold a space or a semicolon, or exceed the kernel's 15-character interface
  // name limit.
  for (const Refused& r : {Refused{"eth2", "1.2.3.4 ;reboot"}, Refused{"eth2", "1.2.3"},
                           Refused{"eth2", "1.2.3.256"}, Refused{"eth2", "1.2.3.4.5"}, Refused{"eth2 x", "1.2.3.4"},
                           Refused{"eth2;reboot", "1.2.3.4"}, Refused{"eth2-very-long-name", "1.2.3.4"}}) {
    EXPECT_EQ(set_network(r.dev, "0.0.0.0", "0.0.0.0", r.gw), 0) << r.dev << " " << r.gw;
  }
  // Cutting at the old log's length keeps only the commands these calls added.
  std::string log = toolsLog().substr(before.size());
  EXPECT_EQ(log.find("route "), std::string::npos) << log;
  EXPECT_EQ(log.find("reboot"), std::string::npos) << log;

  EXPECT_EQ(set_network("eth2", "192.168.2.9", "255.255.0.0", "192.168.2.254"), 0);
  log = toolsLog().substr(before.size());
  // The old default route must be deleted before the new one is added; the trailing newline makes
  // each match a whole gateway.
  const std::size_t del = log.find("route del default gw 192.168.2.1 dev eth2\n");
  const std::size_t add = log.find("route add default gw 192.168.2.254 dev eth2\n");
  EXPECT_NE(del, std::string::npos) << log;
  EXPECT_NE(add, std::string::npos) << log;
  EXPECT_LT(del, add);
  char text[16] = {};
  // The same call that moved the gateway has also applied the new address and netmask.
  get_ip("eth2", text);
  EXPECT_STREQ(text, "192.168.2.9");
  get_ip_netmask("eth2", text);
  EXPECT_STREQ(text, "255.255.0.0");

  // The pendant's form sets address and netmask, never the gateway.
  const std::string beforeHttp = toolsLog();
  EXPECT_EQ(set_network_httpcmd("eth2", "192.168.2.7", "255.255.255.0", "10.0.0.1"), 0);
  EXPECT_EQ(toolsLog(), beforeHttp);
  get_ip("eth2", text);
  EXPECT_STREQ(text, "192.168.2.7");
  get_ip_netmask("eth2", text);
  EXPECT_STREQ(text, "255.255.255.0");
}

TEST_F(Network, GatewayFromTheRoutingTable) {
  struct Case {
    const char* table;
    const char* gateway;
  };
  // The default line may follow other routes; 15 characters fit the buffer; a gateway too long for
  // it, a table without a default route and an empty table all give "".
  const Case cases[] = {
      {"10.0.0.0/8 dev eth0\ndefault via 192.168.2.1 dev eth2 proto static\n", "192.168.2.1"},
      {"default via 192.168.200.200 dev eth2\n", "192.168.200.200"},
      {"default via 1234567890123456789012345678901234567890 dev eth2\n", ""},
      {"192.168.2.0/24 dev eth2 scope link\n", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    writeText(kRouteFile, c.table);
    char out[16];
    // Filling with 'z' makes an untouched or unterminated buffer fail the string comparison.
    std::memset(out, 'z', sizeof out);
    // 1 comes back even when no gateway is found.
    EXPECT_EQ(get_gateway(out), 1) << c.table;
    EXPECT_STREQ(out, c.gateway) << c.table;
  }
  unsetenv("ZELOR_IP_ROUTE_FILE");
  char out[16] = "x";
  // Without the variable the table comes from elsewhere, and the test expects 1 and an empty
  // gateway there.
  EXPECT_EQ(get_gateway(out), 1);
  EXPECT_STREQ(out, "");
}

TEST_F(Network, NameServersAndTheWholeConfiguration) {
  // The private /etc lets resolv.conf be rewritten without touching the real one.
  ASSERT_TRUE(privateEtc()) << std::strerror(errno);
  struct Case {
    const char* resolv;
    const char* first;
    const char* second;
  };
  // Only the first two nameserver lines count, and comment and search lines are skipped; an IPv6
  // server leaves its slot empty and does not move the next one up; a missing server leaves its
  // slot empty.
  const Case cases[] = {
      {"# resolver\nnameserver 9.9.9.9\nsearch lab\nnameserver 1.1.1.1\nnameserver 8.8.8.8\n", "9.9.9.9", "1.1.1.1"},
      {"nameserver 2001:db8:ffff:ffff::53\nnameserver 1.1.1.1\n", "", "1.1.1.1"},
      {"nameserver 9.9.9.9\n", "9.9.9.9", ""},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    fs::remove("/etc/resolv.conf");
    writeText("/etc/resolv.conf", c.resolv);
    char first[16];
    char second[16];
    std::memset(first, 'z', sizeof first);
    std::memset(second, 'z', sizeof second);
    EXPECT_EQ(get_dns(first, second), 0) << c.resolv;
    EXPECT_STREQ(first, c.first) << c.resolv;
    EXPECT_STREQ(second, c.second) << c.resolv;
    // A null second buffer is allowed, and the first is still filled.
    EXPECT_EQ(get_dns(first, nullptr), 0);
    EXPECT_STREQ(first, c.first) << c.resolv;
  }

  fs::remove("/etc/resolv.conf");
  writeText("/etc/resolv.conf", "nameserver 9.9.9.9\n");
  writeText(kRouteFile, "default via 192.168.2.1 dev eth2\n");
  ASSERT_EQ(set_ip("eth2", "192.168.2.7"), 1);
  ASSERT_EQ(set_ip_netmask("eth2", "255.255.255.0"), 1);
  char ip[16] = {};
  char gw[16] = {};
  char mask[16] = {};
  char dns[16] = {};
  // get_network gathers the address and netmask from eth2, the gateway from kRouteFile and the
  // first nameserver, and returns 0 here.
  EXPECT_EQ(get_network("eth2", ip, gw, mask, dns), 0);
  EXPECT_STREQ(ip, "192.168.2.7");
  EXPECT_STREQ(gw, "192.168.2.1");
  EXPECT_STREQ(mask, "255.255.255.0");
  EXPECT_STREQ(dns, "9.9.9.9");
  // Undoes privateEtc so that later tests see the real /etc.
  umount("/etc");
}

}  // namespace ZELOR_TEST_UNIT
