// The files of one directory, opened by name one after another to be read.
#include <fcntl.h>
#include <dirent.h>
#include <sys/stat.h>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>
#include "platform/files/files.h"
#include "platform/files/dirfiles.h"
#include "platform/files/errors.h"
#include "platform/files/files_internal.h"
#include "platform/files/vfs.h"

using fsimpl::LastPart;
using fsimpl::Resolved;
using fsimpl::FileLock;
using fsimpl::LinuxNameOf;
using fsimpl::OpenFile;
using fsimpl::Register;
using fsimpl::SharingRefuses;

// ---- Files of one directory -----------------------------------------------------------------

namespace {

// Bytes of directory size per file to be opened from which one listing of the
// directory costs less than a status query of each name: listing costs about a sixth of
// a query per entry, and a directory takes some 20 to 32 bytes per entry.
constexpr u64 ListingBytesPerFile = 160;
constexpr std::size_t DirListingBytes = 64 * 1024;

}  // namespace

// The kinds of a directory's entries by Linux name, as one listing of it gave them, in
// one table open-addressed by the names' hashes (no allocation per name).
struct DirectoryFiles::Listing {
  struct Slot {
    u32 hash = 0;
    u32 at = 0;  // 1 + the place of the entry in names; 0: a free slot
  };
  bool done = false;
  bool rewind = false;     // listed before: the next listing starts from the top again
  std::vector<char> names;  // per entry: its kind byte, its name, a NUL
  std::vector<Slot> slots;  // a power of two, at most half of them used
  std::unique_ptr<char[]> batch;

  static u32 Hash(std::string_view name) { return u32(std::hash<std::string_view>{}(name)); }

  void Read(int fd) {
    done = true;
    names.clear();
    slots.clear();
    if (rewind && vfs::lseek(fd, 0, SEEK_SET) < 0) return;
    rewind = true;
    if (!batch) batch = std::make_unique<char[]>(DirListingBytes);
    std::size_t count = 0;
    for (;;) {
      ssize_t n;
      do {
        n = vfs::getdents64(fd, batch.get(), DirListingBytes);
      } while (n < 0 && errno == EINTR);
      // A listing that breaks off still tells the kinds of the names it gave; the
      // others are asked one by one.
      if (n <= 0) break;
      for (ssize_t at = 0; at < n;) {
        const auto* e = reinterpret_cast<const struct dirent64*>(batch.get() + at);
        at += e->d_reclen;
        names.push_back(char(e->d_type));
        names.insert(names.end(), e->d_name, e->d_name + std::strlen(e->d_name) + 1);
        ++count;
      }
    }
    if (names.size() >= 0xFFFFFFFFu) {
      names.clear();
      return;
    }
    std::size_t size = 16;
    while (size < 2 * count) size <<= 1;
    slots.assign(size, Slot());
    for (std::size_t at = 0; at < names.size();) {
      const std::string_view name(&names[at + 1]);
      const u32 hash = Hash(name);
      std::size_t i = hash & (size - 1);
      while (slots[i].at) i = (i + 1) & (size - 1);
      slots[i] = Slot{hash, u32(at + 1)};
      at += name.size() + 2;
    }
  }

  // The kind the listing gave a name; DT_UNKNOWN for a name it did not give.
  u8 KindOf(std::string_view name) const {
    if (slots.empty()) return DT_UNKNOWN;
    const std::size_t mask = slots.size() - 1;
    const u32 hash = Hash(name);
    for (std::size_t i = hash & mask; slots[i].at; i = (i + 1) & mask) {
      const char* entry = &names[slots[i].at - 1];
      if (slots[i].hash == hash && std::string_view(entry + 1) == name) return u8(entry[0]);
    }
    return DT_UNKNOWN;
  }
};

DirectoryFiles::DirectoryFiles() = default;

DirectoryFiles::~DirectoryFiles() { Close(); }

void DirectoryFiles::Close() {
  if (fd_ >= 0) vfs::close(fd_);
  fd_ = -1;
  useListing_ = false;
  listing_.reset();
}

ApiRet DirectoryFiles::Open(std::string_view path, u32 expected) {
  Close();
  Resolved r;
  if (ApiRet rc = fsimpl::Resolve(path, LastPart::Directory, r)) return rc;
  int fd = fsimpl::OpenLong(r.linux, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return ErrnoToApiRet(errno, true);
  fd_ = fd;
  struct stat st;
  if (expected > 1 && vfs::fstat(fd, &st) == 0 &&
      u64(expected) * ListingBytesPerFile >= u64(st.st_size)) {
    useListing_ = true;
    listing_ = std::make_unique<Listing>();
  }
  return NO_ERROR;
}

void DirectoryFiles::Forget() {
  if (listing_) listing_->done = false;
}

ApiRet DirectoryFiles::OpenRead(std::string_view name, HFILE& file, u64& size) {
  file = 0;
  size = 0;
  if (fd_ < 0) return ERROR_INVALID_HANDLE;
  std::string linuxName;
  if (ApiRet rc = LinuxNameOf(name, linuxName)) return rc;
  u8 kind = DT_UNKNOWN;
  if (useListing_) {
    if (!listing_->done) listing_->Read(fd_);
    kind = listing_->KindOf(linuxName);
  }
  struct stat st;
  if (kind == DT_DIR) return ERROR_ACCESS_DENIED;
  if (kind == DT_FIFO || kind == DT_CHR || kind == DT_BLK || kind == DT_SOCK) return ERROR_OPEN_FAILED;
  if (kind != DT_REG) {
    // Not listed as a file (a link, a name made since, a listing without kinds): the
    // name is asked, a link for what it leads to.
    if (vfs::fstatat(fd_, linuxName.c_str(), &st, 0) != 0)
      return ErrnoToApiRet(errno, errno == ENOTDIR);
    if (S_ISDIR(st.st_mode)) return ERROR_ACCESS_DENIED;
    if (!S_ISREG(st.st_mode)) return ERROR_OPEN_FAILED;
  }
  // Not blocking, so that a FIFO put in the name's place since does not hang the open;
  // the descriptor tells what was opened. O_NONBLOCK means nothing for a regular
  // file's data, so it stays.
  int fd = vfs::openat(fd_, linuxName.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return ErrnoToApiRet(errno, errno == ENOTDIR);
  const ApiRet rc = vfs::fstat(fd, &st) != 0 ? ErrnoToApiRet(errno)
                  : S_ISDIR(st.st_mode)       ? ERROR_ACCESS_DENIED
                  : !S_ISREG(st.st_mode)      ? ERROR_OPEN_FAILED
                                              : NO_ERROR;
  if (rc != NO_ERROR) {
    vfs::close(fd);
    return rc;
  }
  OpenFile f;
  f.fd = fd;
  f.dev = st.st_dev;
  f.ino = st.st_ino;
  f.access = 0;
  f.deny = 4;
  // Its name in the directory serves DosQFileInfo (a dot name is hidden).
  f.name = std::move(linuxName);
  f.size = u64(st.st_size);
  f.sizeKnown = true;
  std::lock_guard lock(FileLock());
  if (SharingRefuses(f)) {
    vfs::close(fd);
    return ERROR_SHARING_VIOLATION;
  }
  size = f.size;
  file = Register(std::move(f));
  return NO_ERROR;
}
