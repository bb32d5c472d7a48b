#include "core/folder_probe.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_folder.h"
#include "support/test_support.h"

namespace orv {
namespace {

// A folder look that hangs (a share that does not answer) until released.
std::mutex gHangMutex;
std::condition_variable gHangCv;
bool gHang = true;
std::atomic<int> gLooksMade{0};
std::atomic<int> gLooksEnded{0};

FolderLook HangingLook(const std::string&) {
  ++gLooksMade;
  {
    std::unique_lock<std::mutex> lock(gHangMutex);
    gHangCv.wait(lock, [] { return !gHang; });
  }
  FolderLook look;
  look.opens = true;
  look.modeLine = "1";
  ++gLooksEnded;
  return look;
}

// A look that still hangs when its bound has passed decides nothing: the
// next call makes a new look beside it, but while two hang none more is
// made. Once the folder answers, a call sees it.
TEST(FolderProbe, AHungLookNoLongerDecidesAndAtMostOneMoreIsMade) {
  std::vector<std::shared_ptr<FolderProbe>> probes;
  const std::chrono::milliseconds limit(30);
  EXPECT_FALSE(LookAtFoldersBounded({"share"}, limit, probes, HangingLook).front().opens);
  EXPECT_EQ(gLooksMade.load(), 1);
  EXPECT_FALSE(LookAtFoldersBounded({"share"}, limit, probes, HangingLook).front().opens);
  EXPECT_EQ(gLooksMade.load(), 2) << "a new look beside the one that hangs";
  EXPECT_FALSE(LookAtFoldersBounded({"share"}, limit, probes, HangingLook).front().opens);
  EXPECT_EQ(gLooksMade.load(), 2) << "no third look while two hang";
  {
    std::lock_guard<std::mutex> lock(gHangMutex);
    gHang = false;
  }
  gHangCv.notify_all();
  // Both hung looks end (bounded wait: their threads are released).
  for (int i = 0; i < 2000 && gLooksEnded.load() < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_EQ(gLooksEnded.load(), 2);
  const FolderLook look = LookAtFoldersBounded({"share"}, std::chrono::milliseconds(5000), probes, HangingLook).front();
  EXPECT_TRUE(look.opens);
  EXPECT_EQ(look.modeLine, "1");
}

// A Mode.txt that is not a regular file (a FIFO, which would block whoever
// opens it for reading) is not read: the look answers at once with an error.
TEST(FolderProbe, AModeFileThatIsNotARegularFileIsNotRead) {
  test::TempDir dir;
  ASSERT_EQ(::mkfifo(dir.file("Mode.txt").c_str(), 0600), 0);
  std::vector<std::shared_ptr<FolderProbe>> probes;
  const FolderLook look = LookAtFoldersBounded({dir.path()}, std::chrono::milliseconds(5000), probes).front();
  EXPECT_TRUE(look.opens);
  EXPECT_EQ(look.modeLine, "");
  EXPECT_NE(look.readError.find("is not a regular file"), std::string::npos) << look.readError;
  ::unlink(dir.file("Mode.txt").c_str());
  test::WriteText(dir.file("Mode.txt"), "1\r\n");
  EXPECT_EQ(LookAtFolder(dir.path()).modeLine, "1\r");
}

}  // namespace
}  // namespace orv
