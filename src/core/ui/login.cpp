/*
 * Asks for the administrator password in a modal window and records the outcome in gAdminLoggedIn.
 * The tool bar, the Alt shortcuts and Enter in the password box all lead to the same Ok, which
 * passes the typed text to check_ and either closes the window or asks again. RunAdminLogin runs
 * the window and reads the shared flag afterwards.
 */
#include "core/ui/login.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QShortcut>
#include <QStyle>
#include <QToolBar>
#include <QVBoxLayout>

#include "core/ui/command_icons.h"
#include "core/globals.h"
#include "core/message.h"
#include "core/registry.h"
#include "core/ui/box_text.h"
#include "core/ui/form_helpers.h"
#include "core/ui/help.h"

namespace orv {

ZT_SYS_Login::ZT_SYS_Login(QWidget* owner, std::function<bool(const std::string&)> check)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), check_(std::move(check)) {
  // An empty function would throw when Ok calls it, so check_ is filled here and needs no test
  // later.
  if (!check_) check_ = [](const std::string& typed) { return CheckAdminPassword(typed); };
  setObjectName("ZT_SYS_Login");
  setWindowTitle(QString::fromStdString(gProductName) + " -  Admin Login");
  setFixedSize(TwipsToPixels(3915), TwipsToPixels(1620 - 450));

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  tlbMenu_ = new QToolBar(this);
  tlbMenu_->setObjectName("tlbMenu");
  tlbMenu_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  // The action is returned so that a caller can add to it, as Help does with its tooltip.
  auto addButton = [this](const char* key, const char* text, const char* image, auto slot) {
    QAction* a = tlbMenu_->addAction(CommandIcon(QLatin1String(image)), QString::fromLatin1(text));
    a->setObjectName(key);
    connect(a, &QAction::triggered, this, slot);
    return a;
  };
  addButton("cmdOk", "  &Ok  ", "Ok", &ZT_SYS_Login::Ok);
  addButton("cmdCancel", "&Cancel", "Cancel", &ZT_SYS_Login::Cancel);
  addButton("cmdHelp", "&Help   ", "Help", &ZT_SYS_Login::Help)
      ->setToolTip("Help and Instructions ");
  layout->addWidget(tlbMenu_);

  auto* row = new QWidget(this);
  row->setObjectName("pb_main");
  auto* rowLayout = new QHBoxLayout(row);
  auto* label = new QLabel("Password:", row);
  QFont bold = label->font();
  bold.setBold(true);
  label->setFont(bold);
  txtPassword_ = new QLineEdit(row);
  txtPassword_->setObjectName("txtPassword");
  txtPassword_->setEchoMode(QLineEdit::Password);
  txtPassword_->setMaxLength(10);
  // Compared on exactly what was typed: a character the stored form cannot
  // hold is refused, never turned into another.
  HoldFieldText(txtPassword_);
  rowLayout->addWidget(label);
  rowLayout->addWidget(txtPassword_);
  layout->addWidget(row);

  // Alt+letter answers each command button, as its underlined letter shows.
  for (auto [seq, slot] : {std::pair{"Alt+O", &ZT_SYS_Login::Ok}, std::pair{"Alt+C", &ZT_SYS_Login::Cancel},
                           std::pair{"Alt+H", &ZT_SYS_Login::Help}}) {
    auto* sc = new QShortcut(QKeySequence(QString::fromLatin1(seq)), this);
    connect(sc, &QShortcut::activated, this, slot);
  }
  auto* f1 = new QShortcut(QKeySequence(Qt::Key_F1), this);
  connect(f1, &QShortcut::activated, this, &ZT_SYS_Login::Help);

  // The window sees the keys first: Enter moves on like Tab, and Enter in the
  // password box logs in.
  txtPassword_->installEventFilter(this);
  installEventFilter(this);
  txtPassword_->setFocus();
  // As large as the tool bar and the password row need, at the least.
  setFixedSize(QSize(TwipsToPixels(3915), TwipsToPixels(1620 - 450)).expandedTo(layout->totalSizeHint()));
}

bool ZT_SYS_Login::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
      if (watched == txtPassword_) Ok();
      else focusNextChild();
      // The key stops here; passed on, Enter would also reach QDialog's own handling of it.
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

void ZT_SYS_Login::Ok() {
  // Cleared before the check, so a wrong password also ends an earlier login.
  gAdminLoggedIn = false;
  if (check_(FieldBytes(txtPassword_->text()))) {
    // The window's exec() returns only after this slot ends, so RunAdminLogin sees the flag set
    // below; a slot connected directly to accepted() would still see false.
    accept();
    gAdminLoggedIn = true;
    return;
  }
  // The window stays open after a refusal, with the box emptied and focused for another try.
  ShowMessage("Invalid password. Please enter password.", 0, 1, kIconCritical);
  SetControlFocus(txtPassword_);
  txtPassword_->clear();
}

// Leaves gAdminLoggedIn as it was.
void ZT_SYS_Login::Cancel() { reject(); }

void ZT_SYS_Login::Help() { ShowHelpTopic(kLoginHelpTopic); }

bool RunAdminLogin(QWidget* owner) {
  ZT_SYS_Login login(owner);
  login.exec();
  // The flag is returned, not exec()'s result: someone already logged in who cancels still gets
  // true.
  return gAdminLoggedIn;
}

}  // namespace orv

#include "moc_login.cpp"
