// The router of the file calls: the Linux calls the platform makes on a drive's files,
// under their own names, arguments and results, in namespace vfs. Platform-internal.
//
// A call on a local descriptor (below RemoteFdBase) or a local path (not under
// RemoteRootPrefix) is the kernel's call itself, inline: no lock, no allocation, no
// table. A call on a descriptor of a backend, or on a path below the root of an
// attached drive (RemoteRoot), goes to that drive's FsBackend (fsbackend.h) through
// the descriptor table of vfs.cpp:
//   - a relative path with a local directory descriptor (AT_FDCWD included) is local,
//     an absolute path decides by itself, a relative one with a backend descriptor
//     belongs to that descriptor's backend;
//   - "." and ".." and empty components are resolved by the router (a remote drive
//     holds no links), so a backend never meets them;
//   - a call that joins two sides (renameat from a local directory to a remote one, or
//     between two attached drives) fails with EXDEV, as between two file systems;
//   - copy_file_range with a backend on either side fails with EXDEV (the caller then
//     streams through its buffer), fallocate with EOPNOTSUPP, lseek with SEEK_DATA or
//     SEEK_HOLE with EINVAL (no holes are searched);
//   - the statx of a remote object carries the drive's own device (major
//     RemoteDeviceMajor, minor the drive number) and mount id, whatever the backend
//     put there, so walks stay on the drive and objects of two drives never compare
//     equal;
//   - EIO from a backend is reported as ENOTCONN: the server or the connection failed.
// Descriptors still open on a drive that was detached fail with EBADF; close releases
// them (the backend lives on until its last descriptor is closed).
#pragma once
#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include "platform/files/fsbackend.h"

// The attribute calls relative to a directory (Linux 6.13); older kernels answer
// ENOSYS, and xattr.cpp then reaches the name through /proc.
#ifndef SYS_setxattrat
#define SYS_setxattrat 463
#endif
#ifndef SYS_getxattrat
#define SYS_getxattrat 464
#endif
#ifndef SYS_listxattrat
#define SYS_listxattrat 465
#endif
#ifndef SYS_removexattrat
#define SYS_removexattrat 466
#endif

namespace vfs {

constexpr unsigned RemoteDeviceMajor = 0x7E51;
// The mount id follows the device numbers in the kernel's statx record; older C
// libraries keep that place as padding.
constexpr std::size_t StatxMountIdOffset = 0x90;
static_assert(sizeof(struct statx) >= StatxMountIdOffset + 8);

// ---- Which side a call is on --------------------------------------------------------------
inline bool IsRemoteFd(int fd) { return fd >= RemoteFdBase; }
inline bool IsRemotePath(const char* path) {
  return path[0] == '/' && path[1] == '\x01' &&
         std::strncmp(path, RemoteRootPrefix.data(), RemoteRootPrefix.size()) == 0;
}
inline bool IsRemotePath(const std::string& path) { return IsRemotePath(path.c_str()); }
inline bool IsRemote(int dir, const char* path) {
  return path[0] == '/' ? IsRemotePath(path) : IsRemoteFd(dir);
}

// ---- Registry -----------------------------------------------------------------------------
// Gives drive (1 = A) the backend; EEXIST (false) when the drive has one already.
bool Attach(u16 drive, std::string fsdName, std::string remoteName,
            std::shared_ptr<FsBackend> backend);
// Takes the backend from the drive (false when it had none). Its open descriptors
// fail with EBADF from now on; the backend goes with the last of them.
bool Detach(u16 drive);
// Detaches every drive and closes every backend descriptor: the backends go now (the
// end of the program).
void DetachAll();
// What a drive is attached to (false: a local drive or none).
struct AttachedDrive {
  std::string fsdName;
  std::string remoteName;
  std::shared_ptr<FsBackend> backend;
};
bool QueryAttached(u16 drive, AttachedDrive& out);

// The struct stat of a statx record (the fields both carry).
void StatFromStatx(const struct statx& x, struct stat& st);

// ---- The backend side of each call (vfs.cpp) ---------------------------------------------
namespace remote {
int OpenAt(int dir, const char* path, int flags, mode_t mode);
// openat2: RESOLVE_BENEATH refuses (EXDEV) an absolute path and a ".." above dir, as
// the kernel does; the other resolve flags ask nothing of a drive without links.
int OpenAt2(int dir, const char* path, const struct open_how* how);
int Close(int fd);
ssize_t Read(int fd, void* buffer, size_t length);
// A backend has no positional read: its file pointer is moved to the offset for the
// read and put back afterwards.
ssize_t PRead(int fd, void* buffer, size_t length, off_t offset);
ssize_t Write(int fd, const void* buffer, size_t length);
off_t Seek(int fd, off_t offset, int whence);
int Truncate(int fd, off_t length);
int Statx(int dir, const char* path, int flags, unsigned mask, struct statx* out);
int Stat(int dir, const char* path, struct stat* out, int flags);
ssize_t GetDents(int fd, void* buffer, size_t length);
int UnlinkAt(int dir, const char* path, int flags);
int MkdirAt(int dir, const char* path, mode_t mode);
int RenameAt(int oldDir, const char* oldPath, int newDir, const char* newPath, unsigned flags);
int ChmodAt(int dir, const char* path, mode_t mode, int flags);
int UtimensAt(int dir, const char* path, const struct timespec times[2], int flags);
int XattrFlags(int dir, const char* path, const char* name, int flags);
ssize_t GetXattr(int dir, const char* path, const char* name, void* value, size_t size,
                 int flags);
ssize_t ListXattr(int dir, const char* path, char* list, size_t size, int flags);
int SetXattr(int dir, const char* path, const char* name, const void* value, size_t size,
             int xattrFlags, int flags);
int RemoveXattr(int dir, const char* path, const char* name, int flags);
int StatVfs(int dir, const char* path, struct statvfs* out);
int SymlinkAt(const char* target, int dir, const char* path);
ssize_t ReadlinkAt(int dir, const char* path, char* buffer, size_t size);
int AccessAt(int dir, const char* path, int mode, int flags);
int Fcntl(int fd, int cmd, int arg);
int Fchown(int fd);
}  // namespace remote

// ---- The calls --------------------------------------------------------------------------------
// Local unless one side is remote; [[likely]] keeps the kernel's call the straight way.
#define QOR_VFS_LOCAL(test, call) \
  if (!(test)) [[likely]]         \
    return call

inline int openat(int dir, const char* path, int flags, mode_t mode = 0) {
  QOR_VFS_LOCAL(IsRemote(dir, path), ::openat(dir, path, flags, mode));
  return remote::OpenAt(dir, path, flags, mode);
}
inline int open(const char* path, int flags, mode_t mode = 0) {
  QOR_VFS_LOCAL(IsRemotePath(path), ::open(path, flags, mode));
  return remote::OpenAt(AT_FDCWD, path, flags, mode);
}
inline long openat2(int dir, const char* path, struct open_how* how, size_t size) {
  QOR_VFS_LOCAL(IsRemote(dir, path), ::syscall(SYS_openat2, dir, path, how, size));
  return remote::OpenAt2(dir, path, how);
}
inline int close(int fd) {
  QOR_VFS_LOCAL(IsRemoteFd(fd), ::close(fd));
  return remote::Close(fd);
}
inline ssize_t read(int fd, void* buffer, size_t length) {
  QOR_VFS_LOCAL(IsRemoteFd(fd), ::read(fd, buffer, length));
  return remote::Read(fd, buffer, length);
}
inline ssize_t pread(int fd, void* buffer, size_t length, off_t offset) {
  QOR_VFS_LOCAL(IsRemoteFd(fd), ::pread(fd, buffer, length, offset));
  return remote::PRead(fd, buffer, length, offset);
}
inline ssize_t write(int fd, const void* buffer, size_t length) {
  QOR_VFS_LOCAL(IsRemoteFd(fd), ::write(fd, buffer, length));
  return remote::Write(fd, buffer, length);
}
inline off_t lseek(int fd, off_t offset, int whence) {
  QOR_VFS_LOCAL(IsRemoteFd(fd), ::lseek(fd, offset, whence));
  return remote::Seek(fd, offset, whence);
}
inline int ftruncate(int fd, off_t length) {
  QOR_VFS_LOCAL(IsRemoteFd(fd), ::ftruncate(fd, length));
  return remote::Truncate(fd, length);
}
inline int statx(int dir, const char* path, int flags, unsigned mask, struct statx* out) {
  QOR_VFS_LOCAL(IsRemote(dir, path), ::statx(dir, path, flags, mask, out));
  return remote::Statx(dir, path, flags, mask, out);
}
inline int fstatat(int dir, const char* path, struct stat* out, int flags) {
  QOR_VFS_LOCAL(IsRemote(dir, path), ::fstatat(dir, path, out, flags));
  return remote::Stat(dir, path, out, flags);
}
inline int fstat(int fd, struct stat* out) {
  QOR_VFS_LOCAL(IsRemoteFd(fd), ::fstat(fd, out));
  return remote::Stat(fd, "", out, AT_EMPTY_PATH);
}
inline int stat(const char* path, struct stat* out) {
  QOR_VFS_LOCAL(IsRemotePath(path), ::stat(path, out));
  return remote::Stat(AT_FDCWD, path, out, 0);
}
inline int lstat(const char* path, struct stat* out) {
  QOR_VFS_LOCAL(IsRemotePath(path), ::lstat(path, out));
  return remote::Stat(AT_FDCWD, path, out, AT_SYMLINK_NOFOLLOW);
}
inline ssize_t getdents64(int fd, void* buffer, size_t length) {
  QOR_VFS_LOCAL(IsRemoteFd(fd), ::getdents64(fd, buffer, length));
  return remote::GetDents(fd, buffer, length);
}
inline int unlinkat(int dir, const char* path, int flags) {
  QOR_VFS_LOCAL(IsRemote(dir, path), ::unlinkat(dir, path, flags));
  return remote::UnlinkAt(dir, path, flags);
}
inline int unlink(const char* path) {
  QOR_VFS_LOCAL(IsRemotePath(path), ::unlink(path));
  return remote::UnlinkAt(AT_FDCWD, path, 0);
}
inline int rmdir(const char* path) {
  QOR_VFS_LOCAL(IsRemotePath(path), ::rmdir(path));
  return remote::UnlinkAt(AT_FDCWD, path, AT_REMOVEDIR);
}
inline int mkdirat(int dir, const char* path, mode_t mode) {
  QOR_VFS_LOCAL(IsRemote(dir, path), ::mkdirat(dir, path, mode));
  return remote::MkdirAt(dir, path, mode);
}
inline int mkdir(const char* path, mode_t mode) {
  QOR_VFS_LOCAL(IsRemotePath(path), ::mkdir(path, mode));
  return remote::MkdirAt(AT_FDCWD, path, mode);
}
inline int renameat2(int oldDir, const char* oldPath, int newDir, const char* newPath,
                     unsigned flags) {
  QOR_VFS_LOCAL(IsRemote(oldDir, oldPath) || IsRemote(newDir, newPath),
                ::renameat2(oldDir, oldPath, newDir, newPath, flags));
  return remote::RenameAt(oldDir, oldPath, newDir, newPath, flags);
}
inline int renameat(int oldDir, const char* oldPath, int newDir, const char* newPath) {
  QOR_VFS_LOCAL(IsRemote(oldDir, oldPath) || IsRemote(newDir, newPath),
                ::renameat(oldDir, oldPath, newDir, newPath));
  return remote::RenameAt(oldDir, oldPath, newDir, newPath, 0);
}
inline int rename(const char* oldPath, const char* newPath) {
  QOR_VFS_LOCAL(IsRemotePath(oldPath) || IsRemotePath(newPath), ::rename(oldPath, newPath));
  return remote::RenameAt(AT_FDCWD, oldPath, AT_FDCWD, newPath, 0);
}

// Extended attributes: the path forms follow links, the l-forms do not, the f-forms
// take a descriptor, the at-forms a directory and a name in it.
inline ssize_t getxattr(const char* path, const char* name, void* value, size_t size) {
  QOR_VFS_LOCAL(IsRemotePath(path), ::getxattr(path, name, value, size));
  return remote::GetXattr(AT_FDCWD, path, name, value, size, 0);
}
inline ssize_t lgetxattr(const char* path, const char* name, void* value, size_t size) {
  QOR_VFS_LOCAL(IsRemotePath(path), ::lgetxattr(path, name, value, size));
  return remote::GetXattr(AT_FDCWD, path, name, value, size, AT_SYMLINK_NOFOLLOW);
}
inline ssize_t fgetxattr(int fd, const char* name, void* value, size_t size) {
  QOR_VFS_LOCAL(IsRemoteFd(fd), ::fgetxattr(fd, name, value, size));
  return remote::GetXattr(fd, "", name, value, size, AT_EMPTY_PATH);
}
// The flag byte kept with an EA (0x80: the file needs it): only an attached drive's
// file system may keep one; Linux keeps none, so a local path or descriptor answers 0
// without a call. fd < 0: by path.
inline int xattrflags(int fd, const char* path, const char* name) {
  if (fd >= 0) return IsRemoteFd(fd) ? remote::XattrFlags(fd, "", name, AT_EMPTY_PATH) : 0;
  return IsRemotePath(path) ? remote::XattrFlags(AT_FDCWD, path, name, 0) : 0;
}
inline int setxattr(const char* path, const char* name, const void* value, size_t size,
                    int flags) {
  QOR_VFS_LOCAL(IsRemotePath(path), ::setxattr(path, name, value, size, flags));
  return remote::SetXattr(AT_FDCWD, path, name, value, size, flags, 0);
}
inline int lsetxattr(const char* path, const char* name, const void* value, size_t size,
                     int flags) {
  QOR_VFS_LOCAL(IsRemotePath(path), ::lsetxattr(path, name, value, size, flags));
  return remote::SetXattr(AT_FDCWD, path, name, value, size, flags, AT_SYMLINK_NOFOLLOW);
}
inline int fsetxattr(int fd, const char* name, const void* value, size_t size, int flags) {
  QOR_VFS_LOCAL(IsRemoteFd(fd), ::fsetxattr(fd, name, value, size, flags));
  return remote::SetXattr(fd, "", name, value, size, flags, AT_EMPTY_PATH);
}
inline ssize_t listxattr(const char* path, char* list, size_t size) {
  QOR_VFS_LOCAL(IsRemotePath(path), ::listxattr(path, list, size));
  return remote::ListXattr(AT_FDCWD, path, list, size, 0);
}
inline ssize_t llistxattr(const char* path, char* list, size_t size) {
  QOR_VFS_LOCAL(IsRemotePath(path), ::llistxattr(path, list, size));
  return remote::ListXattr(AT_FDCWD, path, list, size, AT_SYMLINK_NOFOLLOW);
}
inline ssize_t flistxattr(int fd, char* list, size_t size) {
  QOR_VFS_LOCAL(IsRemoteFd(fd), ::flistxattr(fd, list, size));
  return remote::ListXattr(fd, "", list, size, AT_EMPTY_PATH);
}
inline int removexattr(const char* path, const char* name) {
  QOR_VFS_LOCAL(IsRemotePath(path), ::removexattr(path, name));
  return remote::RemoveXattr(AT_FDCWD, path, name, 0);
}
inline int lremovexattr(const char* path, const char* name) {
  QOR_VFS_LOCAL(IsRemotePath(path), ::lremovexattr(path, name));
  return remote::RemoveXattr(AT_FDCWD, path, name, AT_SYMLINK_NOFOLLOW);
}
inline int fremovexattr(int fd, const char* name) {
  QOR_VFS_LOCAL(IsRemoteFd(fd), ::fremovexattr(fd, name));
  return remote::RemoveXattr(fd, "", name, AT_EMPTY_PATH);
}
// The kernel's record of the value of the at-calls.
struct XattrArgs {
  u64 value;
  u32 size;
  u32 flags;
};
inline long getxattrat(int dir, const char* path, int atFlags, const char* name, void* value,
                       size_t size) {
  if (!IsRemote(dir, path)) [[likely]] {
    XattrArgs args{u64(reinterpret_cast<std::uintptr_t>(value)), u32(size), 0};
    return ::syscall(SYS_getxattrat, dir, path, atFlags, name, &args, sizeof args);
  }
  return remote::GetXattr(dir, path, name, value, size, atFlags);
}
inline long setxattrat(int dir, const char* path, int atFlags, const char* name,
                       const void* value, size_t size, int xattrFlags) {
  if (!IsRemote(dir, path)) [[likely]] {
    XattrArgs args{u64(reinterpret_cast<std::uintptr_t>(value)), u32(size), u32(xattrFlags)};
    return ::syscall(SYS_setxattrat, dir, path, atFlags, name, &args, sizeof args);
  }
  return remote::SetXattr(dir, path, name, value, size, xattrFlags, atFlags);
}
inline long listxattrat(int dir, const char* path, int atFlags, char* list, size_t size) {
  QOR_VFS_LOCAL(IsRemote(dir, path), ::syscall(SYS_listxattrat, dir, path, atFlags, list, size));
  return remote::ListXattr(dir, path, list, size, atFlags);
}
inline long removexattrat(int dir, const char* path, int atFlags, const char* name) {
  QOR_VFS_LOCAL(IsRemote(dir, path), ::syscall(SYS_removexattrat, dir, path, atFlags, name));
  return remote::RemoveXattr(dir, path, name, atFlags);
}

inline int futimens(int fd, const struct timespec times[2]) {
  QOR_VFS_LOCAL(IsRemoteFd(fd), ::futimens(fd, times));
  return remote::UtimensAt(fd, "", times, AT_EMPTY_PATH);
}
inline int utimensat(int dir, const char* path, const struct timespec times[2], int flags) {
  QOR_VFS_LOCAL(IsRemote(dir, path), ::utimensat(dir, path, times, flags));
  return remote::UtimensAt(dir, path, times, flags);
}
inline int fchmod(int fd, mode_t mode) {
  QOR_VFS_LOCAL(IsRemoteFd(fd), ::fchmod(fd, mode));
  return remote::ChmodAt(fd, "", mode, AT_EMPTY_PATH);
}
inline int fchmodat(int dir, const char* path, mode_t mode, int flags) {
  QOR_VFS_LOCAL(IsRemote(dir, path), ::fchmodat(dir, path, mode, flags));
  return remote::ChmodAt(dir, path, mode, flags);
}
inline int chmod(const char* path, mode_t mode) {
  QOR_VFS_LOCAL(IsRemotePath(path), ::chmod(path, mode));
  return remote::ChmodAt(AT_FDCWD, path, mode, 0);
}
// A remote file keeps the owner the server gives it: EPERM.
inline int fchown(int fd, uid_t owner, gid_t group) {
  QOR_VFS_LOCAL(IsRemoteFd(fd), ::fchown(fd, owner, group));
  return remote::Fchown(fd);
}
inline int statvfs(const char* path, struct statvfs* out) {
  QOR_VFS_LOCAL(IsRemotePath(path), ::statvfs(path, out));
  return remote::StatVfs(AT_FDCWD, path, out);
}
inline int fstatvfs(int fd, struct statvfs* out) {
  QOR_VFS_LOCAL(IsRemoteFd(fd), ::fstatvfs(fd, out));
  return remote::StatVfs(fd, "", out);
}
inline ssize_t copy_file_range(int in, off64_t* inOffset, int out, off64_t* outOffset,
                               size_t length, unsigned flags) {
  QOR_VFS_LOCAL(IsRemoteFd(in) || IsRemoteFd(out),
                ::copy_file_range(in, inOffset, out, outOffset, length, flags));
  errno = EXDEV;
  return -1;
}
inline int fallocate(int fd, int mode, off_t offset, off_t length) {
  QOR_VFS_LOCAL(IsRemoteFd(fd), ::fallocate(fd, mode, offset, length));
  errno = EOPNOTSUPP;
  return -1;
}
inline ssize_t readlinkat(int dir, const char* path, char* buffer, size_t size) {
  QOR_VFS_LOCAL(IsRemote(dir, path), ::readlinkat(dir, path, buffer, size));
  return remote::ReadlinkAt(dir, path, buffer, size);
}
inline ssize_t readlink(const char* path, char* buffer, size_t size) {
  QOR_VFS_LOCAL(IsRemotePath(path), ::readlink(path, buffer, size));
  return remote::ReadlinkAt(AT_FDCWD, path, buffer, size);
}
inline int symlinkat(const char* target, int dir, const char* path) {
  QOR_VFS_LOCAL(IsRemote(dir, path), ::symlinkat(target, dir, path));
  return remote::SymlinkAt(target, dir, path);
}
// F_GETFL, F_SETFL, F_GETFD and F_SETFD mean nothing for a backend's descriptor: 0.
inline int fcntl(int fd, int cmd, int arg = 0) {
  QOR_VFS_LOCAL(IsRemoteFd(fd), ::fcntl(fd, cmd, arg));
  return remote::Fcntl(fd, cmd, arg);
}
inline int faccessat(int dir, const char* path, int mode, int flags) {
  QOR_VFS_LOCAL(IsRemote(dir, path), ::faccessat(dir, path, mode, flags));
  return remote::AccessAt(dir, path, mode, flags);
}
inline int access(const char* path, int mode) {
  QOR_VFS_LOCAL(IsRemotePath(path), ::access(path, mode));
  return remote::AccessAt(AT_FDCWD, path, mode, 0);
}

#undef QOR_VFS_LOCAL

}  // namespace vfs
