// Print files: the file list, the tree and the allocation list written as plain text
// with CR LF line ends to a name the user types -- a file, or a printer device, which
// the file services hand to the print spooler.
#include <algorithm>
#include <string>
#include "core/errors.h"
#include "core/keys.h"
#include "filelist/panel.h"
#include "records/drives.h"
#include "records/fileentry.h"
#include "system/system.h"
#include "tree/nodes.h"
#include "tree/outputfile.h"
#include "tree/printfiles.h"
#include "tree/tree.h"
#include "tree/treeview.h"
#include "tui/buttons.h"
#include "tui/field.h"
#include "tui/screen.h"
#include "tui/window.h"

std::string printFileName;

namespace {

// A print file being written: lines gathered into large writes. The first failure
// stops the writing; the file then never takes the name's place.
struct PrintSink {
  OutputFile file;
  std::string buffer;
  ApiRet rc = NO_ERROR;

  void Add(std::string_view text) {
    buffer += text;
    if (buffer.size() >= 65536) Flush();
  }
  void Flush() {
    if (rc == NO_ERROR) rc = file.Write(buffer);
    buffer.clear();
  }
  // Writes the rest and puts the file in place; a failure is shown in the error box.
  void Finish() {
    Flush();
    if (rc != NO_ERROR) {
      ErrorBox(rc, "DosWrite()");
      return;
    }
    if (ApiRet c = file.Commit()) ErrorBox(c, "DosClose()");
  }
};

void Overlay(std::string& line, std::size_t at, std::string_view piece) {
  if (line.size() < at + piece.size()) line.resize(at + piece.size(), ' ');
  line.replace(at, piece.size(), piece);
}

void Set(std::string& line, std::size_t at, char ch) {
  if (line.size() <= at) line.resize(at + 1, ' ');
  line[at] = ch;
}

}  // namespace

std::string PrintHeaderLine(std::string_view label, u32 dirCount, std::string_view date) {
  std::string line = "Volume: " + std::string(label);
  PadRight(line, 35);
  line += "Directories: " + std::to_string(dirCount);
  PadRight(line, 60);
  line += "Date: " + std::string(date) + "\r\n\r\n";
  return line;
}

std::string FileListLine(const FileEntry& e) {
  std::string line = DateText(e.writeDate, false) + "  " + TimeText(e.writeTime) + " " +
                     SizeField(e.eaSize, 5) + "  " + SizeField(e.size, 8) + " ";
  std::string attrs = " ......";
  if (e.attributes & AttrDirectory) attrs[1] = 'd';
  if (e.attributes & AttrSystem) attrs[2] = 's';
  if (e.attributes & AttrHidden) attrs[3] = 'h';
  if (e.attributes & AttrReadOnly) attrs[4] = 'r';
  if (e.attributes & AttrArchive) attrs[5] = 'a';
  if (e.eaSize != 0) attrs[6] = 'x';
  line += attrs;
  line += (e.attributes & AttrDirectory) ? "  \\" : "   ";
  line += e.name;
  line += "\r\n";
  return line;
}

std::string AllocListLine(const DirNode* node) {
  std::string line(512, ' ');
  Overlay(line, 0, SizeField(node->treeBytes, 10));
  Overlay(line, 14, SizeField(node->dirBytes, 10));
  Overlay(line, 30, SizeField(node->eaBytes, 5));
  std::string path = BuildNodePath(node);
  line.resize(41);
  return line + path + "\r\n";
}

std::string TreePrintLine(DirNode* start, u16 d, bool firstLine, TreeSizeMode mode,
                          u64 limit) {
  const bool sizes = mode != TreeSizeMode::Standard;
  const std::size_t width = sizes ? 18 : 13;
  std::string line(1024, ' ');
  if (!start) return {};
  u16 depth = d;
  std::size_t up = d;
  for (DirNode* p = start->parent; p; p = p->parent) {
    --up;
    if (p->nextSibling) Set(line, width * up, char(0xB3));
  }
  std::size_t s = width * d;
  if (!firstLine) {
    Set(line, s, start->nextSibling ? char(0xC3) : char(0xC0));
    Set(line, s + 1, char(0xC4));
  }
  if (start->firstChild)
    for (std::size_t c = s + 2; c <= s + width + 1; ++c) Set(line, c, char(0xC4));
  auto writeName = [&](const DirNode* n) {
    std::string name = ShortNodeName(n->name.view());
    Overlay(line, s + 2, name);
    return s + 2 + name.size();
  };
  std::size_t p = writeName(start);
  // A size text is written when the size is not 0 and no limit is set or the size is
  // above it.
  auto sizeText = [&](const DirNode* n, bool advanceAlways) {
    u64 size = ModeSize(n, mode);
    bool above = limit == 0 || size > limit;
    if (size != 0 && above) {
      Overlay(line, p, FormatSize(size, mode));
      p += 6;
    } else if (advanceAlways && above) {
      p += 6;
    }
  };
  if (sizes) sizeText(start, true);
  for (DirNode* n = start; n->firstChild && !n->collapsed;) {
    ++depth;
    s = width * depth;
    n = n->firstChild;
    if (n->nextSibling) {
      Set(line, s, char(0xC2));
      Set(line, s + 1, char(0xC4));
    }
    p = writeName(n);
    if (sizes) sizeText(n, false);
    if (n->firstChild) {
      for (std::size_t c = p; c <= s + width + 1; ++c) Set(line, c, char(0xC4));
      p = std::max(p, s + width + 2);
    }
  }
  line.resize(p);
  return line + "\r\n";
}

int AskPrintFile() {
  PadRight(printFileName, 260);
  std::string field = printFileName.substr(0, 260);
  int r = InputBox(field, 54, "@B@C@S54", "Print file:", "");
  TrimRight(field);
  TrimRight(printFileName);
  if (r != KeyEsc) printFileName = field;
  return r;
}

void WithPrintNotice(void (*print)(void* context), void* context) {
  SavedScreen save;
  TextBox("Creating Printfile", palette.DialogAttr, 0, 0);
  print(context);
}

int PrintFileList(FileList& list, u16 count, PrintEntries entries) {
  int r = AskPrintFile();
  if (r != 0) return r;
  TextBox("Creating Printfile", palette.DialogAttr, 0, 0);
  OutputFile file;
  if (ApiRet rc = file.Create(printFileName)) {
    ErrorBox(rc, printFileName);
    return rc;
  }
  for (u16 i = 1; i <= count && i < list.entries.size(); ++i) {
    const FileEntry& e = list.entries[i];
    if (entries == PrintEntries::Marked && !e.mark) continue;
    if (ApiRet w = file.Write(FileListLine(e))) {
      ErrorBox(w, "DosWrite()");
      // Stopped: no print file of part of the list takes the name.
      if (!AskContinue()) return w;
    }
  }
  if (ApiRet rc = file.Commit()) {
    ErrorBox(rc, printFileName);
    return rc;
  }
  return 0;
}

void PrintTree(const DriveState& drive, std::string_view name) {
  if (!drive.root) return;
  std::string label;
  QueryVolumeLabel(u16(UpperChar(drive.root->name.view()[0]) - '@'), label);
  TreeStats stats = VisibleTreeStats(drive.root);
  PrintSink sink;
  if (ApiRet rc = sink.file.Create(name)) {
    ErrorBox(rc, "DosOpen()");
    return;
  }
  sink.Add(PrintHeaderLine(label, drive.dirCount, TodayText()));
  // The lines one after the other, each found from the one before.
  u16 depth = 0;
  DirNode* start = drive.root;
  for (u32 k = 0; k <= stats.lastLine && start && sink.rc == NO_ERROR; ++k) {
    sink.Add(TreePrintLine(start, depth, k == 0, sizeMode, dirSizeLimit));
    start = NextLineStart(start, depth);
  }
  sink.Finish();
}

void PrintAllocList(const DriveState& drive, const std::vector<DirNode*>& list,
                    std::string_view name) {
  PrintSink sink;
  if (ApiRet rc = sink.file.Create(name)) {
    ErrorBox(rc, "DosOpen()");
    return;
  }
  sink.Add(PrintHeaderLine(drive.volumeLabel, drive.dirCount, TodayText()));
  for (std::size_t i = 1; i < list.size() && sink.rc == NO_ERROR; ++i)
    sink.Add(AllocListLine(list[i]));
  sink.Finish();
}
