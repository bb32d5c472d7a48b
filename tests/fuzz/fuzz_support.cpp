#include "fuzz_target.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <map>

#include "core/files.h"
#include "core/globals.h"
#include "core/installation.h"
#include "core/server_state.h"
#include "core/settings.h"
#include "core/sim_runtime.h"
#include "core/timers.h"
#include "protocols/serial_ports.h"
#include "queue/audio_helpers.h"
#include "queue/queue_message.h"
#include "records/device.h"
#include "records/tables.h"

namespace orv::fuzz {

namespace {

struct Folders {
  std::string root, program, data;
  Folders() {
    // In memory where the machine has it: the writers sync every file they
    // write, which on a disk costs more than the code under test.
    std::string base = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    std::string tmpl = base + "/orvanta-fuzz-XXXXXX";
    char* p = ::mkdtemp(tmpl.data());
    if (!p) std::abort();
    root = p;
    program = root + "/program";
    data = root + "/data";
  }
  ~Folders() {
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }
};

Folders& folders() {
  static Folders f;
  return f;
}

SimRuntime& sim() {
  static SimRuntime s;
  return s;
}

void Empty(const std::string& folder) {
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
  std::filesystem::create_directories(folder, ec);
}

// What PutFile last left in each file it wrote.
struct Stamp {
  ino_t ino;
  off_t size;
  timespec mtime, ctime;
};
std::map<std::string, Stamp>& putFiles() {
  static std::map<std::string, Stamp> files;
  return files;
}

// The subfolders each folder had when it was last listed.
std::map<std::string, std::vector<std::string>>& listedSubfolders() {
  static std::map<std::string, std::vector<std::string>> listed;
  return listed;
}

}  // namespace

std::vector<Target>& Targets() {
  static std::vector<Target> t;
  return t;
}

const std::string& ProgramFolder() { return folders().program; }

const std::string& FreshState() {
  Folders& f = folders();
  StopTickTimer();
  SimRuntime& s = sim();
  s.messages.clear();
  s.replies.clear();
  s.onMessage = nullptr;
  setRuntime(&s);
  Empty(f.program);
  Empty(f.data);
  putFiles().clear();
  listedSubfolders().clear();
  ResetServerState();
  gProgramFolder = f.program;
  gDatabasePath = f.data;
  gSecondaryPath.clear();
  gIsMasterServer = true;
  gMasterConfigured = true;
  gDatabaseExists = true;
  return f.data;
}

namespace {

// On tmpfs a folder's size counts its entries, 20 bytes each with "." and
// ".." among them, and its link count is its subfolders and two: a folder
// holds files exactly when the first is larger. (Other file systems say
// neither, and their folders are always listed.)
constexpr long kTmpfsMagic = 0x01021994;
constexpr off_t kTmpfsEntrySize = 20;

bool OnTmpfs(const std::string& folder) {
  static const bool rootOnTmpfs = [] {
    struct statfs fs{};
    return ::statfs(folders().root.c_str(), &fs) == 0 && static_cast<long>(fs.f_type) == kTmpfsMagic;
  }();
  return rootOnTmpfs && folder.compare(0, folders().root.size(), folders().root) == 0;
}

// Empties folder (st its stat) but for the names in keep. A folder that holds
// no files but the kept ones and the same subfolders as when it was last
// listed is not listed again: its subfolders are gone through from what that
// listing found, a stat each, where a listing costs five calls.
void Clear(const std::string& folder, const struct stat& st, const std::vector<std::string>& keep) {
  auto kept = [&keep](const std::string& name) { return std::find(keep.begin(), keep.end(), name) != keep.end(); };
  auto& listed = listedSubfolders();
  if (OnTmpfs(folder)) {
    auto it = listed.find(folder);
    const off_t subfolders = static_cast<off_t>(st.st_nlink) - 2;
    const off_t files = st.st_size / kTmpfsEntrySize - 2 - subfolders;
    off_t keptFiles = 0;
    for (const std::string& name : keep) {
      struct stat k{};
      if (::lstat((folder + "/" + name).c_str(), &k) == 0 && !S_ISDIR(k.st_mode)) ++keptFiles;
    }
    if (it != listed.end() && files == keptFiles && static_cast<off_t>(it->second.size()) == subfolders) {
      std::vector<struct stat> subs(it->second.size());
      bool same = true;
      for (size_t i = 0; i < subs.size() && same; ++i)
        same = ::lstat((folder + "/" + it->second[i]).c_str(), &subs[i]) == 0 && S_ISDIR(subs[i].st_mode);
      if (same) {
        // Every folder remembered is there, and there are as many: the same.
        for (size_t i = 0; i < subs.size(); ++i)
          if (!kept(it->second[i])) Clear(folder + "/" + it->second[i], subs[i], {});
        return;
      }
    }
  }
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return;
  std::vector<std::string> subfolders;
  while (const dirent* e = ::readdir(dir)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    const std::string path = folder + "/" + name;
    struct stat sub{};
    if (e->d_type == DT_DIR && ::lstat(path.c_str(), &sub) == 0) {
      subfolders.push_back(name);
      if (!kept(name)) Clear(path, sub, {});
    } else if (e->d_type != DT_DIR && !kept(name)) {
      ::unlink(path.c_str());
    }
  }
  ::closedir(dir);
  listed[folder] = std::move(subfolders);
}

void ClearBelow(const std::string& folder, const std::vector<std::string>& keep) {
  struct stat st{};
  if (::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) Clear(folder, st, keep);
}

}  // namespace

void ClearFolder(const std::string& folder) { ClearBelow(folder, {}); }

void ClearFolder(const std::string& folder, const std::vector<std::string>& keep) { ClearBelow(folder, keep); }

const std::string& KeptState() {
  static bool made = false;
  if (!made) {
    made = true;
    return FreshState();
  }
  sim().messages.clear();
  return folders().data;
}

void AfterInput() {
  std::vector<MessageRequest>().swap(sim().messages);
  // A target that keeps the program folder between inputs keeps the error
  // log too: it is cut when it grows large, looked at every 1024 inputs.
  static unsigned inputs = 0;
  if (++inputs % 1024 == 0) {
    const std::string log = folders().program + "/" + gAppName + ".log";
    struct stat st{};
    if (::stat(log.c_str(), &st) == 0 && st.st_size > (1 << 20)) ::unlink(log.c_str());
  }
}

void ResetLineState() {
  gDetectedDeviceCode.clear();
  gDetectedDeviceButton.clear();
  gLiveVoiceState = LiveVoiceState::kIdle;
  gLiveVoiceDeviceID.clear();
  gLiveVoiceFile.clear();
  gAudioCaptureOn = false;
  gAudioRingWriteIndex = gAudioRingReadIndex = gAudioRingCount = 0;
  gCommPorts.clear();
  gPortStates.clear();
  gSerialPorts.clear();
}

void WriteFile(const std::string& path, const uint8_t* data, size_t size) {
  // Plain calls, the folders made only when the file cannot be created: one
  // open, write and close in the common case.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0 && errno == ENOENT) {
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  }
  if (fd < 0) return;
  size_t put = 0;
  while (put < size) {
    const ssize_t n = ::write(fd, data + put, size - put);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    put += static_cast<size_t>(n);
  }
  ::close(fd);
}

void PutFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::map<std::string, Stamp>& written = putFiles();
  auto same = [](const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; };
  struct stat st{};
  auto it = written.find(path);
  if (it != written.end() && ::stat(path.c_str(), &st) == 0 && st.st_ino == it->second.ino &&
      st.st_size == it->second.size && same(st.st_mtim, it->second.mtime) && same(st.st_ctim, it->second.ctime))
    return;
  WriteFile(path, bytes.data(), bytes.size());
  if (::stat(path.c_str(), &st) != 0) return;
  written[path] = Stamp{st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
}

void WriteFile(const std::string& path, const std::string& text) {
  WriteFile(path, reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::vector<uint8_t> bytes;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return bytes;
  struct stat st{};
  bytes.resize(::fstat(fd, &st) == 0 && st.st_size > 0 ? static_cast<size_t>(st.st_size) : 0);
  size_t got = 0;
  for (;;) {
    if (got == bytes.size()) bytes.resize(got + 4096);
    const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  ::close(fd);
  bytes.resize(got);
  return bytes;
}

namespace {

// The sample device file's bytes, made once through the device writers (in
// the data folder, which the caller clears or overwrites). Only the twelve
// records are in the file: a record past its end reads as zero bytes, a slot
// not in use, as a blank record is.
const std::vector<uint8_t>& SampleDeviceFile() {
  static std::vector<uint8_t> file;
  if (!file.empty()) return file;
  const std::string path = gDatabasePath + "/Devices.DBS";
  WriteFile(path, std::string());
  const char* services[] = {"1", "W", "L", "N", "S", "A", "P", "E", "M", "T"};
  int id = 1;
  for (const char* s : services) {
    DeviceRecord d = BlankDeviceRecord();
    d.PagerNo = std::string(id < 10 ? "000" : "00") + std::to_string(id);
    d.Service = s;
    d.DeviceType = "4";
    d.ReceiverType = "2";
    d.Active = "Y";
    d.Deleted = "N";
    d.IsGroup = "N";
    d.OnCall = "N";
    d.SendViaPort = 1;
    d.Group1 = "01";
    d.EmailAddress = "pager@example.com";
    WriteDeviceRecord(d, id);
    ++id;
  }
  DeviceRecord g = BlankDeviceRecord();
  g.PagerNo = "0011";
  g.Service = "W";
  g.Active = "Y";
  g.Deleted = "N";
  g.IsGroup = "Y";
  g.GroupNo = "01";
  g.OnCall = "N";
  WriteDeviceRecord(g, 11);
  DeviceRecord v = BlankDeviceRecord();
  v.PagerNo = "0012";
  v.Service = "W";
  v.Active = "N";
  v.Deleted = "N";
  v.IsGroup = "N";
  v.OnCall = "N";
  v.DivertTo = "0002";
  WriteDeviceRecord(v, 12);
  file = ReadFile(path);
  return file;
}

}  // namespace

void WriteSampleDeviceFile() {
  const std::vector<uint8_t>& file = SampleDeviceFile();
  WriteFile(gDatabasePath + "/Devices.DBS", file.data(), file.size());
}

void KeepSampleDeviceFile() { PutFile(gDatabasePath + "/Devices.DBS", SampleDeviceFile()); }

void Finding(const std::string& what) {
  std::fprintf(stderr, "fuzz finding: %s\n", what.c_str());
  std::fflush(stderr);
  std::abort();
}

}  // namespace orv::fuzz
