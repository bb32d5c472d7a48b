// A master whose pages wait (eight Widearea pages, which no port serves) is
// given a new data folder on a share through Setup > Configure > Database
// Path, as a user does it: a share that hangs in the middle of the move (a
// FUSE file system whose calls wait from the write of the third page's copy
// on, as on a hung NFS or SMB mount), and a share without hard links and
// without renames that keep a file (as some SMB/CIFS and NAS shares are).
// Where this machine cannot mount a FUSE share the tests skip and say why.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "app/hanging_share.h"
#include "core/data_folder_tree.h"
#include "core/folder_probe.h"
#include "core/settings.h"
#include "journeys/journey_fixture.h"
#include "support/busy_machine.h"
#include "support/device_records.h"
#include "core/ui/form_helpers.h"

namespace orv::test {
namespace {

// The pages: eight copies waiting for pager 0001 in the Widearea folder.
std::map<std::string, std::string> WaitingPages() {
  std::map<std::string, std::string> pages;
  for (int n = 1; n <= 8; ++n)
    pages["MsgQueue/Widearea/0001" + vb::ZeroPad(n, 5) + "_PC001.NP5"] = "Page " + std::to_string(n) + "\r\n";
  return pages;
}

// The queue files below folder, with their bytes.
std::map<std::string, std::string> PagesBelow(const std::string& folder) {
  std::map<std::string, std::string> pages = FilesWithBytesBelow(folder);
  std::erase_if(pages, [](const auto& p) { return p.first.rfind("MsgQueue/", 0) != 0; });
  return pages;
}

class DataFolderOntoShareTest : public JourneyTest {
 protected:
  explicit DataFolderOntoShareTest(ShareRefuses refuses = {}) : share({}, refuses) {}
  void SetUp() override {
    if (!share.ok()) GTEST_SKIP() << share.why();
    JourneyTest::SetUp();
  }
  // A configured master on the local data folder, its pages waiting; the
  // share's folder "data", empty, to move to.
  void BeforeStart() override {
    gDatabasePath = data;
    files::MakeDirs(data + "/System");
    files::MakeDirs(data + "/MsgQueue/Widearea");
    WriteText(data + "/Devices.DBS", "");
    DeviceRecord pager = EditorPager(1, "Ward pager");
    pager.Service = "W";
    ASSERT_TRUE(WriteDeviceRecord(pager, 1));
    for (const auto& [path, bytes] : WaitingPages()) WriteText(data + "/" + path, bytes);
    WriteSettingsNamingData();
    if (HasFatalFailure()) return;
    gDatabasePath.clear();
    ::mkdir((share.source() + "/data").c_str(), 0755);
  }

  // Setup > Configure, the Database Path typed, Save: the dialog, and the
  // message it showed (empty when none came).
  std::pair<QPointer<QWidget>, std::string> SaveDataFolder(const std::string& path) {
    ClickMenu(form, "Setup", "Configure");
    QPointer<QWidget> dialog = WindowNamed("ZT_GEN_Configure");
    EXPECT_NE(dialog, nullptr);
    if (!dialog) return {};
    EXPECT_TRUE(test::WaitActive(dialog));
    // (Its notice as it opens, that messages wait meanwhile, answered.)
    const size_t before = hand.seen.size();
    ClickAndType(Find<QLineEdit>(dialog, "txtPath"), QString::fromStdString(path));
    QTest::mouseClick(Find<QPushButton>(dialog, "cmdSave"), Qt::LeftButton);
    EXPECT_TRUE(RunUntil([&] { return dialog.isNull() || !dialog->isVisible() || hand.seen.size() > before; }, 30s));
    return {dialog, hand.seen.size() > before ? hand.seen[before] : std::string()};
  }
  // The same Save of the share's folder "data" while the share is set to
  // hang: a window's thread held in the share (the fault) is let go after a
  // minute, the share then answering, so that the test fails on its time
  // instead of hanging; else the share is left hung.
  std::pair<QPointer<QWidget>, std::string> SavedOnHungShare() {
    const Rescue rescue(share, false);
    return SaveDataFolder(share.path() + "/data");
  }
  void Cancel(QPointer<QWidget> dialog) {
    if (!dialog || !dialog->isVisible()) return;
    ASSERT_TRUE(RunUntil([&] { return !QApplication::activeModalWidget() || QApplication::activeModalWidget() == dialog; }, 10s));
    QTest::mouseClick(Find<QPushButton>(dialog, "cmdCancel"), Qt::LeftButton);
    ASSERT_TRUE(RunUntil([&] { return !WindowHeld(form); }, 10s));
  }
  std::string MoveRecord() const {
    const std::string path = programDir.file("DataFolderMove.txt");
    return files::Exists(path) ? ReadText(path) : std::string();
  }
  std::string Log() const { return ReadText(programDir.file(gAppName + ".log")); }

  // The Save refused at the third page's copy, the share hanging from there
  // on: within the bound, with one message that says what holds; the data
  // folder, the settings and the waiting pages as they were.
  void SaveRefusedAtTheThirdCopy() {
    const std::chrono::milliseconds bound(1500);
    FolderLookLimit() = bound;
    const std::string settings = ReadText(SettingsFilePath());
    share.HangAt("write", 3);
    const auto began = std::chrono::steady_clock::now();
    auto [dialog, message] = SavedOnHungShare();
    const auto took = std::chrono::steady_clock::now() - began;
    EXPECT_LT(took, 3 * bound + kBusyMachineSlack)
        << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
    ASSERT_TRUE(share.Hung()) << "the share did not hang: " << message;
    EXPECT_NE(message.find("Unable to move the pages of the former data folder into the new one; nothing was "
                           "changed."),
              std::string::npos)
        << message;
    EXPECT_NE(message.find("does not answer (its share may hang)"), std::string::npos) << message;
    EXPECT_NE(message.find("The pages stay in " + data + "/MsgQueue, which stays in use;"), std::string::npos)
        << message;
    EXPECT_NE(message.find("are removed as soon as it answers"), std::string::npos) << message;
    EXPECT_EQ(message.find("may still be made"), std::string::npos) << message;
    EXPECT_TRUE(dialog && dialog->isVisible()) << "a refused Save keeps the dialog open";
    EXPECT_EQ(gDatabasePath, data);
    EXPECT_EQ(ReadText(SettingsFilePath()), settings);
    EXPECT_EQ(PagesBelow(data), WaitingPages());
    Cancel(dialog);
  }

  // The same Save again, the share answering: every page moves once, under
  // its own name.
  void SaveMovesEachPageOnce() {
    auto [dialog, message] = SaveDataFolder(share.path() + "/data");
    EXPECT_TRUE(dialog.isNull() || !dialog->isVisible()) << message;
    ASSERT_TRUE(RunUntil([&] { return !WindowHeld(form); }, 10s));
    EXPECT_EQ(gDatabasePath, share.path() + "/data");
    EXPECT_EQ(PagesBelow(share.source() + "/data"), WaitingPages());
    EXPECT_TRUE(PagesBelow(data).empty());
    EXPECT_EQ(Log().find("a page of its name is there already"), std::string::npos) << Log();
    EXPECT_EQ(MoveRecord(), "");
  }

  HangingShare share;
};

// The share hangs at the write of the third page's copy: the Save is refused
// within the bound and says that the copies placed go again as soon as the
// share answers. Once it answers, nothing of the move is left in the new
// folder (the third copy, whose write was under way, included) and its
// record is gone; the same Save again then moves every page once.
TEST_F(DataFolderOntoShareTest, AMoveRefusedWhileTheShareHangsLeavesNothingThereOnceItAnswersAndItsRetryMovesEachPageOnce) {
  const AnswerAtEnd answerAtEnd(share);
  SaveRefusedAtTheThirdCopy();
  if (HasFatalFailure()) return;
  EXPECT_NE(MoveRecord(), "") << "the copies to remove are not noted";

  share.Answer();
  EXPECT_TRUE(RunUntil([&] { return FilesWithBytesBelow(share.source() + "/data").empty() && MoveRecord().empty(); }, 20s))
      << testing::PrintToString(FilesWithBytesBelow(share.source() + "/data")) << "\n" << MoveRecord();
  SaveMovesEachPageOnce();
}

// The program stops while the share still hangs; the share answers (the
// third copy's write then ends, with no one left to remove it). The next
// start removes the three copies from what it noted before they were placed,
// and the same Save then moves every page once.
TEST_F(DataFolderOntoShareTest, AMoveRefusedAndCutShortByAStopLeavesNothingThereAfterTheNextStart) {
  const AnswerAtEnd answerAtEnd(share);
  SaveRefusedAtTheThirdCopy();
  if (HasFatalFailure()) return;

  form->ExitApplication(true);
  EXPECT_NE(Log().find("did not answer before the stop: the removal of 3 copies placed in " + share.path() +
                       "/data/MsgQueue"),
            std::string::npos)
      << Log();
  program.reset();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  ResetServerState();
  share.Answer();
  ASSERT_TRUE(RunUntil([&] { return PagesBelow(share.source() + "/data").size() == 3; }, 20s))
      << testing::PrintToString(FilesWithBytesBelow(share.source() + "/data"));
  gProgramFolder = programDir.path();
  StartProgram();
  if (HasFatalFailure()) return;
  EXPECT_TRUE(PagesBelow(share.source() + "/data").empty())
      << testing::PrintToString(FilesWithBytesBelow(share.source() + "/data"));
  EXPECT_EQ(MoveRecord(), "");
  EXPECT_NE(Log().find("Data folder change finished at the start: the change to " + share.path() +
                       "/data/MsgQueue was cut short before it applied: the 3 copies it had placed there are removed"),
            std::string::npos)
      << Log();
  SaveMovesEachPageOnce();
}

// The share hangs at each folder the Save makes in the new data folder in
// turn (the late call then goes on making the rest of the tree once the
// share answers): each Save is refused within the bound and told as a
// folder that does not answer, not as a want of rights; the settings and
// the pages stay; and once the share answers nothing the Save made is left
// there. The same Save then moves every page once.
TEST_F(DataFolderOntoShareTest, ASaveRefusedAtEachFolderItMakesLeavesNothingThereOnceTheShareAnswers) {
  const AnswerAtEnd answerAtEnd(share);
  const std::chrono::milliseconds bound(1500);
  FolderLookLimit() = bound;
  const std::string settings = ReadText(SettingsFilePath());
  const size_t folders = DataFolderTree().size();
  for (size_t n = 1; n <= folders; ++n) {
    SCOPED_TRACE(n);
    share.HangAt("mkdir", static_cast<int>(n));
    const auto began = std::chrono::steady_clock::now();
    auto [dialog, message] = SavedOnHungShare();
    const auto took = std::chrono::steady_clock::now() - began;
    EXPECT_LT(took, 3 * bound + kBusyMachineSlack)
        << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
    ASSERT_TRUE(share.Hung()) << "the Save made no folder " << n << ": " << message;
    EXPECT_EQ(message.rfind("The working folders cannot be made in " + share.path() + "/data: the folder ", 0), 0u)
        << message;
    EXPECT_NE(message.find(" does not answer (its share may hang). Nothing was changed; what was made there is "
                           "removed as soon as it answers."),
              std::string::npos)
        << message;
    EXPECT_TRUE(dialog && dialog->isVisible()) << "a refused Save keeps the dialog open";
    EXPECT_EQ(gDatabasePath, data);
    EXPECT_EQ(ReadText(SettingsFilePath()), settings);
    EXPECT_EQ(PagesBelow(data), WaitingPages());
    Cancel(dialog);
    share.Answer();
    // Once it answers again (told each time), nothing of the Save is there.
    const auto answered = [&] {
      const std::string log = Log();
      size_t told = 0;
      for (size_t at = log.find(" answers again"); at != std::string::npos; at = log.find(" answers again", at + 1))
        ++told;
      return told >= n;
    };
    EXPECT_TRUE(RunUntil([&] { return answered() && EntriesBelow(share.source() + "/data").empty(); }, 20s))
        << testing::PrintToString(EntriesBelow(share.source() + "/data"));
    EXPECT_EQ(MoveRecord(), "");
    if (HasFailure()) return;
  }
  SaveMovesEachPageOnce();
}

class DataFolderOntoShareWithoutLinksTest : public DataFolderOntoShareTest {
 protected:
  DataFolderOntoShareWithoutLinksTest() : DataFolderOntoShareTest({true, true}) {}
};

// A share without hard links and without renames that keep a file: the Save
// moves every page once, under its own name, and each folder there was asked
// once what it refuses.
TEST_F(DataFolderOntoShareWithoutLinksTest, AChangeOfDataFolderOntoAShareWithoutHardLinksMovesEachPageOnce) {
  SaveMovesEachPageOnce();
  std::map<std::string, int> refusals;
  const std::string refused = share.Refused();
  for (size_t at = 0; at < refused.size();) {
    const size_t end = refused.find('\n', at);
    const std::string line = refused.substr(at, end - at);
    ++refusals[line.substr(0, line.find(' ')) + " in " + line.substr(line.find(' ') + 1, line.find_last_of('/') - line.find(' ') - 1)];
    if (end == std::string::npos) break;
    at = end + 1;
  }
  EXPECT_EQ(refusals, (std::map<std::string, int>{{"link in /data/MsgQueue/Widearea", 1},
                                                  {"noreplace in /data/MsgQueue/Widearea", 1}}))
      << refused;
}

}  // namespace
}  // namespace orv::test
