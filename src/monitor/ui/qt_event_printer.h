// The online printout's printer over Qt's QPrinter: the default printer in
// the program, a PDF file where one is set (tests).
#pragma once

#include <QPrinter>
#include <memory>
#include <string>

#include "monitor/printout.h"

class QPainter;

namespace orv {

class QtEventPrinter : public EventPrinter {
 public:
  // pdfPath empty: the system's default printer.
  explicit QtEventPrinter(const std::string& pdfPath = "");
  ~QtEventPrinter() override;

  void setFontSize(double points) override;
  void setBold(bool on) override;
  double currentX() const override { return x_; }
  double currentY() const override { return y_; }
  void setCurrentX(double x) override { x_ = x; }
  void setCurrentY(double y) override { y_ = y; }
  double pageWidth() const override;
  double pageHeight() const override;
  void print(const std::string& text) override;
  void drawLine(double x1, double y1, double x2, double y2) override;
  void newPage() override;
  void endDoc() override;

  // The PDF file of the next document (tests).
  void setOutputPdf(const std::string& path);
  int documentsEnded() const { return documents_; }

 private:
  QPainter& painter();
  double toDevice(double twips) const;
  QFont font() const;

  QPrinter printer_;
  std::unique_ptr<QPainter> painter_;
  double x_ = 0, y_ = 0;
  double fontSize_ = 8;
  bool bold_ = false;
  bool pagePending_ = false;
  int documents_ = 0;
};

}  // namespace orv
