// Queue files dropped by other stations. The first byte chooses the folder:
// the inbox, through the distributor, or one of the service folders, through
// its reader. The name is the bytes up to the first line feed (at most 64,
// '/' and NUL taken as '_'), the file the rest. Whatever the file holds, the
// pass ends and the file is taken, left for a later pass, or removed. What
// the last input left in the data folder is removed first (the sample device
// file stays).
#include <algorithm>
#include <string>

#include "core/globals.h"
#include "core/settings.h"
#include "core/timers.h"
#include "fuzz_target.h"
#include "queue/distributor.h"
#include "queue/readers.h"

using namespace orv;

ORV_FUZZ_TARGET(queue_files) {
  if (size < 2) return 0;
  const std::string& data0 = fuzz::KeptState();
  // The device file is read, never written, by the queue readers: it stays
  // (written again only when it changed), and the rest goes.
  fuzz::ClearFolder(data0, {"Devices.DBS"});
  gSystemSettings.UsePriorities = (data[0] & 0x80) != 0;
  fuzz::KeepSampleDeviceFile();
  StartTickTimer(50);
  const uint8_t* end = data + size;
  const uint8_t* p = data + 1;
  const uint8_t* nl = std::find(p, std::min(end, p + 64), uint8_t('\n'));
  std::string name(reinterpret_cast<const char*>(p), static_cast<size_t>(nl - p));
  for (char& c : name)
    if (c == '/' || c == '\0') c = '_';
  if (name.empty() || name == "." || name == "..") name = "_";
  const uint8_t* body = nl < end ? nl + 1 : end;

  static const char* folders[] = {"MsgQueue", "MsgQueue/Widearea", "MsgQueue/Leased", "MsgQueue/TNPP",
                                  "MsgQueue/SerialOut/COM001", "MsgQueue/AudioOut", "MsgQueue/PABXOut",
                                  "MsgQueue/Email"};
  const int which = (data[0] & 0x7f) % 8;
  fuzz::WriteFile(data0 + "/" + folders[which] + "/" + name, body, static_cast<size_t>(end - body));
  QueueMessage m;
  switch (which) {
    case 0:
      DistributeQueue();
      DistributeQueue();
      break;
    case 1: GetNextWideareaMessage(m); break;
    case 2: GetNextLeasedMessage(m); break;
    case 3: GetNextTNPPMessage(m); break;
    case 4: GetNextSerialOutMessage(m, 0); break;
    case 5: GetNextAudioOutMessage(m); break;
    case 6: GetNextPABXOutMessage(m); break;
    case 7: GetNextEmailMessage(m); break;
  }
  StopTickTimer();
  return 0;
}
