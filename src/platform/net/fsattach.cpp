// Drive letters attached to file-system drivers: the table of drivers, attach and
// detach, and the query of what a drive is.
#include "platform/net/fsattach.h"

#include <sys/stat.h>

#include <cctype>
#include <cstring>
#include <mutex>
#include <vector>
#include "platform/files/drives.h"
#include "platform/files/files_internal.h"
#include "platform/net/sftp.h"
#include "platform/net/smb.h"
#include "platform/files/vfs.h"

namespace {

// A driver connects to a resource named by its attach data and gives its backend and
// the resource's name as shown.
struct Driver {
  std::string name;  // upper case
  vfs::FsDriverOpen open;
};

// One attach or detach at a time: the letter checked free is the letter given.
std::mutex& AttachLock() {
  static std::mutex m;
  return m;
}

std::string Upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = char(std::toupper(u8(c)));
  return out;
}

// The table of drivers by name (the lock held).
std::vector<Driver>& Drivers() {
  static std::vector<Driver> drivers{{"LAN", OpenSmbShare}, {"SFTP", OpenSftpServer}};
  return drivers;
}

Driver* FindDriver(std::string_view name) {
  const std::string wanted = Upper(name);
  for (Driver& d : Drivers())
    if (d.name == wanted) return &d;
  return nullptr;
}

// "G:" -> 7; 0 for anything that is not a letter and a colon.
u16 DriveOfDevice(std::string_view device) {
  if (device.size() != 2 || device[1] != ':' || !std::isalpha(u8(device[0]))) return 0;
  return u16(std::toupper(u8(device[0])) - 'A' + 1);
}

bool DriveExists(u16 drive) {
  u16 current;
  u32 map;
  DosQCurDisk(current, map);
  return (map >> (drive - 1)) & 1;
}

// The LAN attach data: a 16-bit count 1, low byte first, and one NUL-terminated name.
bool ParseLanData(const void* data, u16 length, std::string_view& name) {
  const u8* p = static_cast<const u8*>(data);
  if (!p || length < 3 || (p[0] | p[1] << 8) != 1) return false;
  const void* nul = std::memchr(p + 2, 0, length - 2u);
  if (!nul) return false;
  name = std::string_view(reinterpret_cast<const char*>(p + 2),
                          std::size_t(static_cast<const u8*>(nul) - (p + 2)));
  return !name.empty();
}

ApiRet Detach(u16 drive) {
  vfs::AttachedDrive attached;
  if (!vfs::QueryAttached(drive, attached)) return ERROR_INVALID_DRIVE;
  if (ApiRet rc = DriveDetach(drive)) return rc;  // 16 for the current drive
  vfs::Detach(drive);
  return NO_ERROR;
}

void Put16(std::vector<u8>& out, std::size_t value) {
  out.push_back(u8(value & 0xFF));
  out.push_back(u8((value >> 8) & 0xFF));
}

void PutText(std::vector<u8>& out, std::string_view text, bool withNul) {
  out.insert(out.end(), text.begin(), text.end());
  if (withNul) out.push_back(0);
}

}  // namespace

ApiRet DosFSAttach(std::string_view device, std::string_view fsdName, const void* data,
                   u16 dataLength, u16 flag, const Secret* password) {
  const u16 drive = DriveOfDevice(device);
  if (!drive) return ERROR_INVALID_DRIVE;
  std::lock_guard hold(AttachLock());
  if (flag == FS_DETACH) return Detach(drive);
  if (flag != FS_ATTACH) return ERROR_INVALID_PARAMETER;
  if (DriveExists(drive)) return ERROR_ALREADY_ASSIGNED;
  const Driver* driver = FindDriver(fsdName);
  if (!driver) return ERROR_INVALID_FSD_NAME;
  std::string_view name;
  if (!ParseLanData(data, dataLength, name)) return ERROR_INVALID_PARAMETER;
  std::unique_ptr<vfs::FsBackend> backend;
  std::string remoteName;
  if (ApiRet rc = driver->open(name, password, backend, remoteName)) return rc;
  if (!backend) return ERROR_GEN_FAILURE;
  if (!vfs::Attach(drive, std::string(driver->name), remoteName, std::move(backend)))
    return ERROR_ALREADY_ASSIGNED;
  // The drive exists from here on, its current directory its root.
  if (ApiRet rc = DriveAttach(drive, vfs::RemoteRoot(drive))) {
    vfs::Detach(drive);
    return rc == ERROR_PATH_NOT_FOUND ? ERROR_NOT_READY : rc;
  }
  return NO_ERROR;
}

ApiRet DosQFSAttach(std::string_view device, u16 /*ordinal*/, u16 level, void* buffer,
                    u16& bufferLength) {
  const u16 room = bufferLength;
  bufferLength = 0;
  if (level != FSAIL_QUERYNAME) return ERROR_INVALID_PARAMETER;
  const u16 drive = DriveOfDevice(device);
  if (!drive || !DriveExists(drive)) return ERROR_INVALID_DRIVE;
  std::string driverName, attachData;
  u16 type;
  vfs::AttachedDrive attached;
  const bool remote = vfs::QueryAttached(drive, attached);
  // The drive's root must answer: the server of a share, the directory of a local drive
  // (one removed or unmounted since the drive map was made is not ready either).
  const std::string root = remote ? vfs::RemoteRoot(drive) : DriveRoot(drive);
  struct statx x;
  if (vfs::statx(AT_FDCWD, root.c_str(), 0, STATX_TYPE, &x) != 0 ||
      (!remote && !S_ISDIR(x.stx_mode)))
    return ERROR_NOT_READY;
  if (remote) {
    type = FSAT_REMOTEDRV;
    driverName = attached.fsdName;
    attachData = attached.remoteName;
  } else {
    type = FSAT_LOCALDRV;
    driverName = Upper(DriveFileSystemType(drive));
  }
  const char name[] = {char('A' + drive - 1), ':'};
  std::vector<u8> record;
  Put16(record, type);
  Put16(record, sizeof name);
  PutText(record, std::string_view(name, sizeof name), true);
  Put16(record, driverName.size());
  PutText(record, driverName, true);
  Put16(record, attachData.size());
  PutText(record, attachData, !attachData.empty());
  if (!buffer || record.size() > room) return ERROR_BUFFER_OVERFLOW;
  std::memcpy(buffer, record.data(), record.size());
  bufferLength = u16(record.size());
  return NO_ERROR;
}

std::string DriveAttachNotice(u16 drive) {
  vfs::AttachedDrive attached;
  if (!vfs::QueryAttached(drive, attached) || !attached.backend) return {};
  return attached.backend->AttachNotice();
}

ApiRet DosFSHostKey(std::string_view fsdName, const void* data, u16 dataLength, bool add,
                    std::string& fingerprint) {
  std::string_view name;
  if (!ParseLanData(data, dataLength, name)) return ERROR_INVALID_PARAMETER;
  if (Upper(fsdName) != "SFTP") return NO_ERROR;
  return SftpHostKey(name, add, fingerprint);
}

void vfs::AddFsDriver(std::string_view name, FsDriverOpen open) {
  std::lock_guard hold(AttachLock());
  if (Driver* known = FindDriver(name))
    known->open = open;
  else
    Drivers().push_back({Upper(name), open});
}

// Without the attach lock: the end of the program must not wait for an attach that
// is still connecting (on another thread) to a server that does not answer.
void DetachAllDrives() {
  for (u16 drive = 1; drive <= 26; ++drive) {
    vfs::AttachedDrive attached;
    if (vfs::QueryAttached(drive, attached)) fsimpl::DriveForget(drive);
  }
  vfs::DetachAll();
}
