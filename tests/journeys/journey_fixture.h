// The journeys' fixture: the program started as orvanta-server starts it, on an empty
// program folder (only the installation file: the machine's mail account and
// its simulated transmitter card), and walked through its windows as a new
// user walks them, by keyboard and by mouse. Real peers stand behind it: the
// SMTP server on loopback and the simulated PC card. Each journey is one test
// with its checks at the end.
#pragma once

#include <gtest/gtest.h>

#include <functional>

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/program.h"
#include "console/ui/device_list_model.h"
#include "console/ui/main_form.h"
#include "core/files.h"
#include "core/globals.h"
#include "core/installation.h"
#include "core/server_state.h"
#include "core/settings.h"
#include "core/ui/form_helpers.h"
#include "core/vb.h"
#include "panel/ui/event_list.h"
#include "panel/ui/system_monitor_window.h"
#include "records/device.h"
#include "reports/ui/report_document.h"
#include "support/smtp_server.h"
#include "support/test_support.h"
#include "support/widget_finders.h"

namespace orv::test {

using namespace std::chrono_literals;

// The user's hand on the message dialog: every message the program shows is
// noted, and answered by its key (Y, N, Enter) or by a click on its button.
class MessageHand : public QObject {
 public:
  struct Answer {
    std::string containing;  // a part of the prompt
    int button;              // kMsgYes, kMsgNo or kMsgOk
    // When given, the message stands unanswered until this holds.
    std::function<bool()> when = nullptr;
  };
  MessageHand() {
    timer_.setInterval(20);
    connect(&timer_, &QTimer::timeout, this, [this] { Look(); });
    timer_.start();
  }
  // Answers by mouse (true) or by keyboard (false).
  bool byMouse = false;
  std::vector<Answer> answers;
  std::vector<std::string> seen;
  // Called once with each message as it first shows, before it is answered.
  std::function<void(QWidget*)> onShown;

 private:
  void Look() {
    QWidget* m = QApplication::activeModalWidget();
    if (!m || m->objectName() != "ZT_SYS_Message" || !m->isVisible()) return;
    auto* label = m->findChild<QLabel*>("lblMessageText");
    // (Word joiners keep a path from breaking at its slashes; they show nothing.)
    const std::string prompt = label ? label->text().remove(QChar(0x2060)).toStdString() : std::string();
    int button = kMsgOk;
    std::function<bool()> when;
    for (const Answer& a : answers)
      if (prompt.find(a.containing) != std::string::npos) {
        button = a.button;
        when = a.when;
        break;
      }
    if (m != last_) {
      seen.push_back(prompt);
      if (onShown) onShown(m);
    }
    last_ = m;
    if (when && !when()) return;
    const char* name = button == kMsgYes ? "cmd_Yes" : button == kMsgNo ? "cmd_No" : "cmd_Ok";
    auto* b = m->findChild<QPushButton*>(name);
    if (byMouse && b && b->isVisible()) {
      QTest::mouseClick(b, Qt::LeftButton);
    } else {
      // The message's own keys: Y, N and O.
      QWidget* to = m->focusWidget() ? m->focusWidget() : m;
      QTest::keyClick(to, button == kMsgYes ? Qt::Key_Y : button == kMsgNo ? Qt::Key_N : Qt::Key_O);
    }
  }
  QTimer timer_;
  QPointer<QWidget> last_;
};

// Lets the program run until the condition holds (at most limit).
template <class F>
bool RunUntil(F done, std::chrono::milliseconds limit = 20s) {
  return QTest::qWaitFor(done, static_cast<int>(limit.count()));
}

template <class T = QWidget>
T* Find(QWidget* in, const char* name) {
  T* w = in ? in->findChild<T*>(QString::fromLatin1(name)) : nullptr;
  EXPECT_NE(w, nullptr) << name;
  return w;
}

// The visible top-level window of that object name, once it is there.
inline QWidget* WindowNamed(const char* name) {
  QWidget* found = nullptr;
  RunUntil([&] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->objectName() == name && w->isVisible()) found = w;
    if (!found)
      for (QWidget* top : QApplication::topLevelWidgets())
        for (QWidget* w : top->findChildren<QWidget*>(QString::fromLatin1(name)))
          if (w->isWindow() && w->isVisible()) found = w;
    return found != nullptr;
  }, 10s);
  return found;
}

// The text of a box of one line or of several.
inline QString TextIn(QWidget* box) {
  if (auto* line = qobject_cast<QLineEdit*>(box)) return line->text();
  if (auto* text = qobject_cast<QPlainTextEdit*>(box)) return text->toPlainText();
  return {};
}

inline std::string NameOf(const QWidget* w) { return w ? w->objectName().toStdString() : std::string("(none)"); }

// Keys typed where the user's focus is.
inline void Press(int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
  QWidget* to = QApplication::activePopupWidget();
  if (!to) to = QApplication::focusWidget();
  if (!to) to = QApplication::activeWindow();
  ASSERT_NE(to, nullptr);
  QTest::keyClick(to, static_cast<Qt::Key>(key), mods);
}
inline void Type(const QString& text) {
  QWidget* to = QApplication::focusWidget();
  ASSERT_NE(to, nullptr);
  QTest::keyClicks(to, text);
}
// A click into a box, then its text replaced by typing.
// A click on a window's control makes that window the active one first.
inline void Activate(QWidget* w) {
  // A wait window that came and went leaves no window active.
  if (QApplication::activeWindow() == w->window() && test::DisplayFocusIn(w->window())) return;
  ASSERT_TRUE(test::ActivateByUser(w->window())) << w->window()->objectName().toStdString();
}
inline void ClickAndType(QWidget* box, const QString& text) {
  ASSERT_NE(box, nullptr);
  Activate(box);
  QTest::mouseClick(box, Qt::LeftButton);
  ASSERT_TRUE(box->hasFocus()) << box->objectName().toStdString();
  QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(box, Qt::Key_Backspace);
  QTest::keyClicks(box, text);
}
// A list chosen as a user does from the keyboard: the list takes the focus
// (as a click or Tab gives it), the arrow keys move to the entry.
inline void Choose(QComboBox* combo, const QString& text) {
  ASSERT_NE(combo, nullptr);
  const int target = combo->findText(text);
  ASSERT_GE(target, 0) << text.toStdString() << " in " << combo->objectName().toStdString();
  Activate(combo);
  combo->setFocus(Qt::TabFocusReason);
  QTest::keyClick(combo, Qt::Key_Home);
  for (int i = 0; i < target; ++i) QTest::keyClick(combo, Qt::Key_Down);
  ASSERT_EQ(combo->currentText(), text) << combo->objectName().toStdString();
}
// A menu of the menu bar opened by a click, then each entry of the path
// clicked in the menu the one before opened. Each click comes once the X
// server's answers to what came before (a window's focus, a menu's mapping
// and its grab of the pointer) are taken in, as they are before a user's
// hand reaches the entry: one taken in after the click (the pointer leaving
// the new menu, a move) would take back the entry the click chose, and its
// menu would never open.
inline void ClickMenuPath(ZT_MainForm* form, const std::vector<QString>& path) {
  QWidget* in = form->menuBar();
  QList<QAction*> actions = form->menuBar()->actions();
  for (const QString& entry : path) {
    QAction* item = nullptr;
    for (QAction* a : actions)
      if (a->text().remove('&').trimmed() == entry) item = a;
    ASSERT_NE(item, nullptr) << entry.toStdString();
    const QRect at = in == form->menuBar() ? form->menuBar()->actionGeometry(item)
                                           : static_cast<QMenu*>(in)->actionGeometry(item);
    test::SettleWithServer();
    QTest::mouseClick(in, Qt::LeftButton, {}, at.center());
    QMenu* menu = item->menu();
    if (!menu) return;
    const std::chrono::milliseconds wait(test::kWindowSystemWaitMs);
    ASSERT_TRUE(RunUntil([&] { return menu->isVisible(); }, wait)) << entry.toStdString() << " did not open";
    ASSERT_TRUE(QTest::qWaitForWindowExposed(menu, test::kWindowSystemWaitMs)) << entry.toStdString();
    in = menu;
    actions = menu->actions();
  }
}
inline void ClickMenu(ZT_MainForm* form, const QString& menuTitle, const QString& entry) {
  ClickMenuPath(form, {menuTitle, entry});
}

// A button of a window's tool bar, clicked.
inline void ClickToolButton(QWidget* window, const char* key) {
  auto* bar = Find<QToolBar>(window, "tlbMenu");
  ASSERT_NE(bar, nullptr);
  QAction* a = bar->findChild<QAction*>(QString::fromLatin1(key));
  ASSERT_NE(a, nullptr) << key;
  QWidget* b = bar->widgetForAction(a);
  ASSERT_NE(b, nullptr) << key;
  Activate(b);
  QTest::mouseClick(b, Qt::LeftButton);
}

// Preview in a report window, and the preview window once it shows.
inline void OpenPreview(QWidget* report, QWidget*& preview) {
  ClickToolButton(report, "cmdPreview");
  preview = nullptr;
  ASSERT_TRUE(RunUntil([&] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->isVisible() && w->inherits("orv::ReportPreview")) preview = w;
    return preview != nullptr;
  }, 20s));
}

inline std::string PdfText(const std::string& pdf) {
  std::string out;
  FILE* p = ::popen(("pdftotext -layout '" + pdf + "' - 2>/dev/null").c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  ::pclose(p);
  return out;
}

// One device as the user enters it in the device editor.
struct NewDevice {
  const char* id;
  const char* type;  // the device type list's entry
  const char* description;
  // Further entries of the type's panel: list name and entry, or box name and text.
  std::vector<std::pair<const char*, const char*>> lists;
  std::vector<std::pair<const char*, const char*>> boxes;
};

class JourneyTest : public SharedStateTest {
 protected:
  void SetUp() override {
    SharedStateTest::SetUp();
    ASSERT_TRUE(smtp.running()) << smtp.why();
    gProgramFolder = programDir.path();
    data = root.file("data");
    pdf = root.file("activity.pdf");
    // The machine: its mail account and a simulated transmitter card in slot 1.
    test::WriteText(programDir.file(kInstallationFileName),
                    "[Installation]\nPCCard1Address=0x300\nPCCard1Simulation=card1.txt\n"
                    "[Mail]\nServer=127.0.0.1\nPort=" + std::to_string(smtp.port()) +
                        "\nTLS=none\nSender=orvanta@localhost\n");
    // The system's printer dialog, as the user fills it: print to a PDF file.
    PrinterChooser() = [this](QPrinter& printer, QWidget*) {
      printer.setOutputFormat(QPrinter::PdfFormat);
      printer.setOutputFileName(QString::fromStdString(pdf));
      return true;
    };
    hand.answers = {{"Folder does not exist. Do you want to create the ", kMsgYes},
                    {"service requires serial port assignment in Send via field", kMsgYes}};
    BeforeStart();
    if (HasFatalFailure()) return;
    StartProgram();
  }
  // What a journey puts on the machine before the program's first start.
  virtual void BeforeStart() {}
  // The settings file of a data folder configured before the first start
  // (data, its start notice of help off), as Configure leaves it.
  void WriteSettingsNamingData() {
    SetDefaultSettings();
    gSystemSettings.Folder = data;
    gSystemSettings.ShowHelpMessage = false;
    ASSERT_TRUE(SaveSystemSettings());
    gSystemSettings = SystemSettings{};
  }
  // The program started on the program folder, its main window active.
  void StartProgram() {
    program = std::make_unique<Program>(false);
    program->endProgram = [this] { ++ended; };
    ASSERT_EQ(program->Start(), StartResult::Started);
    form = program->mainForm();
    ASSERT_NE(form, nullptr);
    ASSERT_TRUE(test::ActivateByUser(form));
  }
  // The program that ended started again, as a new process of it starts:
  // nothing of the ended one is left in memory, only what it left on disk.
  void Restart() {
    program.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ResetServerState();
    gProgramFolder = programDir.path();
    StartProgram();
  }
  void TearDown() override {
    if (form) form->ExitApplication(true);
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w != form && w->isVisible()) w->close();
    program.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    PrinterChooser() = nullptr;
    SharedStateTest::TearDown();
  }

  // The device editor's Save by its access key or by its button.
  void AddDevice(const NewDevice& d, bool byKeyboard) {
    if (byKeyboard) {
      Press(Qt::Key_A, Qt::AltModifier);
    } else {
      QTest::mouseClick(form->commandButton(Command::AddDevice), Qt::LeftButton);
    }
    QWidget* editor = WindowNamed("ZT_GEN_UserAdd");
    ASSERT_NE(editor, nullptr) << d.id;
    ASSERT_TRUE(test::WaitActive(editor));
    Choose(Find<QComboBox>(editor, "cmbDeviceType"), d.type);
    ClickAndType(Find<QLineEdit>(editor, "txtDeviceID"), d.id);
    ClickAndType(Find<QLineEdit>(editor, "txtDescription"), d.description);
    for (const auto& [name, entry] : d.lists) Choose(Find<QComboBox>(editor, name), entry);
    for (const auto& [name, text] : d.boxes) {
      QWidget* box = Find<QWidget>(editor, name);
      ASSERT_NE(box, nullptr);
      ASSERT_TRUE(box->isVisible() && box->isEnabled()) << name;
      Activate(box);
      QTest::mouseClick(box, Qt::LeftButton);
      Type(QString::fromLatin1(text));
    }
    // Every type that takes a device code gets one.
    auto* code = Find<QLineEdit>(editor, "txtCapcode");
    if (code && code->isVisible() && code->isEnabled() && code->text().trimmed().isEmpty())
      ClickAndType(code, QString("10") + d.id);
    QPointer<QWidget> open(editor);
    if (byKeyboard) {
      Press(Qt::Key_S, Qt::AltModifier);
    } else {
      QTest::mouseClick(Find<QPushButton>(editor, "cmdSave"), Qt::LeftButton);
    }
    ASSERT_TRUE(RunUntil([&] { return open.isNull() || !open->isVisible(); }, 10s))
        << d.id << ": " << (hand.seen.empty() ? std::string() : hand.seen.back());
    ASSERT_TRUE(RunUntil([&] { return !WindowHeld(form); }, 5s)) << d.id;
  }

  // Setup > Configure, a new data folder, Save.
  void ConfigureNewDataFolder(bool byKeyboard) {
    if (byKeyboard) {
      // Alt alone, then the menu's letter, then the entry's.
      Press(Qt::Key_Alt);
      Press(Qt::Key_S);
      ASSERT_NE(QApplication::activePopupWidget(), nullptr);
      Press(Qt::Key_C);
    } else {
      ClickMenu(form, "Setup", "Configure");
    }
    QWidget* dialog = WindowNamed("ZT_GEN_Configure");
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(test::WaitActive(dialog));
    EXPECT_TRUE(WindowHeld(form));
    QPointer<QWidget> open(dialog);
    if (byKeyboard) {
      Press(Qt::Key_D, Qt::AltModifier);  // "&Database Path:"
      ASSERT_EQ(QApplication::focusWidget(), Find<QLineEdit>(dialog, "txtPath"));
      Type(QString::fromStdString(data));
      Press(Qt::Key_S, Qt::AltModifier);
    } else {
      ClickAndType(Find<QLineEdit>(dialog, "txtPath"), QString::fromStdString(data));
      QTest::mouseClick(Find<QPushButton>(dialog, "cmdSave"), Qt::LeftButton);
    }
    ASSERT_TRUE(RunUntil([&] { return open.isNull() || !open->isVisible(); }, 20s));
  }

  // The first row of the device list selected by a click, then the main
  // window's command button clicked.
  void OnFirstDevice(Command command) {
    QTableView* list = form->deviceList();
    Activate(list);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualRect(form->deviceModel()->index(0, 0)).center());
    QTest::mouseClick(form->commandButton(command), Qt::LeftButton);
  }

  // Setup > System Configuration > Serial Port Settings, and Edit of the
  // port the list selects (the first).
  void OpenPortEditor() {
    ClickMenuPath(form, {"Setup", "System Configuration", "Serial Port Settings"});
    QWidget* list = WindowNamed("ZT_GEN_SetupCOM");
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(test::WaitActive(list));
    ClickToolButton(list, "cmdEdit");
  }

  // A list window opened from the main menu, and its editor opened by Edit on
  // the list's selected row; both active in turn.
  void OpenListAndEditor(const QString& menu, const QString& entry, const char* listName, const char* editorName,
                         QWidget*& list, QWidget*& editor) {
    ClickMenu(form, menu, entry);
    list = WindowNamed(listName);
    ASSERT_NE(list, nullptr) << listName;
    ASSERT_TRUE(test::WaitActive(list)) << listName;
    auto* edit = Find<QPushButton>(list, "cmdEdit");
    ASSERT_NE(edit, nullptr);
    ASSERT_TRUE(RunUntil([&] { return edit->isEnabled(); }, 10s));
    QTest::mouseClick(edit, Qt::LeftButton);
    editor = WindowNamed(editorName);
    ASSERT_NE(editor, nullptr) << editorName;
    ASSERT_TRUE(test::WaitActive(editor)) << editorName;
  }

  // A window closed by a button of its tool bar.
  static void CloseByToolButton(QWidget* window, const char* key) {
    QPointer<QWidget> shown(window);
    ClickToolButton(window, key);
    ASSERT_TRUE(RunUntil([&] { return shown.isNull() || !shown->isVisible(); }, 10s)) << key;
  }

  std::vector<DeviceRecord> StoredDevices() const {
    std::vector<DeviceRecord> out;
    const std::string path = data + "/Devices.DBS";
    const std::string bytes = test::ReadText(path);
    for (size_t at = 0; at + DeviceRecord::kSize <= bytes.size(); at += DeviceRecord::kSize) {
      DeviceRecord d = DeviceRecord::FromBytes(reinterpret_cast<const uint8_t*>(bytes.data() + at),
                                               DeviceRecord::kSize);
      if (d.Deleted == "N") out.push_back(d);
    }
    return out;
  }

  test::SmtpTestServer smtp;
  test::TempDir programDir, root;
  std::string data, pdf;
  MessageHand hand;
  std::unique_ptr<Program> program;
  QPointer<ZT_MainForm> form;
  int ended = 0;  // how many times the program ended
};

// A journey on a new data folder (Setup > Configure), the main window enabled
// again.
class NewDataFolderTest : public JourneyTest {
 protected:
  void SetUp() override {
    JourneyTest::SetUp();
    if (HasFatalFailure()) return;
    ConfigureNewDataFolder(false);
    ASSERT_TRUE(RunUntil([&] { return !WindowHeld(form); }, 5s));
  }
};

}  // namespace orv::test
