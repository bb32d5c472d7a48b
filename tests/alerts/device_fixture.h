// Devices written through the record layer into a temporary data folder.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "core/globals.h"
#include "core/vb.h"
#include "records/device.h"
#include "support/device_records.h"
#include "support/test_support.h"

namespace orv::test {

// A device in use with the given kind; the rest as an editor would leave it.
inline DeviceRecord MakeDevice(int id, const std::string& type, const std::string& receiver,
                               const std::string& customize = "Y") {
  // No service, on-call flag or divert: those stay as a new device file has them.
  const DeviceRecord blank = BlankDeviceRecord();
  DeviceRecord d = ActiveDevice(id, blank.Service, type, receiver);
  d.OnCall = blank.OnCall;
  d.DivertTo = blank.DivertTo;
  d.CustomizeAllowed = customize;
  d.Message = "";
  d.EmailSubject = "";
  return d;
}

class DeviceFileTest : public RuntimeTest {
 protected:
  void SetUp() override {
    RuntimeTest::SetUp();
    gDatabasePath = dataDir.path();
    WriteText(dataDir.file("Devices.DBS"), "");
  }
  // Writes the record at its device number and returns it as stored.
  DeviceRecord Store(const DeviceRecord& d) {
    const int id = std::stoi(d.PagerNo);
    EXPECT_TRUE(WriteDeviceRecord(d, id));
    return DeviceRecord::FromBytes(d.ToBytes());
  }
  TempDir dataDir;
};

}  // namespace orv::test
