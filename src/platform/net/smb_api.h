// libsmbclient, loaded when the first share is attached: the program does not link it,
// so a start maps none of Samba's libraries. Every function the LAN driver calls is in
// one table, filled from the library once; without the library (or one of them) the
// table is missing and the driver is not available.
#pragma once
#include <libsmbclient.h>

#define QOR_SMBC_FUNCTIONS(X)                                                                 \
  X(smbc_new_context) X(smbc_init_context) X(smbc_free_context) X(smbc_version)               \
  X(smbc_setDebug) X(smbc_setLogCallback) X(smbc_setTimeout) X(smbc_setPort)                  \
  X(smbc_setUser) X(smbc_setWorkgroup) X(smbc_getWorkgroup)                                   \
  X(smbc_setOptionUserData) X(smbc_getOptionUserData) X(smbc_setOptionUseKerberos)            \
  X(smbc_setOptionFallbackAfterKerberos) X(smbc_setOptionNoAutoAnonymousLogin)                \
  X(smbc_setOptionUseCCache) X(smbc_setFunctionAuthDataWithContext)                           \
  X(smbc_getFunctionOpen) X(smbc_getFunctionClose) X(smbc_getFunctionRead)                    \
  X(smbc_getFunctionWrite) X(smbc_getFunctionLseek) X(smbc_getFunctionFtruncate)              \
  X(smbc_getFunctionFstat) X(smbc_getFunctionStat) X(smbc_getFunctionStatVFS)                 \
  X(smbc_getFunctionOpendir) X(smbc_getFunctionClosedir) X(smbc_getFunctionReaddirPlus2)      \
  X(smbc_getFunctionMkdir) X(smbc_getFunctionRmdir) X(smbc_getFunctionUnlink)                 \
  X(smbc_getFunctionRename) X(smbc_getFunctionUtimes) X(smbc_getFunctionSetxattr)             \
  X(smbc_getFunctionGetCachedServer)

namespace smbapi {

struct Table {
#define QOR_SMBC_POINTER(name) decltype(&::name) name = nullptr;
  QOR_SMBC_FUNCTIONS(QOR_SMBC_POINTER)
#undef QOR_SMBC_POINTER
};

// The table, loading the library on the first call; null when it cannot be loaded.
const Table* Load();
// The loaded table (Load() gave one before: every share was opened through it).
inline const Table& Smbc() { return *Load(); }

}  // namespace smbapi
