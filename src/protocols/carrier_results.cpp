/*
 * Carries a carrier port's page from the queue to its outcome. TakeCarrierPage picks a page and
 * its device, FillCarrierPage copies both into the port's state, the write helpers send bytes and
 * note the first failure there, and the report functions close the page from that same state.
 * While the equipment is silent, SettlePageOfSilentEquipment decides whether the page waits, moves
 * to another port or fails.
 */
#include "protocols/carrier_results.h"

#include "core/runtime.h"
#include "core/vb.h"
#include "monitor/event_record.h"
#include "queue/page_reports.h"
#include "queue/pages_in_hand.h"
#include "queue/queue_sweep.h"
#include "protocols/equipment_state.h"
#include "protocols/line_input.h"
#include "protocols/serial_ports.h"
#include "records/device.h"

namespace orv {

void ReportCarrierPageSent(const PortState& st) {
  ReportSentPage(st.QueueFile, EventDeviceNumber(st.DeviceID), st.MessageText, st.Source);
}

void ReportCarrierPageFailed(int portIndex, const PortState& st, FailureReason reason, const std::string& why) {
  // What of the page still waits to go out (a line that stopped taking it)
  // never reaches the equipment after the page has failed.
  DiscardPortOutput(portIndex);
  FailPortPage(portIndex, st.QueueFile, st.DeviceID, st.MessageText, reason,
               st.FailWhy.empty() ? why : "write failed: " + st.FailWhy);
}

void WriteCarrier(int portIndex, PortState& st, const std::string& bytes) {
  std::string why;
  // The first failed write keeps its cause, and later ones do not overwrite it. FillCarrierPage
  // clears it, so a cause never carries over into the next page.
  if (!WritePort(portIndex, bytes, &why) && st.FailWhy.empty()) st.FailWhy = why;
}

void WriteCarrierPage(int portIndex, PortState& st, const std::string& bytes) {
  std::string why;
  if (!WritePageBytes(portIndex, bytes, &why) && st.FailWhy.empty()) st.FailWhy = why;
}

SilentPage SettlePageOfSilentEquipment(int portIndex, PortState& st) {
  const size_t i = static_cast<size_t>(portIndex);
  if (portIndex < 0 || !EquipmentSilent(i, EquipmentPiece::kMain)) return SilentPage::kWaits;
  // Passing on is tried before the time limit, so an old page that another port can still send is
  // not failed for its age.
  if (!PageBytesWritten(st) && PagesGoByAnotherPort(i)) {
    // The page goes back first, because the call needs QueueFile, one of the page fields that
    // ClearPortPage then clears.
    ReturnPageInHand(st.QueueFile);
    ClearPortPage(st);
    return SilentPage::kPassedOn;
  }
  if (!PageOutwaitedSilence(i, st.PageArrival)) return SilentPage::kWaits;
  ReportCarrierPageFailed(portIndex, st, FailureReason::kNoConnect,
                          SilentEquipmentWhy(EquipmentWho(i, EquipmentPiece::kMain)));
  return SilentPage::kFailed;
}

std::optional<DeviceRecord> TakeCarrierPage(int portIndex, QueueMessage& message,
                                            const std::function<bool(QueueMessage&)>& read,
                                            const std::string& deviceWords,
                                            const std::function<std::string(const std::string&)>& shownText) {
  // Both refusals come before read, so a page this port must not take stays in its folder.
  if (portIndex >= 0 && PagesGoByAnotherPort(static_cast<size_t>(portIndex))) return std::nullopt;
  // A late answer would be taken for the page's: it waits in its folder.
  if (LateAnswerAwaited(portIndex)) return std::nullopt;
  // The result is nullopt for an empty queue as well as for a page that failed here. A caller that
  // must tell them apart notes it inside read, as the siren driver does.
  if (!read(message)) return std::nullopt;
  if (message.IsVoice) {
    DropVoiceMessage(portIndex, message);
    return std::nullopt;
  }
  std::vector<DeviceRecord> found;
  if (!GetDevice(found, vb::Left(message.DeviceID, 4), true) || found.empty()) {
    FailPortPage(portIndex, QueueFileOf(message), message.DeviceID, shownText ? shownText(message.Text) : message.Text,
                 FailureReason::kDeviceNA,
                 deviceWords + " " + vb::Left(message.DeviceID, 4) + " cannot be read or is deleted");
    return std::nullopt;
  }
  return found.front();
}

}  // namespace orv

#include <algorithm>
#include <cmath>

#include "protocols/crc16.h"

namespace orv {

void FillCarrierPage(PortState& st, const QueueMessage& message, const DeviceRecord& device) {
  // Keeps what stands before the first NUL, or the whole field when it has none, and then trims
  // it.
  auto text = [](const std::string& field) { return vb::Trim(field.substr(0, field.find('\0'))); };
  st.Device = device;
  st.DeviceID = device.PagerNo;
  st.PhoneNumber = text(device.ExtPhone);
  st.Password = text(device.ExtPassword);
  const double pager = vb::Val(text(device.ExtCapcode));
  st.PagerID = std::to_string(static_cast<long long>(std::floor(pager)));
  st.MessageText = message.Text;
  st.QueueFile = QueueFileOf(message);
  // Needs the QueueFile set just above.
  st.PageArrival = ArrivalOfPage(st.QueueFile);
  st.FailWhy.clear();
  st.Source = message.Source;
}

std::string TAPClientBlock(const std::string& pagerID, const std::string& text) {
  const std::string block = "\x02" + pagerID + "\r" + text + "\r\x03";
  // Wide enough for any block; only the low 12 bits make the checksum.
  unsigned long sum = 0;
  // The cast keeps characters from 128 up positive; where char is signed they would lower the sum.
  for (char c : block) sum += static_cast<unsigned char>(c);
  // Pager ID "1" with text "A" sums to 2 + 49 + 13 + 65 + 13 + 3 = 145, hexadecimal 091, so the
  // checksum is "091".
  return block + GetTAPChecksum(static_cast<int>(sum & 0xFFF)) + "\r";
}

}  // namespace orv
