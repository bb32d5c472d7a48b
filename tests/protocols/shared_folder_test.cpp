// Two ports of one carrier share its folder; the equipment behind port 1 is
// silent, port 2's answers. Every page goes by port 2, once, and is archived
// once as sent: the page port 1 took before its equipment was known silent
// goes back to the folder (none of its bytes had gone), and port 1 takes no
// page while port 2 answers. None fails at five minutes. Once port 1's
// equipment answers again, port 1 takes pages again, as if it had taken
// only the first. Each port's far end is a pseudo-terminal the test answers
// from, pass by pass, counting every byte it receives.
#include <algorithm>
#include <chrono>
#include <functional>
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

class SharedFolderTest : public InputTest, public ::testing::WithParamInterface<SharedFolderCase> {
 protected:
  static std::string Text(int k) { return "PAGE " + vb::ZeroPad(k, 2); }
  void Queue(int k) {
    files::MakeDirs(Folder(GetParam().folder));
    WriteText(Folder(GetParam().folder) + "/0012" + vb::ZeroPad(k, 5) + "_PN000.NP5", Text(k) + "\r\n");
  }
  // One pass; each port's far end reads what the pass sent it (waiting for
  // it on real time), and port 2's answers, the answer reaching the port
  // before the next pass, so that no wait on the simulated clock runs out
  // before it could come.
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
      if (!answering[i]) continue;
      const std::string answer = GetParam().answer(got);
      if (answer.empty()) continue;
      const long waiting = port.InBufferCount();
      Pty(int(i) + 1).Send(answer);
      ASSERT_TRUE(WaitUntil([&] { return port.InBufferCount() >= waiting + static_cast<long>(answer.size()); }));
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

  std::string received[2];  // every byte each port's far end received
  bool answering[2] = {false, true};
};

TEST_P(SharedFolderTest, EveryPageGoesOnceByThePortWhoseEquipmentAnswers) {
  const SharedFolderCase& c = GetParam();
  DeviceRecord pager = Device(12, "4", "2", c.protocol == kProtocolTnpp ? "N" : "L");
  pager.Mode = "1";
  pager.ExtCapcode = vb::FixedWidth("0000001234", 10);
  pager.ExtPassword = vb::FixedWidth("SECRET", 10);
  Save(pager);
  std::vector<PortSettingsRecord> ports;
  for (int n = 1; n <= 2; ++n) {
    PortSettingsRecord port = InputPort(n, c.protocol);
    port.TNPPSource = 0x12;
    port.TNPPDest = 0x34;
    ports.push_back(port);
  }
  Open(ports);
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

  EXPECT_EQ(Archived("PageFailed"), std::vector<std::string>{});
  const std::vector<std::string> sent = Archived("PageSent");
  EXPECT_EQ(sent.size(), size_t(kPages));
  for (int k = 1; k <= kPages; ++k) {
    EXPECT_EQ(std::count_if(sent.begin(), sent.end(),
                            [&](const std::string& line) { return line.find(Text(k)) != std::string::npos; }),
              1)
        << Text(k) << " in " << ::testing::PrintToString(sent);
    EXPECT_EQ(Occurrences(received[1], Text(k)), 1u) << Text(k);
  }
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

}  // namespace
}  // namespace orv::test
