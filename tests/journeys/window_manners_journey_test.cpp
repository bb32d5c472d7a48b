// The windows as they open and close on an X server without a window
// manager: a window the user opens takes the keyboard, a window closed gives
// it back to the window it was opened over, a message stands over the window
// whose command raised it, and the help's contents show whole.
#include <QHeaderView>
#include <QScrollBar>
#include <QSplitter>
#include <QTreeView>
#include <filesystem>

#include "core/registry.h"
#include "journeys/journey_fixture.h"
#include "support/window_manager.h"
#include "core/ui/form_helpers.h"

namespace orv::test {
namespace {

// The window that has the keyboard, once the X server says so.
bool HasKeyboard(QWidget* window, std::chrono::milliseconds limit = 5s) {
  return RunUntil([&] {
    return window && QApplication::activeWindow() == window && QGuiApplication::focusWindow() == window->windowHandle();
  }, limit);
}

// Runs step once a window of that name shows, inside whatever modal loop
// shows it (the command that opens it returns only once it is closed).
class WhenShown : public QObject {
 public:
  WhenShown(const char* name, std::function<void(QWidget*)> step) : name_(name), step_(std::move(step)) {
    timer_.setInterval(20);
    connect(&timer_, &QTimer::timeout, this, [this] {
      for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == name_ && w->isVisible()) {
          timer_.stop();
          step_(w);
          ran = true;
          return;
        }
    });
    timer_.start();
  }
  bool ran = false;

 private:
  QString name_;
  std::function<void(QWidget*)> step_;
  QTimer timer_;
};

class WindowFocusTest : public NewDataFolderTest {
 protected:
  void SetUp() override {
    NewDataFolderTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(HasKeyboard(form)) << NameOf(QApplication::activeWindow());
  }

  // Opens a window by the main window's command button or menu, checks that
  // it takes the keyboard, closes it by Esc or its close step, and checks
  // that the main window has the keyboard again.
  void OpenAndClose(const char* what, const std::function<void()>& open, const char* name,
                    const std::function<void(QWidget*)>& close) {
    SCOPED_TRACE(what);
    open();
    QWidget* w = WindowNamed(name);
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(HasKeyboard(w)) << "the keyboard is with " << NameOf(QApplication::activeWindow());
    QPointer<QWidget> shown(w);
    close(w);
    ASSERT_TRUE(RunUntil([&] { return shown.isNull() || !shown->isVisible(); }, 10s));
    ASSERT_TRUE(RunUntil([&] { return !WindowHeld(form); }, 10s));
    EXPECT_TRUE(HasKeyboard(form)) << "the keyboard is with " << NameOf(QApplication::activeWindow());
  }
};

// Alert Confirmation, Devices - Edit, a report window and its preview take
// the keyboard as they open and give it back as they close; the help asked
// for over Admin Login gives it back to the login, whose box takes the
// password typed.
TEST_F(WindowFocusTest, AWindowOpenedTakesTheKeyboardAndGivesItBackWhenClosed) {
  AddDevice({"0004", "Pager", "Night nurse", {{"cmbService", "PC Card TX 1"}}, {{"txtCapcode", "1234567"}}}, false);
  if (HasFatalFailure()) return;
  QTableView* list = form->deviceList();
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(form->deviceModel()->index(0, 0)).center());
  auto closeBy = [](const char* button) { return [button](QWidget* w) { ClickToolButton(w, button); }; };
  OpenAndClose("Devices - Edit", [&] { QTest::mouseClick(form->commandButton(Command::EditDevice), Qt::LeftButton); },
               "ZT_GEN_UserAdd", closeBy("cmdCancel"));
  OpenAndClose("Alert Confirmation", [&] { QTest::mouseClick(form->commandButton(Command::SendAlert), Qt::LeftButton); },
               "ZT_GEN_ConfirmAlert", closeBy("cmdCancel"));
  // The report window, and its preview, which the report window leaves as
  // it closes itself.
  OpenAndClose("Activity Report", [&] { ClickMenu(form, "Reports", "Activity Report"); }, "ZT_REP_GEN_Activity",
               [&](QWidget* report) {
                 QWidget* preview = nullptr;
                 OpenPreview(report, preview);
                 if (HasFatalFailure()) return;
                 EXPECT_TRUE(HasKeyboard(preview)) << "the keyboard is with " << NameOf(QApplication::activeWindow());
                 QPointer<QWidget> shown(preview);
                 Press(Qt::Key_Escape);
                 ASSERT_TRUE(RunUntil([&] { return shown.isNull() || !shown->isVisible(); }, 10s));
               });

  // File > Admin Login, F1 there, the help closed by Esc, the password typed.
  // (The help file the build makes, in the program folder.)
  std::filesystem::copy_file(ORVANTA_BUILD_DIR "/Orvanta.qch", programDir.file("Orvanta.qch"));
  ASSERT_TRUE(SetAdminPassword("Secret"));
  ClickMenu(form, "File", "Admin Logout");
  ASSERT_FALSE(gAdminLoggedIn);
  std::vector<std::string> faults;
  WhenShown login("ZT_SYS_Login", [&](QWidget* w) {
    auto* box = w->findChild<QLineEdit*>();
    if (!HasKeyboard(w)) faults.push_back("the login opens without the keyboard: " + NameOf(QApplication::activeWindow()));
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : w, Qt::Key_F1);
    QWidget* help = WindowNamed("ZT_Help");
    if (!help || !HasKeyboard(help)) {
      faults.push_back("the help (" + NameOf(help) + ") opens without the keyboard: " +
                       NameOf(QApplication::activeWindow()) + ", " +
                       (QGuiApplication::focusWindow() ? QGuiApplication::focusWindow()->objectName().toStdString()
                                                       : std::string("no window")));
    } else {
      QPointer<QWidget> shown(help);
      QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : help, Qt::Key_Escape);
      RunUntil([&] { return shown.isNull() || !shown->isVisible(); }, 10s);
    }
    if (!HasKeyboard(w)) faults.push_back("closing the help leaves the keyboard with " +
                                          NameOf(QApplication::activeWindow()));
    if (QApplication::focusWidget() != box) {
      faults.push_back("typing goes to " + NameOf(QApplication::focusWidget()));
      w->close();
      return;
    }
    QTest::keyClicks(QApplication::focusWidget(), "Secret");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  });
  ClickMenu(form, "File", "Admin Login");
  ASSERT_TRUE(RunUntil([&] { return login.ran; }, 10s));
  EXPECT_EQ(faults, std::vector<std::string>{});
  EXPECT_TRUE(gAdminLoggedIn);
  EXPECT_TRUE(HasKeyboard(form)) << "the keyboard is with " << NameOf(QApplication::activeWindow());
}

// File > Exit from the main window while the System Monitor is open asks
// over the main window; the Visual Control Panel's first opening says it
// creates its files over the panel.
TEST_F(WindowFocusTest, AMessageStandsOverTheWindowWhoseCommandRaisedIt) {
  // Where each message and wait window stood once the window manager had
  // framed it and the window it stands over, and the program had placed it
  // (the program goes on only once it is noted; an empty frame: it never was).
  struct Seen {
    QString text;
    QRect frame;
  };
  std::vector<Seen> seen;
  auto note = [&](QWidget* w) {
    QLabel* label = w->findChild<QLabel*>(w->objectName() == "ZT_SYS_Message" ? "lblMessageText" : "lblMessage");
    const QString text = label ? label->text().remove(QChar(0x2060)) : QString();
    if (!seen.empty() && seen.back().text == text) return;
    const bool framed = RunUntil([w] { return FramedWithItsWindow(w); }, 5s);
    seen.push_back({text, framed ? FrameShown(w) : QRect()});
  };
  // A message is noted by the hand that answers it, so it is seen however
  // soon it is answered; the wait window is looked for.
  hand.onShown = note;
  struct Unhook {
    MessageHand& h;
    ~Unhook() { h.onShown = nullptr; }
  } unhook{hand};
  QTimer look;
  look.setInterval(10);
  QObject::connect(&look, &QTimer::timeout, [&] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->isVisible() && w->objectName() == "ZT_SYS_LoadingMessage") note(w);
  });
  look.start();
  auto over = [&](const QString& text, QWidget* window) {
    for (const Seen& s : seen)
      if (s.text.contains(text)) {
        const QRect screen = window->screen()->availableGeometry();
        QRect centred(QPoint(0, 0), s.frame.size());
        centred.moveCenter(FrameShown(window).center());
        centred.moveLeft(std::clamp(centred.left(), screen.left(), screen.right() + 1 - centred.width()));
        centred.moveTop(std::clamp(centred.top(), screen.top(), screen.bottom() + 1 - centred.height()));
        return (s.frame.center() - centred.center()).manhattanLength() <= 24;
      }
    QStringList texts;
    for (const Seen& s : seen) texts << s.text;
    ADD_FAILURE() << text.toStdString() << " never showed, only: " << texts.join(" | ").toStdString();
    return false;
  };

  // The windows stand apart, as a user arranges them.
  form->move(0, 0);
  ClickMenu(form, "Tools", "System Monitor");
  QWidget* monitor = WindowNamed("ZT_GEN_SystemMonitor");
  ASSERT_NE(monitor, nullptr);
  monitor->setGeometry(760, 300, 600, 440);
  ASSERT_TRUE(RunUntil([&] { return monitor->frameGeometry().x() >= 700; }, 5s));
  hand.answers.push_back({"Are you sure you want to continue", kMsgNo});
  ClickMenu(form, "File", "Exit");
  ASSERT_TRUE(RunUntil([&] { return !seen.empty(); }, 10s));
  EXPECT_TRUE(over("will terminate all messages paging.", form))
      << seen.back().frame.x() << "," << seen.back().frame.y();
  ASSERT_TRUE(RunUntil([&] { return !WindowHeld(form) && !QApplication::activeModalWidget(); }, 10s));
  monitor->close();

  seen.clear();
  ClickMenu(form, "Tools", "Visual Control Panel");
  QWidget* panel = WindowNamed("ZT_GEN_VisualControlPanel");
  ASSERT_NE(panel, nullptr);
  ASSERT_TRUE(RunUntil([&] {
    for (const Seen& s : seen)
      if (s.text.startsWith("Creating Indicators file.")) return true;
    return false;
  }, 20s));
  const QRect panelFrame = FrameShown(panel);
  EXPECT_TRUE(over("Creating Indicators file. Please wait...", panel))
      << "the panel at " << panelFrame.x() << "," << panelFrame.y() << " " << panelFrame.width() << "x"
      << panelFrame.height();
  panel->close();
}

// F1 over the main window: the help's contents pane opens as wide as its
// titles, with no sideways scroll bar.
TEST_F(WindowFocusTest, TheHelpContentsShowTheirTitlesWithoutScrollingSideways) {
  std::filesystem::copy_file(ORVANTA_BUILD_DIR "/Orvanta.qch", programDir.file("Orvanta.qch"));
  Press(Qt::Key_F1);
  QWidget* help = WindowNamed("ZT_Help");
  ASSERT_NE(help, nullptr);
  auto* contents = Find<QTreeView>(help, "lvwContents");
  ASSERT_NE(contents, nullptr);
  ASSERT_TRUE(RunUntil([&] { return contents->model()->rowCount() > 0 && contents->currentIndex().isValid(); }, 30s));
  // The pane as the X server shows it: its titles within its width.
  EXPECT_TRUE(RunUntil([&] {
    return contents->isVisible() && contents->header()->length() <= contents->viewport()->width() &&
           !contents->horizontalScrollBar()->isVisible();
  }, 5s)) << "titles " << contents->header()->length() << " px in " << contents->viewport()->width()
          << " px, the bar scrolls " << contents->horizontalScrollBar()->maximum() << " px";
  help->close();
}

}  // namespace
}  // namespace orv::test
