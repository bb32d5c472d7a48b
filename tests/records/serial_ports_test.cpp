// The serial port loader: repairs, terminators, the hot-standby flag, the
// time-signal window and the cut of a file longer than the table.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "loader_kinds.h"
#include "record_fixtures.h"
#include "records/loaders.h"

namespace orv::test {
namespace {

class SerialPortLoaderTest : public DataFolderTest {
 protected:
  void SetUp() override {
    DataFolderTest::SetUp();
    recordLoaderHooks().initPortRuntime = [this](size_t i, const std::string& t) { terminators[i] = t; };
    recordLoaderHooks().closeLoadingMessage = [this] { ++loadingClosed; };
  }
  std::string file() const { return data.file("System/CfgCOM.DBS"); }
  std::map<size_t, std::string> terminators;
  int loadingClosed = 0;
};

// A port as the editor stores it, with the fields the repairs look at.
Bytes Port(int no, const std::string& protocol, const std::string& messageEnd) {
  return Fix(100)
      .text(0, Pad(no, 3), 3)
      .raw(3, protocol)
      .text(9, "Port", 25)
      .raw(51, messageEnd);
}

TEST_F(SerialPortLoaderTest, NewRecordsReadWithTheirRepairsWhileTheFileKeepsZeros) {
  // Created, appended (capacity raised) and read back: the same values in
  // memory each time, while the file keeps the new-record bytes.
  Bytes created;
  for (int entries : {3, 3, 5}) {
    SCOPED_TRACE(entries);
    ASSERT_TRUE(LoadSerialPortDatabase(false, entries));
    ASSERT_EQ(gSerialPorts.size(), size_t(entries));
    for (const auto& p : gSerialPorts) {
      EXPECT_EQ(p.MessageLength, 9999);
      EXPECT_EQ(p.MessageStart, 1);
      EXPECT_EQ(p.IDSuffix, "1");
      EXPECT_EQ(p.CommType, "1");
      EXPECT_EQ(p.UseAlternate, "0");
      EXPECT_EQ(p.OutputResults, "1");
      EXPECT_EQ(p.MessageEnd, "N");
      EXPECT_EQ(p.SyncMode, 1);
    }
    if (created.empty()) created = ReadBytes(file());
  }
  Bytes now = ReadBytes(file());
  ASSERT_EQ(now.size(), 500u);
  EXPECT_EQ(Bytes(now.begin(), now.begin() + 300), created);
  for (size_t at : {size_t(0), size_t(300), size_t(400)}) {
    EXPECT_EQ(now[at + 44], 0);  // MessageLength and MessageStart stay zero on disk
    EXPECT_EQ(now[at + 46], 0);
    EXPECT_EQ(now[at + 48], 0);  // IDSuffix
    EXPECT_EQ(now[at + 51], 0);  // MessageEnd
  }
  EXPECT_TRUE(terminators.empty());  // runtime state left alone without initRuntime
}

TEST_F(SerialPortLoaderTest, MessageEndAndTerminatorByProtocol) {
  struct Case {
    std::string protocol, stored, wantEnd, wantTerminator;
  };
  const Case cases[] = {
      {"03", " ", "\r", "\r"},
      {"03", std::string(1, '\0'), "\r", "\r"},
      {"03", "|", "|", "|"},
      {"14", " ", "\x04", "\x04"},
      {"00", std::string(1, '\0'), "N", "None"},
      {"17", " ", "N", "None"},
      {"18", " ", "N", "None"},
      {"05", std::string(1, '\0'), "\r", "\r"},
      {"12", " ", "\r", "\r"},
      {"02", "x", "x", "\r"},
  };
  Bytes f;
  for (size_t i = 0; i < std::size(cases); ++i) {
    Bytes r = Port(int(i + 1), cases[i].protocol, cases[i].stored);
    f.insert(f.end(), r.begin(), r.end());
  }
  WriteBytes(file(), f);
  ASSERT_TRUE(LoadSerialPortDatabase(true, int(std::size(cases))));
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].protocol + " '" + cases[i].stored + "'");
    EXPECT_EQ(gSerialPorts[i].MessageEnd, cases[i].wantEnd);
    EXPECT_EQ(terminators[i], cases[i].wantTerminator);
  }
  EXPECT_EQ(ReadBytes(file()), f);
}

TEST_F(SerialPortLoaderTest, FieldRepairsAndWhatTheyLeaveAlone) {
  struct Case {
    std::string idSuffix, commType, useAlternate, outputResults;
    std::string wantSuffix, wantComm, wantAlternate, wantOutput;
  };
  const std::string nul(1, '\0');
  const Case cases[] = {
      {nul, "2", " ", "0", "1", "2", "0", "0"},
      {" ", nul, nul, "1", "1", "1", "0", "1"},
      {"3", "3", "1", "2", "3", "3", "1", "1"},
      {"2", " ", "1", " ", "2", "1", "1", "1"},
      {"2", "1", "0", nul, "2", "1", "0", "1"},
  };
  Bytes f;
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    Bytes r = Fix(100).text(0, Pad(long(i + 1), 3), 3).text(3, "01", 2).i16(44, 80).i16(46, 3).raw(48, c.idSuffix)
                  .raw(49, c.commType).raw(50, c.useAlternate).raw(51, "\r").raw(52, c.outputResults).u8(81, 2)
                  .f64bits(59, 0x3FBAAAAAAAAAAAABULL);
    f.insert(f.end(), r.begin(), r.end());
  }
  WriteBytes(file(), f);
  ASSERT_TRUE(LoadSerialPortDatabase(false, int(std::size(cases))));
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    const auto& p = gSerialPorts[i];
    EXPECT_EQ(p.IDSuffix, cases[i].wantSuffix);
    EXPECT_EQ(p.CommType, cases[i].wantComm);
    EXPECT_EQ(p.UseAlternate, cases[i].wantAlternate);
    EXPECT_EQ(p.OutputResults, cases[i].wantOutput);
    EXPECT_EQ(p.MessageLength, 80);
    EXPECT_EQ(p.MessageStart, 3);
    EXPECT_EQ(p.SyncMode, 2);
    EXPECT_DOUBLE_EQ(p.TimeSignalFrom, 2.5 / 24);  // a stored window survives,
    EXPECT_EQ(p.TimeSignalTo, 0.0);                // midnight included
  }
  EXPECT_EQ(ReadBytes(file()), f);
}

TEST_F(SerialPortLoaderTest, WindowNeverStoredGetsTheDefaultHours) {
  Bytes f = Port(1, "01", "\r");
  WriteBytes(file(), f);
  ASSERT_TRUE(LoadSerialPortDatabase(false, 1));
  EXPECT_DOUBLE_EQ(gSerialPorts[0].TimeSignalFrom, 1.0 / 24);
  EXPECT_DOUBLE_EQ(gSerialPorts[0].TimeSignalTo, 4.0 / 24);
  EXPECT_EQ(ReadBytes(file()), f);
}

TEST_F(SerialPortLoaderTest, HotStandbyFlagIsRecomputedOnEveryLoad) {
  WriteBytes(file(), Concat({Port(1, "12", "\r"), Port(2, "01", "\r"), Port(3, "12", "\r")}));
  ASSERT_TRUE(LoadSerialPortDatabase(true, 3));
  EXPECT_TRUE(gHasHotStandbyPort);
  WriteBytes(file(), Concat({Port(1, "03", "\r"), Port(2, "01", "\r"), Port(3, "04", "\r")}));
  ASSERT_TRUE(LoadSerialPortDatabase(false, 3));
  EXPECT_FALSE(gHasHotStandbyPort);
  // A port past the table does not count.
  WriteBytes(file(), Concat({Port(1, "03", "\r"), Port(2, "12", "\r")}));
  ASSERT_TRUE(LoadSerialPortDatabase(false, 1));
  EXPECT_FALSE(gHasHotStandbyPort);
}

TEST_F(SerialPortLoaderTest, LoweredCapacityKeepsTheFileAndRaisingItBringsThePortsBack) {
  Bytes r1 = Port(1, "03", " ");
  Bytes r2 = Fix(100).text(0, "002", 3).text(3, "02", 2).text(9, "Caf\xE9 \x80\xFF", 25).raw(51, "\r").raw(52, "0");
  Bytes r3 = Port(3, "12", "\r");
  const Bytes file3 = Concat({r1, r2, r3});
  WriteBytes(file(), file3);
  gHasHotStandbyPort = true;
  ASSERT_TRUE(LoadSerialPortDatabase(true, 2));
  // The file stays as it was; the ports in the table carry what the reading
  // made of them (line settings and priority that were no numbers read as 0).
  EXPECT_EQ(ReadBytes(file()), file3);
  ASSERT_EQ(gSerialPorts.size(), 2u);
  EXPECT_EQ(gSerialPorts[0].Speed, "0");
  EXPECT_EQ(gSerialPorts[1].Priority, "0");
  EXPECT_FALSE(gHasHotStandbyPort);
  EXPECT_EQ(terminators.size(), 2u);
  EXPECT_NE(logText().find("MaxSerialPorts"), std::string::npos) << logText();

  // Raised again: the third port (a hot-standby monitor) is back as it was.
  ASSERT_TRUE(LoadSerialPortDatabase(true, 3));
  EXPECT_EQ(ReadBytes(file()), file3);
  ASSERT_EQ(gSerialPorts.size(), 3u);
  EXPECT_EQ(gSerialPorts[2].Protocol, "12");
  EXPECT_TRUE(gHasHotStandbyPort);
}

TEST_F(SerialPortLoaderTest, RaisedCapacityAppendsNewRecordsAndKeepsTheOldBytes) {
  Bytes old = Concat({Port(1, "03", "|"), Port(2, "14", std::string(1, '\x04'))});
  WriteBytes(file(), old);
  ASSERT_TRUE(LoadSerialPortDatabase(true, 4));
  EXPECT_EQ(ReadBytes(file()), Concat({old, PortDefault(2), PortDefault(3)}));
  EXPECT_EQ(terminators[2], "None");
  EXPECT_EQ(terminators[3], "None");
}

// A blank protocol (kept by the conversion of an old port file) or any other
// digit field that is not a number reads as 0: the load goes on, every port
// starts, and the damage is logged once per port; the file is not rewritten.
TEST_F(SerialPortLoaderTest, DigitFieldsThatAreNotNumbersReadAsZero) {
  for (const std::string& bad : std::vector<std::string>{"AB", "  ", std::string(2, 0), "1x"}) {
    SCOPED_TRACE(bad);
    sim.messages.clear();
    std::filesystem::remove(programDir.file(gAppName + ".log"));
    // Line settings, priority, suffix and comm type as the editor stores them.
    auto port = [](int no, const std::string& protocol, const std::string& end) {
      Bytes b = Port(no, protocol, end);
      for (size_t at = 5; at <= 8; ++at) b[at] = '1';
      b[34] = '1';
      b[48] = b[49] = '1';
      return b;
    };
    Bytes f = Concat({port(1, "12", "\r"), port(2, bad, ""), port(3, "01", "\r")});
    f[100 + 5] = 'x';  // port 2's speed
    WriteBytes(file(), f);
    ASSERT_TRUE(LoadSerialPortDatabase(true, 3));
    EXPECT_TRUE(sim.messages.empty());
    EXPECT_EQ(gSerialPorts[1].Protocol, "00");
    EXPECT_EQ(gSerialPorts[1].Speed, "0");
    EXPECT_EQ(gSerialPorts[1].MessageEnd, "N");
    EXPECT_EQ(terminators.at(1), "None");
    EXPECT_EQ(gSerialPorts[2].Protocol, "01");  // the ports after it load
    EXPECT_TRUE(gHasHotStandbyPort);
    EXPECT_EQ(ReadBytes(file()), f);
    const std::string log = logText();
    const std::string line = "Port 002 (Port) of System/CfgCOM.DBS: protocol \"";
    EXPECT_NE(log.find(line), std::string::npos) << log;
    EXPECT_NE(log.find("\", speed \"x\" read as 0 (not a number)."), std::string::npos) << log;
    EXPECT_NE(log.find("ID79"), std::string::npos);
    EXPECT_EQ(log.find("Port 001"), std::string::npos);
    ASSERT_TRUE(LoadSerialPortDatabase(false, 3));
    EXPECT_EQ(logText().find(line, logText().find(line) + 1), std::string::npos) << "logged once";
  }
}

}  // namespace
}  // namespace orv::test
