// The text search over the marked files of a result list, whose names are full paths in
// several directories: each directory opened for the run of its files, every file with
// the text viewed in the list's order, Tab going on to the next.
#include <gtest/gtest.h>

#include <string>

#include "core/keys.h"
#include "records/fileentry.h"
#include "search/filefind.h"
#include "search/search.h"
#include "viewer/filesearch.h"
#include "viewer/viewer_fixture.h"

namespace {

using headless::Background;

bool OnScreen(const std::string& text) {
  for (u16 r = 0; r < 25; ++r)
    if (headless::Text(r, 0, 80).find(text) != std::string::npos) return true;
  return false;
}

TEST(TextSearch, ResultListOverSeveralDirectories) {
  vtest::DriveC drive;
  drive.Write("a/one.txt", "the needle\n");
  drive.Write("a/two.txt", "nothing\n");
  drive.Write("a/zzz.txt", "nothing\n");
  drive.Write("b/three.txt", "a NEEDLE too\n");
  drive.Write("b/four.txt", "nothing\n");
  drive.Write("top.txt", "needle at the top\n");
  FindCondition all;
  all.mask = "*.TXT";
  all.attributes = "SHRA";
  FileList list;
  ASSERT_EQ(FileFind(list, all), 0);
  ASSERT_EQ(list.count, 6u);
  for (u16 i = 1; i <= list.count; ++i) list.entries[i].mark = 1;
  list.entries[6].mark = 0;  // \top.txt: not marked, not searched
  ASSERT_EQ(list.entries[6].name, "\\top.txt");
  Background<int> run([&] { return TextSearchCommand(list, list.count); });
  headless::Type("needle");
  run.Key(KeyEnter);
  EXPECT_TRUE(OnScreen("one.txt")) << "the first file with the text";
  run.Key(KeyTab);
  EXPECT_TRUE(OnScreen("three.txt")) << "the next one, in the other directory";
  EXPECT_FALSE(OnScreen("top.txt"));
  run.Key(KeyTab);
  EXPECT_EQ(run.Finish(), 0);
}

}  // namespace
