// Replays every kept regression input and every seed of the fuzz targets
// through the same entry points that the fuzz build runs, so that a fixed
// finding stays fixed in the normal test pass.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz_target.h"

namespace orv::fuzz {
namespace {

std::vector<std::filesystem::path> Inputs(const std::string& target) {
  std::vector<std::filesystem::path> all;
  for (const char* kind : {"regressions", "corpus"}) {
    std::filesystem::path dir = std::filesystem::path(ORVANTA_FUZZ_DIR) / kind / target;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(dir, ec))
      if (e.is_regular_file()) all.push_back(e.path());
  }
  std::sort(all.begin(), all.end());
  return all;
}

class Replay : public ::testing::TestWithParam<Target> {};

TEST_P(Replay, EveryKeptInputRunsThrough) {
  const Target& t = GetParam();
  // A target starts from the fresh state, as in a libFuzzer process of its
  // own; its inputs then follow one another as they do there.
  FreshState();
  std::vector<std::filesystem::path> inputs = Inputs(t.name);
  for (const auto& path : inputs) {
    SCOPED_TRACE(path.string());
    std::vector<uint8_t> bytes = ReadFile(path.string());
    EXPECT_EQ(t.entry(bytes.data(), bytes.size()), 0);
  }
  // An empty input and a single byte are the first things a fuzzer tries.
  uint8_t one = 0;
  EXPECT_EQ(t.entry(&one, 0), 0);
  EXPECT_EQ(t.entry(&one, 1), 0);
}

INSTANTIATE_TEST_SUITE_P(Targets, Replay, ::testing::ValuesIn(Targets()),
                         [](const ::testing::TestParamInfo<Target>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orv::fuzz
