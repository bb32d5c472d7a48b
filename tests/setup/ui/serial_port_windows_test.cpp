// The serial port list and editor windows: opening from the main
// window's command, the columns and rows, keys, sorting, the protocol rule
// on the editor's controls, the numeric boxes and a save through the window.
#include <QAction>
#include <QApplication>
#include <QCheckBox>

#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QTest>
#include <QTimeEdit>
#include <QTimer>
#include <QToolButton>
#include <filesystem>
#include <map>
#include <QToolBar>
#include <QTreeWidget>
#include <QUrl>

#include "console/menus.h"
#include "core/ui/help.h"
#include "core/ui/message_dialog.h"
#include "core/ui/setup_widgets.h"
#include "protocols/equipment_state.h"
#include "setup/serial_port_editor.h"
#include "setup/serial_port_fixture.h"
#include "setup/ui/serial_port_editor_window.h"
#include "setup/ui/serial_port_list_window.h"
#include "support/widget_finders.h"
#include "support/window_manager.h"

namespace orv::test {
namespace {

class SerialPortWindowsTest : public SerialPortSetupTest {
 protected:
  void SetUp() override {
    SerialPortSetupTest::SetUp();
    SetHelpOpener([this](const QUrl& url) {
      helpOpened.push_back(url.fragment());
      return true;
    });
    mainWindow = std::make_unique<QWidget>();
    mainWindow->show();
    RegisterSerialPortWindows(mainWindow.get());
  }
  void TearDown() override {
    mainWindow.reset();  // and the windows it owns
    SetHelpOpener({});
    SerialPortSetupTest::TearDown();
  }
  // Opens the list through the main window's command.
  ZT_GEN_SetupCOM* OpenList() {
    EXPECT_TRUE(RunRegisteredCommand(Command::SerialPortSettings));
    auto* list = mainWindow->findChild<ZT_GEN_SetupCOM*>();
    EXPECT_NE(list, nullptr);
    return list;
  }
  ZT_GEN_SetupCOMAdd* OpenEditor(ZT_GEN_SetupCOM* list, int port) {
    QTreeWidget* l = list->list();
    for (int i = 0; i < l->topLevelItemCount(); ++i)
      if (l->topLevelItem(i)->text(0).toInt() == port) l->setCurrentItem(l->topLevelItem(i));
    list->Edit();
    return list->findChild<ZT_GEN_SetupCOMAdd*>();
  }
  template <class T>
  static T* Get(ZT_GEN_SetupCOMAdd* e, const char* name) {
    return qobject_cast<T*>(e->control(name));
  }
  static void Activate(QWidget* w) {
    EXPECT_TRUE(test::ActivateByUser(w));
  }
  // Settles deleteLater and focus changes.
  static void Settle() {
    QApplication::processEvents();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  std::unique_ptr<QWidget> mainWindow;
  std::vector<QString> helpOpened;
};

TEST_F(SerialPortWindowsTest, ListOpensOverTheDisabledMainWindowAndClosesWithEsc) {
  StartTickTimer(50);
  gMaxSerialPorts = 3;
  ZT_GEN_SetupCOM* list = OpenList();
  ASSERT_NE(list, nullptr);
  EXPECT_FALSE(mainWindow->isEnabled());
  EXPECT_TRUE(list->isEnabled());
  EXPECT_TRUE(list->isVisible());
  EXPECT_EQ(list->windowTitle(), "Serial Port Settings");
  QTreeWidget* l = list->list();
  ASSERT_EQ(l->columnCount(), 22);
  EXPECT_EQ(l->headerItem()->text(11), "Message Start");
  EXPECT_EQ(l->headerItem()->text(20), "Use Serial Digital Audio");
  EXPECT_EQ(l->headerItem()->text(21), "State");
  for (int c = 0; c < 22; ++c) EXPECT_EQ(l->columnWidth(c) > 0, c < 8 || c == 21) << c;
  ASSERT_EQ(l->topLevelItemCount(), 3);
  EXPECT_EQ(l->currentItem(), l->topLevelItem(0));
  EXPECT_EQ(l->topLevelItem(0)->text(0), "001");
  EXPECT_EQ(l->topLevelItem(0)->text(6), "COM 001                  ");
  EXPECT_EQ(l->toolTip(), "Double click to edit ");
  EXPECT_TRUE(list->editButton()->isEnabled());
  EXPECT_EQ(ReadBytes(portFile()).size(), 300u);

  // The tool bar: captions as given, without access keys of their own.
  const std::vector<std::pair<QString, QString>> tools = {
      {"&Close    ", "Close"}, {"&Edit     ", "Edit Selected COM Port "}, {"&Help   ", "Help and Instructions "}};
  ASSERT_EQ(list->toolBar()->actions().size(), 3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(list->toolBar()->actions()[i]->text(), tools[size_t(i)].first);
    EXPECT_EQ(list->toolBar()->actions()[i]->toolTip(), tools[size_t(i)].second);
  }
  EXPECT_EQ(list->closeButton()->text(), "&Close");

  Activate(list);
  QTest::keyClick(list, Qt::Key_F1);
  ASSERT_EQ(helpOpened.size(), 1u);
  EXPECT_EQ(helpOpened[0], "topic102310");

  QTest::keyClick(l, Qt::Key_Escape);
  Settle();
  EXPECT_EQ(mainWindow->findChild<ZT_GEN_SetupCOM*>(), nullptr);
  EXPECT_TRUE(mainWindow->isEnabled());
}

// The State column follows a port that goes away, with its cause, and comes
// back while the list is open.
TEST_F(SerialPortWindowsTest, TheStateColumnFollowsThePorts) {
  gMaxSerialPorts = 2;
  ZT_GEN_SetupCOM* list = OpenList();
  ASSERT_NE(list, nullptr);
  QTreeWidgetItem* second = list->list()->topLevelItem(1);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->text(kColState), "");
  gPortStates.resize(2);
  gPortStates[1].NotOpenWhy = "/dev/ttyUSB1: the device hung up";
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return second->text(kColState) == "Not open: /dev/ttyUSB1: the device hung up"; }, 5000))
      << second->text(kColState).toStdString();
  EXPECT_EQ(second->toolTip(kColState), second->text(kColState));
  gPortStates[1].NotOpenWhy.clear();
  EXPECT_TRUE(QTest::qWaitFor([&] { return second->text(kColState).isEmpty(); }, 5000))
      << second->text(kColState).toStdString();
  gPortStates.clear();
}

TEST_F(SerialPortWindowsTest, HeaderClicksReverseTheOrderEveryTime) {
  ZT_GEN_SetupCOM* list = OpenList();
  QTreeWidget* l = list->list();
  QHeaderView* h = l->header();
  emit h->sectionClicked(0);
  EXPECT_EQ(l->topLevelItem(0)->text(0), "004");
  emit h->sectionClicked(1);  // another column: the direction still turns
  EXPECT_TRUE(list->sortAscending());
  emit h->sectionClicked(0);
  EXPECT_EQ(l->topLevelItem(0)->text(0), "004");
}

TEST_F(SerialPortWindowsTest, AListThatCouldNotBeReadIsNotShown) {
  // The port file cannot be read: a folder stands in its place.
  std::filesystem::create_directories(portFile());
  EXPECT_TRUE(RunRegisteredCommand(Command::SerialPortSettings));
  EXPECT_EQ(mainWindow->findChild<ZT_GEN_SetupCOM*>(), nullptr);
  ASSERT_EQ(sim.messages.size(), 1u);
  EXPECT_EQ(sim.messages[0].prompt.rfind("Please confirm that the folder ", 0), 0u) << sim.messages[0].prompt;
  EXPECT_TRUE(mainWindow->isEnabled());
}

TEST_F(SerialPortWindowsTest, EditorOpensOnTheSelectedRowAndCancelWritesNothing) {
  PutRecord(3, Port(3, 2));
  ZT_GEN_SetupCOM* list = OpenList();
  const Bytes before = ReadBytes(portFile());
  ZT_GEN_SetupCOMAdd* e = OpenEditor(list, 3);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(list->mMode, 2);
  EXPECT_FALSE(list->isEnabled());
  EXPECT_TRUE(e->isEnabled());
  EXPECT_EQ(e->windowTitle(), "Serial Port Settings - COM Port 003 - Edit");
  EXPECT_EQ(Get<QComboBox>(e, "cmbProtocol")->currentText(), "Harbeck");
  EXPECT_EQ(Get<QComboBox>(e, "cmbSpeed")->currentText(), "9600");
  EXPECT_EQ(Get<QLineEdit>(e, "txtMessageLength")->text(), "9999");
  EXPECT_TRUE(Get<QCheckBox>(e, "chkHarbeckResponse")->isVisibleTo(e));
  EXPECT_FALSE(Get<QComboBox>(e, "cmbRowDelimiter")->isVisibleTo(e));
  Get<QLineEdit>(e, "txtDesc")->setText("Changed");
  QTest::keyClick(Get<QLineEdit>(e, "txtDesc"), Qt::Key_Escape);
  Settle();
  EXPECT_EQ(list->findChild<ZT_GEN_SetupCOMAdd*>(), nullptr);
  EXPECT_TRUE(list->isEnabled());
  EXPECT_EQ(ReadBytes(portFile()), before);
}

TEST_F(SerialPortWindowsTest, ProtocolRuleOnTheControls) {
  PutRecord(1, Port(1, 2));
  ZT_GEN_SetupCOMAdd* e = OpenEditor(OpenList(), 1);
  ASSERT_NE(e, nullptr);
  auto* protocol = Get<QComboBox>(e, "cmbProtocol");
  auto* speed = Get<QComboBox>(e, "cmbSpeed");
  Get<QComboBox>(e, "cmbSpeed")->setCurrentIndex(speed->findText("1200"));
  protocol->setCurrentIndex(protocol->findText("Hot-Standby Monitor"));
  EXPECT_EQ(speed->currentText(), "9600");
  EXPECT_EQ(Get<QComboBox>(e, "cmbParity")->currentText(), "None");
  EXPECT_EQ(Get<QComboBox>(e, "cmbPriority")->currentText(), "1 - Min");
  EXPECT_EQ(Get<QLineEdit>(e, "txtPagerIDLength")->text(), "4");
  for (const char* name : {"cmbSpeed", "cmbParity", "cmbDatabits", "cmbStopbits", "cmbPriority", "txtPagerIDLength"})
    EXPECT_FALSE(e->control(name)->isEnabled()) << name;
  protocol->setCurrentIndex(protocol->findText("Harbeck"));
  EXPECT_TRUE(speed->isEnabled());
  EXPECT_EQ(speed->currentText(), "9600");

  // Local TX: the alarm points shown unassigned, Output forced.
  protocol->setCurrentIndex(protocol->findText("Local TX"));
  EXPECT_EQ(Get<QComboBox>(e, "cmbCommType")->currentText(), "Output");
  auto* assign = Get<QCheckBox>(e, "chkAssignAlarmPoints");
  EXPECT_TRUE(assign->isVisibleTo(e));
  EXPECT_FALSE(assign->isChecked());
  EXPECT_FALSE(e->control("cmdValidate")->isEnabled());
  EXPECT_EQ(Get<QLineEdit>(e, "txtAlarmEnd")->text(), "000");
  auto* signal = Get<QCheckBox>(e, "chkSendTimeSignal");
  signal->setChecked(true);
  EXPECT_TRUE(e->control("dtpFromTime")->isEnabled());
  EXPECT_TRUE(Get<QCheckBox>(e, "chkSynchronize")->isChecked());
  EXPECT_TRUE(e->control("cmdReadTimeSync")->isEnabled());  // the port had a protocol
  Get<QCheckBox>(e, "chkSecureMode")->setChecked(true);
  EXPECT_TRUE(e->control("txtSecureModeKey")->isEnabled());

  // Away to TNPP: the encoder options cleared, Input / Output forced.
  protocol->setCurrentIndex(protocol->findText("TNPP"));
  EXPECT_FALSE(signal->isChecked());
  EXPECT_FALSE(Get<QCheckBox>(e, "chkSecureMode")->isChecked());
  EXPECT_EQ(Get<QComboBox>(e, "cmbCommType")->currentText(), "Input / Output");
  EXPECT_TRUE(e->control("txtTNPPSource")->isEnabled());

  // Data Stream Analyzer: the delimiter only for input.
  protocol->setCurrentIndex(protocol->findText("Data Stream Analyzer"));
  EXPECT_TRUE(e->control("cmbRowDelimiter")->isEnabled());
  auto* comm = Get<QComboBox>(e, "cmbCommType");
  comm->setCurrentIndex(comm->findText("Output"));
  EXPECT_FALSE(e->control("cmbRowDelimiter")->isEnabled());
  EXPECT_FALSE(e->control("chkUseAlternate")->isEnabled());
}

// The controls a protocol leaves to the user are the same whichever way
// the protocol was reached: loaded with the port, or chosen in the list after
// any other protocol (and back). Each control's shown and enabled state and
// the communication type after every switch equal those after loading (a
// hidden control counts as hidden, whatever its enabled state).
TEST_F(SerialPortWindowsTest, EveryProtocolGivesTheStateItsLoadGives) {
  using State = std::map<QString, QString>;
  auto stateOf = [](ZT_GEN_SetupCOMAdd* e) {
    State s;
    for (QWidget* c : e->findChildren<QWidget*>()) {
      if (c->objectName().isEmpty() || c->objectName().startsWith("qt_") || c->window() != e) continue;
      if (!qobject_cast<QComboBox*>(c) && !qobject_cast<QLineEdit*>(c) && !qobject_cast<QAbstractButton*>(c) &&
          !qobject_cast<QTimeEdit*>(c) && !qobject_cast<UpDown*>(c))
        continue;
      if (qobject_cast<QLineEdit*>(c) && qobject_cast<QComboBox*>(c->parentWidget())) continue;
      // (A hidden control is the user's only once a protocol shows it, and
      // the switch to that protocol sets it.)
      s[c->objectName()] = !c->isVisibleTo(e) ? "hidden" : c->isEnabled() ? "enabled" : "disabled";
    }
    s["communication type"] = qobject_cast<QComboBox*>(e->control("cmbCommType"))->currentText();
    return s;
  };
  auto differences = [](const State& got, const State& loaded) {
    QStringList out;
    for (const auto& [name, was] : loaded)
      if (auto it = got.find(name); it == got.end() || it->second != was)
        out << QString("%1: %2 (loaded: %3)").arg(name, it == got.end() ? "missing" : it->second, was);
    return out.join("; ");
  };
  std::vector<int> protocols;
  std::map<int, QString> names;
  std::map<int, State> loaded;
  auto open = [this](int protocol) {
    PutRecord(1, Port(1, protocol, "5", std::to_string(RuleOfProtocol(protocol).commType)));
    return OpenEditor(OpenList(), 1);
  };
  auto closeAll = [this] {
    for (auto* list : mainWindow->findChildren<ZT_GEN_SetupCOM*>()) list->close();
    Settle();
  };
  {
    ZT_GEN_SetupCOMAdd* e = open(0);
    ASSERT_NE(e, nullptr);
    auto* protocol = Get<QComboBox>(e, "cmbProtocol");
    for (int i = 0; i < protocol->count(); ++i) {
      protocols.push_back(protocol->itemData(i).toInt());
      names[protocols.back()] = protocol->itemText(i);
    }
    closeAll();
  }
  ASSERT_EQ(protocols.size(), 19u);
  for (int p : protocols) {
    ZT_GEN_SetupCOMAdd* e = open(p);
    ASSERT_NE(e, nullptr) << names[p].toStdString();
    Settle();
    loaded[p] = stateOf(e);
    closeAll();
  }
  QStringList faults;
  for (int from : protocols) {
    ZT_GEN_SetupCOMAdd* e = open(from);
    ASSERT_NE(e, nullptr);
    Settle();
    auto* protocol = Get<QComboBox>(e, "cmbProtocol");
    auto pick = [&](int p, int after) {
      protocol->setCurrentIndex(protocol->findData(p));
      Settle();
      if (QString d = differences(stateOf(e), loaded[p]); !d.isEmpty())
        faults << QString("%1 after %2: %3").arg(names[p], names[after], d);
    };
    for (int to : protocols) {
      if (to == from) continue;
      pick(to, from);
      // Back again: the protocol loaded, reached from another.
      pick(from, to);
    }
    closeAll();
  }
  EXPECT_TRUE(faults.isEmpty()) << faults.size() << " states differ:\n" << qPrintable(faults.join("\n"));

  // A port switched to Hot-Standby Monitor from an output of Harbeck is
  // saved as the input the monitor is.
  ZT_GEN_SetupCOMAdd* e = open(kProtocolHarbeck);
  ASSERT_NE(e, nullptr);
  auto* comm = Get<QComboBox>(e, "cmbCommType");
  comm->setCurrentIndex(comm->findText("Output"));
  auto* protocol = Get<QComboBox>(e, "cmbProtocol");
  protocol->setCurrentIndex(protocol->findData(kProtocolHotStandby));
  EXPECT_EQ(comm->currentText(), "Input");
  EXPECT_FALSE(comm->isEnabled());
  sim.onMessage = [](const MessageRequest& m) { return m.buttons == 0 ? kMsgOk : kMsgYes; };
  e->Save();
  Settle();
  EXPECT_EQ(vb::Trim(gSerialPorts[0].CommType), "1");
  EXPECT_EQ(vb::Val(gSerialPorts[0].Protocol), kProtocolHotStandby);
}

// The window keeps its size whatever the protocol; the Protocol Options
// frame shows only when the protocol has options.
TEST_F(SerialPortWindowsTest, OneWindowSizeForEveryProtocolAndNoEmptyOptionsFrame) {
  PutRecord(1, Port(1, 2));
  ZT_GEN_SetupCOMAdd* e = OpenEditor(OpenList(), 1);
  ASSERT_NE(e, nullptr);
  auto* protocol = Get<QComboBox>(e, "cmbProtocol");
  QWidget* frame = e->control("fraProtocolOptions");
  ASSERT_NE(frame, nullptr);
  // Its size once the window manager has framed it and it was fitted.
  ASSERT_FALSE(test::WaitFramedByManager(e).isEmpty());
  Settle();
  const QSize opened = e->size();
  int withoutOptions = 0;
  for (int i = 0; i < protocol->count(); ++i) {
    SCOPED_TRACE(protocol->itemText(i).toStdString());
    protocol->setCurrentIndex(i);
    Settle();
    EXPECT_EQ(e->size(), opened);
    bool anyShown = false;
    for (QWidget* w : frame->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
      anyShown = anyShown || !w->isHidden();
    EXPECT_EQ(frame->isVisibleTo(e), anyShown);
    if (!anyShown) ++withoutOptions;
    // Every control still has the room it needs.
    EXPECT_GE(e->height(), e->minimumSizeHint().height());
  }
  EXPECT_GT(withoutOptions, 0);
}

TEST_F(SerialPortWindowsTest, NumericBoxesCorrectWhatIsLeft) {
  PutRecord(1, Port(1, 13, "5", "2"));
  ZT_GEN_SetupCOMAdd* e = OpenEditor(OpenList(), 1);
  ASSERT_NE(e, nullptr);
  Activate(e);
  struct Case {
    const char* box;
    const char* typed;
    const char* left;
  };
  auto run = [&](const Case& c) {
    SCOPED_TRACE(c.typed);
    auto* box = Get<QLineEdit>(e, c.box);
    box->setFocus();
    box->clear();
    QTest::keyClicks(box, c.typed);
    Get<QLineEdit>(e, "txtDesc")->setFocus();
    EXPECT_EQ(box->text(), c.left);
  };
  // Local TX as loaded: the after-page delay.
  Get<QCheckBox>(e, "chkAfterPageDelay")->setChecked(true);
  for (const Case& c : {Case{"txtAfterPageDelay", "75", "60"}, Case{"txtAfterPageDelay", "0", "01"}}) run(c);
  Get<QComboBox>(e, "cmbProtocol")->setCurrentIndex(Get<QComboBox>(e, "cmbProtocol")->findText("Harbeck"));
  for (const Case& c : {Case{"txtMessageLength", "0", "0001"}, Case{"txtMessageLength", "12", "0012"},
                        Case{"txtMessageLength", "12345", "1234"}, Case{"txtMessageLength", "4x2", "0042"},
                        Case{"txtMessageStart", "10000", "1000"}})
    run(c);
  auto* length = Get<QLineEdit>(e, "txtMessageLength");
  // The up-down steps the box and pads it again.
  auto* up = e->findChild<UpDown*>("updMessageLength");
  length->setText("0012");
  up->stepUp();
  EXPECT_EQ(length->text(), "0013");
  // Enter moves on like Tab.
  Get<QLineEdit>(e, "txtDesc")->setFocus();
  QWidget* before = QApplication::focusWidget();
  QTest::keyClick(before, Qt::Key_Return);
  EXPECT_NE(QApplication::focusWidget(), before);
  EXPECT_TRUE(e->isVisible());
}

TEST_F(SerialPortWindowsTest, SaveByItsAccessKeyWritesTheRecordAndTheRow) {
  PutRecord(2, Port(2, 1));
  ZT_GEN_SetupCOM* list = OpenList();
  ZT_GEN_SetupCOMAdd* e = OpenEditor(list, 2);
  ASSERT_NE(e, nullptr);
  Activate(e);
  Get<QLineEdit>(e, "txtDesc")->setText("Reception");
  QTest::keyClick(Get<QLineEdit>(e, "txtDesc"), Qt::Key_S, Qt::AltModifier);
  Settle();
  EXPECT_TRUE(sim.messages.empty()) << sim.messages[0].prompt;
  EXPECT_EQ(list->findChild<ZT_GEN_SetupCOMAdd*>(), nullptr);
  EXPECT_TRUE(list->isEnabled());
  Bytes all = ReadBytes(portFile());
  EXPECT_EQ(std::string(all.begin() + 109, all.begin() + 134), "Reception                ");
  QTreeWidgetItem* row = list->list()->currentItem();
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->text(0), "002");
  EXPECT_EQ(row->text(6), "Reception");
}

// After a Save the list's columns fit their entries: a port given a
// longer protocol shows it whole at once, as a list opened anew shows it.
TEST_F(SerialPortWindowsTest, TheColumnsFitTheirEntriesAfterASave) {
  PutRecord(2, Port(2, 1));
  ZT_GEN_SetupCOM* list = OpenList();
  ASSERT_NE(list, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(list));
  QTreeWidget* rows = list->list();
  // Yes to resetting the port.
  sim.onMessage = [](const MessageRequest&) { return kMsgYes; };
  for (const char* protocol : {"Data Stream Analyzer", "Hot-Standby Monitor"}) {
    SCOPED_TRACE(protocol);
    ZT_GEN_SetupCOMAdd* e = OpenEditor(list, 2);
    ASSERT_NE(e, nullptr);
    auto* combo = Get<QComboBox>(e, "cmbProtocol");
    combo->setCurrentIndex(combo->findText(protocol));
    ASSERT_EQ(combo->currentText(), protocol);
    e->Save();
    Settle();
    ASSERT_EQ(list->findChild<ZT_GEN_SetupCOMAdd*>(), nullptr) << (sim.messages.empty() ? "" : sim.messages[0].prompt);
    QTreeWidgetItem* row = rows->currentItem();
    ASSERT_NE(row, nullptr);
    ASSERT_EQ(row->text(1), protocol);
    test::SettleWithServer();
    // The entry's text and the margin a cell draws on either side of it.
    const int need = rows->fontMetrics().horizontalAdvance(QString(protocol)) +
                     2 * (rows->style()->pixelMetric(QStyle::PM_FocusFrameHMargin) + 1);
    EXPECT_GE(rows->header()->sectionSize(1), need);
  }
}

// A refused Save puts the cursor in the control its message names, once the
// message (the system's own window) is answered and the editor is the
// active window again.
TEST_F(SerialPortWindowsTest, ARefusedSpeedTakesTheCursorAfterItsMessage) {
  PutRecord(2, Port(2, 1));
  ZT_GEN_SetupCOM* list = OpenList();
  ZT_GEN_SetupCOMAdd* e = OpenEditor(list, 2);
  ASSERT_NE(e, nullptr);
  Activate(e);
  std::string shown;
  sim.onMessage = [&shown](const MessageRequest& m) {
    QTimer answer;
    answer.setInterval(10);
    QObject::connect(&answer, &QTimer::timeout, [&answer, &shown] {
      auto* box = qobject_cast<ZT_SYS_Message*>(QApplication::activeModalWidget());
      if (!box || !box->isVisible() || !test::WaitActive(box)) return;
      answer.stop();
      shown = box->findChild<QLabel*>("lblMessageText")->text().toStdString();
      QTest::keyClick(box->focusWidget() ? box->focusWidget() : box, Qt::Key_Return);
    });
    answer.start();
    return ShowMessageDialog(m);
  };
  Get<QComboBox>(e, "cmbSpeed")->setCurrentIndex(-1);
  QLineEdit* desc = Get<QLineEdit>(e, "txtDesc");
  desc->setFocus();
  ASSERT_TRUE(QTest::qWaitFor([desc] { return desc->hasFocus(); }));
  QTest::keyClick(desc, Qt::Key_S, Qt::AltModifier);
  EXPECT_EQ(shown, "Speed is not valid. ");
  ASSERT_TRUE(test::WaitActive(e));
  test::SettleWithServer();
  QWidget* focus = QApplication::focusWidget();
  EXPECT_EQ(focus, Get<QComboBox>(e, "cmbSpeed")) << (focus ? qPrintable(focus->objectName()) : "no focus");
}

// A description in Windows-1252 (an e acute and a euro sign) is shown as
// such in the row and the editor, and a save writes its bytes back as they
// were.
TEST_F(SerialPortWindowsTest, DescriptionKeepsItsWindows1252Bytes) {
  PortSettingsRecord p = Port(2, 1);
  p.Description = vb::FixedWidth("Caf\xE9 \x80 desk", 25);
  PutRecord(2, p);
  const Bytes before = ReadBytes(portFile());
  ZT_GEN_SetupCOM* list = OpenList();
  ZT_GEN_SetupCOMAdd* e = OpenEditor(list, 2);
  ASSERT_NE(e, nullptr);
  Activate(e);
  EXPECT_EQ(Get<QLineEdit>(e, "txtDesc")->text(), QString::fromUtf8("Caf\u00E9 \u20AC desk"));
  QTest::keyClick(Get<QLineEdit>(e, "txtDesc"), Qt::Key_S, Qt::AltModifier);
  Settle();
  EXPECT_TRUE(sim.messages.empty()) << sim.messages[0].prompt;
  const Bytes after = ReadBytes(portFile());
  ASSERT_GE(after.size(), 134u);
  EXPECT_EQ(std::string(after.begin() + 109, after.begin() + 134), std::string(before.begin() + 109, before.begin() + 134));
  EXPECT_EQ(list->list()->currentItem()->text(6), QString::fromUtf8("Caf\u00E9 \u20AC desk"));
}

// A port without alarm points (AlarmStart 0, AlarmCount 0) shows "001" in
// the start box from the window's load on; a Save that changed nothing
// writes the start as stored, 0 as 0. A stored start survives it too.
TEST_F(SerialPortWindowsTest, UnchangedSaveKeepsTheStoredAlarmStart) {
  struct Case {
    int16_t start, count;
    const char* shown;
    int16_t savedStart, savedCount;
  };
  for (const Case& c : {Case{0, 0, "001", 0, 0}, Case{7, 3, "007", 7, 3}}) {
    SCOPED_TRACE(c.shown);
    PortSettingsRecord p = Port(2, 1);
    p.AlarmStart = c.start;
    p.AlarmCount = c.count;
    PutRecord(2, p);
    ZT_GEN_SetupCOM* list = OpenList();
    ZT_GEN_SetupCOMAdd* e = OpenEditor(list, 2);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(Get<QLineEdit>(e, "txtAlarmStart")->text(), c.shown);
    Get<QPushButton>(e, "cmdSave")->click();
    Settle();
    EXPECT_TRUE(sim.messages.empty()) << sim.messages[0].prompt;
    Bytes all = ReadBytes(portFile());
    ASSERT_GE(all.size(), 200u);
    const PortSettingsRecord saved = PortSettingsRecord::FromBytes(all.data() + 100, 100);
    EXPECT_EQ(saved.AlarmStart, c.savedStart);
    EXPECT_EQ(saved.AlarmCount, c.savedCount);
    QTest::keyClick(list->list(), Qt::Key_Escape);
    Settle();
  }
}

// Each command has one owner of its access key: the command button (or a
// label's buddy); the tool bar shows its captions without registering them.
TEST_F(SerialPortWindowsTest, AccessKeysHaveOneOwnerEach) {
  PutRecord(1, Port(1, 13, "5", "2"));
  ZT_GEN_SetupCOM* list = OpenList();
  ZT_GEN_SetupCOMAdd* e = OpenEditor(list, 1);
  ASSERT_NE(e, nullptr);
  for (QWidget* w : std::initializer_list<QWidget*>{list, e}) {
    std::map<QString, QStringList> owners;
    for (QAbstractButton* b : w->findChildren<QAbstractButton*>()) {
      if (b->window() != w) continue;
      QKeySequence k = QKeySequence::mnemonic(b->text());
      if (!k.isEmpty()) owners[k.toString()] << b->objectName();
      if (qobject_cast<QToolButton*>(b)) {
        EXPECT_FALSE(b->text().contains('&')) << b->text().toStdString();
      }
    }
    for (const char* key : {"Alt+C", "Alt+H"}) EXPECT_EQ(owners[key].size(), 1) << key << " " << owners[key].join(",").toStdString();
  }
  EXPECT_EQ(QKeySequence::mnemonic(e->findChild<QPushButton*>("cmdSave")->text()).toString(), "Alt+S");
  EXPECT_EQ(QKeySequence::mnemonic(list->editButton()->text()).toString(), "Alt+E");
  // A label's access key focuses its box.
  auto* protocolLabel = e->findChild<QLabel*>("lblProtocol");
  ASSERT_NE(protocolLabel, nullptr);
  EXPECT_EQ(protocolLabel->buddy(), e->control("cmbProtocol"));
  EXPECT_EQ(protocolLabel->text(), "&Protocol:");
}

TEST_F(SerialPortWindowsTest, EncoderButtonsStayOffForAPortWithoutProtocol) {
  // Port 4 had no protocol: Local TX chosen now, the signal on; the buttons
  // that talk to the encoder wait for a saved protocol.
  ZT_GEN_SetupCOMAdd* e = OpenEditor(OpenList(), 4);
  ASSERT_NE(e, nullptr);
  auto* protocol = Get<QComboBox>(e, "cmbProtocol");
  protocol->setCurrentIndex(protocol->findText("Local TX"));
  Get<QCheckBox>(e, "chkSendTimeSignal")->setChecked(true);
  EXPECT_TRUE(e->control("dtpFromTime")->isEnabled());
  EXPECT_TRUE(e->control("dtpToTime")->isEnabled());
  EXPECT_TRUE(Get<QCheckBox>(e, "chkSynchronize")->isChecked());
  for (const char* name : {"cmdReadTimeSync", "cmbSyncMode", "cmdSynchronize"})
    EXPECT_FALSE(e->control(name)->isEnabled()) << name;
  Get<QCheckBox>(e, "chkAssignAlarmPoints")->setChecked(true);
  EXPECT_TRUE(e->control("txtAlarmStart")->isEnabled());
  EXPECT_FALSE(e->control("cmdValidate")->isEnabled());
  EXPECT_FALSE(e->control("chkSerialDigitalAudio")->isVisibleTo(e));
  Activate(e);
  QTest::keyClick(Get<QLineEdit>(e, "txtDesc"), Qt::Key_F1);
  ASSERT_FALSE(helpOpened.empty());
  EXPECT_EQ(helpOpened.back(), "topic102320");
}

// Validate shows at once the points the module reports, not those stored.
TEST_F(SerialPortWindowsTest, ValidateShowsTheLastAlarmPoint) {
  PeerProcess module(programDir.path(), {}, "module");
  MapSerialDevices(programDir.path(), {{1, module.path()}});
  gMaxSerialPorts = 4;
  SizeSerialPortTables();
  PortSettingsRecord p = Port(1, 13, "5", "2");
  p.AlarmStart = 10;
  p.AlarmCount = 2;
  PutRecord(1, p);
  ZT_GEN_SetupCOMAdd* e = OpenEditor(OpenList(), 1);
  ASSERT_NE(e, nullptr);
  EXPECT_TRUE(Get<QCheckBox>(e, "chkAssignAlarmPoints")->isChecked());
  EXPECT_EQ(Get<QLineEdit>(e, "txtAlarmStart")->text(), "010");
  EXPECT_EQ(Get<QLineEdit>(e, "txtAlarmEnd")->text(), "011");
  ASSERT_TRUE(OpenTablePort(0));
  gPortStates[0].Probing.reset();  // the encoder taken as answering
  // Its module reported eight points since the port opened.
  gPortStates[0].AlarmStates = std::string(8, '0');
  gPortStates[0].AlarmPointCount = 8;
  EquipmentAnswered(0, EquipmentPiece::kAlarmModule);
  StartPortService();
  Get<QPushButton>(e, "cmdValidate")->click();
  EXPECT_EQ(Get<QLineEdit>(e, "txtAlarmEnd")->text(), "017");
  EXPECT_TRUE(e->isEnabled());
  EXPECT_TRUE(sim.messages.empty());
  EXPECT_EQ(gPortStates[0].PortAccessState, 0);
}

// While a Save waits for the check of a Widearea modem, the window says what
// it waits for and holds every control but Cancel, which takes the focus.
// Esc cancels that Save and says so: nothing written, the port as it was (an
// unused port: closed), the window open with what was typed and no refusal
// coming later. A close while the next Save waits cancels it the same way and
// closes the window.
TEST_F(SerialPortWindowsTest, EscOrACloseWhileTheModemIsCheckedCancelsTheSave) {
  PtyPair silent;
  MapSerialDevices(programDir.path(), {{1, silent.path()}});
  gMaxSerialPorts = 4;
  SizeSerialPortTables();
  StartPortService();
  ZT_GEN_SetupCOM* list = OpenList();
  const Bytes before = ReadBytes(portFile());
  QPointer<ZT_GEN_SetupCOMAdd> e = OpenEditor(list, 1);
  ASSERT_NE(e, nullptr);
  Activate(e);
  const std::map<const char*, int> line = {
      {"cmbProtocol", 4}, {"cmbSpeed", 5}, {"cmbDatabits", 5}, {"cmbParity", 3}, {"cmbStopbits", 1}};
  for (const auto& [name, code] : line) Get<QComboBox>(e, name)->setCurrentIndex(Get<QComboBox>(e, name)->findData(code));
  auto* label = Get<QLabel>(e, "lblWaiting");
  auto* cancel = Get<QPushButton>(e, "cmdCancel");
  ASSERT_NE(label, nullptr);
  const auto held = [&] {
    return label->text() == "Checking the modem on serial port 1..." && !Get<QComboBox>(e, "cmbProtocol")->isEnabled() &&
           !Get<QLineEdit>(e, "txtDesc")->isEnabled() && !Get<QPushButton>(e, "cmdSave")->isEnabled() &&
           !e->toolAction("cmdSave")->isEnabled() && cancel->isEnabled() && e->toolAction("cmdCancel")->isEnabled() &&
           e->focusWidget() == cancel;
  };

  QTest::keyClick(Get<QLineEdit>(e, "txtDesc"), Qt::Key_S, Qt::AltModifier);
  ASSERT_TRUE(e->editor().SaveWaiting());
  EXPECT_TRUE(held());
  sim.advance(std::chrono::seconds(1));
  EXPECT_EQ(silent.Receive(4), "ATZ\r");
  EXPECT_TRUE(held());
  QTest::keyClick(e->focusWidget(), Qt::Key_Escape);
  Settle();
  ASSERT_FALSE(e.isNull());
  EXPECT_FALSE(e->editor().SaveWaiting());
  ASSERT_EQ(sim.messages.size(), 1u);
  EXPECT_EQ(sim.messages[0].prompt,
            "Save cancelled: the modem on serial port 1 was still being checked. Nothing was saved; the port goes on "
            "with its saved settings.");
  EXPECT_EQ(label->text(), "");
  EXPECT_TRUE(Get<QComboBox>(e, "cmbProtocol")->isEnabled());
  EXPECT_TRUE(Get<QPushButton>(e, "cmdSave")->isEnabled());
  EXPECT_EQ(Get<QComboBox>(e, "cmbProtocol")->currentData().toInt(), 4);
  EXPECT_EQ(PortStateText(0), "");
  sim.advance(std::chrono::seconds(11));
  EXPECT_EQ(sim.messages.size(), 1u) << sim.messages.back().prompt;
  EXPECT_EQ(ReadBytes(portFile()), before);

  Get<QPushButton>(e, "cmdSave")->click();
  ASSERT_TRUE(e->editor().SaveWaiting());
  EXPECT_TRUE(held());
  e->close();
  Settle();
  EXPECT_EQ(list->findChild<ZT_GEN_SetupCOMAdd*>(), nullptr);
  EXPECT_TRUE(list->isEnabled());
  ASSERT_EQ(sim.messages.size(), 2u);
  EXPECT_EQ(sim.messages[1].prompt, sim.messages[0].prompt);
  EXPECT_EQ(PortStateText(0), "");
  sim.advance(std::chrono::seconds(11));
  EXPECT_EQ(sim.messages.size(), 2u) << sim.messages.back().prompt;
  EXPECT_EQ(ReadBytes(portFile()), before);
}

TEST_F(SerialPortWindowsTest, ReadSettingsAndSynchronizeRunThroughTheirButtons) {
  PeerProcess encoder(programDir.path(), {{"?ST\r", "2230051500\r"}, {"00\r", "*\r"}, {"\r", "?99\r"}}, "encoder");
  MapSerialDevices(programDir.path(), {{1, encoder.path()}});
  gMaxSerialPorts = 4;
  SizeSerialPortTables();
  PortSettingsRecord p = Port(1, 13, "5", "2");
  p.SendTimeSignal = true;
  p.SyncDaily = true;
  PutRecord(1, p);
  ZT_GEN_SetupCOMAdd* e = OpenEditor(OpenList(), 1);
  ASSERT_NE(e, nullptr);
  ASSERT_TRUE(OpenTablePort(0));
  gPortStates[0].Probing.reset();  // the encoder and its module taken as answering
  StartPortService();
  auto* read = Get<QPushButton>(e, "cmdReadTimeSync");
  auto* sync = Get<QPushButton>(e, "cmdSynchronize");
  ASSERT_TRUE(read->isEnabled());
  ASSERT_TRUE(sync->isEnabled());
  read->click();
  EXPECT_EQ(Get<QTimeEdit>(e, "dtpFromTime")->time(), QTime(22, 30));
  EXPECT_EQ(Get<QTimeEdit>(e, "dtpToTime")->time(), QTime(5, 15));
  EXPECT_EQ(encoder.ReceivedAtLeast(4).substr(0, 4), "?ST\r");
  sync->click();
  EXPECT_NE(encoder.ReceivedAtLeast(8).find("\rPTD"), std::string::npos);
  EXPECT_TRUE(sim.messages.empty()) << sim.messages[0].prompt;
  EXPECT_TRUE(e->isEnabled());
  EXPECT_EQ(gPortStates[0].PortAccessState, 0);
}

}  // namespace
}  // namespace orv::test
