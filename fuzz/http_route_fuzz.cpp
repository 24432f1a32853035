// Requests of the data port (12345) as its route handlers see them: the
// method, the URI split into its '/' parts as the request capture does, and a
// body of up to the capture's limit, routed through the data sub-process's
// own route table with the sub-process set up as its system tests do (the
// real core and kernel cycling behind it). Handlers are called as the
// dispatcher calls them, exceptions included; libevent's own HTTP parsing is
// not the target. Checked per input: the project folder stays; a
// function-settings file (remote control, IO and Modbus control, safety
// inputs) is changed only by a POST answered 200, then holds the body's JSON
// in the shape its readers need, and is kept as it was by any other answer; a
// driver set is changed only by an answer 200; a teach-point file's Lua file
// is changed only by a conversion answered {"status":true}.
// Input: [method byte][URI up to the first newline][body].
#include <sys/mount.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <rapidjson/document.h>

#include <QString>

#include "install_paths.h"
#include "svr/quillon/subProcess/core/core_sub_process.h"
#include "svr/quillon/subProcess/data/data_sub_process.h"
#include "svr/quillon/subProcess/data/http/http_request.h"
#include "svr/quillon/subProcess/data/http/reply_buffer.h"
#include "svr/quillon/subProcess/data/http/route_table.h"
#include "svr/quillon/subProcess/data/routes/function_settings/function_settings_shape.h"
#include "tests/harness/isolation_check.h"
#include "tests/svr/support/core_rig.h"
#include "utils/json/project_paths.h"

namespace {

constexpr int kPort = 12345;
zelor::test::CoreRig* gRig = nullptr;
DataSubProcess* gData = nullptr;

evhttp_cmd_type commandOf(std::uint8_t selector) {
  switch (selector % 5) {
    case 0: return EVHTTP_REQ_GET;
    case 1: return EVHTTP_REQ_POST;
    case 2: return EVHTTP_REQ_PUT;
    case 3: return EVHTTP_REQ_DELETE;
    default: return EVHTTP_REQ_OPTIONS;
  }
}

struct SettingsFile {
  const char* sub;
  const char* file;
  SettingsShapeCheck check;
};

constexpr SettingsFile kSettingsFiles[] = {
    {"remoteControl", "remoteControl.json", remoteControlShapeFault},
    {"ioctrl", "ioctrl.json", ioCtrlShapeFault},
    {"modbusctrl", "modbusctrl.json", modbusCtrlShapeFault},
    {"safeSignal", "extEStop.json", safeSignalShapeFault},
};

// The settings file a settings/function request may store, or null.
const SettingsFile* settingsFileOf(const QStringList& parts) {
  if (parts.size() != 4 || parts[1] != "settings" || parts[2] != "function") return nullptr;
  for (const SettingsFile& f : kSettingsFiles) {
    if (parts[3] == f.sub) return &f;
  }
  return nullptr;
}

std::string functionPath(const SettingsFile& f) {
  return std::string(zelor::paths::kProjectDir) + "/settings/function/" + f.file;
}

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void check(bool ok) {
  if (!ok) std::abort();
}

bool isRoute(const QStringList& parts, const char* type, const char* method) {
  return parts.size() >= 3 && parts[1] == type && parts[2] == method;
}

// The Lua file a teachFileUpdate body names, or empty: only names the
// reader takes ("<project>/<file>") are followed.
std::string teachLuaOf(const HttpRequest& request) {
  if (request.command != EVHTTP_REQ_POST || !isRoute(request.parts, "project", "teachFileUpdate")) return {};
  rapidjson::Document doc;
  doc.Parse(request.body.data(), request.body.size());
  if (doc.HasParseError() || !doc.IsObject() || !doc.HasMember("file") || !doc["file"].IsString()) return {};
  const std::string file(doc["file"].GetString(), doc["file"].GetStringLength());
  if (file.find('\0') != std::string::npos || !zelor::config::isProjectFilePath(file)) return {};
  return std::string(zelor::paths::kProjectDir) + "/project/" + file + ".lua";
}

// What lies at path: its text, or "(none)".
std::string stateOf(const std::string& path) {
  return std::filesystem::is_regular_file(path) ? slurp(path) : std::string("(none)");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (std::freopen("/dev/null", "w", stdout) == nullptr) std::abort();
  // The access-point route writes /etc/hostapd.conf: a private /etc whose
  // upper layer lies in the sandbox's /tmp, or no run at all.
  if (std::string why; !zelor::test::insideIsolation(why)) {
    std::fprintf(stderr, "http_route: %s\n", why.c_str());
    std::abort();
  }
  mkdir("/tmp/etc_upper", 0755);
  mkdir("/tmp/etc_work", 0755);
  if (mount("overlay", "/etc", "overlay", 0, "lowerdir=/etc,upperdir=/tmp/etc_upper,workdir=/tmp/etc_work") != 0) {
    std::abort();
  }
  gRig = new zelor::test::CoreRig();
  gRig->startExchange();
  gRig->registerCore();
  gRig->startCycling();
  SubProcessParam param;
  param.data_port = kPort;
  param.version = "fuzz";
  gRig->factory().start(ISubProcess::DATA, &param);
  gData = static_cast<DataSubProcess*>(gRig->factory().getInterface(ISubProcess::DATA));
  if (gData == nullptr) std::abort();
  // The sub-process's threads and the cycle end before the process's statics go.
  std::atexit([] {
    gRig->factory().stop(ISubProcess::DATA);
    gRig->stopCycling();
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::size_t newline = rest.find('\n');
  static ReplyBuffer replies;
  HttpRequest request;
  request.command = commandOf(data[0]);
  request.uri = rest.substr(0, newline);
  request.parts = QString::fromStdString(request.uri).split('/', Qt::KeepEmptyParts);
  request.peer = "127.0.0.1";
  request.port = 40000;
  if (newline != std::string::npos) {
    request.body = rest.substr(newline + 1, HttpRequest::kBodyLimit);
  }
  request.replies = &replies;
  // What the dispatcher refuses before any handler.
  if (request.uri.size() <= 1 || request.parts.size() < 3) return 0;
  const RouteHandler handler = gData->routes().find(request.parts[1].toStdString(), request.parts[2].toStdString(),
                                                    request.parts.mid(3).join('/').toStdString(), request.command);
  if (handler == nullptr) return 0;
  const SettingsFile* settings = settingsFileOf(request.parts);
  const std::string before = settings != nullptr ? slurp(functionPath(*settings)) : std::string();
  const std::string teachLua = teachLuaOf(request);
  const std::string luaBefore = teachLua.empty() ? std::string() : stateOf(teachLua);
  const int levelBefore = gData->driverLevel();
  replies.clear();
  int result = 500;
  try {
    const RouteResult routed = handler(request, gData);
    replies.reply(routed);
    result = routed.status();
  } catch (const std::exception&) {
  } catch (...) {
  }
  const std::string answer = replies.text();
  replies.clear();
  if (result != 200 && isRoute(request.parts, "settings", "driver")) check(gData->driverLevel() == levelBefore);
  if (!teachLua.empty() && (result != 200 || answer != "{\"status\":true}")) check(stateOf(teachLua) == luaBefore);
  check(std::filesystem::is_directory(zelor::paths::kProjectDir));
  if (settings != nullptr) {
    const std::string after = slurp(functionPath(*settings));
    if (result != 200 || request.command != EVHTTP_REQ_POST) {
      check(after == before);
    } else if (after != before) {
      rapidjson::Document stored;
      rapidjson::Document sent;
      stored.Parse(after.data(), after.size());
      sent.Parse(request.body.data(), request.body.size());
      check(!stored.HasParseError() && !sent.HasParseError() && stored == sent);
      check(settings->check(stored).empty());
    }
  }
  return 0;
}
