// A Samba server of the test's own: smbd on a free loopback port, its configuration,
// password database, logs and shares in a temporary directory, stopped and removed when
// the record goes. Each test process starts its own, so tests run in parallel.
//
// Shares: "data" (read-write, EAs kept as user.* xattrs, DOS attributes kept) for the
// test user, and "guest" (read-write, guest access only). The test user is a name of
// Samba's own mapped to root by a "username map", so no Unix account is made; it needs
// root, as smbd itself does.
//
//   testsamba::Server server;
//   std::string why;
//   if (!server.Start(why)) GTEST_SKIP() << why;
#pragma once
#include <sys/types.h>
#include <string>

namespace testsamba {

class Server {
 public:
  static constexpr const char* User = "qortest";
  static constexpr const char* Password = "Qor-test-7";

  Server() = default;
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Whether this machine can run one; reason says why not (not root, no smbd ...).
  static bool Available(std::string& reason);

  // Makes the directories and the user and starts smbd; false with the reason when the
  // machine cannot (the caller skips). logLevel: smbd's debug level (its log tells what
  // the clients asked).
  bool Start(std::string& reason, int logLevel = 1);
  // Stops smbd and every connection it serves (a server that went away); the shares'
  // files stay. Restart starts it again on the same port.
  void Stop();
  bool Restart();
  // Stops smbd and its connection processes where they are (SIGSTOP), so the server
  // keeps its connections but answers nothing (a server that hangs); Resume lets them
  // go on.
  void Pause();
  void Resume();
  bool Running() const { return pid_ > 0; }

  int Port() const { return port_; }
  // "127.0.0.1:PORT", the SERVER part of a share name.
  std::string Address() const;
  // The directories behind the shares "data" and "guest".
  const std::string& DataDir() const { return dataDir_; }
  const std::string& GuestDir() const { return guestDir_; }
  // An smbclient authentication file (-A) with the test user's name and password.
  const std::string& AuthFile() const { return authFile_; }
  const std::string& ConfigFile() const { return configFile_; }
  // smbd's log so far, and its file.
  std::string Log() const;
  const std::string& LogFile() const { return logFile_; }

 private:
  bool Launch(std::string& reason);
  bool Spawn();
  bool WriteConfig() const;
  bool WaitListening(int milliseconds) const;

  std::string configTemplate_;
  std::string root_, dataDir_, guestDir_, authFile_, configFile_, logFile_;
  int portLock_ = -1;  // the claim on port_ (see ClaimPort)
  int port_ = 0;
  pid_t pid_ = -1;
};

}  // namespace testsamba
