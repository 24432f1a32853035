#pragma once

#include <string>
#include <string_view>

// The access point's SSID (1..32 bytes) and pass phrase (8..63 bytes), the
// lengths hostapd takes. Neither may hold a control character or a backslash:
// the driver file is written by the shell's echo, which may read a backslash
// as an escape.
bool isAccessPointSsid(std::string_view ssid);
bool isAccessPointPassphrase(std::string_view passphrase);

// The shell line that rebuilds the Wi-Fi driver's file from its template with
// the two values. Inside its double quotes ", $ and ` are escaped, so the file
// receives the values unchanged.
std::string accessPointLine(std::string_view ssid, std::string_view passphrase);
