// The device editor (Add and Edit), the device database programmer and Alert
// Confirmation on a small laptop's screen: for every device type the window
// lies within 1366x720 (room for a title bar and a panel), shows no scroll
// bar, keeps one size, holds its content within its width, and shows its
// tool bar and command buttons.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolBar>
#include <cstdio>

#include "support/registered_windows.h"
#include "windows/screen.h"

namespace orv {
namespace {

constexpr int kTallest = 720;

QString SizeText(const QSize& s) { return QString("%1x%2").arg(s.width()).arg(s.height()); }

// The faults of the window as it stands now.
QStringList FitFaults(const QString& path, QWidget* window) {
  QStringList faults;
  const QRect frame = window->frameGeometry();
  if (!window->screen()->availableGeometry().contains(frame) || frame.height() > kTallest)
    faults << QString("%1: %2 at %3,%4 is not within %5x%6").arg(path, SizeText(frame.size())).arg(frame.x())
                  .arg(frame.y()).arg(test::kScreenWidth).arg(kTallest);
  for (QScrollArea* area : window->findChildren<QScrollArea*>()) {
    if (area->window() != window || !area->isVisible() || qobject_cast<QAbstractScrollArea*>(area->parentWidget()))
      continue;
    if (area->verticalScrollBar()->isVisible() || area->horizontalScrollBar()->isVisible())
      faults << QString("%1: %2 shows a scroll bar").arg(path, area->objectName());
  }
  // Every shown control lies within the window's width.
  for (QWidget* c : window->findChildren<QWidget*>()) {
    if (c->window() != window || !c->isVisible() || c->width() == 0) continue;
    const QRect at(c->mapTo(window, QPoint(0, 0)), c->size());
    if (at.right() >= window->width() + 1 && !qobject_cast<QScrollArea*>(c->parentWidget()->parentWidget()))
      faults << QString("%1: %2 reaches %3 px, past the window's width %4").arg(path, c->objectName())
                    .arg(at.right() + 1).arg(window->width());
  }
  // The tool bar and the command buttons are in sight, in no scroll area.
  QList<QWidget*> commands;
  for (QToolBar* bar : window->findChildren<QToolBar*>()) commands << bar;
  for (QPushButton* b : window->findChildren<QPushButton*>())
    if (b->objectName() == "cmdSave" || b->objectName() == "cmdCancel" || b->objectName() == "cmdClose" ||
        b->objectName() == "cmdProgram" || b->objectName() == "cmdHelp")
      commands << b;
  for (QWidget* c : commands) {
    if (c->isHidden()) continue;
    const QRect at(c->mapTo(window, QPoint(0, 0)), c->size());
    bool scrolled = false;
    for (QWidget* p = c->parentWidget(); p && p != window; p = p->parentWidget())
      scrolled = scrolled || qobject_cast<QScrollArea*>(p);
    if (!c->isVisible() || !window->rect().contains(at) || scrolled)
      faults << QString("%1: %2 is not in sight").arg(path, c->objectName());
  }
  return faults;
}

using DeviceWindowsFit = test::ProgramWindowsTest;

TEST_F(DeviceWindowsFit, EveryDeviceTypeFitsUnscrolledAtOneSize) {
  ASSERT_EQ(QApplication::primaryScreen()->geometry().size(), QSize(test::kScreenWidth, test::kScreenHeight));
  QStringList faults;
  int walked = 0;
  test::ForEachRegisteredWindow(*form, [&](const QString& path, QWidget* window) {
    const QString name = window->objectName();
    if (name != "ZT_GEN_UserAdd" && name != "ZT_GEN_DBProgrammer" && name != "ZT_GEN_ConfirmAlert") return;
    ++walked;
    QSize first;
    auto look = [&](const QString& where) {
      QCoreApplication::processEvents();
      std::printf("%s: %s\n", qPrintable(where), qPrintable(SizeText(window->frameGeometry().size())));
      faults << FitFaults(where, window);
      if (!first.isValid()) first = window->size();
      else if (window->size() != first)
        faults << QString("%1: %2, opened at %3").arg(where, SizeText(window->size()), SizeText(first));
    };
    look(path);
    if (name == "ZT_GEN_ConfirmAlert") {
      // One device after the other, each with the panel of its kind.
      QPointer<QWidget> w(window);
      QPointer<QAbstractButton> skip(window->findChild<QAbstractButton*>("cmdSkip"));
      for (int i = 0; i < 20 && w && w->isVisible() && skip && skip->isEnabled(); ++i) {
        skip->click();
        QCoreApplication::processEvents();
        if (w && w->isVisible()) look(path + " [" + w->windowTitle() + "]");
      }
      return;
    }
    auto* type = window->findChild<QComboBox*>("cmbDeviceType");
    ASSERT_NE(type, nullptr);
    for (int i = 0; i < type->count(); ++i) {
      type->setCurrentIndex(i);
      look(path + " [" + type->itemText(i) + "]");
    }
  });
  EXPECT_EQ(walked, 4) << "Add, Edit, the programmer and Alert Confirmation";
  EXPECT_TRUE(faults.isEmpty()) << faults.size() << " faults:\n" << qPrintable(faults.join("\n"));
}

}  // namespace
}  // namespace orv
