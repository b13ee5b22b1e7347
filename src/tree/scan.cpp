// The tree scan: the whole drive or a subtree read into nodes, and the refresh of a
// subtree. The platform's tree walk reads the directories ahead on its worker threads;
// this thread builds the nodes in the order of the search -- a directory's
// subdirectories in the order listed, then each of them with everything below it --
// counts them, shows the count and watches for a cancel.
#include <algorithm>
#include <string>
#include <vector>
#include "core/errors.h"
#include "fileops/copyengine.h"
#include "platform/files/treescan.h"
#include "records/drives.h"
#include "system/system.h"
#include "tree/nodes.h"
#include "tree/tree.h"
#include "tui/buttons.h"
#include "tui/progress.h"
#include "tui/window.h"

namespace {

struct ScanRun {
  u16 drive = 0;
  u32 count = 0;            // directories read so far
  Window* window = nullptr;
  u32 failures = 0;         // directories that could not be read
  bool ownEas = false;      // the base takes the EA size of its own listing
};

// The count right-aligned in 5 columns; a larger count takes the columns it needs to
// the left.
void ShowCount(const ScanRun& run) {
  if (!run.window) return;
  const u16 digits = u16(std::to_string(run.count).size());
  const u16 width = std::max<u16>(5, digits);
  WinNumber(run.window, run.count, 2, u16(3 - std::min<u16>(3, u16(width - 5))), width,
            run.window->attr);
}

std::string DrivePath(u16 drive, const DirNode* node) {
  return std::string{char('@' + drive), ':'} + BuildNodePath(node);
}

// A directory that could not be opened or listed. The first is shown with its path and
// the question whether to go on; the scan then goes on without asking again, and the
// number of further ones is told once at the end.
bool GoOnAfterFailure(ScanRun& run, ApiRet rc, const DirNode* node) {
  if (++run.failures > 1) return true;
  ErrorBox(rc, DrivePath(run.drive, node));
  return AskContinue();
}

// Reads the directory path (of the current drive) and everything below it into node.
// 0, or CancelCode when cancelled.
int ScanDirectory(std::string_view path, DirNode* base, ScanRun& run) {
  base->firstChild = nullptr;
  TreeScan walk;
  std::string full = std::string{char('@' + run.drive), ':'} + std::string(path);
  if (ApiRet rc = walk.Open(full)) return GoOnAfterFailure(run, rc, base) ? 0 : CancelCode;
  struct Item {
    DirNode* node;
    TreeScanDir* dir;
  };
  std::vector<Item> pending{{base, walk.Base()}};
  NodeStore& store = StoreOf(base);
  while (!pending.empty()) {
    Item item = pending.back();
    pending.pop_back();
    DirNode* node = item.node;
    TreeScanListing& listing = walk.Listing(item.dir);
    if (node != base || run.ownEas) node->eaBytes = listing.eaBytes == 4 ? 0 : listing.eaBytes;
    node->dirBytes += listing.fileBytes;
    node->treeBytes = node->dirBytes;
    if (listing.rc != NO_ERROR && !GoOnAfterFailure(run, listing.rc, node)) return CancelCode;
    std::size_t first = pending.size();
    DirNode* last = nullptr;  // the node's children are new: appended behind the last
    for (TreeScanChild& child : listing.subdirs) {
      DirNode* n = NewNode(store, child.name, "ReadTree #1");
      n->parent = node;
      n->prevSibling = last;
      (last ? last->nextSibling : node->firstChild) = n;
      last = n;
      ++run.count;
      pending.push_back({n, child.dir});
    }
    if (!listing.subdirs.empty()) ShowCount(run);
    walk.Release(item.dir);
    std::reverse(pending.begin() + std::ptrdiff_t(first), pending.end());
    if (CancelRequested()) return CancelCode;
  }
  return 0;
}

void TellFailures(const ScanRun& run) {
  if (run.failures > 1)
    NoticeBox(std::to_string(run.failures - 1) + " more directories could not be read",
              palette.ErrorAttr);
}

Window* OpenScanWindow(std::string_view text) {
  Window* window = ScanProgress(ProgressOpen);
  WinText(window, text, 2, 9, window->attr);
  return window;
}

}  // namespace

DirNode* CreateRootChain(u16 drive, std::string_view basePath) {
  const char rootName[] = {char('@' + drive), ':', '\\', 0};
  DirNode* root = NewNode(nullptr, rootName, "QOL002");
  DirNode* last = root;
  if (basePath.size() > 1) {
    root->pathOnly = 1;
    std::size_t at = 0;
    while (at < basePath.size()) {
      std::size_t end = basePath.find('\\', at);
      if (end == std::string_view::npos) end = basePath.size();
      if (end > at) {
        DirNode* n = NewNode(root, basePath.substr(at, end - at), "QOL004");
        n->pathOnly = 1;
        AppendChild(last, n);
        last = n;
      }
      at = end + 1;
    }
  }
  DriveRecord(drive).root = root;
  return last;
}

int ScanTree(u16 drive, std::string_view basePath) {
  DriveState& state = DriveRecord(drive);
  if (state.root) return 0;
  DirNode* base = CreateRootChain(drive, basePath);
  ScanRun run;
  run.drive = drive;
  run.ownEas = base->parent != nullptr;
  std::string rootName(state.root->name.view());
  rootName.pop_back();
  run.window = OpenScanWindow("Directories read on Disk " + rootName);
  run.count = 1;
  base->pathOnly = 0;
  ShowCount(run);
  int result = ScanDirectory(basePath, base, run);
  ScanProgress(ProgressClose);
  if (result == CancelCode) {
    FreeSubtree(state.root, true);
    state.root = nullptr;
    return TreeCancelled;
  }
  state.dirCount = run.count;
  state.allocBasePath.clear();
  QueryVolumeLabel(drive, state.volumeLabel);
  state.dirCount = ComputeTotals(base);
  TellFailures(run);
  return 0;
}

int RefreshSubtree(DirNode* node) {
  DirNode* oldChildren = node->firstChild;
  const u64 dirBytes = node->dirBytes, treeBytes = node->treeBytes;
  const u8 pathOnly = node->pathOnly;
  std::string path = BuildNodePath(node);
  node->dirBytes = node->treeBytes = 0;
  ScanRun run;
  u16 drive = u16(UpperChar(TreeRoot(node)->name.view()[0]) - '@');
  run.drive = drive;
  run.window = OpenScanWindow("Directory Entries Refreshed ");
  node->pathOnly = 0;
  node->firstChild = nullptr;
  int result = ScanDirectory(path, node, run);
  ScanProgress(ProgressClose);
  // The children that are not kept go with everything below them, each taken off the
  // list first so that releasing it cannot reach the node's other ones.
  DirNode* drop = result == CancelCode ? node->firstChild : oldChildren;
  if (result == CancelCode) node->firstChild = oldChildren;
  while (drop) {
    DirNode* next = drop->nextSibling;
    drop->prevSibling = drop->nextSibling = nullptr;
    FreeSubtree(drop, true);
    drop = next;
  }
  if (result == CancelCode) {
    node->dirBytes = dirBytes;
    node->treeBytes = treeBytes;
    node->pathOnly = pathOnly;
    return TreeCancelled;
  }
  TellFailures(run);
  return 0;
}
