// A share that can hang: a FUSE file system that passes every call through to
// a folder of the local disk, except that each call first waits for as long
// as a flag file exists, as every call into a hung NFS or SMB mount waits for
// its server. The tests mount a data folder through it, create the flag to
// hang the share and remove it to let the share answer again.
//
//   orvanta-hanging-share <source folder> <mount point> <flag file>
//
// It runs in the foreground, one call at a time, until the mount point is
// unmounted (or it is killed).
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
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

namespace {

std::string gSource;
std::string gFlag;
std::string gCallers;

// Waits while the flag file exists: the share does not answer meanwhile. A
// call that waits names its caller's thread and its path first (one line,
// written whole).
void WaitWhileHung(const char* path) {
  struct stat st;
  if (::stat(gFlag.c_str(), &st) != 0) return;
  const int fd = ::open(gCallers.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd >= 0) {
    const std::string line = std::to_string(fuse_get_context()->pid) + " " + (path ? path : "") + "\n";
    if (::write(fd, line.data(), line.size()) < 0) std::perror(gCallers.c_str());
    ::close(fd);
  }
  while (::stat(gFlag.c_str(), &st) == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

std::string Real(const char* path) { return gSource + path; }

int Err(int r) { return r < 0 ? -errno : r; }

int GetAttr(const char* path, struct stat* st, fuse_file_info* fi) {
  WaitWhileHung(path);
  if (fi) return Err(::fstat(static_cast<int>(fi->fh), st));
  return Err(::lstat(Real(path).c_str(), st));
}

int Access(const char* path, int mask) {
  WaitWhileHung(path);
  return Err(::access(Real(path).c_str(), mask));
}

int ReadLink(const char* path, char* buf, size_t size) {
  WaitWhileHung(path);
  const ssize_t n = ::readlink(Real(path).c_str(), buf, size - 1);
  if (n < 0) return -errno;
  buf[n] = '\0';
  return 0;
}

int OpenDir(const char* path, fuse_file_info* fi) {
  WaitWhileHung(path);
  DIR* d = ::opendir(Real(path).c_str());
  if (!d) return -errno;
  fi->fh = reinterpret_cast<uint64_t>(d);
  return 0;
}

int ReadDir(const char* path, void* buf, fuse_fill_dir_t fill, off_t, fuse_file_info* fi, fuse_readdir_flags) {
  WaitWhileHung(path);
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
  WaitWhileHung(path);
  if (S_ISFIFO(mode)) return Err(::mkfifo(Real(path).c_str(), mode));
  return Err(::mknod(Real(path).c_str(), mode, rdev));
}

int MakeDir(const char* path, mode_t mode) {
  WaitWhileHung(path);
  return Err(::mkdir(Real(path).c_str(), mode));
}

int Unlink(const char* path) {
  WaitWhileHung(path);
  return Err(::unlink(Real(path).c_str()));
}

int RemoveDir(const char* path) {
  WaitWhileHung(path);
  return Err(::rmdir(Real(path).c_str()));
}

int SymLink(const char* from, const char* to) {
  WaitWhileHung(from);
  return Err(::symlink(from, Real(to).c_str()));
}

int Rename(const char* from, const char* to, unsigned int flags) {
  WaitWhileHung(from);
  return Err(::renameat2(AT_FDCWD, Real(from).c_str(), AT_FDCWD, Real(to).c_str(), flags));
}

int Link(const char* from, const char* to) {
  WaitWhileHung(from);
  return Err(::link(Real(from).c_str(), Real(to).c_str()));
}

int ChangeMode(const char* path, mode_t mode, fuse_file_info* fi) {
  WaitWhileHung(path);
  if (fi) return Err(::fchmod(static_cast<int>(fi->fh), mode));
  return Err(::chmod(Real(path).c_str(), mode));
}

int ChangeOwner(const char* path, uid_t uid, gid_t gid, fuse_file_info* fi) {
  WaitWhileHung(path);
  if (fi) return Err(::fchown(static_cast<int>(fi->fh), uid, gid));
  return Err(::lchown(Real(path).c_str(), uid, gid));
}

int Truncate(const char* path, off_t size, fuse_file_info* fi) {
  WaitWhileHung(path);
  if (fi) return Err(::ftruncate(static_cast<int>(fi->fh), size));
  return Err(::truncate(Real(path).c_str(), size));
}

int SetTimes(const char* path, const timespec ts[2], fuse_file_info* fi) {
  WaitWhileHung(path);
  if (fi) return Err(::futimens(static_cast<int>(fi->fh), ts));
  return Err(::utimensat(AT_FDCWD, Real(path).c_str(), ts, AT_SYMLINK_NOFOLLOW));
}

int Create(const char* path, mode_t mode, fuse_file_info* fi) {
  WaitWhileHung(path);
  const int fd = ::open(Real(path).c_str(), fi->flags, mode);
  if (fd < 0) return -errno;
  fi->fh = static_cast<uint64_t>(fd);
  return 0;
}

int Open(const char* path, fuse_file_info* fi) {
  WaitWhileHung(path);
  const int fd = ::open(Real(path).c_str(), fi->flags);
  if (fd < 0) return -errno;
  fi->fh = static_cast<uint64_t>(fd);
  return 0;
}

int Read(const char* path, char* buf, size_t size, off_t offset, fuse_file_info* fi) {
  WaitWhileHung(path);
  return Err(static_cast<int>(::pread(static_cast<int>(fi->fh), buf, size, offset)));
}

int Write(const char* path, const char* buf, size_t size, off_t offset, fuse_file_info* fi) {
  WaitWhileHung(path);
  return Err(static_cast<int>(::pwrite(static_cast<int>(fi->fh), buf, size, offset)));
}

int StatFs(const char* path, struct statvfs* st) {
  WaitWhileHung(path);
  return Err(::statvfs(Real(path).c_str(), st));
}

int Flush(const char* path, fuse_file_info*) {
  WaitWhileHung(path);
  return 0;
}

int Release(const char*, fuse_file_info* fi) {
  ::close(static_cast<int>(fi->fh));
  return 0;
}

int Fsync(const char* path, int dataOnly, fuse_file_info* fi) {
  WaitWhileHung(path);
  const int fd = static_cast<int>(fi->fh);
  return Err(dataOnly ? ::fdatasync(fd) : ::fsync(fd));
}

int FsyncDir(const char* path, int, fuse_file_info*) {
  WaitWhileHung(path);
  return 0;
}

// Record locks reach the share as they reach a network share's server, and
// wait while it hangs: each is taken on the open file of the folder behind
// (open-file-description locks, which conflict between every two opens, as
// the server's own do).
int Lock(const char* path, fuse_file_info* fi, int cmd, struct flock* lock) {
  WaitWhileHung(path);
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
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s <source folder> <mount point> <flag file>\n", argv[0]);
    return 2;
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
