// Declares a fixed-layout record once, as a list of its fields, and derives
// from that list the struct members, the field-by-field read and write, and
// a description of the layout (name, offset, width) for checks and exports.
//
// Field kinds: Text (single-byte, fixed width; a member holds exactly width
// bytes, zero bytes included), Trimmed (single-byte, fixed width; a member
// holds the text without its blank padding and without anything from the
// first zero byte on, and is written padded with blanks), U8, I16, I32, Bool
// (16-bit Boolean held as a BoolField, see below), F64 (8-byte IEEE double, also
// OLE dates).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

#include "core/record_io.h"

namespace orv {

struct RecordFieldInfo {
  const char* name;
  size_t offset;
  size_t width;
  const char* kind;  // "Text", "Trimmed", "U8", "I16", "I32", "Bool" or "F64"
};

// A 16-bit Boolean field. Any non-zero value reads as True. The stored value
// is kept as it was read, so that a record read and written back unchanged
// keeps its bytes (a file may hold 1 or 255 where -1 is meant); a value the
// program assigns is stored as -1 for True and 0 for False.
class BoolField {
 public:
  constexpr BoolField() = default;
  constexpr explicit BoolField(bool v) : raw_(v ? -1 : 0) {}
  static constexpr BoolField FromRaw(int16_t raw) {
    BoolField b;
    b.raw_ = raw;
    return b;
  }

  constexpr BoolField& operator=(bool v) {
    raw_ = v ? -1 : 0;
    return *this;
  }
  constexpr operator bool() const { return raw_ != 0; }
  // The value as stored in the record.
  constexpr int16_t raw() const { return raw_; }

  // Two fields are equal when they hold the same stored value.
  friend constexpr bool operator==(BoolField a, BoolField b) { return a.raw_ == b.raw_; }
  // Against a truth value, or a number taken as one: any non-zero is True.
  constexpr bool operator==(bool v) const { return (raw_ != 0) == v; }
  template <class T>
    requires(std::is_integral_v<T> && !std::is_same_v<T, bool>)
  constexpr bool operator==(T v) const {
    return (raw_ != 0) == (v != 0);
  }

 private:
  int16_t raw_ = 0;
};

// The stored record with the fields that differ between shown and edited
// taken from edited, every other byte as stored (edited whole when the sizes
// differ): the rule of every record Save, a field nobody changed keeps the
// bytes the file holds.
RecordBuffer ChangedFieldsOver(const std::vector<RecordFieldInfo>& layout, const RecordBuffer& stored,
                               const RecordBuffer& shown, const RecordBuffer& edited);

// A text field up to its first zero byte, without the blanks at its end.
inline std::string TrimmedField(const RecordBuffer& b, size_t offset, size_t width) {
  std::string t = b.text(offset, width);
  size_t nul = t.find('\0');
  if (nul != std::string::npos) t.resize(nul);
  size_t end = t.find_last_not_of(' ');
  t.resize(end == std::string::npos ? 0 : end + 1);
  return t;
}

}  // namespace orv

#define ORV_FIELD_MEMBER_Text(name, off, w) std::string name = std::string(w, '\0');
#define ORV_FIELD_MEMBER_Trimmed(name, off, w) std::string name;
#define ORV_FIELD_MEMBER_U8(name, off, w) uint8_t name = 0;
#define ORV_FIELD_MEMBER_I16(name, off, w) int16_t name = 0;
#define ORV_FIELD_MEMBER_Bool(name, off, w) ::orv::BoolField name;
#define ORV_FIELD_MEMBER_I32(name, off, w) int32_t name = 0;
#define ORV_FIELD_MEMBER_F64(name, off, w) double name = 0;
#define ORV_FIELD_MEMBER(kind, name, off, w) ORV_FIELD_MEMBER_##kind(name, off, w)

#define ORV_FIELD_READ_Text(name, off, w) r.name = b.text(off, w);
#define ORV_FIELD_READ_Trimmed(name, off, w) r.name = ::orv::TrimmedField(b, off, w);
#define ORV_FIELD_READ_U8(name, off, w) r.name = b.u8(off);
#define ORV_FIELD_READ_I16(name, off, w) r.name = b.i16(off);
#define ORV_FIELD_READ_Bool(name, off, w) r.name = ::orv::BoolField::FromRaw(b.i16(off));
#define ORV_FIELD_READ_I32(name, off, w) r.name = b.i32(off);
#define ORV_FIELD_READ_F64(name, off, w) r.name = b.f64(off);
#define ORV_FIELD_READ(kind, name, off, w) ORV_FIELD_READ_##kind(name, off, w)

#define ORV_FIELD_WRITE_Text(name, off, w) b.setText(off, w, name);
#define ORV_FIELD_WRITE_Trimmed(name, off, w) b.setText(off, w, name);
#define ORV_FIELD_WRITE_U8(name, off, w) b.setU8(off, name);
#define ORV_FIELD_WRITE_I16(name, off, w) b.setI16(off, name);
#define ORV_FIELD_WRITE_Bool(name, off, w) b.setI16(off, name.raw());
#define ORV_FIELD_WRITE_I32(name, off, w) b.setI32(off, name);
#define ORV_FIELD_WRITE_F64(name, off, w) b.setF64(off, name);
#define ORV_FIELD_WRITE(kind, name, off, w) ORV_FIELD_WRITE_##kind(name, off, w)

#define ORV_FIELD_INFO(kind, name, off, w) {#name, off, w, #kind},
#define ORV_FIELD_OFFSET(kind, name, off, w) static constexpr size_t name = off;

// Inside the struct: the members and the declarations.
#define ORV_RECORD_BODY(Type, FIELDS)                                  \
  FIELDS(ORV_FIELD_MEMBER)                                             \
  /* Byte offset of each field, for code that looks at raw bytes. */   \
  struct FieldAt {                                                     \
    FIELDS(ORV_FIELD_OFFSET)                                           \
  };                                                                   \
  /* Reads the record from its bytes (a shorter buffer reads as zero). */ \
  static Type FromBytes(const RecordBuffer& b);                        \
  static Type FromBytes(const uint8_t* data, size_t size);             \
  RecordBuffer ToBytes() const;                                        \
  static const std::vector<RecordFieldInfo>& Layout();

// In one source file: the definitions.
#define ORV_RECORD_IMPL(Type, FIELDS)                                        \
  Type Type::FromBytes(const RecordBuffer& b) {                              \
    if (b.size() != kSize) return FromBytes(b.data(), b.size());             \
    Type r;                                                                  \
    FIELDS(ORV_FIELD_READ)                                                   \
    return r;                                                                \
  }                                                                          \
  Type Type::FromBytes(const uint8_t* data, size_t size) {                   \
    std::vector<uint8_t> bytes(kSize, 0);                                    \
    if (size > kSize) size = kSize;                                          \
    if (size > 0) std::copy(data, data + size, bytes.begin());               \
    return FromBytes(RecordBuffer(std::move(bytes)));                        \
  }                                                                          \
  RecordBuffer Type::ToBytes() const {                                       \
    RecordBuffer b(kSize);                                                   \
    FIELDS(ORV_FIELD_WRITE)                                                  \
    return b;                                                                \
  }                                                                          \
  const std::vector<RecordFieldInfo>& Type::Layout() {                       \
    static const std::vector<RecordFieldInfo> layout = {FIELDS(ORV_FIELD_INFO)}; \
    return layout;                                                           \
  }
