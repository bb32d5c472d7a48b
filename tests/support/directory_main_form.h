// The main window as the administrator finds it after logging in, with the
// device directory's windows registered: the start of the tests that open
// the device editor or the batch programmer through its commands.
#pragma once

#include <memory>

#include "console/ui/main_form.h"
#include "core/globals.h"
#include "directory/ui/directory_commands.h"

namespace orv::test {

inline std::unique_ptr<ZT_MainForm> LoadedDirectoryMainForm() {
  auto form = std::make_unique<ZT_MainForm>();
  form->setEndProgram([] {});
  RegisterDirectoryWindows(form.get());
  gAdminLoggedIn = true;
  form->Load();
  form->SetAdminOptions();
  return form;
}

}  // namespace orv::test
