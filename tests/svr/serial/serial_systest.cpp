// Serial port functions on pseudo-terminal pairs of a private /dev, and the
// GPIO functions on the harness's fake /sys/class tree.
#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "lib/gpio/gpio.h"
#include "tests/harness/private_dev.h"
#include "svr/quillon/serial/serial.h"
#include "tests/harness/stdout_capture.h"

namespace ZELOR_TEST_UNIT {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Every Serial test opens this name, and cable_ is built for it too.
constexpr const char* kPort = "/dev/ttymxc4";

// The errno check runs only after fcntl has returned -1, so EBADF means fd is no longer an open
// descriptor, that is, the function under test closed it.
bool closed(int fd) { return fcntl(fd, F_GETFD) == -1 && errno == EBADF; }

class Serial : public ::testing::Test {
 protected:
  // Runs once per suite. A failure is recorded without aborting, and devReady_ then stops every
  // test in SetUp. strerror reads errno straight after privateDev so that no other call overwrites
  // it.
  static void SetUpTestSuite() {
    std::string why;
    devReady_ = zelor::test::privateDev(why);
    if (!devReady_) ADD_FAILURE() << why << ": " << std::strerror(errno);
  }
  void SetUp() override {
    ASSERT_TRUE(devReady_);
    ASSERT_TRUE(cable_.ready());
  }

  static bool devReady_;
  // Built anew for each test before SetUp, so closing it in one test does not affect the others.
  zelor::test::SerialCable cable_{kPort};
};
bool Serial::devReady_ = false;

TEST_F(Serial, AnUnsupportedRateFallsBackTo9600) {
  const int fd = open_device(kPort);
  ASSERT_GE(fd, 0);
  zelor::test::StdoutCapture out;
  // 1200 is not accepted, yet set_options still returns 0, printing its notice and setting 9600
  // instead.
  ASSERT_EQ(set_options(fd, 1200, 8, 'N', 1), 0);
  const std::string text = out.finish();
  EXPECT_NE(text.find("\tSorry, Unsupported baud rate, set default 9600!\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Serial set done!"), std::string::npos);
  termios t{};
  ASSERT_EQ(tcgetattr(fd, &t), 0);
  EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B9600));
  // Raw input: no line editing, echo or signal characters, and with VMIN 1 a read waits for at
  // least one byte.
  EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), 0u);
  EXPECT_EQ(t.c_cc[VMIN], 1);
  // A pseudo-terminal keeps its own character size and parity; the rate and
  // input flags are what it shows.
  ASSERT_EQ(set_options(fd, 115200, 7, 'e', 2), 0);
  ASSERT_EQ(tcgetattr(fd, &t), 0);
  EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B115200));
  // INPCK being set shows that the 'e' parity turned input parity checking on.
  EXPECT_NE(t.c_iflag & INPCK, 0u);
  close_device(fd);
}

TEST_F(Serial, RefusedSettingsCloseThePort) {
  struct Case {
    int dataBits;
    char parity;
    int stopBits;
    const char* text;
  };
  const Case cases[] = {
      {6, 'N', 1, "Unsupported data size\n"},
      {8, 'X', 1, "Unsupported parity\n"},
      {8, 'N', 3, "Unsupported stop bits\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const int fd = open_device(kPort);
    ASSERT_GE(fd, 0);
    // Refusals are reported on stderr, unlike the stdout messages checked elsewhere.
    testing::internal::CaptureStderr();
    EXPECT_EQ(set_options(fd, 115200, c.dataBits, c.parity, c.stopBits), -1);
    EXPECT_NE(testing::internal::GetCapturedStderr().find(c.text), std::string::npos);
    // A fresh descriptor is opened for each case because the refusal closed the previous one.
    EXPECT_TRUE(closed(fd));
  }
}

TEST_F(Serial, ReadDataTakesWhatCameAndEndsOnSilence) {
  const int fd = open_device(kPort);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(set_options(fd, 115200, 8, 'N', 1), 0);
  // Bytes written on the master side arrive at the port under test.
  ASSERT_EQ(write(cable_.master(), "hello", 5), 5);
  char buffer[64] = {};
  const auto start = Clock::now();
  // Five bytes came back though 32 were allowed: the read ends once the line falls silent, and the
  // 3 s bound checks that it does not wait much longer.
  EXPECT_EQ(read_data(fd, buffer, 1, 32), 5);
  EXPECT_EQ(std::string(buffer, 5), "hello");
  EXPECT_LT(Clock::now() - start, 3s);
  EXPECT_EQ(read_data(fd, buffer, 1, 32), 0);
  // maxBytes bounds the count whatever arrives.
  ASSERT_EQ(write(cable_.master(), "0123456789", 10), 10);
  // Ten bytes are pending and only 4 are taken; the other 6 stay unread until the port is closed.
  EXPECT_EQ(read_data(fd, buffer, 1, 4), 4);
  close_device(fd);
}

TEST_F(Serial, AFailedWriteClosesTheDescriptor) {
  const int fd = open_device(kPort);
  ASSERT_GE(fd, 0);
  // With the master side closed, writes to the port fail.
  cable_.close();
  zelor::test::StdoutCapture out;
  EXPECT_LT(send_data(fd, "x", 1), 0);
  EXPECT_NE(out.finish().find("write device error"), std::string::npos);
  EXPECT_TRUE(closed(fd));
  // A name absent from the private /dev gives -1.
  EXPECT_EQ(open_device("/dev/ttymxc9"), -1);
}

// Binary mode keeps any NUL byte, which the edge check depends on.
std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void writeFile(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

TEST(Gpio, SysfsFilesAreWrittenAndRead) {
  const std::string line = "/sys/class/gpio/gpio117";
  // mkdir fails with EEXIST if gpio117 is already there, so the test needs a fresh fake tree.
  ASSERT_EQ(mkdir(line.c_str(), 0755), 0) << std::strerror(errno);
  // The files must already exist; the next test shows what happens to a line without its
  // directory.
  for (const char* f : {"direction", "value", "edge"}) writeFile(line + "/" + f, "");

  EXPECT_EQ(gpio_export(117), 0);
  // The number is written with no trailing newline.
  EXPECT_EQ(readAll("/sys/class/gpio/export"), "117");
  EXPECT_EQ(gpio_unexport(117), 0);
  EXPECT_EQ(readAll("/sys/class/gpio/unexport"), "117");
  EXPECT_EQ(gpio_set_dir(117, 1), 0);
  EXPECT_EQ(readAll(line + "/direction"), "out");
  EXPECT_EQ(gpio_set_dir(117, 0), 0);
  EXPECT_EQ(readAll(line + "/direction"), "in");
  EXPECT_EQ(gpio_set_value(117, 1), 0);
  EXPECT_EQ(readAll(line + "/value"), "1");
  EXPECT_EQ(gpio_set_edge(117, "both"), 0);
  // The edge file gets the terminating NUL too: 5 bytes.
  EXPECT_EQ(readAll(line + "/edge"), std::string("both\0", 5));

  const struct {
    const char* text;
    unsigned value;
  } reads[] = {{"0", 0}, {"1", 1}, {"x", 1}};
  for (const auto& r : reads) {
    SCOPED_TRACE(r.text);
    writeFile(line + "/value", r.text);
    // Preset to 7 so a call that leaves value unset is caught; "x" reads back as 1.
    unsigned value = 7;
    EXPECT_EQ(gpio_get_value(117, &value), 0);
    EXPECT_EQ(value, r.value);
  }
  const int fd = gpio_fd_open(117);
  EXPECT_GE(fd, 0);
  // The descriptor comes back in non-blocking mode.
  EXPECT_NE(fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
  EXPECT_EQ(gpio_fd_close(fd), 0);
}

TEST(Gpio, ALineWithoutItsDirectoryFailsWithAnErrorLine) {
  zelor::test::StdoutCapture out;
  unsigned value = 0;
  EXPECT_LT(gpio_set_dir(300, 1), 0);
  EXPECT_LT(gpio_set_value(300, 1), 0);
  EXPECT_LT(gpio_get_value(300, &value), 0);
  EXPECT_LT(gpio_set_edge(300, "rising"), 0);
  EXPECT_LT(gpio_fd_open(300), 0);
  const std::string text = out.finish();
  for (const char* want : {"gpio/direction io[300] error:[", "gpio/set-value io[300] error:[",
                           "gpio/get-value io[300] error:[", "gpio/set-edge io[300] error:[",
                           "gpio/fd_open io[300] error:["}) {
    EXPECT_NE(text.find(want), std::string::npos) << want << "\n" << text;
  }
}

}  // namespace ZELOR_TEST_UNIT
