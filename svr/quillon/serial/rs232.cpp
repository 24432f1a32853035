#include "svr/quillon/serial/rs232.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "svr/quillon/serial/serial.h"

void RS232::Init() {
  if (running_.load()) {
    std::printf(" RS232 TEST is Doing.\n");
    return;
  }
  Check();
}

void RS232::Check() {
  std::thread([this] { Proc(); }).detach();
}

void RS232::Proc() {
  std::printf("start RS232 Proc\n");
  // A machine without the port (a PC) has no loop-back to serve: said once,
  // plainly, instead of a failed open.
  if (access(kDevice, F_OK) != 0) {
    std::printf("RS-232 loop-back: this machine has no serial port %s; the loop-back does not run\n", kDevice);
    return;
  }
  if (Open(kDevice) < 0) return;
  running_ = true;
  while (running_.load()) {
    // A failed echo closed the port: its number may belong to another file
    // by now, so it is never used again and the port is opened afresh.
    const int fd = fd_.load() >= 0 ? fd_.load() : Open(kDevice);
    if (fd >= 0) {
      const int received = read_data(fd, buffer_, kReadTimeoutSeconds, kBufferBytes);
      if (received > 0) {
        buffer_[received] = '\0';
        if (send_data(fd, buffer_, static_cast<size_t>(received)) < 0) fd_ = -1;
      }
    }
    std::this_thread::sleep_for(std::chrono::seconds(1));
  }
  Close(fd_.exchange(-1));
}

int RS232::Open(const char* path) {
  if (fd_.load() >= 0) return 0;
  const int fd = open_device(path);
  if (fd < 0) return -1;
  if (set_options(fd, 115200, 8, 'N', 1) != 0) return -1;
  fd_ = fd;
  return fd;
}

void RS232::Close(int fd) {
  if (fd > 0) close_device(fd);
}

void RS232::Release() {
  running_ = false;
}
