// interface/setAP, ethernet and reboot, firmware/upgrade: the pendant's
// administration of the controller itself. Network changes go to the control
// program as shell lines on the router's command channel; the firmware tools
// run here, with the event loop waiting for them.
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <json/json.h>
#include <rapidjson/document.h>

#include "lib/dnet/wifi_host.h"
#include "install_paths.h"
#include "utils/json/settings_json.h"
#include "svr/quillon/quillon.h"
#include "svr/quillon/settings/data_setting.h"
#include "svr/quillon/subProcess/data/routes/system/access_point_line.h"
#include "svr/quillon/subProcess/data/data_log.h"
#include "svr/quillon/subProcess/data/data_modes.h"
#include "svr/quillon/subProcess/data/routes/system/system_needs.h"
#include "svr/quillon/subProcess/data/routes/system/firmware_tool.h"
#include "svr/quillon/subProcess/data/network_text.h"
#include "svr/quillon/subProcess/data/routes/route_worker.h"
#include "svr/quillon/subProcess/data/http/route_result.h"
#include "svr/quillon/subProcess/data/routes/route_support.h"
#include "svr/quillon/subProcess/data/routes/routes.h"

namespace {

using namespace route_support;
using zelor::common::network::WifiHost;

constexpr const char* kTextTrue = "{\"status\":\"true\"}";
constexpr const char* kTextFalse = "{\"status\":\"false\"}";
// The name server stored with static settings.
constexpr const char* kNoNameServer = "0.0.0.0";
constexpr int kFirmwareBadIndex = 2;
constexpr int kFirmwareNoImage = 4;
// How often the loop looks whether a firmware tool has ended.
constexpr std::chrono::milliseconds kToolPoll{50};

// The text as the inside of a JSON string.
std::string jsonEscaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(c);
    } else if (byte < 0x20) {
      out += fmt::format("\\u{:04x}", byte);
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::string firmwareReply(int code) {
  return fmt::format("{{\"status\":{},\n\"errorCode\":{}}}", code == 0 ? "true" : "false", code);
}

// The bare text of an address member as the settings file keeps it; empty
// unless it is a JSON text holding exactly a dotted quad.
std::string addressText(const rapidjson::Value& value, bool netmask) {
  if (!value.IsString()) return {};
  const std::string text(value.GetString(), value.GetStringLength());
  return (netmask ? network_text::isNetmaskQuad(text) : network_text::isDottedQuad(text)) ? text : std::string();
}

}  // namespace

struct SystemRoutes {
  static RouteResult setAP(HttpRequest& request, SystemNeeds* server) {
    if (request.isGet()) return getAP();
    if (!request.isPost()) return RouteResult::ok();
    rapidjson::Document doc;
    if (RouteResult body = parseRequestBody(request, doc); !body.isOk()) return body;
    bool hasSsid = false;
    bool hasPass = false;
    std::string ssid;
    std::string pass;
    RouteResult text = optionalText(doc, "ssid", hasSsid, ssid);
    if (text.isOk()) text = optionalText(doc, "passwd", hasPass, pass);
    if (!text.isOk()) {
      DATA_LOG(kError, "ssid or passwd is not text");
      return text;
    }
    // Both reach the hostapd file and a root shell line: checked before
    // either is touched.
    const bool ssidRefused = hasSsid && !isAccessPointSsid(ssid);
    if (ssidRefused || (hasPass && !isAccessPointPassphrase(pass))) {
      DATA_LOG(kError, "[DataSubProcess::setAP]: ssid (1..32 bytes) or passwd (8..63 bytes) refused");
      return RouteResult::failed(
          ssidRefused ? "member \"ssid\" is not 1 to 32 bytes without control characters or backslashes"
                      : "member \"passwd\" is not 8 to 63 bytes without control characters or backslashes");
    }
    WifiHost& host = WifiHost::Instance();
    bool done = true;
    if (hasSsid && hasPass) {
      DATA_LOG(kInfo, "[DataSubProcess::setAP]: ssid: {}, passwd: {}", ssid, pass);
      done = host.UpdateHostConf(ssid.c_str(), pass.c_str());
      if (done) {
        const std::string line = accessPointLine(ssid, pass);
        done = server->SetNet(line.data(), line.size()) == 0;
      }
    } else if (hasSsid) {
      DATA_LOG(kInfo, "[DataSubProcess::setAP]: ssid: {}, passwd: null", ssid);
      done = host.UpdateHostConf(ssid.c_str(), nullptr);
    } else if (hasPass) {
      DATA_LOG(kInfo, "[DataSubProcess::setAP]: ssid: null, passwd: {}", pass);
      done = host.UpdateHostConf(nullptr, pass.c_str());
    }
    if (!done) DATA_LOG(kError, "[DataSubProcess::setAP]: access point not changed");
    return RouteResult::answered(done);
  }

  static RouteResult getAP() {
    std::string ssid;
    std::string pass;
    if (!WifiHost::Instance().GetHostAP(ssid, pass)) DATA_LOG(kError, "{} not readable", WifiHost::kConfPath);
    return RouteResult::answered("{\"ssid\":\"" + jsonEscaped(ssid) + "\", \"passwd\":\"" + jsonEscaped(pass) + "\"}");
  }

  static RouteResult interEthernet(HttpRequest& request, SystemNeeds* server) {
    if (!request.isPost()) return readEthernet();
    rapidjson::Document root;
    if (RouteResult body = parseBodyObject(request, root); !body.isOk()) return body;
    for (const char* name : {"dhcp", "ip", "netmask", "gateway"}) {
      if (!root.HasMember(name)) {
        DATA_LOG(kError, "{} missing", name);
        return RouteResult::failed("member \"" + std::string(name) + "\" is missing");
      }
    }
    if (!root["dhcp"].IsBool()) {
      DATA_LOG(kError, "dhcp is not a bool");
      return RouteResult::failed("member \"dhcp\" is not true or false");
    }
    Quillon& quillon = Quillon::instance();
    DataSetting& setting = *quillon.getSetting();
    const DataSetting before = setting;
    if (root["dhcp"].GetBool()) {
      setting.eth2_dhcp = true;
      DATA_LOG(kInfo, "eth2 dhcp: true");
    } else {
      // These reach the settings file and "route ... gw" lines run as root.
      const std::string ip = addressText(root["ip"], false);
      const std::string mask = addressText(root["netmask"], true);
      const std::string gateway = addressText(root["gateway"], false);
      struct Checked {
        const char* name;
        const std::string& text;
        const char* what;
      };
      for (const Checked& c : {Checked{"ip", ip, "an address"}, Checked{"netmask", mask, "a netmask"},
                               Checked{"gateway", gateway, "an address"}}) {
        if (c.text.empty()) {
          DATA_LOG(kError, "{} is no dotted quad: nothing stored", c.name);
          return RouteResult::failed("member \"" + std::string(c.name) + "\" is not " + c.what +
                                     " written as a dotted quad; nothing stored");
        }
      }
      setting.eth2_dhcp = false;
      setting.eth2_ip = QString::fromStdString(ip);
      setting.eth2_mask = QString::fromStdString(mask);
      setting.eth2_gw = QString::fromStdString(gateway);
      setting.eth2_dns = kNoNameServer;
      DATA_LOG(kInfo, "eth2 dhcp: false, ip: {}, netmask: {}, gateway: {}, dns: {}", ip, mask, gateway, kNoNameServer);
    }
    if (!quillon.setSetting()) {
      // Neither applied nor reported by a GET: the file holds the old values.
      setting = before;
      DATA_LOG(kError, "{} was not written: eth2 settings unchanged", zelor::paths::kDataSettings);
      return RouteResult::failed("the settings file could not be written; nothing stored");
    }
    server->noteNetworkChanged();
    return RouteResult::answered(true);
  }

  static RouteResult readEthernet() {
    DataSetting setting;
    int testPort = kDefaultTestPort;
    readDataSetting(zelor::paths::kDataSettings, setting, testPort);
    const std::string ip = setting.eth2_ip.toStdString();
    const std::string mask = setting.eth2_mask.toStdString();
    const std::string gateway = setting.eth2_gw.toStdString();
    DATA_LOG(kInfo, "### [{}] readSetting: {}, {}, {}, {}, {} ###", "interEthernet", setting.eth2_dhcp, ip, mask,
             gateway, setting.eth2_dns.toStdString());
    Json::Value out(Json::objectValue);
    out["dhcp"] = setting.eth2_dhcp;
    out["ip"] = ip;
    out["netmask"] = mask;
    out["gateway"] = gateway;
    return RouteResult::answered(zelor::config::styledText(out));
  }

  static RouteResult RebootRobot(HttpRequest& request, SystemNeeds* server) {
    if (!request.isPost()) return RouteResult::answered(kTextFalse);
    DATA_LOG(kInfo, "recv rebootRobot cmd ...");
    if (server->controlType() == DataModes::kControlAuto) {
      DATA_LOG(kInfo, "is auto control Type,not reboot ...");
    } else {
      lua_calls::notifyReboot();
      server->workTimeSave();
    }
    return RouteResult::answered(kTextTrue);
  }

  static RouteResult firmwareUpgrade(HttpRequest& request, SystemNeeds* server) {
    namespace fw = firmware_tool;
    if (!request.isPost()) return RouteResult::answered(kRefusedReply);
    rapidjson::Document doc;
    if (RouteResult body = parseRequestBody(request, doc); !body.isOk()) return body;
    const rapidjson::Value* type = member(doc, "type");
    const rapidjson::Value* indexValue = member(doc, "index");
    if (type == nullptr || indexValue == nullptr) {
      DATA_LOG(kError, "type or index missing");
      return missing(doc, indexValue == nullptr ? "index" : "type");
    }
    // The drives must be disabled while a slave is programmed.
    if (server->switchState() != DataModes::kSwitchDisabled) return RouteResult::answered(kTextFalse);
    const bool xml = type->IsString() && std::string_view(type->GetString(), type->GetStringLength()) == "xml";
    const int index = indexValue->IsInt() ? indexValue->GetInt() : 0;
    const char* image = fw::imageName(index, xml);
    if (image == nullptr) {
      if (indexValue->IsInt()) {
        DATA_LOG(kError, "index {} is wrong", index);
      } else {
        DATA_LOG(kError, "index {} is wrong", "(not an integer)");
      }
      return RouteResult::answered(firmwareReply(kFirmwareBadIndex));
    }

    const std::string dir = std::string(zelor::paths::kProjectDir) + "/firmware";
    const std::optional<std::string> file = fw::findImage(dir, image);
    if (!file) {
      DATA_LOG(kError, "file not found");
      return RouteResult::answered(firmwareReply(kFirmwareNoImage));
    }
    DATA_LOG(kInfo, "find file : {}", *file);

    // One update at a time: the result memory is one.
    if (firmwareBusy()) {
      DATA_LOG(kError, "firmware update of slave {} refused: another one is under way", index);
      return RouteResult::answered(firmwareReply(fw::ResultMemory::kNone));
    }
    auto result = std::make_shared<fw::ResultMemory>(zelor::paths::kRoot);
    if (!result->attached()) return RouteResult::answered(firmwareReply(fw::ResultMemory::kNone));
    // A tool that fails to start or to write leaves this, never an earlier
    // run's code.
    result->write(fw::ResultMemory::kNone);
    const std::string program = std::string(zelor::paths::kBin) + (xml ? "/bin/kelbrin" : "/bin/vosquet");
    std::vector<std::string> args = {program, "eth0", std::to_string(index)};
    if (xml) args.emplace_back("-w");
    args.push_back(*file);
    DATA_LOG(kInfo, "run {} eth0 {} {}{} in {}", program, index, xml ? "-w " : "", *file, dir);
    // The tool runs on a worker; the loop serves on and answers once it has
    // ended. The drives stay disabled meanwhile.
    firmwareBusy() = true;
    server->setFirmwareUpdating(true);
    const std::string path = dir + "/" + *file;
    // Closing, the update is still waited for: a slave is never left half programmed.
    answerAfterWork(
        request, [program, args, dir] { fw::run(program, args, dir); }, kToolPoll,
        [server, result, path, index] {
          if (unlink(path.c_str()) != 0) DATA_LOG(kError, "remove {} failed: {}", path, std::strerror(errno));
          const std::int32_t code = result->read();
          DATA_LOG(kInfo, "firmware update of slave {} ends with {}", index, code);
          server->setFirmwareUpdating(false);
          firmwareBusy() = false;
          return RouteResult::answered(firmwareReply(code));
        });
    return RouteResult::ok();
  }

  // An update whose tool runs (loop thread only).
  static bool& firmwareBusy() {
    static bool busy = false;
    return busy;
  }
};

void registerSystemRoutes(FamilyRoutes<SystemNeeds>& table) {
  table.add("interface", "setAP", &SystemRoutes::setAP);
  table.add("interface", "ethernet", &SystemRoutes::interEthernet);
  table.add("interface", "reboot", &SystemRoutes::RebootRobot);
  table.add("firmware", "upgrade", &SystemRoutes::firmwareUpgrade);
}
