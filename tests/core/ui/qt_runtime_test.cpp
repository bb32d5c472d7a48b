#include "core/ui/qt_runtime.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "core/globals.h"
#include "core/ui/message_dialog.h"
#include "core/vb.h"
#include "support/held_pass.h"
#include "support/window_manager.h"

namespace orv {
namespace {

using namespace std::chrono_literals;

// The rule of the passes: a pass that waits (kWaits) never starts inside
// another timer's pass, it is held until that pass has ended; the passes
// that yield run inside its waits. Two timers of 20 ms: one whose pass yields
// five times, one whose pass waits 200 ms.
struct PassRule {
  bool yieldingActive = false;
  int yieldingPasses = 0;
  int yieldingDuringWait = 0;
  int waitingPasses = 0;
  int waitingStartedInsideAPass = 0;
  bool waiting = false;
  template <class Rt>
  void Start(Rt& rt, Runtime::TimerId& yielding, Runtime::TimerId& waits) {
    yielding = rt.startTimer(20, [this, &rt] {
      if (yieldingActive) return;  // guarded against its own re-entry, as the system timers are
      yieldingActive = true;
      ++yieldingPasses;
      if (waiting) ++yieldingDuringWait;
      for (int k = 0; k < 5; ++k) rt.pumpEvents();
      yieldingActive = false;
    });
    waits = rt.startTimer(20, [this, &rt] {
      if (yieldingActive) ++waitingStartedInsideAPass;
      ++waitingPasses;
      waiting = true;
      const auto end = rt.steadyNow() + std::chrono::milliseconds(200);
      while (rt.steadyNow() < end) rt.waitEvents(10);
      waiting = false;
    }, TimerPass::kWaits);
  }
};

TEST(QtRuntimeTest, WaitReturnsByItsBoundWithoutTakingAProcessor) {
  QtRuntime rt;
  auto t0 = std::chrono::steady_clock::now();
  std::clock_t c0 = std::clock();
  // Waits of 20 ms for 100 ms. A wait ends early when an event comes (on an
  // X server the display's own events may): they block, they do not spin.
  int waits = 0;
  while (std::chrono::steady_clock::now() - t0 < std::chrono::milliseconds(100)) {
    rt.waitEvents(20);
    ++waits;
  }
  auto spent = std::chrono::steady_clock::now() - t0;
  double cpuMs = 1000.0 * static_cast<double>(std::clock() - c0) / CLOCKS_PER_SEC;
  double wallMs = std::chrono::duration<double, std::milli>(spent).count();
  EXPECT_LT(cpuMs, wallMs / 2) << waits << " waits";
}

TEST(QtRuntimeTest, PostedWorkFromAnotherThreadWakesTheWait) {
  QtRuntime rt;
  bool ran = false;
  std::thread::id ranOn;
  std::thread worker([&] {
    std::this_thread::sleep_for(10ms);
    rt.post([&] {
      ran = true;
      ranOn = std::this_thread::get_id();
    });
  });
  auto deadline = std::chrono::steady_clock::now() + 5s;
  while (!ran && std::chrono::steady_clock::now() < deadline) rt.waitEvents(10000);
  worker.join();
  EXPECT_TRUE(ran);
  EXPECT_EQ(ranOn, std::this_thread::get_id());
}

TEST(QtRuntimeTest, WatchedDescriptorCallsBackUntilRemoved) {
  QtRuntime rt;
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  std::string got;
  Runtime::WatchId id = rt.watchFd(fds[0], kFdReadable, [&](int ready) {
    EXPECT_EQ(ready, kFdReadable);
    char buf[16];
    ssize_t n = ::read(fds[0], buf, sizeof buf);
    if (n > 0) got.append(buf, static_cast<size_t>(n));
    if (got.size() >= 2) rt.unwatchFd(id);
  });
  [[maybe_unused]] ssize_t w = ::write(fds[1], "a", 1);
  auto deadline = std::chrono::steady_clock::now() + 5s;
  while (got.size() < 1 && std::chrono::steady_clock::now() < deadline) rt.waitEvents(1000);
  w = ::write(fds[1], "bc", 2);
  while (got.size() < 2 && std::chrono::steady_clock::now() < deadline) rt.waitEvents(1000);
  EXPECT_EQ(got.substr(0, 2), "ab");
  // Removed: more input is no longer read.
  w = ::write(fds[1], "d", 1);
  rt.waitEvents(30);
  EXPECT_EQ(got.find('d'), std::string::npos);
  ::close(fds[0]);
  ::close(fds[1]);
}

TEST(QtRuntimeTest, TimersFireInsideAWait) {
  QtRuntime rt;
  int fired = 0;
  auto id = rt.startTimer(5, [&] { ++fired; });
  auto deadline = std::chrono::steady_clock::now() + 5s;
  while (fired < 3 && std::chrono::steady_clock::now() < deadline) rt.waitEvents(1000);
  rt.stopTimer(id);
  EXPECT_GE(fired, 3);
  auto a = rt.steadyNow();
  auto b = std::chrono::steady_clock::now();
  EXPECT_LE(a, b);
}

}  // namespace
}  // namespace orv

namespace orv {
namespace {

TEST(QtRuntimeTest, PassThatWaitsStartsOnlyAtTheTopAndTheOthersRunInItsWaits) {
  QtRuntime rt;
  PassRule rule;
  Runtime::TimerId y = 0, w = 0;
  rule.Start(rt, y, w);
  const auto end = std::chrono::steady_clock::now() + 1s;
  while (std::chrono::steady_clock::now() < end) rt.waitEvents(10);
  rt.stopTimer(y);
  rt.stopTimer(w);
  EXPECT_GE(rule.waitingPasses, 2);
  EXPECT_EQ(rule.waitingStartedInsideAPass, 0);
  EXPECT_GE(rule.yieldingDuringWait, 5);
}

}  // namespace
}  // namespace orv

namespace orv {
namespace {

// A waiting pass that falls due inside another is held, the running pass
// sees it (not its own ticks) and ends at its next piece, and the held pass
// runs before the long one starts again.
TEST(QtRuntimeTest, HeldWaitingPassIsSeenAndGoesFirst) {
  QtRuntime rt;
  test::HeldPassRig rig;
  rig.Start(rt, 200, 40, 500);
  const auto end = std::chrono::steady_clock::now() + 2s;
  while (std::chrono::steady_clock::now() < end) rt.waitEvents(10);
  rig.Stop(rt);
  EXPECT_EQ(rig.shortInsideLong, 0);
  EXPECT_EQ(rig.longBeforeHeldRan, 0);
  EXPECT_GE(rig.shortPasses, 2);
  EXPECT_GE(rig.longPassesCut, 1);
  EXPECT_GE(rig.longPassesWhole, 1);
  EXPECT_FALSE(rt.waitingPassHeld());
}

// What a user does runs at the top of the loop, never inside a pass: a real
// click (through the X server) that comes while a timer's pass waits is held
// until the pass has returned, and is then served at once, not at the next
// event that happens to come. Cases: the pass waits, the pass yields.
TEST(QtRuntimeTest, AClickThatComesInsideAPassRunsAtTheTopOnceThePassReturns) {
  if (QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "needs the X server";
  for (const bool waits : {true, false}) {
    SCOPED_TRACE(waits ? "a pass that waits" : "a pass that yields");
    QtRuntime rt;
    QPushButton button("Send");
    button.resize(120, 40);
    button.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&button));
    bool inPass = false;
    int clicks = 0, clicksInsideAPass = 0;
    std::chrono::steady_clock::time_point passEnded{}, clicked{};
    QObject::connect(&button, &QPushButton::clicked, [&] {
      ++clicks;
      if (inPass) ++clicksInsideAPass;
      clicked = std::chrono::steady_clock::now();
    });
    bool done = false;
    Runtime::TimerId t = rt.startTimer(20, [&] {
      if (done) return;
      done = true;
      inPass = true;
      ASSERT_TRUE(test::ClickOnServer(&button, button.rect().center()));
      // 400 ms: the click reaches the program well inside them.
      const auto end = rt.steadyNow() + 400ms;
      while (rt.steadyNow() < end) {
        if (waits) {
          rt.waitEvents(10);
        } else {
          rt.pumpEvents();
          std::this_thread::sleep_for(1ms);
        }
      }
      inPass = false;
      passEnded = std::chrono::steady_clock::now();
    });
    // Nothing else comes meanwhile that would wake the loop (the timer's
    // later ticks post nothing): the held click must be served by the
    // wake-up at the pass's end.
    ASSERT_TRUE(QTest::qWaitFor([&] { return clicks > 0; }, 5000));
    rt.stopTimer(t);
    EXPECT_EQ(clicksInsideAPass, 0);
    EXPECT_EQ(clicks, 1);
    EXPECT_LT(clicked - passEnded, 1s);
  }
}

// A notice that a pass tells (Ok its only answer, with a time-out or
// without) never holds that pass: the pass goes on at once as if Ok were
// pressed, and the notice shows from the top of the loop, with the timer
// ticking at its own pace while it stands.
TEST(QtRuntimeTest, ANoticeThatAPassTellsShowsAtTheTopAndTheTimerGoesOn) {
  for (const bool timed : {false, true}) {
    SCOPED_TRACE(timed ? "with a time-out" : "without");
    QtRuntime rt;
    bool inPass = false;
    int ticks = 0;
    int answer = 0;
    bool told = false;
    Runtime::TimerId t = rt.startTimer(20, [&] {
      ++ticks;
      if (told) return;
      told = true;
      inPass = true;
      MessageRequest request;
      request.prompt = "The alarm module does not answer.";
      request.icon = 48;
      request.timeOutOn = timed;
      request.timeOutMs = 30000;
      answer = rt.showMessage(request);
      inPass = false;
    });
    // The user's hand: it notes the notice as it shows, and answers it once
    // the timer has ticked ten times more (some 200 ms), or after 15 s, so
    // that a notice that holds the timer ends too.
    QPointer<QWidget> notice;
    bool shownInsideThePass = false;
    int ticksAtShow = 0, ticksWhileShown = -1;
    std::chrono::steady_clock::time_point shownAt{};
    QTimer hand;
    hand.setInterval(20);
    QObject::connect(&hand, &QTimer::timeout, [&] {
      QWidget* m = QApplication::activeModalWidget();
      if (!m || ticksWhileShown >= 0) return;
      if (notice != m) {
        notice = m;
        shownInsideThePass = inPass;
        ticksAtShow = ticks;
        shownAt = std::chrono::steady_clock::now();
      }
      if (ticks < ticksAtShow + 10 && std::chrono::steady_clock::now() - shownAt < 15s) return;
      ticksWhileShown = ticks - ticksAtShow;
      QTest::keyClick(m->focusWidget() ? m->focusWidget() : m, Qt::Key_O);
    });
    hand.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return ticksWhileShown >= 0 && !MessageDialogOpen(); }, 25000));
    hand.stop();
    rt.stopTimer(t);
    EXPECT_FALSE(shownInsideThePass);
    EXPECT_EQ(answer, kMsgOk);
    EXPECT_GE(ticksWhileShown, 10);
  }
}

}  // namespace
}  // namespace orv

namespace orv {
namespace {

// Calls back as a message dialog shows.
struct ShowWatch : QObject {
  explicit ShowWatch(std::function<void(QWidget*)> shown) : onShow(std::move(shown)) {}
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() == QEvent::Show && o->isWidgetType() && o->objectName() == "ZT_SYS_Message")
      onShow(static_cast<QWidget*>(o));
    return false;
  }
  std::function<void(QWidget*)> onShow;
};

// The user's hand: a timer of its own, outside the runtime's passes, that
// looks at the message on the screen every 20 ms and presses the button that
// answer gives for its text (none: the message is held for now).
class Hand {
 public:
  explicit Hand(std::function<const char*(const std::string& prompt)> answer) {
    timer_.setInterval(20);
    QObject::connect(&timer_, &QTimer::timeout, [answer = std::move(answer)] {
      QWidget* m = QApplication::activeModalWidget();
      if (!m) return;
      auto* text = m->findChild<QLabel*>("lblMessageText");
      if (!text) return;
      const char* button = answer(text->text().toStdString());
      if (!button) return;
      if (auto* b = m->findChild<QPushButton*>(button)) b->click();
    });
    timer_.start();
  }
  void stop() { timer_.stop(); }

 private:
  QTimer timer_;
};

// On the screen, the rule of the notices told while a message stands: a
// question stands while a timer's pass tells two notices (one as it tells
// one, one for later) and the user's side tells one for later; a third pass
// tells one while the first notice stands; a fourth, once none stands. None
// is lost, none shows inside a pass (each pass yields after telling) or
// inside its teller, and they show one at a time, in the order told, once
// the message before them has closed.
TEST(QtRuntimeTest, NoticesToldWhileAMessageStandsShowAfterItInOrderNeverInAPass) {
  QtRuntime rt;
  const auto notice = [](const std::string& prompt) {
    MessageRequest r;
    r.prompt = prompt;
    r.icon = 48;
    return r;
  };
  bool inPass = false;
  bool firstNoticeShown = false;
  int told = 0;
  std::vector<int> answersInPass;
  std::vector<std::string> shown;
  Runtime::TimerId t = rt.startTimer(20, [&] {
    if (told == 4 || (told == 3 && (shown.size() < 6 || MessageDialogOpen())) ||
        (told == 2 && !firstNoticeShown))
      return;
    inPass = true;
    ++told;
    answersInPass.push_back(rt.showMessage(notice("pass " + std::to_string(told))));
    if (told == 2) rt.showNoticeLater(notice("later 2"));
    rt.pumpEvents();  // the pass yields after telling
    inPass = false;
  });
  // Each message as it shows, and whether a pass was on the stack then.
  ShowWatch watch([&](QWidget* m) {
    if (auto* text = m->findChild<QLabel*>("lblMessageText"))
      shown.push_back(text->text().toStdString() + (inPass ? " (inside a pass)" : ""));
  });
  qApp->installEventFilter(&watch);
  // The user's hand (a timer of its own, outside the runtime's passes): it
  // answers the question once the pass has told two notices and it has told
  // its own, holds the first notice until the third pass has told, and
  // answers the others at once.
  bool toldTop = false;
  Hand hand([&](const std::string& prompt) -> const char* {
    if (prompt == "Go on?") {
      if (told < 2) return nullptr;
      if (!toldTop) {
        toldTop = true;
        rt.showNoticeLater(notice("top"));
        return nullptr;
      }
      return "cmd_Yes";
    }
    if (prompt == "pass 1") {
      firstNoticeShown = true;
      if (told < 3) return nullptr;
    }
    return "cmd_Ok";
  });
  MessageRequest question = notice("Go on?");
  question.buttons = 4;
  EXPECT_EQ(rt.showMessage(question), kMsgYes);
  // Closed, and nothing shown by its teller, nor by code that yields
  // outside a pass (it is still on the stack): the notices show from the
  // loop itself.
  EXPECT_EQ(shown, std::vector<std::string>{"Go on?"});
  for (int k = 0; k < 5; ++k) rt.waitEvents(20);
  rt.pumpEvents();
  EXPECT_EQ(shown, std::vector<std::string>{"Go on?"});
  // The fourth pass tells its notice once they have all closed, with no
  // message standing as it yields: it shows after the pass all the same.
  const std::vector<std::string> expected{"Go on?", "pass 1", "pass 2", "later 2", "top", "pass 3", "pass 4"};
  EXPECT_TRUE(QTest::qWaitFor([&] { return shown.size() >= expected.size() && !MessageDialogOpen(); }, 10000));
  hand.stop();
  rt.stopTimer(t);
  qApp->removeEventFilter(&watch);
  EXPECT_EQ(shown, expected);
  // Each pass went on at once, as if its notice were read.
  EXPECT_EQ(answersInPass, (std::vector<int>{kMsgOk, kMsgOk, kMsgOk, kMsgOk}));
}


// On the screen: a fault met at each pass tells the same notice a thousand
// times while a question stands; once it is answered, the notice shows once,
// saying how many times it was told, and a notice told after it shows next.
TEST(QtRuntimeTest, TheSameNoticeToldAThousandTimesWhileAMessageStandsShowsOnce) {
  QtRuntime rt;
  MessageRequest fault;
  fault.prompt = "Queue file 000154321_PC001.NP5 cannot be written.";
  fault.icon = 16;
  int told = 0;
  // Ten passes of a hundred tellings each, half of them for later.
  Runtime::TimerId t = rt.startTimer(1, [&] {
    for (int k = 0; k < 100 && told < 1000; ++k) {
      ++told;
      if (told % 2 == 0) rt.showMessage(fault);
      else rt.showNoticeLater(fault);
    }
    rt.pumpEvents();
  });
  std::vector<std::string> shown;
  ShowWatch watch([&](QWidget* m) {
    if (auto* text = m->findChild<QLabel*>("lblMessageText")) shown.push_back(text->text().toStdString());
  });
  qApp->installEventFilter(&watch);
  // The user's hand: it answers the question once all are told, and each
  // notice at once.
  Hand hand([&](const std::string& prompt) -> const char* {
    if (prompt != "Go on?") return "cmd_Ok";
    return told < 1000 ? nullptr : "cmd_Yes";
  });
  MessageRequest question;
  question.prompt = "Go on?";
  question.buttons = 4;
  question.icon = 32;
  EXPECT_EQ(rt.showMessage(question), kMsgYes);
  rt.stopTimer(t);
  MessageRequest after;
  after.prompt = "After";
  after.icon = 64;
  rt.showNoticeLater(after);
  // Notices show in the order told: once "After" has shown, every notice
  // told before it has.
  EXPECT_TRUE(QTest::qWaitFor([&] { return !shown.empty() && shown.back() == "After" && !MessageDialogOpen(); }, 20000));
  hand.stop();
  qApp->removeEventFilter(&watch);
  EXPECT_EQ(told, 1000);
  EXPECT_EQ(shown, (std::vector<std::string>{"Go on?", fault.prompt + "\n\n(This notice was told 1000 times while it waited.)",
                                             "After"}));
}

}  // namespace
}  // namespace orv
