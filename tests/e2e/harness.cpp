// The whole-program test harness: a sandbox directory, one run of the program with a
// script, and the parsing of the screens it printed.
#include "e2e/harness.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <future>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "platform/base/codepage.h"
#include "platform/terminal/console.h"
#include "platform/terminal/console_script.h"
#include "platform/terminal/vio.h"

// Starts the program in a child process with a script, a drive map and two output pipes, collects
// what it prints and cuts that text into screens and attribute grids. RunQor puts the script into
// a sandbox, forks, reads both pipes until they close or the deadline passes, joins its helper
// threads, reaps the child and hands the output to ParseOutput. A screen holds one char32_t per
// cell with WideTail behind a wide character, and Utf8 drops the tails when a test asks for text.
// RunEach does the same in parallel with a sandbox for each script.
extern char** environ;

namespace e2e {

// ---- Text -----------------------------------------------------------------------------
std::string Utf8(std::u32string_view text) {
  std::string out;
  for (char32_t c : text)
    if (c != WideTail) AppendUtf8(out, c);
  return out;
}

std::u32string FromUtf8(std::string_view text) {
  std::u32string out;
  for (std::size_t i = 0; i < text.size();) {
    u8 b = u8(text[i]);
    // The lead byte tells how many bytes follow. For E2 94 80 extra is 2 and c starts as 2, then
    // becomes 0x94 and finally 0x2500.
    int extra = b < 0x80 ? 0 : b < 0xE0 ? 1 : b < 0xF0 ? 2 : 3;
    char32_t c = extra == 0 ? b : extra == 1 ? (b & 0x1F) : extra == 2 ? (b & 0x0F) : (b & 0x07);
    ++i;
    // The bound on i ends a sequence cut off by the end of the text instead of reading past it.
    // Following bytes are not checked for their 10xxxxxx form.
    for (int k = 0; k < extra && i < text.size(); ++k, ++i) c = (c << 6) | (u8(text[i]) & 0x3F);
    out += c;
  }
  return out;
}

std::string Glyph(u8 codePageByte) { return Utf8(std::u32string(1, CodePageGlyph(codePageByte))); }

// ---- Screens --------------------------------------------------------------------------
char32_t Screen::At(int row, int column) const {
  // A row outside the screen throws; a column past the end of a row reads as a blank, so Text may
  // run over the right edge.
  const std::u32string& r = rows.at(row);
  return column < int(r.size()) ? r[column] : U' ';
}

std::string Screen::Row(int row) const { return Utf8(rows.at(row)); }

std::string Screen::Text(int row, int column, int length) const {
  std::u32string part;
  // The length counts cells, so a wide character uses two of them but comes out once; a span that
  // starts on its tail leaves it out.
  for (int c = column; c < column + length; ++c) part += At(row, c);
  return Utf8(part);
}

bool Screen::Contains(std::string_view text) const {
  // Rows are searched one by one, so a text that runs on into the next row is not found.
  for (const auto& r : rows)
    if (Utf8(r).find(text) != std::string::npos) return true;
  return false;
}

std::string Screen::Dump() const {
  std::string out;
  for (const auto& r : rows) out += Utf8(r) + "\n";
  return out;
}

std::string Run::Report() const {
  std::ostringstream out;
  out << "exit code " << exitCode << ", signal " << signal << (timedOut ? ", TIMED OUT" : "")
      << "\n--- stdout ---\n"
      << output << "\n--- stderr ---\n"
      << errors;
  return out.str();
}

namespace {

constexpr int Rows = 25, Columns = 80;

// The cast matters: isxdigit is undefined for negative values, which a plain char above 0x7F can
// have.
bool IsHexDigit(char c) { return std::isxdigit(u8(c)) != 0; }

// An attribute row: 80 two-digit hex numbers, with or without blanks between them.
bool ParseAttrRow(std::string_view line, std::vector<u8>& row) {
  row.clear();
  for (std::size_t i = 0; i < line.size();) {
    if (line[i] == ' ') {
      ++i;
      continue;
    }
    // The two digits must stand together: "1F07" and "1F 07" both give 0x1F and 0x07, but "1 F"
    // fails. On failure the row stays partly filled, and the caller drops the whole grid.
    if (i + 1 >= line.size() || !IsHexDigit(line[i]) || !IsHexDigit(line[i + 1])) return false;
    row.push_back(u8(std::stoi(std::string(line.substr(i, 2)), nullptr, 16)));
    i += 2;
  }
  return row.size() == Columns;
}

}  // namespace

void ParseOutput(std::string_view output, std::vector<Screen>& screens,
                 std::vector<Attrs>& attrs) {
  // The runner prints a screen as 25 lines of 80 cells and an attribute grid as 25
  // lines of 80 hex numbers, each followed by the separator line; whatever else it
  // prints ("print" lines) is skipped.
  std::vector<std::string_view> lines;
  // A newline at the very end adds no empty last line, and a last line without one still counts.
  for (std::size_t pos = 0; pos < output.size();) {
    std::size_t end = output.find('\n', pos);
    if (end == std::string_view::npos) end = output.size();
    lines.push_back(output.substr(pos, end - pos));
    pos = end + 1;
  }
  std::size_t i = 0;
  while (i + Rows < lines.size()) {
    if (lines[i + Rows] != ScriptSeparator) {
      ++i;
      continue;
    }
    Screen screen;
    bool isScreen = true;
    for (int r = 0; r < Rows && isScreen; ++r) {
      // A wide character fills two cells: its own and a tail.
      std::u32string cells;
      for (char32_t c : FromUtf8(lines[i + r])) {
        cells += c;
        if (CharCells(c) == 2) cells += WideTail;
      }
      screen.rows.push_back(std::move(cells));
      isScreen = screen.rows.back().size() == Columns;
    }
    Attrs grid;
    // The two forms cannot be confused: 80 two-digit numbers need at least 160 characters, so such
    // a row is never 80 cells wide.
    bool isGrid = !isScreen;
    for (int r = 0; r < Rows && isGrid; ++r) {
      grid.rows.emplace_back();
      isGrid = ParseAttrRow(lines[i + r], grid.rows.back());
    }
    if (isScreen) screens.push_back(std::move(screen));
    if (isGrid) attrs.push_back(std::move(grid));
    i += isScreen || isGrid ? Rows + 1 : 1;
  }
}

// ---- Sandbox --------------------------------------------------------------------------
Sandbox::Sandbox() {
  // mkdtemp writes the final name into this array, so it cannot be a string literal.
  char pattern[] = "/tmp/qor-e2e-XXXXXX";
  if (!mkdtemp(pattern)) throw std::runtime_error("mkdtemp failed");
  root_ = pattern;
  std::filesystem::create_directories(root_ / "c");
}

Sandbox::~Sandbox() {
  std::error_code ignored;
  // Files a test made read-only must not keep the sandbox alive.
  for (auto it = std::filesystem::recursive_directory_iterator(root_, ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
    // Links are skipped because permissions() follows them and would change a target that may lie
    // outside the sandbox.
    if (!it->is_symlink(ignored))
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ignored);
  }
  std::filesystem::remove_all(root_, ignored);
}

std::filesystem::path Sandbox::Drive(char letter) const {
  return root_ / std::string(1, char(std::tolower(u8(letter))));
}

void Sandbox::Write(const std::filesystem::path& relative, std::string_view content) const {
  // The path must really be relative: operator/ drops root_ when the right side is absolute.
  std::filesystem::path file = root_ / relative;
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << content;
}

std::string Sandbox::Read(const std::filesystem::path& relative) const {
  std::ifstream in(root_ / relative, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

void Sandbox::MakeDir(const std::filesystem::path& relative) const {
  std::filesystem::create_directories(root_ / relative);
}

// ---- Running --------------------------------------------------------------------------
namespace {

// The environment of the child: ours, with the run's variables set or removed.
std::vector<std::string> ChildEnvironment(const std::map<std::string, std::string>& set) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string entry(*e);
    std::string name = entry.substr(0, entry.find('='));
    // Inherited entries for the run's names are dropped first, even when the new value is empty,
    // so no name appears twice and an empty value leaves it unset.
    if (!set.count(name)) env.push_back(entry);
  }
  for (const auto& [name, value] : set)
    if (!value.empty()) env.push_back(name + "=" + value);
  return env;
}

}  // namespace

Run RunQor(const Sandbox& box, std::string_view script, const Options& options) {
  Run run;
  // Shared by the threads of RunEach, and it also gives several runs in one sandbox separate
  // script files.
  static std::atomic<int> counter{0};
  std::filesystem::path scriptFile =
      box.Root() / ("script-" + std::to_string(++counter) + ".txt");
  // A script that goes on while the program runs reaches it through a pipe, which the
  // harness holds open (for reading too, so that neither side waits to open it) until
  // the last of it is written.
  int feed = -1;
  if (options.moreScript) {
    // The close-on-exec flag keeps the child from inheriting this write end; with it the program
    // would never see the end of its own script.
    if (mkfifo(scriptFile.c_str(), 0600) != 0 ||
        (feed = open(scriptFile.c_str(), O_RDWR | O_CLOEXEC)) < 0) {
      run.errors = "cannot make the script's pipe";
      return run;
    }
  } else {
    std::ofstream(scriptFile, std::ios::binary) << script;
  }

  std::map<std::string, std::string> vars = options.env;
  // Set after options.env is copied, so these two names override values given there.
  vars["QOR_SCRIPT"] = scriptFile.string();
  vars["QOR_DRIVES"] =
      options.drives.empty() ? "C=" + box.Drive('C').string() : options.drives;
  // The strings and pointer arrays are built before fork, as a child of a threaded process should
  // not allocate. envp and argv point into env and args, which must not change until execve.
  std::vector<std::string> env = ChildEnvironment(vars);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  std::string binary = options.binary.empty() ? std::string(QOR_BINARY) : options.binary;
  std::vector<std::string> args = {binary};
  args.insert(args.end(), options.args.begin(), options.args.end());
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::string workDir = (options.workDir.empty() ? box.Root() : options.workDir).string();

  uid_t uid = 0;
  gid_t gid = 0;
  if (!options.user.empty()) {
    // getpwnam_r: runs may start in several threads at once.
    passwd entry{};
    passwd* pw = nullptr;
    char buffer[4096];
    if (getpwnam_r(options.user.c_str(), &entry, buffer, sizeof buffer, &pw) != 0 || !pw) {
      run.errors = "no user " + options.user;
      return run;
    }
    uid = pw->pw_uid;
    gid = pw->pw_gid;
  }

  int out[2], err[2];
  // Close-on-exec keeps a program started by a parallel run from holding these write ends, which
  // would delay the end of file here.
  if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
    run.errors = "pipe failed";
    if (feed >= 0) close(feed);
    return run;
  }
  pid_t pid = fork();
  if (pid == 0) {
    // The program starts with the ending signals at their defaults, whatever the test
    // runner was started with.
    for (int sig : {SIGHUP, SIGINT, SIGQUIT, SIGTERM}) signal(sig, SIG_DFL);
    // The copies made by dup2 do not carry the close-on-exec flag, so 1 and 2 survive execve while
    // the original ends close.
    dup2(out[1], 1);
    dup2(err[1], 2);
    int devnull = open("/dev/null", O_RDONLY);
    if (devnull >= 0) dup2(devnull, 0);
    // Groups go first and the uid last, because after setuid the process no longer has the right
    // to change the others. A failed step shows up as the exit code: 124 limits, 125 user, 126
    // directory, 127 execve.
    if (!options.user.empty() &&
        (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0))
      _exit(125);
    if (chdir(workDir.c_str()) != 0) _exit(126);
    for (const auto& [resource, value] : options.limits) {
      rlimit limit{rlim_t(value), rlim_t(value)};
      if (setrlimit(resource, &limit) != 0) _exit(124);
    }
    execve(binary.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  // The parent must give up its write ends, or read would never report the end of the output.
  close(out[1]);
  close(err[1]);
  if (pid < 0) {
    close(out[0]);
    close(err[0]);
    if (feed >= 0) close(feed);
    run.errors = "fork failed";
    return run;
  }

  std::atomic<bool> ended{false};
  std::thread watcher, feeder;
  // Both threads refer to locals of this function, so they must be joined before it returns.
  if (options.whileRunning) watcher = std::thread(options.whileRunning, pid, std::cref(ended));
  if (feed >= 0) {
    feeder = std::thread([&, feed, pid] {
      auto send = [feed](std::string_view text) {
        // A write to a pipe may take only part of the text; the rest is sent in the next round.
        while (!text.empty()) {
          ssize_t n = write(feed, text.data(), text.size());
          if (n < 0 && errno == EINTR) continue;
          if (n <= 0) return;
          text.remove_prefix(size_t(n));
        }
      };
      send(script);
      send(options.moreScript(pid, ended));
      close(feed);
    });
  }

  // Read both outputs until the child closes them or the time-out passes.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(options.timeoutMs);
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string* sinks[2] = {&run.output, &run.errors};
  int open = 2;
  // Both pipes are served in one loop, since a child blocked on a full error pipe would never
  // finish its standard output.
  while (open > 0) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      run.timedOut = true;
      kill(pid, SIGKILL);
      break;
    }
    if (poll(fds, 2, int(left.count())) < 0 && errno != EINTR) break;
    for (int k = 0; k < 2; ++k) {
      if (fds[k].fd < 0 || !(fds[k].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buffer[65536];
      ssize_t n = read(fds[k].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[k]->append(buffer, std::size_t(n));
      } else if (n == 0 || errno != EINTR) {
        close(fds[k].fd);
        // poll skips negative descriptors, so a closed pipe stays in the array without waking the
        // loop.
        fds[k].fd = -1;
        --open;
      }
    }
  }
  for (auto& f : fds)
    if (f.fd >= 0) close(f.fd);

  // The watcher is done before the child is reaped, so that it never signals a process
  // that took over the number.
  ended = true;
  if (watcher.joinable()) watcher.join();
  if (feeder.joinable()) feeder.join();
  int status = 0;
  // Closed outputs do not mean the process is gone, so this may still wait for its exit.
  waitpid(pid, &status, 0);
  if (WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
  // A run that timed out is parsed too, so the complete screens read before the kill are available
  // to the test.
  ParseOutput(run.output, run.screens, run.attrs);
  return run;
}

std::vector<Run> RunEach(const std::vector<std::string>& scripts, const Options& options) {
  std::vector<std::future<Run>> pending;
  for (const std::string& script : scripts) {
    // The async policy gives each script its own thread. The references stay valid because the
    // results are collected before returning; each sandbox is already removed by then, so only
    // what Run holds is left to look at.
    pending.push_back(std::async(std::launch::async, [&script, &options] {
      Sandbox box;
      return RunQor(box, script, options);
    }));
  }
  std::vector<Run> runs;
  for (auto& p : pending) runs.push_back(p.get());
  return runs;
}

}  // namespace e2e
