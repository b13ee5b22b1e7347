/*
 * Runs a private sshd for one test process and prepares both sides of its connections. Start
 * checks the machine, makes the account under a lock shared between processes, fills a temporary
 * directory with keys and data, then writes the configuration for a claimed port and hands over to
 * Spawn, which forks sshd and waits until the port accepts a connection. Stop clears pid_ but
 * leaves the directory, port_ and the configuration in place, which is what lets Restart bring
 * back the same server. The methods that edit known_hosts or the user key work on paths Start
 * sets, so Start has to come first.
 */
#include "support/sshd.h"
#include "support/ports.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

namespace testsshd {
namespace {

constexpr const char* Sshd = "/usr/sbin/sshd";
constexpr const char* Keygen = "/usr/bin/ssh-keygen";
constexpr const char* Useradd = "/usr/sbin/useradd";
constexpr const char* Chpasswd = "/usr/sbin/chpasswd";

using testports::ClaimPort;
using testports::FreePort;

// A file that cannot be opened reads as empty text, so callers cannot tell it from an empty one.
// Copying the stream to its end also suits /proc, whose files report a size of 0.
std::string ReadText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The mode counts only when the file is created; rewriting an existing file keeps the mode it has.
// A short write or a failed close is reported as failure.
bool WriteText(const std::string& path, const std::string& text, mode_t mode) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) return false;
  bool ok = write(fd, text.data(), text.size()) == ssize_t(text.size());
  return close(fd) == 0 && ok;
}

// Runs a program with input on its standard input and its output into out; its exit
// status.
int Run(const std::vector<std::string>& args, const std::string& input, std::string* out = nullptr) {
  int in[2], back[2];
  // Both pipes close on exec, and the copies dup2 makes do not. The program therefore keeps only
  // descriptors 0 to 2; with a leftover write end of its own input it would never see that input
  // end.
  if (pipe2(in, O_CLOEXEC) != 0) return -1;
  if (pipe2(back, O_CLOEXEC) != 0) return -1;
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(back[1], 1);
    dup2(back[1], 2);
    execv(argv[0], argv.data());
    // _exit leaves the parent's buffered output and exit handlers, copied by fork, alone.
    _exit(127);
  }
  close(in[0]);
  // The read loop below ends only when no write end is left, so the parent gives up its own.
  close(back[1]);
  if (pid > 0 && !input.empty()) {
    ssize_t ignored = write(in[1], input.data(), input.size());
    (void)ignored;
  }
  // Ends the program's input, which chpasswd reads to the end.
  close(in[1]);
  std::string text;
  char buf[4096];
  ssize_t n;
  while ((n = read(back[0], buf, sizeof buf)) > 0) text.append(buf, std::size_t(n));
  close(back[0]);
  if (out) *out = text;
  if (pid < 0) return -1;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // Death by a signal gives -1, which no exit status (0 to 255) can equal.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The test account with its password, made once for every test process (under a lock).
bool EnsureAccount(std::string& reason) {
  const int fd = open("/tmp/qor-sshd-account.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0 || flock(fd, LOCK_EX) != 0) {
    reason = "cannot lock the test account's lock file";
    if (fd >= 0) close(fd);
    return false;
  }
  bool ok = true;
  // Looked up only with the lock held: a process that waited here finds the account the first one
  // made and skips useradd.
  if (!getpwnam(Server::User))
    ok = Run({Useradd, "--no-create-home", "--home-dir", "/nonexistent", "--shell", "/bin/sh",
              Server::User}, "") == 0;
  if (ok) ok = Run({Chpasswd}, std::string(Server::User) + ":" + Server::Password + "\n") == 0;
  close(fd);
  if (!ok) reason = "the test account " + std::string(Server::User) + " could not be made";
  return ok;
}

// Every process below pid (the connections sshd serves are children of its own
// session), from /proc.
void Descendants(pid_t pid, std::vector<pid_t>& out) {
  DIR* d = opendir("/proc");
  if (!d) return;
  std::vector<pid_t> children;
  while (dirent* e = readdir(d)) {
    // Names that are no number, such as "self", give 0 and are skipped.
    const pid_t p = pid_t(std::atoi(e->d_name));
    if (p <= 0) continue;
    const std::string stat = ReadText("/proc/" + std::string(e->d_name) + "/stat");
    // The command name stands in parentheses and may itself hold spaces or ")", so parsing starts
    // after the last one: "812 (a) b) S 790" gives state S and parent 790. A process that has
    // ended meanwhile reads as empty text and is skipped.
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    char state;
    int ppid = 0;
    if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &ppid) == 2 && ppid == pid)
      children.push_back(p);
  }
  // Closed before the recursion, so that deep trees do not hold one open directory per level.
  closedir(d);
  for (pid_t c : children) {
    out.push_back(c);
    Descendants(c, out);
  }
}

}  // namespace

bool Server::Available(std::string& reason) {
  if (geteuid() != 0) {
    reason = "an SSH server of the test's own needs root";
    return false;
  }
  if (access(Sshd, X_OK) != 0 || access(Keygen, X_OK) != 0) {
    reason = "sshd or ssh-keygen is not installed (packages openssh-server, openssh-client)";
    return false;
  }
  if (access("/usr/lib/x86_64-linux-gnu/libssh.so.4", R_OK) != 0 &&
      access("/usr/lib/libssh.so.4", R_OK) != 0) {
    reason = "libssh is not installed (package libssh-4)";
    return false;
  }
  return true;
}

// The server ends before its directory is removed, and the port's descriptor stays open until
// then, across any Stop and Restart. The error_code form keeps remove_all from throwing out of a
// destructor.
Server::~Server() {
  Stop();
  if (portLock_ >= 0) close(portLock_);
  if (!root_.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
}

std::string Server::Address() const { return "127.0.0.1:" + std::to_string(port_); }

std::string Server::ShareName(const std::string& serverPath) const {
  std::string path = serverPath;
  for (char& c : path)
    if (c == '/') c = '\\';
  if (path.empty() || path[0] != '\\') path = "\\" + path;
  return std::string("\\\\") + User + "@" + Address() + path;
}

std::string Server::Log() const { return ReadText(log_); }

bool Server::Start(std::string& reason) {
  if (!Available(reason) || !EnsureAccount(reason)) return false;
  char tmpl[] = "/tmp/qor-sshd.XXXXXX";
  if (!mkdtemp(tmpl)) {
    reason = "no temporary directory";
    return false;
  }
  root_ = tmpl;
  // mkdtemp makes the directory 0700; the test account must be able to pass through it to reach
  // its data and authorized_keys.
  chmod(root_.c_str(), 0755);
  home_ = root_ + "/home";
  data_ = root_ + "/data";
  config_ = root_ + "/sshd_config";
  log_ = root_ + "/sshd.log";
  hostKey_ = root_ + "/host_ed25519";
  mkdir(home_.c_str(), 0755);
  mkdir((home_ + "/.ssh").c_str(), 0700);
  mkdir(data_.c_str(), 0755);
  mkdir("/run/sshd", 0755);  // sshd's privilege separation directory
  const passwd* pw = getpwnam(User);
  if (!pw || chown(data_.c_str(), pw->pw_uid, pw->pw_gid) != 0) {
    reason = "cannot give the data directory to the test account";
    return false;
  }
  const std::string userKey = home_ + "/.ssh/id_ed25519";
  if (Run({Keygen, "-q", "-t", "ed25519", "-N", "", "-f", hostKey_}, "") != 0 ||
      Run({Keygen, "-q", "-t", "ed25519", "-N", "", "-f", userKey}, "") != 0) {
    reason = "ssh-keygen could not make the keys";
    return false;
  }
  if (!WriteText(root_ + "/authorized_keys", ReadText(userKey + ".pub"), 0644)) {
    reason = "cannot write authorized_keys";
    return false;
  }
  // The port stands in both sshd_config and known_hosts, so each attempt writes both again before
  // it spawns.
  for (int attempt = 0; attempt < 4; ++attempt) {
    port_ = ClaimPort(portLock_);
    // StrictModes is off because authorized_keys lies below the world-writable /tmp, which the
    // strict check refuses. Its path is absolute, as the account is created without a home
    // directory.
    const std::string conf =
        "Port " + std::to_string(port_) + "\n"
        "ListenAddress 127.0.0.1\n"
        "HostKey " + hostKey_ + "\n"
        "PidFile " + root_ + "/sshd.pid\n"
        "AuthorizedKeysFile " + root_ + "/authorized_keys\n"
        "StrictModes no\n"
        "UsePAM no\n"
        "PubkeyAuthentication yes\n"
        "PasswordAuthentication yes\n"
        "KbdInteractiveAuthentication no\n"
        "PermitRootLogin no\n"
        "AllowUsers " + std::string(User) + "\n"
        "MaxStartups 100\n"
        "MaxSessions 100\n"
        "LogLevel VERBOSE\n"
        "Subsystem sftp internal-sftp\n";
    if (!WriteText(config_, conf, 0644)) {
      reason = "cannot write sshd_config";
      return false;
    }
    if (!KnowHost(true)) {
      reason = "cannot write known_hosts";
      return false;
    }
    if (Spawn()) return true;
  }
  reason = "sshd did not start (see " + log_ + ")";
  return false;
}

// With false the file is written empty rather than removed. The "[address]:port" form is how
// known_hosts names a host on a port other than 22.
bool Server::KnowHost(bool known) const {
  std::string line;
  if (known) {
    std::string key = ReadText(hostKey_ + ".pub");
    // "TYPE BASE64 COMMENT": the comment stays out.
    const std::size_t second = key.find(' ', key.find(' ') + 1);
    if (second != std::string::npos) key.resize(second);
    while (!key.empty() && (key.back() == '\n' || key.back() == ' ')) key.pop_back();
    line = "[127.0.0.1]:" + std::to_string(port_) + " " + key + "\n";
  }
  return WriteText(KnownHosts(), line, 0600);
}

bool Server::KnowAnotherKey() const {
  const std::string other = root_ + "/other_ed25519";
  // ssh-keygen asks before it overwrites a key file, so the pair of an earlier call goes first.
  std::filesystem::remove(other);
  std::filesystem::remove(other + ".pub");
  if (Run({Keygen, "-q", "-t", "ed25519", "-N", "", "-f", other}, "") != 0) return false;
  std::string key = ReadText(other + ".pub");
  const std::size_t second = key.find(' ', key.find(' ') + 1);
  if (second != std::string::npos) key.resize(second);
  return WriteText(KnownHosts(), "[127.0.0.1]:" + std::to_string(port_) + " " + key + "\n", 0600);
}

// Returns false when a file is already gone, so a second call fails. The server's authorized_keys
// is not touched.
bool Server::RemoveUserKey() const {
  const std::string key = home_ + "/.ssh/id_ed25519";
  return std::filesystem::remove(key) && std::filesystem::remove(key + ".pub");
}

std::string Server::HostFingerprint() const {
  std::string out;
  if (Run({Keygen, "-l", "-E", "sha256", "-f", hostKey_ + ".pub"}, "", &out) != 0) return {};
  // "256 SHA256:... comment (ED25519)"
  const std::size_t start = out.find("SHA256:");
  if (start == std::string::npos) return {};
  // For "256 SHA256:abc root@h (ED25519)" start is 4 and the next space is at 14, which leaves the
  // 10 characters "SHA256:abc".
  return out.substr(start, out.find(' ', start) - start);
}

bool Server::Spawn() {
  pid_t pid = fork();
  if (pid == 0) {
    // A process group of its own keeps a Ctrl+C at the terminal from reaching sshd.
    setpgid(0, 0);
    // Linux sends this signal when the thread that forked ends, not only the whole process, so
    // Start and Restart belong on a thread that outlives the server.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    int null = open("/dev/null", O_RDONLY);
    if (null >= 0) dup2(null, 0);
    // Appending keeps the earlier log through a Restart.
    int log = open(log_.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (log >= 0) {
      dup2(log, 1);
      dup2(log, 2);
    }
    // -D keeps sshd in the foreground, so pid_ is the listener itself, on which waitpid and Stop
    // depend; -e sends its log to standard error, here the log file.
    execl(Sshd, Sshd, "-D", "-e", "-f", config_.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  if (pid < 0) return false;
  pid_ = pid;
  if (WaitListening(15000)) return true;
  Stop();
  return false;
}

bool Server::WaitListening(int milliseconds) const {
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  while (std::chrono::steady_clock::now() < until) {
    int status;
    // An sshd that exits early, for instance because the port is taken, ends the wait at once
    // instead of using up the whole time.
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
  // The connections first (each in a session of its own, below the listener), then the
  // listener: nothing of the server answers any more.
  kill(pid_, SIGSTOP);
  // The listener is suspended by now and cannot fork a new connection while /proc is being walked.
  // SIGKILL ends it even in that state.
  std::vector<pid_t> below;
  Descendants(pid_, below);
  for (pid_t p : below) kill(p, SIGKILL);
  kill(pid_, SIGKILL);
  int status;
  while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  // Makes a further Stop, such as the destructor's, do nothing, and lets Restart spawn again.
  pid_ = -1;
}

// A server that is already running counts as success. Otherwise the unchanged configuration is
// tried up to 20 times with 100 ms pauses.
bool Server::Restart() {
  if (pid_ > 0) return true;
  for (int attempt = 0; attempt < 20; ++attempt) {
    if (Spawn()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

}  // namespace testsshd
