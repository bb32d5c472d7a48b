// The pendant programmer window against a simulated programmer on a
// pseudo-terminal (tests/peers/pendant_programmer.py): the bytes it is sent,
// the replies and readouts, a silent or babbling programmer, and the lending
// of server ports.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>
#include <termios.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTreeWidget>
#include <memory>

#include "console/menus.h"
#include "console/ui/main_form.h"
#include "core/files.h"
#include "core/globals.h"
#include "core/message.h"
#include "core/settings.h"
#include "core/timers.h"
#include "core/ui/form_helpers.h"
#include "protocols/input_fixture.h"
#include "triggers/pendant_programmer.h"
#include "triggers/ui/pendant_programmer_window.h"
#include "triggers/ui/trigger_windows.h"

namespace orv::test {
namespace {

// The simulated programmer in its own process.
class Programmer {
 public:
  // The constructor starts the Python script as a child process with two pipes: one feeds the
  // child's standard input, the other returns its first output line, which is the path of the
  // pseudo-terminal to connect to. The constructor returns once that line is complete, so path()
  // can go straight into a device map.
  Programmer(const std::string& folder, const std::string& behaviour, const std::string& mode,
             const std::string& name)
      : record_(folder + "/" + name + ".rec") {
    // The record file is created empty before the fork, so Received() gives an empty string for a
    // programmer that has been sent nothing yet.
    WriteText(record_, "");
    int in[2], out[2];
    if (::pipe(in) != 0 || ::pipe(out) != 0) ADD_FAILURE() << "pipe failed";
    // The child puts its pipe ends on descriptors 0 and 1 before it becomes the script. If the
    // exec fails it leaves through _exit, which keeps it from running the test program's exit
    // handlers or going on with the tests. The parent closes its copies of the child's ends;
    // without that, the read of the path would never see end of file when the child dies early.
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(in[0], 0);
      ::dup2(out[1], 1);
      ::close(in[1]);
      ::close(out[0]);
      std::string script = std::string(ORVANTA_SOURCE_DIR) + "/tests/peers/pendant_programmer.py";
      ::execl("/usr/bin/python3", "python3", script.c_str(), behaviour.c_str(), mode.c_str(), record_.c_str(),
              (char*)nullptr);
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    stdin_ = in[1];
    char c;
    while (::read(out[0], &c, 1) == 1 && c != '\n') path_ += c;
    ::close(out[0]);
    if (path_.empty()) ADD_FAILURE() << "the programmer did not start";
  }
  // Closing the pipe gives the script end of file on its input. It then has up to 200 waits of 10
  // ms, about 2 s, to exit before it is killed.
  ~Programmer() {
    ::close(stdin_);
    int status = 0;
    for (int k = 0; k < 200 && ::waitpid(pid_, &status, WNOHANG) == 0; ++k) ::usleep(10000);
    // If the loop has already reaped the child, this call returns -1 and not 0, so no signal goes
    // to a process number that may belong to somebody else by now.
    if (::waitpid(pid_, &status, WNOHANG) == 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
    }
  }
  const std::string& path() const { return path_; }
  std::string Received() const { return ReadText(record_); }
  // Bytes travel to the script as one line of hex digits, which lets a carriage return or any
  // other control byte through without ending the line early: "TP\r" is written as "54500d" and a
  // newline.
  void Send(const std::string& bytes) {
    std::string line;
    // The unsigned type matters: a negative char would be widened and printed as ffffff80, for
    // instance, and no longer be two digits.
    for (unsigned char c : bytes) {
      char b[4];
      std::snprintf(b, sizeof b, "%02x", c);
      line += b;
    }
    line += '\n';
    if (::write(stdin_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) ADD_FAILURE();
  }

 private:
  std::string record_, path_;
  int stdin_ = -1;
  pid_t pid_ = -1;
};

// Fixture for the window tests. It owns the simulated programmers and the parent widget of the
// windows, and sets up the server's serial port tables with the devices behind them.
class ProgrammerTest : public InputTest {
 protected:
  void SetUp() override {
    InputTest::SetUp();
    owner = std::make_unique<QWidget>();
    owner->show();
  }
  // Windows are closed first, with Yes to whatever they ask, since a window that has had a reply
  // asks before closing and would stay open on No. The programmers go last, so a window that still
  // holds a port closes it while the other end exists. Deferred deletions are sent by hand because
  // no event loop is running here to deliver them.
  void TearDown() override {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w != owner.get() && w->isVisible()) {
        sim.onMessage = [](const MessageRequest&) { return kMsgYes; };
        w->close();
      }
    owner.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    programmers.clear();
    InputTest::TearDown();
  }
  // Four ports; the server uses those with a protocol, each on its device.
  void Ports(const std::vector<int>& protocols, const std::map<int, std::string>& devices) {
    // The tables are sized from the port count before the records are added and each port's
    // runtime entry is prepared. The device map has to be in place before the ports are opened, as
    // that is where a port finds its pseudo-terminal. A port with protocol 0 stays free for the
    // programmer.
    gMaxSerialPorts = static_cast<int>(protocols.size());
    SizeSerialPortTables();
    InstallSerialPortHooks();
    gSerialPorts.clear();
    for (size_t i = 0; i < protocols.size(); ++i) gSerialPorts.push_back(InputPort(static_cast<int>(i) + 1, protocols[i]));
    for (size_t i = 0; i < gSerialPorts.size(); ++i) recordLoaderHooks().initPortRuntime(i, PortTerminator(gSerialPorts[i]));
    MapSerialDevices(programDir.path(), devices);
    OpenSerialPorts(false);
  }
  // The running number in the name (prog0, prog1) gives each programmer its own record file. The
  // list holds pointers, so a reference returned earlier stays valid when another programmer is
  // added.
  Programmer& Peer(const std::string& behaviour, const std::string& mode = "12") {
    programmers.push_back(
        std::make_unique<Programmer>(programDir.path(), behaviour, mode, "prog" + std::to_string(programmers.size())));
    return *programmers.back();
  }
  ZT_GEN_WirelessProgrammer* Window() {
    auto* w = new ZT_GEN_WirelessProgrammer(owner.get());
    OpenOwnedWindow(w, owner.get());
    return w;
  }
  static void Choose(ZT_GEN_WirelessProgrammer* w, int port) {
    w->findChild<QComboBox*>("cmbCom")->setCurrentIndex(port - 1);
  }
  static QString Cell(ZT_GEN_WirelessProgrammer* w, int row, int c) {
    return w->responses()->topLevelItem(row)->text(c);
  }
  // Readout bytes from the programmer; the ticks run once they have arrived.
  void Readout(Programmer& p, ZT_GEN_WirelessProgrammer* w, const std::string& bytes) {
    // The count is taken before sending, so bytes still waiting from earlier do not pass for the
    // new ones. The clock then moves 50 ms per byte and two steps more: the 13 bytes of "zzTP 012C
    // 43\r" give 750 ms.
    clsSerialCommAPI& port = w->programmer().port();
    const long before = port.InBufferCount();
    p.Send(bytes);
    ASSERT_TRUE(WaitUntil([&] { return port.InBufferCount() >= before + static_cast<long>(bytes.size()); }));
    sim.advance(std::chrono::milliseconds(50 * (static_cast<long>(bytes.size()) + 2)));
  }
  std::unique_ptr<QWidget> owner;
  std::vector<std::unique_ptr<Programmer>> programmers;
};

TEST_F(ProgrammerTest, CommandsAndConversions) {
  // The two digits after "MM 04 " are the second and third arguments in hex, followed by the code
  // with its low byte first: 300 is 012C and goes out as 2C01, 10 and 7 become A7. A code above
  // 65535 is held at FFFF; 70000 cut to 16 bits would have given 7011.
  EXPECT_EQ(ProgramCommand(300, 4, 3), "MM 04 432C01\r");
  EXPECT_EQ(ProgramCommand(1, 10, 7), "MM 04 A70100\r");
  EXPECT_EQ(ProgramCommand(65535, 0, 0), "MM 04 00FFFF\r");
  EXPECT_EQ(ProgramCommand(256, 0, 0), "MM 04 000001\r");
  EXPECT_EQ(ProgramCommand(70000, 0, 0), "MM 04 00FFFF\r");
  // The stored form has the data bits before the parity, the port's form has them the other way
  // round, and a leading blank is dropped.
  EXPECT_EQ(GetCommSettings("9600-8-N-1"), "9600,N,8,1");
  EXPECT_EQ(GetCommSettings(" 300-7-E-1"), "300,E,7,1");
  // Numbers without a name give an empty text, which the readouts below rely on.
  EXPECT_EQ(GetContactsName(10), "Closed ext. switch, EOL res., int. contacts");
  EXPECT_EQ(GetContactsName(5), "");
  EXPECT_EQ(GetCheckInIntervalName(8), "");
}

// Two programming runs on a port the server does not use, then readouts on the same open port. The
// record of the programmer accumulates over both runs, so the second comparison also shows that
// nothing was sent in between.
TEST_F(ProgrammerTest, FreePortConnectsProgramsAndReconnects) {
  Programmer& p = Peer("answer", "12");
  Ports({0, 0, 0, 0}, {{2, p.path()}});
  ZT_GEN_WirelessProgrammer* w = Window();
  EXPECT_EQ(Cell(w, 0, 1), "Select Serial Port to use for programming.");
  Choose(w, 2);
  w->findChild<QLineEdit*>("txtDeviceCodeDec")->setText("00300");
  w->findChild<QCheckBox*>("chkAutoIncrement")->setChecked(true);
  w->findChild<QComboBox*>("cmbInterval")->setCurrentIndex(3);
  w->Program();
  // A bare carriage return comes first, then the two mode commands, and the programming command
  // last. In it, 4 is the contacts number the window starts with, 3 the chosen interval and 2C01
  // the code 300. The code box then moves on to 00301, so the second run sends 2D01.
  EXPECT_EQ(p.Received(), "\rMD 10\rMM 10 00\rMM 04 432C01\r");
  ASSERT_EQ(w->responses()->topLevelItemCount(), 1);
  EXPECT_EQ(Cell(w, 0, 0), "00300");
  EXPECT_EQ(Cell(w, 0, 1), "TX programmed - Press Reset button");
  EXPECT_EQ(w->responses()->topLevelItem(0)->foreground(2).color(), QColor(192, 0, 0));
  EXPECT_EQ(w->findChild<QLineEdit*>("txtInitMode")->text(), "Other");
  EXPECT_EQ(w->findChild<QLineEdit*>("txtDeviceCodeDec")->text(), "00301");
  EXPECT_TRUE(sim.messages.empty());
  // The second press reopens the free port (closed first, so its mode is
  // not sent back) and connects anew.
  w->Program();
  EXPECT_EQ(p.Received(), "\rMD 10\rMM 10 00\rMM 04 432C01\r\rMD 10\rMM 10 00\rMM 04 432D01\r");
  // Readouts while the port is open: stray characters first, non-hex digits.
  struct Case {
    // A TP readout has the high byte of the code first, unlike the command: 012C is 300. Its last
    // two digits are contacts and interval; 5 and A have no names, so that row keeps just the
    // "Check-in: " label. In the B2 lines the code follows the dots, and the byte after it makes
    // up the text, as 95 does for an alarm, a supervision report and margin 5.
    const char* bytes;
    const char* code;
    const char* text;
  } cases[] = {
      {"zzTP 012C 43\r", "00300", "Open ext. switch, Check-in: 3 Min."},
      {"TP 0001 5A\r", "00001", "Check-in: "},
      {"B2....01 2C 950000\r", "00300", "Alarm, Supervision report, Signal margin 5"},
      {"B2....FF FF 080000\r", "65535", "Cancel, Test"},
      {"B2....00 10 600000\r", "00016", "Battery low, Tamper"},
  };
  for (const Case& c : cases) {
    Readout(p, w, c.bytes);
    EXPECT_EQ(Cell(w, 0, 0).toStdString(), c.code) << c.bytes;
    EXPECT_EQ(Cell(w, 0, 1).toStdString(), c.text) << c.bytes;
  }
  // The first readout chose its names in the lists; the unnamed ones left them.
  EXPECT_EQ(w->findChild<QComboBox*>("cmbContacts")->currentText(), "Open ext. switch");
  EXPECT_EQ(w->findChild<QComboBox*>("cmbInterval")->currentText(), "3 Min.");
  // Closing after READY asks; No keeps the window.
  sim.messages.clear();
  // The programmer has answered by now, so this close brings the question that the silent
  // programmer's test shows to be absent without a reply.
  sim.replies = {kMsgNo};
  w->close();
  EXPECT_TRUE(w->isVisible());
  ASSERT_EQ(sim.messages.size(), 1u);
  EXPECT_EQ(sim.messages[0].icon, 64);
}

TEST_F(ProgrammerTest, SilentProgrammerFailsWithoutModeCommands) {
  Programmer& p = Peer("silent");
  Ports({0, 0}, {{1, p.path()}});
  ZT_GEN_WirelessProgrammer* w = Window();
  // Program without a port.
  w->Program();
  ASSERT_EQ(sim.messages.size(), 1u);
  EXPECT_EQ(sim.messages[0].prompt, "Serial port is not valid. Please select a valid port.");
  Choose(w, 1);
  sim.messages.clear();
  w->Program();
  // Only the opening carriage return went out. Mode commands wait for a reply to it, so a device
  // that does not answer is not reconfigured.
  EXPECT_EQ(p.Received(), "\r");
  ASSERT_EQ(sim.messages.size(), 1u);
  EXPECT_EQ(sim.messages[0].prompt.rfind("Communication with the programmer cannot be established.", 0), 0u);
  EXPECT_EQ(w->findChild<QLineEdit*>("txtInitMode")->text(), "Hex");
  EXPECT_EQ(w->findChild<QLabel*>("lblInfo")->text(), "Unable to connect !");
  EXPECT_TRUE(w->findChild<QWidget*>("pbxDetails")->isEnabled());
  // Closing before any reply does not ask.
  sim.messages.clear();
  w->close();
  EXPECT_TRUE(sim.messages.empty());
}

// The peer sends without pause, so the line never falls quiet and the run ends before its first
// byte is written. The buffer limit matters here because nothing else would stop the input from
// piling up.
TEST_F(ProgrammerTest, EndlessJunkNeverIdlesAndStaysBounded) {
  Programmer& p = Peer("junk");
  Ports({0}, {{1, p.path()}});
  ZT_GEN_WirelessProgrammer* w = Window();
  Choose(w, 1);
  w->Program();
  EXPECT_EQ(p.Received(), "");
  EXPECT_LT(w->programmer().replyBuffer().size(), kMaxPortInput);
  EXPECT_TRUE(sim.messages.empty());
}

// One port is lent at a time. The test follows port 1 from refusal to lending to return, then port
// 2, and looks at the port record, the open state and the borrowed port number at each stage.
TEST_F(ProgrammerTest, LendingServerPortsAndGivingThemBack) {
  Programmer& a = Peer("answer", "00");
  Programmer& b = Peer("answer", "00");
  Ports({8, 8, 0}, {{1, a.path()}, {2, b.path()}});
  ASSERT_TRUE(gCommPorts[0]->PortOpen());
  ZT_GEN_WirelessProgrammer* w = Window();
  Choose(w, 1);
  sim.replies = {kMsgNo};
  w->Program();
  ASSERT_EQ(sim.messages.size(), 1u);
  EXPECT_EQ(sim.messages[0].prompt,
            "Serial port 1 is already used by Orvanta. If you choose to continue, all communication using this serial "
            "port will terminated.\r\nAre you sure you want to continue?");
  EXPECT_TRUE(gCommPorts[0]->PortOpen());
  // The refusal leaves the record as it was loaded, "08". Lending writes "0 " and giving back
  // writes "8 ", so the text tells whether a port has been through the exchange.
  EXPECT_EQ(gSerialPorts[0].Protocol, "08");
  // Yes: port 1 is lent.
  sim.replies = {kMsgYes};
  w->Program();
  EXPECT_EQ(gSerialPorts[0].Protocol, "0 ");
  EXPECT_FALSE(gCommPorts[0]->PortOpen());
  EXPECT_EQ(w->programmer().borrowedPort(), 1);
  EXPECT_EQ(a.Received(), "\rMD 10\rMM 10 00\rMM 04 400100\r");
  // Port 2: port 1 comes back with its own settings, then 2 is lent.
  Choose(w, 2);
  sim.replies = {kMsgYes};
  w->Program();
  EXPECT_EQ(gSerialPorts[0].Protocol, "8 ");
  ASSERT_TRUE(gCommPorts[0]->PortOpen());
  // The speed is read from the device itself, since the open flag would not show a port that came
  // back with the programmer's line settings.
  termios t{};
  ASSERT_EQ(::tcgetattr(gCommPorts[0]->Descriptor(), &t), 0);
  EXPECT_EQ(::cfgetospeed(&t), B9600);
  EXPECT_FALSE(gCommPorts[1]->PortOpen());
  EXPECT_EQ(w->programmer().borrowedPort(), 2);
  // Closing gives port 2 back.
  sim.replies = {kMsgYes};
  w->close();
  EXPECT_EQ(gSerialPorts[1].Protocol, "8 ");
  EXPECT_TRUE(gCommPorts[1]->PortOpen());
}

// A port given back whose adapter went while it was lent opens as every
// port does: it is not open with its cause, tried again every 10 s, and
// served once its adapter is back.
TEST_F(ProgrammerTest, APortGivenBackWhoseAdapterHasGoneIsNotOpenAndTriedAgain) {
  Programmer& a = Peer("answer", "00");
  Programmer& b = Peer("answer", "00");
  Ports({8, 8}, {{1, a.path()}, {2, b.path()}});
  ZT_GEN_WirelessProgrammer* w = Window();
  Choose(w, 1);
  sim.replies = {kMsgYes};
  w->Program();
  ASSERT_EQ(w->programmer().borrowedPort(), 1);
  const std::string gone = programDir.file("gone1");
  // The map changes while port 1 is lent, so the missing path first matters when the port is given
  // back, in the run that borrows port 2.
  MapSerialDevices(programDir.path(), {{1, gone}, {2, b.path()}});
  Choose(w, 2);
  sim.replies = {kMsgYes};
  w->Program();
  ASSERT_EQ(w->programmer().borrowedPort(), 2);
  EXPECT_EQ(gSerialPorts[0].Protocol, "8 ");
  EXPECT_EQ(PortStateText(0), "Not open");
  EXPECT_EQ(gPortStates[0].NotOpenWhy.rfind(gone + ": ", 0), 0u) << gPortStates[0].NotOpenWhy;
  // The adapter is back: the port timer opens the port at its next try,
  // within its 10 s.
  MapSerialDevices(programDir.path(), {{1, a.path()}, {2, b.path()}});
  // The loop ends at the first pass that finds the port open and gives up after 201 passes.
  for (int k = 0; k < 201 && PortStateText(0) != "Open"; ++k) Pass();
  EXPECT_EQ(PortStateText(0), "Open");
  EXPECT_TRUE(gCommPorts[0]->PortOpen());
}

TEST_F(ProgrammerTest, ResponseListKeepsFiveHundredOneRowsAndRemovesSelected) {
  Ports({0}, {});
  ZT_GEN_WirelessProgrammer* w = Window();
  // A new window starts with a row asking for a port, which would upset the count.
  w->ClearResponses();
  for (int i = 0; i < 501; ++i) w->AddResponseLine(i, "row " + std::to_string(i), kReadoutColor);
  EXPECT_EQ(w->responses()->topLevelItemCount(), 501);
  // New rows go on top and the oldest falls off the bottom: "row 0" is dropped, and below "top"
  // the rows run from 500 down to 1.
  w->AddResponseLine(999, "top", kReadoutColor);
  EXPECT_EQ(w->responses()->topLevelItemCount(), 501);
  EXPECT_EQ(Cell(w, 0, 1), "top");
  EXPECT_EQ(Cell(w, 500, 1), "row 1");
  // Three rows that are not adjacent.
  for (int r : {1, 3, 7}) w->responses()->topLevelItem(r)->setSelected(true);
  // Indexes 1, 3 and 7 hold rows 500, 498 and 494. What is left starts top, 499, 497, 496, 495,
  // 493. Removing by indexes that had shifted after the first removal would take other rows.
  w->Remove();
  EXPECT_EQ(w->responses()->topLevelItemCount(), 498);
  EXPECT_EQ(Cell(w, 0, 1), "top");
  EXPECT_EQ(Cell(w, 1, 1), "row 499");
  EXPECT_EQ(Cell(w, 2, 1), "row 497");
  EXPECT_EQ(Cell(w, 3, 1), "row 496");
  EXPECT_EQ(Cell(w, 5, 1), "row 493");
}

// Another process holds the programmer's port: the open fails with its
// message under ID68, the run goes on and fails without a byte sent, and the
// window is usable again; once the port is let go, Program connects.
TEST_F(ProgrammerTest, PortHeldByAnotherProcess) {
  Programmer& p = Peer("answer", "12");
  Ports({0}, {{1, p.path()}});
  // The pipe carries one byte, sent after the child has tried the lock. The read below blocks
  // until then, so the window cannot reach the port first. The child then sleeps with the
  // descriptor open, which keeps the lock.
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t holder = ::fork();
  if (holder == 0) {
    const int fd = ::open(p.path().c_str(), O_RDWR | O_NOCTTY);
    const bool locked = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    [[maybe_unused]] ssize_t n = ::write(ready[1], locked ? "y" : "n", 1);
    ::pause();
    ::_exit(0);
  }
  char c = 0;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  ::close(ready[0]);
  ::close(ready[1]);
  // The destructor ends the child even when an assertion leaves the test early. Release waits for
  // the process to be gone, since its lock lasts until its descriptor is closed, and then clears
  // the number so that a second call does nothing.
  struct Holder {
    pid_t pid;
    void Release() {
      if (pid > 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
      }
      pid = -1;
    }
    ~Holder() { Release(); }
  } hold{holder};
  ASSERT_EQ(c, 'y') << "the other process took the port";

  ZT_GEN_WirelessProgrammer* w = Window();
  Choose(w, 1);
  w->Program();
  ASSERT_FALSE(sim.messages.empty());
  EXPECT_EQ(sim.messages[0].prompt,
            "COM 1 is already open. Make sure that no other applicatios are using this serial port. ");
  EXPECT_EQ(sim.messages[0].icon, kIconCritical);
  EXPECT_NE(ErrorLog().find("ID68"), std::string::npos) << ErrorLog();
  EXPECT_EQ(p.Received(), "");
  EXPECT_TRUE(w->findChild<QWidget*>("pbxDetails")->isEnabled());

  hold.Release();
  sim.messages.clear();
  w->Program();
  EXPECT_EQ(p.Received().rfind("\rMD 10\rMM 10 00\rMM 04 ", 0), 0u) << p.Received();
  EXPECT_TRUE(sim.messages.empty()) << sim.messages[0].prompt;
}

// A close request while a run waits for the programmer is ignored: no
// question, no interruption; the window stays open after the run.
TEST_F(ProgrammerTest, CloseDuringARunIsIgnored) {
  Programmer& p = Peer("silent");
  Ports({0}, {{1, p.path()}});
  ZT_GEN_WirelessProgrammer* w = Window();
  Choose(w, 1);
  bool tried = false, stayed = false;
  size_t messagesThen = 0;
  // The timer fires on the simulated clock while Program() waits, which is how the close gets into
  // the middle of a run. It acts once, and the results are kept in variables because the failure
  // message after the run would blur the count.
  const auto t = sim.startTimer(300, [&] {
    if (tried) return;
    tried = true;
    w->close();
    stayed = w->isVisible();
    messagesThen = sim.messages.size();
  });
  w->Program();
  sim.stopTimer(t);
  ASSERT_TRUE(tried);
  EXPECT_TRUE(stayed);
  EXPECT_EQ(messagesThen, 0u) << "no question while the run waits";
  EXPECT_TRUE(w->isVisible());
  ASSERT_EQ(sim.messages.size(), 1u);
  EXPECT_EQ(sim.messages[0].prompt.rfind("Communication with the programmer cannot be established.", 0), 0u);
}


// The Tools command through the main window asks its one question: No opens
// nothing, Yes opens the window over the disabled main window.
class ProgrammerCommandTest : public RuntimeTest {
 protected:
  // The main form needs a configured data folder with its subfolders and a device file before it
  // loads. The trigger windows are registered before the command is run, and the administrator
  // flag is set before the options are worked out. Messages from loading are dropped so that the
  // test counts just the command's own.
  void SetUp() override {
    RuntimeTest::SetUp();
    gDatabasePath = data.path();
    gMasterConfigured = true;
    gSystemSettings.ScheduledEventsFile = data.path() + "/System/PPM_Events.DBS";
    files::MakeDirs(data.path() + "/System");
    files::MakeDirs(data.path() + "/MsgQueue");
    WriteText(data.file("Devices.DBS"), "");
    gDatabaseExists = true;
    form = std::make_unique<ZT_MainForm>();
    form->setEndProgram([] {});
    RegisterTriggerWindows(form.get());
    gAdminLoggedIn = true;
    form->Load();
    form->SetAdminOptions();
    sim.messages.clear();
  }
  // The programmer window is deleted ahead of its parent form. The timers are then stopped and the
  // commands cleared, as both are global and would reach into the next test.
  void TearDown() override {
    if (auto* w = form->findChild<ZT_GEN_WirelessProgrammer*>()) delete w;
    form.reset();
    for (auto stop : {StopTickTimer, StopPortTimer, StopQueueTimer, StopScheduleTimer, StopNetworkAlertTimer,
                      StopSupervisionTimer})
      stop();
    ClearRegisteredCommands();
    RuntimeTest::TearDown();
  }
  TempDir data;
  std::unique_ptr<ZT_MainForm> form;
};

TEST_F(ProgrammerCommandTest, OneQuestionThenTheWindow) {
  const std::string question =
      "To assure proper operation of the programmer, it must be connected to the PC. \r\n"
      "Please confirm that the programmer is connected. Press Yes to continue, No to cancel. ";
  // No comes first: with the order reversed, the window from the Yes round would still be found as
  // a child of the form.
  for (const int answer : {kMsgNo, kMsgYes}) {
    SCOPED_TRACE(answer);
    sim.messages.clear();
    sim.replies = {answer};
    form->RunCommand(Command::WirelessProgrammer);
    ASSERT_EQ(sim.messages.size(), 1u);
    EXPECT_EQ(sim.messages[0].prompt, question);
    EXPECT_EQ(sim.messages[0].buttons, 4);
    EXPECT_EQ(sim.messages[0].defaultButton, kMsgNo);
    EXPECT_EQ(sim.messages[0].icon, kIconInformation);
    auto* w = form->findChild<ZT_GEN_WirelessProgrammer*>();
    EXPECT_EQ(w != nullptr && w->isVisible(), answer == kMsgYes);
    EXPECT_EQ(!WindowHeld(form.get()), answer != kMsgYes);
  }
}

}  // namespace
}  // namespace orv::test
