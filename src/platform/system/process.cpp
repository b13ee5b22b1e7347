// Child programs and sessions: fork and exec with the terminal handed over, the shell
// for "CMD.EXE", the user's editor for "E.EXE", tmux windows and terminal windows.
#include "platform/system/process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/terminal/console.h"
#include "platform/files/drives.h"
#include "platform/files/names.h"
#include "platform/files/errors.h"

extern char** environ;

namespace {

bool SameNameIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

std::vector<std::string> SplitBlock(std::string_view block) {
  std::vector<std::string> strings;
  std::size_t at = 0;
  while (at < block.size() && block[at] != '\0') {
    std::size_t end = block.find('\0', at);
    if (end == std::string_view::npos) end = block.size();
    strings.emplace_back(block.substr(at, end - at));
    at = end + 1;
  }
  return strings;
}

// The first directory of PATH holding an executable of that name ("" when none); a
// name with a slash is taken as it is.
std::string FindProgram(const std::string& name) {
  if (name.empty()) return {};
  if (name.find('/') != std::string::npos) return access(name.c_str(), X_OK) == 0 ? name : std::string();
  const char* path = std::getenv("PATH");
  std::string list = path ? path : "/usr/local/bin:/usr/bin:/bin";
  std::size_t at = 0;
  while (at <= list.size()) {
    std::size_t end = list.find(':', at);
    if (end == std::string::npos) end = list.size();
    std::string dir = list.substr(at, end - at);
    at = end + 1;
    if (dir.empty()) dir = ".";
    const std::string candidate = dir + "/" + name;
    struct stat st{};
    if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(candidate.c_str(), X_OK) == 0)
      return candidate;
  }
  return {};
}

std::string UserShell() {
  const char* shell = std::getenv("SHELL");
  return shell && *shell ? shell : "/bin/sh";
}

// The user's editor: $VISUAL, else $EDITOR, else nano or vi. The variables may carry
// options ("emacs -nw"), which the shell splits.
std::string UserEditorCommand() {
  for (const char* variable : {"VISUAL", "EDITOR"}) {
    const char* value = std::getenv(variable);
    if (value && *value) return value;
  }
  for (const char* candidate : {"nano", "vi"})
    if (!FindProgram(candidate).empty()) return candidate;
  return "vi";
}

struct ChildSpec {
  std::vector<std::string> argv;
  std::vector<std::string> env;  // empty: the program's own environment
  bool useEnv = false;
  std::string directory;
  bool detached = false;  // a session of its own: no terminal, not waited for
  int startFile = -1;     // handed to the child as descriptor ShellStartFd
};

// The descriptor under which an interactive shell finds its start file: one digit, as
// sh's redirections take.
constexpr int ShellStartFd = 9;

// Starts the child; the exec error comes back through a pipe closed on success.
ApiRet Spawn(const ChildSpec& child, pid_t& pid) {
  std::vector<char*> argv;
  for (const std::string& a : child.argv) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const std::string& e : child.env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) return ErrnoToApiRet(errno);
  const bool headless = ConsoleCurrent() == ConsoleKind::Headless;
  pid = fork();
  if (pid < 0) {
    const int err = errno;
    close(report[0]);
    close(report[1]);
    return ErrnoToApiRet(err);
  }
  if (pid == 0) {
    // The child: default signal dispositions and an empty mask, then the program.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int sig = 1; sig < NSIG; ++sig) signal(sig, SIG_DFL);
    if (child.detached) {
      // A session of its own, and a grandchild, so that nobody has to wait for it.
      setsid();
      const pid_t grandchild = fork();
      if (grandchild != 0) _exit(grandchild < 0 ? 127 : 0);
    }
    if (headless || child.detached) {
      const int null = open("/dev/null", O_RDWR);
      if (null >= 0) {
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
      }
    }
    if (child.startFile >= 0) {
      if (child.startFile == ShellStartFd) fcntl(ShellStartFd, F_SETFD, 0);
      else dup2(child.startFile, ShellStartFd);
    }
    if (!child.directory.empty() && chdir(child.directory.c_str()) != 0) {
      const int err = errno;
      (void)!write(report[1], &err, sizeof err);
      _exit(127);
    }
    if (child.useEnv) execve(argv[0], argv.data(), envp.data());
    else execv(argv[0], argv.data());
    const int err = errno;
    (void)!write(report[1], &err, sizeof err);
    _exit(127);
  }
  close(report[1]);
  int err = 0;
  ssize_t got;
  do got = read(report[0], &err, sizeof err);
  while (got < 0 && errno == EINTR);
  close(report[0]);
  if (child.detached) waitpid(pid, nullptr, 0);  // the go-between, gone at once
  if (got == sizeof err) {
    if (!child.detached) waitpid(pid, nullptr, 0);
    return err == ENOENT || err == EACCES || err == ENOEXEC ? ERROR_FILE_NOT_FOUND : ErrnoToApiRet(err);
  }
  return NO_ERROR;
}

// Waits for the child with the terminal's own signals (Ctrl-C, Ctrl-\, Ctrl-Z) meant
// for it alone: this program ignores them meanwhile, and a child stopped with Ctrl-Z
// is continued, since nothing here could bring it back to the foreground later.
void WaitForChild(pid_t pid, ResultCodes& codes) {
  struct sigaction ignore{}, oldInt{}, oldQuit{}, oldTstp{};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGINT, &ignore, &oldInt);
  sigaction(SIGQUIT, &ignore, &oldQuit);
  sigaction(SIGTSTP, &ignore, &oldTstp);
  for (;;) {
    int status = 0;
    const pid_t r = waitpid(pid, &status, WUNTRACED);
    if (r < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (WIFSTOPPED(status)) {
      kill(pid, SIGCONT);
      continue;
    }
    if (WIFEXITED(status)) {
      codes.codeTerminate = 0;
      codes.codeResult = u16(WEXITSTATUS(status));
    } else if (WIFSIGNALED(status)) {
      codes.codeTerminate = 1;
      codes.codeResult = u16(WTERMSIG(status));
    }
    break;
  }
  sigaction(SIGINT, &oldInt, nullptr);
  sigaction(SIGQUIT, &oldQuit, nullptr);
  sigaction(SIGTSTP, &oldTstp, nullptr);
}

// Runs the child in this terminal and waits; the terminal goes back to the program in
// its own state afterwards.
ApiRet RunHere(ChildSpec child, std::string& failName, ResultCodes& codes,
               bool keepScreen = false) {
  failName.clear();
  const std::string found = FindProgram(child.argv[0]);
  if (found.empty()) {
    failName = child.argv[0];
    return ERROR_FILE_NOT_FOUND;
  }
  child.argv[0] = found;
  ConsoleSuspendForChild(keepScreen);
  pid_t pid = 0;
  ApiRet rc = Spawn(child, pid);
  if (rc == NO_ERROR) WaitForChild(pid, codes);
  ConsoleResumeAfterChild(keepScreen);
  if (rc != NO_ERROR) failName = child.argv[0];
  return rc;
}

// A file in memory holding text, for a child to read (no name on any disk, no other
// process can change it, gone with its last descriptor); -1 when it cannot be made.
int MemoryFile(std::string_view text) {
  const int fd = memfd_create("qor-shell-start", MFD_CLOEXEC);
  if (fd < 0) return -1;
  for (std::size_t done = 0; done < text.size();) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      close(fd);
      return -1;
    }
    done += std::size_t(n);
  }
  return fd;
}

// The value of a variable in a list of NAME=VALUE strings; false when it is not there.
bool FindVariable(const std::vector<std::string>& env, std::string_view name, std::string& value) {
  for (const std::string& entry : env)
    if (entry.size() > name.size() && entry.compare(0, name.size(), name) == 0 && entry[name.size()] == '=') {
      value = entry.substr(name.size() + 1);
      return true;
    }
  return false;
}

void SetVariable(std::vector<std::string>& env, std::string_view name, std::string_view value) {
  std::erase_if(env, [&](const std::string& e) {
    return e.size() > name.size() && e.compare(0, name.size(), name) == 0 && e[name.size()] == '=';
  });
  env.push_back(std::string(name) + "=" + std::string(value));
}

// A Linux path for the file a session opens: drive paths and code-page names turned
// into the Linux name.
std::string SessionInput(std::string_view input) {
  if (input.empty()) return {};
  std::string linuxPath;
  if (LinuxPathOf(input, linuxPath) == NO_ERROR) return linuxPath;
  linuxPath = NameFromCodePage(input);
  if (linuxPath[0] == '-') linuxPath.insert(0, "./");  // a file, never an option
  return linuxPath;
}

}  // namespace

std::string DosGetEnv() {
  std::string block;
  for (char** e = environ; e && *e; ++e) {
    block += *e;
    block += '\0';
  }
  block += '\0';
  return block;
}

std::string ShellQuote(std::string_view text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') quoted += "'\\''";
    else quoted += c;
  }
  quoted += '\'';
  return quoted;
}

ApiRet DosExecPgm(std::string& failName, u16 flags, std::string_view args,
                  std::string_view env, ResultCodes& codes, std::string_view program) {
  codes = {};
  ChildSpec child;
  child.directory = CurrentLinuxDirectory();
  if (!env.empty()) {
    child.env = SplitBlock(env);
    child.useEnv = true;
  }
  const std::vector<std::string> strings = SplitBlock(args);
  if (SameNameIgnoringCase(program, "CMD.EXE")) {
    child.argv.push_back(UserShell());
    if (strings.size() >= 2) {
      std::string_view line = strings[1];
      if (line.size() >= 2 && line[0] == '/' && (line[1] == 'C' || line[1] == 'c')) {
        line.remove_prefix(2);
        while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
        child.argv.push_back("-c");
        child.argv.emplace_back(line);
      }
    }
  } else {
    child.argv.push_back(NameFromCodePage(program));
    for (std::size_t i = 1; i < strings.size(); ++i) child.argv.push_back(strings[i]);
  }
  return RunHere(std::move(child), failName, codes, (flags & EXEC_KEEP_SCREEN) != 0);
}

void DosShowProgramScreen() { ConsoleShowProgramScreen(); }

ApiRet DosExecShell(std::string& failName, std::string_view env, std::string_view promptMark,
                    ResultCodes& codes) {
  codes = {};
  ChildSpec child;
  child.directory = CurrentLinuxDirectory();
  if (!env.empty()) {
    child.env = SplitBlock(env);
    child.useEnv = true;
  }
  const std::string shell = UserShell();
  child.argv.push_back(shell);
  const std::string_view base = std::string_view(shell).substr(shell.rfind('/') + 1);
  const bool bash = base == "bash";
  bool posix = false;
  for (const char* name : {"sh", "dash", "ash", "ksh", "mksh", "ksh93"}) posix = posix || base == name;
  int startFile = -1;
  if ((bash || posix) && !promptMark.empty()) {
    // The shell's own start files first, so that the mark goes in front of the prompt
    // they set; a prompt that has it already keeps one.
    const std::string mark = ShellQuote(promptMark);
    std::string text = "# The start of the shell QOR/2 runs: the user's own, then its prompt mark.\n";
    if (bash) {
      text += "if [ -f /etc/bash.bashrc ]; then . /etc/bash.bashrc; fi\n";
      text += "if [ -f ~/.bashrc ]; then . ~/.bashrc; fi\n";
    } else {
      std::string userEnv;
      const bool hasEnv = child.useEnv ? FindVariable(child.env, "ENV", userEnv)
                                       : std::getenv("ENV") != nullptr;
      if (!child.useEnv && hasEnv) userEnv = std::getenv("ENV");
      if (hasEnv)
        text += "ENV=" + ShellQuote(userEnv) + "\nif [ -r \"$ENV\" ]; then . \"$ENV\"; fi\n";
      else
        text += "unset ENV\n";
    }
    text += "case $PS1 in " + mark + "*) ;; *) PS1=" + mark + "\"$PS1\" ;; esac\n";
    text += "exec " + std::to_string(ShellStartFd) + "<&-\n";
    startFile = MemoryFile(text);
  }
  if (startFile >= 0) {
    const std::string path = "/dev/fd/" + std::to_string(ShellStartFd);
    child.startFile = startFile;
    if (bash) {
      child.argv.insert(child.argv.end(), {"--rcfile", path, "-i"});
    } else {
      if (!child.useEnv) {
        child.env = SplitBlock(DosGetEnv());
        child.useEnv = true;
      }
      SetVariable(child.env, "ENV", path);
      child.argv.push_back("-i");
    }
  }
  const ApiRet rc = RunHere(std::move(child), failName, codes);
  if (startFile >= 0) close(startFile);
  return rc;
}

ApiRet DosStartSession(const StartData& data, u32& sessionId, u32& processId) {
  sessionId = processId = 0;
  const std::string input = SessionInput(data.pgmInputs);
  const bool userEditor = SameNameIgnoringCase(data.pgmName, "E.EXE");
  // The editor's command line for the shell: the user's editor command as it stands
  // (it may carry options), any other program as one word, the file quoted.
  std::string command = userEditor ? UserEditorCommand() : ShellQuote(NameFromCodePage(data.pgmName));
  if (!input.empty()) command += " " + ShellQuote(input);

  ChildSpec child;
  child.directory = CurrentLinuxDirectory();
  const char* tmux = std::getenv("TMUX");
  const char* display = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  const bool graphical = (display && *display) || (wayland && *wayland);
  pid_t pid = 0;
  if (tmux && *tmux && !FindProgram("tmux").empty()) {
    child.argv = {FindProgram("tmux"), "new-window", "-c", child.directory, UserShell(), "-c", command};
  } else if (graphical && (data.sessionType == 1 || data.sessionType == 2) &&
             !FindProgram("x-terminal-emulator").empty()) {
    child.argv = {FindProgram("x-terminal-emulator"), "-e", UserShell(), "-c", command};
    child.detached = true;
  } else if (graphical && data.sessionType == 3 && !userEditor) {
    child.argv = {UserShell(), "-c", command};
    child.detached = true;
  } else {
    std::string failName;
    ResultCodes codes;
    child.argv = {UserShell(), "-c", command};
    return RunHere(std::move(child), failName, codes);
  }
  ApiRet rc = Spawn(child, pid);
  if (rc == NO_ERROR) {
    processId = u32(pid);
    // tmux returns as soon as the window exists; a detached child is left to itself.
    if (!child.detached) {
      ResultCodes codes;
      WaitForChild(pid, codes);
    }
  }
  return rc;
}
