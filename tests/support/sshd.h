// An SSH server of the test's own: OpenSSH's sshd on a free loopback port with a host
// key, a configuration and a log of its own in a temporary directory, serving SFTP,
// stopped and removed when the record goes. Each test process starts its own.
//
// The server lets in one test account (User, made when this machine lacks it, with the
// password Password) by the test's user key or by password. The client side is a home
// of the test's own (Home()): .ssh/ with the user key and known_hosts naming the
// server's host key. The directory Data() belongs to the test account. Needs root, as
// sshd itself does.
//
//   testsshd::Server server;
//   std::string why;
//   if (!server.Start(why)) GTEST_SKIP() << why;
#pragma once
#include <sys/types.h>
#include <string>

namespace testsshd {

class Server {
 public:
  static constexpr const char* User = "qorsftp";
  static constexpr const char* Password = "Qor-sftp-9";

  Server() = default;
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  static bool Available(std::string& reason);

  // Makes the keys, the account and the directories and starts sshd; false with the
  // reason when the machine cannot (the caller skips).
  bool Start(std::string& reason);
  // Ends sshd and every connection it serves (a server that went away); Restart starts
  // it again on the same port with the same host key.
  void Stop();
  bool Restart();

  int Port() const { return port_; }
  // "127.0.0.1:PORT" and the shared name of the attach form for a path of the server.
  std::string Address() const;
  std::string ShareName(const std::string& serverPath) const;
  // The client's home (HOME for the program and the tests), its known_hosts.
  const std::string& Home() const { return home_; }
  std::string KnownHosts() const { return home_ + "/.ssh/known_hosts"; }
  // The server's directory of the test account, for the files a test works on.
  const std::string& Data() const { return data_; }
  // known_hosts with the server's key (true), without any (false), or with another
  // key for the server's name (Changed).
  bool KnowHost(bool known) const;
  bool KnowAnotherKey() const;
  // The user key of the client goes (only a password lets the test in).
  bool RemoveUserKey() const;
  // The fingerprint of the host key as ssh shows it ("SHA256:...").
  std::string HostFingerprint() const;
  std::string Log() const;

 private:
  bool Spawn();
  bool WaitListening(int milliseconds) const;

  std::string root_, home_, data_, config_, log_, hostKey_;
  int portLock_ = -1;
  int port_ = 0;
  pid_t pid_ = -1;
};

}  // namespace testsshd
