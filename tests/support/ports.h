// Loopback ports for the test servers (Samba, sshd) that the tests start.
#pragma once

namespace testports {

// A loopback port no one listens on now (the kernel's choice for port 0); 0 when none.
int FreePort();

// A free loopback port that no other test server has claimed: the kernel's choice for
// port 0, claimed with a lock on the byte of its number in one file shared by every
// test server of every kind, held by lockFd (which this sets) while the server lives.
// Two test processes may be given the same free port; without the claim the second
// server would fail to listen and its test talk to the first one's. 0 when none.
int ClaimPort(int& lockFd);

}  // namespace testports
