// Disk-usage exports in the JSON form other disk-usage tools write and read (format
// version 1): [1, MINOR, {metadata}, DIRECTORY], where a directory is an array of its
// own information object followed by its entries, files as objects and directories as
// arrays. Read as a stream (a block at a time, never the whole file), written as one.
//
// A directory's bytes are the apparent sizes ("asize") of its files and its own, as
// the exporting tool counts them; EA sizes are 0. Names are the Linux names of the
// entries, bytes as they are, converted to the code page for the nodes.
#pragma once
#include <memory>
#include <string>
#include <string_view>
#include "platform/base/types.h"
#include "records/dirnode.h"

// What gives the reader the next bytes of the export: up to size bytes into buffer,
// the number given (0 at the end), or -1 for a read that failed.
using NcduSource = i64 (*)(void* context, char* buffer, u32 size);

class NcduReader {
 public:
  NcduReader(NcduSource source, void* context) : source_(source), context_(context) {}
  NcduReader(const NcduReader&) = delete;
  NcduReader& operator=(const NcduReader&) = delete;

  // The version, the metadata and the root's information object. False when the bytes
  // are not an export of a version this reader knows.
  bool ReadHeader();
  const std::string& Program() const { return program_; }  // "progname" of the metadata
  i64 Timestamp() const { return timestamp_; }             // "timestamp", -1 without one
  const std::string& RootPath() const { return rootPath_; }  // the root's name, raw bytes

  // The tree below the root, whose information object ReadHeader read: root is the node
  // that stands for it (its bytes are set here). Every directory read becomes a node
  // under it; damaged data ends the tree there (damaged() says so). count gets the
  // number of nodes made, root included.
  void ReadTree(DirNode* root, u32& count);
  bool damaged() const { return damaged_; }
  bool readFailed() const { return readFailed_; }

 private:
  bool Fill();
  int Peek();  // the next byte after blanks, -1 at the end
  bool Take(char c);
  bool ReadString(std::string& out);
  bool ReadNumber(u64& value, bool& negative);
  bool SkipValue();
  // One information or file object: its name (when it has one) and apparent size.
  bool ReadEntry(std::string& name, u64& asize, bool& hasName);

  NcduSource source_;
  void* context_;
  std::unique_ptr<char[]> block_;  // the block read: its bytes at_ up to end_ not yet taken
  std::size_t at_ = 0, end_ = 0;
  bool ended_ = false;
  bool damaged_ = false;
  bool readFailed_ = false;
  std::string program_;
  i64 timestamp_ = -1;
  std::string rootPath_;
  u64 rootBytes_ = 0;
};

// True when the first bytes of a file look like such an export (a "[" after blanks);
// a tree file of the program's own never starts so.
bool LooksLikeNcduExport(std::string_view firstBytes);

// Writes the tree as an export: each directory with its own bytes in its information
// object, named by its Linux name; the root by rootPath. out gets pieces of the file in
// order (writer returns false to stop: the error is the caller's).
using NcduSink = bool (*)(void* context, std::string_view bytes);
bool WriteNcduExport(const DirNode* root, std::string_view rootPath, i64 timestamp,
                     NcduSink sink, void* context);
