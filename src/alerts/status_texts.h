// The texts of a two-way device's status replies: each decoder turns one piece
// of a reply (digits cut by the caller) into the line a person reads. They are
// pure functions of their input; a malformed piece gives the decoder's N/A
// text, and a run-time error inside one is logged under its tag.
#pragma once

#include <string>

namespace orv {

// Speaker channels 1 and 2 (one digit each: 0 Disabled, 1 Enabled, 2 Overload,
// 3 Disconnected). With failuresOnly only channels in a fault state are named.
// failure: set when a channel shows 2 or 3, cleared otherwise; left as it was
// when the piece is not a number.
std::string SpeakersStatusText(const std::string& reply, bool failuresOnly, bool& failure);
// The same for controlled devices 1 and 2.
std::string ControlledDevicesStatusText(const std::string& reply, bool failuresOnly, bool& failure);
// The battery voltage: the piece as a whole number in tenths of a volt; 0.1 V
// means no battery. With failuresOnly only an installed battery below 8 V is
// named, and sets failure.
std::string BatteryStatusText(const std::string& reply, bool failuresOnly, bool& failure);
std::string SignalStrengthText(const std::string& reply);
std::string SecurityModeText(const std::string& reply);
std::string SecurityKeyText(const std::string& reply);
// Up to nine capcodes separated by "-", one line each (CR LF between them).
std::string CapcodeStatusText(const std::string& reply);
// The device settings reply: channels, devices, display, intercom, tone
// generator and, for a 25-character reply, transceiver, contact and version.
std::string SupervisionSettingsText(const std::string& reply);

// Hands the speaker, controlled-device and battery decoders to the supervision archive.
void InstallSupervisionStatusDecoders();

}  // namespace orv
