// Voice messages written through the record layer: System/PPM_Voice.DBS and
// recordings in the MsgVoice folder of a temporary data folder.
#pragma once

#include <string>

#include "core/files.h"
#include "core/record_io.h"
#include "core/vb.h"
#include "device_fixture.h"
#include "records/loaders.h"
#include "records/preset_records.h"

namespace orv::test {

class VoiceFileTest : public DeviceFileTest {
 protected:
  void SetUp() override {
    DeviceFileTest::SetUp();
    files::MakeDirs(dataDir.file("System"));
  }
  // Writes message number with its description and active flag.
  void StoreMessage(int number, const std::string& description, const std::string& active) {
    VoiceMessageRecord r;
    r.MessageNo = vb::ZeroPad(number, 3);
    r.Description = vb::FixedWidth(description, 25);
    r.Active = active;
    recfile::Write(dataDir.file("System/PPM_Voice.DBS"), number, r.ToBytes());
  }
  void Record(const std::string& relativePath) {
    files::MakeDirs(dataDir.file(relativePath.substr(0, relativePath.rfind('/'))));
    WriteText(dataDir.file(relativePath), "RIFF");
  }
};

}  // namespace orv::test
