// The floor of a tree scan: only getdents64 and statx relative to the directory's
// descriptor for every entry, plus flistxattr on every directory; no tree is built.
#pragma once
#include <cstdint>
#include <string>

struct FloorResult {
  std::uint64_t directories = 0;
  std::uint64_t bytes = 0;
};
// threads 1: the calling thread alone; more: a shared queue of directories.
FloorResult ScanFloor(const std::string& path, int threads);
