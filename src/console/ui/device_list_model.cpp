/*
 * Keeps the device rows in one vector whose order is the order on screen, and hands the view their
 * text, colour and icon on request. Sorting records its column and direction, and later single-row
 * inserts and replacements compare by these to find their place. They count on the rows already
 * standing in that order, so a full reload, which leaves its rows as given, needs a sort after it.
 * Each change is bracketed by the matching Qt begin and end calls or layout signals, so that views
 * and selections keep up.
 */
#include "console/ui/device_list_model.h"
#include "core/ui/form_helpers.h"

#include <QBrush>
#include <QColor>
#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <algorithm>

namespace orv {

namespace {


// The list's small icons: a figure for a person, two for a group.
QIcon ListIcon(const std::string& key) {
  static QIcon user, onCall, group;
  // Any key other than the two tested gets the blue single figure. Each icon is painted at its
  // first request and kept for later calls.
  QIcon& icon = key == "Group" ? group : key == "UserOnCall" ? onCall : user;
  if (icon.isNull()) {
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    QColor c = key == "Group" ? QColor(192, 0, 0) : key == "UserOnCall" ? QColor(0, 128, 0) : QColor(0, 0, 255);
    p.setBrush(c);
    p.setPen(Qt::NoPen);
    auto figure = [&](int x) {
      p.drawEllipse(x + 2, 1, 5, 5);
      p.drawRoundedRect(x, 7, 9, 8, 3, 3);
    };
    if (key == "Group") {
      // The figures span x 0 to 9 and 6 to 15, overlapping by 3 so that both fit in 16 pixels.
      figure(0);
      figure(6);
    } else {
      figure(3);
    }
    icon = QIcon(pm);
  }
  return icon;
}

}  // namespace

int DeviceListModel::rowCount(const QModelIndex& parent) const {
  // A valid parent is a cell, and cells have no children in a flat table.
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int DeviceListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 5; }

QString DeviceListModel::cellText(const DeviceListRow& r, int column) {
  switch (column) {
    case 0: return FieldText(r.description);
    case 1: return FieldText(r.deviceID);
    case 2: return FieldText(r.deviceType);
    case 3: return FieldText(r.defaultSettings);
    case 4: return FieldText(r.active);
  }
  return {};
}

QVariant DeviceListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const DeviceListRow& r = rows_[static_cast<size_t>(index.row())];
  switch (role) {
    case Qt::DisplayRole:
      return cellText(r, index.column());
    case Qt::ForegroundRole:
      // QColor ignores the top byte of a QRgb, so a colour stored without alpha still paints
      // opaque.
      return QBrush(QColor(static_cast<QRgb>(r.colour)));
    case Qt::DecorationRole:
      if (index.column() == 0) return ListIcon(r.icon);
      break;
    case kIconKeyRole:
      return FieldText(r.icon);
  }
  return {};
}

QVariant DeviceListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  static const char* const kCaptions[] = {"Device Description", "Device ID", "Device Type", "Default Settings",
                                          "Active"};
  if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < 5)
    return QString(kCaptions[section]);
  return {};
}

void DeviceListModel::sort(int column, Qt::SortOrder order) {
  if (column < 0 || column > 4) return;
  sortColumn_ = column;
  sortOrder_ = order;
  emit layoutAboutToBeChanged();
  // Sort positions, so that the selection follows its rows.
  std::vector<QString> keys(rows_.size());
  std::vector<size_t> order_(rows_.size());
  for (size_t i = 0; i < rows_.size(); ++i) {
    keys[i] = cellText(rows_[i], column);
    order_[i] = i;
  }
  // Both directions compare strictly, so rows with equal text keep their previous relative order.
  std::stable_sort(order_.begin(), order_.end(), [&](size_t a, size_t b) {
    int c = QString::compare(keys[a], keys[b], Qt::CaseInsensitive);
    return order == Qt::AscendingOrder ? c < 0 : c > 0;
  });
  std::vector<DeviceListRow> sorted;
  sorted.reserve(rows_.size());
  std::vector<int> newRow(rows_.size());
  for (size_t i = 0; i < order_.size(); ++i) {
    sorted.push_back(std::move(rows_[order_[i]]));
    // The inverse of order_, from old row to new: C, A, B ascending gives order_ 1, 2, 0 and
    // newRow 2, 0, 1.
    newRow[order_[i]] = static_cast<int>(i);
  }
  rows_ = std::move(sorted);
  // Read only after layoutAboutToBeChanged, since views may save their selection as persistent
  // indexes in answer to that signal.
  QModelIndexList from = persistentIndexList();
  QModelIndexList to;
  for (const QModelIndex& i : from) to.append(index(newRow[static_cast<size_t>(i.row())], i.column()));
  changePersistentIndexList(from, to);
  emit layoutChanged();
}

void DeviceListModel::setRows(std::vector<DeviceListRow> rows) {
  beginResetModel();
  rows_ = std::move(rows);
  endResetModel();
}

bool DeviceListModel::Before(const DeviceListRow& a, const DeviceListRow& b) const {
  const int c = QString::compare(cellText(a, sortColumn_), cellText(b, sortColumn_), Qt::CaseInsensitive);
  if (c != 0) return sortOrder_ == Qt::AscendingOrder ? c < 0 : c > 0;
  // The tie-break ignores the direction: IDs run upwards even in a descending sort.
  return cellText(a, 1) < cellText(b, 1);
}

int DeviceListModel::addRow(DeviceListRow row) {
  int at = 0;
  while (at < rowCount() && !Before(row, rows_[static_cast<size_t>(at)])) ++at;
  beginInsertRows({}, at, at);
  rows_.insert(rows_.begin() + at, std::move(row));
  endInsertRows();
  return at;
}

int DeviceListModel::replaceRow(int row, DeviceListRow value) {
  if (row < 0 || row >= rowCount()) return row;
  rows_[static_cast<size_t>(row)] = std::move(value);
  emit dataChanged(index(row, 0), index(row, columnCount() - 1));
  // Where the sort puts it among the other rows.
  const DeviceListRow& r = rows_[static_cast<size_t>(row)];
  int to = 0;
  // The last row that value does not precede decides the place, counted as if its own row were
  // already taken out.
  for (int i = 0; i < rowCount(); ++i)
    if (i != row && !Before(r, rows_[static_cast<size_t>(i)])) to = i + 1 - (i > row ? 1 : 0);
  if (to == row) return row;
  // Qt counts the destination before the removal: moving row 1 to 3 passes 4, while the insert
  // after the erase uses 3.
  beginMoveRows({}, row, row, {}, to > row ? to + 1 : to);
  DeviceListRow moved = std::move(rows_[static_cast<size_t>(row)]);
  rows_.erase(rows_.begin() + row);
  rows_.insert(rows_.begin() + to, std::move(moved));
  endMoveRows();
  return to;
}

void DeviceListModel::removeRowAt(int row) {
  if (row < 0 || row >= rowCount()) return;
  beginRemoveRows({}, row, row);
  rows_.erase(rows_.begin() + row);
  endRemoveRows();
}

}  // namespace orv

#include "moc_device_list_model.cpp"
