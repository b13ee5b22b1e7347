#include "platform/terminal/keydecode.h"
#include <algorithm>
#include "platform/base/codepage.h"
#include "platform/terminal/vio.h"

namespace {

// Longest sequence kept while waiting for its end; anything longer is garbage.
constexpr size_t MaxSequence = 48;

void AddKey(std::vector<DecodedInput>& out, const PcKey& key) {
  DecodedInput d;
  d.kind = DecodedInput::Kind::Key;
  d.key = key;
  out.push_back(d);
}

void Named(std::vector<DecodedInput>& out, NamedKey key, u8 mods) {
  AddKey(out, PcNamedKey(key, mods));
}

void Char(std::vector<DecodedInput>& out, u8 ch, u8 mods) {
  PcKey key;
  if (PcCharKey(ch, mods, key)) AddKey(out, key);
}

void Unicode(std::vector<DecodedInput>& out, char32_t cp, u8 mods) {
  if (cp >= 0x20 && cp < 0x7F) return Char(out, u8(cp), mods);
  int byte = CodePageByte(cp, SessionCodePage());
  if (byte >= 0) return Char(out, u8(byte), mods);
  // A character the code page lacks is typed as its escape.
  std::vector<PcKey> keys;
  if (mods == 0 && PcUnicodeKeys(cp, keys))
    for (const PcKey& key : keys) AddKey(out, key);
}

// The terminal's modifier parameter (1 + bits); Meta, Caps Lock and Num Lock ignored.
u8 ModsOf(int param) { return param > 1 ? u8((param - 1) & 7) : 0; }

bool IsParamByte(u8 c) { return c >= 0x30 && c <= 0x3F; }
bool IsIntermediate(u8 c) { return c >= 0x20 && c <= 0x2F; }
bool IsFinal(u8 c) { return c >= 0x40 && c <= 0x7E; }

// "1;5" -> {1, 5}; an empty parameter is -1; of "a:b" only a counts. False for
// parameter bytes that are not digits, ';' or ':'.
bool ParseParams(std::string_view text, std::vector<int>& nums) {
  nums.clear();
  if (text.empty()) return true;
  int value = -1;
  bool sub = false;
  for (char c : text) {
    if (c >= '0' && c <= '9') {
      if (!sub) value = std::min(value < 0 ? c - '0' : value * 10 + (c - '0'), 1 << 24);
    } else if (c == ';') {
      nums.push_back(value);
      value = -1;
      sub = false;
    } else if (c == ':') {
      sub = true;
    } else {
      return false;
    }
  }
  nums.push_back(value);
  return true;
}

int Param(const std::vector<int>& nums, size_t i, int fallback) {
  return i < nums.size() && nums[i] >= 0 ? nums[i] : fallback;
}

// A key reported by its character code with a modifier parameter (xterm
// modifyOtherKeys and the kitty protocol, including kitty's keypad key numbers).
void CodeKey(std::vector<DecodedInput>& out, int code, int modParam, u8 alt) {
  u8 mods = u8(ModsOf(modParam) | alt);
  switch (code) {
    case 13: case 57414: return Named(out, NamedKey::Enter, mods);
    case 9: return Named(out, NamedKey::Tab, mods);
    case 27: return Named(out, NamedKey::Esc, mods);
    case 8: case 127: return Named(out, NamedKey::Backspace, mods);
    case 32: return Named(out, NamedKey::Space, mods);
    case 57409: return Char(out, '.', mods);
    case 57410: return Char(out, '/', mods);
    case 57411: return Char(out, '*', mods);
    case 57412: return Char(out, '-', mods);
    case 57413: return Char(out, '+', mods);
    case 57415: return Char(out, '=', mods);
    case 57416: return Char(out, ',', mods);
    case 57417: return Named(out, NamedKey::Left, mods);
    case 57418: return Named(out, NamedKey::Right, mods);
    case 57419: return Named(out, NamedKey::Up, mods);
    case 57420: return Named(out, NamedKey::Down, mods);
    case 57421: return Named(out, NamedKey::PgUp, mods);
    case 57422: return Named(out, NamedKey::PgDn, mods);
    case 57423: return Named(out, NamedKey::Home, mods);
    case 57424: return Named(out, NamedKey::End, mods);
    case 57425: return Named(out, NamedKey::Ins, mods);
    case 57426: return Named(out, NamedKey::Del, mods);
    default: break;
  }
  if (code >= 57399 && code <= 57408) return Char(out, u8('0' + code - 57399), mods);
  if (code > 0x20 && code != 0x7F && code < 0x110000 && !(code >= 0x80 && code < 0xA0))
    Unicode(out, char32_t(code), mods);
}

// The number keys of the tilde forms (CSI n ~), with the rxvt Shift-F3..F10 numbers.
bool TildeKey(int n, NamedKey& key, u8& extraMods) {
  extraMods = 0;
  switch (n) {
    case 1: case 7: key = NamedKey::Home; return true;
    case 2: key = NamedKey::Ins; return true;
    case 3: key = NamedKey::Del; return true;
    case 4: case 8: key = NamedKey::End; return true;
    case 5: key = NamedKey::PgUp; return true;
    case 6: key = NamedKey::PgDn; return true;
    case 23: key = NamedKey::F11; return true;
    case 24: key = NamedKey::F12; return true;
    case 25: case 26: key = NamedKey(int(NamedKey::F3) + n - 25); extraMods = ModShift; return true;
    case 28: case 29: key = NamedKey(int(NamedKey::F5) + n - 28); extraMods = ModShift; return true;
    default: break;
  }
  if (n >= 11 && n <= 15) { key = NamedKey(int(NamedKey::F1) + n - 11); return true; }
  if (n >= 17 && n <= 21) { key = NamedKey(int(NamedKey::F6) + n - 17); return true; }
  if (n >= 31 && n <= 34) {
    key = NamedKey(int(NamedKey::F7) + n - 31);
    extraMods = ModShift;
    return true;
  }
  return false;
}

// Cursor keys by their final letter (CSI and SS3 forms).
bool CursorKey(u8 final, NamedKey& key) {
  switch (final) {
    case 'A': key = NamedKey::Up; return true;
    case 'B': key = NamedKey::Down; return true;
    case 'C': key = NamedKey::Right; return true;
    case 'D': key = NamedKey::Left; return true;
    case 'H': key = NamedKey::Home; return true;
    case 'F': key = NamedKey::End; return true;
    case 'P': key = NamedKey::F1; return true;
    case 'Q': key = NamedKey::F2; return true;
    case 'R': key = NamedKey::F3; return true;
    case 'S': key = NamedKey::F4; return true;
    default: return false;
  }
}

}  // namespace

void KeyDecoder::Feed(std::string_view bytes, std::vector<DecodedInput>& out) {
  pending_.append(bytes);
  size_t used = 0;
  while (used < pending_.size()) {
    std::string_view p = std::string_view(pending_).substr(used);
    if (skip_ != Skip::None) {
      Result r = SkipRest(p, out);
      if (r.step == Step::NeedMore) break;
      used += r.length;  // 0 only when the skip ended
      continue;
    }
    Result r = DecodeOne(p, out);
    if (r.step == Step::NeedMore) break;
    used += std::max<size_t>(r.length, 1);
  }
  pending_.erase(0, used);
}

void KeyDecoder::Timeout(std::vector<DecodedInput>& out) {
  if (keyStrings_ && !pending_.empty()) {
    // A string of the terminal that waited for a longer one is its key now.
    finalTimeout_ = true;
    Feed({}, out);
    finalTimeout_ = false;
  }
  std::string_view p = pending_;
  if (p.size() >= 2 && p[0] == '\x1b' && p[1] == '\x1b') {
    // An Esc before something unfinished is the Esc key; the rest goes as it would alone.
    Named(out, NamedKey::Esc, 0);
    p.remove_prefix(1);
  }
  if (p == "\x1b") {
    // Within a string sequence too: an Esc of the user's ends it.
    Named(out, NamedKey::Esc, 0);
    skip_ = Skip::None;
  } else if (p == "\x1bO" || p == "\x1bP" || p == "\x1bX") {
    Char(out, u8(p[1]), ModAlt);
  } else if (p.size() >= 2 && p[0] == '\x1b' && p[1] == '[') {
    // The rest of the CSI sequence is skipped from where its grammar stands.
    skipped_ = CsiGrammar{};
    std::string_view rest = p.substr(2);
    if (!rest.empty() && rest[0] != '[') {
      if (std::string_view("<=>?").find(rest[0]) != std::string_view::npos) {
        skipped_.priv = true;
        rest.remove_prefix(1);
      }
      for (char c : rest) skipped_.Take(u8(c));
    }
    skip_ = Skip::Csi;
  }
  pending_.clear();
}

KeyDecoder::CsiGrammar::Next KeyDecoder::CsiGrammar::Take(u8 c) {
  if (IsParamByte(c) && !intermediates) return Next::More;
  if (c == '$' && !priv && !intermediates) return Next::Final;  // rxvt Shift form: CSI n $
  if (IsIntermediate(c)) {
    intermediates = true;
    return Next::More;
  }
  return IsFinal(c) ? Next::Final : Next::Stray;
}

KeyDecoder::Result KeyDecoder::SkipRest(std::string_view p, std::vector<DecodedInput>&) {
  if (skip_ == Skip::Csi || skip_ == Skip::Ss3) {
    // The final byte ends the sequence; any other byte is input of its own.
    for (size_t i = 0; i < p.size(); ++i) {
      u8 c = u8(p[i]);
      if (skip_ == Skip::Ss3) {
        if (IsParamByte(c)) continue;
        skip_ = Skip::None;
        return {Step::Done, IsFinal(c) ? i + 1 : i};
      }
      CsiGrammar::Next next = skipped_.Take(c);
      if (next == CsiGrammar::Next::More) continue;
      skip_ = Skip::None;
      return {Step::Done, next == CsiGrammar::Next::Final ? i + 1 : i};
    }
    return {Step::Done, p.size()};
  }
  // A string sequence: printable bytes and UTF-8 up to BEL or ST (ESC \). CAN and SUB
  // cancel it; another control byte, or an ESC that starts something else, ends it and
  // counts on its own, so a string that never ends cannot swallow the user's Enter.
  size_t i = 0;
  while (i < p.size() && u8(p[i]) >= 0x20) ++i;
  if (i == p.size()) return {Step::Done, i};
  u8 c = u8(p[i]);
  if (c == 0x1B) {
    if (i + 1 == p.size()) return i > 0 ? Result{Step::Done, i} : Result{Step::NeedMore, 0};
    skip_ = Skip::None;
    return {Step::Done, p[i + 1] == '\\' ? i + 2 : i};
  }
  skip_ = Skip::None;
  return {Step::Done, c == 0x07 || c == 0x18 || c == 0x1A ? i + 1 : i};
}

bool KeyDecoder::TerminalString(std::string_view p, u8 alt, std::vector<DecodedInput>& out,
                                Result& r) {
  if (!keyStrings_) return false;
  const KeyString* match = nullptr;
  bool longer = false;
  for (const KeyString& k : *keyStrings_) {
    if (p.starts_with(k.bytes)) {
      if (!match || k.bytes.size() > match->bytes.size()) match = &k;
    } else if (k.bytes.size() > p.size() && std::string_view(k.bytes).starts_with(p)) {
      longer = true;
    }
  }
  if (match && !(longer && !finalTimeout_)) {
    Named(out, match->key, u8(match->mods | alt));
    r = {Step::Done, match->bytes.size()};
    return true;
  }
  // While a longer string of the terminal may still come, wait for it.
  if (!longer || finalTimeout_) return false;
  r = {Step::NeedMore, 0};
  return true;
}

KeyDecoder::Result KeyDecoder::DecodeAfterEsc(std::string_view p, std::vector<DecodedInput>& out) {
  // urxvt sends Alt with a function or cursor key as ESC before the key's whole
  // sequence. An ESC before anything else (a mouse report, an answer, a second Esc) is
  // the Esc key.
  std::string_view rest = p.substr(1);
  Result r;
  if (TerminalString(rest, ModAlt, out, r))
    return r.step == Step::Done ? Result{Step::Done, r.length + 1} : r;
  if (p.size() < 3) return {Step::NeedMore, 0};
  const u8 c = u8(p[2]);
  if (c == '[' || c == 'O') {
    if (p.size() < 4) return {Step::NeedMore, 0};
    if (c == 'O' || std::string_view("<=>?").find(p[3]) == std::string_view::npos) {
      std::vector<DecodedInput> key;
      r = c == '[' ? DecodeCsi(rest, ModAlt, key) : DecodeSs3(rest, ModAlt, key);
      if (r.step == Step::NeedMore) return r;
      // (A bare "ESC O" gives Alt-O on its own, two bytes long: no key sequence.)
      if (r.step == Step::Done && key.size() == 1 && r.length >= 3) {
        out.push_back(key[0]);
        return {Step::Done, r.length + 1};
      }
      if (skip_ != Skip::None) {
        // Too long to keep: it is skipped, after the Esc.
        Named(out, NamedKey::Esc, 0);
        return {Step::Done, r.length + 1};
      }
    }
  }
  Named(out, NamedKey::Esc, 0);
  return {Step::Done, 1};
}

KeyDecoder::Result KeyDecoder::DecodeOne(std::string_view p, std::vector<DecodedInput>& out) {
  if (u8(p[0]) != 0x1B) return DecodePlain(p, 0, out);
  if (Result r; TerminalString(p, 0, out, r)) return r;
  if (p.size() < 2) return {Step::NeedMore, 0};
  u8 c = u8(p[1]);
  if (c == '[') return DecodeCsi(p, 0, out);
  if (c == 'O') return DecodeSs3(p, 0, out);
  if (c == 0x1B) return DecodeAfterEsc(p, out);
  // OSC, APC and PM: no key of the PC keyboard is Alt with "]", "_" or "^".
  if (c == ']' || c == '_' || c == '^') {
    skip_ = Skip::String;
    return {Step::Done, 2};
  }
  // DCS and SOS, or Alt-P and Alt-X typed with Shift: a string goes on at once.
  if (c == 'P' || c == 'X') {
    if (p.size() < 3) return {Step::NeedMore, 0};
    if (u8(p[2]) >= 0x20 && p[2] != 0x7F) {
      skip_ = Skip::String;
      return {Step::Done, 2};
    }
  }
  // ESC in front of a key: that key with Alt.
  Result r = DecodePlain(p.substr(1), ModAlt, out);
  if (r.step == Step::NeedMore) return r;
  return {r.step, r.length + 1};
}

KeyDecoder::Result KeyDecoder::DecodePlain(std::string_view p, u8 mods,
                                           std::vector<DecodedInput>& out) {
  u8 b = u8(p[0]);
  if (b == 0x0D) Named(out, NamedKey::Enter, mods);
  else if (b == 0x0A) Named(out, NamedKey::Enter, u8(mods | ModCtrl));
  else if (b == 0x09) Named(out, NamedKey::Tab, mods);
  else if (b == 0x7F) Named(out, NamedKey::Backspace, mods);
  else if (b == 0x1B) Named(out, NamedKey::Esc, mods);
  else if (b == 0x20) Named(out, NamedKey::Space, mods);
  else if (b == 0x00) Char(out, ' ', u8(mods | ModCtrl));
  else if (b <= 0x1A) Char(out, u8('a' + b - 1), u8(mods | ModCtrl));
  else if (b < 0x20) Char(out, u8("\\]^_"[b - 0x1C]), u8(mods | ModCtrl));
  else if (b < 0x7F) Char(out, b, mods);
  else {
    // UTF-8: the character's code-page byte; invalid bytes are dropped one by one.
    size_t len = b >= 0xC2 && b <= 0xDF ? 2 : b >= 0xE0 && b <= 0xEF ? 3
                 : b >= 0xF0 && b <= 0xF4 ? 4 : 0;
    if (len == 0) return {Step::Drop, 1};
    char32_t cp = b & (0x7F >> len);
    for (size_t i = 1; i < len; ++i) {
      if (i >= p.size()) return {Step::NeedMore, 0};
      if ((u8(p[i]) & 0xC0) != 0x80) return {Step::Drop, i};
      cp = (cp << 6) | (u8(p[i]) & 0x3F);
    }
    Unicode(out, cp, mods);
    return {Step::Done, len};
  }
  return {Step::Done, 1};
}

KeyDecoder::Result KeyDecoder::DecodeCsi(std::string_view p, u8 alt,
                                         std::vector<DecodedInput>& out) {
  if (p.size() < 3) return {Step::NeedMore, 0};
  if (p[2] == '[') {
    // Linux console F1..F5: ESC [ [ A..E.
    if (p.size() < 4) return {Step::NeedMore, 0};
    u8 c = u8(p[3]);
    if (c >= 'A' && c <= 'E') {
      Named(out, NamedKey(int(NamedKey::F1) + (c - 'A')), alt);
      return {Step::Done, 4};
    }
    return {Step::Drop, c < 0x20 ? size_t(3) : size_t(4)};
  }
  size_t i = 2;
  u8 priv = 0;
  if (p[i] == '<' || p[i] == '=' || p[i] == '>' || p[i] == '?') priv = u8(p[i++]);
  size_t paramStart = i;
  std::string inter;
  u8 final = 0;
  CsiGrammar grammar;
  grammar.priv = priv != 0;
  for (;; ++i) {
    if (i >= MaxSequence) {
      // Longer than is kept: what came is dropped and the rest skipped as it comes.
      skipped_ = grammar;
      skip_ = Skip::Csi;
      return {Step::Done, i};
    }
    if (i >= p.size()) return {Step::NeedMore, 0};
    u8 c = u8(p[i]);
    CsiGrammar::Next next = grammar.Take(c);
    if (next == CsiGrammar::Next::Stray) return {Step::Drop, i};  // the stray byte starts over
    if (next == CsiGrammar::Next::Final) {
      final = c;
      break;
    }
    if (IsIntermediate(c)) inter += char(c);
  }
  size_t length = i + 1;
  std::string_view paramText = p.substr(paramStart, i - paramStart - inter.size());
  if (final == 'M' && !priv && paramText.empty() && inter.empty()) {
    // An X10 mouse report (three raw bytes follow); never requested, skipped.
    if (p.size() < length + 3) return {Step::NeedMore, 0};
    return {Step::Drop, length + 3};
  }
  std::vector<int> nums;
  if (!ParseParams(paramText, nums)) return {Step::Drop, length};

  if (priv == '<') {
    if ((final == 'M' || final == 'm') && nums.size() == 3 && inter.empty())
      Mouse(nums[0], nums[1], nums[2], final == 'm', out);
    return {Step::Done, length};
  }
  if (priv == '?') {
    // A mode report: the mode is known and can be set (state 1 set, 2 reset).
    int mode = Param(nums, 0, 0), state = Param(nums, 1, 0);
    if (final == 'y' && inter == "$" && nums.size() == 2 && (state == 1 || state == 2)) {
      DecodedInput d;
      if (mode == 2026 || mode == 69) {
        d.kind = mode == 2026 ? DecodedInput::Kind::SyncOutputSupported
                              : DecodedInput::Kind::MarginsSupported;
        out.push_back(d);
      } else if (mode == 1036 || mode == 1039) {
        d.kind = DecodedInput::Kind::ModeState;
        d.mode = u16(mode);
        d.modeSet = state == 1;
        out.push_back(d);
      }
    }
    return {Step::Done, length};
  }
  if (priv || !inter.empty()) return {Step::Done, length};
  // A legacy key report carries at most a key number and a modifier, and a lettered
  // key is numbered 1 when a modifier follows; anything else is no key and is dropped.
  const bool lettered = final != 'u' && final != '~' && final != '$' && final != '^' &&
                        final != '@';
  if (lettered && (nums.size() > 2 || (nums.size() == 2 && nums[0] != 1 && nums[0] != -1)))
    return {Step::Done, length};
  if (!lettered && final != 'u' && nums.size() > 2 && Param(nums, 0, 0) != 27)
    return {Step::Done, length};

  NamedKey key;
  int modParam = Param(nums, 1, 1);
  switch (final) {
    case 'Z':
      Named(out, NamedKey::Tab, u8(ModsOf(modParam) | alt | ModShift));
      break;
    case 'a': case 'b': case 'c': case 'd': {  // rxvt Shift-cursor keys
      CursorKey(u8(final - 'a' + 'A'), key);
      Named(out, key, u8(ModShift | alt));
      break;
    }
    case 'u':
      CodeKey(out, Param(nums, 0, 0), modParam, alt);
      break;
    case '~': case '$': case '^': case '@': {
      int n = Param(nums, 0, 0);
      if (final == '~' && n == 27 && nums.size() >= 3) {
        CodeKey(out, Param(nums, 2, 0), modParam, alt);
        break;
      }
      u8 extra;
      if (!TildeKey(n, key, extra)) break;
      u8 mods = final == '$' ? ModShift : final == '^' ? ModCtrl
                : final == '@' ? u8(ModCtrl | ModShift) : ModsOf(modParam);
      Named(out, key, u8(mods | extra | alt));
      break;
    }
    default:
      if (CursorKey(final, key)) Named(out, key, u8(ModsOf(modParam) | alt));
      break;  // anything else (answers, focus reports, keypad 5) is dropped
  }
  return {Step::Done, length};
}

KeyDecoder::Result KeyDecoder::DecodeSs3(std::string_view p, u8 alt,
                                         std::vector<DecodedInput>& out) {
  if (p.size() < 3) return {Step::NeedMore, 0};
  size_t i = 2;
  while (i < p.size() && i < MaxSequence && IsParamByte(u8(p[i]))) ++i;
  if (i >= MaxSequence) {
    // Longer than is kept: what came is dropped and the rest skipped as it comes.
    skip_ = Skip::Ss3;
    return {Step::Done, i};
  }
  if (i >= p.size()) return {Step::NeedMore, 0};
  u8 final = u8(p[i]);
  bool hasParams = i > 2;
  std::vector<int> nums;
  bool paramsOk = ParseParams(p.substr(2, i - 2), nums);
  u8 mods = u8(ModsOf(nums.empty() ? 1 : Param(nums, nums.size() - 1, 1)) | alt);
  NamedKey key;
  static constexpr std::string_view keypad = "*+,-./";  // SS3 j..o
  if (paramsOk && IsFinal(final)) {
    if (CursorKey(final, key)) {
      Named(out, key, mods);
      return {Step::Done, i + 1};
    }
    if (final == 'M') {
      Named(out, NamedKey::Enter, mods);
      return {Step::Done, i + 1};
    }
    if (final >= 'T' && final <= 'Z' && final != 'X') {  // F5-F11 of PuTTY's VT100 mode
      Named(out, NamedKey(int(NamedKey::F5) + (final - 'T')), mods);
      return {Step::Done, i + 1};
    }
    if (final >= 'a' && final <= 'd') {  // rxvt Ctrl-cursor keys
      CursorKey(u8(final - 'a' + 'A'), key);
      Named(out, key, u8(mods | ModCtrl));
      return {Step::Done, i + 1};
    }
    if (final >= 'j' && final <= 'y') {
      // In keypad transmit mode the number keys report themselves so (rxvt and st with
      // Num Lock off): they are the PC keypad's Home, Up, PgUp ... Ins and Del, as the
      // terminfo entries name them (ka1 is Home). The operator keys stay characters.
      switch (final) {
        case 'n': Named(out, NamedKey::Del, mods); break;
        case 'p': Named(out, NamedKey::Ins, mods); break;
        case 'q': Named(out, NamedKey::End, mods); break;
        case 'r': Named(out, NamedKey::Down, mods); break;
        case 's': Named(out, NamedKey::PgDn, mods); break;
        case 't': Named(out, NamedKey::Left, mods); break;
        case 'u': break;  // the middle key does nothing without Num Lock
        case 'v': Named(out, NamedKey::Right, mods); break;
        case 'w': Named(out, NamedKey::Home, mods); break;
        case 'x': Named(out, NamedKey::Up, mods); break;
        case 'y': Named(out, NamedKey::PgUp, mods); break;
        default: Char(out, u8(keypad[final - 'j']), mods); break;
      }
      return {Step::Done, i + 1};
    }
    if (final == 'X') {
      Char(out, '=', mods);
      return {Step::Done, i + 1};
    }
  }
  if (hasParams) return {Step::Drop, IsFinal(final) ? i + 1 : i};
  // "ESC O" followed by something else: that was Alt-O.
  Char(out, 'O', ModAlt);
  return {Step::Done, 2};
}

void KeyDecoder::Mouse(int b, int x, int y, bool release, std::vector<DecodedInput>& out) {
  if (b < 0 || (b & 128) || x < 1 || y < 1) return;
  u8 mods = 0;
  if (b & 4) mods |= ModShift;
  if (b & 8) mods |= ModAlt;
  if (b & 16) mods |= ModCtrl;
  if (b & 64) {
    // The wheel scrolls as the cursor keys do.
    if (!release && (b & 3) < 2) Named(out, (b & 3) == 0 ? NamedKey::Up : NamedKey::Down, 0);
    return;
  }
  static constexpr u16 downBit[4] = {0x04, 0x40, 0x10, 0};  // left, middle, right, none
  u16 bit = downBit[b & 3];
  u16 row = u16(std::min(y - 1, 0xFFFF)), column = u16(std::min(x - 1, 0xFFFF));
  bool inside = row < ScreenRows && column < ScreenColumns;
  u16 fs;
  if (b & 32) {
    if (heldButtons_ == 0) return;
    // Motion with buttons held: each held button's motion bit.
    fs = u16(((heldButtons_ & 0x04) ? 0x02 : 0) | ((heldButtons_ & 0x10) ? 0x08 : 0) |
             ((heldButtons_ & 0x40) ? 0x20 : 0));
  } else if (release) {
    if (!(heldButtons_ & bit)) return;
    heldButtons_ &= u16(~bit);
    fs = heldButtons_;
  } else {
    // A press outside the program's 80 x 25 cells does not reach it.
    if (bit == 0 || !inside) return;
    heldButtons_ |= bit;
    fs = heldButtons_;
  }
  DecodedInput d;
  d.kind = DecodedInput::Kind::Mouse;
  d.buttons = fs;
  d.row = std::min<u16>(row, ScreenRows - 1);
  d.column = std::min<u16>(column, ScreenColumns - 1);
  d.shiftState = ShiftStateOf(mods);
  out.push_back(d);
}
