#include "sim/run_filter/client_fold.h"

#include <algorithm>
#include <cctype>

namespace zelor::sim {

namespace {

bool digit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

// The line with each run of digits written "#", but for the server's port
// (the digits after the first "port:").
std::string shapeOf(std::string_view prefix, std::string_view text) {
  std::string shape(prefix);
  const std::size_t port = text.find("port:");
  const std::size_t serverPort = port == std::string_view::npos ? std::string_view::npos : port + 5;
  for (std::size_t i = 0; i < text.size();) {
    if (!digit(text[i])) {
      shape += text[i++];
      continue;
    }
    std::size_t end = i;
    while (end < text.size() && digit(text[end])) ++end;
    if (i == serverPort) {
      shape.append(text.substr(i, end - i));
    } else {
      shape += '#';
    }
    i = end;
  }
  return shape;
}

}  // namespace

std::string ClientFold::countLine(const Kind& kind) {
  // A single line counted is shown as it came.
  if (kind.held == 1) return kind.prefix + kind.last;
  return kind.prefix + std::to_string(kind.held) + " more client lines like: " + kind.last;
}

bool ClientFold::Take(std::string_view prefix, std::string_view text, Clock::time_point now,
                      std::vector<std::string>& due) {
  Due(now, due);
  const std::string shape = shapeOf(prefix, text);
  for (Kind& kind : kinds_) {
    if (kind.shape != shape) continue;
    ++kind.held;
    kind.last = text;
    return false;
  }
  kinds_.push_back(Kind{shape, std::string(prefix), now, 0, {}});
  return true;
}

void ClientFold::Due(Clock::time_point now, std::vector<std::string>& out) {
  for (auto it = kinds_.begin(); it != kinds_.end();) {
    if (now - it->since < kWindow) {
      ++it;
    } else if (it->held > 0) {
      // The count opens the next window: a steady stream shows one line a window.
      out.push_back(countLine(*it));
      it->held = 0;
      it->since = now;
      ++it;
    } else {
      it = kinds_.erase(it);
    }
  }
}

void ClientFold::Flush(std::vector<std::string>& out) {
  for (const Kind& kind : kinds_) {
    if (kind.held > 0) out.push_back(countLine(kind));
  }
  kinds_.clear();
}

ClientFold::Clock::time_point ClientFold::NextDue() const {
  Clock::time_point next = Clock::time_point::max();
  for (const Kind& kind : kinds_) next = std::min(next, kind.since + kWindow);
  return next;
}

}  // namespace zelor::sim
