// Copy of one trigger or preset record onto a range of record numbers, with
// the device ID and the pendant code optionally counted up slot by slot.
#pragma once

#include <cstdint>

#include "core/work_scope.h"

namespace orv {

// kind 1 alarm points, 2 data-stream keywords, 3 wireless triggers, 4 alpha-
// by-phone messages. Writes a copy of record source as every record first..
// last, renumbered; with incrementDevice (kinds 1-3) a device above 0 becomes
// device + (n - first) + 1; with incrementCode (kind 3) a pendant code below
// 9999999 becomes code + (n - first) + 1. A range whose counted-up device
// would pass 9999, or code 9999999, is refused with a message before anything
// is written. scope is whom the writes answer to (core/work_scope.h: the
// list window's). False when the file is missing (no message), on refusal or
// on an error (logged under "ID163" and shown).
bool CopyMessageToRange(const WriteScope& scope, int32_t kind, int16_t source, int16_t first, int16_t last,
                        bool incrementDevice, bool incrementCode);

}  // namespace orv
