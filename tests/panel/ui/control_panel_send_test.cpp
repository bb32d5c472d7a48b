// Send Message from a Standard Device indicator through the loaded main
// window: the device's row is selected and the operator send runs with the
// panel as owner; a device the list does not show is named; an unknown one
// is refused.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QItemSelectionModel>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <QTest>

#include "console/device_list.h"
#include "console/menus.h"
#include "console/ui/device_list_model.h"
#include "console/ui/main_form.h"
#include "core/globals.h"
#include "core/message.h"
#include "core/settings.h"
#include "core/timers.h"
#include "panel/panel_fixture.h"
#include "panel/ui/control_panel_window.h"
#include "panel/ui/panel_commands.h"
#include "core/ui/form_helpers.h"

namespace orv::test {
namespace {

// Runs Send Message of the control panel against a real main window loaded from device and
// indicator files in a temporary folder. The order in SetUp matters: the files are written first,
// then the main form is loaded, and only then is the panel registered with that form as owner and
// opened by its command. The panel works through the form's Send button and device list, so the
// test reads the result from the form's selected rows and from the messages recorded in sim.
Fix Device(int id, const std::string& name, const std::string& type) {
  Fix f(624);
  f.text(0, Pad(id, 4), 4).text(4, name, 25).text(40, "N", 1).text(45, "N", 1).text(105, "Y", 1);
  f.text(186, "N", 1).text(210, type, 1).text(211, "1", 1).text(29, "1", 1);
  return f;
}

class ControlPanelSendTest : public PanelTest {
 protected:
  void SetUp() override {
    PanelTest::SetUp();
    gMasterConfigured = true;
    gSystemSettings.ScheduledEventsFile = data.path() + "/System/PPM_Events.DBS";
    gSystemSettings.ControlPanelWidth = 12000;
    gSystemSettings.ControlPanelHeight = 10000;
    gSystemSettings.ControlPanelSplitterLastY = 6000;
    files::MakeDirs(data.file("MsgQueue"));
    // Record number = device ID.
    std::vector<Bytes> devices(20, Bytes(624, 0));
    // Device 12 sits at index 11 because record numbers start at 1. The slots not filled here stay
    // zero bytes.
    devices[11] = Device(12, "Night nurse", "4");
    devices[19] = Device(20, "Hall sign", "5");
    WriteBytes(data.file("Devices.DBS"), Concat(devices));
    gDatabaseExists = true;
    gAdminLoggedIn = true;
    form = std::make_unique<ZT_MainForm>();
    form->setEndProgram([] {});
    form->Load();
    form->SetAdminOptions();
    std::vector<Bytes> recs;
    for (int n = 1; n <= 1000; ++n) recs.push_back(FreeIndicatorBytes(n));
    recs[0] = IndicatorBytes(1, "Nurse", 1, 1, "0012", Bits(300), Bits(300));
    recs[1] = IndicatorBytes(2, "Sign", 1, 1, "0020", Bits(3000), Bits(300));
    // The file has only 20 device records, so target 0099 has none: this is the unknown device.
    recs[2] = IndicatorBytes(3, "Nobody", 1, 1, "0099", Bits(6000), Bits(300));
    WriteBytes(indicatorsFile(), Concat(recs));
    RegisterPanelWindows(form.get());
    RunRegisteredCommand(Command::VisualControlPanel);
    panel = VisualControlPanel();
    ASSERT_NE(panel, nullptr);
    // Menus are prepared but not shown, so the test can look at their items without a popup
    // waiting for input.
    panel->popupMenu = [](QMenu*, QPoint) {};
    // Drops what loading and opening reported, so the test can count messages from index 0.
    sim.messages.clear();
  }
  void TearDown() override {
    if (ZT_GEN_VisualControlPanel* p = VisualControlPanel()) {
      // Answers No to whatever the closing panel asks, so it closes without saving.
      sim.onMessage = [](const MessageRequest&) { return kMsgNo; };
      p->close();
    }
    QCoreApplication::processEvents();
    // processEvents does not deliver deferred deletions, so they are sent by hand while the form
    // that owns the panel still exists.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    form.reset();
    // Loading the form may leave these timers running. They are stopped here so that none fires
    // into the next test.
    for (auto stop : {StopTickTimer, StopPortTimer, StopQueueTimer, StopScheduleTimer, StopNetworkAlertTimer,
                      StopSupervisionTimer})
      stop();
    ClearRegisteredCommands();
    PanelTest::TearDown();
  }
  QStringList Selected() const {
    QStringList out;
    for (const DeviceListRow& r : form->SelectedRows()) out << QString::fromStdString(r.deviceID);
    return out;
  }
  std::unique_ptr<ZT_MainForm> form;
  ZT_GEN_VisualControlPanel* panel = nullptr;
};

TEST_F(ControlPanelSendTest, SendsToTheListedDeviceNamesAHiddenOneAndRefusesAnUnknownOne) {
  // The menu item follows the main window's Send button.
  panel->SelectIndicator(1);
  // itemRect takes the item's index on the board, not the indicator number, so 0 is indicator 1.
  panel->ShowBoardMenu(panel->boardView()->itemRect(0).center());
  EXPECT_TRUE(panel->indicatorsOption(8)->isVisible());
  EXPECT_TRUE(panel->indicatorsOption(8)->isEnabled());
  form->commandButton(Command::SendAlert)->setEnabled(false);
  panel->ShowBoardMenu(panel->boardView()->itemRect(0).center());
  EXPECT_FALSE(panel->indicatorsOption(8)->isEnabled());
  // Called directly, past the greyed menu item: the command has to check the Send button for
  // itself.
  panel->SendMessage();
  EXPECT_TRUE(Selected().isEmpty()) << "nothing happens while Send is disabled";
  form->commandButton(Command::SendAlert)->setEnabled(true);

  panel->SendMessage();
  EXPECT_TRUE(sim.messages.empty()) << (sim.messages.empty() ? "" : sim.messages[0].prompt);
  EXPECT_EQ(Selected(), QStringList{"0012"});
  EXPECT_FALSE(WindowHeld(form.get()));
  EXPECT_TRUE(panel->isEnabled()) << "the send gives control back to the panel";
  EXPECT_TRUE(form->lastSelectionButton()->isEnabled()) << "the send took the device";

  // Filtered out of the list: named, nothing sent, no row selected.
  form->deviceTypeFilter()->setCurrentIndex(form->deviceTypeFilter()->findData(4));
  // Lets the list take the new filter before the send. Device 20 has type 5, so filtering on 4
  // hides it.
  QCoreApplication::processEvents();
  panel->SelectIndicator(2);
  panel->SendMessage();
  ASSERT_EQ(sim.messages.size(), 1u);
  EXPECT_EQ(sim.messages[0].prompt,
            "Device 0020 is not in the device list. Please clear the list's filter or search.");
  // The earlier selection of 0012 is gone too, so a later send from the main window cannot reach
  // the wrong device.
  EXPECT_TRUE(Selected().isEmpty());
  EXPECT_TRUE(panel->isEnabled());

  panel->SelectIndicator(3);
  panel->SendMessage();
  ASSERT_EQ(sim.messages.size(), 2u);
  EXPECT_EQ(sim.messages[1].prompt, "Device ID is not valid. Please confirm Device ID.");
  EXPECT_EQ(sim.messages[1].icon, kIconExclamation);
}

}  // namespace
}  // namespace orv::test
