// Helpers shared by the tests: the fixtures that reset shared state and give
// each test a simulated runtime and a temporary program folder.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "core/sim_runtime.h"
#include "support/temp_folder.h"

namespace orv::test {

// The bytes of the given values, each cut to a char: a frame as equipment sends it.
inline std::string BytesOf(std::initializer_list<int> values) {
  std::string s;
  for (int v : values) s += static_cast<char>(v);
  return s;
}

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
