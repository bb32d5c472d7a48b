// Replays every captured session of tests/protocols/sessions/ over a
// pseudo-terminal pair against the real pass and handlers.
//
// A session file holds a comment header that sets up the port and the data
// ("# key: value") and then one step per line, in C escapes:
//   > bytes        the equipment sends (then one pass runs)
//   < bytes        the server must write exactly these bytes next
//   ~ n            n passes of silence: the server writes nothing
//   = glob|line    a queue file matching glob appears in MsgQueue/ with this
//                  first line (it is then removed); "= none" nothing is queued
//   + name|line    a queue file for the port's serial-output folder
//   D name         a folder (not empty) stands in the port's serial-output
//                  folder at the name in hand of the queue file name, so that
//                  the file cannot be renamed in hand
//   q path|line    a queue file at this path under MsgQueue/
//   a folder|glob[|text]  an archive file appears under MsgArchive/folder,
//                  holding the text when given (then removed)
//   n folder       no archive file is left under MsgArchive/folder
//   x folder       MsgArchive/folder cannot be written: a file stands there
//   X folder       MsgArchive/folder can be written again (the file is
//                  removed), and one pass of the retries of the archive
//                  lines that wait runs
//   k names        the port's serial-output folder holds exactly these
//                  files (names separated by "|"; none when empty)
//   e line         an event with this message is shown (after the last one found)
//   f device[|status]  the next failure row of the System Monitor (NA/Failed)
//                  is for this device ID, its Message / Status beginning
//                  with status when given; a session must name every failure row
//   l text         the error log holds this text
//   A states       the port's alarm states are these
//   W 1|0          the port's alarm points are watched (the follow-up reads
//                  them: its module answers) or not
//   @ date time    the clock jumps to this local time ("2026-01-05 01:55:00");
//                  no pass runs
//   h              the equipment goes away, as a USB serial adapter pulled
//                  out: its end of the line is closed (the line hangs up) and
//                  the port's device name goes
//   u              equipment is plugged in again: a new pseudo-terminal,
//                  reached under the port's device name
//   w              one pass of the sweep of the service folders, as the
//                  server runs it
//   L text         the error log holds this text exactly once
//   N n|text       the error log holds this text exactly n times
//   P state        the port list shows this state of the port ("Open",
//                  "Not open")
//   C text         the port list shows this state with its cause
//   M text         the next message told begins with this text (C escapes);
//                  "M" alone: no message was told since the last one checked
//   K folder|names the folder under MsgQueue/ holds exactly these files
//   b              the equipment stops reading: the line towards it fills up,
//                  and the server's writes wait in its port's queue; "~"
//                  then reads nothing
//   r              the equipment reads again: what filled the line is read
//                  and dropped, and the steps after it read what follows
//   R              as r, after the server flushed its side of the line: of
//                  what filled it, only what the equipment's own end had
//                  taken in is read and dropped
//   s              the server stops and starts again: its ports close as at
//                  exit, the pages in hand go back as at a start, and the
//                  ports open again on the same lines
// In the texts of e, l and L, ${port} stands for the port's device name.
// Header keys: missing (1: the port has no equipment at the start, so it
// does not open), probe (1: the probe of the port's equipment runs at the
// start's opening as at any later one, as steps of the port's exchange;
// else the session's headers say what it found, and it runs only at later
// openings), alarmpoints (first|count), protocol, commtype, idlength, outputresults, priority,
// messagestart, messagelength, alternate, messageend, idsuffix, tapmanual
// (the TAP manual dialogue allowed: 1), tnppsource and tnppdest (hex),
// sirendevice (id RTU-address), tnppdevice (id|mode|ext capcode), tapdevice
// (id|service|phone|pager ID|password), modemdetected (1: the modem answered
// at port opening), wamaxpages, tnppserial (the last serial number sent),
// txdevice (id|type|receiver|mode|baud|capcode[|sn|param3|timestamp|testport]),
// devicetable (a blank device table), afterpagedelay (seconds|force), alarmmodule
// (1: an alarm module answered), tz (the zone for the session, POSIX form),
// clock (the local start time), syncdaily (the clock duty on, with the time
// signal's "HH:MM"), model (the encoder's letter|firmware), lastsync (minutes
// before the start of the last acknowledged clock command), device (id type
// receiver [deleted|inactive]), dukane (n|active|priority|text), trigger
// (keyword|device|message|active|priority|exact|case|defaults).
#include <sys/ioctl.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "monitor/failure_rows.h"
#include "outputs/service_folders.h"
#include "protocols/carrier_results.h"
#include "protocols/equipment_state.h"
#include "protocols/handlers.h"
#include "protocols/input_fixture.h"
#include "protocols/session_file.h"
#include "protocols/tnpp.h"
#include "protocols/trigger_follow_up.h"
#include "queue/page_reports.h"
#include "queue/pages_in_hand.h"
#include "queue/queue_sweep.h"
#include "records/code_tables.h"

namespace orv::test {
namespace {

std::vector<std::string> SessionNames() {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(SessionFolder()))
    if (e.path().extension() == ".session") names.push_back(e.path().stem().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Plays one session: its header sets up the port and the data, then its steps run.
class SessionPlayer : public InputTest {
 protected:
  struct Step {
    int lineNo;
    char kind;
    std::string arg;
  };

  void Load(std::istream& in) {
    PortSettingsRecord port = InputPort(1, 2);
    std::string line;
    int lineNo = 0;
    while (std::getline(in, line)) {
      ++lineNo;
      if (line.empty()) continue;
      if (line[0] == '#') {
        auto colon = line.find(':');
        if (colon == std::string::npos) continue;
        std::string key = vb::Trim(line.substr(1, colon - 1));
        std::string value = vb::Trim(line.substr(colon + 1));
        Header(port, key, value);
        continue;
      }
      std::string arg = line.size() > 2 ? line.substr(2) : std::string();
      steps.push_back({lineNo, line[0], arg});
    }
    Open({port}, missing ? std::vector<int>{1} : std::vector<int>{}, probe);
    // As the probes of the port's opening leave it (unless they run).
    gPortStates[0].LastDetect = sim.now();
    gPortStates[0].ModelLetter = modelLetter;
    gPortStates[0].EncoderVersion = firmware;
    if (lastSync >= 0) gPortStates[0].LastTimeSyncTime = sim.now() - std::chrono::minutes(lastSync);
    if (!probe) gPortStates[0].DeviceDetected = modemDetected;
    gPortStates[0].TNPPSerial = tnppSerial;
    if (alarmModule) gPortStates[0].Module.answer = EquipmentAnswer::kAnswers;
  }

  void Header(PortSettingsRecord& port, const std::string& key, const std::string& value) {
    if (key == "protocol") port.Protocol = vb::ZeroPad(std::stoi(value), 2);
    else if (key == "missing") missing = value == "1";
    else if (key == "probe") probe = value == "1";
    else if (key == "alarmpoints") {
      auto f = Split(value, '|');
      port.AlarmStart = static_cast<int16_t>(std::stoi(f.at(0)));
      port.AlarmCount = static_cast<int16_t>(std::stoi(f.at(1)));
    }
    else if (key == "commtype") port.CommType = value;
    else if (key == "idlength") port.IDLength = static_cast<uint8_t>(std::stoi(value));
    else if (key == "outputresults") port.OutputResults = value;
    else if (key == "priority") port.Priority = Unescape(value);
    else if (key == "messagestart") port.MessageStart = static_cast<int16_t>(std::stoi(value));
    else if (key == "messagelength") port.MessageLength = static_cast<int16_t>(std::stoi(value));
    else if (key == "alternate") port.UseAlternate = value;
    else if (key == "messageend") port.MessageEnd = Unescape(value);
    else if (key == "device") {
      std::istringstream s(value);
      int id = 0;
      std::string type = "4", receiver = "1", flag;
      s >> id >> type >> receiver >> flag;
      AddDevice(id, type, receiver, flag == "deleted", flag == "inactive");
    } else if (key == "dukane") {
      auto f = Split(value, '|');
      size_t n = static_cast<size_t>(std::stoi(f.at(0)));
      if (gDukaneMessages.size() < n) gDukaneMessages.resize(n);
      DukaneMessageRecord& r = gDukaneMessages[n - 1];
      r.MessageNo = vb::ZeroPad(static_cast<long long>(n), 3);
      r.Active = f.at(1);
      r.Priority = static_cast<uint8_t>(std::stoi(f.at(2)));
      r.Message = Unescape(f.at(3));
    } else if (key == "trigger") {
      auto f = Split(value, '|');
      DataStreamRecord r;
      r.MessageNo = vb::ZeroPad(static_cast<long long>(gDataStreamMessages.size() + 1), 3);
      r.Keyword = Unescape(f.at(0));
      r.DeviceID = f.at(1);
      r.Message = Unescape(f.at(2));
      r.Active = f.at(3);
      r.Priority = static_cast<uint8_t>(std::stoi(f.at(4)));
      r.ExactMatch = f.at(5) == "1";
      r.CaseSensitive = f.at(6) == "1";
      r.UseDeviceDefaults = f.at(7);
      gDataStreamMessages.push_back(r);
    } else if (key == "tnppsource") {
      port.TNPPSource = static_cast<int32_t>(std::stol(value, nullptr, 16));
    } else if (key == "tnppdest") {
      port.TNPPDest = static_cast<int32_t>(std::stol(value, nullptr, 16));
    } else if (key == "sirendevice") {
      std::istringstream s(value);
      int id = 0, address = 0;
      s >> id >> address;
      DeviceRecord d = Device(id, "9", "1", "S");  // an External Serial Device
      d.AlertParam1 = static_cast<int16_t>(address);
      Save(d);
    } else if (key == "tnppdevice") {
      auto f = Split(value, '|');
      DeviceRecord d = Device(std::stoi(f.at(0)), "4", "2", "N");  // an alphanumeric pager
      d.Mode = f.at(1);
      d.ExtCapcode = vb::FixedWidth(f.at(2), 10);
      Save(d);
    } else if (key == "tapdevice") {
      auto f = Split(value, '|');
      DeviceRecord d = Device(std::stoi(f.at(0)), "4", "2", f.at(1));  // an alphanumeric pager
      d.ExtPhone = vb::FixedWidth(f.at(2), 15);
      d.ExtCapcode = vb::FixedWidth(f.at(3), 10);
      d.ExtPassword = vb::FixedWidth(f.at(4), 10);
      Save(d);
    } else if (key == "tnppserial") {
      tnppSerial = static_cast<uint8_t>(std::stoi(value));
    } else if (key == "modemdetected") {
      modemDetected = value == "1";
    } else if (key == "wamaxpages") {
      gSystemSettings.WAMaxPages = static_cast<int16_t>(std::stoi(value));
    } else if (key == "idsuffix") {
      port.IDSuffix = value;
    } else if (key == "tapmanual") {
      gSystemSettings.TAPSpecialMode = value == "1";
    } else if (key == "txdevice") {
      // id|type|receiver|mode|baud|capcode[|sn|param3|timestamp|testport]
      auto f = Split(value, '|');
      DeviceRecord d = Device(std::stoi(f.at(0)), f.at(1), f.at(2), "T");
      d.Mode = f.at(3);
      d.Baud = f.at(4);
      d.Capcode = f.at(5);
      if (f.size() > 6) d.SN = f[6];
      if (f.size() > 7) d.AlertParam3 = static_cast<int16_t>(std::stoi(f[7]));
      if (f.size() > 8) d.TimeStamp = f[8];
      if (f.size() > 9) {
        d.TestMode = true;
        d.TestResponsePort = static_cast<int16_t>(std::stoi(f[9]));
      }
      Save(d);
    } else if (key == "alarmmodule") {
      alarmModule = value == "1";
    } else if (key == "devicetable") {
      gDeviceTable.assign(kDeviceTableSize, DeviceTableEntry{});
    } else if (key == "afterpagedelay") {
      auto f = Split(value, '|');
      port.AfterPageDelay = static_cast<int16_t>(std::stoi(f.at(0)));
      port.ForceAfterPageDelay = f.size() > 1 && f[1] == "1";
    } else if (key == "tz") {
      zone = std::make_unique<ZoneScope>(value);
    } else if (key == "clock") {
      sim.setNow(LocalTime(value));
    } else if (key == "syncdaily") {
      auto f = Split(value, ':');
      port.SyncDaily = true;
      port.TimeSignalFrom = vb::ToOleDate(vb::DateParts{1899, 12, 30, std::stoi(f.at(0)), std::stoi(f.at(1)), 0});
    } else if (key == "model") {
      auto f = Split(value, '|');
      modelLetter = f.at(0);
      firmware = f.size() > 1 ? std::stod(f[1]) : 0;
    } else if (key == "lastsync") {
      lastSync = std::stoi(value);
    } else if (key == "nodevices") {
      std::filesystem::remove(data + "/Devices.DBS");
    }
  }

  void Run(const Step& st) {
    SCOPED_TRACE("session line " + std::to_string(st.lineNo) + ": " + st.kind + " " + st.arg);
    switch (st.kind) {
      case '>': Arrive(1, Unescape(st.arg)); break;
      case '<': {
        const std::string want = Unescape(st.arg);
        if (pending.size() < want.size()) pending += Written(1, want.size() - pending.size());
        EXPECT_EQ(vb::Left(pending, want.size()), want);
        pending.erase(0, std::min(want.size(), pending.size()));
        break;
      }
      case '~': {
        Passes(st.arg.empty() ? 1 : std::stoi(st.arg));
        if (filled > 0) break;  // the equipment does not read
        pending += Silence(1);
        EXPECT_EQ(pending, "") << "unexpected output";
        pending.clear();
        break;
      }
      case '=': {
        if (st.arg == "none") {
          EXPECT_EQ(Queued(), std::vector<std::string>{});
          break;
        }
        auto f = Split(st.arg, '|');
        std::string found;
        std::vector<std::string> lines;
        for (const std::string& name : Queued()) {
          if (!files::MatchPattern(name, f[0])) continue;
          lines.push_back(FirstLine(Inbox() + "/" + name));
          if (f.size() < 2 || lines.back() == Unescape(f[1])) {
            found = name;
            break;
          }
        }
        ASSERT_FALSE(found.empty()) << "no queue file " << f[0] << " among " << ::testing::PrintToString(Queued())
                                    << " with the line; lines: " << ::testing::PrintToString(lines);
        std::filesystem::remove(Inbox() + "/" + found);
        break;
      }
      case '+': {
        auto f = Split(st.arg, '|');
        const std::string folder = Folder("SerialOut/COM001");
        files::MakeDirs(folder);
        WriteText(folder + "/" + f[0], (f.size() > 1 ? Unescape(f[1]) : std::string()) + "\r\n");
        break;
      }
      case 'D': files::MakeDirs(Folder("SerialOut/COM001") + "/.InHand." + st.arg + "/inside"); break;
      case 'q': {
        auto f = Split(st.arg, '|');
        const std::string path = Folder(f[0]);
        files::MakeDirs(path.substr(0, path.rfind('/')));
        WriteText(path, (f.size() > 1 ? Unescape(f[1]) : std::string()) + "\r\n");
        break;
      }
      case 'a': {
        auto f = Split(st.arg, '|');
        const std::string folder = data + "/MsgArchive/" + f[0];
        const std::string text = f.size() > 2 ? Unescape(f[2]) : std::string();
        std::string found;
        for (const std::string& name : List(folder))
          if (files::MatchPattern(name, f.size() > 1 ? f[1] : "*") &&
              ReadText(folder + "/" + name).find(text) != std::string::npos)
            found = name;
        if (found.empty()) {
          std::string there;
          for (const std::string& name : List(folder)) there += "\n  " + name + ": " + ReadText(folder + "/" + name);
          FAIL() << "no archive file in " << folder << " holding \"" << text << "\"; it holds:" << there;
        }
        std::filesystem::remove(folder + "/" + found);
        break;
      }
      case 'n': EXPECT_EQ(List(data + "/MsgArchive/" + st.arg), std::vector<std::string>{}); break;
      case 'x':
        files::MakeDirs(data + "/MsgArchive");
        std::filesystem::remove_all(data + "/MsgArchive/" + st.arg);
        WriteText(data + "/MsgArchive/" + st.arg, "not a folder");
        break;
      case 'X':
        ASSERT_TRUE(std::filesystem::remove(data + "/MsgArchive/" + st.arg));
        RetryUnarchivedEnds();
        break;
      case 'k': {
        std::vector<std::string> names = List(Folder("SerialOut/COM001"));
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, st.arg.empty() ? std::vector<std::string>{} : Split(st.arg, '|'));
        break;
      }
      case 'e': {
        const std::string want = Named(Unescape(st.arg));
        while (eventsSeen < monitor.rows.size() && monitor.rows[eventsSeen].texts[4] != want) ++eventsSeen;
        ASSERT_LT(eventsSeen, monitor.rows.size()) << "no further event " << want << " among "
                                                   << ::testing::PrintToString(EventMessages());
        ++eventsSeen;
        break;
      }
      case 'f': {
        while (failuresSeen < monitor.rows.size() && monitor.rows[failuresSeen].texts[1] != kFailedSourceName)
          ++failuresSeen;
        const auto f = Split(st.arg, '|');
        ASSERT_LT(failuresSeen, monitor.rows.size()) << "no further failure row for device " << f[0];
        EXPECT_EQ(monitor.rows[failuresSeen].texts[3], f[0]);
        if (f.size() > 1) {
          const std::string& status = monitor.rows[failuresSeen].texts[4];
          EXPECT_EQ(status.rfind(f[1], 0), 0u) << status;
        }
        ++failuresSeen;
        ++failuresNamed;
        break;
      }
      case 'A': EXPECT_EQ(gPortStates[0].AlarmStates, st.arg); break;
      case 'W': {
        const std::vector<AlarmInputPort> ports = AlarmInputPorts();
        const bool watched =
            std::any_of(ports.begin(), ports.end(), [](const AlarmInputPort& p) { return p.portIndex == 0; });
        EXPECT_EQ(watched, st.arg == "1");
        break;
      }
      case '@': sim.setNow(LocalTime(st.arg)); break;
      case 'h': portTable.HangUp(1); break;
      case 'u': ASSERT_TRUE(portTable.PlugIn(1)) << portTable.why(); break;
      case 'w': SweepUnservedFolders(ServiceFolderServed, {}, ServiceFolderSilence, ServiceFolderNotOpenWhy); break;
      case 'P': EXPECT_EQ(PortStateText(0), st.arg); break;
      case 'C': EXPECT_EQ(PortStateWithCause(0), Named(st.arg)); break;
      case 'M': {
        if (st.arg.empty()) {
          EXPECT_EQ(sim.messages.size(), messagesSeen) << sim.messages.back().prompt;
          messagesSeen = sim.messages.size();
          break;
        }
        ASSERT_LT(messagesSeen, sim.messages.size()) << "no further message";
        const std::string& told = sim.messages[messagesSeen++].prompt;
        EXPECT_EQ(told.rfind(Unescape(st.arg), 0), 0u) << told;
        break;
      }
      case 'K': {
        auto f = Split(st.arg, '|');
        std::vector<std::string> names = List(Folder(f[0]));
        std::sort(names.begin(), names.end());
        f.erase(f.begin());
        if (f.size() == 1 && f[0].empty()) f.clear();
        EXPECT_EQ(names, f);
        break;
      }
      case 'b': filled += Pty(1).Fill(); break;
      case 'r': {
        const std::string got = Written(1, filled);
        ASSERT_GE(got.size(), filled) << "the line did not give back what filled it";
        EXPECT_EQ(got.substr(0, filled), std::string(filled, 'f'));
        pending += got.substr(filled);
        filled = 0;
        break;
      }
      case 'R': {
        int held = -1;
        ASSERT_EQ(::ioctl(Pty(1).master(), FIONREAD, &held), 0);
        ASSERT_LT(static_cast<size_t>(held), filled) << "the line was not filled beyond what the equipment's end takes in";
        const std::string got = Written(1, static_cast<size_t>(held));
        EXPECT_EQ(got.substr(0, static_cast<size_t>(held)), std::string(static_cast<size_t>(held), 'f'));
        pending += got.substr(std::min(got.size(), static_cast<size_t>(held)));
        filled = 0;
        break;
      }
      case 's':
        CloseSerialPorts();
        ReturnAllPagesInHand();
        OpenSerialPorts(false);
        ASSERT_TRUE(gCommPorts.at(0));
        ASSERT_TRUE(gCommPorts[0]->PortOpen()) << gCommPorts[0]->LastError();
        break;
      case 'l': EXPECT_NE(ErrorLog().find(Named(Unescape(st.arg))), std::string::npos) << ErrorLog(); break;
      case 'L': {
        const std::string log = ErrorLog(), want = Named(Unescape(st.arg));
        const size_t at = log.find(want);
        EXPECT_NE(at, std::string::npos) << log;
        if (at != std::string::npos) {
          EXPECT_EQ(log.find(want, at + 1), std::string::npos) << "told twice: " << log;
        }
        break;
      }
      case 'N': {
        const size_t bar = st.arg.find('|');
        ASSERT_NE(bar, std::string::npos);
        EXPECT_EQ(Occurrences(ErrorLog(), Named(Unescape(st.arg.substr(bar + 1)))), std::stoul(st.arg.substr(0, bar)))
            << ErrorLog();
        break;
      }
      default: ADD_FAILURE() << "unknown step";
    }
  }

  void TearDown() override {
    gSystemSettings.TAPSpecialMode = false;
    gSystemSettings.WAMaxPages = savedMaxPages;
    InputTest::TearDown();
    zone.reset();
  }

  // The text with ${port} replaced by the port's device name.
  std::string Named(std::string text) {
    const std::string mark = "${port}";
    for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at))
      text.replace(at, mark.size(), portTable.name(1));
    return text;
  }

  // "YYYY-MM-DD HH:MM:SS" on the local clock of the session's zone.
  static TimePoint LocalTime(const std::string& text) {
    std::tm tm{};
    tm.tm_isdst = -1;
    if (!::strptime(text.c_str(), "%Y-%m-%d %H:%M:%S", &tm)) ADD_FAILURE() << "bad time " << text;
    return Clock::from_time_t(std::mktime(&tm));
  }

  // Sets the process's zone for the session.
  class ZoneScope {
   public:
    explicit ZoneScope(const std::string& tz) {
      if (const char* s = std::getenv("TZ")) saved_ = s, hadOne_ = true;
      ::setenv("TZ", tz.c_str(), 1);
      ::tzset();
    }
    ~ZoneScope() {
      if (hadOne_) ::setenv("TZ", saved_.c_str(), 1);
      else ::unsetenv("TZ");
      ::tzset();
    }

   private:
    std::string saved_;
    bool hadOne_ = false;
  };

  // Runs the steps, then checks that nothing the session does not expect is there.
  void Play() {
    for (const Step& st : steps) {
      Run(st);
      if (HasFatalFailure()) return;
    }
    EXPECT_EQ(pending + Silence(1), "");
    EXPECT_EQ(FailureRowDevices(monitor).size(), failuresNamed) << "failure rows the session does not name";
  }

  std::vector<Step> steps;
  std::unique_ptr<ZoneScope> zone;
  std::string modelLetter;
  double firmware = 0;
  int lastSync = -1;
  bool alarmModule = false;
  bool missing = false;
  bool probe = false;
  bool modemDetected = false;
  uint8_t tnppSerial = 0;
  int16_t savedMaxPages = gSystemSettings.WAMaxPages;
  std::string pending;
  size_t filled = 0;  // bytes that filled the line while the equipment did not read
  size_t eventsSeen = 0;
  size_t messagesSeen = 0;
  size_t failuresSeen = 0;
  size_t failuresNamed = 0;
};


class SessionTest : public SessionPlayer, public ::testing::WithParamInterface<std::string> {};

TEST_P(SessionTest, Replays) {
  const std::string path = SessionFolder() + "/" + GetParam() + ".session";
  std::ifstream in(path);
  ASSERT_TRUE(in) << path;
  Load(in);
  Play();
}

INSTANTIATE_TEST_SUITE_P(Sessions, SessionTest, ::testing::ValuesIn(SessionNames()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                           std::string n = info.param;
                           for (char& c : n)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return n;
                         });

// Every output protocol of the handler table, its line hung up once the
// page's own bytes have reached the driver, before the equipment answered or
// the bytes had left: the equipment got the page once, and the page fails at
// once, once, naming the port and the cause; once the equipment is back
// under the same name the page is not sent again.
struct PageBytesCase {
  const char* name;
  int protocol;
  // The session up to the page's own bytes, read by the equipment: its
  // header, the page queued, the exchange before it and the bytes.
  const char* session;
  const char* file;    // the page's queue file
  const char* folder;  // its folder under MsgQueue
  const char* text;    // its text in the archive
  // What the equipment's probe or detection exchanges once it is plugged in
  // again, before the port serves.
  const char* again = "";
};

void PrintTo(const PageBytesCase& c, std::ostream* os) { *os << c.name; }

// A page longer than what the line carries in one pass, for the outputs
// whose page ends once its bytes have left the driver.
const std::string kLongText(300, 'X');

const PageBytesCase kPageBytesCases[] = {
    {"Native", kProtocolHarbeck, R"(# protocol: 2
# commtype: 2
# idlength: 4
# device: 12 4 2
+ 001212345_PN000.NP5|TEST
< P0012TEST\r
)",
     "001212345_PN000.NP5", "SerialOut/COM001", "TEST"},
    {"DataStream", kProtocolDataStream, R"(# protocol: 3
# commtype: 2
# device: 12 4 2
# trigger: FIRE|0012|${long}<13>|Y|0|0|0|N
+ 001212345_PN000.NP5|FIRE
< ${long}\r
)",
     "001212345_PN000.NP5", "SerialOut/COM001", "FIRE"},
    {"Widearea", kProtocolWidearea, R"(# protocol: 4
# modemdetected: 1
# tapdevice: 12|W|5551234|042|SECRET
q Widearea/001212345_PN000.NP9|HELLO
< ATE0\r
< AT&A0&D0&K0&M0&R1&B1&U1&N2\r
< ATV0\r
> 0\r\n
< ATDT5551234\r
> 1\r
< \r
> ID=
< \x1bPG1SECRET\r
> \r\x06\r\x1b[p\r
< \x0242\rHELLO\r\x031?9\r
)",
     "001212345_PN000.NP9", "Widearea", "HELLO",
     "< ATZ\\r\n> OK\\r\nL Com Port 1 is open again: ${port}.\n"},
    {"LeasedLine", kProtocolLeasedLine, R"(# protocol: 5
# tapdevice: 12|L|555|042|SECRET
q Leased/001212345_PN000.NP5|LEASED
< \r
> ID=\r
< \x1bPG1SECRET\r
> \x1b[p\r
< \x0242\rLEASED\r\x03233\r
)",
     "001212345_PN000.NP5", "Leased", "LEASED"},
    {"COMP1", kProtocolComp1, R"(# protocol: 9
# commtype: 2
# device: 12 4 2
+ 001212345_PN000.NP5|${long}
< ${long}\r
)",
     "001212345_PN000.NP5", "SerialOut/COM001", "${long}"},
    {"COMP2", kProtocolComp2, R"(# protocol: 10
# commtype: 2
# idlength: 4
# device: 12 4 2
+ 001212345_PN000.NP5|${long}
< 0012\r${long}\r
)",
     "001212345_PN000.NP5", "SerialOut/COM001", "${long}"},
    {"LocalTX", kProtocolLocalTx, R"(# protocol: 13
# commtype: 2
# txdevice: 12|4|2|1|1|1234567
+ 001212345_PN000.NP5|HELLO
< \r
> ?99\r
< IP11A1234567HELLO\r
)",
     "001212345_PN000.NP5", "SerialOut/COM001", "HELLO",
     "< \\r\n> ?99\\r\n< ?000M\\r\n> ?99\\r\n"},
    {"TNPP", kProtocolTnpp, R"(# protocol: 14
# tnppsource: 0012
# tnppdest: 0034
# tnppdevice: 12|1|0000001234
q TNPP/001212345_PN000.NP5|TEST
< \x05
> \x04
< \x010034FF001201\x02B10000001234TEST\x03{\xd6
)",
     "001212345_PN000.NP5", "TNPP", "TEST"},
    {"Siren", kProtocolAmericanSignal, R"(# protocol: 17
# commtype: 2
# sirendevice: 12 1
+ 001212345_PN000.NP5|020255000
< \x02\x01\x01\x14\x0c\xff\xff\xf0\x01\xff\xff\x00\x00\xff\xff\xff\xff\xf9\x96
)",
     "001212345_PN000.NP5", "SerialOut/COM001", "Command: Strobe Activate"},
};

class PageBytesHangUpTest : public SessionPlayer, public ::testing::WithParamInterface<PageBytesCase> {
 protected:
  static std::string Long(std::string text) {
    const std::string mark = "${long}";
    for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at))
      text.replace(at, mark.size(), kLongText);
    return text;
  }
};

TEST_P(PageBytesHangUpTest, ThePageFailsOnceAndIsNotSentAgain) {
  const PageBytesCase& c = GetParam();
  const std::string folder = std::string(c.folder) + "|";
  std::istringstream session(Long(std::string(c.session) +
                                  "h\n"
                                  "~ 5\n"
                                  "L Com Port 1 is not open: ${port}: the device hung up.\n"
                                  "L Queue file " + c.file + " was not sent: serial port 1, " +
                                  GetProtocolName(static_cast<int16_t>(c.protocol)) +
                                  ": the line was lost (${port}: the device hung up) after bytes of the page had "
                                  "gone out; the equipment may hold part of it; archived as a failed page.\n"
                                  "a PageFailed|*|" + c.text + "\n"
                                  "f 0012\n"
                                  "n PageFailed\n"
                                  "K " + folder + "\n"
                                  "u\n" + c.again +
                                  "~ 420\n"
                                  "P Open\n"
                                  "K " + folder + "\n"
                                  "n PageFailed\n"
                                  "n PageSent\n"));
  Load(session);
  Play();
}

INSTANTIATE_TEST_SUITE_P(Outputs, PageBytesHangUpTest, ::testing::ValuesIn(kPageBytesCases),
                         [](const ::testing::TestParamInfo<PageBytesCase>& info) {
                           return std::string(info.param.name);
                         });

// The table holds every protocol that sends pages: the serial outputs a
// device's page may be sent through, and the carriers' send step.
TEST(PageBytesCases, NameEveryOutputProtocol) {
  for (int protocol = 1; protocol < kProtocolCount; ++protocol) {
    const bool output = !OutputPortEntries({{1, protocol, 2}}).empty() || EntryOf(protocol).call == HandlerCall::kSendStep;
    const bool named = std::any_of(std::begin(kPageBytesCases), std::end(kPageBytesCases),
                                   [&](const PageBytesCase& c) { return c.protocol == protocol; });
    EXPECT_EQ(named, output) << GetProtocolName(static_cast<int16_t>(protocol));
  }
}

// The bytes as a session step writes them (C escapes).
std::string Escaped(const std::string& bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    if (c >= 0x21 && c < 0x7f && c != '\\' && c != '|') {
      out += static_cast<char>(c);
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02x", c);
      out += buf;
    }
  }
  return out;
}

// Equipment that goes wholly silent with pages queued for it: the exchanges
// that make it silent, how it is asked again, and how each page goes once it
// answers. Page k's text is Text(k).
struct SilentCase {
  const char* name;
  const char* header;     // protocol and device lines
  const char* folder;     // the pages' folder under MsgQueue
  const char* equipment;  // its noun ("encoder")
  std::function<std::string(int k)> text;      // page k's text
  std::function<std::string(int k)> archived;  // how its failure or sending is archived
  // The exchanges nothing answers until the equipment is silent (page 1's).
  const char* silencing;
  const char* ask;     // what an ask writes (a C-escaped session text)
  const char* answer;  // the answer to it
  // Page k's exchange once the equipment answers again (page 1's begins
  // after the answer to the ask), and what follows the last page.
  std::function<std::string(int k)> served;
  const char* after = "";
  size_t interval = 10;  // seconds between two asks of the silent equipment
};

void PrintTo(const SilentCase& c, std::ostream* os) { *os << c.name; }

std::string PageText(int k) { return "PAGE " + vb::ZeroPad(k, 2); }
std::string TnppPacket(int k) {
  return Escaped(BuildTNPPPacket(0x34, 0x12, k, "B1" + vb::FixedWidth("0000001234", 10) + PageText(k)));
}
std::string TapBlock(int k) { return Escaped(TAPClientBlock("42", PageText(k))); }

const SilentCase kSilentCases[] = {
    {"Encoder", "# protocol: 13\n# commtype: 2\n# txdevice: 12|4|2|1|1|1234567\n", "SerialOut/COM001", "encoder",
     PageText, [](int k) { return "Standard Device, 0012, " + PageText(k); },
     "< \\r\n~ 118\n< \\r\n~ 118\n< \\r\n~ 125\n", "\\r", "?99\\r",
     [](int k) {
       return (k > 1 ? std::string("< \\r\n> ?99\\r\n") : std::string()) + "< IP11A1234567" + PageText(k) +
              "\\r\n> *\\r\n~ 2\n";
     },
     // Once idle, the encoder that answered after its silence is detected as at the opening.
     "< \\r\n> ?99\\r\n< ?000M\\r\n> 12345N\\r\n"},
    {"TnppNode", "# protocol: 14\n# tnppsource: 0012\n# tnppdest: 0034\n# tnppdevice: 12|1|0000001234\n", "TNPP",
     "node", PageText, [](int k) { return PageText(k); }, "< \\x05\n~ 90\n< \\x05\n~ 90\n< \\x05\n~ 105\n", "\\x05",
     "\\x04",
     [](int k) {
       return (k > 1 ? std::string("< \\x05\n> \\x04\n") : std::string()) + "< " + TnppPacket(k) + "\n> \\x06\n~ 2\n";
     }},
    {"LeasedLineTerminal", "# protocol: 5\n# tapdevice: 12|L|555|042|SECRET\n", "Leased", "terminal", PageText,
     [](int k) { return "0012, " + PageText(k); },
     // Page 1's wake-ups, the fourth of which finds the terminal silent.
     "< \\r\n~ 95\n< \\r\n~ 95\n< \\r\n~ 95\n< \\r\n", "\\r", "ID=\\r",
     [](int k) {
       return (k > 1 ? std::string("< \\r\n> ID=\\r\n") : std::string()) +
              "< \\x1bPG1SECRET\\r\n> \\x1b[p\\r\n< " + TapBlock(k) + "\n> \\r\\x06\\r\n< \\x1b\\x04\\r\n";
     },
     "", 5},
};

// Twenty pages queued for equipment that goes wholly silent. The exchanges of
// the first page make it silent, told once; from then on no page is tried on
// its own: the port's pages wait together, the equipment asked again as
// often as the log says. Left silent, every page ends (No Connect) at the one bound of its
// arrival and the silence's start, whatever its place in the queue, the
// sweep's status notice naming the equipment; answering again, it gets each
// page once.
class SilentEquipmentTest : public SessionPlayer, public ::testing::WithParamInterface<SilentCase> {
 protected:
  static constexpr int kPages = 20;
  static std::string Name(int k) { return "0012" + vb::ZeroPad(k, 5) + "_PN000.NP5"; }
  // The header, the pages queued, and the exchanges that go unanswered. The
  // session's clock is the computer's, so that a page comes when its file is
  // made, as it does in the server.
  static std::string Silenced(const SilentCase& c) {
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    char now[32];
    std::strftime(now, sizeof now, "%Y-%m-%d %H:%M:%S", &tm);
    std::string session = "# clock: " + std::string(now) + "\n" + c.header;
    for (int k = 1; k <= kPages; ++k) session += "q " + std::string(c.folder) + "/" + Name(k) + "|" + c.text(k) + "\n";
    const std::string who = std::string("the ") + c.equipment;
    return session + c.silencing + "L Com Port 1: not answering: ${port}: " + who + " does not answer.\n" +
           "e Not answering: ${port}: " + who + " does not answer\n" + "C Open; not answering: ${port}: " + who +
           " does not answer\n" + "w\n" + "l " + std::to_string(kPages) + " page(s) wait in MsgQueue/" + c.folder +
           " for " + who + " on COM 1, which does not answer\n";
  }
  void Steps(const std::string& text) {
    std::istringstream session(text);
    steps.clear();
    if (!loaded) {
      Load(session);
      loaded = true;
    } else {
      std::string line;
      int lineNo = 0;
      while (std::getline(session, line))
        if (++lineNo, !line.empty() && line[0] != '#') steps.push_back({lineNo, line[0], line.size() > 2 ? line.substr(2) : ""});
    }
    for (const Step& st : steps) {
      Run(st);
      if (HasFatalFailure()) return;
    }
  }
  // Passes until the simulated clock reaches until, the sweep of the service
  // folders running every second as in the server; what the server writes
  // (its asks) is read and counted, never answered.
  void SilentUntil(SteadyTimePoint until) {
    for (int k = 0; sim.steadyNow() < until; ++k) {
      Pass();
      if (k % 20 == 0) {
        SweepUnservedFolders(ServiceFolderServed, {}, ServiceFolderSilence, ServiceFolderNotOpenWhy);
        asked += Pty(1).Drain();
      }
    }
    asked += Pty(1).Drain();
  }
  std::vector<std::string> Archived(const std::string& folder) {
    std::vector<std::string> lines;
    for (const std::string& name : List(data + "/MsgArchive/" + folder)) lines.push_back(ReadText(data + "/MsgArchive/" + folder + "/" + name));
    return lines;
  }
  bool loaded = false;
  std::string asked;
};

TEST_P(SilentEquipmentTest, EveryQueuedPageEndsAtTheBoundOfItsArrivalAndTheSilence) {
  const SilentCase& c = GetParam();
  Steps(Silenced(c));
  ASSERT_FALSE(HasFailure());
  const std::optional<SteadyTimePoint> since = EquipmentSilentSince(0, EquipmentPiece::kMain);
  ASSERT_TRUE(since);
  // Every page waits until the bound, none tried on its own.
  const SteadyTimePoint waitFrom = sim.steadyNow();
  SilentUntil(*since + kUnservedGrace - std::chrono::seconds(1));
  EXPECT_EQ(Archived("PageFailed"), std::vector<std::string>{});
  EXPECT_EQ(List(Folder(c.folder)).size(), size_t(kPages));
  // Asked again as often as the log says (every 10 s; a terminal, every
  // 5 s), with the ask alone.
  const std::string every = "It is asked again every ";
  const size_t told = ErrorLog().find(every);
  ASSERT_NE(told, std::string::npos) << ErrorLog();
  const long interval = std::stol(ErrorLog().substr(told + every.size()));
  EXPECT_EQ(interval, long(c.interval));
  const size_t ask = Unescape(c.ask).size();
  EXPECT_EQ(asked.size() % ask, 0u);
  const long asks = std::chrono::duration_cast<std::chrono::seconds>(sim.steadyNow() - waitFrom).count() / interval;
  EXPECT_GE(long(asked.size() / ask), asks - 1);
  EXPECT_LE(long(asked.size() / ask), asks + 1);
  // A pass of the sweep past the bound ends them all.
  SilentUntil(*since + kUnservedGrace + std::chrono::seconds(2));
  const std::vector<std::string> failed = Archived("PageFailed");
  ASSERT_EQ(failed.size(), size_t(kPages));
  for (int k = 1; k <= kPages; ++k) {
    const std::string words = c.archived(k);
    EXPECT_EQ(std::count_if(failed.begin(), failed.end(),
                            [&](const std::string& line) { return line.find(words) != std::string::npos; }),
              1)
        << words << " in " << ::testing::PrintToString(failed);
  }
  EXPECT_EQ(List(Folder(c.folder)), std::vector<std::string>{});
  EXPECT_EQ(Occurrences(ErrorLog(), std::string("the ") + c.equipment + " on COM 1 did not answer for 5 minutes"),
            size_t(kPages));
  EXPECT_EQ(Occurrences(ErrorLog(), "not answering"), 1u);
  EXPECT_EQ(Archived("PageSent"), std::vector<std::string>{});
}

TEST_P(SilentEquipmentTest, AnsweringAgainItGetsEachPageOnce) {
  const SilentCase& c = GetParam();
  std::string session = Silenced(c) + "< " + c.ask + "\n> " + c.answer + "\n";
  for (int k = 1; k <= kPages; ++k) session += c.served(k);
  session += c.after;
  session += "~ 5\nL Com Port 1: answering again\nC Open\nK " + std::string(c.folder) + "|\nn PageFailed\n";
  Steps(session);
  const std::vector<std::string> sent = Archived("PageSent");
  ASSERT_EQ(sent.size(), size_t(kPages));
  for (int k = 1; k <= kPages; ++k) {
    const std::string words = c.archived(k);
    EXPECT_EQ(std::count_if(sent.begin(), sent.end(),
                            [&](const std::string& line) { return line.find(words) != std::string::npos; }),
              1)
        << words << " in " << ::testing::PrintToString(sent);
  }
  EXPECT_EQ(pending + Silence(1), "");
}

INSTANTIATE_TEST_SUITE_P(Equipment, SilentEquipmentTest, ::testing::ValuesIn(kSilentCases),
                         [](const ::testing::TestParamInfo<SilentCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orv::test
