// The decoders of the serial protocols, each alone: the first byte chooses
// the decoder, the rest is its input. What must hold beside no crash: a
// frame built by this system passes its own check.
#include <string>

#include "fuzz_target.h"
#include "protocols/american_signal.h"
#include "protocols/crc16.h"
#include "protocols/tap_terminal.h"
#include "protocols/tnpp.h"
#include "records/device.h"

using namespace orv;

ORV_FUZZ_TARGET(protocol_parsers) {
  if (size < 1) return 0;
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  switch (data[0] % 6) {
    case 0: {
      DeviceRecord device = BlankDeviceRecord();
      int position = 0;
      DecodeTNPPPagingParameters(device, text, position);
      std::string header;
      EncodeTNPPPagingParameters(device, header, text.substr(0, 1));
      break;
    }
    case 1: {
      (void)TAPBlockSum(text);
      (void)TAPPagerDevice(text);
      (void)GetTAPChecksum(static_cast<int>(TAPBlockSum(text)));
      break;
    }
    case 2: {
      if (auto code = ReadSirenCode(text)) {
        (void)SirenCommandText(*code);
        std::string frame = AmericanSignalFrame(*code, text.size() % 4096);
        if (Crc16Table(frame, 0xFFFF) != 0) fuzz::Finding("siren frame fails its own check");
      }
      break;
    }
    case 3:
      (void)IsAmericanSignalAck(text);
      break;
    case 4: {
      std::string packet = BuildTNPPPacket(data[0], static_cast<int>(size), static_cast<int>(text.size() % 65536),
                                           text.substr(0, 200));
      if (Crc16Table(packet, 0) != 0) fuzz::Finding("TNPP packet fails its own check");
      break;
    }
    case 5:
      (void)GetTNPPCRC(text);
      (void)GetCRC16FFFF(text);
      break;
  }
  return 0;
}
