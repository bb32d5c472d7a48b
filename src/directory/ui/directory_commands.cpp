#include "directory/ui/directory_commands.h"

#include <QPointer>

#include "console/menus.h"
#include "console/ui/main_form.h"
#include "directory/ui/conversion_window.h"

namespace orv {

void RegisterDirectoryWindows(ZT_MainForm* mainForm) {
  QPointer<ZT_MainForm> form(mainForm);
  // Registered although the menu keeps the item hidden.
  RegisterCommand(Command::PagerDatabaseConversion, [form] {
    if (!form) return;
    OpenOwnedWindow(new ZT_GEN_DBConversion(form, [form] {
                      if (form) form->GetUsers();
                    }),
                    form);
  });
}

}  // namespace orv
