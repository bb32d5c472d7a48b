// The windows that every subsystem registers with the main window, in one
// call: the program's start and the tests that walk through every window use
// the same list.
#pragma once

namespace orv {

class ZT_MainForm;

void RegisterProgramWindows(ZT_MainForm* mainForm);

}  // namespace orv
