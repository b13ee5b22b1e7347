// A temporary drive map for the file service tests: C: and D: are fresh directories
// below one temporary directory, removed again after each test.
#pragma once
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include "platform/files/drives.h"
#include "platform/files/eas.h"
#include "platform/files/files.h"

class TempDrives : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/qorfiles.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    base = pattern;
    c = base + "/c";
    d = base + "/d";
    std::filesystem::create_directories(c);
    std::filesystem::create_directories(d);
    setenv("QOR_DRIVES", ("C=" + c + ",D=" + d).c_str(), 1);
    DrivesInit();
    ASSERT_EQ(DosSelectDisk(3), NO_ERROR);
  }

  void TearDown() override {
    unsetenv("QOR_DRIVES");
    // Read-only files and directories must be writable again to be removed.
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(base, ec);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
      if (!it->is_symlink()) chmod(it->path().c_str(), 0755);
    std::filesystem::remove_all(base, ec);
  }

  static void Write(const std::string& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
  }

  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  static bool Exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
  }

  // Opens an existing file for reading, as the viewer and the copy engine do.
  static ApiRet OpenRead(std::string_view name, HFILE& h) {
    u16 action;
    return DosOpen(name, h, action, 0, 0, OPEN_ACTION_OPEN_IF_EXISTS,
                   OPEN_ACCESS_READONLY | OPEN_SHARE_DENYNONE | OPEN_FLAGS_NOINHERIT);
  }

  // Creates or replaces a file as the copy engine's target.
  static ApiRet OpenTarget(std::string_view name, HFILE& h, const EAOP* eaop = nullptr) {
    u16 action;
    return DosOpen2(name, h, action, 0, 0,
                    OPEN_ACTION_CREATE_IF_NEW | OPEN_ACTION_REPLACE_IF_EXISTS,
                    OPEN_ACCESS_READWRITE | OPEN_SHARE_DENYREADWRITE, eaop);
  }

  std::string base, c, d;
};
