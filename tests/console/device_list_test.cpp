#include "console/device_list.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>

#include "app/hanging_share.h"
#include "console/console_fixture.h"
#include "console/lifecycle.h"
#include "console/status_line.h"
#include "core/files.h"
#include "core/folder_probe.h"
#include "core/globals.h"
#include "core/message.h"
#include "core/runtime.h"
#include "core/server_state.h"
#include "core/settings.h"
#include "core/timers.h"
#include "records/code_tables.h"
#include "records/device_table.h"
#include "records/record_fixtures.h"
#include "support/test_support.h"

namespace orv {
namespace {

using test::Bytes;
using test::Fix;

constexpr size_t kRec = 624;

// A device record written from the file layout.
Fix Device(int id, const std::string& name) {
  Fix f(kRec);
  f.text(0, test::Pad(id, 4), 4).text(4, name, 25).text(40, "N", 1).text(45, "N", 1).text(105, "Y", 1);
  f.text(186, "N", 1);
  return f;
}

class DeviceTableTest : public test::RuntimeTest {
 protected:
  void SetUp() override {
    RuntimeTest::SetUp();
    gDatabasePath = data.path();
  }
  void WriteDevices(const Bytes& bytes) { test::WriteBytes(data.file("Devices.DBS"), bytes); }
  std::string log() const { return test::ReadText(programDir.file(gAppName + ".log")); }

  test::TempDir data;
};

TEST_F(DeviceTableTest, FillsOneEntryPerRecordInRecordOrder) {
  // Record 1: every field the table takes; record 2: deleted but marked
  // supervised; record 3: hidden; then half a record.
  Fix one = Device(1, "Front Desk");
  one.text(40, "Y", 1).text(45, "Y", 1).text(105, "N", 1).text(211, "3", 1).text(210, "4", 1);
  for (int i = 0; i < 6; ++i) one.i16(212 + 2 * i, (i + 1) * (i % 2 ? -1 : 1));
  one.i16(525, 2).text(551, "Subject line", 30).text(200, "SN-12345", 10).i16(527, 1);
  one.f64bits(529, test::kOneAm).f64bits(537, test::kFourAm).i16(549, 0);
  Fix two = Device(2, "Gone");
  two.text(186, "Y", 1).i16(527, -1);
  Fix three = Device(3, "Quiet");
  three.i16(549, -1).i16(527, -1);
  Bytes file = test::Concat({one, two, three, Bytes(kRec / 2, 'x')});
  WriteDevices(file);

  // Runtime state of an earlier load is cleared by the reload.
  gDeviceTable.assign(kDeviceTableSize, DeviceTableEntry{});
  gDeviceTable[0].SVTestRequestCount = 3;
  gDeviceTable[0].SVQueryResponse = "old";
  gDeviceTable[0].SVTestFailure = 2;
  gDeviceTable[3].Description = "stale";

  DeviceTableLoad load = LoadDeviceTable();
  EXPECT_TRUE(load.found);
  EXPECT_TRUE(load.ok);
  EXPECT_EQ(load.records, 3);
  ASSERT_EQ(gDeviceTable.size(), 9999u);

  const DeviceTableEntry& e = gDeviceTable[0];
  EXPECT_EQ(e.DeviceID, "0001");
  EXPECT_EQ(e.Description, "Front Desk" + std::string(15, ' '));
  EXPECT_EQ(e.OnCall, "Y");
  EXPECT_EQ(e.IsGroup, "Y");
  EXPECT_EQ(e.Active, "N");
  EXPECT_EQ(e.Deleted, "N");
  EXPECT_EQ(e.ReceiverType, "3");
  EXPECT_EQ(e.DeviceType, "4");
  EXPECT_EQ(std::vector<int>({e.AlertParam1, e.AlertParam2, e.AlertParam3, e.AlertParam4, e.AlertParam5,
                              e.AlertParam6}),
            std::vector<int>({1, -2, 3, -4, 5, -6}));
  EXPECT_EQ(e.DisplayAlignment, 2);
  EXPECT_EQ(e.EmailSubject, "Subject line" + std::string(18, ' '));
  EXPECT_EQ(e.SN, "SN-12345  ");
  EXPECT_TRUE(e.Supervised);  // any non-zero value
  EXPECT_DOUBLE_EQ(e.SVTestRequestTime, 1.0 / 24);
  EXPECT_DOUBLE_EQ(e.SVTestResponseTime, 4.0 / 24);
  EXPECT_FALSE(e.Hidden);
  EXPECT_EQ(e.SVTestRequestCount, 0);
  EXPECT_EQ(e.SVTestFailure, 0);
  EXPECT_EQ(e.SVTestResponseSource, 0);
  EXPECT_EQ(e.QueryRequestDateTime, 0);
  EXPECT_EQ(e.QueryResponseDateTime, 0);
  EXPECT_EQ(e.SVQueryResponse, "");

  EXPECT_EQ(gDeviceTable[1].Deleted, "Y");
  EXPECT_FALSE(gDeviceTable[1].Supervised);  // not in use: never supervised
  EXPECT_TRUE(gDeviceTable[2].Hidden);
  EXPECT_TRUE(gDeviceTable[2].Supervised);
  // The partial record and every later ID stay blank.
  for (size_t i : {3u, 4u, 9998u}) {
    EXPECT_EQ(gDeviceTable[i].DeviceID, "") << i;
    EXPECT_EQ(gDeviceTable[i].Description, "") << i;
  }
}

TEST_F(DeviceTableTest, EmptyOrMissingFile) {
  // A missing file is no failure and leaves the table as it was.
  gDeviceTable.assign(1, DeviceTableEntry{});
  gDeviceTable[0].Description = "kept";
  DeviceTableLoad load = LoadDeviceTable();
  EXPECT_FALSE(load.found);
  EXPECT_EQ(load.records, 0);
  ASSERT_EQ(gDeviceTable.size(), 1u);
  EXPECT_EQ(gDeviceTable[0].Description, "kept");

  // An empty file gives a blank table.
  WriteDevices({});
  load = LoadDeviceTable();
  EXPECT_TRUE(load.found);
  EXPECT_TRUE(load.ok);
  EXPECT_EQ(load.records, 0);
  ASSERT_EQ(gDeviceTable.size(), 9999u);
  EXPECT_EQ(gDeviceTable[0].Description, "");
  EXPECT_TRUE(sim.messages.empty());
}

TEST_F(DeviceTableTest, MoreRecordsThanDevicesKeepsTheFirstAndLogsTheExcessOnce) {
  std::vector<Bytes> records;
  for (int id = 1; id <= 10000; ++id) records.push_back(Device(id % 10000, "D" + std::to_string(id)));
  WriteDevices(test::Concat(records));
  records.push_back(Device(3, "more"));
  WriteDevices(test::Concat(records));
  DeviceTableLoad load = LoadDeviceTable();
  EXPECT_TRUE(load.found);
  EXPECT_TRUE(load.ok);
  EXPECT_EQ(load.records, 9999);
  ASSERT_EQ(gDeviceTable.size(), 9999u);
  EXPECT_EQ(gDeviceTable[9998].DeviceID, "9999");
  std::string l = log();
  ASSERT_NE(l.find("ID59"), std::string::npos);
  EXPECT_EQ(l.find("ID59", l.find("ID59") + 1), std::string::npos);
  EXPECT_NE(l.find("2 records past device 9999"), std::string::npos);
  EXPECT_TRUE(sim.messages.empty());
}

TEST_F(DeviceTableTest, RowsFollowFiltersWithIconAndColourByKind) {
  Fix group = Device(1, "Group");
  group.text(45, "Y", 1).text(40, "Y", 1).text(210, "4", 1).text(211, "1", 1);
  Fix onCall = Device(2, "On call");
  onCall.text(40, "Y", 1).text(210, "6", 1);
  Fix user = Device(3, "User");
  user.text(210, "1", 1).text(211, "1", 1);
  Fix idle = Device(4, "Idle group");
  idle.text(45, "Y", 1).text(105, "N", 1).text(210, "4", 1).text(211, "1", 1);
  Fix hidden = Device(5, "Hidden");
  hidden.i16(549, -1).text(210, "4", 1).text(211, "1", 1);
  Fix gone = Device(6, "Gone");
  gone.text(186, "Y", 1);
  WriteDevices(test::Concat({group, onCall, user, idle, hidden, gone}));
  ASSERT_TRUE(LoadDeviceTable().ok);

  std::vector<std::string> settings(9999);
  settings[1] = "described";
  std::vector<DeviceListRow> rows = DeviceListRows(0, false, settings);
  struct Want {
    const char* id;
    const char* icon;
    uint32_t colour;
  };
  const Want want[] = {{"0001", "Group", 0xC00000}, {"0002", "UserOnCall", 0x008000}, {"0003", "User", 0x0000FF},
                       {"0004", "Group", 0x808080}};
  ASSERT_EQ(rows.size(), std::size(want));
  for (size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].deviceID, want[i].id);
    EXPECT_EQ(rows[i].icon, want[i].icon) << want[i].id;
    EXPECT_EQ(rows[i].colour, want[i].colour) << want[i].id;
  }
  EXPECT_TRUE(rows[3].inactive);
  EXPECT_EQ(rows[0].description, "Group");
  EXPECT_EQ(rows[1].defaultSettings, "described");
  EXPECT_EQ(rows[0].deviceType, "Pager, " + TranslatePagerType("1", true));
  EXPECT_EQ(rows[1].deviceType, TranslateDeviceType("6", true));

  // The type filter, and hidden devices only when asked for.
  EXPECT_EQ(DeviceListRows(4, false, settings).size(), 2u);
  EXPECT_EQ(DeviceListRows(4, true, settings).size(), 3u);
  EXPECT_EQ(DeviceListRows(0, true, settings).size(), 5u);
}

TEST_F(DeviceTableTest, DeleteMarksRecordsAndGivesUpOnALockHeldElsewhere) {
  WriteDevices(test::Concat({Device(1, "One"), Device(2, "Two"), Device(3, "Three")}));
  std::vector<std::string> deleted;
  auto note = [&](const std::string& id) { deleted.push_back(id); };
  ASSERT_TRUE(DeleteDevices({"1", "0003"}, note));
  EXPECT_EQ(deleted, (std::vector<std::string>{"1", "0003"}));
  Bytes file = test::ReadBytes(data.file("Devices.DBS"));
  ASSERT_EQ(file.size(), 3 * kRec);
  EXPECT_EQ(file[186], 'Y');
  EXPECT_EQ(file[kRec + 186], 'N');
  EXPECT_EQ(file[2 * kRec + 186], 'Y');
  // Only the mark changed.
  Bytes one = Device(1, "One");
  one[186] = 'Y';
  EXPECT_EQ(Bytes(file.begin(), file.begin() + kRec), one);

  // The partner holds record 2: the deletion waits, then reports and stops.
  int other = ::open(data.file("Devices.DBS").c_str(), O_RDWR);
  ASSERT_GE(other, 0);
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = kRec;
  fl.l_len = kRec;
  ASSERT_EQ(::fcntl(other, F_OFD_SETLK, &fl), 0);
  deleted.clear();
  auto start = sim.steadyNow();
  EXPECT_FALSE(DeleteDevices({"2", "1"}, note));
  EXPECT_GE(sim.steadyNow() - start, std::chrono::seconds(3));
  EXPECT_TRUE(deleted.empty());
  EXPECT_EQ(test::ReadBytes(data.file("Devices.DBS"))[kRec + 186], 'N');
  ASSERT_EQ(sim.messages.size(), 1u);
  EXPECT_EQ(sim.messages[0].prompt, "Error accessing device database.");
  EXPECT_NE(log().find("ID60"), std::string::npos);
  ::close(other);

  // Released: the same deletion goes through.
  ASSERT_TRUE(DeleteDevices({"2"}, note));
  EXPECT_EQ(test::ReadBytes(data.file("Devices.DBS"))[kRec + 186], 'Y');
}

// A standby's device file lies in the master's data folder, its share. A
// deletion while the share hangs is refused within the bound, saying that
// the folder does not answer, with nothing more written, and the window's
// thread makes no call into the share: whether the share stops answering
// before the file is opened, while the deletion waits for the partner's
// lock on a record, or between two records. What it says of the records
// follows the refused touch: the open, the lock or the read of the next
// record, late or refused before it began, deletes nothing, and the message
// says so (nothing that "may still be deleted"), naming the file the
// records before were deleted in.
struct HungDeviceDeletion {
  const char* name;
  enum When { kBeforeTheOpen, kAtTheLock, kBetweenRecords, kBetweenRecordsKnown } when;
  const char* marks;  // each record's deletion mark afterwards
  const char* told;   // what the message says after the folder's text (<file>: the device file)
};

void PrintTo(const HungDeviceDeletion& c, std::ostream* os) { *os << c.name; }

class DeviceDeletionOnAHungShare : public test::RuntimeTest,
                                   public ::testing::WithParamInterface<HungDeviceDeletion> {
 protected:
  void TearDown() override {
    ResetServerState();
    RuntimeTest::TearDown();
  }
};

TEST_P(DeviceDeletionOnAHungShare, IsRefusedWithinTheBoundAndWritesNothingMore) {
  const HungDeviceDeletion& c = GetParam();
  test::HangingShare share;
  if (!share.ok()) GTEST_SKIP() << share.why();
  const test::AnswerAtEnd answerAtEnd(share);
  ::mkdir((share.source() + "/data").c_str(), 0755);
  const std::string source = share.source() + "/data/Devices.DBS";
  test::WriteBytes(source, test::Concat({Device(1, "One"), Device(2, "Two")}));
  gDatabasePath = share.path() + "/data";
  gIsMasterServer = false;
  const std::chrono::milliseconds bound(1000);
  FolderLookLimit() = bound;

  int partner = -1;
  std::vector<std::string> deleted;
  auto note = [&](const std::string& id) {
    deleted.push_back(id);
    if (c.when == HungDeviceDeletion::kBetweenRecords || c.when == HungDeviceDeletion::kBetweenRecordsKnown)
      share.Hang();
    // A look that waits out its bound: the share is known not to answer.
    if (c.when == HungDeviceDeletion::kBetweenRecordsKnown) {
      EXPECT_FALSE(FolderGatedOr(gDatabasePath, false, [path = gDatabasePath] { return files::IsDirectory(path); }));
    }
  };
  if (c.when == HungDeviceDeletion::kBeforeTheOpen) share.Hang();
  if (c.when == HungDeviceDeletion::kAtTheLock) {
    // The partner's lock on record 1 of the file behind the share: the
    // deletion's own lock, which goes to the share, waits for it.
    partner = ::open(source.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(partner, 0);
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_len = kRec;
    ASSERT_EQ(::fcntl(partner, F_OFD_SETLK, &fl), 0);
    runtime().post([&] {
      share.Hang();
      ::close(partner);
    });
  }
  const test::Rescue rescue(share);
  const auto began = std::chrono::steady_clock::now();
  EXPECT_FALSE(DeleteDevices({"1", "2"}, note));
  const auto took = test::WaitedSince(share, began);
  test::ExpectAnsweredInTime(share, took, bound);
  test::ExpectNotAnsweringMessage(sim.messages);
  // What was deleted before is told, and what became of the others.
  const std::string prompt = sim.messages.empty() ? std::string() : sim.messages[0].prompt;
  const size_t told = prompt.find(" The deletion");
  std::string expected = c.told;
  if (const size_t at = expected.find("<file>"); at != std::string::npos)
    expected.replace(at, 6, gDatabasePath + "/Devices.DBS");
  EXPECT_EQ(told == std::string::npos ? std::string() : prompt.substr(told), expected) << prompt;
  EXPECT_EQ(prompt.find("may still be"), std::string::npos) << prompt;
  share.Answer();
  const Bytes file = test::ReadBytes(source);
  ASSERT_EQ(file.size(), 2 * kRec);
  EXPECT_EQ(std::string({static_cast<char>(file[186]), static_cast<char>(file[kRec + 186])}), c.marks);
  EXPECT_EQ(deleted.size(), static_cast<size_t>(c.marks[0] == 'Y'));
}

INSTANTIATE_TEST_SUITE_P(
    Hangs, DeviceDeletionOnAHungShare,
    ::testing::Values(
        HungDeviceDeletion{"BeforeTheOpen", HungDeviceDeletion::kBeforeTheOpen, "NN", ""},
        HungDeviceDeletion{"AtTheLock", HungDeviceDeletion::kAtTheLock, "NN", ""},
        HungDeviceDeletion{"BetweenRecords", HungDeviceDeletion::kBetweenRecords, "YN",
                           " The deletion stopped after 1 of 2 devices, deleted in <file>; the others were not "
                           "deleted."},
        HungDeviceDeletion{"BetweenRecordsKnownNotToAnswer", HungDeviceDeletion::kBetweenRecordsKnown, "YN",
                           " The deletion stopped after 1 of 2 devices, deleted in <file>; the others were not "
                           "deleted."}),
    [](const ::testing::TestParamInfo<HungDeviceDeletion>& info) { return info.param.name; });

// A standby deletes devices in the master's data folder (its data folder in
// use) while the master has fallen silent; the supervision's tick that takes
// over comes after the first record. From the change on nothing more is
// deleted, neither in the former master's folder nor in this server's own
// (its data folder now); the message says how far it got and where.
class DeletionAcrossATakeOver : public test::ConsoleTest {};

TEST_F(DeletionAcrossATakeOver, StopsBetweenRecordsAndSaysWhereItDeleted) {
  BeStandby(1);
  lc.SetMasterActivity();
  const Bytes devices = test::Concat({Device(1, "One"), Device(2, "Two"), Device(3, "Three")});
  test::WriteBytes(data.file("Devices.DBS"), devices);
  test::WriteBytes(partner.file("Devices.DBS"), devices);
  std::vector<std::string> deleted;
  EXPECT_FALSE(DeleteDevices({"1", "2", "3"}, [&](const std::string& id) {
    deleted.push_back(id);
    if (deleted.size() != 1) return;
    sim.advance(std::chrono::seconds(61));
    lc.SystemStatusTick();  // the master silent past the bound: the take-over
  }));
  ASSERT_TRUE(gIsMasterServer) << "the supervision did not take over";
  EXPECT_EQ(deleted, std::vector<std::string>{"1"});
  const Bytes former = test::ReadBytes(data.file("Devices.DBS")), own = test::ReadBytes(partner.file("Devices.DBS"));
  ASSERT_EQ(former.size(), 3 * kRec);
  ASSERT_EQ(own.size(), 3 * kRec);
  EXPECT_EQ(std::string({static_cast<char>(former[186]), static_cast<char>(former[kRec + 186]),
                         static_cast<char>(former[2 * kRec + 186])}),
            "YNN");
  EXPECT_EQ(own, devices);
  ASSERT_EQ(sim.messages.size(), 1u);
  const std::string& told = sim.messages[0].prompt;
  EXPECT_EQ(told.rfind("This server's role or its folders changed since the deletion began (it began as the standby", 0),
            0u)
      << told;
  EXPECT_NE(told.find(" The deletion stopped after 1 of 3 devices, deleted in " + data.file("Devices.DBS") +
                      "; the others were not deleted."),
            std::string::npos)
      << told;
}

TEST_F(DeviceTableTest, CollectSelectedDevicesRefusesWhatTheOperationCannotUse) {
  Fix group = Device(1, "Group");
  group.text(45, "Y", 1);
  Fix voice = Device(2, "Voice pager");
  voice.text(210, "4", 1).text(211, "5", 1);
  Fix idle = Device(3, "Idle");
  idle.text(105, "N", 1);
  Fix pager = Device(4, "Pager");
  pager.text(210, "4", 1).text(211, "1", 1);
  WriteDevices(test::Concat({group, voice, idle, pager}));
  ASSERT_TRUE(LoadDeviceTable().ok);
  std::vector<DeviceListRow> rows = DeviceListRows(0, false, {});
  ASSERT_EQ(rows.size(), 4u);
  struct Case {
    std::vector<size_t> selected;
    bool strict;
    bool ok;
    const char* message;
  };
  const Case cases[] = {
      {{0, 1, 3}, false, true, nullptr},
      {{3, 0}, true, false, "Device 0001 is a group device or requires user-recorded voice message. Device is not valid for this operation."},
      {{1}, true, false, "Device 0002 is a group device or requires user-recorded voice message. Device is not valid for this operation."},
      {{3, 2}, false, false, "Device 0003 is not active and is not valid for this operation."},
      {{}, false, false, "No devices were selected. Please select devices to access."},
  };
  for (const Case& c : cases) {
    std::vector<DeviceListRow> selected;
    for (size_t i : c.selected) selected.push_back(rows[i]);
    std::vector<std::string> out{"stale"};
    sim.messages.clear();
    EXPECT_EQ(CollectSelectedDevices(selected, c.strict, out), c.ok);
    if (c.ok) {
      EXPECT_EQ(out, (std::vector<std::string>{"0001", "0002", "0004"}));
      EXPECT_TRUE(sim.messages.empty());
    } else {
      EXPECT_TRUE(out.empty());
      ASSERT_EQ(sim.messages.size(), 1u);
      EXPECT_EQ(sim.messages[0].prompt, c.message);
      EXPECT_EQ(sim.messages[0].icon, kIconExclamation);
    }
  }
}

// The main window's reload: the status line, the list and the table.
class GetUsersTest : public DeviceTableTest {
 protected:
  void SetUp() override {
    DeviceTableTest::SetUp();
    gSecondaryPath = partner.path();
    gIsMasterServer = true;
    gMasterConfigured = true;
    gSystemSettings.ShowHelpMessage = false;
    gSystemSettings.ScheduledEventsFile = data.path() + "/System/PPM_Events.DBS";
    lc.hooks.endProgram = [] {};
    statusLine().show = [this](const std::string& t, bool error) { status.push_back({t, error}); };
    lc.hooks.populateDeviceList = [this] { ++populated; };
    lc.hooks.clearDeviceList = [this] { ++cleared; };
    lc.hooks.enableWindow = [this](bool on) { enabled.push_back(on); };
  }
  void TearDown() override {
    for (auto stop : {StopTickTimer, StopPortTimer, StopQueueTimer, StopScheduleTimer, StopNetworkAlertTimer,
                      StopSupervisionTimer})
      stop();
    DeviceTableTest::TearDown();
  }

  test::TempDir partner;
  ServerLifecycle lc;
  std::vector<std::pair<std::string, bool>> status;
  std::vector<bool> enabled;
  int populated = 0, cleared = 0;
};

TEST_F(GetUsersTest, ReloadReportsOnTheStatusLineAndAddsRowsOnlyWhenRecordsWereRead) {
  using S = std::vector<std::pair<std::string, bool>>;
  lc.GetUsers();
  EXPECT_EQ(status, (S{{"Database not found. Check Configure under Setup menu.", true}}));
  EXPECT_EQ(populated, 0);
  EXPECT_EQ(enabled, (std::vector<bool>{false, true}));

  status.clear();
  WriteDevices({});
  lc.GetUsers();
  EXPECT_EQ(status, (S{{"Reading Device Database ...", false}}));
  EXPECT_EQ(populated, 0);

  status.clear();
  WriteDevices(Device(1, "One"));
  lc.GetUsers();
  EXPECT_EQ(status, (S{{"Reading Device Database ...", false}, {"Select device to access...", false}}));
  EXPECT_EQ(populated, 1);
  EXPECT_EQ(cleared, 3);
}

TEST_F(GetUsersTest, LoadFillsTheTableOnceAndAnUnconfiguredServerHasOneBlankEntry) {
  files::MakeDirs(data.path() + "/System");
  WriteDevices(test::Concat({Device(1, "One"), Device(2, "Two")}));
  gDatabaseExists = true;
  lc.Load();
  ASSERT_EQ(gDeviceTable.size(), 9999u);
  EXPECT_EQ(gDeviceTable[1].DeviceID, "0002");
  EXPECT_EQ(populated, 1);
  // The menus again with the same data folder: no reload.
  lc.SetupMenusAndTray();
  EXPECT_EQ(populated, 1);
  lc.ExitApplication(true);

  gDatabaseExists = false;
  ServerLifecycle unconfigured;
  unconfigured.hooks.endProgram = [] {};
  unconfigured.Load();
  ASSERT_EQ(gDeviceTable.size(), 1u);
  EXPECT_EQ(gDeviceTable[0].DeviceID, "");
  unconfigured.ExitApplication(true);
}

}  // namespace
}  // namespace orv
