// A month's activity report built beside its window: the time from Preview to
// the preview shown, against a plain scan of the same monthly file (read and
// split), and, with the pages' timer pass running every 2 s and a key posted
// to the window every 100 ms, the longest gap between two passes and the
// longest wait of a key while it is built. The size is the month's lines
// (1,500,000 lines are about 106 MB, a busy site's month).
//
// Goals: no gap between the passes over 3 s, no key waiting over 1 s.
//
// Beside it, the print of a long activity report (about 1,000 pages) into a
// PDF file, which is still painted on the window's thread once the printer
// dialog has been answered: its time is how long that holds the window.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPrinter>
#include <QPointer>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/files.h"
#include "core/globals.h"
#include "core/sim_runtime.h"
#include "core/ui/background_work.h"
#include "core/ui/qt_runtime.h"
#include "core/vb.h"
#include "reports/monthly_archives.h"
#include "reports/report_connection.h"
#include "reports/report_engine.h"
#include "reports/ui/report_document.h"
#include "reports/ui/report_preview.h"
#include "reports/ui/report_window.h"
#include "support/key_probe.h"
#include "support/offscreen_app.h"
#include "support/temp_folder.h"

namespace report_beside_window_bench {
namespace {

using namespace orv;
using Steady = std::chrono::steady_clock;

double Ms(Steady::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

void WriteMonth(const std::string& path, long lines) {
  std::ofstream f(path, std::ios::binary);
  f << kEventArchiveHeader << "\r\n";
  static const char* sources[] = {"52", "54", "55", "56", "53"};
  for (long i = 0; i < lines; ++i)
    f << "03/" << vb::ZeroPad(1 + (i * 7) % 31, 2) << "/25 " << vb::ZeroPad((i / 7) % 24, 2) << ":"
      << vb::ZeroPad(i % 60, 2) << ":" << vb::ZeroPad((i * 13) % 60, 2) << ", " << sources[i % 5] << ", "
      << vb::ZeroPad(i % 4, 3) << ", Standard Device, " << vb::ZeroPad(1 + (i * 37) % 9999, 4)
      << ", page message number " << i << "\r\n";
}

ReportPreview* OpenPreview() {
  for (QWidget* t : QApplication::topLevelWidgets())
    if (auto* p = qobject_cast<ReportPreview*>(t); p && p->isVisible()) return p;
  return nullptr;
}

void BM_ActivityMonthBesideWindow(benchmark::State& state) {
  test::OffscreenApp("reports_bench");
  const std::string folder = test::NewTempFolder("report-beside-bench");
  gProgramFolder = folder;
  gDatabasePath = folder + "/data";
  files::MakeDirs(gDatabasePath + "/MsgArchive");
  const std::string month = gDatabasePath + "/MsgArchive/03_2025_DAY.TXT";
  WriteMonth(month, static_cast<long>(state.range(0)));
  SimRuntime sim;
  vb::DateParts p;
  p.year = 2025, p.month = 3, p.day = 10, p.hour = 9;
  sim.setNow(vb::FromOleDateLocal(vb::ToOleDate(p)));
  for (auto _ : state) {
    // The plain scan the build is measured against: read and split every line.
    auto t = Steady::now();
    {
      std::ifstream in(month, std::ios::binary);
      std::string line;
      size_t fields = 0;
      while (std::getline(in, line))
        for (char c : line) fields += c == ',';
      benchmark::DoNotOptimize(fields);
    }
    state.counters["plain_scan_ms"] = Ms(Steady::now() - t);
    setRuntime(&sim);
    auto* owner = new QWidget;
    owner->show();
    // The window takes its period (March 2025) from the simulated clock.
    QPointer<ReportWindow> w = NewActivityReport(owner);
    w->show();
    QtRuntime rt;
    setRuntime(&rt);
    double longestGap = 0;
    auto last = Steady::now();
    const auto timer = rt.startTimer(2000, [&] {
      const auto now = Steady::now();
      longestGap = std::max(longestGap, Ms(now - last));
      last = now;
    });
    double longestKey = 0;
    int pages = 0;
    {
      test::KeyProbe keys(owner);
      t = Steady::now();
      last = t;
      w->cmdPreview_Click();
      while (!OpenPreview()) QApplication::processEvents(QEventLoop::AllEvents, 10);
      state.counters["to_preview_ms"] = Ms(Steady::now() - t);
      longestGap = std::max(longestGap, Ms(Steady::now() - last));
      longestKey = keys.longestMs();
      pages = OpenPreview()->pageCount();
    }
    rt.stopTimer(timer);
    state.counters["longest_page_gap_ms"] = longestGap;
    state.counters["longest_key_wait_ms"] = longestKey;
    state.counters["pages"] = pages;
    OpenPreview()->close();
    delete owner;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QApplication::processEvents();
    setRuntime(nullptr);
  }
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
}
BENCHMARK(BM_ActivityMonthBesideWindow)->Arg(300000)->Arg(1500000)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_PrintLongReport(benchmark::State& state) {
  test::OffscreenApp("reports_bench");
  const std::string folder = test::NewTempFolder("report-print-bench");
  gProgramFolder = folder;
  {
    std::ofstream f(folder + "/Message.txt", std::ios::binary);
    f << kEventArchiveHeader << "\r\n";
    for (long i = 0; i < state.range(0); ++i)
      f << "03/" << vb::ZeroPad(1 + i % 28, 2) << "/25 10:00:00, Network, 000, Standard Device, "
        << vb::ZeroPad(1 + i % 9999, 4) << ", activity message " << i << "\r\n";
  }
  SimRuntime sim;
  setRuntime(&sim);
  for (auto _ : state) {
    cnReports().Open();
    auto& rs = ReportRecordsetOf(ReportCommand::Activity);
    rs.Filter = "";
    rs.Sort = "DeviceNo ASC";
    RunReportCommand(ReportCommand::Activity);
    ReportOptions o;
    o.title = "Activity by Device ID Report";
    ReportDocument doc(ReportLayoutId::Activity, o);
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromStdString(folder + "/long.pdf"));
    doc.SetUpPrinter(printer);
    const auto t = Steady::now();
    doc.Print(printer);
    state.counters["print_ms"] = Ms(Steady::now() - t);
    state.counters["pages"] = doc.PageCount();
    rs.Close();
    cnReports().Close();
  }
  setRuntime(nullptr);
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
}
BENCHMARK(BM_PrintLongReport)->Arg(57000)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace report_beside_window_bench
