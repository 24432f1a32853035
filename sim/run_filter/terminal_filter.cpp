#include "sim/run_filter/terminal_filter.h"

#include <cctype>
#include <initializer_list>

#include "sim/run_filter/client_lines.h"

namespace zelor::sim {

namespace {

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// Whether `part` (lower case) is in the text, whatever the text's case.
bool containsNoCase(std::string_view text, std::string_view part) {
  if (part.size() > text.size()) return false;
  for (std::size_t at = 0; at + part.size() <= text.size(); ++at) {
    std::size_t i = 0;
    while (i < part.size() && std::tolower(static_cast<unsigned char>(text[at + i])) == part[i]) ++i;
    if (i == part.size()) return true;
  }
  return false;
}

// The channel of a "[chNN] " line, or of a "[chNN]+ " line (the rest of a
// message of several lines), or -1.
int channelOf(std::string_view line, bool& rest) {
  rest = line.size() >= 8 && line.substr(5, 3) == "]+ ";
  if (line.size() < 7 || line.substr(0, 3) != "[ch" || (line.substr(5, 2) != "] " && !rest)) return -1;
  if (!std::isdigit(static_cast<unsigned char>(line[3])) || !std::isdigit(static_cast<unsigned char>(line[4]))) {
    return -1;
  }
  const int channel = (line[3] - '0') * 10 + (line[4] - '0');
  return channel < 16 ? channel : -1;
}

// "last message repeated N times", "last P messages repeated N times",
// "message repeated N times: <line>".
bool isRepeatCount(std::string_view text) {
  return contains(text, "message repeated ") || contains(text, "messages repeated ");
}

// The level a channel's pattern writes ("[2024-05-01 10:00:00.000] [15] [warning] ...").
bool warningOrWorse(std::string_view text) {
  return contains(text, "] [warning] ") || contains(text, "] [error] ") || contains(text, "] [critical] ");
}

bool containsAny(std::string_view text, std::initializer_list<std::string_view> marks) {
  for (std::string_view mark : marks) {
    if (contains(text, mark)) return true;
  }
  return false;
}

// An alarm raised or cleared, as the data server and the kernel log it.
bool namesAlarm(std::string_view text) {
  return containsAny(text, {"ALARMS:", "[ALARM]", "alarm is happened", "alarm is restore", "AlarmSysSetBit("});
}

// A process's own line that reads as a failure (a crash report, a refusal).
bool readsAsFailure(std::string_view text) {
  for (std::string_view word : {"error", "fail", "cannot", "killed", "abort", "segmentation", "terminate", "sanitizer",
                                "warning", "refused"}) {
    if (containsNoCase(text, word)) return true;
  }
  return false;
}

// The run command's own lines and those of its stand-ins.
bool runCommandLine(std::string_view text) {
  for (std::string_view start : {"run-processes.sh", "run.sh", "controller running", "controller stopped", "killed ",
                                 "slide rail", "plc host:"}) {
    if (text.substr(0, start.size()) == start) return true;
  }
  return false;
}

// A refusal logged below warning: the text ports' mode check, a request turned down.
bool refusal(std::string_view text) { return contains(text, "refused") || contains(text, "it is not in TCP mode"); }

}  // namespace

void TerminalFilter::Take(std::string_view line, Clock::time_point now, std::vector<std::string>& shown) {
  bool rest = false;
  int source = channelOf(line, rest);
  std::string_view prefix;
  std::string_view text = line;
  if (source >= 0) {
    prefix = line.substr(0, 7);
    text.remove_prefix(rest ? 8 : 7);
  } else if (line.substr(0, 9) == "[brevan] ") {
    source = kBrevan;
    prefix = line.substr(0, 9);
    text.remove_prefix(9);
  } else if (line.substr(0, 10) == "[quillon] ") {
    // The host passes on only the data server's clients.
    source = kQuillon;
    prefix = line.substr(0, 10);
    text.remove_prefix(10);
  } else {
    source = kOther;
  }
  clients_.Due(now, shown);
  bool show = false;
  if (rest || isRepeatCount(text)) {
    show = lastShown_[source];
  } else {
    bool client = false;
    if (source == kQuillon) {
      client = true;
    } else if (source == kOther) {
      // The counts held come before the run's own next line ("controller
      // stopped"), in the order the terminal tells the run.
      if (runCommandLine(text)) clients_.Flush(shown);
      show = runCommandLine(text) || readsAsFailure(text);
    } else if (source == kBrevan) {
      // A look at the router's channel while the data server writes it is
      // retried, not failed (running.md explains the line).
      client = MarksClient(text);
      show = namesAlarm(text) || (readsAsFailure(text) && !contains(text, "fail times:"));
    } else {
      client = MarksClient(text);
      show = warningOrWorse(text) || namesAlarm(text) || refusal(text);
    }
    // A client line that says more (an error) is shown as any such line is.
    if (client && !show) show = clients_.Take(prefix, text, now, shown);
    lastShown_[source] = show;
  }
  if (show) shown.emplace_back(line);
}

}  // namespace zelor::sim
