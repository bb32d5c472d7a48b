// The frame the serial port windows share: a fixed dialog with a tool bar
// that repeats its command buttons (without registering their access keys a
// second time), Enter moving on like Tab, Esc running the Close or Cancel
// command and F1 the help.
#pragma once

#include <QDialog>
#include <QString>
#include <functional>

class QAction;
class QCloseEvent;
class QPushButton;
class QToolBar;

namespace orv {

class SetupWindow : public QDialog {
  Q_OBJECT

 public:
  explicit SetupWindow(QWidget* owner);

  QToolBar* toolBar() const { return tlbMenu_; }
  // The tool bar's button of that key ("cmdClose", "cmdSave", ...).
  QAction* toolAction(const QString& key) const;

 protected:
  // A tool bar button: its caption as given (shown without the access-key
  // mark, which only the command button registers), key and tool tip.
  QAction* AddToolButton(const char* key, const char* caption, const char* toolTip, int standardIcon,
                         std::function<void()> run);
  // The command that Esc runs, and the one F1 runs.
  void SetEscapeCommand(std::function<void()> run) { escape_ = std::move(run); }
  void SetHelpCommand(std::function<void()> run);
  // Sees every key of the window's controls first (installed on them once
  // they are built).
  void InstallKeyPreview();
  bool eventFilter(QObject* watched, QEvent* event) override;
  // Esc: the Close or Cancel command.
  void reject() override;
  // The title bar's close unloads the window as Close and Cancel do.
  void closeEvent(QCloseEvent* event) override;

 private:
  QToolBar* tlbMenu_;
  std::function<void()> escape_;
};

}  // namespace orv
