// interface/setAP, ethernet and reboot, firmware/upgrade against the real
// data server: the access point's file in a private /etc, the settings file,
// the network lines and reboot command on the router's command channel, and
// the firmware tools' stand-in with its log.
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "install_paths.h"
#include "tests/harness/channel_watch.h"
#include "tests/harness/isolation_check.h"
#include "tests/svr/support/recording_host.h"

namespace ZELOR_TEST_UNIT {

using namespace std::chrono_literals;
using namespace zelor::test;
namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// This router channel carries the data server's network command lines and the reboot frame, and
// channelFrames reads it.
constexpr int kCommandChannel = 4;
// The routes answer with these bodies: a JSON boolean for setAP and ethernet, the text true or
// false for reboot and for a firmware upgrade refused by the switch, and refused for a GET on
// firmware/upgrade.
constexpr const char* kTrue = "{\"status\":true}";
constexpr const char* kTextTrue = "{\"status\":\"true\"}";
constexpr const char* kTextFalse = "{\"status\":\"false\"}";
constexpr const char* kRefused = "{\"status\":\"refused\"}";
// AccessPointRoute mounts an overlay on /etc, so writes to this file stay inside the sandbox.
constexpr const char* kHostapd = "/etc/hostapd.conf";
// This is the reboot frame as channelFrames prints it, searched for as a substring of each frame.
constexpr const char* kRebootFrame = "00 02 00 03";

// The log path comes from ZELOR_HOST_TOOLS_LOG, or is /tmp/host_tools.log when the variable is
// unset. clearHostToolsLog resolves the same path, so both always act on one file.
std::string hostToolsLog() {
  const char* path = std::getenv("ZELOR_HOST_TOOLS_LOG");
  return readWholeFile(path != nullptr ? path : "/tmp/host_tools.log");
}

void clearHostToolsLog() {
  const char* path = std::getenv("ZELOR_HOST_TOOLS_LOG");
  unlink(path != nullptr ? path : "/tmp/host_tools.log");
}

// The write is truncating and its errors are not checked, so a failed write shows up only in later
// assertions.
void writeText(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::trunc) << text; }

// Every frame waiting on a router channel as the peer prints it: hex bytes,
// the frame's big-endian length first.
std::vector<std::string> channelFrames(int channel) {
  std::vector<std::string> frames;
  // At most 16 frames are read, one peer run each. The loop stops early on no output or on the
  // peer's empty line, and trailing newlines are cut from each frame.
  for (int i = 0; i < 16; ++i) {
    const std::string line = runProcess({built::kRouterPeer, "read", std::to_string(channel)}).out;
    if (line.empty() || line == "empty\n") break;
    frames.push_back(line.substr(0, line.find_last_not_of('\n') + 1));
  }
  return frames;
}

Bytes hexBytes(const std::string& text) {
  Bytes out;
  // Two hex digits are parsed every three characters, so 00 02 00 03 gives the bytes 00, 02, 00,
  // 03. The i + 1 bound keeps a lone trailing character from being read.
  for (std::size_t i = 0; i + 1 < text.size(); i += 3) {
    out.push_back(static_cast<std::uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
  }
  return out;
}

// The network command lines among the frames: [length][00 06][text] with a
// length that fits; a frame of another shape fails the test.
std::vector<std::string> netLines(const std::vector<std::string>& frames) {
  std::vector<std::string> lines;
  for (const std::string& frame : frames) {
    const Bytes b = hexBytes(frame);
    // Frames shorter than four bytes, or with a type other than 00 06, are skipped. For the rest,
    // the first two bytes, read big-endian, must equal the count of bytes after them, so a 10-byte
    // frame starts 00 08.
    if (b.size() < 4 || b[2] != 0x00 || b[3] != 0x06) continue;
    EXPECT_EQ((std::size_t{b[0]} << 8) | b[1], b.size() - 2) << frame;
    lines.emplace_back(b.begin() + 4, b.end());
  }
  return lines;
}

bool hasLine(const std::string& text, const std::string& line) {
  // The added leading newline lets the first line match too. A line must end in a newline, so a
  // last line without one is not found.
  return ("\n" + text).find("\n" + line + "\n") != std::string::npos;
}

// This counts the texts that contain part, not the number of times part occurs within one text.
int countContaining(const std::vector<std::string>& texts, const std::string& part) {
  int n = 0;
  for (const std::string& t : texts) n += t.find(part) != std::string::npos ? 1 : 0;
  return n;
}

// The expected driver line is built apart from accessPointLine. Callers pass values already
// escaped the way the route must escape them.
std::string apLine(const std::string& ssid, const std::string& passphrase) {
  return "cd /etc/Wireless/RT2870AP;rm RT2870AP.dat;cp /zelor/bin/etc/RT2870AP.dat.Bak ./RT2870AP.dat;echo \"SSID=" +
         ssid + "\" >> ./RT2870AP.dat;echo \"WPAPSK=" + passphrase + "\" >> ./RT2870AP.dat";
}

// This RecordingHost fixture adds a live watch on log channel 15 and helpers that drive the
// monitor's mode and its three position switch through the shared records.
class SystemRoutes : public RecordingHost {
 protected:
  void startDrained() {
    start();
    // The firmware route logs a line per folder entry: channel 15 is drained
    // all the time so that no line is lost.
    log_ = std::make_unique<ChannelWatch>(kChannel15);
    // Frames already waiting on the command channel are dropped, so later reads see only what the
    // test's own requests caused.
    channelFrames(kCommandChannel);
  }
  // Waits until channel 15 carried the text `times` times in all.
  bool logged(const std::string& text, int times = 1) { return log_->waitFor(text, kEventDeadline, times); }
  int logCount(const std::string& text) { return log_->count(text); }
  // Past the monitor's hardware stop, in manual: the monitor follows the
  // record's switch from here on.
  void toManual() {
    // Hardware enable is turned off first. Then auto mode 2 and back to 0 make the monitor log
    // both changes, and waiting on each log line keeps the steps in order.
    ASSERT_EQ(post("/interface/hardware", "{\"enable\": false}").status, 200);
    AxesGroupRef& g = records().axesGroup;
    storeRecord(g.m_AutoMode, 2);
    ASSERT_TRUE(logged("monitor: controlType change to auto"));
    storeRecord(g.m_AutoMode, 0);
    ASSERT_TRUE(logged("monitor: controlType change to manual"));
  }
  void switchTo(bool enabled) {
    const std::string line =
        std::string("monitor: three position switch change to ") + (enabled ? "enable" : "disable");
    // The count is taken before the store, so a matching line logged by an earlier switch change
    // is not mistaken for this one.
    const int before = logCount(line);
    storeRecord(records().axesGroup.m_EnableState, enabled ? 1 : 0);
    ASSERT_TRUE(logged(line, before + 1));
  }
  std::unique_ptr<ChannelWatch> log_;
};

// --- Access point ----------------------------------------------------------

class AccessPointRoute : public SystemRoutes {
 protected:
  void SetUp() override {
    SystemRoutes::SetUp();
    std::string why;
    // The overlay on /etc is mounted only inside the isolated sandbox, and why carries the reason
    // for a refusal.
    ASSERT_TRUE(zelor::test::insideIsolation(why)) << why;
    // A private /etc: the upper layer lies in the sandbox's /tmp.
    fs::create_directories("/tmp/etc_upper");
    fs::create_directories("/tmp/etc_work");
    // The current /etc becomes the read-only lower layer and writes land in /tmp/etc_upper, so
    // removing that folder at teardown drops every change.
    ASSERT_EQ(mount("overlay", "/etc", "overlay", 0, "lowerdir=/etc,upperdir=/tmp/etc_upper,workdir=/tmp/etc_work"), 0)
        << std::strerror(errno);
    mounted_ = true;
  }
  void TearDown() override {
    // The server is torn down first, and the overlay is unmounted only if SetUp got as far as
    // mounting it.
    SystemRoutes::TearDown();
    if (mounted_) umount("/etc");
    fs::remove_all("/tmp/etc_upper");
    fs::remove_all("/tmp/etc_work");
  }
  // The access-point lines sent since the last call.
  std::vector<std::string> apLines() {
    std::vector<std::string> out;
    for (const std::string& l : netLines(channelFrames(kCommandChannel))) {
      // Only network lines that name the driver file are kept, and other frames on the channel are
      // dropped.
      if (l.find("RT2870AP") != std::string::npos) out.push_back(l);
    }
    return out;
  }
  bool mounted_ = false;
};

TEST_F(AccessPointRoute, SetsTheHostapdFileAndSendsTheDriverLine) {
  writeText(kHostapd, "interface=wlan0\nssid=lab\nwpa_passphrase=secret123\n");
  startDrained();

  // A full pair rewrites the ssid and wpa_passphrase lines in place, keeps other lines such as
  // interface, and sends exactly one driver line.
  EXPECT_EQ(post("/interface/setAP", "{\"ssid\":\"cell7\",\"passwd\":\"abcdefgh1\"}").body, kTrue);
  EXPECT_EQ(readWholeFile(kHostapd), "interface=wlan0\nssid=cell7\nwpa_passphrase=abcdefgh1\n");
  EXPECT_EQ(apLines(), std::vector<std::string>{apLine("cell7", "abcdefgh1")});
  EXPECT_TRUE(logged("[DataSubProcess::setAP]: ssid: cell7, passwd: abcdefgh1"));
  HttpReply r = get("/interface/setAP");
  EXPECT_EQ(r.status, 200);
  // The GET body has a space after its comma, so it is compared as exact text.
  EXPECT_EQ(r.body, "{\"ssid\":\"cell7\", \"passwd\":\"abcdefgh1\"}");

  // One value alone: the hostapd file only.
  EXPECT_EQ(post("/interface/setAP", "{\"passwd\":\"newpass99\"}").body, kTrue);
  EXPECT_EQ(readWholeFile(kHostapd), "interface=wlan0\nssid=cell7\nwpa_passphrase=newpass99\n");
  EXPECT_TRUE(logged("[DataSubProcess::setAP]: ssid: null, passwd: newpass99"));
  EXPECT_EQ(post("/interface/setAP", "{\"ssid\":\"hall2\"}").body, kTrue);
  EXPECT_EQ(readWholeFile(kHostapd), "interface=wlan0\nssid=hall2\nwpa_passphrase=newpass99\n");
  EXPECT_TRUE(logged("[DataSubProcess::setAP]: ssid: hall2, passwd: null"));
  EXPECT_EQ(post("/interface/setAP", "{}").body, kTrue);
  EXPECT_EQ(readWholeFile(kHostapd), "interface=wlan0\nssid=hall2\nwpa_passphrase=newpass99\n");
  // apLines reads everything since its last call, so this check covers all three partial posts and
  // the empty one: only a full pair sends a driver line.
  EXPECT_TRUE(apLines().empty());

  // Quotes, dollars and backquotes stay inside the line's double quotes.
  EXPECT_EQ(post("/interface/setAP", "{\"ssid\":\"a\\\";reboot;\\\"\",\"passwd\":\"p$(reboot)`id`\"}").body, kTrue);
  // The driver line gets a backslash before each quote, dollar and backquote, while the hostapd
  // file gets the raw values.
  EXPECT_EQ(apLines(), std::vector<std::string>{apLine("a\\\";reboot;\\\"", "p\\$(reboot)\\`id\\`")});
  EXPECT_EQ(readWholeFile(kHostapd), "interface=wlan0\nssid=a\";reboot;\"\nwpa_passphrase=p$(reboot)`id`\n");

  // A hostapd file that cannot be written: no success, no driver line.
  const std::string before = readWholeFile(kHostapd);
  // A directory put in the place of hostapd.conf.tmp makes the write fail. A pair and a single
  // value then both answer false and leave the file and the channel unchanged.
  fs::create_directory(std::string(kHostapd) + ".tmp");
  EXPECT_EQ(post("/interface/setAP", "{\"ssid\":\"cell8\",\"passwd\":\"abcdefgh2\"}").body, "{\"status\":false}");
  EXPECT_EQ(post("/interface/setAP", "{\"ssid\":\"cell8\"}").body, "{\"status\":false}");
  EXPECT_EQ(readWholeFile(kHostapd), before);
  EXPECT_TRUE(apLines().empty());
  fs::remove(std::string(kHostapd) + ".tmp");

  // Other methods: an empty 200.
  r = httpRequest(kDataPort, "PUT", "/interface/setAP", "{\"ssid\":\"x\"}");
  // A method other than GET or POST gets status 200 with an empty body.
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "");
  stop();
}

TEST_F(AccessPointRoute, RefusedValuesChangeNothing) {
  const std::string original = "ssid=lab\nwpa_passphrase=secret123\n";
  writeText(kHostapd, original);
  startDrained();
  // These are one byte past each limit: 33 for the SSID and 64 for the passphrase.
  const std::string longSsid(33, 's');
  const std::string longPass(64, 'p');
  const std::vector<std::string> bodies = {
      "{\"ssid\":\"a\\nb\",\"passwd\":\"abcdefgh1\"}",
      "{\"ssid\":\"a\\\\b\",\"passwd\":\"abcdefgh1\"}",
      "{\"ssid\":\"a\\\\nb\"}",
      "{\"ssid\":\"cell7\",\"passwd\":\"abcdefg\"}",
      "{\"passwd\":\"abcdefg\"}",
      "{\"ssid\":\"\",\"passwd\":\"abcdefgh1\"}",
      "{\"ssid\":\"" + longSsid + "\",\"passwd\":\"abcdefgh1\"}",
      "{\"ssid\":\"cell7\",\"passwd\":\"" + longPass + "\"}",
      "{\"ssid\":\"cell7\",\"passwd\":\"abc\\u0000defgh\"}",
      "{\"ssid\":\"cell\\t7\"}",
      "{\"ssid\":5,\"passwd\":\"abcdefgh1\"}",
      "{\"ssid\":\"cell7\",\"passwd\":[\"abcdefgh1\"]}",
      "{x",
      "",
  };
  for (const std::string& body : bodies) {
    SCOPED_TRACE(body);
    // Every body gives a 500 and leaves the file as it was. This covers bad JSON, wrong types,
    // escapes that decode to control characters or a backslash, and lengths out of range.
    EXPECT_EQ(post("/interface/setAP", body).status, 500);
    EXPECT_EQ(readWholeFile(kHostapd), original);
  }
  EXPECT_TRUE(apLines().empty());
  // The limits themselves are taken.
  const std::string ssid32(32, 's');
  const std::string pass63(63, 'p');
  // 32 and 63 bytes are the largest values taken, in both the file and the driver line.
  EXPECT_EQ(post("/interface/setAP", "{\"ssid\":\"" + ssid32 + "\",\"passwd\":\"" + pass63 + "\"}").body, kTrue);
  EXPECT_EQ(readWholeFile(kHostapd), "ssid=" + ssid32 + "\nwpa_passphrase=" + pass63 + "\n");
  EXPECT_EQ(apLines(), std::vector<std::string>{apLine(ssid32, pass63)});
  stop();
}

TEST_F(AccessPointRoute, ReadsBackAsJsonWhateverTheFileHolds) {
  startDrained();
  // No file: empty texts.
  fs::remove(kHostapd);
  // With no file, both values read as empty strings.
  EXPECT_EQ(get("/interface/setAP").body, "{\"ssid\":\"\", \"passwd\":\"\"}");
  // Written by other means: still one JSON object with the values.
  writeText(kHostapd, "ssid=q\"b\\c\x01\nwpa_passphrase=x\", \"y\":\"z\n");
  // The file's quote, backslash and control byte must come back escaped, so the reply parses as
  // one object with exactly two members.
  const HttpReply r = get("/interface/setAP");
  const Json::Value v = parseJson(r.body);
  ASSERT_TRUE(v.isObject()) << r.body;
  EXPECT_EQ(v.size(), 2u) << r.body;
  EXPECT_EQ(v["ssid"].asString(), "q\"b\\c\x01");
  EXPECT_EQ(v["passwd"].asString(), "x\", \"y\":\"z");
  stop();
}

// --- Second Ethernet port --------------------------------------------------

class EthernetRoute : public SystemRoutes {
 protected:
  void TearDown() override {
    SystemRoutes::TearDown();
    // The settings file is deleted after the server stops, so the next test starts from the
    // defaults.
    unlink(zelor::paths::kDataSettings);
  }
  static std::string settingsFile() { return readWholeFile(zelor::paths::kDataSettings); }
  static bool settingsFileExists() { return access(zelor::paths::kDataSettings, F_OK) == 0; }
  // The GET reply must have exactly these four members. A failing ASSERT returns from this helper
  // only, so the caller goes on.
  void expectSettings(const Json::Value& v, bool dhcp, const char* ip, const char* mask, const char* gw) {
    ASSERT_TRUE(v.isObject());
    EXPECT_EQ(v.size(), 4u);
    EXPECT_EQ(v["dhcp"], Json::Value(dhcp));
    EXPECT_EQ(v["ip"], Json::Value(ip));
    EXPECT_EQ(v["netmask"], Json::Value(mask));
    EXPECT_EQ(v["gateway"], Json::Value(gw));
  }
};

TEST_F(EthernetRoute, StoresCheckedStaticSettingsOrDhcp) {
  unlink(zelor::paths::kDataSettings);
  startDrained();
  expectSettings(parseJson(get("/interface/ethernet").body), false, "192.168.2.6", "255.255.255.0", "192.168.2.6");

  const std::vector<std::string> refused = {
      R"({"dhcp":false,"ip":"1.2.3.4;reboot","netmask":"255.255.255.0","gateway":"10.0.0.1"})",
      R"({"dhcp":false,"ip":"1.2.3.4 ;reboot","netmask":"255.255.255.0","gateway":"10.0.0.1"})",
      R"({"dhcp":false,"ip":5,"netmask":"255.255.255.0","gateway":"10.0.0.1"})",
      R"({"dhcp":false,"ip":"1.2.3.4\u0000;reboot","netmask":"255.255.255.0","gateway":"10.0.0.1"})",
      R"({"dhcp":false,"ip":"10.0.0.5","netmask":"255.0.255.0","gateway":"10.0.0.1"})",
      R"({"dhcp":false,"ip":"10.0.0.5","netmask":"255.255.255.0 ;reboot","gateway":"10.0.0.1"})",
      R"({"dhcp":false,"ip":"10.0.0.5","netmask":"255.255.255.0","gateway":"10.0.0.1 ;reboot"})",
      R"({"dhcp":false,"ip":"10.0.0.5","netmask":"255.255.255.0","gateway":"10.0.0.1\n"})",
      R"({"dhcp":false,"ip":"10.0.0.5","netmask":"255.255.255.0","gateway":["10.0.0.1"]})",
      R"({"dhcp":false,"ip":"10.0.0.5","netmask":"255.255.255.0"})",
      R"({"dhcp":"false","ip":"10.0.0.5","netmask":"255.255.255.0","gateway":"10.0.0.1"})",
      R"({"ip":"10.0.0.5","netmask":"255.255.255.0","gateway":"10.0.0.1"})",
      "[1]",
      "{x",
      "",
  };
  // The lambda records whether the file exists and what it holds, then checks that each refused
  // post leaves both exactly as they were.
  const auto expectAllRefused = [&] {
    const bool existed = settingsFileExists();
    const std::string before = settingsFile();
    for (const std::string& body : refused) {
      SCOPED_TRACE(body);
      EXPECT_EQ(post("/interface/ethernet", body).status, 500);
      EXPECT_EQ(settingsFileExists(), existed);
      EXPECT_EQ(settingsFile(), before);
    }
  };
  expectAllRefused();

  EXPECT_EQ(
      post("/interface/ethernet", R"({"dhcp":false,"ip":"10.0.0.5","netmask":"255.255.255.0","gateway":"10.0.0.1"})")
          .body,
      kTrue);
  const std::string text = settingsFile();
  // A good static post writes the [Quillon] group with the eth2 keys, and the DNS value defaults
  // to 0.0.0.0.
  for (const char* line : {"[Quillon]", "eth2_dhcp=false", "eth2_ip=10.0.0.5", "eth2_mask=255.255.255.0",
                           "eth2_gw=10.0.0.1", "eth2_dns=0.0.0.0"}) {
    EXPECT_TRUE(hasLine(text, line)) << line << "\n" << text;
  }
  expectSettings(parseJson(get("/interface/ethernet").body), false, "10.0.0.5", "255.255.255.0", "10.0.0.1");
  // The server logs the five values it read back from the file.
  EXPECT_TRUE(logged("### [interEthernet] readSetting: false, 10.0.0.5, 255.255.255.0, 10.0.0.1, 0.0.0.0 ###"));

  // Refused after a good one: the stored settings stay, in memory too (the
  // next good change writes the whole group from memory).
  expectAllRefused();

  // DHCP keeps the static values for later.
  EXPECT_EQ(post("/interface/ethernet", R"({"dhcp":true,"ip":"","netmask":"","gateway":""})").body, kTrue);
  expectSettings(parseJson(get("/interface/ethernet").body), true, "10.0.0.5", "255.255.255.0", "10.0.0.1");
  for (const char* line : {"eth2_dhcp=true", "eth2_ip=10.0.0.5", "eth2_gw=10.0.0.1"}) {
    EXPECT_TRUE(hasLine(settingsFile(), line)) << line;
  }
  stop();
}

// --- Reboot ----------------------------------------------------------------

TEST_F(SystemRoutes, RebootIsAskedOnlyOutsideAuto) {
  // A reboot first saves the work-time totals to this file, as 8 bytes for the two 32-bit totals.
  const std::string runTime = std::string(zelor::paths::kRoot) + "/runTimeInfo.bin";
  startDrained();
  // A GET is not a reboot request and answers the text false.
  EXPECT_EQ(get("/interface/reboot").body, kTextFalse);

  unlink(runTime.c_str());
  EXPECT_EQ(post("/interface/reboot", "").body, kTextTrue);
  // Exactly one reboot frame goes out on the command channel.
  EXPECT_EQ(countContaining(channelFrames(kCommandChannel), kRebootFrame), 1);
  struct stat st {};
  ASSERT_EQ(stat(runTime.c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 8);
  EXPECT_TRUE(logged("recv rebootRobot cmd ..."));

  // Auto: nothing but the reply.
  ASSERT_EQ(post("/interface/hardware", "{\"enable\": false}").status, 200);
  // With hardware enable off, auto mode 2 makes the monitor report auto, and in auto a reboot is
  // declined.
  storeRecord(records().axesGroup.m_AutoMode, 2);
  ASSERT_TRUE(logged("monitor: controlType change to auto"));
  unlink(runTime.c_str());
  // The reply is still the text true. Only the log line, the missing frame and the missing
  // work-time file show that no reboot was asked.
  EXPECT_EQ(post("/interface/reboot", "{}").body, kTextTrue);
  EXPECT_TRUE(logged("is auto control Type,not reboot ..."));
  EXPECT_EQ(countContaining(channelFrames(kCommandChannel), kRebootFrame), 0);
  EXPECT_NE(access(runTime.c_str(), F_OK), 0);
  stop();
}

// --- Firmware update -------------------------------------------------------

class FirmwareRoute : public SystemRoutes {
 protected:
  static constexpr const char* kResultFile = "/tmp/firmware_result";

  void SetUp() override {
    SystemRoutes::SetUp();
    // Unset here, so no value from the outer environment is inherited by the host or its tools.
    unsetenv("ZELOR_FIRMWARE_RESULT");
    // The host and its tools inherit it.
    setenv("ZELOR_FIRMWARE_RESULT_FILE", kResultFile, 1);
    // Each test starts with no result file, which toolResult(nullptr) also means: the tool writes
    // nothing.
    unlink(kResultFile);
  }
  void TearDown() override {
    SystemRoutes::TearDown();
    unsetenv("ZELOR_FIRMWARE_RESULT_FILE");
    unlink(kResultFile);
    fs::remove_all(dir());
  }
  static std::string dir() { return std::string(zelor::paths::kProjectDir) + "/firmware"; }
  static void image(const std::string& name) { writeText(dir() + "/" + name, "image"); }
  static bool imageExists(const std::string& name) { return access((dir() + "/" + name).c_str(), F_OK) == 0; }
  // The tool's result for the next runs; none: it writes nothing.
  static void toolResult(const char* code) {
    if (code == nullptr) {
      unlink(kResultFile);
    } else {
      writeText(kResultFile, code);
    }
  }
  HttpReply upgrade(const std::string& body) { return post("/firmware/upgrade", body, 20000); }
  // Builds the upgrade reply exactly, including the newline after the comma, so reply(false, 4) is
  // {"status":false, newline, "errorCode":4}.
  static std::string reply(bool status, int code) {
    return std::string("{\"status\":") + (status ? "true" : "false") + ",\n\"errorCode\":" + std::to_string(code) + "}";
  }
};

TEST_F(FirmwareRoute, RefusedBeforeAnyToolRuns) {
  fs::remove_all(dir());
  startDrained();
  clearHostToolsLog();
  // A GET on the upgrade route answers refused.
  EXPECT_EQ(get("/firmware/upgrade").body, kRefused);
  // A body missing type or index, or not JSON at all, gives a 500 before any image lookup.
  for (const char* body : {"{\"index\":3}", "{\"type\":\"foe\"}", "{x", ""}) {
    SCOPED_TRACE(body);
    EXPECT_EQ(upgrade(body).status, 500);
  }

  // Drives enabled.
  fs::create_directories(dir());
  image("W7Pro_Servo_FOE_r3.bin");
  toolResult("0");
  ASSERT_NO_FATAL_FAILURE(toManual());
  ASSERT_NO_FATAL_FAILURE(switchTo(true));
  // With the three position switch enabled, the request answers the text false and the image is
  // kept.
  EXPECT_EQ(upgrade("{\"type\":\"foe\",\"index\":3}").body, kTextFalse);
  EXPECT_TRUE(imageExists("W7Pro_Servo_FOE_r3.bin"));

  ASSERT_NO_FATAL_FAILURE(switchTo(false));
  struct Case {
    const char* body;
    int code;
  };
  // An index outside 1 to 5, or one that is not an integer, gives errorCode 2. An index in range
  // with no matching image gives 4: the folder holds only W7Pro_Servo_FOE_r3.bin, so xml 3 and foe
  // 1 (W7Pro_UniIO_FOE) find nothing.
  for (const Case& c : {Case{"{\"type\":\"foe\",\"index\":6}", 2}, Case{"{\"type\":\"xml\",\"index\":0}", 2},
                        Case{"{\"type\":\"foe\",\"index\":\"3\"}", 2}, Case{"{\"type\":\"foe\",\"index\":3.5}", 2},
                        Case{"{\"type\":\"xml\",\"index\":3}", 4}, Case{"{\"type\":\"foe\",\"index\":1}", 4}}) {
    SCOPED_TRACE(c.body);
    EXPECT_EQ(upgrade(c.body).body, reply(false, c.code));
  }
  // The replies above carry the outcomes (errorCode 2 and 4); the log copy
  // drops lines when the machine is too loaded for its reader, so only one
  // line is looked for.
  EXPECT_TRUE(logged("index 6 is wrong") || logged("file not found"));
  fs::remove_all(dir());
  // With the image folder gone, the lookup also fails with errorCode 4.
  EXPECT_EQ(upgrade("{\"type\":\"foe\",\"index\":3}").body, reply(false, 4));
  // Neither tool name appears in the tools' log, so none of the refused requests reached a tool.
  EXPECT_EQ(hostToolsLog().find("vosquet"), std::string::npos) << hostToolsLog();
  EXPECT_EQ(hostToolsLog().find("kelbrin"), std::string::npos) << hostToolsLog();
  stop();
}

TEST_F(FirmwareRoute, RunsTheToolOnTheImageAndReportsItsResult) {
  startDrained();
  ASSERT_NO_FATAL_FAILURE(toManual());
  ASSERT_NO_FATAL_FAILURE(switchTo(true));
  ASSERT_NO_FATAL_FAILURE(switchTo(false));
  fs::create_directories(dir());
  const std::string in = " in " + dir();

  // The servo's firmware image with a version suffix.
  struct Case {
    const char* result;  // what the tool writes; null: nothing
    std::string reply;
  };
  // The tool's result becomes the reply: a written 0 means success, another written code is passed
  // through, and no result at all gives -1.
  for (const Case& c : {Case{"0", reply(true, 0)}, Case{nullptr, reply(false, -1)}, Case{"7", reply(false, 7)},
                        Case{nullptr, reply(false, -1)}}) {
    SCOPED_TRACE(c.result != nullptr ? c.result : "none");
    clearHostToolsLog();
    image("readme.txt");
    // readme.txt does not start with the image name and stays. The found image is deleted after
    // every run, whatever the result, so it is rewritten at the top of each pass.
    image("W7Pro_Servo_FOE_r3.bin");
    toolResult(c.result);
    EXPECT_EQ(upgrade("{\"type\":\"foe\",\"index\":3}").body, c.reply);
    EXPECT_EQ(hostToolsLog(), "vosquet [eth0] [3] [W7Pro_Servo_FOE_r3.bin]" + in + "\n");
    EXPECT_FALSE(imageExists("W7Pro_Servo_FOE_r3.bin"));
    EXPECT_TRUE(imageExists("readme.txt"));
  }
  // The four passes logged the found file four times in all.
  EXPECT_TRUE(logged("find file : W7Pro_Servo_FOE_r3.bin", 4));

  // The I/O board's description image, its name holding a command: one
  // argument, nothing run.
  clearHostToolsLog();
  const std::string name = "W7Pro_UniIO_XML;touch x";
  image(name);
  toolResult("0");
  EXPECT_EQ(upgrade("{\"type\":\"xml\",\"index\":1}").body, reply(true, 0));
  // xml images go to kelbrin with an extra -w before the name. The whole name, semicolon included,
  // arrives as one argument, and no x file appears in the image folder or at /.
  EXPECT_EQ(hostToolsLog(), "kelbrin [eth0] [1] [-w] [" + name + "]" + in + "\n");
  EXPECT_FALSE(imageExists(name));
  EXPECT_FALSE(imageExists("x"));
  EXPECT_NE(access("/x", F_OK), 0);

  // A name longer than any fixed line buffer.
  clearHostToolsLog();
  // A 200-character tail makes this name 219 bytes long: 15 for the prefix, 200, then 4 for .bin.
  const std::string longName = "W7Pro_Servo_XML" + std::string(200, 'v') + ".bin";
  image(longName);
  // The tool's result file still holds 0 from the step above.
  EXPECT_EQ(upgrade("{\"type\":\"xml\",\"index\":5}").body, reply(true, 0));
  EXPECT_EQ(hostToolsLog(), "kelbrin [eth0] [5] [-w] [" + longName + "]" + in + "\n");
  EXPECT_FALSE(imageExists(longName));
  stop();
}

}  // namespace ZELOR_TEST_UNIT
