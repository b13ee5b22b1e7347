// Set-up of the file screen tests: the headless screen with the real input threads, a
// temporary directory as drive C:, and a driver that runs one pass of the file screen
// (or any step of it) on a thread of its own while the test feeds it keys and mouse
// reports, each after the program waits for input.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/types.h"
#include "support/steps.h"

namespace fltest {

// The inputs, the step driver and the screen readers shared with the other tests that
// drive the program.
using steps::Cells;
using steps::Check;
using steps::Click;
using steps::Drag;
using steps::Expect;
using steps::Input;
using steps::Key;
using steps::Press;
using steps::Release;
using steps::Row;
using steps::RunStep;
using steps::ScreenContains;
using steps::ScreenDump;
using steps::Text;

// Starts the headless backend, the colours and the input threads once per process.
void StartOnce();

// A temporary directory that is drive C: for one test; the file screen starts afresh
// on its root.
class Drive {
 public:
  Drive();
  ~Drive();
  Drive(const Drive&) = delete;
  Drive& operator=(const Drive&) = delete;
  const std::filesystem::path& Root() const { return root_; }
  void Write(const std::filesystem::path& relative, std::string_view content = "") const;
  void MakeDir(const std::filesystem::path& relative) const;
  void SetXattr(const std::filesystem::path& relative, const std::string& name,
                const std::string& value) const;

 private:
  std::filesystem::path root_;
};

// One pass of the file screen loop with the inputs its command needs.
void Pass(const std::vector<Input>& inputs);
// Several passes, one key each.
void Keys(const std::vector<u16>& keys);
// Prepares and paints the file screen as the next pass would, without reading a key.
void Show(const std::vector<Input>& inputs = {});

// The names of the current list, in order.
std::vector<std::string> ListNames();

}  // namespace fltest
