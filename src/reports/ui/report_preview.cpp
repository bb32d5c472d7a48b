/*
 * Shows a paginated report in a window of its own, with zoom and page controls, and prints it. The
 * document is paginated for the window's printer, and a scrolling view works out from the scroll
 * position which pages to paint. Sizes are kept in twips, and one factor, pixels per twip, turns
 * them into screen pixels. Toolbar, keys and scrolling all end in ShowPosition, which writes the
 * page and zoom back into the toolbar. Printing paginates again for the chosen paper, then gives a
 * copy of the document and the shared printer to background work; a flag refuses a second print
 * until that work has ended.
 */
#include "reports/ui/report_preview.h"

#include <QAbstractScrollArea>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPageLayout>
#include <QPaintEvent>
#include <QPainter>
#include <QPrinter>
#include <QScreen>
#include <QScrollBar>
#include <QShortcut>
#include <QStyle>
#include <QToolBar>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <limits>

#include "core/ui/box_text.h"
#include "core/ui/command_icons.h"
#include "core/ui/form_helpers.h"
#include "core/ui/help.h"
#include "core/log.h"
#include "core/message.h"
#include "core/vb.h"

namespace orv {

namespace {

constexpr int kGap = 12;  // pixels around and between the pages
// The steps of the zoom, in percent of the real size.
constexpr double kZoomSteps[] = {10, 25, 50, 75, 100, 125, 150, 200, 300, 400};
// The limits for a typed zoom, equal to the first and last step, which zoomIn and zoomOut fall
// back on.
constexpr double kZoomMin = 10, kZoomMax = 400;

// The desktop theme's picture, else Qt's own print preview picture, else
// the style's.
QIcon PreviewIcon(const char* theme, const char* name, QStyle::StandardPixmap fallback, const QWidget* w) {
  if (QIcon::hasThemeIcon(QLatin1String(theme))) return QIcon::fromTheme(QLatin1String(theme));
  const QString path =
      QStringLiteral(":/qt-project.org/dialogs/qprintpreviewdialog/images/%1-24.png").arg(QLatin1String(name));
  // The path lies in Qt's own resources, not this program's, so the picture may be absent and the
  // style's icon takes over.
  if (QFile::exists(path)) return QIcon(path);
  return w->style()->standardIcon(fallback);
}

}  // namespace

// Returned by reference so that a caller can install a function; empty until then. It is told a
// page's 0-based number after each repaint of it, even of a strip, so one page may be reported
// many times.
std::function<void(int)>& reportPagePaintObserver() {
  static std::function<void(int)> observer;
  return observer;
}

// The pages one below the other on a grey ground. Only the part of the
// scroll range in sight is drawn: the pages are placed by arithmetic and
// painted when exposed, none is recorded.
class ReportPreview::PageView : public QAbstractScrollArea {
 public:
  PageView(QWidget* parent, const ReportDocument& doc) : QAbstractScrollArea(parent), doc_(doc) {
    setObjectName(QStringLiteral("pages"));
    viewport()->setAutoFillBackground(false);
    // Promises Qt that paintEvent covers every exposed pixel, which it does by filling the exposed
    // area before anything else.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
  }

  // The page count, the paper and where its printable area begins (twips).
  void SetPages(int count, QSizeF paper, QPointF printable) {
    // The current page is not clamped to the new count here; the constructor and print() both go
    // on to ShowPage, which does that.
    count_ = std::max(count, 0);
    paper_ = paper;
    printable_ = printable;
    Relayout();
  }
  void SetZoom(double pixelsPerTwip) {
    zoom_ = pixelsPerTwip;
    Relayout();
  }
  double zoom() const { return zoom_; }
  // Pixels per twip that make the page as wide as the view, or the whole
  // page fit in it.
  double FitWidthZoom() const {
    // Leaves a gap on both sides: a view 900 pixels wide and paper of 12240 twips give 876 /
    // 12240, about 0.0716 pixels per twip. The lower bounds keep the factor above zero for a tiny
    // view or empty paper.
    return std::max(1.0, static_cast<double>(viewport()->width() - 2 * kGap)) / std::max(paper_.width(), 1.0);
  }
  double FitPageZoom() const {
    const double h =
        std::max(1.0, static_cast<double>(viewport()->height() - 2 * kGap)) / std::max(paper_.height(), 1.0);
    return std::min(FitWidthZoom(), h);
  }
  int CurrentPage() const { return current_; }
  // Takes any number and clamps it to the pages there are, or to 0 when there are none.
  void ShowPage(int page) {
    current_ = std::clamp(page, 0, std::max(count_ - 1, 0));
    // Keeps scrollContentsBy from working the page out again from the truncated scroll value. With
    // a pitch of 845.6, page 3 starts at 2536.8 and the bar is set to 2536; dividing back gives
    // 2.999, which would be page 2.
    settingPage_ = true;
    verticalScrollBar()->setValue(
        static_cast<int>(std::min<double>(current_ * Pitch(), verticalScrollBar()->maximum())));
    settingPage_ = false;
    viewport()->update();
  }
  std::function<void()> onPageChanged;
  std::function<void()> onResized;

 protected:
  void paintEvent(QPaintEvent* event) override {
    QPainter p(viewport());
    const QRect exposed = event->rect();
    p.fillRect(exposed, palette().color(QPalette::Dark));
    if (count_ == 0) return;
    const double pitch = Pitch();
    const double top = verticalScrollBar()->value();
    const QSizeF size(paper_.width() * zoom_, paper_.height() * zoom_);
    // Paper narrower than the view is centred on a whole pixel; wider paper starts one gap in and
    // follows the horizontal scroll bar.
    const double x = viewport()->width() > size.width() + 2 * kGap
                         ? std::floor((viewport()->width() - size.width()) / 2)
                         : kGap - horizontalScrollBar()->value();
    // Page n covers kGap + n * pitch to (n + 1) * pitch in scroll coordinates. With a pitch of
    // 804, a scroll value of 1000 and rows 0 to 599 exposed, first is 988 / 804 and last is 1599 /
    // 804, both cut to 1, so one page is painted.
    const int first = std::max(0, static_cast<int>(std::floor((top + exposed.top() - kGap) / pitch)));
    const int last = std::min(count_ - 1, static_cast<int>(std::floor((top + exposed.bottom()) / pitch)));
    for (int page = first; page <= last; ++page) {
      const QRectF paper(x, kGap + page * pitch - top, size.width(), size.height());
      // The range goes by height alone, so a page can be in it when just the ground beside it is
      // exposed.
      if (!paper.intersects(exposed)) continue;
      p.fillRect(paper.translated(3, 3), palette().color(QPalette::Shadow));
      p.fillRect(paper, Qt::white);
      p.save();
      // Set before the scaling, while coordinates are still view pixels; it keeps the report's
      // drawing off the ground.
      p.setClipRect(paper.intersected(exposed));
      p.translate(paper.topLeft());
      p.scale(zoom_, zoom_);
      // Comes after the scaling because the offset is in twips. PaintPage expects its origin at
      // the top left of the printable area, not of the paper.
      p.translate(printable_);
      p.setRenderHint(QPainter::TextAntialiasing);
      doc_.PaintPage(p, page);
      p.restore();
      if (reportPagePaintObserver()) reportPagePaintObserver()(page);
    }
  }
  void scrollContentsBy(int dx, int dy) override {
    // Only the strip that comes into sight is drawn.
    viewport()->scroll(dx, dy);
    // When the user scrolls, the page at the top edge of the view becomes the current one. Moves
    // made by ShowPage and Relayout are excluded by the flag.
    if (dy && !settingPage_) {
      const int page = std::clamp(static_cast<int>(verticalScrollBar()->value() / Pitch()), 0, std::max(count_ - 1, 0));
      if (page != current_) {
        current_ = page;
        if (onPageChanged) onPageChanged();
      }
    }
  }
  void resizeEvent(QResizeEvent* event) override {
    QAbstractScrollArea::resizeEvent(event);
    // The scroll ranges depend on the view's size, so they are renewed first; onResized may then
    // fit the zoom again.
    Relayout();
    if (onResized) onResized();
  }

 private:
  // Distance from one page's top to the next. It is at least 1 + 12, so the divisions by it never
  // meet zero.
  double Pitch() const { return std::max(paper_.height() * zoom_, 1.0) + kGap; }
  void Relayout() {
    // Room below the last page lets every page come to the top of the view.
    const double pitch = Pitch();
    // Three pages at a pitch of 804 in a view 1000 high: 2 * 804 = 1608 beats 3 * 804 + 12 - 1000
    // = 1424, so the last page can reach the top. In a view 600 high the second term, 1824, wins
    // and the bottom gap can be reached.
    const double height = std::max((count_ - 1) * pitch, count_ * pitch + kGap - viewport()->height());
    const double width = paper_.width() * zoom_ + 2 * kGap - viewport()->width();
    constexpr double kMax = std::numeric_limits<int>::max();
    // A smaller range can move the scroll value, which must not change the current page.
    settingPage_ = true;
    // Clamped as a double first, since a long report at a high zoom could exceed an int, and no
    // pages gives a negative height.
    verticalScrollBar()->setRange(0, static_cast<int>(std::clamp(height, 0.0, kMax)));
    verticalScrollBar()->setPageStep(std::max(viewport()->height() - kGap, 1));
    verticalScrollBar()->setSingleStep(std::max(static_cast<int>(pitch / 20), 1));
    horizontalScrollBar()->setRange(0, static_cast<int>(std::clamp(width, 0.0, kMax)));
    horizontalScrollBar()->setPageStep(std::max(viewport()->width(), 1));
    horizontalScrollBar()->setSingleStep(20);
    settingPage_ = false;
    viewport()->update();
  }

  const ReportDocument& doc_;
  int count_ = 0;
  int current_ = 0;
  bool settingPage_ = false;
  // 8.5 by 11 inches at 1440 twips to the inch, until SetPages gives the printer's paper.
  QSizeF paper_{12240, 15840};
  QPointF printable_;
  double zoom_ = 0.05;
};

ReportPreview::ReportPreview(std::unique_ptr<QPrinter> printer, std::unique_ptr<ReportDocument> doc)
    : QWidget(nullptr, Qt::Window), printer_(std::move(printer)), doc_(std::move(doc)) {
  // Closing the window deletes it, so it must live on the heap and a pointer to it ends with
  // close().
  setAttribute(Qt::WA_DeleteOnClose);
  setObjectName(QString::fromLatin1(doc_->layout().name));
  setWindowTitle(doc_->options().caption);
  auto* bar = new QToolBar(this);
  bar->setObjectName(QStringLiteral("tbrPreview"));
  auto action = [&](const char* name, const QString& text, QAction* a) {
    a->setObjectName(QString::fromLatin1(name));
    a->setToolTip(text);
    return a;
  };
  fitWidth_ = action(
      "fitWidth", tr("Fit width"),
      bar->addAction(PreviewIcon("zoom-fit-width", "zoom-fit-width", QStyle::SP_ToolBarHorizontalExtensionButton, this),
                     tr("Fit width"), this, [this] { fitToWidth(); }));
  fitPage_ = action(
      "fitPage", tr("Fit page"),
      bar->addAction(PreviewIcon("zoom-fit-best", "zoom-fit-page", QStyle::SP_ToolBarVerticalExtensionButton, this),
                     tr("Fit page"), this, [this] { fitToPage(); }));
  fitWidth_->setCheckable(true);
  fitPage_->setCheckable(true);
  zoomBox_ = new QComboBox(bar);
  zoomBox_->setObjectName(QStringLiteral("zoom"));
  zoomBox_->setEditable(true);
  zoomBox_->setInsertPolicy(QComboBox::NoInsert);
  for (double z : kZoomSteps) zoomBox_->addItem(QStringLiteral("%1%").arg(z));
  zoomBox_->setMinimumContentsLength(5);
  // Accepts a number with or without a percent sign; setZoomPercent clamps it. Other text is
  // replaced by the zoom in force.
  connect(zoomBox_, &QComboBox::textActivated, this, [this](const QString& text) {
    QString t = text.trimmed();
    if (t.endsWith('%')) t.chop(1);
    bool ok = false;
    const double z = t.toDouble(&ok);
    if (ok && z > 0)
      setZoomPercent(z);
    else
      ShowPosition();
  });
  bar->addWidget(zoomBox_);
  action("zoomOut", tr("Zoom out"),
         bar->addAction(PreviewIcon("zoom-out", "zoom-out", QStyle::SP_ArrowDown, this), tr("Zoom out"), this,
                        [this] { zoomOut(); }));
  action("zoomIn", tr("Zoom in"),
         bar->addAction(PreviewIcon("zoom-in", "zoom-in", QStyle::SP_ArrowUp, this), tr("Zoom in"), this,
                        [this] { zoomIn(); }));
  bar->addSeparator();
  action("firstPage", tr("First page"),
         bar->addAction(PreviewIcon("go-first", "go-first", QStyle::SP_MediaSkipBackward, this), tr("First page"), this,
                        [this] { setCurrentPage(0); }));
  action("previousPage", tr("Previous page"),
         bar->addAction(PreviewIcon("go-previous", "go-previous", QStyle::SP_ArrowBack, this), tr("Previous page"),
                        this, [this] { setCurrentPage(currentPage() - 1); }));
  pageBox_ = new QLineEdit(bar);
  pageBox_->setObjectName(QStringLiteral("pageNumber"));
  HoldAnyText(pageBox_);
  pageBox_->setAlignment(Qt::AlignRight);
  pageBox_->setMaximumWidth(fontMetrics().horizontalAdvance(QStringLiteral("0000000")));
  // The box counts pages from 1, the view from 0. A number out of range is clamped: 99 in a report
  // of five pages shows page 5.
  connect(pageBox_, &QLineEdit::editingFinished, this, [this] {
    bool ok = false;
    const int page = pageBox_->text().trimmed().toInt(&ok);
    if (ok)
      setCurrentPage(page - 1);
    else
      ShowPosition();
  });
  bar->addWidget(pageBox_);
  pageTotal_ = new QLabel(bar);
  pageTotal_->setObjectName(QStringLiteral("pageTotal"));
  bar->addWidget(pageTotal_);
  action("nextPage", tr("Next page"),
         bar->addAction(PreviewIcon("go-next", "go-next", QStyle::SP_ArrowForward, this), tr("Next page"), this,
                        [this] { setCurrentPage(currentPage() + 1); }));
  action("lastPage", tr("Last page"),
         bar->addAction(PreviewIcon("go-last", "go-last", QStyle::SP_MediaSkipForward, this), tr("Last page"), this,
                        [this] { setCurrentPage(pageCount() - 1); }));
  bar->addSeparator();
  action("print", tr("Print"),
         bar->addAction(CommandIcon("Print"), tr("Print"), this,
                        [this] { print(); }));
  action("close", tr("Close"),
         bar->addAction(CommandIcon("Close"), tr("Close"), this,
                        [this] { close(); }));

  view_ = new PageView(this, *doc_);
  view_->onPageChanged = [this] { ShowPosition(); };
  // A fitted zoom follows the window's size, while a custom one keeps its factor.
  view_->onResized = [this] {
    if (zoomMode_ != ZoomMode::Custom) ApplyZoom(zoomMode_, 0);
  };
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(bar);
  layout->addWidget(view_, 1);
  // Needs the view and the toolbar's boxes in place, because it ends in ShowPosition, which reads
  // the one and writes the others.
  Repaginate();
  ApplyZoom(ZoomMode::FitWidth, 0);
  auto* f1 = new QShortcut(QKeySequence(Qt::Key_F1), this);
  connect(f1, &QShortcut::activated, this, [] { ShowHelpTopic(kReportPreviewHelpTopic); });
  view_->setFocus();
}

// Members are destroyed before the QWidget base deletes its children, so without this delete the
// view would outlive the document it refers to.
ReportPreview::~ReportPreview() {
  // The view draws from the document: it goes first.
  delete view_;
}

// Lays the document out for the printer as it is now set and passes the paper to the view. A point
// is 20 twips, so a margin of 36 points becomes an offset of 720.
void ReportPreview::Repaginate() {
  doc_->PaginateFor(*printer_);
  const QPageLayout page = printer_->pageLayout();
  const QRectF full = page.fullRect(QPageLayout::Point);
  const QRectF printable = page.paintRect(QPageLayout::Point);
  view_->SetPages(doc_->PageCount(), full.size() * 20, (printable.topLeft() - full.topLeft()) * 20);
  ShowPosition();
}

int ReportPreview::pageCount() const { return doc_->PageCount(); }

int ReportPreview::currentPage() const { return view_->CurrentPage(); }

void ReportPreview::setCurrentPage(int page) {
  view_->ShowPage(page);
  ShowPosition();
}

// Real size is 1440 twips to the inch at the screen's logical resolution: 0.05 pixels per twip at
// 96 dpi is 0.05 * 1440 / 96, or 75 percent. setZoomPercent is the inverse.
double ReportPreview::zoomPercent() const { return view_->zoom() * 1440.0 / std::max(logicalDpiX(), 1) * 100; }

void ReportPreview::setZoomPercent(double percent) {
  ApplyZoom(ZoomMode::Custom, std::clamp(percent, kZoomMin, kZoomMax) / 100 * logicalDpiX() / 1440.0);
}

void ReportPreview::fitToWidth() { ApplyZoom(ZoomMode::FitWidth, 0); }

void ReportPreview::fitToPage() { ApplyZoom(ZoomMode::FitPage, 0); }

// Goes to the next step above the present zoom, so a fitted 107.4 becomes 125. The half percent of
// tolerance keeps a rounding error from choosing the step already shown.
void ReportPreview::zoomIn() {
  const double now = zoomPercent();
  for (double z : kZoomSteps)
    if (z > now + 0.5) return setZoomPercent(z);
  setZoomPercent(kZoomMax);
}

void ReportPreview::zoomOut() {
  const double now = zoomPercent();
  for (auto it = std::rbegin(kZoomSteps); it != std::rend(kZoomSteps); ++it)
    if (*it < now - 0.5) return setZoomPercent(*it);
  setZoomPercent(kZoomMin);
}

// The factor passed in counts for Custom alone; the fit modes compute their own. Changing the zoom
// moves every page, so the current one is scrolled back to the top of the view afterwards.
void ReportPreview::ApplyZoom(ZoomMode mode, double pixelsPerTwip) {
  const int page = currentPage();
  zoomMode_ = mode;
  if (mode == ZoomMode::FitWidth) pixelsPerTwip = view_->FitWidthZoom();
  if (mode == ZoomMode::FitPage) pixelsPerTwip = view_->FitPageZoom();
  view_->SetZoom(pixelsPerTwip);
  view_->ShowPage(page);
  // Set on every change, since a click on a checkable button toggles it by itself: a click on the
  // mode in force would otherwise leave it unchecked.
  fitWidth_->setChecked(mode == ZoomMode::FitWidth);
  fitPage_->setChecked(mode == ZoomMode::FitPage);
  ShowPosition();
}

// Setting these texts from code does not emit editingFinished or textActivated, so no handler runs
// in return. The zoom is rounded to one decimal.
void ReportPreview::ShowPosition() {
  pageBox_->setText(QString::number(currentPage() + 1));
  pageTotal_->setText(QStringLiteral(" / %1 ").arg(pageCount()));
  zoomBox_->setEditText(QStringLiteral("%1%").arg(std::round(zoomPercent() * 10) / 10));
}

// True means that the print has started, not that it has finished; false means that it was
// cancelled in the dialog or that another is still running.
bool ReportPreview::print() {
  // The printer is the print's until it has ended.
  if (printing_) return false;
  // Remembered because new paper can change the page count; setCurrentPage clamps it if the report
  // has become shorter.
  const int page = currentPage();
  const bool chosen = ChoosePrinter(*doc_, *printer_, this);
  // The dialog may have chosen another paper: the preview shows the pages
  // as they are printed.
  Repaginate();
  setCurrentPage(page);
  if (!chosen) return false;
  // The pages are painted beside the preview, from a copy of its document
  // (the view goes on drawing this one).
  printing_ = true;
  PrintBeside how;
  how.caption = windowTitle();
  how.ended = [this] { printing_ = false; };
  // Rethrown to get the exception's type back: a VbException brings its own error record, while
  // other standard exceptions are logged as error 5 with their text.
  how.failed = [this](std::exception_ptr error) {
    try {
      std::rethrow_exception(error);
    } catch (const vb::VbException& e) {
      LogError(e.error, doc_->options().errorTag.toStdString());
      ShowMessage(e.error.description, 0, 0, kIconCritical);
    } catch (const std::exception& e) {
      LogError(vb::VbError{5, e.what()}, doc_->options().errorTag.toStdString());
      ShowMessage(e.what(), 0, 0, kIconCritical);
    }
  };
  how.help = [] { ShowHelpTopic(kReportPreviewHelpTopic); };
  PrintBesideWindow(this, doc_->CopyToPrint(), printer_, std::move(how));
  return true;
}

void ReportPreview::keyPressEvent(QKeyEvent* event) {
  const bool ctrl = event->modifiers() & Qt::ControlModifier;
  switch (event->key()) {
    case Qt::Key_Escape:
      close();
      return;
    case Qt::Key_Home:
      if (ctrl) return setCurrentPage(0);
      break;
    case Qt::Key_End:
      if (ctrl) return setCurrentPage(pageCount() - 1);
      break;
    case Qt::Key_P:
      if (ctrl) {
        print();
        return;
      }
      break;
    case Qt::Key_Plus:
    // On many keyboards plus is the shifted equals key, so Ctrl with equals zooms in without
    // Shift.
    case Qt::Key_Equal:
      if (ctrl) return zoomIn();
      break;
    case Qt::Key_Minus:
      if (ctrl) return zoomOut();
      break;
    default:
      break;
  }
  QWidget::keyPressEvent(event);
}

// The printer is set up before the window is made, because the constructor paginates for it at
// once. The window takes over both objects and deletes itself when closed, so the caller must not
// delete the result.
ReportPreview* PreviewReport(std::unique_ptr<ReportDocument> doc) {
  auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
  doc->SetUpPrinter(*printer);
  auto* preview = new ReportPreview(std::move(printer), std::move(doc));
  if (QScreen* screen = QApplication::primaryScreen()) {
    // Centred, as tall as the screen's available area lets it with its frame.
    const QRect s = screen->availableGeometry();
    const QMargins frame = WindowFrame(preview);
    const QSize room = s.size().shrunkBy(frame);
    const QSize size(std::min(900, room.width()), std::min(1000, room.height()));
    preview->resize(size);
    // move() places the frame's corner, not the content's, so the rectangle that is centred
    // includes the frame.
    QRect at(QPoint(0, 0), size.grownBy(frame));
    at.moveCenter(s.center());
    preview->move(at.topLeft());
  }
  preview->show();
  // Fitted again once framed: the frame the manager draws may differ.
  FitToScreen(preview);
  preview->raise();
  preview->activateWindow();
  return preview;
}

}  // namespace orv

#include "moc_report_preview.cpp"
