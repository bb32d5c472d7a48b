// The role and the folders a piece of work in steps began with: whether this
// server is the master, its data folder and its secondary folder. Work that
// goes on over several steps (a backup, a mirror written once its folder
// answers, a take-over's move of pages) is made for the server as it was
// when it began; a take-over, a step-down or a Save may change the role or
// the folders between two of its steps, and the folder it would write into
// may then be the new master's live data folder. So between its steps the
// work asks its scope whether they still hold, and stops once they do not:
// told by one log line, nothing more written.
//
// On the window's thread the scope compares the role and the folders as
// they are now with those it began with. A piece of folder work (on the
// folder's own thread, which reads no state of the server) asks Unchanged
// instead: whether a change was noted since the scope began. The window's
// thread notes the role and the folders (NoteRoleAndFolders) where it sets
// them, and every scope notes them when it begins and when it looks.
//
// A user's action answers to a scope too: a window's record writes to the
// role and the folders it read its records under, a run of writes (the
// batch programmer, the device list's deletion) to those it began with.
// The scope goes with each write the action makes (WriteScope), never with
// the thread: what the server writes meanwhile on the same thread (a page's
// activity count inside the loop of the action's message) answers to none.
#pragma once

#include <functional>
#include <string>

#include "core/vb.h"

namespace orv {

class WorkScope {
 public:
  // On the window's thread: the role and the folders now. what names the
  // work in its log line ("The backup into ..."), under tag.
  WorkScope(std::string what, std::string tag);

  // On the window's thread: whether the role and the folders are those the
  // work began with. The first time they are not, the work's one line is
  // logged.
  bool Holds();
  // The same, telling nothing.
  bool Current();
  // On any thread: whether no change of the role or of the folders was
  // noted since the work began.
  bool Unchanged() const;
  // On the window's thread, after a piece of folder work stopped because
  // Unchanged was false: the work's one line, unless it was logged already.
  void TellStopped();
  // What the log line says.
  std::string StoppedText() const;
  // The role and the folders it began with, and those now: "it began as the
  // standby, data folder ..., secondary folder ...; now this server is the
  // master, data folder ..., secondary folder ...".
  std::string ChangeText() const;

 private:
  bool master_;
  std::string data_, secondary_;
  unsigned long long noted_;
  std::string what_, tag_;
  bool told_ = false;
};

// On the window's thread: notes the role and the folders as they are now; a
// change ends every scope begun before it (Unchanged is false from now on).
// Called where they are set: at the start, by a Save, at a take-over and a
// step-down.
void NoteRoleAndFolders();

// Whom a record write answers to, passed with the write to the record write
// path (records/record_lock's WithRecordLocked and RewriteLockedRecord,
// datafiles::WriteAt), which asks Check before it touches the file and
// again before a rewrite's write. A user's action passes its own: a
// window's command the window's (SetupWindow::writeScope), a run of writes
// the run's, lying within the window's. Check raises vb::VbException
// (kWriteScopeError, the refusal's text) once the role or the folders are
// no longer those of the scope, or of one it lies within, so that nothing is
// written: "This server's role or its folders changed since <since>
// (<ChangeText>): <outcome>", outcome saying what was not made and what the
// user does then (a window's Save: open it again). The server's own writes
// (a page's activity count, a device's supervision times, a table's missing
// records) pass Server(): they answer to no scope and are made under the
// role and the folders of their moment, whatever a window shows meanwhile.
class WriteScope {
 public:
  WriteScope(WorkScope& scope, std::string since, std::string outcome, const WriteScope* within = nullptr);
  WriteScope(const WriteScope&) = delete;
  WriteScope& operator=(const WriteScope&) = delete;
  // The scope of the server's own writes: Check never refuses.
  static const WriteScope& Server();
  void Check() const;

 private:
  WriteScope() = default;
  WorkScope* scope_ = nullptr;
  std::string since_, outcome_;
  const WriteScope* within_ = nullptr;
};
// The error of a write refused so: 68 (Device unavailable), its text
// beginning "This server's role or its folders changed".
constexpr int kWriteScopeError = 68;
bool WriteScopeRefused(const vb::VbError& error);
// A refusal that is shown as it stands, its text saying what holds: a folder
// that does not answer (core/folder_probe) or a write refused by its scope.
bool RefusalToldAsItIs(const vb::VbError& error);

// On the window's thread, while it lives: changed is called when
// NoteRoleAndFolders finds this server's role other than it was when the
// watch began or was last called (a take-over, a step-down, a Save), so that
// what names the role (a window's caption) names it as it is now.
class RoleWatch {
 public:
  explicit RoleWatch(std::function<void()> changed);
  ~RoleWatch();
  RoleWatch(const RoleWatch&) = delete;
  RoleWatch& operator=(const RoleWatch&) = delete;

 private:
  std::function<void()> changed_;
  bool master_;  // the role it was last told of
  friend void NoteRoleAndFolders();
};

}  // namespace orv
