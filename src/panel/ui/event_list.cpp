#include "panel/ui/event_list.h"

#include <QColor>
#include <QHeaderView>
#include <QHelpEvent>
#include <QScrollBar>
#include <QToolTip>

#include "core/ui/form_helpers.h"
#include "records/ui/record_frame.h"

namespace orv {

EventListModel::EventListModel(QObject* parent, size_t maxRows) : QAbstractTableModel(parent), rows_(maxRows) {}

void EventListModel::setCaptions(const std::vector<QString>& captions) {
  captions_ = captions;
  emit headerDataChanged(Qt::Horizontal, 0, kEventColumns - 1);
}

QString EventListModel::caption(int column) const {
  return column >= 0 && static_cast<size_t>(column) < captions_.size() ? captions_[static_cast<size_t>(column)]
                                                                       : QString();
}

void EventListModel::insertEventRow(const EventRow& row) {
  if (rows_.full()) {
    // A table view pays for each removal with a pass over all its rows, so
    // a full list drops its oldest hundredth at once: it then holds between
    // 99 and 100 per cent of its cap.
    const auto runs = rows_.oldestRuns(std::max<size_t>(1, rows_.maxRows() / 100));
    if (runs.size() <= kMostRemovalRuns) {
      for (const auto& [first, last] : runs) {
        beginRemoveRows({}, static_cast<int>(first), static_cast<int>(last));
        rows_.removeRun(first, last);
        endRemoveRows();
      }
      rows_.finishDrop();
    } else {
      // Scattered by the sort: one reset costs less than many removals.
      beginResetModel();
      for (const auto& [first, last] : runs) rows_.removeRun(first, last);
      rows_.finishDrop();
      endResetModel();
    }
  }
  const int at = static_cast<int>(rows_.insertPosition(row));
  beginInsertRows({}, at, at);
  rows_.insert(row);
  endInsertRows();
}

void EventListModel::clearRows() {
  beginResetModel();
  rows_.clear();
  endResetModel();
}

void EventListModel::sortBy(int column) {
  emit layoutAboutToBeChanged();
  rows_.sortBy(column);
  emit layoutChanged();
}

int EventListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int EventListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kEventColumns; }

QVariant EventListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const auto r = static_cast<size_t>(index.row());
  switch (role) {
    // An entry its column cuts (a port's cause, a long page) shows whole as its tooltip.
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
      return FieldText(rows_.text(r, index.column()));
    case Qt::ForegroundRole:
      return QColor(static_cast<QRgb>(rows_.colour(r)));
    default:
      return {};
  }
}

QVariant EventListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  return caption(section);
}

EventListView::EventListView(QWidget* parent, const std::vector<QString>& captions, const std::vector<double>& weights,
                             size_t maxRows)
    : QTableView(parent), model_(new EventListModel(this, maxRows)), weights_(weights) {
  model_->setCaptions(captions);
  setModel(model_);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setShowGrid(false);
  setWordWrap(false);
  setTabKeyNavigation(false);
  // Rows of one height, never measured one by one: a list of fifty thousand
  // rows stays as quick to fill as an empty one.
  verticalHeader()->hide();
  verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
  horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
  horizontalHeader()->setStretchLastSection(false);
  horizontalHeader()->setHighlightSections(false);
  horizontalHeader()->setSectionsClickable(true);
  horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  connect(horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int column) {
    model_->sortBy(column);
    horizontalHeader()->setSortIndicatorShown(true);
    horizontalHeader()->setSortIndicator(column, model_->rows().descending() ? Qt::DescendingOrder
                                                                              : Qt::AscendingOrder);
  });
  for (int c = 0; c < kEventColumns; ++c)
    setColumnHidden(c, static_cast<size_t>(c) >= weights_.size() || weights_[static_cast<size_t>(c)] <= 0);
  // A message longer than its column keeps its end in sight, where the text
  // sent follows the page's settings.
  setTextElideMode(Qt::ElideMiddle);
  applyColumnWidths();
}

QString EventListView::rowTip(int row) const {
  QString tip;
  for (int c = 0; c < kEventColumns; ++c) {
    if (isColumnHidden(c)) continue;
    const QString text = model_->index(row, c).data().toString().trimmed();
    if (text.isEmpty()) continue;
    if (!tip.isEmpty()) tip += "<br>";
    tip += "<b>" + model_->caption(c).toHtmlEscaped() + ":</b> " + text.toHtmlEscaped();
  }
  // Rich text wraps at the tooltip's width instead of running off the screen.
  return tip.isEmpty() ? tip : "<p>" + tip + "</p>";
}

bool EventListView::viewportEvent(QEvent* event) {
  if (event->type() == QEvent::ToolTip) {
    auto* help = static_cast<QHelpEvent*>(event);
    const QModelIndex at = indexAt(help->pos());
    const QString tip = at.isValid() ? rowTip(at.row()) : QString();
    if (!tip.isEmpty()) {
      QToolTip::showText(help->globalPos(), tip, viewport(), visualRect(at));
      return true;
    }
  }
  return QTableView::viewportEvent(event);
}

void EventListView::applyColumnWidths() {
  // The columns share the room inside the frame and beside a vertical
  // scroll bar, so that no sideways one shows while their captions fit.
  int room = contentsRect().width();
  if (verticalScrollBar()->isVisibleTo(this)) room -= verticalScrollBar()->sizeHint().width();
  const std::vector<int> widths = ListViewColumnWidths(PixelsToTwips(room), weights_);
  std::vector<int> pixels;
  for (size_t c = 0; c < widths.size() && c < static_cast<size_t>(kEventColumns); ++c)
    pixels.push_back(weights_[c] > 0 ? TwipsToPixels(widths[c]) : 0);
  SetColumnWidths(this, horizontalHeader(), 0, pixels);
}

}  // namespace orv

#include "moc_event_list.cpp"
