#include "support/registered_windows.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QItemSelectionModel>
#include <QPointer>
#include <QTableView>
#include <set>

#include "alerts/device_fixture.h"
#include "app/program_windows.h"
#include "console/ui/main_form.h"
#include "core/files.h"
#include "core/globals.h"
#include "core/settings.h"
#include "core/timers.h"
#include "records/device.h"
#include "support/widget_finders.h"

namespace orv::test {

namespace {

// The buttons that open a dialog of their own, by object name.
const char* const kOpeners[] = {"cmdEdit", "cmdAdd", "cmdPreview"};

std::set<QWidget*> ShownWindows() {
  std::set<QWidget*> out;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->isVisible()) out.insert(w);
  return out;
}

void SettleEvents() { SettleWithServer(); }

// The windows shown now that were not shown before.
std::vector<QWidget*> NewWindows(const std::set<QWidget*>& before) {
  std::vector<QWidget*> out;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->isVisible() && !before.count(w)) out.push_back(w);
  return out;
}

QString Name(QWidget* w) { return w->objectName() + " \"" + w->windowTitle() + "\""; }

void CloseAll(const std::vector<QPointer<QWidget>>& windows) {
  // Last opened first: an edit dialog before its list.
  for (auto it = windows.rbegin(); it != windows.rend(); ++it)
    if (*it && (*it)->isVisible()) (*it)->close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  SettleEvents();
}

// Runs open and visits the windows it shows (every window of the program is
// shown non-modal; messages are answered by the test's runtime).
void OpenAndVisit(const QString& path, const std::function<void()>& open, const WindowVisitor& visit,
                  const WindowVisitor& leave, int depth);

void VisitWindow(const QString& path, QWidget* window, const WindowVisitor& visit, const WindowVisitor& leave,
                 int depth) {
  QPointer<QWidget> w(window);
  visit(path, window);
  for (const char* name : kOpeners) {
    if (depth > 0 || !w) break;
    auto* b = w->findChild<QAbstractButton*>(name);
    if (!b || !b->isVisibleTo(w) || !b->isEnabled()) continue;
    QPointer<QAbstractButton> button(b);
    OpenAndVisit(path + " > " + name, [button] {
      if (button) button->click();
    }, visit, leave, depth + 1);
  }
  if (leave && w && w->isVisible()) leave(path, w);
}

void OpenAndVisit(const QString& path, const std::function<void()>& open, const WindowVisitor& visit,
                  const WindowVisitor& leave, int depth) {
  std::set<QWidget*> before = ShownWindows();
  open();
  SettleEvents();
  std::vector<QPointer<QWidget>> opened;
  std::vector<QWidget*> fresh = NewWindows(before);
  for (QWidget* w : fresh) opened.emplace_back(w);
  for (const QPointer<QWidget>& w : opened)
    if (w) VisitWindow(path + " > " + Name(w), w, visit, leave, depth);
  CloseAll(opened);
}

}  // namespace

void ProgramWindowsTest::SetUp() {
  RuntimeTest::SetUp();
  gDatabasePath = data.path();
  gMasterConfigured = true;
  gSystemSettings.ScheduledEventsFile = data.path() + "/System/PPM_Events.DBS";
  for (const char* folder : {"System", "Global", "MsgQueue", "MsgVoice", "MsgArchive"})
    files::MakeDirs(data.path() + "/" + folder);
  WriteText(data.file("Devices.DBS"), "");
  gDatabaseExists = true;
  const char* receivers[] = {"1", "0", "0", "0", "3", "0", "1", "0", "0"};
  for (int type = 1; type <= 9; ++type) {
    DeviceRecord d = MakeDevice(type, std::to_string(type), receivers[type - 1]);
    d.UserName = "A device with a long name " + std::to_string(type);
    d.Message = "A message long enough to fill the box of the text it is typed in";
    ASSERT_TRUE(WriteDeviceRecord(d, type));
  }
  sim.onMessage = [](const MessageRequest& m) {
    if (m.prompt.find("programmer") != std::string::npos || m.prompt.find("not saved") != std::string::npos)
      return kMsgYes;
    return m.buttons >= 3 ? kMsgNo : kMsgOk;
  };
  form = std::make_unique<ZT_MainForm>();
  form->setEndProgram([] {});
  RegisterProgramWindows(form.get());
  form->Load();
  form->show();
  gAdminLoggedIn = true;
  form->SetAdminOptions();
}

void ProgramWindowsTest::TearDown() {
  form.reset();
  ClearRegisteredCommands();
  for (auto stop : {StopTickTimer, StopPortTimer, StopQueueTimer, StopScheduleTimer, StopNetworkAlertTimer,
                    StopSupervisionTimer})
    stop();
  RuntimeTest::TearDown();
}

std::vector<Command> WindowCommands() {
  static const std::set<Command> kNoWindow = {
      Command::Hide,          Command::AdminLogin,        Command::AdminLogout,    Command::Exit,
      Command::TXCoverageTest, Command::EnunciatorPanel,  Command::HelpTopics,     Command::HelpDownload,
      Command::DeleteDevice,  Command::ShowHiddenDevices, Command::RefreshDevices, Command::RebuildReportsArchive,
  };
  std::vector<Command> out;
  for (int i = 0; i < kCommandCount; ++i)
    if (!kNoWindow.count(static_cast<Command>(i))) out.push_back(static_cast<Command>(i));
  return out;
}

void ForEachRegisteredWindow(ZT_MainForm& form, const WindowVisitor& visit, const WindowVisitor& leave) {
  QPointer<ZT_MainForm> main(&form);
  for (Command c : WindowCommands()) {
    if (!main) return;
    // The menu item's caption, else the button's.
    QString caption = QString::number(static_cast<int>(c));
    if (QAction* a = form.commandAction(c)) caption = a->text();
    else if (auto* b = qobject_cast<QAbstractButton*>(form.commandButton(c))) caption = b->text();
    QString path = "Main > " + caption.remove('&').trimmed();
    OpenAndVisit(path, [main, c] {
      if (!main) return;
      if (c == Command::SendAlert) main->deviceList()->selectAll();
      if (c == Command::EditDevice) {
        main->deviceList()->clearSelection();
        main->deviceList()->selectRow(0);
      }
      // A window whose menu item is hidden is opened all the same.
      QAction* a = main->commandAction(c);
      if (a && !a->isEnabled()) RunRegisteredCommand(c);
      else main->RunCommand(c);
    }, visit, leave, 0);
  }
}

}  // namespace orv::test
