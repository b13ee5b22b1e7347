// The reference screens: the quick help with its five topics, the ASCII table of the
// code page, and the about box.
#include <algorithm>
#include <array>
#include <mutex>
#include <string>

#include "core/errors.h"
#include "core/version.h"
#include "core/input.h"
#include "core/keys.h"
#include "platform/base/dos.h"
#include "platform/terminal/vio.h"
#include "system/helptexts.h"
#include "system/system.h"
#include "tui/buttons.h"
#include "tui/list.h"
#include "tui/screen.h"
#include "tui/window.h"

namespace {

constexpr const char* HelpFile = "RODUDIR.MSG";
// Topic texts of the pick list, in the order of their messages.
constexpr std::array<const char*, HelpTopicCount> TopicTexts = {
    "File/Directory Screen", "Directory Tree Screen", "Allocation Screen", "File View/HexEdit",
    "QOR/2 Highlights"};
constexpr std::size_t TopicWidth = 29;
// A help line keeps the characters up to this position of its slot.
constexpr std::size_t LineSlotLength = 160;

// The topic a screen's F1 preselects: its help context to the topic number.
u16 TopicOfContext(HelpContext context) {
  switch (context) {
    case HelpContext::TreeScreen: return 2;
    case HelpContext::Viewer: return 4;
    case HelpContext::AllocationScreen: return 3;
    case HelpContext::FileScreen: break;
  }
  return 1;
}

std::string TopicText(u16 topic) {
  std::string text = " ";
  text += TopicTexts[topic - 1];
  text.resize(TopicWidth, ' ');
  return text;
}

// The message set built into the program, registered once before the first retrieval.
void RegisterHelpMessages() {
  static std::once_flag once;
  std::call_once(once, [] {
    for (int n = 0; n < HelpTopicCount; ++n)
      RegisterBuiltInMessages(HelpFile, u16(n + 1), HelpMessages[n]);
  });
}

// The message of the topic: a help file found along DPATH wins over the one built in.
ApiRet HelpMessage(u16 topic, std::string& text) {
  RegisterHelpMessages();
  std::string file;
  if (DosSearchPath(2, "DPATH", HelpFile, file) != NO_ERROR) file = HelpFile;
  const std::string_view insertion;
  return DosGetMessage(&insertion, 1, text, topic, file);
}

// The lines of a message: the final CR LF dropped, split at each CR (and the LF after
// it); each line starts with one blank.
TextArray HelpLines(std::string message) {
  TextArray lines(1);
  if (message.size() >= 2) message.resize(message.size() - 2);
  std::size_t at = 0;
  while (at < message.size()) {
    std::size_t end = message.find('\r', at);
    if (end == std::string::npos) end = message.size();
    std::string line = " " + message.substr(at, end - at);
    if (line.size() > LineSlotLength - 1) line.resize(LineSlotLength - 1);
    lines.push_back(std::move(line));
    at = end;
    if (at < message.size() && message[at] == '\r') ++at;
    if (at < message.size() && message[at] == '\n') ++at;
  }
  return lines;
}

// The topic the user picks (0 when the list was left with Esc).
u16 PickTopic(u16 preselected) {
  PickListDesc desc;
  desc.items = NewTextArray(HelpTopicCount, 0);
  for (u16 topic = 1; topic <= HelpTopicCount; ++topic) desc.items[topic] = TopicText(topic);
  desc.count = HelpTopicCount;
  desc.first = preselected;
  desc.title = " Select Help Item";
  ButtonList hints;
  hints.Add(" ~ESC~ Close ", KeyEsc, 24, 0, 0);
  hints.Add(" ~RETURN~ Select Entry ", KeyEnter, 24, 0, 0);
  desc.hints = hints.Release();
  desc.top = 8;
  desc.left = 20;
  desc.bottom = 17;
  desc.right = 50;
  desc.attr = palette.PickAttr;
  desc.barAttr = palette.PickBarAttr;
  desc.keyHook = ListSelectOnEnter;
  u16 key = 0;
  const u16 chosen = PickList(desc, key);
  return key == ListSelected ? chosen : 0;
}

void ShowHelpText(u16 topic) {
  std::string message;
  PickListDesc desc;
  desc.items = TextArray(1);
  if (HelpMessage(topic, message) == NO_ERROR) desc.items = HelpLines(std::move(message));
  // A box without lines would not show its title either: a failed retrieval shows the
  // title over one empty line.
  if (desc.items.size() < 2) desc.items.emplace_back();
  desc.count = u16(std::min<std::size_t>(desc.items.size() - 1, 0xFFFF));
  std::string title(79, ' ');
  title.replace(2, TopicWidth, TopicText(topic));
  title.replace(62, 10, "Quick Help");
  desc.title = title;
  desc.first = 1;
  desc.maxScroll = 100;
  desc.flags = ListScrollMode;
  desc.top = 3;
  desc.left = 2;
  desc.bottom = 22;
  desc.right = 77;
  desc.attr = palette.PickAttr;
  desc.barAttr = palette.PickAttr;
  u16 key = 0;
  PickList(desc, key);
}

// The text of code c in the ASCII table: the character, a blank and its code. Code 0
// shows nothing.
std::string AsciiCell(u8 c, bool hex) {
  if (c == 0) return {};
  std::string text{char(c), ' '};
  if (hex) {
    text += HexByte(c);
    text += ' ';
  } else {
    text += FormatNumber(c, c < 100 ? 2 : 3);
  }
  return text;
}

}  // namespace

int ShowHelp(HelpContext context) {
  SavedScreen saved;
  u16 topic = 0;
  {
    SavedScreen list;
    topic = PickTopic(TopicOfContext(context));
  }
  if (topic != 0) ShowHelpText(topic);
  return 0;
}

int ShowAsciiTable() {
  SavedScreen saved;
  SuspendClock();
  ButtonList hints;
  hints.Add("~ESC~ Cancel", KeyEsc, 24, 0, 0);
  hints.Add("~F2~ Toggle Hex/Decimal", KeyF(2), 24, 0, 0);
  bool hex = false;
  for (u16 key = 0; key != KeyEsc;) {
    ClearScreen(palette.ScreenAttr);
    SetButtonColours(ButtonStyle::Standard);
    LayoutButtons(hints.get(), 0, 0, 0, LayoutSpread);
    const u8 previous = SetAttr(palette.ScreenAttr);
    PutText(hex ? "Hex" : "Dec Mode", 24, 71);
    for (int c = 0; c < 256; ++c) {
      const std::string text = AsciiCell(u8(c), hex);
      if (!text.empty()) PutText(text, u16(c % 24), u16(7 * (c / 24)));
    }
    u16 codePage = 437;
    VioGetCp(codePage);
    PutText("Codepage: " + FormatNumber(codePage, 3), 24, 0);
    SetAttr(previous);
    key = RunButtons(hints.get());
    if (key == KeyF(2)) hex = !hex;
  }
  saved.Close();
  ResumeClock();
  return 0;
}

int ShowAbout() {
  NoticeBox(std::string("QOR /2   Version ") + ProgramVersion +
                "||the professional tool for administrators|of large disks||built " __DATE__,
            palette.bgGreen);
  return 0;
}
