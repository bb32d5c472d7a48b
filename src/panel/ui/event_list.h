// The live event list of the System Monitor and of the Visual Control
// Panel's event pane: a table model over EventRowList and the table that
// shows it with weighted column widths and a header click that sorts.
#pragma once

#include <QAbstractTableModel>
#include <QString>
#include <QTableView>
#include <vector>

#include "panel/event_rows.h"

namespace orv {

class EventListModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  explicit EventListModel(QObject* parent = nullptr, size_t maxRows = kMaxEventRows);

  void setCaptions(const std::vector<QString>& captions);
  QString caption(int column) const;

  // A new row: at the top, or at its place while the list is sorted; the
  // oldest row goes first when the list is full.
  void insertEventRow(const EventRow& row);
  void clearRows();
  void sortBy(int column);
  const EventRowList& rows() const { return rows_; }

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

 private:
  static constexpr size_t kMostRemovalRuns = 16;
  EventRowList rows_;
  std::vector<QString> captions_;
};

class EventListView : public QTableView {
  Q_OBJECT

 public:
  // captions and weights: one per column of an EventRow (7); a weight of 0
  // hides its column.
  EventListView(QWidget* parent, const std::vector<QString>& captions, const std::vector<double>& weights,
                size_t maxRows = kMaxEventRows);

  EventListModel* eventModel() const { return model_; }
  void insertEventRow(const EventRow& row) { model_->insertEventRow(row); }
  void clearRows() { model_->clearRows(); }
  int count() const { return model_->rowCount(); }
  const std::vector<double>& weights() const { return weights_; }
  // Column widths by weight for the list's present width (the list's width
  // less 100 twips, shared by the weights).
  void applyColumnWidths();
  // The whole row as its tooltip shows it: each shown column's caption and
  // text, a line each (a long message is read there in full).
  QString rowTip(int row) const;

 protected:
  // A row's tooltip is the whole row; between rows, the list's own tooltip.
  bool viewportEvent(QEvent* event) override;

 private:
  EventListModel* model_;
  std::vector<double> weights_;
};

}  // namespace orv
