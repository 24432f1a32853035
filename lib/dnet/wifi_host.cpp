/*
 * Reads and rewrites a hostapd-style key=value file so the access point's ssid and passphrase can
 * be read or changed. LoadHostConf splits each line at its first '=' into a map and sets other
 * lines aside. HostapdWriteConf writes those other lines first, then every pair in key order,
 * through a temporary file renamed over the original. UpdateHostConf and GetHostAP both reload the
 * singleton's conf_ map from kConfPath on each call, so the map holds only the file's last read
 * state.
 */
#include "lib/dnet/wifi_host.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "lib/common/util/write_all.h"
#include "lib/log/line_log.h"

namespace zelor::common::network {

namespace {

constexpr const char* kSsid = "ssid";
constexpr const char* kPassphrase = "wpa_passphrase";

// A CR or LF in a value would start a new line in the file, and so could add keys of its own.
bool holdsLineBreak(const char* value) {
  return value != nullptr && std::strpbrk(value, "\r\n") != nullptr;
}

}  // namespace

WifiHost& WifiHost::Instance() {
  static WifiHost host;
  return host;
}

// Splits at the first '=' only, with no trimming: "wpa_passphrase=a=b" gives the value "a=b", and
// "ssid = x" gives the key "ssid ".
bool WifiHost::HostapdSplitConf(const std::string& line, std::string& key, std::string& value) {
  const std::size_t at = line.find('=');
  if (at == std::string::npos) return false;
  key = line.substr(0, at);
  value = line.substr(at + 1);
  return true;
}

bool WifiHost::LoadHostConf(const std::string& path, std::map<std::string, std::string>& conf,
                            std::vector<std::string>* others) {
  conf.clear();
  if (others != nullptr) others->clear();
  std::ifstream in(path);
  if (!in) {
    std::fprintf(stderr, "Couldn't open %s for reading: %s\n", path.c_str(), std::strerror(errno));
    return false;
  }
  std::string line;
  while (std::getline(in, line)) {
    std::string key;
    std::string value;
    if (HostapdSplitConf(line, key, value)) {
      // emplace keeps the first of any duplicate keys, so a rewrite drops the later copies.
      conf.emplace(key, value);
    } else if (others != nullptr) {
      others->push_back(line);
    }
  }
  return true;
}

bool WifiHost::HostapdWriteConf(const std::string& path, const std::map<std::string, std::string>& conf,
                                const std::vector<std::string>& others) {
  std::string text;
  // Lines without '=' come first and the pairs follow in map order, so a rewrite can reorder the
  // file.
  for (const std::string& line : others) text += line + "\n";
  for (const auto& [key, value] : conf) text += key + "=" + value + "\n";
  // Written beside the file and renamed over it: a crash leaves the old file
  // or the new one, never a part.
  const std::string temp = path + ".tmp";
  struct stat old {};
  // Keeps the old file's permission bits; a file that doesn't exist yet is created 0600.
  const mode_t mode = stat(path.c_str(), &old) == 0 ? (old.st_mode & 07777) : 0600;
  const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) {
    std::fprintf(stderr, "Couldn't open %s for writing: %s\n", path.c_str(), std::strerror(errno));
    return false;
  }
  const bool written = util::writeAll(fd, text) && fsync(fd) == 0;
  // Saved before close, which may overwrite errno.
  const int err = errno;
  close(fd);
  if (!written || rename(temp.c_str(), path.c_str()) != 0) {
    // Reports the error of whichever step failed: the write or fsync, or else the rename.
    std::fprintf(stderr, "Couldn't write %s: %s\n", path.c_str(), std::strerror(written ? errno : err));
    unlink(temp.c_str());
    return false;
  }
  return true;
}

bool WifiHost::UpdateHostConf(const char* ssid, const char* passphrase) {
  if (ssid == nullptr && passphrase == nullptr) {
    std::printf("ssid and passwd is null !!!\n");
    return false;
  }
  if (holdsLineBreak(ssid) || holdsLineBreak(passphrase)) {
    ZLOG_ERROR("ssid or pass phrase holds a line break: %s left unchanged", kConfPath);
    return false;
  }
  std::vector<std::string> others;
  // The load result is ignored: a missing file leaves conf_ empty, and the write then creates the
  // file with only the given keys.
  LoadHostConf(kConfPath, conf_, &others);
  if (ssid != nullptr) conf_[kSsid] = ssid;
  if (passphrase != nullptr) conf_[kPassphrase] = passphrase;
  return HostapdWriteConf(kConfPath, conf_, others);
}

bool WifiHost::GetHostAP(std::string& ssid, std::string& passphrase) {
  ssid.clear();
  passphrase.clear();
  // A key missing from the file leaves its string empty, but the call still returns true.
  if (!LoadHostConf(kConfPath, conf_)) return false;
  const auto s = conf_.find(kSsid);
  if (s != conf_.end()) ssid = s->second;
  const auto p = conf_.find(kPassphrase);
  if (p != conf_.end()) passphrase = p->second;
  return true;
}

}  // namespace zelor::common::network
