// A report laid out for printing: the rows that the layout's command
// delivered, paginated in one pass for a page size and painted page by page
// with QPainter in twips. The document keeps what it prints, so a preview
// lives on after its window and its recordset have gone.
#pragma once

#include <QFont>
#include <QString>
#include <QStringList>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "reports/report_engine.h"
#include "reports/report_layouts.h"

class QPageLayout;
class QPainter;
class QPrinter;
class QWidget;

namespace orv {

class WorkProgress;

struct ReportOptions {
  QString caption;             // the preview window's title
  QString title;               // lblCaption
  QString header;              // lblHeader
  bool messageCanGrow = false; // Text3 CanGrow
  bool landscape = false;
  bool statisticsDetails = true;  // DeviceHeader and SourceDetails shown
  QString errorTag;               // a failed print from the preview is logged under it
};

class ReportDocument {
 public:
  // Reads the rows of the layout's command (which must have run).
  ReportDocument(ReportLayoutId id, ReportOptions options);
  // Reads the rows of rs, which the layout's command has opened: on any
  // thread that owns rs (a report built beside its window). step, when
  // given, is told how far the rows are read, and may throw to end it.
  ReportDocument(ReportLayoutId id, ReportOptions options, ReportRecordset& rs, const ReportStep& step = {});
  ~ReportDocument();
  // A copy of the document, paginated as it is, with fonts of its own: it is
  // printed on another thread while this one is still drawn on the window's
  // (the two share only their texts, whose counts are atomic).
  std::unique_ptr<ReportDocument> CopyToPrint() const;

  const ReportLayout& layout() const { return layout_; }
  const ReportOptions& options() const { return options_; }
  size_t rowCount() const { return rows_.size(); }

  // Sets the printer's orientation and margins for this layout.
  void SetUpPrinter(QPrinter& printer) const;
  // The same for a report of these options, before its document is made.
  static void SetUpPrinter(QPrinter& printer, const ReportOptions& options);
  // Pagination for a page of the given printable width and height (twips).
  void Paginate(double pageWidth, double pageHeight);
  // Pagination for the printer's printable area; returns the printer's
  // pixels per twip.
  double PaginateFor(const QPrinter& printer);
  // The same for a printer's page and resolution, taken from it on the
  // window's thread: on any thread that owns the document.
  double PaginateFor(const QPageLayout& page, int resolution);
  int PageCount() const { return static_cast<int>(pages_.size()); }
  // Paints page (0-based) with the painter set to twips from the top left
  // of the printable area.
  void PaintPage(QPainter& painter, int page) const;
  // Paginates for the printer and prints every page.
  // step, when given, is told how many pages are painted and may throw to
  // end the print, which is then aborted (on any thread that owns the
  // document and the printer: a print beside its window).
  void Print(QPrinter& printer, const ReportStep& step = {});
  // The cells of the paginated rows whose text does not show whole (cut
  // rather than wrapped), one line each; the message the user chose to cut
  // (messageCanGrow off) is not counted; and the headings with a word wider
  // than their cell.
  QStringList CutCells() const;

 private:
  struct Block;
  ReportDocument(const ReportDocument&) = default;
  void MakeFonts();
  double Height(const Block& b) const;
  void PaintBlock(QPainter& p, const Block& b, double y) const;
  bool FitsOnOneLine(const QString& text, double width) const;
  // A cell's width on the page, its text wrapped over several lines, and the
  // height of one line of a row (its tallest cell).
  double CellWidth(const ReportCell& cell) const;
  bool Wraps(size_t row, size_t line, size_t cell) const;
  double LineHeight(size_t row, size_t line) const;
  double PageHeaderHeight() const;
  // The title's band (wrapped to the page width), and a heading's font: the
  // heading font, smaller where a word of the heading would not fit its cell.
  double TitleHeight() const;
  QFont HeadingFont(const ReportCell& cell) const;
  void PaintPageHeader(QPainter& p, int page) const;
  void PaintPageFooter(QPainter& p, int page) const;

  const ReportLayout& layout_;
  ReportOptions options_;
  // Detail rows: the formatted text of each cell, per line.
  std::vector<std::vector<QStringList>> rows_;
  struct GroupInfo {
    QString deviceNo, source;
    int count = 0;
  };
  std::vector<GroupInfo> groups_;
  int total_ = 0;
  std::vector<Block> blocks_;
  std::vector<std::pair<size_t, size_t>> pages_;  // [first, end) of blocks_
  double pageWidth_ = 0, pageHeight_ = 0, headerHeight_ = 0;
  bool paginated_ = false;
  std::pair<double, double> paginatedFor_;  // the page size asked of the last pagination
  QFont titleFont_, headerFont_, headingFont_, valueFont_, boldValueFont_;
  double maxCharWidth_ = 0;          // the widest character of valueFont_
  std::vector<double> charWidths_;  // valueFont_'s advance of each of the first 256 characters
};

// The printer dialog (PrinterChooser) for the document, the layout's
// orientation holding whatever it chose. False when cancelled.
bool ChoosePrinter(ReportDocument& doc, QPrinter& printer, QWidget* parent);
// Print: the printer dialog (PrinterChooser), then every page. False when cancelled.
bool PrintReport(ReportDocument& doc, QWidget* parent);
// The same on a printer of the caller's (whose settings the dialog keeps).
bool PrintReport(ReportDocument& doc, QPrinter& printer, QWidget* parent);

// On a work's thread beside a window: runs the layout's command over the
// table at tablePath on a connection and recordset of its own (filter, sort
// and parameters as given), then lays out the document from its rows. The
// progress is told how far the rows are, and its Cancel is heeded.
struct ReportQuery {
  std::string tablePath, filter, sort;
  double param1 = 0, param2 = 0;
};
std::unique_ptr<ReportDocument> BuildReportDocument(ReportLayoutId layout, ReportOptions options,
                                                    const ReportQuery& query, WorkProgress& progress);

// What a print beside its window tells its window, on the window's thread.
struct PrintBeside {
  QString caption;                  // the progress dialog's title
  std::function<void()> printed;    // every page painted
  std::function<void()> cancelled;  // Cancel pressed (at once)
  std::function<void(std::exception_ptr)> failed;
  std::function<void()> help;       // F1 in the progress dialog
  // The work has let go of the document and the printer (printed,
  // failed or cancelled): the window may use the printer again.
  std::function<void()> ended;
};

// Paints every page of doc on printer (chosen already) beside window,
// through the window's background runner: the progress dialog counts the
// pages and takes Cancel, which is heeded between two pages, so no page is
// cut off. The work owns doc and printer: the window's thread must not touch
// them until it has ended. A cancelled print is aborted; when the printer
// cannot take it back, the user is told how many whole pages went.
void PrintBesideWindow(QWidget* window, std::shared_ptr<ReportDocument> doc, std::shared_ptr<QPrinter> printer,
                       PrintBeside how);

}  // namespace orv
