#include "directory/ui/device_editor_window.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTableView>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <functional>
#include <initializer_list>
#include <utility>

#include "alerts/alert_descriptions.h"
#include "alerts/option_lists.h"
#include "alerts/ui/device_settings_panel.h"
#include "console/device_list.h"
#include "console/ui/device_list_model.h"
#include "console/ui/main_form.h"
#include "console/ui/phrase_picker.h"
#include "core/globals.h"
#include "core/helpers.h"
#include "core/log.h"
#include "core/message.h"
#include "core/runtime.h"
#include "core/ui/box_text.h"
#include "core/ui/edit_tracking.h"
#include "core/ui/form_helpers.h"
#include "core/ui/loading_message.h"
#include "core/vb.h"
#include "records/code_tables.h"
#include "records/device_table.h"
#include "records/loaders.h"
#include "outputs/supervision_cycle.h"
#include "records/tables.h"

namespace orv {

namespace {

std::string Text(const QString& s) { return FieldBytes(s); }

void SetText(QLineEdit* b, const std::string& text) {
  if (b) b->setText(FieldText(text));
}

// A stored value longer than its box lets the user type shows whole.
void SetStoredText(QLineEdit* b, const std::string& text) {
  if (!b) return;
  if (b->maxLength() < static_cast<int>(text.size())) b->setMaxLength(static_cast<int>(text.size()));
  SetText(b, text);
}

// The kind the panel's rules take a stored service code for.
int ServiceKindOfCode(const std::string& code) {
  if (code.size() == 1 && code[0] >= '1' && code[0] <= '9') return kServicePcCard;
  if (code == "T") return kServiceLocalTx;
  if (code == "N") return kServiceTnpp;
  if (code == "S") return kServiceSerialOut;
  if (code == "A") return kServiceAudioOut;
  if (code == "P") return kServiceTelephone;
  if (code == "E") return kServiceEmail;
  if (code == "M") return kServiceNetworkAlert;
  // Widearea, leased line, long range and codes of no known service: a
  // carrier reached by dial-out.
  return kServiceWidearea;
}

// The name of a stored code of a code table (translate: code to text and
// back), or the code itself when the table does not know it.
using CodeTranslation = std::function<std::string(const std::string&, bool)>;
std::string StoredCodeText(const std::string& code, const CodeTranslation& translate) {
  const std::string text = translate(code, true);
  return translate(text, false) == code ? text : code.empty() ? std::string("(blank)") : code;
}

const CodeTranslation kServiceTranslation = [](const std::string& value, bool toText) {
  return TranslateService(value, toText);
};

}  // namespace

ZT_GEN_UserAdd::ZT_GEN_UserAdd(ZT_MainForm* mainForm, int mode)
    : SetupWindow(mainForm, "ZT_GEN_UserAdd", kDeviceEditorHelpTopic), mainForm_(mainForm), mode_(mode) {
  setWindowTitle("Devices");
  Build();
  Load();
  // Its exchange with the device runs to its end, and so does the message
  // that tells what the device answered.
  SetCloseHold([this] { return exchanging_ ? std::string("it is talking to its device") : std::string(); });
  SetUnsavedCheck([this] { return !mSaved_ && FirstChangedControl(this) != nullptr; });
}

ZT_GEN_UserAdd::~ZT_GEN_UserAdd() = default;

QWidget* ZT_GEN_UserAdd::control(const char* name) const { return findChild<QWidget*>(QString::fromLatin1(name)); }

void ZT_GEN_UserAdd::Build() {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  addToolButton("cmdSave", "&Save     ", "Save Changes", "Save", [this] { Save(); });
  addToolButton("cmdCancel", "&Cancel   ", "Exit without Saving", "Cancel", [this] { Cancel(); });
  QAction* query = addToolButton("cmdQuery", "&Query   ", "Send Wireless Device Settings Query", "Search",
                                 [this] { PopUpQueryMenu(); });
  addToolButton("cmdHelp", "&Help   ", "Help and Instructions ", "Help", [this] { Help(); });
  layout->addWidget(toolBar());

  auto* body = new QWidget(this);
  body->setObjectName("pbxDetails");
  auto* bodyLayout = new QVBoxLayout(body);
  layout->addWidget(body);

  txtDeviceID_ = LengthBox(body, "txtDeviceID", 4);
  auto* lblID = new QLabel("Device &ID:", body);
  lblID->setBuddy(txtDeviceID_);

  panel_ = new DeviceSettingsPanel(DevicePanelMode::Editor, body);
  bodyLayout->addWidget(panel_);
  // The device ID stands first in the device type's row.
  panel_->topRow()->insertWidget(0, lblID);
  panel_->topRow()->insertWidget(1, txtDeviceID_);
  panel_->topRow()->insertSpacing(2, 12);
  connect(panel_, &DeviceSettingsPanel::supervisionTestClicked, this, [this] { SupervisionTest(); });
  connect(panel_, &DeviceSettingsPanel::queryClicked, this, [this] { PopUpQueryMenu(); });
  if (RegisteredPhrasePicker()) panel_->SetPhrasePicker(RegisteredPhrasePicker());
  // The tool bar's Query follows the panel's button.
  QWidget* cmdQuery = panel_->control(kCmdQuery);
  query->setEnabled(cmdQuery->isEnabled());
  cmdQuery->installEventFilter(this);

  // Device information: three boxes a row.
  auto* info = new QGroupBox("Device Information", body);
  info->setObjectName("fraDeviceInformation");
  auto* g = new QGridLayout(info);
  auto row = [&](int r, int col, const char* caption, QLineEdit* b) {
    auto* l = new QLabel(QString::fromLatin1(caption), info);
    l->setBuddy(b);
    g->addWidget(l, r, col);
    g->addWidget(b, r, col + 1);
    return l;
  };
  row(0, 0, "&Description:", LengthBox(info, "txtDescription", 25));
  row(0, 2, "Locatio&n:", LengthBox(info, "txtLocation", 20));
  row(0, 4, "&Model:", LengthBox(info, "txtModel", 10));
  txtSN_ = LengthBox(info, "txtSN", 10);
  row(1, 0, "S/&N:", txtSN_);
  txtComments_ = LengthBox(info, "txtComments", 50);
  row(1, 2, "C&omments:", txtComments_);
  txtActivityCount_ = LengthBox(info, "txtActivityCount", 6);
  txtActivityCount_->setEnabled(false);
  lblActivityCount_ = new QLabel("Activity Counter:", info);
  lblActivityCount_->setObjectName("lblActivityCount");
  lblActivityCount_->setBuddy(txtActivityCount_);
  cmdReset_ = addCommandButton("cmdReset", "&Reset", [this] { ResetCounter(); });
  auto* counter = new QHBoxLayout;
  counter->addWidget(txtActivityCount_, 1);
  counter->addWidget(cmdReset_);
  g->addWidget(lblActivityCount_, 1, 4);
  g->addLayout(counter, 1, 5);
  for (int col : {1, 3, 5}) g->setColumnStretch(col, 1);
  bodyLayout->addWidget(info);

  // The supervision test-mode strip, shown by Ctrl+Shift+X.
  pbxExtraDetails_ = new QWidget(this);
  pbxExtraDetails_->setObjectName("pbxExtraDetails");
  auto* extra = new QHBoxLayout(pbxExtraDetails_);
  chkSupervisionTestMode_ = new QCheckBox("Supervision Test Mode - Response Serial Port:", pbxExtraDetails_);
  chkSupervisionTestMode_->setObjectName("chkSupervisionTestMode");
  auto* port = new NumericBox(3, pbxExtraDetails_);
  port->setObjectName("txtSupervisionTestModeResponseSource");
  port->setMaxLength(3);
  port->setText("000");
  txtTestPort_ = port;
  extra->addWidget(chkSupervisionTestMode_);
  extra->addWidget(port);
  extra->addStretch();
  connect(chkSupervisionTestMode_, &QCheckBox::clicked, this, [this](bool on) {
    txtTestPort_->setEnabled(on);
    if (on) SetControlFocus(txtTestPort_);
  });
  // Test mode starts off, and its port box with it.
  txtTestPort_->setEnabled(false);
  layout->addWidget(pbxExtraDetails_);
  pbxExtraDetails_->hide();

  // The command buttons carry the access keys the tool bar repeats.
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(addCommandButton("cmdSave", "&Save", [this] { Save(); }));
  buttons->addWidget(addCommandButton("cmdCancel", "&Cancel", [this] { Cancel(); }, true));
  buttons->addWidget(addCommandButton("cmdHelp", "&Help", [this] { Help(); }));
  layout->addLayout(buttons);

  CompactLayouts(this, 0);
  bodyLayout->setContentsMargins(6, 4, 6, 4);
  extra->setContentsMargins(6, 0, 6, 4);
  buttons->setContentsMargins(kCommandRowMargins);
  // Should the window not fit a screen, only the details scroll: the tool
  // bar and the command buttons stay in sight.
  MarkScrolledPart(body);

  mnuQueryDevice_ = NewPopUpMenu(this, "mnuQueryDevice");
  const char* const kItems[] = {"Device Codes", "Device Configuration", "Security Settings"};
  for (int i = 0; i < 3; ++i) {
    QAction* a = mnuQueryDevice_->addAction(QString::fromLatin1(kItems[i]));
    a->setObjectName(QString("mnuQueryDeviceDetails%1").arg(i));
    connect(a, &QAction::triggered, this, [this, i] {
      // The menu closes before the exchange starts.
      runtime().pumpEvents();
      Query(i);
    });
  }

  InstallValidators();
  TrackDataChanged(this);
  installKeyHandling();
}

void ZT_GEN_UserAdd::InstallValidators() {
  FilterKeys(txtDeviceID_, [](int key, const QString&) { return NumericKeyOnly(key); });
  SetLeaveValidator(txtDeviceID_, [this] {
    SetText(txtDeviceID_, ValidateDeviceID(Text(txtDeviceID_->text())));
    return true;
  });
  QLineEdit* capcode = panel_->box("txtCapcode");
  SetLeaveValidator(capcode, [this, capcode] {
    CapcodeValidation r = ValidateCapcode(Text(capcode->text()), Text(txtComments_->text()), capcode->maxLength());
    if (r.refused) {
      ShowMessage(kInvalidCapcodeText, 0, 0, kIconCritical);
      return false;
    }
    if (Text(txtComments_->text()) != r.comments) SetText(txtComments_, r.comments);
    SetText(capcode, r.capcode);
    return true;
  });
  SetLeaveValidator(txtTestPort_, [this] {
    SetText(txtTestPort_, ValidateTestResponsePort(Text(txtTestPort_->text())));
    return true;
  });
}

void ZT_GEN_UserAdd::Load() {
  panel_->EnableControl(kCmbGroup, false);
  // The port table and the code lists are read as the record is: a window
  // whose reads were refused is not shown (ReadOnLoad).
  if (!ReadOnLoad([] { return LoadSerialPortDatabase(false); })) return;
  if (!ReadOnLoad([this] { return panel_->FillLists(addMode()); })) return;
  panel_->EnableControl(kCmdSupervisionTest, false);
  if (addMode()) {
    setWindowTitle("Devices - Add");
    panel_->SetChecked(kChkIsActive, true);
    panel_->SetChecked(kChkCustomizeAllowed, true);
    SetText(panel_->box("txtExtSubscriberID"), std::string(10, '0'));
    lblActivityCount_->setEnabled(false);
    txtActivityCount_->setEnabled(false);
    cmdReset_->setEnabled(false);
  } else {
    setWindowTitle("Devices - Edit");
    if (!ReadOnLoad([this] { return LoadDevice(); })) return;
    txtDeviceID_->setEnabled(false);
    // The record as the window shows it now is what a Save compares with:
    // only a field the user changed on screen is written. A field its
    // control cannot turn back into a record keeps the record as read.
    shown_ = BuildShownDevice(Values(), *loaded_);
  }
  resize(width(), TwipsToPixels(8600));
  ClearDataChanged(this);
  mSaved_ = false;
}

bool ZT_GEN_UserAdd::LoadDevice() {
  if (mainForm_) {
    std::vector<DeviceListRow> rows = mainForm_->SelectedRows();
    if (!rows.empty()) SetText(txtDeviceID_, rows.front().deviceID);
  }
  loadedID_ = Text(txtDeviceID_->text());
  DeviceRecord d;
  const double id = vb::Val(loadedID_);
  if (!ReadEditedDevice(id >= 1 && id <= DeviceRecord::kMaxDevices ? static_cast<long>(id) : 0, d)) return false;
  const DeviceLoadValues l = DeviceLoadMapping(d);
  DeviceSettingsPanel& p = *panel_;
  // A run of lists, each set to its stored code, in the order given.
  auto codes = [&p](std::initializer_list<std::pair<const char*, const StoredCode*>> entries) {
    for (const auto& [name, stored] : entries) p.SelectStoredCode(p.combo(name), stored->code, stored->text);
  };
  auto voice = [&p](const char* name, const StoredCode& stored) {
    if (stored.code >= 1) p.SelectStoredCode(p.combo(name), stored.code, stored.text);
  };
  auto message = [&p](const char* name, const std::string& text) {
    // A stored message may be longer than the box lets the user type.
    p.messageBox(name)->setPlainText(FieldText(text));
  };
  // A device type the list does not offer (a damaged or newer record) shows
  // marked, and a Save keeps it with the message of the type's box.
  const std::string storedType = BoxText(d.DeviceType);
  if (TranslateDeviceType(l.deviceTypeText, false) != storedType ||
      !p.SelectByText(p.combo("cmbDeviceType"), l.deviceTypeText))
    p.SelectStoredCode(p.combo("cmbDeviceType"), l.deviceType, storedType);
  p.ShowDeviceTypePanel(l.deviceType);
  // A service or receiver type the lists do not offer (a card slot not set
  // up, a leased line, a type of a newer record) shows marked and is kept.
  const std::string service = BoxText(d.Service);
  if (TranslateService(l.serviceText, false) != service || !p.SelectByText(p.combo("cmbService"), l.serviceText))
    p.HoldStoredRuleEntry("cmbService", StoredCodeText(service, kServiceTranslation), ServiceKindOfCode(service));
  {
    const std::string receiver = BoxText(d.ReceiverType);
    const CodeTranslation translate = [type = l.deviceType](const std::string& value, bool toText) {
      if (type == 1) return TranslateSpeakerType(value, toText);
      if (type == 7) return TranslateAudioType(value, toText);
      return TranslatePagerType(value, toText);
    };
    if (translate(l.receiverText, false) != receiver || !p.SelectByText(p.combo("cmbReceiverType"), l.receiverText))
      p.HoldStoredRuleEntry("cmbReceiverType", StoredCodeText(receiver, translate),
                            static_cast<int>(vb::Val(receiver)));
  }
  switch (l.deviceType) {
    case 1:
      codes({{"cmbAlertType", &l.alertType},
             {"cmbAlertLength", &l.alertLength},
             {"cmbAlertLevel", &l.alertLevel},
             {"cmbAlertRepeat", &l.alertRepeat},
             {"cmbAlertDelay", &l.alertDelay}});
      voice("cmbVoiceMessage", l.voice);
      message("txtSpeakerTTSDeviceMessage", l.message);
      break;
    case 2:
    case 3: {
      codes({{"cmbAction", &l.action}});
      for (auto [boxName, value] : {std::pair{"txtActivityMinutes", l.activityMinutes},
                                    std::pair{"txtActivitySeconds", l.activitySeconds}}) {
        auto* nb = qobject_cast<NumericBox*>(p.box(boxName));
        if (value) SetText(nb, vb::ZeroPad(*value, nb->width()));
      }
      if (l.deviceType == 3) codes({{"cmbActionChannels", &l.channels}});
      break;
    }
    case 4:
      message("txtDeviceMessage", l.message);
      voice("cmbPagerVoiceMessage", l.voice);
      break;
    case 5:
      message("txtDisplayDeviceMessage", l.message);
      codes({{"cmbDisplaySlot", &l.displaySlot},
             {"cmbDisplaySlice", &l.displaySlice},
             {"cmbDisplayTimeout", &l.displayTimeout},
             {"cmbDisplayColor", &l.displayColor},
             {"cmbDisplayEffect", &l.displayEffect},
             {"cmbDisplayFont", &l.displayFont},
             {"cmbDisplayAlignment", &l.displayAlignment}});
      break;
    case 6:
      message("txtDeviceMessage", l.message);
      SetText(p.box("txtEmailAddress"), l.emailAddress);
      SetText(p.box("txtMessageSubject"), l.subject);
      break;
    case 7:
      voice("cmbAudioOutVoiceMessage", l.voice);
      message("txtAudioOutTTSDeviceMessage", l.message);
      break;
    case 8:
      message("txtDeviceMessage", l.message);
      break;
    case 9:
      if (l.rtuAddress) SetStoredText(p.box("txtRTUAddressSP"), *l.rtuAddress);
      codes({{"cmbASCommand", &l.sirenCommand}, {"cmbASAction", &l.sirenAction}, {"cmbASMessage", &l.sirenMessage}});
      break;
    default:
      break;
  }
  SetText(p.box("txtCapcode"), l.capcode);
  // A paging format, mode or baud rate the lists do not offer (the blank
  // format of a converted record) shows marked and is kept.
  auto pagerCode = [&p](const char* name, const std::string& raw, const std::string& text,
                        const CodeTranslation& translate) {
    if (translate(text, false) == raw && p.SelectByText(p.combo(name), text)) return;
    QSignalBlocker quiet(p.combo(name));
    SelectStoredEntry(p.combo(name), FieldText(raw), FieldText(StoredCodeText(raw, translate)));
  };
  pagerCode("cmbFormat", BoxText(d.Format), l.formatText,
            [](const std::string& v, bool toText) { return TranslatePagingFormat(v, toText); });
  pagerCode("cmbMode", BoxText(d.Mode), l.modeText, [](const std::string& v, bool) { return v; });
  pagerCode("cmbBaud", BoxText(d.Baud), l.baudText,
            [](const std::string& v, bool toText) { return TranslateBaudRate(v, toText); });
  SetText(p.box("txtDivertTo"), l.divertTo);
  p.SetChecked(kChkIsSupervised, l.supervised);
  {
    // The send-via port: its entry when that port is an output; none, or a
    // port that is no output (now), shows marked and is kept.
    QComboBox* ports = p.combo("cmbOutputCOMPort");
    QSignalBlocker quiet(ports);
    SelectStoredEntry(ports, l.sendViaPort,
                      l.sendViaPort == 0 ? QString("None") : QString("Serial Port %1").arg(l.sendViaPort));
  }
  SetText(p.box("txtExtDialout"), l.extPhone);
  SetText(p.box("txtExtSubscriberID"), l.extCapcode);
  SetText(p.box("txtExtPassword"), l.extPassword);
  SetText(txtActivityCount_, l.activityCount);
  if (l.repeatIndex < p.combo("cmbRepeat")->count()) {
    p.combo("cmbRepeat")->setCurrentIndex(l.repeatIndex);
  } else {
    SelectStoredEntry(p.combo("cmbRepeat"), l.repeatIndex, QString::number(l.repeatIndex));
  }
  if (TranslatePriority(l.priorityText, false) != std::to_string(d.Priority) ||
      !p.SelectByText(p.combo("cmbPriority"), l.priorityText))
    SelectStoredEntry(p.combo("cmbPriority"), static_cast<int>(d.Priority), QString::number(d.Priority));
  p.SetChecked(kChkUseTimeStamp, l.timeStamp);
  p.SetChecked(kChkIsActive, l.active);
  p.SetChecked(kChkIsHidden, l.hidden);
  p.SetChecked(kChkDeviceIsGroup, l.isGroup);
  // A group number the lists do not offer ("00") shows marked and is kept.
  auto group = [&p](QComboBox* c, const std::string& gno) {
    if (!gno.empty() && !p.SelectByText(c, gno)) SelectStoredEntry(c, FieldText(gno), FieldText(gno));
  };
  group(p.combo("cmbGroup"), l.groupNo);
  for (int i = 0; i < 10; ++i)
    group(p.findChild<QComboBox*>(QString("cmbMemberGroup%1").arg(i)), l.memberGroups[static_cast<size_t>(i)]);
  SetText(static_cast<QLineEdit*>(control("txtDescription")), l.description);
  SetText(static_cast<QLineEdit*>(control("txtLocation")), l.location);
  SetText(static_cast<QLineEdit*>(control("txtModel")), l.model);
  SetText(txtSN_, l.sn);
  SetText(txtComments_, l.comments);
  p.SetChecked(kChkCustomizeAllowed, l.customize);
  chkSupervisionTestMode_->setChecked(l.testMode);
  txtTestPort_->setEnabled(l.testMode);
  if (l.testResponsePort) SetStoredText(txtTestPort_, *l.testResponsePort);
  loaded_ = d;
  return true;
}

DevicePanelValues ZT_GEN_UserAdd::Values() const {
  DevicePanelValues v;
  panel_->ReadValues(v);
  v.deviceID = Text(txtDeviceID_->text());
  v.description = Text(static_cast<QLineEdit*>(control("txtDescription"))->text());
  v.location = Text(static_cast<QLineEdit*>(control("txtLocation"))->text());
  v.model = Text(static_cast<QLineEdit*>(control("txtModel"))->text());
  v.sn = Text(txtSN_->text());
  v.comments = Text(txtComments_->text());
  v.activityCount = addMode() ? std::string() : Text(txtActivityCount_->text());
  v.testMode = chkSupervisionTestMode_->isChecked();
  v.testResponsePort = Text(txtTestPort_->text());
  v.extraDetailsVisible = !pbxExtraDetails_->isHidden();
  // Stored values the lists hold as they were loaded: the service by its
  // own name (the save checks speak of it), the rest by the stored value.
  if (loaded_ && panel_->ShowsHeldRuleEntry("cmbService"))
    v.serviceText = StoredCodeText(BoxText(loaded_->Service), kServiceTranslation);
  v.sendViaHeld = HeldStoredEntry(panel_->combo("cmbOutputCOMPort")).has_value();
  if (std::optional<QVariant> repeat = HeldStoredEntry(panel_->combo("cmbRepeat"))) v.repeatIndex = repeat->toInt();
  if (HeldStoredEntry(panel_->combo("cmbPriority"))) v.priorityText = "0";
  if (std::optional<QVariant> gno = HeldStoredEntry(panel_->combo("cmbGroup"))) v.groupNo = Text(gno->toString());
  for (int i = 0; i < 10; ++i)
    if (std::optional<QVariant> gno = HeldStoredEntry(panel_->findChild<QComboBox*>(QString("cmbMemberGroup%1").arg(i))))
      v.memberGroups[static_cast<size_t>(i)] = Text(gno->toString());
  return v;
}

void ZT_GEN_UserAdd::Save() {
  // What the user typed is validated as leaving its box would, whether or not
  // the focus left it; a refusing validator keeps the window as it is.
  if (!RunPendingLeaveRules(this)) return;
  panel_->StopPreviews();
  DevicePanelValues v = Values();
  std::optional<std::string> focus = RunDeviceSaveChecks(v, addMode());
  // The chain's zero-padding and nines stay even when it refused.
  QLineEdit* capcode = panel_->box("txtCapcode");
  if (Text(capcode->text()) != v.capcode) SetText(capcode, v.capcode);
  if (focus) {
    SetControlFocus(control(focus->c_str()));
    return;
  }
  if (!SaveDevice(v)) {
    SetControlFocus(capcode);
    return;
  }
  mSaved_ = true;
  close();
}

bool ZT_GEN_UserAdd::SaveDevice(DevicePanelValues& v) {
  setEnabled(false);
  ShowHourglass();
  DeviceRecord d;
  try {
    d = BuildEditedDevice(v);
  } catch (const vb::VbException& ex) {
    LogError(ex.error, "ID57");
    setEnabled(true);
    ResetMousePointer();
    ShowMessage("Error updating device record (" + ex.error.description + ").", 0, 0, kIconCritical);
    return false;
  }
  // A new device is written whole; an edited one (its window opens only on
  // a record it read) only where the user changed it.
  if (!WriteEditedDevice(writeScope(), d, addMode() ? nullptr : &*shown_, &d)) {
    setEnabled(true);
    ResetMousePointer();
    return false;
  }
  // The counter as the file holds it: the outputs count on while the window
  // is open.
  if (!addMode()) SetText(txtActivityCount_, DeviceLoadMapping(d).activityCount);
  // The main window's row of the device: added, or the edited one refreshed.
  if (mainForm_) {
    DeviceListModel* model = mainForm_->deviceModel();
    const std::string id = vb::Trim(d.PagerNo);
    const size_t index = static_cast<size_t>(vb::Val(id)) - 1;
    DeviceListRow row = DeviceListRowFor(index, DeviceTableEntryFor(DeviceRecord::FromBytes(d.ToBytes())),
                                         DescribeDeviceAlert(d));
    QTableView* list = mainForm_->deviceList();
    if (addMode()) {
      if (!v.hidden) {
        const int r = model->addRow(row);
        mainForm_->ApplyColumnWidths();
        list->scrollTo(model->index(r, 0));
      }
    } else {
      for (int r = 0; r < model->rowCount(); ++r) {
        if (model->row(r).deviceID != vb::Trim(loadedID_)) continue;
        row.deviceID = model->row(r).deviceID;
        list->scrollTo(model->index(model->replaceRow(r, row), 0));
        break;
      }
    }
  }
  setEnabled(true);
  ResetMousePointer();
  return true;
}

void ZT_GEN_UserAdd::Cancel() {
  panel_->StopPreviews();
  close();
}

void ZT_GEN_UserAdd::escape() { Cancel(); }

void ZT_GEN_UserAdd::closeEvent(QCloseEvent* event) {
  // Nothing closes the window while it waits for a device; a change not
  // saved asks first, at its own close as at an Exit.
  if (!closeHold().empty() || !AskToClose()) {
    event->ignore();
    return;
  }
  panel_->StopPreviews();
  event->accept();
}

void ZT_GEN_UserAdd::ResetCounter() {
  if (ShowMessage("Are you sure you want to reset the Activity Counter for this device? ", 4, kMsgNo, kIconQuestion) !=
      kMsgYes)
    return;
  const double id = vb::Val(Text(txtDeviceID_->text()));
  if (!(id >= 1 && id <= DeviceRecord::kMaxDevices)) return;
  if (!ResetActivityCounter(writeScope(), static_cast<long>(id))) return;
  SetText(txtActivityCount_, std::string(6, '0'));
  // The reset is written: a Save leaves the counter to the outputs from here.
  if (shown_) shown_->ActivityCount = std::string(6, '0');
}

void ZT_GEN_UserAdd::ShowExtraDetails() {
  pbxExtraDetails_->show();
  resize(width(), std::max(height(), TwipsToPixels(9100)));
  SetControlFocus(chkSupervisionTestMode_);
}

bool ZT_GEN_UserAdd::eventFilter(QObject* watched, QEvent* event) {
  if (watched == panel_->control(kCmdQuery) && event->type() == QEvent::EnabledChange) {
    if (QAction* a = toolAction("cmdQuery")) a->setEnabled(panel_->control(kCmdQuery)->isEnabled());
  }
  if (event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    const auto mods = key->modifiers();
    // Ctrl+Shift+X, whatever Alt does, shows the test-mode strip.
    if (key->key() == Qt::Key_X && (mods & Qt::ControlModifier) && (mods & Qt::ShiftModifier)) {
      ShowExtraDetails();
      return true;
    }
  }
  return SetupWindow::eventFilter(watched, event);
}

void ZT_GEN_UserAdd::PopUpQueryMenu() {
  QPoint at;
  if (QAction* a = toolAction("cmdQuery")) {
    if (QWidget* b = toolBar()->widgetForAction(a)) at = b->mapToGlobal(QPoint(0, 0));
  }
  if (QWidget* details = control("pbxDetails")) at.setY(details->mapToGlobal(QPoint(0, TwipsToPixels(25))).y());
  mnuQueryDevice_->popup(at);
}

void ZT_GEN_UserAdd::SupervisionTest() { Exchange(kSupervisionStatusRequest, -1); }

void ZT_GEN_UserAdd::Query(int menuIndex) { Exchange(QueryRequestKind(menuIndex), menuIndex); }

void ZT_GEN_UserAdd::Exchange(int kind, int menuIndex) {
  if (std::optional<SaveCheck> refusal =
          CheckSupervisionRequest(addMode(), Text(txtSN_->text()), FirstChangedControl(this) != nullptr)) {
    ShowSaveCheck(*refusal);
    SetControlFocus(control(refusal->focus.c_str()));
    return;
  }
  // The exchange and the message of its outcome hold the window's close.
  struct Exchanging {
    explicit Exchanging(bool& on) : on_(on) { on_ = true; }
    ~Exchanging() { on_ = false; }
    Exchanging(const Exchanging&) = delete;
    Exchanging& operator=(const Exchanging&) = delete;
    bool& on_;
  } exchanging(exchanging_);
  setEnabled(false);
  ShowLoadMessage("Waiting for response from device. Please wait...");
  const std::string id = Text(txtDeviceID_->text());
  const bool seen = RunSupervisionExchange(id, kind, [] { runtime().waitEvents(50); });
  UnloadLoadMessage();
  setEnabled(true);
  runtime().pumpEvents();
  const double n = vb::Val(id);
  DeviceTableEntry e;
  if (n >= 1 && n <= static_cast<double>(gDeviceTable.size())) e = gDeviceTable[static_cast<size_t>(n) - 1];
  const ExchangeResult r = menuIndex < 0
                               ? SupervisionTestResult(seen, e.SN, e.SVTestResponseTime, e.SVQueryResponse)
                               : DeviceQueryResult(seen, menuIndex, e.SN, e.QueryResponseDateTime, e.SVQueryResponse);
  ShowMessage(r.prompt, 0, 0, r.icon, "", "", false, false, 0, false, r.detailsShown, r.details);
}

}  // namespace orv

#include "moc_device_editor_window.cpp"
