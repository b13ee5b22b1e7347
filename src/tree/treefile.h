// Tree files: a scanned tree with its sizes, flags and origin in the 40-byte record
// layout, written and read byte for byte.
//
// Sizes are 64-bit. The record keeps its 32-bit size fields; the high halves of
// dirBytes, eaBytes and treeBytes go into the record's parent, firstChild and
// prevSibling fields (offsets 6, 10 and 14), which carry no meaning in the file, and
// the header's reserved word (offset 0) says so (HighHalvesMark). A reader that does
// not know the mark ignores both and reads the low halves as before; a file without
// the mark is read exactly as its layout says.
#pragma once
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>
#include "platform/base/types.h"
#include "records/dirnode.h"

constexpr u32 HighHalvesMark = 1;
constexpr std::size_t TreeFileHeaderSize = 1024;
constexpr std::size_t TreeRecordSize = 40;

// The whole file for a tree.
std::vector<u8> TreeFileBytes(const DirNode* root, std::string_view origin,
                              std::string_view date);

struct TreeFileHeader {
  std::string origin;
  std::string date;
  bool highHalves = false;
};
// Checks the format mark and reads the two texts; false for a file that is not a
// tree file, or whose texts run past the header or the file.
bool ParseTreeFileHeader(std::span<const u8> file, TreeFileHeader& header);
// Reads the records into a new tree: null when the root record is incomplete or not a
// drive root. A damaged record (a length past the end of the file, a name that is no
// directory name) ends the tree before it. count gets the number of nodes.
DirNode* ParseTreeFileRecords(std::span<const u8> file, const TreeFileHeader& header,
                              u32& count);
// The fatal report of a reader that runs out of memory for a node.
[[noreturn]] void OutOfTreeMemory();
