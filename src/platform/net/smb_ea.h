// Extended attributes and DOS attributes of files on an SMB share, through Samba's own
// client library (platform-internal, used by smb.cpp).
#pragma once
#include <ctime>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace smbea {

// Whether version (smbc_version(): "4.17.12-Debian") is a Samba release whose client
// library's internal calls and server record this file knows.
bool KnownSambaRelease(std::string_view version);
// The release of the Samba client library in this process (smbc_version()).
std::string_view SambaVersion();
// Whether the calls below can be made in this process (a known release, every symbol
// found); without them every call gives ENOTSUP.
bool InternalCalls();

struct Ea {
  std::string name;   // the SMB name, without "user."
  std::string value;  // byte for byte
  uint8_t flags = 0;  // the EA's flag byte as the server reports it (0x80: needed)
};

// connection: libsmbclient's cached server record of the share (SMBCSRV*). path: the
// file's path in the share, '/'-separated. The results are 0 or an errno value; ENOTSUP
// when this build of the client library offers no way to reach EAs.
int List(void* server, std::string_view path, std::vector<Ea>& out);
// An empty value removes the EA (SMB keeps no EA without a value).
int Set(void* server, std::string_view path, const std::string& name, std::string_view value);

// Sets the access and write times (times[0], times[1]; null: both stay, a UTIME_OMIT
// one stays) and the DOS attributes of a file in one request, to the 100 ns the
// protocol carries. attrs: the attributes, 0 included (none at all), or
// KeepAttributes. ENOTSUP where the call cannot be reached.
constexpr unsigned KeepAttributes = ~0u;
int SetInfo(void* server, std::string_view path, const struct timespec* times, unsigned attrs);

// The same on an open file (libsmbclient's SMBCFILE*), one request each, without the
// open and close a call by path makes: the EA list, an EA, and the times with the attributes (set
// so, the server keeps these times at the close). ENOTSUP where it cannot be reached.
int ListOfFile(void* server, void* file, std::vector<Ea>& out);
int SetOfFile(void* server, void* file, const std::string& name, std::string_view value);
int SetInfoOfFile(void* server, void* file, const struct timespec* times, unsigned attrs);

// Whether the server made the session of the connection a guest's (SMB2's session
// flags), as it does for an unknown user with "map to guest = Bad User". 0, or ENOTSUP
// where that cannot be asked.
int GuestSession(void* server, bool& guest);

// The EA lists of many files of a share at once. Each file's open, EA query and close
// go out without waiting for the answers of the others, spread over the connections
// given (libsmbclient's server records of one share, each served by a server process
// of its own), so the round trips overlap. error: 0 (eas holds the list), or ENOTSUP
// where this file's list is to be asked by path (List) -- every answer but a clean
// one, so errors are always those of the call by path. The result is ENOTSUP where
// the calls cannot be reached, else 0.
struct EaQuery {
  std::string path;  // in the share, '/'-separated
  std::vector<Ea> eas;
  int error = 0;
};
int ListMany(const std::vector<void*>& servers, std::vector<EaQuery>& queries);

// Renames from to to in one request: with replace, a file of the new name is replaced
// in the same step (never removed first); without, EEXIST when the name is taken.
// ENOTSUP where the call cannot be reached.
int Rename(void* server, std::string_view from, std::string_view to, bool replace);

}  // namespace smbea
