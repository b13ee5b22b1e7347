// Helpers of the real-terminal tests: shell commands, quoting, the byte count the
// program reports, and a directory of more entries than a page.
#pragma once
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace terminal_test {

// The standard output of a shell command (its errors dropped).
inline std::string ShellOutput(const std::string& command) {
  std::string out;
  FILE* p = popen((command + " 2>/dev/null").c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

// The text as one word of the shell.
inline std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// The number of bytes sent to the terminal, as the program with the test seam keeps it
// in its QOR_BYTES_REPORT file.
inline unsigned long long ReadBytes(const std::filesystem::path& file) {
  std::ifstream in(file);
  unsigned long long n = 0;
  in >> n;
  return n;
}

// 80 files of different names and sizes: with ".." the list counts 81 entries.
inline void WriteLongList(const std::filesystem::path& dir) {
  std::filesystem::create_directories(dir);
  const char* const stems[] = {"report", "a", "data-export", "photo_0", "x", "notes"};
  for (int i = 1; i <= 80; ++i)
    std::ofstream(dir / (stems[i % 6] + std::to_string(i * 37 % 1000) + ".txt"))
        << std::string(size_t(i * i * 13 % 5000), 'x');
}

}  // namespace terminal_test
