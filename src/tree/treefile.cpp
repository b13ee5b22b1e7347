// Tree files: the save and restore commands of the tree screen.
#include "tree/treefile.h"
#include "tree/outputfile.h"

#include <chrono>
#include <cstring>
#include "core/version.h"
#include "core/errors.h"
#include "core/keys.h"
#include "platform/files/dates.h"
#include "platform/files/drives.h"
#include "platform/files/files.h"
#include "platform/files/names.h"
#include "records/drives.h"
#include "system/system.h"
#include "tree/ncdu.h"
#include "tree/nodes.h"
#include "tree/tree.h"
#include "tree/treeview.h"
#include "tui/buttons.h"
#include "tui/field.h"
#include "tui/menu.h"
#include "tui/progress.h"
#include "tui/screen.h"
#include "tui/window.h"

// ---- The commands ------------------------------------------------------------------

void OutOfTreeMemory() { OutOfMemory("GetMem()"); }

namespace {

std::string treeFileName;  // shared by saving and restoring; only a restore keeps it

int AskTreeFileName(std::string_view prompt, std::string& name) {
  name = treeFileName;
  PadRight(name, 260);
  int r = InputBox(name, 44, "@B@C@S44", prompt, "");
  TrimRight(name);
  return r == KeyEsc ? TreeCancelled : r;
}

// The origin text: the root's drive letter, ":", two blanks and the description of
// the drive that the drive picker shows.
std::string OriginText(char letter) {
  return std::string{letter, ':', ' ', ' '} + DriveDescription(char(UpperChar(letter)));
}

// Reads blocks of 1 MiB until a read delivers nothing, so a short read does not count as the end.
// After an error, bytes holds what had been read up to then.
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

// A name ending in ".json" takes the tree as a disk-usage export instead.
bool ExportName(std::string_view name) {
  if (name.size() < 5) return false;
  std::string tail(name.substr(name.size() - 5));
  for (char& c : tail) c = UpperChar(c);
  return tail == ".JSON";
}

i64 NowSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// "DD/MM/YY" of a time in seconds since 1970, as the tree files keep their date.
std::string DateOfSeconds(i64 seconds) {
  using namespace std::chrono;
  const year_month_day d{floor<days>(sys_seconds{std::chrono::seconds{seconds}})};
  char text[12];
  std::snprintf(text, sizeof text, "%02u/%02u/%02d", unsigned(d.day()), unsigned(d.month()),
                int(d.year()) % 100);
  return text;
}

// The question of a restore: the origin and date of the tree, and which drive gets it.
// 'C' (current drive), 'O' (original drive) or Esc.
u16 AskAssignment(std::string_view origin, std::string_view date) {
  SavedScreen save;
  ClearHintLine();
  Rect frame;
  MessageFrame("Origin of tree data:||" + std::string(origin) + "     (Date: " + std::string(date) +
                   ")||Assign tree to:",
               palette.DialogAttr, 70, 11, frame);
  ButtonList buttons;
  u16 row = u16(frame.bottom - 3);
  buttons.Add("~Current Drive", 'C', row, 0, ButtonDefault);
  buttons.Add("~Original Drive", 'O', row, 0, 0);
  buttons.Add("~Cancel~", KeyEsc, row, 0, 0);
  SetButtonColours(ButtonStyle::Standard);
  LayoutButtons(buttons.get(), 0, 0, 0, LayoutFramed | LayoutSpread);
  FlushKeys();
  return RunButtons(buttons.get());
}

// Makes the tree the drive's: selects the drive, reads its label, and replaces the
// tree it had. On a failure the tree goes and the error is shown.
int AssignTree(DirNode* root, u32 count, u16 target, u16 previous, SavedScreen& save,
               u16& drive) {
  const char letter = char('@' + target);
  ApiRet rc = DosSelectDisk(target);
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

struct ExportSink {
  OutputFile* file;
  ApiRet rc = NO_ERROR;
};

bool WriteToOutput(void* context, std::string_view bytes) {
  auto& sink = *static_cast<ExportSink*>(context);
  sink.rc = sink.file->Write(bytes);
  return sink.rc == NO_ERROR;
}

// The export of the drive's tree; the root is named by its Linux directory.
ApiRet WriteExport(const DirNode* root, std::string_view name) {
  OutputFile file;
  if (ApiRet rc = file.Create(name)) return rc;
  std::string rootPath;
  if (LinuxPathOf(root->name.view(), rootPath) != NO_ERROR) rootPath = root->name.view();
  ExportSink sink{&file};
  // The export stops only where a write failed.
  if (!WriteNcduExport(root, rootPath, NowSeconds(), WriteToOutput, &sink)) return sink.rc;
  return file.Commit();
}

i64 ReadFromFile(void* context, char* buffer, u32 size) {
  u32 got = 0;
  if (DosRead(*static_cast<HFILE*>(context), buffer, size, got) != NO_ERROR) return -1;
  return got;
}

// Restores a disk-usage export: its root stands where its Linux directory lies on the
// drive picked (the directories above it only as path), or at the drive's root when
// it lies on no drive.
int RestoreExport(HFILE file, u16& drive) {
  NcduReader reader(ReadFromFile, &file);
  if (!reader.ReadHeader()) {
    NoticeBox("incorrect data format", palette.ErrorAttr);
    return 1;
  }
  const std::string rootName = NameToCodePage(reader.RootPath());
  const std::string origin =
      (reader.Program().empty() ? std::string("ncdu") : NameToCodePage(reader.Program())) +
      " export of " + rootName;
  const u16 choice =
      AskAssignment(origin, reader.Timestamp() >= 0 ? DateOfSeconds(reader.Timestamp()) : "");
  if (choice == KeyEsc) return TreeCancelled;
  u16 previous = 0;
  u32 map = 0;
  DosQCurDisk(previous, map);
  // Where the export's root lies: "D:\SRV\DATA" on the drive of its longest root.
  std::string drivePath;
  u16 target = previous;
  std::string below;
  if (DrivePathFromLinux(reader.RootPath(), drivePath) == NO_ERROR && drivePath.size() >= 3) {
    if (choice == 'O') target = u16(UpperChar(drivePath[0]) - '@');
    below = drivePath.substr(3);
  }
  SavedScreen save;
  PleaseWait("", palette.DialogAttr);
  const char rootText[] = {char('@' + target), ':', '\\', 0};
  DirNode* root = NewTreeRoot(rootText);
  if (!root) OutOfTreeMemory();
  DirNode* base = root;
  u32 count = 1;
  for (std::size_t at = 0; at < below.size();) {
    std::size_t end = std::min(below.find('\\', at), below.size());
    if (end > at) {
      DirNode* n = NewTreeNode(StoreOf(root), below.substr(at, end - at));
      if (!n) OutOfTreeMemory();
      n->parent = base;
      n->level = u16(base->level + 1);
      base->firstChild = n;
      base->pathOnly = 1;
      base = n;
      ++count;
    }
    at = end + 1;
  }
  u32 read = 0;
  reader.ReadTree(base, read);
  count += read - 1;
  if (reader.readFailed()) {
    FreeSubtree(root, true);
    save.Restore();
    ErrorBox(ERROR_READ_FAULT, rootName);
    return ERROR_READ_FAULT;
  }
  ComputeTotals(root);
  return AssignTree(root, count, target, previous, save, drive);
}

}  // namespace

int SaveTreeFile(u16 drive) {
  std::string name;
  if (AskTreeFileName("Save Tree to:", name) == TreeCancelled) return TreeCancelled;
  DriveState& d = DriveRecord(drive);
  if (!d.root) return TreeCancelled;
  SavedScreen save;
  PleaseWait("", palette.DialogAttr);
  // The old tree file of that name stays until the new one is complete.
  ApiRet rc = NO_ERROR;
  if (ExportName(name)) {
    rc = WriteExport(d.root, name);
  } else {
    OutputFile file;
    rc = file.Create(name);
    if (rc == NO_ERROR) {
      std::string origin = OriginText(d.root->name.view()[0]);
      const std::vector<u8> bytes = TreeFileBytes(d.root, origin, TodayText());
      rc = file.Write({reinterpret_cast<const char*>(bytes.data()), bytes.size()});
      if (rc == NO_ERROR) rc = file.Commit();
    }
  }
  if (rc != NO_ERROR) {
    ErrorBox(rc, name);
    return rc;
  }
  return 0;
}

int RestoreTreeFile(u16& drive) {
  std::string name;
  if (AskTreeFileName("Restore Tree from:", name) == TreeCancelled) return TreeCancelled;
  treeFileName = name;
  HFILE file = 0;
  u16 action = 0;
  ApiRet rc = DosOpen(name, file, action, 0, FILE_NORMAL, OPEN_ACTION_OPEN_IF_EXISTS,
                      OPEN_ACCESS_READONLY | OPEN_SHARE_DENYNONE | OPEN_FLAGS_NOINHERIT);
  if (rc != NO_ERROR) {
    ErrorBox(rc, name);
    return rc;
  }
  // A disk-usage export is known by its first bytes; it is read as a stream.
  {
    char first[64];
    u32 got = 0;
    u64 position = 0;
    rc = DosRead(file, first, sizeof first, got);
    if (rc == NO_ERROR) rc = DosChgFilePtr(file, 0, FILE_BEGIN, position);
    if (rc == NO_ERROR && LooksLikeNcduExport(std::string_view(first, got))) {
      int result = RestoreExport(file, drive);
      DosClose(file);
      return result;
    }
  }
  std::vector<u8> bytes;
  if (rc == NO_ERROR) rc = ReadAll(file, bytes);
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
  const u16 choice = AskAssignment(header.origin, header.date);
  if (choice == KeyEsc) return TreeCancelled;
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
  if (!RenameNode(root, rootName)) OutOfTreeMemory();
  return AssignTree(root, count, u16(letter - '@'), previous, save, drive);
}
