// The encoder command line of every device kind, the request bookkeeping and
// the result texts of the Local TX driver.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "alerts/alert_descriptions.h"
#include "protocols/input_fixture.h"
#include "core/files.h"
#include "core/timers.h"
#include "monitor/failure_rows.h"
#include "platform/audio.h"
#include "protocols/equipment_state.h"
#include "protocols/local_tx.h"
#include "support/wave_file.h"

namespace orv::test {
namespace {

class LocalTXTest : public InputTest {
 protected:
  // Pager 12 of the receiver type given, as the encoder sessions address it
  // (mode 1, baud 1, capcode 1234567).
  DeviceRecord PagerOnTheEncoder(const std::string& receiver) {
    DeviceRecord d = Device(12, "4", receiver, "T");
    d.Mode = "1";
    d.Baud = "1";
    d.Capcode = "1234567";
    return d;
  }
  PortState Page(const std::string& type, const std::string& receiver, const std::string& text,
                 const std::string& source = "PN000") {
    PortState st;
    st.Device = Device(12, type, receiver, "T");
    st.Device.Mode = "1";
    st.Device.Baud = "2";
    st.Device.Capcode = "1234567";
    st.Device.AlertParam3 = 7;
    st.DeviceID = "0012";
    st.MessageText = text;
    st.Source = source;
    return st;
  }
};

TEST_F(LocalTXTest, CommandLineOfEveryDeviceKind) {
  struct Case {
    const char* type;
    const char* receiver;
    const char* text;
    const char* line;
  } cases[] = {
      {"4", "2", "HELLO", "IP12A1234567HELLO"},
      {"4", "1", "5551234", "IP12T12345675551234"},
      {"4", "3", "42", "IP12N123456742"},
      {"4", "4", "0053", "IP12V1234567VM30*"},
      {"4", "5", "", "IP12V1234567VM70*"},
      {"4", "6", "", "IP12V1234567VM70*"},
      {"1", "1", "12345", "IP12A1234567GT12345*"},
      {"1", "1", "123456", "IP12A1234567GM123456*"},
      {"1", "2", "0052", "IP12S1234567VM20*"},
      {"1", "3", "", "IP12S1234567VM70*"},
      {"1", "4", "", "IP12S1234567VM70*"},
      {"2", "0", "00101", "IP12A1234567CR10010*"},
      {"2", "0", "00103", "IP12A1234567CR00010*"},
      {"2", "0", "00102", "IP12A1234567CR10000*"},
      {"2", "0", "00109", "IP12A1234567"},
      {"3", "0", "003021", "IP12A1234567CD30000*"},
      {"3", "0", "003012", "IP12A1234567CD50030*"},
      {"3", "0", "003030", "IP12A1234567CD00030*"},
      {"3", "0", "003032", "IP12A1234567CD40030*"},
      {"3", "0", "00301", "IP12A1234567CD10030*"},
      {"3", "0", "003019", "IP12A12345670030*"},
      {"3", "0", "00304", "IP12A1234567"},
      {"5", "0", "001", "IP12A1234567SB001*"},
      {"5", "0", "0100000Fire drill", "IP12A1234567SB0100000*Fire drill"},
      {"5", "0", "0100000", "IP12A1234567SB0100000*"},
      {"9", "0", "TEXT", "IP12A1234567TEXT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.type) + "/" + c.receiver + " " + c.text);
    PortState st = Page(c.type, c.receiver, c.text);
    EXPECT_EQ(LocalTXCommandLine(st), c.line);
  }
  // Pager text is cut to 240 characters; a voice file to a text pager sends no text.
  PortState longText = Page("4", "2", std::string(300, 'x'));
  EXPECT_EQ(LocalTXCommandLine(longText), "IP12A1234567" + std::string(240, 'x'));
  PortState voice = Page("4", "2", "HELLO");
  voice.VoicePage = true;
  EXPECT_EQ(LocalTXCommandLine(voice), "IP12A1234567");
  // A short capcode keeps its blanks.
  PortState shortCap = Page("4", "2", "HI");
  shortCap.Device.Capcode = "77";
  EXPECT_EQ(LocalTXCommandLine(shortCap), "IP12A77     HI");
}

TEST_F(LocalTXTest, TimeStampOnDisplaysAndTextPagers) {
  const char* saved = std::getenv("TZ");
  const std::string savedTz = saved ? saved : "";
  setenv("TZ", "UTC", 1);
  tzset();
  // 2026-07-01 15:07:09 UTC
  sim.setNow(Clock::from_time_t(1782918429));
  EXPECT_EQ(TwelveHourTime(runtime().now()), "03:07:09 PM");
  PortState display = Page("5", "0", "0100000Fire drill");
  display.Device.TimeStamp = "Y";
  EXPECT_EQ(LocalTXCommandLine(display), "IP12A1234567SB0100000*Fire drill 03:07:09 PM");
  EXPECT_EQ(display.MessageText, "0100000Fire drill 03:07:09 PM");
  PortState tone = Page("4", "1", "123");
  tone.Device.TimeStamp = "Y";
  EXPECT_EQ(LocalTXCommandLine(tone), "IP12T1234567123");
  if (saved) setenv("TZ", savedTz.c_str(), 1);
  else unsetenv("TZ");
  tzset();
}

TEST_F(LocalTXTest, RequestStampsTheDeviceTableAndFile) {
  gDeviceTable.assign(kDeviceTableSize, DeviceTableEntry{});
  PortState st = Page("4", "2", "QS01", "PS000");
  st.Device.SN = "XY-ABCDEF";
  st.Device.TestMode = true;
  st.Device.TestResponsePort = 4;
  Save(st.Device);
  // Building the command line stamps nothing; the stamp is a step of its own.
  EXPECT_EQ(LocalTXCommandLine(st), "IP12A0ABCDEFQS01");
  EXPECT_EQ(gDeviceTable[11].SVTestRequestTime, 0);
  StampLocalTXRequest(st);
  const double now = vb::ToOleDate(runtime().now());
  const DeviceTableEntry& e = gDeviceTable[11];
  EXPECT_DOUBLE_EQ(e.SVTestRequestTime, now);
  EXPECT_EQ(e.SVTestResponseSource, 4);
  const double after = (e.SVTestResponseTime - e.SVTestRequestTime) * 86400.0;
  EXPECT_GE(after, 9.999);
  EXPECT_LE(after, 15.001);
  // The request time at offset 529 of the device's record.
  std::ifstream in(data + "/Devices.DBS", std::ios::binary);
  in.seekg(static_cast<std::streamoff>(11 * DeviceRecord::kSize + 529));
  double stored = 0;
  in.read(reinterpret_cast<char*>(&stored), sizeof stored);
  EXPECT_DOUBLE_EQ(stored, now);

  // A settings query stamps the query time; "QS11" goes to the stored capcode.
  PortState query = Page("4", "2", "QS11", "PS000");
  StampLocalTXRequest(query);
  EXPECT_EQ(LocalTXCommandLine(query), "IP12A1234567QS11");
  EXPECT_DOUBLE_EQ(gDeviceTable[11].QueryRequestDateTime, now);

  // A request whose device ID addresses no entry is refused.
  PortState bad = Page("4", "2", "QS01", "PS000");
  bad.Device.PagerNo = "ABCD";
  EXPECT_THROW(StampLocalTXRequest(bad), vb::VbException);
}

// A device-editor Save made while a supervision request is in the port's
// hands (taken, the encoder not yet answering) stays: the request writes only
// its time over the record as the file then holds it.
TEST_F(LocalTXTest, RequestKeepsADeviceSaveMadeWhileItIsInHand) {
  gDeviceTable.assign(kDeviceTableSize, DeviceTableEntry{});
  Open({InputPort(1, 13, "2")});
  DeviceRecord d = PagerOnTheEncoder("2");
  d.SN = "XY-ABCDEF";
  Save(d);
  files::MakeDirs(Folder("SerialOut/COM001"));
  WriteText(Folder("SerialOut/COM001/001212345_PS000.NP5"), "QS01\r\n");
  ASSERT_EQ(Written(1, 1), "\r");  // taken, with the device as it was read
  const double taken = vb::ToOleDate(runtime().now());
  DeviceRecord saved = d;
  saved.UserName = "Night desk";
  saved.Comments = "Moved to ward 3";
  saved.Capcode = "7654321";
  Save(saved);
  Arrive(1, "?99\r");
  ASSERT_EQ(Written(1, 17), "IP11A0ABCDEFQS01\r");
  std::vector<DeviceRecord> now;
  ASSERT_TRUE(GetDevice(now, "0012"));
  EXPECT_EQ(now[0].UserName, "Night desk" + std::string(15, ' '));
  EXPECT_EQ(now[0].Comments, "Moved to ward 3" + std::string(35, ' '));
  EXPECT_EQ(now[0].Capcode, "7654321");
  EXPECT_GE(now[0].SupervisionRequestTime, taken);
  EXPECT_DOUBLE_EQ(now[0].SupervisionRequestTime, gDeviceTable[11].SVTestRequestTime);
}

TEST_F(LocalTXTest, ResultTexts) {
  EXPECT_EQ(LocalTXEventText(Page("4", "1", "555")), "Tone Only Message");
  EXPECT_EQ(LocalTXEventText(Page("4", "2", "HELLO")), "HELLO");
  EXPECT_EQ(LocalTXEventText(Page("4", "4", "5")), "Pre-Recorded Voice Message 005");
  EXPECT_EQ(LocalTXEventText(Page("1", "2", "12")), "Pre-Recorded Voice Message 012");
  // A speaker's voice code: the message number, then its alert level.
  EXPECT_EQ(LocalTXEventText(Page("1", "2", "0125")), "Pre-Recorded Voice Message 012");
  EXPECT_EQ(LocalTXEventText(Page("4", "5", "")), "User Recorded Voice Message");
  PortState live = Page("1", "3", "");
  live.IsLiveVoice = true;
  EXPECT_EQ(LocalTXEventText(live), "Live / User Recorded Voice Message");
  EXPECT_EQ(LocalTXEventText(Page("1", "3", "")), "User Recorded Voice Message");
  EXPECT_EQ(LocalTXEventText(Page("2", "0", "00101")), "Action: Activate, 10 Seconds");
  EXPECT_EQ(LocalTXEventText(Page("5", "0", "0100000x")),
            "Slot: 02, Time Slice: 5 Seconds, Effect: Rotate, Color: High Red, Timeout: Infinite, Font: 7 Dots Height, "
            "Alignment: Left, Message: x");
  EXPECT_EQ(LocalTXEventText(Page("1", "1", "12345")),
            "Alert Type: 1, Length: 2, Level: 3 - High, Repeat: 5, Delay: 4 Seconds");
  EXPECT_EQ(LocalTXEventText(Page("4", "2", "QS01", "PS000")), "QS01");
}

// Voice pages played on the PC's sound output, here ALSA's file plugin: what
// is played lands in a file.
class LocalTXVoiceTest : public LocalTXTest {
 protected:
  void SetUp() override {
    LocalTXTest::SetUp();
    played = dataDir.path() + "/played.raw";
    platform::SetAudioDevice("file:'" + played + "',raw");
    gVoiceMessages.assign(static_cast<size_t>(gMaxVoiceMessages), VoiceMessageRecord{});
    files::MakeDirs(data + "/MsgVoice");
    Open({InputPort(1, 13, "2")});
  }
  void TearDown() override {
    platform::StopPlayback();
    platform::SetAudioDevice("");
    LocalTXTest::TearDown();
  }
  std::string Played() { return files::Exists(played) ? ReadText(played) : std::string(); }
  std::string ArchivedIn(const std::string& folder) {
    std::string all;
    for (const std::string& name : List(data + "/MsgArchive/" + folder)) all += ReadText(data + "/MsgArchive/" + folder + "/" + name);
    return all;
  }
  // One voice page from the liveness check to the encoder's final "*".
  void Exchange(const std::string& line) {
    ASSERT_EQ(Written(1, 1), "\r");
    Arrive(1, "?99\r");
    ASSERT_EQ(Written(1, line.size()), line);
    Arrive(1, "!*\r");
    // The pre-page delay (40 ticks without a setting), then the sound; its end
    // is waited for on real time before the passes go on.
    Passes(42);
    ASSERT_TRUE(platform::WaitPlaybackEnd(5000));
    ASSERT_EQ(Written(1, 1), "\x04");
    Arrive(1, "*\r");
    Passes(3);
  }
  std::string played;
};

TEST_F(LocalTXVoiceTest, RecordedMessagePlayedAndAcknowledged) {
  const std::string samples = "\x10\x20\x30\x40\x50\x60\x70\x80";
  gVoiceMessages[4].Active = "Y";
  WriteText(data + "/MsgVoice/005.WAV", WaveFile(samples));
  DeviceRecord d = PagerOnTheEncoder("4");
  Save(d);
  files::MakeDirs(Folder("SerialOut/COM001"));
  WriteText(Folder("SerialOut/COM001/001212345_PN000.NP5"), "0053\r\n");
  Exchange("IP11V1234567VM30*\r");
  EXPECT_EQ(Played().substr(0, samples.size()), samples);
  EXPECT_NE(ArchivedIn("PageSent").find("Pre-Recorded Voice Message 005"), std::string::npos) << ArchivedIn("PageSent");
  EXPECT_EQ(ArchivedIn("PageFailed"), "");
  EXPECT_EQ(EventMessages(), std::vector<std::string>{"Pre-Recorded Voice Message 005"});
  EXPECT_TRUE(files::Exists(data + "/MsgVoice/005.WAV")) << "a recorded message stays";
  EXPECT_FALSE(gPortStates[0].Busy);
  EXPECT_EQ(gPortStates[0].State, 0);
}

TEST_F(LocalTXVoiceTest, VoiceEndNotAcknowledgedIsSentTwiceMoreThenFails) {
  gVoiceMessages[4].Active = "Y";
  WriteText(data + "/MsgVoice/005.WAV", WaveFile("\x10\x20\x30\x40"));
  DeviceRecord d = PagerOnTheEncoder("4");
  Save(d);
  files::MakeDirs(Folder("SerialOut/COM001"));
  WriteText(Folder("SerialOut/COM001/001212345_PN000.NP5"), "0053\r\n");
  ASSERT_EQ(Written(1, 1), "\r");
  Arrive(1, "?99\r");
  ASSERT_EQ(Written(1, 18), "IP11V1234567VM30*\r");
  Arrive(1, "!*\r");
  Passes(42);
  ASSERT_TRUE(platform::WaitPlaybackEnd(5000));
  ASSERT_EQ(Written(1, 1), "\x04");
  // No "*": the end of voice goes again after 100 ticks, a third time after
  // another 200, and the page is reported failed.
  Passes(95);
  EXPECT_EQ(Written(1, 1, 0), "");
  EXPECT_EQ(Written(1, 1, 20), "\x04");
  Passes(190);
  EXPECT_EQ(Written(1, 1, 0), "");
  EXPECT_EQ(Written(1, 1, 20), "\x04");
  Passes(3);
  EXPECT_NE(ArchivedIn("PageFailed").find("Pre-Recorded Voice Message 005"), std::string::npos)
      << ArchivedIn("PageFailed");
  EXPECT_EQ(ArchivedIn("PageSent"), "");
  // Its one row is the failure row.
  ASSERT_EQ(monitor.rows.size(), 1u);
  EXPECT_EQ(monitor.rows[0].texts[1], "NA/Failed");
  EXPECT_EQ(monitor.rows[0].texts[3], "0012");
  EXPECT_NE(ErrorLog().find("Queue file 001212345_PN000.NP5 was not sent: serial port 1, Local TX: the encoder did not "
                            "acknowledge the page"),
            std::string::npos)
      << ErrorLog();
  EXPECT_FALSE(gPortStates[0].Busy);
  EXPECT_EQ(gPortStates[0].State, 0);
}

// The sound goes into a pipe that the test reads only when let go, so the
// player cannot finish on its own: the voice part ends at its deadline.
TEST_F(LocalTXVoiceTest, PlaybackDeadlineEndsTheVoicePart) {
  const std::string pipe = dataDir.path() + "/player.pipe";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  const int reader = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  std::atomic<bool> letGo{false};
  struct Drain {
    std::atomic<bool>& letGo;
    std::thread thread;
    int fd;
    ~Drain() {
      letGo = true;
      thread.join();
      ::close(fd);
    }
  } drain{letGo, std::thread([&] {
            char buf[65536];
            for (;;) {
              pollfd p{reader, POLLIN, 0};
              if (!letGo) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                continue;
              }
              if (::poll(&p, 1, 10000) <= 0) return;
              if (::read(reader, buf, sizeof buf) == 0) return;
            }
          }),
          reader};
  platform::SetAudioDevice("file:'" + pipe + "',raw");
  gSystemSettings.VoiceMaxTime = 0;  // the deadline is 3 s after "!*"

  std::string samples(400000, '\0');  // 50 s of sound
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<char>(i * 7 % 251 + 1);
  DeviceRecord d = PagerOnTheEncoder("5");
  d.AlertParam3 = 7;
  Save(d);
  files::MakeDirs(Folder("SerialOut/COM001"));
  const std::string file = Folder("SerialOut/COM001/001212345_PN000.WA5");
  WriteText(file, WaveFile(samples));
  ASSERT_EQ(Written(1, 1), "\r");
  Arrive(1, "?99\r");
  ASSERT_EQ(Written(1, 18), "IP11V1234567VM70*\r");
  Arrive(1, "!*\r");
  Passes(42);
  ASSERT_TRUE(platform::IsPlaying());
  // The deadline passes while the sound still plays: the end of voice goes out.
  ASSERT_EQ(Written(1, 1, 60), "\x04");
  EXPECT_TRUE(platform::IsPlaying());
  letGo = true;
  Arrive(1, "*\r");
  Passes(3);
  EXPECT_FALSE(platform::IsPlaying()) << "the sound is ended with the page";
  EXPECT_FALSE(files::Exists(file));
  EXPECT_NE(ArchivedIn("PageSent").find("User Recorded Voice Message"), std::string::npos) << ArchivedIn("PageSent");
  EXPECT_FALSE(gPortStates[0].Busy);
}

TEST_F(LocalTXVoiceTest, QueuedVoiceFilePlayedThenRemoved) {
  const std::string samples = "\x01\x02\x03\x04";
  DeviceRecord d = PagerOnTheEncoder("5");
  d.AlertParam3 = 7;
  Save(d);
  files::MakeDirs(Folder("SerialOut/COM001"));
  const std::string file = Folder("SerialOut/COM001/001212345_PN000.WA5");
  WriteText(file, WaveFile(samples));
  Exchange("IP11V1234567VM70*\r");
  EXPECT_EQ(Played().substr(0, samples.size()), samples);
  EXPECT_FALSE(files::Exists(file));
  EXPECT_NE(ArchivedIn("PageSent").find("User Recorded Voice Message"), std::string::npos) << ArchivedIn("PageSent");
  EXPECT_EQ(EventMessages(), std::vector<std::string>{"User Recorded Voice Message"});
}

// A queued voice page is in the port's hands from its take until its end is
// recorded: when its row comes (just before its archive line) its file is
// still on disk under its name in hand, which a start after a kill there
// hands out again; it goes only after the archive line, once. Sent, failed
// by the encoder, and failed because its device cannot be read.
TEST_F(LocalTXVoiceTest, VoicePageStaysOnDiskUntilItsArchiveLine) {
  const std::string folder = Folder("SerialOut/COM001");
  files::MakeDirs(folder);
  struct Case {
    const char* name;
    bool deviceReadable;
    std::function<void()> encoder;
    const char* archive;
    const char* archived;
  } cases[] = {
      {"001212345_PN000.WA5", true, [&] { Exchange("IP11V1234567VM70*\r"); }, "PageSent",
       "Standard Device, 0012, User Recorded Voice Message"},
      {"001212346_PN000.WA5", true,
       [&] {
         ASSERT_EQ(Written(1, 1), "\r");
         Arrive(1, "?99\r");
         ASSERT_EQ(Written(1, 18), "IP11V1234567VM70*\r");
         EXPECT_EQ(List(folder), std::vector<std::string>{".InHand.001212346_PN000.WA5"}) << "taken in hand";
         Passes(160);  // no "!*"
         ASSERT_EQ(Written(1, 1), "\x04");
       },
       "PageFailed", "1, Standard Device, 0012, User Recorded Voice Message"},
      // (taken once a late "!*" of the page before can no longer come)
      {"001212347_PN000.WA5", false, [&] { Passes(200); }, "PageFailed", "1, Standard Device, 0012, Voice Message"},
  };
  std::vector<std::vector<std::string>> atRow;
  monitor.onRow = [&] { atRow.push_back(List(folder)); };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    atRow.clear();
    std::filesystem::remove_all(data + "/MsgArchive");
    DeviceRecord d = PagerOnTheEncoder("5");
    d.AlertParam3 = 7;
    Save(d);
    if (!c.deviceReadable) std::filesystem::remove(data + "/Devices.DBS");
    WriteText(folder + "/" + c.name, WaveFile("\x01\x02\x03\x04"));
    c.encoder();
    for (int k = 0; k < 100 && (gPortStates[0].Busy || gPortStates[0].State != 0); ++k) Pass();
    EXPECT_EQ(atRow, std::vector<std::vector<std::string>>{{std::string(".InHand.") + c.name}});
    EXPECT_EQ(List(folder), std::vector<std::string>{});
    EXPECT_EQ(Occurrences(ArchivedIn(c.archive), c.archived), 1u) << ArchivedIn(c.archive);
  }
  monitor.onRow = nullptr;
}

// A voice page whose queue file cannot be removed (the folder's rights
// changed) ends once: the file is set aside and told once, and the port never
// takes it again. Sent: it is played and archived once. Failed (the device
// file cannot be read when the port takes it): it is reported once.
TEST_F(LocalTXVoiceTest, VoiceFileThatCannotBeRemovedEndsOnce) {
  auto count = [](const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
  };
  struct Case {
    bool sent;
    const char* name;
    const char* rowKind;
    const char* rowText;
    const char* archive;
    const char* archived;
  } cases[] = {
      {true, "001212345_PN000.WA5", "Network", "User Recorded Voice Message", "PageSent",
       "Standard Device, 0012, User Recorded Voice Message"},
      {false, "001212346_PN000.WA5", "NA/Failed", "Device N/A - Voice Message", "PageFailed",
       "1, Standard Device, 0012, Voice Message"},
  };
  const std::string folder = Folder("SerialOut/COM001");
  files::MakeDirs(folder);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DeviceRecord d = PagerOnTheEncoder("5");
    d.AlertParam3 = 7;
    Save(d);
    if (!c.sent) std::filesystem::remove(data + "/Devices.DBS");
    WriteText(folder + "/" + c.name, WaveFile("\x01\x02\x03\x04"));
    const size_t rowsBefore = monitor.rows.size();
    {
      ReadOnlyFolder readOnly(folder);
      if (!readOnly.ok()) GTEST_SKIP() << "this run cannot make a folder refuse changes";
      if (c.sent) Exchange("IP11V1234567VM70*\r");
      Passes(40);
      EXPECT_TRUE(files::Exists(folder + "/" + c.name));
    }
    std::filesystem::remove(folder + "/" + c.name);
    ASSERT_EQ(monitor.rows.size(), rowsBefore + 1);
    EXPECT_EQ(monitor.rows.back().texts[1], c.rowKind);
    EXPECT_EQ(monitor.rows.back().texts[4], c.rowText);
    EXPECT_EQ(count(ArchivedIn(c.archive), c.archived), 1u) << ArchivedIn(c.archive);
    EXPECT_EQ(count(ErrorLog(), std::string("Queue file ") + c.name + " has ended but cannot be removed"), 1u)
        << ErrorLog();
  }
  EXPECT_EQ(count(ErrorLog(), "Queue file 001212346_PN000.WA5 was not sent: serial port 1, Local TX: device 0012 "
                              "cannot be read or is deleted"),
            1u)
      << ErrorLog();
}

// A port found busy while idle (an exchange cut short) gives up after more
// than 600 ticks and takes the queued page.
TEST_F(LocalTXTest, BusyPortReturnsToIdleAfterSixHundredTicks) {
  Open({InputPort(1, 13, "2")});
  DeviceRecord d = PagerOnTheEncoder("2");
  Save(d);
  files::MakeDirs(Folder("SerialOut/COM001"));
  WriteText(Folder("SerialOut/COM001/001212345_PN000.NP5"), "HELLO\r\n");
  gPortStates[0].Busy = true;
  Passes(595);
  EXPECT_EQ(Written(1, 1, 0), "");
  EXPECT_TRUE(gPortStates[0].Busy);
  EXPECT_EQ(Written(1, 1, 20), "\r");
  Arrive(1, "?99\r");
  EXPECT_EQ(Written(1, 18), "IP11A1234567HELLO\r");
}

// Every way a Local TX page fails ends it once, with its reason in words on
// the System Monitor, its reason code in the failed-page archive and why in
// the log: what the encoder does not do is the device's (Device N/A); an
// encoder that does not answer at all holds its page five minutes, as any
// silent equipment does (No Connect). A supervision request cut short by a
// run-time error ends too (its answer or silence is the supervision cycle's
// to tell). Nothing is left in the port's folder. (A line that hangs up fails
// no page: its pages wait for the port, as the session localtx_hangup shows.)
TEST_F(LocalTXTest, EachFailureEndsThePageOnceWithItsReason) {
  Open({InputPort(1, 13, "2")});
  const std::string folder = Folder("SerialOut/COM001");
  files::MakeDirs(folder);
  const std::string page = "IP11A1234567";
  const std::string voice = "IP11V1234567VM30*\r";
  struct Case {
    const char* name;
    const char* receiver;  // of pager 12
    const char* file;
    const char* text;
    std::function<void()> encoder;  // what the encoder (or its line) does
    const char* row;                // the System Monitor's row; none for ""
    const char* archived;           // the failed-page archive line, from its reason code on; none for ""
    const char* why;                // in the log
  } cases[] = {
      {"no answer for five minutes", "2", "001200001_PN000.NP5", "QUIET",
       [&] {
         EXPECT_EQ(Written(1, 1), "\r");
         Passes(2 * 121 + 5);
         EXPECT_EQ(Written(1, 2), "\r\r");
         Passes(300 * 20);
         // Asked again every 10 s meanwhile; it answers once the page has
         // failed, and is detected again as at the opening.
         Pty(1).Drain();
         EXPECT_EQ(Written(1, 1), "\r");
         Arrive(1, "?99\r");
         EXPECT_EQ(Written(1, 1), "\r");
         Arrive(1, "?99\r");
         EXPECT_EQ(Written(1, 6), "?000M\r");
         Arrive(1, "12345N\r");
       },
       "No Connect - QUIET", "3, Standard Device, 0012, QUIET",
       "Queue file 001200001_PN000.NP5 was not sent: serial port 1, Local TX: the encoder on COM 1 did not answer for "
       "5 minutes"},
      {"no acknowledgement", "2", "001200002_PN000.NP5", "NOACK",
       [&] {
         EXPECT_EQ(Written(1, 1), "\r");
         Arrive(1, "?99\r");
         EXPECT_EQ(Written(1, page.size() + 6), page + "NOACK\r");
         Passes(200);
         EXPECT_EQ(Written(1, 1), "\x04");
       },
       "Device N/A - NOACK", "1, Standard Device, 0012, NOACK",
       "Queue file 001200002_PN000.NP5 was not sent: serial port 1, Local TX: the encoder did not acknowledge the page"},
      {"no transmitter for a voice page", "4", "001200003_PN000.NP5", "0053",
       [&] {
         EXPECT_EQ(Written(1, 1), "\r");
         Arrive(1, "?99\r");
         EXPECT_EQ(Written(1, voice.size()), voice);
         Passes(160);
         EXPECT_EQ(Written(1, 1), "\x04");
       },
       "Device N/A - Pre-Recorded Voice Message 005", "1, Standard Device, 0012, Pre-Recorded Voice Message 005",
       "Queue file 001200003_PN000.NP5 was not sent: serial port 1, Local TX: the encoder did not key the transmitter "
       "for the voice (no \"!*\")"},
      {"a voice message that is not recorded", "4", "001200004_PN000.NP5", "0053",
       [&] {
         EXPECT_EQ(Written(1, 1), "\r");
         Arrive(1, "?99\r");
         EXPECT_EQ(Written(1, voice.size()), voice);
         Arrive(1, "!*\r");
         Passes(42);
         EXPECT_EQ(Written(1, 1), "\x04");
       },
       "Device N/A - Pre-Recorded Voice Message 005", "1, Standard Device, 0012, Pre-Recorded Voice Message 005",
       "Queue file 001200004_PN000.NP5 was not sent: serial port 1, Local TX: voice message 5 is not available"},
      // No device table entry holds the requested device: a run-time error.
      {"a request cut short by an error", "2", "001200005_PS000.NP5", "QS01",
       [&] {
         EXPECT_EQ(Written(1, 1), "\r");
         Arrive(1, "?99\r");
         EXPECT_EQ(Written(1, 1), "\x04");
       },
       "", "", "Generated by: ID118-1\"\r\n\"Err #:9 - Subscript out of range"},
  };
  auto count = [](const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
  };
  const std::string archive = data + "/MsgArchive/PageFailed";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Save(PagerOnTheEncoder(c.receiver));
    std::filesystem::remove_all(archive);
    const size_t rowsBefore = monitor.rows.size();
    WriteText(folder + "/" + c.file, std::string(c.text) + "\r\n");
    c.encoder();
    // Until the page's file has gone and the port is idle again.
    for (int k = 0; k < 600 && (!List(folder).empty() || gPortStates[0].Busy || gPortStates[0].State != 0); ++k)
      Pass();
    std::vector<std::string> rows;
    for (size_t k = rowsBefore; k < monitor.rows.size(); ++k)
      if (monitor.rows[k].texts[1] == kFailedSourceName) rows.push_back(monitor.rows[k].texts[4]);
    EXPECT_EQ(rows, std::string(c.row).empty() ? std::vector<std::string>{} : std::vector<std::string>{c.row});
    std::string archived;
    for (const std::string& name : List(archive)) archived += ReadText(archive + "/" + name);
    EXPECT_EQ(List(archive).size(), std::string(c.archived).empty() ? 0u : 1u) << archived;
    if (!std::string(c.archived).empty()) {
      EXPECT_EQ(count(archived, c.archived), 1u) << archived;
    }
    EXPECT_EQ(count(ErrorLog(), c.why), 1u) << ErrorLog();
    EXPECT_EQ(List(folder), std::vector<std::string>{}) << "the page ends once and leaves nothing behind";
  }
}

// A Local TX output port whose encoder is the test, on a pseudo-terminal,
// served by the real pass; the encoder was detected at the port's opening.
class LocalTXIdleTest : public InputTest {
 protected:
  void SetUp() override {
    InputTest::SetUp();
    Open({InputPort(1, 13, "2")});
    gPortStates[0].LastDetect = runtime().now();
  }
  // One pass, which must not wait: the simulated clock moves by the pass's
  // own 50 ms and no more.
  void PassWithoutWaiting() {
    const SteadyTimePoint before = runtime().steadyNow();
    Pass();
    EXPECT_EQ(runtime().steadyNow() - before, std::chrono::milliseconds(50)) << "the pass waited";
  }
};

// Six quiet hours after the last detection the encoder is detected again by
// the port's probe, as at the opening, one query a pass: each query goes out
// in one pass and its answer is taken in a later one, so that no pass waits
// for the encoder (the other ports and timers go on meanwhile).
TEST_F(LocalTXIdleTest, EncoderDetectedAgainAfterSixQuietHours) {
  PortState& st = gPortStates[0];
  st.LastDetect = runtime().now() - std::chrono::minutes(359);
  Passes(5);
  EXPECT_EQ(Silence(1), "");
  // Input under way holds the detection off.
  gPortStates[0].LastDetect = runtime().now() - std::chrono::minutes(361);
  gPortStates[0].RxBuffer = "!S";
  Pass();
  EXPECT_EQ(Silence(1), "");
  gPortStates[0].RxBuffer.clear();
  PassWithoutWaiting();  // the driver asks for the port's probe
  PassWithoutWaiting();
  EXPECT_EQ(Written(1, 1, 0), "\r");
  PassWithoutWaiting();
  EXPECT_EQ(Silence(1), "");
  const std::vector<std::pair<std::string, std::string>> exchange = {
      {"?99\r", "?000M\r"}, {"12345X\r", "?V\r"}, {"3.1*\r", "?S\r"}};
  for (const auto& [answer, query] : exchange) {
    SCOPED_TRACE(answer);
    Arrive(1, answer);
    PassWithoutWaiting();
    EXPECT_EQ(Written(1, query.size(), 0), query);
  }
  Arrive(1, "67890*\r");
  const TimePoint detected = runtime().now();
  EXPECT_EQ(gPortStates[0].ModelLetter, "X");
  EXPECT_EQ(gPortStates[0].EncoderModel, "QM980");
  EXPECT_EQ(gPortStates[0].EncoderVersion, 3.1);
  EXPECT_EQ(gPortStates[0].EncoderSerialNo, "67890");
  EXPECT_TRUE(gPortStates[0].DeviceDetected);
  EXPECT_EQ(gPortStates[0].LastDetect, detected);
  Pass();
  EXPECT_EQ(gPortStates[0].State, 0);
  EXPECT_TRUE(sim.messages.empty());
  Passes(5);
  EXPECT_EQ(Silence(1), "");
}

// A detection that finds no encoder is one exchange it did not answer: not
// yet silence, and no message; what the last detection learned stays; the
// idle cycle goes on.
TEST_F(LocalTXIdleTest, FailingDetectionCountsOnceAndTheDriverCarriesOn) {
  gPortStates[0].DeviceDetected = true;
  gPortStates[0].VoiceCapable = true;
  gPortStates[0].EncoderModel = "QM980";
  gPortStates[0].LastDetect = runtime().now() - std::chrono::minutes(400);
  PassWithoutWaiting();
  PassWithoutWaiting();
  EXPECT_EQ(Written(1, 1, 0), "\r");
  // The answer's three seconds pass one pass at a time.
  for (int k = 0; k < 60; ++k) PassWithoutWaiting();
  EXPECT_TRUE(sim.messages.empty());
  PassWithoutWaiting();
  EXPECT_TRUE(gPortStates[0].DeviceDetected);
  EXPECT_TRUE(gPortStates[0].VoiceCapable);
  EXPECT_EQ(gPortStates[0].EncoderModel, "QM980");
  EXPECT_EQ(gPortStates[0].LastDetect, runtime().now());
  EXPECT_EQ(gPortStates[0].Equipment.unanswered, 1);
  EXPECT_FALSE(EquipmentSilent(0, EquipmentPiece::kMain));
  sim.advance(std::chrono::milliseconds(1));
  EXPECT_TRUE(sim.messages.empty());
  // The next detection is due six hours later; the idle cycle goes on.
  const TimePoint detected = gPortStates[0].LastDetect;
  for (int k = 0; k < 40; ++k) Pass();
  EXPECT_EQ(gPortStates[0].LastDetect, detected);
  EXPECT_EQ(gPortStates[0].State, 0);
  EXPECT_TRUE(sim.messages.empty());
  EXPECT_EQ(PortStateWithCause(0), "Open");
  EXPECT_EQ(Silence(1), "");
}

// An encoder silent at the port's opening that answers later is learned as at
// the start, by the opening's own detection, as soon as the port is idle: its
// model, firmware and serial number (what Help > About shows of the master
// encoder), and that it can carry a live voice page. Its alarm module is
// probed with it.
TEST_F(InputTest, AnEncoderSilentAtTheOpeningIsDetectedAtItsFirstAnswer) {
  PortSettingsRecord port = InputPort(1, 13, "2");
  port.AlarmStart = 1;
  port.AlarmCount = 4;
  Open({port}, {}, true);
  EXPECT_EQ(Written(1, 1), "\r");
  Passes(61);  // the detection's CR unanswered: silent at once
  EXPECT_EQ(Written(1, 1), "\r");
  Passes(61);  // nor does its module answer
  EXPECT_EQ(Written(1, 4), "?AS\r");
  Passes(61);
  ASSERT_FALSE(PortProbing(0));
  ASSERT_TRUE(EquipmentSilent(0, EquipmentPiece::kMain));
  ASSERT_TRUE(EquipmentSilent(0, EquipmentPiece::kAlarmModule));
  ASSERT_NE(MasterEncoderPort(), nullptr);
  EXPECT_EQ(MasterEncoderPort()->EncoderModel, "");
  EXPECT_FALSE(MasterEncoderPort()->VoiceCapable);
  // Both are asked again 10 s after the opening's probe began, the module
  // first: the encoder answers its CR, which ends the encoder's silence, and
  // once the port is idle the opening's probe runs again.
  Pty(1).Drain();
  EXPECT_EQ(Written(1, 1, 400), "\r");
  Arrive(1, "?99\r");
  EXPECT_EQ(Written(1, 4), "?AS\r");
  EXPECT_TRUE(EquipmentAnswers(0, EquipmentPiece::kMain));
  Passes(61);
  const std::vector<std::pair<std::string, std::string>> detection = {
      {"", "\r"}, {"?99\r", "?000M\r"}, {"12345X\r", "?V\r"}, {"3.1*\r", "?S\r"}, {"67890*\r", "\r"},
      {"", "?AS\r"}};
  for (const auto& [answer, query] : detection) {
    SCOPED_TRACE(query);
    if (!answer.empty()) Arrive(1, answer);
    EXPECT_EQ(Written(1, query.size()), query);
  }
  Arrive(1, "S0101*\r");
  Pass();
  EXPECT_FALSE(PortProbing(0));
  const PortState& st = *MasterEncoderPort();
  EXPECT_EQ(st.EncoderModel, "QM980");
  EXPECT_EQ(st.ModelLetter, "X");
  EXPECT_EQ(st.EncoderVersion, 3.1);
  EXPECT_EQ(st.EncoderSerialNo, "67890");
  EXPECT_TRUE(st.VoiceCapable);
  EXPECT_TRUE(EquipmentAnswers(0, EquipmentPiece::kAlarmModule));
  EXPECT_EQ(st.AlarmStates, "0101");
  EXPECT_EQ(PortStateWithCause(0), "Open");
  EXPECT_EQ(Occurrences(ErrorLog(), "Com Port 1: not answering"), 1u);
  EXPECT_EQ(Occurrences(ErrorLog(), "Com Port 1: answering again"), 1u);
  // Nothing more is asked of it while it answers.
  Passes(5);
  EXPECT_EQ(Silence(1), "");
}

}  // namespace
}  // namespace orv::test
