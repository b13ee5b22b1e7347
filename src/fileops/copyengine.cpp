// The copy engine.
#include "fileops/copyengine.h"

#include <memory>
#include <new>
#include <string>

#include "core/errors.h"
#include "core/input.h"
#include "fileops/copy.h"
#include "fileops/copyengine.h"
#include "fileops/entryops.h"
#include "fileops/transfer.h"
#include "platform/files.h"
#include "tui/buttons.h"
#include "tui/progress.h"
#include "tui/screen.h"
#include "tui/window.h"

bool lostEasReported = false;

namespace {

void PutListRoom(u8* buffer, u32 room) {
  for (int i = 0; i < 4; ++i) buffer[i] = u8(room >> (8 * i));
}

u32 ListLength(const u8* buffer) {
  return u32(buffer[0]) | u32(buffer[1]) << 8 | u32(buffer[2]) << 16 | u32(buffer[3]) << 24;
}

// Reads all EAs of path into an FEA list. The buffer starts at EaBufferSize bytes and
// grows once when the list is longer, so that no EA of a large list is dropped.
ApiRet ReadEaList(std::string_view path, std::unique_ptr<u8[]>& buffer, std::string_view tag) {
  u32 size = EaBufferSize;
  for (int attempt = 0; attempt < 2; ++attempt) {
    buffer.reset(new (std::nothrow) u8[size]);
    if (!buffer) OutOfMemory(tag);
    PutListRoom(buffer.get(), size - 4);
    EAOP eaop;
    eaop.fpFEAList = buffer.get();
    ApiRet rc = DosQPathInfo(path, eaop);
    if (rc != ERROR_BUFFER_OVERFLOW) return rc;
    size = ListLength(buffer.get()) + 4;
  }
  return ERROR_BUFFER_OVERFLOW;
}

// The target file system keeps no EAs: said once per command, the copy goes on.
void ReportLostEas(std::string_view target) {
  if (lostEasReported) return;
  lostEasReported = true;
  std::string text = "The target file system keeps no Extended Attributes:||";
  text += ShortenText(target, 60);
  text += "||is copied without its EAs, and so is every further file of this copy.";
  NoticeBox(text, palette.ErrorAttr);
}

std::string NameOfPath(std::string_view path) {
  std::size_t cut = path.find_last_of("\\:");
  return std::string(cut == std::string_view::npos ? path : path.substr(cut + 1));
}

}  // namespace

bool CancelRequested() { return EscPending() || MouseCancelClick(ProgressButtons); }

ApiRet QueryEaSize(std::string_view path, u32& size) {
  size = 0;
  FILESTATUS2 status;
  ApiRet rc = DosQPathInfo(path, status);
  if (rc != NO_ERROR) return rc;
  size = status.cbList == 4 ? 0 : status.cbList;
  return NO_ERROR;
}

ApiRet CopyAllEas(std::string_view source, std::string_view target) {
  u32 size = 0;
  QueryEaSize(source, size);
  if (size == 0) return NO_ERROR;
  std::unique_ptr<u8[]> buffer;
  ApiRet rc = ReadEaList(source, buffer, "EA002");
  if (rc != NO_ERROR) {
    ErrorBox(rc, "Get EAs");
    return rc;
  }
  EAOP eaop;
  eaop.fpFEAList = buffer.get();
  rc = DosSetPathInfo(target, eaop, DSPI_WRTTHRU);
  if (rc == ERROR_EAS_NOT_SUPPORTED) {
    ReportLostEas(target);
    return NO_ERROR;
  }
  if (rc != NO_ERROR) ErrorBox(rc, "Set EAs");
  return rc;
}

int CopyFile(std::string_view source, std::string_view target) {
  std::unique_ptr<u8[]> data(new (std::nothrow) u8[CopyBlockSize]);
  if (!data) OutOfMemory("FI001");
  u64 total = 0;

  // The EA list goes to the target with the call that creates it. It is read in one
  // call; a list that holds only its own length means no EAs.
  std::unique_ptr<u8[]> eaBuffer;
  EAOP eaop;
  bool hasEas = false;
  ApiRet eaResult = ReadEaList(source, eaBuffer, "FI002");
  if (eaResult == NO_ERROR && ListLength(eaBuffer.get()) > 4) {
    eaop.fpFEAList = eaBuffer.get();
    hasEas = true;
  } else {
    // An EA list that cannot be read is said; the data are still copied.
    if (eaResult != NO_ERROR && eaResult != ERROR_FILE_NOT_FOUND &&
        eaResult != ERROR_PATH_NOT_FOUND)
      ErrorBox(eaResult, std::string(source) + "||is copied without its Extended Attributes");
    eaBuffer.reset();
  }

  Window* window = CopyProgress(ProgressOpen);
  const u8 attr = window->attr;
  WinClearRect(window, 4, 1, 4, u16(window->width - 2), attr);
  WinTextCentred(window, ShortenText(NameOfPath(source), u16(window->width - 2)), 4, attr);
  WinText(window, "Bytes written:", 6, 2, attr);

  HFILE in = 0;
  u16 action = 0;
  ApiRet rc = DosOpen(source, in, action, 0, 0, OPEN_ACTION_OPEN_IF_EXISTS,
                      OPEN_ACCESS_READONLY | OPEN_SHARE_DENYNONE | OPEN_FLAGS_NOINHERIT);
  if (rc != NO_ERROR) {
    // Only regular files are read; a pipe or a device would hang or never end.
    if (rc == ERROR_OPEN_FAILED)
      ErrorBox(rc, std::string(source) + "||is no regular file (a device, pipe or socket)");
    else
      ErrorBox(rc, source);
    return rc;
  }
  FILESTATUS status;
  DosQFileInfo(in, status);
  const u16 attributes = status.attrFile;

  HFILE out = 0;
  const u16 createFlags = OPEN_ACTION_CREATE_IF_NEW | OPEN_ACTION_REPLACE_IF_EXISTS;
  const u32 createMode = OPEN_ACCESS_READWRITE | OPEN_SHARE_DENYREADWRITE;
  rc = DosOpen2(target, out, action, 0, 0, createFlags, createMode, hasEas ? &eaop : nullptr);
  if (rc == ERROR_EAS_NOT_SUPPORTED && hasEas) {
    hasEas = false;
    rc = DosOpen2(target, out, action, 0, 0, createFlags, createMode, nullptr);
    if (rc == NO_ERROR) ReportLostEas(target);
  }
  if (rc != NO_ERROR) {
    ErrorBox(rc, target);
    DosClose(in);
    return rc;
  }
  DosMarkUnfinished(out);  // a signal that ends the program now removes the target

  // A file of more than one block gets its room in one piece first, which makes the
  // writing faster; where that fails, the blocks still say how far the disk goes.
  if (status.cbFile > CopyBlockSize) DosReserveSpace(out, status.cbFile);

  int result = 0;
  u32 bytesRead = 1, bytesWritten = 1;
  while (result == 0 && bytesWritten == bytesRead) {
    if (CancelRequested()) {
      result = CancelCode;
      break;
    }
    // One block, copied by the kernel where it can; data is the way between two
    // files that it does not copy between.
    CopiedBlock block;
    rc = DosCopyBlock(in, out, data.get(), CopyBlockSize, block);
    bytesRead = block.bytesRead;
    if (rc != NO_ERROR && !block.writeFailed) {
      ErrorBox(rc, source);
      result = rc;
      break;
    }
    if (bytesRead == 0) break;
    bytesWritten = block.bytesWritten;
    total += bytesWritten;
    if (rc == ERROR_DISK_FULL || (rc == NO_ERROR && bytesWritten < bytesRead)) {
      ErrorBox(ERROR_DISK_FULL, "");
      result = ERROR_DISK_FULL;
    } else if (rc != NO_ERROR) {
      ErrorBox(rc, target);
      result = rc;
    }
    WinNumber(window, i64(total), 6, 16, 9, attr);
  }

  // The dates go to the handle, which is the target for certain, with no more writes
  // to come that would change them.
  if (result == 0) DosSetFileInfo(out, status);
  DosClose(out);
  if (result == 0) {
    // Last, so that a read-only source does not hinder the writing of its copy. The
    // target was made with the attribute word 0, which needs no second call.
    if (attributes & ~FILE_DIRECTORY) DosSetFileMode(target, u16(attributes & ~FILE_DIRECTORY));
  } else if (!IsPrinterDevice(target)) {
    // An unfinished copy with the source's name would pass for a good one. A printer
    // made no file: one that merely bears its name is not the copy and stays.
    DosSetFileMode(target, 0);
    DosDelete(target);
  }
  DosClearUnfinished();
  DosClose(in);
  return result;
}

