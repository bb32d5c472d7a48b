// The fuzz support's resets between inputs: a folder cleared holds no file
// afterwards, however its tree changed since the clear before (a clear may
// skip listing a folder it has listed before), and a kept fixture is written
// again whenever it no longer holds its bytes.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz_target.h"

namespace orv::fuzz {
namespace {

namespace fs = std::filesystem;

// Every file below folder, as paths relative to it.
std::vector<std::string> FilesBelow(const std::string& folder) {
  std::vector<std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(folder))
    if (!e.is_directory()) files.push_back(fs::relative(e.path(), folder).string());
  return files;
}

void Touch(const std::string& path) { WriteFile(path, std::string("x")); }

TEST(FuzzSupport, ClearFolderRemovesEveryFileWhateverChangedSinceTheLastClear) {
  const std::string root = FreshState() + "/clear";
  Touch(root + "/top.txt");
  Touch(root + "/a/b/c/deep.txt");
  Touch(root + "/a/mid.txt");
  fs::create_directories(root + "/empty");
  ClearFolder(root);
  EXPECT_EQ(FilesBelow(root), std::vector<std::string>{});
  EXPECT_TRUE(fs::is_directory(root + "/a/b/c"));
  EXPECT_TRUE(fs::is_directory(root + "/empty"));

  // Each change below comes after a clear that listed every folder; the next
  // clear must find the file it left.
  const std::vector<std::pair<const char*, void (*)(const std::string&)>> changes = {
      {"a file deep down", [](const std::string& r) { Touch(r + "/a/b/c/new.txt"); }},
      {"a file beside the folders", [](const std::string& r) { Touch(r + "/a/new.txt"); }},
      {"a new folder with a file",
       [](const std::string& r) { Touch(r + "/fresh/inner/f.txt"); }},
      {"a folder renamed, with a file",
       [](const std::string& r) {
         Touch(r + "/empty/f.txt");
         fs::rename(r + "/empty", r + "/renamed");
       }},
      {"a folder removed and another made",
       [](const std::string& r) {
         fs::remove_all(r + "/renamed");
         Touch(r + "/other/f.txt");
       }},
      {"a file renamed within its folder",
       [](const std::string& r) {
         Touch(r + "/a/b/one.txt");
         fs::rename(r + "/a/b/one.txt", r + "/a/b/two.txt");
       }},
      {"a file made and removed, another made",
       [](const std::string& r) {
         Touch(r + "/a/gone.txt");
         fs::remove(r + "/a/gone.txt");
         Touch(r + "/a/b/c/stays.txt");
       }},
  };
  for (const auto& [what, change] : changes) {
    SCOPED_TRACE(what);
    change(root);
    ClearFolder(root);
    EXPECT_EQ(FilesBelow(root), std::vector<std::string>{});
    ClearFolder(root);  // nothing changed: nothing there either
    EXPECT_EQ(FilesBelow(root), std::vector<std::string>{});
  }
}

TEST(FuzzSupport, ClearFolderKeepsTheNamedFilesOnly) {
  const std::string root = FreshState() + "/keep";
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    WriteFile(root + "/Devices.DBS", std::string("kept"));
    Touch(root + "/other.txt");
    Touch(root + "/sub/Devices.DBS");  // the name is kept only at the top
    if (round == 2) fs::remove(root + "/Devices.DBS");
    ClearFolder(root, {"Devices.DBS"});
    EXPECT_EQ(FilesBelow(root), round == 2 ? std::vector<std::string>{} : std::vector<std::string>{"Devices.DBS"});
  }
}

TEST(FuzzSupport, PutFileWritesAgainWhatWasChangedOrRemoved) {
  const std::string path = FreshState() + "/fixture.txt";
  const std::vector<uint8_t> bytes = {'a', 'b', 'c'};
  PutFile(path, bytes);
  EXPECT_EQ(ReadFile(path), bytes);
  PutFile(path, bytes);
  EXPECT_EQ(ReadFile(path), bytes);

  const std::vector<std::pair<const char*, void (*)(const std::string&)>> changes = {
      {"removed", [](const std::string& p) { fs::remove(p); }},
      {"replaced by a file of the same size",
       [](const std::string& p) {
         WriteFile(p + ".new", std::string("xyz"));
         fs::rename(p + ".new", p);
       }},
      {"cut short", [](const std::string& p) { fs::resize_file(p, 1); }},
      {"made longer", [](const std::string& p) { WriteFile(p, std::string("abcdef")); }},
  };
  for (const auto& [what, change] : changes) {
    SCOPED_TRACE(what);
    change(path);
    PutFile(path, bytes);
    EXPECT_EQ(ReadFile(path), bytes);
  }
}

}  // namespace
}  // namespace orv::fuzz
