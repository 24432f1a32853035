/*
 * Runs the board's factory self-tests, each returning result bits where 0 means passed. Argument 1
 * selects the receiving or reading side and any other value the sending or driving side. The
 * serial tests share one pattern: openSerial opens each port, then Receiver and receiveAll collect
 * incoming bytes until the text shows up, or sendAll repeats the text until its deadline. test_usb
 * works from a copy of /proc/partitions and sorts the sd disks using sysfs. test_can brings can0
 * up once per process. test_net writes into the core's output image and reads back its local input
 * word.
 */
#include "svr/quillon/subProcess/client/factory_tests.h"

#include <fcntl.h>
#include <linux/can.h>
#include <linux/can/raw.h>
#include <net/if.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>

#include "lib/common/process/shell.h"
#include "lib/gpio/gpio.h"
#include "lib/log/line_log.h"
#include "svr/quillon/subProcess/core/core_sub_process.h"
#include "svr/quillon/subProcess/data/kernel_images.h"
#include "svr/quillon/subProcess/factory_access.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Receivers search for this text; the strings sendAll sends repeat it, so a receiver that starts
// mid-stream can still catch one whole copy.
constexpr const char* kTestText = "Torvix";
// With the trailing limit in Receiver::poll, at most 9999 bytes are kept.
constexpr std::size_t kReceiveBytes = 10000;
constexpr auto kReceiveTime = 5s;
constexpr auto kSendTime = 4s;
constexpr auto kSendPause = 10us;
constexpr auto kSettle = 500ms;

// The direction line set by test_485: 0 to receive, 1 to send.
constexpr unsigned kRs485Direction = 9;
// Index i of kOutputs or kInputs is bit i of test_io's result; index i of kEnableInputs is bit i
// of test_enable's result.
constexpr unsigned kOutputs[] = {117, 118, 119, 120, 121, 122, 123, 124};
constexpr unsigned kInputs[] = {125, 126, 127, 133, 134, 135, 136, 137};
constexpr unsigned kEnableInputs[] = {0, 5};

// One port's receive side: what came, kept within the buffer.
struct Receiver {
  int fd = -1;
  std::string text;
  bool found = false;

  // The fd is non-blocking, so a read with nothing waiting returns -1 and is treated like 0. Once
  // the text is found, the port is not read again.
  void poll() {
    if (fd < 0 || found) return;
    char chunk[10];
    const ssize_t n = read(fd, chunk, sizeof chunk);
    if (n <= 0) return;
    // At most kReceiveBytes - 1 bytes are kept; the search looks at what fits.
    const std::size_t room = kReceiveBytes - 1 - text.size();
    text.append(chunk, std::min(room, static_cast<std::size_t>(n)));
    found = text.find(kTestText) != std::string::npos;
  }
};

// O_NONBLOCK keeps poll from stalling the shared receive loop, and O_NOCTTY keeps the port from
// becoming a controlling terminal. The port is set to 8 data bits, parity kind 0 and 1 stop bit;
// setup_port's result is not checked.
int openSerial(const char* path) {
  const int fd = open(path, O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    ZLOG_ERROR("OpenSerial error:%s", std::strerror(errno));
    return -1;
  }
  setup_port(fd, 8, 0, 1);
  return fd;
}

// Reads every open receiver until each found the text or the time is up.
void receiveAll(Receiver* receivers, int count) {
  // Returns early once no open receiver is still waiting, which is at once when no port opened.
  const auto until = Clock::now() + kReceiveTime;
  while (Clock::now() < until) {
    bool waiting = false;
    for (int i = 0; i < count; ++i) {
      receivers[i].poll();
      waiting = waiting || (receivers[i].fd >= 0 && !receivers[i].found);
    }
    if (!waiting) return;
    std::this_thread::sleep_for(1ms);
  }
}

// Sends for the full kSendTime whatever happens; short or failed writes are ignored, and closed
// fds (-1) are skipped.
void sendAll(const int* fds, int count, const char* text) {
  const std::size_t len = std::strlen(text);
  const auto until = Clock::now() + kSendTime;
  while (Clock::now() < until) {
    for (int i = 0; i < count; ++i) {
      if (fds[i] >= 0) (void)!write(fds[i], text, len);
    }
    std::this_thread::sleep_for(kSendPause);
  }
}

// May return null; test_net checks for that before use.
CoreSubProcess* core() { return coreSubProcess(); }

// Byte-stream copy: files of /proc report no size.
bool DvrCpFile(const char* from, const char* to) {
  std::ifstream in(from, std::ios::binary);
  if (!in) return false;
  std::ofstream out(to, std::ios::binary | std::ios::trunc);
  if (!out) return false;
  out << in.rdbuf();
  return static_cast<bool>(out.flush());
}

// 2: hard drive, 3: USB drive, -1: not a whole disk.
int CheckIsDiskOrUsbDisk(const std::string& name) {
  std::ifstream removable("/sys/block/" + name + "/removable");
  char c = 0;
  if (!(removable >> c)) return -1;
  if (c == '0') return 2;
  if (c == '1') return 3;
  return -1;
}

}  // namespace

// Reads the current settings with TCGETS, sets 115200 baud both ways and the flags, applies
// cfmakeraw for raw byte transfer, writes the result with TCSETS, then flushes both queues so
// bytes from before the test do not count.
int setup_port(int fd, int dataBits, int parity, int stopBits) {
  termios options{};
  if (ioctl(fd, TCGETS, &options) != 0) return -1;
  cfsetispeed(&options, B115200);
  cfsetospeed(&options, B115200);
  options.c_cflag |= CREAD | CLOCAL;
  options.c_cflag &= ~CSIZE;
  switch (dataBits) {
    case 5: options.c_cflag |= CS5; break;
    case 6: options.c_cflag |= CS6; break;
    case 7: options.c_cflag |= CS7; break;
    default: options.c_cflag |= CS8; break;
  }
  options.c_cflag &= ~(PARENB | PARODD);
  if (parity == 1) options.c_cflag |= PARENB | PARODD;
  if (parity == 2) options.c_cflag |= PARENB;
  if (stopBits == 2) {
    options.c_cflag |= CSTOPB;
  } else {
    options.c_cflag &= ~CSTOPB;
  }
  cfmakeraw(&options);
  if (ioctl(fd, TCSETS, &options) != 0) return -1;
  tcflush(fd, TCIOFLUSH);
  return 0;
}

// Bit i is set when port i fails to open or, when receiving, opened but never saw the text.
// Example: ttymxc3 fails to open and ttymxc2 receives the text, giving 2. When sending, only open
// failures set bits.
int test_rs232(int argument) {
  ZLOG_TRACE("====Test========test_rs232 argument:%d", argument);
  const char* ports[] = {"/dev/ttymxc2", "/dev/ttymxc3"};
  Receiver receivers[2];
  int fds[2];
  int result = 0;
  for (int i = 0; i < 2; ++i) {
    fds[i] = receivers[i].fd = openSerial(ports[i]);
    if (fds[i] < 0) result |= 1 << i;
  }
  if (argument == 1) {
    receiveAll(receivers, 2);
    for (int i = 0; i < 2; ++i) {
      if (fds[i] >= 0 && !receivers[i].found) result |= 1 << i;
    }
  } else {
    sendAll(fds, 2, "TorvixTorvixTorvixTorvix");
  }
  for (const int fd : fds) {
    if (fd >= 0) close(fd);
  }
  return result;
}

// The direction line is configured as an output before the port opens. If the open fails, the
// result is 1 and the line keeps its earlier value. The sending side returns 0 whenever the port
// opened.
int test_485(int argument) {
  ZLOG_TRACE("====Test========test_485 argument:%d", argument);
  gpio_export(kRs485Direction);
  gpio_set_dir(kRs485Direction, 1);
  Receiver receiver;
  receiver.fd = openSerial("/dev/ttymxc1");
  if (receiver.fd < 0) return 1;
  int result = 0;
  if (argument == 1) {
    gpio_set_value(kRs485Direction, 0);
    receiveAll(&receiver, 1);
    result = receiver.found ? 0 : 1;
  } else {
    gpio_set_value(kRs485Direction, 1);
    sendAll(&receiver.fd, 1, "TorvixTorvix");
  }
  close(receiver.fd);
  return result;
}

int test_io(int argument, int level) {
  ZLOG_TRACE("====Test========test_io argument:%d level:%d", argument, level);
  // Any nonzero level is expected to read as 1.
  const unsigned want = level != 0 ? 1 : 0;
  int result = 0;
  // Outputs wait kSettle, then are driven and read back. value starts at 2, so a failed read can
  // never match. Example: level 0 and input index 3 (GPIO 133) reads 1, giving 8.
  if (argument == 1) {
    std::this_thread::sleep_for(kSettle);
    for (int i = 0; i < 8; ++i) {
      unsigned value = 2;
      gpio_export(kOutputs[i]);
      gpio_set_dir(kOutputs[i], 1);
      if (gpio_set_value(kOutputs[i], want) != 0 || gpio_get_value(kOutputs[i], &value) != 0 || value != want)
        result |= 1 << i;
    }
  } else {
    for (int i = 0; i < 8; ++i) {
      unsigned value = 2;
      gpio_export(kInputs[i]);
      gpio_set_dir(kInputs[i], 0);
      if (gpio_get_value(kInputs[i], &value) != 0 || value != want) result |= 1 << i;
    }
  }
  return result;
}

// A failed read leaves value 0 and sets no bit; only argument 1 waits kSettle first.
int test_enable(int argument) {
  ZLOG_TRACE("====Test========test_enable argument:%d", argument);
  if (argument == 1) std::this_thread::sleep_for(kSettle);
  int result = 0;
  for (int i = 0; i < 2; ++i) {
    unsigned value = 0;
    gpio_export(kEnableInputs[i]);
    gpio_set_dir(kEnableInputs[i], 0);
    gpio_get_value(kEnableInputs[i], &value);
    ZLOG_DEBUG("enable input debug[%u] getval:%u", kEnableInputs[i], value);
    if (value != 0) result |= 1 << i;
  }
  return result;
}

// The header line parses to four fields but its name is not "sd…", so it is skipped. Partitions
// add to count but to neither total. Example: sda fixed, sdb and sdc removable give 1 | 2 << 8 =
// 0x201. Each total is capped at 255.
int test_usb(int argument) {
  ZLOG_TRACE("====Test========test_usb argument:%d", argument);
  constexpr const char* kCopy = "/tmp/partitions.txt";
  if (!DvrCpFile("/proc/partitions", kCopy)) return -1;
  std::ifstream list(kCopy);
  std::string line;
  int count = 0;
  int hard = 0;
  int usb = 0;
  while (std::getline(list, line)) {
    std::istringstream fields(line);
    std::string major, minor, blocks, name;
    if (!(fields >> major >> minor >> blocks >> name) || name.rfind("sd", 0) != 0) continue;
    ++count;
    switch (CheckIsDiskOrUsbDisk(name)) {
      case 2:
        ZLOG_DEBUG("this is  hard drive");
        ++hard;
        break;
      case 3:
        ZLOG_DEBUG("this is USB drive");
        ++usb;
        break;
      default: break;
    }
  }
  ZLOG_DEBUG("dve count =%d", count);
  return (std::min(hard, 0xFF)) | (std::min(usb, 0xFF) << 8);
}

int test_can(int argument) {
  ZLOG_TRACE("====Test========test_can argument:%d", argument);
  // exchange makes only the first call in the process run the shell set-up; its result is ignored
  // and never retried.
  static std::atomic<bool> configured{false};
  if (!configured.exchange(true)) {
    (void)!zelor::common::process::RunShell(
        "ifconfig can0 down;ip link set can0 up type can bitrate 125000 triple-sampling on;ifconfig can0 up");
  }
  // The raw socket is bound to can0's interface index; any set-up failure returns 1 and closes the
  // socket.
  const int fd = socket(PF_CAN, SOCK_RAW, CAN_RAW);
  if (fd < 0) return 1;
  ifreq request{};
  std::strncpy(request.ifr_name, "can0", sizeof request.ifr_name - 1);
  sockaddr_can address{};
  address.can_family = AF_CAN;
  if (ioctl(fd, SIOCGIFINDEX, &request) != 0) {
    close(fd);
    return 1;
  }
  address.can_ifindex = request.ifr_ifindex;
  if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return 1;
  }
  // Counts frames received (100 ms polls keep the deadline checked) or frames written about every
  // 10 ms over 2 s. data[0] carries the count's low byte, wrapping at 256, and a failed write ends
  // sending. One frame is enough to pass.
  int frames = 0;
  const auto until = Clock::now() + 2s;
  while (Clock::now() < until) {
    can_frame frame{};
    if (argument == 1) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      if (read(fd, &frame, sizeof frame) != static_cast<ssize_t>(sizeof frame)) continue;
      ZLOG_DEBUG("Can recv ID=0x%X DLC=%d data[0]=0x%X", frame.can_id, frame.can_dlc, frame.data[0]);
    } else {
      frame.can_id = 0x123;
      frame.can_dlc = 1;
      frame.data[0] = static_cast<uint8_t>(frames);
      if (write(fd, &frame, sizeof frame) != static_cast<ssize_t>(sizeof frame)) break;
      ZLOG_DEBUG("Can send ID=0x%X DLC=%d data[0]=0x%X", frame.can_id, frame.can_dlc, frame.data[0]);
      std::this_thread::sleep_for(10ms);
    }
    ++frames;
  }
  close(fd);
  return frames > 0 ? 0 : 1;
}

// Without a core or output image the result is 6, both round bits. Round 0 writes 0 and round 1
// writes 1 into output words 0 and 1, low byte first. After 2 s, input word 0 is compared: a
// mismatch sets bit 1 in round 0 and bit 2 in round 1. Bit 0 is never set.
int test_net(int argument) {
  ZLOG_TRACE("====Test========test_net argument:%d", argument);
  CoreSubProcess* c = core();
  std::uint8_t* bytes = c != nullptr ? kernel_images::outputImage(*c) : nullptr;
  if (bytes == nullptr) return 2 | 4;
  int result = 0;
  for (int round = 0; round < 2; ++round) {
    const std::uint32_t value = static_cast<std::uint32_t>(round);
    // The kernel's cycle reads the image meanwhile: byte by byte, atomically.
    for (int word = 0; word < 2; ++word) {
      for (int b = 0; b < 4; ++b) {
        std::atomic_ref<std::uint8_t>(bytes[4 * word + b])
            .store(static_cast<std::uint8_t>(value >> (8 * b)), std::memory_order_relaxed);
      }
    }
    std::this_thread::sleep_for(2s);
    // Zeroed, so a word localInputs leaves unwritten reads as 0.
    std::uint32_t inputs[kernel_images::kLocalWords] = {};
    kernel_images::localInputs(*c, inputs);
    if (inputs[0] != value) result |= 1 << (round + 1);
  }
  return result;
}
