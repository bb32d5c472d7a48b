/*
 * Holds fixed-size records as raw bytes and moves them between memory and files. The integer and
 * floating-point accessors build their values byte by byte, lowest byte first, and offsets are
 * checked against the buffer before its bytes are touched. The recfile functions open or query the
 * file anew on each call, inside a callable handed to the folder gate. Inside it, a failed open,
 * read or write is raised as an error, while Length answers a failed query with -1.
 */
#include "core/record_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "core/files.h"
#include "core/folder_probe.h"
#include "core/vb.h"

namespace orv {

uint8_t& RecordBuffer::at(size_t offset) {
  if (offset >= bytes_.size()) vb::Raise(9);
  return bytes_[offset];
}

uint8_t RecordBuffer::at(size_t offset) const {
  if (offset >= bytes_.size()) vb::Raise(9);
  return bytes_[offset];
}

std::string RecordBuffer::text(size_t offset, size_t width) const {
  if (offset + width > bytes_.size()) vb::Raise(9);
  return std::string(reinterpret_cast<const char*>(bytes_.data() + offset), width);
}

// Longer text is cut to the width and shorter text is padded with blanks: "AB" in a width of 4 is
// stored as "AB" and two blanks.
void RecordBuffer::setText(size_t offset, size_t width, std::string_view s) {
  if (offset + width > bytes_.size()) vb::Raise(9);
  size_t n = std::min(width, s.size());
  std::memcpy(bytes_.data() + offset, s.data(), n);
  std::memset(bytes_.data() + offset + n, ' ', width - n);
}

void RecordBuffer::fill(size_t offset, size_t width, uint8_t value) {
  if (offset + width > bytes_.size()) vb::Raise(9);
  std::memset(bytes_.data() + offset, value, width);
}

int16_t RecordBuffer::i16(size_t o) const {
  return static_cast<int16_t>(uint16_t(at(o)) | uint16_t(at(o + 1)) << 8);
}

void RecordBuffer::setI16(size_t o, int16_t v) {
  auto u = static_cast<uint16_t>(v);
  at(o) = uint8_t(u);
  at(o + 1) = uint8_t(u >> 8);
}

int32_t RecordBuffer::i32(size_t o) const {
  // Each byte is made unsigned before its shift, since a promoted int shifted by 24 could run into
  // the sign bit. Bytes 1, 2, 0, 0 give 1 + 2 * 256 = 513.
  uint32_t u = uint32_t(at(o)) | uint32_t(at(o + 1)) << 8 | uint32_t(at(o + 2)) << 16 | uint32_t(at(o + 3)) << 24;
  return static_cast<int32_t>(u);
}

void RecordBuffer::setI32(size_t o, int32_t v) {
  auto u = static_cast<uint32_t>(v);
  for (int i = 0; i < 4; ++i) at(o + i) = uint8_t(u >> (8 * i));
}

float RecordBuffer::f32(size_t o) const {
  uint32_t u = static_cast<uint32_t>(i32(o));
  float f;
  std::memcpy(&f, &u, 4);
  return f;
}

void RecordBuffer::setF32(size_t o, float v) {
  uint32_t u;
  std::memcpy(&u, &v, 4);
  setI32(o, static_cast<int32_t>(u));
}

double RecordBuffer::f64(size_t o) const {
  uint64_t u = 0;
  // Runs from the highest byte down, so the byte at o ends up lowest, matching setF64.
  for (int i = 7; i >= 0; --i) u = (u << 8) | at(o + i);
  double d;
  std::memcpy(&d, &u, 8);
  return d;
}

void RecordBuffer::setF64(size_t o, double v) {
  uint64_t u;
  std::memcpy(&u, &v, 8);
  for (int i = 0; i < 8; ++i) at(o + i) = uint8_t(u >> (8 * i));
}

namespace recfile {

// Every touch of a record file goes through the folder gate
// (core/folder_probe.h): a folder that may hang is asked by its worker, and
// one that does not answer raises the error that names it.

RecordBuffer Read(const std::string& path, long n, size_t size) {
  if (n < 1) vb::Raise(63);
  return FolderGatedRead(path, [path, n, size] {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw vb::VbException(vb::ErrorFromErrno(errno, path));
  RecordBuffer rec(size);
  // Records count from 1: n = 3 with a size of 283 starts at byte 566.
  off_t pos = static_cast<off_t>(n - 1) * static_cast<off_t>(size);
  size_t got = 0;
  while (got < size) {
    ssize_t r = ::pread(fd, rec.bytes().data() + got, size - got, pos + static_cast<off_t>(got));
    if (r < 0) {
      if (errno == EINTR) continue;
      // errno is saved first because close may change it.
      int e = errno;
      ::close(fd);
      vb::RaiseErrno(e);
    }
    if (r == 0) break;  // past the end: the rest stays zero
    got += static_cast<size_t>(r);
  }
  ::close(fd);
  return rec;
  });
}

void Write(const std::string& path, long n, const RecordBuffer& rec) {
  if (n < 1) vb::Raise(63);
  // The record's own size sets the position, so the records of one file need a common size.
  WriteAt(path, static_cast<uint64_t>(n - 1) * rec.size(), rec.data(), rec.size());
}

void WriteAt(const std::string& path, uint64_t offset, const void* data, size_t size) {
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  // The callable owns a copy of the bytes, so it doesn't depend on the caller's buffer when it
  // runs.
  FolderGated(path, [path, offset, copy = std::vector<uint8_t>(bytes, bytes + size)] {
  const size_t size = copy.size();
  // Without O_TRUNC, an existing file keeps the bytes outside the written range; a missing one is
  // created.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, files::NewFileMode(path));
  if (fd < 0) throw vb::VbException(vb::ErrorFromErrno(errno, path));
  const uint8_t* p = copy.data();
  size_t put = 0;
  while (put < size) {
    ssize_t w = ::pwrite(fd, p + put, size - put, static_cast<off_t>(offset + put));
    if (w < 0) {
      if (errno == EINTR) continue;
      int e = errno;
      ::close(fd);
      vb::RaiseErrno(e);
    }
    // pwrite may take fewer bytes than asked, so the loop goes on from where it stopped.
    put += static_cast<size_t>(w);
  }
  // A failed close is raised too, because some file systems report a write error only then.
  if (::close(fd) != 0) vb::RaiseErrno(errno);
  });
}

std::vector<uint8_t> ReadAll(const std::string& path, bool missingIsEmpty) {
  return FolderGatedRead(path, [path, missingIsEmpty] {
  std::vector<uint8_t> out;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT && missingIsEmpty) return out;
    throw vb::VbException(vb::ErrorFromErrno(errno, path));
  }
  struct stat st;
  size_t expected = (::fstat(fd, &st) == 0 && st.st_size > 0) ? static_cast<size_t>(st.st_size) : 0;
  // Read in one go where the size is known (the byte more shows whether the
  // file grew); keep reading in case it did.
  out.resize(std::max<size_t>(expected + 1, 4096));
  size_t got = 0;
  for (;;) {
    // A 5000-byte file gets a 5001-byte buffer: once 5000 bytes are in, the next read finds the
    // end without growing it. Doubling happens only when the buffer is full.
    if (got == out.size()) out.resize(out.size() * 2);
    ssize_t r = ::read(fd, out.data() + got, out.size() - got);
    if (r < 0) {
      if (errno == EINTR) continue;
      int e = errno;
      ::close(fd);
      vb::RaiseErrno(e);
    }
    if (r == 0) break;
    got += static_cast<size_t>(r);
  }
  ::close(fd);
  // Drops the unused tail, so the result's size is the number of bytes read.
  out.resize(got);
  return out;
  });
}

long long Length(const std::string& path) {
  return FolderGatedRead(path, [path] {
    struct stat st;
    // Any stat failure gives -1, not just a missing file, which keeps it distinct from an empty
    // file's 0.
    if (::stat(path.c_str(), &st) != 0) return -1LL;
    return static_cast<long long>(st.st_size);
  });
}

}  // namespace recfile
}  // namespace orv
