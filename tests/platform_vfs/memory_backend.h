// A file system in memory behind the backend interface, for the tests of the router
// and of the platform's services on an attached drive: directories, files with their
// data, permission bits, times and extended attributes, handles, getdents records,
// a switch that makes every call fail as a dropped connection does, and counters.
#pragma once
#include <cerrno>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>
#include "platform/files/fsbackend.h"

class MemoryBackend : public vfs::FsBackend {
 public:
  struct Counters {
    std::atomic<int> calls{0};           // every call
    std::atomic<int> directoryReads{0};  // listings taken of a directory (one per listing)
    std::atomic<int> opens{0};
    std::atomic<int> statx{0};
  };

  MemoryBackend();
  ~MemoryBackend() override;

  // ---- What a test sets up and looks at (paths relative to the root, "/"-separated) --
  void AddDirectory(const std::string& path);
  void AddFile(const std::string& path, const std::string& data, mode_t mode = 0644);
  void SetAttribute(const std::string& path, const std::string& name, const std::string& value);
  // The flag byte the drive reports with an EA (0x80: needed), as an SMB server can.
  void SetAttributeFlags(const std::string& path, const std::string& name, int flags);
  std::optional<std::string> FileData(const std::string& path) const;
  std::optional<std::string> Attribute(const std::string& path, const std::string& name) const;
  bool Exists(const std::string& path) const;
  // The names of a directory, sorted.
  std::vector<std::string> Names(const std::string& path) const;
  int OpenHandles() const;

  // Every call fails (with ENOTCONN, or err) while set, as on a connection that broke.
  void SetDropped(bool dropped, int err = ENOTCONN) {
    dropErrno_ = err;
    dropped_ = dropped;
  }
  // Status records give 0 allocated blocks, as servers that report no allocation do
  // (a file then looks like one with holes).
  void SetNoAllocation(bool none) { noAllocation_ = none; }
  Counters& counters() { return counters_; }
  // Set by the destructor (a test keeps the flag alive beyond the backend).
  void WatchDestruction(std::shared_ptr<std::atomic<bool>> gone) { gone_ = std::move(gone); }

  // ---- The interface -------------------------------------------------------------------
  int OpenAt(int dir, const char* path, int flags, mode_t mode) override;
  int Close(int handle) override;
  ssize_t Read(int handle, void* buffer, size_t length) override;
  ssize_t Write(int handle, const void* buffer, size_t length) override;
  off_t Seek(int handle, off_t offset, int whence) override;
  int Truncate(int handle, off_t length) override;
  int Statx(int dir, const char* path, int flags, unsigned mask, struct statx* out) override;
  ssize_t GetDents(int handle, void* buffer, size_t length) override;
  int UnlinkAt(int dir, const char* path, int flags) override;
  int MkdirAt(int dir, const char* path, mode_t mode) override;
  int RenameAt(int oldDir, const char* oldPath, int newDir, const char* newPath,
               unsigned flags) override;
  int ChmodAt(int dir, const char* path, mode_t mode, int flags) override;
  int UtimensAt(int dir, const char* path, const struct timespec times[2], int flags) override;
  ssize_t GetXattr(int dir, const char* path, const char* name, void* value, size_t size,
                   int flags) override;
  ssize_t ListXattr(int dir, const char* path, char* list, size_t size, int flags) override;
  int XattrFlags(int dir, const char* path, const char* name, int flags) override;
  int SetXattr(int dir, const char* path, const char* name, const void* value, size_t size,
               int xattrFlags, int flags) override;
  int RemoveXattr(int dir, const char* path, const char* name, int flags) override;
  int StatVfs(struct statvfs* out) override;

 private:
  struct Node;
  struct Handle {
    std::shared_ptr<Node> node;
    int access = O_RDONLY;
    off_t position = 0;
    bool listed = false;
    std::vector<std::pair<std::string, std::shared_ptr<Node>>> listing;
    std::size_t next = 0;
  };

  bool Enter();  // counts the call; false (ENOTCONN) while dropped
  std::shared_ptr<Node> Start(int dir) const;
  std::shared_ptr<Node> Find(int dir, const std::string& path) const;
  // The directory a path's last name lies in, and that name.
  std::shared_ptr<Node> Parent(int dir, const std::string& path, std::string& leaf) const;
  std::shared_ptr<Node> Object(int dir, const char* path, int flags) const;
  Handle* HandleOf(int handle);

  mutable std::mutex lock_;
  std::shared_ptr<Node> root_;
  std::map<int, Handle> handles_;
  int nextHandle_ = 0;
  u64 nextInode_ = 2;
  std::atomic<bool> dropped_{false};
  std::atomic<int> dropErrno_{ENOTCONN};
  std::atomic<bool> noAllocation_{false};
  Counters counters_;
  std::shared_ptr<std::atomic<bool>> gone_;
};
