// Finding the windows and controls a test drives, shared by the window tests.
#pragma once

#include <gtest/gtest.h>

#include <string_view>

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QList>
#include <QPointer>
#include <QString>
#include <QTest>
#include <QWidget>

namespace orv::test {

// The named child control of w; a missing one fails the test.
template <class T>
T* Child(QWidget* w, const char* name) {
  T* c = w->findChild<T*>(name);
  EXPECT_NE(c, nullptr) << name;
  return c;
}

// The visible window of type T: a top-level one first, then any widget (a
// window opened with a parent), or nullptr.
template <class T>
T* Open() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* d = qobject_cast<T*>(w); d && d->isVisible()) return d;
  for (QWidget* w : QApplication::allWidgets())
    if (auto* d = qobject_cast<T*>(w); d && d->isVisible()) return d;
  return nullptr;
}

// Waits until w's window is the active one itself. (Qt counts a dialog as
// active while its owner is: on an X server the dialog's own activation
// comes a moment later, and the keys go to the owner until then.)
inline bool WaitActive(QWidget* w, int timeoutMs = 5000) {
  QWidget* window = w->window();
  return QTest::qWaitFor([window] { return QApplication::activeWindow() == window; }, timeoutMs);
}

// Takes in the window system's answers to what was asked of it so far (on
// an X server a window's place and size come back a moment after a show or
// a resize), then the events they and the posted work bring.
inline void SettleWithServer() {
  for (int round = 0; round < 2; ++round) {
    QGuiApplication::sync();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
  }
}

// Deletes every top-level window of type T, open or not (such as the help
// window, which outlives a test). A window's own top-level widgets (a tool
// bar's menu) go with it, so the list is taken before anything is deleted.
template <class T>
void DeleteWindows() {
  QList<QPointer<QWidget>> windows;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (qobject_cast<T*>(w)) windows << w;
  for (const QPointer<QWidget>& w : windows) delete w.data();
}

// Deletes what deleteLater() left, so that a closed window is gone.
inline void FlushDeletes() {
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QCoreApplication::processEvents();
}

// Types text into w key by key, each key carrying its character, as a
// keyboard with every character would (QTest's own typing knows Latin-1 only).
inline void TypeText(QWidget* w, const QString& text) {
  for (QChar c : text) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
    QApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
    QApplication::sendEvent(w, &release);
  }
}

// Typed text outside Latin-1 that Windows-1252 holds, and the bytes the
// record and queue files keep of it.
inline const QString kTyped1252Text = QString::fromUtf8("\u20AC \u2018quoted\u2019 \u2013 dash");
inline constexpr std::string_view kTyped1252Bytes = "\x80 \x91quoted\x92 \x96 dash";

}  // namespace orv::test
