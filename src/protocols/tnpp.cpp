#include "protocols/tnpp.h"

#include <chrono>
#include <cmath>
#include <cstdio>

#include "core/vb.h"
#include "protocols/carrier_results.h"
#include "protocols/crc16.h"
#include "protocols/equipment_state.h"
#include "protocols/line_input.h"
#include "protocols/serial_ports.h"
#include "queue/pages_in_hand.h"
#include "queue/queue_sweep.h"
#include "queue/readers.h"
#include "records/tables.h"

namespace orv {

namespace {

constexpr char SOH = 1, STX = 2, ETX = 3, EOT = 4, ENQ = 5, ACK = 6, REJECT = 0x12, NAK = 21, ETB = 23, CAN = 0x18;
constexpr int16_t kWaitTicks = 100;
constexpr std::chrono::milliseconds kReplyWait{kWaitTicks * 50};
constexpr int16_t kMaxRefusals = 3;  // NAKs of one page: one more gives the page up
constexpr int16_t kMaxUnanswered = 3;  // unanswered sends of one packet: one more gives the page up

// Receiver states. kGranted: the node's ENQ was answered EOT, and its packet
// is awaited before anything is sent.
constexpr int16_t kIdle = 0, kHeader = 1, kCrc = 2, kPacket = 3, kAck = 4, kReject = 5, kNak = 6, kDone = 7,
                  kGranted = 8;
// Sender states. kAwaitNode: the page waits for the silent node, asked again
// with an ENQ every 10 s; kAskNode: an idle port asks its silent node.
constexpr int16_t kEnq = 11, kWaitEot = 12, kSendPacket = 13, kWaitReply = 14, kSent = 15, kAwaitNode = 16,
                  kAskNode = 17;

std::string Hex(long value, int digits) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%0*lX", digits, value & (digits == 4 ? 0xFFFFL : 0xFFL));
  return buf;
}

// A hexadecimal field of a received packet; -1 when it is not one.
long ReadHex(const std::string& field) {
  if (field.empty()) return -1;
  long v = 0;
  for (char c : field) {
    int d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else return -1;
    v = v * 16 + d;
  }
  return v;
}

// The device ID of the four-character device number of a B block: four
// digits, "0000" for 0 and numbers above 9999, "" when it names no device.
std::string BlockDevice(const std::string& number) {
  const double v = vb::Val(number);
  if (v < 0 || v != std::floor(v)) return {};
  if (v == 0 || v > DeviceRecord::kMaxDevices) return "0000";
  return vb::ZeroPad(static_cast<long long>(v), 4);
}

// The device that takes the pages a node addresses by capcode and format.
constexpr const char* kNodePageDevice = "9999";

bool DeviceExists(const std::string& id4) {
  if (id4.empty()) return false;
  std::vector<DeviceRecord> found;
  return GetDevice(found, id4, false) && !found.empty();
}

// Queues the pages of a packet for this node; false when a page named an
// unknown device or the queue refused one.
bool QueueBlocks(int portIndex, const std::string& packet, size_t stx, size_t etx) {
  bool allKnown = true;
  const int priority = PortPriority(portIndex);
  size_t start = stx + 1;
  while (start <= etx) {
    size_t end = packet.find(ETB, start);
    if (end == std::string::npos || end > etx) end = etx;
    const std::string block = packet.substr(start, end - start);
    start = end + 1;
    if (block.size() < 2) continue;
    if (block[0] == 'B') {
      if (block.size() < 12) {
        LogRefusedInput(portIndex, "TNPP B block shorter than its head; skipped", block);
        continue;
      }
      const std::string id4 = BlockDevice(block.substr(8, 4));
      if (!DeviceExists(id4)) {
        LogRefusedInput(portIndex, "TNPP block for a device that does not exist", block);
        allKnown = false;
        continue;
      }
      if (!QueuePortText(portIndex, id4, CutPortText(portIndex, block.substr(12)), priority)) allKnown = false;
    } else if (block[0] == 'A') {
      DeviceRecord decoded = BlankDeviceRecord();
      int position = 0;
      DecodeTNPPPagingParameters(decoded, block.substr(1), position);
      const std::string text = block.size() > 14 ? block.substr(14) : std::string();
      // The decoded parameters are not carried by the queue file: the page
      // goes to device 9999, the device a site sets up for the pages of its
      // paging nodes. Without it the page goes nowhere, and the node hears so.
      if (!DeviceExists(kNodePageDevice)) {
        LogRefusedInput(portIndex, "TNPP page for device " + std::string(kNodePageDevice) + ", which does not exist",
                        block);
        allKnown = false;
        continue;
      }
      if (!QueuePortText(portIndex, kNodePageDevice, CutPortText(portIndex, text), priority)) allKnown = false;
    } else {
      LogRefusedInput(portIndex, "TNPP block of an unknown type; skipped", block);
    }
  }
  return allKnown;
}

// The packet has arrived whole: judged, echoed or taken.
int16_t TakePacket(int portIndex, PortState& st) {
  const std::string& line = st.LineBuffer;
  const size_t soh = line.find(SOH);
  const size_t etx = soh == std::string::npos ? std::string::npos : line.find(ETX, soh);
  if (etx == std::string::npos || line.size() < etx + 3) {
    LogRefusedInput(portIndex, "TNPP packet lost its start or end", line);
    return kDone;
  }
  const std::string packet = line.substr(soh, etx - soh + 1);
  if (line.substr(etx + 1, 2) != GetTNPPCRC(packet)) {
    LogRefusedInput(portIndex, "TNPP packet with a wrong CRC", line);
    return kNak;
  }
  const PortSettingsRecord& cfg = gSerialPorts[static_cast<size_t>(portIndex)];
  if (packet.size() < 14 || ReadHex(packet.substr(1, 4)) != (cfg.TNPPSource & 0xFFFF)) {
    const long inertia = packet.size() >= 7 ? ReadHex(packet.substr(5, 2)) : -1;
    if (inertia >= 1) {
      // Passed on with one hop less, so that two nodes never bounce it for ever.
      std::string echo = packet;
      echo.replace(5, 2, Hex(inertia - 1, 2));
      WritePort(portIndex, echo + GetTNPPCRC(echo));
    }
    return kNak;
  }
  const size_t stx = packet.find(STX, 13);
  if (stx == std::string::npos) {
    LogRefusedInput(portIndex, "TNPP packet for this node without STX", line);
    return kNak;
  }
  return QueueBlocks(portIndex, packet, stx, packet.size() - 1) ? kAck : kReject;
}

// One step of the receiving side. A page this node holds (TNPPPacket) waits
// through the exchange and goes on after it.
void ReceiverStep(int portIndex, PortState& st) {
  switch (st.State) {
    case kGranted:
      // Its packet does not come: the exchange ends.
      if (vb::Trim(st.LineBuffer).empty()) {
        if (st.Ticks >= kWaitTicks) st.State = kDone;
        return;
      }
      [[fallthrough]];
    case kIdle: {
      if (vb::Trim(st.LineBuffer).empty()) return;
      const size_t soh = st.LineBuffer.find(SOH);
      if (soh == std::string::npos) {
        // A packet's CRC may end in the ENQ code: only input without a packet start is read as ENQ.
        if (st.LineBuffer.back() == ENQ) {
          // The node asks to send: it is there, and its packet is awaited.
          EquipmentAnswered(static_cast<size_t>(portIndex), EquipmentPiece::kMain);
          WritePort(portIndex, std::string(1, EOT));
          st.Ticks = 0;
          st.State = kGranted;
        } else {
          LogRefusedInput(portIndex, "TNPP input outside an exchange; dropped", st.LineBuffer);
        }
        st.LineBuffer.clear();
        return;
      }
      if (soh > 0) {
        LogRefusedInput(portIndex, "TNPP input before a packet; dropped", st.LineBuffer.substr(0, soh));
        st.LineBuffer.erase(0, soh);
      }
      st.Ticks = 0;
      st.State = kHeader;
      return;
    }
    case kHeader:
      if (st.LineBuffer.find(SOH) == std::string::npos) {
        st.State = kDone;  // the input was discarded meanwhile
      } else if (st.LineBuffer.find(ETX) != std::string::npos) {
        st.Ticks = 0;
        st.State = kCrc;
      } else if (st.Ticks >= kWaitTicks) {
        LogRefusedInput(portIndex, "TNPP packet without its end", st.LineBuffer);
        st.Ticks = 0;
        st.LineBuffer.clear();
        st.State = kIdle;
      }
      return;
    case kCrc: {
      const size_t etx = st.LineBuffer.find(ETX);
      if (etx == std::string::npos) {
        st.State = kDone;  // the input was discarded meanwhile
      } else if (st.LineBuffer.size() == etx + 3) {
        st.Ticks = 0;
        st.State = kPacket;
      } else if (st.Ticks >= kWaitTicks) {
        LogRefusedInput(portIndex, "TNPP packet without exactly two CRC characters", st.LineBuffer);
        st.State = kNak;
      }
      return;
    }
    case kPacket:
      // A whole packet from the node, whatever it holds: the node is there.
      EquipmentAnswered(static_cast<size_t>(portIndex), EquipmentPiece::kMain);
      st.State = TakePacket(portIndex, st);
      return;
    case kAck:
      WritePort(portIndex, std::string(1, ACK));
      st.State = kDone;
      return;
    case kReject:
      WritePort(portIndex, std::string(1, REJECT));
      st.State = kDone;
      return;
    case kNak:
      WritePort(portIndex, std::string(1, NAK));
      st.State = kDone;
      return;
    case kDone:
      // (A page held meanwhile keeps its packet: it goes on from idle.)
      st.LineBuffer.clear();
      st.Ticks = 0;
      st.State = kIdle;
      return;
    default: return;
  }
}

void Fail(int portIndex, PortState& st, const std::string& why) {
  st.State = kSent;
  ReportCarrierPageFailed(portIndex, st, FailureReason::kTxNA, why);
}

size_t Index(int portIndex) { return static_cast<size_t>(portIndex); }

// The node speaks on its own (its ENQ, or a packet's start).
bool NodeSpeaks(const std::string& in) {
  return in.find(ENQ) != std::string::npos || in.find(SOH) != std::string::npos;
}

void TakeNextMessage(int portIndex) {
  QueueMessage message;
  BusyGuard busy(portIndex);
  const std::optional<DeviceRecord> found = TakeCarrierPage(portIndex, message, GetNextTNPPMessage);
  if (!found) return;
  PortState* st = PortAt(portIndex);  // the reader let window messages run
  if (!st) return ReturnPageInHand(QueueFileOf(message));
  // A packet began to arrive while the queue was read: the page cannot go
  // out now, and goes back to its folder to be taken once the port is idle.
  if (st->State != kIdle) return ReturnPageInHand(QueueFileOf(message));
  const DeviceRecord& device = *found;
  st->Device = device;
  st->DeviceID = device.PagerNo;
  st->MessageText = message.Text;
  st->QueueFile = QueueFileOf(message);
  st->PageArrival = ArrivalOfPage(st->QueueFile);
  st->Source = message.Source;
  st->FailWhy.clear();
  st->TNPPSerial = static_cast<uint8_t>((st->TNPPSerial >= 64 ? 0 : st->TNPPSerial) + 1);
  std::string header;
  EncodeTNPPPagingParameters(device, header, "B");
  const PortSettingsRecord& cfg = gSerialPorts[static_cast<size_t>(portIndex)];
  st->TNPPPacket = BuildTNPPPacket(cfg.TNPPDest, cfg.TNPPSource, st->TNPPSerial, "B" + header + st->MessageText);
  st->Ticks = 0;
  st->RetryCount = 0;
  st->ErrorCount = 0;
  // A silent node is asked again on its own clock, not once per page.
  st->State = EquipmentSilent(Index(portIndex), EquipmentPiece::kMain) ? kAwaitNode : kEnq;
}

// An idle port whose node is silent asks it again with an ENQ when due; its
// EOT ends the silence (no packet follows: the node's wait for one runs out).
void AskSilentNode(int portIndex, PortState& st) {
  if (st.Busy || !st.LineBuffer.empty() || !EquipmentAskDue(Index(portIndex), EquipmentPiece::kMain) ||
      LateAnswerAwaited(portIndex))
    return;
  EquipmentAsked(Index(portIndex), EquipmentPiece::kMain);
  WritePort(portIndex, std::string(1, ENQ));
  st.Ticks = 0;
  st.State = kAskNode;
}

// The node left an exchange of the page unanswered: another try follows
// (next), until it is silent (equipment_state.h); the page then waits for it.
void Unanswered(int portIndex, PortState& st, int16_t next) {
  st.Ticks = 0;
  EquipmentUnanswered(Index(portIndex), EquipmentPiece::kMain);
  st.LineBuffer.clear();
  st.State = EquipmentSilent(Index(portIndex), EquipmentPiece::kMain) ? kAwaitNode : next;
}

void SenderStep(int portIndex, PortState& st) {
  const size_t i = Index(portIndex);
  switch (st.State) {
    case kEnq:
      if (st.RetryCount > kMaxRefusals) {
        Fail(portIndex, st, "the node refused the packet " + std::to_string(st.RetryCount) + " times");
        return;
      }
      BeginExchange(portIndex);
      WriteCarrier(portIndex, st, std::string(1, ENQ));
      st.Ticks = 0;
      st.State = kWaitEot;
      return;
    case kWaitEot:
      if (st.LineBuffer.find(EOT) != std::string::npos) {
        EquipmentAnswered(i, EquipmentPiece::kMain);
        st.State = kSendPacket;
      } else if (st.Ticks >= kWaitTicks) {
        Unanswered(portIndex, st, kEnq);
      } else if (EquipmentSilent(i, EquipmentPiece::kMain)) {
        // Looked at on every pass of an ask, so that the page fails at the
        // time the status line promised.
        switch (SettlePageOfSilentEquipment(portIndex, st)) {
          case SilentPage::kWaits: break;
          case SilentPage::kPassedOn: st.State = kIdle; break;
          case SilentPage::kFailed: st.State = kSent; break;
        }
      }
      return;
    case kSendPacket:
      BeginExchange(portIndex);
      WriteCarrierPage(portIndex, st, st.TNPPPacket);
      st.Ticks = 0;
      st.State = kWaitReply;
      return;
    case kWaitReply:
      if (st.LineBuffer.find(ACK) != std::string::npos) {
        EquipmentAnswered(i, EquipmentPiece::kMain);
        st.State = kSent;
        ReportCarrierPageSent(st);
      } else if (st.LineBuffer.find(NAK) != std::string::npos) {
        EquipmentAnswered(i, EquipmentPiece::kMain);
        ++st.RetryCount;
        st.State = kEnq;
      } else if (st.LineBuffer.find(REJECT) != std::string::npos || st.LineBuffer.find(CAN) != std::string::npos) {
        EquipmentAnswered(i, EquipmentPiece::kMain);
        Fail(portIndex, st, "the node rejected the packet");
      } else if (st.Ticks >= kWaitTicks) {
        // The node may hold the packet, its answer lost: the packet goes
        // again only as it was, under its serial, by which the node knows a
        // copy; its fourth send unanswered ends the page. Once the node is
        // silent the page waits for it and goes again, ENQ first, when it
        // answers.
        // Its acknowledgement may still come: it counts for this page while
        // the packet goes again, and decides nothing after it.
        ExchangeUnanswered(portIndex, kReplyWait);
        if (++st.ErrorCount > kMaxUnanswered) {
          EquipmentUnanswered(i, EquipmentPiece::kMain);
          Fail(portIndex, st, "the node did not acknowledge the packet " + std::to_string(st.ErrorCount) + " times");
          return;
        }
        Unanswered(portIndex, st, kSendPacket);
      }
      return;
    case kAwaitNode:
      if (NodeSpeaks(st.LineBuffer)) {
        // The node is there and begins an exchange of its own: it is served
        // while the page waits, and the page then goes on as the same
        // exchange, its packet under its serial (ProcessTNPP).
        EquipmentAnswered(i, EquipmentPiece::kMain);
        st.Ticks = 0;
        st.State = kIdle;
        return;
      }
      st.LineBuffer.clear();
      if (const SilentPage page = SettlePageOfSilentEquipment(portIndex, st); page != SilentPage::kWaits) {
        st.State = page == SilentPage::kFailed ? kSent : kIdle;
      } else if (!EquipmentSilent(i, EquipmentPiece::kMain)) {
        st.State = kEnq;
      } else if (EquipmentAskDue(i, EquipmentPiece::kMain)) {
        EquipmentAsked(i, EquipmentPiece::kMain);
        st.State = kEnq;
      }
      return;
    case kAskNode:
      if (NodeSpeaks(st.LineBuffer) && st.LineBuffer.find(EOT) == std::string::npos) {
        // Its own exchange instead: the receiving side takes it from idle.
        EquipmentAnswered(i, EquipmentPiece::kMain);
        st.State = kIdle;
        return;
      }
      if (st.LineBuffer.find(EOT) != std::string::npos) EquipmentAnswered(i, EquipmentPiece::kMain);
      else if (st.Ticks < kWaitTicks) return;
      else EquipmentUnanswered(i, EquipmentPiece::kMain);
      st.LineBuffer.clear();
      st.Ticks = 0;
      st.State = kIdle;
      return;
    case kSent:
      st.LineBuffer.clear();
      st.TNPPPacket.clear();
      st.Ticks = 0;
      st.RetryCount = 0;
      st.ErrorCount = 0;
      st.State = kIdle;
      return;
    default: st.State = kIdle; return;
  }
}

}  // namespace

bool DecodeTNPPPagingParameters(DeviceRecord& device, const std::string& parameters, int& position) {
  const std::string p = parameters + std::string(parameters.size() < 13 ? 13 - parameters.size() : 0, ' ');
  switch (p[0]) {
    case 'F': device.Format = "P"; device.Baud = "1"; break;
    case '3': device.Format = "P"; device.Baud = "2"; break;
    case '/': device.Format = "G"; device.Baud = "5"; break;
    case ' ': device.Format = "2"; device.Baud = "5"; break;
    case '#': device.Format = "5"; device.Baud = "5"; break;
    default: device.Format = "P"; device.Baud = "5"; break;
  }
  if (p[1] == 'A') device.ReceiverType = "2";
  else if (p[1] == 'N' || p[1] == 'n') device.ReceiverType = "3";
  else device.ReceiverType = "1";
  switch (static_cast<unsigned char>(p[4]) & 15) {
    case 2: device.Mode = "1"; break;
    case 3: device.Mode = "2"; break;
    case 4: device.Mode = "3"; break;
    default: device.Mode = "0"; break;
  }
  // Seven characters from the peer: an exponent ("1E999") can make the
  // value far larger than any capcode, or not finite; such a head decodes
  // to no capcode instead of an undefined conversion.
  const double capcode = vb::Val(p.substr(6, 7));
  if (!std::isfinite(capcode) || std::fabs(capcode) > 1e15) return false;
  device.Capcode = vb::ZeroPad(static_cast<long long>(capcode), 7);
  position = 14;
  return true;
}

bool EncodeTNPPPagingParameters(const DeviceRecord& device, std::string& header, const std::string& blockType) {
  header.clear();
  if (blockType != "B") return false;
  // A field never written holds zero bytes: they go out as blanks.
  std::string mode = device.Mode.substr(0, 1) + std::string(device.Mode.empty() ? 1 : 0, ' ');
  std::string capcode = device.ExtCapcode.substr(0, 10);
  capcode.resize(10, ' ');
  header = mode + capcode;
  for (char& c : header)
    if (c == '\0') c = ' ';
  return true;
}

std::string BuildTNPPPacket(int destination, int origin, int serial, const std::string& block) {
  const std::string packet = std::string(1, SOH) + Hex(destination, 4) + "FF" + Hex(origin, 4) + Hex(serial, 2) + STX +
                             block + ETX;
  return packet + GetTNPPCRC(packet);
}

void ProcessTNPP(int portIndex) {
  PortState* st = EnterHandler(portIndex);
  if (!st) return;
  if (st->State <= kGranted) ReceiverStep(portIndex, *st);
  if (st->State == kIdle) {
    if (!st->TNPPPacket.empty()) {
      // A page held through an exchange the node began goes on as the same
      // exchange: ENQ, and its packet under its serial.
      st->Ticks = 0;
      st->State = kEnq;
      return;
    }
    if (!st->Busy) TakeNextMessage(portIndex);
    st = PortAt(portIndex);
    if (st && st->State == kIdle) AskSilentNode(portIndex, *st);
    return;
  }
  if (st->State >= kEnq) SenderStep(portIndex, *st);
}

ProtocolHandlerEntry TNPPEntry() {
  // Every byte reaches the handler as it comes: a lone ENQ, ACK, NAK or a
  // packet ending in its CRC carries no EOT behind it.
  return {.name = "ProcessTNPP",
          .handler = ProcessTNPP,
          .call = HandlerCall::kSendStep,
          .passesEveryByte = true,
          .unasked = [](const std::string& in) { return NodeSpeaks(in); }};
}

}  // namespace orv
