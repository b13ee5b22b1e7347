// The directory walk of a tree scan: the listings of every directory below a base
// directory, each read once by descriptor, with read-ahead on worker threads.
//
// A directory's listing holds what the tree needs and nothing else: the sum of the
// sizes of its non-directory entries, the size of its own EA list and its
// subdirectories. Each directory is opened relative to its parent's descriptor, its
// entries are read in large getdents64 blocks, and each entry's size (or, for a
// directory, its mount) is asked with one statx relative to that descriptor; no path is
// resolved per entry. The walk never follows a symbolic link (a link is counted as the
// small file it is, never as a directory) and never leaves the base directory's file
// system: a subdirectory on another mount (a mount point, bind mounts included, told by
// mount id) is left out.
//
// The caller takes the listings in any order it likes -- a tree scan takes them in the
// order of its search, parents first -- and the worker threads read ahead in that same
// depth-first order, each into its own buffers, so the caller rarely waits. With no
// worker threads the caller's own thread reads each directory when it asks for it.
//
// Every call returns one of the platform's error codes (0 = success); none throws.
#pragma once
#include <memory>
#include <string>
#include <string_view>
#include <vector>
#include "platform/base/types.h"

struct TreeScanDir;  // one directory of the walk; owned by the walk

struct TreeScanChild {
  std::string name;          // code-page name
  TreeScanDir* dir = nullptr;  // its listing, through TreeScan::Listing
};

struct TreeScanListing {
  ApiRet rc = 0;       // 0, or why the directory could not be opened or listed (what
                       // was read before a listing broke off is kept)
  u64 fileBytes = 0;   // end-of-file sizes of the non-directory entries
  u32 eaBytes = 4;     // size of the directory's own EA list (4: none)
  // The subdirectories on the same file system, sorted by name ignoring case (the
  // order of the program's directory search).
  std::vector<TreeScanChild> subdirs;
};

struct TreeScanState;

class TreeScan {
 public:
  // workers: read-ahead threads; UseAllProcessors for one less than the processors
  // this process may run on (none on a single processor, at most 15).
  static constexpr int UseAllProcessors = -1;
  explicit TreeScan(int workers = UseAllProcessors);
  ~TreeScan();  // stops the workers and releases every listing
  TreeScan(const TreeScan&) = delete;
  TreeScan& operator=(const TreeScan&) = delete;

  // Opens the base directory (a program path; links on the way are followed, as a
  // change of directory follows them) and starts the read-ahead. 3 when it is no
  // directory.
  ApiRet Open(std::string_view path);
  TreeScanDir* Base() const;
  // The listing of a directory of this walk, once it is read (read now by the calling
  // thread when no worker has begun it). It stays until Release.
  TreeScanListing& Listing(TreeScanDir* dir);
  // Gives up a directory and its listing (its subdirectories stay until they are
  // released or the walk ends).
  void Release(TreeScanDir* dir);
  // Number of read-ahead threads the walk runs once it is open.
  int Workers() const;

 private:
  std::unique_ptr<TreeScanState> state_;
};
