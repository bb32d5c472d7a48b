// Setup > Email Forwarding & User Information: inbound e-mail paging and the
// user information text that operator messages can carry.
#pragma once

#include "core/ui/setup_widgets.h"
#include "setup/email_settings.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QRadioButton;

namespace orv {

constexpr int kEmailPagingHelpTopic = 106110;

class ZT_GEN_EmailPaging : public SetupWindow {
  Q_OBJECT

 public:
  explicit ZT_GEN_EmailPaging(QWidget* owner);
  void LoadEmailSettings();
  // The checks, the questions and the save; the window closes unless a
  // check keeps it open.
  void cmdSave_Click();
  // What the controls hold, as the settings take it.
  EmailSettingsForm Form() const;

 private:
  void chkEmailActivate_Click();
  void chkAppendInfo_Click();
  void cmbForwardType_Click();
  // The settings as the window showed them right after loading, the
  // baseline of Save.
  EmailSettingsForm shown_;

  QLineEdit* txtUserInfo_;
  QCheckBox* chkAppendInfo_;
  QRadioButton* optAppendTo_[2];
  QCheckBox* chkEmailActivate_;
  QGroupBox* fraEmailInfo_;
  QComboBox* cmbForwardType_;
  NumericBox* txtDeviceNo_;
  QLineEdit* txtEmailFilterKeyword_;
  QLineEdit* txtEmailFilterSender_;
  QCheckBox* chkEmailIncludeHeader_;
  NumericBox* txtEmailCheckInterval_;
  UpDown* updEmailCheckInterval_;
  QCheckBox* chkEmailDownload_;
  QCheckBox* chkEmailDeleteProcessed_;
  // The mailbox that the checks read.
  QGroupBox* fraMailbox_;
  QLineEdit* txtMailServer_;
  NumericBox* txtMailPort_;
  QComboBox* cmbMailSecurity_;
  QLineEdit* txtMailUser_;
  QLineEdit* txtMailPassword_;
  QLineEdit* txtMailFolder_;
};

}  // namespace orv
