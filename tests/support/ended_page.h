// A page that has ended with its archive line waiting, made as the server
// makes one: taken in hand, and its end told while the archive refuses the
// line (a file stands where the sent-page folder should be).
#pragma once

#include <cstdio>
#include <optional>
#include <string>

#include "core/files.h"
#include "queue/page_reports.h"
#include "queue/pages_in_hand.h"
#include "support/test_support.h"

namespace orv::test {

// The queue file at path (below dataFolder) ends so; answers the file that
// holds the page then (its mark), empty when it did not end so.
inline std::string EndWithLineWaiting(const std::string& path, const std::string& dataFolder) {
  const std::string blocker = dataFolder + "/MsgArchive/PageSent";
  files::MakeDirs(dataFolder + "/MsgArchive");
  const bool placed = !files::Exists(blocker);
  if (placed) WriteText(blocker, "not a folder");
  if (const std::optional<std::string> held = TakePageInHand(path, "TEST"))
    ReportSentPage(*held, 1, "x", "PN000");
  if (placed) std::remove(blocker.c_str());
  return EndedFileOf(path).value_or("");
}

}  // namespace orv::test
