// The tree screen: the drive's tree in compact lines (a directory's first subdirectory
// on the same line to its right), the cursor, folding and levels, horizontal scrolling
// by levels, both position bars, the status line and the tree commands.
#include <algorithm>
#include <string>
#include <vector>
#include "core/errors.h"
#include "core/hooks.h"
#include "core/input.h"
#include "core/keys.h"
#include "ea/ea.h"
#include "fileops/copyengine.h"
#include "fileops/entryops.h"
#include "fileops/transfer.h"
#include "filelist/panel.h"
#include "platform/base/dos.h"
#include "platform/terminal/console.h"
#include "platform/files/drives.h"
#include "records/drives.h"
#include "system/system.h"
#include "tree/nodes.h"
#include "tree/tree.h"
#include "tree/treeview.h"
#include "tui/buttons.h"
#include "tui/field.h"
#include "tui/list.h"
#include "tui/menu.h"
#include "tui/progress.h"
#include "tui/screen.h"
#include "tui/window.h"

namespace {

constexpr u16 FirstTreeRow = 2;
constexpr u16 TreeRows = 18;
constexpr u16 LastTreeRow = FirstTreeRow + TreeRows - 1;
// While the button stays down on an arrow cell the step repeats, first after 100 ms and
// then every 25 ms.
constexpr u32 FirstRepeatMs = 100;
constexpr u32 NextRepeatMs = 25;

// marker serves three purposes: directories with pathOnly set, the sign for extended attributes,
// and sizes shown while no size limit is set.
struct TreeColours {
  u8 normal, cursor, home, marker, highlight;
};

TreeColours Colours() {
  return {palette.ScreenAttr, palette.HighlightAttr,
          u8(palette.bgWhite | palette.fgBlue | palette.bright), u8(palette.bgWhite | palette.fgRed),
          palette.HighlightAttr};
}

struct TreeView {
  u16 drive = 0;
  DirNode* cursorNode = nullptr;
  DirNode* homeNode = nullptr;
  u32 topLine = 0;
  u16 firstLevel = 0;
  DirNode* lastRoot = nullptr;
  bool redraw = true;
  bool result = false;  // the current directory or drive changed
  bool leave = false;
  // Read from the drive record at each use, because a scan or a restore replaces the root.
  DirNode* Root() const { return DriveRecord(drive).root; }
};

// The order decides when several apply: the cursor colour wins over home, and home over the
// pathOnly colour.
u8 NodeAttr(const TreeView& v, const DirNode* n, const TreeColours& c) {
  if (n == v.cursorNode) return c.cursor;
  if (n == v.homeNode) return c.home;
  if (n->pathOnly) return c.marker;
  return c.normal;
}

// Columns outside 0 to 78 are dropped, which lets callers draw past the edges and keeps column 79
// for the position bar.
void Put(char ch, u16 row, int column, u8 attr) {
  if (column < 0 || column > 78) return;
  SetAttr(attr);
  PutChar(ch, row, u16(column));
}

void PutClipped(std::string_view text, u16 row, int column, u8 attr) {
  if (column > 78) return;
  std::string shown(text);
  if (column < 0) {
    if (std::size_t(-column) >= TextCells(text)) return;
    shown = FromCell(text, std::size_t(-column));
    column = 0;
  }
  shown.resize(FitCells(shown, std::size_t(79 - column)));
  SetAttr(attr);
  PutText(shown, row, u16(column));
}

// One tree line on a screen row; false when the line does not exist.
bool DrawTreeLine(const TreeView& v, DirNode* start, u16 startDepth, u32 line, u16 row) {
  const TreeColours c = Colours();
  u8 previous = SetAttr(c.normal);
  ClearRect(row, 0, row, 78, c.normal);
  if (!start) {
    SetAttr(previous);
    return false;
  }
  const int width = TreeSlotWidth(sizeMode), levels = TreeLevels(sizeMode);
  const int first = v.firstLevel;
  auto visible = [&](int depth) { return depth >= first && depth < first + levels; };
  auto columnOf = [&](int depth) { return (depth - first) * width; };
  int dp = int(startDepth) - 1;
  for (DirNode* p = start->parent; p; p = p->parent, --dp)
    if (p->nextSibling && visible(dp)) Put(char(0xB3), row, columnOf(dp), c.normal);
  DirNode* n = start;
  int depth = startDepth;
  for (;;) {
    if (visible(depth)) {
      const int col = columnOf(depth);
      char c0 = ' ', c1 = ' ';
      if (n == start) {
        if (line > 0) {
          c0 = n->nextSibling ? char(0xC3) : char(0xC0);
          c1 = char(0xC4);
        }
      } else {
        c0 = n->nextSibling ? char(0xC2) : col == 0 ? char(0x11) : char(0xC4);
        c1 = char(0xC4);
      }
      Put(c0, row, col, c.normal);
      Put(c1, row, col + 1, c.normal);
      if (n->eaBytes) Put(char(0x07), row, col + 1, c.marker);
      // Cut as in print files, but by cells.
      std::string name = CutText(n->name.view(), 12);
      PutClipped(name, row, col + 2, NodeAttr(v, n, c));
      int p = col + 2 + int(TextCells(name));
      if (sizeMode != TreeSizeMode::Standard) {
        u64 size = ModeSize(n, sizeMode);
        if (size != 0 && size >= dirSizeLimit) {
          PutClipped(FormatSize(size, sizeMode), row, p,
                     dirSizeLimit != 0 ? c.highlight : c.marker);
          p += 6;
        }
      }
      if (n->firstChild) {
        for (; p < col + width; ++p) Put(char(0xC4), row, p, c.normal);
        if (n->collapsed || !visible(depth + 1)) Put(char(0x10), row, col + width, c.normal);
      }
    }
    if (!n->firstChild || n->collapsed || depth + 1 >= first + levels) break;
    n = n->firstChild;
    ++depth;
  }
  SetAttr(previous);
  return true;
}

// The start of the top line is searched once and the rows then step from line to line. Rows past
// the end of the tree get a null start, for which DrawTreeLine just clears the row.
void DrawTreeRows(const TreeView& v) {
  u16 depth = 0;
  DirNode* n = LineStart(v.Root(), v.topLine, &depth);
  for (u16 r = 0; r < TreeRows; ++r) {
    u32 line = v.topLine + r;
    DrawTreeLine(v, n, depth, line, u16(FirstTreeRow + r));
    if (n) n = NextLineStart(n, depth);
  }
}

// Draws the whole line the directory stands on, since several directories share a line. A line
// outside the visible rows is left alone.
void DrawLineOf(const TreeView& v, const DirNode* node) {
  u16 depth = 0;
  u32 line = NodeLine(node);
  if (line < v.topLine || line >= v.topLine + TreeRows) return;
  DirNode* start = LineStart(v.Root(), line, &depth);
  DrawTreeLine(v, start, depth, line, u16(FirstTreeRow + line - v.topLine));
}

// The bars show the cursor's line and depth, not the scroll position. Depth counts from 0, so the
// number of levels is the deepest depth plus 1.
void DrawBars(const TreeView& v) {
  TreeStats stats = VisibleTreeStats(v.Root());
  u16 depth = 0;
  u32 line = NodeLine(v.cursorNode, &depth);
  VPositionBar(BarTree, 79, 1, 20, line, 0, stats.lastLine);
  HPositionBar(BarTree, 21, 0, 79, depth, i64(stats.deepest) + 1);
}

void InitView(TreeView& v) {
  v.lastRoot = v.Root();
  std::string dir;
  DosQCurDir(0, dir);
  v.homeNode = v.cursorNode = FindNodeByPath(v.Root(), dir);
  v.firstLevel = 0;
  u32 line = NodeLine(v.cursorNode);
  v.topLine = line > 9 ? line - 9 : 0;
  v.redraw = true;
}

// Makes the cursor's line visible, scrolling the rows by the difference.
void FollowCursor(TreeView& v, DirNode* oldCursor) {
  u32 line = NodeLine(v.cursorNode);
  if (line >= v.topLine && line < v.topLine + TreeRows) {
    if (oldCursor && oldCursor != v.cursorNode) DrawLineOf(v, oldCursor);
    DrawLineOf(v, v.cursorNode);
    return;
  }
  u32 newTop = line < v.topLine ? line : line - (TreeRows - 1);
  u32 shift = newTop > v.topLine ? newTop - v.topLine : v.topLine - newTop;
  // With a shift of 18 or more no row on the screen can be reused, so all are drawn.
  if (shift >= TreeRows) {
    v.topLine = newTop;
    DrawTreeRows(v);
    return;
  }
  if (oldCursor) DrawLineOf(v, oldCursor);  // takes the cursor colour off before it scrolls
  SetAttr(palette.ScreenAttr);
  ScrollRegion(FirstTreeRow, 0, LastTreeRow, 78, newTop > v.topLine ? -int(shift) : int(shift));
  bool down = newTop > v.topLine;
  v.topLine = newTop;
  for (u32 i = 0; i < shift; ++i) {
    u32 l = down ? newTop + TreeRows - shift + i : newTop + i;
    u16 depth = 0;
    DirNode* s = LineStart(v.Root(), l, &depth);
    DrawTreeLine(v, s, depth, l, u16(FirstTreeRow + l - newTop));
  }
  DrawLineOf(v, v.cursorNode);
}

void Beep() { DosBeep(100, 100); }

// ---- Nodes that go ----------------------------------------------------------------------
// A command that releases nodes (a refresh, the refresh after a make-directory, a
// delete, a directory found vanished, a rescan, a restored tree) keeps the view off them
// in one way: TakeView, before the release, notes for the home node, the cursor and the
// node that begins the top line whether it lies in the part that may go (everything
// below top, and top itself when it goes as well) and the names of its way down from
// top. SettleView, once the release is done, points each of them that lay there at the
// directory of the same names in what the command read in its place, else at the
// nearest directory above it that is still in the tree, and puts the top line back on
// the line of its node. A reference the command has moved itself (the cursor of a
// delete) stays where the command put it. When the whole tree went, the view starts
// afresh on the drive's new tree.
struct ViewPlace {
  DirNode* node = nullptr;         // what the reference named when the view was taken
  bool inside = false;             // node lies in the part that may go
  std::vector<std::string> names;  // the way down from top to node
};

struct ViewMarks {
  DirNode* top = nullptr;
  DirNode* above = nullptr;  // top's parent, which stays when top goes
  bool topGoes = false;
  ViewPlace places[3];       // the home node, the cursor, the node of the top line
};

// The reference of place i: 0 the home node, 1 the cursor, 2 the top line's node.
DirNode* PlaceNode(const TreeView& v, int i) {
  return i == 0 ? v.homeNode : i == 1 ? v.cursorNode : LineStart(v.Root(), v.topLine);
}

ViewMarks TakeView(const TreeView& v, DirNode* top, bool topGoes) {
  ViewMarks m;
  m.top = top;
  m.above = top ? top->parent : nullptr;
  m.topGoes = topGoes;
  for (int i = 0; i < 3; ++i) {
    ViewPlace& p = m.places[i];
    p.node = PlaceNode(v, i);
    const DirNode* n = p.node;
    while (n && n != top) n = n->parent;
    p.inside = n && (topGoes || p.node != top);
    if (!p.inside) continue;
    for (n = p.node; n != top; n = n->parent) p.names.emplace_back(n->name.view());
    std::reverse(p.names.begin(), p.names.end());
  }
  return m;
}

// The child of node with exactly this name; null when there is none.
DirNode* ChildNamed(DirNode* node, std::string_view name) {
  for (DirNode* c = node->firstChild; c; c = c->nextSibling)
    if (c->name.view() == name) return c;
  return nullptr;
}

// released: the command did release nodes (a cancelled one has kept them all).
void SettleView(TreeView& v, const ViewMarks& m, bool released) {
  if (!released) return;
  if (m.topGoes && !m.above) {
    InitView(v);
    return;
  }
  DirNode* settled[3];
  for (int i = 0; i < 3; ++i) {
    const ViewPlace& p = m.places[i];
    settled[i] = p.node;
    if (!p.inside) continue;
    DirNode* n = m.topGoes ? m.above : m.top;
    if (!m.topGoes)
      for (const std::string& name : p.names) {
        DirNode* child = ChildNamed(n, name);
        if (!child) break;
        n = child;
      }
    settled[i] = n;
  }
  if (v.homeNode == m.places[0].node) v.homeNode = settled[0];
  if (v.cursorNode == m.places[1].node) v.cursorNode = settled[1];
  if (settled[2]) v.topLine = NodeLine(settled[2]);
  v.redraw = true;
}

void ReleaseTree(DirNode* root) { FreeSubtree(root, true); }

// ---- Commands ---------------------------------------------------------------------------

// A new scan of the drive from the base path ("\\" the whole drive, F5; the cursor's
// path, F9) in place of the tree, which comes back when the scan is cancelled.
void Rescan(TreeView& v, const std::string& basePath) {
  DriveState& d = DriveRecord(v.drive);
  DirNode* old = d.root;
  ViewMarks marks = TakeView(v, old, true);
  d.root = nullptr;
  const bool scanned = ScanTree(v.drive, basePath) != TreeCancelled;
  if (scanned) ReleaseTree(old);
  else d.root = old;
  SettleView(v, marks, scanned);
  v.redraw = true;
}

void RecountTree(TreeView& v) {
  DriveRecord(v.drive).dirCount = ComputeTotals(v.Root());
  v.redraw = true;
}

void RefreshCursor(TreeView& v) {
  ViewMarks marks = TakeView(v, v.cursorNode, false);
  const bool refreshed = RefreshSubtree(v.cursorNode) != TreeCancelled;
  SettleView(v, marks, refreshed);
  if (refreshed) RecountTree(v);
  v.redraw = true;
}

void MakeDirectory(TreeView& v) {
  std::string name;
  for (;;) {
    if (AskName(name, "Make Directory:", NameKind::DirectoryPath) != EntryResult::Done) break;
    std::string target = BuildNodePath(v.cursorNode);
    if (target.back() != '\\') target += '\\';
    std::string_view entered = name;
    if (!entered.empty() && entered.front() == '\\') entered.remove_prefix(1);
    target += entered;
    TrimRight(target);
    if (IsDirectory(target)) {
      ErrorBox(DirectoryExistsError, target);
      continue;
    }
    if (CreatePath("", target) != NO_ERROR) continue;
    RefreshCursor(v);
    break;
  }
  v.redraw = true;
}

void Rename(TreeView& v, u16 key) {
  DirNode* node = v.cursorNode;
  if (!node->parent) return;
  {
    SavedScreen save;
    if (ChangeToNode(node->parent) != NO_ERROR) {  // never a name of another directory
      ChangeToNode(v.homeNode);
      return;
    }
    if (key == 'R') {
      ClearRect(21, 0, 22, 79, palette.ScreenAttr);
      std::string buffer;
      if (RenameEntry(node->name.view(), buffer, "New Name:") == EntryResult::Done) {
        TrimRight(buffer);
        SetNodeName(node, buffer, "DirName");
        v.redraw = true;
      }
    } else {
      std::string name(node->name.view());
      const NameCase nameCase = key == KeyF(7) ? NameCase::Upper : NameCase::Lower;
      if (ChangeCase(name, nameCase, EntryRun::Single) == 0) {
        SetNodeName(node, name, "DirName");
        v.redraw = true;
      }
    }
    ChangeToNode(v.homeNode);
  }
  if (v.redraw) node->pathLength = 0;
}

void DeleteCursor(TreeView& v) {
  DirNode* node = v.cursorNode;
  if (!node->parent) return;
  int r;
  {
    SavedScreen save;
    DeleteProgress(ProgressOpen);
    r = DeleteEntry(BuildNodePath(node), AttrDirectory, EntryRun::Single);
    DeleteProgress(ProgressClose);
  }
  if (r == 0) {
    ViewMarks marks = TakeView(v, node, true);
    v.cursorNode = UnlinkNode(node);
    FreeSubtree(node, true);
    SettleView(v, marks, true);
    RecountTree(v);
  }
  v.redraw = true;
}

void Find(TreeView& v, bool next) {
  if (!next) {
    std::string text = findText;
    FitField(text, 40);
    std::string form = text;
    int r = InputBox(form, 40, "@C@!", "String:", "Find Directory");
    if (r == KeyEsc) return;
    findText = form;
    TrimRight(findText);
  }
  std::string upper = UpperName(findText);
  DirNode* found = FindNodeByName(next ? v.cursorNode : v.Root(), upper);
  if (found) {
    v.cursorNode = found;
    v.redraw = true;
  } else {
    NoticeBox("No match", palette.DialogAttr);
  }
}

void SizeLimit(TreeView& v) {
  std::string text = "     0";
  int r = InputBox(text, 6, "@N", "Dirsize Limit (KB)", "");
  if (r == KeyEsc) return;
  TrimLeft(text);
  u64 kb = 0;
  for (char ch : text)
    if (ch >= '0' && ch <= '9') kb = kb * 10 + u64(ch - '0');
  // The limit is kept in bytes with 1000 to the KB: an entry of 250 gives 250000. Characters other
  // than digits are skipped, and an empty entry gives 0, which means no limit.
  dirSizeLimit = kb * 1000;
  v.redraw = true;
}

void ShowFullPath(const DirNode* node) {
  std::string text = "Full Path:||" + BuildNodePath(node);
  if (node->eaBytes)
    text += "||Extended Attributes: " + GroupedNumber(node->eaBytes) + " Bytes";
  NoticeBox(text, palette.DialogAttr);
}

void PrintTreeCallback(void* context) {
  const TreeView& v = *static_cast<const TreeView*>(context);
  PrintTree(DriveRecord(v.drive), printFileName);
}

void PrintTheTree(TreeView& v) {
  if (AskPrintFile() != 0) return;
  WithPrintNotice(PrintTreeCallback, &v);
}

void ChangeDrive(TreeView& v) {
  u16 before = v.drive;
  if (SelectDrive(v.drive, DriveRange::FromC) == CancelCode) return;
  u32 map = 0;
  u16 now = before;
  DosQCurDisk(now, map);
  v.drive = now;
  v.lastRoot = nullptr;
  v.result = true;
  v.redraw = true;
}

void Allocation(TreeView& v) {
  const u16 before = v.drive;
  DirNode* chosen = AllocationScreen(v.drive, v.cursorNode);
  if (v.drive != before) {  // another drive was logged there: the view follows it
    InitView(v);
    v.result = true;
  }
  if (chosen && TreeRoot(chosen) == v.Root()) {
    RevealNode(chosen);
    v.cursorNode = chosen;
  }
  v.redraw = true;
}

void ToParent(TreeView& v) {
  DirNode* n = v.cursorNode;
  if (!n->parent) return;
  // Below the root only the first subdirectory shares the root's line, and only from there does
  // the cursor move to the root. From the others the key does nothing.
  if (!n->parent->parent && n->parent->firstChild != n) return;
  v.cursorNode = n->parent;
}

// Visits the subtree from top to bottom without recursion. The climb stops at node itself, so its
// siblings keep their folding.
void ExpandAll(DirNode* node) {
  for (DirNode* n = node; n;) {
    n->collapsed = 0;
    if (n->firstChild) {
      n = n->firstChild;
      continue;
    }
    while (n != node && !n->nextSibling) n = n->parent;
    n = n == node ? nullptr : n->nextSibling;
  }
}

void PageUp(TreeView& v) {
  u32 start = NodeLine(v.cursorNode);
  for (;;) {
    u32 line = NodeLine(v.cursorNode);
    if (line == 0 || line + 19 <= start) break;
    DirNode* n = v.cursorNode;
    if (n->prevSibling) {
      v.cursorNode = n->prevSibling;
      continue;
    }
    DirNode* a = n->parent;
    while (a && a->parent && !a->prevSibling) a = a->parent;
    if (!a || !a->parent) break;
    v.cursorNode = a;
  }
}

void PageDown(TreeView& v) {
  u32 line = NodeLine(v.cursorNode);
  TreeStats stats = VisibleTreeStats(v.Root());
  // Goes 19 lines down but not past the last line, and lands on the first directory of that line,
  // whatever the cursor's depth was.
  u32 target = std::min<u32>(line + 19, stats.lastLine);
  DirNode* n = LineStart(v.Root(), target);
  if (n) v.cursorNode = n;
}

void CtrlLeft(TreeView& v) {
  DirNode* n = v.cursorNode;
  if (!n->parent || v.firstLevel == 0) return;
  --v.firstLevel;
  // Scrolling left can push the cursor out at the right. With 5 levels and a new first level of 1,
  // depths 1 to 5 are visible, so a cursor at depth 6 goes to its parent.
  if (NodeDepth(n) >= v.firstLevel + TreeLevels(sizeMode)) v.cursorNode = n->parent;
  v.redraw = true;
}

void CtrlRight(TreeView& v) {
  DirNode* n = v.cursorNode;
  u16 depth = NodeDepth(n);
  if (n->firstChild) {
    // A cursor in the leftmost level would scroll out, and TreeScreen would scroll straight back
    // to it, so it moves to the first subdirectory, unfolded if need be. A leaf in that level
    // stops the scrolling.
    if (depth == v.firstLevel) {
      n->collapsed = 0;
      v.cursorNode = n->firstChild;
    }
    ++v.firstLevel;
    v.redraw = true;
  } else if (depth != v.firstLevel) {
    ++v.firstLevel;
    v.redraw = true;
  }
}

// The keys that act on the cursor's directory first check that it still exists.
bool ChecksDirectory(u16 key) {
  switch (key) {
    case 'D': case 'R': case KeyEnter: case KeyF(8): case KeyCtrlF(5): case KeyF(9):
    case 'X': case 'Z':
      return true;
    default: return false;
  }
}

// The keys that act on the cursor's directory: its path must lie beneath the drive's
// root, else the command is an error box and nothing more.
bool ActsOnDirectory(u16 key) {
  switch (key) {
    case 'D': case 'R': case KeyF(7): case KeyShiftF(7): case KeyF(8): case KeyEnter:
    case 'X': case 'Z': case KeyCtrlF(5): case KeyF(9):
      return true;
    default: return false;
  }
}

void Dispatch(TreeView& v, u16 key) {
  DirNode* n = v.cursorNode;
  if (ActsOnDirectory(key) && !NodeLiesOnDrive(n)) return;
  switch (key) {
    case KeyEsc:
    case KeyF(3): v.leave = true; break;
    case KeyEnter:
      ChangeToNode(n);
      v.result = true;
      v.leave = true;
      break;
    case KeyTab:
    case KeyShiftTab: Allocation(v); break;
    case KeyUp:
      if (n->prevSibling) v.cursorNode = n->prevSibling;
      else if (DirNode* m = SameDepthNeighbour(n, NodeDepth(n), true)) v.cursorNode = m;
      break;
    case KeyDown:
      if (n->nextSibling) v.cursorNode = n->nextSibling;
      else if (DirNode* m = SameDepthNeighbour(n, NodeDepth(n), false)) v.cursorNode = m;
      break;
    case KeyLeft: ToParent(v); break;
    case KeyRight:
      if (n->collapsed) {
        n->collapsed = 0;
        v.redraw = true;
      }
      if (n->firstChild) v.cursorNode = n->firstChild;
      break;
    case KeyCtrlLeft: CtrlLeft(v); break;
    case KeyCtrlRight: CtrlRight(v); break;
    case KeyHome:
    case '\\': v.cursorNode = v.Root(); break;
    case KeyEnd:
      SetTreeLevels(v.Root(), 0);
      v.cursorNode = LastNode(v.Root());
      v.redraw = true;
      break;
    case KeyPgUp: PageUp(v); break;
    case KeyPgDn: PageDown(v); break;
    case '+':
      ExpandAll(n);
      v.redraw = true;
      break;
    case '-':
      if (n->firstChild) n->collapsed = 1;
      v.redraw = true;
      break;
    case '0':
    case '1':
    case '2':
      SetTreeLevels(v.Root(), u16(key - '0'));
      if (key != '0')
        while (v.cursorNode->parent && v.cursorNode->parent->parent)
          v.cursorNode = v.cursorNode->parent;
      v.redraw = true;
      break;
    case KeyF(1): ShowHelp(HelpContext::TreeScreen); break;
    case KeyF(2):
      sizeMode = NextSizeMode(sizeMode);
      v.redraw = true;
      break;
    case KeyF(5): Rescan(v, "\\"); break;
    case KeyCtrlF(5): RefreshCursor(v); break;
    case KeyF(7):
    case KeyShiftF(7):
    case 'R': Rename(v, key); break;
    case KeyF(8): MakeDirectory(v); break;
    case KeyF(9): Rescan(v, BuildNodePath(n)); break;
    case KeyCtrl('F'): SizeLimit(v); break;
    case 'D': DeleteCursor(v); break;
    case 'F': Find(v, false); break;
    case 'N': Find(v, true); break;
    case 'L': ChangeDrive(v); break;
    case 'O': RunShell(); break;
    case 'P': PrintTheTree(v); break;
    case 'Q': QuitProgram(true); break;
    case 'X': {
      SavedScreen save;
      EaViewer(std::string{char('@' + v.drive), ':'} + BuildNodePath(n));
      break;
    }
    case 'Z': ShowFullPath(n); break;
    case KeyAlt('A'): ShowAsciiTable(); break;
    case KeyAlt('L'):
      EditVolumeLabel(v.drive);
      v.redraw = true;
      break;
    case KeyAlt('N'): ShowAbout(); break;
    case KeyAlt('R'): {
      u16 drive = v.drive;
      ViewMarks marks = TakeView(v, v.Root(), true);
      const bool restored = RestoreTreeFile(drive) == 0;
      if (restored && drive != v.drive) {  // onto the drive the tree came from
        v.drive = drive;
        v.result = true;
      }
      SettleView(v, marks, restored);
      v.redraw = true;
      break;
    }
    case KeyAlt('W'): SaveTreeFile(v.drive); break;
    default: Beep(); break;
  }
}

// Turns a mouse event into a key (0: none).
u16 MouseKey(TreeView& v, const InputEvent& event) {
  if (!(event.fs & MouButton1)) return 0;
  const u16 row = event.row, col = event.col;
  // The ends of the two position bars act as arrow keys; TreeScreen repeats them while the button
  // is held.
  if (row == 1) return KeyUp;
  if (row == 20) return KeyDown;
  if (row == 21 && col == 0) return KeyLeft;
  if (row == 21 && col == 79) return KeyRight;
  if (row < FirstTreeRow || row > LastTreeRow || col > 78) return 0;
  bool expanded = false;
  DirNode* hit = HitTestNode(v.Root(), row - FirstTreeRow + v.topLine, col, v.firstLevel,
                             sizeMode, expanded);
  if (expanded) v.redraw = true;
  if (!hit) return 0;
  DirNode* old = v.cursorNode;
  // The cursor moves before a key is chosen, so the key acts on the directory that was clicked.
  v.cursorNode = hit;
  u16 key = 0;
  u8 under = ReadChar(row, col);
  // A pointer painted by the program covers the cell, so the character below it comes from the
  // saved copy.
  if (PaintsOwnPointer()) under = mouseState.savedCell[0];
  // Later tests override earlier ones: a click on a connecting line folds, a double click enters
  // the directory, and Ctrl toggles the folding in either case.
  if (under == 0xC2 || under == 0xC3 || under == 0xC4) key = '-';
  if (mouseState.doubleClick1) key = KeyEnter;
  if (shiftState.ctrlHeld) key = hit->collapsed ? '+' : '-';
  mouseState.button1Held = false;
  // A click that yields no key skips the drawing at the end of TreeScreen's loop, so the cursor
  // move is shown here unless a full redraw is due.
  if (!v.redraw) FollowCursor(v, old);
  return key;
}

bool IsRepeatKey(u16 key) {
  return key == KeyUp || key == KeyDown || key == KeyLeft || key == KeyRight;
}

}  // namespace

void DrawTreeStatus(u16 drive, TreeStatusOf screen, bool force) {
  const bool withMode = screen == TreeStatusOf::TreeScreen;
  static int shownMode = -1, shownColumn = -1;  // none shown yet
  DriveState& d = DriveRecord(drive);
  const u8 text = palette.ScreenAttr, value = palette.HighlightAttr;
  u8 previous = SetAttr(text);
  ClearRect(22, 0, 22, withMode ? 52 : 79, text);
  std::string rootName = d.root ? std::string(d.root->name.view().substr(0, 2))
                                : std::string{char('@' + drive), ':'};
  PutClipped(rootName, 22, 0, value);
  PutClipped("Vol: ", 22, 3, text);
  std::string label = d.volumeLabel;
  PadRight(label, 11);
  PutClipped(label, 22, 8, value);
  PutClipped("Count: ", 22, 20, text);
  std::string count = std::to_string(d.dirCount);
  PadRight(count, 5);
  PutClipped(count, 22, 27, value);
  int column = 27 + int(count.size()) + 1;
  if (d.freeKB != 0 || force) {
    if (d.freeKB == -1) {
      DiskSpace space;
      d.freeKB = QueryDiskSpace(drive, space) == NO_ERROR ? i64(space.freeBytes / 1000) : 0;
    }
    PutClipped("Free(KB): ", 22, column, text);
    // Ten columns for the figure; a larger one is shown in units of 1000 to fit them.
    std::string free = SizeField(u64(std::max<i64>(d.freeKB, 0)), 8);
    TrimLeft(free);
    const bool full = free.size() >= 10;
    PadRight(free, full ? 11 : 10);  // with the blank before the mode
    PutClipped(free, 22, column + 10, value);
    column += 10 + 10 + (full ? 1 : 0);
  }
  if (withMode && (force || shownMode != int(sizeMode) || shownColumn != column)) {
    ClearRect(22, u16(std::min(column, 79)), 22, 79, text);
    PutClipped(std::string("Mode: ") + SizeModeName(sizeMode), 22, column, text);
    shownMode = int(sizeMode);
    shownColumn = column;
  }
  SetAttr(previous);
}

bool TreeScreen(u16 drive) {
  TreeView v;
  v.drive = drive;
  SavedScreen save;
  ClearRect(1, 0, 19, 79, palette.ScreenAttr);
  ClearRect(20, 0, 24, 79, palette.ScreenAttr);
  SetAttr(palette.ScreenAttr);
  DrawHLine(23, 0, 79);
  u16 repeatKey = 0;
  while (!v.leave) {
    if (ScanTree(v.drive, "\\") == TreeCancelled) break;
    if (v.Root() != v.lastRoot) InitView(v);
    u16 depth = NodeDepth(v.cursorNode);
    const u16 levels = TreeLevels(sizeMode);
    if (depth < v.firstLevel) {
      v.firstLevel = depth;
      v.redraw = true;
    } else if (depth >= v.firstLevel + levels) {
      v.firstLevel = u16(depth - levels + 1);
      v.redraw = true;
    }
    if (v.redraw) {
      u32 line = NodeLine(v.cursorNode);
      if (line < v.topLine) v.topLine = line;
      if (line >= v.topLine + TreeRows) v.topLine = line - (TreeRows - 1);
      DriveRecord(v.drive).freeKB = -1;
      DrawTreeStatus(v.drive, TreeStatusOf::TreeScreen, true);
      DrawTreeRows(v);
      v.redraw = false;
    }
    DrawBars(v);
    DirNode* before = v.cursorNode;
    u16 key;
    InputEvent event{};
    if (repeatKey && MouseRepeatDue(FirstRepeatMs, NextRepeatMs)) {
      key = repeatKey;
    } else {
      repeatKey = 0;
      RepeatActive = false;
      key = MenuGetEvent(MenuScreenTree, "", event);
      if (key == KeyMouse) {
        key = MouseKey(v, event);
        if (IsRepeatKey(key) && mouseState.button1Held) repeatKey = key;
        if (key == 0) continue;
      }
    }
    ProgramKeys(key);
    if (key >= 'a' && key <= 'z') key = u16(key - 'a' + 'A');
    if (ChecksDirectory(key)) {
      ViewMarks marks = TakeView(v, v.cursorNode, true);
      const bool vanished = NodeStillValid(v.cursorNode);
      SettleView(v, marks, vanished);
      if (vanished) continue;
    }
    Dispatch(v, key);
    if (v.leave || v.redraw || v.Root() != v.lastRoot) continue;
    if (v.cursorNode != before) FollowCursor(v, before);
  }
  return v.result;
}
