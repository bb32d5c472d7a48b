// Inbound e-mail paging: mailbox checks against a real dovecot on loopback,
// the decoding of large mails, and how long the event loop waits at most
// while a check runs (the longest gap between two 50 ms ticks), under the
// simulated runtime and under the program's Qt runtime.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QCoreApplication>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <type_traits>

#include "console/check_email.h"
#include "core/files.h"
#include "core/globals.h"
#include "core/installation.h"
#include "core/settings.h"
#include "core/sim_runtime.h"
#include "core/ui/qt_runtime.h"
#include "core/vb.h"
#include "platform/mail_decode.h"
#include "process_figures.h"
#include "queue/queue_files.h"
#include "records/device.h"
#include "support/core_app.h"
#include "support/device_records.h"
#include "support/imap_server.h"
#include "support/test_support.h"

namespace email_bench {
namespace {

using namespace orv;

// The peak resident size since the last ResetPeakRss (VmHWM); 0 when the
// kernel does not tell.
long HighWaterKb() {
  long kb = 0;
  if (FILE* f = std::fopen("/proc/self/status", "r")) {
    char line[256];
    while (std::fgets(line, sizeof line, f))
      if (std::sscanf(line, "VmHWM: %ld kB", &kb) == 1) break;
    std::fclose(f);
  }
  return kb;
}

// Starts the peak resident size again from the present size.
bool ResetPeakRss() {
  FILE* f = std::fopen("/proc/self/clear_refs", "w");
  if (!f) return false;
  bool ok = std::fputs("5", f) >= 0;
  return std::fclose(f) == 0 && ok;
}

long PeakRssKb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

// One dovecot, one data folder with a text pager 0005, for every benchmark.
struct MailWorld {
  test::ImapTestServer server;
  test::TempDir program, data;
  MailWorld() {
    gProgramFolder = program.path();
    gDatabasePath = data.path();
    files::MakeDirs(data.path() + "/MsgQueue");
    test::WriteText(data.file("Devices.DBS"), "");
    // No service, on-call flag or divert, as a new device file has them.
    const DeviceRecord blank = BlankDeviceRecord();
    DeviceRecord d = test::ActiveDevice(5, blank.Service, "4");
    d.UserName = "Pager";
    d.OnCall = blank.OnCall;
    d.DivertTo = blank.DivertTo;
    WriteDeviceRecord(d, 5);
    gIsMasterServer = true;
  }
  void Account() {
    gIncomingMailSettings.server = "127.0.0.1";
    gIncomingMailSettings.port = server.port();
    gIncomingMailSettings.user = server.user();
    gIncomingMailSettings.password = server.password();
    gIncomingMailSettings.caFile = server.certFile();
    gDatabasePath = data.path();
    gSystemSettings.EmailActive = true;
    gSystemSettings.ForwardType = 1;
    gSystemSettings.EmailDeviceID = 5;
    gSystemSettings.EmailIncludeHeader = true;
  }
  void ClearInbox() {
    for (const auto& n : files::ListFiles(data.path() + "/MsgQueue"))
      std::filesystem::remove(data.path() + "/MsgQueue/" + n);
  }
};

// Destroyed at exit, which stops dovecot and removes its folders.
MailWorld& World() {
  static MailWorld w;
  return w;
}

template <class R>
std::unique_ptr<R> Install() {
  test::CoreApp();
  auto rt = std::make_unique<R>();
  setRuntime(rt.get());
  return rt;
}

// The longest gap between two 50 ms ticks while f runs.
template <class F>
double LongestTickGapMs(F&& f) {
  auto last = std::chrono::steady_clock::now();
  double longest = 0;
  auto id = runtime().startTimer(50, [&] {
    auto now = std::chrono::steady_clock::now();
    longest = std::max(longest, std::chrono::duration<double, std::milli>(now - last).count());
    last = now;
  });
  last = std::chrono::steady_clock::now();
  f();
  auto now = std::chrono::steady_clock::now();
  longest = std::max(longest, std::chrono::duration<double, std::milli>(now - last).count());
  runtime().stopTimer(id);
  return longest;
}

// The longest real time between two turns of the event loop while f runs: a
// posted callback that posts itself again at every turn. Under the simulated
// runtime this is the figure that counts, since its clock (and with it a
// 50 ms timer) stands still while a check waits on its socket.
template <class F>
double LongestLoopTurnGapMs(F&& f) {
  struct Probe {
    std::chrono::steady_clock::time_point last = std::chrono::steady_clock::now();
    double longest = 0;
    bool stop = false;
  };
  auto probe = std::make_shared<Probe>();
  std::function<void()> turn;
  turn = [probe, &turn] {
    if (probe->stop) return;
    auto now = std::chrono::steady_clock::now();
    probe->longest = std::max(probe->longest, std::chrono::duration<double, std::milli>(now - probe->last).count());
    probe->last = now;
    runtime().post(turn);
  };
  probe->last = std::chrono::steady_clock::now();
  runtime().post(turn);
  f();
  auto now = std::chrono::steady_clock::now();
  probe->longest = std::max(probe->longest, std::chrono::duration<double, std::milli>(now - probe->last).count());
  probe->stop = true;
  runtime().pumpEvents();  // the last posted turn runs and ends
  return probe->longest;
}

// The event-loop figure of one check under runtime R: the longest gap
// between two 50 ms ticks under Qt, between two turns of the loop under the
// simulated runtime.
template <class R, class F>
void MeasureCheck(benchmark::State& state, double& gap, F&& f) {
  (void)state;
  if constexpr (std::is_same_v<R, SimRuntime>)
    gap = std::max(gap, LongestLoopTurnGapMs(f));
  else
    gap = std::max(gap, LongestTickGapMs(f));
}

template <class R>
const char* GapCounter() {
  return std::is_same_v<R, SimRuntime> ? "longest_loop_turn_gap_ms" : "longest_tick_gap_ms";
}

// A check over 1,000 unread mails that all fail the keyword filter: they
// stay unread and are looked at again at every check (headers only).
template <class R>
void BM_CheckThousandFilteredOut(benchmark::State& state) {
  MailWorld& w = World();
  if (!w.server.running()) {
    state.SkipWithError(w.server.why().c_str());
    return;
  }
  static bool filled = false;
  if (!filled) {
    std::vector<test::ImapTestServer::Mail> mails;
    for (int i = 0; i < 1000; ++i)
      mails.push_back({test::MakeMail("n" + std::to_string(i) + "@example.com", "Routine " + std::to_string(i),
                                      std::string(2000, 'x')),
                       "14-Mar-2016 14:05:00 +0000", ""});
    w.server.Append(mails);
    filled = true;
  }
  auto rt = Install<R>();
  w.Account();
  gSystemSettings.EmailKeywordFilter = "ALARM";
  gSystemSettings.EmailDeleteProcessed = false;
  double gap = 0;
  for (auto _ : state) MeasureCheck<R>(state, gap, [] { CheckEmail({}); });
  state.counters[GapCounter<R>()] = gap;
  state.counters["pages"] = static_cast<double>(files::ListFiles(w.data.path() + "/MsgQueue").size());
  setRuntime(nullptr);
}
BENCHMARK(BM_CheckThousandFilteredOut<SimRuntime>)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_CheckThousandFilteredOut<QtRuntime>)->Unit(benchmark::kMillisecond)->Iterations(3);

// A check that pages 100 mails (and deletes them, so that every round finds
// 100 new ones).
template <class R>
void BM_CheckPagesHundred(benchmark::State& state) {
  MailWorld& w = World();
  if (!w.server.running()) {
    state.SkipWithError(w.server.why().c_str());
    return;
  }
  auto rt = Install<R>();
  w.Account();
  gSystemSettings.EmailKeywordFilter = "Page";
  gSystemSettings.EmailDeleteProcessed = true;
  double gap = 0;
  for (auto _ : state) {
    state.PauseTiming();
    w.ClearInbox();
    std::vector<test::ImapTestServer::Mail> mails;
    for (int i = 0; i < 100; ++i)
      mails.push_back({test::MakeMail("Desk <d@example.com>", "Page " + std::to_string(i), "Door open."),
                       "14-Mar-2016 14:05:00 +0000", ""});
    w.server.Append(mails);
    state.ResumeTiming();
    MeasureCheck<R>(state, gap, [] { CheckEmail({}); });
  }
  state.counters[GapCounter<R>()] = gap;
  state.counters["pages"] = static_cast<double>(files::ListFiles(w.data.path() + "/MsgQueue").size());
  setRuntime(nullptr);
}
BENCHMARK(BM_CheckPagesHundred<SimRuntime>)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_CheckPagesHundred<QtRuntime>)->Unit(benchmark::kMillisecond)->Iterations(3);

// A large mail: a base64 attachment beside a long text part, in all about
// sizeMb megabytes.
std::string LargeMail(size_t sizeMb, const std::string& subject) {
  const size_t size = sizeMb << 20;
  std::string text;
  while (text.size() < size / 2) text += "Line of the message text, quoted-printable =C3=A9 here.\r\n";
  std::string attachment;
  while (attachment.size() < size / 2) attachment += "QUJDREVGR0hJSktMTU5PUFFSU1RVVldYWVphYmNkZWZnaGlqa2xtbm9wcXJzdHV2\r\n";
  return "From: Desk <d@example.com>\r\nSubject: " + subject + "\r\nMIME-Version: 1.0\r\n"
                     "Content-Type: multipart/mixed; boundary=zz\r\n\r\n--zz\r\n"
                     "Content-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n" +
                     text + "--zz\r\nContent-Type: application/octet-stream\r\nContent-Transfer-Encoding: base64\r\n"
                     "Content-Disposition: attachment; filename=a.bin\r\n\r\n" + attachment + "--zz--\r\n";
}

// Decoding a large mail.
void BM_DecodeLargeMail(benchmark::State& state) {
  const std::string mail = LargeMail(static_cast<size_t>(state.range(0)), "big");
  long before = bench::RssKb();
  long grown = 0;
  // The most the process held above its size before the decoding, while it ran.
  long peakGrown = -1;
  for (auto _ : state) {
    state.PauseTiming();
    const long start = bench::RssKb();
    const bool reset = ResetPeakRss();
    state.ResumeTiming();
    platform::DecodedMail m = platform::DecodeMail(mail);
    state.PauseTiming();
    if (reset) peakGrown = std::max(peakGrown, HighWaterKb() - start);
    state.ResumeTiming();
    grown = std::max(grown, bench::RssKb() - before);
    benchmark::DoNotOptimize(m.text.data());
  }
  state.counters["mail_MB"] = static_cast<double>(mail.size()) / (1 << 20);
  state.counters["rss_growth_MB"] = static_cast<double>(grown) / 1024;
  if (peakGrown >= 0) state.counters["decode_peak_above_start_MB"] = static_cast<double>(peakGrown) / 1024;
  state.counters["peak_rss_MB"] = static_cast<double>(PeakRssKb()) / 1024;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * mail.size()));
}
BENCHMARK(BM_DecodeLargeMail)->Arg(1)->Arg(20)->Unit(benchmark::kMillisecond);

// A check that pages one 20 MB mail: its fetch and decoding are the longest
// stretch without a turn of the event loop.
template <class R>
void BM_CheckPagesLargeMail(benchmark::State& state) {
  MailWorld& w = World();
  if (!w.server.running()) {
    state.SkipWithError(w.server.why().c_str());
    return;
  }
  auto rt = Install<R>();
  w.Account();
  gSystemSettings.EmailKeywordFilter = "Large";
  gSystemSettings.EmailDeleteProcessed = true;
  const std::string mail = LargeMail(20, "Large");
  double gap = 0;
  for (auto _ : state) {
    state.PauseTiming();
    w.ClearInbox();
    w.server.Append({{mail, "14-Mar-2016 14:05:00 +0000", ""}});
    state.ResumeTiming();
    MeasureCheck<R>(state, gap, [] { CheckEmail({}); });
  }
  state.counters[GapCounter<R>()] = gap;
  state.counters["pages"] = static_cast<double>(files::ListFiles(w.data.path() + "/MsgQueue").size());
  setRuntime(nullptr);
}
BENCHMARK(BM_CheckPagesLargeMail<SimRuntime>)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_CheckPagesLargeMail<QtRuntime>)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
}  // namespace email_bench
