#pragma once

#include <atomic>

// Loop-back service of the RS-232 port: every text received is sent back to
// its sender about once a second, for the life of the process.
class RS232 {
 public:
  static constexpr const char* kDevice = "/dev/ttymxc4";

  // Starts the service on a detached thread unless it runs already.
  void Init();
  void Check();
  void Proc();
  // The descriptor of the open port, or of path newly opened at 115200 8N1; -1.
  int Open(const char* path);
  void Close(int fd);
  // Ends the service and closes the port.
  void Release();

 private:
  static constexpr int kBufferBytes = 512;
  static constexpr int kReadTimeoutSeconds = 1;

  std::atomic<int> fd_{-1};
  char buffer_[kBufferBytes + 1] = {};
  std::atomic<bool> running_{false};
};
