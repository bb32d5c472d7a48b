// One node of a TNPP link on a serial port: received packets for this node
// become queued pages (answered ACK, NAK or the reject byte, an ENQ answered
// EOT); the messages queued for TNPP devices go to the peer node as packets
// after an ENQ/EOT handshake, resent on NAK. A packet goes again only as it
// was, under its serial, whatever happens between its sends (an exchange the
// node begins included); its fourth send left unanswered ends its page. The
// node's answers (and the ENQs and packets it sends itself) feed its state
// (equipment_state.h): three ENQs or packets in a row it leaves unanswered
// make it silent, and its pages then go by another TNPP port whose node
// answers, or, when none does, wait for it, asked again with an ENQ every
// 10 s.
#pragma once

#include <string>

#include "protocols/handlers.h"
#include "records/device.h"

namespace orv {

void ProcessTNPP(int portIndex);
ProtocolHandlerEntry TNPPEntry();

// Fills a blank device record from the 13 paging-parameter characters of an
// A block (the text after its type character); position is where the
// message text starts: 14.
bool DecodeTNPPPagingParameters(DeviceRecord& device, const std::string& parameters, int& position);
// The block head after the type character: for "B" the device's Mode and its
// 10-character ExtCapcode; "" for other types.
bool EncodeTNPPPagingParameters(const DeviceRecord& device, std::string& header, const std::string& blockType);

// The packet this node sends: SOH, destination, inertia FF, origin, serial
// number, STX, the B block, ETX and the CRC.
std::string BuildTNPPPacket(int destination, int origin, int serial, const std::string& block);

}  // namespace orv
