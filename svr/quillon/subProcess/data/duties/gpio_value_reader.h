#pragma once

#include <string>

// A GPIO value file, sampled from its start each time. Only a value that was
// read counts: a file that cannot be opened or read, or holds nothing, gives
// no level, and the next sample tries again (opening it anew).
class GpioValueReader {
 public:
  enum class Level { kHigh, kLow, kUnknown };
  struct Sample {
    Level level = Level::kUnknown;
    // Set on the first failed sample after a good one (or the start).
    bool firstFailure = false;
    // Why the level is unknown.
    std::string error;
  };

  explicit GpioValueReader(std::string path) : path_(std::move(path)) {}
  ~GpioValueReader();
  GpioValueReader(const GpioValueReader&) = delete;
  GpioValueReader& operator=(const GpioValueReader&) = delete;

  // High when the first character is '1', low for any other character.
  Sample read();

 private:
  Sample fail(std::string error);

  std::string path_;
  int fd_ = -1;
  bool failing_ = false;
};
