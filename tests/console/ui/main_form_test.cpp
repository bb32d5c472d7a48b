/*
 * Drives the main window and the About window without a user: message boxes are answered from a
 * queue of scripted replies and recorded, so a test can check both the prompt and its effect. One
 * test takes a single form through load, a refused close, an accepted close and a confirmed exit,
 * and the order matters because each step starts from the window state left by the last. The other
 * fills the global port tables and reads the text the About window builds from them. Both share
 * the fixture's global settings.
 */
#include "console/ui/main_form.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QSystemTrayIcon>

#include "core/files.h"
#include "core/globals.h"
#include "core/message.h"
#include "core/registry.h"
#include "core/settings.h"
#include "core/timers.h"
#include "core/ui/about.h"
#include "core/ui/form_helpers.h"
#include "protocols/serial_ports.h"
#include "records/tables.h"
#include "support/test_support.h"

namespace orv {
namespace {

class MainFormTest : public test::RuntimeTest {
 protected:
  void SetUp() override {
    test::RuntimeTest::SetUp();
    gDatabasePath = programDir.path();
    gMasterConfigured = true;
  }
  void TearDown() override {
    // A form local to a test body is already destroyed by now. The second test never calls Load,
    // so these stops must also work for timers the test did not start.
    for (auto stop : {StopTickTimer, StopPortTimer, StopQueueTimer, StopScheduleTimer, StopNetworkAlertTimer,
                      StopSupervisionTimer})
      stop();
    test::RuntimeTest::TearDown();
  }
};

TEST_F(MainFormTest, LoadShowsTheTitledWindowAndClosingOnlyHidesIt) {
  ZT_MainForm form;
  int ended = 0;
  form.setEndProgram([&] { ++ended; });
  // Only X is out of range. At 15 twips per pixel the fallback of 100 twips rounds to 7 pixels,
  // and the stored 3000 gives 200.
  gSystemSettings.LastX = -5;  // off the screen: placed at 100, 200 twips
  gSystemSettings.LastY = 3000;
  form.Load();
  EXPECT_TRUE(form.isVisible());
  EXPECT_EQ(form.windowTitle(), "Orvanta Server  (Master - Active)");
  EXPECT_EQ(form.pos(), QPoint(7, 200));
  ASSERT_EQ(sim.messages.size(), 1u);  // not configured
  EXPECT_NE(sim.messages[0].prompt.find("is not configured yet."), std::string::npos);

  // No: the window stays; Yes: it hides. The server goes on either way.
  sim.replies = {kMsgNo, kMsgYes};
  // Takes the first queued reply, No; the next close takes Yes.
  form.close();
  EXPECT_TRUE(form.isVisible());
  ASSERT_EQ(sim.messages.size(), 2u);
  // It says where the window goes: to the notification area, or (a desktop
  // without one) minimised.
  EXPECT_EQ(sim.messages[1].prompt,
            QSystemTrayIcon::isSystemTrayAvailable()
                ? "Orvanta will stay active and will be accessible from the system tray.\r\nTo terminate Orvanta, "
                  "please go to File menu and select Exit. Continue?"
                : "Orvanta will stay active and its window will be minimized.\r\nTo terminate Orvanta, please go to "
                  "File menu and select Exit. Continue?");
  EXPECT_EQ(sim.messages[1].buttons, 4);
  EXPECT_EQ(sim.messages[1].defaultButton, kMsgYes);
  EXPECT_EQ(sim.messages[1].icon, kIconQuestion);
  form.close();
  // Without a notification area the window is minimised, so it can come back.
  if (QSystemTrayIcon::isSystemTrayAvailable()) {
    EXPECT_FALSE(form.isVisible());
  } else {
    EXPECT_TRUE(form.isMinimized());
  }
  EXPECT_EQ(ended, 0);

  // Exit saves the window's place and ends without another question.
  form.show();
  sim.replies = {kMsgYes};
  EXPECT_TRUE(form.ExitApplication(false));
  EXPECT_EQ(ended, 1);
  EXPECT_EQ(sim.messages.back().buttons, 4);
  EXPECT_NE(sim.messages.back().prompt.find("Are you sure you want to continue ? "), std::string::npos);
  // Read back from the file, so the check covers what was written to disk and not just the
  // settings in memory.
  SystemSettings saved = SystemSettings::FromBytes(recfile::Read(SettingsFilePath(), 1, SystemSettings::kSize));
  EXPECT_EQ(saved.LastX, PixelsToTwips(form.x()));
  EXPECT_EQ(saved.LastY, PixelsToTwips(form.y()));
}

TEST_F(MainFormTest, AboutWindowShowsTheEncoderOfTheFirstLocalTXPort) {
  ZT_MainForm form;
  gSerialPorts.assign(3, PortSettingsRecord{});
  // Ports and states are matched by index. Port 0 is skipped for its protocol, port 1 is the first
  // "13", and port 2 must not replace it.
  gSerialPorts[0].Protocol = "01";
  gSerialPorts[1].Protocol = "13";
  gSerialPorts[2].Protocol = "13";
  gPortStates.assign(3, PortState{});
  gPortStates[1].EncoderModel = "QM980";
  gPortStates[1].EncoderVersion = 3.1;
  gPortStates[1].EncoderSerialNo = "67890";
  gPortStates[2].EncoderModel = "QM950";
  {
    ZT_SYS_About about;
    EXPECT_EQ(about.systemInfoText().toStdString(),
              "Master Encoder Model: QM980  (Version: 3.10)\nMaster Encoder Serial Number: 67890");
  }
  // The encoder details stay in gPortStates, so the protocol alone must turn the text to unknown.
  gSerialPorts[1].Protocol = "00";
  gSerialPorts[2].Protocol = "00";
  {
    ZT_SYS_About about;
    EXPECT_EQ(about.systemInfoText().toStdString(),
              "Master Encoder Model: Not Connected / Unknown\nMaster Encoder Serial Number: ");
  }
  // These tables are global and would otherwise outlast the test body.
  gSerialPorts.clear();
  gPortStates.clear();
}

}  // namespace
}  // namespace orv
