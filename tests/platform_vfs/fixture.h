// The temporary local drives C: and D: and, as G:, a drive attached to a file system
// in memory.
#pragma once
#include <functional>
#include <memory>
#include <vector>
#include "platform/files/drives.h"
#include "platform/net/fsattach.h"
#include "platform/files/vfs.h"
#include "platform_files/fixture.h"
#include "platform_vfs/memory_backend.h"
#include "support/copyprimitives.h"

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

  // Copies a whole file with the copy primitives as the copy engine does, in blocks of
  // 4096 bytes; cut (when given) runs after the first block.
  static ApiRet CopyFile(std::string_view from, std::string_view to,
                         const std::function<void()>& cut = {}) {
    return copytest::CopyWithPrimitives(from, to, {4096, cut});
  }

  std::shared_ptr<MemoryBackend> backend;
};
