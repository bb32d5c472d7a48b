/*
 * Prints listed events line by line on the registered printer, keeping the job open between calls;
 * the monitor's header flag says when the next row must begin with a header.
 */
#include "monitor/printout.h"

#include "core/server_state.h"
#include "monitor/event_report.h"

namespace orv {

namespace {
EventPrinter* gPrinter = nullptr;
const StateReset kPrintoutReset([] { gPrinter = nullptr; });
}  // namespace

void SetOnlinePrinter(EventPrinter* printer) { gPrinter = printer; }
EventPrinter* onlinePrinter() { return gPrinter; }

void PrintEventRow(EventPrinter& p, SystemMonitorView& monitor, const EventView& view, const std::string& messageText) {
  if (monitor.printHeader()) {
    p.setFontSize(8);
    p.setCurrentX(500);
    p.setCurrentY(500);
    p.setBold(true);
    p.print(std::string(5, ' ') + monitor.columnHeader(1) + std::string(16, ' ') + monitor.columnHeader(2) +
            std::string(18, ' ') + monitor.columnHeader(4) + std::string(5, ' ') + monitor.columnHeader(5));
    p.setBold(false);
    const double y = p.currentY();
    p.drawLine(300, y + 10, p.pageWidth() - 300, y + 10);
    monitor.setPrintHeader(false);
  }
  // Read once, as print moves the position down a line and the four columns must share one height.
  const double y = p.currentY() + 50;
  const auto at = [&](double x, const std::string& text) {
    p.setCurrentX(x);
    p.setCurrentY(y);
    p.print(text);
  };
  at(300, view.dateText);
  at(2200, view.sourceName);
  at(4500, view.idText);
  at(5600, messageText.size() > 50 ? messageText.substr(0, 50) + "..." : messageText);
  // On a page 15840 twips high, a row ending below 14840 closes the document, so the next row
  // starts a new job with a header.
  if (p.currentY() > p.pageHeight() - 1000) {
    p.setCurrentX(p.pageWidth() - 1000);
    p.setCurrentY(p.pageHeight() - 800);
    p.newPage();
    p.endDoc();
    monitor.setPrintHeader(true);
  }
}

}  // namespace orv
