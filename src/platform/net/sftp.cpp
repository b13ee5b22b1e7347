// The "SFTP" driver: a directory of an SSH server as an FsBackend, through libssh.
//
// libssh is not linked: the first SFTP attach loads libssh.so.4 and resolves every
// function this driver calls into one table (Api); without the library the driver
// answers ERROR_FSD_NOT_AVAILABLE and nothing else changes.
//
// One SSH session with one SFTP channel per attached drive, its calls made under the
// backend's mutex (walks read directories on several threads). The host key must be
// one the user's known_hosts holds: an unknown key is reported with its fingerprint
// (the attach form asks the user, SftpHostKey adds it), a changed one refuses the
// attach. The user is let in as ssh lets one in: the agent, the keys in ~/.ssh, then
// the password of the attachment, which also serves as the passphrase of a key; the
// password stays in the attachment's Secret and goes to libssh only as the answer of
// an authentication request.
//
// What makes it fast: a directory is read with one listing, which brings every
// entry's size, dates and permissions, and the statx of its entries come from it; a
// file read in order keeps SftpReadsInFlight requests on their way (libssh's
// asynchronous reads), and up to MaxWritesInFlight write requests of up to
// SftpWriteBytes go out before the answer of the first is waited for (sent by the
// driver itself on the SFTP channel: libssh 0.10 writes one request at a time).
//
// A connection that broke gives ENOTCONN and the next call connects anew; a removal
// that failed so (the copy engine removing an unfinished target) is done first once
// the server answers again.
#include "platform/net/sftp.h"
#include "platform/net/dynlib.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <libssh/callbacks.h>
#include <libssh/libssh.h>
#include <libssh/sftp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "platform/net/fsattach.h"

namespace {

// ---- libssh, loaded at the first attach ----------------------------------------------------

#define QOR_SSH_FUNCTIONS(X)                                                                  \
  X(ssh_new) X(ssh_free) X(ssh_options_set) X(ssh_connect) X(ssh_disconnect)                 \
  X(ssh_is_connected) X(ssh_set_callbacks) X(ssh_session_is_known_server)                   \
  X(ssh_session_update_known_hosts) X(ssh_get_server_publickey) X(ssh_get_publickey_hash)    \
  X(ssh_get_fingerprint_hash) X(ssh_clean_pubkey_hash) X(ssh_key_free)                       \
  X(ssh_string_free_char) X(ssh_userauth_none) X(ssh_userauth_publickey_auto)                \
  X(ssh_userauth_password) X(ssh_userauth_kbdint) X(ssh_userauth_kbdint_getnprompts)         \
  X(ssh_userauth_kbdint_getprompt) X(ssh_userauth_kbdint_setanswer) X(sftp_new)              \
  X(sftp_init) X(sftp_free) X(sftp_get_error) X(sftp_open) X(sftp_close) X(sftp_write)       \
  X(sftp_seek64) X(sftp_async_read_begin) X(sftp_async_read) X(sftp_stat) X(sftp_lstat)      \
  X(sftp_fstat) X(sftp_attributes_free) X(sftp_opendir) X(sftp_readdir) X(sftp_dir_eof)      \
  X(sftp_closedir) X(sftp_unlink) X(sftp_rmdir) X(sftp_mkdir) X(sftp_rename)                 \
  X(sftp_setstat) X(sftp_statvfs) X(sftp_statvfs_free) X(sftp_extension_supported)            \
  X(ssh_channel_write) X(ssh_channel_read_timeout) X(ssh_string_data) X(ssh_string_len)

struct SshApi {
#define QOR_SSH_POINTER(name) decltype(&::name) name = nullptr;
  QOR_SSH_FUNCTIONS(QOR_SSH_POINTER)
#undef QOR_SSH_POINTER
};

// The table of libssh's functions; nullptr when the library or one of them is missing.
const SshApi* Api() { QOR_LOAD_TABLE(SshApi, "libssh.so.4", QOR_SSH_FUNCTIONS); }

constexpr long TimeoutSeconds = 10;
// Writes sent before the answer of the first is waited for.
constexpr std::size_t MaxWritesInFlight = 16;
constexpr u32 DeviceMajor = 0xFFFE;
std::atomic<u32> backendsMade{0};

int Fail(int e) {
  errno = e;
  return -1;
}

// Never a question on the terminal: a key's passphrase comes with the call or not at all.
int NoPassphrase(const char*, char*, size_t, int, int, void*) { return -1; }

std::string LoginName() {
  if (const passwd* pw = getpwuid(geteuid())) return pw->pw_name;
  return {};
}

// The directory of the user's ssh files: ~/.ssh of the home the user's session names.
std::string SshDir() {
  const char* home = std::getenv("HOME");
  std::string h = home && home[0] == '/' ? home : "";
  if (h.empty())
    if (const passwd* pw = getpwuid(geteuid())) h = pw->pw_dir;
  return h + "/.ssh";
}

// A stable number for a path of the server (SFTP names no inode): two names of the
// server are two objects, one name is always the same.
u64 PathNumber(std::string_view path) {
  u64 h = 14695981039346656037ull;
  for (unsigned char c : path) h = (h ^ c) * 1099511628211ull;
  h ^= 0x51;
  return h | 1;
}

std::string_view Parent(std::string_view path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
}

std::string_view BaseName(std::string_view path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

struct ServerName {
  std::string user, host, path;  // path: "/..." on the server
  unsigned port = 22;
};

// "\\USER@HOST[:PORT]\PATH": PATH's parts separated by "\" or "/".
bool ParseName(std::string_view name, ServerName& out) {
  if (name.size() < 2 || name[0] != '\\' || name[1] != '\\') return false;
  name.remove_prefix(2);
  const std::size_t slash = name.find_first_of("\\/");
  if (slash == std::string_view::npos) return false;
  std::string_view server = name.substr(0, slash);
  std::string_view path = name.substr(slash + 1);
  const std::size_t at = server.rfind('@');
  if (at != std::string_view::npos) {
    out.user = server.substr(0, at);
    server = server.substr(at + 1);
    if (out.user.empty()) return false;
  } else {
    out.user = LoginName();
  }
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
    out.port = port;
    server = server.substr(0, colon);
  }
  if (server.empty()) return false;
  for (char c : server)
    if (std::isspace(static_cast<unsigned char>(c)) || c == '@' || c == '\\') return false;
  out.host = server;
  std::string p;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find_first_of("\\/", start);
    if (end == std::string_view::npos) end = path.size();
    std::string_view part = path.substr(start, end - start);
    if (part == "." || part == "..") return false;
    if (!part.empty()) {
      p += '/';
      p += part;
    }
    start = end + 1;
  }
  out.path = p.empty() ? "/" : p;
  return true;
}

// What the server told of one object.
struct Facts {
  mode_t mode = 0;
  u64 size = 0;
  u32 uid = 0, gid = 0;
  struct timespec atime {}, mtime {};
  bool link = false;  // a symbolic link, as the listing names it
};

Facts FactsOf(const sftp_attributes_struct& a) {
  Facts f;
  f.mode = mode_t(a.permissions);
  if (!(f.mode & S_IFMT)) {
    switch (a.type) {
      case SSH_FILEXFER_TYPE_DIRECTORY: f.mode |= S_IFDIR; break;
      case SSH_FILEXFER_TYPE_SYMLINK: f.mode |= S_IFLNK; break;
      default: f.mode |= S_IFREG; break;
    }
  }
  f.link = S_ISLNK(f.mode);
  f.size = a.size;
  f.uid = a.uid;
  f.gid = a.gid;
  f.atime = {time_t(a.atime64 ? a.atime64 : a.atime), long(a.atime_nseconds)};
  f.mtime = {time_t(a.mtime64 ? a.mtime64 : a.mtime), long(a.mtime_nseconds)};
  return f;
}

struct ReadRequest {
  off_t at = 0;
  u32 length = 0;
  int id = 0;
};

struct Handle {
  bool directory = false;
  std::string path;  // below the drive's root
  sftp_file file = nullptr;
  int access = O_RDONLY;
  off_t pos = 0;
  // Reads in order: the requests on their way and the block that came last.
  std::deque<ReadRequest> ahead;
  off_t nextAsk = 0;  // where the next request starts
  std::size_t window = 4;  // requests kept on their way
  bool endKnown = false;  // a read met the end of the file at endAt
  off_t endAt = 0;
  std::vector<char> block;
  off_t blockAt = 0;
  bool wrote = false;
  int writeError = 0;  // a write on its way that the server refused, told at the next call
  Facts facts;
  bool haveFacts = false;
  // Directories: the listing of the open, in the server's order.
  bool listed = false;
  std::vector<std::pair<std::string, Facts>> entries;
  std::unordered_map<std::string, std::size_t> byName;
  std::size_t next = 0;
};

class SftpDrive final : public vfs::FsBackend {
 public:
  SftpDrive(const SshApi& api, ServerName name, Secret password)
      : api_(api), name_(std::move(name)), password_(std::move(password)) {
    const u32 n = ++backendsMade;
    minor_ = n;
    mountId_ = (u64(2) << 48) + n;
  }
  ~SftpDrive() override {
    std::lock_guard lock(mutex_);
    Disconnect();
    password_.Wipe();
  }

  // Connects, checks the host key and logs in; 0 or the platform's code. fingerprint
  // gets the server key's fingerprint.
  ApiRet Connect(std::string& fingerprint, bool addKey = false, std::string_view shown = {}) {
    Disconnect();
    session_ = api_.ssh_new();
    if (!session_) return ERROR_NOT_ENOUGH_MEMORY;
    const std::string dir = SshDir(), known = dir + "/known_hosts";
    int verbosity = SSH_LOG_NOLOG;
    long timeout = TimeoutSeconds;
    unsigned port = name_.port;
    api_.ssh_options_set(session_, SSH_OPTIONS_LOG_VERBOSITY, &verbosity);
    api_.ssh_options_set(session_, SSH_OPTIONS_SSH_DIR, dir.c_str());
    api_.ssh_options_set(session_, SSH_OPTIONS_KNOWNHOSTS, known.c_str());
    api_.ssh_options_set(session_, SSH_OPTIONS_HOST, name_.host.c_str());
    api_.ssh_options_set(session_, SSH_OPTIONS_PORT, &port);
    api_.ssh_options_set(session_, SSH_OPTIONS_USER, name_.user.c_str());
    api_.ssh_options_set(session_, SSH_OPTIONS_TIMEOUT, &timeout);
    // Requests are small messages whose answers are waited for: none may sit in the
    // kernel waiting for an acknowledgement of the one before.
    int noDelay = 1;
    api_.ssh_options_set(session_, SSH_OPTIONS_NODELAY, &noDelay);
    std::memset(&callbacks_, 0, sizeof callbacks_);
    ssh_callbacks_init(&callbacks_);
    callbacks_.auth_function = NoPassphrase;
    api_.ssh_set_callbacks(session_, &callbacks_);
    if (api_.ssh_connect(session_) != SSH_OK) return ERROR_BAD_NETPATH;
    if (ApiRet rc = CheckHostKey(fingerprint, addKey, shown)) return rc;
    if (ApiRet rc = LogIn()) return rc;
    sftp_ = api_.sftp_new(session_);
    if (!sftp_ || api_.sftp_init(sftp_) != SSH_OK) return ERROR_BAD_NET_NAME;
    posixRename_ = api_.sftp_extension_supported(sftp_, "posix-rename@openssh.com", "1");
    statVfs_ = api_.sftp_extension_supported(sftp_, "statvfs@openssh.com", "2");
    sftp_attributes a = api_.sftp_stat(sftp_, name_.path.c_str());
    if (!a) return ERROR_BAD_NET_NAME;
    const bool directory = a->type == SSH_FILEXFER_TYPE_DIRECTORY;
    api_.sftp_attributes_free(a);
    if (!directory) return ERROR_BAD_NET_NAME;
    connected_ = true;
    return NO_ERROR;
  }

  // "USER@HOST:PATH", as scp names a place (the port is not part of it).
  std::string RemoteName() const { return name_.user + "@" + name_.host + ":" + name_.path; }
  u64 Calls() const { return calls_.load(); }

  int OpenAt(int dir, const char* path, int flags, mode_t mode) override {
    std::lock_guard lock(mutex_);
    if (int e = Begin()) return Fail(e);
    std::string p;
    if (!Resolve(dir, path, p)) return -1;
    const int access = flags & O_ACCMODE;
    bool directory = flags & O_DIRECTORY;
    Facts known;
    bool haveKnown = false;
    if (directory && (flags & O_CREAT)) return Fail(EINVAL);
    if (!directory && access == O_RDONLY && !(flags & O_CREAT)) {
      // A directory opened for reading without O_DIRECTORY is opened as one: what the
      // listing or the server tells of it decides.
      if (const Facts* listed = Listed(dir, path); listed && !listed->link) {
        known = *listed;
      } else if (int e = StatPath(p, known, true)) {
        return Fail(e);
      }
      haveKnown = true;
      directory = S_ISDIR(known.mode);
    }
    auto h = std::make_unique<Handle>();
    h->path = p;
    h->access = access;
    if (directory) {
      if (!(flags & O_DIRECTORY) && access != O_RDONLY) return Fail(EISDIR);
      h->directory = true;
      if (int e = List(*h)) return Fail(e);
      return Add(std::move(h));
    }
    int sflags = access | (flags & (O_CREAT | O_EXCL | O_TRUNC));
    ++calls_;
    h->file = api_.sftp_open(sftp_, Server(p).c_str(), sflags, mode & 07777);
    if (!h->file) {
      int e = Error();
      if (e == EPERM && (flags & O_CREAT) && (flags & O_EXCL)) {
        Facts f;
        if (StatPath(p, f, false) == 0) e = EEXIST;
      }
      if (e == EPERM) {
        Facts f;
        if (StatPath(p, f, true) == 0 && S_ISDIR(f.mode)) e = EISDIR;
        else if (e == EPERM) e = EACCES;
      }
      return Fail(e);
    }
    if (access == O_RDONLY && haveKnown) {
      h->facts = known;
      h->haveFacts = true;
    }
    if (access != O_RDONLY) Invalidate(p);
    return Add(std::move(h));
  }

  int Close(int handle) override {
    std::lock_guard lock(mutex_);
    Handle* h = Get(handle);
    if (!h) return Fail(EBADF);
    int e = SettleWrites();
    if (!e) e = TakeWriteError(*h);
    if (h->file) {
      DrainReads(*h);
      // Also on a session that broke: the call fails at once and frees the handle.
      const bool live = connected_;
      ++calls_;
      if (api_.sftp_close(h->file) != SSH_OK && live) e = Error();
      h->file = nullptr;
      if (h->wrote) Invalidate(h->path);
    }
    handles_[std::size_t(handle)].reset();
    return e ? Fail(e) : 0;
  }

  ssize_t Read(int handle, void* buffer, size_t length) override {
    std::lock_guard lock(mutex_);
    Handle* h = File(handle);
    if (!h) return -1;
    if (int e = SettleWrites()) return Fail(e);
    if (int e = TakeWriteError(*h)) return Fail(e);
    if (int e = Usable(*h)) return Fail(e);
    char* out = static_cast<char*>(buffer);
    std::size_t done = 0;
    while (done < length) {
      const off_t blockEnd = h->blockAt + off_t(h->block.size());
      if (h->pos >= h->blockAt && h->pos < blockEnd) {
        const std::size_t from = std::size_t(h->pos - h->blockAt);
        const std::size_t n = std::min(length - done, h->block.size() - from);
        std::memcpy(out + done, h->block.data() + from, n);
        done += n;
        h->pos += off_t(n);
        continue;
      }
      int e = 0;
      const ssize_t n = NextBlock(*h, e);
      if (n < 0) {
        if (done) break;
        return Fail(e);
      }
      if (n == 0) break;
    }
    return ssize_t(done);
  }

  ssize_t Write(int handle, const void* buffer, size_t length) override {
    std::lock_guard lock(mutex_);
    Handle* h = File(handle);
    if (!h) return -1;
    if (int e = Usable(*h)) return Fail(e);
    if (h->access == O_RDONLY) return Fail(EBADF);
    if (int e = TakeWriteError(*h)) return Fail(e);
    DrainReads(*h);
    h->block.clear();
    h->endKnown = false;
    h->wrote = true;
    h->haveFacts = false;
    const char* in = static_cast<const char*>(buffer);
    std::size_t done = 0;
    // Several writes on their way where no other request is (the reads ahead of
    // other files are libssh's to answer); one at a time otherwise.
    const bool pipelined = !OtherReadsAhead(*h);
    if (!pipelined) {
      if (int e = SettleWrites()) return Fail(e);
      if (int e = TakeWriteError(*h)) return Fail(e);
      api_.sftp_seek64(h->file, u64(h->pos));
    }
    while (done < length) {
      const std::size_t n = std::min(length - done, SftpWriteBytes);
      ++calls_;
      if (pipelined) {
        if (int e = SendWrite(*h, handle, in + done, n, h->pos)) {
          if (done) break;
          return Fail(e);
        }
        done += n;
        h->pos += off_t(n);
        continue;
      }
      const ssize_t w = api_.sftp_write(h->file, in + done, n);
      if (w <= 0) {
        const int e = WriteError();
        if (done) break;
        return Fail(e);
      }
      done += std::size_t(w);
      h->pos += w;
    }
    return ssize_t(done);
  }

  off_t Seek(int handle, off_t offset, int whence) override {
    std::lock_guard lock(mutex_);
    Handle* h = Get(handle);
    if (!h) return Fail(EBADF);
    if (int e = SettleWrites()) return Fail(e);
    if (h->directory) {
      if (offset != 0 || whence != SEEK_SET) return Fail(EINVAL);
      h->listed = false;
      h->next = 0;
      return 0;
    }
    off_t base = 0;
    if (whence == SEEK_CUR) {
      base = h->pos;
    } else if (whence == SEEK_END) {
      Facts f;
      if (int e = HandleFacts(*h, f)) return Fail(e);
      base = off_t(f.size);
    } else if (whence != SEEK_SET) {
      return Fail(EINVAL);
    }
    if (base + offset < 0) return Fail(EINVAL);
    if (base + offset != h->pos) h->endKnown = false;
    h->pos = base + offset;
    return h->pos;
  }

  int Truncate(int handle, off_t length) override {
    std::lock_guard lock(mutex_);
    Handle* h = File(handle);
    if (!h) return -1;
    if (int e = Usable(*h)) return Fail(e);
    if (h->access == O_RDONLY) return Fail(EINVAL);
    if (int e = SettleWrites()) return Fail(e);
    if (int e = TakeWriteError(*h)) return Fail(e);
    DrainReads(*h);
    h->block.clear();
    h->endKnown = false;
    h->wrote = true;
    h->haveFacts = false;
    sftp_attributes_struct a{};
    a.flags = SSH_FILEXFER_ATTR_SIZE;
    a.size = u64(length);
    if (int e = SetStat(h->path, a)) return Fail(e);
    return 0;
  }

  int Statx(int dir, const char* path, int flags, unsigned mask, struct statx* out) override {
    std::lock_guard lock(mutex_);
    if (int e = Begin()) return Fail(e);
    Facts f;
    std::string p;
    if (int e = FactsAt(dir, path, flags, f, p)) return Fail(e);
    Fill(f, p, mask, out);
    return 0;
  }

  ssize_t GetDents(int handle, void* buffer, size_t length) override {
    std::lock_guard lock(mutex_);
    Handle* h = Get(handle);
    if (!h) return Fail(EBADF);
    if (!h->directory) return Fail(ENOTDIR);
    if (int e = SettleWrites()) return Fail(e);
    if (!h->listed) {
      if (int e = Begin()) return Fail(e);
      if (int e = List(*h)) return Fail(e);
    }
    char* out = static_cast<char*>(buffer);
    std::size_t used = 0;
    while (h->next < h->entries.size()) {
      const auto& [name, facts] = h->entries[h->next];
      const std::size_t reclen = (19 + name.size() + 1 + 7) & ~std::size_t(7);
      if (used + reclen > length) {
        if (used == 0) return Fail(EINVAL);
        break;
      }
      char* r = out + used;
      std::memset(r, 0, reclen);
      const u64 ino = PathNumber(Join(h->path, name));
      const i64 off = i64(h->next + 1);
      const u16 len16 = u16(reclen);
      const u8 type = S_ISDIR(facts.mode) ? DT_DIR : S_ISLNK(facts.mode) ? DT_LNK : DT_REG;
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
    std::lock_guard lock(mutex_);
    std::string p;
    if (!Resolve(dir, path, p)) return -1;
    if (p.empty()) return Fail(EBUSY);
    const bool directory = flags & AT_REMOVEDIR;
    int e = Begin();
    if (!e) e = Remove(p, directory);
    if (e == ENOTCONN) pendingRemovals_.push_back({p, directory});
    return e ? Fail(e) : 0;
  }

  int MkdirAt(int dir, const char* path, mode_t mode) override {
    std::lock_guard lock(mutex_);
    if (int e = Begin()) return Fail(e);
    std::string p;
    if (!Resolve(dir, path, p)) return -1;
    if (p.empty()) return Fail(EEXIST);
    ++calls_;
    if (api_.sftp_mkdir(sftp_, Server(p).c_str(), mode & 07777) != 0) {
      int e = Error();
      Facts f;
      if (e == EPERM && StatPath(p, f, false) == 0) e = EEXIST;
      return Fail(e == EPERM ? EACCES : e);
    }
    Invalidate(p);
    return 0;
  }

  int RenameAt(int oldDir, const char* oldPath, int newDir, const char* newPath,
               unsigned flags) override {
    std::lock_guard lock(mutex_);
    if (int e = Begin()) return Fail(e);
    std::string from, to;
    if (!Resolve(oldDir, oldPath, from) || !Resolve(newDir, newPath, to)) return -1;
    if (from.empty() || to.empty()) return Fail(EBUSY);
    if (from == to) return 0;
    const bool replace = !(flags & RENAME_NOREPLACE);
    Facts target;
    const int there = StatPath(to, target, false);
    if (there != 0 && there != ENOENT) return Fail(there);
    if (there == 0 && !replace) return Fail(EEXIST);
    int e = 0;
    if (there == 0 && !posixRename_) {
      e = ReplaceByParts(from, to, S_ISDIR(target.mode));
    } else if (there == 0) {
      // posix-rename@openssh.com: the file of the new name is replaced in one step.
      e = PosixRename(from, to);
    } else {
      ++calls_;
      if (api_.sftp_rename(sftp_, Server(from).c_str(), Server(to).c_str()) != 0) e = Error();
    }
    if (e) return Fail(e == EPERM ? EACCES : e);
    Invalidate(from);
    Invalidate(to);
    return 0;
  }

  int ChmodAt(int dir, const char* path, mode_t mode, int flags) override {
    std::lock_guard lock(mutex_);
    if (int e = Begin()) return Fail(e);
    std::string p;
    if (int e = PathOf(dir, path, flags, p)) return Fail(e);
    sftp_attributes_struct a{};
    a.flags = SSH_FILEXFER_ATTR_PERMISSIONS;
    a.permissions = u32(mode & 07777);
    if (int e = SetStat(p, a)) return Fail(e);
    return 0;
  }

  int UtimensAt(int dir, const char* path, const struct timespec times[2], int flags) override {
    std::lock_guard lock(mutex_);
    if (int e = Begin()) return Fail(e);
    std::string p;
    if (int e = PathOf(dir, path, flags, p)) return Fail(e);
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    struct timespec t[2] = {now, now};
    bool omitted = false;
    for (int i = 0; i < 2 && times; ++i) {
      if (times[i].tv_nsec == UTIME_OMIT) omitted = true;
      else if (times[i].tv_nsec != UTIME_NOW) t[i] = times[i];
    }
    if (omitted) {
      Facts f;
      std::string ignored;
      if (int e = FactsAt(dir, path, flags, f, ignored)) return Fail(e);
      if (times[0].tv_nsec == UTIME_OMIT) t[0] = f.atime;
      if (times[1].tv_nsec == UTIME_OMIT) t[1] = f.mtime;
    }
    sftp_attributes_struct a{};
    a.flags = SSH_FILEXFER_ATTR_ACMODTIME;
    a.atime = u32(t[0].tv_sec);
    a.mtime = u32(t[1].tv_sec);
    a.atime64 = u64(t[0].tv_sec);
    a.mtime64 = u64(t[1].tv_sec);
    if (int e = SetStat(p, a)) return Fail(e);
    return 0;
  }

  // An SFTP server keeps no extended attributes.
  ssize_t GetXattr(int, const char*, const char*, void*, size_t, int) override {
    return Fail(ENOTSUP);
  }
  ssize_t ListXattr(int, const char*, char*, size_t, int) override { return Fail(ENOTSUP); }
  int SetXattr(int, const char*, const char*, const void*, size_t, int, int) override {
    return Fail(ENOTSUP);
  }
  int RemoveXattr(int, const char*, const char*, int) override { return Fail(ENOTSUP); }

  int StatVfs(struct statvfs* out) override {
    std::lock_guard lock(mutex_);
    if (int e = Begin()) return Fail(e);
    std::memset(out, 0, sizeof *out);
    out->f_bsize = out->f_frsize = 4096;
    out->f_namemax = 255;
    if (!statVfs_) return 0;  // nothing known of the server's room
    ++calls_;
    sftp_statvfs_t s = api_.sftp_statvfs(sftp_, name_.path.c_str());
    if (!s) return Fail(Error());
    out->f_bsize = s->f_bsize;
    out->f_frsize = s->f_frsize ? s->f_frsize : s->f_bsize;
    out->f_blocks = s->f_blocks;
    out->f_bfree = s->f_bfree;
    out->f_bavail = s->f_bavail;
    out->f_files = s->f_files;
    out->f_ffree = s->f_ffree;
    out->f_favail = s->f_favail;
    out->f_namemax = s->f_namemax;
    api_.sftp_statvfs_free(s);
    return 0;
  }

  // Connects to check the host key (and, with add, to put it in known_hosts); see
  // SftpHostKey.
  ApiRet HostKey(std::string& fingerprint, bool add, std::string_view shown) {
    std::lock_guard lock(mutex_);
    return Connect(fingerprint, add, shown);
  }

 private:
  ApiRet CheckHostKey(std::string& fingerprint, bool add, std::string_view shown) {
    ssh_key key = nullptr;
    if (api_.ssh_get_server_publickey(session_, &key) != SSH_OK) return ERROR_BAD_NETPATH;
    unsigned char* hash = nullptr;
    size_t hashLength = 0;
    const int got = api_.ssh_get_publickey_hash(key, SSH_PUBLICKEY_HASH_SHA256, &hash, &hashLength);
    api_.ssh_key_free(key);
    if (got != 0) return ERROR_BAD_NETPATH;
    char* text = api_.ssh_get_fingerprint_hash(SSH_PUBLICKEY_HASH_SHA256, hash, hashLength);
    api_.ssh_clean_pubkey_hash(&hash);
    fingerprint = text ? text : "";
    if (text) api_.ssh_string_free_char(text);
    switch (api_.ssh_session_is_known_server(session_)) {
      case SSH_KNOWN_HOSTS_OK:
        return NO_ERROR;
      case SSH_KNOWN_HOSTS_CHANGED:
      case SSH_KNOWN_HOSTS_OTHER:
        return ERROR_HOST_KEY_CHANGED;
      case SSH_KNOWN_HOSTS_NOT_FOUND:
      case SSH_KNOWN_HOSTS_UNKNOWN:
        if (!add) return ERROR_HOST_KEY_UNKNOWN;
        // The key the user was shown, and no other.
        if (fingerprint.empty() || fingerprint != shown) return ERROR_HOST_KEY_CHANGED;
        mkdir(SshDir().c_str(), 0700);
        if (api_.ssh_session_update_known_hosts(session_) != SSH_OK) return ERROR_ACCESS_DENIED;
        return NO_ERROR;
      default:
        return ERROR_HOST_KEY_UNKNOWN;
    }
  }

  ApiRet LogIn() {
    int rc = api_.ssh_userauth_none(session_, nullptr);
    if (rc == SSH_AUTH_SUCCESS) return NO_ERROR;
    if (rc == SSH_AUTH_ERROR) return ERROR_BAD_NETPATH;
    // The agent, then the keys of ~/.ssh (a passphrase only where one was given).
    const char* passphrase = password_.Empty() ? nullptr : password_.CStr();
    rc = api_.ssh_userauth_publickey_auto(session_, nullptr, passphrase);
    if (rc == SSH_AUTH_SUCCESS) return NO_ERROR;
    if (rc == SSH_AUTH_ERROR) return ERROR_BAD_NETPATH;
    if (password_.Empty()) return ERROR_NETWORK_ACCESS_DENIED;
    rc = api_.ssh_userauth_password(session_, nullptr, password_.CStr());
    if (rc == SSH_AUTH_SUCCESS) return NO_ERROR;
    if (rc == SSH_AUTH_ERROR && !api_.ssh_is_connected(session_)) return ERROR_BAD_NETPATH;
    // A server that asks for the password in a dialogue of its own: each hidden
    // question gets it.
    for (int round = 0; round < 4; ++round) {
      rc = api_.ssh_userauth_kbdint(session_, nullptr, nullptr);
      if (rc != SSH_AUTH_INFO) break;
      const int n = api_.ssh_userauth_kbdint_getnprompts(session_);
      for (int i = 0; i < n; ++i) {
        char echo = 0;
        api_.ssh_userauth_kbdint_getprompt(session_, unsigned(i), &echo);
        api_.ssh_userauth_kbdint_setanswer(session_, unsigned(i), echo ? "" : password_.CStr());
      }
    }
    return rc == SSH_AUTH_SUCCESS ? NO_ERROR : ERROR_NETWORK_ACCESS_DENIED;
  }

  void Disconnect() {
    FailWrites(ENOTCONN);
    for (auto& h : handles_)
      if (h && h->file) {
        // The handles of a session that went fail from now on.
        h->ahead.clear();
        api_.sftp_close(h->file);
        h->file = nullptr;
      }
    if (sftp_) api_.sftp_free(sftp_);
    sftp_ = nullptr;
    if (session_) {
      if (api_.ssh_is_connected(session_)) api_.ssh_disconnect(session_);
      api_.ssh_free(session_);
    }
    session_ = nullptr;
    connected_ = false;
  }

  // Before a call: a session that broke is made anew, then the removals it left undone.
  int Begin() {
    if (int e = SettleWrites(); e && e != ENOTCONN) return e;
    if (!connected_ || !api_.ssh_is_connected(session_)) {
      std::string fingerprint;
      if (Connect(fingerprint) != NO_ERROR) {
        Disconnect();
        return ENOTCONN;
      }
    }
    if (!pendingRemovals_.empty()) {
      std::vector<std::pair<std::string, bool>> still;
      for (auto& [p, directory] : pendingRemovals_)
        if (Remove(p, directory) == ENOTCONN) still.push_back({p, directory});
      pendingRemovals_ = std::move(still);
    }
    return 0;
  }

  // A file handle still served by the session.
  int Usable(const Handle& h) const {
    if (!h.file) return connected_ ? EBADF : ENOTCONN;
    if (!connected_ || !api_.ssh_is_connected(session_)) return ENOTCONN;
    return 0;
  }

  // The errno of the last failed call.
  int Error() {
    if (!session_ || !api_.ssh_is_connected(session_)) {
      connected_ = false;
      return ENOTCONN;
    }
    switch (sftp_ ? api_.sftp_get_error(sftp_) : SSH_FX_CONNECTION_LOST) {
      case SSH_FX_NO_SUCH_FILE:
      case SSH_FX_NO_SUCH_PATH:
        return ENOENT;
      case SSH_FX_PERMISSION_DENIED:
        return EACCES;
      case SSH_FX_FILE_ALREADY_EXISTS:
        return EEXIST;
      case SSH_FX_WRITE_PROTECT:
        return EROFS;
      case SSH_FX_OP_UNSUPPORTED:
        return ENOTSUP;
      case SSH_FX_INVALID_HANDLE:
        return EBADF;
      case SSH_FX_NO_CONNECTION:
      case SSH_FX_CONNECTION_LOST:
        connected_ = false;
        return ENOTCONN;
      case SSH_FX_OK:
      case SSH_FX_FAILURE:
      default:
        // The server's own failure without a reason: callers look closer.
        return EPERM;
    }
  }

  // A write the server refused without a reason: its disk is full (or a quota).
  int WriteError() {
    const int e = Error();
    return e == EPERM ? ENOSPC : e;
  }

  std::string Server(const std::string& p) const {
    if (p.empty()) return name_.path;
    return name_.path == "/" ? "/" + p : name_.path + "/" + p;
  }

  static std::string Join(const std::string& dir, const std::string& name) {
    return dir.empty() ? name : dir + "/" + name;
  }

  int Add(std::unique_ptr<Handle> h) { return handles_.Add(std::move(h)); }
  Handle* Get(int handle) { return handles_.Get(handle); }
  Handle* File(int handle) { return handles_.File(handle); }

  bool Resolve(int dir, const char* path, std::string& out) {
    std::string_view rel = path ? path : "";
    if (!rel.empty() && rel[0] == '/') {
      errno = EINVAL;
      return false;
    }
    if (dir == AtRoot) {
      out = rel;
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
    out = rel.empty() ? h->path : Join(h->path, std::string(rel));
    return true;
  }

  int PathOf(int dir, const char* path, int flags, std::string& out) {
    if ((flags & AT_EMPTY_PATH) && (!path || !*path)) {
      if (dir == AtRoot) {
        out.clear();
        return 0;
      }
      Handle* h = Get(dir);
      if (!h) return EBADF;
      out = h->path;
      return 0;
    }
    return Resolve(dir, path, out) ? 0 : errno;
  }

  int FactsAt(int dir, const char* path, int flags, Facts& f, std::string& p) {
    const std::string_view rel = path ? path : "";
    if (int e = PathOf(dir, path, flags, p)) return e;
    Handle* h = dir == AtRoot ? nullptr : Get(dir);
    if (h && rel.empty() && (flags & AT_EMPTY_PATH) && !h->directory) return HandleFacts(*h, f);
    const bool follow = !(flags & AT_SYMLINK_NOFOLLOW);
    if (const Facts* listed = Listed(dir, path); listed && !(listed->link && follow)) {
      f = *listed;
      return 0;
    }
    return StatPath(p, f, follow);
  }

  const Facts* Listed(int dir, const char* path) {
    const std::string_view rel = path ? path : "";
    Handle* h = dir == AtRoot ? nullptr : Get(dir);
    if (!h || !h->directory || !h->listed || rel.empty() || rel.find('/') != std::string_view::npos)
      return nullptr;
    auto it = h->byName.find(std::string(rel));
    return it == h->byName.end() ? nullptr : &h->entries[it->second].second;
  }

  int HandleFacts(Handle& h, Facts& f) {
    if (h.haveFacts && !h.wrote) {
      f = h.facts;
      return 0;
    }
    if (int e = Usable(h)) return e;
    ++calls_;
    sftp_attributes a = api_.sftp_fstat(h.file);
    if (!a) return StatPath(h.path, f, true);
    f = FactsOf(*a);
    api_.sftp_attributes_free(a);
    return 0;
  }

  int StatPath(const std::string& p, Facts& f, bool follow) {
    ++calls_;
    const std::string s = Server(p);
    sftp_attributes a = follow ? api_.sftp_stat(sftp_, s.c_str()) : api_.sftp_lstat(sftp_, s.c_str());
    if (!a) {
      const int e = Error();
      return e == EPERM ? ENOENT : e;
    }
    f = FactsOf(*a);
    api_.sftp_attributes_free(a);
    return 0;
  }

  int SetStat(const std::string& p, sftp_attributes_struct& a) {
    ++calls_;
    if (api_.sftp_setstat(sftp_, Server(p).c_str(), &a) != 0) {
      const int e = Error();
      return e == EPERM ? EACCES : e;
    }
    Invalidate(p);
    return 0;
  }

  void Fill(const Facts& f, const std::string& p, unsigned mask, struct statx* out) const {
    std::memset(out, 0, sizeof *out);
    out->stx_mask = STATX_BASIC_STATS;
    out->stx_mode = u16(f.mode);
    out->stx_nlink = 1;
    out->stx_uid = f.uid;
    out->stx_gid = f.gid;
    out->stx_ino = PathNumber(p);
    out->stx_size = f.size;
    out->stx_blocks = (f.size + 511) / 512;
    out->stx_blksize = 4096;
    out->stx_atime = {f.atime.tv_sec, u32(f.atime.tv_nsec), 0};
    out->stx_mtime = {f.mtime.tv_sec, u32(f.mtime.tv_nsec), 0};
    out->stx_ctime = out->stx_mtime;
    out->stx_dev_major = DeviceMajor;
    out->stx_dev_minor = minor_;
    if (mask & STATX_MNT_ID) {
      out->stx_mask |= STATX_MNT_ID;
      out->stx_mnt_id = mountId_;
    }
  }

  // Reads the directory of h with one listing.
  int List(Handle& h) {
    h.entries.clear();
    h.byName.clear();
    h.next = 0;
    ++calls_;
    sftp_dir d = api_.sftp_opendir(sftp_, Server(h.path).c_str());
    if (!d) {
      int e = Error();
      // OpenSSH's server tells a file that is no directory as a missing one.
      if (e == EPERM || e == ENOENT) {
        Facts f;
        if (StatPath(h.path, f, true) == 0) e = S_ISDIR(f.mode) ? EACCES : ENOTDIR;
        else if (e == EPERM) e = EACCES;
      }
      return e;
    }
    while (sftp_attributes a = api_.sftp_readdir(sftp_, d)) {
      const std::string name = a->name ? a->name : "";
      if (!name.empty() && name != "." && name != "..") {
        h.byName.emplace(name, h.entries.size());
        h.entries.emplace_back(name, FactsOf(*a));
      }
      api_.sftp_attributes_free(a);
    }
    const bool complete = api_.sftp_dir_eof(d);
    api_.sftp_closedir(d);
    if (!complete) return Error();
    h.listed = true;
    return 0;
  }

  // The next block of a file read in order, from the requests on their way; 0 at the
  // end of the file, -1 with e. The requests reach no further than the size the
  // listing told (and one past it where that is not known), and their number grows
  // from a few to SftpReadsInFlight while the file is read in order.
  ssize_t NextBlock(Handle& h, int& e) {
    if (h.ahead.empty() || h.ahead.front().at != h.pos) {
      // Not where the reads in order were: they are taken and dropped, and reads
      // start anew from here.
      DrainReads(h);
      h.nextAsk = h.pos;
      h.window = 4;
    }
    if (h.endKnown && h.pos >= h.endAt) return 0;
    const off_t limit = h.haveFacts && !h.wrote ? off_t(h.facts.size) : -1;
    while (h.ahead.size() < h.window) {
      if (!h.ahead.empty() && limit >= 0 && h.nextAsk >= limit) break;
      api_.sftp_seek64(h.file, u64(h.nextAsk));
      ++calls_;
      const int id = api_.sftp_async_read_begin(h.file, u32(SftpBlockBytes));
      if (id < 0) {
        if (h.ahead.empty()) {
          e = Error();
          return -1;
        }
        break;
      }
      h.ahead.push_back({h.nextAsk, u32(SftpBlockBytes), id});
      h.nextAsk += off_t(SftpBlockBytes);
    }
    const ReadRequest r = h.ahead.front();
    h.ahead.pop_front();
    h.block.resize(r.length);
    const int n = api_.sftp_async_read(h.file, h.block.data(), r.length, u32(r.id));
    if (n < 0) {
      h.block.clear();
      e = Error();
      DrainReads(h);
      return -1;
    }
    h.block.resize(std::size_t(n));
    h.blockAt = r.at;
    h.window = std::min(h.window * 2, SftpReadsInFlight);
    if (u32(n) < r.length) {
      // A short block: the end of the file (where the listing put it, or where the
      // server says so), or a server that sends less at once; the requests behind it
      // start at the wrong place and are dropped.
      DrainReads(h);
      h.nextAsk = r.at + n;
      if (n == 0 || (limit >= 0 && r.at + n >= limit)) {
        h.endKnown = true;
        h.endAt = r.at + n;
      }
    }
    return n;
  }

  // Takes the answers of the requests still on their way (libssh keeps them until
  // they are taken).
  void DrainReads(Handle& h) {
    std::vector<char> sink;
    while (!h.ahead.empty()) {
      const ReadRequest r = h.ahead.front();
      h.ahead.pop_front();
      if (!h.file || !connected_) continue;
      sink.resize(r.length);
      if (api_.sftp_async_read(h.file, sink.data(), r.length, u32(r.id)) < 0 &&
          !api_.ssh_is_connected(session_))
        connected_ = false;
    }
  }

  int Remove(const std::string& p, bool directory) {
    ++calls_;
    const std::string s = Server(p);
    const int rc = directory ? api_.sftp_rmdir(sftp_, s.c_str()) : api_.sftp_unlink(sftp_, s.c_str());
    if (rc != 0) {
      int e = Error();
      if (e == EPERM || (e == ENOENT && directory)) {
        Facts f;
        if (const int gone = StatPath(p, f, false)) e = gone == ENOTCONN ? gone : ENOENT;
        else if (directory && !S_ISDIR(f.mode)) e = ENOTDIR;
        else if (!directory && S_ISDIR(f.mode)) e = EISDIR;
        else e = directory ? ENOTEMPTY : EACCES;
      }
      return e;
    }
    Invalidate(p);
    return 0;
  }

  // The request posix-rename@openssh.com, which libssh 0.10 has no call for, on the
  // session's SFTP channel: with no other request on its way (the reads ahead are
  // taken first), the answer that comes next is its own.
  int PosixRename(const std::string& from, const std::string& to) {
    for (auto& h : handles_)
      if (h && h->file) DrainReads(*h);
    if (int e = SettleWrites()) return e;
    if (!connected_) return ENOTCONN;
    auto putText = [](std::string& b, std::string_view t) {
      Put32(b, u32(t.size()));
      b += t;
    };
    u32 id = ++sftp_->id_counter;
    std::string body;
    body += char(200);  // SSH_FXP_EXTENDED
    Put32(body, id);
    putText(body, "posix-rename@openssh.com");
    putText(body, Server(from));
    putText(body, Server(to));
    std::string packet;
    Put32(packet, u32(body.size()));
    packet += body;
    ++calls_;
    if (api_.ssh_channel_write(sftp_->channel, packet.data(), u32(packet.size())) !=
        int(packet.size())) {
      connected_ = false;
      return ENOTCONN;
    }
    u32 code = 0;
    if (!ReadStatus(id, code)) return ENOTCONN;
    return StatusErrno(code);
  }

  static int StatusErrno(u32 code) {
    switch (code) {
      case SSH_FX_OK: return 0;
      case SSH_FX_NO_SUCH_FILE:
      case SSH_FX_NO_SUCH_PATH: return ENOENT;
      case SSH_FX_PERMISSION_DENIED: return EACCES;
      case SSH_FX_OP_UNSUPPORTED: return ENOTSUP;
      default: return EPERM;
    }
  }

  static void Put32(std::string& b, u32 v) {
    for (int shift = 24; shift >= 0; shift -= 8) b += char((v >> shift) & 0xFF);
  }
  static u32 Get32(const char* p) {
    return u32(u8(p[0])) << 24 | u32(u8(p[1])) << 16 | u32(u8(p[2])) << 8 | u32(u8(p[3]));
  }

  bool ReadExactly(char* out, std::size_t n) {
    std::size_t got = 0;
    while (got < n) {
      const int r = api_.ssh_channel_read_timeout(sftp_->channel, out + got, u32(n - got), 0,
                                                   int(TimeoutSeconds * 1000));
      if (r <= 0) return false;
      got += std::size_t(r);
    }
    return true;
  }

  // Reads the next answer on the channel, a status for id (for any id with anyId,
  // given back in id); false, the session taken as broken, for anything else.
  bool ReadStatus(u32& id, u32& code, bool anyId = false) {
    char head[4];
    bool ok = ReadExactly(head, 4);
    const u32 length = ok ? Get32(head) : 0;
    ok = ok && length >= 9 && length <= 65536;
    std::string reply(ok ? length : 0, '\0');
    ok = ok && ReadExactly(reply.data(), length) && u8(reply[0]) == 101;  // SSH_FXP_STATUS
    if (ok && anyId) id = Get32(reply.data() + 1);
    ok = ok && Get32(reply.data() + 1) == id;
    if (!ok) {
      connected_ = false;
      return false;
    }
    code = Get32(reply.data() + 5);
    return true;
  }

  // ---- Writes on their way: SSH_FXP_WRITE requests sent on the channel by the driver
  // (libssh 0.10 writes one request at a time), their answers taken before any other
  // request goes out.

  bool OtherReadsAhead(const Handle& self) const {
    for (const auto& h : handles_)
      if (h && h.get() != &self && !h->ahead.empty()) return true;
    return false;
  }

  int SendWrite(Handle& h, int handle, const char* data, std::size_t length, off_t at) {
    if (!connected_) return ENOTCONN;
    while (writes_.size() >= MaxWritesInFlight)
      if (!TakeOneWrite()) return ENOTCONN;
    const u32 id = ++sftp_->id_counter;
    const std::string_view fileHandle(static_cast<const char*>(api_.ssh_string_data(h.file->handle)),
                                      api_.ssh_string_len(h.file->handle));
    std::string head;
    Put32(head, u32(1 + 4 + 4 + fileHandle.size() + 8 + 4 + length));
    head += char(6);  // SSH_FXP_WRITE
    Put32(head, id);
    Put32(head, u32(fileHandle.size()));
    head += fileHandle;
    Put32(head, u32(u64(at) >> 32));
    Put32(head, u32(u64(at) & 0xFFFFFFFFu));
    Put32(head, u32(length));
    // One channel write for the request (a copy of the block: libssh sends what it is
    // given in packets of its own anyway).
    std::string packet;
    packet.reserve(head.size() + length);
    packet += head;
    packet.append(data, length);
    if (api_.ssh_channel_write(sftp_->channel, packet.data(), u32(packet.size())) !=
        int(packet.size())) {
      connected_ = false;
      FailWrites(ENOTCONN);
      return ENOTCONN;
    }
    writes_.push_back({id, handle});
    return 0;
  }

  // The answer of one write on its way; false when the session broke.
  bool TakeOneWrite() {
    u32 id = 0, code = 0;
    if (!ReadStatus(id, code, true)) {
      FailWrites(ENOTCONN);
      return false;
    }
    auto it = std::find_if(writes_.begin(), writes_.end(),
                           [&](const PendingWrite& w) { return w.id == id; });
    if (it == writes_.end()) {
      connected_ = false;
      FailWrites(ENOTCONN);
      return false;
    }
    if (code != SSH_FX_OK)
      if (Handle* h = Get(it->handle); h && !h->writeError) {
        const int e = StatusErrno(code);
        h->writeError = e == EPERM ? ENOSPC : e;
      }
    writes_.erase(it);
    return true;
  }

  // Every answer of the writes on their way; 0, or ENOTCONN when the session broke.
  int SettleWrites() {
    while (!writes_.empty())
      if (!TakeOneWrite()) return ENOTCONN;
    return 0;
  }

  void FailWrites(int e) {
    for (const PendingWrite& w : writes_)
      if (Handle* h = Get(w.handle); h && !h->writeError) h->writeError = e;
    writes_.clear();
  }

  static int TakeWriteError(Handle& h) {
    const int e = h.writeError;
    h.writeError = 0;
    return e;
  }

  // A server without an atomic rename that replaces: the old file goes aside under a
  // hidden name, the new one takes its name, then the old one goes; a failure puts the
  // old one back.
  int ReplaceByParts(const std::string& from, const std::string& to, bool directory) {
    const std::string aside = std::string(Parent(to)) + (Parent(to).empty() ? "" : "/") +
                              ".qor-old-" + std::string(BaseName(to));
    ++calls_;
    if (api_.sftp_rename(sftp_, Server(to).c_str(), Server(aside).c_str()) != 0) return Error();
    ++calls_;
    if (api_.sftp_rename(sftp_, Server(from).c_str(), Server(to).c_str()) != 0) {
      const int e = Error();
      api_.sftp_rename(sftp_, Server(aside).c_str(), Server(to).c_str());
      return e;
    }
    Remove(aside, directory);
    return 0;
  }

  void Invalidate(const std::string& p) {
    const std::string_view parent = Parent(p);
    const std::string name(BaseName(p));
    for (auto& h : handles_) {
      if (!h || !h->directory) continue;
      if (h->path == parent) h->byName.erase(name);
    }
  }

  std::mutex mutex_;
  const SshApi& api_;
  ServerName name_;
  Secret password_;
  ssh_callbacks_struct callbacks_ {};
  ssh_session session_ = nullptr;
  sftp_session sftp_ = nullptr;
  bool connected_ = false;
  bool posixRename_ = false;
  bool statVfs_ = false;
  u32 minor_ = 0;
  u64 mountId_ = 0;
  std::atomic<u64> calls_{0};
  vfs::HandleTable<Handle> handles_;
  std::vector<std::pair<std::string, bool>> pendingRemovals_;
  struct PendingWrite {
    u32 id;
    int handle;
  };
  std::vector<PendingWrite> writes_;
};

}  // namespace

ApiRet OpenSftpServer(std::string_view name, const Secret* password,
                      std::unique_ptr<vfs::FsBackend>& backend, std::string& remoteName) {
  ServerName n;
  if (!ParseName(name, n)) return ERROR_INVALID_PARAMETER;
  const SshApi* api = Api();
  if (!api) return ERROR_FSD_NOT_AVAILABLE;
  auto drive = std::make_unique<SftpDrive>(*api, n, Secret(password ? password->View() : std::string_view()));
  std::string fingerprint;
  if (ApiRet rc = drive->Connect(fingerprint)) return rc;
  remoteName = drive->RemoteName();
  backend = std::move(drive);
  return NO_ERROR;
}

ApiRet SftpHostKey(std::string_view name, bool add, std::string& fingerprint) {
  ServerName n;
  if (!ParseName(name, n)) return ERROR_INVALID_PARAMETER;
  const SshApi* api = Api();
  if (!api) return ERROR_FSD_NOT_AVAILABLE;
  SftpDrive drive(*api, n, Secret());
  const std::string shown = fingerprint;
  const ApiRet rc = drive.HostKey(fingerprint, add, shown);
  // Known (or just added): whether the user gets in is the attach's question.
  if (rc == ERROR_NETWORK_ACCESS_DENIED || rc == ERROR_BAD_NET_NAME) return NO_ERROR;
  return rc;
}

u64 SftpServerCalls(const vfs::FsBackend& backend) {
  const auto* drive = dynamic_cast<const SftpDrive*>(&backend);
  return drive ? drive->Calls() : 0;
}
