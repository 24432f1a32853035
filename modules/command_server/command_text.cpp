/*
 * Turns a client's byte stream into commands: received bytes pile up in a pending buffer,
 * takeCommand cuts off everything through the first ')' and parses it, and splitArguments cuts the
 * arguments at commas.
 */
#include "modules/command_server/command_text.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

namespace zelor::modules {

namespace {

std::string without(const std::string& text, const char* removed) {
  std::string kept;
  kept.reserve(text.size());
  for (char c : text) {
    // Without the NUL test, strchr would match the terminator of removed and drop NUL bytes.
    if (std::strchr(removed, c) == nullptr || c == '\0') kept += c;
  }
  return kept;
}

}  // namespace

void appendReceived(std::string& pending, const char* bytes, std::size_t count) { pending.append(bytes, count); }

bool hasCommand(const std::string& pending) {
  return pending.find(')') != std::string::npos && pending.find('(') != std::string::npos;
}

std::optional<CommandText> takeCommand(std::string& pending) {
  if (!hasCommand(pending)) return std::nullopt;
  const std::size_t close = pending.find(')');
  const std::string text = pending.substr(0, close + 1);
  pending.erase(0, close + 1);

  // For example, "MoveJ (1, 2)" yields the name "movej", the args "1,2" and the echo "MoveJ(1,2)";
  // a ')' before any '(' leaves no '(', so name and args are the whole text.
  const std::size_t open = text.find('(');
  std::string name = open == std::string::npos ? text : text.substr(0, open);
  const std::string args = open == std::string::npos ? text : text.substr(open + 1);
  std::transform(name.begin(), name.end(), name.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return CommandText{without(name, " \r\n()"), without(args, " \r\n(){}"), without(text, " \r\n")};
}

// A trailing comma adds no empty last item ("1,2," gives two), but ",," keeps its empty middle.
std::vector<std::string> splitArguments(const std::string& args) {
  std::vector<std::string> list;
  std::size_t pos = 0;
  while (pos < args.size()) {
    const std::size_t comma = args.find(',', pos);
    if (comma == std::string::npos) {
      list.push_back(args.substr(pos));
      break;
    }
    list.push_back(args.substr(pos, comma - pos));
    pos = comma + 1;
  }
  return list;
}

bool keepClientAfter(int received, int error) { return received < 0 && (error == ENOMSG || error == EINTR); }

}  // namespace zelor::modules
