/*
 * Builds a fresh temporary directory of drives for a test and removes it afterwards. The set-up
 * passes the drive map through the process environment and resets global state, so two Drives
 * objects alive at once would disturb each other. The helpers use Linux paths directly, which lets
 * a test check results independently of the operations under test.
 */
#include "fixture.h"

#include <sys/mount.h>
#include <sys/xattr.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "core/input.h"
#include "fileops/copy.h"
#include "fileops/copyengine.h"
#include "fileops/entryops.h"
#include "platform/files/drives.h"
#include "support/headless.h"
#include "tui/screen.h"

namespace fotest {

void StartOnce() { headless::StartInput(); }

Drives::Drives(std::vector<std::pair<char, std::string>> extra) {
  StartOnce();
  char pattern[] = "/tmp/qor-fileops-XXXXXX";
  root_ = mkdtemp(pattern);
  fs::create_directories(root_ / "c");
  drives_.push_back({'C', root_ / "c"});
  for (auto& [letter, dir] : extra) {
    fs::path p = fs::path(dir).is_absolute() ? fs::path(dir) : root_ / dir;
    fs::create_directories(p);
    drives_.push_back({letter, p});
  }
  std::string map;
  for (auto& [letter, dir] : drives_) {
    if (!map.empty()) map += ',';
    map += std::string(1, letter) + "=" + dir.string();
  }
  // Must be set before DrivesInit; with an extra D the map reads "C=<root>/c,D=<root>/d".
  setenv("QOR_DRIVES", map.c_str(), 1);
  DrivesInit();
  DosSelectDisk(3);
  DosChDir("C:\\");
  confirmSwitch = true;
  operationConfirm = true;
  FlushKeys();
  FlushMouse();
}

Drives::~Drives() {
  std::error_code ec;
  // Owner rights are added first because remove_all cannot empty a directory that lacks them.
  // Drives given as absolute paths lie outside root_ and stay.
  for (auto& p : fs::recursive_directory_iterator(root_, fs::directory_options::none, ec))
    fs::permissions(p.path(), fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(root_, ec);
}

fs::path Drives::Of(char letter) const {
  for (auto& [l, dir] : drives_)
    if (l == letter) return dir;
  // An unknown letter gives an empty path, so anything appended to it becomes relative to the
  // process's directory.
  return {};
}

void Drives::Write(const fs::path& path, std::string_view content) const {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

std::string Drives::Read(const fs::path& path) const {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void Drives::SetXattr(const fs::path& path, const std::string& name,
                      const std::string& value) const {
  ASSERT_EQ(lsetxattr(path.c_str(), name.c_str(), value.data(), value.size(), 0), 0) << name;
}

std::string Drives::GetXattr(const fs::path& path, const std::string& name) const {
  char buf[70000];
  ssize_t n = lgetxattr(path.c_str(), name.c_str(), buf, sizeof buf);
  return n < 0 ? std::string("<none>") : std::string(buf, std::size_t(n));
}

std::vector<std::string> Drives::XattrNames(const fs::path& path) const {
  char buf[8192];
  ssize_t n = llistxattr(path.c_str(), buf, sizeof buf);
  std::vector<std::string> names;
  for (ssize_t i = 0; i < n;) {
    std::string name(buf + i);
    // Names are NUL-terminated back to back: after "user.a" at 0 the next starts at 7. A failed
    // call gives n = -1 and an empty list.
    i += ssize_t(name.size()) + 1;
    names.push_back(name);
  }
  return names;
}

Mount::Mount(const fs::path& where, const std::string& type, const std::string& options)
    : where_(where) {
  fs::create_directories(where);
  mounted_ = mount(type.c_str(), where.c_str(), type.c_str(), 0,
                   options.empty() ? nullptr : options.c_str()) == 0;
}

// Declare a Mount after its Drives, so that it is detached before the tree is removed.
Mount::~Mount() {
  if (mounted_) umount2(where_.c_str(), MNT_DETACH);
}

}  // namespace fotest
