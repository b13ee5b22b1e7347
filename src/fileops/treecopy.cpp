// The copy of a directory tree.
//
// The copy walks by descriptor: each source directory is opened once relative to its
// parent and listed once, each entry's facts are asked once and carried, and each
// target is made by its name in its open target directory. No path is resolved per
// entry, so the copy costs the same at any depth and works where the full path of an
// entry is longer than the system takes in one path. Symbolic links are made again as
// links, never followed; a directory on another mount (another file system, or a bind
// mount of this one) is made empty, as the tree scan and the tree delete stay on one
// file system too. The directories the copy makes are known by their identity and
// never entered as sources, so a target that lies inside the source -- reached through
// another drive letter, a linked directory or a bind mount, which no comparison of
// names can see -- is never walked into.
#include <algorithm>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/errors.h"
#include "core/input.h"
#include "fileops/copy.h"
#include "fileops/copyengine.h"
#include "fileops/dialogs.h"
#include "fileops/entryops.h"
#include "fileops/transfer.h"
#include "platform/files/drives.h"
#include "platform/files/copies.h"
#include "platform/files/walk.h"
#include "tui/buttons.h"
#include "tui/progress.h"
#include "tui/screen.h"
#include "tui/window.h"

namespace {

using Identity = std::pair<u64, u64>;  // device and inode

constexpr std::string_view RefusalText =
    "Cannot Perform Tree Copy !||Target Directory Belonging To The Source Directory";

struct TreeCopyRun {
  std::set<Identity> made;  // the target directories of this copy
};

std::string Upper(std::string text) { return ToUpperText(text); }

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

// Every entry of an open directory, in the order of their names ignoring case (the
// order of the directory search), so that questions come in the order of a listing.
ApiRet ReadLevel(WalkDir& dir, std::vector<WalkEntry>& entries) {
  entries.clear();
  for (;;) {
    WalkEntry entry;
    ApiRet rc = WalkRead(dir, entry);
    if (rc == ERROR_NO_MORE_FILES) break;
    if (rc != NO_ERROR) return rc;
    entries.push_back(std::move(entry));
  }
  std::vector<std::pair<std::string, std::size_t>> keys;
  keys.reserve(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) keys.emplace_back(Upper(entries[i].name), i);
  std::sort(keys.begin(), keys.end(), [&entries](const auto& a, const auto& b) {
    return a.first != b.first ? a.first < b.first : entries[a.second].name < entries[b.second].name;
  });
  std::vector<WalkEntry> sorted;
  sorted.reserve(entries.size());
  for (const auto& key : keys) sorted.push_back(std::move(entries[key.second]));
  entries = std::move(sorted);
  return NO_ERROR;
}

// Makes the directory name in parent (an existing directory of that name is taken as
// it is) and opens it; fresh tells that it was made now and so holds nothing yet.
int OpenTargetDir(TreeCopyRun& run, const WalkDir& parent, std::string_view name, WalkDir& dir,
                  bool& fresh) {
  ApiRet rc = WalkMakeDir(parent, name);
  fresh = rc == NO_ERROR;
  WalkEntry entry;
  if (rc == NO_ERROR || rc == ERROR_FILE_EXISTS) rc = WalkStat(parent, name, entry);
  // Only a directory itself is written into, never what a link of that name leads to.
  if (rc == NO_ERROR && !entry.isDirectory) rc = ERROR_ACCESS_DENIED;
  if (rc == NO_ERROR) rc = WalkOpenDir(parent, entry, dir);
  if (rc != NO_ERROR) {
    ErrorBox(rc, JoinPath(parent.Path(), name));
    return rc;
  }
  run.made.insert({entry.device, entry.inode});
  return 0;
}

// The EAs of a source directory onto its target; what the target does not keep is
// told when the command ends.
void CopyDirectoryEas(const WalkDir& from, const WalkDir& to) {
  std::vector<std::string> notKept;
  bool keepsNone = false;
  if (ApiRet rc = WalkCopyEas(from, to, notKept, keepsNone))
    ErrorBox(rc, to.Path());
  else
    NoteEaLosses(to.Path(), notKept, keepsNone);
}

// Makes the link again in the target directory with the same (unresolved)
// destination, replacing what is there by the rule every replacement keeps (a
// directory and a read-only file stay) and touching nothing before.
int CopyLink(const WalkDir& sourceDir, const WalkEntry& link, const WalkDir& targetDir) {
  std::string destination;
  if (ApiRet rc = WalkReadLink(sourceDir, link, destination)) {
    ErrorBox(rc, WalkEntryPath(sourceDir, link));
    return rc;
  }
  if (ApiRet rc = WalkCreateLink(targetDir, link.name, destination)) {
    ErrorBox(rc, JoinPath(targetDir.Path(), link.name));
    return rc;
  }
  return 0;
}

// One file or link, after the overwrite question.
int CopyEntry(const WalkDir& source, const WalkEntry& entry, const WalkDir& target, bool fresh) {
  int asked = AskBeforeCopyAt(source, entry, target, entry.name, fresh);
  if (asked == AnswerCancel) return CancelCode;
  if (asked == AnswerNo) return 0;
  if (asked != AnswerYes) return asked;
  if (entry.isLink) return CopyLink(source, entry, target);
  return CopyFileAt(source, entry, target, entry.name);
}

int CopyLevel(TreeCopyRun& run, const WalkDir& source, const std::vector<WalkEntry>& entries,
              const WalkDir& target, bool fresh);

// A subdirectory: read first, so that one that cannot be listed is named and left
// out before anything of it is made; then made, given its EAs and copied.
int CopySubdirectory(TreeCopyRun& run, const WalkDir& source, const WalkEntry& entry,
                     const WalkDir& target) {
  // The copy's own target, met inside the source: never copied into itself.
  if (run.made.count({entry.device, entry.inode})) return 0;
  WalkDir made;
  bool fresh = false;
  if (entry.otherMount) return OpenTargetDir(run, target, entry.name, made, fresh);
  WalkDir child;
  std::vector<WalkEntry> entries;
  ApiRet rc = WalkOpenDir(source, entry, child);
  if (rc == NO_ERROR) rc = ReadLevel(child, entries);
  if (rc != NO_ERROR) {
    ErrorBox(rc, WalkEntryPath(source, entry));
    return AskContinue() ? 0 : CancelCode;
  }
  if (int result = OpenTargetDir(run, target, entry.name, made, fresh)) return result;
  CopyDirectoryEas(child, made);
  return CopyLevel(run, child, entries, made, fresh);
}

int CopyLevel(TreeCopyRun& run, const WalkDir& source, const std::vector<WalkEntry>& entries,
              const WalkDir& target, bool fresh) {
  ShowSourceDirectory(source.Path());
  for (const WalkEntry& entry : entries) {
    if (entry.isDirectory) {
      // A subdirectory that did not complete stops this level too; it has asked.
      if (int result = CopySubdirectory(run, source, entry, target)) return result;
      continue;
    }
    int result = CopyEntry(source, entry, target, fresh);
    if (result == CancelCode) return CancelCode;
    if (result > 0 && !AskContinue()) return result;
    if (EscPending()) return CancelCode;
  }
  return 0;
}

}  // namespace

int TreeCopy(std::string_view listedDirectory, std::string_view directoryName,
             std::string_view target) {
  std::string base, source, root;
  if (IsFullPath(directoryName)) {
    // A file-find result names its own directory.
    base = DirectoryPart(directoryName);
    source = std::string(directoryName);
  } else {
    base = JoinPath(listedDirectory, "");
    source = JoinPath(listedDirectory, directoryName);
  }
  if (!base.empty() && base.back() != '\\' && base.back() != ':') base += '\\';
  std::string t(target);
  while (t.size() > 1 && t.back() == '\\' && t[t.size() - 2] != ':') t.pop_back();
  if (IsFullPath(t)) {
    // "\DIR" is on the drive of the source: say so, for the refusal rule.
    if (t[0] == '\\' && (t.size() < 2 || t[1] != '\\') && source.size() >= 2 && source[1] == ':')
      t = source.substr(0, 2) + t;
    root = t;
  } else {
    root = JoinPath(listedDirectory, t);
  }
  // A drive alone is its root: the tree goes there, as its first directory does.
  if (root.size() == 2 && root[1] == ':') root += '\\';

  WalkDir sourceParent;
  WalkEntry self;
  if (ApiRet rc = WalkOpenEntry(source, sourceParent, self)) {
    ErrorBox(rc, source);
    return rc;
  }
  // The directory the copy makes first, named in every message about it.
  std::string top = root;
  if (top.back() != '\\') top += '\\';
  top += source.substr(base.size());
  if (TargetInsideSource(source, top)) {
    TellUser(RefusalText, palette.ErrorAttr);
    return 1;
  }
  // The directory chosen is copied even where it is a mount point itself; below it
  // the copy stays on its mount.
  WalkDir sourceDir;
  std::vector<WalkEntry> entries;
  if (!self.isLink) {
    ApiRet rc = WalkOpen(source, sourceDir);
    if (rc == NO_ERROR) rc = ReadLevel(sourceDir, entries);
    if (rc != NO_ERROR) {
      ErrorBox(rc, source);
      return rc;
    }
  }
  const bool existed = !self.isLink && IsDirectory(top);
  if (ApiRet made = CreatePathShown("", self.isLink ? root : top, false)) return made;
  WalkDir rootDir;
  if (ApiRet rc = WalkOpen(root, rootDir)) {
    ErrorBox(rc, root);
    return rc;
  }
  // A linked directory is copied as the link it is.
  if (self.isLink) return CopyEntry(sourceParent, self, rootDir, false);

  TreeCopyRun run;
  WalkDir targetDir;
  bool fresh = false;
  if (int result = OpenTargetDir(run, rootDir, self.name, targetDir, fresh)) return result;
  fresh = !existed;
  if (run.made.count({self.device, self.inode})) {
    // The target is the source itself, reached where no name shows it (a bind mount).
    TellUser(RefusalText, palette.ErrorAttr);
    return 1;
  }
  CopyDirectoryEas(sourceDir, targetDir);
  return CopyLevel(run, sourceDir, entries, targetDir, fresh);
}
