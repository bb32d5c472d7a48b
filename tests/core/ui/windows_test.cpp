// The login, About and wait windows and the help page.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "core/globals.h"
#include "core/message.h"
#include "core/registry.h"
#include "core/startup.h"
#include "core/ui/about.h"
#include "core/ui/form_helpers.h"
#include "core/ui/help.h"
#include "core/ui/loading_message.h"
#include "core/ui/login.h"
#include "support/test_support.h"

namespace orv {
namespace {

class LoginTest : public test::RuntimeTest {
 protected:
  void SetUp() override {
    test::RuntimeTest::SetUp();
    // The login cases compare against this password; if it cannot be stored, the fatal failure
    // here keeps the test body from running.
    ASSERT_TRUE(SetAdminPassword("Secret"));
  }
};

TEST_F(LoginTest, RightPasswordWithEnterLogsIn) {
  ZT_SYS_Login login;
  EXPECT_EQ(login.windowTitle(), "Orvanta -  Admin Login");
  login.show();
  // Blanks at both ends and the letter case do not count: these nine characters fit the box's
  // limit of ten and still match "Secret".
  QTest::keyClicks(login.passwordBox(), "  sECRET ");
  QTest::keyClick(login.passwordBox(), Qt::Key_Return);
  EXPECT_TRUE(gAdminLoggedIn);
  EXPECT_EQ(login.result(), QDialog::Accepted);
  EXPECT_FALSE(login.isVisible());
  EXPECT_TRUE(sim.messages.empty());
}

TEST_F(LoginTest, WrongPasswordIsRefusedAndTheBoxEmptied) {
  gAdminLoggedIn = true;  // a failed attempt logs the administrator out
  ZT_SYS_Login login;
  login.show();
  QTest::keyClicks(login.passwordBox(), "Secre");
  login.findChild<QAction*>("cmdOk")->trigger();
  EXPECT_FALSE(gAdminLoggedIn);
  EXPECT_TRUE(login.isVisible());
  EXPECT_EQ(login.passwordBox()->text(), "");
  ASSERT_EQ(sim.messages.size(), 1u);
  EXPECT_EQ(sim.messages[0].prompt, "Invalid password. Please enter password.");
  EXPECT_EQ(sim.messages[0].buttons, 0);
  EXPECT_EQ(sim.messages[0].defaultButton, 1);
  EXPECT_EQ(sim.messages[0].icon, kIconCritical);

  // Cancel (Escape) after the failure closes with the administrator still out.
  QTest::keyClick(login.passwordBox(), Qt::Key_Escape);
  EXPECT_FALSE(login.isVisible());
  EXPECT_EQ(login.result(), QDialog::Rejected);
  EXPECT_FALSE(gAdminLoggedIn);
}

TEST_F(LoginTest, PasswordBoxTakesTenCharactersHidden) {
  ZT_SYS_Login login;
  login.show();
  // Fourteen characters are typed; the box keeps the first ten and drops the last 1234.
  QTest::keyClicks(login.passwordBox(), "12345678901234");
  EXPECT_EQ(login.passwordBox()->text(), "1234567890");
  EXPECT_EQ(login.passwordBox()->echoMode(), QLineEdit::Password);
}

// The tests set the encoder provider; the fixture takes it away again.
class AboutTest : public test::SharedStateTest {};

TEST_F(AboutTest, VersionAndEncoderLines) {
  // The minor number and the revision are padded to two digits, and a revision of 0 is left out
  // together with its dot.
  EXPECT_EQ(AboutVersionText(2, 5, 3), "Version 2.05.03");
  EXPECT_EQ(AboutVersionText(2, 5, 0), "Version 2.05");
  EXPECT_EQ(FormatTwoDecimals(2.5), "2.50");
  EXPECT_EQ(FormatTwoDecimals(0), ".00");
  EXPECT_EQ(FormatTwoDecimals(12.345), "12.35");
  // Without encoder data both lines still stand, the serial number blank, and each ends in a
  // carriage return and line feed.
  EXPECT_EQ(AboutSystemInfoText(std::nullopt),
            "Master Encoder Model: Not Connected / Unknown\r\nMaster Encoder Serial Number: \r\n");
  EXPECT_EQ(AboutSystemInfoText(MasterEncoderInfo{"LTX-500", 2.5, "00417"}),
            "Master Encoder Model: LTX-500  (Version: 2.50)\r\nMaster Encoder Serial Number: 00417\r\n");
  // A port whose encoder gave no model still shows its serial number.
  EXPECT_EQ(AboutSystemInfoText(MasterEncoderInfo{"   ", 1, "123"}),
            "Master Encoder Model: Not Connected / Unknown\r\nMaster Encoder Serial Number: 123\r\n");
}

TEST_F(AboutTest, WindowShowsTitleVersionAndEnablesItsOwnerOnClose) {
  QWidget owner;
  owner.show();
  SetMasterEncoderProvider({});
  auto* about = new ZT_SYS_About(&owner);
  OpenOwnedWindow(about, &owner);
  EXPECT_FALSE(owner.isEnabled());
  EXPECT_EQ(about->windowTitle(), "About Orvanta Server");
  EXPECT_EQ(about->aboutText(), "Orvanta Server \nVersion 1.00");
  // The window's text has plain line feeds and no line break at the end, unlike what
  // AboutSystemInfoText returns for the same data.
  EXPECT_EQ(about->systemInfoText(),
            "Master Encoder Model: Not Connected / Unknown\nMaster Encoder Serial Number: ");
  EXPECT_TRUE(about->isEnabled());
  // The window is deleted once it closes, so about must not be used after the click; the QPointer
  // turns null and shows the deletion.
  QPointer<ZT_SYS_About> watch(about);
  QTest::mouseClick(about->findChild<QPushButton*>("cmdOk"), Qt::LeftButton);
  // Qt holds a deferred deletion until an event loop handles it; none runs here, so the test
  // delivers those events itself.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(watch.isNull());
  EXPECT_TRUE(owner.isEnabled());

  // A second window on the same owner shows the new provider's data, and that Escape closes and
  // deletes it just as the button does.
  SetMasterEncoderProvider([] { return std::optional<MasterEncoderInfo>(MasterEncoderInfo{"LTX-500", 2.5, "00417"}); });
  about = new ZT_SYS_About(&owner);
  OpenOwnedWindow(about, &owner);
  EXPECT_EQ(about->systemInfoText(),
            "Master Encoder Model: LTX-500  (Version: 2.50)\nMaster Encoder Serial Number: 00417");
  watch = about;
  QTest::keyClick(about, Qt::Key_Escape);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(watch.isNull());
  EXPECT_TRUE(owner.isEnabled());
}

// The wait window is a single shared one reached through LoadMessageWindow, so the steps here
// build on each other and the window must be unloaded before the test ends. The first
// ShowLoadMessage sets text and size; UpdateLoadMessage is the way to change the text while the
// window stands.
TEST(WaitWindowTest, FirstTextStaysAndTheCursorIsResetOnClose) {
  ShowLoadMessage("Creating Lines configuration file. Please wait...");
  ZT_SYS_LoadingMessage* w = LoadMessageWindow();
  ASSERT_NE(w, nullptr);
  EXPECT_TRUE(w->isVisible());
  EXPECT_EQ(w->windowTitle(), "Orvanta");
  EXPECT_EQ(w->size(), QSize(TwipsToPixels(5160), TwipsToPixels(585)));
  ASSERT_NE(QApplication::overrideCursor(), nullptr);
  EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
  // While the window stands, a second call changes neither text nor size: the 9000 by 900 twips
  // asked for here are ignored.
  ShowLoadMessage("Second", 9000, 900);
  EXPECT_EQ(LoadMessageWindow(), w);
  EXPECT_EQ(w->text(), "Creating Lines configuration file. Please wait...");
  EXPECT_EQ(w->size(), QSize(TwipsToPixels(5160), TwipsToPixels(585)));
  // A wait that says what it waits for now takes the new text, and the
  // window grows to hold its lines.
  const QString waiting = "Closing connections. Please wait...\r\nWaiting for the work under way to stop:\r\n"
                          "Rebuild Reports Archive: Updating monthly archives: file 1,234 of 20,002 (6%)";
  UpdateLoadMessage(waiting);
  EXPECT_EQ(LoadMessageWindow(), w);
  EXPECT_EQ(w->text(), waiting);
  EXPECT_EQ(w->width(), TwipsToPixels(5160));
  EXPECT_GT(w->height(), TwipsToPixels(585));
  auto* label = w->findChild<QLabel*>("lblMessage");
  ASSERT_NE(label, nullptr);
  // heightForWidth is the height the text needs at the label's present width; a lower label would
  // cut off the last lines.
  EXPECT_GE(label->height(), label->heightForWidth(label->width()));

  ShowHourglass();  // the caller's own wait cursor
  // Qt keeps override cursors on a stack, so a null override cursor afterwards means that closing
  // took off the window's cursor and the caller's as well.
  UnloadLoadMessage();
  EXPECT_EQ(LoadMessageWindow(), nullptr);
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);

  // With no window standing, an update is dropped and opens none.
  UpdateLoadMessage("None stands");
  EXPECT_EQ(LoadMessageWindow(), nullptr);

  // The size ignored above takes effect here because the earlier window is gone.
  ShowLoadMessage("Wide", 9000, 900);
  EXPECT_EQ(LoadMessageWindow()->size(), QSize(TwipsToPixels(9000), TwipsToPixels(900)));
  UnloadLoadMessage();
}

class HelpTest : public test::RuntimeTest {
 protected:
  void SetUp() override {
    test::RuntimeTest::SetUp();
    // The address is kept for the test instead of reaching a help viewer, and true reports the
    // page as opened.
    SetHelpOpener([this](const QUrl& url) {
      opened.push_back(url);
      return true;
    });
  }
  std::vector<QUrl> opened;
};

TEST_F(HelpTest, OpensTheHelpFileAtTheTopic) {
  // The topic number goes into both the page name and the anchor: 1170 gives 1170.html and
  // topic1170.
  ShowHelpTopic(kLoginHelpTopic);
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].scheme(), "qthelp");
  EXPECT_EQ(opened[0].path(), "/doc/1170.html");
  EXPECT_EQ(opened[0].fragment(), "topic1170");
  EXPECT_TRUE(sim.messages.empty());
  // Help Topics (topic 0) is the overview; a number without a topic opens it
  // as well, and the log names the number.
  ShowHelpTopic(0);
  ShowHelpTopic(999999);
  ASSERT_EQ(opened.size(), 3u);
  EXPECT_EQ(opened[1].path(), "/doc/overview.html");
  EXPECT_EQ(opened[2].path(), "/doc/overview.html");
  EXPECT_NE(test::ReadText(programDir.file(gAppName + ".log")).find("no topic 999999"), std::string::npos);
}

TEST_F(HelpTest, MissingHelpFileIsReported) {
  gHelpFile = programDir.file("Orvanta.hlp");  // the program folder holds no help
  ShowHelpTopic(5);
  // A missing file is noticed before the opener is called, so no address arrives and the one
  // message names the file.
  EXPECT_TRUE(opened.empty());
  ASSERT_EQ(sim.messages.size(), 1u);
  EXPECT_NE(sim.messages[0].prompt.find("Orvanta.hlp"), std::string::npos);
  EXPECT_NE(sim.messages[0].prompt.find("was not found"), std::string::npos);
}

}  // namespace
}  // namespace orv
