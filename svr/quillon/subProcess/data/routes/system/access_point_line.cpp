#include "svr/quillon/subProcess/data/routes/system/access_point_line.h"

namespace {

constexpr std::size_t kSsidMax = 32;
constexpr std::size_t kPassphraseMin = 8;
constexpr std::size_t kPassphraseMax = 63;

bool plainBytes(std::string_view text) {
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f || c == '\\') return false;
  }
  return true;
}

std::string quoted(std::string_view text) {
  std::string out;
  out.reserve(text.size() * 2);
  for (const char c : text) {
    if (c == '"' || c == '$' || c == '`') out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

}  // namespace

bool isAccessPointSsid(std::string_view ssid) { return !ssid.empty() && ssid.size() <= kSsidMax && plainBytes(ssid); }

bool isAccessPointPassphrase(std::string_view passphrase) {
  return passphrase.size() >= kPassphraseMin && passphrase.size() <= kPassphraseMax && plainBytes(passphrase);
}

std::string accessPointLine(std::string_view ssid, std::string_view passphrase) {
  return "cd /etc/Wireless/RT2870AP;rm RT2870AP.dat;cp /zelor/bin/etc/RT2870AP.dat.Bak ./RT2870AP.dat;echo \"SSID=" +
         quoted(ssid) + "\" >> ./RT2870AP.dat;echo \"WPAPSK=" + quoted(passphrase) + "\" >> ./RT2870AP.dat";
}
