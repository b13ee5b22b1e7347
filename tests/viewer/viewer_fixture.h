// Set-up of the viewer and search tests: the headless screen with the input threads,
// and a temporary directory that is drive C: (its root the current directory).
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include "core/input.h"
#include "platform/files/drives.h"
#include "platform/files/files.h"
#include "platform/files/handles.h"
#include "support/headless.h"

namespace vtest {

namespace fs = std::filesystem;

class DriveC {
 public:
  DriveC() {
    headless::StartInput();
    char pattern[] = "/tmp/qor-view-XXXXXX";
    root_ = mkdtemp(pattern);
    fs::create_directories(root_ / "c");
    std::string map = "C=" + (root_ / "c").string();
    setenv("QOR_DRIVES", map.c_str(), 1);
    DrivesInit();
    DosSelectDisk(3);
    DosChDir("C:\\");
    FlushKeys();
    FlushMouse();
  }
  ~DriveC() {
    std::error_code ec;
    for (auto& p : fs::recursive_directory_iterator(root_, ec))
      fs::permissions(p.path(), fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(root_, ec);
  }
  DriveC(const DriveC&) = delete;
  DriveC& operator=(const DriveC&) = delete;

  fs::path C() const { return root_ / "c"; }
  void Write(const fs::path& relative, std::string_view content) const {
    fs::path p = C() / relative;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << content;
  }
  std::string Read(const fs::path& relative) const {
    std::ifstream in(C() / relative, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Opens C:\name read-only, deny none, as the viewer's callers do.
  HFILE Open(std::string_view name, FileHandle& file) const {
    u16 action = 0;
    std::string path = "C:\\" + std::string(name);
    ApiRet rc = DosOpen(path, file.Slot(), action, 0, 0, OPEN_ACTION_OPEN_IF_EXISTS,
                        u16(OPEN_ACCESS_READONLY | OPEN_SHARE_DENYNONE));
    EXPECT_EQ(rc, 0u) << path;
    if (rc == 0) file.Adopt();
    return file.get();
  }

 private:
  fs::path root_;
};

}  // namespace vtest
