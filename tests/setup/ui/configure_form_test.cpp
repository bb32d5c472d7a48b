// The Configure dialog: its fill, keys, rules and pickers, and a
// first configuration through the main window.
#include "setup/ui/configure_form.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>
#include <QToolBar>
#include <filesystem>
#include <set>

#include "app/hanging_share.h"
#include "console/menus.h"
#include "console/ui/main_form.h"
#include "core/globals.h"
#include "core/message.h"
#include "core/registry.h"
#include "core/settings.h"
#include "core/timers.h"
#include "core/folder_probe.h"
#include "core/windows1252.h"
#include "queue/page_owner.h"
#include "queue/standby_markers.h"
#include "core/ui/box_text.h"
#include "core/ui/help.h"
#include "core/ui/login.h"
#include "records/device.h"
#include "core/installation.h"
#include "core/ui/form_helpers.h"
#include "setup/ui/serial_port_list_window.h"
#include "setup/ui/setup_commands.h"
#include "support/busy_machine.h"
#include "support/test_support.h"
#include "support/widget_finders.h"

namespace orv {
namespace {

using test::Child;
using test::FlushDeletes;

namespace fs = std::filesystem;

ZT_GEN_Configure* OpenDialog() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* d = qobject_cast<ZT_GEN_Configure*>(w); d && d->isVisible()) return d;
  return nullptr;
}

class ConfigureFormTest : public test::RuntimeTest {
 protected:
  void SetUp() override {
    RuntimeTest::SetUp();
    ASSERT_TRUE(LoadSystemSettings());
    SetHelpOpener([this](const QUrl& url) {
      help.push_back(url);
      return true;
    });
    configurePickers().color = [this](QWidget*, const QColor& start, const QString& title) {
      pickerTitles.push_back(title);
      pickerStart = start;
      return nextColor;
    };
    configurePickers().folder = [this](QWidget*, const QString& title) {
      pickerTitles.push_back(title);
      return nextFolder;
    };
  }
  void TearDown() override {
    dialog.reset();
    form.reset();
    for (auto stop : {StopTickTimer, StopPortTimer, StopQueueTimer, StopScheduleTimer, StopNetworkAlertTimer,
                      StopSupervisionTimer})
      stop();
    FlushDeletes();
    RuntimeTest::TearDown();
  }
  // This server a master whose data folder "data" is local (and whose
  // secondary folder is secondary, when given), saved and learned: answers
  // the data folder.
  std::string MasterWithLocalDataFolder(const std::string& secondary = {}) {
    const std::string data = root.file("data");
    for (const char* sub : {"", "/MsgQueue"}) fs::create_directories(data + sub);
    test::WriteText(data + "/Devices.DBS", "");
    gIsMasterServer = gMasterConfigured = true;
    gDatabasePath = data;
    if (!secondary.empty()) gSecondaryPath = secondary;
    gSystemSettings.Master = true;
    gSystemSettings.Folder = data;
    EXPECT_TRUE(SaveSystemSettings());
    pageowner::LearnPairFolders();
    return data;
  }
  ZT_GEN_Configure* Dialog() {
    ConfigureContext ctx;
    ctx.startDevices = [](bool) { return true; };
    dialog = std::make_unique<ZT_GEN_Configure>(nullptr, ctx);
    dialog->show();
    EXPECT_TRUE(test::ActivateByUser(dialog.get()));
    return dialog.get();
  }

  std::unique_ptr<ZT_GEN_Configure> dialog;
  std::unique_ptr<ZT_MainForm> form;
  std::vector<QUrl> help;
  std::vector<QString> pickerTitles;
  QColor pickerStart, nextColor;
  QString nextFolder;
  test::TempDir root;
};

TEST_F(ConfigureFormTest, FirstConfigurationThroughTheMainWindow) {
  // An empty program folder: the server starts unconfigured.
  gIsMasterServer = gMasterConfigured = true;
  form = std::make_unique<ZT_MainForm>();
  form->setEndProgram([] {});
  RegisterSetupWindows(form.get());
  RegisterSerialPortWindows(form.get());
  form->Load();
  ASSERT_FALSE(gDatabaseExists);
  ASSERT_TRUE(form->commandAction(Command::Configure)->isEnabled());
  EXPECT_FALSE(form->commandAction(Command::SystemConfiguration)->isEnabled());

  sim.messages.clear();
  form->RunCommand(Command::Configure);
  ASSERT_EQ(sim.messages.size(), 1u);
  EXPECT_EQ(sim.messages[0].prompt, "Please note: All messaging activity is postponed until Configure screen is closed.");
  EXPECT_TRUE(ConfigureOpen());  // paused
  ZT_GEN_Configure* d = OpenDialog();
  ASSERT_NE(d, nullptr);
  EXPECT_TRUE(test::ActivateByUser(d));
  EXPECT_TRUE(WindowHeld(form.get()));
  EXPECT_TRUE(d->isEnabled());
  EXPECT_EQ(d->windowTitle(), "Configure");
  auto* path = Child<QLineEdit>(d, "txtPath");
  EXPECT_EQ(path->text().toStdString(), gProgramFolder);
  auto* queue = Child<QCheckBox>(d, "chkCheckQueue");
  EXPECT_TRUE(queue->isChecked());
  EXPECT_FALSE(queue->isEnabled());
  EXPECT_FALSE(Child<QCheckBox>(d, "chkMasterSystem")->isEnabled());

  std::string data = root.file("data");
  path->setText(QString::fromStdString(data));
  sim.replies = {kMsgYes};
  QPointer<ZT_GEN_Configure> guard(d);
  QTest::keyClick(d, Qt::Key_S, Qt::AltModifier);
  FlushDeletes();
  EXPECT_TRUE(guard.isNull());
  EXPECT_FALSE(WindowHeld(form.get()));
  EXPECT_TRUE(gDatabaseExists);
  EXPECT_TRUE(QueueCheckEnabled());  // the configured master serves once the window closed
  EXPECT_EQ(fs::file_size(data + "/Devices.DBS"), 9999u * DeviceRecord::kSize);
  EXPECT_TRUE(fs::is_directory(data + "/MsgQueue/PABXOut"));
  EXPECT_TRUE(form->windowTitle().endsWith(" (Master - Active)"));
  // The menus follow the new configuration at once.
  EXPECT_TRUE(form->commandAction(Command::SystemConfiguration)->isEnabled());
  EXPECT_TRUE(form->commandAction(Command::LineSettings)->isEnabled());
  EXPECT_FALSE(form->commandAction(Command::MeetMeLineSettings)->isVisible());
  EXPECT_TRUE(CommandAvailable(Command::MeetMeLineSettings));
  form->RunCommand(Command::LineSettings);
  QWidget* lines = nullptr;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->objectName() == "ZT_GEN_SetupPABX" && w->isVisible()) lines = w;
  ASSERT_NE(lines, nullptr);
  EXPECT_TRUE(WindowHeld(form.get()));
  EXPECT_EQ(fs::file_size(data + "/System/CfgPABX.DBS"), 8u * 100);
  lines->close();
  FlushDeletes();
  EXPECT_FALSE(WindowHeld(form.get()));
  // Then Serial Port Settings: the port file is created in the new folder.
  EXPECT_TRUE(form->commandAction(Command::SerialPortSettings)->isEnabled());
  form->RunCommand(Command::SerialPortSettings);
  auto* ports = form->findChild<ZT_GEN_SetupCOM*>();
  ASSERT_NE(ports, nullptr);
  EXPECT_TRUE(ports->isVisible());
  EXPECT_TRUE(WindowHeld(form.get()));
  EXPECT_EQ(ports->list()->topLevelItemCount(), gMaxSerialPorts);
  EXPECT_EQ(fs::file_size(data + "/System/CfgCOM.DBS"), size_t(gMaxSerialPorts) * 100);
  ports->close();
  FlushDeletes();
  EXPECT_FALSE(WindowHeld(form.get()));
  gSystemSettings = SystemSettings{};
  ASSERT_TRUE(LoadSystemSettings());
  EXPECT_EQ(gSystemSettings.Folder, data);
}

TEST_F(ConfigureFormTest, ThePasswordIsNeverShownAndAnEmptiedBoxRemovesItOnceConfirmed) {
  ASSERT_TRUE(SetAdminPassword("Secret1"));
  ZT_GEN_Configure* d = Dialog();
  auto* box = Child<QLineEdit>(d, "txtPassword");
  EXPECT_EQ(box->echoMode(), QLineEdit::Password);
  EXPECT_FALSE(box->text().isEmpty());
  EXPECT_FALSE(box->text().contains("Secret1"));
  // Left alone, Save keeps the stored password.
  d->Save();
  EXPECT_TRUE(sim.messages.empty()) << sim.messages[0].prompt;
  EXPECT_FALSE(d->isVisible());
  EXPECT_TRUE(CheckAdminPassword("secret1"));
  EXPECT_FALSE(CheckAdminPassword(""));

  // Emptied: a question, whose No keeps the dialog, the box and the password.
  d = Dialog();
  box = Child<QLineEdit>(d, "txtPassword");
  d->tabs()->setCurrentIndex(kTabAdministration);
  box->setFocus();
  QTest::keyClick(box, Qt::Key_Backspace);
  EXPECT_EQ(box->text(), "");
  sim.replies = {kMsgNo};
  d->Save();
  ASSERT_EQ(sim.messages.size(), 1u);
  EXPECT_EQ(sim.messages[0].prompt, RemovePasswordQuestion());
  EXPECT_EQ(sim.messages[0].buttons, 4);
  EXPECT_EQ(sim.messages[0].defaultButton, kMsgNo);
  EXPECT_EQ(sim.messages[0].icon, kIconQuestion);
  EXPECT_TRUE(d->isVisible());
  EXPECT_EQ(d->tabs()->currentIndex(), kTabAdministration);
  EXPECT_TRUE(box->hasFocus());
  EXPECT_TRUE(AdminPasswordIsSet());
  // Yes removes it, and the next start asks for no login.
  sim.replies = {kMsgYes};
  d->Save();
  EXPECT_FALSE(d->isVisible());
  EXPECT_FALSE(AdminPasswordIsSet());
  gAdminPasswordHash = "stale";
  ASSERT_TRUE(LoadSystemSettings());
  EXPECT_FALSE(AdminPasswordIsSet());
  EXPECT_TRUE(CheckAdminPassword(""));

  // Typing into the box starts a new password from an empty box.
  ASSERT_TRUE(SetAdminPassword("Secret1"));
  sim.messages.clear();
  d = Dialog();
  box = Child<QLineEdit>(d, "txtPassword");
  box->setFocus();
  QTest::keyClicks(box, "new7");
  EXPECT_EQ(box->text(), "new7");
  d->Save();
  EXPECT_TRUE(sim.messages.empty());
  EXPECT_TRUE(CheckAdminPassword("NEW7"));
  EXPECT_FALSE(CheckAdminPassword("Secret1"));
}

TEST_F(ConfigureFormTest, TheCloseBoxAndEscActAsCancel) {
  gIsMasterServer = true;
  gDatabaseExists = true;
  ZT_GEN_Configure* d = Dialog();
  EXPECT_FALSE(QueueCheckEnabled());
  d->close();
  EXPECT_TRUE(QueueCheckEnabled());

  d = Dialog();
  EXPECT_FALSE(QueueCheckEnabled());
  QTest::keyClick(Child<QLineEdit>(d, "txtEmail"), Qt::Key_Escape);
  EXPECT_TRUE(QueueCheckEnabled());
  EXPECT_FALSE(d->isVisible());
}

TEST_F(ConfigureFormTest, FillShowsStoredValuesAndTheBoxesCorrectThemselves) {
  gSystemSettings.NetworkAlertMonitoringTime = 1000;
  gSystemSettings.AutoSwitchTime = 10;
  gSystemSettings.SupervisionDays = 65;
  gSystemSettings.TTSVoiceSpeed = 11;
  gSystemSettings.Master = false;
  SaveSystemSettings();
  gDatabaseExists = true;
  ZT_GEN_Configure* d = Dialog();

  auto* net = Child<NumericBox>(d, "txtNetworkAlert");
  auto* netUp = Child<UpDown>(d, "updNetworkAlert");
  EXPECT_EQ(net->text(), "1000");
  EXPECT_EQ(netUp->value(), 5);
  net->setFocus();
  Child<QLineEdit>(d, "txtPath")->setFocus();
  EXPECT_EQ(net->text(), "999");

  auto* autoSwitch = Child<NumericBox>(d, "txtAutoSwitchTime");
  EXPECT_EQ(Child<UpDown>(d, "updAutoSwitchTime")->value(), 10);
  Child<UpDown>(d, "updAutoSwitchTime")->stepUp();
  EXPECT_EQ(autoSwitch->text(), "11");

  EXPECT_TRUE(Child<QCheckBox>(d, "chkWeekday0")->isChecked());
  EXPECT_TRUE(Child<QCheckBox>(d, "chkWeekday6")->isChecked());
  EXPECT_FALSE(Child<QCheckBox>(d, "chkWeekday1")->isChecked());
  // A speed past the list shows as stored, marked, and is kept.
  EXPECT_EQ(Child<QComboBox>(d, "cmbTTSVoiceSpeed")->currentData().toInt(), 11);
  EXPECT_EQ(Child<QComboBox>(d, "cmbTTSVoiceSpeed")->currentText(), QString("11") + kNotAvailableHere);
  EXPECT_FALSE(Child<QCheckBox>(d, "chkMasterSystem")->isChecked());
  EXPECT_TRUE(Child<QCheckBox>(d, "chkCheckQueue")->isChecked());
  EXPECT_FALSE(Child<QCheckBox>(d, "chkCheckQueue")->isEnabled());

  // Typing: digits only, up to the box width, corrected on leaving.
  d->tabs()->setCurrentIndex(kTabLineSettings);
  auto* rings = Child<NumericBox>(d, "txtDialoutTimeout");
  rings->setFocus();
  QTest::keyClicks(rings, "7x");
  EXPECT_EQ(rings->text(), "7");
  QTest::keyClick(rings, Qt::Key_Return);  // Enter moves on like Tab
  EXPECT_FALSE(rings->hasFocus());
  EXPECT_EQ(rings->text(), "07");
  rings->setFocus();
  QTest::keyClicks(rings, "256");
  EXPECT_EQ(rings->text(), "25");
  // Save corrects the box that still has the focus before it reads it.
  d->tabs()->setCurrentIndex(kTabAdministration);
  auto* pager = Child<NumericBox>(d, "txtPagerNo");
  pager->setFocus();
  QTest::keyClicks(pager, "12");
  if (auto* box = qobject_cast<NumericBox*>(d->focusWidget())) box->correct();
  EXPECT_EQ(d->values().adminDevice, "0012");
  EXPECT_EQ(d->values().dialoutRings, "20");
}

// A "Minutes" unit stands right after its box, on its row, however wide the
// column the box stands in.
TEST_F(ConfigureFormTest, EachMinutesUnitStandsBesideItsBox) {
  ZT_GEN_Configure* d = Dialog();
  const struct {
    int tab;
    const char* box;
    const char* unit;
  } units[] = {{kTabSecondaryServer, "txtAutoSwitchTime", "lblAutoSwitchMinutes"},
               {kTabMessages, "txtCallSignTime", "lblCallSignMinutes"},
               {kTabAdministration, "txtNoActivityTime", "lblNoActivityMinutes"}};
  for (const auto& u : units) {
    d->tabs()->setCurrentIndex(u.tab);
    QApplication::processEvents();
    auto* box = Child<QLineEdit>(d, u.box);
    auto* unit = Child<QLabel>(d, u.unit);
    ASSERT_TRUE(box->isVisible() && unit->isVisible()) << u.unit;
    const QRect b(box->mapTo(d, QPoint(0, 0)), box->size());
    const QRect l(unit->mapTo(d, QPoint(0, 0)), unit->size());
    EXPECT_GE(l.left(), b.right()) << u.unit;
    EXPECT_LE(l.left() - b.right(), 12) << u.unit << " stands " << l.left() - b.right() << " px from its box";
    EXPECT_TRUE(l.top() <= b.center().y() && b.center().y() <= l.bottom()) << u.unit << " is not on its box's row";
  }
}

TEST_F(ConfigureFormTest, EnablingRulesAccessKeysAndHelp) {
  ZT_GEN_Configure* d = Dialog();
  d->tabs()->setCurrentIndex(kTabMessages);
  auto* callSign = Child<QCheckBox>(d, "chkCallSign");
  auto* file = Child<QLineEdit>(d, "txtCallSignFile");
  EXPECT_FALSE(file->isEnabled());
  callSign->setChecked(true);
  EXPECT_TRUE(file->isEnabled());
  EXPECT_TRUE(Child<QPushButton>(d, "cmdBrowseCallSignFile")->isEnabled());
  callSign->setChecked(false);
  EXPECT_FALSE(Child<NumericBox>(d, "txtCallSignPager")->isEnabled());
  EXPECT_FALSE(Child<QPushButton>(d, "cmdTTSVoiceSpeedPreview")->isEnabled());

  d->tabs()->setCurrentIndex(kTabAdministration);
  auto* message = Child<QLineEdit>(d, "txtNoActivityMessage");
  EXPECT_FALSE(message->isEnabled());
  EXPECT_EQ(Child<NumericBox>(d, "txtNoActivityTime")->text(), "0180");
  Child<QCheckBox>(d, "chkNoActivity")->setChecked(true);
  EXPECT_TRUE(message->isEnabled());
  // Alt+letter focuses a label's buddy.
  QTest::keyClick(d, Qt::Key_W, Qt::AltModifier);
  EXPECT_TRUE(Child<QLineEdit>(d, "txtPassword")->hasFocus());
  EXPECT_EQ(Child<QLineEdit>(d, "txtPassword")->echoMode(), QLineEdit::Password);

  // The tool bar shows its captions without access keys; F1 opens topic 102100.
  EXPECT_EQ(d->toolAction("cmdSave")->text(), "&Save     ");
  EXPECT_EQ(d->toolAction("cmdSave")->iconText(), "Save     ");
  EXPECT_EQ(d->toolAction("cmdHelp")->toolTip(), "Help and Instructions ");
  QTest::keyClick(message, Qt::Key_F1);
  ASSERT_EQ(help.size(), 1u);
  EXPECT_EQ(help[0].fragment(), "topic102100");
}

TEST_F(ConfigureFormTest, PickersConvertColoursAndFolders) {
  ZT_GEN_Configure* d = Dialog();
  d->tabs()->setCurrentIndex(kTabSystemSettings);
  nextColor = QColor(0x12, 0x34, 0x56);
  Child<QPushButton>(d, "cmdBackcolor")->click();
  EXPECT_EQ(pickerTitles.back(), "Select Background Color");
  EXPECT_EQ(pickerStart, QColor(143, 143, 143));
  EXPECT_EQ(d->values().backcolor, 0x563412);
  nextColor = QColor(0, 0, 0);  // black leaves the sample alone
  Child<QPushButton>(d, "cmdForecolor")->click();
  EXPECT_EQ(pickerTitles.back(), "Select Foreground Color");
  EXPECT_EQ(d->values().forecolor, 0xFFFFFF);

  d->tabs()->setCurrentIndex(kTabDatabaseLocation);
  nextFolder = "";
  Child<QPushButton>(d, "cmdBrowseRemotePath")->click();
  EXPECT_EQ(pickerTitles.back(), "Browse for Secondary Server Working Folder");
  EXPECT_EQ(Child<QLineEdit>(d, "txtPathRemote")->text(), "");
}

TEST_F(ConfigureFormTest, AFailedCheckKeepsTheDialogOpenOnItsTab) {
  ZT_GEN_Configure* d = Dialog();
  Child<QLineEdit>(d, "txtPath")->setText("  ");
  d->tabs()->setCurrentIndex(kTabDevices);
  QTest::keyClick(d, Qt::Key_S, Qt::AltModifier);
  ASSERT_EQ(sim.messages.size(), 1u);
  EXPECT_EQ(sim.messages[0].prompt, "Path is not valid. Please confirm database location.");
  EXPECT_TRUE(d->isVisible());
  EXPECT_EQ(d->tabs()->currentIndex(), kTabDatabaseLocation);
  EXPECT_TRUE(Child<QLineEdit>(d, "txtPath")->hasFocus());
  EXPECT_EQ(Child<QLineEdit>(d, "txtPath")->text(), "");
}

// A path is the file system's bytes: a folder typed with letters beyond
// ASCII that exists is served as the name Linux gave it (its UTF-8 bytes),
// never asked about or made again under another name; a path stored by
// Windows (Windows-1252 bytes) is kept byte for byte by a Save that leaves
// its box alone; a path longer in bytes than its setting holds is refused at
// Save, naming its box.
TEST_F(ConfigureFormTest, APathIsStoredAsTheFileSystemsBytes) {
  const std::string base = root.path();
  struct Case {
    const char* what;
    const char* box;  // the box typed into
    int tab;
    QString typed;
    std::string served;  // the data folder served afterwards ("" : refused)
    std::string refusal = {};
  };
  const QString longName = QString(130, QChar(0x00FC));  // 260 bytes of UTF-8
  const std::string longBytes = [] {
    std::string s;
    for (int i = 0; i < 130; ++i) s += "\xC3\xBC";
    return s;
  }();
  const Case cases[] = {
      {"a German folder", "txtPath", kTabDatabaseLocation, QString::fromStdString(base) + QString::fromUtf8("/Daten-B\u00FCro"),
       base + "/Daten-B\xC3\xBCro"},
      {"a Chinese folder", "txtPath", kTabDatabaseLocation, QString::fromStdString(base) + QString::fromUtf8("/\u8CC7\u6599"),
       base + "/\xE8\xB3\x87\xE6\x96\x99"},
      {"a data folder longer than the setting", "txtPath", kTabDatabaseLocation,
       QString::fromStdString(base) + "/" + longName, "",
       "The Database Path is too long to be stored: it takes " + std::to_string(base.size() + 1 + longBytes.size()) +
           " bytes, and the settings hold 250. Please choose a shorter path."},
      {"an audio file longer than the setting", "txtAudioAlertFile", kTabSystemSettings, "/" + longName, "",
       "The Audio Alert File is too long to be stored: it takes 261 bytes, and the settings hold 250. Please choose a "
       "shorter path."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (!c.served.empty()) fs::create_directory(c.served);
    const std::string before = gSystemSettings.Folder;
    sim.messages.clear();
    ZT_GEN_Configure* d = Dialog();
    d->tabs()->setCurrentIndex(c.tab);
    auto* box = Child<QLineEdit>(d, c.box);
    box->setFocus();
    QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
    test::TypeText(box, c.typed);
    ASSERT_EQ(box->text(), c.typed);
    d->tabs()->setCurrentIndex(kTabDevices);
    QTest::keyClick(d, Qt::Key_S, Qt::AltModifier);
    FlushDeletes();
    if (c.served.empty()) {
      ASSERT_EQ(sim.messages.size(), 1u);
      EXPECT_EQ(sim.messages[0].prompt, c.refusal);
      EXPECT_TRUE(d->isVisible());
      EXPECT_EQ(d->tabs()->currentIndex(), c.tab);
      EXPECT_TRUE(box->hasFocus());
      gSystemSettings = SystemSettings{};
      ASSERT_TRUE(LoadSystemSettings());
      EXPECT_EQ(gSystemSettings.Folder, before) << "nothing was written";
      continue;
    }
    for (const auto& m : sim.messages) EXPECT_EQ(m.prompt.find("does not exist"), std::string::npos) << m.prompt;
    EXPECT_FALSE(d->isVisible());
    EXPECT_EQ(gDatabasePath, c.served);
    EXPECT_TRUE(fs::is_regular_file(c.served + "/Devices.DBS"));
    gSystemSettings = SystemSettings{};
    ASSERT_TRUE(LoadSystemSettings());
    EXPECT_EQ(gSystemSettings.Folder, c.served);
  }
  // No folder of another name was made beside them.
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(base)) names.insert(e.path().filename().string());
  EXPECT_EQ(names, (std::set<std::string>{"Daten-B\xC3\xBCro", "\xE8\xB3\x87\xE6\x96\x99"}));
}

// A data folder a Windows installation stored (Windows-1252 bytes, no valid
// UTF-8) shows as its letters and is served on as stored by a Save that
// changed another box.
TEST_F(ConfigureFormTest, AWindows1252PathIsReadAndKeptAsBefore) {
  const std::string folder = root.path() + "/Daten-B\xFCro";
  fs::create_directory(folder);
  gSystemSettings.Folder = folder;
  gSystemSettings.AudioAlertFile = root.path() + "/Gong-\xE9t\xE9.wav";
  ASSERT_TRUE(SaveSystemSettings());
  test::WriteText(gSystemSettings.AudioAlertFile, "RIFF");
  ASSERT_TRUE(LoadSystemSettings());
  ASSERT_EQ(gDatabasePath, folder);
  ZT_GEN_Configure* d = Dialog();
  EXPECT_EQ(Child<QLineEdit>(d, "txtPath")->text(), QString::fromStdString(root.path()) + QString::fromUtf8("/Daten-B\u00FCro"));
  EXPECT_EQ(Child<QLineEdit>(d, "txtAudioAlertFile")->text(),
            QString::fromStdString(root.path()) + QString::fromUtf8("/Gong-\u00E9t\u00E9.wav"));
  d->tabs()->setCurrentIndex(kTabAdministration);
  auto* email = Child<QLineEdit>(d, "txtEmail");
  email->setFocus();
  test::TypeText(email, "admin@example.org");
  QTest::keyClick(d, Qt::Key_S, Qt::AltModifier);
  FlushDeletes();
  for (const auto& m : sim.messages) ADD_FAILURE() << m.prompt;
  EXPECT_FALSE(d->isVisible());
  EXPECT_EQ(gDatabasePath, folder);
  gSystemSettings = SystemSettings{};
  ASSERT_TRUE(LoadSystemSettings());
  EXPECT_EQ(gSystemSettings.Folder, folder);
  EXPECT_EQ(gSystemSettings.AudioAlertFile, root.path() + "/Gong-\xE9t\xE9.wav");
  EXPECT_EQ(gSystemSettings.AdminEmail, "admin@example.org");
  EXPECT_TRUE(fs::is_regular_file(folder + "/Devices.DBS"));
}

// The administrator password is stored and compared on exactly what was
// typed: a character the stored form cannot hold is refused in the
// Configure box and in the login box alike, never turned into another that
// would then log in; the note says so without showing what was typed.
TEST_F(ConfigureFormTest, ThePasswordIsStoredAndComparedAsTyped) {
  const QString han = QString::fromUtf8("\u6F22"), ji = QString::fromUtf8("\u5B57");
  ZT_GEN_Configure* d = Dialog();
  d->tabs()->setCurrentIndex(kTabAdministration);
  auto* box = Child<QLineEdit>(d, "txtPassword");
  box->setFocus();
  test::TypeText(box, "abc" + han);
  EXPECT_EQ(box->text(), "abc");
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        auto* note = box->findChild<QLabel*>("orvRefusalNote");
        return note && note->isVisible() && note->text() == NotStoredText(han, false);
      },
      5000));
  test::TypeText(box, QString::fromUtf8("\u00E9"));
  EXPECT_EQ(box->text(), QString::fromUtf8("abc\u00E9"));
  QTest::keyClick(d, Qt::Key_S, Qt::AltModifier);
  FlushDeletes();
  EXPECT_FALSE(d->isVisible());

  struct Login {
    QString typed;
    QString shown;  // what the box holds
    bool in;
  };
  const Login logins[] = {
      {QString::fromUtf8("abc\u00E9"), QString::fromUtf8("abc\u00E9"), true},
      {QString::fromUtf8("ABC\u00C9"), QString::fromUtf8("ABC\u00C9"), true},  // without regard to case
      {"abc" + ji, "abc", false},
      {"abc?", "abc?", false},
      {"abce", "abce", false},
  };
  for (const Login& l : logins) {
    SCOPED_TRACE(l.typed.toStdString());
    sim.messages.clear();
    auto login = std::make_unique<ZT_SYS_Login>(nullptr);
    login->show();
    ASSERT_TRUE(test::ActivateByUser(login.get()));
    auto* typed = Child<QLineEdit>(login.get(), "txtPassword");
    typed->setFocus();
    test::TypeText(typed, l.typed);
    EXPECT_EQ(typed->text(), l.shown);
    gAdminLoggedIn = false;
    QTest::keyClick(typed, Qt::Key_Return);
    EXPECT_EQ(gAdminLoggedIn, l.in);
    EXPECT_EQ(sim.messages.size(), l.in ? 0u : 1u);
  }
}

// Presses Save (Alt+S) on d while share hangs, an event posted first:
// answers how long the Save took, having checked that the window's thread
// served the event while the Save waited. A window's thread held in the
// share (the fault) is let go after a minute.
std::chrono::steady_clock::duration SaveWhileTheShareHangs(SimRuntime& sim, test::HangingShare& share,
                                                           ZT_GEN_Configure* d) {
  share.Hang();
  bool served = false;
  sim.post([&] { served = true; });
  sim.messages.clear();
  const auto began = std::chrono::steady_clock::now();
  {
    const test::Rescue rescue(share, false);
    QTest::keyClick(d, Qt::Key_S, Qt::AltModifier);
  }
  const auto took = std::chrono::steady_clock::now() - began;
  EXPECT_EQ(sim.messages.size(), 1u);
  EXPECT_TRUE(served) << "the window's thread served no event while the Save waited";
  return took;
}

// The master's secondary folder lies on a share that hangs (a FUSE file
// system whose every call waits, as on a hung NFS or SMB mount), and Save is
// pressed with nothing else changed: the window answers within the bound of
// the look at the folder, serving events meanwhile, its message naming the
// folder and saying that it does not answer, the dialog stays open, and no
// call of the window's thread goes into the share.
TEST_F(ConfigureFormTest, SaveBesideASecondaryShareThatHangsAnswersWithinTheBound) {
  test::HangingShare share;
  if (!share.ok()) GTEST_SKIP() << share.why();
  const test::AnswerAtEnd answerAtEnd(share);
  test::WriteText(share.source() + "/Devices.DBS", "");
  WriteModeFile(share.source(), kModeNotActive);
  MasterWithLocalDataFolder(share.path());
  const std::chrono::milliseconds bound(1000);
  FolderLookLimit() = bound;
  ZT_GEN_Configure* d = Dialog();
  Child<QLineEdit>(d, "txtPathRemote")->setText(QString::fromStdString(share.path()));
  Child<QCheckBox>(d, "chkUseRemote")->setChecked(true);

  const auto took = SaveWhileTheShareHangs(sim, share, d);
  EXPECT_LT(took, 2 * bound + test::kBusyMachineSlack)
      << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
  ASSERT_EQ(sim.messages.size(), 1u);
  EXPECT_EQ(sim.messages[0].prompt.find("The Secondary Path folder " + PathInText(share.path()) + " does not answer"),
            0u)
      << sim.messages[0].prompt;
  EXPECT_TRUE(d->isVisible()) << "a refused Save keeps the dialog open";
  EXPECT_FALSE(share.HeldCalls().empty()) << "the look went into the share";
  EXPECT_FALSE(share.HeldThread(::getpid())) << "the window's thread called into the share:\n" << share.HeldCalls();
}

// A master whose data folder is local has the Database Path typed as a
// folder on a share that hangs, and Save is pressed: the Save is refused
// within the bound, its message naming the share and saying that it does not
// answer; the window's thread serves events meanwhile and makes no call into
// the share; the settings file is as it was.
TEST_F(ConfigureFormTest, SaveWithADataFolderTypedOnAShareThatHangsIsRefusedWithinTheBound) {
  test::HangingShare share;
  if (!share.ok()) GTEST_SKIP() << share.why();
  const test::AnswerAtEnd answerAtEnd(share);
  fs::create_directories(share.source() + "/data");
  const std::string data = MasterWithLocalDataFolder();
  const std::string settingsBefore = test::ReadText(SettingsFilePath());
  const std::chrono::milliseconds bound(1000);
  FolderLookLimit() = bound;
  ZT_GEN_Configure* d = Dialog();
  const std::string typed = share.path() + "/data";
  Child<QLineEdit>(d, "txtPath")->setText(QString::fromStdString(typed));

  const auto took = SaveWhileTheShareHangs(sim, share, d);
  EXPECT_LT(took, 2 * bound + test::kBusyMachineSlack)
      << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
  ASSERT_EQ(sim.messages.size(), 1u);
  EXPECT_EQ(sim.messages[0].prompt.find("The folder " + share.path() + " does not answer"), 0u)
      << sim.messages[0].prompt;
  EXPECT_TRUE(d->isVisible()) << "a refused Save keeps the dialog open";
  EXPECT_EQ(gDatabasePath, data);
  EXPECT_EQ(test::ReadText(SettingsFilePath()), settingsBefore) << "a refused Save changes nothing";
  share.Answer();
  EXPECT_FALSE(share.HeldCalls().empty()) << "the share was not asked";
  EXPECT_FALSE(share.HeldThread(::getpid())) << "the window's thread called into the share:\n" << share.HeldCalls();
}

// A master whose data folder is local has the Database Path typed as a
// share mounted inside the program folder, or as a link inside the program
// folder to a folder on a share, and the share hangs: the path lies on
// another mount, whatever its text, so the Save goes through the gate as for
// any share: refused within the bound with its message naming the share,
// the window's thread serving events meanwhile and making no call into the
// share.
TEST_F(ConfigureFormTest, SaveWithADataFolderOnAShareReachedInsideTheProgramFolderIsRefusedWithinTheBound) {
  const std::string data = MasterWithLocalDataFolder();
  const std::chrono::milliseconds bound(1000);
  FolderLookLimit() = bound;
  ZT_GEN_Configure* d = Dialog();
  for (const bool throughLink : {false, true}) {
    SCOPED_TRACE(throughLink ? "a link inside the program folder" : "a share mounted inside the program folder");
    test::HangingShare share(throughLink ? std::string() : programDir.file("Share"));
    if (!share.ok()) GTEST_SKIP() << share.why();
    const test::AnswerAtEnd answerAtEnd(share);
    fs::create_directories(share.source() + "/data");
    std::string typed = share.path() + "/data";
    if (throughLink) {
      typed = programDir.file("Link");
      ASSERT_EQ(::symlink((share.path() + "/data").c_str(), typed.c_str()), 0);
    }
    Child<QLineEdit>(d, "txtPath")->setText(QString::fromStdString(typed));
    const test::Rescue rescue(share);

    const auto took = SaveWhileTheShareHangs(sim, share, d);
    EXPECT_LT(took, 2 * bound + test::kBusyMachineSlack)
        << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
    EXPECT_FALSE(share.HeldThread(::getpid())) << "the window's thread called into the share:\n" << share.HeldCalls();
    if (!sim.messages.empty()) {
      EXPECT_EQ(sim.messages[0].prompt.find("The folder " + share.path() + " does not answer"), 0u)
          << sim.messages[0].prompt;
    }
    EXPECT_TRUE(d->isVisible()) << "a refused Save keeps the dialog open";
    EXPECT_EQ(gDatabasePath, data);
    share.Answer();
  }
}

}  // namespace
}  // namespace orv
