// The allocation screen: every directory of the drive's tree that passes the filter,
// with the bytes of its subtree, of its own files and of its EAs, sorted by one of them
// or by path; filter form, sort menu, find, print and drive change.
#include <algorithm>
#include <string>
#include <utility>
#include <vector>
#include "core/errors.h"
#include "core/keys.h"
#include "filelist/marks.h"
#include "filelist/panel.h"
#include "platform/files/drives.h"
#include "records/drives.h"
#include "system/system.h"
#include "tree/alloc.h"
#include "tree/nodes.h"
#include "tree/printfiles.h"
#include "tree/tree.h"
#include "tree/treeview.h"
#include "tui/buttons.h"
#include "tui/field.h"
#include "tui/list.h"
#include "tui/menu.h"
#include "tui/progress.h"
#include "tui/screen.h"
#include "tui/window.h"

// Lists a drive's directories from its in-memory tree and lets the user filter, sort, search and
// print them. AllocationScreen points the shared state at a local record, and Refill walks the
// tree into state->list, sorts it and sets the box count. RunListBox then calls back into
// DrawAllocLine, AfterRedraw and KeyHook, which find their data through state, so these run only
// while AllocationScreen is active. List entries start at 1 to match the list box's indexes; slot
// 0 is null. The sort order and the filter's numbers are shared by the drives, while the base path
// is kept in each drive's record.
AllocSort allocSortMode = AllocSort::DirBytes;
AllocFilter allocFilter;

bool PassesAllocFilter(const DirNode* node, const AllocFilter& filter, std::string_view base) {
  // The path is built only when a base is set. The test is a plain text prefix, so the base \A
  // lets \A, \A\X and also \AB through.
  if (!base.empty() && !BuildNodePath(node).starts_with(base)) return false;
  // A minimum of 5 passes a subtree of 5000 bytes and drops one of 4999.
  if (filter.treeKB != 0 && node->treeBytes < u64(filter.treeKB) * 1000) return false;
  if (filter.dirKB != 0 && node->dirBytes < u64(filter.dirKB) * 1000) return false;
  if (filter.eaBytes != 0 && node->eaBytes < u64(filter.eaBytes)) return false;
  // The backslashes of the path: the root "\" and a top-level \A both count 1.
  if (filter.levels != 0 && std::max<u16>(NodeDepth(node), 1) > filter.levels) return false;
  return true;
}

void FillAllocList(DirNode* root, const AllocFilter& filter, std::string_view base,
                   std::vector<DirNode*>& list) {
  // Slot 0 is a placeholder, so a null root still leaves a list of size 1 and a count of 0.
  list.assign(1, nullptr);
  for (DirNode* n = root; n;) {
    if (PassesAllocFilter(n, filter, base)) list.push_back(n);
    if (n->firstChild) {
      n = n->firstChild;
      continue;
    }
    while (n != root && !n->nextSibling) n = n->parent;
    // The climb stops at root, so siblings of the starting node are never entered and the walk
    // ends after its last descendant.
    n = n == root ? nullptr : n->nextSibling;
  }
}

namespace {

// The path with A-Z folded to a-z, as the name order compares it; the node keeps the
// length of its path.
std::string FoldedPath(DirNode* node) {
  std::string path = BuildNodePath(node);
  // Capped so that a path longer than 65535 bytes does not wrap round in the 16-bit field.
  node->pathLength = u16(std::min<std::size_t>(path.size(), 0xFFFF));
  for (char& c : path)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return path;
}

// The size the order sorts by (0 for the order by path).
u64 SortSize(const DirNode* node, AllocSort order) {
  switch (order) {
    case AllocSort::TreeBytes: return node->treeBytes;
    case AllocSort::DirBytes: return node->dirBytes;
    case AllocSort::EaBytes: return node->eaBytes;
    case AllocSort::Path: break;
  }
  // Equal sizes for every node make the path comparison alone decide the order.
  return 0;
}

}  // namespace

int CompareAllocEntries(DirNode* a, DirNode* b, AllocSort order) {
  u64 x = SortSize(a, order), y = SortSize(b, order);
  // Compared rather than subtracted, as the sizes are unsigned 64-bit: 500 against 200 gives -1,
  // which puts the larger first.
  if (x != y) return x > y ? -1 : 1;
  return FoldedPath(a).compare(FoldedPath(b));
}

void SortAllocList(std::vector<DirNode*>& list, AllocSort order) {
  // Slot 0 and at most one node: nothing to order. The pathLength of that single node is not
  // refreshed here.
  if (list.size() <= 2) return;
  // Each path is built once for the whole sort.
  struct Key {
    u64 size;
    std::string path;
    DirNode* node;
  };
  std::vector<Key> keys;
  keys.reserve(list.size() - 1);
  for (std::size_t i = 1; i < list.size(); ++i) {
    DirNode* n = list[i];
    keys.push_back({SortSize(n, order), FoldedPath(n), n});
  }
  // Must agree with CompareAllocEntries: larger size first, then folded path. Sorting prepared
  // keys avoids rebuilding two paths for each comparison.
  std::sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) {
    if (a.size != b.size) return a.size > b.size;
    return a.path < b.path;
  });
  for (std::size_t i = 0; i < keys.size(); ++i) list[i + 1] = keys[i].node;
}

std::string AllocLineText(const DirNode* node, u16 h) {
  std::string line(80, ' ');
  auto put = [&](std::size_t at, std::string_view text) {
    // A size text wider than its column lengthens the line instead of writing past its end.
    if (line.size() < at + text.size()) line.resize(at + text.size(), ' ');
    line.replace(at, text.size(), text);
  };
  put(0, SizeField(node->treeBytes, 10));
  put(14, SizeField(node->dirBytes, 10));
  // The path in its cells from column 41, or scrolled by 10 cells a step from 31, and
  // the line cut at 79 cells.
  std::string path = BuildNodePath(node);
  std::size_t at = 41;
  if (h == 0) {
    put(30, SizeField(node->eaBytes, 5));
  } else {
    // The dots replace the EA column and show that the start of the path is cut off. With h = 3
    // the path is shown from its cell 30 on, in 48 cells.
    put(28, "...");
    at = 31;
    path = FromCell(path, std::size_t(10) * h);
  }
  // Cuts the line exactly where the path begins, so the append below lands in the right column.
  line.resize(at);
  line += path.substr(0, FitCells(path, 79 - at));
  return PadCells(line, 79);
}

std::string AllocHeaderText(u16 h) {
  std::string line(79, ' ');
  line.replace(0, 13, "Bytes in Tree");
  line.replace(18, 9, "Directory");
  if (h == 0) {
    line.replace(33, 3, "EAs");
    line.replace(41, 4, "Path");
  } else {
    line.replace(31, 4, "Path");
  }
  return line;
}

namespace {

struct AllocScreenState {
  // Points at the caller's variable, so a drive change inside the screen is seen by the caller
  // too.
  u16* drive = nullptr;
  std::vector<DirNode*> list;
  ListIndex searchFrom = 0;
  // The scroll offset the header was last drawn for; -1 matches no offset, so the first line drawn
  // also draws the header.
  int headerScroll = -1;
};

AllocScreenState* state = nullptr;

DriveState& Drive() { return DriveRecord(*state->drive); }

void Refill(ListBox& box) {
  // Reads the current drive's root and base path, so *state->drive must already name the right
  // drive. The cursor is not moved; callers reset it, since old indexes mean nothing in the new
  // list.
  FillAllocList(Drive().root, allocFilter, Drive().allocBasePath, state->list);
  {
    SavedScreen save;
    SortingNotice();
    SortAllocList(state->list, allocSortMode);
  }
  box.count = ListIndex(state->list.size() - 1);
}

void DrawAllocLine(ListBox& box, ListIndex index, u16 row, u16, u8 attr) {
  // The header depends on the horizontal scroll, so it is redrawn by whichever line is drawn first
  // after the offset changes.
  if (int(box.scroll) != state->headerScroll) {
    SetAttr(palette.ScreenAttr);
    PutText(AllocHeaderText(box.scroll), 2, 0);
    state->headerScroll = box.scroll;
  }
  u8 previous = SetAttr(attr);
  // Rows without an entry are blanked, which clears what a longer list left there.
  if (index >= 1 && index < state->list.size())
    PutText(AllocLineText(state->list[index], box.scroll), row, 0);
  else
    ClearRect(row, 0, row, 78, attr);
  SetAttr(previous);
}

void AfterRedraw(ListBox&, ListIndex, u16&) {
  DrawTreeStatus(*state->drive, TreeStatusOf::AllocationScreen, true);
}

void Search(ListIndex& current, ListIndex from) {
  std::string upper = UpperName(findText);
  // Searches forward without wrapping round; slot 0 is skipped because it holds no node. When
  // nothing matches, current stays where it was.
  for (ListIndex i = std::max<ListIndex>(from, 1); i < state->list.size(); ++i) {
    // The whole path is searched, so SRC finds \SRC and also every listed directory below it.
    if (UpperName(BuildNodePath(state->list[i])).find(upper) != std::string::npos) {
      current = i;
      return;
    }
  }
  NoticeBox("No match", palette.DialogAttr);
}

// True when the filter was changed and the list filled again; Esc changes nothing.
bool FilterForm(ListBox& box, ListIndex current) {
  SavedScreen save;
  Window* window = nullptr;
  WinAlloc(window);
  window->title = "Filter";
  window->width = 50;
  window->height = 16;
  window->flags = WinCentred | WinDoubleFrame | WinShadow;
  window->attr = palette.DialogAttr;
  ButtonList buttons(nullptr);
  WinOpen(window);
  WinDraw(window);
  std::string base = Drive().allocBasePath;
  // Without a base path the form proposes the path of the current line; confirming the form
  // unchanged makes that path the filter.
  if (base.empty() && current >= 1 && current < state->list.size())
    base = BuildNodePath(state->list[current]);
  PadRight(base, 254);
  // The form edits copies, so Esc can leave the filter in use untouched.
  AllocFilter edited = allocFilter;
  i64 levels = edited.levels;
  const u16 top = window->top, left = window->left;
  u8 attr = window->attr;
  auto label = [&](u16 row, std::string_view text) { WinText(window, text, row, 5, attr); };
  label(2, "Basepath:");
  label(4, "Bytes in Tree >= :");
  label(6, "Bytes in Dir  >= :");
  label(8, "Bytes in EAs  >= :");
  label(10, "Levels  :");
  WinText(window, "(KB)", 4, 5 + 19 + 11, attr);
  WinText(window, "(KB)", 6, 5 + 19 + 11, attr);
  FormBegin(palette.FieldIdleAttr, palette.FieldAttr, nullptr, nullptr);
  FormAddField(base, u16(top + 2), u16(left + 5 + 10), "@!@C@S20");
  FormAddNumber(edited.treeKB, u16(top + 4), u16(left + 5 + 19), 10);
  FormAddNumber(edited.dirKB, u16(top + 6), u16(left + 5 + 19), 10);
  FormAddNumber(edited.eaBytes, u16(top + 8), u16(left + 5 + 19), 10);
  FormAddNumber(levels, u16(top + 10), u16(left + 5 + 10), 2);
  u16 key = FormRun(1);
  WinClose(window, 1);
  WinFree(window);
  if (key == KeyEsc) return false;
  // Edited as a 64-bit number and clamped to 0 to 99 before narrowing; 0 switches the limit off.
  edited.levels = u16(std::clamp<i64>(levels, 0, 99));
  allocFilter = edited;
  // Removes the padding added for the field; with it the prefix test would match no path.
  TrimRight(base);
  Drive().allocBasePath = base;
  // The form's saved screen is closed before Refill saves the screen again for its sorting notice.
  save.Close();
  Refill(box);
  return true;
}

void PrintList() {
  if (AskPrintFile() != 0) return;
  WithPrintNotice(
      [](void*) { PrintAllocList(Drive(), state->list, printFileName); }, nullptr);
}

// True when another drive is current now, its tree listed: SelectDrive makes the chosen
// drive current (and names it in chosen); a drive without a tree is scanned first, and
// when that scan is cancelled the previous drive is made current again.
bool ChangeDrive(ListBox& box) {
  const u16 before = *state->drive;
  u16 chosen = before;
  // Choosing the same drive again counts as no change, so the list and cursor stay as they are.
  if (SelectDrive(chosen, DriveRange::FromC) == CancelCode || chosen == before) return false;
  if (!DriveRecord(chosen).root && ScanTree(chosen, "\\") == TreeCancelled) {
    DosSelectDisk(before);
    return false;
  }
  *state->drive = chosen;
  // Comes after the drive number is stored, because Refill finds the tree through it.
  Refill(box);
  return true;
}

void KeyHook(ListBox& box, ListIndex& current, u16& key, u16& flags) {
  // Letters are folded first, so each command below needs only its upper-case case; control and
  // Alt keys are separate codes.
  if (key >= 'a' && key <= 'z') key = u16(key - 'a' + 'A');
  switch (key) {
    case KeyEnter:
    case KeyTab: flags |= HookSelect; break;
    case KeyF(5): flags |= HookClose; break;
    case KeyF(1): ShowHelp(HelpContext::AllocationScreen); flags |= HookRedraw; break;
    case KeyCtrl('F'):
      if (FilterForm(box, current)) current = 1;
      flags |= HookRedraw;
      break;
    case 'S': {
      u16 choice = SortModeDialog(SortDialog::Allocation, allocSortMode);
      static constexpr std::pair<u16, AllocSort> orderOf[] = {
          {'T', AllocSort::TreeBytes},
          {'S', AllocSort::DirBytes},
          {'E', AllocSort::EaBytes},
          {'N', AllocSort::Path}};
      // A choice that matches no entry, such as a cancelled dialog, leaves the order alone.
      for (auto [itemKey, order] : orderOf)
        if (choice == itemKey) {
          allocSortMode = order;
          // Remembers the node, not its index, so that the cursor can follow the same directory to
          // its new place after sorting.
          DirNode* at = current < state->list.size() ? state->list[current] : nullptr;
          {
            SavedScreen save;
            SortingNotice();
            SortAllocList(state->list, allocSortMode);
          }
          for (ListIndex i = 1; i < state->list.size(); ++i)
            if (state->list[i] == at) current = i;
        }
      flags |= HookRedraw;
      break;
    }
    case 'F': {
      std::string text = findText;
      FitField(text, 40);
      // Only a confirmed text replaces findText, so N goes on with the earlier text after Esc.
      if (InputBox(text, 40, "@!@C", "String:", "Find Directory") != KeyEsc) {
        findText = text;
        TrimRight(findText);
        Search(current, 1);
      }
      flags |= HookRedraw;
      break;
    }
    case 'N':
      Search(current, current + 1);
      flags |= HookRedraw;
      break;
    case 'Z':
      if (current >= 1 && current < state->list.size())
        NoticeBox(BuildNodePath(state->list[current]), palette.DialogAttr);
      flags |= HookRedraw;
      break;
    case 'P':
      PrintList();
      flags |= HookRedraw;
      break;
    case 'L':
      if (ChangeDrive(box)) current = 1;
      flags |= HookRedraw;
      break;
    case KeyAlt('A'):
      ShowAsciiTable();
      flags |= HookRedraw;
      break;
    case KeyAlt('L'):
      EditVolumeLabel(*state->drive);
      flags |= HookRedraw;
      break;
    default: return;
  }
  // A handled key is cleared so the list box does not act on it as well; Enter and Tab are kept
  // for the selection.
  if (key != KeyEnter && key != KeyTab) key = 0;
  box.count = ListIndex(state->list.size() - 1);
}

}  // namespace

// Returns the directory chosen, or null when the screen was left without a selection. The node
// still belongs to the tree of the drive, and drive may have changed meanwhile, so callers must
// read drive again before using the result.
DirNode* AllocationScreen(u16& drive, DirNode* cursor) {
  AllocScreenState s;
  s.drive = &drive;
  AllocScreenState* outer = state;
  state = &s;
  SavedScreen save;
  ClearRect(1, 0, 24, 79, palette.ScreenAttr);
  SetAttr(palette.ScreenAttr);
  DrawHLine(1, 0, 79);
  DrawHLine(23, 0, 79);
  ListBox box;
  Refill(box);
  box.first = 1;
  // A cursor directory that the filter dropped is not found, and the list opens on its first line.
  for (ListIndex i = 1; i < s.list.size(); ++i)
    if (s.list[i] == cursor) box.first = i;
  box.top = 3;
  box.left = 0;
  box.bottom = 20;
  box.right = 79;
  box.maxScroll = 20;
  box.attr = palette.ScreenAttr;
  box.barAttr = palette.HighlightAttr;
  box.drawItem = DrawAllocLine;
  box.keyHook = KeyHook;
  box.afterRedraw = AfterRedraw;
  box.screen = MenuScreenAllocation;
  DrawTreeStatus(drive, TreeStatusOf::AllocationScreen, true);
  u16 result = RunListBox(box);
  DirNode* chosen = nullptr;
  if (result == ListSelected && box.selected >= 1 && box.selected < s.list.size())
    chosen = s.list[box.selected];
  // The state record is a local of this function, so the pointer must go back to the previous one
  // before returning.
  state = outer;
  return chosen;
}
