// The rows of the main window's device list as a table model: five columns,
// the icon and the text colour of each row, sorting as text by any column.
#pragma once

#include <QAbstractTableModel>
#include <vector>

#include "console/device_list.h"

namespace orv {

class DeviceListModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  // The icon key of a row ("User", "UserOnCall", "Group").
  static constexpr int kIconKeyRole = Qt::UserRole + 1;

  using QAbstractTableModel::QAbstractTableModel;

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  void sort(int column, Qt::SortOrder order) override;

  void setRows(std::vector<DeviceListRow> rows);
  void clear() { setRows({}); }
  void removeRowAt(int row);
  // Adds a row where the list's sort puts it (the column and direction last
  // sorted by; among rows that sort alike, by device ID, as a reload lists
  // them); returns its position.
  int addRow(DeviceListRow row);
  // Replaces the row at the position and moves it where the sort puts it;
  // returns its new position.
  int replaceRow(int row, DeviceListRow value);
  const DeviceListRow& row(int r) const { return rows_[static_cast<size_t>(r)]; }
  // The text of a cell as the list shows it.
  static QString cellText(const DeviceListRow& r, int column);

 private:
  // True when a goes before b in the list's sort; ties keep device ID order.
  bool Before(const DeviceListRow& a, const DeviceListRow& b) const;
  std::vector<DeviceListRow> rows_;
  int sortColumn_ = 0;
  Qt::SortOrder sortOrder_ = Qt::AscendingOrder;
};

}  // namespace orv
