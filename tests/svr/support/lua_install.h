#pragma once

// The interpreter as the controller installs it, with the built plug-in: a
// launcher named lua that preloads the sanitizer runtime when the plug-in is
// sanitized and becomes Debian's lua5.3 under the name lua; the start script
// and the option settings beside it.
#include <filesystem>
#include <fstream>
#include <string>

#include <json/json.h>

#include "tests/clients/http_client.h"
#include "tests/svr/support/whole_stack.h"

namespace zelor::test {

inline void writeInstalled(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

inline void installLuaInterpreter() {
  namespace fs = std::filesystem;
  const fs::path bin = zelor::paths::kBin;
  fs::create_directories(bin / "bin" / "real");
  fs::create_symlink("/usr/bin/lua5.3", bin / "bin" / "real" / "lua");
  std::string launcher = "#!/bin/sh\n";
  if (*built::kSanitizerRuntime != '\0') {
    launcher += std::string("export LD_PRELOAD=") + built::kSanitizerRuntime +
                "\nexport ASAN_OPTIONS=detect_leaks=0:intercept_tls_get_addr=0\n";
  }
  launcher += "exec " + (bin / "bin" / "real" / "lua").string() + " \"$@\"\n";
  writeInstalled(zelor::paths::kLuaInterpreter, launcher);
  fs::permissions(zelor::paths::kLuaInterpreter, fs::perms::owner_all);
  fs::create_symlink(built::kPlugin, bin / "libquillonPlugin.so");
  // The data server's start line pipes the interpreter's output into it.
  if (!fs::exists(bin / "ombrel")) fs::create_symlink(built::kOmbrel, bin / "ombrel");
  const std::string install = std::string(built::kSourceDir) + "/plugin/install/";
  writeInstalled(std::string(zelor::paths::kLuaDir) + "/zelor.lua", readFile(install + "zelor.lua"));
  writeInstalled(zelor::paths::kApiIni, readFile(install + "api.ini"));
}

// A project of one thread script under the installation's project folder.
inline void writeLuaProject(const std::string& name, const std::string& body) {
  const std::filesystem::path dir = std::filesystem::path(zelor::paths::kProjectDir) / "project" / name;
  writeInstalled(dir / "prj.json", R"({"cpus": ["src0.lua"], "global": "global.lua", "teach_point": "point"})");
  writeInstalled(dir / "global.lua", "-- global\n");
  writeInstalled(dir / "point.lua", "-- points\n");
  writeInstalled(dir / "src0.lua", body);
}

// The last debugger command that debugger/state reports ("stop", "run", ...).
inline std::string debuggerState() {
  const HttpReply r = httpRequest(kDataPort, "GET", "/debugger/state");
  Json::Value v;
  Json::Reader().parse(r.body, v);
  return v["value"].asString();
}

}  // namespace zelor::test
