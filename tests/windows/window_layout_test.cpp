// Every window of the program on a screen of 1366x768 at the platform's
// default font (on the X server the tests run on, with a display's fonts and
// metrics), in every state a user reaches in it (each page of a tab control,
// each kind a drop-down list picks: device type, protocol, receiver type,
// service; each check box that shows or enables other controls; Alert
// Confirmation through one device of each kind): it lies within the screen's
// available area and shows its content unscrolled, whole and with its
// commands in view; no control lies over a sibling or past the edge of its
// parent; every caption, check box, button, tab, group title and column
// header is as large as its text needs; every drop-down list is as wide as
// its longest entry; every up-down stands against its box; every input
// control of the state is shown, at its smallest size or more, and Tab
// reaches it; digits typed into a number box stand as typed while the user
// is in it. The lists filled from the data folder hold long entries (the
// Send via list its longest), so that a list widened by its entries shows
// whether it leaves another cut. Each window's size in each state is written
// to window-sizes.txt in the working folder.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSizeGrip>
#include <QStackedWidget>
#include <QStyleOptionComboBox>
#include <QStyleOptionGroupBox>
#include <QStyleOptionHeader>
#include <QRegularExpression>
#include <QTextStream>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QTableView>
#include <QTextEdit>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QTreeWidget>
#include <QWindow>
#include <algorithm>
#include <cstdio>
#include <set>
#include <string>

#include "alerts/ui/network_alert_window.h"
#include "console/lifecycle.h"
#include "console/menus.h"
#include "console/ui/main_form.h"
#include "core/message.h"
#include "core/ui/message_dialog.h"
#include "panel/ui/control_panel_window.h"
#include "panel/ui/indicator_editor.h"
#include "presets/ui/phrase_book_windows.h"
#include "presets/ui/voice_message_windows.h"
#include "setup/ui/simulator_form.h"
#include "core/ui/edit_tracking.h"
#include "core/ui/form_helpers.h"
#include "core/ui/help.h"
#include "core/ui/help_window.h"
#include "core/ui/loading_message.h"
#include "core/ui/login.h"
#include "core/ui/setup_widgets.h"
#include "reports/ui/report_document.h"
#include "reports/ui/report_preview.h"
#include "support/registered_windows.h"
#include "support/widget_finders.h"
#include "support/window_manager.h"
#include "windows/screen.h"

namespace orv {
namespace {

// The parts of a compound control (the arrows of a spin box, the list of a
// combo box, a tab bar's buttons) are the control's own business.
bool IsCompound(const QWidget* w) {
  return qobject_cast<const QComboBox*>(w) || qobject_cast<const QAbstractSpinBox*>(w) ||
         qobject_cast<const QLineEdit*>(w) || qobject_cast<const QTabBar*>(w) ||
         qobject_cast<const QHeaderView*>(w) || qobject_cast<const QMenuBar*>(w) ||
         (qobject_cast<const QAbstractScrollArea*>(w) && !qobject_cast<const QScrollArea*>(w));
}

// Whether the control is a part of a compound control of window.
bool InsideCompound(const QWidget* c, const QWidget* window) {
  for (const QWidget* p = c->parentWidget(); p && p != window; p = p->parentWidget()) {
    if (IsCompound(p)) return true;
    // A scroll area's own parts (viewport, bars); its content is checked.
    if (auto* area = qobject_cast<const QScrollArea*>(p); area && area->widget() != c) {
      bool inContent = false;
      for (const QWidget* q = c; q && q != area; q = q->parentWidget())
        if (q == area->widget()) inContent = true;
      if (!inContent) return true;
    }
  }
  return false;
}

// Parents whose children are laid over each other or managed by Qt.
bool StacksChildren(const QWidget* p) {
  return qobject_cast<const QTabWidget*>(p) || qobject_cast<const QStackedWidget*>(p) ||
         qobject_cast<const QToolBar*>(p) || qobject_cast<const QScrollArea*>(p) ||
         qobject_cast<const QMainWindow*>(p);
}

QString Named(const QWidget* w) {
  QString n = w->objectName().isEmpty() ? QString(w->metaObject()->className()) : w->objectName();
  if (auto* b = qobject_cast<const QAbstractButton*>(w)) n += " \"" + b->text() + "\"";
  else if (auto* l = qobject_cast<const QLabel*>(w)) n += " \"" + l->text() + "\"";
  return n;
}

QString Size(const QSize& s) { return QString("%1x%2").arg(s.width()).arg(s.height()); }

// A text cut short on purpose shows the whole text as its tooltip.
bool ElidedWithTip(const QString& shown, const QWidget* w) {
  return shown.contains(QChar(0x2026)) && !w->toolTip().isEmpty();
}

// What a caption, button or check box needs, or an empty size when it shows
// no text.
QSize TextNeeds(QWidget* c) {
  if (auto* l = qobject_cast<QLabel*>(c)) {
    if (l->text().isEmpty() || ElidedWithTip(l->text(), l)) return {};
    if (l->wordWrap()) return {0, l->heightForWidth(l->width())};
    return l->sizeHint();
  }
  if (auto* b = qobject_cast<QAbstractButton*>(c)) {
    if (b->text().isEmpty() || ElidedWithTip(b->text(), b)) return {};
    if (auto* t = qobject_cast<QToolButton*>(b); t && t->toolButtonStyle() == Qt::ToolButtonIconOnly) return {};
    return b->sizeHint();
  }
  return {};
}

void CheckHeader(const QString& where, QHeaderView* h, QStringList& faults) {
  QAbstractItemModel* m = h->model();
  if (!m || !h->isVisible()) return;
  for (int i = 0; i < h->count(); ++i) {
    if (h->isSectionHidden(i) || h->sectionSize(i) == 0) continue;
    QString text = m->headerData(i, h->orientation(), Qt::DisplayRole).toString();
    if (text.trimmed().isEmpty()) continue;
    QStyleOptionHeader opt;
    opt.initFrom(h);
    opt.section = i;
    opt.text = text;
    opt.orientation = h->orientation();
    opt.fontMetrics = h->fontMetrics();
    QSize need = h->style()->sizeFromContents(QStyle::CT_HeaderSection, &opt, QSize(), h);
    if (h->sectionSize(i) < need.width())
      faults << QString("%1: column \"%2\" is %3 px wide, its caption needs %4").arg(where, text)
                    .arg(h->sectionSize(i)).arg(need.width());
  }
}

// The part of c (in the window's coordinates) that its parents let show.
QRect ShownPart(const QWidget* c, const QWidget* window) {
  QRect part(c->mapTo(window, QPoint(0, 0)), c->size());
  for (const QWidget* p = c->parentWidget(); p; p = p->parentWidget()) {
    part &= QRect(p->mapTo(window, QPoint(0, 0)), p->size());
    if (p == window) break;
  }
  return part;
}

// The scroll area (not a list or a text box) that c lies in, or nullptr.
QScrollArea* ScrolledIn(const QWidget* c, const QWidget* window) {
  for (QWidget* p = c->parentWidget(); p && p != window; p = p->parentWidget())
    if (auto* area = qobject_cast<QScrollArea*>(p)) return area;
  return nullptr;
}

// A drop-down list shows its longest entry whole.
void CheckComboWidth(const QString& where, QComboBox* combo, QStringList& faults) {
  int longest = 0;
  QString entry;
  for (int i = 0; i < combo->count(); ++i) {
    int w = combo->fontMetrics().horizontalAdvance(combo->itemText(i));
    if (!combo->itemIcon(i).isNull()) w += combo->iconSize().width() + 4;
    if (w > longest) longest = w, entry = combo->itemText(i);
  }
  if (entry.isEmpty()) return;
  QStyleOptionComboBox opt;
  opt.initFrom(combo);
  opt.editable = combo->isEditable();
  const QRect field = combo->style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, combo);
  // The label is drawn a pixel in from each side of the field.
  if (field.width() - 2 < longest)
    faults << QString("%1: the list is %2 px wide, its entry \"%3\" needs %4 px more").arg(where)
                  .arg(combo->width()).arg(entry).arg(longest - field.width() + 2);
}

// An up-down stands against its box, its arrows within the box's height and
// within its own frame.
void CheckUpDown(const QString& where, UpDown* upDown, const QWidget* window, QStringList& faults) {
  const QRect own(upDown->mapTo(window, QPoint(0, 0)), upDown->size());
  for (QWidget* arrow : {static_cast<QWidget*>(upDown->upButton()), static_cast<QWidget*>(upDown->downButton())}) {
    const QRect at(arrow->mapTo(window, QPoint(0, 0)), arrow->size());
    if (!own.contains(at))
      faults << QString("%1: an arrow (%2 at %3,%4) lies outside the up-down (%5 at %6,%7)").arg(where, Size(at.size()))
                    .arg(at.x()).arg(at.y()).arg(Size(own.size())).arg(own.x()).arg(own.y());
  }
  QLineEdit* box = upDown->buddy();
  if (!box || !box->isVisibleTo(window)) return;
  const QRect field(box->mapTo(window, QPoint(0, 0)), box->size());
  const QRect arrows = QRect(upDown->upButton()->mapTo(window, QPoint(0, 0)), upDown->upButton()->size()) |
                       QRect(upDown->downButton()->mapTo(window, QPoint(0, 0)), upDown->downButton()->size());
  const int gap = std::max(arrows.left() - field.right(), field.left() - arrows.right()) - 1;
  if (arrows.top() < field.top() || arrows.bottom() > field.bottom() || gap > 0)
    faults << QString("%1: the arrows (%2 at %3,%4) are not beside their box %5 (%6 at %7,%8)").arg(where)
                  .arg(Size(arrows.size())).arg(arrows.x()).arg(arrows.y()).arg(box->objectName(), Size(field.size()))
                  .arg(field.x()).arg(field.y());
}

// A box of several lines shows at least two of them.
void CheckTextBoxHeight(const QString& where, QAbstractScrollArea* area, QStringList& faults) {
  auto* plain = qobject_cast<QPlainTextEdit*>(area);
  auto* rich = qobject_cast<QTextEdit*>(area);
  const bool wraps = (plain && plain->lineWrapMode() != QPlainTextEdit::NoWrap) ||
                     (rich && rich->lineWrapMode() != QTextEdit::NoWrap);
  if (!wraps) return;
  const int lines = area->viewport()->height() / area->fontMetrics().lineSpacing();
  if (lines < 2)
    faults << QString("%1: a box of several lines shows %2 (its text room is %3 px high)").arg(where).arg(lines)
                  .arg(area->viewport()->height());
}

// A box or list shows a scroll bar only while there is something to scroll.
void CheckIdleScrollBars(const QString& where, QAbstractScrollArea* area, const QWidget* window,
                         QStringList& faults) {
  for (QScrollBar* bar : {area->horizontalScrollBar(), area->verticalScrollBar()})
    if (bar->isVisibleTo(window) && bar->maximum() <= bar->minimum())
      faults << QString("%1: shows a %2 scroll bar with nothing to scroll").arg(where)
                    .arg(bar->orientation() == Qt::Horizontal ? "horizontal" : "vertical");
  // An empty list whose columns fit scrolls nothing sideways either.
  auto* view = qobject_cast<QAbstractItemView*>(area);
  if (view && view->model() && view->model()->rowCount(view->rootIndex()) == 0 &&
      area->horizontalScrollBar()->isVisibleTo(window))
    faults << QString("%1: the empty list shows a horizontal scroll bar (its columns need %2 px, its view is %3)")
                  .arg(where).arg(area->horizontalScrollBar()->maximum() + area->viewport()->width())
                  .arg(area->viewport()->width());
}

// Every entry of a list's columns shows whole (or cut with the whole text as
// its tooltip).
void CheckColumnEntries(const QString& where, QAbstractItemView* view, QStringList& faults) {
  QHeaderView* header = nullptr;
  if (auto* tree = qobject_cast<QTreeView*>(view)) header = tree->header();
  else if (auto* table = qobject_cast<QTableView*>(view)) header = table->horizontalHeader();
  QAbstractItemModel* m = view->model();
  if (!header || !m || header->isHidden()) return;
  const int rows = std::min(m->rowCount(view->rootIndex()), 500);
  for (int col = 0; col < m->columnCount(view->rootIndex()); ++col) {
    if (header->isSectionHidden(col) || header->sectionSize(col) == 0) continue;
    for (int row = 0; row < rows; ++row) {
      const QModelIndex index = m->index(row, col, view->rootIndex());
      const QString text = index.data(Qt::DisplayRole).toString();
      if (text.trimmed().isEmpty() || index.data(Qt::ToolTipRole).toString() == text) continue;
      const QRect cell = view->visualRect(index);
      // (Blanks at the end of an entry show nothing.)
      const QFontMetrics metrics = view->fontMetrics();
      const int need = view->sizeHintForIndex(index).width() - metrics.horizontalAdvance(text) +
                       metrics.horizontalAdvance(text.trimmed());
      if (cell.isValid() && cell.width() < need) {
        faults << QString("%1: the entry \"%2\" of column \"%3\" is cut (%4 px for %5)").arg(where, text)
                      .arg(m->headerData(col, Qt::Horizontal).toString()).arg(cell.width()).arg(need);
        break;
      }
    }
  }
}

// A group box's title is as wide as its text needs.
void CheckGroupTitle(const QString& where, QGroupBox* group, QStringList& faults) {
  if (group->title().isEmpty()) return;
  QStyleOptionGroupBox opt;
  opt.initFrom(group);
  opt.text = group->title();
  opt.subControls = QStyle::SC_GroupBoxLabel | QStyle::SC_GroupBoxFrame;
  if (group->isCheckable()) opt.subControls |= QStyle::SC_GroupBoxCheckBox;
  opt.lineWidth = 1;
  const QRect label = group->style()->subControlRect(QStyle::CC_GroupBox, &opt, QStyle::SC_GroupBoxLabel, group);
  QString text = group->title();
  text.remove(QRegularExpression("&(?!&)"));
  if (label.right() >= group->width() || label.width() < group->fontMetrics().horizontalAdvance(text))
    faults << QString("%1: the title needs %2 px, the box is %3 px wide").arg(where)
                  .arg(group->fontMetrics().horizontalAdvance(text)).arg(group->width());
}

// Each tab shows its whole caption.
void CheckTabs(const QString& where, QTabBar* tabs, QStringList& faults) {
  for (int i = 0; i < tabs->count(); ++i) {
    if (!tabs->isTabVisible(i)) continue;
    QString text = tabs->tabText(i);
    text.remove(QRegularExpression("&(?!&)"));
    const int need = tabs->fontMetrics().horizontalAdvance(text) +
                     tabs->style()->pixelMetric(QStyle::PM_TabBarTabHSpace, nullptr, tabs);
    if (tabs->tabRect(i).width() < need)
      faults << QString("%1: the tab \"%2\" is %3 px wide, its caption needs %4").arg(where, tabs->tabText(i))
                    .arg(tabs->tabRect(i).width()).arg(need);
  }
}

// Every fault of the window shown now, one line each.
QStringList LayoutFaults(const QString& path, QWidget* window) {
  QStringList faults;
  QRect available = window->screen()->availableGeometry();
  if (!available.contains(window->frameGeometry()))
    faults << QString("%1: the window (%2 at %3,%4) is not within the screen's %5")
                  .arg(path, Size(window->frameGeometry().size()))
                  .arg(window->frameGeometry().x()).arg(window->frameGeometry().y()).arg(Size(available.size()));
  if (qobject_cast<SetupWindow*>(window) && window->frameGeometry().height() > test::kDialogHeight)
    faults << QString("%1: the window is %2 px tall, more than the %3 px left under a title bar and above a "
                      "panel").arg(path).arg(window->frameGeometry().height()).arg(test::kDialogHeight);
  // A dialog shows its content unscrolled.
  for (QScrollArea* area : window->findChildren<QScrollArea*>()) {
    if (!area->isVisibleTo(window) || area->window() != window) continue;
    for (QScrollBar* bar : {area->horizontalScrollBar(), area->verticalScrollBar()})
      if (bar->isVisibleTo(window) && bar->maximum() > 0)
        faults << QString("%1: %2 scrolls %3 (its content is %4 in a view of %5)").arg(path, Named(area))
                      .arg(bar->orientation() == Qt::Horizontal ? "sideways" : "up and down")
                      .arg(Size(area->widget() ? area->widget()->size() : QSize()))
                      .arg(Size(area->viewport()->size()));
  }
  if (QLayout* l = window->layout(); l && !qobject_cast<QMainWindow*>(window) &&
                                     l->totalMinimumSize().width() > window->width())
    faults << QString("%1: the content needs %2 px, the window is %3 px wide").arg(path)
                  .arg(l->totalMinimumSize().width()).arg(window->width());
  std::vector<QWidget*> shown;
  for (QWidget* c : window->findChildren<QWidget*>()) {
    if (c->isWindow() || !c->isVisibleTo(window) || InsideCompound(c, window)) continue;
    // Controls held out of sight on purpose (they give the window access
    // keys its tool bar shows) are not shown; any other container of no
    // size cuts what it holds.
    if (HeldOutOfSight(c)) continue;
    shown.push_back(c);
  }
  for (QWidget* c : shown) {
    QString where = path + " > " + Named(c);
    QWidget* p = c->parentWidget();
    auto* area = qobject_cast<QScrollArea*>(p->parentWidget());
    bool scrolled = area && area->widget() == c;
    if (!StacksChildren(p) && !scrolled && !p->rect().contains(c->geometry()))
      faults << QString("%1: %2 at %3,%4 lies past the edge of %5 (%6)").arg(where, Size(c->size()))
                    .arg(c->x()).arg(c->y()).arg(Named(p), Size(p->size()));
    QSize need = TextNeeds(c);
    if (need.isValid() && (c->width() < need.width() || c->height() < need.height()))
      faults << QString("%1: %2 shows less than its text needs (%3)").arg(where, Size(c->size()), Size(need));
    // A read-only box without scroll bars shows all its text.
    if (auto* box = qobject_cast<QPlainTextEdit*>(c); box && box->isReadOnly() &&
        box->verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOff &&
        (box->verticalScrollBar()->maximum() > 0 || box->horizontalScrollBar()->maximum() > 0))
      faults << QString("%1: %2 does not show all its text").arg(where, Size(c->size()));
    if (auto* tabs = qobject_cast<QTabBar*>(c)) {
      if (tabs->sizeHint().width() > tabs->width())
        faults << QString("%1: the tabs need %2 px, the bar has %3").arg(where).arg(tabs->sizeHint().width())
                      .arg(tabs->width());
      CheckTabs(where, tabs, faults);
    }
    if (auto* combo = qobject_cast<QComboBox*>(c)) CheckComboWidth(where, combo, faults);
    if (auto* group = qobject_cast<QGroupBox*>(c)) CheckGroupTitle(where, group, faults);
    // Cut by a parent: past the window's edge, or out of a scrolled view
    // (where a scroll bar is the fault, and the commands out of view).
    const QRect whole(c->mapTo(window, QPoint(0, 0)), c->size());
    const QRect part = ShownPart(c, window);
    if (!whole.isEmpty() && part != whole && !scrolled) {
      if (QScrollArea* in = ScrolledIn(c, window)) {
        if (qobject_cast<QToolBar*>(c) || qobject_cast<QPushButton*>(c))
          faults << QString("%1: is out of view until %2 is scrolled").arg(where, Named(in));
      } else {
        faults << QString("%1: %2 shows only %3 of it").arg(where, Size(c->size()), Size(part.size()));
      }
    }
    if (auto* bar = qobject_cast<QToolBar*>(c)) {
      auto* more = bar->findChild<QToolButton*>("qt_toolbar_ext_button");
      if ((more && more->isVisible()) || bar->height() < bar->sizeHint().height())
        faults << QString("%1: the tool bar (%2) does not show all its buttons (%3)").arg(where, Size(bar->size()),
                                                                                        Size(bar->sizeHint()));
    }
    if (auto* view = qobject_cast<QAbstractItemView*>(c)) {
      for (QHeaderView* h : view->findChildren<QHeaderView*>()) CheckHeader(where, h, faults);
      CheckColumnEntries(where, view, faults);
    }
    if (auto* area = qobject_cast<QAbstractScrollArea*>(c); area && !qobject_cast<QScrollArea*>(c)) {
      CheckTextBoxHeight(where, area, faults);
      CheckIdleScrollBars(where, area, window, faults);
    }
  }
  // (An up-down stands in its box, a part of it.)
  for (UpDown* upDown : window->findChildren<UpDown*>())
    if (upDown->window() == window && upDown->isVisible() && !HeldOutOfSight(upDown))
      CheckUpDown(path + " > " + Named(upDown), upDown, window, faults);
  // Siblings drawn over each other.
  for (size_t i = 0; i < shown.size(); ++i) {
    for (size_t j = i + 1; j < shown.size(); ++j) {
      QWidget* a = shown[i];
      QWidget* b = shown[j];
      if (a->parentWidget() != b->parentWidget() || StacksChildren(a->parentWidget())) continue;
      // The size grip lies in the corner over whatever is there.
      if (qobject_cast<QSizeGrip*>(a) || qobject_cast<QSizeGrip*>(b)) continue;
      QRect both = a->geometry().intersected(b->geometry());
      if (both.isEmpty()) continue;
      faults << QString("%1 > %2 and %3 lie over each other (%4)").arg(path, Named(a), Named(b), Size(both.size()));
    }
  }
  return faults;
}

using WindowLayout = test::ProgramWindowsTest;

// The window's size, and what its content needs when it scrolls.
QString Frame(QWidget* window) {
  QString out = QString("%1 (inside %2)").arg(Size(window->frameGeometry().size()), Size(window->size()));
  for (QScrollArea* area : window->findChildren<QScrollArea*>())
    if (area->window() == window && area->isVisibleTo(window) && area->widget())
      out += QString(", scrolled content %1 in a view of %2").arg(Size(area->widget()->minimumSizeHint()),
                                                                  Size(area->viewport()->size()));
  return out;
}

// Every input control of the window's state (a box, list, check box,
// up-down, button the window means to show, or that the choice that led here
// enabled) is shown, at least at its smallest size, and Tab reaches each one
// that is enabled.
QStringList ControlFaults(const QString& state, QWidget* window, const std::vector<QPointer<QWidget>>& opened) {
  QStringList faults;
  std::vector<QWidget*> usable;
  for (QWidget* c : window->findChildren<QWidget*>()) {
    if (!test::IsInputControl(c, window)) continue;
    if (!test::MeantToShow(c, window) && std::find(opened.begin(), opened.end(), c) == opened.end()) continue;
    const QString where = state + " > " + Named(c);
    if (!c->isVisible()) {
      const QWidget* never = c;
      for (const QWidget* w = c; w && w != window; w = w->parentWidget())
        if (w->isHidden()) never = w;
      faults << QString("%1: is not shown (%2 holding it is hidden)").arg(where, Named(never));
      continue;
    }
    const QSizePolicy policy = c->sizePolicy();
    const QSize hint = c->minimumSizeHint();
    const int leastWidth = policy.horizontalPolicy() == QSizePolicy::Ignored ? 0
                           : c->minimumWidth() > 0                           ? c->minimumWidth()
                                                                            : hint.width();
    const int leastHeight = policy.verticalPolicy() == QSizePolicy::Ignored ? 0
                            : c->minimumHeight() > 0                        ? c->minimumHeight()
                                                                            : hint.height();
    if (c->width() < leastWidth || c->height() < leastHeight)
      faults << QString("%1: is %2, less than its smallest size %3").arg(where, Size(c->size()))
                    .arg(Size(QSize(leastWidth, leastHeight)));
    // Within the frame it stands in: inside a group box's border, under its
    // title.
    if (auto* frame = qobject_cast<QGroupBox*>(c->parentWidget());
        frame && !frame->contentsRect().contains(c->geometry()))
      faults << QString("%1: %2 at %3,%4 lies over the frame of %5 (its inside is %6 at %7,%8)")
                    .arg(where, Size(c->size())).arg(c->x()).arg(c->y()).arg(Named(frame))
                    .arg(Size(frame->contentsRect().size())).arg(frame->contentsRect().x())
                    .arg(frame->contentsRect().y());
    if (c->isEnabled()) usable.push_back(c);
  }
  // Tab from control to control until the focus comes round again. (Tab
  // goes through the fields of a time box and the links of a help page
  // first; a box that keeps it for good holds the rest out of reach.)
  QPointer<QWidget> was = window->focusWidget();
  std::set<QWidget*> reached;
  QWidget* first = nullptr;
  QString trap;
  for (int i = 0, stay = 0; i < 2000; ++i) {
    QWidget* at = window->focusWidget();
    QTest::keyClick(at ? at : window, Qt::Key_Tab);
    QWidget* now = window->focusWidget();
    if (!now) break;
    reached.insert(now);
    if (now == at) {
      if (++stay < 400) continue;
      trap = " (Tab stays in " + Named(now) + ")";
      break;
    }
    stay = 0;
    if (now == first) break;
    if (!first) first = now;
  }
  if (was) was->setFocus(Qt::OtherFocusReason);
  auto reaches = [&reached](const QWidget* c) {
    for (QWidget* f : reached)
      if (c == f || c->isAncestorOf(f) || c->focusProxy() == f) return true;
    return false;
  };
  for (QWidget* c : usable) {
    // A box that only shows a value (a colour's sample) takes no keys.
    if (auto* box = qobject_cast<QLineEdit*>(c); box && box->isReadOnly() && box->focusPolicy() == Qt::NoFocus)
      continue;
    // An up-down's arrows go with its box.
    std::vector<const QWidget*> targets{c};
    if (auto* upDown = qobject_cast<UpDown*>(c); upDown && upDown->buddy()) targets = {upDown->buddy()};
    // Tab reaches one option of a group (the marked one), the arrows the rest.
    if (auto* option = qobject_cast<QRadioButton*>(c); option && option->autoExclusive())
      for (QRadioButton* other : c->parentWidget()->findChildren<QRadioButton*>(Qt::FindDirectChildrenOnly))
        targets.push_back(other);
    if (std::none_of(targets.begin(), targets.end(), reaches))
      faults << QString("%1 > %2: Tab does not reach it%3").arg(state, Named(c), trap);
  }
  return faults;
}

// Digits typed into a number box stand in it as typed while the user is in
// it: a box is corrected or padded when it is left, never at each key (a box
// that pads "3" to "0003" at once takes no second digit). Each box is given
// back its text afterwards.
QStringList TypingFaults(const QString& state, QWidget* window) {
  QStringList faults;
  std::set<QLineEdit*> boxes;
  for (NumericBox* b : window->findChildren<NumericBox*>()) boxes.insert(b);
  for (UpDown* u : window->findChildren<UpDown*>())
    if (u->buddy()) boxes.insert(u->buddy());
  QPointer<QWidget> was = window->focusWidget();
  for (QLineEdit* box : boxes) {
    if (box->window() != window || !box->isVisible() || !box->isEnabled() || box->isReadOnly() ||
        HeldOutOfSight(box))
      continue;
    int room = std::min(box->maxLength(), 2);
    if (auto* n = qobject_cast<NumericBox*>(box)) room = std::min(room, n->width());
    const QString typed = QString("12").left(std::max(1, room));
    const QString before = box->text();
    const bool modified = box->isModified();
    box->setFocus(Qt::OtherFocusReason);
    box->selectAll();
    QTest::keyClicks(box, typed);
    if (box->text() != typed)
      faults << QString("%1 > %2: typing \"%3\" shows \"%4\"").arg(state, Named(box), typed, box->text());
    box->setText(before);
    box->setModified(modified);
    SetLeaveRulePending(box, false);
  }
  if (was) was->setFocus(Qt::OtherFocusReason);
  return faults;
}

// Each state a user reaches in the window: its layout and its controls, and
// its name and size when asked for.
void LookAtStates(const QString& path, QWidget* window, QStringList& faults, QStringList* visited = nullptr,
                  QStringList* sizes = nullptr) {
  test::ForEachWindowState(path, window, [&](const QString& state, QWidget* w,
                                             const std::vector<QPointer<QWidget>>& opened) {
    if (visited) *visited << state;
    if (sizes) *sizes << state + ": " + Frame(w);
    faults << LayoutFaults(state, w) << ControlFaults(state, w, opened) << TypingFaults(state, w);
  }, &faults);
}

TEST_F(WindowLayout, EveryWindowFitsTheScreenAndShowsAllItsText) {
  ASSERT_EQ(QApplication::primaryScreen()->geometry().size(), QSize(test::kScreenWidth, test::kScreenHeight));
  QStringList faults, visited, sizes;
  auto look = [&](const QString& path, QWidget* window) { LookAtStates(path, window, faults, &visited, &sizes); };
  look("Main", form.get());
  test::ForEachRegisteredWindow(*form, [&](const QString& path, QWidget* window) {
    // A report's pages show every cell's text whole (or wrapped).
    if (auto* preview = qobject_cast<ReportPreview*>(window))
      for (const QString& cell : preview->document().CutCells()) faults << path + " > page cell " + cell;
    look(path, window);
    // Alert Confirmation shows one device after the other, each with the
    // panel of its kind.
    if (window->objectName() == "ZT_GEN_ConfirmAlert") {
      QPointer<QWidget> w(window);
      QPointer<QAbstractButton> skip(window->findChild<QAbstractButton*>("cmdSkip"));
      for (int i = 0; i < 20 && w && w->isVisible() && skip && skip->isEnabled(); ++i) {
        skip->click();
        test::SettleWithServer();
        if (!w || !w->isVisible()) break;
        look(path + " [" + w->windowTitle() + "]", w);
      }
    }
  });
  std::printf("%s\n", qPrintable(visited.join("\n")));
  // The sizes, for a look at what a change did to them.
  QFile out("window-sizes.txt");
  if (out.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
    QTextStream(&out) << QApplication::platformName() << " " << Size(QApplication::primaryScreen()->size()) << "\n"
                      << sizes.join("\n") << "\n";
  EXPECT_TRUE(faults.isEmpty()) << faults.size() << " faults:\n" << qPrintable(faults.join("\n"));
}

// Under the desktop's window manager (openbox on the test X server) every
// window stands within the screen's available area, frame and all, once the
// manager has framed it and the program has placed it: where the X server
// holds the frame, which is what a user sees. (The report previews opened
// framed at y=-20, their title bars above the screen, one or another from run
// to run: the program's placement raced the manager's framing.)
TEST_F(WindowLayout, EveryWindowFitsTheScreenUnderATitleBar) {
  ASSERT_TRUE(test::WindowManagerRuns()) << "No window manager runs on the display (scripts/test.sh starts openbox "
                                            "on its Xvfb; start one: openbox &)";
  const QRect available = QApplication::primaryScreen()->availableGeometry();
  QStringList faults, visited;
  const auto look = [&](const QString& path, QWidget* window) {
    visited << path;
    // The program has done what it does once framed when its idea of the
    // frame is the server's. (Qt's widget keeps the frame's size it last
    // heard of until the window next moves, so that idea may stay a title
    // bar short: where the server holds the frame is what is looked at.)
    const QRect frame = test::WaitFramedByManager(window);
    if (frame.isEmpty()) {
      faults << path + ": the window manager did not frame it";
      return;
    }
    if (!available.contains(frame))
      faults << QString("%1: framed, it stands at %2,%3 (%4), not within the screen's %5").arg(path).arg(frame.x())
                    .arg(frame.y()).arg(Size(frame.size()), Size(available.size()));
  };
  look("Main", form.get());
  test::ForEachRegisteredWindow(*form, look);
  EXPECT_TRUE(visited.join("\n").contains("Failed Messages Report > ZT_REP_GEN_FailedMessages")) << qPrintable(visited.join("\n"));
  EXPECT_TRUE(faults.isEmpty()) << faults.size() << " faults:\n" << qPrintable(faults.join("\n"));
}

// The windows no menu command opens fit too: the login, the Network Alerts
// window (it comes by itself when an alert arrives, here with one), the
// pre-programmed text picker (from a message box's Add Text), the activity
// simulator, the help window and the Visual Control Panel's indicator
// editor.
TEST_F(WindowLayout, TheWindowsNoCommandOpensFitAndShowAllTheirText) {
  QStringList faults;
  auto look = [&faults](const QString& path, QWidget* window) {
    window->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window)) << qPrintable(path);
    // The window manager frames and places the window after its first
    // expose, and the program fits it once framed: it is looked at once it
    // stands within the screen (or after five seconds, when it never does).
    const QRect available = window->screen()->availableGeometry();
    (void)QTest::qWaitFor([&] {
      test::SettleWithServer();
      return available.contains(window->frameGeometry());
    }, 5000);
    LookAtStates(path, window, faults);
  };
  {
    ZT_SYS_Login login(form.get(), [](const std::string&) { return false; });
    look("Admin Login", &login);
  }
  {
    ZT_GEN_NetworkAlert alerts(form.get());
    NetworkAlertEntry entry;
    entry.Text = "Fire alarm in the east wing, second floor";
    entry.FileDate = Clock::now();
    entry.MessageID = "000112345";
    alerts.AddRows({entry});
    look("Network Alerts", &alerts);
  }
  {
    ZT_GEN_PreProgTextSelect picker(form.get(), [](const std::string&) {}, [] {});
    look("Pre-Programmed Text - Select", &picker);
  }
  {
    ZT_GEN_Simulator simulator(form.get());
    look("Activity Simulator", &simulator);
  }
  SetHelpOpener({});
  ShowHelpTopic(0);
  HelpWindow* help = test::Open<HelpWindow>();
  ASSERT_NE(help, nullptr);
  look("Help", help);
  help->close();
  ASSERT_TRUE(RunRegisteredCommand(Command::VisualControlPanel));
  ZT_GEN_VisualControlPanel* panel = VisualControlPanel();
  ASSERT_NE(panel, nullptr);
  test::SettleWithServer();
  LookAtStates("Visual Control Panel", panel, faults);
  {
    ZT_GEN_VisualControlPanelIndicatorAdd editor(panel);
    look("Visual Control Panel > indicator editor", &editor);
  }
  panel->close();
  // The wait window of the pendant editor's Detect, at its width.
  ShowLoadMessage("Detection in progress... Press or activate the wireless device button one time and wait.", 7750,
                  0);
  ASSERT_NE(LoadMessageWindow(), nullptr);
  look("Detection in progress", LoadMessageWindow());
  UnloadLoadMessage();
  EXPECT_TRUE(faults.isEmpty()) << faults.size() << " faults:\n" << qPrintable(faults.join("\n"));
}

// The message a user's command raises stands over the window the user works
// in, also when another window is the active one (an X server without a
// window manager activates none of its own accord: a click on a window's
// menu leaves it inactive), and it is laid out whole. Each command is given
// as a user gives it, by the mouse; each message is the system's own window,
// looked at once the X server has placed it.
class MessagePlacement : public WindowLayout {
 protected:
  struct Seen {
    QString prompt;
    QRect frame;
    QStringList faults;
  };

  void SetUp() override {
    WindowLayout::SetUp();
    other.setWindowTitle("Another window");
    other.setGeometry(1000, 520, 300, 160);
    sim.onMessage = [this](const MessageRequest& m) {
      QTimer look;
      look.setInterval(10);
      QObject::connect(&look, &QTimer::timeout, [this, &look] {
        auto* box = qobject_cast<ZT_SYS_Message*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible()) return;
        look.stop();
        // Where the message stands once the window manager has framed it
        // and the window it stands over, and the program has placed it.
        const bool settled = QTest::qWaitFor([box] { return test::FramedWithItsWindow(box); }, 5000);
        QStringList faults = LayoutFaults("Message", box);
        if (!settled) faults << "Message: it or its window was not framed and shown";
        seen.push_back({box->findChild<QLabel*>("lblMessageText")->text(), test::FrameShown(box), faults});
        for (const char* name : {"cmd_No", "cmd_Cancel", "cmd_Ok"})
          if (auto* b = box->findChild<QPushButton*>(name); b && b->isVisible()) return b->click();
      });
      look.start();
      return ShowMessageDialog(m);
    };
  }

  // Shows the other window and makes it the active one.
  void ActivateOther() {
    other.show();
    ASSERT_TRUE(test::ActivateByUser(&other));
  }

  // Picks the command's item from the main window's menu with the mouse,
  // through the submenus it lies in.
  void PickFromMenu(Command c) {
    QAction* item = form->commandAction(c);
    ASSERT_NE(item, nullptr);
    QMenuBar* bar = form->menuBar();
    std::vector<QMenu*> path;  // from the menu bar's down to the item's
    for (QAction* a = item; a && !bar->actions().contains(a);) {
      QMenu* in = nullptr;
      for (QObject* o : a->associatedObjects())
        if (auto* m = qobject_cast<QMenu*>(o)) in = m;
      ASSERT_NE(in, nullptr) << qPrintable(a->text());
      path.insert(path.begin(), in);
      a = in->menuAction();
    }
    ASSERT_FALSE(path.empty());
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(path.front()->menuAction()).center());
    for (size_t i = 0; i < path.size(); ++i) {
      QMenu* menu = path[i];
      ASSERT_TRUE(QTest::qWaitFor([menu] { return menu->isVisible(); })) << qPrintable(menu->title());
      test::SettleWithServer();
      QAction* next = i + 1 < path.size() ? path[i + 1]->menuAction() : item;
      QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(next).center());
    }
  }

  // The last message stood centred over window (or as near as the screen
  // let it; within the pixel an odd size's half rounds to), frames as the
  // X server holds them, and showed all its parts.
  void ExpectOver(const QString& what, QWidget* window) {
    ASSERT_FALSE(seen.empty()) << qPrintable(what) << ": no message";
    const Seen& m = seen.back();
    const QRect screen = window->screen()->availableGeometry();
    const QRect frame = test::FrameShown(window);
    QRect centred(QPoint(0, 0), m.frame.size());
    centred.moveCenter(frame.center());
    centred.moveLeft(std::clamp(centred.left(), screen.left(), screen.right() + 1 - centred.width()));
    centred.moveTop(std::clamp(centred.top(), screen.top(), screen.bottom() + 1 - centred.height()));
    EXPECT_LE((m.frame.center() - centred.center()).manhattanLength(), 2)
        << qPrintable(what) << ": the message \"" << qPrintable(m.prompt) << "\" stands at "
        << m.frame.x() << "," << m.frame.y() << ", not over " << qPrintable(window->objectName()) << " at "
        << frame.x() << "," << frame.y() << " (" << frame.width() << "x" << frame.height() << ")";
    EXPECT_TRUE(m.faults.isEmpty()) << qPrintable(m.faults.join("\n"));
    seen.clear();
  }

  QWidget other;
  std::vector<Seen> seen;
};

TEST_F(MessagePlacement, MenuCommandsAndPlayRaiseTheirMessagesOverTheirWindow) {
  form->move(10, 10);
  test::SettleWithServer();
  form->deviceList()->selectAll();
  for (Command c : {Command::TXCoverageTest, Command::Exit, Command::HelpDownload, Command::WirelessProgrammer}) {
    ActivateOther();
    PickFromMenu(c);
    ExpectOver(form->commandAction(c)->text(), form.get());
  }

  // Play in Voice Messages, with no sound recorded for the first message.
  ActivateOther();
  RunRegisteredCommand(Command::VoiceMessages);
  test::SettleWithServer();
  auto* voice = test::Open<ZT_PPM_MessagesVoice>();
  ASSERT_NE(voice, nullptr);
  voice->move(40, 60);
  ASSERT_GT(voice->list()->topLevelItemCount(), 0);
  voice->list()->setCurrentItem(voice->list()->topLevelItem(0));
  ActivateOther();
  auto* play = voice->findChild<QPushButton*>("cmdPlay");
  QTest::mouseClick(play, Qt::LeftButton);
  ExpectOver("Play", voice);
  voice->close();
}

// The start notice stands over the main window, shown at the start without
// being activated (it may come before the window manager has framed and
// placed the main window).
TEST_F(MessagePlacement, TheStartNoticeStandsOverTheMainWindow) {
  ActivateOther();
  form->hide();
  form->setAttribute(Qt::WA_ShowWithoutActivating);
  form->move(10, 10);
  form->show();
  test::SettleWithServer();
  ShowMessage(HelpNoticeText(), 0, 0, kIconInformation, "", "Do not show this message again", false, true, 5000);
  ExpectOver("The start notice", form.get());
}

}  // namespace
}  // namespace orv
