// The per-drive records: one for each drive letter A to Z, numbered from 1. The file
// screen keeps the remembered cursor name and the volume label here; the directory
// tree keeps the drive's scanned tree and its figures in the same record.
#pragma once
#include <array>
#include <string>
#include "platform/base/types.h"

struct DirNode;

struct DriveState {
  // File screen.
  std::string cursorName;   // the name the cursor returns to after the next read
  std::string volumeLabel;  // up to 11 characters; empty when the drive has none
  u16 driveError = 0;
  // Directory tree.
  DirNode* root = nullptr;  // null: the drive has not been scanned
  u32 dirCount = 0;        // nodes counted by the last scan, refresh or restore
  i64 freeKB = -1;          // units of 1000 bytes; -1: not known
  std::string allocBasePath;
};

constexpr u16 DriveCount = 26;
// Slot 0 is unused; slots 1 (A:) to 26 (Z:).
extern std::array<DriveState, DriveCount + 1> driveTable;

// The record of drive 1..26; out-of-range numbers give the record of slot 0, which
// nothing else uses.
DriveState& DriveRecord(u16 drive);
