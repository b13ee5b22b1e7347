// Tree files: the layout, the writer and a reader that checks every length against the
// file before it uses it; and the save and restore commands of the tree screen.
#include "tree/treefile.h"

#include <cstring>
#include "core/errors.h"
#include "core/keys.h"
#include "platform/files.h"
#include "records/drives.h"
#include "system/system.h"
#include "tree/nodes.h"
#include "tree/tree.h"
#include "tree/treeview.h"
#include "tui/buttons.h"
#include "tui/field.h"
#include "tui/menu.h"
#include "tui/progress.h"
#include "tui/screen.h"
#include "tui/window.h"

namespace {

constexpr char FormatMark[11] = {'Q', 'O', 'R', '/', '2', ' ', ' ', '2', '.', '0', 0};

void Put16(std::vector<u8>& out, std::size_t at, u16 v) {
  out[at] = u8(v);
  out[at + 1] = u8(v >> 8);
}
void Put32(std::vector<u8>& out, std::size_t at, u32 v) {
  for (int i = 0; i < 4; ++i) out[at + std::size_t(i)] = u8(v >> (8 * i));
}
u16 Get16(std::span<const u8> in, std::size_t at) { return u16(in[at] | (in[at + 1] << 8)); }
u32 Get32(std::span<const u8> in, std::size_t at) {
  return u32(in[at]) | u32(in[at + 1]) << 8 | u32(in[at + 2]) << 16 | u32(in[at + 3]) << 24;
}

void AppendText(std::vector<u8>& out, std::size_t& at, std::string_view text) {
  Put16(out, at, u16(text.size() + 1));
  at += 2;
  std::memcpy(out.data() + at, text.data(), text.size());
  at += text.size() + 1;
}

void AppendRecord(std::vector<u8>& out, const DirNode* n, u16 level) {
  std::size_t at = out.size();
  std::string_view name = n->name.view();
  out.resize(at + TreeRecordSize + 2 + name.size() + 1, 0);
  out[at + 4] = n->pathLength <= 255 ? u8(n->pathLength) : 0;
  Put32(out, at + 6, u32(n->dirBytes >> 32));
  Put32(out, at + 10, u32(n->eaBytes >> 32));
  Put32(out, at + 14, u32(n->treeBytes >> 32));
  Put32(out, at + 22, u32(n->dirBytes));
  Put32(out, at + 26, u32(n->eaBytes));
  Put32(out, at + 30, u32(n->treeBytes));
  Put16(out, at + 34, n->pathOnly);
  Put16(out, at + 36, n->collapsed);
  Put16(out, at + 38, level);
  Put16(out, at + 40, u16(name.size() + 1));
  std::memcpy(out.data() + at + 42, name.data(), name.size());
}

// A name a directory of the tree can have: not empty, not "." or "..", no separator.
bool DirectoryName(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  return name.find_first_of("\\/:") == std::string_view::npos;
}

bool RootName(std::string_view name) {
  return name.size() == 3 && UpperChar(name[0]) >= 'A' && UpperChar(name[0]) <= 'Z' &&
         name[1] == ':' && name[2] == '\\';
}

}  // namespace

std::vector<u8> TreeFileBytes(const DirNode* root, std::string_view origin,
                              std::string_view date) {
  std::vector<u8> out(TreeFileHeaderSize, 0);
  Put32(out, 0, HighHalvesMark);
  std::memcpy(out.data() + 4, FormatMark, sizeof FormatMark);
  std::size_t at = 15;
  // The texts are cut where they would not leave the header room.
  AppendText(out, at, origin.substr(0, 900));
  AppendText(out, at, date.substr(0, 60));
  u16 level = 0;
  for (const DirNode* n = root; n;) {
    AppendRecord(out, n, level);
    if (n->firstChild) {
      n = n->firstChild;
      ++level;
      continue;
    }
    while (n != root && !n->nextSibling) {
      n = n->parent;
      --level;
    }
    n = n == root ? nullptr : n->nextSibling;
  }
  return out;
}

bool ParseTreeFileHeader(std::span<const u8> file, TreeFileHeader& header) {
  header = TreeFileHeader();
  if (file.size() < 17 || std::memcmp(file.data() + 4, FormatMark, sizeof FormatMark) != 0)
    return false;
  header.highHalves = Get32(file, 0) == HighHalvesMark;
  std::size_t at = 15;
  for (std::string* text : {&header.origin, &header.date}) {
    if (at + 2 > file.size()) return false;
    std::size_t length = Get16(file, at);
    at += 2;
    if (at + length > TreeFileHeaderSize || at + length > file.size()) return false;
    std::string_view bytes(reinterpret_cast<const char*>(file.data() + at), length);
    *text = std::string(bytes.substr(0, bytes.find('\0')));
    at += length;
  }
  return true;
}

DirNode* ParseTreeFileRecords(std::span<const u8> file, const TreeFileHeader& header,
                              u32& count) {
  count = 0;
  DirNode* root = nullptr;
  DirNode* current = nullptr;
  for (std::size_t at = TreeFileHeaderSize;;) {
    if (at + TreeRecordSize + 2 > file.size()) break;
    const std::size_t nameLength = Get16(file, at + TreeRecordSize);
    const std::size_t end = at + TreeRecordSize + 2 + nameLength;
    if (nameLength == 0 || end > file.size()) break;
    std::string_view bytes(reinterpret_cast<const char*>(file.data() + at + 42), nameLength);
    std::string_view name = bytes.substr(0, bytes.find('\0'));
    const u16 level = Get16(file, at + 38);
    if (root ? !DirectoryName(name) || level == 0 : !RootName(name)) break;
    DirNode* n = NewNode(name, "GetMem()");
    auto size = [&](std::size_t low, std::size_t high) {
      u64 v = Get32(file, at + low);
      if (header.highHalves) v |= u64(Get32(file, at + high)) << 32;
      return v;
    };
    n->dirBytes = size(22, 6);
    n->eaBytes = size(26, 10);
    n->treeBytes = size(30, 14);
    n->pathOnly = Get16(file, at + 34) != 0;
    n->collapsed = Get16(file, at + 36) != 0;
    if (!root) {
      root = current = n;
      n->level = 0;
    } else if (level > current->level) {
      // Deeper: the first child of the node before it (one level down, however far
      // the record's level jumps).
      n->level = u16(current->level + 1);
      AppendChild(current, n);
    } else {
      while (current->level > level) current = current->parent;
      n->level = current->level;
      AppendChild(current->parent, n);
    }
    current = n;
    ++count;
    at = end;
  }
  return root;
}

// ---- The commands ------------------------------------------------------------------

namespace {

std::string treeFileName;  // shared by saving and restoring; only a restore keeps it

int AskTreeFileName(std::string_view prompt, std::string& name) {
  name = treeFileName;
  PadRight(name, 260);
  int r = InputBox(name, 44, "@B@C@S44", prompt, "");
  TrimRight(name);
  return r == KeyEsc ? 27 : r;
}

// The origin text: the root's drive letter, ":", two blanks and the description of
// the drive (its file system and its label).
std::string OriginText(char letter) {
  u16 drive = u16(UpperChar(letter) - '@');
  std::string text{letter, ':', ' ', ' '};
  std::string type = DriveFileSystemType(drive);
  if (type.empty()) return text + "Not Ready ?";
  std::string description = "(" + ToUpperText(type).substr(0, 4) + ") ";
  PadRight(description, 7);
  std::string label;
  QueryVolumeLabel(drive, label);
  return text + description + label;
}

ApiRet WriteAll(HFILE file, const std::vector<u8>& bytes) {
  std::size_t at = 0;
  while (at < bytes.size()) {
    u32 chunk = u32(std::min<std::size_t>(bytes.size() - at, 1 << 20)), written = 0;
    if (ApiRet rc = DosWrite(file, bytes.data() + at, chunk, written)) return rc;
    if (written == 0) return ERROR_DISK_FULL;
    at += written;
  }
  return NO_ERROR;
}

ApiRet ReadAll(HFILE file, std::vector<u8>& bytes) {
  bytes.clear();
  std::vector<u8> block(1 << 20);
  for (;;) {
    u32 got = 0;
    if (ApiRet rc = DosRead(file, block.data(), u32(block.size()), got)) return rc;
    if (got == 0) return NO_ERROR;
    bytes.insert(bytes.end(), block.begin(), block.begin() + got);
  }
}

}  // namespace

int SaveTreeFile(u16 drive) {
  std::string name;
  if (AskTreeFileName("Save Tree to:", name) == 27) return 27;
  DriveState& d = DriveRecord(drive);
  if (!d.root) return 27;
  SavedScreen save;
  PleaseWait("", palette.DialogAttr);
  HFILE file = 0;
  u16 action = 0;
  ApiRet rc = DosOpen(name, file, action, 0, FILE_NORMAL,
                      OPEN_ACTION_CREATE_IF_NEW | OPEN_ACTION_REPLACE_IF_EXISTS,
                      OPEN_ACCESS_READWRITE | OPEN_SHARE_DENYREADWRITE);
  if (rc != NO_ERROR) {
    ErrorBox(rc, name);
    return rc;
  }
  std::string origin = OriginText(d.root->name.view()[0]);
  rc = WriteAll(file, TreeFileBytes(d.root, origin, TodayText()));
  DosClose(file);
  if (rc != NO_ERROR) {
    // An incomplete tree file would read back as a shorter tree without a word.
    ErrorBox(rc, name);
    DosDelete(name);
    return rc;
  }
  return 0;
}

int RestoreTreeFile(u16& drive) {
  std::string name;
  if (AskTreeFileName("Restore Tree from:", name) == 27) return 27;
  treeFileName = name;
  HFILE file = 0;
  u16 action = 0;
  ApiRet rc = DosOpen(name, file, action, 0, FILE_NORMAL, OPEN_ACTION_OPEN_IF_EXISTS,
                      OPEN_ACCESS_READONLY | OPEN_SHARE_DENYNONE | OPEN_FLAGS_NOINHERIT);
  if (rc != NO_ERROR) {
    ErrorBox(rc, name);
    return rc;
  }
  std::vector<u8> bytes;
  rc = ReadAll(file, bytes);
  DosClose(file);
  if (rc != NO_ERROR) {
    ErrorBox(rc, name);
    return rc;
  }
  TreeFileHeader header;
  if (!ParseTreeFileHeader(bytes, header)) {
    NoticeBox("incorrect data format", palette.ErrorAttr);
    return 1;
  }
  u16 choice;
  {
    SavedScreen save;
    ClearHintLine();
    Rect frame;
    MessageFrame("Origin of tree data:||" + header.origin + "     (Date: " + header.date +
                     ")||Assign tree to:",
                 palette.DialogAttr, 70, 11, frame);
    ButtonList buttons;
    u16 row = u16(frame.bottom - 3);
    buttons.Add("~Current Drive", 'C', row, 0, ButtonDefault);
    buttons.Add("~Original Drive", 'O', row, 0, 0);
    buttons.Add("~Cancel~", KeyEsc, row, 0, 0);
    SetButtonColours(4);
    LayoutButtons(buttons.get(), 0, 0, 0, LayoutFramed | LayoutSpread);
    FlushKeys();
    choice = RunButtons(buttons.get());
  }
  if (choice == KeyEsc) return 27;
  SavedScreen save;
  PleaseWait("", palette.DialogAttr);
  u32 count = 0;
  DirNode* root = ParseTreeFileRecords(bytes, header, count);
  if (!root) {
    save.Restore();
    NoticeBox("incorrect data format", palette.ErrorAttr);
    return 1;
  }
  u16 previous = 0;
  u32 map = 0;
  DosQCurDisk(previous, map);
  char letter = UpperChar(root->name.view()[0]);
  if (choice == 'C') letter = char('@' + previous);
  const char rootName[] = {letter, ':', '\\', 0};
  root->name.Assign(rootName);
  u16 target = u16(letter - '@');
  rc = DosSelectDisk(target);
  std::string label;
  if (rc == NO_ERROR) {
    rc = QueryVolumeLabel(target, label);
    if (rc == ERROR_NO_VOLUME_LABEL) rc = NO_ERROR;  // a drive without a label
    if (rc != NO_ERROR) DosSelectDisk(previous);
  }
  if (rc != NO_ERROR) {
    FreeSubtree(root, true);
    save.Restore();
    ErrorBox(rc, std::string("Restore tree drive ") + letter + ":");
    return rc;
  }
  drive = target;
  DriveState& d = DriveRecord(target);
  FreeSubtree(d.root, true);
  d.root = root;
  d.dirCount = count;
  d.allocBasePath.clear();
  d.volumeLabel = label;
  d.freeKB = -1;
  return 0;
}
