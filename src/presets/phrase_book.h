// The phrase book "Messages.DBS" of the data folder: short ready-made texts
// of 100 bytes a record, in file order, that operators insert into alerts.
#pragma once

#include <string>
#include <vector>

#include "core/work_scope.h"

namespace orv {

inline constexpr size_t kPhraseLength = 100;
// Record counters are 16-bit: the book holds at most this many phrases.
inline constexpr int kMaxPhrases = 32767;

std::string PhraseBookPath();

// The phrases, trimmed, in file order. The list window's reading: a missing
// file reads as no phrases (nothing is created); a failure is logged under
// "ID25" and told: false.
bool LoadPhrases(std::vector<std::string>& phrases);
// The picker's reading: a missing file is created empty; a failure is
// logged under "ID55" and told: false.
bool LoadPhraseList(std::vector<std::string>& phrases);

// Writes text (trimmed, blank-padded and cut to 100 bytes) as record
// recordNo (1-based), creating the file when absent; a record the file
// holds keeps its bytes while text builds the same record as shown (the
// phrase as the editor showed it after loading: empty when adding). A failure is logged
// under "ID27" (and shown for a file that cannot be reached): false, the
// file as it was. scope is whom the write answers to (core/work_scope.h: the
// editor's).
bool SavePhrase(const WriteScope& scope, const std::string& shown, const std::string& text, int recordNo);

// Removes the phrase at position (1-based): the records but that one are
// copied into "Messages.TMP" while the whole book is locked (a lock held
// elsewhere is waited for 3 s while the message loop runs), then the old file
// is kept as "Messages.BAK" by a hard link (a copy where links fail) and the
// new one renamed over "Messages.DBS", which therefore never goes missing. A
// failure is logged under "ID26" (and shown for a file that cannot be
// reached): false, "Messages.DBS" as it was. scope is whom the rewrite
// answers to (the list's), asked before the read and again before the write.
bool DeletePhrase(const WriteScope& scope, int position);

// The text a picked phrase leaves in a message box: the box's text, the
// phrase and one blank, never cut.
inline std::string AppendPhrase(const std::string& box, const std::string& phrase) { return box + phrase + " "; }

}  // namespace orv
