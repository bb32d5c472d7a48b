#include "support/temp_folder.h"

#include "core/globals.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <utility>

namespace orv::test {

std::string NewTempFolder(const std::string& stem) {
  std::string tmpl = "/tmp/orvanta-" + stem + "-XXXXXX";
  if (!::mkdtemp(tmpl.data())) std::abort();
  return tmpl;
}

std::string NewProgramFolder(const std::string& stem, std::initializer_list<std::string> dataFolders) {
  std::string root = NewTempFolder(stem);
  for (const std::string& f : dataFolders) std::filesystem::create_directories(root + "/data/" + f);
  gProgramFolder = root;
  return root;
}

TempDir::TempDir() : path_(NewTempFolder("test")) {}

TempDir::TempDir(const std::string& stem) : path_(NewTempFolder(stem)) {}

bool SetImmutable(const std::string& path, bool on) {
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  int flags = 0;
  bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  if (done) {
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  }
  ::close(fd);
  return done;
}

ImmutableFile::ImmutableFile(std::string path) : path_(std::move(path)) {
  if (!SetImmutable(path_, true)) return;
  // Confirm that the flag holds now: an immutable file takes no new name.
  if (::link(path_.c_str(), (path_ + ".probe").c_str()) == 0) {
    ::unlink((path_ + ".probe").c_str());
    SetImmutable(path_, false);
    return;
  }
  ok_ = true;
}

ImmutableFile::~ImmutableFile() {
  if (ok_) SetImmutable(path_, false);
}

ReadOnlyFolder::ReadOnlyFolder(std::string folder) : folder_(std::move(folder)) {
  if (!Set(true)) return;
  // Confirm that a new file is refused now.
  const std::string probe = folder_ + "/.probe";
  int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (fd >= 0) {
    ::close(fd);
    ::unlink(probe.c_str());
    Set(false);
    return;
  }
  ok_ = true;
}

ReadOnlyFolder::~ReadOnlyFolder() {
  if (ok_) Set(false);
}

bool ReadOnlyFolder::Set(bool on) {
  if (::geteuid() != 0) return ::chmod(folder_.c_str(), on ? 0555 : 0755) == 0;
  return SetImmutable(folder_, on);
}

TempDir::~TempDir() {
  std::error_code ec;
  // Read-only folders made by a test must not stop the clean-up.
  for (auto& e : std::filesystem::recursive_directory_iterator(path_, ec))
    std::filesystem::permissions(e.path(), std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(path_, ec);
}

namespace {

// The entries below folder (only its files when filesOnly), by their paths
// there, sorted. The program may remove files and folders below folder while
// this looks: a look that meets an entry gone under it begins again, so what
// comes back is one whole look, never a thrown error or half a tree.
std::vector<std::string> Below(const std::string& folder, bool filesOnly) {
  for (;;) {
    std::vector<std::string> out;
    std::error_code ec;
    std::filesystem::recursive_directory_iterator it(folder, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
      std::error_code typeEc;
      if (!filesOnly || it->is_regular_file(typeEc))
        out.push_back(it->path().lexically_relative(folder).generic_string());
    }
    std::error_code existsEc;
    if (ec == std::errc::no_such_file_or_directory && std::filesystem::exists(folder, existsEc)) continue;
    std::sort(out.begin(), out.end());
    return out;
  }
}

}  // namespace

std::vector<std::string> FilesBelow(const std::string& folder) { return Below(folder, true); }

std::vector<std::string> EntriesBelow(const std::string& folder) { return Below(folder, false); }

std::map<std::string, std::string> FilesWithBytesBelow(const std::string& folder) {
  std::map<std::string, std::string> out;
  for (const std::string& name : FilesBelow(folder)) out[name] = ReadText(folder + "/" + name);
  return out;
}

std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

std::string ReadText(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void WriteText(const std::string& path, const std::string& text) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << text;
}

}  // namespace orv::test
