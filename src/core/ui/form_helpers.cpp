#include "core/ui/form_helpers.h"

#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPointer>
#include <QTreeWidget>
#include <cmath>
#include <numeric>

namespace orv {

void PlaceTwips(QWidget* w, int left, int top, int width, int height) {
  w->setGeometry(TwipsToPixels(left), TwipsToPixels(top), TwipsToPixels(width), TwipsToPixels(height));
}

void SetControlFocus(QWidget* control) {
  if (control && control->isEnabled() && control->isVisible()) control->setFocus(Qt::OtherFocusReason);
}

namespace {
double Sum(const std::vector<double>& weights) { return std::accumulate(weights.begin(), weights.end(), 0.0); }
int Width(double available, double weight, double sum) {
  return sum > 0 ? static_cast<int>(std::lround(available * weight / sum)) : 0;
}
constexpr int kScrollBarAllowance = 250;
}  // namespace

std::vector<int> ListViewColumnWidths(int listWidthTwips, const std::vector<double>& weights) {
  std::vector<int> out;
  double sum = Sum(weights);
  for (double w : weights) out.push_back(Width(listWidthTwips - 100, w, sum));
  return out;
}

std::vector<int> ResizedListViewColumnWidths(int listWidthTwips, const std::vector<double>& weights, int rowCount,
                                             int fitRows, bool adjustLastOnly) {
  int allowance = 0;
  if (rowCount > 0 && fitRows < rowCount + 1) allowance = kScrollBarAllowance;
  double sum = Sum(weights);
  std::vector<int> out;
  for (double w : weights) {
    out.push_back(adjustLastOnly ? Width(listWidthTwips - 100, w, sum)
                                 : Width(listWidthTwips - allowance - 100, w, sum));
  }
  if (adjustLastOnly && !out.empty()) out.back() -= allowance;
  return out;
}

void SetListViewColumns(QTreeWidget* list, const std::vector<double>& weights, const std::vector<QString>& captions) {
  if (!list) return;
  // A fresh tree widget starts with one placeholder column: the first call
  // replaces it, later calls add to the columns already set.
  int first = list->property("orvColumnsSet").toBool() ? list->columnCount() : 0;
  list->setProperty("orvColumnsSet", true);
  list->setColumnCount(first + static_cast<int>(captions.size()));
  std::vector<int> widths = ListViewColumnWidths(PixelsToTwips(list->width()), weights);
  for (size_t i = 0; i < captions.size(); ++i) {
    list->headerItem()->setText(first + static_cast<int>(i), captions[i]);
    if (i < widths.size()) list->setColumnWidth(first + static_cast<int>(i), TwipsToPixels(widths[i]));
  }
}

void ResizeListViewColumns(QTreeWidget* list, const std::vector<double>& weights, bool adjustLastOnly) {
  if (!list) return;
  int rows = list->topLevelItemCount();
  int fit = 0;
  if (rows > 0) {
    int rowHeight = list->sizeHintForRow(0);
    if (rowHeight <= 0) rowHeight = list->fontMetrics().height();
    fit = rowHeight > 0 ? list->height() / rowHeight : 0;
  }
  std::vector<int> widths =
      ResizedListViewColumnWidths(PixelsToTwips(list->width()), weights, rows, fit, adjustLastOnly);
  for (int i = 0; i < list->columnCount() && i < static_cast<int>(widths.size()); ++i)
    list->setColumnWidth(i, TwipsToPixels(widths[static_cast<size_t>(i)]));
}

void ShowHourglass() {
  if (QApplication::overrideCursor())
    QApplication::changeOverrideCursor(Qt::WaitCursor);
  else
    QApplication::setOverrideCursor(Qt::WaitCursor);
}

void ResetMousePointer() {
  while (QApplication::overrideCursor()) QApplication::restoreOverrideCursor();
}

QString BrowseForFolder(QWidget* owner, const QString& title) {
  return QFileDialog::getExistingDirectory(owner, title, QString(), QFileDialog::ShowDirsOnly);
}

void SelectComboItem(QComboBox* combo, long code, int listIndex) {
  if (!combo) return;
  if (listIndex >= 0 && listIndex < combo->count()) combo->setCurrentIndex(listIndex);
  for (int i = 0; i < combo->count(); ++i) {
    bool ok = false;
    long v = combo->itemData(i).toLongLong(&ok);
    if (ok && v == code) {
      combo->setCurrentIndex(i);
      return;
    }
  }
}

KeyFilter::KeyFilter(QWidget* control, Filter filter) : QObject(control), filter_(std::move(filter)) {
  control->installEventFilter(this);
}

bool KeyFilter::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::KeyPress || reposting_ || !filter_) return false;
  auto* key = static_cast<QKeyEvent*>(event);
  if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return false;
  // Escape belongs to the window (its Cancel button) and Delete edits the
  // text; neither is a typed character, although some platforms give them
  // one (27, 127).
  if (key->key() == Qt::Key_Escape || key->key() == Qt::Key_Delete) return false;
  QString text = key->text();
  if (text.size() != 1) return false;  // not a typed character (arrows, F-keys)
  int code = text.at(0).unicode();
  int accepted = filter_(code);
  if (accepted == code) return false;
  if (accepted == 0) return true;  // swallowed
  QString changed(QChar(static_cast<char16_t>(accepted)));
  int qtKey = changed.toUpper().at(0).unicode();
  QKeyEvent replacement(QEvent::KeyPress, qtKey, key->modifiers(), changed, key->isAutoRepeat(), key->count());
  reposting_ = true;
  QCoreApplication::sendEvent(watched, &replacement);
  reposting_ = false;
  return true;
}

void InstallKeyFilter(QWidget* control, KeyFilter::Filter filter) {
  if (control) new KeyFilter(control, std::move(filter));
}

void OpenOwnedWindow(QWidget* window, QWidget* mainWindow) {
  if (!window) return;
  QPointer<QWidget> owner(mainWindow);
  if (owner) {
    owner->setEnabled(false);
    window->setParent(owner, window->windowFlags() | Qt::Window);
    // A window takes the disabled state of its new parent; the owned
    // window itself stays usable while its owner waits.
    window->setEnabled(true);
  }
  window->setAttribute(Qt::WA_DeleteOnClose);
  QObject::connect(window, &QObject::destroyed, owner, [owner] {
    if (owner) owner->setEnabled(true);
  });
  window->show();
}

}  // namespace orv
