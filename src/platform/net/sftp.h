// The file-system driver "SFTP": a directory of an SSH server as an FsBackend, through
// libssh, which is loaded when the first SFTP drive is attached. Platform-internal.
#pragma once
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include "platform/files/fsbackend.h"
#include "platform/base/secret.h"
#include "platform/base/types.h"

// File data moves in requests of this many bytes; a read keeps SftpReadsInFlight of
// them on their way, so a copy waits for the server once for many blocks.
constexpr std::size_t SftpBlockBytes = 64 << 10;
constexpr std::size_t SftpReadsInFlight = 32;
// A write request carries at most this many bytes (OpenSSH's server takes messages of
// up to 256 KiB); several of them are on their way at once.
constexpr std::size_t SftpWriteBytes = 192 << 10;

// Connects to "\\USER@HOST[:PORT]\PATH" ("\" or "/" between the parts of PATH, which
// starts at the server's root; the login name when USER is left out). The host key
// must be in ~/.ssh/known_hosts; the user is let in by the agent, the keys in ~/.ssh,
// then password (which also serves as the passphrase of an encrypted key). On success
// backend serves PATH and remoteName is "USER@HOST:/PATH". Errors: 53 server not
// reached, 67 no such directory, 65 access denied (a password is wanted or wrong), 87
// malformed name, ERROR_HOST_KEY_UNKNOWN, ERROR_HOST_KEY_CHANGED,
// ERROR_FSD_NOT_AVAILABLE (no libssh on this machine).
ApiRet OpenSftpServer(std::string_view name, const Secret* password,
                      std::unique_ptr<vfs::FsBackend>& backend, std::string& remoteName);

// The host key of the server a name names. add false: NO_ERROR when known_hosts holds
// it, ERROR_HOST_KEY_UNKNOWN or ERROR_HOST_KEY_CHANGED with its fingerprint
// ("SHA256:..."). add true: writes the key to known_hosts when the server's key still
// has the fingerprint given (the one the user was shown) and known_hosts has no other
// key for the host; ERROR_HOST_KEY_CHANGED otherwise.
ApiRet SftpHostKey(std::string_view name, bool add, std::string& fingerprint);

// The requests this backend has made of its server so far (a listing is one, a block
// read or written one): how often it asks, for tests and measurements.
u64 SftpServerCalls(const vfs::FsBackend& backend);
