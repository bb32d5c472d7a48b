// A hot-standby pair whose partner's folder is a share that hangs: every look
// at it and every piece of folder work on it waits until the share answers
// again (a test double of the look that never returns within its bound). The
// server goes on with its own folder: the master sends its own pages, a
// standby keeps its own, the window's thread serves events while it waits
// for the share (the message loop runs every 10 ms of such a wait after its
// first 20, within a tick of the queue timer), and the folder's silence is
// told once, as is its answer.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "console/console_fixture.h"
#include "core/folder_probe.h"
#include "core/server_state.h"
#include "core/settings.h"
#include "core/windows1252.h"
#include "core/sim_runtime.h"
#include "core/timers.h"
#include "core/vb.h"
#include "monitor/failure_rows.h"
#include "queue/distributor.h"
#include "queue/page_owner.h"
#include "queue/page_reports.h"
#include "queue/queue_sweep.h"
#include "queue/standby_markers.h"
#include "records/device_table.h"
#include "setup/configuration.h"
#include "support/busy_machine.h"
#include "support/device_records.h"

namespace orv {
namespace {

using namespace std::chrono_literals;

// The simulated runtime that also measures, in real time, the longest
// stretch in which the window's thread served no event (no pump, no wait)
// while a measure runs.
class GapRuntime : public SimRuntime {
 public:
  void pumpEvents() override {
    Served();
    SimRuntime::pumpEvents();
  }
  void waitEvents(int maxMs) override {
    Served();
    SimRuntime::waitEvents(maxMs);
  }
  void Begin() {
    measuring_ = true;
    last_ = std::chrono::steady_clock::now();
  }
  void End() {
    Served();
    measuring_ = false;
  }
  std::chrono::steady_clock::duration longest() const { return longest_; }

 private:
  void Served() {
    const auto now = std::chrono::steady_clock::now();
    if (measuring_) longest_ = std::max(longest_, now - last_);
    last_ = now;
  }
  bool measuring_ = false;
  std::chrono::steady_clock::time_point last_{};
  std::chrono::steady_clock::duration longest_{};
};

// A share that hangs: every look and every piece of folder work on a folder
// below root waits until Answer (or, so that a server that waits for it
// without bound cannot hold the test for ever, until a minute has passed,
// which the test then sees). The first passFirst calls still answer. As a
// call begins to wait it posts an event to the window's thread, which notes
// whether that thread served it while its caller still waited for the share
// (the folder not yet told silent).
class HungShare {
 public:
  explicit HungShare(const std::string& root, int passFirst = 0) : state_(std::make_shared<State>()) {
    state_->root = root;
    state_->passFirst = passFirst;
    FolderCallHook() = [state = state_](const std::string& folder) {
      if (folder.rfind(state->root, 0) != 0) return;
      {
        std::lock_guard<std::mutex> lock(state->m);
        if (state->passFirst > 0) {
          --state->passFirst;
          return;
        }
      }
      runtime().post([state] {
        if (!state->told) ++state->servedWhileWaiting;
      });
      std::unique_lock<std::mutex> lock(state->m);
      ++state->held;
      if (!state->cv.wait_for(lock, 60s, [&] { return !state->hung; })) state->outwaited = true;
      --state->held;
    };
    // The silence as told (the error log and the status line): a call's
    // caller no longer waits for it once it is told.
    kept_ = FolderAnswerHook();
    FolderAnswerHook() = [state = state_, kept = kept_](const std::string& text, bool error) {
      if (error) state->told = true;
      if (kept) kept(text, error);
    };
  }
  ~HungShare() {
    Answer();
    FolderAnswerHook() = kept_;
  }
  void Answer() {
    std::lock_guard<std::mutex> lock(state_->m);
    state_->hung = false;
    state_->cv.notify_all();
  }
  // Calls into the share held now.
  int held() const {
    std::lock_guard<std::mutex> lock(state_->m);
    return state_->held;
  }
  // A call was held for the whole minute: something waited for the share
  // without bound.
  bool outwaited() const {
    std::lock_guard<std::mutex> lock(state_->m);
    return state_->outwaited;
  }
  // The events of calls into the share that the window's thread served
  // while the call's caller still waited for it.
  int servedWhileWaiting() const { return state_->servedWhileWaiting; }

 private:
  struct State {
    std::mutex m;
    std::condition_variable cv;
    std::string root;
    bool hung = true;
    int passFirst = 0;
    int held = 0;
    bool outwaited = false;
    int servedWhileWaiting = 0;  // read and written on the window's thread
    bool told = false;           // the silence was told (on the window's thread)
  };
  std::shared_ptr<State> state_;
  std::function<void(const std::string& text, bool error)> kept_;
};

class HungShareTest : public test::ConsoleTest {
 protected:
  void SetUp() override {
    ConsoleTest::SetUp();
    setRuntime(&gap);
    gap.setNow(sim.now());
    gLastMessageTime = gap.now();
    gHasHotStandbyPort = true;
    gSystemSettings.UseRemoteFolder = true;
    // The bound of every look and every piece of folder work.
    FolderLookLimit() = kBound;
    lc.folderLookLimit = kBound;
    StartTickTimer(50);
  }
  void TearDown() override {
    StopTickTimer();
    // The folder work is stopped before the share lets its calls return, so
    // that nothing of it is posted to a runtime that is going.
    ResetServerState();
    share.reset();
    setRuntime(&sim);
    ConsoleTest::TearDown();
  }
  // This server a standby of the master whose folder is the share: the
  // master's Mode.txt there says it is the active master, this server's own
  // folder's says it is not.
  void BeStandbyOfTheShare() {
    gIsMasterServer = false;
    gMasterConfigured = false;
    WriteModeFile(data.path(), kModeActiveMaster);
    WriteModeFile(partner.path(), kModeNotActive);
  }
  // The queue timer's passes for span of simulated time, a tick of 50 ms
  // each, and the supervision's tick at the end.
  void RunFor(std::chrono::milliseconds span) {
    for (auto t = 0ms; t < span; t += 50ms) {
      gap.advance(50ms);
      lc.CheckTXTick();
    }
    lc.SystemStatusTick();
  }
  // Serves the message loop until the log holds text, at most ten seconds
  // of real time.
  bool WaitForLog(const std::string& text) {
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (log().find(text) == std::string::npos) {
      if (std::chrono::steady_clock::now() > end) return false;
      gap.waitEvents(10);
    }
    return true;
  }
  std::vector<std::string> Texts(const std::string& folder) const {
    std::vector<std::string> out;
    for (const std::string& name : files::ListFiles(folder)) out.push_back(test::ReadText(folder + "/" + name));
    std::sort(out.begin(), out.end());
    return out;
  }
  void PutPage(const std::string& data, int n, const std::string& text) {
    test::WriteText(data + "/MsgQueue/0001" + vb::ZeroPad(n, 5) + "_PC001.NP5", text + "^_-_^\r\n");
  }
  // The texts of pages "P<first>" to "P<last>" as Texts lists them.
  static std::vector<std::string> PagesSent(int first, int last) {
    std::vector<std::string> out;
    for (int n = first; n <= last; ++n) out.push_back("P" + std::to_string(n) + "\r\n");
    std::sort(out.begin(), out.end());
    return out;
  }
  bool StatusTold(const std::string& text, bool error) const {
    return std::any_of(status.begin(), status.end(), [&](const auto& s) {
      return s.first.find(text) != std::string::npos && s.second == error;
    });
  }

  // The share answers again. From here on every call into the folder is one
  // of the disk itself, which a busy machine may hold longer than the short
  // bound that the share's hang is measured with: the folder is waited for
  // as long as the share is (a minute), so that a slow disk is never told as
  // a folder that does not answer (with a second alert, a second silence),
  // and only a call that hangs would be.
  void ShareAnswers() {
    share->Answer();
    FolderLookLimit() = kAnsweredBound;
    lc.folderLookLimit = kAnsweredBound;
  }

  static constexpr std::chrono::milliseconds kBound{1000};
  static constexpr std::chrono::milliseconds kAnsweredBound{60000};
  GapRuntime gap;
  std::unique_ptr<HungShare> share;
};

// The master's secondary folder hangs (with "Queue Messages on Secondary
// Server", so that every page would be mirrored there): the supervision's
// look and the mirrors' pass wait for it within their bound and no longer,
// the master sends the twelve pages of its own inbox, each once, and none
// waits for its mirror (which would cost a bound a page, twelve in all).
// The log and the status line say once that the folder does not answer, and
// once that it answers again; after that no page goes out again.
TEST_F(HungShareTest, AMasterSendsItsOwnPagesWhileItsSecondaryFolderHangs) {
  gIsMasterServer = true;
  gMasterConfigured = true;
  WriteModeFile(data.path(), kModeActiveMaster);
  WriteModeFile(partner.path(), kModeNotActive);
  Store(test::ActiveDevice(1, "W", "4"));  // an alphanumeric pager on the wide-area carrier
  constexpr int kOwn = 12;
  for (int n = 1; n <= kOwn; ++n) PutPage(data.path(), n, "P" + std::to_string(n));
  share = std::make_unique<HungShare>(partner.path());

  const std::string widearea = data.file("MsgQueue/Widearea");
  const auto began = std::chrono::steady_clock::now();
  gap.Begin();
  lc.SystemStatusTick();
  for (int tick = 0; tick < 400 && Texts(widearea).size() < kOwn; ++tick) {
    gap.advance(50ms);
    lc.CheckTXTick();
  }
  // The share holds the pages up for the bound of the supervision's look and
  // of the first piece of work given to it, never for each page.
  const auto took = std::chrono::steady_clock::now() - began;
  RunFor(5s);
  gap.End();
  // The window's thread served events while it waited for the share: the
  // message loop ran at least once a tick (every 10 ms after the first 20).
  EXPECT_GT(share->servedWhileWaiting(), 0);
  EXPECT_LT(took, 2 * kBound + test::kBusyMachineSlack)
      << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
  std::printf("own pages sent %lld ms after the share hung (bound %lld ms); longest stretch without events %lld ms\n",
              static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()),
              static_cast<long long>(kBound.count()),
              static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(gap.longest()).count()));
  EXPECT_GT(share->held(), 0) << "the share still hangs";
  EXPECT_EQ(Texts(widearea), PagesSent(1, kOwn));
  EXPECT_TRUE(Inbox(data.path()).empty());
  const std::string silent = "The folder " + partner.path() + " does not answer";
  EXPECT_EQ(test::Occurrences(log(), silent), 1u) << log();
  EXPECT_TRUE(StatusTold(silent, true));
  // The supervision names the partner's path that it could not look at.
  EXPECT_EQ(StatusCodes(), std::vector<std::string>{"002"});
  // The share costs its bound once: later pages and the supervision's later
  // ticks neither look at the folder that does not answer nor wait for it.
  // Their bound is a minute from here, so that a single look at the silent
  // folder would cost that minute.
  FolderLookLimit() = kAnsweredBound;
  lc.folderLookLimit = kAnsweredBound;
  for (int n = kOwn + 1; n <= kOwn + 3; ++n) PutPage(data.path(), n, "P" + std::to_string(n));
  const auto later = std::chrono::steady_clock::now();
  RunFor(35s);
  RunFor(30s);
  const auto tookLater = std::chrono::steady_clock::now() - later;
  // Its 65 simulated seconds of ticks take about a second under the
  // sanitizers.
  EXPECT_LT(tookLater, test::kBusyMachineSlack)
      << std::chrono::duration_cast<std::chrono::milliseconds>(tookLater).count() << " ms";
  EXPECT_EQ(Texts(widearea).size(), static_cast<size_t>(kOwn + 3));

  ShareAnswers();
  const std::string answers = "The folder " + partner.path() + " answers again";
  ASSERT_TRUE(WaitForLog(answers)) << log();
  EXPECT_TRUE(StatusTold(answers, false));
  RunFor(3s);
  RunFor(30s);
  EXPECT_EQ(Texts(widearea), PagesSent(1, kOwn + 3)) << "no page goes out again";
  EXPECT_EQ(test::Occurrences(log(), silent), 1u) << log();
  EXPECT_EQ(test::Occurrences(log(), answers), 1u) << log();
  EXPECT_TRUE(Inbox(partner.path()).empty()) << "no page in the partner's inbox";
  EXPECT_FALSE(share->outwaited());
}

// A standby whose data folder (the master's, a share) hangs while the master
// is heard on the link: the pages of its own inbox would go to the master,
// but they stay where they are while the folder does not answer, none is
// lost, and the window's thread is never held longer than a tick. Once the
// folder answers they go to the master's inbox, each once.
TEST_F(HungShareTest, AStandbyKeepsItsPagesWhileTheMastersFolderHangs) {
  BeStandbyOfTheShare();
  lc.MasterHeard();
  for (int n = 1; n <= 2; ++n) PutPage(partner.path(), n, "own " + std::to_string(n));
  share = std::make_unique<HungShare>(data.path());

  gap.Begin();
  RunFor(5s);
  lc.MasterHeard();
  RunFor(5s);
  gap.End();
  EXPECT_GT(share->servedWhileWaiting(), 0);
  std::printf("longest stretch without events %lld ms\n",
              static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(gap.longest()).count()));
  EXPECT_GT(share->held(), 0) << "the share still hangs";
  EXPECT_FALSE(gIsMasterServer);
  EXPECT_EQ(Inbox(partner.path()), (std::vector<std::string>{"000100001_PC001.NP5", "000100002_PC001.NP5"}));
  const std::string silent = "The folder " + data.path() + " does not answer";
  EXPECT_EQ(test::Occurrences(log(), silent), 1u) << log();

  ShareAnswers();
  ASSERT_TRUE(WaitForLog("The folder " + data.path() + " answers again")) << log();
  lc.MasterHeard();
  RunFor(3s);
  EXPECT_TRUE(Inbox(partner.path()).empty());
  EXPECT_EQ(Texts(data.file("MsgQueue")), (std::vector<std::string>{"own 1^_-_^\r\n", "own 2^_-_^\r\n"}));
  EXPECT_FALSE(share->outwaited());
}

// The share hangs after the standby has seen the master active, in the middle
// of a hand-over: the move that the share holds up stays where it is, its
// pages with it, and nothing more is given to the folder meanwhile. Once the
// share answers, the move is made and told then, once; no page goes twice.
TEST_F(HungShareTest, AHandOverTheShareHoldsUpIsToldOnceItAnswers) {
  BeStandbyOfTheShare();
  lc.MasterHeard();
  DistributeQueue();  // the master's Mode.txt read: active
  for (int n = 1; n <= 2; ++n) PutPage(partner.path(), n, "own " + std::to_string(n));
  share = std::make_unique<HungShare>(data.path());
  gap.advance(100ms);
  DistributeQueue();
  EXPECT_GT(share->held(), 0);
  for (int tick = 0; tick < 40; ++tick) {
    gap.advance(50ms);
    DistributeQueue();
  }
  EXPECT_EQ(Inbox(partner.path()).size(), 2u);
  EXPECT_TRUE(Texts(data.file("MsgQueue")).empty());
  const std::string moved = "Standing by: 2 queue file(s) of the inbox, 0 waiting in service folders, 0 in hand of " +
                            partner.path() + "/MsgQueue moved into " + data.path() + "/MsgQueue";
  EXPECT_EQ(test::Occurrences(log(), moved), 0u) << log();

  ShareAnswers();
  ASSERT_TRUE(WaitForLog(moved)) << log();
  // The folder answers once every call it held has returned: the move's
  // result may come back before another held call does.
  ASSERT_TRUE(WaitForLog("The folder " + data.path() + " answers again")) << log();
  for (int tick = 0; tick < 40; ++tick) {
    gap.advance(50ms);
    DistributeQueue();
  }
  EXPECT_TRUE(Inbox(partner.path()).empty());
  EXPECT_EQ(Texts(data.file("MsgQueue")), (std::vector<std::string>{"own 1^_-_^\r\n", "own 2^_-_^\r\n"}));
  EXPECT_EQ(test::Occurrences(log(), moved), 1u) << log();
  EXPECT_EQ(test::Occurrences(log(), "The folder " + data.path() + " answers again"), 1u) << log();
}

// A standby takes over from a master silent on the link, and the master's
// folder (a share) hangs just after the supervision's look found it there:
// the take-over's folder work waits within its bound, its pages stay in the
// former master's folder (told once, on every later tick no more), the new
// master goes on; once the share answers the next tick takes them, each once.
TEST_F(HungShareTest, ATakeOverWhoseFormerFolderHangsTakesItsPagesOnceItAnswers) {
  BeStandbyOfTheShare();
  gSystemSettings.AutoSwitch = true;
  gSystemSettings.AutoSwitchTime = 2;
  lc.SetMasterActivity();
  auto tickAt = [&, elapsed = 0ms](int second) mutable {
    const auto at = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::seconds(second));
    gap.advance(at - elapsed);
    elapsed = at;
    lc.SystemStatusTick();
  };
  tickAt(100);
  PutPage(data.path(), 1, "left in the inbox");
  files::MakeDirs(data.file("MsgQueue/Widearea"));
  test::WriteText(data.file("MsgQueue/Widearea/000100002_PC001.NP5"), "left waiting\r\n");
  // The supervision's look answers; what follows does not.
  share = std::make_unique<HungShare>(data.path(), 1);
  tickAt(121);
  ASSERT_TRUE(gIsMasterServer);
  const std::string unreachable = "Take-over: the former master's data folder " + data.path() + " cannot be reached";
  EXPECT_EQ(test::Occurrences(log(), unreachable), 1u) << log();
  EXPECT_EQ(test::Occurrences(log(), "The folder " + data.path() + " does not answer"), 1u) << log();
  tickAt(151);
  tickAt(181);
  EXPECT_EQ(test::Occurrences(log(), unreachable), 1u) << log();
  EXPECT_EQ(test::Occurrences(log(), "cannot be reached"), 1u) << log();
  EXPECT_TRUE(Inbox(partner.path()).empty());
  EXPECT_GT(share->servedWhileWaiting(), 0);

  ShareAnswers();
  ASSERT_TRUE(WaitForLog("The folder " + data.path() + " answers again")) << log();
  tickAt(211);
  EXPECT_EQ(Texts(partner.file("MsgQueue")), std::vector<std::string>{"left in the inbox^_-_^\r\n"});
  EXPECT_EQ(Texts(partner.file("MsgQueue/Widearea")), std::vector<std::string>{"left waiting\r\n"});
  EXPECT_TRUE(Texts(data.file("MsgQueue")).empty());
  EXPECT_EQ(test::Occurrences(log(), " s: 1 queue file(s) of the inbox, 1 waiting in service folders, 0 in hand of the "
                                     "former master's " +
                                         data.path() + "/MsgQueue moved into " + partner.path() + "/MsgQueue"),
            1u)
      << log();
  EXPECT_EQ(test::Occurrences(log(), "Former master not heard on the link for "), 1u) << log();
  tickAt(241);
  EXPECT_EQ(Texts(partner.file("MsgQueue")).size(), 1u);
  EXPECT_EQ(Texts(partner.file("MsgQueue/Widearea")).size(), 1u);
}

// A standby whose data folder (the master's, a share) hangs, an administrator's
// device set: the supervision's tick finds the master's path not accessible
// and writes the alert's status record; the alert's page, whose device is
// read from that folder and which is queued into its inbox, waits while the
// folder does not answer (nothing of it reaches the folder, the window's
// thread serves events, no line says more than that the folder does not
// answer) and is queued on the first tick after the folder answers, once.
TEST_F(HungShareTest, AStandbysAdministratorPageWaitsUntilItsDataFolderAnswers) {
  BeStandbyOfTheShare();
  gSystemSettings.AutoSwitch = false;
  gSystemSettings.AutoSwitchTime = 2;
  gSystemSettings.AdminDevice = 5;
  Store(test::ActiveDevice(5, "1", "4", "2"));  // an alphanumeric pager
  lc.MasterHeard();
  share = std::make_unique<HungShare>(data.path());
  auto adminPages = [&] {
    std::vector<std::string> texts;
    for (const std::string& name : Inbox(data.path()))
      if (name.rfind("0005", 0) == 0) texts.push_back(Line(data.path(), name));
    return texts;
  };

  gap.Begin();
  lc.MasterHeard();
  RunFor(5s);
  lc.MasterHeard();
  RunFor(30s);
  gap.End();
  EXPECT_GT(share->servedWhileWaiting(), 0);
  EXPECT_GT(share->held(), 0) << "the share still hangs";
  EXPECT_EQ(StatusCodes(), std::vector<std::string>{"000"});
  EXPECT_TRUE(adminPages().empty()) << "a page reached the folder that hangs";
  const std::string silent = "The folder " + data.path() + " does not answer";
  EXPECT_EQ(test::Occurrences(log(), silent), 1u) << log();
  EXPECT_EQ(test::Occurrences(log(), "could not be queued"), 0u) << log();

  ShareAnswers();
  ASSERT_TRUE(WaitForLog("The folder " + data.path() + " answers again")) << log();
  lc.MasterHeard();
  RunFor(3s);
  const std::string alert = "Orvanta-Server Administrator Alert: Master Server path not accessible (" + data.path() +
                            ").^_-_^";
  EXPECT_EQ(adminPages(), std::vector<std::string>{alert});
  lc.MasterHeard();
  RunFor(30s);
  EXPECT_EQ(adminPages(), std::vector<std::string>{alert});
  EXPECT_EQ(StatusCodes(), std::vector<std::string>{"000"});
  EXPECT_FALSE(share->outwaited());
}

// A standby whose master is silent on the link probes it through the master's
// inbox, and the master's folder hangs right after the supervision's look
// found it answering: the probe, written there as folder work, is waited for
// within its bound and no longer; no probe reaches the folder while it does
// not answer, and the probe it held up is written once it answers, once.
TEST_F(HungShareTest, AProbeTheMastersFolderHoldsUpIsWrittenOnceItAnswers) {
  BeStandbyOfTheShare();
  gSystemSettings.AutoSwitch = false;
  gSystemSettings.AutoSwitchTime = 2;
  lc.SetMasterActivity();
  auto probes = [&] {
    size_t n = 0;
    for (const std::string& name : Inbox(data.path()))
      if (name.rfind("0000", 0) == 0 && name.find("_PS000.NP") != std::string::npos) ++n;
    return n;
  };
  // The supervision's look answers; what follows does not.
  share = std::make_unique<HungShare>(data.path(), 1);
  gap.advance(40s);
  gap.Begin();
  lc.SystemStatusTick();
  gap.End();
  EXPECT_GT(share->held(), 0);
  EXPECT_GT(share->servedWhileWaiting(), 0);
  EXPECT_EQ(probes(), 0u) << "a probe reached the folder that hangs";
  gap.advance(30s);
  lc.SystemStatusTick();
  EXPECT_EQ(probes(), 0u);
  EXPECT_EQ(test::Occurrences(log(), "The folder " + data.path() + " does not answer"), 1u) << log();

  ShareAnswers();
  ASSERT_TRUE(WaitForLog("The folder " + data.path() + " answers again")) << log();
  EXPECT_EQ(probes(), 1u);
  EXPECT_EQ(test::Occurrences(log(), "could not be queued"), 0u) << log();
  EXPECT_FALSE(share->outwaited());
}

// A standby's nightly reload of the device list reads the device file of its
// data folder, the master's share, which hangs: the list stays as it was
// while the folder does not answer and the window's thread serves events;
// the reload the share held up, or that was asked while another piece held
// the folder, is shown once it answers, once.
class NightlyReloadTest : public HungShareTest {
 protected:
  void ReloadWhileTheShareHangs(bool anotherPieceHoldsIt) {
    gIsMasterServer = false;
    gMasterConfigured = false;
    Store(test::ActiveDevice(1, "1", "4", "2"));
    int cleared = 0, populated = 0;
    lc.hooks.clearDeviceList = [&] { ++cleared; };
    lc.hooks.populateDeviceList = [&] { ++populated; };
    // The minute timer's sixtieth tick falls at half past three.
    vb::DateParts at = vb::LocalParts(gap.now());
    at.hour = 2;
    at.minute = 30;
    at.second = 0;
    gap.setNow(vb::FromOleDateLocal(vb::ToOleDate(at)));
    share = std::make_unique<HungShare>(data.path());
    if (anotherPieceHoldsIt) {
      EXPECT_FALSE(FolderWork<int>(data.path(), {"another piece"}, [] { return 0; }));
    }

    gap.Begin();
    for (int minute = 1; minute <= 60; ++minute) {
      gap.advance(60s);
      lc.MinutesTick();
    }
    gap.End();
    EXPECT_GT(share->held(), 0);
    EXPECT_GT(share->servedWhileWaiting(), 0);
    EXPECT_EQ(cleared, 0);
    EXPECT_EQ(populated, 0);
    EXPECT_EQ(test::Occurrences(log(), "The folder " + data.path() + " does not answer"), 1u) << log();

    ShareAnswers();
    ASSERT_TRUE(WaitForLog("The folder " + data.path() + " answers again")) << log();
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (populated == 0 && std::chrono::steady_clock::now() < end) gap.waitEvents(10);
    EXPECT_EQ(cleared, 1);
    EXPECT_EQ(populated, 1);
    ASSERT_FALSE(gDeviceTable.empty());
    EXPECT_EQ(gDeviceTable[0].DeviceID, "0001");
    EXPECT_FALSE(share->outwaited());
  }
};

TEST_F(NightlyReloadTest, AReloadTheShareHoldsUpIsShownOnceItAnswers) { ReloadWhileTheShareHangs(false); }

TEST_F(NightlyReloadTest, AReloadAskedWhileAnotherPieceHoldsTheFolderIsShownOnceItAnswers) {
  ReloadWhileTheShareHangs(true);
}

// A standby's administrator page waits for its data folder, the master's
// share that hangs; the program stops before the folder answers: the stop
// names that page in the error log as not sent, once.
TEST_F(HungShareTest, AStopNamesTheAdministratorPageThatWaitsForTheFolder) {
  BeStandbyOfTheShare();
  gSystemSettings.AutoSwitch = false;
  gSystemSettings.AdminDevice = 5;
  Store(test::ActiveDevice(5, "1", "4", "2"));
  lc.MasterHeard();
  share = std::make_unique<HungShare>(data.path());
  RunFor(5s);
  EXPECT_GT(share->held(), 0) << "the share still hangs";
  EXPECT_EQ(StatusCodes(), std::vector<std::string>{"000"});
  const std::string named = "Not done, as the folder " + data.path() +
                            " did not answer before the stop: the administrator's page to device 0005 of the alert "
                            "of ";
  EXPECT_EQ(test::Occurrences(log(), named), 0u) << log();
  lc.ExitApplication(true);
  EXPECT_EQ(test::Occurrences(log(), named), 1u) << log();
  EXPECT_EQ(test::Occurrences(log(), "(Master Server path not accessible (" + data.path() + ")."), 1u) << log();
}

// The master's secondary folder is a share that hangs (Configure's Save with
// nothing changed, and Backup Now, look at it): the Save is refused within
// the bound of the look, its message naming the folder and saying that it
// does not answer, and the queue timer sends the master's own pages while
// the Save waits; Backup Now says the same at once and backs up nothing.
// Once the share answers, no page goes out again.
TEST_F(HungShareTest, SaveAndBackupNowAnswerWithinTheBoundWhileTheSecondaryFolderHangs) {
  gIsMasterServer = true;
  gMasterConfigured = true;
  WriteModeFile(data.path(), kModeActiveMaster);
  WriteModeFile(partner.path(), kModeNotActive);
  gSystemSettings.Master = true;
  gSystemSettings.Folder = data.path();
  ASSERT_TRUE(SaveSystemSettings());
  test::WriteText(partner.file("Devices.DBS"), "partner's");
  pageowner::LearnPairFolders();
  Store(test::ActiveDevice(1, "W", "4"));  // an alphanumeric pager on the wide-area carrier
  for (int n = 1; n <= 3; ++n) PutPage(data.path(), n, "P" + std::to_string(n));
  const std::string widearea = data.file("MsgQueue/Widearea");
  ConfigureContext ctx;
  ConfigField focus = ConfigField::None;
  ctx.focus = [&](ConfigField f) { focus = f; };
  ConfigValues v = LoadConfigurationValues();
  // The secondary folder and "Queue Messages on Secondary Server" as the
  // running server holds them.
  v.pathRemote = partner.path();
  v.useRemote = true;
  ConfigValues shown = v;
  ctx.shown = &shown;
  share = std::make_unique<HungShare>(partner.path());

  // The queue timer's passes, as the message loop runs them while the Save
  // waits.
  size_t sentWhileSaving = 0;
  gap.post([&] {
    for (int tick = 0; tick < 200 && Texts(widearea).size() < 3; ++tick) {
      gap.advance(50ms);
      lc.CheckTXTick();
    }
    sentWhileSaving = Texts(widearea).size();
  });
  const std::string notAnswering = "The Secondary Path folder " + PathInText(partner.path()) + " does not answer";
  const auto began = std::chrono::steady_clock::now();
  EXPECT_FALSE(SaveConfiguration(v, ctx));
  const auto took = std::chrono::steady_clock::now() - began;
  EXPECT_LT(took, 2 * kBound + test::kBusyMachineSlack)
      << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
  ASSERT_FALSE(gap.messages.empty());
  EXPECT_EQ(gap.messages.back().prompt.find(notAnswering), 0u) << gap.messages.back().prompt;
  EXPECT_EQ(focus, ConfigField::SecondaryPath);
  EXPECT_EQ(sentWhileSaving, 3u) << "the master's pages went out while the Save waited";
  EXPECT_GT(share->held(), 0) << "the share still hangs";

  // Backup Now's bound a minute: a look at the silent folder would cost it.
  FolderLookLimit() = kAnsweredBound;
  lc.folderLookLimit = kAnsweredBound;
  const size_t shownBefore = gap.messages.size();
  const auto backupBegan = std::chrono::steady_clock::now();
  BackupNow(data.path(), partner.path(), ctx);
  EXPECT_LT(std::chrono::steady_clock::now() - backupBegan, test::kBusyMachineSlack);
  ASSERT_EQ(gap.messages.size(), shownBefore + 1);
  EXPECT_EQ(gap.messages.back().prompt.find(notAnswering), 0u) << gap.messages.back().prompt;
  EXPECT_EQ(test::Occurrences(log(), "The folder " + partner.path() + " does not answer"), 1u) << log();

  ShareAnswers();
  ASSERT_TRUE(WaitForLog("The folder " + partner.path() + " answers again")) << log();
  EXPECT_EQ(test::ReadText(partner.file("Devices.DBS")), "partner's") << "nothing was backed up";
  RunFor(3s);
  EXPECT_EQ(Texts(widearea), (std::vector<std::string>{"P1\r\n", "P2\r\n", "P3\r\n"})) << "no page goes out again";
  EXPECT_FALSE(share->outwaited());
}

// A standby takes over from a silent master whose folder (a share) holds the
// mark of a page that ended there with its archive line waiting, and the mark
// cannot go into the new master's folder (a file stands where its folder
// would be): it is held where it lies, and its line is written from there.
// The share hangs right after the take-over's move: the mark is rewritten,
// and removed, there only as folder work, so its line waits (no line is
// written, nothing is told again at later passes) until the share answers;
// then the line is written, once, and the mark goes.
TEST_F(HungShareTest, AMarkHeldWhereItLiesWaitsForItsFolderAndItsLineIsWrittenOnce) {
  BeStandbyOfTheShare();
  gSystemSettings.AutoSwitch = true;
  gSystemSettings.AutoSwitchTime = 2;
  lc.SetMasterActivity();
  const std::string mark = data.file("MsgQueue/Leased/.Ended.001300001_PN000.NP5");
  files::MakeDirs(data.file("MsgQueue/Leased"));
  test::WriteText(mark, "1\nPageSent\t0013\t12/14/26 09:00:00, 52, 0, Leased pager, 0013, Held\nHeld\r\n");
  test::WriteText(partner.file("MsgQueue/Leased"), "not a folder");
  auto lines = [&] {
    std::vector<std::string> out;
    for (const std::string& f : files::ListFiles(partner.file("MsgArchive/PageSent")))
      out.push_back(test::ReadText(partner.file("MsgArchive/PageSent/" + f)));
    return out;
  };
  gap.advance(121s);
  // The supervision's look and the take-over's listing and move answer;
  // what follows does not.
  share = std::make_unique<HungShare>(data.path(), 3);
  lc.SystemStatusTick();
  ASSERT_TRUE(gIsMasterServer);
  EXPECT_GT(share->held(), 0);
  EXPECT_EQ(test::Occurrences(log(), "The page 001300001_PN000.NP5 that has ended in " + data.path() +
                                         "/MsgQueue/Leased cannot be taken into " + partner.path() +
                                         "/MsgQueue/Leased"),
            1u)
      << log();
  const std::string logged = log();
  for (int pass = 0; pass < 5; ++pass) {
    gap.advance(1s);
    RetryUnarchivedEnds();
  }
  EXPECT_TRUE(lines().empty()) << "a line was written while its mark's folder hung";
  // Seen on the disk itself: the file layer refuses the folder that hangs.
  EXPECT_TRUE(std::filesystem::exists(mark));
  EXPECT_EQ(log(), logged) << "the passes told more";

  ShareAnswers();
  ASSERT_TRUE(WaitForLog("The folder " + data.path() + " answers again")) << log();
  for (int pass = 0; pass < 3; ++pass) {
    gap.advance(1s);
    RetryUnarchivedEnds();
  }
  EXPECT_EQ(lines(), std::vector<std::string>{"12/14/26 09:00:00, 52, 0, Leased pager, 0013, Held\r\n"});
  EXPECT_FALSE(files::Exists(mark));
  EXPECT_FALSE(share->outwaited());
}

// A standby holds a page of the master's inbox set aside (one a hand-over
// copied but could not remove there). While the master's folder hangs, the
// page is asked of only as folder work on that folder: it stays set aside
// (none is taken again on a guess), also when another file is set aside
// meanwhile and the list is written. The folder is moved away while it
// hangs, so that a look of the window's thread of its own, which a real
// share would hold, finds the page gone and forgets it. Once the folder
// answers, the page is still set aside, in the list too.
TEST_F(HungShareTest, APageSetAsideInAFolderThatHangsStaysSetAside) {
  BeStandbyOfTheShare();
  PutPage(data.path(), 1, "kept");
  const std::string page = data.file("MsgQueue/000100001_PC001.NP5");
  SetAsideQueueFile(page, "has gone over into " + partner.path() + ", but cannot be removed here", "ID66");
  ASSERT_TRUE(IsSetAside(page));

  share = std::make_unique<HungShare>(data.path());
  const std::string away = data.path() + ".away";
  std::filesystem::rename(data.path(), away);
  EXPECT_TRUE(IsSetAside(page));
  PutPage(partner.path(), 2, "own");
  SetAsideQueueFile(partner.file("MsgQueue/000100002_PC001.NP5"), "cannot be removed", "ID66");
  EXPECT_TRUE(IsSetAside(page));
  EXPECT_EQ(test::Occurrences(log(), "The folder " + data.path() + " does not answer"), 1u) << log();
  std::filesystem::rename(away, data.path());

  ShareAnswers();
  ASSERT_TRUE(WaitForLog("The folder " + data.path() + " answers again")) << log();
  EXPECT_TRUE(IsSetAside(page));
  EXPECT_NE(test::ReadText(programDir.file("SetAside.txt")).find(page), std::string::npos);
  EXPECT_FALSE(share->outwaited());
}

}  // namespace
}  // namespace orv
