/*
 * Draws the online printout through Qt, taking positions in twips and converting them to device
 * pixels. The position, font size and weight live in the object between calls. The first output
 * opens a painter on the printer, later output shares it, and endDoc finishes the document and
 * drops the painter. A page change is held back until something is drawn.
 */
#include "monitor/ui/qt_event_printer.h"

#include <QFontMetricsF>
#include <QPageLayout>
#include <QPainter>
#include <stdexcept>

#include "core/ui/form_helpers.h"

namespace orv {

namespace {
constexpr double kTwipsPerInch = 1440.0;
}  // namespace

QtEventPrinter::QtEventPrinter(const std::string& pdfPath) : printer_(QPrinter::HighResolution) {
  if (!pdfPath.empty()) setOutputPdf(pdfPath);
}

QtEventPrinter::~QtEventPrinter() {
  if (painter_) painter_->end();
}

void QtEventPrinter::setOutputPdf(const std::string& path) {
  printer_.setOutputFormat(QPrinter::PdfFormat);
  printer_.setOutputFileName(QString::fromStdString(path));
}

void QtEventPrinter::setFontSize(double points) { fontSize_ = points; }
void QtEventPrinter::setBold(bool on) { bold_ = on; }

// At 600 dots per inch, 720 twips give 300 pixels.
double QtEventPrinter::toDevice(double twips) const { return twips * printer_.resolution() / kTwipsPerInch; }

double QtEventPrinter::pageWidth() const {
  return printer_.pageLayout().paintRectPixels(printer_.resolution()).width() * kTwipsPerInch / printer_.resolution();
}

double QtEventPrinter::pageHeight() const {
  return printer_.pageLayout().paintRectPixels(printer_.resolution()).height() * kTwipsPerInch / printer_.resolution();
}

QFont QtEventPrinter::font() const {
  QFont f;
  f.setPointSizeF(fontSize_);
  f.setBold(bold_);
  return f;
}

// The job starts with the first output after the previous document ended.
QPainter& QtEventPrinter::painter() {
  if (!painter_) {
    auto p = std::make_unique<QPainter>();
    if (!p->begin(&printer_)) throw std::runtime_error("Printer error: the printer cannot start a document");
    // Kept only once begin has succeeded, so after a failure the next output tries again.
    painter_ = std::move(p);
    pagePending_ = false;
  }
  if (pagePending_) {
    if (!printer_.newPage()) throw std::runtime_error("Printer error: the printer cannot start a page");
    pagePending_ = false;
  }
  return *painter_;
}

void QtEventPrinter::print(const std::string& text) {
  QPainter& p = painter();
  const QFont f = font();
  p.setFont(f);
  const QFontMetricsF m(f, &printer_);
  // drawText places the baseline, while y_ is the top of the line, hence the added ascent.
  p.drawText(QPointF(toDevice(x_), toDevice(y_) + m.ascent()), FieldText(text));
  x_ = 0;
  y_ += m.height() * kTwipsPerInch / printer_.resolution();
}

void QtEventPrinter::drawLine(double x1, double y1, double x2, double y2) {
  QPainter& p = painter();
  p.drawLine(QPointF(toDevice(x1), toDevice(y1)), QPointF(toDevice(x2), toDevice(y2)));
  x_ = x2;
  y_ = y2;
}

// A new page is begun only when something is printed on it, so a document
// ended right after newPage has no empty last page.
void QtEventPrinter::newPage() {
  // Without an open document there is no page to leave; the position still returns to the top.
  if (painter_) pagePending_ = true;
  x_ = 0;
  y_ = 0;
}

void QtEventPrinter::endDoc() {
  if (painter_) {
    const bool ok = painter_->end();
    // Dropped before the throw, so the next output begins a new document even after a failure.
    painter_.reset();
    ++documents_;
    if (!ok) throw std::runtime_error("Printer error: the document could not be finished");
  }
  pagePending_ = false;
  x_ = 0;
  y_ = 0;
}

}  // namespace orv
