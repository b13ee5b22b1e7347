// The reader of text message files behind DosGetMessage, fed arbitrary files: it never
// fails on what it reads, a message it returns ends with its line end, and a file
// written from a set of messages gives each of them back exactly, insertion texts
// filled in.
#include <sys/mman.h>
#include <unistd.h>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>
#include <vector>
#include "platform/base/dos.h"

namespace {

// The message file lives in memory; DosGetMessage reads it by its /proc path.
struct MemoryFile {
  int fd = memfd_create("OSO001.MSG", 0);
  std::string path = "/proc/self/fd/" + std::to_string(fd);
  void Set(std::string_view content) {
    if (ftruncate(fd, 0) != 0 || pwrite(fd, content.data(), content.size(), 0) != ssize_t(content.size()))
      std::abort();
  }
};

MemoryFile& File() {
  static MemoryFile f;
  return f;
}

[[noreturn]] void Fail(const char* what, u16 number, std::string_view got, std::string_view want) {
  std::fprintf(stderr, "%s (message %u)\ngot:  [%.*s]\nwant: [%.*s]\n", what, number,
               int(got.size()), got.data(), int(want.size()), want.data());
  std::abort();
}

// Looks up the message; on success it ends with CR LF.
ApiRet Get(u16 number, std::string& text, const std::string_view* insertions = nullptr,
           u16 count = 0) {
  ApiRet rc = DosGetMessage(insertions, count, text, number, File().path);
  if (rc == NO_ERROR && !text.ends_with("\r\n")) Fail("no line end", number, text, "");
  if (rc != NO_ERROR && rc != ERROR_MR_MID_NOT_FOUND) Fail("unexpected error", number, "", "");
  return rc;
}

// A text line of a message from fuzz bytes: printable, without "%", never starting
// like a message header (three letters, four digits, a colon).
std::string TextLine(std::string_view bytes) {
  std::string line;
  for (char c : bytes) {
    u8 b = u8(c);
    if (b >= 0x20 && b != 0x7F && c != '%') line += c;
  }
  while (!line.empty() && line.back() == ' ') line.pop_back();
  if (line.size() >= 8 && line[7] == ':') line[7] = '.';
  return line;
}

}  // namespace

// Input: byte 0 chooses the mode. Odd: the rest is the message file itself. Even: the
// rest describes messages (number byte, line-count byte, lines cut at '\n').
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  std::string text;
  if (data[0] & 1) {
    File().Set(rest);
    const std::string_view insertions[] = {"one", "%2", ""};
    for (u16 number : {0, 1, 2, 17, 9999, 65535}) Get(number, text, insertions, 3);
    // Every number that a header line names.
    for (size_t at = 0; at + 8 <= rest.size(); ++at) {
      if (at > 0 && rest[at - 1] != '\n') continue;
      std::string_view digits = rest.substr(at + 3, 4);
      if (digits.find_first_not_of("0123456789") != std::string_view::npos) continue;
      Get(u16(std::stoi(std::string(digits))), text, insertions, 3);
    }
    return 0;
  }

  // Messages with distinct numbers from 1 to 255, each of one or more lines.
  std::map<u16, std::vector<std::string>> messages;
  while (rest.size() >= 2) {
    u16 number = u8(rest[0]);
    size_t lines = 1 + u8(rest[1]) % 4;
    rest.remove_prefix(2);
    std::vector<std::string> body;
    for (size_t k = 0; k < lines; ++k) {
      size_t end = rest.find('\n');
      std::string_view piece = rest.substr(0, end);
      body.push_back(TextLine(piece));
      rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    }
    while (body.size() > 1 && body.back().empty()) body.pop_back();
    if (number != 0) messages.emplace(number, body);
  }
  std::string file;
  char header[16];
  for (const auto& [number, body] : messages) {
    // An empty first line may come without the blank behind the colon.
    std::snprintf(header, sizeof header, body[0].empty() && number % 3 == 0 ? "OSO%04u:" : "OSO%04u: ", number);
    for (size_t k = 0; k < body.size(); ++k)
      file += (k == 0 ? std::string(header) : std::string()) + body[k] + (number % 2 ? "\r\n" : "\n");
  }
  File().Set(file);
  for (const auto& [number, body] : messages) {
    std::string want;
    for (const std::string& line : body) want += line + "\r\n";
    if (Get(number, text) != NO_ERROR) Fail("message not found", number, "", want);
    if (text != want) Fail("message text", number, text, want);
  }
  // Insertion texts go where %1 .. %9 stand; a missing one leaves nothing.
  std::string insertion = "ins " + std::to_string(size);
  const std::string_view one[] = {insertion};
  File().Set(file + "OSO0300: a %1 b %2 c\r\n");
  if (Get(300, text, one, 1) != NO_ERROR || text != "a " + insertion + " b  c\r\n")
    Fail("insertion", 300, text, "a " + insertion + " b  c");
  if (Get(301, text) != ERROR_MR_MID_NOT_FOUND) Fail("absent message found", 301, text, "");
  return 0;
}
