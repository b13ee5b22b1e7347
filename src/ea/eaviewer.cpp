// The extended-attribute viewer: the whole EA list of one file or directory, read with
// one query, shown five lines per attribute (name, size, type, data, a blank line) in
// a framed list, with the data as characters or as hexadecimal bytes.
#include <algorithm>
#include <string>
#include <vector>

#include "core/errors.h"
#include "core/keys.h"
#include "ea/ea.h"
#include "platform/files/eas.h"
#include "platform/files/files.h"
#include "platform/files/names.h"
#include "records/switches.h"
#include "tui/buttons.h"
#include "tui/list.h"
#include "tui/screen.h"
#include "tui/window.h"

namespace {

// The list buffer the query fills; a list that needs more room is read again into a
// buffer of the size the query reports.
constexpr u32 EaBufferSize = 64000;
// Hex mode shows at most this many bytes of one value.
constexpr std::size_t HexBytesShown = 21000;

constexpr u16 FrameTop = 3, FrameLeft = 2, FrameBottom = 18, FrameRight = 76;

struct EaTypeName {
  u16 code;
  const char* text;
};
constexpr EaTypeName EaTypeTable[] = {
    {0xFFFE, "Length preceded binary"}, {0xFFFD, "Length preceded ASCII"},
    {0xFFFB, "Length preceded bitmap"}, {0xFFFA, "Metafile"},
    {0xFFF9, "Length preceded icon"},   {0xFFEE, "EA name of assoc. data"},
    {0xFFDF, "Multi-value multi-type"}, {0xFFDE, "Multi-value single-type"},
    {0xFFDD, "ASN.1"},
};

// One attribute of the list, pointing into the list buffer.
struct FeaView {
  u8 flags = 0;
  std::string_view name;
  std::string_view value;
};

// The entries of an FEALIST: the walk stops at the list's total length, and an entry
// that would run past it ends the walk (a damaged list shows what is whole).
std::vector<FeaView> WalkFeaList(const std::vector<u8>& buffer) {
  std::vector<FeaView> entries;
  if (buffer.size() < 4) return entries;
  u32 total = u32(buffer[0]) | u32(buffer[1]) << 8 | u32(buffer[2]) << 16 | u32(buffer[3]) << 24;
  total = std::min<u32>(total, u32(buffer.size()));
  const char* base = reinterpret_cast<const char*>(buffer.data());
  for (u32 at = 4; at + 4 <= total;) {
    const u8 nameLength = buffer[at + 1];
    const u16 valueLength = u16(buffer[at + 2] | buffer[at + 3] << 8);
    const u32 next = at + 5 + nameLength + valueLength;
    if (next > total) break;
    entries.push_back({buffer[at], std::string_view(base + at + 4, nameLength),
                       std::string_view(base + at + 5 + nameLength, valueLength)});
    at = next;
  }
  return entries;
}

// A figure with thousands separators, right-aligned in width columns; a wider figure
// takes the room it needs instead of losing its leading digits.
std::string FigureText(u64 value, std::size_t width, bool grouped) {
  std::string text =
      FormatNumber(i64(value), 20, grouped ? NumberFormat::Grouped : NumberFormat::Plain);
  TrimLeft(text);
  if (text.size() < width) text.insert(0, width - text.size(), ' ');
  return text;
}

std::string TypeText(std::string_view value) {
  if (value.size() >= 2) {
    const u16 code = u16(u8(value[0]) | u8(value[1]) << 8);
    for (const EaTypeName& type : EaTypeTable)
      if (type.code == code) return type.text;
  }
  return "Unknown EA type";
}

std::string DataText(std::string_view value, bool hex) {
  std::string text = "DATA: ";
  if (!hex) {
    // A letter written in UTF-8 (the encoding of Linux EA texts) as a name holds it:
    // its code-page byte, or its escape, which shows as the letter. Every other byte
    // stays itself, a NUL a blank.
    for (std::size_t i = 0; i < value.size();) {
      char32_t ch = 0;
      if (std::size_t n = u8(value[i]) >= 0xC2 ? Utf8CharAt(value, i, ch) : 0) {
        text += CharToCodePage(ch);
        i += n;
      } else {
        text += value[i] == '\0' ? ' ' : value[i];
        ++i;
      }
    }
    return text;
  }
  const std::size_t shown = std::min(value.size(), HexBytesShown);
  for (std::size_t i = 0; i < shown; ++i) {
    text += HexByte(u8(value[i]));
    text += ' ';
  }
  if (shown < value.size()) {
    text.pop_back();
    text += " ...";
  }
  return text;
}

// Lines 5k+1 to 5k+5 for attribute k; entry 0 is unused.
TextArray DisplayLines(const std::vector<FeaView>& entries, bool hex, std::size_t& longest) {
  TextArray lines(1);
  lines.reserve(entries.size() * 5 + 1);
  for (const FeaView& entry : entries) {
    lines.push_back("NAME: " + std::string(entry.name));
    const u64 size = 5 + entry.name.size() + entry.value.size();
    lines.push_back("SIZE: " + FigureText(size, 5, true));
    std::string type = "TYPE: " + TypeText(entry.value);
    if (entry.flags & FEA_NEEDEA) {
      type.resize(40, ' ');
      type += "(Critical EA)";
    }
    lines.push_back(std::move(type));
    lines.push_back(DataText(entry.value, hex));
    lines.emplace_back();
  }
  longest = 0;
  for (const std::string& line : lines) longest = std::max(longest, TextCells(line));
  return lines;
}

// What the key handler leaves for the viewer: F2 closes the box so that it opens again
// in the other mode.
struct ViewerState {
  bool toggle = false;
};

void EaKeyHook(ListBox& list, ListIndex& current, u16& key, u16& hookFlags) {
  auto* state = static_cast<ViewerState*>(list.context);
  const u16 width = u16(list.right - list.left);
  switch (key) {
    case KeyF(2):
      state->toggle = true;
      hookFlags |= HookClose;
      key = 0;
      break;
    case KeyHome:
      list.scroll = 0;
      hookFlags |= HookRedraw;
      key = 0;
      break;
    case KeyEnd: {
      const std::size_t length =
          current < list.items->size() ? TextCells((*list.items)[current]) : 0;
      list.scroll = length > width ? u16(std::min<std::size_t>(length - width + 1, list.maxScroll)) : 0;
      hookFlags |= HookRedraw;
      key = 0;
      break;
    }
    default:
      break;
  }
}

Button* EaViewerHints() {
  ButtonList hints;
  hints.Add("~ESC~ Close", KeyEsc, 24, 0, 0);
  hints.Add("~HOME~ Data Beg.", KeyHome, 24, 0, 0);
  hints.Add("~END~ Data End", KeyEnd, 24, 0, 0);
  hints.Add("~\x18\x19 \x1B\x1A~ Scroll", 0, 24, 0, 0);
  hints.Add("~Ctrl \x1B\x1A~ Fast Scroll", 0, 24, 0, 0);
  hints.Add(eaHexMode ? "~F2~ ASCII" : "~F2~ HEX", KeyF(2), 24, 0, 0);
  return hints.Release();
}

// Reads the whole EA list of path; a list longer than the buffer is read again into a
// buffer of the size the query asks for.
ApiRet ReadEaList(std::string_view path, std::vector<u8>& buffer) {
  u32 room = EaBufferSize;
  for (int attempt = 0; attempt < 3; ++attempt) {
    buffer.assign(room, 0);
    const u32 asked = room - 4;
    for (int i = 0; i < 4; ++i) buffer[i] = u8(asked >> (8 * i));
    EAOP eaop;
    eaop.fpFEAList = buffer.data();
    const ApiRet rc = DosQPathInfo(path, eaop);
    if (rc != ERROR_BUFFER_OVERFLOW) return rc;
    const u32 needed = u32(buffer[0]) | u32(buffer[1]) << 8 | u32(buffer[2]) << 16 | u32(buffer[3]) << 24;
    if (needed <= room) return rc;
    room = needed + 4;
  }
  return ERROR_BUFFER_OVERFLOW;
}

}  // namespace

std::vector<std::string> EaDisplayLines(const std::vector<u8>& feaList, bool hex) {
  std::size_t longest = 0;
  return DisplayLines(WalkFeaList(feaList), hex, longest);
}

int EaViewer(std::string_view path) {
  std::vector<u8> buffer;
  if (ApiRet rc = ReadEaList(path, buffer); rc != NO_ERROR) {
    ErrorBox(rc, path);
    return CancelCode;
  }
  const u32 listLength = u32(buffer[0]) | u32(buffer[1]) << 8 | u32(buffer[2]) << 16 | u32(buffer[3]) << 24;
  if (listLength <= 4) {
    NoticeBox("No Extended Attributes related", palette.DialogAttr);
    return 0;
  }
  const std::vector<FeaView> entries = WalkFeaList(buffer);

  SavedScreen saved;
  u16 first = 1;
  for (;;) {
    std::size_t longest = 0;
    PickListDesc desc;
    desc.items = DisplayLines(entries, eaHexMode, longest);
    desc.count = u16(std::min<std::size_t>(desc.items.size() - 1, 0xFFFF));
    desc.maxScroll = u16(std::min<std::size_t>(longest, 0xFFFF));
    desc.first = std::min<u16>(first, std::max<u16>(desc.count, 1));
    desc.title = " EA Data: " + ShortenText(path, 60);
    desc.footer = " EA Count:" + FigureText(entries.size(), 4, false) +
                  "   EA Length:" + FigureText(listLength, 5, true) + " Bytes";
    desc.hints = EaViewerHints();
    desc.top = FrameTop;
    desc.left = FrameLeft;
    desc.bottom = FrameBottom;
    desc.right = FrameRight;
    desc.attr = palette.PickAttr;
    desc.barAttr = palette.PickBarAttr;
    desc.keyHook = EaKeyHook;
    ViewerState state;
    desc.context = &state;
    u16 key = 0;
    first = PickList(desc, key);
    if (!state.toggle) break;
    eaHexMode = !eaHexMode;
    saved.Restore();
  }
  return 0;
}
