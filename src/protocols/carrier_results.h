// The results of the outbound paging carriers (TAP over a modem or a leased
// line, TNPP): a delivered page is shown and archived with its own source; a
// page given up goes through the one failed-page path with its reason.
#pragma once

#include <cstdint>
#include <string>

#include "records/code_tables.h"

namespace orv {

struct PortState;

// The page in progress of the port, delivered.
void ReportCarrierPageSent(const PortState& st);
// The page in progress of the port, given up with the reason code and why;
// when a write of the page failed, its cause is why instead ("write failed:
// the device hung up"): the equipment cannot have answered what never
// reached it.
void ReportCarrierPageFailed(int portIndex, const PortState& st, FailureReason reason, const std::string& why);
// Writes bytes of the page in progress to the port; a write that fails keeps
// its cause in FailWhy for the page's failure.
void WriteCarrier(int portIndex, PortState& st, const std::string& bytes);
// The same for the bytes that carry the page itself (its TAP block, its TNPP
// packet): a line lost once they have gone fails the page (WritePageBytes).
void WriteCarrierPage(int portIndex, PortState& st, const std::string& bytes);

// What became of the page in progress of a port whose equipment is silent.
enum class SilentPage : uint8_t {
  kWaits,     // it waits for the equipment
  kPassedOn,  // it is back in its folder, for another port
  kFailed,    // it has waited its time: it failed
};
// The page in progress of the port waits for the port's silent equipment
// only while no other port can send it. When none of its bytes went out
// (PageBytesWritten) and the pages of its folder go by another port
// (PagesGoByAnotherPort), it goes back to its folder, its arrival kept, and
// the port's page fields are cleared (ClearPortPage): kPassedOn, and the
// driver's exchange ends. A page whose bytes went out goes again only from
// this port, as the same exchange. A page that has waited its time
// (PageOutwaitedSilence: kUnservedGrace past both its arrival and the start
// of the silence) is given up (No Connect, "the terminal on COM 1 did not
// answer for 5 minutes"): kFailed. A silence goes on into the next page,
// which is given up as soon as it, too, has waited its time. kWaits
// otherwise, and while the equipment is not silent.
SilentPage SettlePageOfSilentEquipment(int portIndex, PortState& st);

}  // namespace orv

#include <functional>
#include <optional>

#include "queue/queue_message.h"
#include "records/device.h"

namespace orv {

// How a carrier takes its next page: message from read (one of the service
// readers); a voice file is dropped and fails (the carriers send text), and a
// page whose device cannot be read or is deleted fails. A port whose pages go
// by another port (PagesGoByAnotherPort) takes none, nor does a port whose
// equipment may still answer late (LateAnswerAwaited). Gives the page's
// device when the page is the carrier's to send. deviceWords names the device
// in the failure ("device", "siren device"); shownText, when given, turns the
// queued text into the failure's text. The reader lets window messages run:
// the caller looks its port up again.
std::optional<DeviceRecord> TakeCarrierPage(int portIndex, QueueMessage& message,
                                            const std::function<bool(QueueMessage&)>& read,
                                            const std::string& deviceWords = "device",
                                            const std::function<std::string(const std::string&)>& shownText = {});

}  // namespace orv

#include "queue/queue_message.h"
#include "records/device.h"

namespace orv {

// Fills the page fields of the port from a message and its device: DeviceID
// the device's PagerNo, PhoneNumber and Password its trimmed ExtPhone and
// ExtPassword, PagerID its ExtCapcode as a decimal number without leading
// zeros ("0" when blank); MessageText, QueueFile and Source from the message,
// PageArrival when the page came (ArrivalOfPage); FailWhy cleared.
void FillCarrierPage(PortState& st, const QueueMessage& message, const DeviceRecord& device);
// The TAP block a client sends for a page: STX, pager ID, CR, text, CR, ETX,
// the checksum of every character from STX through ETX, CR.
std::string TAPClientBlock(const std::string& pagerID, const std::string& text);

}  // namespace orv
