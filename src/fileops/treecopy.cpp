// The copy of a directory tree.
//
// The source tree is read completely before anything is created, so a target that
// lies inside the source -- reached through another drive letter or a linked
// directory, which no comparison of names can see -- is never walked into: the copy
// takes what the source held when it started and ends. Symbolic links are made again
// as links (never followed), and a directory on another file system is made empty,
// as the tree scan and the tree delete stay on one file system too.
#include <string>
#include <vector>

#include "core/errors.h"
#include "core/input.h"
#include "fileops/copy.h"
#include "fileops/copyengine.h"
#include "fileops/entryops.h"
#include "fileops/copyengine.h"
#include "fileops/dialogs.h"
#include "fileops/transfer.h"
#include "platform/files.h"
#include "tui/buttons.h"
#include "tui/progress.h"
#include "tui/screen.h"
#include "tui/window.h"

namespace {

// One entry of the source tree as it was read.
struct TreeItem {
  std::string name;
  bool directory = false;
  bool link = false;
  bool otherFileSystem = false;  // a directory on another device: made empty
  bool unreadable = false;       // a directory that could not be listed: left out
  std::vector<TreeItem> children;
};

// Reads the entries of dir (and, below it, of every subdirectory on the same device)
// in the order the directory search gives them. The code of a failure to list dir
// itself is returned; a subdirectory that cannot be listed is reported by its own
// path with "Continue ?": Yes leaves that subtree out of the copy, anything else gives
// CancelCode, before anything has been created.
int ReadTree(const std::string& dir, u64 device, std::vector<TreeItem>& items) {
  items.clear();
  FILEFINDBUF buf;
  HDIR hdir = HDIR_CREATE;
  ApiRet rc = DosFindFirst2(JoinPath(dir, "*"), hdir, 0x17, buf, FIL_STANDARD);
  if (rc == ERROR_NO_MORE_FILES) return NO_ERROR;
  if (rc != NO_ERROR) return rc;
  while (rc == NO_ERROR) {
    if (buf.achName != "." && buf.achName != "..") {
      TreeItem item;
      item.name = buf.achName;
      item.link = buf.isLink;
      item.directory = !buf.isLink && (buf.attrFile & FILE_DIRECTORY);
      item.otherFileSystem = item.directory && buf.device != device;
      items.push_back(std::move(item));
    }
    rc = DosFindNext(hdir, buf);
  }
  DosFindClose(hdir);
  for (TreeItem& item : items) {
    if (!item.directory || item.otherFileSystem) continue;
    std::string sub = JoinPath(dir, item.name);
    int result = ReadTree(sub, device, item.children);
    if (result == CancelCode) return CancelCode;
    if (result != NO_ERROR) {
      ErrorBox(ApiRet(result), sub);
      if (AskContinue() != 1) return CancelCode;
      item.unreadable = true;
      item.children.clear();
    }
  }
  return NO_ERROR;
}

std::string Upper(std::string text) { return ToUpperText(text); }

struct TreeCopyRun {
  std::string base;  // the listed directory with a closing "\"
  std::string root;  // the target root
};

// The refusal rule: the target directory must not lie in the source directory, by
// its name (ignoring case) or by where the names lead on the disk.
bool TargetInsideSource(const std::string& source, const std::string& targetDir) {
  std::string s = Upper(source);
  if (s.empty() || s.back() != '\\') s += '\\';
  std::string t = Upper(targetDir);
  if (t.empty() || t.back() != '\\') t += '\\';
  if (t.find(s) != std::string::npos) return true;
  std::string from, to;
  if (LinuxPathOf(source, from) != NO_ERROR) return false;
  // The target need not exist yet: compare its longest existing ancestor.
  std::string probe = targetDir;
  while (LinuxPathOf(probe, to) != NO_ERROR) {
    probe = ParentPath(probe);
    if (probe.empty()) return false;
  }
  if (from.back() != '/') from += '/';
  if (to.back() != '/') to += '/';
  return to.compare(0, from.size(), from) == 0;
}

void ShowSourceDirectory(std::string_view dir) {
  Window* window = CopyProgress(ProgressOpen);
  WinClearRect(window, 2, 1, 2, u16(window->width - 2), window->attr);
  WinTextCentred(window, ShortenText(dir, u16(window->width - 2)), 2, window->attr);
}

// Makes the link at target again with the same (unresolved) destination.
int CopyLink(const std::string& source, const std::string& target) {
  std::string destination;
  ApiRet rc = QueryLinkTarget(source, destination);
  if (rc != NO_ERROR) {
    ErrorBox(rc, source);
    return rc;
  }
  // Only an object of exactly that name is in the way; one that differs in letter
  // case stays beside the link. A file or another link gives way to the link by the
  // rule every replacement keeps (a directory and a read-only file stay), and nothing
  // of it -- or of what it points to -- changes before the link takes its place.
  if (ExactPathExists(target)) {
    if (ApiRet refused = ReplaceRefusal(target)) {
      ErrorBox(refused, target);
      return refused;
    }
  }
  rc = CreateLink(destination, target, true);
  if (rc != NO_ERROR) ErrorBox(rc, target);
  return rc;
}

int CopyTreeLevel(const TreeCopyRun& run, const std::string& source,
                  const std::vector<TreeItem>& items) {
  std::string targetDir = run.root;
  if (targetDir.back() != '\\') targetDir += '\\';
  targetDir += source.substr(run.base.size());

  if (TargetInsideSource(source, targetDir)) {
    TellUser("Cannot Perform Tree Copy !||Target Directory Belonging To The Source Directory",
             palette.ErrorAttr);
    return 1;
  }
  if (ApiRet rc = CreatePathShown(source, targetDir, false)) return rc;
  ShowSourceDirectory(source);

  int result = 0;
  for (const TreeItem& item : items) {
    if (result != 0) break;
    std::string from = JoinPath(source, item.name);
    std::string to = JoinPath(run.root, from.substr(run.base.size()));
    if (item.directory) {
      if (item.unreadable) continue;
      if (item.otherFileSystem)
        result = CreatePathShown("", to, false);
      else
        result = CopyTreeLevel(run, from, item.children);
      continue;
    }
    if (ConfirmationsOn()) {
      u16 answer = OverwritePrompt(from, to, true);
      if (answer == AnswerCancel) return CancelCode;
      if (answer == AnswerRest) operationConfirm = false;
      if (answer == AnswerNo) continue;
    }
    result = item.link ? CopyLink(from, to) : CopyFile(from, to);
    if (result == CancelCode) return CancelCode;
    if (result > 0 && AskContinue() == 1) result = 0;
    if (EscPending()) return CancelCode;
  }
  return result;
}

}  // namespace

int TreeCopy(std::string_view listedDirectory, std::string_view directoryName,
             std::string_view target) {
  TreeCopyRun run;
  std::string source;
  if (IsFullPath(directoryName)) {
    // A file-find result names its own directory.
    run.base = DirectoryPart(directoryName);
    source = std::string(directoryName);
  } else {
    run.base = JoinPath(listedDirectory, "");
    source = JoinPath(listedDirectory, directoryName);
  }
  if (!run.base.empty() && run.base.back() != '\\' && run.base.back() != ':') run.base += '\\';
  std::string t(target);
  while (t.size() > 1 && t.back() == '\\' && t[t.size() - 2] != ':') t.pop_back();
  if (IsFullPath(t)) {
    // "\DIR" is on the drive of the source: say so, for the refusal rule.
    if (t[0] == '\\' && (t.size() < 2 || t[1] != '\\') && source.size() >= 2 && source[1] == ':')
      t = source.substr(0, 2) + t;
    run.root = t;
  } else {
    run.root = JoinPath(listedDirectory, t);
  }

  FILEFINDBUF self;
  HDIR hdir = HDIR_CREATE;
  ApiRet rc = DosFindFirst(source, hdir, 0x17, self);
  if (rc != NO_ERROR) {
    ErrorBox(rc, source);
    return rc;
  }
  DosFindClose(hdir);
  if (self.isLink) {
    // A linked directory is copied as the link it is.
    std::string to = JoinPath(run.root, source.substr(run.base.size()));
    if (ApiRet made = CreatePathShown("", run.root, false)) return made;
    return CopyLink(source, to);
  }

  u64 device = 0;
  QueryDevice(source, device);
  std::vector<TreeItem> items;
  if (int read = ReadTree(source, device, items); read != NO_ERROR) {
    if (read != CancelCode) ErrorBox(ApiRet(read), source);
    return read;
  }
  return CopyTreeLevel(run, source, items);
}
