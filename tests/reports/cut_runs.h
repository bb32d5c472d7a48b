// A consolidation cut at a chosen point, as a kill there leaves its files:
// the run goes over a copy of a data folder behind a share that holds it at
// the count-th call of one kind (tests/app/hanging_share.h), and what the
// share holds then is copied out. Every later step of the run waits behind
// that call, so the copy is what the disk held when the run was stopped
// there, whatever the speed of the machine.
#pragma once

#include <poll.h>

#include <atomic>
#include <chrono>
#include <exception>
#include <filesystem>
#include <string>
#include <thread>

#include "app/hanging_share.h"
#include "core/work_runner.h"
#include "reports/monthly_archives.h"

namespace orv::test {

// Copies the data folder from behind a share, runs one consolidation over it
// (currentKey the month of now) on a thread of its own, holds it at the
// count-th call of kind call ("unlink", "fsync" ...) counted from its start,
// and copies the data folder as the share holds it then into into (which
// must not be there yet). False, with why, when no share can be mounted here
// (the test skips), or when the run ended before that call (a failure of the
// test too).
inline bool CutConsolidation(const std::string& from, const std::string& currentKey, const std::string& call,
                             int count, const std::string& into, std::string& why) {
  HangingShare share;
  if (!share.ok()) {
    why = share.why();
    return false;
  }
  namespace fs = std::filesystem;
  fs::copy(from, share.source() + "/data", fs::copy_options::recursive);
  share.HangAt(call, count);
  std::atomic<bool> ended{false};
  std::thread run([&] {
    try {
      WorkProgress progress;
      const auto turn = TakeArchiveTurn(share.path() + "/data", "the cut run", progress);
      ConsolidateMonthlyArchives(*turn, currentKey, progress);
    } catch (...) {
    }
    ended = true;
  });
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (!share.Hung() && !ended && std::chrono::steady_clock::now() < end) ::poll(nullptr, 0, 2);
  const bool held = share.Hung();
  if (held) fs::copy(share.source() + "/data", into, fs::copy_options::recursive);
  share.Answer();
  run.join();
  if (!held) {
    why = "the run ended before its " + call + " number " + std::to_string(count);
    ADD_FAILURE() << why;
  }
  return held;
}

}  // namespace orv::test
