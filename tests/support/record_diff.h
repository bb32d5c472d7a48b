// Names where two images of one fixed-layout record differ, by the record's
// own field list: "Service: \"L\" -> \"T\"". Tests of "an unchanged save
// writes the bytes it read" report with it which field a window rewrote.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/record_fields.h"

namespace orv::test {

// A field's bytes as a reader of a failure wants them: numbers as numbers,
// text quoted with anything unprintable as \xNN.
inline std::string ShowFieldValue(const RecordFieldInfo& f, const std::vector<uint8_t>& b) {
  if (f.offset + f.width > b.size()) return "<past the end>";
  const uint8_t* p = b.data() + f.offset;
  const std::string kind = f.kind;
  auto le = [p](size_t n) {
    uint64_t v = 0;
    for (size_t i = 0; i < n; ++i) v |= static_cast<uint64_t>(p[i]) << (8 * i);
    return v;
  };
  if (kind == "U8") return std::to_string(p[0]);
  if (kind == "I16" || kind == "Bool") return std::to_string(static_cast<int16_t>(le(2)));
  if (kind == "I32") return std::to_string(static_cast<int32_t>(le(4)));
  if (kind == "F64") {
    double d = 0;
    std::memcpy(&d, p, sizeof d);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.12g", d);
    return buf;
  }
  // A run of one byte (a field of blanks or zero bytes) is shown counted.
  if (f.width > 4 && std::all_of(p, p + f.width, [p](uint8_t c) { return c == p[0]; })) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%zu x \\x%02X", f.width, p[0]);
    return buf;
  }
  std::string out = "\"";
  for (size_t i = 0; i < f.width; ++i) {
    const uint8_t c = p[i];
    if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
      out += static_cast<char>(c);
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      out += buf;
    }
  }
  return out + "\"";
}

// Every field whose bytes differ, in record order, each as
// "Name: stored -> written"; bytes that no field covers (and a size that
// differs) are named too. Empty when the images are equal.
inline std::vector<std::string> DifferingFields(const std::vector<RecordFieldInfo>& layout,
                                                const std::vector<uint8_t>& stored,
                                                const std::vector<uint8_t>& written) {
  std::vector<std::string> out;
  if (stored.size() != written.size())
    out.push_back("size: " + std::to_string(stored.size()) + " -> " + std::to_string(written.size()));
  const size_t n = std::min(stored.size(), written.size());
  std::vector<bool> covered(n, false);
  for (const RecordFieldInfo& f : layout) {
    bool same = true;
    for (size_t i = f.offset; i < f.offset + f.width && i < n; ++i) {
      covered[i] = true;
      same = same && stored[i] == written[i];
    }
    if (!same) out.push_back(std::string(f.name) + ": " + ShowFieldValue(f, stored) + " -> " + ShowFieldValue(f, written));
  }
  for (size_t i = 0; i < n; ++i)
    if (!covered[i] && stored[i] != written[i]) out.push_back("byte " + std::to_string(i) + " (no field)");
  return out;
}

// The first differing field, "" when the images are equal.
template <class Record>
std::string FirstDifferingField(const RecordBuffer& stored, const RecordBuffer& written) {
  const std::vector<std::string> all = DifferingFields(Record::Layout(), stored.bytes(), written.bytes());
  return all.empty() ? std::string() : all.front();
}

// All differing fields joined by "; ", "" when the images are equal.
template <class Record>
std::string AllDifferingFields(const RecordBuffer& stored, const RecordBuffer& written) {
  std::string joined;
  for (const std::string& d : DifferingFields(Record::Layout(), stored.bytes(), written.bytes()))
    joined += (joined.empty() ? "" : "; ") + d;
  return joined;
}

}  // namespace orv::test
