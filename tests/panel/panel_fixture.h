// A data folder with the panel's capacities: serial ports with alarm inputs,
// alarm points and wireless triggers with their runtime states, and the
// indicator table, each test's records built from the stored layouts.
#pragma once

#include <array>
#include <cmath>
#include <cstring>

#include "core/files.h"
#include "core/installation.h"
#include "core/settings.h"
#include "panel/indicator_board.h"
#include "protocols/serial_ports.h"
#include "protocols/trigger_state.h"
#include "records/loaders.h"
#include "records/record_fixtures.h"
#include "records/tables.h"

namespace orv::test {

// One 99-byte indicator record as the file holds it.
inline Bytes IndicatorBytes(int number, const std::string& description, int indicatorType, int triggerType,
                            const std::string& target, uint64_t xBits, uint64_t yBits, int32_t colour = 0xFFFFFF,
                            bool active = true, bool deleted = false, bool autoStatus = true, bool details = true) {
  return Fix(99)
      .text(0, Pad(number, 4), 4)
      .text(4, description, 25)
      .u8(29, triggerType)
      .text(30, target, 4)
      .f64bits(34, xBits)
      .f64bits(42, yBits)
      .i32(50, colour)
      .text(54, active ? "Y" : "N", 1)
      .i16(55, deleted ? -1 : 0)
      .u8(57, indicatorType)
      .i16(58, autoStatus ? -1 : 0)
      .i16(60, details ? -1 : 0)
      .text(62, "", 37);
}

inline uint64_t Bits(double v) {
  uint64_t b;
  std::memcpy(&b, &v, 8);
  return b;
}

// The free slot the loader writes.
inline Bytes FreeIndicatorBytes(int number, int32_t colour = 0xFFFFFF) {
  return IndicatorBytes(number, "", 2, 1, Pad(number, 4), 0, 0, colour, true, true, true, true);
}

class PanelTest : public DataFolderTest {
 protected:
  void SetUp() override {
    DataFolderTest::SetUp();
    saved_ = {gMaxSerialPorts, gMaxAlarmPoints, gMaxWirelessMessages};
    gMaxSerialPorts = 2;
    gMaxAlarmPoints = 100;
    gMaxWirelessMessages = 20;
    gIsMasterServer = true;
    SizeSerialPortTables();
    gSerialPorts.assign(2, DefaultPortSettings(0));
    gAlarmPoints.clear();
    for (int i = 0; i < gMaxAlarmPoints; ++i) gAlarmPoints.push_back(DefaultAlarmPoint(static_cast<size_t>(i)));
    gWirelessMessages.clear();
    for (int i = 0; i < gMaxWirelessMessages; ++i)
      gWirelessMessages.push_back(DefaultWirelessTrigger(static_cast<size_t>(i), true));
    CreatePendantStates();
    CreateAlarmPointStates();
    gIndicators.clear();
    for (int i = 0; i < kMaxIndicators; ++i) gIndicators.push_back(DefaultIndicator(static_cast<size_t>(i), 0xFFFFFF));
    // Port 1: an alarm module whose first input is alarm point 17.
    PortState& p = gPortStates[0];
    p.Module.answer = EquipmentAnswer::kAnswers;
    p.FirstAlarmPoint = 17;
    p.AlarmPointCount = 8;
    p.AlarmStates = "00000000";
  }
  void TearDown() override {
    gMaxSerialPorts = saved_[0];
    gMaxAlarmPoints = saved_[1];
    gMaxWirelessMessages = saved_[2];
    DataFolderTest::TearDown();
  }
  // Puts an indicator into gIndicators (as the loader would have read it).
  void SetIndicator(int number, int indicatorType, int triggerType, int target, bool autoStatus = true,
                    bool active = true, const std::string& description = "") {
    IndicatorRecord& r = gIndicators[static_cast<size_t>(number - 1)];
    r.Deleted = false;
    r.IndicatorType = static_cast<uint8_t>(indicatorType);
    r.TriggerType = static_cast<uint8_t>(triggerType);
    r.TargetID = Pad(target, 4);
    r.AutoStatusUpdate = autoStatus;
    r.Active = active ? "Y" : "N";
    r.Description = description.empty() ? "Item " + std::to_string(number) : description;
  }
  void FillBoard(IndicatorBoard& board) {
    board.Clear();
    board.width = 100000;
    board.height = 100000;
    for (const IndicatorRecord& r : gIndicators)
      if (!r.Deleted) board.Add(BoardItemFor(r));
    board.IndexTargets();
  }
  std::string indicatorsFile() const { return data.file("Global/Indicators.DBS"); }
  std::array<int, 3> saved_{};
};

}  // namespace orv::test
