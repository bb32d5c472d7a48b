// Reports: the nightly consolidation of a night of archive files beside the
// pages and the keys (how long it holds the window's thread, the longest gap
// between two pages and the longest key wait, under Qt), a year of
// archive through the statistics report to its counts (table write, load,
// index, query, print; RSS growth), and the preview of 30,000 activity rows
// (time to the first page drawn, processor time and RSS growth of the
// preview, a jump to the last page, and every page in turn).
//
// Goals: the statistics query over the indexed table under 2x a plain scan of
// the same lines (read and split); the nightly consolidation holds the
// window's thread for no more than a few milliseconds, no gap between two
// pages over 3 s and no key waiting over 1 s.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QEventLoop>
#include <QPrinter>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "core/files.h"
#include "core/globals.h"
#include "core/sim_runtime.h"
#include "core/ui/qt_runtime.h"
#include "core/vb.h"
#include "process_figures.h"
#include "queue/plans.h"
#include "reports/monthly_archives.h"
#include "reports/report_connection.h"
#include "reports/report_engine.h"
#include "reports/report_tables.h"
#include "reports/ui/report_document.h"
#include "reports/ui/report_preview.h"
#include "support/key_probe.h"
#include "support/offscreen_app.h"
#include "support/temp_folder.h"

namespace reports_bench {
namespace {

using namespace orv;
using Steady = std::chrono::steady_clock;

struct Folder {
  Folder() {
    path = test::NewTempFolder("reports-bench");
    gDatabasePath = path + "/data";
    gProgramFolder = path;
    files::MakeDirs(gDatabasePath + "/MsgArchive/PageSent");
  }
  ~Folder() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  std::string path;
};

void MakeArcFiles(int n) {
  const std::string folder = gDatabasePath + "/MsgArchive/PageSent/";
  for (int i = 0; i < n; ++i) {
    std::ofstream f(folder + vb::ZeroPad(i, 9) + ".ARC", std::ios::binary);
    f << "03/14/26 10:00:00, 52, 000, Standard Device, " << vb::ZeroPad(i % 9999, 4) << ", message " << i << "\r\n";
  }
}

// The nightly upkeep's consolidation of n day files, started from the minute
// timer's pass as the program starts it (a pass that may wait, at the top of
// the loop), under the program's runtime until every file is stored, while a
// page goes every 2 s and a key is posted to a window every 100 ms: how long
// the minute timer's pass held the window's thread, the longest gap between
// two pages (the distributor's pass, which also starts only at the top of the
// loop), and the longest a key waited.
void BM_NightlyConsolidation(benchmark::State& state) {
  test::OffscreenApp("reports_bench");
  for (auto _ : state) {
    state.PauseTiming();
    Folder folder;
    MakeArcFiles(static_cast<int>(state.range(0)));
    QtRuntime rt;
    setRuntime(&rt);
    gIsMasterServer = true;
    QWidget window;
    window.show();
    double pass = 0, gap = 0;
    int pages = 0;
    auto lastPage = Steady::now();
    const auto page = rt.startTimer(
        2000,
        [&] {
          const auto now = Steady::now();
          gap = std::max(gap, std::chrono::duration<double, std::milli>(now - lastPage).count());
          lastPage = now;
          ++pages;
        },
        TimerPass::kWaits);
    bool started = false;
    Runtime::TimerId minute = 0;
    minute = rt.startTimer(
        10,
        [&] {
          if (started) return;
          started = true;
          const auto began = Steady::now();
          DoNightlyMaintenance();
          pass = std::chrono::duration<double, std::milli>(Steady::now() - began).count();
        },
        TimerPass::kWaits);
    const std::string sent = gDatabasePath + "/MsgArchive/PageSent";
    const auto done = [&] { return started && !MonthlyArchivesRunning() && files::ListFiles(sent).empty(); };
    state.ResumeTiming();
    const auto began = Steady::now();
    lastPage = began;
    double keys = 0;
    {
      test::KeyProbe probe(&window);
      QEventLoop loop;
      QTimer look;
      QObject::connect(&look, &QTimer::timeout, [&] {
        if (done()) loop.quit();
      });
      look.start(20);
      loop.exec();
      probe.Stop();
      keys = probe.longestMs();
    }
    const double took = std::chrono::duration<double, std::milli>(Steady::now() - began).count();
    state.PauseTiming();
    gap = std::max(gap, std::chrono::duration<double, std::milli>(Steady::now() - lastPage).count());
    rt.stopTimer(page);
    rt.stopTimer(minute);
    setRuntime(nullptr);
    state.counters["consolidation_ms"] = took;
    state.counters["minute_pass_ms"] = pass;
    state.counters["longest_page_gap_ms"] = gap;
    state.counters["longest_key_wait_ms"] = keys;
    state.counters["pages"] = pages;
    state.ResumeTiming();
  }
}
BENCHMARK(BM_NightlyConsolidation)->Arg(50000)->Iterations(1)->Unit(benchmark::kMillisecond);

// Twelve monthly files, 365,004 lines.
void MakeYear() {
  for (int m = 1; m <= 12; ++m) {
    std::ofstream f(gDatabasePath + "/MsgArchive/" + vb::ZeroPad(m, 2) + "_2025_DAY.TXT", std::ios::binary);
    f << kEventArchiveHeader << "\r\n";
    const int lines = 365004 / 12 + (m <= 365004 % 12 ? 1 : 0);
    for (int i = 0; i < lines; ++i) {
      const int day = 1 + i % 28;
      f << vb::ZeroPad(m, 2) << "/" << vb::ZeroPad(day, 2) << "/25 " << vb::ZeroPad(i % 24, 2)
        << ":00:00, " << (i % 3 == 0 ? "54" : "52") << ", 000, Standard Device, " << vb::ZeroPad(1 + i % 500, 4)
        << ", message number " << i << "\r\n";
    }
  }
}

void BM_StatisticsYear(benchmark::State& state) {
  test::OffscreenApp("reports_bench");
  SimRuntime sim;
  setRuntime(&sim);
  Folder folder;
  MakeYear();
  vb::DateParts from, to, end;
  from.year = 2025, from.month = 1, from.day = 1;
  to = from;
  to.month = 12, to.day = 31;
  end = from;
  end.year = 2026;
  // Opened at the program's start.
  cnReports().Open();
  for (auto _ : state) {
    const long rss0 = bench::RssKb();
    auto t = Steady::now();
    WriteArchiveTable(ArchiveTableBuildNow(ArchiveTable::Activity, from, to));
    const double writeMs = std::chrono::duration<double, std::milli>(Steady::now() - t).count();
    // The plain scan the query is measured against: read and split every line.
    t = Steady::now();
    {
      std::ifstream in(gProgramFolder + "/Message.txt", std::ios::binary);
      std::string line;
      size_t fields = 0;
      while (std::getline(in, line))
        for (char c : line) fields += c == ',';
      benchmark::DoNotOptimize(fields);
    }
    const double scanMs = std::chrono::duration<double, std::milli>(Steady::now() - t).count();
    auto& rs = ReportRecordsetOf(ReportCommand::StatisticsGroup);
    rs.Filter = "";
    rs.Sort = "DeviceNo ASC, DeviceType ASC, Source ASC";
    RunReportCommand(ReportCommand::StatisticsGroup, vb::ToOleDate(from), vb::ToOleDate(end));
    const ReportRunTimes times = LastReportRunTimes();
    t = Steady::now();
    ReportOptions o;
    o.title = "Statistics by Device ID Report";
    o.statisticsDetails = false;
    ReportDocument doc(ReportLayoutId::Statistics, o);
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromStdString(gProgramFolder + "/stats.pdf"));
    doc.SetUpPrinter(printer);
    doc.Print(printer);
    const double printMs = std::chrono::duration<double, std::milli>(Steady::now() - t).count();
    state.counters["table_write_ms"] = writeMs;
    state.counters["plain_scan_ms"] = scanMs;
    state.counters["sqlite_load_ms"] = times.loadMs;
    state.counters["index_ms"] = times.indexMs;
    state.counters["query_ms"] = times.queryMs;
    state.counters["query_goal_ms"] = 2 * scanMs;
    state.counters["print_counts_ms"] = printMs;
    state.counters["groups"] = static_cast<double>(rs.Groups().size());
    state.counters["rss_growth_kb"] = static_cast<double>(bench::RssKb() - rss0);
    rs.Close();
    cnReports().Close();
  }
  setRuntime(nullptr);
}
BENCHMARK(BM_StatisticsYear)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_Preview30000(benchmark::State& state) {
  test::OffscreenApp("reports_bench");
  SimRuntime sim;
  setRuntime(&sim);
  Folder folder;
  {
    std::ofstream f(gProgramFolder + "/Message.txt", std::ios::binary);
    f << kEventArchiveHeader << "\r\n";
    for (int i = 0; i < 30000; ++i)
      f << "03/" << vb::ZeroPad(1 + i % 28, 2) << "/25 10:00:00, Network, 000, Standard Device, "
        << vb::ZeroPad(1 + i % 9999, 4) << ", activity message " << i << "\r\n";
  }
  for (auto _ : state) {
    cnReports().Open();
    auto& rs = ReportRecordsetOf(ReportCommand::Activity);
    rs.Filter = "DateTime >= '3/1/2025' AND DateTime < '4/1/2025' ";
    rs.Sort = "DeviceNo ASC";
    const auto t = Steady::now();
    RunReportCommand(ReportCommand::Activity);
    const auto queried = Steady::now();
    ReportOptions o;
    o.caption = "Activity Report";
    o.title = "Activity by Device ID Report";
    const double docCpu0 = bench::ThreadCpuSeconds() * 1e3;
    auto doc = std::make_unique<ReportDocument>(ReportLayoutId::Activity, o);
    const auto built = Steady::now();
    const double cpu0 = bench::ThreadCpuSeconds() * 1e3;
    state.counters["document_cpu_ms"] = cpu0 - docCpu0;
    const long rss0 = bench::RssKb();
    // Shown: the first page drawn on the screen.
    int drawn = 0;
    bool firstDrawn = false;
    reportPagePaintObserver() = [&](int page) {
      ++drawn;
      firstDrawn = firstDrawn || page == 0;
    };
    ReportPreview* preview = PreviewReport(std::move(doc));
    for (int i = 0; i < 1000 && !firstDrawn; ++i) QApplication::processEvents(QEventLoop::AllEvents, 10);
    const auto shown = Steady::now();
    state.counters["preview_cpu_ms"] = bench::ThreadCpuSeconds() * 1e3 - cpu0;
    state.counters["preview_rss_growth_kb"] = static_cast<double>(bench::RssKb() - rss0);
    state.counters["pages"] = preview->pageCount();
    state.counters["pages_drawn_at_first"] = drawn;
    const double firstPageMs = std::chrono::duration<double, std::milli>(shown - t).count();
    state.counters["first_page_ms"] = firstPageMs;
    // Where the time goes: the query, the document's rows, the preview's pages.
    state.counters["query_ms"] = std::chrono::duration<double, std::milli>(queried - t).count();
    state.counters["document_ms"] = std::chrono::duration<double, std::milli>(built - queried).count();
    state.counters["preview_ms"] = std::chrono::duration<double, std::milli>(shown - built).count();
    // A jump to the last page draws it, and only what is in sight.
    bool lastDrawn = false;
    drawn = 0;
    reportPagePaintObserver() = [&](int page) {
      ++drawn;
      lastDrawn = lastDrawn || page == preview->pageCount() - 1;
    };
    const auto jump = Steady::now();
    preview->setCurrentPage(preview->pageCount() - 1);
    for (int i = 0; i < 1000 && !lastDrawn; ++i) QApplication::processEvents(QEventLoop::AllEvents, 10);
    state.counters["last_page_ms"] = std::chrono::duration<double, std::milli>(Steady::now() - jump).count();
    state.counters["pages_drawn_at_last"] = drawn;
    // Every page in turn: the time per page, and memory that does not grow
    // with the pages seen.
    const long rssBeforeAll = bench::RssKb();
    int lastSeen = -1;
    reportPagePaintObserver() = [&](int page) { lastSeen = page; };
    const auto all = Steady::now();
    for (int page = 0; page < preview->pageCount(); ++page) {
      preview->setCurrentPage(page);
      for (int i = 0; i < 100 && lastSeen != page; ++i) QApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    state.counters["per_page_ms"] =
        std::chrono::duration<double, std::milli>(Steady::now() - all).count() / preview->pageCount();
    state.counters["rss_growth_every_page_kb"] = static_cast<double>(bench::RssKb() - rssBeforeAll);
    reportPagePaintObserver() = nullptr;
    preview->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QApplication::processEvents();
    rs.Close();
  }
  setRuntime(nullptr);
}
BENCHMARK(BM_Preview30000)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace reports_bench
