// Byte fixtures for the record-file tests, written from the stored layouts
// (offsets and widths as the editors define them), independent of the code
// under test.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/files.h"
#include "core/globals.h"
#include "core/vb.h"
#include "core/windows1252.h"
#include "support/test_support.h"

namespace orv::test {

using Bytes = std::vector<uint8_t>;

// One record under construction: zero bytes until a field is put.
struct Fix {
  Bytes b;
  explicit Fix(size_t size) : b(size, 0) {}
  // Text padded with blanks to width.
  Fix& text(size_t off, const std::string& s, size_t width) {
    for (size_t i = 0; i < width; ++i) b.at(off + i) = i < s.size() ? uint8_t(s[i]) : uint8_t(' ');
    return *this;
  }
  // Bytes as they stand.
  Fix& raw(size_t off, const std::string& s) {
    for (size_t i = 0; i < s.size(); ++i) b.at(off + i) = uint8_t(s[i]);
    return *this;
  }
  Fix& u8(size_t off, int v) {
    b.at(off) = uint8_t(v);
    return *this;
  }
  Fix& i16(size_t off, int v) {
    b.at(off) = uint8_t(v & 0xFF);
    b.at(off + 1) = uint8_t((v >> 8) & 0xFF);
    return *this;
  }
  Fix& i32(size_t off, int64_t v) {
    for (int i = 0; i < 4; ++i) b.at(off + i) = uint8_t((v >> (8 * i)) & 0xFF);
    return *this;
  }
  // An IEEE double given by its bit pattern (little-endian on disk).
  Fix& f64bits(size_t off, uint64_t bits) {
    for (int i = 0; i < 8; ++i) b.at(off + i) = uint8_t((bits >> (8 * i)) & 0xFF);
    return *this;
  }
  operator Bytes() const { return b; }
};

constexpr uint64_t kOneAm = 0x3FA5555555555555ULL;   // 1/24
constexpr uint64_t kFourAm = 0x3FC5555555555555ULL;  // 4/24

inline std::string Pad(long long v, int width) {
  std::string s = std::to_string(v);
  while (static_cast<int>(s.size()) < width) s.insert(s.begin(), '0');
  return s;
}

inline Bytes Concat(const std::vector<Bytes>& parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Makes a folder unwritable even for root (the immutable flag); false when
// the file system does not allow it, and the test should skip.
inline bool SetImmutableChecked(const std::string& path, bool on) {
  const bool ok = SetImmutable(path, on);
  if (!ok || !on) return ok;
  // Confirm that a write is refused now.
  bool folder = files::IsDirectory(path);
  std::string probe = folder ? path + "/.probe" : path;
  int p = ::open(probe.c_str(), folder ? O_WRONLY | O_CREAT : O_WRONLY, 0644);
  if (p >= 0) {
    ::close(p);
    if (folder) ::unlink(probe.c_str());
    SetImmutable(path, false);
    return false;
  }
  return true;
}

// Removes the immutable flag again when the test ends.
class ImmutableGuard {
 public:
  explicit ImmutableGuard(std::string path) : path_(std::move(path)) { ok_ = SetImmutableChecked(path_, true); }
  ~ImmutableGuard() {
    if (ok_) SetImmutableChecked(path_, false);
  }
  bool ok() const { return ok_; }

 private:
  std::string path_;
  bool ok_ = false;
};

// A data folder with System/ and Global/, set as gDatabasePath.
class DataFolderTest : public RuntimeTest {
 protected:
  void SetUp() override {
    RuntimeTest::SetUp();
    gDatabasePath = data.path();
    files::MakeDirs(data.file("System"));
    files::MakeDirs(data.file("Global"));
  }
  std::string logText() const { return ReadText(programDir.file(gAppName + ".log")); }
  std::string folderMessage() const {
    return "Please confirm that the folder " + PathInText(data.path()) +
           " exists and that you have the appropriate access permissions.";
  }
  // A data folder named in letters beyond ASCII (UTF-8, as Linux names
  // files): messages show it as its letters.
  TempDir data{"Daten-B\xC3\xBCro-\xE8\xB3\x87\xE6\x96\x99"};
};

}  // namespace orv::test
