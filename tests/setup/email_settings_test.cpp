// The e-mail settings' checks and Save read the number boxes' texts as
// numbers whatever they hold: a text the number check takes (".5", "&H1F",
// twenty digits) is refused or written as the field holds it, never a
// failure.
#include "setup/email_settings.h"

#include <gtest/gtest.h>

#include "alerts/device_fixture.h"
#include "core/settings.h"
#include "records/device.h"

namespace orv {
namespace {

class EmailSettingsTest : public test::DeviceFileTest {};

TEST_F(EmailSettingsTest, AnyNumberTextIsCheckedAndSavedWithoutFailing) {
  ASSERT_TRUE(LoadSystemSettings());
  gDatabasePath = dataDir.path();
  Store(test::MakeDevice(6, "1", "1", "N"));  // tone only: a question
  struct Case {
    const char* device;
    EmailSaveCheck::Kind kind;
    std::string message;
  };
  const Case cases[] = {
      {".5", EmailSaveCheck::Refused, "Device ID is not valid. Please confirm Device ID."},
      {"&H1F", EmailSaveCheck::Refused, "Device ID is not valid. Please confirm Device ID."},
      {"-6", EmailSaveCheck::Refused, "Device ID is not valid. Please confirm Device ID."},
      {"12345678901234567890", EmailSaveCheck::Refused, "Device 12345678901234567890 does not exist."},
      {" 6 ", EmailSaveCheck::Question,
       "Device 6 can not receive a text message. Instead, the device default alert will be used. Continue? "},
  };
  EmailSettingsForm form = LoadEmailSettings();
  form.emailActive = true;
  form.forwardType = "Forward to Device";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.device);
    form.deviceNo = c.device;
    EmailSaveCheck check;
    ASSERT_NO_THROW(check = CheckEmailSettings(form));
    EXPECT_EQ(check.kind, c.kind);
    EXPECT_EQ(check.message, c.message);
  }
  // The Save writes a number the field can hold.
  const EmailSettingsForm shown = LoadEmailSettings();
  form.deviceNo = "12345678901234567890";
  form.interval = "99999999999";
  ASSERT_NO_THROW(SaveEmailSettings(form, shown));
  ASSERT_TRUE(LoadSystemSettings());
  EXPECT_EQ(gSystemSettings.EmailInterval, 32767);
  EXPECT_GT(gSystemSettings.EmailDeviceID, 0);
}

}  // namespace
}  // namespace orv
