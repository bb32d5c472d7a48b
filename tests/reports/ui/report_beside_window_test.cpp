// A report over a large month is built beside its window: the pages' timer
// pass keeps its rate, keys are answered, the report holds what it held when
// it was built on the window's thread, and Cancel gives the window back at
// once with nothing shown.
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPointer>
#include <QPrinter>
#include <QPushButton>
#include <QTest>
#include <QToolBar>
#include <algorithm>
#include <chrono>
#include <functional>
#include <cstdio>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "../cut_runs.h"
#include "core/files.h"
#include "console/menus.h"
#include "core/globals.h"
#include "core/runtime.h"
#include "core/ui/background_work.h"
#include "core/ui/form_helpers.h"
#include "core/ui/help.h"
#include "core/ui/qt_runtime.h"
#include "reports/monthly_archives.h"
#include "reports/report_connection.h"
#include "reports/ui/report_preview.h"
#include "reports/ui/report_window.h"
#include "support/busy_machine.h"
#include "support/key_probe.h"
#include "support/loop_probe.h"
#include "support/page_passes.h"
#include "support/pdf_text.h"
#include "support/temp_folder.h"
#include "support/test_support.h"
#include "support/widget_finders.h"
#include "support/window_manager.h"

namespace orv::test {
namespace beside {

using Steady = std::chrono::steady_clock;

double Ms(Steady::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// count archive lines of March 2024: five sources, four line numbers, devices
// spread over 1..9999, times out of order.
std::string MonthLines(int count) {
  std::string rows;
  static const char* sources[] = {"52", "54", "55", "56", "53"};
  for (int i = 0; i < count; ++i) {
    const int day = 1 + (i * 7) % 31;
    rows += "03/" + vb::ZeroPad(day, 2) + "/24 " + vb::ZeroPad((i / 7) % 24, 2) + ":" + vb::ZeroPad(i % 60, 2) + ":" +
            vb::ZeroPad((i * 13) % 60, 2) + ", " + sources[i % 5] + ", " + vb::ZeroPad(i % 4, 3) +
            ", Standard Device, " + vb::ZeroPad(1 + (i * 37) % 9999, 4) + ", message number " + std::to_string(i) +
            "\r\n";
  }
  return rows;
}

uint64_t Fnv1a(const std::string& s) {
  uint64_t h = 1469598103934665603ull;
  for (unsigned char c : s) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return h;
}

// The old build on the window's thread gave these for the fixtures: the text
// of the printed activity and statistics reports over 3,000 lines (their
// lengths and FNV-1a hashes), and the preview's pages over 400,000 lines.
constexpr size_t kActivityTextSize = 314605;
constexpr uint64_t kActivityTextHash = 0xf4022b1b803befaeull;
constexpr size_t kStatisticsTextSize = 1158628;
constexpr uint64_t kStatisticsTextHash = 0x1a65914018c633d6ull;
constexpr int kLargeMonthLines = 400000;
constexpr int kLargeMonthPages = 8203;

class ReportBesideWindowTest : public RuntimeTest {
 protected:
  void SetUp() override {
    RuntimeTest::SetUp();
    gDatabasePath = dataDir.path();
    files::MakeDirs(gDatabasePath + "/MsgArchive");
    vb::DateParts p;
    p.year = 2024, p.month = 3, p.day = 10, p.hour = 9;
    sim.setNow(vb::FromOleDateLocal(vb::ToOleDate(p)));
    cnReports().Open();
    owner = new QWidget;
    owner->show();
    pdf = programDir.path() + "/out.pdf";
    PrinterChooser() = [this](QPrinter& printer, QWidget*) {
      printer.setOutputFormat(QPrinter::PdfFormat);
      printer.setOutputFileName(QString::fromStdString(pdf));
      return true;
    };
  }
  void TearDown() override {
    WaitWorkEnded();
    for (QWidget* w : QApplication::topLevelWidgets())
      if (qobject_cast<ReportPreview*>(w)) w->close();
    delete owner;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    PrinterChooser() = nullptr;
    RuntimeTest::TearDown();
  }
  void Month(int lines) {
    WriteText(gDatabasePath + "/MsgArchive/03_2024_DAY.TXT",
              std::string("DateTime,Source,SourceID,DeviceType,DeviceNo,Message\r\n") + MonthLines(lines));
  }
  static bool WaitWorkEnded() {
    const bool ended = QTest::qWaitFor(
        [] {
          runtime().pumpEvents();
          return BackgroundWorkRunning() == 0;
        },
        300000);
    runtime().pumpEvents();
    QCoreApplication::processEvents();
    return ended;
  }
  static ReportPreview* OpenPreview() {
    for (QWidget* t : QApplication::topLevelWidgets())
      if (auto* p = qobject_cast<ReportPreview*>(t); p && p->isVisible()) return p;
    return nullptr;
  }
  // How long the window's thread was held while a Preview, a Print or a
  // command ran under the program's runtime, the pages' pass and the keys
  // going, until done. Its start returns without running the message loop
  // inside itself.
  // How the window's thread kept up while the work went on beside it: the
  // longest gap between two pages' passes and the longest a key waited (wall
  // times, which a loaded machine lengthens), and the most processor time
  // the window's thread spent while a key waited (its own work away from its
  // loop: the whole work, were it done there).
  struct Held {
    double gapMs = 0, keyMs = 0, keyCpuMs = 0;
    int passes = 0, keys = 0;
  };
  // Whether the window's thread kept up: while a key waited it spent at
  // most kWindowWorkMs of its own processor time, and no key waited a
  // second, nor did the pages' pass (every 2 s) stop, longer than a loaded
  // machine's slack allows.
  static void ExpectKeptUp(const Held& held, bool passes = true) {
    EXPECT_LE(held.keyCpuMs, kWindowWorkMs) << held.keys << " keys";
    EXPECT_LE(held.keyMs, 1000 + Ms(kBusyMachineSlack)) << held.keys << " keys";
    if (passes) {
      EXPECT_LE(held.gapMs, 2000 + Ms(kBusyMachineSlack)) << held.passes << " passes";
    }
  }
  Held WhilePagesGo(ReportWindow* w, bool preview, const std::function<bool()>& done) {
    return WhilePagesGo([&] { preview ? w->cmdPreview_Click() : w->cmdPrint_Click(); }, done);
  }
  Held WhilePagesGo(const std::function<void()>& start, const std::function<bool()>& done) {
    QtRuntime rt;
    setRuntime(&rt);
    Held held;
    {
      PagePasses pages(rt);
      KeyProbe keys(owner);
      EXPECT_FALSE(RanTheLoopInside(start)) << "the message loop ran inside the start";
      EXPECT_TRUE(QTest::qWaitFor(done, 300000));
      keys.Stop();
      held = {pages.longestMs(), keys.longestMs(), keys.longestCpuMs(), pages.runs(), keys.answered()};
      std::printf("longest gap between passes %.0f ms, longest key wait %.0f ms (%.0f ms of the window's "
                  "processor time)\n",
                  held.gapMs, held.keyMs, held.keyCpuMs);
    }
    WaitWorkEnded();
    setRuntime(&sim);
    return held;
  }
  // The preview of the month, opened from the Activity report's window.
  ReportPreview* PreviewOfTheMonth() {
    QPointer<ReportWindow> w = NewActivityReport(owner);
    w->show();
    w->cmdPreview_Click();
    EXPECT_TRUE(WaitWorkEnded());
    return OpenPreview();
  }
  static QWidget* WorkDialog(QWidget* window) {
    auto* d = window->findChild<QWidget*>("BackgroundWork");
    return d && d->isVisible() ? d : nullptr;
  }

  TempDir dataDir;
  QWidget* owner = nullptr;
  std::string pdf;
};

// The printed activity and statistics reports (with their details) of a
// month hold what the build on the window's thread printed.
TEST_F(ReportBesideWindowTest, ReportsHoldWhatTheyHeldWhenBuiltOnTheWindowsThread) {
  Month(3000);
  struct Case {
    bool statistics;
    size_t size;
    uint64_t hash;
  } cases[] = {{false, kActivityTextSize, kActivityTextHash}, {true, kStatisticsTextSize, kStatisticsTextHash}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.statistics ? "statistics" : "activity");
    QPointer<ReportWindow> w = c.statistics ? NewStatisticsReport(owner) : NewActivityReport(owner);
    w->show();
    if (c.statistics) w->findChild<QCheckBox*>("chkIncludeSource")->setChecked(true);
    w->cmdPrint_Click();
    ASSERT_TRUE(WaitWorkEnded());
    EXPECT_TRUE(w.isNull());
    const std::string text = PdfText(pdf);
    EXPECT_EQ(text.size(), c.size);
    EXPECT_EQ(Fnv1a(text), c.hash);
  }
}

// A preview over a large month: while it is built the pages' pass runs every
// 2 s and the window's thread answers keys, doing no more than a moment's
// work of its own while a key waits; the preview has the pages the old
// build gave it.
TEST_F(ReportBesideWindowTest, ALargeMonthIsBuiltWhilePagesGoAndKeysAreAnswered) {
  Month(kLargeMonthLines);
  // The window takes its period (March 2024) from the simulated clock.
  QPointer<ReportWindow> w = NewActivityReport(owner);
  w->show();
  const Held held = WhilePagesGo(w, true, [] { return OpenPreview() != nullptr; });
  ExpectKeptUp(held);
  EXPECT_GT(held.keys, 0);
  ReportPreview* preview = OpenPreview();
  ASSERT_NE(preview, nullptr);
  EXPECT_EQ(preview->pageCount(), kLargeMonthPages);
  EXPECT_TRUE(w.isNull());
}

// The preview of a build that took a while comes to the front: it is the
// active window, on the display too, once the report (asked for with a
// click on Preview) has been made.
TEST_F(ReportBesideWindowTest, ThePreviewOfALongBuildIsTheActiveWindow) {
  // Long enough for the build's work dialog to take the focus first.
  Month(60000);
  // Opened as the Reports menu opens it: the main window waits under it.
  QPointer<ReportWindow> w = NewActivityReport(owner);
  OpenOwnedWindow(w, owner);
  ASSERT_TRUE(ActivateByUser(w));
  QtRuntime rt;
  setRuntime(&rt);
  auto* bar = w->findChild<QToolBar*>();
  ASSERT_NE(bar, nullptr);
  QWidget* preview = bar->widgetForAction(w->findChild<QAction*>("cmdPreview"));
  ASSERT_NE(preview, nullptr);
  ASSERT_TRUE(ClickOnServer(preview, preview->rect().center()));
  ASSERT_TRUE(QTest::qWaitFor([] { return OpenPreview() != nullptr; }, 300000));
  EXPECT_TRUE(WaitActive(OpenPreview())) << "active: "
                                         << (QApplication::activeWindow()
                                                 ? QApplication::activeWindow()->objectName().toStdString()
                                                 : std::string("none"));
  WaitWorkEnded();
  setRuntime(&sim);
}

// The Activity and Statistics reports share their table: one window's
// preview made and its table deleted while the other's build writes and
// reads the same table, each in its turn, and both reports come out whole.
TEST_F(ReportBesideWindowTest, TwoReportWindowsOverOneTableTakeTurns) {
  Month(20000);
  QPointer<ReportWindow> activity = NewActivityReport(owner);
  QPointer<ReportWindow> statistics = NewStatisticsReport(owner);
  activity->show();
  statistics->show();
  activity->cmdPreview_Click();
  statistics->cmdPrint_Click();
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        runtime().pumpEvents();
        return activity.isNull() && statistics.isNull() && BackgroundWorkRunning() == 0;
      },
      300000));
  EXPECT_TRUE(sim.messages.empty()) << sim.messages.front().prompt;
  ASSERT_NE(OpenPreview(), nullptr);
  EXPECT_GT(OpenPreview()->pageCount(), 300);
  EXPECT_NE(PdfText(pdf).find("Total Messages"), std::string::npos);
  EXPECT_FALSE(files::Exists(gProgramFolder + "/Message.txt"));
}

// Print over a month of about 600 pages: the pages are painted beside the
// window, whose pages' pass and keys go on; the window closes once printed.
TEST_F(ReportBesideWindowTest, ALongPrintIsPaintedWhilePagesGoAndKeysAreAnswered) {
  Month(30000);
  QPointer<ReportWindow> w = NewActivityReport(owner);
  w->show();
  const Held held = WhilePagesGo(w, false, [&] { return w.isNull(); });
  ExpectKeptUp(held);
  const std::string text = PdfText(pdf);
  EXPECT_NE(text.find("message number 29999"), std::string::npos);
  // Every page printed: the last says it is the last, of over five hundred.
  const size_t last = text.rfind("Page ");
  ASSERT_NE(last, std::string::npos);
  int page = 0, of = 0;
  ASSERT_EQ(std::sscanf(text.c_str() + last, "Page %d of %d", &page, &of), 2);
  EXPECT_EQ(page, of);
  EXPECT_GT(of, 500);
}

// Print from the preview's tool bar over about 600 pages: the pages are
// painted beside the preview, whose view goes on drawing its pages, while
// the pages' pass and the keys go on; every page is printed.
TEST_F(ReportBesideWindowTest, APrintFromThePreviewIsPaintedWhilePagesGoAndKeysAreAnswered) {
  Month(30000);
  QPointer<ReportPreview> preview = PreviewOfTheMonth();
  ASSERT_FALSE(preview.isNull());
  const int pages = preview->pageCount();
  ASSERT_GT(pages, 500);
  const Held held = WhilePagesGo([&] { EXPECT_TRUE(preview->print()); },
                                 [&] { return !preview->printing(); });
  ExpectKeptUp(held);
  EXPECT_GT(held.keys, 0);
  const std::string text = PdfText(pdf);
  EXPECT_EQ(static_cast<int>(std::count(text.begin(), text.end(), '\f')), pages);
  EXPECT_NE(text.find("Page " + std::to_string(pages) + " of " + std::to_string(pages)), std::string::npos);
  EXPECT_NE(text.find("message number 29999"), std::string::npos);
  ASSERT_FALSE(preview.isNull());
  EXPECT_EQ(preview->pageCount(), pages);
}

// Cancel part way through a print from the preview: the preview takes input
// at once, the pages that went are whole, and the user is told how many.
TEST_F(ReportBesideWindowTest, ACancelledPrintTellsHowManyWholePagesWent) {
  Month(60000);
  QPointer<ReportPreview> preview = PreviewOfTheMonth();
  ASSERT_FALSE(preview.isNull());
  const int pages = preview->pageCount();
  ASSERT_TRUE(preview->print());
  ASSERT_TRUE(QTest::qWaitFor([&] { return WorkDialog(preview) != nullptr; }, 5000));
  // Let some pages be painted before it is cancelled.
  QTest::qWait(300);
  QTest::mouseClick(WorkDialog(preview)->findChild<QPushButton*>("cmdCancel"), Qt::LeftButton);
  QCoreApplication::processEvents();
  EXPECT_EQ(WorkDialog(preview), nullptr);
  EXPECT_TRUE(preview->findChild<QWidget*>("pages")->isEnabled());
  ASSERT_TRUE(WaitWorkEnded());
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        runtime().pumpEvents();
        return !preview->printing() && !sim.messages.empty();
      },
      5000));
  // The file printer cannot take a print back: what went is told.
  ASSERT_EQ(sim.messages.size(), 1u);
  const std::string told = sim.messages[0].prompt;
  int after = 0, of = 0, those = 0;
  ASSERT_EQ(std::sscanf(told.c_str(), "Printing was cancelled after page %d of %d: those %d pages", &after, &of, &those),
            3)
      << told;
  EXPECT_EQ(of, pages);
  EXPECT_LT(after, pages);
  EXPECT_EQ(those, after);
  // Whole pages: each ends with its footer.
  const std::string text = PdfText(pdf);
  EXPECT_EQ(static_cast<int>(std::count(text.begin(), text.end(), '\f')), after);
  EXPECT_NE(text.find("Page " + std::to_string(after) + " of " + std::to_string(pages)), std::string::npos) << told;
  EXPECT_EQ(text.find("Page " + std::to_string(after + 1) + " of "), std::string::npos) << told;
  // Another print may begin (cancelled in its turn: the whole print is
  // another test's).
  ASSERT_TRUE(preview->print());
  ASSERT_TRUE(QTest::qWaitFor([&] { return WorkDialog(preview) != nullptr; }, 5000));
  QTest::mouseClick(WorkDialog(preview)->findChild<QPushButton*>("cmdCancel"), Qt::LeftButton);
  EXPECT_TRUE(WaitWorkEnded());
}

// Cancel while the report is built: the dialog goes and the window takes
// input at once, nothing is shown once the build has ended, and the pages'
// pass kept its rate throughout.
TEST_F(ReportBesideWindowTest, CancelGivesTheWindowBackAtOnceAndShowsNothing) {
  Month(kLargeMonthLines);
  QPointer<ReportWindow> w = NewActivityReport(owner);
  w->show();
  QtRuntime rt;
  setRuntime(&rt);
  {
    PagePasses pages(rt);
    w->cmdPreview_Click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return WorkDialog(w) != nullptr; }, 5000));
    // Let the build get under way before it is cancelled.
    QTest::qWait(500);
    ASSERT_GT(BackgroundWorkRunning(), 0);
    auto* cancel = WorkDialog(w)->findChild<QPushButton*>("cmdCancel");
    ASSERT_NE(cancel, nullptr);
    const auto pressed = Steady::now();
    QTest::mouseClick(cancel, Qt::LeftButton);
    QCoreApplication::processEvents();
    // (A Cancel that waited for the build would take the rest of it: some
    // 8 s in the release build, ten times that under the sanitizers.)
    EXPECT_LE(Ms(Steady::now() - pressed), 1000 + Ms(kBusyMachineSlack));
    EXPECT_EQ(WorkDialog(w), nullptr);
    ASSERT_FALSE(w.isNull());
    EXPECT_TRUE(w->txtDeviceFrom->isEnabled());
    EXPECT_TRUE(WaitWorkEnded());
    // What the cancelled build had got to is dropped: no preview, the window
    // stays for another try.
    QTest::qWait(300);
    EXPECT_EQ(OpenPreview(), nullptr);
    EXPECT_FALSE(w.isNull());
    // The table it began, perhaps half written, is gone.
    EXPECT_FALSE(files::Exists(gProgramFolder + "/Message.txt"));
    EXPECT_LE(pages.longestMs(), 2000 + Ms(kBusyMachineSlack)) << pages.runs() << " passes";
    if (w) w->close();
  }
  setRuntime(&sim);
}

// The monthly files an archive report's consolidation leaves, one after the
// other under their names ("(none)" for a file not made).
std::string MonthlyFiles(const std::string& archive) {
  std::string all;
  for (const char* month : {"02_2024", "03_2024"})
    for (const char* suffix : {"_DAY", "_ERR", "_DSV"}) {
      const std::string path = archive + "/" + month + suffix + ".TXT";
      all += std::string(month) + suffix + ":" + (files::Exists(path) ? ReadText(path) : "(none)") + "\n";
    }
  return all;
}

// The old consolidation on the window's thread left these monthly files for
// the fixture of the test below (their length and FNV-1a hash).
constexpr size_t kConsolidatedSize = 1336392;
constexpr uint64_t kConsolidatedHash = 0x7282d7a299def459ull;

// A small disk of its own mounted at a folder (a tmpfs), that can be filled
// and emptied; unmounted when it goes. ok is false when this run cannot
// mount one.
struct Mounted {
  explicit Mounted(const std::string& at) : path(at) {
    std::filesystem::create_directories(at);
    ok = ::mount("tmpfs", at.c_str(), "tmpfs", 0, "size=1m") == 0;
  }
  ~Mounted() {
    if (ok) ::umount2(path.c_str(), MNT_DETACH);
  }
  Mounted(const Mounted&) = delete;
  Mounted& operator=(const Mounted&) = delete;
  // Fills every byte left with a file of its own.
  void Fill() const {
    const int fd = ::open((path + "/filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    const std::string block(4096, 'x');
    while (fd >= 0 && ::write(fd, block.data(), block.size()) > 0) {
    }
    while (fd >= 0 && ::write(fd, block.data(), 1) > 0) {
    }
    if (fd >= 0) ::close(fd);
  }
  void Empty() const { ::unlink((path + "/filler").c_str()); }
  std::string path;
  bool ok = false;
};

class ArchiveBesideWindowTest : public ReportBesideWindowTest {
 protected:
  // Every file below the archive folder but its lock, as its path there ->
  // its bytes.
  std::map<std::string, std::string> ArchiveTexts() const {
    std::map<std::string, std::string> all;
    for (const std::string& f : FilesBelow(archive))
      if (f != kConsolidationLockName) all[f] = ReadText(archive + "/" + f);
    return all;
  }
  static constexpr int kFiles = 20000;
  // A month of 100 lines, and the day's files still to be consolidated:
  // kFiles one-line files sent, ten of them in the month, the rest of the
  // month before, and one failed and one supervision file.
  void DayFiles() {
    archive = gDatabasePath + "/MsgArchive";
    Month(100);
    for (const char* folder : {"PageSent", "PageFailed", "Supervision"}) files::MakeDirs(archive + "/" + folder);
    for (int i = 0; i < kFiles; ++i) {
      const bool march = i % 2000 == 0;
      WriteText(archive + "/PageSent/" + vb::ZeroPad(i, 6) + ".ARC",
                std::string(march ? "03/" : "02/") + vb::ZeroPad(1 + i % 28, 2) + "/24 10:" +
                    vb::ZeroPad(i % 60, 2) + ":00, 52, 001, Standard Device, " + vb::ZeroPad(1 + i % 9999, 4) +
                    ", arc line " + std::to_string(i) + "\r\n");
    }
    WriteText(archive + "/PageFailed/000001.ARC", "02/20/24 11:00:00, 52, 001, Standard Device, 0042, failed\r\n");
    WriteText(archive + "/Supervision/000001.ARC",
              "0042, 02/21/24 12:00:00, 1, True, 02/21/24 12:00:05, 52, False, , False\r\n");
  }
  std::string archive;
};

// Print an archive report with many of the day's ".ARC" files still to be
// consolidated: they are merged into the monthly files beside the window,
// whose thread runs no pass of its own meanwhile and answers keys; the
// report holds the lines that came from them, and the monthly files are
// what the window's thread used to make of them.
TEST_F(ArchiveBesideWindowTest, AnArchiveReportConsolidatesTheDaysFilesBesideTheWindow) {
  DayFiles();
  QPointer<ReportWindow> w = NewActivityReport(owner);
  w->show();
  const Held held = WhilePagesGo([&] { w->cmdPrint_Click(); }, [&] { return w.isNull(); });
  ExpectKeptUp(held, false);
  EXPECT_TRUE(FilesBelow(archive + "/PageSent").empty());
  const std::string text = PdfText(pdf);
  for (int i = 0; i < kFiles; i += 2000) EXPECT_NE(text.find("arc line " + std::to_string(i)), std::string::npos) << i;
  EXPECT_EQ(text.find("arc line 1999"), std::string::npos);
  const std::string monthly = MonthlyFiles(archive);
  EXPECT_EQ(monthly.size(), kConsolidatedSize);
  EXPECT_EQ(Fnv1a(monthly), kConsolidatedHash);
}

// Reports > Rebuild Reports Archive over the same files: the run goes beside
// the main window, which answers keys, and leaves the same monthly files.
TEST_F(ArchiveBesideWindowTest, RebuildReportsArchiveRunsBesideTheMainWindow) {
  DayFiles();
  RegisterReportWindows(owner);
  const Held held = WhilePagesGo([] { EXPECT_TRUE(RunRegisteredCommand(Command::RebuildReportsArchive)); },
                                 [&] { return BackgroundWorkRunning() == 0 && !MonthlyArchivesRunning(); });
  ExpectKeptUp(held, false);
  EXPECT_TRUE(FilesBelow(archive + "/PageSent").empty());
  const std::string monthly = MonthlyFiles(archive);
  EXPECT_EQ(monthly.size(), kConsolidatedSize);
  EXPECT_EQ(Fnv1a(monthly), kConsolidatedHash);
}

// Rebuild Reports Archive says how far it is (files done of all), F1 in
// its window opens the reports' topic, and a Cancel tells, once the run has
// stopped between two files, how many files are left for the next run: as
// many as are still there.
TEST_F(ArchiveBesideWindowTest, RebuildSaysHowFarAndWhatIsLeftWhenCancelled) {
  DayFiles();
  std::vector<std::string> topics;
  SetHelpOpener([&](const QUrl& url) {
    topics.push_back(url.toString().toStdString());
    return true;
  });
  RegisterReportWindows(owner);
  ASSERT_TRUE(RunRegisteredCommand(Command::RebuildReportsArchive));
  QLabel* doing = nullptr;
  int done = 0;
  const int all = kFiles + 2;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        QWidget* dialog = WorkDialog(owner);
        doing = dialog ? dialog->findChild<QLabel*>("lblDoing") : nullptr;
        return doing && std::sscanf(doing->text().remove(',').toStdString().c_str(),
                                    "Updating monthly archives: file %d of", &done) == 1 &&
               done > 0;
      },
      60000));
  EXPECT_TRUE(doing->text().endsWith(" of 20,002")) << doing->text().toStdString();
  QTest::keyClick(WorkDialog(owner), Qt::Key_F1);
  ASSERT_EQ(topics.size(), 1u);
  EXPECT_NE(topics[0].find("106000"), std::string::npos) << topics[0];
  QTest::mouseClick(WorkDialog(owner)->findChild<QPushButton*>("cmdCancel"), Qt::LeftButton);
  ASSERT_TRUE(WaitWorkEnded());
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        runtime().pumpEvents();
        return !sim.messages.empty();
      },
      10000));
  SetHelpOpener(nullptr);
  const std::string told = sim.messages.back().prompt;
  int stored = 0, of = 0, left = 0;
  std::string plain = told;
  std::erase(plain, ',');
  ASSERT_EQ(std::sscanf(plain.c_str(), "Rebuild Reports Archive was cancelled: %d of the %d archive files are in the "
                                       "monthly archives; the %d files left wait for the next update",
                        &stored, &of, &left),
            3)
      << told;
  EXPECT_EQ(of, all);
  EXPECT_EQ(stored + left, all);
  EXPECT_GT(left, 0);
  EXPECT_EQ(static_cast<int>(FilesBelow(archive + "/PageSent").size() + FilesBelow(archive + "/PageFailed").size() +
                             FilesBelow(archive + "/Supervision").size()),
            left);
}

// An archive report that meets a run of the consolidation (here, Rebuild
// Reports Archive holding the archive's turn) says so in its window and waits
// for it: it reads the monthly files only once the run has let them go, with
// what the run appended.
TEST_F(ArchiveBesideWindowTest, AnArchiveReportThatMeetsARunWaitsForItAndSaysSo) {
  Month(100);
  archive = gDatabasePath + "/MsgArchive";
  WorkProgress holding;
  auto turn = TakeArchiveTurn(gDatabasePath, "Rebuild Reports Archive", holding);
  QPointer<ReportWindow> w = NewActivityReport(owner);
  w->show();
  w->cmdPrint_Click();
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        QWidget* dialog = WorkDialog(w);
        auto* doing = dialog ? dialog->findChild<QLabel*>("lblDoing") : nullptr;
        return doing &&
               doing->text() == "Waiting for Rebuild Reports Archive to finish with the monthly archives ...";
      },
      10000));
  // What the run appends meanwhile is in the report.
  std::ofstream(archive + "/03_2024_DAY.TXT", std::ios::app | std::ios::binary)
      << "03/09/24 08:00:00, 52, 000, Standard Device, 0042, appended by the run\r\n";
  turn.reset();
  ASSERT_TRUE(WaitWorkEnded());
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        runtime().pumpEvents();
        return w.isNull();
      },
      10000));
  EXPECT_NE(PdfText(pdf).find("appended by the run"), std::string::npos);
}

// Reports > Rebuild Reports Archive and an archive report (Print) over day
// files a run cannot bring in: a journal of a cut run that does not check, a
// full disk, and a cut run's monthly file that cannot be cut back. Rebuild
// says in a message that it did not finish, naming the file and the cause
// (it never closes as if done); the report says it cannot be made when the
// monthly files are not whole, and otherwise holds every line of the month,
// those that wait in day files read where they are, and says why they wait.
// Once the cause is dealt with as the message says, Rebuild finishes without
// a word.
TEST_F(ArchiveBesideWindowTest, RebuildAndAReportOverAnArchiveThatCannotBeBroughtUpToDateSaySo) {
  RegisterReportWindows(owner);
  struct Case {
    const char* what;
    const char* file;   // named by both messages, below MsgArchive/
    const char* cause;  // in Rebuild's message
    bool reportMade;
  } cases[] = {
      {"a journal that does not check", "Consolidation.jnl", "does not check", false},
      {"a full disk", "02_2024_DAY.TXT", "Disk full (writing ", true},
      {"a monthly file that cannot be cut back", "02_2024_DAY.TXT", "Path/File access error (cutting back ", false},
  };
  const std::string first = gDatabasePath;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = c.what;
    // A month of 100 lines, and ten March and twenty February day files.
    gDatabasePath = first + "/" + std::to_string(&c - cases);
    archive = gDatabasePath + "/MsgArchive";
    std::optional<Mounted> disk;
    if (name == "a full disk") {
      disk.emplace(gDatabasePath);
      if (!disk->ok) GTEST_SKIP() << "this run cannot mount a tmpfs";
    }
    files::MakeDirs(archive + "/PageSent");
    Month(100);
    for (int i = 0; i < 30; ++i)
      WriteText(archive + "/PageSent/" + vb::ZeroPad(i, 6) + ".ARC",
                std::string(i % 3 == 0 ? "03/" : "02/") + vb::ZeroPad(1 + i % 28, 2) + "/24 10:00:00, 52, 001, " +
                    "Standard Device, 0042, waiting line " + std::to_string(i) + "\r\n");
    std::optional<ImmutableFile> locked;
    if (disk) {
      disk->Fill();
    } else {
      std::string why;
      const std::string cut = first + "/cut" + std::to_string(&c - cases);
      // Held at the first flush of the appends, after the new February
      // file's heading and the journal.
      if (!CutConsolidation(gDatabasePath, CurrentArchiveMonth(), "fsync", 3, cut, why)) GTEST_SKIP() << why;
      gDatabasePath = cut;
      archive = cut + "/MsgArchive";
      const std::string journal = archive + "/Consolidation.jnl";
      if (name == "a journal that does not check") {
        // A length's digit made a letter.
        std::string text = ReadText(journal);
        const size_t at = text.find('\t', text.find("\nM\t") + 3) + 1;
        text[at] = 'Z';
        WriteText(journal, text);
      } else if (!locked.emplace(archive + "/" + c.file).ok()) {
        GTEST_SKIP() << "cannot make a file refuse changes here";
      }
    }
    const std::string file = archive + "/" + c.file;
    const std::map<std::string, std::string> before = ArchiveTexts();

    // Rebuild says it did not finish, and why.
    const size_t told = sim.messages.size();
    ASSERT_TRUE(RunRegisteredCommand(Command::RebuildReportsArchive));
    ASSERT_TRUE(WaitWorkEnded());
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          runtime().pumpEvents();
          return sim.messages.size() > told;
        },
        10000));
    const std::string rebuild = sim.messages.back().prompt;
    EXPECT_TRUE(rebuild.starts_with("Rebuild Reports Archive did not finish. ")) << rebuild;
    EXPECT_NE(rebuild.find(file), std::string::npos) << rebuild;
    EXPECT_NE(rebuild.find(c.cause), std::string::npos) << rebuild;
    if (!c.reportMade) {
      EXPECT_TRUE(ArchiveTexts() == before) << "something was cut, deleted or stored";
    }

    // The report over March, printed: made whole, or said to be impossible.
    ::unlink(pdf.c_str());
    QPointer<ReportWindow> w = NewActivityReport(owner);
    w->show();
    w->cmdPrint_Click();
    ASSERT_TRUE(WaitWorkEnded());
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          runtime().pumpEvents();
          return sim.messages.size() > told + 1 && (!c.reportMade || w.isNull());
        },
        30000));
    const std::string report = sim.messages[told + 1].prompt;
    EXPECT_NE(report.find(file), std::string::npos) << report;
    if (c.reportMade) {
      EXPECT_NE(report.find("The report holds the lines of those archive files"), std::string::npos) << report;
      const std::string text = PdfText(pdf);
      // The ten March lines, each once; no February line.
      size_t lines = 0;
      for (size_t at = text.find("waiting line "); at != std::string::npos; at = text.find("waiting line ", at + 1))
        ++lines;
      EXPECT_EQ(lines, 10u);
      for (int i = 0; i < 30; i += 3) EXPECT_NE(text.find("waiting line " + std::to_string(i)), std::string::npos) << i;
      EXPECT_NE(text.find("message number 99"), std::string::npos);
    } else {
      EXPECT_TRUE(report.starts_with("The report cannot be made. ")) << report;
      EXPECT_FALSE(w.isNull());
      EXPECT_FALSE(files::Exists(pdf));
      EXPECT_TRUE(ArchiveTexts() == before) << "something was cut, deleted or stored";
      if (w) w->close();
    }

    // The cause dealt with as told, Rebuild finishes without a word.
    if (disk) disk->Empty();
    if (name == "a journal that does not check") ::unlink(file.c_str());
    locked.reset();
    const size_t quiet = sim.messages.size();
    ASSERT_TRUE(RunRegisteredCommand(Command::RebuildReportsArchive));
    ASSERT_TRUE(WaitWorkEnded());
    runtime().pumpEvents();
    EXPECT_EQ(sim.messages.size(), quiet) << sim.messages.back().prompt;
    EXPECT_TRUE(FilesBelow(archive + "/PageSent").empty());
  }
}

}  // namespace beside
}  // namespace orv::test
