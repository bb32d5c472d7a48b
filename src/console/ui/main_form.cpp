#include "console/ui/main_form.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QScreen>
#include <QShortcut>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <cmath>
#include <cstdio>

#include "core/globals.h"
#include "core/message.h"
#include "core/settings.h"
#include "core/ui/about.h"
#include "core/ui/form_helpers.h"
#include "core/ui/help.h"
#include "core/ui/loading_message.h"
#include "protocols/serial_ports.h"
#include "records/loaders.h"

namespace orv {

ZT_MainForm::ZT_MainForm(QWidget* parent) : QMainWindow(parent) {
  setObjectName("ZT_MainForm");
  setCentralWidget(new QWidget(this));
  statusBar()->setObjectName("sbStatus");
  resize(TwipsToPixels(11000), TwipsToPixels(7500));

  LifecycleHooks& h = lifecycle_.hooks;
  h.placeWindow = [this] { PlaceWindow(); };
  h.showWaitWindow = [this](const std::string& text) { ShowLoadMessage(QString::fromStdString(text), this); };
  h.closeWaitWindow = [] { UnloadLoadMessage(); };
  h.setupMenusAndTray = [this] { SetupTray(); };
  h.showWindow = [this](const std::string& title) {
    SetTitle(QString::fromLatin1(title.data(), static_cast<qsizetype>(title.size())));
    show();
  };
  h.showHourglass = [] { ShowHourglass(); };
  h.restorePointer = [] { ResetMousePointer(); };
  h.windowPosition = [this] { return std::pair<int, int>{PixelsToTwips(x()), PixelsToTwips(y())}; };
  h.removeTrayIcon = [this] {
    if (trayIcon_) trayIcon_->hide();
  };
  h.unloadWindows = [this] {
    QWidgetList windows = QApplication::topLevelWidgets();
    for (auto it = windows.rbegin(); it != windows.rend(); ++it)
      if (*it != this && (*it)->isVisible()) (*it)->close();
  };
  h.endProgram = [] { QCoreApplication::exit(0); };

  auto* help = new QShortcut(QKeySequence(Qt::Key_F1), this);
  connect(help, &QShortcut::activated, this, [] { ShowHelpTopic(kMainFormHelpTopic); });

  RecordLoaderHooks& loaders = recordLoaderHooks();
  loaders.showHourglass = [] { ShowHourglass(); };
  loaders.resetMousePointer = [] { ResetMousePointer(); };
  loaders.closeLoadingMessage = [] { UnloadLoadMessage(); };

  SetMasterEncoderProvider([]() -> std::optional<MasterEncoderInfo> {
    const PortState* port = MasterEncoderPort();
    if (!port) return std::nullopt;
    return MasterEncoderInfo{port->EncoderModel, port->EncoderVersion, port->EncoderSerialNo};
  });
}

ZT_MainForm::~ZT_MainForm() = default;

void ZT_MainForm::Load() { lifecycle_.Load(); }

void ZT_MainForm::SetTitle(const QString& title) {
  setWindowTitle(title);
  if (trayIcon_) trayIcon_->setToolTip(title.left(63));
  if (echoTitle_) {
    std::fprintf(stderr, "Main window: %s\n", title.toLocal8Bit().constData());
    std::fflush(stderr);
  }
}

void ZT_MainForm::PlaceWindow() {
  QScreen* screen = QApplication::primaryScreen();
  int screenW = screen ? PixelsToTwips(screen->geometry().width()) : 15360;
  int screenH = screen ? PixelsToTwips(screen->geometry().height()) : 11520;
  int x = gSystemSettings.LastX;
  int y = gSystemSettings.LastY;
  if (x < 0 || x > screenW) x = 100;
  if (y < 0 || y > screenH) y = 200;
  move(TwipsToPixels(x), TwipsToPixels(y));
}

void ZT_MainForm::SetupTray() {
  // Adding the icon again leaves the one icon as it is.
  if (trayIcon_ || !QSystemTrayIcon::isSystemTrayAvailable()) return;
  trayIcon_ = new QSystemTrayIcon(windowIcon().isNull() ? QApplication::windowIcon() : windowIcon(), this);
  trayMenu_ = new QMenu(this);
  trayMenu_->setObjectName("mnuPopup");
  QAction* showAction = trayMenu_->addAction("&Show", this, [this] { show(); });
  QAction* hideAction = trayMenu_->addAction("&Hide", this, [this] { hide(); });
  trayMenu_->addSeparator();
  QAction* exitAction = trayMenu_->addAction("E&xit", this, [this] { lifecycle_.ExitApplication(false); });
  connect(trayMenu_, &QMenu::aboutToShow, this, [=, this] {
    bool enabled = isEnabled();
    for (QAction* a : {showAction, hideAction, exitAction}) a->setEnabled(enabled);
    showAction->setVisible(!isVisible());
    hideAction->setVisible(isVisible());
  });
  trayIcon_->setContextMenu(trayMenu_);
  connect(trayIcon_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason r) {
    if (r == QSystemTrayIcon::DoubleClick) show();
  });
  trayIcon_->setToolTip(windowTitle().left(63));
  trayIcon_->show();
}

void ZT_MainForm::closeEvent(QCloseEvent* event) {
  // The program's own unloading and the end of the desktop session pass; the
  // user's close only hides the window.
  if (lifecycle_.exiting() || qApp->isSavingSession()) {
    event->accept();
    return;
  }
  event->ignore();
  if (ShowMessage(CloseQuestionText(), 4, kMsgYes, kIconQuestion) == kMsgYes) hide();
}

void ZT_MainForm::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    focusNextChild();
    return;
  }
  QMainWindow::keyPressEvent(event);
}

}  // namespace orv
