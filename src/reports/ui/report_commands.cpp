#include <QPointer>

#include <memory>
#include <string>

#include "console/menus.h"
#include "console/status_line.h"
#include "core/globals.h"
#include "core/ui/background_work.h"
#include "core/ui/form_helpers.h"
#include "reports/monthly_archives.h"
#include "reports/ui/report_window.h"

namespace orv {

namespace {

// Rebuild Reports Archive: the run goes beside the main window, with its
// progress and Cancel; this process's turn is taken here and goes with the
// work's thread, however it ends.
void RebuildReportsArchive(QWidget* mainWindow) {
  auto turn = std::make_shared<MonthlyArchivesTurn>(ClaimMonthlyArchives());
  if (!*turn) return;
  ReportStatus("Updating monthly archives ...");
  BackgroundWork work;
  work.caption = "Rebuild Reports Archive";
  work.first = "Updating monthly archives ...";
  const std::string dataFolder = gDatabasePath;
  const std::string month = CurrentArchiveMonth();
  work.work = [turn, dataFolder, month](WorkProgress& progress) -> std::function<void()> {
    const MonthlyArchivesTurn held = std::move(*turn);
    ConsolidateMonthlyArchivesBeside(held, dataFolder, month, [&progress] { progress.Check(); });
    return [] { ReportStatus(kUsualStatusText); };
  };
  work.failed = [](std::exception_ptr) { ReportStatus(kUsualStatusText); };
  work.cancelled = [] { ReportStatus(kUsualStatusText); };
  RunBesideWindow(mainWindow, std::move(work));
}

}  // namespace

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
  RegisterCommand(Command::RebuildReportsArchive, [form] {
    if (form) RebuildReportsArchive(form);
  });
}

}  // namespace orv
