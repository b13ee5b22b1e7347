// The file-system driver "LAN": SMB shares through libsmbclient, as an FsBackend.
// Platform-internal.
#pragma once
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include "platform/files/fsbackend.h"
#include "platform/base/secret.h"
#include "platform/base/types.h"

// The read-ahead and write-behind block of an open file: the largest write Samba takes
// in one request. A copy waits for the server's answer once for each block, so the
// fewer blocks the better.
constexpr std::size_t SmbBlockBytes = 8 << 20;

// Connects to a share named "\\SERVER\SHARE", "\\USER@SERVER\SHARE" or
// "\\DOMAIN;USER@SERVER\SHARE" (SERVER may be "HOST:PORT"); the user is the login name
// when none is given. Without a password the user's access without one is tried, and,
// only where the name names no user, a guest access where the server allows it.
// On success backend serves the share's root and remoteName is the name as shown
// ("\\SERVER\SHARE"). Errors: 53 server not reached, 67 no such share, 65 access
// denied (a password is wanted or wrong), 87 malformed name.
ApiRet OpenSmbShare(std::string_view name, const Secret* password,
                    std::unique_ptr<vfs::FsBackend>& backend, std::string& remoteName);
// The requests this backend has made of its server so far (a listing is one, a read
// or write of a block one): how often it asks, for tests and measurements.
u64 SmbServerCalls(const vfs::FsBackend& backend);
// Makes the backend work as with a Samba release whose own client calls are not known
// (no EAs, a replacing rename refused, dates and attributes through libsmbclient), for
// the tests of that way.
void SmbForgetInternalCalls(vfs::FsBackend& backend);
