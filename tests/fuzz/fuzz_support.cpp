#include "fuzz_target.h"

#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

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
  ResetServerState();
  gProgramFolder = f.program;
  gDatabasePath = f.data;
  gSecondaryPath.clear();
  gIsMasterServer = true;
  gMasterConfigured = true;
  gDatabaseExists = true;
  return f.data;
}

void ClearFolder(const std::string& folder) {
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return;
  while (const dirent* e = ::readdir(dir)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    const std::string path = folder + "/" + name;
    if (e->d_type == DT_DIR)
      ClearFolder(path);
    else
      ::unlink(path.c_str());
  }
  ::closedir(dir);
}

const std::string& KeptState() {
  static bool made = false;
  if (!made) {
    made = true;
    return FreshState();
  }
  sim().messages.clear();
  return folders().data;
}

void AfterInput() { std::vector<MessageRequest>().swap(sim().messages); }

void ResetLineState() {
  gDetectedDeviceCode.clear();
  gDetectedDeviceButton.clear();
  gLiveVoiceState = 0;
  gLiveVoiceDeviceID.clear();
  gLiveVoiceFile.clear();
  gAudioCaptureOn = false;
  gAudioRingWriteIndex = gAudioRingReadIndex = gAudioRingCount = 0;
  gCommPorts.clear();
  gPortStates.clear();
  gSerialPorts.clear();
}

void DropErrorLog() { ::unlink(ProgramFile(gAppName + ".log").c_str()); }

void WriteFile(const std::string& path, const uint8_t* data, size_t size) {
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

void WriteFile(const std::string& path, const std::string& text) {
  WriteFile(path, reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return {};
  std::vector<uint8_t> bytes(static_cast<size_t>(in.tellg()));
  in.seekg(0);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return bytes;
}

void WriteSampleDeviceFile() {
  // Made once through the device writers, then copied in whole. Only the
  // twelve records are in the file: a record past its end reads as zero bytes,
  // a slot not in use, as a blank record is.
  static std::vector<uint8_t> file;
  const std::string path = gDatabasePath + "/Devices.DBS";
  if (!file.empty()) {
    WriteFile(path, file.data(), file.size());
    return;
  }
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
}

void Finding(const std::string& what) {
  std::fprintf(stderr, "fuzz finding: %s\n", what.c_str());
  std::fflush(stderr);
  std::abort();
}

}  // namespace orv::fuzz
