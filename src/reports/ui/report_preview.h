// The print preview of a report: a window of its own, not modal, that owns
// the document and its printer and lives on after the report window that
// opened it. The document is paginated once for the printer's page; a page
// is drawn only while it is in sight, by the same painter that prints it, so
// the first page of a long report shows at once and the memory does not grow
// with the number of pages. Page navigation, zoom (fit to width, fit to page,
// in steps), Print (the printer dialog, then every page) and Close; F1 opens
// the preview's help topic.
#pragma once

#include <QWidget>
#include <functional>
#include <memory>

#include "reports/ui/report_document.h"

class QAbstractScrollArea;
class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QPrinter;

namespace orv {

// The help topic of the preview (F1), one for every report.
constexpr int kReportPreviewHelpTopic = 106001;

class ReportPreview : public QWidget {
  Q_OBJECT

 public:
  enum class ZoomMode { FitWidth, FitPage, Custom };

  ReportPreview(std::unique_ptr<QPrinter> printer, std::unique_ptr<ReportDocument> doc);
  ~ReportPreview() override;

  const ReportDocument& document() const { return *doc_; }
  int pageCount() const;
  // The page (0-based) at the top of the view.
  int currentPage() const;
  void setCurrentPage(int page);
  ZoomMode zoomMode() const { return zoomMode_; }
  // The zoom in percent of the page's real size on the screen.
  double zoomPercent() const;
  void setZoomPercent(double percent);
  void fitToWidth();
  void fitToPage();
  void zoomIn();
  void zoomOut();
  // The printer dialog, then every page, painted beside the preview (its
  // progress dialog takes Cancel); false when the dialog was cancelled or a
  // print is still under way.
  bool print();
  // A print's pages are being painted.
  bool printing() const { return printing_; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  class PageView;
  void Repaginate();
  void ApplyZoom(ZoomMode mode, double pixelsPerTwip);
  void ShowPosition();

  // Shared with a print under way, which paints on it.
  std::shared_ptr<QPrinter> printer_;
  bool printing_ = false;
  std::unique_ptr<ReportDocument> doc_;
  PageView* view_ = nullptr;
  ZoomMode zoomMode_ = ZoomMode::FitWidth;
  QLineEdit* pageBox_ = nullptr;
  QLabel* pageTotal_ = nullptr;
  QComboBox* zoomBox_ = nullptr;
  QAction* fitWidth_ = nullptr;
  QAction* fitPage_ = nullptr;
};

// Called with each page a preview draws (for those who watch: the tests and
// the benchmarks).
std::function<void(int page)>& reportPagePaintObserver();

// Preview: a non-modal preview window that owns the document and lives on
// until the operator closes it; centred on the screen and brought forward.
ReportPreview* PreviewReport(std::unique_ptr<ReportDocument> doc);

}  // namespace orv
