/*
 * Reads a parameter file into text and parses it into doc; loadJsonFile turns the outcome into a
 * printed message. Anything that is not a regular file is reported as unopenable. The size cap is
 * enforced while reading, so an oversized file is never fully buffered. On a parse failure, text
 * keeps the raw bytes so they can be printed.
 */
#include "tools/tramlet/json_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

namespace tramlet_detail {

namespace {

// Closes the descriptor when reading ends.
struct Fd {
  // A negative fd means open failed and there is nothing to close.
  int fd;
  ~Fd() {
    if (fd >= 0) close(fd);
  }
};

}  // namespace

JsonFileResult readJsonFile(const std::string& path, std::string& text, rapidjson::Document& doc) {
  text.clear();
  // O_CLOEXEC keeps the descriptor out of any program this process executes.
  Fd file{open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  if (file.fd < 0) return JsonFileResult::kCannotOpen;
  struct stat st {};
  // Directories, FIFOs and devices are reported as kCannotOpen before any read.
  if (fstat(file.fd, &st) != 0 || !S_ISREG(st.st_mode)) return JsonFileResult::kCannotOpen;
  char buf[8192];
  for (;;) {
    const ssize_t n = read(file.fd, buf, sizeof buf);
    if (n < 0) return JsonFileResult::kCannotOpen;
    if (n == 0) break;
    // Checked before appending. text is cleared so the caller never sees a partial file.
    if (text.size() + static_cast<std::size_t>(n) > kMaxParamFileSize) {
      text.clear();
      return JsonFileResult::kTooLarge;
    }
    text.append(buf, static_cast<std::size_t>(n));
  }
  // Iterative parsing: a deeply nested document cannot exhaust the stack.
  doc.Parse<rapidjson::kParseIterativeFlag>(text.data(), text.size());
  // This is a non-insitu parse, so doc holds its own copies of strings and does not depend on text
  // afterwards.
  return doc.HasParseError() ? JsonFileResult::kNotJson : JsonFileResult::kOk;
}

bool loadJsonFile(const std::string& path, const char* openName, rapidjson::Document& doc) {
  std::string text;
  switch (readJsonFile(path, text, doc)) {
    case JsonFileResult::kOk:
      return true;
    case JsonFileResult::kCannotOpen:
      std::printf("can not open file %s!!!!!!\n", openName);
      return false;
    case JsonFileResult::kTooLarge:
      // Same message as a parse error, but nothing is dumped because text was cleared.
      std::printf("parse json faild!!!!!!\n");
      return false;
    case JsonFileResult::kNotJson:
      std::printf("parse json faild!!!!!!\n");
      std::fwrite(text.data(), 1, text.size(), stdout);
      std::printf("\n");
      return false;
  }
  // Not reached for the four listed results.
  return false;
}

}  // namespace tramlet_detail
