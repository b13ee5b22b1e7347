// The terminal key decoder fed arbitrary bytes. The bytes of one burst decode to the
// same keys and mouse reports however the reads cut them up (whole, one byte at a
// time, or in pieces chosen by the input), since only a pause ends a sequence early;
// every report lies on the screen. The same holds with key strings of a terminal's own
// (a table of the shapes terminfo entries have, some the prefix of another).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>
#include "platform/terminal/keydecode.h"
#include "platform/terminal/vio.h"

namespace {

KeyString K(const char* bytes, NamedKey key, u8 mods = 0) { return {bytes, key, mods}; }

const std::vector<KeyString> terminalStrings = {
    K("\x1b\t", NamedKey::Tab, ModShift),       // the Linux console's Shift-Tab
    K("\x1b[[A", NamedKey::F1),
    K("\x1b[M", NamedKey::F1),                  // SCO function keys
    K("\x1b[P", NamedKey::F4),
    K("\x1b[Y", NamedKey::F1, ModShift),
    K("\x1b[k", NamedKey::F1, ModCtrl),
    K("\x1bOT", NamedKey::F5),                  // PuTTY's VT100 mode
    K("\x1bO[", NamedKey::F12),
    K("\x1b[1;5A", NamedKey::Up, ModCtrl),
    K("\x1b[11^", NamedKey::F1, ModCtrl),
    K("\x1bOa", NamedKey::Up, ModCtrl),
    K("\x1b[2", NamedKey::Ins),                 // a prefix of the next one
    K("\x1b[2$x", NamedKey::Ins, ModShift),
};

std::string Describe(const std::vector<DecodedInput>& events) {
  std::string s;
  char buf[48];
  for (const DecodedInput& e : events) {
    switch (e.kind) {
      case DecodedInput::Kind::Key:
        std::snprintf(buf, sizeof buf, "K%02X/%02X/%X ", e.key.ch, e.key.scan, e.key.shiftState);
        break;
      case DecodedInput::Kind::Mouse:
        std::snprintf(buf, sizeof buf, "M%X@%u,%u/%X ", e.buttons, e.row, e.column,
                      e.shiftState);
        break;
      default:
        std::snprintf(buf, sizeof buf, "R%d ", int(e.kind));
        break;
    }
    s += buf;
  }
  return s;
}

void Check(const std::vector<DecodedInput>& events) {
  for (const DecodedInput& e : events) {
    if (e.kind == DecodedInput::Kind::Mouse &&
        (e.row >= ScreenRows || e.column >= ScreenColumns || (e.buttons & ~0x7Eu)))
      std::abort();
    if (e.kind == DecodedInput::Kind::Key && e.key.ch == 0 && e.key.scan == 0) std::abort();
  }
}

// Feeds the bytes in pieces of the given lengths (cycled), then lets the Esc delay
// run out.
std::string DecodeInPieces(std::string_view bytes, std::string_view lengths,
                           const std::vector<KeyString>* keys) {
  KeyDecoder d(keys);
  std::vector<DecodedInput> out;
  size_t k = 0;
  while (!bytes.empty()) {
    size_t n = lengths.empty() ? bytes.size() : 1 + u8(lengths[k++ % lengths.size()]) % 16;
    n = std::min(n, bytes.size());
    d.Feed(bytes.substr(0, n), out);
    bytes.remove_prefix(n);
  }
  d.Timeout(out);
  if (d.Pending()) std::abort();
  Check(out);
  return Describe(out);
}

}  // namespace

// Input: one byte L, then L bytes of piece lengths, then the terminal's bytes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::string_view all(reinterpret_cast<const char*>(data), size);
  size_t l = std::min<size_t>(u8(all[0]) % 8, size - 1);
  std::string_view lengths = all.substr(1, l);
  std::string_view bytes = all.substr(1 + l);

  for (const std::vector<KeyString>* keys : {static_cast<const std::vector<KeyString>*>(nullptr),
                                              &terminalStrings}) {
    std::string whole = DecodeInPieces(bytes, {}, keys);
    std::string bytewise = DecodeInPieces(bytes, std::string_view("\0", 1), keys);
    std::string pieces = DecodeInPieces(bytes, lengths, keys);
    if (whole != bytewise || whole != pieces) {
      std::fprintf(stderr, "whole:    %s\nbytewise: %s\npieces:   %s\n", whole.c_str(),
                   bytewise.c_str(), pieces.c_str());
      std::abort();
    }

    // Pauses anywhere (after each piece) must not break the decoder either.
    KeyDecoder d(keys);
    std::vector<DecodedInput> out;
    for (size_t i = 0; i < bytes.size(); i += 7) {
      d.Feed(bytes.substr(i, 7), out);
      if (u8(bytes[i]) & 1) d.Timeout(out);
    }
    d.Timeout(out);
    Check(out);
  }
  return 0;
}
