// File find: the date and time keys (four-digit years), the tests of one file, and the
// scan over real trees -- sorted full paths, the text test on regular files only,
// links and bind mounts left alone, a broken listing reported, the capacity notice.
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "core/errors.h"
#include "core/keys.h"
#include "filelist/filescreen.h"
#include "filelist/marks.h"
#include "records/fileentry.h"
#include "search/filefind.h"
#include "support/seam.h"
#include "viewer/filesearch.h"
#include "viewer/viewer_fixture.h"

namespace {

using headless::Background;
namespace fs = std::filesystem;

// Typed text and packed file dates must yield keys of one form, or a range test could not compare
// them. Dates become year-month-day numbers, so "01.02.95" gives 19950201. A typed year from 80 up
// lands in the 1900s and a lower one in the 2000s: "01.01.80" is 1980, "31.12.79" is 2079. An
// empty field gives 0.
TEST(FindKeys, DateAndTimeKeys) {
  struct {
    const char* text;
    u32 key;
  } dates[] = {
      {"  .  .  ", 0},          {"01.02.95", 19950201}, {"31.12.05", 20051231},
      {"01.01.80", 19800101},   {"31.12.79", 20791231}, {" 1. 2.95", 19950201},
      {"01.01.00", 20000101},
  };
  for (auto& d : dates) EXPECT_EQ(DateKey(d.text), d.key) << d.text;
  EXPECT_EQ(TimeKey("14.30.00"), 143000u);
  EXPECT_EQ(TimeKey("  .  .  "), 0u);
  // Blanks count as zeros: the hour may have one digit and the seconds may be left out, so the key
  // is 8 * 10000 + 5 * 100.
  EXPECT_EQ(TimeKey(" 8.05.  "), 80500u);
  EXPECT_EQ(FileDateKey(PackDate(1995, 2, 1)), 19950201u);
  EXPECT_EQ(FileDateKey(PackDate(2024, 7, 9)), 20240709u);
  EXPECT_EQ(FileDateKey(0), 19800000u);  // no date kept: before every typed minimum
  // Packed times hold seconds in steps of two, so 9 seconds come back as 8.
  EXPECT_EQ(FileTimeKey(PackTime(14, 30, 9)), 143008u);
}

// Puts one date in all three date slots, so a case passes or fails alike on whichever date it
// tests unless it overrides a slot. The default eaSize of 4 stands for a file without EAs, as the
// EA cases below show.
FindFacts Facts(u16 writeDate, u16 writeTime = 0, u64 size = 10, u32 ea = 4, u16 attributes = 0) {
  FindFacts f;
  f.date[0] = writeDate;
  f.date[1] = writeDate;
  f.date[2] = writeDate;
  f.time[0] = writeTime;
  f.size = size;
  f.eaSize = ea;
  f.attributes = attributes;
  return f;
}

// Runs typed conditions through MakeFindTests and then PassesFindTests on made-up facts, so no
// disk or screen is involved.
TEST(FindKeys, TestsOfOneFile) {
  const u16 d95 = PackDate(1995, 6, 1);
  struct Case {
    const char* what;
    FindCondition condition;
    FindFacts facts;
    const char* name;
    bool passes;
  };
  // Starts from a condition that accepts any name and applies one change, so a case's result
  // depends only on the fields it sets.
  auto cond = [](auto change) {
    FindCondition c;
    c.mask = "*";
    change(c);
    return c;
  };
  // Bounds are checked on both sides: a size of 10 fails a minimum of 11, passes a maximum of 10
  // and fails a maximum of 9. An EA maximum also demands that EAs exist, so 4 fails, 5 passes and
  // 101 fails. Several attribute letters mean any one of them: "HS" accepts a file that is only
  // system. The size of 6,000,000,000 would shrink to 1,705,032,704 in 32 bits and miss its
  // minimum.
  const Case cases[] = {
      {"no condition", cond([](FindCondition&) {}), Facts(d95), "a.txt", true},
      {"year range inside", cond([](FindCondition& c) { c.writeDateMin = "01.01.95"; c.writeDateMax = "31.12.95"; }),
       Facts(d95), "a", true},
      {"year range, last day included", cond([](FindCondition& c) { c.writeDateMin = "01.01.95"; c.writeDateMax = "31.12.95"; }),
       Facts(PackDate(1995, 12, 31)), "a", true},
      {"year range, next year", cond([](FindCondition& c) { c.writeDateMin = "01.01.95"; c.writeDateMax = "31.12.95"; }),
       Facts(PackDate(1996, 1, 1)), "a", false},
      {"a maximum in this century", cond([](FindCondition& c) { c.writeDateMax = "31.12.25"; }),
       Facts(PackDate(2024, 3, 3)), "a", true},
      {"a minimum in this century", cond([](FindCondition& c) { c.writeDateMin = "01.01.25"; }),
       Facts(PackDate(2024, 3, 3)), "a", false},
      {"creation minimum without a creation date", cond([](FindCondition& c) { c.creationDateMin = "01.01.80"; }),
       [] { FindFacts f = Facts(d95); f.date[2] = 0; return f; }(), "a", false},
      {"time of day in range", cond([](FindCondition& c) { c.writeTimeMin = "08.00.00"; c.writeTimeMax = "12.00.00"; }),
       Facts(d95, PackTime(10, 0, 0)), "a", true},
      {"time of day out of range", cond([](FindCondition& c) { c.writeTimeMin = "08.00.00"; c.writeTimeMax = "12.00.00"; }),
       Facts(d95, PackTime(13, 0, 0)), "a", false},
      {"size below minimum", cond([](FindCondition& c) { c.minSize = 11; }), Facts(d95, 0, 10), "a", false},
      {"size at maximum", cond([](FindCondition& c) { c.minSize = 1; c.maxSize = 10; }), Facts(d95, 0, 10), "a", true},
      {"size above maximum", cond([](FindCondition& c) { c.maxSize = 9; }), Facts(d95, 0, 10), "a", false},
      {"size beyond 4 GB", cond([](FindCondition& c) { c.minSize = 5'000'000'000; }),
       Facts(d95, 0, 6'000'000'000), "a", true},
      {"EA bound, no EAs", cond([](FindCondition& c) { c.maxEaSize = 100; }), Facts(d95, 0, 1, 4), "a", false},
      {"EA bound, 5 bytes", cond([](FindCondition& c) { c.maxEaSize = 100; }), Facts(d95, 0, 1, 5), "a", true},
      {"EA bound, 101 bytes", cond([](FindCondition& c) { c.maxEaSize = 100; }), Facts(d95, 0, 1, 101), "a", false},
      {"read-only wanted, normal file", cond([](FindCondition& c) { c.attributes = "R"; }), Facts(d95), "a", false},
      {"read-only wanted", cond([](FindCondition& c) { c.attributes = "R"; }),
       Facts(d95, 0, 1, 4, AttrReadOnly), "a", true},
      {"hidden or system: system", cond([](FindCondition& c) { c.attributes = "HS"; }),
       Facts(d95, 0, 1, 4, AttrSystem), "a", true},
      {"all four letters: no test", cond([](FindCondition& c) { c.attributes = "SHRA"; }), Facts(d95), "a", true},
      {"mask ignores case", cond([](FindCondition& c) { c.mask = "*.TXT"; }), Facts(d95), "notes.txt", true},
      {"mask misses", cond([](FindCondition& c) { c.mask = "*.TXT"; }), Facts(d95), "notes.bin", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(PassesFindTests(MakeFindTests(c.condition), c.facts, c.name), c.passes) << c.what;
}

// List entries count from 1, so entry 0 is never read and the returned vector is shifted by one:
// entries[3] is names[2].
std::vector<std::string> Names(const FileList& list) {
  std::vector<std::string> names;
  for (u16 i = 1; i <= list.count; ++i) names.push_back(list.entries[i].name);
  return names;
}

// Naming all four attribute letters switches the attribute test off, as the table above checks, so
// the mask alone decides until a test sets more fields.
FindCondition ByMask(const char* mask) {
  FindCondition c;
  c.mask = mask;
  c.attributes = "SHRA";
  return c;
}

TEST(FileFind, TreeByNameSortedLinksAndMountsLeftAlone) {
  vtest::DriveC drive;
  // The sort key is shared screen state that FileFind's result order depends on. It is set here so
  // the expected lists do not hinge on what an earlier test left.
  fileScreen.sortKey = SortByName;
  drive.Write("top.txt", "x");
  drive.Write("sub/deep/z.txt", "xyz");
  drive.Write("sub/a.txt", "ab");
  drive.Write("sub/skip.bin", "no");
  drive.Write("outside/o.txt", "outside the tree");
  std::filesystem::create_directory_symlink(drive.C() / "outside", drive.C() / "sub/link");
  // The target is relative to the link's own directory, so from sub it leads to top.txt in the
  // root.
  symlink("../top.txt", (drive.C() / "sub/filelink.txt").c_str());
  std::filesystem::create_directories(drive.C() / "bound");
  // Mounting needs privileges and may fail. The outcome is kept so that the other checks still
  // run; if the walk entered the mount, o.txt would show up a second time under bound.
  bool bound = mount((drive.C() / "outside").c_str(), (drive.C() / "bound").c_str(), nullptr,
                     MS_BIND, nullptr) == 0;
  FileList list;
  EXPECT_EQ(FileFind(list, ByMask("*.TXT")), 0);
  // The link to a file is a result as the list shows it; the linked directory is
  // neither entered nor a result.
  std::vector<std::string> expected = {"\\outside\\o.txt", "\\sub\\a.txt", "\\sub\\deep\\z.txt",
                                       "\\sub\\filelink.txt", "\\top.txt"};
  EXPECT_EQ(Names(list), expected);
  // Unmounted before the ASSERT below, which leaves the test at once on failure and would
  // otherwise leave the mount in place.
  if (bound) umount2((drive.C() / "bound").c_str(), MNT_DETACH);
  ASSERT_EQ(list.count, 5u);
  // Entry 3 is z.txt, whose content "xyz" has 3 bytes; expected[2] is the same file, counted from
  // 0.
  EXPECT_EQ(list.entries[3].size, 3u);
  EXPECT_EQ(list.entries[3].nameLength, expected[2].size());
  // Without the privilege to mount, the test fails here rather than passing with the mount rule
  // unchecked.
  EXPECT_TRUE(bound) << "bind mount not tested";
}

TEST(FileFind, LinksAreResultsAsTheListShowsThem) {
  // A link to a file: its target's size and dates, as the file list shows it, in the
  // one-thread scan (text test) as in the scan on several threads. The text test never
  // opens a file through a link, and a link to a directory is never entered.
  vtest::DriveC drive;
  fileScreen.sortKey = SortByName;
  drive.Write("data/target.txt", "needle in here");
  drive.Write("elsewhere/hidden.txt", "needle");
  symlink("target.txt", (drive.C() / "data/link.txt").c_str());
  symlink("missing.txt", (drive.C() / "data/dangling.txt").c_str());
  // The name ends in .txt on purpose: the mask would accept it, so its absence from the results
  // shows that linked directories are left out for what they are.
  symlink("../elsewhere", (drive.C() / "data/dirlink.txt").c_str());
  // The empty name installs a seam without faults; "FindWorker" keeps the worker threads from
  // starting, so the same search runs on one thread.
  const std::string threadedRuns[] = {"", "FindWorker"};
  for (const std::string& faulted : threadedRuns) {
    SCOPED_TRACE(faulted.empty() ? "threads" : "one thread");
    TestSeam seam;
    if (!faulted.empty()) seam.failingThreads = {faulted};
    // Lasts for one pass of the loop. The seam is declared first so that it outlives its
    // installation.
    SeamInstalled installed(seam);
    FindCondition c = ByMask("*.TXT");
    c.useBasePath = "Y";
    // The search starts below data, so hidden.txt could be found only by following dirlink.txt.
    c.basePath = "\\data";
    FileList list;
    EXPECT_EQ(FileFind(list, c), 0);
    EXPECT_EQ(Names(list), (std::vector<std::string>{"\\data\\dangling.txt", "\\data\\link.txt",
                                                     "\\data\\target.txt"}));
    ASSERT_EQ(list.count, 3u);
    // 14 is the length of "needle in here"; the link's own text, "target.txt", would give 10.
    EXPECT_EQ(list.entries[2].size, 14u);
    EXPECT_EQ(list.entries[2].writeDate, list.entries[3].writeDate);
    // A link whose target is missing is still listed, with size 0.
    EXPECT_EQ(list.entries[1].size, 0u);
  }
  FindCondition text = ByMask("*.TXT");
  text.findString = "needle";
  text.useBasePath = "Y";
  text.basePath = "\\data";
  FileList list;
  EXPECT_EQ(FileFind(list, text), 0);
  // link.txt leads to the same text but is not a result here, since the text test does not read
  // through links.
  EXPECT_EQ(Names(list), (std::vector<std::string>{"\\data\\target.txt"}));
}

// 60 directories with 25 files at each of two levels make 3000 matches against a capacity of 2180.
TEST(FileFind, AtTheLimitTheFirstFilesOfTheDepthFirstOrderEveryRun) {
  // More matches than the list holds, spread over many directories: the threads keep
  // the same 2180 files on every run, those the one-thread scan finds first.
  vtest::DriveC drive;
  fileScreen.sortKey = SortByName;
  for (int d = 0; d < 60; ++d) {
    fs::path dir = drive.C() / ("d" + std::to_string(d)) / "inner";
    fs::create_directories(dir);
    for (int f = 0; f < 25; ++f) {
      drive.Write("d" + std::to_string(d) + "/f" + std::to_string(f), "");
      drive.Write("d" + std::to_string(d) + "/inner/g" + std::to_string(f), "");
    }
  }
  TestSeam oneThread{.failingThreads = {"FindWorker"}};
  // Held in an optional so that the fault can be lifted in mid-test, before the threaded runs.
  std::optional<SeamInstalled> installed(std::in_place, oneThread);
  FileList alone;
  // FileFind waits for a key at the capacity notice, so it runs in the background while the test
  // presses Enter. Called directly, it would never return.
  Background<int> one([&] { return FileFind(alone, ByMask("*")); });
  one.Key(KeyEnter);  // "Array for filedata exhausted"
  EXPECT_EQ(one.Finish(), 0);
  installed.reset();
  ASSERT_EQ(alone.count, FileListCapacity);
  // Thread timing differs from run to run, so a single match with the one-thread list could be
  // luck.
  for (int run = 0; run < 4; ++run) {
    FileList threaded;
    Background<int> many([&] { return FileFind(threaded, ByMask("*")); });
    many.Key(KeyEnter);
    EXPECT_EQ(many.Finish(), 0);
    ASSERT_EQ(threaded.count, FileListCapacity) << run;
    EXPECT_EQ(Names(threaded), Names(alone)) << run;
  }
}

// Of the five files in a directory, f1 and f3 end in .txt, so 20 directories give 40 matches. That
// is far below the capacity, so no notice waits for a key and FileFind can be called directly.
TEST(FileFind, TheSameFilesWhenNoWorkerThreadStarts) {
  vtest::DriveC drive;
  fileScreen.sortKey = SortByName;
  for (int d = 0; d < 20; ++d)
    for (int f = 0; f < 5; ++f)
      drive.Write("d" + std::to_string(d) + "/f" + std::to_string(f) + (f % 2 ? ".txt" : ".bin"), "");
  FileList threaded, alone;
  EXPECT_EQ(FileFind(threaded, ByMask("*.TXT")), 0);
  TestSeam oneThread{.failingThreads = {"FindWorker"}};
  std::optional<SeamInstalled> installed(std::in_place, oneThread);
  EXPECT_EQ(FileFind(alone, ByMask("*.TXT")), 0);
  installed.reset();
  EXPECT_EQ(threaded.count, 40u);
  EXPECT_EQ(Names(threaded), Names(alone));
}

TEST(FileFind, SizeOverDrivesAndTextOnRegularFilesOnly) {
  vtest::DriveC drive;
  fileScreen.sortKey = SortByName;
  drive.Write("small.dat", "12");
  drive.Write("big.dat", std::string(100, 'b'));
  drive.Write("hay/one.txt", "no match");
  // The dots push the word past the first 64 KB, so a search that read only that much would miss
  // it.
  drive.Write("hay/two.txt", std::string(70000, '.') + "Needle");
  // Opening a pipe for reading blocks until a writer appears. The name fits the mask, so a text
  // test that opened it would hang here.
  mkfifo((drive.C() / "hay/pipe.txt").c_str(), 0644);
  FindCondition size = ByMask("*");
  size.minSize = 50;
  size.onlyCurrentDrive = "N";
  // The blanks before the drive letter must be skipped. A search over chosen drives also puts the
  // drive in front of the paths, unlike the search of the current drive below.
  size.drives = "  C";
  FileList list;
  EXPECT_EQ(FileFind(list, size), 0);
  EXPECT_EQ(Names(list), (std::vector<std::string>{"C:\\big.dat", "C:\\hay\\two.txt"}));

  FindCondition text = ByMask("*.TXT");
  // The trailing blanks are padding: they are cut before the search, and searchState keeps the
  // trimmed word.
  text.findString = "needle  ";
  text.ignoreCaseYN = "Y";
  EXPECT_EQ(FileFind(list, text), 0);
  EXPECT_EQ(Names(list), (std::vector<std::string>{"\\hay\\two.txt"}));
  EXPECT_EQ(searchState.searchText, "needle");
  text.ignoreCaseYN = "N";
  EXPECT_EQ(FileFind(list, text), 0);
  // The file holds "Needle", so the exact search finds nothing. The list still held a result from
  // the search before, so a count of 0 also shows that a new search starts empty.
  EXPECT_EQ(list.count, 0u);
}

TEST(FileFind, BrokenListingIsReportedAndTheWalkGoesOn) {
  vtest::DriveC drive;
  fileScreen.sortKey = SortByName;
  // Enough entries that the listing needs more than one batch, since the fault strikes after the
  // first. None ends in .txt, so the directory can add no result.
  for (int i = 0; i < 3000; ++i) drive.Write("bad/f" + std::to_string(i), "");
  drive.Write("good/keep.txt", "k");
  // The seam compares Linux paths, so it gets the real directory and not a path on drive C.
  TestSeam seam{.listingBreaks = (drive.C() / "bad").string()};
  SeamInstalled installed(seam);
  FileList list;
  Background<int> run([&] { return FileFind(list, ByMask("*.TXT")); });
  bool reported = false;
  // The screen is searched before Enter is pressed, because the key dismisses the report.
  for (u16 r = 0; r < 25; ++r)
    reported = reported || headless::Text(r, 0, 80).find("bad") != std::string::npos;
  EXPECT_TRUE(reported);
  run.Key(KeyEnter);
  EXPECT_EQ(run.Finish(), 0);
  EXPECT_EQ(Names(list), (std::vector<std::string>{"\\good\\keep.txt"}));
}

TEST(FileFind, CapacityNotice) {
  vtest::DriveC drive;
  fileScreen.sortKey = SortByName;
  // All files sit in one directory, so the limit is reached in the middle of a listing, with five
  // matches to spare.
  for (int i = 0; i < FileListCapacity + 5; ++i) drive.Write("many/" + std::to_string(i), "");
  FileList list;
  Background<int> run([&] { return FileFind(list, ByMask("*")); });
  bool shown = false;
  for (u16 r = 0; r < 25; ++r)
    shown = shown || headless::Text(r, 0, 80).find("Array for filedata exhausted") != std::string::npos;
  EXPECT_TRUE(shown);
  run.Key(KeyEnter);
  EXPECT_EQ(run.Finish(), 0);
  // The matches beyond the capacity are dropped, and the search still ends with 0.
  EXPECT_EQ(list.count, FileListCapacity);
}

}  // namespace
