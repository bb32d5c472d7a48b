/*
 * Ties the runtime, the main window and the start procedure together. The constructor publishes
 * the runtime and installs providers through which core code learns the screen size and the open
 * windows; Start fills the start-up hooks and only then calls Main, which works with them and with
 * the lock member.
 */
#include "app/program.h"

#include <QApplication>
#include <QScreen>
#include <cstdio>

#include "app/program_windows.h"
#include "console/ui/main_form.h"
#include "core/globals.h"
#include "core/log.h"
#include "core/settings.h"
#include "core/ui/form_helpers.h"
#include "core/startup.h"
#include "queue/readers.h"

namespace orv {

Program::Program(bool echo) : echo_(echo) {
  rt_.setEchoMessages(echo);
  setRuntime(&rt_);
  SetScreenSizeProvider([] {
    // Without a primary screen the default size of ScreenTwips is returned.
    ScreenTwips s;
    if (QScreen* screen = QApplication::primaryScreen()) {
      s.width = PixelsToTwips(screen->geometry().width());
      s.height = PixelsToTwips(screen->geometry().height());
    }
    return s;
  });
  SetLogContextProvider([] {
    LogContext ctx;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->isVisible() && !w->objectName().isEmpty()) ctx.openForms.push_back(w->objectName().toStdString());
    if (QWidget* f = QApplication::focusWidget()) ctx.activeControl = f->objectName().toStdString();
    return ctx;
  });
}

Program::~Program() {
  // The window goes first, while the runtime can still be reached. If Qt has already deleted it,
  // the QPointer is null and the delete does nothing.
  delete mainForm_.data();
  // Nothing may reach the runtime of a program that is gone.
  setRuntime(nullptr);
}

StartResult Program::Start() {
  startupHooks().initialiseState = [] { gLastMessageTime = runtime().now(); };
  startupHooks().loadMainForm = [this] {
    mainForm_ = new ZT_MainForm;
    mainForm_->setEcho(echo_);
    // endProgram is read here, during the start, so it has to be set before Start is called.
    if (endProgram) mainForm_->setEndProgram(endProgram);
    RegisterProgramWindows(mainForm_);
    mainForm_->Load();
  };
  if (echo_) {
    startupHooks().refused = [](const std::string& holder) {
      std::fprintf(stderr, "%s: the program folder %s is in use by %s, which holds its lock file %s; stop it first\n",
                   gAppName.c_str(), gProgramFolder.c_str(), holder.c_str(),
                   (gProgramFolder + "/" + InstanceLockFile()).c_str());
    };
  }
  return Main(lock_);
}

}  // namespace orv
