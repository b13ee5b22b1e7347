// Tree files: the save and restore commands of the tree screen.
#include "tree/treefile.h"
#include "tree/outputfile.h"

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

// ---- The commands ------------------------------------------------------------------

void OutOfTreeMemory() { OutOfMemory("GetMem()"); }

namespace {

std::string treeFileName;  // shared by saving and restoring; only a restore keeps it

// The edit buffer starts with the last restored name, padded to 260 characters as room for typing,
// and the blanks come off again afterwards. Esc becomes 27; other keys are returned as they are.
int AskTreeFileName(std::string_view prompt, std::string& name) {
  name = treeFileName;
  PadRight(name, 260);
  int r = InputBox(name, 44, "@B@C@S44", prompt, "");
  TrimRight(name);
  return r == KeyEsc ? 27 : r;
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

}  // namespace

// Returns 0 when the file is committed, 27 after Esc or when the drive has no tree, otherwise the
// error code, which has already been shown.
int SaveTreeFile(u16 drive) {
  std::string name;
  if (AskTreeFileName("Save Tree to:", name) == 27) return 27;
  DriveState& d = DriveRecord(drive);
  if (!d.root) return 27;
  SavedScreen save;
  PleaseWait("", palette.DialogAttr);
  // The old tree file of that name stays until the new one is complete.
  ApiRet rc = NO_ERROR;
  {
    OutputFile file;
    rc = file.Create(name);
    if (rc == NO_ERROR) {
      std::string origin = OriginText(d.root->name.view()[0]);
      const std::vector<u8> bytes = TreeFileBytes(d.root, origin, TodayText());
      rc = file.Write({reinterpret_cast<const char*>(bytes.data()), bytes.size()});
      // The commit is reached only when creating and writing both succeeded; the block then ends
      // the file object before an error box opens.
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
  if (AskTreeFileName("Restore Tree from:", name) == 27) return 27;
  // Kept before the file is opened, so a name that fails is offered again for correction.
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
  // Closed before the result is looked at, so a failed read does not leave the handle open.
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
  // The records become a separate tree first. A damaged root record therefore ends the command
  // with the drive's present tree untouched.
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
  // Drive numbers count from 1 for A, so 'C' - '@' gives 3. The root was renamed just before,
  // which also turns a lower-case letter from the file into upper case.
  u16 target = u16(letter - '@');
  // Everything that can fail comes before the old tree is released: selecting the drive, then
  // reading its label. If the label fails, the previous drive is selected again and the new tree
  // is freed.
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
  // From here the new tree belongs to the drive record. The count comes from the records read, and
  // freeKB of -1 makes the status line query the free space anew.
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
