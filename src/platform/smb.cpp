// The "LAN" driver: until the SMB backend is built, no share can be attached.
#include "platform/smb.h"
#include "platform/fsattach.h"

ApiRet OpenSmbShare(std::string_view, const Secret*, std::unique_ptr<vfs::FsBackend>&,
                    std::string&) {
  return ERROR_INVALID_FSD_NAME;
}
