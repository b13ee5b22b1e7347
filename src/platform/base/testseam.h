// The test seam: faults a test plays into the platform (a full disk, a directory that
// cannot be read, a thread that cannot be started, ...) and the terminal's byte count.
// The shipped program installs none: each place that asks loads one null pointer.
// A test fills a TestSeam, installs it before the operations it guards start (before
// the program's threads start, for a whole run) and takes it away once they are done;
// the fields stay unchanged while it is installed, except the count of written bytes.
#pragma once
#include <atomic>
#include <optional>
#include <string>
#include <vector>
#include "platform/base/types.h"

struct TestSeam {
  // Linux directories whose listings fail with ERROR_ACCESS_DENIED, as a directory
  // without read permission does for anyone but root (tests run as root cannot make one
  // otherwise): the file search and the tree scan.
  std::vector<std::string> unreadable{};
  // A Linux directory whose walk listing breaks off after its first batch of entries
  // with a read fault, as a failing disk or a lost network share makes it.
  std::string listingBreaks{};
  // The bytes all writes together may put on disk before the disk is full
  // (ERROR_DISK_FULL); copies then go through the buffer, so every byte is counted.
  std::optional<u64> diskFullAfter{};
  std::atomic<u64> written{0};  // the bytes counted against diskFullAfter
  // Names of the platform threads whose start fails with EAGAIN.
  std::vector<std::string> failingThreads{};
  // Walks behave as on a kernel that reports no mount ids, and tell mounts by the
  // mount table.
  bool noMountIds = false;
  // A file in which the terminal backend keeps the number of bytes it has sent so far,
  // rewritten after every screen update (what a screen change costs on a slow line).
  std::string bytesReport{};
};

namespace seamimpl {
inline constinit std::atomic<TestSeam*> installed{nullptr};
}

// Installs seam (nullptr: none); the caller keeps it alive while it is installed.
inline void InstallTestSeam(TestSeam* seam) {
  seamimpl::installed.store(seam, std::memory_order_release);
}

// The installed seam, or nullptr (always so in the shipped program).
inline TestSeam* ActiveTestSeam() { return seamimpl::installed.load(std::memory_order_acquire); }

