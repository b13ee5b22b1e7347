// Extended attributes: the EA list of a path, one EA written or removed, and the FEA
// list layout.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>
#include "platform/base/types.h"

// ---- Extended attributes -----------------------------------------------------------
// An EA named N is the Linux attribute user.N; attributes of the other namespaces
// (security., system., trusted.) appear under their full names where they can be read.
// user.DOSATTRIB and user.VOLUME_LABEL are the platform's own and never appear.
struct EaItem {
  u8 flags = 0;        // FEA_NEEDEA (0x80): not kept on Linux, always 0 when read
  std::string name;    // code-page bytes
  std::string value;   // the value byte for byte (its first word is the EA type)
};
constexpr u8 FEA_NEEDEA = 0x80;
constexpr ApiRet ERROR_INVALID_EA_NAME = 254;
// An EA that the FEA layout cannot hold (a name over 255 bytes, a value over 65535).
constexpr ApiRet ERROR_EA_LIST_INCONSISTENT = 255;

// The full EA list of a path, in the order the file system gives it. A file system
// without extended attributes gives an empty list.
ApiRet EaList(std::string_view path, std::vector<EaItem>& items);
// Sets one EA (an empty value removes it). ERROR_EAS_NOT_SUPPORTED (282) on a file
// system without extended attributes.
ApiRet EaWrite(std::string_view path, std::string_view name, std::string_view value);
ApiRet EaRemove(std::string_view path, std::string_view name);
// Size of an EA list in the FEA layout: 4 + per EA 5 + name length + value length.
u32 EaListSize(const std::vector<EaItem>& items);
// The FEALIST layout: a 32-bit total length (this field included), then per EA a flag
// byte, a name-length byte, a 16-bit value length, the name with a NUL, the value.
// Items the layout cannot hold (see ERROR_EA_LIST_INCONSISTENT) are left out.
std::vector<u8> BuildFeaList(const std::vector<EaItem>& items);
// Reads an FEALIST; ERROR_INVALID_PARAMETER (87) when it is malformed (an entry that
// runs past the total length or the buffer).
ApiRet ParseFeaList(const u8* list, std::size_t bufferSize, std::vector<EaItem>& items);

// The EA operation block. fpGEAList is not used (all EAs are always wanted). For a
// query fpFEAList points to a buffer whose first 32-bit word holds the room for the
// list on entry (the buffer's size, or less) and the list's total length afterwards.
// A list handed in for writing must hold its true total length in that word.
struct EAOP {
  const u8* fpGEAList = nullptr;
  u8* fpFEAList = nullptr;
  u32 oError = 0;
};
