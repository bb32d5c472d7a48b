#include "directory/ui/directory_commands.h"

#include <QPointer>
#include <QTableView>

#include "console/menus.h"
#include "console/ui/main_form.h"
#include "core/ui/form_helpers.h"
#include "directory/ui/batch_programmer_window.h"
#include "directory/ui/conversion_window.h"
#include "directory/ui/device_editor_window.h"

namespace orv {

void RegisterDirectoryWindows(ZT_MainForm* mainForm) {
  QPointer<ZT_MainForm> form(mainForm);
  // Add and Edit of the device list open the device editor; once it has
  // closed, the list has the focus again.
  auto focusList = [form] {
    if (form) SetControlFocus(form->deviceList());
  };
  RegisterCommand(Command::AddDevice, [form, focusList] {
    if (form) OpenOwnedWindow(new ZT_GEN_UserAdd(form, kDeviceEditorAdd), form, focusList);
  });
  RegisterCommand(Command::EditDevice, [form, focusList] {
    if (form) OpenOwnedWindow(new ZT_GEN_UserAdd(form, kDeviceEditorEdit), form, focusList);
  });
  // Registered although the menu keeps the item hidden.
  RegisterCommand(Command::PagerDatabaseConversion, [form] {
    if (!form) return;
    OpenOwnedWindow(new ZT_GEN_DBConversion(form, [form] {
                      if (form) form->GetUsers();
                    }),
                    form);
  });
  RegisterCommand(Command::DeviceDatabaseProgrammer, [form] {
    if (form) OpenOwnedWindow(new ZT_GEN_DBProgrammer(form, [form] {
                                if (form) form->GetUsers();
                              }),
                              form);
  });
}

}  // namespace orv
