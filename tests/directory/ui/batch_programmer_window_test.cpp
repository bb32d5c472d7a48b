// The batch device programmer window offscreen: its opening state, a run
// with the overwrite question, a refused check, and Clear.
#include "directory/ui/batch_programmer_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPointer>

#include "alerts/ui/device_settings_panel.h"
#include "core/message.h"
#include "core/ui/form_helpers.h"
#include "core/vb.h"
#include "records/device.h"
#include "records/record_fixtures.h"

namespace orv {
namespace {

class BatchProgrammerWindowTest : public test::DataFolderTest {
 protected:
  void SetUp() override {
    DataFolderTest::SetUp();
    owner = std::make_unique<QWidget>();
    owner->show();
    window = new ZT_GEN_DBProgrammer(owner.get(), [this] { ++reloads; });
    OpenOwnedWindow(window, owner.get());
    QCoreApplication::processEvents();
  }
  void TearDown() override {
    if (window) window->close();
    owner.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    DataFolderTest::TearDown();
  }
  QLineEdit* box(const char* name) { return window->findChild<QLineEdit*>(name); }
  std::vector<uint8_t> file() { return test::ReadBytes(data.file("Devices.DBS")); }
  std::unique_ptr<QWidget> owner;
  QPointer<ZT_GEN_DBProgrammer> window;
  int reloads = 0;
};

TEST_F(BatchProgrammerWindowTest, OpensWithItsStartValues) {
  EXPECT_EQ(window->windowTitle(), "Database Programmer");
  EXPECT_EQ(box("txtDeviceIDFrom")->text(), "0001");
  EXPECT_EQ(box("txtDeviceIDTo")->text(), "0001");
  EXPECT_EQ(box("txtCapcode")->text(), "0000001");
  EXPECT_EQ(box("txtExtSubscriberID")->text(), "0000000000");
  EXPECT_EQ(box("txtCapcodeIncrement")->text(), "001");
  EXPECT_EQ(box("txtSNIncrement")->text(), "001");
  EXPECT_EQ(window->panel()->combo("cmbDeviceType")->currentText(), "Wireless Speaker");
  EXPECT_TRUE(window->findChild<QCheckBox*>("chkCapcodeIncrement")->isChecked());
  EXPECT_FALSE(owner->isEnabled());
}

TEST_F(BatchProgrammerWindowTest, ProgramWritesTheRangeAfterTheQuestion) {
  window->panel()->SelectDeviceType(4);
  box("txtDeviceIDTo")->setText("0003");
  box("txtCapcode")->setText("0000100");
  box("txtDescription")->setText("Night pager");
  // Local TX without a send-via port asks first; No to the overwrite
  // question then writes nothing.
  sim.replies = {kMsgYes, kMsgNo};
  window->Program();
  ASSERT_FALSE(sim.messages.empty());
  EXPECT_EQ(sim.messages.back().prompt,
            "If some devices already exist, these devices information will be overwritten.\r\nAre you sure you want "
            "to continue ?");
  EXPECT_TRUE(file().empty());
  EXPECT_EQ(QApplication::focusWidget(), box("txtDeviceIDFrom"));

  sim.messages.clear();
  sim.replies = {kMsgYes, kMsgYes};
  window->Program();
  std::vector<uint8_t> bytes = file();
  ASSERT_EQ(bytes.size(), 3 * DeviceRecord::kSize);
  DeviceRecord third = DeviceRecord::FromBytes(bytes.data() + 2 * DeviceRecord::kSize, DeviceRecord::kSize);
  EXPECT_EQ(third.PagerNo, "0003");
  EXPECT_EQ(third.DeviceType, "4");
  EXPECT_EQ(third.UserName, vb::FixedWidth("Night pager", 25));
  EXPECT_EQ(box("txtCapcode")->text(), box("txtCapcode")->isEnabled() ? "0000103" : "0000100");
  EXPECT_EQ(reloads, 1);
  EXPECT_TRUE(window->findChild<QWidget*>("pbxDetails")->isEnabled());
  EXPECT_EQ(QApplication::focusWidget(), box("txtDeviceIDFrom"));
}

TEST_F(BatchProgrammerWindowTest, ARefusedCheckFocusesItsBoxAndClearResets) {
  box("txtDeviceIDFrom")->setText("0005");
  box("txtDeviceIDTo")->setText("0003");
  window->Program();
  ASSERT_EQ(sim.messages.size(), 1u);
  EXPECT_EQ(sim.messages[0].prompt, "To Device ID can not be smaller than From Device ID. Please confirm Device ID.");
  EXPECT_EQ(QApplication::focusWidget(), box("txtDeviceIDTo"));
  EXPECT_TRUE(file().empty());

  box("txtDescription")->setText("x");
  window->Clear();
  EXPECT_EQ(box("txtDeviceIDFrom")->text() + box("txtDeviceIDTo")->text(), "00010001");
  EXPECT_EQ(box("txtDescription")->text(), "");
}

}  // namespace
}  // namespace orv
