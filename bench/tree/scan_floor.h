// The floor of a tree scan: only getdents64 and statx relative to the directory's
// descriptor for every file, openat2 (not crossing a mount) for every directory, plus
// flistxattr on every directory; no tree is built.
#pragma once
#include <cstdint>
#include <string>

struct FloorResult {
  std::uint64_t directories = 0;
  std::uint64_t bytes = 0;
};
// threads 1: the calling thread alone; more: a queue per thread, the idle ones taking
// the oldest job of another, and the listing blocks of a big directory split into
// pieces of 128 names for the threads that wait.
FloorResult ScanFloor(const std::string& path, int threads);
