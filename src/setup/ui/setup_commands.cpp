/*
 * Ties menu commands of the main window to the setup windows they open, and wraps the main
 * window's own abilities in callbacks for the configuration window. The main window is held
 * through a QPointer, which turns null when that window is destroyed, so a callback or command
 * that outlives it does nothing.
 */
#include "setup/ui/setup_commands.h"

#include <QPointer>

#include "console/menus.h"
#include "console/ui/main_form.h"
#include "setup/configuration.h"
#include "setup/ui/configure_form.h"
#include "setup/ui/email_paging_form.h"
#include "setup/ui/line_forms.h"

namespace orv {

ConfigureContext MainFormConfigureContext(ZT_MainForm* mainForm) {
  QPointer<ZT_MainForm> form(mainForm);
  ConfigureContext ctx;
  ctx.startDevices = [form](bool init) { return form ? form->StartDevices(init) : false; };
  ctx.setTitle = [form](const std::string& title) {
    // The title hook may be unset, so it is tested as well as the window.
    if (form && form->lifecycle().hooks.setTitle) form->lifecycle().hooks.setTitle(title);
  };
  ctx.exitApplication = [form] {
    if (form) form->ExitApplication(true);
  };
  ctx.setupMenus = [form] {
    if (form) form->lifecycle().SetupMenusAndTray();
  };
  return ctx;
}

void RegisterSetupWindows(ZT_MainForm* mainForm) {
  QPointer<ZT_MainForm> form(mainForm);
  RegisterCommand(Command::Configure, [form] {
    if (!form) return;
    // The context is built afresh at each opening and handed over with the window.
    OpenOwnedWindow(new ZT_GEN_Configure(form, MainFormConfigureContext(form)), form);
  });
  RegisterCommand(Command::LineSettings, [form] {
    if (form) OpenOwnedWindow(new ZT_GEN_SetupPABX(form), form);
  });
  RegisterCommand(Command::EmailForwarding, [form] {
    if (form) OpenOwnedWindow(new ZT_GEN_EmailPaging(form), form);
  });
  // Registered although the menu keeps the item hidden.
  RegisterCommand(Command::MeetMeLineSettings, [form] {
    if (form) OpenOwnedWindow(new ZT_GEN_SetupLine(form), form);
  });
}

}  // namespace orv
