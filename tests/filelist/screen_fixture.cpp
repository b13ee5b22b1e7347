/*
 * Gives each file screen test a drive C: in a new temporary directory and runs steps of the real
 * screen code on it. A Drive has to be built first: it starts the input, maps the drive and resets
 * the global state that the other helpers work on. Pass and Show hand their inputs to RunStep, and
 * ListNames reads the list as the last step left it.
 */
#include "screen_fixture.h"

#include <sys/xattr.h>

#include <cstdlib>
#include <fstream>

#include "ea/ea.h"
#include "fileops/copy.h"
#include "fileops/copyengine.h"
#include "fileops/entryops.h"
#include "search/search.h"
#include "system/system.h"
#include "tree/tree.h"
#include "viewer/viewer.h"
#include "records/drives.h"
#include "filelist/filescreen.h"
#include "platform/files/drives.h"
#include "support/headless.h"
#include "tui/list.h"
#include "tui/screen.h"

namespace fltest {

namespace fs = std::filesystem;

void StartOnce() { headless::StartInput(); }

Drive::Drive() {
  StartOnce();
  char pattern[] = "/tmp/qor-filelist-XXXXXX";
  root_ = mkdtemp(pattern);
  // Set before DrivesInit, so that the new directory is in place when the drives are set up.
  setenv("QOR_DRIVES", ("C=" + root_.string()).c_str(), 1);
  DrivesInit();
  // These globals outlive a test, so they are overwritten before InitFileScreen builds on them.
  fileScreen = FileScreen{};
  for (DriveState& d : driveTable) d = DriveState{};
  confirmSwitch = true;
  positionBars = PositionBarMemory{};
  ClearScreen(palette.ScreenAttr);
  u8 previous = SetAttr(palette.ScreenAttr);
  DrawRule(1);
  DrawRule(23);
  SetAttr(previous);
  InitFileScreen("*");
}

Drive::~Drive() {
  std::error_code ec;
  // Without the owner's rights on the root its entries could not be removed; errors go to ec, so
  // the destructor does not throw.
  fs::permissions(root_, fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(root_, ec);
}

void Drive::Write(const fs::path& relative, std::string_view content) const {
  fs::path p = root_ / relative;
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << content;
}

void Drive::MakeDir(const fs::path& relative) const { fs::create_directories(root_ / relative); }

void Drive::SetXattr(const fs::path& relative, const std::string& name,
                     const std::string& value) const {
  ASSERT_EQ(setxattr((root_ / relative).c_str(), name.c_str(), value.data(), value.size(), 0), 0)
      << "xattr " << name;
}

void Pass(const std::vector<Input>& inputs) { RunStep(FileScreenPass, inputs); }

void Keys(const std::vector<u16>& keys) {
  for (u16 k : keys) Pass({Key(k)});
}

void Show(const std::vector<Input>& inputs) {
  RunStep([] {
    PrepareList();
    PaintFileScreen();
  }, inputs);
}

std::vector<std::string> ListNames() {
  std::vector<std::string> names;
  const FileList& list = CurrentList();
  for (u16 i = 1; i <= list.count; ++i) names.push_back(list.entries[i].name);
  return names;
}

}  // namespace fltest
