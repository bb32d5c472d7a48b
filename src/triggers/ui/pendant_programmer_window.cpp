/*
 * Runs the pendant programmer window: it gathers the port, pendant code, check-in and contacts,
 * and drives a PendantProgrammer that reports back through the ProgrammerView methods implemented
 * here. Program() first settles whether the port must be borrowed from the server, then opens it,
 * locks the controls and waits for the result. While it waits, running_ keeps out a second run and
 * holds the window open. New responses are added at the top of the list. On closing, the
 * programmer gets to give up its port exactly once, guarded by closed_.
 */
#include "triggers/ui/pendant_programmer_window.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "core/helpers.h"
#include "core/message.h"
#include "core/runtime.h"
#include "core/ui/box_text.h"
#include "core/ui/edit_tracking.h"
#include "core/ui/form_helpers.h"
#include "core/vb.h"
#include "records/tables.h"
#include "records/ui/code_lists.h"
#include "records/ui/record_frame.h"

namespace orv {

namespace {

constexpr int kMaxResponseRows = 500;
// Asked both before the window opens and, once the programmer has reported ready, before it
// closes.
const char* const kConnectQuestion =
    "To assure proper operation of the programmer, it must be connected to the PC. \r\n"
    "Please confirm that the programmer is connected. Press Yes to continue, No to cancel. ";

// Takes the channels from the low byte upwards: 128 << 8 gives red 0, green 128, blue 0.
QColor ColorOf(int c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

// The orv:: is needed: a plain BoxValue in here would find this function, which hides the one it
// calls.
long BoxValue(const QString& t) { return static_cast<long>(orv::BoxValue(FieldBytes(t))); }

}  // namespace

ZT_GEN_WirelessProgrammer::ZT_GEN_WirelessProgrammer(QWidget* owner)
    : SetupWindow(owner, "ZT_GEN_WirelessProgrammer", kProgrammerHelpTopic) {
  setWindowTitle("900 MHz Wireless Pendant Programmer");
  setFixedSize(TwipsToPixels(9000), TwipsToPixels(7000));
  // A run waiting for the programmer is not interrupted.
  SetCloseHold([this] { return running_ ? std::string("it is programming a pendant") : std::string(); });
  // There is no question when the window has already closed or the programmer never reported
  // ready. Otherwise only Yes lets it close, and the default answer is No.
  SetCloseQuestion([this] {
    if (closed_ || !programmer_->readyReceived()) return true;
    StandForQuestion();
    return ShowMessage(kConnectQuestion, 4, 7, kIconInformation) == kMsgYes;
  });
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  addToolButton("cmdClose", "&Close    ", "Close", "Close", [this] { close(); });
  // Programming writes the settings into the pendants, as the device
  // programmer's Program does: the same picture.
  addToolButton("cmdProgram", "&Program   ", "Program", "Save", [this] { Program(); });
  addToolButton("cmdClear", "C&lear   ", "Clear List", "Clear", [this] { Clear(); });
  addToolButton("cmdRemove", "&Remove   ", "Remove Selected Items from List", "Delete", [this] { Remove(); });
  addToolButton("cmdHelp", "&Help   ", "Help and Instructions ", "Help", [this] { Help(); });
  layout->addWidget(toolBar());

  pbxDetails_ = new QWidget(this);
  pbxDetails_->setObjectName("pbxDetails");
  pbxDetails_->setToolTip("Press F1 for help ");
  auto* g = new QGridLayout(pbxDetails_);
  auto label = [this](const QString& t, QWidget* buddy) {
    auto* l = new QLabel(t, pbxDetails_);
    l->setBuddy(buddy);
    return l;
  };
  auto* com = new QGroupBox("COM Port Settings", pbxDetails_);
  auto* cg = new QGridLayout(com);
  cmbCom_ = new QComboBox(com);
  cmbCom_->setObjectName("cmbCom");
  cmbSetCOM_ = new QComboBox(com);
  cmbSetCOM_->setObjectName("cmbSetCOM");
  txtInitMode_ = new QLineEdit(com);
  txtInitMode_->setObjectName("txtInitMode");
  txtInitMode_->setMaxLength(5);
  HoldFieldText(txtInitMode_);
  // For display only; ShowInitMode fills it with what the programmer reports.
  txtInitMode_->setEnabled(false);
  cg->addWidget(label("S&erial Port:", cmbCom_), 0, 0);
  cg->addWidget(cmbCom_, 0, 1);
  cg->addWidget(label("&Settings:", cmbSetCOM_), 0, 2);
  cg->addWidget(cmbSetCOM_, 0, 3);
  cg->addWidget(label("Initialization &Mode:", txtInitMode_), 0, 4);
  cg->addWidget(txtInitMode_, 0, 5);
  g->addWidget(com, 0, 0, 1, 6);
  txtDeviceCodeDec_ = new NumericBox(5, pbxDetails_);
  txtDeviceCodeDec_->setObjectName("txtDeviceCodeDec");
  txtDeviceCodeDec_->setMaxLength(5);
  // Five digits can hold up to 99999, but a code ends at 65535, the most two bytes carry: 70000
  // becomes "65535" and 42 becomes "00042".
  txtDeviceCodeDec_->setCorrection([](const QString& t) {
    return FieldText(vb::ZeroPad(std::min(BoxValue(t), 65535L), 5));
  });
  chkAutoIncrement_ = new QCheckBox("&Auto Increment by", pbxDetails_);
  chkAutoIncrement_->setObjectName("chkAutoIncrement");
  txtIncrement_ = new NumericBox(2, pbxDetails_);
  txtIncrement_->setObjectName("txtIncrement");
  txtIncrement_->setMaxLength(2);
  cmbInterval_ = new QComboBox(pbxDetails_);
  cmbInterval_->setObjectName("cmbInterval");
  cmbContacts_ = new QComboBox(pbxDetails_);
  cmbContacts_->setObjectName("cmbContacts");
  g->addWidget(label("Pen&dant Code (Decimal):", txtDeviceCodeDec_), 1, 0);
  g->addWidget(txtDeviceCodeDec_, 1, 1);
  g->addWidget(chkAutoIncrement_, 1, 2);
  g->addWidget(txtIncrement_, 1, 3);
  g->addWidget(label("Check-&In:", cmbInterval_), 2, 0);
  g->addWidget(cmbInterval_, 2, 1);
  g->addWidget(label("Co&ntacts:", cmbContacts_), 2, 2);
  g->addWidget(cmbContacts_, 2, 3, 1, 3);
  lvwResponse_ = new QTreeWidget(pbxDetails_);
  lvwResponse_->setObjectName("lvwResponse");
  lvwResponse_->setToolTip("Double click to remove item from list ");
  lvwResponse_->setRootIsDecorated(false);
  lvwResponse_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  lvwResponse_->header()->setMinimumSectionSize(0);
  lvwResponse_->header()->setStretchLastSection(false);
  // Without clickable sections the header sends no sectionClicked, and sorting would not work.
  lvwResponse_->header()->setSectionsClickable(true);
  g->addWidget(lvwResponse_, 3, 0, 1, 6);
  layout->addWidget(pbxDetails_, 1);
  lblInfo_ = new QLabel(this);
  lblInfo_->setObjectName("lblInfo");
  lblInfo_->hide();
  layout->addWidget(lblInfo_);

  auto* buttons = new QHBoxLayout;
  buttons->setContentsMargins(kCommandRowMargins);
  buttons->addStretch();
  cmdProgram_ = addCommandButton("cmdProgram", "&Program", [this] { Program(); });
  cmdClose_ = addCommandButton("cmdClose", "&Close", [this] { close(); }, true);
  cmdClear_ = addCommandButton("cmdClear", "C&lear", [this] { Clear(); });
  cmdRemove_ = addCommandButton("cmdRemove", "&Remove", [this] { Remove(); });
  QPushButton* help = addCommandButton("cmdHelp", "&Help", [this] { Help(); });
  for (QPushButton* b : {cmdProgram_, cmdClose_, cmdClear_, cmdRemove_, help}) buttons->addWidget(b);
  layout->addLayout(buttons);

  // The weights match the five captions in order. The last column has weight 0 and holds the sort
  // key for "Time & Date"; Remove() passes the same weights again, so change them in both places.
  SetListViewColumns(lvwResponse_, {0.8, 4.5, 1.5, 0.1, 0},
                     {"Code", "Status / Response", "Time & Date", "", "Date & Time"});
  for (const std::string& e : CommSettingsEntries()) cmbSetCOM_->addItem(FieldText(e));
  // Index 7 is the last of the eight entries, 9600-8-N-1. The box is then disabled, so every run
  // uses these settings.
  cmbSetCOM_->setCurrentIndex(7);
  cmbSetCOM_->setEnabled(false);
  FillCOMPortList(cmbCom_, static_cast<int>(gSerialPorts.size()));
  // No port is chosen at first, so Program() refuses to run until the user picks one.
  cmbCom_->setCurrentIndex(-1);
  // Each item carries its code as data; the programmer speaks in codes, and the position in the
  // list does not matter.
  for (int c : CheckInIntervalCodes()) cmbInterval_->addItem(FieldText(GetCheckInIntervalName(c)), c);
  for (int c : ContactsCodes()) cmbContacts_->addItem(FieldText(GetContactsName(c)), c);
  cmbInterval_->setCurrentIndex(0);
  // Looked up by code 4 and not by position, so the preset survives a change in the order of the
  // list.
  cmbContacts_->setCurrentIndex(cmbContacts_->findData(4));
  txtDeviceCodeDec_->setText("00001");
  txtIncrement_->setText("01");
  // activated comes only from a choice by the user, so the setCurrentIndex call above does not
  // trigger it and the guidance row stays until a port is picked.
  connect(cmbCom_, &QComboBox::activated, this, [this] {
    ClearResponses();
    AddResponseLine(-1, "Press Program to connect.", kProgrammedColor);
  });
  connect(chkAutoIncrement_, &QCheckBox::toggled, this, [this](bool on) {
    if (on) SetControlFocus(txtIncrement_);
  });
  connect(lvwResponse_, &QTreeWidget::itemDoubleClicked, this, [this] { Remove(); });
  connect(lvwResponse_->header(), &QHeaderView::sectionClicked, this, [this](int c) { SortResponses(c); });
  installKeyHandling();
  // Created after the controls, because the view methods it calls write straight into them.
  programmer_ = std::make_unique<PendantProgrammer>(*this);
  // The guidance row: its text alone in dark red.
  auto* row = new QTreeWidgetItem;
  // Built by hand because AddResponseLine would add the time and colour the whole row.
  row->setText(1, "Select Serial Port to use for programming.");
  row->setForeground(1, ColorOf(kProgrammedColor));
  lvwResponse_->insertTopLevelItem(0, row);
}

ZT_GEN_WirelessProgrammer::~ZT_GEN_WirelessProgrammer() = default;

// An empty text hides the label, which is how a successful run clears its status.
void ZT_GEN_WirelessProgrammer::ShowStatus(const std::string& text) {
  lblInfo_->setText(FieldText(text));
  lblInfo_->setVisible(!text.empty());
}

void ZT_GEN_WirelessProgrammer::ShowInitMode(const std::string& text) { txtInitMode_->setText(FieldText(text)); }

// A negative code marks a line that belongs to no pendant, and its Code column stays blank; code 0
// still shows as "00000".
void ZT_GEN_WirelessProgrammer::AddResponseLine(long code, const std::string& text, int color) {
  // New rows go in at the top, so the row dropped from the bottom is the oldest as long as the
  // list has not been sorted. takeTopLevelItem hands the item over, so it has to be deleted here.
  if (lvwResponse_->topLevelItemCount() > kMaxResponseRows)
    delete lvwResponse_->takeTopLevelItem(lvwResponse_->topLevelItemCount() - 1);
  // The clock is read once, so the shown time and the hidden sort key cannot differ by a second.
  vb::DateParts now = vb::LocalParts(runtime().now());
  auto* row = new QTreeWidgetItem;
  row->setText(0, code < 0 ? QString() : FieldText(vb::ZeroPad(code, 5)));
  row->setText(1, FieldText(text));
  row->setText(2, FieldText(vb::FormatDate(now, "hh:nn:ss AM/PM") + " " + vb::FormatDate(now, "mm/dd/yy")));
  // The hidden key uses 24 hours: 1 PM is 13:00:00 and sorts after 11:00:00, whereas the visible
  // 01:00:00 PM would sort before 11:00:00 AM.
  row->setText(4, FieldText(vb::FormatDate(now, "mm/dd/yy") + vb::FormatDate(now, "hh:nn:ss")));
  for (int c = 0; c < 5; ++c) row->setForeground(c, ColorOf(color));
  lvwResponse_->insertTopLevelItem(0, row);
}

void ZT_GEN_WirelessProgrammer::ClearResponses() { lvwResponse_->clear(); }

// A code that is not in the list leaves the selection as it is; setting the index to -1 would
// empty the box.
void ZT_GEN_WirelessProgrammer::SelectContacts(int code) {
  int at = cmbContacts_->findData(code);
  if (at >= 0) cmbContacts_->setCurrentIndex(at);
}

void ZT_GEN_WirelessProgrammer::SelectInterval(int code) {
  int at = cmbInterval_->findData(code);
  if (at >= 0) cmbInterval_->setCurrentIndex(at);
}

// Disabling pbxDetails_ also disables the boxes and the list inside it, so port and code cannot
// change during a run. Help stays available.
void ZT_GEN_WirelessProgrammer::EnableProgrammerControls(bool on) {
  for (QWidget* w : std::initializer_list<QWidget*>{cmdProgram_, cmdClose_, cmdClear_, cmdRemove_, pbxDetails_})
    w->setEnabled(on);
  // The toolbar has its own action for each command, so disabling only the buttons would leave a
  // second way in.
  for (const char* key : {"cmdClose", "cmdProgram", "cmdClear", "cmdRemove"})
    if (QAction* a = toolAction(key)) a->setEnabled(on);
}

// Everything that can refuse the run comes before the port is touched: the pending box rules, a
// missing port, and a No to borrowing. After that the steps run straight through to the unlocking
// at the end.
void ZT_GEN_WirelessProgrammer::Program() {
  // The wait for the programmer lets timers run, so this can be called again before the first run
  // has returned.
  if (running_) return;
  // The code box's rule first: a code above 65535 goes out as 65535.
  if (!RunPendingLeaveRules(this)) return;
  // Applies the box's limit even when the focus never left it, as after a shortcut key, so the
  // code sent is the code shown.
  txtDeviceCodeDec_->correct();
  if (cmbCom_->currentIndex() < 0) {
    ShowMessage("Serial port is not valid. Please select a valid port.", 0, 0, kIconCritical);
    SetControlFocus(txtDeviceCodeDec_);
    return;
  }
  const int port = cmbCom_->currentData().toInt();
  // A lent port no longer counts as used by the server, since its Protocol is 0 in memory. A
  // second run on it therefore takes this branch, closes the window's own port and asks nothing.
  if (!PendantProgrammer::PortUsedByServer(port)) {
    programmer_->ClosePort();
  } else {
    // A No returns before LendPort, so the server keeps its port untouched.
    if (ShowMessage("Serial port " + std::to_string(port) + " is already used by " + "Orvanta" +
                        ". If you choose to continue, " + "all communication using this serial port will terminated." +
                        "\r\n" + "Are you sure you want to continue?",
                    4, 7, kIconQuestion) == kMsgNo) {
      SetControlFocus(txtDeviceCodeDec_);
      return;
    }
    programmer_->LendPort(port);
  }
  // Set before the port opens, so that the window already refuses to close while anything is under
  // way.
  running_ = true;
  programmer_->OpenPort(port, GetCommSettings(FieldBytes(cmbSetCOM_->currentText())));
  EnableProgrammerControls(false);
  ShowStatus("Programming...");
  // Returns only when the run has ended; until then replies arrive through the view methods. The
  // codes come from the item data of the two boxes.
  bool ok = programmer_->ProgramPendant(BoxValue(txtDeviceCodeDec_->text()), cmbContacts_->currentData().toInt(),
                                        cmbInterval_->currentData().toInt());
  if (ok) {
    ShowStatus("");
    // The code moves on only after a success, so a failed pendant can be tried again with the same
    // code. With 00041 and an increment of 01 the box shows 00042 next.
    if (chkAutoIncrement_->isChecked())
      txtDeviceCodeDec_->setText(
          FieldText(vb::ZeroPad(BoxValue(txtDeviceCodeDec_->text()) + BoxValue(txtIncrement_->text()), 5)));
  } else if (programmer_->readyReceived()) {
    // Shown only if the programmer had answered at all; otherwise the last status stays in view.
    ShowStatus("Programming failed. Please try again !");
  }
  // The controls come back before the focus is set, since a disabled box cannot take it.
  EnableProgrammerControls(true);
  running_ = false;
  SetControlFocus(txtDeviceCodeDec_);
}

void ZT_GEN_WirelessProgrammer::Clear() {
  ClearResponses();
  SetControlFocus(txtDeviceCodeDec_);
}

void ZT_GEN_WirelessProgrammer::Remove() {
  if (lvwResponse_->topLevelItemCount() == 0) return;
  // selectedItems returns a list of its own, so deleting the items, which also takes them out of
  // the tree, does not disturb the loop.
  for (QTreeWidgetItem* item : lvwResponse_->selectedItems()) delete item;
  ResizeListViewColumns(lvwResponse_, {0.8, 4.5, 1.5, 0.1, 0}, false);
}

// The direction flips with every click, whichever column is clicked, so moving to another column
// also reverses it.
void ZT_GEN_WirelessProgrammer::SortResponses(int column) {
  ascending_ = !ascending_;
  // "Time & Date" sorts by the hidden "Date & Time" column.
  lvwResponse_->sortItems(column == 2 ? 4 : column, ascending_ ? Qt::AscendingOrder : Qt::DescendingOrder);
  // Sorting is a single pass: left enabled, the tree would file new responses into the sorted
  // order instead of at the top.
  lvwResponse_->setSortingEnabled(false);
}

// A running job refuses the close before any question is asked, and a No to the question refuses
// it too.
void ZT_GEN_WirelessProgrammer::closeEvent(QCloseEvent* event) {
  if (!closeHold().empty() || !AskToClose()) {
    event->ignore();
    return;
  }
  if (!closed_) {
    // Set before Close(), so another close event, even one arriving meanwhile, does not give the
    // port back twice.
    closed_ = true;
    programmer_->Close();
  }
  event->accept();
}

// Asks before the window is built, so anything but Yes leaves no window and no port behind.
void OpenWirelessProgrammer(QWidget* mainWindow) {
  if (ShowMessage(kConnectQuestion, 4, 7, kIconInformation) != kMsgYes) return;
  OpenOwnedWindow(new ZT_GEN_WirelessProgrammer(mainWindow), mainWindow);
}

}  // namespace orv

#include "moc_pendant_programmer_window.cpp"
