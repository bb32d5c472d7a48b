// The fuzz targets: each feeds one input of outside bytes through the real
// code path that reads such bytes, on a fresh server state and an empty data
// folder. The same entry points run under libFuzzer (the fuzz build, one
// executable per target) and in the normal test pass, which replays the kept
// regression inputs and the seed corpora through them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace orv::fuzz {

using Entry = int (*)(const uint8_t* data, size_t size);

struct Target {
  const char* name;
  Entry entry;
};
std::vector<Target>& Targets();

struct Registration {
  Registration(const char* name, Entry entry) { Targets().push_back({name, entry}); }
};

// Puts every shared table and setting back to its start value, installs the
// simulated runtime and empties the program and data folders (created once
// per process under /tmp). Returns the data folder.
const std::string& FreshState();
const std::string& ProgramFolder();
// For a target that puts back only what it touches: the first call makes the
// fresh state above, later ones only drop the messages shown since. Returns
// the data folder.
const std::string& KeptState();

// Run by libFuzzer's entry after each input: frees the messages the input
// showed, so that an input that leaks nothing ends with as many frees as
// allocations (more allocations make libFuzzer run it again to look for a leak).
void AfterInput();

// Puts back what the line handlers change beside their tables: the detected
// transmitter, the live voice and capture flags, and the port tables (empty).
void ResetLineState();

// Removes every file below folder and keeps the folders: what the last input
// left there goes, at the cost of one listing per folder.
void ClearFolder(const std::string& folder);

// Makes the file hold bytes, for a fixture that inputs read but do not
// change: written by the first call and again only when the file was since
// removed or written (its inode, size or times differ from those the last
// write left), otherwise left as it is, at the cost of one stat.
void PutFile(const std::string& path, const std::vector<uint8_t>& bytes);

// ClearFolder, except for the files and folders directly in folder named in
// keep, which stay as they are.
void ClearFolder(const std::string& folder, const std::vector<std::string>& keep);

// Writes bytes into a file (folders created as needed).
void WriteFile(const std::string& path, const uint8_t* data, size_t size);
void WriteFile(const std::string& path, const std::string& text);
std::vector<uint8_t> ReadFile(const std::string& path);

// A small Devices.DBS in the data folder, twelve records long: one device per
// service (IDs 1 to 10: "1", "W", "L", "N", "S", "A", "P", "E", "M", "T", all
// in group "01"), group 11 ("01"), and device 12 inactive and diverted to 2.
void WriteSampleDeviceFile();
// The same file through PutFile: written only when an input changed it.
void KeepSampleDeviceFile();

// A property that must hold for every input broke: reported and the process
// aborted, which both libFuzzer and the test pass count as a finding.
[[noreturn]] void Finding(const std::string& what);

}  // namespace orv::fuzz

#define ORV_FUZZ_TARGET(name)                                                   \
  int OrvFuzz_##name(const uint8_t* data, size_t size);                         \
  static ::orv::fuzz::Registration orvFuzzRegistration_##name(#name, OrvFuzz_##name); \
  int OrvFuzz_##name(const uint8_t* data, size_t size)
