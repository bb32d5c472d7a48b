// The port bus and the simulated transmitter card: its register handshakes,
// its record, and the POCSAG words it reports as sent on the air, checked
// against a reference encoder written from the standard and a real decoder.
#include "platform/port_io.h"

#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace orv::platform {
namespace {

using test::ReadText;
using test::TempDir;

constexpr int kBase = 0x300;

std::string Reference() { return std::string(ORVANTA_SOURCE_DIR) + "/tests/peers/pocsag_air.py"; }

std::string RunCommand(const std::string& cmd) {
  std::string out;
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  ::pclose(p);
  return out;
}

std::string Trim(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  return s;
}

// The record's lines without their time stamps.
std::vector<std::string> Lines(const std::string& path) {
  std::vector<std::string> out;
  std::istringstream in(ReadText(path));
  std::string line;
  while (std::getline(in, line)) out.push_back(line.substr(line.find(' ') + 1));
  return out;
}

std::string HexWords(const std::vector<uint32_t>& words) {
  std::string s;
  char buf[16];
  for (uint32_t w : words) {
    std::snprintf(buf, sizeof buf, "%08X", w);
    s += (s.empty() ? "" : " ") + std::string(buf);
  }
  return s;
}

class SimCardTest : public test::SharedStateTest {
 protected:
  SimulatedCard& Make(SimulationMode mode = SimulationMode::Card) {
    auto card = std::make_unique<SimulatedCard>(kBase, mode, dir.file("card.txt"), [this] { return clock; });
    SimulatedCard* p = card.get();
    AttachCard(kBase, std::move(card));
    return *p;
  }
  uint8_t Status() { return ReadPort(kBase + 1); }
  void Control(uint8_t v) { WritePort(kBase + 2, v); }
  void Data(uint8_t v) { WritePort(kBase, v); }
  std::vector<std::string> Record() {
    if (auto* c = dynamic_cast<SimulatedCard*>(CardAt(kBase))) c->flush();
    return Lines(dir.file("card.txt"));
  }
  TempDir dir;
  int64_t clock = 1000;
};

TEST_F(SimCardTest, BusRoutesPortsToTheCardThatHoldsThem) {
  EXPECT_EQ(ReadPort(kBase), 255) << "no card attached";
  Make();
  Control(88);
  EXPECT_EQ(ReadPort(kBase), 25);
  EXPECT_EQ(ReadPort(kBase + 3), 255);
  EXPECT_EQ(ReadPort(kBase - 1), 255);
  EXPECT_TRUE(CardPortsFit(0xFFFD));
  EXPECT_FALSE(CardPortsFit(0xFFFE));
  EXPECT_FALSE(CardPortsFit(0));
  std::string reason;
  EXPECT_EQ(OpenHardwarePorts(0xFFFE, &reason), nullptr);
  EXPECT_NE(reason, "");
  EXPECT_EQ(ParseSimulationMode(""), SimulationMode::Card);
  EXPECT_EQ(ParseSimulationMode("Silent"), SimulationMode::Silent);
  EXPECT_EQ(ParseSimulationMode("BUSY"), SimulationMode::Busy);
  EXPECT_EQ(ParseSimulationMode("absent"), SimulationMode::Absent);
  EXPECT_EQ(ParseSimulationMode("broken"), std::nullopt);
}

// The card's answers to the register sequences the protocol relies on.
TEST_F(SimCardTest, RegisterModel) {
  Make();
  struct Step {
    char kind;  // c control, d data, s expect status, r expect data port
    int value;
  };
  const std::vector<Step> steps = {
      {'c', 0}, {'c', 0}, {'c', 88}, {'r', 25},                // reset
      {'d', '3'}, {'c', 87}, {'s', 8}, {'r', SimulatedCard::IdentifierDigit(3)},  // identifier request
      {'c', 21}, {'s', 3},                                      // a block waits for a byte; flags cleared
      {'d', 1}, {'s', 3}, {'c', 10}, {'s', 0}, {'d', 2}, {'s', 3},  // strobe to data write
      {'c', 0}, {'s', 0}, {'c', 1}, {'s', 4},                   // POCSAG address acknowledged
      {'c', 21}, {'s', 3}, {'c', 0}, {'c', 2}, {'s', 8},        // message block sent: transmit flag
      {'c', 18}, {'s', 12}, {'c', 21}, {'s', 3}, {'c', 0}, {'c', 3}, {'s', 8},
      {'c', 16}, {'s', 12}, {'c', 30}, {'c', 106}, {'s', 9},    // voice: bits 0-2 read 1
      {'d', 7}, {'s', 9}, {'c', 10}, {'s', 8}, {'d', 8}, {'s', 9}, {'c', 110}, {'s', 12},
  };
  for (size_t i = 0; i < steps.size(); ++i) {
    const Step& s = steps[i];
    if (s.kind == 'c') Control(static_cast<uint8_t>(s.value));
    else if (s.kind == 'd') Data(static_cast<uint8_t>(s.value));
    else if (s.kind == 's') EXPECT_EQ(Status(), s.value) << "step " << i;
    else EXPECT_EQ(ReadPort(kBase), s.value) << "step " << i;
  }
  auto rec = Record();
  EXPECT_NE(std::find(rec.begin(), rec.end(), "PAGE VOICE 2"), rec.end());
  EXPECT_EQ(std::find(rec.begin(), rec.end(), "PAGE TWOTONE 0 0"), rec.end()) << "an empty block gives no page";
}

TEST_F(SimCardTest, ModesOfCardsThatDoNotWork) {
  {
    Make(SimulationMode::Absent);
    Control(88);
    EXPECT_EQ(ReadPort(kBase), 255);
    EXPECT_EQ(Status(), 255);
  }
  {
    Make(SimulationMode::Silent);
    Control(88);
    EXPECT_EQ(ReadPort(kBase), 25);
    Control(21);
    EXPECT_EQ(Status(), 0);
    Data('1');
    Control(87);
    EXPECT_EQ(Status(), 0);
    EXPECT_EQ(ReadPort(kBase), SimulatedCard::IdentifierDigit(1));
  }
  {
    Make(SimulationMode::Busy);
    Control(88);
    EXPECT_EQ(ReadPort(kBase), 25);
    Control(10);
    EXPECT_EQ(Status(), 3);
  }
}

TEST_F(SimCardTest, RecordHoldsWritesReadRunsAndPages) {
  Make();
  clock = 1250;
  Control(21);
  Status();
  Status();
  Status();
  clock = 1300;
  Data(200);
  ReadPort(kBase + 1);
  Control(0);
  // A GOLAY block with text that needs escaping.
  Control(21);
  for (int d : {9, 9, 9, 9, 9, 9, 3, 3}) Data(static_cast<uint8_t>(d));
  for (uint8_t c : std::string("A\"\\\x01")) Data(c);
  Control(0);
  Control(8);
  auto rec = Record();
  ASSERT_GE(rec.size(), 6u);
  EXPECT_EQ(rec[0], "W 302 21");
  EXPECT_EQ(rec[1], "R 301 3 3");
  EXPECT_EQ(rec[2], "W 300 200");
  EXPECT_EQ(rec[3], "R 301 3 1");
  EXPECT_EQ(rec.back(), "PAGE GOLAY 999999 3 \"A\\x22\\x5C\\x01\"");
  // Time stamps count from the card's creation.
  std::string raw = ReadText(dir.file("card.txt"));
  EXPECT_EQ(raw.substr(0, raw.find('\n')), "250 W 302 21");
  EXPECT_NE(raw.find("\n300 W 300 200\n"), std::string::npos) << raw;
}

TEST_F(SimCardTest, UnwritableRecordLeavesTheCardWorking) {
  std::string folder = dir.file("missing-folder");
  SimulatedCard card(kBase, SimulationMode::Card, folder + "/card.txt", [] { return int64_t{0}; });
  EXPECT_NE(card.recordError(), "");
  card.write(kBase + 2, 88);
  EXPECT_EQ(card.read(kBase), 25);
}

// Access to the ports refused (the capability for raw I/O dropped in a child
// process, so that the test also holds when it runs as root): the card does
// not open, and the reason says why. No port is ever touched.
TEST(HardwarePorts, RefusedAccessGivesNoCardAndItsReason) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::close(fds[0]);
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct caps[2] = {};
    if (::syscall(SYS_capget, &header, caps) != 0) ::_exit(2);
    caps[0].effective &= ~(1u << CAP_SYS_RAWIO);
    if (::syscall(SYS_capset, &header, caps) != 0) ::_exit(3);
    std::string reason;
    const bool opened = OpenHardwarePorts(0x2F0, &reason) != nullptr;
    if (::write(fds[1], reason.data(), reason.size()) < 0) ::_exit(4);
    ::_exit(opened ? 1 : 0);
  }
  ::close(fds[1]);
  std::string reason;
  char buf[256];
  ssize_t n;
  while ((n = ::read(fds[0], buf, sizeof buf)) > 0) reason.append(buf, static_cast<size_t>(n));
  ::close(fds[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the card opened without access to its ports";
#if defined(__x86_64__) || defined(__i386__)
  // Refused for want of the capability, or by a kernel without the call.
  EXPECT_EQ(reason.rfind("no access to the I/O ports: ", 0), 0u) << reason;
  EXPECT_GT(reason.size(), std::string("no access to the I/O ports: ").size());
#else
  EXPECT_EQ(reason, "this machine has no port I/O");
#endif
}

// POCSAG codewords against the reference encoder written from the standard.
TEST(PocsagAir, CodewordsMatchTheReferenceEncoder) {
  struct Case {
    uint32_t capcode;
    int function;
    bool numeric;
    std::string text;
  };
  const std::vector<Case> cases = {
      {1999999, 3, false, "HI"},
      {8, 0, false, "A text long enough to run past the end of the first batch of codewords"},
      {1234567, 2, true, "12-5 "},
      {7, 1, true, "0123456789"},
      {2097151, 3, false, "~}|{"},
      {16, 0, false, ""},
      {15, 3, false, "abcde"},  // the message ends exactly at the end of a batch
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> msg;
    if (c.numeric) {
      for (char ch : c.text) msg.push_back(ch == '-' ? 13 : ch == ' ' ? 12 : static_cast<uint8_t>(ch - '0'));
    } else {
      msg.assign(c.text.begin(), c.text.end());
    }
    std::string cmd = "/usr/bin/python3 " + Reference() + " words " + std::to_string(c.capcode) + " " +
                      std::to_string(c.function) + (c.numeric ? " numeric" : " alpha") + " '" + c.text + "'";
    EXPECT_EQ(HexWords(PocsagCodewords(c.capcode, c.function, c.numeric, msg)), Trim(RunCommand(cmd)))
        << c.capcode << " " << c.text;
  }
}

TEST(PocsagAir, KnownCodewords) {
  EXPECT_EQ(PocsagCodeword(0), 0u);
  // The idle word is the codeword of its own payload.
  EXPECT_EQ(PocsagCodeword(0x7A89C197u >> 11), 0x7A89C197u);
  for (uint32_t w : PocsagCodewords(1999999, 3, false, {'H', 'I'})) {
    EXPECT_EQ(__builtin_popcount(w) % 2, 0) << std::hex << w;
  }
}

// The AIR line of the card, rendered as baseband and decoded by multimon-ng
// with error correction off.
TEST_F(SimCardTest, AirLineDecodesWithARealDecoder) {
  if (::access("/usr/bin/multimon-ng", X_OK) != 0) GTEST_SKIP() << "multimon-ng is not installed";
  Make();
  struct Case {
    std::vector<int> address;  // high, middle, low, function
    int rateCode;
    std::vector<int> message;  // after data 88
    int end;
    std::string expect;
  };
  const std::vector<Case> cases = {
      {{30, 132, 127, 3}, 1, {'H', 'I', 4}, 2, "Address: 1999999  Function: 3  Alpha:   HI<EOT>"},
      {{0, 48, 57, 0}, 1, {1, 2, 13, 5, 12}, 5, "Address:   12345  Function: 0  Numeric: 12-5"},
      {{1, 0, 9, 2}, 1, {'P', 'a', 'g', 'e', ' ', 'f', 'o', 'r', ' ', 'y', 'o', 'u', '!', 4}, 2,
       "Address:   65545  Function: 2  Alpha:   Page for you!<EOT>"},
  };
  for (const Case& c : cases) {
    Control(21);
    Data(static_cast<uint8_t>(c.address[0]));
    for (size_t i = 1; i < 4; ++i) Data(static_cast<uint8_t>(c.address[i]));
    Control(0);
    Control(static_cast<uint8_t>(c.rateCode));
    Control(21);
    Data(88);
    for (int b : c.message) Data(static_cast<uint8_t>(b));
    Control(0);
    Control(static_cast<uint8_t>(c.end));
    auto rec = Record();
    ASSERT_FALSE(rec.empty());
    const std::string air = rec.back();
    ASSERT_EQ(air.rfind("AIR POCSAG 512 ", 0), 0u) << air;
    std::string words = air.substr(std::string("AIR POCSAG 512 ").size());
    std::string out = RunCommand("/usr/bin/python3 " + Reference() + " render 512 " + words +
                          " | multimon-ng -b 0 -t raw -a POCSAG512 - 2>/dev/null");
    EXPECT_NE(out.find("POCSAG512: " + c.expect), std::string::npos) << out;
  }
  auto rec = Record();
  EXPECT_NE(std::find(rec.begin(), rec.end(), "PAGE POCSAG 512 1999999 3 ALPHA \"HI\""), rec.end());
  EXPECT_NE(std::find(rec.begin(), rec.end(), "PAGE POCSAG 512 12345 0 NUMERIC \"12-5 \""), rec.end());
}

}  // namespace
}  // namespace orv::platform
