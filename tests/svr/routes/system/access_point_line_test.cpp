/*
 * Checks the access-point helpers. isAccessPointSsid and isAccessPointPassphrase decide which
 * texts are taken, and accessPointLine builds a shell line that restores the driver file and
 * appends both values to it with echo. The last test runs that line's echo steps with /bin/sh in a
 * temporary folder, to show that the file gets the raw values and that no embedded command runs.
 */
#include "svr/quillon/subProcess/data/routes/system/access_point_line.h"

#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

namespace ZELOR_TEST_UNIT {

namespace fs = std::filesystem;

// This is the fixed start of every accessPointLine result. It enters the driver folder and
// restores the driver file from its backup before the values are appended.
constexpr const char* kDriverFolderStep =
    "cd /etc/Wireless/RT2870AP;rm RT2870AP.dat;cp /zelor/bin/etc/RT2870AP.dat.Bak ./RT2870AP.dat;";

TEST(AccessPointLine, LengthsAndBytesTheAccessPointTakes) {
  struct Case {
    std::string text;
    bool ssid;
    bool passphrase;
  };
  // The SSID takes 1 to 32 bytes and the passphrase 8 to 63. Both refuse newline, CR, tab, NUL,
  // DEL and backslash, while quotes, dollars, backquotes and UTF-8 bytes pass. For example, 8-byte
  // abcdefgh is the shortest passphrase and 63 p's the longest.
  const Case cases[] = {
      {"cell7", true, false},
      {"a", true, false},
      {"", false, false},
      {std::string(32, 's'), true, true},
      {std::string(33, 's'), false, true},
      {"abcdefg", true, false},
      {"abcdefgh", true, true},
      {std::string(63, 'p'), false, true},
      {std::string(64, 'p'), false, false},
      {"a\";reboot;\"", true, true},
      {"$(reboot) `id`", true, true},
      {"\xe8\xbd\xa6\xe9\x97\xb4 7", true, true},  // UTF-8
      {"line\nbreak", false, false},
      {"carriage\rreturn", false, false},
      {"tab\there1", false, false},
      {"back\\slash", false, false},
      {"back\\nslash", false, false},
      {std::string("nul\0byte1", 9), false, false},
      {"del\x7f"
       "byte1",
       false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(isAccessPointSsid(c.text), c.ssid);
    EXPECT_EQ(isAccessPointPassphrase(c.text), c.passphrase);
  }
}

TEST(AccessPointLine, PlainValuesGoInAsReceived) {
  // Each value sits inside double quotes, so every double quote, dollar and backquote in it gets a
  // backslash, as the second case shows for both fields. Any other text is copied unchanged.
  EXPECT_EQ(accessPointLine("cell7", "abcdefgh1"),
            std::string(kDriverFolderStep) +
                "echo \"SSID=cell7\" >> ./RT2870AP.dat;echo \"WPAPSK=abcdefgh1\" >> ./RT2870AP.dat");
  EXPECT_EQ(accessPointLine("a\";reboot;\"", "p$w`d`123"),
            std::string(kDriverFolderStep) +
                "echo \"SSID=a\\\";reboot;\\\"\" >> ./RT2870AP.dat;echo \"WPAPSK=p\\$w\\`d\\`123\" >> ./RT2870AP.dat");
}

std::string readText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The line's echo steps run by the system shell in a folder of the test's
// own: the driver file gets both values byte for byte, and nothing inside
// them runs.
TEST(AccessPointLine, TheShellWritesTheValuesUnchanged) {
  // mkdtemp rewrites the X characters inside the string's own buffer, which data() exposes as
  // writable.
  std::string pattern = (fs::temp_directory_path() / "ap_line_XXXXXX").string();
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  const fs::path folder(pattern);
  const struct {
    std::string ssid;
    std::string passphrase;
  } cases[] = {
      {"cell7", "abcdefgh1"},
      {"a\";touch ran;\"", "b\"$(touch ran)\"1"},
      {"`touch ran`", "$HOME ${PATH} $$ $1"},
      {"it's 'quoted'", "'; touch ran; '"},
      {"100% %s %n", "-n -e flags"},
      {"\xe8\xbd\xa6\xe9\x97\xb4", "!event #hash &amp"},
      {"*", "./* ~ ?????????"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ssid + " / " + c.passphrase);
    ASSERT_TRUE(isAccessPointSsid(c.ssid));
    ASSERT_TRUE(isAccessPointPassphrase(c.passphrase));
    std::string line = accessPointLine(c.ssid, c.passphrase);
    const std::string prefix = kDriverFolderStep;
    ASSERT_EQ(line.compare(0, prefix.size(), prefix), 0);
    // The prefix is swapped for one that enters the test folder and removes any earlier file with
    // -f. Only the two echo steps run, so the device's driver folder is never touched.
    line = "cd '" + folder.string() + "';rm -f RT2870AP.dat;" + line.substr(prefix.size());
    // The line runs in a child process through /bin/sh -c, and exit code 127 marks an exec that
    // failed.
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      execl("/bin/sh", "sh", "-c", line.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << line;
    // Each echo adds a newline, so the file must hold exactly the two raw values. A file named ran
    // would mean that an embedded command ran.
    EXPECT_EQ(readText(folder / "RT2870AP.dat"), "SSID=" + c.ssid + "\nWPAPSK=" + c.passphrase + "\n");
    EXPECT_FALSE(fs::exists(folder / "ran"));
  }
  fs::remove_all(folder);
}

}  // namespace ZELOR_TEST_UNIT
