// Set-up of the file operation tests: the headless screen with the real input
// threads, temporary directories as drives, and a driver that runs an operation on a
// thread of its own while the test answers its questions, each once the program
// waits for input.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/types.h"
#include "support/steps.h"

namespace fotest {

namespace fs = std::filesystem;

// The answers (a key, or a check run once the program waits for input), the step
// driver and the screen readers shared with the other tests that drive the program.
using steps::Cells;
using steps::Expect;
using steps::Input;
using steps::Key;
using steps::RunStep;
using steps::ScreenContains;
using steps::ScreenDump;

// Starts the headless backend, the colours and the input threads once per process.
void StartOnce();

// A temporary directory that is drive C: (and, on request, more directories that are
// further drives); C: is the current drive with its root as current directory.
class Drives {
 public:
  // extra: more drives as letter -> directory relative to the temporary directory
  // (created empty) or an absolute Linux path.
  explicit Drives(std::vector<std::pair<char, std::string>> extra = {});
  ~Drives();
  Drives(const Drives&) = delete;
  Drives& operator=(const Drives&) = delete;

  const fs::path& Root() const { return root_; }       // the temporary directory
  fs::path C() const { return root_ / "c"; }          // drive C:
  fs::path Of(char letter) const;                      // a drive's directory
  void Write(const fs::path& path, std::string_view content = "") const;
  std::string Read(const fs::path& path) const;
  void SetXattr(const fs::path& path, const std::string& name, const std::string& value) const;
  std::string GetXattr(const fs::path& path, const std::string& name) const;
  std::vector<std::string> XattrNames(const fs::path& path) const;

 private:
  fs::path root_;
  std::vector<std::pair<char, fs::path>> drives_;
};

// A small file system mounted for one test (tmpfs with a size, or ramfs, which keeps
// no extended attributes). Needs the right to mount; Mounted() is false without it.
class Mount {
 public:
  Mount(const fs::path& where, const std::string& type, const std::string& options);
  ~Mount();
  bool Mounted() const { return mounted_; }

 private:
  fs::path where_;
  bool mounted_ = false;
};

}  // namespace fotest
