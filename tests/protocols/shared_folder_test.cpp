// Two ports of one carrier share its folder; the equipment behind port 1 is
// silent, port 2's answers. Every page goes by port 2, once, and is archived
// once as sent: the page port 1 took before its equipment was known silent
// goes back to the folder (none of its bytes had gone), and port 1 takes no
// page while port 2 answers. None fails at five minutes. Once port 1's
// equipment answers again, port 1 takes pages again, as if it had taken
// only the first. The same when port 1's equipment answers the first steps
// of its page's exchange (a terminal's wake-up, a modem's call) and falls
// silent before the page's bytes went. Each port's far end is a
// pseudo-terminal the test answers from, pass by pass, counting every byte
// it receives.
#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/files.h"
#include "core/vb.h"
#include "monitor/failure_rows.h"
#include "outputs/service_folders.h"
#include "protocols/equipment_state.h"
#include "protocols/input_fixture.h"
#include "queue/queue_sweep.h"
#include "records/code_tables.h"

namespace orv::test {
namespace {

struct SharedFolderCase {
  const char* name;
  int protocol;
  const char* folder;  // below MsgQueue
  const char* ask;     // how a port asks its equipment before a page
  long interval;       // seconds between two asks of silent equipment
  // Page 99's own bytes when port 1 sends it, the port having taken one
  // page before (a TNPP packet's serial counts the pages taken).
  const char* last;
  // What equipment that answers says to the bytes one pass sent it; empty:
  // nothing.
  std::function<std::string(const std::string& got)> answer;
};

void PrintTo(const SharedFolderCase& c, std::ostream* os) { *os << c.name; }

const SharedFolderCase kSharedFolderCases[] = {
    {"TnppNodes", kProtocolTnpp, "TNPP", "\x05", 10, "\x01" "0034FF001202\x02" "B10000001234PAGE 99\x03",
     [](const std::string& got) -> std::string {
       if (got == "\x05") return "\x04";                           // its turn
       if (!got.empty() && got[0] == '\x01') return "\x06";        // the packet
       return {};
     }},
    {"LeasedLineTerminals", kProtocolLeasedLine, "Leased", "\r", 5, "\x02" "1234\rPAGE 99\r\x03",
     [](const std::string& got) -> std::string {
       if (got == "\r") return "ID=\r";                            // the wake-up
       if (got.rfind("\x1bPG1", 0) == 0) return "\x1b[p\r";        // the login
       if (!got.empty() && got[0] == '\x02') return "\r\x06\r";    // the block
       return {};                                                  // the logoff
     }},
};

// Two ports of one protocol on one folder, answered pass by pass.
class TwoPortsOneFolder : public InputTest {
 protected:
  static std::string Text(int k) { return "PAGE " + vb::ZeroPad(k, 2); }
  // A pager of the protocol's service, and two ports of the protocol whose
  // equipment answers as answerOf says.
  void Serve(int protocol, const char* queueFolder, std::function<std::string(const std::string&)> answerOf) {
    folder = queueFolder;
    answer = std::move(answerOf);
    const char* service = protocol == kProtocolTnpp ? "N" : protocol == kProtocolWidearea ? "W" : "L";
    DeviceRecord pager = Device(12, "4", "2", service);
    pager.Mode = "1";
    pager.ExtCapcode = vb::FixedWidth("0000001234", 10);
    pager.ExtPassword = vb::FixedWidth("SECRET", 10);
    pager.ExtPhone = vb::FixedWidth("5551234", 15);
    Save(pager);
    std::vector<PortSettingsRecord> ports;
    for (int n = 1; n <= 2; ++n) {
      PortSettingsRecord port = InputPort(n, protocol);
      port.TNPPSource = 0x12;
      port.TNPPDest = 0x34;
      ports.push_back(port);
    }
    Open(ports);
    // Each modem answered the port's opening.
    if (protocol == kProtocolWidearea)
      for (PortState& st : gPortStates) st.DeviceDetected = true;
  }
  void Queue(int k) {
    files::MakeDirs(Folder(folder));
    WriteText(Folder(folder) + "/0012" + vb::ZeroPad(k, 5) + "_PN000.NP5", Text(k) + "\r\n");
  }
  // One pass; each port's far end reads what the pass sent it (waiting for
  // it on real time), and answers, the answer reaching the port before the
  // next pass, so that no wait on the simulated clock runs out before it
  // could come.
  void AnsweredPass() {
    clsSerialCommAPI::OutputPlace before[2];
    for (size_t i = 0; i < 2; ++i) before[i] = gCommPorts[i]->NextOutputPlace();
    Pass();
    for (size_t i = 0; i < 2; ++i) {
      clsSerialCommAPI& port = *gCommPorts[i];
      const clsSerialCommAPI::OutputPlace after = port.NextOutputPlace();
      ASSERT_EQ(after.object, before[i].object);
      if (after.at <= before[i].at) continue;
      const std::string got = Pty(int(i) + 1).Receive(static_cast<size_t>(after.at - before[i].at));
      ASSERT_EQ(got.size(), static_cast<size_t>(after.at - before[i].at));
      received[i] += got;
      if (!answering[i] || answersLeft[i] == 0) continue;
      const std::string reply = answer(got);
      if (reply.empty() || !port.PortOpen()) continue;
      --answersLeft[i];
      const long waiting = port.InBufferCount();
      Pty(int(i) + 1).Send(reply);
      ASSERT_TRUE(WaitUntil([&] { return port.InBufferCount() >= waiting + static_cast<long>(reply.size()); }));
    }
  }
  // Passes until the simulated clock reaches until, the sweep of the service
  // folders running every second as in the server.
  void RunUntil(SteadyTimePoint until) {
    for (int k = 0; sim.steadyNow() < until; ++k) {
      AnsweredPass();
      if (HasFatalFailure()) return;
      if (k % 20 == 0) SweepUnservedFolders(ServiceFolderServed, {}, ServiceFolderSilence, ServiceFolderNotOpenWhy);
    }
  }
  std::vector<std::string> Archived(const std::string& kind) {
    std::vector<std::string> lines;
    for (const std::string& name : List(data + "/MsgArchive/" + kind))
      lines.push_back(ReadText(data + "/MsgArchive/" + kind + "/" + name));
    return lines;
  }
  // Each of pages 1..last archived once as sent, none as failed; each went
  // by port 2, once.
  void ExpectEachSentOnceByPort2(int last) {
    EXPECT_EQ(Archived("PageFailed"), std::vector<std::string>{});
    const std::vector<std::string> sent = Archived("PageSent");
    EXPECT_EQ(sent.size(), size_t(last));
    for (int k = 1; k <= last; ++k) {
      EXPECT_EQ(std::count_if(sent.begin(), sent.end(),
                              [&](const std::string& line) { return line.find(Text(k)) != std::string::npos; }),
                1)
          << Text(k) << " in " << ::testing::PrintToString(sent);
      EXPECT_EQ(Occurrences(received[1], Text(k)), 1u) << Text(k);
    }
  }

  const char* folder = "";
  std::function<std::string(const std::string&)> answer;
  std::string received[2];  // every byte each port's far end received
  // Each port's equipment answers while answering, and as many times as
  // answersLeft says (-1: without end).
  bool answering[2] = {false, true};
  int answersLeft[2] = {-1, -1};
};

class SharedFolderTest : public TwoPortsOneFolder, public ::testing::WithParamInterface<SharedFolderCase> {};

TEST_P(SharedFolderTest, EveryPageGoesOnceByThePortWhoseEquipmentAnswers) {
  const SharedFolderCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(Serve(c.protocol, c.folder, c.answer));
  // More pages than port 2 sends between two asks of port 1.
  constexpr int kEarly = 6, kPages = 40;
  for (int k = 1; k <= kEarly; ++k) Queue(k);
  const SteadyTimePoint start = sim.steadyNow();
  // Port 1 takes a page first, its equipment found silent on the way.
  RunUntil(start + std::chrono::seconds(30));
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(EquipmentSilent(0, EquipmentPiece::kMain));
  ASSERT_TRUE(EquipmentAnswers(1, EquipmentPiece::kMain));
  // Pages that come while port 1's equipment is known silent, port 1 first
  // in every pass: it takes none, and asks its equipment only when due.
  const size_t asked = received[0].size();
  for (int k = kEarly + 1; k <= kPages; ++k) Queue(k);
  RunUntil(sim.steadyNow() + std::chrono::seconds(20));
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_LE(long(received[0].size() - asked), 20 / c.interval + 1) << PrintableBytes(received[0].substr(asked));
  RunUntil(start + kUnservedGrace + std::chrono::seconds(60));
  ASSERT_FALSE(HasFatalFailure());

  ExpectEachSentOnceByPort2(kPages);
  // Port 1's equipment heard the port's asks, and never a page.
  EXPECT_FALSE(received[0].empty());
  EXPECT_EQ(std::count(received[0].begin(), received[0].end(), c.ask[0]), std::ptrdiff_t(received[0].size()))
      << received[0];
  EXPECT_EQ(List(Folder(c.folder)), std::vector<std::string>{});

  // Port 1's equipment answers again: port 1, first in the pass, sends the
  // next page.
  answering[0] = true;
  RunUntil(sim.steadyNow() + std::chrono::seconds(12));
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(EquipmentAnswers(0, EquipmentPiece::kMain));
  const size_t before = received[0].size();
  Queue(99);
  RunUntil(sim.steadyNow() + std::chrono::seconds(5));
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(Occurrences(received[0].substr(before), c.last), 1u) << PrintableBytes(received[0].substr(before));
  EXPECT_EQ(Occurrences(received[1], Text(99)), 0u);
  EXPECT_EQ(Archived("PageSent").size(), size_t(kPages + 1));
  EXPECT_EQ(Archived("PageFailed"), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Carriers, SharedFolderTest, ::testing::ValuesIn(kSharedFolderCases),
                         [](const ::testing::TestParamInfo<SharedFolderCase>& info) {
                           return std::string(info.param.name);
                         });

// Port 1's equipment answers the first steps of the exchange of the first
// page it takes, then nothing: the page goes by port 2 as soon as the
// equipment is judged silent, its silence told once each way.
struct FallsSilentCase {
  const char* name;
  int protocol;
  const char* folder;  // below MsgQueue
  int answers;         // what port 1's equipment answers before it falls silent
  // What port 1's equipment heard from the request it last answered on.
  const char* reached;
  const char* silent;     // the log's words of port 1's silence
  const char* answering;  // and of its end
  std::function<std::string(const std::string& got)> answer;
};

void PrintTo(const FallsSilentCase& c, std::ostream* os) { *os << c.name; }

const FallsSilentCase kFallsSilentCases[] = {
    // The terminal answers the first wake-up with "ID=", and no login: three
    // logins, the page passed on, and the idle wake-up 5 s later.
    {"LeasedLineTerminalAfterWakeUp", kProtocolLeasedLine, "Leased", 1,
     "\r\x1bPG1SECRET\r\x1bPG1SECRET\r\x1bPG1SECRET\r\r",
     "Com Port 1: not answering: ", "Com Port 1: answering again: ",
     [](const std::string& got) -> std::string {
       if (got == "\r") return "ID=\r";
       if (got.rfind("\x1bPG1", 0) == 0) return "\x1b[p\r";
       if (!got.empty() && got[0] == '\x02') return "\r\x06\r";
       return {};
     }},
    // The modem answers ATV0 and connects the call, and then nothing: three
    // prompts, the escape to command mode, and 10 s later the probe of the
    // port's opening, which resets the modem.
    {"WideareaModemAfterConnecting", kProtocolWidearea, "Widearea", 2, "ATDT5551234\r\r\r\r+++\rATZ\r",
     "Com Port 1 is not open: ", "Com Port 1 is open again: ",
     [](const std::string& got) -> std::string {
       if (got == "ATV0\r") return "0\r";
       if (got.rfind("ATDT", 0) == 0) return "1\r";
       if (got == "\r") return "ID=";
       if (got.rfind("\x1bPG1", 0) == 0) return "\x1b[p\r";
       if (!got.empty() && got[0] == '\x02') return "\r\x06\r";
       if (got == "\x04\r+++\r" || got == "+++\r" || got == "ATH0\r" || got == "ATZ\r") return "0\r";
       return {};  // the echo and the set-up are not waited for
     }},
};

class FallsSilentTest : public TwoPortsOneFolder, public ::testing::WithParamInterface<FallsSilentCase> {};

TEST_P(FallsSilentTest, ItsPageGoesPromptlyByTheOtherPortOnce) {
  const FallsSilentCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(Serve(c.protocol, c.folder, c.answer));
  answering[0] = true;
  answersLeft[0] = c.answers;
  std::optional<SteadyTimePoint> firstSent;
  monitor.onRow = [&] {
    if (!firstSent && monitor.rows.back().texts[4].find(Text(1)) != std::string::npos) firstSent = sim.steadyNow();
  };
  constexpr int kPages = 6;
  for (int k = 1; k <= kPages; ++k) Queue(k);
  const SteadyTimePoint start = sim.steadyNow();
  // Port 1, first in every pass, takes page 1; none fails at five minutes.
  RunUntil(start + kUnservedGrace + std::chrono::seconds(60));
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_NE(received[0].find(c.reached), std::string::npos) << PrintableBytes(received[0]);
  EXPECT_EQ(Occurrences(received[0], Text(1)), 0u);
  ExpectEachSentOnceByPort2(kPages);
  // Judged silent within seconds (some 15 s of logins, some 20 s of a
  // call's prompts), where the whole call with its hang-up took 108 s.
  ASSERT_TRUE(firstSent);
  EXPECT_LT(*firstSent - start, std::chrono::seconds(40));
  EXPECT_EQ(Occurrences(ErrorLog(), c.silent), 1u) << ErrorLog();
  EXPECT_EQ(Occurrences(ErrorLog(), c.answering), 0u) << ErrorLog();
  EXPECT_EQ(List(Folder(c.folder)), std::vector<std::string>{});

  // It answers again: told once, and port 1 sends the next page.
  answersLeft[0] = -1;
  RunUntil(sim.steadyNow() + std::chrono::seconds(15));
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(Occurrences(ErrorLog(), c.answering), 1u) << ErrorLog();
  Queue(99);
  RunUntil(sim.steadyNow() + std::chrono::seconds(10));
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(Occurrences(received[0], Text(99)), 1u) << PrintableBytes(received[0]);
  EXPECT_EQ(Archived("PageSent").size(), size_t(kPages + 1));
  EXPECT_EQ(Archived("PageFailed"), std::vector<std::string>{});
  EXPECT_EQ(Occurrences(ErrorLog(), c.silent), 1u) << ErrorLog();
}

INSTANTIATE_TEST_SUITE_P(Carriers, FallsSilentTest, ::testing::ValuesIn(kFallsSilentCases),
                         [](const ::testing::TestParamInfo<FallsSilentCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace orv::test
