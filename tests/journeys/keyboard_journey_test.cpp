// A new user's first steps, by keyboard: the first configuration, then one
// device of every type.
#include "journeys/journey_fixture.h"
#include "core/ui/form_helpers.h"

namespace orv::test {
namespace {

TEST_F(JourneyTest, FirstConfigurationAndADeviceOfEveryTypeByKeyboard) {
  ConfigureNewDataFolder(true);
  ASSERT_TRUE(RunUntil([&] { return !WindowHeld(form); }, 5s)) << "the main window stays disabled";
  ASSERT_TRUE(test::ActivateByUser(form));
  QTest::mouseClick(form->deviceList()->viewport(), Qt::LeftButton);

  const std::vector<NewDevice> devices = {
      {"0001", "Wireless Speaker", "Lobby speaker", {}, {}},
      {"0002", "Dry-Contact Closure", "Door contact", {}, {}},
      {"0003", "Controlled Device", "Gate", {}, {}},
      {"0004", "Pager", "Night nurse", {{"cmbService", "PC Card TX 1"}}, {{"txtCapcode", "1234567"}}},
      {"0005", "Alphanumeric Display", "Hall display", {}, {}},
      {"0006", "Email Notification", "Duty desk", {}, {{"txtEmailAddress", "duty@example.com"}}},
      {"0007", "Audio Output", "Paging speakers", {{"cmbReceiverType", "Text to Speech"}}, {}},
      {"0008", "Network Notification", "Front office", {}, {}},
      {"0009", "External Serial Device", "Siren", {}, {}},
  };
  for (const NewDevice& d : devices) {
    AddDevice(d, true);
    if (HasFatalFailure()) return;
    // Back on the list, where the next Alt+A is read (a window closed gives
    // the keyboard back to the window it was opened over).
    EXPECT_EQ(form->focusWidget(), form->deviceList()) << d.id;
    Activate(form);
  }

  // Checks: the folder tree, every device stored with its type, the list
  // showing them all, and a main window that works.
  EXPECT_TRUE(files::IsDirectory(data + "/MsgQueue/PCCardTX/TX1"));
  std::vector<DeviceRecord> stored = StoredDevices();
  ASSERT_EQ(stored.size(), devices.size());
  for (size_t i = 0; i < devices.size(); ++i) {
    EXPECT_EQ(stored[i].PagerNo, devices[i].id);
    EXPECT_EQ(stored[i].DeviceType, std::to_string(i + 1));
    EXPECT_EQ(vb::Trim(stored[i].UserName), devices[i].description);
  }
  EXPECT_EQ(stored[3].Service, "1");
  EXPECT_EQ(stored[3].Capcode, "1234567");
  EXPECT_EQ(vb::Trim(stored[5].EmailAddress), "duty@example.com");
  EXPECT_EQ(form->deviceModel()->rowCount(), static_cast<int>(devices.size()));
  EXPECT_FALSE(WindowHeld(form));
  EXPECT_TRUE(form->windowTitle().endsWith(" (Master - Active)"));
  EXPECT_EQ(test::ReadText(data + "/Mode.txt").substr(0, 1), "1");
  // The messages on the way: those of a first start, then one question for
  // each service that sends through a serial port none was assigned to.
  ASSERT_EQ(hand.seen.size(), 9u);
  EXPECT_EQ(hand.seen[3], "Folder does not exist. Do you want to create the " + data + " folder ?");
  for (size_t i = 4; i < 8; ++i)
    EXPECT_EQ(hand.seen[i].rfind("Local TX service requires serial port assignment in Send via field.", 0), 0u);
  EXPECT_EQ(hand.seen[8].rfind("Serial Port Output service requires serial port assignment", 0), 0u);
}

}  // namespace
}  // namespace orv::test
