// DosFSAttach, DosQFSAttach and DetachAllDrives with a driver of the tests that
// serves a file system in memory.
#include <cctype>
#include <cstring>
#include "platform_vfs/fixture.h"

namespace {

// The driver "MEM": any name but "\\NOSERVER\X" connects to a fresh file system.
std::string lastPassword;

// A refusal returns before anything is stored, so lastPassword, backend and remoteName keep their
// earlier values. On success the caller takes ownership of a new file system holding one file.
ApiRet OpenMemory(std::string_view name, const Secret* password,
                  std::unique_ptr<vfs::FsBackend>& backend, std::string& remoteName) {
  if (name == "\\\\NOSERVER\\X") return ERROR_BAD_NETPATH;
  // No password and an empty password both end up as an empty string here, so a test cannot tell
  // them apart by lastPassword.
  lastPassword = password ? std::string(password->View()) : std::string();
  auto memory = std::make_unique<MemoryBackend>();
  memory->AddFile("readme.txt", "hello");
  remoteName = std::string(name);
  backend = std::move(memory);
  return NO_ERROR;
}

// The LAN attach data of a name: count 1 (low byte first), the name, a NUL.
std::string AttachData(std::string_view name) {
  // The explicit length keeps the zero high byte; without it the literal would end after the first
  // byte. "\\SERVER\DOCS" has 13 characters, so its data is 2 + 13 + 1 = 16 bytes.
  std::string data("\x01\x00", 2);
  data += name;
  data += '\0';
  return data;
}

// Adds the "mem" driver to the fixture's drives. G: is attached there directly, without a driver
// call, so the tests use the free letter H: to go through DosFSAttach.
class Attach : public RemoteDrive {
 protected:
  void SetUp() override {
    RemoteDrive::SetUp();
    vfs::AddFsDriver("mem", OpenMemory);
  }

  static ApiRet AttachTo(std::string_view device, std::string_view driver, std::string_view name,
                         const Secret* password = nullptr) {
    const std::string data = AttachData(name);
    return DosFSAttach(device, driver, data.data(), u16(data.size()), FS_ATTACH, password);
  }

  // Bit 0 of the map is drive 1 (A:), so H:, drive 8, is bit 7.
  static bool DriveExists(u16 drive) {
    u16 current;
    u32 map;
    DosQCurDisk(current, map);
    return (map >> (drive - 1)) & 1;
  }

  // The fields of a DosQFSAttach record.
  struct Record {
    u16 type = 0;
    std::string name, driver, data;
  };
  // Unpacks a type word and three strings, each behind its own length word. For H:, MEM and
  // "\\SERVER\DOCS" that is 2 + 5 + 6 + 16 = 29 bytes. When the call fails, r is left as it was.
  static ApiRet Query(std::string_view device, Record& r) {
    u8 buffer[1024];
    u16 length = sizeof buffer;
    if (ApiRet rc = DosQFSAttach(device, 0, FSAIL_QUERYNAME, buffer, length)) return rc;
    std::size_t at = 0;
    auto word = [&] {
      u16 v = u16(buffer[at] | buffer[at + 1] << 8);
      at += 2;
      return v;
    };
    // The length n leaves out the closing NUL; nul says whether there is one to step over.
    auto text = [&](u16 n, bool nul) {
      std::string t(reinterpret_cast<const char*>(buffer + at), n);
      at += n + (nul ? 1 : 0);
      return t;
    };
    r.type = word();
    u16 n = word();
    r.name = text(n, true);
    n = word();
    r.driver = text(n, true);
    n = word();
    // Empty data, as for a local drive, is a zero length word with no NUL after it.
    r.data = text(n, n > 0);
    // The returned length must match the bytes unpacked, so a missing or surplus byte in the
    // record shows up here.
    EXPECT_EQ(at, length);
    return NO_ERROR;
  }
};

TEST_F(Attach, AttachedDriveServesItsFilesUntilDetached) {
  Secret password("pass word");
  ASSERT_EQ(AttachTo("h:", "Mem", "\\\\SERVER\\DOCS", &password), NO_ERROR);
  EXPECT_EQ(lastPassword, "pass word");
  EXPECT_TRUE(DriveExists(8));
  // Starts as something other than empty, so the check proves that the call wrote the root's empty
  // path.
  std::string cwd = "?";
  EXPECT_EQ(DosQCurDir(8, cwd), NO_ERROR);
  EXPECT_EQ(cwd, "");
  FILESTATUS st;
  ASSERT_EQ(DosQPathInfo("H:\\README.TXT", st), NO_ERROR);
  EXPECT_EQ(st.cbFile, 5u);

  Record r;
  ASSERT_EQ(Query("H:", r), NO_ERROR);
  EXPECT_EQ(r.type, FSAT_REMOTEDRV);
  EXPECT_EQ(r.name, "H:");
  EXPECT_EQ(r.driver, "MEM");
  EXPECT_EQ(r.data, "\\\\SERVER\\DOCS");

  // The current drive cannot be detached; selecting C: first is what lets the second attempt
  // succeed. Both name "LAN" although MEM attached the drive, so a detach goes by the letter.
  ASSERT_EQ(DosSelectDisk(8), NO_ERROR);
  EXPECT_EQ(DosFSAttach("H:", "LAN", nullptr, 0, FS_DETACH), ERROR_CURRENT_DIRECTORY);
  ASSERT_EQ(DosSelectDisk(3), NO_ERROR);
  EXPECT_EQ(DosFSAttach("H:", "LAN", nullptr, 0, FS_DETACH), NO_ERROR);
  EXPECT_FALSE(DriveExists(8));
  EXPECT_EQ(DosQPathInfo("H:\\README.TXT", st), ERROR_INVALID_DRIVE);
  EXPECT_EQ(Query("H:", r), ERROR_INVALID_DRIVE);
}

TEST_F(Attach, RefusalsLeaveTheDrivesAsTheyWere) {
  std::string data = AttachData("\\\\SERVER\\DOCS");
  std::string noNul = data.substr(0, data.size() - 1);
  std::string countTwo = data;
  countTwo[0] = 2;
  // Byte 1 is the high byte of the count: 1 + 1 * 256 = 257.
  std::string countHigh = data;
  countHigh[1] = 1;
  std::string emptyName = AttachData("");
  struct Case {
    const char* what;
    std::string device, driver, data;
    ApiRet code;
  } cases[] = {
      {"no letter", "1:", "MEM", data, ERROR_INVALID_DRIVE},
      {"no colon", "HH", "MEM", data, ERROR_INVALID_DRIVE},
      {"a local drive", "C:", "MEM", data, ERROR_ALREADY_ASSIGNED},
      {"an attached drive", "G:", "MEM", data, ERROR_ALREADY_ASSIGNED},
      {"an unknown driver", "H:", "NFS", data, ERROR_INVALID_FSD_NAME},
      {"no NUL", "H:", "MEM", noNul, ERROR_INVALID_PARAMETER},
      {"a count of 2", "H:", "MEM", countTwo, ERROR_INVALID_PARAMETER},
      {"a count of 257", "H:", "MEM", countHigh, ERROR_INVALID_PARAMETER},
      {"an empty name", "H:", "MEM", emptyName, ERROR_INVALID_PARAMETER},
      {"too short", "H:", "MEM", std::string("\x01", 1), ERROR_INVALID_PARAMETER},
      {"the driver's refusal", "H:", "MEM", AttachData("\\\\NOSERVER\\X"), ERROR_BAD_NETPATH},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(DosFSAttach(k.device, k.driver, k.data.data(), u16(k.data.size()), FS_ATTACH),
              k.code)
        << k.what;
    EXPECT_FALSE(DriveExists(8)) << k.what;
  }
  EXPECT_EQ(backend->FileData("readme.txt"), std::nullopt);  // G: is still the first one

  struct Detach {
    const char* what;
    std::string device;
    ApiRet code;
  } detaches[] = {
      {"not attached", "H:", ERROR_INVALID_DRIVE},
      {"a local drive", "C:", ERROR_INVALID_DRIVE},
      {"no letter", "?:", ERROR_INVALID_DRIVE},
  };
  for (const Detach& k : detaches)
    EXPECT_EQ(DosFSAttach(k.device, "LAN", nullptr, 0, FS_DETACH), k.code) << k.what;
  EXPECT_TRUE(DriveExists(3));
  EXPECT_TRUE(DriveExists(G));
}

// Accepts any error code, since which one comes back depends on the LAN driver built in.
TEST_F(Attach, LanWithoutItsDriverRefusesTheName) {
  // The LAN driver of this build (a placeholder or the real one) never attaches a
  // share that cannot exist; the letter stays free.
  EXPECT_NE(AttachTo("H:", "lan", "\\\\127.0.0.1:1\\NOSHARE"), NO_ERROR);
  EXPECT_FALSE(DriveExists(8));
}

TEST_F(Attach, QueryTellsLocalFromAttachedAndNotReady) {
  Record r;
  ASSERT_EQ(Query("C:", r), NO_ERROR);
  EXPECT_EQ(r.type, FSAT_LOCALDRV);
  EXPECT_EQ(r.name, "C:");
  // The local file system differs between machines, so the expected name is asked for, then
  // upper-cased as the record gives it.
  std::string type = DriveFileSystemType(3);
  for (char& ch : type) ch = char(std::toupper(u8(ch)));
  EXPECT_EQ(r.driver, type);
  EXPECT_EQ(r.data, "");

  ASSERT_EQ(Query("g:", r), NO_ERROR);
  EXPECT_EQ(r.type, FSAT_REMOTEDRV);
  EXPECT_EQ(r.driver, "LAN");
  EXPECT_EQ(r.data, "\\\\SERVER\\SHARE");

  // The record for G: takes 30 bytes, far more than these 8.
  u8 small[8];
  u16 length = sizeof small;
  EXPECT_EQ(DosQFSAttach("G:", 0, FSAIL_QUERYNAME, small, length), ERROR_BUFFER_OVERFLOW);
  EXPECT_EQ(Query("Q:", r), ERROR_INVALID_DRIVE);
  // Comes last, because from here on even a query of the name fails.
  backend->SetDropped(true);
  EXPECT_EQ(Query("G:", r), ERROR_NOT_READY);
}

TEST_F(Attach, DetachAllDrivesLetsEveryBackendGo) {
  auto gone = std::make_shared<std::atomic<bool>>(false);
  backend->WatchDestruction(gone);
  backend->AddFile("f.txt", "x");
  HFILE h;
  ASSERT_EQ(OpenRead("G:\\f.txt", h), NO_ERROR);
  ASSERT_EQ(DosSelectDisk(G), NO_ERROR);
  // The fixture's own reference has to go first; otherwise it would keep the backend alive and
  // gone would stay false after the detach.
  backend.reset();
  DetachAllDrives();
  EXPECT_TRUE(*gone);  // also with a file still open and the drive current
  EXPECT_FALSE(DriveExists(G));
  u16 current;
  u32 map;
  DosQCurDisk(current, map);
  // With its drive gone, the current drive falls back to C:.
  EXPECT_EQ(current, 3);
  EXPECT_EQ(DosClose(h), ERROR_INVALID_HANDLE);
}

}  // namespace
