#include "tree/outputfile.h"

#include <algorithm>
#include "platform/files/files.h"
#include "platform/files/copies.h"

namespace {

constexpr u16 NewFilePermissions = 0666;  // less what the user's file creation mask takes
constexpr std::size_t WritePiece = 1 << 20;

}  // namespace

OutputFile::~OutputFile() { Abandon(); }

void OutputFile::Abandon() {
  if (!open_) return;
  open_ = false;
  DosClose(file_);       // a handle that was not committed removes what it made
  DosClearUnfinished();  // only now, so that a signal before still removes it
}

ApiRet OutputFile::Create(std::string_view name) {
  Abandon();
  bool direct = false;
  if (ApiRet rc = DosCreateOutput(name, NewFilePermissions, file_, direct)) return rc;
  open_ = true;  // a new file is marked unfinished as it was made; a device is not
  return NO_ERROR;
}

ApiRet OutputFile::Write(std::string_view bytes) {
  if (!open_) return ERROR_INVALID_HANDLE;
  while (!bytes.empty()) {
    const u32 piece = u32(std::min(bytes.size(), WritePiece));
    u32 written = 0;
    if (ApiRet rc = DosWrite(file_, bytes.data(), piece, written)) return rc;
    if (written < piece) return ERROR_DISK_FULL;
    bytes.remove_prefix(written);
  }
  return NO_ERROR;
}

ApiRet OutputFile::Commit() {
  if (!open_) return ERROR_INVALID_HANDLE;
  open_ = false;
  ApiRet rc = DosCommitCopy(file_);
  DosClearUnfinished();
  return rc;
}
