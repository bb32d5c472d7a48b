#include "core/settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string_view>

#include "core/files.h"
#include "core/globals.h"
#include "core/installation.h"
#include "core/registry.h"
#include "core/vb.h"
#include "support/test_support.h"

namespace orv {
namespace {

// Byte fixtures written straight from the record layout (8194 bytes,
// little-endian, blank-padded text, 16-bit Booleans -1/0, OLE dates).
struct Bytes {
  std::vector<uint8_t> b = std::vector<uint8_t>(8194, 0);
  void i16(size_t o, int16_t v) {
    b[o] = uint8_t(v & 0xFF);
    b[o + 1] = uint8_t((uint16_t(v) >> 8) & 0xFF);
  }
  void i32(size_t o, int32_t v) {
    for (int i = 0; i < 4; ++i) b[o + i] = uint8_t((uint32_t(v) >> (8 * i)) & 0xFF);
  }
  void f64(size_t o, double d) {
    uint64_t u;
    std::memcpy(&u, &d, 8);
    for (int i = 0; i < 8; ++i) b[o + i] = uint8_t((u >> (8 * i)) & 0xFF);
  }
  void text(size_t o, size_t w, const std::string& s) {
    for (size_t i = 0; i < w; ++i) b[o + i] = i < s.size() ? uint8_t(s[i]) : uint8_t(' ');
  }
};

// The default record of a new installation whose program folder is `folder`,
// on a 15360 x 11520 twip screen.
Bytes DefaultRecord(const std::string& folder) {
  Bytes x;
  x.i16(0, -1);
  x.text(2, 250, folder);
  x.text(252, 250, "");
  x.i16(502, 0);
  x.i16(504, 15);
  x.i16(506, 5);
  x.i16(508, -1);
  x.i16(510, -1);
  x.i16(512, -1);
  x.i16(514, 0);
  x.i16(516, 0);
  x.i32(518, 9408399);
  x.i32(522, 16777215);
  x.i16(526, -1);
  x.i16(528, 0);
  x.i16(530, 5);
  x.i16(532, 0);
  x.i16(534, 0);
  x.i16(536, 6);
  x.i16(538, 3);
  x.i16(540, 30);
  x.i32(542, 30);
  x.i16(546, 1);
  x.i32(548, 30);
  x.i16(552, 5);
  x.i16(554, 0);
  x.text(556, 250, "");
  x.i16(806, 5);
  x.i32(808, 0);
  x.i16(812, 0);
  x.b[814] = 2;
  x.b[815] = 0;
  x.f64(816, 0.0);
  x.f64(824, 1.0 / 1440.0);
  x.i16(832, 5);
  x.i32(834, 400);
  x.i32(838, 600);
  x.i16(842, 0);
  x.i32(844, 1000);
  x.i32(848, 9520);
  x.i32(852, 1000);
  x.i32(856, 13360);
  x.i16(860, 0);
  x.i32(862, 2000);
  x.i32(866, 8520);
  x.i32(870, 2000);
  x.i32(874, 12360);
  x.i32(878, 5964);
  x.text(882, 100, "");
  x.i32(982, 0);
  x.i16(986, 0);
  x.i16(988, 180);
  x.text(990, 250, "");
  x.text(1240, 250, folder + "/System/PPM_Events.DBS");
  x.i16(1490, 0);
  x.i32(1492, 0);
  x.i16(1496, 60);
  x.text(1498, 50, "");
  x.text(1548, 100, "");
  x.i16(1648, 0);
  x.text(1650, 50, "");
  x.i16(1700, 0);
  x.b[1702] = 1;
  x.i16(1703, -1);
  x.text(1705, 25, "");
  x.text(1730, 50, "");
  x.b[1780] = 1;
  x.i16(1781, 0);
  x.i16(1783, 0);
  x.i16(1785, 1);
  x.i16(1787, 9999);
  x.text(1789, 250, "");
  x.i16(2039, -1);
  x.i16(2041, 0);
  x.i16(2043, -3);
  x.i16(2045, 0);
  return x;  // 2047..8193 (Spare) stay zero
}

class SettingsTest : public test::RuntimeTest {
 protected:
  void SetUp() override {
    RuntimeTest::SetUp();
    gIsMasterServer = false;
  }
  std::string cfg() const { return programDir.file("Server Settings.cfg"); }
  std::string log() const { return test::ReadText(programDir.file("Orvanta-Server.log")); }
  void writeRegistry(const std::string& lines) {
    test::WriteText(programDir.file("Orvanta-Server.ini"), "[Registry]\n" + lines);
  }
};

void ExpectSameBytes(const std::vector<uint8_t>& got, const std::vector<uint8_t>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    if (got[i] != want[i]) {
      ADD_FAILURE() << "first difference at offset " << i << ": " << int(got[i]) << " instead of " << int(want[i]);
      return;
    }
  }
}

TEST_F(SettingsTest, NewInstallationWritesTheDefaultRecordByteForByte) {
  ASSERT_TRUE(LoadSystemSettings());
  auto bytes = test::ReadBytes(cfg());
  ExpectSameBytes(bytes, DefaultRecord(programDir.path()).b);

  // The fields after the single Byte at 1702 are where a careless layout
  // shifts; pin a few of them to the literal bytes.
  ASSERT_EQ(bytes.size(), 8194u);
  EXPECT_EQ(bytes[1702], 1);
  EXPECT_EQ(bytes[1703], 0xFF);  // ShowHelpMessage True
  EXPECT_EQ(bytes[1704], 0xFF);
  EXPECT_EQ(bytes[1705], ' ');   // ReservedText1
  EXPECT_EQ(bytes[1780], 1);     // ForwardType
  EXPECT_EQ(bytes[1785], 0x01);  // DeviceIDFrom 1
  EXPECT_EQ(bytes[1787], 0x0F);  // DeviceIDTo 9999 = 0x270F
  EXPECT_EQ(bytes[1788], 0x27);
  EXPECT_EQ(bytes[2039], 0xFF);  // AudioAlertRepeat True
  EXPECT_EQ(bytes[2043], 0xFD);  // TTSVoiceSpeed -3
  EXPECT_EQ(bytes[2044], 0xFF);
  EXPECT_EQ(bytes[2047], 0);     // Spare never set
  EXPECT_EQ(bytes[8193], 0);

  EXPECT_TRUE(gSystemSettings.Valid);
  EXPECT_EQ(gDatabasePath, programDir.path());
  EXPECT_TRUE(gIsMasterServer);
  EXPECT_TRUE(gMasterConfigured);
  EXPECT_FALSE(gDatabaseExists);
  EXPECT_FALSE(AdminPasswordIsSet());
}

TEST_F(SettingsTest, ScreenSizeGivesTheWindowDefaults) {
  SetScreenSizeProvider([] { return ScreenTwips{19200, 14400}; });
  ASSERT_TRUE(LoadSystemSettings());
  EXPECT_EQ(gSystemSettings.SystemMonitorWidth, 17200);
  EXPECT_EQ(gSystemSettings.SystemMonitorHeight, 12400);
  EXPECT_EQ(gSystemSettings.ControlPanelWidth, 16200);
  EXPECT_EQ(gSystemSettings.ControlPanelHeight, 11400);
  EXPECT_EQ(gSystemSettings.ControlPanelSplitterLastY, 7980);
}

// Every field at its stated offset: a record of distinct values loads into the
// right fields and is written back unchanged, Spare included.
TEST_F(SettingsTest, EveryFieldReadsFromItsOffsetAndWritesBackUnchanged) {
  Bytes x = DefaultRecord("");
  x.text(2, 250, "/data/here  ");
  x.text(252, 250, "/partner");
  x.i16(504, 61);
  x.i16(508, 0);
  x.i32(518, 0x00112233);
  x.i16(530, 7);
  x.i32(542, 123456);
  x.text(556, 250, "call.wav");
  x.i32(808, 4321);
  x.b[814] = 2;
  x.b[815] = 0x41;
  x.f64(816, 0.3125);
  x.f64(824, 0.3125 + 1.0 / 1440);
  x.i32(878, 777);
  x.text(882, 100, "admin@example.org");
  x.i32(982, 55);
  x.i16(988, 99);
  x.text(1240, 250, "/data/here/System/PPM_Events.DBS");
  x.i32(1492, 1234);
  x.text(1498, 50, "FIRE");
  x.text(1548, 100, "boss@");
  x.text(1650, 50, "Ward 7");
  x.i16(1700, -1);
  x.b[1702] = 2;
  x.i16(1703, 0);
  x.b[1780] = 3;
  x.i16(1781, -1);
  x.i16(1783, -1);
  x.i16(1785, 100);
  x.i16(1787, 200);
  x.text(1789, 250, "alert.wav");
  x.i16(2039, 0);
  x.i16(2041, -1);
  x.i16(2043, 4);
  x.i16(2045, 9);
  for (size_t i = 2047; i < 8194; ++i) x.b[i] = uint8_t(i * 7);
  test::WriteBytes(cfg(), x.b);

  ASSERT_TRUE(LoadSystemSettings());
  const SystemSettings& s = gSystemSettings;
  EXPECT_EQ(s.Folder, "/data/here");
  EXPECT_EQ(s.RemoteFolder, "/partner");
  EXPECT_EQ(s.NetworkAlertMonitoringTime, 61);
  EXPECT_FALSE(s.Master);
  EXPECT_FALSE(gIsMasterServer);
  EXPECT_EQ(s.ImageBackcolor, 0x00112233);
  EXPECT_EQ(s.AutoSwitchTime, 7);
  EXPECT_EQ(s.VoiceMaxTime, 123456);
  EXPECT_EQ(s.CallSignFile, "call.wav");
  EXPECT_EQ(s.CallSignDevice, 4321);
  EXPECT_EQ(s.SupervisionDays, 0x41);
  EXPECT_DOUBLE_EQ(s.SupervisionStart, 0.3125);
  EXPECT_EQ(s.ControlPanelSplitterLastY, 777);
  EXPECT_EQ(s.AdminEmail, "admin@example.org");
  EXPECT_EQ(s.AdminDevice, 55);
  EXPECT_EQ(s.NoActivityTime, 99);
  EXPECT_EQ(s.EmailDeviceID, 1234);
  EXPECT_EQ(s.EmailKeywordFilter, "FIRE");
  EXPECT_EQ(s.EmailSenderFilter, "boss@");
  EXPECT_EQ(s.UserInfo, "Ward 7");
  EXPECT_TRUE(s.Append);
  EXPECT_EQ(s.AppendTo, 2);
  EXPECT_FALSE(s.ShowHelpMessage);
  EXPECT_EQ(s.ForwardType, 3);
  EXPECT_TRUE(s.EmailIncludeHeader);
  EXPECT_TRUE(s.RestrictVisualControlPanelModifications);
  EXPECT_EQ(s.DeviceIDFrom, 100);
  EXPECT_EQ(s.DeviceIDTo, 200);
  EXPECT_EQ(s.AudioAlertFile, "alert.wav");
  EXPECT_FALSE(s.AudioAlertRepeat);
  EXPECT_TRUE(s.EmailDeleteProcessed);
  EXPECT_EQ(s.TTSVoiceSpeed, 4);
  EXPECT_EQ(s.PrePageDelay, 9);
  EXPECT_EQ(gDatabasePath, "/data/here");
  EXPECT_EQ(gSecondaryPath, "/partner");

  // A valid file is not rewritten by the load; a save after one change
  // rewrites the whole record with only that field different.
  ExpectSameBytes(test::ReadBytes(cfg()), x.b);
  gSystemSettings.LastX = 0x01020304;
  ASSERT_TRUE(SaveSystemSettings());
  x.i32(834, 0x01020304);
  ExpectSameBytes(test::ReadBytes(cfg()), x.b);
}

TEST_F(SettingsTest, BooleanFieldsKeepTheirStoredValueThroughLoadAndSave) {
  // Round k puts stored[(i + k) % 4] into the i-th Boolean field, so that every
  // field is seen with every value; Valid only with the non-zero ones (0 would
  // reset the record).
  const int16_t stored[] = {1, -1, 0, 255};
  std::vector<const RecordFieldInfo*> flags;
  for (const RecordFieldInfo& f : SystemSettings::Layout())
    if (std::string_view(f.kind) == "Bool") flags.push_back(&f);
  ASSERT_EQ(flags.size(), 22u);
  for (int k = 0; k < 4; ++k) {
    SCOPED_TRACE(k);
    Bytes x = DefaultRecord(programDir.path());
    for (size_t i = 0; i < flags.size(); ++i) {
      int16_t v = stored[(i + size_t(k)) % 4];
      if (std::string_view(flags[i]->name) == "Valid" && v == 0) v = 255;
      x.i16(flags[i]->offset, v);
    }
    test::WriteBytes(cfg(), x.b);
    ASSERT_TRUE(LoadSystemSettings());
    EXPECT_EQ(gIsMasterServer, bool(gSystemSettings.Master));
    // Any non-zero value reads as True.
    const std::pair<bool, size_t> read[] = {{gSystemSettings.Master, 508},
                                            {gSystemSettings.UseRemoteFolder, 532},
                                            {gSystemSettings.Append, 1700},
                                            {gSystemSettings.ShowHelpMessage, 1703},
                                            {gSystemSettings.EmailDeleteProcessed, 2041}};
    for (auto [truth, offset] : read) EXPECT_EQ(truth, x.b[offset] != 0 || x.b[offset + 1] != 0) << offset;
    ASSERT_TRUE(SaveSystemSettings());
    ExpectSameBytes(test::ReadBytes(cfg()), x.b);
  }

  // What the program sets is written as -1 or 0, whatever the field held.
  Bytes x = DefaultRecord(programDir.path());
  x.i16(508, 1);    // Master
  x.i16(510, 255);  // UsePriorities
  x.i16(514, 1);    // MonitorStartup
  test::WriteBytes(cfg(), x.b);
  ASSERT_TRUE(LoadSystemSettings());
  EXPECT_TRUE(gSystemSettings.Master);
  EXPECT_TRUE(gSystemSettings.UsePriorities);
  gSystemSettings.Master = true;
  gSystemSettings.UsePriorities = false;
  ASSERT_TRUE(SaveSystemSettings());
  x.i16(508, -1);
  x.i16(510, 0);
  ExpectSameBytes(test::ReadBytes(cfg()), x.b);
}

TEST_F(SettingsTest, ZeroDeviceRangeLoadsAsWholeRange) {
  Bytes x = DefaultRecord(programDir.path());
  x.i16(1785, 0);
  x.i16(1787, 0);
  test::WriteBytes(cfg(), x.b);
  ASSERT_TRUE(LoadSystemSettings());
  EXPECT_EQ(gSystemSettings.DeviceIDFrom, 1);
  EXPECT_EQ(gSystemSettings.DeviceIDTo, 9999);
  // In memory only: the file changes with the next save.
  EXPECT_EQ(test::ReadBytes(cfg())[1785], 0);
}

// A short file reads its missing bytes as zero: an empty one starts over from
// the defaults, one cut later keeps what it holds (and is reported below).
TEST_F(SettingsTest, TruncatedFiles) {
  struct Case {
    size_t length;
    bool resetToDefaults;
  };
  for (Case c : {Case{0, true}, Case{600, false}, Case{1704, false}, Case{8193, false}}) {
    SCOPED_TRACE(c.length);
    SetUp();
    Bytes full = DefaultRecord("/elsewhere");
    full.i16(504, 42);
    std::vector<uint8_t> cut(full.b.begin(), full.b.begin() + c.length);
    test::WriteBytes(cfg(), cut);

    ASSERT_TRUE(LoadSystemSettings());
    if (c.resetToDefaults) {
      EXPECT_EQ(gSystemSettings.Folder, programDir.path());
      ExpectSameBytes(test::ReadBytes(cfg()), DefaultRecord(programDir.path()).b);
      continue;
    }
    EXPECT_TRUE(gSystemSettings.Valid);
    EXPECT_EQ(gSystemSettings.NetworkAlertMonitoringTime, 42);
    EXPECT_EQ(gDatabasePath, "/elsewhere");
    EXPECT_EQ(gSystemSettings.DeviceIDFrom, 1);
    EXPECT_EQ(gSystemSettings.DeviceIDTo, 9999);
    if (c.length < 1240) {
      EXPECT_EQ(gSystemSettings.ScheduledEventsFile, "");  // zero bytes are no text
    }
    if (c.length == 1704) {
      EXPECT_TRUE(gSystemSettings.ShowHelpMessage);  // half a Boolean is still non-zero
    }
    EXPECT_EQ(test::ReadBytes(cfg()).size(), c.length);                        // not rewritten by the load
    ASSERT_TRUE(SaveSystemSettings());
    EXPECT_EQ(test::ReadBytes(cfg()).size(), 8194u);
  }
}

// A settings file of another length than a record's is reported as damaged
// (log, standard error, message naming the file and both lengths) and left as
// it is; the server runs with what could be read, and never as a master that
// the file did not say: a cut standby stays a standby.
TEST_F(SettingsTest, DamagedFileIsReportedAndLeftAsItIs) {
  struct Case {
    std::string name;
    std::vector<uint8_t> bytes;
    bool master;
  };
  Bytes master = DefaultRecord("/elsewhere");
  Bytes standby = DefaultRecord("/elsewhere");
  standby.i16(508, 0);
  std::vector<uint8_t> garbage(5000);
  for (size_t i = 0; i < garbage.size(); ++i) garbage[i] = static_cast<uint8_t>(i * 7919 % 251);
  garbage[0] = garbage[1] = 0;  // not valid: defaults, but not the master role
  std::vector<uint8_t> longer = master.b;
  longer.resize(9000, 'x');
  std::vector<Case> cases = {
      {"cut to 100 bytes", {master.b.begin(), master.b.begin() + 100}, false},  // before the master flag
      {"cut standby", {standby.b.begin(), standby.b.begin() + 4000}, false},
      {"cut master", {master.b.begin(), master.b.begin() + 8000}, true},
      {"one byte", {0xFF}, false},
      {"garbage, not valid", garbage, false},
      {"too long", longer, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    sim.messages.clear();
    test::WriteBytes(cfg(), c.bytes);
    testing::internal::CaptureStderr();
    ASSERT_TRUE(LoadSystemSettings());
    const std::string err = testing::internal::GetCapturedStderr();
    const std::string expected = "The settings file " + cfg() + " is damaged: it is " +
                                 std::to_string(c.bytes.size()) + " bytes long where 8194 bytes are expected.";
    EXPECT_NE(log().find(expected), std::string::npos) << log();
    EXPECT_NE(log().find("ID128"), std::string::npos);
    EXPECT_NE(err.find(expected), std::string::npos) << err;
    ASSERT_EQ(sim.messages.size(), 1u);
    EXPECT_EQ(sim.messages[0].prompt.find(expected), 0u) << sim.messages[0].prompt;
    EXPECT_NE(sim.messages[0].prompt.find("Please check the settings in Configure"), std::string::npos);
    EXPECT_EQ(gIsMasterServer, c.master);
    EXPECT_EQ(gMasterConfigured, c.master);
    EXPECT_EQ(test::ReadBytes(cfg()), c.bytes) << "left unchanged until saved";
    EXPECT_TRUE(SettingsFileDamaged());
  }
  ASSERT_TRUE(SaveSystemSettings());
  EXPECT_FALSE(SettingsFileDamaged());
  ASSERT_TRUE(LoadSystemSettings());
  EXPECT_FALSE(SettingsFileDamaged());
}

// A damaged settings file in a program folder named in letters beyond ASCII
// (UTF-8, as Linux names it), one of them beyond Windows-1252: the message
// names the folder by every letter of it (as its own bytes, since the code
// page cannot hold them all), the log and standard error keep the path's
// bytes.
TEST_F(SettingsTest, ADamagedFileIsNamedByItsLettersInTheMessage) {
  gProgramFolder = programDir.file("Programm-B\xC3\xBCro-\xE8\xB3\x87");
  ASSERT_TRUE(files::MakeDirs(gProgramFolder));
  const std::string path = gProgramFolder + "/Server Settings.cfg";
  test::WriteBytes(path, std::vector<uint8_t>(100, 0));
  testing::internal::CaptureStderr();
  ASSERT_TRUE(LoadSystemSettings());
  const std::string err = testing::internal::GetCapturedStderr();
  const std::string told = " is damaged: it is 100 bytes long where 8194 bytes are expected.";
  ASSERT_EQ(sim.messages.size(), 1u);
  const std::string shown = path;
  EXPECT_EQ(sim.messages[0].prompt.find("The settings file " + shown + told), 0u) << sim.messages[0].prompt;
  EXPECT_NE(test::ReadText(gProgramFolder + "/Orvanta-Server.log").find("The settings file " + path + told),
            std::string::npos);
  EXPECT_NE(err.find("The settings file " + path + told), std::string::npos) << err;
}

TEST_F(SettingsTest, ValidFalseResetsEveryFieldButKeepsSpare) {
  Bytes x;
  x.i16(0, 0);
  x.text(2, 250, "/old");
  x.i16(536, 77);
  x.i16(2043, 8);
  for (size_t i = 2047; i < 8194; ++i) x.b[i] = 0xAB;
  test::WriteBytes(cfg(), x.b);
  ASSERT_TRUE(LoadSystemSettings());
  Bytes want = DefaultRecord(programDir.path());
  for (size_t i = 2047; i < 8194; ++i) want.b[i] = 0xAB;
  ExpectSameBytes(test::ReadBytes(cfg()), want.b);
  EXPECT_EQ(gSystemSettings.DialoutRings, 6);
}

TEST_F(SettingsTest, DataFolderIsTrimmedAndDeviceFileFoundWithoutRegardToCase) {
  test::TempDir data;
  Bytes x = DefaultRecord(data.path() + "   ");
  test::WriteBytes(cfg(), x.b);
  ASSERT_TRUE(LoadSystemSettings());
  EXPECT_EQ(gDatabasePath, data.path());
  EXPECT_FALSE(gDatabaseExists);

  test::WriteText(data.file("devices.dbs"), "");
  ASSERT_TRUE(LoadSystemSettings());
  EXPECT_TRUE(gDatabaseExists);

  x.text(2, 250, "");
  test::WriteBytes(cfg(), x.b);
  ASSERT_TRUE(LoadSystemSettings());
  EXPECT_EQ(gDatabasePath, "");
  EXPECT_FALSE(gDatabaseExists);
}

TEST_F(SettingsTest, SaveLeavesNoTemporaryFileAndReplacesTheOldOne) {
  ASSERT_TRUE(LoadSystemSettings());
  gSystemSettings.AdminEmail = "ops@example.org";
  ASSERT_TRUE(SaveSystemSettings());
  std::vector<std::string> names = files::ListFiles(programDir.path());
  // The record of the mark its temporaries bear beside them.
  std::vector<std::string> allowed = {"Orvanta-Server.ini", "Server Settings.cfg", "UnsettledNamings.txt"};
  for (const auto& n : names) EXPECT_NE(std::find(allowed.begin(), allowed.end(), n), allowed.end()) << n;
  auto bytes = test::ReadBytes(cfg());
  EXPECT_EQ(std::string(bytes.begin() + 882, bytes.begin() + 897), "ops@example.org");
}

// A missing program folder: the save inside the load reports 76 with the
// folder message; the load itself goes on.
TEST_F(SettingsTest, MissingProgramFolderIsReportedBySaveAndLoadGoesOn) {
  gProgramFolder = programDir.file("gone");
  EXPECT_TRUE(LoadSystemSettings());
  ASSERT_EQ(sim.messages.size(), 1u);
  EXPECT_EQ(sim.messages[0].prompt, "Please confirm that the folder " + gProgramFolder +
                                        " exists and that you have the appropriate access permissions.");
  EXPECT_EQ(sim.messages[0].icon, 16);
  EXPECT_EQ(sim.messages[0].buttons, 0);
  EXPECT_TRUE(gSystemSettings.Valid);
  EXPECT_EQ(gDatabasePath, gProgramFolder);

  sim.messages.clear();
  EXPECT_FALSE(SaveSystemSettings());
  ASSERT_EQ(sim.messages.size(), 1u);
  EXPECT_EQ(sim.messages[0].icon, 16);
}

// A settings file that cannot be read or replaced (here a folder of that
// name, which stops root as well): error 75 with the folder message.
TEST_F(SettingsTest, UnreadableSettingsFileFailsTheLoadWithTheFolderMessage) {
  ASSERT_EQ(::mkdir(cfg().c_str(), 0755), 0);
  gDatabasePath = "before";
  EXPECT_FALSE(LoadSystemSettings());
  ASSERT_EQ(sim.messages.size(), 1u);
  EXPECT_EQ(sim.messages[0].prompt, "Please confirm that the folder " + programDir.path() +
                                        " exists and that you have the appropriate access permissions.");
  EXPECT_EQ(sim.messages[0].icon, 16);
  EXPECT_EQ(gDatabasePath, "before");  // later steps not done
  std::string l = log();
  EXPECT_NE(l.find("\"Generated by: ID128\""), std::string::npos) << l;
  EXPECT_NE(l.find("\"Err #:75 - "), std::string::npos) << l;

  sim.messages.clear();
  gSystemSettings.LastX = 5;
  EXPECT_FALSE(SaveSystemSettings());
  EXPECT_EQ(gSystemSettings.LastX, 5);
  ASSERT_EQ(sim.messages.size(), 1u);
  EXPECT_EQ(sim.messages[0].icon, 16);
  EXPECT_NE(log().find("\"Generated by: ID145\""), std::string::npos);
}

// A folder standing where the settings file goes: the new file cannot take
// its name, for root as for anyone.
TEST_F(SettingsTest, ASettingsFileThatCannotBeReplacedGivesTheFolderMessage) {
  ASSERT_TRUE(LoadSystemSettings());
  const std::string path = SettingsFilePath();
  ASSERT_EQ(::unlink(path.c_str()), 0);
  ASSERT_EQ(::mkdir(path.c_str(), 0755), 0);
  test::WriteText(path + "/in the way", "");
  EXPECT_FALSE(SaveSystemSettings());
  ASSERT_EQ(sim.messages.size(), 1u);
  EXPECT_EQ(sim.messages[0].prompt, "Please confirm that the folder " + programDir.path() +
                                        " exists and that you have the appropriate access permissions.");
  EXPECT_EQ(sim.messages[0].icon, 16);
  EXPECT_NE(log().find("\"Generated by: ID145\""), std::string::npos) << log();
  EXPECT_TRUE(std::filesystem::is_directory(path));
}

// Any error ends the load with its message, not only the file errors: here
// the window layer fails while the defaults ask for the screen size.
TEST_F(SettingsTest, AnyFailureOfTheLoadIsLoggedAndShown) {
  SetScreenSizeProvider([]() -> ScreenTwips { throw std::runtime_error("no screen"); });
  gDatabasePath = "before";
  EXPECT_FALSE(LoadSystemSettings());
  ASSERT_EQ(sim.messages.size(), 1u);
  EXPECT_EQ(sim.messages[0].prompt, "Error reading system settings.");
  EXPECT_EQ(sim.messages[0].icon, 48);
  EXPECT_EQ(gDatabasePath, "before");
  EXPECT_NE(log().find("\"Generated by: ID128\""), std::string::npos) << log();
  EXPECT_NE(log().find("\"Err #:51 - Internal error (no screen)\""), std::string::npos) << log();
  SetScreenSizeProvider(nullptr);
}

// ---- legacy import ----

TEST_F(SettingsTest, LegacyValuesAreImportedOnceOverTheDefaults) {
  test::TempDir data;
  test::WriteText(data.file("Devices.DBS"), "");
  writeRegistry("Config\\Folder=" + data.path() +
                "\n"
                "Config\\Master=0\n"
                "Config\\Network Alert MonitoringTime=60\n"
                "Config\\SupervisonDays=65\n"
                "Config\\SupervisionStart=7:30 AM\n"
                "Config\\ControlPanelHeight=10000\n"
                "Config\\System Monitor LastX=1234\n"
                "Config\\AutoSwitch=True\n"
                "Config\\UseRemoteFolder=-1\n"
                "Config\\DialoutRings=   \n"
                "Config\\AdminEmail=admin@example.org\n"
                "Config\\AppendTo=2\n"
                "Config\\ShowHelpMessage=False\n"
                "Email\\Active=1\n"
                "Email\\DeviceID=42\n"
                "Email\\KeywordFilter=URGENT\n"
                "Config\\InfoSec=099098097\n");
  ASSERT_TRUE(LoadSystemSettings());
  const SystemSettings& s = gSystemSettings;
  EXPECT_EQ(s.Folder, data.path());
  EXPECT_TRUE(gDatabaseExists);
  EXPECT_FALSE(s.Master);
  EXPECT_EQ(s.NetworkAlertMonitoringTime, 60);
  EXPECT_EQ(s.SupervisionDays, 65);
  EXPECT_DOUBLE_EQ(s.SupervisionStart, 7.5 / 24);
  EXPECT_DOUBLE_EQ(s.SupervisionEnd, 7.5 / 24 + 1.0 / 1440);
  EXPECT_EQ(s.ControlPanelHeight, 10000);
  EXPECT_EQ(s.ControlPanelSplitterLastY, 7000);
  EXPECT_EQ(s.SystemMonitorLastX, 1234);
  EXPECT_TRUE(s.AutoSwitch);
  EXPECT_TRUE(s.UseRemoteFolder);
  EXPECT_EQ(s.DialoutRings, 6);  // blank gives the default
  EXPECT_EQ(s.AdminEmail, "admin@example.org");
  EXPECT_EQ(s.AppendTo, 2);
  EXPECT_FALSE(s.ShowHelpMessage);
  EXPECT_TRUE(s.EmailActive);
  EXPECT_EQ(s.EmailDeviceID, 42);
  EXPECT_EQ(s.EmailKeywordFilter, "URGENT");
  EXPECT_TRUE(s.UsePriorities);  // missing: default
  EXPECT_EQ(s.ScheduledEventsFile, data.path() + "/System/PPM_Events.DBS");
  // The old encoded password is taken and replaced by its hash.
  EXPECT_TRUE(CheckAdminPassword("ABC"));
  EXPECT_FALSE(CheckAdminPassword("abd"));
  EXPECT_EQ(test::ReadText(programDir.file("Orvanta-Server.ini")).find("099098097"), std::string::npos);

  // Once: with a valid file the registry is not read again.
  writeRegistry("Config\\Folder=" + data.path() + "\nConfig\\Master=1\n");
  ASSERT_TRUE(LoadSystemSettings());
  EXPECT_FALSE(gSystemSettings.Master);
}

TEST_F(SettingsTest, LegacyFolderWithoutDeviceFileImportsNothingElse) {
  test::TempDir data;
  writeRegistry("Config\\Folder=" + data.path() + "\nConfig\\Master=0\nConfig\\DialoutRings=9\n");
  ASSERT_TRUE(LoadSystemSettings());
  EXPECT_EQ(gSystemSettings.Folder, data.path());
  EXPECT_TRUE(gSystemSettings.Master);
  EXPECT_EQ(gSystemSettings.DialoutRings, 6);
}

TEST_F(SettingsTest, LegacyValueThatIsNoNumberFailsTheLoad) {
  test::TempDir data;
  test::WriteText(data.file("Devices.DBS"), "");
  for (std::string bad : {"Config\\DialoutRings=many", "Config\\DialoutRings=70000",
                          "Config\\SupervisionStart=teatime", "Config\\SupervisonDays=300"}) {
    SCOPED_TRACE(bad);
    SetUp();
    sim.messages.clear();
    ::unlink(programDir.file("Orvanta-Server.log").c_str());
    writeRegistry("Config\\Folder=" + data.path() + "\n" + bad + "\n");
    EXPECT_FALSE(LoadSystemSettings());
    ASSERT_EQ(sim.messages.size(), 1u);
    EXPECT_EQ(sim.messages[0].prompt, "Error reading system settings.");
    EXPECT_EQ(sim.messages[0].icon, 48);
    EXPECT_NE(log().find("\"Generated by: ID128\""), std::string::npos);
    EXPECT_FALSE(files::Exists(cfg()));
  }
}

TEST(LegacyDateTime, TimesOfDay) {
  struct Case {
    const char* text;
    double want;
  };
  for (Case c : {Case{"12:00 AM", 0.0}, Case{"7:30 AM", 7.5 / 24}, Case{"12:15 PM", 12.25 / 24},
                 Case{"7:30:30 pm", (19.5 * 3600 + 30) / 86400}, Case{"19:05", (19 * 60 + 5) / 1440.0},
                 Case{"12/30/1899 6:00:00 AM", 0.25}, Case{"1/1/1900", 2.0}}) {
    SCOPED_TRACE(c.text);
    EXPECT_DOUBLE_EQ(ParseLegacyDateTime(c.text), c.want);
  }
  for (const char* bad : {"", "noon", "25:00", "13:00 PM", "7:30 XM", "7"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(ParseLegacyDateTime(bad), vb::VbException);
  }
}

}  // namespace
}  // namespace orv
