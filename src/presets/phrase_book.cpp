#include "presets/phrase_book.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/files.h"
#include "core/folder_probe.h"
#include "core/globals.h"
#include "core/log.h"
#include "core/message.h"
#include "core/vb.h"
#include "core/work_scope.h"
#include "records/data_files.h"
#include "records/record_lists.h"
#include "records/record_lock.h"

namespace orv {

namespace {

std::string Sibling(const char* name) { return datafiles::Resolve(gDatabasePath, name); }

[[noreturn]] void Fail(int err, const std::string& path) { throw vb::VbException(vb::ErrorFromErrno(err, path)); }

// tellEvery: a failure of another kind is told too (a read the window that
// asked for it cannot open without), else only logged.
void Report(const vb::VbError& e, const char* tag, bool tellEvery = false) {
  LogError(e, tag);
  if (RefusalToldAsItIs(e))
    ShowMessage(e.description, 0, 0, kIconCritical);
  else if (e.number == 75 || e.number == 76)
    ShowMessage(FileAccessText(files::Join(gDatabasePath, "Messages.DBS")), 0, 0, kIconCritical);
  else if (tellEvery)
    ShowMessage(e.description, 0, 0, kIconCritical);
}

std::string Record(const std::string& text) { return vb::FixedWidth(vb::Trim(text), kPhraseLength); }

// Every whole record of the file, trimmed (a cut record at its end is left).
std::vector<std::string> ReadAll(const std::string& path) {
  std::vector<uint8_t> bytes = datafiles::ReadFile(path);
  std::vector<std::string> out;
  const size_t count = std::min(bytes.size() / kPhraseLength, static_cast<size_t>(kMaxPhrases));
  out.reserve(count);
  for (size_t i = 0; i < count; ++i)
    out.push_back(vb::Trim(std::string_view(reinterpret_cast<const char*>(bytes.data()) + i * kPhraseLength,
                                            kPhraseLength)));
  return out;
}

bool Load(std::vector<std::string>& phrases, bool createMissing, const char* tag) {
  const std::string path = PhraseBookPath();
  try {
    if (!datafiles::FileExists(path)) {
      // A book not written yet holds no phrases.
      phrases.clear();
      if (!createMissing) return true;
      FolderGated(path, [path] {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, files::NewFileMode(path));
        if (fd < 0) Fail(errno, path);
        ::close(fd);
      });
    }
    phrases = ReadAll(path);
    return true;
  } catch (const vb::VbException& e) {
    Report(e.error, tag, true);
    return false;
  }
}

}  // namespace

std::string PhraseBookPath() { return Sibling("Messages.DBS"); }

bool LoadPhrases(std::vector<std::string>& phrases) { return Load(phrases, false, "ID25"); }
bool LoadPhraseList(std::vector<std::string>& phrases) { return Load(phrases, true, "ID55"); }

bool SavePhrase(const WriteScope& scope, const std::string& shown, const std::string& text, int recordNo) {
  if (recordNo < 1 || recordNo > kMaxPhrases) {
    Report(vb::MakeError(63), "ID27");  // Bad record number
    return false;
  }
  // A phrase is a record of one text field; a failure other than the file's
  // access is only logged.
  static const std::vector<RecordFieldInfo> kLayout = {{"Phrase", 0, kPhraseLength, "Text"}};
  auto bytes = [](const std::string& t) {
    const std::string rec = Record(t);
    return RecordBuffer(std::vector<uint8_t>(rec.begin(), rec.end()));
  };
  const RecordTarget at{PhraseBookPath(), recordNo, "ID27", FileAccessText(files::Join(gDatabasePath, "Messages.DBS")),
                        ""};
  return SaveRecordChanges(scope, at, kLayout, bytes(shown), bytes(text), {});
}

bool DeletePhrase(const WriteScope& scope, int position) {
  const std::string path = PhraseBookPath();
  const std::string tmp = Sibling("Messages.TMP");
  try {
    // The whole book, against the partner server's changes while it is read.
    std::vector<std::string> phrases;
    WithRecordLocked(scope, path, 1, 0, false, [&](int) { phrases = ReadAll(path); });
    if (position < 1 || position > static_cast<int>(phrases.size())) vb::Raise(63);
    std::vector<uint8_t> out;
    out.reserve((phrases.size() - 1) * kPhraseLength);
    for (size_t i = 0; i < phrases.size(); ++i) {
      if (static_cast<int>(i) + 1 == position) continue;
      const std::string rec = Record(phrases[i]);
      out.insert(out.end(), rec.begin(), rec.end());
    }
    // The read's waits let the loop run: a take-over, a step-down or a Save
    // may have come meanwhile.
    scope.Check();
    datafiles::WriteSynced(tmp, out);
    datafiles::ReplaceKeepingBackup(tmp, path, Sibling("Messages.BAK"),
                                    files::Join(gDatabasePath, ".~delete-Messages.BAK.tmp"));
    return true;
  } catch (const vb::VbException& e) {
    FolderGatedOr(tmp, false, [tmp] { return ::unlink(tmp.c_str()) == 0; });
    Report(e.error, "ID26");
    return false;
  }
}

}  // namespace orv
