/*
 * Lets the kernel pick a loopback port, then claims its number through a file lock that other test
 * processes also try.
 */
#include "support/ports.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace testports {

int FreePort() {
  int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return 0;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  int port = 0;
  if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) == 0)
    port = ntohs(a.sin_port);
  // Closing the socket frees the port again, so the number is only a candidate until claimed.
  close(s);
  return port;
}

int ClaimPort(int& lockFd) {
  const int fd = open("/tmp/qor-samba-ports.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return 0;
  for (int attempt = 0; attempt < 50; ++attempt) {
    const int port = FreePort();
    if (port == 0) break;
    struct flock claim {};
    claim.l_type = F_WRLCK;
    claim.l_whence = SEEK_SET;
    claim.l_start = port;
    claim.l_len = 1;
    // The lock belongs to this open of the file, so it also conflicts with a claim held elsewhere
    // in the same process.
    if (fcntl(fd, F_OFD_SETLK, &claim) == 0) {
      // The old claim goes only now, so its port could not be chosen again.
      if (lockFd >= 0) close(lockFd);
      lockFd = fd;
      return port;
    }
  }
  close(fd);
  return 0;
}

}  // namespace testports
