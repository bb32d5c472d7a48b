// A share that can hang: a FUSE file system that passes every call through to
// a folder of the local disk, except that each call first waits for as long
// as a flag file exists, as every call into a hung NFS or SMB mount waits for
// its server. The tests mount a data folder through it, create the flag to
// hang the share and remove it to let the share answer again, or have it hang
// by itself at the Nth call of one kind: a file "<flag>.at" holding the
// call's name and N ("write 3") makes the flag as that call comes.
//
//   orvanta-hanging-share <source folder> <mount point> <flag file> [no-links] [no-noreplace] [slow=<ms>]
//
// no-links refuses every hard link (EPERM), as some SMB/CIFS and NAS shares
// do; no-noreplace refuses a rename that must not replace a file (EINVAL for
// RENAME_NOREPLACE), as file systems without that flag do. Each refusal is
// one line in "<flag>.refused" ("link <path>", "noreplace <path>").
// slow=<ms> answers every call that many milliseconds after it came, as a
// share over a slow or busy network does; a file "<flag>.slow" holding a
// number of milliseconds sets that from then on (the share turns slow once
// the server has started over it at full speed).
// A file "<flag>.err" holding "link" or "rename" and "made", "unmade" or
// "taken" makes the next call of that kind answer an error (EIO) though it
// was made, or was not, or was made and its new name then taken at once (as
// a reader takes a page the moment it comes), as a share whose answer was
// lost answers; after a made or unmade one every look at a name (getattr)
// answers an error too while "<flag>.blind" exists, which it makes: with a
// third word "temporaries-seen", every look but those at folders and at
// hidden temporaries (".~tmp...").
// A file "<flag>.errnamed" holding "made <part>" or "unmade <part>" has the
// next rename into a path that holds part answered an error (EIO), made or
// not, as a share may answer a call it did (or did not) make; from then on,
// while "<flag>.errnamed.on" (the former file, renamed as the rename comes) exists,
// every look at that rename's two names answers the same error, so that the
// names tell nothing.
//
// It runs in the foreground, each call on a thread of its own, until the
// mount point is unmounted (or it is killed).
#define FUSE_USE_VERSION 31

#include <dirent.h>
#include <fcntl.h>
#include <fuse.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace {

std::string gSource;
std::string gFlag;
std::string gCallers;
bool gNoLinks = false;
bool gNoNoReplace = false;
std::chrono::milliseconds gSlow{0};

// Appends one line to file, written whole.
void AppendLine(const std::string& file, const std::string& line) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return;
  const std::string text = line + "\n";
  if (::write(fd, text.data(), text.size()) < 0) std::perror(file.c_str());
  ::close(fd);
}

// The hang asked for at the Nth call of one kind ("<flag>.at"): counted from
// the moment that file was written (a new file starts a new count).
std::mutex gAtMutex;
struct stat gAtSeen {};
std::string gAtCall;
long gAtCount = 0;
long gAtCalls = 0;

// Counts a call of kind call; makes the flag when it is the one asked for.
void CountCall(const char* call) {
  const std::string at = gFlag + ".at";
  std::lock_guard<std::mutex> lock(gAtMutex);
  struct stat st;
  if (::stat(at.c_str(), &st) != 0) {
    gAtCall.clear();
    return;
  }
  if (st.st_ino != gAtSeen.st_ino || st.st_mtim.tv_sec != gAtSeen.st_mtim.tv_sec ||
      st.st_mtim.tv_nsec != gAtSeen.st_mtim.tv_nsec) {
    gAtSeen = st;
    gAtCall.clear();
    gAtCalls = 0;
    if (FILE* f = std::fopen(at.c_str(), "re")) {
      char name[32] = {};
      long n = 0;
      if (std::fscanf(f, "%31s %ld", name, &n) == 2) {
        gAtCall = name;
        gAtCount = n;
      }
      std::fclose(f);
    }
  }
  if (gAtCall.empty() || gAtCall != call || ++gAtCalls != gAtCount) return;
  // This call is the one: the share hangs from here on, this call first.
  AppendLine(gFlag, "");
  ::unlink(at.c_str());
  gAtCall.clear();
}

// Waits while the flag file exists: the share does not answer meanwhile. A
// call that waits names its caller's thread and its path first (one line,
// written whole).
void WaitWhileHung(const char* path, const char* call = "") {
  std::chrono::milliseconds slow = gSlow;
  if (FILE* f = std::fopen((gFlag + ".slow").c_str(), "re")) {
    long ms = 0;
    if (std::fscanf(f, "%ld", &ms) == 1) slow = std::chrono::milliseconds(ms);
    std::fclose(f);
  }
  if (slow.count() > 0) std::this_thread::sleep_for(slow);
  CountCall(call);
  struct stat st;
  if (::stat(gFlag.c_str(), &st) != 0) return;
  AppendLine(gCallers, std::to_string(fuse_get_context()->pid) + " " + (path ? path : ""));
  while (::stat(gFlag.c_str(), &st) == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

std::string Real(const char* path) { return gSource + path; }

// How the call of kind call is to answer an error ("<flag>.err"): "made",
// "unmade" or "taken", and what the looks then see; none when it is not.
// Asked once: the file goes.
struct ErrorAsked {
  std::string how;
  std::string seen;
};
ErrorAsked ErrorAskedOf(const char* call) {
  const std::string file = gFlag + ".err";
  std::lock_guard<std::mutex> lock(gAtMutex);
  FILE* f = std::fopen(file.c_str(), "re");
  if (!f) return {};
  char kind[32] = {}, how[32] = {}, seen[32] = {};
  const bool read = std::fscanf(f, "%31s %31s %31s", kind, how, seen) >= 2;
  std::fclose(f);
  if (!read || std::string(kind) != call) return {};
  ::unlink(file.c_str());
  return {how, seen};
}

// Answers the error of a call asked to answer one: made or not by make, the
// new name to taken away after it when asked, and the looks made blind
// after it.
int AnswerError(const ErrorAsked& asked, const char* to, const std::function<int()>& make) {
  if (asked.how != "unmade" && make() != 0) return -errno;
  if (asked.how == "taken") ::unlink(Real(to).c_str());
  else AppendLine(gFlag + ".blind", asked.seen);
  return -EIO;
}

bool Blind(const char* path) {
  struct stat st;
  if (std::strcmp(path, "/") == 0 || ::stat((gFlag + ".blind").c_str(), &st) != 0) return false;
  if (st.st_size <= 1) return true;
  const char* name = std::strrchr(path, '/');
  return std::strncmp(name ? name + 1 : path, ".~tmp", 5) != 0 &&
         !(::stat(Real(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode));
}

// The rename answered an error ("<flag>.errnamed"): its two names, whose looks
// answer the same error while "<flag>.errnamed.on" exists.
std::mutex gErrMutex;
std::string gErrFrom;
std::string gErrTo;

// Whether the rename of from to to is the one "<flag>.errnamed" asks for; if so,
// made says whether it is to be made, and the file becomes "<flag>.errnamed.on".
bool RenameErrorAsked(const char* from, const char* to, bool& made) {
  const std::string err = gFlag + ".errnamed";
  std::lock_guard<std::mutex> lock(gErrMutex);
  FILE* f = std::fopen(err.c_str(), "re");
  if (!f) return false;
  char word[16] = {};
  char part[512] = {};
  const bool read = std::fscanf(f, "%15s %511s", word, part) == 2;
  std::fclose(f);
  if (!read || std::strstr(to, part) == nullptr) return false;
  made = std::strcmp(word, "made") == 0;
  gErrFrom = from;
  gErrTo = to;
  return ::rename(err.c_str(), (err + ".on").c_str()) == 0;
}

// Whether a look at path answers an error: one of the names of the rename
// answered an error, while "<flag>.errnamed.on" exists.
bool LookErrs(const char* path) {
  std::lock_guard<std::mutex> lock(gErrMutex);
  if (gErrFrom.empty() || (gErrFrom != path && gErrTo != path)) return false;
  struct stat st;
  if (::stat((gFlag + ".errnamed.on").c_str(), &st) == 0) return true;
  gErrFrom.clear();
  gErrTo.clear();
  return false;
}

int Err(int r) { return r < 0 ? -errno : r; }

int GetAttr(const char* path, struct stat* st, fuse_file_info* fi) {
  WaitWhileHung(path, "getattr");
  if (Blind(path)) return -EIO;
  if (LookErrs(path)) return -EIO;
  if (fi) return Err(::fstat(static_cast<int>(fi->fh), st));
  return Err(::lstat(Real(path).c_str(), st));
}

int Access(const char* path, int mask) {
  WaitWhileHung(path, "access");
  return Err(::access(Real(path).c_str(), mask));
}

int ReadLink(const char* path, char* buf, size_t size) {
  WaitWhileHung(path, "readlink");
  const ssize_t n = ::readlink(Real(path).c_str(), buf, size - 1);
  if (n < 0) return -errno;
  buf[n] = '\0';
  return 0;
}

int OpenDir(const char* path, fuse_file_info* fi) {
  WaitWhileHung(path, "opendir");
  DIR* d = ::opendir(Real(path).c_str());
  if (!d) return -errno;
  fi->fh = reinterpret_cast<uint64_t>(d);
  return 0;
}

int ReadDir(const char* path, void* buf, fuse_fill_dir_t fill, off_t, fuse_file_info* fi, fuse_readdir_flags) {
  WaitWhileHung(path, "readdir");
  DIR* d = reinterpret_cast<DIR*>(fi->fh);
  ::rewinddir(d);
  while (dirent* e = ::readdir(d)) {
    struct stat st {};
    st.st_ino = e->d_ino;
    st.st_mode = static_cast<mode_t>(DTTOIF(e->d_type));
    if (fill(buf, e->d_name, &st, 0, static_cast<fuse_fill_dir_flags>(0))) break;
  }
  return 0;
}

int ReleaseDir(const char*, fuse_file_info* fi) {
  ::closedir(reinterpret_cast<DIR*>(fi->fh));
  return 0;
}

int MakeNode(const char* path, mode_t mode, dev_t rdev) {
  WaitWhileHung(path, "mknod");
  if (S_ISFIFO(mode)) return Err(::mkfifo(Real(path).c_str(), mode));
  return Err(::mknod(Real(path).c_str(), mode, rdev));
}

int MakeDir(const char* path, mode_t mode) {
  WaitWhileHung(path, "mkdir");
  return Err(::mkdir(Real(path).c_str(), mode));
}

int Unlink(const char* path) {
  WaitWhileHung(path, "unlink");
  return Err(::unlink(Real(path).c_str()));
}

int RemoveDir(const char* path) {
  WaitWhileHung(path, "rmdir");
  return Err(::rmdir(Real(path).c_str()));
}

int SymLink(const char* from, const char* to) {
  WaitWhileHung(from, "symlink");
  return Err(::symlink(from, Real(to).c_str()));
}

int Rename(const char* from, const char* to, unsigned int flags) {
  WaitWhileHung(from, "rename");
  if (gNoNoReplace && (flags & RENAME_NOREPLACE) != 0) {
    AppendLine(gFlag + ".refused", std::string("noreplace ") + to);
    return -EINVAL;
  }
  const ErrorAsked asked = ErrorAskedOf("rename");
  if (!asked.how.empty())
    return AnswerError(asked, to, [&] { return ::renameat2(AT_FDCWD, Real(from).c_str(), AT_FDCWD, Real(to).c_str(), flags); });
  bool made = false;
  if (RenameErrorAsked(from, to, made)) {
    if (made) ::renameat2(AT_FDCWD, Real(from).c_str(), AT_FDCWD, Real(to).c_str(), flags);
    return -EIO;
  }
  return Err(::renameat2(AT_FDCWD, Real(from).c_str(), AT_FDCWD, Real(to).c_str(), flags));
}

int Link(const char* from, const char* to) {
  WaitWhileHung(from, "link");
  if (gNoLinks) {
    AppendLine(gFlag + ".refused", std::string("link ") + to);
    return -EPERM;
  }
  const ErrorAsked asked = ErrorAskedOf("link");
  if (!asked.how.empty()) return AnswerError(asked, to, [&] { return ::link(Real(from).c_str(), Real(to).c_str()); });
  return Err(::link(Real(from).c_str(), Real(to).c_str()));
}

int ChangeMode(const char* path, mode_t mode, fuse_file_info* fi) {
  WaitWhileHung(path, "chmod");
  if (fi) return Err(::fchmod(static_cast<int>(fi->fh), mode));
  return Err(::chmod(Real(path).c_str(), mode));
}

int ChangeOwner(const char* path, uid_t uid, gid_t gid, fuse_file_info* fi) {
  WaitWhileHung(path, "chown");
  if (fi) return Err(::fchown(static_cast<int>(fi->fh), uid, gid));
  return Err(::lchown(Real(path).c_str(), uid, gid));
}

int Truncate(const char* path, off_t size, fuse_file_info* fi) {
  WaitWhileHung(path, "truncate");
  if (fi) return Err(::ftruncate(static_cast<int>(fi->fh), size));
  return Err(::truncate(Real(path).c_str(), size));
}

int SetTimes(const char* path, const timespec ts[2], fuse_file_info* fi) {
  WaitWhileHung(path, "utimens");
  if (fi) return Err(::futimens(static_cast<int>(fi->fh), ts));
  return Err(::utimensat(AT_FDCWD, Real(path).c_str(), ts, AT_SYMLINK_NOFOLLOW));
}

int Create(const char* path, mode_t mode, fuse_file_info* fi) {
  WaitWhileHung(path, "create");
  const int fd = ::open(Real(path).c_str(), fi->flags, mode);
  if (fd < 0) return -errno;
  fi->fh = static_cast<uint64_t>(fd);
  return 0;
}

int Open(const char* path, fuse_file_info* fi) {
  WaitWhileHung(path, "open");
  const int fd = ::open(Real(path).c_str(), fi->flags);
  if (fd < 0) return -errno;
  fi->fh = static_cast<uint64_t>(fd);
  return 0;
}

int Read(const char* path, char* buf, size_t size, off_t offset, fuse_file_info* fi) {
  WaitWhileHung(path, "read");
  return Err(static_cast<int>(::pread(static_cast<int>(fi->fh), buf, size, offset)));
}

int Write(const char* path, const char* buf, size_t size, off_t offset, fuse_file_info* fi) {
  WaitWhileHung(path, "write");
  return Err(static_cast<int>(::pwrite(static_cast<int>(fi->fh), buf, size, offset)));
}

int StatFs(const char* path, struct statvfs* st) {
  WaitWhileHung(path, "statfs");
  return Err(::statvfs(Real(path).c_str(), st));
}

int Flush(const char* path, fuse_file_info*) {
  WaitWhileHung(path, "flush");
  return 0;
}

int Release(const char*, fuse_file_info* fi) {
  ::close(static_cast<int>(fi->fh));
  return 0;
}

int Fsync(const char* path, int dataOnly, fuse_file_info* fi) {
  WaitWhileHung(path, "fsync");
  const int fd = static_cast<int>(fi->fh);
  return Err(dataOnly ? ::fdatasync(fd) : ::fsync(fd));
}

int FsyncDir(const char* path, int, fuse_file_info*) {
  WaitWhileHung(path, "fsyncdir");
  return 0;
}

// Record locks reach the share as they reach a network share's server, and
// wait while it hangs: each is taken on the open file of the folder behind
// (open-file-description locks, which conflict between every two opens, as
// the server's own do).
int Lock(const char* path, fuse_file_info* fi, int cmd, struct flock* lock) {
  WaitWhileHung(path, "lock");
  lock->l_pid = 0;
  const int ofd = cmd == F_GETLK ? F_OFD_GETLK : cmd == F_SETLKW ? F_OFD_SETLKW : F_OFD_SETLK;
  return Err(::fcntl(static_cast<int>(fi->fh), ofd, lock));
}

void* Init(fuse_conn_info*, fuse_config* cfg) {
  // Every call reaches this program: nothing is answered from the kernel's
  // caches while the share hangs.
  cfg->use_ino = 1;
  cfg->entry_timeout = 0;
  cfg->attr_timeout = 0;
  cfg->negative_timeout = 0;
  cfg->direct_io = 1;
  return nullptr;
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s <source folder> <mount point> <flag file> [no-links] [no-noreplace] [slow=<ms>]\n", argv[0]);
    return 2;
  }
  for (int i = 4; i < argc; ++i) {
    const std::string option = argv[i];
    if (option == "no-links") {
      gNoLinks = true;
    } else if (option == "no-noreplace") {
      gNoNoReplace = true;
    } else if (option.rfind("slow=", 0) == 0) {
      gSlow = std::chrono::milliseconds(std::atol(option.c_str() + 5));
    } else {
      std::fprintf(stderr, "%s: unknown option %s\n", argv[0], argv[i]);
      return 2;
    }
  }
  gSource = argv[1];
  gFlag = argv[3];
  gCallers = gFlag + ".callers";
  fuse_operations ops{};
  ops.init = Init;
  ops.getattr = GetAttr;
  ops.access = Access;
  ops.readlink = ReadLink;
  ops.opendir = OpenDir;
  ops.readdir = ReadDir;
  ops.releasedir = ReleaseDir;
  ops.mknod = MakeNode;
  ops.mkdir = MakeDir;
  ops.unlink = Unlink;
  ops.rmdir = RemoveDir;
  ops.symlink = SymLink;
  ops.rename = Rename;
  ops.link = Link;
  ops.chmod = ChangeMode;
  ops.chown = ChangeOwner;
  ops.truncate = Truncate;
  ops.utimens = SetTimes;
  ops.create = Create;
  ops.open = Open;
  ops.read = Read;
  ops.write = Write;
  ops.statfs = StatFs;
  ops.flush = Flush;
  ops.release = Release;
  ops.fsync = Fsync;
  ops.fsyncdir = FsyncDir;
  ops.lock = Lock;
  // Foreground, each call on a thread of its own (up to 64 at once); the
  // kernel checks the permissions as for a local folder, and every user may
  // reach it (the server tests run as root, whose calls a FUSE mount refuses
  // without allow_other... root mounts it, so its own calls pass).
  char prog[] = "orvanta-hanging-share";
  char fg[] = "-f";
  char opt[] = "-o";
  char opts[] = "default_permissions,fsname=hanging-share,max_threads=64";
  char* args[] = {prog, fg, opt, opts, argv[2], nullptr};
  return fuse_main(5, args, &ops, nullptr);
}
