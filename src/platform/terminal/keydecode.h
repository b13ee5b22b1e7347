// The terminal's input byte stream decoded into PC keys and mouse reports: the xterm
// forms (CSI and SS3 with modifiers, tilde keys), the rxvt and Linux console forms,
// ESC-prefixed Alt keys, xterm modifyOtherKeys (CSI 27;m;code~), the kitty keyboard
// protocol (CSI code;m u) and SGR mouse reports. Answers of the terminal to the
// set-up's queries are recognised and never taken for keys. Unknown or broken
// sequences are dropped whole, however long they are and however they are split over
// reads: the string sequences (OSC, DCS, APC, PM, SOS) up to their ST or BEL, and a
// CSI sequence too long to keep up to its final byte. The terminal's own key strings
// (from its terminfo entry) come before these rules, so that a terminal whose strings
// mean something else (the SCO function keys, ESC Tab for Shift-Tab) is read right.
#pragma once
#include <string>
#include <string_view>
#include <vector>
#include "platform/terminal/keynames.h"
#include "platform/terminal/terminfo.h"
#include "platform/base/types.h"

struct DecodedInput {
  // SyncOutputSupported, MarginsSupported: the terminal answered that it has
  // synchronized output, or left and right margins. ModeState: its answer about the
  // state of a private mode the program changes and gives back (metaSendsEscape 1036,
  // altSendsEscape 1039).
  enum class Kind : u8 { Key, Mouse, SyncOutputSupported, MarginsSupported, ModeState };
  Kind kind = Kind::Key;
  PcKey key;                        // Kind::Key
  u16 buttons = 0;                  // Kind::Mouse: MouEventInfo button bits
  u16 row = 0, column = 0;          // Kind::Mouse: screen cell
  u16 shiftState = 0;               // Kind::Mouse: KbdInfo modifier bits
  u16 mode = 0;                     // Kind::ModeState: the mode's number
  u8 modeSet = 0;                   // Kind::ModeState: 1 set, 0 reset
};

class KeyDecoder {
 public:
  // keyStrings: the terminal's own key strings, or none; they must outlive the decoder.
  explicit KeyDecoder(const std::vector<KeyString>* keyStrings = nullptr)
      : keyStrings_(keyStrings) {}
  // Decodes the bytes; complete keys and reports are appended to out. An incomplete
  // sequence at the end is kept for the next call.
  void Feed(std::string_view bytes, std::vector<DecodedInput>& out);
  // No further byte came within the Esc delay: a lone Esc is the Esc key, "ESC O",
  // "ESC P" and "ESC X" are Alt with that letter, the rest of an unfinished CSI
  // sequence is skipped when it comes, and anything else unfinished is dropped. A
  // string sequence goes on: its bytes are skipped up to its end.
  void Timeout(std::vector<DecodedInput>& out);
  // True while bytes wait for more input (the reader then waits at most the Esc delay).
  bool Pending() const { return !pending_.empty(); }

 private:
  enum class Step : u8 { Done, NeedMore, Drop };
  struct Result {
    Step step;
    size_t length;  // bytes used (Done) or dropped (Drop)
  };
  // What the decoder is skipping: nothing, the body of a string sequence, or the rest
  // of a CSI or SS3 sequence too long to keep, up to its final byte.
  enum class Skip : u8 { None, String, Csi, Ss3 };
  // Where a CSI sequence is in its grammar: parameter bytes, then intermediate bytes,
  // then the final byte. The decoder and the skipping of an overlong sequence read the
  // bytes the same way, so a sequence ends at the same byte however the reads cut it.
  struct CsiGrammar {
    bool priv = false;           // opened with a private marker (< = > ?)
    bool intermediates = false;  // intermediate bytes have come
    enum class Next : u8 { More, Final, Stray };
    Next Take(u8 c);
  };
  Result DecodeOne(std::string_view p, std::vector<DecodedInput>& out);
  bool TerminalString(std::string_view p, u8 alt, std::vector<DecodedInput>& out, Result& r);
  Result DecodeAfterEsc(std::string_view p, std::vector<DecodedInput>& out);
  Result SkipRest(std::string_view p, std::vector<DecodedInput>& out);
  Result DecodeCsi(std::string_view p, u8 alt, std::vector<DecodedInput>& out);
  Result DecodeSs3(std::string_view p, u8 alt, std::vector<DecodedInput>& out);
  Result DecodePlain(std::string_view p, u8 mods, std::vector<DecodedInput>& out);
  void Mouse(int b, int x, int y, bool release, std::vector<DecodedInput>& out);

  const std::vector<KeyString>* keyStrings_ = nullptr;
  bool finalTimeout_ = false;  // within Timeout: no longer string of the terminal comes
  std::string pending_;
  Skip skip_ = Skip::None;
  CsiGrammar skipped_;  // Skip::Csi: the grammar state of the sequence being skipped
  u16 heldButtons_ = 0;  // MouEventInfo down bits of the buttons held
};

// Milliseconds without a further byte after which an Esc stands alone.
constexpr int EscDelayMs = 50;
