// The text search of the file screen: asks for a text, searches every marked file of
// the list for it and views each file that holds it, on the match.
#include "core/errors.h"
#include "core/keys.h"
#include "platform/handles.h"
#include "search/search.h"
#include "tui/field.h"
#include "tui/menu.h"
#include "tui/progress.h"
#include "tui/screen.h"
#include "tui/window.h"
#include "viewer/filesearch.h"
#include "viewer/viewer.h"

namespace {

// Reopens the progress window when another window lies above it, so that it ends up on top for the
// next file.
void OpenSearchWindowOnTop() {
  Window* open = SearchProgress(ProgressOpen);
  if (TopWindow() != open) {
    SearchProgress(ProgressClose);
    SearchProgress(ProgressOpen);
  }
}

// Recognises the progress window by its title and leaves the screen alone when another window, or
// none, is on top.
void CloseSearchWindowIfTop() {
  Window* top = TopWindow();
  if (top && top->title == "Text Search") SearchProgress(ProgressClose);
}

}  // namespace

int TextSearchCommand(FileList& list, u16 count) {
  SavedScreen saved;
  SearchState& s = searchState;
  // Padding and cutting together give exactly the field's 40 characters, whatever length the last
  // search left.
  PadRight(s.searchText, 40);
  s.searchText.resize(40);
  s.ignoreCase = true;
  if (InputBox(s.searchText, 40, "@C@S40", "Find:", "Text Search") != 0) return CancelCode;
  ClearHintLine();
  MenuBarPlain();
  u16 result = 0;
  // Entry 0 is never searched: with count 3 and three entries, only 1 and 2 are visited.
  for (u16 i = 1; i <= count && i < list.entries.size() && result != KeyEsc; ++i) {
    OpenSearchWindowOnTop();
    const FileEntry& entry = list.entries[i];
    if (!entry.mark || (entry.attributes & AttrDirectory)) continue;
    std::string name = entry.name;
    TrimRight(name);
    FileHandle file;
    if (!OpenExisting(name, file, OpenForReading, true)) continue;
    u64 offset = 0;
    i64 r = FileSearch(file.get(), name, offset, SearchNew);
    // A cancel becomes KeyEsc, which ends the loop; other negative results only skip this file.
    if (r == CancelCode) result = KeyEsc;
    if (r < 0) continue;
    CloseSearchWindowIfTop();
    // Leaving the viewer with Esc also ends the search of the remaining files.
    result = ViewFile(file.get(), name, offset, 0x03);
    ClearHintLine();
    MenuBarPlain();
  }
  SearchProgress(ProgressClose);
  return 0;
}
