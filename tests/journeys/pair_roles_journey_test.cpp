// A hot-standby pair of two real servers, one of them this program walked
// through its windows, the other the built server program: what a user
// starts in a window writes where the role and the folders of the moment of
// the write say. A window that read before a take-over or a step-down
// refuses its Save and says so; Backup Now is refused where this server is
// not the active master or its partner's folder says that another master is
// active, naming why. Each waits for a real take-over (about 90 s).
#include <signal.h>

#include <QTabWidget>
#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "app/server_files.h"
#include "app/server_process.h"
#include "app/standby_pair.h"
#include "core/settings.h"
#include "journeys/journey_fixture.h"
#include "panel/ui/control_panel_window.h"
#include "records/data_files.h"
#include "records/loaders.h"
#include "records/panel_records.h"
#include "support/device_records.h"
#include "core/ui/form_helpers.h"

namespace orv::test {
namespace {

// Device 12 as a data folder of the pair holds it, named after its folder.
void WriteDevice12(const std::string& folder, const std::string& name) {
  const std::string keep = gDatabasePath;
  gDatabasePath = folder;
  DeviceRecord d = EditorPager(12, name);
  d.OnCall = "N";
  EXPECT_TRUE(WriteDeviceRecord(d, 12));
  gDatabasePath = keep;
}

class PairRolesJourneyTest : public JourneyTest {
 protected:
  // Both data folders of the pair: the master's (its serial port 1 the
  // Hot-Standby Monitor) and the standby's own, each with its device 12.
  void MakeFolders() {
    for (const std::string& folder : {masterData.path(), standbyData.path()}) {
      MakeMailPairFolder(folder);
      files::MakeDirs(folder + "/MsgArchive");
      // The Visual Control Panel's indicator 1, device 12's.
      files::MakeDirs(folder + "/Global");
      IndicatorRecord door = DefaultIndicator(0, 0xFFFFFF);
      door.Description = vb::FixedWidth("Door", 25);
      door.IndicatorType = 1;
      door.TargetID = "0012";
      door.PositionX = 600;
      door.PositionY = 600;
      door.Active = "Y";
      door.Deleted = false;
      const RecordBuffer bytes = door.ToBytes();
      WriteBytes(folder + "/" + std::string(datafiles::kIndicatorsFile),
                 std::vector<uint8_t>(bytes.data(), bytes.data() + bytes.size()));
    }
    WriteDevice12(masterData.path(), "A-old");
    WriteDevice12(standbyData.path(), "B-live");
  }
  // The activity count of device 5 (e-mail) in a data folder.
  static long Count5(const std::string& folder) {
    const std::string bytes = ReadText(folder + "/Devices.DBS");
    const size_t at = 4 * DeviceRecord::kSize;
    if (bytes.size() < at + DeviceRecord::kSize) return -1;
    RecordBuffer record(DeviceRecord::kSize);
    std::copy_n(bytes.begin() + static_cast<long>(at), DeviceRecord::kSize, record.bytes().begin());
    return static_cast<long>(vb::Val(DeviceRecord::FromBytes(record).ActivityCount));
  }
  // A page for device 5 written into a data folder's inbox as a producer
  // writes it (a hidden name, then its own).
  static void DropMailPage(const std::string& folder, int n, const std::string& text) {
    const std::string name = "0005" + vb::ZeroPad(n, 5) + "_PC001.NP5";
    WriteText(folder + "/MsgQueue/." + name, text + "^_-_^\r\n");
    ASSERT_EQ(std::rename((folder + "/MsgQueue/." + name).c_str(), (folder + "/MsgQueue/" + name).c_str()), 0);
  }
  // This program's settings: the master (true) or the standby of the pair.
  void WriteOwnSettings(bool master) {
    WritePairSettings(programDir.path(), master, masterData.path(), standbyData.path());
  }
  // The file's record 12 as it stands.
  static std::string Record12(const std::string& folder) {
    const std::string bytes = ReadText(folder + "/Devices.DBS");
    const size_t at = 11 * DeviceRecord::kSize;
    return bytes.size() >= at + DeviceRecord::kSize ? bytes.substr(at, DeviceRecord::kSize) : std::string();
  }
  static std::string Name12(const std::string& folder) {
    const std::string r = Record12(folder);
    return r.empty() ? r : vb::Trim(r.substr(DeviceRecord::FieldAt::UserName, 25));
  }
  // The visible window of that object name, now: nullptr when there is none.
  static QWidget* ShownWindow(const char* name) {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->objectName() == name && w->isVisible()) return w;
    return nullptr;
  }
  // Device 12's row of the device list selected by a click, then Edit.
  QWidget* EditDevice12() {
    QTableView* list = form->deviceList();
    int row = -1;
    RunUntil([&] {
      for (int r = 0; r < form->deviceModel()->rowCount(); ++r)
        if (form->deviceModel()->row(r).deviceID == "0012") row = r;
      return row >= 0;
    }, 10s);
    EXPECT_GE(row, 0) << "device 12 is not listed";
    if (row < 0) return nullptr;
    Activate(list);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualRect(form->deviceModel()->index(row, 0)).center());
    QTest::mouseClick(form->commandButton(Command::EditDevice), Qt::LeftButton);
    QWidget* editor = WindowNamed("ZT_GEN_UserAdd");
    EXPECT_NE(editor, nullptr);
    if (editor) {
      EXPECT_TRUE(test::WaitActive(editor));
    }
    return editor;
  }
  // Setup > Configure, the Secondary Server tab, Backup Now: the message it
  // shows; Configure is cancelled then.
  std::string BackupNow() {
    ClickMenu(form, "Setup", "Configure");
    QWidget* dialog = WindowNamed("ZT_GEN_Configure");
    EXPECT_NE(dialog, nullptr);
    if (!dialog) return {};
    EXPECT_TRUE(test::WaitActive(dialog));
    auto* tabs = Find<QTabWidget>(dialog, "tabConfigure");
    QTest::mouseClick(tabs->tabBar(), Qt::LeftButton, {}, tabs->tabBar()->tabRect(2).center());
    const size_t before = hand.seen.size();
    QTest::mouseClick(Find<QPushButton>(dialog, "cmdBackup"), Qt::LeftButton);
    EXPECT_TRUE(RunUntil([&] { return hand.seen.size() > before && !QApplication::activeModalWidget(); }, 30s));
    const std::string told = hand.seen.size() > before ? hand.seen[before] : std::string();
    QTest::mouseClick(Find<QPushButton>(dialog, "cmdCancel"), Qt::LeftButton);
    EXPECT_TRUE(RunUntil([&] { return !WindowHeld(form); }, 10s));
    return told;
  }
  // The record files of a data folder, by name, with their bytes.
  static std::map<std::string, std::string> RecordFiles(const std::string& folder) {
    std::map<std::string, std::string> out;
    for (const std::string& sub : {std::string(), std::string("System/")})
      for (const std::string& name : files::ListFiles(folder + "/" + sub))
        if (name.size() > 4 && (name.substr(name.size() - 4) == ".DBS" || name.substr(name.size() - 4) == ".BAK"))
          out[sub + name] = ReadText(folder + "/" + sub + name);
    return out;
  }

  TempDir masterData{"master-data"}, standbyData{"standby-data"}, partnerProgram{"partner"};
  StandbyLink link;
  std::unique_ptr<ServerProcess> partner;
};

// The standby is this program, its Visual Control Panel open with indicator
// 1 moved, and its device editor open on device 12 as the master's folder
// holds it ("A-old"). The master is killed and its link falls silent; the
// standby takes over and serves from its own folder. The editor's Save then,
// only Location typed, is refused, saying that the role and the folders
// changed since it read, and writes nothing into either folder; while its
// message stands 30 s the new master mails the pages that come, and writes
// each one's activity count. The panel's question as it closes, answered
// Yes, is refused the same way, with nothing written into either folder's
// indicators. Opened again the editor shows the new master's own device 12
// ("B-live"), and its Save writes Location there alone. Backup Now on the new
// master names the true cause (it serves from its Secondary Path itself),
// not "Database Path and Secondary Path cannot be the same.".
class StandbyTakesOverJourneyTest : public PairRolesJourneyTest {
 protected:
  void BeforeStart() override {
    MakeFolders();
    WritePairSettings(partnerProgram.path(), true, masterData.path(), standbyData.path());
    WriteText(partnerProgram.file(kInstallationFileName), "[SerialPorts]\nCOM1=/dev/null-no-port\n");
    partner = std::make_unique<ServerProcess>(partnerProgram.path());
    ASSERT_TRUE(partner->WaitFor("(Master - Active)", 60s)) << partner->err();
    WriteOwnSettings(false);
    // The machine's installation file, with the link on serial port 1.
    const std::string ini = ReadText(programDir.file(kInstallationFileName));
    WriteText(programDir.file(kInstallationFileName), ini + "\n[SerialPorts]\nCOM1=" + link.path() + "\n");
  }
};

TEST_F(StandbyTakesOverJourneyTest, AWindowThatReadBeforeATakeOverSavesNothingAfterIt) {
  ASSERT_TRUE(RunUntil([&] { return form->windowTitle().contains("(Slave - Non Active)"); }, 30s))
      << form->windowTitle().toStdString();
  // The panel, its indicator dragged 40 px to the right.
  ClickMenu(form, "Tools", "Visual Control Panel");
  ASSERT_TRUE(RunUntil([] { return VisualControlPanel() && VisualControlPanel()->isVisible(); }, 10s));
  QPointer<ZT_GEN_VisualControlPanel> panel(VisualControlPanel());
  ASSERT_TRUE(RunUntil([&] { return panel->board().Find(1) >= 0; }, 10s));
  ASSERT_TRUE(test::ActivateByUser(panel));
  IndicatorBoardView* board = panel->boardView();
  const QPoint from = board->itemRect(panel->board().Find(1)).center();
  QTest::mousePress(board, Qt::LeftButton, {}, from);
  QTest::mouseMove(board, from + QPoint(40, 0));
  QTest::mouseRelease(board, Qt::LeftButton, {}, from + QPoint(40, 0));
  ASSERT_TRUE(panel->mIndicatorListChanged);
  const std::string indicatorsFile = "/" + std::string(datafiles::kIndicatorsFile);
  const std::string masterIndicators = ReadText(masterData.path() + indicatorsFile),
                    ownIndicators = ReadText(standbyData.path() + indicatorsFile);

  QPointer<QWidget> editor(EditDevice12());
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(Find<QLineEdit>(editor, "txtDescription")->text(), "A-old");
  const std::string masterBefore = Record12(masterData.path()), ownBefore = Record12(standbyData.path());

  // The master dies and its link falls silent: the take-over, on the
  // supervision's own timer, while the editor stays open.
  partner->Stop(SIGKILL);
  link.Silence();
  ASSERT_TRUE(RunUntil([&] { return form->windowTitle().contains("(Slave - Active)"); }, 180s))
      << form->windowTitle().toStdString();
  ASSERT_EQ(gDatabasePath, standbyData.path());

  ASSERT_TRUE(editor && editor->isVisible());
  ClickAndType(Find<QLineEdit>(editor, "txtLocation"), "East wing");
  // The refusal stands 30 s while pages come, one every 5 s, and the new
  // master mails them (at most two minutes, then the checks below fail).
  const long countBefore = Count5(standbyData.path());
  constexpr int kPages = 6;
  const auto page = [](int n) { return "WHILE-REFUSED-" + std::to_string(n); };
  const auto mailed = [&](int n) {
    const std::vector<std::string> mails = smtp.mails();
    return std::count_if(mails.begin(), mails.end(),
                         [&](const std::string& m) { return m.find(page(n)) != std::string::npos; });
  };
  std::optional<std::chrono::steady_clock::time_point> standing;
  int dropped = 0;
  const auto standsWhilePagesGo = [&] {
    const auto now = std::chrono::steady_clock::now();
    if (!standing) standing = now;
    while (dropped < kPages && now - *standing >= dropped * 5s) {
      ++dropped;
      DropMailPage(standbyData.path(), dropped, page(dropped));
    }
    bool all = dropped == kPages;
    for (int n = 1; n <= kPages && all; ++n) all = mailed(n) > 0;
    return (now - *standing >= 30s && all) || now - *standing >= 120s;
  };
  hand.answers.insert(hand.answers.begin(), {"This server's role or its folders changed", kMsgOk, standsWhilePagesGo});
  const size_t told = hand.seen.size();
  QTest::mouseClick(Find<QPushButton>(editor, "cmdSave"), Qt::LeftButton);
  ASSERT_TRUE(RunUntil([&] { return hand.seen.size() > told && !QApplication::activeModalWidget(); }, 150s));
  hand.answers.erase(hand.answers.begin());
  EXPECT_GE(std::chrono::steady_clock::now() - *standing, 30s);
  for (int n = 1; n <= kPages; ++n) EXPECT_EQ(mailed(n), 1) << page(n);
  EXPECT_EQ(Count5(standbyData.path()), countBefore + kPages) << "an activity count was not written";
  const std::string log = ReadText(programDir.file("Orvanta-Server.log"));
  EXPECT_EQ(log.find("The activity counter of device 0005 cannot be written"), std::string::npos) << log;
  const std::string refusal = hand.seen[told];
  EXPECT_EQ(refusal.rfind("This server's role or its folders changed since this window read what it shows (it began "
                          "as the standby, data folder " + masterData.path(), 0),
            0u)
      << refusal;
  EXPECT_NE(refusal.find("nothing was saved. Close the window"), std::string::npos) << refusal;
  EXPECT_EQ(hand.seen.size(), told + 1) << hand.seen.back();
  EXPECT_TRUE(editor && editor->isVisible()) << "the editor closed on a Save that wrote nothing";
  EXPECT_EQ(Record12(masterData.path()), masterBefore) << "the former master's device file changed";
  EXPECT_EQ(Record12(standbyData.path()), ownBefore) << "the new master's device file changed";

  hand.answers.push_back({"Changes were not saved", kMsgYes});
  QTest::mouseClick(Find<QPushButton>(editor, "cmdCancel"), Qt::LeftButton);
  ASSERT_TRUE(RunUntil([&] { return (!editor || !editor->isVisible()) && !WindowHeld(form); }, 10s));

  // The panel closed by Esc: Yes to its question writes nothing into either
  // folder and says why.
  ASSERT_TRUE(panel && panel->isVisible());
  ASSERT_TRUE(test::ActivateByUser(panel));
  hand.answers.push_back({"Some screen settings or indicators position may have changed", kMsgYes});
  const size_t asked = hand.seen.size();
  Press(Qt::Key_Escape);
  ASSERT_TRUE(RunUntil([&] { return (!panel || !panel->isVisible()) && !QApplication::activeModalWidget(); }, 20s));
  EXPECT_EQ(hand.seen.size(), asked + 2) << hand.seen.back();
  const std::string refused = hand.seen.size() > asked + 1 ? hand.seen[asked + 1] : std::string();
  const std::string since = "This server's role or its folders changed since this window read what it shows (it "
                            "began as the standby, data folder " + masterData.path();
  EXPECT_EQ(refused.rfind(since, 0), 0u) << refused;
  EXPECT_EQ(ReadText(masterData.path() + indicatorsFile), masterIndicators) << "the former master's indicators changed";
  EXPECT_EQ(ReadText(standbyData.path() + indicatorsFile), ownIndicators) << "the new master's indicators changed";

  // Opened again: the new master's own device, and a Save that writes there.
  editor = EditDevice12();
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(Find<QLineEdit>(editor, "txtDescription")->text(), "B-live");
  ClickAndType(Find<QLineEdit>(editor, "txtLocation"), "East wing");
  QTest::mouseClick(Find<QPushButton>(editor, "cmdSave"), Qt::LeftButton);
  ASSERT_TRUE(RunUntil([&] { return (!editor || !editor->isVisible()) && !WindowHeld(form); }, 20s))
      << (hand.seen.empty() ? std::string() : hand.seen.back());
  const std::string saved = Record12(standbyData.path());
  ASSERT_EQ(saved.size(), ownBefore.size());
  for (size_t i = 0; i < saved.size(); ++i)
    if (i < DeviceRecord::FieldAt::UserDep || i >= DeviceRecord::FieldAt::UserDep + 20) {
      ASSERT_EQ(saved[i], ownBefore[i]) << "byte " << i;
    }
  EXPECT_EQ(saved.substr(DeviceRecord::FieldAt::UserDep, 20), vb::FixedWidth("East wing", 20));
  EXPECT_EQ(Record12(masterData.path()), masterBefore);

  const std::string backup = BackupNow();
  EXPECT_EQ(backup, "The backup into " + standbyData.path() +
                        " was not made: this server took over as the active master and serves from its Secondary "
                        "Path " + standbyData.path() +
                        " itself: there is no partner's folder to back up into; nothing was written.");
}

// The standby, a real server, took over while the master was away; the
// master is this program, started again: within its first 30 s, before its
// supervision finds the partner active and steps down, Backup Now is
// refused, naming why, and the active master's record files are byte for
// byte as they were (its live device 12 "B-live" among them). The Device
// Database Programmer opened then and answered Yes to its question only
// after the step-down programs nothing in either folder; its run ends, its
// bar gone, Esc closes it and the main window's menu opens Configure again.
// The step-down has its line in the log.
class ReturningMasterJourneyTest : public PairRolesJourneyTest {
 protected:
  void BeforeStart() override {
    MakeFolders();
    WritePairSettings(partnerProgram.path(), false, masterData.path(), standbyData.path());
    WriteText(partnerProgram.file(kInstallationFileName), "[SerialPorts]\nCOM1=" + link.path() + "\n");
    // The master is away: its link is silent from the standby's start.
    link.Silence();
    partner = std::make_unique<ServerProcess>(partnerProgram.path());
    ASSERT_TRUE(partner->WaitFor("(Slave - Non Active)", 60s)) << partner->err();
    ASSERT_TRUE(partner->WaitFor("(Slave - Active)", 180s)) << partner->err();
    WriteOwnSettings(true);
    const std::string ini = ReadText(programDir.file(kInstallationFileName));
    WriteText(programDir.file(kInstallationFileName), ini + "\n[SerialPorts]\nCOM1=/dev/null-no-port\n");
  }
};

TEST_F(ReturningMasterJourneyTest, BackupNowAndTheProgrammerWriteNothingAndTheStepDownIsLogged) {
  ASSERT_EQ(ReadText(standbyData.file("Mode.txt")), "1\r\n") << "the partner is not the active master";
  const std::map<std::string, std::string> activeBefore = RecordFiles(standbyData.path());
  ASSERT_EQ(Name12(standbyData.path()), "B-live");

  const std::string backup = BackupNow();
  // Refused for the partner's folder, or, should this server's first tick
  // have come first, for its own role: the active master's files stay.
  EXPECT_EQ(backup.rfind("The backup into " + standbyData.path() + " was not made: ", 0), 0u) << backup;
  if (form->windowTitle().contains("(Master - Active)")) {
    EXPECT_NE(backup.find("the Mode.txt of the Secondary Path " + standbyData.path() +
                          " says that another master is active there"),
              std::string::npos)
        << backup;
  }
  EXPECT_EQ(RecordFiles(standbyData.path()), activeBefore);
  EXPECT_EQ(Name12(standbyData.path()), "B-live");

  // The programmer, opened while this server is still the active master.
  ASSERT_TRUE(form->windowTitle().contains("(Master - Active)")) << "the step-down came before the programmer opened";
  const std::string ownDevices = ReadText(masterData.file("Devices.DBS"));
  ClickMenu(form, "Tools", "Device Database Programmer");
  QPointer<QWidget> programmer(WindowNamed("ZT_GEN_DBProgrammer"));
  ASSERT_NE(programmer, nullptr);
  ASSERT_TRUE(test::WaitActive(programmer));
  ClickAndType(Find<QLineEdit>(programmer, "txtDeviceIDTo"), "0003");
  const auto steppedDown = [&] { return form->windowTitle().contains("(Master - Non Active)"); };
  const auto asked = std::chrono::steady_clock::now();
  const auto afterTheStepDown = [&] { return steppedDown() || std::chrono::steady_clock::now() - asked > 90s; };
  hand.answers.insert(hand.answers.begin(), {"will be overwritten", kMsgYes, afterTheStepDown});
  const size_t told = hand.seen.size();
  QTest::mouseClick(Find<QPushButton>(programmer, "cmdProgram"), Qt::LeftButton);
  ASSERT_TRUE(RunUntil([&] { return !QApplication::activeModalWidget(); }, 120s));
  hand.answers.erase(hand.answers.begin());
  ASSERT_TRUE(steppedDown()) << form->windowTitle().toStdString();
  ASSERT_GT(hand.seen.size(), told + 1);
  const std::string refused = hand.seen.back();
  const std::string since = "This server's role or its folders changed since this window read what it shows (it "
                            "began as the master";
  EXPECT_EQ(refused.rfind(since, 0), 0u) << refused;
  EXPECT_EQ(ReadText(masterData.file("Devices.DBS")), ownDevices);
  EXPECT_EQ(RecordFiles(standbyData.path()), activeBefore);
  ASSERT_TRUE(programmer && programmer->isVisible());
  EXPECT_FALSE(Find<QWidget>(programmer, "prgProgProgress")->isVisible());
  EXPECT_EQ(Find<QLabel>(programmer, "lblInfo")->text(), "");
  EXPECT_TRUE(programmer->isEnabled());
  Activate(programmer);
  Press(Qt::Key_Escape);
  ASSERT_TRUE(RunUntil([&] { return (!programmer || !programmer->isVisible()) && !WindowHeld(form); }, 10s));
  ClickMenu(form, "Setup", "Configure");
  QWidget* configure = WindowNamed("ZT_GEN_Configure");
  ASSERT_NE(configure, nullptr);
  QTest::mouseClick(Find<QPushButton>(configure, "cmdCancel"), Qt::LeftButton);
  EXPECT_TRUE(RunUntil([&] { return !WindowHeld(form); }, 10s));

  const std::string log = ReadText(programDir.file("Orvanta-Server.log"));
  EXPECT_EQ(Occurrences(log, "Step-down: the Mode.txt of the Secondary Path " + standbyData.path() +
                                 " says that another master is active there"),
            1u)
      << log;
  EXPECT_TRUE(partner->running());
}

}  // namespace
}  // namespace orv::test
