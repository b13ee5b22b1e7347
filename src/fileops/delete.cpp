// Deleting files and directory subtrees.
#include <algorithm>
#include <string>
#include <vector>

#include "core/errors.h"
#include "fileops/copy.h"
#include "fileops/copyengine.h"
#include "fileops/dialogs.h"
#include "fileops/entryops.h"
#include "fileops/transfer.h"
#include "platform/files/dates.h"
#include "platform/files/find.h"
#include "platform/files/drives.h"
#include "platform/files/walk.h"
#include "tui/buttons.h"
#include "tui/progress.h"
#include "tui/screen.h"
#include "tui/window.h"

namespace {

// The directory the delete progress window shows (kept for the whole run, so that it
// is written again only when it changes).
std::string lastDirectoryShown;
bool directoryShown = false;

// dir: the directory worked in, as the system gives it (without drive and leading
// backslash).
void ShowProgress(std::string_view dir, std::string_view name) {
  Window* window = DeleteProgress(ProgressOpen);
  const u16 width = u16(window->width - 2);
  if (!directoryShown || dir != lastDirectoryShown) {
    WinClearRect(window, 2, 1, 2, width, window->attr);
    WinTextCentred(window, ShortenText(dir, width), 2, window->attr);
    lastDirectoryShown = dir;
    directoryShown = true;
  }
  WinClearRect(window, 4, 1, 4, width, window->attr);
  WinTextCentred(window, ShortenText(name, width), 4, window->attr);
}

// A walk directory's path as the progress window shows it ("C:\A\B" -> "A\B").
std::string_view ShownDirectory(const WalkDir& dir) {
  std::string_view p = dir.Path();
  return p.size() >= 3 ? p.substr(3) : std::string_view();
}

std::string WithoutTrailingBlanks(std::string_view text) {
  std::string t(text);
  return TrimRight(t);
}

// Deletes one file or link of an open directory with the read-only rule; name is the
// text the questions and error boxes show. Nothing here follows a link: the entry's
// own facts decide, and a link's target is never touched.
int DeleteEntryIn(const WalkDir& dir, WalkEntry& entry, std::string_view name) {
  ApiRet rc = WalkDelete(dir, entry);
  if (rc == NO_ERROR) return 0;
  if (!(entry.attrFile & FILE_READONLY) || entry.isLink || entry.isDirectory) {
    ErrorBox(rc, name);
    return rc;
  }
  u16 answer = 'Y';
  if (ConfirmationsOn()) {
    answer = AskQuestion(WithoutTrailingBlanks(name) + "||Attribute is READ ONLY ||DELETE ?",
                         palette.ErrorAttr, 70, 12, BtnYes | BtnRest | BtnNo | BtnCancel, BtnNo,
                         DeleteButtonStyle);
    if (answer == 'R') {
      operationConfirm = false;
      answer = 'Y';
    }
  }
  if (answer != 'Y') return -int(answer);
  rc = WalkSetMode(dir, entry, 0);
  if (rc != NO_ERROR) {
    ErrorBox(rc, "CHANGE ATTRIBUTES");
    return rc;
  }
  rc = WalkDelete(dir, entry);
  if (rc != NO_ERROR) ErrorBox(rc, name);
  return rc;
}

int DeleteFileIn(const WalkDir& dir, WalkEntry& entry) {
  ShowProgress(ShownDirectory(dir), entry.name);
  if (CancelRequested()) return CancelCode;
  return DeleteEntryIn(dir, entry, entry.name);
}

// The result of a delete that kept a directory on another file system (and the
// directories holding it) and removed everything else: the entry stays, as after a
// declined question, and a marked delete goes on with the next entry.
constexpr int KeptOtherFileSystem = -1;

// What a tree delete keeps because it lies on another file system (a mount point,
// bind mounts included): the paths, reported together when the delete ends.
struct DeleteWalk {
  std::vector<std::string> kept;
};

void ReportKept(const std::vector<std::string>& kept) {
  if (kept.empty()) return;
  // At most a screen's worth of names; the box shortens what still does not fit.
  constexpr std::size_t Shown = 8;
  std::string text;
  for (std::size_t i = 0; i < kept.size() && i < Shown; ++i) {
    if (i) text += '|';
    text += kept[i];
  }
  if (kept.size() > Shown) text += "|and " + std::to_string(kept.size() - Shown) + " more";
  text += kept.size() == 1 ? "||is on another file system and is kept"
                           : "||are on other file systems and are kept";
  ErrorBox(ERROR_NOT_SAME_DEVICE, text);
}

int KeepOtherFileSystem(std::string_view path) {
  ReportKept({std::string(path)});
  return KeptOtherFileSystem;
}

// The entries of a directory are taken this many at a time: the listing goes on
// after each batch is deleted, so a huge directory needs no list of all its names.
constexpr std::size_t DeleteBatch = 4096;

// Deletes everything in the subdirectory entry of parent, depth first, and then the
// subdirectory itself. A directory on another mount is kept and noted in the walk
// (its directory and every parent stay, the entries beside it go on being deleted);
// a link is removed, never followed; a declined or failed entry keeps its directory
// and every parent, and the result travels up.
int DeleteSubtree(DeleteWalk& walk, const WalkDir& parent, const WalkEntry& entry) {
  WalkDir dir;
  if (ApiRet rc = WalkOpenDir(parent, entry, dir)) {
    if (rc == ERROR_NOT_SAME_DEVICE) {
      walk.kept.push_back(WalkEntryPath(parent, entry));
      return 0;
    }
    ErrorBox(rc, WalkEntryPath(parent, entry));
    return rc;
  }
  const std::size_t keptBefore = walk.kept.size();
  std::vector<WalkEntry> batch;
  batch.reserve(64);
  // A file system that does not keep its listing steady while entries go may leave
  // some out: the directory is then listed again, as long as each pass deletes
  // something.
  for (int pass = 0;; ++pass) {
    bool deletedAny = false;
    ApiRet listing = NO_ERROR;
    while (listing == NO_ERROR) {
      batch.clear();
      WalkEntry e;
      while (batch.size() < DeleteBatch && (listing = WalkRead(dir, e)) == NO_ERROR)
        batch.push_back(std::move(e));
      // In name order, as the directory search gives them: what a declined file
      // keeps does not depend on how the file system orders its entries.
      std::sort(batch.begin(), batch.end(), [](const WalkEntry& a, const WalkEntry& b) {
        return std::lexicographical_compare(
            a.name.begin(), a.name.end(), b.name.begin(), b.name.end(),
            [](char x, char y) { return u8(UpperChar(x)) < u8(UpperChar(y)); });
      });
      for (WalkEntry& item : batch) {
        if (item.isDirectory && item.otherMount) {
          walk.kept.push_back(WalkEntryPath(dir, item));
          continue;
        }
        int result = item.isDirectory ? DeleteSubtree(walk, dir, item) : DeleteFileIn(dir, item);
        if (result != 0) return result;
        deletedAny = true;
      }
    }
    if (listing != ERROR_NO_MORE_FILES) {
      // The listing broke off: what it did not show is still there.
      ErrorBox(listing, dir.Path());
      return listing;
    }
    // A directory that holds a kept one stays; its parents see that in the walk.
    if (walk.kept.size() > keptBefore) return 0;
    ApiRet rc = WalkRemoveDir(parent, entry);
    if (rc == ERROR_DIR_NOT_EMPTY && deletedAny && pass < 8 && WalkRewind(dir) == NO_ERROR)
      continue;
    if (rc != NO_ERROR) ErrorBox(rc, WalkEntryPath(parent, entry));
    return rc;
  }
}

}  // namespace

bool FindEntry(std::string_view name, FILEFINDBUF& buf) {
  HDIR hdir = HDIR_CREATE;
  if (DosFindFirst(name, hdir, 0x17, buf) != NO_ERROR) return false;
  DosFindClose(hdir);
  return true;
}

int DeleteFile(std::string_view name) {
  std::string current;
  DosQCurDir(0, current);
  ShowProgress(current, name);
  if (CancelRequested()) return CancelCode;
  WalkDir dir;
  WalkEntry entry;
  if (ApiRet rc = WalkOpenEntry(name, dir, entry)) {
    ErrorBox(rc, name);
    return rc;
  }
  return DeleteEntryIn(dir, entry, name);
}

int DeleteTree(std::string_view name) {
  WalkDir parent;
  WalkEntry top;
  if (ApiRet rc = WalkOpenEntry(name, parent, top)) {
    ErrorBox(rc, name);
    return rc;
  }
  // A linked directory: the link goes, what it points to stays.
  if (top.isLink) return DeleteFile(name);
  if (!top.isDirectory) {
    ErrorBox(ERROR_PATH_NOT_FOUND, name);
    return ERROR_PATH_NOT_FOUND;
  }
  // A directory on another mount than the one it lies in (a mount point, a bind
  // mount) is kept with everything in it: the delete stays on one file system, at the
  // top of the walk as below it.
  if (top.otherMount) return KeepOtherFileSystem(name);
  DeleteWalk walk;
  int result = DeleteSubtree(walk, parent, top);
  ReportKept(walk.kept);
  return result == 0 && !walk.kept.empty() ? KeptOtherFileSystem : result;
}
