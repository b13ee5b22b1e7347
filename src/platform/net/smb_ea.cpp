// EAs over SMB. libsmbclient's xattr calls carry only its own "system.*" names, never
// the EAs a file keeps on the server; Samba's client library below it does have the
// calls (cli_get_ea_list_path, cli_set_ea_path) but no header for them. They are looked
// up at run time in the library libsmbclient already loaded, and called on the
// connection of libsmbclient's cached server record, whose first member it is. All of
// that is kept here, and only done for a Samba release whose layout is known; with any
// other, or when a symbol is missing, the share's EAs cannot be read, and a rename
// that replaces its target is refused rather than done by libsmbclient's call (which
// removes the target first).
#include "platform/net/smb_ea.h"
#include "platform/net/smb_api.h"

#include <dlfcn.h>
#include <cctype>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <sys/stat.h>
#include <mutex>
#include <string>
#include <string_view>

namespace smbea {
namespace {

using NtStatus = uint32_t;
struct DataBlob {
  uint8_t* data;
  size_t length;
};
struct EaStruct {
  uint8_t flags;
  char* name;
  DataBlob value;
};
struct CliState;
// The first member of libsmbclient's server record.
struct ServerRecord {
  CliState* cli;
};

using GetEaList = NtStatus (*)(CliState*, const char*, void*, size_t*, EaStruct**);
using SetEa = NtStatus (*)(CliState*, const char*, const char*, const char*, size_t);
using SetPathInfo = NtStatus (*)(CliState*, const char*, struct timespec, struct timespec,
                                 struct timespec, struct timespec, uint32_t);
using RenameCall = NtStatus (*)(CliState*, const char*, const char*, bool);
using QueryInfoOfFile = NtStatus (*)(CliState*, uint16_t, uint8_t, uint8_t, uint32_t,
                                     const DataBlob*, uint32_t, uint32_t, void*, DataBlob*);
using SetEaOfFile = NtStatus (*)(CliState*, uint16_t, const char*, const char*, size_t);
using SetFileInfo = NtStatus (*)(CliState*, uint16_t, struct timespec, struct timespec,
                                 struct timespec, struct timespec, uint32_t);
// The start of libsmbclient's open file record (SMBCFILE): the file's number on the
// connection it was opened on, and that connection.
struct FileRecord {
  int fnum;
  CliState* cli;
};
using TallocNew = void* (*)(const void*, size_t, const char*);
using TallocFree = int (*)(void*, const char*);

struct Calls {
  GetEaList getList = nullptr;
  SetEa set = nullptr;
  SetPathInfo setInfo = nullptr;
  RenameCall rename = nullptr;
  SetEaOfFile setOfFile = nullptr;
  QueryInfoOfFile queryOfFile = nullptr;
  SetFileInfo setInfoOfFile = nullptr;
  TallocNew tallocNew = nullptr;
  TallocFree tallocFree = nullptr;
  bool Complete() const { return getList && set && tallocNew && tallocFree; }
};

// The Samba releases (major.minor) whose libsmbclient server record begins with its
// connection (struct cli_state *) and whose calls above take the arguments declared
// here, and whose open file record begins with the file's number and its connection,
// each read in that release's own source (libsmb_internal.h, clirap.h,
// clifile.c, clirap.c). A release not in the table is never called into: a wrong
// layout would read or write the wrong memory. Before adding one, check the four
// calls, the server record and what cli_setpathinfo_ext makes of the attributes -1
// and 0 in its source.
constexpr std::string_view KnownReleases[] = {"4.17"};

const Calls& Library() {
  static Calls calls;
  static std::once_flag once;
  std::call_once(once, [] {
    if (!KnownSambaRelease(smbapi::Smbc().smbc_version())) return;
    // Only the copy libsmbclient loaded: never a second one of its own.
    void* smb = dlopen("liblibsmb-samba4.so.0", RTLD_LAZY | RTLD_NOLOAD);
    void* talloc = dlopen("libtalloc.so.2", RTLD_LAZY | RTLD_NOLOAD);
    if (!smb || !talloc) return;
    // Samba's private libraries give their symbols the version of their release
    // ("4.17.12-Debian": SAMBA_4.17.12_DEBIAN_SAMBA4): each call is taken in the
    // version of libsmbclient's own release, so a private library of another build is
    // never called into.
    std::string tag = "SAMBA_";
    for (char ch : std::string_view(smbapi::Smbc().smbc_version()))
      tag += ch == '-' ? '_' : char(std::toupper(static_cast<unsigned char>(ch)));
    tag += "_SAMBA4";
    auto find = [&](void* lib, const char* name) {
      return lib == smb ? dlvsym(lib, name, tag.c_str()) : dlsym(lib, name);
    };
    calls.getList = reinterpret_cast<GetEaList>(find(smb, "cli_get_ea_list_path"));
    calls.set = reinterpret_cast<SetEa>(find(smb, "cli_set_ea_path"));
    calls.setInfo = reinterpret_cast<SetPathInfo>(find(smb, "cli_setpathinfo_ext"));
    calls.rename = reinterpret_cast<RenameCall>(find(smb, "cli_rename"));
    calls.setOfFile = reinterpret_cast<SetEaOfFile>(find(smb, "cli_set_ea_fnum"));
    calls.queryOfFile = reinterpret_cast<QueryInfoOfFile>(find(smb, "cli_smb2_query_info_fnum"));
    calls.setInfoOfFile = reinterpret_cast<SetFileInfo>(find(smb, "cli_setfileinfo_ext"));
    calls.tallocNew = reinterpret_cast<TallocNew>(find(talloc, "talloc_named_const"));
    calls.tallocFree = reinterpret_cast<TallocFree>(find(talloc, "_talloc_free"));
  });
  return calls;
}

int ErrnoOf(NtStatus status) {
  switch (status) {
    case 0xC0000022: return EACCES;   // ACCESS_DENIED
    case 0xC0000034:                  // OBJECT_NAME_NOT_FOUND
    case 0xC000003A: return ENOENT;   // OBJECT_PATH_NOT_FOUND
    case 0xC0000043: return EBUSY;    // SHARING_VIOLATION
    case 0xC0000035: return EEXIST;   // OBJECT_NAME_COLLISION
    case 0xC0000101: return ENOTEMPTY;  // DIRECTORY_NOT_EMPTY
    case 0xC00000BA: return EISDIR;   // FILE_IS_A_DIRECTORY
    case 0xC00000D4: return EXDEV;    // NOT_SAME_DEVICE
    case 0xC000004F:                  // EAS_NOT_SUPPORTED
    case 0xC00000BB: return ENOTSUP;  // NOT_SUPPORTED
    case 0xC0000050: return E2BIG;    // EA_TOO_LARGE
    case 0xC0000051: return ENODATA;  // NONEXISTENT_EA_ENTRY
    case 0xC000007F: return ENOSPC;   // DISK_FULL
    case 0xC00000A2: return EROFS;    // MEDIA_WRITE_PROTECTED
    case 0xC00000B5:                  // IO_TIMEOUT
    case 0xC000020C:                  // CONNECTION_DISCONNECTED
    case 0xC000020D:                  // CONNECTION_RESET
    case 0xC0000236:                  // CONNECTION_REFUSED
    case 0xC000023C:                  // NETWORK_UNREACHABLE
    case 0xC0000241:                  // CONNECTION_ABORTED
    case 0xC00000B0:                  // PIPE_DISCONNECTED
    case 0xC0000128: return ENOTCONN; // FILE_CLOSED
    default: return EIO;
  }
}

std::string SmbPath(std::string_view path) {
  std::string p = "\\";
  for (char c : path) p += c == '/' ? '\\' : c;
  return p;
}

CliState* Connection(void* server) {
  return server ? static_cast<ServerRecord*>(server)->cli : nullptr;
}

}  // namespace

bool KnownSambaRelease(std::string_view version) {
  for (std::string_view release : KnownReleases)
    if (version.size() > release.size() && version.substr(0, release.size()) == release &&
        version[release.size()] == '.')
      return true;
  return false;
}

std::string_view SambaVersion() {
  const smbapi::Table* api = smbapi::Load();
  return api ? api->smbc_version() : "";
}

bool InternalCalls() {
  const Calls& c = Library();
  return c.Complete() && c.setInfo && c.rename;
}

int List(void* server, std::string_view path, std::vector<Ea>& out) {
  out.clear();
  const Calls& c = Library();
  if (!c.Complete()) return ENOTSUP;
  CliState* cli = Connection(server);
  if (!cli) return ENOTCONN;
  void* mem = c.tallocNew(nullptr, 0, "smb ea list");
  if (!mem) return ENOMEM;
  size_t count = 0;
  EaStruct* list = nullptr;
  const std::string p = SmbPath(path);
  NtStatus status = c.getList(cli, p.c_str(), mem, &count, &list);
  int err = 0;
  constexpr NtStatus NoEasOnFile = 0xC0000052;
  if (status == NoEasOnFile) {
    // A file without EAs: an empty list.
  } else if (status != 0) {
    err = ErrnoOf(status);
  } else {
    for (size_t i = 0; i < count && list; ++i)
      if (list[i].name && list[i].name[0])
        out.push_back({list[i].name,
                       std::string(reinterpret_cast<const char*>(list[i].value.data),
                                   list[i].value.data ? list[i].value.length : 0),
                       list[i].flags});
  }
  c.tallocFree(mem, __FILE__);
  return err;
}

int Set(void* server, std::string_view path, const std::string& name, std::string_view value) {
  const Calls& c = Library();
  if (!c.Complete()) return ENOTSUP;
  CliState* cli = Connection(server);
  if (!cli) return ENOTCONN;
  const std::string p = SmbPath(path);
  NtStatus status = c.set(cli, p.c_str(), name.c_str(), value.data(), value.size());
  return status == 0 ? 0 : ErrnoOf(status);
}

int SetInfo(void* server, std::string_view path, const struct timespec* times, unsigned attrs) {
  const Calls& c = Library();
  if (!c.setInfo) return ENOTSUP;
  CliState* cli = Connection(server);
  if (!cli) return ENOTCONN;
  const std::string p = SmbPath(path);
  // A time of UTIME_OMIT is none (the server keeps it); the call takes -1 for "the
  // attributes as they are", FILE_ATTRIBUTE_NORMAL (0x80) and 0 for "none".
  const struct timespec omit = {0, UTIME_OMIT};
  const struct timespec access = times ? times[0] : omit, write = times ? times[1] : omit;
  const uint32_t attr = attrs == KeepAttributes ? uint32_t(-1) : uint32_t(attrs);
  NtStatus status = c.setInfo(cli, p.c_str(), omit, access, write, omit, attr);
  return status == 0 ? 0 : ErrnoOf(status);
}

namespace {

// The file's number on the share's connection; false where the record names another
// connection (a file of a DFS referral), which is then reached by path.
bool FileOnServer(void* server, void* file, uint16_t& fnum) {
  CliState* cli = Connection(server);
  if (!cli || !file) return false;
  const FileRecord* record = static_cast<const FileRecord*>(file);
  if (record->cli != cli || record->fnum < 0 || record->fnum > 0xFFFF) return false;
  fnum = uint16_t(record->fnum);
  return true;
}

}  // namespace

int ListOfFile(void* server, void* file, std::vector<Ea>& out) {
  out.clear();
  const Calls& c = Library();
  uint16_t fnum = 0;
  if (!c.queryOfFile || !c.tallocNew || !c.tallocFree || !FileOnServer(server, file, fnum))
    return ENOTSUP;
  void* mem = c.tallocNew(nullptr, 0, "smb ea list");
  if (!mem) return ENOMEM;
  // SMB2's query of the file's FileFullEaInformation (class 15) on its open handle.
  constexpr uint32_t Room = 65536;
  DataBlob none = {nullptr, 0}, blob = {nullptr, 0};
  const NtStatus status = c.queryOfFile(Connection(server), fnum, 1, 15, Room, &none, 0, 0, mem, &blob);
  constexpr NtStatus NoEasOnFile = 0xC0000052;
  int err = 0;
  if (status == NoEasOnFile) {
    // none
  } else if (status != 0) {
    // Another protocol, or a list longer than the room: by path.
    err = ENOTSUP;
  } else {
    // FILE_FULL_EA_INFORMATION records: next offset (32 bits), flags, name length,
    // value length (16 bits), the name, a NUL and the value.
    const uint8_t* p = blob.data;
    size_t at = 0;
    while (p && at + 8 <= blob.length) {
      const uint32_t next = uint32_t(p[at]) | uint32_t(p[at + 1]) << 8 | uint32_t(p[at + 2]) << 16 |
                            uint32_t(p[at + 3]) << 24;
      const size_t nameLength = p[at + 5];
      const size_t valueLength = size_t(p[at + 6]) | size_t(p[at + 7]) << 8;
      if (at + 8 + nameLength + 1 + valueLength > blob.length) {
        err = EIO;
        break;
      }
      const char* name = reinterpret_cast<const char*>(p + at + 8);
      if (nameLength)
        out.push_back({std::string(name, nameLength),
                       std::string(name + nameLength + 1, valueLength), p[at + 4]});
      if (next == 0) break;
      at += next;
    }
  }
  c.tallocFree(mem, __FILE__);
  if (err) out.clear();
  return err;
}

int SetOfFile(void* server, void* file, const std::string& name, std::string_view value) {
  const Calls& c = Library();
  uint16_t fnum = 0;
  if (!c.setOfFile || !FileOnServer(server, file, fnum)) return ENOTSUP;
  NtStatus status = c.setOfFile(Connection(server), fnum, name.c_str(), value.data(), value.size());
  return status == 0 ? 0 : ErrnoOf(status);
}

int SetInfoOfFile(void* server, void* file, const struct timespec* times, unsigned attrs) {
  const Calls& c = Library();
  uint16_t fnum = 0;
  if (!c.setInfoOfFile || !FileOnServer(server, file, fnum)) return ENOTSUP;
  const struct timespec omit = {0, UTIME_OMIT};
  const struct timespec access = times ? times[0] : omit, write = times ? times[1] : omit;
  const uint32_t attr = attrs == KeepAttributes ? uint32_t(-1) : uint32_t(attrs);
  NtStatus status = c.setInfoOfFile(Connection(server), fnum, omit, access, write, omit, attr);
  return status == 0 ? 0 : ErrnoOf(status);
}

int Rename(void* server, std::string_view from, std::string_view to, bool replace) {
  const Calls& c = Library();
  if (!c.rename) return ENOTSUP;
  CliState* cli = Connection(server);
  if (!cli) return ENOTCONN;
  const std::string a = SmbPath(from), b = SmbPath(to);
  NtStatus status = c.rename(cli, a.c_str(), b.c_str(), replace);
  return status == 0 ? 0 : ErrnoOf(status);
}

}  // namespace smbea
