// The watch of the frame files: changes by any thread are seen by the next
// look, other files of the folder are not changes, and looks while nothing
// changed make no read.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "modules/rpc_api/steps/frame_files_watch.h"

namespace ZELOR_TEST_UNIT {

using zelor::modules::rpcExecuteApis::FrameFilesWatch;
using Look = FrameFilesWatch::Look;

class FrameWatch : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = std::filesystem::temp_directory_path() / ("frame-watch-" + std::to_string(getpid()));
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  void write(const std::string& name, const std::string& text) { std::ofstream(folder_ / name) << text; }

  // The read calls this thread has made, by the kernel's count.
  static long readCalls() {
    std::ifstream io("/proc/self/task/" + std::to_string(gettid()) + "/io");
    std::string key;
    long value = 0;
    while (io >> key >> value) {
      if (key == "syscr:") return value;
    }
    return -1;
  }

  std::filesystem::path folder_;
};

TEST_F(FrameWatch, AChangeByAnyThreadIsSeenByTheNextLookAndOtherFilesAreNot) {
  FrameFilesWatch watch(folder_.string(), {"user.json", "tool.json"});
  EXPECT_EQ(watch.look(), Look::Changed) << "the first look";
  EXPECT_EQ(watch.look(), Look::Unchanged);

  struct Case {
    const char* name;
    bool onOtherThread;
    Look expected;
  };
  const Case cases[] = {
      {"user.json", false, Look::Changed},
      {"tool.json", true, Look::Changed},
      {"other.json", false, Look::Unchanged},
      {"user.json", true, Look::Changed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.onOtherThread ? " by another thread" : " by this thread"));
    if (c.onOtherThread) {
      std::thread writer([&] { write(c.name, "{}"); });
      writer.join();
    } else {
      write(c.name, "{}");
    }
    EXPECT_EQ(watch.look(), c.expected);
    EXPECT_EQ(watch.look(), Look::Unchanged) << "a second look";
  }

  // The folder made anew: a change, and the new folder is watched.
  std::filesystem::remove_all(folder_);
  std::filesystem::create_directories(folder_);
  EXPECT_EQ(watch.look(), Look::Changed);
  write("user.json", "{}");
  EXPECT_EQ(watch.look(), Look::Changed);
  EXPECT_EQ(watch.look(), Look::Unchanged);
}

TEST_F(FrameWatch, LooksWhileNothingChangedMakeNoRead) {
  FrameFilesWatch watch(folder_.string(), {"user.json", "tool.json"});
  ASSERT_EQ(watch.look(), Look::Changed);
  // What reading the count itself costs, measured the same way.
  const long a = readCalls();
  const long b = readCalls();
  for (int i = 0; i < 100; ++i) ASSERT_EQ(watch.look(), Look::Unchanged);
  const long c = readCalls();
  ASSERT_GE(a, 0) << "no read count for this thread";
  EXPECT_LE((c - b) - (b - a), 0) << "looks read the watch with nothing to read";
  write("tool.json", "{}");
  EXPECT_EQ(watch.look(), Look::Changed);
}

}  // namespace ZELOR_TEST_UNIT
