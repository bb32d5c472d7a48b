// The online printout on a real printer (a PDF file), read back as text.
#include <gtest/gtest.h>

#include <cstdio>

#include "monitor/monitor_fixture.h"
#include "monitor/ui/qt_event_printer.h"

namespace orv::test {
namespace {

// Error output is merged into the text, so a failed conversion shows up in the messages of the
// checks that print it. If the command cannot be started the result is empty.
std::string PdfText(const std::string& pdf) {
  std::string out;
  FILE* p = ::popen(("pdftotext -layout '" + pdf + "' - 2>&1").c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  ::pclose(p);
  return out;
}

// The search moves on by one character, so overlapping matches count too: "aa" is found twice in
// "aaa".
size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

EventRecord Page(const std::string& message, int device) {
  EventRecord e = NewEventRecord();
  e.ReportedBy = 2;
  e.EventKind = 2;
  e.Source = "PN000";
  e.DeviceNo = device;
  e.Message = message;
  return e;
}

class PrintoutTest : public MonitorTest {
 protected:
  void SetUp() override {
    MonitorTest::SetUp();
    gMonitorOn = true;
    monitor.printout = true;
    pdf = dataDir.path() + "/printout.pdf";
    // The path lies in the test's data folder, so the printer is made after the base SetUp.
    printer = std::make_unique<QtEventPrinter>(pdf);
    SetOnlinePrinter(printer.get());
  }
  void TearDown() override {
    // The printer is unregistered before it is destroyed, so the global pointer never refers to a
    // dead object.
    SetOnlinePrinter(nullptr);
    printer.reset();
    MonitorTest::TearDown();
  }
  std::string pdf;
  std::unique_ptr<QtEventPrinter> printer;
};

TEST_F(PrintoutTest, RowsPrintUnderTheHeaderWithLongMessagesCutAtFifty) {
  // 1 + 48 + 1 makes exactly 50 characters, the longest message printed whole. The next one has
  // 51, so its cut form ends in E and loses the F.
  const std::string fifty = "A" + std::string(48, 'b') + "Z";
  const std::string fiftyOne = "C" + std::string(48, 'd') + "EF";
  ReportEventToMonitors(Page(fifty, 42));
  ReportEventToMonitors(Page(fiftyOne, 43));
  ReportEventToMonitors(Page("caf\xE9 ready", 7));
  // Printing the first row's header turned the flag off, which is why three rows share one header
  // below.
  EXPECT_FALSE(monitor.header);
  EXPECT_EQ(printer->documentsEnded(), 0);  // the job stays open until a page is full
  printer->endDoc();

  const std::string text = PdfText(pdf);
  EXPECT_EQ(Count(text, "Date & Time"), 1u) << text;
  EXPECT_EQ(Count(text, "Source ID / Device ID"), 1u);
  EXPECT_EQ(Count(text, "Message / Status"), 1u);
  EXPECT_NE(text.find(fifty), std::string::npos) << text;
  EXPECT_EQ(text.find(fifty + "..."), std::string::npos);
  EXPECT_NE(text.find(fiftyOne.substr(0, 50) + "..."), std::string::npos) << text;
  EXPECT_EQ(text.find(fiftyOne), std::string::npos);
  // The message held the single Latin-1 byte E9; the extracted text has the same letter as two
  // UTF-8 bytes.
  EXPECT_NE(text.find("caf\xC3\xA9 ready"), std::string::npos);
  EXPECT_NE(text.find("01/05/26 09:00:00 AM"), std::string::npos);
  EXPECT_NE(text.find("0042"), std::string::npos);
  EXPECT_NE(text.find("Network"), std::string::npos);
  EXPECT_EQ(text.find("Standard Device"), std::string::npos);  // the device type is not printed
}

TEST_F(PrintoutTest, AFullPageEndsTheDocumentAndTheNextRowStartsWithTheHeader) {
  // The limit of 1000 ends the loop if no page ever fills. Afterwards rows is the number of the
  // row that completed the page.
  int rows = 0;
  while (printer->documentsEnded() == 0 && rows < 1000) ReportEventToMonitors(Page("row " + std::to_string(++rows), 1));
  ASSERT_EQ(printer->documentsEnded(), 1);
  EXPECT_TRUE(monitor.header);
  const std::string first = PdfText(pdf);
  // pdftotext ends each page with a form feed, so one of them means one page.
  EXPECT_EQ(Count(first, "\f"), 1u) << "one page, no empty page after it";
  EXPECT_EQ(Count(first, "Date & Time"), 1u);
  // The line end keeps "row 4" from matching "row 40", and shows that the last row still went on
  // the full page.
  EXPECT_NE(first.find("row " + std::to_string(rows) + "\n"), std::string::npos);

  printer->setOutputPdf(dataDir.path() + "/second.pdf");
  ReportEventToMonitors(Page("next page", 1));
  // A single row does not fill a page, so the document is ended by hand before it is read.
  printer->endDoc();
  const std::string second = PdfText(dataDir.path() + "/second.pdf");
  EXPECT_EQ(Count(second, "Date & Time"), 1u);
  EXPECT_NE(second.find("next page"), std::string::npos);
}

}  // namespace
}  // namespace orv::test
