// The text search of the file screen: asks for a text, searches every marked file of
// the list for it and views each file that holds it, on the match.
#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include "core/errors.h"
#include "core/keys.h"
#include "platform/files/handles.h"
#include "platform/files/dirfiles.h"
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

// The directory part of an entry's name (with its closing backslash, or "X:"; empty for
// a name in the current directory) and the name within it. An entry of a list is a
// name in the current directory; of a result list, a full path.
std::string_view DirectoryPart(std::string_view name, std::string_view& leaf) {
  std::size_t end = name.size();
  while (end > 0 && name[end - 1] != '\\' && name[end - 1] != '/') --end;
  if (end == 0 && name.size() >= 2 && name[1] == ':') end = 2;
  leaf = name.substr(end);
  return name.substr(0, end);
}

bool IsSearched(const FileEntry& entry) { return entry.mark && !(entry.attributes & AttrDirectory); }

// The name as the search uses it: trailing blanks removed.
std::string EntryName(const FileEntry& entry) {
  std::string name = entry.name;
  TrimRight(name);
  return name;
}

// The directory of a run of entries that lie in one, opened once for the run: each of
// its files is then opened by its name there, with no path resolved per file.
struct EntryDirectory {
  std::string path;  // the directory part of the names it serves
  bool known = false;
  DirectoryFiles files;
};

// Opens an entry's file for reading. Where the open in its directory does not succeed,
// the open by its path takes over: it finds a name in another letter case and shows
// the error box with the code and the name as the open by path knows them. size: the
// size the open gave, when it gave one.
bool OpenEntryFile(const FileList& list, u16 index, u16 last, EntryDirectory& at,
                   const std::string& name, FileHandle& file, std::optional<u64>& size) {
  size.reset();
  std::string_view leaf;
  const std::string_view dir = DirectoryPart(name, leaf);
  if (!at.known || at.path != dir) {
    // The marked files of the run that lies in this directory, for the way their
    // open is prepared; a run of one goes by its path.
    u32 expected = 0;
    for (u32 k = index; k <= last; ++k) {
      const FileEntry& e = list.entries[k];
      std::string_view other;
      if (DirectoryPart(std::string_view(e.name), other) != dir) break;
      if (IsSearched(e)) ++expected;
    }
    at.path = std::string(dir);
    at.known = true;
    at.files.Close();
    if (expected > 1 && at.files.Open(at.path, expected) != NO_ERROR) at.files.Close();
  }
  u64 opened = 0;
  if (at.files.IsOpen() && at.files.OpenRead(leaf, file.Slot(), opened) == NO_ERROR) {
    file.Adopt();
    size = opened;
    return true;
  }
  return OpenExisting(name, file, OpenForReading, true);
}

}  // namespace

int TextSearchCommand(FileList& list, u16 count) {
  SavedScreen saved;
  SearchState& s = searchState;
  FitField(s.searchText, 40);
  s.ignoreCase = true;
  if (InputBox(s.searchText, 40, "@C@S40", "Find:", "Text Search") != InputEntered)
    return CancelCode;
  ClearHintLine();
  MenuBarPlain();
  u16 result = 0;
  EntryDirectory at;
  const u16 last = list.entries.empty() ? 0 : u16(std::min<std::size_t>(count, list.entries.size() - 1));
  for (u32 i = 1; i <= last && result != KeyEsc; ++i) {
    OpenSearchWindowOnTop();
    const FileEntry& entry = list.entries[i];
    if (!IsSearched(entry)) continue;
    std::string name = EntryName(entry);
    FileHandle file;
    std::optional<u64> size;
    if (!OpenEntryFile(list, u16(i), last, at, name, file, size)) continue;
    u64 offset = 0;
    i64 r = size ? FileSearch(file.get(), name, offset, SearchNew, *size)
                 : FileSearch(file.get(), name, offset, SearchNew);
    if (r == CancelCode) result = KeyEsc;
    if (r < 0) continue;
    CloseSearchWindowIfTop();
    result = ViewFile(file.get(), name, offset, ViewSearchActive | ViewFromTextSearch);
    // Names may have been replaced while the file was viewed.
    at.files.Forget();
    ClearHintLine();
    MenuBarPlain();
  }
  SearchProgress(ProgressClose);
  return 0;
}
