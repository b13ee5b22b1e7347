// Path tests, directory creation, the overwrite question, the recent valid paths and
// the target of one source file.
#include "fileops/transfer.h"

#include "core/errors.h"
#include "core/keys.h"
#include "fileops/copy.h"
#include "fileops/copyengine.h"
#include "fileops/entryops.h"
#include "records/fileentry.h"
#include "fileops/dialogs.h"
#include "platform/base/dos.h"
#include "platform/files/dates.h"
#include "platform/files/find.h"
#include "platform/files/files.h"
#include "platform/files/paths.h"
#include "platform/files/walk.h"
#include "tui/buttons.h"
#include "tui/list.h"
#include "tui/screen.h"

// RememberValidPath fills the recentPaths in here and PickRecentPath offers them. Both use slots 1
// to RecentSlots, with the path stored last in slot 1.
TransferMemory transferMemory;

namespace {

// Only the first match is wanted, so the search handle is closed at once. A failed search returns
// before DosFindClose, and buf is then not to be read.
bool FindOne(std::string_view path, u16 attribute, FILEFINDBUF& buf) {
  HDIR hdir = HDIR_CREATE;
  if (DosFindFirst(path, hdir, attribute, buf) != NO_ERROR) return false;
  DosFindClose(hdir);
  return true;
}

// Only a to z are folded. Other characters, umlauts included, must match byte for byte.
bool EqualIgnoringAtoZ(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = char(x - 32);
    if (y >= 'a' && y <= 'z') y = char(y - 32);
    if (x != y) return false;
  }
  return true;
}

// A size with commas between groups of three digits, right-aligned in 8 columns
// (wider for a size that needs more).
std::string GroupedSize(u64 size) {
  std::string digits = std::to_string(size);
  std::string text;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A comma goes in wherever the digits still to come are a multiple of three: 1234567 gets one
    // before the 2 (six left) and one before the 5 (three left). The result "1,234,567" has 9
    // characters and is not padded, while "512" gets five blanks in front.
    if (i > 0 && (digits.size() - i) % 3 == 0) text += ',';
    text += digits[i];
  }
  if (text.size() < 8) text.insert(0, 8 - text.size(), ' ');
  return text;
}

}  // namespace

// "X:NAME" counts as full too, although it depends on the current directory of drive X.
bool IsFullPath(std::string_view name) {
  return (!name.empty() && name[0] == '\\') || (name.size() >= 2 && name[1] == ':');
}

std::string JoinPath(std::string_view dir, std::string_view name) {
  std::string path(dir);
  // No backslash is added after a colon, because that would change the meaning: "C:" and "A" give
  // "C:A", in the drive's current directory, not "C:\A".
  if (!path.empty() && path.back() != '\\' && path.back() != ':') path += '\\';
  path += name;
  return path;
}

// The separator stays on the end, so a name can be appended directly, as ListedName and
// CopyTargetPath do.
std::string DirectoryPart(std::string_view path) {
  std::size_t cut = path.find_last_of("\\:");
  return cut == std::string_view::npos ? std::string() : std::string(path.substr(0, cut + 1));
}

std::string ParentPath(std::string_view path) {
  // Results by case: "C:\A\B\" gives "C:\A", "C:\A" gives "C:\", "C:A" gives "C:", and "C:\" gives
  // an empty string. Setting drive to 2 keeps the drive letter and colon out of the cutting.
  const std::size_t drive = path.size() >= 2 && path[1] == ':' ? 2 : 0;
  std::string p(path);
  while (p.size() > drive + 1 && p.back() == '\\') p.pop_back();
  if (p.size() == drive + 1 && p.back() == '\\') return {};  // a root
  std::size_t cut = p.rfind('\\');
  if (cut == std::string::npos || cut < drive) {
    // "X:NAME" lies in the drive's current directory; a bare name has no parent.
    return drive && p.size() > drive ? p.substr(0, drive) : std::string();
  }
  // A name at a root keeps the root's backslash.
  p.resize(cut == drive ? cut + 1 : cut);
  return p;
}

bool IsDirectory(std::string_view path) {
  std::string p(path);
  // The trailing backslash is taken off for the search, but a root must keep it: "C:\" would
  // otherwise become "C:", which means the drive's current directory.
  if (!p.empty() && p.back() == '\\') {
    p.pop_back();
    if (p.empty() || p.back() == ':') p += '\\';
  }
  FILEFINDBUF buf;
  if (FindOne(p, 0x17, buf)) return (buf.attrFile & FILE_DIRECTORY) != 0;
  // A root has no directory entry of its own to be found, so after an unsuccessful search it is
  // recognised by its form.
  return p == "\\" || (p.size() == 3 && p[1] == ':' && p[2] == '\\');
}

bool PathExists(std::string_view path) {
  FILEFINDBUF buf;
  return FindOne(path, 0x17, buf);
}

bool IsPrinterDevice(std::string_view name) {
  std::string n(name);
  ToUpperText(n);
  std::string_view v = n;
  // The order matters: with the prefix and then the colon removed, "\dev\lpt1:" is tested as
  // "LPT1". LPT1 to LPT9 match; "LPT0" and "LPT10" do not.
  if (v.substr(0, 5) == "\\DEV\\") v.remove_prefix(5);
  if (!v.empty() && v.back() == ':') v.remove_suffix(1);
  if (v == "PRN") return true;
  return v.size() == 4 && v.substr(0, 3) == "LPT" && v[3] >= '1' && v[3] <= '9';
}

ApiRet CreatePath(std::string_view base, std::string_view path) {
  return CreatePathShown(base, path, true);
}

ApiRet CreatePathShown(std::string_view base, std::string_view path, bool pause) {
  std::string p(path);
  // The loop below makes a directory at each backslash, so the closing one is needed for the last
  // part: "C:\A\B" becomes "C:\A\B\" and gives the prefixes "C:\A" and "C:\A\B". It also makes p
  // non-empty for the test of p[0].
  if (p.empty() || p.back() != '\\') p += '\\';
  std::size_t start = 0;
  if (p.size() >= 2 && p[0] == '\\' && p[1] == '\\') {
    // \\server\share\ cannot be made.
    std::size_t server = p.find('\\', 2);
    std::size_t share = server == std::string::npos ? server : p.find('\\', server + 1);
    // Without anything after the share, start is the end of p: the loop finds no backslash and
    // nothing is made.
    start = share == std::string::npos ? p.size() : share + 1;
  } else if (p.size() >= 2 && p[1] == ':') {
    start = p.size() >= 3 && p[2] == '\\' ? 3 : 2;
  } else if (p[0] == '\\') {
    start = 1;
  }
  // Only a drive has a ":": a path with another one names nothing that can be made,
  // and nothing of it is made.
  if (p.find(':', start) != std::string::npos) {
    ErrorBox(ERROR_INVALID_NAME, path);
    return ERROR_INVALID_NAME;
  }
  ApiRet result = NO_ERROR;
  for (std::size_t cut = p.find('\\', start); cut != std::string::npos;
       cut = p.find('\\', cut + 1)) {
    std::string prefix = p.substr(0, cut);
    // A doubled backslash does no harm here: "A\\B" gives the prefix "A\", which IsDirectory
    // accepts once "A" exists.
    if (prefix.empty() || IsDirectory(prefix)) continue;
    ApiRet rc;
    {
      // The saved screen is given back at the end of this block, so the notice is gone before
      // ErrorBox draws. The sleep keeps the notice visible for a moment even when the directory is
      // made at once.
      SavedScreen saved;
      TextBox("Creating: " + ShortenText(prefix, 65), palette.DialogAttr, 0, 0);
      rc = DosMkDir(prefix);
      if (pause) DosSleep(100);
    }
    if (rc != NO_ERROR) ErrorBox(rc, prefix);
    result = rc;
  }
  // The extended attributes of base go to the full path alone, not to the directories made on the
  // way, and also when the path existed already.
  if (result == NO_ERROR && !base.empty()) CopyAllEas(base, path);
  return result;
}

u16 OverwriteQuestion(std::string_view source, std::string_view target, const FILESTATUS& from,
                      const FILESTATUS& to, bool marked) {
  auto describe = [](const FILESTATUS& f) {
    return GroupedSize(f.cbFile) + "   Date: " + DateText(f.fdateLastWrite.value, true) +
           "   Time: " + TimeText(f.ftimeLastWrite.value);
  };
  std::string text(source);
  text += "  ->  ";
  text += target;
  text += "|||Source >   Size:" + describe(from);
  text += "||Target >   Size:" + describe(to);
  text += "|||Overwrite ?";
  u16 set = BtnYes | BtnNo | BtnCancel | (marked ? BtnRest : 0);
  return AskQuestion(text, palette.ErrorAttr, 70, 17, set, BtnNo);
}

namespace {

// The size and last-write date and time of a directory entry, as the question shows them.
FILESTATUS FactsOf(std::string_view path) {
  FILEFINDBUF buf;
  FILESTATUS facts;
  // The mask 0x07 leaves directories out. If nothing is found, facts is returned as it was
  // constructed and the question is still asked.
  if (FindOne(path, 0x07, buf)) {
    facts.cbFile = buf.cbFile;
    facts.fdateLastWrite = buf.fdateLastWrite;
    facts.ftimeLastWrite = buf.ftimeLastWrite;
  }
  return facts;
}

// The overwrite question of AskBeforeCopy and AskBeforeCopyAt, once the target is
// known to exist.
int AskAbout(std::string_view source, std::string_view target, const FILESTATUS& from,
             const FILESTATUS& to, bool marked) {
  u16 answer = OverwriteQuestion(source, target, from, to, marked);
  // "Rest" counts as Yes for this file and also clears the flag, so ConfirmationsOn is false for
  // the files after it. Callers therefore see only Yes, No or Cancel from here.
  if (answer == AnswerRest) operationConfirm = false;
  return answer == AnswerNo || answer == AnswerCancel ? answer : AnswerYes;
}

}  // namespace

// Returns the raw key, or 0 when there is nothing to ask about. Unlike AskBeforeCopy it neither
// looks at ConfirmationsOn nor clears the flag on "Rest", so both are left to the caller.
u16 OverwritePrompt(std::string_view source, std::string_view target, bool marked) {
  // Only the very file that the copy would replace is asked about: the copy creates
  // the name as typed, so a file that differs from it in letter case stays beside it.
  if (!ExactPathExists(target)) return 0;
  return OverwriteQuestion(source, target, FactsOf(source), FactsOf(target), marked);
}

int AskBeforeCopy(std::string_view source, std::string_view target, bool marked) {
  if (IsPrinterDevice(target)) return AnswerYes;
  // This test comes before the one for confirmations, so a file is refused as its own target even
  // when no questions are asked.
  if (IsSameFile(source, target)) {
    ErrorBox(ERROR_SHARING_VIOLATION, target);
    return ERROR_SHARING_VIOLATION;
  }
  if (!ConfirmationsOn() || !ExactPathExists(target)) return AnswerYes;
  return AskAbout(source, target, FactsOf(source), FactsOf(target), marked);
}

int AskBeforeCopyAt(const WalkDir& sourceDir, const WalkEntry& source, const WalkDir& targetDir,
                    std::string_view name, bool fresh) {
  // A directory this copy has just made holds nothing to replace.
  if (fresh) return AnswerYes;
  WalkEntry there;
  if (WalkStat(targetDir, name, there, WALK_LINK_TARGET) != NO_ERROR) return AnswerYes;
  const std::string target = JoinPath(targetDir.Path(), name);
  // Device and inode together identify a file, so a hard link or another spelling of the same name
  // is caught; an inode number alone can occur again on another file system. A source that is a
  // link is exempt from the test.
  if (!source.isLink && there.device == source.device && there.inode == source.inode) {
    ErrorBox(ERROR_SHARING_VIOLATION, target);
    return ERROR_SHARING_VIOLATION;
  }
  if (!ConfirmationsOn()) return AnswerYes;
  FILESTATUS from, to;
  WalkEntryStatus(source, from);
  WalkEntryStatus(there, to);
  return AskAbout(WalkEntryPath(sourceDir, source), target, from, to, true);
}

// True means that the path was in the list already. False covers both a path newly stored and one
// with no valid directory in it.
bool RememberValidPath(std::string_view path) {
  std::string valid(path);
  if (!(IsDirectory(valid) && !valid.empty() && valid.back() != '\\')) {
    // What is not a plain directory path is cut at its last backslash: "C:\A\f.txt" and "C:\A\"
    // both give "C:\A", and "C:\f.txt" gives "C:", which gets its backslash back below.
    std::size_t cut = valid.find_last_of('\\');
    if (cut == std::string::npos) return false;
    valid.resize(cut);
    // A drive root keeps its backslash.
    if (valid.empty() || valid.back() == ':') valid += '\\';
    if (!IsDirectory(valid)) return false;
  }
  auto& slots = transferMemory.recentPaths;
  for (u16 i = 1; i <= TransferMemory::RecentSlots; ++i)
    if (!slots[i].empty() && EqualIgnoringAtoZ(slots[i], valid)) return true;
  // Shifting from the end upwards keeps each path until it has been moved. The one in the last
  // slot drops out, and slot 1 becomes free.
  for (u16 i = TransferMemory::RecentSlots; i > 1; --i) slots[i] = std::move(slots[i - 1]);
  slots[1] = std::move(valid);
  return false;
}

std::string PickRecentPath() {
  PickListDesc desc;
  desc.items = NewTextArray(TransferMemory::RecentSlots, 0);
  for (u16 i = 1; i <= TransferMemory::RecentSlots; ++i)
    desc.items[i] = transferMemory.recentPaths[i];
  desc.count = TransferMemory::RecentSlots;
  desc.title = " Recent valid paths";
  desc.top = 5;
  desc.left = 2;
  desc.bottom = u16(5 + 18 - 1);
  desc.right = u16(2 + 76 - 1);
  desc.attr = palette.PickAttr;
  desc.barAttr = palette.PickBarAttr;
  desc.keyHook = ListSelectOnEnter;
  Button* first = AddButton(nullptr, " ~ESC~ Close ", KeyEsc, 24, 0, 0);
  AddButton(first, " ~RETURN~ Select Entry ", KeyEnter, 24, 0, 0);
  desc.hints = first;
  std::string chosen;
  {
    SavedScreen saved;
    u16 key = 0;
    u16 index = PickList(desc, key);
    // The index is checked before it is used on the slots. Leaving the list in another way, or
    // choosing an empty slot, returns an empty string.
    if (key == ListSelected && index >= 1 && index <= TransferMemory::RecentSlots)
      chosen = transferMemory.recentPaths[index];
  }
  return chosen;
}

ApiRet CopyTargetPath(std::string_view target, std::string_view fileName, std::string& path) {
  path.clear();
  if (target.find_first_of("*?") != std::string_view::npos) {
    std::string dir = DirectoryPart(target);
    std::string edited;
    // Only the last part of the target is a pattern, and the directory in front is kept as typed:
    // "C:\B\*.bak" with the file "a.txt" gives "C:\B\a.bak". On an error path stays empty.
    ApiRet rc = DosEditName(1, fileName, target.substr(dir.size()), edited);
    if (rc != NO_ERROR) return rc;
    path = dir + edited;
    return NO_ERROR;
  }
  path = target;
  // Only a closing backslash or colon marks the target as a directory. "C:\B\" gets the file name
  // appended, while "C:\B" is taken as the complete target, without a look at the disk.
  if (!path.empty() && (path.back() == '\\' || path.back() == ':')) path += fileName;
  return NO_ERROR;
}
