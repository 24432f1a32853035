/*
 * Checks texts before they reach a shell line or a network setting. isDottedQuad bounds the length
 * and rejects NULs before asking inet_pton, which accepts only four decimal parts. isNetmaskQuad
 * adds dnet's netmask test. isProcessIdText accepts only a pid-shaped decimal number.
 */
#include "svr/quillon/subProcess/data/network_text.h"

#include <arpa/inet.h>

#include <cstdint>
#include <string>

#include "lib/dnet/dnet.h"

namespace network_text {
namespace {

// Longest dotted quad: "255.255.255.255".
constexpr std::size_t kQuadMax = 15;
// The kernel's upper bound of pid numbers (PID_MAX_LIMIT).
constexpr std::uint32_t kPidMax = 4194304;

}  // namespace

bool isDottedQuad(std::string_view text) {
  if (text.empty() || text.size() > kQuadMax) return false;
  const std::string copy(text);
  if (copy.find('\0') != std::string::npos) return false;
  in_addr address{};
  // inet_pton returns 1 only for a complete dotted quad; 0 for malformed text.
  return inet_pton(AF_INET, copy.c_str(), &address) == 1;
}

bool isNetmaskQuad(std::string_view text) {
  return isDottedQuad(text) && is_valid_netmask(std::string(text).c_str()) == 1;
}

bool isProcessIdText(std::string_view text) {
  while (!text.empty() && text.back() == '\n') text.remove_suffix(1);
  // A leading '0' rejects both "0" and "012". Seven digits bound the value by 9999999, so the
  // uint32 sum cannot overflow; 4194304 itself has seven digits.
  if (text.empty() || text.size() > 7 || text.front() == '0') return false;
  std::uint32_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
  }
  return value <= kPidMax;
}

}  // namespace network_text
