// A live voice page streaming for 60 seconds through the Local TX driver:
// the processor time of the whole program (the passes, the capture thread
// and the sound output's writer) and the buffers the two-slot ring dropped.
//
// Under the program's (Qt) runtime the stream runs in real time: a thread
// plays the microphone, writing 512 bytes every 64 ms (8000 samples a
// second) into the FIFO that ALSA's file plugin captures from, and the sound
// output is the file plugin writing to /dev/null. Under the simulated
// runtime a timer hands the same buffers to the ring on the simulated clock,
// which measures the driver's own work per minute of voice.
#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <alsa/asoundlib.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "core/files.h"
#include "core/globals.h"
#include "core/server_state.h"
#include "core/settings.h"
#include "core/sim_runtime.h"
#include "core/timers.h"
#include "core/ui/qt_runtime.h"
#include "core/vb.h"
#include "platform/audio.h"
#include "platform/audio_capture.h"
#include "platform/audio_stream.h"
#include "process_figures.h"
#include "protocols/serial_ports.h"
#include "queue/audio_helpers.h"
#include "queue/queue_message.h"
#include "records/device.h"
#include "records/tables.h"
#include "support/core_app.h"
#include "support/device_records.h"
#include "support/port_rig.h"
#include "support/temp_folder.h"

namespace live_voice_bench {
namespace {

using namespace orv;
using namespace std::chrono;

// The microphone: 512 bytes every 64 ms while the capture runs, and a buffer
// for a stop that waits for the capture's read. Its own processor time is
// left out of the figures.
class Microphone {
 public:
  Microphone(const std::string& fifo, bool paced) : paced_(paced) {
    ::mkfifo(fifo.c_str(), 0600);
    fd_ = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK);
    thread_ = std::thread([this] { Run(); });
  }
  // The processor time of this thread, which is no part of the program.
  double cpuSeconds() const { return static_cast<double>(cpuNs_) / 1e9; }
  ~Microphone() {
    stop_ = true;
    thread_.join();
    ::close(fd_);
  }

 private:
  void Run() {
    std::vector<uint8_t> b(512);
    auto next = steady_clock::now();
    long n = 0;
    while (!stop_) {
      const bool due = paced_ && steady_clock::now() >= next;
      if (platform::IsCapturing() && (due || platform::CaptureStopping())) {
        for (size_t k = 0; k < b.size(); ++k) b[k] = static_cast<uint8_t>(128 + 60 * ((n * 512 + k) % 20 < 10 ? 1 : -1));
        if (::write(fd_, b.data(), b.size()) > 0) ++n;
        if (due) next += milliseconds(64);
      } else if (!platform::IsCapturing()) {
        next = steady_clock::now();
      }
      timespec t{};
      clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
      cpuNs_ = static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec;
      std::this_thread::sleep_until(std::min(next, steady_clock::now() + milliseconds(5)));
    }
  }
  bool paced_;
  int fd_ = -1;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<long long> cpuNs_{0};
};

// A live speaker on a Local TX port whose encoder (kept here) answers at
// once: "?99" to the wake-up CR, "!*" to the page line, "*" to EOT.
class LiveRig {
 public:
  LiveRig() {
    root_ = dir_.path();
    data_ = root_ + "/data";
    gProgramFolder = root_;
    gDatabasePath = data_;
    gIsMasterServer = true;
    gDatabaseExists = true;
    gSystemSettings.VoiceMaxTime = 0;  // 300 s: the stream is ended by the operator
    gSystemSettings.PrePageDelay = 0;
    files::MakeDirs(data_ + "/MsgQueue/SerialOut/COM001");
    std::ofstream(data_ + "/Devices.DBS").close();
    DeviceRecord d = test::ActiveDevice(12, "T", "1", "3");
    d.UserName = "Speaker 12";
    d.Mode = "1";
    d.Baud = "2";
    d.Capcode = "1234567";
    d.AlertParam3 = 7;
    d.SendViaPort = 1;
    if (!WriteDeviceRecord(d, 12)) ok_ = false;

    const std::string fifo = root_ + "/microphone.fifo";
    std::ofstream(root_ + "/asound.conf")
        << "pcm.null { type null }\n"
        << "pcm.microphone { type file slave.pcm \"null\" file \"/dev/null\" infile \"" << fifo
        << "\" format \"raw\" }\n"
        << "pcm.speaker { type file slave.pcm \"null\" file \"/dev/null\" format \"raw\" }\n";
    ::setenv("ALSA_CONFIG_PATH", (root_ + "/asound.conf").c_str(), 1);
    snd_config_update_free_global();
    platform::SetAudioDevice("speaker");
    platform::SetCaptureDevice("microphone");
    fifo_ = fifo;

    PortSettingsRecord p = test::SerialPortRecord(1, 13, "2");
    p.SerialVoice = true;
    if (!rig_.Open(root_, {p})) {
      ok_ = false;
      return;
    }
    gPortStates[0].LastDetect = runtime().now();
    gPortStates[0].VoiceCapable = true;
  }
  ~LiveRig() {
    StopPortTimer();
    StopTickTimer();
    rig_.Close();
    ResetAudioHelpers();
    platform::StopPcmStream();
    platform::WaitPcmStreamEnd(5000);
    platform::SetAudioDevice("");
    platform::SetCaptureDevice("");
    ::unsetenv("ALSA_CONFIG_PATH");
    snd_config_update_free_global();
    ResetServerState();
  }
  bool ok() const { return ok_; }
  const std::string& fifo() const { return fifo_; }

  // The live page as the queue writer and the distributor leave it.
  void QueueLivePage() {
    const std::string path = data_ + "/MsgQueue/SerialOut/COM001/001212345_PN000.NP5";
    std::ofstream(path) << "\r\n";
    gLiveVoiceDeviceID = "0012";
    gLiveVoiceFile = path;
    gLiveVoiceState = LiveVoiceState::kQueued;
  }
  // What the encoder answers to what the server wrote.
  void Answer() {
    char buf[512];
    const int master = rig_.pty(1).master();
    ssize_t n = ::read(master, buf, sizeof buf);
    if (n <= 0) return;
    heard_.append(buf, static_cast<size_t>(n));
    std::string reply;
    for (;;) {
      const size_t eot = heard_.find('\x04');
      const size_t cr = heard_.find('\r');
      if (eot != std::string::npos && (cr == std::string::npos || eot < cr)) {
        reply += "*\r";
        heard_.erase(0, eot + 1);
      } else if (cr != std::string::npos) {
        reply += cr == 0 ? "?99\r" : "!*\r";
        heard_.erase(0, cr + 1);
      } else {
        break;
      }
    }
    if (!reply.empty()) [[maybe_unused]] ssize_t w = ::write(master, reply.data(), reply.size());
  }

 private:
  test::TempDir dir_;
  std::string root_, data_, fifo_, heard_;
  test::PortTableRig rig_;
  bool ok_ = true;
};

// Counts what the capture delivered and what the ring took.
struct RingCount {
  long captured = 0;
  long stored = 0;
  int32_t lastWrite = 0;
  void Install() {
    SetAudioLevelMonitorHook([this](const std::vector<uint8_t>&) {
      ++captured;
      if (gAudioRingWriteIndex != lastWrite) ++stored;
      lastWrite = gAudioRingWriteIndex;
    });
  }
};

// Runs the message loop (and the encoder) until pred holds or the time
// (on the runtime's clock) is up.
template <class Pred>
bool RunUntil(LiveRig& rig, Pred pred, milliseconds limit) {
  const auto end = runtime().steadyNow() + limit;
  while (!pred()) {
    if (runtime().steadyNow() >= end) return false;
    runtime().waitEvents(10);
    rig.Answer();
  }
  return true;
}

template <class RuntimeKind>
void BM_LiveVoiceStream(benchmark::State& state) {
  test::CoreApp();
  RuntimeKind rt;
  setRuntime(&rt);
  constexpr bool simulated = std::is_same_v<RuntimeKind, SimRuntime>;
  const milliseconds span = seconds(state.range(0));
  {
    LiveRig rig;
    if (!rig.ok()) state.SkipWithError("the rig could not be set up");
    Microphone mic(rig.fifo(), !simulated);
    RingCount ring;
    ring.Install();
    StartTickTimer(50);
    StartPortTimer(50);
    for (auto _ : state) {
      rig.QueueLivePage();
      const auto answered = [] {
        return gLiveVoiceState == LiveVoiceState::kGoAhead || gLiveVoiceState == LiveVoiceState::kNotAvailable;
      };
      if (!RunUntil(rig, answered, seconds(15)) || gLiveVoiceState != LiveVoiceState::kGoAhead) {
        state.SkipWithError("no go-ahead");
        break;
      }
      gLiveVoiceState = LiveVoiceState::kTransmitting;
      ring = RingCount{};
      ring.lastWrite = gAudioRingWriteIndex;
      ring.Install();
      Runtime::TimerId feeder = 0;
      if (simulated) {
        // The microphone's buffers on the simulated clock.
        feeder = runtime().startTimer(64, [] { StoreCapturedBuffer(std::vector<uint8_t>(512, 140)); });
      }
      const double cpu0 = bench::CpuSeconds() - mic.cpuSeconds();
      const auto wall0 = steady_clock::now();
      RunUntil(rig, [] { return gLiveVoiceState != LiveVoiceState::kTransmitting; }, span);
      const double cpu = bench::CpuSeconds() - mic.cpuSeconds() - cpu0;
      const double wall = duration<double>(steady_clock::now() - wall0).count();
      if (feeder) runtime().stopTimer(feeder);
      const platform::PcmStreamCounts out = platform::PcmStreamStatistics();
      gLiveVoiceState = LiveVoiceState::kEnded;  // the operator ends
      RunUntil(rig, [] { return gPortStates[0].State == 0 && !gPortStates[0].Busy; }, seconds(15));
      gLiveVoiceDeviceID = "0000";
      gLiveVoiceState = LiveVoiceState::kIdle;

      state.SetIterationTime(wall);
      state.counters["stream_seconds"] = static_cast<double>(span.count()) / 1000.0;
      state.counters["cpu_seconds"] = cpu;
      state.counters["cpu_percent_of_stream"] = 100.0 * cpu / (static_cast<double>(span.count()) / 1000.0);
      state.counters["buffers_captured"] = static_cast<double>(ring.captured);
      state.counters["ring_drops"] = static_cast<double>(ring.captured - ring.stored);
      state.counters["buffers_played"] = static_cast<double>(out.queued);
      state.counters["output_drops"] = static_cast<double>(out.dropped);
    }
  }
  setRuntime(nullptr);
}
BENCHMARK(BM_LiveVoiceStream<QtRuntime>)
    ->ArgName("seconds")
    ->Arg(60)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);
BENCHMARK(BM_LiveVoiceStream<SimRuntime>)
    ->ArgName("seconds")
    ->Arg(60)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace live_voice_bench
