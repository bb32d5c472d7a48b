// The serial port editor's logic: loading, the checks and the order of
// Save, the written record, the reset and reopening of the running port,
// and the exchanges over a borrowed port.
#include "setup/serial_port_editor.h"

#include <fcntl.h>
#include <sys/file.h>
#include <termios.h>
#include <unistd.h>

#include "core/windows1252.h"
#include "protocols/equipment_state.h"
#include "serial_port_fixture.h"
#include "support/device_records.h"

namespace orv::test {
namespace {

class SerialPortEditorTest : public SerialPortSetupTest {
 protected:
  // Opens the editor on port n as the list row shows it.
  SerialPortEditor& Open(int n) {
    SerialPortRow row = RowOf(n);
    host.values = PortValuesFromRow(row, gSerialPorts.at(size_t(n - 1)), gMaxAlarmPoints);
    editor = std::make_unique<SerialPortEditor>(host, WriteScope::Server(), row);
    // The baseline of Save: the values as the window shows them once loaded.
    editor->TakeShown(host.values);
    return *editor;
  }
  // The protocol list set to p, as the protocol rule leaves the values.
  void Choose(int p) {
    host.values.protocol = p;
    ProtocolRule rule = RuleOfProtocol(p);
    host.values.messageBoxesEnabled = rule.messageBoxes;
    host.values.commType = rule.commType;
    if (rule.fixedLine) {
      host.values.speed = 5;
      host.values.parity = 3;
      host.values.dataBits = 5;
      host.values.stopBits = 1;
    }
  }
  // Protocol p chosen with the line settings 9600,N,8,1.
  void ChooseOn9600N81(int p) {
    Choose(p);
    host.values.speed = 5;
    host.values.parity = 3;
    host.values.dataBits = 5;
    host.values.stopBits = 1;
  }
  // The editor open on unused port 1, Widearea chosen on 9600,N,8,1.
  void WideareaOnPortOne() {
    PutRecord(1, Port(1, 0));
    Open(1);
    ChooseOn9600N81(4);
  }
  // The same on device, port 1 of four.
  void WideareaOnPortOne(const std::string& device) {
    MapSerialDevices(programDir.path(), {{1, device}});
    gMaxSerialPorts = 4;
    SizeSerialPortTables();
    WideareaOnPortOne();
  }
  Bytes Record(int n) {
    Bytes all = ReadBytes(portFile());
    return Bytes(all.begin() + (n - 1) * 100, all.begin() + n * 100);
  }
  RecordingHost host;
  std::unique_ptr<SerialPortEditor> editor;
};

TEST_F(SerialPortEditorTest, ControlsLoadFromTheRowAndTheEntry) {
  PortSettingsRecord p = Port(3, 3);
  p.MessageEnd = "\x02";
  p.MessageLength = 5;
  p.MessageStart = 3;
  p.TNPPSource = 255;
  p.AlarmStart = 5;
  p.AlarmCount = 16;
  p.Priority = "5";
  p.SecureModeKey = 7;
  p.AfterPageDelay = 0;
  p.SyncMode = 2;  // not offered: the first mode shows
  p.TimeSignalFrom = 22.5 / 24;
  PutRecord(3, p);
  SerialPortEditor& ed = Open(3);
  const PortEditorValues& v = host.values;
  EXPECT_EQ(v.protocol, 3);
  EXPECT_EQ(v.speed, 5);
  EXPECT_EQ(v.parity, 3);
  EXPECT_EQ(v.rowDelimiter, 2);
  EXPECT_EQ(v.messageLength, "0005");
  EXPECT_EQ(v.messageStart, "0003");
  EXPECT_EQ(v.tnppSource, "00FF");
  EXPECT_EQ(v.tnppDest, "0000");
  EXPECT_TRUE(v.assignAlarmPoints);
  EXPECT_EQ(v.alarmStart, "005");
  EXPECT_EQ(v.alarmEnd, "020");
  EXPECT_EQ(v.priorityText, "5");
  EXPECT_EQ(v.secureModeKey, "007");
  EXPECT_EQ(v.afterPageDelayText, "00");
  EXPECT_EQ(v.syncMode, 1);
  EXPECT_DOUBLE_EQ(v.fromTime, 22.5 / 24);
  EXPECT_EQ(ed.loaded().portNumber, 3);
  EXPECT_EQ(ed.loaded().protocol, 3);
  EXPECT_EQ(ed.loaded().portSettings, "9600,N,8,1");

  // A new port: no line settings, the reading rules' values in the boxes.
  Open(4);
  EXPECT_EQ(host.values.protocol, 0);
  EXPECT_EQ(host.values.speed, 0);
  EXPECT_EQ(host.values.messageLength, "9999");
  EXPECT_EQ(host.values.messageStart, "0001");
  EXPECT_EQ(host.values.idLength, "4");
  EXPECT_FALSE(host.values.assignAlarmPoints);
  EXPECT_EQ(editor->loaded().portSettings, "");
}

TEST_F(SerialPortEditorTest, RefusalsLeaveTheRecordAndTheWindowAsTheyWere) {
  struct Case {
    const char* what;
    int port;
    std::function<void(PortEditorValues&)> edit;
    std::string message;
    PortControl focus;
  };
  const Case cases[] = {
      {"no speed", 1, [](auto& v) { v.speed = 0; }, "Speed is not valid. ", PortControl::Speed},
      {"no data bits", 1, [](auto& v) { v.dataBits = 0; }, "Databit is not valid. ", PortControl::DataBits},
      {"no parity", 1, [](auto& v) { v.parity = 0; }, "Parity is not valid. ", PortControl::Parity},
      {"no stop bits", 1, [](auto& v) { v.stopBits = 0; }, "Stopbit is not valid. ", PortControl::StopBits},
      {"hot standby on COM3", 3, [](auto& v) { v.protocol = 12; },
       "Hot-Standby Monitor protocol can be activated on COM1 or COM2 only. ", PortControl::Protocol},
      {"hot standby on COM1 while COM2 has it", 1, [](auto& v) { v.protocol = 12; },
       "Hot-Standby Monitor is already active on COM2. Hot-Standby Monitor protocol can be activated on COM1 or COM2 "
       "only. ",
       PortControl::Protocol},
      {"TNPP source 0000", 1,
       [](auto& v) {
         v.protocol = 14;
         v.tnppSource = "0000";
         v.tnppDest = "0001";
       },
       "TNPP Source is not valid. ", PortControl::TNPPSource},
      {"TNPP destination 0000", 1,
       [](auto& v) {
         v.protocol = 14;
         v.tnppSource = "FFFF";
         v.tnppDest = "0000";
       },
       "TNPP Dest is not valid. ", PortControl::TNPPDest},
      {"time signal window of no length", 1,
       [](auto& v) {
         v.protocol = 13;
         v.sendTimeSignal = true;
         v.fromTime = v.toTime = 3.0 / 24;
       },
       "From Hour cannot be same as To Hour.", PortControl::FromTime},
      {"top of the minute in both clock modes", 1,
       [](auto& v) {
         v.protocol = 13;
         v.sendTimeSignal = true;
         v.syncMode = 3;
         v.signalTiming = 3;
       },
       "Synchronization Signal Timing can not be set to 4 - Top of the Minute when used with RK and RK-CLK Series "
       "Clocks synchronization mode. ",
       PortControl::SyncSlot},
      {"voice over a slow line", 1,
       [](auto& v) {
         v.protocol = 13;
         v.serialVoice = true;
         v.speed = 8;
       },
       "Sending voice messages audio using serial communication requires minimum speed of 115200. ",
       PortControl::SerialVoice},
      {"data stream in both directions", 1,
       [](auto& v) {
         v.protocol = 3;
         v.commType = 3;
       },
       "Input / Output is not valid for this protocol. ", PortControl::CommType},
      {"message start after its length", 1,
       [](auto& v) {
         v.messageStart = "0010";
         v.messageLength = "0005";
       },
       "Start character must be smaller than or equal to message length.", PortControl::MessageStart},
  };
  PutRecord(1, Port(1, 1));
  PutRecord(2, Port(2, 12));
  PutRecord(3, Port(3, 1));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes before = ReadBytes(portFile());
    Open(c.port);
    host.focus.clear();
    sim.messages.clear();
    c.edit(host.values);
    editor->Save();
    ASSERT_EQ(sim.messages.size(), 1u);
    EXPECT_EQ(sim.messages[0].prompt, c.message);
    EXPECT_EQ(sim.messages[0].icon, kIconExclamation);
    EXPECT_EQ(sim.messages[0].buttons, 0);
    ASSERT_EQ(host.focus.size(), 1u);
    EXPECT_EQ(host.focus[0], c.focus);
    EXPECT_EQ(host.closed, 0);
    EXPECT_EQ(ReadBytes(portFile()), before);
    EXPECT_TRUE(host.windowEnabled());
  }
}

TEST_F(SerialPortEditorTest, TimeSignalRulesOnlyWhileTheSignalIsOn) {
  PutRecord(1, Port(1, 13, "5", "2"));
  // Top of the minute in both modes is refused only with the signal on.
  Open(1);
  host.values.syncMode = 3;
  host.values.signalTiming = 3;
  editor->Save();
  EXPECT_TRUE(sim.messages.empty());
  EXPECT_EQ(host.closed, 1);
}

TEST_F(SerialPortEditorTest, QuestionsAndTheirDefaults) {
  PutRecord(1, Port(1, 13, "5", "2"));
  PutRecord(2, Port(2, 5, "5", "2"));
  // A window over midnight: No keeps the window open on the end time.
  Open(1);
  host.values.sendTimeSignal = true;
  host.values.fromTime = 22.0 / 24;
  host.values.toTime = 2.0 / 24;
  sim.replies = {kMsgNo};
  const Bytes before = ReadBytes(portFile());
  editor->Save();
  ASSERT_EQ(sim.messages.size(), 1u);
  EXPECT_EQ(sim.messages[0].prompt,
            "Synchronization signal will be transmitted from 10:00 PM to 02:00 AM the next day. Continue?");
  EXPECT_EQ(sim.messages[0].buttons, 4);
  EXPECT_EQ(sim.messages[0].defaultButton, kMsgYes);
  EXPECT_EQ(sim.messages[0].icon, kIconQuestion);
  EXPECT_EQ(host.focus.back(), PortControl::ToTime);
  EXPECT_EQ(ReadBytes(portFile()), before);

  // An output port switched to an input protocol: asked with No as default.
  sim.messages.clear();
  Open(2);
  Choose(1);
  sim.replies = {kMsgNo};
  editor->Save();
  ASSERT_EQ(sim.messages.size(), 1u);
  EXPECT_EQ(sim.messages[0].prompt,
            "This port was set for output and changing Communication Type can effect some pagers.\r\nAre you sure "
            "you want to continue?");
  EXPECT_EQ(sim.messages[0].defaultButton, kMsgNo);
  EXPECT_EQ(host.focus.back(), PortControl::Protocol);

  // Yes to it, then the reset question (default Yes); No to that.
  sim.messages.clear();
  sim.replies = {kMsgYes, kMsgNo};
  editor->Save();
  ASSERT_EQ(sim.messages.size(), 2u);
  EXPECT_EQ(sim.messages[1].prompt,
            "Changing protocol and/or port settings will reset this serial port.\r\nAre you sure you want to "
            "continue ?");
  EXPECT_EQ(sim.messages[1].defaultButton, kMsgYes);
  EXPECT_EQ(ReadBytes(portFile()), before);
  EXPECT_EQ(host.closed, 0);
}

TEST_F(SerialPortEditorTest, SaveWritesTheRecordAtItsNumberAndKeepsTheSpare) {
  PtyPair pty;
  MapSerialDevices(programDir.path(), {{2, pty.path()}});
  gMaxSerialPorts = 4;
  SizeSerialPortTables();
  PortSettingsRecord stored = Port(2, 0);
  stored.Spare = "ABCDEFGHIJK";
  PutRecord(2, stored);
  Open(2);
  Choose(3);  // Data Stream Analyzer, the row delimiter used as terminator
  host.values.speed = 6;
  host.values.dataBits = 4;
  host.values.parity = 1;
  host.values.stopBits = 3;
  host.values.description = "  Nurse\r\n call line\r  ";
  host.values.priorityText = "9 - Max";
  host.values.idLength = "3";
  host.values.rowDelimiter = 2;
  host.values.useAlternate = true;
  host.values.messageStart = "0002";
  host.values.messageLength = "0080";
  host.values.alarmStart = "005";
  host.values.alarmEnd = "003";  // ends before it starts: no points
  const Bytes others = Record(1);
  editor->Save();
  EXPECT_TRUE(sim.messages.empty()) << sim.messages[0].prompt;  // a port without protocol resets unasked
  EXPECT_EQ(host.closed, 1);
  EXPECT_TRUE(editor->resetPort());

  const Bytes want = Fix(100)
                         .text(0, "002", 3)
                         .text(3, "03", 2)
                         .text(5, "6", 1)
                         .text(6, "4", 1)
                         .text(7, "1", 1)
                         .text(8, "3", 1)
                         .text(9, "Nurse call line", 25)
                         .text(34, "9", 1)
                         .u8(35, 3)
                         .i16(44, 80)
                         .i16(46, 2)
                         .text(48, "1", 1)
                         .text(49, "1", 1)
                         .text(50, "1", 1)
                         .raw(51, "\x02")
                         .text(52, "1", 1)
                         .i16(53, 0)
                         .i16(55, 5)
                         .f64bits(59, kOneAm)
                         .f64bits(67, kFourAm)
                         .u8(81, 1)
                         .raw(89, "ABCDEFGHIJK");
  EXPECT_EQ(Record(2), want);
  EXPECT_EQ(Record(1), others);
  ASSERT_EQ(host.rows.size(), 1u);
  EXPECT_EQ(host.rows[0][kColProtocol], "Data Stream Analyzer");
  EXPECT_EQ(host.rows[0][kColParity], "Even");
  EXPECT_EQ(host.rows[0][kColDescription], "Nurse call line");
  EXPECT_EQ(host.rows[0][kColMessageLength], "0080");
  EXPECT_EQ(host.rows[0][kColMessageEnd], "\x02");
  EXPECT_EQ(host.rows[0][kColAlarmStart], "5");
  EXPECT_EQ(host.rows[0][kColAlarmCount], "0");
  EXPECT_EQ(gPortStates[1].Terminator, "\x02");
}

TEST_F(SerialPortEditorTest, HotStandbyFlagFollowsTheSavedProtocol) {
  PutRecord(2, Port(2, 12));
  Open(2);
  EXPECT_TRUE(gHasHotStandbyPort);
  Choose(1);
  sim.replies = {kMsgYes};
  editor->Save();
  EXPECT_FALSE(gHasHotStandbyPort);
  Open(2);
  Choose(12);
  sim.replies = {kMsgYes};
  editor->Save();
  EXPECT_TRUE(gHasHotStandbyPort);
  EXPECT_EQ(host.closed, 2);
}

TEST_F(SerialPortEditorTest, ReopensTheEditedPortWithItsNewSettings) {
  PtyPair pty;
  MapSerialDevices(programDir.path(), {{1, pty.path()}});
  gMaxSerialPorts = 4;
  SizeSerialPortTables();
  PutRecord(1, Port(1, 1));
  Open(1);
  ASSERT_TRUE(OpenTablePort(0));
  gPortStates[0].LineBuffer = "half a line";

  // Only the description: no question, the port is left as it runs.
  host.values.description = "Front desk";
  const int fd = gCommPorts[0]->Descriptor();
  editor->Save();
  EXPECT_TRUE(sim.messages.empty());
  EXPECT_FALSE(editor->resetPort());
  EXPECT_EQ(gCommPorts[0]->Descriptor(), fd);
  EXPECT_EQ(gPortStates[0].LineBuffer, "half a line");
  EXPECT_EQ(gPortStates[0].Terminator, "\r");

  // A new speed: asked, the runtime state reset, the port reopened at 19200.
  Open(1);
  host.values.speed = 6;
  sim.replies = {kMsgYes};
  editor->Save();
  ASSERT_EQ(sim.messages.size(), 1u);
  EXPECT_TRUE(editor->resetPort());
  EXPECT_TRUE(gPortStates[0].LineBuffer.empty());
  ASSERT_TRUE(gCommPorts[0]->PortOpen());
  termios t{};
  ASSERT_EQ(::tcgetattr(gCommPorts[0]->Descriptor(), &t), 0);
  EXPECT_EQ(::cfgetospeed(&t), speed_t(B19200));

  // Protocol None: the port closes and stays closed.
  Open(1);
  Choose(0);
  sim.replies = {kMsgYes};
  editor->Save();
  EXPECT_FALSE(gCommPorts[0]->PortOpen());
  EXPECT_EQ(gSerialPorts[0].MessageEnd, "N");
  EXPECT_EQ(gPortStates[0].Terminator, "None");
}

// The port is not open for one cause (its device is missing), then the Save
// that changes it finds it held by another program: the port shows, logs and
// says that latest cause, not the first.
TEST_F(SerialPortEditorTest, PortHeldElsewhereIsReportedAndTheSaveGoesOn) {
  PtyPair pty;
  const std::string gone = programDir.path() + "/gone";
  MapSerialDevices(programDir.path(), {{1, gone}});
  gMaxSerialPorts = 4;
  SizeSerialPortTables();
  PutRecord(1, Port(1, 1));
  ASSERT_TRUE(LoadSerialPortDatabase(false));
  EXPECT_FALSE(OpenTablePort(0));
  ASSERT_EQ(PortStateWithCause(0).rfind("Not open: " + gone + ": No such file or directory", 0), 0u)
      << PortStateWithCause(0);
  MapSerialDevices(programDir.path(), {{1, pty.path()}});
  Open(1);
  // Another program has the device.
  const int held = ::open(pty.path().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
  host.values.dataBits = 4;  // 7 data bits, even parity: what a pty does not keep
  host.values.parity = 1;
  sim.replies = {kMsgYes};
  editor->Save();
  ::close(held);
  ASSERT_EQ(sim.messages.size(), 2u);  // the reset question, then the port's own report, with its cause
  EXPECT_EQ(sim.messages[1].prompt, "Com Port 1 not available.\r\n" + pty.path() +
                                        ": Device or resource busy (another program holds the port). It is tried "
                                        "again every 10 seconds and served once it opens.");
  const std::string log = test::ReadText(programDir.file(gAppName + ".log"));
  EXPECT_NE(log.find("Com Port 1 is not open: " + pty.path() +
                     ": Device or resource busy (another program holds the port). It is tried again every 10 "
                     "seconds."),
            std::string::npos)
      << log;
  EXPECT_EQ(host.closed, 1);
  EXPECT_FALSE(gCommPorts[0] && gCommPorts[0]->PortOpen());
  EXPECT_EQ(host.rows.back()[kColState], "Not open: " + pty.path() + ": Device or resource busy (another program holds the port)");
  EXPECT_EQ(Record(1)[6], '4');
  EXPECT_EQ(Record(1)[7], '1');

  // Free again: the same settings open on the pty, told once.
  Open(1);
  host.values.speed = 6;
  sim.replies = {kMsgYes};
  editor->Save();
  ASSERT_TRUE(gCommPorts[0]);
  EXPECT_TRUE(gCommPorts[0]->PortOpen()) << gCommPorts[0]->LastError();
  EXPECT_EQ(host.rows.back()[kColState], "Open");
  EXPECT_NE(test::ReadText(programDir.file(gAppName + ".log")).find("Com Port 1 is open again: " + pty.path() + "."),
            std::string::npos);
}

TEST_F(SerialPortEditorTest, StandbyServerKeepsOnlyTheHotStandbyPortOpen) {
  PtyPair pty1, pty2;
  MapSerialDevices(programDir.path(), {{1, pty1.path()}, {2, pty2.path()}});
  gMaxSerialPorts = 4;
  SizeSerialPortTables();
  gIsMasterServer = false;
  Open(1);
  ChooseOn9600N81(5);
  editor->Save();
  ASSERT_TRUE(gCommPorts[0]);
  EXPECT_FALSE(gCommPorts[0]->PortOpen());
  EXPECT_EQ(gCommPorts[0]->DevicePath(), pty1.path());  // opened, then closed again
  Open(2);
  Choose(12);
  editor->Save();
  ASSERT_TRUE(gCommPorts[1]);
  EXPECT_TRUE(gCommPorts[1]->PortOpen());
}

TEST_F(SerialPortEditorTest, RecordFileThatCannotBeWrittenIsReported) {
  PutRecord(1, Port(1, 1));
  Open(1);
  ImmutableGuard guard(portFile());
  if (!guard.ok()) GTEST_SKIP() << "no immutable flag on this file system";
  const Bytes before = ReadBytes(portFile());
  host.values.description = "Changed";
  editor->Save();
  ASSERT_EQ(sim.messages.size(), 1u);
  EXPECT_EQ(sim.messages[0].prompt, "Please confirm that the file " + PathInText(portFile()) +
                                        " exists and that you have the appropriate access permissions.");
  EXPECT_EQ(sim.messages[0].icon, kIconCritical);
  EXPECT_NE(logText().find("ID35"), std::string::npos);
  EXPECT_EQ(ReadBytes(portFile()), before);
  EXPECT_EQ(vb::Trim(gSerialPorts[0].Description), "COM 001") << "the entry stays the record on disk";
  EXPECT_EQ(host.focus.back(), PortControl::Description);
  EXPECT_EQ(host.closed, 0);
  EXPECT_TRUE(host.windowEnabled());
}

// A Widearea Save opens the port with the settings shown and returns to the
// message loop at once, the window saying what it waits for, with nothing
// written; the Save goes on as soon as the modem answers, long before the
// probe's 5 s, and no pass of another timer ran inside the Save command. On a
// standby the port's probe runs all the same, and the saved port is closed
// again.
TEST_F(SerialPortEditorTest, AWideareaSaveGoesOnOnceItsModemAnswers) {
  StartPortService();
  for (bool master : {true, false}) {
    SCOPED_TRACE(master ? "master" : "standby");
    gIsMasterServer = master;
    sim.messages.clear();
    host.closed = 0;
    host.waits.clear();
    PeerProcess modem(programDir.path(), {{"ATZ\r", "OK\r"}}, "modem");
    MapSerialDevices(programDir.path(), {{1, modem.path()}});
    WideareaOnPortOne();
    int nested = 0;
    bool inSave = false;
    const Runtime::TimerId tick = sim.startTimer(1, [&] { nested += inSave ? 1 : 0; });
    const SteadyTimePoint started = sim.steadyNow();
    inSave = true;
    editor->Save();
    inSave = false;
    sim.stopTimer(tick);
    EXPECT_EQ(nested, 0) << "the message loop ran inside the Save command";
    ASSERT_TRUE(editor->SaveWaiting());
    EXPECT_EQ(host.waits, std::vector<std::string>{"Checking the modem on serial port 1..."});
    EXPECT_EQ(gSerialPorts[0].Protocol, "00") << "written before the modem answered";
    for (int k = 0; k < 200 && editor->SaveWaiting(); ++k)
      ASSERT_TRUE(PassAnswered({{0, &modem}}, [&] { sim.advance(std::chrono::milliseconds(50)); }));
    EXPECT_LT(sim.steadyNow() - started, std::chrono::seconds(1)) << "the Save waited past the modem's answer";
    EXPECT_TRUE(sim.messages.empty()) << sim.messages[0].prompt;
    EXPECT_EQ(host.waits.back(), "");
    EXPECT_EQ(host.closed, 1);
    EXPECT_EQ(gSerialPorts[0].Protocol, "04");
    EXPECT_EQ(Record(1)[3], '0');
    EXPECT_EQ(Record(1)[4], '4');
    // Probed once: the Save's reset keeps the port the check opened.
    EXPECT_EQ(modem.Received(), "ATZ\r");
    EXPECT_EQ(PortStateText(0), master ? "Open" : "");
    EXPECT_EQ(gPortStates[0].PortAccessState, 0);
    if (gCommPorts[0]) gCommPorts[0]->PortOpen(false);
  }
}

// A modem silent with the settings shown refuses the Save in the same words
// once its probe has given up (its 5 s, on the clock the probe counts on:
// the tick counter runs at a quarter of its rate, as under load), or, with
// no port timer to take the probe's steps, at the check's own bound. The
// window said meanwhile what it waited for, nothing is written, and the port
// is as it was: an unused port closed, a TAP port open again with its saved
// settings.
TEST_F(SerialPortEditorTest, AWideareaSaveWhoseModemIsSilentIsRefusedAndLeavesThePortAsItWas) {
  using std::chrono::seconds;
  struct Case {
    const char* name;
    int protocol;  // the port's before the Save
    bool portTimer;
    seconds from, to;  // when the refusal comes
    const char* state;
    const char* heard;
  };
  const Case cases[] = {
      {"unused port", 0, true, seconds(5), seconds(6), "", "ATZ\r"},
      {"TAP port", 1, true, seconds(5), seconds(6), "Open", "ATZ\r"},
      {"no port timer", 0, false, seconds(10), seconds(11), "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PtyPair silent;
    MapSerialDevices(programDir.path(), {{1, silent.path()}});
    SizeSerialPortTables();
    PutRecord(1, Port(1, c.protocol, "4"));
    RowOf(1);
    if (c.protocol) {
      ASSERT_TRUE(OpenTablePort(0));
    }
    const Bytes before = ReadBytes(portFile());
    Open(1);
    ChooseOn9600N81(4);
    sim.messages.clear();
    sim.replies = {kMsgYes};  // the reset of a port in use
    host.waits.clear();
    host.focus.clear();
    StartTickTimer(200);
    if (c.portTimer) StartPortTimer(50);
    const SteadyTimePoint started = sim.steadyNow();
    editor->Save();
    const size_t asked = sim.messages.size();
    SteadyTimePoint ended = started;
    for (int k = 0; k < 300 && editor->SaveWaiting(); ++k) {
      EXPECT_EQ(sim.messages.size(), asked) << "refused while the check ran";
      sim.advance(std::chrono::milliseconds(50));
      ended = sim.steadyNow();
    }
    ASSERT_FALSE(editor->SaveWaiting());
    EXPECT_GE(ended - started, c.from);
    EXPECT_LT(ended - started, c.to);
    ASSERT_EQ(sim.messages.size(), asked + 1);
    EXPECT_EQ(sim.messages.back().prompt,
              "No modem found or modem is not responding on serial port 1.\r\nThe settings are not saved: check "
              "the modem's cable and power, then Save again.");
    EXPECT_EQ(host.waits, (std::vector<std::string>{"Checking the modem on serial port 1...", ""}));
    EXPECT_EQ(host.focus.back(), PortControl::Protocol);
    EXPECT_EQ(host.closed, 0);
    EXPECT_EQ(ReadBytes(portFile()), before);
    EXPECT_EQ(PortProtocol(gSerialPorts[0]), c.protocol);
    EXPECT_EQ(PortStateWithCause(0), c.state);
    if (c.protocol) {
      EXPECT_EQ(gCommPorts[0]->Settings(), PortSettingsText(gSerialPorts[0]));
    }
    EXPECT_EQ(*c.heard ? silent.Receive(4) : silent.Drain(), c.heard);
    StopPortTimer();
    StopTickTimer();
    CloseSerialPorts();
  }
}

// A Save that leaves a Widearea port's protocol and line settings as they
// are probes nothing and waits for nothing: with its modem known silent the
// Save is made at once, and the port stays not open with that cause, tried
// again as before.
TEST_F(SerialPortEditorTest, AnUnchangedWideareaSaveIsMadeAtOnceWithItsModemKnownSilent) {
  PtyPair silent;
  MapSerialDevices(programDir.path(), {{1, silent.path()}});
  SizeSerialPortTables();
  PutRecord(1, Port(1, 4));
  RowOf(1);
  ASSERT_TRUE(OpenTablePort(0));
  StartPortService();
  for (int k = 0; k < 200 && PortProbing(0); ++k) sim.advance(std::chrono::milliseconds(50));
  const std::string notOpen = "Not open: " + silent.path() + ": no modem found or the modem is not responding";
  ASSERT_EQ(PortStateWithCause(0), notOpen);
  EXPECT_EQ(silent.Receive(4), "ATZ\r");
  sim.messages.clear();
  Open(1);
  host.values.description = "Carrier modem";
  editor->Save();
  EXPECT_FALSE(editor->SaveWaiting());
  EXPECT_TRUE(host.waits.empty());
  EXPECT_TRUE(sim.messages.empty()) << sim.messages[0].prompt;
  EXPECT_EQ(host.closed, 1);
  EXPECT_EQ(vb::Trim(gSerialPorts[0].Description), "Carrier modem");
  const Bytes saved = Record(1);
  EXPECT_EQ(vb::Trim(std::string(saved.begin() + 9, saved.begin() + 34)), "Carrier modem");
  EXPECT_FALSE(PortProbing(0));
  EXPECT_EQ(silent.Drain(), "") << "the Save probed the modem";
  EXPECT_EQ(PortStateWithCause(0), notOpen);
  // Still tried again on its own clock.
  sim.advance(std::chrono::seconds(10));
  EXPECT_EQ(silent.Receive(4), "ATZ\r");
}

// The check of the alarm points is settled at once from what is known of the
// module, never waiting for it or for an idle port: a module not heard since
// the port opened, on a port without stored points, is asked once the port
// is idle, and the message says so; its answer shows at the next Validate.
TEST_F(SerialPortEditorTest, ValidateSettlesAtOnceAndAsksAModuleNotHeardYet) {
  PeerProcess module(programDir.path(), {{"?AS\r", "X" + std::string(16, '0') + "*\r"}}, "module");
  MapSerialDevices(programDir.path(), {{1, module.path()}});
  gMaxSerialPorts = 4;
  SizeSerialPortTables();
  PutRecord(1, Port(1, 13, "5", "2"));
  Open(1);
  ASSERT_TRUE(OpenTablePort(0));
  gPortStates[0].Probing.reset();  // the encoder taken as detected
  StartPortService();
  host.values.assignAlarmPoints = true;
  host.values.alarmStart = "001";
  const SteadyTimePoint before = sim.steadyNow();
  EXPECT_TRUE(editor->ValidateAlarmPoints());
  EXPECT_EQ(sim.steadyNow(), before) << "the check waited";
  EXPECT_EQ(host.alarmEnd.back(), "000");
  ASSERT_EQ(sim.messages.size(), 1u);
  EXPECT_EQ(sim.messages[0].prompt,
            "The alarm module on serial port 1 has not reported its alarm points since the port opened: no points can "
            "be assigned yet. It is asked for them now; Validate again in a few seconds.");
  EXPECT_TRUE(host.enabled.empty()) << "the window was greyed";
  // The port timer asks the module once the port is idle.
  const auto pass = [&] { sim.advance(std::chrono::milliseconds(50)); };
  for (int k = 0; k < 5 && !PortProbing(0); ++k) ASSERT_TRUE(PassAnswered({{0, &module}}, pass));
  ASSERT_TRUE(RunProbes({{0, &module}}, pass));
  ASSERT_TRUE(EquipmentAnswers(0, EquipmentPiece::kAlarmModule));
  EXPECT_TRUE(editor->ValidateAlarmPoints());
  EXPECT_EQ(host.alarmEnd.back(), "016");
  EXPECT_EQ(sim.messages.size(), 1u);
}

// A module not heard since the port opened on a busy port: the points stored
// for the port are taken at once; nothing is sent, nothing waits.
TEST_F(SerialPortEditorTest, ValidateTakesTheStoredPointsOfAModuleNotHeardAtOnce) {
  PtyPair pty;
  MapSerialDevices(programDir.path(), {{1, pty.path()}});
  gMaxSerialPorts = 4;
  SizeSerialPortTables();
  PortSettingsRecord port = Port(1, 15);
  port.AlarmStart = 3;
  port.AlarmCount = 8;
  PutRecord(1, port);
  Open(1);
  ASSERT_TRUE(OpenTablePort(0));
  gPortStates[0].Probing.reset();
  gPortStates[0].RxBuffer = "?A";  // a reply still coming in: the port is not idle
  StartPortService();
  host.values.alarmStart = "005";
  const SteadyTimePoint before = sim.steadyNow();
  EXPECT_TRUE(editor->ValidateAlarmPoints());
  EXPECT_EQ(sim.steadyNow(), before);
  EXPECT_EQ(host.alarmEnd.back(), "012");
  EXPECT_TRUE(sim.messages.empty()) << sim.messages[0].prompt;
  EXPECT_EQ(gPortStates[0].PortAccessState, 0);
  EXPECT_TRUE(pty.Drain().empty());
}

// A Local TX encoder whose alarm module has been silent since the port
// opened (its notice told then): a Save, unchanged or changed, is settled at
// once from the points stored for the port and goes on with what was typed;
// the module's silence is told no more, and no "No supported alarm points"
// is said of a module that never answered.
class SilentModuleSaveTest : public SerialPortEditorTest {
 protected:
  void SetUp() override {
    SerialPortEditorTest::SetUp();
    encoder = std::make_unique<PeerProcess>(programDir.path(),
                                            std::vector<PeerRule>{{"?000M\r", "12345N\r"}, {"\r", "?99\r"}}, "encoder");
    MapSerialDevices(programDir.path(), {{1, encoder->path()}});
    gMaxSerialPorts = 4;
    SizeSerialPortTables();
    PortSettingsRecord port = Port(1, 13, "5", "2");
    port.AlarmCount = 4;
    PutRecord(1, port);
    RowOf(1);
    ASSERT_TRUE(OpenTablePort(0));
    StartPortService();
    ASSERT_TRUE(RunProbes({{0, encoder.get()}}, [&] { sim.advance(std::chrono::milliseconds(50)); }));
    sim.advance(std::chrono::milliseconds(1));  // the top of the loop, where notices are told
    ASSERT_TRUE(EquipmentAnswers(0, EquipmentPiece::kMain));
    ASSERT_TRUE(EquipmentSilent(0, EquipmentPiece::kAlarmModule));
    ASSERT_EQ(sim.messages.size(), 1u);
    ASSERT_EQ(sim.messages[0].prompt.rfind("No Alarm Point module detected", 0), 0u);
    sim.messages.clear();
  }
  std::unique_ptr<PeerProcess> encoder;
};

TEST_F(SilentModuleSaveTest, UnchangedAndChangedSavesGoOnWithTheStoredPoints) {
  struct Case {
    const char* name;
    int speed;  // the Speed chosen
  } cases[] = {{"unchanged", 5}, {"a new speed", 6}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Open(1);
    ASSERT_TRUE(host.values.assignAlarmPoints);
    host.values.speed = c.speed;
    const Bytes before = Record(1);
    sim.messages.clear();
    if (c.speed != 5) sim.replies = {kMsgYes};  // the reset of the port
    const int closed = host.closed;
    const SteadyTimePoint started = sim.steadyNow();
    editor->Save();
    EXPECT_LT(sim.steadyNow() - started, std::chrono::milliseconds(100)) << "the Save waited";
    EXPECT_EQ(host.closed, closed + 1);
    EXPECT_EQ(host.alarmEnd.back(), "004");
    EXPECT_EQ(gSerialPorts[0].AlarmCount, 4);
    EXPECT_EQ(gSerialPorts[0].Speed, std::to_string(c.speed));
    for (const MessageRequest& m : sim.messages)
      EXPECT_EQ(m.prompt.rfind("Changing protocol and/or port settings will reset this serial port.", 0), 0u)
          << m.prompt;
    EXPECT_EQ(sim.messages.size(), c.speed == 5 ? 0u : 1u);
    if (c.speed == 5) {
      EXPECT_EQ(Record(1), before);
    }
    sim.advance(std::chrono::milliseconds(1));
  }
  const std::string log = logText();
  const size_t told = log.find("alarm points not watched");
  EXPECT_NE(told, std::string::npos) << log;
  EXPECT_EQ(log.find("alarm points not watched", told + 1), std::string::npos) << log;
}

// While a page waits for the silent encoder (its port never idle), the Save
// is made at once: the record is written as typed, nothing waits for the
// port or the encoder, and the message says what was not sent to it.
TEST_F(SerialPortEditorTest, ASaveWhileAPageWaitsForASilentEncoderIsMadeAtOnce) {
  PeerProcess encoder(programDir.path(), {}, "encoder");
  MapSerialDevices(programDir.path(), {{1, encoder.path()}});
  gMaxSerialPorts = 4;
  SizeSerialPortTables();
  PortSettingsRecord port = Port(1, 13, "5", "2");
  port.AlarmCount = 4;
  port.SyncDaily = true;
  PutRecord(1, port);
  RowOf(1);
  ASSERT_TRUE(OpenTablePort(0));
  StartPortService();
  ASSERT_TRUE(RunProbes({{0, &encoder}}, [&] { sim.advance(std::chrono::milliseconds(50)); }));
  ASSERT_TRUE(EquipmentSilent(0, EquipmentPiece::kMain));
  // A page for it, taken by the driver, waits for it.
  DeviceRecord pager = ActiveDevice(12, "T", "4", "2");
  pager.Capcode = "1234567";
  WriteText(data.file("Devices.DBS"), "");
  ASSERT_TRUE(WriteDeviceRecord(pager, 12));
  gDatabaseExists = true;
  files::MakeDirs(data.file("MsgQueue/SerialOut/COM001"));
  WriteText(data.file("MsgQueue/SerialOut/COM001/001212345_PN000.NP5"), "HELLO\r\n");
  for (int k = 0; k < 100 && gPortStates[0].QueueFile.empty(); ++k) sim.advance(std::chrono::milliseconds(50));
  ASSERT_FALSE(gPortStates[0].QueueFile.empty());
  sim.messages.clear();
  Open(1);
  ASSERT_TRUE(host.values.synchronize);
  host.values.description = "Paging encoder";
  const SteadyTimePoint started = sim.steadyNow();
  editor->Save();
  EXPECT_LT(sim.steadyNow() - started, std::chrono::milliseconds(100)) << "the Save waited";
  EXPECT_EQ(host.closed, 1);
  EXPECT_EQ(vb::Trim(gSerialPorts[0].Description), "Paging encoder");
  EXPECT_EQ(host.alarmEnd.back(), "004");
  ASSERT_EQ(sim.messages.size(), 1u);
  EXPECT_EQ(sim.messages[0].prompt,
            "The encoder on serial port 1 does not answer: the settings are saved, but its time signal, clock and "
            "secure mode were not set. Save again once it answers.");
  EXPECT_TRUE(host.windowEnabled());
  EXPECT_EQ(gPortStates[0].PortAccessState, 0);
  EXPECT_FALSE(gPortStates[0].QueueFile.empty()) << "the page still waits for the encoder";
}

// An encoder on port 1 that prompts, acknowledges the commands the rules
// name and answers "?ST" with its window.
class EncoderExchangeTest : public SerialPortEditorTest {
 protected:
  void Start(const std::vector<PeerRule>& rules) {
    encoder = std::make_unique<PeerProcess>(programDir.path(), rules, "encoder");
    MapSerialDevices(programDir.path(), {{1, encoder->path()}});
    gMaxSerialPorts = 4;
    SizeSerialPortTables();
    PortSettingsRecord p = Port(1, 13, "5", "2");
    p.TimeSignalTo = (4 * 60 + 15) / 1440.0;
    PutRecord(1, p);
    Open(1);
    ASSERT_TRUE(OpenTablePort(0));
    gPortStates[0].Probing.reset();  // the encoder taken as detected
    StartPortService();
  }
  // Acknowledgements by the command's last characters: the window ends in
  // "50" (04:15 and the digit 0), the clock in "00", the key "005" in "5",
  // secure mode on in "1"; a lone CR is the wake-up.
  static PeerRule Ack(const std::string& tail) { return {tail + "\r", "*\r"}; }
  static PeerRule Prompt() { return {"\r", "?99\r"}; }
  std::unique_ptr<PeerProcess> encoder;
};

TEST_F(EncoderExchangeTest, ReadSettingsFillsThePickers) {
  Start({{"?ST\r", "2230051500\r"}});
  editor->ReadTimeSyncSettings();
  ASSERT_EQ(host.windows.size(), 1u);
  EXPECT_DOUBLE_EQ(host.windows[0].first, (22 * 60 + 30) / 1440.0);
  EXPECT_DOUBLE_EQ(host.windows[0].second, (5 * 60 + 15) / 1440.0);
  EXPECT_TRUE(sim.messages.empty());
  EXPECT_EQ(gPortStates[0].PortAccessState, 0);
  EXPECT_EQ(encoder->ReceivedAtLeast(4), "?ST\r");
}

TEST_F(EncoderExchangeTest, ReplyOfAnotherLengthGivesTheDefaultWindow) {
  Start({{"?ST\r", "223005151\r"}});
  editor->ReadTimeSyncSettings();
  ASSERT_EQ(host.windows.size(), 1u);
  EXPECT_DOUBLE_EQ(host.windows[0].first, 1.0 / 24);
  EXPECT_DOUBLE_EQ(host.windows[0].second, 4.0 / 24);
}

TEST_F(EncoderExchangeTest, SilentEncoderLeavesThePickersAndGivesThePortBack) {
  Start({});  // hears the command, answers nothing
  editor->ReadTimeSyncSettings();
  EXPECT_TRUE(host.windows.empty());  // the pickers keep their values
  ASSERT_FALSE(host.focus.empty());
  EXPECT_EQ(host.focus.back(), PortControl::SendTimeSignal);
  ASSERT_EQ(sim.messages.size(), 1u);
  EXPECT_EQ(sim.messages[0].prompt, "Unable to read time synchronization period of serial encoder on serial port 1.");
  EXPECT_EQ(gPortStates[0].PortAccessState, 0);
  EXPECT_EQ(encoder->ReceivedAtLeast(4).substr(0, 4), "?ST\r");
  EXPECT_EQ(host.enabled, (std::vector<bool>{false, true}));
}

// A command to an encoder known silent is settled at once: nothing is sent,
// nothing waits for the port or the encoder, and the message says why (the
// port's own asks end the silence).
TEST_F(EncoderExchangeTest, ACommandToAnEncoderKnownSilentIsSettledAtOnce) {
  Start({Ack("00"), Prompt()});
  ASSERT_TRUE(EquipmentUnanswered(0, EquipmentPiece::kMain, true));
  const SteadyTimePoint started = sim.steadyNow();
  EXPECT_FALSE(editor->SynchronizeEncoderClock());
  EXPECT_EQ(sim.steadyNow(), started);
  ASSERT_EQ(sim.messages.size(), 1u);
  EXPECT_EQ(sim.messages[0].prompt,
            "The encoder on serial port 1 does not answer: nothing was sent to it. It is asked again every 10 "
            "seconds; try again once it answers.");
  EXPECT_EQ(host.focus.back(), PortControl::Synchronize);
  EXPECT_EQ(gPortStates[0].PortAccessState, 0);
  EXPECT_EQ(encoder->Received(), "");
}

TEST_F(EncoderExchangeTest, SaveSendsTheSettingsAfterTheRecord) {
  Start({Ack("50"), Ack("00"), Ack("5"), Ack("1"), Prompt()});
  host.values.sendTimeSignal = true;
  host.values.synchronize = true;
  host.values.secureMode = true;
  host.values.secureModeKey = "005";
  editor->Save();
  EXPECT_TRUE(sim.messages.empty()) << sim.messages[0].prompt;
  EXPECT_EQ(host.closed, 1);
  const std::string sent = encoder->ReceivedAtLeast(45);
  EXPECT_EQ(sent.substr(0, 14), "\rPST010004150\r");
  EXPECT_EQ(sent.substr(14, 4), "\rPTD");
  EXPECT_NE(sent.find("\rPSS005\rPSM1\r"), std::string::npos) << sent;
  EXPECT_TRUE(gSerialPorts[0].SendTimeSignal);
  EXPECT_EQ(logText().find("PSS"), std::string::npos);
  EXPECT_EQ(gPortStates[0].PortAccessState, 0);
}

TEST_F(EncoderExchangeTest, ClockNotAcknowledgedKeepsTheWindowOpen) {
  Start({Ack("50"), Prompt()});
  host.values.sendTimeSignal = true;
  host.values.synchronize = true;
  host.values.secureMode = true;
  editor->Save();
  ASSERT_EQ(sim.messages.size(), 1u);
  EXPECT_EQ(sim.messages[0].prompt, "Unable to set date and time of serial encoder on serial port 1.");
  EXPECT_EQ(host.closed, 0);
  EXPECT_EQ(host.focus.back(), PortControl::Synchronize);
  EXPECT_EQ(host.rows.size(), 2u);  // the record written before and again after
  EXPECT_TRUE(gSerialPorts[0].SecureMode);
  EXPECT_EQ(encoder->Received().find("PSS"), std::string::npos);  // secure mode not attempted
  EXPECT_TRUE(host.windowEnabled());
}

}  // namespace
}  // namespace orv::test
