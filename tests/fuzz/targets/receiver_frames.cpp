// The reports of the wireless receivers and the encoder's status frames, each
// decoder and handler alone, without a serial line. The input is:
//   byte 0   what reads the rest (taken modulo 7):
//            0..2  the pure decoder of FA lines, ES frames, receiver lines
//            3..5  the FA, receiver and ES handler with a few triggers set up
//            6     the encoder's status frames on a port that is not an output port
//   byte 1   bit 0: learn mode on; bit 1: no ignore time; bit 2: a cancel code set
//   the rest the bytes as the handler receives them; the ES handler and the
//            status frames take it in chunks (a length byte, then that many
//            bytes), as separate reads of the port would deliver it
// What must hold beside no crash: a handler leaves nothing it cannot use
// again, so its input never grows; the ES handler keeps at most one frame.
// The decoders need no state; before a handler runs, what the handlers change
// is put back: the trigger tables and their states, the port tables, the live
// voice and capture flags, and the pages queued in the data folder.
#include <algorithm>
#include <chrono>
#include <string>

#include "core/globals.h"
#include "core/installation.h"
#include "core/settings.h"
#include "core/runtime.h"
#include "core/sim_runtime.h"
#include "core/startup.h"
#include "core/vb.h"
#include "fuzz_target.h"
#include "protocols/local_tx.h"
#include "protocols/serial_ports.h"
#include "protocols/trigger_state.h"
#include "protocols/wireless_decode.h"
#include "protocols/wireless_es.h"
#include "protocols/wireless_fa.h"
#include "protocols/wireless_receiver.h"
#include "records/loaders.h"
#include "records/tables.h"

using namespace orv;

namespace {

void SetUpTriggers(uint8_t flags) {
  fuzz::ClearFolder(gDatabasePath);
  fuzz::WriteSampleDeviceFile();
  fuzz::ResetLineState();
  gMaxWirelessMessages = 8;
  gMaxAlarmPoints = 4;
  gSystemSettings.WirelessIgnoreTime = (flags & 2) ? 0 : 5;
  gWirelessMessages.assign(8, WirelessTriggerRecord{});
  gWirelessLocators.assign(8, WirelessLocatorRecord{});
  gAlarmPoints.assign(4, AlarmPointRecord{});
  // Transmitter 4660 (hexadecimal 1234) on two triggers, 1 and 0 on others.
  const char* codes[] = {"0004660", "0004660", "0000001", "0000000"};
  for (int n = 0; n < 4; ++n) {
    WirelessTriggerRecord& t = gWirelessMessages[static_cast<size_t>(n)];
    t.DeviceNo = vb::ZeroPad(n + 1, 3);
    t.Description = vb::FixedWidth("Room " + std::to_string(n + 1), 25);
    t.PagerNo = "0001";
    t.Message = vb::FixedWidth("Help", 200);
    t.DeviceCode = codes[n];
    t.CancelCode = vb::FixedWidth((flags & 4) && n == 3 ? "0004660" : "", 7);
    t.ButtonID = std::to_string(n % 3);
    t.Active = "Y";
    t.ActivationPlan = 1;
    t.UseDeviceDefaults = n == 2 ? "Y" : "N";
    t.ReportLowBattery = vb::kTrue;
    t.CancelDevice = "0002";
    t.LowBatteryDevice = "0003";
    t.ElevationDevice = "0004";
    t.NoActivityDevice = "0005";
  }
  for (int n = 0; n < 3; ++n) {
    gWirelessLocators[static_cast<size_t>(n)].Message = vb::FixedWidth("Wing " + std::to_string(n), 200);
    gWirelessLocators[static_cast<size_t>(n)].Active = "Y";
  }
  gDetectDeviceMode = (flags & 1) != 0;
  CreatePendantStates();
  CreateAlarmPointStates();
}

// Splits the input into the reads a port would deliver.
template <typename F>
void InChunks(const std::string& text, F&& each) {
  size_t at = 0;
  while (at < text.size()) {
    const size_t n = std::min<size_t>(static_cast<unsigned char>(text[at]), text.size() - at - 1);
    each(text.substr(at + 1, n));
    at += 1 + n;
  }
}

}  // namespace

ORV_FUZZ_TARGET(receiver_frames) {
  if (size < 2) return 0;
  const int mode = data[0] % 7;
  const uint8_t flags = data[1];
  const std::string text(reinterpret_cast<const char*>(data + 2), size - 2);
  switch (mode) {
    case 0: (void)DecodeWirelessMessage(WirelessFormat::kFA, text); return 0;
    case 1: (void)DecodeWirelessMessage(WirelessFormat::kES, text); return 0;
    case 2: (void)DecodeWirelessMessage(WirelessFormat::kReceiver, text); return 0;
    default: break;
  }
  fuzz::KeptState();
  auto& sim = static_cast<SimRuntime&>(runtime());
  SetUpTriggers(flags);
  sim.advance(std::chrono::seconds(1));
  switch (mode) {
    case 3:
    case 4: {
      std::string rx = text;
      if (mode == 3)
        HandleWireless900FA(0, rx, 5);
      else
        HandleWirelessReceiver(0, rx, 5);
      if (rx.size() > text.size()) fuzz::Finding("a wireless line handler left more input than it was given");
      break;
    }
    case 5: {
      std::string rx;
      int16_t state = 0, ticks = 0;
      InChunks(text, [&](const std::string& chunk) {
        rx += chunk;
        const size_t before = rx.size();
        HandleWireless900ES(0, rx, 5, state, ticks);
        if (rx.size() > before) fuzz::Finding("the ES handler grew its input");
        ++ticks;
      });
      // An incomplete frame is given up after its time-out.
      for (int i = 0; i < 25 && !rx.empty(); ++i) {
        HandleWireless900ES(0, rx, 5, state, ticks);
        ++ticks;
      }
      break;
    }
    case 6: {
      gMaxSerialPorts = 1;
      SizeConfigurationTables();
      SizeSerialPortTables();
      if (gPortStates.empty()) return 0;
      InChunks(text, [&](const std::string& chunk) {
        gPortStates[0].LineBuffer += chunk;
        // The port hands the handler every frame that is complete.
        for (int i = 0; i < 64 && !gPortStates[0].LineBuffer.empty(); ++i) {
          const size_t before = gPortStates[0].LineBuffer.size();
          ProcessLocalTX(0);
          if (gPortStates.empty()) return;
          if (gPortStates[0].LineBuffer.size() >= before) break;
        }
      });
      break;
    }
  }
  return 0;
}
