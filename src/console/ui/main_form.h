// ZT_MainForm: the server's one permanent window. Loading it starts the
// server (see ServerLifecycle); closing it only hides it in the notification
// area; the server ends through ExitApplication.
#pragma once

#include <QMainWindow>
#include <QPointer>

#include "console/lifecycle.h"

class QSystemTrayIcon;
class QMenu;

namespace orv {

constexpr int kMainFormHelpTopic = 1;

class ZT_MainForm : public QMainWindow {
  Q_OBJECT

 public:
  explicit ZT_MainForm(QWidget* parent = nullptr);
  ~ZT_MainForm() override;

  // The load sequence; returns when the window is ready.
  void Load();
  ServerLifecycle& lifecycle() { return lifecycle_; }
  bool StartDevices(bool initDevices) { return lifecycle_.StartDevices(initDevices); }
  bool ExitApplication(bool forced) { return lifecycle_.ExitApplication(forced); }

  // Reports every change of the title on standard error (machines without a
  // screen).
  void setEchoTitle(bool on) { echoTitle_ = on; }
  // Ends the process; the default leaves the event loop.
  void setEndProgram(std::function<void()> end) { lifecycle_.hooks.endProgram = std::move(end); }

 protected:
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void PlaceWindow();
  void SetupTray();
  void SetTitle(const QString& title);

  ServerLifecycle lifecycle_;
  QSystemTrayIcon* trayIcon_ = nullptr;
  QMenu* trayMenu_ = nullptr;
  bool echoTitle_ = false;
};

}  // namespace orv
