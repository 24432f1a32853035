// Runs a fuzz target without libFuzzer: every file named (or found in a named
// folder), then mutations of them drawn from a fixed seed, each input through
// LLVMFuzzerTestOneInput. For the test command's smoke run in the sanitized
// gcc build; the long runs use the libFuzzer programs.
//
//   <target>_smoke [-runs=N] [-seed=S] [-max_len=L] [-timeout=T] [-dict=F] <file or folder>...
//
// A sanitizer report ends the program as it does under libFuzzer; an input
// that takes longer than the time-out (seconds) ends it with status 70. The
// input in work is kept in the file named by ZELOR_FUZZ_CURRENT when set.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace {

using Bytes = std::vector<std::uint8_t>;

const char* gCurrentName = "";

void onAlarm(int) {
  static const char text[] = "smoke driver: time-out on input ";
  ssize_t ignored = write(STDERR_FILENO, text, sizeof text - 1);
  ignored = write(STDERR_FILENO, gCurrentName, std::strlen(gCurrentName));
  ignored = write(STDERR_FILENO, "\n", 1);
  (void)ignored;
  _exit(70);
}

Bytes readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Dictionary lines: name="text" with \xNN, \\ and \" escapes; others skipped.
std::vector<Bytes> readDictionary(const std::string& path) {
  std::vector<Bytes> tokens;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    const auto open = line.find('"');
    const auto close = line.rfind('"');
    if (line.empty() || line[0] == '#' || open == std::string::npos || close <= open) continue;
    Bytes token;
    for (std::size_t i = open + 1; i < close; ++i) {
      if (line[i] == '\\' && i + 1 < close) {
        if (line[i + 1] == 'x' && i + 3 < close) {
          token.push_back(static_cast<std::uint8_t>(std::stoi(line.substr(i + 2, 2), nullptr, 16)));
          i += 3;
        } else {
          token.push_back(static_cast<std::uint8_t>(line[++i]));
        }
      } else {
        token.push_back(static_cast<std::uint8_t>(line[i]));
      }
    }
    tokens.push_back(token);
  }
  return tokens;
}

class Mutator {
 public:
  Mutator(unsigned seed, std::size_t maxLen, std::vector<Bytes> dictionary)
      : random_(seed), maxLen_(maxLen), dictionary_(std::move(dictionary)) {}

  Bytes mutate(const std::vector<Bytes>& corpus) {
    Bytes data = corpus.empty() ? Bytes{} : corpus[pick(corpus.size())];
    const int steps = 1 + static_cast<int>(pick(4));
    for (int s = 0; s < steps; ++s) step(data, corpus);
    if (data.size() > maxLen_) data.resize(maxLen_);
    return data;
  }

 private:
  std::size_t pick(std::size_t n) { return n == 0 ? 0 : std::uniform_int_distribution<std::size_t>(0, n - 1)(random_); }
  std::uint8_t byte() { return static_cast<std::uint8_t>(pick(256)); }

  void step(Bytes& data, const std::vector<Bytes>& corpus) {
    static const std::uint8_t kInteresting[] = {0, 1, 0x7F, 0x80, 0xFF, '(', ')', ',', ';', '{', '}', '"', '-', '.'};
    switch (pick(9)) {
      case 0:  // flip a bit
        if (!data.empty()) data[pick(data.size())] ^= static_cast<std::uint8_t>(1u << pick(8));
        break;
      case 1:  // set a byte
        if (!data.empty()) data[pick(data.size())] = byte();
        break;
      case 2:  // an interesting byte
        if (!data.empty()) data[pick(data.size())] = kInteresting[pick(sizeof kInteresting)];
        break;
      case 3:  // insert bytes
        data.insert(data.begin() + static_cast<std::ptrdiff_t>(pick(data.size() + 1)), 1 + pick(8), byte());
        break;
      case 4:  // erase a run
        if (!data.empty()) {
          const std::size_t at = pick(data.size());
          const std::size_t n = 1 + pick(std::min<std::size_t>(data.size() - at, 16));
          data.erase(data.begin() + static_cast<std::ptrdiff_t>(at), data.begin() + static_cast<std::ptrdiff_t>(at + n));
        }
        break;
      case 5:  // repeat a run, up to far past the length limits of a protocol
        if (!data.empty()) {
          const std::size_t at = pick(data.size());
          const std::size_t n = 1 + pick(std::min<std::size_t>(data.size() - at, 64));
          const Bytes run(data.begin() + static_cast<std::ptrdiff_t>(at), data.begin() + static_cast<std::ptrdiff_t>(at + n));
          const std::size_t times = 1 + pick(pick(4) == 0 ? maxLen_ / n + 1 : 8);
          // As many copies as fit before the limit (the last one may pass
          // it), inserted at once: one insert per copy is quadratic in the
          // length of a file-sized input.
          const std::size_t room = data.size() < maxLen_ ? (maxLen_ - data.size() + n - 1) / n : 0;
          Bytes copies;
          copies.reserve(std::min(times, room) * n);
          for (std::size_t t = 0; t < std::min(times, room); ++t) copies.insert(copies.end(), run.begin(), run.end());
          data.insert(data.begin() + static_cast<std::ptrdiff_t>(at), copies.begin(), copies.end());
        }
        break;
      case 6:  // splice another corpus entry
        if (!corpus.empty()) {
          const Bytes& other = corpus[pick(corpus.size())];
          const std::size_t cut = pick(data.size() + 1);
          data.resize(cut);
          data.insert(data.end(), other.begin() + static_cast<std::ptrdiff_t>(pick(other.size() + 1)), other.end());
        }
        break;
      case 7:  // a dictionary token
        if (!dictionary_.empty()) {
          const Bytes& token = dictionary_[pick(dictionary_.size())];
          data.insert(data.begin() + static_cast<std::ptrdiff_t>(pick(data.size() + 1)), token.begin(), token.end());
        }
        break;
      default:  // cut the input short
        data.resize(pick(data.size() + 1));
        break;
    }
  }

  std::mt19937 random_;
  std::size_t maxLen_;
  std::vector<Bytes> dictionary_;
};

void runOne(const Bytes& data, const std::string& name, unsigned timeout, const char* keep) {
  gCurrentName = name.c_str();
  if (keep != nullptr) std::ofstream(keep, std::ios::binary | std::ios::trunc).write(
      reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  // A copy of its own, so that a read past the input's end is caught.
  auto* copy = static_cast<std::uint8_t*>(std::malloc(data.empty() ? 1 : data.size()));
  if (!data.empty()) std::memcpy(copy, data.data(), data.size());
  alarm(timeout);
  LLVMFuzzerTestOneInput(copy, data.size());
  alarm(0);
  std::free(copy);
}

}  // namespace

int main(int argc, char** argv) {
  long runs = 2000;
  unsigned seed = 1;
  std::size_t maxLen = 4096;
  unsigned timeout = 10;
  std::string dictionary;
  std::vector<std::filesystem::path> files;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&](const char* key) { return arg.rfind(key, 0) == 0 ? arg.substr(std::strlen(key)) : std::string(); };
    if (!value("-runs=").empty()) runs = std::stol(value("-runs="));
    else if (!value("-seed=").empty()) seed = static_cast<unsigned>(std::stoul(value("-seed=")));
    else if (!value("-max_len=").empty()) maxLen = std::stoul(value("-max_len="));
    else if (!value("-timeout=").empty()) timeout = static_cast<unsigned>(std::stoul(value("-timeout=")));
    else if (!value("-dict=").empty()) dictionary = value("-dict=");
    else if (arg.rfind("-", 0) == 0) continue;  // libFuzzer options this driver has no use for
    else if (std::filesystem::is_directory(arg)) {
      for (const auto& entry : std::filesystem::directory_iterator(arg))
        if (entry.is_regular_file()) files.push_back(entry.path());
    } else {
      files.emplace_back(arg);
    }
  }
  std::sort(files.begin(), files.end());
  signal(SIGALRM, onAlarm);
  if (LLVMFuzzerInitialize != nullptr) LLVMFuzzerInitialize(&argc, &argv);

  const char* keep = std::getenv("ZELOR_FUZZ_CURRENT");
  std::vector<Bytes> corpus;
  for (const auto& file : files) {
    corpus.push_back(readFile(file));
    runOne(corpus.back(), file.string(), timeout, keep);
  }
  Mutator mutator(seed, maxLen, dictionary.empty() ? std::vector<Bytes>{} : readDictionary(dictionary));
  for (long n = 0; n < runs; ++n) runOne(mutator.mutate(corpus), "mutation " + std::to_string(n), timeout, keep);
  // On standard error: a target may have sent standard output elsewhere.
  std::fprintf(stderr, "smoke driver: %zu corpus files and %ld mutations, seed %u, no finding\n", files.size(), runs,
               seed);
  return 0;
}
