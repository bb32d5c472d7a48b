// Email Forwarding & User Information: fill, enabling rules, the
// Save checks with their messages, and the bytes saved.
#include "setup/ui/email_paging_form.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QToolBar>

#include "alerts/device_fixture.h"
#include "console/menus.h"
#include "console/ui/main_form.h"
#include "core/globals.h"
#include "core/installation.h"
#include "core/message.h"
#include "core/record_io.h"
#include "core/settings.h"
#include "core/timers.h"
#include "core/ui/help.h"
#include "records/device.h"
#include "platform/imap.h"
#include "setup/ui/setup_commands.h"
#include "support/imap_server.h"
#include "support/test_support.h"
#include "support/widget_finders.h"
#include "core/ui/form_helpers.h"

namespace orv {
namespace {

using test::Child;
using test::FlushDeletes;

// Fixture for the e-mail window: SetUp loads the settings and writes three devices into a
// temporary folder, a test sets gSystemSettings to the state it wants, and Open() shows a window
// filled from it. Tests then work the window by key or click and look at the boxes, at the
// simulated messages and beeps in sim, or at the settings file read back as bytes.
class EmailPagingFormTest : public test::RuntimeTest {
 protected:
  void SetUp() override {
    RuntimeTest::SetUp();
    ASSERT_TRUE(LoadSystemSettings());
    gDatabasePath = data.path();
    test::WriteText(data.file("Devices.DBS"), "");
    // The three devices lead Save down its different paths: 6 and 7 each raise a question of their
    // own. Number 42 is left out on purpose, for the case of a device that does not exist.
    ASSERT_TRUE(WriteDeviceRecord(test::MakeDevice(5, "4", "2"), 5));   // alphanumeric pager
    ASSERT_TRUE(WriteDeviceRecord(test::MakeDevice(6, "1", "1", "N"), 6));  // tone only
    ASSERT_TRUE(WriteDeviceRecord(test::MakeDevice(7, "5", "1"), 7));   // display: needs formatting
    // Help requests are collected, so a test can check the topic asked for.
    SetHelpOpener([this](const QUrl& url) {
      help.push_back(url);
      return true;
    });
  }
  // The window goes first, together with any deletion still pending, so that none outlives the
  // runtime the base class takes down.
  void TearDown() override {
    window.reset();
    FlushDeletes();
    RuntimeTest::TearDown();
  }
  // The pointer returned is borrowed; the fixture keeps the window. A second call builds the new
  // window before the old one is destroyed, so a test that opens several resets or releases
  // `window` in between.
  ZT_GEN_EmailPaging* Open() {
    window = std::make_unique<ZT_GEN_EmailPaging>(nullptr);
    window->show();
    EXPECT_TRUE(test::ActivateByUser(window.get()));
    return window.get();
  }
  // Reads the file anew at each call, so comparing two results shows whether a Save wrote
  // anything.
  std::vector<uint8_t> SettingsBytes() { return test::ReadBytes(SettingsFilePath()); }

  test::TempDir data;
  // Owns the window until a test lets it close itself on Save. Such a test calls release()
  // afterwards, as the window may already have deleted itself and must not be deleted twice.
  std::unique_ptr<ZT_GEN_EmailPaging> window;
  std::vector<QUrl> help;
};

// The values are set in memory and not saved, so this also shows that the window fills itself from
// gSystemSettings and not from the file.
TEST_F(EmailPagingFormTest, CaptionsFillAndEnablingRules) {
  gSystemSettings.EmailActive = false;
  gSystemSettings.ForwardType = 2;
  // Zero stands for no device and shows as an empty box, not as 0000.
  gSystemSettings.EmailDeviceID = 0;
  // Blanks are treated differently per field: the keyword loses them at both ends, while the user
  // information set below loses only the trailing one.
  gSystemSettings.EmailKeywordFilter = "  Alarm ";
  gSystemSettings.EmailInterval = 7;
  gSystemSettings.UserInfo = " Desk ";
  gSystemSettings.Append = false;
  // AppendTo counts from 1 and the radio buttons from 0: 2 selects optAppendTo1, the end of the
  // message, and 1 selects optAppendTo0.
  gSystemSettings.AppendTo = 2;
  ZT_GEN_EmailPaging* w = Open();
  EXPECT_EQ(w->windowTitle(), "Email Forwarding & User Information");
  // The ampersand marks the access key, so this table pins the keyboard handling as well: the
  // mailbox test relies on Alt+A from "&Activate Email Forwarding".
  struct Caption {
    const char* name;
    const char* text;
  } captions[] = {{"lblUserInfo", "User &Information:"},
                  {"chkAppendInfo", "Append I&nformation to"},
                  {"optAppendTo0", "Beginning of Message"},
                  {"optAppendTo1", "End of Message"},
                  {"chkEmailActivate", "&Activate Email Forwarding"},
                  {"lblForwardType", "Forwar&ding Type:"},
                  {"lblKeywordFilter", "Messages &Keyword Filter:"},
                  {"lblSenderFilter", "Messages S&ender Filter:"},
                  {"chkEmailIncludeHeader", "Include Email &Header Details in Message"},
                  // The box stands in the gap of its caption, between its two parts.
                  {"lblCheckInterval", "Check for Unread Messages Every"},
                  {"lblCheckIntervalUnit", "&Minutes"},
                  {"chkEmailDownload", "&Force Email Download"},
                  {"chkEmailDeleteProcessed", "Delete Messages After &Processing"}};
  for (const auto& c : captions) {
    QWidget* x = Child<QWidget>(w, c.name);
    ASSERT_NE(x, nullptr);
    // A caption that is not a label is taken for a button without a check, so the table may name
    // only labels and buttons.
    QString text = qobject_cast<QLabel*>(x) ? qobject_cast<QLabel*>(x)->text() : qobject_cast<QAbstractButton*>(x)->text();
    EXPECT_EQ(text.toStdString(), c.text) << c.name;
  }
  // The captions are compared exactly, their trailing blanks included.
  struct Tool {
    const char* key;
    const char* caption;
    const char* tip;
  } tools[] = {{"cmdSave", "&Save     ", "Save Changes"},
               {"cmdCancel", "&Cancel   ", "Exit Without Saving"},
               {"cmdHelp", "&Help   ", "Help and Instructions "}};
  for (const auto& t : tools) {
    QAction* a = w->toolAction(t.key);
    ASSERT_NE(a, nullptr) << t.key;
    EXPECT_EQ(a->text().toStdString(), t.caption);
    EXPECT_EQ(a->toolTip().toStdString(), t.tip);
  }
  EXPECT_EQ(Child<QLineEdit>(w, "txtUserInfo")->maxLength(), 20);
  EXPECT_EQ(Child<QLineEdit>(w, "txtEmailFilterKeyword")->maxLength(), 20);
  // 100 is also the room the sender filter has in the settings record, from byte 1548 up to 1648.
  EXPECT_EQ(Child<QLineEdit>(w, "txtEmailFilterSender")->maxLength(), 100);

  // Fill.
  EXPECT_EQ(Child<QComboBox>(w, "cmbForwardType")->currentText().toStdString(), "Process with Data Stream Analyzer");
  EXPECT_EQ(Child<QLineEdit>(w, "txtDeviceNo")->text().toStdString(), "");
  EXPECT_EQ(Child<QLineEdit>(w, "txtEmailFilterKeyword")->text().toStdString(), "Alarm");
  EXPECT_EQ(Child<QLineEdit>(w, "txtEmailCheckInterval")->text().toStdString(), "007");
  // Leading blanks are part of the text and stay.
  EXPECT_EQ(Child<QLineEdit>(w, "txtUserInfo")->text().toStdString(), " Desk");
  EXPECT_TRUE(Child<QRadioButton>(w, "optAppendTo1")->isChecked());

  // Enabling rules.
  auto* active = Child<QCheckBox>(w, "chkEmailActivate");
  auto* device = Child<QLineEdit>(w, "txtDeviceNo");
  auto* interval = Child<QLineEdit>(w, "txtEmailCheckInterval");
  auto* type = Child<QComboBox>(w, "cmbForwardType");
  EXPECT_FALSE(interval->isEnabled());
  // Disabled only because Append is off; the choice between the two buttons is still shown, as
  // checked above.
  EXPECT_FALSE(Child<QRadioButton>(w, "optAppendTo0")->isEnabled());
  active->click();
  EXPECT_TRUE(interval->isEnabled());
  EXPECT_TRUE(Child<QCheckBox>(w, "chkEmailDeleteProcessed")->isEnabled());
  EXPECT_FALSE(device->isEnabled());  // data-stream forwarding names no device
  // The device box needs both conditions, forwarding active and the type that forwards to a
  // device. Switching forwarding off below disables it again although the type stays.
  type->setCurrentIndex(type->findText("Forward to Device"));
  EXPECT_TRUE(device->isEnabled());
  active->click();
  EXPECT_FALSE(device->isEnabled());
  EXPECT_FALSE(interval->isEnabled());
  Child<QCheckBox>(w, "chkAppendInfo")->click();
  EXPECT_TRUE(Child<QRadioButton>(w, "optAppendTo0")->isEnabled());

  // The boxes correct themselves on leaving; Enter moves on like Tab.
  active->click();
  interval->setFocus();
  // setText alone corrects nothing; the limits are applied when the box loses the focus. The
  // interval is held between 1 and 120 and padded to three digits, so 500 becomes 120 and 0
  // becomes 001.
  interval->setText("500");
  QTest::keyClick(interval, Qt::Key_Return);
  EXPECT_EQ(interval->text().toStdString(), "120");
  interval->setFocus();
  interval->setText("0");
  QTest::keyClick(interval, Qt::Key_Tab);
  EXPECT_EQ(interval->text().toStdString(), "001");
  device->setFocus();
  // Typed keys are judged one by one: the 5 stays, the x is dropped, and leaving the box pads the
  // number to 0005. A paste with a letter in it is refused as a whole, see the last test.
  QTest::keyClicks(device, "5x");
  QTest::keyClick(device, Qt::Key_Tab);
  EXPECT_EQ(device->text().toStdString(), "0005");

  QTest::keyClick(interval, Qt::Key_F1);
  ASSERT_EQ(help.size(), 1u);
  EXPECT_EQ(help[0].fragment(), "topic106110");
}

// First the Saves that are refused, each in a fresh window, then one that goes through and is
// checked byte by byte in the file.
TEST_F(EmailPagingFormTest, SaveChecksTheDeviceAndWritesEveryField) {
  gSystemSettings.EmailActive = true;
  gSystemSettings.ForwardType = 1;
  gSystemSettings.EmailDeviceID = 0;
  ASSERT_TRUE(SaveSystemSettings());  // the settings as stored
  // Every refused Save below must leave the file equal to this copy.
  const std::vector<uint8_t> before = SettingsBytes();
  struct Case {
    const char* device;
    std::vector<int> replies;
    std::vector<std::pair<std::string, int>> asked;  // prompt, icon
    bool saved;
  } cases[] = {
      {"", {}, {{"Device ID is not valid. Please confirm Device ID.", kIconExclamation}}, false},
      {"0000", {}, {{"Device ID is not valid. Please confirm Device ID.", kIconExclamation}}, false},
      {"0042", {}, {{"Device 0042 does not exist.", kIconExclamation}}, false},
      {"0006", {kMsgNo},
       {{"Device 0006 can not receive a text message. Instead, the device default alert will be used. Continue? ",
         kIconQuestion}},
       false},
      {"0007", {kMsgNo},
       {{"Device 0007 requires additional parameters to format the text message.\r\nThe device default parameters "
         "will be used to format the text message for this device. Continue? ",
         kIconQuestion}},
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.device);
    ZT_GEN_EmailPaging* w = Open();
    Child<QLineEdit>(w, "txtDeviceNo")->setText(c.device);
    sim.messages.clear();
    // The answers have to be queued before the key is pressed, because the question is asked and
    // answered within the key click.
    sim.replies.assign(c.replies.begin(), c.replies.end());
    QPointer<ZT_GEN_EmailPaging> guard(w);
    QTest::keyClick(w, Qt::Key_S, Qt::AltModifier);
    ASSERT_EQ(sim.messages.size(), c.asked.size());
    for (size_t i = 0; i < c.asked.size(); ++i) {
      EXPECT_EQ(sim.messages[i].prompt, c.asked[i].first);
      EXPECT_EQ(sim.messages[i].icon, c.asked[i].second);
      // A question must offer No as its default button, so that confirming it without reading does
      // not save; a plain notice has no such choice to check.
      EXPECT_EQ(sim.messages[i].buttons, c.asked[i].second == kIconQuestion ? 4 : 0);
      if (c.asked[i].second == kIconQuestion) {
        EXPECT_EQ(sim.messages[i].defaultButton, kMsgNo);
      }
    }
    // After a refusal the window stays open with the focus in the box to be corrected, and nothing
    // has been written.
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(QApplication::focusWidget(), Child<QLineEdit>(w, "txtDeviceNo"));
    EXPECT_EQ(SettingsBytes(), before);
    // Destroyed here so that the next Open() does not build its window beside this one.
    window.reset();
  }

  // Yes to the question saves; every field lands at its place in the record.
  ZT_GEN_EmailPaging* w = Open();
  // Device 6 is the tone-only one, so this Save asks exactly one question, answered Yes below. The
  // number is given without padding and must still be stored as 6.
  Child<QLineEdit>(w, "txtDeviceNo")->setText("6");
  Child<QLineEdit>(w, "txtEmailFilterKeyword")->setText(" Fire ");
  Child<QLineEdit>(w, "txtEmailFilterSender")->setText("desk@example.com");
  Child<QCheckBox>(w, "chkEmailIncludeHeader")->setChecked(true);
  Child<QLineEdit>(w, "txtEmailCheckInterval")->setText("15");
  Child<QCheckBox>(w, "chkEmailDeleteProcessed")->setChecked(true);
  Child<QLineEdit>(w, "txtUserInfo")->setText(" Front ");
  Child<QCheckBox>(w, "chkAppendInfo")->setChecked(true);
  Child<QRadioButton>(w, "optAppendTo0")->setChecked(true);
  sim.messages.clear();
  sim.replies = {kMsgYes};
  // Turns null by itself when the window is deleted, which lets the lines below tell a window that
  // deleted itself from one that only closed and still has to be deleted.
  QPointer<ZT_GEN_EmailPaging> guard(w);
  // Saved by the toolbar this time; the refused cases used Alt+S.
  w->toolAction("cmdSave")->trigger();
  EXPECT_EQ(sim.messages.size(), 1u);
  FlushDeletes();
  EXPECT_TRUE(guard.isNull() || !guard->isVisible());
  window.release();  // closed on save; deleted with WA_DeleteOnClose or by us
  if (guard) delete guard.data();
  std::vector<uint8_t> b = SettingsBytes();
  // Stops the test if the file is not exactly one record long, as the fixed offsets below would
  // otherwise read past its end.
  ASSERT_EQ(b.size(), SystemSettings::kSize);
  auto text = [&](size_t at, size_t n) { return std::string(b.begin() + long(at), b.begin() + long(at + n)); };
  // Low byte first, then made signed: the bytes FF FF give 65535 and so -1, the stored form of a
  // ticked box. An unticked one is 0.
  auto i16 = [&](size_t at) { return static_cast<int16_t>(b[at] | (b[at + 1] << 8)); };
  EXPECT_EQ(i16(1490), -1);                                // EmailActive
  EXPECT_EQ(b[1492] | (b[1493] << 8), 6);                  // EmailDeviceID
  EXPECT_EQ(i16(1496), 15);                                // EmailInterval
  EXPECT_EQ(text(1498, 4), "Fire");                        // EmailKeywordFilter, trimmed
  EXPECT_EQ(text(1548, 16), "desk@example.com");           // EmailSenderFilter
  EXPECT_EQ(i16(1648), 0);                                 // EmailDownload
  // Both outer blanks reach the file, unlike those of the keyword; the trailing one is dropped
  // only when a window is filled.
  EXPECT_EQ(text(1650, 7), " Front ");                     // UserInfo as typed
  EXPECT_EQ(i16(1700), -1);                                // Append
  // The first radio button, optAppendTo0, is stored as 1.
  EXPECT_EQ(b[1702], 1);                                   // AppendTo: beginning
  EXPECT_EQ(b[1780], 1);                                   // ForwardType
  EXPECT_EQ(i16(1781), -1);                                // EmailIncludeHeader
  EXPECT_EQ(i16(2041), -1);                                // EmailDeleteProcessed
}

// The mailbox account typed into the window is the one the checks log in
// with; the stored password never shows and a blank box keeps it.
TEST_F(EmailPagingFormTest, MailboxAccountIsSetInTheWindowAndLogsInToTheServer) {
  // A test server with a STARTTLS port and a TLS port of its own, so the saved account is proved
  // by a real login and not only by the text in the file.
  test::ImapTestServer server;
  ASSERT_TRUE(server.running()) << server.why();
  // An older account to be replaced, along with things the window does not show: a comment line,
  // the serial port count and the CA file. Save has to leave those as they are. The old password
  // contains "secret", the word the boxes are searched for below.
  test::WriteText(programDir.file(kInstallationFileName),
                  "[Installation]\nMaxSerialPorts=4\n; kept as written\n"
                  "[IncomingMail]\nServer=old.example\nUser=old\nPassword=Old-secret-1\nCAFile=" +
                      server.certFile() + "\n");
  ASSERT_TRUE(LoadInstallation());
  gSystemSettings.ForwardType = 2;  // names no device: Save asks nothing
  ASSERT_TRUE(SaveSystemSettings());  // as stored: each Save reads the settings back from the file

  // One full round: open the window, switch forwarding on, type the account by keyboard, save and
  // let the window close. An ASSERT that fails in here leaves only the lambda; the checks after
  // the call still run.
  auto open = [&](int port, const char* security, const char* password) {
    // Alt+A toggles the box, so each round has to start from off. Without this the second round
    // would open with forwarding on, as the first one saved it, and the key would switch it off.
    gSystemSettings.EmailActive = false;
    ZT_GEN_EmailPaging* w = Open();
    auto* pw = Child<QLineEdit>(w, "txtMailPassword");
    EXPECT_EQ(pw->echoMode(), QLineEdit::Password);
    // The word search catches the old password in the first round, the comparison the server's
    // password in the second.
    for (QLineEdit* box : w->findChildren<QLineEdit*>())
      EXPECT_FALSE(box->text().contains("secret") || box->text() == QString::fromStdString(server.password()))
          << box->objectName().toStdString();
    EXPECT_FALSE(Child<QWidget>(w, "fraMailbox")->isEnabled());
    QTest::keyClick(w, Qt::Key_A, Qt::AltModifier);  // activate forwarding
    EXPECT_TRUE(Child<QWidget>(w, "fraMailbox")->isEnabled());
    // By keyboard: each access key leads to its box.
    struct Entry {
      Qt::Key key;
      const char* box;
      std::string text;
    } entries[] = {{Qt::Key_R, "txtMailServer", "127.0.0.1"},
                   {Qt::Key_O, "txtMailPort", std::to_string(port)},
                   {Qt::Key_U, "txtMailUser", server.user()},
                   {Qt::Key_W, "txtMailPassword", password},
                   {Qt::Key_L, "txtMailFolder", "INBOX"}};
    for (const auto& e : entries) {
      QTest::keyClick(w, e.key, Qt::AltModifier);
      QWidget* focus = QApplication::focusWidget();
      // Also makes the cast below valid: the focused widget is known to be this line edit.
      ASSERT_EQ(focus, Child<QLineEdit>(w, e.box)) << e.box;
      // Empties the box before typing, so a filled-in value is replaced and not added to. With an
      // empty password nothing is typed and the box stays blank.
      static_cast<QLineEdit*>(focus)->selectAll();
      QTest::keyClick(focus, Qt::Key_Delete);
      QTest::keyClicks(focus, QString::fromStdString(e.text));
    }
    QTest::keyClick(w, Qt::Key_T, Qt::AltModifier);
    auto* security_box = Child<QComboBox>(w, "cmbMailSecurity");
    EXPECT_EQ(QApplication::focusWidget(), security_box);
    security_box->setCurrentIndex(security_box->findText(security));
    QPointer<ZT_GEN_EmailPaging> guard(w);
    QTest::keyClick(w, Qt::Key_S, Qt::AltModifier);
    FlushDeletes();
    EXPECT_TRUE(guard.isNull() || !guard->isVisible());
    // Given up before the next Open() assigns a new window, which would otherwise delete this one
    // a second time.
    window.release();
    if (guard) delete guard.data();
  };
  // Loads the account from the file again, so the login uses what Save wrote and not what is still
  // in memory.
  auto logsIn = [&](platform::ImapTls tls) {
    ASSERT_TRUE(LoadInstallation());  // as the next start reads it
    platform::ImapSettings s = ToImapSettings(gIncomingMailSettings);
    EXPECT_EQ(s.tls, tls);
    platform::ImapSession session;
    EXPECT_TRUE(session.Open(s)) << session.error().description;
  };

  open(server.port(), "STARTTLS", server.password().c_str());
  IniFile ini = IniFile::Load(InstallationFilePath());
  EXPECT_EQ(ini.get("IncomingMail", "Server"), "127.0.0.1");
  EXPECT_EQ(ini.get("IncomingMail", "Port"), std::to_string(server.port()));
  // The file holds its own spelling of the mode, not the text of the list entry.
  EXPECT_EQ(ini.get("IncomingMail", "TLSMode"), "starttls");
  EXPECT_EQ(ini.get("IncomingMail", "User"), server.user());
  EXPECT_EQ(ini.get("IncomingMail", "Password"), server.password());
  EXPECT_EQ(ini.get("IncomingMail", "Mailbox"), "INBOX");
  EXPECT_EQ(ini.get("IncomingMail", "CAFile"), server.certFile());  // not in the window, kept
  EXPECT_EQ(ini.get("Installation", "MaxSerialPorts"), "4");
  EXPECT_NE(ini.text().find("; kept as written"), std::string::npos);
  logsIn(platform::ImapTls::StartTls);

  // TLS from the first byte, the password box left blank: the stored one stays.
  open(server.tlsPort(), "SSL/TLS", "");
  EXPECT_EQ(IniFile::Load(InstallationFilePath()).get("IncomingMail", "Password"), server.password());
  // Logging in again proves that the blank box kept a password that works, now over the other port
  // and mode.
  logsIn(platform::ImapTls::Tls);

  // The password must not have reached the program's log during either round.
  std::string logged = test::ReadText(programDir.file(gAppName + ".log"));
  EXPECT_EQ(logged.find(server.password()), std::string::npos);
}

// Opens the window three times from the same main window and closes it in a different way each
// time: Esc, the Cancel button and the window's own close.
TEST_F(EmailPagingFormTest, OpenedFromTheMenuAndTheMainWindowComesBackHoweverItCloses) {
  gIsMasterServer = gMasterConfigured = true;
  gSystemSettings.Folder = data.path();
  gSystemSettings.ShowHelpMessage = false;
  ASSERT_TRUE(SaveSystemSettings());
  ASSERT_TRUE(LoadSystemSettings());
  gAdminLoggedIn = true;
  ZT_MainForm form;
  form.setEndProgram([] {});
  // Connects the setup commands to their windows, so it has to come before RunCommand.
  RegisterSetupWindows(&form);
  form.Load();
  ASSERT_TRUE(form.commandAction(Command::EmailForwarding)->isEnabled());
  for (int how = 0; how < 3; ++how) {
    SCOPED_TRACE(how);
    form.RunCommand(Command::EmailForwarding);
    // The window is found as a child of the main form. Each round must therefore end with it
    // deleted, not just hidden, or the next search could return the old one; that is why the guard
    // has to be null here.
    auto* w = form.findChild<ZT_GEN_EmailPaging*>();
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->isVisible());
    // The main window is held while the e-mail window is open and has to be free again after each
    // way of closing.
    EXPECT_TRUE(WindowHeld(&form));
    QPointer<ZT_GEN_EmailPaging> guard(w);
    if (how == 0) QTest::keyClick(Child<QLineEdit>(w, "txtUserInfo"), Qt::Key_Escape);
    if (how == 1) Child<QPushButton>(w, "cmdCancel")->click();
    if (how == 2) w->close();
    FlushDeletes();
    EXPECT_TRUE(guard.isNull());
    EXPECT_FALSE(WindowHeld(&form));
  }
  // Any of these timers that the main form set going must not tick on into later tests, after the
  // form is gone.
  for (auto stop : {StopTickTimer, StopPortTimer, StopQueueTimer, StopScheduleTimer, StopNetworkAlertTimer,
                    StopSupervisionTimer})
    stop();
}

// The number boxes take digits only, however they are pasted: letters,
// signs or a point are refused whole, with a beep; more digits than the box
// holds are cut at its length, with a beep; and leaving the box then
// corrects what it holds (the corrections failed on pasted letters, and the
// program ended).
TEST_F(EmailPagingFormTest, NumberBoxesTakeOnlyDigitsHoweverTheyArePasted) {
  // Forwarding on and the type that names a device: together they enable all the boxes pasted into
  // below, as a disabled one could not take the focus.
  gSystemSettings.EmailActive = true;
  gSystemSettings.ForwardType = 1;
  gSystemSettings.EmailDeviceID = 0;
  gSystemSettings.EmailInterval = 7;
  ZT_GEN_EmailPaging* w = Open();
  struct Case {
    const char* box;
    QString put, shown, left;  // the box after the paste, and once left by Tab
    bool cut = false;           // cut at the box's length
  };
  // "1.5" is refused as a whole, not read as 15 or 1. "12345" is cut to the four digits of the
  // device box, while "99999" fits the port box without a beep and is lowered to 65535 only on
  // leaving. An empty interval becomes 001, but an empty device or port stays empty.
  const Case cases[] = {
      {"txtDeviceNo", "abc", "", ""},
      {"txtDeviceNo", "12ab", "", ""},
      {"txtDeviceNo", "12345", "1234", "1234", true},
      {"txtDeviceNo", "12", "12", "0012"},
      {"txtEmailCheckInterval", "abc", "", "001"},
      {"txtEmailCheckInterval", "1.5", "", "001"},
      {"txtEmailCheckInterval", "500", "500", "120"},
      {"txtMailPort", "993x", "", ""},
      {"txtMailPort", "-1", "", ""},
      {"txtMailPort", "99999", "99999", "65535"},
  };
  for (test::PasteWay way : test::kPasteWays) {
    for (const Case& c : cases) {
      SCOPED_TRACE(QString("%1: \"%2\" by %3").arg(c.box, c.put, test::PasteWayName(way)).toStdString());
      auto* box = Child<QLineEdit>(w, c.box);
      box->setFocus();
      // One window serves every case and every way of pasting, so what the last case left in the
      // box has to go first.
      box->setText(QString());
      // The counter keeps running across the cases, so only the difference counts.
      const int beeps = sim.beeps;
      test::PasteText(box, c.put, way);
      EXPECT_EQ(box->text(), c.shown);
      QCoreApplication::processEvents();
      // One beep when the text is refused or cut, none when it is taken whole, even if leaving the
      // box corrects it later: 500 goes in silently and then becomes 120.
      EXPECT_EQ(sim.beeps - beeps, c.shown.isEmpty() || c.cut ? 1 : 0);
      QTest::keyClick(box, Qt::Key_Tab);
      EXPECT_FALSE(box->hasFocus());
      EXPECT_EQ(box->text(), c.left);
    }
  }
}

}  // namespace
}  // namespace orv
