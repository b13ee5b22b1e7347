// Memory and error reporting: the one allocator whose failure ends the program with a
// report naming the allocation site, the texts of error codes, and the error box.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include "platform/base/types.h"

constexpr u16 UndeterminedError = 9999;
constexpr u16 DirectoryExistsError = 10001;
// The result of an operation the user cancelled: callers treat it as nothing done.
constexpr int CancelCode = -27;

// Heap block of size bytes; failure ends the program through OutOfMemory("GetMem()").
void* GetMem(std::size_t size);
void FreeMem(void* block);
// Checks an allocation made elsewhere: a null pointer ends the program with the tag.
template <typename T>
T* CheckAlloc(T* p, std::string_view tag);
[[noreturn]] void OutOfMemory(std::string_view tag);
// Called on the main thread at start: from now on an allocation by new that fails on
// any thread ends the program with the out-of-memory report ("operator new"), drawn in
// memory kept back for it (on the main thread it waits for a key, on another it stands
// for a moment). A failure while the report is drawn fails as before (std::bad_alloc).
void InstallOutOfMemoryReport();

std::string ErrorText(u16 code);
// Beeps, shows context and the error text, waits for OK; returns the closing key
// (Esc); 0 without showing anything for codes 0 and below.
u16 ErrorBox(int code, std::string_view context);

template <typename T>
T* CheckAlloc(T* p, std::string_view tag) {
  if (!p) OutOfMemory(tag);
  return p;
}
