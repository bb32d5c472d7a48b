// The program's start on its program folder, as orvanta-server runs it: the
// runtime over Qt, the main window with every window of the menus registered,
// and the start procedure. The journey tests start the program through this
// same object.
#pragma once

#include <QPointer>
#include <functional>

#include "core/startup.h"
#include "core/ui/qt_runtime.h"

namespace orv {

class ZT_MainForm;

class Program {
 public:
  // echo: a machine without a screen; messages and titles go to standard
  // error as well, and an Ok-only notice counts as read.
  explicit Program(bool echo);
  ~Program();
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  // The start procedure on gProgramFolder; the main window is loaded when it
  // returns Started.
  StartResult Start();
  ZT_MainForm* mainForm() const { return mainForm_; }
  QtRuntime& qtRuntime() { return rt_; }
  // How the program ends (default: the event loop is left).
  std::function<void()> endProgram;

 private:
  QtRuntime rt_;
  InstanceLock lock_;
  QPointer<ZT_MainForm> mainForm_;
  bool echo_;
};

}  // namespace orv
