/*
 * Turns simulated events into short texts ending in a carriage return and passes them to Emit. A
 * pressed button and the random timer share one path: the timer writes a number into a box and
 * then calls cmdSimulator_Click, which reads the boxes back. An "on" event may be followed by a
 * page: a start text, the page itself and, from a delayed step, a release text. The check box, the
 * tool button and timer_ together show whether the randomizer runs, and chkRandomize_Click keeps
 * them in step.
 */
#include "setup/ui/simulator_form.h"

#include <QAction>
#include <QToolBar>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QToolBar>
#include <QVBoxLayout>
#include <algorithm>

#include "console/status_line.h"
#include "console/ui/main_form.h"
#include "core/helpers.h"
#include "core/steps.h"
#include "core/ui/box_text.h"
#include "core/ui/form_helpers.h"
#include "core/vb.h"
#include "setup/configuration.h"

namespace orv {

namespace {


long Val(const QString& t) { return static_cast<long>(BoxValue(FieldBytes(t))); }

const char* const kCr = "\r";

}  // namespace

// Returned by reference so that a caller can assign the sink; the one static object serves all
// simulator windows.
std::function<void(const std::string& text)>& simulatorTextSink() {
  static std::function<void(const std::string&)> sink;
  return sink;
}

ZT_GEN_Simulator::ZT_GEN_Simulator(ZT_MainForm* mainForm)
    : SetupWindow(mainForm, "ZT_GEN_Simulator", kSimulatorHelpTopic), mainForm_(mainForm) {
  setWindowTitle("System Monitor - Activity Simulator");
  // A tool window without control box, not shown in the task bar.
  setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  // The click has already toggled the action, so its state is copied to the check box. setChecked
  // emits no clicked signal, hence the direct call of the handler. The check box is created
  // further down, which is in order because this runs on a later click.
  randomizeAction_ = addToolButton("cmdRandomize", "Rando&mize", "Randomize events ", "Randomize", [this] {
    chkRandomize_->setChecked(randomizeAction_->isChecked());
    chkRandomize_Click();
  });
  randomizeAction_->setCheckable(true);
  addToolButton("cmdReports", "&Reports     ", "Print / Preview Reports ", "Reports", [this] { cmdReports_Click(); });
  addToolButton("cmdHelp", "&Help          ", "Help and Instructions ", "Help", [this] { Help(); });

  auto* root = new QVBoxLayout(this);
  root->setMenuBar(toolBar());
  // Builds one group and stores its box and up-down in the members passed by reference. first
  // picks the pair of buttons: 2 gives "Call" and "Cancel", which call cmdSimulator_Click with 2
  // and 3.
  auto frame = [&](const char* title, const char* label, NumericBox*& box, UpDown*& upDown, int width,
                   const char* boxName, const char* upDownName, int first) {
    auto* f = new QGroupBox(QString::fromLatin1(title), this);
    auto* g = new QGridLayout(f);
    box = new NumericBox(width, f);
    box->setObjectName(boxName);
    upDown = new UpDown(f);
    upDown->setObjectName(upDownName);
    auto* l = new QLabel(QString::fromLatin1(label), f);
    l->setBuddy(box);
    g->addWidget(l, 0, 0);
    g->addWidget(box, 0, 1);
    static const char* captions[] = {"&On", "O&ff", "&Call", "Ca&ncel", "Onl&ine", "Offlin&e"};
    for (int k = first; k < first + 2; ++k) {
      QPushButton* b = addCommandButton(QString("cmdSimulator%1").arg(k), captions[k], [this, k] { cmdSimulator_Click(k); });
      b->setParent(f);
      g->addWidget(b, 1, k - first);
    }
    root->addWidget(f);
  };
  frame("Alarm Points", "&Alarm No:", txtAlarmNo_, updAlarmNo_, 2, "txtAlarmNo", "updAlarmNo", 0);
  frame("Wireless Devices", "&Device No:", txtDeviceNo_, updDeviceNo_, 3, "txtDeviceNo", "updDeviceNo", 2);
  frame("PABX", "PA&BX No:", txtPABXNo_, updPABXNo_, 1, "txtPABXNo", "updPABXNo", 4);

  chkSendMessage_ = new QCheckBox("&Send Message to Device:", this);
  chkSendMessage_->setObjectName("chkSendMessage");
  txtPagerNo_ = new NumericBox(3, this);
  txtPagerNo_->setObjectName("txtPagerNo");
  txtMessage_ = new QLineEdit(this);
  txtMessage_->setObjectName("txtMessage");
  txtMessage_->setMaxLength(30);
  HoldFieldText(txtMessage_);
  txtMessage_->setVisible(false);
  txtMessage_->setEnabled(false);
  auto* send = new QHBoxLayout;
  send->addWidget(chkSendMessage_);
  send->addWidget(txtPagerNo_);
  send->addWidget(txtMessage_);
  root->addLayout(send);

  chkRandomize_ = new QCheckBox("Rando&mize", this);
  chkRandomize_->setObjectName("chkRandomize");
  auto* bottom = new QHBoxLayout;
  bottom->addWidget(chkRandomize_);
  bottom->addStretch();
  bottom->addWidget(addCommandButton("cmdReports", "&Reports", [this] { cmdReports_Click(); }));
  bottom->addWidget(addCommandButton("cmdHelp", "&Help", [this] { Help(); }));
  root->addLayout(bottom);

  // Each box: a number outside its up-down's range is brought into it, then
  // zero-padded to the box's width; the pager number is at least 1.
  struct Bound {
    NumericBox* box;
    UpDown* upDown;
    int max;
    const char* start;
  } bounds[] = {{txtAlarmNo_, updAlarmNo_, 500, "01"}, {txtDeviceNo_, updDeviceNo_, 500, "001"},
                {txtPABXNo_, updPABXNo_, 2, "1"}};
  for (const Bound& b : bounds) {
    b.upDown->setRange(1, b.max);
    b.box->bindUpDown(b.upDown);
    b.box->setText(b.start);
    b.upDown->setValue(1);
    // The correction runs after the constructor has returned, so it captures copies of the
    // pointers and not the local bounds entry.
    NumericBox* box = b.box;
    UpDown* upDown = b.upDown;
    box->setCorrection([box, upDown](const QString& t) {
      // The limits are read at each correction, so a later setRange takes effect. With 1 to 500,
      // 750 becomes 500 and 0 becomes 1.
      long v = std::clamp<long>(Val(t), upDown->minimum(), upDown->maximum());
      return FieldText(vb::ZeroPad(v, box->width()));
    });
  }
  txtPagerNo_->setText("100");
  txtPagerNo_->setCorrection([](const QString& t) {
    long v = Val(t);
    return FieldText(vb::ZeroPad(v == 0 ? 1 : v, 3));
  });
  chkSendMessage_->setChecked(true);
  connect(chkSendMessage_, &QCheckBox::clicked, this, [this] {
    bool on = chkSendMessage_->isChecked();
    txtPagerNo_->setEnabled(on);
    txtMessage_->setEnabled(on);
    SetControlFocus(txtPagerNo_);
  });
  connect(chkRandomize_, &QCheckBox::clicked, this, [this] { chkRandomize_Click(); });
  // (The layout's size leaves out the width of its tool bar.)
  setFixedSize(sizeHint().expandedTo(QSize(toolBar()->sizeHint().width(), 0)));
  installKeyHandling();
}

ZT_GEN_Simulator::~ZT_GEN_Simulator() {
  // The timer's callback holds this, so a timer left running would call into a destroyed window.
  if (timer_) runtime().stopTimer(timer_);
}

// At least 0 and below 1, so 5 * Rnd() cut to an integer gives 0 to 4. After Seed the sequence
// repeats.
double ZT_GEN_Simulator::Rnd() { return std::uniform_real_distribution<double>(0.0, 1.0)(rng_); }

void ZT_GEN_Simulator::Emit(const std::string& text) {
  // The text goes nowhere: only a test's sink sees it.
  if (simulatorTextSink()) simulatorTextSink()(text);
}

// timer_ is nonzero exactly while the randomizer runs. Testing it keeps a repeated call from
// starting a second timer or stopping one twice.
void ZT_GEN_Simulator::chkRandomize_Click() {
  const bool on = chkRandomize_->isChecked();
  if (on && !timer_) {
    timer_ = runtime().startTimer(5000, [this] { tmrRandomize_Timer(); });
  } else if (!on && timer_) {
    runtime().stopTimer(timer_);
    timer_ = 0;
  }
  // Covers a click on the check box; setChecked does not emit triggered, so the tool button's
  // handler is not called in turn.
  randomizeAction_->setChecked(on);
}

// Even buttons switch something on and set prefix and note; odd ones leave prefix empty and so end
// before the page. Numbers in the event texts count from 0, those in the notes from 1. Alarm 01
// with button 0 and pager 100 gives "AS001", then "XT1", "PA100Alarm Point #01 was triggered."
// and, later, "XT0", each ended by a carriage return.
void ZT_GEN_Simulator::cmdSimulator_Click(int k) {
  const long a = Val(txtAlarmNo_->text());
  const long d = Val(txtDeviceNo_->text());
  const long l = Val(txtPABXNo_->text());
  std::string prefix, note;
  switch (k) {
    case 0:
      Emit("AS" + vb::ZeroPad(a - 1, 2) + "1" + kCr);
      prefix = "PA";
      note = "Alarm Point #" + FieldBytes(txtAlarmNo_->text()) + " was triggered.";
      break;
    case 1:
      Emit("AS" + vb::ZeroPad(a - 1, 2) + "0" + kCr);
      break;
    case 2:
      Emit("XW" + vb::ZeroPad(d - 1, 3) + "N" + kCr);
      prefix = "PW";
      note = "Wireless Device #" + FieldBytes(txtDeviceNo_->text()) + " was pressed.";
      break;
    case 3:
      Emit("XW" + vb::ZeroPad(d - 1, 3) + "C" + kCr);
      break;
    case 4:
      Emit(std::string("XP1") + static_cast<char>(l - 1) + kCr);
      prefix = "PP";
      note = "Line #" + FieldBytes(txtPABXNo_->text()) + " is busy.";
      break;
    case 5:
      Emit(std::string("XP0") + static_cast<char>(l - 1) + kCr);
      break;
    default:
      return;
  }
  if (prefix.empty() || !chkSendMessage_->isChecked()) return;
  Emit(std::string("XT1") + kCr);
  Emit(prefix + vb::ZeroPad(Val(txtPagerNo_->text()), 3) + note + kCr);
  // The transmitter is released 20 ticks later, as a step of its own: the
  // random timer's pass that pressed the button does not wait for it.
  StartSteps(ReleaseLater(this));
}

// Static, with the form passed by value as a QPointer: the step keeps its own copy across the wait
// and finds it null if the window has been destroyed meanwhile.
Steps<> ZT_GEN_Simulator::ReleaseLater(QPointer<ZT_GEN_Simulator> form) {
  co_await Ticks{20};
  if (form) form->Emit(std::string("XT0") + kCr);
  co_return true;
}

void ZT_GEN_Simulator::tmrRandomize_Timer() {
  // One of the first five buttons: alarms, devices and lines coming on line;
  // a line is never taken off line by chance.
  int k = static_cast<int>(5 * Rnd());
  // 0 and 1 are the alarm buttons, 2 and 3 the device buttons, 4 the line. A draw of 0.5 gives k =
  // 2, and a next draw of 0.25 gives device 126, which cmdSimulator_Click emits as "XW125N" and a
  // carriage return.
  if (k <= 1) {
    txtAlarmNo_->setText(FieldText(vb::ZeroPad(static_cast<long>(500 * Rnd()) + 1, 2)));
  } else if (k <= 3) {
    txtDeviceNo_->setText(FieldText(vb::ZeroPad(static_cast<long>(500 * Rnd()) + 1, 3)));
  } else {
    txtPABXNo_->setText(FieldText(vb::ZeroPad(static_cast<long>(2 * Rnd()) + 1, 1)));
  }
  cmdSimulator_Click(k);
}

void ZT_GEN_Simulator::cmdReports_Click() {
  QMenu* menu = mainForm_ ? mainForm_->reportsMenu() : nullptr;
  if (!menu) return;
  QWidget* button = toolBar()->widgetForAction(toolAction("cmdReports"));
  // An action without a widget in the tool bar leaves button null; the menu then opens relative to
  // the bar itself.
  QWidget* at = button ? button : toolBar();
  menu->popup(at->mapToGlobal(QPoint(TwipsToPixels(50), TwipsToPixels(400))));
}

}  // namespace orv

#include "moc_simulator_form.cpp"
