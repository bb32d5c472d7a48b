/*
 * Lets the user edit the email forwarding options, the user information text and the mailbox
 * account in one dialog. The constructor builds the controls, loads the stored settings into them
 * and keeps a snapshot taken through Form() as the baseline for telling whether anything changed.
 * The three click handlers only enable and disable controls; they run on the controls' signals and
 * once by hand after loading. Saving first runs the boxes' corrections, then reads the controls
 * back with Form(), has the result checked, and hands both it and the baseline to the write. The
 * window closes only when that write succeeds.
 */
#include "setup/ui/email_paging_form.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QToolBar>
#include <QVBoxLayout>

#include "alerts/ui/option_lists_ui.h"
#include "core/helpers.h"
#include "core/message.h"
#include "core/settings.h"
#include "core/ui/box_text.h"
#include "core/ui/edit_tracking.h"
#include "core/ui/form_helpers.h"
#include "core/vb.h"
#include "setup/configuration.h"

namespace orv {

namespace {


// The buddy makes the label's & shortcut move the focus to its box, so callers create the box
// first and pass it in here.
QLabel* Label(const char* text, QWidget* parent, QWidget* buddy, const char* name) {
  auto* l = new QLabel(QString::fromLatin1(text), parent);
  l->setObjectName(name);
  if (buddy) l->setBuddy(buddy);
  return l;
}

QCheckBox* Check(const char* name, const char* text, QWidget* parent) {
  auto* c = new QCheckBox(QString::fromLatin1(text), parent);
  c->setObjectName(name);
  return c;
}

// A box of a settings field, or (any text) of the mailbox account, which the
// installation file keeps as UTF-8.
QLineEdit* TextBox(const char* name, int maxLength, QWidget* parent, bool anyText = false) {
  auto* t = new QLineEdit(parent);
  t->setObjectName(name);
  t->setMaxLength(maxLength);
  // The hold has to match how Form() reads the box back: settings fields go through FieldBytes,
  // mailbox fields through toStdString, which yields UTF-8. A new mailbox box therefore needs
  // anyText set to true.
  if (anyText) HoldAnyText(t);
  else HoldFieldText(t);
  SelectAllOnFocus(t);
  return t;
}

}  // namespace

ZT_GEN_EmailPaging::ZT_GEN_EmailPaging(QWidget* owner)
    : SetupWindow(owner, "ZT_GEN_EmailPaging", kEmailPagingHelpTopic) {
  setWindowTitle("Email Forwarding & User Information");
  addToolButton("cmdSave", "&Save     ", "Save Changes", "Save", [this] { cmdSave_Click(); });
  addToolButton("cmdCancel", "&Cancel   ", "Exit Without Saving", "Cancel", [this] { close(); });
  addToolButton("cmdHelp", "&Help   ", "Help and Instructions ", "Help", [this] { Help(); });

  auto* root = new QVBoxLayout(this);
  root->setMenuBar(toolBar());

  // These controls are children of the window and not of a group box, so they stay usable while
  // email forwarding is switched off.
  auto* user = new QGridLayout;
  txtUserInfo_ = TextBox("txtUserInfo", 20, this);
  user->addWidget(Label("User &Information:", this, txtUserInfo_, "lblUserInfo"), 0, 0);
  user->addWidget(txtUserInfo_, 0, 1, 1, 2);
  chkAppendInfo_ = Check("chkAppendInfo", "Append I&nformation to", this);
  optAppendTo_[0] = new QRadioButton("Beginning of Message", this);
  optAppendTo_[0]->setObjectName("optAppendTo0");
  optAppendTo_[1] = new QRadioButton("End of Message", this);
  optAppendTo_[1]->setObjectName("optAppendTo1");
  user->addWidget(chkAppendInfo_, 1, 0);
  user->addWidget(optAppendTo_[0], 1, 1);
  user->addWidget(optAppendTo_[1], 1, 2);
  root->addLayout(user);

  chkEmailActivate_ = Check("chkEmailActivate", "&Activate Email Forwarding", this);
  root->addWidget(chkEmailActivate_);
  fraEmailInfo_ = new QGroupBox(this);
  fraEmailInfo_->setObjectName("fraEmailInfo");
  auto* g = new QGridLayout(fraEmailInfo_);
  // p is the parent for the controls that follow and is pointed at the mailbox group further down.
  // The parent decides which group's enabling a control follows, so a control added on the wrong
  // side of that switch would be enabled with the wrong group.
  QWidget* p = fraEmailInfo_;
  cmbForwardType_ = new QComboBox(p);
  cmbForwardType_->setObjectName("cmbForwardType");
  txtDeviceNo_ = new NumericBox(4, p);
  txtDeviceNo_->setObjectName("txtDeviceNo");
  // An empty box stays empty instead of turning into a padded zero; anything else is padded to
  // four digits, so 7 becomes 0007.
  txtDeviceNo_->setCorrection([](const QString& t) {
    std::string digits = FieldBytes(t);
    if (digits.empty()) return t;
    return FieldText(vb::ZeroPad(BoxValue(digits), 4));
  });
  g->addWidget(Label("Forwar&ding Type:", p, cmbForwardType_, "lblForwardType"), 0, 0);
  auto* typeRow = new QHBoxLayout;
  typeRow->addWidget(cmbForwardType_, 1);
  typeRow->addWidget(txtDeviceNo_);
  g->addLayout(typeRow, 0, 1);
  txtEmailFilterKeyword_ = TextBox("txtEmailFilterKeyword", 20, p);
  g->addWidget(Label("Messages &Keyword Filter:", p, txtEmailFilterKeyword_, "lblKeywordFilter"), 1, 0);
  g->addWidget(txtEmailFilterKeyword_, 1, 1);
  txtEmailFilterSender_ = TextBox("txtEmailFilterSender", 100, p);
  g->addWidget(Label("Messages S&ender Filter:", p, txtEmailFilterSender_, "lblSenderFilter"), 2, 0);
  g->addWidget(txtEmailFilterSender_, 2, 1);
  chkEmailIncludeHeader_ = Check("chkEmailIncludeHeader", "Include Email &Header Details in Message", p);
  g->addWidget(chkEmailIncludeHeader_, 3, 0, 1, 2);
  txtEmailCheckInterval_ = new NumericBox(3, p);
  txtEmailCheckInterval_->setObjectName("txtEmailCheckInterval");
  updEmailCheckInterval_ = new UpDown(p);
  updEmailCheckInterval_->setObjectName("updEmailCheckInterval");
  updEmailCheckInterval_->setRange(1, 120);
  txtEmailCheckInterval_->bindUpDown(updEmailCheckInterval_);
  // The number is forced into 1 to 120, the same range as the arrows, and padded to three digits:
  // 0 becomes 001 and 500 becomes 120. The arrows are set to the corrected number as well, so that
  // they go on from what the box shows.
  txtEmailCheckInterval_->setCorrection([this](const QString& t) {
    const long long v = std::clamp<long long>(BoxValue(FieldBytes(t)), 1, 120);
    updEmailCheckInterval_->setValue(static_cast<int>(v));
    return FieldText(vb::ZeroPad(v, 3));
  });
  g->addLayout(GapCaptionRow(p, "Check for Unread Messages Every               &Minutes", "lblCheckInterval",
                             txtEmailCheckInterval_),
               4, 0, 1, 2);
  chkEmailDownload_ = Check("chkEmailDownload", "&Force Email Download", p);
  g->addWidget(chkEmailDownload_, 5, 0, 1, 2);
  chkEmailDeleteProcessed_ = Check("chkEmailDeleteProcessed", "Delete Messages After &Processing", p);
  g->addWidget(chkEmailDeleteProcessed_, 6, 0, 1, 2);
  root->addWidget(fraEmailInfo_);

  // The mailbox account, beside the options that use it.
  fraMailbox_ = new QGroupBox("Mailbox", this);
  fraMailbox_->setObjectName("fraMailbox");
  auto* mb = new QGridLayout(fraMailbox_);
  p = fraMailbox_;
  txtMailServer_ = TextBox("txtMailServer", 255, p, true);
  mb->addWidget(Label("Mail Se&rver:", p, txtMailServer_, "lblMailServer"), 0, 0);
  mb->addWidget(txtMailServer_, 0, 1);
  txtMailPort_ = new NumericBox(5, p);
  txtMailPort_->setObjectName("txtMailPort");
  // Zero counts as no port and empties the box, and larger numbers stop at 65535, the highest TCP
  // port: 70000 becomes 65535. No padding is added here, so 0143 becomes 143.
  txtMailPort_->setCorrection([](const QString& t) {
    std::string digits = FieldBytes(t);
    if (digits.empty()) return t;
    const long long v = BoxValue(digits);
    return v == 0 ? QString() : QString::number(std::min<long long>(v, 65535));
  });
  mb->addWidget(Label("P&ort:", p, txtMailPort_, "lblMailPort"), 0, 2);
  mb->addWidget(txtMailPort_, 0, 3);
  cmbMailSecurity_ = new QComboBox(p);
  cmbMailSecurity_->setObjectName("cmbMailSecurity");
  // Loading and reading back both go by the entry's text, not its position, so these texts are
  // also the values exchanged with the settings.
  for (const char* text : kMailSecurityTexts) cmbMailSecurity_->addItem(QString::fromLatin1(text));
  mb->addWidget(Label("Securi&ty:", p, cmbMailSecurity_, "lblMailSecurity"), 1, 0);
  mb->addWidget(cmbMailSecurity_, 1, 1);
  txtMailUser_ = TextBox("txtMailUser", 255, p, true);
  mb->addWidget(Label("&User Name:", p, txtMailUser_, "lblMailUser"), 2, 0);
  mb->addWidget(txtMailUser_, 2, 1);
  // The stored password is never put into the box: a blank box keeps it.
  txtMailPassword_ = TextBox("txtMailPassword", 255, p, true);
  txtMailPassword_->setEchoMode(QLineEdit::Password);
  txtMailPassword_->setPlaceholderText("(unchanged)");
  mb->addWidget(Label("Pass&word:", p, txtMailPassword_, "lblMailPassword"), 2, 2);
  mb->addWidget(txtMailPassword_, 2, 3);
  txtMailFolder_ = TextBox("txtMailFolder", 255, p, true);
  mb->addWidget(Label("Fo&lder:", p, txtMailFolder_, "lblMailFolder"), 3, 0);
  mb->addWidget(txtMailFolder_, 3, 1);
  root->addWidget(fraMailbox_);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(addCommandButton("cmdSave", "&Save", [this] { cmdSave_Click(); }));
  buttons->addWidget(addCommandButton("cmdCancel", "&Cancel", [this] { close(); }, true));
  buttons->addWidget(addCommandButton("cmdHelp", "&Help", [this] { Help(); }));
  root->addLayout(buttons);

  // Connected only now because the handlers use controls from several groups, and filling the list
  // below can already fire the forward type's signal.
  connect(chkEmailActivate_, &QCheckBox::toggled, this, [this] { chkEmailActivate_Click(); });
  connect(chkAppendInfo_, &QCheckBox::toggled, this, [this] { chkAppendInfo_Click(); });
  connect(cmbForwardType_, &QComboBox::currentIndexChanged, this, [this] { cmbForwardType_Click(); });
  FillForwardTypeList(cmbForwardType_);
  LoadEmailSettings();
  // toggled fires only when a state changes, so a box loaded as unchecked would leave its
  // dependent controls enabled. These two calls set the starting state either way.
  chkEmailActivate_Click();
  chkAppendInfo_Click();
  // Taken from the controls after loading, not from the stored settings, so both sides of the
  // comparison have gone through the same conversions. An earlier snapshot would make an untouched
  // dialog look changed.
  shown_ = Form();
  SetUnsavedCheck([this] { return Form() != shown_; });
  installKeyHandling();
}

void ZT_GEN_EmailPaging::LoadEmailSettings() {
  // The orv:: is needed: inside this method the plain name means the method itself, which returns
  // nothing.
  EmailSettingsForm f = orv::LoadEmailSettings();
  chkEmailActivate_->setChecked(f.emailActive);
  const SystemSettings& stored = gSystemSettings;
  // findData gives -1 when the list has no entry for the stored type. The stored number is then
  // selected as an entry of its own, which lets Form() hand it back instead of silently replacing
  // it with a listed type.
  const int type = cmbForwardType_->findData(static_cast<int>(stored.ForwardType));
  if (type >= 0)
    cmbForwardType_->setCurrentIndex(type);
  else
    SelectStoredEntry(cmbForwardType_, static_cast<int>(stored.ForwardType), QString::number(stored.ForwardType));
  txtDeviceNo_->setText(FieldText(f.deviceNo));
  txtEmailFilterKeyword_->setText(FieldText(f.keywordFilter));
  txtEmailFilterSender_->setText(FieldText(f.senderFilter));
  chkEmailIncludeHeader_->setChecked(f.includeHeader);
  txtEmailCheckInterval_->setText(FieldText(f.interval));
  chkEmailDownload_->setChecked(f.download);
  chkEmailDeleteProcessed_->setChecked(f.deleteProcessed);
  txtUserInfo_->setText(FieldText(f.userInfo));
  chkAppendInfo_->setChecked(f.append);
  // The two buttons share a parent and so exclude each other; checking one is enough, and Form()
  // needs to read only the first.
  optAppendTo_[f.appendAtBeginning ? 0 : 1]->setChecked(true);
  // The mailbox account comes from the installation file, which is UTF-8.
  txtMailServer_->setText(QString::fromStdString(f.mailServer));
  txtMailPort_->setText(QString::fromStdString(f.mailPort));
  // A security text that is not in the list gives -1, which becomes 0 and selects the first entry.
  // The baseline is read afterwards and holds that entry too, so this does not count as an edit.
  cmbMailSecurity_->setCurrentIndex(std::max(0, cmbMailSecurity_->findText(QString::fromStdString(f.mailSecurity))));
  txtMailUser_->setText(QString::fromStdString(f.mailUser));
  txtMailPassword_->clear();
  txtMailFolder_->setText(QString::fromStdString(f.mailFolder));
}

// Serves both as the baseline and as the data to save, so a control left out here is neither
// noticed as changed nor saved. Disabled controls are read like the others. Server and folder are
// trimmed, so blanks typed around them are no change; user name and password are taken exactly as
// typed.
EmailSettingsForm ZT_GEN_EmailPaging::Form() const {
  EmailSettingsForm f;
  f.emailActive = chkEmailActivate_->isChecked();
  f.forwardType = FieldBytes(cmbForwardType_->currentText());
  f.deviceNo = FieldBytes(txtDeviceNo_->text());
  f.keywordFilter = FieldBytes(txtEmailFilterKeyword_->text());
  f.senderFilter = FieldBytes(txtEmailFilterSender_->text());
  f.includeHeader = chkEmailIncludeHeader_->isChecked();
  f.interval = FieldBytes(txtEmailCheckInterval_->text());
  f.download = chkEmailDownload_->isChecked();
  f.deleteProcessed = chkEmailDeleteProcessed_->isChecked();
  f.userInfo = FieldBytes(txtUserInfo_->text());
  f.append = chkAppendInfo_->isChecked();
  f.appendAtBeginning = optAppendTo_[0]->isChecked();
  f.mailServer = txtMailServer_->text().trimmed().toStdString();
  f.mailPort = txtMailPort_->text().toStdString();
  f.mailSecurity = cmbMailSecurity_->currentText().toStdString();
  f.mailUser = txtMailUser_->text().toStdString();
  f.mailPassword = txtMailPassword_->text().toStdString();
  f.mailFolder = txtMailFolder_->text().trimmed().toStdString();
  // Filled only while the selected entry is a held stored one; otherwise the field keeps its
  // default. The number came from the stored ForwardType.
  if (auto held = HeldStoredEntry(cmbForwardType_)) f.storedForwardType = static_cast<uint8_t>(held->toInt());
  return f;
}

void ZT_GEN_EmailPaging::chkEmailActivate_Click() {
  const bool on = chkEmailActivate_->isChecked();
  // The loop enables the device number along with the rest, whatever the forward type, so
  // cmbForwardType_Click has to run last to settle that box again. The mailbox group needs no
  // loop, as Qt disables children together with their parent.
  for (QWidget* w : fraEmailInfo_->findChildren<QWidget*>()) w->setEnabled(on);
  fraEmailInfo_->setEnabled(on);
  fraMailbox_->setEnabled(on);
  cmbForwardType_Click();
}

void ZT_GEN_EmailPaging::cmbForwardType_Click() {
  // Needs both forwarding switched on and an entry whose data is 1. An entry without data reads as
  // 0 and leaves the box disabled; its text is kept.
  txtDeviceNo_->setEnabled(chkEmailActivate_->isChecked() && cmbForwardType_->currentData().toInt() == 1);
}

void ZT_GEN_EmailPaging::chkAppendInfo_Click() {
  // Only the enabling changes; the chosen position stays checked and is back in use when the box
  // is ticked again.
  for (QRadioButton* o : optAppendTo_) o->setEnabled(chkAppendInfo_->isChecked());
}

void ZT_GEN_EmailPaging::cmdSave_Click() {
  // The boxes' corrections run as if the focus had left them; a box the
  // user has not edited keeps what it shows (a stored value past its range).
  if (!RunPendingLeaveRules(this)) return;
  // Read after the corrections, so the check and the write see the corrected numbers, not what was
  // typed.
  EmailSettingsForm f = Form();
  EmailSaveCheck check = CheckEmailSettings(f);
  // Nothing is shown for this outcome, unlike the two below; the focus just goes back to the
  // device number.
  if (check.kind == EmailSaveCheck::Told) {
    SetControlFocus(txtDeviceNo_);
    return;
  }
  if (check.kind == EmailSaveCheck::Refused) {
    ShowMessage(check.message, 0, 0, kIconExclamation);
    SetControlFocus(txtDeviceNo_);
    return;
  }
  // Only an explicit Yes goes on to the write. No is passed as the default, and any other answer
  // returns to the device number with nothing written.
  if (check.kind == EmailSaveCheck::Question && ShowMessage(check.message, 4, kMsgNo, kIconQuestion) != kMsgYes) {
    SetControlFocus(txtDeviceNo_);
    return;
  }
  // A failed write was reported; the window stays open for another try.
  if (SaveEmailSettings(f, shown_)) close();
}

}  // namespace orv

#include "moc_email_paging_form.cpp"
