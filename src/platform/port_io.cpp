/*
 * Routes byte reads and writes to three-port cards over a bus keyed by base address, each card
 * being real x86 ports or a simulation. The simulation is driven by its writes: data bytes gather
 * in a block, control 0 closes it, and the next control code decides what the block meant and
 * which PAGE or AIR lines are recorded. Status reads come from the same state, so a driver sees
 * its handshake answered. A write first ends the pending run of reads, which keeps the record in
 * order.
 */
#include "platform/port_io.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>

#if defined(__x86_64__) || defined(__i386__)
#include <sys/io.h>
#define ORV_HAVE_PORT_IO 1
#endif

namespace orv::platform {

bool CardPortsFit(int base) { return base > 0 && base + 2 <= 0xFFFF; }

namespace {

#ifdef ORV_HAVE_PORT_IO
class HardwarePorts : public CardPorts {
 public:
  uint8_t read(uint16_t port) override { return inb(port); }
  void write(uint16_t port, uint8_t value) override { outb(value, port); }
};
#endif

std::string Hex(unsigned v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%X", v);
  return buf;
}

std::string Hex8(uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%08X", v);
  return buf;
}

// Printable text in quotes; other bytes, the quote and the backslash as \xHH.
std::string Quoted(const std::vector<uint8_t>& bytes) {
  std::string s = "\"";
  for (uint8_t b : bytes) {
    if (b >= 32 && b <= 126 && b != '"' && b != '\\') {
      s += static_cast<char>(b);
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", b);
      s += buf;
    }
  }
  return s + "\"";
}

constexpr uint32_t kSyncWord = 0x7CD215D8;
constexpr uint32_t kIdleWord = 0x7A89C197;

}  // namespace

std::unique_ptr<CardPorts> OpenHardwarePorts(int base, std::string* reason) {
  if (!CardPortsFit(base)) {
    if (reason) *reason = "the three ports of the card do not fit below 0x10000";
    return nullptr;
  }
#ifdef ORV_HAVE_PORT_IO
  // ioperm grants the ports to the calling thread; inb or outb from a thread without the grant
  // faults.
  if (::ioperm(static_cast<unsigned long>(base), 3, 1) != 0) {
    if (reason) *reason = std::string("no access to the I/O ports: ") + std::strerror(errno);
    return nullptr;
  }
  return std::make_unique<HardwarePorts>();
#else
  if (reason) *reason = "this machine has no port I/O";
  return nullptr;
#endif
}

std::optional<SimulationMode> ParseSimulationMode(const std::string& text) {
  // Blanks and tabs are dropped wherever they stand, so "b usy" reads as busy and a text of blanks
  // alone gives Card.
  std::string t;
  for (char c : text)
    if (c != ' ' && c != '\t') t += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  if (t.empty() || t == "card") return SimulationMode::Card;
  if (t == "absent") return SimulationMode::Absent;
  if (t == "silent") return SimulationMode::Silent;
  if (t == "busy") return SimulationMode::Busy;
  return std::nullopt;
}

uint32_t PocsagCodeword(uint32_t payload21) {
  payload21 &= 0x1FFFFF;
  // BCH(31,21): the remainder of the payload times x^10 by the generator
  // x^10 + x^9 + x^8 + x^6 + x^5 + x^3 + 1.
  constexpr uint32_t kGenerator = 0x769;
  // The payload sits above ten zero bits and the loop cancels it from bit 30 down, leaving the
  // remainder in the low ten bits. Payload 1 gives 0x400 ^ 0x769 = 0x369, so the word is 0x800 |
  // 0x6D2 = 0xED2; it has seven one bits, and parity makes it 0xED3.
  uint32_t reg = payload21 << 10;
  for (int bit = 30; bit >= 10; --bit)
    if (reg & (1u << bit)) reg ^= kGenerator << (bit - 10);
  uint32_t word = (payload21 << 11) | ((reg & 0x3FF) << 1);
  if (__builtin_popcount(word) & 1) word |= 1;  // even parity over all 32 bits
  return word;
}

std::vector<uint32_t> PocsagCodewords(uint32_t capcode, int function, bool numeric,
                                      const std::vector<uint8_t>& message) {
  // The message as a bit stream, each character least significant bit first.
  std::vector<bool> bits;
  auto put = [&](unsigned value, int width) {
    for (int i = 0; i < width; ++i) bits.push_back((value >> i) & 1);
  };
  // Both kinds are filled up to a multiple of 20 bits, which the packing loop relies on when it
  // reads bits[i + j]. The letter A takes 7 bits, EOT 7 more, and 6 zero bits complete one
  // codeword.
  if (numeric) {
    for (uint8_t d : message) put(d & 0x0F, 4);
    while (bits.size() % 20 != 0) put(0x0C, 4);  // spaces fill the last codeword
  } else if (!message.empty()) {
    for (uint8_t c : message) put(c & 0x7F, 7);
    put(0x04, 7);  // EOT
    while (bits.size() % 20 != 0) bits.push_back(false);
  }
  std::vector<uint32_t> payload;
  // Eighteen capcode bits and two function bits leave bit 20 clear, which marks an address;
  // message words set it. The low three capcode bits are conveyed by the frame position alone.
  payload.push_back(PocsagCodeword(((capcode >> 3) & 0x3FFFF) << 2 | (function & 3)));
  for (size_t i = 0; i < bits.size(); i += 20) {
    uint32_t v = 1u << 20;
    for (size_t j = 0; j < 20; ++j)
      if (bits[i + j]) v |= 1u << (19 - j);
    payload.push_back(PocsagCodeword(v));
  }

  std::vector<uint32_t> out;
  // A frame is two codewords. Capcode 1234567 has low bits 7, so its address waits for slot 14 and
  // the first message word takes slot 15.
  const size_t start = 2 * (capcode & 7);
  size_t next = 0;  // index into payload
  size_t slot = 0;  // codeword position counted over all batches
  bool idleAfter = false;
  // Runs until an idle word has followed the payload and the batch is full. If the last payload
  // word takes slot 15, a further batch of one sync word and 16 idle words follows.
  while (!idleAfter || slot % 16 != 0) {
    if (slot % 16 == 0) out.push_back(kSyncWord);
    if (slot >= start && next < payload.size()) {
      out.push_back(payload[next++]);
    } else {
      out.push_back(kIdleWord);
      if (next == payload.size()) idleAfter = true;
    }
    ++slot;
  }
  return out;
}

// --- simulated card --------------------------------------------------------

SimulatedCard::SimulatedCard(int base, SimulationMode mode, const std::string& recordPath,
                             std::function<int64_t()> clockMs)
    : base_(base), mode_(mode), clockMs_(std::move(clockMs)) {
  createdMs_ = clockMs_ ? clockMs_() : 0;
  if (!recordPath.empty()) {
    record_ = std::fopen(recordPath.c_str(), "a");
    if (!record_) recordError_ = recordPath + ": " + std::strerror(errno);
  }
}

SimulatedCard::~SimulatedCard() {
  flush();
  if (record_) std::fclose(record_);
}

// Requests 1 to 8 give 0, 7, 4, 1, 8, 5, 2, 9; for k = 3, 24 % 10 is 4.
char SimulatedCard::IdentifierDigit(int k) { return static_cast<char>('0' + (k * 7 + 3) % 10); }

void SimulatedCard::recordLine(const std::string& text) {
  if (!record_) return;
  const int64_t ms = (clockMs_ ? clockMs_() : 0) - createdMs_;
  std::string line = std::to_string(ms) + " " + text + "\n";
  if (std::fputs(line.c_str(), record_) < 0 || std::fflush(record_) != 0) {
    if (recordError_.empty()) recordError_ = std::string("record not written: ") + std::strerror(errno);
  }
}

void SimulatedCard::endReadRun() {
  if (!runOpen_) return;
  // Cleared even when there is no record file, so that the next read starts a new run.
  runOpen_ = false;
  if (!record_) return;
  const int64_t ms = runStartMs_ - createdMs_;
  std::string line = std::to_string(ms) + " R " + Hex(runPort_) + " " + std::to_string(runValue_) + " " +
                     std::to_string(runCount_) + "\n";
  if (std::fputs(line.c_str(), record_) < 0 || std::fflush(record_) != 0) {
    if (recordError_.empty()) recordError_ = std::string("record not written: ") + std::strerror(errno);
  }
}

void SimulatedCard::flush() { endReadRun(); }

uint8_t SimulatedCard::status() const {
  switch (mode_) {
    case SimulationMode::Absent:
      return 255;
    case SimulationMode::Silent:
      return 0;
    case SimulationMode::Busy:
      return 3;
    case SimulationMode::Card:
      break;
  }
  if (voice_) return static_cast<uint8_t>((flags_ & 8) | (strobed_ ? 0 : 1));
  // With no flags set, an open block reads as 3 until control 10 strobes it, then as 0, and as 3
  // again after the next data byte.
  return static_cast<uint8_t>(flags_ | (blockOpen_ && !strobed_ ? 3 : 0));
}

uint8_t SimulatedCard::read(uint16_t port) {
  // The control port keeps this 255 in every mode, and in Absent mode the other two ports do too.
  uint8_t v = 255;
  if (mode_ != SimulationMode::Absent) {
    const int offset = port - base_;
    if (offset == 0) v = dataOut_;
    else if (offset == 1) v = status();
  }
  if (runOpen_ && (runPort_ != port || runValue_ != v)) endReadRun();
  if (!runOpen_) {
    runOpen_ = true;
    runPort_ = port;
    runValue_ = v;
    runCount_ = 0;
    runStartMs_ = clockMs_ ? clockMs_() : 0;
  }
  ++runCount_;
  return v;
}

void SimulatedCard::write(uint16_t port, uint8_t value) {
  endReadRun();
  recordLine("W " + Hex(port) + " " + std::to_string(value));
  const int offset = port - base_;
  if (offset == 0) {
    lastData_ = value;
    strobed_ = false;
    if (voice_) {
      ++voiceBytes_;
    } else if (blockOpen_) {
      block_.push_back(value);
    }
  } else if (offset == 2) {
    control(value);
  }
}

void SimulatedCard::control(uint8_t code) {
  // The code after the closing 0 interprets the block before its own effect applies. Whatever code
  // comes next uses up the block, so a second 0 or a 21 drops it without a PAGE line.
  if (justClosed_) {
    justClosed_ = false;
    blockClosedBy(code);
  }
  switch (code) {
    case 0:
      if (blockOpen_) {
        blockOpen_ = false;
        closed_ = block_;
        justClosed_ = true;
      }
      strobed_ = false;
      break;
    case 10:
      strobed_ = true;
      break;
    case 21:
      blockOpen_ = true;
      block_.clear();
      strobed_ = false;
      flags_ &= static_cast<uint8_t>(~(4 | 8));
      break;
    case 87:
      // Depends on the data byte written before it: '3' followed by 87 makes the data port read
      // '4'.
      dataOut_ = static_cast<uint8_t>(lastData_ >= '1' && lastData_ <= '8' ? IdentifierDigit(lastData_ - '0') : '0');
      break;
    case 88:
      dataOut_ = 25;
      break;
    case 106:
      voice_ = true;
      voiceBytes_ = 0;
      strobed_ = false;
      break;
    case 110:
      if (voice_) {
        voice_ = false;
        recordLine("PAGE VOICE " + std::to_string(voiceBytes_));
      }
      break;
    default:
      break;
  }
  // Flags set here stay until 21 clears them. After 21, data, 0 and 1 the status reads 4; after
  // 21, data, 0 and 2 it reads 8.
  switch (code) {
    case 1: case 11: case 16: case 18: case 30: case 33: case 110:
      flags_ |= 4;
      break;
    case 2: case 3: case 5: case 8: case 32: case 87:
      flags_ |= 8;
      break;
    default:
      break;
  }
}

// A block ended by control 0 is recognised by the control code that follows.
void SimulatedCard::blockClosedBy(uint8_t code) {
  const std::vector<uint8_t>& b = closed_;
  switch (code) {
    case 1:
    case 11:
      if (b.size() >= 4) {
        haveAddress_ = true;
        rate_ = code == 11 ? 1200 : 512;
        // Most significant byte first: 0x12, 0xD6, 0x87 is capcode 1234567.
        capcode_ = (uint32_t{b[0]} << 16) | (uint32_t{b[1]} << 8) | b[2];
        function_ = b[3];
      }
      break;
    case 2:
    case 5: {
      if (!haveAddress_ || b.empty()) break;
      // An address block serves one message; the next message needs a new one.
      haveAddress_ = false;
      const bool numeric = code == 5;
      // The block's first byte is not part of the text. A final 4 is removed below because
      // PocsagCodewords appends EOT itself.
      std::vector<uint8_t> msg(b.begin() + 1, b.end());
      if (!numeric && !msg.empty() && msg.back() == 4) msg.pop_back();
      std::vector<uint8_t> shown = msg;
      if (numeric) {
        static const char kDigits[] = "0123456789*U -][";
        for (auto& d : shown) d = static_cast<uint8_t>(kDigits[d & 0x0F]);
      }
      recordLine("PAGE POCSAG " + std::to_string(rate_) + " " + std::to_string(capcode_) + " " +
                 std::to_string(function_) + (numeric ? " NUMERIC " : " ALPHA ") + Quoted(shown));
      std::string air = "AIR POCSAG " + std::to_string(rate_);
      for (uint32_t w : PocsagCodewords(capcode_, function_, numeric, msg)) air += " " + Hex8(w);
      recordLine(air);
      break;
    }
    case 8:
      if (b.size() >= 7) {
        // The first six bytes are digit values, not characters: 1, 2, 3, 4, 5, 6 makes 123456.
        // Byte 7 is skipped and the text starts at byte 8.
        uint32_t cap = 0;
        for (int i = 0; i < 6; ++i) cap = cap * 10 + b[i];
        std::vector<uint8_t> text;
        if (b.size() > 8) text.assign(b.begin() + 8, b.end());
        recordLine("PAGE GOLAY " + std::to_string(cap) + " " + std::to_string(b[6]) + " " + Quoted(text));
      }
      break;
    case 3:
      if (b.size() >= 2) recordLine("PAGE TWOTONE " + std::to_string(b[0]) + " " + std::to_string(b[1]));
      break;
    case 16:
      recordLine("PAGE TONES " + Quoted(b));
      break;
    default:
      break;
  }
}

// --- the port bus ----------------------------------------------------------

namespace {
std::map<int, std::unique_ptr<CardPorts>>& Bus() {
  static std::map<int, std::unique_ptr<CardPorts>> bus;
  return bus;
}

CardPorts* Holder(uint16_t port) {
  auto& bus = Bus();
  // Finds the first base above the port, then steps back to the nearest one at or below it. With
  // cards at 0x300 and 0x310, port 0x302 reaches the first card, while 0x303 is 3 away and reaches
  // none.
  auto it = bus.upper_bound(port);
  if (it == bus.begin()) return nullptr;
  --it;
  if (port - it->first > 2) return nullptr;
  return it->second.get();
}
}  // namespace

// The bus owns the card. A card replaced here is destroyed, so pointers to it from CardAt become
// invalid.
void AttachCard(int base, std::unique_ptr<CardPorts> card) { Bus()[base] = std::move(card); }

void DetachCard(int base) { Bus().erase(base); }

void DetachAllCards() { Bus().clear(); }

CardPorts* CardAt(int base) {
  auto it = Bus().find(base);
  return it == Bus().end() ? nullptr : it->second.get();
}

uint8_t ReadPort(uint16_t port) {
  CardPorts* c = Holder(port);
  return c ? c->read(port) : 255;
}

void WritePort(uint16_t port, uint8_t value) {
  if (CardPorts* c = Holder(port)) c->write(port, value);
}

}  // namespace orv::platform
