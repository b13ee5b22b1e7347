// Key codes of Alt with a letter.
#include "core/keys.h"

namespace {

// Scan codes of the letter keys A to Z on a PC keyboard.
constexpr u8 LetterScan[26] = {
    0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,  // A-M
    0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C,  // N-Z
};

}  // namespace

u16 KeyAlt(char letter) {
  char upper = (letter >= 'a' && letter <= 'z') ? char(letter - 'a' + 'A') : letter;
  if (upper < 'A' || upper > 'Z') return 0;
  return u16(0x100 + LetterScan[upper - 'A']);
}
