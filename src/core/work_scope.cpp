/*
 * Lets work done in steps find out that the server's role or folders changed since it began.
 * NoteRoleAndFolders compares the globals with the values last noted and raises a shared counter
 * when they differ. A WorkScope keeps its own copy of the values and of the count, and a
 * WriteScope turns a scope that no longer holds into an exception. The globals and the list of
 * watches belong to the window's thread; the atomic counter can be read from others.
 */
#include "core/work_scope.h"

#include <algorithm>
#include <atomic>
#include <utility>
#include <vector>

#include "core/folder_probe.h"
#include "core/globals.h"
#include "core/log.h"
#include "core/server_state.h"

namespace orv {

namespace {

// The role and the folders last noted, and how many changes were noted: the
// count alone is read away from the window's thread.
struct Noted {
  bool master = true;
  std::string data, secondary;
  std::atomic<unsigned long long> changes{0};
};
Noted& TheNoted() {
  static Noted noted;
  return noted;
}

const StateReset kWorkScopeReset([] {
  Noted& n = TheNoted();
  n.master = true;
  n.data.clear();
  n.secondary.clear();
  // Counted up, not set back to zero, so that a scope begun before the reset cannot meet its old
  // count again.
  n.changes.fetch_add(1);
});

std::vector<RoleWatch*>& Watches() {
  static std::vector<RoleWatch*> watches;
  return watches;
}

}  // namespace

RoleWatch::RoleWatch(std::function<void()> changed) : changed_(std::move(changed)), master_(gIsMasterServer) {
  Watches().push_back(this);
}

RoleWatch::~RoleWatch() { std::erase(Watches(), this); }

void NoteRoleAndFolders() {
  // Each watch is told of a role other than the one it was last told of. A
  // watch may end another's life (a window closed): each is asked only
  // while it is still there.
  const std::vector<RoleWatch*> watches = Watches();
  for (RoleWatch* w : watches) {
    if (std::find(Watches().begin(), Watches().end(), w) == Watches().end() || w->master_ == gIsMasterServer) continue;
    // Stored before the call, so that a callback that leads back here is not told of the same
    // change twice.
    w->master_ = gIsMasterServer;
    if (w->changed_) w->changed_();
  }
  Noted& n = TheNoted();
  if (n.master == gIsMasterServer && n.data == gDatabasePath && n.secondary == gSecondaryPath) return;
  n.master = gIsMasterServer;
  n.data = gDatabasePath;
  n.secondary = gSecondaryPath;
  n.changes.fetch_add(1);
}

WorkScope::WorkScope(std::string what, std::string tag)
    : master_(gIsMasterServer),
      data_(gDatabasePath),
      secondary_(gSecondaryPath),
      noted_(0),
      what_(std::move(what)),
      tag_(std::move(tag)) {
  // Noted before the count is read: with a change still unnoted at count 5, the scope would keep
  // 5, the note would make it 6, and the scope would be over as it began.
  NoteRoleAndFolders();
  noted_ = TheNoted().changes.load();
}

bool WorkScope::Current() {
  NoteRoleAndFolders();
  // The count catches what the values miss: a master that became the standby and then the master
  // again, both noted, has equal values but a higher count.
  return master_ == gIsMasterServer && data_ == gDatabasePath && secondary_ == gSecondaryPath && Unchanged();
}

bool WorkScope::Holds() {
  if (Current()) return true;
  TellStopped();
  return false;
}

bool WorkScope::Unchanged() const { return TheNoted().changes.load() == noted_; }

void WorkScope::TellStopped() {
  if (told_) return;
  told_ = true;
  LogError(StoppedText(), tag_, false);
}

std::string WorkScope::StoppedText() const {
  return what_ + " stopped: this server's role or its folders changed since it began (" + ChangeText() +
         "); nothing more was written.";
}

std::string WorkScope::ChangeText() const {
  const auto state = [](bool master, const std::string& data, const std::string& secondary) {
    return std::string(master ? "the master" : "the standby") + ", data folder " + data + ", secondary folder " +
           secondary;
  };
  return "it began as " + state(master_, data_, secondary_) + "; now this server is " +
         state(gIsMasterServer, gDatabasePath, gSecondaryPath);
}

namespace {
constexpr const char* kWriteScopeStart = "This server's role or its folders changed";
}  // namespace

WriteScope::WriteScope(WorkScope& scope, std::string since, std::string outcome, const WriteScope* within)
    : scope_(&scope), since_(std::move(since)), outcome_(std::move(outcome)), within_(within) {}

const WriteScope& WriteScope::Server() {
  static const WriteScope server;
  return server;
}

void WriteScope::Check() const {
  // Goes from the innermost scope outwards, and the first that no longer holds gives the text.
  // Server() has no scope_, so for it the loop ends at once.
  for (const WriteScope* w = this; w && w->scope_; w = w->within_) {
    if (w->scope_->Current()) continue;
    throw vb::VbException(vb::VbError{kWriteScopeError, std::string(kWriteScopeStart) + " since " + w->since_ + " (" +
                                                            w->scope_->ChangeText() + "): " + w->outcome_});
  }
}

bool WriteScopeRefused(const vb::VbError& error) {
  // Other device errors may carry the same number, so the beginning of the text must match too.
  return error.number == kWriteScopeError && error.description.rfind(kWriteScopeStart, 0) == 0;
}

bool RefusalToldAsItIs(const vb::VbError& error) { return FolderNotAnswering(error) || WriteScopeRefused(error); }

}  // namespace orv
