/*
 * Checks how the server's ini file is turned into global settings. The tests write the file into
 * the fixture's program directory, or leave it missing or unreadable, then call LoadInstallation
 * and look at the globals and the log. The globals outlive a load, so some tests put a wrong value
 * in first to prove that loading resets it. A bad line is expected to be logged and passed over
 * while the load still succeeds. The last test uses IniFile alone, in memory, to show that an edit
 * leaves the other lines as they were.
 */
#include "core/installation.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "core/globals.h"
#include "support/test_support.h"

namespace orv {
namespace {

class InstallationTest : public test::RuntimeTest {
 protected:
  std::string ini() const { return programDir.file("Orvanta-Server.ini"); }
  // The log is read afresh on each call and may hold the lines of earlier loads, so a test that
  // wants only the latest ones removes the file before it loads again.
  std::string log() const { return test::ReadText(programDir.file("Orvanta-Server.log")); }
  bool logged(const std::string& part) const { return log().find(part) != std::string::npos; }
};

TEST_F(InstallationTest, MissingFileIsCreatedPrivateWithTheDefaults) {
  // 3 is not the default, so finding 16 after the load proves that the value was overwritten.
  gMaxSerialPorts = 3;
  ASSERT_TRUE(LoadInstallation());
  struct stat st;
  // The contents of st are undefined if stat fails, so the test must not go on to read the mode.
  ASSERT_EQ(::stat(ini().c_str(), &st), 0);
  // The mask drops the file type bits and keeps the permissions. Only the owner may read or write,
  // as the file can hold mail passwords.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(gMaxSerialPorts, 16);
  EXPECT_EQ(gMaxPABXLines, 8);
  EXPECT_EQ(gMaxMeetMeJacks, 8);
  for (int v : {gMaxAlarmPoints, gMaxDataStreamMessages, gMaxWirelessMessages, gMaxAlphaPhoneMessages,
                gMaxDukaneMessages, gMaxVoiceMessages})
    EXPECT_EQ(v, 100);
  EXPECT_EQ(gPCCardAddress, (std::array<int, 4>{0, 0, 0, 0}));
  // Ports count from 1 and the default devices from 0, so port 1 without an entry of its own is
  // ttyS0.
  EXPECT_EQ(SerialDevicePath(1), "/dev/ttyS0");
  EXPECT_EQ(gMailSettings.tlsMode, "none");
  EXPECT_EQ(log(), "");

  // The file it wrote reads back to the same values without complaint.
  std::string text = test::ReadText(ini());
  for (const char* key : {"[Installation]", "MaxSerialPorts=16", "MaxMeetMeJacks=8", "MaxVoiceMessages=100",
                          "PCCard4Address=0", "[SerialPorts]", "[Mail]", "TLSMode=none", "[Registry]"})
    EXPECT_NE(text.find(key), std::string::npos) << key;
  ASSERT_TRUE(LoadInstallation());
  EXPECT_EQ(log(), "");
}

TEST_F(InstallationTest, ValuesAreRead) {
  // The text mixes CRLF and LF endings, a comment, a lower-case section name and blanks around
  // keys and equals signs, and all of it must load without a log line. 999, 99 and 98 are the
  // highest values allowed for their keys; the next test shows that one more is refused.
  test::WriteText(ini(),
                  "; comment\r\n"
                  "[installation]\r\n"
                  "  MaxSerialPorts = 999\r\n"
                  "MaxPABXLines=99\n"
                  "MaxMeetMeJacks=98\n"
                  "MaxAlarmPoints=1\n"
                  "MaxVoiceMessages=250\n"
                  "PCCard1Address=0x300\n"
                  "PCCard2Address=&H2A0\n"
                  "PCCard3Address=800\n"
                  "[SerialPorts]\n"
                  "COM1=/dev/ttyUSB0\n"
                  "com12 = /dev/serial/by-id/x y\n"
                  "[Mail]\n"
                  "Server=mail.example.org\n"
                  "Port=587\n"
                  "TLSMode=STARTTLS\n"
                  "Sender=pager@example.org\n"
                  "User=pager\n"
                  "Password=\" s3cret \"\n");
  ASSERT_TRUE(LoadInstallation());
  EXPECT_EQ(log(), "");
  EXPECT_EQ(gMaxSerialPorts, 999);
  EXPECT_EQ(gMaxPABXLines, 99);
  EXPECT_EQ(gMaxMeetMeJacks, 98);
  EXPECT_EQ(gMaxAlarmPoints, 1);
  EXPECT_EQ(gMaxVoiceMessages, 250);
  // The file has no line for this key, so it keeps its default.
  EXPECT_EQ(gMaxDukaneMessages, 100);
  // Addresses may be written as 0x300, as &H2A0 or in decimal as 800. The fourth slot has no line
  // and stays 0.
  EXPECT_EQ(gPCCardAddress, (std::array<int, 4>{0x300, 0x2A0, 800, 0}));
  EXPECT_EQ(SerialDevicePath(1), "/dev/ttyUSB0");
  // Only the blanks around a value are cut off; the one inside the path stays.
  EXPECT_EQ(SerialDevicePath(12), "/dev/serial/by-id/x y");
  EXPECT_EQ(SerialDevicePath(2), "/dev/ttyS1");
  EXPECT_EQ(gMailSettings.server, "mail.example.org");
  EXPECT_EQ(gMailSettings.port, 587);
  // The mode is kept in lower case, whatever the case in the file.
  EXPECT_EQ(gMailSettings.tlsMode, "starttls");
  EXPECT_EQ(gMailSettings.sender, "pager@example.org");
  EXPECT_EQ(gMailSettings.user, "pager");
  // Quotes protect the outer blanks of a value from trimming and are not part of it.
  EXPECT_EQ(gMailSettings.password, " s3cret ");

  // The conversion turns the mode word into the enum that the mail code takes and carries the
  // other fields over.
  platform::SmtpSettings smtp = ToSmtpSettings(gMailSettings);
  EXPECT_EQ(smtp.tls, platform::SmtpTls::StartTls);
  EXPECT_EQ(smtp.port, 587);
  EXPECT_EQ(smtp.password, " s3cret ");
}

// Out of range or not a number: logged, the default used; the other lines
// still count.
TEST_F(InstallationTest, OutOfRangeValuesFallBackToTheirDefaults) {
  // The pointer names the global that the line is meant to set, so one loop can check different
  // settings.
  struct Case {
    std::string line;
    int* value;
    int want;
  };
  // The rows cover one above the upper limit, values below the lower limit, letters after the
  // digits, no value at all, an address that needs more than 16 bits and a hex prefix without hex
  // digits.
  std::vector<Case> cases = {
      {"MaxSerialPorts=1000", &gMaxSerialPorts, 16}, {"MaxSerialPorts=0", &gMaxSerialPorts, 16},
      {"MaxPABXLines=100", &gMaxPABXLines, 8},       {"MaxMeetMeJacks=99", &gMaxMeetMeJacks, 8},
      {"MaxAlarmPoints=-5", &gMaxAlarmPoints, 100},  {"MaxWirelessMessages=12abc", &gMaxWirelessMessages, 100},
      {"MaxDukaneMessages=", &gMaxDukaneMessages, 100}, {"PCCard2Address=0x10000", &gPCCardAddress[1], 0},
      {"PCCard1Address=0xZZ", &gPCCardAddress[0], 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    ::unlink(programDir.file("Orvanta-Server.log").c_str());
    // The log was removed just above because some keys occur in two rows, and an entry from the
    // earlier row would satisfy the check. MaxVoiceMessages=7 is the good neighbour that must
    // survive each bad line.
    test::WriteText(ini(), "[Installation]\nMaxVoiceMessages=7\n" + c.line + "\n");
    ASSERT_TRUE(LoadInstallation());
    EXPECT_EQ(*c.value, c.want);
    EXPECT_EQ(gMaxVoiceMessages, 7);
    // The log must name the key, which is the part of the line before the equals sign, such as
    // MaxSerialPorts.
    EXPECT_TRUE(logged(c.line.substr(0, c.line.find('='))));
  }
  // 70000 is above 65535, the highest port number, and ssl is not a known mode, so both go back to
  // their defaults.
  test::WriteText(ini(), "[Mail]\nPort=70000\nTLSMode=ssl\n");
  ASSERT_TRUE(LoadInstallation());
  EXPECT_EQ(gMailSettings.port, 25);
  EXPECT_EQ(gMailSettings.tlsMode, "none");
  EXPECT_TRUE(logged("TLSMode=ssl"));
}

TEST_F(InstallationTest, SimulatedCardLines) {
  // Slot 1 gives no mode, slot 2 has odd case and blanks, slot 3 has an unknown mode, and slot 4
  // has a file but no address.
  test::WriteText(ini(),
                  "[Installation]\n"
                  "PCCard1Address=0x300\n"
                  "PCCard1Simulation=card1.txt\n"
                  "pccard2address=0x310\n"
                  "PCCard2Simulation = /tmp/cards/two.txt \n"
                  "PCCard2SimulationMode=Silent\n"
                  "PCCard3Address=0x320\n"
                  "PCCard3Simulation=card3.txt\n"
                  "PCCard3SimulationMode=broken\n"
                  "PCCard4Simulation=card4.txt\n"
                  "PCCard4SimulationMode=busy\n");
  ASSERT_TRUE(LoadInstallation());
  // An entry is empty when its slot has no simulated card, so it must be checked before it is
  // dereferenced.
  ASSERT_TRUE(gPCCardSimulation[0]);
  EXPECT_EQ(gPCCardSimulation[0]->file, "card1.txt");
  // Without a mode line the card is simulated as a working one.
  EXPECT_EQ(gPCCardSimulation[0]->mode, platform::SimulationMode::Card);
  ASSERT_TRUE(gPCCardSimulation[1]);
  EXPECT_EQ(gPCCardSimulation[1]->file, "/tmp/cards/two.txt");
  EXPECT_EQ(gPCCardSimulation[1]->mode, platform::SimulationMode::Silent);
  // An unknown mode is logged and the card works.
  ASSERT_TRUE(gPCCardSimulation[2]);
  EXPECT_EQ(gPCCardSimulation[2]->mode, platform::SimulationMode::Card);
  EXPECT_TRUE(logged("PCCard3SimulationMode=broken"));
  // A slot without an address gets no card.
  EXPECT_FALSE(gPCCardSimulation[3]);
  EXPECT_TRUE(logged("PCCard4Simulation is ignored"));

  // A mode without a file is logged; loading again forgets the earlier cards.
  ::unlink(programDir.file("Orvanta-Server.log").c_str());
  test::WriteText(ini(), "[Installation]\nPCCard1Address=0x300\nPCCard1SimulationMode=absent\n");
  ASSERT_TRUE(LoadInstallation());
  // Slots 1 to 3 held cards after the first load, so this fails if a load only adds cards and does
  // not clear the old ones.
  for (const auto& sim : gPCCardSimulation) EXPECT_FALSE(sim);
  EXPECT_TRUE(logged("PCCard1SimulationMode without PCCard1Simulation"));
}

TEST_F(InstallationTest, MalformedLinesAreLoggedAndIgnored) {
  test::WriteText(ini(),
                  "MaxSerialPorts=5\n"  // before any section
                  "[Installation\n"
                  "[Installation]\n"
                  "MaxSerialPorts 40\n"
                  "=12\n"
                  "MaxPABXLines=12\n"
                  "MaxFrogs=3\n"
                  "[SerialPorts]\n"
                  "COM0=/dev/null\n"
                  "Serial1=/dev/null\n"
                  "COM3=/dev/ttyACM0\n"
                  "[Mail]\n"
                  "Password hunter2\n");
  ASSERT_TRUE(LoadInstallation());
  // Neither value may count: the 5 stands before any section, and the 40 has no equals sign.
  EXPECT_EQ(gMaxSerialPorts, 16);
  EXPECT_EQ(gMaxPABXLines, 12);
  EXPECT_EQ(SerialDevicePath(3), "/dev/ttyACM0");
  EXPECT_EQ(SerialDevicePath(1), "/dev/ttyS0");
  std::string l = log();
  for (const char* part : {"line 1 ", "line 2 ", "line 4 ", "line 5 ", "MaxFrogs", "COM0", "Serial1", "line 13 "})
    EXPECT_NE(l.find(part), std::string::npos) << part;
  // A line of the mail section may hold a password: it is not copied.
  EXPECT_EQ(l.find("hunter2"), std::string::npos);
}

TEST_F(InstallationTest, IncomingMailAccount) {
  // With no file present, this load writes one with the defaults, which is then searched for the
  // incoming mail keys.
  ASSERT_TRUE(LoadInstallation());
  std::string text = test::ReadText(ini());
  for (const char* key : {"[IncomingMail]", "Port=0", "TLSMode=starttls", "Mailbox=INBOX", "CAFile="})
    EXPECT_NE(text.find(key), std::string::npos) << key;
  EXPECT_EQ(gIncomingMailSettings.mailbox, "INBOX");

  test::WriteText(ini(),
                  "[IncomingMail]\n"
                  "Server = imap.example.com\n"
                  "Port=10993\n"
                  "TLSMode=TLS\n"
                  "User=pager\n"
                  "Password=\" s3 cret \"\n"
                  "Mailbox=Paging\n"
                  "CAFile=/etc/orvanta/ca.pem\n"
                  "Password hunter2\n");
  ASSERT_TRUE(LoadInstallation());
  platform::ImapSettings s = ToImapSettings(gIncomingMailSettings);
  EXPECT_EQ(s.server, "imap.example.com");
  EXPECT_EQ(s.port, 10993);
  EXPECT_EQ(s.tls, platform::ImapTls::Tls);
  EXPECT_EQ(s.user, "pager");
  EXPECT_EQ(s.password, " s3 cret ");
  EXPECT_EQ(s.mailbox, "Paging");
  EXPECT_EQ(s.caFile, "/etc/orvanta/ca.pem");
  // The ninth line has no equals sign. The log gives its position but not its text, which could be
  // a password.
  EXPECT_TRUE(logged("line 9 "));
  EXPECT_FALSE(logged("hunter2"));

  // There is no unencrypted mode: anything else is logged and STARTTLS used.
  for (const char* mode : {"none", "xyz"}) {
    // The empty Mailbox line checks in the same pass that a blank name falls back to INBOX.
    test::WriteText(ini(), std::string("[IncomingMail]\nTLSMode=") + mode + "\nMailbox=\n");
    ASSERT_TRUE(LoadInstallation());
    EXPECT_EQ(ToImapSettings(gIncomingMailSettings).tls, platform::ImapTls::StartTls);
    EXPECT_EQ(gIncomingMailSettings.mailbox, "INBOX");
    EXPECT_TRUE(logged(std::string("TLSMode=") + mode));
  }
}

TEST_F(InstallationTest, UnreadableFileKeepsTheDefaults) {
  // A directory in place of the file cannot be read as one, even when the tests run as root, whom
  // permission bits would not stop.
  ASSERT_EQ(::mkdir(ini().c_str(), 0755), 0);
  gMaxSerialPorts = 3;
  EXPECT_FALSE(LoadInstallation());
  // The defaults are set even when the load fails, so the 3 from before does not remain.
  EXPECT_EQ(gMaxSerialPorts, 16);
  EXPECT_TRUE(logged("Orvanta-Server.ini"));
}

TEST_F(InstallationTest, LooserFileModeIsTightened) {
  test::WriteText(ini(), "[Mail]\nPassword=x\n");
  ::chmod(ini().c_str(), 0644);
  // The file holds a password and was opened to all readers just above, so the load has to take
  // the group and other permissions away.
  ASSERT_TRUE(LoadInstallation());
  struct stat st;
  ASSERT_EQ(::stat(ini().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0077, 0u);
}

TEST(IniFile, SetKeepsCommentsAndOtherLines) {
  IniFile ini = IniFile::Parse("; top\n[A]\nx=1\n; about B\n\n[B]\ny=2\ny=3\n");
  // Sections and keys are matched without regard to case. The line is replaced where it stands and
  // takes the new spelling of the key.
  ini.set("a", "X", "10");
  // A new key goes directly after the last entry of its section, ahead of the comment and blank
  // line that lead to the next one. Its outer blanks force quotes.
  ini.set("A", "z", "  padded ");
  // When a key occurs twice, the last one is changed and y=2 stays. Reading takes the last one
  // too, so the new value is the one found.
  ini.set("B", "y", "4");
  // A missing section is added at the end. A value that has quotes of its own gets a second pair,
  // so that reading strips only the outer one.
  ini.set("C", "k\\v", "\"q\"");
  EXPECT_EQ(ini.text(), "; top\n[A]\nX=10\nz=\"  padded \"\n; about B\n\n[B]\ny=2\ny=4\n[C]\nk\\v=\"\"q\"\"\n");
  IniFile again = IniFile::Parse(ini.text());
  EXPECT_EQ(again.get("A", "x"), "10");
  EXPECT_EQ(again.get("A", "Z"), "  padded ");
  EXPECT_EQ(again.get("B", "y"), "4");
  EXPECT_EQ(again.get("C", "K\\V"), "\"q\"");
  EXPECT_EQ(again.get("C", "missing"), std::nullopt);
  EXPECT_TRUE(again.badLines().empty());
}

}  // namespace
}  // namespace orv
