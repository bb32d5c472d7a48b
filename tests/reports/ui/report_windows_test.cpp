// The report windows: start values, leave rules, access keys, the
// exact filter, sort, title and heading handed to the engine, failure paths,
// the table deleted or kept; every layout printed to PDF and read back; and
// the preview, which draws only the pages in sight.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QAction>
#include <QLabel>
#include <QPointer>
#include <QPrinter>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <QHelpEngineCore>
#include <cstdio>
#include <filesystem>

#include "core/files.h"
#include "core/globals.h"
#include "core/installation.h"
#include "core/log.h"
#include "core/runtime.h"
#include "core/ui/background_work.h"
#include "core/ui/form_helpers.h"
#include "core/ui/help.h"
#include "records/tables.h"
#include "reports/report_connection.h"
#include "reports/report_engine.h"
#include "reports/report_tables.h"
#include "reports/ui/report_document.h"
#include "reports/ui/report_preview.h"
#include "reports/ui/report_window.h"
#include "support/pdf_text.h"
#include "support/test_support.h"
#include "support/widget_finders.h"

namespace orv::test {
namespace {

// The text with every run of blanks and line ends as one blank: a title
// wrapped over two lines reads as one.
std::string Words(const std::string& text) {
  std::string out;
  for (char ch : text) {
    const bool blank = ch == ' ' || ch == '\n' || ch == '\r' || ch == '\f';
    if (blank && (out.empty() || out.back() == ' ')) continue;
    out += blank ? ' ' : ch;
  }
  return out;
}

// A report is built beside its window: its work is waited for, and what it
// hands back to the window's thread is run.
void Flush() {
  (void)QTest::qWaitFor(
      [] {
        runtime().pumpEvents();
        return BackgroundWorkRunning() == 0;
      },
      60000);
  runtime().pumpEvents();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QCoreApplication::processEvents();
}

class ReportWindowsTest : public RuntimeTest {
 protected:
  void SetUp() override {
    RuntimeTest::SetUp();
    // A data folder named in letters beyond ASCII, as Linux names it (UTF-8).
    data = dataDir.path() + "/Daten-B\xC3\xBCro \xE8\xB3\x87\xE6\x96\x99";
    files::MakeDirs(data + "/MsgArchive");
    files::MakeDirs(data + "/System");
    gDatabasePath = data;
    vb::DateParts p;
    p.year = 2024, p.month = 3, p.day = 10, p.hour = 9;
    sim.setNow(vb::FromOleDateLocal(vb::ToOleDate(p)));
    cnReports().Open();
    owner = new QWidget;
    owner->show();
    pdf = programDir.path() + "/out.pdf";
    PrinterChooser() = [this](QPrinter& printer, QWidget*) {
      ++printerAsked;
      if (!printAnswer) return false;
      printer.setOutputFormat(QPrinter::PdfFormat);
      printer.setOutputFileName(QString::fromStdString(pdf));
      return true;
    };
    reportRunObserver() = [this](const ReportRun& r) { runs.push_back(r); };
    SetHelpOpener([this](const QUrl&) {
      ++helpOpened;
      return true;
    });
  }
  void TearDown() override {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (qobject_cast<ReportPreview*>(w)) w->close();
    reportPagePaintObserver() = nullptr;
    delete owner;
    Flush();
    reportRunObserver() = nullptr;
    SetHelpOpener(nullptr);
    RuntimeTest::TearDown();
  }
  template <class T>
  T* Child(QWidget* w, const char* name) {
    T* c = w->findChild<T*>(name);
    EXPECT_NE(c, nullptr) << name;
    return c;
  }
  // Shows the window and waits until the X server has made it the active one:
  // before that, a box given the focus takes none and leaving it runs no rule.
  void Activate(QWidget* w) {
    w->show();
    ASSERT_TRUE(test::ActivateByUser(w)) << w->objectName().toStdString();
  }
  // Types text into a box and leaves it as Tab does (the leave rule runs).
  // The box itself is told that it was left: the X server may meanwhile have
  // given the keyboard to another window (a late answer about a window closed
  // before), and a box of a window without the keyboard is told nothing.
  void TypeAndLeave(QLineEdit* box, const QString& text) {
    box->setFocus();
    box->selectAll();
    QTest::keyClick(box, Qt::Key_Backspace);
    QTest::keyClicks(box, text);
    QFocusEvent leave(QEvent::FocusOut, Qt::TabFocusReason);
    QApplication::sendEvent(box, &leave);
    box->clearFocus();
    QApplication::processEvents();
  }
  void MonthFile(const std::string& name, const std::string& header, const std::string& lines) {
    WriteText(data + "/MsgArchive/" + name, header + "\r\n" + lines);
  }
  bool Exists(const char* table) const { return files::Exists(gProgramFolder + "/" + table); }
  // The preview window on the screen, if one is.
  static ReportPreview* OpenPreview() {
    for (QWidget* t : QApplication::topLevelWidgets())
      if (auto* p = qobject_cast<ReportPreview*>(t); p && p->isVisible()) return p;
    return nullptr;
  }
  // Lets the event loop run until the condition holds, for at most 5 s of
  // real time: a page is drawn only once the X server has answered that the
  // preview shows, which on a busy machine takes longer than a few passes
  // through the events already queued.
  template <class F>
  static bool WaitFor(F condition) {
    return QTest::qWaitFor(condition, 5000);
  }
  static void Trigger(QWidget* w, const char* action) {
    QAction* a = w->findChild<QAction*>(action);
    ASSERT_NE(a, nullptr) << action;
    a->trigger();
  }
  // An activity report of many rows in March 2024, previewed from its window
  // (which closes); the pages the preview draws are noted in drawn.
  ReportPreview* PreviewManyRows(int count) {
    std::string rows;
    for (int i = 0; i < count; ++i)
      rows += "03/05/24 10:00:00, 52, 000, Standard Device, " + vb::ZeroPad(1 + i, 4) + ", row " + std::to_string(i) +
              "\r\n";
    MonthFile("03_2024_DAY.TXT", kDayHeaderText, rows);
    reportPagePaintObserver() = [this](int page) { drawn.push_back(page); };
    QPointer<ReportWindow> w = NewActivityReport(owner);
    w->show();
    w->cmdPreview_Click();
    Flush();
    EXPECT_TRUE(w.isNull());
    return OpenPreview();
  }
  bool Drawn(int page) const { return std::find(drawn.begin(), drawn.end(), page) != drawn.end(); }
  static constexpr const char* kDayHeaderText = "DateTime,Source,SourceID,DeviceType,DeviceNo,Message";
  std::vector<int> drawn;

  TempDir dataDir;
  std::string data, pdf;
  QWidget* owner = nullptr;
  bool printAnswer = true;
  int printerAsked = 0, helpOpened = 0;
  std::vector<ReportRun> runs;
};

const std::string kDayHeader = "DateTime,Source,SourceID,DeviceType,DeviceNo,Message";

TEST_F(ReportWindowsTest, ActivityStartValuesPrintTheMonthAndDeleteTheTable) {
  MonthFile("03_2024_DAY.TXT", kDayHeader,
            "03/05/24 10:00:00, 52, 000, Standard Device, 0012, Hello\r\n"
            "04/01/24 00:00:00, 52, 000, Standard Device, 0013, Next month\r\n");
  QPointer<ReportWindow> w = NewActivityReport(owner);
  w->show();
  EXPECT_EQ(w->windowTitle(), "Activity Report");
  EXPECT_EQ(Child<QComboBox>(w, "cmbSource")->currentText(), "All");
  EXPECT_EQ(w->txtDeviceFrom->text(), "0001");
  EXPECT_EQ(w->txtDeviceTo->text(), "9999");
  EXPECT_EQ(w->dtpFromDate->date(), QDate(2024, 3, 1));
  EXPECT_EQ(w->dtpToDate->date(), QDate(2024, 3, 31));
  EXPECT_EQ(w->cmbSortBy->currentText(), "Device ID");
  EXPECT_EQ(w->cmbOrder->currentText(), "Ascending");
  EXPECT_FALSE(Child<QCheckBox>(w, "chkFullMessage")->isChecked());
  w->cmdPrint_Click();
  Flush();
  EXPECT_TRUE(w.isNull());
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].filter, "DateTime >= '3/1/2024' AND DateTime < '4/1/2024' ");
  EXPECT_EQ(runs[0].sort, "DeviceNo ASC");
  EXPECT_EQ(runs[0].options.title.toStdString(), "Activity by Device ID Report");
  EXPECT_EQ(runs[0].options.header.toStdString(),
            "From Device ID 0001 To Device ID 9999 ; Source: All ; From Date 3/1/2024 To Date 3/31/2024");
  EXPECT_EQ(printerAsked, 1);
  const std::string text = PdfText(pdf);
  EXPECT_NE(text.find("Activity by Device ID Report"), std::string::npos) << text;
  EXPECT_NE(text.find("03/05/24 10:00:00 AM"), std::string::npos) << text;
  EXPECT_NE(text.find("Network"), std::string::npos);
  EXPECT_EQ(text.find("Next month"), std::string::npos);
  EXPECT_NE(text.find("Page 1 of 1"), std::string::npos);
  EXPECT_FALSE(Exists(kActivityTableName));
  EXPECT_TRUE(owner->isEnabled());
}

// The Activity report lists the archive of the pages sent and the events
// received, and its help says so: a failed page is not among its lines (the
// help names the Failed Messages report for it), nor are logins.
TEST_F(ReportWindowsTest, ActivityListsWhatItsHelpSays) {
  MonthFile("03_2024_DAY.TXT", kDayHeader,
            "03/05/24 10:00:00, 52, 000, Standard Device, 0012, Sent page\r\n"
            "03/05/24 10:01:00, 54, 007, Alarm, 007, Status Report: Alarm On\r\n"
            "03/05/24 10:02:00, 55, 003, Wireless Pendant / Compact Transmitter, 003, Status Report: Call\r\n"
            "03/05/24 10:03:00, 56, 002, Serial Port Data Stream, 002, Stream line\r\n");
  MonthFile("03_2024_ERR.TXT", kDayHeader, "03/05/24 10:04:00, 91, 2, Standard Device, 0012, Lost page\r\n");
  QPointer<ReportWindow> w = NewActivityReport(owner);
  w->show();
  w->cmdPrint_Click();
  Flush();
  const std::string text = PdfText(pdf);
  for (const char* line : {"Sent page", "Status Report: Alarm On", "Status Report: Call", "Stream line"})
    EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
  EXPECT_EQ(text.find("Lost page"), std::string::npos) << text;

  const QString documentation = HelpDocumentationPath();
  ASSERT_FALSE(documentation.isEmpty()) << "the build makes Orvanta.qch";
  QTemporaryDir dir;
  QHelpEngineCore help(dir.filePath("check.qhc"));
  help.setReadOnly(false);
  ASSERT_TRUE(help.setupData());
  ASSERT_TRUE(help.registerDocumentation(documentation));
  QTextDocument page;
  page.setHtml(QString::fromUtf8(help.fileData(HelpTopicUrl(106000))));
  const QString all = page.toPlainText();
  const qsizetype from = all.indexOf("Activity Report\n"), to = all.indexOf("Statistics Report\n");
  ASSERT_TRUE(from >= 0 && to > from) << all.toStdString();
  const std::string activity = all.mid(from, to - from).toStdString();
  for (const char* said : {"pages sent", "alarm points' status reports", "wireless pendants' status reports",
                           "serial port data streams", "they are in the Failed Messages Report"})
    EXPECT_NE(activity.find(said), std::string::npos) << said << "\n" << activity;
  EXPECT_EQ(activity.find("logins and"), std::string::npos) << activity;
}

// Within the sort chosen, the rows of one device (or one source) come in time
// order, whatever order the archive holds them in.
TEST_F(ReportWindowsTest, FailedMessagesComeInTimeOrderWithinTheSortChosen) {
  MonthFile("03_2024_ERR.TXT", kDayHeader,
            "03/05/24 11:24:04, 91, 1, Standard Device, 0001, B\r\n"
            "03/05/24 11:00:00, 91, 2, Standard Device, 0002, E\r\n"
            "03/05/24 11:23:53, 91, 1, Standard Device, 0001, A\r\n"
            "03/05/24 11:32:52, 91, 3, Standard Device, 0001, C\r\n"
            "03/05/24 10:00:00, 91, 2, Standard Device, 0002, D\r\n");
  struct Case {
    int sortBy;  // entry of the sort list
    int order;   // 0 Ascending, 1 Decending
    std::vector<const char*> times;
  } cases[] = {
      {0, 0, {"11:23:53", "11:24:04", "11:32:52", "10:00:00", "11:00:00"}},
      {0, 1, {"10:00:00", "11:00:00", "11:23:53", "11:24:04", "11:32:52"}},
      {1, 1, {"11:32:52", "11:24:04", "11:23:53", "11:00:00", "10:00:00"}},
      {2, 0, {"10:00:00", "11:00:00", "11:23:53", "11:24:04", "11:32:52"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.sortBy) + " " + std::to_string(c.order));
    std::filesystem::remove(pdf);
    QPointer<ReportWindow> w = NewFailedMessagesReport(owner);
    w->show();
    w->cmbSortBy->setCurrentIndex(c.sortBy);
    w->cmbOrder->setCurrentIndex(c.order);
    w->cmdPrint_Click();
    Flush();
    const std::string text = PdfText(pdf);
    size_t at = 0;
    for (const char* t : c.times) {
      const size_t found = text.find(std::string("03/05/24 ") + t, at);
      ASSERT_NE(found, std::string::npos) << t << " after position " << at << "\n" << text;
      at = found + 1;
    }
  }
}

TEST_F(ReportWindowsTest, NumberBoxesFollowTheirLeaveRules) {
  QPointer<ReportWindow> w = NewActivityReport(owner);
  Activate(w);
  TypeAndLeave(w->txtDeviceFrom, "");
  EXPECT_EQ(w->txtDeviceFrom->text(), "0001");
  TypeAndLeave(w->txtDeviceFrom, "7a-");
  EXPECT_EQ(w->txtDeviceFrom->text(), "0007");
  TypeAndLeave(w->txtDeviceTo, "");
  EXPECT_EQ(w->txtDeviceTo->text(), "9999");
  TypeAndLeave(w->txtDeviceFrom, "120");
  TypeAndLeave(w->txtDeviceTo, "5");
  EXPECT_EQ(w->txtDeviceTo->text(), "0120");
  // Choosing Date & Time turns the direction to Decending.
  w->cmbSortBy->setCurrentIndex(1);
  emit w->cmbSortBy->activated(1);
  EXPECT_EQ(w->cmbOrder->currentText(), "Decending");
  w->close();
}

// The date boxes take typed dates as the time boxes take typed times: a date
// typed whole over a selection (Home, Shift+End) or after Tab, or part by
// part after a click on the part, is the date the box shows and the report's
// period; a month or year typed keeps the day within its month, and a day
// the month does not have (2/30) is refused with the box showing what it
// holds.
TEST_F(ReportWindowsTest, DateBoxesTakeTypedDatesAndThePeriodFollows) {
  enum class Into { kWhole, kTab, kClick };
  struct Typed {
    Into into;
    int clicked;  // the character clicked, for kClick
    const char* keys;
  };
  struct Case {
    const char* what;
    Typed from, to;
    const char *fromShown, *toShown;
    const char *filter, *period;
  } cases[] = {
      {"whole dates over Home, Shift+End", {Into::kWhole, 0, "3/1/2026"}, {Into::kWhole, 0, "2/15/2027"}, "3/1/2026",
       "2/15/2027", "DateTime >= '3/1/2026' AND DateTime < '2/16/2027' ", "From Date 3/1/2026 To Date 2/15/2027"},
      {"whole dates after Tab, a year of two digits", {Into::kTab, 0, "12/1/25"}, {Into::kTab, 0, "1/5/2026"},
       "12/1/2025", "1/5/2026", "DateTime >= '12/1/2025' AND DateTime < '1/6/2026' ",
       "From Date 12/1/2025 To Date 1/5/2026"},
      {"a part each after a click", {Into::kClick, 2, "5"}, {Into::kClick, 5, "2025"}, "3/5/2024", "3/31/2025",
       "DateTime >= '3/5/2024' AND DateTime < '4/1/2025' ", "From Date 3/5/2024 To Date 3/31/2025"},
      {"a month without the day shown", {Into::kClick, 0, "2"}, {Into::kClick, 0, "4"}, "2/1/2024", "4/30/2024",
       "DateTime >= '2/1/2024' AND DateTime < '5/1/2024' ", "From Date 2/1/2024 To Date 4/30/2024"},
      {"impossible days refused", {Into::kTab, 0, "2/30/2025"}, {Into::kTab, 0, "4/31/2027"}, "2/3/2025",
       "4/3/2027", "DateTime >= '2/3/2025' AND DateTime < '4/4/2027' ", "From Date 2/3/2025 To Date 4/3/2027"},
      {"the day of a leap year kept while its year is typed", {Into::kWhole, 0, "2/29/2024"},
       {Into::kWhole, 0, "2/29/2028"}, "2/29/2024", "2/29/2028", "DateTime >= '2/29/2024' AND DateTime < '3/1/2028' ",
       "From Date 2/29/2024 To Date 2/29/2028"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    runs.clear();
    QPointer<ReportWindow> w = NewActivityReport(owner);
    Activate(w);
    ASSERT_EQ(w->dtpFromDate->text(), "3/1/2024");
    for (auto [box, typed] : {std::pair{w->dtpFromDate, c.from}, std::pair{w->dtpToDate, c.to}}) {
      auto* text = box->findChild<QLineEdit*>();
      switch (typed.into) {
        case Into::kWhole:
          box->setFocus(Qt::MouseFocusReason);
          QTest::keyClick(box, Qt::Key_Home);
          QTest::keyClick(box, Qt::Key_End, Qt::ShiftModifier);
          ASSERT_EQ(text->selectedText(), box->text());
          break;
        case Into::kTab:
          box->setFocus(Qt::TabFocusReason);
          break;
        case Into::kClick: {
          box->setFocus(Qt::MouseFocusReason);
          const int y = text->height() / 2;
          int x = 0;
          while (x < text->width() && text->cursorPositionAt(QPoint(x, y)) <= typed.clicked) ++x;
          QTest::mouseClick(text, Qt::LeftButton, Qt::NoModifier, QPoint(x - 1, y));
          break;
        }
      }
      QTest::keyClicks(box, QString::fromLatin1(typed.keys));
    }
    EXPECT_EQ(w->dtpFromDate->text().toStdString(), c.fromShown);
    EXPECT_EQ(w->dtpToDate->text().toStdString(), c.toShown);
    // The boxes hold what they show.
    EXPECT_EQ(w->dtpFromDate->date().toString("M/d/yyyy"), w->dtpFromDate->text());
    EXPECT_EQ(w->dtpToDate->date().toString("M/d/yyyy"), w->dtpToDate->text());
    QTest::keyClick(w, Qt::Key_P, Qt::AltModifier);
    Flush();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].filter, c.filter);
    EXPECT_NE(runs[0].options.header.toStdString().find(c.period), std::string::npos)
        << runs[0].options.header.toStdString();
    if (w) w->close();
    Flush();
  }
}

TEST_F(ReportWindowsTest, AccessKeysPrintPreviewHelpAndClose) {
  MonthFile("03_2024_DAY.TXT", kDayHeader, "03/05/24 10:00:00, 52, 000, Standard Device, 0012, Hello\r\n");
  {
    QPointer<ReportWindow> w = NewActivityReport(owner);
    Activate(w);
    QTest::keyClick(w, Qt::Key_H, Qt::AltModifier);
    EXPECT_EQ(helpOpened, 1);
    QTest::keyClick(w, Qt::Key_F1);
    EXPECT_EQ(helpOpened, 2);
    QTest::keyClick(w, Qt::Key_C, Qt::AltModifier);
    Flush();
    EXPECT_TRUE(w.isNull());
  }
  {
    // Cancel in the printer dialog prints nothing; the run ends normally.
    printAnswer = false;
    QPointer<ReportWindow> w = NewActivityReport(owner);
    w->show();
    QTest::keyClick(w, Qt::Key_P, Qt::AltModifier);
    Flush();
    EXPECT_TRUE(w.isNull());
    EXPECT_EQ(printerAsked, 1);
    EXPECT_FALSE(files::Exists(pdf));
    EXPECT_FALSE(Exists(kActivityTableName));
    EXPECT_TRUE(sim.messages.empty());
  }
  {
    QPointer<ReportWindow> w = NewActivityReport(owner);
    w->show();
    QTest::keyClick(w, Qt::Key_R, Qt::AltModifier);
    Flush();
    EXPECT_TRUE(w.isNull());
    ReportPreview* preview = OpenPreview();
    ASSERT_NE(preview, nullptr);
    EXPECT_EQ(preview->windowTitle(), "Activity Report");
    EXPECT_FALSE(preview->isModal());
    EXPECT_TRUE(runs.back().preview);
    preview->close();
  }
  {
    // Esc closes as well.
    QPointer<ReportWindow> w = NewActivityReport(owner);
    w->show();
    QTest::keyClick(w->txtDeviceFrom, Qt::Key_Escape);
    Flush();
    EXPECT_TRUE(w.isNull());
  }
}

// Each report window opens with the keyboard on a control the user sees, not
// on a command button kept out of sight (where a Space would close it).
TEST_F(ReportWindowsTest, EachWindowOpensWithTheKeyboardOnAControlInSight) {
  for (ReportWindow* (*make)(QWidget*) : {NewActivityReport, NewStatisticsReport, NewFailedMessagesReport,
                                          NewSupervisionReport, NewPagerDBReport, NewAlarmDBReport,
                                          NewWirelessDBReport}) {
    QPointer<ReportWindow> w = make(owner);
    Activate(w);
    if (HasFatalFailure()) return;
    QWidget* focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr) << w->objectName().toStdString();
    EXPECT_EQ(focus->window(), w.data()) << w->objectName().toStdString();
    EXPECT_TRUE(focus->isVisible() && !HeldOutOfSight(focus))
        << w->objectName().toStdString() << ": " << focus->objectName().toStdString();
    w->close();
    Flush();
  }
}

TEST_F(ReportWindowsTest, AMissingArchiveFolderKeepsTheWindowOpenAndALaterPrintPrints) {
  std::filesystem::remove_all(data + "/MsgArchive");
  QPointer<ReportWindow> w = NewActivityReport(owner);
  w->show();
  w->cmdPreview_Click();
  Flush();
  ASSERT_FALSE(w.isNull());
  EXPECT_TRUE(w->isVisible());
  EXPECT_FALSE(w->mPreview);
  ASSERT_GE(sim.messages.size(), 1u);
  EXPECT_EQ(sim.messages.back().prompt,
            "Error creating database for the requested report. Please confirm that the folder " + data +
                "/MsgArchive/ exists and that you have the required access permissions. ");
  files::MakeDirs(data + "/MsgArchive");
  w->cmdPrint_Click();
  Flush();
  EXPECT_TRUE(w.isNull());
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_FALSE(runs[0].preview);
}

TEST_F(ReportWindowsTest, EachWindowHandsItsFilterSortTitleAndHeadingToTheEngine) {
  MonthFile("03_2024_DAY.TXT", kDayHeader, "03/05/24 10:00:00, 52, 000, Standard Device, 0012, Hello\r\n");
  MonthFile("03_2024_ERR.TXT", kDayHeader, "03/05/24 10:00:00, 91, 2, Standard Device, 0012, Hello\r\n");
  MonthFile("03_2024_DSV.TXT",
            "DeviceNo,RequestDateTime,RequestCount,ResponseReceived,ResponseDateTime,ResponseSource,FailureDetected,"
            "FailureDesc,UnSolicited",
            "0012, 03/05/24 10:00:00, 1, 0, ,N/A, 1, No Response from Device, 0\r\n");
  struct Case {
    ReportWindow* (*make)(QWidget*);
    const char* table;
    bool kept;
    std::string filter, sort, title, header;
  };
  const Case cases[] = {
      {NewStatisticsReport, kActivityTableName, true, "", "DeviceNo ASC, DeviceType ASC, Source ASC",
       "Statistics by Device ID Report",
       "From Device ID 0001 To Device ID 9999 ; Source: All ; From Date 3/1/2024 To Date 3/31/2024"},
      {NewFailedMessagesReport, kFailedTableName, false, "DateTime >= 3/1/2024 AND DateTime < 4/1/2024 ",
       "DeviceNo ASC", "Failed Messages by Device ID Report",
       "From Device ID 0001 To Device ID 9999 ; Source: All ; From Date 3/1/2024 To Date 3/31/2024"},
      {NewSupervisionReport, kSupervisionTableName, false,
       "(DeviceNo >= '0001' AND DeviceNo <= '9999' AND RequestDateTime >= '3/1/2024' AND RequestDateTime < "
       "'4/1/2024' AND ResponseReceived = 0) OR (DeviceNo >= '0001' AND DeviceNo <= '9999' AND RequestDateTime >= "
       "'3/1/2024' AND RequestDateTime < '4/1/2024' AND FailureDetected = 1) ",
       "DeviceNo ASC", "Device Supervision by Device ID Report",
       "From Device ID 0001 To Device ID 9999 ; From Date 3/1/2024 To Date 3/31/2024 ; Non Responsive Devices Only"},
      {NewAlarmDBReport, kAlarmTableName, false,
       "AlarmNo >= 001 AND AlarmNo <= 500 AND PagerNo >= 0000 AND PagerNo <= 9999 ", "AlarmNo ASC",
       "Alarm Points Database by Alarm Point Report",
       "From Alarm 001 To Alarm 500 ; From Device ID 0000 To Device ID 9999 ; Contain Message: All"},
      {NewWirelessDBReport, kWirelessTableName, false,
       "DeviceNo >= 001 AND DeviceNo <= 999 AND DeviceCode >= 0000000 AND DeviceCode <= 9999999 AND PagerNo >= 0000 "
       "AND PagerNo <= 9999 ",
       "DeviceNo ASC", "Wireless Pendants & Compact Transmitters Database by Pendant ID Report",
       "From Pendant ID 001 To Pendant ID 999 ; From Pendant Code 0000000 To Pendant Code 9999999 ; From Device ID "
       "0000 To Device ID 9999 ; Supervised: All  ; Contain Message: All"},
      {NewPagerDBReport, kPagerTableName, false,
       "PagerNo >= 0001 AND PagerNo <= 9999 AND CapCode >= 0000000 AND CapCode <= 9999999 ", "PagerNo ASC",
       "Device Database by Device ID Report",
       "From Device ID 0001 To Device ID 9999 ; Service: All ; From Device Code 0000000 To Device Code 9999999 ; "
       "Device Type: All Device Types ; Mode: All ; Format: All ; Baud Rate: All ; Device is Active: All  ; Use "
       "Time Stamp: All  ; Sequential Group / Individual Device: All ; Membership in Group: All ; Description: All "
       "; Location: All ; Supervised: All "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    runs.clear();
    std::filesystem::remove(pdf);
    QPointer<ReportWindow> w = c.make(owner);
    w->show();
    w->cmdPrint_Click();
    Flush();
    EXPECT_TRUE(w.isNull());
    EXPECT_TRUE(sim.messages.empty()) << (sim.messages.empty() ? "" : sim.messages.back().prompt);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].filter, c.filter);
    EXPECT_EQ(runs[0].sort, c.sort);
    EXPECT_EQ(runs[0].options.title.toStdString(), c.title);
    EXPECT_EQ(runs[0].options.header.toStdString(), c.header);
    EXPECT_EQ(Exists(c.table), c.kept);
    EXPECT_NE(Words(PdfText(pdf)).find(c.title), std::string::npos);
  }
}

TEST_F(ReportWindowsTest, SourceChoicesAndDeviceRangesShapeTheFilter) {
  MonthFile("03_2024_DAY.TXT", kDayHeader, "03/05/24 10:00:00, 52, 000, Standard Device, 0012, Hello\r\n");
  gMaxPABXLines = 2;
  const std::string period = "DateTime >= '3/1/2024' AND DateTime < '4/1/2024' ";
  struct Case {
    ReportWindow* (*make)(QWidget*);
    const char* from;
    const char* to;
    const char* source;
    std::string filter;
  };
  const Case cases[] = {
      {NewActivityReport, "5", "100", "Network",
       "DeviceNo >= 0005 AND DeviceNo <= 0100 AND " + period + "AND Source LIKE 'Network%' "},
      {NewActivityReport, "1", "9999", "Line", "(" + period + " AND Source = 'Line') "},
      {NewActivityReport, "0", "9998", "Alarm Point",
       "DeviceNo >= 0001 AND DeviceNo <= 9998 AND " + period + "AND Source LIKE 'Alarm Point%' "},
      {NewStatisticsReport, "1", "9999", "Network", "Source LIKE 'Network%' "},
      {NewStatisticsReport, "5", "100", "Network", "DeviceNo >= 0005 AND DeviceNo <= 0100 AND Source LIKE 'Network%' "},
      {NewStatisticsReport, "5", "100", "Line", "(DeviceNo >= 0005 AND DeviceNo <= 0100  AND Source = 'Line') "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.filter);
    runs.clear();
    QPointer<ReportWindow> w = c.make(owner);
    Activate(w);
    TypeAndLeave(w->txtDeviceFrom, c.from);
    TypeAndLeave(w->txtDeviceTo, c.to);
    auto* source = Child<QComboBox>(w, "cmbSource");
    source->setCurrentIndex(source->findText(c.source));
    w->cmdPrint_Click();
    Flush();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].filter, c.filter);
  }
}

// The archive names an event of a numbered line or port by its description:
// the choices "Line" and "Serial Port Data Stream" select the events of every
// line or port, named or not, and nothing else.
TEST_F(ReportWindowsTest, LineAndPortChoicesSelectTheEventsOfEveryLineAndPort) {
  gMaxPABXLines = 3;
  gPABXLines.assign(3, PabxLineRecord{});
  gPABXLines[0].LineDescription = vb::FixedWidth("Lobby Phone", 25);
  gPABXLines[1].LineDescription = vb::FixedWidth("O'Hara Desk", 25);
  gPABXLines[2].LineDescription = vb::FixedWidth("Lobby Phone", 25);  // the same name twice
  gMaxSerialPorts = 2;
  gSerialPorts.assign(2, PortSettingsRecord{});
  gSerialPorts[0].Description = vb::FixedWidth("Nurse Call", 25);
  gSerialPorts[1].Description = vb::FixedWidth("Fire Panel", 25);
  MonthFile("03_2024_DAY.TXT", kDayHeader,
            "03/05/24 10:00:00, 53, 001, Standard Device, 0012, line one event\r\n"
            "03/05/24 10:01:00, 53, 002, Standard Device, 0012, line two event\r\n"
            "03/05/24 10:02:00, 1, 000, Standard Device, 0012, unnumbered line event\r\n"
            "03/05/24 10:03:00, 56, 001, Serial Port Data Stream, 0012, port one event\r\n"
            "03/05/24 10:04:00, 56, 002, Serial Port Data Stream, 0012, port two event\r\n"
            "03/05/24 10:05:00, 52, 000, Standard Device, 0012, network event\r\n");
  struct Case {
    const char* source;
    std::vector<std::string> shown;
  } cases[] = {
      {"Line", {"line one event", "line two event", "unnumbered line event"}},
      {"Serial Port Data Stream", {"port one event", "port two event"}},
  };
  const std::vector<std::string> all = {"line one event",  "line two event", "unnumbered line event",
                                        "port one event",  "port two event", "network event"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    QPointer<ReportWindow> w = NewActivityReport(owner);
    Activate(w);
    auto* source = Child<QComboBox>(w, "cmbSource");
    source->setCurrentIndex(source->findText(c.source));
    Child<QCheckBox>(w, "chkFullMessage")->setChecked(true);
    w->cmdPrint_Click();
    Flush();
    const std::string text = PdfText(pdf);
    for (const std::string& m : all) {
      const bool want = std::find(c.shown.begin(), c.shown.end(), m) != c.shown.end();
      EXPECT_EQ(text.find(m) != std::string::npos, want) << m << "\n" << text;
    }
  }
}

TEST_F(ReportWindowsTest, TypedTextIsALiteralAndTheGroupRuleHolds) {
  QPointer<ReportWindow> w = NewPagerDBReport(owner);
  w->show();
  auto* name = Child<QLineEdit>(w, "txtUserName");
  name->setText("O'Brien, 50%");
  auto* groupInd = Child<QComboBox>(w, "cmbGroupInd");
  auto* group = Child<QComboBox>(w, "cmbGroup");
  group->setCurrentIndex(5);
  groupInd->setCurrentIndex(2);
  EXPECT_FALSE(group->isEnabled());
  EXPECT_EQ(group->currentIndex(), 0);
  groupInd->setCurrentIndex(0);
  EXPECT_TRUE(group->isEnabled());
  group->setCurrentIndex(5);  // "05"
  // The password is an administrator's matter.
  EXPECT_FALSE(Child<QLineEdit>(w, "txtExtPassword")->isEnabled());
  w->cmdPrint_Click();
  Flush();
  ASSERT_EQ(runs.size(), 1u);
  const std::string f = runs[0].filter;
  EXPECT_EQ(f.substr(0, f.find(") OR ") + 5),
            "(PagerNo >= 0001 AND PagerNo <= 9999 AND CapCode >= 0000000 AND CapCode <= 9999999 AND UserName LIKE "
            "'O''Brien  50[%]%' AND Group1 = '05') OR ");
  EXPECT_NE(f.find("AND Group10 = '05') "), std::string::npos);
  EXPECT_TRUE(runs[0].options.landscape);
  EXPECT_FALSE(Exists(kPagerTableName));
}

TEST_F(ReportWindowsTest, AnErrorAfterHidingLogsShowsAndCloses) {
  QPointer<ReportWindow> w = NewAlarmDBReport(owner);
  w->show();
  Child<QLineEdit>(w, "txtAlarmFrom")->setText("");  // never left: the filter is invalid
  w->cmdPrint_Click();
  Flush();
  EXPECT_TRUE(w.isNull());
  ASSERT_EQ(sim.messages.size(), 1u);
  EXPECT_NE(sim.messages[0].prompt.find("Invalid filter"), std::string::npos);
  EXPECT_NE(ReadText(gProgramFolder + "/" + gAppName + ".log").find("ID50"), std::string::npos);
  // The device window's errors go to the frame's handler under ID54, and its table goes.
  QPointer<ReportWindow> p = NewPagerDBReport(owner);
  p->show();
  Child<QLineEdit>(p, "txtPagerFrom")->setText("");
  p->cmdPrint_Click();
  Flush();
  EXPECT_TRUE(p.isNull());
  EXPECT_NE(ReadText(gProgramFolder + "/" + gAppName + ".log").find("ID54"), std::string::npos);
  EXPECT_FALSE(Exists(kPagerTableName));
  // The statistics window shows its fixed message.
  WriteText(data + "/MsgArchive/03_2024_DAY.TXT", kDayHeader + "\r\nbad line\r\n");
  QPointer<ReportWindow> s = NewStatisticsReport(owner);
  s->show();
  s->cmdPrint_Click();
  Flush();
  ASSERT_FALSE(s.isNull());  // the table could not be built: the window stays
  s->close();
}

TEST_F(ReportWindowsTest, EveryLayoutPrintsToPdf) {
  WriteText(gProgramFolder + "/Message.txt",
            kDayHeader + "\r\n03/05/24 10:00:00, Network, 000, Standard Device, 12, Hello\r\n"
                         "03/06/24 13:00:00, Network, 000, Standard Device, 12, Again\r\n");
  WriteText(gProgramFolder + "/Failed.txt",
            "DateTime,Source,Reason,DeviceType,DeviceNo,Message\r\n03/05/24 10:00:00, NA/Failed, TX N/A, Standard "
            "Device, 12, Lost\r\n");
  WriteText(gProgramFolder + "/Supervision.txt",
            "DeviceNo,RequestDateTime,RequestCount,ResponseReceived,ResponseDateTime,ResponseSource,FailureDetected,"
            "FailureDesc,UnSolicited\r\n12, 03/05/24 10:00:00, 2, 0, ,N/A, 1, No Response from Device, 0\r\n");
  WriteText(gProgramFolder + "/Pager.txt",
            std::string(kPagerTableHeader) +
                "\r\n0012, Pager, Widearea, 0000123, 1200, 2, GOLAY, , , , , Yes, Yes, No, , 3, , , , , , , , , , "
                "Smith, Ward 3, Yes, SN1\r\n");
  WriteText(gProgramFolder + "/Alarm.txt", std::string(kAlarmTableHeader) + "\r\n1, 12, None, Door open\r\n");
  WriteText(gProgramFolder + "/Wireless.txt", std::string(kWirelessTableHeader) + "\r\n1, 123, Yes, 12, None, Bed\r\n");
  WriteText(gProgramFolder + "/Monitor.txt", std::string(kMonitorTableHeader) + "\r\n03/05/24 10:00:00, Network, , 12, Mon\r\n");
  struct Case {
    ReportLayoutId id;
    std::vector<std::string> texts;
    bool pageCount = true;
  };
  const std::vector<Case> cases = {
      {ReportLayoutId::Activity, {"Date & Time", "Source ID", "0012", "03/05/24 10:00:00 AM", "Hello"}},
      // The device ID in four digits, as every list and report shows it.
      {ReportLayoutId::Statistics, {"Device ID: 0012", "Total Messages for Device 0012 from source Network", "Total Messages", "2"}},
      {ReportLayoutId::FailedMessages, {"Details", "TX N/A", "0012", "Lost"}},
      {ReportLayoutId::Supervision, {"Last Status Request", "0012", "No Response from Device", "Page 1"}, false},
      {ReportLayoutId::PagerDB, {"Device Information", "Membership in Groups", "0012", "Pager", "03", "SN1"}},
      {ReportLayoutId::AlarmDB, {"Alarm Point", "001", "0012", "Door open"}},
      // The device ID as the lists show it (four digits).
      {ReportLayoutId::WirelessDB, {"Pendant Code", "0000123", "0012", "Bed"}},
      {ReportLayoutId::Monitor, {"Message / Status", "0012", "Mon"}},
  };
  for (const Case& c : cases) {
    const ReportLayout& layout = GetReportLayout(c.id);
    SCOPED_TRACE(layout.name);
    auto& rs = ReportRecordsetOf(layout.command);
    rs.Filter = "";
    rs.Sort = "";
    RunReportCommand(layout.command, 0, 1e6);
    ReportOptions o;
    o.caption = "Caption";
    // A title longer than the page is wide wraps instead of running off
    // both edges.
    const bool longTitle = c.id == ReportLayoutId::WirelessDB;
    o.title = longTitle ? "Wireless Pendants & Compact Transmitters Database by Pendant ID Report"
                        : "Title of the report";
    o.header = "Heading text";
    o.landscape = c.id == ReportLayoutId::PagerDB;
    ReportDocument doc(c.id, o);
    std::filesystem::remove(pdf);
    ASSERT_TRUE(PrintReport(doc, nullptr));
    const std::string text = PdfText(pdf);
    if (longTitle) {
      EXPECT_NE(Words(text).find(o.title.toStdString()), std::string::npos) << text;
    } else {
      EXPECT_NE(text.find("Title of the report"), std::string::npos) << text;
    }
    EXPECT_NE(text.find("Heading text"), std::string::npos);
    for (const auto& t : c.texts) EXPECT_NE(text.find(t), std::string::npos) << t << "\n" << text;
    EXPECT_EQ(text.find("Page 1 of 1") != std::string::npos, c.pageCount);
  }
}

// A text longer than its cell wraps inside it and its row grows, on a page
// narrower than the layout too; only the message the user chose to cut is cut.
TEST_F(ReportWindowsTest, NoCellIsCutWithoutWrapping) {
  std::string words;
  for (int i = 0; i < 60; ++i) words += "word" + std::to_string(i) + " ";
  WriteText(gProgramFolder + "/Message.txt", kDayHeader + "\r\n03/05/24 10:00:00, Network, 000, Standard Device, 12, " +
                                                 words + std::string(120, 'x') + "\r\n");
  WriteText(gProgramFolder + "/Pager.txt",
            std::string(kPagerTableHeader) +
                "\r\n0012, Email Notification, Email Forwarding Service, 0000123, 1200, 2, GOLAY, , , , , Yes, Yes, "
                "No, , 3, , , , , , , , , , A rather long device name here, Ward 3 East Wing, Yes, SN1\r\n");
  struct Case {
    ReportLayoutId id;
    bool messageCanGrow;
    bool landscape;
  };
  for (const Case& c : {Case{ReportLayoutId::Activity, true, false}, Case{ReportLayoutId::PagerDB, false, true}}) {
    const ReportLayout& layout = GetReportLayout(c.id);
    SCOPED_TRACE(layout.name);
    auto& rs = ReportRecordsetOf(layout.command);
    rs.Filter = "";
    rs.Sort = "";
    RunReportCommand(layout.command, 0, 1e6);
    ReportOptions o;
    o.title = "T";
    o.messageCanGrow = c.messageCanGrow;
    o.landscape = c.landscape;
    ReportDocument doc(c.id, o);
    ASSERT_EQ(doc.rowCount(), 1u);
    // Without the full message the activity report cuts it, as chosen.
    o.messageCanGrow = false;
    ReportDocument chosen(c.id, o);
    for (double width : {static_cast<double>(layout.pageWidth), layout.pageWidth * 0.8}) {
      doc.Paginate(width, 14400);
      EXPECT_TRUE(doc.CutCells().isEmpty()) << width << "\n" << doc.CutCells().join("\n").toStdString();
      chosen.Paginate(width, 14400);
      EXPECT_TRUE(chosen.CutCells().isEmpty()) << width << "\n" << chosen.CutCells().join("\n").toStdString();
    }
  }
}

TEST_F(ReportWindowsTest, ManyRowsPaginateWithPageCounts) {
  std::string rows;
  for (int i = 0; i < 300; ++i)
    rows += "03/05/24 10:00:00, Network, 000, Standard Device, " + std::to_string(i) + ", " +
            std::string(i == 7 ? 400 : 5, 'x') + "\r\n";
  WriteText(gProgramFolder + "/Message.txt", kDayHeader + "\r\n" + rows);
  auto& rs = ReportRecordsetOf(ReportCommand::Activity);
  rs.Filter = "";
  rs.Sort = "DeviceNo DESC";
  RunReportCommand(ReportCommand::Activity);
  ReportOptions o;
  o.title = "T";
  ReportDocument cut(ReportLayoutId::Activity, o);
  o.messageCanGrow = true;
  ReportDocument grown(ReportLayoutId::Activity, o);
  cut.Paginate(11050, 14400);
  grown.Paginate(11050, 14400);
  EXPECT_GT(cut.PageCount(), 3);
  EXPECT_GE(grown.PageCount(), cut.PageCount());
  ASSERT_TRUE(PrintReport(grown, nullptr));
  const std::string text = PdfText(pdf);
  EXPECT_NE(text.find("Page 1 of " + std::to_string(grown.PageCount())), std::string::npos);
  EXPECT_NE(text.find("0299"), std::string::npos);
}

// A preview of many pages draws the first one and none of the others until
// they come into sight; the tool bar, the page box and the keys move through
// the pages and change the zoom.
TEST_F(ReportWindowsTest, PreviewDrawsOnlyThePagesInSight) {
  ReportPreview* preview = PreviewManyRows(600);
  ASSERT_NE(preview, nullptr);
  ASSERT_TRUE(WaitFor([&] { return Drawn(0); }));
  const int pages = preview->pageCount();
  ASSERT_GT(pages, 8);
  for (int p : drawn) EXPECT_LE(p, 1) << "drawn before it was in sight";
  auto* pageBox = Child<QLineEdit>(preview, "pageNumber");
  EXPECT_EQ(pageBox->text(), "1");
  EXPECT_EQ(Child<QLabel>(preview, "pageTotal")->text().trimmed(), QString("/ %1").arg(pages));
  Trigger(preview, "nextPage");
  EXPECT_EQ(preview->currentPage(), 1);
  EXPECT_EQ(pageBox->text(), "2");
  drawn.clear();
  Trigger(preview, "lastPage");
  EXPECT_EQ(preview->currentPage(), pages - 1);
  ASSERT_TRUE(WaitFor([&] { return Drawn(pages - 1); }));
  for (int p : drawn) EXPECT_GE(p, pages - 2) << "a page out of sight was drawn";
  Trigger(preview, "previousPage");
  EXPECT_EQ(preview->currentPage(), pages - 2);
  pageBox->setFocus();
  pageBox->selectAll();
  QTest::keyClicks(pageBox, "5");
  QTest::keyClick(pageBox, Qt::Key_Return);
  EXPECT_EQ(preview->currentPage(), 4);
  // A number beyond the last page shows the last.
  pageBox->selectAll();
  QTest::keyClicks(pageBox, "9999");
  QTest::keyClick(pageBox, Qt::Key_Return);
  EXPECT_EQ(preview->currentPage(), pages - 1);
  EXPECT_EQ(pageBox->text(), QString::number(pages));
  QTest::keyClick(preview->findChild<QWidget*>("pages"), Qt::Key_Home, Qt::ControlModifier);
  EXPECT_EQ(preview->currentPage(), 0);
  Trigger(preview, "firstPage");
  EXPECT_EQ(preview->currentPage(), 0);
  // Zoom: the whole page, then steps, then the width again; the page stays.
  Trigger(preview, "nextPage");
  EXPECT_EQ(preview->zoomMode(), ReportPreview::ZoomMode::FitWidth);
  const double widthZoom = preview->zoomPercent();
  Trigger(preview, "fitPage");
  EXPECT_EQ(preview->zoomMode(), ReportPreview::ZoomMode::FitPage);
  EXPECT_LT(preview->zoomPercent(), widthZoom);
  EXPECT_EQ(preview->currentPage(), 1);
  Trigger(preview, "zoomIn");
  EXPECT_EQ(preview->zoomMode(), ReportPreview::ZoomMode::Custom);
  const double stepped = preview->zoomPercent();
  EXPECT_GT(stepped, 0);
  Trigger(preview, "zoomOut");
  EXPECT_LT(preview->zoomPercent(), stepped);
  auto* zoom = Child<QComboBox>(preview, "zoom");
  zoom->setEditText("200%");
  emit zoom->textActivated("200%");
  EXPECT_NEAR(preview->zoomPercent(), 200, 0.5);
  EXPECT_EQ(preview->currentPage(), 1);
  Trigger(preview, "fitWidth");
  EXPECT_NEAR(preview->zoomPercent(), widthZoom, 0.5);
  EXPECT_EQ(preview->currentPage(), 1);
}

// The preview lives on after its report window and the main window have
// gone, prints every page as it shows them, keeps its pages when the printer
// dialog is cancelled or the printer fails, and closes with Esc.
TEST_F(ReportWindowsTest, PreviewOutlivesItsWindowsAndPrints) {
  QPointer<ReportPreview> preview = PreviewManyRows(200);
  ASSERT_FALSE(preview.isNull());
  EXPECT_FALSE(preview->isModal());
  EXPECT_FALSE(Exists(kActivityTableName));  // the window deleted its table
  delete owner;
  owner = nullptr;
  Flush();
  ASSERT_FALSE(preview.isNull());
  EXPECT_TRUE(preview->isVisible());
  const int pages = preview->pageCount();
  ASSERT_GT(pages, 1);
  Trigger(preview, "lastPage");
  Trigger(preview, "print");
  EXPECT_EQ(printerAsked, 1);
  EXPECT_TRUE(preview->printing());
  Flush();
  EXPECT_FALSE(preview->printing());
  const std::string text = PdfText(pdf);
  EXPECT_EQ(static_cast<int>(std::count(text.begin(), text.end(), '\f')), pages) << text;
  EXPECT_NE(text.find("Page 1 of " + std::to_string(pages)), std::string::npos);
  EXPECT_NE(text.find("Page " + std::to_string(pages) + " of " + std::to_string(pages)), std::string::npos);
  EXPECT_NE(text.find("row 199"), std::string::npos);
  ASSERT_FALSE(preview.isNull());
  EXPECT_EQ(preview->pageCount(), pages);
  EXPECT_EQ(preview->currentPage(), pages - 1);
  // Cancelled: nothing printed, the preview stays.
  std::filesystem::remove(pdf);
  printAnswer = false;
  EXPECT_FALSE(preview->print());
  EXPECT_EQ(printerAsked, 2);
  EXPECT_FALSE(files::Exists(pdf));
  ASSERT_FALSE(preview.isNull());
  EXPECT_TRUE(sim.messages.empty());
  // A printer that cannot be written to: the error is logged under the
  // report window's tag and shown; the preview stays with its pages.
  printAnswer = true;
  pdf = programDir.path() + "/no such folder/out.pdf";
  EXPECT_TRUE(preview->print());
  Flush();
  ASSERT_EQ(sim.messages.size(), 1u);
  EXPECT_EQ(sim.messages[0].prompt, "Printer error.");
  EXPECT_NE(ReadText(gProgramFolder + "/" + gAppName + ".log").find("ID53"), std::string::npos);
  ASSERT_FALSE(preview.isNull());
  EXPECT_EQ(preview->pageCount(), pages);
  QTest::keyClick(preview, Qt::Key_Escape);
  Flush();
  EXPECT_TRUE(preview.isNull());
}

}  // namespace
}  // namespace orv::test
