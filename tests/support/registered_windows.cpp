#include "support/registered_windows.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPointer>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QTextEdit>
#include <QToolBar>
#include <gtest/gtest.h>
#include <map>
#include <set>

#include "alerts/device_fixture.h"
#include "app/program_windows.h"
#include "console/ui/main_form.h"
#include "core/files.h"
#include "core/globals.h"
#include "core/installation.h"
#include "core/runtime.h"
#include "core/settings.h"
#include "core/timers.h"
#include "core/ui/background_work.h"
#include "core/ui/form_helpers.h"
#include "core/ui/setup_widgets.h"
#include "records/code_tables.h"
#include "records/config_records.h"
#include "records/data_files.h"
#include "records/device.h"
#include "records/loaders.h"
#include "records/tables.h"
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
  // A window's work beside it (a report being made) is waited for, and its
  // result delivered (the test's runtime is pumped): the window it opens is
  // the one visited.
  (void)QTest::qWaitFor(
      [] {
        runtime().pumpEvents();
        return BackgroundWorkRunning() == 0;
      },
      60000);
  runtime().pumpEvents();
  SettleEvents();
  std::vector<QPointer<QWidget>> opened;
  std::vector<QWidget*> fresh = NewWindows(before);
  for (QWidget* w : fresh) opened.emplace_back(w);
  // A window is fitted once the window manager has framed it (exposed).
  for (const QPointer<QWidget>& w : opened) {
    if (!w) continue;
    EXPECT_TRUE(QTest::qWaitForWindowExposed(w)) << qPrintable(path + " > " + Name(w));
  }
  SettleEvents();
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
  // The Send via list holds the longest entry it can show: a Data Stream
  // Analyzer output on the last port, so that every window is looked at with
  // that list at its widest.
  ASSERT_TRUE(LoadSerialPortDatabase(false));
  PortSettingsRecord port = DefaultPortSettings(static_cast<size_t>(gMaxSerialPorts - 1));
  port.Protocol = vb::ZeroPad(kProtocolDataStream, 2);
  port.Speed = "5";
  port.DataBits = "5";
  port.Parity = "3";
  port.StopBits = "1";
  port.CommType = "2";
  port.MessageEnd = "\r";
  const RecordBuffer bytes = port.ToBytes();
  datafiles::WriteAt(WriteScope::Server(), datafiles::DataFile(datafiles::kSerialPortsFile),
                     static_cast<uint64_t>(gMaxSerialPorts - 1) * PortSettingsRecord::kSize, bytes.data(),
                     PortSettingsRecord::kSize);
  ASSERT_TRUE(LoadSerialPortDatabase(false));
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
  // Placed once the window manager has framed it (exposed).
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
  SettleEvents();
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

namespace {

// Widgets whose children are their own parts, not controls of the window.
bool HoldsParts(const QWidget* p) {
  return qobject_cast<const QComboBox*>(p) || qobject_cast<const QAbstractSpinBox*>(p) ||
         qobject_cast<const QLineEdit*>(p) || qobject_cast<const UpDown*>(p) || qobject_cast<const QToolBar*>(p) ||
         qobject_cast<const QTabBar*>(p) || qobject_cast<const QMenuBar*>(p) ||
         p->inherits("QHelpSearchQueryWidget") || p->inherits("QHelpSearchResultWidget") ||
         (qobject_cast<const QAbstractScrollArea*>(p) && !qobject_cast<const QScrollArea*>(p));
}

}  // namespace

bool IsInputControl(const QWidget* c, const QWidget* window) {
  if (c->window() != window || HeldOutOfSight(c)) return false;
  for (const QWidget* p = c->parentWidget(); p && p != window; p = p->parentWidget())
    if (HoldsParts(p)) return false;
  return qobject_cast<const QLineEdit*>(c) || qobject_cast<const QComboBox*>(c) ||
         qobject_cast<const QAbstractButton*>(c) || qobject_cast<const QAbstractSpinBox*>(c) ||
         qobject_cast<const QAbstractItemView*>(c) || qobject_cast<const QTextEdit*>(c) ||
         qobject_cast<const QPlainTextEdit*>(c) || qobject_cast<const UpDown*>(c) ||
         (qobject_cast<const QAbstractSlider*>(c) && !qobject_cast<const QScrollBar*>(c));
}

bool MeantToShow(const QWidget* c, const QWidget* window) {
  for (const QWidget* w = c; w && w != window; w = w->parentWidget())
    if (w->isHidden() && w->testAttribute(Qt::WA_WState_ExplicitShowHide)) return false;
  return true;
}

namespace {

// A control's name in the window: the object names from the window down to
// it (the class where a widget has none), the same for a control that a
// choice built anew.
QString ControlKey(const QWidget* c, const QWidget* window) {
  QString key;
  for (const QWidget* w = c; w && w != window; w = w->parentWidget())
    key.prepend("/" + (w->objectName().isEmpty() ? QString(w->metaObject()->className()) : w->objectName()));
  return key;
}

// The controls the window means to show, and that a user can use, now.
std::set<QString> UsableControls(QWidget* window) {
  std::set<QString> out;
  for (QWidget* c : window->findChildren<QWidget*>())
    if (IsInputControl(c, window) && c->isEnabled() && MeantToShow(c, window)) out.insert(ControlKey(c, window));
  return out;
}

// The page a widget lies on: the page of a tab control (or of any stack of
// pages) it is in, else its window.
const QWidget* PageOf(const QWidget* w) {
  for (; w && !w->isWindow(); w = w->parentWidget())
    if (qobject_cast<const QStackedWidget*>(w->parentWidget())) return w;
  return w;
}

// The enabled state of each input control not hidden itself.
std::map<QWidget*, bool> EnabledControls(QWidget* window) {
  std::map<QWidget*, bool> out;
  for (QWidget* c : window->findChildren<QWidget*>())
    if (IsInputControl(c, window) && !c->isHidden()) out[c] = c->isEnabled();
  return out;
}

// One choice a user makes with a control: it is made, and undone. A choice
// of a kind (a page, a list's entry) is a state of its own whenever the
// controls it shows differ from every state's before; a mark is one when it
// shows or enables a control no state before did.
struct Choice {
  QPointer<QWidget> control;
  QString name;
  std::function<void()> make, undo;
  bool kind = true;
};

constexpr int kLongestKindList = 32;

// The choices the controls shown and enabled now offer, each against the
// state as it stands; none of the controls named in made (the choices that
// led here, which are walked beside this state).
std::vector<Choice> Choices(QWidget* window, const std::set<QString>& made) {
  std::vector<Choice> out;
  auto usable = [window, &made](QWidget* c) {
    return c->window() == window && c->isVisible() && c->isEnabled() && !HeldOutOfSight(c) &&
           !made.count(ControlKey(c, window));
  };
  for (QTabWidget* tabs : window->findChildren<QTabWidget*>()) {
    if (!usable(tabs)) continue;
    QPointer<QTabWidget> t(tabs);
    const int was = tabs->currentIndex();
    for (int i = 0; i < tabs->count(); ++i) {
      if (i == was || !tabs->isTabEnabled(i) || !tabs->isTabVisible(i)) continue;
      out.push_back({tabs, "[" + tabs->tabText(i).remove('&') + "]", [t, i] { if (t) t->setCurrentIndex(i); },
                     [t, was] { if (t) t->setCurrentIndex(was); }});
    }
  }
  for (QComboBox* list : window->findChildren<QComboBox*>()) {
    // A long list holds values (device numbers, groups, times), not kinds.
    if (!usable(list) || !IsInputControl(list, window) || list->count() > kLongestKindList) continue;
    QPointer<QComboBox> l(list);
    const int was = list->currentIndex();
    for (int i = 0; i < list->count(); ++i) {
      if (i == was) continue;
      out.push_back({list, QString("[%1: %2]").arg(list->objectName(), list->itemText(i)),
                     [l, i] { if (l) l->setCurrentIndex(i); }, [l, was] { if (l) l->setCurrentIndex(was); }});
    }
  }
  for (QAbstractButton* b : window->findChildren<QAbstractButton*>()) {
    if (!usable(b) || !IsInputControl(b, window)) continue;
    const bool box = qobject_cast<QCheckBox*>(b), option = qobject_cast<QRadioButton*>(b) && !b->isChecked();
    if (!box && !option) continue;
    // An option box is undone by the one it took the mark from.
    QPointer<QAbstractButton> was;
    if (option)
      for (QAbstractButton* other : b->parentWidget()->findChildren<QAbstractButton*>(Qt::FindDirectChildrenOnly))
        if (qobject_cast<QRadioButton*>(other) && other->isChecked()) was = other;
    QPointer<QAbstractButton> p(b);
    out.push_back({b, "[" + b->objectName() + "]", [p] { if (p) p->click(); }, [p, was, box] {
                     if (box && p) p->click();
                     else if (was) was->click();
                   }, false});
  }
  for (QGroupBox* group : window->findChildren<QGroupBox*>()) {
    if (!usable(group) || !group->isCheckable()) continue;
    QPointer<QGroupBox> g(group);
    const bool was = group->isChecked();
    out.push_back({group, "[" + group->objectName() + "]", [g, was] { if (g) g->setChecked(!was); },
                   [g, was] { if (g) g->setChecked(was); }, false});
  }
  return out;
}

// The shown and enabled state of each input control of the window, by name,
// and the choices the window's lists and check boxes hold.
struct ControlState {
  std::map<QString, QString> shown;
  std::map<QString, QString> chosen;
};
ControlState ControlStates(QWidget* window) {
  ControlState out;
  for (QWidget* c : window->findChildren<QWidget*>()) {
    if (!IsInputControl(c, window)) continue;
    const QString key = ControlKey(c, window);
    out.shown[key] = !MeantToShow(c, window) ? "hidden" : c->isEnabled() ? "enabled" : "disabled";
    if (auto* list = qobject_cast<QComboBox*>(c)) out.chosen[key] = list->currentText();
    if (auto* button = qobject_cast<QAbstractButton*>(c); button && button->isCheckable())
      out.chosen[key] = button->isChecked() ? "checked" : "unchecked";
  }
  return out;
}

struct StateWalk {
  QPointer<QWidget> window;
  const StateVisitor& visit;
  QStringList* returnFaults;
  std::set<QString> seen;               // controls shown enabled in a state visited
  std::set<std::set<QString>> shapes;  // the controls of each state visited

  // A choice undone that gives back every choice the window held (a list
  // whose entries follow the choice may keep another) gives back the state:
  // the controls a state shows and enables are the same whichever way it was
  // reached.
  void CheckReturn(const QString& state, const QString& choice, const ControlState& was) {
    if (!returnFaults || !window) return;
    const ControlState now = ControlStates(window);
    if (now.chosen != was.chosen) return;
    QStringList changed;
    for (const auto& [name, before] : was.shown)
      if (auto it = now.shown.find(name); it != now.shown.end() && it->second != before)
        changed << QString("%1 %2 (was %3)").arg(name, it->second, before);
    if (!changed.isEmpty())
      *returnFaults << QString("%1: back from %2: %3").arg(state, choice, changed.join("; "));
  }

  // Each entry of each list of the window's first state, reached from every
  // other entry as from the first: where the choices the window then holds
  // are the same, so are the controls it shows and enables (a protocol or a
  // device type leaves the same state whichever was picked before it).
  void CheckPaths(const QString& state) {
    if (!returnFaults) return;
    for (QComboBox* found : window->findChildren<QComboBox*>()) {
      QPointer<QComboBox> list(found);
      if (!list->isVisible() || !list->isEnabled() || !IsInputControl(list, window) || HeldOutOfSight(list) ||
          list->count() > kLongestKindList || list->count() < 3)
        continue;
      const int was = list->currentIndex();
      auto pick = [&](int i) {
        if (list) list->setCurrentIndex(i);
        QCoreApplication::processEvents();
        return window && list;
      };
      for (int to = 0; to < list->count(); ++to) {
        if (to == was || !pick(to)) continue;
        const ControlState direct = ControlStates(window);
        for (int from = 0; from < list->count(); ++from) {
          if (from == to || from == was || !pick(from) || !pick(to)) continue;
          const ControlState via = ControlStates(window);
          if (via.chosen != direct.chosen) continue;
          QStringList changed;
          for (const auto& [name, shown] : direct.shown)
            if (auto it = via.shown.find(name); it != via.shown.end() && it->second != shown)
              changed << QString("%1 %2 (%3 after %4)").arg(name, it->second, shown, list->itemText(was));
          if (!changed.isEmpty())
            *returnFaults << QString("%1 [%2: %3] after %4: %5").arg(state, list->objectName(), list->itemText(to),
                                                                  list->itemText(from), changed.join("; "));
        }
        if (!pick(was)) return;
      }
    }
  }

  void Visit(const QString& state, const std::vector<QPointer<QWidget>>& opened, std::set<QString> made) {
    SettleEvents();
    if (!window || !window->isVisible()) return;
    visit(state, window, opened);
    if (made.size() == kDeepest) return;
    for (const Choice& choice : Choices(window, made)) {
      if (!window || !window->isVisible()) return;
      if (!choice.control) continue;
      const std::map<QWidget*, bool> before = EnabledControls(window);
      const ControlState was = ControlStates(window);
      choice.make();
      QCoreApplication::processEvents();
      if (!window || !choice.control) continue;
      const std::set<QString> shape = UsableControls(window);
      bool news = choice.kind && !shapes.count(shape);
      for (const QString& c : shape) news |= seen.insert(c).second;
      std::vector<QPointer<QWidget>> opens;
      for (const auto& [c, enabled] : EnabledControls(window)) {
        if (!enabled || PageOf(c) != PageOf(choice.control)) continue;
        auto was = before.find(c);
        if (was != before.end() && was->second) continue;
        opens.emplace_back(c);
        news |= seen.insert(ControlKey(c, window)).second;
      }
      if (news) {
        shapes.insert(shape);
        std::set<QString> deeper = made;
        deeper.insert(ControlKey(choice.control, window));
        Visit(state + " " + choice.name, opens, deeper);
      }
      choice.undo();
      QCoreApplication::processEvents();
      CheckReturn(state, choice.name, was);
    }
    // (Last: a list set back leaves the lists that follow it at their first
    // entry.)
    if (made.empty() && window && window->isVisible()) CheckPaths(state);
  }
  // Choices within choices: a type, then an option of that type, then what
  // that option enables.
  static constexpr size_t kDeepest = 4;
};

}  // namespace

void ForEachWindowState(const QString& path, QWidget* window, const StateVisitor& visit, QStringList* returnFaults) {
  StateWalk walk{window, visit, returnFaults, UsableControls(window), {UsableControls(window)}};
  walk.Visit(path, {}, {});
  SettleEvents();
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
