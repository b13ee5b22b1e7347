// Programs, the command shell and the editor: a program or batch file run through the
// shell in this terminal with the "Starting:" and "Ended:" screens, the Execute form,
// the shell until the user types exit, and the editor in a session of its own.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/errors.h"
#include "core/input.h"
#include "core/keys.h"
#include "platform/base/dos.h"
#include "platform/files/drives.h"
#include "platform/files/names.h"
#include "platform/terminal/mou.h"
#include "platform/system/process.h"
#include "system/system.h"
#include "tui/buttons.h"
#include "tui/field.h"
#include "tui/menu.h"
#include "tui/screen.h"
#include "tui/window.h"

namespace {

// The texts of the Execute form and the editor, kept for the whole run.
std::string execProgram, execBefore, execAfter;
std::string editorName;
u16 sessionType = 0;

constexpr std::size_t ExecWidth = 256;
constexpr std::size_t EditorNameWidth = 30;
constexpr u64 EditorQuestionSize = 500000;
constexpr const char* PromptMark = "QOR /2 ";

u8 Yellow() { return IsColourMode() ? 0x0E : 0x07; }

// The word a shell command line gets for a file of the list, quoted: a name of the
// current directory as it stands there, a name with its drive or directory as its
// whole Linux path. A name that starts with "-" gets "./" in front, so the program
// takes it for a file and never for an option.
std::string FileArgument(std::string_view name) {
  const bool plain = name.find_first_of(":\\") == std::string_view::npos;
  std::string linuxPath;
  if (plain || LinuxPathOf(name, linuxPath) != NO_ERROR) linuxPath = NameFromCodePage(name);
  if (!linuxPath.empty() && linuxPath[0] == '-') linuxPath.insert(0, "./");
  return ShellQuote(linuxPath);
}

// The same for the file run as the program: "./" in front of a plain name, so that the
// file itself runs rather than a program of that name along PATH.
std::string ProgramWord(std::string_view name) {
  const bool plain = name.find_first_of(":\\") == std::string_view::npos;
  return plain ? ShellQuote("./" + NameFromCodePage(name)) : FileArgument(name);
}

// The Starting/Ended screens around one command line run through the shell; shown is
// the name on those screens.
int RunCommandLine(std::string_view shown, const std::string& commandLine, u16 flags) {
  std::string message = "Starting: ";
  message += shown;
  ClearScreen(0x07);
  ShowCursor(1);
  const u8 previous = SetAttr(Yellow());
  PutText(message, 0, 0);
  SetCursor(3, 0);

  std::string args = "X";
  args += '\0';
  args += "/C  " + commandLine;
  args += '\0';
  args += '\0';
  SuspendInputThreads();
  std::string failName;
  ResultCodes codes;
  // What the child wrote stays on the terminal while the key is awaited; only rows 0
  // and 24 are drawn over it.
  const ApiRet rc = DosExecPgm(failName, u16(flags | EXEC_KEEP_SCREEN), args, {}, codes, "CMD.EXE");
  MouSetEventMask(mouseState.eventMask, mouseState.handle);
  KeyboardSetup();
  ResumeInputThreads();
  ShowCursor(0);
  SetAttr(Yellow());

  ClearRect(24, 0, 24, 79, 0x07);
  ClearRect(0, 0, 0, 79, 0x07);
  message = "Ended: ";
  message += shown;
  PutText(message, 0, 0);
  PutText("Press any key to continue... ", 24, 0);
  SetAttr(previous);
  FlushMouse();
  InputEvent event{};
  GetEvent("", event);
  DosShowProgramScreen();
  ErrorBox(rc, message);
  return rc;
}

// The environment for the shell: "QOR /2 " in front of the prompt, so the user sees
// where the shell runs (PROMPT, and PS1 for the shells that use it).
std::string ShellEnvironment() {
  const std::string block = DosGetEnv();
  std::string copy;
  std::size_t at = 0;
  while (at < block.size() && block[at] != '\0') {
    std::size_t end = block.find('\0', at);
    std::string entry = block.substr(at, end - at);
    for (const char* name : {"PROMPT=", "PS1="}) {
      if (entry.compare(0, std::strlen(name), name) == 0) entry.insert(std::strlen(name), PromptMark);
    }
    copy += entry;
    copy += '\0';
    at = end + 1;
  }
  copy += '\0';
  return copy;
}

// The window of a form of this screen: centred, double frame and shadow in the dialog
// colour, the Execute and Cancel buttons three rows above its bottom edge; the form
// begins with them. Closed and freed when it goes out of scope.
class FormWindow {
 public:
  FormWindow(std::string_view title, u16 width, u16 height) {
    Window* w = window_.get();
    w->title = std::string(title);
    w->width = width;
    w->height = height;
    w->flags = WinShadow | WinDoubleFrame | WinCentred;
    w->attr = palette.DialogAttr;
    WinOpen(w);
    WinDraw(w);
    buttons_ = ButtonList(ExecCancelButtons(u16(w->top + w->height - 3), w->left));
    FormBegin(palette.bgWhite, palette.bgCyan, buttons_.get(), nullptr);
  }
  Window* get() const { return window_.get(); }

 private:
  OwnedWindow window_;
  ButtonList buttons_;
};

}  // namespace

// The session type the editor text asks for. Its switch words are the words after the
// program name that begin with "/" and a switch written right behind the name
// ("vim/FS"); a "/" inside a path is part of the name. "/FS" gives 1, "/WIN" 2, "/PM"
// 3, in any case, each one found overriding the earlier; switch words of which none is
// known keep the last type; no switch words at all give 0.
u16 EditorSessionType(std::string_view text, u16 last) {
  std::string upper(text);
  ToUpperText(upper);
  std::vector<std::string> words;
  for (std::size_t at = 0; at < upper.size();) {
    const std::size_t end = std::min(upper.find(' ', at), upper.size());
    if (end > at) words.push_back(upper.substr(at, end - at));
    at = end + 1;
  }
  if (words.empty()) return 0;
  struct Switch {
    const char* word;
    u16 type;
  };
  constexpr Switch known[] = {{"/FS", 1}, {"/WIN", 2}, {"/PM", 3}};
  std::vector<std::string> switches(words.begin() + 1, words.end());
  std::erase_if(switches, [](const std::string& w) { return w[0] != '/'; });
  for (const Switch& k : known) {
    const std::string_view first = words[0], word = k.word;
    if (first.size() > word.size() && first.substr(first.size() - word.size()) == word)
      switches.emplace_back(word);
  }
  if (switches.empty()) return 0;
  u16 type = last;
  for (const Switch& k : known)
    for (const std::string& w : switches)
      if (w == k.word) type = k.type;
  return type;
}

// The program name of the editor text: everything up to the first blank, or up to a
// session switch written right behind it ("vim/FS"); a "/" inside a path belongs to
// the name.
std::string EditorProgramName(std::string_view text) {
  std::string name(text.substr(0, text.find(' ')));
  std::string upper = name;
  ToUpperText(upper);
  for (const char* word : {"/FS", "/WIN", "/PM"}) {
    const std::size_t at = upper.rfind(word);
    if (at != std::string::npos && at + std::strlen(word) == upper.size()) {
      name.resize(at);
      upper.resize(at);
    }
  }
  return name;
}

int GetEnvValue(std::string_view name, std::string& value) {
  const std::string block = DosGetEnv();
  std::size_t at = 0;
  while (at < block.size() && block[at] != '\0') {
    const std::size_t end = block.find('\0', at);
    const std::string_view entry(block.data() + at, end - at);
    if (entry.size() > name.size() && entry.substr(0, name.size()) == name && entry[name.size()] == '=') {
      value = std::string(entry.substr(name.size() + 1));
      return 0;
    }
    at = end + 1;
  }
  return -1;
}

int RunProgram(std::string_view name, std::string_view parameters, u16 flags) {
  std::string params(parameters);
  TrimRight(params);
  std::string line = ProgramWord(name);
  if (!params.empty()) line += " " + params;
  return RunCommandLine(name, line, flags);
}

int ExecuteDialog(std::string_view name) {
  SavedScreen saved;
  for (std::string* text : {&execProgram, &execBefore, &execAfter}) text->resize(ExecWidth, ' ');
  u16 key = 0;
  {
    FormWindow form("Execute", 70, 14);
    Window* window = form.get();
    WinText(window, "Program Name:", 3, 8, palette.DialogAttr);
    WinInput(window, execProgram, 3, 22, "@S40");
    WinTextCentred(window, "Arguments", 5, palette.DialogAttr);
    const std::string shortName = ShortenText(name, 40);
    const u16 column = u16(35 - int(shortName.size() + 24) / 2);
    WinInput(window, execBefore, 7, column, "@S12");
    WinText(window, shortName, 7, u16(column + 13), palette.DialogAttr);
    WinInput(window, execAfter, 7, u16(column + 13 + shortName.size() + 1), "@S12");
    key = FormRun(1);
  }
  for (std::string* text : {&execProgram, &execBefore, &execAfter}) TrimRight(*text);
  if (key == KeyEsc || IsBlank(execProgram)) return 0;
  std::string arguments = execBefore;
  if (!IsBlank(execBefore)) arguments += ' ';
  arguments += FileArgument(name);
  if (!IsBlank(execAfter)) arguments += " " + execAfter;
  RunCommandLine(execProgram, execProgram + " " + arguments, 0);
  MouSetEventMask(mouseState.eventMask, mouseState.handle);
  return 0;
}

int RunShell() {
  SuspendInputThreads();
  ApiRet rc = NO_ERROR;
  {
    SavedScreen saved;
    ClearScreen(0x07);
    const u8 previous = SetAttr(Yellow());
    PutText("[ RETURN WITH EXIT ]", 3, 0);
    SetAttr(previous);
    SetCursor(4, 0);
    ShowCursor(1);
    const std::string environment = ShellEnvironment();
    MouSetEventMask(mouseState.startEventMask, mouseState.handle);
    std::string failName;
    ResultCodes codes;
    // The mark goes in front of the prompt once the shell's own start files have set it.
    rc = DosExecShell(failName, environment, PromptMark, codes);
    MouSetEventMask(mouseState.eventMask, mouseState.handle);
  }
  KeyboardSetup();
  ShowCursor(0);
  ResumeInputThreads();
  ErrorBox(rc, "  DosExecPgm  ");
  return 0;
}

int StartEditor(std::string_view name, u64 size) {
  SavedScreen saved;
  if (size > EditorQuestionSize) {
    ClearHintLine();
    Rect frame;
    MessageFrame("Filesize greater than 500 KB||Continue loading ?", palette.DialogAttr, 44, 11, frame);
    const u16 answer = AskYesNoCancel(u16(frame.bottom - 3), BtnNo, ButtonStyle::Standard);
    saved.Restore();
    if (answer != 'Y') return 0;
  }
  if (IsBlank(editorName) && GetEnvValue("RADIVAZ", editorName) != 0) editorName = "E.EXE /PM";
  TrimRight(editorName);
  sessionType = EditorSessionType(editorName, sessionType);
  StartData data;
  data.sessionType = sessionType;
  data.pgmName = EditorProgramName(editorName);
  data.pgmInputs = std::string(name);
  const std::string context = "Loading Editor:" + editorName;
  ShowCursor(1);
  u32 session = 0, process = 0;
  const ApiRet rc = DosStartSession(data, session, process);
  KeyboardBinaryMode();
  saved.Restore();
  ShowCursor(0);
  ErrorBox(rc, context);
  return 0;
}

int SpecifyEditor() {
  FormWindow form("Specify Editor", 74, 15);
  Window* window = form.get();
  if (IsBlank(editorName)) GetEnvValue("RADIVAZ", editorName);
  if (editorName.size() > EditorNameWidth) editorName.resize(EditorNameWidth);
  editorName.resize(EditorNameWidth, ' ');
  WinText(window, "Name: ", 3, 21, palette.DialogAttr);
  // Program names keep their case: Linux names are case-sensitive.
  WinInput(window, editorName, 3, 27, "@S30");
  WinTextCentred(window, "** You can specify editor's name and sessiontype in the environment **", 6,
                 palette.DialogAttr);
  WinTextCentred(window, "Example : SET RADIVAZ=Q.EXE {/FS, /WIN, /PM}", 8, palette.DialogAttr);
  FormRun(1);
  TrimRight(editorName);
  return 0;
}
