#include "records/data_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/files.h"
#include "core/globals.h"
#include "core/record_io.h"
#include "core/vb.h"

namespace orv::datafiles {

std::string Resolve(const std::string& root, std::string_view relative) {
  return files::ResolvePathNoCase(root, relative);
}

std::string DataFile(std::string_view relative) { return Resolve(gDatabasePath, relative); }

bool FileExists(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) return true;
  if (errno == ENOENT || errno == ENOTDIR) return false;
  throw vb::VbException(vb::ErrorFromErrno(errno, path));
}

std::vector<uint8_t> ReadFile(const std::string& path) { return recfile::ReadAll(path, false); }

void WriteAt(const std::string& path, uint64_t offset, const void* data, size_t size) {
  recfile::WriteAt(path, offset, data, size);
}

}  // namespace orv::datafiles
