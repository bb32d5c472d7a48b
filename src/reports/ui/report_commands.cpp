#include <QPointer>

#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "console/menus.h"
#include "console/status_line.h"
#include "core/globals.h"
#include "core/log.h"
#include "core/message.h"
#include "core/ui/background_work.h"
#include "core/ui/form_helpers.h"
#include "core/ui/help.h"
#include "core/vb.h"
#include "reports/monthly_archives.h"
#include "reports/ui/report_window.h"

namespace orv {

namespace {

// The help topic of the reports, which tells of the rebuild too.
constexpr int kReportsHelpTopic = 106000;

std::string Count(long long n) { return vb::FormatNumber(static_cast<double>(n), "#,##0"); }

// Rebuild Reports Archive: the run goes beside the main window, with its
// progress (files done of all) and Cancel, in the archive's turn, which it
// waits for (and says so) while another run or report holds it. Cancel
// stops it between two files, and once it has stopped there the user is told
// how many files are left for the next run.
void RebuildReportsArchive(QWidget* mainWindow) {
  ReportStatus("Updating monthly archives ...");
  BackgroundWork work;
  work.caption = "Rebuild Reports Archive";
  work.first = "Updating monthly archives ...";
  const std::string dataFolder = gDatabasePath;
  const std::string month = CurrentArchiveMonth();
  auto count = std::make_shared<ConsolidationCount>();
  work.work = [dataFolder, month, count](WorkProgress& progress) -> std::function<void()> {
    const auto turn = TakeArchiveTurn(dataFolder, "Rebuild Reports Archive", progress);
    const ConsolidationResult result = ConsolidateMonthlyArchives(*turn, month, progress, count.get());
    // A run that did not finish says so, with what ended it; one that did
    // closes its window without a word.
    return [told = ConsolidationResultText(result)] {
      ReportStatus(kUsualStatusText);
      if (!told.empty()) ShowMessage("Rebuild Reports Archive did not finish. " + told, 0, 0, kIconCritical);
    };
  };
  work.failed = [](std::exception_ptr error) {
    ReportStatus(kUsualStatusText);
    vb::VbError e;
    try {
      std::rethrow_exception(error);
    } catch (const vb::VbException& x) {
      e = x.error;
    } catch (const std::exception& x) {
      e = vb::VbError{5, x.what()};
    }
    LogError(e, "ID09");
    ShowMessage("Rebuild Reports Archive did not run: " + e.text() + ".", 0, 0, kIconCritical);
  };
  work.cancelled = [] { ReportStatus(kUsualStatusText); };
  work.stopped = [count] {
    const long long left = count->total - count->done;
    const std::string next = " wait for the next update (tonight's, an archive report's, or Rebuild Reports Archive "
                             "again).";
    ShowMessage(count->total == 0 ? "Rebuild Reports Archive was cancelled before it took any archive file: they" + next
                : left <= 0       ? "Rebuild Reports Archive was cancelled after its last archive file: all " +
                                  Count(count->total) + " files are in the monthly archives."
                                  : "Rebuild Reports Archive was cancelled: " + Count(count->done) + " of the " +
                                  Count(count->total) + " archive files are in the monthly archives; the " +
                                  Count(left) + " files left" + next,
                0, 0, kIconInformation);
  };
  work.help = [] { ShowHelpTopic(kReportsHelpTopic); };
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
