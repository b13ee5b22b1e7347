// Extended attributes on Linux extended attributes, and the FEA list layout.
//
// An EA named N is the attribute user.N. Attributes of the other namespaces
// (security., system., trusted.) and user attributes whose rest itself starts with a
// namespace prefix are shown under their full names, so every attribute keeps exactly
// its name when it is written back. user.DOSATTRIB (the hidden, system and archive
// bits) and user.VOLUME_LABEL belong to the platform and never appear in an EA list.
#include <fcntl.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include "platform/files/dates.h"
#include "platform/files/eas.h"
#include "platform/files/names.h"
#include "platform/files/errors.h"
#include "platform/files/files_internal.h"
#include "platform/files/vfs.h"

namespace {

constexpr const char* DosAttribName = "user.DOSATTRIB";
constexpr const char* LabelName = "user.VOLUME_LABEL";

bool HasNamespace(std::string_view name) {
  for (std::string_view ns : {"user.", "security.", "system.", "trusted."})
    if (name.substr(0, ns.size()) == ns) return true;
  return false;
}

bool IsPrivate(std::string_view xattrName) {
  return xattrName == DosAttribName || xattrName == LabelName;
}

bool IsUserNamespace(std::string_view xattrName) { return xattrName.substr(0, 5) == "user."; }

// No extended attributes at all on this object or file system.
bool NotSupported(int err) { return err == ENOTSUP; }

ApiRet ListNames(const std::string& path, int fd, std::vector<std::string>& names) {
  names.clear();
  std::vector<char> buf(1024);
  for (;;) {
    ssize_t n = fd >= 0 ? vfs::flistxattr(fd, buf.data(), buf.size())
                        : vfs::listxattr(path.c_str(), buf.data(), buf.size());
    if (n >= 0) {
      for (ssize_t i = 0; i < n;) {
        std::string name(buf.data() + i);
        i += ssize_t(name.size()) + 1;
        if (!name.empty()) names.push_back(std::move(name));
      }
      return NO_ERROR;
    }
    if (errno == ERANGE) {
      ssize_t need = fd >= 0 ? vfs::flistxattr(fd, nullptr, 0) : vfs::listxattr(path.c_str(), nullptr, 0);
      buf.resize(need > 0 ? std::size_t(need) + 256 : buf.size() * 2);
      continue;
    }
    if (NotSupported(errno)) return NO_ERROR;
    return ErrnoToApiRet(errno);
  }
}

// The value of one attribute; false when it cannot be read (gone, or a namespace this
// process may not read).
bool ReadValue(const std::string& path, int fd, const std::string& name, std::string& value) {
  value.clear();
  // Most values are short: one call, without asking for the size first.
  char shortValue[256];
  ssize_t got = fd >= 0 ? vfs::fgetxattr(fd, name.c_str(), shortValue, sizeof shortValue)
                        : vfs::getxattr(path.c_str(), name.c_str(), shortValue, sizeof shortValue);
  if (got >= 0) {
    value.assign(shortValue, std::size_t(got));
    return true;
  }
  if (errno != ERANGE) return false;
  for (int attempt = 0; attempt < 4; ++attempt) {
    ssize_t need = fd >= 0 ? vfs::fgetxattr(fd, name.c_str(), nullptr, 0)
                           : vfs::getxattr(path.c_str(), name.c_str(), nullptr, 0);
    if (need < 0) return false;
    value.resize(std::size_t(need));
    if (need == 0) return true;
    ssize_t n = fd >= 0 ? vfs::fgetxattr(fd, name.c_str(), value.data(), value.size())
                        : vfs::getxattr(path.c_str(), name.c_str(), value.data(), value.size());
    if (n >= 0) {
      value.resize(std::size_t(n));
      return true;
    }
    if (errno != ERANGE) return false;
  }
  return false;
}

// On an open file (fd >= 0) or a path; follow false sets the attribute of a path's
// object itself, never of what a link there points to.
ApiRet SetOne(const std::string& path, int fd, const std::string& name, std::string_view value,
              bool follow = true) {
  int rc = fd >= 0 ? vfs::fsetxattr(fd, name.c_str(), value.data(), value.size(), 0)
         : follow  ? vfs::setxattr(path.c_str(), name.c_str(), value.data(), value.size(), 0)
                   : vfs::lsetxattr(path.c_str(), name.c_str(), value.data(), value.size(), 0);
  return rc == 0 ? NO_ERROR : ErrnoToApiRet(errno);
}

ApiRet RemoveOne(const std::string& path, int fd, const std::string& name, bool follow = true) {
  int rc = fd >= 0 ? vfs::fremovexattr(fd, name.c_str())
         : follow  ? vfs::removexattr(path.c_str(), name.c_str())
                   : vfs::lremovexattr(path.c_str(), name.c_str());
  if (rc == 0 || errno == ENODATA) return NO_ERROR;
  return ErrnoToApiRet(errno);
}

// The attribute calls relative to an open directory, for walks. Kernels before 6.13
// lack them; there the name is reached through the directory's descriptor in /proc,
// which is as short a path at any depth. A backend's directory always takes them.
std::atomic<bool> noAtCalls{false};

std::string ProcPath(int dirfd, const std::string& name) {
  if (dirfd == AT_FDCWD) return name;
  return "/proc/self/fd/" + std::to_string(dirfd) + "/" + name;
}

// Runs an at-call; false when the kernel lacks it (the caller then takes the path).
bool AtCall(int dirfd, const std::string& name, long& result, auto&& call) {
  const bool remote = vfs::IsRemote(dirfd, name.c_str());
  if (!remote && noAtCalls.load(std::memory_order_relaxed)) return false;
  result = call();
  if (result >= 0 || errno != ENOSYS || remote) return true;
  noAtCalls = true;
  return false;
}

int AtFlags(bool follow) { return follow ? 0 : AT_SYMLINK_NOFOLLOW; }

ssize_t ListAt(int dirfd, const std::string& name, bool follow, char* buf, std::size_t size) {
  long n;
  if (AtCall(dirfd, name, n,
             [&] { return vfs::listxattrat(dirfd, name.c_str(), AtFlags(follow), buf, size); }))
    return n;
  std::string p = ProcPath(dirfd, name);
  return follow ? vfs::listxattr(p.c_str(), buf, size) : vfs::llistxattr(p.c_str(), buf, size);
}

ssize_t GetAt(int dirfd, const std::string& name, bool follow, const char* attr, void* buf,
              std::size_t size) {
  long n;
  if (AtCall(dirfd, name, n, [&] {
        return vfs::getxattrat(dirfd, name.c_str(), AtFlags(follow), attr, buf, size);
      }))
    return n;
  std::string p = ProcPath(dirfd, name);
  return follow ? vfs::getxattr(p.c_str(), attr, buf, size) : vfs::lgetxattr(p.c_str(), attr, buf, size);
}

int SetAt(int dirfd, const std::string& name, const char* attr, std::string_view value) {
  long n;
  if (AtCall(dirfd, name, n, [&] {
        return vfs::setxattrat(dirfd, name.c_str(), AT_SYMLINK_NOFOLLOW, attr, value.data(),
                               value.size(), 0);
      }))
    return int(n);
  std::string p = ProcPath(dirfd, name);
  return vfs::lsetxattr(p.c_str(), attr, value.data(), value.size(), 0);
}

int RemoveAt(int dirfd, const std::string& name, const char* attr) {
  long n;
  if (AtCall(dirfd, name, n, [&] {
        return vfs::removexattrat(dirfd, name.c_str(), AT_SYMLINK_NOFOLLOW, attr);
      }))
    return int(n);
  std::string p = ProcPath(dirfd, name);
  return vfs::lremovexattr(p.c_str(), attr);
}

// The hidden, system and archive bits of a user.DOSATTRIB value ("0x" + hex).
u16 ParseDosAttrib(std::string_view value) {
  if (value.size() < 3 || value[0] != '0' || (value[1] != 'x' && value[1] != 'X')) return 0;
  std::string digits(value.substr(2));
  unsigned long bits = std::strtoul(digits.c_str(), nullptr, 16);
  return u16(bits & (FILE_HIDDEN | FILE_SYSTEM | FILE_ARCHIVED));
}

std::string DosAttribText(u16 bits) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%x", unsigned(bits));
  return text;
}

u16 DosAttribAt(int dirfd, const std::string& name, bool follow) {
  char value[32];
  ssize_t n = GetAt(dirfd, name, follow, DosAttribName, value, sizeof value);
  return n > 0 ? ParseDosAttrib(std::string_view(value, std::size_t(n))) : 0;
}

void PutU16(std::vector<u8>& out, std::size_t at, u16 v) {
  out[at] = u8(v & 0xFF);
  out[at + 1] = u8(v >> 8);
}

void PutU32(std::vector<u8>& out, std::size_t at, u32 v) {
  for (int i = 0; i < 4; ++i) out[at + i] = u8(v >> (8 * i));
}

u32 GetU32(const u8* p) { return u32(p[0]) | u32(p[1]) << 8 | u32(p[2]) << 16 | u32(p[3]) << 24; }

bool Representable(const EaItem& item) {
  return !item.name.empty() && item.name.size() <= 255 && item.value.size() <= 0xFFFF;
}

}  // namespace

namespace fsimpl {

std::string XattrNameOf(std::string_view eaName) {
  std::string name = NameFromCodePage(eaName);
  return HasNamespace(name) ? name : "user." + name;
}

std::string EaNameOf(std::string_view xattrName) {
  if (IsPrivate(xattrName)) return {};
  if (IsUserNamespace(xattrName)) {
    std::string_view rest = xattrName.substr(5);
    if (!rest.empty() && !HasNamespace(rest)) return NameToCodePage(rest);
  }
  return NameToCodePage(xattrName);
}

ApiRet ReadEas(const std::string& linuxPath, std::vector<EaItem>& items, int fd) {
  items.clear();
  std::vector<std::string> names;
  if (ApiRet rc = ListNames(linuxPath, fd, names)) return rc;
  for (const auto& name : names) {
    std::string ea = EaNameOf(name);
    if (ea.empty()) continue;
    EaItem item;
    if (!ReadValue(linuxPath, fd, name, item.value)) continue;
    item.name = std::move(ea);
    item.flags = u8(vfs::xattrflags(fd, linuxPath.c_str(), name.c_str()));
    items.push_back(std::move(item));
  }
  return NO_ERROR;
}

u32 EaSizeOf(const std::string& linuxPath) {
  u32 size = 4;
  u16 bits = 0;
  AtLong(linuxPath, [&](int dir, const char* name) {
    EntryEaFacts(dir, name, true, true, size, bits);
    return 0;
  });
  return size;
}

u32 EaSizeOfOpen(int fd) {
  // Most directories carry no attribute and most lists are short: the list is read
  // into a buffer on the stack, and only a longer one takes the heap.
  char shortList[1024];
  std::vector<std::string> longList;
  ssize_t listed = vfs::flistxattr(fd, shortList, sizeof shortList);
  if (listed == 0) return 4;
  if (listed < 0) {
    if (errno != ERANGE || ListNames(std::string(), fd, longList) != NO_ERROR) return 4;
  } else {
    for (ssize_t i = 0; i < listed;) {
      std::string_view name(shortList + i);
      i += ssize_t(name.size()) + 1;
      if (!name.empty()) longList.emplace_back(name);
    }
  }
  u64 size = 4;
  for (const auto& name : longList) {
    std::string ea = EaNameOf(name);
    if (ea.empty()) continue;
    ssize_t n = vfs::fgetxattr(fd, name.c_str(), nullptr, 0);
    if (n < 0) continue;
    size += 5 + ea.size() + u64(n);
  }
  return size > 0xFFFFFFFFull ? 0xFFFFFFFFu : u32(size);
}

ApiRet WriteEas(const std::string& linuxPath, int fd, const std::vector<EaItem>& items) {
  for (const auto& item : items) {
    if (item.name.empty()) return ERROR_INVALID_EA_NAME;
    std::string name = XattrNameOf(item.name);
    if (IsPrivate(name)) continue;
    ApiRet rc = item.value.empty() ? RemoveOne(linuxPath, fd, name, false)
                                   : SetOne(linuxPath, fd, name, item.value, false);
    if (rc == NO_ERROR) continue;
    // The kernel and its security modules decide who may set attributes outside the
    // user namespace (an SELinux label, an ACL); such a refusal does not fail the
    // copy of the user's own EAs.
    if (!IsUserNamespace(name) &&
        (rc == ERROR_ACCESS_DENIED || rc == ERROR_EAS_NOT_SUPPORTED ||
         rc == ERROR_INVALID_PARAMETER))
      continue;
    return rc;
  }
  return NO_ERROR;
}

ApiRet RemoveUserEas(int fd) {
  std::vector<std::string> names;
  if (ApiRet rc = ListNames({}, fd, names)) return rc;
  for (const auto& name : names)
    if (IsUserNamespace(name) && name != LabelName)
      if (ApiRet rc = RemoveOne({}, fd, name)) return rc;
  return NO_ERROR;
}

ApiRet CopyXattrs(int from, int to, std::vector<std::string>& notKept, bool& keepsNone) {
  keepsNone = false;
  std::vector<std::string> names;
  if (ApiRet rc = ListNames({}, from, names)) return rc;
  bool& noneKept = keepsNone;  // the target keeps no user attributes at all
  std::string value;
  for (const auto& name : names) {
    if (name == LabelName) continue;  // the label of a drive's root stays with that root
    const bool user = IsUserNamespace(name);
    if (user && noneKept) {
      if (!IsPrivate(name)) notKept.push_back(EaNameOf(name));
      continue;
    }
    if (!ReadValue({}, from, name, value)) continue;  // gone, or not for this process
    if (vfs::fsetxattr(to, name.c_str(), value.data(), value.size(), 0) == 0) continue;
    const int err = errno;
    const bool refused = NotSupported(err) || err == ENOSPC || err == E2BIG || err == ERANGE;
    if (!user) {
      // The kernel and its security modules decide who may set attributes outside the
      // user namespace (an SELinux label, an ACL): such a refusal stops nothing.
      if (refused || err == EPERM || err == EACCES || err == EINVAL) continue;
      return ErrnoToApiRet(err);
    }
    if (!refused) return ErrnoToApiRet(err);
    // A file system without extended attributes, or one that keeps no value this
    // long (ext4 keeps about a block's worth): the EA is not kept, the others are.
    noneKept = NotSupported(err);
    if (!IsPrivate(name)) notKept.push_back(EaNameOf(name));
  }
  return NO_ERROR;
}

u16 ReadDosAttrib(const std::string& linuxPath, int fd) {
  std::string value;
  if (!ReadValue(linuxPath, fd, DosAttribName, value)) return 0;
  return ParseDosAttrib(value);
}

ApiRet WriteDosAttrib(const std::string& linuxPath, int fd, u16 bits) {
  bits &= FILE_HIDDEN | FILE_SYSTEM | FILE_ARCHIVED;
  if (bits == 0) {
    ApiRet rc = RemoveOne(linuxPath, fd, DosAttribName, false);
    return rc == ERROR_EAS_NOT_SUPPORTED ? NO_ERROR : rc;  // nothing was kept there
  }
  return SetOne(linuxPath, fd, DosAttribName, DosAttribText(bits), false);
}

void EntryEaFacts(int dirfd, const std::string& name, bool follow, bool wantSize, u32& size,
                  u16& dosBits) {
  size = 4;
  dosBits = 0;
  if (!wantSize) {
    dosBits = DosAttribAt(dirfd, name, follow);
    return;
  }
  char stackList[512];
  std::vector<char> heapList;
  char* list = stackList;
  ssize_t n = ListAt(dirfd, name, follow, list, sizeof stackList);
  for (int attempt = 0; n < 0 && errno == ERANGE && attempt < 4; ++attempt) {
    ssize_t need = ListAt(dirfd, name, follow, nullptr, 0);
    if (need <= 0) return;
    heapList.resize(std::size_t(need) + 256);
    list = heapList.data();
    n = ListAt(dirfd, name, follow, list, heapList.size());
  }
  if (n <= 0) return;  // none, no EAs on this file system, or gone
  u64 total = 4;
  for (ssize_t i = 0; i < n;) {
    const char* attr = list + i;
    std::size_t length = std::strlen(attr);
    i += ssize_t(length) + 1;
    std::string_view attrName(attr, length);
    if (attrName == DosAttribName) {
      dosBits = DosAttribAt(dirfd, name, follow);
      continue;
    }
    std::string ea = EaNameOf(attrName);
    if (ea.empty()) continue;
    ssize_t valueSize = GetAt(dirfd, name, follow, attr, nullptr, 0);
    if (valueSize < 0) continue;
    total += 5 + ea.size() + u64(valueSize);
  }
  size = total > 0xFFFFFFFFull ? 0xFFFFFFFFu : u32(total);
}

ApiRet WriteDosAttribAt(int dirfd, const std::string& name, u16 bits) {
  bits &= FILE_HIDDEN | FILE_SYSTEM | FILE_ARCHIVED;
  if (bits == 0) {
    if (RemoveAt(dirfd, name, DosAttribName) == 0 || errno == ENODATA || errno == ENOTSUP)
      return NO_ERROR;  // nothing was kept there
    return ErrnoToApiRet(errno);
  }
  std::string text = DosAttribText(bits);
  if (SetAt(dirfd, name, DosAttribName, text) != 0) return ErrnoToApiRet(errno);
  return NO_ERROR;
}

ApiRet GetXattr(const std::string& linuxPath, const char* name, std::string& value) {
  if (ReadValue(linuxPath, -1, name, value)) return NO_ERROR;
  return errno == ENODATA ? ERROR_FILE_NOT_FOUND : ErrnoToApiRet(errno);
}

ApiRet SetXattr(const std::string& linuxPath, const char* name, std::string_view value) {
  return SetOne(linuxPath, -1, name, value);
}

ApiRet RemoveXattr(const std::string& linuxPath, const char* name) {
  return RemoveOne(linuxPath, -1, name);
}

}  // namespace fsimpl

u32 EaListSize(const std::vector<EaItem>& items) {
  u64 size = 4;
  for (const auto& item : items) size += 5 + item.name.size() + item.value.size();
  return size > 0xFFFFFFFFull ? 0xFFFFFFFFu : u32(size);
}

std::vector<u8> BuildFeaList(const std::vector<EaItem>& items) {
  std::vector<u8> out(4);
  for (const auto& item : items) {
    if (!Representable(item)) continue;
    std::size_t at = out.size();
    out.resize(at + 5 + item.name.size() + item.value.size());
    out[at] = item.flags;
    out[at + 1] = u8(item.name.size());
    PutU16(out, at + 2, u16(item.value.size()));
    std::memcpy(out.data() + at + 4, item.name.data(), item.name.size());
    out[at + 4 + item.name.size()] = 0;
    if (!item.value.empty())
      std::memcpy(out.data() + at + 5 + item.name.size(), item.value.data(), item.value.size());
  }
  PutU32(out, 0, u32(out.size()));
  return out;
}

ApiRet ParseFeaList(const u8* list, std::size_t bufferSize, std::vector<EaItem>& items) {
  items.clear();
  if (!list || bufferSize < 4) return ERROR_INVALID_PARAMETER;
  u32 total = GetU32(list);
  if (total < 4 || total > bufferSize) return ERROR_INVALID_PARAMETER;
  std::size_t at = 4;
  while (at < total) {
    if (at + 5 > total) return ERROR_INVALID_PARAMETER;
    u8 nameLength = list[at + 1];
    u16 valueLength = u16(list[at + 2] | list[at + 3] << 8);
    std::size_t length = 5 + std::size_t(nameLength) + valueLength;
    if (at + length > total) return ERROR_INVALID_PARAMETER;
    EaItem item;
    item.flags = list[at];
    item.name.assign(reinterpret_cast<const char*>(list + at + 4), nameLength);
    item.value.assign(reinterpret_cast<const char*>(list + at + 5 + nameLength), valueLength);
    items.push_back(std::move(item));
    at += length;
  }
  return NO_ERROR;
}

ApiRet EaList(std::string_view path, std::vector<EaItem>& items) {
  items.clear();
  fsimpl::Resolved r;
  if (ApiRet rc = fsimpl::Resolve(path, fsimpl::LastPart::Lookup, r)) return rc;
  return fsimpl::ReadEas(r.linux, items);
}

ApiRet EaWrite(std::string_view path, std::string_view name, std::string_view value) {
  fsimpl::Resolved r;
  if (ApiRet rc = fsimpl::Resolve(path, fsimpl::LastPart::Lookup, r)) return rc;
  if (ApiRet rc = fsimpl::NoLinkAt(r.linux)) return rc;
  return fsimpl::WriteEas(r.linux, -1, {EaItem{0, std::string(name), std::string(value)}});
}

ApiRet EaRemove(std::string_view path, std::string_view name) {
  return EaWrite(path, name, {});
}
