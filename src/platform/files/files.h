// Files: handles, their reads and writes, the status, dates and attributes of files
// and paths. The other file services have headers of their own beside this one
// (dates, find, drives, eas, copies, dirfiles, paths, names, errors).
//
// Paths handed to these calls are code-page texts in the program's own form: "\" as
// separator, an optional drive "X:" in front, relative to the current directory of
// that drive otherwise. An exact name always wins; when a directory component (or the
// last component of something opened for reading or listed) is not found as given, a
// case-insensitive match is taken. Names that create, replace, rename or delete
// something are used exactly as given apart from their directory components.
//
// Every call returns one of the original platform's error codes (0 = success); no
// call throws.
#pragma once
#include <span>
#include <string>
#include <string_view>
#include "platform/base/types.h"
#include "platform/files/dates.h"
#include "platform/files/eas.h"

// ---- Files ----------------------------------------------------------------------------
using HFILE = u16;

// Open flags: what to do when the file exists (low nibble) and when it does not.
constexpr u16 OPEN_ACTION_FAIL_IF_EXISTS = 0x0000;
constexpr u16 OPEN_ACTION_OPEN_IF_EXISTS = 0x0001;
constexpr u16 OPEN_ACTION_REPLACE_IF_EXISTS = 0x0002;
constexpr u16 OPEN_ACTION_FAIL_IF_NEW = 0x0000;
constexpr u16 OPEN_ACTION_CREATE_IF_NEW = 0x0010;
// Open mode: access (bits 0-2), sharing (bits 4-6) and flags.
constexpr u32 OPEN_ACCESS_READONLY = 0x0000;
constexpr u32 OPEN_ACCESS_WRITEONLY = 0x0001;
constexpr u32 OPEN_ACCESS_READWRITE = 0x0002;
constexpr u32 OPEN_SHARE_DENYREADWRITE = 0x0010;
constexpr u32 OPEN_SHARE_DENYWRITE = 0x0020;
constexpr u32 OPEN_SHARE_DENYREAD = 0x0030;
constexpr u32 OPEN_SHARE_DENYNONE = 0x0040;
constexpr u32 OPEN_FLAGS_NOINHERIT = 0x0080;
constexpr u32 OPEN_FLAGS_FAIL_ON_ERROR = 0x2000;
constexpr u32 OPEN_FLAGS_WRITE_THROUGH = 0x4000;
// Action reported by DosOpen.
constexpr u16 FILE_EXISTED = 1;
constexpr u16 FILE_CREATED = 2;
constexpr u16 FILE_TRUNCATED = 3;

// Opens a regular file for its data. A FIFO, socket or device fails with
// ERROR_OPEN_FAILED (110), a directory with ERROR_ACCESS_DENIED (5). The sharing
// modes hold between the handles of this process, whatever name (path, letter case,
// drive, hard link) they were opened by: an open that denies an access another handle
// of the same file has, or asks for an access another handle denies, fails with
// ERROR_SHARING_VIOLATION (32) before the file is touched -- so a copy can never
// replace the file it reads. The open flags: existing file fail 110 / open / replace;
// missing file fail (2, or 3 for a missing directory) / create. size is the initial
// size of a created or replaced file, attribute its attribute word. Replacing a file
// drops its EAs (DosOpen2 then writes the new ones).
// Printer devices (LPT1..LPT9, PRN) open a pipe to the print spooler for writing.
ApiRet DosOpen(std::string_view name, HFILE& file, u16& action, u32 size, u16 attribute,
               u16 openFlags, u16 openMode);
// The same; eaop (may be null) carries an FEA list that is written as the EAs of the
// file it creates or replaces.
ApiRet DosOpen2(std::string_view name, HFILE& file, u16& action, u32 size, u16 attribute,
                u16 openFlags, u32 openMode, const EAOP* eaop);
ApiRet DosRead(HFILE file, void* buffer, u32 length, u32& bytesRead);
// Reads as DosRead does (until length bytes are in or the end of the file is reached),
// from offset instead of the file pointer, which stays where it is: a search that must
// leave the pointer as it found it needs no seeks to note, move and restore it.
// ERROR_NEGATIVE_SEEK (131) for an offset the file cannot have.
ApiRet DosReadAt(HFILE file, u64 offset, void* buffer, u32 length, u32& bytesRead);
// A full disk gives ERROR_DISK_FULL (112), bytesWritten then tells how much was written;
// a test seam's full disk (platform/base/testseam.h) does the same once the written
// bytes reach its limit.
ApiRet DosWrite(HFILE file, const void* buffer, u32 length, u32& bytesWritten);
// What one DosCopyBlock moved: the bytes taken from the source and put into the
// target, and whether a failure happened on the target's side (false: the source's).
struct CopiedBlock {
  u32 bytesRead = 0;
  u32 bytesWritten = 0;
  bool writeFailed = false;
};
// Moves up to length bytes from the file pointer of from to that of to: the same as
// DosRead of length bytes followed, when it read any, by DosWrite of what it read --
// the same results, the same short count at the end of the source, the same
// ERROR_DISK_FULL (112) with the bytes that went in, the same count against a test
// seam's full disk -- but the kernel copies the data between the files where it can,
// without bringing them into the program. buffer is the way where it cannot (another
// file system, a printer, a test seam's full disk), in pieces of its size. A source opened
// with DosOpenSource that has holes keeps them: a hole counts as moved, and the target
// gets a hole there instead of written zeros. A handle that is not open, or not open
// for that access, fails before anything moves.
ApiRet DosCopyBlock(HFILE from, HFILE to, std::span<u8> buffer, u32 length, CopiedBlock& block);
// Reserves room on the disk for the first size bytes of a file open for writing,
// without changing its size, so that a copy of known size is laid out in one piece.
// Room that the file does not come to fill is given back when it is closed. Fails
// where the file system cannot reserve (50) or has no room (112); the file can still be
// written then, as far as the disk allows.
ApiRet DosReserveSpace(HFILE file, u64 size);
constexpr u16 FILE_BEGIN = 0;
constexpr u16 FILE_CURRENT = 1;
constexpr u16 FILE_END = 2;
constexpr ApiRet ERROR_NEGATIVE_SEEK = 131;
// Moves the file pointer; a position before the start fails with 131.
ApiRet DosChgFilePtr(HFILE file, i64 distance, u16 method, u64& newPosition);
ApiRet DosClose(HFILE file);

// The file that an operation is creating and has not finished (a copy's target), open
// as file: until DosClearUnfinished, a signal or any other end of the process removes
// it, because a file that bears the name of a copy but holds only part of it would
// pass for a good one. One file at a time (marking replaces the file marked before), in
// a record reserved in advance that a signal handler reads. A printer's pipe is no file
// and is not marked (87); a Linux path that does not fit the record gives
// ERROR_FILENAME_EXCED_RANGE (206) and nothing is marked. (unfinished.cpp; the end of
// the process, platform/system, removes it.)
ApiRet DosMarkUnfinished(HFILE file);
// The operation is done with the marked file (it kept it or removed it itself).
void DosClearUnfinished();

// Level 1 file status (also the record that DosSetPathInfo level 1 takes); level 2
// adds the EA list size.
struct FILESTATUS {
  FDATE fdateCreation;
  FTIME ftimeCreation;
  FDATE fdateLastAccess;
  FTIME ftimeLastAccess;
  FDATE fdateLastWrite;
  FTIME ftimeLastWrite;
  u64 cbFile = 0;
  u64 cbFileAlloc = 0;
  u16 attrFile = 0;
  // Beyond the original record: the exact last-write and last-access times in
  // nanoseconds since 1970. The packed fields above hold them only to two seconds and
  // from 1980 on; a copy that got those would look older than its source to every tool
  // that compares times (make, rsync), and a time of 0 would become 1980.
  i64 exactWriteNs = 0;
  i64 exactAccessNs = 0;
  // The read, write and execute bits of owner, group and others: DosSetFileInfo gives
  // them to the file, so a copied program stays executable.
  u16 permissions = 0;
  // The exact times and the permission bits are those of a file (each 0 then means
  // 0); false in a record filled by hand, whose packed fields alone count.
  bool exactKnown = false;
};
struct FILESTATUS2 : FILESTATUS {
  u32 cbList = 4;
};
ApiRet DosQFileInfo(HFILE file, FILESTATUS& status);
// The size of the file of an open handle now (what a seek to its end would give),
// without moving the file pointer.
ApiRet DosQFileSize(HFILE file, u64& size);
// Level 1 / level 2 of a path.
ApiRet DosQPathInfo(std::string_view path, FILESTATUS& status);
ApiRet DosQPathInfo(std::string_view path, FILESTATUS2& status);
// Level 4: all EAs of the path into the FEA list buffer of eaop (111 when it does not
// fit, the first word then holding the size needed; 255 for an EA the layout cannot
// hold).
ApiRet DosQPathInfo(std::string_view path, EAOP& eaop);
constexpr u16 DSPI_WRTTHRU = 0x0010;
// Level 1: the last-write and last-access dates and times (a field of 0/0 keeps the
// file's own); the creation time cannot be set on Linux and is kept. A field whose
// exact time is known and still packs to the field's date and time is set to that
// exact time; a field whose packed date or time was changed gets the packed value.
ApiRet DosSetPathInfo(std::string_view path, const FILESTATUS& status, u16 flags);
// The same dates and times for the file of an open handle, and the permission bits of
// a record whose exact fields are known (exactKnown) where the file system keeps
// permissions at all (one that keeps none, such as FAT, is no failure).
ApiRet DosSetFileInfo(HFILE file, const FILESTATUS& status);
// Level 2: the EAs of the FEA list (a value of length 0 removes that EA).
ApiRet DosSetPathInfo(std::string_view path, const EAOP& eaop, u16 flags);

// Attribute word: read-only from the owner's write bit, hidden for dot names, hidden,
// system and archive as set by the program (kept in user.DOSATTRIB), directory.
ApiRet DosQFileMode(std::string_view path, u16& attribute);
// Sets read-only (clears all write bits; clearing it gives the owner write access
// back), hidden, system and archive; the directory bit is ignored. Like every
// attribute, time and EA change of a path (DosSetPathInfo, EaWrite, EaRemove), it never
// follows a symbolic link: a link fails with ERROR_LINK_NOT_FOLLOWED and nothing of it
// or of what it points to changes.
ApiRet DosSetFileMode(std::string_view path, u16 attribute);
