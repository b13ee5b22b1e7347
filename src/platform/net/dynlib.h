// A client library loaded when a driver first needs it, not linked: its functions in
// one table, filled once. QOR_LOAD_TABLE(Table, "libx.so.1", LIST) is the body of a
// function that returns const Table*: the table, or null when the library or any of
// the functions of LIST (an X-macro of their names, as Table declares them) is missing.
#pragma once
#include <dlfcn.h>

#define QOR_TABLE_RESOLVE(name)                                                   \
  table.name = reinterpret_cast<decltype(&::name)>(dlsym(lib, #name));            \
  complete = complete && table.name != nullptr;

#define QOR_LOAD_TABLE(Table, soname, LIST)                                       \
  static const Table* loaded = []() -> const Table* {                             \
    void* lib = dlopen(soname, RTLD_NOW | RTLD_LOCAL);                            \
    if (!lib) return nullptr;                                                     \
    static Table table;                                                           \
    bool complete = true;                                                         \
    LIST(QOR_TABLE_RESOLVE)                                                       \
    if (!complete) {                                                              \
      dlclose(lib);                                                               \
      return nullptr;                                                             \
    }                                                                             \
    return &table;                                                                \
  }();                                                                            \
  return loaded
