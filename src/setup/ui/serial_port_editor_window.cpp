/*
 * Edits the settings of one serial port, with the controls here and the work on the record in a
 * SerialPortEditor. The constructor creates the editor, builds and wires the controls, loads the
 * record into them and then takes Values() as the baseline for unsaved changes; that order matters
 * because the handlers already run during loading. The chosen protocol governs the rest:
 * ProtocolClick fetches its rule, then sets, locks, shows or hides the other fields. Save,
 * Validate, Read Settings and Synchronize pass to the editor, which was given this window and can
 * act on it through methods such as Focus, ShowWaitingFor and UpdateRow.
 */
#include "setup/ui/serial_port_editor_window.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QToolBar>
#include <QTime>
#include <QTimeEdit>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <vector>

#include "alerts/option_lists.h"
#include "alerts/ui/option_lists_ui.h"
#include "core/helpers.h"
#include "core/installation.h"
#include "core/ui/box_text.h"
#include "core/ui/edit_tracking.h"
#include "core/ui/form_helpers.h"
#include "records/tables.h"
#include "core/ui/help.h"
#include "core/vb.h"
#include "records/code_tables.h"
#include "records/ui/code_lists.h"
#include "records/ui/record_frame.h"
#include "setup/ui/serial_port_list_window.h"

namespace orv {

namespace {

// Gives 0 when nothing is selected, so callers cannot tell that from an entry whose code is 0.
int CodeOf(const QComboBox* c) { return c->currentIndex() < 0 ? 0 : c->currentData().toInt(); }

// A code that is not in the list gives index -1, which clears the selection; CodeOf then reads 0.
void SelectCode(QComboBox* c, int code) {
  int i = c->findData(code);
  c->setCurrentIndex(i);
}

// Unlike SelectCode, a text that is not found leaves the selection as it was. LoadSerialPortRecord
// therefore compares the shown priority with the wanted one afterwards.
void SelectText(QComboBox* c, const std::string& text) {
  int i = c->findText(FieldText(text), Qt::MatchExactly);
  if (i >= 0) c->setCurrentIndex(i);
}

QTime TimeOf(double timeOfDay) {
  int minutes = static_cast<int>(std::lround(timeOfDay * 1440)) % 1440;
  if (minutes < 0) minutes += 1440;
  return QTime(minutes / 60, minutes % 60);
}

// The reverse of TimeOf, with seconds dropped: 18:00 is 1080 / 1440, or 0.75.
double DayFraction(const QTime& t) { return (t.hour() * 60 + t.minute()) / 1440.0; }

// Reads the number at the start of the text and pads it with zeros: "7" at width 3 becomes "007",
// and an empty text counts as 0 and becomes "000".
std::string Padded(const QString& text, int width) {
  return vb::ZeroPad(static_cast<long long>(vb::Val(FieldBytes(text))), width);
}

}  // namespace

ZT_GEN_SetupCOMAdd::ZT_GEN_SetupCOMAdd(ZT_GEN_SetupCOM* list, QTreeWidgetItem* row)
    : SetupWindow(list, "ZT_GEN_SetupCOMAdd", kSerialPortEditorHelpTopic), list_(list), row_(row) {
  setWindowTitle("Serial Port Settings");
  SerialPortRow r;
  // Without a row the loop does not run and every column stays empty.
  for (int c = 0; c < kSerialPortColumnCount && row_; ++c) r[static_cast<size_t>(c)] = FieldBytes(row_->text(c));
  // The port of the row's place in the list: the number field of a damaged
  // record may be blank.
  if (row_) r[0] = vb::ZeroPad(RecordListWindow::SlotOf(row_), 3);
  // Must exist before Build and FormLoad, because FormLoad reads the port from it and the click
  // handlers ask it for the loaded protocol.
  editor_ = std::make_unique<SerialPortEditor>(*this, writeScope(), r);
  Build();
  FormLoad();
  // Taken after FormLoad, so that the defaults, the record and all that the handlers changed on
  // the way belong to the baseline and do not count as edits.
  editor_->TakeShown(Values());
  SetUnsavedCheck([this] { return editor_->ChangedSinceShown(Values()); });
  RecordEditDialog::TellOfNumberField(row_);
}

// Defined here, where SerialPortEditor is a complete type, as the unique_ptr needs in order to
// delete it.
ZT_GEN_SetupCOMAdd::~ZT_GEN_SetupCOMAdd() = default;

// Creates, places and wires the controls but gives them no values. The signals are connected at
// the end, ahead of FormLoad, so the loading runs the same handlers as the user's clicks.
void ZT_GEN_SetupCOMAdd::Build() {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  addToolButton("cmdSave", "&Save", "Save", "Save", [this] { Save(); });
  addToolButton("cmdCancel", "&Cancel", "Cancel", "Cancel", [this] { Cancel(); });
  addToolButton("cmdHelp", "&Help   ", "Help and Instructions ", "Help", [this] { Help(); });
  layout->addWidget(toolBar());

  auto* main = new QWidget(this);
  main->setObjectName("pbxMain");
  auto* mainLayout = new QVBoxLayout(main);
  layout->addWidget(main);
  // The settings, held together while a Save waits (ShowWaitingFor).
  auto* body = new QWidget(main);
  body->setObjectName("pbxSettings");
  auto* bodyLayout = new QVBoxLayout(body);
  bodyLayout->setContentsMargins(0, 0, 0, 0);
  mainLayout->addWidget(body);
  pbxSettings_ = body;

  // Returns the plain widget type, so the helpers below cast back. The cast holds because each
  // passes in an object that it has just created with that very type.
  auto named = [](QWidget* w, const char* name) {
    w->setObjectName(QString::fromLatin1(name));
    return w;
  };
  auto combo = [&](const char* name) { return static_cast<QComboBox*>(named(new QComboBox(body), name)); };
  auto box = [&](const char* name) {
    auto* b = static_cast<QLineEdit*>(named(new QLineEdit(body), name));
    HoldFieldText(b);
    return b;
  };
  auto check = [&](const char* name, const char* caption) {
    return static_cast<QCheckBox*>(named(new QCheckBox(QString::fromLatin1(caption), body), name));
  };
  auto label = [&](const char* name, const char* caption, QWidget* buddy) {
    auto* l = static_cast<QLabel*>(named(new QLabel(QString::fromLatin1(caption), body), name));
    if (buddy) l->setBuddy(buddy);
    return l;
  };
  auto button = [&](const char* name, const char* caption) {
    auto* b = static_cast<QPushButton*>(named(new QPushButton(QString::fromLatin1(caption), body), name));
    // In a dialog Qt lets an auto-default button answer the Enter key. These buttons start work on
    // the port, so they wait for a press of their own.
    b->setAutoDefault(false);
    return b;
  };
  auto upDown = [&](QLineEdit* buddy, const char* name) {
    auto* u = new UpDown(body);
    u->setObjectName(QString::fromLatin1(name));
    u->setBuddy(buddy);
    return u;
  };

  // The port line.
  auto* line = new QGridLayout;
  cmbProtocol_ = combo("cmbProtocol");
  cmbSpeed_ = combo("cmbSpeed");
  cmbDatabits_ = combo("cmbDatabits");
  cmbParity_ = combo("cmbParity");
  cmbStopbits_ = combo("cmbStopbits");
  txtDesc_ = box("txtDesc");
  txtDesc_->setMaxLength(25);
  SelectAllOnFocus(txtDesc_, Qt::QueuedConnection);
  line->addWidget(label("lblProtocol", "&Protocol:", cmbProtocol_), 0, 0);
  line->addWidget(cmbProtocol_, 1, 0);
  line->addWidget(label("lblSpeed", "Sp&eed:", cmbSpeed_), 0, 1);
  line->addWidget(cmbSpeed_, 1, 1);
  line->addWidget(label("lblDatabits", "D&atabits:", cmbDatabits_), 0, 2);
  line->addWidget(cmbDatabits_, 1, 2);
  line->addWidget(label("lblParity", "Pari&ty:", cmbParity_), 0, 3);
  line->addWidget(cmbParity_, 1, 3);
  line->addWidget(label("lblStopbits", "Stop&bits:", cmbStopbits_), 0, 4);
  line->addWidget(cmbStopbits_, 1, 4);
  line->addWidget(label("lblDesc", "&Description:", txtDesc_), 0, 5);
  line->addWidget(txtDesc_, 1, 5);
  bodyLayout->addLayout(line);

  // Options.
  auto* options = new QGroupBox("Options", body);
  options->setObjectName("fraOptions");
  auto* opt = new QGridLayout(options);
  cmbPriority_ = combo("cmbPriority");
  cmbCommType_ = combo("cmbCommType");
  txtPagerIDLength_ = box("txtPagerIDLength");
  updPagerIDLength_ = upDown(txtPagerIDLength_, "updPagerIDLength");
  txtMessageStart_ = box("txtMessageStart");
  updMessageStart_ = upDown(txtMessageStart_, "updMessageStart");
  txtMessageLength_ = box("txtMessageLength");
  updMessageLength_ = upDown(txtMessageLength_, "updMessageLength");
  opt->addWidget(label("lblPriority", "Page Pr&iority:", cmbPriority_), 0, 0);
  opt->addWidget(cmbPriority_, 0, 1);
  opt->addWidget(label("lblCommType", "Communication &Type:", cmbCommType_), 0, 2);
  opt->addWidget(cmbCommType_, 0, 3);
  opt->addWidget(label("lblPagerIDLength", "Device ID &Length:", txtPagerIDLength_), 1, 0);
  opt->addWidget(txtPagerIDLength_, 1, 1);
  opt->addWidget(label("lblMessageStart", "Process &Message from Character:", txtMessageStart_), 2, 0);
  opt->addWidget(txtMessageStart_, 2, 1);
  // The length box stands in the gap of its caption.
  opt->addLayout(GapCaptionRow(body, "Limit Message Length to              C&haracters", "lblMessageLength",
                               txtMessageLength_),
                 3, 0, 1, 3);
  bodyLayout->addWidget(options);

  // Protocol options.
  fraProtocolOptions_ = new QGroupBox("Protocol Options", body);
  fraProtocolOptions_->setObjectName("fraProtocolOptions");
  auto* po = new QGridLayout(fraProtocolOptions_);
  cmbTAPIDSuffix_ = combo("cmbTAPIDSuffix");
  lblTAPIDSuffix_ = label("lblTAPIDSuffix", "Output ID= S&uffix:", cmbTAPIDSuffix_);
  txtTNPPSource_ = box("txtTNPPSource");
  lblTNPPSource_ = label("lblTNPPSource", "TNPP So&urce ID:", txtTNPPSource_);
  txtTNPPDest_ = box("txtTNPPDest");
  lblTNPPDest_ = label("lblTNPPDest", "TNPP D&est ID:", txtTNPPDest_);
  for (QLineEdit* t : {txtTNPPSource_, txtTNPPDest_}) t->setMaxLength(4);
  cmbRowDelimiter_ = combo("cmbRowDelimiter");
  lblRowDelimiter_ = label("lblRowDelimiter", "&Row Delimiter:", cmbRowDelimiter_);
  chkUseAlternate_ = check("chkUseAlternate", "&Use Harbeck Protocol as Alternative");
  chkHarbeckResponse_ = check("chkHarbeckResponse", "Output &Results to Serial Port");
  chkAssignAlarmPoints_ = check("chkAssignAlarmPoints", "&Assign and Monitor Alarm Points from");
  txtAlarmStart_ = box("txtAlarmStart");
  updAlarmStart_ = upDown(txtAlarmStart_, "updAlarmStart");
  lblAlarmEnd_ = label("lblAlarmEnd", "to", nullptr);
  txtAlarmEnd_ = box("txtAlarmEnd");
  cmdValidate_ = button("cmdValidate", "&Validate");
  chkSendTimeSignal_ = check("chkSendTimeSignal", "Send Time Sy&nchronization Signal between");
  dtpFromTime_ = new TimeBox(body, "dtpFromTime");
  dtpToTime_ = new TimeBox(body, "dtpToTime");
  lblSyncTimeEnd_ = label("lblSyncTimeEnd", "and", nullptr);
  cmdReadTimeSync_ = button("cmdReadTimeSync", "&Read Settings");
  cmbSyncMode_ = combo("cmbSyncMode");
  lblSyncMode_ = label("lblSyncMode", "Sync&hronization Mode:", cmbSyncMode_);
  cmbSyncSlot_ = combo("cmbSyncSlot");
  lblSyncSlot_ = label("lblSyncSlot", "Signal &Timing:", cmbSyncSlot_);
  chkSynchronize_ = check("chkSynchronize", "Synchroni&ze Encoder to PC Time Daily");
  cmdSynchronize_ = button("cmdSynchronize", "Synchr&onize");
  chkSecureMode_ = check("chkSecureMode", "Use Secure Mode &Key of");
  txtSecureModeKey_ = box("txtSecureModeKey");
  updSecureModeKey_ = upDown(txtSecureModeKey_, "updSecureModeKey");
  chkAfterPageDelay_ = check("chkAfterPageDelay", "&Force After Page Delay (seconds):");
  txtAfterPageDelay_ = box("txtAfterPageDelay");
  updAfterPageDelay_ = upDown(txtAfterPageDelay_, "updAfterPageDelay");
  chkSerialDigitalAudio_ = check("chkSerialDigitalAudio", "Send &Voice Messages Audio using Serial Communication");

  // The row number goes up in the last call of each row, so the cells before it share that number.
  // A row whose widgets are all hidden takes up no height for them, which lets the protocols share
  // one grid.
  int r = 0;
  po->addWidget(lblTAPIDSuffix_, r, 0);
  po->addWidget(cmbTAPIDSuffix_, r++, 1);
  po->addWidget(lblTNPPSource_, r, 0);
  po->addWidget(txtTNPPSource_, r, 1);
  po->addWidget(lblTNPPDest_, r, 2);
  po->addWidget(txtTNPPDest_, r++, 3);
  po->addWidget(lblRowDelimiter_, r, 0);
  po->addWidget(cmbRowDelimiter_, r++, 1);
  po->addWidget(chkUseAlternate_, r++, 0, 1, 4);
  po->addWidget(chkHarbeckResponse_, r++, 0, 1, 4);
  po->addWidget(chkAssignAlarmPoints_, r, 0);
  // Adding this inner row to the grid makes its widgets direct children of the frame.
  // ShowProtocolOptions depends on that, as it goes through the direct children only.
  auto* alarmRow = new QHBoxLayout;
  for (QWidget* w : std::initializer_list<QWidget*>{txtAlarmStart_, lblAlarmEnd_, txtAlarmEnd_, cmdValidate_})
    alarmRow->addWidget(w);
  po->addLayout(alarmRow, r++, 1, 1, 3);
  po->addWidget(chkSendTimeSignal_, r, 0);
  auto* timeRow = new QHBoxLayout;
  for (QWidget* w :
       std::initializer_list<QWidget*>{dtpFromTime_, lblSyncTimeEnd_, dtpToTime_, cmdReadTimeSync_})
    timeRow->addWidget(w);
  po->addLayout(timeRow, r++, 1, 1, 3);
  po->addWidget(lblSyncMode_, r, 0);
  po->addWidget(cmbSyncMode_, r++, 1);
  po->addWidget(lblSyncSlot_, r, 0);
  po->addWidget(cmbSyncSlot_, r++, 1);
  po->addWidget(chkSynchronize_, r, 0);
  po->addWidget(cmdSynchronize_, r++, 1);
  po->addWidget(chkSecureMode_, r, 0);
  po->addWidget(txtSecureModeKey_, r++, 1);
  po->addWidget(chkAfterPageDelay_, r, 0);
  po->addWidget(txtAfterPageDelay_, r++, 1);
  po->addWidget(chkSerialDigitalAudio_, r++, 0, 1, 4);
  bodyLayout->addWidget(fraProtocolOptions_);

  mainLayout->addStretch();
  auto* buttons = new QHBoxLayout;
  // What a Save waits for, beside the buttons; empty otherwise.
  lblWaiting_ = static_cast<QLabel*>(named(new QLabel(main), "lblWaiting"));
  buttons->addWidget(lblWaiting_);
  buttons->addStretch();
  cmdSave_ = addCommandButton("cmdSave", "&Save", [this] { Save(); });
  cmdCancel_ = addCommandButton("cmdCancel", "&Cancel", [this] { Cancel(); }, true);
  cmdHelp_ = addCommandButton("cmdHelp", "&Help", [this] { Help(); });
  for (QPushButton* b : {cmdSave_, cmdCancel_, cmdHelp_}) buttons->addWidget(b);
  mainLayout->addLayout(buttons);

  // The numeric boxes: range, width, padding and key filter.
  numberBoxes_[txtPagerIDLength_] = {txtPagerIDLength_, updPagerIDLength_, 0, false};
  // Each entry gives the box, its up-down, the width to pad to and whether it holds hexadecimal
  // digits. A width of 0 means no padding.
  numberBoxes_[txtMessageLength_] = {txtMessageLength_, updMessageLength_, 4, false};
  numberBoxes_[txtMessageStart_] = {txtMessageStart_, updMessageStart_, 4, false};
  numberBoxes_[txtAlarmStart_] = {txtAlarmStart_, updAlarmStart_, 3, false};
  numberBoxes_[txtSecureModeKey_] = {txtSecureModeKey_, updSecureModeKey_, 3, false};
  numberBoxes_[txtAfterPageDelay_] = {txtAfterPageDelay_, updAfterPageDelay_, 2, false};
  // The hexadecimal boxes have no up-down and so no range; ValidateBox only pads them to four
  // digits.
  numberBoxes_[txtTNPPSource_] = {txtTNPPSource_, nullptr, 4, true};
  numberBoxes_[txtTNPPDest_] = {txtTNPPDest_, nullptr, 4, true};
  txtPagerIDLength_->setMaxLength(3);
  for (auto& [object, n] : numberBoxes_) {
    // The flag is copied into the filter, so the filter does not depend on the loop variable after
    // this pass.
    FilterKeys(n.box, [hex = n.hex](int key, const QString&) { return hex ? HexKeyOnly(key) : NumericKeyOnly(key); });
    // Selected also after the click that focused the box.
    SelectAllOnFocus(n.box, Qt::QueuedConnection);
    // The up-down writes its value into its box, padded to the box's width.
    if (n.upDown) n.upDown->setBuddy(n.box, n.padTo);
    // Leaving the box puts its value in range and pads it.
    SetLeaveValidator(n.box, [this, box = &n] {
      // The validator keeps a pointer to this entry of numberBoxes_, so entries must not be
      // removed or moved while the window lives. It corrects the value and returns true, so a bad
      // number is put right without any complaint.
      ValidateBox(*box);
      return true;
    });
  }
  txtDesc_->installEventFilter(this);

  // From here on a change made by code runs the handler just as a click does. The loading relies
  // on this to enable the fields that belong to each ticked option.
  connect(cmdValidate_, &QPushButton::clicked, this, [this] { Validate(); });
  connect(cmdReadTimeSync_, &QPushButton::clicked, this, [this] { ReadSettings(); });
  connect(cmdSynchronize_, &QPushButton::clicked, this, [this] { Synchronize(); });
  connect(cmbProtocol_, &QComboBox::currentIndexChanged, this, [this] { ProtocolClick(); });
  connect(cmbCommType_, &QComboBox::currentIndexChanged, this, [this] { CommTypeClick(); });
  connect(cmbSyncMode_, &QComboBox::currentIndexChanged, this, [this] { SyncModeClick(); });
  connect(chkAssignAlarmPoints_, &QCheckBox::toggled, this, [this] { AssignAlarmPointsClick(); });
  connect(chkSendTimeSignal_, &QCheckBox::toggled, this, [this] { SendTimeSignalClick(); });
  connect(chkSynchronize_, &QCheckBox::toggled, this, [this] { SynchronizeClick(); });
  connect(chkSecureMode_, &QCheckBox::toggled, this, [this] { SecureModeClick(); });
  connect(chkAfterPageDelay_, &QCheckBox::toggled, this, [this] { AfterPageDelayClick(); });
  installKeyHandling();
}

// Fills the lists, sets ranges and defaults, and then loads the record over them. The lists have
// to come first, since the loading and ProtocolClick pick entries by code or text.
void ZT_GEN_SetupCOMAdd::FormLoad() {
  FillProtocolList(cmbProtocol_);
  FillSpeedList(cmbSpeed_);
  FillDataBitsList(cmbDatabits_);
  FillParityList(cmbParity_);
  FillStopBitsList(cmbStopbits_);
  FillCommTypeList(cmbCommType_);
  FillIDSuffixList(cmbTAPIDSuffix_);
  // With no selection, choosing the stored value later is a change even when it is the first
  // entry. ProtocolClick therefore runs at that point, when every list it searches has been
  // filled.
  for (QComboBox* c : {cmbProtocol_, cmbSpeed_, cmbDatabits_, cmbParity_, cmbStopbits_, cmbCommType_, cmbTAPIDSuffix_})
    c->setCurrentIndex(-1);
  FillPriorityList(cmbPriority_, 0, false);
  FillRowDelimiterList(cmbRowDelimiter_, 0);
  FillSyncModeList(cmbSyncMode_, 0);
  FillSyncSlotList(cmbSyncSlot_, 0);

  updMessageLength_->setRange(1, 9999);
  updMessageLength_->setValue(9999);
  txtMessageLength_->setMaxLength(4);
  txtMessageLength_->setText("9999");
  updMessageStart_->setRange(1, 9999);
  // The text is set after the value because the up-down can write its own padded number into the
  // box; the text set last is the one that stands.
  updMessageStart_->setValue(1);
  txtMessageStart_->setMaxLength(4);
  txtMessageStart_->setText("1");
  // Keeps the range valid when gMaxAlarmPoints is 0: it becomes 1 to 1 instead of ending below its
  // start.
  updAlarmStart_->setRange(1, std::max(1, gMaxAlarmPoints));
  updAlarmStart_->setValue(1);
  txtAlarmStart_->setMaxLength(3);
  txtAlarmEnd_->setText("000");
  // The end of the range cannot be typed. It comes from the record, from the reset in
  // AssignAlarmPointsClick or from SetAlarmEnd.
  txtAlarmEnd_->setEnabled(false);
  updPagerIDLength_->setRange(1, 4);
  updSecureModeKey_->setRange(1, 299);
  updSecureModeKey_->setValue(1);
  txtSecureModeKey_->setMaxLength(3);
  updSecureModeKey_->setEnabled(false);
  txtSecureModeKey_->setEnabled(false);
  updAfterPageDelay_->setRange(1, 60);
  updAfterPageDelay_->setValue(5);
  txtAfterPageDelay_->setMaxLength(2);
  updAfterPageDelay_->setEnabled(false);
  txtAfterPageDelay_->setEnabled(false);

  // A check box that is already clear sends no signal when it is cleared again, so the fields that
  // depend on it must start out disabled here.
  for (QWidget* w : std::initializer_list<QWidget*>{dtpFromTime_, dtpToTime_, cmdReadTimeSync_, lblSyncMode_,
                                                     cmbSyncMode_, lblSyncSlot_, cmbSyncSlot_, cmdSynchronize_})
    w->setEnabled(false);
  chkSynchronize_->setChecked(false);
  chkSynchronize_->setEnabled(false);
  chkSecureMode_->setChecked(false);
  chkAfterPageDelay_->setChecked(false);
  chkSerialDigitalAudio_->setEnabled(false);

  // Without a row the title shows an empty port number.
  const std::string port = row_ ? editor_->row()[0] : std::string();
  setWindowTitle(windowTitle() + " - COM Port " + FieldText(port) + " - Edit");
  LoadSerialPortRecord();
}

// Puts the record into the controls. The protocol goes first, because its handler overwrites many
// of the other fields; the values the lists cannot offer are dealt with last.
void ZT_GEN_SetupCOMAdd::LoadSerialPortRecord() {
  const PortEditorValues v = editor_->InitialValues();
  PortSettingsRecord stored;
  // A negative index is raised to 0 only to make the conversion valid. The port number and the
  // table size then decide whether the record is read; otherwise stored keeps its defaults.
  const size_t index = static_cast<size_t>(std::max(0, editor_->portIndex()));
  if (editor_->loaded().portNumber >= 1 && index < gSerialPorts.size()) stored = gSerialPorts[index];
  // A protocol the list does not know shows marked and is kept.
  const int storedProtocol = static_cast<int>(vb::Val(stored.Protocol));
  // Only a numeric protocol can be kept as a marked entry. Any other text falls back on the
  // protocol from the editor's starting values.
  if (vb::IsNumeric(stored.Protocol) && cmbProtocol_->findData(storedProtocol) < 0)
    SelectStoredEntry(cmbProtocol_, storedProtocol, FieldText(stored.Protocol));
  else
    SelectCode(cmbProtocol_, v.protocol);
  // Comes after the protocol, so these values replace what ProtocolClick has just set. In the
  // other order a fixed-line protocol would put its 9600 over the loaded speed.
  SelectCode(cmbSpeed_, v.speed);
  SelectCode(cmbDatabits_, v.dataBits);
  SelectCode(cmbParity_, v.parity);
  SelectCode(cmbStopbits_, v.stopBits);
  txtDesc_->setText(FieldText(v.description));
  SelectText(cmbPriority_, v.priorityText);
  updPagerIDLength_->setValue(static_cast<int>(vb::Val(v.idLength)));
  txtPagerIDLength_->setText(FieldText(v.idLength));
  txtTNPPSource_->setText(FieldText(v.tnppSource));
  txtTNPPDest_->setText(FieldText(v.tnppDest));
  updMessageLength_->setValue(static_cast<int>(vb::Val(v.messageLength)));
  txtMessageLength_->setText(FieldText(v.messageLength));
  updMessageStart_->setValue(static_cast<int>(vb::Val(v.messageStart)));
  txtMessageStart_->setText(FieldText(v.messageStart));
  SelectCode(cmbCommType_, v.commType);
  SelectCode(cmbTAPIDSuffix_, v.idSuffix);
  SelectCode(cmbRowDelimiter_, v.rowDelimiter);
  chkUseAlternate_->setChecked(v.useAlternate);
  chkHarbeckResponse_->setChecked(v.outputResults);
  // ProtocolClick leaves this box clear, so ticking it is a change that runs
  // AssignAlarmPointsClick and enables the start number.
  if (v.assignAlarmPoints) {
    chkAssignAlarmPoints_->setChecked(true);
    txtAlarmStart_->setText(FieldText(v.alarmStart));
    txtAlarmEnd_->setText(FieldText(v.alarmEnd));
  } else {
    chkAssignAlarmPoints_->setChecked(false);
  }
  chkSendTimeSignal_->setChecked(v.sendTimeSignal);
  dtpFromTime_->setTime(TimeOf(v.fromTime));
  dtpToTime_->setTime(TimeOf(v.toTime));
  SelectText(cmbSyncMode_, TranslateSyncMode(v.syncMode, true));
  SelectText(cmbSyncSlot_, TranslateSyncSlot(v.signalTiming, true));
  // Has to follow chkSendTimeSignal_, whose handler ticks this box as well. Otherwise a port with
  // the signal on and the daily synchronization off would show both as on.
  chkSynchronize_->setChecked(v.synchronize);
  chkSecureMode_->setChecked(v.secureMode);
  txtSecureModeKey_->setText(FieldText(v.secureModeKey));
  chkAfterPageDelay_->setChecked(v.afterPageDelay);
  txtAfterPageDelay_->setText(FieldText(v.afterPageDelayText));
  chkSerialDigitalAudio_->setChecked(v.serialVoice);
  // Lists that do not offer the stored value show it marked.
  if (cmbPriority_->currentText() != FieldText(v.priorityText))
    SelectStoredEntry(cmbPriority_, FieldText(stored.Priority), FieldText(v.priorityText));
  // A difference means that the starting values hold another mode than the record does. The
  // record's own number is then shown as a marked entry, and Values reads it back through
  // HeldStoredEntry.
  if (stored.SyncMode != v.syncMode) SelectStoredEntry(cmbSyncMode_, stored.SyncMode, QString::number(stored.SyncMode));
  if (stored.SignalTiming != v.signalTiming)
    SelectStoredEntry(cmbSyncSlot_, stored.SignalTiming, QString::number(stored.SignalTiming));
}

int ZT_GEN_SetupCOMAdd::Protocol() const { return CodeOf(cmbProtocol_); }

// Applies the rule of the chosen protocol, both for the user and during loading. A fixed-line
// protocol sets the line values and locks them; any other one opens the fields that its rule
// allows. The visible options and the fields that depend on the direction are settled at the end
// for both kinds.
void ZT_GEN_SetupCOMAdd::ProtocolClick() {
  const int p = Protocol();
  const ProtocolRule rule = RuleOfProtocol(p);
  if (rule.fixedLine) {
    // SelectText ignores a text it cannot find, so these must match the list entries exactly;
    // otherwise the value of the previous protocol would stay selected and locked.
    SelectText(cmbSpeed_, "9600");
    SelectText(cmbParity_, "None");
    SelectText(cmbDatabits_, "8");
    SelectText(cmbStopbits_, "1");
    SelectText(cmbPriority_, TranslatePriority("1", true));
    updPagerIDLength_->setValue(4);
    txtPagerIDLength_->setText("4");
    for (QWidget* w : std::initializer_list<QWidget*>{
             cmbSpeed_, cmbParity_, cmbDatabits_, cmbStopbits_, cmbPriority_, txtPagerIDLength_, updPagerIDLength_,
             txtTNPPSource_, txtTNPPDest_, txtMessageStart_, updMessageStart_, txtMessageLength_, updMessageLength_,
             txtAlarmStart_, updAlarmStart_, txtAlarmEnd_, cmdValidate_, dtpFromTime_, dtpToTime_, cmdReadTimeSync_,
             lblSyncMode_, cmbSyncMode_, lblSyncSlot_, cmbSyncSlot_, cmdSynchronize_})
      w->setEnabled(false);
    SelectText(cmbCommType_, GetCommTypeName(1));
    cmbTAPIDSuffix_->setEnabled(false);
    cmbTAPIDSuffix_->setCurrentIndex(0);
  } else {
    // Undoes the lock that a fixed-line protocol may have left. The priority is opened here too,
    // but the rule's own flag decides about it straight afterwards.
    for (QWidget* w : std::initializer_list<QWidget*>{cmbSpeed_, cmbParity_, cmbDatabits_, cmbStopbits_, cmbPriority_})
      w->setEnabled(true);
    cmbPriority_->setEnabled(rule.priority);
    txtPagerIDLength_->setEnabled(rule.idLength);
    updPagerIDLength_->setEnabled(rule.idLength);
    for (QWidget* w : std::initializer_list<QWidget*>{txtMessageStart_, updMessageStart_, txtMessageLength_,
                                                       updMessageLength_})
      w->setEnabled(rule.messageBoxes);
    // If this changes the direction, CommTypeClick runs at once, before the options of the new
    // protocol are shown.
    SelectText(cmbCommType_, GetCommTypeName(static_cast<int16_t>(rule.commType)));
    txtTNPPSource_->setEnabled(rule.tnpp);
    txtTNPPDest_->setEnabled(rule.tnpp);
    cmbTAPIDSuffix_->setEnabled(rule.idSuffix);
    if (rule.alarmPoints) {
      chkAssignAlarmPoints_->setEnabled(true);
    } else {
      chkAssignAlarmPoints_->setChecked(false);
      chkAssignAlarmPoints_->setEnabled(false);
    }
    if (rule.localTx) {
      chkSendTimeSignal_->setEnabled(true);
    } else {
      // Cleared rather than only disabled, because Values also reads hidden and disabled boxes. An
      // option left ticked by the previous protocol would otherwise be handed on with the new one.
      chkSendTimeSignal_->setChecked(false);
      chkSynchronize_->setChecked(false);
      chkSendTimeSignal_->setEnabled(false);
      chkSecureMode_->setChecked(false);
      chkAfterPageDelay_->setChecked(false);
      chkSerialDigitalAudio_->setChecked(false);
    }
  }
  // Every protocol: the direction is the rule's to fix or to leave open,
  // whichever protocol was chosen before (a fixed-line port is an input).
  cmbCommType_->setEnabled(rule.commTypeEnabled);
  // Every protocol: the options hidden, the alarm points unassigned.
  chkAssignAlarmPoints_->setChecked(false);
  ShowProtocolOptions(rule);
  // Repeats the test of CommTypeClick, which does not run when the new protocol keeps the
  // direction that was already selected.
  const bool input = FieldBytes(cmbCommType_->currentText()) == GetCommTypeName(1);
  if (rule.rowDelimiter)
    for (QWidget* w : std::initializer_list<QWidget*>{lblRowDelimiter_, cmbRowDelimiter_, chkUseAlternate_})
      w->setEnabled(input);
  if (rule.harbeckResponse) chkHarbeckResponse_->setEnabled(input);
  // The start number opens only when the option is ticked. Clearing a box that was already clear
  // sends no signal, so the fields are disabled here directly.
  if (rule.alarmPoints)
    for (QWidget* w : std::initializer_list<QWidget*>{txtAlarmStart_, updAlarmStart_, cmdValidate_})
      w->setEnabled(false);
}

// Collects the controls that the rule calls for and hides the rest of the frame. It changes only
// what is visible, never a value or an enabled state, so it can be called just to measure the
// window.
void ZT_GEN_SetupCOMAdd::ShowProtocolOptions(const ProtocolRule& rule) {
  std::vector<QWidget*> shown;
  auto show = [&shown](std::initializer_list<QWidget*> ws) { shown.insert(shown.end(), ws); };
  if (rule.idSuffix) show({lblTAPIDSuffix_, cmbTAPIDSuffix_});
  if (rule.tnpp) show({lblTNPPSource_, txtTNPPSource_, lblTNPPDest_, txtTNPPDest_});
  if (rule.rowDelimiter) show({lblRowDelimiter_, cmbRowDelimiter_, chkUseAlternate_});
  if (rule.harbeckResponse) show({chkHarbeckResponse_});
  if (rule.alarmPoints)
    show({chkAssignAlarmPoints_, txtAlarmStart_, updAlarmStart_, lblAlarmEnd_, txtAlarmEnd_, cmdValidate_});
  if (rule.localTx)
    show({chkSendTimeSignal_, dtpFromTime_, lblSyncTimeEnd_, dtpToTime_, cmdReadTimeSync_, lblSyncMode_, cmbSyncMode_,
          lblSyncSlot_, cmbSyncSlot_, chkSynchronize_, cmdSynchronize_, chkSecureMode_, txtSecureModeKey_,
          updSecureModeKey_, chkAfterPageDelay_, txtAfterPageDelay_, updAfterPageDelay_});
  // A control added to the frame stays hidden for every protocol until one of the lists above
  // names it. Only direct children are visited, so the inner parts of a combo box keep their own
  // visibility.
  for (QWidget* w : fraProtocolOptions_->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
    w->setVisible(std::find(shown.begin(), shown.end(), w) != shown.end());
  // A protocol without options shows no empty frame.
  fraProtocolOptions_->setVisible(!shown.empty());
}

void ZT_GEN_SetupCOMAdd::ReserveRoomForEveryProtocol() {
  // The window keeps one size whatever the protocol: as large as the
  // protocol with the most options needs (the space a smaller one leaves
  // stands above the command buttons). Measured once the window's style and
  // fonts are in force.
  QSize most;
  for (int i = 0; i < cmbProtocol_->count(); ++i) {
    ShowProtocolOptions(RuleOfProtocol(cmbProtocol_->itemData(i).toInt()));
    // Qt works out layouts lazily; without this the size hint could still be that of the previous
    // protocol.
    layout()->activate();
    // Width and height grow separately: 600 x 400 and 500 x 450 together give 600 x 450.
    most = most.expandedTo(layout()->sizeHint()).expandedTo(minimumSizeHint());
  }
  // Brings back the options of the protocol that is really selected, since the loop has left those
  // of the last entry on show.
  ShowProtocolOptions(RuleOfProtocol(Protocol()));
  setMinimumSize(most);
  // Only ever enlarges the window; one that is already bigger keeps its size.
  resize(size().expandedTo(most));
}

// Show events also arrive when a window comes back from being minimized, so the flag limits the
// measuring to the first one. It runs before the base class handles the event, which then finds
// the final minimum size.
void ZT_GEN_SetupCOMAdd::showEvent(QShowEvent* event) {
  if (!roomReserved_) {
    roomReserved_ = true;
    ReserveRoomForEveryProtocol();
  }
  SetupWindow::showEvent(event);
}

// Two protocols have options that apply to an input port only. On an output port these stay
// visible but are disabled.
void ZT_GEN_SetupCOMAdd::CommTypeClick() {
  const int p = Protocol();
  const bool input = FieldBytes(cmbCommType_->currentText()) == GetCommTypeName(1);
  if (p == kProtocolDataStream)
    for (QWidget* w : std::initializer_list<QWidget*>{lblRowDelimiter_, cmbRowDelimiter_, chkUseAlternate_})
      w->setEnabled(input);
  if (p == kProtocolHarbeck) chkHarbeckResponse_->setEnabled(input);
}

void ZT_GEN_SetupCOMAdd::AssignAlarmPointsClick() {
  if (chkAssignAlarmPoints_->isChecked()) {
    updAlarmStart_->setEnabled(true);
    txtAlarmStart_->setEnabled(true);
    // Goes by the protocol of the loaded record and not by the one now selected: a port loaded
    // with protocol 0 has nothing to validate against yet, so the button stays off.
    if (editor_->loaded().protocol != 0) cmdValidate_->setEnabled(true);
    SetControlFocus(txtAlarmStart_);
  } else {
    // Puts the range back to 001 and 000, so that a number typed earlier does not linger behind a
    // cleared option.
    updAlarmStart_->setValue(1);
    txtAlarmStart_->setText("001");
    txtAlarmEnd_->setText("000");
    for (QWidget* w : std::initializer_list<QWidget*>{updAlarmStart_, txtAlarmStart_, cmdValidate_})
      w->setEnabled(false);
  }
}

// Opens or closes everything that belongs to the time signal. The two times can be set for any
// port, while reading the settings and choosing a mode need a record loaded with a protocol.
void ZT_GEN_SetupCOMAdd::SendTimeSignalClick() {
  if (chkSendTimeSignal_->isChecked()) {
    dtpFromTime_->setEnabled(true);
    dtpToTime_->setEnabled(true);
    if (editor_->loaded().protocol != 0) {
      cmdReadTimeSync_->setEnabled(true);
      lblSyncMode_->setEnabled(true);
      cmbSyncMode_->setEnabled(true);
      // The signal timing applies to modes 1 and 3 only. SyncModeClick makes the same test, so the
      // two have to change together.
      const std::string mode = TranslateSyncMode(FieldBytes(cmbSyncMode_->currentText()), false);
      const bool timing = mode == "1" || mode == "3";
      lblSyncSlot_->setEnabled(timing);
      cmbSyncSlot_->setEnabled(timing);
    }
    chkSynchronize_->setEnabled(true);
    // Turning the signal on also turns on the daily synchronization, which the user may then
    // untick. Loading sets this box afterwards for the same reason.
    chkSynchronize_->setChecked(true);
    SetControlFocus(dtpFromTime_);
  } else {
    // The Synchronize button is missing from this list because clearing chkSynchronize_ below runs
    // SynchronizeClick, which disables it.
    for (QWidget* w : std::initializer_list<QWidget*>{dtpFromTime_, dtpToTime_, cmdReadTimeSync_, lblSyncMode_,
                                                       cmbSyncMode_, lblSyncSlot_, cmbSyncSlot_, chkSynchronize_})
      w->setEnabled(false);
    chkSynchronize_->setChecked(false);
  }
}

// Checks the time signal as well, because the mode is also set by code while the signal is off,
// and the timing must not open then.
void ZT_GEN_SetupCOMAdd::SyncModeClick() {
  const std::string mode = TranslateSyncMode(FieldBytes(cmbSyncMode_->currentText()), false);
  const bool on = chkSendTimeSignal_->isChecked() && (mode == "1" || mode == "3");
  lblSyncSlot_->setEnabled(on);
  cmbSyncSlot_->setEnabled(on);
}

// The button follows the tick, but it opens only for a port that was loaded with a protocol.
void ZT_GEN_SetupCOMAdd::SynchronizeClick() {
  if (chkSynchronize_->isChecked()) {
    if (editor_->loaded().protocol != 0) cmdSynchronize_->setEnabled(true);
  } else {
    cmdSynchronize_->setEnabled(false);
  }
}

// Turning the option off disables the key without clearing it, so ticking it again brings the same
// key back.
void ZT_GEN_SetupCOMAdd::SecureModeClick() {
  const bool on = chkSecureMode_->isChecked();
  updSecureModeKey_->setEnabled(on);
  txtSecureModeKey_->setEnabled(on);
  if (on) SetControlFocus(txtSecureModeKey_);
}

// Works like the secure mode key: the delay keeps its text while the option is off, and Values
// still returns that text beside the flag.
void ZT_GEN_SetupCOMAdd::AfterPageDelayClick() {
  const bool on = chkAfterPageDelay_->isChecked();
  updAfterPageDelay_->setEnabled(on);
  txtAfterPageDelay_->setEnabled(on);
  if (on) SetControlFocus(txtAfterPageDelay_);
}

// Puts one number box in order when the focus leaves it. A secure mode key of 350 becomes 299; an
// empty one counts as 0, is raised to 1 and then shows as "001".
void ZT_GEN_SetupCOMAdd::ValidateBox(const NumberBox& n) {
  if (n.hex) {
    std::string t = vb::Trim(FieldBytes(n.box->text()));
    // "1A" becomes "001A" and an empty box "0000". The size test also keeps the unsigned
    // subtraction from wrapping around for longer text.
    if (t.size() < 4) t.insert(0, 4 - t.size(), '0');
    n.box->setText(FieldText(t));
    return;
  }
  if (!n.upDown) return;
  long long v = static_cast<long long>(vb::Val(FieldBytes(n.box->text())));
  if (v < n.upDown->minimum()) n.box->setText(QString::number(n.upDown->minimum()));
  else if (v > n.upDown->maximum()) n.box->setText(QString::number(n.upDown->maximum()));
  // Reads the box again instead of using v, because the lines above may just have replaced its
  // text with a limit.
  if (n.padTo > 0) n.box->setText(FieldText(Padded(n.box->text(), n.padTo)));
}


// Finds a control by the object name it got in Build, and returns null if there is none with that
// name.
QWidget* ZT_GEN_SetupCOMAdd::control(const char* name) const {
  return findChild<QWidget*>(QString::fromLatin1(name));
}

void ZT_GEN_SetupCOMAdd::Save() {
  // The boxes typed into are validated before anything is read.
  if (!RunPendingLeaveRules(this)) return;
  SetControlFocus(txtDesc_);
  // The window does not close itself here, because the Save may have to wait or may fail. The
  // editor has Close, Focus and ShowWaitingFor to report how it went.
  editor_->Save();
}

void ZT_GEN_SetupCOMAdd::Cancel() {
  // Esc or Cancel while a Save waits stops the wait and keeps the window.
  if (editor_->CancelSave()) return;
  // Reached only when no Save was waiting, so during a wait the first Cancel ends the wait and a
  // second one closes the window.
  close();
}

void ZT_GEN_SetupCOMAdd::closeEvent(QCloseEvent* event) {
  // A close while a Save waits cancels that Save first, and says so.
  editor_->CancelSave();
  SetupWindow::closeEvent(event);
}

void ZT_GEN_SetupCOMAdd::Validate() { editor_->ValidateAlarmPoints(); }

void ZT_GEN_SetupCOMAdd::ReadSettings() { editor_->ReadTimeSyncSettings(); }

void ZT_GEN_SetupCOMAdd::Synchronize() { editor_->SynchronizeEncoderClock(); }

// Reads every control, hidden and disabled ones included, and changes nothing. It serves both as
// the baseline and for the unsaved check, so a setting left out here would never count as changed.
PortEditorValues ZT_GEN_SetupCOMAdd::Values() const {
  PortEditorValues v;
  v.protocol = CodeOf(cmbProtocol_);
  v.speed = CodeOf(cmbSpeed_);
  v.dataBits = CodeOf(cmbDatabits_);
  v.parity = CodeOf(cmbParity_);
  v.stopBits = CodeOf(cmbStopbits_);
  v.description = FieldBytes(txtDesc_->text());
  v.priorityText = FieldBytes(cmbPriority_->currentText());
  v.idLength = FieldBytes(txtPagerIDLength_->text());
  v.tnppSource = FieldBytes(txtTNPPSource_->text());
  v.tnppDest = FieldBytes(txtTNPPDest_->text());
  v.messageLength = FieldBytes(txtMessageLength_->text());
  v.messageStart = FieldBytes(txtMessageStart_->text());
  // Tells the editor whether the protocol lets the user set the message range, since the two texts
  // are passed on either way.
  v.messageBoxesEnabled = txtMessageLength_->isEnabled() && txtMessageStart_->isEnabled();
  v.commType = CodeOf(cmbCommType_);
  v.idSuffix = CodeOf(cmbTAPIDSuffix_);
  // With nothing selected the delimiter is 13 and not the 0 that CodeOf would give.
  v.rowDelimiter = cmbRowDelimiter_->currentIndex() < 0 ? 13 : CodeOf(cmbRowDelimiter_);
  v.useAlternate = chkUseAlternate_->isChecked();
  v.outputResults = chkHarbeckResponse_->isChecked();
  v.assignAlarmPoints = chkAssignAlarmPoints_->isChecked();
  v.alarmStart = FieldBytes(txtAlarmStart_->text());
  v.alarmEnd = FieldBytes(txtAlarmEnd_->text());
  v.sendTimeSignal = chkSendTimeSignal_->isChecked();
  v.fromTime = DayFraction(dtpFromTime_->time());
  v.toTime = DayFraction(dtpToTime_->time());
  // The list is read by its text, which is translated back into the code and then into a number.
  v.syncMode = static_cast<int>(vb::Val(TranslateSyncMode(FieldBytes(cmbSyncMode_->currentText()), false)));
  v.signalTiming = static_cast<int>(vb::Val(TranslateSyncSlot(FieldBytes(cmbSyncSlot_->currentText()), false)));
  v.synchronize = chkSynchronize_->isChecked();
  v.secureMode = chkSecureMode_->isChecked();
  v.secureModeKey = FieldBytes(txtSecureModeKey_->text());
  v.afterPageDelay = chkAfterPageDelay_->isChecked();
  v.afterPageDelayText = FieldBytes(txtAfterPageDelay_->text());
  v.serialVoice = chkSerialDigitalAudio_->isChecked();
  // A marked entry stands for a stored number that the list does not offer. That number replaces
  // whatever the translation made of its text, so a port that is opened and left alone still
  // reports its own value.
  if (auto held = HeldStoredEntry(cmbSyncMode_)) v.syncMode = held->toInt();
  if (auto held = HeldStoredEntry(cmbSyncSlot_)) v.signalTiming = held->toInt();
  return v;
}

// Maps the editor's names for the fields to the controls, so the editor needs no knowledge of
// widgets. A new PortControl value needs a case here, or w stays null.
void ZT_GEN_SetupCOMAdd::Focus(PortControl c) {
  QWidget* w = nullptr;
  switch (c) {
    case PortControl::Protocol: w = cmbProtocol_; break;
    case PortControl::Speed: w = cmbSpeed_; break;
    case PortControl::DataBits: w = cmbDatabits_; break;
    case PortControl::Parity: w = cmbParity_; break;
    case PortControl::StopBits: w = cmbStopbits_; break;
    case PortControl::Description: w = txtDesc_; break;
    case PortControl::CommType: w = cmbCommType_; break;
    case PortControl::MessageStart: w = txtMessageStart_; break;
    case PortControl::TNPPSource: w = txtTNPPSource_; break;
    case PortControl::TNPPDest: w = txtTNPPDest_; break;
    case PortControl::AssignAlarmPoints: w = chkAssignAlarmPoints_; break;
    case PortControl::SendTimeSignal: w = chkSendTimeSignal_; break;
    case PortControl::FromTime: w = dtpFromTime_; break;
    case PortControl::ToTime: w = dtpToTime_; break;
    case PortControl::SyncSlot: w = cmbSyncSlot_; break;
    case PortControl::Synchronize: w = chkSynchronize_; break;
    case PortControl::SecureMode: w = chkSecureMode_; break;
    case PortControl::SerialVoice: w = chkSerialDigitalAudio_; break;
  }
  SetControlFocus(w);
}

void ZT_GEN_SetupCOMAdd::EnableWindow(bool on) { setEnabled(on); }

// A text starts the wait and an empty one ends it. Meanwhile the settings are frozen, so what is
// on screen stays the same as what is being saved, while Cancel remains usable.
void ZT_GEN_SetupCOMAdd::ShowWaitingFor(const std::string& what) {
  const bool hold = !what.empty();
  lblWaiting_->setText(FieldText(what));
  pbxSettings_->setEnabled(!hold);
  cmdSave_->setEnabled(!hold);
  // Save stands both in the toolbar and among the command buttons. Both have to be disabled, or a
  // second Save could be started during the wait.
  if (QAction* save = toolAction("cmdSave")) save->setEnabled(!hold);
  // Esc reaches the window through the one control left.
  if (hold) SetControlFocus(cmdCancel_);
}

void ZT_GEN_SetupCOMAdd::SetAlarmEnd(const std::string& text) { txtAlarmEnd_->setText(FieldText(text)); }

// Both times are fractions of a day, as in the record: 0.25 shows as 06:00.
void ZT_GEN_SetupCOMAdd::SetSignalWindow(double fromTime, double toTime) {
  dtpFromTime_->setTime(TimeOf(fromTime));
  dtpToTime_->setTime(TimeOf(toTime));
}

void ZT_GEN_SetupCOMAdd::UpdateRow(const SerialPortRow& row) {
  if (!row_) return;
  // Column 0 is left alone: it holds the port number, which belongs to the row's place and which
  // the list sorts on.
  for (int c = 1; c < kSerialPortColumnCount; ++c) row_->setText(c, FieldText(row[static_cast<size_t>(c)]));
  if (list_) list_->SortOnFirstColumn();
}

// This passes through closeEvent, which cancels a waiting Save, so the editor must have finished
// waiting before it calls this.
void ZT_GEN_SetupCOMAdd::Close() { close(); }

}  // namespace orv

#include "moc_serial_port_editor_window.cpp"
