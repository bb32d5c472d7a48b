// The batch device programmer's logic: the records of a range as they reach
// the device file, the run's labels, its failures, and the checks of Program.
#include "directory/batch_programmer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>

#include "app/hanging_share.h"
#include "console/console_fixture.h"
#include "core/files.h"
#include "core/folder_probe.h"
#include "core/globals.h"
#include "core/message.h"
#include "core/server_state.h"
#include "core/vb.h"
#include "core/windows1252.h"
#include "records/record_fixtures.h"

namespace orv {
namespace {

using test::ReadBytes;
using test::WriteBytes;

// A pager on PC Card TX 1 with nothing else chosen, IDs 1..1.
BatchValues Pager() {
  BatchValues v;
  DevicePanelValues& p = v.panel;
  p.deviceTypeText = "Pager";
  p.receiverTypeText = "Alphanumeric";
  p.serviceText = "PC Card TX 1";
  p.baudText = "512";
  p.formatText = "POCSAG";
  p.modeText = "0";
  p.priorityText = "Source";
  p.repeatIndex = 0;
  p.capcode = "0000100";
  p.active = true;
  p.serviceEnabled = false;  // no service check needs a card
  return v;
}

class BatchProgrammerTest : public test::DataFolderTest {
 protected:
  std::string dbs() const { return data.file("Devices.DBS"); }
  DeviceRecord Record(int id) const {
    std::vector<uint8_t> all = ReadBytes(dbs());
    RecordBuffer b(DeviceRecord::kSize);
    const size_t at = static_cast<size_t>(id - 1) * DeviceRecord::kSize;
    if (all.size() >= at + DeviceRecord::kSize)
      std::copy(all.begin() + static_cast<long>(at), all.begin() + static_cast<long>(at + DeviceRecord::kSize),
                b.bytes().begin());
    return DeviceRecord::FromBytes(b);
  }
  bool Program(BatchValues& v) {
    BatchHooks h;
    h.setInfo = [this](const std::string& t) { infos.push_back(t); };
    h.setProgress = [this](int value, int maximum, bool visible) {
      lastProgress = value;
      lastMaximum = maximum;
      barVisible = visible;
    };
    h.enableWindow = [this](bool on) { windowEnabled = on; };
    return ProgramDevices(WriteScope::Server(), v, h);
  }
  std::vector<std::string> infos;
  int lastProgress = -1, lastMaximum = -1;
  bool barVisible = false, windowEnabled = false;
};

TEST_F(BatchProgrammerTest, CodesAdvanceAndTheNextRunContinues) {
  BatchValues v = Pager();
  v.from = "0010";
  v.to = "0012";
  v.capcodeIncrementOn = true;
  v.capcodeIncrement = "005";
  v.panel.extSubscriberID = "0000000042";
  ASSERT_TRUE(Program(v));
  EXPECT_EQ(Record(10).Capcode, "0000100");
  EXPECT_EQ(Record(11).Capcode, "0000105");
  EXPECT_EQ(Record(12).Capcode, "0000110");
  EXPECT_EQ(Record(12).PagerNo, "0012");
  EXPECT_EQ(v.panel.capcode, "0000115");
  EXPECT_EQ(v.panel.extSubscriberID, "0000000042");
  EXPECT_EQ(infos, (std::vector<std::string>{"Calculating...", "Programming...", "Programming...1/3",
                                             "Programming...2/3", "Programming...3/3", "Done !"}));
  EXPECT_FALSE(barVisible);
  EXPECT_TRUE(windowEnabled);

  // With the subscriber ID box enabled the subscriber ID advances and the
  // capcode typed stays in every record.
  v.panel.subscriberEnabled = true;
  v.panel.capcodeEnabled = false;
  v.panel.capcode = "0000777";
  v.panel.extSubscriberID = "1234567890";
  ASSERT_TRUE(Program(v));
  EXPECT_EQ(Record(10).ExtCapcode, "1234567890");
  EXPECT_EQ(Record(12).ExtCapcode, "1234567900");
  EXPECT_EQ(Record(12).Capcode, "0000777");
  EXPECT_EQ(v.panel.extSubscriberID, "1234567905");
  EXPECT_EQ(v.panel.capcode, "0000777");
  EXPECT_EQ(Record(9).PagerNo, std::string(4, '\0'));
  EXPECT_EQ(Record(13).PagerNo, std::string(4, '\0'));
}

TEST_F(BatchProgrammerTest, SerialNumbers) {
  struct Case {
    std::string sn;
    bool increment;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"00123", true, {"123", "124", "125"}}, {"A12", false, {"A12", "A12", "A12"}},
      {"12AB", false, {"12", "12", "12"}},    {"", false, {"", "", ""}},
      {"0", true, {"0", "1", "2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sn);
    BatchValues v = Pager();
    v.from = "0001";
    v.to = "0003";
    v.panel.sn = c.sn;
    v.snIncrementOn = c.increment;
    v.snIncrement = "1";
    ASSERT_TRUE(Program(v));
    for (int i = 0; i < 3; ++i) EXPECT_EQ(vb::Trim(Record(i + 1).SN), c.expected[static_cast<size_t>(i)]) << i;
  }
  EXPECT_EQ(SerialNumberForIncrement("00123"), "123");
  EXPECT_EQ(SerialNumberForIncrement("12AB"), "0");
  EXPECT_EQ(SerialNumberForIncrement(""), "0");
}

TEST_F(BatchProgrammerTest, ARangeReplacesWholeRecords) {
  DeviceRecord old;
  old.PagerNo = "0002";
  old.IsGroup = "Y";
  old.GroupNo = "07";
  old.ActivityCount = "004711";
  old.SupervisionRequestTime = 45000.5;
  old.TestMode = true;
  std::vector<uint8_t> file(DeviceRecord::kSize * 3, 0);
  RecordBuffer ob = old.ToBytes();
  std::copy(ob.bytes().begin(), ob.bytes().end(), file.begin() + DeviceRecord::kSize);
  file[2 * DeviceRecord::kSize] = 'X';  // record 3, outside the range
  WriteBytes(dbs(), file);

  BatchValues v = Pager();
  v.from = v.to = "0002";
  v.panel.deviceTypeText = "Dry-Contact Closure";
  v.panel.action = 1;
  v.panel.activityMinutes = "2";
  v.panel.activitySeconds = "30";
  v.panel.description = "  Door 2 ";
  ASSERT_TRUE(Program(v));
  DeviceRecord d = Record(2);
  EXPECT_EQ(d.IsGroup, "N");
  EXPECT_EQ(d.GroupNo, "  ");
  EXPECT_EQ(d.ActivityCount, "000000");
  EXPECT_EQ(d.SupervisionRequestTime, 0.0);
  EXPECT_FALSE(d.TestMode);
  EXPECT_EQ(d.AlertParam2, 150);
  EXPECT_EQ(d.UserName, vb::FixedWidth("Door 2", 25));
  EXPECT_EQ(d.Deleted, "N");
  EXPECT_EQ(d.EmailSubject, std::string(30, ' '));
  EXPECT_EQ(ReadBytes(dbs())[2 * DeviceRecord::kSize], 'X');
  EXPECT_EQ(infos.back(), "Done !");
}

TEST_F(BatchProgrammerTest, TemplateFieldsOfEachDeviceType) {
  struct Case {
    const char* type;
    const char* receiver;
    std::function<void(DevicePanelValues&)> set;
    std::function<void(const DeviceRecord&)> check;
  };
  const std::vector<Case> cases = {
      {"Wireless Speaker", "Pre-Recorded",
       [](DevicePanelValues& p) {
         p.alertType = 2; p.alertLength = 3; p.alertLevel = 4; p.alertRepeat = 5; p.alertDelay = 6;
         p.speakerVoice = 12; p.speakerMessage = "  Fire  ";
       },
       [](const DeviceRecord& d) {
         EXPECT_EQ(d.ReceiverType, "2");
         EXPECT_EQ(d.AlertParam1 * 100000 + d.AlertParam2 * 10000 + d.AlertParam3 * 1000 + d.AlertParam4 * 100 +
                       d.AlertParam5 * 10,
                   234560);
         EXPECT_EQ(d.AlertParam6, 12);
         EXPECT_EQ(d.Message, vb::FixedWidth("Fire", 200));
       }},
      {"Wireless Speaker", "Tone / Bell", [](DevicePanelValues&) {},
       [](const DeviceRecord& d) { EXPECT_EQ(d.AlertParam6, 0); }},
      {"Alphanumeric Display", "Alphanumeric",
       [](DevicePanelValues& p) { p.displaySlot = 3; p.displayFont = 2; p.displayAlignment = 1; p.displayMessage = "Hi"; },
       [](const DeviceRecord& d) {
         EXPECT_EQ(d.AlertParam1, 3);
         EXPECT_EQ(d.AlertParam6, 2);
         EXPECT_EQ(d.DisplayAlignment, 1);
         EXPECT_EQ(vb::Trim(d.Message), "Hi");
       }},
      {"External Serial Device", "Alphanumeric", [](DevicePanelValues& p) { p.rtuAddress = "FFF"; p.sirenCommand = 2; },
       [](const DeviceRecord& d) {
         EXPECT_EQ(d.AlertParam1, 4095);
         EXPECT_EQ(d.AlertParam2, 2);
         EXPECT_EQ(d.Message, std::string(200, '\0'));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " / " + c.receiver);
    BatchValues v = Pager();
    v.panel.deviceTypeText = c.type;
    v.panel.receiverTypeText = c.receiver;
    v.panel.subject = "not for this type";
    c.set(v.panel);
    ASSERT_TRUE(Program(v));
    const DeviceRecord d = Record(1);
    EXPECT_EQ(d.EmailSubject, std::string(30, ' '));
    EXPECT_EQ(d.CustomizeAllowed, "N");
    EXPECT_EQ(d.Active, "Y");
    c.check(d);
  }
}

TEST_F(BatchProgrammerTest, AnUnreachableFileWritesNothingAndAdvancesNothing) {
  gDatabasePath = data.file("missing");
  BatchValues v = Pager();
  v.to = "0003";
  v.capcodeIncrementOn = true;
  ASSERT_FALSE(Program(v));
  ASSERT_EQ(sim.messages.size(), 1u);
  EXPECT_EQ(sim.messages[0].prompt, "Please confirm that the file " + PathInText(data.file("missing/Devices.DBS")) +
                                        " exists and that you have the appropriate access permissions.");
  EXPECT_EQ(sim.messages[0].icon, kIconCritical);
  EXPECT_EQ(v.panel.capcode, "0000100");
  EXPECT_TRUE(windowEnabled);
  EXPECT_NE(logText().find("ID29"), std::string::npos);
}

TEST_F(BatchProgrammerTest, ARecordLockedElsewhereStopsTheRunAfterTheRecordsBefore) {
  WriteBytes(dbs(), std::vector<uint8_t>(DeviceRecord::kSize * 5, 0));
  // Another open of the file holds record 3 (open-file-description locks
  // conflict between two opens, as with the partner server).
  int other = ::open(dbs().c_str(), O_RDWR);
  ASSERT_GE(other, 0);
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = 2 * static_cast<off_t>(DeviceRecord::kSize);
  fl.l_len = DeviceRecord::kSize;
  ASSERT_EQ(::fcntl(other, F_OFD_SETLK, &fl), 0);
  BatchValues v = Pager();
  v.to = "0005";
  v.capcodeIncrementOn = true;
  EXPECT_FALSE(Program(v));
  ::close(other);
  EXPECT_EQ(Record(1).PagerNo, "0001");
  EXPECT_EQ(Record(2).PagerNo, "0002");
  EXPECT_EQ(Record(3).PagerNo, std::string(4, '\0'));
  EXPECT_EQ(Record(5).PagerNo, std::string(4, '\0'));
  ASSERT_EQ(sim.messages.size(), 1u);
  EXPECT_EQ(sim.messages[0].prompt, "Error updating device record.");
  // The run is over: its line and its bar go once it got that far.
  ASSERT_GE(infos.size(), 2u);
  EXPECT_EQ(infos[infos.size() - 2], "Programming...2/5");
  EXPECT_EQ(infos.back(), "");
  EXPECT_FALSE(barVisible);
  EXPECT_EQ(v.panel.capcode, "0000100");
  EXPECT_TRUE(windowEnabled);
}

// A standby's device file lies in the master's data folder, its share. A run
// while the share hangs is refused within the bound, saying that the folder
// does not answer, with nothing more written and the codes not advanced,
// and the window's thread makes no call into the share: whether the share
// stops answering before the run or after its first record.
// What it says of the records follows the refused touch: the open or the
// read of the next record, late or refused before it began, writes
// nothing, and the message says so (nothing that "may still be
// programmed"), naming the file the records before went into; only the
// write of a record that began and passed its bound may still be made, and
// is, once the share answers.
struct HungRun {
  const char* name;
  const char* hangAt;  // the run's label at which the share stops answering
  size_t written;      // the records written once the share answered
  bool known;          // the share is known not to answer before the next touch
  const char* told;    // what the message says after the folder's text (<file>: the device file)
  const char* call = nullptr;  // else the share hangs at this call of the peer's, the count-th
  int count = 0;
};

void PrintTo(const HungRun& c, std::ostream* os) { *os << c.name; }

class BatchProgrammerOnAHungShare : public BatchProgrammerTest, public ::testing::WithParamInterface<HungRun> {
 protected:
  void TearDown() override {
    ResetServerState();
    BatchProgrammerTest::TearDown();
  }
};

TEST_P(BatchProgrammerOnAHungShare, IsRefusedWithinTheBoundAndWritesNothingMore) {
  const HungRun& c = GetParam();
  test::HangingShare share;
  if (!share.ok()) GTEST_SKIP() << share.why();
  const test::AnswerAtEnd answerAtEnd(share);
  ::mkdir((share.source() + "/data").c_str(), 0755);
  const std::string source = share.source() + "/data/Devices.DBS";
  const std::vector<uint8_t> blank(DeviceRecord::kSize * 3, 0);
  WriteBytes(source, blank);
  gDatabasePath = share.path() + "/data";
  gIsMasterServer = false;
  const std::chrono::milliseconds bound(1000);
  FolderLookLimit() = bound;

  BatchValues v = Pager();
  v.to = "0003";
  v.capcodeIncrementOn = true;
  BatchHooks h;
  h.setInfo = [&](const std::string& t) {
    infos.push_back(t);
    if (t != c.hangAt) return;
    share.Hang();
    // A look that waits out its bound: the share is known not to answer.
    if (c.known) {
      EXPECT_FALSE(FolderGatedOr(gDatabasePath, false, [path = gDatabasePath] { return files::IsDirectory(path); }));
    }
  };
  h.enableWindow = [this](bool on) { windowEnabled = on; };
  if (c.call) share.HangAt(c.call, c.count);
  const test::Rescue rescue(share);
  const auto began = std::chrono::steady_clock::now();
  EXPECT_FALSE(ProgramDevices(WriteScope::Server(), v, h));
  const auto took = test::WaitedSince(share, began);
  test::ExpectAnsweredInTime(share, took, bound);
  test::ExpectNotAnsweringMessage(sim.messages);
  // What was written before is told, and what became of the others.
  const std::string prompt = sim.messages.empty() ? std::string() : sim.messages[0].prompt;
  const size_t told = prompt.find(" Programming stopped");
  std::string expected = c.told;
  if (const size_t at = expected.find("<file>"); at != std::string::npos)
    expected.replace(at, 6, gDatabasePath + "/Devices.DBS");
  EXPECT_EQ(told == std::string::npos ? std::string() : prompt.substr(told), expected) << prompt;
  EXPECT_EQ(v.panel.capcode, "0000100");
  EXPECT_TRUE(windowEnabled);
  share.Answer();
  // What a write that began makes once the share answers is there then.
  ASSERT_TRUE(test::NoDescriptorOnceAnswered(share));
  const std::vector<uint8_t> file = ReadBytes(source);
  ASSERT_EQ(file.size(), blank.size());
  for (size_t r = 0; r < 3; ++r)
    EXPECT_EQ(file[r * DeviceRecord::kSize] != 0, r < c.written) << "record " << r + 1;
}

INSTANTIATE_TEST_SUITE_P(Hangs, BatchProgrammerOnAHungShare,
                         ::testing::Values(HungRun{"BeforeTheRun", "Calculating...", 0, false, ""},
                                           HungRun{"AfterTheFirstRecord", "Programming...1/3", 1, false,
                                                   " Programming stopped after 1 of 3 devices, programmed in <file>; "
                                                   "the others were not programmed."},
                                           HungRun{"AfterTheFirstRecordKnownNotToAnswer", "Programming...1/3", 1, true,
                                                   " Programming stopped after 1 of 3 devices, programmed in <file>; "
                                                   "the others were not programmed."},
                                           HungRun{"AtTheSecondRecordsRead", "", 1, false,
                                                   " Programming stopped after 1 of 3 devices, programmed in <file>; "
                                                   "the others were not programmed.",
                                                   "read", 2},
                                           HungRun{"AtTheSecondRecordsWrite", "", 2, false,
                                                   " Programming stopped after 1 of 3 devices, programmed in <file>: "
                                                   "the device under way may still be programmed when the folder "
                                                   "answers; the ones after it were not.",
                                                   "write", 2}),
                         [](const ::testing::TestParamInfo<HungRun>& info) { return info.param.name; });

// A standby programs devices into the master's data folder (its data
// folder in use) while the master has fallen silent; the supervision's tick
// that takes over comes between two records (it runs in the run's yield
// after a record). From the change on the run writes nothing, neither into
// the former master's folder nor into this server's own (its data folder
// now), stops and says how far it got and where those went, and logs it.
class BatchRunAcrossATakeOver : public test::ConsoleTest {
 protected:
  static std::string NameOf(const std::string& file, int id) {
    const std::vector<uint8_t> all = ReadBytes(file);
    const size_t at = static_cast<size_t>(id - 1) * DeviceRecord::kSize;
    return all.size() >= at + 4 ? std::string(all.begin() + static_cast<long>(at),
                                              all.begin() + static_cast<long>(at + 4))
                                : std::string();
  }
};

TEST_F(BatchRunAcrossATakeOver, StopsBetweenRecordsAndSaysWhereItWrote) {
  BeStandby(1);
  lc.SetMasterActivity();
  test::WriteText(partner.file("Devices.DBS"), "");
  BatchValues v = Pager();
  v.to = "0006";
  BatchHooks h;
  h.setInfo = [&](const std::string& t) {
    if (t != "Programming...3/6") return;
    sim.advance(std::chrono::seconds(61));
    lc.SystemStatusTick();  // the master silent past the bound: the take-over
  };
  EXPECT_FALSE(ProgramDevices(WriteScope::Server(), v, h));
  ASSERT_TRUE(gIsMasterServer) << "the supervision did not take over";
  const std::string former = data.file("Devices.DBS");
  for (int id = 1; id <= 6; ++id) {
    EXPECT_EQ(NameOf(former, id), id <= 3 ? vb::ZeroPad(id, 4) : std::string()) << "device " << id;
    EXPECT_EQ(NameOf(partner.file("Devices.DBS"), id), "") << "device " << id;
  }
  ASSERT_EQ(sim.messages.size(), 1u);
  const std::string& told = sim.messages[0].prompt;
  EXPECT_EQ(told.rfind("This server's role or its folders changed since Programming began (it began as the standby, "
                       "data folder " + data.path(), 0),
            0u)
      << told;
  EXPECT_NE(told.find("now this server is the master, data folder " + partner.path()), std::string::npos) << told;
  EXPECT_NE(told.find(" Programming stopped after 3 of 6 devices, programmed in " + former +
                      "; the others were not programmed."),
            std::string::npos)
      << told;
  EXPECT_NE(test::ReadText(programDir.file(gAppName + ".log")).find("Programming began"), std::string::npos);
}

TEST_F(BatchProgrammerTest, ChecksInTheirOrder) {
  struct Case {
    const char* what;
    std::function<void(BatchValues&)> set;
    std::string message;  // empty: every check passes
    std::string focus;
  };
  const std::string badID = "Device ID is not valid. Please confirm Device ID.";
  const std::vector<Case> cases = {
      {"From 0", [](BatchValues& v) { v.from = "0000"; }, badID, "txtDeviceIDFrom"},
      {"To blank", [](BatchValues& v) { v.to = " "; }, badID, "txtDeviceIDTo"},
      {"From above To", [](BatchValues& v) { v.from = "0005"; v.to = "0003"; },
       "To Device ID can not be smaller than From Device ID. Please confirm Device ID.", "txtDeviceIDTo"},
      {"code 0", [](BatchValues& v) { v.panel.capcode = "0000000"; },
       "Device Code is not valid. Please confirm Device Code.", "txtCapcode"},
      {"user recorded voice pager in a group",
       [](BatchValues& v) { v.panel.receiverTypeText = "Voice (User Recorded)"; v.panel.memberIndex[2] = 1; },
       "Device with user recorded voice pager type can not be a member in a group.", "cmbMemberGroup2"},
      {"last capcode over the limit",
       [](BatchValues& v) { v.panel.capcode = "9999990"; v.to = "0003"; v.capcodeIncrementOn = true; v.capcodeIncrement = "5"; },
       "First device capcode can not be larger than 9999989.", "txtCapcode"},
      {"last capcode within", [](BatchValues& v) { v.panel.capcode = "9999990"; v.to = "0002"; v.capcodeIncrementOn = true; v.capcodeIncrement = "5"; },
       "", ""},
      {"subscriber limit only",
       [](BatchValues& v) {
         v.panel.capcode = "9999990"; v.panel.capcodeEnabled = false; v.panel.subscriberEnabled = true;
         v.panel.extSubscriberID = "9999999999"; v.to = "0003"; v.capcodeIncrementOn = true; v.capcodeIncrement = "5";
       },
       "First device subscriber ID can not be larger than 9999999989.", "txtExtSubscriberID"},
      {"S/N increment, not numeric", [](BatchValues& v) { v.panel.sn = "A1"; v.snIncrementOn = true; },
       "Serial number automated increment requires a numeric serial number.", "txtSN"},
      {"S/N increment over the supervised limit",
       [](BatchValues& v) { v.panel.supervised = true; v.panel.sn = "99999990"; v.to = "0003"; v.snIncrementOn = true; v.snIncrement = "5"; },
       "First device serial number can not be larger than 99999989.", "txtSN"},
      {"S/N increment without supervision",
       [](BatchValues& v) { v.panel.sn = "99999990"; v.to = "0003"; v.snIncrementOn = true; v.snIncrement = "5"; }, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BatchValues v = Pager();
    c.set(v);
    std::vector<SaveCheck> asked;
    auto focus = RunProgramChecks(v, [&](const SaveCheck& s) {
      asked.push_back(s);
      return kMsgOk;
    });
    if (c.message.empty()) {
      EXPECT_FALSE(focus.has_value());
      EXPECT_TRUE(asked.empty());
      continue;
    }
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].message, c.message);
    EXPECT_EQ(asked[0].icon, kIconExclamation);
    EXPECT_EQ(focus.value_or(""), c.focus);
  }
}

TEST_F(BatchProgrammerTest, CodeBoxesArePaddedBeforeTheLastChecksAndClearResets) {
  BatchValues v = Pager();
  v.panel.capcode = "42";
  v.panel.subscriberEnabled = true;
  v.panel.extSubscriberID = "7";
  v.panel.sn = "A1";
  v.snIncrementOn = true;
  EXPECT_TRUE(RunProgramChecks(v, [](const SaveCheck&) { return kMsgOk; }).has_value());
  EXPECT_EQ(v.panel.capcode, "0000042");
  EXPECT_EQ(v.panel.extSubscriberID, "0000000007");

  SaveCheck q = OverwriteQuestion();
  EXPECT_EQ(q.message,
            "If some devices already exist, these devices information will be overwritten.\r\nAre you sure you want "
            "to continue ?");
  EXPECT_EQ(q.defaultButton, kMsgYes);

  v.panel.description = "x";
  v.panel.capcodeEnabled = false;
  ClearBatchFields(v);
  EXPECT_EQ(v.from + v.to + v.panel.capcode + v.capcodeIncrement + v.panel.extSubscriberID,
            "000100010000001001" "0000000000");
  EXPECT_EQ(v.panel.description + v.panel.sn, "");
  EXPECT_EQ(v.panel.deviceTypeText, "Pager");
}

}  // namespace
}  // namespace orv
