/*
 * Turns the installation file into the global capacities, card addresses, device names and mail
 * accounts, and writes a changed mailbox account back. LoadInstallation resets the globals, parses
 * the file into an IniFile and hands that to one Apply function per section it applies, which
 * checks values and logs those it refuses. IniFile keeps the raw text of each line beside the
 * parsed key and value, so a change rewrites one line and the others survive.
 * SaveIncomingMailSettings reloads the file, sets its keys, saves, and only then changes the
 * account in force. Before a load, SerialDevicePath gives just the fallback names.
 */
#include "core/installation.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "core/files.h"
#include "core/globals.h"
#include "core/log.h"
#include "core/record_io.h"
#include "core/server_state.h"
#include "core/vb.h"

namespace orv {

// These starting values stand again in kCapacities and in kDefaultText; a changed default has to
// be changed in all three places.
int gMaxSerialPorts = 16;
int gMaxPABXLines = 8;
int gMaxMeetMeJacks = 8;
int gMaxAlarmPoints = 100;
int gMaxDataStreamMessages = 100;
int gMaxWirelessMessages = 100;
int gMaxAlphaPhoneMessages = 100;
int gMaxDukaneMessages = 100;
int gMaxVoiceMessages = 100;
std::array<int, 4> gPCCardAddress{0, 0, 0, 0};
std::array<std::optional<PCCardSimulation>, 4> gPCCardSimulation;
MailSettings gMailSettings;
IncomingMailSettings gIncomingMailSettings;

namespace {

const char* const kInstallationTag = "Installation";

// Holds only the ports that have a usable line in the file; SerialDevicePath makes up the name of
// the others.
std::map<int, std::string> gSerialDevices;

struct Capacity {
  const char* key;
  int* value;
  int defaultValue;
  int max;  // bounded by the width of the record keys that number the entries
};

// Drives both the reset and the reading of [Installation], so a new capacity needs a row here to
// get its default and to be recognised as a key.
const Capacity kCapacities[] = {
    {"MaxSerialPorts", &gMaxSerialPorts, 16, 999},
    {"MaxPABXLines", &gMaxPABXLines, 8, 99},
    {"MaxMeetMeJacks", &gMaxMeetMeJacks, 8, 98},
    {"MaxAlarmPoints", &gMaxAlarmPoints, 100, 999},
    {"MaxDataStreamMessages", &gMaxDataStreamMessages, 100, 999},
    {"MaxWirelessMessages", &gMaxWirelessMessages, 100, 999},
    {"MaxAlphaPhoneMessages", &gMaxAlphaPhoneMessages, 100, 999},
    {"MaxDukaneMessages", &gMaxDukaneMessages, 100, 999},
    {"MaxVoiceMessages", &gMaxVoiceMessages, 100, 999},
};

constexpr int kMaxIOAddress = 0xFFFF;

// This text is written out when no file exists, and IniFile::Load parses it for a missing path.
// After creating the file LoadInstallation does not read it back, so the values here must equal
// the defaults that ResetInstallationDefaults sets.
const char* const kDefaultText =
    "; Orvanta-Server installation file.\n"
    "; Table capacities and PC-card transmitter I/O addresses (0 = no card; 0x300 or 768).\n"
    "; A capacity lowered below what a record file holds: the alarm points, triggers and messages load\n"
    "; their first records up to the capacity, and the others stay in their file, unused until it is\n"
    "; raised again. Serial ports, telephone lines and meet-me jacks: the file is cut to the capacity,\n"
    "; and the records past it are deleted.\n"
    "[Installation]\n"
    "MaxSerialPorts=16\n"
    "MaxPABXLines=8\n"
    "MaxMeetMeJacks=8\n"
    "MaxAlarmPoints=100\n"
    "MaxDataStreamMessages=100\n"
    "MaxWirelessMessages=100\n"
    "MaxAlphaPhoneMessages=100\n"
    "MaxDukaneMessages=100\n"
    "MaxVoiceMessages=100\n"
    "PCCard1Address=0\n"
    "PCCard2Address=0\n"
    "PCCard3Address=0\n"
    "PCCard4Address=0\n"
    "\n"
    "; Device of each serial port; a port without a line uses /dev/ttyS<n-1>.\n"
    "[SerialPorts]\n"
    "; COM1=/dev/ttyS0\n"
    "\n"
    "; Outgoing mail. TLSMode: none, starttls or tls (user and password are only sent over TLS).\n"
    "[Mail]\n"
    "Server=localhost\n"
    "Port=25\n"
    "TLSMode=none\n"
    "Sender=orvanta@localhost\n"
    "User=\n"
    "Password=\n"
    "\n"
    "; Incoming mail for e-mail paging (IMAP). TLSMode: starttls or tls; Port 0: 143 or 993 by the mode.\n"
    "; CAFile: the certificate authorities to trust (blank: the system's store).\n"
    "[IncomingMail]\n"
    "Server=\n"
    "Port=0\n"
    "TLSMode=starttls\n"
    "User=\n"
    "Password=\n"
    "Mailbox=INBOX\n"
    "CAFile=\n"
    "\n"
    "; Values of the registry key, as Section\\Name=text (for example Config\\InfoSec).\n"
    "[Registry]\n";

std::string TrimSpace(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return {};
  size_t e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

// A value in double quotes keeps its blanks; the quotes are not part of it.
std::string Unquote(const std::string& v) {
  // The length test keeps a lone quote character from counting as both the opening and the closing
  // one.
  if (v.size() >= 2 && v.front() == '"' && v.back() == '"') return v.substr(1, v.size() - 2);
  return v;
}

std::string Quote(const std::string& v) {
  std::string clean;
  // A line break inside a value would split it into two lines of the file, so both characters are
  // dropped.
  for (char c : v)
    if (c != '\r' && c != '\n') clean += c;
  // Parse trims blanks and strips one pair of quotes. A value that begins or ends with a blank,
  // tab or quote is therefore wrapped, and the reading takes off just the added pair: "x" with its
  // own quotes is written as ""x"" and comes back as "x".
  bool needs = !clean.empty() && (clean.front() == ' ' || clean.front() == '\t' || clean.back() == ' ' ||
                                  clean.back() == '\t' || clean.front() == '"' || clean.back() == '"');
  return needs ? "\"" + clean + "\"" : clean;
}

// Decimal, or hexadecimal written 0x300 or &H300; the whole text must be the number.
std::optional<long> ParseNumber(const std::string& text) {
  std::string t = TrimSpace(text);
  // The base is fixed at 10 unless a prefix says otherwise, so "010" is ten and not octal eight. A
  // bare "0x" is too short for the prefix test and fails below, where strtol stops at the x.
  int base = 10;
  if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) {
    base = 16;
    t = t.substr(2);
  } else if (t.size() > 2 && t[0] == '&' && (t[1] == 'h' || t[1] == 'H')) {
    base = 16;
    t = t.substr(2);
  }
  if (t.empty() || t.size() > 12) return std::nullopt;
  char* end = nullptr;
  errno = 0;
  long v = std::strtol(t.c_str(), &end, base);
  // All three tests are needed: errno catches a number too large for long, the first pointer test
  // a text without digits, and the last one trailing characters such as in "16a".
  if (errno != 0 || end == t.c_str() || *end != '\0') return std::nullopt;
  return v;
}

void LogInstallation(const std::string& text) {
  LogError(kInstallationFileName + ": " + text, kInstallationTag, false);
}

// Sets *target from the file, or logs and keeps the default already there.
void ApplyNumber(const std::string& key, const std::string& text, int* target, int defaultValue, int lo, int hi) {
  auto v = ParseNumber(text);
  // The range is checked while the number is still a long, so the cast to int below cannot cut off
  // digits.
  if (!v || *v < lo || *v > hi) {
    LogInstallation(key + "=" + text + " is not a number from " + std::to_string(lo) + " to " + std::to_string(hi) +
                    "; " + std::to_string(defaultValue) + " is used.");
    *target = defaultValue;
    return;
  }
  *target = static_cast<int>(*v);
}

void ApplyInstallationSection(const IniFile& ini) {
  // The simulation settings are only collected in the first loop. They depend on the slot's
  // address and on each other, and the file may give the three lines in any order.
  std::array<std::optional<std::string>, 4> simFile, simMode;
  for (const auto& [key, value] : ini.entries("Installation")) {
    bool known = false;
    for (const auto& c : kCapacities) {
      // The lower bound passed here is 1, so a capacity of 0 is refused and the default used.
      if (vb::EqualsNoCase(key, c.key)) {
        ApplyNumber(c.key, value, c.value, c.defaultValue, 1, c.max);
        known = true;
      }
    }
    for (int i = 0; i < 4 && !known; ++i) {
      std::string name = "PCCard" + std::to_string(i + 1) + "Address";
      if (vb::EqualsNoCase(key, name)) {
        ApplyNumber(name, value, &gPCCardAddress[i], 0, 0, kMaxIOAddress);
        known = true;
      } else if (vb::EqualsNoCase(key, "PCCard" + std::to_string(i + 1) + "Simulation")) {
        simFile[i] = value;
        known = true;
      } else if (vb::EqualsNoCase(key, "PCCard" + std::to_string(i + 1) + "SimulationMode")) {
        simMode[i] = value;
        known = true;
      }
    }
    if (!known) LogInstallation("unknown setting " + key + " in [Installation] is ignored.");
  }
  for (int i = 0; i < 4; ++i) {
    const std::string n = std::to_string(i + 1);
    // A mode that cannot be parsed is logged and dropped here, but the simulation itself stays and
    // runs with the default mode Card. Since the mode is then empty, the check below does not
    // report it a second time.
    if (simMode[i] && !platform::ParseSimulationMode(*simMode[i])) {
      LogInstallation("PCCard" + n + "SimulationMode=" + *simMode[i] +
                      " is not card, absent, silent or busy and is ignored.");
      simMode[i].reset();
    }
    if (!simFile[i] || TrimSpace(*simFile[i]).empty()) {
      if (simMode[i]) LogInstallation("PCCard" + n + "SimulationMode without PCCard" + n + "Simulation is ignored.");
      continue;
    }
    // The address is final by now. One that was out of range has become 0 as well: 0x20000 is
    // 131072, above 65535, so a simulation for that slot is ignored too.
    if (gPCCardAddress[i] == 0) {
      LogInstallation("PCCard" + n + "Simulation is ignored: the slot has no address (PCCard" + n + "Address=0).");
      continue;
    }
    PCCardSimulation sim;
    sim.file = TrimSpace(*simFile[i]);
    // The value is present because unparsable modes were reset above.
    if (simMode[i]) sim.mode = *platform::ParseSimulationMode(*simMode[i]);
    gPCCardSimulation[i] = sim;
  }
}

void ApplySerialPortsSection(const IniFile& ini) {
  for (const auto& [key, value] : ini.entries("SerialPorts")) {
    std::optional<long> n;
    if (key.size() > 3 && vb::EqualsNoCase(key.substr(0, 3), "COM")) n = ParseNumber(key.substr(3));
    // ParseNumber also takes hexadecimal, so names such as COM0x3 or COM&H3 would pass as port 3;
    // the search for x, X and & keeps them out.
    if (!n || *n < 1 || *n > 999 || key.find_first_of("xX&") != std::string::npos) {
      LogInstallation("serial port line " + key + " is ignored: the name must be COM1 to COM999.");
      continue;
    }
    // No entry is stored for an empty value, which is what makes SerialDevicePath fall back to the
    // name given in the log: COM3 gives /dev/ttyS2.
    if (value.empty()) {
      LogInstallation(key + " names no device; /dev/ttyS" + std::to_string(*n - 1) + " is used.");
      continue;
    }
    gSerialDevices[static_cast<int>(*n)] = value;
  }
}

void ApplyMailSection(const IniFile& ini) {
  // A fresh object supplies the defaults for refused values, so they are stated once, in the
  // struct.
  MailSettings def;
  for (const auto& [key, value] : ini.entries("Mail")) {
    if (vb::EqualsNoCase(key, "Server")) {
      gMailSettings.server = value;
    } else if (vb::EqualsNoCase(key, "Port")) {
      ApplyNumber("Port", value, &gMailSettings.port, def.port, 0, 65535);
    } else if (vb::EqualsNoCase(key, "TLSMode")) {
      // Stored in lower case because ToSmtpSettings compares the mode exactly; "STARTTLS" in the
      // file works through this step.
      std::string mode = vb::LCase(value);
      if (mode == "none" || mode == "starttls" || mode == "tls") {
        gMailSettings.tlsMode = mode;
      } else {
        LogInstallation("TLSMode=" + value + " is not none, starttls or tls; " + def.tlsMode + " is used.");
        gMailSettings.tlsMode = def.tlsMode;
      }
    } else if (vb::EqualsNoCase(key, "Sender")) {
      gMailSettings.sender = value;
    } else if (vb::EqualsNoCase(key, "User")) {
      gMailSettings.user = value;
    } else if (vb::EqualsNoCase(key, "Password")) {
      gMailSettings.password = value;
    } else {
      // Only the key is logged, not its value: a password under a misspelt key must not reach the
      // log.
      LogInstallation("unknown setting " + key + " in [Mail] is ignored.");
    }
  }
}

void ApplyIncomingMailSection(const IniFile& ini) {
  IncomingMailSettings def;
  for (const auto& [key, value] : ini.entries("IncomingMail")) {
    if (vb::EqualsNoCase(key, "Server")) {
      // Parse has already trimmed the value, but blanks inside double quotes survive that. They
      // are removed here, while User and Password below keep them as part of the text.
      gIncomingMailSettings.server = TrimSpace(value);
    } else if (vb::EqualsNoCase(key, "Port")) {
      ApplyNumber("Port", value, &gIncomingMailSettings.port, def.port, 0, 65535);
    } else if (vb::EqualsNoCase(key, "TLSMode")) {
      std::string mode = vb::LCase(TrimSpace(value));
      if (mode == "starttls" || mode == "tls") {
        gIncomingMailSettings.tlsMode = mode;
      } else {
        // The mailbox always logs in: there is no unencrypted mode.
        LogInstallation("TLSMode=" + value + " in [IncomingMail] is not starttls or tls; " + def.tlsMode +
                        " is used.");
        gIncomingMailSettings.tlsMode = def.tlsMode;
      }
    } else if (vb::EqualsNoCase(key, "User")) {
      gIncomingMailSettings.user = value;
    } else if (vb::EqualsNoCase(key, "Password")) {
      gIncomingMailSettings.password = value;
    } else if (vb::EqualsNoCase(key, "Mailbox")) {
      std::string box = TrimSpace(value);
      // A blank line in the file does not leave the mailbox empty; the default INBOX takes its
      // place.
      gIncomingMailSettings.mailbox = box.empty() ? def.mailbox : box;
    } else if (vb::EqualsNoCase(key, "CAFile")) {
      gIncomingMailSettings.caFile = TrimSpace(value);
    } else {
      LogInstallation("unknown setting " + key + " in [IncomingMail] is ignored.");
    }
  }
}

}  // namespace

std::string SerialDevicePath(int port) {
  // A lookup with find leaves the map as it is, where the index operator would add an empty device
  // name for an unlisted port.
  auto it = gSerialDevices.find(port);
  if (it != gSerialDevices.end()) return it->second;
  return "/dev/ttyS" + std::to_string(port - 1);
}

platform::SmtpSettings ToSmtpSettings(const MailSettings& mail) {
  platform::SmtpSettings s;
  s.server = mail.server;
  s.port = mail.port;
  // Any text other than the two exact lower-case names gives None.
  s.tls = mail.tlsMode == "tls"        ? platform::SmtpTls::Tls
          : mail.tlsMode == "starttls" ? platform::SmtpTls::StartTls
                                       : platform::SmtpTls::None;
  s.sender = mail.sender;
  s.user = mail.user;
  s.password = mail.password;
  return s;
}

platform::ImapSettings ToImapSettings(const IncomingMailSettings& mail) {
  platform::ImapSettings s;
  s.server = mail.server;
  s.port = mail.port;
  // Everything but "tls" becomes StartTls, so no setting leads to an unencrypted login.
  // SaveIncomingMailSettings follows the same rule.
  s.tls = mail.tlsMode == "tls" ? platform::ImapTls::Tls : platform::ImapTls::StartTls;
  s.user = mail.user;
  s.password = mail.password;
  // Covers settings that a caller filled in itself and that did not pass through the loading or
  // saving code.
  s.mailbox = mail.mailbox.empty() ? "INBOX" : mail.mailbox;
  s.caFile = mail.caFile;
  return s;
}

bool SaveIncomingMailSettings(const IncomingMailSettings& mail) {
  IncomingMailSettings kept = mail;
  // The blank password is replaced before anything is written; otherwise the file and the account
  // in force would both lose the stored one.
  if (kept.password.empty()) kept.password = gIncomingMailSettings.password;
  if (kept.mailbox.empty()) kept.mailbox = "INBOX";
  if (kept.tlsMode != "tls") kept.tlsMode = "starttls";
  try {
    std::string path = InstallationFilePath();
    // The file is read again rather than kept from the start, so lines edited since then are
    // carried over into the saved copy.
    IniFile ini = IniFile::Load(path);
    ini.set("IncomingMail", "Server", kept.server);
    ini.set("IncomingMail", "Port", std::to_string(kept.port));
    ini.set("IncomingMail", "TLSMode", kept.tlsMode);
    ini.set("IncomingMail", "User", kept.user);
    ini.set("IncomingMail", "Password", kept.password);
    ini.set("IncomingMail", "Mailbox", kept.mailbox);
    ini.save(path);
  } catch (const vb::VbException& e) {
    LogError(kInstallationFileName + ": " + e.error.text() + " (mailbox account not stored)", kInstallationTag, false);
    return false;
  }
  // Reached only when the save did not throw, so the account in force never runs ahead of the
  // file.
  gIncomingMailSettings = kept;
  return true;
}

// Worked out at each call, so it follows a change of gProgramFolder.
std::string InstallationFilePath() { return files::ResolveNoCase(gProgramFolder, kInstallationFileName); }

void ResetInstallationDefaults() {
  for (const auto& c : kCapacities) *c.value = c.defaultValue;
  gPCCardAddress = {0, 0, 0, 0};
  gPCCardSimulation = {};
  gSerialDevices.clear();
  gMailSettings = MailSettings{};
  gIncomingMailSettings = IncomingMailSettings{};
}

namespace {
const StateReset kInstallationReset(ResetInstallationDefaults);
}  // namespace

bool LoadInstallation() {
  // The reset comes first because the Apply functions touch only what the file names. Without it a
  // key removed from the file would keep its value from an earlier load.
  ResetInstallationDefaults();
  std::string path = InstallationFilePath();
  try {
    if (!files::Exists(path)) {
      // The return follows at once, since the globals already hold the values just written.
      IniFile::Defaults().save(path);
      return true;
    }
    IniFile ini = IniFile::Load(path);
    // The file holds secrets: keep it private to the server's user.
    struct stat st;
    // Only the owner's bits are kept: mode 0644 becomes 0600 and 0755 becomes 0700. A file already
    // closed to group and others is left alone.
    if (::stat(path.c_str(), &st) == 0 && (st.st_mode & 077) != 0) ::chmod(path.c_str(), st.st_mode & 0700);
    for (const auto& bad : ini.badLines()) {
      // Lines of the sections holding passwords are not copied into the log.
      bool secret = vb::EqualsNoCase(bad.section, "Mail") || vb::EqualsNoCase(bad.section, "IncomingMail") ||
                    vb::EqualsNoCase(bad.section, "Registry");
      LogInstallation("line " + std::to_string(bad.lineNo) + " is not understood and is ignored" +
                      (secret ? std::string(".") : ": " + bad.text));
    }
    ApplyInstallationSection(ini);
    ApplySerialPortsSection(ini);
    ApplyMailSection(ini);
    ApplyIncomingMailSection(ini);
    return true;
  } catch (const vb::VbException& e) {
    LogError(kInstallationFileName + ": " + e.error.text(), kInstallationTag, false);
    // The exception may come after some sections were applied; the second reset keeps a half-read
    // installation from staying in force.
    ResetInstallationDefaults();
    return false;
  }
}

// ---- IniFile ----

IniFile IniFile::Load(const std::string& path) {
  if (!files::Exists(path)) return Defaults();
  std::vector<uint8_t> bytes = recfile::ReadAll(path);
  if (bytes.empty()) {
    // ReadAll gives nothing also when the file cannot be read: tell the two apart.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw vb::VbException(vb::ErrorFromErrno(errno, path));
    char c;
    // One byte is enough to tell: 0 means the file is really empty, a negative result means that
    // reading fails, as it does for a folder.
    ssize_t r = ::read(fd, &c, 1);
    // Saved before close(), which may overwrite errno.
    int e = errno;
    ::close(fd);
    if (r < 0) throw vb::VbException(vb::ErrorFromErrno(e, path));
  }
  // An empty file ends up here and gives an IniFile without lines, not the default text; the
  // globals then keep their defaults.
  return Parse(std::string(bytes.begin(), bytes.end()));
}

IniFile IniFile::Defaults() { return Parse(kDefaultText); }

// Each line is stored, whether understood or not, so that saving gives back comments and bad lines
// too. The section found last applies to the lines after it, until the next valid header.
IniFile IniFile::Parse(const std::string& text) {
  IniFile ini;
  std::string section;
  size_t pos = 0;
  int lineNo = 0;
  while (pos < text.size()) {
    size_t nl = text.find('\n', pos);
    std::string raw = text.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
    // A final line without a line feed still counts, and a line feed at the very end adds no empty
    // line.
    pos = nl == std::string::npos ? text.size() : nl + 1;
    ++lineNo;
    // Every carriage return at the end is the line's ending: a file saved again
    // reads back as the same lines.
    while (!raw.empty() && raw.back() == '\r') raw.pop_back();
    Line line;
    line.raw = raw;
    std::string t = TrimSpace(raw);
    if (t.empty() || t[0] == ';' || t[0] == '#') {
      line.section = section;
    } else if (t.front() == '[') {
      // "[]" and "[ ]" have no name and are bad lines; the current section does not change then.
      if (t.back() == ']' && t.size() > 2 && TrimSpace(t.substr(1, t.size() - 2)).size() > 0) {
        section = TrimSpace(t.substr(1, t.size() - 2));
        line.header = true;
        line.section = section;
      } else {
        line.section = section;
        ini.bad_.push_back({lineNo, section, t});
      }
    } else {
      // The first equals sign divides the line, so a value may hold more of them: "Password=a=b"
      // gives the value "a=b".
      size_t eq = t.find('=');
      std::string key = eq == std::string::npos ? "" : TrimSpace(t.substr(0, eq));
      line.section = section;
      // A key above the first header belongs to no section and is noted as bad, like a line
      // without an equals sign.
      if (key.empty() || section.empty()) {
        ini.bad_.push_back({lineNo, section, t});
      } else {
        line.key = key;
        line.value = Unquote(TrimSpace(t.substr(eq + 1)));
      }
    }
    ini.lines_.push_back(std::move(line));
  }
  return ini;
}

std::optional<std::string> IniFile::get(const std::string& section, const std::string& key) const {
  // Searching from the end lets the last duplicate win, in agreement with entries() and set().
  // Lines with an empty key are passed over, so comments and headers are never returned.
  for (auto it = lines_.rbegin(); it != lines_.rend(); ++it)
    if (!it->key.empty() && vb::EqualsNoCase(it->section, section) && vb::EqualsNoCase(it->key, key)) return it->value;
  return std::nullopt;
}

std::vector<std::pair<std::string, std::string>> IniFile::entries(const std::string& section) const {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& l : lines_) {
    if (l.key.empty() || !vb::EqualsNoCase(l.section, section)) continue;
    bool replaced = false;
    for (auto& e : out) {
      if (vb::EqualsNoCase(e.first, l.key)) {
        // The pair keeps the place and spelling of the first line and takes the later value:
        // "Port=25" followed by "port=587" gives one pair, Port with 587.
        e.second = l.value;
        replaced = true;
      }
    }
    if (!replaced) out.emplace_back(l.key, l.value);
  }
  return out;
}

void IniFile::set(const std::string& section, const std::string& key, const std::string& value) {
  std::string cleanKey;
  // An equals sign in the key would move the point where Parse divides the line, and a line break
  // would start a new one.
  for (char c : key)
    if (c != '\r' && c != '\n' && c != '=') cleanKey += c;
  std::string raw = cleanKey + "=" + Quote(value);
  // Runs the value through the same steps as a later Parse, so that get() answers the same before
  // saving and after reloading.
  std::string stored = Unquote(TrimSpace(Quote(value)));
  // The last line of that key wins when reading, so it is the one to replace.
  for (auto it = lines_.rbegin(); it != lines_.rend(); ++it) {
    if (!it->key.empty() && vb::EqualsNoCase(it->section, section) && vb::EqualsNoCase(it->key, cleanKey)) {
      // Both forms have to change together: text() writes raw, while get() and entries() read
      // value.
      it->raw = raw;
      it->value = stored;
      return;
    }
  }
  Line line;
  line.raw = raw;
  line.section = section;
  line.key = cleanKey;
  line.value = stored;
  // After the last key line of the section (so that a trailing comment or
  // blank line before the next section stays where it is), else right after its header.
  int insertAt = -1;
  // Finds the place behind the last header or key of the section. With a header at index 0, a key
  // at 1 and a blank line at 2, insertAt is 2 and the new line goes in front of the blank one. If
  // the section appears more than once, its last block is used.
  for (size_t i = 0; i < lines_.size(); ++i) {
    if (!vb::EqualsNoCase(lines_[i].section, section)) continue;
    if (lines_[i].header || !lines_[i].key.empty()) insertAt = static_cast<int>(i) + 1;
  }
  if (insertAt < 0) {
    Line header;
    header.raw = "[" + section + "]";
    header.section = section;
    header.header = true;
    lines_.push_back(header);
    lines_.push_back(line);
    return;
  }
  // From here insertAt is at least 1, so the line before it exists; the new line takes over that
  // line's spelling of the section name.
  line.section = lines_[insertAt - 1].section;
  lines_.insert(lines_.begin() + insertAt, line);
}

std::string IniFile::text() const {
  std::string out;
  for (const auto& l : lines_) {
    // The raw text goes out unchanged, but the carriage returns that Parse cut off are not
    // restored: a saved file has plain line feeds, including one after the last line.
    out += l.raw;
    out += '\n';
  }
  return out;
}

void IniFile::save(const std::string& path) const {
  std::string t = text();
  files::WriteFileAtomic(path, t.data(), t.size(), 0600);
}

}  // namespace orv
