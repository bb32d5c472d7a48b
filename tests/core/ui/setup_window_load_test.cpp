// The window frame's rule for a window whose records are read as it opens:
// the first refused read ends the loading, one message tells it, and the
// window is not shown (its owner never held) so that nothing can be saved
// from the blanks it was left with.
#include <QPointer>
#include <QTest>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/message.h"
#include "core/sim_runtime.h"
#include "core/ui/form_helpers.h"
#include "core/ui/setup_widgets.h"
#include "support/test_support.h"

namespace orv {
namespace {

// One read of a window's loading: what it tells (each a message), and
// whether it read.
struct Read {
  std::vector<std::string> tells;
  bool reads = true;
};

class LoadingWindow : public SetupWindow {
 public:
  LoadingWindow(QWidget* owner, const std::vector<Read>& reads, int& made)
      : SetupWindow(owner, "LoadingWindow", 1) {
    for (const Read& r : reads)
      ReadOnLoad([&] {
        ++made;
        for (const std::string& m : r.tells) ShowMessage(m, 0, 0, kIconCritical);
        return r.reads;
      });
  }
};

class SetupWindowLoadTest : public test::RuntimeTest {
 protected:
  void SetUp() override {
    RuntimeTest::SetUp();
    owner = std::make_unique<QWidget>();
    owner->show();
  }
  void TearDown() override {
    owner.reset();
    RuntimeTest::TearDown();
  }
  std::unique_ptr<QWidget> owner;
};

TEST_F(SetupWindowLoadTest, AWindowWhoseReadWasRefusedTellsItOnceAndIsNotShown) {
  const std::string refused = "The folder /mnt/master does not answer";
  struct Case {
    const char* what;
    std::vector<Read> reads;
    int made;  // reads made
    size_t told;
    bool shown;
  };
  const Case cases[] = {
      {"every read made", {{}, {}, {}}, 3, 0, true},
      {"the first refused: nothing more is read", {{{refused}, false}, {{refused}, false}, {}}, 1, 1, false},
      {"a later one refused", {{}, {{refused}, false}, {}}, 2, 1, false},
      {"one read meets the refusal in each of its lists", {{{refused, refused, refused}, false}}, 1, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sim.messages.clear();
    int made = 0, closed = 0;
    QPointer<LoadingWindow> w = new LoadingWindow(owner.get(), c.reads, made);
    OpenOwnedWindow(w, owner.get(), [&] { ++closed; });
    EXPECT_EQ(made, c.made);
    EXPECT_EQ(sim.messages.size(), c.told);
    EXPECT_EQ(!w.isNull() && w->isVisible(), c.shown);
    EXPECT_EQ(owner->isEnabled(), !c.shown) << "the owner is held only under a shown window";
    EXPECT_EQ(closed, c.shown ? 0 : 1);
    if (w) w->close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return owner->isEnabled(); }, 5000));
  }
}

}  // namespace
}  // namespace orv
