// Equipment probes of the serial ports: each sends a short query on the port
// of the given 0-based index, collects the answer byte by byte within a limit
// of 50 ms ticks (yielding to the message loop before every byte), stores what
// it found in the port's PortState and tells the operator when nothing
// answered. showMessage set: the failure message closes itself after 5 s.
#pragma once

#include <cstdint>
#include <string>

namespace orv {

// A modem on a Widearea TAP port: "ATZ" answered by "OK" or "0".
bool CheckModem(int index, bool showMessage);
// The FA wireless receiver: "READY" to CR, then its mode command.
bool DetectWirelessReceiverFA(int index, bool showMessage);
// The ES wireless receiver: its binary status frame with a byte sum.
bool DetectWirelessReceiverES(int index, bool showMessage);
// The local paging encoder: its identifier, model and firmware.
bool DetectSerialTX(int index, bool showMessage);
// The alarm-point module: the states of its alarm points.
bool DetectAlarmModule(int index, int16_t alarmStart, bool showMessage);

// The model name of an encoder model letter ("Not Connected / Unknown" for an
// unknown letter), and whether the letter's serial number is the answer's
// first five characters as they stand (else reversed).
std::string EncoderModelName(char letter);
bool EncoderKeepsSerialText(char letter);

}  // namespace orv
