#include "support/samba.h"
#include "support/ports.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <string_view>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

namespace testsamba {
namespace {

constexpr const char* Smbd = "/usr/sbin/smbd";
constexpr const char* Smbpasswd = "/usr/bin/smbpasswd";

bool Executable(const char* path) { return access(path, X_OK) == 0; }

using testports::ClaimPort;
using testports::FreePort;

// A text holding the test user's password, made in one buffer and wiped when it goes,
// so that the tests of the driver find no copy of the password of the fixture's own in
// the process's memory.
struct WipedText {
  std::string text;
  explicit WipedText(std::initializer_list<std::string_view> parts) {
    std::size_t size = 0;
    for (std::string_view p : parts) size += p.size();
    text.reserve(size);
    for (std::string_view p : parts) text.append(p);
  }
  ~WipedText() { explicit_bzero(text.data(), text.capacity()); }
};

bool WriteFile(const std::string& path, const std::string& text, mode_t mode) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) return false;
  bool ok = write(fd, text.data(), text.size()) == ssize_t(text.size());
  return close(fd) == 0 && ok;
}

// Runs a program with input on its standard input, output to logFile; its exit status.
int Run(const std::vector<std::string>& args, const std::string& input,
        const std::string& logFile) {
  int in[2];
  if (pipe2(in, O_CLOEXEC) != 0) return -1;
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], 0);
    int log = open(logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (log >= 0) {
      dup2(log, 1);
      dup2(log, 2);
    }
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(in[0]);
  if (pid > 0 && !input.empty()) {
    ssize_t ignored = write(in[1], input.data(), input.size());
    (void)ignored;
  }
  close(in[1]);
  if (pid < 0) return -1;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

bool Server::Available(std::string& reason) {
  if (geteuid() != 0) {
    reason = "a Samba server of the test's own needs root";
    return false;
  }
  if (!Executable(Smbd) || !Executable(Smbpasswd)) {
    reason = "smbd or smbpasswd is not installed (package samba)";
    return false;
  }
  if (FreePort() == 0) {
    reason = "no free loopback port";
    return false;
  }
  return true;
}

Server::~Server() {
  Stop();
  if (portLock_ >= 0) close(portLock_);
  if (!root_.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
}

std::string Server::Address() const { return "127.0.0.1:" + std::to_string(port_); }

std::string Server::Log() const {
  std::ifstream in(logFile_);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

bool Server::Start(std::string& reason, int logLevel) {
  if (!Available(reason)) return false;
  char tmpl[] = "/tmp/qor-samba.XXXXXX";
  if (!mkdtemp(tmpl)) {
    reason = "no temporary directory";
    return false;
  }
  root_ = tmpl;
  dataDir_ = root_ + "/data";
  guestDir_ = root_ + "/guest";
  for (const char* dir : {"private", "lock", "state", "cache", "pid", "ncalrpc", "data", "guest"})
    mkdir((root_ + "/" + dir).c_str(), 0755);
  configFile_ = root_ + "/smb.conf";
  logFile_ = root_ + "/log.smbd";
  authFile_ = root_ + "/auth";
  const std::string map = root_ + "/users.map";
  const WipedText auth({"username = ", User, "\npassword = ", Password, "\n"});
  if (!WriteFile(map, std::string("root = ") + User + "\n", 0644) ||
      !WriteFile(authFile_, auth.text, 0600)) {
    reason = "cannot write the server's files";
    return false;
  }
  // The port goes in at each launch (a taken port is replaced by another).
  port_ = ClaimPort(portLock_);
  const std::string r = root_;
  std::string conf =
      "[global]\n"
      "  smb ports = @PORT@\n"
      "  interfaces = 127.0.0.1\n"
      "  bind interfaces only = yes\n"
      "  disable netbios = yes\n"
      "  server role = standalone server\n"
      "  workgroup = WORKGROUP\n"
      "  private dir = " + r + "/private\n"
      "  lock directory = " + r + "/lock\n"
      "  state directory = " + r + "/state\n"
      "  cache directory = " + r + "/cache\n"
      "  pid directory = " + r + "/pid\n"
      "  ncalrpc dir = " + r + "/ncalrpc\n"
      "  passdb backend = tdbsam:" + r + "/private/passdb.tdb\n"
      "  username map = " + map + "\n"
      "  map to guest = Bad User\n"
      "  load printers = no\n"
      "  printcap name = /dev/null\n"
      "  disable spoolss = yes\n"
      "  log file = " + logFile_ + "\n"
      "  max log size = 0\n"
      "  log level = " + std::to_string(logLevel) + "\n"
      "[data]\n"
      "  path = " + dataDir_ + "\n"
      "  read only = no\n"
      "  ea support = yes\n"
      "  store dos attributes = yes\n"
      "[guest]\n"
      "  path = " + guestDir_ + "\n"
      "  read only = no\n"
      "  guest ok = yes\n"
      "  guest only = yes\n"
      "  force user = root\n"
      "  ea support = yes\n";
  configTemplate_ = conf;
  if (!WriteConfig()) {
    reason = "cannot write smb.conf";
    return false;
  }
  // The password of the test user (root's entry of this server's own database).
  const WipedText pw({Password, "\n", Password, "\n"});
  if (Run({Smbpasswd, "-c", configFile_, "-s", "-a", "root"}, pw.text, root_ + "/smbpasswd.out") != 0) {
    reason = "smbpasswd could not add the test user";
    return false;
  }
  return Launch(reason);
}

bool Server::WriteConfig() const {
  std::string conf = configTemplate_;
  const std::string key = "@PORT@";
  conf.replace(conf.find(key), key.size(), std::to_string(port_));
  return WriteFile(configFile_, conf, 0644);
}

// Starts smbd on port_ and waits until it listens; false when it ended or never did.
bool Server::Spawn() {
  const std::string out = root_ + "/smbd.out";
  const std::string conf = "--configfile=" + configFile_;
  pid_t pid = fork();
  if (pid == 0) {
    // A group of its own, so Stop ends smbd and the processes it started; and gone
    // with the test process if that dies first.
    setpgid(0, 0);
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    int null = open("/dev/null", O_RDONLY);
    if (null >= 0) dup2(null, 0);
    int log = open(out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (log >= 0) {
      dup2(log, 1);
      dup2(log, 2);
    }
    execl(Smbd, Smbd, "-F", "--no-process-group", conf.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  if (pid < 0) return false;
  setpgid(pid, pid);
  pid_ = pid;
  if (WaitListening(15000)) return true;
  Stop();
  return false;
}

bool Server::Launch(std::string& reason) {
  for (int attempt = 0; attempt < 4; ++attempt) {
    // A port taken between the choice and the start: another one.
    if (attempt > 0 && (port_ = ClaimPort(portLock_), !WriteConfig())) break;
    if (Spawn()) return true;
  }
  reason = "smbd did not start (see " + root_ + "/smbd.out)";
  return false;
}

bool Server::WaitListening(int milliseconds) const {
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  while (std::chrono::steady_clock::now() < until) {
    int status;
    if (waitpid(pid_, &status, WNOHANG) == pid_) return false;
    int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(u_short(port_));
    bool up = s >= 0 && connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    if (s >= 0) close(s);
    if (up) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

void Server::Stop() {
  if (pid_ <= 0) return;
  const pid_t group = pid_;
  kill(-group, SIGCONT);  // a paused server, too
  kill(-group, SIGTERM);
  int status;
  while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
  // The connection processes end with their parent; wait for them, then make sure.
  for (int i = 0; i < 250 && kill(-group, 0) == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  kill(-group, SIGKILL);
}

void Server::Pause() {
  if (pid_ > 0) kill(-pid_, SIGSTOP);
}

void Server::Resume() {
  if (pid_ > 0) kill(-pid_, SIGCONT);
}

bool Server::Restart() {
  if (pid_ > 0) return true;
  // The same port: a client reconnects to the address it knows.
  for (int attempt = 0; attempt < 20; ++attempt) {
    if (Spawn()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

}  // namespace testsamba
