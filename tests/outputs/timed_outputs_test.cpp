#include "outputs/timed_outputs.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/email.h"
#include "core/folder_probe.h"
#include "core/installation.h"
#include "core/runtime.h"
#include "core/work_runner.h"
#include "monitor/event_report.h"
#include "monitor/failure_rows.h"
#include "queue/speech_hooks.h"
#include "queue/queue_fixture.h"
#include "platform/audio.h"
#include "queue/distributor.h"
#include "queue/pages_in_hand.h"
#include "queue/readers.h"
#include "records/tables.h"
#include "support/smtp_server.h"
#include "support/wave_file.h"
#include "support/distribute.h"

namespace orv::test {
namespace {

using namespace std::chrono_literals;

class TimedOutputs : public QueueTest {
 protected:
  void SetUp() override {
    QueueTest::SetUp();
    ResetTimedOutputs();
    gDatabaseExists = true;
    InstallTimedOutputHooks();
    gMonitorOn = true;
    SetSystemMonitorView(&monitor);
  }
  void TearDown() override {
    SetSystemMonitorView(nullptr);
    ResetTimedOutputs();
    timerHooks().processPCAudioOutput = nullptr;
    timerHooks().processEmailOutput = nullptr;
    ResetInstallationDefaults();
    platform::StopPlayback();
    platform::SetAudioDevice("");
    gVoiceMessages.clear();
    QueueTest::TearDown();
  }
  // The mail account of the installation file, pointing at port.
  void MailAccount(int port) {
    WriteText(programDir.file(gAppName + ".ini"), "[Mail]\nServer=127.0.0.1\nPort=" + std::to_string(port) +
                                                      "\nTLSMode=none\nSender=pager@example.org\n");
    ASSERT_TRUE(LoadInstallation());
  }
  void EmailDevice(int id, const std::string& address) {
    DeviceRecord d = Device(id, "5", "1", "E");
    d.EmailAddress = address;
    Save(d);
  }
  void Queue(const std::string& folder, const std::string& name, const std::string& text) {
    files::MakeDirs(Folder(folder));
    WriteText(Folder(folder) + "/" + name, text);
  }
  // Every archive line of one archive folder.
  std::string Archived(const std::string& folder) {
    std::string all;
    const std::string dir = data + "/MsgArchive/" + folder;
    for (const auto& name : List(dir)) all += ReadText(dir + "/" + name);
    return all;
  }
  FakeMonitor monitor;
  // Runs the e-mail output until it is idle again; the number of calls taken.
  int RunEmailToIdle(int limit = 10) {
    for (int calls = 1; calls <= limit; ++calls) {
      ProcessEmailOutput();
      if (gEmailOutputState == 0) return calls;
    }
    return -1;
  }
};

// The PC's sound output on ALSA's file plugin: what is played lands in a file.
class PCAudio : public TimedOutputs {
 protected:
  void SetUp() override {
    TimedOutputs::SetUp();
    played = dataDir.path() + "/played.raw";
    platform::SetAudioDevice("file:'" + played + "',raw");
    gVoiceMessages.assign(static_cast<size_t>(gMaxVoiceMessages), VoiceMessageRecord{});
    files::MakeDirs(data + "/MsgVoice");
  }
  void Recorded(int number, bool active, const std::string& fileBytes) {
    gVoiceMessages[static_cast<size_t>(number - 1)].Active = active ? "Y" : "N";
    WriteText(data + "/MsgVoice/" + vb::ZeroPad(number, 3) + ".WAV", fileBytes);
  }
  // One message through the four states; the player is waited for before the last.
  void RunOne() {
    ProcessPCAudioOutput();
    ASSERT_EQ(gAudioOutputState, 2);
    ProcessPCAudioOutput();
    ASSERT_EQ(gAudioOutputState, 8);
    ProcessPCAudioOutput();
    ASSERT_EQ(gAudioOutputState, 10);
    ASSERT_TRUE(platform::WaitPlaybackEnd(5000));
    ProcessPCAudioOutput();
    ASSERT_EQ(gAudioOutputState, 0);
  }
  std::string Played() { return files::Exists(played) ? ReadText(played) : std::string(); }
  std::string played;
};

TEST_F(PCAudio, RecordedMessageByNumberPlaysAndIsReported) {
  const std::string samples = "\x10\x20\x30\x40\x50\x60\x70\x80";
  Recorded(7, true, WaveFile(samples));
  Save(Device(10, "7", "1", "A"));
  Queue("AudioOut", "001000001_PN000.NP5", "7\r\n");
  RunOne();
  EXPECT_EQ(Played().substr(0, samples.size()), samples);
  EXPECT_TRUE(List(Folder("AudioOut")).empty());
  EXPECT_TRUE(files::Exists(data + "/MsgVoice/007.WAV")) << "a recorded message stays";
  const std::string sent = Archived("PageSent");
  EXPECT_NE(sent.find("Pre-Recorded Voice Message 007"), std::string::npos) << sent;
  EXPECT_EQ(Archived("PageFailed"), "");
}

TEST_F(PCAudio, VoiceFileIsPlayedItselfAndThenRemoved) {
  const std::string samples = "\x01\x02\x03\x04";
  Save(Device(11, "7", "2", "A"));
  Queue("AudioOut", "001100001_PN000.WA5", WaveFile(samples));
  RunOne();
  EXPECT_EQ(Played().substr(0, samples.size()), samples);
  EXPECT_TRUE(List(Folder("AudioOut")).empty());
  EXPECT_NE(Archived("PageSent").find("User Recorded Voice Message"), std::string::npos) << Archived("PageSent");
}

TEST_F(PCAudio, NothingToPlayFailsWithDeviceNotAvailable) {
  Recorded(3, false, WaveFile("\x11\x22"));
  Recorded(4, true, "not a wave file");
  Save(Device(12, "7", "1", "A"));
  // Zero, above the last, inactive, unplayable, no file, a number past any message.
  for (const char* text : {"0", "101", "3", "4", "5", "1E20"}) {
    SCOPED_TRACE(text);
    std::filesystem::remove_all(data + "/MsgArchive");
    Queue("AudioOut", "001200001_PN000.NP5", std::string(text) + "\r\n");
    ProcessPCAudioOutput();
    ProcessPCAudioOutput();
    ProcessPCAudioOutput();
    ProcessPCAudioOutput();
    EXPECT_EQ(gAudioOutputState, 0);
    EXPECT_TRUE(List(Folder("AudioOut")).empty());
    const std::string failed = Archived("PageFailed");
    EXPECT_NE(failed.find(", 91, 1, Standard Device, 0012, Pre-Recorded Voice Message"), std::string::npos) << failed;
    EXPECT_EQ(Archived("PageSent"), "");
  }
  EXPECT_EQ(Played(), "");
  // Each is one failure row, never the blue row of a page sent, and one log line.
  EXPECT_EQ(FailureRowDevices(monitor).count("0012"), 6u);
  EXPECT_TRUE(OtherRows(monitor).empty());
  const std::string log = ErrorLog();
  EXPECT_EQ(Occurrences(log, FailedPageLine("001200001_PN000.NP5",
                                            "PC audio did not play it: no recorded voice message \"3\" to play: "
                                            "record it and make it active in Voice Messages")),
            1u)
      << log;
  // The number read from the text is named as CStr writes it.
  EXPECT_EQ(Occurrences(log, FailedPageLine("001200001_PN000.NP5",
                                            "PC audio did not play it: no recorded voice message \"1E+20\" to play: "
                                            "record it and make it active in Voice Messages")),
            1u)
      << log;
  EXPECT_EQ(Occurrences(log, FailedPageLine("001200001_PN000.NP5",
                                            "PC audio did not play it: the sound file " + data +
                                                "/MsgVoice/004.WAV holds no sound the PC can play (a WAVE file of "
                                                "PCM samples): record voice message 004 again in Pre-Recorded "
                                                "Voice Messages")),
            1u)
      << log;
}

// A Text to Speech page that PC audio cannot play says why and what to do, on
// the System Monitor's row beside the page and in the log.
TEST_F(PCAudio, ATextToSpeechPageThatCannotPlaySaysWhy) {
  Save(Device(14, "7", "3", "A"));
  const std::string name = "001400001_PN000.WA5", path = Folder("AudioOut") + "/" + name;
  const struct {
    const char* device;  // the sound device
    std::string bytes;   // the voice file
    std::string cause, causeEnd;
  } cases[] = {
      {"no_such_device", WaveFile("\x01\x02"), "no sound device could be opened (",
       "): connect the PC's speakers or sound card and let the server's user use it (on Debian the group audio)"},
      {"", "not a sound",
       "the sound file " + path +
           " holds no sound the PC can play (a WAVE file of PCM samples): send the page again",
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.device);
    monitor.rows.clear();
    if (*c.device) platform::SetAudioDevice(c.device);
    gSpeechVoices = {{1, "001400001_PN000", "Fire drill at noon", true}};
    Queue("AudioOut", name, c.bytes);
    for (int n = 0; n < 4 && (n == 0 || gAudioOutputState != 0); ++n) ProcessPCAudioOutput();
    EXPECT_EQ(gAudioOutputState, 0);
    ASSERT_EQ(FailureRowDevices(monitor).count("0014"), 1u);
    const std::string row = monitor.rows.back().texts[4];
    const std::string page = "Device N/A - Voice Message (Text to Speech): Fire drill at noon - not played: ";
    EXPECT_EQ(row.rfind(page + c.cause, 0), 0u) << row;
    EXPECT_EQ(row.substr(row.size() - c.causeEnd.size()), c.causeEnd) << row;
    const std::string log = ErrorLog();
    const size_t at = log.find("Queue file " + name + " was not sent: PC audio did not play it: " + c.cause);
    ASSERT_NE(at, std::string::npos) << log;
    EXPECT_NE(log.find(c.causeEnd + "; archived as a failed page.", at), std::string::npos) << log;
  }
}

// A player the test holds: the sound goes into a pipe that only the test reads,
// so the player cannot finish while the pipe is full. The voice page ends
// when it is reported (the player holds the whole sound); the next page waits
// until the player has stopped.
TEST_F(PCAudio, StateTenHoldsTheNextPageUntilThePlayerStops) {
  const std::string pipe = dataDir.path() + "/player.pipe";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  const int reader = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  std::string heard;
  // Reads what the player writes until it closes the device.
  auto drain = [&] {
    char buf[65536];
    for (;;) {
      pollfd p{reader, POLLIN, 0};
      if (::poll(&p, 1, 10000) <= 0) return false;
      const ssize_t n = ::read(reader, buf, sizeof buf);
      if (n == 0) return true;
      if (n > 0) heard.append(buf, static_cast<size_t>(n));
    }
  };
  struct Closer {
    std::function<bool()> drain;
    int fd;
    ~Closer() {
      drain();
      ::close(fd);
    }
  } closer{drain, reader};
  platform::SetAudioDevice("file:'" + pipe + "',raw");

  std::string samples(400000, '\0');  // 50 s of sound, far more than a pipe and the device buffer hold
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<char>(i * 7 % 251 + 1);
  Save(Device(14, "7", "2", "A"));
  const std::string voice = "001400001_PN000.WA5";
  Queue("AudioOut", voice, WaveFile(samples));
  ProcessPCAudioOutput();
  ProcessPCAudioOutput();
  ProcessPCAudioOutput();
  ASSERT_EQ(gAudioOutputState, 10);
  EXPECT_NE(Archived("PageSent").find("User Recorded Voice Message"), std::string::npos);
  const std::string later = "001400002_PN000.NP5";
  Queue("AudioOut", later, "1\r\n");
  for (int tick = 0; tick < 50; ++tick) ProcessPCAudioOutput();
  EXPECT_EQ(gAudioOutputState, 10) << "the player is still playing";
  EXPECT_TRUE(platform::IsPlaying());
  EXPECT_EQ(List(Folder("AudioOut")), (std::vector<std::string>{later}))
      << "the page's file went with its report, and the next message waits";

  ASSERT_TRUE(drain());
  ASSERT_TRUE(platform::WaitPlaybackEnd(5000));
  ProcessPCAudioOutput();
  EXPECT_EQ(gAudioOutputState, 0);
  EXPECT_EQ(List(Folder("AudioOut")), std::vector<std::string>{later});
  EXPECT_EQ(heard.substr(0, samples.size()), samples) << "every sample reached the player";
  ProcessPCAudioOutput();
  EXPECT_EQ(gAudioOutputState, 2) << "the next message is taken once the player has stopped";
}

// A page whose file cannot be removed once it has played (its folder refuses
// changes from then on) is set aside once and logged once; the output goes
// on, the next page (taken under its queue name in that folder) plays, and
// neither is played again, then or after the folder can be changed again.
TEST_F(PCAudio, APlayedPageThatCannotBeRemovedIsSetAsideOnceAndTheNextPlays) {
  Recorded(1, true, WaveFile("\x10\x20\x30"));
  Save(Device(15, "7", "2", "A"));
  const std::string voice = "001500001_PN000.WA6", text = "001500002_PN000.NP4";
  Queue("AudioOut", voice, WaveFile("\x01\x02\x03\x04"));
  Queue("AudioOut", text, "1\r\n");
  ProcessPCAudioOutput();
  ASSERT_EQ(gAudioOutputState, 2);
  // Runs the output for passes calls, letting each sound end.
  auto run = [&](int passes) {
    for (int i = 0; i < passes; ++i) {
      ProcessPCAudioOutput();
      if (gAudioOutputState == 10) {
        ASSERT_TRUE(platform::WaitPlaybackEnd(5000));
      }
    }
  };
  std::string logged;
  {
    ReadOnlyFolder locked(Folder("AudioOut"));
    if (!locked.ok()) GTEST_SKIP() << "this run cannot make a folder refuse changes (root without the immutable flag?)";
    run(12);
    EXPECT_EQ(gAudioOutputState, 0);
    logged = ErrorLog();
    run(12);
    EXPECT_EQ(ErrorLog(), logged) << "nothing more to tell at the passes after the two ends";
  }
  run(12);
  const std::string sent = Archived("PageSent");
  EXPECT_EQ(Occurrences(sent, "User Recorded Voice Message"), 2u) << "each page played once: " << sent;
  EXPECT_EQ(Archived("PageFailed"), "");
  for (const std::string& name : {voice, text})
    EXPECT_EQ(Occurrences(logged, name + " has ended but cannot be removed"), 1u) << logged;
  EXPECT_EQ(List(Folder("AudioOut")).size(), 2u) << "both files set aside where they lie";
}

// A page for a device changed to another service since it was queued, and
// one for a device that is not in the device file, are not played: each
// fails (reason 1) with its failure row and one log line.
TEST_F(PCAudio, OtherServicesAndMissingDevicesFail) {
  Recorded(7, true, WaveFile("\x10\x20"));
  Save(Device(13, "7", "1", "T"));
  Queue("AudioOut", "001300001_PN000.NP5", "7\r\n");
  Queue("AudioOut", "009900001_PN000.NP5", "7\r\n");  // no such device
  for (int i = 0; i < 4; ++i) ProcessPCAudioOutput();
  EXPECT_EQ(gAudioOutputState, 0);
  EXPECT_TRUE(List(Folder("AudioOut")).empty());
  EXPECT_EQ(Archived("PageSent"), "");
  EXPECT_EQ(FailedReasons(), (std::map<std::string, std::vector<std::string>>{{"0013", {"1"}}, {"0099", {"1"}}}));
  EXPECT_EQ(FailureRowDevices(monitor), (std::multiset<std::string>{"0013", "0099"}));
  EXPECT_TRUE(OtherRows(monitor).empty());
  EXPECT_EQ(Occurrences(ErrorLog(), FailedPageLine("001300001_PN000.NP5",
                                                   "device 0013 uses service \"T\" now, not PC audio")),
            1u)
      << ErrorLog();
  EXPECT_EQ(Played(), "");
}

TEST_F(TimedOutputs, EmailSplitsSubjectAndBodyAtTheFirstMarker) {
  struct Case {
    const char* text;
    const char* subject;
    const char* body;
  } cases[] = {
      {"Ward 3 alarm                  ^_-_^Bed 12 call", "Ward 3 alarm", "Bed 12 call"},
      {"  Fire  ^_-_^", "Fire", ""},
      {"No marker at all", "", "No marker at all"},
      {"One^_-_^two^_-_^three", "One", "two^_-_^three"},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const EmailParts p = SplitEmailText(c.text);
    EXPECT_EQ(p.Subject, c.subject);
    EXPECT_EQ(p.Body, c.body);
  }
}

TEST_F(TimedOutputs, EmailIsSentReportedAndArchivedThroughTheQueueTimer) {
  SmtpTestServer server;
  ASSERT_TRUE(server.running()) << server.why();
  MailAccount(server.port());
  EmailDevice(5, "  nurse@example.com  ");
  Queue("Email", "000500001_PN000.NP5", "Ward 3 alarm                  ^_-_^Bed 12 call\r\nsecond line\r\n");

  // The queue timer drives the output, one state per call: take, send, result, report, finish.
  StartQueueTimer(500);
  for (int i = 0; i < 4 && gEmailOutputState != 4; ++i) sim.advance(500ms);
  ASSERT_EQ(gEmailOutputState, 4);
  ASSERT_TRUE(AwaitOwnedWork(10s));  // the mail's worker, in real time
  sim.advance(1500ms);
  StopQueueTimer();
  EXPECT_EQ(gEmailOutputState, 0);

  auto mails = server.mails(1);
  ASSERT_EQ(mails.size(), 1u);
  EXPECT_EQ(MailHeader(mails[0], "Subject"), "Ward 3 alarm");
  EXPECT_EQ(MailHeader(mails[0], "X-RcptTo"), "nurse@example.com");
  EXPECT_EQ(MailBody(mails[0]).rfind("Bed 12 call", 0), 0u) << MailBody(mails[0]);
  EXPECT_TRUE(List(Folder("Email")).empty());
  const std::string sent = Archived("PageSent");
  EXPECT_NE(sent.find("Email Message - Subject: Ward 3 alarm"), std::string::npos) << sent;
  EXPECT_EQ(Archived("PageFailed"), "");
  EXPECT_EQ(ErrorLog(), "");
}

// Stored subjects and addresses with line breaks and zero bytes, from the
// inbox to the SMTP peer: the subject keeps the message text apart (its
// breaks become blanks), the envelope and the To header name the same one
// address, and no header is added.
TEST_F(TimedOutputs, StoredSubjectsAndAddressesWithBreaksAndZeroBytes) {
  SmtpTestServer server;
  ASSERT_TRUE(server.running()) << server.why();
  MailAccount(server.port());
  using namespace std::string_literals;
  struct Case {
    std::string subject, address, queued, wantSubject;
  } cases[] = {
      {"Subj\r\nBcc: x@evil.test", "d01@example.test", "Message 1^_-_^", "Subj  Bcc: x@evil.test"},
      {"Subj\nBcc: x@evil.test", "d02@example.test", "Message 2^_-_^", "Subj Bcc: x@evil.test"},
      {"Subj\rBcc: x@evil.test", "d03@example.test", "Message 3", "Subj Bcc: x@evil.test"},
      {"Subj\0Bcc: x@evil.test"s, "d04@example.test", "Message 4^_-_^", "Subj Bcc: x@evil.test"},
      {"Door", "d05@example.test\0x@evil.test"s, "Message 5^_-_^", "Door"},
      {"Door", "d06@example.test\0\0\0"s, "Message 6^_-_^", "Door"},
  };
  int id = 60;
  for (const Case& c : cases) {
    DeviceRecord d = Device(++id, "6", "2", "E");
    d.EmailSubject = c.subject;
    d.EmailAddress = c.address;
    Save(d);
    WriteText(Inbox() + "/00" + std::to_string(id) + "00001_PS000.NP5", c.queued + "\r\n");
  }
  DistributeAll(sim);
  ASSERT_EQ(List(Folder("Email")).size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    ProcessEmailOutput();  // take
    ProcessEmailOutput();  // send
    ASSERT_EQ(gEmailOutputState, 4);
    ASSERT_TRUE(AwaitOwnedWork(10s));
    EXPECT_GT(RunEmailToIdle(), 0);
  }
  const std::vector<std::string> mails = server.mails(std::size(cases));
  ASSERT_EQ(mails.size(), std::size(cases));
  const std::string sent = Archived("PageSent");
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    const std::string text = "Message " + std::to_string(i + 1);
    const std::string* mail = nullptr;
    for (const auto& m : mails)
      if (MailBody(m).rfind(text, 0) == 0) mail = &m;
    ASSERT_NE(mail, nullptr) << text;
    SCOPED_TRACE(text + "\n" + *mail);
    const std::string address = c.address.substr(0, 16);
    EXPECT_EQ(MailHeader(*mail, "X-RcptTo"), address);
    EXPECT_EQ(MailHeader(*mail, "To"), address);
    EXPECT_EQ(MailHeader(*mail, "Subject"), c.wantSubject);
    EXPECT_EQ(MailHeader(*mail, "Bcc"), "");
    EXPECT_EQ(mail->find('\0'), std::string::npos);
    EXPECT_NE(sent.find("Email Message - Subject: " + c.wantSubject + "  Message: " + text), std::string::npos) << sent;
  }
  EXPECT_EQ(Archived("PageFailed"), "");
}

TEST_F(TimedOutputs, EmailStopsWhileQueueChecksAreOff) {
  EmailDevice(5, "");
  Queue("Email", "000500001_PN000.NP5", "Subject^_-_^Body\r\n");
  ConfigurePause configureOpen;
  StartQueueTimer(500);
  sim.advance(5000ms);
  StopQueueTimer();
  EXPECT_EQ(List(Folder("Email")).size(), 1u);
  EXPECT_EQ(gEmailOutputState, 0);
}

TEST_F(TimedOutputs, EmailBlankAddressFailsAtOnceWithNoConnect) {
  EmailDevice(7, "   ");
  Queue("Email", "000700001_PN000.NP5", "Subject^_-_^Body\r\n");
  EXPECT_EQ(RunEmailToIdle(), 4);  // take, no send, report, finish
  const std::string failed = Archived("PageFailed");
  EXPECT_NE(failed.find(", 91, 3, Standard Device"), std::string::npos) << failed;
  EXPECT_NE(failed.find("Email Message - Subject: Subject"), std::string::npos) << failed;
  EXPECT_EQ(Archived("PageSent"), "");
  EXPECT_EQ(FailureRowDevices(monitor), (std::multiset<std::string>{"0007"}));
  EXPECT_TRUE(OtherRows(monitor).empty());
  EXPECT_EQ(Occurrences(ErrorLog(), FailedPageLine("000700001_PN000.NP5", "device 0007 has no e-mail address")), 1u)
      << ErrorLog();
}

TEST_F(TimedOutputs, EmailRefusedSendIsReportedAfterOneMinute) {
  MailAccount(SmtpTestServer::FreePort());  // nothing listens there
  EmailDevice(8, "oncall@example.com");
  Queue("Email", "000800001_PN000.NP5", "Down^_-_^Nobody hears this\r\n");
  ProcessEmailOutput();  // take
  ProcessEmailOutput();  // the send fails
  ASSERT_EQ(gEmailOutputState, 4);
  ASSERT_TRUE(AwaitOwnedWork(10s));
  EXPECT_FALSE(gEmailSendResult);
  sim.advance(59000ms);
  ProcessEmailOutput();
  EXPECT_EQ(gEmailOutputState, 4) << "held until 1200 ticks have passed";
  sim.advance(1100ms);
  ProcessEmailOutput();
  EXPECT_EQ(gEmailOutputState, 6);
  EXPECT_EQ(RunEmailToIdle(), 2);
  const std::string failed = Archived("PageFailed");
  EXPECT_NE(failed.find(", 91, 3, Standard Device"), std::string::npos) << failed;
  EXPECT_NE(ErrorLog().find("ID63"), std::string::npos) << "the sender logs its own failure";
  EXPECT_EQ(FailureRowDevices(monitor), (std::multiset<std::string>{"0008"}));
  EXPECT_TRUE(OtherRows(monitor).empty()) << "no row of a page sent";
  EXPECT_EQ(Occurrences(ErrorLog(), FailedPageLine("000800001_PN000.NP5",
                                                   "the mail server did not take the mail to oncall@example.com")),
            1u)
      << ErrorLog();
}

TEST_F(TimedOutputs, EmailRecipientRefusedByTheServerFailsAfterOneMinute) {
  SmtpTestServer::Options refusing;
  refusing.refuseContaining = "closed";
  SmtpTestServer server(refusing);
  ASSERT_TRUE(server.running()) << server.why();
  MailAccount(server.port());
  EmailDevice(9, "closed.ward@example.com");
  Queue("Email", "000900001_PN000.NP5", "Refused^_-_^Never delivered\r\n");
  ProcessEmailOutput();
  ProcessEmailOutput();
  ASSERT_EQ(gEmailOutputState, 4);
  ASSERT_TRUE(AwaitOwnedWork(10s));
  EXPECT_FALSE(gEmailSendResult);
  sim.advance(60000ms);
  EXPECT_EQ(RunEmailToIdle(), 3);  // result, report, finish
  EXPECT_NE(Archived("PageFailed").find(", 91, 3, Standard Device"), std::string::npos) << Archived("PageFailed");
  EXPECT_EQ(Archived("PageSent"), "");
  EXPECT_EQ(FailureRowDevices(monitor), (std::multiset<std::string>{"0009"}));
  EXPECT_TRUE(OtherRows(monitor).empty()) << "no row of a page sent";
  EXPECT_EQ(Occurrences(ErrorLog(), "Queue file 000900001_PN000.NP5 was not sent"), 1u) << ErrorLog();
  EXPECT_TRUE(server.mails(0, 0ms).empty());
  EXPECT_TRUE(List(Folder("Email")).empty()) << "a failed message is not sent again";
}

// A mail server that answers the data only after the output's minute has
// passed has taken the mail: the page is sent, never failed while its server
// holds the mail.
TEST_F(TimedOutputs, AMailTakenAfterTheOutputsMinuteIsSentNotFailed) {
  SmtpTestServer::Options holding;
  holding.holdAfterData = std::chrono::minutes(5);  // until release()
  SmtpTestServer server(holding);
  ASSERT_TRUE(server.running()) << server.why();
  MailAccount(server.port());
  EmailDevice(5, "nurse@example.com");
  Queue("Email", "000500001_PN000.NP5", "Late^_-_^Taken after a minute\r\n");
  ProcessEmailOutput();  // take
  ProcessEmailOutput();  // send
  ASSERT_EQ(gEmailOutputState, 4);
  ASSERT_TRUE(server.waitHeld(10s));
  sim.advance(61000ms);  // the output's minute passes while the server holds the mail
  for (int i = 0; i < 3; ++i) ProcessEmailOutput();
  EXPECT_EQ(gEmailOutputState, 4) << "the page waits for the answer of the mail its server has";
  EXPECT_EQ(Archived("PageFailed"), "");
  server.release();
  ASSERT_TRUE(AwaitOwnedWork(10s));
  EXPECT_GT(RunEmailToIdle(), 0);
  EXPECT_EQ(Occurrences(Archived("PageSent"), "Email Message - Subject: Late"), 1u) << Archived("PageSent");
  EXPECT_EQ(Archived("PageFailed"), "");
  EXPECT_EQ(server.mails(1).size(), 1u);
  EXPECT_TRUE(List(Folder("Email")).empty());
}

// A server that steps down while its e-mail output has a mail out takes no
// new page, but that mail still gets its end, once: sent, it is archived
// here; not taken, its page goes back under its queue name (for the active
// partner, to which the step-down's hand-over moves it) and fails nowhere.
TEST_F(TimedOutputs, AMailOutAtAStepDownEndsOnce) {
  struct Case {
    const char* name;
    bool serverAnswers;
  } cases[] = {{"sent", true}, {"not taken", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SmtpTestServer server;
    ASSERT_TRUE(server.running()) << server.why();
    MailAccount(c.serverAnswers ? server.port() : SmtpTestServer::FreePort());
    EmailDevice(8, "oncall@example.com");
    Queue("Email", "000800001_PN000.NP5", "Out^_-_^At the step-down\r\n");
    gIsMasterServer = true;
    ProcessEmailOutput();  // take
    ProcessEmailOutput();  // send
    ASSERT_EQ(gEmailOutputState, 4);
    ASSERT_TRUE(AwaitOwnedWork(10s));
    EXPECT_EQ(EmailPageInFlight(), Folder("Email") + "/000800001_PN000.NP5");
    // The step-down; a new page comes that this server must not take.
    gIsMasterServer = false;
    Queue("Email", "000800002_PN000.NP5", "New^_-_^After the step-down\r\n");
    // The server's answer, or the output's one-minute wait for it.
    sim.advance(c.serverAnswers ? 1000ms : 61000ms);
    for (int i = 0; i < 5 && gEmailOutputState != 0; ++i) FinishEmailInFlight();
    EXPECT_EQ(gEmailOutputState, 0);
    EXPECT_EQ(EmailPageInFlight(), "");
    FinishEmailInFlight();
    EXPECT_EQ(gEmailOutputState, 0) << "nothing new is taken";
    const std::string sent = Archived("PageSent"), failed = Archived("PageFailed");
    EXPECT_EQ(failed, "");
    if (c.serverAnswers) {
      EXPECT_EQ(Occurrences(sent, "Email Message - Subject: Out"), 1u) << sent;
      EXPECT_EQ(List(Folder("Email")), std::vector<std::string>{"000800002_PN000.NP5"});
    } else {
      EXPECT_EQ(sent, "");
      EXPECT_EQ(List(Folder("Email")), (std::vector<std::string>{"000800001_PN000.NP5", "000800002_PN000.NP5"}));
      EXPECT_NE(ErrorLog().find("Queue file 000800001_PN000.NP5 was not sent by this server, which stepped down: "
                                "the mail server did not take the mail to oncall@example.com; handed to the active "
                                "partner."),
                std::string::npos)
          << ErrorLog();
    }
    for (const std::string& name : List(Folder("Email"))) ::unlink((Folder("Email") + "/" + name).c_str());
    for (const char* archive : {"PageSent", "PageFailed"})
      for (const std::string& name : List(data + "/MsgArchive/" + archive))
        ::unlink((data + "/MsgArchive/" + archive + "/" + name).c_str());
  }
}

// A mail's end is recorded while its mirror is retracted from the partner's
// folder, a wait that lets the loop run: the output's next step, which
// clears the message it reported, comes inside it here. The page ends all
// the same, once: its mirror retracted, its line archived, its file gone
// from the output's hands, so that nothing is left for a step-down to hand
// to the partner and send again.
TEST_F(TimedOutputs, AMailEndsWholeWhileItsOutputMovesOnDuringTheEnd) {
  SmtpTestServer server;
  ASSERT_TRUE(server.running()) << server.why();
  MailAccount(server.port());
  EmailDevice(5, "nurse@example.com");
  gSystemSettings.UseRemoteFolder = true;
  const std::string name = "000500001_PN000.NP5";
  Queue("Email", name, "Mirrored^_-_^Ended once\r\n");
  const std::string mirror = partner + "/MsgQueue/Mirror/Email/" + name;
  files::MakeDirs(files::FolderOf(mirror));
  WriteText(mirror, "Mirrored^_-_^Ended once\r\n");
  // The call into the partner's folder goes on once the output's next step
  // has run on the window's thread, as the queue timer runs it there.
  struct Step {
    std::mutex m;
    std::condition_variable cv;
    bool ran = false;
  };
  auto step = std::make_shared<Step>();
  FolderCallHook() = [step, share = partner](const std::string& folder) {
    if (folder != share) return;
    PostToWindowThread([step] {
      ProcessEmailOutput();
      std::lock_guard<std::mutex> lock(step->m);
      step->ran = true;
      step->cv.notify_all();
    });
    std::unique_lock<std::mutex> lock(step->m);
    step->cv.wait_for(lock, 10s, [&] { return step->ran; });
  };
  ProcessEmailOutput();  // take
  ProcessEmailOutput();  // send
  ASSERT_EQ(gEmailOutputState, 4);
  ASSERT_TRUE(AwaitOwnedWork(10s));  // the answer heard, the end recorded
  FolderCallHook() = nullptr;
  EXPECT_TRUE(step->ran);
  EXPECT_EQ(gEmailOutputState, 0);
  EXPECT_EQ(server.mails(1).size(), 1u);
  EXPECT_EQ(Occurrences(Archived("PageSent"), "Email Message - Subject: Mirrored"), 1u) << Archived("PageSent");
  EXPECT_FALSE(files::Exists(mirror));
  EXPECT_TRUE(List(Folder("Email")).empty()) << testing::PrintToString(List(Folder("Email")));
  EXPECT_FALSE(IsPageInHand(Folder("Email") + "/" + name));
  EXPECT_EQ(ErrorLog(), "");
}

// The other server of a pair took the page from the e-mail output's hands
// (its take-over's move renames the file in hand into its own folder) while
// the mail was out: the page is no longer this server's to end. Whether the
// mail server took the mail or not, no row, no archive line, and one log line
// that names the page and says the partner took it.
TEST_F(TimedOutputs, APageTakenFromTheOutputsHandsIsEndedNeitherAsSentNorAsFailed) {
  struct Case {
    const char* name;
    bool serverAnswers;
  } cases[] = {{"sent", true}, {"not taken", false}};
  const std::string partnerEmail = dataDir.path() + "/partner/MsgQueue/Email";
  files::MakeDirs(partnerEmail);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SmtpTestServer server;
    ASSERT_TRUE(server.running()) << server.why();
    MailAccount(c.serverAnswers ? server.port() : SmtpTestServer::FreePort());
    EmailDevice(8, "oncall@example.com");
    Queue("Email", "000800001_PN000.NP5", "Taken^_-_^By the partner\r\n");
    ProcessEmailOutput();  // take
    ProcessEmailOutput();  // send
    ASSERT_EQ(gEmailOutputState, 4);
    ASSERT_EQ(std::rename((Folder("Email") + "/.InHand.000800001_PN000.NP5").c_str(),
                          (partnerEmail + "/000800001_PN000.NP5").c_str()),
              0);
    ASSERT_TRUE(AwaitOwnedWork(10s));
    sim.advance(c.serverAnswers ? 1000ms : 61000ms);
    EXPECT_GE(RunEmailToIdle(), 1);
    EXPECT_EQ(Archived("PageSent"), "");
    EXPECT_EQ(Archived("PageFailed"), "");
    EXPECT_TRUE(monitor.rows.empty());
    EXPECT_EQ(Occurrences(ErrorLog(), "Queue file 000800001_PN000.NP5 is no longer in " + Folder("Email") +
                                          ", where its output held it: the partner server took it and records its "
                                          "end; none is recorded here."),
              1u)
        << ErrorLog();
    EXPECT_EQ(Occurrences(ErrorLog(), "000800001_PN000.NP5"), 1u) << ErrorLog();
    EXPECT_TRUE(List(Folder("Email")).empty());
    EXPECT_FALSE(IsPageInHand(Folder("Email") + "/000800001_PN000.NP5"));
    ::unlink((partnerEmail + "/000800001_PN000.NP5").c_str());
    ::unlink(programDir.file(gAppName + ".log").c_str());
  }
}

// The same check is made for every output, in the one path that ends a
// page: a page the PC audio output played after the partner took its file.
TEST_F(PCAudio, APlayedPageTakenFromTheOutputsHandsIsNotArchived) {
  Recorded(7, true, WaveFile("\x10\x20\x30\x40"));
  Save(Device(10, "7", "1", "A"));
  Queue("AudioOut", "001000001_PN000.NP5", "7\r\n");
  ProcessPCAudioOutput();  // take
  ASSERT_EQ(gAudioOutputState, 2);
  ASSERT_EQ(std::rename((Folder("AudioOut") + "/.InHand.001000001_PN000.NP5").c_str(),
                        (dataDir.path() + "/taken.NP5").c_str()),
            0);
  ProcessPCAudioOutput();  // play and report
  EXPECT_EQ(Archived("PageSent"), "");
  EXPECT_EQ(Archived("PageFailed"), "");
  EXPECT_TRUE(monitor.rows.empty());
  EXPECT_EQ(Occurrences(ErrorLog(), "Queue file 001000001_PN000.NP5 is no longer in " + Folder("AudioOut") +
                                        ", where its output held it: the partner server took it"),
            1u)
      << ErrorLog();
}

// A mail server that holds its answer after the message body stops nothing:
// the output's step returns at once, the queue timer goes on distributing
// and the timers keep their pace; once the server answers, the mail is
// reported sent.
TEST_F(TimedOutputs, HeldMailAnswerHoldsUpNothing) {
  SmtpTestServer::Options holding;
  holding.holdAfterData = 20s;
  SmtpTestServer server(holding);
  ASSERT_TRUE(server.running()) << server.why();
  MailAccount(server.port());
  EmailDevice(5, "nurse@example.com");
  Save(Device(6, "4", "2", "W"));
  Queue("Email", "000500001_PN000.NP5", "Held^_-_^Answered late\r\n");
  int ticks = 0;
  sim.startTimer(50, [&] { ++ticks; });

  ProcessEmailOutput();  // take
  const auto before = std::chrono::steady_clock::now();
  ProcessEmailOutput();  // send: returns while the server holds its answer
  ASSERT_EQ(gEmailOutputState, 4);
  ASSERT_TRUE(server.waitHeld(10s)) << "the message body reached the server";
  EXPECT_TRUE(server.mails(0, 0ms).empty()) << "the answer is still held";
  EXPECT_LT(std::chrono::steady_clock::now() - before, 10s);

  // Meanwhile the queue and the timers go on.
  WriteText(Inbox() + "/000600001_PC001.NP5", "Next page^_-_^\r\n");
  sim.startTimer(50, [] { DistributeQueue(); });  // the main window's queue timer
  StartQueueTimer(500);                           // the timed outputs
  sim.advance(2000ms);
  EXPECT_EQ(List(Folder("Widearea")).size(), 1u);
  EXPECT_TRUE(List(Inbox()).empty());
  EXPECT_GE(ticks, 40);
  EXPECT_EQ(gEmailOutputState, 4);
  EXPECT_EQ(EmailsInFlight(), 1u);

  server.release();
  ASSERT_TRUE(AwaitOwnedWork(10s));
  EXPECT_TRUE(gEmailSendResult);
  sim.advance(1500ms);  // result, report, finish
  StopQueueTimer();
  EXPECT_EQ(gEmailOutputState, 0);
  ASSERT_EQ(server.mails(1).size(), 1u);
  EXPECT_NE(Archived("PageSent").find("Email Message - Subject: Held"), std::string::npos) << Archived("PageSent");
  EXPECT_EQ(Archived("PageFailed"), "");
  EXPECT_EQ(ErrorLog(), "");
}

// A mail server that takes the message body and never answers: the mail
// client gives up after its own minute, and the page fails in the words of a
// server that did not answer, as when the output's minute runs out first.
TEST_F(TimedOutputs, AMailServerThatNeverAnswersFailsThePageAsNoAnswer) {
  SmtpTestServer::Options holding;
  holding.holdAfterData = 10min;
  SmtpTestServer server(holding);
  ASSERT_TRUE(server.running()) << server.why();
  MailAccount(server.port());
  EmailDevice(9, "ward9@example.com");
  Queue("Email", "000900001_PN000.NP5", "Silent^_-_^Nobody answers\r\n");
  ProcessEmailOutput();  // take
  ProcessEmailOutput();  // send
  ASSERT_EQ(gEmailOutputState, 4);
  // The client's own time-out (one minute of real time) ends the send first.
  ASSERT_TRUE(AwaitOwnedWork(150s));
  EXPECT_FALSE(gEmailSendResult);
  sim.advance(60000ms);
  EXPECT_EQ(RunEmailToIdle(), 3);  // result, report, finish
  EXPECT_EQ(Occurrences(ErrorLog(), FailedPageLine("000900001_PN000.NP5",
                                                   "the mail server did not answer within one minute")),
            1u)
      << ErrorLog();
  EXPECT_EQ(Occurrences(ErrorLog(), "did not take the mail"), 0u) << ErrorLog();
  EXPECT_NE(Archived("PageFailed").find(", 91, 3, Standard Device, 0009, Email Message - Subject: Silent  Message: "
                                        "Nobody answers"),
            std::string::npos)
      << Archived("PageFailed");
}

// An e-mail page taken, and its device deleted while the page is in hand: at
// the next start the page fails (Device N/A) in the words of a mail, as every
// page of the e-mail folder reads, not as its text with the marker.
TEST_F(TimedOutputs, AnEmailPageWhoseDeviceWasDeletedInHandFailsInMailWords) {
  MailAccount(SmtpTestServer::FreePort());
  EmailDevice(9, "ward9@example.com");
  Queue("Email", "000900001_PN000.NP5", "Subj X^_-_^Y\r\n");
  ProcessEmailOutput();  // take: the page is in hand
  ASSERT_EQ(gEmailOutputState, 2);
  DeviceRecord gone = BlankDeviceRecord();
  ASSERT_TRUE(WriteDeviceRecord(gone, 9));
  // A stop while the page is in hand, and a start.
  ResetTimedOutputs();
  ReturnAllPagesInHand();
  EXPECT_EQ(RunEmailToIdle(), 1);
  EXPECT_TRUE(List(Folder("Email")).empty());
  const std::string failed = Archived("PageFailed");
  EXPECT_NE(failed.find(", 91, 1, "), std::string::npos) << failed;
  EXPECT_NE(failed.find("0009, Email Message - Subject: Subj X  Message: Y"), std::string::npos) << failed;
  EXPECT_EQ(failed.find("^_-_^"), std::string::npos) << failed;
  EXPECT_EQ(FailureRowDevices(monitor), (std::multiset<std::string>{"0009"}));
}

TEST_F(TimedOutputs, EmailForAMissingDeviceIsArchivedAsFailedAndLogged) {
  Queue("Email", "004400001_PN000.NP5", "Subject^_-_^Body\r\n");
  ProcessEmailOutput();
  EXPECT_EQ(gEmailOutputState, 0);
  EXPECT_TRUE(List(Folder("Email")).empty());
  EXPECT_EQ(Archived("PageSent"), "");
  EXPECT_NE(Archived("PageFailed").find("0044"), std::string::npos) << Archived("PageFailed");
  EXPECT_NE(ErrorLog().find("device 0044 is not in the device file"), std::string::npos) << ErrorLog();
}

// A page for a device of another service, in a folder that refuses every
// change: it is taken under its queue name, fails once, is set aside once
// (its file cannot be removed) and the output goes on; nothing is logged
// again at the passes after.
TEST_F(TimedOutputs, AFailedAudioPageThatCannotBeRemovedEndsOnce) {
  Save(Device(3, "5", "1", "E"));
  const std::string name = "000300001_PN000.NP5";
  Queue("AudioOut", name, "12\r\n");
  ReadOnlyFolder locked(Folder("AudioOut"));
  if (!locked.ok()) GTEST_SKIP() << "this run cannot make a folder refuse changes (root without the immutable flag?)";
  StartQueueTimer(500);
  sim.advance(1000ms);
  EXPECT_EQ(gAudioOutputState, 0);
  const std::string logged = ErrorLog();
  sim.advance(5000ms);
  StopQueueTimer();
  EXPECT_EQ(gAudioOutputState, 0);
  EXPECT_EQ(ErrorLog(), logged) << "nothing more to tell at the passes after its end";
  EXPECT_EQ(List(Folder("AudioOut")), std::vector<std::string>{name});
  EXPECT_EQ(Archived("PageSent"), "");
  EXPECT_EQ(FailedReasons(), (std::map<std::string, std::vector<std::string>>{{"0003", {"1"}}}))
      << "failed once, not at every try to remove it";
  EXPECT_EQ(Occurrences(logged, "Queue file " + name + " has ended but cannot be removed"), 1u) << logged;
}

// A device file that cannot be read when the e-mail output takes its page:
// the queue file is gone already, so the page fails (reason 1) with its row.
TEST_F(TimedOutputs, EmailWithAnUnreadableDeviceFileFails) {
  Queue("Email", "004500001_PN000.NP5", "Subject^_-_^Body\r\n");
  std::filesystem::remove(data + "/Devices.DBS");
  ProcessEmailOutput();
  EXPECT_EQ(gEmailOutputState, 0);
  EXPECT_TRUE(List(Folder("Email")).empty());
  EXPECT_EQ(FailedReasons(), (std::map<std::string, std::vector<std::string>>{{"0045", {"1"}}}));
  EXPECT_EQ(FailureRowDevices(monitor), (std::multiset<std::string>{"0045"}));
  EXPECT_EQ(Occurrences(ErrorLog(), FailedPageLine("004500001_PN000.NP5", "device 0045 cannot be read")), 1u)
      << ErrorLog();
}

}  // namespace
}  // namespace orv::test
