// A page an output holds when the user, through the windows, resets its port
// in the Serial Port editor, saves Configure (which builds the port tables
// anew) or leaves by File > Exit: it is handed out again, at once or at the
// next start, and ends exactly once. The output is the leased-line TAP output
// of port 1 on a pseudo-terminal whose terminal stays silent while the page is
// held; port 2 is a second leased line, whose reset leaves port 1's page where
// it is. At Exit an e-mail page is held too, by a mail server that holds its
// answer to the message: the stop waits for that answer up to the mail's own
// minute, and then leaves the page in hand, not taken.
#include <QCursor>
#include <QTabWidget>
#include <QTimer>
#include <QTreeWidget>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <initializer_list>
#include <iostream>
#include <optional>
#include <vector>

#include "app/server_files.h"
#include "console/status_line.h"
#include "core/registry.h"
#include "core/settings.h"
#include "support/temp_folder.h"
#include "journeys/journey_fixture.h"
#include "protocols/serial_ports.h"
#include "queue/pages_in_hand.h"
#include "records/code_tables.h"
#include "records/config_records.h"
#include "support/busy_machine.h"
#include "support/device_records.h"
#include "support/leased_terminal.h"
#include "support/port_rig.h"

namespace orv::test {
namespace {

constexpr char kPage[] = "001222222_PN000.NP5";

class PageInHandJourneyTest;

// A way to lose the page through the windows; ends says whether the program
// ends by it (and so starts again before the page can go out), returned
// whether port 1 lost the page (so that it is handed out again).
struct Loss {
  const char* name;
  void (PageInHandJourneyTest::*lose)();
  bool ends;
  bool returned;
  bool mail;  // an e-mail page is held as well, by a mail server that holds its answer
  const char* answered;  // a part of the question it asks, answered Yes
  const char* asked;     // the lead of that question as it must stand
};
void PrintTo(const Loss& loss, std::ostream* os) { *os << loss.name; }

class PageInHandJourneyTest : public JourneyTest, public ::testing::WithParamInterface<Loss> {
 protected:
  void BeforeStart() override {
    ASSERT_TRUE(terminals[0].pty.ok() && terminals[1].pty.ok());
    // A configured data folder: a leased-line pager, ports 1 and 2 on the
    // terminals with the leased-line protocol.
    gDatabasePath = data;
    for (const char* f : {"System", "MsgQueue/Leased", "MsgQueue/Email"}) files::MakeDirs(data + "/" + f);
    WriteText(data + "/Devices.DBS", "");
    DeviceRecord pager = EditorPager(12, "Ward pager");
    pager.Service = "L";
    pager.ExtPhone = "555";
    pager.ExtCapcode = "042";
    pager.ExtPassword = "SECRET";
    ASSERT_TRUE(WriteDeviceRecord(pager, 12));
    DeviceRecord mail = EditorPager(5, "Ward mail");
    mail.Service = "E";
    mail.DeviceType = "6";
    mail.EmailAddress = "ward3@example.org";
    ASSERT_TRUE(WriteDeviceRecord(mail, 5));
    std::vector<uint8_t> ports;
    for (int n : {1, 2}) {
      const auto port = SerialPortRecord(n, kProtocolLeasedLine).ToBytes();
      ports.insert(ports.end(), port.data(), port.data() + port.size());
    }
    WriteBytes(data + "/System/CfgCOM.DBS", ports);
    WriteSettingsNamingData();
    if (HasFatalFailure()) return;
    gDatabasePath.clear();
    if (GetParam().mail) {
      SmtpTestServer::Options holding;
      holding.holdAfterData = 10min;
      holdingMail = std::make_unique<SmtpTestServer>(holding);
      ASSERT_TRUE(holdingMail->running()) << holdingMail->why();
    }
    Installation(holdingMail ? holdingMail->port() : smtp.port());
    hand.answers.push_back({GetParam().answered, kMsgYes});
  }
  // The installation file: the ports on the terminals, the mail server on
  // mailPort.
  void Installation(int mailPort) {
    WriteText(programDir.file(kInstallationFileName),
              "[Installation]\nMaxSerialPorts=4\nPCCard1Address=0x300\nPCCard1Simulation=card1.txt\n"
              "[SerialPorts]\nCOM1=" + terminals[0].pty.path() + "\nCOM2=" + terminals[1].pty.path() + "\n" +
                  morePorts + "[Mail]\nServer=127.0.0.1\nPort=" + std::to_string(mailPort) +
                  "\nTLS=none\nSender=orvanta@localhost\n");
  }

  std::string Leased() const { return data + "/MsgQueue/Leased"; }
  std::vector<std::string> Queued(const char* folder = "Leased") const {
    std::vector<std::string> names = files::ListFiles(data + "/MsgQueue/" + folder);
    std::sort(names.begin(), names.end());
    return names;
  }
  std::vector<std::vector<std::string>> Archived(const char* kind) const {
    return ArchiveLines(data + "/MsgArchive/" + kind);
  }
  // Runs the program, the terminals answering, until done holds.
  bool RunWithTerminals(const std::function<bool()>& done, std::chrono::milliseconds limit = 30s) {
    return RunUntil([&] {
      for (LeasedTerminal& t : terminals) t.Pump();
      return done();
    }, limit);
  }

  // The page dropped whole into the leased-line folder.
  void DropPage() {
    const std::string aside = root.file("page.tmp");
    WriteText(aside, "LEASED\r\n");
    ASSERT_EQ(std::rename(aside.c_str(), (Leased() + "/" + kPage).c_str()), 0);
  }
  bool PageInHand() const { return Queued() == std::vector<std::string>{std::string(kInHandPrefix) + kPage}; }
  // The page dropped and taken by port 1's output, which wakes its silent
  // terminal for it.
  void HoldPage() {
    DropPage();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(RunWithTerminals([&] { return terminals[0].wakes > 0; })) << Diagnosis();
    ASSERT_EQ(Queued(), std::vector<std::string>{std::string(kInHandPrefix) + kPage});
    ASSERT_EQ(terminals[1].wakes, 0);
  }


 public:
  // Port n edited in its Serial Port editor, its list box set to entry
  // and saved: the port is reset.
  void ResetPort() { EditPort(1, "cmbSpeed", "19200"); }
  void EndPortsProtocol() { EditPort(1, "cmbProtocol", "None"); }
  void ResetOtherPort() { EditPort(2, "cmbSpeed", "19200"); }
  // System Configuration > Serial Port Settings, port n edited.
  void EditPort(int n, const char* box, const char* entry) {
    HoldPage();
    if (HasFatalFailure()) return;
    ClickMenuPath(form, {"Setup", "System Configuration", "Serial Port Settings"});
    if (HasFatalFailure()) return;
    QWidget* list = WindowNamed("ZT_GEN_SetupCOM");
    ASSERT_NE(list, nullptr);
    auto* rows = list->findChild<QTreeWidget*>();
    ASSERT_NE(rows, nullptr);
    QTreeWidgetItem* row = rows->topLevelItem(n - 1);
    ASSERT_NE(row, nullptr);
    ASSERT_EQ(row->text(0).toInt(), n);
    Activate(rows);
    QTest::mouseClick(rows->viewport(), Qt::LeftButton, {}, rows->visualItemRect(row).center());
    ClickToolButton(list, "cmdEdit");
    QWidget* editor = WindowNamed("ZT_GEN_SetupCOMAdd");
    ASSERT_NE(editor, nullptr);
    Choose(Find<QComboBox>(editor, box), entry);
    QPointer<QWidget> open(editor);
    QTest::mouseClick(Find<QPushButton>(editor, "cmdSave"), Qt::LeftButton);
    ASSERT_TRUE(RunUntil([&] { return open.isNull() || !open->isVisible(); }, 10s)) << Diagnosis();
    QPointer<QWidget> listOpen(list);
    ClickToolButton(list, "cmdClose");
    ASSERT_TRUE(RunUntil([&] { return listOpen.isNull() || !listOpen->isVisible(); }, 10s));
  }

  // Setup > Configure open, on its administration tab, the administrator
  // password box emptied.
  void OpenConfigureEmptyingPassword(QWidget*& dialog) {
    ClickMenu(form, "Setup", "Configure");
    dialog = WindowNamed("ZT_GEN_Configure");
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(test::WaitActive(dialog));
    auto* tabs = Find<QTabWidget>(dialog, "tabConfigure");
    ASSERT_NE(tabs, nullptr);
    QTest::mouseClick(tabs->tabBar(), Qt::LeftButton, {}, tabs->tabBar()->tabRect(6).center());
    ClickAndType(Find<QLineEdit>(dialog, "txtPassword"), "");
  }

  // Setup > Configure, the administrator password emptied, Save: the page
  // comes, and the port takes it, while the question about the password
  // stands, after the Save waited for the ports to be idle.
  void SaveConfigure() {
    ASSERT_TRUE(SetAdminPassword("Secret"));
    hand.answers.back().when = [this] { return PageInHand(); };
    hand.onShown = [this](QWidget*) {
      if (hand.seen.back().find("remove the administrator password") != std::string::npos) DropPage();
    };
    QWidget* dialog = nullptr;
    OpenConfigureEmptyingPassword(dialog);
    if (HasFatalFailure()) return;
    QPointer<QWidget> open(dialog);
    QTest::mouseClick(Find<QPushButton>(dialog, "cmdSave"), Qt::LeftButton);
    ASSERT_TRUE(RunUntil([&] { return open.isNull() || !open->isVisible(); }, 20s)) << Diagnosis();
    hand.onShown = nullptr;
    EXPECT_FALSE(AdminPasswordIsSet());
  }

  // Setup > Configure while port 1 wakes its silent terminal for the page,
  // the administrator password emptied, Alt+S: the Save waits a few seconds
  // for the exchange, its notice naming the port, shown whole in Configure
  // itself under the busy pointer, then goes on and closes.
  // (A timer keeps the terminals heard and watches the status line inside
  // the Save's wait; should the Save still wait after 20 s, the terminal
  // answers, so that the test ends and tells it.)
  void SaveConfigureWhileWaking() {
    ASSERT_TRUE(SetAdminPassword("Secret"));
    HoldPage();
    if (HasFatalFailure()) return;
    QWidget* dialog = nullptr;
    OpenConfigureEmptyingPassword(dialog);
    if (HasFatalFailure()) return;
    QPointer<QWidget> open(dialog);
    const auto saved = std::chrono::steady_clock::now();
    std::chrono::steady_clock::duration closedAfter{};
    bool told = false, toldInDialog = false;
    const QString notice = "Saving: waiting up to 5 seconds for the exchange on COM 1 to end...";
    QTimer watch;
    watch.setInterval(20);
    QObject::connect(&watch, &QTimer::timeout, [&] {
      for (LeasedTerminal& t : terminals) t.Pump();
      told = told || StatusMessage() == notice.toStdString();
      if (auto* shown = open ? open->findChild<QLabel*>("lblWait") : nullptr;
          shown && shown->isVisible() && shown->text() == notice) {
        const QRect at(shown->mapTo(open, QPoint(0, 0)), shown->size());
        toldInDialog = toldInDialog || (open->rect().contains(at) && shown->heightForWidth(at.width()) <= at.height() &&
                                        QApplication::overrideCursor() &&
                                        QApplication::overrideCursor()->shape() == Qt::WaitCursor);
      }
      if (closedAfter == std::chrono::steady_clock::duration{} && (open.isNull() || !open->isVisible()))
        closedAfter = std::chrono::steady_clock::now() - saved;
      if (std::chrono::steady_clock::now() - saved > 20s) terminals[0].answering = true;
    });
    watch.start();
    Press(Qt::Key_S, Qt::AltModifier);
    ASSERT_TRUE(RunUntil([&] { return closedAfter != std::chrono::steady_clock::duration{}; }, 40s)) << Diagnosis();
    watch.stop();
    RecordProperty("SaveClosedAfterMs",
                   static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(closedAfter).count()));
    EXPECT_TRUE(told) << Diagnosis();
    EXPECT_TRUE(toldInDialog);
    EXPECT_LT(closedAfter, 10s) << Diagnosis();
    EXPECT_FALSE(terminals[0].answering) << "the Save waited for the terminal to answer";
    EXPECT_FALSE(AdminPasswordIsSet());
  }

  // File > Exit, its question answered Yes.
  void Exit() {
    HoldPage();
    if (HasFatalFailure()) return;
    if (holdingMail) {
      const std::string aside = root.file("mail.tmp");
      WriteText(aside, "Ward 3 alarm^_-_^Bed 12 call\r\n");
      ASSERT_EQ(std::rename(aside.c_str(), (data + "/MsgQueue/Email/000511111_PN000.NP5").c_str()), 0);
      ASSERT_TRUE(RunUntil([&] { return holdingMail->waitHeld(0ms); }, 30s)) << Diagnosis();
      ASSERT_EQ(Queued("Email"), std::vector<std::string>{std::string(kInHandPrefix) + "000511111_PN000.NP5"});
    }
    ClickMenu(form, "File", "Exit");
    // A mail whose data has gone is waited for up to its own bound (the
    // account's minute and a few seconds).
    ASSERT_TRUE(RunUntil([&] { return ended > 0; }, holdingMail ? 90s : 20s)) << Diagnosis();
    EXPECT_EQ(ended, 1);
  }

 protected:
  std::string Diagnosis() const {
    std::string queued;
    for (const std::string& name : Queued()) queued += name + "\n";
    return ReadText(programDir.file(gAppName + ".log")) + "queued:\n" + queued + "seen:\n" +
           (hand.seen.empty() ? std::string() : hand.seen.back());
  }

  LeasedTerminal terminals[2];
  std::unique_ptr<SmtpTestServer> holdingMail;
  std::string morePorts;  // further lines of the installation's [SerialPorts]
};

TEST_P(PageInHandJourneyTest, APageInHandEndsOnceAfterItsPortIsLost) {
  const Loss& loss = GetParam();
  (this->*loss.lose)();
  if (HasFatalFailure()) return;
  // The question was asked; Exit's says that a page waits unsent.
  EXPECT_TRUE(std::any_of(hand.seen.begin(), hand.seen.end(),
                          [&](const std::string& s) { return s.rfind(loss.asked, 0) == 0; }))
      << Diagnosis();
  if (loss.ends) {
    // Nothing ended the page: it waits on disk, in hand, for the next start.
    EXPECT_EQ(Queued(), std::vector<std::string>{std::string(kInHandPrefix) + kPage});
    EXPECT_TRUE(Archived("PageSent").empty());
    EXPECT_TRUE(Archived("PageFailed").empty());
    // The mail server answers after the restart.
    Installation(smtp.port());
    Restart();
    if (HasFatalFailure()) return;
  }
  // The terminals answer now: the page goes out once, and nothing is left.
  for (LeasedTerminal& t : terminals) t.answering = true;
  const size_t pages = loss.mail ? 2 : 1;
  ASSERT_TRUE(RunWithTerminals([&] {
    return Archived("PageSent").size() >= pages && Queued().empty() && Queued("Email").empty() &&
           gPortStates.size() >= 2 && gPortStates[0].State == 0 && gPortStates[1].State == 0;
  })) << Diagnosis();
  // (The archive holds a page's commas as blanks.)
  std::vector<std::string> sent;
  for (const auto& f : Archived("PageSent")) sent.push_back(f[4] + " " + vb::Trim(f[5]));
  std::sort(sent.begin(), sent.end());
  std::vector<std::string> expected{"0012 LEASED"};
  if (loss.mail) {
    expected.insert(expected.begin(), "0005 Email Message - Subject: Ward 3 alarm  Message: Bed 12 call");
    EXPECT_EQ(smtp.mails(1).size(), 1u);
  }
  EXPECT_EQ(sent, expected);
  EXPECT_TRUE(Archived("PageFailed").empty());
  std::vector<std::string> blocks = terminals[0].blocks;
  blocks.insert(blocks.end(), terminals[1].blocks.begin(), terminals[1].blocks.end());
  EXPECT_EQ(blocks, std::vector<std::string>{"42\rLEASED\r"});
  // A page lost was handed out again once, and the log says so.
  const std::string log = ReadText(programDir.file(gAppName + ".log"));
  const std::string again = std::string("Queue file ") + kPage + " was taken by an output that did not end it; "
                            "handed out again.";
  EXPECT_EQ(log.find(again) != std::string::npos, loss.returned) << log;
  EXPECT_EQ(log.find(again), log.rfind(again)) << log;
}

INSTANTIATE_TEST_SUITE_P(
    Losses, PageInHandJourneyTest,
    ::testing::Values(Loss{"PortReset", &PageInHandJourneyTest::ResetPort, false, true, false, "will reset this serial port",
                           "Changing protocol and/or port settings will reset this serial port."},
                      Loss{"ProtocolEnded", &PageInHandJourneyTest::EndPortsProtocol, false, true, false,
                           "will reset this serial port", "Changing protocol and/or port settings will reset "},
                      Loss{"OtherPortReset", &PageInHandJourneyTest::ResetOtherPort, false, false, false,
                           "will reset this serial port", "Changing protocol and/or port settings will reset "},
                      Loss{"ConfigureSave", &PageInHandJourneyTest::SaveConfigure, false, true, false,
                           "remove the administrator password", "The Administrator Password box is empty: "},
                      Loss{"ConfigureSaveWhileWaking", &PageInHandJourneyTest::SaveConfigureWhileWaking, false, true,
                           false, "remove the administrator password", "The Administrator Password box is empty: "},
                      Loss{"Exit", &PageInHandJourneyTest::Exit, true, true, true, "will terminate all messages paging",
                           "There are some unsent messages waiting in queue. Closing Orvanta-Server will terminate "
                           "all messages paging."}),
    [](const ::testing::TestParamInfo<Loss>& info) { return std::string(info.param.name); });

// Setup > Configure moves the data folder while port 1 holds a page (its
// terminal silent), a second page waits in the leased-line folder (port 1 is
// the only leased line here) and a third is in the inbox, its producer still
// writing it (so that the distributor leaves it there): no page stays in the
// former folder, and each ends once from the new one, which holds a copy of
// the former one's tables.
class DataFolderChangeJourneyTest : public PageInHandJourneyTest {
 protected:
  void BeforeStart() override {
    // Port 3: a COMP1 output whose device reads nothing (no one reads the
    // far end of its line), for device 13.
    ASSERT_TRUE(stalled.ok());
    morePorts = "COM3=" + stalled.path() + "\n";
    PageInHandJourneyTest::BeforeStart();
    if (HasFatalFailure()) return;
    std::vector<uint8_t> ports;
    for (const auto& port : {SerialPortRecord(1, kProtocolLeasedLine), SerialPortRecord(2, kProtocolNone),
                             SerialPortRecord(3, kProtocolComp1, "2")}) {
      const auto bytes = port.ToBytes();
      ports.insert(ports.end(), bytes.data(), bytes.data() + bytes.size());
    }
    WriteBytes(data + "/System/CfgCOM.DBS", ports);
    DeviceRecord pager = EditorPager(13, "Stalled pager");
    pager.Service = "S";
    pager.SendViaPort = 3;
    gDatabasePath = data;
    const bool written = WriteDeviceRecord(pager, 13);
    gDatabasePath.clear();
    ASSERT_TRUE(written);
  }
  PtyPair stalled;
  // A data folder on a small disk of its own (a tmpfs mounted at folder,
  // unmounted with the fixture) that holds the former one's tables and the
  // given queue folders, and has no room left; false when this run cannot
  // mount one.
  bool FullDataFolder(const std::string& folder, std::initializer_list<const char*> queues) {
    std::filesystem::create_directories(folder);
    if (::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=8m") != 0) return false;
    mounted.paths.push_back(folder);
    std::filesystem::copy(data + "/System", folder + "/System", std::filesystem::copy_options::recursive);
    std::filesystem::copy_file(data + "/Devices.DBS", folder + "/Devices.DBS");
    for (const char* sub : queues) std::filesystem::create_directories(folder + "/MsgQueue/" + sub);
    const int fd = ::open((folder + "/filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    const std::string block(4096, 'x');
    while (fd >= 0 && ::write(fd, block.data(), block.size()) > 0) {
    }
    while (fd >= 0 && ::write(fd, block.data(), 1) > 0) {
    }
    if (fd >= 0) ::close(fd);
    return fd >= 0;
  }
  struct Mounts {
    std::vector<std::string> paths;
    ~Mounts() {
      for (const std::string& p : paths) ::umount2(p.c_str(), MNT_DETACH);
    }
  } mounted;
};

TEST_P(DataFolderChangeJourneyTest, EveryPageOfTheFormerDataFolderEndsOnceFromTheNewOne) {
  const std::string former = data, next = root.file("moved");
  HoldPage();
  if (HasFatalFailure()) return;
  // The new folder holds the tables of the former one, as an administrator
  // who moves the data prepares it.
  std::filesystem::create_directories(next);
  std::filesystem::copy(former + "/System", next + "/System", std::filesystem::copy_options::recursive);
  std::filesystem::copy_file(former + "/Devices.DBS", next + "/Devices.DBS");

  // The producer's file: its first line not yet ended, and written to
  // (touched) every 200 ms until the Save is over.
  const int producer = ::open((former + "/MsgQueue/001233333_PN000.NP5").c_str(),
                              O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  ASSERT_GE(producer, 0);
  ASSERT_EQ(::write(producer, "INBOX", 5), 5);
  QTimer writing;
  writing.setInterval(200);
  QObject::connect(&writing, &QTimer::timeout, [producer] { ::futimens(producer, nullptr); });
  writing.start();
  ClickMenu(form, "Setup", "Configure");
  QWidget* dialog = WindowNamed("ZT_GEN_Configure");
  ASSERT_NE(dialog, nullptr);
  ASSERT_TRUE(test::WaitActive(dialog));
  const std::string aside = root.file("page.tmp");
  WriteText(aside, "WAITING\r\n");
  ASSERT_EQ(std::rename(aside.c_str(), (Leased() + "/001211111_PN000.NP5").c_str()), 0);
  ClickAndType(Find<QLineEdit>(dialog, "txtPath"), QString::fromStdString(next));
  QPointer<QWidget> open(dialog);
  QTest::mouseClick(Find<QPushButton>(dialog, "cmdSave"), Qt::LeftButton);
  ASSERT_TRUE(RunWithTerminals([&] { return open.isNull() || !open->isVisible(); }, 20s)) << Diagnosis();
  writing.stop();
  ASSERT_EQ(gDatabasePath, next);
  // The producer ends its line and closes the file, wherever it is now.
  EXPECT_EQ(::write(producer, "\r\n", 2), 2);
  ::close(producer);

  // Nothing is left in the former folder's queue; the log and the status
  // line count what went (the page in hand was given back first).
  EXPECT_EQ(FilesBelow(former + "/MsgQueue"), std::vector<std::string>{}) << Diagnosis();
  const std::string line = "Data folder changed: 1 queue file(s) of the inbox, 2 waiting in service folders, 0 in "
                           "hand of the former " + former + "/MsgQueue moved into " + next + "/MsgQueue.";
  EXPECT_EQ(StatusMessage(), line);
  EXPECT_NE(ReadText(programDir.file(gAppName + ".log")).find(line), std::string::npos) << Diagnosis();

  // The terminal answers now: each page goes out once, from the new folder.
  terminals[0].answering = true;
  ASSERT_TRUE(RunWithTerminals([&] {
    return ArchiveLines(next + "/MsgArchive/PageSent").size() >= 3 && FilesBelow(next + "/MsgQueue").empty() &&
           !gPortStates.empty() && gPortStates[0].State == 0;
  })) << Diagnosis();
  std::vector<std::string> sent;
  for (const auto& f : ArchiveLines(next + "/MsgArchive/PageSent")) sent.push_back(f[4] + " " + vb::Trim(f[5]));
  std::sort(sent.begin(), sent.end());
  EXPECT_EQ(sent, (std::vector<std::string>{"0012 INBOX", "0012 LEASED", "0012 WAITING"}));
  std::vector<std::string> blocks = terminals[0].blocks;
  std::sort(blocks.begin(), blocks.end());
  EXPECT_EQ(blocks, (std::vector<std::string>{"42\rINBOX\r", "42\rLEASED\r", "42\rWAITING\r"}));
  EXPECT_TRUE(ArchiveLines(next + "/MsgArchive/PageFailed").empty());
  EXPECT_TRUE(ArchiveLines(former + "/MsgArchive/PageSent").empty());
  EXPECT_TRUE(ArchiveLines(former + "/MsgArchive/PageFailed").empty());
  EXPECT_EQ(FilesBelow(former + "/MsgQueue"), std::vector<std::string>{});
}

// Setup > Configure, the data folder changed to one that cannot take every
// page of the former one: its queue folder or the leased-line folder the
// move writes into cannot be written (immutable), or its disk is full (a
// small tmpfs). Each Save says which folder or page and why, the dialog stays
// open, and nothing changed: the settings file, the data folder in use, the
// page port 1 holds, and nothing of the move is left in the new folder. The
// path corrected, the Save moves the pages of the real former folder, and
// each ends once from the new one.
TEST_P(DataFolderChangeJourneyTest, ASaveThatCannotPlaceEveryPageChangesNothingAndACorrectedOneMovesThePages) {
  const std::string former = data, next = root.file("moved");
  // The immutable folders, made mutable again at the end.
  struct Mutable {
    std::vector<std::string> paths;
    ~Mutable() {
      for (const std::string& p : paths) test::SetImmutable(p, false);
    }
  } mend;
  struct Spoilt {
    std::string folder;
    std::string message;
  };
  std::vector<Spoilt> spoilt;
  const std::string foldersMessage =
      "Unable to create working folders. Please confirm that you have the appropriate access permissions.\r\n";
  for (const char* sub : {"MsgQueue", "MsgQueue/Leased"}) {
    const std::string folder = root.file("spoilt" + std::to_string(spoilt.size()));
    std::filesystem::create_directories(folder + "/" + sub);
    if (!test::SetImmutable(folder + "/" + sub, true)) GTEST_SKIP() << "the immutable flag cannot be set here";
    mend.paths.push_back(folder + "/" + sub);
    spoilt.push_back({folder, foldersMessage + folder + "/" + sub + " cannot be written (Path/File access error)."});
  }
  // A data folder with the former one's tables on a disk with no room left.
  const std::string small = root.file("full");
  if (FullDataFolder(small, {"Leased"})) {
    spoilt.push_back({small, "Unable to move the pages of the former data folder into the new one; nothing was "
                             "changed.\r\nQueue file " + std::string(kPage) + " of " + former +
                                 "/MsgQueue/Leased cannot be placed into " + small +
                                 "/MsgQueue/Leased: the disk is full (Err #:61 - Disk full). The pages stay in " +
                                 former + "/MsgQueue, which stays in use; the copy placed in " + small +
                                 "/MsgQueue is removed again."});
  } else {
    std::cout << "[  SKIPPED ] the full disk: this run cannot mount a tmpfs\n";
  }
  HoldPage();
  if (HasFatalFailure()) return;
  const std::string settings = ReadText(SettingsFilePath());
  ClickMenu(form, "Setup", "Configure");
  QWidget* dialog = WindowNamed("ZT_GEN_Configure");
  ASSERT_NE(dialog, nullptr);
  ASSERT_TRUE(test::WaitActive(dialog));
  for (const Spoilt& c : spoilt) {
    SCOPED_TRACE(c.folder);
    const std::vector<std::string> before = FilesBelow(c.folder);
    ClickAndType(Find<QLineEdit>(dialog, "txtPath"), QString::fromStdString(c.folder));
    const size_t messages = hand.seen.size();
    QTest::mouseClick(Find<QPushButton>(dialog, "cmdSave"), Qt::LeftButton);
    ASSERT_TRUE(RunWithTerminals([&] { return hand.seen.size() > messages; }, 20s)) << Diagnosis();
    EXPECT_EQ(hand.seen.size(), messages + 1);
    EXPECT_EQ(hand.seen.back(), c.message);
    ASSERT_TRUE(RunWithTerminals([&] { return QApplication::activeModalWidget() == nullptr; }, 10s)) << Diagnosis();
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(gDatabasePath, former);
    EXPECT_TRUE(ReadText(SettingsFilePath()) == settings) << "the settings file changed";
    EXPECT_TRUE(PageInHand()) << Diagnosis();
    EXPECT_EQ(FilesBelow(c.folder), before) << "the new folder kept something of the move";
    EXPECT_EQ(ReadText(programDir.file(gAppName + ".log")).find("Data folder changed"), std::string::npos);
  }

  // Corrected: a new folder that holds the former one's tables.
  std::filesystem::create_directories(next);
  std::filesystem::copy(former + "/System", next + "/System", std::filesystem::copy_options::recursive);
  std::filesystem::copy_file(former + "/Devices.DBS", next + "/Devices.DBS");
  ClickAndType(Find<QLineEdit>(dialog, "txtPath"), QString::fromStdString(next));
  QPointer<QWidget> open(dialog);
  QTest::mouseClick(Find<QPushButton>(dialog, "cmdSave"), Qt::LeftButton);
  ASSERT_TRUE(RunWithTerminals([&] { return open.isNull() || !open->isVisible(); }, 20s)) << Diagnosis();
  ASSERT_EQ(gDatabasePath, next);
  EXPECT_EQ(FilesBelow(former + "/MsgQueue"), std::vector<std::string>{}) << Diagnosis();
  EXPECT_EQ(StatusMessage(), "Data folder changed: 0 queue file(s) of the inbox, 1 waiting in service folders, 0 in "
                             "hand of the former " + former + "/MsgQueue moved into " + next + "/MsgQueue.");
  terminals[0].answering = true;
  ASSERT_TRUE(RunWithTerminals([&] {
    return ArchiveLines(next + "/MsgArchive/PageSent").size() >= 1 && FilesBelow(next + "/MsgQueue").empty() &&
           !gPortStates.empty() && gPortStates[0].State == 0;
  })) << Diagnosis();
  EXPECT_EQ(terminals[0].blocks, std::vector<std::string>{"42\rLEASED\r"});
  EXPECT_EQ(ArchiveLines(next + "/MsgArchive/PageSent").size(), 1u);
  EXPECT_TRUE(ArchiveLines(next + "/MsgArchive/PageFailed").empty());
  EXPECT_TRUE(ArchiveLines(former + "/MsgArchive/PageSent").empty());
  EXPECT_TRUE(ArchiveLines(former + "/MsgArchive/PageFailed").empty());
}

// Setup > Configure, the data folder changed to a full disk while port 3's
// COMP1 output holds a page (20 KB) that its device does not read. The Save
// is refused, and its message closes as soon as the user answers it (a
// moment after it shows): the Save left the port and its page alone, and no
// pass of the ports holds the window in a write to the stalled line
// meanwhile.
TEST_P(DataFolderChangeJourneyTest, TheRefusalOfAMoveClosesAsSoonAsItIsAnswered) {
  const std::string former = data, small = root.file("full");
  if (!FullDataFolder(small, {"Leased", "SerialOut/COM003"})) GTEST_SKIP() << "this run cannot mount a tmpfs";

  std::string text;
  for (int k = 0; text.size() < 20000; ++k) text += "PAGE " + std::to_string(k) + " ";
  const std::string aside = root.file("page.tmp"), folder = former + "/MsgQueue/SerialOut/COM003";
  std::filesystem::create_directories(folder);
  WriteText(aside, text + "\r\n");
  ASSERT_EQ(std::rename(aside.c_str(), (folder + "/001312345_PN000.NP5").c_str()), 0);
  ASSERT_TRUE(RunWithTerminals(
      [] { return gCommPorts.size() > 2 && gCommPorts[2] && gCommPorts[2]->PendingOutput() > 0; }, 60s))
      << Diagnosis();

  // The user reads the message for a moment, then answers it.
  using Clock = std::chrono::steady_clock;
  std::optional<Clock::time_point> shown;
  hand.onShown = [&](QWidget*) {
    if (hand.seen.back().find("Unable to move the pages") != std::string::npos) shown = Clock::now();
  };
  constexpr auto kReading = 300ms;
  hand.answers.insert(hand.answers.begin(),
                      {"Unable to move the pages", kMsgOk, [&] { return shown && Clock::now() - *shown >= kReading; }});
  ClickMenu(form, "Setup", "Configure");
  QWidget* dialog = WindowNamed("ZT_GEN_Configure");
  ASSERT_NE(dialog, nullptr);
  ASSERT_TRUE(test::WaitActive(dialog));
  ClickAndType(Find<QLineEdit>(dialog, "txtPath"), QString::fromStdString(small));
  QTest::mouseClick(Find<QPushButton>(dialog, "cmdSave"), Qt::LeftButton);
  ASSERT_TRUE(RunWithTerminals([&] { return shown && QApplication::activeModalWidget() == nullptr; }, 60s))
      << Diagnosis();
  const auto stood = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - (*shown + kReading));
  // (A window held in a write to the stalled line would keep it until the
  // line had taken the page's 20 KB, which it never does.)
  EXPECT_LT(stood, kBusyMachineSlack) << "the message stood " << stood.count() << " ms after it was answered";
  EXPECT_EQ(gDatabasePath, former);
  EXPECT_TRUE(dialog->isVisible());
}

INSTANTIATE_TEST_SUITE_P(
    Configure, DataFolderChangeJourneyTest,
    ::testing::Values(Loss{"DataFolderChange", nullptr, false, true, false, "Folder does not exist.",
                           "Folder does not exist."}),
    [](const ::testing::TestParamInfo<Loss>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orv::test
