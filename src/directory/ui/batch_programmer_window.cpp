/*
 * Builds the window that programs a range of device records from one set of values, and runs the
 * programming from it. Build lays out the window's own boxes around a shared settings panel,
 * Values gathers both into a BatchValues, and ShowValues puts the text boxes of such a record
 * back. Program takes one Values snapshot through the checks, the overwrite question and
 * ProgramDevices, which reports progress through hooks that drive the label and the bar. While it
 * runs, running_ blocks a second start and makes closeEvent postpone a close through
 * closeRequested_, which Program carries out at its end.
 */
#include "directory/ui/batch_programmer_window.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QToolBar>
#include <QVBoxLayout>

#include "alerts/ui/device_settings_panel.h"
#include "console/ui/phrase_picker.h"
#include "core/helpers.h"
#include "core/message.h"
#include "core/runtime.h"
#include "core/ui/box_text.h"
#include "core/ui/edit_tracking.h"
#include "core/ui/form_helpers.h"
#include "core/vb.h"
#include "records/loaders.h"

namespace orv {

namespace {


// A 0..100 increment box with its up-down, zero-padded to 3 digits.
NumericBox* IncrementBox(QWidget* parent, const char* name, const char* upDownName, UpDown** upDown) {
  // The caller places the box and the up-down itself; the latter comes back through the last
  // parameter, since the function returns the box.
  auto* b = new NumericBox(3, parent);
  b->setObjectName(name);
  b->setMaxLength(3);
  *upDown = new UpDown(parent);
  (*upDown)->setObjectName(upDownName);
  (*upDown)->setRange(0, 100);
  b->bindUpDown(*upDown);
  // Brings typed text into the up-down's range and pads it: "7" becomes "007", "250" is cut to
  // "100", and an empty box reads as 0 and becomes "000".
  b->setCorrection([](const QString& t) {
    const double v = std::clamp(vb::Val(FieldBytes(t)), 0.0, 100.0);
    return FieldText(vb::ZeroPad(static_cast<long long>(v), 3));
  });
  return b;
}

}  // namespace

ZT_GEN_DBProgrammer::ZT_GEN_DBProgrammer(QWidget* owner, std::function<void()> reloadDevices)
    : SetupWindow(owner, "ZT_GEN_DBProgrammer", kBatchProgrammerHelpTopic), reloadDevices_(std::move(reloadDevices)) {
  setWindowTitle("Database Programmer");
  setToolTip("Press F1 for help ");
  // The callback reads running_ whenever it is asked, so the reason is given during a run and is
  // empty before and after it.
  SetCloseHold([this] { return running_ ? std::string("it is programming devices") : std::string(); });
  // Build comes before the reads because FillLists needs panel_. The serial ports are read first,
  // and a refusal there skips the lists as well. After either refusal the constructor returns with
  // no start values set and no key handling installed.
  Build();
  // The Send via list shows the ports as their file holds them now. A window
  // whose reads were refused is not shown (ReadOnLoad).
  if (!ReadOnLoad([] { return LoadSerialPortDatabase(false); }) ||
      !ReadOnLoad([this] { return panel_->FillLists(true); }))
    return;
  // The checks are set before Values() is called further down, so the panel values copied into
  // start already carry them. This one also fires the toggled handler connected in Build, which
  // enables the increment box and its up-down.
  chkCapcodeIncrement_->setChecked(true);
  panel_->SetChecked(kChkCustomizeAllowed, true);
  panel_->SetChecked(kChkIsActive, true);
  BatchValues start;
  start.capcodeIncrementOn = true;
  start.panel = Values().panel;
  ClearBatchFields(start);
  start.snIncrement = "001";
  ShowValues(start);
  // Set directly because ShowValues does not write the S/N increment; start.snIncrement alone
  // would not reach the box.
  txtSNIncrement_->setText("001");
  installKeyHandling();
  SetControlFocus(txtDeviceIDFrom_);
}

void ZT_GEN_DBProgrammer::Build() {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  addToolButton("cmdClose", "&Close   ", "Close", "Close", [this] { Close(); });
  addToolButton("cmdProgram", "&Program", "Program Devices ", "Save", [this] { Program(); });
  addToolButton("cmdClearFields", "C&lear     ", "Clear Text Fields", "Clear", [this] { Clear(); });
  addToolButton("cmdHelp", "&Help   ", "Help and Instructions ", "Help", [this] { Help(); });
  layout->addWidget(toolBar());

  pbxDetails_ = new QWidget(this);
  pbxDetails_->setObjectName("pbxDetails");
  auto* body = new QVBoxLayout(pbxDetails_);
  layout->addWidget(pbxDetails_);

  // The top row, in the order Tab takes it; it stands first in the device
  // type's row.
  txtDeviceIDFrom_ = LengthBox(pbxDetails_, "txtDeviceIDFrom", 4);
  txtDeviceIDTo_ = LengthBox(pbxDetails_, "txtDeviceIDTo", 4);
  auto* lblFrom = new QLabel("From Device &ID:", pbxDetails_);
  lblFrom->setBuddy(txtDeviceIDFrom_);
  auto* lblTo = new QLabel("To Device &ID:", pbxDetails_);
  lblTo->setBuddy(txtDeviceIDTo_);
  chkCapcodeIncrement_ = new QCheckBox("Increment Device Code by", pbxDetails_);
  chkCapcodeIncrement_->setObjectName("chkCapcodeIncrement");
  txtCapcodeIncrement_ = IncrementBox(pbxDetails_, "txtCapcodeIncrement", "updCapcodeIncrement", &updCapcodeIncrement_);
  panel_ = new DeviceSettingsPanel(DevicePanelMode::Batch, pbxDetails_);
  body->addWidget(panel_);
  int at = 0;
  // The rising index keeps the widgets in list order at the front of the row and pushes whatever
  // the panel already has there to the right. After the loop it points just behind the last one,
  // where the spacing goes.
  for (QWidget* w : std::initializer_list<QWidget*>{lblFrom, txtDeviceIDFrom_, lblTo, txtDeviceIDTo_,
                                                    chkCapcodeIncrement_, txtCapcodeIncrement_, updCapcodeIncrement_})
    panel_->topRow()->insertWidget(at++, w);
  panel_->topRow()->insertSpacing(at, 12);
  panel_->SetCapcodeIncrementBox(chkCapcodeIncrement_);
  if (RegisteredPhrasePicker()) panel_->SetPhrasePicker(RegisteredPhrasePicker());
  // Uses toggled, which also fires when code changes the check, so the boxes follow setChecked as
  // well as a user's click.
  connect(chkCapcodeIncrement_, &QCheckBox::toggled, this, [this](bool on) {
    txtCapcodeIncrement_->setEnabled(on);
    updCapcodeIncrement_->setEnabled(on);
  });

  auto* info = new QGroupBox("Device Information", pbxDetails_);
  auto* g = new QGridLayout(info);
  // A label at column c and its box at c + 1. The buddy makes the caption's & shortcut put the
  // focus into the box.
  auto row = [&](int r, int c, const char* caption, QLineEdit* b) {
    auto* l = new QLabel(QString::fromLatin1(caption), info);
    l->setBuddy(b);
    g->addWidget(l, r, c);
    g->addWidget(b, r, c + 1);
  };
  txtDescription_ = LengthBox(info, "txtDescription", 25);
  txtLocation_ = LengthBox(info, "txtLocation", 20);
  txtModel_ = LengthBox(info, "txtModel", 10);
  txtSN_ = LengthBox(info, "txtSN", 10);
  txtComments_ = LengthBox(info, "txtComments", 50);
  // Three boxes a row.
  row(0, 0, "&Description:", txtDescription_);
  row(0, 2, "Locatio&n:", txtLocation_);
  row(0, 4, "&Model:", txtModel_);
  row(1, 0, "From S/&N:", txtSN_);
  chkSNIncrement_ = new QCheckBox("Increment S/N by", info);
  chkSNIncrement_->setObjectName("chkSNIncrement");
  txtSNIncrement_ = IncrementBox(info, "txtSNIncrement", "updSNIncrement", &updSNIncrement_);
  g->addWidget(chkSNIncrement_, 1, 2);
  auto* sn = new QHBoxLayout;
  sn->addWidget(txtSNIncrement_);
  sn->addStretch();
  g->addLayout(sn, 1, 3);
  row(1, 4, "C&omments:", txtComments_);
  // Captions stand in the even columns, so these three, which hold the boxes, share the spare
  // width.
  for (int col : {1, 3, 5}) g->setColumnStretch(col, 1);
  body->addWidget(info);
  // Uses clicked, which fires for the user's action but not for setChecked, so code that sets the
  // check neither rewrites the serial number nor moves the focus. Unchecking leaves the text as it
  // is.
  connect(chkSNIncrement_, &QCheckBox::clicked, this, [this](bool on) {
    if (!on) return;
    txtSN_->setText(FieldText(SerialNumberForIncrement(FieldBytes(txtSN_->text()))));
    SetControlFocus(txtSNIncrement_);
  });

  // Leaving rules of the window's own boxes; the panel keeps its own.
  FilterKeys(txtDeviceIDFrom_, [](int key, const QString&) { return NumericKeyOnly(key); });
  FilterKeys(txtDeviceIDTo_, [](int key, const QString&) { return NumericKeyOnly(key); });
  for (QLineEdit* id : {txtDeviceIDFrom_, txtDeviceIDTo_}) {
    // id is captured by value: the loop variable is gone by the time the rule runs. A box left
    // empty becomes "0000", and "7" becomes "0007".
    SetLeaveValidator(id, [id] {
      id->setText(FieldText(ValidateDeviceID(FieldBytes(id->text()))));
      return true;
    });
  }
  QLineEdit* capcode = panel_->box("txtCapcode");
  SetLeaveValidator(capcode, [this, capcode] {
    // The comments go in and come back because a 2-tone code leaves its note there. A refusal
    // returns before either box is written, so the user's text stays for correction.
    CapcodeValidation r = ValidateCapcode(FieldBytes(capcode->text()), FieldBytes(txtComments_->text()), capcode->maxLength());
    if (r.refused) {
      ShowMessage(kInvalidCapcodeText, 0, 0, kIconExclamation);
      return false;
    }
    txtComments_->setText(FieldText(r.comments));
    capcode->setText(FieldText(r.capcode));
    return true;
  });
  SetLeaveValidator(txtSN_, [this] {
    // With the increment off the text stays as typed, so "A1" is kept. With it on, the text must
    // be a number to count from: "00123" becomes "123" and "A1" becomes "0".
    if (chkSNIncrement_->isChecked()) txtSN_->setText(FieldText(ValidateBatchSerialNumber(FieldBytes(txtSN_->text()))));
    return true;
  });

  auto* bottom = new QHBoxLayout;
  lblInfo_ = new QLabel("Programming...", this);
  lblInfo_->setObjectName("lblInfo");
  lblInfo_->hide();
  prgProgProgress_ = new QProgressBar(this);
  prgProgProgress_->setObjectName("prgProgProgress");
  prgProgProgress_->hide();
  bottom->addWidget(lblInfo_);
  bottom->addWidget(prgProgProgress_, 1);
  // The buttons keep their own size at the right, with or without the
  // progress bar beside them.
  bottom->addStretch();
  bottom->addWidget(addCommandButton("cmdProgram", "&Program", [this] { Program(); }));
  bottom->addWidget(addCommandButton("cmdClearFields", "C&lear", [this] { Clear(); }));
  bottom->addWidget(addCommandButton("cmdClose", "&Close", [this] { Close(); }, true));
  bottom->addWidget(addCommandButton("cmdHelp", "&Help", [this] { Help(); }));
  layout->addLayout(bottom);

  CompactLayouts(this, 0);
  // Set after CompactLayouts so that these margins are the ones that stand.
  body->setContentsMargins(6, 4, 6, 4);
  bottom->setContentsMargins(kCommandRowMargins);
  // Should the window not fit a screen, only the details scroll: the tool
  // bar and the command buttons stay in sight.
  MarkScrolledPart(pbxDetails_);
}

// Turns the control name a check returns into its widget. The search covers nested children, so it
// reaches the window's own boxes inside pbxDetails_ too; an unknown name gives null.
QWidget* ZT_GEN_DBProgrammer::Named(const std::string& name) const {
  return findChild<QWidget*>(QString::fromStdString(name));
}

BatchValues ZT_GEN_DBProgrammer::Values() const {
  BatchValues v;
  // The panel is read first, so the five device information fields assigned below have the last
  // word in v.panel.
  panel_->ReadValues(v.panel);
  v.from = FieldBytes(txtDeviceIDFrom_->text());
  v.to = FieldBytes(txtDeviceIDTo_->text());
  v.capcodeIncrementOn = chkCapcodeIncrement_->isChecked();
  v.capcodeIncrement = FieldBytes(txtCapcodeIncrement_->text());
  v.snIncrementOn = chkSNIncrement_->isChecked();
  v.snIncrement = FieldBytes(txtSNIncrement_->text());
  v.panel.description = FieldBytes(txtDescription_->text());
  v.panel.location = FieldBytes(txtLocation_->text());
  v.panel.model = FieldBytes(txtModel_->text());
  v.panel.sn = FieldBytes(txtSN_->text());
  v.panel.comments = FieldBytes(txtComments_->text());
  return v;
}

// Writes text boxes only. Check boxes, list choices and the S/N increment held in v are not
// applied, so a caller that wants those changed must set the controls itself.
void ZT_GEN_DBProgrammer::ShowValues(const BatchValues& v) {
  txtDeviceIDFrom_->setText(FieldText(v.from));
  txtDeviceIDTo_->setText(FieldText(v.to));
  txtCapcodeIncrement_->setText(FieldText(v.capcodeIncrement));
  panel_->box("txtCapcode")->setText(FieldText(v.panel.capcode));
  panel_->box("txtExtSubscriberID")->setText(FieldText(v.panel.extSubscriberID));
  panel_->box("txtExtDialout")->setText(FieldText(v.panel.extDialout));
  panel_->box("txtExtPassword")->setText(FieldText(v.panel.extPassword));
  txtDescription_->setText(FieldText(v.panel.description));
  txtLocation_->setText(FieldText(v.panel.location));
  txtModel_->setText(FieldText(v.panel.model));
  txtSN_->setText(FieldText(v.panel.sn));
  txtComments_->setText(FieldText(v.panel.comments));
}

void ZT_GEN_DBProgrammer::EnableProgrammingControls(bool on) {
  // Each name belongs to both a command button and a tool bar action, and both must be switched or
  // the command stays reachable through the other. Help is not in the list and is left alone here.
  for (const char* name : {"cmdProgram", "cmdClose", "cmdClearFields"}) {
    if (auto* b = findChild<QPushButton*>(name)) b->setEnabled(on);
    if (QAction* a = toolAction(name)) a->setEnabled(on);
  }
  pbxDetails_->setEnabled(on);
}

void ZT_GEN_DBProgrammer::Program() {
  if (running_) return;
  // The boxes typed into keep their leaving rules, whichever way Program came.
  if (!RunPendingLeaveRules(this)) return;
  panel_->StopPreviews();
  // The checks and the run work on this one copy. Values they change in it reach the screen only
  // through the setText calls below.
  BatchValues v = Values();
  std::optional<std::string> stop = RunProgramChecks(v);
  // The code boxes keep their padding even when a later check stopped.
  panel_->box("txtCapcode")->setText(FieldText(v.panel.capcode));
  panel_->box("txtExtSubscriberID")->setText(FieldText(v.panel.extSubscriberID));
  if (stop) {
    SetControlFocus(Named(*stop));
    return;
  }
  if (ShowSaveCheck(OverwriteQuestion()) != kMsgYes) {
    SetControlFocus(txtDeviceIDFrom_);
    return;
  }
  // Set before events are pumped, so a close request handled in that pump is already held back by
  // closeEvent.
  running_ = true;
  EnableProgrammingControls(false);
  runtime().pumpEvents();
  BatchHooks hooks;
  hooks.enableWindow = [this](bool on) { setEnabled(on); };
  hooks.setInfo = [this](const std::string& t) {
    lblInfo_->setText(FieldText(t));
    lblInfo_->show();
  };
  hooks.setProgress = [this](int value, int maximum, bool visible) {
    // The maximum goes first because QProgressBar ignores a value outside its range: 150 of 200
    // would be dropped while the bar still ends at 100.
    prgProgProgress_->setMaximum(maximum);
    prgProgProgress_->setValue(value);
    prgProgProgress_->setVisible(visible);
  };
  hooks.busy = [](bool on) {
    if (on) ShowHourglass();
    else ResetMousePointer();
  };
  const bool done = ProgramDevices(writeScope(), v, hooks);
  if (done) {
    panel_->box("txtCapcode")->setText(FieldText(v.panel.capcode));
    panel_->box("txtExtSubscriberID")->setText(FieldText(v.panel.extSubscriberID));
    // The callback may be empty, and calling an empty std::function throws. It is skipped when
    // ProgramDevices returns false.
    if (reloadDevices_) reloadDevices_();
  }
  // Enabled before the focus is set, since a disabled box cannot take it.
  EnableProgrammingControls(true);
  SetControlFocus(txtDeviceIDFrom_);
  running_ = false;
  runtime().pumpEvents();
  // A close requested during the run is carried out now that it has ended.
  if (closeRequested_) {
    // Reset before closing: if the base class turned this close down, a flag left set would close
    // the window after the next run.
    closeRequested_ = false;
    Close();
  }
}

void ZT_GEN_DBProgrammer::Clear() {
  // Starts from the current values and changes just what ClearBatchFields clears, so the other
  // boxes are written back with their own text.
  BatchValues v = Values();
  ClearBatchFields(v);
  ShowValues(v);
  lblInfo_->clear();
}

void ZT_GEN_DBProgrammer::Close() {
  // Closing from the window frame goes straight to closeEvent and does not pass through here.
  panel_->StopPreviews();
  close();
}

void ZT_GEN_DBProgrammer::closeEvent(QCloseEvent* event) {
  // The window is never destroyed under a run: a close request waits for
  // its end.
  if (running_) {
    // Remembers the request; Program looks at it after setting running_ to false, so the repeated
    // close gets past this test.
    closeRequested_ = true;
    event->ignore();
    return;
  }
  SetupWindow::closeEvent(event);
}

}  // namespace orv

#include "moc_batch_programmer_window.cpp"
