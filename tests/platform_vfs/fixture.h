// The temporary local drives C: and D: and, as G:, a drive attached to a file system
// in memory.
#pragma once
#include <functional>
#include <memory>
#include <vector>
#include "platform/files.h"
#include "platform/fsattach.h"
#include "platform/vfs.h"
#include "platform_files/fixture.h"
#include "platform_vfs/memory_backend.h"

class RemoteDrive : public TempDrives {
 protected:
  static constexpr u16 G = 7;

  void SetUp() override {
    TempDrives::SetUp();
    backend = std::make_shared<MemoryBackend>();
    ASSERT_TRUE(vfs::Attach(G, "LAN", "\\\\SERVER\\SHARE", backend));
    ASSERT_EQ(DriveAttach(G, vfs::RemoteRoot(G)), NO_ERROR);
  }

  void TearDown() override {
    DosSelectDisk(3);
    backend.reset();
    DetachAllDrives();
    TempDrives::TearDown();
  }

  // Copies a whole file with the copy primitives as the copy engine does: the source
  // opened with its status, the target beside its name until the commit, the data in
  // blocks, the EAs, the dates and bits. cut (when given) runs after the first block.
  static ApiRet CopyFile(std::string_view from, std::string_view to,
                         const std::function<void()>& cut = {}) {
    HFILE in = 0, out = 0;
    FILESTATUS status;
    bool replaces = false;
    if (ApiRet rc = DosOpenSource(from, in, status)) return rc;
    if (ApiRet rc = DosCreateCopy(to, status.permissions, out, replaces)) {
      DosClose(in);
      return rc;
    }
    DosReserveSpace(out, status.cbFile);  // where the drive can
    std::vector<u8> buffer(4096);
    ApiRet rc = NO_ERROR;
    for (bool first = true;; first = false) {
      CopiedBlock block;
      rc = DosCopyBlock(in, out, buffer, u32(buffer.size()), block);
      if (rc != NO_ERROR || block.bytesRead == 0) break;
      if (first && cut) cut();
    }
    std::vector<std::string> notKept;
    bool keepsNone = false;
    if (rc == NO_ERROR) rc = DosCopyEas(in, out, notKept, keepsNone);
    if (rc == NO_ERROR) rc = DosSetFileInfo(out, status);
    DosClose(in);
    if (rc == NO_ERROR) return DosCommitCopy(out);
    DosClose(out);
    return rc;
  }

  std::shared_ptr<MemoryBackend> backend;
};
