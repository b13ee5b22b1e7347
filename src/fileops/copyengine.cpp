// The copy engine.
#include "fileops/copyengine.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <new>
#include <string>

#include "core/errors.h"
#include "core/input.h"
#include "fileops/copy.h"
#include "fileops/entryops.h"
#include "fileops/transfer.h"
#include "platform/files/eas.h"
#include "platform/files/files.h"
#include "platform/files/copies.h"
#include "platform/files/walk.h"
#include "tui/buttons.h"
#include "tui/progress.h"
#include "tui/screen.h"
#include "tui/window.h"

EaLosses eaLosses;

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

std::string_view NameOfPath(std::string_view path) {
  std::size_t cut = path.find_last_of("\\:");
  return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

// The data move in steps: each a kernel copy (or a run of blocks through the buffer)
// between two looks at the cancel test and two updates of the figure. A step that is
// quick grows, one that is slow shrinks, down to one block: so the look comes at least
// once a block or once every few milliseconds, and on a fast disk the calls under it
// are large. A step of more than a block ends where the data reach a multiple of
// StepAlign -- a multiple of every memory page size -- so that no kernel copy ends
// inside a page.
class CopySteps {
 public:
  u32 Next(u64 position) const {
    if (want_ <= CopyBlockSize) return CopyBlockSize;
    return u32((position + want_) / StepAlign * StepAlign - position);
  }
  void Took(std::chrono::steady_clock::duration took) {
    if (took > Quick)
      want_ = want_ / 2 < 2 * StepAlign ? CopyBlockSize : want_ / 2;
    else if (took < Quick / 2 && want_ < Largest)
      want_ = want_ <= CopyBlockSize ? 2 * StepAlign : want_ * 2;
  }

 private:
  static constexpr u32 StepAlign = 65536;
  static constexpr u32 Largest = 16 * StepAlign;
  static constexpr std::chrono::milliseconds Quick{4};
  u32 want_ = 4 * StepAlign;
};

// What a copy reads: a program path, or an entry of an open directory (the tree copy),
// and what messages call it.
struct CopySource {
  std::string_view path;
  const WalkDir* dir = nullptr;
  const WalkEntry* entry = nullptr;
  std::string Text() const { return dir ? WalkEntryPath(*dir, *entry) : std::string(path); }
  std::string_view Name() const {
    return dir ? std::string_view(entry->name) : NameOfPath(path);
  }
};

// Where a copy is written: a program path, or a name in an open directory.
struct CopyTarget {
  std::string_view path;
  const WalkDir* dir = nullptr;
  std::string_view name;
  std::string Text() const { return dir ? JoinPath(dir->Path(), name) : std::string(path); }
};

// The one place where the target of a copy comes into being: a new file that takes
// the name's place only in CommitTarget, and goes again when it is closed before. What
// it makes is not always the name: a copy that replaces a file is written beside it,
// so whatever removes an unfinished copy removes what the handle made, never the name,
// which still holds the old file.
ApiRet CreateTarget(const CopyTarget& target, u16 permissions, HFILE& out, bool& replaces) {
  if (target.dir) return WalkCreateCopy(*target.dir, target.name, permissions, out, replaces);
  return DosCreateCopy(target.path, permissions, out, replaces);
}

ApiRet CommitTarget(HFILE out) { return DosCommitCopy(out); }

void ShowCopyOf(Window* window, std::string_view name) {
  const u8 attr = window->attr;
  WinClearRect(window, 4, 1, 4, u16(window->width - 2), attr);
  WinTextCentred(window, ShortenText(name, u16(window->width - 2)), 4, attr);
  WinText(window, "Bytes written:", 6, 2, attr);
}

// Opens the source: its error shown, with the source's own words for what is no file.
ApiRet OpenSource(const CopySource& source, HFILE& in, FILESTATUS& status) {
  ApiRet rc = source.dir ? WalkOpenSource(*source.dir, *source.entry, in, status)
                         : DosOpenSource(source.path, in, status);
  // Only regular files are read; a pipe or a device would hang or never end.
  if (rc == ERROR_OPEN_FAILED)
    ErrorBox(rc, source.Text() + "||is no regular file (a device, pipe or socket)");
  else if (rc != NO_ERROR)
    ErrorBox(rc, source.Text());
  return rc;
}

// Copies the open source onto a new target: EAs, data, dates and permissions, and
// puts the target in place when all of it is there. Reports every failure itself.
int CopyOpened(HFILE in, const FILESTATUS& status, const CopySource& source,
               const CopyTarget& target) {
  std::unique_ptr<u8[]> data(new (std::nothrow) u8[CopyBlockSize]);
  if (!data) OutOfMemory("FI001");

  HFILE out = 0;
  bool replaces = false;
  if (ApiRet rc = CreateTarget(target, status.permissions, out, replaces)) {
    ErrorBox(rc, target.Text());
    return rc;
  }
  // What it made is marked unfinished: a signal that ends the program now removes it.
  // A printer is given the data alone and makes no file.
  const bool printer = !target.dir && IsPrinterDevice(target.path);
  int result = 0;
  if (!printer) {
    // The EAs first: a file that a copy without all of them would replace is kept.
    std::vector<std::string> notKept;
    bool keepsNone = false;
    if (ApiRet rc = DosCopyEas(in, out, notKept, keepsNone)) {
      ErrorBox(rc, target.Text());
      result = rc;
    } else if (!notKept.empty()) {
      NoteEaLosses(target.Text(), notKept, keepsNone, !replaces);
      if (replaces) {
        DosClose(out);         // removes the new file; the old one stays as it was
        DosClearUnfinished();  // only now, so that a signal before still removes it
        return 0;
      }
    }
  }
  // A file of more than one block gets its room in one piece first, which makes the
  // writing faster; where that fails, the blocks still say how far the disk goes. A
  // file with holes gets none, so that its copy keeps them.
  if (result == 0 && !printer && status.cbFile > CopyBlockSize &&
      status.cbFileAlloc >= status.cbFile)
    DosReserveSpace(out, status.cbFile);

  Window* window = CopyProgress(ProgressOpen);
  u64 total = 0;
  CopySteps steps;
  while (result == 0) {
    if (CancelRequested()) {
      result = CancelCode;
      break;
    }
    CopiedBlock block;
    const auto start = std::chrono::steady_clock::now();
    ApiRet rc = DosCopyBlock(in, out, {data.get(), CopyBlockSize}, steps.Next(total), block);
    steps.Took(std::chrono::steady_clock::now() - start);
    if (rc != NO_ERROR && !block.writeFailed) {
      ErrorBox(rc, source.Text());
      result = rc;
      break;
    }
    total += block.bytesWritten;
    if (rc == ERROR_DISK_FULL || (rc == NO_ERROR && block.bytesWritten < block.bytesRead)) {
      ErrorBox(ERROR_DISK_FULL, "");
      result = ERROR_DISK_FULL;
    } else if (rc != NO_ERROR) {
      ErrorBox(rc, target.Text());
      result = rc;
    }
    // Past 999,999,999 bytes the figure is shown in thousands (K) and so on, so it
    // never seems to run backwards.
    WinText(window, ScaledFigure(total, 9, false), 6, 16, window->attr);
    if (block.bytesRead == 0) break;
  }

  // The dates go to the handle, which is the target for certain, with no more writes
  // to come that would change them; the permission bits with them, read-only last of
  // all (the hidden, system and archive bits came with the EAs).
  if (result == 0 && !printer) {
    if (ApiRet rc = DosSetFileInfo(out, status)) {
      ErrorBox(rc, target.Text());
      result = rc;
    }
  }
  if (result == 0) {
    // A complete copy is never taken for unfinished.
    DosClearUnfinished();
    // The close tells the last write's fate (a full disk, a network file system).
    if (ApiRet rc = CommitTarget(out)) {
      ErrorBox(rc, rc == ERROR_DISK_FULL ? std::string() : target.Text());
      result = rc;
    }
  } else {
    // The unfinished file goes first and its mark after it: a signal that comes in
    // between (the terminal closing while the copy unwinds) still removes it.
    const ApiRet rc = DosClose(out);
    DosClearUnfinished();
    if (rc != NO_ERROR && !printer) {
      // The unfinished copy would pass for a good one: it must go, or be named.
      ErrorBox(rc, target.Text() + "||The unfinished copy could not be removed");
    }
  }
  return result;
}

// Opens the source and copies it; the copy progress window shows its name.
int CopyFrom(const CopySource& source, const CopyTarget& target) {
  ShowCopyOf(CopyProgress(ProgressOpen), source.Name());
  HFILE in = 0;
  FILESTATUS status;
  if (ApiRet rc = OpenSource(source, in, status)) return rc;
  int result = CopyOpened(in, status, source, target);
  DosClose(in);
  return result;
}

}  // namespace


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
    std::vector<EaItem> items;
    ParseFeaList(buffer.get(), ListLength(buffer.get()), items);
    std::vector<std::string> names;
    for (const EaItem& item : items) names.push_back(item.name);
    NoteEaLosses(target, names, true);
    return NO_ERROR;
  }
  if (rc != NO_ERROR) ErrorBox(rc, "Set EAs");
  return rc;
}

int CopyFile(std::string_view source, std::string_view target) {
  return CopyFrom(CopySource{source, nullptr, nullptr}, CopyTarget{target, nullptr, {}});
}

int CopyFileAt(const WalkDir& sourceDir, const WalkEntry& source, const WalkDir& targetDir,
               std::string_view targetName) {
  return CopyFrom(CopySource{{}, &sourceDir, &source}, CopyTarget{{}, &targetDir, targetName});
}

void NoteEaLosses(std::string_view target, const std::vector<std::string>& names,
                  bool keepsNone, bool replaced) {
  if (names.empty()) return;
  if (eaLosses.copied + eaLosses.notReplaced == 0) eaLosses.first = target;
  ++(replaced ? eaLosses.copied : eaLosses.notReplaced);
  eaLosses.keepsNone = eaLosses.keepsNone || keepsNone;
  for (const std::string& name : names)
    if (std::find(eaLosses.names.begin(), eaLosses.names.end(), name) == eaLosses.names.end())
      eaLosses.names.push_back(name);
}

void ForgetEaLosses() { eaLosses = EaLosses(); }

void ReportEaLosses() {
  if (eaLosses.copied + eaLosses.notReplaced == 0) return;
  // The names on lines of up to 60 characters, four lines at most.
  constexpr std::size_t LineWidth = 60, Lines = 4;
  std::vector<std::string> lines(1);
  std::size_t shown = 0;
  for (const std::string& name : eaLosses.names) {
    std::string item = ShortenText(name, LineWidth);
    if (!lines.back().empty() && lines.back().size() + 2 + item.size() > LineWidth) {
      if (lines.size() == Lines) break;
      lines.emplace_back();
    }
    if (!lines.back().empty()) lines.back() += ", ";
    lines.back() += item;
    ++shown;
  }
  std::string text = eaLosses.keepsNone
                         ? "The target file system keeps no Extended Attributes:||"
                         : "Extended Attributes the target file system did not keep:||";
  for (const std::string& line : lines) text += line + "|";
  if (shown < eaLosses.names.size())
    text += "and " + std::to_string(eaLosses.names.size() - shown) + " more|";
  auto files = [](u32 n) { return std::to_string(n) + (n == 1 ? " file" : " files"); };
  text += "|";
  if (eaLosses.copied) text += files(eaLosses.copied) + " copied without them|";
  if (eaLosses.notReplaced)
    text += files(eaLosses.notReplaced) + " not replaced, so kept as they were|";
  text += "the first: " + ShortenText(eaLosses.first, LineWidth);
  ForgetEaLosses();
  NoticeBox(text, palette.ErrorAttr);
}
