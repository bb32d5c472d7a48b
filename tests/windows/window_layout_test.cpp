// Every window of the program on a screen of 1366x768 at the platform's
// default font: it lies within the screen's available area, no control lies
// over a sibling or past the edge of its parent, and every caption, check
// box, button and column header is as large as its text needs.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenuBar>
#include <QPointer>
#include <QPlainTextEdit>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSizeGrip>
#include <QStackedWidget>
#include <QStyleOptionHeader>
#include <QTabBar>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <cstdio>
#include <string>

#include "console/ui/main_form.h"
#include "reports/ui/report_document.h"
#include "reports/ui/report_preview.h"
#include "support/registered_windows.h"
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

// Every fault of the window shown now, one line each.
QStringList LayoutFaults(const QString& path, QWidget* window) {
  QStringList faults;
  QRect available = window->screen()->availableGeometry();
  if (!available.contains(window->frameGeometry()))
    faults << QString("%1: the window (%2 at %3,%4) is not within the screen's %5")
                  .arg(path, Size(window->frameGeometry().size()))
                  .arg(window->frameGeometry().x()).arg(window->frameGeometry().y()).arg(Size(available.size()));
  std::vector<QWidget*> shown;
  for (QWidget* c : window->findChildren<QWidget*>()) {
    if (c->isWindow() || !c->isVisibleTo(window) || InsideCompound(c, window)) continue;
    // Controls kept out of sight in a holder of no height (they give the
    // window access keys its tool bar shows) are not shown.
    if (c->parentWidget()->size().isEmpty()) continue;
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
    if (auto* tabs = qobject_cast<QTabBar*>(c); tabs && tabs->sizeHint().width() > tabs->width())
      faults << QString("%1: the tabs need %2 px, the bar has %3").arg(where).arg(tabs->sizeHint().width())
                    .arg(tabs->width());
    if (auto* bar = qobject_cast<QToolBar*>(c)) {
      auto* more = bar->findChild<QToolButton*>("qt_toolbar_ext_button");
      if ((more && more->isVisible()) || bar->height() < bar->sizeHint().height())
        faults << QString("%1: the tool bar (%2) does not show all its buttons (%3)").arg(where, Size(bar->size()),
                                                                                        Size(bar->sizeHint()));
    }
    if (auto* view = qobject_cast<QAbstractItemView*>(c)) {
      for (QHeaderView* h : view->findChildren<QHeaderView*>()) CheckHeader(where, h, faults);
    }
  }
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

TEST_F(WindowLayout, EveryWindowFitsTheScreenAndShowsAllItsText) {
  ASSERT_EQ(QApplication::primaryScreen()->geometry().size(), QSize(test::kScreenWidth, test::kScreenHeight));
  QStringList faults = LayoutFaults("Main", form.get());
  QStringList visited;
  test::ForEachRegisteredWindow(*form, [&](const QString& path, QWidget* window) {
    visited << path;
    faults << LayoutFaults(path, window);
    // A report's pages show every cell's text whole (or wrapped).
    if (auto* preview = qobject_cast<ReportPreview*>(window))
      for (const QString& cell : preview->document().CutCells()) faults << path + " > page cell " + cell;
    // Every page of a tab control.
    for (QTabWidget* tabs : window->findChildren<QTabWidget*>()) {
      for (int i = 0; i < tabs->count(); ++i) {
        if (i == tabs->currentIndex() || !tabs->isTabEnabled(i)) continue;
        int was = tabs->currentIndex();
        tabs->setCurrentIndex(i);
        QCoreApplication::processEvents();
        faults << LayoutFaults(path + " [" + tabs->tabText(i) + "]", window);
        tabs->setCurrentIndex(was);
      }
    }
    // Alert Confirmation shows one device after the other, each with the
    // panel of its kind.
    if (window->objectName() == "ZT_GEN_ConfirmAlert") {
      QPointer<QWidget> w(window);
      QPointer<QAbstractButton> skip(window->findChild<QAbstractButton*>("cmdSkip"));
      for (int i = 0; i < 20 && w && w->isVisible() && skip && skip->isEnabled(); ++i) {
        skip->click();
        QCoreApplication::processEvents();
        if (w && w->isVisible()) faults << LayoutFaults(path + " [" + w->windowTitle() + "]", w);
      }
      return;
    }
    // The device editor's panels differ by the kind of device.
    if (auto* type = window->findChild<QComboBox*>("cmbDeviceType"); type && window->objectName() == "ZT_GEN_UserAdd") {
      for (int i = 0; i < type->count(); ++i) {
        type->setCurrentIndex(i);
        QCoreApplication::processEvents();
        faults << LayoutFaults(path + " [" + type->itemText(i) + "]", window);
      }
    }
  });
  std::printf("%s\n", qPrintable(visited.join("\n")));
  EXPECT_TRUE(faults.isEmpty()) << faults.size() << " faults:\n" << qPrintable(faults.join("\n"));
}

}  // namespace
}  // namespace orv
