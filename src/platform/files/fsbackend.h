// File-system backends: where the file, directory, walk and EA services of a drive go.
// Platform-internal; nothing above the platform includes this header.
//
// The services of platform/files (files, walks, tree scan, EAs, drives) are
// written against the calls of Linux, by descriptor and by path. They make those calls
// through the functions of namespace `vfs` (vfs.h), which have the calls' own names,
// arguments and results (-1 or a negative count with errno on failure). A call on a
// local descriptor or a local path goes straight to the kernel, so a local drive keeps
// every behaviour and cost it has.
//
// A drive attached to a file-system driver (DosFSAttach; a network share, say) has as
// its Linux root the text RemoteRoot(drive) ("/\x01remote/7" for G:). A path below such
// a root, and a descriptor that a call on such a path gave, belong to the drive's
// backend: the vfs call goes to it. Backend descriptors are numbered from RemoteFdBase,
// far above any descriptor the kernel gives, so one comparison tells them apart. The
// root lies in a directory that does not exist on any machine, so a call that missed
// the router by mistake fails (ENOENT) instead of touching a local file.
//
// A further remote protocol is one more implementation of FsBackend and one more entry
// in the table of file-system drivers (fsattach.cpp).
#pragma once
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/types.h>
#include <cerrno>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>
#include "platform/base/secret.h"
#include "platform/base/types.h"

namespace vfs {

constexpr int RemoteFdBase = 1 << 24;
constexpr std::string_view RemoteRootPrefix = "/\x01remote/";
// The Linux root of an attached drive (1 = A).
std::string RemoteRoot(u16 drive);

// One attached file system. Every operation names its object by a directory handle of
// this backend and a path relative to it ('/'-separated Linux bytes, never starting
// with '/'), or by AtRoot and a path relative to the drive's root ("" is the root
// itself). With AT_EMPTY_PATH in flags and an empty path the handle itself is meant
// (the f-calls: fstat, fgetxattr, fchmod, futimens ...). Handles are the backend's own
// small numbers (>= 0); the router maps them to descriptors.
//
// Paths never hold "." or ".." or empty components: the router (vfs.h) resolves them
// against the path a handle was opened by. The device and mount id a backend puts in a
// statx record are replaced by the drive's own (vfs.h), so a backend may leave them 0.
// Seek of a directory handle to 0 (SEEK_SET) starts its listing again.
//
// Results and errors are those of the Linux call of the same name: -1 (or a negative
// count) with errno set. A backend maps its protocol's errors to errno values the
// platform already turns into its codes; a connection that broke gives EIO or
// ENOTCONN, a server that cannot be reached EHOSTUNREACH.
//
// A backend serialises its own calls: walks read directories on several threads.
class FsBackend {
 public:
  static constexpr int AtRoot = -100;
  virtual ~FsBackend() = default;

  // O_RDONLY / O_WRONLY / O_RDWR with O_CREAT, O_EXCL, O_TRUNC, O_DIRECTORY,
  // O_NOFOLLOW; O_CLOEXEC, O_NONBLOCK and the like are ignored.
  virtual int OpenAt(int dir, const char* path, int flags, mode_t mode) = 0;
  virtual int Close(int handle) = 0;
  virtual ssize_t Read(int handle, void* buffer, size_t length) = 0;
  virtual ssize_t Write(int handle, const void* buffer, size_t length) = 0;
  virtual off_t Seek(int handle, off_t offset, int whence) = 0;  // SEEK_SET/CUR/END
  virtual int Truncate(int handle, off_t length) = 0;
  // statx as the kernel fills it: stx_mask says which fields hold. stx_dev_major/minor
  // are the backend's own device (never one of a local file system), stx_mnt_id (with
  // STATX_MNT_ID) one id for the whole drive. A directory read by GetDents answers the
  // statx of its entries from what the listing brought, without asking the server.
  virtual int Statx(int dir, const char* path, int flags, unsigned mask, struct statx* out) = 0;
  // linux_dirent64 records of a directory handle, as getdents64 gives them; 0 at the
  // end. One listing of the directory serves every record of it.
  virtual ssize_t GetDents(int handle, void* buffer, size_t length) = 0;
  virtual int UnlinkAt(int dir, const char* path, int flags) = 0;  // AT_REMOVEDIR
  virtual int MkdirAt(int dir, const char* path, mode_t mode) = 0;
  // RENAME_NOREPLACE in flags: EEXIST when the new name exists. Without it an existing
  // file of the new name is replaced.
  virtual int RenameAt(int oldDir, const char* oldPath, int newDir, const char* newPath,
                       unsigned flags) = 0;
  // Permission bits (the read-only rule: no write bit for the owner is read-only).
  virtual int ChmodAt(int dir, const char* path, mode_t mode, int flags) = 0;
  // times[0] access, times[1] write; UTIME_OMIT / UTIME_NOW as the kernel takes them.
  virtual int UtimensAt(int dir, const char* path, const struct timespec times[2],
                        int flags) = 0;
  // Extended attributes under their Linux names ("user.NAME"). ENOTSUP where the file
  // system keeps none.
  virtual ssize_t GetXattr(int dir, const char* path, const char* name, void* value,
                           size_t size, int flags) = 0;
  virtual ssize_t ListXattr(int dir, const char* path, char* list, size_t size,
                            int flags) = 0;
  virtual int SetXattr(int dir, const char* path, const char* name, const void* value,
                       size_t size, int xattrFlags, int flags) = 0;
  virtual int RemoveXattr(int dir, const char* path, const char* name, int flags) = 0;
  // The flag byte the file system keeps with the EA of that attribute name (0x80: the
  // file needs it); 0 where it keeps none, as Linux does.
  virtual int XattrFlags(int /*dir*/, const char* /*path*/, const char* /*name*/, int /*flags*/) {
    return 0;
  }
  virtual int StatVfs(struct statvfs* out) = 0;
  // What the user is to be told once about the attachment (lines split by "|"; empty:
  // nothing), such as a share whose EAs cannot be read.
  virtual std::string AttachNotice() const { return {}; }
  // Links are not kept by remote file systems: the defaults refuse.
  virtual int SymlinkAt(const char* /*target*/, int /*dir*/, const char* /*path*/) {
    errno = EPERM;
    return -1;
  }
  virtual ssize_t ReadlinkAt(int /*dir*/, const char* /*path*/, char* /*buffer*/,
                             size_t /*size*/) {
    errno = EINVAL;
    return -1;
  }
};

// A file-system driver of DosFSAttach: connects to the resource its attach data names
// and gives the backend that serves it and the resource's name as shown. Its errors
// are the platform's codes (fsattach.h).
using FsDriverOpen = ApiRet (*)(std::string_view name, const Secret* password,
                                std::unique_ptr<FsBackend>& backend, std::string& remoteName);
// A backend's open handles, numbered from 0 as the router wants them: a number freed
// is given again. Handle is the backend's own record of an open file or directory, with
// a `directory` flag.
template <typename Handle>
class HandleTable {
 public:
  int Add(std::unique_ptr<Handle> h) {
    for (std::size_t i = 0; i < handles_.size(); ++i)
      if (!handles_[i]) {
        handles_[i] = std::move(h);
        return int(i);
      }
    handles_.push_back(std::move(h));
    return int(handles_.size() - 1);
  }
  // The handle of that number; null for none.
  Handle* Get(int handle) const {
    if (handle < 0 || std::size_t(handle) >= handles_.size()) return nullptr;
    return handles_[std::size_t(handle)].get();
  }
  // The handle of an open file; null with errno EBADF for none, EISDIR for a directory.
  Handle* File(int handle) const {
    Handle* h = Get(handle);
    if (!h) {
      errno = EBADF;
      return nullptr;
    }
    if (h->directory) {
      errno = EISDIR;
      return nullptr;
    }
    return h;
  }
  std::unique_ptr<Handle>& operator[](std::size_t i) { return handles_[i]; }
  auto begin() { return handles_.begin(); }
  auto end() { return handles_.end(); }
  auto begin() const { return handles_.begin(); }
  auto end() const { return handles_.end(); }
  void clear() { handles_.clear(); }

 private:
  std::vector<std::unique_ptr<Handle>> handles_;
};

// Adds a driver to the table of DosFSAttach (the platform's own drivers are in it from
// the start; tests bring one of theirs).
void AddFsDriver(std::string_view name, FsDriverOpen open);

}  // namespace vfs
