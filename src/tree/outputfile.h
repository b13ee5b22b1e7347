// A file the tree subsystem writes whole: a saved tree, a print file. It is made beside
// what its name holds (or under the name when there is nothing) and takes the name's
// place only once every byte is written and the file is closed, so a write that fails,
// a full disk or the end of the program halfway leaves the old file exactly as it was
// and no shorter file under the name. While it is being written it is marked
// unfinished: a signal that ends the program removes it. A character device or a FIFO
// of that name (a printer port, a pipe to another program) is written into as it
// stands and never replaced; a directory, a block device or a socket is refused.
#pragma once
#include <string>
#include <string_view>
#include "platform/files/files.h"

class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile();  // not committed: the new file goes, the name keeps what it held
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // ERROR_ACCESS_DENIED for a read-only file or a directory of that name,
  // ERROR_OPEN_FAILED for a block device or a socket, ERROR_NOT_READY for a FIFO that
  // no program reads.
  ApiRet Create(std::string_view name);
  // Writes all of bytes (ERROR_DISK_FULL when the disk takes only part of them).
  ApiRet Write(std::string_view bytes);
  // Closes the file and puts it in the name's place; after a failure the name holds
  // what it held before.
  ApiRet Commit();

 private:
  void Abandon();
  HFILE file_ = 0;
  bool open_ = false;
};
