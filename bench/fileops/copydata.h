// The data of the copy benchmarks: one large file of pseudo-random bytes with one xattr,
// and a tree of small files with xattrs; and the shell commands that time the other
// tools.
#pragma once
#include <sys/xattr.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/base/types.h"

namespace bench {

namespace fs = std::filesystem;

inline std::string Quote(const fs::path& p) { return "'" + p.string() + "'"; }

inline void Shell(const std::string& command) {
  if (std::system(command.c_str()) != 0) {
    std::fprintf(stderr, "failed: %s\n", command.c_str());
    std::exit(1);
  }
}

inline void MakeLargeFile(const fs::path& path, u64 megabytes) {
  std::vector<char> block(1 << 20);
  u64 seed = 88172645463325252ull;
  std::ofstream out(path, std::ios::binary);
  for (u64 m = 0; m < megabytes; ++m) {
    for (std::size_t i = 0; i + 8 <= block.size(); i += 8) {
      seed ^= seed << 13, seed ^= seed >> 7, seed ^= seed << 17;
      std::memcpy(&block[i], &seed, 8);
    }
    out.write(block.data(), std::streamsize(block.size()));
  }
  setxattr(path.c_str(), "user.NOTE", "large", 5, 0);
}

// files small files in directories of 100, each with two user attributes.
inline void MakeTree(const fs::path& root, int files) {
  for (int i = 0; i < files; ++i) {
    fs::path dir = root / ("d" + std::to_string(i / 100));
    if (i % 100 == 0) {
      fs::create_directories(dir);
      setxattr(dir.c_str(), "user.DIRNOTE", "dir", 3, 0);
    }
    fs::path file = dir / ("f" + std::to_string(i) + ".txt");
    std::string content(100 + (i * 37) % 3000, char('a' + i % 26));
    std::ofstream(file, std::ios::binary) << content;
    std::string note = "note " + std::to_string(i);
    setxattr(file.c_str(), "user.NOTE", note.data(), note.size(), 0);
    setxattr(file.c_str(), "user..TYPE", "\xFD\xFF\x04\x00text", 8, 0);
  }
}

}  // namespace bench
