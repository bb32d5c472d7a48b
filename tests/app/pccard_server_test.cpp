// The built server program with simulated transmitter cards in three slots: a
// working card, one that never signals its transmissions and one that does not
// answer at all. Queue files are dropped into the cards' folders while the
// server runs; the cards' records, the archive and the log show the outcome.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "core/files.h"
#include "core/globals.h"
#include "core/installation.h"
#include "core/vb.h"
#include "records/device.h"
#include "server_files.h"
#include "server_process.h"
#include "support/device_records.h"
#include "support/test_support.h"

namespace orv {
namespace {

using namespace std::chrono_literals;
using test::ArchiveLines;
using test::Eventually;
using test::ServerProcess;

// A device on the card of the service digit: an alphanumeric pager unless
// type and receiver say otherwise.
DeviceRecord CardPager(int id, const std::string& service, const std::string& format, const std::string& capcode,
                       const std::string& receiver = "2", const std::string& type = "4") {
  DeviceRecord d = test::ActiveDevice(id, service, type, receiver);
  d.UserName = "Pager " + std::to_string(id);
  d.Format = format;
  d.Capcode = capcode;
  d.Baud = "5";
  d.Mode = "3";
  d.TimeStamp = "N";
  d.CustomizeAllowed = "N";
  return d;
}

// The lines of a card's record without their time stamps.
std::vector<std::string> RecordLines(const std::string& path) {
  std::vector<std::string> out;
  std::istringstream in(test::ReadText(path));
  std::string line;
  while (std::getline(in, line)) out.push_back(line.substr(line.find(' ') + 1));
  return out;
}

int Count(const std::vector<std::string>& lines, const std::string& prefix) {
  int n = 0;
  for (const std::string& l : lines) n += l.rfind(prefix, 0) == 0;
  return n;
}

class PCCardServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    files::MakeDirs(dir.file("System"));
    for (int n = 1; n <= 4; ++n) files::MakeDirs(Folder(n));
    test::WriteText(dir.file("Devices.DBS"), "");
    // The record layer of this process writes the server's device file.
    const std::string saved = gDatabasePath;
    gDatabasePath = dir.path();
    for (const DeviceRecord& d : {CardPager(101, "1", "P", "1234567"), CardPager(102, "1", "G", "123456"),
                                  CardPager(103, "1", "2", "112113", "4", "1"),  // a speaker, text to speech
                                  CardPager(201, "2", "G", "654321"), CardPager(301, "3", "P", "7654321")})
      ASSERT_TRUE(WriteDeviceRecord(d, static_cast<int32_t>(vb::Val(d.PagerNo))));
    gDatabasePath = saved;
    test::WriteText(dir.file(kInstallationFileName),
                    "[Installation]\n"
                    "PCCard1Address=0x300\nPCCard1Simulation=card1.txt\n"
                    "PCCard2Address=0x310\nPCCard2Simulation=card2.txt\nPCCard2SimulationMode=silent\n"
                    "PCCard3Address=0x320\nPCCard3Simulation=card3.txt\nPCCard3SimulationMode=absent\n");
  }

  std::string Folder(int n) const { return dir.file("MsgQueue/PCCardTX/TX" + std::to_string(n)); }
  // Drops a queue file into card n's folder whole (written aside, then renamed in).
  std::string Drop(int n, int device, int digits, const std::string& kind, const std::string& text) {
    const std::string name = vb::ZeroPad(device, 4) + vb::ZeroPad(digits, 5) + "_PN000." + kind;
    const std::string aside = dir.file(name + ".tmp");
    test::WriteText(aside, text);
    EXPECT_EQ(std::rename(aside.c_str(), (Folder(n) + "/" + name).c_str()), 0);
    return name;
  }

  test::TempDir dir;
};

TEST_F(PCCardServerTest, WorkingSilentAndAbsentCards) {
  ServerProcess server(dir.path());
  const std::string absent = "Unable to open Transmitter Card #3 on address 320.";
  ASSERT_TRUE(server.WaitFor(absent)) << server.err();
  ASSERT_TRUE(server.WaitFor("(Master - Active)")) << server.err();
  EXPECT_EQ(server.err().find("Transmitter Card #1"), std::string::npos) << server.err();
  EXPECT_EQ(server.err().find("Transmitter Card #2"), std::string::npos) << server.err();

  Drop(1, 101, 1, "NP5", "Hello world\r\n");
  Drop(1, 102, 2, "NP3", "Golay page\r\n");
  // Not a WAV file: the card cannot play it, so it fails.
  Drop(1, 101, 3, "WA5", "live voice\r\n");
  // A 2-tone page with its voice message: the queue file holds the voice data.
  std::string voice(4000, '\0');
  for (size_t i = 0; i < voice.size(); ++i) voice[i] = static_cast<char>(i * 7 + 1);
  Drop(1, 103, 7, "VO2", voice);
  Drop(2, 201, 4, "NP5", "first\r\n");
  Drop(2, 201, 5, "NP4", "second\r\n");
  const std::string waiting = Drop(3, 301, 6, "NP5", "nobody\r\n");

  const std::string archive = dir.file("MsgArchive");
  // Both pages of the silent card fail in turn: the card is not stuck on the first.
  auto failedOf = [&](const std::string& device) {
    int n = 0;
    for (const auto& f : ArchiveLines(archive + "/PageFailed")) n += f[4] == device;
    return n;
  };
  ASSERT_TRUE(Eventually(
      [&] {
        // A page's file goes once its archive line is written.
        return ArchiveLines(archive + "/PageSent").size() == 3 && failedOf("0201") == 2 && failedOf("0101") == 1 &&
               files::ListFiles(Folder(1)).empty() && files::ListFiles(Folder(2)).empty();
      },
      120s))
      << server.err() << test::ReadText(dir.file("Orvanta-Server.log"));
  EXPECT_TRUE(files::ListFiles(Folder(1)).empty());
  EXPECT_TRUE(files::ListFiles(Folder(2)).empty());
  // The absent card's page waits for the card, and fails once the card has
  // been missing for the sweep's grace.
  if (failedOf("0301") == 0) {
    EXPECT_EQ(files::ListFiles(Folder(3)), std::vector<std::string>{waiting});
  }

  std::vector<std::string> sent;
  for (const auto& f : ArchiveLines(archive + "/PageSent")) sent.push_back(f[4] + " " + f[5]);
  std::sort(sent.begin(), sent.end());
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0].substr(0, 16), "0101 Hello world");
  EXPECT_EQ(sent[1].substr(0, 15), "0102 Golay page");
  EXPECT_EQ(sent[2].substr(0, 18), "0103 Voice Message");
  for (const auto& f : ArchiveLines(archive + "/PageFailed")) {
    EXPECT_EQ(f[1], "91");  // the failure source
    // The WA file: no device can take it; the silent card never signalled
    // the transmission; the absent card serves nothing.
    EXPECT_EQ(f[2], f[4] == "0101" ? "1" : "2") << f[4];
  }

  EXPECT_EQ(server.Stop(SIGTERM), 0) << server.err();

  // The working card got the three pages, in the order of their priorities,
  // and was reset once at the start and once on the way out.
  const auto card1 = RecordLines(dir.file("card1.txt"));
  std::vector<std::string> pages1;
  for (const std::string& l : card1)
    if (l.rfind("PAGE ", 0) == 0) pages1.push_back(l);
  EXPECT_EQ(pages1, (std::vector<std::string>{"PAGE POCSAG 512 1234567 3 ALPHA \"Hello world\"",
                                              "PAGE GOLAY 123456 3 \"GOLAY PAGE\"", "PAGE TWOTONE 112 113",
                                              "PAGE VOICE 4000"}));
  EXPECT_EQ(Count(card1, "AIR POCSAG 512 7CD215D8 "), 1);
  EXPECT_EQ(Count(card1, "W 302 88"), 2);

  // The silent card was given both pages and reset after each time-out.
  const auto card2 = RecordLines(dir.file("card2.txt"));
  EXPECT_EQ(Count(card2, "PAGE GOLAY 654321 3 \"FIRST\""), 1);
  EXPECT_EQ(Count(card2, "PAGE GOLAY 654321 3 \"SECOND\""), 1);
  EXPECT_EQ(Count(card2, "W 312 88"), 1 + 2 + 1);

  // The absent card was tried once and then left alone.
  const auto card3 = RecordLines(dir.file("card3.txt"));
  EXPECT_EQ(card3, (std::vector<std::string>{"W 322 0", "W 322 0", "W 322 88", "R 320 255 1"}));
  const std::string log = test::ReadText(dir.file("Orvanta-Server.log"));
  EXPECT_NE(log.find(absent), std::string::npos) << log;
  EXPECT_EQ(log.find("Transmitter Card #1"), std::string::npos) << log;
  EXPECT_EQ(log.find("Transmitter Card #2"), std::string::npos) << log;
}

// A text-to-speech page whose text the speech engine cannot speak fails with
// the engine's words and what to do, in the archive and the log. The engine
// of this server finds an empty voice data folder and cannot start.
TEST_F(PCCardServerTest, ATextToSpeechPageTheEngineCannotSpeakFailsWithItsWords) {
  files::MakeDirs(dir.file("nospeech/espeak-ng-data"));
  ::setenv("ESPEAK_DATA_PATH", dir.file("nospeech").c_str(), 1);
  ServerProcess server(dir.path());
  ::unsetenv("ESPEAK_DATA_PATH");
  ASSERT_TRUE(server.WaitFor("(Master - Active)")) << server.err();

  const std::string aside = dir.file("MsgQueue/.010300001_PN000.NP5");
  test::WriteText(aside, "Code red\r\n");
  ASSERT_EQ(std::rename(aside.c_str(), dir.file("MsgQueue/010300001_PN000.NP5").c_str()), 0);

  const std::string failed = dir.file("MsgArchive/PageFailed");
  ASSERT_TRUE(Eventually([&] { return ArchiveLines(failed).size() == 1; }, 120s))
      << server.err() << test::ReadText(dir.file("Orvanta-Server.log"));
  const auto line = ArchiveLines(failed)[0];
  EXPECT_EQ(line[2], "2");  // TX N/A
  EXPECT_EQ(line[4], "0103");
  const std::string cause = "not spoken: the speech engine did not start (";
  EXPECT_NE(line[5].find(cause), std::string::npos) << line[5];
  EXPECT_NE(line[5].find("check that espeak-ng and its voice data (espeak-ng-data) are installed"), std::string::npos)
      << line[5];
  // The error log's line follows the archive line.
  EXPECT_TRUE(Eventually(
      [&] {
        return test::ReadText(dir.file("Orvanta-Server.log"))
                   .find("its copy for device 0103 could not be spoken: the speech engine did not start (") !=
               std::string::npos;
      },
      30s))
      << test::ReadText(dir.file("Orvanta-Server.log"));
  EXPECT_TRUE(ArchiveLines(dir.file("MsgArchive/PageSent")).empty());
  EXPECT_EQ(server.Stop(SIGTERM), 0) << server.err();
}

}  // namespace
}  // namespace orv
