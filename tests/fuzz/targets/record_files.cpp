// Every record file loader: the first byte chooses the file, the rest becomes
// its content. The loaded table is written back and loaded again, twice: the
// second and the third load must give the same table, byte for byte. (The
// first may differ: default records that a loader adds are repaired only when
// they are read back from the file.) Each input starts from an empty table.
#include <functional>
#include <string_view>

#include "core/globals.h"
#include "core/installation.h"
#include "fuzz_target.h"
#include "records/data_files.h"
#include "records/loaders.h"
#include "records/tables.h"

namespace {

using namespace orv;

template <class Rec>
std::vector<uint8_t> Snapshot(const std::vector<Rec>& table) {
  std::vector<uint8_t> all;
  for (const Rec& r : table) {
    RecordBuffer b = r.ToBytes();
    all.insert(all.end(), b.data(), b.data() + b.size());
  }
  return all;
}

struct Loader {
  std::string_view file;
  std::function<void()> load;
  std::function<std::vector<uint8_t>()> snapshot;
  std::function<void()> clear;
};

template <class Rec>
Loader Make(std::string_view file, std::vector<Rec>& table, std::function<void()> load) {
  return Loader{file, std::move(load), [&table] { return Snapshot(table); }, [&table] { table.clear(); }};
}

// Small tables keep each run short; every record layout is still read.
constexpr int kSmallTable = 8;

const std::vector<Loader>& Loaders() {
  static const std::vector<Loader> loaders = {
      Make(datafiles::kSerialPortsFile, gSerialPorts, [] { LoadSerialPortDatabase(false, gMaxSerialPorts); }),
      Make(datafiles::kPABXLinesFile, gPABXLines, [] { LoadPABXLineDatabase(gMaxPABXLines); }),
      Make(datafiles::kMeetMeLinesFile, gMeetMeLines, [] { LoadMeetMeLineDatabase(gMaxMeetMeJacks / 2); }),
      Make(datafiles::kAlarmPointsFile, gAlarmPoints, [] { LoadAlarmPointDatabase(gMaxAlarmPoints); }),
      Make(datafiles::kAlphaPhoneFile, gAlphaPhoneMessages, [] { LoadAlphaPhoneDatabase(gMaxAlphaPhoneMessages); }),
      Make(datafiles::kDataStreamFile, gDataStreamMessages, [] { LoadDataStreamDatabase(gMaxDataStreamMessages); }),
      Make(datafiles::kWirelessFile, gWirelessMessages, [] { LoadWirelessDatabase(gMaxWirelessMessages); }),
      Make(datafiles::kWirelessLocatorFile, gWirelessLocators,
           [] { LoadWirelessLocatorDatabase(gMaxWirelessMessages); }),
      Make(datafiles::kDukaneFile, gDukaneMessages, [] { LoadDukaneDatabase(gMaxDukaneMessages); }),
      Make(datafiles::kVoiceFile, gVoiceMessages, [] { LoadVoiceMessageDatabase(gMaxVoiceMessages); }),
      Make(datafiles::kIndicatorsFile, gIndicators, [] { LoadIndicatorDatabase(0, kSmallTable); }),
      Make(datafiles::kImagesFile, gImages, [] { LoadImageDatabase(kSmallTable); }),
      // The schedule loader fills the table it finds and makes one of 3500
      // events only when there is none.
      Loader{"System/PPM_Events.DBS", [] { LoadScheduledEventDatabase(gDatabasePath + "/System/PPM_Events.DBS"); },
             [] { return Snapshot(gScheduledEvents); },
             [] { gScheduledEvents.assign(kSmallTable, ScheduledEventRecord{}); }},
  };
  return loaders;
}

}  // namespace

ORV_FUZZ_TARGET(record_files) {
  if (size < 1) return 0;
  const std::string& data0 = fuzz::KeptState();
  gMaxSerialPorts = gMaxPABXLines = gMaxMeetMeJacks = 4;
  gMaxAlarmPoints = gMaxDataStreamMessages = gMaxWirelessMessages = kSmallTable;
  gMaxAlphaPhoneMessages = gMaxDukaneMessages = gMaxVoiceMessages = kSmallTable;
  const Loader& l = Loaders()[data[0] % Loaders().size()];
  l.clear();
  const std::string path = data0 + "/" + std::string(l.file);
  fuzz::WriteFile(path, data + 1, size - 1);
  l.load();
  // Written back as the table holds it, then loaded again.
  auto writeBackAndLoad = [&] {
    std::vector<uint8_t> table = l.snapshot();
    fuzz::WriteFile(path, table.data(), table.size());
    l.clear();
    l.load();
    return l.snapshot();
  };
  std::vector<uint8_t> first = writeBackAndLoad();
  std::vector<uint8_t> second = writeBackAndLoad();
  if (second != first) {
    size_t at = 0;
    while (at < first.size() && at < second.size() && first[at] == second[at]) ++at;
    fuzz::Finding(std::string(l.file) + ": the loaded table does not survive write-back (sizes " +
                  std::to_string(first.size()) + " and " + std::to_string(second.size()) + ", first difference at byte " +
                  std::to_string(at) + ")");
  }
  return 0;
}
