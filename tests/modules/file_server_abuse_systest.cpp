// brevan's file server on port 22001 against careless and hostile clients:
// no request removes the project or reaches outside it, no write is cut or
// changed while answered as a success, a refused request leaves no trace,
// and no client, however slow, silent or greedy, keeps a normal one out or
// leaves the server larger than it found it.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "install_paths.h"
#include "lib/common/network/http_client_cap.h"
#include "tests/clients/file_server_client.h"
#include "tests/harness/http_abuse.h"
#include "tests/modules/support/brevan_rig.h"

namespace zelor::test {
namespace ZELOR_TEST_UNIT {

namespace fs = std::filesystem;

// The project folder that brevan serves; every path a test builds is the project folder plus the
// part of the URI after "/file/write", "/file/read" or "/file/delete".
const std::string kProject = zelor::paths::kProjectDir;
// Kept apart from the project; SetUp puts one file here and a link to it inside the project, so
// any request that gets through the link shows up in this folder's snapshot.
constexpr const char* kOutside = "/tmp/outside_project";

// Every regular file and link below a folder with its content (a link: its
// target), so that a test can tell that nothing changed; brevan's temperature
// file, which it rewrites every second, is left out.
std::vector<std::pair<std::string, std::string>> snapshot(const std::string& dir) {
  // Sorted pairs of path and content; a directory is stored as its path with a trailing "/" and
  // empty content, so an added or removed empty folder also changes the result.
  std::vector<std::pair<std::string, std::string>> entries;
  std::error_code ec;
  // The error_code form ends the walk on the first error instead of throwing, so a missing folder
  // gives an empty list. Links to folders are listed but not followed, so "lnk" shows as "->
  // /tmp/outside_project" and not as the outside files.
  for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    const fs::path& p = it->path();
    if (p == fs::path(kProject) / "cputemp") continue;
    if (it->is_symlink()) {
      entries.emplace_back(p.string(), "-> " + fs::read_symlink(p).string());
    } else if (it->is_regular_file()) {
      entries.emplace_back(p.string(), readFile(p.string()));
    } else {
      entries.emplace_back(p.string() + "/", "");
    }
  }
  // Sorting makes two snapshots of the same tree equal whatever order the directory walk returns.
  std::sort(entries.begin(), entries.end());
  return entries;
}

// A body of every byte value, zero bytes included, repeated to the size.
std::string binaryBody(std::size_t size) {
  std::string body(size, '\0');
  unsigned x = 12345;
  for (std::size_t i = 0; i < size; ++i) {
    x = x * 1103515245u + 12345u;
    // Every third byte is its own index mod 256, e.g. byte 258 is 2; since 3 and 256 share no
    // factor, these bytes take all 256 values within the first 768 bytes. The rest come from a
    // fixed generator, so equal sizes always give the same body.
    body[i] = static_cast<char>(i % 3 == 0 ? i & 0xFF : (x >> 16) & 0xFF);
  }
  return body;
}

class FileServerAbuse : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(kProject + "/d1/sub");
    fs::create_directories(kProject + "/d2");
    writeFile(kProject + "/d1/f.txt", "one");
    writeFile(kProject + "/d1/sub/g.txt", "two");
    writeFile(kProject + "/d2/f.txt", "three");
    fs::create_directories(kOutside);
    writeFile(std::string(kOutside) + "/keep.txt", "outside");
    // The link points out of the project, so the tests can check that no path through it reads,
    // writes or deletes outside.
    fs::create_symlink(kOutside, kProject + "/lnk");
    brevan_ = std::make_unique<Brevan>();
    // SetUp stops here if the port never listens, so no test runs against a server that is not up.
    ASSERT_TRUE(waitFor([] { return listening(kFileServerPort); }, kStartUpDeadline)) << "port 22001 never listened";
  }
  void TearDown() override {
    // The server is stopped before its files are removed; remove_all does nothing for paths a test
    // never created.
    brevan_.reset();
    for (const char* p : {"/d1", "/d2", "/lnk", "/w", "/settings/q.json", "/plain.txt"}) fs::remove_all(kProject + p);
    fs::remove_all(kOutside);
  }
  std::unique_ptr<Brevan> brevan_;
};

TEST_F(FileServerAbuse, DeleteRefusesTheRootDotSegmentsAndPathsThroughLinks) {
  const auto projectBefore = snapshot(kProject);
  const auto outsideBefore = snapshot(kOutside);
  for (const char* uri : {"/file/delete/", "/file/delete//", "/file/delete/.", "/file/delete/./",
                          "/file/delete/d1/.", "/file/delete/d1/./sub", "/file/delete/d1/..", "/file/delete/../x",
                          "/file/delete/d1/../d2", "/file/delete/d1/sub/../..", "/file/delete/lnk/keep.txt",
                          "/file/delete/?x=1", "/file/delete/d1/.?x=1"}) {
    SCOPED_TRACE(uri);
    const Curl c = curl("POST", uri);
    EXPECT_EQ(c.status, 400) << c.headers;
    EXPECT_NE(c.headers.find("400 invalid request"), std::string::npos) << c.headers;
    EXPECT_EQ(c.body, "");
    // ASSERT stops the loop at the first URI that removed the root, because every later check
    // would fail anyway.
    ASSERT_TRUE(fs::is_directory(kProject)) << "the project was removed";
  }
  EXPECT_EQ(snapshot(kProject), projectBefore) << "a refused delete changed the project";
  EXPECT_EQ(snapshot(kOutside), outsideBefore) << "a refused delete reached outside the project";

  // Below the root: the named entry goes, a link without what it points at.
  struct Removal {
    const char* uri;
    const char* gone;
  };
  for (const Removal& r : {Removal{"/file/delete/d1/sub", "/d1/sub"}, Removal{"/file/delete/d2", "/d2"},
                           Removal{"/file/delete/lnk", "/lnk"}}) {
    SCOPED_TRACE(r.uri);
    const Curl c = curl("POST", r.uri);
    EXPECT_EQ(c.status, 200) << c.headers;
    EXPECT_EQ(c.body, "{\"status\":true}");
    // symlink_status looks at the link itself, so this passes only if "lnk" is gone, whatever it
    // pointed to. The outside folder still matching its snapshot shows the target survived.
    EXPECT_FALSE(fs::exists(fs::symlink_status(kProject + r.gone)));
  }
  EXPECT_EQ(readFile(kProject + "/d1/f.txt"), "one");
  EXPECT_EQ(snapshot(kOutside), outsideBefore);
}

TEST_F(FileServerAbuse, WritesKeepEveryByteOrAreRefusedWithTheOldFileKept) {
  struct Case {
    const char* name;
    std::string body;
  };
  const std::vector<Case> cases = {
      {"zero byte inside", std::string("ABC\0DEF", 7)},
      {"zero byte first", std::string("\0xyz", 4)},
      {"only zero bytes", std::string(5, '\0')},
      {"every byte value", binaryBody(4096)},
      {"12 MiB", binaryBody(12 * 1024 * 1024)},
      {"16 MiB, the cap", binaryBody(16 * 1024 * 1024)},
      {"empty", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Curl w = curl("POST", "/file/write/w/data.bin", &c.body);
    EXPECT_EQ(w.status, 200) << w.headers;
    EXPECT_EQ(w.body, "{\"status\":true}");
    // Comparing with == inside EXPECT_TRUE keeps gtest from printing megabyte bodies on failure;
    // the message gives only the two sizes.
    EXPECT_TRUE(readFile(kProject + "/w/data.bin") == c.body)
        << "stored " << fs::file_size(kProject + "/w/data.bin") << " of " << c.body.size() << " bytes";
    const Curl r = curl("GET", "/file/read/w/data.bin");
    // Only the empty file has its status checked; its body alone cannot tell 200 from the 204
    // given for a missing file.
    if (c.body.empty()) {
      EXPECT_EQ(r.status, 200);
    }
    EXPECT_TRUE(r.body == c.body) << "read back " << r.body.size() << " of " << c.body.size() << " bytes";
  }

  // Above the cap: refused whole, the old file kept, no partial file left.
  const std::string old = "old content";
  writeFile(kProject + "/w/data.bin", old);
  const std::string tooLarge = binaryBody(16 * 1024 * 1024 + 1);
  // One byte over the 16 MiB accepted above.
  const Curl refused = curl("POST", "/file/write/w/data.bin", &tooLarge, true);
  EXPECT_EQ(refused.status, 413) << refused.headers;
  EXPECT_EQ(readFile(kProject + "/w/data.bin"), old);
  // Exactly one entry, data.bin, may remain in the folder after the refusal.
  EXPECT_EQ(std::distance(fs::directory_iterator(kProject + "/w"), {}), 1) << "a temporary file was left";
}

TEST_F(FileServerAbuse, RefusedWritesLeaveNoTraceAndNeverAnswerSuccess) {
  writeFile(kProject + "/plain.txt", "plain");
  struct Case {
    const char* method;
    std::string uri;
    std::optional<int> status;  // the exact status, when one is fixed
    const char* absent;         // created by none of them
  };
  // The first three use a wrong method, and "/w" must not exist afterwards; the POSTs name a
  // folder or a file used as a folder, or leave the project, and their exact status is fixed only
  // where it is known.
  const std::vector<Case> cases = {
      {"GET", "/file/write/w/new/dir/f.json", 405, "/w"},
      {"PUT", "/file/write/w/new/dir/f.json", 405, "/w"},
      {"DELETE", "/file/write/w/x.json", 405, "/w"},
      {"POST", "/file/write/d1", std::nullopt, nullptr},
      {"POST", "/file/write/d1/sub/", std::nullopt, nullptr},
      {"POST", "/file/write/plain.txt/x.json", std::nullopt, nullptr},
      {"POST", "/file/write/plain.txt/a/b.json", std::nullopt, nullptr},
      {"POST", "/file/write/", 400, nullptr},
      {"POST", "/file/write/.", 400, nullptr},
      {"POST", "/file/write/d1/../../escape.txt", 400, nullptr},
      {"POST", "/file/write/lnk/evil.txt", 400, nullptr},
      {"POST", "/file/write/lnk/new/evil.txt", 400, nullptr},
  };
  const auto before = snapshot(kProject);
  const auto outsideBefore = snapshot(kOutside);
  const std::string body = "{\"x\":1}";
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.uri);
    const Curl r = curl(c.method, c.uri, std::string(c.method) == "POST" ? &body : nullptr);
    // Whatever the status, it must be one of these three and the body must not claim success.
    EXPECT_TRUE(r.status == 400 || r.status == 405 || r.status == 500) << r.headers;
    if (c.status) {
      EXPECT_EQ(r.status, *c.status) << r.headers;
    }
    EXPECT_NE(r.body, "{\"status\":true}");
    if (c.absent != nullptr) {
      EXPECT_FALSE(fs::exists(kProject + c.absent)) << "created before the method was refused";
    }
  }
  // The snapshots also cover the cases with no absent path: no refused request may leave a file,
  // folder or link behind.
  EXPECT_EQ(snapshot(kProject), before);
  EXPECT_EQ(snapshot(kOutside), outsideBefore);
  EXPECT_FALSE(fs::exists("/tmp/escape.txt"));

  // A read of a missing file stays 204 for the pendants.
  const Curl missing = curl("GET", "/file/read/d1/none.json");
  EXPECT_EQ(missing.status, 204);
}

TEST_F(FileServerAbuse, TheQueryIsNotPartOfTheFileName) {
  const std::string body = "{\"v\":2}";
  // The query must be dropped from the name: the file is stored as q.json, and no entry in the
  // folder contains '?'.
  const Curl w = curl("POST", "/file/write/settings/q.json?v=2", &body);
  EXPECT_EQ(w.status, 200) << w.headers;
  EXPECT_EQ(readFile(kProject + "/settings/q.json"), body);
  for (const auto& entry : fs::directory_iterator(kProject + "/settings")) {
    EXPECT_EQ(entry.path().filename().string().find('?'), std::string::npos) << entry.path();
  }
  // Read and delete also ignore the query, so the same name reaches the same file.
  const Curl r = curl("GET", "/file/read/settings/q.json?t=123");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, body);
  const Curl d = curl("POST", "/file/delete/settings/q.json?now");
  EXPECT_EQ(d.status, 200);
  EXPECT_FALSE(fs::exists(kProject + "/settings/q.json"));
}

// A read of a settings file from 127.0.0.1, answered within timeoutMs.
bool readsCommon(int timeoutMs) {
  const HttpReply r = httpRequest(kFileServerPort, "GET", "/file/read/settings/common.json", "", timeoutMs);
  // A reply that never came within the timeout counts as a failure, the same as any status other
  // than 200.
  return r.answered && r.status == 200;
}

class FileServerCrowd : public FileServerAbuse, public ::testing::WithParamInterface<CrowdCase> {};

TEST_P(FileServerCrowd, ANormalClientIsServedBesideItAndTheMemoryComesBack) {
  // The per-peer client cap is handed over so the crowd check knows how many connections one peer
  // is allowed; readsCommon is the normal client that must still be served.
  checkCrowdBesideANormalClient(kFileServerPort, brevan_->process().pid(), GetParam(),
                                static_cast<int>(zelor::common::network::kHttpMaxClientsPerPeer),
                                "/file/read/settings/common.json", readsCommon);
}

// One test per crowd case, each named by crowdCaseName.
INSTANTIATE_TEST_SUITE_P(Crowds, FileServerCrowd, ::testing::ValuesIn(crowdCases()), crowdCaseName);

TEST_F(FileServerAbuse, AHeaderLineOfOneMebibyteIsEndedAndItsMemoryGivenBack) {
  // Uses the same normal read as the crowd tests.
  checkEndlessHeaderLine(kFileServerPort, brevan_->process().pid(), "/file/read/settings/common.json", readsCommon);
}

}  // namespace ZELOR_TEST_UNIT
}  // namespace zelor::test
