/*
 * Builds the list windows and edit dialogs for alarm points, wireless pendants, data streams and
 * locators, and registers the commands that open them. A list window is made from a TriggerTable,
 * which supplies its columns, texts and rows; the dialog it opens works on the row that was
 * current at that moment. A dialog builds its controls, binds their rules, loads the row and its
 * record, then keeps what the controls now hold in shown_. Save runs a chain of checks, reads the
 * controls again through Edit() and passes both states to the store function. The load order
 * matters, because checking a report box may fill the boxes that belong to it.
 */
#include "triggers/ui/trigger_windows.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimeEdit>
#include <QTreeWidget>
#include <cmath>

#include "console/menus.h"
#include "core/delay.h"
#include "core/globals.h"
#include "core/message.h"
#include "core/runtime.h"
#include "core/startup.h"
#include "core/ui/edit_tracking.h"
#include "core/ui/form_helpers.h"
#include "core/ui/loading_message.h"
#include "core/vb.h"
#include "records/code_tables.h"
#include "records/tables.h"
#include "records/ui/code_lists.h"
#include "triggers/ui/pendant_programmer_window.h"

namespace orv {

namespace {

std::string Bytes(const QString& s) { return FieldBytes(s); }
// Reads a box as a whole number from 0 to 2000000000. Blank, negative and non-finite input all
// give 0, so callers can treat 0 as "no number". The cap comes before the cast because long may
// have 32 bits: "0012" gives 12, while "3000000000" gives 2000000000 and not an overflow.
long Value(const QString& s) {
  double v = vb::Val(vb::Trim(FieldBytes(s)));
  return std::isfinite(v) && v > 0 ? static_cast<long>(std::min(v, 2e9)) : 0;
}

// Translates the table's description into what RecordListWindow needs. A table with a copy kind
// gets a window 800 twips taller, 6200 against 5400. The capacity is passed on as the table's own
// function, while FillOf calls it afresh for every fill.
ListWindowSpec SpecOf(const TriggerTable& t) {
  ListWindowSpec s;
  s.objectName = t.objectName;
  s.caption = FieldText(t.caption);
  s.helpTopic = t.helpTopic;
  s.widthTwips = 10500;
  s.heightTwips = t.copyKind ? 6200 : 5400;
  s.listName = "lvwMessages";
  s.listToolTip = FieldText(t.listToolTip);
  s.editToolTip = "Edit Selected Message";
  for (const auto& [caption, weight] : t.columns) s.columns.push_back({FieldText(caption), weight});
  s.file = t.file;
  s.waitText = FieldText(t.waitText);
  s.waitTicks = 30;
  s.tag = t.tag;
  s.readErrorText = t.readErrorText;
  s.copyKind = t.copyKind;
  s.capacity = t.capacity;
  for (const auto& [name, caption] : t.copyOptions) s.copyOptions.push_back({name, FieldText(caption)});
  return s;
}

// The returned function keeps a reference to the table, so the table must outlive the list window.
// A failed load returns false before any row is added.
ListFill FillOf(const TriggerTable& t) {
  return [&t](const RowSink& add) {
    if (!t.load()) return false;
    // A negative capacity is raised to 0 before the cast; as a size_t, -1 would become a huge row
    // count.
    const size_t n = static_cast<size_t>(std::max(t.capacity(), 0));
    for (size_t i = 0; i < n; ++i) add(t.rowTexts(i));
    return true;
  };
}

// A time of day for a picker, at the minute the rows show for it.
QTime TimeOf(double oleDate) {
  // Minute 810, for example, splits into hour 13 and minute 30.
  const long minutes = MinuteOfDay(oleDate);
  return QTime(static_cast<int>(minutes / 60), static_cast<int>(minutes % 60));
}
// Gives the fraction of a day that the records use for a time, without a date part: 13:30 is 810
// minutes, and 810 / 1440 = 0.5625. Seconds are dropped, which matches the whole minutes TimeOf
// puts into the picker.
double OleOf(const QTime& t) { return (t.hour() * 60 + t.minute()) / 1440.0; }

// A device box's text for a stored device field: blank for a blank field
// (no device), else four digits.
QString DeviceText(const std::string& field) { return FieldText(Digits(field, 4)); }

}  // namespace

// ---- list windows ----

TriggerListWindow::TriggerListWindow(QWidget* owner, const TriggerTable& table, DialogFactory newDialog)
    : RecordListWindow(owner, SpecOf(table), FillOf(table),
                       [this, newDialog] { return newDialog(this); }),
      table_(table) {}

// The lambda receives the list window itself, so the dialog can reach the selected row and the
// table through it. The three functions below follow the same pattern; a new kind of trigger needs
// a table and a dialog class that takes the list.
TriggerListWindow* NewAlarmPointList(QWidget* owner) {
  return new TriggerListWindow(owner, AlarmPointTable(),
                               [](TriggerListWindow* l) { return new ZT_PPM_MessagesAlarmAdd(l); });
}
TriggerListWindow* NewDataStreamList(QWidget* owner) {
  return new TriggerListWindow(owner, DataStreamTable(),
                               [](TriggerListWindow* l) { return new ZT_PPM_MessagesFreetextAdd(l); });
}
TriggerListWindow* NewWirelessList(QWidget* owner) {
  return new TriggerListWindow(owner, WirelessTable(),
                               [](TriggerListWindow* l) { return new ZT_PPM_MessagesWirelessAdd(l); });
}
TriggerListWindow* NewLocatorList(QWidget* owner) {
  auto* w = new TriggerListWindow(owner, LocatorTable(),
                                  [](TriggerListWindow* l) { return new ZT_PPM_MessagesWirelessLocatorAdd(l); });
  // This is the one list of the four that is given a position here, so the window has to be held
  // in a variable before it is returned.
  w->move(TwipsToPixels(2600), TwipsToPixels(2200));
  return w;
}

// ---- dialog base ----

TriggerEditDialog::TriggerEditDialog(TriggerListWindow* list, const QString& objectName, const QString& caption,
                                     int helpTopic, int widthTwips, int heightTwips)
    : RecordEditDialog(list, objectName, caption, helpTopic, widthTwips, heightTwips),
      list_(list),
      row_(list->list()->currentItem()) {
  // Runs before the body of any derived constructor, and those bodies call grid() and panel()
  // straight away. row_ is fixed at this point: selecting another row in the list later does not
  // change which row the dialog edits. It is null when the list has no current item.
  BuildFrame();
}

// Without a row this gives an empty string, so comparisons such as RowText(5) == "Yes" come out
// false and need no check of their own.
std::string TriggerEditDialog::RowText(int c) const { return row_ ? Bytes(row_->text(c)) : std::string(); }

// Slots count from 1 while the tables count from 0, so users of this number test n >= 1 and then
// index with n - 1.
long TriggerEditDialog::RowNumber() const { return RecordListWindow::SlotOf(row_); }

QString TriggerEditDialog::NumberText() const { return FieldText(vb::ZeroPad(RowNumber(), 3)); }

// Refreshes the list row from the table and not from the controls, so the list shows what was
// stored. Slot 7 reads rowTexts(6). The list is sorted again afterwards, since the new texts may
// be out of order.
void TriggerEditDialog::ShowSavedRow() {
  long n = RowNumber();
  if (row_ && n >= 1) RecordListWindow::ShowRow(row_, list_->table().rowTexts(static_cast<size_t>(n - 1)));
  list_->SortOnFirstColumn();
}

// Carries out the last part of Save for all four dialogs. The dialog takes no input while the
// store function runs, so the entries cannot be edited in the meantime. A store that returns false
// leaves the dialog open with everything the user typed.
void TriggerEditDialog::StoreAndClose(const std::function<bool(long)>& store) {
  setEnabled(false);
  bool ok = store(RowNumber());
  // Must come before the focus call below, since a disabled window's controls cannot take the
  // focus.
  setEnabled(true);
  if (!ok) {
    SetControlFocus(txtMessage_);
    return;
  }
  ShowSavedRow();
  close();
}

// Besides making the box, this records it in txtMessage_, which StoreAndClose uses when a store
// fails. A dialog has to call it in its constructor before it lays out or reads the message box.
QPlainTextEdit* TriggerEditDialog::MessageBox(int maxLength) {
  txtMessage_ = MultiLineBox("txtMessage", maxLength);
  return txtMessage_;
}

// ---- activation plan ----

int PlanBlock::plan() const { return cmbActivationPlan->currentData().toInt(); }
// Packs the weekday boxes into a mask in which bit i stands for box i, with Sunday as bit 0.
// Monday to Friday gives 2 + 4 + 8 + 16 + 32 = 62, and the whole week gives 127.
int PlanBlock::days() const {
  int mask = 0;
  for (int i = 0; i < 7; ++i)
    if (chkWeekday[i]->isChecked()) mask |= 1 << i;
  return mask;
}
double PlanBlock::from() const { return OleOf(dtpFromHour->time()); }
double PlanBlock::to() const { return OleOf(dtpToHour->time()); }

void PlanBlock::Load(int plan, int days, double fromHour, double toHour) {
  // A plan the list does not offer shows as an entry of its own.
  SelectStoredEntry(cmbActivationPlan, plan, QString::number(plan));
  // The reverse of days(): a mask of 62 checks boxes 1 to 5 and clears 0 and 6. Bits above 6 are
  // ignored. The plan rule may already have disabled some boxes by now, but that does not keep
  // code from setting them.
  for (int i = 0; i < 7; ++i) chkWeekday[i]->setChecked((days >> i) & 1);
  dtpFromHour->setTime(TimeOf(fromHour));
  dtpToHour->setTime(TimeOf(toHour));
}

namespace {

// Builds the plan frame into grid at row; the rule runs on every change.
QGroupBox* BuildPlan(QWidget* parent, PlanBlock& p, const std::function<QLabel*(const QString&, QWidget*)>& label) {
  // The label maker comes in as a function because Label belongs to the dialog and this is a free
  // function. p receives pointers to the new controls, so nothing may read the PlanBlock before
  // this has run.
  auto* frame = new QGroupBox("Activation Plan", parent);
  auto* g = new QGridLayout(frame);
  p.cmbActivationPlan = new QComboBox(frame);
  p.cmbActivationPlan->setObjectName("cmbActivationPlan");
  g->addWidget(label("Set &Plan to:", p.cmbActivationPlan), 0, 0);
  g->addWidget(p.cmbActivationPlan, 0, 1, 1, 6);
  // The position in this array is also the bit number in days() and Load(), so changing the order
  // would change the meaning of stored masks.
  const char* days[7] = {"Sun ", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  for (int i = 0; i < 7; ++i) {
    p.chkWeekday[i] = new QCheckBox(days[i], frame);
    p.chkWeekday[i]->setObjectName(QString("chkWeekday%1").arg(i));
    g->addWidget(p.chkWeekday[i], 1, i);
  }
  p.dtpFromHour = new TimeBox(frame, "dtpFromHour");
  p.dtpToHour = new TimeBox(frame, "dtpToHour");
  g->addWidget(label("&From Hour:", p.dtpFromHour), 2, 0);
  g->addWidget(p.dtpFromHour, 2, 1, 1, 2);
  g->addWidget(label("To &Hour:", p.dtpToHour), 2, 3);
  g->addWidget(p.dtpToHour, 2, 4, 1, 2);
  FillActivationPlanList(p.cmbActivationPlan, 0);
  // The rule holds p by reference, so the PlanBlock must stay where it is for as long as the list
  // can signal; the dialogs keep it as a member. Plan 1 disables the weekdays, and plans 3 and 5
  // are the ones that enable the hours. Disabling a box keeps its content, and days(), from() and
  // to() still read it.
  auto rule = [&p] {
    int plan = p.plan();
    for (QCheckBox* c : p.chkWeekday) c->setEnabled(plan != 1);
    bool hours = plan == 3 || plan == 5;
    p.dtpFromHour->setEnabled(hours);
    p.dtpToHour->setEnabled(hours);
    for (QLabel* l : {qobject_cast<QLabel*>(p.dtpFromHour->property("label").value<QObject*>())}) (void)l;
  };
  QObject::connect(p.cmbActivationPlan, &QComboBox::currentIndexChanged, frame, rule);
  // The list was filled before the connection was made, so the rule has not run yet. Without this
  // call the boxes would all stay enabled until the plan changed.
  rule();
  return frame;
}

// A timeout box with its up-down, 1..9999. The box keeps what the user
// types until the user leaves it (its digit box correction then pads it, as
// every number box does); the arrows step from the number in the box, so
// the up-down needs no copy of the typing.
UpDown* BindTime(NumericBox* box, const char* name, int value) {
  auto* up = new UpDown(box->parentWidget());
  up->setObjectName(name);
  up->setRange(1, 9999);
  up->setValue(value);
  box->bindUpDown(up);
  // The text is padded to four digits, so a start value of 15 shows as "0015". Loading a record
  // later replaces this text through LoadMinutes.
  box->setText(FieldText(vb::ZeroPad(value, 4)));
  return up;
}

// A time-out box showing stored minutes.
void LoadMinutes(NumericBox* box, long stored) { box->setText(FieldText(vb::ZeroPad(stored, 4))); }
// A blank box and "0000" both give 0, even though the up-down starts at 1. The save checks refuse
// that 0 while the matching report box is checked.
long Minutes(const NumericBox* box) { return Value(box->text()); }

// A stored priority in its list; one the list does not offer shows as an
// entry of its own, which an unchanged Save keeps.
void SelectPriority(QComboBox* box, int priority) {
  SelectStoredEntry(box, priority, FieldText(TranslatePriority(std::to_string(priority), true)));
}

// The plan checks as save steps.
// A step that may show a notice or ask: any answer but Yes stops it (an
// OK to a notice too).
SaveStep Asking(std::function<RecordNotice()> check) {
  SaveStep s{std::move(check)};
  s.question = true;
  return s;
}

// The step reads the plan controls when it runs, not when the list of steps is built. It holds p
// by reference, so the steps must not outlive the dialog.
std::vector<SaveStep> PlanSteps(const PlanBlock& p) {
  return {Asking([&p] { return CheckActivationPlan(p.plan(), p.days(), p.from(), p.to()).notice; })};
}

}  // namespace

// ---- device checks ----

namespace {

// The device check of one box, when its value is above 0 and (for a report
// box) its check box is checked.
SaveStep DeviceStep(NumericBox* box, QCheckBox* report, QCheckBox* useDefaults) {
  // All three controls are read when the step runs. A null report means the box has no check box
  // of its own, as with the main device. An empty RecordNotice lets the chain go on.
  return Asking([box, report, useDefaults] {
    // A value of 0 is passed over here, so a required device needs its own NoticeIf step for blank
    // or zero input.
    if (Value(box->text()) == 0 || (report && !report->isChecked())) return RecordNotice{};
    DeviceCheck c = CheckTriggerDevice(Bytes(box->text()), useDefaults->isChecked());
    // The check is given a device number and not a box, so the control to return to is filled in
    // here, by object name.
    c.notice.focus = box->objectName().toStdString();
    return c.notice;
  });
}

// Makes a step that shows text when failed() returns true at the time the step runs. The pointer
// to text is kept and not copied, so pass a string literal or something else that lives as long as
// the step.
SaveStep NoticeIf(std::function<bool()> failed, const char* text, QWidget* focus) {
  return {[failed, text, focus] {
    if (!failed()) return RecordNotice{};
    return RecordNotice{text, 0, 0, kIconExclamation, focus->objectName().toStdString()};
  }};
}

// Asks nothing when the box is already checked. Yes checks the box itself, and because Save calls
// Edit() after the chain has finished, the record is then stored as active.
SaveStep ActivateQuestion(QCheckBox* active, const char* text) {
  SaveStep s{[active, text] {
    if (active->isChecked()) return RecordNotice{};
    return RecordNotice{text, 4, 6, kIconQuestion, ""};
  }};
  s.question = true;
  s.onYes = [active] { active->setChecked(true); };
  // Any other answer lets the save go on with the entry inactive, unlike the steps made by Asking,
  // where it ends the save.
  s.stopOnOther = false;
  return s;
}

// A check box whose device box takes the main device's text when it is 0.
void BindReport(RecordEditDialog* d, QCheckBox* box, NumericBox* device, NumericBox* main,
                std::vector<QWidget*> more = {}, std::function<void()> also = {}) {
  // The device box and any further controls in more are enabled together with the check box. Two
  // handlers are connected below, and Qt calls them in the order of connection: the controls are
  // enabled first, so that the device box can take the focus in the second.
  std::vector<QWidget*> deps{device};
  deps.insert(deps.end(), more.begin(), more.end());
  (void)d;
  QObject::connect(box, &QCheckBox::toggled, box, [box, deps](bool) {
    for (QWidget* w : deps) w->setEnabled(box->isChecked());
  });
  QObject::connect(box, &QCheckBox::toggled, box, [device, main, also](bool on) {
    if (!on) return;
    // With "0012" in the main box, checking a report whose device is blank or "0000" fills in
    // "0012"; a device already entered is kept. This also happens when code checks the box, so a
    // load has to set the device text after the check box.
    if (Value(device->text()) == 0) device->setText(main->text());
    if (also) also();
    SetControlFocus(device);
  });
  // toggled fires on a change and not for the state a box starts with, so the first state is set
  // by hand.
  for (QWidget* w : deps) w->setEnabled(box->isChecked());
}

}  // namespace

// ---- alarm points ----

ZT_PPM_MessagesAlarmAdd::ZT_PPM_MessagesAlarmAdd(TriggerListWindow* list)
    : TriggerEditDialog(list, "ZT_PPM_MessagesAlarmAdd", "Alarm Points", kAlarmPointEditHelpTopic, 9000, 7600) {
  QGridLayout* g = grid();
  QWidget* p = panel();
  txtUserID_ = DigitBox("txtUserID", 4, 0, 9999);
  cmbRepeatTime_ = new QComboBox(p);
  cmbRepeatTime_->setObjectName("cmbRepeatTime");
  MessageBox(200);
  g->addWidget(Label("Send to &Device:", txtUserID_), 0, 0);
  g->addWidget(txtUserID_, 0, 1);
  g->addWidget(Label("&Repeat Time:", cmbRepeatTime_), 0, 2);
  g->addWidget(cmbRepeatTime_, 0, 3);
  QLabel* lblMessage = Label("&Message Text:", txtMessage_, "lblMessage");
  g->addWidget(lblMessage, 1, 0);
  g->addWidget(txtMessage_, 1, 1, 1, 3);

  auto* status = new QGroupBox("Device Additional Status", p);
  auto* sg = new QGridLayout(status);
  // Wraps the dialog's own Label so that BuildPlan can use it.
  auto lbl = [this](const QString& t, QWidget* b) { return Label(t, b); };
  chkCancel_ = new QCheckBox("Report Alarm Ca&ncel to Device: ", status);
  chkCancel_->setObjectName("chkCancel");
  txtUserCancel_ = DigitBox("txtUserCancel", 4, 0, 9999);
  chkSupervised_ = new QCheckBox("Report No Acti&vity to Device: ", status);
  chkSupervised_->setObjectName("chkSupervised");
  txtUserSupervision_ = DigitBox("txtUserSupervision", 4, 0, 9999);
  txtSupervisionTime_ = DigitBox("txtSupervisionTime", 4, 1, 9999);
  // The no activity timeout starts at 1440 minutes, which is one day; the elevation timeout below
  // starts at 15 minutes.
  UpDown* updSupervision = BindTime(txtSupervisionTime_, "updSupervisionTime", 1440);
  QLabel* lblSupervisionTime = Label("No Activity &Timeout (minutes):", txtSupervisionTime_, "lblSupervisionTime");
  chkElevation_ = new QCheckBox("&Elevate Calls to Device: ", status);
  chkElevation_->setObjectName("chkElevation");
  txtUserElevation_ = DigitBox("txtUserElevation", 4, 0, 9999);
  txtElevationTime_ = DigitBox("txtElevationTime", 4, 1, 9999);
  UpDown* updElevation = BindTime(txtElevationTime_, "updElevationTime", 15);
  QLabel* lblElevationTime = Label("Call Elevation &Timeout (minutes):", txtElevationTime_, "lblElevationTime");
  txtDesc_ = TextBox("txtDesc", 25);
  sg->addWidget(chkCancel_, 0, 0);
  sg->addWidget(txtUserCancel_, 0, 1);
  sg->addWidget(chkSupervised_, 1, 0);
  sg->addWidget(txtUserSupervision_, 1, 1);
  sg->addWidget(lblSupervisionTime, 2, 0);
  sg->addWidget(txtSupervisionTime_, 2, 1);
  sg->addWidget(chkElevation_, 3, 0);
  sg->addWidget(txtUserElevation_, 3, 1);
  sg->addWidget(lblElevationTime, 4, 0);
  sg->addWidget(txtElevationTime_, 4, 1);
  sg->addWidget(lbl("A&larm Point Description:", txtDesc_), 5, 0);
  sg->addWidget(txtDesc_, 5, 1, 1, 2);
  g->addWidget(status, 2, 0, 1, 4);
  g->addWidget(BuildPlan(p, plan_, lbl), 3, 0, 1, 4);
  // The bottom row is made last: Tab goes through the window in reading order.
  cmbPriority_ = new QComboBox(p);
  cmbPriority_->setObjectName("cmbPriority");
  chkUseDefaults_ = CheckBox("chkUseDefaults", "&Use Device Default Settings");
  chkIsActive_ = CheckBox("chkIsActive", "&Active");
  g->addWidget(Label("Page Pr&iority:", cmbPriority_), 4, 0);
  g->addWidget(cmbPriority_, 4, 1);
  g->addWidget(chkUseDefaults_, 4, 2);
  g->addWidget(chkIsActive_, 4, 3);

  // Lists are filled and rules bound before the record is loaded. The load selects entries from
  // these lists and relies on toggled to enable the controls that belong to a checked box.
  FillRepeatTimeList(cmbRepeatTime_, 99, 0);
  FillPriorityList(cmbPriority_, 0, false);
  BindReport(this, chkCancel_, txtUserCancel_, txtUserID_);
  BindReport(this, chkSupervised_, txtUserSupervision_, txtUserID_,
             {lblSupervisionTime, txtSupervisionTime_, updSupervision}, [this] {
               if (Value(txtSupervisionTime_->text()) == 0) txtSupervisionTime_->setText("1440");
             });
  BindReport(this, chkElevation_, txtUserElevation_, txtUserID_, {lblElevationTime, txtElevationTime_, updElevation},
             [this] {
               if (Value(txtElevationTime_->text()) == 0) txtElevationTime_->setText("15");
             });
  BindCheck(chkUseDefaults_, {lblMessage, txtMessage_}, {}, false);

  setWindowTitle(windowTitle() + " - Alarm Point " + NumberText() + " - Edit");
  // The fields: part from the row, part from the table; each check box and
  // the plan run their rules as they are set.
  long n = RowNumber();
  // Without a usable slot the controls keep their start values, and the snapshot below is taken
  // from those.
  if (n >= 1 && n <= static_cast<long>(gAlarmPoints.size())) {
    const AlarmPointRecord& r = gAlarmPoints[static_cast<size_t>(n - 1)];
    txtUserID_->setText(DeviceText(r.PagerNo));
    // The repeat time is text in this record, so it is turned into a number to find its entry. The
    // trimmed text is the caption used when the list has no such entry.
    SelectStoredEntry(cmbRepeatTime_, static_cast<int>(vb::Val(r.RepeatTime)), FieldText(vb::Trim(r.RepeatTime)));
    txtMessage_->setPlainText(FieldText(vb::Trim(RowText(3))));
    // Each check box is set before the boxes that depend on it. Checking it with a blank device
    // copies in the main device, and the next line puts the stored text back. In the opposite
    // order a stored blank would end up as the main device's number.
    chkCancel_->setChecked(r.ReportCancel);
    txtUserCancel_->setText(DeviceText(r.CancelDevice));
    chkSupervised_->setChecked(r.ReportNoActivity);
    txtUserSupervision_->setText(DeviceText(r.NoActivityDevice));
    LoadMinutes(txtSupervisionTime_, r.NoActivityTimeout);
    txtDesc_->setText(FieldText(vb::Trim(r.Description)));
    plan_.Load(r.ActivationPlan, r.ActiveDays, r.FromHour, r.ToHour);
    SelectPriority(cmbPriority_, r.Priority);
    chkUseDefaults_->setChecked(RowText(5) == "Yes");
    chkIsActive_->setChecked(RowText(6) == "Yes");
    chkElevation_->setChecked(RowText(7) == "Yes");
    txtUserElevation_->setText(DeviceText(r.ElevationDevice));
    LoadMinutes(txtElevationTime_, r.ElevationTimeout);
  }
  // The snapshot comes from the controls and not from the record, so changes made by the display
  // do not count as edits. A stored device "12" shows as "0012", and both the snapshot and a later
  // reading hold "0012".
  shown_ = Edit();
  SetUnsavedCheck([this] { return Edit() != shown_; });
  installKeyHandling();
  TellOfNumberField(row_);
}

// Reads disabled controls as well, so a device or timeout under an unchecked report box is still
// part of the result. It serves for the snapshot, the unsaved check and the save alike, so a new
// field has to be added here to take part in all three.
AlarmPointEdit ZT_PPM_MessagesAlarmAdd::Edit() const {
  AlarmPointEdit e;
  e.pagerNo = Bytes(txtUserID_->text());
  e.repeatTime = cmbRepeatTime_->currentData().toInt();
  e.message = Bytes(txtMessage_->toPlainText());
  e.reportCancel = chkCancel_->isChecked();
  e.cancelDevice = Bytes(txtUserCancel_->text());
  e.reportNoActivity = chkSupervised_->isChecked();
  e.noActivityDevice = Bytes(txtUserSupervision_->text());
  e.noActivityTimeout = Minutes(txtSupervisionTime_);
  e.elevateCalls = chkElevation_->isChecked();
  e.elevationDevice = Bytes(txtUserElevation_->text());
  e.elevationTimeout = Minutes(txtElevationTime_);
  e.description = Bytes(txtDesc_->text());
  e.plan = plan_.plan();
  e.days = plan_.days();
  e.fromHour = plan_.from();
  e.toHour = plan_.to();
  e.priority = cmbPriority_->currentData().toInt();
  e.useDefaults = chkUseDefaults_->isChecked();
  e.active = chkIsActive_->isChecked();
  return e;
}

void ZT_PPM_MessagesAlarmAdd::Save() {
  auto checked = [](QCheckBox* c) { return [c] { return c->isChecked(); }; };
  // The blank and zero tests are needed beside the device checks, because DeviceStep passes over a
  // box whose value is 0. The main device is refused when blank, while a checked report's device
  // is also refused at "0000".
  std::vector<SaveStep> steps = {
      NoticeIf([this] { return vb::Trim(Bytes(txtUserID_->text())).empty(); },
               "Device ID is not valid. Please confirm Device ID.", txtUserID_),
      NoticeIf([this] { return chkCancel_->isChecked() && Value(txtUserCancel_->text()) == 0; },
               "Cancel Device ID is not valid. Please confirm Device ID.", txtUserCancel_),
      NoticeIf([this] { return chkElevation_->isChecked() && Value(txtUserElevation_->text()) == 0; },
               "Elevatation Device ID is not valid. Please confirm Device ID.", txtUserElevation_),
      NoticeIf([this] { return chkElevation_->isChecked() && Value(txtElevationTime_->text()) == 0; },
               "Elevation Time is not valid. Please confirm Elevation Time.", txtElevationTime_),
      NoticeIf([this] { return chkSupervised_->isChecked() && Value(txtUserSupervision_->text()) == 0; },
               "Supervision Device ID is not valid. Please confirm Device ID.", txtUserSupervision_),
      NoticeIf([this] { return chkSupervised_->isChecked() && Value(txtSupervisionTime_->text()) == 0; },
               "Supervision Time is not valid. Please confirm Supervision Time.", txtSupervisionTime_),
      DeviceStep(txtUserID_, nullptr, chkUseDefaults_),
      DeviceStep(txtUserCancel_, chkCancel_, chkUseDefaults_),
      DeviceStep(txtUserSupervision_, chkSupervised_, chkUseDefaults_),
      DeviceStep(txtUserElevation_, chkElevation_, chkUseDefaults_),
  };
  (void)checked;
  for (SaveStep& s : PlanSteps(plan_)) steps.push_back(s);
  // The activation question is placed last, after the checks that can stop the save, so that it is
  // not asked for an entry which still has to be corrected.
  steps.push_back(ActivateQuestion(
      chkIsActive_, "Alarm point is not active and no alert will be generated. Would you like to activate it?"));
  if (!RunSaveChain(steps)) return;
  // Moving the focus makes the user leave the box being typed in, so that its correction, such as
  // padding to four digits, is done before Edit() reads it. If the leave rules report a failure,
  // nothing is stored.
  SetControlFocus(txtDesc_);
  if (!RunPendingLeaveRules(this)) return;
  const AlarmPointEdit e = Edit();
  // The store function gets the state as loaded along with the new one. Capturing e by reference
  // is fine here because StoreAndClose calls the function before it returns.
  StoreAndClose([this, &e](long row) { return SaveAlarmPoint(writeScope(), row, shown_, e); });
}

// ---- wireless triggers ----

ZT_PPM_MessagesWirelessAdd::ZT_PPM_MessagesWirelessAdd(TriggerListWindow* list)
    : TriggerEditDialog(list, "ZT_PPM_MessagesWirelessAdd", "Wireless Pendants & Compact Transmitters",
                        kWirelessEditHelpTopic, 9600, 8600) {
  QGridLayout* g = grid();
  QWidget* p = panel();
  auto lbl = [this](const QString& t, QWidget* b) { return Label(t, b); };
  txtDeviceCode_ = DigitBox("txtDeviceCode", 7, 0, 9999999);
  cmbAlarmNumber_ = new QComboBox(p);
  cmbAlarmNumber_->setObjectName("cmbAlarmNumber");
  cmdDetectDevice_ = new QPushButton("De&tect Device", p);
  cmdDetectDevice_->setObjectName("cmdDetectDevice");
  cmdDetectDevice_->setAutoDefault(false);
  txtUserID_ = DigitBox("txtUserID", 4, 0, 9999);
  cmbRepeatTime_ = new QComboBox(p);
  cmbRepeatTime_->setObjectName("cmbRepeatTime");
  MessageBox(200);
  g->addWidget(lbl("&Pendant Code:", txtDeviceCode_), 0, 0);
  g->addWidget(txtDeviceCode_, 0, 1);
  g->addWidget(lbl("&Button / Alarm ID:", cmbAlarmNumber_), 0, 2);
  g->addWidget(cmbAlarmNumber_, 0, 3);
  g->addWidget(cmdDetectDevice_, 0, 4);
  g->addWidget(lbl("Send to &Device:", txtUserID_), 1, 0);
  g->addWidget(txtUserID_, 1, 1);
  g->addWidget(lbl("&Repeat Time:", cmbRepeatTime_), 1, 2);
  g->addWidget(cmbRepeatTime_, 1, 3);
  QLabel* lblMessage = Label("&Message Text:", txtMessage_, "lblMessage");
  g->addWidget(lblMessage, 2, 0);
  g->addWidget(txtMessage_, 2, 1, 1, 4);

  auto* status = new QGroupBox("Device Additional Status", p);
  auto* sg = new QGridLayout(status);
  // Creates the box directly on the status frame, and takes the object name along with the
  // caption, as notices and stored layouts refer to controls by name.
  auto check = [status](const char* name, const char* caption) {
    auto* c = new QCheckBox(caption, status);
    c->setObjectName(name);
    return c;
  };
  chkCancel_ = check("chkCancel", "Report Call Ca&ncel to Device: ");
  txtUserCancel_ = DigitBox("txtUserCancel", 4, 0, 9999);
  chkSupervised_ = check("chkSupervised", "Report No Acti&vity to Device: ");
  txtUserSupervision_ = DigitBox("txtUserSupervision", 4, 0, 9999);
  txtSupervisionTime_ = DigitBox("txtSupervisionTime", 4, 1, 9999);
  UpDown* updSupervision = BindTime(txtSupervisionTime_, "updSupervisionTime", 1440);
  QLabel* lblSupervisionTime = Label("No Activity &Timeout (minutes):", txtSupervisionTime_, "lblSupervisionTime");
  chkResetSV_ = check("chkResetSVbySecondaryEvents", "Reset No Activity C&ounter by Secondary Status Events");
  chkElevation_ = check("chkElevation", "&Elevate Calls to Device:");
  txtUserElevation_ = DigitBox("txtUserElevation", 4, 0, 9999);
  txtElevationTime_ = DigitBox("txtElevationTime", 4, 1, 9999);
  UpDown* updElevation = BindTime(txtElevationTime_, "updElevationTime", 15);
  QLabel* lblElevationTime = Label("Call Elevation &Timeout (minutes):", txtElevationTime_, "lblElevationTime");
  chkLowBatt_ = check("chkLowBatt", "Report &Low Battery / Tamper to Device: ");
  txtUserLowBatt_ = DigitBox("txtUserLowBatt", 4, 0, 9999);
  chkIsMomentary_ = check("chkIsMomentary", "Momentary S&witch Pendant - Call Cancellation by Pendant Code:");
  txtCancelDeviceCode_ = DigitBox("txtCancelDeviceCode", 7, 0, 9999999);
  txtDesc_ = TextBox("txtDesc", 25);
  // r is the grid row being filled. The last control placed in a row steps it on with r++, so an
  // added control must keep to that or the rows will overlap.
  int r = 0;
  for (auto [c, b] : {std::pair<QCheckBox*, QWidget*>{chkCancel_, txtUserCancel_},
                      {chkSupervised_, txtUserSupervision_}}) {
    sg->addWidget(c, r, 0);
    sg->addWidget(b, r++, 1);
  }
  sg->addWidget(lblSupervisionTime, r, 0);
  sg->addWidget(txtSupervisionTime_, r++, 1);
  sg->addWidget(chkResetSV_, r++, 0, 1, 3);
  sg->addWidget(chkElevation_, r, 0);
  sg->addWidget(txtUserElevation_, r++, 1);
  sg->addWidget(lblElevationTime, r, 0);
  sg->addWidget(txtElevationTime_, r++, 1);
  sg->addWidget(chkLowBatt_, r, 0);
  sg->addWidget(txtUserLowBatt_, r++, 1);
  sg->addWidget(chkIsMomentary_, r, 0);
  // The seven-digit code spans the up-downs' column too, so that the
  // four-digit boxes' column stays narrow and their up-downs beside them.
  sg->addWidget(txtCancelDeviceCode_, r++, 1, 1, 2, Qt::AlignLeft);
  sg->addWidget(lbl("P&endant Description:", txtDesc_), r, 0);
  sg->addWidget(txtDesc_, r++, 1, 1, 2);
  g->addWidget(status, 3, 0, 1, 5);
  g->addWidget(BuildPlan(p, plan_, lbl), 4, 0, 1, 5);
  cmbPriority_ = new QComboBox(p);
  cmbPriority_->setObjectName("cmbPriority");
  chkUseDefaults_ = CheckBox("chkUseDefaults", "&Use Device Default Settings");
  chkIsActive_ = CheckBox("chkIsActive", "&Active");
  g->addWidget(lbl("Page Pr&iority:", cmbPriority_), 5, 0);
  g->addWidget(cmbPriority_, 5, 1);
  g->addWidget(chkUseDefaults_, 5, 2);
  g->addWidget(chkIsActive_, 5, 3);

  FillPendantInputList(cmbAlarmNumber_, 0);
  FillRepeatTimeList(cmbRepeatTime_, 99, 0);
  FillPriorityList(cmbPriority_, 0, true);
  BindReport(this, chkCancel_, txtUserCancel_, txtUserID_);
  BindReport(this, chkLowBatt_, txtUserLowBatt_, txtUserID_);
  BindReport(this, chkSupervised_, txtUserSupervision_, txtUserID_,
             {lblSupervisionTime, txtSupervisionTime_, updSupervision, chkResetSV_}, [this] {
               if (Value(txtSupervisionTime_->text()) == 0) txtSupervisionTime_->setText("1440");
             });
  // Unchecking no activity reports also clears the counter reset option. BindReport disables that
  // box at the same moment, so the user could not clear it afterwards.
  connect(chkSupervised_, &QCheckBox::toggled, this, [this](bool on) {
    if (!on) chkResetSV_->setChecked(false);
  });
  BindReport(this, chkElevation_, txtUserElevation_, txtUserID_, {lblElevationTime, txtElevationTime_, updElevation},
             [this] {
               if (Value(txtElevationTime_->text()) == 0) txtElevationTime_->setText("15");
             });
  // Bound by hand and not through BindReport, because the code must not default to the main
  // device's number. A blank code becomes seven zeros, and unchecking disables the box but keeps
  // its text.
  connect(chkIsMomentary_, &QCheckBox::toggled, this, [this](bool on) {
    txtCancelDeviceCode_->setEnabled(on);
    if (!on) return;
    if (Value(txtCancelDeviceCode_->text()) == 0) txtCancelDeviceCode_->setText("0000000");
    SetControlFocus(txtCancelDeviceCode_);
  });
  // Sets the starting state, which toggled does not report; BindReport does the same for its own
  // boxes.
  txtCancelDeviceCode_->setEnabled(false);
  BindCheck(chkUseDefaults_, {lblMessage, txtMessage_}, {}, false);
  connect(cmdDetectDevice_, &QPushButton::clicked, this, [this] { DetectDevice(); });

  setWindowTitle(windowTitle() + " - Pendant " + NumberText() + " - Edit");
  const long n = RowNumber();
  if (row_ && n >= 1 && n <= static_cast<long>(gWirelessMessages.size())) {
    // The device fields from the table, where a blank (no device) is not
    // "0000"; each check box before its boxes, so the boxes keep their own
    // texts.
    const WirelessTriggerRecord& r = gWirelessMessages[static_cast<size_t>(n - 1)];
    txtDeviceCode_->setText(FieldText(Digits(r.DeviceCode, 7)));
    txtUserID_->setText(DeviceText(r.PagerNo));
    SelectStoredEntry(cmbRepeatTime_, static_cast<int>(r.RepeatTime), QString::number(r.RepeatTime));
    txtMessage_->setPlainText(FieldText(vb::Trim(RowText(5))));
    SelectPriority(cmbPriority_, r.Priority);
    chkUseDefaults_->setChecked(RowText(7) == "Yes");
    chkIsActive_->setChecked(RowText(8) == "Yes");
    chkCancel_->setChecked(RowText(9) == "Yes");
    txtUserCancel_->setText(DeviceText(r.CancelDevice));
    chkSupervised_->setChecked(RowText(11) == "Yes");
    txtUserSupervision_->setText(DeviceText(r.NoActivityDevice));
    LoadMinutes(txtSupervisionTime_, r.NoActivityTimeout);
    chkLowBatt_->setChecked(RowText(14) == "Yes");
    txtUserLowBatt_->setText(DeviceText(r.LowBatteryDevice));
    txtDesc_->setText(FieldText(vb::Trim(RowText(16))));
    plan_.Load(r.ActivationPlan, r.ActiveDays, r.FromHour, r.ToHour);
    // Checked before the code is set: if the code box is still blank, the rule writes "0000000"
    // into it, and the next line replaces that with the stored code.
    chkIsMomentary_->setChecked(RowText(21) == "Yes");
    txtCancelDeviceCode_->setText(FieldText(Digits(r.CancelCode, 7)));
    // The button is stored as text and matched by its number. The row's own text from column 23 is
    // the caption if the list lacks that number.
    SelectStoredEntry(cmbAlarmNumber_, static_cast<int>(vb::Val(r.ButtonID)), FieldText(RowText(23)));
    chkResetSV_->setChecked(RowText(24) == "Yes");
    chkElevation_->setChecked(RowText(25) == "Yes");
    txtUserElevation_->setText(DeviceText(r.ElevationDevice));
    LoadMinutes(txtElevationTime_, r.ElevationTimeout);
  }
  shown_ = Edit();
  // A code filled in by DetectDevice makes Edit() differ from the snapshot just as typing does, so
  // it counts as an unsaved change when it is not the code that was loaded.
  SetUnsavedCheck([this] { return Edit() != shown_; });
  installKeyHandling();
  TellOfNumberField(row_);
}

// Pendant and device codes are taken as text and not as numbers, which keeps leading zeros:
// "0001234" stays seven characters long. Timeouts go through Minutes and become numbers.
WirelessEdit ZT_PPM_MessagesWirelessAdd::Edit() const {
  WirelessEdit e;
  e.deviceCode = Bytes(txtDeviceCode_->text());
  e.pagerNo = Bytes(txtUserID_->text());
  e.repeatTime = cmbRepeatTime_->currentData().toInt();
  e.message = Bytes(txtMessage_->toPlainText());
  e.supervised = chkSupervised_->isChecked();
  e.noActivityDevice = Bytes(txtUserSupervision_->text());
  e.noActivityTimeout = Minutes(txtSupervisionTime_);
  e.elevateCalls = chkElevation_->isChecked();
  e.elevationDevice = Bytes(txtUserElevation_->text());
  e.elevationTimeout = Minutes(txtElevationTime_);
  e.reportCancel = chkCancel_->isChecked();
  e.cancelDevice = Bytes(txtUserCancel_->text());
  e.reportLowBattery = chkLowBatt_->isChecked();
  e.lowBatteryDevice = Bytes(txtUserLowBatt_->text());
  e.description = Bytes(txtDesc_->text());
  e.plan = plan_.plan();
  e.days = plan_.days();
  e.fromHour = plan_.from();
  e.toHour = plan_.to();
  e.priority = cmbPriority_->currentData().toInt();
  e.useDefaults = chkUseDefaults_->isChecked();
  e.active = chkIsActive_->isChecked();
  e.cancelByPendantCode = chkIsMomentary_->isChecked();
  e.cancelCode = Bytes(txtCancelDeviceCode_->text());
  e.button = cmbAlarmNumber_->currentData().toInt();
  e.resetBySecondary = chkResetSV_->isChecked();
  return e;
}

void ZT_PPM_MessagesWirelessAdd::Save() {
  // Applies the same rule as for alarm points: a checked report needs a device other than 0, and
  // no activity and elevation need a timeout as well. Low battery reports have no timeout to test.
  std::vector<SaveStep> steps = {
      NoticeIf([this] { return vb::Trim(Bytes(txtUserID_->text())).empty(); },
               "Device ID is not valid. Please confirm Device ID.", txtUserID_),
      NoticeIf([this] { return chkCancel_->isChecked() && Value(txtUserCancel_->text()) == 0; },
               "Cancel Device ID is not valid. Please confirm Device ID.", txtUserCancel_),
      NoticeIf([this] { return chkSupervised_->isChecked() && Value(txtUserSupervision_->text()) == 0; },
               "Supervision Device ID is not valid. Please confirm Device ID.", txtUserSupervision_),
      NoticeIf([this] { return chkSupervised_->isChecked() && Value(txtSupervisionTime_->text()) == 0; },
               "Supervision Time is not valid. Please confirm Supervision Time.", txtSupervisionTime_),
      NoticeIf([this] { return chkElevation_->isChecked() && Value(txtUserElevation_->text()) == 0; },
               "Elevatation Device ID is not valid. Please confirm Device ID.", txtUserElevation_),
      NoticeIf([this] { return chkElevation_->isChecked() && Value(txtElevationTime_->text()) == 0; },
               "Elevation Time is not valid. Please confirm Elevation Time.", txtElevationTime_),
      NoticeIf([this] { return chkLowBatt_->isChecked() && Value(txtUserLowBatt_->text()) == 0; },
               "Low Battery Device ID is not valid. Please confirm Device ID.", txtUserLowBatt_),
  };
  // The plan is checked before the devices here, while the alarm point dialog does it after them.
  // The order decides which notice the user meets first when several entries are wrong.
  for (SaveStep& s : PlanSteps(plan_)) steps.push_back(s);
  for (SaveStep s : {DeviceStep(txtUserID_, nullptr, chkUseDefaults_), DeviceStep(txtUserCancel_, chkCancel_, chkUseDefaults_),
                     DeviceStep(txtUserSupervision_, chkSupervised_, chkUseDefaults_),
                     DeviceStep(txtUserElevation_, chkElevation_, chkUseDefaults_),
                     DeviceStep(txtUserLowBatt_, chkLowBatt_, chkUseDefaults_)})
    steps.push_back(s);
  steps.push_back(ActivateQuestion(
      chkIsActive_, "Pendant is not active and no alert will be generated. Would you like to activate it?"));
  if (!RunSaveChain(steps)) return;
  SetControlFocus(txtDesc_);
  if (!RunPendingLeaveRules(this)) return;
  const WirelessEdit e = Edit();
  StoreAndClose([this, &e](long row) { return SaveWirelessTrigger(writeScope(), row, shown_, e); });
}

// Waits for a wireless device to report itself and copies its code and button into the editor. It
// switches learn mode on and then polls two globals that are filled elsewhere while events are
// handled. Nothing is stored: the user still has to press Save.
void ZT_PPM_MessagesWirelessAdd::DetectDevice() {
  // Events go on being handled during the wait, so without this a second click on the button could
  // start another detection inside this one.
  setEnabled(false);
  // However the wait ends, learn mode goes off, the wait window goes and
  // the editor takes input again.
  struct Guard {
    ZT_PPM_MessagesWirelessAdd* d;
    ~Guard() {
      gDetectDeviceMode = false;
      // The window is tested first because the normal path below has already removed it by the
      // time the guard runs.
      if (LoadMessageWindow()) UnloadLoadMessage();
      d->setEnabled(true);
    }
  } guard{this};
  // Seven blanks trim to an empty string, which the loop reads as "nothing yet". Both globals are
  // reset before learn mode goes on; a code left from an earlier detection would otherwise end the
  // wait at once.
  gDetectedDeviceCode = std::string(7, ' ');
  gDetectedDeviceButton = "0";
  gDetectDeviceMode = true;
  ShowLoadMessage("Detection in progress... Press or activate the wireless device button one time and wait.", 7750,
                  0);
  clsDelay delay;
  delay.InitDelay(300);
  // A second limit on the steady clock: 50 * 302 = 15100 ms, so the loop ends after about 15
  // seconds even if the delay object has not expired.
  auto limit = runtime().steadyNow() + std::chrono::milliseconds(50 * 302);
  bool detected = false;
  while (!delay.DelayExpired() && runtime().steadyNow() < limit) {
    std::string code = vb::Trim(gDetectedDeviceCode);
    // Text that is not a number is ignored and the wait goes on.
    if (!code.empty() && vb::IsNumeric(code)) {
      detected = true;
      break;
    }
    runtime().waitEvents(50);
  }
  runtime().pumpEvents();
  // The same cleanup as in the guard, done early. The guard acts when the function returns, which
  // is after the user has closed the message below, and until then the wait window would remain
  // and the editor would stay disabled.
  UnloadLoadMessage();
  runtime().pumpEvents();
  // Learn mode is off before the globals are read below, so the fields and the message are meant
  // to describe the same device.
  gDetectDeviceMode = false;
  setEnabled(true);
  activateWindow();
  runtime().pumpEvents();
  if (detected) {
    txtDeviceCode_->setText(FieldText(gDetectedDeviceCode));
    long button = vb::IsNumeric(gDetectedDeviceButton) ? static_cast<long>(vb::Val(gDetectedDeviceButton)) : 0;
    // Selects the first entry beforehand, so that something sensible is shown if the button number
    // is not in the list.
    cmbAlarmNumber_->setCurrentIndex(0);
    // Buttons 1 to 4 are taken as reported, and anything else becomes 1: "3" selects 3, while "6"
    // or text that is not a number selects 1.
    int at = cmbAlarmNumber_->findData(static_cast<int>(button >= 1 && button <= 4 ? button : 1));
    if (at >= 0) cmbAlarmNumber_->setCurrentIndex(at);
    ShowMessage("Wireless pendant or device with Pendant Code " + vb::Trim(gDetectedDeviceCode) + " was detected." +
                    "\r\n" +
                    "Review Pendant Code and Button / Alarm ID fields and modify settings as required. Click on Save "
                    "to accept the new device settings.",
                0, 0, kIconInformation);
  } else {
    ShowMessage(std::string("No Wireless pendant or device was detected. ") + "\r\n" +
                    "Please make the respective receivers are connected and powered on.",
                0, 0, kIconExclamation);
  }
  SetControlFocus(txtDeviceCode_);
}

// ---- data streams ----

ZT_PPM_MessagesFreetextAdd::ZT_PPM_MessagesFreetextAdd(TriggerListWindow* list)
    : TriggerEditDialog(list, "ZT_PPM_MessagesFreetextAdd", "Data Streams", kDataStreamEditHelpTopic, 7600, 5200) {
  QGridLayout* g = grid();
  QWidget* p = panel();
  txtUserID_ = DigitBox("txtUserID", 4, 0, 9999);
  txtInputStr_ = TextBox("txtInputStr", 50);
  MessageBox(200);
  chkCaseSensetive_ = CheckBox("chkCaseSensetive", "Case Se&nsitive");
  chkExactMatch_ = CheckBox("chkExactMatch", "E&xact Match");
  cmbPriority_ = new QComboBox(p);
  cmbPriority_->setObjectName("cmbPriority");
  chkUseDefaults_ = CheckBox("chkUseDefaults", "&Use Device Default Settings");
  chkIsActive_ = CheckBox("chkIsActive", "&Active");
  QLabel* lblMessage = Label("&Message Text:", txtMessage_, "lblMessage");
  g->addWidget(Label("Send to &Device:", txtUserID_), 0, 0);
  g->addWidget(txtUserID_, 0, 1);
  g->addWidget(Label("&Keyword:", txtInputStr_), 1, 0);
  g->addWidget(txtInputStr_, 1, 1, 1, 3);
  g->addWidget(chkCaseSensetive_, 2, 1);
  g->addWidget(chkExactMatch_, 2, 2);
  g->addWidget(lblMessage, 3, 0);
  g->addWidget(txtMessage_, 3, 1, 1, 3);
  g->addWidget(Label("Page Pr&iority:", cmbPriority_), 4, 0);
  g->addWidget(cmbPriority_, 4, 1);
  g->addWidget(chkUseDefaults_, 4, 2);
  g->addWidget(chkIsActive_, 4, 3);
  FillPriorityList(cmbPriority_, 0, true);
  BindCheck(chkUseDefaults_, {lblMessage, txtMessage_}, {}, false);
  setWindowTitle(windowTitle() + " - Data Stream " + NumberText() + " - Edit");
  const long n = RowNumber();
  // The device and the priority come from the record, the remaining fields from the texts of the
  // list row. Both must therefore be present, and the slot must lie inside the table.
  if (row_ && n >= 1 && n <= static_cast<long>(gDataStreamMessages.size())) {
    const DataStreamRecord& r = gDataStreamMessages[static_cast<size_t>(n - 1)];
    txtUserID_->setText(DeviceText(r.DeviceID));
    txtInputStr_->setText(FieldText(vb::Trim(RowText(2))));
    txtMessage_->setPlainText(FieldText(vb::Trim(RowText(3))));
    SelectPriority(cmbPriority_, r.Priority);
    chkUseDefaults_->setChecked(RowText(5) == "Yes");
    chkIsActive_->setChecked(RowText(6) == "Yes");
    // These two columns hold numbers and not "Yes": any value other than 0 checks the box, and an
    // empty column counts as 0.
    chkCaseSensetive_->setChecked(vb::Val(RowText(7)) != 0);
    chkExactMatch_->setChecked(vb::Val(RowText(8)) != 0);
  }
  shown_ = Edit();
  SetUnsavedCheck([this] { return Edit() != shown_; });
  installKeyHandling();
  TellOfNumberField(row_);
}

DataStreamEdit ZT_PPM_MessagesFreetextAdd::Edit() const {
  DataStreamEdit e;
  e.deviceID = Bytes(txtUserID_->text());
  e.keyword = Bytes(txtInputStr_->text());
  e.message = Bytes(txtMessage_->toPlainText());
  e.priority = cmbPriority_->currentData().toInt();
  e.useDefaults = chkUseDefaults_->isChecked();
  e.active = chkIsActive_->isChecked();
  e.caseSensitive = chkCaseSensetive_->isChecked();
  e.exactMatch = chkExactMatch_->isChecked();
  return e;
}

void ZT_PPM_MessagesFreetextAdd::Save() {
  // The blank test has to be there because DeviceStep reads a blank box as 0 and lets it pass. No
  // plan step is added, since this dialog has no activation plan.
  std::vector<SaveStep> steps = {
      NoticeIf([this] { return vb::Trim(Bytes(txtUserID_->text())).empty(); },
               "Device ID is not valid. Please confirm Device ID.", txtUserID_),
      DeviceStep(txtUserID_, nullptr, chkUseDefaults_),
      ActivateQuestion(chkIsActive_, "Data stream keyword is not active and no alert will be generated. Would you "
                                     "like to activate it?"),
  };
  if (!RunSaveChain(steps)) return;
  const DataStreamEdit e = Edit();
  StoreAndClose([this, &e](long row) { return SaveDataStreamKeyword(writeScope(), row, shown_, e); });
}

// ---- locators ----

ZT_PPM_MessagesWirelessLocatorAdd::ZT_PPM_MessagesWirelessLocatorAdd(TriggerListWindow* list)
    : TriggerEditDialog(list, "ZT_PPM_MessagesWirelessLocatorAdd", "Wireless Pendants Locators",
                        kLocatorEditHelpTopic, 7000, 4000) {
  QGridLayout* g = grid();
  txtDesc_ = TextBox("txtDesc", 25);
  MessageBox(200);
  chkIsActive_ = CheckBox("chkIsActive", "&Active");
  g->addWidget(Label("&Description:", txtDesc_), 0, 0);
  g->addWidget(txtDesc_, 0, 1);
  g->addWidget(Label("&Message Text:", txtMessage_, "lblMessage"), 1, 0);
  g->addWidget(txtMessage_, 1, 1);
  g->addWidget(chkIsActive_, 2, 1);
  setWindowTitle(windowTitle() + " - Locator " + NumberText() + " - Edit");
  // All the fields come from the row's texts, so having a row is enough and no table index has to
  // be tested.
  if (row_) {
    txtDesc_->setText(FieldText(vb::Trim(RowText(1))));
    txtMessage_->setPlainText(FieldText(vb::Trim(RowText(2))));
    chkIsActive_->setChecked(RowText(3) == "Yes");
  }
  shown_ = Edit();
  SetUnsavedCheck([this] { return Edit() != shown_; });
  installKeyHandling();
  TellOfNumberField(row_);
}

LocatorEdit ZT_PPM_MessagesWirelessLocatorAdd::Edit() const {
  // The values are matched to the members of LocatorEdit by position. The first two are both text,
  // so exchanging them would still compile and would store the description as the message.
  return {Bytes(txtDesc_->text()), Bytes(txtMessage_->toPlainText()), chkIsActive_->isChecked()};
}

void ZT_PPM_MessagesWirelessLocatorAdd::Save() {
  // The question is the one step here, and answering No still saves the locator as inactive. There
  // are no device, time or plan entries to check.
  if (!RunSaveChain({ActivateQuestion(chkIsActive_,
                                      "Wireless locator is not active and location information will not be added "
                                      "to the message. Would you like to activate it?")}))
    return;
  const LocatorEdit e = Edit();
  StoreAndClose([this, &e](long row) { return SaveLocator(writeScope(), row, shown_, e); });
}

// ---- commands ----

void RegisterTriggerWindows(QWidget* mainWindow) {
  // The commands can outlast the main window. A QPointer turns null when its widget is destroyed,
  // so a command run after that does nothing.
  QPointer<QWidget> owner(mainWindow);
  // Turns one of the list makers into a command. owner and make are captured by value because both
  // are gone once registration has finished. Every run makes a new list window.
  auto open = [owner](TriggerListWindow* (*make)(QWidget*)) {
    return [owner, make] {
      if (!owner) return;
      OpenOwnedWindow(make(owner), owner);
    };
  };
  RegisterCommand(Command::AlarmPoints, open(NewAlarmPointList));
  RegisterCommand(Command::DataStreams, open(NewDataStreamList));
  RegisterCommand(Command::WirelessPendants, open(NewWirelessList));
  RegisterCommand(Command::WirelessLocators, open(NewLocatorList));
  // Registered apart from the lists because OpenWirelessProgrammer first asks whether the
  // programmer is connected and opens the window itself.
  RegisterCommand(Command::WirelessProgrammer, [owner] {
    if (owner) OpenWirelessProgrammer(owner);
  });
}

}  // namespace orv

#include "moc_trigger_windows.cpp"
