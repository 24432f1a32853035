// brevan's project file server on port 22001, as the teach pendant and PC
// tools meet it: curl reading, writing and deleting files of the project.
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "install_paths.h"
#include "tests/clients/file_server_client.h"
#include "tests/harness/isolation_check.h"
#include "tests/harness/repeat_count.h"
#include "tests/modules/support/brevan_rig.h"

namespace zelor::test {
namespace ZELOR_TEST_UNIT {

namespace fs = std::filesystem;

// The port SetUp waits on and the start test binds in advance; the expected console line and the
// failure texts spell it as 22001, so they do not follow a change here.
constexpr int kPort = kFileServerPort;
// The tests map a URI path /file/read/X or /file/write/X to kProject + "/X". For example, writing
// /file/write/a/b.txt is checked by reading kProject + "/a/b.txt".
const std::string kProject = zelor::paths::kProjectDir;

// Everything brevan puts on its console FIFO from now on, read as it comes
// (a full FIFO drops brevan's lines). The console's one-byte buffer holds
// back the last byte until the next output, so texts are matched without it.
class Console {
 public:
  // The reader thread starts in the initializer and keeps running until the destructor, so every
  // FIFO byte from construction on is kept.
  Console()
      : reader_([this] {
          int fd = -1;
          while (!stopping_) {
            // The open is retried on each pass while it fails, so a Console can be made before
            // brevan has created its FIFO.
            if (fd < 0) fd = open(zelor::paths::kFifoBrevan, O_RDONLY | O_NONBLOCK);
            char buf[65536];
            // With no descriptor yet, n is 0. A read with nothing to return gives 0 or -1, and
            // both fall through to the sleep.
            const ssize_t n = fd >= 0 ? read(fd, buf, sizeof buf) : 0;
            if (n > 0) {
              std::lock_guard lock(mutex_);
              text_.append(buf, static_cast<std::size_t>(n));
            } else {
              // The 5 ms pause bounds the idle polling and also how long the destructor's join can
              // wait.
              std::this_thread::sleep_for(5ms);
            }
          }
          // The descriptor is closed only once the loop has seen stopping_.
          if (fd >= 0) close(fd);
        }) {}
  // The flag is set before the join, so the loop ends after at most one more read or sleep.
  ~Console() {
    stopping_ = true;
    reader_.join();
  }
  // The predicate takes a fresh copy on each poll, so the mutex is never held while the text is
  // searched.
  bool waitForText(const std::string& text, std::chrono::milliseconds timeout) {
    return waitFor([&] { return this->text().find(text) != std::string::npos; }, timeout);
  }
  // This returns a copy made under the lock, which callers may search while the reader thread
  // keeps appending.
  std::string text() {
    std::lock_guard lock(mutex_);
    return text_;
  }

 private:
  std::atomic<bool> stopping_{false};
  std::mutex mutex_;
  std::string text_;
  // This must stay the last member. Members are built in declaration order, so stopping_, mutex_
  // and text_ already exist when the thread starts.
  std::thread reader_;
};


class FileServer : public ::testing::Test {
 protected:
  // The Console is made before Brevan, so brevan's start-up lines land in it.
  void SetUp() override {
    console_ = std::make_unique<Console>();
    brevan_ = std::make_unique<Brevan>();
    ASSERT_TRUE(waitFor([] { return listening(kPort); }, kStartUpDeadline)) << "port 22001 never listened";
  }
  std::unique_ptr<Console> console_;
  // Members are destroyed in reverse order, so brevan goes first and the console reader is still
  // running while brevan ends.
  std::unique_ptr<Brevan> brevan_;
};

// A pendant polling the same missing file: each request's console lines come
// once or twice, then as a count, and the count stands for every request.
TEST_F(FileServer, RepeatedRequestsReachTheConsoleOnceThenCounted) {
  constexpr int kRequests = 30;
  const std::string uriLine = "uri = /file/read/settings/missing.json";
  // Start-up's last console line first: no other line comes between the requests'.
  ASSERT_TRUE(console_->waitForText("[monitorRealTimeConfigFileChange30005] found file has changed", kStartUpDeadline))
      << console_->text();
  // Every request for the missing file must be answered 204; i in the message names the failing
  // request.
  for (int i = 0; i < kRequests; ++i) EXPECT_EQ(curl("GET", "/file/read/settings/missing.json").status, 204) << i;
  // The count comes with the next other line, or by the second's timer.
  EXPECT_TRUE(waitFor([&] { return countWithRepeats(console_->text(), uriLine) == kRequests; }, kEventDeadline))
      << console_->text();
  const std::string text = console_->text();
  int written = 0;
  // This counts each literal occurrence of the line. Searching again from at + 1 finds the next
  // match without counting the same one twice.
  for (std::size_t at = text.find(uriLine); at != std::string::npos; at = text.find(uriLine, at + 1)) ++written;
  EXPECT_LE(written, 2) << text;
}

TEST_F(FileServer, StartsOnItsThreadAndServesTheCpuTemperature) {
  EXPECT_TRUE(console_->waitForText("enter StartHttpServer", kEventDeadline)) << console_->text();
  EXPECT_TRUE(console_->waitForText("[StartHttpServer] bind port 22001 success!", kEventDeadline)) << console_->text();
  Curl c;
  // The request is retried until the deadline, because the server may not answer yet. c keeps the
  // last answer for the failure message.
  EXPECT_TRUE(waitFor(
      [&] {
        c = curl("GET", "/file/read/cputemp");
        return c.status == 200 && c.body == "45000";
      },
      kStartUpDeadline))
      << c.status << " " << c.body;
  // The cputemp reply must also carry the JSON content type.
  EXPECT_TRUE(hasJsonType(c)) << c.headers;
}

// One request of the table test: method, URI, optional body, expected status, and optionally the
// exact expected body.
struct Step {
  const char* method;
  std::string uri;
  // If this is empty, curl is given nullptr and sends no body.
  std::optional<std::string> body;
  int status;
  std::optional<std::string> reply;  // the exact body, when checked
};

TEST_F(FileServer, ReadsWritesAndDeletesProjectFiles) {
  // The name contains the literal "%20". Reading /file/read/a%20b returns this file, so the path
  // is used without percent-decoding.
  writeFile(kProject + "/a%20b", "literally named");
  // Read as /file/read/a.json?x=1: the query is dropped before the name is looked up.
  writeFile(kProject + "/a.json", "named without the query");
  // The percent sequences must come back byte for byte.
  writeFile(kProject + "/pct.txt", "100% %s %n");
  // This file lies one level above the project. The refused delete of ../x must leave it, as
  // checked further down.
  writeFile(kProject + "/../x", "outside the project");
  // 10240001 bytes, which the server must take whole and answer with 200.
  const std::string big(10240001, 'b');
  // The order matters: b.txt is written before it is read, and folder a exists before the GET
  // delete. POST on a missing file under read answers 204 like GET, while POST on the existing
  // b.txt answers 405.
  const std::vector<Step> steps = {
      {"GET", "/file/read/settings/x.json", {}, 204, ""},
      {"POST", "/file/read/settings/x.json", {}, 204, ""},
      {"POST", "/file/write/a/b.txt", "abc", 200, "{\"status\":true}"},
      {"POST", "/file/read/a/b.txt", {}, 405, "bad methord! get only!"},
      {"GET", "/file/read/a/b.txt", {}, 200, "abc"},
      {"GET", "/file/write/c/d/e.json", {}, 405, "bad methord! post only!"},
      {"POST", "/file/write/c/d/e.json", "{}", 200, "{\"status\":true}"},
      {"POST", "/file/write/x.txt", "", 200, "{\"status\":true}"},
      {"POST", "/file/write/z.bin", std::string("ab\0cd", 5), 200, "{\"status\":true}"},
      {"POST", "/file/write/big.bin", big, 200, "{\"status\":true}"},
      {"GET", "/file/delete/a", {}, 405, ""},
      {"POST", "/file/delete/../x", {}, 400, ""},
      {"GET", "/file/read/a%20b", {}, 200, "literally named"},
      {"GET", "/file/read/a.json?x=1", {}, 200, "named without the query"},
      {"GET", "/file/read/pct.txt", {}, 200, "100% %s %n"},
      {"GET", "/file/read/../../etc/hostname", {}, 400, ""},
      {"POST", "/file/write/../escape.txt", "out", 400, ""},
      {"POST", "/file/write/../newdir/escape.txt", "out", 400, ""},
      {"POST", "/file/write/d;touch$IFS/tmp/pwned/f.txt", "x", 200, "{\"status\":true}"},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(std::string(s.method) + " " + s.uri);
    // The body pointer refers into steps, which outlives the call.
    const Curl c = curl(s.method, s.uri, s.body ? &*s.body : nullptr);
    EXPECT_EQ(c.exitCode, 0);
    EXPECT_EQ(c.status, s.status) << c.headers;
    // Every answer in the table, errors included, must carry the JSON content type.
    EXPECT_TRUE(hasJsonType(c)) << c.headers;
    if (s.reply) {
      // An expected reply of "" checks that the body is empty.
      EXPECT_EQ(c.body, *s.reply);
    }
  }
  EXPECT_EQ(readFile(kProject + "/a/b.txt"), "abc");
  EXPECT_EQ(readFile(kProject + "/c/d/e.json"), "{}");
  EXPECT_TRUE(fs::exists(kProject + "/x.txt"));
  EXPECT_EQ(fs::file_size(kProject + "/x.txt"), 0U);
  // The embedded NUL survives, so the write follows the body's length and does not stop at the
  // first zero byte.
  EXPECT_EQ(readFile(kProject + "/z.bin"), std::string("ab\0cd", 5));
  EXPECT_EQ(fs::file_size(kProject + "/big.bin"), big.size());
  // Plain == inside EXPECT_TRUE keeps both 10 MB strings out of a failure message.
  EXPECT_TRUE(readFile(kProject + "/big.bin") == big);
  EXPECT_EQ(readFile(kProject + "/../x"), "outside the project");
  // This is removed here because the setup created it outside the project.
  fs::remove(kProject + "/../x");
  EXPECT_FALSE(fs::exists(kProject + "/../escape.txt"));
  EXPECT_FALSE(fs::exists(kProject + "/../newdir"));
  // The ';' and '$IFS' stay literal parts of the folder names, and nothing appears at /tmp/pwned.
  EXPECT_TRUE(fs::exists(kProject + "/d;touch$IFS/tmp/pwned/f.txt"));
  EXPECT_FALSE(fs::exists("/tmp/pwned"));
  for (const auto& entry : fs::directory_iterator(kProject)) {
    // After all the writes, no name in the project's top folder may contain ".XXXXXX".
    EXPECT_EQ(entry.path().filename().string().find(".XXXXXX"), std::string::npos);
  }

  // Delete: a wrong method leaves the tree, POST removes it.
  EXPECT_TRUE(fs::is_directory(kProject + "/a")) << "removed by GET";
  // The GET delete in the table left folder a standing. This POST must remove it together with
  // b.txt.
  const Curl removed = curl("POST", "/file/delete/a");
  EXPECT_EQ(removed.status, 200);
  EXPECT_EQ(removed.body, "{\"status\":true}");
  EXPECT_FALSE(fs::exists(kProject + "/a"));
  // The texts, spelling included, must match brevan's console lines exactly. The mkdir line comes
  // from the earlier write of c/d/e.json.
  EXPECT_TRUE(console_->waitForText("removed file(or direactory) using cmd rm -rf " + kProject + "/a", kEventDeadline))
      << console_->text();
  EXPECT_TRUE(
      console_->waitForText("dir_path not exist! creat it using cmd mkdir -p " + kProject + "/c/d", kEventDeadline));
}

TEST_F(FileServer, RefusesUnroutedRequestsAndTooLargeBodies) {
  // Unknown prefixes and a /file/read with no name are all refused the same way: 400, reason
  // "invalid request", JSON type, empty body.
  for (const char* uri : {"/file/list/x", "/files/read/x", "/file", "/file/read"}) {
    SCOPED_TRACE(uri);
    const Curl c = curl("GET", uri);
    EXPECT_EQ(c.status, 400) << c.headers;
    EXPECT_NE(c.headers.find("400 invalid request"), std::string::npos) << c.headers;
    EXPECT_TRUE(hasJsonType(c));
    EXPECT_EQ(c.body, "");
  }
  // The root path gets a different answer: 503 "Failed url" without the JSON content type.
  const Curl root = curl("GET", "/");
  EXPECT_EQ(root.status, 503);
  EXPECT_NE(root.headers.find("503 Failed url"), std::string::npos) << root.headers;
  EXPECT_FALSE(hasJsonType(root));

  // 17 MiB must be refused with 413 and must leave no file behind.
  const std::string huge(17 * 1024 * 1024, 'h');
  const Curl tooLarge = curl("POST", "/file/write/huge.bin", &huge, true);
  EXPECT_EQ(tooLarge.status, 413) << tooLarge.headers;
  EXPECT_FALSE(fs::exists(kProject + "/huge.bin"));
  // Still serving.
  EXPECT_EQ(curl("GET", "/file/read/cputemp").status, 200);
}

TEST_F(FileServer, AnswersFailedWritesAndRemovalsWith500) {
  std::string why;
  // The test mounts a file system, so it runs only inside the isolated environment.
  ASSERT_TRUE(insideIsolation(why)) << why;
  const std::string full = kProject + "/full";
  fs::create_directories(full);
  // A 64 KiB tmpfs cannot hold the 1 MiB body, so the write below fails for lack of space.
  const ProcessResult mounted = runProcess({"/bin/mount", "-t", "tmpfs", "-o", "size=64k", "tmpfs", full});
  ASSERT_EQ(mounted.exitCode, 0) << mounted.err;
  writeFile(full + "/f.bin", "previous");
  const std::string mib(1024 * 1024, 'm');
  const Curl write = curl("POST", "/file/write/full/f.bin", &mib);
  EXPECT_EQ(write.status, 500) << write.headers;
  EXPECT_EQ(write.body, "{\"status\":false}");
  EXPECT_NE(write.headers.find("500 internal error"), std::string::npos) << write.headers;
  // The old content stays, so the new data never goes straight into f.bin.
  EXPECT_EQ(readFile(full + "/f.bin"), "previous") << "a failed write keeps the previous content";
  // Only f.bin may be left in the mount.
  EXPECT_EQ(std::distance(fs::directory_iterator(full), {}), 1) << "no temporary file left";
  // Folders made for a file that could not be written are taken back.
  const Curl deeper = curl("POST", "/file/write/full/new/sub/f.bin", &mib);
  EXPECT_EQ(deeper.status, 500) << deeper.headers;
  EXPECT_EQ(deeper.body, "{\"status\":false}");
  EXPECT_FALSE(fs::exists(full + "/new"));

  // The folder is a mount point and cannot be removed, so the delete answers 500 and the folder
  // stays.
  const Curl remove = curl("POST", "/file/delete/full");
  EXPECT_EQ(remove.status, 500) << remove.headers;
  EXPECT_TRUE(fs::is_directory(full));
  // The unmount comes before the next test; its result is not checked.
  runProcess({"/bin/umount", full});
}

// Every name a folder can hold is written and replaced; a longer one is
// refused and leaves nothing.
TEST_F(FileServer, WritesNamesUpToTheFileSystemsLimit) {
  const std::string dir = kProject + "/long";
  fs::create_directories(dir);
  // Each name is length - 4 'n's plus ".lua". For example, 255 gives 251 'n's + ".lua" = 255
  // characters.
  for (const std::size_t length : {std::size_t{249}, std::size_t{250}, std::size_t{254}, std::size_t{255}}) {
    const std::string name = std::string(length - 4, 'n') + ".lua";
    SCOPED_TRACE(length);
    // The second, longer body must replace the first completely.
    for (const std::string body : {"first", "second, longer"}) {
      const Curl c = curl("POST", "/file/write/long/" + name, &body);
      EXPECT_EQ(c.status, 200) << c.headers;
      EXPECT_EQ(c.body, "{\"status\":true}");
      EXPECT_EQ(readFile(dir + "/" + name), body);
    }
    EXPECT_EQ(curl("GET", "/file/read/long/" + name).body, "second, longer");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), {}), 1) << "no temporary file left";
    // The file is removed so that the next length, and the 256 checks below, start from an empty
    // folder.
    fs::remove(dir + "/" + name);
  }
  // A longer name is refused before anything is touched.
  const std::string body = "x";
  // A 256-character part as the file name, as a file under a new folder, and as a folder name:
  // each is answered 400.
  for (const std::string& uri : {"/file/write/long/" + std::string(256, 'n'),
                                 "/file/write/long/new/" + std::string(256, 'n'),
                                 "/file/write/long/" + std::string(256, 'n') + "/f.lua"}) {
    SCOPED_TRACE(uri.substr(0, 30));
    const Curl tooLong = curl("POST", uri, &body);
    EXPECT_EQ(tooLong.status, 400) << tooLong.headers;
    // Because each earlier file was removed, 0 means the refused write created neither a file nor
    // a folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), {}), 0) << "nothing left";
  }
}

TEST(FileServerStart, APortTakenBeforeTheStartLeavesTheCommandPortsServing) {
  // SOCK_CLOEXEC keeps the holder from being inherited by the brevan process started below.
  const int holder = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(kPort);
  addr.sin_addr.s_addr = htonl(INADDR_ANY);
  ASSERT_EQ(bind(holder, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  // Bound and listening, the port is held before brevan tries to bind it.
  ASSERT_EQ(listen(holder, 1), 0);
  Console console;
  Brevan brevan;
  ASSERT_TRUE(brevan.waitForPorts());
  EXPECT_TRUE(console.waitForText("enter StartHttpServer", kEventDeadline)) << console.text();
  // The server reached its start but never reports a successful bind, while brevan keeps running
  // with its command ports.
  EXPECT_EQ(console.text().find("bind port 22001 success"), std::string::npos);
  EXPECT_TRUE(brevan.process().running());
  close(holder);
}

}  // namespace ZELOR_TEST_UNIT
}  // namespace zelor::test
