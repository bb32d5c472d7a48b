// The online printout of the System Monitor: one printed line per listed
// event, the print job kept open until a page is full.
#pragma once

#include <string>

namespace orv {

class SystemMonitorView;
struct EventView;

// The printer as the printout drives it; positions and sizes in twips (1/1440
// inch). Failures throw (std::exception).
class EventPrinter {
 public:
  virtual ~EventPrinter() = default;
  virtual void setFontSize(double points) = 0;
  virtual void setBold(bool on) = 0;
  virtual double currentX() const = 0;
  virtual double currentY() const = 0;
  virtual void setCurrentX(double x) = 0;
  virtual void setCurrentY(double y) = 0;
  virtual double pageWidth() const = 0;
  virtual double pageHeight() const = 0;
  // Prints text at the current position; the position then moves to the
  // start of the next line (X 0, Y one line lower).
  virtual void print(const std::string& text) = 0;
  virtual void drawLine(double x1, double y1, double x2, double y2) = 0;
  // Starts a new page; a page left empty before endDoc is not printed.
  virtual void newPage() = 0;
  // Ends the document: the pages go to the printer.
  virtual void endDoc() = 0;
};

// The printer of the online printout; none until the program or a test sets one.
void SetOnlinePrinter(EventPrinter* printer);
EventPrinter* onlinePrinter();

// Prints one row: the header first when the monitor asks for it, then date,
// source, ID and message (cut at 50 characters); a full page is ended and the
// header asked for again.
void PrintEventRow(EventPrinter& printer, SystemMonitorView& monitor, const EventView& view,
                   const std::string& messageText);

}  // namespace orv
