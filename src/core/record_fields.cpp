/*
 * Merges an edit into a stored record field by field, so that bytes outside the changed fields
 * stay as stored.
 */
#include "core/record_fields.h"

#include <algorithm>
#include <utility>

namespace orv {

RecordBuffer ChangedFieldsOver(const std::vector<RecordFieldInfo>& layout, const RecordBuffer& stored,
                               const RecordBuffer& shown, const RecordBuffer& edited) {
  std::vector<uint8_t> out = stored.bytes();
  const std::vector<uint8_t>& b = shown.bytes();
  const std::vector<uint8_t>& a = edited.bytes();
  if (out.size() != a.size() || b.size() != a.size()) return edited;
  for (const RecordFieldInfo& f : layout) {
    // Skipping a field that reaches past the record's end keeps the ranges below inside all three
    // buffers, whose sizes are equal by now.
    if (f.offset + f.width > a.size()) continue;
    // Raw bytes are compared, so blanks against zeros count as a change.
    if (!std::equal(a.begin() + static_cast<std::ptrdiff_t>(f.offset),
                    a.begin() + static_cast<std::ptrdiff_t>(f.offset + f.width),
                    b.begin() + static_cast<std::ptrdiff_t>(f.offset)))
      std::copy_n(a.begin() + static_cast<std::ptrdiff_t>(f.offset), f.width,
                  out.begin() + static_cast<std::ptrdiff_t>(f.offset));
  }
  return RecordBuffer(std::move(out));
}

}  // namespace orv
