/*
 * Holds the settings files the soak writes, under one mutex shared by every method. add registers
 * a file, and next builds each write's body with a fresh soakMark. acknowledged records the
 * highest answered mark, and markOf reads a mark back from text.
 */
#include "bench/soak/settings_ledger.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include <rapidjson/document.h>

#include "bench/soak/text_file.h"

namespace zelor::bench::soak {

void SettingsLedger::add(const std::string& route, const std::string& path) {
  std::string text = readText(path);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
  if (text.size() < 2 || text.front() != '{' || text.back() != '}') {
    std::printf("    settings file %s is not a JSON object; not written\n", path.c_str());
    return;
  }
  Entry e;
  e.route = route;
  e.path = path;
  e.head = text.substr(0, text.size() - 1);
  // True when only whitespace lies between the braces: for "{ }" the first non-blank from index 1
  // is the closing brace, so next adds no comma before the mark.
  e.empty = text.find_first_not_of(" \t\r\n", 1) == text.size() - 1;
  std::lock_guard<std::mutex> lock(mutex_);
  entries_.push_back(e);
}

bool SettingsLedger::next(std::size_t turn, std::string& route, std::string& body, long& mark, std::size_t& which) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (entries_.empty()) return false;
  // Turns cycle through the files: with three entries, turn 7 writes entry 1, with a mark one
  // above that entry's last.
  which = turn % entries_.size();
  Entry& e = entries_[which];
  mark = ++e.sent;
  route = e.route;
  body = e.head + (e.empty ? "" : ",") + "\"soakMark\": " + std::to_string(mark) + "}";
  return true;
}

void SettingsLedger::acknowledged(std::size_t which, long mark) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Keeping the maximum stops a late answer to an older write from lowering the mark.
  entries_[which].acknowledged = std::max(entries_[which].acknowledged, mark);
}

std::vector<SettingsLedger::Entry> SettingsLedger::entries() {
  std::lock_guard<std::mutex> lock(mutex_);
  return entries_;
}

long markOf(const std::string& text) {
  rapidjson::Document doc;
  doc.Parse(text.data(), text.size());
  if (doc.HasParseError() || !doc.IsObject()) return -2;
  const auto mark = doc.FindMember("soakMark");
  return mark != doc.MemberEnd() && mark->value.IsInt64() ? static_cast<long>(mark->value.GetInt64()) : -1;
}

}  // namespace zelor::bench::soak
