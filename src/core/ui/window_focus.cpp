#include "core/ui/window_focus.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QRect>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <utility>
#include <vector>

#include "core/ui/form_helpers.h"
#include "core/ui/message_dialog.h"

namespace orv {

namespace {

// A message stands over a working window and is never one itself (a wait
// window is: a message raised while it shows stands over it).
bool IsMessage(const QWidget* w) { return qobject_cast<const ZT_SYS_Message*>(w) != nullptr; }

// Windows that take the keyboard when shown: not pop-ups, tooltips and the
// like, nor a window shown without activation, nor one that the window
// manager never sees (the notification-area icon, which the tray holds).
bool TakesKeyboard(const QWidget* w) {
  const Qt::WindowType type = w->windowType();
  if (type == Qt::Popup || type == Qt::ToolTip || type == Qt::Desktop || type == Qt::SplashScreen ||
      type == Qt::SubWindow)
    return false;
  return !w->testAttribute(Qt::WA_ShowWithoutActivating) &&
         !(w->windowFlags() & (Qt::WindowDoesNotAcceptFocus | Qt::BypassWindowManagerHint));
}

// Watches every window from the start of the application: the windows the
// user worked in, the latest last, and the window each shown window was
// opened over. (An X server without a window manager activates no window of
// its own accord: a window shown would leave the keyboard where it was, and a
// window closed would leave it nowhere.)
//
// A window held disabled under a window it opened (HoldWindowUnder) behaves
// as a desktop's modal owner does: a click on it, or its activation (the
// window manager gives it the keyboard on a click, or as it restores it),
// hands the keyboard to the open window; its keys reach nothing and its close
// requests (the title bar's close button) close nothing, and hand the
// keyboard on as well. What the user typed in the open window stays.
class WindowWatch : public QObject {
 public:
  using QObject::QObject;

  // The windows shown now, in the reverse of their first showing.
  QList<QWidget*> OpenLatestFirst() const {
    QList<QWidget*> open;
    for (auto it = openedOver_.rbegin(); it != openedOver_.rend(); ++it)
      if (it->first && it->first->isVisible()) open << it->first.data();
    return open;
  }

  QWidget* Latest(const QWidget* besides = nullptr) const {
    for (auto it = working_.rbegin(); it != working_.rend(); ++it)
      if (*it && *it != besides && (*it)->isVisible() && !(*it)->isMinimized()) return *it;
    return nullptr;
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    const QEvent::Type type = event->type();
    switch (type) {
      case QEvent::KeyPress:
      case QEvent::KeyRelease:
      case QEvent::ShortcutOverride:
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonDblClick:
      case QEvent::Close:
      case QEvent::WindowActivate:
      case QEvent::Show:
      case QEvent::Hide:
        break;
      default:
        return false;
    }
    auto* w = qobject_cast<QWidget*>(watched);
    if (!w) return false;
    if (type == QEvent::Show || type == QEvent::Hide) {
      if (!w->isWindow() || event->spontaneous()) return false;
      if (type == QEvent::Show) Shown(w);
      else if (TakesKeyboard(w)) Hidden(w);
      return false;
    }
    if (QWidget* open = HeldAt(w) ? WindowOpenOver(w->window()) : nullptr) return HeldWindowEvent(w, event, open);
    if (type == QEvent::KeyPress || type == QEvent::MouseButtonPress) Worked(w->window());
    return false;
  }

 public:
  // A key or mouse press, or a window shown: the user works there now. (An
  // activation is not counted: the X server gives the keyboard back to a
  // window when a pop-up menu of another one closes.)
  void Worked(QWidget* window) {
    while (window && (window->windowType() == Qt::Popup || window->windowType() == Qt::ToolTip))
      window = window->parentWidget() ? window->parentWidget()->window() : nullptr;
    if (!window || IsMessage(window)) return;
    std::erase_if(working_, [window](const QPointer<QWidget>& p) { return !p || p == window; });
    working_.emplace_back(window);
  }

 private:
  void Shown(QWidget* w) {
    if (!TakesKeyboard(w)) {
      Worked(w);
      return;
    }
    ++shownCount_;
    lastShown_ = w;
    // Opened over the window the user worked in; shown again (its modality
    // changed, say), it keeps the window it was first opened over.
    std::erase_if(openedOver_, [](const auto& p) { return !p.first; });
    auto it = std::find_if(openedOver_.begin(), openedOver_.end(), [w](const auto& p) { return p.first == w; });
    if (it == openedOver_.end()) {
      QWidget* over = QApplication::activeModalWidget();
      if (!over || over == w) over = Latest(w);
      if (!over || over == w) over = QApplication::activeWindow() != w ? QApplication::activeWindow() : nullptr;
      openedOver_.emplace_back(w, over);
    }
    if (!IsMessage(w)) Worked(w);
    // Once the show has been handled (the window has its place on the
    // server); a window hidden meanwhile takes nothing.
    QPointer<QWidget> shown(w);
    QTimer::singleShot(0, this, [shown] {
      if (shown && shown->isVisible() && QApplication::activeWindow() != shown) shown->activateWindow();
    });
  }

  void Hidden(QWidget* w) {
    QWidget* active = QApplication::activeWindow();
    QWidget* over = nullptr;
    for (const auto& [window, openedOver] : openedOver_)
      if (window == w) over = openedOver;
    if (active && active != w) return;
    // The window it was opened over, or (that one closed too) the window that
    // one was opened over, and so on; else the window the user worked in. A
    // window the user minimised stays so: activated, the window manager
    // would restore it.
    QPointer<QWidget> closed(w);
    QTimer::singleShot(0, this, [this, closed, over = QPointer<QWidget>(over), shownBefore = shownCount_] {
      if (closed && closed->isVisible()) return;
      // A window shown since (a report's preview as its window closes) takes
      // the keyboard itself: handing it back here too would race with it
      // and could leave the new window behind.
      if (shownCount_ != shownBefore && lastShown_ && lastShown_->isVisible()) return;
      QWidget* to = over;
      for (int hops = 0; to && !to->isVisible() && hops < 32; ++hops) to = OpenedOver(to);
      if (!to || !to->isVisible() || to->isMinimized()) to = Latest(closed);
      if (!to || QApplication::activeWindow() == to) return;
      // A modal window still open keeps the keyboard.
      if (QWidget* modal = QApplication::activeModalWidget(); modal && modal != to && !modal->isAncestorOf(to))
        to = modal;
      to->activateWindow();
    });
  }

  // An event of a window held under the window open over it (or of one of
  // its controls): true when it is taken.
  bool HeldWindowEvent(QWidget* w, QEvent* event, QWidget* open) {
    switch (event->type()) {
      case QEvent::WindowActivate:
        if (w->isWindow()) HandKeyboardTo(open);
        return false;
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonDblClick:
        // The user works in the open window.
        Worked(open);
        HandKeyboardTo(open);
        return false;
      case QEvent::Close:
        // The window system's close request; the program's own closing
        // (its exit, a window closing its owner) is no spontaneous event.
        if (!w->isWindow() || !event->spontaneous()) return false;
        event->ignore();
        HandKeyboardTo(open);
        return true;
      case QEvent::ShortcutOverride:
        // No shortcut of the held window runs.
        event->accept();
        return true;
      case QEvent::KeyPress:
        HandKeyboardTo(open);
        return true;
      case QEvent::KeyRelease:
        return true;
      default:
        return false;
    }
  }

  // Once the event has been handled: the window manager may still be giving
  // the held window the keyboard. A modal window open meanwhile keeps it (Qt
  // hands a click on a window it blocks to the modal window itself).
  void HandKeyboardTo(QWidget* open) {
    if (handing_) return;
    handing_ = true;
    QTimer::singleShot(0, this, [this, open = QPointer<QWidget>(open)] {
      handing_ = false;
      // A menu open meanwhile (the held window's File menu, which stays in
      // reach) keeps the keyboard while it stands.
      if (!open || !open->isVisible() || QApplication::activeModalWidget() || QApplication::activePopupWidget())
        return;
      if (open->isMinimized()) open->showNormal();
      open->raise();
      open->activateWindow();
    });
  }

  QWidget* OpenedOver(const QWidget* w) const {
    for (const auto& [window, openedOver] : openedOver_)
      if (window == w) return openedOver;
    return nullptr;
  }

  std::vector<QPointer<QWidget>> working_;
  std::vector<std::pair<QPointer<QWidget>, QPointer<QWidget>>> openedOver_;
  // Windows shown that take the keyboard, and the latest of them.
  unsigned shownCount_ = 0;
  QPointer<QWidget> lastShown_;
  bool handing_ = false;
};

WindowWatch* gWindowWatch = nullptr;

// Watches from the start of the application, before the first window shows.
void WatchWindows() {
  gWindowWatch = new WindowWatch(qApp);
  qApp->installEventFilter(gWindowWatch);
}
Q_COREAPP_STARTUP_FUNCTION(WatchWindows)

}  // namespace

QWidget* WorkingWindow() {
  if (QWidget* w = QApplication::activeModalWidget()) return w;
  if (QWidget* w = gWindowWatch ? gWindowWatch->Latest() : nullptr) return w;
  if (QWidget* w = QApplication::activeWindow()) return w;
  if (QWidget* f = QApplication::focusWidget()) return f->window();
  if (QWindow* handle = QGuiApplication::focusWindow())
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->windowHandle() == handle && w->isVisible()) return w;
  return nullptr;
}

void NoteWorkingWindow(QWidget* window) {
  if (gWindowWatch && window) gWindowWatch->Worked(window->window());
}

QList<QWidget*> WindowsOpenLatestFirst() { return gWindowWatch ? gWindowWatch->OpenLatestFirst() : QList<QWidget*>(); }

namespace {

// Keeps a message centred over the window it belongs to while that window
// still moves on its own: on X the window manager frames and places a window
// a moment after it is shown, so a message raised at once (the start notice
// over the main window just shown) would be centred over where the program
// took that window to be before the manager placed it. The message is
// centred again when its own frame is first shown (its frame size known) and
// whenever its window moves or changes size, for as long as the message
// stands where it was put: once the user has moved it, it stays.
class StandOver : public QObject {
 public:
  StandOver(QWidget* message, QWidget* over) : QObject(message), message_(message), over_(over) {
    setObjectName(kName);
    over->installEventFilter(this);
    message->winId();
    if (QWindow* handle = message->windowHandle()) {
      handle_ = handle;
      handle->installEventFilter(this);
    }
  }
  static constexpr const char* kName = "orvStandOver";

  void Place() {
    if (!over_ || !over_->isVisible()) return;
    // The frames centred on each other (once the manager has framed the
    // message, by its own frame), then within the screen's available area.
    // The window's frame is taken from the margins the manager reports: the
    // widget's copy of it is taken only at a move or resize, and a window
    // framed where the program asked it to be may still have none.
    QRect at(QPoint(0, 0), message_->size().grownBy(WindowFrame(message_)));
    at.moveCenter(over_->geometry().marginsAdded(WindowFrame(over_)).center());
    MoveWindowFrame(message_, at.topLeft());
    KeepOnScreen(message_);
    placedFramed_ = Framed();
    placed_ = message_->frameGeometry().topLeft();
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == handle_ && event->type() == QEvent::Expose && !exposed_ && handle_->isExposed()) {
      exposed_ = true;
      Place();
    } else if (watched == over_ && (event->type() == QEvent::Move || event->type() == QEvent::Resize) &&
               !MovedByUser()) {
      Place();
    }
    return false;
  }

 private:
  bool Framed() const {
    return message_->isVisible() && message_->frameGeometry() != message_->geometry();
  }
  // A message the program put framed where it is not now was moved by the
  // user (a message not framed yet cannot have been).
  bool MovedByUser() const {
    return exposed_ && placedFramed_ && Framed() && message_->frameGeometry().topLeft() != placed_;
  }

  QWidget* message_;
  QPointer<QWidget> over_;
  QPointer<QWindow> handle_;
  bool exposed_ = false;
  bool placedFramed_ = false;
  QPoint placed_;
};

}  // namespace

void PlaceOverWorkingWindow(QWidget* window) {
  QWidget* over = WorkingWindow();
  if (!over || over == window || !over->isVisible()) return;
  // Placed anew: it follows the window it stands over now.
  delete window->findChild<QObject*>(StandOver::kName, Qt::FindDirectChildrenOnly);
  auto* stand = new StandOver(window, over);
  stand->Place();
  if (QWindow* handle = window->windowHandle()) handle->setTransientParent(over->window()->windowHandle());
}

}  // namespace orv
