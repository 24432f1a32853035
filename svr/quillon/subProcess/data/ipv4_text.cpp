#include "subProcess/data/ipv4_text.h"

#include <arpa/inet.h>

#include <string>

#include "dnet/dnet.h"

bool isDottedQuad(std::string_view text) {
  // inet_pton stops at a NUL: one inside the text would hide what follows.
  if (text.find('\0') != std::string_view::npos) return false;
  const std::string copy(text);
  in_addr addr{};
  return inet_pton(AF_INET, copy.c_str(), &addr) == 1;
}

bool isDottedQuadNetmask(std::string_view text) {
  return isDottedQuad(text) && is_valid_netmask(std::string(text).c_str()) == 1;
}
