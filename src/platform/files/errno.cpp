// The one table from Linux errno values to the platform's error codes.
#include <cerrno>
#include "platform/files/errors.h"

ApiRet ErrnoToApiRet(int err, bool pathNotFound) {
  switch (err) {
    case 0: return NO_ERROR;
    case ENOENT: return pathNotFound ? ERROR_PATH_NOT_FOUND : ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case ELOOP: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM: return ERROR_ACCESS_DENIED;
    case EISDIR: return ERROR_ACCESS_DENIED;
    case EBUSY: return ERROR_SHARING_VIOLATION;
    case ETXTBSY: return ERROR_SHARING_VIOLATION;
    case EXDEV: return ERROR_NOT_SAME_DEVICE;
    case EROFS: return ERROR_WRITE_PROTECT;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return ERROR_DISK_FULL;
    case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
    case ENOTEMPTY: return ERROR_DIR_NOT_EMPTY;
    case EEXIST: return ERROR_FILE_EXISTS;
    case EBADF: return ERROR_INVALID_HANDLE;
    case EMFILE:
    case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case EIO: return ERROR_GEN_FAILURE;
    case EINVAL: return ERROR_INVALID_PARAMETER;
    case EINTR: return ERROR_INTERRUPT;
    case ENXIO:
    case ENODEV:
    case ENOMEDIUM: return ERROR_NOT_READY;
    case ENOTSUP: return ERROR_EAS_NOT_SUPPORTED;
    case E2BIG:
    case ERANGE: return ERROR_BUFFER_OVERFLOW;
    case EILSEQ: return ERROR_INVALID_NAME;
    // A server that stopped answering, or a connection that broke: the drive is not
    // ready (a backend's EIO comes as ENOTCONN). A server that cannot be reached at
    // all is not found.
    case ENOTCONN:
    case ECONNRESET:
    case ECONNABORTED:
    case ETIMEDOUT:
    case EHOSTDOWN: return ERROR_NOT_READY;
    case EHOSTUNREACH:
    case ENETDOWN:
    case ENETUNREACH: return ERROR_BAD_NETPATH;
    case ESTALE: return ERROR_BAD_NET_NAME;
    default: return ERROR_GEN_FAILURE;
  }
}
