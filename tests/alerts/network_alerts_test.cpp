// The network-alert pass without a window (a server whose main window has not
// set its hooks): it scans and keeps its lists, shows nothing, and leaves the
// window free to open once one is there.
#include "alerts/network_alerts.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "core/files.h"
#include "core/globals.h"
#include "core/settings.h"
#include "support/test_support.h"

namespace orv::test {
namespace {

class NetworkAlertPass : public RuntimeTest {
 protected:
  void SetUp() override {
    RuntimeTest::SetUp();
    gDatabasePath = data.path();
    folder = data.path() + "/global/networkalert";  // any letter case
    files::MakeDirs(folder);
    gSystemSettings.NetworkAlertMonitoringActive = true;
    gSystemSettings.NetworkAlertIgnoreTime = 10;
  }
  void Put(const std::string& name, const std::string& text) {
    WriteText(folder + "/" + name, text);
    const auto t = Clock::to_time_t(sim.now());
    struct timespec times[2] = {{t, 0}, {t, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (folder + "/" + name).c_str(), times, 0), 0);
  }
  TempDir data;
  std::string folder;
};

TEST_F(NetworkAlertPass, ListsWithoutAWindowAndOpensOnceOneIsThere) {
  EXPECT_EQ(NetworkAlertFolder(), folder);
  Put("001212345_PN000.np5", "lower-case kind\r\n");
  Put("note.txt", "not an alert");
  NetworkAlertStep();
  ASSERT_EQ(gNetworkAlerts.size(), 1u);
  EXPECT_EQ(gNetworkAlerts[0].MessageID, "001212345");
  EXPECT_EQ(gNetworkAlerts[0].Text, "lower-case kind");
  EXPECT_FALSE(gNetworkAlerts[0].Read);
  EXPECT_FALSE(gNetworkAlertShown);
  EXPECT_EQ(sim.beeps, 0);
  EXPECT_TRUE(MarkNetworkAlert(" 001212345 ", true));
  EXPECT_FALSE(MarkNetworkAlert("999999999", true));

  // A mark made meanwhile holds; a new alert brings the window.
  int opened = 0;
  std::vector<size_t> rows;
  networkAlertWindowHooks().openWindow = [&] { ++opened; };
  networkAlertWindowHooks().addRows = [&](const std::vector<NetworkAlertEntry>& a) { rows.push_back(a.size()); };
  NetworkAlertStep();
  EXPECT_EQ(opened, 0);
  EXPECT_TRUE(gNetworkAlerts[0].Read);
  Put("001354321_PN000.NP5", "new");
  NetworkAlertStep();
  EXPECT_EQ(opened, 1);
  EXPECT_EQ(sim.beeps, 1);
  EXPECT_TRUE(gNetworkAlertShown);
  EXPECT_EQ(rows, std::vector<size_t>{2});

  // The folder emptied: the list is empty, the marks are kept.
  ::unlink((folder + "/001212345_PN000.np5").c_str());
  ::unlink((folder + "/001354321_PN000.NP5").c_str());
  NetworkAlertStep();
  EXPECT_TRUE(gNetworkAlertFiles.empty());
  EXPECT_TRUE(gNetworkAlerts.empty());
  EXPECT_EQ(gPreviousNetworkAlerts.size(), 2u);
}

}  // namespace
}  // namespace orv::test
