#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The EtherCAT slaves' update: which image a slave takes, where it lies, the
// tool that programs it and the memory the tool writes its result into.
namespace firmware_tool {

// The image name by slave position (1 the I/O board, 2-5 the servo drives)
// and kind (the EEPROM description image or the firmware image); null for
// any other position.
const char* imageName(int index, bool xml);

// The first entry of dir whose name begins with prefix, in the folder's
// order; entries that do not match are logged. Nothing when none matches or
// the folder cannot be read.
std::optional<std::string> findImage(const std::string& dir, std::string_view prefix);

// Runs program with the arguments (argv[0] is the program) in dir and waits
// until it has ended; no shell sees the arguments. False when it could not be
// started. The exit status is not kept: with SIGCHLD ignored the system reaps
// the child itself.
bool run(const std::string& program, const std::vector<std::string>& args, const std::string& dir);

// The result memory the tools write their 32-bit result into (0 success),
// attached for one update and detached with the object.
class ResultMemory {
 public:
  static constexpr int kKeyId = 66;
  static constexpr std::size_t kSize = 4096;
  // No result: what the memory holds until a tool writes one.
  static constexpr std::int32_t kNone = -1;

  explicit ResultMemory(const char* keyPath);
  ~ResultMemory();
  ResultMemory(const ResultMemory&) = delete;
  ResultMemory& operator=(const ResultMemory&) = delete;

  bool attached() const { return at_ != nullptr; }
  void write(std::int32_t code);
  std::int32_t read() const;

 private:
  void* at_ = nullptr;
};

}  // namespace firmware_tool
