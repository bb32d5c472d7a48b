/*
 * Runs a dovecot IMAP server of its own on the loopback address for the mail tests, with
 * configuration, certificate, mail and logs below dir_. The constructor makes the certificate,
 * then start() writes the configuration, forks the server into its own process group and waits
 * until both ports accept. The methods share pid_: above zero it names the running server, and its
 * negative addresses the whole group in signals. Mail is added, listed and expunged through a
 * Python client run as a child process, whose printed lines are parsed here.
 */
#include "support/imap_server.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <thread>

#include "support/smtp_server.h"

namespace orv::test {

namespace {

const char* kDovecot = "/usr/sbin/dovecot";

// Packs three bytes into 24 bits and writes them as four 6-bit digits, with = for each missing
// byte. "Hi" gives 0x486900, digits 18, 6 and 36, so "SGk=".
std::string Base64(const std::string& in) {
  static const char* k = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Read as unsigned, since a byte from 0x80 up would be negative as a signed char and spoil the
  // bits above it.
  const auto* p = reinterpret_cast<const unsigned char*>(in.data());
  size_t n = in.size();
  for (size_t i = 0; i < n; i += 3) {
    unsigned v = p[i] << 16;
    if (i + 1 < n) v |= p[i + 1] << 8;
    if (i + 2 < n) v |= p[i + 2];
    out += k[(v >> 18) & 63];
    out += k[(v >> 12) & 63];
    out += i + 1 < n ? k[(v >> 6) & 63] : '=';
    out += i + 2 < n ? k[v & 63] : '=';
  }
  return out;
}

// Escapes the quote and the backslash only, so s must hold no control characters such as a line
// break.
std::string JsonString(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// The account dovecot and its mail processes run as.
struct RunAs {
  std::string user;
  std::string group;
  uid_t uid;
  gid_t gid;
};

// Root hands the server to nobody, with 65534 as the id when the system has no such entry. Any
// other user keeps their own account, since only root may switch to another.
RunAs Account() {
  if (::geteuid() == 0) {
    const passwd* pw = ::getpwnam("nobody");
    const group* gr = pw ? ::getgrgid(pw->pw_gid) : nullptr;
    return {"nobody", gr ? gr->gr_name : "nogroup", pw ? pw->pw_uid : 65534, pw ? pw->pw_gid : 65534};
  }
  const passwd* pw = ::getpwuid(::geteuid());
  const group* gr = ::getgrgid(::getegid());
  return {pw ? pw->pw_name : "", gr ? gr->gr_name : "", ::geteuid(), ::getegid()};
}

// The root is changed by itself because the iterator yields only what lies below it. lchown
// changes a symbolic link and not its target.
void ChownTree(const std::string& root, uid_t uid, gid_t gid) {
  ::chown(root.c_str(), uid, gid);
  std::error_code ec;
  for (const auto& e : std::filesystem::recursive_directory_iterator(root, ec))
    ::lchown(e.path().c_str(), uid, gid);
}

}  // namespace

// The Message-ID is a hash of sender, subject and body, so equal mails carry equal ids. Each line
// in extraHeaders must end with CRLF, because the blank line that closes the headers follows
// directly.
std::string MakeMail(const std::string& from, const std::string& subject, const std::string& body,
                     const std::string& extraHeaders) {
  std::string mail = "From: " + from + "\r\nTo: pager@example.com\r\nSubject: " + subject +
                     "\r\nDate: Mon, 14 Mar 2016 14:05:00 +0000\r\nMessage-ID: <t" +
                     std::to_string(std::hash<std::string>{}(from + subject + body)) + "@example.com>\r\n" +
                     extraHeaders + "\r\n";
  std::string b;
  for (size_t i = 0; i < body.size(); ++i) {
    // Only a line feed without its carriage return gets one: "a\nb\r\nc" becomes "a\r\nb\r\nc".
    if (body[i] == '\n' && (i == 0 || body[i - 1] != '\r')) b += '\r';
    b += body[i];
  }
  return mail + b;
}

// Never reports failure by itself: why_ then holds the reason and pid_ is not above zero.
ImapTestServer::ImapTestServer() {
  if (::access(kDovecot, X_OK) != 0) {
    why_ = std::string(kDovecot) + " is missing (package dovecot-imapd)";
    return;
  }
  if (!RunQuiet({"/usr/bin/openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                 "-nodes", "-keyout", dir_.file("key.pem"), "-out", dir_.file("cert.pem"), "-days", "2", "-subj",
                 "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"})) {
    why_ = "openssl could not make a test certificate";
    return;
  }
  // Another process may take a port between FreePort and dovecot's bind, so each attempt picks new
  // ports.
  for (int attempt = 0; attempt < 5 && pid_ <= 0; ++attempt) start();
}

// One attempt: true once both ports accept; otherwise false, with why_ set and no server left
// running.
bool ImapTestServer::start() {
  port_ = SmtpTestServer::FreePort();
  tlsPort_ = SmtpTestServer::FreePort();
  // The ports are asked for one after the other, so both calls may return the same number.
  if (port_ == 0 || tlsPort_ == 0 || port_ == tlsPort_) {
    why_ = "no free ports";
    return false;
  }
  RunAs as = Account();
  const std::string d = dir_.path();
  std::filesystem::create_directories(d + "/run");
  std::filesystem::create_directories(d + "/state");
  std::filesystem::create_directories(d + "/mail");
  WriteText(d + "/passwd", user() + ":{PLAIN}" + password() + "::::::\n");
  // Without root dovecot can neither change user nor chroot, so its accounts are all set to the
  // one it runs as, and chroot and the socket groups are emptied. Failed logins are answered
  // without delay: the failure delay is 0 and the penalty socket is disabled.
  std::ostringstream c;
  c << "base_dir = " << d << "/run\n"
    << "state_dir = " << d << "/state\n"
    << "log_path = " << d << "/dovecot.log\n"
    << "protocols = imap\n"
    << "auth_failure_delay = 0\n"
    << "listen = 127.0.0.1\n"
    << "default_login_user = " << as.user << "\n"
    << "default_internal_user = " << as.user << "\n"
    << "default_internal_group = " << as.group << "\n"
    << "ssl = required\n"
    << "ssl_cert = <" << d << "/cert.pem\n"
    << "ssl_key = <" << d << "/key.pem\n"
    << "mail_location = maildir:" << d << "/mail/%u\n"
    << "passdb {\n  driver = passwd-file\n  args = " << d << "/passwd\n}\n"
    << "userdb {\n  driver = static\n  args = uid=" << as.uid << " gid=" << as.gid << " home=" << d
    << "/mail/%u\n}\n"
    << "service imap-login {\n  chroot =\n"
    << "  inet_listener imap {\n    address = 127.0.0.1\n    port = " << port_ << "\n  }\n"
    << "  inet_listener imaps {\n    address = 127.0.0.1\n    port = " << tlsPort_ << "\n    ssl = yes\n  }\n}\n"
    << "service anvil {\n  chroot =\n  unix_listener anvil-auth-penalty {\n    mode = 0\n  }\n}\n"
    << "service stats {\n  unix_listener stats-writer {\n    group =\n  }\n}\n"
    << "service imap-hibernate {\n  unix_listener imap-hibernate {\n    group =\n  }\n}\n"
    << "service dict {\n  unix_listener dict {\n    group =\n  }\n}\n"
    << "service dict-async {\n  unix_listener dict-async {\n    group =\n  }\n}\n";
  WriteText(d + "/dovecot.conf", c.str());
  ::chmod(d.c_str(), 0755);
  // Done after the last file is written, so that nobody can read the key and configuration root
  // has just made.
  if (::geteuid() == 0) ChownTree(d, as.uid, as.gid);

  std::string conf = d + "/dovecot.conf";
  std::string out = d + "/start.log";
  pid_t pid = ::fork();
  if (pid < 0) {
    why_ = "fork failed";
    return false;
  }
  // Both child and parent call setpgid, so the group exists whichever of them runs first; signals
  // to -pid_ depend on it.
  if (pid == 0) {
    ::setpgid(0, 0);
    // Appending keeps the output of earlier attempts, which why_ then quotes as well.
    int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (fd >= 0) {
      ::dup2(fd, 1);
      ::dup2(fd, 2);
    }
    char* envp[] = {const_cast<char*>("PATH=/usr/sbin:/usr/bin:/sbin:/bin"), nullptr};
    // -F keeps dovecot in the foreground; as a daemon it would leave pid_ at once and look as if
    // it had ended.
    if (::geteuid() == 0) {
      const char* argv[] = {"/usr/sbin/runuser", "-u", "nobody", "--", kDovecot, "-F", "-c", conf.c_str(), nullptr};
      ::execve(argv[0], const_cast<char**>(argv), envp);
    } else {
      const char* argv[] = {kDovecot, "-F", "-c", conf.c_str(), nullptr};
      ::execve(argv[0], const_cast<char**>(argv), envp);
    }
    ::_exit(127);
  }
  ::setpgid(pid, pid);
  pid_ = pid;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < until) {
    int status = 0;
    // Notices a server that gave up, for example over a taken port, without waiting out the 20 s.
    // Setting pid_ to -1 lets the caller's loop try again.
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      why_ = "dovecot ended at start: " + ReadText(out) + ReadText(logFile());
      return false;
    }
    if (Accepts(port_) && Accepts(tlsPort_)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  Kill();
  why_ = "dovecot did not accept connections within 20 s: " + ReadText(out) + ReadText(logFile());
  return false;
}

// The mail directory stays, so stored mails survive, but start() picks new ports: read them again
// afterwards.
bool ImapTestServer::Restart() {
  Kill();
  for (int attempt = 0; attempt < 5 && pid_ <= 0; ++attempt) start();
  return running();
}

// Stops the whole group without closing anything, so open connections stay up and get no answer
// until Resume.
void ImapTestServer::Pause() {
  if (pid_ > 0) ::kill(-pid_, SIGSTOP);
}

void ImapTestServer::Resume() {
  if (pid_ > 0) ::kill(-pid_, SIGCONT);
}

// Ends the server with no chance to tidy up, as a crash would. Does nothing when none runs.
void ImapTestServer::Kill() {
  if (pid_ <= 0) return;
  ::kill(-pid_, SIGKILL);
  int status = 0;
  ::waitpid(pid_, &status, 0);
  pid_ = -1;
  // The mail processes are gone with their group; wait until the port is free.
  for (int i = 0; i < 200 && Accepts(port_); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // The killed master may not be reaped yet: its pid file would stop a restart.
  std::filesystem::remove(dir_.file("run/master.pid"));
}

ImapTestServer::~ImapTestServer() {
  if (pid_ <= 0) return;
  ::kill(-pid_, SIGCONT);  // a paused server could not end
  ::kill(-pid_, SIGTERM);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  int status = 0;
  // waitpid returns 0 while the master still runs. After five seconds it is killed; the SIGKILL
  // after the loop goes to the group in either case, for mail processes that outlived the master.
  while (::waitpid(pid_, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() >= until) {
      ::kill(-pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::kill(-pid_, SIGKILL);
  pid_ = -1;
}

// Runs the client to its end and returns what it printed, errors included. A bad exit fails the
// running test but the text is still returned. The two files are reused by each call, so calls
// must not overlap.
std::string ImapTestServer::Client(const std::vector<std::string>& args, const std::string& input) {
  std::string in = dir_.file("client-in.json");
  std::string out = dir_.file("client-out.txt");
  WriteText(in, input);
  std::string script = std::string(ORVANTA_SOURCE_DIR) + "/tests/peers/imap_client.py";
  pid_t pid = ::fork();
  if (pid == 0) {
    int fi = ::open(in.c_str(), O_RDONLY);
    int fo = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fi >= 0) ::dup2(fi, 0);
    if (fo >= 0) {
      ::dup2(fo, 1);
      ::dup2(fo, 2);
    }
    std::vector<std::string> all = {"/usr/bin/python3", script, std::to_string(port_), certFile(), user(), "-"};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // argv points into the strings of all, which must not change from here on.
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::string pw = "IMAP_TEST_PASSWORD=" + password();
    char* envp[] = {pw.data(), const_cast<char*>("LANG=C.UTF-8"), nullptr};
    ::execve(argv[0], argv.data(), envp);
    ::_exit(127);
  }
  int status = 0;
  if (pid > 0) ::waitpid(pid, &status, 0);
  std::string text = ReadText(out);
  EXPECT_TRUE(pid > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0) << "IMAP test client failed: " << text;
  return text;
}

// Sends the mails as one JSON array, the raw text in Base64 so that line ends and any other bytes
// pass unchanged. Each line the client prints becomes one UID.
std::vector<uint32_t> ImapTestServer::Append(const std::vector<Mail>& mails) {
  std::string json = "[";
  for (size_t i = 0; i < mails.size(); ++i) {
    if (i) json += ",";
    json += "{\"raw_b64\":\"" + Base64(mails[i].raw) + "\",\"date\":" + JsonString(mails[i].internalDate) +
            ",\"flags\":" + JsonString(mails[i].flags) + "}";
  }
  json += "]";
  std::istringstream lines(Client({"append"}, json));
  std::vector<uint32_t> uids;
  for (std::string line; std::getline(lines, line);) uids.push_back(static_cast<uint32_t>(std::strtoul(line.c_str(), nullptr, 10)));
  return uids;
}

uint32_t ImapTestServer::Append(const std::string& raw, const std::string& internalDate) {
  // The vector is spelled out to choose the other overload. IMAP UIDs start at 1, so 0 is free to
  // mean that none came back.
  auto uids = Append(std::vector<Mail>{{raw, internalDate, ""}});
  return uids.empty() ? 0 : uids.front();
}

// Splits each line at its first space: "7 \Seen" gives key 7 with value "\Seen". Lines without a
// space are skipped.
std::map<uint32_t, std::string> ImapTestServer::Flags() {
  std::istringstream lines(Client({"flags"}, ""));
  std::map<uint32_t, std::string> flags;
  for (std::string line; std::getline(lines, line);) {
    size_t sp = line.find(' ');
    if (sp == std::string::npos) continue;
    flags[static_cast<uint32_t>(std::strtoul(line.c_str(), nullptr, 10))] = line.substr(sp + 1);
  }
  return flags;
}

// The output is dropped, yet a failed client still fails the test inside Client.
void ImapTestServer::Expunge(uint32_t uid) { Client({"expunge", std::to_string(uid)}, ""); }

}  // namespace orv::test
