// Fixed-layout records, read and written field by field at their offsets:
// single-byte text padded with blanks, little-endian integers, 16-bit Booleans
// and 8-byte OLE dates. A record never written reads as zero bytes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orv {

class RecordBuffer {
 public:
  RecordBuffer() = default;
  explicit RecordBuffer(size_t size) : bytes_(size, 0) {}
  explicit RecordBuffer(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}

  size_t size() const { return bytes_.size(); }
  const std::vector<uint8_t>& bytes() const { return bytes_; }
  std::vector<uint8_t>& bytes() { return bytes_; }
  const uint8_t* data() const { return bytes_.data(); }

  // The width bytes at offset as they stand (zero bytes included).
  std::string text(size_t offset, size_t width) const;
  // Writes s cut or padded with blanks to width.
  void setText(size_t offset, size_t width, std::string_view s);
  void fill(size_t offset, size_t width, uint8_t value);

  uint8_t u8(size_t offset) const { return at(offset); }
  void setU8(size_t offset, uint8_t v) { at(offset) = v; }
  int16_t i16(size_t offset) const;
  void setI16(size_t offset, int16_t v);
  int32_t i32(size_t offset) const;
  void setI32(size_t offset, int32_t v);
  bool bool16(size_t offset) const { return i16(offset) != 0; }
  void setBool16(size_t offset, bool v) { setI16(offset, v ? -1 : 0); }
  float f32(size_t offset) const;
  void setF32(size_t offset, float v);
  double f64(size_t offset) const;
  void setF64(size_t offset, double v);

 private:
  uint8_t& at(size_t offset);
  uint8_t at(size_t offset) const;
  std::vector<uint8_t> bytes_;
};

// Record files: record n (1-based) of size bytes lies at (n - 1) * size.
// These throw vb::VbException with the run-time error numbers of vb.h
// (53 File not found, 76 Path not found, ...), which the callers log.
namespace recfile {
// Reads record n; bytes past the end of the file read as zero.
RecordBuffer Read(const std::string& path, long n, size_t size);
// Writes record n, creating the file when missing; a gap before it is zero-filled.
void Write(const std::string& path, long n, const RecordBuffer& rec);
// Whole file; a missing file reads as empty unless missingIsEmpty is false
// (then it raises 53 File not found, or 76 when its folder is missing).
std::vector<uint8_t> ReadAll(const std::string& path, bool missingIsEmpty = true);
// Writes size bytes at a byte offset, creating the file when missing.
void WriteAt(const std::string& path, uint64_t offset, const void* data, size_t size);
// The file's length in bytes; -1 when it does not exist.
long long Length(const std::string& path);
}  // namespace recfile

}  // namespace orv
