// The terminal key decoder, from the bytes a terminal sends to the PC keys and mouse
// reports the program receives.
#include "platform/terminal/keydecode.h"
#include <gtest/gtest.h>
#include "support/param_names.h"
#include "platform_console/describe.h"

namespace {

std::string Describe(const std::vector<DecodedInput>& events) {
  std::string s;
  for (const DecodedInput& e : events) {
    if (!s.empty()) s += ' ';
    switch (e.kind) {
      case DecodedInput::Kind::Key: s += DescribeKey(e.key); break;
      case DecodedInput::Kind::Mouse:
        s += DescribeMouse(e.buttons, e.row, e.column, e.shiftState);
        break;
      case DecodedInput::Kind::SyncOutputSupported: s += "sync"; break;
      case DecodedInput::Kind::MarginsSupported: s += "margins"; break;
      case DecodedInput::Kind::ModeState:
        s += "mode" + std::to_string(e.mode) + "=" + std::to_string(e.modeSet);
        break;
    }
  }
  return s;
}

// Decodes the bytes in one piece, then a pause (the Esc delay running out).
std::string Decode(std::string_view bytes, const std::vector<KeyString>* keys = nullptr) {
  KeyDecoder d(keys);
  std::vector<DecodedInput> out;
  d.Feed(bytes, out);
  d.Timeout(out);
  return Describe(out);
}

// The same bytes arriving one at a time, without a pause between them.
std::string DecodeBytewise(std::string_view bytes, const std::vector<KeyString>* keys = nullptr) {
  KeyDecoder d(keys);
  std::vector<DecodedInput> out;
  for (char c : bytes) d.Feed(std::string_view(&c, 1), out);
  d.Timeout(out);
  return Describe(out);
}

// The same bytes in two reads, cut after the first `cut` bytes, without a pause.
std::string DecodeInTwo(std::string_view bytes, size_t cut,
                        const std::vector<KeyString>* keys = nullptr) {
  KeyDecoder d(keys);
  std::vector<DecodedInput> out;
  d.Feed(bytes.substr(0, cut), out);
  d.Feed(bytes.substr(cut), out);
  d.Timeout(out);
  return Describe(out);
}

// One byte a read with a pause (the Esc delay running out) after each, except where a
// pause changes what the bytes mean: right after an Esc, after "ESC P" or "ESC X"
// (Alt-P and Alt-X when nothing follows), and within a key's CSI sequence.
std::string DecodeWithPauses(std::string_view bytes, const std::vector<KeyString>* keys = nullptr) {
  KeyDecoder d(keys);
  std::vector<DecodedInput> out;
  bool inCsi = false;
  for (size_t i = 0; i < bytes.size(); ++i) {
    d.Feed(bytes.substr(i, 1), out);
    const bool afterEsc = bytes[i] == '\x1b';
    const bool introducer = i > 0 && bytes[i - 1] == '\x1b';
    if (introducer && bytes[i] == '[') inCsi = true;
    else if (inCsi && bytes[i] >= 0x40 && bytes[i] <= 0x7E) inCsi = false;
    const bool afterAltKey = introducer && (bytes[i] == 'P' || bytes[i] == 'X');
    if (!afterEsc && !afterAltKey && !inCsi) d.Timeout(out);
  }
  d.Timeout(out);
  return Describe(out);
}

struct Case {
  const char* bytes;
  const char* expected;
};

class DecoderTable : public ::testing::TestWithParam<Case> {};

// The bytes decode to the expected keys whole, byte by byte, cut in two anywhere, and
// (when asked) with pauses between the bytes.
void ExpectInEverySplit(const Case& c, bool pauses, const std::vector<KeyString>* keys = nullptr) {
  const std::string bytes = c.bytes;
  const std::string shown = ::testing::PrintToString(bytes);
  EXPECT_EQ(Decode(bytes, keys), c.expected) << "bytes: " << shown;
  EXPECT_EQ(DecodeBytewise(bytes, keys), c.expected) << "bytewise: " << shown;
  if (pauses) {
    EXPECT_EQ(DecodeWithPauses(bytes, keys), c.expected) << "with pauses: " << shown;
  }
  for (size_t cut = 1; cut < bytes.size(); ++cut)
    EXPECT_EQ(DecodeInTwo(bytes, cut, keys), c.expected) << "cut after " << cut << ": " << shown;
}

TEST_P(DecoderTable, DecodesWholeBytewiseAndInTwoReads) { ExpectInEverySplit(GetParam(), false); }

const Case plainKeys[] = {
    {"a", "61/1E"},
    {"A", "41/1E"},
    {"ab", "61/1E 62/30"},
    {"+", "2B/0D"},
    {" ", "20/39"},
    {"\r", "0D/1C"},
    {"\n", "0A/1C+c"},         // LF: Ctrl-Enter (key code 10)
    {"\t", "09/0F"},
    {"\x7f", "08/0E"},         // Backspace
    {"\x08", "08/23+c"},       // Ctrl-H, also a backspace to the program
    {"\x03", "03/2E+c"},       // Ctrl-C is a key, not a signal
    {"\x1a", "1A/2C+c"},
    {"\x1c", "1C/2B+c"},
    {"\xc3\xa4", "84/00"},     // ä in code page 437
    // € has no byte in code page 437: the keys of its escape.
    {"\xe2\x82\xac", "FE/00 5B/1A 32/03 30/0B 41/1E 43/2E 5D/1B"},
    {"\xcc\x81", ""},           // a combining mark stands in no cell: dropped
    {"\xff", ""},              // not UTF-8
    {"\xc3", ""},              // cut off UTF-8
};
INSTANTIATE_TEST_SUITE_P(Plain, DecoderTable, ::testing::ValuesIn(plainKeys),
                         testnames::ByField<&Case::bytes>());

const Case escapeKeys[] = {
    {"\x1b", "1B/01"},                 // a lone Esc after the delay
    {"\x1b\x1b", "1B/01 1B/01"},
    {"\x1bx", "00/2D+a"},              // ESC prefix: Alt
    {"\x1bX", "00/2D+a"},
    {"\x1b\r", "00/1C+a"},             // Alt-Enter
    {"\x1b+", "00/1B+a"},              // Alt-+ as key code 0x11B
    {"\x1b-", "00/35+a"},              // Alt-- as key code 0x135
    {"\x1b" "1", "00/78+a"},
    {"\x1b" "0", "00/81+a"},
    {"\x1bO", "00/18+a"},              // ESC O and nothing more: Alt-O
    {"\x1b[", ""},                     // Alt-[ has no PC code
    {"\x1b\xc3\xa4", ""},              // Alt with a non-ASCII letter has none either
};
INSTANTIATE_TEST_SUITE_P(Escape, DecoderTable, ::testing::ValuesIn(escapeKeys),
                         testnames::ByField<&Case::bytes>());

const Case cursorAndFunctionKeys[] = {
    {"\x1b[A", "00/48"},
    {"\x1bOB", "00/50"},               // application cursor mode
    {"\x1b[H", "00/47"},
    {"\x1bOF", "00/4F"},
    {"\x1b[1;5D", "00/73+c"},          // Ctrl-Left
    {"\x1b[1;5C", "00/74+c"},
    {"\x1b[1;5A", "00/8D+c"},
    {"\x1b[1;2B", "00/50+s"},
    {"\x1b[1;3A", "00/98+a"},
    {"\x1b[1;5H", "00/77+c"},
    {"\x1b[1;5F", "00/75+c"},
    {"\x1bOP", "00/3B"},
    {"\x1b[1;2R", "00/56+s"},          // Shift-F3
    {"\x1b[1;5S", "00/61+c"},          // Ctrl-F4
    {"\x1bO5S", "00/61+c"},            // old xterm modifier form in SS3
    {"\x1b[15~", "00/3F"},
    {"\x1b[17~", "00/40"},
    {"\x1b[21~", "00/44"},
    {"\x1b[23~", "00/85"},
    {"\x1b[24~", "00/86"},
    {"\x1b[18;2~", "00/5A+s"},         // Shift-F7
    {"\x1b[20;5~", "00/66+c"},         // Ctrl-F9
    {"\x1b[21;3~", "00/71+a"},         // Alt-F10
    {"\x1b[23;2~", "00/87+s"},
    {"\x1b[24;5~", "00/8A+c"},
    {"\x1b[23;3~", "00/8B+a"},
    {"\x1b[2~", "00/52"},
    {"\x1b[3~", "00/53"},
    {"\x1b[3;5~", "00/93+c"},
    {"\x1b[2;5~", "00/92+c"},
    {"\x1b[5~", "00/49"},
    {"\x1b[6;5~", "00/76+c"},          // Ctrl-PgDn
    {"\x1b[5;5~", "00/84+c"},          // Ctrl-PgUp
    {"\x1b[1~", "00/47"},
    {"\x1b[4~", "00/4F"},
    {"\x1b[Z", "00/0F+s"},             // Shift-Tab
    {"\x1b[[A", "00/3B"},              // Linux console F1..F5
    {"\x1b[[E", "00/3F"},
    {"\x1bOT", "00/3F"},              // PuTTY's VT100 mode: F5 ...
    {"\x1bOW", "00/42"},
    {"\x1bOY", "00/44"},              // ... F10
    {"\x1bOZ", "00/85"},              // ... F11
    {"\x1bOX", "3D/0D"},              // keypad =
};
INSTANTIATE_TEST_SUITE_P(Cursor, DecoderTable, ::testing::ValuesIn(cursorAndFunctionKeys),
                         testnames::ByField<&Case::bytes>());

const Case rxvtKeys[] = {
    {"\x1b[31~", "00/5A+s"},           // Shift-F7
    {"\x1b[25~", "00/56+s"},           // Shift-F3
    {"\x1b[34~", "00/5D+s"},           // Shift-F10
    {"\x1b[11^", "00/5E+c"},           // Ctrl-F1
    {"\x1b[23$", "00/87+s"},           // Shift-F11
    {"\x1b[2^", "00/92+c"},            // Ctrl-Ins
    {"\x1b[7$", "00/47+s"},            // Shift-Home
    {"\x1b[8^", "00/75+c"},            // Ctrl-End
    {"\x1b[a", "00/48+s"},
    {"\x1bOd", "00/73+c"},             // Ctrl-Left
    {"\x1bOc", "00/74+c"},
    {"\x1bOk", "2B/0D"},               // keypad +
    {"\x1bOo", "2F/35"},               // keypad /
    {"\x1bOM", "0D/1C"},               // keypad Enter
    // The number keys in keypad transmit mode (Num Lock off): the PC keypad's own keys.
    {"\x1bOw", "00/47"},               // Home
    {"\x1bOx", "00/48"},               // Up
    {"\x1bOy", "00/49"},               // PgUp
    {"\x1bOq", "00/4F"},               // End
    {"\x1bOr", "00/50"},
    {"\x1bOs", "00/51"},
    {"\x1bOt", "00/4B"},
    {"\x1bOv", "00/4D"},
    {"\x1bOp", "00/52"},               // Ins
    {"\x1bOn", "00/53"},               // Del
    {"\x1bOu", ""},                    // the middle key
};
INSTANTIATE_TEST_SUITE_P(Rxvt, DecoderTable, ::testing::ValuesIn(rxvtKeys),
                         testnames::ByField<&Case::bytes>());

// urxvt sends Alt with a function or cursor key as ESC before the key's whole
// sequence; an ESC before anything else stays the Esc key.
const Case escBeforeAKey[] = {
    {"\x1b\x1b[14~", "00/6B+a"},        // Alt-F4
    {"\x1b\x1b[11~", "00/68+a"},        // Alt-F1
    {"\x1b\x1b[A", "00/98+a"},          // Alt-Up
    {"\x1b\x1bOA", "00/98+a"},          // ... in application cursor mode
    {"\x1b\x1b[6~", "00/A1+a"},         // Alt-PgDn
    {"\x1b\x1b[3~", "00/A3+a"},         // Alt-Del
    {"\x1b\x1b[25~", "00/6A+s+a"},      // Alt-Shift-F3
    {"\x1b\x1b[[A", "00/68+a"},         // Alt-F1 of the Linux console
    {"\x1b\x1bOw", "00/97+a"},          // Alt with the keypad's Home
    {"\x1b\x1b\x1b[A", "1B/01 00/98+a"},
    {"\x1b\x1bx", "1B/01 00/2D+a"},      // Esc, then Alt-X
    {"\x1b\x1bO", "1B/01 00/18+a"},      // Esc, then Alt-O
    {"\x1b\x1bOx", "00/98+a"},
    {"\x1b\x1bO\x1b", "1B/01 00/18+a 1B/01"},
    {"\x1b\x1b[<0;10;5M", "1B/01 M04@4,9"},  // a mouse report is no key
    {"\x1b\x1b[?2026;2$y", "1B/01 sync"},    // nor is an answer
    {"\x1b\x1b[200~a", "1B/01 61/1E"},
    {"\x1b\x1b[99X", "1B/01"},
    {"\x1b\x1b[", "1B/01"},
    {"\x1b\x1b[1;5", "1B/01"},
    {"\x1b\x1b[1;5\x01", "1B/01 01/1E+c"},
};
INSTANTIATE_TEST_SUITE_P(EscBeforeAKey, DecoderTable, ::testing::ValuesIn(escBeforeAKey),
                         testnames::ByField<&Case::bytes>());

const Case reportedKeys[] = {
    // xterm modifyOtherKeys
    {"\x1b[27;5;13~", "0A/1C+c"},      // Ctrl-Enter
    {"\x1b[27;3;13~", "00/1C+a"},      // Alt-Enter
    {"\x1b[27;5;9~", "00/94+c"},       // Ctrl-Tab
    {"\x1b[27;2;13~", "0D/1C+s"},
    {"\x1b[27;5;109~", "0D/32+c"},     // Ctrl-M, distinct from Enter
    // ... level 2, as xterm sends them: every key with a modifier
    {"\x1b[27;5;105~", "09/17+c"},     // Ctrl-I, distinct from Tab
    {"\x1b[27;5;99~", "03/2E+c"},      // Ctrl-C
    {"\x1b[27;3;116~", "00/14+a"},     // Alt-T
    {"\x1b[27;3;120~", "00/2D+a"},     // Alt-X
    {"\x1b[27;2;65~", "41/1E+s"},      // Shift-A
    {"\x1b[27;2;33~", "21/02+s"},      // !
    {"\x1b[27;3;49~", "00/78+a"},      // Alt-1
    {"\x1b[27;3;48~", "00/81+a"},      // Alt-0
    {"\x1b[27;4;43~", "00/1B+s+a"},    // Alt-+ (Shift on a US keyboard)
    {"\x1b[27;3;45~", "00/35+a"},      // Alt--
    {"\x1b[27;5;50~", "00/03+c"},      // Ctrl-2
    {"\x1b[27;5;54~", "1E/07+c"},      // Ctrl-6
    {"\x1b[27;5;45~", "1F/0C+c"},      // Ctrl--
    {"\x1b[27;5;91~", "1B/1A+c"},      // Ctrl-[, distinct from Esc
    {"\x1b[27;5;93~", "1D/1B+c"},      // Ctrl-]
    {"\x1b[27;5;49~", ""},             // Ctrl-1: no PC code
    {"\x1b[27;7;120~", "00/2D+c+a"},   // Ctrl-Alt-X
    {"\x1b[27;6;65~", "01/1E+s+c"},    // Ctrl-Shift-A
    // kitty keyboard protocol
    {"\x1b[13;5u", "0A/1C+c"},
    {"\x1b[13;3u", "00/1C+a"},
    {"\x1b[109;5u", "0D/32+c"},
    {"\x1b[99;5u", "03/2E+c"},         // Ctrl-C
    {"\x1b[27u", "1B/01"},
    {"\x1b[127u", "08/0E"},
    {"\x1b[127;5u", "7F/0E+c"},
    {"\x1b[9;2u", "00/0F+s"},
    {"\x1b[120;3u", "00/2D+a"},        // Alt-x
    {"\x1b[120;4u", "00/2D+s+a"},
    {"\x1b[43;3u", "00/1B+a"},
    {"\x1b[97;69u", "01/1E+c"},        // Caps Lock (64) does not count
    {"\x1b[97;133u", "01/1E+c"},       // nor Num Lock (128)
    {"\x1b[97:65;5u", "01/1E+c"},      // alternate keys after ':'
    {"\x1b[57414u", "0D/1C"},          // keypad Enter
    {"\x1b[57399u", "30/0B"},          // keypad 0
    {"\x1b[57419;5u", "00/8D+c"},      // keypad Up with Ctrl
    {"\x1b[228;3u", ""},               // Alt-ä: no PC code
    {"\x1b[57441u", ""},               // a modifier key alone
    // ... as tmux passes them on with its extended keys
    {"\x1b[13;5u", "0A/1C+c"},
    {"\x1b[65;6u", "01/1E+s+c"},
    {"\x1b[49;5u", ""},
};
INSTANTIATE_TEST_SUITE_P(Reported, DecoderTable, ::testing::ValuesIn(reportedKeys),
                         testnames::ByField<&Case::bytes>());

// Keys of the menus and hints as tmux passes them on (extended keys on), byte for byte.
const Case fromTmux[] = {
    {"\x1b[1;2P", "00/54+s"},    // Shift-F1
    {"\x1b[15;5~", "00/62+c"},   // Ctrl-F5
    {"\x1b[18;5~", "00/64+c"},   // Ctrl-F7
    {"\x1b[18;3~", "00/6E+a"},   // Alt-F7
    {"\x1b[21;2~", "00/5D+s"},   // Shift-F10
    {"\x1b[1;3S", "00/6B+a"},    // Alt-F4
    {"\x1b[6~", "00/51"},        // PgDn
    {"\x1b[1;2H", "00/47+s"},    // Shift-Home
    {"\x1b" "a", "00/1E+a"},     // Alt-A
    {"\x1bz", "00/2C+a"},        // Alt-Z
    {"\x1b\x0d", "00/1C+a"},     // Alt-Enter
};
INSTANTIATE_TEST_SUITE_P(Tmux, DecoderTable, ::testing::ValuesIn(fromTmux),
                         testnames::ByField<&Case::bytes>());

const Case answersAndGarbage[] = {
    {"\x1b[?2026;2$y", "sync"},        // synchronized output supported
    {"\x1b[?2026;1$y", "sync"},
    {"\x1b[?2026;0$y", ""},
    {"\x1b[?2026;4$y", ""},
    {"\x1b[?69;2$y", "margins"},     // left and right margins
    {"\x1b[?69;1$y", "margins"},
    {"\x1b[?69;0$y", ""},            // not known
    {"\x1b[?69;4$y", ""},            // permanently off
    {"\x1b[?69$y", ""},
    {"\x1b[?1036;2$y", "mode1036=0"},  // metaSendsEscape was reset
    {"\x1b[?1039;1$y", "mode1039=1"},  // altSendsEscape was set
    {"\x1b[?1036;0$y", ""},            // not known
    {"\x1b[?1039;4$y", ""},            // permanently reset: nothing to give back
    {"\x1b[>4;0m", ""},                // the modifyOtherKeys level
    {"\x1b[0n", ""},                   // status report
    {"\x1b[?1;2c", ""},                // device attributes
    {"\x1b[?1u", ""},                  // kitty flags
    {"\x1b[200~hi\x1b[201~", "68/23 69/17"},
    {"\x1b[I\x1b[O", ""},              // focus reports
    {"\x1b[99X", ""},                  // unknown final
    {"\x1b[99;99;99Q", ""},            // no key has three parameters
    {"\x1b[2;5A", ""},                 // a lettered key is numbered 1
    {"\x1b[5;5;5~", ""},
    {"\x1b[1;5", ""},                  // cut off
    {"\x1b[1;5\x01", "01/1E+c"},       // broken: the stray byte counts on its own
    {"\x1b[1=2~a", "61/1E"},          // not parameters
    {"\x1b[M !!a", "61/1E"},           // an X10 mouse report
    {"\x1bO\x1b[A", "00/18+a 00/48"},
    {"\x1b[[Z", ""},
    {"\x1b[999999999999999999~", ""},
};
INSTANTIATE_TEST_SUITE_P(Answers, DecoderTable, ::testing::ValuesIn(answersAndGarbage),
                         testnames::ByField<&Case::bytes>());

const Case mouseReports[] = {
    {"\x1b[<0;10;5M", "M04@4,9"},
    {"\x1b[<0;10;5M\x1b[<0;10;5m", "M04@4,9 M00@4,9"},
    {"\x1b[<0;10;5M\x1b[<32;12;6M\x1b[<0;12;6m", "M04@4,9 M02@5,11 M00@5,11"},
    {"\x1b[<2;1;1M\x1b[<2;1;1m", "M10@0,0 M00@0,0"},       // right: button 2
    {"\x1b[<1;80;25M", "M40@24,79"},                       // middle: button 3
    {"\x1b[<0;1;1M\x1b[<2;1;1M", "M04@0,0 M14@0,0"},       // two buttons held
    {"\x1b[<16;3;3M", "M04@2,2+c"},
    {"\x1b[<4;3;3M", "M04@2,2+s"},
    {"\x1b[<8;3;3M", "M04@2,2+a"},
    {"\x1b[<20;3;3M", "M04@2,2+s+c"},
    {"\x1b[<0;100;5M", ""},                                // outside the 80 x 25 cells
    {"\x1b[<0;100;5m", ""},                                // a release without a press
    {"\x1b[<0;5;5M\x1b[<32;100;30M\x1b[<0;100;30m", "M04@4,4 M02@24,79 M00@24,79"},
    {"\x1b[<35;5;5M", ""},                                 // motion without a button
    {"\x1b[<64;5;5M", "00/48"},                            // wheel up
    {"\x1b[<65;5;5M", "00/50"},
    {"\x1b[<66;5;5M", ""},
    {"\x1b[<0;0;5M", ""},
    {"\x1b[<0;5M", ""},
};
INSTANTIATE_TEST_SUITE_P(Mouse, DecoderTable, ::testing::ValuesIn(mouseReports),
                         testnames::ByField<&Case::bytes>());

TEST(KeyDecoder, EscWaitsForTheDelayAndKeepsTheRest) {
  KeyDecoder d;
  std::vector<DecodedInput> out;
  d.Feed("\x1b", out);
  EXPECT_TRUE(out.empty());
  EXPECT_TRUE(d.Pending());
  d.Feed("[1;5", out);
  EXPECT_TRUE(out.empty());
  d.Feed("Dq", out);
  EXPECT_EQ(Describe(out), "00/73+c 71/10");
  EXPECT_FALSE(d.Pending());
}

// String sequences (OSC, DCS, APC, PM, SOS) are skipped whole up to their end (BEL or
// ST), however they are split over reads and however long they are; the keys after
// them arrive. A string that never ends gives up at the next control byte or escape,
// so it cannot swallow the user's Enter or cursor keys.
class StringSequences : public ::testing::TestWithParam<Case> {};

TEST_P(StringSequences, AreSkippedWholeInAnySplit) { ExpectInEverySplit(GetParam(), true); }

const std::string longTitle = "\x1b]2;" + std::string(5000, 'q') + "\x07k";
const std::string longDcs = "\x1bP+r" + std::string(3000, '7') + "\x1b\\k";
const Case stringSequences[] = {
    {"\x1b]0;qqq\x07", ""},                             // a window title ended by BEL
    {"\x1b]0;qqq\x07" "a", "61/1E"},
    {"\x1b]11;rgb:1a1a/2b2b/3c3c\x1b\\r", "72/13"},  // a colour report ended by ST
    {"\x1b]10;rgb:ffff/ffff/ffff\x07\x1b]11;rgb:0/0/0\x07", ""},
    {"\x1b]0;M\xc3\x9cller \xe2\x9c\x93\x07z", "7A/2C"},  // UTF-8 inside, 0x9C too
    {"\x1bP1$r0m\x1b\\x", "78/2D"},                   // DCS
    {"\x1bP>|xterm(390)\x1b\\", ""},
    {"\x1b_Gi=1;OK\x1b\\", ""},                       // APC
    {"\x1b^note\x1b\\", ""},                          // PM
    {"\x1bXsome text\x1b\\", ""},                     // SOS
    {longTitle.c_str(), "6B/25"},
    {longDcs.c_str(), "6B/25"},
    {"\x1b]2;title\x1b[A", "00/48"},                    // an escape ends it
    {"\x1b]2;title\rq", "0D/1C 71/10"},                 // so does a control byte
    {"\x1b]2;ti\x18tle", "74/14 6C/26 65/12"},          // CAN cancels it
    {"\x1b]", ""},
    {"\x1bP", "00/19+a"},                                // Alt-P typed with Shift
    {"\x1bP\r", "00/19+a 0D/1C"},
    {"\x1bX\x1b[B", "00/2D+a 00/50"},
};
INSTANTIATE_TEST_SUITE_P(Strings, StringSequences, ::testing::ValuesIn(stringSequences),
                         testnames::ByField<&Case::bytes>());

// A CSI sequence longer than the decoder keeps is dropped up to its final byte, also
// when it comes in many reads with pauses between them; so is the rest of one that a
// pause cut off.
TEST(KeyDecoder, OverlongCsiIsDroppedWhole) {
  const std::string overlong = "\x1b[" + std::string(200, '1') + ";" + std::string(60, '2') + "mab";
  for (size_t piece : {1u, 7u, 48u, 50u, 300u}) {
    for (bool pauses : {false, true}) {
      KeyDecoder d;
      std::vector<DecodedInput> out;
      for (size_t at = 0; at < overlong.size(); at += piece) {
        d.Feed(std::string_view(overlong).substr(at, piece), out);
        if (pauses && at + piece > 1) d.Timeout(out);
      }
      d.Timeout(out);
      EXPECT_EQ(Describe(out), "61/1E 62/30") << "pieces of " << piece << (pauses ? ", pauses" : "");
    }
  }
  KeyDecoder d;
  std::vector<DecodedInput> out;
  d.Feed("\x1b[1;5", out);
  d.Timeout(out);
  d.Feed("Dq", out);
  EXPECT_EQ(Describe(out), "71/10");
}

TEST(KeyDecoder, OverlongSequencesEndAtTheSameByteHoweverTheyArrive) {
  // The skipped rest of a sequence too long to keep follows the sequence's grammar, as
  // the decoder would have: parameters, then intermediates, then one final byte.
  const Case cases[] = {
      // An SS3 form with endless parameters: its final byte ends it.
      {"\x1bO", "P" "x"},
      // A parameter after an intermediate is a stray byte, as in a short sequence.
      {"\x1b[", " 1Ax"},
      // "$" right after the parameters ends a sequence (the rxvt Shift form).
      {"\x1b[", "$Ax"},
      // ... but not one with a private marker, where it is an intermediate.
      {"\x1b[?", "$Ax"},
  };
  for (const Case& c : cases) {
    std::string bytes = c.bytes + std::string(60, '1') + c.expected;
    std::string whole = Decode(bytes), bytewise = DecodeBytewise(bytes);
    EXPECT_EQ(whole, bytewise) << ::testing::PrintToString(bytes);
  }
  EXPECT_EQ(Decode("\x1bO" + std::string(60, '1') + "Px"), "78/2D");
  EXPECT_EQ(Decode("\x1b[" + std::string(60, '1') + " 1Ax"), "31/02 41/1E 78/2D");
  EXPECT_EQ(Decode("\x1b[" + std::string(60, '1') + "$Ax"), "41/1E 78/2D");
  EXPECT_EQ(Decode("\x1b[?" + std::string(60, '1') + "$Ax"), "78/2D");
}

}  // namespace
