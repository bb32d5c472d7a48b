// Pages that outputs of the running server have taken when the server is
// stopped: each ends exactly once after the next start, sent at its peer or
// failed with its reason in the archive, never zero times, and nothing is
// left in its folder. One row per output that takes a page, on its real peer:
// the peer holds its answer to the page (or stays silent) until the server
// has been stopped by SIGTERM or SIGKILL, and answers after the restart (a
// serial output that waits for nothing but its bytes leaves them in the port's
// queue behind a line that takes none). The serial equipment is scripted
// (tests/peers/serial_peer.py) with the bytes of the protocol sessions
// (tests/protocols/sessions/, in their notation).
#include <signal.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/server_files.h"
#include "app/server_process.h"
#include "core/files.h"
#include "core/globals.h"
#include "core/installation.h"
#include "core/settings.h"
#include "core/vb.h"
#include "protocols/serial_fixture.h"
#include "protocols/session_file.h"
#include "records/code_tables.h"
#include "records/config_records.h"
#include "records/device.h"
#include "support/device_records.h"
#include "support/port_rig.h"
#include "support/smtp_server.h"
#include "support/temp_folder.h"
#include "support/test_support.h"

namespace orv {
namespace {

using namespace std::chrono_literals;
using test::ArchiveLines;
using test::Eventually;

// Where the output's peer is.
enum class PeerKind {
  kSerial,  // equipment on serial port 1, a pseudo-terminal
  kMail,    // the mail server on loopback
  kCard,    // the simulated transmitter card in slot 1
};

// A query-and-answer rule in the notation of the session files.
struct Rule {
  const char* on;
  const char* send;
  int times = -1;
};

// One output that takes a page, with its peer.
struct Output {
  const char* name;
  PeerKind peer;
  int protocol = 0;             // of serial port 1 (kSerial)
  const char* commType = "1";   // of serial port 1: 2 for the output role
  DeviceRecord device;
  const char* queueFile = "";   // below MsgQueue
  const char* text = "";        // the page
  // The serial peer before the stop: it answers what the port's opening
  // asks and leaves the page unanswered.
  std::vector<Rule> holding = {};
  // The serial peer after the restart: the whole exchange.
  std::vector<Rule> answering = {};
  // The serial equipment before the stop stops reading instead: the page's
  // bytes wait in the port's queue behind a full line.
  bool stallsLine = false;
  const char* held = "";       // bytes the serial peer gets once the output holds the page
  const char* delivered = "";  // bytes the serial peer gets for each time the page goes out
  // Its end: the archive it is written to, its line there after the date
  // (the archive holds a page's commas as blanks), and for a failed page its
  // reason in the words of the log.
  const char* archive = "PageSent";
  const char* archived = "";
  const char* why = "";
  // A second page under the same queue name, put into the folder while the
  // output holds the first, and its archive line: each page ends once.
  const char* twin = "";
  const char* twinArchived = "";
  // The folder refuses the hand-out of the page in hand at the restart, and
  // allows it once the server has told so: the page goes out while it runs.
  bool refusesHandOut = false;
};

// How the server loses what its outputs hold. SIGTERM takes the path of
// File > Exit once its question is answered (a forced exit).
struct Loss {
  const char* name;
  int signal;
  int status;  // the exit status it gives
};

// A row by its name in the failure messages.
void PrintTo(const Output& out, std::ostream* os) { *os << out.name; }
void PrintTo(const Loss& loss, std::ostream* os) { *os << loss.name; }

std::vector<test::PeerRule> Rules(const std::vector<Rule>& rules) {
  std::vector<test::PeerRule> out;
  for (const Rule& r : rules) out.push_back({test::Unescape(r.on), test::Unescape(r.send), r.times});
  return out;
}

// The name below MsgQueue of the page of queueFile while it is in hand.
std::string InHandName(const std::string& queueFile) {
  const std::filesystem::path page(queueFile);
  return (page.parent_path() / ".InHand.").string() + page.filename().string();
}

// The peer of one run of the server, holding its answer to the page or
// answering it.
class Peer {
 public:
  Peer(const Output& out, const test::TempDir& dir, bool answers)
      : out_(out), answers_(answers), inHand_(dir.file("MsgQueue/" + InHandName(out.queueFile))) {
    switch (out.peer) {
      case PeerKind::kSerial:
        if (!answers && out.stallsLine) {
          line_ = std::make_unique<test::PtyPair>();
          break;
        }
        serial_ = std::make_unique<test::PeerProcess>(dir.path(), Rules(answers ? out.answering : out.holding),
                                                      answers ? "answering" : "holding");
        break;
      case PeerKind::kMail: {
        test::SmtpTestServer::Options options;
        // The holding server keeps the mail before its data has gone (a
        // stop waits for the answer to a mail's data, up to the mail's own
        // minute, which the tests of a stop after the data cover).
        if (!answers) options.holdRecipient = 10min;
        mail_ = std::make_unique<test::SmtpTestServer>(options);
        break;
      }
      case PeerKind::kCard:
        card_ = answers ? "answering.card" : "holding.card";
        cardRecord_ = dir.file(card_);
        break;
    }
  }
  bool ok() const { return out_.peer != PeerKind::kMail || mail_->running(); }
  // The server is up: a line that stalls is filled now (the port's opening
  // may have cleared it).
  void Started() {
    if (line_) line_->Fill();
  }

  // The installation file's lines that lead the server to the peer.
  std::string Installation() const {
    switch (out_.peer) {
      case PeerKind::kSerial: return "[SerialPorts]\nCOM1=" + (line_ ? line_->path() : serial_->path()) + "\n";
      case PeerKind::kMail:
        return "[Mail]\nServer=127.0.0.1\nPort=" + std::to_string(mail_->port()) +
               "\nTLSMode=none\nSender=pager@example.org\n";
      case PeerKind::kCard:
        return "PCCard1Address=0x300\nPCCard1Simulation=" + card_ + "\nPCCard1SimulationMode=" +
               (answers_ ? "card" : "busy") + "\n";
    }
    return "";
  }

  // The output has the page and waits for the peer's answer.
  bool Holds() const {
    switch (out_.peer) {
      case PeerKind::kSerial:
        if (line_) return Eventually([&] { return files::Exists(inHand_); }, 60s);
        return Eventually([&] { return serial_->Received().find(test::Unescape(out_.held)) != std::string::npos; },
                          60s);
      case PeerKind::kMail: return mail_->waitHeld(60s);
      case PeerKind::kCard:
        return Eventually([&] { return test::ReadText(cardRecord_).find(" PAGE ") != std::string::npos; }, 60s);
    }
    return false;
  }

  // How many times a page reached the peer whole (waiting for a mail server
  // to store the pages expected).
  size_t Deliveries(size_t expected) const {
    switch (out_.peer) {
      case PeerKind::kSerial: return test::Occurrences(serial_->Received(), test::Unescape(out_.delivered));
      case PeerKind::kMail: return mail_->mails(expected).size();
      case PeerKind::kCard: return test::Occurrences(test::ReadText(cardRecord_), " PAGE ");
    }
    return 0;
  }

  std::string Diagnosis() const {
    if (serial_) return "peer got: " + serial_->Received();
    if (out_.peer == PeerKind::kCard) return "card record: " + test::ReadText(cardRecord_);
    return "";
  }

 private:
  const Output& out_;
  bool answers_;
  std::string inHand_;  // the page's file while it is in hand
  std::unique_ptr<test::PeerProcess> serial_;
  std::unique_ptr<test::PtyPair> line_;  // a line that stalls
  std::unique_ptr<test::SmtpTestServer> mail_;
  std::string card_;        // the card's record, named in the installation file
  std::string cardRecord_;  // its path
};

class PageInHandServerTest : public ::testing::TestWithParam<std::tuple<Output, Loss>> {
 protected:
  void SetUp() override {
    const Output& out = std::get<0>(GetParam());
    files::MakeDirs(std::filesystem::path(dir.file("MsgQueue/" + std::string(out.queueFile))).parent_path());
    ASSERT_TRUE(test::WriteServerFolder(dir.path(), {out.device}));
    if (out.peer == PeerKind::kSerial) {
      PortSettingsRecord port = test::SerialPortRecord(1, out.protocol, out.commType);
      port.TNPPSource = 0x12;  // read by the TNPP node only
      port.TNPPDest = 0x34;
      const auto bytes = port.ToBytes();
      test::WriteBytes(dir.file("System/CfgCOM.DBS"), std::vector<uint8_t>(bytes.data(), bytes.data() + bytes.size()));
    }
  }

  // A start of the server on the peer; empty when it did not come up.
  std::unique_ptr<test::ServerProcess> Start(const Peer& peer) {
    test::WriteText(dir.file(kInstallationFileName), "[Installation]\nMaxSerialPorts=4\n" + peer.Installation());
    auto server = std::make_unique<test::ServerProcess>(dir.path());
    if (!server->WaitFor("(Master - Active)")) {
      ADD_FAILURE() << server->err();
      return nullptr;
    }
    return server;
  }
  // The queue file dropped whole into its service folder (with text, when
  // given, in place of the row's).
  void Drop(const Output& out, const char* text = nullptr) {
    const std::string aside = dir.file("page.tmp");
    test::WriteText(aside, std::string(text ? text : out.text) + "\r\n");
    ASSERT_EQ(std::rename(aside.c_str(), dir.file("MsgQueue/" + std::string(out.queueFile)).c_str()), 0);
  }
  std::vector<std::vector<std::string>> Archived(const std::string& kind) {
    return ArchiveLines(dir.file("MsgArchive/" + kind));
  }
  // Every file below the queue folders: pages waiting or in hand.
  std::vector<std::string> Queued() {
    std::vector<std::string> out;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(dir.file("MsgQueue"), ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
      if (it->is_regular_file()) out.push_back(it->path().string().substr(dir.file("MsgQueue").size() + 1));
    return out;
  }
  std::string Diagnosis(const test::ServerProcess& server, const Peer& peer) {
    std::string queued;
    for (const std::string& name : Queued()) queued += name + "\n";
    return server.err() + test::ReadText(dir.file("Orvanta-Server.log")) + "queued:\n" + queued + peer.Diagnosis();
  }

  test::TempDir dir;
};

TEST_P(PageInHandServerTest, ATakenPageEndsOnceAfterTheNextStart) {
  const auto& [out, loss] = GetParam();
  const std::string folder = std::filesystem::path(dir.file("MsgQueue/" + std::string(out.queueFile))).parent_path();
  if (out.refusesHandOut && !test::ReadOnlyFolder(folder).ok())
    GTEST_SKIP() << "this run cannot make a folder refuse changes (root without the immutable flag?)";
  {
    Peer holding(out, dir, false);
    ASSERT_TRUE(holding.ok());
    auto server = Start(holding);
    ASSERT_TRUE(server);
    holding.Started();
    Drop(out);
    ASSERT_TRUE(holding.Holds()) << Diagnosis(*server, holding);
    if (*out.twin) Drop(out, out.twin);
    EXPECT_EQ(server->Stop(loss.signal), loss.status) << server->err();
  }
  // The page stays on disk and has not ended: in hand under its hidden name,
  // or handed out again under its queue name by a port closed under its bytes.
  // A twin waits under the same queue name.
  std::vector<std::string> kept = Queued();
  std::sort(kept.begin(), kept.end());
  if (*out.twin) {
    EXPECT_EQ(kept, (std::vector<std::string>{InHandName(out.queueFile), out.queueFile}));
  } else {
    EXPECT_TRUE(kept == std::vector<std::string>{InHandName(out.queueFile)} ||
                kept == std::vector<std::string>{out.queueFile})
        << testing::PrintToString(kept);
  }
  EXPECT_TRUE(Archived("PageSent").empty());
  EXPECT_TRUE(Archived("PageFailed").empty());

  // The peer answers now: the page is handed out again and goes out once.
  Peer answering(out, dir, true);
  ASSERT_TRUE(answering.ok());
  auto refused = out.refusesHandOut ? std::make_unique<test::ReadOnlyFolder>(folder) : nullptr;
  auto server = Start(answering);
  ASSERT_TRUE(server);
  const size_t pages = *out.twin ? 2 : 1;
  if (refused) {
    // Told once at the start; the page waits in hand until the folder allows
    // its hand-out, and goes out then without another start.
    ASSERT_TRUE(Eventually(
        [&] { return test::ReadText(dir.file("Orvanta-Server.log")).find("could not be handed out") != std::string::npos; },
        60s))
        << Diagnosis(*server, answering);
    EXPECT_EQ(Queued(), std::vector<std::string>{InHandName(out.queueFile)});
    refused.reset();
  }
  ASSERT_TRUE(Eventually([&] { return Archived("PageSent").size() + Archived("PageFailed").size() >= pages; }, 60s))
      << Diagnosis(*server, answering);
  // Its file goes once its archive line is written.
  EXPECT_TRUE(Eventually([&] { return Queued().empty(); }, 10s)) << Diagnosis(*server, answering);
  EXPECT_EQ(server->Stop(SIGTERM), 0) << server->err();
  std::vector<std::string> ended;
  for (const char* archive : {"PageSent", "PageFailed"})
    for (const auto& f : Archived(archive))
      ended.push_back(archive + (": " + f[1]) + ", " + f[2] + ", " + f[3] + ", " + f[4] + ", " + vb::Trim(f[5]));
  std::vector<std::string> expected{std::string(out.archive) + ": " + out.archived};
  if (*out.twin) expected.push_back(std::string(out.archive) + ": " + out.twinArchived);
  std::sort(ended.begin(), ended.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(ended, expected);
  if (*out.why) {
    EXPECT_NE(test::ReadText(dir.file("Orvanta-Server.log")).find(out.why), std::string::npos);
  }
  EXPECT_EQ(answering.Deliveries(pages), pages) << answering.Diagnosis();
  EXPECT_TRUE(Queued().empty());
}

// A pager of a TAP service (W or L) on pager ID 42, logged in with SECRET.
DeviceRecord TapPager(const std::string& service, const std::string& phone) {
  DeviceRecord d = test::ActiveDevice(12, service, "4");
  d.ExtPhone = vb::FixedWidth(phone, 15);
  d.ExtCapcode = vb::FixedWidth("042", 10);
  d.ExtPassword = vb::FixedWidth("SECRET", 10);
  return d;
}

// A mailbox paged by e-mail.
DeviceRecord WardMailbox() {
  DeviceRecord d = test::ActiveDevice(5, "E", "6");
  d.EmailAddress = vb::FixedWidth("ward3@example.org", 100);
  return d;
}

// A pager paged through the TNPP node at capcode 1234.
DeviceRecord TnppPager() {
  DeviceRecord d = test::ActiveDevice(12, "N", "4");
  d.Mode = "1";
  d.ExtCapcode = vb::FixedWidth("0000001234", 10);
  return d;
}

const Output kOutputs[] = {
    {.name = "Email",
     .peer = PeerKind::kMail,
     .device = WardMailbox(),
     .queueFile = "Email/000511111_PN000.NP5",
     .text = "Ward 3 alarm^_-_^Bed 12 call",
     .archived = "52, 000, Standard Device, 0005, Email Message - Subject: Ward 3 alarm  Message: Bed 12 call"},
    // A second page of the same queue name waits while the first is in hand.
    {.name = "EmailTwoOfOneName",
     .peer = PeerKind::kMail,
     .device = WardMailbox(),
     .queueFile = "Email/000511111_PN000.NP5",
     .text = "Ward 3 alarm^_-_^Bed 12 call",
     .archived = "52, 000, Standard Device, 0005, Email Message - Subject: Ward 3 alarm  Message: Bed 12 call",
     .twin = "Ward 4 alarm^_-_^Bed 7 call",
     .twinArchived = "52, 000, Standard Device, 0005, Email Message - Subject: Ward 4 alarm  Message: Bed 7 call"},
    // The folder refuses the hand-out at the restart for a while.
    {.name = "EmailHandOutRefused",
     .peer = PeerKind::kMail,
     .device = WardMailbox(),
     .queueFile = "Email/000511111_PN000.NP5",
     .text = "Ward 3 alarm^_-_^Bed 12 call",
     .archived = "52, 000, Standard Device, 0005, Email Message - Subject: Ward 3 alarm  Message: Bed 12 call",
     .refusesHandOut = true},
    // Over its modem: the dial is never answered until the restart.
    {.name = "WideareaTAP",
     .peer = PeerKind::kSerial,
     .protocol = kProtocolWidearea,
     .commType = "1",
     .device = TapPager("W", "5551234"),
     .queueFile = "Widearea/001212345_PN000.NP5",
     .text = "HELLO",
     .holding = {{"ATZ\\r", "0\\r"}, {"ATV0\\r", "0\\r"}},
     .answering = {{"ATZ\\r", "0\\r"},
                   {"ATE0\\r", ""},
                   {"AT&A0&D0&K0&M0&R1&B1&U1&N2\\r", ""},
                   {"ATV0\\r", "0\\r"},
                   {"ATDT5551234\\r", "1\\r"},
                   {"\\x1bPG1SECRET\\r", "\\r\\x06\\r\\x1b[p\\r"},
                   {"\\x0242\\rHELLO\\r\\x031?9\\r", "\\r\\x06\\r"},
                   {"+++\\r", "0\\r"},
                   {"ATH0\\r", "0\\r"},
                   {"\\r", "ID="}},
     .held = "ATDT5551234\\r",
     .delivered = "\\x0242\\rHELLO\\r\\x031?9\\r",
     .archived = "52, 000, Standard Device, 0012, HELLO"},
    // The terminal does not answer its wake-up until the restart.
    {.name = "LeasedLineTAP",
     .peer = PeerKind::kSerial,
     .protocol = kProtocolLeasedLine,
     .commType = "1",
     .device = TapPager("L", "555"),
     .queueFile = "Leased/001212345_PN000.NP5",
     .text = "LEASED",
     .answering = {{"\\x1bPG1SECRET\\r", "\\x1b[p\\r"},
                   {"\\x0242\\rLEASED\\r\\x03233\\r", "\\r\\x06\\r"},
                   {"\\x1b\\x04\\r", ""},
                   {"\\r", "ID=\\r"}},
     .held = "\\r",
     .delivered = "\\x0242\\rLEASED\\r\\x03233\\r",
     .archived = "52, 000, Standard Device, 0012, LEASED"},
    // The node does not answer the ENQ until the restart.
    {.name = "TNPP",
     .peer = PeerKind::kSerial,
     .protocol = kProtocolTnpp,
     .commType = "1",
     .device = TnppPager(),
     .queueFile = "TNPP/001212345_PN000.NP5",
     .text = "TEST",
     .answering = {{"\\x05", "\\x04"}, {"\\x010034FF001201\\x02B10000001234TEST\\x03{\\xd6", "\\x06"}},
     .held = "\\x05",
     .delivered = "\\x010034FF001201\\x02B10000001234TEST\\x03{\\xd6",
     .archived = "52, 000, Standard Device, 0012, TEST"},
    // The node rejects the packet once it answers: the page fails.
    {.name = "TNPPRejected",
     .peer = PeerKind::kSerial,
     .protocol = kProtocolTnpp,
     .commType = "1",
     .device = TnppPager(),
     .queueFile = "TNPP/001212345_PN000.NP5",
     .text = "REJ",
     .answering = {{"\\x05", "\\x04"}, {"\\x010034FF001201\\x02B10000001234REJ\\x03~\\xdc", "\\x12"}},
     .held = "\\x05",
     .delivered = "\\x010034FF001201\\x02B10000001234REJ\\x03~\\xdc",
     .archive = "PageFailed",
     .archived = "91, 2, Standard Device, 0012, REJ",
     .why = "the node rejected the packet"},
    // The serial output that waits for its peer's answer: the native
    // protocol's page line, answered "*" (COMP1, COMP2 and the data stream
    // wait for no answer: the next row).
    {.name = "SerialNative",
     .peer = PeerKind::kSerial,
     .protocol = kProtocolHarbeck,
     .commType = "2",
     .device = test::ActiveDevice(12, "S", "4"),
     .queueFile = "SerialOut/COM001/001212345_PN000.NP5",
     .text = "TEST",
     .answering = {{"P0012TEST\\r", "*\\r"}},
     .held = "P0012TEST\\r",
     .delivered = "P0012TEST\\r",
     .archived = "52, 000, Standard Device, 0012, TEST"},
    // A serial output that waits for nothing but its bytes, on a line that
    // takes none of them until the restart.
    {.name = "SerialComp1",
     .peer = PeerKind::kSerial,
     .protocol = kProtocolComp1,
     .commType = "2",
     .device = test::ActiveDevice(12, "S", "4"),
     .queueFile = "SerialOut/COM001/001212345_PN000.NP5",
     .text = "TEST",
     .stallsLine = true,
     .delivered = "TEST\\r",
     .archived = "52, 000, Standard Device, 0012, TEST"},
    // The encoder answers the port's opening and then nothing until the
    // restart.
    {.name = "LocalTX",
     .peer = PeerKind::kSerial,
     .protocol = kProtocolLocalTx,
     .commType = "2",
     .device = [] {
       DeviceRecord d = test::ActiveDevice(12, "T", "4");
       d.Mode = "1";
       d.Baud = "1";
       d.Capcode = "1234567";
       return d;
     }(),
     .queueFile = "SerialOut/COM001/001212345_PN000.NP5",
     .text = "HELLO",
     .holding = {{"?000M\\r", "?99\\r"}, {"\\r", "?99\\r", 1}},
     .answering = {{"?000M\\r", "?99\\r"}, {"IP11A1234567HELLO\\r", "*\\r"}, {"\\r", "?99\\r"}},
     .held = "?000M\\r\\r",
     .delivered = "IP11A1234567HELLO\\r",
     .archived = "52, 000, Standard Device, 0012, HELLO"},
    // The siren's RTU does not acknowledge until the restart.
    {.name = "AmericanSignal",
     .peer = PeerKind::kSerial,
     .protocol = kProtocolAmericanSignal,
     .commType = "2",
     .device = [] {
       DeviceRecord d = test::ActiveDevice(12, "S", "7", "1");
       d.AlertParam1 = 1;
       return d;
     }(),
     .queueFile = "SerialOut/COM001/001212345_PN000.NP5",
     .text = "020255000",
     .answering = {{"\\x02\\x01\\x01\\x14\\x0c\\xff\\xff\\xf0\\x01\\xff\\xff\\x00\\x00\\xff\\xff\\xff\\xff\\xf9\\x96",
                    "\\x02\\x81\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00q\\s"}},
     .held = "\\x02\\x01\\x01\\x14\\x0c\\xff\\xff\\xf0\\x01\\xff\\xff\\x00\\x00\\xff\\xff\\xff\\xff\\xf9\\x96",
     .delivered = "\\x02\\x01\\x01\\x14\\x0c\\xff\\xff\\xf0\\x01\\xff\\xff\\x00\\x00\\xff\\xff\\xff\\xff\\xf9\\x96",
     .archived = "52, 000, Standard Device, 0012, Command: Strobe Activate"},
    // The card never signals its transmission until the restart finds a
    // working card.
    {.name = "PCCard",
     .peer = PeerKind::kCard,
     .device = test::CardPager(101),
     .queueFile = "PCCardTX/TX1/010100001_PN000.NP5",
     .text = "Hello world",
     .archived = "52, 000, Standard Device, 0101, Hello world"},
};

INSTANTIATE_TEST_SUITE_P(
    Outputs, PageInHandServerTest,
    ::testing::Combine(::testing::ValuesIn(kOutputs),
                       ::testing::Values(Loss{"SIGTERM", SIGTERM, 0}, Loss{"SIGKILL", SIGKILL, 128 + SIGKILL})),
    [](const auto& info) {
      return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
    });

}  // namespace
}  // namespace orv
