#include "records/data_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/files.h"
#include "core/globals.h"
#include "core/vb.h"

namespace orv::datafiles {

std::string Resolve(const std::string& root, std::string_view relative) {
  std::string path = root;
  while (!relative.empty()) {
    size_t slash = relative.find('/');
    std::string_view part = relative.substr(0, slash);
    if (!part.empty()) path = files::ResolveNoCase(path, part);
    if (slash == std::string_view::npos) break;
    relative.remove_prefix(slash + 1);
  }
  return path;
}

std::string DataFile(std::string_view relative) { return Resolve(gDatabasePath, relative); }

bool FileExists(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) return true;
  if (errno == ENOENT || errno == ENOTDIR) return false;
  throw vb::VbException(vb::ErrorFromErrno(errno, path));
}

std::vector<uint8_t> ReadFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw vb::VbException(vb::ErrorFromErrno(errno, path));
  std::vector<uint8_t> out;
  struct stat st;
  if (::fstat(fd, &st) == 0 && st.st_size > 0) out.reserve(static_cast<size_t>(st.st_size));
  uint8_t chunk[65536];
  for (;;) {
    ssize_t r = ::read(fd, chunk, sizeof chunk);
    if (r < 0) {
      if (errno == EINTR) continue;
      int e = errno;
      ::close(fd);
      vb::RaiseErrno(e);
    }
    if (r == 0) break;
    out.insert(out.end(), chunk, chunk + r);
  }
  ::close(fd);
  return out;
}

void WriteAt(const std::string& path, uint64_t offset, const void* data, size_t size) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) throw vb::VbException(vb::ErrorFromErrno(errno, path));
  const char* p = static_cast<const char*>(data);
  size_t put = 0;
  while (put < size) {
    ssize_t w = ::pwrite(fd, p + put, size - put, static_cast<off_t>(offset + put));
    if (w < 0) {
      if (errno == EINTR) continue;
      int e = errno;
      ::close(fd);
      vb::RaiseErrno(e);
    }
    put += static_cast<size_t>(w);
  }
  if (::close(fd) != 0) vb::RaiseErrno(errno);
}

}  // namespace orv::datafiles
