#pragma once

// curl as the pendant's client of brevan's file server on port 22001: the
// URI sent as it is, the body from a file, the reply split into status,
// headers and body.
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "tests/modules/support/brevan_rig.h"
#include "tests/harness/write_file.h"

namespace zelor::test {

inline constexpr int kFileServerPort = 22001;

struct Curl {
  int exitCode = -1;
  int status = 0;
  std::string headers;
  std::string body;
};

inline Curl curl(const std::string& method, const std::string& uri, const std::string* body = nullptr,
                 bool expectContinue = false) {
  std::vector<std::string> argv = {"/usr/bin/curl", "-sS", "-i", "--path-as-is", "--globoff",
                                   "--max-time",    "30",  "-X", method};
  TempDir scratch;
  if (body != nullptr) {
    const std::string file = scratch.path() + "/body";
    std::ofstream(file, std::ios::binary) << *body;
    argv.insert(argv.end(), {"--data-binary", "@" + file, "-H", "Content-Type: application/octet-stream"});
    if (!expectContinue) argv.insert(argv.end(), {"-H", "Expect:"});
  }
  argv.push_back("http://127.0.0.1:" + std::to_string(kFileServerPort) + uri);
  const ProcessResult r = runProcess(argv);
  Curl c;
  c.exitCode = r.exitCode;
  std::string out = r.out;
  // An interim "100 Continue" comes before the real reply.
  while (out.rfind("HTTP/1.1 100", 0) == 0 && out.find("\r\n\r\n") != std::string::npos) {
    out = out.substr(out.find("\r\n\r\n") + 4);
  }
  const std::size_t split = out.find("\r\n\r\n");
  c.headers = out.substr(0, split);
  if (split != std::string::npos) c.body = out.substr(split + 4);
  if (out.rfind("HTTP/1.1 ", 0) == 0) c.status = std::atoi(out.c_str() + 9);
  return c;
}

inline bool hasJsonType(const Curl& c) {
  return c.headers.find("Content-Type: application/json;charset=utf-8") != std::string::npos;
}

}  // namespace zelor::test
