// ZT_SYS_Message: the system's one message dialog, shown modally. Its modal
// loop keeps every timer running; a second message asked for meanwhile is
// refused with -1.
#pragma once

#include <QDialog>

#include "core/runtime.h"

class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTimer;

namespace orv {

class ZT_SYS_Message : public QDialog {
  Q_OBJECT

 public:
  explicit ZT_SYS_Message(QWidget* owner = nullptr);
  ~ZT_SYS_Message() override;

  // Lays the window out for the request (buttons, icon, option box, details,
  // time-out) without showing it.
  void Setup(const MessageRequest& request);
  // Shows the window modally and returns the answer (1, 2, 3, 6 or 7).
  int ShowMe();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void changeEvent(QEvent* event) override;
  void reject() override;  // only the buttons and the time-out close the window

 private:
  void Answer(int result);
  void TimeOut();
  void FocusDefaultButton();
  bool OwnsWidget(QObject* o) const;

  QLabel* lblMessageText_;
  QLabel* pic_[4];
  QCheckBox* chkOption_;
  QPlainTextEdit* txtDetails_;
  QPushButton* cmdOk_;
  QPushButton* cmdCancel_;
  QPushButton* cmdYes_;
  QPushButton* cmdNo_;
  QPushButton* escapeButton_ = nullptr;
  QTimer* tmrTimeOut_;
  int result_ = 0;
  // The default button takes the focus at the next activation (the first
  // since the message was shown).
  bool defaultOnActivation_ = false;
};

// The whole of ShowMessage on the screen: -1 at once while a message is open.
int ShowMessageDialog(const MessageRequest& request);
bool MessageDialogOpen();

}  // namespace orv
