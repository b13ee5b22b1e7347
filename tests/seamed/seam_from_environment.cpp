// The program with the test seam (qor_seamed): the program's own entry (src/main.cpp),
// and before it runs, a test seam filled from this process's environment, so that the
// whole-program tests can play faults into a real run. The shipped program has no such
// settings. Read here, before main starts any thread:
//
//   QOR_FAULT_UNREADABLE=DIR:DIR...   listings of these Linux directories are refused
//   QOR_FAULT_LISTING_BREAKS=DIR      this directory's listing breaks off after one batch
//   QOR_FAULT_ENOSPC_AFTER=N          the disk is full once N bytes have been written
//   QOR_FAULT_THREADS=NAME,NAME...    these platform threads cannot be started
//   QOR_FAULT_NO_MOUNT_ID=1           walks tell mounts by the mount table
//   QOR_BYTES_REPORT=FILE             FILE keeps the number of bytes sent to the terminal
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>
#include "platform/base/testseam.h"

namespace {

std::string_view Setting(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

std::vector<std::string> Split(std::string_view list, char separator) {
  std::vector<std::string> parts;
  while (!list.empty()) {
    const std::size_t end = list.find(separator);
    if (end != 0) parts.emplace_back(list.substr(0, end));
    if (end == std::string_view::npos) break;
    list.remove_prefix(end + 1);
  }
  return parts;
}

TestSeam& SeamFromEnvironment() {
  static TestSeam seam;
  seam.unreadable = Split(Setting("QOR_FAULT_UNREADABLE"), ':');
  seam.listingBreaks = Setting("QOR_FAULT_LISTING_BREAKS");
  if (std::string_view limit = Setting("QOR_FAULT_ENOSPC_AFTER"); !limit.empty())
    seam.diskFullAfter = std::strtoull(std::string(limit).c_str(), nullptr, 10);
  seam.failingThreads = Split(Setting("QOR_FAULT_THREADS"), ',');
  seam.noMountIds = !Setting("QOR_FAULT_NO_MOUNT_ID").empty();
  seam.bytesReport = Setting("QOR_BYTES_REPORT");
  return seam;
}

// Installed while the program's objects are made, before main runs: no thread exists yet.
const bool installed = (InstallTestSeam(&SeamFromEnvironment()), true);

}  // namespace
