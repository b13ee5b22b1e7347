// Error texts: the system message files found along DPATH and PATH, and the built-in
// table when they are missing or lack the message; the error box's early return.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "core/errors.h"

namespace fs = std::filesystem;

namespace {

// Runs each test in an empty temporary directory (message files given by their bare
// name are looked for there) with DPATH and PATH pointing at two directories of its own.
class ErrorTexts : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/qor-errors-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    fs::create_directories(root_ / "dpath");
    fs::create_directories(root_ / "path");
    oldCwd_ = fs::current_path();
    fs::current_path(root_);
    Save("DPATH", oldDpath_);
    Save("PATH", oldPath_);
    setenv("DPATH", (root_ / "dpath").c_str(), 1);
    setenv("PATH", ("/nonexistent:" + (root_ / "path").string()).c_str(), 1);
  }
  void TearDown() override {
    fs::current_path(oldCwd_);
    Restore("DPATH", oldDpath_);
    Restore("PATH", oldPath_);
    fs::remove_all(root_);
  }
  void Write(const fs::path& file, const std::string& text) {
    std::ofstream(root_ / file, std::ios::binary) << text;
  }

  fs::path root_;

 private:
  static void Save(const char* name, std::optional<std::string>& slot) {
    if (const char* v = std::getenv(name)) slot = v;
  }
  static void Restore(const char* name, const std::optional<std::string>& slot) {
    if (slot) setenv(name, slot->c_str(), 1);
    else unsetenv(name);
  }
  fs::path oldCwd_;
  std::optional<std::string> oldDpath_, oldPath_;
};

TEST_F(ErrorTexts, BuiltInTableWithoutMessageFiles) {
  const std::pair<u16, const char*> cases[] = {
      {0, ""},
      {2, "File Not Found"},
      {3, "Path Not Found"},
      {23, "CRC Error"},
      {27, "Sector not found"},
      {65, "Access on Network Resource Denied"},
      {112, "Disk Full"},
      {251, "Directory somewhere in use"},
      {UndeterminedError, "Undetermined Error"},
      {DirectoryExistsError, "Directory already exists"},
      {145, "Directory Not Empty"},
      {206, "Naming Range Exceeded"},
      {282, "EAs Not Supported"},
      {4, "Too Many Open Files"},
      {65535, "Undetermined Error (65535)"},
  };
  for (auto [code, text] : cases) EXPECT_EQ(ErrorText(code), text) << code;
}

TEST_F(ErrorTexts, SystemTextWithLineBreaksBecomesBoxLines) {
  Write("dpath/OSO001.MSG",
        "SYS0002: The system cannot find\r\nthe file specified.\r\n"
        "SYS0003: The path is gone.\n");
  EXPECT_EQ(ErrorText(2), "The system cannot find| the file specified.");
  EXPECT_EQ(ErrorText(3), "The path is gone.");
  // A code that file lacks still comes from the table.
  EXPECT_EQ(ErrorText(27), "Sector not found");
  EXPECT_EQ(ErrorText(4), "Too Many Open Files");
}

TEST_F(ErrorTexts, FilesAreSearchedInOrder) {
  // DPATH before PATH, the first message file before the second.
  Write("dpath/NET.MSG", "NET0002: from NET along DPATH\n");
  Write("path/OSO001.MSG", "SYS0002: from OSO001 along PATH\nSYS0005: denied along PATH\n");
  Write("dpath/OSO001.MSG", "SYS0002: from OSO001 along DPATH\n");
  EXPECT_EQ(ErrorText(2), "from OSO001 along DPATH");
  // The OSO001.MSG found along DPATH hides the one along PATH, so 5 falls through to
  // NET.MSG (which lacks it) and then to the table.
  EXPECT_EQ(ErrorText(5), "Access Denied");
  fs::remove(root_ / "dpath/OSO001.MSG");
  EXPECT_EQ(ErrorText(5), "denied along PATH");
}

TEST_F(ErrorTexts, BareFileNameInTheCurrentDirectory) {
  unsetenv("DPATH");
  setenv("PATH", "/nonexistent", 1);
  Write("NET.MSG", "NET0053: The network path was not found.\n");
  EXPECT_EQ(ErrorText(53), "The network path was not found.");
}

TEST(ErrorBox, NothingForCodesZeroAndBelow) {
  EXPECT_EQ(ErrorBox(0, "C:\\FILE"), 0);
  EXPECT_EQ(ErrorBox(-27, ""), 0);
}

}  // namespace
