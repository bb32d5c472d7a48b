// Port I/O for the PC-card paging transmitters. Each card answers at three
// consecutive I/O ports from its base address (data, status, control). A card
// is either real hardware in the PC's I/O space (x86 only, needs root or
// CAP_SYS_RAWIO) or a simulated card that models the register handshakes and
// records everything it is given into a text file.
//
// The cards in use are attached to one port bus; ReadPort and WritePort go to
// the card whose three ports hold the port.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orv::platform {

// The three ports of one card.
class CardPorts {
 public:
  virtual ~CardPorts() = default;
  virtual uint8_t read(uint16_t port) = 0;
  virtual void write(uint16_t port, uint8_t value) = 0;
};

// A card's three ports must lie below 0x10000.
bool CardPortsFit(int base);

// The hardware card at base: asks for access to its three ports. Null with
// *reason set when the ports do not fit, access is refused, or the machine
// has no port I/O.
std::unique_ptr<CardPorts> OpenHardwarePorts(int base, std::string* reason);

enum class SimulationMode {
  Card,    // a working card
  Absent,  // every read gives 255: the reset fails
  Silent,  // answers the reset and the identifier; its status port reads 0
  Busy,    // its status port always reads 3
};
// "card", "absent", "silent" or "busy" in any case; an empty text is "card".
std::optional<SimulationMode> ParseSimulationMode(const std::string& text);

// A simulated card. Its record gets one line per event, each starting with the
// milliseconds since the card was created (from clockMs):
//   W <port> <value>           a write (port in upper-case hex, value decimal)
//   R <port> <value> <count>   consecutive reads of one port with one value
//   PAGE ... / AIR ...         a page recognised from the card's blocks
// Lines are flushed as written; a run of reads is written when it ends.
class SimulatedCard : public CardPorts {
 public:
  SimulatedCard(int base, SimulationMode mode, const std::string& recordPath, std::function<int64_t()> clockMs);
  ~SimulatedCard() override;

  uint8_t read(uint16_t port) override;
  void write(uint16_t port, uint8_t value) override;

  // Why the record file could not be opened or written (empty when fine);
  // the card works on without its record.
  const std::string& recordError() const { return recordError_; }
  // Writes a pending run of reads.
  void flush();
  int base() const { return base_; }

  // The identifier digit answered to request k ("1".."8").
  static char IdentifierDigit(int k);

 private:
  uint8_t status() const;
  void control(uint8_t code);
  void recordLine(const std::string& text);
  void endReadRun();
  void blockClosedBy(uint8_t code);

  int base_;
  SimulationMode mode_;
  std::function<int64_t()> clockMs_;
  int64_t createdMs_ = 0;
  std::FILE* record_ = nullptr;
  std::string recordError_;

  // Pending run of reads.
  bool runOpen_ = false;
  uint16_t runPort_ = 0;
  uint8_t runValue_ = 0;
  int64_t runCount_ = 0;
  int64_t runStartMs_ = 0;

  uint8_t dataOut_ = 0;   // what the data port reads
  uint8_t lastData_ = 0;  // last byte written to the data port
  uint8_t flags_ = 0;     // bits 2 and 3 of the status port
  bool blockOpen_ = false;
  bool strobed_ = false;  // strobe seen, data write not yet
  bool justClosed_ = false;
  std::vector<uint8_t> block_;
  std::vector<uint8_t> closed_;
  bool voice_ = false;
  int64_t voiceBytes_ = 0;
  // The POCSAG address block awaiting its message block.
  bool haveAddress_ = false;
  int rate_ = 512;
  uint32_t capcode_ = 0;
  int function_ = 0;
};

// What a POCSAG transmitter sends after its preamble: batches of the sync word
// and 16 codewords, the address codeword in frame capcode mod 8 with idle
// words around it, then the message codewords (alphanumeric: 7-bit characters
// least significant bit first, ended by EOT; numeric: 4-bit digits least
// significant bit first, padded with spaces), and at least one idle word after
// the message. An empty alphanumeric text sends the address alone.
std::vector<uint32_t> PocsagCodewords(uint32_t capcode, int function, bool numeric, const std::vector<uint8_t>& message);
// A 21-bit payload (bit 20 first) with its BCH(31,21) check bits and even parity.
uint32_t PocsagCodeword(uint32_t payload21);

// The port bus. AttachCard replaces any card at the same base.
void AttachCard(int base, std::unique_ptr<CardPorts> card);
// Detaching a card closes it (a simulated card completes its record).
void DetachCard(int base);
void DetachAllCards();
// The card attached at base, or null.
CardPorts* CardAt(int base);
// A port that no attached card holds reads 255 and ignores writes, as an
// empty slot of the I/O space does.
uint8_t ReadPort(uint16_t port);
void WritePort(uint16_t port, uint8_t value);

}  // namespace orv::platform
