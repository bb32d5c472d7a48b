// The installation file "Orvanta-Server.ini" of the program folder: what this
// machine's installation sets outside the settings record (table capacities,
// PC-card addresses, serial devices, the outgoing mail account and the
// registry).
// It is created with the defaults when missing and kept at mode 0600, since it
// holds the mail password and the administrator password hash.
//
//   [Installation]   MaxSerialPorts=16, ..., PCCard1Address=0x300,
//                    PCCard1Simulation=card1.txt, PCCard1SimulationMode=card
//   [SerialPorts]    COM1=/dev/ttyUSB0
//   [Mail]           Server, Port, TLSMode, Sender, User, Password (read at start)
//   [IncomingMail]   Server, Port, TLSMode, User, Password, Mailbox, CAFile
//   [Registry]       Config\InfoSec=..., Email\Active=...
//
// A malformed line is logged and ignored; a value out of range is logged and
// its default used.
#pragma once

#include <array>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/imap.h"
#include "platform/port_io.h"
#include "platform/smtp.h"

namespace orv {

inline const std::string kInstallationFileName = "Orvanta-Server.ini";

// Table capacities (sizes of the in-memory tables and record files).
extern int gMaxSerialPorts;         // default 16, 1..999
extern int gMaxPABXLines;           // default 8, 1..99
extern int gMaxMeetMeJacks;         // default 8, 1..98 (the meet-me table has one entry per pair)
extern int gMaxAlarmPoints;         // default 100, 1..999
extern int gMaxDataStreamMessages;  // default 100, 1..999
extern int gMaxWirelessMessages;    // default 100, 1..999 (triggers and locators)
extern int gMaxAlphaPhoneMessages;  // default 100, 1..999
extern int gMaxDukaneMessages;      // default 100, 1..999
extern int gMaxVoiceMessages;       // default 100, 1..999
// I/O base address of the four PC-card transmitter slots (index = card - 1);
// 0 means no card in the slot.
extern std::array<int, 4> gPCCardAddress;
// A slot whose card is simulated: PCCard<n>Simulation=<file> (a relative path
// from the program folder) and PCCard<n>SimulationMode=card|absent|silent|busy.
struct PCCardSimulation {
  std::string file;
  platform::SimulationMode mode = platform::SimulationMode::Card;
};
extern std::array<std::optional<PCCardSimulation>, 4> gPCCardSimulation;

// Device of serial port n (1-based): the [SerialPorts] line COM<n>, else
// "/dev/ttyS<n-1>".
std::string SerialDevicePath(int port);

// The outgoing mail account.
struct MailSettings {
  std::string server = "localhost";
  int port = 25;  // 0: 25, 587 or 465 by the TLS mode
  std::string tlsMode = "none";  // "none", "starttls" or "tls"
  std::string sender = "orvanta@localhost";
  std::string user;
  std::string password;  // never logged or shown
};
extern MailSettings gMailSettings;
// The account in the form the SMTP sender takes (port 0: by the TLS mode).
platform::SmtpSettings ToSmtpSettings(const MailSettings& mail);

// The mailbox that e-mail paging reads (IMAP). It always logs in, so the
// TLS mode is starttls or tls; certificate and host name are always checked.
struct IncomingMailSettings {
  std::string server;  // blank: no account
  int port = 0;        // 0: 143 or 993 by the TLS mode
  std::string tlsMode = "starttls";  // "starttls" or "tls"
  std::string user;
  std::string password;  // never logged or shown
  std::string mailbox = "INBOX";
  std::string caFile;  // blank: the system's certificate store
};
extern IncomingMailSettings gIncomingMailSettings;
platform::ImapSettings ToImapSettings(const IncomingMailSettings& mail);
// Writes the account into [IncomingMail] (the other lines of the file stay as
// they are) and puts it in force. A blank password keeps the one stored.
// False when the file could not be written (logged without any value); the
// account in force is then unchanged.
bool SaveIncomingMailSettings(const IncomingMailSettings& mail);

std::string InstallationFilePath();
// Puts every installation global back to its default.
void ResetInstallationDefaults();
// Reads the installation file into the globals, creating it with the defaults
// when missing. False when it could neither be read nor created (logged); the
// defaults are then in force.
bool LoadInstallation();

// The installation file as lines, so that one value can be changed without
// losing the comments and the other lines. Section and key names compare
// without regard to case.
class IniFile {
 public:
  // Reads path; a missing file gives the default installation file.
  // Throws vb::VbException when it exists but cannot be read.
  static IniFile Load(const std::string& path);
  static IniFile Parse(const std::string& text);
  static IniFile Defaults();

  // The value of the last key of that name in the section, if any.
  std::optional<std::string> get(const std::string& section, const std::string& key) const;
  // Replaces the value (the last line of that key) or adds a line at the end
  // of the section, adding the section when missing.
  void set(const std::string& section, const std::string& key, const std::string& value);
  // Every key of a section in file order (a later duplicate replaces an earlier one).
  std::vector<std::pair<std::string, std::string>> entries(const std::string& section) const;

  std::string text() const;
  // Writes the whole file through a temporary file at mode 0600.
  // Throws vb::VbException on failure.
  void save(const std::string& path) const;

  // Lines that are neither a section, a key, a comment nor blank: line number
  // (1-based) and the section they stand in.
  struct BadLine {
    int lineNo;
    std::string section;
    std::string text;
  };
  const std::vector<BadLine>& badLines() const { return bad_; }

 private:
  struct Line {
    std::string raw;
    std::string section;  // the section the line stands in
    std::string key;      // empty for comments, headers, blank and bad lines
    std::string value;
    bool header = false;
  };
  std::vector<Line> lines_;
  std::vector<BadLine> bad_;
};

}  // namespace orv
