// Stand-in for the EtherCAT slaves' update tools, installed under both of
// their names (the EEPROM tool kelbrin, the firmware tool vosquet). It logs
// its name, each argument in brackets and its working folder into
// $ZELOR_HOST_TOOLS_LOG:
//   kelbrin [eth0] [1] [-w] [W7Pro_UniIO_XML_v2.bin] in /zelor/userdata/project/firmware
// and writes the result the test chose into the first int of the result
// memory (ftok(<root>, 66)): the number in $ZELOR_FIRMWARE_RESULT, else the
// number in the file named by $ZELOR_FIRMWARE_RESULT_FILE. Neither (or no
// number) writes nothing. With $ZELOR_FIRMWARE_HOLD naming a file, it then
// waits (at most 60 s) until that file exists before it writes, as a slow
// update does. Exit status 0.
#include <limits.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "install_paths.h"

namespace {

constexpr int kResultKeyId = 66;
constexpr std::size_t kResultSize = 4096;

std::optional<std::int32_t> number(const std::string& text) {
  const char* begin = text.c_str();
  char* end = nullptr;
  errno = 0;
  const long value = std::strtol(begin, &end, 10);
  while (end != nullptr && (*end == ' ' || *end == '\n' || *end == '\r' || *end == '\t')) ++end;
  if (end == begin || *end != '\0' || errno != 0 || value < INT32_MIN || value > INT32_MAX) return std::nullopt;
  return static_cast<std::int32_t>(value);
}

std::optional<std::int32_t> chosenResult() {
  if (const char* value = std::getenv("ZELOR_FIRMWARE_RESULT")) return number(value);
  const char* file = std::getenv("ZELOR_FIRMWARE_RESULT_FILE");
  if (file == nullptr) return std::nullopt;
  std::ifstream in(file);
  if (!in) return std::nullopt;
  std::string text;
  std::getline(in, text);
  return number(text);
}

void log(int argc, char** argv) {
  const char* path = std::getenv("ZELOR_HOST_TOOLS_LOG");
  FILE* out = std::fopen(path != nullptr ? path : "/tmp/host_tools.log", "a");
  if (out == nullptr) return;
  const char* slash = std::strrchr(argv[0], '/');
  std::string line = slash != nullptr ? slash + 1 : argv[0];
  for (int i = 1; i < argc; ++i) line += std::string(" [") + argv[i] + "]";
  char cwd[PATH_MAX] = {};
  line += std::string(" in ") + (getcwd(cwd, sizeof cwd) != nullptr ? cwd : "?");
  std::fprintf(out, "%s\n", line.c_str());
  std::fclose(out);
}

bool writeResult(std::int32_t code) {
  const key_t key = ftok(zelor::paths::kRoot, kResultKeyId);
  if (key == -1) return false;
  const int id = shmget(key, kResultSize, IPC_CREAT | 0666);
  if (id == -1) return false;
  void* at = shmat(id, nullptr, 0);
  if (at == reinterpret_cast<void*>(-1)) return false;
  std::memcpy(at, &code, sizeof code);
  shmdt(at);
  return true;
}

// Until the file named by $ZELOR_FIRMWARE_HOLD exists, bounded.
void hold() {
  const char* file = std::getenv("ZELOR_FIRMWARE_HOLD");
  if (file == nullptr) return;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (access(file, F_OK) != 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 1) return 2;
  log(argc, argv);
  hold();
  if (const std::optional<std::int32_t> code = chosenResult()) {
    if (!writeResult(*code)) {
      std::perror("result memory");
      return 1;
    }
  }
  return 0;
}
