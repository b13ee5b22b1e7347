// Drive letters attached to file-system drivers: DosFSAttach gives a free letter to a
// resource of a driver (the driver "LAN": an SMB share, "\\SERVER\SHARE"), which the
// file, directory and EA services then serve like any drive; DosQFSAttach tells what a
// drive is attached to.
#pragma once
#include <string>
#include <string_view>
#include "platform/base/secret.h"
#include "platform/base/types.h"

constexpr u16 FS_ATTACH = 0;
constexpr u16 FS_DETACH = 1;
constexpr u16 FSAIL_QUERYNAME = 1;  // DosQFSAttach level: query by device name
// Item types of the DosQFSAttach record.
constexpr u16 FSAT_LOCALDRV = 3;
constexpr u16 FSAT_REMOTEDRV = 4;

constexpr ApiRet ERROR_INVALID_FSD_NAME = 252;
// The drivers that check a server's host key ("SFTP"): a key the user's known hosts do
// not hold, a key other than the one they hold; and a driver whose library this
// machine lacks.
constexpr ApiRet ERROR_HOST_KEY_UNKNOWN = 10002;
constexpr ApiRet ERROR_HOST_KEY_CHANGED = 10003;
constexpr ApiRet ERROR_FSD_NOT_AVAILABLE = 10004;

// device: "G:". fsdName: the driver ("LAN", any case). data: the attach data, for LAN
// a 16-bit count 1 (low byte first) and the remote name, NUL-terminated. flag
// FS_ATTACH or FS_DETACH (detach takes no data). password: used for the attachment only,
// kept by it until the detach or the end of the program, then wiped; without one the
// driver tries the user's access without a password (and a guest access the server
// allows) and answers ERROR_NETWORK_ACCESS_DENIED when the server wants a password.
// Errors: 15 no such letter, ERROR_ALREADY_ASSIGNED (85) the letter is in use,
// ERROR_INVALID_FSD_NAME, 53 server not reached, 67 no such share, 65 access denied, 87
// malformed data; detach: 15 not attached, 16 the current drive.
ApiRet DosFSAttach(std::string_view device, std::string_view fsdName, const void* data,
                   u16 dataLength, u16 flag, const Secret* password = nullptr);
// Level FSAIL_QUERYNAME of the drive named by device ("C:"), ordinal ignored. The
// buffer gets: item type (16 bit), name length (16 bit), name and NUL, driver name
// length (16 bit), driver name and NUL, attach data length (16 bit), attach data (the
// remote name of an attached drive and a NUL, nothing for a local one). Lengths are
// low byte first and do not count the NUL. A local drive's driver name is its file
// system type in upper case ("EXT4"; empty where the mount table names none), an
// attached drive's the driver's ("LAN"). bufferLength: in, the buffer's size; out, the
// bytes filled. 15 for no such drive, 111 when it does not fit, 87 for another level,
// 21 (not ready) for an attached drive whose server does not answer and for a local
// drive whose root directory is gone (removed or unmounted since the map was made).
ApiRet DosQFSAttach(std::string_view device, u16 ordinal, u16 level, void* buffer,
                    u16& bufferLength);
// What the user is to be told once about the attached drive (lines split by "|"), or
// an empty text: a share whose EAs cannot be read, say.
std::string DriveAttachNotice(u16 drive);
// The host key of the server the attach data names, for the drivers that check one
// ("SFTP"; the others answer NO_ERROR). add false: NO_ERROR when the user's known hosts
// hold it, else ERROR_HOST_KEY_UNKNOWN or ERROR_HOST_KEY_CHANGED with fingerprint set
// to its fingerprint ("SHA256:..."). add true: the key goes into the known hosts when
// the server still shows the fingerprint given (the one the user accepted);
// ERROR_HOST_KEY_CHANGED when it shows another.
ApiRet DosFSHostKey(std::string_view fsdName, const void* data, u16 dataLength, bool add,
                    std::string& fingerprint);
// Detaches every attached drive and wipes their passwords (the end of the program).
void DetachAllDrives();
