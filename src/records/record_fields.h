// Declares a fixed-layout record once, as a list of its fields, and derives
// from that list the struct members, the field-by-field read and write, and
// a description of the layout (name, offset, width) for checks and exports.
//
// Field kinds: Text (single-byte, fixed width; a member holds exactly width
// bytes, zero bytes included), U8, I16, I32, Bool (16-bit, -1 True, 0 False,
// kept as its raw value so that a record written back keeps its bytes), F64
// (8-byte IEEE double, also OLE dates).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/record_io.h"

namespace orv {

struct RecordFieldInfo {
  const char* name;
  size_t offset;
  size_t width;
};

}  // namespace orv

#define ORV_FIELD_MEMBER_Text(name, off, w) std::string name = std::string(w, '\0');
#define ORV_FIELD_MEMBER_U8(name, off, w) uint8_t name = 0;
#define ORV_FIELD_MEMBER_I16(name, off, w) int16_t name = 0;
#define ORV_FIELD_MEMBER_Bool(name, off, w) int16_t name = 0;
#define ORV_FIELD_MEMBER_I32(name, off, w) int32_t name = 0;
#define ORV_FIELD_MEMBER_F64(name, off, w) double name = 0;
#define ORV_FIELD_MEMBER(kind, name, off, w) ORV_FIELD_MEMBER_##kind(name, off, w)

#define ORV_FIELD_READ_Text(name, off, w) r.name = b.text(off, w);
#define ORV_FIELD_READ_U8(name, off, w) r.name = b.u8(off);
#define ORV_FIELD_READ_I16(name, off, w) r.name = b.i16(off);
#define ORV_FIELD_READ_Bool(name, off, w) r.name = b.i16(off);
#define ORV_FIELD_READ_I32(name, off, w) r.name = b.i32(off);
#define ORV_FIELD_READ_F64(name, off, w) r.name = b.f64(off);
#define ORV_FIELD_READ(kind, name, off, w) ORV_FIELD_READ_##kind(name, off, w)

#define ORV_FIELD_WRITE_Text(name, off, w) b.setText(off, w, name);
#define ORV_FIELD_WRITE_U8(name, off, w) b.setU8(off, name);
#define ORV_FIELD_WRITE_I16(name, off, w) b.setI16(off, name);
#define ORV_FIELD_WRITE_Bool(name, off, w) b.setI16(off, name);
#define ORV_FIELD_WRITE_I32(name, off, w) b.setI32(off, name);
#define ORV_FIELD_WRITE_F64(name, off, w) b.setF64(off, name);
#define ORV_FIELD_WRITE(kind, name, off, w) ORV_FIELD_WRITE_##kind(name, off, w)

#define ORV_FIELD_INFO(kind, name, off, w) {#name, off, w},

// Inside the struct: the members and the declarations.
#define ORV_RECORD_BODY(Type, FIELDS)                                  \
  FIELDS(ORV_FIELD_MEMBER)                                             \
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
