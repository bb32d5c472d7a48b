#include "core/ui/form_helpers.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QChildEvent>
#include <QApplication>
#include <QComboBox>
#include <QSignalBlocker>
#include <QDateTimeEdit>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QMainWindow>
#include <QPrintDialog>
#include <QPrinter>
#include <QPointer>
#include <QResizeEvent>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyleOptionComboBox>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>
#include <QWindow>
#include <QTreeWidget>
#include <algorithm>
#include <cmath>
#include <map>
#include <numeric>
#include <vector>

#include "core/ui/setup_widgets.h"
#include "core/windows1252.h"

namespace orv {

QString FieldText(std::string_view bytes) {
  QString out;
  out.reserve(static_cast<qsizetype>(bytes.size()));
  // Every character of the code page lies in the Basic Multilingual Plane.
  for (char b : bytes) out.append(QChar(static_cast<char16_t>(Windows1252Char(static_cast<unsigned char>(b)))));
  return out;
}

std::string FieldBytes(const QString& text) {
  std::string out;
  out.reserve(static_cast<size_t>(text.size()));
  for (char32_t c : text.toUcs4()) out.push_back(Windows1252Byte(c));
  return out;
}

QString MessageText(std::string_view bytes) {
  return IsUtf8(bytes) ? QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size())) : FieldText(bytes);
}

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

int CaptionColumnWidth(const QHeaderView* header, int column, int pixels) {
  if (!header || pixels <= 0) return pixels;
  return std::max(pixels, header->sectionSizeHint(column));
}

void SetColumnWidths(QAbstractItemView* list, QHeaderView* header, int first, const std::vector<int>& pixels) {
  if (!list || !header) return;
  std::vector<int> widths, needs;
  int added = 0, slack = 0;
  for (size_t i = 0; i < pixels.size() && first + static_cast<int>(i) < header->count(); ++i) {
    const int column = first + static_cast<int>(i);
    const int need = pixels[i] > 0 ? header->sectionSizeHint(column) : 0;
    widths.push_back(std::max(pixels[i], need));
    needs.push_back(need);
    added += widths.back() - pixels[i];
    slack += std::max(0, pixels[i] - need);
  }
  // Each column gives its share of what the captions added, by its room
  // above its own caption; the rounding's remainder goes one pixel a column.
  const int taken = std::min(added, slack);
  int left = taken;
  for (size_t i = 0; i < widths.size() && slack > 0; ++i) {
    const int room = std::max(0, pixels[i] - needs[i]);
    const int give = static_cast<int>(static_cast<long long>(taken) * room / slack);
    widths[i] -= give;
    left -= give;
  }
  for (size_t i = 0; i < widths.size() && left > 0; ++i)
    if (widths[i] > needs[i] && pixels[i] > needs[i]) --widths[i], --left;
  // Entries cut short take what the other columns have above their own
  // captions and entries, the first column first.
  const bool rows = list->model() && list->model()->rowCount(list->rootIndex()) > 0;
  std::vector<int> wants(needs);
  for (size_t i = 0; i < widths.size() && rows; ++i)
    if (pixels[i] > 0) wants[i] = std::max(needs[i], list->sizeHintForColumn(first + static_cast<int>(i)));
  for (size_t i = 0; i < widths.size(); ++i) {
    for (size_t j = 0; j < widths.size() && widths[i] < wants[i]; ++j) {
      if (j == i) continue;
      const int spare = widths[j] - std::max(wants[j], needs[j]);
      if (spare <= 0) continue;
      const int give = std::min(spare, wants[i] - widths[i]);
      widths[j] -= give;
      widths[i] += give;
    }
  }
  for (size_t i = 0; i < widths.size(); ++i) header->resizeSection(first + static_cast<int>(i), widths[i]);
}

namespace {

void SetCaptionedColumnWidths(QTreeWidget* list, int first, const std::vector<int>& pixels) {
  SetColumnWidths(list, list->header(), first, pixels);
}

std::vector<int> Pixels(const std::vector<int>& twips) {
  std::vector<int> out;
  for (int t : twips) out.push_back(TwipsToPixels(t));
  return out;
}

// A list set up before its window is shown has no width of its own yet: its
// columns take their shares again once, when the list is first shown.
class ColumnsOnFirstShow : public QObject {
 public:
  ColumnsOnFirstShow(QTreeWidget* list, int first, std::vector<double> weights)
      : QObject(list), list_(list), first_(first), weights_(std::move(weights)) {
    list->installEventFilter(this);
  }
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == list_ && event->type() == QEvent::Show) {
      SetCaptionedColumnWidths(list_, first_, Pixels(ListViewColumnWidths(PixelsToTwips(list_->width()), weights_)));
      list_->removeEventFilter(this);
      deleteLater();
    }
    return false;
  }

 private:
  QTreeWidget* list_;
  int first_;
  std::vector<double> weights_;
};

}  // namespace

void SetListViewColumns(QTreeWidget* list, const std::vector<double>& weights, const std::vector<QString>& captions) {
  if (!list) return;
  // A fresh tree widget starts with one placeholder column: the first call
  // replaces it, later calls add to the columns already set.
  int first = list->property("orvColumnsSet").toBool() ? list->columnCount() : 0;
  list->setProperty("orvColumnsSet", true);
  list->setColumnCount(first + static_cast<int>(captions.size()));
  for (size_t i = 0; i < captions.size(); ++i) list->headerItem()->setText(first + static_cast<int>(i), captions[i]);
  std::vector<int> widths = Pixels(ListViewColumnWidths(PixelsToTwips(list->width()), weights));
  if (widths.size() > captions.size()) widths.resize(captions.size());
  SetCaptionedColumnWidths(list, first, widths);
  if (!list->isVisible()) new ColumnsOnFirstShow(list, first, weights);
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
  SetCaptionedColumnWidths(list, 0, Pixels(widths));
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

namespace {

// The item-data role that marks a list's entry made for a stored value.
constexpr int kStoredEntryRole = Qt::UserRole + 0x5E;

// Item data and a stored value are the same value: texts only as texts
// (a group "00" is no code 0), numbers by their value.
bool SameStored(const QVariant& item, const QVariant& stored) {
  const bool itemText = item.typeId() == QMetaType::QString, storedText = stored.typeId() == QMetaType::QString;
  if (itemText || storedText) return itemText && storedText && item.toString() == stored.toString();
  return item.isValid() && item == stored;
}

}  // namespace

void SelectStoredEntry(QComboBox* combo, const QVariant& stored, const QString& text) {
  if (!combo) return;
  int index = -1;
  for (int i = 0; i < combo->count() && index < 0; ++i)
    if (SameStored(combo->itemData(i), stored) && !combo->itemData(i, kStoredEntryRole).toBool()) index = i;
  for (int i = 0; i < combo->count() && index < 0; ++i)
    if (combo->itemData(i, kStoredEntryRole).toBool() && SameStored(combo->itemData(i), stored)) index = i;
  if (index < 0) {
    combo->addItem(text + QString::fromLatin1(kNotAvailableHere), stored);
    index = combo->count() - 1;
    combo->setItemData(index, true, kStoredEntryRole);
  }
  combo->setCurrentIndex(index);
}

std::optional<QVariant> HeldStoredEntry(const QComboBox* combo) {
  if (!combo || combo->currentIndex() < 0 || !combo->currentData(kStoredEntryRole).toBool()) return std::nullopt;
  return combo->currentData();
}

int TypedCharacter(const QKeyEvent* key) {
  if (key->key() == Qt::Key_Escape || key->key() == Qt::Key_Delete) return 0;
  const QString text = key->text();
  return text.size() == 1 ? text.at(0).unicode() : 0;
}

namespace {

// The holds of one window, kept as its child so that they go with it.
class WindowHolds : public QObject {
 public:
  explicit WindowHolds(QWidget* window) : QObject(window) { setObjectName(kName); }
  static constexpr const char* kName = "orvWindowHolds";
  std::map<const void*, int> holders;
  // The holders that are windows opened over this one, in the order opened.
  std::vector<QPointer<QWidget>> openWindows;
  // A window whose menu bar stays in reach (HoldPartOnly): the part the holds
  // disable, and what is told of each change.
  QPointer<QWidget> part;
  std::function<void()> changed;
};

WindowHolds* HoldsOf(QWidget* window, bool create) {
  if (!window) return nullptr;
  auto* holds = window->findChild<WindowHolds*>(WindowHolds::kName, Qt::FindDirectChildrenOnly);
  if (!holds && create) holds = new WindowHolds(window);
  return holds;
}

void ApplyHolds(QWidget* window, WindowHolds* holds) {
  const bool enabled = !holds || holds->holders.empty();
  if (holds && holds->part) {
    if (holds->part->isEnabled() == enabled) return;
    holds->part->setEnabled(enabled);
    if (holds->changed) holds->changed();
    return;
  }
  if (window->isEnabled() != enabled) window->setEnabled(enabled);
}

// Holds the owner (or another window the user waits with) under the owned
// window while that window is shown; a hidden (closed) window holds nothing,
// also before it is deleted.
class OwnedWindowWatch : public QObject {
 public:
  OwnedWindowWatch(QWidget* window, QWidget* owner, std::function<void()> afterClose)
      : QObject(window), window_(window), owner_(owner), afterClose_(std::move(afterClose)) {
    window->installEventFilter(this);
    Hold();
  }
  // A window destroyed while still shown gives back its hold but runs no
  // after-close step: it was not closed by the user.
  ~OwnedWindowWatch() override { Release(false); }
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == window_) {
      if (event->type() == QEvent::Show) Hold();
      // A minimised window (a spontaneous hide) is still open.
      if (event->type() == QEvent::Hide && !event->spontaneous()) Release(true);
    }
    return false;
  }

 private:
  void Hold() {
    if (holding_ || !owner_) return;
    holding_ = true;
    HoldWindowUnder(owner_, window_);
  }
  // An owner deleting its children no longer lists the one it is deleting,
  // though that child still names it as its parent: the window goes with its
  // owner (its parent, or an ancestor of its parent), which has nothing left
  // to give back or to focus.
  bool OwnerGoing() const {
    for (const QObject* child = window_; child; child = child->parent())
      if (child->parent() == owner_) return !owner_->children().contains(child);
    return false;
  }
  void Release(bool runAfterClose) {
    if (!holding_) return;
    holding_ = false;
    if (!owner_ || OwnerGoing()) return;
    ReleaseWindowHold(owner_, window_);
    if (runAfterClose && afterClose_) {
      auto after = std::move(afterClose_);
      afterClose_ = nullptr;
      after();
    }
  }
  QWidget* window_;
  QPointer<QWidget> owner_;
  std::function<void()> afterClose_;
  bool holding_ = false;
};

}  // namespace

void HoldWindowDisabled(QWidget* window, const void* holder) {
  WindowHolds* holds = HoldsOf(window, true);
  if (!holds) return;
  ++holds->holders[holder];
  ApplyHolds(window, holds);
}

void ReleaseWindowHold(QWidget* window, const void* holder) {
  WindowHolds* holds = HoldsOf(window, false);
  if (!holds) return;
  auto it = holds->holders.find(holder);
  if (it != holds->holders.end() && --it->second <= 0) {
    holds->holders.erase(it);
    std::erase_if(holds->openWindows, [holder](const QPointer<QWidget>& w) { return !w || w.data() == holder; });
  }
  ApplyHolds(window, holds);
}

void HoldPartOnly(QWidget* window, QWidget* part, std::function<void()> changed) {
  WindowHolds* holds = HoldsOf(window, true);
  if (!holds) return;
  holds->part = part;
  holds->changed = std::move(changed);
  ApplyHolds(window, holds);
}

bool HeldAt(const QWidget* w) {
  if (!w) return false;
  if (!w->isEnabled()) return true;
  QWidget* window = w->window();
  WindowHolds* holds = HoldsOf(window, false);
  if (!holds || holds->holders.empty()) return false;
  // Held as a whole, or in its held part: the menu bar beside that part
  // stays the window's own.
  return !holds->part || w == window || holds->part == w || holds->part->isAncestorOf(w);
}

void HoldWindowUnder(QWidget* window, QWidget* openWindow) {
  HoldWindowDisabled(window, openWindow);
  if (WindowHolds* holds = HoldsOf(window, false)) holds->openWindows.emplace_back(openWindow);
}

void HoldWindowWhileShown(QWidget* window, QWidget* openWindow) {
  if (window && openWindow) new OwnedWindowWatch(openWindow, window, {});
}

QWidget* WindowOpenOver(QWidget* window) {
  QWidget* open = nullptr;
  // (A bound on the depth, should windows ever hold each other.)
  for (int depth = 0; window && WindowHeld(window) && depth < 16; ++depth) {
    WindowHolds* holds = HoldsOf(window, false);
    if (!holds) break;
    QWidget* next = nullptr;
    for (auto it = holds->openWindows.rbegin(); it != holds->openWindows.rend() && !next; ++it)
      if (*it && (*it)->isVisible()) next = *it;
    if (!next) break;
    open = window = next;
  }
  return open;
}

bool WindowHeld(QWidget* window) {
  WindowHolds* holds = HoldsOf(window, false);
  return holds && !holds->holders.empty();
}

namespace {

// Space on a pop-up menu runs the chosen entry as Enter does.
class SpaceRunsMenuEntry : public QObject {
 public:
  using QObject::QObject;
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::KeyPress) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    auto* menu = qobject_cast<QMenu*>(watched);
    if (!menu || key->key() != Qt::Key_Space || key->modifiers() != Qt::NoModifier || !menu->activeAction())
      return false;
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QCoreApplication::sendEvent(menu, &enter);
    return true;
  }
};

}  // namespace

namespace {

// The name of the scroll area a window's controls are moved into.
constexpr char kFitArea[] = "scrFitToScreen";

QScrollArea* FitArea(QWidget* window) {
  for (QObject* o : window->children())
    if (auto* a = qobject_cast<QScrollArea*>(o); a && a->objectName() == kFitArea) return a;
  return nullptr;
}

constexpr char kScrolledPart[] = "orvScrolledPart";

// The part of the window marked to scroll (MarkScrolledPart), when it stands
// in the window's own box layout.
QWidget* ScrolledPart(QWidget* window) {
  auto* box = qobject_cast<QBoxLayout*>(window->layout());
  if (!box) return nullptr;
  for (QObject* o : window->children())
    if (auto* w = qobject_cast<QWidget*>(o); w && w->property(kScrolledPart).toBool() && box->indexOf(w) >= 0) return w;
  return nullptr;
}

// The scroll area of a window: named, frameless, no stop of its own in the
// Tab order, and the control that takes the focus (by Tab, Enter or access
// key) is scrolled into sight.
QScrollArea* NewFitArea(QWidget* window) {
  auto* area = new QScrollArea(window);
  area->setObjectName(kFitArea);
  area->setFrameShape(QFrame::NoFrame);
  area->setWidgetResizable(true);
  area->setFocusPolicy(Qt::NoFocus);
  QObject::connect(qApp, &QApplication::focusChanged, area, [area](QWidget*, QWidget* now) {
    if (!now || !area->widget() || !area->widget()->isAncestorOf(now)) return;
    // After the layouts the focus change brings have run.
    QPointer<QWidget> focused(now);
    QTimer::singleShot(0, area, [area, focused] {
      if (focused && focused->hasFocus()) area->ensureWidgetVisible(focused);
    });
  });
  return area;
}

// Moves the window's controls (its layout, or the controls placed by
// position) into a scroll area that fills the window; a window with a
// marked part moves that part alone, in its place.
QScrollArea* MoveIntoScrollArea(QWidget* window) {
  if (QWidget* part = ScrolledPart(window)) {
    auto* box = static_cast<QBoxLayout*>(window->layout());
    const int at = box->indexOf(part);
    box->removeWidget(part);
    QScrollArea* area = NewFitArea(window);
    area->setWidget(part);
    box->insertWidget(at, area, 1);
    area->show();
    return area;
  }
  auto* inner = new QWidget;
  inner->setObjectName("pbxFitToScreen");
  QLayout* layout = window->layout();
  QSize placed;
  std::vector<QWidget*> loose;
  for (QObject* o : window->children())
    if (auto* w = qobject_cast<QWidget*>(o); w && !w->isWindow()) loose.push_back(w);
  if (layout) inner->setLayout(layout);  // takes the layout and its controls over
  for (QWidget* w : loose) {
    if (w->parentWidget() != window) continue;
    QRect at = w->geometry();
    bool shown = !w->isHidden();
    w->setParent(inner);
    w->setGeometry(at);
    w->setVisible(shown);
    placed = placed.expandedTo(QSize(at.right() + 1, at.bottom() + 1));
  }
  if (!layout) inner->setMinimumSize(placed);
  QScrollArea* area = NewFitArea(window);
  area->setWidget(inner);
  auto* outer = new QVBoxLayout(window);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(area);
  area->show();
  return area;
}

// The width a drop-down list needs to show its longest entry whole: the
// entry, its icon, and the frame and arrow the style draws around them.
int DropDownWidth(const QComboBox* combo) {
  const QFontMetrics& fm = combo->fontMetrics();
  int text = 0;
  bool icons = false;
  for (int i = 0; i < combo->count(); ++i) {
    const QString entry = combo->itemText(i);
    int w = std::max(fm.horizontalAdvance(entry), fm.boundingRect(entry).width());
    if (!combo->itemIcon(i).isNull()) {
      w += combo->iconSize().width() + 4;
      icons = true;
    }
    text = std::max(text, w);
  }
  if (text == 0) return 0;
  QStyleOptionComboBox opt;
  opt.initFrom(combo);
  opt.editable = combo->isEditable();
  opt.frame = combo->hasFrame();
  int height = std::max(fm.height(), 14) + 2;
  if (icons) height = std::max(height, combo->iconSize().height() + 2);
  // The label is drawn a pixel in from each side of its field.
  return combo->style()->sizeFromContents(QStyle::CT_ComboBox, &opt, QSize(text + 2, height), combo).width();
}

// Widens a drop-down list to its longest entry (a width the window gave in
// twips was measured with other fonts than this platform's).
void WidenDropDown(QComboBox* combo) {
  const int need = DropDownWidth(combo);
  if (need <= combo->minimumWidth()) return;
  if (combo->maximumWidth() < need) combo->setMaximumWidth(need);
  combo->setMinimumWidth(need);
}

// A wheel turned over a closed drop-down list or a spin box that lies in a
// scrolled view scrolls the view and leaves the control's value alone: a
// user scrolling a window would otherwise change the setting that passes
// under the pointer. Elsewhere the wheel steps the control as usual. (An
// open list is a window of its own and scrolls its entries.)
class WheelScrollsView : public QObject {
 public:
  using QObject::QObject;
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::Wheel) return false;
    auto* control = qobject_cast<QWidget*>(watched);
    for (QWidget* p = control ? control->parentWidget() : nullptr; p && !p->isWindow(); p = p->parentWidget())
      if (auto* view = qobject_cast<QScrollArea*>(p)) {
        QCoreApplication::sendEvent(view->viewport(), event);
        return true;
      }
    return false;
  }
};

// Once for each drop-down list and spin box of the window: the wheel filter,
// and for a list its width, made as wide as its longest entry. (Only then:
// a window that keeps one size for every state would grow each time a list
// is filled anew; a list filled later is the window's own to size.)
void PrepareValueControls(QWidget* window) {
  static WheelScrollsView* const wheel = new WheelScrollsView(qApp);
  for (QWidget* w : window->findChildren<QWidget*>()) {
    auto* combo = qobject_cast<QComboBox*>(w);
    if (!combo && !qobject_cast<QAbstractSpinBox*>(w)) continue;
    if (w->window() != window) continue;
    if (!w->property("orvValueControl").toBool()) {
      w->setProperty("orvValueControl", true);
      w->installEventFilter(wheel);
      if (combo) WidenDropDown(combo);
    }
  }
}

// The frame the window system has drawn around a shown window (none yet).
// On X it is asked of the window itself: the widget's copy of it is taken
// only at a move or resize, and a window the manager framed where the
// program asked it to be gets neither, so the copy may still say none.
QMargins MeasuredFrame(const QWidget* window) {
  if (!window->isVisible()) return {};
  if (const QWindow* handle = window->windowHandle(); handle && window->testAttribute(Qt::WA_WState_Created))
    return handle->frameMargins();
  const QRect outer = window->frameGeometry(), inner = window->geometry();
  return {inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
          outer.bottom() - inner.bottom()};
}

}  // namespace

// The window manager frames a window a moment after it is shown: until then
// the window is given the frame another window of the program has, or a
// title bar as tall as the style draws one, so that it still fits once
// framed. (It is fitted again when its own frame comes, ScreenFit.)
QMargins WindowFrame(const QWidget* window) {
  if (const QMargins own = MeasuredFrame(window); !own.isNull()) return own;
  if (window->windowFlags() & Qt::FramelessWindowHint) return {};
  for (const QWidget* other : QApplication::topLevelWidgets()) {
    if (other == window || other->windowType() == Qt::Popup || other->windowType() == Qt::ToolTip ||
        (other->windowFlags() & Qt::FramelessWindowHint))
      continue;
    if (const QMargins frame = MeasuredFrame(other); !frame.isNull()) return frame;
  }
  return {0, window->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, window), 0, 0};
}

namespace {

// Whether the platform's windows get their frame from a window manager after
// they are shown (on X). The offscreen platform draws no frame.
bool FramedAfterShow() {
  const QString platform = QGuiApplication::platformName();
  return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
}

// Whether the shown window still waits for the window manager: on X the
// manager frames and places a window between its show and its first expose,
// and tells the program where it put it. Until then the program knows
// neither the frame nor the window's place: a size asked for meanwhile goes
// with a position the program took for the window's own while it was the
// frame's, and the title bar lands above the screen.
bool AwaitsFrame(const QWidget* window) {
  if (!window->isVisible() || !FramedAfterShow()) return false;
  const QWindow* handle = window->windowHandle();
  return !handle || !handle->isExposed();
}

}  // namespace

void MoveWindowFrame(QWidget* window, const QPoint& at) {
  // A window made but not framed yet: moved as a widget, the program would
  // take the corner for the window's own (it knows no frame yet) and the
  // manager would put the frame above and left of it.
  QWindow* handle = window->windowHandle();
  if (handle && window->testAttribute(Qt::WA_WState_Created) && MeasuredFrame(window).isNull() &&
      FramedAfterShow() && !(window->windowFlags() & Qt::FramelessWindowHint))
    handle->setFramePosition(at);
  else if (const QMargins frame = MeasuredFrame(window); !frame.isNull())
    // Framed: the window's own corner within the frame the manager reports
    // (a widget move would go by the widget's copy of the frame, which may
    // still say none, and put the title bar above the corner asked for).
    window->setGeometry(QRect(at + QPoint(frame.left(), frame.top()), window->size()));
  else
    window->move(at);
}

namespace {

// Moves the window, frame and all, into the screen's available area, as near
// as it can to where it stands, at its size or (framed) at the size given:
// a framed window gets its size and its place in one request, since a resize
// and a move sent apart leave the manager a moment in which the window,
// grown where it stood, reaches past the screen.
void PlaceWithin(QWidget* window, const QMargins& frame, QSize size = {}) {
  QScreen* screen = window->screen() ? window->screen() : QApplication::primaryScreen();
  if (!screen || window->isMaximized() || window->isFullScreen()) return;
  const bool framed = !MeasuredFrame(window).isNull();
  if (!size.isValid() || !framed) {
    if (size.isValid()) window->resize(size);
    size = window->size();
  }
  const QRect available = screen->availableGeometry();
  const QRect at(window->geometry().topLeft() - QPoint(frame.left(), frame.top()), size.grownBy(frame));
  const int x = std::clamp(at.x(), available.left(), std::max(available.left(), available.right() + 1 - at.width()));
  const int y = std::clamp(at.y(), available.top(), std::max(available.top(), available.bottom() + 1 - at.height()));
  if (framed && size != window->size())
    window->setGeometry(QRect(QPoint(x + frame.left(), y + frame.top()), size));
  else if (x != at.x() || y != at.y())
    MoveWindowFrame(window, QPoint(x, y));
}

// Fits the window (FitToScreen) and gives the frame it was fitted with.
QMargins FitNow(QWidget* window) {
  PrepareValueControls(window);
  QScreen* screen = window->screen() ? window->screen() : QApplication::primaryScreen();
  if (!screen || window->isMaximized() || window->isFullScreen()) return {};
  const QRect available = screen->availableGeometry();
  const QMargins frame = WindowFrame(window);
  const QSize room = available.size().shrunkBy(frame);
  if (QLayout* l = window->layout()) l->activate();
  // The content of a scroll area keeps the size it needs; its bars take the
  // rest of the room.
  const auto scrolledNeed = [window](QScrollArea* area) {
    QWidget* content = area->widget();
    if (QLayout* l = content->layout()) l->activate();
    const int bar = window->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    QSize need = content->minimumSizeHint().expandedTo(content->minimumSize()) + QSize(bar, bar);
    // A scrolled part: the window's other parts (tool bar, command buttons)
    // take their own room beside it.
    if (area->widget()->property(kScrolledPart).toBool()) {
      const QSize whole = window->minimumSizeHint(), areaAlone = area->minimumSizeHint();
      need = QSize(std::max(whole.width(), need.width()), whole.height() - areaAlone.height() + need.height());
    }
    return need;
  };
  QSize need = window->layout() ? window->minimumSizeHint() : window->childrenRect().united(QRect(0, 0, 1, 1)).size();
  if (QScrollArea* area = FitArea(window)) need = scrolledNeed(area);
  // A tool bar shows all its buttons rather than hiding some behind its
  // extension arrow.
  for (QToolBar* bar : window->findChildren<QToolBar*>())
    if (!bar->isHidden()) need.setWidth(std::max(need.width(), bar->sizeHint().width()));
  QSize want = window->size().expandedTo(need);
  if ((want.width() > room.width() || want.height() > room.height()) && !FitArea(window) &&
      !qobject_cast<QMainWindow*>(window)) {
    want = window->size().expandedTo(scrolledNeed(MoveIntoScrollArea(window)));
  }
  want = want.boundedTo(room);
  const bool fixedWidth = window->minimumWidth() == window->maximumWidth();
  const bool fixedHeight = window->minimumHeight() == window->maximumHeight();
  if (fixedWidth) window->setFixedWidth(want.width());
  else window->setMinimumWidth(std::min(window->minimumWidth(), room.width()));
  if (fixedHeight) window->setFixedHeight(want.height());
  else window->setMinimumHeight(std::min(window->minimumHeight(), room.height()));
  PlaceWithin(window, frame, want);
  return frame;
}

// Fits the window (or only places it, KeepOnScreen) once it is shown and
// framed, again after its layout has changed, and once the window manager
// has framed it otherwise than it was fitted for. A fit asked for while the
// window waits for the manager is done when the window is first exposed: the
// manager has framed and placed it by then, and the program knows where.
//
// The last size asked for wins. On X the manager answers each size the
// program asks for a moment later, and an answer to an earlier size may come
// after a later size was asked (Qt gives the window the size of each answer
// as it comes). Such a late answer is not a size to fit: fitted, a size
// narrower than the tool bar would be widened and asked for after the later
// size, which the window would then lose. The sizes asked for are kept until
// the manager answers them; while the window shows the answer to one asked
// before the last, the fit waits for the answer to the last. An answer that
// is none of them is the manager's own size (the user's drag, a maximise),
// fitted as it comes.
class ScreenFit : public QObject {
 public:
  ScreenFit(QWidget* window, bool placeOnly) : QObject(window), window_(window), placeOnly_(placeOnly) {
    setObjectName(kName);
    window->installEventFilter(this);
    WatchHandle();
  }
  static constexpr const char* kName = "orvScreenFit";
  void FitWhole() { placeOnly_ = false; }
  void Fit() {
    if (AwaitsFrame(window_)) return AwaitFrame();
    if (!asked_.empty() && window_->size() != asked_.back()) {
      awaitingLast_ = true;
      return;
    }
    if (placeOnly_) {
      fitted_ = WindowFrame(window_);
      PlaceWithin(window_, fitted_);
    } else {
      fitted_ = FitNow(window_);
    }
  }
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == handle_) {
      if (event->type() == QEvent::Expose && awaiting_ && handle_->isExposed()) {
        awaiting_ = false;
        Later();
      }
      // The window system's answer: the window takes its size once this
      // event has passed.
      if (event->type() == QEvent::Resize && event->spontaneous())
        Answered(static_cast<QResizeEvent*>(event)->size());
      return false;
    }
    if (watched != window_) return false;
    if (event->type() == QEvent::Show) {
      WatchHandle();
      if (FramedAfterShow()) AwaitFrame();
    }
    // A resize the program makes of the shown window is a size asked of the
    // window system; one the window system makes comes spontaneous.
    if (event->type() == QEvent::Resize && !event->spontaneous() && window_->isVisible() && handle_ &&
        window_->windowHandle() == handle_)
      asked_.push_back(static_cast<QResizeEvent*>(event)->size());
    const bool framed = (event->type() == QEvent::Move || event->type() == QEvent::Resize) &&
                        !MeasuredFrame(window_).isNull() && MeasuredFrame(window_) != fitted_;
    if ((event->type() == QEvent::LayoutRequest && !placeOnly_) || framed) Later();
    return false;
  }

 private:
  // The window's handle in the window system (made anew when the window is).
  void WatchHandle() {
    if (QWindow* handle = window_->windowHandle(); handle && handle != handle_) {
      handle_ = handle;
      handle->installEventFilter(this);
      asked_.clear();
      awaitingLast_ = false;
    }
  }
  // Until the window is exposed (shown anew, it is framed anew).
  void AwaitFrame() {
    awaiting_ = true;
    WatchHandle();
  }
  // The answer answers the first size asked that it matches, and those asked
  // before it; the fit put off for a late answer is done once the window
  // shows the last size asked, or the manager's own.
  void Answered(const QSize& size) {
    const auto it = std::find(asked_.begin(), asked_.end(), size);
    if (it == asked_.end()) asked_.clear();
    else asked_.erase(asked_.begin(), it + 1);
    if (awaitingLast_ && (asked_.empty() || asked_.back() == size)) {
      awaitingLast_ = false;
      Later();
    }
  }
  void Later() {
    if (pending_) return;
    pending_ = true;
    QTimer::singleShot(0, this, [this] {
      pending_ = false;
      if (window_->isVisible()) Fit();
    });
  }

  QWidget* window_;
  bool placeOnly_;
  QPointer<QWindow> handle_;
  bool awaiting_ = false;
  bool pending_ = false;
  QMargins fitted_;
  // The sizes asked of the window system and not answered yet, oldest first.
  std::vector<QSize> asked_;
  bool awaitingLast_ = false;
};

ScreenFit* ScreenFitOf(QWidget* window, bool placeOnly) {
  auto* fit = static_cast<ScreenFit*>(window->findChild<QObject*>(ScreenFit::kName, Qt::FindDirectChildrenOnly));
  if (!fit) return new ScreenFit(window, placeOnly);
  if (!placeOnly) fit->FitWhole();
  return fit;
}

}  // namespace

void WidenDropDownFor(QComboBox* combo, const QStringList& entries) {
  QSignalBlocker quiet(combo);
  const int keep = combo->count();
  combo->addItems(entries);
  WidenDropDown(combo);
  while (combo->count() > keep) combo->removeItem(combo->count() - 1);
}

QMenu* NewPopUpMenu(QWidget* window, const QString& objectName) {
  auto* menu = new QMenu(window);
  menu->setObjectName(objectName);
  menu->installEventFilter(new SpaceRunsMenuEntry(menu));
  return menu;
}

void InstallWindowKeyFilter(QWidget* window, QObject* filter) {
  window->installEventFilter(filter);
  for (QWidget* w : window->findChildren<QWidget*>())
    if (!w->isWindow() && w->window() == window) w->installEventFilter(filter);
}

void MarkScrolledPart(QWidget* part) {
  if (part) part->setProperty(kScrolledPart, true);
}

namespace {
constexpr char kOutOfSight[] = "orvOutOfSight";

// The controls put in the holder take no focus (neither Tab nor the first
// focus of their window lands on a control the user cannot see); their
// access keys still work.
class NoFocusInside : public QObject {
 public:
  using QObject::QObject;
  bool eventFilter(QObject*, QEvent* event) override {
    // Added (moved into the holder by a layout) or, made in it, once
    // polished: its own constructor may have set a policy after it was added.
    if (event->type() == QEvent::ChildAdded || event->type() == QEvent::ChildPolished)
      if (auto* w = qobject_cast<QWidget*>(static_cast<QChildEvent*>(event)->child())) w->setFocusPolicy(Qt::NoFocus);
    return false;
  }
};
}  // namespace

QWidget* OutOfSightHolder(QWidget* parent) {
  auto* holder = new QWidget(parent);
  holder->installEventFilter(new NoFocusInside(holder));
  holder->setProperty(kOutOfSight, true);
  holder->setFixedHeight(0);
  // Nor do its controls widen the window.
  holder->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  return holder;
}

bool HeldOutOfSight(const QWidget* c) {
  for (const QWidget* p = c ? c->parentWidget() : nullptr; p && !p->isWindow(); p = p->parentWidget())
    if (p->property(kOutOfSight).toBool()) return true;
  return false;
}

void CompactLayouts(QWidget* root, int margin) {
  if (!root) return;
  QList<QLayout*> layouts = root->findChildren<QLayout*>();
  if (root->layout() && !layouts.contains(root->layout())) layouts.push_back(root->layout());
  for (QLayout* l : layouts) {
    if (auto* grid = qobject_cast<QGridLayout*>(l)) {
      grid->setHorizontalSpacing(6);
      grid->setVerticalSpacing(4);
    } else {
      l->setSpacing(4);
    }
    QWidget* owner = l->parentWidget();
    if (!owner || owner->layout() != l) continue;  // a nested layout has no margins of its own
    if (owner == root) l->setContentsMargins(margin, margin, margin, margin);
    else if (qobject_cast<QGroupBox*>(owner)) l->setContentsMargins(6, 2, 6, 4);
    else l->setContentsMargins(0, 0, 0, 0);
  }
}

void FitToScreen(QWidget* window) {
  if (window) ScreenFitOf(window, false)->Fit();
}

void KeepOnScreen(QWidget* window) {
  if (window) ScreenFitOf(window, true)->Fit();
}


void OpenOwnedWindow(QWidget* window, QWidget* mainWindow, std::function<void()> afterClose) {
  if (!window) return;
  // A window whose record could not be read has told why and is not shown:
  // it closes unseen, the owner never held.
  if (auto* setup = qobject_cast<SetupWindow*>(window); setup && setup->recordUnread()) {
    delete window;
    if (afterClose) afterClose();
    return;
  }
  QPointer<QWidget> owner(mainWindow);
  if (owner) {
    window->setParent(owner, window->windowFlags() | Qt::Window);
    new OwnedWindowWatch(window, owner, std::move(afterClose));
    // A window takes the disabled state of its new parent; the owned
    // window itself stays usable while its owner waits.
    window->setEnabled(true);
  }
  window->setAttribute(Qt::WA_DeleteOnClose);
  window->show();
  FitToScreen(window);
}

std::function<bool(QPrinter&, QWidget*)>& PrinterChooser() {
  static std::function<bool(QPrinter&, QWidget*)> chooser = [](QPrinter& printer, QWidget* parent) {
    QPrintDialog dialog(&printer, parent);
    return dialog.exec() == QDialog::Accepted;
  };
  return chooser;
}

}  // namespace orv
