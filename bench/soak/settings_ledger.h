#pragma once

// The settings files the soak writes during the run, and the marks it wrote.

#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

namespace zelor::bench::soak {

// Settings files the soak writes through the data port during the run, each
// with a "soakMark" key counting up: the last mark acknowledged and the last
// sent (a write whose answer was lost may have landed).
class SettingsLedger {
 public:
  struct Entry {
    std::string route;
    std::string path;
    std::string head;  // the file's text without its closing brace
    bool empty = false;
    long acknowledged = 0;
    long sent = 0;
  };

  void add(const std::string& route, const std::string& path);

  // The next write of one file: its route and body, and its mark.
  bool next(std::size_t turn, std::string& route, std::string& body, long& mark, std::size_t& which);
  void acknowledged(std::size_t which, long mark);
  std::vector<Entry> entries();

 private:
  std::mutex mutex_;
  std::vector<Entry> entries_;
};

// The "soakMark" of a settings text; -1 without one, -2 when the text is not
// a JSON object.
long markOf(const std::string& text);

}  // namespace zelor::bench::soak
