// The session code pages (437, the default, and 850): the character shown for each
// byte, and the byte of a Unicode character.
#pragma once
#include <string>
#include "platform/base/types.h"

// The Unicode character a code-page byte shows as a screen glyph (0x01 is a smiling
// face, 0x18 an up arrow, 0xB3 a box line ...; 0x00 shows as a blank).
char32_t CodePageGlyph(u8 byte, u16 codePage = 437);
// The byte of a Unicode character in the code page; -1 when the code page lacks it.
// Control characters below U+0020 and U+007F have no byte (their glyph bytes stand for
// the glyphs, not for the controls).
int CodePageByte(char32_t ch, u16 codePage = 437);
// The current session code page (437 unless chosen otherwise).
u16 SessionCodePage();
void SetSessionCodePage(u16 codePage);
// The screen cells a Unicode character takes: 2 for the East Asian wide and fullwidth
// characters (and the emoji terminals show wide), 1 for the rest, 0 for what cannot
// stand in a cell of its own (controls, combining marks, zero-width and format
// characters, private use, noncharacters). A table of our own, not the locale's.
int CharCells(char32_t ch);
// Appends a Unicode character to the text in UTF-8 (the terminal's and the Linux
// names' encoding).
void AppendUtf8(std::string& out, char32_t ch);
