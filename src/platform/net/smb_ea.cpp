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
#include <cstring>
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
// The asynchronous calls behind cli_get_ea_list_path, and tevent's loop that runs them.
struct Request;
struct Events;
using CreateSend = Request* (*)(void*, Events*, CliState*, const char*, uint32_t, uint32_t,
                                uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, const void*);
using CreateRecv = NtStatus (*)(Request*, uint16_t*, void*, void*, void*);
using QuerySend = Request* (*)(void*, Events*, CliState*, uint16_t, uint8_t, uint8_t, uint32_t,
                               const DataBlob*, uint32_t, uint32_t);
using QueryRecv = NtStatus (*)(Request*, void*, DataBlob*);
using CloseSend = Request* (*)(void*, Events*, CliState*, uint16_t);
using CloseRecv = NtStatus (*)(Request*);
using EventsNew = Events* (*)(void*);
using LoopOnce = int (*)(Events*, const char*);
using SetCallback = void (*)(Request*, void (*)(Request*), void*);
using CallbackData = void* (*)(Request*);
struct Session;
struct Tcon;
using IsGuest = bool (*)(Session*);
using SaveTcon = Tcon* (*)(CliState*);
using RestoreTcon = void (*)(CliState*, Tcon*);
// Where a release's connection record (struct cli_state) keeps its SMB2 session and
// tree connection: read in that release's libsmb/client.h and checked at run time
// against cli_state_save_tcon, which gives the tree connection it keeps.
constexpr std::size_t SessionAt = 0x90, TconAt = 0x98;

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
  CreateSend createSend = nullptr;
  CreateRecv createRecv = nullptr;
  QuerySend querySend = nullptr;
  QueryRecv queryRecv = nullptr;
  CloseSend closeSend = nullptr;
  CloseRecv closeRecv = nullptr;
  EventsNew eventsNew = nullptr;
  LoopOnce loopOnce = nullptr;
  SetCallback setCallback = nullptr;
  CallbackData callbackData = nullptr;
  IsGuest isGuest = nullptr;
  SaveTcon saveTcon = nullptr;
  RestoreTcon restoreTcon = nullptr;
  bool Complete() const { return getList && set && tallocNew && tallocFree; }
  bool Overlapped() const {
    return Complete() && createSend && createRecv && querySend && queryRecv && closeSend &&
           closeRecv && eventsNew && loopOnce && setCallback && callbackData;
  }
};

// The Samba releases (major.minor) whose libsmbclient server record begins with its
// connection (struct cli_state *) and whose calls above take the arguments declared
// here, and whose open file record begins with the file's number and its connection,
// each read in that release's own source (libsmb_internal.h, clirap.h,
// clifile.c, clirap.c, cli_smb2_fnum.h). A release not in the table is never called
// into: a wrong layout would read or write the wrong memory. Before adding one, check
// the calls (the asynchronous create, query and close of cli_smb2_fnum.h too: their
// arguments change between releases), the server record, where the connection
// record keeps its SMB2 session and tree connection (SessionAt, TconAt) and what
// cli_setpathinfo_ext makes of the attributes -1 and 0 in its source.
constexpr std::string_view KnownReleases[] = {"4.17"};

const Calls& Library() {
  static Calls calls;
  static std::once_flag once;
  std::call_once(once, [] {
    if (!KnownSambaRelease(smbapi::Smbc().smbc_version())) return;
    // Only the copy libsmbclient loaded: never a second one of its own.
    void* smb = dlopen("liblibsmb-samba4.so.0", RTLD_LAZY | RTLD_NOLOAD);
    void* talloc = dlopen("libtalloc.so.2", RTLD_LAZY | RTLD_NOLOAD);
    void* tevent = dlopen("libtevent.so.0", RTLD_LAZY | RTLD_NOLOAD);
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
    calls.createSend = reinterpret_cast<CreateSend>(find(smb, "cli_smb2_create_fnum_send"));
    calls.createRecv = reinterpret_cast<CreateRecv>(find(smb, "cli_smb2_create_fnum_recv"));
    calls.querySend = reinterpret_cast<QuerySend>(find(smb, "cli_smb2_query_info_fnum_send"));
    calls.queryRecv = reinterpret_cast<QueryRecv>(find(smb, "cli_smb2_query_info_fnum_recv"));
    calls.closeSend = reinterpret_cast<CloseSend>(find(smb, "cli_smb2_close_fnum_send"));
    calls.closeRecv = reinterpret_cast<CloseRecv>(find(smb, "cli_smb2_close_fnum_recv"));
    // In the connection library below libsmbclient, of the same release.
    if (void* common = dlopen("libcli-smb-common-samba4.so.0", RTLD_LAZY | RTLD_NOLOAD)) {
      calls.isGuest = reinterpret_cast<IsGuest>(dlvsym(common, "smbXcli_session_is_guest", tag.c_str()));
      calls.saveTcon = reinterpret_cast<SaveTcon>(find(smb, "cli_state_save_tcon"));
      calls.restoreTcon = reinterpret_cast<RestoreTcon>(find(smb, "cli_state_restore_tcon"));
    }
    if (tevent) {
      calls.eventsNew = reinterpret_cast<EventsNew>(dlsym(tevent, "tevent_context_init"));
      calls.loopOnce = reinterpret_cast<LoopOnce>(dlsym(tevent, "_tevent_loop_once"));
      calls.setCallback = reinterpret_cast<SetCallback>(dlsym(tevent, "tevent_req_set_callback"));
      calls.callbackData = reinterpret_cast<CallbackData>(dlsym(tevent, "_tevent_req_callback_data"));
    }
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

int GuestSession(void* server, bool& guest) {
  guest = false;
  const Calls& c = Library();
  CliState* cli = Connection(server);
  if (!c.isGuest || !c.saveTcon || !c.restoreTcon || !cli) return ENOTSUP;
  // The record's layout is checked first: the tree connection where it is expected is
  // the one cli_state_save_tcon takes out (and is put back at once). An SMB1
  // connection keeps it elsewhere and has no such session flags.
  auto* record = reinterpret_cast<unsigned char*>(cli);
  Tcon* there = nullptr;
  Session* session = nullptr;
  std::memcpy(&there, record + TconAt, sizeof there);
  std::memcpy(&session, record + SessionAt, sizeof session);
  Tcon* kept = c.saveTcon(cli);
  c.restoreTcon(cli, kept);
  if (!kept || kept != there || !session) return ENOTSUP;
  guest = c.isGuest(session);
  return 0;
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

// FILE_FULL_EA_INFORMATION records, as an SMB2 query of class 15 answers: next offset
// (32 bits), flags, name length, value length (16 bits), the name, a NUL and the
// value. 0 or EIO (a record that runs past the answer).
int ParseFullEaList(const DataBlob& blob, std::vector<Ea>& out) {
  const uint8_t* p = blob.data;
  size_t at = 0;
  while (p && at + 8 <= blob.length) {
    const uint32_t next = uint32_t(p[at]) | uint32_t(p[at + 1]) << 8 | uint32_t(p[at + 2]) << 16 |
                          uint32_t(p[at + 3]) << 24;
    const size_t nameLength = p[at + 5];
    const size_t valueLength = size_t(p[at + 6]) | size_t(p[at + 7]) << 8;
    if (at + 8 + nameLength + 1 + valueLength > blob.length) return EIO;
    const char* name = reinterpret_cast<const char*>(p + at + 8);
    if (nameLength)
      out.push_back({std::string(name, nameLength), std::string(name + nameLength + 1, valueLength),
                     p[at + 4]});
    if (next == 0) break;
    at += next;
  }
  return 0;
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
    err = ParseFullEaList(blob, out);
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


namespace {

// ListMany's work on one connection: the files it asks for, a few at a time, each a
// flight of open, EA query and close.
struct Lane;

struct Flight {
  Lane* lane = nullptr;
  EaQuery* query = nullptr;
  uint16_t fnum = 0;
  int outcome = ENOTSUP;  // what the query ends with once the file is closed
};

struct Lane {
  CliState* cli = nullptr;
  Events* events = nullptr;
  void* mem = nullptr;             // the requests' talloc parent
  std::size_t* active = nullptr;   // the flights under way on every lane
  std::vector<EaQuery*> queue;
  std::size_t next = 0;
  std::vector<Flight> flights;
};

// What each connection keeps in flight: enough that its server process never waits
// for the client, few enough that its answers stay small.
constexpr std::size_t FlightsPerConnection = 16;
constexpr NtStatus NoEasOnFile = 0xC0000052;
const DataBlob NoInput = {nullptr, 0};

void Opened(Request* req);
void Asked(Request* req);
void Closed(Request* req);

Flight& FlightOf(Request* req) { return *static_cast<Flight*>(Library().callbackData(req)); }

// Starts the lane's next file in flight f, or lands f when there is none.
void Launch(Flight& f) {
  const Calls& c = Library();
  Lane& lane = *f.lane;
  while (lane.next < lane.queue.size()) {
    f.query = lane.queue[lane.next++];
    f.outcome = ENOTSUP;
    // The open cli_get_ea_list_path makes: the right to read EAs, every kind of
    // sharing, the file as it is.
    std::string name = f.query->path;
    for (char& ch : name)
      if (ch == '/') ch = '\\';
    constexpr uint32_t Impersonation = 2, ReadEa = 0x8, Normal = 0x80, ShareAll = 7, Open = 1;
    if (Request* req = c.createSend(lane.mem, lane.events, lane.cli, name.c_str(), 0, Impersonation,
                                    ReadEa, Normal, ShareAll, Open, 0, nullptr)) {
      c.setCallback(req, Opened, &f);
      return;
    }
    f.query->error = ENOTSUP;
  }
  f.query = nullptr;
  --*lane.active;
}

void Opened(Request* req) {
  const Calls& c = Library();
  Flight& f = FlightOf(req);
  const NtStatus status = c.createRecv(req, &f.fnum, nullptr, nullptr, nullptr);
  c.tallocFree(req, __FILE__);
  Request* next = nullptr;
  if (status == 0) {
    // SMB2's query of the file's FileFullEaInformation (class 15), as ListOfFile asks.
    next = c.querySend(f.lane->mem, f.lane->events, f.lane->cli, f.fnum, 1, 15, 65536, &NoInput,
                       0, 0);
    if (next) {
      c.setCallback(next, Asked, &f);
      return;
    }
    next = c.closeSend(f.lane->mem, f.lane->events, f.lane->cli, f.fnum);
    if (next) {
      c.setCallback(next, Closed, &f);
      return;
    }
  }
  // Not opened (or no request could be made): this file is asked by path.
  f.query->error = ENOTSUP;
  Launch(f);
}

void Asked(Request* req) {
  const Calls& c = Library();
  Flight& f = FlightOf(req);
  DataBlob blob = {nullptr, 0};
  const NtStatus status = c.queryRecv(req, f.lane->mem, &blob);
  c.tallocFree(req, __FILE__);
  f.query->eas.clear();
  if (status == NoEasOnFile) {
    f.outcome = 0;
  } else if (status == 0) {
    f.outcome = ParseFullEaList(blob, f.query->eas) == 0 ? 0 : ENOTSUP;
  }
  if (blob.data) c.tallocFree(blob.data, __FILE__);
  if (Request* next = c.closeSend(f.lane->mem, f.lane->events, f.lane->cli, f.fnum)) {
    c.setCallback(next, Closed, &f);
    return;
  }
  f.query->error = ENOTSUP;
  Launch(f);
}

void Closed(Request* req) {
  const Calls& c = Library();
  Flight& f = FlightOf(req);
  // A list is only as good as the close that ends its open: the server's answer to
  // the close tells that the connection still stands.
  const NtStatus status = c.closeRecv(req);
  c.tallocFree(req, __FILE__);
  f.query->error = status == 0 ? f.outcome : ENOTSUP;
  if (f.query->error) f.query->eas.clear();
  Launch(f);
}

}  // namespace

int ListMany(const std::vector<void*>& servers, std::vector<EaQuery>& queries) {
  const Calls& c = Library();
  if (!c.Overlapped()) return ENOTSUP;
  for (EaQuery& q : queries) {
    q.eas.clear();
    q.error = ENOTSUP;
  }
  std::vector<Lane> lanes;
  for (void* server : servers)
    if (CliState* cli = Connection(server)) {
      lanes.emplace_back();
      lanes.back().cli = cli;
    }
  if (lanes.empty()) return ENOTCONN;
  void* mem = c.tallocNew(nullptr, 0, "smb ea lists");
  if (!mem) return ENOMEM;
  Events* events = c.eventsNew(mem);
  if (!events) {
    c.tallocFree(mem, __FILE__);
    return ENOMEM;
  }
  // The files go round the connections in turn.
  for (std::size_t i = 0; i < queries.size(); ++i) lanes[i % lanes.size()].queue.push_back(&queries[i]);
  std::size_t active = 0;
  for (Lane& lane : lanes) {
    lane.events = events;
    lane.mem = mem;
    lane.active = &active;
    lane.flights.resize(std::min(FlightsPerConnection, lane.queue.size()));
  }
  for (Lane& lane : lanes)
    for (Flight& f : lane.flights) {
      f.lane = &lane;
      ++active;
      Launch(f);
    }
  // Every flight lands before the return: a request left on its way would take its
  // answer to memory that is gone, and the connection's next call by path waits for
  // none to be on its way. Each request ends by the connection's time-out at last.
  while (active > 0)
    if (c.loopOnce(events, __FILE__) != 0) break;
  if (active > 0) {
    // The loop itself failed (no more events to wait for while flights are under way):
    // nothing more can be said of those files here; the requests go with their memory.
    for (Lane& lane : lanes)
      for (Flight& f : lane.flights)
        if (f.query) f.query->error = ENOTSUP;
  }
  c.tallocFree(mem, __FILE__);
  return 0;
}

}  // namespace smbea
