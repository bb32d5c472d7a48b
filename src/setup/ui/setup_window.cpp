/*
 * Builds the dialog frame with its tool bar and routes the keys: Enter moves the focus, Esc runs
 * the stored escape command, F1 the help command. A derived window places the tool bar, adds its
 * buttons and controls, and calls InstallKeyPreview last, because the filter goes onto the
 * children that exist at that moment.
 */
#include "setup/ui/setup_window.h"

#include <QAction>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QShortcut>
#include <QStyle>
#include <QToolBar>
#include <QWidget>

namespace orv {

SetupWindow::SetupWindow(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {
  tlbMenu_ = new QToolBar(this);
  tlbMenu_->setObjectName("tlbMenu");
  tlbMenu_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
}

QAction* SetupWindow::AddToolButton(const char* key, const char* caption, const char* toolTip, int standardIcon,
                                    std::function<void()> run) {
  // The action's own text keeps the "&"; what the tool button shows is the icon text set below.
  QAction* a = tlbMenu_->addAction(style()->standardIcon(static_cast<QStyle::StandardPixmap>(standardIcon)),
                                   QString::fromLatin1(caption));
  a->setObjectName(QString::fromLatin1(key));
  a->setToolTip(QString::fromLatin1(toolTip));
  // The shown text leaves out the "&": the command button beside it owns
  // the access key, and a second owner would make Alt only move the focus.
  QString shown = QString::fromLatin1(caption);
  shown.remove(QLatin1Char('&'));
  a->setIconText(shown);
  connect(a, &QAction::triggered, this, [run = std::move(run)] { run(); });
  return a;
}

QAction* SetupWindow::toolAction(const QString& key) const {
  for (QAction* a : tlbMenu_->actions())
    if (a->objectName() == key) return a;
  return nullptr;
}

void SetupWindow::SetHelpCommand(std::function<void()> run) {
  auto* f1 = new QShortcut(QKeySequence(Qt::Key_F1), this);
  f1->setContext(Qt::WindowShortcut);
  connect(f1, &QShortcut::activated, this, [run = std::move(run)] { run(); });
}

void SetupWindow::InstallKeyPreview() {
  installEventFilter(this);
  for (QWidget* w : findChildren<QWidget*>()) w->installEventFilter(this);
}

bool SetupWindow::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    // The keypad's Enter carries KeypadModifier, so that one is masked out; Shift+Enter and the
    // like pass through. Returning true swallows the key, so it cannot press a default button.
    if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
      focusNextChild();
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

// QDialog's own handler would call reject() and so run the escape command, which may itself call
// close().
void SetupWindow::closeEvent(QCloseEvent* event) { event->accept(); }

void SetupWindow::reject() {
  if (escape_) escape_();
  else QDialog::reject();
}

}  // namespace orv
