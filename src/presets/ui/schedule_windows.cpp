/*
 * Shows one weekday of the active schedule file, lets the user change file or copy a day, and
 * edits single events in a dialog. The weekday on show lives in an integer shared between the
 * window and its row filler: the weekday box writes it, then Fill() reads it and lists that day's
 * part of the event table. Opening another file runs in a fixed order: change the setting, load
 * the table, then choose today, which draws the rows. The editor fixes its row and weekday when it
 * is made, and its save runs a chain of checks before anything is written.
 */
#include "presets/ui/schedule_windows.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QTimeEdit>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "core/files.h"
#include "core/globals.h"
#include "core/message.h"
#include "core/runtime.h"
#include "core/settings.h"
#include "core/server_state.h"
#include "core/ui/box_text.h"
#include "core/ui/form_helpers.h"
#include "core/ui/loading_message.h"
#include "core/vb.h"
#include "core/windows1252.h"
#include "records/data_files.h"
#include "records/device.h"
#include "records/loaders.h"
#include "records/tables.h"
#include "records/ui/code_lists.h"

namespace orv {

namespace {

// "*.SED" in every letter case, so that the chooser lists ".sed" files too.
QString AnyCase(const QString& filter) {
  // Three letters in two cases give eight patterns, one for each value of m; bit i of m puts
  // letter i in lower case. m = 0 gives "*.SED" and m = 5, binary 101, gives "*.sEd". A filter
  // without "*.SED" comes back unchanged.
  QStringList patterns;
  for (int m = 0; m < 8; ++m) {
    QString p = "*.";
    const char letters[] = "SED";
    for (int i = 0; i < 3; ++i) p += (m >> i) & 1 ? QChar(letters[i]).toLower() : QChar(letters[i]);
    patterns << p;
  }
  QString out = filter;
  return out.replace("*.SED", patterns.join(' '));
}

// An empty string means that nothing was chosen; both callers take it as a cancel.
QString Choose(QWidget* owner, const QString& filter, const QString& folder, bool save) {
  QFileDialog d(owner, QString(), folder, AnyCase(filter));
  // Keeps the eight spellings made by AnyCase out of the filter's displayed name.
  d.setOption(QFileDialog::HideNameFilterDetails);
  // The window asks its own question before a file is overwritten.
  d.setOption(QFileDialog::DontConfirmOverwrite);
  d.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  // Open takes a new name too: it becomes a new default schedule.
  d.setFileMode(QFileDialog::AnyFile);
  if (d.exec() != QDialog::Accepted || d.selectedFiles().isEmpty()) return {};
  return d.selectedFiles().first();
}

SchedulePickers SystemPickers() {
  return {[](QWidget* o, const QString& f, const QString& d) { return Choose(o, f, d, false); },
          [](QWidget* o, const QString& f, const QString& d) { return Choose(o, f, d, true); }};
}

// A reset puts the system choosers back in place of any that were set through the reference
// schedulePickers() returns.
const StateReset kScheduleWindowsReset([] { schedulePickers() = SystemPickers(); });

ListWindowSpec ScheduleSpec() {
  ListWindowSpec s;
  s.objectName = "ZT_PPM_MessagesScheduledEvents";
  s.caption = "Scheduled Events";
  s.helpTopic = kScheduleHelpTopic;
  s.widthTwips = 10500;
  s.heightTwips = 7800;
  s.listName = "lvwMessages";
  s.listToolTip = "Double click on an event to edit ";
  s.editToolTip = "Edit Selected Event ";
  // The order matches the six texts of ScheduleRowTexts. TestEvent and the editor read the columns
  // by position, so a column moved here has to move there too.
  s.columns = {{"No.", 1}, {"Description", 4}, {"Device", 1.5}, {"Event Time", 2}, {"Priority", 1.5}, {"Active", 1}};
  s.tag = "ID119";
  s.readErrorText = "Error event message record.";
  return s;
}

// The rows of the weekday that day holds (none before one is chosen).
ListFill ScheduleFill(std::shared_ptr<int> day) {
  // Each weekday is one unbroken block of the table: with 500 events a day, weekday 3 covers
  // entries 1000 to 1499. The size test comes first so that the loop cannot run past a table that
  // is not fully loaded. No weekday, or a short table, gives an empty list and still counts as
  // success.
  return [day](const RowSink& add) {
    const int w = *day;
    if (w < 1 || w > 7 || gScheduledEvents.size() < static_cast<size_t>(kScheduledEventCount)) return true;
    const size_t first = static_cast<size_t>(w - 1) * kScheduledEventsPerDay;
    for (size_t i = first; i < first + kScheduledEventsPerDay; ++i) add(ScheduleRowTexts(i));
    return true;
  };
}

QLabel* BoldLabel(const QString& text, QWidget* buddy, QWidget* parent) {
  auto* l = new QLabel(text, parent);
  QFont f = l->font();
  f.setBold(true);
  l->setFont(f);
  // The buddy receives the focus when the label's access key is pressed.
  l->setBuddy(buddy);
  return l;
}

}  // namespace

SchedulePickers& schedulePickers() {
  // A static inside the function is made on first use, so it is ready even for code that runs
  // while other files' globals are being set up.
  static SchedulePickers pickers = SystemPickers();
  return pickers;
}

// ---- schedule window ----

ZT_PPM_MessagesScheduledEvents::ZT_PPM_MessagesScheduledEvents(QWidget* owner)
    : ZT_PPM_MessagesScheduledEvents(owner, std::make_shared<int>(0)) {}

// The public constructor makes the shared integer and passes it on, because the base needs it for
// the row filler before day_ exists. The base is initialised first, so ScheduleFill has its own
// copy of the pointer by the time the parameter is moved into day_.
ZT_PPM_MessagesScheduledEvents::ZT_PPM_MessagesScheduledEvents(QWidget* owner, std::shared_ptr<int> day)
    : RecordListWindow(owner, ScheduleSpec(), ScheduleFill(day),
                       [this] { return new ZT_PPM_MessagesScheduledEventsAdd(this); }),
      day_(std::move(day)) {
  // Tool bar: Close, Edit, Open, Save As, Help.
  QAction* help = toolAction("cmdHelp");
  // Help is taken out and added again after the two new buttons, which keeps it last. Removing an
  // action from a tool bar does not delete it.
  toolBar()->removeAction(help);
  addToolButton("cmdOpen", "&Open     ", "Open Saved Schedule from Disk", "Open", [this] { Open(); });
  addToolButton("cmdSaveAs", "&Save As  ", "Save Schedule to Disk", "Save", [this] { SaveAs(); });
  toolBar()->addAction(help);

  auto* top = new QWidget(this);
  top->setObjectName("pbxSchedule");
  auto* g = new QGridLayout(top);
  txtFileName_ = new QLineEdit(top);
  txtFileName_->setObjectName("txtFileName");
  txtFileName_->setReadOnly(true);
  HoldPath(txtFileName_);
  cmbWeekDay_ = new QComboBox(top);
  cmbWeekDay_->setObjectName("cmbWeekDay");
  cmbCopyWeekDay_ = new QComboBox(top);
  cmbCopyWeekDay_->setObjectName("cmbCopyWeekDay");
  cmdCopyFrom_ = addCommandButton("cmdCopyFrom", "Copy &From", [this] { CopyFrom(); });
  cmdCopyFrom_->setToolTip("Copy Daily Schedule from the Selected Week Day ");
  cmdTest_ = addCommandButton("cmdTest", "&Test Event", [this] { TestEvent(); });
  g->addWidget(BoldLabel("&Active Schedule File Name:", txtFileName_, top), 0, 0);
  g->addWidget(txtFileName_, 0, 1, 1, 4);
  g->addWidget(BoldLabel("Displayed &Week Day:", cmbWeekDay_, top), 1, 0);
  g->addWidget(cmbWeekDay_, 1, 1);
  g->addWidget(cmbCopyWeekDay_, 1, 2);
  g->addWidget(cmdCopyFrom_, 1, 3);
  g->addWidget(cmdTest_, 1, 4);
  // This relies on the base window using a vertical layout with the tool bar at index 0 and the
  // button row as its last item. The panel goes in at index 1, just below the tool bar.
  auto* v = static_cast<QVBoxLayout*>(layout());
  v->insertWidget(1, top);
  QPushButton* cmdOpen = addCommandButton("cmdOpen", "&Open", [this] { Open(); });
  QPushButton* cmdSaveAs = addCommandButton("cmdSaveAs", "&Save", [this] { SaveAs(); });
  if (auto* buttons = qobject_cast<QHBoxLayout*>(v->itemAt(v->count() - 1)->layout())) {
    buttons->insertWidget(2, cmdOpen);
    buttons->insertWidget(3, cmdSaveAs);
  }
  // Each pair starts with the control on which the one before it ended. The pairs have to be
  // applied in this order, as setTabOrder places the second control right behind the first.
  for (auto [a, b] : {std::pair<QWidget*, QWidget*>{txtFileName_, cmbWeekDay_}, {cmbWeekDay_, cmbCopyWeekDay_},
                      {cmbCopyWeekDay_, cmdCopyFrom_}, {cmdCopyFrom_, cmdTest_}, {cmdTest_, list()},
                      {list(), editButton()}, {editButton(), cmdOpen}, {cmdOpen, cmdSaveAs},
                      {cmdSaveAs, closeButton()}, {closeButton(), helpButton()}})
    setTabOrder(a, b);

  // Connected before the boxes are filled, because the first rows are drawn by the change signal
  // that SelectToday sets off.
  connect(cmbWeekDay_, &QComboBox::currentIndexChanged, this, [this] { WeekdayChosen(); });
  connect(cmbCopyWeekDay_, &QComboBox::currentIndexChanged, this, [this] { UpdateCopyFrom(); });

  // This has to come before the load: it may replace a blank setting with the default path, and
  // OpenScheduleFile goes by that setting.
  SetPathText(txtFileName_, ActiveScheduleFileOnOpen());
  // A schedule that could not be read leaves the window unshown (ReadOnLoad).
  if (!ReadOnLoad([this] { return OpenScheduleFile(); })) return;
  runtime().pumpEvents();
  FillWeekdayList(cmbWeekDay_, -1);
  FillWeekdayList(cmbCopyWeekDay_, 0);
  SelectToday();
  // Both boxes now stand on today, so there is nothing to copy until one of them changes.
  cmdCopyFrom_->setEnabled(false);
  editButton()->setEnabled(true);
  if (QAction* a = toolAction("cmdEdit")) a->setEnabled(true);
  installKeyHandling();
}

// The look for the file only decides whether the waiting message is shown; the loader runs in
// either case and its result is what counts. The message and the hourglass are taken away after a
// failed load as well.
bool ZT_PPM_MessagesScheduledEvents::OpenScheduleFile() {
  ShowHourglass();
  bool waiting = false;
  try {
    waiting = !datafiles::FileExists(ScheduleFilePath(gSystemSettings.ScheduledEventsFile));
  } catch (const std::exception& ex) {
    // The loader meets the same failure and reports it.
  }
  if (waiting) {
    ShowLoadMessage("Creating Scheduled Events file. Please wait...");
    WaitTicks(30);
  }
  const bool ok = LoadScheduledEventDatabase();
  if (LoadMessageWindow() && LoadMessageWindow()->isVisible()) UnloadLoadMessage();
  ResetMousePointer();
  return ok;
}

// Weekday numbers run from 1 for Sunday and box entries from 0, so a Thursday, 5, selects entry 4.
// Setting the first box draws the rows; setting the second to the same day turns Copy From off.
void ZT_PPM_MessagesScheduledEvents::SelectToday() {
  const int w = vb::Weekday(vb::LocalParts(runtime().now()));
  cmbWeekDay_->setCurrentIndex(w - 1);
  cmbCopyWeekDay_->setCurrentIndex(w - 1);
}

void ZT_PPM_MessagesScheduledEvents::WeekdayChosen() {
  // Open clears the box to -1 while it changes files. The rows stay untouched then, and the choice
  // of a real day that follows draws them once.
  if (cmbWeekDay_->currentIndex() < 0) return;
  ShowWeekdayEvents();
  UpdateCopyFrom();
}

void ZT_PPM_MessagesScheduledEvents::UpdateCopyFrom() {
  cmdCopyFrom_->setEnabled(cmbWeekDay_->currentIndex() != cmbCopyWeekDay_->currentIndex());
}

// The shared integer must be written before Fill(), which reads it through the row filler. With no
// entry chosen it becomes 0, which lists nothing.
void ZT_PPM_MessagesScheduledEvents::ShowWeekdayEvents() {
  *day_ = cmbWeekDay_->currentIndex() < 0 ? 0 : cmbWeekDay_->currentData().toInt();
  Fill();
}

// The copy goes from the second box to the day on show. An unset box yields 0 for its day, and the
// index tests stop such a call before the question is asked.
void ZT_PPM_MessagesScheduledEvents::CopyFrom() {
  const int from = cmbCopyWeekDay_->currentData().toInt(), to = cmbWeekDay_->currentData().toInt();
  if (cmbWeekDay_->currentIndex() < 0 || cmbCopyWeekDay_->currentIndex() < 0 || from == to) return;
  const std::string q = "Are you sure you want to copy the schedule from " +
                        FieldBytes(cmbCopyWeekDay_->currentText()) + " to " + FieldBytes(cmbWeekDay_->currentText()) +
                        " ?";
  if (ShowMessage(q, 4, 7, kIconQuestion) != kMsgYes) {
    SetControlFocus(list());
    return;
  }
  CopyWeekdayEvents(writeScope(), from, to);
  // Drawn again whatever the outcome: after a failed copy the table is as it was, so the same rows
  // come back.
  ShowWeekdayEvents();
}

void ZT_PPM_MessagesScheduledEvents::Open() {
  const QString folder = PathText(files::Join(gDatabasePath, "System/"));
  // A chooser that is not set counts as a cancelled one.
  const QString chosen = schedulePickers().open ? schedulePickers().open(this, "Event Schedule (*.SED)", folder) : "";
  if (chosen.isEmpty()) return;
  // The setting changes first. When the file is refused, the path box, the weekday boxes and the
  // rows still belong to the old schedule.
  if (!ActivateScheduleFile(PathOf(chosen))) return;
  SetPathText(txtFileName_, PathOf(chosen));
  // Both boxes are cleared so that SelectToday really changes them. Qt sends no signal when an
  // index is set to the value it has, so without this a window already showing today would keep
  // the rows of the old file.
  cmbWeekDay_->setCurrentIndex(-1);
  cmbCopyWeekDay_->setCurrentIndex(-1);
  OpenScheduleFile();
  runtime().pumpEvents();
  SelectToday();
}

void ZT_PPM_MessagesScheduledEvents::SaveAs() {
  if (txtFileName_->text().isEmpty()) return;
  const QString folder = PathText(files::Join(gDatabasePath, "System/"));
  const QString chosen =
      schedulePickers().save ? schedulePickers().save(this, "Tone Generator Schedule (*.SED)", folder) : "";
  if (chosen.isEmpty()) return;
  const std::string current = PathBytes(txtFileName_), target = PathOf(chosen);
  // The same file under any spelling: a copy onto itself would destroy it.
  if (IsActiveScheduleFile(current, target)) {
    ShowMessage("Save As file name can not be the same as current file name. Please select a different file name.", 0,
                1, kIconExclamation);
    return;
  }
  // Asked only after the active file itself has been ruled out as the target. The system chooser
  // is told not to ask about overwriting, so this question is the one the user gets.
  if (files::Exists(target) &&
      ShowMessage(PathInText(target) + " already exist. Are you sure you want to overwrite it?", 4, 7, kIconQuestion) != kMsgYes)
    return;
  if (!SaveScheduleAs(current, target)) return;
  // Only the path changes on screen. The new file is a copy of the one whose events are listed, so
  // the rows need no reload.
  SetPathText(txtFileName_, target);
}

// The event number is read back from the row's first column, so it stays right after the list has
// been sorted. The result has three forms: told, where the user already has the message and only
// the focus moves; a text, which is shown; and neither, which means the alert was queued and the
// window stays silent.
void ZT_PPM_MessagesScheduledEvents::TestEvent() {
  QTreeWidgetItem* row = list()->currentItem();
  if (!row) return;
  const RecordNotice n =
      TestScheduledEvent(*day_, static_cast<long>(vb::Val(FieldBytes(row->text(0)))), FieldBytes(row->text(2)));
  if (n.told) SetControlFocus(list());
  if (n.text.empty()) return;
  ShowMessage(n.text, n.buttons, n.defaultButton, n.icon);
  SetControlFocus(list());
}

// ---- event editor ----

ZT_PPM_MessagesScheduledEventsAdd::ZT_PPM_MessagesScheduledEventsAdd(ZT_PPM_MessagesScheduledEvents* list)
    : RecordEditDialog(list, "ZT_PPM_MessagesScheduledEventsAdd", "Scheduled Events", kScheduleEditHelpTopic, 6300,
                       3900),
      list_(list),
      row_(list->list()->currentItem()),
      weekday_(list->shownWeekday()) {
  BuildFrame();
  QGridLayout* g = grid();
  txtDesc_ = TextBox("txtDesc", 25);
  txtUserID_ = DigitBox("txtUserID", 4, 0, 9999);
  dtpTime_ = new TimeBox(panel(), "dtpTime");
  cmbPriority_ = new QComboBox(panel());
  cmbPriority_->setObjectName("cmbPriority");
  chkIsActive_ = CheckBox("chkIsActive", "&Active");
  g->addWidget(Label("D&escription:", txtDesc_), 0, 0);
  g->addWidget(txtDesc_, 0, 1, 1, 2);
  g->addWidget(Label("Send to &Device:", txtUserID_), 1, 0);
  g->addWidget(txtUserID_, 1, 1);
  g->addWidget(Label("Event &Time:", dtpTime_), 2, 0);
  g->addWidget(dtpTime_, 2, 1);
  g->addWidget(Label("Page Pr&iority:", cmbPriority_), 3, 0);
  g->addWidget(cmbPriority_, 3, 1);
  g->addWidget(chkIsActive_, 3, 2);
  FillPriorityList(cmbPriority_, 0, false);
  // Tab follows the fields, then the buttons; the description first.
  QWidget* order[] = {txtDesc_, txtUserID_, dtpTime_, cmbPriority_, chkIsActive_, saveButton(), control("cmdCancel"),
                      control("cmdHelp")};
  for (size_t i = 0; i + 1 < std::size(order); ++i) setTabOrder(order[i], order[i + 1]);
  // Without a selected row the fields stay blank, and Save ends before it writes.
  if (row_) {
    const long n = RecordListWindow::SlotOf(row_);
    setWindowTitle(windowTitle() + " - " + list->weekDay()->currentText() + " - Event " +
                   FieldText(vb::ZeroPad(n, 3)) + " - Edit");
    txtDesc_->setText(FieldText(vb::Trim(FieldBytes(row_->text(1)))));
    // The device from the table, where a blank (no device) is not "0000".
    const size_t index = static_cast<size_t>(weekday_ - 1) * kScheduledEventsPerDay + static_cast<size_t>(n - 1);
    // Weekday 2, event 3 is entry 1 * 500 + 2 = 502. With weekday 0 the unsigned product wraps to
    // a huge number, so the ranges are tested before the index is used; the row's own text serves
    // when they fail.
    if (weekday_ >= 1 && n >= 1 && n <= kScheduledEventsPerDay && index < gScheduledEvents.size())
      txtUserID_->setText(FieldText(Digits(gScheduledEvents[index].DeviceID, 4)));
    else
      txtUserID_->setText(FieldText(vb::Trim(FieldBytes(row_->text(2)))));
    // A time that does not read as one (a damaged record) shows midnight.
    int hour = 0, minute = 0;
    // Both values are set again on failure, so that half of a time cannot remain from a text that
    // was read only in part.
    if (!ReadTimeText(FieldBytes(row_->text(3)), hour, minute)) hour = minute = 0;
    dtpTime_->setTime(QTime(hour, minute));
    // A stored priority the list does not offer shows as an entry of its own.
    SelectStoredEntry(cmbPriority_, StoredPriority(row_->text(4)), row_->text(4));
    chkIsActive_->setChecked(row_->text(5) == "Yes");
  }
  // The save writes only fields that differ from this baseline, so it is read from the controls in
  // the same way as the edited state. A damaged time shown as midnight counts as unchanged, and
  // the file keeps it until the user picks another time.
  shown_ = Edit();
  SetUnsavedCheck([this] { return Edit() != shown_; });
  installKeyHandling();
  TellOfNumberField(row_);
}

void ZT_PPM_MessagesScheduledEventsAdd::showEvent(QShowEvent* event) {
  RecordEditDialog::showEvent(event);
  // The description has the focus first; a window restored (a spontaneous
  // show) keeps the control the user was in, as it was.
  if (!event->spontaneous()) SetControlFocus(txtDesc_);
}

ScheduledEventEdit ZT_PPM_MessagesScheduledEventsAdd::Edit() const {
  ScheduledEventEdit e;
  e.description = FieldBytes(txtDesc_->text());
  // Kept as text, because as a number a blank device and "0000" would be the same.
  e.deviceID = FieldBytes(txtUserID_->text());
  e.hour = dtpTime_->time().hour();
  e.minute = dtpTime_->time().minute();
  e.priority = cmbPriority_->currentData().toInt();
  e.active = chkIsActive_->isChecked();
  return e;
}

// Runs the checks in order, then writes the event, then refreshes the row. A blank device is
// refused even for an inactive event. "0000" passes that first check but is refused when the event
// is active; on an inactive event it goes on to the device lookup, and the offer to activate is
// left out.
void ZT_PPM_MessagesScheduledEventsAdd::Save() {
  auto device = [this] { return FieldBytes(txtUserID_->text()); };
  auto deviceValue = [device] { return vb::Val(vb::Trim(device())); };
  SaveStep empty([device] {
    if (!vb::Trim(device()).empty()) return RecordNotice{};
    return RecordNotice{"Device ID is not valid. Please confirm Device ID.", 0, 0, kIconExclamation, "txtUserID"};
  });
  SaveStep activeWithoutDevice([this, deviceValue] {
    if (!chkIsActive_->isChecked() || deviceValue() != 0) return RecordNotice{};
    return RecordNotice{"Device ID is not valid. Please confirm Device ID or deactivate event.", 0, 0,
                        kIconExclamation, "txtUserID"};
  });
  SaveStep unknownDevice([device] {
    std::vector<DeviceRecord> found;
    const DeviceFound answer = FindDevice(found, vb::Trim(device()));
    if (answer == DeviceFound::kInUse) return RecordNotice{};
    // A device file that could not be read was told as what it is: no
    // question goes on after it.
    if (answer == DeviceFound::kUnread) {
      RecordNotice told;
      told.told = true;
      told.focus = "txtUserID";
      return told;
    }
    return RecordNotice{"The selected device does not exist. Continue? ", 4, 7, kIconQuestion, "txtUserID"};
  });
  // Only Yes goes on to the next check. Unlike the activate step below, this one leaves
  // stopOnOther alone, so another answer ends the save.
  unknownDevice.question = true;
  SaveStep activate([this, deviceValue] {
    if (chkIsActive_->isChecked() || deviceValue() <= 0) return RecordNotice{};
    return RecordNotice{"Event is not active. Would you like to activate it?", 4, 6, kIconQuestion, ""};
  });
  activate.question = true;
  // The tick is set while the chain runs, ahead of the Edit() call that collects the values to
  // write.
  activate.onYes = [this] { chkIsActive_->setChecked(true); };
  activate.stopOnOther = false;
  if (!RunSaveChain({empty, activeWithoutDevice, unknownDevice, activate})) return;
  SetControlFocus(txtDesc_);
  if (!row_) return;
  const long n = RecordListWindow::SlotOf(row_);
  // Blocks input during the write, so that neither the fields nor a second Save can interfere.
  // Enabling comes before the focus call, which has no effect on a disabled window.
  setEnabled(false);
  const bool ok = SaveScheduledEvent(writeScope(), weekday_, n, shown_, Edit());
  setEnabled(true);
  if (!ok) {
    SetControlFocus(txtDesc_);
    return;
  }
  // The texts come from the table, which the save has just updated. The last event of the week,
  // weekday 7 and number 500, is entry 6 * 500 + 499 = 3499.
  RecordListWindow::ShowRow(row_, ScheduleRowTexts(static_cast<size_t>(weekday_ - 1) * kScheduledEventsPerDay +
                                                   static_cast<size_t>(n - 1)));
  list_->SortOnFirstColumn();
  close();
}

}  // namespace orv

#include "moc_schedule_windows.cpp"
