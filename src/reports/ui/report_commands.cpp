#include <QPointer>

#include "console/menus.h"
#include "core/ui/form_helpers.h"
#include "reports/monthly_archives.h"
#include "reports/ui/report_window.h"

namespace orv {

void RegisterReportWindows(QWidget* mainWindow) {
  RegisterReportCommands();
  QPointer<QWidget> form(mainWindow);
  const auto reg = [form](Command c, ReportWindow* (*make)(QWidget*)) {
    RegisterCommand(c, [form, make] {
      if (form) OpenOwnedWindow(make(form), form);
    });
  };
  reg(Command::ActivityReport, NewActivityReport);
  reg(Command::StatisticsReport, NewStatisticsReport);
  reg(Command::FailedMessagesReport, NewFailedMessagesReport);
  reg(Command::SupervisionReport, NewSupervisionReport);
  reg(Command::DeviceDatabaseReport, NewPagerDBReport);
  reg(Command::AlarmDatabaseReport, NewAlarmDBReport);
  reg(Command::WirelessDatabaseReport, NewWirelessDBReport);
}

}  // namespace orv
