// Entries that are not regular files (a FIFO, a folder, a link that leaves
// the project, a link to a FIFO) put where the data port's routes and the file
// server read or write a project file: each request is refused at once with
// the route's own failure reply, no FIFO is opened, no link is followed or
// replaced, and both servers go on serving.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "tests/clients/http_client.h"
#include "tests/svr/support/whole_stack.h"

namespace zelor::test {
namespace ZELOR_TEST_UNIT {

namespace fs = std::filesystem;

constexpr int kFileServer = 22001;
// A refusal is a check on the spot; the time-out only bounds a server held
// by a FIFO that nobody ever opens for writing.
constexpr int kReplyMs = kEventMs;
constexpr const char* kOutsideText = R"({"outside":"must stay untouched"})";
constexpr const char* kInsideText = R"({"inside":"linked inside the project"})";

enum class Entry { kFifo, kFolder, kLinkOutside, kLinkToFifo, kLinkInside };

const char* nameOf(Entry e) {
  switch (e) {
    case Entry::kFifo: return "FIFO";
    case Entry::kFolder: return "folder";
    case Entry::kLinkOutside: return "link leaving the project";
    case Entry::kLinkToFifo: return "link to a FIFO";
    case Entry::kLinkInside: return "link inside the project";
  }
  return "?";
}

// One road from a request to a project file, and how it fails.
struct Road {
  const char* name;
  int port;
  const char* method;
  const char* uri;
  const char* file;     // below the project folder
  int refused;          // the route's failure status
  int refusedOutside;   // the same for a link that leaves the project
};

std::string project(const std::string& relative) { return std::string(zelor::paths::kProjectDir) + "/" + relative; }

std::set<std::string> listing(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
  return names;
}

mode_t typeOf(const std::string& path) {
  struct stat st{};
  return lstat(path.c_str(), &st) == 0 ? (st.st_mode & S_IFMT) : 0;
}

class NonRegularFiles : public WholeStack {
 protected:
  void SetUp() override {
    ASSERT_FALSE(outside_.path().empty());
    outsideFile_ = outside_.path() + "/target.json";
    std::ofstream(outsideFile_, std::ios::binary) << kOutsideText;
  }

  void startBoth() {
    ASSERT_NO_FATAL_FAILURE(startProcesses("0,90,-50,0"));
    ASSERT_TRUE(waitFor([] { return listening(kDataPort) && listening(kFileServer); }, kStartUpDeadline));
  }

  // Replaces the project file with the entry; the FIFO it names, if any.
  std::string put(Entry e, const std::string& path) {
    existed_ = fs::exists(fs::symlink_status(path));
    saved_ = readFile(path);
    const fs::path parent = fs::path(path).parent_path();
    madeFolder_ = fs::create_directories(parent) ? parent.string() : std::string();
    fs::remove(path);
    const std::string fifo = fs::path(path).parent_path().string() + "/probe.fifo";
    const std::string inside = fs::path(path).parent_path().string() + "/probe.json";
    switch (e) {
      case Entry::kFifo:
        EXPECT_EQ(mkfifo(path.c_str(), 0644), 0);
        return path;
      case Entry::kFolder: EXPECT_EQ(mkdir(path.c_str(), 0755), 0); return {};
      case Entry::kLinkOutside: EXPECT_EQ(symlink(outsideFile_.c_str(), path.c_str()), 0); return {};
      case Entry::kLinkToFifo:
        EXPECT_EQ(mkfifo(fifo.c_str(), 0644), 0);
        EXPECT_EQ(symlink("probe.fifo", path.c_str()), 0);
        return fifo;
      case Entry::kLinkInside:
        std::ofstream(inside, std::ios::binary) << kInsideText;
        EXPECT_EQ(symlink("probe.json", path.c_str()), 0);
        return {};
    }
    return {};
  }

  void restore(const std::string& path) {
    std::error_code ignored;
    fs::remove_all(path, ignored);
    const std::string folder = fs::path(path).parent_path().string();
    fs::remove(folder + "/probe.fifo", ignored);
    fs::remove(folder + "/probe.json", ignored);
    if (existed_) std::ofstream(path, std::ios::binary) << saved_;
    if (!madeFolder_.empty()) fs::remove(madeFolder_, ignored);
  }

  // Whether a reader holds the FIFO open (or waits in its open); a waiting
  // one is let go with an end of file, so that the server runs on.
  static bool openedByServer(const std::string& fifo) {
    const int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return errno != ENXIO;
    close(fd);
    return true;
  }

  // Both servers answer a plain read of a regular project file.
  void expectServed(const std::string& after) {
    const HttpReply data = httpRequest(kDataPort, "GET", "/settings/function/safeSignal", "", kEventMs);
    EXPECT_EQ(data.status, 200) << "data port after " << after << ": " << data.headers << data.body;
    EXPECT_NE(data.body.find("\"in\""), std::string::npos) << "data port after " << after << ": " << data.body;
    const HttpReply files =
        httpRequest(kFileServer, "GET", "/file/read/settings/function/extEStop.json", "", kEventMs);
    EXPECT_EQ(files.status, 200) << "file server after " << after << ": " << files.headers << files.body;
    EXPECT_EQ(files.body, readFile(project("settings/function/extEStop.json"))) << "file server after " << after;
  }

  TempDir outside_;
  std::string outsideFile_;
  bool existed_ = false;
  std::string saved_;
  std::string madeFolder_;
};

TEST_F(NonRegularFiles, ReadsAreRefusedAtOnceWithoutOpeningOrFollowing) {
  ASSERT_NO_FATAL_FAILURE(startBoth());
  const std::vector<Road> roads = {
      {"pallet matrix (data port)", kDataPort, "GET", "/process/pallet/matrixParams",
       "process/pallet/matrixParams.json", 204, 204},
      {"safety inputs (data port)", kDataPort, "GET", "/settings/function/safeSignal",
       "settings/function/extEStop.json", 500, 500},
      {"file read (file server)", kFileServer, "GET", "/file/read/process/pallet/matrixParams.json",
       "process/pallet/matrixParams.json", 204, 400},
  };
  for (const Road& road : roads) {
    for (const Entry e : {Entry::kFifo, Entry::kFolder, Entry::kLinkOutside, Entry::kLinkToFifo, Entry::kLinkInside}) {
      const std::string what = std::string(road.name) + " on a " + nameOf(e);
      SCOPED_TRACE(what);
      const std::string path = project(road.file);
      const std::string fifo = put(e, path);
      const HttpReply r = httpRequest(road.port, road.method, road.uri, "", kReplyMs);
      const bool opened = !fifo.empty() && openedByServer(fifo);
      EXPECT_TRUE(r.answered) << "no reply within " << kReplyMs << " ms";
      EXPECT_FALSE(opened) << "the server opened the FIFO";
      if (e == Entry::kLinkInside) {
        EXPECT_EQ(r.status, 200) << r.headers << r.body;
        EXPECT_NE(r.body.find("linked inside the project"), std::string::npos) << r.body;
      } else {
        EXPECT_EQ(r.status, e == Entry::kLinkOutside ? road.refusedOutside : road.refused) << r.headers << r.body;
        EXPECT_EQ(r.body.find("outside"), std::string::npos) << "a link out of the project was followed: " << r.body;
      }
      restore(path);
      expectServed(what);
    }
  }
}

TEST_F(NonRegularFiles, WritesAreRefusedAndNeitherTheEntryNorALinkTargetChanges) {
  ASSERT_NO_FATAL_FAILURE(startBoth());
  const std::vector<Road> roads = {
      {"pallet matrix (data port)", kDataPort, "POST", "/process/pallet/matrixParams",
       "process/pallet/matrixParams.json", 500, 500},
      {"file write (file server)", kFileServer, "POST", "/file/write/process/pallet/matrixParams.json",
       "process/pallet/matrixParams.json", 400, 400},
  };
  for (const Road& road : roads) {
    for (const Entry e : {Entry::kFifo, Entry::kFolder, Entry::kLinkOutside, Entry::kLinkToFifo}) {
      const std::string what = std::string(road.name) + " on a " + nameOf(e);
      SCOPED_TRACE(what);
      const std::string path = project(road.file);
      const std::string fifo = put(e, path);
      const std::string folder = fs::path(path).parent_path().string();
      const std::set<std::string> before = listing(folder);
      const mode_t type = typeOf(path);
      const HttpReply r = httpRequest(road.port, road.method, road.uri, R"({"written":true})", kReplyMs);
      const bool opened = !fifo.empty() && openedByServer(fifo);
      EXPECT_TRUE(r.answered) << "no reply within " << kReplyMs << " ms";
      EXPECT_FALSE(opened) << "the server opened the FIFO";
      EXPECT_EQ(r.status, e == Entry::kLinkOutside ? road.refusedOutside : road.refused) << r.headers << r.body;
      EXPECT_EQ(typeOf(path), type) << "the entry was replaced";
      EXPECT_EQ(listing(folder), before) << "the folder changed";
      EXPECT_EQ(readFile(outsideFile_), kOutsideText) << "the target outside the project changed";
      restore(path);
      expectServed(what);
    }
  }
}

}  // namespace ZELOR_TEST_UNIT
}  // namespace zelor::test
