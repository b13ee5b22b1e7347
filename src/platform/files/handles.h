// Owners of the platform's file and directory-search handles: the handle is closed
// when its owner goes out of scope, on every return path.
#pragma once
#include "platform/files/find.h"
#include "platform/files/files.h"

// An open file from DosOpen or DosOpen2. Close reports the result of the close, which
// can carry the real write error of a file on a network file system.
class FileHandle {
 public:
  FileHandle() = default;
  explicit FileHandle(HFILE file) : file_(file), open_(true) {}
  ~FileHandle() { Close(); }
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  // For the open call to fill in; the handle counts as open afterwards only through
  // Adopt.
  HFILE& Slot() { return file_; }
  void Adopt() { open_ = true; }
  bool IsOpen() const { return open_; }
  HFILE get() const { return file_; }
  ApiRet Close() {
    if (!open_) return NO_ERROR;
    open_ = false;
    return DosClose(file_);
  }

 private:
  HFILE file_ = 0;
  bool open_ = false;
};

// A directory search from DosFindFirst or DosFindFirst2.
class FindHandle {
 public:
  FindHandle() = default;
  ~FindHandle() { Close(); }
  FindHandle(const FindHandle&) = delete;
  FindHandle& operator=(const FindHandle&) = delete;
  // For DosFindFirst to fill in; Adopt after it succeeded.
  HDIR& Slot() { return dir_; }
  void Adopt() { open_ = true; }
  HDIR get() const { return dir_; }
  void Close() {
    if (open_) DosFindClose(dir_);
    open_ = false;
    dir_ = HDIR_CREATE;
  }

 private:
  HDIR dir_ = HDIR_CREATE;
  bool open_ = false;
};
