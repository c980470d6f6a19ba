#include "main_posix/browser.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <sstream>

extern char** environ;

namespace vorbelune {
namespace {

// The program's full path by the usual PATH search, or nothing.
std::optional<std::string> findProgram(const std::string& name) {
  if (name.find('/') != std::string::npos) return name;
  const char* path = std::getenv("PATH");
  std::istringstream folders(path != nullptr ? path : "/usr/bin:/bin");
  for (std::string folder; std::getline(folders, folder, ':');) {
    if (folder.empty()) continue;  // an empty entry would mean the current folder
    const std::string candidate = folder + "/" + name;
    struct stat info {};
    if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
  }
  return std::nullopt;
}

// What the watcher tells the launcher: a header, then what the browser wrote to
// its error stream during the watch.
struct Report {
  enum : std::int32_t { notStarted, ended, running } what;
  std::int32_t code;  // notStarted: the errno; ended: the wait status
};

// Everything below runs in the forked copies of the launcher, where other
// threads' locks have no owner: async-signal-safe calls only, no allocation.

std::int64_t nowMillis() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

void writeAll(int fd, const void* data, std::size_t size) {
  const char* bytes = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t put = ::write(fd, bytes, size);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return;
    bytes += put;
    size -= static_cast<std::size_t>(put);
  }
}

void report(int fd, Report header, const char* output = nullptr, std::size_t size = 0) {
  writeAll(fd, &header, sizeof header);
  if (size > 0) writeAll(fd, output, size);
}

// Keeps only `keep`, and the standard streams as /dev/null: the watcher outlives
// the launcher, and must hold neither its sockets nor its terminal. Gives the
// descriptor `keep` then has (a launcher started with a standard stream closed
// may have been given one of theirs for it).
int detach(int keep) {
  if (keep < 3) keep = ::fcntl(keep, F_DUPFD_CLOEXEC, 3);
  const int null_fd = ::open("/dev/null", O_RDWR);
  for (int fd = 0; fd < 3; ++fd) ::dup2(null_fd, fd);
  if (null_fd > 2) ::close(null_fd);
  const unsigned kept = static_cast<unsigned>(keep);
  if (kept > 3) ::close_range(3, kept - 1, 0);
  ::close_range(kept + 1, ~0u, 0);
  return keep;
}

// The browser: /dev/null in and out, `errors` as its error stream.
[[noreturn]] void becomeBrowser(const char* program, char* const* argv, int errors, int execReport) {
  ::dup2(errors, 2);
  const unsigned kept = static_cast<unsigned>(execReport);
  if (kept > 3) ::close_range(3, kept - 1, 0);
  ::close_range(kept + 1, ~0u, 0);  // close-on-exec, it tells the watcher that exec worked
  ::execve(program, argv, environ);
  const int code = errno;
  writeAll(execReport, &code, sizeof code);
  ::_exit(127);
}

// The watcher: starts the browser, tells `out` how its first `watchMillis`
// went, then drains its error stream until every holder has closed it.
[[noreturn]] void watch(const char* program, char* const* argv, int out, std::int64_t watchMillis) {
  ::setsid();  // Ctrl+C on the launcher's terminal ends the launcher, not the game's window
  // Whoever started the launcher may have had children ignored, which would
  // leave the browser's end unseen.
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  ::sigaction(SIGCHLD, &default_action, nullptr);
  int errors[2];
  int exec_report[2];
  if (::pipe2(errors, O_CLOEXEC) != 0 || ::pipe2(exec_report, O_CLOEXEC) != 0) {
    report(out, {Report::notStarted, errno});
    ::_exit(0);
  }
  const pid_t browser = ::fork();
  if (browser < 0) {
    report(out, {Report::notStarted, errno});
    ::_exit(0);
  }
  if (browser == 0) becomeBrowser(program, argv, errors[1], exec_report[1]);
  ::close(errors[1]);
  ::close(exec_report[1]);
  // The launcher may be gone by the time this writes: that must not end the watcher.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ignore, nullptr);

  int exec_error = 0;
  ssize_t got;
  do {
    got = ::read(exec_report[0], &exec_error, sizeof exec_error);
  } while (got < 0 && errno == EINTR);
  if (got == static_cast<ssize_t>(sizeof exec_error)) {
    ::waitpid(browser, nullptr, 0);
    report(out, {Report::notStarted, exec_error});
    ::_exit(0);
  }

  char kept[errorOutputLimit];
  std::size_t kept_size = 0;
  char scratch[4096];
  bool open_stream = true;
  int status = 0;
  bool ended = false;
  const std::int64_t deadline = nowMillis() + watchMillis;
  for (;;) {
    if (::waitpid(browser, &status, WNOHANG) == browser) {
      ended = true;
      break;
    }
    const std::int64_t left = deadline - nowMillis();
    if (left <= 0) break;
    // Woken by output, else every 20 ms to see whether the browser has ended.
    pollfd ready{open_stream ? errors[0] : -1, POLLIN, 0};
    if (::poll(&ready, 1, static_cast<int>(left < 20 ? left : 20)) > 0 && (ready.revents & (POLLIN | POLLHUP))) {
      char* into = kept_size < sizeof kept ? kept + kept_size : scratch;
      const std::size_t room = kept_size < sizeof kept ? sizeof kept - kept_size : sizeof scratch;
      const ssize_t read_now = ::read(errors[0], into, room);
      if (read_now > 0 && into != scratch) kept_size += static_cast<std::size_t>(read_now);
      if (read_now == 0) open_stream = false;
    }
  }
  if (ended && open_stream) {
    // What it wrote just before it ended; a program it started may hold the
    // stream open, so only what is there already.
    ::fcntl(errors[0], F_SETFL, O_NONBLOCK);
    while (kept_size < sizeof kept) {
      const ssize_t read_now = ::read(errors[0], kept + kept_size, sizeof kept - kept_size);
      if (read_now <= 0) break;
      kept_size += static_cast<std::size_t>(read_now);
    }
    ::fcntl(errors[0], F_SETFL, 0);
  }
  report(out, {ended ? Report::ended : Report::running, status}, kept, kept_size);
  ::close(out);

  while (open_stream) {
    const ssize_t read_now = ::read(errors[0], scratch, sizeof scratch);
    if (read_now == 0 || (read_now < 0 && errno != EINTR)) break;
  }
  if (!ended) ::waitpid(browser, nullptr, 0);
  ::_exit(0);
}

StartOutcome notStarted(const std::string& program, int code) {
  StartOutcome outcome;
  outcome.kind = StartOutcome::Kind::notStarted;
  outcome.error = "fork/exec " + program + ": " + std::strerror(code);
  return outcome;
}

}  // namespace

StartOutcome startWatched(const std::vector<std::string>& command, std::chrono::milliseconds watchTime) {
  const std::optional<std::string> program = findProgram(command.front());
  if (!program) {
    StartOutcome outcome;
    outcome.kind = StartOutcome::Kind::notFound;
    outcome.error = "exec: \"" + command.front() + "\": executable file not found in $PATH";
    return outcome;
  }
  std::vector<char*> argv;
  for (const std::string& argument : command) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  int from_watcher[2];
  if (::pipe2(from_watcher, O_CLOEXEC) != 0) return notStarted(*program, errno);
  const pid_t child = ::fork();
  if (child < 0) {
    const int code = errno;
    ::close(from_watcher[0]);
    ::close(from_watcher[1]);
    return notStarted(*program, code);
  }
  if (child == 0) {
    const int out = detach(from_watcher[1]);
    const pid_t watcher = ::fork();
    if (watcher < 0) report(out, {Report::notStarted, errno});
    if (watcher == 0) watch(program->c_str(), argv.data(), out, watchTime.count());
    ::_exit(0);  // the watcher runs on as an orphan, never a zombie of ours
  }
  ::close(from_watcher[1]);
  ::waitpid(child, nullptr, 0);

  std::string received;
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(from_watcher[0], buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    received.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(from_watcher[0]);

  Report header{};
  if (received.size() < sizeof header) return notStarted(*program, ECHILD);
  std::memcpy(&header, received.data(), sizeof header);
  std::string output = received.substr(sizeof header, errorOutputLimit);
  switch (header.what) {
    case Report::notStarted: return notStarted(*program, header.code);
    case Report::running: return StartOutcome{};
    case Report::ended: break;
  }
  const int status = header.code;
  if (WIFSIGNALED(status)) return endedWithin(0, WTERMSIG(status), std::move(output));
  return endedWithin(static_cast<std::uint32_t>(WEXITSTATUS(status)), 0, std::move(output));
}

}  // namespace vorbelune
