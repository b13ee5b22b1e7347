// The "LAN" driver: an SMB share as an FsBackend, through libsmbclient's context API.
//
// One libsmbclient context per attached share, its calls made under the backend's
// mutex (walks read directories on several threads). The share's user, workgroup and
// password reach libsmbclient through the context's authentication callback only; the
// password stays in the attachment's Secret.
//
// What makes it fast over a network: a directory is listed by one query when it is
// opened, and its records and the statx of its entries come from that listing; file
// data moves in blocks of BufferBytes through a read-ahead and a write-behind buffer
// per handle, so a copy in small units is still a few large requests. A write the
// server refuses at a flush is the error of the call that flushed (close included).
//
// A connection that broke gives ENOTCONN. A removal that failed so (the copy engine
// removing an unfinished target while the server is away) is kept and done first on
// the next call once the server answers again; libsmbclient connects anew by itself.
#include "platform/net/smb.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <string.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "platform/net/fsattach.h"
#include "platform/net/dynlib.h"
#include "platform/net/smb_api.h"
#include "platform/net/smb_ea.h"

namespace {

constexpr std::size_t BufferBytes = SmbBlockBytes;
constexpr int TimeoutMs = 5000;
constexpr const char* DosAttribName = "user.DOSATTRIB";
// The DOS attribute bits of SMB.
constexpr u16 AttrReadOnly = 0x01, AttrHidden = 0x02, AttrSystem = 0x04, AttrDirectory = 0x10,
              AttrArchive = 0x20;
// The device numbers of the backends: a major no local file system has.
constexpr u32 DeviceMajor = 0xFFFF;
std::atomic<u32> backendsMade{0};

bool IsConnectionError(int e) {
  switch (e) {
    case ENOTCONN:
    case ECONNRESET:
    case ECONNREFUSED:
    case ECONNABORTED:
    case EPIPE:
    case ETIMEDOUT:
    case EHOSTUNREACH:
    case EHOSTDOWN:
    case ENETUNREACH:
    case ENETDOWN:
      return true;
    default:
      return false;
  }
}

// libsmbclient's errno in the platform's terms: a connection that broke is ENOTCONN.
int Mapped(int e) { return IsConnectionError(e) ? ENOTCONN : e; }

int Fail(int e) {
  errno = e;
  return -1;
}

std::string ToLower(std::string_view text) {
  std::string s(text);
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// A URL component: every byte but the unreserved ones and '/' as %XX.
std::string UrlEncoded(std::string_view text) {
  static const char* hex = "0123456789ABCDEF";
  std::string s;
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || c == '/') {
      s += char(c);
    } else {
      s += '%';
      s += hex[c >> 4];
      s += hex[c & 15];
    }
  }
  return s;
}

// A path in the share: '/'-separated, without empty or "." components; ".." goes up.
std::string Normalised(std::string_view path) {
  std::vector<std::string_view> parts;
  while (!path.empty()) {
    std::size_t slash = path.find('/');
    std::string_view part = path.substr(0, slash);
    path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }
  std::string s;
  for (std::string_view p : parts) {
    if (!s.empty()) s += '/';
    s += p;
  }
  return s;
}

// Whether every name of a '/'-separated path is one the share can hold. SMB takes '\'
// as its separator (so "back\slash" would name the file slash in the directory back),
// ':' names a stream, '*' and '?' are wildcards, and the server refuses or mangles the
// rest (a name ending in a dot or a blank becomes a mangled 8.3 name such as DUZIB7~O).
// Such a name never names a file of the share, so any call with one is refused
// (EILSEQ, "Invalid Name"): before a copy writes anything, a rename or a removal never
// reaches another file.
bool ShareCanHold(std::string_view path) {
  while (!path.empty()) {
    const std::size_t slash = path.find('/');
    const std::string_view name = path.substr(0, slash);
    path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
    if (name.empty()) continue;
    for (const char c : name)
      if (static_cast<unsigned char>(c) < 0x20 || std::strchr("\\:*?\"<>|", c)) return false;
    if (name != "." && name != ".." && (name.back() == '.' || name.back() == ' ')) return false;
  }
  return true;
}

std::string_view Parent(std::string_view path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
}

std::string_view BaseName(std::string_view path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// DOS attributes from libsmbclient's stat, which carries them in the mode: no write
// bit for the owner is read-only, the execute bits are archive, system and hidden.
u16 AttrsOfMode(mode_t mode) {
  u16 a = 0;
  if (S_ISDIR(mode)) a |= AttrDirectory;
  if (!(mode & S_IWUSR)) a |= AttrReadOnly;
  if (mode & S_IXUSR) a |= AttrArchive;
  if (mode & S_IXGRP) a |= AttrSystem;
  if (mode & S_IXOTH) a |= AttrHidden;
  return a;
}

// What the server told of one object.
struct Facts {
  struct stat st {};
  u16 attrs = 0;
  struct timespec birth {};
};

Facts FactsOf(const struct stat& st) {
  Facts f;
  f.st = st;
  f.attrs = AttrsOfMode(st.st_mode);
  return f;
}

struct Handle {
  bool directory = false;
  std::string path;  // in the share
  SMBCFILE* file = nullptr;
  // File data: the position of the caller, the read-ahead and the write-behind block.
  off_t pos = 0;
  std::unique_ptr<char[]> readBuf;  // BufferBytes, made on the first use
  off_t readAt = 0;
  std::size_t readLength = 0;
  bool readEnd = false;  // the read-ahead block ends at the end of the file
  std::unique_ptr<char[]> writeBuf;
  off_t writeAt = 0;
  std::size_t writeLength = 0;
  int pendingError = 0;  // a write-behind error met by a call on another handle
  // What the listing of its directory told of a file opened for reading, while nothing
  // is written through the handle.
  Facts facts;
  bool haveFacts = false;
  bool wrote = false;
  // Times set through a handle that wrote: set on the open file after its last write
  // (the server then keeps them at the close), or by path after the close where that
  // cannot be done, since the server gives a file written through a handle the time
  // of its close.
  bool timesSet = false;
  struct timespec times[2] {};
  // Attributes set through a handle that writes: kept here and set at the close with
  // the times, in one request (attrsKnown: attrs holds the file's attributes).
  bool writes = false;
  bool attrsKnown = false;
  bool attrsChanged = false;
  u16 attrs = 0;
  // Directories: the listing of the open, in the server's order.
  bool listed = false;
  std::vector<std::pair<std::string, Facts>> entries;
  std::unordered_map<std::string, std::size_t> byName;
  Facts self;
  bool haveSelf = false;
  std::size_t next = 0;
  // The EA lists of the listing's entries (aligned with entries), asked for all of
  // them at once when the EAs of a second entry are asked (firstAsked: the first).
  std::vector<smbea::EaQuery> entryEas;
  bool easListed = false;
  std::string firstAsked;
};

struct Auth {
  std::string user;
  std::string workgroup;
  const Secret* password = nullptr;
  bool asked = false;  // libsmbclient asked for the password since the last wipe
};

// Overwrites the stack below the caller: libsmbclient asks for the password into a
// buffer on its own stack frame, which outlives the call until something else happens
// to write there. Not instrumented, so the area is on the thread's own stack.
__attribute__((noinline, no_sanitize_address)) void WipeStackBelow() {
  char area[32 * 1024];
  explicit_bzero(area, sizeof area);
  __asm__ volatile("" : : "r"(area) : "memory");
}

// Samba's talloc fills every block it frees where TALLOC_FREE_FILL is set when it frees
// its first: the copies libsmbclient makes of the password (one for each connection it
// makes, and its credentials) then go with the memory that held them instead of staying
// in the freed heap. Set before the first context is made, and taken out of the
// environment again once the library has read it, so no child program inherits it.
void FillFreedTallocMemory() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (std::getenv("TALLOC_FREE_FILL")) return;  // the user's own choice stays
    setenv("TALLOC_FREE_FILL", "0", 0);
    // talloc reads it at its first free: made here, before anything else of Samba's.
    if (void* talloc = dlopen("libtalloc.so.2", RTLD_LAZY | RTLD_NOLOAD)) {
      using New = void* (*)(const void*, size_t, const char*);
      using Free = int (*)(void*, const char*);
      auto make = reinterpret_cast<New>(dlsym(talloc, "talloc_named_const"));
      auto release = reinterpret_cast<Free>(dlsym(talloc, "_talloc_free"));
      if (make && release)
        if (void* block = make(nullptr, 1, "fill")) release(block, __FILE__);
      dlclose(talloc);
    }
    unsetenv("TALLOC_FREE_FILL");
  });
}

void CopyText(char* out, int size, std::string_view text) {
  if (size <= 0) return;
  std::size_t n = std::min<std::size_t>(text.size(), std::size_t(size - 1));
  std::memcpy(out, text.data(), n);
  out[n] = '\0';
}

void AuthCallback(SMBCCTX* ctx, const char*, const char*, char* wg, int wglen, char* un,
                  int unlen, char* pw, int pwlen) {
  Auth* auth = static_cast<Auth*>(smbapi::Smbc().smbc_getOptionUserData(ctx));
  if (!auth) return;
  if (!auth->workgroup.empty()) CopyText(wg, wglen, auth->workgroup);
  CopyText(un, unlen, auth->user);
  CopyText(pw, pwlen, auth->password ? auth->password->View() : std::string_view());
  auth->asked = true;
}

void NoLog(void*, int, const char*) {}

class SmbShare final : public vfs::FsBackend {
  // The backend's lock for one call. Where the call gave libsmbclient the password (it
  // connected anew), the stack the library used below the call is wiped as it ends.
  class CallLock {
   public:
    explicit CallLock(SmbShare& share) : share_(share), lock_(share.mutex_) {}
    ~CallLock() { share_.WipeAskedPassword(); }
    CallLock(const CallLock&) = delete;
    CallLock& operator=(const CallLock&) = delete;

   private:
    SmbShare& share_;
    std::lock_guard<std::mutex> lock_;
  };

 public:
  SmbShare(std::string host, u16 port, std::string share, Secret password)
      : host_(std::move(host)), port_(port), share_(std::move(share)),
        password_(std::move(password)) {
    const u32 n = ++backendsMade;
    minor_ = n;
    mountId_ = (u64(1) << 48) + n;
  }
  ~SmbShare() override {
    std::lock_guard lock(mutex_);
    for (auto& h : handles_)
      if (h && h->file) {
        FlushWrites(*h);
        smbapi::Smbc().smbc_getFunctionClose(ctx_)(ctx_, h->file);
      }
    handles_.clear();
    // The context's credentials go with its talloc memory, which is filled as it is
    // freed (FillFreedTallocMemory).
    for (SMBCCTX* helper : helpers_) smbapi::Smbc().smbc_free_context(helper, 1);
    if (ctx_) smbapi::Smbc().smbc_free_context(ctx_, 1);
    password_.Wipe();
    WipeAskedPassword();
  }

  // Makes the context and reaches the share as user with the password (or none);
  // 0 or the platform's code.
  ApiRet Connect(const std::string& user, const std::string& domain = {}) {
    if (!ctx_ && !MakeContext()) return ERROR_NOT_ENOUGH_MEMORY;
    auth_.user = user;
    if (!domain.empty()) {
      auth_.workgroup = domain;
      smbapi::Smbc().smbc_setWorkgroup(ctx_, auth_.workgroup.c_str());
    }
    auth_.password = &password_;
    smbapi::Smbc().smbc_setUser(ctx_, user.c_str());
    struct stat st;
    ++calls_;
    const int rc = smbapi::Smbc().smbc_getFunctionStat(ctx_)(ctx_, Url("").c_str(), &st);
    const int e = errno;
    WipeAskedPassword();
    if (rc == 0) return NO_ERROR;
    switch (e) {
      case ENOENT:
      case ENODEV:
      case ENXIO:
        return ERROR_BAD_NET_NAME;
      case EACCES:
      case EPERM:
        return ERROR_NETWORK_ACCESS_DENIED;
      default:
        return IsConnectionError(e) ? ERROR_BAD_NETPATH : ERROR_NETWORK_ACCESS_DENIED;
    }
  }

  bool HasPassword() const { return !password_.Empty(); }

  // Whether the server made the share's session a guest's (false where that cannot be
  // told: a Samba release whose own calls are not known).
  bool GuestSession() {
    bool guest = false;
    void* server = Server();
    return server && smbea::GuestSession(server, guest) == 0 && guest;
  }

  // Closes the connections made so far; the next Connect makes them anew.
  void Disconnect() {
    if (ctx_) smbapi::Smbc().smbc_free_context(ctx_, 1);
    ctx_ = nullptr;
  }
  // Samba's own client calls taken out, as with a Samba release they are not known for.
  void ForgetInternalCalls() { internals_ = false; }

  std::string AttachNotice() const override {
    if (internals_) return {};
    return std::string("The Extended Attributes of this share cannot be read:|Samba's "
                       "client library here (") +
           smbapi::Smbc().smbc_version() +
           ") is not one|whose inner calls this program knows.||Copies from the share "
           "keep no EAs, and a copy|does not replace a file on the share.";
  }
  u64 Calls() const { return calls_.load(); }

  int OpenAt(int dir, const char* path, int flags, mode_t mode) override {
    CallLock lock(*this);
    Begin();
    std::string p;
    if (!Resolve(dir, path, p)) return -1;
    FlushPath(p);
    const int access = flags & O_ACCMODE;
    if (!(flags & O_DIRECTORY)) {
      const int smbFlags = flags & (O_CREAT | O_EXCL | O_TRUNC);
      const std::string url = Url(p);
      ++calls_;
      // A file opened for writing is opened for reading too where the server lets it,
      // so that its status can be asked through the handle.
      SMBCFILE* f = smbapi::Smbc().smbc_getFunctionOpen(ctx_)(
          ctx_, url.c_str(), smbFlags | (access == O_WRONLY ? O_RDWR : access), mode);
      if (!f && access == O_WRONLY && errno == EACCES) {
        ++calls_;
        f = smbapi::Smbc().smbc_getFunctionOpen(ctx_)(ctx_, url.c_str(), smbFlags | access, mode);
      }
      if (f) {
        auto h = std::make_unique<Handle>();
        h->path = p;
        h->file = f;
        if (access != O_RDONLY) {
          Invalidate(p);
          h->writes = true;
          // A file made new has the archive bit alone.
          if ((flags & O_CREAT) && (flags & O_EXCL)) {
            h->attrs = AttrArchive;
            h->attrsKnown = true;
          }
        } else if (const Facts* listed = Listed(dir, path)) {
          // The listing of its directory told what the file is.
          h->facts = *listed;
          h->haveFacts = true;
        }
        return Add(std::move(h));
      }
      const int e = errno;
      // A directory opened for reading without O_DIRECTORY is still opened.
      if (!(e == EISDIR && access == O_RDONLY && !(flags & O_CREAT))) return Fail(Mapped(e));
    } else if (flags & O_CREAT) {
      return Fail(EINVAL);
    }
    auto h = std::make_unique<Handle>();
    h->directory = true;
    h->path = p;
    if (int e = List(*h)) return Fail(e);
    return Add(std::move(h));
  }

  int Close(int handle) override {
    CallLock lock(*this);
    Handle* h = Get(handle);
    if (!h) return Fail(EBADF);
    int e = h->pendingError;
    if (h->file) {
      if (int f = FlushWrites(*h); f && !e) e = f;
      // The times and attributes through the open file after its last write: one
      // request, and the server keeps times so set at the close.
      if ((h->timesSet || h->attrsChanged) && !e && internals_)
        if (void* server = Server()) {
          ++calls_;
          const int set = smbea::SetInfoOfFile(server, h->file, h->timesSet ? h->times : nullptr,
                                               h->attrsChanged ? unsigned(h->attrs & ~AttrDirectory)
                                                               : smbea::KeepAttributes);
          if (set != ENOTSUP) {
            e = Mapped(set);
            if (!e && h->attrsChanged && (h->attrs & AttrHidden) &&
                BaseName(h->path).substr(0, 1) == ".")
              dotNamedHidden_[h->path] = h->attrs;
            h->timesSet = h->attrsChanged = false;
          }
        }
      ++calls_;
      if (smbapi::Smbc().smbc_getFunctionClose(ctx_)(ctx_, h->file) != 0 && !e) e = Mapped(errno);
      if ((h->timesSet || h->attrsChanged) && !e)
        e = SetInfo(h->path, h->timesSet ? h->times : nullptr,
                    h->attrsChanged ? h->attrs : smbea::KeepAttributes);
      if (!e && h->attrsChanged && (h->attrs & AttrHidden) && BaseName(h->path).substr(0, 1) == ".")
        dotNamedHidden_[h->path] = h->attrs;
      Invalidate(h->path);
    }
    handles_[std::size_t(handle)].reset();
    Begin();
    return e ? Fail(e) : 0;
  }

  ssize_t Read(int handle, void* buffer, size_t length) override {
    CallLock lock(*this);
    Begin();
    Handle* h = File(handle);
    if (!h) return -1;
    if (int e = TakeError(*h)) return Fail(e);
    if (int e = FlushWrites(*h)) return Fail(e);
    char* out = static_cast<char*>(buffer);
    std::size_t done = 0;
    while (done < length) {
      if (h->readLength && h->pos >= h->readAt && h->pos < h->readAt + off_t(h->readLength)) {
        const std::size_t from = std::size_t(h->pos - h->readAt);
        const std::size_t n = std::min(length - done, h->readLength - from);
        std::memcpy(out + done, h->readBuf.get() + from, n);
        done += n;
        h->pos += off_t(n);
        continue;
      }
      if (h->readEnd && h->pos >= h->readAt + off_t(h->readLength)) break;
      const std::size_t want = length - done;
      if (want >= BufferBytes) {
        // A large read goes straight to the caller's buffer.
        ssize_t n = ReadAt(*h, out + done, want, h->pos);
        if (n < 0) return done ? ssize_t(done) : -1;
        done += std::size_t(n);
        h->pos += n;
        if (std::size_t(n) < want) break;
        continue;
      }
      if (!h->readBuf) h->readBuf.reset(new char[BufferBytes]);
      h->readLength = 0;
      h->readEnd = false;
      // No more than the file holds where its size is known: libsmbclient asks again
      // for what a read came short of, one more request that only finds the end.
      std::size_t ask = BufferBytes;
      if (h->haveFacts && !h->wrote && h->facts.st.st_size > h->pos)
        ask = std::size_t(std::min<off_t>(off_t(ask), h->facts.st.st_size - h->pos));
      ssize_t n = ReadAt(*h, h->readBuf.get(), ask, h->pos);
      if (n < 0) return done ? ssize_t(done) : -1;
      h->readAt = h->pos;
      h->readLength = std::size_t(n);
      h->readEnd = std::size_t(n) < BufferBytes;
      if (n == 0) break;
    }
    return ssize_t(done);
  }

  ssize_t Write(int handle, const void* buffer, size_t length) override {
    CallLock lock(*this);
    Begin();
    Handle* h = File(handle);
    if (!h) return -1;
    if (int e = TakeError(*h)) return Fail(e);
    DropReadAhead(*h);
    h->wrote = true;
    if (h->writeLength && h->pos != h->writeAt + off_t(h->writeLength))
      if (int e = FlushWrites(*h)) return Fail(e);
    const char* in = static_cast<const char*>(buffer);
    std::size_t done = 0;
    if (!h->writeLength && length >= BufferBytes) {
      // A large write goes straight to the server.
      if (int e = WriteAt(*h, in, length, h->pos)) return Fail(e);
      h->pos += off_t(length);
      return ssize_t(length);
    }
    while (done < length) {
      if (!h->writeBuf) h->writeBuf.reset(new char[BufferBytes]);
      if (!h->writeLength) h->writeAt = h->pos;
      const std::size_t n = std::min(length - done, BufferBytes - h->writeLength);
      std::memcpy(h->writeBuf.get() + h->writeLength, in + done, n);
      h->writeLength += n;
      h->pos += off_t(n);
      done += n;
      if (h->writeLength == BufferBytes)
        if (int e = FlushWrites(*h)) return Fail(e);
    }
    return ssize_t(length);
  }

  off_t Seek(int handle, off_t offset, int whence) override {
    CallLock lock(*this);
    Begin();
    Handle* h = Get(handle);
    if (!h) return Fail(EBADF);
    if (h->directory) {
      if (offset != 0 || whence != SEEK_SET) return Fail(EINVAL);
      // The listing is read again, as a rewound directory is.
      h->listed = false;
      h->next = 0;
      return 0;
    }
    if (int e = FlushWrites(*h)) return Fail(e);
    off_t base = 0;
    if (whence == SEEK_CUR) {
      base = h->pos;
    } else if (whence == SEEK_END) {
      Facts f;
      if (int e = HandleFacts(*h, f)) return Fail(e);
      base = f.st.st_size;
    } else if (whence != SEEK_SET) {
      return Fail(EINVAL);
    }
    if (base + offset < 0) return Fail(EINVAL);
    h->pos = base + offset;
    return h->pos;
  }

  int Truncate(int handle, off_t length) override {
    CallLock lock(*this);
    Begin();
    Handle* h = File(handle);
    if (!h) return -1;
    if (int e = TakeError(*h)) return Fail(e);
    if (int e = FlushWrites(*h)) return Fail(e);
    DropReadAhead(*h);
    h->wrote = true;
    ++calls_;
    if (smbapi::Smbc().smbc_getFunctionFtruncate(ctx_)(ctx_, h->file, length) != 0) return Fail(FileError(*h));
    Invalidate(h->path);
    return 0;
  }

  int Statx(int dir, const char* path, int flags, unsigned mask, struct statx* out) override {
    CallLock lock(*this);
    Begin();
    Facts f;
    if (int e = FactsAt(dir, path, flags, f)) return Fail(e);
    Fill(f, mask, out);
    return 0;
  }

  ssize_t GetDents(int handle, void* buffer, size_t length) override {
    CallLock lock(*this);
    Begin();
    Handle* h = Get(handle);
    if (!h) return Fail(EBADF);
    if (!h->directory) return Fail(ENOTDIR);
    if (!h->listed)
      if (int e = List(*h)) return Fail(e);
    char* out = static_cast<char*>(buffer);
    std::size_t used = 0;
    while (h->next < h->entries.size()) {
      const auto& [name, facts] = h->entries[h->next];
      // linux_dirent64: inode 8, offset 8, record length 2, type 1, name and NUL.
      const std::size_t reclen = (19 + name.size() + 1 + 7) & ~std::size_t(7);
      if (used + reclen > length) {
        if (used == 0) return Fail(EINVAL);
        break;
      }
      char* r = out + used;
      std::memset(r, 0, reclen);
      const u64 ino = facts.st.st_ino ? u64(facts.st.st_ino) : u64(h->next + 1);
      const i64 off = i64(h->next + 1);
      const u16 len16 = u16(reclen);
      const u8 type = S_ISDIR(facts.st.st_mode) ? DT_DIR : DT_REG;
      std::memcpy(r, &ino, 8);
      std::memcpy(r + 8, &off, 8);
      std::memcpy(r + 16, &len16, 2);
      r[18] = char(type);
      std::memcpy(r + 19, name.data(), name.size());
      used += reclen;
      ++h->next;
    }
    return ssize_t(used);
  }

  int UnlinkAt(int dir, const char* path, int flags) override {
    CallLock lock(*this);
    Begin();
    std::string p;
    if (!Resolve(dir, path, p)) return -1;
    if (p.empty()) return Fail(EBUSY);
    FlushPath(p);
    const bool directory = flags & AT_REMOVEDIR;
    int e = Remove(p, directory);
    if (e == ENOTCONN) pendingRemovals_.push_back({p, directory});
    return e ? Fail(e) : 0;
  }

  int MkdirAt(int dir, const char* path, mode_t mode) override {
    CallLock lock(*this);
    Begin();
    std::string p;
    if (!Resolve(dir, path, p)) return -1;
    if (p.empty()) return Fail(EEXIST);
    ++calls_;
    if (smbapi::Smbc().smbc_getFunctionMkdir(ctx_)(ctx_, Url(p).c_str(), mode) != 0) return Fail(Mapped(errno));
    Invalidate(p);
    return 0;
  }

  int RenameAt(int oldDir, const char* oldPath, int newDir, const char* newPath,
               unsigned flags) override {
    CallLock lock(*this);
    Begin();
    std::string from, to;
    if (!Resolve(oldDir, oldPath, from) || !Resolve(newDir, newPath, to)) return -1;
    if (from.empty() || to.empty()) return Fail(EBUSY);
    FlushPath(from);
    FlushPath(to);
    const bool replace = !(flags & RENAME_NOREPLACE);
    // One request that replaces the target in the same step, or refuses when it exists.
    int e = ENOTSUP;
    if (!internals_) {
      e = ENOTSUP;
    } else if (void* server = Server()) {
      ++calls_;
      e = Mapped(smbea::Rename(server, from, to, replace));
    } else {
      e = ENOTCONN;
    }
    // libsmbclient's own rename removes a target that is there before it renames: it
    // takes a name only while it is free, so a replace without the one request fails
    // (EEXIST) and the target stays as it was.
    if (e == ENOTSUP) e = RenameByLibrary(from, to, false);
    if (e) return Fail(e);
    Invalidate(from);
    Invalidate(to);
    // A hidden file written under a name with a leading dot takes its attributes to its
    // new name: the server keeps no hidden bit it reports for the name anyway.
    if (auto it = dotNamedHidden_.find(from); it != dotNamedHidden_.end()) {
      const u16 attrs = it->second;
      dotNamedHidden_.erase(it);
      if (BaseName(to).substr(0, 1) != ".")
        if (int a = SetAttrs(to, attrs)) return Fail(a);
    }
    return 0;
  }

  int ChmodAt(int dir, const char* path, mode_t mode, int flags) override {
    CallLock lock(*this);
    Begin();
    const bool writable = mode & S_IWUSR;
    const int e = ChangeAttrs(dir, path, flags, [writable](u16 a) {
      return writable ? u16(a & ~AttrReadOnly) : u16(a | AttrReadOnly);
    });
    return e ? Fail(e) : 0;
  }

  int UtimensAt(int dir, const char* path, const struct timespec times[2], int flags) override {
    CallLock lock(*this);
    Begin();
    std::string p;
    if (int e = PathOf(dir, path, flags, p)) return Fail(e);
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    // UTIME_OMIT stays: the server leaves such a time as it is.
    struct timespec t[2] = {now, now};
    for (int i = 0; i < 2 && times; ++i)
      if (times[i].tv_nsec != UTIME_NOW) t[i] = times[i];
    if ((flags & AT_EMPTY_PATH) && (!path || !*path))
      if (Handle* h = Get(dir); h && h->file && h->wrote) {
        h->timesSet = true;
        h->times[0] = t[0];
        h->times[1] = t[1];
        return 0;
      }
    int e = SetTimes(p, t);
    return e ? Fail(e) : 0;
  }

  ssize_t GetXattr(int dir, const char* path, const char* name, void* value, size_t size,
                   int flags) override {
    CallLock lock(*this);
    Begin();
    std::string text;
    const std::string_view n = name;
    if (n == DosAttribName) {
      std::string p;
      Facts f;
      if (int e = Target(dir, path, flags, p, f)) return Fail(e);
      char buf[16];
      std::snprintf(buf, sizeof buf, "0x%x",
                    unsigned(f.attrs & (AttrHidden | AttrSystem | AttrArchive)));
      text = buf;
    } else {
      std::string p;
      const smbea::Ea* found = nullptr;
      if (int e = UserEa(dir, path, flags, n, p, found)) return Fail(e);
      text = found->value;
    }
    if (size == 0) return ssize_t(text.size());
    if (size < text.size()) return Fail(ERANGE);
    std::memcpy(value, text.data(), text.size());
    return ssize_t(text.size());
  }

  int XattrFlags(int dir, const char* path, const char* name, int flags) override {
    CallLock lock(*this);
    Begin();
    std::string p;
    const smbea::Ea* found = nullptr;
    if (std::string_view(name) == DosAttribName || UserEa(dir, path, flags, name, p, found))
      return 0;
    return found->flags;
  }

  ssize_t ListXattr(int dir, const char* path, char* list, size_t size, int flags) override {
    CallLock lock(*this);
    Begin();
    std::string p;
    if (int e = PathOf(dir, path, flags, p)) return Fail(e);
    const std::vector<smbea::Ea>* eas = nullptr;
    if (int e = EasAt(dir, path, flags, p, eas)) return Fail(e);
    std::string names;
    for (const smbea::Ea& ea : *eas) {
      names += "user.";
      names += ea.name;
      names += '\0';
    }
    // The hidden and system bits go with the EAs, as a local file's do: a copy from
    // the share keeps them. Named where what the object is is known without a request
    // (from its directory's listing, or its open handle).
    if (const Facts* f = KnownFacts(dir, path, flags); f && (f->attrs & (AttrHidden | AttrSystem))) {
      names += DosAttribName;
      names += '\0';
    }
    if (size == 0) return ssize_t(names.size());
    if (size < names.size()) return Fail(ERANGE);
    std::memcpy(list, names.data(), names.size());
    return ssize_t(names.size());
  }

  int SetXattr(int dir, const char* path, const char* name, const void* value, size_t size,
               int xattrFlags, int flags) override {
    CallLock lock(*this);
    Begin();
    const std::string_view n = name;
    const std::string_view v(static_cast<const char*>(value), size);
    if (n == DosAttribName) {
      u16 bits = 0;
      if (v.size() > 2 && v[0] == '0' && (v[1] == 'x' || v[1] == 'X'))
        bits = u16(std::strtoul(std::string(v.substr(2)).c_str(), nullptr, 16));
      int e = SetDosBits(dir, path, flags, bits);
      return e ? Fail(e) : 0;
    }
    if (n.substr(0, 5) != "user.") return Fail(ENOTSUP);
    std::string p;
    if (int e = PathOf(dir, path, flags, p)) return Fail(e);
    if (xattrFlags & (XATTR_CREATE | XATTR_REPLACE)) {
      const std::vector<smbea::Ea>* list = nullptr;
      if (int e = Eas(p, list)) return Fail(e);
      const bool exists = FindEa(*list, n.substr(5)) != nullptr;
      if ((xattrFlags & XATTR_CREATE) && exists) return Fail(EEXIST);
      if ((xattrFlags & XATTR_REPLACE) && !exists) return Fail(ENODATA);
    }
    int e = SetEa(p, std::string(n.substr(5)), v, OpenFileOf(dir, path, flags));
    return e ? Fail(e) : 0;
  }

  int RemoveXattr(int dir, const char* path, const char* name, int flags) override {
    CallLock lock(*this);
    Begin();
    const std::string_view n = name;
    if (n == DosAttribName) {
      // No hidden, system or archive bit any more.
      int e = SetDosBits(dir, path, flags, 0);
      return e ? Fail(e) : 0;
    }
    std::string p;
    const smbea::Ea* found = nullptr;
    if (int e = UserEa(dir, path, flags, n, p, found)) return Fail(e);
    int e = SetEa(p, found->name, {});
    return e ? Fail(e) : 0;
  }

  int StatVfs(struct statvfs* out) override {
    CallLock lock(*this);
    Begin();
    ++calls_;
    if (smbapi::Smbc().smbc_getFunctionStatVFS(ctx_)(ctx_, const_cast<char*>(Url("").c_str()), out) != 0)
      return Fail(Mapped(errno));
    // From the size information of the server libsmbclient gives the bytes of a sector
    // as f_bsize and the sectors of an allocation unit as f_frsize; the platform counts
    // f_frsize in bytes, as the kernel gives it. No allocation unit is smaller than a
    // sector, so a smaller f_frsize is a count of sectors.
    if (out->f_frsize != 0 && out->f_frsize < out->f_bsize) {
      out->f_frsize *= out->f_bsize;
      out->f_bsize = out->f_frsize;
    }
    return 0;
  }

 private:
  void WipeAskedPassword() {
    if (!auth_.asked) return;
    auth_.asked = false;
    WipeStackBelow();
  }

  bool MakeContext() {
    FillFreedTallocMemory();
    ctx_ = NewContext();
    if (!ctx_) return false;
    if (const char* wg = smbapi::Smbc().smbc_getWorkgroup(ctx_)) auth_.workgroup = wg;
    return true;
  }

  // A libsmbclient context for this share, its credentials through auth_.
  SMBCCTX* NewContext() {
    const smbapi::Table& api = smbapi::Smbc();
    SMBCCTX* ctx = api.smbc_new_context();
    if (!ctx) return nullptr;
    api.smbc_setLogCallback(ctx, nullptr, NoLog);
    api.smbc_setDebug(ctx, 0);
    api.smbc_setOptionUseKerberos(ctx, false);
    api.smbc_setOptionFallbackAfterKerberos(ctx, true);
    api.smbc_setOptionUseCCache(ctx, false);
    // Each way in is tried on purpose (the user, then a guest): none by itself.
    api.smbc_setOptionNoAutoAnonymousLogin(ctx, true);
    api.smbc_setTimeout(ctx, TimeoutMs);
    api.smbc_setPort(ctx, port_);
    api.smbc_setOptionUserData(ctx, &auth_);
    api.smbc_setFunctionAuthDataWithContext(ctx, AuthCallback);
    if (!api.smbc_init_context(ctx)) {
      api.smbc_free_context(ctx, 1);
      return nullptr;
    }
    api.smbc_setLogCallback(ctx, nullptr, NoLog);
    return ctx;
  }

  std::string Url(std::string_view path) const {
    std::string url = "smb://" + host_ + "/" + UrlEncoded(share_) + "/";
    url += UrlEncoded(path);
    return url;
  }

  int Add(std::unique_ptr<Handle> h) { return handles_.Add(std::move(h)); }
  Handle* Get(int handle) { return handles_.Get(handle); }
  Handle* File(int handle) { return handles_.File(handle); }

  // The share path of (dir, path); false with errno set.
  bool Resolve(int dir, const char* path, std::string& out) {
    std::string_view rel = path ? path : "";
    if (!rel.empty() && rel[0] == '/') {
      errno = EINVAL;
      return false;
    }
    if (!ShareCanHold(rel)) {
      errno = EILSEQ;
      return false;
    }
    if (dir == AtRoot) {
      out = Normalised(rel);
      return true;
    }
    Handle* h = Get(dir);
    if (!h) {
      errno = EBADF;
      return false;
    }
    if (!rel.empty() && !h->directory) {
      errno = ENOTDIR;
      return false;
    }
    out = Normalised(h->path + "/" + std::string(rel));
    return true;
  }

  // The path a call names: with AT_EMPTY_PATH and no path, the handle's own.
  int PathOf(int dir, const char* path, int flags, std::string& out) {
    if ((flags & AT_EMPTY_PATH) && (!path || !*path)) {
      Handle* h = Get(dir);
      if (!h) return dir == AtRoot ? (out.clear(), 0) : EBADF;
      FlushWrites(*h, true);
      out = h->path;
      return 0;
    }
    if (!Resolve(dir, path, out)) return errno;
    FlushPath(out);
    return 0;
  }

  // The path a call names and what the server knows of it.
  int Target(int dir, const char* path, int flags, std::string& p, Facts& f) {
    if (int e = PathOf(dir, path, flags, p)) return e;
    return FactsAt(dir, path, flags, f);
  }

  // What is known of (dir, path): from the directory's listing where it holds the
  // entry, from an open file's handle, else from the server.
  int FactsAt(int dir, const char* path, int flags, Facts& f) {
    std::string_view rel = path ? path : "";
    Handle* h = dir == AtRoot ? nullptr : Get(dir);
    if (dir != AtRoot && !h) return EBADF;
    if (h && rel.empty() && (flags & AT_EMPTY_PATH)) {
      if (h->directory) {
        if (h->haveSelf) {
          f = h->self;
          return 0;
        }
        return StatPath(h->path, f);
      }
      return HandleFacts(*h, f);
    }
    if (const Facts* listed = Listed(dir, path)) {
      f = *listed;
      return 0;
    }
    std::string p;
    if (!Resolve(dir, path, p)) return errno;
    FlushPath(p);
    return StatPath(p, f);
  }

  // What the listing of the open directory dir holds of its entry path, if anything.
  const Facts* Listed(int dir, const char* path) {
    const std::string_view rel = path ? path : "";
    Handle* h = dir == AtRoot ? nullptr : Get(dir);
    if (!h || !h->directory || !h->listed || rel.empty() || rel == "." || rel == ".." ||
        rel.find('/') != std::string_view::npos)
      return nullptr;
    auto it = h->byName.find(std::string(rel));
    return it == h->byName.end() ? nullptr : &h->entries[it->second].second;
  }

  // The open file a call names by its handle alone (AT_EMPTY_PATH), if any.
  SMBCFILE* OpenFileOf(int dir, const char* path, int flags) {
    if (!(flags & AT_EMPTY_PATH) || (path && *path)) return nullptr;
    Handle* h = Get(dir);
    return h ? h->file : nullptr;
  }

  // What is known of (dir, path) without asking the server, if anything.
  const Facts* KnownFacts(int dir, const char* path, int flags) {
    if ((flags & AT_EMPTY_PATH) && (!path || !*path)) {
      Handle* h = Get(dir);
      if (!h) return nullptr;
      if (h->directory) return h->haveSelf ? &h->self : nullptr;
      return h->haveFacts && !h->wrote ? &h->facts : nullptr;
    }
    return Listed(dir, path);
  }

  // What the server knows of an open file, its writes kept so far included.
  int HandleFacts(Handle& h, Facts& f) {
    if (h.haveFacts && !h.wrote) {
      f = h.facts;
      return 0;
    }
    if (int e = FlushWrites(h)) return e;
    struct stat st;
    ++calls_;
    int e = 0;
    if (smbapi::Smbc().smbc_getFunctionFstat(ctx_)(ctx_, h.file, &st) == 0) {
      f = FactsOf(st);
      if (!h.writes) {
        // A file opened for reading stays as it is for the calls that follow.
        h.facts = f;
        h.haveFacts = true;
      }
    } else {
      // A file opened for writing only may not be asked through its handle.
      e = FileError(h);
      if (e != ENOTCONN) e = StatPath(h.path, f);
    }
    // The attributes kept for the close are the file's.
    if (!e && h.attrsKnown) f.attrs = u16((f.attrs & AttrDirectory) | h.attrs);
    return e;
  }

  int StatPath(const std::string& p, Facts& f) {
    struct stat st;
    ++calls_;
    if (smbapi::Smbc().smbc_getFunctionStat(ctx_)(ctx_, Url(p).c_str(), &st) != 0) return Mapped(errno);
    f = FactsOf(st);
    return 0;
  }

  void Fill(const Facts& f, unsigned mask, struct statx* out) const {
    std::memset(out, 0, sizeof *out);
    const bool dir = f.attrs & AttrDirectory;
    mode_t mode = dir ? (S_IFDIR | 0755) : (S_IFREG | 0644);
    if (f.attrs & AttrReadOnly) mode &= mode_t(~0222);
    out->stx_mask = STATX_BASIC_STATS;
    out->stx_mode = u16(mode);
    out->stx_nlink = 1;
    out->stx_uid = f.st.st_uid;
    out->stx_gid = f.st.st_gid;
    out->stx_ino = u64(f.st.st_ino);
    out->stx_size = u64(f.st.st_size);
    out->stx_blocks = u64(f.st.st_blocks ? f.st.st_blocks : (f.st.st_size + 511) / 512);
    out->stx_blksize = 4096;
    out->stx_atime = {f.st.st_atim.tv_sec, u32(f.st.st_atim.tv_nsec), 0};
    out->stx_mtime = {f.st.st_mtim.tv_sec, u32(f.st.st_mtim.tv_nsec), 0};
    out->stx_ctime = {f.st.st_ctim.tv_sec, u32(f.st.st_ctim.tv_nsec), 0};
    if (f.birth.tv_sec) {
      out->stx_mask |= STATX_BTIME;
      out->stx_btime = {f.birth.tv_sec, u32(f.birth.tv_nsec), 0};
    }
    out->stx_dev_major = DeviceMajor;
    out->stx_dev_minor = minor_;
    if (mask & STATX_MNT_ID) {
      out->stx_mask |= STATX_MNT_ID;
      out->stx_mnt_id = mountId_;
    }
  }

  // Reads the directory of h with one query of the server.
  int List(Handle& h) {
    h.entries.clear();
    h.byName.clear();
    h.entryEas.clear();
    h.easListed = false;
    h.firstAsked.clear();
    h.haveSelf = false;
    h.next = 0;
    ++calls_;
    SMBCFILE* d = smbapi::Smbc().smbc_getFunctionOpendir(ctx_)(ctx_, Url(h.path).c_str());
    if (!d) return Mapped(errno);
    auto readdir = smbapi::Smbc().smbc_getFunctionReaddirPlus2(ctx_);
    for (;;) {
      struct stat st;
      const struct libsmb_file_info* info = readdir(ctx_, d, &st);
      if (!info) break;
      if (!info->name) continue;
      const std::string name = info->name;
      Facts f = FactsOf(st);
      f.attrs = info->attrs & (AttrReadOnly | AttrHidden | AttrSystem | AttrDirectory | AttrArchive);
      f.birth = info->btime_ts;
      if (name == ".") {
        h.self = f;
        h.haveSelf = true;
        continue;
      }
      if (name == "..") continue;
      h.byName.emplace(name, h.entries.size());
      h.entries.emplace_back(name, f);
    }
    smbapi::Smbc().smbc_getFunctionClosedir(ctx_)(ctx_, d);
    h.listed = true;
    return 0;
  }

  // Sets the access and write times of p (a UTIME_OMIT one stays as it is) to the
  // 100 ns the protocol carries, in one request that leaves the DOS attributes as they
  // are. libsmbclient's own call takes microseconds and clears every attribute
  // (read-only, hidden, system) with the times.
  int SetTimes(const std::string& p, const struct timespec t[2]) {
    return SetInfo(p, t, smbea::KeepAttributes);
  }

  // The times (null: as they are) and the attributes (or KeepAttributes) of p.
  int SetInfo(const std::string& p, const struct timespec* t, unsigned attrs) {
    int e = ENOTSUP;
    if (internals_) {
      void* server = Server();
      if (!server) return ENOTCONN;
      ++calls_;
      const unsigned a = attrs == smbea::KeepAttributes ? attrs : (attrs & ~unsigned(AttrDirectory));
      e = Mapped(smbea::SetInfo(server, p, t, a));
    }
    if (e == ENOTSUP) {
      e = t ? SetTimesByLibrary(p, t) : 0;
      if (!e && attrs != smbea::KeepAttributes) e = SetAttrs(p, u16(attrs));
    }
    if (!e) Invalidate(p);
    return e;
  }

  // The same through libsmbclient: the attributes are asked first and set again after.
  int SetTimesByLibrary(const std::string& p, const struct timespec t[2]) {
    Facts f;
    if (int e = StatPath(p, f)) return e;
    struct timeval tv[2];
    for (int i = 0; i < 2; ++i) {
      const struct timespec& ts = t[i].tv_nsec == UTIME_OMIT ? (i ? f.st.st_mtim : f.st.st_atim) : t[i];
      tv[i].tv_sec = ts.tv_sec;
      tv[i].tv_usec = ts.tv_nsec / 1000;
    }
    ++calls_;
    if (smbapi::Smbc().smbc_getFunctionUtimes(ctx_)(ctx_, Url(p).c_str(), tv) != 0) return Mapped(errno);
    return SetAttrs(p, f.attrs);
  }

  int SetDosBits(int dir, const char* path, int flags, u16 bits) {
    return ChangeAttrs(dir, path, flags, [bits](u16 a) {
      return u16((a & (AttrReadOnly | AttrDirectory)) | (bits & (AttrHidden | AttrSystem | AttrArchive)));
    });
  }

  // The attributes of (dir, path) become change(what they are). Through a handle that
  // writes the file they are kept and set at its close, with its times, in one request:
  // set before, the times set after them would clear them, and while the file is
  // written beside its target under a hidden name, the server reports that name's
  // hidden bit as the file's own.
  template <class Change>
  int ChangeAttrs(int dir, const char* path, int flags, Change change) {
    if ((flags & AT_EMPTY_PATH) && (!path || !*path))
      if (Handle* h = Get(dir); h && h->file && h->writes) {
        if (!h->attrsKnown) {
          Facts f;
          if (int e = HandleFacts(*h, f)) return e;
          h->attrs = f.attrs;
          h->attrsKnown = true;
        }
        const u16 wanted = change(h->attrs);
        if (wanted != h->attrs) {
          h->attrs = wanted;
          h->attrsChanged = true;
        }
        return 0;
      }
    std::string p;
    Facts f;
    if (int e = Target(dir, path, flags, p, f)) return e;
    const u16 wanted = change(f.attrs);
    return wanted == f.attrs ? 0 : SetAttrs(p, wanted);
  }

  // The attributes of p, 0 (none at all) included, its times left as they are.
  int SetAttrs(const std::string& p, u16 attrs) {
    const u16 a = u16(attrs & ~AttrDirectory);
    int e = ENOTSUP;
    if (internals_) {
      void* server = Server();
      ++calls_;
      e = server ? Mapped(smbea::SetInfo(server, p, nullptr, a)) : ENOTCONN;
    }
    if (e == ENOTSUP) {
      // libsmbclient's call, which takes 0 for "as they are" and none as 0x80.
      char text[16];
      std::snprintf(text, sizeof text, "0x%x", unsigned(a ? a : 0x80));
      e = SetAttrsText(p, text);
    }
    if (!e) Invalidate(p);
    return e;
  }

  int SetAttrsText(const std::string& p, const char* text) {
    ++calls_;
    if (smbapi::Smbc().smbc_getFunctionSetxattr(ctx_)(ctx_, Url(p).c_str(), "system.dos_attr.mode", text,
                                       std::strlen(text), 0) != 0)
      return Mapped(errno);
    return 0;
  }

  // libsmbclient's rename, where Samba's own call is not there: it removes a target
  // before it renames, so a rename without replacing first asks whether there is one.
  int RenameByLibrary(const std::string& from, const std::string& to, bool replace) {
    if (!replace) {
      // The server's names ignore case: a name that finds the very file being renamed
      // (a rename in another case) is no other file.
      Facts target, source;
      int e = StatPath(to, target);
      if (e == 0) {
        if (StatPath(from, source) != 0 || source.st.st_ino != target.st.st_ino ||
            ToLower(from) != ToLower(to))
          return EEXIST;
      } else if (e != ENOENT) {
        return e;
      }
    }
    ++calls_;
    if (smbapi::Smbc().smbc_getFunctionRename(ctx_)(ctx_, Url(from).c_str(), ctx_, Url(to).c_str()) != 0)
      return Mapped(errno);
    return 0;
  }

  // The connection record of the share, connected anew where it went.
  void* Server() { return ServerOf(ctx_); }

  // The same for a context of this share. checked: libsmbclient looks at the
  // connection first (as before each of its calls), connecting anew where it broke:
  // a context whose only calls are Samba's own would otherwise keep a broken one.
  void* ServerOf(SMBCCTX* ctx, bool checked = false) {
    auto cached = smbapi::Smbc().smbc_getFunctionGetCachedServer(ctx);
    auto find = [&] {
      return cached(ctx, host_.c_str(), share_.c_str(), auth_.workgroup.c_str(),
                    auth_.user.c_str());
    };
    if (!checked)
      if (SMBCSRV* s = find()) return s;
    struct stat st;
    ++calls_;
    if (smbapi::Smbc().smbc_getFunctionStat(ctx)(ctx, Url("").c_str(), &st) != 0) return nullptr;
    return find();
  }

  // The connections that ask the EA lists of a large directory beside the share's
  // own, each served by a server process of its own: made as the first such directory
  // is listed, with the user and password of the attachment, and kept with it. A
  // server that takes fewer has fewer.
  const std::vector<SMBCCTX*>& Helpers() {
    if (helpersTried_) return helpers_;
    helpersTried_ = true;
    for (int i = 0; i < HelperConnections; ++i) {
      SMBCCTX* ctx = NewContext();
      if (!ctx) break;
      smbapi::Smbc().smbc_setUser(ctx, auth_.user.c_str());
      if (!auth_.workgroup.empty()) smbapi::Smbc().smbc_setWorkgroup(ctx, auth_.workgroup.c_str());
      if (!ServerOf(ctx)) {
        smbapi::Smbc().smbc_free_context(ctx, 1);
        break;
      }
      helpers_.push_back(ctx);
    }
    return helpers_;
  }

  // The EA list of (dir, path): from its directory's listing where the EAs of its
  // entries were asked together, else by itself (through its open file where there is
  // one).
  int EasAt(int dir, const char* path, int flags, const std::string& p,
            const std::vector<smbea::Ea>*& list) {
    if (const smbea::EaQuery* q = ListedEas(dir, path)) {
      list = &q->eas;
      return 0;
    }
    return Eas(p, list, OpenFileOf(dir, path, flags));
  }

  // The EA list of the entry path of the open directory dir as asked with those of
  // every entry: asked so for all of them when a second entry's EAs are asked, since
  // a walk that wants one entry's EAs wants them all. Null where there is none (asked
  // by path then).
  const smbea::EaQuery* ListedEas(int dir, const char* path) {
    if (!internals_ || !Listed(dir, path)) return nullptr;
    Handle& h = *Get(dir);
    if (!h.easListed) {
      if (h.firstAsked.empty() || h.firstAsked == path) {
        h.firstAsked = path;
        return nullptr;
      }
      ListEntryEas(h);
    }
    const auto it = h.byName.find(path);
    if (it == h.byName.end() || it->second >= h.entryEas.size()) return nullptr;
    const smbea::EaQuery& q = h.entryEas[it->second];
    return q.error == 0 ? &q : nullptr;
  }

  // Asks the EA lists of every entry of h at once, their requests overlapping.
  void ListEntryEas(Handle& h) {
    h.easListed = true;
    // Until an answer comes, each entry is asked by path (which tells its error).
    h.entryEas.assign(h.entries.size(), {});
    for (std::size_t i = 0; i < h.entries.size(); ++i) {
      h.entryEas[i].path = h.path.empty() ? h.entries[i].first : h.path + "/" + h.entries[i].first;
      h.entryEas[i].error = ENOTSUP;
    }
    std::vector<void*> servers;
    void* own = Server();
    if (!own) return;  // every entry asked by path, which tells the error
    servers.push_back(own);
    if (h.entries.size() >= HelpersFrom)
      for (SMBCCTX* helper : Helpers())
        if (void* s = ServerOf(helper, true)) servers.push_back(s);
    calls_ += h.entries.size();
    if (smbea::ListMany(servers, h.entryEas) != 0)
      for (smbea::EaQuery& q : h.entryEas) q.error = ENOTSUP;
  }

  // The EA lists the listings of open directories hold of p are no longer so.
  void ForgetListedEas(const std::string& p) {
    const std::string_view parent = Parent(p);
    const std::string name(BaseName(p));
    for (auto& h : handles_) {
      if (!h || !h->directory || h->path != parent || !h->easListed) continue;
      if (auto it = h->byName.find(name); it != h->byName.end() && it->second < h->entryEas.size())
        h->entryEas[it->second].error = ENOTSUP;
    }
  }

  // The EA list of p, through its open file where there is one (one request, not three).
  int Eas(const std::string& p, const std::vector<smbea::Ea>*& list, SMBCFILE* file = nullptr) {
    const auto now = std::chrono::steady_clock::now();
    // The EA list of one file serves the reads of its EAs right after it.
    if (eaCached_ && eaCachePath_ == p && now - eaCacheTime_ < std::chrono::seconds(2)) {
      list = &eaCache_;
      return 0;
    }
    eaCached_ = false;
    int e = ENOTSUP;
    if (internals_) {
      void* server = Server();
      if (!server) return ENOTCONN;
      ++calls_;
      if (file) e = smbea::ListOfFile(server, file, eaCache_);
      if (!file || e == ENOTSUP) e = smbea::List(server, p, eaCache_);
    }
    if (e == ENOTSUP || e == EOPNOTSUPP) {
      eaCache_.clear();
      e = 0;
    }
    if (e) return Mapped(e);
    eaCached_ = true;
    eaCachePath_ = p;
    eaCacheTime_ = now;
    list = &eaCache_;
    return 0;
  }

  // An EA of p, through its open file where there is one (one request, not three).
  int SetEa(const std::string& p, const std::string& name, std::string_view value,
            SMBCFILE* file = nullptr) {
    eaCached_ = false;
    ForgetListedEas(p);
    if (!internals_) return ENOTSUP;
    void* server = Server();
    if (!server) return ENOTCONN;
    ++calls_;
    if (file)
      if (int e = smbea::SetOfFile(server, file, name, value); e != ENOTSUP) return Mapped(e);
    return Mapped(smbea::Set(server, p, name, value));
  }

  // The EA of the xattr name ("user.NAME") of (dir, path), and the path; ENODATA when
  // the file has none of that name.
  int UserEa(int dir, const char* path, int flags, std::string_view name, std::string& p,
             const smbea::Ea*& found) {
    if (name.substr(0, 5) != "user.") return ENODATA;
    if (int e = PathOf(dir, path, flags, p)) return e;
    const std::vector<smbea::Ea>* list = nullptr;
    if (int e = EasAt(dir, path, flags, p, list)) return e;
    found = FindEa(*list, name.substr(5));
    return found ? 0 : ENODATA;
  }

  static const smbea::Ea* FindEa(const std::vector<smbea::Ea>& list, std::string_view name) {
    for (const smbea::Ea& ea : list)
      if (ea.name == name) return &ea;
    for (const smbea::Ea& ea : list)
      if (ToLower(ea.name) == ToLower(name)) return &ea;
    return nullptr;
  }

  int Remove(const std::string& p, bool directory) {
    ++calls_;
    const std::string url = Url(p);
    int rc = directory ? smbapi::Smbc().smbc_getFunctionRmdir(ctx_)(ctx_, url.c_str())
                       : smbapi::Smbc().smbc_getFunctionUnlink(ctx_)(ctx_, url.c_str());
    if (rc != 0) return Mapped(errno);
    Invalidate(p);
    dotNamedHidden_.erase(p);
    return 0;
  }

  // Removals that failed while the server was away, done first once it answers.
  void Begin() {
    if (pendingRemovals_.empty()) return;
    std::vector<std::pair<std::string, bool>> still;
    for (auto& [p, directory] : pendingRemovals_)
      if (Remove(p, directory) == ENOTCONN) still.push_back({p, directory});
    pendingRemovals_ = std::move(still);
  }

  ssize_t ReadAt(Handle& h, char* out, std::size_t length, off_t at) {
    if (smbapi::Smbc().smbc_getFunctionLseek(ctx_)(ctx_, h.file, at, SEEK_SET) < 0) return Fail(FileError(h));
    // libsmbclient reads all that was asked for up to the end of the file: a shorter
    // block is the end.
    ++calls_;
    ssize_t n = smbapi::Smbc().smbc_getFunctionRead(ctx_)(ctx_, h.file, out, length);
    return n < 0 ? Fail(FileError(h)) : n;
  }

  int WriteAt(Handle& h, const char* in, std::size_t length, off_t at) {
    if (smbapi::Smbc().smbc_getFunctionLseek(ctx_)(ctx_, h.file, at, SEEK_SET) < 0) return FileError(h);
    std::size_t done = 0;
    while (done < length) {
      ++calls_;
      ssize_t n = smbapi::Smbc().smbc_getFunctionWrite(ctx_)(ctx_, h.file, in + done, length - done);
      if (n < 0) return FileError(h);
      if (n == 0) return EIO;
      done += std::size_t(n);
    }
    return 0;
  }

  // The error of a call on an open file; a file the broken connection took along is
  // one more sign of that connection.
  static int FileError(const Handle&) {
    const int e = errno;
    return e == EBADF ? ENOTCONN : Mapped(e);
  }

  // Writes the write-behind block; its error, once. keep: an error is kept for the
  // handle's next call instead of being returned (a call on another handle flushed).
  int FlushWrites(Handle& h, bool keep = false) {
    if (!h.writeLength) return 0;
    const std::size_t n = h.writeLength;
    h.writeLength = 0;
    int e = WriteAt(h, h.writeBuf.get(), n, h.writeAt);
    Invalidate(h.path);
    if (e && keep) {
      if (!h.pendingError) h.pendingError = e;
      return 0;
    }
    return e;
  }

  static int TakeError(Handle& h) {
    const int e = h.pendingError;
    h.pendingError = 0;
    return e;
  }

  static void DropReadAhead(Handle& h) {
    h.readLength = 0;
    h.readEnd = false;
  }

  // Before a call by path: the writes kept for that file (or below it) go first.
  void FlushPath(const std::string& p) {
    for (auto& h : handles_)
      if (h && h->writeLength &&
          (p.empty() || h->path == p || (h->path.size() > p.size() && h->path[p.size()] == '/' &&
                                         h->path.compare(0, p.size(), p) == 0)))
        FlushWrites(*h, true);
  }

  // What the listings of open directories tell of p is no longer so.
  void Invalidate(const std::string& p) {
    if (eaCachePath_ == p) eaCached_ = false;
    const std::string_view parent = Parent(p);
    const std::string name(BaseName(p));
    for (auto& h : handles_) {
      if (!h || !h->directory) continue;
      if (h->path == parent) h->byName.erase(name);
      if (h->path == p) h->haveSelf = false;
    }
  }

  std::mutex mutex_;
  SMBCCTX* ctx_ = nullptr;
  // The connections beside ctx_ that ask EA lists (Helpers), for directories of at
  // least HelpersFrom entries.
  static constexpr int HelperConnections = 3;
  static constexpr std::size_t HelpersFrom = 64;
  std::vector<SMBCCTX*> helpers_;
  bool helpersTried_ = false;
  // Samba's own client calls (smb_ea.h) can be made: EAs, attributes with dates, the
  // rename that replaces in one request.
  bool internals_ = smbea::InternalCalls();
  std::string host_;
  u16 port_;
  std::string share_;
  Secret password_;
  Auth auth_;
  u32 minor_ = 0;
  u64 mountId_ = 0;
  std::atomic<u64> calls_{0};
  vfs::HandleTable<Handle> handles_;
  std::vector<std::pair<std::string, bool>> pendingRemovals_;
  // Files closed hidden under a name with a leading dot (a copy beside its target), and
  // their attributes, until they are renamed.
  std::unordered_map<std::string, u16> dotNamedHidden_;
  bool eaCached_ = false;
  std::string eaCachePath_;
  std::vector<smbea::Ea> eaCache_;
  std::chrono::steady_clock::time_point eaCacheTime_;
};

struct ShareName {
  std::string domain, user, host, share;
  std::string server;  // as given, without the user
  u16 port = 0;  // 0: the default
};

// "\\SERVER\SHARE", "\\USER@SERVER\SHARE" or "\\DOMAIN;USER@SERVER\SHARE" (the domain
// form of SMB names), SERVER "HOST" or "HOST:PORT".
bool ParseName(std::string_view name, ShareName& out) {
  if (name.size() < 2 || name[0] != '\\' || name[1] != '\\') return false;
  name.remove_prefix(2);
  const std::size_t slash = name.find('\\');
  if (slash == std::string_view::npos) return false;
  std::string_view server = name.substr(0, slash);
  std::string_view share = name.substr(slash + 1);
  if (!share.empty() && share.back() == '\\') share.remove_suffix(1);
  if (share.empty() || share.find('\\') != std::string_view::npos ||
      share.find('/') != std::string_view::npos)
    return false;
  const std::size_t at = server.rfind('@');
  if (at != std::string_view::npos) {
    out.user = server.substr(0, at);
    server = server.substr(at + 1);
    if (const std::size_t semicolon = out.user.find(';'); semicolon != std::string::npos) {
      out.domain = out.user.substr(0, semicolon);
      out.user.erase(0, semicolon + 1);
      if (out.domain.empty()) return false;
    }
    if (out.user.empty()) return false;
  }
  out.server = server;
  const std::size_t colon = server.rfind(':');
  if (colon != std::string_view::npos) {
    std::string_view digits = server.substr(colon + 1);
    if (digits.empty() || digits.size() > 5) return false;
    unsigned port = 0;
    for (char c : digits) {
      if (c < '0' || c > '9') return false;
      port = port * 10 + unsigned(c - '0');
    }
    if (port == 0 || port > 65535) return false;
    out.port = u16(port);
    server = server.substr(0, colon);
  }
  if (server.empty()) return false;
  for (char c : server)
    if (std::isspace(static_cast<unsigned char>(c)) || c == '/' || c == '@') return false;
  out.host = ToLower(server);
  out.share = share;
  return true;
}

// Whether a TCP connection to the server can be made within the time-out: unknown
// hosts and closed ports end here, before any SMB.
bool Reachable(const std::string& host, u16 port) {
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &list) != 0) return false;
  bool ok = false;
  for (addrinfo* a = list; a && !ok; a = a->ai_next) {
    int s = socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
    if (s < 0) continue;
    if (connect(s, a->ai_addr, a->ai_addrlen) == 0) {
      ok = true;
    } else if (errno == EINPROGRESS) {
      pollfd p{s, POLLOUT, 0};
      int err = 0;
      socklen_t len = sizeof err;
      ok = poll(&p, 1, TimeoutMs) == 1 && getsockopt(s, SOL_SOCKET, SO_ERROR, &err, &len) == 0 &&
           err == 0;
    }
    close(s);
  }
  freeaddrinfo(list);
  return ok;
}

std::string LoginName() {
  if (const passwd* pw = getpwuid(geteuid())) return pw->pw_name;
  return {};
}

bool HasUpper(std::string_view s) {
  return std::any_of(s.begin(), s.end(), [](char c) { return std::isupper(static_cast<unsigned char>(c)); });
}

}  // namespace

const smbapi::Table* smbapi::Load() { QOR_LOAD_TABLE(Table, "libsmbclient.so.0", QOR_SMBC_FUNCTIONS); }

ApiRet OpenSmbShare(std::string_view name, const Secret* password,
                    std::unique_ptr<vfs::FsBackend>& backend, std::string& remoteName) {
  // The client library is loaded with the first share.
  if (!smbapi::Load()) return ERROR_FSD_NOT_AVAILABLE;
  ShareName n;
  if (!ParseName(name, n)) return ERROR_INVALID_PARAMETER;
  const u16 port = n.port ? n.port : 445;
  if (!Reachable(n.host, port)) return ERROR_BAD_NETPATH;
  const bool given = !n.user.empty();
  const std::string user = given ? n.user : LoginName();
  auto share = std::make_unique<SmbShare>(n.host, port, n.share,
                                          Secret(password ? password->View() : std::string_view()));
  // The user as given, then in small letters (the form upper-cases what it is given,
  // and a server's account names are often in small letters). A name that names its
  // user is that user or nothing: a refusal asks for the password, never a guest's
  // access in the user's place. Without a user in the name and without a password, a
  // guest access where the server offers one.
  std::vector<std::string> users = {user};
  if (HasUpper(user)) users.push_back(ToLower(user));
  if (!given && !share->HasPassword()) users.push_back("");
  ApiRet rc = ERROR_NETWORK_ACCESS_DENIED;
  for (const std::string& u : users) {
    rc = share->Connect(u, n.domain);
    // A server may take a user it does not know as its guest ("map to guest = Bad
    // User"); a name that names its user is refused so, as with a wrong password.
    if (rc == NO_ERROR && given && share->GuestSession()) {
      share->Disconnect();
      rc = ERROR_NETWORK_ACCESS_DENIED;
    }
    if (rc != ERROR_NETWORK_ACCESS_DENIED) break;
  }
  if (rc == ERROR_NETWORK_ACCESS_DENIED && given && !share->HasPassword()) {
    // A share that is not there is told before a password is asked: a guest's look on
    // a connection of its own, dropped at once, never the attachment.
    SmbShare probe(n.host, port, n.share, Secret());
    if (probe.Connect("") == ERROR_BAD_NET_NAME) rc = ERROR_BAD_NET_NAME;
  }
  if (rc != NO_ERROR) return rc;
  remoteName = "\\\\" + n.server + "\\" + n.share;
  backend = std::move(share);
  return NO_ERROR;
}

void SmbForgetInternalCalls(vfs::FsBackend& backend) {
  if (auto* share = dynamic_cast<SmbShare*>(&backend)) share->ForgetInternalCalls();
}

u64 SmbServerCalls(const vfs::FsBackend& backend) {
  const auto* share = dynamic_cast<const SmbShare*>(&backend);
  return share ? share->Calls() : 0;
}
