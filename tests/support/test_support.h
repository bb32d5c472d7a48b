// Helpers shared by the tests: a temporary folder and a simulated runtime.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/sim_runtime.h"

namespace orv::test {

// A fresh folder under /tmp, removed with everything in it at destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

std::vector<uint8_t> ReadBytes(const std::string& path);
std::string ReadText(const std::string& path);
void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes);
void WriteText(const std::string& path, const std::string& text);

// Makes a folder refuse new files while it lives: by its permissions, or for
// root (which permissions do not bind) by the immutable flag. ok() is false
// when this run cannot do that (root without the right to set the flag, or a
// file system without it); the test should then skip.
class ReadOnlyFolder {
 public:
  explicit ReadOnlyFolder(std::string folder);
  ~ReadOnlyFolder();
  ReadOnlyFolder(const ReadOnlyFolder&) = delete;
  ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;
  bool ok() const { return ok_; }

 private:
  bool Set(bool on);
  std::string folder_;
  bool ok_ = false;
};

// Sound devices without a sound card, for as long as this lives: ALSA of this
// process reads only a configuration written into folder, in which "null"
// discards what is played, "capture_file" captures the raw bytes of
// captureFile() (faster than real time; silence once they are used up), and
// the default device plays into "null" and captures from "capture_file". The
// platform's devices are set to the default one.
class TestSoundDevices {
 public:
  explicit TestSoundDevices(const std::string& folder);
  ~TestSoundDevices();
  TestSoundDevices(const TestSoundDevices&) = delete;
  TestSoundDevices& operator=(const TestSoundDevices&) = delete;
  // The raw unsigned 8-bit samples the capture device delivers.
  const std::string& captureFile() const { return captureFile_; }

 private:
  std::string captureFile_;
};

// Puts every module's shared state back to its start value (ResetServerState)
// before and after each test: the base of every fixture whose tests change a
// global, a table or a hook. Fixtures derived from it set only what their
// tests need; they never reset state by hand.
class SharedStateTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
};

// A SharedStateTest that also installs a SimRuntime and a temporary program
// folder for each test.
class RuntimeTest : public SharedStateTest {
 protected:
  void SetUp() override;
  void TearDown() override;
  SimRuntime sim;
  TempDir programDir;
};

}  // namespace orv::test
