// The files of one directory, opened by name one after another to be read.
#pragma once
#include <memory>
#include <string_view>
#include "platform/base/types.h"
#include "platform/files/files.h"

// ---- Files of one directory, read one after another ---------------------------------
// A directory whose files are opened by name, one after another, to be read (the text
// search over the marked files of a list): the directory is resolved and opened once,
// and each file is opened by its name in it, with no path resolved per file.
//
// Only regular files are opened at all: the kind of a name is known before its open,
// from one listing of the whole directory where many of its files are to be opened (the
// listing names each entry's kind, at no call per entry), else from a status query of
// the name. What the open gave is checked again on its descriptor, so a name replaced
// in between is never read unless it is a regular file.
class DirectoryFiles {
 public:
  DirectoryFiles();
  ~DirectoryFiles();
  DirectoryFiles(const DirectoryFiles&) = delete;
  DirectoryFiles& operator=(const DirectoryFiles&) = delete;

  // Opens the directory of a program path ("" the current directory, "C:" that of a
  // drive; links followed, components found ignoring case as a look-up finds them); 3
  // when it is no directory. expected: how many of its files are about to be opened;
  // where that is many against the size of the directory, the first open lists it.
  ApiRet Open(std::string_view path, u32 expected);
  bool IsOpen() const { return fd_ >= 0; }
  void Close();
  // Opens the file of a code-page name in the directory for reading, as DosOpen opens
  // an existing file for reading (read access, deny-none sharing, a link followed). A
  // FIFO, socket or device fails with ERROR_OPEN_FAILED (110) and a directory with 5,
  // neither opened; a name not there exactly gives 2 (no other letter case is looked
  // for). size is the file's size from the status of the descriptor opened.
  ApiRet OpenRead(std::string_view name, HFILE& file, u64& size);
  // Drops the kinds listed, so that the next open lists the directory anew: after a
  // pause (such as a viewing) in which names may have been replaced.
  void Forget();

 private:
  struct Listing;
  int fd_ = -1;
  bool useListing_ = false;  // many files are to be opened: list the directory
  std::unique_ptr<Listing> listing_;
};
