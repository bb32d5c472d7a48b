// ZT_SYS_Login: asks for the administrator password and sets gAdminLoggedIn.
#pragma once

#include <QDialog>
#include <functional>
#include <string>

class QLineEdit;
class QToolBar;

namespace orv {

// Help topic of the window in the help page.
constexpr int kLoginHelpTopic = 1170;

class ZT_SYS_Login : public QDialog {
  Q_OBJECT

 public:
  // check tells whether a typed text is the administrator password (the
  // stored hash's check unless given).
  explicit ZT_SYS_Login(QWidget* owner = nullptr, std::function<bool(const std::string&)> check = {});
  QLineEdit* passwordBox() const { return txtPassword_; }

  void Ok();
  void Cancel();
  void Help();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  std::function<bool(const std::string&)> check_;
  QLineEdit* txtPassword_;
  QToolBar* tlbMenu_;
};

// Opens the login modally; returns gAdminLoggedIn afterwards.
bool RunAdminLogin(QWidget* owner);

}  // namespace orv
