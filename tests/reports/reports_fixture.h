// A data folder with its MsgArchive/ tree and a simulated clock set to a
// chosen local time, for the consolidation and the report tables.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "core/files.h"
#include "core/globals.h"
#include "core/vb.h"
#include "support/test_support.h"

namespace orv::test {

class ReportsTest : public RuntimeTest {
 protected:
  void SetUp() override {
    RuntimeTest::SetUp();
    data = dataDir.path() + "/data";
    archive = data + "/MsgArchive";
    for (const char* f : {"PageSent", "PageFailed", "Alarm", "Wireless", "ExtCOM", "Supervision"})
      files::MakeDirs(archive + "/" + f);
    gDatabasePath = data;
    gIsMasterServer = true;
  }
  // Sets the clock to a local time (the tests run with TZ=UTC).
  void SetClock(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
    vb::DateParts p;
    p.year = y, p.month = mo, p.day = d, p.hour = h, p.minute = mi, p.second = s;
    sim.setNow(vb::FromOleDateLocal(vb::ToOleDate(p)));
  }
  void Arc(const std::string& folder, const std::string& name, const std::string& content) {
    WriteText(archive + "/" + folder + "/" + name, content);
  }
  std::string Monthly(const std::string& name) const { return ReadText(archive + "/" + name); }
  bool Exists(const std::string& rel) const { return files::Exists(archive + "/" + rel); }
  std::vector<std::string> List(const std::string& folder) const { return files::ListFiles(archive + "/" + folder); }
  std::string ErrorLog() const { return ReadText(gProgramFolder + "/" + gAppName + ".log"); }

  TempDir dataDir;
  std::string data, archive;
};

}  // namespace orv::test
