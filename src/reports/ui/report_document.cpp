/*
 * Turns a report's recordset into text cells, breaks them into pages and paints those on a
 * printer, measuring in twips. The constructor copies the shown values out as formatted text, so
 * the recordset may close afterwards. Pagination has to come before painting: it fixes the page
 * width, on which cell widths, heading sizes and line heights depend, and leaves blocks with
 * heights and pages as ranges of blocks. Measuring and painting repeat the same arithmetic in
 * separate methods, so a changed height or padding must change in both. The functions at the end
 * wrap loading and printing in work that an exception from the step callback ends.
 */
#include "reports/ui/report_document.h"

#include <QFontMetricsF>
#include <QPageLayout>
#include <QPainter>
#include <QPointer>
#include <QPrinter>
#include <QRegularExpression>
#include <QTextLayout>
#include <QTextOption>
#include <QWidget>
#include <algorithm>
#include <string>
#include <utility>

#include "core/message.h"
#include "core/runtime.h"
#include "core/ui/background_work.h"
#include "core/ui/form_helpers.h"
#include "core/vb.h"
#include "reports/report_connection.h"
#include "reports/report_engine.h"

namespace orv {

namespace {

// Fonts are sized in twips (a point is 20 twips), since the painter works in twips.
QFont TwipsFont(const char* family, double points, bool bold) {
  QFont f(QString::fromLatin1(family));
  // Adding 0.5 before the cast rounds to the nearest twip: 8.25 points gives 165 and 14.25 gives
  // 285.
  f.setPixelSize(static_cast<int>(points * 20 + 0.5));
  f.setBold(bold);
  return f;
}

const QColor kBand(0xF0, 0xF0, 0xF0);
const QColor kRule(0xC0, 0xC0, 0xC0);
constexpr double kLine = 250;     // one line of values
constexpr double kFooter = 300;   // the page footer
// Space kept between a cell's edge and its text; a cell loses it on both sides, so a cell 1000
// wide leaves 920 for text.
constexpr double kPad = 40;

Qt::Alignment Align(CellAlign a) {
  switch (a) {
    case CellAlign::Left: return Qt::AlignLeft;
    case CellAlign::Center: return Qt::AlignHCenter;
    case CellAlign::Right: return Qt::AlignRight;
  }
  return Qt::AlignLeft;
}

// Lines broken at word boundaries, and inside a word wider than the cell.
QTextOption WrapOption(Qt::Alignment align) {
  QTextOption o(align);
  o.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  return o;
}

// Lays the text out without painting it and adds up the line heights, with the same wrap mode as
// the painting, so that the room reserved matches what is drawn. An empty text still counts as one
// line.
double WrappedHeight(const QFont& font, const QString& text, double width) {
  if (text.isEmpty()) return QFontMetricsF(font).height();
  QString lines = text;
  // A QTextLayout holds a single paragraph, so a newline has to become a line separator to break
  // the line there.
  lines.replace('\n', QChar::LineSeparator);
  QTextLayout layout(lines, font);
  layout.setTextOption(WrapOption(Qt::AlignLeft));
  double h = 0;
  layout.beginLayout();
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    line.setLineWidth(std::max(1.0, width));
    h += line.height();
  }
  layout.endLayout();
  return h;
}

}  // namespace

// One strip of a page that is not split across pages. For a Row, index points into rows_; for the
// group kinds it points into groups_, and a Detail also carries in row its place in rows_. The
// height is filled in by Paginate.
struct ReportDocument::Block {
  enum Kind { Row, GroupHeader, Detail, GroupFooter, ReportFooter } kind;
  size_t index = 0;  // row or group
  size_t row = 0;    // detail row
  double height = 0;
};

ReportDocument::ReportDocument(ReportLayoutId id, ReportOptions options)
    : ReportDocument(id, std::move(options), ReportRecordsetOf(GetReportLayout(id).command)) {}

// Reads the whole recordset at once. Statistics takes its groups and, when details are wanted,
// their messages; the other layouts take one entry in rows_ per record, shaped as the layout's
// lines and cells. An exception from step ends the construction.
ReportDocument::ReportDocument(ReportLayoutId id, ReportOptions options, ReportRecordset& rs, const ReportStep& step)
    : layout_(GetReportLayout(id)), options_(std::move(options)) {
  MakeFonts();
  const QFontMetricsF valueMetrics(valueFont_);
  maxCharWidth_ = valueMetrics.maxWidth();
  charWidths_.resize(256);
  // Widths of the first 256 characters, measured once so that FitsOnOneLine can add them up
  // instead of measuring each text. A negative advance counts as zero, so the running sum never
  // falls.
  for (char16_t c = 0; c < 256; ++c) charWidths_[c] = std::max(valueMetrics.horizontalAdvance(QChar(c)), 0.0);
  if (!rs.IsOpen()) throw vb::VbException(vb::VbError{3704, "Operation is not allowed when the object is closed."});
  auto cellText = [&](const std::vector<std::string>& row, const char* field, const char* format) {
    const int i = rs.ColumnIndex(field);
    // A column the table does not have gives an empty cell, not an error.
    return i < 0 ? QString() : QString::fromStdString(FormatReportValue(row[static_cast<size_t>(i)], format));
  };
  if (layout_.id == ReportLayoutId::Statistics) {
    const int date = rs.ColumnIndex("DateTime"), msg = rs.ColumnIndex("Message");
    for (size_t gi = 0; gi < rs.Groups().size(); ++gi) {
      const auto& g = rs.Groups()[gi];
      groups_.push_back({QString::fromStdString(FormatReportValue(g.deviceNo, "0000")), QString::fromStdString(g.source),
                         static_cast<int>(g.count)});
      total_ += static_cast<int>(g.count);
      if (step) step(static_cast<long long>(gi), static_cast<long long>(rs.Groups().size()));
      // Without details rows_ stays empty and the counts alone are kept. Paginate tests the same
      // option, and makes Detail blocks by each group's count while numbering them straight
      // through rows_, so the rows must be pushed in group order and their number must agree with
      // the counts.
      if (!options_.statisticsDetails) continue;
      for (size_t r : rs.GroupRows(gi)) {
        const auto row = rs.Row(r);
        rows_.push_back({QStringList{
            date < 0 ? QString() : QString::fromStdString(FormatReportValue(row[static_cast<size_t>(date)], "mm/dd/yy hh:nn:ss AM/PM")),
            msg < 0 ? QString() : QString::fromStdString(row[static_cast<size_t>(msg)])}});
      }
    }
    return;
  }
  for (size_t r = 0; r < rs.RowCount(); ++r) {
    // Progress is told at every 4096th record, from the first on: 10,000 records give calls at 0,
    // 4096 and 8192. This is also where a cancel can take hold.
    if (step && r % 4096 == 0) step(static_cast<long long>(r), static_cast<long long>(rs.RowCount()));
    const auto row = rs.Row(r);
    std::vector<QStringList> lines;
    for (const auto& line : layout_.lines) {
      QStringList cells;
      for (const ReportCell& c : line) {
        QString t = cellText(row, c.field, c.format);
        // The second field shares the cell after two spaces, which are added even when that field
        // is empty.
        if (c.besideField) t += QStringLiteral("  ") + cellText(row, c.besideField, "");
        cells << t;
      }
      lines.push_back(cells);
    }
    rows_.push_back(std::move(lines));
  }
}

// Defined here because Block is complete only in this file, and destroying the blocks needs the
// complete type.
ReportDocument::~ReportDocument() = default;

void ReportDocument::MakeFonts() {
  titleFont_ = TwipsFont("Tahoma", 14.25, true);
  headerFont_ = TwipsFont("Tahoma", 8.25, false);
  headingFont_ = TwipsFont("Tahoma", 8.25, true);
  valueFont_ = TwipsFont("Tahoma", 8.25, false);
  boldValueFont_ = TwipsFont("Tahoma", 8.25, true);
}

std::unique_ptr<ReportDocument> ReportDocument::CopyToPrint() const {
  std::unique_ptr<ReportDocument> copy(new ReportDocument(*this));
  // A font shares its resolved engines with its copies, which are not safe
  // to use from two threads at once: the copy makes its own.
  copy->MakeFonts();
  return copy;
}

void ReportDocument::SetUpPrinter(QPrinter& printer) const { SetUpPrinter(printer, options_); }

// Has to run before the document is paginated for the printer, since orientation and margins
// decide the area the pages are cut to.
void ReportDocument::SetUpPrinter(QPrinter& printer, const ReportOptions& options) {
  const bool landscape = options.landscape;
  printer.setPageOrientation(landscape ? QPageLayout::Landscape : QPageLayout::Portrait);
  printer.setPageMargins(QMarginsF(18, 18, 18, 18), QPageLayout::Point);  // 360 twips
  printer.setDocName(options.caption);
}

// Must add up to what PaintPageHeader draws, because PaintPage starts the first block at this
// height. It reads pageWidth_, so Paginate sets that first. Statistics has no column headings and
// takes at least 1000; the other layouts end with 60 of free space, in which the pager layout
// draws its rule.
double ReportDocument::PageHeaderHeight() const {
  double h = TitleHeight() +
             std::max(kLine, WrappedHeight(headerFont_, options_.header, pageWidth_ - 200)) + 120;
  if (layout_.id == ReportLayoutId::Statistics) return std::max(1000.0, h);
  if (!layout_.captionsAbove.empty()) h += kLine + 40;
  for (const auto& line : layout_.lines) {
    double rowH = kLine;
    for (const ReportCell& c : line) rowH = std::max(rowH, WrappedHeight(HeadingFont(c), c.heading, CellWidth(c) - 2 * kPad) + 2 * kPad);
    h += rowH;
  }
  return h + 60;
}

// A record's height comes from its wrapped lines, while the Statistics blocks have fixed heights
// that PaintBlock's offsets are drawn to. Two unwrapped lines of 250 make 500; in the Supervision
// layout the added 50 gives 550, which the minimum raises to 625.
double ReportDocument::Height(const Block& b) const {
  switch (b.kind) {
    case Block::Row: {
      double h = 0;
      for (size_t l = 0; l < layout_.lines.size(); ++l) h += LineHeight(b.index, l);
      if (layout_.id == ReportLayoutId::PagerDB) return std::max(h + 50, 950.0);
      if (layout_.id == ReportLayoutId::Supervision) return std::max(h + 50, 625.0);
      return h;
    }
    case Block::GroupHeader: return 700;
    case Block::Detail: return 350;
    case Block::GroupFooter: return 450;
    case Block::ReportFooter: return 400;
  }
  return kLine;
}

// Rebuilds blocks and pages for a page size given in twips, filling each page until the next block
// would overflow it. Calling it again with the same size costs nothing, so both the preview and
// the print may ask for it.
void ReportDocument::Paginate(double pageWidth, double pageHeight) {
  // Paginated for this page already (beside the window, for the preview's printer).
  if (paginated_ && pageWidth == paginatedFor_.first && pageHeight == paginatedFor_.second) return;
  paginated_ = true;
  paginatedFor_ = {pageWidth, pageHeight};
  pageWidth_ = std::min(pageWidth, static_cast<double>(std::max(pageWidth, 1.0)));
  pageHeight_ = pageHeight;
  // Comes after the page width is set, since the wrapping of title, header and headings depends on
  // it.
  headerHeight_ = PageHeaderHeight();
  blocks_.clear();
  if (layout_.id == ReportLayoutId::Statistics) {
    size_t row = 0;
    for (size_t g = 0; g < groups_.size(); ++g) {
      if (options_.statisticsDetails) {
        blocks_.push_back({Block::GroupHeader, g});
        // The row counter runs on across the groups and is not reset, matching the order in which
        // the constructor filled rows_.
        for (int k = 0; k < groups_[g].count; ++k) blocks_.push_back({Block::Detail, g, row++});
      }
      blocks_.push_back({Block::GroupFooter, g});
    }
    blocks_.push_back({Block::ReportFooter});
  } else {
    for (size_t r = 0; r < rows_.size(); ++r) blocks_.push_back({Block::Row, r});
  }
  pages_.clear();
  // The room between header and footer, held to at least 1000 so that a very tall header or a tiny
  // page still leaves space to place blocks.
  const double body = std::max(1000.0, pageHeight_ - headerHeight_ - kFooter);
  size_t first = 0;
  double y = 0;
  for (size_t i = 0; i < blocks_.size(); ++i) {
    Block& b = blocks_[i];
    // Capped at the body's height, so a record taller than a page counts as one full page and not
    // as more than any page could hold.
    b.height = std::min(Height(b), body);
    // A group header stays with its first line.
    double need = b.height;
    if (b.kind == Block::GroupHeader && i + 1 < blocks_.size()) need += std::min(Height(blocks_[i + 1]), body);
    // With a body of 1000 and rows of 400, the third row would reach 1200, so the page closes with
    // two rows and the third starts the next. The test against first keeps a page from closing
    // empty: a group header of 700 with its detail of 350 needs 1050, yet stays when it is already
    // the first block.
    if (y + need > body && i > first) {
      pages_.push_back({first, i});
      first = i;
      y = 0;
    }
    y += b.height;
  }
  // The last page is closed outside the loop, so a report without records still has one page, with
  // header and footer and an empty range of blocks.
  pages_.push_back({first, blocks_.size()});
}

// Draws with the same heights as PageHeaderHeight computes; a change to one without the other
// makes the first block overlap the headings or leave a gap.
void ReportDocument::PaintPageHeader(QPainter& p, int) const {
  const double w = pageWidth_;
  double y = 0;
  const double titleH = TitleHeight();
  const double headerH = std::max(kLine, WrappedHeight(headerFont_, options_.header, w - 200)) + 120;
  p.fillRect(QRectF(0, 0, w, titleH + headerH), kBand);
  p.setPen(Qt::black);
  p.setFont(titleFont_);
  p.drawText(QRectF(100, 120, w - 200, titleH - 120), Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap,
             options_.title);
  p.setFont(headerFont_);
  p.drawText(QRectF(100, titleH, w - 200, headerH), Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, options_.header);
  y = titleH + headerH;
  if (layout_.id == ReportLayoutId::Statistics) return;
  if (!layout_.captionsAbove.empty()) {
    p.setFont(headingFont_);
    for (const auto& [text, span] : layout_.captionsAbove) {
      p.drawText(QRectF(span.first, y, span.second, kLine), Qt::AlignHCenter | Qt::AlignVCenter, QString::fromLatin1(text));
      p.drawLine(QPointF(span.first + 40, y + kLine), QPointF(span.first + span.second - 40, y + kLine));
    }
    y += kLine + 40;
  }
  p.setFont(headingFont_);
  for (size_t l = 0; l < layout_.lines.size(); ++l) {
    double rowH = kLine;
    for (const ReportCell& c : layout_.lines[l])
      rowH = std::max(rowH, WrappedHeight(HeadingFont(c), c.heading, CellWidth(c) - 2 * kPad) + 2 * kPad);
    // The pager layout's second heading line is left without a band.
    if (layout_.id != ReportLayoutId::PagerDB || l != 1) p.fillRect(QRectF(0, y, w, rowH), kBand);
    for (const ReportCell& c : layout_.lines[l]) {
      p.setFont(HeadingFont(c));
      p.drawText(QRectF(c.x + kPad, y + kPad, CellWidth(c) - 2 * kPad, rowH - 2 * kPad), QString::fromLatin1(c.heading),
                 WrapOption(Align(c.align) | Qt::AlignVCenter));
    }
    y += rowH;
  }
  if (layout_.id == ReportLayoutId::PagerDB) {
    // A pen 30 wide centred 20 below the headings covers 5 to 35, inside the 60 that
    // PageHeaderHeight leaves free. The pen goes back to black because text is drawn with it too.
    p.setPen(QPen(kRule, 30));
    p.drawLine(QPointF(0, y + 20), QPointF(w, y + 20));
    p.setPen(Qt::black);
  }
}

// The page is counted from 0 and shown from 1. The total comes from the finished pagination, and
// appears where the layout asks for it.
void ReportDocument::PaintPageFooter(QPainter& p, int page) const {
  p.setFont(valueFont_);
  const QString text = layout_.pageCount ? QStringLiteral("Page %1 of %2").arg(page + 1).arg(PageCount())
                                         : QStringLiteral("Page %1").arg(page + 1);
  p.drawText(QRectF(0, pageHeight_ - kFooter, pageWidth_, kFooter), Qt::AlignRight | Qt::AlignVCenter, text);
}

// The floor of 81 leaves at least 1 for the text once both paddings are taken off. On a page
// 10,000 wide, a cell at 9000 designed 2000 wide gets 1000, and one that starts past the edge gets
// 81.
double ReportDocument::CellWidth(const ReportCell& cell) const {
  // A cell designed past the edge of a narrower page ends at the edge.
  return std::max(2 * kPad + 1, std::min(static_cast<double>(cell.width), pageWidth_ - cell.x));
}

// Decides between one line and wrapping; LineHeight, PaintBlock and CutCells all ask here so that
// they agree. The layout's growing cell wraps whenever growth is allowed and it has text, and
// otherwise stays on one line even if it is cut. Any other cell wraps when its text does not
// surely fit.
bool ReportDocument::Wraps(size_t row, size_t line, size_t cell) const {
  const bool grows = layout_.alwaysGrows || (options_.messageCanGrow && layout_.growLine >= 0);
  if (static_cast<int>(line) == layout_.growLine && static_cast<int>(cell) == layout_.growCell)
    return grows && !rows_[row][line][static_cast<int>(cell)].isEmpty();
  const QString& text = rows_[row][line][static_cast<int>(cell)];
  return !FitsOnOneLine(text, CellWidth(layout_.lines[line][cell]) - 2 * kPad);
}

// The tallest wrapped cell sets the height for the whole line, and 250 is the least. Cells that do
// not wrap are not measured.
double ReportDocument::LineHeight(size_t row, size_t line) const {
  double h = kLine;
  const auto& cells = layout_.lines[line];
  for (size_t c = 0; c < cells.size(); ++c) {
    if (!Wraps(row, line, c)) continue;
    h = std::max(h, WrappedHeight(valueFont_, rows_[row][line][static_cast<int>(c)], CellWidth(cells[c]) - 2 * kPad) +
                        2 * kPad);
  }
  return h;
}

double ReportDocument::TitleHeight() const {
  // 120 above the title and 60 below it; PaintPageHeader starts the title at the same 120.
  return 120 + WrappedHeight(titleFont_, options_.title, pageWidth_ - 200) + 60;
}

QFont ReportDocument::HeadingFont(const ReportCell& cell) const {
  // A heading breaks between its words only: a word wider than its cell
  // ("Supervised" over a narrow column) is set smaller instead of broken.
  QFont f = headingFont_;
  const double room = CellWidth(cell) - 2 * kPad;
  const QStringList words = QString::fromLatin1(cell.heading).split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
  // The smallest size allowed is six tenths of the usual one: 165 gives 99.
  const int smallest = headingFont_.pixelSize() * 6 / 10;
  // Each step takes off a twentieth, at least 1: 165, 157, 150 and so on to 103, where the next,
  // 98, is below the limit. If no size fits, the last one tried stays, and WrapOption may then
  // break the word.
  for (int size = headingFont_.pixelSize(); size >= smallest; size -= std::max(1, size / 20)) {
    f.setPixelSize(size);
    const QFontMetricsF m(f);
    if (std::all_of(words.begin(), words.end(), [&](const QString& w) { return m.horizontalAdvance(w) <= room; }))
      break;
  }
  return f;
}

// Lists in words the headings and values that are not shown whole; an empty list means none were
// found. It reads the page width and the blocks, so the document must be paginated first.
QStringList ReportDocument::CutCells() const {
  QStringList cut;
  for (const auto& line : layout_.lines) {
    for (const ReportCell& c : line) {
      // A cell that a page narrower than the layout cuts off is no heading's fault.
      if (c.x + c.width > pageWidth_) continue;
      const QFontMetricsF m(HeadingFont(c));
      for (const QString& word : QString::fromLatin1(c.heading).split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts))
        if (m.horizontalAdvance(word) > CellWidth(c) - 2 * kPad)
          cut << QStringLiteral("heading \"%1\": the word \"%2\" is broken").arg(QString::fromLatin1(c.heading), word);
    }
  }
  for (const Block& b : blocks_) {
    if (b.kind != Block::Row) continue;
    for (size_t l = 0; l < layout_.lines.size(); ++l) {
      const double lineH = LineHeight(b.index, l);
      const auto& cells = layout_.lines[l];
      for (size_t c = 0; c < cells.size(); ++c) {
        const QString& text = rows_[b.index][l][static_cast<int>(c)];
        // The message of a layout that may grow is cut when the user chose so.
        const bool chosen = static_cast<int>(l) == layout_.growLine && static_cast<int>(c) == layout_.growCell &&
                            !(layout_.alwaysGrows || options_.messageCanGrow);
        if (text.isEmpty() || chosen) continue;
        const double width = CellWidth(cells[c]) - 2 * kPad;
        // A wrapped text is compared by height, with half a twip allowed for rounding, and a
        // single line by its full measured width, without the margin FitsOnOneLine keeps.
        const bool shown = Wraps(b.index, l, c) ? WrappedHeight(valueFont_, text, width) + 2 * kPad <= lineH + 0.5
                                                : QFontMetricsF(valueFont_).horizontalAdvance(text) <= width;
        if (!shown) cut << QStringLiteral("row %1, line %2, cell %3: \"%4\"").arg(b.index).arg(l).arg(c).arg(text);
      }
    }
  }
  return cut;
}

// Tries the cheapest test first, as it is asked for every cell, in measuring and again in
// painting. It leans towards no: a text that barely fits is wrapped or clipped, not drawn over its
// neighbour.
bool ReportDocument::FitsOnOneLine(const QString& text, double width) const {
  if (text.isEmpty()) return true;
  // A margin keeps the judgement safe against the small differences between
  // the metrics measured here and those of the printer's font.
  const double room = width * 0.95 - 20;
  // If even the widest character repeated this many times would fit, no adding up is needed: 4
  // characters of at most 200 make 800, within 930.
  if (text.size() * maxCharWidth_ <= room) return true;
  // The sum of the characters' own advances, from a table of the first 256
  // characters; a text with others is measured whole.
  double sum = 0;
  for (const QChar ch : text) {
    if (ch.unicode() >= charWidths_.size()) return QFontMetricsF(valueFont_).horizontalAdvance(text) <= room;
    sum += charWidths_[ch.unicode()];
    if (sum > room) return false;
  }
  return true;
}

// Paints one block with its top at y. Line heights are worked out again through LineHeight, so the
// result depends on the page width still being the one the blocks were paginated for.
void ReportDocument::PaintBlock(QPainter& p, const Block& b, double y) const {
  const double w = pageWidth_;
  switch (b.kind) {
    case Block::Row: {
      double ly = y;
      p.setFont(valueFont_);
      p.setPen(Qt::black);
      for (size_t l = 0; l < layout_.lines.size(); ++l) {
        const double lineH = LineHeight(b.index, l);
        if (l < layout_.lineBands.size() && layout_.lineBands[l]) p.fillRect(QRectF(0, ly, w, lineH), kBand);
        const auto& cells = layout_.lines[l];
        for (size_t c = 0; c < cells.size(); ++c) {
          const bool wrap = Wraps(b.index, l, c);
          // Inset by 40 at the sides and 20 at top and bottom. LineHeight adds 80 to a wrapped
          // text's height, so 40 of it remains to spare inside this rectangle.
          const QRectF r(cells[c].x + kPad, ly + kPad / 2, CellWidth(cells[c]) - 2 * kPad, lineH - kPad);
          const QString& text = rows_[b.index][l][static_cast<int>(c)];
          // A single line that fits its cell is drawn as it is; only a
          // wrapped or an overlong text needs the cell's clip (saving and
          // restoring the painter for every cell makes each page's drawing,
          // and a preview's record of every page, several times larger).
          if (!wrap && FitsOnOneLine(text, r.width())) {
            p.drawText(r, Align(cells[c].align) | Qt::AlignTop | Qt::TextSingleLine, text);
            continue;
          }
          p.save();
          // The clip reaches 20 below the text's rectangle, which is exactly the bottom edge of
          // the line.
          p.setClipRect(r.adjusted(0, 0, 0, kPad / 2));
          if (wrap) p.drawText(r, text, WrapOption(Align(cells[c].align) | Qt::AlignTop));
          else p.drawText(r, Align(cells[c].align) | Qt::AlignTop | Qt::TextSingleLine, text);
          p.restore();
        }
        ly += lineH;
      }
      // Placed from the block's stored height and not from the last line, so the rule stays at the
      // bottom of a record that was raised to its layout's minimum.
      if (layout_.ruleUnderRow) p.drawLine(QPointF(0, y + b.height - 20), QPointF(w, y + b.height - 20));
      return;
    }
    case Block::GroupHeader: {
      const GroupInfo& g = groups_[b.index];
      p.fillRect(QRectF(0, y, w, 700), kBand);
      p.setFont(headingFont_);
      p.drawText(QRectF(100, y + 50, 1000, kLine), Qt::AlignLeft, QStringLiteral("Device ID:"));
      p.setFont(valueFont_);
      p.drawText(QRectF(1100, y + 50, 1000, kLine), Qt::AlignLeft, g.deviceNo);
      p.setFont(headingFont_);
      p.drawText(QRectF(2200, y + 50, 900, kLine), Qt::AlignLeft, QStringLiteral("Source:"));
      p.setFont(valueFont_);
      p.drawText(QRectF(3100, y + 50, w - 3200, kLine), Qt::AlignLeft, g.source);
      p.setFont(headingFont_);
      p.drawText(QRectF(0, y + 380, 2200, kLine), Qt::AlignHCenter, QStringLiteral("Date & Time"));
      p.drawText(QRectF(2300, y + 380, 6000, kLine), Qt::AlignLeft, QStringLiteral("Message"));
      p.drawText(QRectF(w - 2100, y + 380, 2000, kLine), Qt::AlignRight, QStringLiteral("Messages Count"));
      return;
    }
    case Block::Detail: {
      p.setFont(valueFont_);
      // A Statistics row is a single line of two cells, date first and message second, as the
      // constructor pushed them.
      p.drawText(QRectF(0, y + 50, 2200, kLine), Qt::AlignHCenter, rows_[b.row][0][0]);
      p.save();
      // The message ends 2200 short of the right edge, clear of the count column that starts at
      // 2100 from it. A longer message is cut here and not wrapped, since the block's height is
      // fixed.
      p.setClipRect(QRectF(2300, y, w - 4500, 350));
      p.drawText(QRectF(2300, y + 50, w - 4500, kLine), Qt::AlignLeft | Qt::TextSingleLine, rows_[b.row][0][1]);
      p.restore();
      return;
    }
    case Block::GroupFooter: {
      const GroupInfo& g = groups_[b.index];
      p.setPen(QPen(kRule, 15));
      // The rules enclose the total when messages are listed above it; in a summary the totals
      // follow each other without them.
      if (options_.statisticsDetails) p.drawLine(QPointF(0, y + 10), QPointF(w, y + 10));  // Shape2
      p.setPen(Qt::black);
      p.setFont(valueFont_);
      p.drawText(QRectF(100, y + 100, w - 2300, kLine), Qt::AlignLeft,
                 QStringLiteral("Total Messages for Device %1 from source %2").arg(g.deviceNo, g.source));
      p.setFont(boldValueFont_);
      p.drawText(QRectF(w - 2100, y + 100, 2000, kLine), Qt::AlignRight,
                 QString::fromStdString(FormatReportValue(std::to_string(g.count), "#,##0")));
      p.setPen(QPen(kRule, 15));
      if (options_.statisticsDetails) p.drawLine(QPointF(0, y + 440), QPointF(w, y + 440));  // Shape3
      p.setPen(Qt::black);
      return;
    }
    case Block::ReportFooter: {
      p.setPen(QPen(kRule, 15));
      p.drawLine(QPointF(0, y + 10), QPointF(w, y + 10));  // Shape4
      p.setPen(Qt::black);
      p.setFont(boldValueFont_);
      p.drawText(QRectF(100, y + 100, w - 2300, kLine), Qt::AlignLeft, QStringLiteral("Total Messages"));
      p.drawText(QRectF(w - 2100, y + 100, 2000, kLine), Qt::AlignRight,
                 QString::fromStdString(FormatReportValue(std::to_string(total_), "#,##0")));
      return;
    }
  }
}

// The page is counted from 0, and one out of range paints nothing. Blocks are stacked by the
// heights Paginate stored, so nothing is laid out anew here.
void ReportDocument::PaintPage(QPainter& p, int page) const {
  if (page < 0 || page >= PageCount()) return;
  PaintPageHeader(p, page);
  double y = headerHeight_;
  for (size_t i = pages_[static_cast<size_t>(page)].first; i < pages_[static_cast<size_t>(page)].second; ++i) {
    PaintBlock(p, blocks_[i], y);
    y += blocks_[i].height;
  }
  PaintPageFooter(p, page);
}

double ReportDocument::PaginateFor(const QPrinter& printer) {
  return PaginateFor(printer.pageLayout(), printer.resolution());
}

// Converts the printable area from device pixels to twips, 1440 to the inch, and returns the
// factor the painter must be scaled by. At 600 dots per inch the factor is about 0.4167, so 4800
// pixels are 11,520 twips; the page width is then the smaller of that and the layout's own.
double ReportDocument::PaginateFor(const QPageLayout& page, int resolution) {
  const QRectF area = page.paintRectPixels(resolution);
  const double scale = resolution / 1440.0;
  // The layout keeps its designed width when the paper allows it.
  Paginate(std::min(area.width() / scale, static_cast<double>(layout_.pageWidth)), area.height() / scale);
  return scale;
}

// Paginates for this printer before painting, as its page may differ from the one paginated last.
// An exception from step passes on to the caller after the print has been ended.
void ReportDocument::Print(QPrinter& printer, const ReportStep& step) {
  const double scale = PaginateFor(printer);
  QPainter p;
  if (!p.begin(&printer)) throw vb::VbException(vb::VbError{482, "Printer error."});
  p.scale(scale, scale);
  for (int page = 0; page < PageCount(); ++page) {
    if (step) {
      try {
        // Called before the page is painted, so the number passed equals the pages already done;
        // PrintBesideWindow builds its cancel message on that.
        step(page, PageCount());
      } catch (...) {
        // Ended between two pages: the print is aborted. A printer that
        // cannot take it back (a file) ends it with the pages painted, whole.
        printer.abort();
        p.end();
        throw;
      }
    }
    // The printer starts on its first page by itself, so a new one is asked for between pages
    // only.
    if (page > 0 && !printer.newPage()) {
      p.end();
      throw vb::VbException(vb::VbError{482, "Printer error."});
    }
    PaintPage(p, page);
  }
  p.end();
}

bool PrintReport(ReportDocument& doc, QWidget* parent) {
  QPrinter printer(QPrinter::HighResolution);
  return PrintReport(doc, printer, parent);
}

bool ChoosePrinter(ReportDocument& doc, QPrinter& printer, QWidget* parent) {
  // Set before the chooser is called, so that it is handed the report's orientation, margins and
  // name.
  doc.SetUpPrinter(printer);
  if (!PrinterChooser()(printer, parent)) return false;
  // The layout's orientation holds whatever the dialog chose.
  doc.SetUpPrinter(printer);
  return true;
}

// Prints on the calling thread without a step, so it returns once the last page is painted and
// cannot be cancelled on the way. False means the chooser declined and nothing was printed.
bool PrintReport(ReportDocument& doc, QPrinter& printer, QWidget* parent) {
  if (!ChoosePrinter(doc, printer, parent)) return false;
  doc.Print(printer);
  return true;
}

// Loads the table and lays it out under one step callback, so a cancel is heeded in both stages.
// The connection and recordset are local and go when the function is left, by return or by
// exception.
std::unique_ptr<ReportDocument> BuildReportDocument(ReportLayoutId layout, ReportOptions options,
                                                    const ReportQuery& query, WorkProgress& progress) {
  const auto step = [&progress](long long done, long long total) {
    progress.Check();
    progress.Step(done, total);
  };
  progress.Say("Loading the report's table ...");
  ReportConnection connection;
  if (!connection.Open()) throw vb::VbException(vb::VbError{3704, connection.lastError()});
  ReportRecordset rs;
  rs.Filter = query.filter;
  rs.Sort = query.sort;
  RunReportCommandOn(connection, rs, GetReportLayout(layout).command, query.tablePath, query.param1, query.param2,
                     step);
  progress.Say("Laying out the report ...");
  auto doc = std::make_unique<ReportDocument>(layout, std::move(options), rs, step);
  // May close before the document is used, since the document holds its own text.
  rs.Close();
  return doc;
}

// The work shares ownership of the document and the printer, so both outlive the caller, while the
// window is held weakly and its callbacks are skipped once it is gone. The caller must not use
// either object from elsewhere while the print runs.
void PrintBesideWindow(QWidget* window, std::shared_ptr<ReportDocument> doc, std::shared_ptr<QPrinter> printer,
                       PrintBeside how) {
  BackgroundWork work;
  work.caption = how.caption;
  work.first = "Printing ...";
  QPointer<QWidget> to(window);
  work.work = [to, doc, printer, printed = how.printed,
               ended = how.ended](WorkProgress& progress) -> std::function<void()> {
    // Told however the work ends, apart from its result (which Cancel drops).
    struct Ended {
      QPointer<QWidget> to;
      std::function<void()> ended;
      // Runs on leaving the work by return or by exception, on the work's thread, so the call is
      // posted to the window's thread, and the window is looked at there and not here.
      ~Ended() {
        if (ended)
          PostToWindowThread([to = to, ended = ended] {
            if (to) ended();
          });
      }
    } tell{to, ended};
    long long painted = 0, pages = 0;
    try {
      doc->Print(*printer, [&](long long page, long long count) {
        // Stored before the cancel check, which may throw: a cancel found at step 3 of 10 must
        // report 3 pages as printed, not 2.
        painted = page;
        pages = count;
        progress.Check();
        progress.Say("Printing page " + std::to_string(page + 1) + " of " + std::to_string(count) + " ...");
        progress.Step(page, count);
      });
    } catch (const WorkCancelled&) {
      // Heeded between two pages: those before went whole, unless the
      // printer took the print back.
      const bool takenBack = printer->printerState() == QPrinter::Aborted;
      std::string told = takenBack      ? std::string("Printing was cancelled: nothing of it was printed.")
                         : painted == 0 ? std::string("Printing was cancelled before its first page was painted.")
                                        : "Printing was cancelled after page " + std::to_string(painted) + " of " +
                                   std::to_string(pages) + ": those " + std::to_string(painted) +
                                   " pages went to the printer, whole.";
      PostToWindowThread([told = std::move(told)] {
        runtime().runAtTop([told] { ShowMessage(told, 0, 0, kIconInformation); });
      });
      // Without this the work would run on to the return below and a cancelled print would count
      // as printed.
      throw;
    }
    // Handed back as the work's result and not called here, so a print that throws does not reach
    // it.
    return [to, printed] {
      if (to && printed) printed();
    };
  };
  work.failed = std::move(how.failed);
  work.cancelled = std::move(how.cancelled);
  work.help = std::move(how.help);
  RunBesideWindow(window, std::move(work));
}

}  // namespace orv
